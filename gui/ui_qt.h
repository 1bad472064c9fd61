// ui_qt.h - the user-interface port on Qt Widgets.
//
// Message boxes with the standard icons and the module's "Oui"/"Non"/"OK"
// answers, every dialog of the dialog engine rendered from its controls, pick
// lists, text panes (the trace pane goes to the front panel's window) and the
// main window's show requests. Each modal prompt is shown window-modal and
// waited for in a nested loop of the module's loop (boucle_qt.h), so the
// module keeps serving its sockets and messages meanwhile; a close of the
// module (WM_QUIT) ends the prompt as refused.
#ifndef QUORVANE_GUI_UI_QT_H_
#define QUORVANE_GUI_UI_QT_H_

#include <QString>
#include <map>
#include <string_view>

#include "platform/ui.h"

class QWidget;
class QPlainTextEdit;

namespace qvgui {

// Windows-1252 bytes of the module as a Qt string, and back.
QString VersQt(std::string_view octets1252);
std::string DepuisQt(const QString& s);

class FenetrePrincipale;

class PortUiQt : public plat::PortUi {
 public:
  // |principale| (not owned) parents the prompts and shows the trace pane.
  explicit PortUiQt(FenetrePrincipale* principale);
  ~PortUiQt() override;

  int boiteMessage(std::string_view texte, std::string_view titre, unsigned style) override;
  int executerDialogue(plat::DialogueUi& d) override;
  int choisir(std::string_view titre, const std::vector<std::string>& elements,
              int selection) override;
  void panneau(int id, std::string_view titre, std::string_view contenu) override;
  void fermerPanneau(int id) override;
  void montrer(int etat, bool premierPlan) override;

 private:
  QWidget* parent() const;

  FenetrePrincipale* principale_;
  std::map<int, QPlainTextEdit*> panneaux_;  // the other text panes, one window each
};

// Shows |w| (a dialog) and serves the module's loop until it is closed; its
// QDialog result, or 0 when the loop was asked to end first.
int AttendreFermeture(QWidget* w);

}  // namespace qvgui

#endif  // QUORVANE_GUI_UI_QT_H_
