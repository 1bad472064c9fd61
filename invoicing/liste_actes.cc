// liste_actes.cc - reading the act list of the calling program.
#include "invoicing/liste_actes.h"

#include <algorithm>
#include <optional>

#include "exchange/echange.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "platform/texte.h"

namespace qv {

namespace {

// One row per key, in the order of CleActe. DefinitionCle and LireListeActes index this table by
// that position, so a row moved or inserted out of order gives every later key another key's name,
// default and split rule. The three rows with plusSeul true hold values that may carry a decimal
// comma.
constexpr DefinitionCleActe kDefinitions[kClesActe] = {
    {"Date", "", false},
    {"Domicile", "", false},
    {"Montant_honoraires", "", true},
    {"Qualificatif_dépense"_w, "", false},
    {"Code", "", false},
    {"Code_CCAM", "", false},
    {"Code_extdoc_CCAM", "", false},
    {"Code_compl_CCAM", "10", false},
    {"Modificateurs_CCAM", "", false},
    {"Code_suppl_CCAM", "", false},
    // Decimal values keep their comma: split on "+" alone.
    {"Coefficient", "1", true},
    {"Quantité"_w, "1", false},
    {"CoefMCOHAD", "0", true},
    {"Acte_multiple", "999", false},
    {"Identifiant_lieu", "", false},
    {"Numéro_dent"_w, "", false},
    {"Dénombrement"_w, "1", false},
    {"Code_affiné"_w, "", false},
    {"Numéro_renouvellement"_w, "", false},
    {"CodePA", "", false},
    {"ALD", "", false},
    {"D_JF", "", false},
    {"Nuit", "", false},
    {"Urgence", "", false},
    {"Exonération"_w, "", false},
    {"Mention_particulière"_w, "", false},
    {"DEP", "", false},
    {"Date_DEP", "", false},
    {"Code_accord_DEP", "", false},
    {"Top_prevention_commune", "", false},
    {"Qualifiant_prevention_commune", "", false},
};

// The characters a named act list may contain. NomListeActes takes the longest run of them after
// the option, so a blank, a slash or any non-ASCII byte ends the name.
bool caractereNom(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

// The match is exact and case matters, so "neant" stays an ordinary value.
bool neant(std::string_view s) {
  return s == "NEANT" || s == "Néant"_w;
}

}  // namespace

// The key must be below CleActe::Nombre, which has no row.
const DefinitionCleActe& DefinitionCle(CleActe c) {
  return kDefinitions[static_cast<std::size_t>(c)];
}

// Each separator closes one item, and the position just past the end counts as a last separator,
// so empty items are kept: "A++B" gives "A", "", "B", and a trailing "+" adds a last empty item.
// With plusSeul, "1,5+2" gives "1,5" and "2"; without it, "1", "5" and "2".
std::vector<std::string> DecouperItems(std::string_view valeur, bool plusSeul) {
  std::vector<std::string> items;
  if (valeur.empty()) return items;
  std::size_t debut = 0;
  for (std::size_t i = 0; i <= valeur.size(); ++i) {
    if (i < valeur.size() && valeur[i] != '+' && (plusSeul || valeur[i] != ',')) continue;
    std::string_view item = valeur.substr(debut, i - debut);
    items.emplace_back(neant(item) ? std::string_view{} : item);
    debut = i + 1;
  }
  return items;
}

// Act 3 with offset 1 reads index 1, the second item. Acts at or below the offset give a negative
// index and so the default. An item that exists but is empty is returned as "", not replaced by
// the default.
std::string ListeActes::item(CleActe c, int acte, int decalage) const {
  const std::vector<std::string>& v = items[static_cast<std::size_t>(c)];
  long index = static_cast<long>(acte) - 1 - decalage;
  if (index < 0 || index >= static_cast<long>(v.size()))
    return std::string(DefinitionCle(c).defaut);
  return v[static_cast<std::size_t>(index)];
}

// 0 when no key holds any item.
int ListeActes::nombreItems() const {
  std::size_t n = 0;
  for (const auto& v : items) n = std::max(n, v.size());
  return static_cast<int>(n);
}

bool LireListeActes(std::string_view fichier, ListeActes* liste, std::string* err) {
  *liste = ListeActes{};
  // An empty name or a missing file is no error: the list stays empty with fichier "", and every
  // item then gives its key's default.
  if (fichier.empty() || !plat::existeFichier(fichier)) return true;
  liste->fichier = std::string(fichier);
  for (std::size_t k = 0; k < kClesActe; ++k) {
    const DefinitionCleActe& d = kDefinitions[k];
    // When the numbered section "Prestation_1" exists, every key is read, even one absent from
    // "Prestation". Otherwise a key absent from the section is skipped, and its presente flag
    // stays false with no items.
    bool numerotees = plat::sectionProfilExiste(fichier, SectionNumerotee(kSectionPrestation, 1));
    if (!numerotees && !ChercherCleEchange(fichier, kSectionPrestation, d.nom)) continue;
    std::string v = LireCleRepetee(fichier, kSectionPrestation, d.nom, d.defaut);
    liste->presente[k] = true;
    liste->items[k] = DecouperItems(v, d.plusSeul);
    // One key over the limit discards the whole list, not just that key, so the caller never sees
    // a partial read.
    if (liste->items[k].size() > static_cast<std::size_t>(kActesListeMax)) {
      if (err) *err = "Liste d'actes trop longue : " + std::string(d.nom);
      *liste = ListeActes{};
      return false;
    }
  }
  return true;
}

bool LireDecalage(std::string_view fichier, int actesPresents, int* decalage, bool* present,
                  std::string* err) {
  *decalage = 0;
  *present = false;
  std::optional<std::string> v = ChercherCleEchange(fichier, kSectionDialogues, kCleDecalage);
  if (!v) return false;
  *present = true;
  long n = 0;
  // At most six digits are read, so a long value cannot overflow the count.
  bool ok = !v->empty() && v->size() <= 6;
  // When the length check fails, the loop runs over an empty view and ok stays false. A sign is a
  // non-digit too, so "-1" and "+2" are refused.
  for (char c : ok ? std::string_view(*v) : std::string_view()) {
    if (c < '0' || c > '9') {
      ok = false;
      break;
    }
    n = n * 10 + (c - '0');
  }
  // With 2 acts already present, "2" is accepted and "3" refused. On refusal *decalage stays 0.
  if (!ok || n > actesPresents) {
    if (err) *err = std::string(kMessageDecalage);
    return false;
  }
  *decalage = static_cast<int>(n);
  return true;
}

bool NomListeActes(std::string_view lancement, std::string* nom, bool* present, std::string* err) {
  nom->clear();
  *present = false;
  // The first occurrence of the option is taken, and case matters.
  std::size_t p = lancement.find(kOptionListeActes);
  if (p == std::string_view::npos) return true;
  *present = true;
  // For "prog /ACTES_kine /X" the run stops at the blank and the name is "kine".
  std::size_t debut = p + kOptionListeActes.size(), fin = debut;
  while (fin < lancement.size() && caractereNom(lancement[fin])) ++fin;
  std::string_view n = lancement.substr(debut, fin - debut);
  std::string_view suite = lancement.substr(fin);
  // A run stopped by "\" or by "/." means the text goes on as a path, so "/ACTES_a\b" is refused
  // rather than taken as "a".
  bool chemin = !suite.empty() &&
                (suite[0] == '\\' || (suite[0] == '/' && suite.size() > 1 && suite[1] == '.'));
  // Since '.' is a name character, "a..b" is one whole run and is caught by the ".." test.
  if (n.empty() || n.size() > kNomListeActesMax || n.find("..") != std::string_view::npos ||
      chemin) {
    // The message quotes everything after the option, not just the run.
    if (err)
      *err =
          plat::chaine("Nom de liste d'actes refusé : "_w) + std::string(lancement.substr(debut));
    return false;
  }
  *nom = std::string(n);
  return true;
}

bool CopierListeActes(std::string_view nom, std::string_view dossierTypes,
                      std::string_view dossierCV, std::string_view destination, std::string* err) {
  bool present = false;
  std::string verifie;
  // The name is checked by the launch-string rule. A name with a character outside the run, such
  // as "a b", yields "a", which differs from nom and is refused at the next test.
  if (!NomListeActes(std::string(kOptionListeActes) + std::string(nom), &verifie, &present, err))
    return false;
  if (verifie != nom) {
    if (err) *err = plat::chaine("Nom de liste d'actes refusé : "_w) + std::string(nom);
    return false;
  }
  std::string fichier = "ACTES_" + verifie + ".par";
  std::string source;
  // The types folder is searched first. An empty or missing folder is skipped, and the file is
  // taken only where cheminConfine accepts the joined path and the file exists.
  for (std::string_view dossier : {dossierTypes, dossierCV}) {
    std::string chemin;
    if (dossier.empty() || !plat::existeDossier(dossier)) continue;
    if (plat::cheminConfine(dossier, fichier, &chemin) && plat::existeFichier(chemin)) {
      source = chemin;
      break;
    }
  }
  if (source.empty()) {
    if (err) *err = "Liste d'actes introuvable : " + fichier;
    return false;
  }
  std::string contenu;
  // A failed read returns before destination is touched.
  if (!plat::lireFichier(source, &contenu, err)) return false;
  return plat::remplacerFichier(destination, contenu, err);
}

}  // namespace qv
