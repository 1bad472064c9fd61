// Fuzz target for the reader of the print data file File<n>.inf
// (core/impression.h).
//
// Input: the first byte chooses how the rest is used:
// - even: the rest is read as a whole file;
// - odd: the rest is laid over a valid file at an offset taken from the next
//   two bytes, so the reader sees files of the right size and version whose
//   fields hold anything.
// Invariants checked:
// - a refused file leaves the record as it was;
// - an accepted file has the exact size, and every text field of the record
//   it gives ends inside its width (a 1025 append over each one never writes
//   past the record, which the sanitizers watch);
// - what is accepted writes back to the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/impression.h"

namespace {

void verifier(bool ok) {
  if (!ok) std::abort();
}

// A valid file with a few fields filled, for the overlays.
const std::string& FichierValide() {
  static const std::string fichier = [] {
    qv_contexte_facture r;
    std::memset(&r, 0, sizeof r);
    qv::AppliquerMessagePanneau(r, 12, "DUPONT");
    qv::AppliquerMessagePanneau(r, 22, "MARTIN");
    qv::AppliquerMessagePanneau(r, 79, "1");
    qv::AppliquerMessagePanneau(r, 82, "C");
    r.ps.etat = 1;
    return qv::DonneesImpression(r);
  }();
  return fichier;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::string octets;
  const std::string_view reste(reinterpret_cast<const char*>(data) + 1, size - 1);
  if ((data[0] & 1) == 0 || reste.size() < 2) {
    octets.assign(reste);
  } else {
    octets = FichierValide();
    const std::size_t decalage =
        ((static_cast<std::size_t>(static_cast<unsigned char>(reste[0])) << 8) |
         static_cast<unsigned char>(reste[1])) *
        octets.size() / 65536;
    const std::string_view motif = reste.substr(2);
    const std::size_t n = std::min(motif.size(), octets.size() - decalage);
    octets.replace(decalage, n, motif.substr(0, n));
  }

  qv_contexte_facture r;
  std::memset(&r, 0x5A, sizeof r);
  qv_contexte_facture avant;
  std::memcpy(&avant, &r, sizeof r);
  std::string err;
  if (!qv::AnalyserDonneesImpression(octets, &r, &err)) {
    verifier(std::memcmp(&r, &avant, sizeof r) == 0);
    verifier(!err.empty());
    return 0;
  }
  verifier(octets.size() == qv::kTailleDonneesImpression);
  verifier(qv::DonneesImpression(r) == octets);
  for (int genre = 12; genre <= 114; ++genre) qv::AppliquerMessagePanneau(r, genre, "+z");
  return 0;
}
