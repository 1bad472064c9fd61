// zone_clavier.h - a front-panel hot zone reachable from the keyboard.
//
// The panel's zones are painted, not widgets: each gets this transparent
// stand-in over its box so Tab reaches it, a focus frame shows where the
// keyboard is, Return or Space acts as a left click and the menu key (or
// Shift+F10) as a right click. The mouse goes through it to the panel, whose
// own hit-testing and tooltips stay as they are.
#ifndef QUORVANE_GUI_ZONE_CLAVIER_H_
#define QUORVANE_GUI_ZONE_CLAVIER_H_

#include <QAbstractButton>
#include <functional>

namespace qvgui {

class ZoneClavier : public QAbstractButton {
  Q_OBJECT

 public:
  // |gauche| and |droit| run the zone's left and right clicks.
  ZoneClavier(int zone, const QString& nom, QWidget* parent, std::function<void()> gauche,
              std::function<void()> droit);
  int zone() const { return zone_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  int zone_;
  std::function<void()> droit_;
};

}  // namespace qvgui

#endif  // QUORVANE_GUI_ZONE_CLAVIER_H_
