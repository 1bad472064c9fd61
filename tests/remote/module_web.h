// module_web.h - a real module serving HTTP on a free loopback port, from a
// folder of its own with a pages directory, and the requests a calling
// program or a browser would send it.
#ifndef QUORVANE_TESTS_REMOTE_MODULE_WEB_H_
#define QUORVANE_TESTS_REMOTE_MODULE_WEB_H_

#include <string>

#include <gtest/gtest.h>

#include "platform/fichiers.h"
#include "tests/remote/client_http.h"
#include "tests/remote/module_tcp.h"

namespace qvtest {

class ModuleWeb : public ModuleTcp {
 protected:
  explicit ModuleWeb(std::string nom) : ModuleTcp(std::move(nom)) {}

  // The module with the web server on |portWeb_| and |parametres| added;
  // Pages/Index.htm is written first.
  void demarrerWeb(const std::string& parametres = {}) {
    portWeb_ = PortLibre();
    while (portWeb_ == port_) portWeb_ = PortLibre();
    std::string err;
    ASSERT_TRUE(plat::creerDossier(chemin("Pages")));
    ASSERT_TRUE(plat::remplacerFichier(chemin("Pages/Index.htm"), kIndex, &err)) << err;
    configurer("Type_log=D\r\nWeb_request=O\r\nServeur_Web=O\r\nWeb_serveur_port=" +
               std::to_string(portWeb_) + "\r\n" + parametres);
    demarrerModule();
    ASSERT_TRUE(Attendre(
        [&] {
          ClientHttp c;
          return c.connecter(portWeb_);
        },
        kAttenteModuleMs));
  }

  // One request on a new connection; |entetes| are whole lines.
  ReponseRecue demander(const std::string& methode, const std::string& cible,
                        const std::string& entetes = "Host: 127.0.0.1\r\n",
                        const std::string& corps = {}, int delaiMs = kAttenteModuleMs) {
    ClientHttp c;
    if (!c.connecter(portWeb_)) return {};
    std::string r = methode + " " + cible + " HTTP/1.1\r\n" + entetes;
    if (!corps.empty() || methode == "POST" || methode == "PUT")
      r += "Content-Length: " + std::to_string(corps.size()) + "\r\n";
    r += "\r\n" + corps;
    return c.demander(r, delaiMs);
  }

  // Closes the module through a launch of Q.
  void fermerParHttp() {
    const ReponseRecue r = demander("GET", "/QUORVANEHIDE?Q");
    EXPECT_EQ(r.statut, 200) << r.tete;
    int code = -1;
    EXPECT_EQ(module_.attendre(kAttenteModuleMs, &code), plat::Issue::Termine);
    EXPECT_EQ(code, 0);
  }

  static constexpr const char* kIndex = "<html><body>Accueil du module</body></html>";
  uint16_t portWeb_ = 0;
};

}  // namespace qvtest

#endif  // QUORVANE_TESTS_REMOTE_MODULE_WEB_H_
