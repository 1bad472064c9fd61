// ssvsonde - a probe library for the routing tests, copied under the names of
// the SSV library, the CPS interface and the reading interface. It answers
// every entry point the module calls on them with a small group-and-field
// buffer naming the entry point, and lets a test see from inside a call:
// - SSV_LireConfig answers the value of "AppelSSV_encours" found at that
//   moment in the settings file named by $QVSONDE_INI (empty when absent);
// - SSV_InitLIB2 waits $QVSONDE_INIT_MS milliseconds and returns the
//   hexadecimal code $QVSONDE_INIT_CODE (default 0), remembering its path;
// - counters of calls, starts, stops and zones still alive.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Every counter and string below is read and written only under this lock, since the module may
// call the probe from more than one thread.
std::mutex g_verrou;
int g_appels = 0;
int g_termines = 0;
// Each zone handed out raises this count and each free lowers it, whichever of the three free
// entry points is used, so a test sees zones left unfreed.
int g_zonesVivantes = 0;
std::string g_fichierInit;
std::string g_dernierPoint;

// Counts the calls of the answering entry points; start, stop, allocation and freeing do not go
// through here.
void noter(const char* point) {
  std::lock_guard<std::mutex> v(g_verrou);
  ++g_appels;
  g_dernierPoint = point;
}

void* nouvelleZone(const std::string& octets) {
  // An empty buffer still gets one byte, so the zone pointer is not null. The count rises only
  // when malloc succeeded.
  void* z = std::malloc(octets.empty() ? 1 : octets.size());
  if (!z) return nullptr;
  std::memcpy(z, octets.data(), octets.size());
  std::lock_guard<std::mutex> v(g_verrou);
  ++g_zonesVivantes;
  return z;
}

void liberer(void* z) {
  if (!z) return;
  std::free(z);
  std::lock_guard<std::mutex> v(g_verrou);
  --g_zonesVivantes;
}

// Group 0x0001 with one field holding |texte| (shorter than 128 bytes).
std::string groupe(const std::string& texte) {
  // For "SSV_LireCartePS" (15 bytes) the result is 00 01, group length 16, field length 15, then
  // the text: 19 bytes. The one-byte lengths are why the text must stay short.
  std::string g("\x00\x01", 2);
  g += static_cast<char>(texte.size() + 1);
  g += static_cast<char>(texte.size());
  g += texte;
  return g;
}

uint16_t sortie(const std::string& texte, void** zone, std::size_t* taille) {
  std::string octets = groupe(texte);
  *zone = nouvelleZone(octets);
  *taille = octets.size();
  // The size is set even when the allocation fails and the nonzero code is returned.
  return *zone ? 0 : 0xF0F2;
}

// The file is read again on each call, so the answer is the value at the moment of SSV_LireConfig.
// Lines are compared after a trailing CR is dropped, and the first line starting with the key
// wins, whatever its section. No variable, no file or no key all give "".
std::string marqueEnCours() {
  const char* ini = std::getenv("QVSONDE_INI");
  if (!ini) return {};
  std::ifstream f(ini, std::ios::binary);
  std::string ligne;
  const std::string cle = "AppelSSV_encours=";
  while (std::getline(f, ligne)) {
    if (!ligne.empty() && ligne.back() == '\r') ligne.pop_back();
    if (ligne.compare(0, cle.size(), cle) == 0) return ligne.substr(cle.size());
  }
  return {};
}

}  // namespace

extern "C" {

int SONDE_Appels() {
  std::lock_guard<std::mutex> v(g_verrou);
  return g_appels;
}
int SONDE_Termines() {
  std::lock_guard<std::mutex> v(g_verrou);
  return g_termines;
}
int SONDE_ZonesVivantes() {
  std::lock_guard<std::mutex> v(g_verrou);
  return g_zonesVivantes;
}
const char* SONDE_FichierInit() {
  std::lock_guard<std::mutex> v(g_verrou);
  return g_fichierInit.c_str();
}

uint16_t SSV_InitLIB2(const char* fichier) {
  {
    std::lock_guard<std::mutex> v(g_verrou);
    // The path is recorded before the wait, so a test can read it while the start is still
    // sleeping; the sleep itself holds no lock.
    g_fichierInit = fichier ? fichier : "";
  }
  const char* ms = std::getenv("QVSONDE_INIT_MS");
  // A value that atoi reads as 0 means no wait.
  if (ms) std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(ms)));
  const char* code = std::getenv("QVSONDE_INIT_CODE");
  // The code is read as hexadecimal and cut to 16 bits, so "F001" gives 0xF001; with no variable
  // the result is 0.
  return code ? static_cast<uint16_t>(std::strtoul(code, nullptr, 16)) : 0;
}

// Answers success and records nothing.
uint16_t SSV_InitLIB() {
  return 0;
}

uint16_t SSV_TermLIB() {
  std::lock_guard<std::mutex> v(g_verrou);
  ++g_termines;
  return 0;
}

uint16_t SSV_AllouerZoneMem(void** zone, std::size_t taille) {
  *zone = nouvelleZone(std::string(taille, '\0'));
  return *zone ? 0 : 1;
}

uint16_t SSV_LibererZoneMem(void* zone) {
  liberer(zone);
  return 0;
}

uint16_t SSV_LireConfig(void** zone, std::size_t* taille) {
  noter("SSV_LireConfig");
  return sortie(marqueEnCours(), zone, taille);
}

uint16_t SSV_LireCartePS(const char*, const char*, const char*, void** zone, std::size_t* taille) {
  noter("SSV_LireCartePS");
  return sortie("SSV_LireCartePS", zone, taille);
}

uint16_t SSV_LireDroitsVitale(const char*, const char*, const char*, const char*, void** zone,
                              std::size_t* taille) {
  noter("SSV_LireDroitsVitale");
  return sortie("SSV_LireDroitsVitale", zone, taille);
}

uint16_t SSV_FormaterFactures(const char*, const char*, const char*, char, char, void*, std::size_t,
                              void** zone, std::size_t* taille) {
  noter("SSV_FormaterFactures");
  return sortie("SSV_FormaterFactures", zone, taille);
}

uint16_t SSV_SecuriserFacture(const char*, const char*, const char*, char, const char*, void*,
                              std::size_t, void** zone, std::size_t* taille) {
  noter("SSV_SecuriserFacture");
  return sortie("SSV_SecuriserFacture", zone, taille);
}

uint16_t SSV_FormaterLot(const char*, const char*, const char*, std::size_t, void**, std::size_t*,
                         std::size_t* nombreSorties, std::size_t* taillesSorties, void** sorties) {
  noter("SSV_FormaterLot");
  *nombreSorties = 1;
  return sortie("SSV_FormaterLot", &sorties[0], &taillesSorties[0]);
}

uint16_t SSV_FormaterFichier(void*, std::size_t, void** zone, std::size_t* taille) {
  noter("SSV_FormaterFichier");
  return sortie("SSV_FormaterFichier", zone, taille);
}

uint16_t SSV_TraduireARL(std::size_t, void**, std::size_t*, void** zone, std::size_t* taille) {
  noter("SSV_TraduireARL");
  return sortie("SSV_TraduireARL", zone, taille);
}

uint16_t SSV_LireDateLecteur(const char*, char* date) {
  noter("SSV_LireDateLecteur");
  // Writes 12 characters and a terminator, so the caller's buffer needs 13 bytes.
  std::strcpy(date, "202601021030");
  return 0;
}

uint16_t SSV_MajDateLecteur(const char*, const char*) {
  noter("SSV_MajDateLecteur");
  return 0;
}

uint16_t SSV_ChargerLecteur(const char*, std::size_t, void**, std::size_t*) {
  noter("SSV_ChargerLecteur");
  return 0;
}

uint16_t SSV_ChargerAppli(const char*, std::size_t, void**, std::size_t*) {
  noter("SSV_ChargerAppli");
  return 0;
}

// The CPS and reading interfaces.
uint16_t CPS_LireCartePS(const char*, const char*, const char*, void** zone, std::size_t* taille) {
  noter("CPS_LireCartePS");
  return sortie("CPS_LireCartePS", zone, taille);
}
uint16_t CPS_LibererZone(void* zone) {
  // CPS and reading-interface zones are freed through the same counter as SSV zones.
  liberer(zone);
  return 0;
}
uint16_t LEC_LireDroitsVitale(const char*, const char*, const char*, const char*, void** zone,
                              std::size_t* taille) {
  noter("LEC_LireDroitsVitale");
  return sortie("LEC_LireDroitsVitale", zone, taille);
}
uint16_t LEC_LibererZone(void* zone) {
  liberer(zone);
  return 0;
}

}  // extern "C"
