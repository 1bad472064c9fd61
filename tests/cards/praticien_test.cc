// Tests of the practitioner written from a CPS image: the image read with its
// one-byte situation numbers, "Praticien.par" in both layouts against golden
// copies, the settings' section "PS" (establishment cards), the labels of the
// code tables, and the register's file names kept inside their folder.
#include "cards/praticien.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "core/config.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "platform/texte.h"
#include "sesam/tampon.h"
#include "sesam/tampon_texte.h"
#include "tests/dossier_module.h"

namespace {

using namespace plat::litteraux;

// Path of the demo practitioner card's text image; CarteDemo turns it into the binary buffer that
// the reader parses.
const std::string kDemoCps = std::string(QV_SOURCE_DIR) + "/data/demo/CPS/carte.txt";
// SetUp points the settings' "Tables" folder here, so LibelleCode and the label keys of section
// "PS" read the test's own code tables.
const std::string kFixtures = std::string(QV_SOURCE_DIR) + "/tests/cards/fixtures";
// Ends with a slash, so that "Praticien_v<layout>.par" can be appended directly.
const std::string kGolden = std::string(QV_SOURCE_DIR) + "/tests/cards/golden/";

// Converts the text notation (a four-digit group number, a colon, quoted fields with \x escapes)
// into the card buffer. A failed conversion is only a non-fatal failure carrying its message, and
// whatever t holds is still returned, so the caller's own assertions fail next.
std::string Tampon(const std::string& texte) {
  std::string t, err;
  EXPECT_TRUE(qv::TexteVersTampon(texte, &t, &err)) << err;
  return t;
}

// A failed read is only an EXPECT, so the conversion then runs on an empty text and the test's
// ASSERT on LireCarteCps stops it.
std::string CarteDemo() {
  std::string texte;
  EXPECT_TRUE(plat::lireFichier(kDemoCps, &texte));
  return Tampon(texte);
}

// Each test gets its own module folder from DossierModule. SetUp creates that folder before the
// first settings write, because config() writes to qv::FichierConfig().
class Praticien : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dossier_.creer("qv_praticien"));
    config("Répertoires"_w, "Tables", kFixtures);
  }
  // Kept as a void helper so that ASSERT_TRUE can be used. A failed write returns from this helper
  // only, and the test goes on after it.
  void config(std::string_view section, std::string_view cle, std::string_view valeur) {
    std::string err;
    ASSERT_TRUE(plat::ecrireProfil(qv::FichierConfig(), section, cle, valeur, &err)) << err;
  }
  // Returns "<absent>" for a missing key, so that an assertion can tell a key written empty
  // (Numéro_RP) from a key removed (Identifiant).
  static std::string cle(const std::string& fichier, std::string_view section, std::string_view c) {
    auto v = plat::chercherProfil(fichier, section, c);
    return v ? *v : "<absent>";
  }
  // Reads section "PS" of the settings file itself, which is where EcrireSectionPS writes.
  std::string ps(std::string_view c) { return cle(qv::FichierConfig(), "PS", c); }

  qvtest::DossierModule dossier_;
};

// The demo card gives three situations. They come back in card order, numbered 1, 2 and 3, so
// situations[1] is situation number 2.
TEST_F(Praticien, LitLaCarteDemoEtSesTroisSituations) {
  qv::CarteCps c;
  ASSERT_TRUE(qv::LireCarteCps(CarteDemo(), &c));
  EXPECT_EQ(c.nom(), "MARTIN");
  EXPECT_EQ(c.prenom(), "Sophie");
  EXPECT_EQ(c.adeli(), "810001234567");
  ASSERT_EQ(c.situations.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(c.situations[i].numero, i + 1);
  EXPECT_EQ(c.situations[1].numeroEtCle(), "931543214");
  EXPECT_EQ(c.situations[2].champ(8), "CENTRE DE SANTE DU PARC");
}

// The number is the card's byte: 200 is 0xC8, never the character "2".
TEST_F(Praticien, NumeroDeSituationEstUnOctetBinaire) {
  // One holder group and two groups 2. The first situation starts with the byte 0xC8, which reads
  // as 200. The second starts with the character '2', which reads as its character code rather
  // than as 2. ClesSituation then writes the first number in decimal.
  qv::CarteCps c;
  ASSERT_TRUE(qv::LireCarteCps(Tampon("0001: \"0\" \"8\" \"1\" \"\" \"\" \"A\" \"B\"\n"
                                      "0002: \"\\xC8\" \"0\"\n"
                                      "0002: \"2\" \"0\"\n"),
                               &c));
  ASSERT_EQ(c.situations.size(), 2u);
  EXPECT_EQ(c.situations[0].numero, 200);
  EXPECT_EQ(c.situations[1].numero, '2');
  // vu is reassigned on each matching key, so the test passes only if the last "Numéro_situation"
  // key holds "200".
  auto cles = qv::ClesSituation(c, c.situations[0]);
  bool vu = false;
  for (const auto& k : cles)
    if (k.nom == "Numéro_situation"_w) vu = (k.valeur == "200");
  EXPECT_TRUE(vu);
}

// A buffer holding a situation group but no holder group is refused. A demo buffer cut short by
// five bytes is still read: the read stops at the buffer's end without going past it and keeps
// only the complete situations.
TEST_F(Praticien, ImageSansPorteurOuTronqueeNeDepassePasSaFin) {
  qv::CarteCps c;
  EXPECT_FALSE(qv::LireCarteCps(Tampon("0002: \"\\x01\"\n"), &c));
  std::string t = CarteDemo();
  t.resize(t.size() - 5);  // the last situation is cut
  ASSERT_TRUE(qv::LireCarteCps(t, &c));
  EXPECT_EQ(c.situations.size(), 2u);
}

// An empty expected label covers three distinct misses: a code absent from the table, a code with
// more than two digits, and a table file that does not exist.
TEST_F(Praticien, LibellesDesTablesDeCodes) {
  struct Cas {
    const char* table;
    const char* code;
    std::string attendu;
  } cas[] = {
      {"Special", "01", plat::chaine("Médecine générale"_w)},
      {"Codeconv", "1", plat::chaine("Conventionné"_w)},  // looked up on two digits
      {"Special", "02", ""},                              // not in the table
      {"Special", "001", ""},                             // not a two-digit code
      {"Absente", "01", ""},                              // no such table
  };
  // The trace names table/code, so a failing row can be told apart.
  for (const auto& k : cas) {
    SCOPED_TRACE(std::string(k.table) + "/" + k.code);
    EXPECT_EQ(qv::LibelleCode(k.table, k.code), k.attendu);
  }
}

// "Praticien.par" for situation 2 of the demo card, in both layouts.
TEST_F(Praticien, PraticienParDorEnDeuxDispositions) {
  // One card read serves both layouts, and only the VersionPraticien.par setting changes between
  // the two passes.
  qv::CarteCps c;
  ASSERT_TRUE(qv::LireCarteCps(CarteDemo(), &c));
  // Layout "0" runs first and then "1". The checks after the loop therefore read the file that
  // layout "1" left.
  for (const char* version : {"0", "1"}) {
    SCOPED_TRACE(version);
    config("Paramètres"_w, "VersionPraticien.par", version);
    // A stale key of a previous practitioner must not survive.
    std::string err;
    // A foreign key is planted in the interface file before each write. Byte equality with the
    // golden copy then shows that EcrirePraticienPar replaces the whole file rather than merging
    // its keys into the old ones.
    ASSERT_TRUE(
        plat::ecrireProfil(qv::CheminInterface("Praticien.par"), "PS", "Ancienne", "X", &err));
    ASSERT_TRUE(qv::EcrirePraticienPar(c, 2, &err)) << err;
    std::string obtenu, attendu;
    ASSERT_TRUE(plat::lireFichier(qv::CheminInterface("Praticien.par"), &obtenu));
    std::string golden = kGolden + "Praticien_v" + version + ".par";
    // With QV_REGENERER_GOLDEN set, the output is first copied over the golden file, so the
    // comparison that follows passes by construction. Setting the variable refreshes the golden
    // copies.
    if (getenv("QV_REGENERER_GOLDEN")) {
      ASSERT_TRUE(plat::remplacerFichier(golden, obtenu));
    }
    ASSERT_TRUE(plat::lireFichier(golden, &attendu)) << golden;
    EXPECT_EQ(obtenu, attendu);
  }
  // The key names in the file are unaccented: the accented spelling of the specialty key must not
  // be present.
  std::string f = qv::CheminInterface("Praticien.par");
  EXPECT_EQ(cle(f, "PS", "Code_specialite"), "01");
  EXPECT_EQ(cle(f, "PS", "Code_spécialité"_w), "<absent>");
}

// With FluxXML at "O", the write produces Praticien.xml in the interface folder. Only the holder's
// name element is checked, and this call uses EcrirePraticienPar without an error out-parameter.
TEST_F(Praticien, PraticienParEnXmlAvecFluxXml) {
  config("Paramètres"_w, "FluxXML", "O");
  qv::CarteCps c;
  ASSERT_TRUE(qv::LireCarteCps(CarteDemo(), &c));
  ASSERT_TRUE(qv::EcrirePraticienPar(c, 1));
  std::string xml;
  ASSERT_TRUE(plat::lireFichier(qv::CheminInterface("Praticien.xml"), &xml));
  EXPECT_NE(xml.find("<Nom>MARTIN</Nom>"), std::string::npos);
}

// A stale Spécialité is written first, so the expected label shows that EcrireSectionPS overwrites
// the key with the label that the code table gives for the situation's specialty code.
TEST_F(Praticien, SectionPSDesParametres) {
  qv::CarteCps c;
  ASSERT_TRUE(qv::LireCarteCps(CarteDemo(), &c));
  config("PS", "Spécialité"_w, "ancienne");
  ASSERT_TRUE(qv::EcrireSectionPS(c, 3));
  // Raw codes and their labels sit side by side: Civilité comes from the civility code, and
  // Spécialité from the "Special" table entry "01". Numéro_RP must exist with an empty value, and
  // ps() would give "<absent>" if it were missing.
  const std::pair<std::string_view, std::string_view> attendus[] = {
      {"Type_carte", "0"},
      {"ADELI", "810001234567"},
      {"Code_civilité"_w, "22"},
      {"Nom", "MARTIN"},
      {"Prénom"_w, "Sophie"},
      {"Numéro_situation"_w, "3"},
      {"Mode_exercice", "1"},
      {"Secteur_activité"_w, "40"},
      {"Numéro_identif_structure"_w, "921234567"},
      {"Raison_sociale_structure", "CENTRE DE SANTE DU PARC"},
      {"Numéro"_w, "92198765"},
      {"Clé"_w, "1"},
      {"Numéro_RP"_w, ""},
      {"Code_zone_tarifaire", "24"},
      {"Code_agrément_3"_w, "0"},
      {"Habilitation_Lot", "1"},
      {"Situation", "3"},
      {"Identifiant", "92198765"},
      {"Identifiant_Compte", "92198765"},
      {"Civilité"_w, "Madame"},
      {"Spécialité"_w, "Médecine générale"_w},
  };
  // The trace carries the key name, so a failing row names its key.
  for (const auto& [k, v] : attendus) {
    SCOPED_TRACE(k);
    EXPECT_EQ(ps(k), v);
  }
}

// An establishment card gives its identifiers only when CPE_FR_comme_CPS is
// on and its invoice authorisation does not begin with "0".
TEST_F(Praticien, CarteEtablissementEtIdentifiant) {
  // reglage null means the setting is not written in that row. The settings persist across rows
  // within one folder, so "reglage absent" must stay first, before any row writes
  // CPE_FR_comme_CPS.
  struct Cas {
    const char* id;
    const char* reglage;
    const char* habilitation;
    const char* identifiant;
  } cas[] = {
      {"reglage absent", nullptr, "1", "<absent>"},
      {"reglage N", "N", "1", "<absent>"},
      {"reglage O", "O", "1", "12345678"},
      {"habilitation 0", "O", "0", "<absent>"},
  };
  for (const auto& k : cas) {
    SCOPED_TRACE(k.id);
    if (k.reglage) config("Paramètres"_w, "CPE_FR_comme_CPS", k.reglage);
    // Identifiant is preset on every row, so "<absent>" proves that the key is removed and not
    // merely left unwritten.
    config("PS", "Identifiant", "ANCIEN");
    // The card type and the situation are synthesised here. The twentieth field of group 2 is the
    // one spliced from habilitation, and the ninth field holds the identifier that is expected
    // back.
    std::string texte = std::string("0001: \"2\" \"3\" \"12345\" \"\" \"\" \"CLINIQUE\" \"\"\n") +
                        "0002: \"\\x01\" \"0\" \"\" \"\" \"\" \"\" \"\" \"\" \"12345678\" \"9\" "
                        "\"\" \"\" \"1\" \"01\" \"30\" \"01\" \"\" \"\" \"\" \"" +
                        k.habilitation + "\" \"1\"\n";
    qv::CarteCps c;
    ASSERT_TRUE(qv::LireCarteCps(Tampon(texte), &c));
    ASSERT_TRUE(qv::EcrireSectionPS(c, 1));
    EXPECT_EQ(ps("Identifiant"), k.identifiant);
  }
}

// The register writes only when Enregistre_Praticiens is "O", and only into a "PS" folder that
// already exists under the module folder, which the test therefore creates itself.
TEST_F(Praticien, RegistreSansAccentsDansLeDossierPS) {
  config("Paramètres"_w, "Enregistre_Praticiens", "O");
  std::string dossierPS = dossier_.chemin() + "/PS";
  ASSERT_TRUE(plat::creerDossier(dossierPS));
  qv::CarteCps c;
  ASSERT_TRUE(qv::LireCarteCps(CarteDemo(), &c));
  ASSERT_TRUE(qv::EnregistrerPraticien(c, 1));
  // The file name joins the holder's name and the situation's number followed by its key digit:
  // Numero holds eight digits, and the name carries those eight plus the key. Key names are
  // unaccented.
  std::string f = dossierPS + "/PS_MARTIN_751123456.par";
  EXPECT_EQ(cle(f, "PS", "Prenom"), "Sophie");
  EXPECT_EQ(cle(f, "PS", "Numero"), "75112345");
  EXPECT_EQ(cle(f, "PS", "Prénom"_w), "<absent>");

  // Off: nothing is written.
  config("Paramètres"_w, "Enregistre_Praticiens", "N");
  ASSERT_TRUE(qvtest::Effacer(f));
  ASSERT_TRUE(qv::EnregistrerPraticien(c, 1));
  EXPECT_FALSE(plat::existeFichier(f));
}

// Names from the card and from the caller never leave the register's folder.
TEST_F(Praticien, NomsDuRegistreAssainis) {
  // The holder's name carries a parent-folder path, and the situation number contains a slash. The
  // name that is built must contain neither "/" nor "..".
  qv::CarteCps c;
  ASSERT_TRUE(qv::LireCarteCps(Tampon("0001: \"0\" \"8\" \"1\" \"\" \"\" \"../../etc/x\" \"\"\n"
                                      "0002: \"\\x01\" \"\" \"\" \"\" \"\" \"\" \"\" \"\" "
                                      "\"12/45678\" \"9\"\n"),
                               &c));
  std::string nom = qv::NomFichierRegistre(c, c.situations[0]);
  EXPECT_EQ(nom.find('/'), std::string::npos) << nom;
  EXPECT_EQ(nom.find(".."), std::string::npos) << nom;

  // CheminRegistre returns an empty path for any identifier it refuses: an empty one, one with
  // either kind of slash, one with a control byte, or one that is or contains "..".
  struct Cas {
    const char* identifiant;
    bool accepte;
  } cas[] = {{"DUPONT_123456789", true},
             {"", false},
             {"../Quorvane", false},
             {"a/b", false},
             {"a\\b", false},
             {"x\x01y", false},
             {"..", false}};
  for (const auto& k : cas) {
    SCOPED_TRACE(k.identifiant);
    std::string chemin = qv::CheminRegistre(k.identifiant);
    EXPECT_EQ(!chemin.empty(), k.accepte) << chemin;
  }
}

}  // namespace
