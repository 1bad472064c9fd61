// Tests of sesam/affichage: the dump into a pane with and without
// "Terminal"/Detail, the parts of an invoice file found by their markers and
// by the identifier rules, and the display commands' trace and text file.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/config.h"
#include "logs/logs.h"
#include "logs/panneau.h"
#include "logs/trace.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "platform/texte.h"
#include "sesam/affichage.h"
#include "sesam/tampon.h"
#include "sesam/tampon_texte.h"
#include "tests/dossier_module.h"

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace plat::litteraux;

namespace {

// A buffer from its text form.
std::string Octets(std::string_view texte) {
  // A text that does not convert fails the test through EXPECT_TRUE, yet the function still
  // returns whatever TexteVersTampon left in t, so the test carries on.
  std::string t, err;
  EXPECT_TRUE(qv::TexteVersTampon(texte, &t, &err)) << err;
  return t;
}

// Fixtures are read from the source tree through QV_SOURCE_DIR and then converted from text form,
// so each fixture file is a text dump rather than raw bytes.
std::string Fixture(const char* nom) {
  std::string contenu;
  EXPECT_TRUE(
      plat::lireFichier(std::string(QV_SOURCE_DIR "/tests/sesam/fixtures/") + nom, &contenu));
  return Octets(contenu);
}

// Each test gets a fresh module folder and reset logs, and collects everything traced into trace_
// so it can be compared exactly.
class Affichage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dossier_.creer("qv.affichage"));
    dir_ = dossier_.chemin();
    qv::ReinitialiserLogs();
    qv::InstallerSortieTrace([this](std::string_view s) { trace_ += s; });
  }
  // The sink captures this fixture, so it is uninstalled before trace_ is destroyed.
  void TearDown() override { qv::InstallerSortieTrace({}); }
  // Writes the Terminal/Detail key into the profile named by qv::g_config.fichierConfig, which the
  // dump functions consult on each call.
  void Detail(const char* valeur) {
    ASSERT_TRUE(
        plat::ecrireProfil(qv::g_config.fichierConfig, "Terminal", "Detail", valeur, nullptr));
  }

  qvtest::DossierModule dossier_;
  std::string dir_;
  std::string trace_;
};

// A written key stays for the following cases, so the absent case only holds because it comes
// first; later cases overwrite the same key.
TEST_F(Affichage, LeDumpSuitLeReglageDetail) {
  const std::string t = Octets("1100: \"ab\"\n0001: \"x\" \"\"");
  struct Cas {
    const char* valeur;  // nullptr: key absent
    bool detail;
  } cas[] = {{nullptr, false}, {"N", false}, {"O", true}, {"o", true}, {"n", false}};
  for (const auto& c : cas) {
    SCOPED_TRACE(c.valeur ? c.valeur : "absent");
    // Both upper and lower case "O" turn detail on, and both "N" and "n" turn it off, as the table
    // shows.
    if (c.valeur) Detail(c.valeur);
    qv::PanneauTexte p;
    ASSERT_TRUE(qv::DumpTampon(p, t));
    EXPECT_EQ(p.texte, qv::TexteDump(t, c.detail));
    // Cleared so that only TracerTampon's output is compared, not whatever DumpTampon or earlier
    // cases traced.
    trace_.clear();
    qv::TracerTampon(t);
    EXPECT_EQ(trace_, qv::TexteDump(t, c.detail));
  }
  trace_.clear();
  // Structure 0001 holds "x" then an empty string, so its second field traces as length (000) with
  // empty brackets; a third field does not exist and traces nothing.
  qv::TracerChamp(t, 1, 1, 2);
  EXPECT_EQ(trace_, "\nStruct 0001 (#1) Champ 002, (000)  <>");
  trace_.clear();
  qv::TracerChamp(t, 1, 1, 3);
  EXPECT_EQ(trace_, "");
}

TEST_F(Affichage, LesPartiesSontTrouveesParMarqueursPuisParIdentifiants) {
  using P = qv::PartieFacture;
  const std::string marqueurs = Fixture("facture_marqueurs.txt");
  const std::string sans = Fixture("facture_sans_marqueurs.txt");
  // 3700 twice; and no 3700 at all.
  const std::string deux = Octets(
      "101: \"cv\"\n3700: \"a\"\n3700: \"b\"\n1: \"r1\"\n1110: \"s1\"\n1: \"r2\"\n"
      "1110: \"s2\"\n1110: \"f\"\n1120: \"acte\"\n7000: \"ret\"");
  // With no 3700 at all, CV runs up to the first 1110 and no STS part is found.
  const std::string aucune = Octets("101: \"cv\"\n1: \"x\"\n1110: \"f\"\n7000: \"r\"");
  // Only the end marker of RSP: found from 7000 to the end.
  const std::string fin = Octets("1110: \"f\"\n7000: \"r\"\n0: \"RSP»»»\"");
  struct Cas {
    const char* id;
    const std::string* fichier;
    P partie;
    const char* texte;  // the part in text form
  } cas[] = {
      {"markers CV", &marqueurs, P::CV,
       "0101: \"1\" \"1850375123456\" \"MARTIN\" \"Élise\"\n0104: \"01\" \"20240115\"\n"},
      {"markers SSV", &marqueurs, P::SSV,
       "1110: \"1\" \"20240131\" \"C\" \"1\"\n1120: \"1\" \"G\" \"2650\"\n"},
      {"markers RSP", &marqueurs, P::RSP, "7000: \"0\" \"OK\"\n"},
      {"no STS markers, no 3700", &marqueurs, P::STS, ""},
      {"one 3700: CV to group 1", &sans, P::CV,
       "0101: \"1\" \"1850375123456\" \"MARTIN\" \"Élise\"\n0104: \"01\" \"20240115\"\n"
       "3700: \"1\"\n"},
      {"one 3700: SSV from 1110 #2", &sans, P::SSV,
       "1110: \"2\" \"20240131\" \"C\" \"1\"\n1120: \"1\" \"G\" \"2650\"\n"},
      {"one 3700: STS", &sans, P::STS, "0001: \"STS\"\n1110: \"1\" \"regle STS\"\n"},
      {"RSP to the end", &sans, P::RSP, "7000: \"0\" \"OK\"\n"},
      {"two 3700: SSV from 1110 #3", &deux, P::SSV, "1110: \"f\"\n1120: \"acte\"\n"},
      {"two 3700: STS", &deux, P::STS, "0001: \"r2\"\n1110: \"s2\"\n"},
      {"two 3700: CV", &deux, P::CV, "0101: \"cv\"\n3700: \"a\"\n3700: \"b\"\n"},
      {"no 3700: CV to 1110", &aucune, P::CV, "0101: \"cv\"\n0001: \"x\"\n"},
      {"no 3700: SSV from 1110 #1", &aucune, P::SSV, "1110: \"f\"\n"},
      {"no 3700: no STS", &aucune, P::STS, ""},
      {"end marker only", &fin, P::RSP, "7000: \"r\"\n0000: \"RSP»»»\"\n"},
  };
  // Both sides go through TamponVersTexte, so a mismatch shows readable structure lines instead of
  // raw bytes.
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    const std::string attendu = Octets(c.texte);
    EXPECT_EQ(qv::TamponVersTexte(qv::PartieStructures(*c.fichier, c.partie)),
              qv::TamponVersTexte(attendu));
  }
}

TEST_F(Affichage, LesCommandesTracentLaPartieEtLaRangentAupresDeLaFacture) {
  // A code with no display command gives nullptr; 9142 maps to the RSP part with its label.
  ASSERT_NE(qv::CommandeAffichageStructures(140), nullptr);
  EXPECT_STREQ(qv::CommandeAffichageStructures(9142)->libelle, "Afficher structures RSP");
  EXPECT_EQ(qv::CommandeAffichageStructures(9142)->partie, qv::PartieFacture::RSP);
  EXPECT_EQ(qv::CommandeAffichageStructures(143), nullptr);
  // The .ssv extension is replaced by the part's lower-case name plus .txt, giving
  // File000000012.cv.txt for CV.
  EXPECT_EQ(qv::CheminTexteStructures("/f/File000000012.ssv", qv::PartieFacture::CV),
            "/f/File000000012.cv.txt");
  EXPECT_EQ(qv::CheminTexteStructures("/f/File000000012.ssv", qv::PartieFacture::SSV),
            "/f/File000000012.ssv.txt");

  const std::string fichier = Fixture("facture_marqueurs.txt");
  const std::string ssv = dir_ + "/File000000012.ssv";
  // The SSV part of the marker fixture is the 1110 and 1120 structures; each is traced with its
  // length and numbered fields, behind a leading blank line pair.
  ASSERT_TRUE(qv::AfficherStructures(qv::PartieFacture::SSV, fichier, ssv));
  const std::string dump =
      "\n\nIdent. Structure = 1110, (longueur = 015)"
      "\nChamp 001, (001)  <1>\nChamp 002, (008)  <20240131>\nChamp 003, (001)  <C>"
      "\nChamp 004, (001)  <1>"
      "\n\nIdent. Structure = 1120, (longueur = 009)"
      "\nChamp 001, (001)  <1>\nChamp 002, (001)  <G>\nChamp 003, (004)  <2650>";
  // The trace starts with two extra newlines before the dump's own pair of newlines per structure.
  EXPECT_EQ(trace_, "\n\n" + dump);
  std::string texte;
  ASSERT_TRUE(plat::lireFichier(dir_ + "/File000000012.ssv.txt", &texte));
  // The saved file uses CRLF line ends and a heading naming the part, whose accented text goes
  // through plat::chaine.
  EXPECT_EQ(texte, plat::chaine("Blocs de données SSV :\r\n\r\n"_w) +
                       "Ident. Structure = 1110, (longueur = 015)\r\n"
                       "Champ 001, (001)  <1>\r\nChamp 002, (008)  <20240131>\r\n"
                       "Champ 003, (001)  <C>\r\nChamp 004, (001)  <1>\r\n\r\n"
                       "Ident. Structure = 1120, (longueur = 009)\r\n"
                       "Champ 001, (001)  <1>\r\nChamp 002, (001)  <G>\r\n"
                       "Champ 003, (004)  <2650>\r\n");

  // A file that cannot be created: nothing saved, nothing reported.
  trace_.clear();
  // The parent directory does not exist, so saving fails and the call returns false, yet the CV
  // dump has already been traced, as the search for structure 101 confirms.
  EXPECT_FALSE(
      qv::AfficherStructures(qv::PartieFacture::CV, fichier, dir_ + "/absent/File000000012.ssv"));
  EXPECT_NE(trace_.find("Ident. Structure = 101,"), std::string::npos);
}

}  // namespace
