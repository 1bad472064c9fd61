// Fuzz target for the Vitale answer -> card image conversions, which take
// the library's answer as it comes.
//
// Input: the bytes are the answer; their first 12 bytes are also a birth-date
// field, and the first byte's last digit its quality. Invariants checked:
// - a refused conversion keeps nothing; an accepted card image fits its zone,
//   reads as a well-formed buffer and has one group 5 per beneficiary of the
//   answer, and no more listed beneficiaries than groups 5;
// - a rights image rebuilt from it fits its zone, is well formed, and has one
//   beneficiary per group 5 of the card image;
// - the century correction keeps the field's length, and gives "18", "19" or
//   "20" in front of a field that begins with "11" and two digits, the field
//   unchanged otherwise.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cards/image_vitale.h"
#include "platform/texte.h"
#include "sesam/tampon.h"

namespace {

void verifier(bool ok) {
  if (!ok) std::abort();
}

int Groupes5(std::string_view carte) {
  int n = 0;
  for (const qv::GroupeLu& g : qv::LireGroupes(carte)) n += g.ident == 5 ? 1 : 0;
  return n;
}

void conversions(std::string_view reponse) {
  qv::TamponSsv carte;
  if (!qv::ConvertirReponseVitale(reponse, 20260615, &carte)) {
    verifier(carte.octets.empty());
    return;
  }
  verifier(carte.octets.size() <= carte.capacite);
  verifier(qv::TamponValide(carte.octets));
  const int beneficiaires = Groupes5(carte.octets);
  verifier(beneficiaires == qv::BeneficiairesReponse(reponse));
  verifier(static_cast<int>(qv::BeneficiairesCarte(carte.octets).size()) <= beneficiaires);
  qv::TamponSsv droits;
  if (!qv::ReconstruireDroits(carte.octets, 0, &droits)) return;
  verifier(droits.octets.size() <= droits.capacite);
  verifier(qv::TamponValide(droits.octets));
  verifier(qv::BeneficiairesReponse(droits.octets) == beneficiaires);
}

void siecle(std::string_view champ, int qualite) {
  std::string corrige = qv::CorrigerSiecle(champ, qualite, "20260615");
  verifier(corrige.size() == champ.size());
  if (champ.size() >= 4 && champ.substr(0, 2) == "11" && plat::queDesChiffres(champ.substr(2, 2))) {
    std::string_view s = std::string_view(corrige).substr(0, 2);
    verifier(s == "18" || s == "19" || s == "20");
    verifier(corrige.substr(2) == champ.substr(2));
  } else {
    verifier(corrige == champ);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view entree(reinterpret_cast<const char*>(data), size);
  conversions(entree);
  if (size > 0) siecle(entree.substr(0, 12), data[0] % 10);
  return 0;
}
