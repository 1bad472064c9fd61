// suites_reception.h - the processing of returns that follows a reception.
//
// After the kit's call-back of a reception (commands 94 and 95) the module
// runs, in this order: the notices of non-delivery, the service messages,
// "Traduire ARL" repeated while files remain, and the unlock of the lots that
// will get no acknowledgement. That work belongs to the returns; this header
// is the seam between them and the call-back: the returns install their
// functions, the call-back calls what is installed and skips an empty member.
#ifndef QUORVANE_TELETRANS_SUITES_RECEPTION_H_
#define QUORVANE_TELETRANS_SUITES_RECEPTION_H_

#include <functional>

namespace qv {

struct SuitesReception {
  std::function<bool()> avis;        // notices of non-delivery; false = failure
  std::function<bool()> services;    // service messages; false = failure
  std::function<int()> traduireArl;  // one pass of command 69: files remaining, < 0 = failure
  std::function<bool()>
      deverrouillerLotsSansArl;  // lots that will get no acknowledgement; false = failure
};

// Installs |suites| (replacing every member).
void installerSuitesReception(SuitesReception suites);
// What is installed (every member empty until then).
const SuitesReception& suitesReception();
// Back to nothing installed.
void reinitialiserSuitesReception();

}  // namespace qv

#endif  // QUORVANE_TELETRANS_SUITES_RECEPTION_H_
