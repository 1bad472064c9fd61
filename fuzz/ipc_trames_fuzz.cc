// Fuzz target for the inter-process frame reader (platform/ipc_trames.h).
//
// Input: the bytes a peer writes on a connection, fed in chunks whose sizes
// come from the first byte. Invariants checked:
// - the reader never reads past what it was given and never accepts a
//   payload over kChargeMax;
// - every frame it accepts encodes again to the very bytes it was read from;
// - after Invalide nothing more is asked of it (the connection is closed).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/ipc_trames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t morceau = 1 + data[0] % 64;
  const char* p = reinterpret_cast<const char*>(data + 1);
  size_t n = size - 1;
  plat::ipc::LecteurTrames lecteur;
  size_t consommes = 0;
  for (size_t i = 0; i < n; i += morceau) {
    size_t k = n - i < morceau ? n - i : morceau;
    lecteur.ajouter(p + i, k);
    for (;;) {
      plat::ipc::Trame t;
      std::string err;
      plat::ipc::LecteurTrames::Resultat r = lecteur.suivante(&t, &err);
      if (r == plat::ipc::LecteurTrames::Invalide) {
        if (err.empty()) std::abort();
        return 0;
      }
      if (r == plat::ipc::LecteurTrames::Incomplet) break;
      if (t.charge.octets.size() > plat::ipc::kChargeMax) std::abort();
      std::string encode;
      if (!plat::ipc::encoderTrame(t, &encode, &err)) std::abort();
      if (consommes + encode.size() > n || encode != std::string(p + consommes, encode.size())) {
        std::abort();
      }
      consommes += encode.size();
    }
  }
  if (consommes + lecteur.enAttente() != n) std::abort();
  return 0;
}
