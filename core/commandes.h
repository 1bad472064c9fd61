// commandes.h - what the command window does with a command (first stage).
//
// Every command arrives as WM_COMMAND at the command window and runs the
// handler registered for its number. A number without a handler is not
// silently dropped: it is an error "Commande %d non disponible", so a caller's
// interaction ends with "E" and that message. FinInteraction is the end of an
// interaction in its minimal form: result code into Param.par Return/Code,
// closing flag files, return message to the registered window.
#ifndef QUORVANE_CORE_COMMANDES_H_
#define QUORVANE_CORE_COMMANDES_H_

#include <functional>
#include <string_view>

#include "platform/loop.h"

namespace qv {

// Text of the error for a command that has no handler.
inline constexpr const char* kFormatCommandeIndisponible = "Commande %d non disponible";

// A handler: the command window and the command number.
using GestionnaireCommande = std::function<void(plat::HWND fenetre, int commande)>;

// Registers |g| for |commande| (an empty function removes it).
void InstallerCommande(int commande, GestionnaireCommande g);

// Forgets every handler.
void ReinitialiserCommandes();

// Runs one command: traces it, runs its handler (or reports it unavailable),
// ends the interaction with "E" when an error was recorded, and clears
// Interact_en_cours when no return window is registered.
void ExecuterCommande(plat::HWND fenetre, int commande);

// End of an interaction with result code |code| and |message|: the flags'
// letter is taken, the notification window told, and, for a caller's
// interaction, the result ("E" and the error's message when an error is
// pending) written into Param.par Return/Code, Stop = "0", Exec deleted, and
// the return message posted to hwndReturn with the result's first character.
void FinInteraction(char code, std::string_view message);

}  // namespace qv

#endif  // QUORVANE_CORE_COMMANDES_H_
