// fenetre.cc - the history window's model and its headless and scripted
// front ends.
#include "history/fenetre.h"

#include <cstdio>

#include "core/facade.h"
#include "history/actions.h"
#include "history/recherche.h"
#include "logs/marqueurs.h"
#include "logs/trace.h"
#include "platform/texte.h"
#include "platform/ui.h"

namespace qv {

using namespace plat::litteraux;

namespace {

// The headless front end serves whenever no port is installed; the installed port is only pointed
// to, never deleted here.
HistoriqueSansTete g_sansTete;
PortHistorique* g_port = nullptr;

// The one open window and the depth of its loop.
FenetreHistorique* g_ouverte = nullptr;
int g_profondeur = 0;

// The lines the list of |f| shows; the title the build ended with.
void Construire(FenetreHistorique& f, const CriteresRecherche* criteres) {
  // The build's result flag is dropped: the window shows whatever text the build produced, so a
  // failed build opens the window with an empty or partial list rather than not at all.
  ListeHistorique l;
  (void)ConstruireListe(*f.fiche, criteres, &l);
  f.lignes = LignesDe(l.texte);
  // A build that sets no title keeps the current caption. The selection is cleared because old
  // line indexes no longer match the new lines.
  if (!l.titre.empty()) f.titre = l.titre;
  f.selection = -1;
}

}  // namespace

PortHistorique& portHistorique() {
  return g_port ? *g_port : g_sansTete;
}

void fixerPortHistorique(PortHistorique* p) {
  g_port = p;
}

// Splits at each '\n' without keeping it. A final feed adds no empty line, but inner blank lines
// stay: "a\n\nb\n" gives {"a", "", "b"}, and "" gives no line.
std::vector<std::string> LignesDe(std::string_view texte) {
  std::vector<std::string> r;
  std::size_t d = 0;
  while (d < texte.size()) {
    std::size_t f = texte.find('\n', d);
    if (f == std::string_view::npos) f = texte.size();
    r.emplace_back(texte.substr(d, f - d));
    d = f + 1;
  }
  return r;
}

void HistoriqueSansTete::executer(FenetreHistorique& f) {
  Tracer("\n" + f.titre);
  // Markers become blanks so that the trace shows plain columns.
  Tracer(SansMarqueurs(f.entete, ' '));
  for (const std::string& l : f.lignes) Tracer(SansMarqueurs(l, ' '));
  // Where the headless port logs its prompts: the window was shown and closed.
  std::fprintf(stderr, "historique : %s (%zu lignes) - fin\n",
               plat::cp1252VersUtf8(f.titre).c_str(), f.lignes.size());
  // Closing at once lets OuvrirFenetreHistorique return without waiting for any user.
  f.fermer = true;
}

void HistoriqueScripte::executer(FenetreHistorique& f) {
  // Records the window as it opened, then runs pendantBoucle while the loop depth is still raised.
  // A request made there therefore sees FenetreHistoriqueEnCours() as true.
  ++executions;
  titre = f.titre;
  lignes = f.lignes;
  if (pendantBoucle) pendantBoucle();
  for (const auto& [ligne, commande] : actions) {
    // Stops at the first command that closes the window; the remaining actions are skipped, but
    // the final title and lines are still recorded.
    if (f.fermer) break;
    f.selection = ligne;
    CommandeFenetreHistorique(f, commande);
  }
  titreFinal = f.titre;
  lignesFinales = f.lignes;
  f.fermer = true;
}

bool FenetreHistoriqueEnCours() {
  return g_profondeur > 0;
}

FenetreHistorique* FenetreHistoriqueOuverte() {
  return g_ouverte;
}

void ReinitialiserFenetreHistorique() {
  g_ouverte = nullptr;
  g_profondeur = 0;
  // Dropping the port also puts the headless front end back in place.
  g_port = nullptr;
}

void OuvrirFenetreHistorique(const FicheHistorique& fiche, const CriteresRecherche* criteres) {
  // A second open while a window exists only brings that window forward; the new fiche and
  // criteria are ignored.
  if (g_ouverte) {
    portHistorique().premierPlan();
    return;
  }
  // The window lives in this stack frame. g_ouverte points to it only while the port's loop runs,
  // so the pointer is cleared before the function returns.
  FenetreHistorique f;
  f.fiche = &fiche;
  f.dossier = CheminDossierHistorique(fiche.dossier);
  f.titre = std::string(fiche.titre);
  f.entete = std::string(EnteteHistorique(fiche.genre));
  if (criteres) f.criteres = *criteres;
  Construire(f, criteres);
  // The caption is the command's; the build's last title goes to the trace.
  const std::string fin = f.titre;
  // The caption goes back to the command's title, because the build may have replaced it. A
  // different build title is only traced.
  f.titre = std::string(fiche.titre);
  if (fin != f.titre) Tracer(fin);
  g_ouverte = &f;
  ++g_profondeur;
  portHistorique().executer(f);
  --g_profondeur;
  g_ouverte = nullptr;
}

std::string EntreeSelectionnee(const FenetreHistorique& f, long* ligneEntree) {
  // A selection of -1 or one past the list gives "" and leaves *ligneEntree untouched.
  if (f.selection < 0 || f.selection >= static_cast<long>(f.lignes.size())) return {};
  long i = f.selection;
  while (i > 0 && !f.lignes[static_cast<std::size_t>(i)].empty() &&
         static_cast<unsigned char>(f.lignes[static_cast<std::size_t>(i)][0]) == kOctetMarqueur)
    --i;
  const std::string& l = f.lignes[static_cast<std::size_t>(i)];
  // If the climb ends on an empty line or on a marker line at the top, there is no entry to
  // return.
  if (l.empty() || static_cast<unsigned char>(l[0]) == kOctetMarqueur) return {};
  if (ligneEntree) *ligneEntree = i;
  // When the line has no space, the whole line is taken as the number.
  return l.substr(0, l.find(' '));
}

void CommandeFenetreHistorique(FenetreHistorique& f, int commande) {
  const GenreHistorique g = f.fiche->genre;
  switch (commande) {
    case kCmdHistFermer:
      f.fermer = true;
      return;
    case kCmdHistDetail:
      // Detail mode exists only for invoices and lots. Toggling it empties both detail panes and
      // the selection, so no detail from the old line stays on screen.
      if (g != GenreHistorique::Factures && g != GenreHistorique::Lots) return;
      f.detail = !f.detail;
      f.detailHaut.clear();
      f.detailBas.clear();
      f.selection = -1;
      portHistorique().rafraichir(f);
      return;
    case kCmdHistLegendeFactures:
    case kCmdHistLegendeLots:
    case kCmdHistLegendeRapports: {
      const GenreHistorique lg = commande == kCmdHistLegendeFactures ? GenreHistorique::Factures
                                 : commande == kCmdHistLegendeLots   ? GenreHistorique::Lots
                                                                     : GenreHistorique::Rapports;
      std::string texte;
      // Each legend line is followed by a line feed in the pane's text.
      for (const std::string& l : LegendeHistorique(lg)) texte += l + "\n";
      plat::ui().panneau(kPanneauLegende, kTitreLegende, texte);
      return;
    }
    case kCmdHistRecherche: {
      if (g != GenreHistorique::Factures) return;
      CriteresRecherche c;
      // A cancelled search means empty criteria, so the full list comes back.
      if (!DemanderRecherche(&c)) c = CriteresRecherche{};
      f.criteres = c;
      // Non-empty criteria are built with the filtered descriptor (command 7100), and f.fiche is
      // then set back so later commands still act on the window's own kind. The build's search
      // title becomes the caption.
      const FicheHistorique* filtre = FicheHistoriqueDe(7100);
      const FicheHistorique* fiche = f.fiche;
      f.fiche = c.vide() ? fiche : filtre;
      Construire(f, &c);
      f.fiche = fiche;
      portHistorique().rafraichir(f);
      return;
    }
    default:
      // Every other command goes to ActionFenetreHistorique with the window as it stands.
      ActionFenetreHistorique(f, commande);
      return;
  }
}

}  // namespace qv
