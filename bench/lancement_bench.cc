// Launch-to-result round trip of a trivial interaction handed to a running
// copy, against starting /bin/true, both measured in the same run.
//
// The running copy is a forked child running the module's start-up and loop,
// with a handler for command 42 that ends the interaction at once (result
// "P"), so the figure is the launch protocol itself, not a command's work.
//
// BM_BinTrue        baseline: start /bin/true and wait for its end.
// BM_AllerRetour    register a return window (1027), start "quorvane P" as a
//                   launcher (it hands the request over and ends), wait for
//                   the running copy's return message and the launcher's end.
// BM_Rapport        both in alternating batches; counters base_ms,
//                   lancement_ms and ratio (round trip / baseline). Target
//                   below 3.
//
// The quorvane program is the one this build made, or $QV_QUORVANE.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "benchmark/benchmark.h"
#include "dispatch/commandes.h"
#include "module/demarrage.h"
#include "platform/boucle.h"
#include "platform/processus.h"
#include "platform/qvclient.h"

namespace {

namespace fs = std::filesystem;

constexpr int kAttenteMs = 20000;
constexpr uint32_t kMsgRetourBanc = 2000;

struct Banc {
  std::string dossier;
  std::string module;
  pid_t copie = -1;
  qv_hwnd cible = 0;
  qv_endpoint* retour = nullptr;
};

Banc& banc() {
  static Banc b;
  return b;
}

bool demarrer() {
  Banc& b = banc();
  char modele[] = "/tmp/qvlancebenchXXXXXX";
  if (mkdtemp(modele) == nullptr) return false;
  b.dossier = modele;
  fs::create_directories(b.dossier + "/home");
  fs::create_directories(b.dossier + "/run");
  fs::permissions(b.dossier + "/run", fs::perms::owner_all);
  setenv("QUORVANE_HOME", (b.dossier + "/home").c_str(), 1);
  setenv("QUORVANE_WINDIR", (b.dossier + "/home").c_str(), 1);
  setenv("QUORVANE_RUN_DIR", (b.dossier + "/run").c_str(), 1);
  const char* env = getenv("QV_QUORVANE");
  b.module = env ? env : QV_QUORVANE;
  b.copie = fork();
  if (b.copie == 0) {
    auto boucle = plat::nouvelleBouclePoll();
    plat::fixerBoucle(boucle.get());
    qv::InstallerCommande(42, [](plat::HWND, int) { qv::FinInteraction('P', ""); });
    int code = 0;
    if (qv::DemarrerModule({}, 1, &code) == qv::IssueDemarrage::Executer) code = boucle->tourner();
    qv::TerminerModule();
    _exit(code);
  }
  if (b.copie < 0) return false;
  auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAttenteMs);
  while (qv_find_window("QUORVANE:MAIN", 1000, &b.cible) != QV_OK) {
    if (std::chrono::steady_clock::now() > fin) return false;
  }
  return qv_open(nullptr, nullptr, &b.retour) == QV_OK;
}

void arreter() {
  Banc& b = banc();
  qv_close(b.retour);
  if (b.copie > 0) {
    kill(b.copie, SIGKILL);
    waitpid(b.copie, nullptr, 0);
  }
  if (!b.dossier.empty()) fs::remove_all(b.dossier);
}

void binTrue(benchmark::State* s) {
  plat::Processus p;
  int code = -1;
  if (!p.demarrer({"/bin/true"}) || p.attendre(kAttenteMs, &code) != plat::Issue::Termine ||
      code != 0)
    s->SkipWithError("/bin/true");
}

void allerRetour(benchmark::State* s) {
  Banc& b = banc();
  int64_t r = 0;
  if (qv_send(b.cible, 1027, kMsgRetourBanc, qv_endpoint_hwnd(b.retour), 5000, &r) != QV_OK) {
    s->SkipWithError("1027");
    return;
  }
  plat::Processus lanceur;
  if (!lanceur.demarrer({b.module, "P"})) {
    s->SkipWithError("lanceur");
    return;
  }
  qv_message m{};
  bool recu = false;
  while (!recu && qv_wait(b.retour, kAttenteMs, &m) == QV_OK) recu = m.msg == kMsgRetourBanc;
  int code = -1;
  if (!recu || lanceur.attendre(kAttenteMs, &code) != plat::Issue::Termine || code != 0)
    s->SkipWithError("aller-retour");
}

void BM_BinTrue(benchmark::State& state) {
  for (auto _ : state) binTrue(&state);
}
BENCHMARK(BM_BinTrue)->Unit(benchmark::kMillisecond);

void BM_AllerRetour(benchmark::State& state) {
  for (auto _ : state) allerRetour(&state);
}
BENCHMARK(BM_AllerRetour)->Unit(benchmark::kMillisecond);

void BM_Rapport(benchmark::State& state) {
  using Monotone = std::chrono::steady_clock;
  constexpr int kLot = 20;
  Monotone::duration base{};
  Monotone::duration lancement{};
  int64_t n = 0;
  for (auto _ : state) {
    auto t0 = Monotone::now();
    for (int k = 0; k < kLot; ++k) binTrue(&state);
    auto t1 = Monotone::now();
    for (int k = 0; k < kLot; ++k) allerRetour(&state);
    auto t2 = Monotone::now();
    base += t1 - t0;
    lancement += t2 - t1;
    n += kLot;
  }
  double sb = std::chrono::duration<double, std::milli>(base).count();
  double sl = std::chrono::duration<double, std::milli>(lancement).count();
  if (n > 0 && sb > 0) {
    state.counters["base_ms"] = sb / static_cast<double>(n);
    state.counters["lancement_ms"] = sl / static_cast<double>(n);
    state.counters["ratio"] = sl / sb;
  }
}
BENCHMARK(BM_Rapport)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!demarrer()) {
    std::fprintf(stderr, "lancement_bench: could not start the running copy\n");
    arreter();
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  arreter();
  return 0;
}
