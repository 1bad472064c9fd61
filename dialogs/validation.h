// validation.h - the standard validation functions of the dialog fields.
//
// Stands in for the engine's validators: a validation function takes the text
// typed and an output value and answers 0 when the text is valid. Integers and
// reals of kind 0 take any value, kind 1 at least 0, kind 2 more than 0, and
// answer 1 otherwise (a text that is not a number included). Dates are
// AAAAMMJJ integers: kind 0 takes any integer at least 0 (else 1), kind 1 only
// a real date from 1800 to 2100 (else 2).
//
// The field-level rules (an empty optional field is valid with value 0, an
// empty required one is not, the field's own function replaces the standard
// one) are here too, so the running dialog and the import of a captured
// answer judge a value alike.
#ifndef QUORVANE_DIALOGS_VALIDATION_H_
#define QUORVANE_DIALOGS_VALIDATION_H_

#include <string>
#include <string_view>

#include "dialogs/dialogue.h"

namespace qv {

// Years a real date may have.
inline constexpr int kAnneeMin = 1800;
inline constexpr int kAnneeMax = 2100;

// Answers of the date validator.
inline constexpr int kDateValide = 0;
inline constexpr int kDateHorsPlage = 1;  // kind 0: negative or not a number
inline constexpr int kDateIrreelle = 2;   // kind 1: not a real date

int ControleEntierStandard(std::string_view texte, long* valeur, int genre);
// "," and "." are both decimal separators.
int ControleReelStandard(std::string_view texte, double* valeur, int genre);
int ControleDateStandard(std::string_view texte, long* valeur, int genre);

// Days in |mois| of |annee| (Gregorian leap years); 0 for a month out of 1-12.
int JoursDansMois(int annee, int mois);
// True for a real date AAAAMMJJ with a year from kAnneeMin to kAnneeMax.
bool DateReelle(long aaaammjj);

// "JJ/MM/AAAA" of an AAAAMMJJ value, as dates are shown to the user.
std::string DateUtilisateur(long aaaammjj);
// Reads "JJ/MM/AAAA" or "JJ/MM/AA" (00-49 are 20xx, 50-99 19xx) into
// AAAAMMJJ; false for anything else. Parts are not checked for range.
bool LireDateUtilisateur(std::string_view texte, long* aaaammjj);

// A real number with its decimals, as the field shows it ("%.*f").
std::string FormaterReel(double valeur, int decimales);

// ---- Field rules ------------------------------------------------------------------

// A text field: invalid when required and empty, or longer than its maximum.
bool TexteValide(const TexteDlg& t);
// Judges |texte| for an integer, real or date field: sets the field's valid
// flag and, when valid, its value (0 for an empty optional field). Returns
// the valid flag. For a date, |texte| is the AAAAMMJJ number.
bool SaisirEntier(EntierDlg* e, std::string_view texte);
bool SaisirReel(ReelDlg* r, std::string_view texte);
bool SaisirDate(DateDlg* d, std::string_view texte);
// A date from its three parts: each must be an integer at least 1, empty
// parts all empty meaning an empty date.
bool SaisirDateParties(DateDlg* d, std::string_view jour, std::string_view mois,
                       std::string_view annee);

// Recomputes the valid flag of every field from its current value, as the
// dialog does when it fills its controls. True when all are valid.
bool RevaliderTout();
// The same for one field (a reload asked by the change callback).
bool RevaliderChamp(const RefChamp& r);
// Empties one field (a clear asked by the change callback): empty text,
// unticked box, empty number or date, then judged as typed empty.
void ViderChamp(const RefChamp& r);
// The field's valid flag (check boxes and action buttons are always valid).
bool ChampValide(const RefChamp& r);
// True when every field is valid.
bool TousValides();

// Runs the change callback for control |id| (protected against nested
// dialogs) and reloads or clears the fields it lists; |recharge| and |vide|
// are told each one, for a view to follow.
// Runs the OK callback (protected the same way); its message, cut to
// kMessageValidationMax, is left in g_dialogue.message. Non-zero accepts; no
// callback accepts.
int ExecuterRappelValidation();

void ExecuterRappelModification(int id, const std::function<void(const RefChamp&)>& recharge,
                                const std::function<void(const RefChamp&)>& vide);

}  // namespace qv

#endif  // QUORVANE_DIALOGS_VALIDATION_H_
