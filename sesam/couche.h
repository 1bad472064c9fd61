// couche.h - the descriptor of the sesam/ layer (the SESAM-Vitale libraries' commands and the
// routing's reset).
#ifndef QUORVANE_SESAM_COUCHE_H_
#define QUORVANE_SESAM_COUCHE_H_

#include "dispatch/couche.h"

namespace qv {

DescripteurCouche CoucheSesam();

}  // namespace qv

#endif  // QUORVANE_SESAM_COUCHE_H_
