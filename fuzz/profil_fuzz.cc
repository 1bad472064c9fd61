// Fuzz target for the profile parser (platform/profil.h).
//
// Input: "section\0key\0value\0" then the file's bytes (missing parts take
// fixed names). Invariants checked:
// - lookups agree with a plain line-by-line reading (first section, first key);
// - serialising then parsing again gives the same sections, keys and values,
//   and serialising is then a fixed point;
// - an accepted write reads back (blanks and one pair of quotes dropped), in
//   the document and after a round trip, and touches no other key;
// - a deleted key, then a deleted section, is gone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/profil.h"
#include "platform/texte.h"

namespace {

void verifier(bool ok) {
  if (!ok) std::abort();
}

std::string_view rogner(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string_view sansGuillemets(std::string_view v) {
  v = rogner(v);
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    v = v.substr(1, v.size() - 2);
  }
  return v;
}

// A plain reading of the bytes: the first "[section]" whose name matches, then
// the first "key=" line inside it before the next header.
std::optional<std::string> lectureSimple(std::string_view texte, std::string_view section,
                                         std::string_view cle) {
  bool dedans = false, dejaVue = false;
  std::size_t debut = 0;
  while (debut < texte.size()) {
    std::size_t fin = texte.find('\n', debut);
    std::string_view ligne =
        texte.substr(debut, fin == std::string_view::npos ? std::string_view::npos : fin - debut);
    debut = fin == std::string_view::npos ? texte.size() : fin + 1;
    if (fin != std::string_view::npos && !ligne.empty() && ligne.back() == '\r') {
      ligne.remove_suffix(1);
    }
    std::string_view v = rogner(ligne);
    if (!v.empty() && v.front() == '[' && v.find(']') != std::string_view::npos) {
      if (dedans) return std::nullopt;
      dedans =
          !dejaVue && plat::egalSansCasse(rogner(v.substr(1, v.find(']') - 1)), rogner(section));
      dejaVue = dejaVue || dedans;
      continue;
    }
    if (!dedans || v.empty() || v.front() == ';') continue;
    std::size_t egal = v.find('=');
    if (egal == std::string_view::npos) continue;
    if (plat::egalSansCasse(rogner(v.substr(0, egal)), rogner(cle))) {
      return std::string(sansGuillemets(v.substr(egal + 1)));
    }
  }
  return std::nullopt;
}

using Contenu =
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>;

// Everything a caller can see of a document.
Contenu contenu(const plat::DocumentProfil& d) {
  Contenu c;
  for (const std::string& s : d.sections()) {
    verifier(d.sectionExiste(s));
    c.emplace_back(s, std::vector<std::pair<std::string, std::string>>{});
    for (const std::string& k : d.cles(s)) {
      const std::string* v = d.valeur(s, k);
      verifier(v != nullptr);
      c.back().second.emplace_back(k, *v);
    }
  }
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* donnees, std::size_t taille) {
  std::string_view entree(reinterpret_cast<const char*>(donnees), taille);
  std::string_view parties[3] = {"S", "k", "v"};
  for (std::string_view& p : parties) {
    std::size_t nul = entree.find('\0');
    if (nul == std::string_view::npos) break;
    p = entree.substr(0, nul);
    entree.remove_prefix(nul + 1);
  }
  const auto [section, cle, valeur] = parties;

  const plat::DocumentProfil d = plat::DocumentProfil::analyser(entree);
  const Contenu avant = contenu(d);
  // The text as read: after UTF-8 byte-order marks, UTF-8 that converts to
  // Windows-1252 and back is read converted.
  std::string texte(entree);
  if (texte.rfind("\xEF\xBB\xBF", 0) == 0) {
    while (texte.rfind("\xEF\xBB\xBF", 0) == 0) texte.erase(0, 3);
    std::string converti = plat::utf8VersCp1252(texte);
    if (plat::cp1252VersUtf8(converti) == texte) texte = converti;
  }
  for (const auto& [s, cles] : avant) {
    for (const auto& [k, v] : cles) verifier(lectureSimple(texte, s, k) == v);
  }
  const std::optional<std::string> simple = lectureSimple(texte, section, cle);
  const std::string* v0 = d.valeur(section, cle);
  verifier(simple.has_value() == (v0 != nullptr) && (!v0 || *simple == *v0));

  const std::string octets = d.serialiser();
  const plat::DocumentProfil d2 = plat::DocumentProfil::analyser(octets);
  verifier(contenu(d2) == avant);
  verifier(d2.serialiser() == octets);

  plat::DocumentProfil e = d;
  std::string err;
  const std::string_view cleVue = cle;
  const bool accepte = plat::DocumentProfil::verifierNoms(section, &cleVue, &err) &&
                       plat::DocumentProfil::verifierValeur(valeur, &err);
  verifier(e.ecrire(section, cle, valeur, &err) == accepte);
  if (!accepte) {
    verifier(e.serialiser() == octets);
    return 0;
  }
  const std::string attendu(sansGuillemets(valeur));
  verifier(e.valeur(section, cle) && *e.valeur(section, cle) == attendu);
  const plat::DocumentProfil e2 = plat::DocumentProfil::analyser(e.serialiser());
  verifier(e2.valeur(section, cle) && *e2.valeur(section, cle) == attendu);
  for (const auto& [s, cles] : avant) {
    for (const auto& [k, v] : cles) {
      if (plat::egalSansCasse(rogner(s), rogner(section)) &&
          plat::egalSansCasse(rogner(k), rogner(cle))) {
        continue;
      }
      verifier(e2.valeur(s, k) && *e2.valeur(s, k) == v);
    }
  }

  e.supprimerCle(section, cle);
  verifier(e.valeur(section, cle) == nullptr && e.sectionExiste(section));
  verifier(plat::DocumentProfil::analyser(e.serialiser()).valeur(section, cle) == nullptr);
  e.supprimerSection(section);
  verifier(!e.sectionExiste(section));
  verifier(!plat::DocumentProfil::analyser(e.serialiser()).sectionExiste(section));
  return 0;
}
