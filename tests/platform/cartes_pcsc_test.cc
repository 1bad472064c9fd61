// cartes_pcsc_test.cc - the readers of pcscd, proved on a virtual reader.
#include "platform/cartes_pcsc.h"

#include <gtest/gtest.h>

#include "tests/pcsc_virtuel.h"

namespace {

class CartesPcsc : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!lecteur_.demarrer())
      GTEST_SKIP() << "Lecteur PCSC virtuel impossible : " << lecteur_.raison();
  }
  qvtest::LecteurVirtuel lecteur_;
};

TEST_F(CartesPcsc, LeLecteurVirtuelEstListeEtSaCarteSuitLEmulateur) {
  plat::EtatLecteurPcsc e;
  ASSERT_TRUE(plat::LireLecteurPcsc(lecteur_.nom(), &e));
  EXPECT_TRUE(e.connu);
  EXPECT_FALSE(e.carte);

  ASSERT_TRUE(lecteur_.inserer());
  ASSERT_TRUE(plat::LireLecteurPcsc(lecteur_.nom(), &e));
  EXPECT_TRUE(e.carte);
  EXPECT_FALSE(e.atr.empty());
  EXPECT_EQ(plat::AtrHexa(e.atr).substr(0, 2), "3B");

  ASSERT_TRUE(lecteur_.retirer());
  ASSERT_TRUE(plat::LireLecteurPcsc(lecteur_.nom(), &e));
  EXPECT_FALSE(e.carte);
}

// A wait returns as soon as the card comes, and at its time-out when nothing
// changes, with the state as it is.
TEST_F(CartesPcsc, LAttenteSuitLeChangementOuSArreteASonDelai) {
  plat::EtatLecteurPcsc e;
  EXPECT_EQ(plat::AttendreChangementPcsc(lecteur_.nom(), false, 50, &e), 0);
  EXPECT_FALSE(e.carte);
  ASSERT_TRUE(lecteur_.inserer());
  EXPECT_EQ(plat::AttendreChangementPcsc(lecteur_.nom(), false, 10000, &e), 1);
  EXPECT_TRUE(e.carte);
  EXPECT_EQ(plat::AttendreChangementPcsc(lecteur_.nom(), true, 50, &e), 0);
  EXPECT_TRUE(e.carte);
}

TEST_F(CartesPcsc, UnLecteurInconnuEstUneErreur) {
  plat::EtatLecteurPcsc e;
  std::string err;
  EXPECT_FALSE(plat::LireLecteurPcsc("Lecteur absent 00 00", &e, &err));
  EXPECT_FALSE(err.empty());
}

// Without the library (or the daemon), the calls fail and say why.
TEST(CartesPcscSansService, SansBibliothequeLaListeEchoueAvecSaRaison) {
  plat::fixerNomLibPcsc("libpcsclite-absente.so.1");
  std::vector<std::string> noms{"reste"};
  std::string err;
  EXPECT_FALSE(plat::ListerLecteursPcsc(&noms, &err));
  EXPECT_TRUE(noms.empty());
  EXPECT_NE(err.find("libpcsclite1"), std::string::npos) << err;
  plat::fixerNomLibPcsc("");
}

TEST(CartesPcscSansService, LATRSEcritEnHexadecimal) {
  EXPECT_EQ(plat::AtrHexa(std::string("\x3B\x8F\x80\x01", 4)), "3B 8F 80 01");
  EXPECT_EQ(plat::AtrHexa(""), "");
}

}  // namespace
