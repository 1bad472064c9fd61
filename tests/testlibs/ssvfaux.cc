// ssvfaux - a fake SSV library for the loading tests. It has the entry points
// an SSV library must have at start, two card-reading calls returning fixed
// group-and-field buffers in zones of its own, and counters that the tests
// read through their own handle: calls made and zones still alive.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int g_appels = 0;
int g_zonesVivantes = 0;
std::string g_derniersArguments;

// A zone of |n| bytes copied from |donnees|, counted alive.
void* nouvelleZone(const char* donnees, std::size_t n) {
  void* z = std::malloc(n ? n : 1);
  if (!z) return nullptr;
  std::memcpy(z, donnees, n);
  ++g_zonesVivantes;
  return z;
}

}  // namespace

extern "C" {

uint16_t SSV_InitLIB2(const char*) {
  ++g_appels;
  return 0;
}

uint16_t SSV_TermLIB() {
  ++g_appels;
  return 0;
}

uint16_t SSV_AllouerZoneMem(void** zone, std::size_t taille) {
  *zone = std::malloc(taille ? taille : 1);
  if (!*zone) return 1;
  ++g_zonesVivantes;
  return 0;
}

uint16_t SSV_LibererZoneMem(void* zone) {
  if (zone) {
    std::free(zone);
    --g_zonesVivantes;
  }
  return 0;
}

// Group 0x0001 with one field "FAUX".
uint16_t SSV_LireConfig(void** zone, std::size_t* taille) {
  ++g_appels;
  static const char kConfig[] =
      "\x00\x01\x05\x04"
      "FAUX";
  *taille = sizeof kConfig - 1;
  *zone = nouvelleZone(kConfig, *taille);
  return *zone ? 0 : 1;
}

// Group 0x0001 with the three arguments as fields; 0xF001 (no card) when the
// CPS resource is empty.
uint16_t SSV_LireCartePS(const char* r1, const char* r2, const char* pin, void** zone,
                         std::size_t* taille) {
  ++g_appels;
  g_derniersArguments = std::string(r1) + "|" + r2 + "|" + pin;
  if (!*r1) return 0xF001;
  std::string champs;
  for (const char* a : {r1, r2, pin}) {
    champs += static_cast<char>(std::strlen(a));
    champs += a;
  }
  std::string groupe("\x00\x01", 2);
  groupe += static_cast<char>(champs.size());
  groupe += champs;
  *taille = groupe.size();
  *zone = nouvelleZone(groupe.data(), groupe.size());
  return *zone ? 0 : 1;
}

// Test counters.
int FAUX_Appels() {
  return g_appels;
}
int FAUX_ZonesVivantes() {
  return g_zonesVivantes;
}
const char* FAUX_DerniersArguments() {
  return g_derniersArguments.c_str();
}

}  // extern "C"
