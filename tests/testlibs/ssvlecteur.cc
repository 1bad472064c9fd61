// ssvlecteur - a fake SSV library for the reader software tests. Besides the
// entry points an SSV library must have at start, it loads a reader software
// only when its version (group 50, field 1) is "0000", and a portable
// reader's application only when its version (group 51, field 2) is not
// empty; otherwise it answers 0xF033. It keeps the version it was last given,
// and the number of load calls, for the tests to read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr uint16_t kVersionRefusee = 0xF033;

int g_chargements = 0;
std::string g_version;

// Field |numero| of the first group of |zone| when it is group |ident|; only
// the one-byte lengths these tests write are understood. Empty when absent.
std::string Champ(const void* zone, std::size_t taille, uint16_t ident, int numero) {
  const auto* o = static_cast<const unsigned char*>(zone);
  if (!o || taille < 3 || ((o[0] << 8) | o[1]) != ident || o[2] >= 0x80) return {};
  std::size_t fin = 3 + o[2];
  if (fin > taille) return {};
  std::size_t pos = 3;
  for (int n = 1; pos < fin; ++n) {
    std::size_t l = o[pos];
    if (l >= 0x80 || pos + 1 + l > fin) return {};
    if (n == numero) return std::string(reinterpret_cast<const char*>(o + pos + 1), l);
    pos += 1 + l;
  }
  return {};
}

}  // namespace

extern "C" {

uint16_t SSV_InitLIB2(const char*) {
  return 0;
}

uint16_t SSV_TermLIB() {
  return 0;
}

uint16_t SSV_AllouerZoneMem(void** zone, std::size_t taille) {
  *zone = std::malloc(taille ? taille : 1);
  return *zone ? 0 : 1;
}

uint16_t SSV_LibererZoneMem(void* zone) {
  std::free(zone);
  return 0;
}

uint16_t SSV_ChargerLecteur(const char*, std::size_t nombre, void** zones, std::size_t* tailles) {
  ++g_chargements;
  g_version = nombre == 1 ? Champ(zones[0], tailles[0], 50, 1) : std::string();
  return g_version == "0000" ? 0 : kVersionRefusee;
}

uint16_t SSV_ChargerAppli(const char*, std::size_t nombre, void** zones, std::size_t* tailles) {
  ++g_chargements;
  g_version = nombre == 1 ? Champ(zones[0], tailles[0], 51, 2) : std::string();
  return g_version.empty() ? kVersionRefusee : 0;
}

const char* QVT_DerniereVersion() {
  return g_version.c_str();
}

int QVT_Chargements() {
  return g_chargements;
}

}  // extern "C"
