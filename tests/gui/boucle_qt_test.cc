// boucle_qt_test.cc - the desktop loop keeps the loop's contract (the poll
// loop's own tests, run on it) and serves Qt's own queue at every level of
// nesting. No display: Qt's offscreen platform.
#include "gui/boucle_qt.h"

#include <stdlib.h>

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/boucle.h"
#include "tests/platform/boucle_contrat.h"

namespace {

// The application object the Qt loop serves, made once for the program.
void Application() {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char nom[] = "boucle_qt_test";
  static char* argv[] = {nom, nullptr};
  static QApplication app(argc, argv);
}

std::unique_ptr<plat::BoucleMessages> BoucleQtAvecApplication() {
  Application();
  return qvgui::NouvelleBoucleQt();
}

}  // namespace

namespace plat {
namespace {

INSTANTIATE_TEST_SUITE_P(Qt, Boucle,
                         ::testing::Values(FabriqueBoucle{"qt", BoucleQtAvecApplication}),
                         NomFabrique);
INSTANTIATE_TEST_SUITE_P(Qt, Tube, ::testing::Values(FabriqueBoucle{"qt", BoucleQtAvecApplication}),
                         NomFabrique);

}  // namespace
}  // namespace plat

namespace {

class BoucleQt : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Application(); }
  void SetUp() override {
    boucle_ = qvgui::NouvelleBoucleQt();
    plat::fixerBoucle(boucle_.get());
  }
  void TearDown() override {
    plat::fixerBoucle(nullptr);
    boucle_.reset();
  }
  std::unique_ptr<plat::BoucleMessages> boucle_;
};

// Posts in order, a send answered at once from inside a procedure, the timer
// only once no post waits, and Qt's timer served inside a nested loop.
TEST_F(BoucleQt, ContratDeLaBoucleEtFileDeQt) {
  std::vector<std::string> vus;
  plat::HWND h = 0;
  h = boucle_->creerFenetre([&](plat::HWND, uint32_t msg, plat::WPARAM w, plat::LPARAM) {
    if (msg == plat::WM_USER) {
      vus.push_back("post" + std::to_string(w));
      if (w == 1)
        vus.push_back("send" + std::to_string(boucle_->envoyer(h, plat::WM_USER + 1, 0, 0)));
    }
    if (msg == plat::WM_USER + 1) return plat::LRESULT{7};
    if (msg == plat::WM_TIMER) {
      vus.push_back("timer");
      boucle_->arreterMinuterie(h, 1);
    }
    return plat::LRESULT{0};
  });
  ASSERT_NE(h, 0);
  ASSERT_TRUE(boucle_->armerMinuterie(h, 1, 10));
  for (int i = 1; i <= 3; ++i) boucle_->poster(h, plat::WM_USER, i, 0);
  bool qt = false;
  QTimer::singleShot(0, [&] {
    // Qt's event, served by the loop; a nested loop inside it still serves
    // the module's timer.
    qt = true;
    boucle_->tournerJusqua([&] { return !vus.empty() && vus.back() == "timer"; }, 5000);
  });
  EXPECT_TRUE(boucle_->tournerJusqua([&] { return qt && vus.size() >= 5; }, 5000));
  EXPECT_EQ(vus, (std::vector<std::string>{"post1", "send7", "post2", "post3", "timer"}));
  boucle_->detruireFenetre(h);
}

TEST_F(BoucleQt, ProfondeurBornee) {
  int plusProfond = 0;
  std::function<void()> descendre = [&] {
    plusProfond = std::max(plusProfond, boucle_->profondeur());
    if (!boucle_->tournerJusqua([&] {
          descendre();
          return true;
        }))
      return;
  };
  descendre();
  EXPECT_EQ(plusProfond, plat::kProfondeurMax);
}

}  // namespace
