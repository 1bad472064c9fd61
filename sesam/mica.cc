// mica.cc - the raw calls into the card agent.
#include "sesam/mica.h"

#include <cstdio>
#include <vector>

#include "logs/trace.h"
#include "platform/texte.h"
#include "sesam/bibliotheques.h"
#include "sesam/galss.h"
#include "sesam/ssv_api.h"

namespace qv {

using namespace plat::litteraux;

namespace {

// Looks up entry point |nom| in the card agent library as type F, anew on each call; a null result
// means the agent is not loaded or lacks that name.
template <typename F>
F* Point(const char* nom) {
  return Bibliotheque(IdBibliotheque::Mica).fonction<F>(nom);
}

// The text of |tampon|, up to its first NUL or its end.
std::string Texte(const std::vector<char>& tampon) {
  std::size_t n = 0;
  while (n < tampon.size() && tampon[n] != '\0') ++n;
  // Cuts at the first NUL, or at the buffer's end when the agent wrote none; e.g. a 64-byte buffer
  // holding "AB\0..." gives "AB".
  return std::string(tampon.data(), n);
}

uint16_t Controle(const char* nom, PresenceCarte* presence, bool tracer = true) {
  *presence = PresenceCarte();
  auto* f = Point<FnMicaControlePresence>(nom);
  if (!f) return kCodeBibliothequeAbsente;
  std::vector<char> serie(kTailleSerieMica, '\0');
  uint8_t etat = 0;
  uint16_t code = f(serie.data(), serie.size(), &etat);
  // The serial number and state are copied only on code 0.
  if (code == 0) {
    presence->numeroSerie = Texte(serie);
    presence->etat = etat;
  }
  // With |tracer| false the code is returned before any trace line is written.
  if (!tracer) return code;
  Tracer(plat::formater("\n%s = %X\n", nom, code) + plat::chaine("Num. de série : "_w) +
         presence->numeroSerie + plat::formater("\nEtat carte : %2.2X\n", presence->etat));
  return code;
}

// A two-step call: |generer| reports the assertion's length, then |recuperer| fills a buffer of
// that length plus one byte.
uint16_t Assertion(const char* generer, const char* recuperer, std::string_view demande,
                   std::string* assertion) {
  assertion->clear();
  auto* g = Point<FnMicaGenererAssertion>(generer);
  auto* r = Point<FnMicaRecupererAssertion>(recuperer);
  // Both entry points are checked first, so the generate step never runs without its retrieve
  // step.
  if (!g || !r) return kCodeBibliothequeAbsente;
  const std::string d(demande);
  int32_t longueur = 0;
  uint16_t code = g(d.c_str(), &longueur);
  Tracer(plat::formater("%s = %X\nLongueur assertion : %d\n", generer, code, longueur));
  if (code != 0) return code;
  // A negative or oversized length is clamped to kTailleAssertionMicaMax - 1; e.g. 70000 becomes
  // 65535, giving a buffer of 65536 bytes.
  if (longueur < 0 || static_cast<std::size_t>(longueur) >= kTailleAssertionMicaMax)
    longueur = static_cast<int32_t>(kTailleAssertionMicaMax - 1);
  // The extra byte stays NUL, so Texte always finds an end inside the buffer.
  std::vector<char> tampon(static_cast<std::size_t>(longueur) + 1, '\0');
  code = r(tampon.data(), tampon.size());
  Tracer(plat::formater("%s = %X\n", recuperer, code));
  if (code == 0) *assertion = Texte(tampon);
  return code;
}

}  // namespace

uint16_t MicaInit() {
  auto* f = Point<FnMicaInit>("MICA_Init");
  if (!f) return kCodeBibliothequeAbsente;
  uint16_t code = f();
  Tracer(plat::formater("MICA_Init = %X", code));
  return code;
}

uint16_t MicaTerminer() {
  auto* f = Point<FnMicaTerminer>("MICA_Terminer");
  if (!f) return kCodeBibliothequeAbsente;
  uint16_t code = f();
  Tracer(plat::formater("MICA_Terminer = %X", code));
  return code;
}

uint16_t MicaLireVersion(std::string* version) {
  version->clear();
  auto* f = Point<FnMicaLireVersion>("MICA_LireVersion");
  if (!f) return kCodeBibliothequeAbsente;
  std::vector<char> tampon(kTailleVersionMica, '\0');
  uint16_t code = f(tampon.data(), tampon.size());
  if (code == 0) *version = Texte(tampon);
  // Traced even on failure, when the version is still empty.
  Tracer(plat::formater("MICA_LireVersion = %X\nVersion MICA : %s\n", code, version->c_str()));
  return code;
}

uint16_t MicaControlePresenceCarteCPS(PresenceCarte* presence, bool tracer) {
  // The substitute agent learns which reader holds the CPS from the module's
  // CPS resource (a real agent knows its readers itself).
  if (auto* f = Point<void(const char*)>("QV_LecteurCps")) f(LireRessourcesLecteurs().ps.c_str());
  return Controle("MICA_ControlePresenceCarteCPS", presence, tracer);
}

uint16_t MicaControlePresenceCarteVitale(PresenceCarte* presence) {
  return Controle("MICA_ControlePresenceCarteVitale", presence);
}

uint16_t MicaAssertionSigneeCPS(std::string_view demande, std::string* assertion) {
  return Assertion("MICA_GenererAssertionSigneeCPS", "MICA_RecupererAssertionSigneeCPS", demande,
                   assertion);
}

uint16_t MicaAssertionVitale(std::string_view demande, std::string* assertion) {
  return Assertion("MICA_GenererAssertionVitale", "MICA_RecupererAssertionVitale", demande,
                   assertion);
}

}  // namespace qv
