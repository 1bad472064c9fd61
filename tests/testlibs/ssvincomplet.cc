// ssvincomplet - a fake SSV library that lacks SSV_LibererZoneMem, so the
// module must count it as absent; FAUX_Appels tells whether anything of it
// was called all the same.
#include <cstddef>
#include <cstdint>

namespace {
int g_appels = 0;
}

extern "C" {

uint16_t SSV_InitLIB(const char*) {
  ++g_appels;
  return 0;
}

uint16_t SSV_TermLIB() {
  ++g_appels;
  return 0;
}

uint16_t SSV_AllouerZoneMem(void** zone, std::size_t) {
  ++g_appels;
  *zone = nullptr;
  return 1;
}

uint16_t SSV_LireConfig(void** zone, std::size_t* taille) {
  ++g_appels;
  *zone = nullptr;
  *taille = 0;
  return 0;
}

int FAUX_Appels() {
  return g_appels;
}

}  // extern "C"
