// Fuzz target for the act list reader (invoicing/liste_actes.h).
//
// Input: a first line read as a launch string, then the bytes of an act file.
// Invariants checked:
// - a named list accepted holds only letters, digits, "-", "_" and ".", never
//   "..", and is at most kNomListeActesMax long;
// - the list reads without a fault; every item lookup, for acts and offsets
//   far outside the list, gives an item of the list or the key's default;
// - an offset accepted lies between 0 and the acts said to be present;
// - splitting a value and joining the items again with "+" gives back a value
//   of the same length when no item was "Néant";
// - the refined codes read from an item are 7 or 13 digits, at most
//   kCodesAffinesMax; the teeth are distinct two-digit numbers, at most
//   kDentsMax, and a refusal leaves no code and no tooth.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "invoicing/actes.h"
#include "invoicing/liste_actes.h"
#include "platform/fichiers.h"
#include "platform/profil.h"

namespace {

void verifier(bool ok) {
  if (!ok) std::abort();
}

bool chiffres(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

void verifierDetails(std::string_view item) {
  std::vector<std::string> codes, dents;
  std::string faute;
  if (qv::LireCodesAffines(item, &codes, &faute)) {
    verifier(codes.size() <= qv::kCodesAffinesMax);
    for (const std::string& c : codes) verifier((c.size() == 7 || c.size() == 13) && chiffres(c));
  } else {
    verifier(codes.empty() && !faute.empty());
  }
  if (qv::LireDents(item, &dents, &faute) == 0) {
    verifier(dents.size() <= qv::kDentsMax);
    for (std::size_t i = 0; i < dents.size(); ++i) {
      verifier(dents[i].size() == 2 && chiffres(dents[i]));
      for (std::size_t j = 0; j < i; ++j) verifier(dents[i] != dents[j]);
    }
  } else {
    verifier(dents.empty() && !faute.empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view entree(reinterpret_cast<const char*>(data), size);
  std::size_t nl = entree.find('\n');
  std::string_view lancement = entree.substr(0, nl);
  std::string_view texte =
      nl == std::string_view::npos ? std::string_view{} : entree.substr(nl + 1);

  std::string nom;
  bool present = false;
  if (qv::NomListeActes(lancement, &nom, &present) && present) {
    verifier(!nom.empty() && nom.size() <= qv::kNomListeActesMax);
    verifier(nom.find("..") == std::string::npos);
    for (char c : nom)
      verifier((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_' || c == '.');
  }

  static const std::string fichier = plat::dossierModule() + "/Actes_fuzz.par";
  if (!plat::remplacerFichier(fichier, texte)) return 0;
  plat::viderCacheProfils();
  qv::ListeActes liste;
  if (qv::LireListeActes(fichier, &liste)) {
    int n = liste.nombreItems();
    verifier(n >= 0 && n <= qv::kActesListeMax);
    for (std::size_t k = 0; k < qv::kClesActe; ++k) {
      auto c = static_cast<qv::CleActe>(k);
      for (int acte : {-5, 0, 1, 2, n, n + 1, 1 << 30})
        for (int decalage : {-3, 0, 1, n, 1 << 30}) {
          std::string v = liste.item(c, acte, decalage);
          long index = static_cast<long>(acte) - 1 - decalage;
          const auto& items = liste.items[k];
          if (index >= 0 && index < static_cast<long>(items.size()))
            verifier(v == items[static_cast<std::size_t>(index)]);
          else
            verifier(v == qv::DefinitionCle(c).defaut);
        }
    }
  }
  for (qv::CleActe c : {qv::CleActe::CodeAffine, qv::CleActe::NumeroDent})
    for (const std::string& item : liste.items[static_cast<std::size_t>(c)]) verifierDetails(item);
  verifierDetails(texte);

  int decalage = -1;
  bool decalagePresent = false;
  if (qv::LireDecalage(fichier, 3, &decalage, &decalagePresent))
    verifier(decalagePresent && decalage >= 0 && decalage <= 3);

  for (bool plusSeul : {false, true}) {
    auto items = qv::DecouperItems(texte, plusSeul);
    std::size_t longueur = 0;
    bool neant = false;
    for (const auto& i : items) longueur += i.size();
    if (!items.empty()) longueur += items.size() - 1;
    for (std::size_t p = 0; p + 4 < texte.size() + 1; ++p)
      if (texte.substr(p, 5) == "NEANT" || texte.substr(p, 5) ==
                                               "N\xe9"
                                               "ant")
        neant = true;
    if (!neant) verifier(longueur == texte.size());
  }
  return 0;
}
