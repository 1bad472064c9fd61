// couche.cc - the descriptor of the invoicing layer.
#include "invoicing/couche.h"

#include "invoicing/commandes_facture.h"
#include "invoicing/facture.h"
#include "invoicing/formatage.h"
#include "invoicing/stockage.h"
#include "invoicing/tarification.h"
#include "invoicing/tarification_module.h"
#include "invoicing/verrou.h"

namespace qv {

DescripteurCouche CoucheFacturation() {
  DescripteurCouche d;
  d.nom = "invoicing";
  d.commandes = CommandesFacturation();  // commands on the open invoice
  d.travaux = {
      {kCmdActes, TravailActes},                  // the acts, a step of the caller's chain
      {kCmdFormater, TravailFormater},            // format and store the invoice
      {kCmdSecuriser, TravailSecuriser},          // secure the selected invoice
      {kCmdSecuriserLots, TravailSecuriserLots},  // secure every pending one
  };
  d.installer = [] {
    InstallerAbandonActes(ReinitialiserFacture);     // "/Z": the caller gives the invoice up
    InstallerTarification(&TarificationDuModule());  // the rules and the prices of the acts
  };
  d.reinitialiser = [] {
    ReinitialiserVerrous();
    ReinitialiserFacture();
    ReinitialiserFormatage();
  };
  // What a store cut short by the end of a process left is removed (each
  // removal is journalled).
  d.demarrer = [] { (void)RetirerFacturesInacheveesAuDemarrage(); };
  return d;
}

}  // namespace qv
