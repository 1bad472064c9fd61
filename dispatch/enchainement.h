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
// The rules are the rows of the catalogue (catalogue.h): which bit a step
// holds, when it posts itself again, which step follows, which letter ends
// it; this file only applies them. Command 96 (format and send everything)
// starts such a chain.
#ifndef QUORVANE_DISPATCH_ENCHAINEMENT_H_
#define QUORVANE_DISPATCH_ENCHAINEMENT_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dispatch/catalogue.h"
#include "platform/boucle.h"

namespace qv {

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
// The chained steps that have a unit installed, in increasing order.
std::vector<int> TravauxInstalles();

// What "/Z" does besides ending a caller's acts at once: the invoicing layer
// gives its open invoice up (empty: nothing more).
void InstallerAbandonActes(std::function<void()> abandon);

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
