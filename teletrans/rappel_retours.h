// rappel_retours.h - the returns as the kit's call-back (commands 94 and 95)
// handles them: the notices of non-delivery and service messages the kit
// leaves, the acknowledgements and NOEMIE files; and command 187. Above
// arl.h and noemie.h, which share retours.h below them.
#ifndef QUORVANE_TELETRANS_RAPPEL_RETOURS_H_
#define QUORVANE_TELETRANS_RAPPEL_RETOURS_H_

#include <vector>

#include "dispatch/commandes.h"

namespace qv {

// ---- The kit's call-back ------------------------------------------------------------------

// Notices of non-delivery (file Avis); false = failure.
bool traiterAvis();
// Service messages (file Service); false = failure.
bool traiterServices();
// One pass of command 69: number of files remaining, < 0 = failure.
int traduireArlUnePasse();
// Unlocks the lots that will get no acknowledgement; false = failure.
bool deverrouillerLotsSansArl();

// The command rows of the returns (187; 69 and 70 are chained steps).
std::vector<LigneCommande> CommandesRetours();

// Forgets installed stand-ins (tests start clean with it).
void ReinitialiserRetours();

}  // namespace qv

#endif  // QUORVANE_TELETRANS_RAPPEL_RETOURS_H_
