// couche.cc - the descriptor of the history layer: the printed documents.
#include "history/couche.h"

#include "history/commandes_documents.h"

namespace qv {

DescripteurCouche CoucheHistorique() {
  DescripteurCouche d;
  d.nom = "history";
  d.commandes = CommandesDocuments();  // receipts, vouchers, duplicates, quote, prescription
  return d;
}

}  // namespace qv
