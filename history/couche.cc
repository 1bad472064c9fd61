// couche.cc - the descriptor of the history layer: the printed documents.
#include "history/couche.h"

#include "cards/vitale.h"
#include "history/commandes_documents.h"
#include "history/extrait_vitale.h"

namespace qv {

DescripteurCouche CoucheHistorique() {
  DescripteurCouche d;
  d.nom = "history";
  d.commandes = CommandesDocuments();  // receipts, vouchers, duplicates, quote, prescription
  d.installer = [] { InstallerImpressionExtraitVitale(ImprimerExtraitVitale); };  // command 47
  return d;
}

}  // namespace qv
