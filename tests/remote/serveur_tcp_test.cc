// serveur_tcp_test.cc - the TCP server on the message loop, against a
// loopback client: framing over real sockets, the one served client, the
// shared secret and a refused bind.
#include "remote/serveur_tcp.h"

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/boucle.h"
#include "platform/sockets.h"
#include "platform/texte.h"
#include "tests/dossier_module.h"
#include "tests/remote/client_tcp.h"

namespace {

using namespace plat::litteraux;
using qvtest::ClientTcp;

class ServeurTcp : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dossier_.creer("qvtcp"));
    boucle_ = plat::nouvelleBouclePoll();
    plat::fixerBoucle(boucle_.get());
  }
  void TearDown() override {
    serveur_.reset();
    plat::fixerBoucle(nullptr);
  }
  // A server on a free loopback port that answers "OK/" + the request.
  void demarrer(qv::OptionsServeurTcp o = {}) {
    o.port = 0;
    std::string err;
    serveur_ = qv::ServeurTcp::demarrer(
        o,
        [this](std::string_view r) {
          requetes_.emplace_back(r);
          return qv::ReponseTcp{qv::ReponseOk(r), false};
        },
        &err);
    ASSERT_TRUE(serveur_) << err;
  }
  void connecter(ClientTcp* c) {
    std::string err;
    ASSERT_TRUE(c->connecter(serveur_->port(), &err)) << err;
  }

  qvtest::DossierModule dossier_;
  std::unique_ptr<plat::BoucleMessages> boucle_;
  std::unique_ptr<qv::ServeurTcp> serveur_;
  std::vector<std::string> requetes_;
};

const std::string kRequete = "ECHO://a/b\r\n.\r\n";

TEST_F(ServeurTcp, OctetParOctet) {
  demarrer();
  ClientTcp c;
  connecter(&c);
  for (char o : kRequete) {
    ASSERT_TRUE(c.envoyer(std::string_view(&o, 1)));
    ClientTcp::servir(2);
  }
  EXPECT_EQ(c.trames(1), (std::vector<std::string>{"OK/ECHO://a/b"}));
  EXPECT_EQ(requetes_, (std::vector<std::string>{"ECHO://a/b"}));
}

TEST_F(ServeurTcp, ChaqueCoupureDonneUneRequete) {
  demarrer();
  ClientTcp c;
  connecter(&c);
  for (std::size_t k = 0; k <= kRequete.size(); ++k) {
    ASSERT_TRUE(c.envoyer(kRequete.substr(0, k)));
    ClientTcp::servir(2);
    ASSERT_TRUE(c.envoyer(kRequete.substr(k)));
    EXPECT_EQ(c.trames(1), (std::vector<std::string>{"OK/ECHO://a/b"})) << k;
  }
  EXPECT_EQ(requetes_.size(), kRequete.size() + 1);
  EXPECT_TRUE(c.reste().empty());
}

TEST_F(ServeurTcp, DeuxRequetesDansUnEnvoi) {
  demarrer();
  ClientTcp c;
  connecter(&c);
  ASSERT_TRUE(c.envoyer("ECHO://1\r\n.\r\nECHO://2\r\n.\r\n"));
  EXPECT_EQ(c.trames(2), (std::vector<std::string>{"OK/ECHO://1", "OK/ECHO://2"}));
}

// Past the cap without a terminator: one clear KO, nothing interpreted, and
// the next request is read cleanly.
TEST_F(ServeurTcp, SansFinAuDelaDuPlafond) {
  qv::OptionsServeurTcp o;
  o.requeteMax = 1000;
  demarrer(o);
  ClientTcp c;
  connecter(&c);
  ASSERT_TRUE(c.envoyer(std::string(5000, 'x')));
  std::vector<std::string> v = c.trames(1);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0], plat::chaine("KO/Requête trop longue (plus de 1000 octets)"_w));
  ASSERT_TRUE(c.envoyer(std::string(5000, 'x') + "\r\n.\r\nECHO://suite\r\n.\r\n"));
  EXPECT_EQ(c.trames(1), (std::vector<std::string>{"OK/ECHO://suite"}));
  EXPECT_EQ(requetes_, (std::vector<std::string>{"ECHO://suite"}));
}

// One client at a time: a second connection is told the server is busy,
// and becomes the client once the first leaves.
TEST_F(ServeurTcp, UnSeulClientServi) {
  demarrer();
  ClientTcp a, b;
  connecter(&a);
  ASSERT_TRUE(a.envoyer("ECHO://a\r\n.\r\n"));
  EXPECT_EQ(a.trames(1).size(), 1u);
  connecter(&b);
  ASSERT_TRUE(b.envoyer("ECHO://b\r\n.\r\n"));
  EXPECT_EQ(b.trames(1), (std::vector<std::string>{plat::chaine("KO/Serveur occupé"_w)}));
  const uint64_t premier = serveur_->client();
  a.fermer();
  ClientTcp::servir(50);
  EXPECT_NE(serveur_->client(), premier);
  ASSERT_TRUE(b.envoyer("ECHO://b\r\n.\r\n"));
  EXPECT_EQ(b.trames(1), (std::vector<std::string>{"OK/ECHO://b"}));
  EXPECT_EQ(requetes_, (std::vector<std::string>{"ECHO://a", "ECHO://b"}));
}

// With auto-disconnection the newcomer replaces the client, and the answer
// the old client waited for is not handed to the newcomer.
TEST_F(ServeurTcp, AutoDeconnexionSansReprendreLAttente) {
  qv::OptionsServeurTcp o;
  o.autoDeconnexion = true;
  o.port = 0;
  std::string err;
  serveur_ = qv::ServeurTcp::demarrer(
      o,
      [](std::string_view) {
        return qv::ReponseTcp{{}, true};
      },
      &err);
  ASSERT_TRUE(serveur_) << err;
  ClientTcp a, b;
  connecter(&a);
  ASSERT_TRUE(a.envoyer("EXEC://P\r\n.\r\n"));
  ClientTcp::servir(50);
  EXPECT_TRUE(serveur_->attenteEnCours());
  connecter(&b);
  EXPECT_TRUE(a.fermeParLeServeur());
  serveur_->repondreAttente("OK/P\r\n.\r\n");
  EXPECT_FALSE(serveur_->attenteEnCours());
  EXPECT_TRUE(b.trames(1, 200).empty());
}

// The client that waited leaves before its answer: the answer goes nowhere,
// and the client after it is served without ever receiving it.
TEST_F(ServeurTcp, ClientPartiAvantLaReponse) {
  qv::OptionsServeurTcp o;
  o.port = 0;
  std::string err;
  serveur_ = qv::ServeurTcp::demarrer(
      o,
      [](std::string_view r) {
        if (r.rfind("EXEC://", 0) == 0) return qv::ReponseTcp{{}, true};
        return qv::ReponseTcp{qv::ReponseOk(r), false};
      },
      &err);
  ASSERT_TRUE(serveur_) << err;
  {
    ClientTcp a;
    connecter(&a);
    ASSERT_TRUE(a.envoyer("EXEC://P\r\n.\r\n"));
    ClientTcp::servir(50);
    EXPECT_TRUE(serveur_->attenteEnCours());
  }
  ClientTcp b;
  connecter(&b);
  ASSERT_TRUE(b.envoyer("ECHO://b\r\n.\r\n"));
  EXPECT_EQ(b.trames(1), (std::vector<std::string>{"OK/ECHO://b"}));
  serveur_->repondreAttente("OK/P\r\n.\r\n");
  EXPECT_FALSE(serveur_->attenteEnCours());
  EXPECT_TRUE(b.trames(1, 200).empty());
  EXPECT_TRUE(b.reste().empty());
}

TEST_F(ServeurTcp, SecretDemandeAvantToute) {
  qv::OptionsServeurTcp o;
  o.secret = "s3cret";
  demarrer(o);
  ClientTcp c;
  connecter(&c);
  ASSERT_TRUE(
      c.envoyer("ECHO://x\r\n.\r\nSECRET://faux\r\n.\r\nSECRET://s3cret\r\n.\r\n"
                "ECHO://y\r\n.\r\n"));
  EXPECT_EQ(c.trames(4), (std::vector<std::string>{"KO/Secret requis", "KO/Secret requis", "OK",
                                                   "OK/ECHO://y"}));
  EXPECT_EQ(requetes_, (std::vector<std::string>{"ECHO://y"}));
}

// Connections that are not the client hold a few KiB each, whatever they
// send; the figure per idle connection goes to the test's output.
TEST_F(ServeurTcp, MemoireBorneeParConnexion) {
  qv::OptionsServeurTcp o;
  o.secret = "s3cret";
  o.delaiSecretMs = 60000;
  demarrer(o);
  std::vector<std::unique_ptr<ClientTcp>> v;
  for (std::size_t i = 0; i < o.connexionsMax; ++i) {
    v.push_back(std::make_unique<ClientTcp>());
    connecter(v.back().get());
    ASSERT_TRUE(boucle_->tournerJusqua([&] { return serveur_->connexions() == v.size(); }, 5000));
  }
  std::cout << "[ mesure ] octets par connexion inactive : "
            << serveur_->memoireConnexions() / serveur_->connexions() << "\n";
  // Each sends a megabyte without ending its request.
  const std::string mega(1u << 20, 'x');
  for (auto& c : v) ASSERT_TRUE(c->envoyer(mega));
  for (auto& c : v) EXPECT_EQ(c->trames(1).size(), 1u);  // "Requête trop longue"
  EXPECT_LT(serveur_->memoireConnexions(), v.size() * (o.requeteHorsClientMax + 70 * 1024));
  EXPECT_EQ(serveur_->client(), 0u);
}

// Another address than the loopback needs the peers' list.
TEST_F(ServeurTcp, AutreAdresseSansListeRefusee) {
  qv::OptionsServeurTcp o;
  o.adresse = "0.0.0.0";
  std::string err;
  EXPECT_FALSE(qv::ServeurTcp::demarrer(o, nullptr, &err));
  EXPECT_NE(err.find("Serveur_pairs"), std::string::npos) << err;
}

// The loopback named otherwise (empty, a name, IPv6) listens on 127.0.0.1
// and says so, since the server speaks IPv4 only.
TEST_F(ServeurTcp, BoucleLocaleNommeeAutrementEcoute) {
  for (const char* adresse : {"", "localhost", "LocalHost", "::1", " 127.0.0.1 "}) {
    SCOPED_TRACE(std::string("[") + adresse + "]");
    std::string note;
    EXPECT_EQ(qv::AdresseEcoute(adresse, &note), "127.0.0.1");
    if (std::string_view(adresse) == "::1") {
      EXPECT_NE(note.find("IPv4"), std::string::npos) << note;
    }
    qv::OptionsServeurTcp o;
    o.adresse = adresse;
    demarrer(o);
    ClientTcp c;
    connecter(&c);
    ASSERT_TRUE(c.envoyer(kRequete));
    EXPECT_EQ(c.trames(1), (std::vector<std::string>{"OK/ECHO://a/b"}));
    serveur_.reset();
  }
}

// A refused bind on a privileged port names both remedies.
class PrisesPrivilegiees : public plat::Prises {
 public:
  int ecouter(std::string_view, uint16_t, plat::IssueEcoute* issue, std::string* err) override {
    *issue = plat::IssueEcoute::PortPrivilegie;
    if (err) *err = "bind : Permission denied";
    return -1;
  }
  int accepter(int e, std::string* a, std::string* err) override {
    return plat::prisesSysteme().accepter(e, a, err);
  }
  plat::IssueEchange recevoir(int fd, std::size_t m, std::string* o, std::string* e) override {
    return plat::prisesSysteme().recevoir(fd, m, o, e);
  }
  plat::IssueEchange emettre(int fd, std::string_view o, std::size_t* n, std::string* e) override {
    return plat::prisesSysteme().emettre(fd, o, n, e);
  }
  void fermer(int fd) override { plat::prisesSysteme().fermer(fd); }
  int connecter(std::string_view h, uint16_t p, int d, std::string* e) override {
    return plat::prisesSysteme().connecter(h, p, d, e);
  }
  uint16_t portLocal(int fd) override { return plat::prisesSysteme().portLocal(fd); }
};

TEST_F(ServeurTcp, PortPrivilegieDitLesDeuxRemedes) {
  PrisesPrivilegiees p;
  plat::fixerPrises(&p);
  qv::OptionsServeurTcp o;
  std::string err;
  EXPECT_FALSE(qv::ServeurTcp::demarrer(o, nullptr, &err));
  plat::fixerPrises(nullptr);
  EXPECT_NE(err.find("Serveur_port"), std::string::npos) << err;
  EXPECT_NE(err.find("ip_unprivileged_port_start"), std::string::npos) << err;
  EXPECT_NE(err.find(" 50 "), std::string::npos) << err;
}

}  // namespace
