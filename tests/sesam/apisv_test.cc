// Tests of sesam/apisv.h: the message both ways, a reply read whole even when
// its bytes hold the terminator, and the remote library server's road against
// a loopback server of the test (the call, the cardholder code kept out of the
// traces, the time-out and its question).
#include "sesam/apisv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/config.h"
#include "logs/trace.h"
#include "platform/sockets.h"
#include "platform/texte.h"
#include "platform/ui.h"
#include "sesam/routage.h"
#include "tests/dossier_module.h"
#include "tests/nombres.h"

namespace {

using namespace plat::litteraux;
using qv::RequeteApisv;

constexpr std::string_view kFin = "\r\n.\r\n";

// ---- The message -----------------------------------------------------------------------

TEST(MessageApisv, RequetesAllerRetour) {
  const std::string binaire("a\0\r\n.\r\nb", 8);
  struct Cas {
    const char* id;
    RequeteApisv r;
  } cas[] = {
      {"config sans groupe 2", {0, {}}},     {"cps", {1, {"1234"}}},
      {"droits", {2, {"1234", "20260304"}}}, {"factures", {3, {"1234", "1", "S", "3", "abc"}}},
      {"zone binaire", {6, {"8", binaire}}}, {"longue zone", {6, {"300", std::string(300, 'x')}}},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    const std::string t = qv::TrameRequeteApisv(c.r);
    ASSERT_EQ(t.rfind("APISV://", 0), 0u);
    ASSERT_EQ(t.substr(t.size() - kFin.size()), kFin);
    RequeteApisv lu;
    ASSERT_TRUE(qv::LireRequeteApisv(t.substr(8, t.size() - 8 - kFin.size()), &lu));
    EXPECT_EQ(lu.code, c.r.code);
    EXPECT_EQ(lu.parametres, c.r.parametres);
  }
  // Group 1 alone, with the code 8 the server does not know: still a request.
  RequeteApisv lu;
  EXPECT_TRUE(qv::LireRequeteApisv(std::string("\x00\x01\x02\x01\x38", 5), &lu));
  EXPECT_EQ(lu.code, 8);
  // Cut, not a number, or another group first: not a request.
  EXPECT_FALSE(qv::LireRequeteApisv(std::string("\x00\x01\x03\x01", 4), &lu));
  EXPECT_FALSE(qv::LireRequeteApisv(std::string("\x00\x01\x02\x01x", 5), &lu));
  EXPECT_FALSE(qv::LireRequeteApisv(std::string("\x00\x02\x02\x01\x31", 5), &lu));
  EXPECT_FALSE(qv::LireRequeteApisv("", &lu));
}

TEST(MessageApisv, ReponsesAllerRetour) {
  struct Cas {
    const char* id;
    int code;
    uint16_t retour;
    std::vector<std::string> sorties, attendues;
  } cas[] = {
      {"sortie", 1, 0, {"carte"}, {"carte"}},
      {"sortie vide", 10, 0, {}, {}},
      {"erreur: groupe 2 vide", 1, 0xF001, {"ignoree"}, {}},
      {"date", 9, 0, {"202603040506"}, {"202603040506"}},
      {"lot", 5, 0, {"un", "deux"}, {"un", "deux"}},
      {"terminateur dans la sortie", 6, 0, {"x\r\n.\r\ny"}, {"x\r\n.\r\ny"}},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    const std::string t = qv::TrameReponseApisv(c.code, c.retour, c.sorties);
    ASSERT_TRUE(qv::ReponseApisvComplete(t));
    qv::ReponseApisv r;
    ASSERT_TRUE(qv::LireReponseApisv(t.substr(0, t.size() - kFin.size()), &r));
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.retour, c.retour);
    EXPECT_EQ(r.sorties, c.attendues);
  }
  qv::ReponseApisv r;
  // Group 1 without its second field: the code is 0.
  EXPECT_TRUE(qv::LireReponseApisv(std::string("OK/\x00\x01\x02\x01\x31", 8), &r));
  EXPECT_EQ(r.retour, 0);
  // A size that does not match its bytes, or no "OK/": refused.
  EXPECT_FALSE(qv::LireReponseApisv(std::string("OK/\x00\x01\x04\x01\x31\x01\x30"
                                                "\x00\x02\x05\x01\x39\x02zz",
                                                17),
                                    &r));
  EXPECT_FALSE(qv::LireReponseApisv("KO/Code fonction incorrect", &r));
}

// A reply whose output holds the terminator is complete only at its end,
// wherever the bytes are cut.
TEST(MessageApisv, ReponseCompleteSeulementASaFin) {
  const std::string t = qv::TrameReponseApisv(1, 0, {"ab\r\n.\r\ncd\r\n.\r\n"});
  for (std::size_t n = 0; n < t.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(qv::ReponseApisvComplete(t.substr(0, n)));
  }
  EXPECT_TRUE(qv::ReponseApisvComplete(t));
  EXPECT_TRUE(qv::ReponseApisvComplete("KO/Code fonction incorrect\r\n.\r\n"));
}

TEST(MessageApisv, CodeInconnuOuMessageIllisibleRefuses) {
  EXPECT_EQ(qv::ServirRequeteApisv(std::string("\x00\x01\x02\x01\x38", 5)), qv::kKoCodeFonction);
  EXPECT_EQ(qv::ServirRequeteApisv("n'importe quoi"), qv::kKoCodeFonction);
  EXPECT_EQ(qv::ServirRequeteApisv(std::string("\x00\x01\x03\x02\x32\x33", 6)),
            qv::kKoCodeFonction);
}

// ---- The remote library server ----------------------------------------------------------

// A loopback server of one connection on its own thread: it reads one request
// and answers what |repondre| makes of it (nothing: it stays silent until the
// client leaves).
class ServeurDeTest {
 public:
  explicit ServeurDeTest(std::function<std::string(const RequeteApisv&)> repondre) {
    plat::IssueEcoute issue;
    ecoute_ = plat::prises().ecouter("127.0.0.1", 0, &issue, nullptr);
    port_ = plat::prises().portLocal(ecoute_);
    fil_ = std::thread([this, repondre] {
      plat::Prises& p = plat::prises();
      std::string err;
      if (p.attendre(ecoute_, false, 5000, &err) != plat::IssueEchange::Ok) return;
      std::string pair;
      const int fd = p.accepter(ecoute_, &pair, &err);
      if (fd < 0) return;
      std::string recu;
      while (recu.find(kFin) == std::string::npos &&
             p.attendre(fd, false, 5000, &err) == plat::IssueEchange::Ok &&
             p.recevoir(fd, 4096, &recu, &err) == plat::IssueEchange::Ok) {
      }
      RequeteApisv r;
      const std::size_t fin = recu.find(kFin);
      if (fin != std::string::npos && recu.rfind("APISV://", 0) == 0 &&
          qv::LireRequeteApisv(std::string_view(recu).substr(8, fin - 8), &r))
        recue_ = r;
      const std::string reponse = repondre(r);
      std::size_t n = 0;
      if (!reponse.empty()) p.emettre(fd, reponse, &n, &err);
      // Until the client closes.
      while (p.attendre(fd, false, 5000, &err) == plat::IssueEchange::Ok &&
             p.recevoir(fd, 4096, &recu, &err) == plat::IssueEchange::Ok) {
      }
      p.fermer(fd);
    });
  }
  ~ServeurDeTest() {
    finir();
    plat::prises().fermer(ecoute_);
  }
  // Waits for the thread (the client has closed its connection).
  void finir() {
    if (fil_.joinable()) fil_.join();
  }
  uint16_t port() const { return port_; }
  const RequeteApisv& recue() const { return recue_; }

 private:
  int ecoute_ = -1;
  uint16_t port_ = 0;
  RequeteApisv recue_{-1, {}};
  std::thread fil_;
};

class ServeurApisv : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dossier_.creer("qv_apisv"));
    ui_ =
        std::make_unique<plat::UiSansTete>([this](std::string_view l) { boites_.emplace_back(l); });
    plat::fixerUi(ui_.get());
    qv::InstallerSortieTrace([this](std::string_view l) { traces_ += l; });
    qv::ReinitialiserRoutage();
    ecrire("Connect_APISV", "O");
    ecrire("Serveur_APISV", "O");
  }
  void TearDown() override {
    qv::FixerDelaisApisv(0, 0);
    qv::ReinitialiserRoutage();
    qv::InstallerSortieTrace({});
    plat::fixerUi(nullptr);
  }
  void ecrire(std::string_view cle, std::string_view valeur) {
    ASSERT_TRUE(qv::EcrireCle("SESAM-Vitale", cle, valeur));
  }

  qvtest::DossierModule dossier_;
  std::unique_ptr<plat::UiSansTete> ui_;
  std::vector<std::string> boites_;
  std::string traces_;
};

TEST_F(ServeurApisv, LectureCpsParLeServeurDistant) {
  ServeurDeTest serveur([](const RequeteApisv& r) {
    return qv::TrameReponseApisv(r.code, 0, {"carte\r\n.\r\nlue"});
  });
  ecrire("Adresse_serveur_APISV", "127.0.0.1:" + std::to_string(serveur.port()));
  std::string sortie;
  EXPECT_EQ(qv::AppelLireCartePS("CPS", "LEC", "8642", &sortie), 0);
  EXPECT_EQ(sortie, "carte\r\n.\r\nlue");
  EXPECT_NE(traces_.find("Connexion serveur OK sur 127.0.0.1:"), std::string::npos) << traces_;
  EXPECT_FALSE(qvtest::NombreSeul(traces_, "8642")) << traces_;
  EXPECT_FALSE(qv::AppelBibliothequeEnCours());
  // The peer gets the code it presents to the card.
  serveur.finir();
  EXPECT_EQ(serveur.recue().code, qv::kApisvLireCartePS);
  EXPECT_EQ(serveur.recue().parametres, (std::vector<std::string>{"8642"}));
}

TEST_F(ServeurApisv, LaRequeteCarteLeCodePorteurEtLeCodeRetour) {
  ServeurDeTest serveur(
      [](const RequeteApisv& r) { return qv::TrameReponseApisv(r.code, 0xF001, {}); });
  ecrire("Adresse_serveur_APISV", "127.0.0.1:" + std::to_string(serveur.port()));
  std::string sortie = "ancienne";
  EXPECT_EQ(qv::AppelLireDroitsVitale("CPS", "LEC", "8642", "20260304", &sortie), 0xF001);
  EXPECT_EQ(sortie, "");
  serveur.finir();
  EXPECT_EQ(serveur.recue().code, qv::kApisvLireDroitsVitale);
  EXPECT_EQ(serveur.recue().parametres, (std::vector<std::string>{"8642", "20260304"}));
}

// No answer within the wait: the question, and "no" gives up with 1.
TEST_F(ServeurApisv, SansReponseLaQuestionPuisAbandon) {
  qv::FixerDelaisApisv(200, 200);
  ServeurDeTest serveur([](const RequeteApisv&) { return std::string(); });
  ecrire("Adresse_serveur_APISV", "127.0.0.1:" + std::to_string(serveur.port()));
  std::string sortie;
  EXPECT_EQ(qv::AppelLireConfig(&sortie), qv::kCodeDistantIndisponible);
  ASSERT_EQ(boites_.size(), 1u);
  EXPECT_NE(boites_[0].find(plat::chaine("Pas de réponse - voulez-vous refaire une tentative ?"_w)),
            std::string::npos)
      << boites_[0];
}

TEST_F(ServeurApisv, AdressesRefuseesSansConnexion) {
  for (const char* a : {"localhost", "localhost:", "localhost:5x", "localhost:70000",
                        "hote-beaucoup-trop-long-hote-beaucoup-trop-long-hote-beaucoup-trop-long-"
                        "hote-beaucoup:50"}) {
    SCOPED_TRACE(a);
    traces_.clear();
    ecrire("Adresse_serveur_APISV", a);
    std::string sortie;
    EXPECT_EQ(qv::AppelLireConfig(&sortie), qv::kCodeDistantIndisponible);
    EXPECT_EQ(traces_.find("Connexion serveur"), std::string::npos) << traces_;
  }
}

}  // namespace
