// frontal.h - the desktop front end as the module's process sees it.
//
// Gives ExecuterModule the Qt loop, and, once this process is the running
// copy, opens the display, the main window with its front panel and the Qt
// user-interface port. A process that only hands its request over never
// opens a display; one that cannot open it runs headless (said on stderr).
#ifndef QUORVANE_GUI_FRONTAL_H_
#define QUORVANE_GUI_FRONTAL_H_

#include "module/module.h"

namespace qvgui {

class FenetrePrincipale;

// |argc| and |argv| must outlive the module's run (Qt keeps them).
qv::FrontalModule FrontalQt(int* argc, char** argv);

// The main window while the front end is open (null otherwise).
FenetrePrincipale* FenetreOuverte();

// Opens the display and the window now (tests; FrontalQt does it through its
// hook). False when no display can be opened.
bool OuvrirFrontal(int* argc, char** argv);
// Closes the window and the port; the application object stays for reuse.
void FermerFrontal();

}  // namespace qvgui

#endif  // QUORVANE_GUI_FRONTAL_H_
