// trace.h - where the module's trace and journal lines go.
//
// Tracer writes to the trace pane of the command window (panneau.h), shown
// through the user-interface port while "Terminal"/Analyse is on or in
// terminal mode; the pane is never written to disk by itself. Journaliser
// writes a command, return or error trace to the daily journal file
// (journal.h). Both mask secrets first (masque.h), so the PIN reaches
// neither. A replaceable sink stands in for either destination, so tests can
// read what was traced without panes or files.
#ifndef QUORVANE_LOGS_TRACE_H_
#define QUORVANE_LOGS_TRACE_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/boucle.h"

namespace qv {

// Title of the trace pane when it is shown.
inline constexpr std::string_view kTitrePanneauTrace = "Analyse";

// Appends |ligne| (Windows-1252, without line end) to the trace pane on a line
// of its own: a line feed first when the current line is not empty, unless
// |ligne| itself begins with a line feed (the caller's own spacing, "\n\n").
void Tracer(std::string_view ligne);

// Writes |ligne| to the daily journal file as one entry whose message is its
// marker ('#' command start, '*' command end, '-' return, '=' error report,
// '@' socket event) and detail 1 the trace text; |detail2| as the trace table
// gives it ("-->0", "-->Rien", "-->Affichage", a peer address).
void Journaliser(char marque, std::string_view ligne, std::string_view detail2 = {});

// Raw pieces for the call traces and buffer dumps (no line of their own):
// bytes, a decimal, a 16-bit code as "0400 h".
void TracerOctets(std::string_view octets);
void TracerDecimal(long n);
void TracerCode16(uint16_t code);

// The call-trace line of a library operation: a blank line, then
// "<libelle> = %X  (taille=%u)", or "<libelle> = %X" without |taille|. The
// caller adds the buffer dump when the code is 0.
void TracerAppel(std::string_view libelle, uint16_t code, std::optional<unsigned> taille);

// Empties the trace pane (command 20) and shows it again when it is shown.
void EffacerTrace();
// Handler for the dispatcher (InstallerCommande): 20 runs EffacerTrace.
void CommandeEffacerEcran(plat::HWND fenetre, int commande);

// Id of the trace pane (created at the first use); 0 when no pane is left.
int PanneauTrace();

// Replaces the destinations (empty function: the trace pane, the daily
// journal file). Lines reach a sink already masked.
void InstallerSortieTrace(std::function<void(std::string_view)> trace);
void InstallerSortieJournal(std::function<void(char, std::string_view)> journal);

}  // namespace qv

#endif  // QUORVANE_LOGS_TRACE_H_
