// Tests of the pure Vitale conversions: the answer turned into the card image
// (exact bytes, beneficiary blocks, missing fields, the zone's size), the
// period bounds, the rights image rebuilt from a card image and its round
// trip, and the birth-date century.
#include "cards/image_vitale.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/fichiers.h"
#include "sesam/tampon.h"
#include "sesam/tampon_texte.h"

#include "tests/cards/fixtures_cartes.h"

namespace {

constexpr long kRef = qvtest::kDateReferenceFixtures;
using qvtest::Champ;
using qvtest::Fixture;
using qvtest::Tampon;

// ---- Answer -> card image --------------------------------------------------------------------

TEST(ConversionVitale, DeuxBeneficiairesAuxDroitsEntrelaces) {
  std::string rep = Fixture("vitale_deux.txt");
  std::string attendu = Fixture("vitale_deux_carte.txt");
  qv::TamponSsv carte;
  ASSERT_TRUE(qv::ConvertirReponseVitale(rep, kRef, &carte));
  EXPECT_EQ(qv::TamponVersTexte(carte.octets), qv::TamponVersTexte(attendu));
  EXPECT_EQ(carte.octets, attendu);
  EXPECT_EQ(carte.capacite, rep.size());
  EXPECT_EQ(qv::BeneficiairesReponse(rep), 2);
}

TEST(ConversionVitale, UnGroupe4ParBeneficiaireEtGenresDuGroupe110) {
  std::string rep = Fixture("vitale_at.txt");
  qv::TamponSsv carte;
  ASSERT_TRUE(qv::ConvertirReponseVitale(rep, kRef, &carte));
  EXPECT_EQ(Champ(carte.octets, 4, 2, 2), "1850675000002");
  EXPECT_EQ(Champ(carte.octets, 6, 1, 1), "41");
  EXPECT_EQ(Champ(carte.octets, 6, 1, 3), "20260301");
  EXPECT_EQ(Champ(carte.octets, 6, 1, 4), "000004567");
  EXPECT_EQ(Champ(carte.octets, 6, 2, 1), "30");
  EXPECT_EQ(Champ(carte.octets, 6, 2, 3), "DR X");
  // A period with neither start nor end is open; no group 108 gives "N".
  EXPECT_EQ(Champ(carte.octets, 5, 1, 8), "O");
  EXPECT_EQ(Champ(carte.octets, 5, 2, 8), "N");
}

TEST(ConversionVitale, BornesDesPeriodes) {
  struct Cas {
    const char* id;
    const char* debut;
    const char* fin;
    long ref;
    const char* couvre;
  } cas[] = {
      {"sans bornes", "", "", kRef, "O"},
      {"debut avant, sans fin", "20260101", "", kRef, "O"},
      {"fin le jour meme", "", "20260615", kRef, "O"},
      {"debut et fin le jour meme", "20260615", "20260615", kRef, "O"},
      {"debut le lendemain", "20260616", "", kRef, "N"},
      {"fin la veille", "", "20260614", kRef, "N"},
      {"debut illisible compte absent", "2026AB01", "", kRef, "O"},
      {"sans date de reference", "", "", 0, "N"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    std::string p = std::string("\"") + c.debut + "\" \"" + c.fin + "\"";
    std::string rep = Tampon(
        "0101: \"V\" \"1\" \"\" \"\" \"\" \"\" \"A\" \"1\" \"1\" \"01\" \"751\" \"0001\" \"\"\n"
        "0104: \"N\" \"\" \"P\" \"\" \"\" \"\" \"\" \"\" \"\" \"\" \"\" \"198001010000\" \"1\" "
        "\"00\"\n"
        "0105: " +
        p + "\n0108: " + p + "\n0106: " + p + " \"1\" \"31\"\n");
    qv::TamponSsv carte;
    ASSERT_TRUE(qv::ConvertirReponseVitale(rep, c.ref, &carte));
    EXPECT_EQ(Champ(carte.octets, 5, 1, 8), c.couvre);
    EXPECT_EQ(Champ(carte.octets, 5, 1, 12), c.couvre);
    EXPECT_EQ(Champ(carte.octets, 5, 1, 10), std::string(c.couvre) == "O" ? "31" : "");
  }
}

TEST(ConversionVitale, ReponseIllisibleRefusee) {
  std::string rep = Fixture("vitale_deux.txt");
  rep.resize(rep.size() - 3);
  qv::TamponSsv carte;
  EXPECT_FALSE(qv::ConvertirReponseVitale(rep, kRef, &carte));
}

// Answers as a library gives them, each with the card image it must give at
// the reference date (nullptr: refused, nothing kept).
TEST(ConversionVitale, BlocsEtChampsManquants) {
  struct Cas {
    const char* id;
    const char* reponse;
    int beneficiaires;
    const char* carte;
  };
  const Cas cas[] = {
      // A group 104 without a quality is no beneficiary, but it still ends the
      // block before it: the coverage and the group 108 after it belong to
      // nobody, and Julie keeps only her own group 107.
      {"104-sans-qualite", R"(
0101: "V" "1" "" "" "" "" "A" "1780375123456" "42" "01" "751" "0001" "10"
0104: "MARTIN" "" "Paul" "" "" "" "" "" "" "" "" "197501020000" "1" "00"
0105: "" ""
0104: "MARTIN" "" "Sans" "" "" "" "" "" "" "" "" "200001010000" "1"
0106: "" "" "1" "31"
0108: "" ""
0104: "MARTIN" "" "Julie" "" "" "" "" "" "" "" "" "200812240000" "2" "06"
0107: "88888888" "O"
)",
       2, R"(
0004: "A" "1780375123456" "42" "01" "751" "0001" "10"
0005: "MARTIN" "" "Paul" "" "197501020000" "1" "00" "O" "" "" "" "N" ""
0005: "MARTIN" "" "Julie" "" "200812240000" "2" "06" "N" "" "" "88888888" "N" "O"
)"},
      // Fields missing at the end of a group read as empty; the address keeps
      // its inner empty line and drops the trailing ones.
      {"champs-manquants", R"(
0101: "V" "1" "" "" "" "" "A" "1780375123456" "42" "01"
0104: "DURAND" "" "Lou" "2 PLACE B" "" "BAT C" "" "" "" "" "" "201409030000" "1" "06"
0106: "20260101" "" "1"
0107: "12345678"
0110: "" "AT" "" "" "" "20260301"
)",
       1, R"(
0004: "A" "1780375123456" "42" "01" "" "" ""
0005: "DURAND" "" "Lou" "2 PLACE B\\\\BAT C" "201409030000" "1" "06" "N" "1" "" "12345678" "N" ""
0006: "41" "" "20260301" "000000000"
)"},
      // Fewer groups 101 than beneficiaries: the last one serves the rest.
      {"moins-de-101", R"(
0101: "V" "1234567890" "20301231" "" "" "" "A" "2850675000001" "11" "02" "512" "0001" ""
0101: "V" "1234567890" "20301231" "" "" "" "B" "1850675000002" "22" "02" "512" "0002" ""
0104: "BERNARD" "" "Luc" "" "" "" "" "" "" "" "" "198506010000" "1" "00"
0104: "BERNARD" "" "Anne" "" "" "" "" "" "" "" "" "198707070000" "1" "02"
0104: "BERNARD" "" "Zoe" "" "" "" "" "" "" "" "" "201001010000" "1" "06"
)",
       3, R"(
0004: "A" "2850675000001" "11" "02" "512" "0001" ""
0004: "B" "1850675000002" "22" "02" "512" "0002" ""
0004: "B" "1850675000002" "22" "02" "512" "0002" ""
0005: "BERNARD" "" "Luc" "" "198506010000" "1" "00" "N" "" "" "" "N" ""
0005: "BERNARD" "" "Anne" "" "198707070000" "1" "02" "N" "" "" "" "N" ""
0005: "BERNARD" "" "Zoe" "" "201001010000" "1" "06" "N" "" "" "" "N" ""
)"},
      // A group 110 anywhere gives every beneficiary a group 6; a free-text
      // kind not confirmed ("N") and an unknown kind give empty fields.
      {"genres-du-110", R"(
0101: "V" "1" "" "" "" "" "A" "1780375123456" "42" "01" "751" "0001" "10"
0104: "MARTIN" "" "Paul" "" "" "" "" "" "" "" "" "197501020000" "1" "00"
0110: "" "ML" "N" "999"
0104: "MARTIN" "" "Julie" "" "" "" "" "" "" "" "" "200812240000" "2" "06"
0110: "" "XX" "O" "1"
)",
       2, R"(
0004: "A" "1780375123456" "42" "01" "751" "0001" "10"
0005: "MARTIN" "" "Paul" "" "197501020000" "1" "00" "N" "" "" "" "N" ""
0005: "MARTIN" "" "Julie" "" "200812240000" "2" "06" "N" "" "" "" "N" ""
0006: "10" "" "" ""
0006: "" "" "" ""
)"},
      // Empty beneficiaries and a group 110 make a card image larger than
      // the answer: its zone cannot hold it.
      {"plus-grand-que-sa-zone", R"(
0104: "" "" "" "" "" "" "" "" "" "" "" "" "" ""
0104: "" "" "" "" "" "" "" "" "" "" "" "" "" ""
0104: "" "" "" "" "" "" "" "" "" "" "" "" "" ""
0110:
)",
       3, nullptr},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    const std::string reponse = Tampon(c.reponse);
    EXPECT_EQ(qv::BeneficiairesReponse(reponse), c.beneficiaires);
    qv::TamponSsv carte;
    const bool ok = qv::ConvertirReponseVitale(reponse, kRef, &carte);
    if (c.carte == nullptr) {
      EXPECT_FALSE(ok);
      EXPECT_TRUE(carte.octets.empty()) << qv::TamponVersTexte(carte.octets);
      continue;
    }
    ASSERT_TRUE(ok);
    EXPECT_EQ(qv::TamponVersTexte(carte.octets), qv::TamponVersTexte(Tampon(c.carte)));
    EXPECT_EQ(carte.capacite, reponse.size());
    EXPECT_EQ(static_cast<int>(qv::BeneficiairesCarte(carte.octets).size()), c.beneficiaires);
  }
}

// ---- Card image -> rights image ----------------------------------------------------------------

TEST(ReconstructionDroits, AllerRetourRedonneLaMemeImage) {
  for (const char* f : {"vitale_deux.txt", "vitale_at.txt"}) {
    SCOPED_TRACE(f);
    qv::TamponSsv carte, droits, encore;
    ASSERT_TRUE(qv::ConvertirReponseVitale(Fixture(f), kRef, &carte));
    ASSERT_TRUE(qv::ReconstruireDroits(carte.octets, 0, &droits));
    EXPECT_EQ(droits.capacite, droits.octets.size() * 3);
    ASSERT_TRUE(qv::ConvertirReponseVitale(droits.octets, kRef, &encore));
    EXPECT_EQ(qv::TamponVersTexte(encore.octets), qv::TamponVersTexte(carte.octets));
  }
}

TEST(ReconstructionDroits, GroupesDeLaReponseRetrouves) {
  qv::TamponSsv carte, droits;
  ASSERT_TRUE(qv::ConvertirReponseVitale(Fixture("vitale_deux.txt"), kRef, &carte));
  ASSERT_TRUE(qv::ReconstruireDroits(carte.octets, 0, &droits));
  const std::string& d = droits.octets;
  EXPECT_EQ(Champ(d, 101, 1, 8), "1780375123456");
  EXPECT_EQ(Champ(d, 101, 1, 10), "01");
  EXPECT_EQ(Champ(d, 104, 1, 4), "3 RUE A");
  EXPECT_EQ(Champ(d, 104, 1, 7), "75001 PARIS");
  EXPECT_EQ(Champ(d, 104, 2, 14), "06");
  EXPECT_EQ(Champ(d, 106, 1, 4), "0110");
  EXPECT_EQ(Champ(d, 107, 1, 1), "88888888");
  EXPECT_EQ(qv::GroupeExiste(d, 108, 1), 1);
  EXPECT_EQ(Champ(d, 110, 1, 4), "12345");
  // The second beneficiary's closed AMO period gives no group 105 in its block.
  EXPECT_EQ(qv::GroupeExiste(d, 105, 2), 0);
  // Too small a zone is refused.
  qv::TamponSsv petit;
  EXPECT_FALSE(qv::ReconstruireDroits(carte.octets, 10, &petit));
}

// ---- Birth-date century -----------------------------------------------------------------------

TEST(DatesNaissance, CorrectionDuSiecle) {
  struct Cas {
    const char* champ;
    int qualite;
    const char* jour;
    const char* attendu;
  } cas[] = {
      {"115503150000", 0, "20240101", "195503150000"},  // 2055 after 2024
      {"111006010000", 6, "20240101", "201006010000"},  // child: kept in the 2000s
      {"111006010000", 1, "20240101", "191006010000"},  // would be under 16
      {"110001010000", 0, "20240101", "200001010000"},  // 24 years old
      {"112401010000", 2, "20241231", "192401010000"},  // born this year
      {"119501010000", 0, "20050601", "189501010000"},  // the 1800s
      {"198001010000", 0, "20240101", "198001010000"},  // not "11": unchanged
      {"11", 0, "20240101", "11"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.champ);
    EXPECT_EQ(qv::CorrigerSiecle(c.champ, c.qualite, c.jour), c.attendu);
  }
}

}  // namespace
