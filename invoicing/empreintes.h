// empreintes.h - the digests the invoice folder keeps, as lower-case
// hexadecimal text: SHA-256 of the FSE and DRE files in their descriptor, MD5
// of the counter file for its check on this machine.
#ifndef QUORVANE_INVOICING_EMPREINTES_H_
#define QUORVANE_INVOICING_EMPREINTES_H_

#include <string>
#include <string_view>

namespace qv {

// 64 hexadecimal digits.
std::string EmpreinteSha256(std::string_view octets);
// 32 hexadecimal digits.
std::string EmpreinteMd5(std::string_view octets);

}  // namespace qv

#endif  // QUORVANE_INVOICING_EMPREINTES_H_
