// Tests of the substitute SSV library (sesam/substitute/ssvw32) loaded by the
// module as the real one would be: the demo cards read into module-owned
// buffers with the zone counters balanced, the cardholder code and its tries,
// the "no card" and unknown-reader codes, the reader date, the fault file and
// the call log with the code masked; then invoice formatting and securing,
// lots, files, acknowledgements and the reader software load, checked field
// by field on a small invoice.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fichiers.h"
#include "sesam/bibliotheques.h"
#include "sesam/routage.h"
#include "sesam/ssv_api.h"
#include "sesam/tampon.h"
#include "sesam/tampon_texte.h"
#include "tests/dossier_module.h"

namespace {

using qv::Bibliotheque;
using qv::IdBibliotheque;

// Demo readers in the source tree; SetUp copies them so tests can rewrite tries, card and fault
// files in the copy, while carteDemo reads the untouched originals for comparison.
const std::string kDemo = std::string(QV_SOURCE_DIR) + "/data/demo";
// Reading date given to every Vitale read; it shows up as date=20260615 in the call log checked
// below.
constexpr char kDateLecture[] = "20260615";

// A module folder holding a copy of the demo readers as the data directory,
// and the substitute SSV library loaded and started from the build.
class SubstitutSsv : public ::testing::Test {
 protected:
  // Order matters: the folder and the copy of the readers exist, and QUORVANE_SIMU_DIR points at
  // them, before the library is loaded and SSV_InitLIB2 runs. The configuration test later finds
  // simu_ as the data directory.
  void SetUp() override {
    ASSERT_TRUE(dossier_.creer("qv_substitut"));
    simu_ = dossier_.chemin() + "/simu";
    // Recursive copy into a fresh folder, so each test starts from the demo tries, cards and no
    // date, log or fault file.
    std::filesystem::copy(kDemo, simu_, std::filesystem::copy_options::recursive);
    ::setenv("QUORVANE_SIMU_DIR", simu_.c_str(), 1);
    // Reset before loading, so the load below and the zone counters checked by
    // verifierZonesEquilibrees start from the reset table.
    qv::ReinitialiserBibliotheques();
    std::string err;
    // The load error is streamed into the assertion message, so a failed load says why.
    ASSERT_TRUE(Bibliotheque(IdBibliotheque::Ssv).charger(QV_SUBSTITUTE_DIR, &err)) << err;
    auto* init = Bibliotheque(IdBibliotheque::Ssv).fonction<qv::FnSsvInitLib2>("SSV_InitLIB2");
    ASSERT_NE(init, nullptr);
    // Started with an empty argument, which must return 0; the call log then holds "SSV_InitLIB2()
    // = 0000".
    ASSERT_EQ(init(""), 0);
    // Started: the wrappers reach it, as after the start of the libraries.
    qv::g_routage.ssvPrete = true;
  }
  // Undoes what SetUp changed outside the fixture: the routing flag set to ready and the data
  // directory variable, so a later test sees neither.
  void TearDown() override {
    qv::ReinitialiserRoutage();
    ::unsetenv("QUORVANE_SIMU_DIR");
  }

  // Looks up an exported symbol of the loaded substitute by name and casts it to F; callers check
  // for nullptr before calling.
  template <typename F>
  F* point(const char* nom) {
    return Bibliotheque(IdBibliotheque::Ssv).fonction<F>(nom);
  }

  // The CPS reader is always passed first and the chosen reader second, matching "R1=CPS,
  // R2=VITALE" in the log; an empty lecteur is used to provoke the unknown-reader code.
  uint16_t lireVitale(const char* code, std::string* sortie, const char* lecteur = "VITALE") {
    return qv::AppelLireDroitsVitale("CPS", lecteur, code, kDateLecture, sortie);
  }

  // Reads a file from the copied data directory, such as a card's tries counter or the call log;
  // the result of lireFichier is not checked, the content is compared directly.
  std::string lire(const std::string& nom) {
    std::string s;
    plat::lireFichier(simu_ + "/" + nom, &s);
    return s;
  }

  // Zones are counted on both sides: the module's allocated and freed counters must match with
  // none lost, and the library's own QV_ZonesVivantes must report no zone still alive. Tests call
  // it last, after failures as well as successes.
  void verifierZonesEquilibrees() {
    EXPECT_EQ(qv::g_bibliotheques.zonesAllouees, qv::g_bibliotheques.zonesLiberees);
    EXPECT_EQ(qv::g_bibliotheques.zonesPerdues, 0u);
    auto* vivantes = point<qv::FnQvZonesVivantes>("QV_ZonesVivantes");
    ASSERT_NE(vivantes, nullptr);
    EXPECT_EQ(vivantes(), 0);
  }

  // Expected result of a successful card read: the pristine demo card text turned into buffer
  // bytes, compared byte for byte with what the wrapper returns.
  std::string carteDemo(const char* lecteur) {
    std::string texte, tampon, err;
    EXPECT_TRUE(plat::lireFichier(kDemo + "/" + lecteur + "/carte.txt", &texte));
    EXPECT_TRUE(qv::TexteVersTampon(texte, &tampon, &err)) << err;
    return tampon;
  }

  qvtest::DossierModule dossier_;
  std::string simu_;
};

// Group, occurrence and field number are all counted from 1. "<absent>" lets a test tell a missing
// field apart from a present but empty one, as the check for field 8 of group 13 does.
std::string Champ(std::string_view t, uint16_t groupe, int occurrence, int numero) {
  std::string_view d;
  if (!qv::LireDonneesChamp(t, groupe, occurrence, numero, &d)) return "<absent>";
  return std::string(d);
}

// The substitute must identify itself: the version string starts with "SIMULATION", and the
// configuration buffer echoes that string in group 1 and the data directory in group 2.
TEST_F(SubstitutSsv, SeDeclareSubstitutEtDonneSaConfiguration) {
  auto* version = point<qv::FnQvSubstitut>("QV_Substitut");
  ASSERT_NE(version, nullptr);
  // Only the first 10 characters, the length of "SIMULATION", are compared, so any suffix after
  // them is allowed.
  EXPECT_EQ(std::string_view(version()).substr(0, 10), "SIMULATION");

  std::string config;
  ASSERT_EQ(qv::AppelLireConfig(&config), 0);
  EXPECT_EQ(Champ(config, 1, 1, 1), version());
  EXPECT_EQ(Champ(config, 2, 1, 1), simu_);
  verifierZonesEquilibrees();
}

TEST_F(SubstitutSsv, LitLaCpsDeDemonstrationDansUnTamponDuModule) {
  std::string cps;
  // Code 1234 is the demo CPS's right code; it also resets the tries file to "3\n", checked at the
  // end.
  ASSERT_EQ(qv::AppelLireCartePS("CPS", "VITALE", "1234", &cps), 0);
  EXPECT_EQ(cps, carteDemo("CPS"));
  EXPECT_TRUE(qv::TamponValide(cps));
  EXPECT_EQ(Champ(cps, 1, 1, 6), "MARTIN");
  // Three situations, numbered by one binary byte, each with 21 fields.
  for (int s = 1; s <= 3; ++s) {
    SCOPED_TRACE(s);
    // Field 1 holds the situation number as one raw byte, so situation 2 reads as the single
    // character with value 2.
    EXPECT_EQ(Champ(cps, 2, s, 1), std::string(1, static_cast<char>(s)));
    EXPECT_EQ(Champ(cps, 2, s, 9).size(), 8u);
    EXPECT_EQ(Champ(cps, 2, s, 10).size(), 1u);
    EXPECT_NE(Champ(cps, 2, s, 21), "<absent>");
  }
  // Occurrence 4 must not exist: the card carries exactly three situations.
  EXPECT_EQ(qv::GroupeExiste(cps, 2, 4), 0);
  verifierZonesEquilibrees();
  EXPECT_EQ(lire("CPS/essais"), "3\n");
}

TEST_F(SubstitutSsv, LitLaCarteVitaleFamilialeDansUnTamponDuModule) {
  std::string vitale;
  // An empty code is accepted for the Vitale card, so this read needs no code.
  ASSERT_EQ(lireVitale("", &vitale), 0);
  EXPECT_EQ(vitale, carteDemo("VITALE"));
  EXPECT_EQ(Champ(vitale, 101, 1, 8).size(), 13u);
  const char* qualites[] = {"00", "02", "06"};
  for (int b = 1; b <= 3; ++b) {
    SCOPED_TRACE(b);
    // Three beneficiaries in occurrence order, with qualities "00", "02" and "06"; occurrence 4 of
    // group 104 is then checked to be absent.
    EXPECT_EQ(Champ(vitale, 104, b, 14), qualites[b - 1]);
    EXPECT_EQ(Champ(vitale, 104, b, 12).size(), 12u);
    EXPECT_EQ(Champ(vitale, 105, b, 1), "20250101");
  }
  EXPECT_EQ(qv::GroupeExiste(vitale, 104, 4), 0);
  verifierZonesEquilibrees();
}

// A sequence of codes presented to the CPS, each with the expected answer
// and the tries left afterwards.
TEST_F(SubstitutSsv, CodePorteurEtEssais) {
  // One presentation of a code: the code sent, the code expected back, and the exact content of
  // CPS/essais after the call.
  struct Etape {
    const char* code;
    uint16_t attendu;
    const char* essais;
  };
  struct Cas {
    const char* id;
    std::vector<Etape> etapes;
  };
  // A wrong code returns 0xFF21 and takes one try, going from 3 to 2, and a right code puts the
  // count back to 3. An empty code is accepted without touching the count. After three wrong codes
  // the count is 0, and even the right code or an empty one then returns kSsvCarteBloquee with the
  // count left at 0.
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
    // Each case first puts the counter back to 3, because the cases share one copy and the
    // blocking case leaves it at 0.
    ASSERT_TRUE(plat::remplacerFichier(simu_ + "/CPS/essais", "3\n"));
    for (const Etape& e : c.etapes) {
      SCOPED_TRACE(e.code);
      // Pre-filled so the next check proves the wrapper empties the output on any failure and
      // fills it on success.
      std::string cps = "ancien";
      EXPECT_EQ(qv::AppelLireCartePS("CPS", "VITALE", e.code, &cps), e.attendu);
      EXPECT_EQ(cps.empty(), e.attendu != 0);
      EXPECT_EQ(lire("CPS/essais"), e.essais);
    }
  }
  // The Vitale card keeps its own tries.
  std::string vitale;
  // A wrong code on the Vitale card decrements VITALE/essais from 3 to 2, a counter separate from
  // the CPS one.
  EXPECT_EQ(lireVitale("9999", &vitale), 0xFF21);
  EXPECT_TRUE(vitale.empty());
  EXPECT_EQ(lire("VITALE/essais"), "2\n");
  verifierZonesEquilibrees();
}

TEST_F(SubstitutSsv, PasDeCarteEtLecteurInconnu) {
  // With both card files gone, each reader reports its own "no card" code; the constants are
  // pinned to 0xF001 and 0xF011.
  ASSERT_TRUE(plat::supprimerFichier(simu_ + "/CPS/carte.txt"));
  ASSERT_TRUE(plat::supprimerFichier(simu_ + "/VITALE/carte.txt"));
  std::string sortie;
  EXPECT_EQ(qv::AppelLireCartePS("CPS", "VITALE", "1234", &sortie), qv::kSsvPasDeCartePS);
  EXPECT_EQ(qv::kSsvPasDeCartePS, 0xF001);
  EXPECT_EQ(lireVitale("", &sortie), qv::kSsvPasDeCarteVitale);
  EXPECT_EQ(qv::kSsvPasDeCarteVitale, 0xF011);
  // A wrong code on an absent card costs no try.
  EXPECT_EQ(qv::AppelLireCartePS("CPS", "VITALE", "0000", &sortie), 0xF001);
  EXPECT_EQ(lire("CPS/essais"), "3\n");

  // Only the copied reader folders are known. "AUTRE" does not exist, and "../simu/CPS" is refused
  // even though it would lead back to the same folder. An empty Vitale reader name is refused too.
  EXPECT_EQ(qv::AppelLireCartePS("AUTRE", "VITALE", "1234", &sortie), qv::kSsvLecteurInconnu);
  EXPECT_EQ(qv::AppelLireCartePS("../simu/CPS", "VITALE", "1234", &sortie), qv::kSsvLecteurInconnu);
  EXPECT_EQ(lireVitale("", &sortie, ""), qv::kSsvLecteurInconnu);
  // After these refusals the output is still empty; it was last set by the failed reads above.
  EXPECT_TRUE(sortie.empty());
  verifierZonesEquilibrees();
}

TEST_F(SubstitutSsv, CarteIllisible) {
  // An unclosed quote makes the card text unparsable; the read fails with kSsvCarteIllisible,
  // leaves the output empty and still balances its zones.
  ASSERT_TRUE(plat::remplacerFichier(simu_ + "/CPS/carte.txt", "0001: \"non fermé\n"));
  std::string cps;
  EXPECT_EQ(qv::AppelLireCartePS("CPS", "VITALE", "1234", &cps), qv::kSsvCarteIllisible);
  EXPECT_TRUE(cps.empty());
  verifierZonesEquilibrees();
}

TEST_F(SubstitutSsv, DateDuLecteur) {
  auto* lireDate = point<qv::FnLireDateLecteur>("SSV_LireDateLecteur");
  auto* majDate = point<qv::FnMajDateLecteur>("SSV_MajDateLecteur");
  ASSERT_NE(lireDate, nullptr);
  ASSERT_NE(majDate, nullptr);
  // Zero-filled buffer of the size the API declares, so the date read back is a terminated C
  // string.
  char date[qv::kTailleDateLecteur] = {};
  // Never set: the clock's date, 12 digits.
  ASSERT_EQ(lireDate("VITALE", date), 0);
  EXPECT_EQ(std::string(date).size(), 12u);

  // Updates accept exactly 12 digits. Eight digits or a letter inside are kSsvParametreInvalide,
  // an unknown reader is kSsvLecteurInconnu, and the last read shows that none of these failures
  // changed the stored date.
  EXPECT_EQ(majDate("VITALE", "202606151030"), 0);
  ASSERT_EQ(lireDate("VITALE", date), 0);
  EXPECT_STREQ(date, "202606151030");

  EXPECT_EQ(majDate("VITALE", "20260615"), qv::kSsvParametreInvalide);
  EXPECT_EQ(majDate("VITALE", "2026061510a0"), qv::kSsvParametreInvalide);
  EXPECT_EQ(majDate("AUTRE", "202606151030"), qv::kSsvLecteurInconnu);
  EXPECT_EQ(lireDate("AUTRE", date), qv::kSsvLecteurInconnu);
  ASSERT_EQ(lireDate("VITALE", date), 0);
  EXPECT_STREQ(date, "202606151030");
}

TEST_F(SubstitutSsv, LeFichierDeFautesForceUnCode) {
  // One section per exported function, each with a forced return code in hex; "800C" and "0xF005"
  // are both read as hexadecimal, and "1" gives 1. Lines end in CRLF.
  ASSERT_TRUE(plat::remplacerFichier(simu_ + "/fautes.ini",
                                     "[SSV_LireCartePS]\r\nCode=800C\r\n"
                                     "[SSV_LireDroitsVitale]\r\nCode=0xF005\r\n"
                                     "[SSV_MajDateLecteur]\r\nCode=1\r\n"));
  std::string sortie = "ancien";
  // The forced code comes back without the card being used: the wrong code 0000 costs no try, the
  // output is emptied, and a forced date update writes no VITALE/date file.
  EXPECT_EQ(qv::AppelLireCartePS("CPS", "VITALE", "0000", &sortie), 0x800C);
  EXPECT_TRUE(sortie.empty());
  EXPECT_EQ(lire("CPS/essais"), "3\n");  // forced: the card was never touched
  EXPECT_EQ(lireVitale("", &sortie), 0xF005);
  auto* majDate = point<qv::FnMajDateLecteur>("SSV_MajDateLecteur");
  EXPECT_EQ(majDate("VITALE", "202606151030"), 1);
  EXPECT_FALSE(plat::existeFichier(simu_ + "/VITALE/date"));

  // Removed between two calls: the next call runs normally.
  ASSERT_TRUE(plat::supprimerFichier(simu_ + "/fautes.ini"));
  EXPECT_EQ(qv::AppelLireCartePS("CPS", "VITALE", "1234", &sortie), 0);
  EXPECT_FALSE(sortie.empty());
  verifierZonesEquilibrees();
}

TEST_F(SubstitutSsv, LeJournalDesAppelsMasqueLeCode) {
  std::string sortie;
  // One wrong and two right codes are logged. Neither code may appear anywhere in the log: each is
  // written as PIN=****, and the return values are written as four uppercase hex digits.
  EXPECT_EQ(qv::AppelLireCartePS("CPS", "VITALE", "4711", &sortie), 0xFF21);
  EXPECT_EQ(qv::AppelLireCartePS("CPS", "VITALE", "1234", &sortie), 0);
  EXPECT_EQ(lireVitale("1234", &sortie), 0);
  std::string journal = lire("appels.log");
  EXPECT_EQ(journal.find("4711"), std::string::npos) << journal;
  EXPECT_EQ(journal.find("1234"), std::string::npos) << journal;
  EXPECT_NE(journal.find("SSV_InitLIB2() = 0000\n"), std::string::npos) << journal;
  EXPECT_NE(journal.find("SSV_LireCartePS(R1=CPS, R2=VITALE, PIN=****) = FF21\n"),
            std::string::npos)
      << journal;
  EXPECT_NE(journal.find("SSV_LireDroitsVitale(R1=CPS, R2=VITALE, PIN=****, date=20260615) = "
                         "0000\n"),
            std::string::npos)
      << journal;
  // Freeing a zone handed to the module is also logged, with its return code.
  EXPECT_NE(journal.find("SSV_LibererZoneMem(zone) = 0000\n"), std::string::npos) << journal;
}

// ---- Invoices, lots, files, acknowledgements ------------------------------------

// A closed invoice of professional 75112345-6 (situation 1 of the demo CPS)
// with one act of group 1610 and one of group 1630.
constexpr char kFacture[] =
    "1110: \"000000123\" \"1\" \"20260615103000\" \"\" \"\" \"\"\n"
    "1120: \"75112345\" \"6\" \"MARTIN\" \"Sophie\" \"\" \"01\" \"\" \"\" \"\" \"\" \"\" \"M\" "
    "\"\" "
    "\"\"\n"
    "1130: \"DURAND\" \"Pierre\" \"\" \"19780315\" \"\" \"00\" \"\" \"0\" \"\"\n"
    "1310: \"01\" \"751\" \"0001\" \"\" \"\"\n"
    "1321: \"\" \"12345678\" \"\"\n"
    "1610: \"1\" \"20260615\" \"0\" \"G\" \"\" \"3000\" \"\" \"100\" \"1\" \"\" \"\" \"3000\" "
    "\"70\" "
    "\"2100\" \"600\" \"\"\n"
    "1630: \"2\" \"20260615\" \"PAU\" \"2\" \"1250\" \"\" \"1250\" \"60\" \"750\" \"500\" \"\" "
    "\"\"\n"
    "1910: \"2\" \"4250\" \"2850\" \"1400\" \"1100\" \"1100\"\n";

// Converts the text form of a buffer into buffer bytes and fails the current test with the
// conversion error if the text does not parse.
std::string Tampon(std::string_view texte) {
  std::string t, err;
  EXPECT_TRUE(qv::TexteVersTampon(texte, &t, &err)) << err;
  return t;
}

// The invoice fixture with invoice number |numero|.
std::string Facture(const char* numero = "000000123") {
  // Only the first occurrence of "000000123", the invoice number in group 1110, is replaced. Its
  // totals add up: 4250 is 3000 + 1250, 2850 is 2100 + 750, and 1400 is 600 + 500. Here 2100 is 70
  // percent of 3000 and 750 is 60 percent of 1250.
  std::string texte = kFacture;
  texte.replace(texte.find("000000123"), 9, numero);
  return Tampon(texte);
}

// A 128-byte record: |debut| padded with spaces.
std::string Enreg(std::string debut) {
  // resize also truncates, so a start longer than 128 bytes would be cut.
  debut.resize(128, ' ');
  return debut;
}

// Splits a file into 128-byte records. A size that is not a multiple of 128 fails the check, and
// the loop bound drops the trailing partial record.
std::vector<std::string> Enregs(std::string_view fichier) {
  std::vector<std::string> r;
  EXPECT_EQ(fichier.size() % 128, 0u);
  for (std::size_t p = 0; p + 128 <= fichier.size(); p += 128)
    r.emplace_back(fichier.substr(p, 128));
  return r;
}

// Pads with spaces or truncates to exactly n characters, the width of a fixed field.
std::string Pad(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

// Replaces field |numero| of the first group |ident| of |t|.
std::string AvecChamp(std::string t, uint16_t ident, int numero, std::string_view valeur) {
  // The copy gets 256 extra bytes of capacity so a longer value fits. Only occurrence 1 of the
  // group is edited, and the edit must succeed.
  qv::TamponSsv b{t, t.size() + 256};
  EXPECT_EQ(qv::DefinirChamp(b, ident, 1, numero, valeur), qv::Edition::Faite);
  return b.octets;
}

uint16_t Formater(char aCreer, char mode, std::string_view facture, std::string* sortie,
                  const char* pin = "1234") {
  // aCreer chooses which invoices are built and mode the security mode; both characters are passed
  // unchanged. The default code is the CPS's right one.
  return qv::AppelFormaterFactures("CPS", "VITALE", pin, aCreer, mode, facture, sortie);
}

TEST_F(SubstitutSsv, FormateFseEtDreChampParChamp) {
  std::string sortie;
  // aCreer '3' builds both the FSE (group 150) and the DRE (group 160), secured in mode 3.
  // Character 18 of each identifier is that mode.
  ASSERT_EQ(Formater('3', '3', Facture(), &sortie), 0);
  ASSERT_TRUE(qv::TamponValide(sortie));
  EXPECT_EQ(Champ(sortie, 150, 1, 1), Pad("7511234560175100003UFSER/", 40));
  EXPECT_EQ(Champ(sortie, 160, 1, 1), Pad("7511234560175100003UDRER12345678  /", 71));
  // Mode 3 yields neither the unsecured group 151 nor the mode-2 group 152.
  EXPECT_EQ(qv::GroupeExiste(sortie, 151, 1) + qv::GroupeExiste(sortie, 152, 1), 0);

  const std::vector<std::string> r = Enregs(Champ(sortie, 150, 1, 2));
  ASSERT_EQ(r.size(), 7u);
  // The header record holds the invoice number, the date and time of 1110 cut to minutes
  // (202606151030), the professional number with its key, then the kind.
  EXPECT_EQ(r[0], Enreg("A000000123202606151030751123456"
                        "3FSER3"));
  EXPECT_EQ(r[1].substr(0, 3), "BS1");
  // The security record is "BS1", 16 uppercase hex digits, then the professional number padded to
  // the end of the record.
  EXPECT_EQ(r[1].substr(3, 16).find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(r[1].substr(19), Pad("75112345", 109));
  EXPECT_EQ(r[2], Enreg("C01"
                        "751"
                        "0001"
                        "19780315"
                        "00"
                        "0        " +
                        Pad("DURAND", 30) + Pad("Pierre", 30) + "12345678"));
  // One record per act, with sequence 001 and 002 and the source group. Amounts are zero-padded:
  // 3000 becomes "00003000" and rate 70 becomes "070". The empty quantity of 1630 becomes
  // "000000", and the code is padded to 6.
  EXPECT_EQ(r[3], Enreg("D0011610"
                        "20260615"
                        "G     "
                        "000100"
                        "01"
                        "00003000"
                        "00003000"
                        "070"
                        "00002100"
                        "00000600"
                        " 0"));
  EXPECT_EQ(r[4], Enreg("D0021630"
                        "20260615"
                        "PAU   "
                        "000000"
                        "02"
                        "00001250"
                        "00001250"
                        "060"
                        "00000750"
                        "00000500"));
  // The totals record repeats the act count 002 and the five totals of 1910 as 10 digits each.
  EXPECT_EQ(r[5], Enreg("E002"
                        "0000004250"
                        "0000002850"
                        "0000001400"
                        "0000001100"
                        "0000001100"));
  // The trailer counts every record of the file, itself included: 7.
  EXPECT_EQ(r[6], Enreg("Z00007"));

  // The DRE differs from the FSE by its kind only, and so does its seal.
  const std::vector<std::string> d = Enregs(Champ(sortie, 160, 1, 2));
  ASSERT_EQ(d.size(), 7u);
  EXPECT_EQ(d[0], Enreg("A000000123202606151030751123456"
                        "3DRER3"));
  EXPECT_NE(d[1], r[1]);
  for (std::size_t i = 2; i < 7; ++i) EXPECT_EQ(d[i], r[i]) << i;

  // Deterministic: the same invoice gives the same bytes.
  std::string encore;
  // A second formatting of the same invoice gives identical bytes, seal included, so the seal
  // depends on nothing but the input.
  ASSERT_EQ(Formater('3', '3', Facture(), &encore), 0);
  EXPECT_EQ(encore, sortie);
  verifierZonesEquilibrees();
}

TEST_F(SubstitutSsv, GroupesSelonLeMode) {
  struct Cas {
    char aCreer, mode;
    uint16_t fse, dre;  // 0: absent
  };
  // aCreer '1' gives the FSE only, '2' the DRE only, '3' both. Mode 2 uses groups 152 and 162,
  // mode 4 uses 151, and modes 3, 5 and 0 use 150 and 160.
  const Cas cas[] = {
      {'1', '3', 150, 0}, {'2', '3', 0, 160},   {'3', '2', 152, 162},
      {'1', '4', 151, 0}, {'3', '5', 150, 160}, {'1', '0', 150, 0},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(std::string(1, c.aCreer) + c.mode);
    std::string sortie;
    ASSERT_EQ(Formater(c.aCreer, c.mode, Facture(), &sortie), 0);
    int groupes = 0;
    // The visitor returns false to keep walking, so every group of the output is counted, and the
    // count must match the groups expected.
    qv::ParcourirGroupes(sortie, [&](uint16_t, std::size_t, std::size_t) {
      ++groupes;
      return false;
    });
    EXPECT_EQ(groupes, (c.fse ? 1 : 0) + (c.dre ? 1 : 0));
    if (c.fse) {
      EXPECT_EQ(Champ(sortie, c.fse, 1, 1)[18], c.mode);
    }
    if (c.dre) {
      EXPECT_EQ(Champ(sortie, c.dre, 1, 1)[18], c.mode);
    }
  }
  verifierZonesEquilibrees();
}

TEST_F(SubstitutSsv, RefusDeFormatage) {
  const std::string f = Facture();
  // No spare capacity is needed, since deleting a group only shrinks the buffer.
  qv::TamponSsv sans1910{f, f.size()};
  ASSERT_EQ(qv::SupprimerGroupe(sans1910, 1910, 1), qv::Edition::Faite);
  struct Cas {
    const char* id;
    std::string facture;
    char aCreer, mode;
    const char* pin;
    uint16_t code;
  };
  // Field ranks count every field from the start of the buffer: 1110 has 6, 1120 has 14, 1130 has
  // 9 and 1310 has 5, which makes 34, so field 2 of 1321 is rank 36. A missing group gives 0xB000
  // plus its identifier.
  const Cas cas[] = {
      // 0x9000 + the field's rank in the buffer: 1110-1 is the first field.
      {"numero non numerique", AvecChamp(f, 1110, 1, "12345678X"), '1', '3', "1234", 0x9001},
      {"facture non fermee", sans1910.octets, '1', '3', "1234", 0xB000 + 1910},
      {"honoraires illisibles", AvecChamp(f, 1630, 5, "12,50"), '1', '3', "1234", 0xE002},
      {"DRE sans complementaire", AvecChamp(f, 1321, 2, ""), '2', '3', "1234", 0x9000 + 36},
      {"professionnel absent de la carte", AvecChamp(f, 1120, 1, "99999999"), '1', '3', "1234",
       qv::kSsvNumeroFacturationIncoherent},
      {"code porteur faux", f, '1', '3', "0000", qv::kSsvCodePorteurFaux},
      {"type de facture inconnu", f, 'X', '3', "1234", qv::kSsvParametreInvalide},
      {"pas un tampon", "\x04\x56\x05", '1', '3', "1234", qv::kSsvParametreInvalide},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    // Pre-filled so the next check proves every refusal empties the output.
    std::string sortie = "ancien";
    EXPECT_EQ(Formater(c.aCreer, c.mode, c.facture, &sortie, c.pin), c.code);
    EXPECT_TRUE(sortie.empty());
  }
  // Mode "4" needs no card: formatted without one, secured later.
  ASSERT_TRUE(plat::supprimerFichier(simu_ + "/CPS/carte.txt"));
  std::string sortie;
  // Without a card, mode 3 reports the missing CPS, while mode 4 formats and leaves securing for
  // later.
  EXPECT_EQ(Formater('1', '3', f, &sortie), qv::kSsvPasDeCartePS);
  EXPECT_EQ(Formater('1', '4', f, &sortie), 0);
  verifierZonesEquilibrees();
}

// Securing input: groups 151 and 161 as stored after a mode "4" formatting.
std::string ZoneSecurisation(const std::string& desynchro) {
  // Starts from an empty buffer with 1024 spare bytes, then copies both fields of the unsecured
  // FSE and DRE groups from the mode-4 output.
  qv::TamponSsv z = qv::NouveauTampon(desynchro.size() + 1024);
  for (uint16_t g : {151, 161}) {
    EXPECT_EQ(qv::CreerGroupe(z, g, 2), qv::Edition::Faite);
    EXPECT_EQ(qv::DefinirChamp(z, g, 1, 1, Champ(desynchro, g, 1, 1)), qv::Edition::Faite);
    EXPECT_EQ(qv::DefinirChamp(z, g, 1, 2, Champ(desynchro, g, 1, 2)), qv::Edition::Faite);
  }
  return z.octets;
}

TEST_F(SubstitutSsv, SecuriseUneFactureDesynchronisee) {
  std::string desynchro;
  ASSERT_EQ(Formater('3', '4', Facture(), &desynchro), 0);
  const std::vector<std::string> avant = Enregs(Champ(desynchro, 151, 1, 2));
  ASSERT_EQ(avant.size(), 7u);
  // In mode 4 the security record is just "BN0" with no seal.
  EXPECT_EQ(avant[1], Enreg("BN0"));

  std::string sortie;
  // Securing with situation 1 and the invoice's number moves the files into groups 150 and 160
  // under unchanged identifiers. Only record 1 changes, to "BS1" with the professional number at
  // position 19; the others stay as they were.
  ASSERT_EQ(qv::AppelSecuriserFacture("CPS", "VITALE", "1234", 1, "751123456",
                                      ZoneSecurisation(desynchro), &sortie),
            0);
  EXPECT_EQ(Champ(sortie, 150, 1, 1), Champ(desynchro, 151, 1, 1));
  EXPECT_EQ(Champ(sortie, 160, 1, 1), Champ(desynchro, 161, 1, 1));
  const std::vector<std::string> apres = Enregs(Champ(sortie, 150, 1, 2));
  ASSERT_EQ(apres.size(), 7u);
  EXPECT_EQ(apres[1].substr(0, 3), "BS1");
  EXPECT_EQ(apres[1].substr(19, 8), "75112345");
  for (std::size_t i : {0, 2, 3, 4, 5, 6}) EXPECT_EQ(apres[i], avant[i]) << i;

  // Situation 2 of the card is another billing number; situation 9 does not
  // exist; the invoicing number must be the invoice's.
  EXPECT_EQ(qv::AppelSecuriserFacture("CPS", "VITALE", "1234", 2, "751123456",
                                      ZoneSecurisation(desynchro), &sortie),
            qv::kSsvNumeroFacturationIncoherent);
  EXPECT_EQ(qv::AppelSecuriserFacture("CPS", "VITALE", "1234", 9, "751123456",
                                      ZoneSecurisation(desynchro), &sortie),
            qv::kSsvNumeroFacturationIncoherent);
  EXPECT_EQ(qv::AppelSecuriserFacture("CPS", "VITALE", "1234", 2, "931543214",
                                      ZoneSecurisation(desynchro), &sortie),
            qv::kSsvNumeroFacturationIncoherent);
  // A group 151 with a too-short identifier is kSsvFormatIllisible, and a buffer without group 151
  // gives 0xB000 + 151.
  EXPECT_EQ(qv::AppelSecuriserFacture("CPS", "VITALE", "1234", 1, "751123456",
                                      Tampon("0151: \"k\" "
                                             "\"court\""),
                                      &sortie),
            qv::kSsvFormatIllisible);
  EXPECT_EQ(qv::AppelSecuriserFacture("CPS", "VITALE", "1234", 1, "751123456",
                                      Tampon("0001: \"x\""), &sortie),
            0xB000 + 151);
  verifierZonesEquilibrees();
}

// The input of a lot of the FSE of |fichiers| (already secured).
std::string EntreeLot(const std::vector<std::string>& fichiers, bool dre = false,
                      const char* nombre = nullptr) {
  // DRE lots use the same layout shifted by 80: groups 86 to 89 instead of 6 to 9. Group 8 has 14
  // fields for FSE and 11 for DRE.
  const uint16_t d = dre ? 80 : 0;
  std::string octets;
  for (const std::string& f : fichiers) octets += f;
  qv::TamponSsv t = qv::NouveauTampon(octets.size() + 2048);
  // Creation order fixes the field ranks: group 7 has 2 fields, so field 11 of group 8 is rank 13.
  // Groups 8, 6 and 9 bring that to 2 + 14 + 1 + 1 = 18 for the invoices field.
  EXPECT_EQ(qv::CreerGroupe(t, 7 + d, 2), qv::Edition::Faite);
  EXPECT_EQ(qv::CreerGroupe(t, 8 + d, dre ? 11 : 14), qv::Edition::Faite);
  EXPECT_EQ(qv::CreerGroupe(t, 6 + d, 1), qv::Edition::Faite);
  EXPECT_EQ(qv::CreerGroupe(t, 9 + d, 1), qv::Edition::Faite);
  // The invoice count defaults to the number of files, as text; nombre overrides it so a test can
  // build a wrong count.
  const std::string n = nombre ? nombre : std::to_string(fichiers.size());
  const std::pair<int, std::string> champs8[] = {
      {1, "XXXXXXXXXXXX"},
      {2, "75112345"},
      {3, "6"},
      {6, "TP"},
      {7, "00000751123456"},
      {8, "202606151200"},
      {9, "1"},
      {10, dre ? "AAB" : "001"},
      {11, n},
  };
  for (const auto& [numero, valeur] : champs8)
    EXPECT_EQ(qv::DefinirChamp(t, 8 + d, 1, numero, valeur), qv::Edition::Faite);
  EXPECT_EQ(qv::DefinirChamp(t, 7 + d, 1, 1, "75112345"), qv::Edition::Faite);
  EXPECT_EQ(qv::DefinirChamp(t, 6 + d, 1, 1, "7511234560175100003UFSER/"), qv::Edition::Faite);
  // Group 9 holds the secured files concatenated in order, as one field.
  EXPECT_EQ(qv::DefinirChamp(t, 9 + d, 1, 1, octets), qv::Edition::Faite);
  return t.octets;
}

// Formats the numbered invoice as both FSE and DRE in the given mode, and returns field 2, the
// 128-byte records, of the requested group.
std::string FichierDe(const char* numero, uint16_t groupe, char mode = '3') {
  std::string sortie;
  EXPECT_EQ(Formater('3', mode, Facture(numero), &sortie), 0);
  return Champ(sortie, groupe, 1, 2);
}

TEST_F(SubstitutSsv, FormateUnLotDeDeuxFse) {
  const std::string f1 = FichierDe("000000123", 150), f2 = FichierDe("000000124", 150);
  const std::string entree = EntreeLot({f1, f2});
  std::vector<std::string> sorties;
  ASSERT_EQ(qv::AppelFormaterLot("CPS", "VITALE", "1234", {entree}, &sorties), 0);
  ASSERT_EQ(sorties.size(), 1u);
  const std::string& s = sorties[0];
  ASSERT_TRUE(qv::TamponValide(s));
  // The input comes back without the invoices, then 10, 13 and 11.
  EXPECT_EQ(Champ(s, 8, 1, 10), "001");
  EXPECT_EQ(Champ(s, 8, 1, 7), "00000751123456");
  EXPECT_EQ(qv::GroupeExiste(s, 9, 1), 0);
  EXPECT_EQ(Champ(s, 10, 1, 1), Pad("01751TP751123456FSEU   R", 30));
  const char* attendu13[] = {"001", "202606151200", "2", "      01751   ", "", "", "IRFSE"};
  for (int n = 1; n <= 7; ++n) EXPECT_EQ(Champ(s, 13, 1, n), attendu13[n - 1]) << n;
  EXPECT_EQ(Champ(s, 13, 1, 8), "<absent>");

  const std::vector<std::string> r = Enregs(Champ(s, 11, 1, 1));
  // The lot holds 17 records: the "L" header counting 2 invoices, 7 records per file, the "S"
  // seal, and the "Y" trailer with count 000017.
  ASSERT_EQ(r.size(), 17u);
  EXPECT_EQ(r[0], Enreg("L001202606151200TP00000751123456XXXXXXXXXXXX0002FSE1"));
  EXPECT_EQ(r[1].substr(0, 10), "A000000123");
  EXPECT_EQ(r[8].substr(0, 10), "A000000124");
  // Records 1 to 14, bytes 128 to 1920, are exactly the two input files, unchanged and in order.
  EXPECT_EQ(Champ(s, 11, 1, 1).substr(128, 2 * 7 * 128), f1 + f2);
  EXPECT_EQ(r[15][0], 'S');
  EXPECT_EQ(r[15].substr(1, 16).find_first_not_of("0123456789ABCDEF"), std::string::npos);
  // After the 16 hex digits of the seal come the professional number and "1", padded to the end.
  EXPECT_EQ(r[15].substr(17), Pad("75112345"
                                  "1",
                                  111));
  EXPECT_EQ(r[16], Enreg("Y001000017"));
  verifierZonesEquilibrees();
}

TEST_F(SubstitutSsv, FormateUnLotDeDre) {
  const std::string entree = EntreeLot({FichierDe("000000123", 160)}, true);
  std::vector<std::string> sorties;
  ASSERT_EQ(qv::AppelFormaterLot("CPS", "VITALE", "1234", {entree}, &sorties), 0);
  ASSERT_EQ(sorties.size(), 1u);
  const std::string& s = sorties[0];
  // The DRE lot keeps group 88 and answers in groups 90, 91 and 93, with the lot header starting
  // "LAAB" from field 10 of group 88.
  EXPECT_EQ(qv::GroupeExiste(s, 88, 1), 1);
  const std::string texte = Champ(s, 90, 1, 1);
  ASSERT_EQ(texte.size(), 64u);
  EXPECT_EQ(texte.substr(7, 8), "75112345");
  EXPECT_EQ(texte.substr(16, 14), "DREU12345678  ");
  EXPECT_EQ(texte[57], 'R');
  EXPECT_EQ(Champ(s, 93, 1, 4), "DRE.OR12345678");
  EXPECT_EQ(Champ(s, 93, 1, 5), "amc.simulation.invalid");
  EXPECT_EQ(Champ(s, 93, 1, 7), "IRDRE");
  EXPECT_EQ(Enregs(Champ(s, 91, 1, 1))[0].substr(0, 4), "LAAB");
  verifierZonesEquilibrees();
}

TEST_F(SubstitutSsv, RefusDeLot) {
  const std::string fse = FichierDe("000000123", 150);
  struct Cas {
    const char* id;
    std::string entree;
    uint16_t code;
  };
  const std::string lot = EntreeLot({fse});
  // Every refusal empties the output list. A count of 2 for one file is flagged at rank 13, and an
  // unsecured mode-4 file has its own code. A DRE inside an FSE lot and another professional
  // number both give kSsvBasePrestation + 1. Empty invoices are rank 18, and a missing group 8 is
  // 0xB008.
  const Cas cas[] = {
      // 8.11 is the 13th field of the buffer (group 7 has 2 fields).
      {"nombre faux", EntreeLot({fse}, false, "2"), 0x9000 + 13},
      {"facture non securisee", EntreeLot({FichierDe("000000123", 151, '4')}),
       qv::kSsvFactureNonSecurisee},
      {"DRE dans un lot de FSE", EntreeLot({FichierDe("000000123", 160)}),
       qv::kSsvBasePrestation + 1},
      {"autre professionnel", AvecChamp(lot, 8, 2, "93154321"), qv::kSsvBasePrestation + 1},
      {"sans factures", AvecChamp(lot, 9, 1, ""), 0x9000 + 18},
      {"sans groupe 8", Tampon("0007: \"a\" \"b\""), 0xB008},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    std::vector<std::string> sorties = {"ancien"};
    EXPECT_EQ(qv::AppelFormaterLot("CPS", "VITALE", "1234", {c.entree}, &sorties), c.code);
    EXPECT_TRUE(sorties.empty());
  }
  std::vector<std::string> sorties;
  EXPECT_EQ(qv::AppelFormaterLot("CPS", "VITALE", "0000", {lot}, &sorties),
            qv::kSsvCodePorteurFaux);
  // Two input zones are read as one buffer.
  EXPECT_EQ(
      qv::AppelFormaterLot("CPS", "VITALE", "1234", {lot.substr(0, 10), lot.substr(10)}, &sorties),
      0);
  EXPECT_EQ(sorties.size(), 1u);
  verifierZonesEquilibrees();
}

TEST_F(SubstitutSsv, FormateUnFichier) {
  const std::string entree = Tampon(
      "0010: \"01751TP751123456FSEU   R      \"\n"
      "0012: \"202606151300\" \"CTR001\" \"1\" \"2176\" \"TR\" \"\" \"00000001751751\"\n"
      "0014: \"TP\" \"00000751123456\" \"BONJOUR\"\n");
  std::string sortie;
  ASSERT_EQ(qv::AppelFormaterFichier(entree, &sortie), 0);
  // The header record is built from groups 12 and 14: counter "1" padded to "001", 2176 padded to
  // 10 digits, the empty sixth field of group 12 as two spaces, the text padded to 37, and "FSE"
  // last.
  EXPECT_EQ(Champ(sortie, 20, 1, 1), Enreg("000" + Pad("CTR001", 8) +
                                           "202606151300"
                                           "001"
                                           "0000002176"
                                           "TR"
                                           "  " +
                                           "00000001751751"
                                           "TP"
                                           "00000751123456" +
                                           Pad("BONJOUR", 37) + "FSE"));
  // The trailer repeats the name, counter and amount.
  EXPECT_EQ(Champ(sortie, 21, 1, 1), Enreg("999" + Pad("CTR001", 8) +
                                           "001"
                                           "0000002176"));

  // Group 10 has one field, so field 1 of group 12 is rank 2; a four-digit date there gives
  // 0x9002.
  EXPECT_EQ(qv::AppelFormaterFichier(AvecChamp(entree, 12, 1, "2026"), &sortie), 0x9002);
  EXPECT_TRUE(sortie.empty());
  // A buffer without group 14 is refused with 0xB000 + 14.
  EXPECT_EQ(qv::AppelFormaterFichier(Tampon("0010: \"x\"\n0012: \"1\""), &sortie), 0xB000 + 14);
  verifierZonesEquilibrees();
}

std::string Arl(const std::vector<std::string>& lots, const char* fin = nullptr) {
  // The acknowledgement file has a "000" header, one "200" record per lot, and a "999" trailer
  // with the lot count padded to 5 digits. Two lots give "99900002"; fin replaces the trailer.
  std::string a = Enreg(
      "000"
      "00000751123456"
      "00000001751751"
      "202606161000");
  for (const std::string& l : lots) a += Enreg("200" + l);
  a += Enreg(fin ? std::string(fin)
                 : "999" + std::string(5 - std::to_string(lots.size()).size(), '0') +
                       std::to_string(lots.size()));
  return a;
}

std::string ZoneArl(std::string_view contenu) {
  // Wraps the acknowledgement text as the single field of group 30, with 64 bytes of spare
  // capacity.
  qv::TamponSsv t = qv::NouveauTampon(contenu.size() + 64);
  EXPECT_EQ(qv::CreerGroupe(t, 30, 1), qv::Edition::Faite);
  EXPECT_EQ(qv::DefinirChamp(t, 30, 1, 1, contenu), qv::Edition::Faite);
  return t.octets;
}

TEST_F(SubstitutSsv, TraduitUnArl) {
  const std::string arl = Arl({"2001202606151200" + Pad("", 10) + "Lot accepte",
                               "2002202606151200" + Pad("2004", 10) + "000000124 refusee"});
  std::string sortie;
  // Each lot becomes one occurrence of group 31 with 10 fields. The date and the two numbers come
  // from the header, and the lot number, date, code and text from the lot record. An all-space
  // code reads as empty, and there is no third occurrence.
  ASSERT_EQ(qv::AppelTraduireARL({ZoneArl(arl)}, &sortie), 0);
  const char* lot1[] = {
      "1", "202606161000", "2", "00000751123456", "00000001751751", "001", "202606151200", "",
      "",  "Lot accepte"};
  const char* lot2[] = {"2",   "202606161000", "2", "00000751123456", "00000001751751",
                        "002", "202606151200", "",  "2004",           "000000124 refusee"};
  for (int n = 1; n <= 10; ++n) {
    EXPECT_EQ(Champ(sortie, 31, 1, n), lot1[n - 1]) << n;
    EXPECT_EQ(Champ(sortie, 31, 2, n), lot2[n - 1]) << n;
  }
  EXPECT_EQ(qv::GroupeExiste(sortie, 31, 3), 0);

  struct Cas {
    const char* id;
    std::string zone;
    uint16_t code;
  };
  // A file whose kind is not "000" is kSsvArlInconnu. One byte short, or a trailer claiming 2 lots
  // when there is 1, is kSsvArlEndommage. A missing group 30 gives 0xB000 + 30.
  const Cas cas[] = {
      {"pas un ARL", ZoneArl("RSP" + arl.substr(3)), qv::kSsvArlInconnu},
      {"coupe", ZoneArl(arl.substr(0, arl.size() - 1)), qv::kSsvArlEndommage},
      {"compte faux", ZoneArl(Arl({"2001202606151200"}, "99900002")), qv::kSsvArlEndommage},
      {"sans groupe 30", Tampon("0031: \"x\""), 0xB000 + 30},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(qv::AppelTraduireARL({c.zone}, &sortie), c.code);
    EXPECT_TRUE(sortie.empty());
  }
  verifierZonesEquilibrees();
}

TEST_F(SubstitutSsv, ChargeLeLogicielLecteurEtLApplication) {
  auto logiciel = [](const char* version) {
    return Tampon(std::string("0050: \"") + version + "\"\n0060: \"octets du logiciel\"");
  };
  auto appli = [](const char* requise) {
    return Tampon(std::string("0051: \"APP\" \"") + requise + "\"\n0060: \"octets\"");
  };
  // Never loaded: the application needs "0000"; an empty version is not
  // recognised, and the module then asks for one.
  EXPECT_EQ(qv::AppelChargerAppli("VITALE", {appli("")}), qv::kSsvVersionLogicielle);
  EXPECT_EQ(qv::AppelChargerAppli("VITALE", {appli("0102")}), qv::kSsvVersionLogicielle);
  EXPECT_EQ(qv::AppelChargerAppli("VITALE", {appli("0000")}), 0);
  // A load writes the version to VITALE/logiciel. The same version again, or one that is not 4
  // digits, is 0xF033, while "0000" forces the load and a newer "0103" is accepted.
  EXPECT_EQ(qv::AppelChargerLecteur("VITALE", {logiciel("0102")}), 0);
  EXPECT_EQ(lire("VITALE/logiciel"), "0102\n");
  // Identical or unrecognised version refused, unless forced with "0000" as
  // the module does.
  EXPECT_EQ(qv::AppelChargerLecteur("VITALE", {logiciel("0102")}), 0xF033);
  EXPECT_EQ(qv::AppelChargerLecteur("VITALE", {logiciel("1.2")}), 0xF033);
  EXPECT_EQ(qv::AppelChargerLecteur("VITALE", {logiciel("0000")}), 0);
  EXPECT_EQ(qv::AppelChargerLecteur("VITALE", {logiciel("0103")}), 0);
  // Once 0103 is loaded an application requiring it loads, and its name is written to
  // VITALE/appli.
  EXPECT_EQ(qv::AppelChargerAppli("VITALE", {appli("0103")}), 0);
  EXPECT_EQ(lire("VITALE/appli"), "APP\n");

  // Software without group 50 gives 0xB000 + 50, and an application with an empty name field gives
  // rank 1, 0x9001.
  EXPECT_EQ(qv::AppelChargerLecteur("VITALE", {Tampon("0051: \"0102\"")}), 0xB000 + 50);
  EXPECT_EQ(qv::AppelChargerAppli("VITALE", {Tampon("0051: \"\" \"0103\"")}), 0x9001);
  EXPECT_EQ(qv::AppelChargerLecteur("AUTRE", {logiciel("0104")}), qv::kSsvLecteurInconnu);
  verifierZonesEquilibrees();
}

TEST_F(SubstitutSsv, ZonesEquilibreesApresLotsEtRechargement) {
  std::string fse = FichierDe("000000123", 150);
  std::vector<std::string> sorties;
  ASSERT_EQ(qv::AppelFormaterLot("CPS", "VITALE", "1234", {EntreeLot({fse})}, &sorties), 0);
  qv::BibliothequeSesam& ssv = Bibliotheque(IdBibliotheque::Ssv);
  // The library is freed and loaded again without a new SSV_InitLIB2, and the same lot must still
  // give identical outputs.
  ssv.liberer();
  ASSERT_TRUE(ssv.charger(QV_SUBSTITUTE_DIR));
  std::vector<std::string> encore;
  ASSERT_EQ(qv::AppelFormaterLot("CPS", "VITALE", "1234", {EntreeLot({fse})}, &encore), 0);
  EXPECT_EQ(encore, sorties);
  std::string fichier;
  EXPECT_EQ(qv::AppelFormaterFichier(Tampon("0010: \"x\"\n0012: \"202606151300\" \"CTR001\" \"1\" "
                                            "\"10\" \"\" \"\" \"\"\n0014: \"TP\" \"1\" \"\""),
                                     &fichier),
            0);
  // More than 6 zones went through the counters during the test, so the balance check below covers
  // real traffic.
  EXPECT_GT(qv::g_bibliotheques.zonesAllouees, 6u);
  verifierZonesEquilibrees();
}

TEST_F(SubstitutSsv, FautesEtJournalDeLaSecondeMoitie) {
  // With these codes forced, the wrong code 4711 costs no try, and the lot input "x" is not even
  // parsed before the forced code is returned.
  ASSERT_TRUE(plat::remplacerFichier(simu_ + "/fautes.ini",
                                     "[SSV_FormaterFactures]\r\nCode=F006\r\n"
                                     "[SSV_FormaterLot]\r\nCode=F0FF\r\n"));
  std::string sortie;
  EXPECT_EQ(Formater('1', '3', Facture(), &sortie, "4711"), 0xF006);
  EXPECT_EQ(lire("CPS/essais"), "3\n");
  std::vector<std::string> sorties;
  EXPECT_EQ(qv::AppelFormaterLot("CPS", "VITALE", "4711", {"x"}, &sorties), 0xF0FF);
  std::string journal = lire("appels.log");
  EXPECT_EQ(journal.find("4711"), std::string::npos) << journal;
  // Both calls are logged with the code masked and their arguments, FactureACreer and ModeSecur
  // among them; only the start of the FormaterFactures line is fixed.
  EXPECT_NE(journal.find("SSV_FormaterFactures(R1=CPS, R2=VITALE, PIN=****, FactureACreer=1, "
                         "ModeSecur=3, taille="),
            std::string::npos)
      << journal;
  EXPECT_NE(journal.find("SSV_FormaterLot(R1=CPS, R2=VITALE, PIN=****, entrees=1, sorties=4) = "
                         "F0FF\n"),
            std::string::npos)
      << journal;
  verifierZonesEquilibrees();
}

}  // namespace
