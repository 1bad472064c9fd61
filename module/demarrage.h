// demarrage.h - the start of a process: configuration file, instance, hand-over.
//
// A process started with a launch request either becomes the running copy of
// its class name (it creates its windows, publishes its handle and process id
// and posts its first command), or hands the request to the copy already
// running and ends, or, for letter Q with no copy running, only writes the
// closing flag files.
//
// Guarantees:
// - Of two processes started at once with one class name exactly one becomes
//   the running copy (the claim of the message layer is atomic); the other
//   hands over once the first has published its main window.
// - A configuration file found in the current folder is used only when it
//   belongs to the user and no one else may write it.
// - The flag files Start/Stop/Exec are kept only when Param.par exists in the
//   interface directory.
// - A launcher never touches the exchange files of a running copy: the copy
//   resets them itself when it accepts the request.
#ifndef QUORVANE_MODULE_DEMARRAGE_H_
#define QUORVANE_MODULE_DEMARRAGE_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/lancement.h"
#include "platform/ipc.h"

namespace qv {

// Exit codes of the process.
inline constexpr int kSortieNormale = 0;  // orderly close, hand-over done, Q without a copy
inline constexpr int kSortieRefus =
    1;  // request refused (letter, identifier, "Interaction en cours")
inline constexpr int kSortieEchec = 2;  // the module cannot start or reach the running copy

// Time a launcher waits for the running copy (a copy that is starting included).
inline constexpr int kDelaiRechercheMs = 5000;

// Title suffix of a test build.
inline constexpr std::string_view kSuffixeTest =
    "                           << POUR TESTS D'AGREMENT UNIQUEMENT >>";

struct EtatDemarrage {
  std::unique_ptr<plat::HoteIpc> hote;                       // reachability of our windows
  std::unique_ptr<plat::RevendicationClasse> revendication;  // being the running copy
  std::string classePrincipale;                              // "QUORVANE:MAIN" + identifier
  RequeteLancement requete;                                  // the launch request of this process
  // What the composition root starts once the main window is published, and
  // stops before the loop ends (the remote servers).
  std::function<void()> auDemarrage;
  std::function<void()> aLArret;
  // What a front end opens once this process is the running copy, before the
  // windows exist (a launcher never opens a display).
  std::function<void()> avantFenetres;
  // The tick at which this process began its launch (plat::horloge().tic()):
  // the running copy refuses a launch made while an interaction ran.
  uint32_t ticLancement = 0;
};

extern EtatDemarrage g_demarrage;

// The configuration file: <module path>.ini when variant switch 42 fixes the
// name; otherwise the first that exists of <module path><identifiant>.ini,
// <current folder>/<base name>.ini (only a private file of the user) and
// Sesam.ini's Talvenor/Exec with ".ini"; else <module path>.ini.
std::string ResoudreFichierConfig(std::string_view identifiantFichier);

// The main frame window's title: the base name folded to upper-case letters,
// digits and spaces, the product version, " [identifiant]" when there is one,
// and the test-build suffix when variant switch 1 starts with "TEST".
std::string ConstruireTitre(std::string_view identifiant);

enum class IssueDemarrage {
  Executer,  // the running copy: run the message loop
  Terminer,  // the process ends now with the exit code given
};

// Start-up of a process, up to the first command posted. |arguments| are the
// command-line arguments after the program name (UTF-8); |etatAffichage| the
// show state of the process start-up information. plat::boucle() must be set.
// On Terminer, *code is the exit code.
IssueDemarrage DemarrerModule(const std::vector<std::string>& arguments, int etatAffichage,
                              int* code);

// Launcher side: hands the request to the running copy's main window |cible|
// in the documented order (1031 or 1030, 1024, WM_SETTEXT, then the command
// or WM_CLOSE posted). |instant| is the wParam of 1024: kInstantLancement
// and the tick the launch began at, or 0 for none. Returns the exit code.
int TransmettreRequete(plat::HWND cible, uint32_t mode, int etatAffichage,
                       std::string_view parametre, plat::WPARAM instant = 0);

// Releases the claim and the message socket (after the loop ended).
void TerminerModule();

}  // namespace qv

#endif  // QUORVANE_MODULE_DEMARRAGE_H_
