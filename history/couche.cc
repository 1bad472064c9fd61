// couche.cc - the descriptor of the history layer: the history windows, the
// refresh of the folder caches and the printed documents.
#include "history/couche.h"

#include <utility>
#include <vector>

#include "cards/vitale.h"
#include "history/actions.h"
#include "history/commandes.h"
#include "history/commandes_documents.h"
#include "history/extrait_vitale.h"
#include "history/fenetre.h"
#include "history/reclamation.h"

namespace qv {

namespace {

void Ajouter(std::vector<LigneCommande>* toutes, std::vector<LigneCommande> lignes) {
  for (LigneCommande& l : lignes) toutes->push_back(std::move(l));
}

}  // namespace

DescripteurCouche CoucheHistorique() {
  DescripteurCouche d;
  d.nom = "history";
  Ajouter(&d.commandes, CommandesHistorique());  // history windows and cache refresh
  Ajouter(&d.commandes,
          CommandesDocuments());  // receipts, vouchers, duplicates, quote, prescription
  Ajouter(&d.commandes, CommandesReclamation());  // the claim report (983)
  d.installer = [] { InstallerImpressionExtraitVitale(ImprimerExtraitVitale); };  // command 47
  d.reinitialiser = [] {
    ReinitialiserFenetreHistorique();
    ReinitialiserActionsHistorique();
  };
  return d;
}

}  // namespace qv
