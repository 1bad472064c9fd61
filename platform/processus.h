// processus.h - starting other programs.
//
// Stands in for WinExec, CreateProcess and ShellExecute of a program: the
// return program, the transmission kits, the browser. A program is always
// started with an argument list through posix_spawn, never through a shell,
// so no byte of an argument is interpreted. A command line kept in settings in
// the Windows form is split into arguments exactly as the Microsoft C runtime
// splits it (decouperLigneCommande).
//
// Guarantees: a started child never stays a zombie (a detached child, or one
// left running after a time-out, is reaped by a thread of its own); a wait
// always has a time-out available; a program that cannot be found or run is an
// error return, never a crash. Descriptors of the module are not inherited
// (everything from 3 up is closed in the child) and the child's standard input
// is /dev/null.
//
// Every start goes through the replaceable Lanceur so tests can script it.
#ifndef QUORVANE_PLATFORM_PROCESSUS_H_
#define QUORVANE_PLATFORM_PROCESSUS_H_

#include <string>
#include <string_view>
#include <vector>

namespace plat {

// Splits a Windows command line into its arguments, as the Microsoft C
// runtime (and CommandLineToArgvW) do. Blanks are space and tab.
// - The program name (first argument) ends at the first blank outside quotes;
//   a double quote toggles quoting and is dropped; backslashes are literal.
// - Other arguments: 2n backslashes before a quote give n backslashes and the
//   quote toggles quoting; 2n+1 backslashes before a quote give n backslashes
//   and a literal quote; backslashes not before a quote are literal. Inside a
//   quoted region, "" gives a literal quote and quoting goes on (the runtime
//   rule since 2008). "" alone gives an empty argument.
std::vector<std::string> decouperLigneCommande(std::string_view ligne);

// Finds the file a program name designates. A name with "\" or "/" is a path,
// resolved without regard to case (resoudreChemin); a bare name is searched in
// the folders of $PATH (empty entries, meaning the current folder, are
// skipped). Returns the path of an executable regular file, or an empty string
// with *err.
std::string chercherProgramme(std::string_view programme, std::string* err = nullptr);

// What a start or a wait ended with.
enum class Issue {
  Demarre,      // detached: the program was started
  Termine,      // the program ended; the exit code is set
  DelaiEcoule,  // the wait ran out; the program goes on and is reaped later
  Echec,        // the program could not be started (or waited for); *err says why
};

// No time limit for a wait.
constexpr int kSansLimite = -1;

// A program to start.
struct Lancement {
  std::vector<std::string> arguments;  // [0] is the program (see chercherProgramme)
  std::string dossierCourant;          // working folder; empty: the module's own
  bool attendre = false;               // wait for the end (else detached)
  int delaiMs = kSansLimite;           // when waiting: longest wait, or kSansLimite
};

// Exit code given for a program ended by signal N: 128 + N, as shells do.
constexpr int kCodeSignal = 128;

// A started child process; reaps it in every case (move-only owner).
class Processus {
 public:
  Processus() = default;
  ~Processus();  // a child still running is detached (reaped in the background)
  Processus(Processus&& autre) noexcept;
  Processus& operator=(Processus&& autre) noexcept;
  Processus(const Processus&) = delete;
  Processus& operator=(const Processus&) = delete;

  // Starts arguments[0] with the arguments as they are (bytes unchanged), in
  // |dossierCourant| when not empty, in a session of its own when
  // |nouvelleSession| (so the module's terminal and process group do not reach
  // it). False with *err when there are no arguments, the program is not found
  // or not executable, or the folder cannot be entered.
  bool demarrer(const std::vector<std::string>& arguments, std::string* err = nullptr,
                const std::string& dossierCourant = {}, bool nouvelleSession = false);

  // Waits up to |delaiMs| (kSansLimite: no limit) for the end. Termine sets
  // *code (exit status, or kCodeSignal + signal number); DelaiEcoule leaves the
  // child running and this owner still in charge of it.
  Issue attendre(int delaiMs, int* code = nullptr, std::string* err = nullptr);

  // Ends the child at once (SIGKILL, as TerminateProcess) and reaps it.
  bool tuer(std::string* err = nullptr);

  // Gives the child up: it runs on and is reaped in the background.
  void detacher();

  // Process id, or 0 when there is no child.
  int pid() const { return pid_; }

 private:
  int pid_ = 0;
  int pidfd_ = -1;  // readable when the child ends; -1 when the kernel lacks pidfd
};

// How programs are started; the default one starts real processes. Tests
// install a scripted one.
class Lanceur {
 public:
  virtual ~Lanceur() = default;
  // Starts l.arguments (a detached program in a session of its own).
  // Detached: Demarre or Echec. Waiting: Termine (*code
  // set), DelaiEcoule (the program runs on and is reaped later) or Echec.
  virtual Issue lancer(const Lancement& l, int* code, std::string* err) = 0;
};

// The starter every caller uses. Never null; the system one by default.
Lanceur& lanceur();

// Installs |l| (not owned), or restores the system starter when null.
void fixerLanceur(Lanceur* l);

// WinExec: splits |ligne| with decouperLigneCommande and starts it detached
// through lanceur().
bool lancerLigneCommande(std::string_view ligne, std::string* err = nullptr);

// ---- This process and its neighbours ----------------------------------------

// Identifier of this process.
int pidCourant();

// The absolute path of this process's program file; empty when unknown.
std::string cheminProgrammeCourant();

// Whether a process of this host with that identifier still exists (one of
// another user counts as existing). A pid of 0 or below is never alive.
bool processusVivant(int pid);

// The host's name, and the name of the user running this process ($USER, else
// $LOGNAME, else the password entry); empty when unknown.
std::string nomPoste();
std::string nomUtilisateur();

// Sleeps |ms| milliseconds (at least 0).
void dormirMs(int ms);

}  // namespace plat

#endif  // QUORVANE_PLATFORM_PROCESSUS_H_
