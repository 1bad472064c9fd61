// quorvane: the headless module. Everything happens in the core library.
#include <cstdio>
#include <string>
#include <vector>

#include "core/aide_programme.h"
#include "module/demarrage.h"
#include "module/module.h"
#include "platform/secret.h"

namespace {

// Usage text handed to RepondreAideOuVersion through kFiche; its exit statuses 0, 1 and 2 are the
// kSortieNormale, kSortieRefus and kSortieEchec codes that module.h gives for ExecuterModule.
constexpr const char* kAide =
    "Usage: quorvane [LETTER[PARAMETERS]]\n"
    "  or:  quorvane ?xID\n"
    "The headless Quorvane invoicing module for SESAM-Vitale.\n"
    "\n"
    "The first start becomes the running copy: it loads the SESAM-Vitale libraries and\n"
    "serves requests until it is closed. A later start hands its request to that copy\n"
    "and ends at once. A calling program drives the module with:\n"
    "  launch letters    quorvane P1234S1 (read the CPS card with its code and billing\n"
    "                    situation), V (read the Vitale card), @ (the acts of Actes.par,\n"
    "                    then the invoice), L (lots), F (transmission file), Q (close)\n"
    "  window messages   the C library libquorvane-client.so (header <qvclient.h>,\n"
    "                    pkg-config quorvane-client) or the qvmsg tool; the running copy's\n"
    "                    class name is QUORVANE:MAIN followed by the instance identifier\n"
    "  exchange files    the .par files of the interface directory (qvprofile reads and\n"
    "                    writes them); dialogs and errors are captured there for the\n"
    "                    caller with Capture_Dialogues=O and Capture_Erreurs=O\n"
    "  TCP protocol      the line protocol, with Serveur_TCP=O (127.0.0.1, port\n"
    "                    Serveur_port)\n"
    "Settings are keys of sections of Quorvane.ini (Paramètres, Répertoires, SESAM-Vitale).\n"
    "?xID (or ?0ID, ?IID) starts or reaches instance ID, with its own class name\n"
    "QUORVANE:MAIN<ID> and settings Quorvane<ID>.ini; a background letter names it as X?xID.\n"
    "\n"
    "Folders:\n"
    "  $QUORVANE_HOME          the module's folder (default ~/.local/share/quorvane); its\n"
    "                          settings are Quorvane.ini (Quorvane<ID>.ini) there\n"
    "  $QUORVANE_WINDIR        where Sesam.ini and galss.ini are (default: the module's folder)\n"
    "  $XDG_RUNTIME_DIR/quorvane\n"
    "                          the sockets of the running copies (without\n"
    "                          XDG_RUNTIME_DIR: $QUORVANE_HOME/run)\n"
    "  $XDG_CONFIG_HOME/quorvane\n"
    "                          this machine's own settings (default ~/.config/quorvane)\n"
    "  Répertoires/Interface   the exchange files (default: the module's folder)\n"
    "  Répertoires/FSE, Lots, Fichiers\n"
    "                          invoices, lots, transmission files (default the\n"
    "                          sub-folders FSE, Lots and B2 of the module's folder)\n"
    "  Répertoires/API         the SESAM-Vitale libraries, in its lib sub-folder; the file of\n"
    "                          each is SESAM-Vitale/Librairie_SSV, _SRT, _STS, _GALSS, _CPS,\n"
    "                          _LEC, _MICA (default libssvw32.so ...)\n"
    "With none set, the module uses the substitute libraries installed beside it\n"
    "(<prefix>/lib/quorvane, /usr/lib/quorvane from the package), which say\n"
    "\"SIMULATION\", and a first start copies the demo readers and tables\n"
    "(<prefix>/share/quorvane/demo) into the module's folder ($QUORVANE_SIMU_DIR, default\n"
    "$QUORVANE_HOME/simu, and Tables) with a galss.ini naming the readers CPS and VITALE.\n"
    "\n"
    "Exit status:\n"
    "  0  the module closed normally, the request was handed to the running copy, or\n"
    "     Q found no copy running\n"
    "  1  the request was refused (unknown letter, invalid instance identifier,\n"
    "     \"Interaction en cours\")\n"
    "  2  the module could not start or could not reach the running copy\n";

// Bundles the program name, the usage text and kSortieEchec (2), the status module.h gives when
// the module cannot start.
constexpr qv::FicheProgramme kFiche{"quorvane", kAide, qv::kSortieEchec};

}  // namespace

// The order matters: help or version first, then the memory guard, then the arguments are copied
// and wiped, and only then does the module start and wait.
int main(int argc, char** argv) {
  // "-" is no launch letter: these two can never be a caller's request.
  int code = 0;
  // When RepondreAideOuVersion handles the arguments, it sets code and main returns at once, so no
  // loop, window or library is ever started for such a call.
  if (qv::RepondreAideOuVersion(kFiche, argc, argv, &code)) return code;
  // The cardholder's code may reach this process: no core dump may hold it,
  // and no other process of the user may read it from our memory.
  std::string err;
  // A failed guard is only reported on stderr: the module still starts, without that protection.
  if (!plat::interdireVidageMemoire(&err)) std::fprintf(stderr, "quorvane : %s\n", err.c_str());
  // Nor from the command line, which every local user can read: the request
  // is copied, then its bytes are wiped, before anything waits.
  std::vector<std::string> arguments(argv + 1, argv + argc);
  // The vector already holds its own copies, so wiping argv after the copy leaves the request
  // intact for ExecuterModule.
  plat::effacerArguments(argc, argv);
  // The exit status is ExecuterModule's, run here with the default headless front end.
  return qv::ExecuterModule(arguments);
}
