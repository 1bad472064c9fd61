// formulaires_complements_patient.h - the forms of the patient complements:
// each shows the current values, lets the user (or a caller, through dialog
// capture) change them and reads the answers back. The commands check the
// patient, edit the images and rewrite the patient file.
#ifndef QUORVANE_CARDS_FORMULAIRES_COMPLEMENTS_PATIENT_H_
#define QUORVANE_CARDS_FORMULAIRES_COMPLEMENTS_PATIENT_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cards/complements_patient.h"
#include "platform/texte.h"

namespace qv {

using namespace plat::litteraux;

// The prompt the hand scanner types over in form 949.
inline constexpr std::string_view kInviteDouchette =
    "< Acquérir le data matrix avec la douchette >"_w;

// Form 48 "Données droits patient pour AMO": per period its start and end
// (DD/MM/YYYY texts), the box "ALD" and its situation code with its label
// ("Libsit"); then "Code service AMO". Changing an end moves the next
// start to the day after, changing a start the previous end to the day
// before. False when cancelled.
bool FormulaireAMO(std::vector<PeriodeAMO>* periodes, long* service);

// The service codes offered by 948, with their labels of table "Codserv".
const std::vector<long>& CodesServiceAMO();
// Form 948 "Données pour service AMO": one choice among CodesServiceAMO,
// *service preselected. False when cancelled.
bool FormulaireServiceAMO(long* service);

// The refusal of a form's values (empty when they pass) and its caption.
using ControleAMC = std::function<std::string(const SourceAMC& s, std::string* titre)>;
// Form 49 "Données patient pour Mutuelles ou AMC" over *s; the user stays in
// it until |controler| passes. False when cancelled.
bool FormulaireAMC(SourceAMC* s, const ControleAMC& controler);

// Form 949 "Acquérir une chaine datamatrix": the text the hand scanner typed
// (kInviteDouchette when untouched). False when cancelled.
bool FormulaireDouchette(std::string* code);

// Form 51 "Définir une adresse patient": |entete| above, one field
// "Adresse :" of kAdresseMax characters. False when cancelled.
bool FormulaireAdresse(std::string_view entete, std::string* adresse);

}  // namespace qv

#endif  // QUORVANE_CARDS_FORMULAIRES_COMPLEMENTS_PATIENT_H_
