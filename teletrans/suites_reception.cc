// suites_reception.cc - the installed processing of returns.
#include "teletrans/suites_reception.h"

#include <utility>

namespace qv {

namespace {

SuitesReception& Suites() {
  static SuitesReception s;
  return s;
}

}  // namespace

void installerSuitesReception(SuitesReception suites) {
  Suites() = std::move(suites);
}

const SuitesReception& suitesReception() {
  return Suites();
}

void reinitialiserSuitesReception() {
  Suites() = {};
}

}  // namespace qv
