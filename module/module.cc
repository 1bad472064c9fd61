/*
 * Runs the module's process around one message loop: only a start that makes this process the
 * running copy watches for stops, runs the loop and frees the libraries; every path then tears
 * down and unsets the loop.
 */
#include "module/module.h"

#include <memory>

#include "module/arret.h"
#include "module/composition.h"
#include "module/demarrage.h"
#include "platform/boucle.h"
#include "platform/ui.h"
#include "sesam/routage.h"

namespace qv {

int ExecuterModule(const std::vector<std::string>& arguments, const FrontalModule& frontal) {
  auto boucle = frontal.creerBoucle ? frontal.creerBoucle() : plat::nouvelleBouclePoll();
  plat::fixerBoucle(boucle.get());
  int code = kSortieNormale;
  InstallerModule();
  g_demarrage.avantFenetres = frontal.ouvrir;
  // A hand-over, refusal or lone Q skips the loop, keeping the code DemarrerModule set.
  if (DemarrerModule(arguments, plat::SW_SHOWNORMAL, &code) == IssueDemarrage::Executer) {
    SurveillerArret();
    code = boucle->tourner();
    OublierArret();
    // The libraries are stopped while the loop still exists.
    LibererBibliotheques();
  }
  if (frontal.fermer) frontal.fermer();
  TerminerModule();
  plat::fixerBoucle(nullptr);
  return code;
}

}  // namespace qv
