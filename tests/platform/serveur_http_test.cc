// serveur_http_test.cc - the HTTP server on the message loop against raw
// loopback clients: bodies by length and by chunks, Expect, the body limit,
// answers that come later reaching their own request, keep-alive, and the
// clear messages of a refused start.
#include "platform/serveur_http.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/boucle.h"
#include "platform/sockets.h"
#include "tests/attente_retour.h"
#include "tests/remote/client_http.h"

namespace {

using qvtest::ClientHttp;
using qvtest::ReponseRecue;

class ServeurHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    boucle_ = plat::nouvelleBouclePoll();
    plat::fixerBoucle(boucle_.get());
  }
  void TearDown() override {
    serveur_.reset();
    plat::fixerBoucle(nullptr);
  }
  // A server that answers "<method> <target> <body>", or keeps the request
  // waiting when the target begins "/plus-tard".
  void demarrer(plat::OptionsServeurHttp o = {}) {
    o.port = 0;
    std::string err;
    serveur_ = plat::ServeurHttp::demarrer(
        o,
        [this](const plat::RequeteHttp& r, plat::ReponseHttp* rep) {
          vues_.push_back(r);
          if (r.cible.rfind("/plus-tard", 0) == 0) return false;
          rep->entetes.emplace_back("Content-Type", "text/plain");
          rep->corps = r.methode + " " + r.cible + " " + r.corps;
          return true;
        },
        &err);
    ASSERT_TRUE(serveur_) << err;
  }
  void connecter(ClientHttp* c) { ASSERT_TRUE(c->connecter(serveur_->port())); }

  std::unique_ptr<plat::BoucleMessages> boucle_;
  std::unique_ptr<plat::ServeurHttp> serveur_;
  std::vector<plat::RequeteHttp> vues_;
};

// Bodies: by length, by chunks, after a 100 Continue; each whole before the
// handler sees it, whatever the cut of the bytes.
TEST_F(ServeurHttp, CorpsParLongueurParMorceauxEtExpect) {
  demarrer();
  struct Cas {
    const char* id;
    std::string requete;
    std::string attendu;
  } cas[] = {
      {"longueur", "PUT /a HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nabcde", "PUT /a abcde"},
      {"morceaux",
       "POST /b?x=1 HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: "
       "chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
       "POST /b?x=1 abcde"},
      {"vide", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", "GET / "},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.id);
    ClientHttp c;
    connecter(&c);
    // Byte by byte for the head, the body in one piece after a pause.
    for (char o : k.requete) ASSERT_TRUE(c.envoyer(std::string_view(&o, 1)));
    const ReponseRecue r = c.lire();
    EXPECT_EQ(r.statut, 200);
    EXPECT_EQ(r.corps, k.attendu);
  }
  // Expect: 100-continue gets its 100 before the body is sent.
  vues_.clear();
  ClientHttp c;
  connecter(&c);
  ASSERT_TRUE(c.envoyer(
      "POST /e HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nExpect: 100-continue\r\n\r\n"));
  ASSERT_TRUE(c.attendreTexte("HTTP/1.1 100 Continue\r\n\r\n"));
  EXPECT_TRUE(vues_.empty());
  ASSERT_TRUE(c.envoyer("xyz"));
  const ReponseRecue r = c.lire();
  EXPECT_EQ(r.statut, 200);
  EXPECT_EQ(r.corps, "POST /e xyz");
}

// A body past the limit, announced or arriving in chunks, is answered 413
// and the connection closed; the handler never sees it.
TEST_F(ServeurHttp, CorpsTropGrand413) {
  plat::OptionsServeurHttp o;
  o.corpsMax = 1000;
  demarrer(o);
  {
    ClientHttp c;
    connecter(&c);
    const ReponseRecue r = c.demander("PUT /a HTTP/1.1\r\nHost: x\r\nContent-Length: 1001\r\n\r\n");
    EXPECT_EQ(r.statut, 413);
  }
  {
    ClientHttp c;
    connecter(&c);
    std::string corps = "PUT /b HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (int i = 0; i < 3; ++i) corps += "190\r\n" + std::string(400, 'z') + "\r\n";
    corps += "0\r\n\r\n";
    const ReponseRecue r = c.demander(corps);
    EXPECT_EQ(r.statut, 413);
    EXPECT_TRUE(c.fermeParServeur());
  }
  EXPECT_TRUE(vues_.empty());
}

// Two clients wait; each later answer reaches the request it was given for,
// the other one's client never sees it; an answer for a request gone is
// refused.
TEST_F(ServeurHttp, ReponseDiffereeASaPropreRequete) {
  demarrer();
  ClientHttp a, b;
  connecter(&a);
  connecter(&b);
  ASSERT_TRUE(a.envoyer("GET /plus-tard-a HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(b.envoyer("GET /plus-tard-b HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(plat::boucle().tournerJusqua([&] { return vues_.size() == 2; }, 5000));
  const uint64_t idA = vues_[0].cible == "/plus-tard-a" ? vues_[0].id : vues_[1].id;
  const uint64_t idB = vues_[0].cible == "/plus-tard-a" ? vues_[1].id : vues_[0].id;
  EXPECT_NE(idA, idB);
  EXPECT_TRUE(serveur_->enAttente(idA));
  plat::ReponseHttp rb;
  rb.corps = "pour b";
  ASSERT_TRUE(serveur_->repondre(idB, rb));
  EXPECT_EQ(b.lire().corps, "pour b");
  EXPECT_FALSE(serveur_->repondre(idB, rb));  // already answered
  plat::ReponseHttp ra;
  ra.corps = "pour a";
  ASSERT_TRUE(serveur_->repondre(idA, ra));
  EXPECT_EQ(a.lire().corps, "pour a");
  EXPECT_TRUE(b.recu().empty());
}

// Keep-alive: several requests on one connection, each answered in turn;
// the server's own close is honoured.
TEST_F(ServeurHttp, PlusieursRequetesSurUneConnexion) {
  demarrer();
  ClientHttp c;
  connecter(&c);
  for (int i = 0; i < 3; ++i) {
    const ReponseRecue r =
        c.demander("GET /k" + std::to_string(i) + " HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(r.corps, "GET /k" + std::to_string(i) + " ");
  }
  EXPECT_EQ(vues_.size(), 3u);
}

// A waiting request gets an answer when the server stops.
TEST_F(ServeurHttp, ArretRepondAuxRequetesEnAttente) {
  demarrer();
  ClientHttp c;
  connecter(&c);
  ASSERT_TRUE(c.envoyer("GET /plus-tard HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(plat::boucle().tournerJusqua([&] { return vues_.size() == 1; }, 5000));
  serveur_.reset();
  const ReponseRecue r = c.lire(2000);
  EXPECT_EQ(r.statut, 503);
}

// A peer refused by the filter is not served.
TEST_F(ServeurHttp, PairRefuse) {
  plat::OptionsServeurHttp o;
  o.admettre = [](std::string_view) { return false; };
  demarrer(o);
  ClientHttp c;
  connecter(&c);
  c.envoyer("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(c.lire(1000).statut, 0);
  EXPECT_TRUE(vues_.empty());
}

// Without the library the start says which package to install.
TEST_F(ServeurHttp, BibliothequeAbsenteNommeLePaquet) {
  plat::fixerNomBibliothequeHttp("libmicrohttpd-absente.so.99");
  std::string err;
  auto s = plat::ServeurHttp::demarrer({}, nullptr, &err);
  plat::fixerNomBibliothequeHttp({});
  EXPECT_FALSE(s);
  EXPECT_NE(err.find("libmicrohttpd12"), std::string::npos) << err;
}

}  // namespace
