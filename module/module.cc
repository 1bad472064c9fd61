#include "module/module.h"

#include <memory>

#include "module/composition.h"
#include "module/demarrage.h"
#include "platform/boucle.h"
#include "platform/ui.h"
#include "sesam/routage.h"

namespace qv {

int ExecuterModule(const std::vector<std::string>& arguments) {
  auto boucle = plat::nouvelleBouclePoll();
  plat::fixerBoucle(boucle.get());
  int code = kSortieNormale;
  InstallerModule();
  if (DemarrerModule(arguments, plat::SW_SHOWNORMAL, &code) == IssueDemarrage::Executer) {
    code = boucle->tourner();
    // The libraries are stopped while the loop still exists.
    LibererBibliotheques();
  }
  TerminerModule();
  plat::fixerBoucle(nullptr);
  return code;
}

}  // namespace qv
