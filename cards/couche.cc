// couche.cc - the descriptor of the card layer.
#include "cards/couche.h"

#include <utility>

#include "cards/complements_patient.h"
#include "cards/complements_ps.h"
#include "cards/cps.h"
#include "cards/droits.h"
#include "cards/images.h"
#include "cards/lecteur.h"
#include "cards/vitale.h"

namespace qv {

namespace {

void Ajouter(std::vector<LigneCommande>* toutes, std::vector<LigneCommande> lignes) {
  for (LigneCommande& l : lignes) toutes->push_back(std::move(l));
}

}  // namespace

DescripteurCouche CoucheCartes() {
  DescripteurCouche d;
  d.nom = "cards";
  Ajouter(&d.commandes, CommandesLecteur());        // reader set-up
  Ajouter(&d.commandes, CommandesCps());            // CPS reads
  Ajouter(&d.commandes, CommandesComplementsPS());  // practitioner complements
  Ajouter(&d.commandes, CommandesVitale());         // Vitale reads
  d.sousCommandes = SousCommandesDroits();          // rights query, letter U of 12
  // Patient complements and corrections.
  Ajouter(&d.commandes, CommandesComplementsPatient());
  d.reinitialiser = [] {
    // The printed card extract of 47 waits for the documents layer to install it.
    InstallerImpressionExtraitVitale(nullptr);
    ReinitialiserVitale();
    ReinitialiserDroits();
    EffacerImageCps();
    EffacerImagesVitale();
  };
  return d;
}

}  // namespace qv
