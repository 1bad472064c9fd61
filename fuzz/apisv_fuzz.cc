// Fuzz target for the remote library message (sesam/apisv.h), which a peer
// sends both ways: a request's buffer and a reply.
//
// Input: the bytes after "APISV://" of a request, or a reply frame. Invariants
// checked:
// - a request that reads rebuilds into a frame that reads back the same;
// - a reply that reads has sizes matching its zones, and rebuilding it gives a
//   frame that is complete exactly at its end and reads back the same;
// - completeness never reads past the bytes given (ASan) and a complete
//   reply ends with the terminator.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sesam/apisv.h"

namespace {

constexpr std::string_view kFin = "\r\n.\r\n";

void Verifier(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view octets(reinterpret_cast<const char*>(data), size);
  qv::RequeteApisv q;
  if (qv::LireRequeteApisv(octets, &q)) {
    const std::string t = qv::TrameRequeteApisv(q);
    qv::RequeteApisv relue;
    Verifier(
        qv::LireRequeteApisv(std::string_view(t).substr(8, t.size() - 8 - kFin.size()), &relue));
    Verifier(relue.code == q.code && relue.parametres == q.parametres);
  }
  if (qv::ReponseApisvComplete(octets))
    Verifier(octets.size() >= kFin.size() && octets.substr(octets.size() - kFin.size()) == kFin);
  qv::ReponseApisv r;
  if (qv::LireReponseApisv(octets, &r) && r.code >= 0 && r.code != qv::kApisvLireDateLecteur) {
    bool vide = false;
    for (const std::string& s : r.sorties) vide = vide || s.empty();
    Verifier(!vide);
    const std::string t = qv::TrameReponseApisv(r.code, 0, r.sorties);
    for (std::size_t n = 0; n < t.size(); n += 1 + t.size() / 8)
      Verifier(!qv::ReponseApisvComplete(std::string_view(t).substr(0, n)));
    Verifier(qv::ReponseApisvComplete(t));
    qv::ReponseApisv relue;
    Verifier(qv::LireReponseApisv(std::string_view(t).substr(0, t.size() - kFin.size()), &relue));
    Verifier(relue.sorties == r.sorties);
  }
  return 0;
}
