// attente_retour.h - waiting, as a calling program, for the module's answer.
//
// Besides its return message, the module mirrors the print record to the
// registered window (WM_COPYDATA) each time the front panel clears or
// redraws it; a caller waiting for the answer passes over those.
#ifndef QUORVANE_TESTS_ATTENTE_RETOUR_H_
#define QUORVANE_TESTS_ATTENTE_RETOUR_H_

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/fichiers.h"
#include "platform/qvclient.h"

namespace qvtest {

inline int AttendreRetour(qv_endpoint* ep, int delaiMs, qv_message* m) {
  for (;;) {
    int r = qv_wait(ep, delaiMs, m);
    if (r != QV_OK || m->msg != QV_WM_COPYDATA) return r;
  }
}

// Waits until |condition| holds (what a file of the module's says), looking
// again every 5 ms, for at most |delaiMs|: false when it never came.
inline bool Attendre(const std::function<bool()>& condition, int delaiMs) {
  auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(delaiMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= fin) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The lines of |fichier|, such as the return program's output, one per
// result (none yet: empty).
inline std::vector<std::string> Lignes(const std::string& fichier) {
  std::string texte;
  plat::lireFichier(fichier, &texte);
  std::vector<std::string> v;
  std::istringstream flux(texte);
  for (std::string l; std::getline(flux, l);) v.push_back(l);
  return v;
}

}  // namespace qvtest

#endif  // QUORVANE_TESTS_ATTENTE_RETOUR_H_
