// attente_retour.h - waiting, as a calling program, for the module's answer.
//
// Besides its return message, the module mirrors the print record to the
// registered window (WM_COPYDATA) each time the front panel clears or
// redraws it; a caller waiting for the answer passes over those.
#ifndef QUORVANE_TESTS_ATTENTE_RETOUR_H_
#define QUORVANE_TESTS_ATTENTE_RETOUR_H_

#include "platform/qvclient.h"

namespace qvtest {

inline int AttendreRetour(qv_endpoint* ep, int delaiMs, qv_message* m) {
  for (;;) {
    int r = qv_wait(ep, delaiMs, m);
    if (r != QV_OK || m->msg != QV_WM_COPYDATA) return r;
  }
}

}  // namespace qvtest

#endif  // QUORVANE_TESTS_ATTENTE_RETOUR_H_
