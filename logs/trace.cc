/*
 * Routes trace and journal output either to sink functions installed by the caller or to the trace
 * pane and the daily journal file. Tracer and the raw pieces (TracerOctets, TracerDecimal,
 * TracerCode16) all follow the same path: a sink, when installed, gets the text through Masquer
 * and the pane is left alone; otherwise the text goes to the pane, which masks it on append, and
 * Montrer pushes the pane's whole text to the user interface. The trace pane is created lazily by
 * PanneauTrace and its id is kept in g_logs.panneauTrace.
 */
#include "logs/trace.h"

#include <cstdio>
#include <string>
#include <utility>

#include "core/interaction.h"
#include "logs/journal.h"
#include "logs/logs.h"
#include "logs/masque.h"
#include "logs/panneau.h"
#include "platform/ui.h"

namespace qv {

namespace {

// Replaceable destinations; empty means the trace pane and the daily journal.
std::function<void(std::string_view)> g_trace;
std::function<void(char, std::string_view)> g_journal;

// Going through PanneauTrace means the first write creates the pane; the result is null only when
// the pane table is full.
PanneauTexte* Pane() {
  int id = PanneauTrace();
  return id == 0 ? nullptr : TrouverPanneau(id);
}

// The pane is shown while the command window's trace is on or in terminal
// mode; the headless port ignores it.
void Montrer() {
  // The pane text is pushed to the interface only while the trace is on or in terminal mode;
  // otherwise the pane still fills but is not shown.
  if (!g_logs.traceActive && !g_interaction.modeTerminal) return;
  if (PanneauTexte* p = TrouverPanneau(g_logs.panneauTrace))
    plat::ui().panneau(g_logs.panneauTrace, kTitrePanneauTrace, p->texte);
}

// Raw bytes to the sink or the pane.
void Ecrire(std::string_view octets) {
  if (g_trace) {
    // With a sink installed the pane is never touched, so a test reads exactly what was traced.
    g_trace(Masquer(octets));
    return;
  }
  if (PanneauTexte* p = Pane()) {
    AjouterOctets(*p, octets);
    Montrer();
  }
}

}  // namespace

int PanneauTrace() {
  if (g_logs.panneauTrace == 0 || !TrouverPanneau(g_logs.panneauTrace))
    g_logs.panneauTrace = CreerPanneau();
  return g_logs.panneauTrace;
}

void Tracer(std::string_view ligne) {
  if (g_trace) {
    g_trace(Masquer(ligne));
    return;
  }
  PanneauTexte* p = Pane();
  if (!p) return;
  // The current line has started when the text extends past the start of the last line.
  bool ligneEntamee = p->texte.size() > p->debuts.back();
  // Example: pane holding "abc", Tracer("def") gives "abc\ndef", while Tracer("\ndef") adds no
  // second line feed.
  if (ligneEntamee && !ligne.empty() && ligne.front() != '\n') AjouterOctets(*p, "\n");
  AjouterOctets(*p, ligne);
  Montrer();
}

void Journaliser(char marque, std::string_view ligne, std::string_view detail2) {
  if (g_journal) {
    g_journal(marque, Masquer(ligne));
    return;
  }
  EcrireJournalQuotidien(std::string_view(&marque, 1), ligne, detail2);
}

void TracerOctets(std::string_view octets) {
  Ecrire(octets);
}

void TracerDecimal(long n) {
  Ecrire(std::to_string(n));
}

void TracerCode16(uint16_t code) {
  char tampon[16];
  std::snprintf(tampon, sizeof tampon, "%04X h", static_cast<unsigned>(code));
  Ecrire(tampon);
}

void TracerAppel(std::string_view libelle, uint16_t code, std::optional<unsigned> taille) {
  char tampon[48];
  if (taille)
    std::snprintf(tampon, sizeof tampon, " = %X  (taille=%u)", static_cast<unsigned>(code),
                  *taille);
  else
    std::snprintf(tampon, sizeof tampon, " = %X", static_cast<unsigned>(code));
  std::string ligne(libelle);
  ligne += tampon;
  // "\n\n" starts with a line feed, so it adds no separator of its own. It leaves the current line
  // empty, so the next Tracer adds none either, and exactly one blank line separates the call line
  // from what came before.
  Tracer("\n\n");
  Tracer(ligne);
}

void EffacerTrace() {
  // Looks the pane up without PanneauTrace, so clearing never creates a pane that did not exist.
  if (PanneauTexte* p = TrouverPanneau(g_logs.panneauTrace)) {
    EffacerPanneau(*p);
    Montrer();
  }
}

void CommandeEffacerEcran(plat::HWND, int) {
  EffacerTrace();
}

void InstallerSortieTrace(std::function<void(std::string_view)> trace) {
  g_trace = std::move(trace);
}

void InstallerSortieJournal(std::function<void(char, std::string_view)> journal) {
  g_journal = std::move(journal);
}

}  // namespace qv
