// Round trip of a send between two processes, against a plain Unix-domain
// socketpair ping-pong of the same frame size measured in the same run.
//
// BM_SocketpairPingPong  baseline: 48 bytes there, 48 back, a forked echo.
// BM_EnvoiIpc            envoyerDistant to a forked process running a poll loop
//                        with an attached HoteIpc (frame 48 bytes each way).
// BM_Rapport             both in alternating batches; counters base_par_s,
//                        ipc_par_s and ratio (ipc time / baseline time).
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "benchmark/benchmark.h"
#include "platform/boucle.h"
#include "platform/ipc.h"
#include "platform/ipc_trames.h"

namespace {

// The baseline frame size is the IPC header size, so the socketpair ping-pong moves as many bytes
// each way as a send does.
constexpr size_t kTaille = plat::ipc::kEnTete;

// The setup state that demarrer fills in, the benchmarks read and arreter releases; pairs() holds
// it in a function-local static so every function uses the same one.
struct Pairs {
  pid_t echo = -1;    // baseline echo process
  int sp = -1;        // our end of the socketpair
  pid_t module = -1;  // process with the attached loop
  // The window handle made by the module child and read back through the pipe; zero means setup
  // failed.
  plat::HWND cible = 0;
  std::string dossier;
};

Pairs& pairs() {
  static Pairs p;
  return p;
}

// Loops until all n bytes are read, since a stream read can return fewer. It returns false on end
// of stream or error, which is how the echo child notices that the parent closed its end.
bool lireTout(int fd, char* b, size_t n) {
  size_t f = 0;
  while (f < n) {
    ssize_t k = read(fd, b + f, n - f);
    if (k <= 0) return false;
    f += static_cast<size_t>(k);
  }
  return true;
}

bool ecrireTout(int fd, const char* b, size_t n) {
  size_t f = 0;
  while (f < n) {
    ssize_t k = write(fd, b + f, n - f);
    if (k <= 0) return false;
    f += static_cast<size_t>(k);
  }
  return true;
}

bool demarrer() {
  Pairs& p = pairs();
  char modele[] = "/tmp/qvipcbenchXXXXXX";
  if (mkdtemp(modele) == nullptr) return false;
  p.dossier = modele;
  // Set before either fork, so both children inherit the run directory inside the temporary
  // folder.
  setenv("QUORVANE_RUN_DIR", (p.dossier + "/run").c_str(), 1);

  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
  p.echo = fork();
  // The echo child sends each frame straight back until a read or write fails.
  if (p.echo == 0) {
    close(sv[0]);
    char b[kTaille];
    while (lireTout(sv[1], b, kTaille) && ecrireTout(sv[1], b, kTaille)) {
    }
    _exit(0);
  }
  // The parent closes the child's end, so closing sp later gives the echo child end of stream.
  close(sv[1]);
  p.sp = sv[0];

  int tube[2];
  if (pipe(tube) != 0) return false;
  p.module = fork();
  if (p.module == 0) {
    close(tube[0]);
    auto boucle = plat::nouvelleBouclePoll();
    plat::fixerBoucle(boucle.get());
    std::string err;
    auto hote = plat::HoteIpc::rattacher(*boucle, &err);
    plat::HWND h = boucle->creerFenetre(
        [](plat::HWND, uint32_t msg, plat::WPARAM w, plat::LPARAM l) -> plat::LRESULT {
          // Message 1124 returns w + l, so envoi, which passes l = 1, expects i + 1.
          return msg == 1124 ? static_cast<plat::LRESULT>(w) + l : 0;
        });
    // If attaching failed, a zero handle is sent so the parent fails at once instead of running
    // benchmarks without a target.
    if (!hote) h = 0;
    ecrireTout(tube[1], reinterpret_cast<const char*>(&h), sizeof h);
    close(tube[1]);
    // The loop runs until arreter sends SIGTERM.
    if (h != 0) boucle->tourner();
    _exit(0);
  }
  close(tube[1]);
  // If the child exits before writing, the read sees end of stream and startup fails.
  bool ok = lireTout(tube[0], reinterpret_cast<char*>(&p.cible), sizeof p.cible) && p.cible != 0;
  close(tube[0]);
  return ok;
}

void arreter() {
  Pairs& p = pairs();
  if (p.sp >= 0) close(p.sp);
  // Only children whose fork succeeded are signalled and reaped; -1 from a failed fork, or a child
  // never started, is skipped.
  for (pid_t f : {p.echo, p.module}) {
    if (f > 0) {
      kill(f, SIGTERM);
      waitpid(f, nullptr, 0);
    }
  }
  if (!p.dossier.empty()) std::filesystem::remove_all(p.dossier);
}

void pingPong(benchmark::State* s) {
  char b[kTaille] = {1};
  if (!ecrireTout(pairs().sp, b, kTaille) || !lireTout(pairs().sp, b, kTaille)) {
    s->SkipWithError("socketpair");
  }
}

void envoi(benchmark::State* s, plat::WPARAM i) {
  plat::LRESULT r = 0;
  // The check r == i + 1 rejects a wrong reply, and i changes on each call, so a reply meant for
  // an earlier call also fails.
  if (!plat::envoyerDistant(pairs().cible, 1124, i, 1, nullptr, 5000, &r, nullptr) ||
      r != static_cast<plat::LRESULT>(i) + 1) {
    s->SkipWithError("envoyerDistant");
  }
}

void BM_SocketpairPingPong(benchmark::State& state) {
  for (auto _ : state) pingPong(&state);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SocketpairPingPong);

void BM_EnvoiIpc(benchmark::State& state) {
  plat::WPARAM i = 0;
  for (auto _ : state) envoi(&state, ++i);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EnvoiIpc);

void BM_Rapport(benchmark::State& state) {
  using Monotone = std::chrono::steady_clock;
  // Each iteration times 500 ping-pongs and then 500 sends, so both share the same conditions. For
  // example, 500 sends taking 0.025 s against 0.010 s of ping-pongs gives ratio 2.5.
  constexpr int kLot = 500;
  Monotone::duration base{};
  Monotone::duration ipc{};
  int64_t n = 0;
  plat::WPARAM i = 0;
  for (auto _ : state) {
    auto t0 = Monotone::now();
    for (int k = 0; k < kLot; ++k) pingPong(&state);
    auto t1 = Monotone::now();
    for (int k = 0; k < kLot; ++k) envoi(&state, ++i);
    auto t2 = Monotone::now();
    base += t1 - t0;
    ipc += t2 - t1;
    n += kLot;
  }
  double sb = std::chrono::duration<double>(base).count();
  double si = std::chrono::duration<double>(ipc).count();
  // The rates are skipped if either total is zero, which avoids dividing by zero.
  if (sb > 0 && si > 0) {
    state.counters["base_par_s"] = static_cast<double>(n) / sb;
    state.counters["ipc_par_s"] = static_cast<double>(n) / si;
    state.counters["ratio"] = si / sb;
  }
}
BENCHMARK(BM_Rapport)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!demarrer()) {
    std::fprintf(stderr, "ipc_bench: could not start the peers\n");
    // arreter also cleans up after a partial start, killing whichever children exist and removing
    // the folder.
    arreter();
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  arreter();
  return 0;
}
