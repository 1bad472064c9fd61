// formulaires_complements_ps.h - the forms of the practitioner complements:
// each shows its values, lets the user change them and reads the answers
// back. A form with a validation keeps the user in it until the values pass
// (the refusal said in a box, or to the caller through capture). The
// commands check the card, read and write the files.
#ifndef QUORVANE_CARDS_FORMULAIRES_COMPLEMENTS_PS_H_
#define QUORVANE_CARDS_FORMULAIRES_COMPLEMENTS_PS_H_

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cards/complements_ps.h"

namespace qv {

// Form 125 over |*v|, validated by ValiderCentre. False when cancelled.
bool FormulaireCentre(std::string_view titre, ValeursCentre* v);

// The four conventional integers of forms 126 and 9126.
struct Conventionnel {
  long convention = 1, specialite = 0, zone = 0, zoneIK = 0;
};

// The refusal of conventional values (empty when valid) and its caption.
using ValidationConventionnel =
    std::function<std::string(const Conventionnel& c, std::string* titre)>;

// Forms 126 and 9126: heading |entete| then the four integers of |*c|. With
// |*national| given (126) two exclusive boxes above choose how the
// professional is identified: the billing number, or the national identifier
// (*national true). False when cancelled.
bool FormulaireConventionnel(std::string_view titre, std::string_view entete, Conventionnel* c,
                             bool* national, const ValidationConventionnel& valider);

// Form 36: the replacing professional's identifier as typed and the optional
// period (AAAAMMJJ, 0 when left empty). False when cancelled.
bool FormulaireRemplacant(std::string_view titre, std::string* identifiant, long* du, long* au);

// Form 734: the three exclusive contract boxes, |coche| ticked (-1: none);
// the ticked boxes in order. False when cancelled.
struct CasesContrat {
  bool aucun = false, optam = false, optamCo = false;
};
bool FormulaireContrat(std::string_view titre, int coche, CasesContrat* cases);

// Form 834: "TP coordonné" or "AMC classique", |*classique| the box ticked
// (none when unset); on OK the box ticked, unset when neither. False when
// cancelled.
bool FormulaireModeACS(std::string_view titre, std::optional<bool>* classique);

// Form 113: the fund, the installation date (AAAAMMJJ, 0 when none) and
// whether in an under-served zone. False when cancelled.
struct ValeursInstallation {
  long caisse = 0;
  long date = 0;
  bool zoneSousMedicalisee = false;
};
bool FormulaireInstallation(std::string_view titre, ValeursInstallation* v);

// Form 35: one text per field of |champs| over |*d|, validated by
// ValiderExecutant, and the box "Enregistrer le praticien" in *enregistrer.
// False when cancelled.
struct ChampExecutant {
  std::string_view cle;
  std::string DefinitionPS::*valeur;
  std::string_view libelle;
};
bool FormulaireExecutant(std::string_view titre, std::span<const ChampExecutant> champs,
                         DefinitionPS* d, bool* enregistrer);

}  // namespace qv

#endif  // QUORVANE_CARDS_FORMULAIRES_COMPLEMENTS_PS_H_
