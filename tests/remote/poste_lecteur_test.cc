// poste_lecteur_test.cc - the reader station road: a station registers with
// READER beside the served client and answers library calls over its
// connection, every wait bounded; then two real modules on one machine, one
// lending its reader to the other, which reads the demo CPS through it.
#include "remote/poste_lecteur.h"

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/config.h"
#include "logs/journal.h"
#include "logs/trace.h"
#include "platform/boucle.h"
#include "platform/fichiers.h"
#include "platform/processus.h"
#include "platform/profil.h"
#include "platform/sockets.h"
#include "platform/texte.h"
#include "remote/serveur_tcp.h"
#include "sesam/apisv.h"
#include "sesam/bibliotheques.h"
#include "sesam/mica.h"
#include "sesam/routage.h"
#include "tests/dossier_module.h"
#include "tests/remote/client_tcp.h"
#include "tests/remote/module_tcp.h"

namespace {

namespace fs = std::filesystem;
using namespace plat::litteraux;
using qvtest::ClientTcp;

constexpr std::string_view kFin = "\r\n.\r\n";

// A station on its own thread: connects, registers, then answers each
// request with |repondre| (nothing: it stays silent) until the server closes.
class StationDeTest {
 public:
  StationDeTest(uint16_t port, std::function<std::string(const qv::RequeteApisv&)> repondre) {
    fil_ = std::thread([this, port, repondre] {
      plat::Prises& p = plat::prises();
      std::string err;
      const int fd = p.connecter("127.0.0.1", port, 2000, &err);
      if (fd < 0) return;
      std::size_t n = 0;
      p.emettre(fd, "READER://poste1\r\n.\r\n", &n, &err);
      std::string recu;
      while (p.attendre(fd, false, 5000, &err) == plat::IssueEchange::Ok &&
             p.recevoir(fd, 4096, &recu, &err) == plat::IssueEchange::Ok) {
        for (std::size_t fin; (fin = recu.find(kFin)) != std::string::npos;) {
          const std::string requete = recu.substr(0, fin);
          recu.erase(0, fin + kFin.size());
          qv::RequeteApisv r;
          if (requete.rfind("APISV://", 0) != 0 ||
              !qv::LireRequeteApisv(std::string_view(requete).substr(8), &r))
            continue;
          ++requetes_;
          const std::string reponse = repondre(r);
          if (!reponse.empty()) p.emettre(fd, reponse, &n, &err);
        }
      }
      p.fermer(fd);
    });
  }
  ~StationDeTest() {
    if (fil_.joinable()) fil_.join();
  }
  int requetes() const { return requetes_; }

 private:
  std::atomic<int> requetes_{0};
  std::thread fil_;
};

class Station : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dossier_.creer("qvstation"));
    boucle_ = plat::nouvelleBouclePoll();
    plat::fixerBoucle(boucle_.get());
    std::string err;
    qv::OptionsServeurTcp o;
    o.port = 0;
    serveur_ = qv::ServeurTcp::demarrer(
        o,
        [](std::string_view r) {
          qv::ReponseTcp t;
          if (r.rfind("READER://", 0) == 0)
            t.lecteur = std::string(r.substr(9));
          else
            t.trame = qv::ReponseOk(r);
          return t;
        },
        &err);
    ASSERT_TRUE(serveur_) << err;
  }
  void TearDown() override {
    serveur_.reset();
    plat::fixerBoucle(nullptr);
  }
  bool attendreLecteur() {
    for (int t = 0; t < 5000 && serveur_->lecteur() == 0; t += 10) ClientTcp::servir(10);
    return serveur_->lecteur() != 0;
  }
  uint16_t echanger(std::string* reponse, int delaiMs) {
    return serveur_->echangerLecteur(qv::TrameRequeteApisv({qv::kApisvLireCartePS, {"8642"}}),
                                     reponse, delaiMs);
  }

  qvtest::DossierModule dossier_;
  std::unique_ptr<plat::BoucleMessages> boucle_;
  std::unique_ptr<qv::ServeurTcp> serveur_;
};

// The client came first; the station registers beside it, answers the call
// (its output holding the terminator), and the client is still served.
TEST_F(Station, EnregistreeACoteDuClientEtRepond) {
  ClientTcp client;
  std::string err;
  ASSERT_TRUE(client.connecter(serveur_->port(), &err)) << err;
  ClientTcp::servir(50);
  const uint64_t premier = serveur_->client();
  ASSERT_NE(premier, 0u);
  StationDeTest station(serveur_->port(), [](const qv::RequeteApisv& r) {
    return qv::TrameReponseApisv(r.code, 0, {"carte\r\n.\r\nlue"});
  });
  ASSERT_TRUE(attendreLecteur());
  EXPECT_EQ(serveur_->nomLecteur(), "poste1");
  EXPECT_EQ(serveur_->client(), premier);

  std::string reponse;
  ASSERT_EQ(echanger(&reponse, 5000), 0);
  qv::ReponseApisv r;
  ASSERT_TRUE(qv::LireReponseApisv(reponse, &r)) << reponse;
  EXPECT_EQ(r.sorties, (std::vector<std::string>{"carte\r\n.\r\nlue"}));
  EXPECT_NE(serveur_->lecteur(), 0u);

  ASSERT_TRUE(client.envoyer("ECHO://x\r\n.\r\n"));
  EXPECT_EQ(client.trames(1), (std::vector<std::string>{"OK/ECHO://x"}));
  serveur_.reset();  // the station's thread ends when its connection does
}

// A station that does not answer in time: 0x400, and it is dropped so that a
// late reply never passes for the next call's.
TEST_F(Station, SilencieuseRend400EtEstFermee) {
  StationDeTest station(serveur_->port(), [](const qv::RequeteApisv&) { return std::string(); });
  ASSERT_TRUE(attendreLecteur());
  std::string reponse;
  const auto debut = std::chrono::steady_clock::now();
  EXPECT_EQ(echanger(&reponse, 300), qv::kCodeBibliothequeAbsente);
  EXPECT_LT(std::chrono::steady_clock::now() - debut, std::chrono::seconds(3));
  EXPECT_EQ(serveur_->lecteur(), 0u);
  EXPECT_EQ(echanger(&reponse, 300), qv::kCodeDistantIndisponible);
}

TEST_F(Station, SansStationRend1) {
  std::string reponse;
  EXPECT_EQ(echanger(&reponse, 300), qv::kCodeDistantIndisponible);
}

// The station in this process, on the substitute card agent over a copy of
// the demo cards: once the CPS is taken out, the incident is recorded once
// and, unless told otherwise, the station stops lending its reader.
TEST_F(Station, CarteRetireeInterrompt) {
  const std::string simu = dossier_.chemin() + "/simu";
  std::error_code ec;
  fs::copy(std::string(QV_SOURCE_DIR) + "/data/demo", simu, fs::copy_options::recursive, ec);
  ASSERT_FALSE(ec) << ec.message();
  ::setenv("QUORVANE_SIMU_DIR", simu.c_str(), 1);
  qv::ReinitialiserBibliotheques();
  std::string err;
  ASSERT_TRUE(qv::Bibliotheque(qv::IdBibliotheque::Mica).charger(QV_SUBSTITUTE_DIR, &err)) << err;
  ASSERT_EQ(qv::MicaInit(), 0);
  std::vector<std::string> traces;
  qv::InstallerSortieTrace([&](std::string_view l) { traces.emplace_back(l); });
  const std::string interruption = plat::chaine("\nInterruption sur état carte"_w);

  for (const bool detecter : {true, false}) {
    SCOPED_TRACE(detecter ? "ArdelClient_Detect=O" : "ArdelClient_Detect=N");
    traces.clear();
    qvtest::Effacer(qv::CheminIncident());
    fs::copy_file(std::string(QV_SOURCE_DIR) + "/data/demo/CPS/carte.txt", simu + "/CPS/carte.txt",
                  fs::copy_options::overwrite_existing, ec);
    const std::string ini = plat::chaine("[Paramètres]\r\n"_w) +
                            "Mode_APISV=O\r\nArdelClient_Host=127.0.0.1\r\nArdelClient_Port=" +
                            std::to_string(serveur_->port()) + "\r\nArdelClient_Period=1\r\n" +
                            "ArdelClient_Detect=" + (detecter ? "O" : "N") +
                            "\r\n[PS]\r\nADELI=poste-demo\r\n";
    ASSERT_TRUE(plat::remplacerFichier(qv::g_config.fichierConfig, ini, &err)) << err;
    plat::viderCacheProfils();
    ASSERT_TRUE(qv::DemarrerPosteLecteur());
    ASSERT_TRUE(attendreLecteur());
    EXPECT_EQ(serveur_->nomLecteur(), "poste-demo");

    // Two periods with the card in: nothing happens.
    ClientTcp::servir(2200);
    EXPECT_TRUE(qv::PosteLecteurConnecte());
    EXPECT_EQ(std::count(traces.begin(), traces.end(), interruption), 0);

    ASSERT_TRUE(qvtest::Effacer(simu + "/CPS/carte.txt"));
    ClientTcp::servir(2500);
    EXPECT_EQ(std::count(traces.begin(), traces.end(), interruption), 1);
    std::string incident;
    ASSERT_TRUE(plat::lireFichier(qv::CheminIncident(), &incident));
    EXPECT_NE(incident.find(plat::chaine("Interruption sur état carte"_w)), std::string::npos);
    EXPECT_NE(incident.find("ArdelClient_Period = 1"), std::string::npos) << incident;
    EXPECT_EQ(qv::PosteLecteurConnecte(), !detecter);
    EXPECT_EQ(serveur_->lecteur() != 0, !detecter);
    qv::ArreterPosteLecteur();
    for (int t = 0; t < 2000 && serveur_->lecteur() != 0; t += 10) ClientTcp::servir(10);
  }
  qv::InstallerSortieTrace({});
  qv::MicaTerminer();
  qv::ReinitialiserBibliotheques();
  ::unsetenv("QUORVANE_SIMU_DIR");
}

// A served module with a shared secret takes the station only when it gives
// that secret first; the secret reaches no trace.
TEST_F(Station, SecretDuModuleServi) {
  std::vector<std::string> traces;
  qv::InstallerSortieTrace([&](std::string_view l) { traces.emplace_back(l); });
  struct Cas {
    const char* id;
    const char* secret;  // the station's copy
    bool enregistre;
  };
  const Cas cas[] = {{"bon secret", "s3cr-et", true},
                     {"sans secret", "", false},
                     {"mauvais secret", "s3cr-eT", false}};
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    traces.clear();
    serveur_.reset();
    std::string err;
    qv::OptionsServeurTcp o;
    o.port = 0;
    o.secret = "s3cr-et";
    serveur_ = qv::ServeurTcp::demarrer(
        o,
        [](std::string_view r) {
          qv::ReponseTcp t;
          if (r.rfind("READER://", 0) == 0) t.lecteur = std::string(r.substr(9));
          return t;
        },
        &err);
    ASSERT_TRUE(serveur_) << err;
    const std::string ini = plat::chaine("[Paramètres]\r\n"_w) +
                            "Mode_APISV=O\r\nArdelClient_Host=127.0.0.1\r\nArdelClient_Port=" +
                            std::to_string(serveur_->port()) +
                            "\r\nArdelClient_Secret=" + c.secret +
                            "\r\n[PS]\r\nADELI=poste-demo\r\n";
    ASSERT_TRUE(plat::remplacerFichier(qv::g_config.fichierConfig, ini, &err)) << err;
    plat::viderCacheProfils();
    ASSERT_TRUE(qv::DemarrerPosteLecteur());
    EXPECT_EQ(attendreLecteur(), c.enregistre);
    qv::ArreterPosteLecteur();
    for (const std::string& t : traces) EXPECT_EQ(t.find("s3cr"), std::string::npos) << t;
  }
  qv::InstallerSortieTrace({});
}

// ---- Two modules on one machine -----------------------------------------------------------

constexpr int kAttenteMs = 30000;
const std::string kDemo = qvtest::DossierDemo();
using qvtest::PortLibre;

// The served module (no card in its own simulated reader) and the reader
// station (the demo cards), each in a folder of its own; the test drives the
// served module over TCP as a calling program.
class DeuxModules : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dossiers_.creer("qvdeuxmodules"));
    boucle_ = plat::nouvelleBouclePoll();
    plat::fixerBoucle(boucle_.get());
    port_ = PortLibre();
    const std::string api = fs::path(QV_SUBSTITUTE_DIR).parent_path().string();
    std::error_code ec;
    const std::string servi = dossiers_.home();
    const std::string poste = dossiers_.racine() + "/poste";
    fs::create_directories(servi + "/Tables", ec);
    fs::create_directories(servi + "/vide", ec);
    fs::create_directories(poste, ec);
    fs::create_directories(dossiers_.racine() + "/run-poste", ec);
    fs::permissions(dossiers_.racine() + "/run-poste", fs::perms::owner_all, ec);
    fs::copy(kDemo, poste + "/simu", fs::copy_options::recursive, ec);
    fs::copy(kDemo + "/Tables", servi + "/Tables", fs::copy_options::recursive, ec);
    ASSERT_FALSE(ec) << ec.message();
    std::string err;
    // A code no card datum holds, so that finding it anywhere is a leak.
    ASSERT_TRUE(plat::remplacerFichier(poste + "/simu/CPS/pin", "8642\n", &err));
    const std::string commun = plat::chaine("[Paramètres]\r\n"_w) +
                               "Date_du_jour=20261213\r\nSRT_lib=N\r\nSTS_lib=N\r\nMICA_lib=N\r\n" +
                               "Capture_Dialogues=O\r\nCapture_Erreurs=O\r\nType_log=D\r\n";
    auto sesam = [&](const std::string& tables) {
      return plat::chaine("[Répertoires]\r\nAPI="_w) + api + "\r\nTables=" + tables +
             "\r\n[SESAM-Vitale]\r\nNomRessourcePS=CPS\r\nNomRessourceLecteur=VITALE\r\n";
    };
    const std::string iniServi =
        commun + "Serveur_TCP=O\r\nServeur_READER=O\r\nServeur_port=" + std::to_string(port_) +
        "\r\n" + sesam(servi + "/Tables") + "Accept_APISV=O\r\n";
    const std::string iniPoste = commun + "Mode_APISV=O\r\nArdelClient_Host=127.0.0.1\r\n" +
                                 "ArdelClient_Port=" + std::to_string(port_) +
                                 "\r\nArdelClient_Timeout=60\r\n" + "[PS]\r\nADELI=poste-demo\r\n" +
                                 sesam(poste + "/simu/Tables");
    ASSERT_TRUE(plat::remplacerFichier(servi + "/Quorvane.ini", iniServi, &err)) << err;
    ASSERT_TRUE(plat::remplacerFichier(servi + "/Param.par", "[Return]\r\nCode=\r\n", &err));
    ASSERT_TRUE(plat::remplacerFichier(poste + "/Quorvane.ini", iniPoste, &err)) << err;
    // Each module sees its own folders through its environment.
    ::setenv("QUORVANE_SIMU_DIR", (servi + "/vide").c_str(), 1);
    ASSERT_TRUE(servi_.demarrer({std::string(QV_QUORVANE)}, &err)) << err;
    ::setenv("QUORVANE_HOME", poste.c_str(), 1);
    ::setenv("QUORVANE_WINDIR", poste.c_str(), 1);
    ::setenv("QUORVANE_RUN_DIR", (dossiers_.racine() + "/run-poste").c_str(), 1);
    ::setenv("QUORVANE_SIMU_DIR", (poste + "/simu").c_str(), 1);
    ASSERT_TRUE(poste_.demarrer({std::string(QV_QUORVANE)}, &err)) << err;
    ::setenv("QUORVANE_HOME", servi.c_str(), 1);
    ::setenv("QUORVANE_WINDIR", servi.c_str(), 1);
    ::setenv("QUORVANE_RUN_DIR", (dossiers_.racine() + "/run").c_str(), 1);
    ::unsetenv("QUORVANE_SIMU_DIR");
  }
  void TearDown() override {
    for (plat::Processus* p : {&servi_, &poste_}) {
      int code = -1;
      if (p->pid() != 0 && p->attendre(100, &code) != plat::Issue::Termine) p->tuer();
    }
    plat::fixerBoucle(nullptr);
  }
  void connecter(ClientTcp* c) {
    std::string err;
    ASSERT_TRUE(qvtest::ConnecterAuModule(c, port_, kAttenteMs, &err)) << err;
  }

  qvtest::DossiersProcessus dossiers_;
  std::unique_ptr<plat::BoucleMessages> boucle_;
  plat::Processus servi_, poste_;
  uint16_t port_ = 0;
};

TEST_F(DeuxModules, LeModuleServiLitLaCpsParLePosteLecteur) {
  ClientTcp c;
  connecter(&c);
  // The station registers within its retries; until then the read fails.
  std::vector<std::string> v;
  const auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAttenteMs);
  do {
    ClientTcp::servir(200);
    ASSERT_TRUE(c.envoyer("EXEC://P8642S1\r\n.\r\n"));
    v = c.trames(1, kAttenteMs);
    ASSERT_EQ(v.size(), 1u);
  } while (v[0].rfind("OK/P75112345", 0) != 0 && std::chrono::steady_clock::now() < fin);
  EXPECT_EQ(v[0].rfind("OK/P75112345", 0), 0u) << v[0];
  // The practitioner is the served module's now.
  std::string praticien;
  EXPECT_TRUE(plat::lireFichier(dossiers_.home() + "/Praticien.par", &praticien));
  EXPECT_NE(praticien.find("75112345"), std::string::npos) << praticien;

  ASSERT_TRUE(c.envoyer("EXEC://Q\r\n.\r\n"));
  EXPECT_EQ(c.trames(1, kAttenteMs), (std::vector<std::string>{"OK/Q"}));
  int code = -1;
  EXPECT_EQ(servi_.attendre(kAttenteMs, &code), plat::Issue::Termine);
  poste_.tuer();

  // The served module's own reader holds no card: the CPS came through the
  // station. The code reached no file of either module.
  for (const auto& f : fs::recursive_directory_iterator(dossiers_.racine())) {
    if (!f.is_regular_file() || f.path().filename() == "pin") continue;
    std::string contenu;
    plat::lireFichier(f.path().string(), &contenu);
    EXPECT_EQ(contenu.find("8642"), std::string::npos) << f.path();
  }
}

}  // namespace
