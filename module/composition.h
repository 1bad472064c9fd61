// composition.h - the one place that assembles the module from its layers.
//
// Each layer exports one descriptor (dispatch/couche.h): its commands, the
// units of its chained steps, its sub-commands, its hooks and its life cycle.
// The composition root holds the list of layers and loops over it.
#ifndef QUORVANE_MODULE_COMPOSITION_H_
#define QUORVANE_MODULE_COMPOSITION_H_

#include <vector>

#include "dispatch/commandes.h"
#include "dispatch/sous_commandes.h"

namespace qv {

// Every layer's command rows, in installation order (a later row of the same
// number would replace an earlier one; none does).
std::vector<LigneCommande> CommandesDuModule();
// Every layer's sub-command rows (letters of commands 11 and 12).
std::vector<LigneSousCommande> SousCommandesDuModule();

// Installs every layer's rows and hooks, lowest layer first, and sets the
// module's start and stop to every layer's, lowest first and top first.
void InstallerModule();

// Every layer's module-wide state back to that of a process that has just
// started, top layer first, with no command installed: the one reset tests
// start from. The configuration is found again from $QUORVANE_HOME.
void ReinitialiserModule();

}  // namespace qv

#endif  // QUORVANE_MODULE_COMPOSITION_H_
