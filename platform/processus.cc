// processus.cc - starting other programs with posix_spawn.
//
// Map: command-line splitting; program search; reaping of children given up;
// the Processus owner; the system starter and the seam.
#include "platform/processus.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/fichiers.h"
#include "platform/texte.h"

extern char** environ;

namespace plat {

using namespace litteraux;

// ---- Command-line splitting ------------------------------------------------

namespace {

bool estBlanc(char c) {
  // Only space and tab separate words here, so a newline or other whitespace stays inside an
  // argument.
  return c == ' ' || c == '\t';
}

}  // namespace

// Splits one command line into program name and arguments; an empty or blank-only line gives an
// empty vector. For example, `prog "a b" c` gives "prog", "a b", "c".
std::vector<std::string> decouperLigneCommande(std::string_view ligne) {
  std::vector<std::string> args;
  size_t i = 0;
  const size_t n = ligne.size();
  while (i < n && estBlanc(ligne[i])) ++i;
  if (i == n) return args;

  // The program name: quotes toggle, backslashes are plain characters.
  std::string programme;
  bool guillemets = false;
  // The program name ends at the first blank outside quotes; a quote never closed runs to the end
  // of the line.
  for (; i < n && (guillemets || !estBlanc(ligne[i])); ++i) {
    if (ligne[i] == '"')
      guillemets = !guillemets;
    else
      programme += ligne[i];
  }
  args.push_back(std::move(programme));

  // Each turn skips blanks and reads one argument, so runs of blanks never produce empty
  // arguments.
  for (;;) {
    while (i < n && estBlanc(ligne[i])) ++i;
    if (i == n) break;
    std::string arg;
    guillemets = false;
    while (i < n && (guillemets || !estBlanc(ligne[i]))) {
      // A run of backslashes counts only before a quote. 2n+1 backslashes give n backslashes and a
      // literal quote, and 2n give n backslashes with the quote left to toggle. For example, four
      // backslashes then a quote give two backslashes and open quoting. With no quote after them,
      // the backslashes are kept as they are.
      if (ligne[i] == '\\') {
        size_t barres = 0;
        while (i < n && ligne[i] == '\\') {
          ++barres;
          ++i;
        }
        if (i < n && ligne[i] == '"') {
          arg.append(barres / 2, '\\');
          if (barres % 2 == 1) {
            arg += '"';  // escaped quote
            ++i;
          }
          // Even count: the quote is handled below on the next turn.
        } else {
          arg.append(barres, '\\');
        }
        continue;
      }
      if (ligne[i] == '"') {
        // Outside quotes a doubled quote toggles twice, so `""` alone yields an empty argument.
        if (guillemets && i + 1 < n && ligne[i + 1] == '"') {
          arg += '"';  // "" inside quotes: a literal quote, still quoted
          i += 2;
        } else {
          guillemets = !guillemets;
          ++i;
        }
        continue;
      }
      arg += ligne[i++];
    }
    // The argument is pushed even when empty, so `""` keeps its place in the list.
    args.push_back(std::move(arg));
  }
  return args;
}

// ---- Program search ---------------------------------------------------------

namespace {

// Folders searched when PATH is not set.
constexpr const char* kCheminParDefaut = "/usr/local/bin:/usr/bin:/bin";

enum class Etat { Absent, NonExecutable, Executable };

// stat follows symbolic links; a folder or other non-regular file counts as NonExecutable, and
// access checks with the real user and group ids.
Etat etatProgramme(const std::string& p) {
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) return Etat::Absent;
  if (!S_ISREG(st.st_mode) || ::access(p.c_str(), X_OK) != 0) return Etat::NonExecutable;
  return Etat::Executable;
}

void poser(std::string* err, std::string texte) {
  if (err) *err = std::move(texte);
}

}  // namespace

// A name holding '/' or '\\' is resolved directly with no PATH search. Otherwise each PATH entry
// is tried in order and the first executable wins. The error tells "not executable" when some
// candidate existed but could not run.
std::string chercherProgramme(std::string_view programme, std::string* err) {
  if (programme.empty()) {
    poser(err, std::string("Programme non indiqué"_w));
    return {};
  }
  std::string nom(programme);
  if (nom.find_first_of("/\\") != std::string::npos) {
    std::string p = resoudreChemin(nom);
    switch (etatProgramme(p)) {
      case Etat::Executable:
        return p;
      case Etat::NonExecutable:
        poser(err, std::string("Programme non exécutable : "_w) + p);
        return {};
      case Etat::Absent:
        poser(err, "Programme introuvable : " + p);
        return {};
    }
  }
  const char* env = std::getenv("PATH");
  std::string chemins = env ? env : kCheminParDefaut;
  bool vuNonExecutable = false;
  size_t i = 0;
  // The test uses <= so the piece after the last colon is visited. For "/a::/b:" the pieces are
  // "/a", "", "/b" and "", and the empty ones are skipped.
  while (i <= chemins.size()) {
    size_t j = chemins.find(':', i);
    if (j == std::string::npos) j = chemins.size();
    std::string dossier = chemins.substr(i, j - i);
    i = j + 1;
    if (dossier.empty()) continue;  // the current folder is never searched
    std::string p = resoudreChemin(dossier + "/" + nom);
    Etat e = etatProgramme(p);
    if (e == Etat::Executable) return p;
    if (e == Etat::NonExecutable) vuNonExecutable = true;
  }
  poser(err, (vuNonExecutable ? std::string("Programme non exécutable : "_w)
                              : "Programme introuvable : ") +
                 nom);
  return {};
}

// ---- Reaping of children given up ---------------------------------------------

namespace {

// Children whose reaper thread could not be started; swept at each start.
struct Orphelins {
  std::mutex verrou;        // guards pids
  std::vector<pid_t> pids;  // still to be reaped
};

Orphelins& orphelins() {
  static Orphelins* o = new Orphelins;  // never destroyed: reapers may outlive main
  return *o;
}

// Each queued pid gets a non-blocking waitpid. It stays queued only while still running or
// interrupted; a reaped pid or an error such as ECHILD drops it.
void balayerOrphelins() {
  Orphelins& o = orphelins();
  std::lock_guard<std::mutex> g(o.verrou);
  std::vector<pid_t> restent;
  for (pid_t p : o.pids) {
    int st;
    pid_t r = ::waitpid(p, &st, WNOHANG);
    if (r == 0 || (r < 0 && errno == EINTR)) restent.push_back(p);
  }
  o.pids.swap(restent);
}

// The pid travels inside the pointer argument. The thread blocks until the child ends, retrying on
// EINTR, and the exit status is thrown away.
void* recolter(void* arg) {
  pid_t pid = static_cast<pid_t>(reinterpret_cast<intptr_t>(arg));
  int st;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  return nullptr;
}

// Hands |pid| to a thread of its own that waits for its end, so it never stays
// a zombie.
void confierAuRecolteur(pid_t pid) {
  pthread_attr_t attr;
  pthread_t t;
  bool ok = ::pthread_attr_init(&attr) == 0;
  // The thread is detached so nobody joins it. A 64 KiB stack is enough for a thread that only
  // waits.
  if (ok) {
    ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    ::pthread_attr_setstacksize(&attr, 64 * 1024);
    ok = ::pthread_create(&t, &attr, recolter, reinterpret_cast<void*>(intptr_t{pid})) == 0;
    ::pthread_attr_destroy(&attr);
  }
  // When no thread could be started, the pid is queued and swept at the next demarrer.
  if (!ok) {
    Orphelins& o = orphelins();
    std::lock_guard<std::mutex> g(o.verrou);
    o.pids.push_back(pid);
  }
}

// A normal exit gives its exit code and a signal gives kCodeSignal plus the signal number; for
// example SIGKILL (9) gives kCodeSignal + 9. Anything else gives -1.
int codeDeStatut(int st) {
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  if (WIFSIGNALED(st)) return kCodeSignal + WTERMSIG(st);
  return -1;
}

// Returns -1 when the system call is unknown or fails; attendre then falls back to sleeping
// between polls.
int ouvrirPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
#else
  (void)pid;
  return -1;
#endif
}

}  // namespace

// ---- The Processus owner ------------------------------------------------------

Processus::~Processus() {
  // Destruction never kills the child: detacher hands it to a reaper.
  detacher();
}

// The moved-from object is left with pid 0 and pidfd -1, so its destructor does nothing.
Processus::Processus(Processus&& autre) noexcept
    : pid_(std::exchange(autre.pid_, 0)), pidfd_(std::exchange(autre.pidfd_, -1)) {}

Processus& Processus::operator=(Processus&& autre) noexcept {
  if (this != &autre) {
    // The child already tracked here is handed off before the other one is taken over.
    detacher();
    pid_ = std::exchange(autre.pid_, 0);
    pidfd_ = std::exchange(autre.pidfd_, -1);
  }
  return *this;
}

bool Processus::demarrer(const std::vector<std::string>& arguments, std::string* err,
                         const std::string& dossierCourant, bool nouvelleSession) {
  // Orphans queued earlier are swept first so they do not linger as zombies.
  balayerOrphelins();
  // Only one child is tracked at a time; attendre, tuer or detacher must release it first.
  if (pid_ != 0) {
    poser(err, std::string("Un programme est déjà suivi par ce processus"_w));
    return false;
  }
  if (arguments.empty()) {
    poser(err, std::string("Programme non indiqué"_w));
    return false;
  }
  std::string programme = chercherProgramme(arguments[0], err);
  if (programme.empty()) return false;
  if (programme[0] != '/') {
    // The child may change folder before exec: make the path absolute.
    char* cwd = ::getcwd(nullptr, 0);
    // When getcwd fails the path stays relative.
    if (cwd) {
      programme = std::string(cwd) + "/" + programme;
      std::free(cwd);
    }
  }
  std::string dossier;
  if (!dossierCourant.empty()) {
    dossier = resoudreChemin(dossierCourant);
    if (!existeDossier(dossier)) {
      poser(err, "Dossier de travail introuvable : " + dossier);
      return false;
    }
  }

  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  // posix_spawn wants char*; the strings of |arguments| outlive the call, so the pointers stay
  // valid.
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attr);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!dossier.empty()) ::posix_spawn_file_actions_addchdir_np(&actions, dossier.c_str());
  // The child starts with no blocked signal and default dispositions, whatever
  // the module ignores (SIGPIPE) or blocks.
  sigset_t vide, defaut;
  sigemptyset(&vide);
  sigemptyset(&defaut);
  // Signals 1 to SIGRTMIN-1 are reset to default, real-time signals are left alone, and SIGKILL
  // and SIGSTOP are skipped as they cannot be changed.
  for (int s = 1; s < SIGRTMIN; ++s)
    if (s != SIGKILL && s != SIGSTOP) sigaddset(&defaut, s);
  ::posix_spawnattr_setsigmask(&attr, &vide);
  ::posix_spawnattr_setsigdefault(&attr, &defaut);
  short drapeaux = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  // A new session detaches the child from the caller's session and process group.
  if (nouvelleSession) drapeaux |= POSIX_SPAWN_SETSID;
  ::posix_spawnattr_setflags(&attr, drapeaux);

  pid_t pid = 0;
  // posix_spawn returns its error number instead of setting errno, hence strerror(r).
  int r = ::posix_spawn(&pid, programme.c_str(), &actions, &attr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attr);
  if (r != 0) {
    poser(err, "Lancement de " + programme + " : " + std::strerror(r));
    return false;
  }
  pid_ = pid;
  // A pidfd of -1 is accepted; only the way attendre waits changes.
  pidfd_ = ouvrirPidfd(pid);
  return true;
}

// Returns Termine with the code once the child is reaped, DelaiEcoule with the child still
// tracked, or Echec. kSansLimite waits without end.
Issue Processus::attendre(int delaiMs, int* code, std::string* err) {
  if (pid_ == 0) {
    poser(err, std::string("Aucun programme à attendre"_w));
    return Issue::Echec;
  }
  using Monotone = std::chrono::steady_clock;
  const Monotone::time_point fin = Monotone::now() + std::chrono::milliseconds(delaiMs);
  // The sleep step doubles 1, 2, 4, ... 32 ms, then stays at 50 ms.
  int pas = 1;  // polling step in ms when pidfd is not available
  for (;;) {
    int st = 0;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      if (code) *code = codeDeStatut(st);
      if (pidfd_ >= 0) ::close(pidfd_);
      pidfd_ = -1;
      pid_ = 0;
      return Issue::Termine;
    }
    // On any error but EINTR, such as ECHILD, the pid stays tracked.
    if (r < 0) {
      if (errno == EINTR) continue;
      poser(err, std::string("Attente du programme : ") + std::strerror(errno));
      return Issue::Echec;
    }
    int reste = -1;
    if (delaiMs != kSansLimite) {
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(fin - Monotone::now());
      if (ms.count() <= 0) return Issue::DelaiEcoule;
      // The +1 rounds the truncated remainder up, so the wait does not end just short of the
      // deadline; 1.7 ms left gives 2.
      reste = static_cast<int>(ms.count()) + 1;
    }
    if (pidfd_ >= 0) {
      struct pollfd p = {pidfd_, POLLIN, 0};
      ::poll(&p, 1, reste);
    } else {
      int d = reste < 0 ? pas : std::min(pas, reste);
      ::usleep(static_cast<useconds_t>(d) * 1000);
      pas = std::min(pas * 2, 50);
    }
  }
}

bool Processus::tuer(std::string* err) {
  if (pid_ == 0) {
    poser(err, std::string("Aucun programme à arrêter"_w));
    return false;
  }
  // ESRCH means no such process any more; it is not an error here, and the wait that follows
  // settles it.
  if (::kill(pid_, SIGKILL) != 0 && errno != ESRCH) {
    poser(err, std::string("Arrêt du programme : "_w) + std::strerror(errno));
    return false;
  }
  // Waits without limit, so the child is reaped before returning.
  return attendre(kSansLimite, nullptr, err) == Issue::Termine;
}

// With no child tracked this only resets the fields.
void Processus::detacher() {
  if (pidfd_ >= 0) ::close(pidfd_);
  pidfd_ = -1;
  if (pid_ != 0) confierAuRecolteur(pid_);
  pid_ = 0;
}

// ---- The system starter and the seam -------------------------------------------

namespace {

class LanceurSysteme : public Lanceur {
 public:
  Issue lancer(const Lancement& l, int* code, std::string* err) override {
    Processus p;
    // A child that is not waited for is started in a new session.
    if (!p.demarrer(l.arguments, err, l.dossierCourant, !l.attendre)) return Issue::Echec;
    if (!l.attendre) return Issue::Demarre;  // p's destructor hands it to a reaper
    // On DelaiEcoule p is destroyed on return, so the child is handed to a reaper, not killed.
    return p.attendre(l.delaiMs, code, err);
  }
};

LanceurSysteme gLanceurSysteme;
Lanceur* gLanceur = &gLanceurSysteme;  // the installed starter, never null

}  // namespace

Lanceur& lanceur() {
  return *gLanceur;
}

void fixerLanceur(Lanceur* l) {
  // Passing nullptr puts the system starter back.
  gLanceur = l ? l : &gLanceurSysteme;
}

bool lancerLigneCommande(std::string_view ligne, std::string* err) {
  Lancement l;
  l.arguments = decouperLigneCommande(ligne);
  // Success means only Demarre; a starter that reports Termine counts as failure here.
  return lanceur().lancer(l, nullptr, err) == Issue::Demarre;
}

std::string cheminProgrammeCourant() {
  char b[4096];
  // readlink writes no terminating NUL, so the returned length builds the string; a failure gives
  // an empty string.
  const ssize_t n = ::readlink("/proc/self/exe", b, sizeof b - 1);
  return n > 0 ? std::string(b, static_cast<std::size_t>(n)) : std::string();
}

int pidCourant() {
  return static_cast<int>(getpid());
}

bool processusVivant(int pid) {
  if (pid <= 0) return false;
  // Signal 0 only checks existence. EPERM means a process of another user exists, and a zombie
  // still counts as alive.
  if (kill(static_cast<pid_t>(pid), 0) == 0) return true;
  return errno == EPERM;
}

std::string nomPoste() {
  char nom[256] = {};
  // The zeroed buffer and size - 1 keep a NUL even when the name is truncated.
  if (gethostname(nom, sizeof nom - 1) != 0) return {};
  return nom;
}

std::string nomUtilisateur() {
  // An empty variable counts as unset; after USER and LOGNAME, the password entry of the real user
  // id is used.
  for (const char* var : {"USER", "LOGNAME"}) {
    const char* v = std::getenv(var);
    if (v != nullptr && *v != '\0') return v;
  }
  struct passwd pw {};
  struct passwd* res = nullptr;
  char tampon[4096];
  if (getpwuid_r(getuid(), &pw, tampon, sizeof tampon, &res) == 0 && res != nullptr)
    return res->pw_name;
  return {};
}

void dormirMs(int ms) {
  if (ms <= 0) return;
  // Milliseconds split into seconds and nanoseconds: 1500 gives {1, 500000000}.
  struct timespec t {
    ms / 1000, static_cast<long>(ms % 1000) * 1'000'000L
  };
  // nanosleep writes the time still to sleep back into t, so an interrupted sleep resumes and
  // still lasts the full duration.
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

}  // namespace plat
