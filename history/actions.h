// actions.h - what the history window does to one entry: re-read, delete,
// move, unlock, degrade, analyse, match a payment by hand.
//
// Every change runs under the folder lock and replaces each file atomically;
// a move copies and checks every file before the first removal, so an
// interruption leaves the entry whole in the source folder.
#ifndef QUORVANE_HISTORY_ACTIONS_H_
#define QUORVANE_HISTORY_ACTIONS_H_

#include "history/fenetre.h"

namespace qv {

// A window command on the selected entry (86, 202, 208 to 211).
void ActionFenetreHistorique(FenetreHistorique& f, int commande);

// The privileged keys ask again, as at the start of a run (tests).
void ReinitialiserActionsHistorique();

}  // namespace qv

#endif  // QUORVANE_HISTORY_ACTIONS_H_
