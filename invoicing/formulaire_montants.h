// formulaire_montants.h - the amounts form of the open invoice: one amount
// per act and the invoice's total, in euros, for the redefinition of the AMO
// or the AMC amounts.
//
// Amounts are typed as text and read to the cent: no floating point touches
// them.
#ifndef QUORVANE_INVOICING_FORMULAIRE_MONTANTS_H_
#define QUORVANE_INVOICING_FORMULAIRE_MONTANTS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/texte.h"

namespace qv {

using namespace plat::litteraux;

inline constexpr std::string_view kTitreMontantsAMO = "Modification de la tarification AMO";
inline constexpr std::string_view kTitreMontantsAMC = "Modification de la tarification AMC";
inline constexpr std::string_view kLibelleEuros = "Toutes les sommes sont en euros";

// Control identifiers: the acts' amounts in order, then the total.
inline constexpr int kIdMontants = 700;

// One act of the form: its number, its code and its amount (cents).
struct LigneMontant {
  int numero = 0;
  std::string code;
  int64_t montant = 0;
};

// The outcome of the form.
enum class IssueMontants { Acceptee, Annulee, Invalide };

// Shows form |titre| pre-filled with |*lignes| and |*total|; on OK reads the
// typed amounts back into them. Invalide when an entry is not an amount of
// zero or more (nothing is changed then).
IssueMontants FormulaireMontants(std::string_view titre, std::vector<LigneMontant>* lignes,
                                 int64_t* total);

}  // namespace qv

#endif  // QUORVANE_INVOICING_FORMULAIRE_MONTANTS_H_
