// couche.cc - the descriptor of the history layer.
#include "history/couche.h"

#include "history/reclamation.h"

namespace qv {

DescripteurCouche CoucheHistorique() {
  DescripteurCouche d;
  d.nom = "history";
  d.commandes = CommandesReclamation();  // the claim report (983)
  return d;
}

}  // namespace qv
