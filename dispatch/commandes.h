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

#include "platform/boucle.h"
#include "platform/texte.h"

namespace qv {

using namespace plat::litteraux;

// Text of the error for a command that nothing serves in this build.
inline constexpr const char* kFormatCommandeIndisponible = "Commande %d non disponible";
// Trace name of a number that has no IDM_ name.
inline constexpr std::string_view kNomCommandeInconnue = "IDM inconnu";

// The inactivity limit's message and its title.
inline constexpr std::string_view kTexteInactivite = "Délais d'inactivité du module dépassé"_w;
inline constexpr std::string_view kTitreInactivite = "Fermeture du module";

// Command numbers the dispatcher itself knows by number.
inline constexpr int kCmdQuitter = 10;
inline constexpr int kCmdCommandes = 11;
inline constexpr int kCmdFonctions = 12;
inline constexpr int kCmdInit = 13;
inline constexpr int kCmdMajInstall = 14;

// A handler: the command window and the command number.
using GestionnaireCommande = std::function<void(plat::HWND fenetre, int commande)>;

// One row of a layer's command table: the number, its IDM_ name as the command
// table gives it (kNomCommandeInconnue for a number without one), and its
// handler. The module's composition root installs every layer's rows.
struct LigneCommande {
  int numero;
  std::string_view nom;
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

// ---- Command table -----------------------------------------------------------------

// The IDM_ name of |commande| for the trace, or "IDM inconnu".
std::string_view NomCommande(int commande);

// True when |commande| is a number of the command table (menu entries, the
// numbers reached through commands 11 and 12, chaining and other windows).
bool CommandeConnue(int commande);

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

// Posts |commande| to the command window (a chained step runs after the
// current command). Within a caller's interaction the step holds the
// interaction until it has run. False when there is no command window.
bool PosterCommande(int commande);
// Runs |commande| synchronously through the dispatch cycle (a sub-command).
void EnvoyerCommande(int commande);

// The parameter string as the command trace shows it: for a command whose
// parameter can carry the cardholder PIN (card reads 42, 942, 44, 45, 47, or
// any command of an interaction with the CPS bit 2 or the Vitale bits 4 and
// 8), the leading digits, after an optional "A" for the CPS, become "****";
// the day of a Vitale read's date ("DD/MM/YY", alone or after the code)
// stays.
std::string ParametrePourTrace(int commande, uint32_t mode, std::string_view parametre);

// ---- Start-up of the command window and the inactivity limit --------------------------

struct EtatDispatch {
  bool configDistante = false;       // "Paramètres"/Config_distante at start-up
  uint32_t marque = 0;               // tick of the last command that set the mark
  std::set<int> menusGrises;         // menu entries greyed at start-up (shown by the front end)
  std::multiset<int> etapesPostees;  // steps posted within a caller's interaction, not yet run
};

extern EtatDispatch g_dispatch;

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
