// kit.h - the transmission kit: its choice, the hand-over of a sending or a
// receiving (commands 90, 91, 92), and the processing after its call-back
// (93, 94, 95).
//
// A transmission is two separate executions. The hand-over writes the
// hand-over record into the kit's settings file and starts the kit with an
// argument list (never a shell); it ends as soon as the kit is started. The
// kit sends and receives, sets each sent ".b2" aside as ".b_", lists it in
// "Fichiers"/Envois, writes its error report (section "Error") and starts
// this program again with the call-back letter X, Y or Z. The call-back reads
// the report, marks the sent files, lots and invoices, and for a reception
// runs the returns (suites_reception.h).
//
// Linux names: a kit configured under a Windows name ("Orvik.exe") is the
// file of the same name without ".exe" in the same folder ("Orvik"); its
// settings file keeps the documented name ("Orvik.ini", or "Orvik<id>.ini"
// for a named instance). The kit's version is asked with "--version": a kit
// that does not answer within a few seconds is not started.
//
// Marking is replayable: the file's Envoi is written first and then reused
// as the date of its lots and invoices, each descriptor write is atomic, a
// note already in an invoice's Info is not added twice, and Envois goes last;
// a call-back interrupted at any point is finished by the next one.
#ifndef QUORVANE_TELETRANS_KIT_H_
#define QUORVANE_TELETRANS_KIT_H_

#include <string>
#include <string_view>
#include <vector>

#include "dispatch/enchainement.h"
#include "platform/texte.h"

namespace qv {

using namespace plat::litteraux;

inline constexpr std::string_view kTitreTeletransmission = "Télétransmission des FSE"_w;
inline constexpr std::string_view kStatutTeletransmissionImpossible =
    "Télétransmission impossible, vérifiez"_w;
inline constexpr std::string_view kStatutTeletransmissionEnCours = "Télétransmission en cours..."_w;
inline constexpr std::string_view kStatutFinTeletransmission = "Fin de télétransmission"_w;
inline constexpr std::string_view kStatutTraitementRetours = "Traitement des retours en cours...";

// ---- Names ----------------------------------------------------------------------------------

// The active kit as configured (Application_télétransmission, else the
// program folder + Module_Internet): a Windows-style path.
std::string CheminKit();
// The kits' folder, where their programs, settings and mailbox files lie:
// "Kits" in the module's folder, so that no program the module starts lies in
// the folder of the exchange files (the default interface folder). An
// installation whose kits sit in the module's folder itself (no "Kits"
// folder, a kit's program there) keeps them where they are.
inline constexpr std::string_view kSousDossierKits = "Kits";
std::string DossierKits();
// The Linux program of kit path |chemin|: ".exe" (any case) dropped.
std::string ProgrammeKit(std::string_view chemin);
// The kit's settings file: |chemin| with its extension (the last "." among
// its last five characters) replaced by ".ini", the instance identifier
// before ".ini" when the module runs as a named instance.
std::string FichierReglagesKit(std::string_view chemin);
// The professional section name: ADELI, else "0" + Identifiant; "/" -> ".".
std::string SectionProfessionnel();
// The destination address of transmission file descriptor |hib|, section
// |numero|.
std::string AdresseDestination(const std::string& hib, std::string_view numero);

// ---- Hand-over ------------------------------------------------------------------------------

// What one hand-over hands to the kit.
struct RemiseKit {
  char mode = 'e';  // 'e' send, 'r' receive, '2' both
  std::vector<std::string> fichiers, adresses, types, sujets;
  // Annex files only: their applications (otherwise Type_application goes).
  std::vector<std::string> applications;
  // The folder the files lie in; empty: the transmission files' folder.
  std::string dossierEmission;
};

// Writes the hand-over record of |r| into the kit settings file |ini| in one
// atomic write (created mode 0600; its other keys kept). False with *err.
bool EcrireRemiseKit(const std::string& ini, const RemiseKit& r, std::string* err);

// The program this module is, as the kit must start it to call back.
std::string ProgrammeRetour();

// A hand-over in mode |mode| for command |commande|: 0 started; 1 refused
// (reported); 2 nothing to do; 3 kit program missing; 4 kit did not start.
int RemettreAuKit(char mode, int commande);

// Starts the kit whose hand-over record is written, in mode |mode|: 0
// started; 3 kit program missing; 4 kit did not start (each reported).
int DemarrerKit(char mode);

// Commands 90, 91, 92.
Unite TravailRemiseKit(plat::HWND fenetre, int commande);

// ---- Call-back ------------------------------------------------------------------------------

// Reads the error report of |ini| (section "Error"): one journal entry per
// error. The first error code also goes to Erreurs.par ("Transmission") so
// the failure message is the table's text. Returns whether the report holds
// an error of reception.
bool LireRapportKit(const std::string& ini);

// Journals what the kit set aside in the reception folder's Quarantaine
// (section "Quarantaine" of |ini|: stored name = what it was), shows it once,
// then removes the section. Returns the number of entries.
int LireQuarantaineKit(const std::string& ini);

// Marks the files listed in "Fichiers"/Envois of |ini| as sent, with their
// lots and invoices, then removes Envois. Names that are not plain
// transmission-file names of the file folder are journalled and skipped.
// Returns the number of files marked.
int TraiterFichiersEnvoyes(const std::string& ini);

// After a successful reception: Dernière_réception/Date in "Recept" of the
// lot folder and of the attachments folder.
void NoterReception();

// After a reception with Epure_acquitte on: the invoices in final state
// (.f__, .d__) and the lots in final state (.l__), with their descriptors,
// move to the folder of the same name followed by "bak". What cannot move is
// journalled and stays. Returns the number moved.
int EpurerAcquittes();
// After a reception: the update files received leave the reception folder
// ("*.csv", "*.tab" and "*.qvz" to the table update folder Mises_a_jour,
// "CV_*.qvz" to the card folder CV); when the update folder then holds
// "*.csv", the user is told that they can be imported. Returns the number
// moved.
int TraiterMisesAJour();

// Commands 93, 94, 95: the whole call-back processing. The result letter's
// message (the status text) is handed to the chain.
Unite TravailRetourKit(plat::HWND fenetre, int commande);

}  // namespace qv

#endif  // QUORVANE_TELETRANS_KIT_H_
