// resultats_appelant_test.cc - what a calling program and the print record
// are given of an invoice, through the real module: the keys of
// "Facture.par", the duplicate check, and the stored print data file.
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/impression.h"
#include "platform/fichiers.h"
#include "platform/processus.h"
#include "platform/profil.h"
#include "platform/qvclient.h"
#include "tests/attente_retour.h"
#include "tests/dossier_module.h"

namespace {

using qvtest::Attendre;
using qvtest::Lignes;

namespace fs = std::filesystem;

constexpr int kRetourMs = 15000;  // generous: only a lost result waits this long
const std::string kDemo = std::string(QV_SOURCE_DIR) + "/data/demo";

plat::DocumentProfil Profil(const std::string& chemin) {
  std::string o;
  plat::lireFichier(chemin, &o);
  return plat::DocumentProfil::analyser(o);
}

std::string Valeur(const plat::DocumentProfil& d, const char* section, const char* cle) {
  const std::string* v = d.valeur(section, cle);
  return v ? *v : "<absent>";
}

std::string Texte(const char* champ, std::size_t largeur) {
  return std::string(champ, ::strnlen(champ, largeur));
}
#define QV_TEXTE(c) Texte(c, sizeof c)

// The insured's card: Pierre DURAND, with his own individual number.
constexpr const char* kCarte =
    "0101: \"C\" \"0123456789\" \"\" \"\" \"\" \"\" \"0\" \"1780375123456\" \"93\" \"01\" "
    "\"751\" \"0001\" \"10\"\n"
    "0104: \"DURAND\" \"\" \"Pierre\" \"12 RUE DES LILAS\" \"\" \"\" \"75011 PARIS\" \"\" "
    "\"1780375123456\" \"93\" \"\" \"197803150000\" \"1\" \"00\" \"\" \"\" \"\" \"\"\n"
    "0105: \"20250101\" \"\"\n";

// A module folder on the demo material and the substitute libraries, a
// running copy, and its launches as a calling program makes them.
class Resultats : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dossiers_.creer("qvresultats"));
    home_ = dossiers_.home();
    retours_ = dossiers_.racine() + "/retours";
    const std::string simu = home_ + "/simu";
    std::error_code ec;
    fs::create_directories(home_ + "/Tables", ec);
    fs::copy(kDemo, simu, fs::copy_options::recursive, ec);
    fs::copy(kDemo + "/Tables", home_ + "/Tables", fs::copy_options::recursive, ec);
    ASSERT_FALSE(ec) << ec.message();
    ::setenv("QUORVANE_SIMU_DIR", simu.c_str(), 1);
    ::setenv("QV_RETOURS_SORTIE", retours_.c_str(), 1);
    std::string err;
    ASSERT_TRUE(plat::remplacerFichier(simu + "/VITALE/carte.txt", kCarte, &err)) << err;
    ASSERT_TRUE(plat::remplacerFichier(simu + "/CPS/pin", "8642\n", &err)) << err;
    const std::string api = fs::path(QV_SUBSTITUTE_DIR).parent_path().string();
    const std::string ini =
        std::string("[Param\xE8tres]\r\nDate_du_jour=20261213\r\nSRT_lib=O\r\nSTS_lib=N\r\n") +
        "MICA_lib=N\r\nCapture_Dialogues=O\r\nCapture_Erreurs=O\r\nApplication_retour=" +
        QV_TEST_HELPER_DIR + "/proc_retours\r\n[R\xE9pertoires]\r\nAPI=" + api +
        "\r\nTables=" + home_ + "/Tables\r\n[SESAM-Vitale]\r\nNomRessourcePS=CPS\r\n" +
        "NomRessourceLecteur=VITALE\r\n";
    ASSERT_TRUE(plat::remplacerFichier(home_ + "/Quorvane.ini", ini, &err)) << err;
    ASSERT_TRUE(plat::remplacerFichier(home_ + "/Param.par", "[Return]\r\nCode=\r\n", &err));
    qv_hwnd h = 0;
    ASSERT_TRUE(module_.demarrer({std::string(QV_QUORVANE)}, &err)) << err;
    ASSERT_TRUE(
        Attendre([&] { return qv_find_window("QUORVANE:MAIN", 200, &h) == QV_OK; }, kRetourMs));
    fenetre_ = h;
  }
  void TearDown() override {
    if (module_.pid() != 0) {
      lancer("Q");
      int code = -1;
      if (module_.attendre(kRetourMs, &code) != plat::Issue::Termine) module_.tuer();
    }
    ::unsetenv("QV_RETOURS_SORTIE");
    ::unsetenv("QUORVANE_SIMU_DIR");
  }

  // One launch; its result line (the return program's), "" when none came.
  std::string lancer(const std::string& requete) {
    plat::Processus p;
    std::string e;
    EXPECT_TRUE(p.demarrer({std::string(QV_QUORVANE), requete}, &e)) << e;
    int code = -1;
    EXPECT_EQ(p.attendre(kRetourMs, &code), plat::Issue::Termine);
    EXPECT_EQ(code, 0) << requete;
    ++attendus_;
    EXPECT_TRUE(Attendre([&] { return Lignes(retours_).size() >= attendus_; }, kRetourMs))
        << requete;
    const auto l = Lignes(retours_);
    return l.size() >= attendus_ ? l[attendus_ - 1] : std::string();
  }

  // The caller's act file: |prestation| is section "Prestation" without its header.
  void actes(const std::string& prestation, const std::string& autres = {}) {
    std::string err;
    ASSERT_TRUE(plat::remplacerFichier(home_ + "/Actes.par",
                                       "[Prestation]\r\n" + prestation + autres, &err))
        << err;
  }

  std::string facture() const { return home_ + "/Facture.par"; }
  std::string fichier(const char* numero, const char* ext) const {
    return home_ + "/FSE/File" + numero + ext;
  }

  qvtest::DossiersProcessus dossiers_;
  std::string home_, retours_;
  plat::Processus module_;
  qv_hwnd fenetre_ = 0;
  std::size_t attendus_ = 0;
};

// The demo acts with a caller's dossier and treating doctor.
const std::string kActesDemo =
    "Date=07/12/2026+07/12/2026+07/12/2026\r\nCode=C+K+CCAM\r\nCoefficient=1+10+1\r\n"
    "Montant_honoraires=26,50+19,20+14,52\r\nCode_CCAM=NEANT+NEANT+DEQP003\r\nDossier=D7\r\n";
const std::string kMedecinTraitant = "[MT]\r\nCode_PdS=11\r\nTop_MT=O\r\nNom=MARTIN\r\n";

// "@" gives the caller every key of the invoice: who it is between, each
// act's CCAM and prior-agreement data; the stored record keeps them, and
// the stored print data hold the invoice's number, acts and totals.
TEST_F(Resultats, ArobaseRendLesClesEtLaFicheDImpression) {
  lancer("P8642S1");
  lancer("V");
  actes(kActesDemo, kMedecinTraitant);
  ASSERT_EQ(lancer("@8642").substr(0, 6), "/SV_@_");

  // The front panel's invoice light is green: the invoice is done (message
  // 1028 answers 1 for a light in state 1).
  constexpr uint32_t kEtatFeu = 1028;
  constexpr int64_t kFeuFacture = 70;
  int64_t vert = 0;
  ASSERT_EQ(qv_send(fenetre_, kEtatFeu, 0, kFeuFacture, kRetourMs, &vert), QV_OK);
  EXPECT_EQ(vert, 1);

  const plat::DocumentProfil f = Profil(facture());
  const plat::DocumentProfil praticien = Profil(home_ + "/Praticien.par");
  const std::string clePS = Valeur(praticien, "PS", "Cl\xE9_praticien");
  ASSERT_NE(clePS, "<absent>");
  const struct {
    const char *section, *cle;
    std::string valeur;
  } cles[] = {
      {"Facture", "Cle_praticien", clePS},
      {"Facture", "Numero", "000000001"},
      {"Beneficiaire", "Numero_individuel", "1780375123456"},
      {"Beneficiaire", "Cle_individuel", "93"},
      {"Beneficiaire", "Date_de_naissance", "15/03/1978"},
      {"Beneficiaire", "Rang_gemellaire", "1"},
      {"Prestation", "Code", "C+K+CCAM"},
      {"Prestation", "Coefficient", "1.00+10.00+1.00"},
      {"Prestation", "Code_CCAM", "++DEQP003"},
      {"Prestation", "Code_compl_CCAM", "++10"},
      {"Prestation", "Modificateurs_CCAM", "++"},
      {"Prestation", "Code_suppl_CCAM", "++"},
      {"Prestation", "DEP", "N+N+N"},
      {"Prestation", "Code_accord_DEP", "++"},
      {"Prestation", "Date_DEP", "01/01/00+01/01/00+01/01/00"},
  };
  for (const auto& c : cles) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.cle);
    EXPECT_EQ(Valeur(f, c.section, c.cle), c.valeur);
  }
  // The patient's calculated identifier: 20 digits.
  EXPECT_EQ(Valeur(f, "Facture", "Cle_patient_INSC").size(), 20u);

  // The stored record keeps the CCAM code it was given.
  const plat::DocumentProfil hif = Profil(fichier("000000001", ".hif"));
  EXPECT_EQ(Valeur(hif, "Prestation", "Code_CCAM"), "++DEQP003");
  EXPECT_EQ(Valeur(hif, "Beneficiaire", "Date_de_naissance"), "15/03/1978");
  // Its display text carries the fee total before its "E".
  EXPECT_NE(Valeur(hif, "000000001", "Info").find("60.22E"), std::string::npos)
      << Valeur(hif, "000000001", "Info");

  // The print data file: the invoice, its acts, its treating doctor, its totals.
  qv_contexte_facture r{};
  std::string err;
  ASSERT_TRUE(qv::LireDonneesImpression(fichier("000000001", ".inf"), &r, &err)) << err;
  const struct {
    const char* champ;
    std::string lu, attendu;
  } champs[] = {
      {"fse.doss_num", QV_TEXTE(r.fse.doss_num), "D7"},
      {"fse.fact_num", QV_TEXTE(r.fse.fact_num), "000000001"},
      {"fse.fact_date", QV_TEXTE(r.fse.fact_date), "13/12/26"},
      {"fse.code_TP_O", std::string(1, r.fse.code_TP_O[0]), "N"},
      {"fse.num", QV_TEXTE(r.fse.num), "1+2+3"},
      {"fse.dates", QV_TEXTE(r.fse.dates), "07/12/2026+07/12/2026+07/12/2026"},
      {"fse.actes", QV_TEXTE(r.fse.actes), "C+K 10.00+DEQP003"},
      {"fse.hono", QV_TEXTE(r.fse.hono), "26.50+19.20+14.52"},
      {"mt.top_MT", std::string(1, r.mt.top_MT[0]), "O"},
      {"mt.code_PdS", QV_TEXTE(r.mt.code_PdS), "11"},
      {"mt.nom", QV_TEXTE(r.mt.nom), "MARTIN"},
      {"hon.montant", QV_TEXTE(r.hon.montant), "60.22"},
      {"hon.paye_assu", QV_TEXTE(r.hon.paye_assu), "60.22"},
  };
  for (const auto& c : champs) {
    SCOPED_TRACE(c.champ);
    EXPECT_EQ(c.lu, c.attendu);
  }
  EXPECT_FALSE(QV_TEXTE(r.fse.taux).empty());
  EXPECT_FALSE(QV_TEXTE(r.hon.remb_AMO).empty());
  EXPECT_EQ(r.fse.etat, 1u);  // the invoice is done
}

// Two different CCAM acts for the same patient on the same day are two
// invoices; the same act typed twice is refused.
TEST_F(Resultats, DoubleSaisieDistingueLesActesCCAM) {
  lancer("P8642S1");
  lancer("V");
  auto acte = [](const char* ccam, const char* montant) {
    return std::string("Date=07/12/2026\r\nCode=CCAM\r\nCode_CCAM=") + ccam +
           "\r\nMontant_honoraires=" + montant + "\r\n";
  };
  actes(acte("DEQP003", "14,52"));
  ASSERT_EQ(lancer("@8642").substr(0, 6), "/SV_@_");
  actes(acte("YYYY010", "25,00"));
  EXPECT_EQ(lancer("@8642").substr(0, 6), "/SV_@_");
  EXPECT_TRUE(plat::existeFichier(fichier("000000002", ".hif")));
  EXPECT_EQ(Valeur(Profil(fichier("000000002", ".hif")), "Prestation", "Code_CCAM"), "YYYY010");
  // The second act again: the closing is refused.
  actes(acte("YYYY010", "25,00"));
  EXPECT_NE(lancer("@8642").substr(0, 6), "/SV_@_");
  EXPECT_FALSE(plat::existeFichier(fichier("000000003", ".hif")));
  std::string erreurs;
  plat::lireFichier(home_ + "/Erreurs.par", &erreurs);
  EXPECT_NE(erreurs.find("Double saisie"), std::string::npos) << erreurs;
}

// Command 23 deletes the last act: the caller's "Facture.par" and the print
// record lose it too.
TEST_F(Resultats, SuppressionDuDernierActeQuitteFacturePar) {
  lancer("P8642S1");
  lancer("V");
  actes(kActesDemo);
  ASSERT_EQ(lancer("~").substr(0, 5), "/SV_~");
  ASSERT_EQ(Valeur(Profil(facture()), "Prestation", "Code"), "C+K+CCAM");
  constexpr uint32_t kWmCommand = 0x0111;
  int64_t reponse = 0;
  ASSERT_EQ(qv_send(fenetre_, kWmCommand, 23, 0, kRetourMs, &reponse), QV_OK);
  EXPECT_TRUE(
      Attendre([&] { return Valeur(Profil(facture()), "Prestation", "Code") == "C+K"; }, kRetourMs))
      << Valeur(Profil(facture()), "Prestation", "Code");
  EXPECT_EQ(Valeur(Profil(facture()), "Prestation", "Code_CCAM"), "+");
}

}  // namespace
