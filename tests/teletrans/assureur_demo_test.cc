// The whole circle at the file level, through the real module on the
// substitute libraries: a caller stores an invoice ("@"), makes its lot
// ("L") and its transmission file ("F", compressed and encrypted); the file
// is sent as a kit would (a deposit message, the sent keys); the demo
// insurer answers; the answer's attachments reach the reception folder; "T"
// translates the acknowledgement and "N" applies the payment. The invoice's
// descriptor says sent, then acknowledged, then paid.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/config.h"
#include "invoicing/etats.h"
#include "module/composition.h"
#include "platform/fichiers.h"
#include "platform/processus.h"
#include "platform/profil.h"
#include "sesam/routage.h"
#include "teletrans/descripteurs.h"
#include "teletrans/mime.h"
#include "teletrans/retours.h"
#include "tests/dispatch/fixture_dispatch.h"
#include "tests/dossier_module.h"
#include "tests/teletrans/fixture_retours.h"

namespace {

namespace fs = std::filesystem;
using namespace plat::litteraux;

// The demo data tree, copied into the test home in SetUp for the simulated devices and the tables.
const std::string kDemo = std::string(QV_SOURCE_DIR) + "/data/demo";
const std::string kAssureur = std::string(QV_TOOLS_DIR) + "/assureur_demo";
// The simulated card's content, written to VITALE/carte.txt under the simulation folder.
const std::string kCarteSeule =
    "0101: \"C\" \"0123456789\" \"\" \"\" \"\" \"\" \"0\" \"1780375123456\" \"93\" \"01\" "
    "\"751\" \"0001\" \"10\"\n"
    "0104: \"DURAND\" \"\" \"Pierre\" \"12 RUE DES LILAS\" \"\" \"\" \"75011 PARIS\" \"\" \"\" "
    "\"\" \"\" \"197803150000\" \"1\" \"00\" \"\" \"\" \"\" \"\"\n0105: \"20250101\" \"\"\n";

// EVP_EncodeBlock writes 4 characters per started group of 3 bytes plus a terminating NUL, hence
// the extra byte; for 5 bytes the buffer is 9. The string is then resized to the returned length,
// which drops the NUL.
std::string Base64(const std::string& o) {
  std::string r(4 * ((o.size() + 2) / 3) + 1, '\0');
  r.resize(static_cast<std::size_t>(EVP_EncodeBlock(
      reinterpret_cast<unsigned char*>(r.data()), reinterpret_cast<const unsigned char*>(o.data()),
      static_cast<int>(o.size()))));
  return r;
}

// Line breaks are removed first so the wrapped base64 body decodes as one block.
std::string DepuisBase64(std::string t) {
  std::string p;
  for (char c : t)
    if (c != '\r' && c != '\n') p += c;
  std::string r(p.size() / 4 * 3 + 3, '\0');
  int n =
      EVP_DecodeBlock(reinterpret_cast<unsigned char*>(r.data()),
                      reinterpret_cast<const unsigned char*>(p.data()), static_cast<int>(p.size()));
  // EVP_DecodeBlock counts padding as zero bytes, so one byte is removed for each trailing '='.
  // For "YQ==" it returns 3, and two '=' leave the single byte "a".
  std::size_t t2 = static_cast<std::size_t>(n);
  if (!p.empty() && p.back() == '=') --t2;
  if (p.size() > 1 && p[p.size() - 2] == '=') --t2;
  r.resize(t2);
  return r;
}

// What the kit does with a pick-up message: each attachment into the
// reception folder under its own name.
int Deposer(const std::string& eml, const std::string& reception) {
  // The search resumes at the next boundary after each part. The returned count is the number of
  // attachments written, which lets callers check that the answer carried exactly what they
  // expect.
  int n = 0;
  for (std::size_t p = 0; (p = eml.find("filename=\"", p)) != std::string::npos;) {
    // The name lies between the quote that opens at p + 10 and the next quote. The body starts
    // after the blank line that ends the part headers and stops at the next "\r\n--" boundary
    // line.
    const std::size_t fin = eml.find('"', p + 10);
    const std::string nom = eml.substr(p + 10, fin - p - 10);
    const std::size_t corps = eml.find("\r\n\r\n", fin) + 4;
    const std::size_t suite = eml.find("\r\n--", corps);
    EXPECT_TRUE(plat::remplacerFichier(reception + "/" + nom,
                                       DepuisBase64(eml.substr(corps, suite - corps))));
    ++n;
    p = suite;
  }
  return n;
}

class CercleComplet : public qvtest::FixtureDispatch {
 protected:
  // Builds the simulated environment before anything starts. It copies the demo tree and tables,
  // writes the card, points QUORVANE_SIMU_DIR at the copy, writes the settings and installs the
  // recipient certificate. Only then does it reset the routing, start the libraries, install the
  // module and create the windows.
  void SetUp() override {
    FixtureDispatch::SetUp();
    const std::string simu = home() + "/simu";
    fs::copy(kDemo, simu, fs::copy_options::recursive);
    fs::copy(kDemo + "/Tables", home() + "/Tables", fs::copy_options::recursive);
    ecrire(simu + "/VITALE/carte.txt", kCarteSeule);
    ::setenv("QUORVANE_SIMU_DIR", simu.c_str(), 1);
    config("Répertoires"_w, "API", fs::path(QV_SUBSTITUTE_DIR).parent_path().string());
    config("Répertoires"_w, "Tables", home() + "/Tables");
    for (const char* c : {"STS_lib", "MICA_lib"}) config("Paramètres"_w, c, "N");
    config("Paramètres"_w, "Date_du_jour", "20261213");
    config("Paramètres"_w, "Code_au_lecteur", "O");
    config("Fenêtre"_w, "ARL", "N");
    config("Fenêtre"_w, "RSP", "N");
    config("Fichiers", "Compression", "O");
    config("SESAM-Vitale", "NomRessourcePS", "CPS");
    config("SESAM-Vitale", "NomRessourceLecteur", "VITALE");
    ASSERT_TRUE(plat::creerDossier(home() + "/Certificats", true));
    ASSERT_TRUE(plat::copierFichier(kDemo + "/Certificats/demo_destinataire.pem",
                                    home() + "/Certificats/demo_destinataire.pem", false));
    qv::ReinitialiserRoutage();
    ASSERT_TRUE(qv::DemarrerBibliotheques());
    qv::InstallerModule();
    CreerFenetres();
  }
  // Resetting the routing and removing the variable keep the next test from inheriting this
  // simulation.
  void TearDown() override {
    qv::ReinitialiserRoutage();
    ::unsetenv("QUORVANE_SIMU_DIR");
    FixtureDispatch::TearDown();
  }
  // Param.par is reset to an empty return code and Erreurs.par is deleted, so codeRetour and the
  // error file reflect only this call.
  void lancer(uint32_t mode, std::string_view parametre, int cmd) {
    ecrire(chemin("Param.par"), "[Return]\r\nCode=\r\n");
    ASSERT_TRUE(qvtest::Effacer(chemin("Erreurs.par")));
    Interaction(mode, parametre, true);
    Executer(cmd);
  }
  uint8_t etat(const std::string& hif, const std::string& n) {
    // The module rewrites the descriptor between steps, so the profile cache is emptied before the
    // file is read and its FSE state taken from section n.
    plat::viderCacheProfils();
    std::string o;
    (void)plat::lireFichier(hif, &o);
    return qv::EtatPartie(plat::DocumentProfil::analyser(o), n, qv::Partie::FSE);
  }
};

TEST_F(CercleComplet, DeLaFSEAuPaiement) {
  // Each step checks only the first character of the return code: P, V, @, L, F, T, and N twice.
  lancer(0x3, "1234S1", 42);
  ASSERT_EQ(codeRetour().substr(0, 1), "P") << codeRetour();
  lancer(0x5, "", 45);
  ASSERT_EQ(codeRetour().substr(0, 1), "V") << codeRetour();
  std::string actes;
  ASSERT_TRUE(plat::lireFichier(kDemo + "/Actes.par", &actes));
  ecrire(chemin("Actes.par"), actes);
  lancer(0x51, "", 61);
  ASSERT_EQ(codeRetour().substr(0, 1), "@") << codeRetour();
  const std::string n = cle(chemin("Facture.par"), "Facture", "Numero");
  const std::string factures = qv::RepertoireTravail("FSE");
  const std::string hif = factures + "/File" + n + ".hif";
  ASSERT_TRUE(plat::existeFichier(hif)) << n;
  // The AMO total is kept to check later that the payment and the receipts line carry the same
  // amount.
  const std::string amo = cle(hif, "Tarification", "Total_AMO");

  lancer(0x81, "1234", 67);
  ASSERT_EQ(codeRetour().substr(0, 1), "L") << codeRetour();
  lancer(0x101, "", 68);
  ASSERT_EQ(codeRetour().substr(0, 1), "F") << codeRetour();
  const std::string b2 = qv::RepertoireTravail("Fichiers");
  const std::vector<std::string> fichiers = plat::listerFichiers(b2, "*.b2");
  ASSERT_EQ(fichiers.size(), 1u);
  // nom is the file name without ".b2". For a name such as CTER001, the three characters from
  // index 4, "001", are the section that holds its SMTP_Subject and Envoi.
  const std::string nom = fichiers[0].substr(0, fichiers[0].size() - 3);
  const std::string lot = cle(hif, n, "DansFSE");
  ASSERT_FALSE(lot.empty());

  // Sent as the kit does it: a deposit message, then the sent keys.
  const std::string depot = home() + "/depot", retrait = home() + "/retrait";
  ASSERT_TRUE(plat::creerDossier(depot) && plat::creerDossier(retrait));
  std::string octets;
  ASSERT_TRUE(plat::lireFichier(b2 + "/" + fichiers[0], &octets));
  ecrire(depot + "/20261213100000-1-1.eml",
         "From: <ps@demo.invalid>\r\nTo: <amo@demo.invalid>\r\nSubject: " +
             cle(b2 + "/" + nom + ".hib", nom.substr(4, 3), "SMTP_Subject") +
             "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
             "--b\r\nContent-Type: application/octet-stream; name=\"" +
             fichiers[0] +
             "\"\r\nContent-Transfer-Encoding: base64\r\n"
             "Content-Disposition: attachment; filename=\"" +
             fichiers[0] + "\"\r\n\r\n" + Base64(octets) + "\r\n--b--\r\n");
  // Marks the file as the kit marks a sent file: Envoi on the transmission file, the lot and the
  // invoices, then the .b2 renamed to .b_. Only after this does the invoice read as sent.
  const std::string maintenant = "202612131000";
  ASSERT_TRUE(
      plat::ecrireProfil(b2 + "/" + nom + ".hib", nom.substr(4, 3), "Envoi", maintenant, nullptr));
  qv::SSV_ItemUpdate_Lots(nom, "Envoi", maintenant);
  qv::ItemUpdate_FSE(lot, "EnvoiFSE", maintenant);
  ASSERT_TRUE(plat::renommerFichier(b2 + "/" + fichiers[0], b2 + "/" + nom + ".b_"));
  EXPECT_EQ(etat(hif, n), qv::kEtatEnvoye);

  // The insurer answers once.
  plat::Processus p;
  std::string err;
  // The insurer reads the deposit folder, marks the message .traite and writes one answer to the
  // pick-up folder. It decrypts with the demo key, and the --date it is given is the date that
  // reappears in the payment data.
  ASSERT_TRUE(p.demarrer({kAssureur, "--depot", depot, "--retrait", retrait, "--cle",
                          kDemo + "/Certificats/demo_destinataire.key", "--date", "20261220"},
                         &err))
      << err;
  int code = -1;
  ASSERT_EQ(p.attendre(60'000, &code, &err), plat::Issue::Termine);
  ASSERT_EQ(code, 0);
  EXPECT_TRUE(plat::existeFichier(depot + "/20261213100000-1-1.eml.traite"));
  const std::vector<std::string> reponses = plat::listerFichiers(retrait, "*.eml");
  ASSERT_EQ(reponses.size(), 1u);
  std::string eml;
  ASSERT_TRUE(plat::lireFichier(retrait + "/" + reponses[0], &eml));
  const std::string reception = qv::DossierReception();
  ASSERT_TRUE(plat::creerDossier(reception, true));
  // The answer carries exactly two attachments, the acknowledgement and the payment file.
  EXPECT_EQ(Deposer(eml, reception), 2);

  lancer(0x00010001, "", 69);
  EXPECT_EQ(codeRetour().substr(0, 1), "T") << codeRetour();
  EXPECT_EQ(etat(hif, n), qv::kEtatAcquitte);
  EXPECT_EQ(cle(qv::RepertoireTravail("Lots") + "/File0" + lot + ".hil", lot, "Erreur"), "0");

  // The "N" run pays the invoice in full or as complementary. The payment mode starts with AO and
  // the Paiement list starts with the AMO total. The invoice is listed in Noemie.par, the receipts
  // file gains a line dated from the insurer's --date in day/month/two-digit-year form, and one
  // payment history file is written.
  lancer(0x10000001, "", 70);
  EXPECT_EQ(codeRetour().substr(0, 1), "N") << codeRetour();
  const uint8_t paye = etat(hif, n);
  EXPECT_TRUE(paye == qv::kEtatPaye || paye == qv::kEtatPayeComplementaire) << int(paye);
  EXPECT_EQ(cle(hif, "Tarification", "Mode_paiement").substr(0, 2), "AO");
  EXPECT_EQ(cle(hif, "Tarification", "Paiement").substr(0, amo.size()), amo);
  std::string par, recettes;
  ASSERT_TRUE(plat::lireFichier(chemin("Noemie.par"), &par));
  EXPECT_NE(par.find("Liste=" + n + "\r\n"), std::string::npos) << par;
  ASSERT_TRUE(plat::lireFichier(chemin("Recettes_2026.par"), &recettes));
  EXPECT_EQ(recettes.rfind("20/12/26," + n + "," + amo + ",AO,", 0), 0u) << recettes;
  EXPECT_EQ(plat::listerFichiers(reception, "File26_*.hip").size(), 1u);

  // The insurer answers the same file again: its NOEMIE file takes a name of
  // its own, and the same payment is not applied twice.
  const std::vector<std::string> premier = plat::listerFichiers(reception, "RSP_*.rs_");
  ASSERT_EQ(premier.size(), 1u);
  std::string depose;
  // The processed message is deposited again under a new name, and the first answer is removed so
  // that the new answer is the only .eml in the pick-up folder.
  ASSERT_TRUE(plat::lireFichier(depot + "/20261213100000-1-1.eml.traite", &depose));
  ecrire(depot + "/20261213100000-1-2.eml", depose);
  ASSERT_TRUE(plat::supprimerFichier(retrait + "/" + reponses[0]));
  plat::Processus p2;
  ASSERT_TRUE(p2.demarrer({kAssureur, "--depot", depot, "--retrait", retrait, "--cle",
                           kDemo + "/Certificats/demo_destinataire.key", "--date", "20261220"},
                          &err))
      << err;
  ASSERT_EQ(p2.attendre(60'000, &code, &err), plat::Issue::Termine);
  ASSERT_EQ(code, 0);
  const std::vector<std::string> reponses2 = plat::listerFichiers(retrait, "*.eml");
  ASSERT_EQ(reponses2.size(), 1u);
  ASSERT_TRUE(plat::lireFichier(retrait + "/" + reponses2[0], &eml));
  EXPECT_EQ(Deposer(eml, reception), 2);
  const std::vector<std::string> second = plat::listerFichiers(reception, "RSP_*.rsp");
  ASSERT_EQ(second.size(), 1u);
  // The second payment file must not reuse the first one's seven-character base name; reusing it
  // would overwrite the first file's history.
  EXPECT_NE(second[0].substr(0, 7), premier[0].substr(0, 7));
  plat::viderCacheProfils();
  // The payment recorded before this run must stay unchanged after it.
  const std::string paiement = cle(hif, "Tarification", "Paiement");
  lancer(0x10000001, "", 70);
  EXPECT_EQ(codeRetour().substr(0, 1), "N") << codeRetour();
  plat::viderCacheProfils();
  EXPECT_EQ(cle(hif, "Tarification", "Paiement"), paiement);

  // Another payment under the first file's name, in another N run: both
  // histories are kept and the payment is applied.
  ASSERT_TRUE(plat::remplacerFichier(reception + "/" + premier[0].substr(0, 8) + "rsp",
                                     qvtest::MessageRsp("531", qvtest::BlocPaye(n, 100, 0))));
  lancer(0x10000001, "", 70);
  EXPECT_EQ(codeRetour().substr(0, 1), "N") << codeRetour();
  plat::viderCacheProfils();
  EXPECT_EQ(cle(hif, "Tarification", "Paiement"), paiement + "+1.00");
  // Both histories are kept, and the receipts file gains exactly one line.
  EXPECT_EQ(plat::listerFichiers(reception, "File26_*.hip").size(), 2u);
  std::string recettes2;
  ASSERT_TRUE(plat::lireFichier(chemin("Recettes_2026.par"), &recettes2));
  EXPECT_EQ(std::count(recettes2.begin(), recettes2.end(), '\n'),
            std::count(recettes.begin(), recettes.end(), '\n') + 1)
      << recettes2;
}

// --help exits with 0; --depot without a value is a usage error and exits with 2.
TEST(AssureurDemo, Aide) {
  plat::Processus p;
  std::string err;
  ASSERT_TRUE(p.demarrer({kAssureur, "--help"}, &err)) << err;
  int code = -1;
  ASSERT_EQ(p.attendre(30'000, &code, &err), plat::Issue::Termine);
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(p.demarrer({kAssureur, "--depot"}, &err)) << err;
  ASSERT_EQ(p.attendre(30'000, &code, &err), plat::Issue::Termine);
  EXPECT_EQ(code, 2);
}

// The insurer's two other answers, read as the kit reads them: a notice of
// non-delivery that returns the sent message's subject, and a service
// message answering it with its class, code and label; neither carries a
// file.
TEST(AssureurDemo, AvisDeNonRemiseEtMessageDeService) {
  struct Cas {
    const char* id;
    std::vector<std::string> options;
  };
  // Each case runs in its own temporary folder with one message whose subject is IRFSE/01/751/001.
  // The service option "1:A42" leads to the code "A42", the part after the colon.
  for (const Cas& c : {Cas{"avis", {"--non-remis"}}, Cas{"service", {"--service", "1:A42"}}}) {
    SCOPED_TRACE(c.id);
    qvtest::DossierModule d;
    ASSERT_TRUE(d.creer("qv_assureur"));
    const std::string depot = d.chemin() + "/depot", retrait = d.chemin() + "/retrait";
    ASSERT_TRUE(plat::creerDossier(depot, true));
    ASSERT_TRUE(plat::creerDossier(retrait, true));
    qv::EnteteMessage t{"ps@demo.invalid", "01751@751.01.reseau.invalid", "IRFSE/01/751/001", "x",
                        "<1@demo.invalid>"};
    ASSERT_TRUE(plat::remplacerFichier(depot + "/1.eml",
                                       qv::ComposerMessage(t, {{"CTER001.b2", "fichier"}}, "=_b")));
    std::vector<std::string> args = {kAssureur,
                                     "--depot",
                                     depot,
                                     "--retrait",
                                     retrait,
                                     "--cle",
                                     kDemo + "/Certificats/demo_destinataire.key"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    plat::Processus p;
    std::string err;
    ASSERT_TRUE(p.demarrer(args, &err)) << err;
    int code = -1;
    ASSERT_EQ(p.attendre(30'000, &code, &err), plat::Issue::Termine);
    EXPECT_EQ(code, 0);
    const auto reponses = plat::listerFichiers(retrait, "*.eml");
    ASSERT_EQ(reponses.size(), 1u);
    std::string eml;
    ASSERT_TRUE(plat::lireFichier(retrait + "/" + reponses[0], &eml));
    qv::MessageRecu m;
    ASSERT_TRUE(qv::AnalyserMessage(eml, &m, &err)) << err;
    // Neither answer carries an attachment. The notice returns the sent message's subject, while
    // the service message answers it under the subject SV/CTER001/1.
    EXPECT_TRUE(m.pieces.empty());
    if (std::string(c.id) == "avis") {
      EXPECT_TRUE(m.avisNonRemise);
      EXPECT_FALSE(m.service);
      EXPECT_EQ(m.sujetNonRemis, "IRFSE/01/751/001");
    } else {
      EXPECT_FALSE(m.avisNonRemise);
      EXPECT_TRUE(m.service);
      EXPECT_EQ(m.sujet, "SV/CTER001/1");
      EXPECT_EQ(m.serviceEnReponseA, "IRFSE/01/751/001");
      EXPECT_EQ(m.serviceCode, "A42");
      EXPECT_FALSE(m.serviceLibelle.empty());
    }
  }
}

}  // namespace
