// liste_actes.h - the act list the calling program supplies: the keys of
// section "Prestation" of "Actes.par" or "CVActes.par", one "+"-joined item
// per act, the list offset of section "Dialogues", and the named act lists
// ("/ACTES_" in a launch string) copied over "Actes.par".
//
// Guarantees: the list is read once into memory (every key of every act),
// so adding acts never re-reads the file per field; an item that is missing
// gives the key's default, never a read outside the list; "NEANT" and "Néant"
// items are empty. The offset "Decalage" is an integer from 0 to the number
// of acts already in the invoice, or it is refused. A named list follows the
// file-name rule (letters, digits, "-", "_", "."; no "..", no path) and is
// taken only from inside its folder.
#ifndef QUORVANE_INVOICING_LISTE_ACTES_H_
#define QUORVANE_INVOICING_LISTE_ACTES_H_

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/texte.h"

namespace qv {

using namespace plat::litteraux;

inline constexpr std::string_view kSectionPrestation = "Prestation";
inline constexpr std::string_view kSectionDialogues = "Dialogues";
inline constexpr std::string_view kCleDecalage = "Decalage";
inline constexpr std::string_view kNomActesPar = "Actes.par";
inline constexpr std::string_view kNomCVActesPar = "CVActes.par";
// The launch-string option that names an act list, and the file it names.
inline constexpr std::string_view kOptionListeActes = "/ACTES_";
// A named act list's name has at most this many characters.
inline constexpr std::size_t kNomListeActesMax = 64;
// The most acts one list may describe (an invoice buffer could not hold more).
inline constexpr int kActesListeMax = 10000;

inline constexpr std::string_view kMessageDecalage = "Erreur de saisie Decalage";
inline constexpr std::string_view kTitreChampActes = "Champ de donnée Actes invalide"_w;

// The keys of one act, in the order of the act file's table.
enum class CleActe : int {
  Date,
  Domicile,
  Honoraires,
  Qualificatif,
  Code,
  CodeCCAM,
  ExtdocCCAM,
  ComplCCAM,
  ModificateursCCAM,
  SupplCCAM,
  Coefficient,
  Quantite,
  CoefMCOHAD,
  ActeMultiple,
  IdentifiantLieu,
  NumeroDent,
  Denombrement,
  CodeAffine,
  NumeroRenouvellement,
  CodePA,
  ALD,
  DJF,
  Nuit,
  Urgence,
  Exoneration,
  MentionParticuliere,
  DEP,
  DateDEP,
  CodeAccordDEP,
  TopPrevention,
  QualifiantPrevention,
  Nombre  // not a key: the count
};
inline constexpr std::size_t kClesActe = static_cast<std::size_t>(CleActe::Nombre);

// A key of the act list: its name (the accented spelling when it has two; the
// unaccented one is read too and wins), its default, and whether its items
// are split on "+" alone (values with a decimal comma) or on "+" and ",".
struct DefinitionCleActe {
  std::string_view nom;
  std::string_view defaut;
  bool plusSeul;
};

// The definition of |c|.
const DefinitionCleActe& DefinitionCle(CleActe c);

// The items of |valeur| split on "+" (and "," unless |plusSeul|); "NEANT" and
// "Néant" items become empty. An empty value is no item.
std::vector<std::string> DecouperItems(std::string_view valeur, bool plusSeul);

// Every key of one act list, read at once.
struct ListeActes {
  std::string fichier;  // the file read ("" when none)
  // Per key, whether the key was present, and its items.
  std::array<bool, kClesActe> presente{};
  std::array<std::vector<std::string>, kClesActe> items;

  // The item of |c| for act |acte| (from 1) with list offset |decalage|
  // (item acte - 1 - decalage); the key's default when that item is missing.
  std::string item(CleActe c, int acte, int decalage) const;
  // The most items any key holds.
  int nombreItems() const;
};

// Reads the keys of section "Prestation" of |fichier| (a key absent from the
// section is read from the numbered sections "Prestation_1", ... as
// LireCleRepetee does). A file that does not exist gives an empty list. More
// than kActesListeMax items in a key is refused (*err).
bool LireListeActes(std::string_view fichier, ListeActes* liste, std::string* err = nullptr);

// Key "Decalage" of section "Dialogues" of |fichier|: false with *present
// false when absent; with it present, true when it is an integer from 0 to
// |actesPresents|, else false with *err = kMessageDecalage.
bool LireDecalage(std::string_view fichier, int actesPresents, int* decalage, bool* present,
                  std::string* err = nullptr);

// The name that follows "/ACTES_" in |lancement|: its run of letters, digits,
// "-", "_" and "."; *present tells whether the option is there. False with
// *err when present but empty, longer than kNomListeActesMax, holding "..",
// or followed by "\" or by "/." (a path, not a name).
bool NomListeActes(std::string_view lancement, std::string* nom, bool* present,
                   std::string* err = nullptr);

// Copies "ACTES_" + |nom| + ".par" from |dossierTypes|, else from |dossierCV|,
// over |destination| (replaced atomically). False with *err when the name
// fails the rule, neither folder holds the file inside itself, or the copy
// fails.
bool CopierListeActes(std::string_view nom, std::string_view dossierTypes,
                      std::string_view dossierCV, std::string_view destination,
                      std::string* err = nullptr);

}  // namespace qv

#endif  // QUORVANE_INVOICING_LISTE_ACTES_H_
