// couche.cc - the descriptor of the history layer: nothing is served here yet.
#include "history/couche.h"

namespace qv {

DescripteurCouche CoucheHistorique() {
  DescripteurCouche d;
  d.nom = "history";
  return d;
}

}  // namespace qv
