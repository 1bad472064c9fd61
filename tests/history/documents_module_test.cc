// The printed documents through the real module, as a calling program gets
// them: P, V, "@" with the demo acts, then the receipt ("U" with "P") and
// two FSE duplicates (command 84 twice), Print_pdf on. Three distinct files,
// each accepted by qpdf, each reading back its texts; the descriptor says the
// duplicate was printed. The first page of the receipt is pictured with
// pdftoppm and kept beside the build.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/fichiers.h"
#include "platform/processus.h"
#include "platform/profil.h"
#include "platform/qvclient.h"
#include "tests/attente_retour.h"
#include "tests/dossier_module.h"
#include "tests/history/outils_pdf.h"

namespace {

namespace fs = std::filesystem;
using qvtest::Attendre;
using qvtest::Lignes;

// Each wait in this file is bounded by this many milliseconds: a started copy ending, the module's
// window appearing, the return lines arriving and the module quitting.
constexpr int kRetourMs = 20000;
// The demo folder is copied twice, as the card simulator's folder and as the module's Tables, and
// its Actes.par is read to be dropped in later.
const std::string kDemo = std::string(QV_SOURCE_DIR) + "/data/demo";

// Written verbatim, followed by kBeneficiaire, as simu/VITALE/carte.txt, so the simulated card
// reader reads this patient.
constexpr const char* kAssure =
    "0101: \"C\" \"0123456789\" \"\" \"\" \"\" \"\" \"0\" \"1780375123456\" \"93\" \"01\" "
    "\"751\" \"0001\" \"10\"\n";
constexpr const char* kBeneficiaire =
    "0104: \"DURAND\" \"\" \"Pierre\" \"12 RUE DES LILAS\" \"\" \"\" \"75011 PARIS\" \"\" \"\" "
    "\"\" \"\" \"197803150000\" \"1\" \"00\" \"\" \"\" \"\" \"\"\n0105: \"20250101\" \"\"\n";

// Each test gets a fresh folder tree; TearDown removes the two variables the test sets with
// setenv, so later tests in the same process do not inherit them.
class DocumentsModule : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dossiers_.creer("qvdocuments"));
    racine_ = dossiers_.racine();
  }
  void TearDown() override {
    ::unsetenv("QV_RETOURS_SORTIE");
    ::unsetenv("QUORVANE_SIMU_DIR");
  }
  std::string home() const { return racine_ + "/home"; }
  // Hands |requete| to the running copy and waits for its result.
  void lancer(const std::string& requete) {
    // The request is the copy's sole argument; it must exit with 0 within kRetourMs. attendus_ is
    // a running total: proc_retours appends one line per result, so after the Nth call the file
    // must hold at least N lines.
    plat::Processus p;
    std::string e;
    ASSERT_TRUE(p.demarrer({QV_QUORVANE, requete}, &e)) << e;
    int code = -1;
    ASSERT_EQ(p.attendre(kRetourMs, &code), plat::Issue::Termine);
    EXPECT_EQ(code, 0) << requete;
    ++attendus_;
    EXPECT_TRUE(Attendre([&] { return Lignes(retours_).size() >= attendus_; }, kRetourMs))
        << requete;
  }

  qvtest::DossiersProcessus dossiers_;
  std::string racine_, retours_;
  std::size_t attendus_ = 0;
};

// Sorted so the order does not depend on the directory listing; a folder that cannot be opened
// sets ec and yields an empty list, which the size check then reports.
std::vector<std::string> Pdfs(const std::string& dossier) {
  std::vector<std::string> v;
  std::error_code ec;
  for (const auto& f : fs::directory_iterator(dossier, ec))
    if (f.path().extension() == ".pdf") v.push_back(f.path().string());
  std::sort(v.begin(), v.end());
  return v;
}

TEST_F(DocumentsModule, QuittanceEtDeuxDuplicataTroisFichiers) {
  if (!qvtest::OutilPresent("qpdf") || !qvtest::OutilPresent("pdftotext"))
    GTEST_SKIP() << "qpdf ou poppler-utils absents (scripts/setup.sh les installe)";
  const std::string simu = home() + "/simu";
  retours_ = racine_ + "/retours";
  std::error_code ec;
  fs::create_directories(home() + "/Tables", ec);
  fs::copy(kDemo, simu, fs::copy_options::recursive, ec);
  fs::copy(kDemo + "/Tables", home() + "/Tables", fs::copy_options::recursive, ec);
  ASSERT_FALSE(ec) << ec.message();
  ::setenv("QUORVANE_SIMU_DIR", simu.c_str(), 1);
  ::setenv("QV_RETOURS_SORTIE", retours_.c_str(), 1);
  std::string err;
  ASSERT_TRUE(plat::remplacerFichier(simu + "/VITALE/carte.txt",
                                     std::string(kAssure) + kBeneficiaire, &err));
  ASSERT_TRUE(plat::remplacerFichier(simu + "/CPS/pin", "1234\n", &err));
  // The API folder named in the settings is the parent of the substitute folder.
  const std::string api = fs::path(QV_SUBSTITUTE_DIR).parent_path().string();
  // The section names carry Latin-1 bytes (\xE8, \xE9) and lines end in CRLF. Print_pdf=O makes
  // prints land as files under Impressions, and Application_retour points at proc_retours so each
  // result adds a line to retours_.
  const std::string ini =
      std::string("[Param\xE8tres]\r\nDate_du_jour=20261213\r\nSRT_lib=O\r\nSTS_lib=N\r\n") +
      "MICA_lib=N\r\nCapture_Dialogues=O\r\nCapture_Erreurs=O\r\nPrint_pdf=O\r\n" +
      "Application_retour=" + QV_TEST_HELPER_DIR +
      "/proc_retours\r\n[R\xE9pertoires]\r\nAPI=" + api + "\r\nTables=" + home() +
      "/Tables\r\nImpressions=" + home() +
      "/Impressions\r\n[SESAM-Vitale]\r\nNomRessourcePS=CPS\r\nNomRessourceLecteur=VITALE\r\n";
  ASSERT_TRUE(plat::remplacerFichier(home() + "/Quorvane.ini", ini, &err)) << err;
  ASSERT_TRUE(plat::remplacerFichier(home() + "/Param.par", "[Return]\r\nCode=\r\n", &err));
  std::string actes;
  // The acts are read now but written into home only after P and V have run, just before the "@"
  // request.
  ASSERT_TRUE(plat::lireFichier(kDemo + "/Actes.par", &actes));

  plat::Processus module;
  ASSERT_TRUE(module.demarrer({QV_QUORVANE}, &err)) << err;
  qv_hwnd fenetre = 0;
  ASSERT_TRUE(
      Attendre([&] { return qv_find_window("QUORVANE:MAIN", 200, &fenetre) == QV_OK; }, kRetourMs));
  lancer("P1234S1");
  lancer("V");
  ASSERT_TRUE(plat::remplacerFichier(home() + "/Actes.par", actes, &err)) << err;
  lancer("@1234");
  lancer("UP");
  // Command 84, twice, as the menu or the front panel sends it.
  for (int i = 0; i < 2; ++i) {
    int64_t r = 0;
    // 0x0111 is the Windows WM_COMMAND message number; the command number goes in the first
    // parameter.
    EXPECT_EQ(qv_send(fenetre, 0x0111, 84, 0, kRetourMs, &r), QV_OK);
  }
  // Q is a fifth request; if the module has not exited in time it is killed so no process outlives
  // the test.
  lancer("Q");
  int code = -1;
  EXPECT_EQ(module.attendre(kRetourMs, &code), plat::Issue::Termine);
  if (module.pid() != 0) module.tuer();

  // The lines follow the order of the lancer calls: P, V, "@", then U, so index 2 is the "@"
  // result and index 3 the receipt's.
  const std::vector<std::string> vus = Lignes(retours_);
  ASSERT_GE(vus.size(), 4u);
  EXPECT_EQ(vus[2].substr(0, 6), "/SV_@_") << vus[2];
  EXPECT_EQ(vus[3].substr(0, 5), "/SV_U") << vus[3];

  const std::vector<std::string> pdfs = Pdfs(home() + "/Impressions");
  // One receipt and two duplicates; three files means the second duplicate did not replace the
  // first.
  ASSERT_EQ(pdfs.size(), 3u);
  int duplicata = 0, quittance = 0;
  for (const std::string& f : pdfs) {
    SCOPED_TRACE(f);
    std::string sortie;
    EXPECT_EQ(qvtest::Executer({"qpdf", "--check", f}, &sortie), 0) << sortie;
    const std::string texte = qvtest::TexteDePdf(f);
    EXPECT_NE(texte.find("DURAND"), std::string::npos) << texte;
    if (texte.find("Copie délivrée à la demande de l'assuré - DUPLICATA") != std::string::npos) {
      ++duplicata;
      EXPECT_NE(texte.find("Total des honoraires facturés : "), std::string::npos) << texte;
    }
    if (texte.find("QUITTANCE") != std::string::npos) ++quittance;
  }
  EXPECT_EQ(duplicata, 2);
  EXPECT_EQ(quittance, 1);

  // The amount of the invoice is on the duplicates, and the descriptor says
  // they were printed.
  const std::string numero = "000000001";
  std::string hif;
  ASSERT_TRUE(plat::lireFichier(home() + "/FSE/File" + numero + ".hif", &hif));
  const plat::DocumentProfil d = plat::DocumentProfil::analyser(hif);
  const std::string* info = d.valeur(numero, "Info");
  ASSERT_NE(info, nullptr);
  EXPECT_NE(info->find("Duplicata FSE imprim\xE9"), std::string::npos) << *info;
  std::string facture;
  ASSERT_TRUE(plat::lireFichier(home() + "/Facture.par", &facture));
  // The total is taken as text from Facture.par and looked for verbatim in each duplicate's
  // extracted text.
  const std::string total =
      plat::DocumentProfil::analyser(facture).valeur("Tarification", "Total_honoraires")->c_str();
  ASSERT_FALSE(total.empty());
  for (const std::string& f : pdfs) {
    const std::string texte = qvtest::TexteDePdf(f);
    if (texte.find("DUPLICATA") != std::string::npos) {
      EXPECT_NE(texte.find(total), std::string::npos) << total << "\n" << texte;
    }
  }

  // The receipt's first page as a picture, kept for a look.
  if (qvtest::OutilPresent("pdftoppm")) {
    for (const std::string& f : pdfs) {
      if (qvtest::TexteDePdf(f).find("QUITTANCE") == std::string::npos) continue;
      // Every receipt writes the same image name; one receipt is expected, so one picture at 60
      // dpi is kept.
      const std::string image = std::string(QV_BIN_DIR) + "/quittance_demo";
      EXPECT_EQ(qvtest::Executer({"pdftoppm", "-png", "-r", "60", "-f", "1", "-l", "1",
                                  "-singlefile", f, image}),
                0);
      EXPECT_TRUE(fs::exists(image + ".png"));
    }
  }
}

}  // namespace
