// zone_clavier.cc - a hot zone's keyboard stand-in.
#include "gui/zone_clavier.h"

#include <QKeyEvent>
#include <QPainter>

namespace qvgui {

ZoneClavier::ZoneClavier(int zone, const QString& nom, QWidget* parent,
                         std::function<void()> gauche, std::function<void()> droit)
    : QAbstractButton(parent), zone_(zone), droit_(std::move(droit)) {
  setObjectName(QString("zoneClavier_%1").arg(zone));
  setAccessibleName(nom);
  setFocusPolicy(Qt::TabFocus);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // The left-click action runs through the clicked signal, which click() raises from the keyboard.
  connect(this, &QAbstractButton::clicked, this, [gauche] { gauche(); });
}

void ZoneClavier::paintEvent(QPaintEvent*) {
  if (!hasFocus()) return;
  // The focus frame: dashed, in the panel's accent, inside the box.
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x2D, 0x5B, 0x8C), 2, Qt::DashLine));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 5, 5);
}

void ZoneClavier::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      click();
      return;
    case Qt::Key_Menu:
      if (droit_) droit_();
      return;
    case Qt::Key_F10:
      // Shift+F10 counts only when a right-click action exists; otherwise the key goes on to the
      // base class.
      if ((e->modifiers() & Qt::ShiftModifier) && droit_) {
        droit_();
        return;
      }
      break;
    default:
      break;
  }
  QAbstractButton::keyPressEvent(e);
}

}  // namespace qvgui
