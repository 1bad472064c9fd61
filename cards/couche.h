// couche.h - the descriptor of the cards/ layer (card reads, readers, rights).
#ifndef QUORVANE_CARDS_COUCHE_H_
#define QUORVANE_CARDS_COUCHE_H_

#include "dispatch/couche.h"

namespace qv {

DescripteurCouche CoucheCartes();

}  // namespace qv

#endif  // QUORVANE_CARDS_COUCHE_H_
