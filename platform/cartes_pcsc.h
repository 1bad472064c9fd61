// cartes_pcsc.h - smart-card readers served by pcsc-lite (pcscd).
//
// The readers a practice plugs in are served by the pcscd daemon; the module
// talks to it through libpcsclite, loaded on first use (see
// BibliothequeParesseuse) so that a program that never touches a reader
// needs only the C library. Each call opens its own context with the daemon
// and closes it before returning: nothing is held between calls.
#ifndef QUORVANE_PLATFORM_CARTES_PCSC_H_
#define QUORVANE_PLATFORM_CARTES_PCSC_H_

#include <string>
#include <string_view>
#include <vector>

namespace plat {

// What the daemon says of one reader.
struct EtatLecteurPcsc {
  bool connu = false;   // the daemon serves a reader of that name
  bool carte = false;   // a card is in it and answers
  bool muette = false;  // a card is in it but gave no answer to reset
  std::string atr;      // the card's answer to reset (bytes), when carte
};

// The names of the readers the daemon serves, in its order. False with *err
// when the library is missing or the daemon does not answer; true with an
// empty list when it answers and serves none.
bool ListerLecteursPcsc(std::vector<std::string>* noms, std::string* err = nullptr);

// The state of reader |nom| now; with a card in it, connects to it (shared)
// to read its answer to reset. False with *err when the daemon does not
// answer or serves no such reader.
bool LireLecteurPcsc(std::string_view nom, EtatLecteurPcsc* etat, std::string* err = nullptr);

// Waits at most |delaiMs| for reader |nom| to differ from |connu| (a card put
// in or taken out), then fills *etat as LireLecteurPcsc. 1: it changed; 0:
// the time ran out with no change (*etat as now); -1: the daemon or the
// reader is gone (*err says why).
int AttendreChangementPcsc(std::string_view nom, bool carteConnue, int delaiMs,
                           EtatLecteurPcsc* etat, std::string* err = nullptr);

// The answer to reset as the national tools show it ("3B 8F 80 ...").
std::string AtrHexa(std::string_view atr);

// Test seam: loads |nom| instead of libpcsclite.so.1 from now on (the
// library's own name when empty).
void fixerNomLibPcsc(std::string nom);

}  // namespace plat

#endif  // QUORVANE_PLATFORM_CARTES_PCSC_H_
