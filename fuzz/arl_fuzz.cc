// Fuzz target for the acknowledgement reader (teletrans/arl.h).
//
// Input: first byte (bit 0: the "X" block filter), then the file's bytes.
// Invariants checked:
// - reading never overruns and never passes the inflate cap: a content read
//   from a compressed file is at most kFacteurInflateArl times its size;
// - a file that starts "000" is read as it is (filtered when asked);
// - the lots read from a translation built of the content are all there is:
//   every lot field given back is one of the fields put in.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cards/image_vitale.h"
#include "sesam/tampon.h"
#include "teletrans/arl.h"

namespace {

void verifier(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool x = (data[0] & 1) != 0;
  const std::string_view octets(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string contenu, err;
  if (qv::ContenuArl(octets, x, &contenu, &err)) {
    if (octets.substr(0, 3) == "000")
      verifier(contenu == (x ? qv::FiltrerBlocsX(octets) : std::string(octets)));
    else
      verifier(contenu.size() <= octets.size() * qv::kFacteurInflateArl);
  }
  // The content split into fields of group 31 occurrences, read back.
  qv::TamponSsv t = qv::NouveauTampon(octets.size() * 2 + 4096);
  std::vector<std::string> champs(10);
  for (std::size_t i = 0; i < octets.size() && i < 40 * 10; ++i) champs[i % 10] += octets[i];
  if (qv::AjouterGroupe(&t, 31, champs)) {
    for (const qv::LotArl& l : qv::LotsArl(t.octets)) {
      verifier(l.lot == champs[5]);
      verifier(l.emetteur == champs[3]);
    }
  }
  (void)qv::FactureDuTexte(octets);
  (void)qv::CodeUneFacture(octets.substr(0, 4));
  (void)qv::CodeLotEntier(octets.substr(0, 4));
  return 0;
}
