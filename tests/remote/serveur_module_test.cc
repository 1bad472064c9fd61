// serveur_module_test.cc - a real module serves the TCP line protocol: EXEC
// drives P then V against the simulated readers over loopback, each answer
// coming only at the end of its interaction; the group-of-files words work in
// the launcher, which loads the tar library only when they come.
#include "remote/serveur_module.h"

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/boucle.h"
#include "platform/fichiers.h"
#include "platform/processus.h"
#include "platform/sockets.h"
#include "platform/texte.h"
#include "remote/groupe_fichiers.h"
#include "tests/dossier_module.h"
#include "tests/remote/client_tcp.h"

namespace {

namespace fs = std::filesystem;
using namespace plat::litteraux;
using qvtest::ClientTcp;

constexpr int kAttenteMs = 20000;  // generous: only a lost answer waits this long
const std::string kDemo = std::string(QV_SOURCE_DIR) + "/data/demo";

// One Vitale card with one beneficiary, in the buffer text form.
constexpr const char* kCarte =
    "0101: \"C\" \"0123456789\" \"\" \"\" \"\" \"\" \"0\" \"1780375123456\" \"93\" \"01\" "
    "\"751\" \"0001\" \"10\"\n"
    "0104: \"DURAND\" \"\" \"Pierre\" \"12 RUE DES LILAS\" \"\" \"\" \"75011 PARIS\" \"\" \"\" "
    "\"\" \"\" \"197803150000\" \"1\" \"00\" \"\" \"\" \"\" \"\"\n0105: \"20250101\" \"\"\n";

// A port no one listens on now.
uint16_t PortLibre() {
  plat::IssueEcoute issue;
  int fd = plat::prises().ecouter("127.0.0.1", 0, &issue, nullptr);
  uint16_t p = plat::prises().portLocal(fd);
  plat::prises().fermer(fd);
  return p;
}

class ServeurModule : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dossiers_.creer("qvtcpmodule"));
    boucle_ = plat::nouvelleBouclePoll();
    plat::fixerBoucle(boucle_.get());
    const std::string home = dossiers_.home();
    const std::string simu = home + "/simu";
    std::error_code ec;
    fs::create_directories(home + "/Tables", ec);
    fs::copy(kDemo, simu, fs::copy_options::recursive, ec);
    fs::copy(kDemo + "/Tables", home + "/Tables", fs::copy_options::recursive, ec);
    ASSERT_FALSE(ec) << ec.message();
    ::setenv("QUORVANE_SIMU_DIR", simu.c_str(), 1);
    std::string err;
    ASSERT_TRUE(plat::remplacerFichier(simu + "/VITALE/carte.txt", kCarte, &err));
    // A code no card datum holds, so that finding it anywhere is a leak.
    ASSERT_TRUE(plat::remplacerFichier(simu + "/CPS/pin", "8642\n", &err));
    port_ = PortLibre();
    const std::string api = fs::path(QV_SUBSTITUTE_DIR).parent_path().string();
    const std::string ini =
        plat::chaine("[Paramètres]\r\n"_w) + "Date_du_jour=20261213\r\n" +
        "MICA_lib=N\r\nCapture_Dialogues=O\r\nCapture_Erreurs=O\r\nType_log=D\r\nRequest=O\r\n" +
        "Serveur_TCP=O\r\nServeur_port=" + std::to_string(port_) +
        "\r\nServeur_repertoires=FSE\r\n" + plat::chaine("[Répertoires]\r\nAPI="_w) + api +
        "\r\nFSE=" + home + "/FSE\r\nTables=" + home +
        "/Tables\r\n[SESAM-Vitale]\r\nNomRessourcePS=CPS\r\nNomRessourceLecteur=VITALE\r\n";
    ASSERT_TRUE(plat::remplacerFichier(home + "/Quorvane.ini", ini, &err)) << err;
    ASSERT_TRUE(plat::remplacerFichier(home + "/Param.par", "[Return]\r\nCode=\r\n", &err));
    ASSERT_TRUE(plat::creerDossier(home + "/FSE"));
    ASSERT_TRUE(module_.demarrer({std::string(QV_QUORVANE)}, &err)) << err;
  }
  void TearDown() override {
    if (module_.pid() != 0) {
      int code = -1;
      if (module_.attendre(100, &code) != plat::Issue::Termine) module_.tuer();
    }
    plat::fixerBoucle(nullptr);
    ::unsetenv("QUORVANE_SIMU_DIR");
  }
  // Connects once the module listens.
  void connecter(ClientTcp* c) {
    std::string err;
    const auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAttenteMs);
    while (!c->connecter(port_, &err)) {
      ASSERT_LT(std::chrono::steady_clock::now(), fin) << err;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  void fermerModule(ClientTcp* c) {
    ASSERT_TRUE(c->envoyer("EXEC://Q\r\n.\r\n"));
    EXPECT_EQ(c->trames(1, kAttenteMs), (std::vector<std::string>{"OK/Q"}));
    int code = -1;
    EXPECT_EQ(module_.attendre(kAttenteMs, &code), plat::Issue::Termine);
    EXPECT_EQ(code, 0);
  }

  qvtest::DossiersProcessus dossiers_;
  std::unique_ptr<plat::BoucleMessages> boucle_;
  plat::Processus module_;
  uint16_t port_ = 0;
};

// P then V: each answer is the interaction's result and comes at its end; a
// second EXEC sent while P runs is refused with the running letter; the code
// reaches no trace, journal or capture.
TEST_F(ServeurModule, ExecPuisV) {
  ClientTcp c;
  connecter(&c);
  ASSERT_TRUE(c.envoyer("TEST://\r\n.\r\n"));
  std::vector<std::string> v = c.trames(1, kAttenteMs);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].rfind(plat::chaine("OK/Réponse serveur "_w), 0), 0u) << v[0];

  ASSERT_TRUE(c.envoyer("EXEC://p8642s1\r\n.\r\nEXEC://V\r\n.\r\n"));
  v = c.trames(2, kAttenteMs);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0], "KO/EInteraction en cours (P)");
  EXPECT_EQ(v[1].rfind("OK/P75112345", 0), 0u) << v[1];

  // The reading's traces came as updates, with the code masked.
  EXPECT_FALSE(c.misesAJour().empty());
  for (const std::string& m : c.misesAJour()) EXPECT_EQ(m.find("8642"), std::string::npos) << m;

  ASSERT_TRUE(c.envoyer("EXEC://V\r\n.\r\n"));
  v = c.trames(1, kAttenteMs);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].rfind("OK/VDURAND/Pierre/0/197803151/", 0), 0u) << v[0];

  ASSERT_TRUE(c.envoyer("EXEC://D\r\n.\r\n"));
  EXPECT_EQ(c.trames(1, kAttenteMs), (std::vector<std::string>{"KO/EInteraction non reconnue"}));
  fermerModule(&c);

  bool capture = false;
  for (const auto& f : fs::recursive_directory_iterator(dossiers_.home())) {
    if (!f.is_regular_file() || f.path().filename() == "pin") continue;
    std::string contenu;
    plat::lireFichier(f.path().string(), &contenu);
    EXPECT_EQ(contenu.find("8642"), std::string::npos) << f.path();
    capture = capture || contenu.find("EXEC://p****") != std::string::npos;
  }
  EXPECT_TRUE(capture);
}

// The demo road over TCP as a calling program drives it: the cards, then
// the acts billed, secured and stored, put in a lot and a transmission file.
TEST_F(ServeurModule, LaRouteDeLaDemo) {
  std::error_code ec;
  fs::copy_file(kDemo + "/Actes.par", dossiers_.home() + "/Actes.par", ec);
  // The transmission file is encrypted to the demo recipient.
  fs::create_directories(dossiers_.home() + "/Certificats", ec);
  fs::copy_file(kDemo + "/Certificats/demo_destinataire.pem",
                dossiers_.home() + "/Certificats/demo_destinataire.pem", ec);
  ASSERT_FALSE(ec) << ec.message();
  ClientTcp c;
  connecter(&c);
  struct Etape {
    const char* requete;
    const char* debut;  // of the answer
  };
  const Etape etapes[] = {{"EXEC://P8642S1", "OK/P75112345"},
                          {"EXEC://V", "OK/VDURAND/Pierre/"},
                          {"EXEC://@", "OK/@"},
                          {"EXEC://L8642", "OK/L"},
                          {"EXEC://F", "OK/F"}};
  for (const Etape& e : etapes) {
    SCOPED_TRACE(e.requete);
    ASSERT_TRUE(c.envoyer(std::string(e.requete) + "\r\n.\r\n"));
    const std::vector<std::string> v = c.trames(1, kAttenteMs);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].rfind(e.debut, 0), 0u) << v[0];
  }
  std::string facture;
  ASSERT_TRUE(plat::lireFichier(dossiers_.home() + "/Facture.par", &facture));
  EXPECT_NE(facture.find("Numero=000000001"), std::string::npos) << facture;
  fermerModule(&c);
}

// A client gone before its interaction ends: the answer goes nowhere, the
// next client never receives it, and is served.
TEST_F(ServeurModule, ClientPartiAvantLaFin) {
  {
    ClientTcp a;
    connecter(&a);
    ASSERT_TRUE(a.envoyer("EXEC://P8642S1\r\n.\r\n"));
  }
  ClientTcp b;
  connecter(&b);
  ASSERT_TRUE(b.envoyer("ECHO://b\r\n.\r\n"));
  EXPECT_EQ(b.trames(1, kAttenteMs), (std::vector<std::string>{"OK/b"}));
  // Whether P is still running or not, the newcomer's EXEC gets its own
  // answer, never P's.
  std::vector<std::string> v;
  for (int essai = 0; essai < 100; ++essai) {
    ASSERT_TRUE(b.envoyer("EXEC://?\r\n.\r\n"));
    v = b.trames(1, kAttenteMs);
    ASSERT_EQ(v.size(), 1u);
    if (v[0] != "KO/EInteraction en cours (P)") break;
    ClientTcp::servir(100);
  }
  EXPECT_EQ(v[0].rfind("OK/?", 0), 0u) << v[0];
  fermerModule(&b);
}

// The tar words in the real program: a group written, then read back.
TEST_F(ServeurModule, GroupeDeFichiersAllerRetour) {
  std::string archive, err;
  ASSERT_TRUE(qv::EmballerGroupe({{"F1.fse", "une"}, {"F2.fse", "deux"}}, &archive, &err)) << err;
  ClientTcp c;
  connecter(&c);
  ASSERT_TRUE(c.envoyer("WRITELISTFILES://FSE/" + archive + "\r\n.\r\n"));
  std::vector<std::string> v = c.trames(1, kAttenteMs);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0], "OK/" + plat::resoudreChemin(dossiers_.home()) + "/FSE/*");
  std::string lu;
  ASSERT_TRUE(plat::lireFichier(dossiers_.home() + "/FSE/F2.fse", &lu));
  EXPECT_EQ(lu, "deux");

  ASSERT_TRUE(c.envoyer("READLISTFILES://FSE/*.fse\r\n.\r\n"));
  v = c.trames(1, kAttenteMs);
  ASSERT_EQ(v.size(), 1u);
  ASSERT_EQ(v[0].rfind("OK/", 0), 0u) << v[0].substr(0, 80);
  std::vector<qv::MembreGroupe> membres;
  ASSERT_TRUE(qv::DeballerGroupe(std::string_view(v[0]).substr(3), qv::kGroupeMax, &membres, &err))
      << err;
  const std::vector<qv::MembreGroupe> attendus = {{"F1.fse", "une"}, {"F2.fse", "deux"}};
  EXPECT_EQ(membres, attendus);
  fermerModule(&c);
}

}  // namespace
