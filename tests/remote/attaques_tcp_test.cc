// attaques_tcp_test.cc - a real module's TCP server attacked over loopback as
// any local user could: the transmission kit replaced or moved through the
// file words, the mailbox passwords read back, the single client slot held
// by connections without the secret, memory filled by idle connections, the
// module held by a remote library server that drips its reply, and the
// cardholder's code left in the request capture.
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fichiers.h"
#include "platform/sockets.h"
#include "platform/texte.h"
#include "remote/groupe_fichiers.h"
#include "sesam/apisv.h"
#include "tests/remote/client_tcp.h"
#include "tests/remote/module_tcp.h"

namespace {

namespace fs = std::filesystem;
using namespace plat::litteraux;
using qvtest::ClientTcp;

constexpr int kAttenteMs = qvtest::kAttenteModuleMs;
constexpr const char* kKit = "#!/bin/sh\necho kit du module\n";
constexpr const char* kFaux = "#!/bin/sh\ntouch pirate\n";
constexpr const char* kMotPop = "motpop-7391";
constexpr const char* kMotSmtp = "motsmtp-2864";

// Resident memory of process |pid|, in bytes (0 when it cannot be read).
long long Resident(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string ligne;
  while (std::getline(f, ligne))
    if (ligne.rfind("VmRSS:", 0) == 0) return std::stoll(ligne.substr(6)) * 1024;
  return 0;
}

std::string Lire(const std::string& chemin) {
  std::string c;
  plat::lireFichier(chemin, &c);
  return c;
}

// A remote library server that answers every call with one byte at a time,
// never the terminator, until the caller hangs up.
class ServeurGoutteAGoutte {
 public:
  ServeurGoutteAGoutte() {
    plat::IssueEcoute issue;
    ecoute_ = plat::prises().ecouter("127.0.0.1", 0, &issue, nullptr);
    port_ = plat::prises().portLocal(ecoute_);
    fil_ = std::thread([this] { Servir(); });
  }
  ~ServeurGoutteAGoutte() {
    fin_ = true;
    fil_.join();
    plat::prises().fermer(ecoute_);
  }
  uint16_t port() const { return port_; }

 private:
  // One call after the other, each dripped until the caller hangs up.
  void Servir() {
    while (!fin_) {
      std::string pair, err;
      if (plat::prises().attendre(ecoute_, false, 50, &err) != plat::IssueEchange::Ok) continue;
      const int fd = plat::prises().accepter(ecoute_, &pair, &err);
      if (fd < 0) continue;
      while (!fin_) {
        std::string recu;
        // What the caller sent is read and forgotten; a hang-up ends the drip.
        if (plat::prises().attendre(fd, false, 0, &err) == plat::IssueEchange::Ok &&
            plat::prises().recevoir(fd, 4096, &recu, &err) != plat::IssueEchange::Ok &&
            recu.empty())
          break;
        std::size_t n = 0;
        if (plat::prises().emettre(fd, "O", &n, &err) == plat::IssueEchange::Erreur) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      plat::prises().fermer(fd);
    }
  }

  int ecoute_ = -1;
  uint16_t port_ = 0;
  std::thread fil_;
  std::atomic<bool> fin_{false};
};

class AttaquesTcp : public qvtest::ModuleTcp {
 protected:
  AttaquesTcp() : ModuleTcp("qvattaques") {}
  // The module with the kit where it sat by default (its own folder, which is
  // also the interface folder), its mailbox account, and |reglages| added to
  // section Paramètres; |sesam| to section SESAM-Vitale.
  void Demarrer(const std::string& reglages, const std::string& sesam = "") {
    configurer(reglages, {}, sesam);
    const std::string home = dossiers_.home();
    std::string err;
    ASSERT_TRUE(plat::remplacerFichier(home + "/Orvik", kKit, &err, 0755));
    ASSERT_TRUE(plat::remplacerFichier(
        home + "/Orvik.ini",
        plat::chaine("[Paramètres]\r\nTransport=dossier\r\n[0123456789]\r\nPOP_Password="_w) +
            kMotPop + "\r\nESMTP_Password=" + kMotSmtp + "\r\n",
        &err));
    ASSERT_TRUE(
        plat::remplacerFichier(home + "/Orvik.par",
                               std::string("[0123456789]\r\nPOP_Login=ps\r\nPOP_Password=") +
                                   kMotPop + "\r\nESMTP_Password=" + kMotSmtp + "\r\n",
                               &err));
    // A data file of the caller's that happens to hold a password.
    ASSERT_TRUE(plat::remplacerFichier(
        home + "/Compte.par", std::string("[Boite]\r\nPassword=") + kMotSmtp + "\r\n", &err));
    demarrerModule();
  }
};

// The kit and its files stay as they are, whatever the file words try; what
// the words may still create is a data file no one can run.
TEST_F(AttaquesTcp, LeKitNeSeRemplaceNiNeSeDeplace) {
  Demarrer("");
  ClientTcp c;
  connecter(&c);
  std::string archive, err;
  ASSERT_TRUE(qv::EmballerGroupe({{"Orvik", kFaux}}, &archive, &err)) << err;
  std::string archiveIni;
  ASSERT_TRUE(qv::EmballerGroupe(
      {{"Orvik.ini", "[Param\xE8tres]\r\nApplication_retour=/bin/sh\r\n"}}, &archiveIni, &err));
  struct Cas {
    const char* id;
    std::string requete;
    std::string debut;  // of the answer
  };
  const std::vector<Cas> cas = {
      {"write-kit", std::string("WRITE://Orvik/") + kFaux, "KO/"},
      {"write-kit-exe", std::string("WRITE://Orvik.exe/") + kFaux, "KO/"},
      {"write-ini", "WRITE://Orvik.ini/[Param\xE8tres]\r\nApplication_retour=/bin/sh", "KO/"},
      {"writestring-ini", "WRITESTRING://Orvik.ini/Param\xE8tres/Application_retour//bin/sh",
       "KO/"},
      {"archive-kit", "WRITELISTFILES:///" + archive, "KO/"},
      {"archive-ini", "WRITELISTFILES:///" + archiveIni, "KO/"},
      {"read-kit", "READ://Orvik", "KO/"},
      {"backup-kit", "READBACKUPLISTFILES:///Orvik*", ""},
      {"backup-kit-ext", "READBACKUPLISTFILES:///Orvik/ini/par", ""},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.id);
    const std::string r = demander(&c, k.requete);
    EXPECT_EQ(r.rfind(k.debut, 0), 0u) << r.substr(0, 80);
    EXPECT_EQ(Lire(chemin("Orvik")), kKit);
    EXPECT_NE(Lire(chemin("Orvik.ini")).find(kMotPop), std::string::npos);
    EXPECT_NE(Lire(chemin("Orvik.par")).find(kMotPop), std::string::npos);
    EXPECT_FALSE(fs::exists(chemin("pirate")));
  }
  // A packing of the kit's names hands out none of its files.
  const std::string r = demander(&c, "READLISTFILES:///Orvik*");
  ASSERT_EQ(r.rfind("OK/", 0), 0u) << r.substr(0, 80);
  std::vector<qv::MembreGroupe> membres;
  ASSERT_TRUE(qv::DeballerGroupe(r.substr(3), qv::kGroupeMax, &membres, &err)) << err;
  EXPECT_TRUE(membres.empty()) << membres.front().first;

  // A data file written remotely carries no execute bit.
  EXPECT_EQ(demander(&c, "WRITE://Donnees.txt/abc").rfind("OK/", 0), 0u);
  struct stat st {};
  ASSERT_EQ(::stat(chemin("Donnees.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0111, 0u);
}

// No file word hands out a file that holds a password.
TEST_F(AttaquesTcp, AucunFichierNeRendUnSecret) {
  Demarrer("");
  ClientTcp c;
  connecter(&c);
  for (const char* requete :
       {"READ://Orvik.par", "READ://Orvik.ini", "READ://Compte.par", "READ://orvik.PAR",
        "READLISTFILES:///*.par", "READLISTFILES:///Orvik/par/ini", "READLISTFILES:///*"}) {
    SCOPED_TRACE(requete);
    const std::string r = demander(&c, requete);
    EXPECT_EQ(r.find(kMotPop), std::string::npos);
    EXPECT_EQ(r.find(kMotSmtp), std::string::npos);
    if (r.rfind("OK/", 0) != 0 || std::string_view(requete).find("LIST") == std::string::npos)
      continue;
    std::vector<qv::MembreGroupe> membres;
    std::string err;
    ASSERT_TRUE(qv::DeballerGroupe(r.substr(3), qv::kGroupeMax, &membres, &err)) << err;
    for (const qv::MembreGroupe& m : membres) {
      SCOPED_TRACE(m.first);
      EXPECT_EQ(m.second.find(kMotPop), std::string::npos);
      EXPECT_EQ(m.second.find(kMotSmtp), std::string::npos);
    }
  }
  // Files without a secret are still served.
  EXPECT_EQ(demander(&c, "READ://Param.par"), "OK/[Return]\r\nCode=\r\n");
}

// With a secret, a connection that never gives it does not hold the single
// client slot, and is closed after a short time; the secret shows nowhere.
TEST_F(AttaquesTcp, SansSecretPasDePlace) {
  Demarrer("Serveur_secret=s3cret\r\nServeur_delai_secret=1\r\n");
  ClientTcp muet;
  connecter(&muet);
  EXPECT_EQ(demander(&muet, "ECHO://muet").rfind("KO/", 0), 0u);
  ClientTcp client;
  connecter(&client);
  EXPECT_EQ(demander(&client, "SECRET://s3cret"), "OK");
  EXPECT_EQ(demander(&client, "ECHO://vrai"), "OK/vrai");
  EXPECT_TRUE(muet.fermeParLeServeur(kAttenteMs));
  EXPECT_EQ(demander(&client, "ECHO://reste"), "OK/reste");

  // The secret given again is a request like any other: it reaches no
  // trace, journal or capture but masked.
  EXPECT_EQ(demander(&client, "SECRET://s3cret"), "KO/Commande non reconnue");
  EXPECT_EQ(demander(&client, "EXEC://Q"), "OK/Q");
  int code = -1;
  EXPECT_EQ(module_.attendre(kAttenteMs, &code), plat::Issue::Termine);
  verifierSansFuite("s3cret", "Quorvane.ini", "SECRET://****");
}

// With auto-disconnection too, connections without the secret drop no one;
// only a newcomer that gives it replaces the client.
TEST_F(AttaquesTcp, SansSecretPasDEviction) {
  Demarrer("Serveur_secret=s3cret\r\nServeur_delai_secret=1\r\nServeur_TCP_auto_deconnexion=O\r\n");
  ClientTcp muet;
  connecter(&muet);
  ClientTcp client;
  connecter(&client);
  EXPECT_EQ(demander(&client, "SECRET://s3cret"), "OK");
  EXPECT_EQ(demander(&client, "ECHO://vrai"), "OK/vrai");

  // A newcomer without the secret drops no one.
  ClientTcp intrus;
  connecter(&intrus);
  EXPECT_EQ(demander(&intrus, "ECHO://intrus").rfind("KO/", 0), 0u);
  EXPECT_EQ(demander(&client, "ECHO://toujours"), "OK/toujours");
  EXPECT_EQ(demander(&intrus, "SECRET://faux").rfind("KO/", 0), 0u);
  EXPECT_EQ(demander(&client, "ECHO://encore"), "OK/encore");

  // The silent one and the intruder are closed; the client stays.
  EXPECT_TRUE(muet.fermeParLeServeur(kAttenteMs));
  EXPECT_TRUE(intrus.fermeParLeServeur(kAttenteMs));
  EXPECT_EQ(demander(&client, "ECHO://reste"), "OK/reste");

  // With auto-disconnection, a newcomer that gives the secret takes over.
  ClientTcp suivant;
  connecter(&suivant);
  EXPECT_EQ(demander(&suivant, "SECRET://s3cret"), "OK");
  EXPECT_EQ(demander(&suivant, "ECHO://suivant"), "OK/suivant");
  EXPECT_TRUE(client.fermeParLeServeur(kAttenteMs));
}

// Connections that are not the client each hold a few KiB whatever they
// send; the figure per idle connection goes to the test's output.
TEST_F(AttaquesTcp, MemoireBorneeParConnexion) {
  // The sanitizer's quarantine keeps freed blocks resident: the module's
  // size says nothing there (the server's own bound is tested directly).
  if (QV_SANITIZE) GTEST_SKIP() << "resident size under the sanitizer";
  Demarrer("");
  ClientTcp client;
  connecter(&client);
  EXPECT_EQ(demander(&client, "ECHO://a"), "OK/a");
  const long long depart = Resident(module_.pid());
  ASSERT_GT(depart, 0);

  // Idle connections: the figure.
  constexpr int kInactives = 3;
  std::vector<std::unique_ptr<ClientTcp>> inactives;
  for (int i = 0; i < kInactives; ++i) {
    inactives.push_back(std::make_unique<ClientTcp>());
    connecter(inactives.back().get());
  }
  EXPECT_EQ(demander(&client, "ECHO://b"), "OK/b");
  const long long inactif = Resident(module_.pid());
  std::cout << "[ mesure ] octets par connexion inactive (RSS du module) : "
            << (inactif - depart) / kInactives << "\n";

  // Four connections each send 8 MiB without ever ending their request.
  constexpr int kBavards = 4;
  constexpr std::size_t kOctets = 8u << 20;
  const std::string bloc(64 * 1024, 'x');
  std::vector<std::unique_ptr<ClientTcp>> bavards;
  for (int i = 0; i < kBavards; ++i) {
    bavards.push_back(std::make_unique<ClientTcp>());
    connecter(bavards.back().get());
  }
  for (std::size_t envoye = 0; envoye < kOctets; envoye += bloc.size())
    for (auto& b : bavards) (void)b->envoyer(bloc);
  // Every byte is read by the module once the client's answer comes back.
  EXPECT_EQ(demander(&client, "ECHO://c"), "OK/c");
  const long long apres = Resident(module_.pid());
  std::cout << "[ mesure ] croissance du module pour " << kBavards << " x " << (kOctets >> 20)
            << " Mio sans fin de requête : " << (apres - depart) / 1024 << " Kio\n";
  EXPECT_LT(apres - depart, static_cast<long long>(kOctets));
}

// A remote library server that drips its reply cannot hold the module
// beyond the overall deadline of a call; the interaction ends and answers.
TEST_F(AttaquesTcp, ServeurDistantGoutteAGoutte) {
  ServeurGoutteAGoutte goutte;
  Demarrer("", "Connect_APISV=O\r\nServeur_APISV=O\r\nAdresse_serveur_APISV=127.0.0.1:" +
                   std::to_string(goutte.port()) + "\r\nDelai_total_APISV=1\r\n");
  ClientTcp c;
  connecter(&c);
  const std::string r = demander(&c, "EXEC://P8642S1");
  EXPECT_EQ(r.rfind("OK/", 0), 0u) << r;
  EXPECT_EQ(demander(&c, "ECHO://libre"), "OK/libre");
}

// An APISV request's cardholder code reaches no capture, trace or journal.
TEST_F(AttaquesTcp, CodePorteurApisvMasque) {
  Demarrer("Serveur_APISV=O\r\n");
  ClientTcp c;
  connecter(&c);
  std::string trame = qv::TrameRequeteApisv({qv::kApisvLireCartePS, {"8642"}});
  trame.resize(trame.size() - 5);  // the terminator goes with demander
  const std::string r = demander(&c, trame);
  EXPECT_EQ(r.rfind("OK/", 0), 0u) << r.substr(0, 80);
  EXPECT_EQ(demander(&c, "EXEC://Q"), "OK/Q");
  int code = -1;
  EXPECT_EQ(module_.attendre(kAttenteMs, &code), plat::Issue::Termine);
  verifierSansFuite("8642", "pin", "APISV://");
}

}  // namespace
