// formulaire_acte.h - the act form of the acts command at the desk: one act,
// pre-filled from the act list's item, typed by the user.
//
// The form only collects: its texts go through the same validation as an
// act of the act file (ValiderActe), with the same messages.
#ifndef QUORVANE_INVOICING_FORMULAIRE_ACTE_H_
#define QUORVANE_INVOICING_FORMULAIRE_ACTE_H_

#include <string>
#include <string_view>

#include "invoicing/actes.h"
#include "platform/texte.h"

namespace qv {

using namespace plat::litteraux;

inline constexpr std::string_view kTitreFormulaireActe = "Définition d'une prestation"_w;

// Control identifiers: the texts in the order of TexteActe, the boxes in the
// order of CaseActe.
inline constexpr int kIdTextesActe = 500;
enum TexteActe {
  kTexteDate,
  kTexteHonoraires,
  kTexteQualificatif,
  kTexteCode,
  kTexteCoefficient,
  kTexteQuantite,
  kTexteCodeCCAM,
  kTexteComplCCAM,
  kTexteModifCCAM,
  kTexteANP,
  kTexteExoneration,
  kTexteMention,
  kTexteDateDEP,
  kTexteCodeAccordDEP,
  kNombreTextesActe
};
inline constexpr int kIdCasesActe = 530;
enum CaseActe {
  kCaseDomicile,
  kCaseRembExceptionnel,
  kCaseSupplCharge,
  kCaseNuit,
  kCaseUrgence,
  kCaseDimanche,
  kCaseALD,
  kCaseDEP,
  kNombreCasesActe
};

// The header line of act |acte|: "Définition de la prestation " + the
// number, the tiers-payant parts of digit |chiffreTP|, the prescription date
// |prescrite| when there is one, and the invoice date |dateFSE|.
std::string EnteteActe(int acte, int chiffreTP, std::string_view prescrite,
                       std::string_view dateFSE);

// The fields of the specialty's variant, after the texts above in this order,
// each present or not: their identifiers follow kIdTextesActe +
// kNombreTextesActe in the order of those present.
enum ChampVarianteActe {
  kVarianteDents,
  kVarianteSeances,
  kVarianteCodesAffines,
  kVarianteRenouvellement,
  kNombreVariantesActe
};
// The identifier of field |champ| of variant |reglages|; -1 when the
// variant has no such field.
int IdChampVariante(const ReglagesActes& reglages, ChampVarianteActe champ);

// Shows the act form pre-filled with *items (an invalid date shows today, fees
// "?" show nothing) and the codes the professional may bill; on OK copies
// the texts typed into *items and returns true; false when cancelled.
bool FormulaireActe(std::string_view entete, std::string_view codesAutorises, ItemsActe* items);
// The same with the fields of the specialty's variant (tooth numbers,
// sessions, refined codes and their renewal number).
bool FormulaireActe(std::string_view entete, const ReglagesActes& reglages, ItemsActe* items);

}  // namespace qv

#endif  // QUORVANE_INVOICING_FORMULAIRE_ACTE_H_
