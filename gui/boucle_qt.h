// boucle_qt.h - the desktop front end's message loop.
//
// The module's loop on poll() serving Qt's own queue at every step of every
// level of nesting: posted messages first in first out, re-entrant sends,
// timers only when no post waits, descriptors at any depth and the depth cap
// are the poll loop's own, and Qt's input, painting and timers are served
// before each sleep. A Qt modal dialog is never run by Qt's exec(): the port
// shows it and runs a nested loop of this loop, so sockets and the module's
// messages keep being served while it is open, and no sleep lasts more than
// kAttenteQtMs, so nothing on the GUI thread waits unbounded.
#ifndef QUORVANE_GUI_BOUCLE_QT_H_
#define QUORVANE_GUI_BOUCLE_QT_H_

#include <memory>

#include "platform/boucle.h"

namespace qvgui {

// Longest sleep of the loop, so Qt's timers and cross-thread events are served
// in time (a caret's blink, a repaint asked from another thread).
inline constexpr int kAttenteQtMs = 10;

// The loop; Qt's queue is served once a QApplication exists, so a process
// that only hands its request over never opens a display.
std::unique_ptr<plat::BoucleMessages> NouvelleBoucleQt();

}  // namespace qvgui

#endif  // QUORVANE_GUI_BOUCLE_QT_H_
