// Cost of posting and dispatching messages on the headless loop, against a
// baseline of the same number of push/pop on a std::deque plus a
// std::function call, measured in the same iteration.
//
// Counters: msgs_per_s (the loop), base_msgs_per_s (the baseline) and ratio
// (loop time / baseline time; lower is better).
#include <benchmark/benchmark.h>

#include <chrono>
#include <deque>
#include <functional>

#include "platform/boucle.h"

namespace {

constexpr int kMessages = 1000000;

struct Brut {
  plat::HWND h;
  uint32_t msg;
  plat::WPARAM w;
  plat::LPARAM l;
};

using Monotone = std::chrono::steady_clock;

double secondesDepuis(Monotone::time_point debut) {
  return std::chrono::duration<double>(Monotone::now() - debut).count();
}

// The baseline: what any queue of callbacks costs at least.
double baseline(bool entrelace) {
  std::deque<Brut> file;
  int64_t somme = 0;
  std::function<plat::LRESULT(plat::HWND, uint32_t, plat::WPARAM, plat::LPARAM)> proc =
      [&somme](plat::HWND, uint32_t, plat::WPARAM w, plat::LPARAM) {
        somme += static_cast<int64_t>(w);
        return 0;
      };
  auto debut = Monotone::now();
  if (entrelace) {
    for (int i = 0; i < kMessages; ++i) {
      file.push_back(Brut{1, plat::WM_USER, static_cast<plat::WPARAM>(i), 0});
      Brut b = file.front();
      file.pop_front();
      proc(b.h, b.msg, b.w, b.l);
    }
  } else {
    for (int i = 0; i < kMessages; ++i) {
      file.push_back(Brut{1, plat::WM_USER, static_cast<plat::WPARAM>(i), 0});
    }
    while (!file.empty()) {
      Brut b = file.front();
      file.pop_front();
      proc(b.h, b.msg, b.w, b.l);
    }
  }
  double s = secondesDepuis(debut);
  benchmark::DoNotOptimize(somme);
  return s;
}

// |entrelace| false: post all, then run until consumed. True: each message's
// handler posts the next, so the queue holds one message at a time.
void BM_Boucle(benchmark::State& state) {
  const bool entrelace = state.range(0) != 0;
  auto boucle = plat::nouvelleBouclePoll();
  int recus = 0;
  plat::HWND h = 0;
  h = boucle->creerFenetre([&](plat::HWND, uint32_t msg, plat::WPARAM w, plat::LPARAM) {
    if (msg != plat::WM_USER) return plat::LRESULT{0};
    if (++recus == kMessages) {
      boucle->posterFin(0);
    } else if (entrelace) {
      boucle->poster(h, plat::WM_USER, w + 1, 0);
    }
    return plat::LRESULT{0};
  });
  double tempsBoucle = 0;
  double tempsBase = 0;
  for (auto _ : state) {
    state.PauseTiming();
    tempsBase += baseline(entrelace);
    recus = 0;
    state.ResumeTiming();
    auto debut = Monotone::now();
    if (entrelace) {
      boucle->poster(h, plat::WM_USER, 0, 0);
    } else {
      for (int i = 0; i < kMessages; ++i) boucle->poster(h, plat::WM_USER, i, 0);
    }
    boucle->tourner();
    tempsBoucle += secondesDepuis(debut);
  }
  double total = static_cast<double>(state.iterations()) * kMessages;
  state.SetItemsProcessed(static_cast<int64_t>(total));
  state.counters["msgs_per_s"] = total / tempsBoucle;
  state.counters["base_msgs_per_s"] = total / tempsBase;
  state.counters["ratio"] = tempsBoucle / tempsBase;
}

BENCHMARK(BM_Boucle)->ArgName("entrelace")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
