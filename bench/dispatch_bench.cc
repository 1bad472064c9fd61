// Dispatch overhead of a chained interaction: 1,000 stub steps, each one
// command posted to the command window and run through the whole dispatch
// cycle (trace lines, journal lines, inactivity check, handler lookup, chain
// rule), against the same 1,000 posts to a bare window, in the same run.
//
// BM_PostesNus       baseline: a window that re-posts itself 1,000 times.
// BM_Chaine          letter L: command 67 keeps one unit left 999 times, then
//                    ends the interaction with "L" (one SSV_Retour).
// Counters: us_par_etape (dispatch cost per step) and ratio (chain / bare).
// The trace and journal go to sinks that drop the lines, so the figure is the
// dispatcher's own work, not a disk's.
#include <stdlib.h>

#include <chrono>
#include <memory>
#include <string>

#include "benchmark/benchmark.h"
#include "core/config.h"
#include "core/interaction.h"
#include "dispatch/commandes.h"
#include "dispatch/enchainement.h"
#include "dispatch/retour.h"
#include "logs/trace.h"
#include "module/fenetres.h"
#include "platform/boucle.h"
#include "platform/profil.h"
#include "platform/ui.h"

namespace {

constexpr int kEtapes = 1000;

struct Banc {
  std::unique_ptr<plat::BoucleMessages> boucle;
  plat::UiSansTete ui{[](std::string_view) {}};
  std::string dossier;
  bool pret = false;
};

Banc& banc() {
  static Banc b;
  if (!b.pret) {
    char modele[] = "/tmp/qvdispatchbenchXXXXXX";
    if (mkdtemp(modele) == nullptr) std::abort();
    b.dossier = modele;
    ::setenv("QUORVANE_HOME", b.dossier.c_str(), 1);
    ::setenv("QUORVANE_WINDIR", b.dossier.c_str(), 1);
    plat::viderCacheProfils();
    qv::ReinitialiserConfig();
    qv::g_config.fichierConfig = b.dossier + "/Quorvane.ini";
    b.boucle = plat::nouvelleBouclePoll();
    plat::fixerBoucle(b.boucle.get());
    plat::fixerUi(&b.ui);
    qv::InstallerSortieTrace([](std::string_view) {});
    qv::InstallerSortieJournal([](char, std::string_view) {});
    std::string err;
    if (!qv::CreerFenetres("QUORVANE", &err)) std::abort();
    b.pret = true;
  }
  return b;
}

double MesurerNus() {
  Banc& b = banc();
  int restes = 0;
  plat::HWND h = 0;
  h = b.boucle->creerFenetre(
      [&](plat::HWND, uint32_t m, plat::WPARAM, plat::LPARAM) -> plat::LRESULT {
        if (m == plat::WM_COMMAND && --restes > 0) b.boucle->poster(h, plat::WM_COMMAND, 67, 0);
        return 0;
      });
  restes = kEtapes;
  auto debut = std::chrono::steady_clock::now();
  b.boucle->poster(h, plat::WM_COMMAND, 67, 0);
  b.boucle->tournerJusqua([&] { return restes <= 0; }, 60000);
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
  b.boucle->detruireFenetre(h);
  return s;
}

double MesurerChaine() {
  Banc& b = banc();
  int restes = kEtapes;
  qv::InstallerTravail(
      67, [&](plat::HWND, int) { return --restes > 0 ? qv::Unite::Reste : qv::Unite::Fini; });
  uint64_t retours = qv::NombreRetours();
  auto& e = qv::g_interaction;
  e.modeSsv = 0x81;
  e.modeInitial = 0x81;
  e.interactEnCours = true;
  auto debut = std::chrono::steady_clock::now();
  qv::PosterCommande(67);
  b.boucle->tournerJusqua([&] { return qv::NombreRetours() != retours; }, 60000);
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
  if (restes != 0) std::abort();
  return s;
}

void BM_PostesNus(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(MesurerNus());
}
BENCHMARK(BM_PostesNus)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Chaine(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(MesurerChaine());
}
BENCHMARK(BM_Chaine)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Rapport(benchmark::State& state) {
  double nus = 0, chaine = 0;
  for (auto _ : state) {
    double n = MesurerNus();
    double c = MesurerChaine();
    nus += n;
    chaine += c;
    state.SetIterationTime(n + c);
  }
  double iterations = static_cast<double>(state.iterations());
  state.counters["us_par_etape"] = (chaine - nus) / iterations / kEtapes * 1e6;
  state.counters["ratio"] = nus > 0 ? chaine / nus : 0;
}
BENCHMARK(BM_Rapport)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
