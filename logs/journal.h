// journal.h - the journal, the daily journal file and the incident report.
//
// Stands in for the module's append-only text journals. One entry is one line:
// "DD/MM/YY hh:mm:ss message[ detail1][ detail2]\n", the date and time taken
// once from plat::horloge(); a file begins with its title line when the entry
// writer creates it. Guarantees:
// - each entry is built whole, masked (masque.h) and written by ONE append,
//   so instances sharing a journal never interleave pieces of their lines;
// - no file is kept open between entries, none is rotated or cut;
// - the settings are read again at every entry, so a change takes effect at once;
// - a log file that cannot be written is reported once per process (a box
//   through the user-interface port, which never blocks headless), then
//   failures stay quiet; the entry is lost, the caller goes on.
#ifndef QUORVANE_LOGS_JOURNAL_H_
#define QUORVANE_LOGS_JOURNAL_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/boucle.h"
#include "platform/texte.h"

namespace qv {

// Texts of the journal, as Windows-1252 bytes.
namespace textes_journal {
using namespace plat::litteraux;
// Title lines, written only when the entry writer creates the file.
inline constexpr std::string_view kTitreJournal = "Journal de télétransmission:\n"_w;
inline constexpr std::string_view kTitreJournalEtendu = "Journal étendu de télétransmission:\n"_w;
inline constexpr std::string_view kTitreIncident = "Rapport d'incident:\n"_w;
// Box for a log file that cannot be opened ("%s": its name), captioned "Erreur".
inline constexpr std::string_view kFormatErreurOuverture = "Erreur à l'ouverture du fichier %s !"_w;
// The viewer's title and the status bar text once the journal is shown.
inline constexpr std::string_view kTitreVisionneuse = "Edition d'historique";
inline constexpr std::string_view kJournalEdite = "Journal édité"_w;
}  // namespace textes_journal
using textes_journal::kFormatErreurOuverture;
using textes_journal::kJournalEdite;
using textes_journal::kTitreIncident;
using textes_journal::kTitreJournal;
using textes_journal::kTitreJournalEtendu;
using textes_journal::kTitreVisionneuse;

// ---- Settings -------------------------------------------------------------------

// Journal mode from "Paramètres"/Type_log, first character upper-cased.
enum class ModeJournal {
  Normal,     // anything else, and the default "N": teletransmission errors only
  Etendu,     // "E", "é": every step, in the journal
  Quotidien,  // "D": the extended journal plus the daily journal file
};
ModeJournal LireModeJournal();

// The journal's path: "Paramètres"/Log (default "Quorvane.log") as it stands
// when it holds a "\" or "/", else in the module's folder.
std::string CheminJournal();

// The daily journal file: the journal's path cut at the last "." of its file
// name (whole when it has none), then "_", the date of the day as YYYYMMDD
// (Date_du_jour when set, with the 1950 pivot, else the clock) and ".log".
std::string CheminJournalQuotidien();

// The incident report: "Paramètres"/Incident, else "Incident.txt" in the
// emission directory, which is created when missing.
std::string CheminIncident();

// ---- Entry writers ----------------------------------------------------------------

// One entry line as written (date and time from plat::horloge(), unmasked).
std::string FormaterEntree(std::string_view message, std::string_view detail1 = {},
                           std::string_view detail2 = {});

// Journal entry: always written; a new journal gets the normal title.
bool EcrireJournal(std::string_view message, std::string_view detail1 = {},
                   std::string_view detail2 = {});

// Extended journal entry: to the journal (extended title) when Type_log is
// E, é or D; to the daily journal file as well when it is D. True when every
// file it had to write was written (also when the mode asks for none).
bool EcrireJournalEtendu(std::string_view message, std::string_view detail1 = {},
                         std::string_view detail2 = {});

// Daily journal entry: to the daily journal file, only when Type_log is D.
bool EcrireJournalQuotidien(std::string_view message, std::string_view detail1 = {},
                            std::string_view detail2 = {});

// Copy of a file into the daily journal file (Type_log D only): one entry
// whose message is |chemin|, detail 1 ":\n" and detail 2 the file's content.
bool CopierDansJournalQuotidien(std::string_view chemin);

// Incident entry: always written, to the incident report; the place that
// detected it ends the line as "<module>:<line on four digits>"
// ("compteur:0052").
bool EcrireIncident(std::string_view message, std::string_view detail, std::string_view module,
                    int ligne);

// What a caller does on an internal inconsistency: an extended journal entry
// ">>> <message>" with |detail|, then the incident entry, so a support reader
// finds it in both files.
void SignalerIncident(std::string_view message, std::string_view detail, std::string_view module,
                      int ligne);

// ---- Library traces ----------------------------------------------------------------

// A library's trace-start entry point (SSV_InitTrace and its kin): file name,
// open mode, module mask (16-bit), level (8-bit); answers the library's code.
using InitTrace = std::function<uint16_t(const std::string& fichier, const char* mode,
                                         uint16_t module, uint8_t niveau)>;

// Right after the libraries are loaded: for SSV, SRT and STS in that order,
// when the entry point is given (empty: the library is not loaded) and the key
// Trace<lib>Niveau is above 0, calls it with Trace<lib>Fichier, "w",
// Trace<lib>Module (default 6) and the level. Answers how many were called.
int DemarrerTracesBibliotheques(const InitTrace& ssv, const InitTrace& srt, const InitTrace& sts);

// ---- Journal viewer and trace pane commands ------------------------------------------

// Command 110: shows the journal in the viewer pane "Edition d'historique"
// (brought back as it is when already open). The journal is created with the
// normal title when missing ("Paramètres"/Log, default "QUORVANE.LOG"), then
// loaded into the pane in blocks of 128 bytes; the status bar text becomes
// "Journal édité". A journal that cannot be read shows "Erreur à l'ouverture
// du fichier %s !" and an empty pane. False when no pane is left.
bool AfficherJournal();
// Closes the viewer pane.
void FermerJournal();

// Handler for the dispatcher (InstallerCommande): 110 runs AfficherJournal.
void CommandeJournal(plat::HWND fenetre, int commande);

}  // namespace qv

#endif  // QUORVANE_LOGS_JOURNAL_H_
