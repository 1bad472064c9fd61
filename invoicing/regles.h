// regles.h - the tarification rules: every act added to the invoice is
// checked against the invoice in progress and the reference tables before
// the invoice may go on.
//
// The checks are rows of two tables, one per branch (CCAM acts, all other
// acts), each row {order, "Regles" column, condition, message, rule code,
// forcible, stops, kind}. A condition is a plain function over the invoice
// read once (VueFacture) and the cached reference tables; it changes
// nothing. The engine walks the rows in order: a failing row shows its
// message and marks the act refused, the following rows still run unless it
// stops. Forcing and the reports of questions and warnings all go through
// one dialogue (DialogueRegles), so a silent interaction is answered from
// the settings and an interactive one asks the user.
//
// A row that cannot be evaluated (its table missing, a line that does not
// read) refuses the act with a message that names the table: it never
// passes silently.
#ifndef QUORVANE_INVOICING_REGLES_H_
#define QUORVANE_INVOICING_REGLES_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/texte.h"
#include "sesam/groupes.h"
#include "sesam/tampon.h"

namespace qv {

using namespace plat::litteraux;

// ---- The invoice as the rules and the pricing read it ----------------------------------

// One act: its group 1600 and its detail group.
struct ActeFacture {
  int numero = 0;
  uint16_t detail = 0;
  int occ = 0;
  std::size_t posActe = 0, posDetail = 0;  // offsets of its two groups
  std::size_t pos2020 = 0;                 // offset of its group 2020; 0: none
  std::string date;                        // AAAAMMJJ
  std::string code, majoration, qualificatif;
  bool domicile = false;
  bool ald = false;
  bool ccam = false;  // code "CCAM" or followed by a group 2100
  std::string codeCCAM, modificateursCCAM;
  std::string exoneration, mention, dep;  // 1600 fields 7, 8 and 12
  // The exoneration the caller chose (group 1820 field 2): field 7 holds the
  // one the pricing decided, which it must not read back as a choice.
  std::string exonerationChoisie;
  int multiple = 0;  // 1600 field 9
  int64_t honoraires = 0, coefficient = 100, quantite = 1;
  std::string accordDep, dateDep;  // group 1840: agreement code and date
  std::string agrementAppareil;    // group 1830 field 4
  // The refined codes of its groups 1710 and the lines of its groups 1730.
  std::vector<std::string> codesAffines;
  struct LigneProduit {
    std::string code, debut, fin;  // fields 2, 4 and 5
    int64_t montant = 0;           // field 10
  };
  std::vector<LigneProduit> produits;
  int64_t denombrement = -1;  // its detail's count of codes; -1: none
};

enum class NatureAssurance { Maladie, Maternite, AccidentTravail, SoinsGratuits };

// The header fields the checks and the pricing read, and every act.
struct VueFacture {
  std::string_view octets;
  std::string specialite;  // 1120 field 6, two digits
  std::string convention;  // 1120 field 7
  std::string zone;        // 1120 field 8
  std::string agrement;    // 1120 field 9
  std::string qualite;     // 1130 field 6
  std::string naissance;   // 1130 field 4 (AAAAMMJJ)
  std::string couverture;  // 1130 field 8
  std::string indicateurALD;
  int64_t situation = 0;           // 1100 field 2, the flag word
  int chiffreTP = 1;               // 1100 field 4
  std::string regimeAvantAT;       // 1100 field 5
  std::string parcours;            // 1100 field 7
  std::string indicateurParcours;  // 1100 field 8
  std::string regime, caisse;      // 1310 fields 1 and 2
  NatureAssurance nature = NatureAssurance::Maladie;
  std::string dateEvenement;  // of the nature's group (maternity, accident)
  std::string numeroAT;       // 1513 field 2
  std::string dateFacture;    // 1110 field 3, AAAAMMJJ
  std::string prescripteur, clePrescripteur, datePrescription;
  bool reserveSsvPresent = false;
  std::string reserveSsv2;  // 1180 field 2
  std::vector<ActeFacture> actes;
};

// Reads |octets| into *vue. False when an act's groups are missing.
bool LireVueFacture(std::string_view octets, VueFacture* vue);

// Index in vue.actes of act number |acte| of detail group |detail|; -1.
int IndiceActe(const VueFacture& vue, int acte, uint16_t detail);

// ---- Dates -------------------------------------------------------------------------

// Days since 1 March of year 0 of the date AAAAMMJJ (an impossible day or
// month read as 1 January of its year); false when not 8 digits.
bool JoursDate(std::string_view aaaammjj, int64_t* jours);
// 0 Sunday to 6 Saturday (Gregorian congruence); -1 for a bad date.
int JourSemaine(std::string_view aaaammjj);
// Whole months from |naissance| to |date|, a month counted when the day is
// reached; -1 for bad dates.
int AgeEnMois(std::string_view naissance, std::string_view date);

// ---- The rows ------------------------------------------------------------------------

enum class SorteRegle { Erreur, Avertissement, Enregistrement };

// One check under way: the invoice, the act, and what the condition leaves
// for the engine.
struct Examen {
  const VueFacture& facture;
  const ActeFacture& acte;
  int indice;  // of the act in facture.actes
  // Set by the lookups: the first table that could not be read.
  mutable std::string nonEvaluable;
  // A question the condition needs answered: the row fails when the answer
  // equals |refuseSur|.
  mutable std::string question, titreQuestion;
  mutable bool refuseSur = true;
  // A message that replaces the row's one, or is shown before it.
  mutable std::string complement, titreComplement;
  // A trace written after the act number of the row's message.
  mutable std::string suite;
};

// A condition: true when the check refuses (for a warning: when it shows).
using Condition = bool (*)(const Examen&);

struct Regle {
  int ordre;      // the row's number in its branch
  int colonne;    // "Regles" column that enables it; 0: always
  uint16_t code;  // rule code; 0: none
  bool forcable;
  bool arrete;  // a failure stops the branch
  SorteRegle sorte;
  int enregistrement;  // record code of a warning or an accepted row; 0: none
  std::string_view message;
  Condition condition;
  std::string_view titre = {};  // "" : "Erreur de tarification" / "Avertissement"
};

// The rows of the general branch and of the CCAM branch, in order.
const std::vector<Regle>& ReglesGenerales();
const std::vector<Regle>& ReglesCCAM();
// The two sets that run after the general branch on the same act: its
// refined codes (biology and products) and its LPP lines.
const std::vector<Regle>& ReglesCodesAffines();
const std::vector<Regle>& ReglesLpp();

// The "Regles" columns that enable those two sets.
inline constexpr int kColonneCodesAffines = 30;
inline constexpr int kColonneLpp = 31;

// ---- The engine ------------------------------------------------------------------------

inline constexpr std::string_view kTitreErreurTarification = "Erreur de tarification";
inline constexpr std::string_view kTitreAvertissement = "Avertissement";
inline constexpr std::string_view kSuffixeForcable = " (cette règle peut être forcée)"_w;
inline constexpr std::string_view kQuestionForcage =
    "Voulez-vous néanmoins forcer cette règle ? (ce qui fait perdre la garantie de paiement)"_w;
inline constexpr std::string_view kTitreForcage = "Forçage en tarification"_w;

// The record codes kept against an act (group 1871: act number, code).
inline constexpr int kEnregistrementUtilisateur = 65;
inline constexpr int kEnregistrementForce = 67;
inline constexpr int kEnregistrementDepassement = 54;
inline constexpr int kEnregistrementAMO = 53;

// The forcing key of rule code |code|: "P%4.4X" (8485 gives "P2125").
std::string CleForcage(uint16_t code);

// The answer the settings give for rule |code| ("O", "N" or ""): the rule's
// own key, else the key for every rule; the act file |source| (may be empty)
// overrides the configuration.
std::string ReponseForcage(uint16_t code, std::string_view source);

// What the engine says and asks, one path for all of it.
struct DialogueRegles {
  bool silencieux = true;  // a silent interaction: answers from the settings
  // A yes/no question; false when the interaction was cancelled.
  std::function<bool(std::string_view message, std::string_view titre, bool* oui)> demander;
  // An error (with its rule code, 0 for none) or a warning, shown or captured.
  std::function<void(std::string_view message, std::string_view titre, uint16_t code,
                     bool avertissement)>
      signaler;
  // A question the settings answered, recorded as asked.
  std::function<void(std::string_view message, std::string_view titre, bool oui)> noter;
  // The act file (""): where forcing answers are read after the configuration.
  std::string source;
};

// What the engine decided.
struct VerdictRegles {
  bool accepte = true;
  std::string premierMessage;         // the first refusal's message, for the status
  std::vector<int> enregistrements;   // record codes for the act
  std::vector<std::string> messages;  // every message shown, in order
};

// Checks act |indice| of |vue|: the CCAM branch for a CCAM act, the general
// branch otherwise. With "FSE"/"Règles" = "N" every message is shown and the
// act accepted.
VerdictRegles VerifierActeRegles(const VueFacture& vue, int indice, const DialogueRegles& d);

// The same over an explicit list of rows (for tests of a branch).
VerdictRegles AppliquerRegles(const std::vector<Regle>& regles, const VueFacture& vue, int indice,
                              const DialogueRegles& d, bool ccam);

}  // namespace qv

#endif  // QUORVANE_INVOICING_REGLES_H_
