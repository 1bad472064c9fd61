// installation_test.cc - the module as a package installs it: run from
// <prefix>/bin with nothing configured, it finds the substitute libraries in
// <prefix>/lib/quorvane and the demo data in <prefix>/share/quorvane, seeds
// its own folder from them (keeping what the user already has there) and
// reads the demo CPS card for a calling program.
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/fichiers.h"
#include "platform/processus.h"
#include "platform/profil.h"
#include "platform/qvclient.h"
#include "tests/attente_retour.h"
#include "tests/dossier_module.h"

namespace {

using qvtest::Attendre;

namespace fs = std::filesystem;

constexpr int kAttenteMs = 60000;  // generous: a loaded machine starts processes slowly

class Installation : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dossiers_.creer("qvinstallation"));
    ::unsetenv("QUORVANE_SIMU_DIR");
    ::unsetenv("QUORVANE_SESAM_DIR");
    prefixe_ = dossiers_.racine() + "/usr";
    std::error_code ec;
    fs::create_directories(prefixe_ + "/bin", ec);
    fs::create_directories(prefixe_ + "/lib/quorvane/lib", ec);
    fs::create_directories(prefixe_ + "/share/quorvane", ec);
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_TRUE(plat::copierFichier(QV_QUORVANE, module(), false));
    for (const auto& e : fs::directory_iterator(QV_SUBSTITUTE_DIR)) {
      if (e.path().extension() != ".so") continue;
      ASSERT_TRUE(plat::copierFichier(
          e.path().string(), prefixe_ + "/lib/quorvane/lib/" + e.path().filename().string(),
          false));
    }
    fs::copy(std::string(QV_SOURCE_DIR) + "/data/demo", prefixe_ + "/share/quorvane/demo",
             fs::copy_options::recursive, ec);
    ASSERT_FALSE(ec) << ec.message();
  }

  std::string module() const { return prefixe_ + "/bin/quorvane"; }
  std::string home() const { return dossiers_.home(); }

  // Starts the running copy; true once its main window is found.
  bool demarrer() {
    std::string err;
    if (!copie_.demarrer({module()}, &err)) return false;
    qv_hwnd h = 0;
    return Attendre([&] { return qv_find_window("QUORVANE:MAIN", 200, &h) == QV_OK; }, kAttenteMs);
  }
  // Hands |requete| to the running copy; the launcher's exit code.
  int lancer(const std::string& requete) {
    plat::Processus p;
    if (!p.demarrer({module(), requete})) return -1;
    int code = -1;
    if (p.attendre(kAttenteMs, &code) != plat::Issue::Termine) return -1;
    return code;
  }
  void fermer() {
    EXPECT_EQ(lancer("Q"), 0);
    int code = -1;
    EXPECT_EQ(copie_.attendre(kAttenteMs, &code), plat::Issue::Termine);
    if (copie_.pid() != 0) copie_.tuer();
  }
  std::string lire(const std::string& nom) const {
    std::string c;
    plat::lireFichier(home() + "/" + nom, &c);
    return c;
  }

  qvtest::DossiersProcessus dossiers_;
  std::string prefixe_;
  plat::Processus copie_;
};

TEST_F(Installation, SansReglageLesSubstitutsEtLaDemoInstallesServent) {
  // A calling program's own settings only: its dialogs and errors captured.
  ASSERT_TRUE(plat::remplacerFichier(
      home() + "/Quorvane.ini", "[Param\xE8tres]\r\nCapture_Dialogues=O\r\nCapture_Erreurs=O\r\n"));
  ASSERT_TRUE(demarrer());
  EXPECT_EQ(lancer("P1234S1"), 0);
  EXPECT_TRUE(
      Attendre([&] { return lire("Praticien.par").find("[PS]") != std::string::npos; }, kAttenteMs))
      << lire("Erreurs.par");
  // The libraries started before the card was read: the folder is seeded.
  EXPECT_NE(lire("Quorvane.log").find("SIMULATION"), std::string::npos);
  EXPECT_TRUE(fs::exists(home() + "/simu/CPS/carte.txt"));
  EXPECT_TRUE(fs::exists(home() + "/Tables/Civilite.tab"));
  EXPECT_EQ(plat::lireProfil(home() + "/galss.ini", "CANAL1.PAD1.LAD_1", "NomLAD", "", 64), "CPS");
  EXPECT_EQ(plat::lireProfil(home() + "/galss.ini", "CANAL1.PAD1.LAD_2", "NomLAD", "", 64),
            "VITALE");
  fermer();
  // The seeded copy of the demo readers is what the installed library read.
  EXPECT_NE(lire("simu/appels.log").find("SSV_LireCartePS"), std::string::npos);
}

TEST_F(Installation, CeQueLeDossierAvaitDejaEstGarde) {
  const std::string galss = "[CANAL1.PAD1.LAD_1]\r\nNomLAD=LECTEUR_REEL\r\nLAD=1\r\n";
  ASSERT_TRUE(plat::remplacerFichier(home() + "/galss.ini", galss));
  ASSERT_TRUE(plat::creerDossier(home() + "/simu/MIEN", true));
  ASSERT_TRUE(demarrer());
  // The journal says SIMULATION once the libraries have started.
  EXPECT_TRUE(Attendre([&] { return lire("Quorvane.log").find("SIMULATION") != std::string::npos; },
                       kAttenteMs));
  fermer();
  EXPECT_EQ(lire("galss.ini"), galss);
  EXPECT_TRUE(fs::exists(home() + "/simu/MIEN"));
  EXPECT_FALSE(fs::exists(home() + "/simu/CPS")) << "a folder that exists is not merged into";
  EXPECT_TRUE(fs::exists(home() + "/Tables/Civilite.tab")) << "what was missing is seeded";
}

}  // namespace
