// complements_ps.h - what the invoicing needs about the professional that is
// not on the CPS card: health-centre and supplier conventional data, the
// holders a replacing professional stands in for, the executing professional,
// the tariff contract, the complementary-aid mode, the fund and installation;
// and the card-status query of a calling program.
//
// Stands in for the module's practitioner-settings forms (commands 125, 126,
// 9126, 36, 35, 734, 834, 113) and command 88. Guarantees: each form is a
// form of the data-entry engine, so a calling program can answer it through
// dialog capture; a value is written only after the whole form was accepted;
// a command that needs the card refuses without a CPS image ("Carte CPS non
// lue" captioned with the form's title); the files "CS.par", "FR.par",
// "RP.par" and "ER.par" live in the module's own folder.
#ifndef QUORVANE_CARDS_COMPLEMENTS_PS_H_
#define QUORVANE_CARDS_COMPLEMENTS_PS_H_

#include <string>
#include <string_view>

#include "cards/cps.h"
#include "platform/boucle.h"

namespace qv {

// "Nom" of section "Centre" of "CS.par" keeps at most this many characters.
inline constexpr std::size_t kNomCentreMax = 80;
// The caller's reference kept by command 88 "E" and the answer parts of "R"
// and "F".
inline constexpr std::size_t kReferenceAppelantMax = 32;
inline constexpr std::size_t kAdeliReponseMax = 30;

// ---- Command 125: the health centre ------------------------------------------------

struct ValeursCentre {
  std::string nom, categorie, statut, modeTarifs;
};
// Empty when valid: name up to 80 characters without control characters,
// category 1 to 3 digits, legal status and tariff mode exactly 2 digits.
std::string ValiderCentre(const ValeursCentre& v);

// ---- Command 9126: a supplier's conventional data ----------------------------------

// The first refusal of the supplier's values (empty when valid) and its
// caption in *titre: convention 1, speciality 60 to 68, tariff zone 0, IK
// zone 0.
std::string ValiderFournisseur(long convention, long specialite, long zone, long zoneIK,
                               std::string* titre);

// ---- Command 734: the tariff contract ----------------------------------------------

// "C" for OPTAM-CO (which wins), "O" for OPTAM, "N" otherwise.
char ContratChoisi(bool aucun, bool optam, bool optamCo);
// The section of "ER.par" of the current practitioner: the billing number, or
// for a salaried professional the national identifier with "/" written ".".
std::string SectionContrat();

// ---- Command 36: the replacing professional ----------------------------------------

// The identifier as typed, normalised (NormaliserNom) and without blanks.
std::string NormaliserIdentifiantRemplacant(std::string_view saisi);
// Adds holder |numero| to the "Titulaires" of |identifiant| in "RP.par"
// (unless already there), copies the holder's keys of section "PS" of the
// settings into section |numero|, and writes the period. False with *err when
// a write failed.
bool EnregistrerRemplacement(std::string_view identifiant, std::string_view numero,
                             std::string_view du, std::string_view au, std::string* err);

// ---- Command 35: the executing professional ----------------------------------------

// "Erreur de saisie" for the first invalid value of the executing
// professional, empty when valid.
std::string ValiderExecutant(const DefinitionPS& d);

// ---- Command 88: card status --------------------------------------------------------

// The answer text for parameter |parametre| (its first character selects),
// with the CPS and Vitale images as they stand. "I" and "M" run their
// command before (in CommandeEtatCartes).
std::string ReponseEtatCartes(std::string_view parametre);
// The caller's reference kept by "E".
const std::string& ReferenceAppelant();

// ---- Commands ---------------------------------------------------------------------------

void CommandeCentreSante(plat::HWND fenetre, int commande);
void CommandePSCentreSante(plat::HWND fenetre, int commande);
void CommandePSFournisseur(plat::HWND fenetre, int commande);
void CommandePSRemplacant(plat::HWND fenetre, int commande);
void CommandePSExecutant(plat::HWND fenetre, int commande);
void CommandeContratTarifaire(plat::HWND fenetre, int commande);
void CommandeModeACS(plat::HWND fenetre, int commande);
void CommandeCaissePS(plat::HWND fenetre, int commande);
void CommandeEtatCartes(plat::HWND fenetre, int commande);

// The command table of the practitioner complements (nine commands).
std::vector<LigneCommande> CommandesComplementsPS();

}  // namespace qv

#endif  // QUORVANE_CARDS_COMPLEMENTS_PS_H_
