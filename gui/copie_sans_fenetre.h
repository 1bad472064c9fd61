// copie_sans_fenetre.h - quorvane-desktop started while a headless copy runs.
//
// A start without a launch letter only asks the running copy to show its
// window; a headless copy (the user service, say) has none, so the desktop
// program would end at once with nothing shown. It says so instead, on
// standard error and, with a display, in a box that offers to ask that copy
// to quit so the window can open.
#ifndef QUORVANE_GUI_COPIE_SANS_FENETRE_H_
#define QUORVANE_GUI_COPIE_SANS_FENETRE_H_

#include <string>
#include <vector>

namespace qvgui {

// The running copy's program name ("quorvane", "quorvane-desktop"), or empty
// when no copy of the default instance runs.
std::string ProgrammeDeLaCopie();

// Before the module starts, for a start without arguments: true when it goes
// on as usual; false when the process ends now with *code (the message said).
// |argc| and |argv| serve the box's application object.
bool AccepterCopieSansFenetre(const std::vector<std::string>& arguments, int* argc, char** argv,
                              int* code);

}  // namespace qvgui

#endif  // QUORVANE_GUI_COPIE_SANS_FENETRE_H_
