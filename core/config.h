// config.h - the module's configuration file, its setting kinds and its paths.
//
// Every setting lives in INI files read through the profile strings, re-read
// at each use so that a change made by the calling program takes effect at
// once. This layer gives the setting kinds with one reader per kind (the
// entries, section names and defaults are the catalogue of core/reglages.h),
// the catalogue by name, the interface directory of the exchange files, the
// working directories of section "Répertoires", the SESAM-Vitale library
// directories, the variant switches and the date of the day.
//
// Section and key names are Windows-1252 bytes; write them with "..."_w.
// An empty |fichier| argument means the module's configuration file.
#ifndef QUORVANE_CORE_CONFIG_H_
#define QUORVANE_CORE_CONFIG_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/sortes_reglages.h"

namespace qv {

// Name of the directory index file of a working directory.
inline constexpr const char* kNomIndexDir = "dir";

// ---- Process-wide state ------------------------------------------------------

struct EtatConfig {
  std::string fichierConfig;        // configuration file chosen at start-up
  std::string cheminModule;         // the module's own path: <module folder>/Quorvane
  std::string dossierModule;        // the module's folder, without a trailing "/"
  std::string identifiantInstance;  // instance identifier (<= 31), empty by default
};

extern EtatConfig g_config;

// Module path and folder from $QUORVANE_HOME (plat::dossierModule), no
// configuration file chosen yet, no instance identifier.
void ReinitialiserConfig();

// The configuration file in use: g_config.fichierConfig, or the module
// folder's "Quorvane.ini" until the start-up has chosen one.
std::string FichierConfig();

// The readers, one per kind. An empty |fichier| is the configuration file.
bool Lire(const ReglageOuiNon& r, std::string_view fichier = {});
Reponse3 Lire(const ReglageOuiNonDemander& r, std::string_view fichier = {});
bool Lire(const ReglageNonVide& r, std::string_view fichier = {});
int Lire(const ReglageEntier& r, std::string_view fichier = {});
std::string Lire(const ReglageTexte& r, std::string_view fichier = {});
std::string Lire(const ReglageTexteParCode& r, char code, std::string_view fichier = {});

// The value only when the setting is set, for the rules that tell "unset"
// from any value: nothing when the key is missing or empty (yes/no), or does
// not start with a number (integer). Defaults and fallbacks do not apply.
std::optional<bool> LireDefini(const ReglageOuiNon& r, std::string_view fichier = {});
std::optional<int> LireDefini(const ReglageEntier& r, std::string_view fichier = {});

// A key named by data rather than by the code (a page marker
// "%/Section/Key"): the text cut to |taille| - 1 bytes, empty when missing.
std::string LireCleNommee(std::string_view section, std::string_view cle, std::size_t taille,
                          std::string_view fichier = {});

// Writes a key; std::nullopt deletes it. Carriage returns and line feeds of
// the value become backslashes. Reports the new file to the directory index
// when Dir_files is on. False when the file cannot be written.
[[nodiscard]] bool EcrireCle(std::string_view section, std::string_view cle,
                             std::optional<std::string_view> valeur, std::string_view fichier = {});

// ---- Key catalogue ---------------------------------------------------------------

// Every key of the configuration file by name: the entries of core/reglages.h
// with their kinds and defaults, and the keys known by name only. Nommee: a
// key whose kind and default belong to the subsystem that will read it;
// Ecrite: a key the module writes and never reads back as a setting.
enum class GenreCle {
  OuiNon,
  OuiNonDemander,
  NonVide,
  Entier,
  Texte,
  TexteParCode,
  Repertoire,
  Ecrite,
  Nommee
};

struct CleCatalogue {
  std::string_view section;  // Windows-1252
  std::string_view cle;      // Windows-1252; for TexteParCode, the prefix
  GenreCle genre;
  // The default as text ("O", "N", "3600", "Quorvane.pdf", the sub-folder of
  // a directory), variant switches applied; none for written and named keys.
  std::optional<std::string> defaut;
  std::size_t taille;  // text N; 0 otherwise
};

// The catalogue, in subsystem order.
const std::vector<CleCatalogue>& CatalogueCles();
// The catalogue entry of |section|/|cle| (compared without case; a key of a
// family matches its prefix followed by one character), or nullptr.
const CleCatalogue* TrouverCle(std::string_view section, std::string_view cle);

// ---- Variant switches ------------------------------------------------------------

// True when the resource string |numero| exists and is not empty (1, 2, 8, 9,
// 11, 24 and 44 in this build).
bool VarianteActive(int numero);
// The resource string itself (empty when absent).
std::string_view ChaineVariante(int numero);

// ---- Interface and working directories -------------------------------------------

// The interface directory (exchange and flag files), without a trailing "/";
// created when it ends with "~" and does not exist.
std::string RepertoireInterface();

// Full path of an exchange file. A name with any character other than letters,
// digits, "-", "_" and "." is replaced by "???".
std::string CheminInterface(std::string_view nomFichier);
bool ExisteInterface(std::string_view nomFichier);
// Deletes an exchange file. A file that is not there is no failure (true);
// false only when a file that is there stays (*err tells why).
bool SupprimerInterface(std::string_view nomFichier, std::string* err = nullptr);

// The directory named by key |cle| of section "Répertoires" with its default
// and the "#" per-practitioner rules, without a trailing "/".
std::string RepertoireTravail(std::string_view cle);
// Full path of |nomFichier| in that directory (same "???" rule).
std::string CheminTravail(std::string_view cle, std::string_view nomFichier);

// |nom| made safe as one folder name: "/", "\", NUL and control characters
// become "_", and so does each dot of a ".." run, so the result never leaves
// the folder it is put in. Used for the practitioner and instance identifiers.
std::string AssainirNomDossier(std::string_view nom);

// The practitioner's folder name: "PS"/"Identifiant" (at most 8 characters),
// else "PS"/"Identifiant_Compte", made safe by AssainirNomDossier.
std::string IdentifiantPraticien();

// The resolved directories for the start-up trace, in order, as (label, path):
// "Fichier de configuration : ", "Répertoire Interface : ", ...,
// "Répertoire Conf. API SV : ". Nothing is created or written.
std::vector<std::pair<std::string, std::string>> RepertoiresPourTrace();

// ---- Directory index ("dir") ------------------------------------------------------

// When "Paramètres"/"Dir_files" is on, the index "dir" of the file's folder
// lists one upper-cased file name per line; it is built from a listing of the
// folder when missing. These report a file the module created or deleted.
// Nothing to do (true) when Dir_files is off; on a failure to keep the index,
// "Fichier dir" titled "Erreur interne" is shown and false returned: they
// report their own failures, so a caller may go on without a word.
bool NoterCreationFichier(std::string_view chemin);
bool NoterSuppressionFichier(std::string_view chemin);

// The files of |dossier| matching the wildcard |motif|: from its index when
// Dir_files is on and the index exists (names upper-cased), else listed.
std::vector<std::string> ListerFichiersDossier(std::string_view dossier, std::string_view motif);

// ---- SESAM-Vitale directories and settings -----------------------------------------

struct RepertoiresSesam {
  std::string api;      // library directory ("Répertoires"/"API")
  std::string apiConf;  // configuration directory ("Répertoires"/"APIConf")
};
// Resolves (and prepares, when needed) the library directories.
//
// Linux equivalents of the standard installation: the configuration base
// (%ALLUSERSPROFILE%\santesocial\fsv\<Version>) is
// <module folder>/santesocial/fsv/<Version>; the library base (under
// %ProgramFiles(x86)% or %ProgramFiles%) is the substitute libraries' folder
// $QUORVANE_SESAM_DIR itself, the libraries in its "lib" sub-folder. Without
// $QUORVANE_SESAM_DIR there is no standard installation. The embedded mode is
// "libssvw32.so" in the "lib" sub-folder of the module's folder.
RepertoiresSesam ResoudreRepertoiresSesam();
// The same directories as they stand, without preparing or writing anything.
RepertoiresSesam RepertoiresSesamActuels();
// A value of the SESAM-Vitale "sesam.ini", environment names expanded: the
// first "%ProgramFiles(x86)%" and "%ProgramFiles%" become $QUORVANE_SESAM_DIR
// (left as they are when it is not set), the first "%ALLUSERSPROFILE%" the
// module's folder. The value is cut to |taille| - 1 bytes before expansion.
std::string LireSesam(std::string_view section, std::string_view cle, std::string_view defaut,
                      std::size_t taille);

// The full path of the library file that setting |r| names: an absolute path
// as it is, otherwise the name in |dossier| ("\" read as "/"); an empty value
// is the setting's default. Resolved without regard to case; returned even
// when no such file exists.
std::string CheminLibrairie(std::string_view dossier, const ReglageTexte& r);

// ---- Date of the day ----------------------------------------------------------------

// YYYYMMDD: "Paramètres"/"Date_du_jour" when set (read as YYYYMMDD, DD/MM/YY or
// DD/MM/YYYY), else today's date from the platform clock. A two-digit year
// 00-49 is 20xx, 50-99 is 19xx. A value that is not a real date in one of
// these forms is ignored (today's date).
std::string DateDuJour();

}  // namespace qv

#endif  // QUORVANE_CORE_CONFIG_H_
