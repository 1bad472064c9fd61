// Tests of the substitute SSV library (sesam/substitute/ssvw32) loaded by the
// module as the real one would be: the demo cards read into module-owned
// buffers with the zone counters balanced, the cardholder code and its tries,
// the "no card" and unknown-reader codes, the reader date, the fault file and
// the call log with the code masked.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "sesam/bibliotheques.h"
#include "sesam/ssv_api.h"
#include "sesam/tampon.h"
#include "sesam/tampon_texte.h"
#include "tests/dossier_module.h"

namespace {

using qv::Bibliotheque;
using qv::IdBibliotheque;

const std::string kDemo = std::string(QV_SOURCE_DIR) + "/data/demo";
constexpr char kDateLecture[] = "20260615";

// A module folder holding a copy of the demo readers as the data directory,
// and the substitute SSV library loaded and started from the build.
class Substitut : public ::testing::Test {
 protected:
  // Works on a copy of the demo readers, because the tests rewrite and delete the tries, card and
  // fault files. The environment variable points the substitute at that copy. It is set before
  // loading so the substitute reads from the copy.
  void SetUp() override {
    ASSERT_TRUE(dossier_.creer("qv_substitut"));
    simu_ = dossier_.chemin() + "/simu";
    std::filesystem::copy(kDemo, simu_, std::filesystem::copy_options::recursive);
    ::setenv("QUORVANE_SIMU_DIR", simu_.c_str(), 1);
    // Releases whatever an earlier test left loaded, so each test starts with a freshly loaded
    // substitute and zero zone counters.
    qv::ReinitialiserBibliotheques();
    std::string err;
    ASSERT_TRUE(Bibliotheque(IdBibliotheque::Ssv).charger(QV_SUBSTITUTE_DIR, &err)) << err;
    auto* init = Bibliotheque(IdBibliotheque::Ssv).fonction<qv::FnSsvInitLib2>("SSV_InitLIB2");
    ASSERT_NE(init, nullptr);
    // The start entry point is called with an empty argument and must answer 0 before any reading
    // call is made.
    ASSERT_EQ(init(""), 0);
  }
  void TearDown() override {
    qv::ReinitialiserBibliotheques();
    ::unsetenv("QUORVANE_SIMU_DIR");
  }

  template <typename F>
  F* point(const char* nom) {
    return Bibliotheque(IdBibliotheque::Ssv).fonction<F>(nom);
  }

  // Reads the Vitale card through the module's wrapper. The first reader is always "CPS" and the
  // reading date is fixed, so only the code and the second reader vary.
  uint16_t lireVitale(const char* code, std::string* sortie, const char* lecteur = "VITALE") {
    return qv::SsvLireDroitsVitale("CPS", lecteur, code, kDateLecture, sortie);
  }

  // A missing file reads as an empty string because the result of the read is ignored. The log and
  // tries checks compare against that.
  std::string lire(const std::string& nom) {
    std::string s;
    plat::lireFichier(simu_ + "/" + nom, &s);
    return s;
  }

  // Checks both sides of zone ownership. The module's counters say every buffer the substitute
  // handed over was released and none was lost. The substitute's own count of live zones must also
  // be 0.
  void verifierZonesEquilibrees() {
    EXPECT_EQ(qv::g_bibliotheques.zonesAllouees, qv::g_bibliotheques.zonesLiberees);
    EXPECT_EQ(qv::g_bibliotheques.zonesPerdues, 0u);
    auto* vivantes = point<qv::FnQvZonesVivantes>("QV_ZonesVivantes");
    ASSERT_NE(vivantes, nullptr);
    EXPECT_EQ(vivantes(), 0);
  }

  // Reads from the source data, not the test's copy, so it stays the reference even after a test
  // has changed the copy. The text form is converted to the binary buffer the readers must return
  // byte for byte.
  std::string carteDemo(const char* lecteur) {
    std::string texte, tampon, err;
    EXPECT_TRUE(plat::lireFichier(kDemo + "/" + lecteur + "/carte.txt", &texte));
    EXPECT_TRUE(qv::TexteVersTampon(texte, &tampon, &err)) << err;
    return tampon;
  }

  qvtest::DossierModule dossier_;
  std::string simu_;
};

// Returns "<absent>" rather than an empty string, so a missing field is not mistaken for an empty
// one.
std::string Champ(std::string_view t, uint16_t groupe, int occurrence, int numero) {
  std::string_view d;
  if (!qv::LireDonneesChamp(t, groupe, occurrence, numero, &d)) return "<absent>";
  return std::string(d);
}

TEST_F(Substitut, SeDeclareSubstitutEtDonneSaConfiguration) {
  auto* version = point<qv::FnQvSubstitut>("QV_Substitut");
  ASSERT_NE(version, nullptr);
  // The substitute identifies itself by a version string that begins with "SIMULATION".
  EXPECT_EQ(std::string_view(version()).substr(0, 10), "SIMULATION");

  std::string config;
  // In the configuration buffer, group 1 field 1 repeats that version string and group 2 field 1
  // names the data directory, which must be the test's copy.
  ASSERT_EQ(qv::SsvLireConfig(&config), 0);
  EXPECT_EQ(Champ(config, 1, 1, 1), version());
  EXPECT_EQ(Champ(config, 2, 1, 1), simu_);
  verifierZonesEquilibrees();
}

TEST_F(Substitut, LitLaCpsDeDemonstrationDansUnTamponDuModule) {
  std::string cps;
  // "1234" is the code the demo CPS accepts. Every later test uses it as the correct code.
  ASSERT_EQ(qv::SsvLireCartePS("CPS", "VITALE", "1234", &cps), 0);
  EXPECT_EQ(cps, carteDemo("CPS"));
  EXPECT_TRUE(qv::TamponValide(cps));
  EXPECT_EQ(Champ(cps, 1, 1, 6), "MARTIN");
  // Three situations, numbered by one binary byte, each with 21 fields.
  for (int s = 1; s <= 3; ++s) {
    SCOPED_TRACE(s);
    // Field 1 of each situation is a single byte equal to its occurrence number: 1, 2, 3.
    EXPECT_EQ(Champ(cps, 2, s, 1), std::string(1, static_cast<char>(s)));
    EXPECT_EQ(Champ(cps, 2, s, 9).size(), 8u);
    EXPECT_EQ(Champ(cps, 2, s, 10).size(), 1u);
    EXPECT_NE(Champ(cps, 2, s, 21), "<absent>");
  }
  // There are exactly three situations: a fourth occurrence of group 2 is absent.
  EXPECT_EQ(qv::GroupeExiste(cps, 2, 4), 0);
  verifierZonesEquilibrees();
  // A correct code leaves the tries file at its full count of 3.
  EXPECT_EQ(lire("CPS/essais"), "3\n");
}

TEST_F(Substitut, LitLaCarteVitaleFamilialeDansUnTamponDuModule) {
  std::string vitale;
  // The Vitale card is read with an empty code and still succeeds.
  ASSERT_EQ(lireVitale("", &vitale), 0);
  EXPECT_EQ(vitale, carteDemo("VITALE"));
  EXPECT_EQ(Champ(vitale, 101, 1, 8).size(), 13u);
  const char* qualites[] = {"00", "02", "06"};
  for (int b = 1; b <= 3; ++b) {
    SCOPED_TRACE(b);
    // The three beneficiaries of the family card differ by field 14 of group 104, taken in order
    // from this table.
    EXPECT_EQ(Champ(vitale, 104, b, 14), qualites[b - 1]);
    EXPECT_EQ(Champ(vitale, 104, b, 12).size(), 12u);
    EXPECT_EQ(Champ(vitale, 105, b, 1), "20260101");
  }
  EXPECT_EQ(qv::GroupeExiste(vitale, 104, 4), 0);
  verifierZonesEquilibrees();
}

// A sequence of codes presented to the CPS, each with the expected answer
// and the tries left afterwards.
TEST_F(Substitut, CodePorteurEtEssais) {
  struct Etape {
    const char* code;
    uint16_t attendu;
    const char* essais;
  };
  struct Cas {
    const char* id;
    std::vector<Etape> etapes;
  };
  // Each case starts from 3 tries. A wrong code costs one try and answers 0xFF21, and a correct
  // code puts the count back to 3. An empty code is accepted without touching the count. At 0
  // tries even the correct code or an empty one answers kSsvCarteBloquee.
  const Cas cas[] = {
      {"faux-puis-juste-remet-a-3", {{"0000", 0xFF21, "2\n"}, {"1234", 0, "3\n"}}},
      {"sans-code-accepte", {{"", 0, "3\n"}}},
      {"trois-faux-bloquent",
       {{"1111", 0xFF21, "2\n"},
        {"2222", 0xFF21, "1\n"},
        {"3333", 0xFF21, "0\n"},
        {"1234", qv::kSsvCarteBloquee, "0\n"},
        {"", qv::kSsvCarteBloquee, "0\n"}}},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    // Resets the count before each case, because the steps of the previous case leave it changed.
    ASSERT_TRUE(plat::remplacerFichier(simu_ + "/CPS/essais", "3\n"));
    for (const Etape& e : c.etapes) {
      SCOPED_TRACE(e.code);
      // Starts non-empty to show that a failing read clears the output and a successful one
      // replaces it.
      std::string cps = "ancien";
      EXPECT_EQ(qv::SsvLireCartePS("CPS", "VITALE", e.code, &cps), e.attendu);
      EXPECT_EQ(cps.empty(), e.attendu != 0);
      EXPECT_EQ(lire("CPS/essais"), e.essais);
    }
  }
  // The Vitale card keeps its own tries.
  std::string vitale;
  // A wrong code on the Vitale card lowers only VITALE/essais, from 3 to 2. The CPS tries file is
  // a separate count.
  EXPECT_EQ(lireVitale("9999", &vitale), 0xFF21);
  EXPECT_TRUE(vitale.empty());
  EXPECT_EQ(lire("VITALE/essais"), "2\n");
  verifierZonesEquilibrees();
}

TEST_F(Substitut, PasDeCarteEtLecteurInconnu) {
  // Without a card file, each reader answers its own "no card" code: 0xF001 for the CPS, 0xF011
  // for the Vitale card.
  ASSERT_TRUE(plat::supprimerFichier(simu_ + "/CPS/carte.txt"));
  ASSERT_TRUE(plat::supprimerFichier(simu_ + "/VITALE/carte.txt"));
  std::string sortie;
  EXPECT_EQ(qv::SsvLireCartePS("CPS", "VITALE", "1234", &sortie), qv::kSsvPasDeCartePS);
  EXPECT_EQ(qv::kSsvPasDeCartePS, 0xF001);
  EXPECT_EQ(lireVitale("", &sortie), qv::kSsvPasDeCarteVitale);
  EXPECT_EQ(qv::kSsvPasDeCarteVitale, 0xF011);
  // A wrong code on an absent card costs no try.
  EXPECT_EQ(qv::SsvLireCartePS("CPS", "VITALE", "0000", &sortie), 0xF001);
  EXPECT_EQ(lire("CPS/essais"), "3\n");

  // Reader names outside the known set are refused with kSsvLecteurInconnu. That includes a
  // relative path that would lead back into the data directory, and an empty name.
  EXPECT_EQ(qv::SsvLireCartePS("AUTRE", "VITALE", "1234", &sortie), qv::kSsvLecteurInconnu);
  EXPECT_EQ(qv::SsvLireCartePS("../simu/CPS", "VITALE", "1234", &sortie), qv::kSsvLecteurInconnu);
  EXPECT_EQ(lireVitale("", &sortie, ""), qv::kSsvLecteurInconnu);
  // After the refused reads the output is left empty.
  EXPECT_TRUE(sortie.empty());
  verifierZonesEquilibrees();
}

TEST_F(Substitut, CarteIllisible) {
  // An opening quote that is never closed makes the card text unreadable. The reader answers
  // kSsvCarteIllisible and returns no buffer.
  ASSERT_TRUE(plat::remplacerFichier(simu_ + "/CPS/carte.txt", "0001: \"non fermé\n"));
  std::string cps;
  EXPECT_EQ(qv::SsvLireCartePS("CPS", "VITALE", "1234", &cps), qv::kSsvCarteIllisible);
  EXPECT_TRUE(cps.empty());
  verifierZonesEquilibrees();
}

TEST_F(Substitut, DateDuLecteur) {
  auto* lireDate = point<qv::FnLireDateLecteur>("SSV_LireDateLecteur");
  auto* majDate = point<qv::FnMajDateLecteur>("SSV_MajDateLecteur");
  ASSERT_NE(lireDate, nullptr);
  ASSERT_NE(majDate, nullptr);
  // The buffer holds kTailleDateLecteur bytes, which is room for the 12 digits and the terminating
  // null.
  char date[qv::kTailleDateLecteur] = {};
  // Never set: the clock's date, 12 digits.
  ASSERT_EQ(lireDate("VITALE", date), 0);
  EXPECT_EQ(std::string(date).size(), 12u);

  // A date set on a reader is then read back exactly as given.
  EXPECT_EQ(majDate("VITALE", "202606151030"), 0);
  ASSERT_EQ(lireDate("VITALE", date), 0);
  EXPECT_STREQ(date, "202606151030");

  // Only 12 digits are accepted: 8 digits, or a letter among 12 characters, gives
  // kSsvParametreInvalide.
  EXPECT_EQ(majDate("VITALE", "20260615"), qv::kSsvParametreInvalide);
  EXPECT_EQ(majDate("VITALE", "2026061510a0"), qv::kSsvParametreInvalide);
  EXPECT_EQ(majDate("AUTRE", "202606151030"), qv::kSsvLecteurInconnu);
  EXPECT_EQ(lireDate("AUTRE", date), qv::kSsvLecteurInconnu);
  // The refused updates left the earlier date in place.
  ASSERT_EQ(lireDate("VITALE", date), 0);
  EXPECT_STREQ(date, "202606151030");
}

TEST_F(Substitut, LeFichierDeFautesForceUnCode) {
  // Each section names an entry point and forces the code it returns. "800C" and "0xF005" are both
  // read as hexadecimal, and "1" gives 1. The sections use CRLF line ends.
  ASSERT_TRUE(plat::remplacerFichier(simu_ + "/fautes.ini",
                                     "[SSV_LireCartePS]\r\nCode=800C\r\n"
                                     "[SSV_LireDroitsVitale]\r\nCode=0xF005\r\n"
                                     "[SSV_MajDateLecteur]\r\nCode=1\r\n"));
  std::string sortie = "ancien";
  // Even with a wrong code, the forced answer comes back and the tries count stays at 3. The
  // output is emptied as on any failure.
  EXPECT_EQ(qv::SsvLireCartePS("CPS", "VITALE", "0000", &sortie), 0x800C);
  EXPECT_TRUE(sortie.empty());
  EXPECT_EQ(lire("CPS/essais"), "3\n");  // forced: the card was never touched
  EXPECT_EQ(lireVitale("", &sortie), 0xF005);
  auto* majDate = point<qv::FnMajDateLecteur>("SSV_MajDateLecteur");
  EXPECT_EQ(majDate("VITALE", "202606151030"), 1);
  // The forced date update returns 1 without writing a date file.
  EXPECT_FALSE(plat::existeFichier(simu_ + "/VITALE/date"));

  // Removed between two calls: the next call runs normally.
  ASSERT_TRUE(plat::supprimerFichier(simu_ + "/fautes.ini"));
  // The fault file is read at each call, so deleting it takes effect on the very next call.
  EXPECT_EQ(qv::SsvLireCartePS("CPS", "VITALE", "1234", &sortie), 0);
  EXPECT_FALSE(sortie.empty());
  verifierZonesEquilibrees();
}

TEST_F(Substitut, LeJournalDesAppelsMasqueLeCode) {
  std::string sortie;
  // "4711" is a wrong code that answers 0xFF21. "1234" is then given both to the CPS and to the
  // Vitale card, so both codes could appear in the log.
  EXPECT_EQ(qv::SsvLireCartePS("CPS", "VITALE", "4711", &sortie), 0xFF21);
  EXPECT_EQ(qv::SsvLireCartePS("CPS", "VITALE", "1234", &sortie), 0);
  EXPECT_EQ(lireVitale("1234", &sortie), 0);
  std::string journal = lire("appels.log");
  // Neither code may appear anywhere in the log: the PIN argument is written as asterisks.
  EXPECT_EQ(journal.find("4711"), std::string::npos) << journal;
  EXPECT_EQ(journal.find("1234"), std::string::npos) << journal;
  // Each log line is the entry point, its arguments and the return code as four uppercase
  // hexadecimal digits. The start call made in SetUp is logged too.
  EXPECT_NE(journal.find("SSV_InitLIB2() = 0000\n"), std::string::npos) << journal;
  EXPECT_NE(journal.find("SSV_LireCartePS(R1=CPS, R2=VITALE, PIN=****) = FF21\n"),
            std::string::npos)
      << journal;
  EXPECT_NE(journal.find("SSV_LireDroitsVitale(R1=CPS, R2=VITALE, PIN=****, date=20260615) = "
                         "0000\n"),
            std::string::npos)
      << journal;
  // Releasing a zone handed to the module is itself a logged call, with the zone written as the
  // word "zone".
  EXPECT_NE(journal.find("SSV_LibererZoneMem(zone) = 0000\n"), std::string::npos) << journal;
}

}  // namespace
