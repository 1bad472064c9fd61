#include "invoicing/listage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "invoicing/cache.h"
#include "platform/texte.h"
#include "tests/invoicing/fixture_factures.h"

namespace qv {
namespace {

class ListageDossier : public qvtest::FixtureFactures {
 protected:
  // A secured invoice of date 13/12/2026 named |nom|.
  void facture(const std::string& numero) {
    poser("File" + numero + ".hif",
          "[" + numero + "]\r\nRegroupFSE=K\r\nDate=202612131015\r\nInfo=NOM " + numero + "\r\n");
  }
  static std::string ligne(const std::string& numero) {
    return numero +
           "  \xFF\xA3 \xFF\x80"
           "6\xFF\x84 \xFF\x80<13/12/2026\xFF\x80NNOM " +
           numero + "\n";
  }
};

TEST_F(ListageDossier, ReconstruitDansLOrdreDesNomsPuisLitLeCache) {
  facture("000000003");
  facture("000000010");
  facture("000000001");
  poser("File000000002.hif", std::string("\x01\x02 pas un profil"));  // blank glyphs
  poser("File000000001.fse", "ignored");
  poser("dir", "DIR index");

  std::vector<std::pair<std::size_t, std::size_t>> progres;
  Listage l;
  ASSERT_TRUE(ListerDossier(factures_, "hif", &l,
                            [&](std::size_t i, std::size_t n) { progres.emplace_back(i, n); }));
  const std::string attendu = ligne("000000001") +
                              "000000002  \xFF\x84 \xFF\x80"
                              "6\xFF\x84 \n" +
                              ligne("000000003") + ligne("000000010");
  EXPECT_FALSE(l.depuisCache);
  EXPECT_EQ(l.entrees, 4u);
  EXPECT_EQ(l.texte, attendu);
  EXPECT_EQ(progres, (std::vector<std::pair<std::size_t, std::size_t>>{
                         {0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}}));
  EXPECT_EQ(lire("cache"), attendu);

  // The next listing is the cache as it stands, whatever the descriptors say.
  poser("File000000003.hif", std::nullopt);
  progres.clear();
  ASSERT_TRUE(ListerDossier(factures_, "HIF", &l,
                            [&](std::size_t i, std::size_t n) { progres.emplace_back(i, n); }));
  EXPECT_TRUE(l.depuisCache);
  EXPECT_EQ(l.texte, attendu);
  EXPECT_TRUE(progres.empty());

  // A torn cache is missing: rebuilt from the descriptors.
  poser("cache", attendu + "0000000");
  ASSERT_TRUE(ListerDossier(factures_, "hif", &l));
  EXPECT_FALSE(l.depuisCache);
  const std::string sans3 = ligne("000000001") +
                            "000000002  \xFF\x84 \xFF\x80"
                            "6\xFF\x84 \n" +
                            ligne("000000010");
  EXPECT_EQ(l.texte, sans3);
  EXPECT_EQ(lire("cache"), sans3);

  // With caching off: built every time, no cache written.
  parametre("Cache", "N");
  poser("cache", std::nullopt);
  ASSERT_TRUE(ListerDossier(factures_, "hif", &l));
  EXPECT_EQ(l.texte, sans3);
  EXPECT_EQ(lire("cache"), std::nullopt);
}

TEST_F(ListageDossier, LotsEtSortesInconnues) {
  poser("File0ABC.hil", "[ABC]\r\nRegroup=R\r\nListe=000000001+000000002\r\n");
  poser("File0012.hil", "[012]\r\nRegroup=R\r\nType=TLA\r\n");
  Listage l;
  ASSERT_TRUE(ListerDossier(factures_, "hil", &l));
  EXPECT_EQ(l.texte,
            "012  \xFF\xA0 \xFF\x80"
            "6\xFF\x84 \n"
            "ABC  \xFF\x9A \xFF\x80"
            "6\xFF\x84 \n\xFF\x80;\xFF\xA8 n\xB0 \xFF\x80"
            "B000000001 - 000000002\n\n");

  EXPECT_FALSE(ListerDossier(factures_, "hipx", &l));
  EXPECT_FALSE(ListerDossier(factures_, "hip", &l));
  ASSERT_TRUE(ListerDossier(factures_ + "/absent", "hif", &l));
  EXPECT_EQ(l.texte, "");
}

// Every descriptor is listed: no silent cut at twenty thousand names.
TEST_F(ListageDossier, PasDePlafondDeNoms) {
  constexpr int kNombre = 20'005;
  for (int i = 1; i <= kNombre; ++i)
    std::ofstream(dans(plat::formater("File%09d.hif", i)), std::ios::binary);
  Listage l;
  ASSERT_TRUE(ListerDossier(factures_, "hif", &l));
  EXPECT_EQ(l.entrees, static_cast<std::size_t>(kNombre));
  EXPECT_TRUE(
      l.texte.ends_with("000020005  \xFF\x84 \xFF\x80"
                        "6\xFF\x84 \n"));
}

}  // namespace
}  // namespace qv
