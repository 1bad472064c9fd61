// boucle_contrat.h - the message loop's contract as parametrised tests, run
// against every implementation of the loop: order of posts, re-entrant sends,
// nested loops and their cap, WM_QUIT, timers on a fake clock, descriptor
// watches, posts from other threads, external payloads, the remote route and
// the busy filter as the module uses it. Each test program that includes this
// file instantiates the suites Boucle and Tube with the loops it has
// (boucle_test.cc the poll loop, the desktop's tests the Qt loop).
#ifndef QUORVANE_TESTS_PLATFORM_BOUCLE_CONTRAT_H_
#define QUORVANE_TESTS_PLATFORM_BOUCLE_CONTRAT_H_

#include "platform/boucle.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "platform/horloge.h"

namespace plat {
namespace {

// Waits that should end at once are bounded generously; a loaded machine must
// not fail the test.
constexpr int kAttenteMaxMs = 10000;
// Used only to see that nothing more comes: a loaded machine can only make the
// check weaker, never fail it.
constexpr int kCourtMs = 30;

// A message number private to the tests. kMsgFd is the message that descriptor watches deliver,
// and kMsgHttp is the one the busy filter below always lets through; the tests choose both
// numbers.
constexpr uint32_t kMsgTest = WM_USER + 1;
constexpr uint32_t kMsgFd = 1032;
constexpr uint32_t kMsgHttp = 1033;

// One implementation of the loop under test.
struct FabriqueBoucle {
  // NomFabrique uses this as the suffix of each instantiated test name, so it must be a valid
  // gtest name: letters, digits and underscores.
  const char* nom;  // the instantiation's suffix
  // Called once per test in SetUp, so every test starts from a fresh loop with no windows, timers
  // or watches.
  std::function<std::unique_ptr<BoucleMessages>()> creer;
};

// Name generator for INSTANTIATE_TEST_SUITE_P, which otherwise numbers the instances; with it, the
// suffix tells which loop failed.
inline std::string NomFabrique(const ::testing::TestParamInfo<FabriqueBoucle>& info) {
  return info.param.nom;
}

class Boucle : public ::testing::TestWithParam<FabriqueBoucle> {
 protected:
  // The fake clock is installed before the loop is created, and the loop is then installed with
  // fixerBoucle, so the loop finds the test's clock from the start.
  void SetUp() override {
    fixerHorloge(&horloge_);
    boucle_ = GetParam().creer();
    fixerBoucle(boucle_.get());
  }
  void TearDown() override {
    // The loop is destroyed first, then both registrations are cleared, so no later test finds a
    // pointer to a destroyed loop or to this test's clock.
    boucle_.reset();
    fixerBoucle(nullptr);
    fixerHorloge(nullptr);
  }

  // Creates window |nom| that writes "nom:msg/wParam" to trace_ for every
  // message other than WM_CREATE / WM_DESTROY, then calls |suite| if given.
  HWND fenetre(const std::string& nom, ProcedureFenetre suite = {}) {
    // nom and suite are captured by copy because the procedure is called long after fenetre
    // returns; references would point at dead locals.
    HWND h = boucle_->creerFenetre([this, nom, suite](HWND w, uint32_t msg, WPARAM wp, LPARAM lp) {
      if (msg != WM_CREATE && msg != WM_DESTROY) {
        trace_.push_back(nom + ":" + std::to_string(msg) + "/" + std::to_string(wp));
      }
      return suite ? suite(w, msg, wp, lp) : 0;
    });
    EXPECT_NE(h, 0);
    return h;
  }

  bool pomper(const std::function<bool()>& fini) {
    // Returns false if |fini| is still false after kAttenteMaxMs, which the tests turn into a
    // failure with ASSERT_TRUE.
    return boucle_->tournerJusqua(fini, kAttenteMaxMs);
  }
  void pomperUnPeu() {
    // The predicate is never true, so this always spends the whole kCourtMs serving whatever is
    // ready; tests use it before checking that nothing more came.
    boucle_->tournerJusqua([] { return false; }, kCourtMs);
  }
  size_t compter(const std::string& entree) const {
    return static_cast<size_t>(std::count(trace_.begin(), trace_.end(), entree));
  }

  // Timers read this clock, so they come due only when a test calls avancer or fixerTic; real time
  // does not move them.
  HorlogeFactice horloge_;
  std::unique_ptr<BoucleMessages> boucle_;
  // Filled only by windows made with fenetre, in the order their procedures ran.
  std::vector<std::string> trace_;
};

// Builds an entry in the same form fenetre writes, so expected traces compare as plain strings.
std::string t(const char* nom, uint32_t msg, WPARAM w) {
  return std::string(nom) + ":" + std::to_string(msg) + "/" + std::to_string(w);
}

// ---------------------------------------------------------------------------
// Windows and handles
// ---------------------------------------------------------------------------

TEST_P(Boucle, LesHwndPortentLePidEtSEpuisentApres255) {
  // Creates 255 windows. Each handle carries the process id, read back by pidDeHwnd, and a nonzero
  // index in its low byte, so the 256th creation fails with 0.
  std::vector<HWND> handles;
  for (int i = 0; i < 255; ++i) {
    HWND h = boucle_->creerFenetre([](HWND, uint32_t, WPARAM, LPARAM) { return 0; });
    ASSERT_NE(h, 0) << i;
    EXPECT_EQ(pidDeHwnd(h), getpid());
    int index = h & 0xFF;
    EXPECT_GE(index, 1);
    handles.push_back(h);
  }
  EXPECT_EQ(boucle_->creerFenetre([](HWND, uint32_t, WPARAM, LPARAM) { return 0; }), 0);
  // Destroying frees the slot: a second destroy fails and the next creation gets the very same
  // handle back, so a stale handle can name a new window.
  ASSERT_TRUE(boucle_->detruireFenetre(handles[100]));
  EXPECT_FALSE(boucle_->estFenetre(handles[100]));
  EXPECT_FALSE(boucle_->detruireFenetre(handles[100]));
  HWND reutilise = boucle_->creerFenetre([](HWND, uint32_t, WPARAM, LPARAM) { return 0; });
  EXPECT_EQ(reutilise, handles[100]);
}

// The procedure receives WM_CREATE and WM_DESTROY while the window is still valid. It may destroy
// its own window in the middle of a send, which then returns the procedure's 0.
TEST_P(Boucle, CreationEtDestructionSontEnvoyeesEtMoinsUnRefuseLaCreation) {
  std::vector<uint32_t> vus;
  HWND h = boucle_->creerFenetre([&](HWND w, uint32_t msg, WPARAM, LPARAM) -> LRESULT {
    vus.push_back(msg);
    if (msg == WM_CREATE || msg == WM_DESTROY) {
      EXPECT_TRUE(boucle_->estFenetre(w));
    }
    if (msg == WM_CLOSE) boucle_->detruireFenetre(w);  // destroys itself while running
    return 0;
  });
  ASSERT_NE(h, 0);
  EXPECT_EQ(boucle_->envoyer(h, WM_CLOSE, 0, 0), 0);
  EXPECT_EQ(vus, (std::vector<uint32_t>{WM_CREATE, WM_CLOSE, WM_DESTROY}));
  EXPECT_FALSE(boucle_->estFenetre(h));

  vus.clear();
  // Answering -1 to WM_CREATE makes creerFenetre return 0, yet WM_DESTROY is still delivered.
  HWND refusee = boucle_->creerFenetre([&](HWND, uint32_t msg, WPARAM, LPARAM) -> LRESULT {
    vus.push_back(msg);
    return msg == WM_CREATE ? -1 : 0;
  });
  EXPECT_EQ(refusee, 0);
  EXPECT_EQ(vus, (std::vector<uint32_t>{WM_CREATE, WM_DESTROY}));
}

// Destroying A drops its two queued posts, its timer (already due after avancer(1000)) and its
// readable pipe. Afterwards posting, sending and arming on A fail, and only B's post is served.
TEST_P(Boucle, DetruireOublieMessagesEnFileMinuteriesEtSurveillances) {
  HWND a = fenetre("A");
  HWND b = fenetre("B");
  int tube[2];
  ASSERT_EQ(pipe(tube), 0);
  ASSERT_TRUE(boucle_->poster(a, kMsgTest, 1, 0));
  ASSERT_TRUE(boucle_->poster(b, kMsgTest, 2, 0));
  ASSERT_TRUE(boucle_->poster(a, kMsgTest, 3, 0));
  ASSERT_TRUE(boucle_->armerMinuterie(a, 9, 100));
  ASSERT_TRUE(boucle_->surveillerFd(tube[0], a, kMsgFd, FD_READ));
  ASSERT_EQ(write(tube[1], "x", 1), 1);

  ASSERT_TRUE(boucle_->detruireFenetre(a));
  horloge_.avancer(1000);
  EXPECT_FALSE(boucle_->poster(a, kMsgTest, 4, 0));
  EXPECT_EQ(boucle_->envoyer(a, kMsgTest, 5, 0), 0);
  EXPECT_FALSE(boucle_->armerMinuterie(a, 9, 100));
  pomperUnPeu();
  EXPECT_EQ(trace_, (std::vector<std::string>{t("B", kMsgTest, 2)}));
  close(tube[0]);
  close(tube[1]);
}

// ---------------------------------------------------------------------------
// Posts and sends
// ---------------------------------------------------------------------------

TEST_P(Boucle, LesPostesSontServisDansLOrdreEntreFenetresEtLesNouveauxPassentEnDernier) {
  HWND a = 0;
  // a is declared first and captured by reference so the procedure can post to its own handle,
  // which exists only once creerFenetre returns. Post 5, made while serving post 1, goes behind
  // posts 2, 3 and 4, which are already queued.
  a = fenetre("A", [&](HWND, uint32_t msg, WPARAM w, LPARAM) -> LRESULT {
    if (msg == kMsgTest && w == 1) boucle_->poster(a, kMsgTest, 5, 0);
    return 0;
  });
  HWND b = fenetre("B");
  boucle_->poster(a, kMsgTest, 1, 0);
  boucle_->poster(b, kMsgTest, 2, 0);
  boucle_->poster(a, kMsgTest, 3, 0);
  boucle_->poster(b, kMsgTest, 4, 0);
  ASSERT_TRUE(pomper([&] { return trace_.size() == 5; }));
  EXPECT_EQ(trace_,
            (std::vector<std::string>{t("A", kMsgTest, 1), t("B", kMsgTest, 2), t("A", kMsgTest, 3),
                                      t("B", kMsgTest, 4), t("A", kMsgTest, 5)}));
}

TEST_P(Boucle, UnEnvoiDepuisUnEnvoiEstReentrant) {
  HWND a = 0, b = 0;
  a = fenetre("A", [&](HWND, uint32_t msg, WPARAM w, LPARAM) -> LRESULT {
    if (msg != kMsgTest) return 0;
    // Sends nest on the stack: A(1) sends to B(2), which sends to A(3) and gets 7. B returns 10 +
    // 7 = 17 and A returns 100 + 17 = 117. No loop runs, so the depth stays 0.
    if (w == 1) return 100 + boucle_->envoyer(b, kMsgTest, 2, 0);
    if (w == 3) return 7;
    return 0;
  });
  b = fenetre("B", [&](HWND, uint32_t msg, WPARAM w, LPARAM) -> LRESULT {
    if (msg == kMsgTest && w == 2) return 10 + boucle_->envoyer(a, kMsgTest, 3, 0);
    return 0;
  });
  EXPECT_EQ(boucle_->envoyer(a, kMsgTest, 1, 0), 117);
  EXPECT_EQ(trace_, (std::vector<std::string>{t("A", kMsgTest, 1), t("B", kMsgTest, 2),
                                              t("A", kMsgTest, 3)}));
  EXPECT_EQ(boucle_->profondeur(), 0);
}

// A handler waits in a nested loop; a send that arrives meanwhile re-enters
// the same procedure at depth 2, and the wait ends on what it did.
TEST_P(Boucle, UnEnvoiAtteintUneProcedureQuiAttendDansUneBoucleImbriquee) {
  bool recu = false;
  int profondeurRecu = 0;
  bool attenteFinie = false;
  HWND a = 0, b = 0;
  // pomper is depth 1 and A's own tournerJusqua is depth 2. B's post is served inside that nested
  // loop, and B's send reaches A at once, so A records depth 2 and answers 33.
  a = fenetre("A", [&](HWND, uint32_t msg, WPARAM w, LPARAM) -> LRESULT {
    if (msg != kMsgTest) return 0;
    if (w == 1) {
      boucle_->poster(b, kMsgTest, 2, 0);
      attenteFinie = boucle_->tournerJusqua([&] { return recu; }, kAttenteMaxMs);
      return 0;
    }
    if (w == 3) {
      recu = true;
      profondeurRecu = boucle_->profondeur();
      return 33;
    }
    return 0;
  });
  LRESULT reponse = 0;
  b = fenetre("B", [&](HWND, uint32_t msg, WPARAM w, LPARAM) -> LRESULT {
    if (msg == kMsgTest && w == 2) reponse = boucle_->envoyer(a, kMsgTest, 3, 0);
    return 0;
  });
  boucle_->poster(a, kMsgTest, 1, 0);
  ASSERT_TRUE(pomper([&] { return attenteFinie; }));
  EXPECT_EQ(reponse, 33);
  EXPECT_EQ(profondeurRecu, 2);
}

TEST_P(Boucle, LesChargesExternesAtteignentLaProcedureEtSurviventALExpediteur) {
  std::string texte;
  std::string donnees;
  uint64_t dwData = 0;
  LPARAM brut = 0;
  HWND h = fenetre("H", [&](HWND, uint32_t msg, WPARAM, LPARAM l) -> LRESULT {
    if (msg == WM_SETTEXT) texte = reinterpret_cast<const char*>(l);
    if (msg == WM_COPYDATA) {
      auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(l);
      dwData = cds->dwData;
      donnees.assign(static_cast<const char*>(cds->lpData), cds->cbData);
    }
    if (msg == kMsgTest) brut = l;
    return 1;
  });
  {
    // c is moved and d copied into the loop, and both go out of scope at the block's end, before
    // anything is served, so the loop must hold its own bytes.
    Charge c;
    c.type = Charge::Texte;
    // Split into two literals because a hex escape takes every following hex digit: written as one
    // literal, the e of "es" would be read as part of the escape.
    c.octets =
        "Donn\xE9"
        "es du patient";
    ASSERT_TRUE(boucle_->posterExterne(h, WM_SETTEXT, 0, 0, std::move(c)));
    Charge d;
    d.type = Charge::Donnees;
    d.dwData = 42;
    // The explicit length keeps the embedded NUL; the procedure receives cbData 3 and the dwData
    // given.
    d.octets = std::string("a\0b", 3);
    ASSERT_TRUE(boucle_->posterExterne(h, WM_COPYDATA, 0, 0, d));
    // An empty payload leaves lParam as passed, here 1234.
    ASSERT_TRUE(boucle_->posterExterne(h, kMsgTest, 0, 1234, Charge{}));
  }
  ASSERT_TRUE(pomper([&] { return trace_.size() == 3; }));
  EXPECT_EQ(texte,
            "Donn\xE9"
            "es du patient");
  EXPECT_EQ(donnees, std::string("a\0b", 3));
  EXPECT_EQ(dwData, 42u);
  EXPECT_EQ(brut, 1234);

  Charge c;
  c.type = Charge::Texte;
  c.octets = "envoi";
  // A send with a payload is served at once and returns the procedure's result, 1.
  EXPECT_EQ(boucle_->envoyerExterne(h, WM_SETTEXT, 0, 0, c), 1);
  EXPECT_EQ(texte, "envoi");
}

TEST_P(Boucle, LesAutresProcessusNeSontAtteintsQueParLaRoute) {
  // A handle with another process id in the bits above the index. With no route set, a send to it
  // returns 0 and a post fails.
  HWND distant = ((getpid() + 1) << kBitsIndex) | 3;
  EXPECT_EQ(boucle_->envoyer(distant, kMsgTest, 1, 2), 0);
  EXPECT_FALSE(boucle_->poster(distant, kMsgTest, 1, 2));

  struct Vu {
    HWND h;
    uint32_t msg;
    WPARAM w;
    LPARAM l;
    std::string charge;
  };
  std::vector<Vu> vus;
  RouteDistante r;
  // The route receives the handle and parameters unchanged, with a null payload for plain calls;
  // its result and return value are what envoyer and poster hand back.
  r.envoyer = [&](HWND h, uint32_t msg, WPARAM w, LPARAM l, const Charge* c, LRESULT* res) {
    vus.push_back({h, msg, w, l, c ? c->octets : "-"});
    *res = 77;
    return true;
  };
  r.poster = [&](HWND h, uint32_t msg, WPARAM w, LPARAM l, const Charge* c) {
    vus.push_back({h, msg, w, l, c ? c->octets : "-"});
    return msg != 0;  // an unreachable peer
  };
  boucle_->fixerRouteDistante(r);
  EXPECT_EQ(boucle_->envoyer(distant, kMsgTest, 1, 2), 77);
  EXPECT_TRUE(boucle_->poster(distant, kMsgTest, 3, 4));
  // The route's false comes back to the caller of poster.
  EXPECT_FALSE(boucle_->poster(distant, 0, 0, 0));
  Charge c;
  c.type = Charge::Texte;
  c.octets = "k";
  EXPECT_EQ(boucle_->envoyerExterne(distant, WM_SETTEXT, 0, 0, c), 77);
  ASSERT_EQ(vus.size(), 4u);
  EXPECT_EQ(vus[0].h, distant);
  EXPECT_EQ(vus[0].w, 1u);
  EXPECT_EQ(vus[0].l, 2);
  EXPECT_EQ(vus[0].charge, "-");
  EXPECT_EQ(vus[1].w, 3u);
  EXPECT_EQ(vus[3].charge, "k");
  // A handle of this process never goes through the route.
  EXPECT_FALSE(boucle_->poster((getpid() << kBitsIndex) | 200, kMsgTest, 0, 0));
  // Index 200 of this process names no window here, and the post fails without reaching the route,
  // which still holds 4 entries.
  EXPECT_EQ(vus.size(), 4u);
}

TEST_P(Boucle, LesPostesDAutresFilsReveillentLaBoucleDansLOrdre) {
  constexpr int kThreads = 4;
  constexpr int kParThread = 2000;
  std::vector<std::vector<int>> recus(kThreads);
  int total = 0;
  HWND h = boucle_->creerFenetre([&](HWND, uint32_t msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg == kMsgTest) {
      recus[w].push_back(static_cast<int>(l));
      ++total;
    }
    return 0;
  });
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; ++k) {
    threads.emplace_back([this, h, k] {
      // The short sleep gives the loop time to start waiting before the posts begin, so the posts
      // must wake it.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      // Each thread's posts must arrive in that thread's order; posts from different threads may
      // interleave freely.
      for (int i = 0; i < kParThread; ++i) ASSERT_TRUE(boucle_->poster(h, kMsgTest, k, i));
    });
  }
  // The pump's result is kept and asserted only after join, because leaving the test with threads
  // still joinable would end the process through std::terminate.
  bool fini = pomper([&] { return total == kThreads * kParThread; });
  for (auto& th : threads) th.join();
  ASSERT_TRUE(fini);
  for (int k = 0; k < kThreads; ++k) {
    SCOPED_TRACE(k);
    ASSERT_EQ(recus[k].size(), static_cast<size_t>(kParThread));
    for (int i = 0; i < kParThread; ++i) ASSERT_EQ(recus[k][i], i);
  }

  // A quit asked by another thread also ends a sleeping loop.
  std::thread q([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // posterFin from another thread ends tourner with the code given, 5.
    boucle_->posterFin(5);
  });
  EXPECT_EQ(boucle_->tourner(), 5);
  q.join();
}

// ---------------------------------------------------------------------------
// Nested loops and WM_QUIT
// ---------------------------------------------------------------------------

// run is depth 1; each handler nests one more loop until the 17th is refused.
TEST_P(Boucle, LeDixSeptiemeNiveauEstRefuse) {
  int profondeurMax = 0;
  int refusA = 0;
  bool refuseAussitot = false;
  int runRefuse = 0;
  bool arret = false;
  HWND h = 0;
  // Each kMsgTest posts another to itself and runs a nested loop that serves it one level deeper,
  // so the depth climbs until the loop refuses to nest.
  h = boucle_->creerFenetre([&](HWND, uint32_t msg, WPARAM, LPARAM) -> LRESULT {
    if (msg != kMsgTest || arret) return 0;
    int d = boucle_->profondeur();
    profondeurMax = std::max(profondeurMax, d);
    boucle_->poster(h, kMsgTest, 0, 0);
    bool ok = boucle_->tournerJusqua([&] { return arret; }, kAttenteMaxMs);
    // A refused nested loop returns false at once. So do the levels ended by the quit below, but
    // by then arret is true, so only the refusal takes this branch.
    if (!ok && !arret) {
      refusA = d;
      // The refusal must leave the depth unchanged, and tourner is refused the same way, returning
      // -1.
      refuseAussitot = boucle_->profondeur() == d;
      runRefuse = boucle_->tourner();
      arret = true;
      // The quit unwinds every level: the outer tourner returns its code 0 and the depth is back
      // to 0.
      boucle_->posterFin(0);
    }
    return 0;
  });
  boucle_->poster(h, kMsgTest, 0, 0);
  EXPECT_EQ(boucle_->tourner(), 0);
  EXPECT_EQ(profondeurMax, kProfondeurMax);
  EXPECT_EQ(refusA, kProfondeurMax);
  EXPECT_TRUE(refuseAussitot);
  EXPECT_EQ(runRefuse, -1);
  EXPECT_EQ(boucle_->profondeur(), 0);
}

// WM_QUIT asked inside a nested loop: messages already queued are still served,
// the nested loop ends (false), the outer run ends with the code, and a later
// loop is not affected.
TEST_P(Boucle, LaFinTermineLaBoucleImbriqueePuisLaBoucleExterieure) {
  bool resultatImbrique = true;
  HWND h = 0;
  // Post 3 was queued before the quit and is still served before the nested loop ends with false.
  // Post 9, made after it, appears in the trace before the outer tourner returns 4.
  h = fenetre("H", [&](HWND, uint32_t msg, WPARAM w, LPARAM) -> LRESULT {
    if (msg != kMsgTest) return 0;
    if (w == 1) {
      boucle_->poster(h, kMsgTest, 2, 0);
      resultatImbrique = boucle_->tournerJusqua([] { return false; }, kAttenteMaxMs);
      boucle_->poster(h, kMsgTest, 9, 0);  // after the quit: not served by this run
    }
    if (w == 2) {
      boucle_->poster(h, kMsgTest, 3, 0);
      boucle_->posterFin(4);
    }
    return 0;
  });
  boucle_->poster(h, kMsgTest, 1, 0);
  EXPECT_EQ(boucle_->tourner(), 4);
  EXPECT_FALSE(resultatImbrique);
  EXPECT_EQ(trace_, (std::vector<std::string>{t("H", kMsgTest, 1), t("H", kMsgTest, 2),
                                              t("H", kMsgTest, 3), t("H", kMsgTest, 9)}));
  trace_.clear();
  // That run used up the quit, so a later pump serves posts normally.
  boucle_->poster(h, kMsgTest, 5, 0);
  EXPECT_TRUE(pomper([&] { return !trace_.empty(); }));
}

TEST_P(Boucle, TournerJusquaExpireSurLHorlogeReelleMemeAvecUneHorlogeFacticeFigee) {
  HWND h = fenetre("H");
  ASSERT_TRUE(boucle_->armerMinuterie(h, 1, 1000));  // never due: the fake clock stands still
  // The 50 ms limit is real time: with the fake clock frozen the timer never comes due, and the
  // wait ends false. With a limit of 0, a predicate that is already true still gives true, so the
  // predicate is checked before any wait.
  EXPECT_FALSE(boucle_->tournerJusqua([] { return false; }, 50));
  EXPECT_TRUE(boucle_->tournerJusqua([] { return true; }, 0));
  EXPECT_TRUE(trace_.empty());
}

// ---------------------------------------------------------------------------
// Timers
// ---------------------------------------------------------------------------

// Periods of 100 ms started at various ticks, some across the 2^32 wrap.
TEST_P(Boucle, LesMinuteriesSontRegroupeesEtSurviventAuTourDuTic) {
  struct Cas {
    const char* id;
    uint32_t depart;
  };
  // For depart 0xFFFFFFFF - 120, after 99 + 251 ms the tick reads 229 while the timer was due at
  // 0xFFFFFFFF - 20, so whether a timer is due must be judged on the wrapped difference, not by
  // comparing ticks.
  const Cas cas[] = {
      {"ordinaire", 1000},
      {"avant_le_tour", 0xFFFFFFFFu - 120},
      {"au_tour", 0xFFFFFFFFu},
      {"apres_le_tour", 0},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    trace_.clear();
    horloge_.fixerTic(c.depart);
    HWND h = fenetre("H");
    ASSERT_TRUE(boucle_->armerMinuterie(h, 7, 100));
    horloge_.avancer(99);
    pomperUnPeu();
    EXPECT_EQ(trace_.size(), 0u);
    horloge_.avancer(251);  // 3.5 periods since the start
    ASSERT_TRUE(pomper([&] { return !trace_.empty(); }));
    pomperUnPeu();
    // Three and a half periods overdue still give one WM_TIMER; missed periods are not made up.
    EXPECT_EQ(trace_, (std::vector<std::string>{t("H", WM_TIMER, 7)}));
    horloge_.avancer(99);  // the next period starts at the delivery
    pomperUnPeu();
    EXPECT_EQ(trace_.size(), 1u);
    horloge_.avancer(1);
    ASSERT_TRUE(pomper([&] { return trace_.size() == 2; }));
    // Stopping succeeds once; a second stop of the same id fails, and no WM_TIMER follows however
    // far the clock moves.
    EXPECT_TRUE(boucle_->arreterMinuterie(h, 7));
    EXPECT_FALSE(boucle_->arreterMinuterie(h, 7));
    horloge_.avancer(1000);
    pomperUnPeu();
    EXPECT_EQ(trace_.size(), 2u);
    // Each case makes its own window, so neither the handle nor the timer carries into the next
    // case.
    boucle_->detruireFenetre(h);
  }
}

TEST_P(Boucle, RearmerUneMinuterieRelanceLaPeriode) {
  HWND h = fenetre("H");
  ASSERT_TRUE(boucle_->armerMinuterie(h, 1, 100));
  horloge_.avancer(80);
  // Re-arming at 80 ms moves the due time to 180: nothing comes at 160, and one WM_TIMER comes at
  // 180.
  ASSERT_TRUE(boucle_->armerMinuterie(h, 1, 100));
  horloge_.avancer(80);
  pomperUnPeu();
  EXPECT_TRUE(trace_.empty());
  horloge_.avancer(20);
  ASSERT_TRUE(pomper([&] { return !trace_.empty(); }));
  EXPECT_EQ(trace_, (std::vector<std::string>{t("H", WM_TIMER, 1)}));
}

TEST_P(Boucle, UneMinuterieAttendQuAucunPosteNeSoitEnFile) {
  HWND h = 0;
  h = fenetre("H", [&](HWND, uint32_t msg, WPARAM w, LPARAM) -> LRESULT {
    if (msg == kMsgTest && w == 1) boucle_->poster(h, kMsgTest, 4, 0);
    return 0;
  });
  ASSERT_TRUE(boucle_->armerMinuterie(h, 2, 100));
  // 500 ms makes the timer overdue before the posts are made. Yet WM_TIMER waits until posts 1, 2
  // and 3, and post 4 added while serving 1, have all been served, and then it comes once.
  horloge_.avancer(500);
  boucle_->poster(h, kMsgTest, 1, 0);
  boucle_->poster(h, kMsgTest, 2, 0);
  boucle_->poster(h, kMsgTest, 3, 0);
  ASSERT_TRUE(pomper([&] { return compter(t("H", WM_TIMER, 2)) == 1; }));
  EXPECT_EQ(trace_,
            (std::vector<std::string>{t("H", kMsgTest, 1), t("H", kMsgTest, 2), t("H", kMsgTest, 3),
                                      t("H", kMsgTest, 4), t("H", WM_TIMER, 2)}));
}

TEST_P(Boucle, UneMinuterieEstServieDansUneBoucleImbriquee) {
  int profondeurTimer = 0;
  bool attenteFinie = false;
  HWND h = 0;
  h = fenetre("H", [&](HWND, uint32_t msg, WPARAM, LPARAM) -> LRESULT {
    if (msg == WM_TIMER) profondeurTimer = boucle_->profondeur();
    if (msg == kMsgTest) {
      boucle_->armerMinuterie(h, 3, 1000);
      // The clock is moved inside the handler, so the timer comes due only in the nested loop,
      // which serves it at depth 2.
      horloge_.avancer(1000);
      attenteFinie = boucle_->tournerJusqua([&] { return profondeurTimer != 0; }, kAttenteMaxMs);
    }
    return 0;
  });
  boucle_->poster(h, kMsgTest, 0, 0);
  ASSERT_TRUE(pomper([&] { return attenteFinie; }));
  EXPECT_EQ(profondeurTimer, 2);
}

// ---------------------------------------------------------------------------
// Descriptor watches
// ---------------------------------------------------------------------------

class Tube : public Boucle {
 protected:
  void SetUp() override {
    Boucle::SetUp();
    // Non-blocking, so the handler's drain loop stops when the pipe is empty instead of hanging. A
    // test sets an end to -1 once it has closed it, and TearDown closes only the others.
    ASSERT_EQ(pipe2(tube_, O_CLOEXEC | O_NONBLOCK), 0);
  }
  void TearDown() override {
    for (int fd : tube_) {
      if (fd >= 0) close(fd);
    }
    Boucle::TearDown();
  }
  int tube_[2] = {-1, -1};
};

// Readable: one message per readiness until the data is read; while many
// posts keep the message waiting in the queue, it is not repeated. Hang-up
// gives FD_CLOSE.
TEST_P(Tube, LisibleDonneUnMessageJusquALaLectureEtRaccrocherDonneFermeture) {
  std::vector<LPARAM> evenements;
  bool lire = true;
  int posts = 0;
  HWND h = boucle_->creerFenetre([&](HWND, uint32_t msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg == kMsgTest) ++posts;
    if (msg != kMsgFd) return 0;
    EXPECT_EQ(w, static_cast<WPARAM>(tube_[0]));
    evenements.push_back(l);
    char tampon[64];
    if (lire) {
      while (read(tube_[0], tampon, sizeof tampon) > 0) {
      }
    }
    // After hang-up the read end stays ready, so the handler unwatches it; the last check counts
    // on no further message.
    if (l & FD_CLOSE) boucle_->oublierFd(tube_[0]);
    return 0;
  });
  ASSERT_TRUE(boucle_->surveillerFd(tube_[0], h, kMsgFd, FD_READ));
  pomperUnPeu();
  EXPECT_TRUE(evenements.empty());

  // The byte is ready while 1000 posts are queued ahead: the descriptor is
  // looked at many times meanwhile, yet one message comes.
  constexpr int kPosts = 1000;
  // The byte is written after the posts, so its message waits behind 1000 posts while the
  // descriptor stays readable.
  for (int i = 0; i < kPosts; ++i) boucle_->poster(h, kMsgTest, 0, 0);
  ASSERT_EQ(write(tube_[1], "a", 1), 1);
  ASSERT_TRUE(pomper([&] { return posts == kPosts && !evenements.empty(); }));
  pomperUnPeu();
  ASSERT_EQ(evenements.size(), 1u);
  EXPECT_EQ(evenements[0], static_cast<LPARAM>(FD_READ));

  // Not read: level triggered, it comes again.
  lire = false;
  ASSERT_EQ(write(tube_[1], "b", 1), 1);
  // With the data left unread, the descriptor is still ready after each message, so messages keep
  // coming; once reading resumes, one more message drains it and they stop.
  ASSERT_TRUE(pomper([&] { return evenements.size() >= 3; }));
  lire = true;
  ASSERT_TRUE(pomper([&] { return evenements.size() >= 4; }));
  size_t n = evenements.size();
  pomperUnPeu();
  EXPECT_EQ(evenements.size(), n);

  close(tube_[1]);
  tube_[1] = -1;
  // Closing the write end is the hang-up, so the next message carries FD_CLOSE.
  ASSERT_TRUE(pomper([&] { return evenements.size() > n; }));
  EXPECT_TRUE(evenements.back() & FD_CLOSE);
  EXPECT_EQ(evenements.back() >> 16, 0);  // no error
  pomperUnPeu();
  EXPECT_EQ(evenements.size(), n + 1);  // unwatched in the handler
}

TEST_P(Tube, FinInscriptibleEtOubliDeLaSurveillance) {
  int vus = 0;
  LPARAM dernier = 0;
  HWND h = boucle_->creerFenetre([&](HWND, uint32_t msg, WPARAM, LPARAM l) -> LRESULT {
    if (msg == kMsgFd) {
      ++vus;
      dernier = l;
      boucle_->oublierFd(tube_[1]);
    }
    return 0;
  });
  // An empty pipe's write end is writable at once, giving FD_WRITE; the handler unwatches it, so
  // only one message comes.
  ASSERT_TRUE(boucle_->surveillerFd(tube_[1], h, kMsgFd, FD_WRITE));
  ASSERT_TRUE(pomper([&] { return vus == 1; }));
  EXPECT_EQ(dernier, static_cast<LPARAM>(FD_WRITE));
  pomperUnPeu();
  EXPECT_EQ(vus, 1);
  EXPECT_FALSE(boucle_->surveillerFd(tube_[0], h + 1, kMsgFd, FD_READ));  // no such window
  EXPECT_FALSE(boucle_->surveillerFd(-1, h, kMsgFd, FD_READ));
}

// ---------------------------------------------------------------------------
// Busy filter
// ---------------------------------------------------------------------------

// The module during a library call: the main frame and command windows answer
// everything but 1033 with 0, external messages get 0, and the module's own
// posted WM_COMMANDs are kept aside and served in order once the call ends.
TEST_P(Boucle, FiltreOccupePendantUnAppelDeBibliotheque) {
  bool occupe = false;
  bool httpVu = false;
  HWND cadre = 0, commandes = 0, autre = 0;
  cadre = fenetre("cadre", [&](HWND, uint32_t msg, WPARAM, LPARAM) -> LRESULT {
    if (msg == kMsgHttp) httpVu = true;
    return 0;
  });
  // While occupe is set, messages for the frame and command windows are judged. kMsgHttp passes, a
  // WM_COMMAND posted from this process is kept aside, and anything else is answered with 0 or,
  // for a post, dropped. Other windows, and any message sent while not busy, pass.
  boucle_->fixerFiltreOccupe([&](HWND h, uint32_t msg, Origine o, bool posted) {
    if (!occupe || (h != cadre && h != commandes)) return Filtre::Passer;
    if (msg == kMsgHttp) return Filtre::Passer;
    if (o == Origine::Locale && posted && msg == WM_COMMAND) return Filtre::Differer;
    return Filtre::RepondreZero;
  });

  commandes = fenetre("cmd", [&](HWND, uint32_t msg, WPARAM w, LPARAM) -> LRESULT {
    if (msg == WM_USER) return 5;
    if (msg != WM_COMMAND || w != 1) return 0;
    // The library call: busy, and pumping messages while it waits.
    occupe = true;
    boucle_->poster(commandes, WM_COMMAND, 2, 0);
    boucle_->poster(autre, kMsgTest, 0, 0);
    // The call waits in a nested loop, which ends when kMsgHttp, posted by autre's procedure,
    // reaches the frame.
    EXPECT_TRUE(boucle_->tournerJusqua([&] { return httpVu; }, kAttenteMaxMs));
    occupe = false;
    // Posted after the busy time, so it follows the kept-aside 2 and 3.
    boucle_->poster(commandes, WM_COMMAND, 4, 0);
    return 0;
  });

  // What reaches the module while the call runs.
  std::vector<LRESULT> reponses;
  autre = fenetre("autre", [&](HWND, uint32_t msg, WPARAM, LPARAM) -> LRESULT {
    if (msg != kMsgTest) return 0;
    Charge c;
    c.type = Charge::Texte;
    c.octets = "A";
    // Both external sends and the local send to commandes get 0 from the filter. Only the last
    // send reaches a procedure, and the added one shows that autre itself answered: hence {0, 0,
    // 0, 1}, and autre:WM_USER in the trace.
    reponses.push_back(boucle_->envoyerExterne(cadre, 1024, 0, 0, c));
    reponses.push_back(boucle_->envoyerExterne(commandes, WM_USER, 0, 0, Charge{}));
    reponses.push_back(boucle_->envoyer(commandes, WM_USER, 0, 0));
    reponses.push_back(boucle_->envoyer(autre, WM_USER, 0, 0) + 1);    // not a main window
    EXPECT_TRUE(boucle_->posterExterne(cadre, 1024, 0, 0, Charge{}));  // dropped
    boucle_->poster(commandes, WM_COMMAND, 3, 0);                      // kept aside
    boucle_->poster(cadre, WM_CLOSE, 0, 0);                            // dropped
    boucle_->poster(cadre, kMsgHttp, 0, 0);                            // served
    return 0;
  });

  boucle_->poster(commandes, WM_COMMAND, 1, 0);
  ASSERT_TRUE(pomper([&] { return compter(t("cmd", WM_COMMAND, 4)) == 1; }));
  pomperUnPeu();
  EXPECT_EQ(reponses, (std::vector<LRESULT>{0, 0, 0, 1}));
  // The kept-aside WM_COMMANDs 2 and 3 are served in order once the call ends, before 4. The
  // dropped messages and those answered with 0 leave no trace.
  EXPECT_EQ(trace_, (std::vector<std::string>{t("cmd", WM_COMMAND, 1), t("autre", kMsgTest, 0),
                                              t("autre", WM_USER, 0), t("cadre", kMsgHttp, 0),
                                              t("cmd", WM_COMMAND, 2), t("cmd", WM_COMMAND, 3),
                                              t("cmd", WM_COMMAND, 4)}));
}

// A descriptor message kept aside stays the only one for its descriptor, and
// is served when the filter lets it pass.
TEST_P(Boucle, UnMessageDeDescripteurDiffereNEstPasRepete) {
  int tube[2];
  ASSERT_EQ(pipe(tube), 0);
  bool differer = true;
  // Only the descriptor message is deferred, and only while differer holds.
  boucle_->fixerFiltreOccupe([&](HWND, uint32_t msg, Origine, bool) {
    return msg == kMsgFd && differer ? Filtre::Differer : Filtre::Passer;
  });
  HWND h = fenetre("H", [&](HWND, uint32_t msg, WPARAM, LPARAM) -> LRESULT {
    char c;
    if (msg == kMsgFd) {
      EXPECT_EQ(read(tube[0], &c, 1), 1);
    }
    return 0;
  });
  ASSERT_TRUE(boucle_->surveillerFd(tube[0], h, kMsgFd, FD_READ));
  ASSERT_EQ(write(tube[1], "x", 1), 1);
  // The byte stays unread while 300 posts go by, so the descriptor remains ready the whole time.
  for (int i = 0; i < 300; ++i) boucle_->poster(h, kMsgTest, 0, 0);
  ASSERT_TRUE(pomper([&] { return trace_.size() == 300; }));
  pomperUnPeu();
  differer = false;
  boucle_->poster(h, kMsgTest, 1, 0);
  ASSERT_TRUE(pomper([&] { return compter(t("H", kMsgTest, 1)) == 1; }));
  pomperUnPeu();
  // One fd message in all, at index 300: after the 300 posts and before post 1, which was queued
  // once the filter let the message pass.
  EXPECT_EQ(compter(t("H", kMsgFd, static_cast<WPARAM>(tube[0]))), 1u);
  EXPECT_EQ(trace_[300], t("H", kMsgFd, static_cast<WPARAM>(tube[0])));  // back at the head
  close(tube[0]);
  close(tube[1]);
}

}  // namespace
}  // namespace plat

#endif  // QUORVANE_TESTS_PLATFORM_BOUCLE_CONTRAT_H_
