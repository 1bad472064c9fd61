// Fuzz target for group-and-field buffers (sesam/tampon.h) and their text
// form (sesam/tampon_texte.h).
//
// Input: the first two bytes choose an identifier, the third an occurrence,
// field number and family block; the rest is read both as a buffer and as
// text. Invariants checked:
// - every read stays inside the buffer (the sanitizers watch); a group found
//   is a readable group;
// - a found field's data lies inside the buffer; numeric values are 0 to
//   11 digits;
// - any buffer, even malformed, round-trips through the text form byte for
//   byte;
// - text that parses writes back to text that parses to the same bytes;
// - an edit either succeeds within the capacity, or leaves the buffer
//   byte-identical.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sesam/tampon.h"
#include "sesam/tampon_texte.h"

namespace {

void verifier(bool ok) {
  if (!ok) std::abort();
}

void lectures(std::string_view t, uint16_t ident, int occ, int numero, int bloc) {
  std::size_t fin = 0;
  const bool valide = qv::TamponValide(t, &fin);
  verifier(valide == (fin == t.size()));

  const std::size_t pos = qv::PositionGroupe(t, ident, occ);
  qv::GroupeLu g;
  verifier(pos == t.size() || qv::LireGroupe(t, pos, &g));
  verifier(qv::GroupeExiste(t, ident, occ) == (pos < t.size() ? 1 : 0));
  const std::size_t fam = qv::PositionGroupeFamille(t, ident, bloc, occ);
  verifier(fam <= t.size());

  qv::ChampLu c;
  if (qv::LireChampGroupe(t, ident, occ, numero, &c))
    verifier(c.donnees + c.longueur <= t.size() && c.suivant <= t.size());
  int64_t v = -1;
  if (qv::LireChampNumerique(t, ident, occ, numero, &v))
    verifier(v >= 0 && v <= qv::kNumeriqueMax);
  else
    verifier(v == 0);

  std::size_t groupes = 0;
  qv::ParcourirGroupes(t, [&](uint16_t, std::size_t p, std::size_t reste) {
    verifier(p < t.size() && reste == t.size() - p);
    return ++groupes > 1000;
  });
  std::string s;
  qv::LibelleChamp(t, numero, &s);
  qv::ExtraitChamp(t, numero, &s);
  verifier(s.size() <= qv::kExtraitChampMax + 3);
  qv::LibelleGroupe(t, occ, &s);
  qv::TexteDumpChamp(t, ident, occ, numero, &s);
  qv::TexteDump(t, numero & 1);

  // The text form gives back every buffer.
  std::string retour;
  verifier(qv::TexteVersTampon(qv::TamponVersTexte(t), &retour));
  verifier(retour == t);
}

// An edit succeeds within the capacity or changes nothing.
void edition(const std::string& t, uint16_t ident, int occ, int numero, int sorte) {
  qv::TamponSsv b;
  b.octets = t;
  b.capacite = t.size() + static_cast<std::size_t>(sorte & 0x1F);
  long v = 0;
  qv::Edition e;
  switch (sorte % 6) {
    case 0:
      e = qv::DefinirChamp(b, ident, occ, numero, std::string(sorte % 130, 'a'), &v);
      break;
    case 1:
      e = qv::AjouterAuChamp(b, ident, occ, numero, sorte & 1, "xyz", &v);
      break;
    case 2:
      e = qv::SupprimerGroupe(b, ident, occ, &v);
      break;
    case 3:
      e = qv::SSV_Insert_struct_before(b, ident, occ, 7, 1 + numero % 20, &v);
      break;
    case 4:
      e = qv::SSV_Insert_struct_after(b, ident, occ, 7, 1 + numero % 20, &v);
      break;
    default:
      e = qv::DefinirChampNumerique(b, ident, occ, numero, sorte * 1000003LL, &v);
      break;
  }
  if (e == qv::Edition::Faite) {
    verifier(b.octets.size() <= b.capacite);
    verifier(static_cast<long>(b.octets.size()) == static_cast<long>(t.size()) + v);
  } else {
    verifier(v == 0 && b.octets == t);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const auto ident = static_cast<uint16_t>((data[0] << 8) | data[1]);
  const int occ = 1 + (data[2] & 0x03);
  const int numero = 1 + ((data[2] >> 2) & 0x07);
  const int bloc = 1 + (data[2] >> 5) * 50;
  const std::string corps(reinterpret_cast<const char*>(data) + 3, size - 3);

  lectures(corps, ident, occ, numero, bloc);
  edition(corps, ident, occ, numero, data[2]);

  std::string t;
  if (qv::TexteVersTampon(corps, &t)) {
    std::string retour;
    verifier(qv::TexteVersTampon(qv::TamponVersTexte(t), &retour));
    verifier(retour == t);
  }
  return 0;
}
