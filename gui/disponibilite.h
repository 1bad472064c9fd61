// disponibilite.h - which commands this build can run, for the panel and the
// menu.
//
// A front-panel zone, a button or a menu entry whose command has no handler
// yet would only answer "Commande N non disponible": the front end shows it
// greyed with a tooltip instead, and asks again at each refresh, so it comes
// alive by itself the day a layer installs that command.
#ifndef QUORVANE_GUI_DISPONIBILITE_H_
#define QUORVANE_GUI_DISPONIBILITE_H_

#include <string_view>

namespace qvgui {

// The tooltip of a greyed zone, button or entry.
inline constexpr std::string_view kAideIndisponible = "Commande non disponible dans cette version";

// True when the dispatcher can run |commande| now: a handler installed, a
// built-in command (10, 11, 12, 96), or a chained step whose unit of work is
// installed.
bool CommandeDisponible(int commande);

// The command a left click on front-panel zone |zone| runs, or 0 when the
// zone does something of its own (a box, the portal page, the patient record).
int CommandeDeZone(int zone);

}  // namespace qvgui

#endif  // QUORVANE_GUI_DISPONIBILITE_H_
