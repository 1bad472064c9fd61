// Tests of platform/processus.h: Windows command-line splitting, exact argument
// lists reaching the child, waits with time-out, detached children reaped,
// failures to start.
#include "platform/processus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/fichiers.h"

namespace fs = std::filesystem;

namespace {

// The helper programs proc_argv and proc_dormir sit in the directory named by the
// QV_TEST_HELPER_DIR macro, which must be defined when this file is compiled.
const std::string kHelpers = QV_TEST_HELPER_DIR;
const std::string kProcArgv = kHelpers + "/proc_argv";
const std::string kProcDormir = kHelpers + "/proc_dormir";

// Generous limit for anything that waits on a real child (loaded machines).
constexpr auto kLimite = std::chrono::seconds(30);
// This is the same 30-second limit as kLimite, in milliseconds, for the calls that take a delay as
// an int.
constexpr int kLimiteMs = 30000;

// ---- Splitting ---------------------------------------------------------------------

TEST(DecouperLigneCommande, ExemplesDeLaDocumentationMicrosoft) {
  // The argv[1..] columns of Microsoft's "Parsing C command-line arguments"
  // table, behind a program name.
  struct Cas {
    const char* id;
    const char* ligne;
    std::vector<std::string> attendu;
  };
  // Take the last case: after a, the quote opens, b is kept, and "" inside quotes gives one
  // literal quote while quoting stays open, so " c d" stays in the same argument as ab".
  const Cas cas[] = {
      {"guillemets", R"(prog "a b c" d e)", {"prog", "a b c", "d", "e"}},
      {"guillemet echappe", R"(prog "ab\"c" "\\" d)", {"prog", "ab\"c", "\\", "d"}},
      {"barres litterales", R"(prog a\\\b d"e f"g h)", {"prog", R"(a\\\b)", "de fg", "h"}},
      {"barres impaires", R"(prog a\\\"b c d)", {"prog", R"(a\"b)", "c", "d"}},
      {"barres paires", R"(prog a\\\\"b c" d e)", {"prog", R"(a\\b c)", "d", "e"}},
      {"double guillemet", R"(prog a"b"" c d)", {"prog", "ab\" c d"}},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(plat::decouperLigneCommande(c.ligne), c.attendu);
  }
}

TEST(DecouperLigneCommande, NomDuProgrammeEtBords) {
  struct Cas {
    const char* id;
    const char* ligne;
    std::vector<std::string> attendu;
  };
  // The program name follows other rules than the arguments after it: a backslash before a quote
  // is literal there, so "C:\dir\"x y gives C:\dir\x and then y. Four quotes give one literal
  // quote, and an unclosed quote runs to the end of the line.
  const Cas cas[] = {
      {"vide", "", {}},
      {"blancs seuls", " \t ", {}},
      {"programme entre guillemets",
       R"("C:\Program Files\Kit\Orvik.exe" -f "a b")",
       {R"(C:\Program Files\Kit\Orvik.exe)", "-f", "a b"}},
      {"programme: barre avant guillemet", R"("C:\dir\"x y)", {R"(C:\dir\x)", "y"}},
      {"programme: guillemet au milieu",
       R"(C:\Pro"gram Fi"les\a.exe b)",
       {R"(C:\Program Files\a.exe)", "b"}},
      {"argument vide", R"(prog "" x)", {"prog", "", "x"}},
      {"argument vide final", R"(prog x "")", {"prog", "x", ""}},
      {"blancs multiples et tabulations", "  prog\t a \t\tb  ", {"prog", "a", "b"}},
      {"guillemet non ferme", R"(prog "a b)", {"prog", "a b"}},
      {"quatre guillemets", R"(prog """")", {"prog", "\""}},
      {"chemin avec barre finale", R"(prog C:\dir\ "x")", {"prog", R"(C:\dir\)", "x"}},
      {"barre finale entre guillemets", R"(prog "C:\dir\\" x)", {"prog", R"(C:\dir\)", "x"}},
      {"octets 1252", "prog \xE9t\xE9 \x80", {"prog", "\xE9t\xE9", "\x80"}},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(plat::decouperLigneCommande(c.ligne), c.attendu);
  }
}

// ---- Real children -----------------------------------------------------------------

// What proc_argv reports.
struct Rapport {
  long pid = 0;
  std::string cwd;
  std::vector<std::string> argv;
};

// proc_argv writes its pid, a separator, the working directory on its own line, the argument
// count, and then each argument as a length, one separator byte, the raw bytes and one trailing
// byte. A missing file or a stream left in failure returns false, which the polling callers treat
// as "not ready yet".
bool lireRapport(const std::string& chemin, Rapport* r) {
  std::ifstream f(chemin, std::ios::binary);
  if (!f) return false;
  size_t argc = 0;
  f >> r->pid;
  f.ignore(1);
  // getline is used because the working directory may hold spaces.
  std::getline(f, r->cwd);
  f >> argc;
  f.ignore(1);
  for (size_t i = 0; i < argc; ++i) {
    size_t n = 0;
    f >> n;
    f.ignore(1);
    // The arguments are read by length, not by >>, so empty arguments and arguments with tabs,
    // spaces, quotes or high bytes come back unchanged.
    std::string a(n, '\0');
    f.read(a.data(), static_cast<std::streamsize>(n));
    f.ignore(1);
    r->argv.push_back(a);
  }
  return static_cast<bool>(f);
}

// Waits (with a generous limit) until |condition| holds.
template <typename F>
bool attendreQue(F condition) {
  // The condition is polled every 10 ms; false is returned once kLimite has passed without it
  // holding.
  auto fin = std::chrono::steady_clock::now() + kLimite;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > fin) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// True when no process |pid| is left, not even a zombie.
bool disparu(long pid) {
  // A zombie still has its /proc entry, so only a process that has been reaped makes this true.
  // The check depends on a Linux-style /proc.
  return !fs::exists("/proc/" + std::to_string(pid));
}

// Process state letter from /proc/<pid>/stat ('Z' for a zombie), or 0.
char etat(long pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The command name in parentheses may itself hold ')' or spaces, so the last ')' is searched
  // for. The state letter sits two characters after it, past the following space. An unreadable
  // file gives 0.
  size_t k = s.rfind(')');
  return k != std::string::npos && k + 2 < s.size() ? s[k + 2] : 0;
}

class Processus : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device alea;
    // Each test gets its own random directory. QV_ARGV_SORTIE tells proc_argv where to write its
    // report.
    base_ = fs::temp_directory_path() / ("qv_process_" + std::to_string(alea()));
    fs::create_directories(base_);
    sortie_ = (base_ / "argv.txt").string();
    setenv("QV_ARGV_SORTIE", sortie_.c_str(), 1);
  }
  void TearDown() override {
    // Resetting to the real launcher keeps a fake installed by one test from leaking into the
    // next.
    plat::fixerLanceur(nullptr);
    unsetenv("QV_ARGV_SORTIE");
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing inside TearDown.
    fs::remove_all(base_, ec);
  }

  fs::path base_;
  std::string sortie_;
};

// These arguments include shell metacharacters, quotes, tabs, an empty string and bytes that are
// not UTF-8. All must arrive byte for byte, so no shell expansion and no re-splitting may happen
// on the way.
TEST_F(Processus, ListeExacteDArguments) {
  const std::vector<std::string> args = {kProcArgv,    "",      "deux mots", "\"entre\" guillemets",
                                         R"(C:\dir\)", "\\\"",  "\t",        "\xE9t\xE9 \x80\xFF",
                                         "*",          "$HOME", "a;b|c&d",   "`x`",
                                         "'"};
  plat::Processus p;
  std::string err;
  ASSERT_TRUE(p.demarrer(args, &err)) << err;
  EXPECT_GT(p.pid(), 0);
  int code = -1;
  ASSERT_EQ(p.attendre(kLimiteMs, &code, &err), plat::Issue::Termine) << err;
  EXPECT_EQ(code, 0);
  // Once attendre reports Termine, pid() reads 0: the object no longer holds the child.
  EXPECT_EQ(p.pid(), 0);
  Rapport r;
  ASSERT_TRUE(lireRapport(sortie_, &r));
  EXPECT_EQ(r.argv, args);
}

TEST_F(Processus, LigneCommandeWindowsJusquAuProgramme) {
  // A return program kept in settings with quotes, spaces and a folder path.
  std::string ligne =
      "\"" + kProcArgv + "\" /r \"Nom avec espaces\" C:\\Fse\\ \"dit \\\"oui\\\"\" \"\"";
  plat::Lancement l;
  l.arguments = plat::decouperLigneCommande(ligne);
  l.attendre = true;
  l.delaiMs = kLimiteMs;
  int code = -1;
  std::string err;
  ASSERT_EQ(plat::lanceur().lancer(l, &code, &err), plat::Issue::Termine) << err;
  EXPECT_EQ(code, 0);
  Rapport r;
  ASSERT_TRUE(lireRapport(sortie_, &r));
  EXPECT_EQ(r.argv, (std::vector<std::string>{kProcArgv, "/r", "Nom avec espaces", "C:\\Fse\\",
                                              "dit \"oui\"", ""}));
}

TEST_F(Processus, CheminWindowsEtDossierDeTravailSansCasse) {
  fs::create_directories(base_ / "Travail");
  plat::Processus p;
  std::string err;
  std::string programme = kProcArgv;
  for (char& c : programme)
    if (c == '/') c = '\\';
  // The last nine characters, "proc_argv", are swapped for upper case. With the backslashes, this
  // expects demarrer to resolve a Windows-style path without regard to case. "\travail" must
  // likewise resolve to the existing "Travail" folder.
  programme.replace(programme.size() - 9, 9, "PROC_ARGV");  // other case
  ASSERT_TRUE(p.demarrer({programme, "x"}, &err, base_.string() + "\\travail")) << err;
  ASSERT_EQ(p.attendre(kLimiteMs, nullptr, &err), plat::Issue::Termine) << err;
  Rapport r;
  ASSERT_TRUE(lireRapport(sortie_, &r));
  EXPECT_EQ(r.cwd, (base_ / "Travail").string());
  // The child still sees the program as it was given, not the resolved path.
  EXPECT_EQ(r.argv, (std::vector<std::string>{programme, "x"}));
}

TEST_F(Processus, DetacheNeLaissePasDeZombie) {
  // Through the starter, as the module starts a kit or the return program.
  plat::Lancement l;
  l.arguments = {kProcArgv, "detache"};
  std::string err;
  // Without attendre, the launcher returns Demarre and never writes an exit code, so null is
  // passed.
  ASSERT_EQ(plat::lanceur().lancer(l, nullptr, &err), plat::Issue::Demarre) << err;
  Rapport r;
  ASSERT_TRUE(attendreQue([&] { return lireRapport(sortie_, &r); }));
  EXPECT_EQ(r.argv, l.arguments);
  // Even a detached child must be reaped once it exits; the state letter is printed only to help
  // diagnose a failure.
  EXPECT_TRUE(attendreQue([&] { return disparu(r.pid); })) << "state " << etat(r.pid);

  // An owner given up while its child still runs.
  long pid = 0;
  {
    plat::Processus p;
    // proc_dormir sleeps for its first argument, then exits with its second as status. Here the
    // owning object is destroyed while the child still sleeps, and the child must still not be
    // left as a zombie.
    ASSERT_TRUE(p.demarrer({kProcDormir, "200", "0"}, &err)) << err;
    pid = p.pid();
  }
  EXPECT_TRUE(attendreQue([&] { return disparu(pid); })) << "state " << etat(pid);
}

TEST_F(Processus, AttenteAvecDelai) {
  plat::Processus p;
  std::string err;
  ASSERT_TRUE(p.demarrer({kProcDormir, "60000", "0"}, &err)) << err;
  long pid = p.pid();
  int code = -1;
  // A 50-unit wait on a long sleeper times out. It leaves code untouched and keeps the pid, so the
  // child can still be killed.
  EXPECT_EQ(p.attendre(50, &code, &err), plat::Issue::DelaiEcoule);
  EXPECT_EQ(code, -1);
  EXPECT_EQ(p.pid(), pid);  // still in charge of it
  ASSERT_TRUE(p.tuer(&err)) << err;
  EXPECT_EQ(p.pid(), 0);
  // This is checked at once, without polling, so tuer must also reap the child.
  EXPECT_TRUE(disparu(pid));
  // With no child left, waiting fails instead of timing out.
  EXPECT_EQ(p.attendre(10, &code, &err), plat::Issue::Echec);
}

TEST_F(Processus, CodeDeSortie) {
  struct Cas {
    const char* id;
    const char* code;
    int attendu;
  };
  // 255 is the largest status a process can report.
  for (const Cas& c : {Cas{"zero", "0", 0}, Cas{"sept", "7", 7}, Cas{"255", "255", 255}}) {
    SCOPED_TRACE(c.id);
    plat::Lancement l;
    l.arguments = {kProcDormir, "10", c.code};
    l.attendre = true;
    l.delaiMs = kLimiteMs;
    int code = -1;
    std::string err;
    ASSERT_EQ(plat::lanceur().lancer(l, &code, &err), plat::Issue::Termine) << err;
    EXPECT_EQ(code, c.attendu);
  }
}

TEST_F(Processus, ProgrammeIntrouvableOuNonExecutable) {
  std::ofstream(base_ / "script.sh") << "#!/bin/sh\n";  // mode 0644: not executable
  fs::create_directories(base_ / "dossier");
  struct Cas {
    const char* id;
    std::string programme;
    const char* motCle;
  };
  // The keywords are matched as substrings of the error text.
  const Cas cas[] = {
      {"chemin absent", (base_ / "absent.exe").string(), "introuvable"},
      {"nom absent", "qv-programme-absent-3141", "introuvable"},
      {"non executable", (base_ / "script.sh").string(), "non ex"},
      {"dossier", (base_ / "dossier").string(), "non ex"},
      {"vide", "", "non indiqu"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    plat::Processus p;
    std::string err;
    EXPECT_FALSE(p.demarrer({c.programme}, &err));
    EXPECT_NE(err.find(c.motCle), std::string::npos) << err;
    EXPECT_EQ(p.pid(), 0);
    plat::Lancement l;
    l.arguments = {c.programme};
    // The same failures, started through the launcher, must report Echec.
    EXPECT_EQ(plat::lanceur().lancer(l, nullptr, &err), plat::Issue::Echec);
  }
  plat::Processus p;
  std::string err;
  EXPECT_FALSE(p.demarrer({}, &err));
  // A missing working directory must fail and be named in the message.
  EXPECT_FALSE(p.demarrer({kProcArgv}, &err, (base_ / "absent").string()));
  EXPECT_NE(err.find("Dossier"), std::string::npos) << err;
}

TEST_F(Processus, RechercheDansPath) {
  std::string ancien = std::getenv("PATH") ? std::getenv("PATH") : "";
  // The path list starts with empty entries, and lookup must still reach the helper directory that
  // follows.
  setenv("PATH", ("::" + kHelpers + ":/usr/bin:/bin").c_str(), 1);
  std::string err;
  EXPECT_EQ(plat::chercherProgramme("proc_argv", &err), kProcArgv) << err;
  // A name given in another case must still resolve to the file's real path.
  EXPECT_EQ(plat::chercherProgramme("Proc_Argv", &err), kProcArgv) << err;
  // Only an absolute result is checked, since sh may sit in either /usr/bin or /bin.
  EXPECT_EQ(plat::chercherProgramme("sh", &err).substr(0, 1), "/");
  plat::Processus p;
  // demarrer searches PATH for a bare name, yet the child's argv[0] stays the bare name.
  ASSERT_TRUE(p.demarrer({"proc_argv", "nu"}, &err)) << err;
  ASSERT_EQ(p.attendre(kLimiteMs, nullptr, &err), plat::Issue::Termine) << err;
  Rapport r;
  ASSERT_TRUE(lireRapport(sortie_, &r));
  EXPECT_EQ(r.argv, (std::vector<std::string>{"proc_argv", "nu"}));
  setenv("PATH", ancien.c_str(), 1);
}

// ---- The seam ------------------------------------------------------------------------

class LanceurEnregistreur : public plat::Lanceur {
 public:
  // Each launch is recorded and nothing is started. The result only mirrors the attendre flag.
  plat::Issue lancer(const plat::Lancement& l, int*, std::string*) override {
    recus.push_back(l);
    return l.attendre ? plat::Issue::Termine : plat::Issue::Demarre;
  }
  std::vector<plat::Lancement> recus;
};

TEST_F(Processus, LancerLigneCommandePasseParLeLanceur) {
  LanceurEnregistreur faux;
  plat::fixerLanceur(&faux);
  std::string err;
  // The line is split as a Windows command line and handed to the installed launcher without
  // waiting.
  EXPECT_TRUE(plat::lancerLigneCommande(R"("C:\Kits\Orvik.exe" -envoi "Lot 12")", &err));
  ASSERT_EQ(faux.recus.size(), 1u);
  EXPECT_EQ(faux.recus[0].arguments,
            (std::vector<std::string>{R"(C:\Kits\Orvik.exe)", "-envoi", "Lot 12"}));
  EXPECT_FALSE(faux.recus[0].attendre);
  plat::fixerLanceur(nullptr);
  // An empty line splits into no arguments, so the real launcher is given nothing to start.
  EXPECT_FALSE(plat::lancerLigneCommande("", &err));  // the real one: nothing to start
}

}  // namespace

namespace {

TEST_F(Processus, UnProcessusEstVivantJusquASaFin) {
  EXPECT_TRUE(plat::processusVivant(plat::pidCourant()));
  // 0 and -1 must be rejected, not treated as process ids.
  EXPECT_FALSE(plat::processusVivant(0));
  EXPECT_FALSE(plat::processusVivant(-1));
  plat::Processus p;
  std::string err;
  ASSERT_TRUE(p.demarrer({kProcDormir, "5000", "0"}, &err)) << err;
  int pid = p.pid();
  EXPECT_TRUE(plat::processusVivant(pid));
  ASSERT_TRUE(p.tuer(&err)) << err;
  // This is checked straight after tuer, so the process must already be gone.
  EXPECT_FALSE(plat::processusVivant(pid));
  EXPECT_FALSE(plat::nomPoste().empty());
}

}  // namespace
