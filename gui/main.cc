// quorvane-desktop: the module with its front panel in a window. Same
// command line as quorvane; a launch letter hands over to whichever copy runs.
#include <cstdio>
#include <string>
#include <vector>

#include "core/aide_programme.h"
#include "gui/copie_sans_fenetre.h"
#include "gui/frontal.h"
#include "module/demarrage.h"
#include "module/module.h"
#include "platform/secret.h"

namespace {

constexpr const char* kAide =
    "Usage: quorvane-desktop [LETTER[PARAMETERS]]\n"
    "  or:  quorvane-desktop ?xID\n"
    "The Quorvane invoicing module for SESAM-Vitale with its front panel in a window.\n"
    "\n"
    "The same module and command line as quorvane (see quorvane --help): the first\n"
    "start becomes the running copy and shows the front panel (status, the CPS, Vitale\n"
    "and invoice lights, the practitioner, patient and acts, the trace pane); a later\n"
    "start, of either program, hands its launch letter to that copy and ends at once.\n"
    "Files dropped on the panel are taken as the headless module takes them.\n"
    "Without a display (no DISPLAY nor WAYLAND_DISPLAY) it runs headless.\n"
    "\n"
    "Exit status:\n"
    "  0  the module closed normally, or the request was handed to the running copy\n"
    "  1  the request was refused\n"
    "  2  the module could not start or could not reach the running copy\n";

constexpr qv::FicheProgramme kFiche{"quorvane-desktop", kAide, qv::kSortieEchec};

}  // namespace

int main(int argc, char** argv) {
  int code = 0;
  if (qv::RepondreAideOuVersion(kFiche, argc, argv, &code)) return code;
  // As the headless program: no core dump and no reading of our memory may
  // give the cardholder's code away, nor the command line.
  std::string err;
  if (!plat::interdireVidageMemoire(&err))
    std::fprintf(stderr, "quorvane-desktop : %s\n", err.c_str());
  std::vector<std::string> arguments(argv + 1, argv + argc);
  plat::effacerArguments(argc, argv);
  // Qt sees only the program's name: the request is the module's.
  static int argcQt = 1;
  // A headless copy has no window to show: said, and offered to close.
  if (!qvgui::AccepterCopieSansFenetre(arguments, &argcQt, argv, &code)) return code;
  return qv::ExecuterModule(arguments, qvgui::FrontalQt(&argcQt, argv));
}
