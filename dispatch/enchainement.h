// enchainement.h - the steps of one interaction chained by the flag word.
//
// Inside one interaction the handlers post the next step according to the
// bits of Mode_SSV still set. Long jobs run one unit per command: the step
// keeps its own bit while units remain and posts itself again, and clears it
// when nothing is left. This layer holds those rules (which step follows which,
// which result letter ends the chain); the subsystem that does the work
// installs only its unit of work (InstallerTravail).
//
// Guarantees:
// - Once an error is pending (the error report reduced the flag word to bit 0)
//   no further step is posted; the dispatcher ends the interaction with "E".
// - A step with no unit installed is "Commande %d non disponible".
// Rules held here: 61 (acts) then 64; 64 (format) then 65 when securing
// follows; 65; 67 (lots) then 68; 68 (files) then 92 or 90; 69 (ARL); 70
// (NOEMIE); 90, 91, 92 and their background variants 93, 94, 95 with the
// reception chain; 96 (format and send everything); 80 with letter U; 300
// with letter B.
#ifndef QUORVANE_DISPATCH_ENCHAINEMENT_H_
#define QUORVANE_DISPATCH_ENCHAINEMENT_H_

#include <cstdint>
#include <functional>
#include <string>

#include "platform/boucle.h"

namespace qv {

// Bits of Mode_SSV read by the chain rules.
inline constexpr uint32_t kBitCps = 0x00000002;
inline constexpr uint32_t kBitActes = 0x00000010;
inline constexpr uint32_t kBitSecuriser = 0x00000020;
inline constexpr uint32_t kBitFormater = 0x00000040;
inline constexpr uint32_t kBitLots = 0x00000080;
inline constexpr uint32_t kBitFichiers = 0x00000100;
inline constexpr uint32_t kBitEnvoyer = 0x00000200;
inline constexpr uint32_t kBitRecevoir = 0x00000400;
inline constexpr uint32_t kBitEmettreFond = 0x00000800;
inline constexpr uint32_t kBitRecevoirFond = 0x00001000;
inline constexpr uint32_t kBitEmRecevoirFond = 0x00002000;
inline constexpr uint32_t kBitQuittance = 0x00004000;
inline constexpr uint32_t kBitTla = 0x00008000;
inline constexpr uint32_t kBitArl = 0x00010000;
inline constexpr uint32_t kBitNoemie = 0x10000000;

// What one unit of work leaves behind.
enum class Unite {
  Fini,   // nothing is left: the step clears its bit and chains on
  Reste,  // units remain: the step posts itself again
};

// The work of one unit of command |commande|. An error goes through the error
// report (exchange/erreurs.h); the value returned then does not matter.
using TravailCommande = std::function<Unite(plat::HWND fenetre, int commande)>;

// Installs the unit of work of chained step |commande| (empty: removes it).
void InstallerTravail(int commande, TravailCommande t);
// Forgets every unit of work (and the acts' give-up below).
void ReinitialiserTravaux();

// What "/Z" does besides ending a caller's acts at once: the invoicing layer
// gives its open invoice up (empty: nothing more).
void InstallerAbandonActes(std::function<void()> abandon);

// True when |commande| is a step whose chaining this layer holds.
bool EtapeEnchainee(int commande);

// Runs step |commande| (unit of work, then its chaining rule). False when the
// step has no unit installed (the dispatcher reports it unavailable).
bool ExecuterEtape(plat::HWND fenetre, int commande);

// The message the result letter of the step now running carries (its status
// text); forgotten once used.
void FixerMessageFinEtape(std::string message);

// Command 96: "Tout formater et télétransmettre ?"; unless the answer is no,
// sets bits 80, 100, 200 and 400, clears the parameter string and posts 67.
void CommandeFormaterEtTransmettre();

}  // namespace qv

#endif  // QUORVANE_DISPATCH_ENCHAINEMENT_H_
