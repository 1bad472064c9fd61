// recherche.h - the search dialog of the invoice history, "Recherche
// multi-critère dans l'historique": each criterion has its check box, and
// every ticked criterion is applied (listes.h).
#ifndef QUORVANE_HISTORY_RECHERCHE_H_
#define QUORVANE_HISTORY_RECHERCHE_H_

#include "history/listes.h"

namespace qv {

// Control ids of the dialog: a check box, then its entries.
enum IdRecherche : int {
  kRechNom = 1,
  kRechNomTexte,
  kRechNaissance,
  kRechNaissanceDate,
  kRechNirAssure,
  kRechNirAssureTexte,
  kRechNirBeneficiaire,
  kRechNirBeneficiaireTexte,
  kRechRegime,
  kRechRegimeTexte,
  kRechDates,
  kRechDateDebut,
  kRechDateFin,
  kRechDepuis,
  kRechDepuisListe,
  kRechCodeSaisi,
  kRechCodeSaisiTexte,
  kRechCodeRemplacement,
  kRechCodeRemplacementTexte,
  kRechDatesActe,
  kRechDateActeDebut,
  kRechDateActeFin,
};

// Shows the dialog through the user-interface port; false when it was
// cancelled (the caller then lists everything).
bool DemanderRecherche(CriteresRecherche* c);

}  // namespace qv

#endif  // QUORVANE_HISTORY_RECHERCHE_H_
