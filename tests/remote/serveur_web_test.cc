// serveur_web_test.cc - a real module serves HTTP on loopback: its index
// page, a launch whose result page comes at the end of the interaction, a
// second launch refused meanwhile, and the cardholder's code in no file.
#include "remote/serveur_web.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/fichiers.h"
#include "platform/processus.h"
#include "tests/remote/module_web.h"

namespace {

using qvtest::ClientHttp;
using qvtest::ReponseRecue;

class ServeurWeb : public qvtest::ModuleWeb {
 protected:
  ServeurWeb() : ModuleWeb("qvweb") {}
};

TEST_F(ServeurWeb, IndexLancementEtResultat) {
  demarrerWeb();
  if (HasFatalFailure()) return;
  ReponseRecue r = demander("GET", "/");
  EXPECT_EQ(r.statut, 200);
  EXPECT_EQ(r.corps, kIndex);
  EXPECT_EQ(r.entete("Content-Type"), "text/html");
  EXPECT_FALSE(r.aEntete("Access-Control-Allow-Origin"));

  // The launch waits for the end of its interaction.
  ClientHttp lanceur;
  ASSERT_TRUE(lanceur.connecter(portWeb_));
  ASSERT_TRUE(lanceur.envoyer("GET /QUORVANEHIDE?P8642S1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  r = lanceur.lire(qvtest::kAttenteModuleMs);
  EXPECT_EQ(r.statut, 200) << r.tete;
  EXPECT_NE(r.corps.find("P75112345"), std::string::npos) << r.corps;
  EXPECT_EQ(r.entete("Content-Type"), "text/html; charset=UTF-8");

  // A form's code_porteur is added to the launch text, and masked too.
  r = demander("POST", "/QUORVANEHIDE?P",
               "Host: localhost\r\nContent-Type: "
               "application/x-www-form-urlencoded\r\n",
               "code_porteur=8642S1");
  EXPECT_NE(r.corps.find("P75112345"), std::string::npos) << r.corps;

  r = demander("GET", "/QUORVANEHIDE?D");
  EXPECT_EQ(r.corps, "EInteraction non reconnue");
  fermerParHttp();
  verifierSansFuite("8642", "pin", "QUORVANEHIDE?P****");
}

// zeep reads the served WSDL and calls SSV_Read (a carriage return kept)
// and SSV_Command (the interaction's result, at its end).
TEST_F(ServeurWeb, ClientZeep) {
  std::string err;
  ASSERT_TRUE(plat::remplacerFichier(chemin("Soap.par"), "[S]\r\nK=a<b>&c\r\n", &err));
  demarrerWeb();
  if (HasFatalFailure()) return;
  const ReponseRecue w = demander("GET", "/Quorvane.exe/wsdl/IQuorvane");
  EXPECT_EQ(w.statut, 200);
  EXPECT_NE(w.corps.find("IQuorvanebinding"), std::string::npos);
  const std::string sortie = chemin("zeep.txt");
  plat::Processus p;
  ASSERT_TRUE(
      p.demarrer({"/usr/bin/python3", std::string(QV_SOURCE_DIR) + "/tests/remote/client_zeep.py",
                  "http://127.0.0.1:" + std::to_string(portWeb_) + "/Quorvane.exe/wsdl/IQuorvane",
                  sortie, "Soap", "P8642S1"},
                 &err))
      << err;
  int code = -1;
  ASSERT_EQ(p.attendre(qvtest::kAttenteModuleMs * 2, &code), plat::Issue::Termine);
  EXPECT_EQ(code, 0);
  std::string lu;
  ASSERT_TRUE(plat::lireFichier(sortie, &lu));
  EXPECT_EQ(lu.substr(0, lu.find('\n')), "'[S]\\r\\nK=a<b>&c\\r\\n'") << lu;
  EXPECT_NE(lu.find("'P75112345"), std::string::npos) << lu;
  fermerParHttp();
}

}  // namespace
