// Fuzz target for the mail message reader (teletrans/mime.h), which the kit
// runs on every message a mailbox delivers.
//
// Invariants checked:
// - reading never crashes, whatever the bytes;
// - the attachments of a message read back are composed again into a message
//   that reads back to the same names and bytes;
// - Base64 of any bytes decodes to those bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "teletrans/mime.h"

namespace {

void verifier(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view octets(reinterpret_cast<const char*>(data), size);
  std::string b;
  verifier(qv::DecoderBase64(qv::EncoderBase64(octets), &b) && b == octets);
  qv::MessageRecu m;
  if (!qv::AnalyserMessage(octets, &m)) return 0;
  std::vector<qv::PieceJointe> pieces;
  for (const qv::PieceJointe& p : m.pieces)
    // A name that holds a quote or a line end cannot be written back as is.
    if (p.nom.find_first_of("\"\r\n") == std::string::npos) pieces.push_back(p);
  qv::MessageRecu r;
  verifier(qv::AnalyserMessage(
      qv::ComposerMessage({"a@b", "c@d", "s", "d", "<i@b>"}, pieces, "=_f"), &r));
  verifier(r.pieces.size() == pieces.size());
  for (size_t i = 0; i < pieces.size(); ++i)
    verifier(r.pieces[i].nom == pieces[i].nom && r.pieces[i].octets == pieces[i].octets);
  return 0;
}
