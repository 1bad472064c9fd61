// boucle_qt.cc - the poll loop with Qt's queue served beside it.
#include "gui/boucle_qt.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace qvgui {

std::unique_ptr<plat::BoucleMessages> NouvelleBoucleQt() {
  plat::SourceExterne qt;
  qt.servir = [] {
    if (QCoreApplication::instance() == nullptr) return;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  };
  qt.attenteMaxMs = kAttenteQtMs;
  return plat::nouvelleBouclePoll(std::move(qt));
}

}  // namespace qvgui
