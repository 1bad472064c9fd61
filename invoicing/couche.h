// couche.h - the descriptor of the invoicing/ layer (the open invoice, its steps, its rules and its
// store).
#ifndef QUORVANE_INVOICING_COUCHE_H_
#define QUORVANE_INVOICING_COUCHE_H_

#include "dispatch/couche.h"

namespace qv {

DescripteurCouche CoucheFacturation();

}  // namespace qv

#endif  // QUORVANE_INVOICING_COUCHE_H_
