// module_tcp.h - a real module serving the TCP line protocol from a folder of
// its own, with the demo's simulated readers, and the client side a calling
// program would use: connect once it listens, one request and its answer.
#ifndef QUORVANE_TESTS_REMOTE_MODULE_TCP_H_
#define QUORVANE_TESTS_REMOTE_MODULE_TCP_H_

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/boucle.h"
#include "platform/fichiers.h"
#include "platform/processus.h"
#include "platform/sockets.h"
#include "platform/texte.h"
#include "tests/attente_retour.h"
#include "tests/dossier_module.h"
#include "tests/remote/client_tcp.h"

namespace qvtest {

// Generous: only a lost answer waits this long.
inline constexpr int kAttenteModuleMs = 20000;

inline std::string DossierDemo() {
  return std::string(QV_SOURCE_DIR) + "/data/demo";
}

// A port no one listens on now.
inline uint16_t PortLibre() {
  plat::IssueEcoute issue;
  const int fd = plat::prises().ecouter("127.0.0.1", 0, &issue, nullptr);
  const uint16_t p = plat::prises().portLocal(fd);
  plat::prises().fermer(fd);
  return p;
}

// Connects |c| to |port| as soon as a module listens there, within |delaiMs|.
inline bool ConnecterAuModule(ClientTcp* c, uint16_t port, int delaiMs, std::string* err) {
  return Attendre([&] { return c->connecter(port, err); }, delaiMs);
}

// Sends one request and returns its one answer, terminators left out.
inline std::string Demander(ClientTcp* c, const std::string& requete,
                            int delaiMs = kAttenteModuleMs) {
  if (!c->envoyer(requete + "\r\n.\r\n")) return "(envoi impossible)";
  const std::vector<std::string> v = c->trames(1, delaiMs);
  return v.empty() ? "(pas de reponse)" : v[0];
}

// The module in the test's folders: the demo's readers and tables, the
// cardholder's code 8642 (which no card datum holds, so finding it anywhere
// is a leak), the server on a free port of the loopback.
class ModuleTcp : public ::testing::Test {
 protected:
  explicit ModuleTcp(std::string nom) : nom_(std::move(nom)) {}

  void SetUp() override {
    ASSERT_TRUE(dossiers_.creer(nom_.c_str()));
    boucle_ = plat::nouvelleBouclePoll();
    plat::fixerBoucle(boucle_.get());
    const std::string home = dossiers_.home();
    std::error_code ec;
    std::filesystem::create_directories(home + "/Tables", ec);
    std::filesystem::copy(DossierDemo(), simu(), std::filesystem::copy_options::recursive, ec);
    std::filesystem::copy(DossierDemo() + "/Tables", home + "/Tables",
                          std::filesystem::copy_options::recursive, ec);
    ASSERT_FALSE(ec) << ec.message();
    ::setenv("QUORVANE_SIMU_DIR", simu().c_str(), 1);
    std::string err;
    ASSERT_TRUE(plat::remplacerFichier(simu() + "/CPS/pin", "8642\n", &err)) << err;
    port_ = PortLibre();
  }
  void TearDown() override {
    if (module_.pid() != 0) {
      int code = -1;
      if (module_.attendre(100, &code) != plat::Issue::Termine) module_.tuer();
    }
    plat::fixerBoucle(nullptr);
    ::unsetenv("QUORVANE_SIMU_DIR");
  }

  // The configuration: the settings every such test needs, the server on,
  // then |parametres| in section Paramètres, |repertoires| in Répertoires and
  // |sesam| in SESAM-Vitale (each a run of "key=value\r\n"); and an empty
  // return file.
  void configurer(const std::string& parametres, const std::string& repertoires = {},
                  const std::string& sesam = {}) {
    using namespace plat::litteraux;
    const std::string home = dossiers_.home();
    const std::string api = std::filesystem::path(QV_SUBSTITUTE_DIR).parent_path().string();
    const std::string ini =
        plat::chaine("[Paramètres]\r\n"_w) + "Date_du_jour=20261213\r\n" +
        "MICA_lib=N\r\nCapture_Dialogues=O\r\nCapture_Erreurs=O\r\nRequest=O\r\n" +
        "Serveur_TCP=O\r\nServeur_port=" + std::to_string(port_) + "\r\n" + parametres +
        plat::chaine("[Répertoires]\r\nAPI="_w) + api + "\r\nTables=" + home + "/Tables\r\n" +
        repertoires + "[SESAM-Vitale]\r\nNomRessourcePS=CPS\r\nNomRessourceLecteur=VITALE\r\n" +
        sesam;
    std::string err;
    ASSERT_TRUE(plat::remplacerFichier(home + "/Quorvane.ini", ini, &err)) << err;
    ASSERT_TRUE(plat::remplacerFichier(home + "/Param.par", "[Return]\r\nCode=\r\n", &err));
  }
  void demarrerModule() {
    std::string err;
    ASSERT_TRUE(module_.demarrer({std::string(QV_QUORVANE)}, &err)) << err;
  }
  // Connects once the module listens.
  void connecter(ClientTcp* c) {
    std::string err;
    ASSERT_TRUE(ConnecterAuModule(c, port_, kAttenteModuleMs, &err)) << err;
  }
  std::string demander(ClientTcp* c, const std::string& requete) { return Demander(c, requete); }
  // Once the module ended: |secret| is in no file of its folder but those
  // named |source| (where the test put it), and |vue|, a request as the
  // capture shows it, is in one at least.
  void verifierSansFuite(const std::string& secret, const std::string& source,
                         const std::string& vue) {
    bool vu = false;
    for (const auto& f : std::filesystem::recursive_directory_iterator(dossiers_.home())) {
      if (!f.is_regular_file() || f.path().filename() == source) continue;
      std::string contenu;
      plat::lireFichier(f.path().string(), &contenu);
      EXPECT_EQ(contenu.find(secret), std::string::npos) << f.path();
      vu = vu || contenu.find(vue) != std::string::npos;
    }
    EXPECT_TRUE(vu) << vue;
  }
  // A file of the module's folder.
  std::string chemin(const std::string& nom) const { return dossiers_.home() + "/" + nom; }
  std::string simu() const { return dossiers_.home() + "/simu"; }

  std::string nom_;
  DossiersProcessus dossiers_;
  std::unique_ptr<plat::BoucleMessages> boucle_;
  plat::Processus module_;
  uint16_t port_ = 0;
};

}  // namespace qvtest

#endif  // QUORVANE_TESTS_REMOTE_MODULE_TCP_H_
