// historique_bureau_test.cc - the desktop program's history window on Xvfb:
// a calling program's H opens the invoice history (checked by its title, its
// content and its picture), a second launch meanwhile is refused, and Escape
// closes it, which ends the interaction with "H".
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/processus.h"
#include "platform/profil.h"
#include "platform/qvclient.h"
#include "tests/attente_retour.h"
#include "tests/dossier_module.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
constexpr int kAttenteMs = 30000;  // generous: only a real fault reaches it

// An X server of its own, on the first free display number.
class Xvfb {
 public:
  ~Xvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool demarrer() {
    const std::string xvfb = "/usr/bin/Xvfb";
    if (access(xvfb.c_str(), X_OK) != 0) return false;
    for (int n = 150 + getpid() % 50; n < 300; ++n) {
      if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) ||
          fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
        continue;
      affichage_ = ":" + std::to_string(n);
      std::vector<std::string> a = {xvfb,           affichage_,  "-screen", "0",
                                    "1280x1024x24", "-nolisten", "tcp"};
      std::vector<char*> argv;
      for (auto& s : a) argv.push_back(s.data());
      argv.push_back(nullptr);
      if (posix_spawn(&pid_, xvfb.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return false;
      if (qvtest::Attendre(
              [&] {
                return fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) ||
                       waitpid(pid_, nullptr, WNOHANG) == pid_;
              },
              5000) &&
          fs::exists("/tmp/.X11-unix/X" + std::to_string(n)))
        return true;
      pid_ = -1;
    }
    return false;
  }
  const std::string& affichage() const { return affichage_; }

 private:
  pid_t pid_ = -1;
  std::string affichage_;
};

std::string Sortie(const std::string& commande) {
  std::string s;
  FILE* f = popen(commande.c_str(), "r");
  if (f == nullptr) return s;
  char t[4096];
  for (size_t n; (n = fread(t, 1, sizeof t, f)) > 0;) s.append(t, n);
  pclose(f);
  return s;
}

std::string Lire(const std::string& chemin) {
  std::ifstream f(chemin);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace

TEST(HistoriqueBureau, FenetreDesFacturesOuverteParHEtFermeeParEchap) {
  Xvfb xvfb;
  if (!xvfb.demarrer()) GTEST_SKIP() << "Xvfb absent : pas d'affichage pour ce test";
  if (access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "xdotool absent";
  ::setenv("DISPLAY", xvfb.affichage().c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  qvtest::DossiersProcessus dossiers;
  ASSERT_TRUE(dossiers.creer("qvhistbureau"));
  const std::string home = dossiers.home();
  std::string err;
  const std::string ini = home + "/Quorvane.ini";
  ASSERT_TRUE(
      plat::ecrireProfil(ini, "R\xE9pertoires", "API", std::string(QV_BIN_DIR) + "/sesam", &err));
  ASSERT_TRUE(plat::ecrireProfil(ini, "Param\xE8tres", "MICA_lib", "N", &err));
  ASSERT_TRUE(plat::ecrireProfil(ini, "Param\xE8tres", "Capture_Dialogues", "O", &err));
  ASSERT_TRUE(plat::ecrireProfil(ini, "Param\xE8tres", "Capture_Erreurs", "O", &err));
  fs::create_directories(home + "/FSE");
  ASSERT_TRUE(plat::remplacerFichier(home + "/FSE/File000000001.hif",
                                     "[000000001]\r\nDate=202612140930\r\nRegroupFSE=X\r\n"
                                     "RetourFSE=O\r\nInfo=DURAND PAUL\r\n",
                                     &err));
  ASSERT_TRUE(plat::remplacerFichier(home + "/Param.par", "[Return]\r\nCode=\r\n", &err));
  const std::string png = std::string(QV_BIN_DIR) + "/tests/historique_factures.png";
  ASSERT_TRUE(qvtest::Effacer(png));
  ASSERT_TRUE(qvtest::Effacer(png + ".txt"));
  ::setenv("QUORVANE_CAPTURE_HISTORIQUE", png.c_str(), 1);

  plat::Processus copie;
  ASSERT_TRUE(copie.demarrer({QV_QUORVANE_DESKTOP}, &err)) << err;
  ::unsetenv("QUORVANE_CAPTURE_HISTORIQUE");
  struct Arret {
    plat::Processus* p;
    ~Arret() {
      if (p->pid() != 0) p->tuer();
    }
  } arret{&copie};
  qv_hwnd h = 0;
  ASSERT_TRUE(qvtest::Attendre([&] { return qv_find_window("QUORVANE:MAIN", 1000, &h) == QV_OK; },
                               kAttenteMs));
  qv_endpoint* ep = nullptr;
  ASSERT_EQ(qv_open(nullptr, nullptr, &ep), QV_OK);
  ASSERT_EQ(qv_send(h, 1027, 2000, qv_endpoint_hwnd(ep), kAttenteMs, nullptr), QV_OK);
  auto lancer = [&](const std::string& requete) {
    plat::Processus p;
    std::string e;
    EXPECT_TRUE(p.demarrer({QV_QUORVANE, requete}, &e)) << e;
    int code = -1;
    EXPECT_EQ(p.attendre(kAttenteMs, &code), plat::Issue::Termine);
    return code;
  };

  // H: the window opens and shows the invoice with its text.
  EXPECT_EQ(lancer("H"), 0);
  ASSERT_TRUE(
      qvtest::Attendre([&] { return fs::exists(png + ".txt") && fs::exists(png); }, kAttenteMs));
  const std::string texte = Lire(png + ".txt");
  EXPECT_EQ(texte.rfind("Edition de l'historique des Factures\n", 0), 0u) << texte;
  EXPECT_NE(texte.find("000000001"), std::string::npos) << texte;
  EXPECT_NE(texte.find("DURAND PAUL"), std::string::npos) << texte;
  std::string id;
  ASSERT_TRUE(qvtest::Attendre(
      [&] {
        id = Sortie("xdotool search --name \"Edition de l'historique des Factures\" 2>/dev/null");
        return !id.empty();
      },
      kAttenteMs));
  id = id.substr(0, id.find('\n'));

  // A second launch while the window runs its loop is refused.
  EXPECT_EQ(lancer("HP"), 1);

  // Escape closes it: the interaction ends with "H".
  (void)Sortie("xdotool windowfocus --sync " + id + " key Escape 2>&1");
  qv_message m{};
  ASSERT_EQ(qvtest::AttendreRetour(ep, kAttenteMs, &m), QV_OK) << qv_last_error();
  EXPECT_EQ(m.msg, 2000u);
  EXPECT_EQ(static_cast<char>(m.lparam), 'H');
  EXPECT_EQ(plat::lireProfil(home + "/Param.par", "Return", "Code", "", 64).substr(0, 1), "H");
  // Its place is kept.
  EXPECT_FALSE(plat::lireProfil(ini, "Fen\xEAtre", "cxHIST", "", 16).empty());

  EXPECT_EQ(lancer("Q"), 0);
  int code = -1;
  EXPECT_EQ(copie.attendre(kAttenteMs, &code), plat::Issue::Termine);
  qv_close(ep);
}
