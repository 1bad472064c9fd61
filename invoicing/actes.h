// actes.h - the acts of the invoice in progress: their classes, the positions
// of their fields, validation of the caller's items, writing their groups,
// the multiple-act code and its reduction, and deleting the last act.
//
// Adding an act either writes all of it or leaves the buffer byte-identical:
// a field refused, a rule refused, or a buffer without room for the act's
// groups (the invoice's 65,536 bytes) restores the copy taken before.
#ifndef QUORVANE_INVOICING_ACTES_H_
#define QUORVANE_INVOICING_ACTES_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "invoicing/facture.h"
#include "platform/texte.h"

namespace qv {

using namespace plat::litteraux;

// ---- Classes and field positions ---------------------------------------------------------

// The detail group of act code |code| (upper-cased first): 1620 for "ID",
// "IF" or a code table "actg1620" marks "1" ("0" there excludes it), 1630 for
// "IK", "IKM", "IKS", else 1610.
uint16_t ClasserActe(std::string_view code);

// The roles of the detail group's fields.
enum class RoleActe : int {
  Numero,
  Date,
  Domicile,
  Code,
  Majoration,
  Honoraires,
  Qualificatif,
  Coefficient,
  Quantite,
  Denombrement,
  Reserve,
  Base,
  Taux,
  MontantAMO,
  MontantAMC,
  Deduction,
};
// Position of |role| in detail group |detail| (0: the class has no such field).
int PositionChamp(uint16_t detail, RoleActe role);
// Fields of detail group |detail|: 16 for 1610, 12 for 1620 and 1630.
int ChampsDetail(uint16_t detail);

// ---- The groups that follow an act ------------------------------------------------------------
// Each starts with the act's number (field 1). Beyond the fields the invoice
// readers need, their layouts are the module's own:
// - 1700, a stay (an act of two dates): second date, MCO/HAD coefficient in
//   ten-thousandths (only from 1 to 9999), and the stay number (the act's
//   refined code for a hospital-stay code, else the count of its refined codes);
// - 1710, one refined code (7 or 13 digits) and its renewal number;
// - 1730, one product line: code (field 2), renewal number (3), quantity (8)
//   and unit amount in cents (10);
// - 1820, the exoneration letter; 1840, the prior agreement's code and date;
// - 1850, the count of the act's teeth, then one 1860 per tooth (field 2);
// - 1880, the place identifier of an act at home.
// The most refined codes, and the most teeth, one act carries.
inline constexpr std::size_t kCodesAffinesMax = 40;
inline constexpr std::size_t kDentsMax = 32;

// The refined codes of one act's item, separated by "-" or blanks: each 1 to
// 7 digits (written on 7, leading zeros added) or 13 digits; "Néant" or
// "NEANT" is "0000000". False with the first faulty code in *faute (the
// count itself when there are more than kCodesAffinesMax).
bool LireCodesAffines(std::string_view item, std::vector<std::string>* codes, std::string* faute);

// A refined code as the caller reads it: without its leading zeros ("0"
// for a code of zeros).
std::string SansZerosDevant(std::string_view code);

// The tooth numbers of one act's item, separated by "-" or blanks: two digits
// each, in the international two-digit notation (quadrants 1 to 4, teeth 1 to
// 8; milk teeth, quadrants 5 to 8, teeth 1 to 5), each tooth once. Returns 0
// when read, 1 when the item is not two-digit numbers (a typing error), 2
// when a number is no tooth, is repeated or there are more than kDentsMax
// (*faute names it).
int LireDents(std::string_view item, std::vector<std::string>* dents, std::string* faute);

// ---- Validation -------------------------------------------------------------------------------

// The items of one act, as read from the list (or typed).
struct ItemsActe {
  std::string date, domicile, honoraires, qualificatif, code, codeCCAM, complCCAM, modifCCAM,
      supplCCAM, coefficient, quantite, acteMultiple, numeroDent, denombrement, nuit, urgence, djf,
      ald, exoneration, mention, dep, dateDep, codeAccordDep;
  std::string extdocCCAM, coefMCOHAD, lieu, codeAffine, renouvellement, codePA;
};

// The items of act |acte| of |liste| with offset |decalage|; an empty date
// is the invoice date.
ItemsActe ItemsDeListe(const ListeActes& liste, int acte, int decalage);

// An act checked and converted.
struct ActeValide {
  std::string date;     // AAAAMMJJ
  std::string dateFin;  // AAAAMMJJ, the second date of a stay; "" for one date
  bool domicile = false, nuit = false, urgence = false, djf = false, ald = false;
  int64_t honoraires = 0;   // cents
  int64_t coefficient = 0;  // hundredths
  int64_t quantite = 0;
  int64_t coefMCOHAD = 0;  // ten-thousandths
  int64_t denombrement = 1;
  int acteMultiple = 999;
  std::string code, qualificatif, codeCCAM, complCCAM, modifCCAM, supplCCAM, exoneration;
  std::string mention;            // the special mention's code (1600 field 8)
  std::string valeurExoneration;  // what table "CodeETM" gives for the exoneration
  // The prior agreement: the box, whether the caller answered it at all, its
  // date (AAAAMMJJ) and code.
  bool dep = false, depRepondu = false;
  std::string dateDep, codeAccordDep;
  std::string extdocCCAM, lieu, codeAffine, renouvellement, codePA, numeroDent;
};

// The longest special mention: the width of a coverage code.
inline constexpr std::size_t kMentionMax = 4;

// The codes the professional may bill, "+"-joined: "PS"/"Liste_code", else
// field 1 of table "Table2" for |specialite| ("-" read as "+"), else the
// built-in list.
std::string CodesAutorises(std::string_view specialite);

// Validates |items| in the silent-mode order; the first invalid field gives
// its message ("Erreur de saisie Date exécution" ...). True with *acte.
bool ValiderActe(const ItemsActe& items, std::string_view codesAutorises, ActeValide* acte,
                 std::string* message);
struct ReglagesActes;
// The same for the specialty's form variant: a dental one checks the tooth
// numbers' typing too ("Erreur de saisie Numéro de dent").
bool ValiderActe(const ItemsActe& items, const ReglagesActes& reglages, ActeValide* acte,
                 std::string* message);

// ---- Multiple acts
// --------------------------------------------------------------------------------

// The proposed multiple-act code of an act of group 1610 with |code| on
// |date| (AAAAMMJJ): when table "ActMult" gives "1" for the code, the count
// of earlier acts of group 1610 on the same date whose code it also marks.
int CodeActeMultiplePropose(std::string_view facture, std::string_view code, std::string_view date);

// The reduction of code |codeMultiple| on coefficient |c| (hundredths) and
// fees |f| (cents): code 1 halves the coefficient and prices the fees from
// the unit value (unit = round(f × 100 / c), c' = round(c / 2), fees =
// round(unit × c' / 100)); code 2 or more cancels the fees. False when code 1
// meets a coefficient of 0, whose unit value does not exist.
bool ReduireActeMultiple(int codeMultiple, int64_t c, int64_t f, int64_t* nouveauC,
                         int64_t* nouveauF);

// ---- Adding and deleting acts
// ---------------------------------------------------------------------

// The offsets of the groups |ident| of |t|, in order, from one walk (which
// stops at a malformed group, as the searches do). A group's fields read from
// t.substr(offset) as occurrence 1, without walking the groups before it.
std::vector<std::size_t> PositionsGroupe(std::string_view t, uint16_t ident);

// The settings every act of one invoice reads: read once per command.
// Which refined codes the act form asks for, by specialty.
enum class FormeCodesAffines { Aucune, Specialite37, LettreB, CipLpp };
struct ReglagesActes {
  std::string codesAutorises;  // CodesAutorises of the invoice's specialty
  // The form variant of the specialty: tooth numbers, session count, refined
  // codes (with a renewal number but for specialty 37).
  bool dentaire = false, seances = false;
  FormeCodesAffines affines = FormeCodesAffines::Aucune;
};

// The form variant of specialty |specialite| (two digits, or "6"):
// |dentaireToujours| is the setting that adds the tooth numbers to every one.
ReglagesActes VarianteSpecialite(std::string_view specialite, bool dentaireToujours);
// Whether |code| is a product code, whose refined codes are LPP or CIP lines
// (table "tablprod" adds "1" and removes "0" from the built-in list).
bool EstProduit(std::string_view code);
// The settings of the invoice in progress (its professional, its act list).
ReglagesActes LireReglagesActes();

inline constexpr std::string_view kTitreSaisieActe = "Erreur de saisie d'acte";
inline constexpr std::string_view kMessageNonModifiableAjout =
    "Facture non modifiable - ajout d'acte impossible";
inline constexpr std::string_view kStatutRegles =
    "Non respect des règles SESAM Vitale, pas de FSE !!!"_w;
inline constexpr std::string_view kTitreActesMultiples =
    "Actes multiples au cours de la même séance"_w;
inline constexpr std::string_view kMessageReductionNulle =
    "Réduction /2 impossible sur un coefficient nul"_w;

// The answer to a question of the act: yes or no, or the interaction
// interrupted while the caller is asked (the act is then not added).
struct ReponseActe {
  ReponseActe(bool o) : oui(o) {}  // NOLINT(google-explicit-constructor): a plain answer
  static ReponseActe Interrompue() {
    ReponseActe r(false);
    r.interrompue = true;
    return r;
  }
  bool oui;
  bool interrompue = false;
};

// Asks the user a yes/no question (message, title).
using QuestionActe = std::function<ReponseActe(std::string_view, std::string_view)>;

// Adds act |acte| (its number) from |items|. 0 when added; 1 when no invoice
// exists or it may not be modified (with *refus when there is a message); 2
// when the invoice is closed; kCodeRefusActes for a refused act. Nothing
// changes unless 0 is returned.
int AjouterActe(const ItemsActe& items, const QuestionActe& demander, Refus* refus);
// The same with the settings read beforehand (a list of acts reads them once).
int AjouterActe(const ItemsActe& items, const QuestionActe& demander, const ReglagesActes& reglages,
                Refus* refus);

// Closing: removes every prior-agreement group whose agreement code is "5"
// and, when one was, sets the second character of group 1321 field 5 to "D"
// (when the group exists; blanks fill a shorter field). *retires (optional)
// gets the count. False when the buffer refuses the edit (it may then be
// partly done: the closing works on a copy).
bool RetirerAccordsCinq(TamponSsv& t, int* retires = nullptr);

// Removes the last group 1600 and every group after it. False when there is
// no act or the invoice is closed (*refus).
bool SupprimerDernierActe(Refus* refus);

}  // namespace qv

#endif  // QUORVANE_INVOICING_ACTES_H_
