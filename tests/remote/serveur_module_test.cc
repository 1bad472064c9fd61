// serveur_module_test.cc - a real module serves the TCP line protocol: EXEC
// drives P then V against the simulated readers over loopback, each answer
// coming only at the end of its interaction; the group-of-files words work in
// the launcher, which loads the tar library only when they come.
#include "remote/serveur_module.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fichiers.h"
#include "platform/processus.h"
#include "platform/texte.h"
#include "remote/groupe_fichiers.h"
#include "tests/remote/client_tcp.h"
#include "tests/remote/module_tcp.h"

namespace {

namespace fs = std::filesystem;
using namespace plat::litteraux;
using qvtest::ClientTcp;

constexpr int kAttenteMs = qvtest::kAttenteModuleMs;
const std::string kDemo = qvtest::DossierDemo();

// One Vitale card with one beneficiary, in the buffer text form.
constexpr const char* kCarte =
    "0101: \"C\" \"0123456789\" \"\" \"\" \"\" \"\" \"0\" \"1780375123456\" \"93\" \"01\" "
    "\"751\" \"0001\" \"10\"\n"
    "0104: \"DURAND\" \"\" \"Pierre\" \"12 RUE DES LILAS\" \"\" \"\" \"75011 PARIS\" \"\" \"\" "
    "\"\" \"\" \"197803150000\" \"1\" \"00\" \"\" \"\" \"\" \"\"\n0105: \"20250101\" \"\"\n";

class ServeurModule : public qvtest::ModuleTcp {
 protected:
  ServeurModule() : ModuleTcp("qvtcpmodule") {}
  void SetUp() override {
    ModuleTcp::SetUp();
    if (HasFatalFailure()) return;
    std::string err;
    ASSERT_TRUE(plat::remplacerFichier(simu() + "/VITALE/carte.txt", kCarte, &err));
    configurer("Type_log=D\r\nServeur_repertoires=FSE\r\n", "FSE=" + chemin("FSE") + "\r\n");
    ASSERT_TRUE(plat::creerDossier(chemin("FSE")));
    demarrerModule();
  }
  void fermerModule(ClientTcp* c) {
    ASSERT_TRUE(c->envoyer("EXEC://Q\r\n.\r\n"));
    EXPECT_EQ(c->trames(1, kAttenteMs), (std::vector<std::string>{"OK/Q"}));
    int code = -1;
    EXPECT_EQ(module_.attendre(kAttenteMs, &code), plat::Issue::Termine);
    EXPECT_EQ(code, 0);
  }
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

  verifierSansFuite("8642", "pin", "EXEC://p****");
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
