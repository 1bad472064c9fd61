// echange.h - the conventions of the ".par" exchange files.
//
// The calling program and the module exchange small INI files in the interface
// directory. This header gives the rules every reader and writer of those
// files shares: the two spellings of section and key names (accented and not),
// values kept on one line, strict yes/no values, dates split into three keys
// or held in one, "+" lists, numbered sections "%s_%d", and the two keys of
// `Param.par` the start-up and the end of an interaction use.
//
// Guarantees: a reader accepts either spelling and the unaccented one wins
// when both are present; a writer uses exactly one spelling, the one the
// file's layout version asks for; nothing is cut silently (a list that would
// reach kListeMax characters is refused, not shortened).
//
// File arguments are full paths (CheminInterface gives those of the interface
// directory); names and values are Windows-1252 bytes.
#ifndef QUORVANE_EXCHANGE_ECHANGE_H_
#define QUORVANE_EXCHANGE_ECHANGE_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/texte.h"

namespace qv {

using namespace plat::litteraux;

// A "+" list, separators included, stays strictly shorter than this.
inline constexpr std::size_t kListeMax = 4096;
// What a date field that cannot be read gives.
inline constexpr std::string_view kDateInvalide = "??????????";
// Value a numbered section without the key contributes when the reader has no
// default ("Néant").
inline constexpr std::string_view kNeant = "Néant"_w;

// ---- Spellings ------------------------------------------------------------------

// The spelling a writer uses for section names, key names and fixed values.
enum class Graphie { Accentuee, SansAccents };

// The files whose spelling follows a layout version of section "Paramètres".
enum class Disposition {
  Patient,    // "VersionPatient.par": Patient.par and the files derived from it
  Praticien,  // "VersionPraticien.par": Praticien.par
  Noemie,     // "VersionNoemie.par": Noemie.par
};

// The layout version of |d| in the configuration file (default 0).
int VersionDisposition(Disposition d);

// Version 0 writes the accented spelling, any other version the unaccented one.
Graphie GraphieDisposition(Disposition d);

// The spelling for a file of the interface directory by its name: files whose
// name begins with "Patient", "Praticien" or "Noemie" (without case) follow
// that layout version; every other file is written accented.
Graphie GraphieFichier(std::string_view nomFichier);

// |texte| in spelling |g|: unchanged when accented, without diacritics
// otherwise ("Séparée" -> "Separee"). For names and fixed values alike.
std::string Graphier(std::string_view texte, Graphie g);

// ---- Values on one line -----------------------------------------------------------

// Each carriage return and each line feed of |valeur| becomes a backslash.
std::string SurUneLigne(std::string_view valeur);

// ---- Reading and writing keys --------------------------------------------------------

// Reads |section|/|cle| in the accented spelling, then in the
// unaccented one with the first result as default; so either spelling is
// accepted and the unaccented one wins when both are present. |defaut| when
// neither is present. Values are never cut.
std::string LireCleEchange(std::string_view fichier, std::string_view section, std::string_view cle,
                           std::string_view defaut = {});

// The same, but nothing when neither spelling holds the key (a key present
// with an empty value is present).
std::optional<std::string> ChercherCleEchange(std::string_view fichier, std::string_view section,
                                              std::string_view cle);

// Writes |section|/|cle| exactly as named, the value on one line, and reports
// a file it creates to the directory index. False with *err on failure.
[[nodiscard]] bool EcrireValeurEchange(std::string_view fichier, std::string_view section,
                                       std::string_view cle, std::string_view valeur,
                                       std::string* err = nullptr);

// Writes |valeur| (on one line) under |section|/|cle| in spelling
// |g|. False with *err when the file cannot be written or the names are refused.
[[nodiscard]] bool EcrireCleEchange(std::string_view fichier, std::string_view section,
                                    std::string_view cle, std::string_view valeur, Graphie g,
                                    std::string* err = nullptr);

// ---- Yes/no values ----------------------------------------------------------------

enum class OuiNonEchange { Oui, Non, Invalide };

// "Paramètres"/"Syntaxe_stricte" of the configuration file (default on).
bool SyntaxeStricte();

// "O" is yes; "N", "Néant" and "NéANT" are no; empty gives |defaut|. Any other
// value is Invalide when |stricte|, no otherwise. Compared exactly, as written.
OuiNonEchange InterpreterOuiNon(std::string_view valeur, bool defaut, bool stricte);

// Reads a yes/no field with both spellings and the configured strictness. The
// caller turns Invalide into its own "invalid input" error.
OuiNonEchange LireOuiNonEchange(std::string_view fichier, std::string_view section,
                                std::string_view cle, bool defaut);

// ---- Dates --------------------------------------------------------------------------

// The date field |champ| as "JJ/MM/AAAA", "JJ/MM/AA", "" (absent)
// or kDateInvalide. The three keys champ_jj, champ_mm, champ_aaaa are tried
// first: a day of one character is padded with "0", of three or more gives
// kDateInvalide; with a two-character day the month is read the same way; with
// a two-character month a four-character year gives "JJ/MM/AAAA" and a year of
// five or more kDateInvalide. In every other case the single key |champ| is
// read: absent or empty gives "", "JJ/MM/AAAA" or "JJ/MM/AA" (digits and "/"
// in place) is taken as is, anything else gives kDateInvalide.
std::string LireDateEchange(std::string_view fichier, std::string_view section,
                            std::string_view champ);

// ---- Lists and numbered sections ------------------------------------------------------

// Appends |valeur| to the "+" list |section|/|cle| (the value
// alone when the key is missing or empty). Refused, with nothing written, when
// the whole value would reach kListeMax characters.
[[nodiscard]] bool AjouterListeEchange(std::string_view fichier, std::string_view section,
                                       std::string_view cle, std::string_view valeur, Graphie g,
                                       std::string* err = nullptr);

// "%s_%d": the name of the numbered section |index| (from 1) of group |section|.
std::string SectionNumerotee(std::string_view section, int index);

// The key from the plain section when present (either spelling);
// otherwise the values of every numbered section section_1, section_2, ...
// (as long as the section header of the next index is present, in either
// spelling) joined with "+", a section without the key contributing |defaut|,
// or "Néant" when |defaut| is empty. |defaut| when there is no numbered section
// either.
std::string LireCleRepetee(std::string_view fichier, std::string_view section, std::string_view cle,
                           std::string_view defaut = {});

// ---- Param.par ----------------------------------------------------------------------

// Full path of "Param.par" in the interface directory; whether it exists
// (its presence turns the flag files on).
std::string CheminParam();
bool ParamExiste();

// Writes |resultat| (line breaks as backslashes) into Return/Code of Param.par
// when that file exists; does nothing (and succeeds) when it does not, so the
// flag files are never turned on by the module itself. False with *err when
// the write fails.
[[nodiscard]] bool EcrireRetourParam(std::string_view resultat, std::string* err = nullptr);

// Show state asked by the caller for this launch in Exec/CmdShow.
enum class AffichageLancement {
  Inchange,  // key empty or absent
  Cache,     // "H"
  Restaure,  // any other non-empty value
};
AffichageLancement LireCmdShowParam();

}  // namespace qv

#endif  // QUORVANE_EXCHANGE_ECHANGE_H_
