// cycle.h - the dispatch cycle's entry points and its module-wide state.
//
// The lowest piece of the dispatcher: the command table (commandes.h), the
// chained steps (enchainement.h), the sub-commands (sous_commandes.h) and the
// end of an interaction (retour.h) all post, send or run a command through
// here, so none of them includes another to reach the cycle.
//
// Guarantees:
// - A step posted within a caller's interaction is counted until it has run
//   (EtatDispatch::etapesPostees), so the interaction is held until then.
#ifndef QUORVANE_DISPATCH_CYCLE_H_
#define QUORVANE_DISPATCH_CYCLE_H_

#include <cstdint>
#include <set>

#include "platform/boucle.h"

namespace qv {

// Text of the error for a command that nothing serves in this build.
inline constexpr const char* kFormatCommandeIndisponible = "Commande %d non disponible";

// ---- Module-wide state of the dispatcher ------------------------------------------------

struct EtatDispatch {
  bool configDistante = false;       // "Paramètres"/Config_distante at start-up
  uint32_t marque = 0;               // tick of the last command that set the mark
  std::set<int> menusGrises;         // menu entries greyed at start-up (shown by the front end)
  std::multiset<int> etapesPostees;  // steps posted within a caller's interaction, not yet run
};

extern EtatDispatch g_dispatch;

// ---- Running a command ------------------------------------------------------------------

// One dispatch cycle of |commande| at the command window |fenetre|
// (commandes.h says what it does; it is defined there, with the table).
void SSV_Command(plat::HWND fenetre, int commande);

// Posts |commande| to the command window (a chained step runs after the
// current command). Within a caller's interaction the step holds the
// interaction until it has run. False when there is no command window.
bool PosterCommande(int commande);
// Runs |commande| synchronously through the dispatch cycle (a sub-command).
void EnvoyerCommande(int commande);

}  // namespace qv

#endif  // QUORVANE_DISPATCH_CYCLE_H_
