// fenetre.h - the history window's model: its state, its commands and the
// front ends that show it.
//
// One history window exists at a time in the whole program. Its model needs
// no display: a front end (PortHistorique) shows the state and runs the
// window's own loop until it closes, sending the user's commands to
// CommandeFenetreHistorique. Three front ends exist: the headless one (logs
// what the window shows and closes at once, so a caller is never blocked),
// the scripted one for tests, and the desktop's (gui/).
//
// While a front end runs the window's loop, FenetreHistoriqueEnCours() is
// true and the module refuses every new interaction ("Interaction en
// cours"): a request accepted then could never end.
#ifndef QUORVANE_HISTORY_FENETRE_H_
#define QUORVANE_HISTORY_FENETRE_H_

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "history/listes.h"

namespace qv {

// Window commands (menu items, also posted by keys).
inline constexpr int kCmdHistFermer = 10;
inline constexpr int kCmdHistRelire = 86;
inline constexpr int kCmdHistImprimer = 201;
inline constexpr int kCmdHistSupprimer = 202;
inline constexpr int kCmdHistRecherche = 203;
inline constexpr int kCmdHistDetail = 204;
inline constexpr int kCmdHistMontrerDetail = 205;
inline constexpr int kCmdHistBordereauLots = 206;
inline constexpr int kCmdHistBordereauOrdonnances = 207;
inline constexpr int kCmdHistAnalyser = 208;
inline constexpr int kCmdHistDeplacer = 209;
inline constexpr int kCmdHistDeverrouiller = 210;
inline constexpr int kCmdHistDegrader = 211;
inline constexpr int kCmdHistLegendeFactures = 215;
inline constexpr int kCmdHistLegendeLots = 216;
inline constexpr int kCmdHistLegendeRapports = 9216;

// Title of the legends' message window.
inline constexpr std::string_view kTitreLegende = "L\xE9gende des codes de couleur";
// Pane id of the legend in the user-interface port.
inline constexpr int kPanneauLegende = 41;

// The state of the open window.
struct FenetreHistorique {
  const FicheHistorique* fiche = nullptr;  // the command that opened it
  std::string dossier;                     // its folder
  std::string titre;                       // its caption now
  std::string entete;                      // the header pane
  std::vector<std::string> lignes;         // the list pane, one line each
  long selection = -1;                     // selected line, -1 for none
  bool detail = false;                     // detail mode (invoices and lots)
  std::vector<std::string> detailHaut;     // the upper detail pane
  std::vector<std::string> detailBas;      // the lower detail pane
  bool fermer = false;                     // asked to close
  CriteresRecherche criteres;              // the last search
};

// The front end of the window.
class PortHistorique {
 public:
  virtual ~PortHistorique() = default;
  // Shows |f| and runs the window's loop until it closes (f.fermer or the
  // user's close); each command goes through CommandeFenetreHistorique.
  virtual void executer(FenetreHistorique& f) = 0;
  // The list or the panes changed: show them again.
  virtual void rafraichir(FenetreHistorique&) {}
  // Brings the open window to the front and restores it.
  virtual void premierPlan() {}
};

PortHistorique& portHistorique();
// Installs |p| (not owned), or the headless front end when null.
void fixerPortHistorique(PortHistorique* p);

// Logs the title, the header and every line (without markers) to the trace,
// then closes.
class HistoriqueSansTete : public PortHistorique {
 public:
  void executer(FenetreHistorique& f) override;
};

// Tests: runs |actions| in order (a line to select, -1 for none, then a
// command), then closes; keeps what the window showed.
class HistoriqueScripte : public PortHistorique {
 public:
  std::vector<std::pair<long, int>> actions;
  std::string titre;                // the caption when it opened
  std::string titreFinal;           // when it closed
  std::vector<std::string> lignes;  // the list when it opened
  std::vector<std::string> lignesFinales;
  int executions = 0;
  // Called inside the loop, before the actions (a test sends a request here).
  std::function<void()> pendantBoucle;
  void executer(FenetreHistorique& f) override;
};

// Whether a history window runs its loop now.
bool FenetreHistoriqueEnCours();
// The open window, or nullptr.
FenetreHistorique* FenetreHistoriqueOuverte();

// Opens the window of |fiche| (with |criteres| for the filtered list) and runs
// it until it closes. Returns at once, bringing the window to the front, when
// one is open already.
void OuvrirFenetreHistorique(const FicheHistorique& fiche, const CriteresRecherche* criteres);

// A command of the window (menu, keys, a double click: 86).
void CommandeFenetreHistorique(FenetreHistorique& f, int commande);

// The entry number of the selected line (the nearest line above it that does
// not begin with 0xFF, up to its first space); "" without a selection.
std::string EntreeSelectionnee(const FenetreHistorique& f, long* ligneEntree = nullptr);

// Cuts |texte| into lines at its line feeds (no empty last line).
std::vector<std::string> LignesDe(std::string_view texte);

// Back to no window (tests).
void ReinitialiserFenetreHistorique();

}  // namespace qv

#endif  // QUORVANE_HISTORY_FENETRE_H_
