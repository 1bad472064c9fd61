// quorvane-desktop: the module with its front panel in a window. Same
// command line as quorvane; a launch letter hands over to whichever copy runs.
#include <cstdio>
#include <string>
#include <vector>

#include "gui/frontal.h"
#include "module/module.h"
#include "platform/secret.h"

int main(int argc, char** argv) {
  // As the headless program: no core dump and no reading of our memory may
  // give the cardholder's code away, nor the command line.
  std::string err;
  if (!plat::interdireVidageMemoire(&err))
    std::fprintf(stderr, "quorvane-desktop : %s\n", err.c_str());
  std::vector<std::string> arguments(argv + 1, argv + argc);
  plat::effacerArguments(argc, argv);
  // Qt sees only the program's name: the request is the module's.
  static int argcQt = 1;
  return qv::ExecuterModule(arguments, qvgui::FrontalQt(&argcQt, argv));
}
