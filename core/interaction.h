// interaction.h - the state of the current interaction, one per process.
//
// A request from a calling program (launch letter, message 1024, remote
// request) becomes the flag word Mode_SSV plus a parameter string; commands run
// until the interaction ends and its result goes back to the caller. Every
// subsystem reads and updates this one record; tests start from
// ReinitialiserInteraction().
#ifndef QUORVANE_CORE_INTERACTION_H_
#define QUORVANE_CORE_INTERACTION_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/boucle.h"

namespace qv {

// Documented limits of the interaction's texts.
inline constexpr std::size_t kParametreMax = 1023;  // parameter string (1024-byte buffer)
inline constexpr std::size_t kResultatMax = 2047;   // result text (2048-byte buffer)
inline constexpr std::size_t kIdentifiantInstanceMax = 31;

// Bit 0 of Mode_SSV: the interaction was requested by a calling program.
inline constexpr uint32_t kModeAppelant = 0x00000001;
// Bit 31: the module is asked to close.
inline constexpr uint32_t kModeFermer = 0x80000000;

struct EtatInteraction {
  uint32_t modeSsv = 0;              // Mode_SSV: steps still to run, bit 0 = caller's request
  uint32_t modeInitial = 0;          // snapshot taken when the interaction started
  bool interactEnCours = false;      // Interact_en_cours: a caller's interaction is running
  bool erreurEnAttente = false;      // an error was reported during the current command
  std::string parametre;             // parameter string of the current request (<= kParametreMax)
  char sousCommande = 0;             // sub-command letter of commands 11 and 12; 0 when none
  std::string resultat;              // result text of the last interaction (<= kResultatMax)
  plat::HWND hwndRetour = 0;         // hwndReturn registered by message 1027, used once
  uint32_t messageRetour = 0;        // its return message
  plat::HWND hwndNotification = 0;   // window notified at the end of each interaction
  uint32_t messageNotification = 0;  // 0: no notification
  int etatAffichage = 1;             // remembered show state (messages 1030 and 1031)
  bool modeTerminal = false;         // the command window is free-standing
  plat::HWND hwndPrincipale = 0;     // main frame window
  plat::HWND hwndCommande = 0;       // command window "SSV:MAIN"
  plat::HWND hwndPanneau = 0;        // front panel "GDG:MAIN"
  bool finAppelantConnue = false;    // a caller's interaction has given its result
  uint32_t ticFinAppelant = 0;       // plat::horloge().tic() when the last one gave it
};

extern EtatInteraction g_interaction;

// Back to the state of a process that has just started.
void ReinitialiserInteraction();

}  // namespace qv

#endif  // QUORVANE_CORE_INTERACTION_H_
