// commandes.h - the command dispatcher SSV_Command and its command table.
//
// Stands in for the command window's WM_COMMAND: every action of the module,
// whatever its road (menu, front panel, launch letter, remote request, a step
// chained by another command), is a 16-bit command number dispatched here. One
// dispatch cycle traces the command, enforces the inactivity limit, runs the
// handler of the number and, when an error was recorded during the command,
// ends the interaction with "E" (retour.h).
//
// Guarantees:
// - Every number of the command table dispatches: to the handler a subsystem
//   installed (InstallerCommande), to a built-in command (10, 11, 12, 96, the
//   chained steps of enchainement.h), or, when nothing serves it yet, to the
//   error "Commande %d non disponible", so a caller's interaction ends with "E"
//   and that message. A number outside the table does nothing.
// - The parameter string of a command that can carry the cardholder PIN never
//   reaches the trace or the journal in the clear (ParametrePourTrace).
// - The inactivity limit compares ticks by unsigned difference: the wrap of the
//   32-bit millisecond counter never closes the module by itself.
// - An exception that escapes a handler becomes the error report and "E".
#ifndef QUORVANE_DISPATCH_COMMANDES_H_
#define QUORVANE_DISPATCH_COMMANDES_H_

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/catalogue.h"
#include "dispatch/cycle.h"
#include "platform/boucle.h"
#include "platform/texte.h"

namespace qv {

using namespace plat::litteraux;

// The inactivity limit's message and its title.
inline constexpr std::string_view kTexteInactivite = "Délais d'inactivité du module dépassé"_w;
inline constexpr std::string_view kTitreInactivite = "Fermeture du module";

// A handler: the command window and the command number.
using GestionnaireCommande = std::function<void(plat::HWND fenetre, int commande)>;

// One row of a layer's command table: the number (its name and kind are the
// catalogue's, catalogue.h) and its handler. The module's composition root
// installs every layer's rows.
struct LigneCommande {
  int numero;
  GestionnaireCommande gestionnaire;
};

// ---- Handler registry ------------------------------------------------------------

// Registers |g| for |commande|; it takes precedence over the built-in command of
// that number. An empty function removes it.
void InstallerCommande(int commande, GestionnaireCommande g);
// Registers every row of |lignes|.
void InstallerTable(std::vector<LigneCommande> lignes);

// Forgets every installed handler, unit of work (enchainement.h) and
// sub-command action (sous_commandes.h), and resets the dispatcher's state.
void ReinitialiserCommandes();

// The numbers installed (InstallerCommande), in increasing order.
std::vector<int> CommandesInstallees();

// ---- Dispatch cycle -------------------------------------------------------------------

// One dispatch cycle of |commande| at the command window |fenetre|, in
// this order:
// - traces "\n\n" and ">> SSV_Command <name> : id=..., Param=..." (the PIN
//   masked) and journals it ('#');
// - with "Paramètres"/Config_distante on at start-up, closes the module
//   ("Délais d'inactivité du module dépassé", main frame window destroyed, the
//   command not run) when Timeout seconds have passed since the last mark;
//   otherwise sets the mark to now unless Mode_APISV is on;
// - runs the handler;
// - traces ">> SSV_Command fin : ..." with "-->0" when no hwndReturn is
//   registered, and journals it ('*');
// - ends the interaction with " " (that is "E") when an error was recorded;
// - clears Interact_en_cours when no hwndReturn is registered and the
//   interaction ended during the command or has no step left: no flag bit
//   and no step posted within it (PosterCommande) still to run.
void SSV_Command(plat::HWND fenetre, int commande);

// The command window's WM_COMMAND entry (the same cycle).
void ExecuterCommande(plat::HWND fenetre, int commande);

// The parameter string as the command trace shows it: for a command whose
// parameter can carry the cardholder PIN (card reads 42, 942, 44, 45, 47, or
// any command of an interaction with the CPS bit 2 or the Vitale bits 4 and
// 8), the leading digits, after an optional "A" for the CPS, become "****";
// the day of a Vitale read's date ("DD/MM/YY", alone or after the code)
// stays.
std::string ParametrePourTrace(int commande, uint32_t mode, std::string_view parametre);

// ---- Start-up of the command window and the inactivity limit --------------------------

// The menu entries disabled at start-up from the configuration as it stands:
// 20, 38, 931, 31, 140, 141, 142, 9142 and 305 unless "Terminal"/Debug is on
// in a test build; 987 unless one of Synchro_distante_FSE, Synchro_distante,
// Canal_distant is on; 997, 97 and 898 unless Synchro_distante_FSE; 99 unless
// Synchro_distante_Lots; 128 and 108 always; 130 when |actesAbsente|, 131
// when |ccamAbsente| (the companion libraries).
std::set<int> MenusGrisesAuDemarrage(bool actesAbsente, bool ccamAbsente);

// Whether menu entry |commande| was greyed at start-up.
bool MenuGrise(int commande);

// Start of the command window |commande|: reads Config_distante, sets the
// inactivity mark, computes the greyed entries, then sends command 14 and
// posts command 13 when the library layer has installed them.
void DemarrerFenetreCommande(plat::HWND commande);

// End of an interaction, the name the first callers used (retour.h: SSV_Retour).
void FinInteraction(char code, std::string_view message);

}  // namespace qv

#endif  // QUORVANE_DISPATCH_COMMANDES_H_
