// mica.h - the raw calls into the card agent: version, card presence and
// signed assertions.
//
// Stands in for the module's calls to "Mica.dll", which the access layer
// loads and starts (MICA_Init) and releases (MICA_Terminer). Guarantees:
// every call looks its entry point up at once and returns
// kCodeBibliothequeAbsente without calling anything when the agent is not
// loaded or lacks it; texts handed back by the agent are read within the room
// given and always end; each call is traced with its code in the system's
// words, never with the assertion itself.
#ifndef QUORVANE_SESAM_MICA_H_
#define QUORVANE_SESAM_MICA_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

// Room given for the version text, a serial number and an assertion.
inline constexpr std::size_t kTailleVersionMica = 256;
inline constexpr std::size_t kTailleSerieMica = 64;
inline constexpr std::size_t kTailleAssertionMicaMax = 65536;

struct PresenceCarte {
  std::string numeroSerie;
  uint8_t etat = 0;  // kEtatCarteAbsente, kEtatCartePresente, kEtatCarteBloquee
};

uint16_t MicaInit();
uint16_t MicaTerminer();
// MICA_LireVersion: the version text into *version.
uint16_t MicaLireVersion(std::string* version);
// MICA_ControlePresenceCarteCPS / ...Vitale. Without |tracer| the call
// leaves no trace (a watch that asks every second traces only changes).
uint16_t MicaControlePresenceCarteCPS(PresenceCarte* presence, bool tracer = true);
uint16_t MicaControlePresenceCarteVitale(PresenceCarte* presence);
// MICA_GenererAssertionSigneeCPS then MICA_RecupererAssertionSigneeCPS (and
// the Vitale pair): the assertion for |demande| into *assertion.
uint16_t MicaAssertionSigneeCPS(std::string_view demande, std::string* assertion);
uint16_t MicaAssertionVitale(std::string_view demande, std::string* assertion);

}  // namespace qv

#endif  // QUORVANE_SESAM_MICA_H_
