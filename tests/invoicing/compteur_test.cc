/*
 * Tests the numbering of invoices: the bounds read from the SESAM-Vitale keys, the next number
 * with its wrap to the start, nine-digit normalisation, and the counter that SauverCompteur writes
 * and LireCompteur reads back under its checks. The Compteur fixture points XDG_CONFIG_HOME into
 * the test module, so the keys written by EcrireCle land there and not in the user's setup.
 * Free-number tests make invoice files by hand, both in the FSE folder and in the sibling folder
 * named with a "bak" suffix. The last test stops SauverCompteur at each file operation in turn and
 * checks that the counter still reads back.
 */
#include "invoicing/compteur.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "core/config.h"
#include "module/composition.h"
#include "platform/appels_fichiers.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "platform/texte.h"
#include "tests/dossier_module.h"

namespace qv {
namespace {

using namespace plat::litteraux;

// Each row gives the two keys, the bounds expected from them and a last number with its successor;
// empty keys give 1 and kNumeroMax. For example, with debut 100 and an end read as 10'098, a last
// number of 150 gives 151, 10'098 wraps to 100, and 5 lies below the start and jumps to 100.
TEST(Bornes, SuivantEtRetourAuDebut) {
  const struct {
    const char* id;
    const char* debut;
    const char* fin;
    int64_t b, e;
    int64_t dernier, suivant;
  } cas[] = {
      {"sans plage", "", "", 1, kNumeroMax, 0, 1},
      {"sans plage, au bout", "", "", 1, kNumeroMax, kNumeroMax, 1},
      {"depart 0000", "0000", "", 1, kNumeroMax, 41, 42},
      {"fin relevee", "100", "150", 100, 10'098, 10'098, 100},
      {"sous le debut", "100", "150", 100, 10'098, 5, 100},
      {"dans la plage", "100", "150", 100, 10'098, 150, 151},
      {"fin au-dela du maximum", "999999000", "", 999'999'000, kNumeroMax, kNumeroMax, 999'999'000},
      {"fin ordinaire", "1", "50000", 1, 50'000, 50'000, 1},
  };
  // The module folder holds the configuration the keys go to; every row overwrites both keys, so
  // no row depends on the one before.
  qvtest::DossierModule m;
  ASSERT_TRUE(m.creer("qv_bornes"));
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    ASSERT_TRUE(EcrireCle("SESAM-Vitale", "Numero_FSE_debut", c.debut));
    ASSERT_TRUE(EcrireCle("SESAM-Vitale", "Numero_FSE_fin", c.fin));
    BornesCompteur b = LireBornesCompteur();
    EXPECT_EQ(b.debut, c.b);
    EXPECT_EQ(b.fin, c.e);
    EXPECT_EQ(NumeroSuivant(c.dernier, b), c.suivant);
  }
}

// A lone accented key is still read (500), but once the unaccented key exists it is the one used
// (700).
TEST(Bornes, LesClesSansAccentGagnent) {
  qvtest::DossierModule m;
  ASSERT_TRUE(m.creer("qv_bornes"));
  ASSERT_TRUE(EcrireCle("SESAM-Vitale", "Numéro_FSE_début"_w, "500"));
  EXPECT_EQ(LireBornesCompteur().debut, 500);
  ASSERT_TRUE(EcrireCle("SESAM-Vitale", "Numero_FSE_debut", "700"));
  EXPECT_EQ(LireBornesCompteur().debut, 700);
}

// Only one to nine plain digits pass, left-padded with zeros to nine; an empty string, ten digits,
// a letter, a sign or a leading space all fail.
TEST(Numero, NeufChiffres) {
  std::string n;
  EXPECT_TRUE(NumeroNormalise("123", &n));
  EXPECT_EQ(n, "000000123");
  EXPECT_TRUE(NumeroNormalise("999999999", &n));
  for (const char* faux : {"", "1234567890", "12a", "-1", " 12"}) {
    SCOPED_TRACE(faux);
    EXPECT_FALSE(NumeroNormalise(faux, &n));
  }
  EXPECT_EQ(NumeroNeufChiffres(7), "000000007");
}

class Compteur : public ::testing::Test {
 protected:
  void SetUp() override {
    // ReinitialiserModule runs after the module folder exists, so module state is rebuilt for this
    // test's folder.
    ASSERT_TRUE(module_.creer("qv_compteur"));
    ReinitialiserModule();
    ::setenv("XDG_CONFIG_HOME", (module_.chemin() + "/config").c_str(), 1);
    dossier_ = module_.chemin() + "/FSE";
    ASSERT_TRUE(plat::creerDossier(dossier_));
    // The identifiant selects the per-professional key Numero_FSE_12345678 that SauverCompteur
    // also fills and LireCompteur compares.
    ASSERT_TRUE(EcrireCle("PS", "Identifiant", "12345678"));
  }
  void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }

  std::string Lire(const std::string& nom) const {
    std::string c;
    plat::lireFichier(dossier_ + "/" + nom, &c);
    return c;
  }
  // The profile cache is emptied first so direct file edits made by a test are seen; -1 stands for
  // a refused read, with the reason in |err|.
  int64_t Dernier(std::string* err = nullptr) {
    plat::viderCacheProfils();
    int64_t n = -1;
    return LireCompteur(dossier_, &n, err) ? n : -1;
  }

  qvtest::DossierModule module_;
  std::string dossier_;
};

TEST_F(Compteur, LesQuatrePlacesSontEcritesEnsemble) {
  EXPECT_EQ(Dernier(), 0);
  ASSERT_TRUE(EcrireCle("SESAM-Vitale", "Numero_FSE_debut", "100"));
  EXPECT_EQ(Dernier(), 99);  // the start less one, before any save
  std::string err;
  ASSERT_TRUE(SauverCompteur(dossier_, 123, &err)) << err;
  EXPECT_EQ(Lire("Numerob.rpf"), "[SESAM-Vitale]\r\nNumero_FSE=000000123");
  // In Numero.rpf the nine digits sit at offset 27, after the section header.
  EXPECT_EQ(Lire("Numero.rpf").substr(27, 9), "000000123");
  EXPECT_EQ(LireCleNommee("SESAM-Vitale", "Numero_FSE_12345678", 12), "000000123");
  EXPECT_EQ(plat::lireProfil(dossier_ + "/Numero.rps", "SESAM-Vitale", "Numero_FSE", "", 20),
            "000000123");
  EXPECT_EQ(Dernier(), 123);
  EXPECT_TRUE(VerifierSauvegardeCompteur(dossier_, 123));
}

TEST_F(Compteur, LaCleSansAccentDuFichierGagne) {
  ASSERT_TRUE(plat::remplacerFichier(dossier_ + "/Numero.rpf",
                                     "[SESAM-Vitale]\r\nNuméro_FSE=000000040\r\n"_w));
  // With the identifiant emptied, a count written only into Numero.rpf reads back; the next test
  // shows that a differing named key is otherwise refused.
  ASSERT_TRUE(EcrireCle("PS", "Identifiant", ""));
  EXPECT_EQ(Dernier(), 40);
  ASSERT_TRUE(plat::ecrireProfil(dossier_ + "/Numero.rpf", "SESAM-Vitale", "Numero_FSE",
                                 "000000050", nullptr));
  EXPECT_EQ(Dernier(), 50);
}

// The named key holds 4 while the files hold 10, so the read fails with kMessageErreurCompteur
// instead of returning either number.
TEST_F(Compteur, UnCompteurDUnAutreProfessionnelEstRefuse) {
  ASSERT_TRUE(SauverCompteur(dossier_, 10));
  ASSERT_TRUE(EcrireCle("SESAM-Vitale", "Numero_FSE_12345678", "000000004"));
  std::string err;
  EXPECT_EQ(Dernier(&err), -1);
  EXPECT_EQ(err, plat::chaine(kMessageErreurCompteur));
}

TEST_F(Compteur, UnFichierChangeHorsDuModuleEstRefuseAvecLeControleDEmpreinte) {
  // Verif_compteur_fichier set to "O" turns on the fingerprint check, so an edit of Numero.rpf
  // outside SauverCompteur is refused even with no identifiant to compare.
  ASSERT_TRUE(EcrireCle("Paramètres"_w, "Verif_compteur_fichier", "O"));
  ASSERT_TRUE(SauverCompteur(dossier_, 10));
  EXPECT_EQ(Dernier(), 10);
  ASSERT_TRUE(EcrireCle("PS", "Identifiant", ""));
  ASSERT_TRUE(plat::ecrireProfil(dossier_ + "/Numero.rpf", "SESAM-Vitale", "Numero_FSE",
                                 "000000003", nullptr));
  EXPECT_EQ(Dernier(), -1);
}

TEST_F(Compteur, UnNumeroDontLaFactureExisteNEstPasRedonne) {
  BornesCompteur b = LireBornesCompteur();
  for (const char* nom : {"/File000000011.hif", "/File000000012.fs_"})
    ASSERT_TRUE(plat::remplacerFichier(dossier_ + nom, "x"));
  // The bin is a sibling folder, the FSE path plus "bak", not a subfolder.
  ASSERT_TRUE(plat::creerDossier(dossier_ + "bak"));
  ASSERT_TRUE(plat::remplacerFichier(dossier_ + "bak/File000000013.fse", "x"));
  int64_t n = 0;
  // From last number 10, invoice files for 11 (.hif), 12 (.fs_) and 13 (.fse in the bin) each
  // count as used, so the first free number is 14.
  ASSERT_TRUE(NumeroLibre(dossier_, 10, b, &n));
  EXPECT_EQ(n, 14);
  EXPECT_TRUE(NumeroUtilise(dossier_, 13));
  EXPECT_FALSE(NumeroUtilise(dossier_, 14));
}

// A save stopped at any step leaves a counter that reads back, as the old or
// the new number, with every check on.
TEST_F(Compteur, UneSauvegardeInterrompueNeBloquePasLaFacturation) {
  ASSERT_TRUE(EcrireCle("Paramètres"_w, "Verif_compteur_fichier", "O"));
  bool fini = false;
  // |rang| is the file operation at which the fault stops the save; the loop ends at the first
  // rank the save never reaches, capped at 100.
  for (uint64_t rang = 1; !fini && rang < 100; ++rang) {
    SCOPED_TRACE(rang);
    // Each rank uses a fresh folder so a half-written counter from the rank before cannot mask
    // this one.
    dossier_ = module_.chemin() + "/FSE" + std::to_string(rang);
    ASSERT_TRUE(plat::creerDossier(dossier_));
    ASSERT_TRUE(SauverCompteur(dossier_, 5));
    // The invoice of number 6 is stored before its number is saved.
    ASSERT_TRUE(plat::remplacerFichier(dossier_ + "/File000000006.hif", "x"));
    {
      // The fault is active only inside this block; the read-back below runs without it.
      plat::PorteePanneFichiers panne({plat::PanneFichiers::Effet::Arret, rang});
      bool ok = SauverCompteur(dossier_, 6);
      // No operation hit the fault, so the save ran to its end and must report success; a stopped
      // save must report failure.
      fini = plat::operationEnPanne() == 0;
      EXPECT_EQ(ok, fini);
    }
    int64_t n = Dernier();
    EXPECT_TRUE(n == 5 || n == 6) << n;
    if (fini) {
      EXPECT_EQ(n, 6);
    }
  }
  EXPECT_TRUE(fini);
}

}  // namespace
}  // namespace qv
