// boucle_test.cc - the headless loop on poll() against the loop's contract.
#include "tests/platform/boucle_contrat.h"

namespace plat {
namespace {

INSTANTIATE_TEST_SUITE_P(Poll, Boucle,
                         ::testing::Values(FabriqueBoucle{"poll",
                                                          [] { return nouvelleBouclePoll(); }}),
                         NomFabrique);
INSTANTIATE_TEST_SUITE_P(Poll, Tube,
                         ::testing::Values(FabriqueBoucle{"poll",
                                                          [] { return nouvelleBouclePoll(); }}),
                         NomFabrique);

}  // namespace
}  // namespace plat
