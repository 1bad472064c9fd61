// Tests of the reference-table reader: its file format, the first line of a
// key, a missing table told apart from a missing line, the alternative
// folder, and the cache that reads a file once while it is unchanged.
#include "invoicing/tables.h"

#include <gtest/gtest.h>

#include <string>

#include "core/config.h"
#include "platform/fichiers.h"
#include "platform/texte.h"
#include "tests/invoicing/facture_fixture.h"

namespace qv {
namespace {

using namespace plat::litteraux;

class Tables : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(f_.creer("qv_tables"));
    ViderCacheTables();
    dossier_ = RepertoireTravail("Tables");
    ASSERT_TRUE(plat::creerDossier(dossier_, true));
  }
  void TearDown() override { ViderCacheTables(); }

  qvtest::FixtureFacture f_;
  std::string dossier_;
};

TEST_F(Tables, FormatEtPremiereLigne) {
  // CR LF and LF lines, "+" and "," separators, a key on two lines.
  ASSERT_TRUE(plat::remplacerFichier(dossier_ + "/Essai.tab",
                                     "K,1.92+O\r\nC+26.50,N\nK,9.99,X\r\n\r\nV,\n"));
  const struct {
    const char* cle;
    int champ;
    Consultation attendu;
    const char* valeur;
  } cas[] = {
      {"K", 1, Consultation::Trouvee, "1.92"},  // the first line of the key
      {"K", 2, Consultation::Trouvee, "O"},
      {"C", 2, Consultation::Trouvee, "N"},  // no "\r" left at the end
      {"V", 1, Consultation::Trouvee, ""},
      {"V", 2, Consultation::LigneAbsente, ""},
      {"Z", 1, Consultation::LigneAbsente, ""},
      {"K", 0, Consultation::LigneAbsente, ""},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(std::string(c.cle) + std::to_string(c.champ));
    std::string v = "?";
    EXPECT_EQ(ConsulterTable("Essai", c.cle, c.champ, &v), c.attendu);
    EXPECT_EQ(v, c.valeur);
  }
  std::vector<std::vector<std::string>> k = LignesTable("Essai", "K");
  ASSERT_EQ(k.size(), 2u);
  EXPECT_EQ(k[1], (std::vector<std::string>{"9.99", "X"}));
  std::string v;
  EXPECT_EQ(ConsulterTable("Absente", "K", 1, &v), Consultation::TableAbsente);
  EXPECT_FALSE(TableExiste("Absente"));
}

TEST_F(Tables, DossierAlternatifSansExtension) {
  const std::string alt = f_.chemin() + "/alt";
  ASSERT_TRUE(plat::creerDossier(alt, true));
  ASSERT_TRUE(plat::remplacerFichier(alt + "/Essai", "K,2\r\n"));
  ASSERT_TRUE(plat::remplacerFichier(dossier_ + "/Essai.tab", "K,1\r\n"));
  std::string v;
  EXPECT_EQ(ConsulterTable("Essai", "K", 1, &v), Consultation::Trouvee);
  EXPECT_EQ(v, "1");
  ASSERT_TRUE(EcrireCle("Répertoires"_w, "Tables_alternatives", alt + "/"));
  EXPECT_EQ(ConsulterTable("Essai", "K", 1, &v), Consultation::Trouvee);
  EXPECT_EQ(v, "2");
  EXPECT_EQ(CheminTable("Essai"), alt + "/Essai");
}

TEST_F(Tables, LuUneFoisTantQuIlNeChangePas) {
  ASSERT_TRUE(plat::remplacerFichier(dossier_ + "/Essai.tab", "K,1\r\n"));
  std::string v;
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(ChercherTable("Essai", "K", 1, &v));
  EXPECT_EQ(LecturesTables(), 1);
  ASSERT_TRUE(plat::remplacerFichier(dossier_ + "/Essai.tab", "K,22\r\n"));
  EXPECT_TRUE(ChercherTable("Essai", "K", 1, &v));
  EXPECT_EQ(v, "22");
  EXPECT_EQ(LecturesTables(), 2);
}

TEST_F(Tables, UnePorteeVoitLesTablesCommeALaPremiereLecture) {
  ASSERT_TRUE(plat::remplacerFichier(dossier_ + "/Essai.tab", "K,1\r\n"));
  std::string v;
  {
    PorteeTables portee;
    EXPECT_TRUE(ChercherTable("Essai", "K", 1, &v));
    ASSERT_TRUE(plat::remplacerFichier(dossier_ + "/Essai.tab", "K,22\r\n"));
    EXPECT_TRUE(ChercherTable("Essai", "K", 1, &v));
    EXPECT_EQ(v, "1");
    EXPECT_FALSE(TableExiste("Absente"));
    ASSERT_TRUE(plat::remplacerFichier(dossier_ + "/Absente.tab", "K,3\r\n"));
    EXPECT_FALSE(TableExiste("Absente"));
  }
  // Out of the scope, the changes are seen.
  EXPECT_TRUE(ChercherTable("Essai", "K", 1, &v));
  EXPECT_EQ(v, "22");
  EXPECT_TRUE(TableExiste("Absente"));
}

}  // namespace
}  // namespace qv
