// couche.h - what one layer brings to the module: its descriptor.
//
// Each layer above the dispatcher exports one descriptor: the commands it
// serves {number, handler}, the units of work of the chained steps it runs,
// the sub-command letters it serves, the hooks it installs into the layers
// below, and its life cycle (reset, start, stop). The composition root holds
// the list of descriptors and loops over it; what a number is (its name, its
// kind, its chain rule) is the catalogue's (catalogue.h), never the layer's.
#ifndef QUORVANE_DISPATCH_COUCHE_H_
#define QUORVANE_DISPATCH_COUCHE_H_

#include <functional>
#include <string_view>
#include <vector>

#include "dispatch/commandes.h"
#include "dispatch/enchainement.h"
#include "dispatch/sous_commandes.h"

namespace qv {

// The unit of work of one chained step.
struct LigneTravail {
  int numero;
  TravailCommande travail;
};

struct DescripteurCouche {
  std::string_view nom;                          // the layer's folder
  std::vector<LigneCommande> commandes;          // handlers of command numbers
  std::vector<LigneTravail> travaux;             // units of work of chained steps
  std::vector<LigneSousCommande> sousCommandes;  // letters of commands 11 and 12
  std::function<void()> installer;               // the hooks it installs into the layers below
  std::function<void()> reinitialiser;           // its state back to that of a new process
  std::function<void()> demarrer;                // when the module has started
  std::function<void()> arreter;                 // when the module stops
};

// The dispatcher's own descriptor, which also stands for the layers below it
// (core, logs, exchange, dialogs: they cannot name a descriptor): the trace
// pane's and the journal's commands, the XML form of the exchange files, and
// the reset of all of their state.
DescripteurCouche CoucheDispatch();

// Installs the rows and hooks of |couches| in this order.
void InstallerCouches(std::vector<DescripteurCouche> couches);
// Resets |couches| top first (the reverse order); the dispatcher's own reset
// forgets every command, unit and sub-command installed.
void ReinitialiserCouches(std::vector<DescripteurCouche> couches);
// Starts |couches| in order / stops them top first.
void DemarrerCouches(std::vector<DescripteurCouche> couches);
void ArreterCouches(std::vector<DescripteurCouche> couches);

}  // namespace qv

#endif  // QUORVANE_DISPATCH_COUCHE_H_
