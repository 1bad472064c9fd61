// cps.h - reading the professional's CPS card (commands 42 and 942), defining
// the practitioner from a file (43), reading an auxiliary CPS (44), and the
// processing of the CPS image that chooses the billing situation and writes
// the practitioner.
//
// Stands in for the module's card-reading commands. Guarantees:
// - the cardholder code (PIN) is registered as a secret for as long as it is
//   held (every trace and journal line masks it), is replaced by "****" in the
//   interaction's parameter string as soon as it is read from it (so no capture
//   file can copy it), and is wiped right after the library call;
// - a register file named after "/PS_" never leaves the practitioners' folder;
// - every failure leaves no CPS image and a red PS indicator, and goes through
//   the error report, so a caller's interaction then ends with "E";
// - the situation number in the image is one binary byte, whether the image
//   came from a card or from "PS.par".
#ifndef QUORVANE_CARDS_CPS_H_
#define QUORVANE_CARDS_CPS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cards/praticien.h"
#include "dispatch/commandes.h"
#include "platform/boucle.h"
#include "sesam/bibliotheques.h"
#include "sesam/ssv_api.h"
#include "sesam/tampon.h"

namespace qv {

// The codes of a failed read after which, for the invoice types "I", "G",
// "M" and "D", the practitioner comes from "PS.par" instead.
inline constexpr uint16_t kCodesRepliPS[] = {kCodeBibliothequeAbsente, kSsvSansDonnees,
                                             kSsvPasDeCartePS, kSsvLecteurInconnu};
// Digits of a cardholder code.
inline constexpr std::size_t kChiffresCode = 4;
// "S" followed by this many digits names a situation by its billing number
// and key.
inline constexpr std::size_t kChiffresSituation = 9;
// Zone of an image defined from a file.
inline constexpr std::size_t kTailleImageFichier = 16384;

// ---- Launch parameter ------------------------------------------------------------

struct ParametreCps {
  bool auxiliaire = false;    // leading "A": the read is command 44
  bool codeDonne = false;     // digits lead the parameter (after "A")
  std::string code;           // those digits, all of them (a code only when four)
  bool lecteur = false;       // leading "H": the code is typed on the reader
  bool enregistrer = false;   // "HI": record the read as a simulation case
  bool modeM = false;         // leading "M"
  std::string identifiantPS;  // after "/PS_", up to the next "/" or blank
  std::string situation;      // the digits after the first "S" + digit
};

// Reads the launch parameter |p|. Never fails: what is not recognised is
// ignored.
ParametreCps AnalyserParametreCps(std::string_view p);

// The cardholder code for |p|: the leading digits when exactly four, else
// empty (the reader asks); "L" (empty) when |codeAuLecteur| or "H". *demander
// is set when no code was given at all and the PIN dialog must ask.
std::string ReglerCodePorteur(const ParametreCps& p, bool codeAuLecteur, bool* demander);

// |parametre| with its leading cardholder digits (after an optional "A")
// replaced by "****".
std::string MasquerCodeParametre(std::string_view parametre);

// The PIN dialog "Code porteur CPS": four hidden digits; "Valider" gives
// them with leading zeros, "Sans code" leaves the code empty. The engine's
// copy is cleared once read. False when the capture interrupted the
// interaction.
bool DemanderCodePorteur(std::string* code);

// ---- Situation choice --------------------------------------------------------------

enum class IssueChoix {
  Choisie,     // *rang holds the situation's rank, from 1
  NonTrouvee,  // "S" named a situation the card does not have (error reported)
  Abandon,     // the user or the capture gave no answer
};

// Chooses the situation of |carte| as the processing does: the rank saved in
// "PS"/"Situation" (default 1, capped at the count) is the preselection; "S"
// in |p| selects by billing number and key (nine digits) or by rank; with
// several situations and no "S", the list "Sélection d'une situation de
// facturation PS". A card with one situation never shows the list.
IssueChoix ChoisirSituation(const CarteCps& carte, const ParametreCps& p, int* rang);

// One list item per situation: name, first name, billing number and key, and
// the structure name or, when it is empty, the rank.
std::vector<std::string> ElementsSituations(const CarteCps& carte);

// ---- Processing of the CPS image -------------------------------------------------------

// A speciality outside the module's approval scope and the name its refusal
// gives ("Spécialité de PS <nom> non admise").
struct SpecialiteRefusee {
  std::string code;  // two digits
  std::string nom;   // "kinésithérapeute"
};
// The approval scope: specialities refused at the card read. Empty in this
// build (the invoicing serves every speciality the card may carry); a build
// or a test may set its own.
void FixerSpecialitesRefusees(std::vector<SpecialiteRefusee> refusees);

// Processes g_cartes.cps: situation, health-centre and supplier values,
// replacement, checks, then the settings, "Praticien.par" and (with
// |registre|) the register. True on success with the chosen situation's
// billing number and key in *numeroCle. On failure an error was reported.
bool TraiterImageCps(const ParametreCps& p, bool registre, std::string* numeroCle);

// ---- Commands ---------------------------------------------------------------------------

void CommandeLirePS(plat::HWND fenetre, int commande);
void CommandeLirePraticien(plat::HWND fenetre, int commande);
void CommandeLirePSAux(plat::HWND fenetre, int commande);
// Command 44's read with its launch parameter already taken (command 42 with
// a leading "A" comes here; the interaction's copy of the code is masked).
void LireCarteAuxiliaire(ParametreCps p);

// The command table of the CPS reads: 42, 942, 43 and 44.
std::vector<LigneCommande> CommandesCps();

// ---- Command 43's values -----------------------------------------------------------------

// The practitioner as "PS.par" or the settings give it.
struct DefinitionPS {
  std::string nom, prenom, numero, cle, convention, specialite, zoneTarifaire, zoneIK, agrement1,
      modeExercice, adeli, structure, numeroRpps, cleRpps;
  std::string numeroSituation;  // "Numéro_situation"
  std::string typeStructure, numeroStructure, cleStructure, nomStructure, numeroRP, cleRP;
};

// Reads section "PS" of |fichier| (either spelling).
DefinitionPS LireDefinitionPS(std::string_view fichier);

// Whom a practitioner's values are checked for.
enum class UsageValeursPS {
  Definition,  // the practitioner defined from a file or the settings (command 43)
  Executant,   // the executing professional (command 35)
};

// The first value of |d| that breaks its rule for |usage|, as its message
// ("Erreur de saisie Nom" ...); empty when every value is valid. One table of
// rules serves both uses, in the order of the form: a value a use requires
// must be given, a value given must have its form, and a value a use does
// not ask for is not checked. The practitioner defined from a file requires
// its name, billing number and key, convention, speciality, both zones and
// mode of practice, and its structure is an identifier (letters and digits);
// the executing professional requires only its name, and its structure is any
// text without control characters.
std::string ValeurPSInvalide(const DefinitionPS& d, UsageValeursPS usage);

// The first invalid value's message for command 43, or empty.
std::string ValiderDefinitionPS(const DefinitionPS& d);

// The CPS-format image of |d|: group 1 with 7 fields, group 2 with 21. False
// when it does not fit the zone.
bool ConstruireImagePS(const DefinitionPS& d, TamponSsv* image);

}  // namespace qv

#endif  // QUORVANE_CARDS_CPS_H_
