/*
 * Tests lot and file numbering: converting between numbers and three-letter codes, checking lot
 * numbers, building file and descriptor names, saving counters to shadow files and configuration,
 * and refusing to reuse a number. The Compteurs fixture gives each test a fresh temporary module
 * folder with Lots and B2 subfolders. It calls ReinitialiserModule and writes a PS identifier
 * before any test runs. Counter tests read back what the Valider functions wrote, both from disk
 * and from configuration.
 */
#include "teletrans/numeros.h"

#include <gtest/gtest.h>

#include <string>

#include "core/config.h"
#include "module/composition.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "tests/dossier_module.h"

namespace qv {
namespace {

// The pairs show a 1-based base-26 code: 27 gives 26 after subtracting one, which is 1×26+0, so
// ABA; 677 gives 676, which is 1×676, so BAA; 17576 (26³) is the last code, ZZZ.
TEST(NumerosLots, LettresDansLesDeuxSens) {
  const struct {
    int valeur;
    const char* lettres;
  } cas[] = {{1, "AAA"},   {2, "AAB"},   {26, "AAZ"},   {27, "ABA"},
             {676, "AZZ"}, {677, "BAA"}, {17576, "ZZZ"}};
  for (const auto& c : cas) {
    SCOPED_TRACE(c.lettres);
    EXPECT_EQ(LettresLot(c.valeur), c.lettres);
    EXPECT_EQ(ValeurLettres(c.lettres), c.valeur);
  }
  // Values outside 1..17576 give an empty string rather than wrapping.
  EXPECT_EQ(LettresLot(0), "");
  EXPECT_EQ(LettresLot(17577), "");
  // Any wrong length, lowercase letter, digit or symbol makes the whole code read as 0.
  for (const char* faux : {"", "AA", "AAAA", "aaa", "A1A", "AA@"}) {
    SCOPED_TRACE(faux);
    EXPECT_EQ(ValeurLettres(faux), 0);
  }
  // After ZZZ the default range starts again at AAA.
  EXPECT_EQ(LettresLot(NumeroSuivant(17576, BornesNumeros{1, kLotsDREMax})), "AAA");
}

// A valid number is exactly three digits or exactly three uppercase letters, so mixes and path
// characters are rejected; digits mean FSE and letters mean DRE.
TEST(NumerosLots, NumeroValideEtGenre) {
  for (const char* bon : {"001", "999", "000", "AAA", "ZZZ"}) {
    SCOPED_TRACE(bon);
    EXPECT_TRUE(NumeroLotValide(bon));
  }
  for (const char* faux : {"", "01", "0001", "A1B", "../", "a00", "1A2", "AB ", "AB/"}) {
    SCOPED_TRACE(faux);
    EXPECT_FALSE(NumeroLotValide(faux));
  }
  EXPECT_EQ(GenreDuNumero("012"), GenreLot::FSE);
  EXPECT_EQ(GenreDuNumero("ABC"), GenreLot::DRE);
}

// CheminDescripteurLot replaces the extension whatever it was, including the .lo_ form.
// NumeroDuFichier rejects a name without ER after the two-character prefix, and one with too few
// digits.
TEST(NumerosLots, NomsEtDescripteurs) {
  EXPECT_EQ(NomLot("012"), "File0012");
  EXPECT_EQ(CheminLot("/l", "ABC", "lot"), "/l/File0ABC.lot");
  EXPECT_EQ(CheminDescripteurLot("/l/File0012.lot", "hil"), "/l/File0012.hil");
  EXPECT_EQ(CheminDescripteurLot("/l/File0012.lo_", "hil"), "/l/File0012.hil");
  EXPECT_EQ(NomFichierTransmission("CT", "012"), "CTER012");
  EXPECT_EQ(CheminDescripteurLot("/b/CTER012.b2", "hib"), "/b/CTER012.hib");
  std::string n;
  EXPECT_TRUE(NumeroDuFichier("CTER012", &n));
  EXPECT_EQ(n, "012");
  EXPECT_FALSE(NumeroDuFichier("CTXX012", &n));
  EXPECT_FALSE(NumeroDuFichier("CTER01", &n));
}

// The shared File.gil is used only when Descriptor_global is O and the lot's own .hil is absent;
// once that file exists it is chosen again.
TEST(NumerosLots, DescripteurGlobal) {
  qvtest::DossierModule m;
  ASSERT_TRUE(m.creer("qv_numeros"));
  ReinitialiserModule();
  const std::string lots = m.chemin() + "/Lots";
  ASSERT_TRUE(plat::creerDossier(lots));
  EXPECT_EQ(CheminDescripteurLot(lots + "/File0012.lot", "hil"), lots + "/File0012.hil");
  ASSERT_TRUE(EcrireCle("Paramètres"_w, "Descripteur_global", "O"));
  EXPECT_EQ(CheminDescripteurLot(lots + "/File0012.lot", "hil"), lots + "/File.gil");
  ASSERT_TRUE(plat::remplacerFichier(lots + "/File0012.hil", "[012]\r\n"));
  EXPECT_EQ(CheminDescripteurLot(lots + "/File0012.lot", "hil"), lots + "/File0012.hil");
}

class Compteurs : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_.creer("qv_compteurs_lots"));
    ReinitialiserModule();
    lots_ = m_.chemin() + "/Lots";
    b2_ = m_.chemin() + "/B2";
    ASSERT_TRUE(plat::creerDossier(lots_));
    ASSERT_TRUE(plat::creerDossier(b2_));
    ASSERT_TRUE(EcrireCle("PS", "Identifiant", "12345678"));
  }
  // The read result is ignored, so only the content is compared.
  std::string Lire(const std::string& chemin) {
    std::string c;
    plat::lireFichier(chemin, &c);
    return c;
  }
  qvtest::DossierModule m_;
  std::string lots_, b2_;
};

// With empty bounds the range is 1..999 and 999 wraps to 1. A value below a set start jumps to
// that start, and a start of 000 behaves like the default.
TEST_F(Compteurs, BornesDesLots) {
  const struct {
    const char* id;
    const char* debut;
    const char* fin;
    int dernier, suivant;
  } cas[] = {
      {"defaut", "", "", 0, 1},
      {"au bout", "", "", 999, 1},
      {"fin relevee a 103", "5", "50", 103, 5},
      {"dans la plage relevee", "5", "50", 60, 61},
      {"sous le debut", "5", "50", 2, 5},
      {"debut 000", "000", "", 0, 1},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    ASSERT_TRUE(EcrireCle("SESAM-Vitale", "Numero_Lots_FSE_debut", c.debut));
    ASSERT_TRUE(EcrireCle("SESAM-Vitale", "Numero_Lots_FSE_fin", c.fin));
    EXPECT_EQ(NumeroSuivant(c.dernier, BornesLots(GenreLot::FSE)), c.suivant);
  }
  ASSERT_TRUE(EcrireCle("SESAM-Vitale", "Numero_Lots_DRE_debut", "ABA"));
  ASSERT_TRUE(EcrireCle("SESAM-Vitale", "Numero_Lots_DRE_fin", "ABC"));
  // debut is the letter value of ABA, which is 27.
  const BornesNumeros b = BornesLots(GenreLot::DRE);
  EXPECT_EQ(b.debut, 27);
  EXPECT_EQ(b.fin, 27 + 1756);
}

// FSE counters go to Numerob.rpl and DRE counters to Numeroc.rpl. The FSE value is also kept in a
// configuration key ending with the PS identifier written in SetUp.
TEST_F(Compteurs, LesDeuxGenresSeRelisentParLeurCle) {
  EXPECT_EQ(DernierLot(lots_, GenreLot::FSE), 0);
  EXPECT_EQ(DernierLot(lots_, GenreLot::DRE), 0);
  std::string err;
  // The DRE key first, so the FSE one is not at the offset a raw read expects.
  ASSERT_TRUE(ValiderCompteurLot(lots_, GenreLot::DRE, "ABC", &err)) << err;
  ASSERT_TRUE(ValiderCompteurLot(lots_, GenreLot::FSE, "007", &err)) << err;
  EXPECT_EQ(DernierLot(lots_, GenreLot::FSE), 7);
  EXPECT_EQ(DernierLot(lots_, GenreLot::DRE), ValeurLettres("ABC"));
  const std::string ombre = Lire(lots_ + "/Numerob.rpl");
  // The exact size pins the format: 14 bytes of section header, a CRLF, then 19 bytes of key,
  // which is 35 bytes with no trailing newline.
  EXPECT_EQ(ombre, "[SESAM-Vitale]\r\nNumero_Lots_FSE=007");
  EXPECT_EQ(ombre.size(), 35u);
  EXPECT_EQ(Lire(lots_ + "/Numeroc.rpl"), "[SESAM-Vitale]\r\nNumero_Lots_DRE=ABC");
  EXPECT_EQ(LireCleNommee("SESAM-Vitale", "Numero_Lots_FSE_12345678", 8), "007");
  ASSERT_TRUE(ValiderCompteurFichier(b2_, "012", &err)) << err;
  EXPECT_EQ(DernierFichier(b2_), 12);
}

// With no shadow file in the folder, DernierLot falls back to the Numéro_Lots configuration key.
TEST_F(Compteurs, SansFichierDuDossierLaConfigurationSert) {
  ASSERT_TRUE(EcrireCle("SESAM-Vitale", "Numéro_Lots"_w, "041"));
  EXPECT_EQ(DernierLot(lots_, GenreLot::FSE), 41);
}

TEST_F(Compteurs, UnCompteurQuiNeSeRelitPasEchoue) {
  // A directory at the shadow path makes the write fail, and validation must then report false
  // with a message.
  ASSERT_TRUE(plat::creerDossier(lots_ + "/Numerob.rpl"));  // the shadow cannot be written
  std::string err;
  EXPECT_FALSE(ValiderCompteurLot(lots_, GenreLot::FSE, "001", &err));
  EXPECT_FALSE(err.empty());
}

// The three refusals follow the lot's state: a lot file with no descriptor was never formatted, a
// descriptor without Envoi was never sent, and Envoi without Erreur has no ARL. A descriptor
// holding only Liste is accepted.
TEST_F(Compteurs, TroisRefusDeReutilisation) {
  // Writes File0<lot>.hil with its [lot] section header followed by the given keys.
  auto descripteur = [&](const char* lot, const char* cles) {
    ASSERT_TRUE(plat::remplacerFichier(lots_ + "/File0" + lot + ".hil",
                                       std::string("[") + lot + "]\r\n" + cles));
  };
  EXPECT_EQ(RefusReutilisationLot(lots_, "001"), "");
  ASSERT_TRUE(plat::remplacerFichier(lots_ + "/File0001.lot", "x"));
  EXPECT_EQ(RefusReutilisationLot(lots_, "001"), kLotNonFormate);
  descripteur("002", "Regroup=R\r\n");
  EXPECT_EQ(RefusReutilisationLot(lots_, "002"), kLotNonEnvoye);
  descripteur("003", "Regroup=R\r\nEnvoi=202601011200\r\n");
  EXPECT_EQ(RefusReutilisationLot(lots_, "003"), kLotSansArl);
  descripteur("004", "Regroup=R\r\nEnvoi=202601011200\r\nErreur=0\r\n");
  EXPECT_EQ(RefusReutilisationLot(lots_, "004"), "");
  descripteur("005", "Liste=000000001\r\n");  // an interrupted lot: never formatted
  EXPECT_EQ(RefusReutilisationLot(lots_, "005"), "");

  // Files: the same three, whatever the destination type.
  EXPECT_EQ(RefusReutilisationFichier(b2_, lots_, "010"), "");
  // The .hib descriptors below use the 01 prefix, not CT, yet they are still found by number.
  ASSERT_TRUE(plat::remplacerFichier(b2_ + "/CTER010.b2", "x"));
  EXPECT_EQ(RefusReutilisationFichier(b2_, lots_, "010"), kLotNonFormate);
  ASSERT_TRUE(plat::remplacerFichier(b2_ + "/01ER011.hib", "[011]\r\nListe=004\r\n"));
  EXPECT_EQ(RefusReutilisationFichier(b2_, lots_, "011"), kLotNonEnvoye);
  ASSERT_TRUE(plat::remplacerFichier(b2_ + "/01ER012.hib",
                                     "[012]\r\nListe=004+003\r\nEnvoi=202601011200\r\n"));
  EXPECT_EQ(RefusReutilisationFichier(b2_, lots_, "012"), kLotSansArl);
  ASSERT_TRUE(
      plat::remplacerFichier(b2_ + "/01ER013.hib", "[013]\r\nListe=004\r\nEnvoi=202601011200\r\n"));
  EXPECT_EQ(RefusReutilisationFichier(b2_, lots_, "013"), "");
}

}  // namespace
}  // namespace qv
