// menu_principal.h - the main window's menu bar, built from the command
// catalogue.
//
// Each entry is a command number of the catalogue with its label and its
// accelerator ("&" before the letter); a choice posts the number to the main
// frame window, as a click on the panel does. An entry is greyed while its
// command has no handler in this build (a tooltip says so) or while the
// module greyed it at start-up; both are asked again each time a menu opens,
// so an entry comes alive with its command. The fourth menu is also the
// panel's pop-up menu (a right click outside its zones).
#ifndef QUORVANE_GUI_MENU_PRINCIPAL_H_
#define QUORVANE_GUI_MENU_PRINCIPAL_H_

#include <functional>
#include <span>

class QMainWindow;
class QMenu;

namespace qvgui {

// One entry: a command and its label (UTF-8), or a separator (commande 0).
struct EntreeMenu {
  int commande;
  const char* libelle;
};

// One menu of the bar: its title and its entries.
struct MenuPrincipal {
  const char* titre;
  std::span<const EntreeMenu> entrees;
};

// Every menu of the bar, in order.
std::span<const MenuPrincipal> MenusPrincipaux();

// Fills |fenetre|'s menu bar; a choice calls |poster| with the command.
// Returns the fourth menu (the panel's pop-up menu).
QMenu* ConstruireMenuPrincipal(QMainWindow* fenetre, std::function<void(int)> poster);

// True when entry |commande| may be chosen now: the command exists in this
// build and the module did not grey it.
bool EntreeDisponible(int commande);

}  // namespace qvgui

#endif  // QUORVANE_GUI_MENU_PRINCIPAL_H_
