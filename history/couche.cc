// couche.cc - the descriptor of the history layer: the history windows and
// the refresh of the folder caches.
#include "history/couche.h"

#include "history/actions.h"
#include "history/commandes.h"
#include "history/fenetre.h"

namespace qv {

DescripteurCouche CoucheHistorique() {
  DescripteurCouche d;
  d.nom = "history";
  d.commandes = CommandesHistorique();
  d.reinitialiser = [] {
    ReinitialiserFenetreHistorique();
    ReinitialiserActionsHistorique();
  };
  return d;
}

}  // namespace qv
