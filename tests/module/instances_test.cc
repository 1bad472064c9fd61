// instances_test.cc - two real quorvane processes: the running copy and a
// launcher that hands its request over, as a calling program sees them.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fichiers.h"
#include "platform/processus.h"
#include "platform/profil.h"
#include "platform/qvclient.h"
#include "platform/texte.h"
#include "tests/dossier_module.h"

namespace {

using namespace plat::litteraux;
namespace fs = std::filesystem;

// Generous: only a real fault waits this long.
constexpr int kAttenteMs = 20000;
const std::string kClasse = "QUORVANE:MAIN";

std::string Module() {
  return std::string(QV_QUORVANE);
}

class Instances : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dossiers_.creer("qvinstances"));
    racine_ = dossiers_.racine();
    ecrire("Param.par", "[Return]\r\nCode=Eancien\r\n");
  }

  void TearDown() override {
    for (auto& p : copies_)
      if (p->pid() != 0) p->tuer();
    copies_.clear();
  }

  std::string home() const { return racine_ + "/home"; }
  std::string chemin(std::string_view nom) const { return home() + "/" + std::string(nom); }

  void ecrire(std::string_view nom, std::string_view octets) {
    std::string err;
    ASSERT_TRUE(plat::remplacerFichier(chemin(nom), octets, &err)) << err;
  }
  std::string lire(const std::string& c) const {
    std::string s;
    return plat::lireFichier(c, &s) ? s : "<absent>";
  }
  std::string drapeau(std::string_view nom) const { return lire(chemin(nom)); }
  std::string codeRetour() const {
    auto v = plat::chercherProfil(chemin("Param.par"), "Return", "Code");
    return v ? *v : "<absent>";
  }
  std::string parametre(std::string_view cle) const {
    auto v = plat::chercherProfil(chemin("Quorvane.ini"), "Paramètres"_w, cle);
    return v ? *v : "<absent>";
  }

  // Polls |condition| until it holds or the time-out passes.
  static bool attendre(const std::function<bool()>& condition) {
    auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAttenteMs);
    while (std::chrono::steady_clock::now() < fin) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
  }

  // Starts quorvane with |arguments|, its standard error kept in |journal|.
  std::unique_ptr<plat::Processus> demarrer(const std::vector<std::string>& arguments,
                                            const std::string& journal) {
    std::vector<std::string> a = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>>" + journal, Module()};
    a.insert(a.end(), arguments.begin(), arguments.end());
    auto p = std::make_unique<plat::Processus>();
    std::string err;
    EXPECT_TRUE(p->demarrer(a, &err)) << err;
    return p;
  }

  // Starts the running copy and waits until callers can find it.
  qv_hwnd demarrerCopie(const std::vector<std::string>& arguments = {}) {
    copies_.push_back(demarrer(arguments, racine_ + "/copie.err"));
    qv_hwnd h = 0;
    attendre([&] { return qv_find_window(kClasse.c_str(), 1000, &h) == QV_OK; });
    EXPECT_NE(h, 0) << lire(racine_ + "/copie.err");
    return h;
  }

  struct Issue {
    int code = -1;
    std::string erreurs;  // what the launcher wrote on stderr
  };
  // Runs a launcher to its end.
  Issue lancer(const std::vector<std::string>& arguments) {
    std::string journal = racine_ + "/lanceur" + std::to_string(++lanceurs_) + ".err";
    auto p = demarrer(arguments, journal);
    Issue r;
    EXPECT_EQ(p->attendre(kAttenteMs, &r.code), plat::Issue::Termine);
    r.erreurs = lire(journal);
    return r;
  }

  qvtest::DossiersProcessus dossiers_;
  std::string racine_;
  std::vector<std::unique_ptr<plat::Processus>> copies_;
  int lanceurs_ = 0;
};

TEST_F(Instances, UneCopieAuReposPrendLeRelaisDeP) {
  qv_hwnd h = demarrerCopie();
  ASSERT_NE(h, 0);
  const std::string pid = parametre("Pid");
  EXPECT_EQ(parametre("Hwnd"), std::to_string(h));

  Issue l = lancer({"p"});
  EXPECT_EQ(l.code, 0) << l.erreurs;
  EXPECT_EQ(l.erreurs.find("Interaction en cours"), std::string::npos) << l.erreurs;
  // The running copy ran command 42; with no card library installed it ends
  // the caller's interaction with a clear error.
  EXPECT_TRUE(attendre([&] { return codeRetour() == "EModule non pr\xEAt"; })) << codeRetour();
  // The flag files follow the result code: wait for the end of the interaction.
  EXPECT_TRUE(attendre([&] { return drapeau("Stop") == "0"; })) << drapeau("Stop");
  EXPECT_EQ(drapeau("Start"), "1");
  EXPECT_EQ(drapeau("Stop"), "0");
  EXPECT_EQ(drapeau("Exec"), "<absent>");
  qv_hwnd encore = 0;
  EXPECT_EQ(qv_find_window(kClasse.c_str(), 5000, &encore), QV_OK);
  EXPECT_EQ(encore, h) << "the first copy stays the running one";
  EXPECT_EQ(parametre("Pid"), pid) << "the launcher publishes nothing";
}

TEST_F(Instances, UneCopieEnInteractionRefusePuisAccepteX) {
  qv_hwnd h = demarrerCopie();
  ASSERT_NE(h, 0);
  // A caller opens an interaction (letter P) and has not posted its command yet.
  int64_t reponse = -1;
  ASSERT_EQ(qv_send(h, 1024, 0, 0x3, 5000, &reponse), QV_OK);
  ASSERT_EQ(reponse, 1);
  EXPECT_EQ(drapeau("Exec"), "X");
  EXPECT_EQ(codeRetour(), "");

  Issue l = lancer({"P", "12"});
  EXPECT_EQ(l.code, 1);
  EXPECT_NE(l.erreurs.find("Erreur au lancement : Interaction en cours"), std::string::npos)
      << l.erreurs;
  EXPECT_EQ(drapeau("Exec"), "X") << "the running copy's files are untouched";
  EXPECT_EQ(drapeau("Stop"), "<absent>");
  EXPECT_EQ(codeRetour(), "");

  // A background letter is accepted in any state, and its command posted:
  // the kit's call-back (93) says in the extended journal that it ran.
  ASSERT_TRUE(plat::ecrireProfil(chemin("Quorvane.ini"), "Paramètres"_w, "Type_log", "E", nullptr));
  Issue x = lancer({"X"});
  EXPECT_EQ(x.code, 0) << x.erreurs;
  EXPECT_EQ(x.erreurs.find("Interaction en cours"), std::string::npos) << x.erreurs;
  EXPECT_TRUE(attendre([&] {
    return lire(chemin("Quorvane.log"))
               .find(plat::chaine("Retour télétransmission en émission"_w)) != std::string::npos;
  })) << lire(chemin("Quorvane.log"))
      << lire(racine_ + "/copie.err");
}

TEST_F(Instances, QAvecUneCopieLaFerme) {
  ASSERT_NE(demarrerCopie(), 0);
  Issue l = lancer({"Q"});
  EXPECT_EQ(l.code, 0) << l.erreurs;
  int code = -1;
  ASSERT_EQ(copies_[0]->attendre(kAttenteMs, &code), plat::Issue::Termine);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(codeRetour(), "Q");
  EXPECT_EQ(drapeau("Stop"), "0");
  EXPECT_EQ(drapeau("Exec"), "<absent>");
  qv_hwnd h = 0;
  EXPECT_EQ(qv_find_window(kClasse.c_str(), 1000, &h), QV_ERR_NOT_FOUND);
}

TEST_F(Instances, QSansCopieEcritSeulementLesDrapeaux) {
  Issue l = lancer({"Q"});
  EXPECT_EQ(l.code, 0) << l.erreurs;
  EXPECT_EQ(drapeau("Start"), "1");
  EXPECT_EQ(drapeau("Stop"), "0");
  EXPECT_EQ(drapeau("Exec"), "<absent>");
  EXPECT_EQ(codeRetour(), "");
  EXPECT_EQ(parametre("Hwnd"), "<absent>") << "no window was created";
}

TEST_F(Instances, DeuxDemarragesSimultanesUneSeuleCopie) {
  copies_.push_back(demarrer({}, racine_ + "/copie.err"));
  copies_.push_back(demarrer({}, racine_ + "/copie.err"));
  // One hands its (empty) request over and ends; the other keeps running.
  int fini = -1, code = -1;
  ASSERT_TRUE(attendre([&] {
    for (int i = 0; i < 2; ++i)
      if (copies_[i]->attendre(0, &code) == plat::Issue::Termine) fini = i;
    return fini >= 0;
  }));
  EXPECT_EQ(code, 0) << lire(racine_ + "/copie.err");
  qv_hwnd h = 0;
  ASSERT_EQ(qv_find_window(kClasse.c_str(), 5000, &h), QV_OK);
  EXPECT_EQ(h >> 8, copies_[1 - fini]->pid());
  EXPECT_EQ(copies_[1 - fini]->attendre(0, &code), plat::Issue::DelaiEcoule);
}

}  // namespace
