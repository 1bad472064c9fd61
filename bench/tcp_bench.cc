// Requests over the module's TCP line protocol, against a minimal poll-based
// echo server of the same framing measured in the same run.
//
// BM_EchoPoll   baseline: "TEST://" to a forked poll() server that answers
//               each framed request with a fixed answer of the module's size.
// BM_TestTcp    "TEST://" to a real module process serving TCP on loopback.
// BM_Rapport    both in alternating batches over one connection each;
//               counters echo_par_s, tcp_par_s, debit (tcp throughput /
//               echo throughput), p99_us_echo and p99_us_tcp.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "benchmark/benchmark.h"

namespace {

namespace fs = std::filesystem;
using Monotone = std::chrono::steady_clock;

// Every frame ends with this marker in both directions; lireReponse and servirEcho cut frames on
// it, so a frame's body must not contain it.
constexpr std::string_view kFin = "\r\n.\r\n";
constexpr std::string_view kRequete = "TEST://\r\n.\r\n";

// State shared by demarrer, the benchmarks and arreter: the temporary folder, both child pids (-1
// until forked), one connected socket to each server, and each socket's unread bytes.
struct Pairs {
  std::string dossier;
  pid_t module = -1;
  pid_t echo = -1;
  int versModule = -1;
  int versEcho = -1;
  // Kept per connection because one read can take in bytes past the answer, such as a pushed
  // update; those bytes must stay with the socket they came from.
  std::string reste;  // bytes read past the last answer, per connection
  std::string resteEcho;
};

// A function-local static, so main, the benchmarks and arreter all see the same sockets and pids.
Pairs& pairs() {
  static Pairs p;
  return p;
}

// Binding to port 0 lets the kernel choose a free port, which getsockname writes back into *port;
// on any failure it returns -1 with no socket left open.
int ecouterLocal(uint16_t* port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t l = sizeof a;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 8) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

int connecterLocal(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  int un = 1;
  // Without TCP_NODELAY, Nagle's algorithm could hold back the small request frames and add delay
  // to every timed round trip.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &un, sizeof un);
  return fd;
}

// write may take only part of the bytes, so it loops on the rest; an error or a zero write returns
// false, and with SIGPIPE ignored in main a closed peer gives false instead of ending the process.
bool ecrireTout(int fd, std::string_view o) {
  while (!o.empty()) {
    ssize_t k = write(fd, o.data(), o.size());
    if (k <= 0) return false;
    o.remove_prefix(static_cast<size_t>(k));
  }
  return true;
}

// Reads until one whole answer (updates pushed between answers are skipped).
bool lireReponse(int fd, std::string* reste, std::string* reponse) {
  char b[4096];
  for (;;) {
    size_t pos = reste->find(kFin);
    if (pos != std::string::npos) {
      std::string trame = reste->substr(0, pos);
      reste->erase(0, pos + kFin.size());
      if (trame.rfind("UPDATE://", 0) == 0) continue;
      *reponse = std::move(trame);
      return true;
    }
    ssize_t k = read(fd, b, sizeof b);
    // On end of stream or error it returns false, and any partial frame stays in *reste.
    if (k <= 0) return false;
    reste->append(b, static_cast<size_t>(k));
  }
}

// The baseline: one poll() loop, a buffer per connection, one fixed answer
// per framed request.
[[noreturn]] void servirEcho(int ecoute, const std::string& reponse) {
  // The listening socket stays at index 0; each accepted client is appended after it.
  std::vector<pollfd> fds = {{ecoute, POLLIN, 0}};
  std::map<int, std::string> tampons;
  const std::string trame = reponse + std::string(kFin);
  char b[4096];
  for (;;) {
    if (poll(fds.data(), fds.size(), -1) < 0) _exit(1);
    // Walking backwards means erasing fds[i] only shifts entries already visited, and clients
    // appended during this pass are left for the next poll.
    for (size_t i = fds.size(); i-- > 0;) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == ecoute) {
        int c = accept4(ecoute, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) {
          int un = 1;
          setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &un, sizeof un);
          fds.push_back({c, POLLIN, 0});
        }
        continue;
      }
      int c = fds[i].fd;
      ssize_t k = read(c, b, sizeof b);
      if (k <= 0) {
        close(c);
        tampons.erase(c);
        fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
        continue;
      }
      std::string& t = tampons[c];
      t.append(b, static_cast<size_t>(k));
      // One answer per complete frame, so two requests arriving in one read get two answers; a
      // partial frame's bytes wait in the buffer for the next read.
      for (size_t pos; (pos = t.find(kFin)) != std::string::npos;) {
        t.erase(0, pos + kFin.size());
        ecrireTout(c, trame);
      }
    }
  }
}

bool demarrer() {
  Pairs& p = pairs();
  // mkdtemp replaces the XXXXXX in place, so the array must be writable.
  char modele[] = "/tmp/qvtcpbenchXXXXXX";
  if (mkdtemp(modele) == nullptr) return false;
  p.dossier = modele;
  const std::string home = p.dossier + "/home";
  std::error_code ec;
  fs::create_directories(home + "/Tables", ec);
  fs::create_directories(p.dossier + "/run", ec);
  fs::permissions(p.dossier + "/run", fs::perms::owner_all, ec);
  fs::copy(std::string(QV_SOURCE_DIR) + "/data/demo/Tables", home + "/Tables",
           fs::copy_options::recursive, ec);
  if (ec) return false;
  setenv("QUORVANE_HOME", home.c_str(), 1);
  setenv("QUORVANE_WINDIR", home.c_str(), 1);
  setenv("QUORVANE_RUN_DIR", (p.dossier + "/run").c_str(), 1);

  uint16_t port = 0;
  int libre = ecouterLocal(&port);  // a port no one listens on now
  if (libre < 0) return false;
  close(libre);
  const std::string api = fs::path(QV_SUBSTITUTE_DIR).parent_path().string();
  // Written as raw bytes in binary mode so the CRLF endings and the single-byte section names
  // reach the file unchanged; Serveur_port makes the module listen on the port found above.
  const std::string ini =
      "[Param\xE8tres]\r\nSRT_lib=N\r\nSTS_lib=N\r\nMICA_lib=N\r\n"
      "Serveur_TCP=O\r\nServeur_port=" +
      std::to_string(port) + "\r\n[R\xE9pertoires]\r\nAPI=" + api + "\r\nTables=" + home +
      "/Tables\r\n";
  FILE* f = std::fopen((home + "/Quorvane.ini").c_str(), "wb");
  if (f == nullptr) return false;
  std::fwrite(ini.data(), 1, ini.size(), f);
  std::fclose(f);

  p.module = fork();
  if (p.module == 0) {
    // If exec fails the child exits with 127 and the connect loop below runs until its deadline.
    execl(QV_QUORVANE, QV_QUORVANE, static_cast<char*>(nullptr));
    _exit(127);
  }
  // The module's listener comes up some time after exec, so connecting is retried every 50 ms for
  // up to 20 seconds.
  const auto fin = Monotone::now() + std::chrono::seconds(20);
  while ((p.versModule = connecterLocal(port)) < 0) {
    if (Monotone::now() > fin) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The echo answers with as many bytes as the module does.
  std::string reponse;
  // This first request also gives the answer the echo server will send, so both servers answer
  // with the same number of bytes.
  if (!ecrireTout(p.versModule, kRequete) || !lireReponse(p.versModule, &p.reste, &reponse))
    return false;

  int ecoute = ecouterLocal(&port);
  if (ecoute < 0) return false;
  p.echo = fork();
  // servirEcho never returns, so only the parent goes on; it closes its copy of the listening
  // socket, which the child keeps.
  if (p.echo == 0) servirEcho(ecoute, reponse);
  close(ecoute);
  p.versEcho = connecterLocal(port);
  return p.versEcho >= 0;
}

void arreter() {
  Pairs& p = pairs();
  if (p.versModule >= 0) {
    std::string r;
    // The module leaves on Q; its answer is read before the socket is closed.
    ecrireTout(p.versModule, "EXEC://Q\r\n.\r\n");
    lireReponse(p.versModule, &p.reste, &r);
    close(p.versModule);
  }
  if (p.versEcho >= 0) close(p.versEcho);
  for (pid_t f : {p.echo, p.module}) {
    if (f <= 0) continue;
    // The module leaves on Q; anything still running after a second is stopped.
    for (int i = 0; i < 20 && waitpid(f, nullptr, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Each child gets up to 20 waits of 50 ms; once it has been reaped, kill fails and no second
    // wait is made.
    if (kill(f, SIGTERM) == 0) waitpid(f, nullptr, 0);
  }
  if (!p.dossier.empty()) fs::remove_all(p.dossier);
}

// One request and its answer; its duration in microseconds, or -1.
double requete(int fd, std::string* reste) {
  std::string r;
  // The time covers the write and every frame read up to the answer, updates skipped on the way
  // included.
  auto t0 = Monotone::now();
  if (!ecrireTout(fd, kRequete) || !lireReponse(fd, reste, &r)) return -1;
  return std::chrono::duration<double, std::micro>(Monotone::now() - t0).count();
}

void BM_EchoPoll(benchmark::State& state) {
  for (auto _ : state)
    if (requete(pairs().versEcho, &pairs().resteEcho) < 0) state.SkipWithError("echo");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EchoPoll);

void BM_TestTcp(benchmark::State& state) {
  for (auto _ : state)
    if (requete(pairs().versModule, &pairs().reste) < 0) state.SkipWithError("module");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TestTcp);

// Taken by value because nth_element reorders it; with 400 samples k is 396, the 397th smallest.
double p99(std::vector<double> v) {
  if (v.empty()) return 0;
  size_t k = (v.size() * 99) / 100;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
  return v[k];
}

void BM_Rapport(benchmark::State& state) {
  // Each iteration sends 200 requests to the echo server and then 200 to the module, so both
  // batches run under the same machine load.
  constexpr int kLot = 200;
  std::vector<double> echo, tcp;
  for (auto _ : state) {
    for (int k = 0; k < kLot; ++k) {
      double d = requete(pairs().versEcho, &pairs().resteEcho);
      if (d < 0) state.SkipWithError("echo");
      echo.push_back(d);
    }
    for (int k = 0; k < kLot; ++k) {
      double d = requete(pairs().versModule, &pairs().reste);
      if (d < 0) state.SkipWithError("module");
      tcp.push_back(d);
    }
  }
  // Sums are in microseconds, so the rate is count times 1e6 over the sum: 400 requests taking
  // 20,000 µs give 20,000 per second; debit is the module's rate over the echo's, below 1 when the
  // module is slower.
  double se = 0, st = 0;
  for (double d : echo) se += d;
  for (double d : tcp) st += d;
  if (se > 0 && st > 0) {
    state.counters["echo_par_s"] = static_cast<double>(echo.size()) * 1e6 / se;
    state.counters["tcp_par_s"] = static_cast<double>(tcp.size()) * 1e6 / st;
    state.counters["debit"] =
        (static_cast<double>(tcp.size()) / st) / (static_cast<double>(echo.size()) / se);
    state.counters["p99_us_echo"] = p99(echo);
    state.counters["p99_us_tcp"] = p99(tcp);
  }
}
BENCHMARK(BM_Rapport)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Unknown flags are rejected before any child process is started.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // With SIGPIPE ignored, writing to a socket the peer has closed returns an error to ecrireTout
  // instead of ending the benchmark.
  signal(SIGPIPE, SIG_IGN);
  if (!demarrer()) {
    std::fprintf(stderr, "tcp_bench: could not start the module or the echo server\n");
    // arreter also runs after a failed start; fields still at -1 or empty are skipped, so only
    // what was started gets stopped or removed.
    arreter();
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  arreter();
  return 0;
}
