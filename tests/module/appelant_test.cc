// appelant_test.cc - a real calling program drives a real module: the return
// of an interaction reaches it through every channel.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/text.h"
#include "tests/dossier_module.h"

namespace {

namespace fs = std::filesystem;
using namespace plat::litteraux;

constexpr int kAttenteMs = 90000;  // generous: several processes start in turn

class Appelant : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dossiers_.creer("qvappelant"));
    racine_ = dossiers_.racine();
    ::setenv("QV_ARGV_SORTIE", (racine_ + "/argv").c_str(), 1);
  }
  void TearDown() override { ::unsetenv("QV_ARGV_SORTIE"); }
  std::string home() const { return racine_ + "/home"; }

  qvtest::DossiersProcessus dossiers_;
  std::string racine_;
};

TEST_F(Appelant, RetourParChaqueCanal) {
  // Type_log "D": every command is journalled, in the daily file too.
  std::string ini = "[Param\xE8tres]\r\nNotification=O\r\nType_log=D\r\nApplication_retour=" +
                    std::string(QV_TEST_HELPER_DIR) + "/proc_argv\r\n";
  std::string err;
  ASSERT_TRUE(plat::remplacerFichier(home() + "/Quorvane.ini", ini, &err)) << err;

  plat::Processus p;
  const std::string rapport = racine_ + "/rapport";
  ASSERT_TRUE(p.demarrer(
      {std::string(QV_TEST_HELPER_DIR) + "/appelant_quorvane", std::string(QV_QUORVANE), rapport},
      &err))
      << err;
  int code = -1;
  ASSERT_EQ(p.attendre(kAttenteMs, &code), plat::Issue::Termine);
  std::string texte;
  plat::lireFichier(rapport, &texte);
  EXPECT_EQ(code, 0) << texte;

  std::map<std::string, std::string> vu;
  std::istringstream lignes(texte);
  for (std::string l; std::getline(lignes, l);) {
    auto egal = l.find('=');
    if (egal != std::string::npos) vu[l.substr(0, egal)] = l.substr(egal + 1);
  }
  // The request fails (no card library is installed in this module folder,
  // so the CPS read answers "Module non prêt"): "E" on every channel. That
  // answer is a notification, not an error report: no Erreurs.par.
  EXPECT_EQ(vu["retour"], "2000:E");
  EXPECT_EQ(vu["resultat"], "EModule non pr\xEAt");
  EXPECT_EQ(vu["code"], "EModule non pr\xEAt");
  EXPECT_EQ(vu["erreur"], "<absent>");
  EXPECT_EQ(vu["stop"], "0");
  EXPECT_EQ(vu["exec"], "<absent>");
  EXPECT_EQ(vu["application"], "/SV_EModule|non|pr\xEAt");
  // The close: the notification, Return/Code and the return program say "Q".
  EXPECT_EQ(vu["notification"], "2000:Q");
  EXPECT_EQ(vu["sortie"], "0");
  EXPECT_EQ(vu["code-fin"], "Q");
  EXPECT_EQ(vu["application-fin"], "/SV_Q");
  EXPECT_EQ(vu["fin"], "ok");

  // The PIN of the request never reached a journal, though the command did.
  bool journalise = false;
  for (const auto& f : fs::recursive_directory_iterator(home())) {
    if (!f.is_regular_file() || f.path().filename() == "Param.par") continue;
    std::string contenu;
    plat::lireFichier(f.path().string(), &contenu);
    EXPECT_EQ(contenu.find("1234"), std::string::npos) << f.path();
    journalise = journalise || contenu.find("IDM_LIRE_PS : id=42") != std::string::npos;
  }
  EXPECT_TRUE(journalise);
}

}  // namespace
