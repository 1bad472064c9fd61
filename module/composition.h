// composition.h - the one place that assembles the module from its layers.
//
// Each layer exports its command table as rows {number, IDM_ name, handler};
// the composition root installs every row in the dispatcher, so the module's
// whole set of commands reads in one list, layer by layer.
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

// Installs both in the dispatcher, the XML form of the exchange files, and the
// print record as the invoice context block of the end of an interaction.
void InstallerModule();

// Every layer's module-wide state back to that of a process that has just
// started, top layer first, with no command installed: the one reset tests
// start from. The configuration is found again from $QUORVANE_HOME.
void ReinitialiserModule();

}  // namespace qv

#endif  // QUORVANE_MODULE_COMPOSITION_H_
