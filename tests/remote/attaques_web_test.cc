// attaques_web_test.cc - what a hostile page or client sends a real module's
// HTTP server, one row each: a way out of the folders, the configuration
// written, a script in a file read, another site driving the module, a
// forwarding, an oversized body, bytes that are not HTTP. After the table the
// configuration is unchanged and the module still serves.
#include <string>

#include <gtest/gtest.h>

#include "platform/fichiers.h"
#include "tests/remote/module_web.h"

namespace {

using qvtest::ClientHttp;
using qvtest::ReponseRecue;

class AttaquesWeb : public qvtest::ModuleWeb {
 protected:
  AttaquesWeb() : ModuleWeb("qvwebatt") {}
};

struct Attaque {
  const char* id;
  std::string methode, cible, entetes, corps;
  int statut;           // the answer's status
  std::string absent;   // a text the body must not hold
  std::string present;  // a text the body must hold (empty: none)
};

TEST_F(AttaquesWeb, Table) {
  std::string err;
  ASSERT_TRUE(plat::remplacerFichier(chemin("Piege.par"),
                                     "[Standard]\r\nNom=<script>alert(1)</script>\r\n", &err));
  ASSERT_TRUE(plat::remplacerFichier(chemin("Secret.par"), "[Kit]\r\nMot_de_passe=x9x9\r\n", &err));
  demarrerWeb("Web_serveur_requete_max=1\r\n");
  if (HasFatalFailure()) return;
  std::string ini;
  ASSERT_TRUE(plat::lireFichier(chemin("Quorvane.ini"), &ini));
  const std::string h = "Host: 127.0.0.1\r\n";
  const Attaque table[] = {
      {"chemin-sortant", "GET", "/..%2FQuorvane.ini", h, "", 200, "[Param", ""},
      {"chemin-absolu", "GET", "/%2Fetc%2Fpasswd", h, "", 200, "root:", ""},
      {"read-sortant", "GET", "/READ?Flux=..%2FQuorvane.ini", h, "", 403, "[Param", ""},
      {"read-configuration", "GET", "/READ?Flux=Quorvane.ini", h, "", 403, "[Param", ""},
      {"read-secret", "GET", "/READ?Flux=Secret.par", h, "", 403, "x9x9", ""},
      {"read-echappe", "GET", "/READ?Flux=Piege.par", h, "", 200, "<script>", "&lt;script&gt;"},
      {"read-absent", "GET", "/READ?Flux=Absent.par", h, "", 404, "", "flux non trouv"},
      {"config-ecrite", "GET",
       "/QUORVANEHIDE?P&config=Quorvane&section=Param%E8tres&Application_retour=%2Fbin%2Fsh", h, "",
       403, "", "Configuration"},
      {"flux-vers-config", "GET", "/QUORVANEHIDE?Q&flux=Quorvane.ini&Application_retour=x", h, "",
       403, "", ""},
      {"origine-etrangere", "GET", "/QUORVANEHIDE?Q", h + "Origin: http://evil.example\r\n", "",
       403, "", "Origine"},
      {"site-etranger-sans-origine", "GET", "/QUORVANEHIDE?Q", h + "Sec-Fetch-Site: cross-site\r\n",
       "", 403, "", ""},
      {"hote-etranger", "GET", "/QUORVANEHIDE?Q", "Host: evil.example\r\n", "", 403, "", ""},
      {"rebinding-port", "GET", "/READ?Flux=Piege.par", "Host: 127.0.0.1:1\r\n", "", 403, "", ""},
      {"relais-https", "GET", "/HTTPS://example.org/", h, "", 501, "", "HTTPS"},
      {"corps-trop-grand", "PUT", "/Index.htm", h, std::string(2000, 'x'), 413, "", ""},
      {"code-porteur-trace", "GET", "/READ?Flux=Absent.par&code_porteur=8642", h, "", 404, "8642",
       ""},
  };
  for (const Attaque& a : table) {
    SCOPED_TRACE(a.id);
    const ReponseRecue r = demander(a.methode, a.cible, a.entetes, a.corps);
    EXPECT_EQ(r.statut, a.statut) << r.tete << "\n" << r.corps;
    if (!a.absent.empty()) {
      EXPECT_EQ(r.corps.find(a.absent), std::string::npos) << r.corps;
    }
    if (!a.present.empty()) {
      EXPECT_NE(r.corps.find(a.present), std::string::npos) << r.corps;
    }
    // No answer ever lets every web origin read it.
    EXPECT_EQ(r.entete("Access-Control-Allow-Origin"), "") << r.tete;
  }

  // The pre-flight of a foreign origin gets no permission.
  ReponseRecue r = demander("OPTIONS", "/QUORVANEHIDE?Q",
                            h + "Origin: http://evil.example\r\n"
                                "Access-Control-Request-Method: PUT\r\n");
  EXPECT_EQ(r.statut, 200);
  EXPECT_FALSE(r.aEntete("Access-Control-Allow-Origin")) << r.tete;

  // Bytes that are not HTTP get an HTTP refusal.
  {
    ClientHttp c;
    ASSERT_TRUE(c.connecter(portWeb_));
    r = c.demander("HELLO THERE\r\n\r\n");
    EXPECT_EQ(r.tete.rfind("HTTP/1.", 0), 0u) << c.recu();
    EXPECT_EQ(r.statut, 400);
  }

  std::string apres;
  ASSERT_TRUE(plat::lireFichier(chemin("Quorvane.ini"), &apres));
  EXPECT_EQ(apres, ini);
  r = demander("GET", "/Index.htm");
  EXPECT_EQ(r.corps, kIndex);
  fermerParHttp();
  verifierSansFuite("8642", "pin", "code_porteur=****");
}

}  // namespace
