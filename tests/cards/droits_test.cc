// droits_test.cc - the beneficiary rights queries.
//
// Rights images are written in the buffer text form: a family fixture for the
// block bounds and the per-beneficiary queries, and small images in the tables
// of each query family.
#include "cards/droits.h"

#include <string>

#include <gtest/gtest.h>

#include "cards/images.h"
#include "core/config.h"
#include "platform/fichiers.h"
#include "platform/horloge.h"
#include "platform/texte.h"
#include "sesam/tampon_texte.h"
#include "tests/dispatch/fixture_dispatch.h"
#include "tests/dossier_module.h"

namespace {

using namespace plat::litteraux;

constexpr long kDate = 20260615;  // the date of the day and of care in these tests

// Converts the text form into a buffer image. It uses EXPECT rather than ASSERT because gtest's
// ASSERT macros cannot be used in a function that returns a value, so a conversion failure reports
// err and the test goes on with whatever t holds.
std::string Image(std::string_view texte) {
  std::string t, err;
  EXPECT_TRUE(qv::TexteVersTampon(texte, &t, &err)) << err;
  return t;
}

// The fixture path is built from QV_SOURCE_DIR, so the test does not depend on the working
// directory. If the read fails, the empty text is still converted, and the block tests then fail
// on the beneficiary count rather than crashing.
std::string Famille() {
  std::string texte;
  EXPECT_TRUE(plat::lireFichier(QV_SOURCE_DIR "/tests/cards/fixtures/droits_famille.txt", &texte));
  return Image(texte);
}

// Each test gets a fresh module folder, a fake clock and Date_du_jour set to kDate.
// Droits_DatesAMC takes no image and reports what the last Droits_AMC call examined, so SetUp
// calls ReinitialiserDroits to keep one test's query state out of the next.
class Droits : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is created before any key is written or any table is looked up, and a failure
    // stops the test before the clock is replaced.
    ASSERT_TRUE(dossier_.creer("qvdroits"));
    plat::fixerHorloge(&horloge_);
    ASSERT_TRUE(qv::EcrireCle("Paramètres"_w, "Date_du_jour", "20260615"));
    qv::ReinitialiserDroits();
  }
  // The fake clock is removed here so that later tests, including those outside this fixture, get
  // the real clock back.
  void TearDown() override { plat::fixerHorloge(nullptr); }

  qvtest::DossierModule dossier_;
  plat::HorlogeFactice horloge_;
};

// ---- Dates and numbers ------------------------------------------------------------

TEST(Periodes, Couverture) {
  // The cases show the rules of PeriodeCouvre. A zero bound is open on that side and both bounds
  // are inclusive. A zero date is never covered, even inside bounds. A period whose start is after
  // its end covers nothing, as 20250601 against 20260101..20250101 shows.
  struct Cas {
    const char* id;
    long debut, fin, date;
    bool couvre;
  };
  const Cas cas[] = {
      {"ni-debut-ni-fin", 0, 0, 20260101, true},
      {"date-zero", 0, 0, 0, false},
      {"date-zero-bornee", 20250101, 20261231, 0, false},
      {"debut-egal-sans-fin", 20260101, 0, 20260101, true},
      {"debut-apres-sans-fin", 20260102, 0, 20260101, false},
      {"fin-egale-sans-debut", 0, 20260101, 20260101, true},
      {"fin-avant-sans-debut", 0, 20251231, 20260101, false},
      {"borne-fin", 20250101, 20251231, 20251231, true},
      {"apres-fin", 20250101, 20251231, 20260101, false},
      {"avant-debut", 20250101, 20251231, 20241231, false},
      {"periode-inversee", 20260101, 20250101, 20250601, false},
  };
  for (const auto& c : cas) {
    // SCOPED_TRACE tags each failure with the case id, because one table-driven test covers many
    // cases.
    SCOPED_TRACE(c.id);
    EXPECT_EQ(qv::PeriodeCouvre(c.debut, c.fin, c.date), c.couvre);
  }
}

// The cases show that NombreChamp reads at most the first 8 characters: "123456789" gives 12345678
// and a 12-character date gives its 8-digit day. Any non-digit, leading space or sign gives 0, and
// so does an empty field.
TEST(Periodes, NombresDesChamps) {
  struct Cas {
    const char* texte;
    long valeur;
  };
  const Cas cas[] = {
      {"20260101", 20260101},
      {"202601010000", 20260101},
      {"", 0},
      {"12a", 0},
      {"0", 0},
      {"123456789", 12345678},
      {" 12", 0},
      {"-1", 0},
      {"00000000", 0},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.texte);
    EXPECT_EQ(qv::NombreChamp(c.texte), c.valeur);
  }
}

// Date_référence wins when it is set and not empty; when it is empty or absent, Date_du_jour is
// used. Two-digit years pivot between 49 and 50, so 01/02/49 gives 20490201 and 01/02/50 gives
// 19500201. With both keys absent the expected 20260102 is not kDate, so it follows the fake
// clock. A malformed reference gives 0 even though Date_du_jour is set.
TEST_F(Droits, DateDeReference) {
  struct Cas {
    const char* id;
    const char* reference;  // nullptr: key absent
    const char* duJour;     // nullptr: key absent
    long attendu;
  };
  const Cas cas[] = {
      {"reference-49", "01/02/49", "20260615", 20490201},
      {"reference-50", "01/02/50", "20260615", 19500201},
      {"reference-00", "31/12/00", nullptr, 20001231},
      {"reference-4-chiffres", "05/03/2026", nullptr, 20260305},
      {"reference-vide", "", "15/03/24", 20240315},
      {"du-jour-jjmmaa", nullptr, "15/03/24", 20240315},
      {"du-jour-pivot", nullptr, "15/03/50", 19500315},
      {"aujourd-hui", nullptr, nullptr, 20260102},
      {"reference-invalide", "3/2/26", "20260615", 0},
      {"mois-13", "01/13/26", "20260615", 0},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    // Both keys are rewritten on every case, and nullopt removes a key, so no value from the
    // previous case leaks into the next one.
    ASSERT_TRUE(
        qv::EcrireCle("Bénéficiaire"_w, "Date_référence"_w,
                      c.reference ? std::optional<std::string_view>(c.reference) : std::nullopt));
    ASSERT_TRUE(qv::EcrireCle("Paramètres"_w, "Date_du_jour",
                              c.duJour ? std::optional<std::string_view>(c.duJour) : std::nullopt));
    EXPECT_EQ(qv::Droits_DateReference(), c.attendu);
  }
}

// ---- Blocks ------------------------------------------------------------------------

TEST_F(Droits, BlocsDeLaFamille) {
  std::string f = Famille();
  // The family fixture holds three beneficiary blocks, so rank 4 is the first rank past the end.
  EXPECT_EQ(qv::Droits_NombreBeneficiaires(f), 3);
  struct Cas {
    int rang;
    bool amo;
    char gestion;
    bool sts;
    int medecin;
    bool enfant;
    bool assure;
    int age;
    std::string identifiant;
  };
  // Ranks 4, 0 and -1 all expect the neutral defaults: false, management type 0, treating-doctor
  // value -1, age 0 and an empty identifier. Rank 3 also has -1 for the doctor, so -1 is not only
  // an out-of-range marker.
  const Cas cas[] = {
      {1, true, 'U', false, 1, false, true, 48, "12345678"},
      {2, false, 'S', false, 0, false, false, 44, "87654321"},
      {3, true, 'U', true, -1, true, false, 11, ""},
      {4, false, 0, false, -1, false, false, 0, ""},
      {0, false, 0, false, -1, false, false, 0, ""},
      {-1, false, 0, false, -1, false, false, 0, ""},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.rang);
    EXPECT_EQ(qv::Droits_AMO(c.rang, f, kDate), c.amo);
    EXPECT_EQ(qv::Droits_TypeGestion(c.rang, f), c.gestion);
    EXPECT_EQ(qv::Droits_GroupeSTS(c.rang, f), c.sts);
    EXPECT_EQ(qv::Droits_MedecinTraitant(c.rang, f), c.medecin);
    EXPECT_EQ(qv::Droits_Enfant(c.rang, f), c.enfant);
    EXPECT_EQ(qv::Droits_Assure(c.rang, f), c.assure);
    EXPECT_EQ(qv::Droits_Age(c.rang, f), c.age);
    EXPECT_EQ(qv::Droits_IdentifiantAMC(c.rang, f), c.identifiant);
  }
}

// Every query must give its negative default for a rank with no block. This includes queries that
// take an output string: s is only a sink, and its content is not checked.
TEST_F(Droits, RangAuDelaDesBeneficiaires) {
  std::string f = Famille();
  for (int rang : {4, 0, 99}) {
    SCOPED_TRACE(rang);
    std::string s;
    EXPECT_TRUE(qv::Droits_Bloc(rang, f).empty());
    EXPECT_FALSE(qv::Droits_AMO(rang, f, kDate));
    EXPECT_FALSE(qv::Droits_Couverture(rang, f, kDate));
    EXPECT_FALSE(qv::Droits_CodeCouverture(rang, f, kDate, &s));
    EXPECT_FALSE(qv::Droits_AMC(rang, f, kDate));
    EXPECT_FALSE(qv::Droits_GestionSeparee(rang, f, kDate, true));
    EXPECT_FALSE(qv::Droits_ChampAMCUnique(rang, f, 1, &s));
    EXPECT_FALSE(qv::Droits_CMUC(rang, f));
    EXPECT_FALSE(qv::Droits_SortantCMUC(rang, f));
    EXPECT_EQ(qv::Droits_AME(rang, f), 0);
    EXPECT_EQ(qv::Droits_ACS(rang, f, kDate), 0);
    EXPECT_EQ(qv::Droits_IndicateurService(rang, f), 0);
    EXPECT_FALSE(qv::Droits_TraitementA(rang, f));
    EXPECT_FALSE(qv::Droits_TraitementB(rang, f));
    EXPECT_FALSE(qv::Droits_ServiceTiersPayantAMO(rang, f, kDate));
  }
}

TEST_F(Droits, AutresRequetesDeLaFamille) {
  std::string f = Famille();
  std::string s;
  // Whole-card groups.
  EXPECT_TRUE(qv::Droits_CarteSansValidite(1, f));
  EXPECT_TRUE(qv::Droits_Migrant(1, f));
  EXPECT_FALSE(qv::Droits_CFE(1, f));
  std::string_view d;
  // Rank 3 still finds group 103 of the whole card, unlike the per-block groups.
  EXPECT_TRUE(qv::Droits_Champ(3, f, 103, 6, &d)) << "103 is read in the whole image";
  EXPECT_EQ(d, "123456789");
  // Beneficiary 1: service code 11 over 2026, coverage with ALD digit 1.
  EXPECT_TRUE(qv::Droits_ServiceTiersPayantAMO(1, f, kDate));
  // The service period of beneficiary 1 starts in 2026, so the last day of 2025 falls outside it.
  EXPECT_FALSE(qv::Droits_ServiceTiersPayantAMO(1, f, 20251231));
  // The indicator is returned as the character '1', not the number 1.
  EXPECT_EQ(qv::Droits_IndicateurService(1, f), '1');
  EXPECT_TRUE(qv::Droits_ChampAMCUnique(1, f, 5, &s));
  EXPECT_EQ(s, "ORG2");
  // A field that is present but empty succeeds with an empty string. An absent field, as with
  // field 7 below, returns false.
  EXPECT_TRUE(qv::Droits_ChampAMCUnique(1, f, 4, &s));
  EXPECT_EQ(s, "");
  EXPECT_FALSE(qv::Droits_ChampAMCUnique(1, f, 7, &s));
  EXPECT_FALSE(qv::Droits_ChampAMCSeparee(1, f, 1, &s)) << "109 of beneficiary 2 is not 1's";
  EXPECT_TRUE(qv::Droits_AMC(1, f, kDate));
  // Beneficiary 2: separate management, open in the first half of 2026.
  EXPECT_TRUE(qv::Droits_ChampAMCSeparee(2, f, 3, &s));
  EXPECT_EQ(s, "ADH42");
  // At kDate only the call with the last argument true succeeds. On 20260301 the date alone lies
  // inside the separate period, so false is enough.
  EXPECT_FALSE(qv::Droits_GestionSeparee(2, f, kDate, false));
  EXPECT_TRUE(qv::Droits_GestionSeparee(2, f, kDate, true));
  EXPECT_TRUE(qv::Droits_GestionSeparee(2, f, 20260301, false));
  // Droits_AMC for beneficiary 2 follows the same separate period: closed at kDate, open on
  // 20260301.
  EXPECT_FALSE(qv::Droits_AMC(2, f, kDate));
  EXPECT_TRUE(qv::Droits_AMC(2, f, 20260301));
  EXPECT_TRUE(qv::Droits_TraitementSepare(2, f));
  EXPECT_TRUE(qv::Droits_TraitementSepare3(2, f));
  EXPECT_TRUE(qv::Droits_SepareeCMUC(2, f));
  // Beneficiary 3: service code 10 gives CMU-C and leaving CMU-C.
  EXPECT_TRUE(qv::Droits_CMUC(3, f, 0, &s));
  // The label keeps its trailing space, and the labels in the CMU-C table below compare the same
  // way.
  EXPECT_EQ(s, "Sortant-CMU.C. ");
  EXPECT_TRUE(qv::Droits_SortantCMUC(3, f));
  EXPECT_TRUE(qv::Droits_AMC(3, f, kDate)) << "service code 10 over 2026";
  EXPECT_FALSE(qv::Droits_AMC(3, f, 20251231));
}

// ---- AMO and coverage ------------------------------------------------------------------

TEST_F(Droits, AMO) {
  struct Cas {
    const char* id;
    const char* groupes;  // after "0104:" of beneficiary 1
    bool ouvert;
  };
  // The cases show: no 105 group means no cover; an absent, empty or all-zero bound is open; a
  // start that does not read as a date counts as absent, so only the end 20261231 decides; and any
  // one covering 105 is enough. A 105 placed after a second 0104 belongs to beneficiary 2 and does
  // not open beneficiary 1.
  const Cas cas[] = {
      {"sans-105", "", false},
      {"debut-avant-sans-fin", R"(0105: "20200101" "")", true},
      {"debut-avant-sans-champ-fin", R"(0105: "20200101")", true},
      {"fin-avant", R"(0105: "20200101" "20260614")", false},
      {"fin-le-jour", R"(0105: "" "20260615")", true},
      {"vide", R"(0105: "" "")", true},
      {"zeros", R"(0105: "00000000" "00000000")", true},
      {"debut-malforme-absent", R"(0105: "2026-01-01" "20261231")", true},
      {"second-couvre", "0105: \"20200101\" \"20201231\"\n0105: \"20260101\" \"\"", true},
      {"dans-le-bloc-suivant", "0104: \"B\"\n0105: \"\" \"\"", false},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    // The leading 0104 group starts the block of rank 1, and the case groups follow it inside that
    // block.
    std::string image = Image(std::string("0104: \"A\"\n") + c.groupes);
    EXPECT_EQ(qv::Droits_AMO(1, image, kDate), c.ouvert);
    EXPECT_FALSE(qv::Droits_AMO(1, image, 0)) << "no date, no cover";
  }
}

TEST_F(Droits, Couverture) {
  struct Cas {
    const char* id;
    const char* groupes;
    bool couverture;
    const char* ald;  // nullptr: none
    const char* code;
  };
  // Only 106 groups whose period covers the date are read. Each result comes from the first such
  // group whose field is filled: in "premier-qui-a-le-champ" the ALD digit "2" comes from the
  // second group and the code "0100" from the first. An empty or absent code makes
  // Droits_Couverture false even when an ALD digit is found.
  const Cas cas[] = {
      {"sans-106", "", false, nullptr, nullptr},
      {"code-couvrant", R"(0106: "20260101" "20261231" "1" "0300")", true, "1", "0300"},
      {"code-vide", R"(0106: "20260101" "20261231" "0" "")", false, "0", nullptr},
      {"hors-periode", R"(0106: "20250101" "20251231" "1" "0300")", false, nullptr, nullptr},
      {"premier-qui-a-le-champ", "0106: \"\" \"\" \"\" \"0100\"\n0106: \"\" \"\" \"2\" \"0200\"",
       true, "2", "0100"},
      {"sans-champ-4", R"(0106: "" "" "3")", false, "3", nullptr},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    std::string image = Image(std::string("0104: \"A\"\n") + c.groupes), ald, code;
    EXPECT_EQ(qv::Droits_Couverture(1, image, kDate), c.couverture);
    EXPECT_EQ(qv::Droits_CodeALD(1, image, kDate, &ald), c.ald != nullptr);
    // When a query returns false its output string stays empty, so the comparison uses "" for a
    // null expectation.
    EXPECT_EQ(ald, c.ald ? c.ald : "");
    EXPECT_EQ(qv::Droits_CodeCouverture(1, image, kDate, &code), c.code != nullptr);
    EXPECT_EQ(code, c.code ? c.code : "");
  }
}

// ---- AMC ------------------------------------------------------------------------------------

struct CasAMC {
  const char* id;
  const char* assure;  // group 101 fields 3, then 10 to 12 as "validité,régime,caisse,centre"
  const char* beneficiaire;  // group 104 fields 14 (quality), 12 (birth date), 15, 16, 17
  const char* suite;         // groups 107 to 109 of the block
  bool ouvert;
};

// An image from the compact description of a case.
std::string ImageAMC(const CasAMC& c) {
  std::string v[4], b[5];
  std::string_view a = c.assure, e = c.beneficiaire;
  for (int i = 0; i < 4; ++i) {
    std::size_t p = a.find(',');
    v[i] = a.substr(0, p);
    a = p == std::string_view::npos ? std::string_view{} : a.substr(p + 1);
  }
  for (int i = 0; i < 5; ++i) {
    std::size_t p = e.find(',');
    b[i] = e.substr(0, p);
    e = p == std::string_view::npos ? std::string_view{} : e.substr(p + 1);
  }
  std::string texte;
  // "-" writes a 101 group with only two fields, so field 3 is absent rather than empty. The two
  // cases behave differently in the AMC and whole-card queries.
  if (v[0] == "-")  // no field 3 at all
    texte += "0101: \"V\" \"1\"\n";
  else
    texte += "0101: \"V\" \"1\" \"" + v[0] + "\" \"\" \"\" \"\" \"A\" \"1780375123456\" \"42\" \"" +
             v[1] + "\" \"" + v[2] + "\" \"" + v[3] + "\" \"10\"\n";
  // After "A", an empty field, "P" and eight empty fields, b[1] is field 12 (birth), "1" is field
  // 13, b[0] is field 14 (quality) and b[2] to b[4] are fields 15 to 17.
  texte += "0104: \"A\" \"\" \"P\" \"\" \"\" \"\" \"\" \"\" \"\" \"\" \"\" \"" + b[1] +
           "\" \"1\" \"" + b[0] + "\" \"" + b[2] + "\" \"" + b[3] + "\" \"" + b[4] + "\"\n";
  // The suite is appended as it stands, so each case's groups carry their own line ends.
  texte += c.suite;
  return Image(texte);
}

TEST_F(Droits, AMCCasParticuliersParRegimeEtAge) {
  const char* amc = "0107: \"12345678\" \"O\"\n";
  const char* amcCMUC = "0107: \"12345678\" \"O\" \"\" \"\" \"\" \"U\"\n";
  // With field 3 present and empty and a 107 whose organisme is set and whose flag is "O", the
  // listed regime, fund and centre combinations open AMC without any 108 period. A filled or
  // absent field 3, flag "N", an empty organisme or "U" in field 6 of 107 each close it. Quality 6
  // stays open up to 15 years: someone born 20100616 is 15 on kDate, and someone born 20100615
  // turns 16 that day and is refused, unless a 108 covers the date.
  const CasAMC cas[] = {
      {"regime-91-adulte", ",91,751,0001", "0,19780315,,,", amc, true},
      {"regime-96-adulte", ",96,751,0001", "0,19780315,,,", amc, true},
      {"regime-90", ",90,751,0001", "0,19780315,,,", amc, false},
      {"regime-97", ",97,751,0001", "0,19780315,,,", amc, false},
      {"regime-99-centre-609", ",99,123,0609", "0,19780315,,,", amc, true},
      {"regime-99-281-613", ",99,281,0613", "0,19780315,,,", amc, true},
      {"regime-99-441-613", ",99,441,0613", "0,19780315,,,", amc, true},
      {"regime-99-282-613", ",99,282,0613", "0,19780315,,,", amc, false},
      {"regime-99-281-612", ",99,281,0612", "0,19780315,,,", amc, false},
      {"regime-non-numerique", ",9A,751,0001", "0,19780315,,,", amc, false},
      {"validite-presente", "20301231,91,751,0001", "0,19780315,,,", amc, false},
      {"sans-champ-validite", "-", "0,19780315,,,", amc, false},
      {"drapeau-N", ",91,751,0001", "0,19780315,,,", "0107: \"12345678\" \"N\"\n", false},
      {"organisme-vide", ",91,751,0001", "0,19780315,,,", "0107: \"\" \"O\"\n", false},
      {"enfant-10-ans", ",91,751,0001", "6,20160101,,,", amc, true},
      {"enfant-15-ans", ",91,751,0001", "6,20100616,,,", amc, true},
      {"enfant-16-ans", ",91,751,0001", "6,20100615,,,", amc, false},
      {"enfant-17-ans", ",91,751,0001", "6,20090101,,,", amc, false},
      {"enfant-17-ans-108-couvre", ",91,751,0001", "6,20090101,,,",
       "0107: \"12345678\" \"O\"\n0108: \"20260101\" \"20261231\"\n", true},
      {"adulte-CMUC", ",91,751,0001", "0,19780315,,,", amcCMUC, false},
      {"enfant-10-ans-CMUC", ",91,751,0001", "6,20160101,,,", amcCMUC, false},
      {"conjoint-CMUC-108", ",91,751,0001", "2,19780315,,,",
       "0107: \"88888888\" \"O\"\n0108: \"\" \"20261231\"\n", true},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(qv::Droits_AMC(1, ImageAMC(c), kDate), c.ouvert);
  }
}

TEST_F(Droits, AMCPeriodesEtCodeService) {
  // On the ordinary path with regime 01, 108 groups are scanned in order. A 108 with no end field
  // stops the scan, so the covering 108 after it in "108-sans-fin-arrete" is never reached. A 109
  // without a period counts as open. With no AMC group, the service code in 104 fields 15 to 17
  // decides: 1 within its period and 14 with no dates open, while 11, 0 and an expired 1 do not.
  const CasAMC cas[] = {
      {"108-couvre", "20301231,01,751,0001", "0,19780315,,,",
       "0107: \"1\" \"\"\n0108: \"20260101\" \"20261231\"\n", true},
      {"108-expire", "20301231,01,751,0001", "0,19780315,,,",
       "0107: \"1\" \"\"\n0108: \"20250101\" \"20251231\"\n", false},
      {"108-second-couvre", "20301231,01,751,0001", "0,19780315,,,",
       "0107: \"1\"\n0108: \"20250101\" \"20251231\"\n0108: \"20260101\" \"\"\n", true},
      {"108-sans-fin-arrete", "20301231,01,751,0001", "0,19780315,,,",
       "0107: \"1\"\n0108: \"20250101\"\n0108: \"20260101\" \"\"\n", false},
      {"107-sans-108", "20301231,01,751,0001", "0,19780315,,,", "0107: \"1\"\n", false},
      {"109-couvre", "20301231,01,751,0001", "0,19780315,,,",
       "0109: \"1\" \"\" \"\" \"\" \"20260101\" \"20261231\"\n", true},
      {"109-expire", "20301231,01,751,0001", "0,19780315,,,",
       "0109: \"1\" \"\" \"\" \"\" \"20250101\" \"20251231\"\n", false},
      {"109-sans-periode", "20301231,01,751,0001", "0,19780315,,,", "0109: \"1\"\n", true},
      {"service-1-couvre", "20301231,01,751,0001", "0,19780315,1,20260101,20261231", "", true},
      {"service-14-ouvert", "20301231,01,751,0001", "0,19780315,14,,", "", true},
      {"service-11", "20301231,01,751,0001", "0,19780315,11,20260101,20261231", "", false},
      {"service-0", "20301231,01,751,0001", "0,19780315,0,,", "", false},
      {"service-1-expire", "20301231,01,751,0001", "0,19780315,1,20250101,20251231", "", false},
      {"service-vide", "20301231,01,751,0001", "0,19780315,,,", "", false},
      {"108-expire-service-10", "20301231,01,751,0001", "0,19780315,10,20260101,",
       "0107: \"1\"\n0108: \"20250101\" \"20251231\"\n", true},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(qv::Droits_AMC(1, ImageAMC(c), kDate), c.ouvert);
  }
}

TEST_F(Droits, DatesAMCPourLesMessages) {
  std::string debut, fin;
  CasAMC expire{"", "20301231,01,751,0001", "0,19780315,,,",
                "0107: \"1\"\n0108: \"20250101\" \"20251231\"\n", false};
  EXPECT_FALSE(qv::Droits_AMC(1, ImageAMC(expire), kDate));
  // After a failed Droits_AMC, the dates of the last period examined come back as DD/MM/YYYY
  // strings, so this call must follow the Droits_AMC call it reports on.
  qv::Droits_DatesAMC(&debut, &fin);
  EXPECT_EQ(debut, "01/01/2025");
  EXPECT_EQ(fin, "31/12/2025");

  // The special case fails for a child of 17: the end becomes the date asked.
  CasAMC enfant{"", ",91,751,0001", "6,20090101,,,", "0107: \"1\" \"O\"\n", false};
  EXPECT_FALSE(qv::Droits_AMC(1, ImageAMC(enfant), kDate));
  qv::Droits_DatesAMC(&debut, &fin);
  EXPECT_EQ(debut, "");
  // When the age rule refuses a child of 17, no period was read: the start is empty and the end is
  // kDate, 20260615, written as 15/06/2026.
  EXPECT_EQ(fin, "15/06/2026");
}

// ---- CMU-C, AME, ACS --------------------------------------------------------------------

TEST_F(Droits, CMUCAMEACSEtLeursLibelles) {
  struct Cas {
    const char* id;
    const char* service;  // 104 fields 15, 16, 17
    const char* groupes;
    bool cmuc;
    std::string libelleCMUC;
    bool sortant;
    int ame;
    std::string libelleAME;
    int acs;
    std::string libelleACS;
  };
  // Built through plat::chaine from the _w literal, because the label contains a non-ASCII
  // character and must compare byte for byte with what the query writes.
  const std::string ro = plat::chaine("CMU.C.-gérée_par_le_R.O. "_w);
  const std::string ref = plat::chaine("CMU.C.-référencée "_w);
  const std::string sortant = "Sortant-CMU.C. ";
  // Beyond the plain cases, several rows show precedence rules. Service code 10 with organisme
  // 99999997 gives the first label and is not leaving CMU-C, so the organisme wins. Indicator "2"
  // in 112 field 3 makes the person leaving CMU-C without CMU-C itself, while indicator "1" with
  // 55555551 keeps CMU-C and clears leaving. In 112 field 6 only "C" selects the complementary
  // AME, so "CC" gives the base one.
  const Cas cas[] = {
      {"rien", R"("" "" "")", "", false, "", false, 0, "", 0, ""},
      {"99999997", R"("" "" "")", "0107: \"99999997\"", true, ro, false, 0, "", 0, ""},
      {"service-1", R"("1" "" "")", "", true, ro, false, 0, "", 0, ""},
      {"88888888", R"("" "" "")", "0107: \"88888888\"", true, ref, false, 0, "", 0, ""},
      {"service-2", R"("2" "" "")", "", true, ref, false, 0, "", 0, ""},
      {"service-3", R"("3" "" "")", "", true, ref, false, 0, "", 0, ""},
      {"55555551", R"("0" "" "")", "0107: \"55555551\"", true, sortant, true, 0, "", 0, ""},
      {"service-10", R"("10" "" "")", "", true, sortant, true, 0, "", 0, ""},
      {"service-10-gere-RO", R"("10" "" "")", "0107: \"99999997\"", true, ro, false, 0, "", 0, ""},
      {"aiguillage-U", R"("" "" "")", "0107: \"12345678\" \"\" \"\" \"\" \"\" \"U\"", true,
       "CMU.C.", false, 0, "", 0, ""},
      {"separee-6", R"("" "" "")", "0109: \"1\" \"\" \"\" \"61\"", true, "CMU.C.", false, 0, "", 0,
       ""},
      {"indicateur-2", R"("" "" "")", "0107: \"12345678\"\n0112: \"\" \"\" \"2\"", false, "", true,
       0, "", 0, ""},
      {"indicateur-1-bloque", R"("" "" "")", "0107: \"55555551\"\n0112: \"\" \"\" \"1\"", true,
       sortant, false, 0, "", 0, ""},
      {"AME-base", R"("" "" "")", "0107: \"75500017\"", false, "", false, 1, "75500017-AME ", 0,
       ""},
      {"AME-compl", R"("" "" "")", "0107: \"75500017\"\n0112: \"\" \"\" \"\" \"\" \"\" \"C\"",
       false, "", false, 2, "75500017-AME_compl. ", 0, ""},
      {"AME-CC", R"("" "" "")", "0107: \"75500017\"\n0112: \"\" \"\" \"\" \"\" \"\" \"CC\"", false,
       "", false, 1, "75500017-AME ", 0, ""},
      {"ACS-A", R"("" "" "")", "0107: \"11111119\"", false, "", false, 0, "", 1,
       "TPi-ACS_contrat_A "},
      {"ACS-B", R"("" "" "")", "0107: \"22222228\"", false, "", false, 0, "", 2,
       "TPi-ACS_contrat_B "},
      {"ACS-C", R"("" "" "")", "0107: \"33333337\"", false, "", false, 0, "", 3,
       "TPi-ACS_contrat_C "},
      {"service-12-couvre", R"("12" "20260101" "20261231")", "", false, "", false, 0, "", 1,
       "TPi-ACS_contrat_A "},
      {"service-13-expire", R"("13" "20250101" "20251231")", "", false, "", false, 0, "", 0, ""},
      {"service-14-ouvert", R"("14" "" "")", "", false, "", false, 0, "", 3, "TPi-ACS_contrat_C "},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    // Fields 12 to 14 are fixed to birth 19780315, "1" and quality "0". c.service supplies fields
    // 15 to 17, and each case's groups follow on the next line.
    std::string image =
        Image(std::string("0104: \"A\" \"\" \"P\" \"\" \"\" \"\" \"\" \"\" \"\" \"\" \"\" "
                          "\"19780315\" \"1\" \"0\" ") +
              c.service + "\n" + c.groupes + "\n");
    // Each label is preset to "x" so the test proves that every query overwrites it, with an empty
    // string when the answer is negative.
    std::string libelle = "x";
    EXPECT_EQ(qv::Droits_CMUC(1, image, 0, &libelle), c.cmuc);
    EXPECT_EQ(libelle, c.libelleCMUC);
    EXPECT_EQ(qv::Droits_SortantCMUC(1, image), c.sortant);
    libelle = "x";
    EXPECT_EQ(qv::Droits_AME(1, image, &libelle), c.ame);
    EXPECT_EQ(libelle, c.libelleAME);
    libelle = "x";
    EXPECT_EQ(qv::Droits_ACS(1, image, kDate, &libelle), c.acs);
    EXPECT_EQ(libelle, c.libelleACS);
  }
}

// An organisme of eight zeros counts as no organisme, while flag "U" in field 6 still marks a
// CMU-C mutual; the flag must be exactly "U", since "UX" is refused. With kCMUCSansTest,
// Droits_CMUC answers true for a block with no 107 at all and writes the short label.
TEST_F(Droits, CMUCSansTestEtDrapeaux) {
  std::string image = Image("0104: \"A\"\n0107: \"00000000\" \"\" \"\" \"\" \"\" \"U\"\n");
  std::string libelle;
  EXPECT_TRUE(qv::Droits_SansOrganisme(1, image));
  EXPECT_TRUE(qv::Droits_MutuelleCMUC(1, image));
  std::string rien = Image("0104: \"A\"\n");
  EXPECT_FALSE(qv::Droits_CMUC(1, rien, 0, &libelle));
  EXPECT_TRUE(qv::Droits_CMUC(1, rien, qv::kCMUCSansTest, &libelle));
  EXPECT_EQ(libelle, "CMU.C.");
  EXPECT_FALSE(
      qv::Droits_MutuelleCMUC(1, Image("0104: \"A\"\n0107: \"1\" \"\" \"\" \"\" \"\" \"UX\"\n")));
}

// ---- Treatment classes -----------------------------------------------------------------------

TEST_F(Droits, ClassesDeTraitement) {
  struct Cas {
    const char* id;
    const char* groupes;
    bool a, b, separe, separe3;
  };
  // The classes come from 107 field 3 or 109 field 4. No organisme makes A and B both true, and an
  // empty value makes both false. Separate and separate-3 follow 109 only, and 63 is the only
  // value here that sets separate-3. When both groups exist, A and B follow 107's 13 while
  // separate follows the 109.
  const Cas cas[] = {
      {"sans-organisme", "", true, true, false, false},
      {"107-1", R"(0107: "1" "" "1")", true, true, false, false},
      {"107-2", R"(0107: "1" "" "2")", true, true, false, false},
      {"107-99", R"(0107: "1" "" "99")", true, true, false, false},
      {"107-3", R"(0107: "1" "" "3")", false, false, false, false},
      {"107-13", R"(0107: "1" "" "13")", false, true, false, false},
      {"107-21", R"(0107: "1" "" "21")", true, false, false, false},
      {"107-31", R"(0107: "1" "" "31")", true, true, false, false},
      {"107-41", R"(0107: "1" "" "41")", false, false, false, false},
      {"107-61", R"(0107: "1" "" "61")", true, false, false, false},
      {"107-75", R"(0107: "1" "" "75")", true, false, false, false},
      {"107-vide", R"(0107: "1" "" "")", false, false, false, false},
      {"109-63", R"(0109: "1" "" "" "63")", true, false, true, true},
      {"109-60", R"(0109: "1" "" "" "60")", true, false, false, false},
      {"109-11", R"(0109: "1" "" "" "11")", false, true, true, false},
      {"107-avant-109", "0107: \"1\" \"\" \"13\"\n0109: \"1\" \"\" \"\" \"21\"", false, true, true,
       false},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    std::string image = Image(std::string("0104: \"A\"\n") + c.groupes + "\n");
    EXPECT_EQ(qv::Droits_TraitementA(1, image), c.a);
    EXPECT_EQ(qv::Droits_TraitementB(1, image), c.b);
    EXPECT_EQ(qv::Droits_TraitementSepare(1, image), c.separe);
    EXPECT_EQ(qv::Droits_TraitementSepare3(1, image), c.separe3);
  }
}

// ---- Whole-card and identity queries ------------------------------------------------------------

TEST_F(Droits, RequetesDeLaCarte) {
  struct Cas {
    const char* id;
    const char* assure;
    bool sansValidite, migrant, cfe;
  };
  // Sans-validité is true only when field 3 is present and empty, and an absent field 3 gives
  // false. Value "70" in field 13 appears in both the migrant and CFE cases but makes only the
  // first a migrant. An image without 101 answers false to all three queries.
  const Cas cas[] = {
      {"migrant", R"(0101: "V" "1" "2030" "" "" "" "A" "1" "42" "01" "751" "0001" "70")", false,
       true, false},
      {"regime-01-autre-gestion",
       R"(0101: "V" "1" "" "" "" "" "A" "1" "42" "01" "751" "0001" "10")", true, false, false},
      {"cfe", R"(0101: "V" "1" "" "" "" "" "A" "1" "42" "17" "751" "0001" "70")", true, false,
       true},
      {"sans-validite-absente", R"(0101: "V" "1")", false, false, false},
      {"sans-101", R"(0104: "A")", false, false, false},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    std::string image = Image(c.assure);
    EXPECT_EQ(qv::Droits_CarteSansValidite(1, image), c.sansValidite);
    EXPECT_EQ(qv::Droits_Migrant(1, image), c.migrant);
    EXPECT_EQ(qv::Droits_CFE(1, image), c.cfe);
  }
}

TEST_F(Droits, AgeEtQualite) {
  struct Cas {
    const char* id;
    const char* beneficiaire;
    int age;
    bool enfant, assure;
  };
  // The age changes on the birthday itself: 15 on the day before, 16 on the day. A 12-character
  // date is read on its first 8 characters. A future birth gives 0 rather than a negative age. A
  // missing quality counts as the insured person, and quality 2 is neither child nor insured.
  const Cas cas[] = {
      {"veille-anniversaire", R"(0104: "A" "" "" "" "" "" "" "" "" "" "" "20100616" "1" "6")", 15,
       true, false},
      {"jour-anniversaire", R"(0104: "A" "" "" "" "" "" "" "" "" "" "" "20100615" "1" "6")", 16,
       true, false},
      {"date-12-caracteres", R"(0104: "A" "" "" "" "" "" "" "" "" "" "" "197803150000" "1" "0")",
       48, false, true},
      {"naissance-future", R"(0104: "A" "" "" "" "" "" "" "" "" "" "" "20300101" "1" "0")", 0,
       false, true},
      {"sans-naissance-ni-qualite", R"(0104: "A")", 0, false, true},
      {"qualite-2", R"(0104: "A" "" "" "" "" "" "" "" "" "" "" "19800101" "1" "2")", 46, false,
       false},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    std::string image = Image(c.beneficiaire);
    EXPECT_EQ(qv::Droits_Age(1, image), c.age);
    EXPECT_EQ(qv::Droits_Enfant(1, image), c.enfant);
    EXPECT_EQ(qv::Droits_Assure(1, image), c.assure);
  }
}

// ---- Coverage-code classes ---------------------------------------------------------------------

TEST_F(Droits, ClassesDeCodeCouverture) {
  struct Cas {
    const char* code;
    bool maternite, sncf;
  };
  // Without table files the built-in lists decide: the match is on the whole 4-character code, so
  // "010" and "" match nothing.
  const Cas sansTable[] = {
      {"0103", true, false}, {"0107", true, false}, {"9003", true, false}, {"0104", false, false},
      {"010", false, false}, {"0401", false, true}, {"", false, false},
  };
  for (const auto& c : sansTable) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(qv::CodeCouvertureMaternite(c.code), c.maternite);
    EXPECT_EQ(qv::CodeCouvertureMedecinSNCF(c.code), c.sncf);
  }

  // The tables are written after the first loop, with no reset before the second, so the calls
  // must see files written in between.
  std::string dossier = qv::RepertoireTravail("Tables");
  ASSERT_TRUE(plat::creerDossier(dossier, true));
  // Both CRLF and LF line ends are present. A "+1" field adds a code and a "+0" field removes one.
  // The line "0103,0" also removes its code. A different value or no field leaves the decision to
  // the built-in list, and a third field such as "+commentaire" is ignored.
  ASSERT_TRUE(plat::remplacerFichier(qv::CheminTravail("Tables", "tablmat.tab"),
                                     "0104+1\r\n0103,0\r\n0107+X\r\n0110\n"));
  ASSERT_TRUE(plat::remplacerFichier(qv::CheminTravail("Tables", "tablsncf.tab"),
                                     "0401+0\n0402+1+commentaire\n"));
  const Cas avecTable[] = {
      {"0104", true, false},   // added by the table
      {"0103", false, false},  // removed by the table
      {"0107", true, false},   // another value: the list decides
      {"0110", true, false},   // a line without field: the list decides
      {"0401", false, false}, {"0402", false, true},
  };
  for (const auto& c : avecTable) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(qv::CodeCouvertureMaternite(c.code), c.maternite);
    EXPECT_EQ(qv::CodeCouvertureMedecinSNCF(c.code), c.sncf);
  }
}

// ---- CMU/AME function ---------------------------------------------------------------------------

// Beneficiary 1: AMC open over 2026 with CMU-C referenced; beneficiary 2:
// complementary AME over 2026.
constexpr const char* kCMUAME = R"(
0101: "V" "1" "2030" "" "" "" "A" "1780375123456" "42" "01" "751" "0001" "10"
0104: "A" "" "" "" "" "" "" "" "" "" "" "19780315" "1" "0"
0107: "88888888" "O"
0108: "20260101" "20261231"
0104: "B" "" "" "" "" "" "" "" "" "" "" "19800101" "1" "2"
0107: "75500017" "O"
0108: "20260101" "20261231"
0112: "" "" "" "" "" "C"
)";

// The rank comes from the Bénéficiaire/Rang key, not from an argument, so each case writes it
// first. The ids pair type 1 with CMU-C, 2 with leaving CMU-C, 3 to 5 with the AME kinds, and 0
// and 6 with no answer. The date is checked against each block's 2026 period in 108.
TEST_F(Droits, SSV_Droits_CMUAME) {
  std::string image = Image(kCMUAME);
  struct Cas {
    const char* id;
    int rang;
    int type;
    long date;
    bool oui;
  };
  const Cas cas[] = {
      {"cmu", 1, 1, kDate, true},           {"cmu-hors-periode", 1, 1, 20250101, false},
      {"sortant", 1, 2, kDate, false},      {"ame-b-sur-cmu", 1, 3, kDate, false},
      {"type-inconnu", 1, 6, kDate, false}, {"type-0", 1, 0, kDate, false},
      {"ame-base", 2, 3, kDate, false},     {"ame-compl", 2, 4, kDate, true},
      {"ame-toutes", 2, 5, kDate, true},    {"ame-hors-periode", 2, 5, 20270101, false},
      {"cmu-rang-2", 2, 1, kDate, false},   {"rang-3", 3, 5, kDate, false},
  };
  std::vector<std::string> traces;
  // Trace lines are captured while the cases run, and the first captured line must carry the type
  // and date of the first call.
  qv::InstallerSortieTrace([&](std::string_view l) { traces.emplace_back(l); });
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    ASSERT_TRUE(qv::EcrireCle("Bénéficiaire"_w, "Rang", std::to_string(c.rang)));
    EXPECT_EQ(qv::SSV_Droits_CMUAME(c.type, c.date, image), c.oui);
  }
  EXPECT_FALSE(qv::SSV_Droits_CMUAME(1, kDate, "")) << "no image";
  // The sink is removed before the checks, so no later trace is written into the local vector
  // after it goes out of scope.
  qv::InstallerSortieTrace({});
  ASSERT_FALSE(traces.empty());
  EXPECT_EQ(traces[0], "\nSSV_Droits_CMUAME : type = 1, date = 20260615");

  // Without the key the rank falls back to 1, the CMU-C block. Parameters are code and date pairs
  // separated by backslashes, and the answers are O or N joined the same way. A two-digit year
  // reads as 20xx, so 15/06/25 falls before the 2026 period and gives N. A missing or unreadable
  // date gives N, a trailing separator adds no answer, and an empty parameter gives an empty
  // answer.
  ASSERT_TRUE(qv::EcrireCle("Bénéficiaire"_w, "Rang", std::nullopt));  // default 1
  struct Reponse {
    const char* parametre;
    const char* reponse;
  };
  const Reponse reponses[] = {
      {"CMU\\15/06/2026\\AMEB\\15/06/2026", "O\\N"},
      {"CMU\\15/06/26", "O"},
      {"CMU\\15/06/25", "N"},
      {"SCMU\\15/06/2026\\AME\\15/06/2026\\AMEC\\15/06/2026\\XYZ\\15/06/2026", "N\\N\\N\\N"},
      {"CMU\\pas-une-date", "N"},
      {"CMU", "N"},
      {"CMU\\15/06/2026\\", "O"},
      {"", ""},
  };
  for (const auto& r : reponses) {
    SCOPED_TRACE(r.parametre);
    EXPECT_EQ(qv::ReponsesCMUAME(r.parametre, image), r.reponse);
  }
}

// Sub-command "U" of command 12 through the dispatcher.
class FonctionCMUAME : public qvtest::FixtureDispatch {
 protected:
  void SetUp() override {
    FixtureDispatch::SetUp();
    // The loop takes a non-const reference, so each action is moved out of the returned list into
    // the dispatcher.
    for (qv::LigneSousCommande& l : qv::SousCommandesDroits())
      qv::InstallerSousCommande(l.commande, l.lettre, std::move(l.action));
    ecrire(chemin("Param.par"), "[Return]\r\nCode=ancien\r\n");
    // The card images are cleared on both entry and exit, so a card loaded by one test is never
    // seen by another.
    qv::EffacerImagesVitale();
  }
  void TearDown() override {
    qv::EffacerImagesVitale();
    FixtureDispatch::TearDown();
  }
};

TEST_F(FonctionCMUAME, SousCommandeU) {
  // The card image is stored before the dispatcher runs, so the command reads kCMUAME as the card
  // in the reader.
  qv::g_cartes.droitsVitale.octets = Image(kCMUAME);
  CreerFenetres();
  Interaction(0x00200001, "UCMU\\15/06/2026\\AMEB\\15/06/2026", false);
  Executer(12);
  EXPECT_EQ(Retours(), 1);
  // The reply is "C" followed by the answers for the pairs: CMU-C open on 15/06/2026, then base
  // AME refused for rank 1.
  EXPECT_EQ(codeRetour(), "CO\\N");
  bool trace = false;
  for (const auto& l : traces) trace |= l.find("SSV_Fonction_CMUAME() OK") != std::string::npos;
  EXPECT_TRUE(trace);
}

TEST_F(FonctionCMUAME, SansPatient) {
  CreerFenetres();
  Interaction(0x00200001, "UCMU\\15/06/2026", false);
  Executer(12);
  EXPECT_EQ(Retours(), 1);
  // With no card image loaded, the reply is "C" followed by a single N, and the command still
  // returns once.
  EXPECT_EQ(codeRetour(), "CN");
}

// The demo card of the simulated reader reads through the same queries.
TEST_F(Droits, CarteDeDemonstration) {
  std::string texte;
  ASSERT_TRUE(plat::lireFichier(QV_SOURCE_DIR "/data/demo/VITALE/carte.txt", &texte));
  // The demo card is converted through the same text form and must give three beneficiaries. Its
  // compulsory cover opens on 2025-01-01 and has no end, so any later date is covered and the day
  // before is not.
  std::string carte = Image(texte);
  ASSERT_EQ(qv::Droits_NombreBeneficiaires(carte), 3);
  for (int rang = 1; rang <= 3; ++rang) {
    SCOPED_TRACE(rang);
    // Open-ended compulsory cover from 2025-01-01.
    EXPECT_TRUE(qv::Droits_AMO(rang, carte, kDate));
    EXPECT_TRUE(qv::Droits_AMO(rang, carte, 20991231));
    EXPECT_FALSE(qv::Droits_AMO(rang, carte, 20241231));
  }
  EXPECT_TRUE(qv::Droits_Assure(1, carte));
  EXPECT_TRUE(qv::Droits_Enfant(3, carte));
  EXPECT_EQ(qv::Droits_Age(3, carte), 11) << "12-character birth dates read on 8";
}

}  // namespace
