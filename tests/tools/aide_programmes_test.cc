// Tests of --help and --version: every installed program answers both on
// standard output with exit code 0, in the common form (a "Usage:" line, a
// one-line summary, an "Exit status:" block, the version line), touches no
// folder while doing so, and says it failed when the answer cannot be written.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/version.h"
#include "platform/fichiers.h"

namespace fs = std::filesystem;

namespace {

struct Programme {
  const char* nom;
  std::string chemin;
  int codeEchec;  // exit code when the answer cannot be written
  int codeUsage;  // exit code of an unknown option
  // Texts its help must hold (UTF-8), beyond the common form.
  std::vector<std::string> dansLAide;
};

const std::string kTools = QV_TOOLS_DIR;

const std::vector<Programme>& Programmes() {
  static const std::vector<Programme> table = {
      {"quorvane",
       QV_QUORVANE,
       2,
       1,
       {"launch letters", "libquorvane-client.so", "pkg-config quorvane-client", "QUORVANE:MAIN",
        "$QUORVANE_HOME", "$XDG_RUNTIME_DIR/quorvane", "Répertoires/API", "Librairie_SSV",
        "  0  the module closed normally", "  1  the request was refused",
        "  2  the module could not start"}},
#ifdef QV_QUORVANE_DESKTOP
      {"quorvane-desktop",
       QV_QUORVANE_DESKTOP,
       2,
       1,
       {"front panel in a window", "see quorvane --help", "  2  the module could not start"}},
#endif
      {"assureur_demo",
       kTools + "/assureur_demo",
       1,
       2,
       {"--depot DIR", "--rejeter-lot LOT:CODE", "  0  every message was answered"}},
      {"Orvik",
       kTools + "/Orvik",
       1,
       2,
       {"Transport=dossier", "  1  a sending or receiving failed"}},
      {"qvmsg", kTools + "/qvmsg", 1, 2, {"find CLASS", "listen", "  2  bad usage"}},
      {"qvprofile",
       kTools + "/qvprofile",
       3,
       2,
       {"get FILE SECTION KEY", "  3  the operation failed"}},
      {"qvtampon", kTools + "/qvtampon", 3, 2, {"check BUFFER", "  1  check found a fault"}},
  };
  return table;
}

struct Issue {
  int code = -1;
  std::string sortie, erreurs;
};

class AideProgrammes : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string modele = (fs::temp_directory_path() / "qv.aide.XXXXXX").string();
    ASSERT_NE(::mkdtemp(modele.data()), nullptr);
    dir_ = modele;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Runs |programme| with |args| in a module folder that does not exist yet;
  // standard output goes to |sortie| (a file in the test folder by default).
  Issue lancer(const Programme& p, std::vector<std::string> args, std::string sortie = {}) {
    if (sortie.empty()) sortie = dir_ + "/out";
    const std::string err = dir_ + "/err";
    args.insert(args.begin(), p.chemin);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("QUORVANE_HOME", (dir_ + "/home").c_str(), 1);
      ::setenv("QUORVANE_RUN_DIR", (dir_ + "/run").c_str(), 1);
      int o = ::open(sortie.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(o, 1);
      ::dup2(e, 2);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    int statut = 0;
    ::waitpid(pid, &statut, 0);
    Issue r;
    r.code = WIFEXITED(statut) ? WEXITSTATUS(statut) : -1;
    plat::lireFichier(sortie, &r.sortie);
    plat::lireFichier(err, &r.erreurs);
    return r;
  }

  std::string dir_;
};

std::vector<std::string> Lignes(const std::string& texte) {
  std::vector<std::string> lignes;
  std::istringstream flux(texte);
  for (std::string l; std::getline(flux, l);) lignes.push_back(l);
  return lignes;
}

TEST_F(AideProgrammes, ChaqueProgrammeInstalleALaSienne) {
  std::string noms;
  for (const Programme& p : Programmes()) noms += std::string(noms.empty() ? "" : ",") + p.nom;
  // A program installed in bin/ gets its row here (and its manual page from
  // the same help).
  EXPECT_EQ(noms, QV_PROGRAMMES_INSTALLES);
}

TEST_F(AideProgrammes, AideSurLaSortieStandardDansLaFormeCommune) {
  for (const Programme& p : Programmes()) {
    for (const char* option : {"--help", "-h"}) {
      SCOPED_TRACE(std::string(p.nom) + " " + option);
      Issue r = lancer(p, {option});
      EXPECT_EQ(r.code, 0);
      EXPECT_EQ(r.erreurs, "");
      std::vector<std::string> l = Lignes(r.sortie);
      ASSERT_GE(l.size(), 3u) << r.sortie;
      EXPECT_EQ(l[0].rfind(std::string("Usage: ") + p.nom, 0), 0u) << l[0];
      // The line after the usage lines names the program in the manual page.
      std::size_t i = 1;
      while (i < l.size() && l[i].rfind("  or:", 0) == 0) ++i;
      ASSERT_LT(i, l.size());
      EXPECT_FALSE(l[i].empty());
      EXPECT_EQ(l[i].back(), '.') << l[i];
      for (const char* commun : {"Exit status:\n", "  -h, --help ", "  -V, --version "})
        EXPECT_NE(r.sortie.find(commun), std::string::npos) << commun;
      for (const std::string& texte : p.dansLAide)
        EXPECT_NE(r.sortie.find(texte), std::string::npos) << texte;
      EXPECT_FALSE(fs::exists(dir_ + "/home")) << "the help creates no folder";
    }
  }
}

TEST_F(AideProgrammes, VersionDuProduit) {
  for (const Programme& p : Programmes()) {
    for (const char* option : {"--version", "-V"}) {
      SCOPED_TRACE(std::string(p.nom) + " " + option);
      Issue r = lancer(p, {option});
      EXPECT_EQ(r.code, 0);
      EXPECT_EQ(r.erreurs, "");
      std::vector<std::string> l = Lignes(r.sortie);
      ASSERT_FALSE(l.empty());
      EXPECT_EQ(l[0], std::string(p.nom) + " (Quorvane) " + qv::kVersionProduit);
      EXPECT_FALSE(fs::exists(dir_ + "/home"));
    }
  }
}

TEST_F(AideProgrammes, SortieImpossibleDonneLeCodeDEchec) {
  for (const Programme& p : Programmes()) {
    for (const char* option : {"--help", "--version"}) {
      SCOPED_TRACE(std::string(p.nom) + " " + option);
      Issue r = lancer(p, {option}, "/dev/full");
      EXPECT_EQ(r.code, p.codeEchec);
      EXPECT_NE(r.erreurs.find("standard output could not be written"), std::string::npos)
          << r.erreurs;
    }
  }
}

TEST_F(AideProgrammes, OptionInconnueRefusee) {
  for (const Programme& p : Programmes()) {
    SCOPED_TRACE(p.nom);
    Issue r = lancer(p, {"--aide-inconnue"});
    EXPECT_EQ(r.code, p.codeUsage);
    EXPECT_EQ(r.sortie, "") << "nothing on standard output";
  }
}

}  // namespace
