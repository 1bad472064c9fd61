/*
 * Hashes a byte string with OpenSSL's one-shot EVP_Digest and writes each digest byte as two
 * lower-case hex digits; a failed digest gives an empty string.
 */
#include "invoicing/empreintes.h"

#include <openssl/evp.h>

#include "platform/texte.h"

namespace qv {
namespace {

std::string Empreinte(const EVP_MD* md, std::string_view octets) {
  unsigned char e[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  if (EVP_Digest(octets.data(), octets.size(), e, &n, md, nullptr) != 1) return {};
  std::string h;
  for (unsigned i = 0; i < n; ++i) h += plat::formater("%02x", e[i]);
  return h;
}

}  // namespace

std::string EmpreinteSha256(std::string_view octets) {
  return Empreinte(EVP_sha256(), octets);
}

std::string EmpreinteMd5(std::string_view octets) {
  return Empreinte(EVP_md5(), octets);
}

}  // namespace qv
