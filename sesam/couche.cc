// couche.cc - the descriptor of the SESAM-Vitale library layer.
#include "sesam/couche.h"

#include "sesam/routage.h"

namespace qv {

DescripteurCouche CoucheSesam() {
  DescripteurCouche d;
  d.nom = "sesam";
  d.commandes = CommandesBibliotheques();  // library start, simulation case
  d.reinitialiser = ReinitialiserRoutage;
  return d;
}

}  // namespace qv
