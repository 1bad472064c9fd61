// module.h - the headless module's process.
//
// One message loop on the GUI thread: the start-up decides whether this
// process is the running copy (windows created, first command posted, loop
// run until WM_QUIT), a launcher that hands its request to the running copy,
// or a Q with no copy running; then the claim and the message socket are
// released. Prompts go to the headless user-interface port (logged on stderr,
// never blocking) unless another port is installed.
#ifndef QUORVANE_MODULE_MODULE_H_
#define QUORVANE_MODULE_MODULE_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/boucle.h"

namespace qv {

// What a front end brings to the module's process; every member is optional.
struct FrontalModule {
  // The loop of the GUI thread; the headless loop on poll() when empty.
  std::function<std::unique_ptr<plat::BoucleMessages>()> creerBoucle;
  // Once this process is the running copy, before its windows exist: opens
  // the display and installs the front end's user-interface port.
  std::function<void()> ouvrir;
  // After the loop ended, before it is destroyed.
  std::function<void()> fermer;
};

// Runs the module with the command-line arguments after the program name
// (UTF-8, as the shell gives them). Returns the process exit code:
// kSortieNormale (0) after an orderly close, a hand-over or Q without a copy;
// kSortieRefus (1) when the request is refused; kSortieEchec (2) when the
// module cannot start or cannot reach the running copy (core/demarrage.h).
// |frontal| gives the desktop front end its part (default: headless).
int ExecuterModule(const std::vector<std::string>& arguments, const FrontalModule& frontal = {});

}  // namespace qv

#endif  // QUORVANE_MODULE_MODULE_H_
