// couche.h - the descriptor of the history/ layer (the invoice, lot, payment
// and claim-report histories, and the printed documents).
#ifndef QUORVANE_HISTORY_COUCHE_H_
#define QUORVANE_HISTORY_COUCHE_H_

#include "dispatch/couche.h"

namespace qv {

DescripteurCouche CoucheHistorique();

}  // namespace qv

#endif  // QUORVANE_HISTORY_COUCHE_H_
