// couche.h - the descriptor of the teletrans/ layer (lots, files, the kit and the returns).
#ifndef QUORVANE_TELETRANS_COUCHE_H_
#define QUORVANE_TELETRANS_COUCHE_H_

#include "dispatch/couche.h"

namespace qv {

DescripteurCouche CoucheTeletrans();

}  // namespace qv

#endif  // QUORVANE_TELETRANS_COUCHE_H_
