// formulaire_fse.h - the FSE parameters form: the nature of insurance with
// its date and work-accident fields, the accident, the tiers-payant and AMC
// choices, the situation boxes and the acts in series.
//
// The form only collects: its texts are judged afterwards by the invoice's
// creation, with the messages the act list's values get.
#ifndef QUORVANE_INVOICING_FORMULAIRE_FSE_H_
#define QUORVANE_INVOICING_FORMULAIRE_FSE_H_

#include <string_view>

#include "invoicing/facture.h"
#include "platform/texte.h"

namespace qv {

using namespace plat::litteraux;

inline constexpr std::string_view kTitreFormulaireFSE = "Paramètres de la FSE"_w;

// Control identifiers: the nature list, then the date, AT number, AT key and
// AT organisation texts; the boxes in the order of kCasesFSE.
inline constexpr int kIdTextesFSE = 400;
inline constexpr int kIdNatureFSE = kIdTextesFSE;
inline constexpr int kIdDateFSE = kIdTextesFSE + 1;
inline constexpr int kIdNumeroAT = kIdTextesFSE + 2;
inline constexpr int kIdCleAT = kIdTextesFSE + 3;
inline constexpr int kIdOrganismeAT = kIdTextesFSE + 4;
inline constexpr int kIdCasesFSE = 420;
enum CaseFSE {
  kCaseAccident,
  kCaseTPAMO,
  kCaseFacturationAMC,
  kCaseTPAMC,
  kCaseCMU,
  kCaseSNCF,
  kCaseAttentat,
  kCaseSoinsGratuits,
  kCaseSerie,
  kNombreCasesFSE
};
// The entries of the nature list, in the order of the list box.
inline constexpr std::string_view kNaturesFSE[] = {"Maladie", "Maternité"_w, "Accident du travail"};

// Shows the form pre-filled with *p (dialog engine, capture first); on OK
// copies the answers into *p and returns true; false when cancelled.
bool FormulaireParametresFSE(ParametresFSE* p);

}  // namespace qv

#endif  // QUORVANE_INVOICING_FORMULAIRE_FSE_H_
