// Tests of the display markers: the reader on known, unknown and cut-short
// codes, the plain text every log and copy gets, and the geometry of tabs,
// grid tabs, right alignment, pictures, bullets, lines and rectangles.
#include "logs/marqueurs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qv;

namespace {

std::string M(std::initializer_list<unsigned char> octets) {
  std::string s;
  for (unsigned char c : octets) s.push_back(static_cast<char>(c));
  return s;
}

}  // namespace

TEST(Marqueurs, TexteSansMarqueurs) {
  struct Cas {
    const char* id;
    std::string ligne;
    char pourTab;
    std::string attendu;
  };
  const std::vector<Cas> cas = {
      {"texte seul", "Lot 001", '\0', "Lot 001"},
      // A tab leaves nothing of its column byte (it used to show as "6").
      {"tab et son parametre", "A" + M({0xFF, 0x80}) + "6B", '\0', "AB"},
      {"tab en espace", "000000001" + M({0xFF, 0x81, 0x60}) + "Erreur", ' ', "000000001 Erreur"},
      {"tab large", "A" + M({0xFF, 0x85, 0x40, 0x21}) + "B", ' ', "A B"},
      {"images et puce", M({0xFF, 152, 0xFF, 0xA8, 0xFF, 0x8A}) + "x", ' ', "x"},
      {"alignement", M({0xFF, 0x83}) + "12.00" + M({0xFF, 0x82}) + " E", '\0', "12.00 E"},
      {"trait large", "a" + M({0xFF, 203, 40, 32, 40, 32}) + "b", '\0', "ab"},
      {"code inconnu saute", "a" + M({0xFF, 0x41}) + "b", '\0', "ab"},
      {"image vide", "a" + M({0xFF, 132}) + "b", '\0', "ab"},
      {"coupe par la fin", "abc" + M({0xFF, 0x80}), '\0', "abc"},
      {"0xFF final", "abc" + M({0xFF}), '\0', "abc"},
      {"rectangle coupe", "a" + M({0xFF, 214, 40, 32}), '\0', "a"},
      {"saut de page", M({0xFF, 0xB2}) + "Page 2", '\0', "Page 2"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(SansMarqueurs(c.ligne, c.pourTab), c.attendu);
  }
}

TEST(Marqueurs, LecteurRendLesParametres) {
  // The reader and its tokens view the line: it outlives them.
  const std::string ligne = "N" + M({0xFF, 0x80, '<', 0xFF, 201, 1, 2, 3, 4, 0xFF, 160}) + "fin";
  LecteurMarqueurs l(ligne);
  JetonMarqueur j;
  ASSERT_TRUE(l.Suivant(&j));
  EXPECT_EQ(j.sorte, SorteJeton::Texte);
  EXPECT_EQ(j.texte, "N");
  ASSERT_TRUE(l.Suivant(&j));
  EXPECT_EQ(j.sorte, SorteJeton::Tab);
  EXPECT_EQ(j.p[0], '<');
  ASSERT_TRUE(l.Suivant(&j));
  EXPECT_EQ(j.sorte, SorteJeton::Origine);
  EXPECT_EQ(j.nbParametres, 4);
  EXPECT_EQ(j.p[3], 4);
  ASSERT_TRUE(l.Suivant(&j));
  EXPECT_EQ(j.sorte, SorteJeton::Image);
  EXPECT_EQ(j.code, 160);
  ASSERT_TRUE(l.Suivant(&j));
  EXPECT_EQ(j.texte, "fin");
  EXPECT_FALSE(l.Suivant(&j));
}

TEST(Marqueurs, SautDePageEnDebutDeLigne) {
  EXPECT_TRUE(CommencePage(M({0xFF, 0xB2}) + "x"));
  EXPECT_FALSE(CommencePage("x" + M({0xFF, 0xB2})));
  EXPECT_FALSE(CommencePage(M({0xFF})));
}

// w = 10, one byte = 10 pixels; a tab byte c is at 5 * (c - 32) pixels.
TEST(Marqueurs, Geometrie) {
  MetriqueMarqueurs m;
  m.largeurRef = 10;
  m.hauteurLigne = 16;
  struct Cas {
    const char* id;
    std::string ligne;
    int largeur;               // what DisposerLigne returns
    std::vector<int> xTextes;  // x of each text run
  };
  const std::vector<Cas> cas = {
      {"texte", "abc", 30, {0}},
      {"tab vers la droite", "ab" + M({0xFF, 0x80, 42}) + "c", 60, {0, 50}},
      // A column left of the pen does not move back.
      {"tab en arriere", "abcdefgh" + M({0xFF, 0x80, 36}) + "c", 90, {0, 80}},
      // The grid moves to the next multiple, at least one pixel on.
      {"grille depuis zero", M({0xFF, 0x81, 36}) + "a", 30, {20}},
      {"grille sur un multiple", "ab" + M({0xFF, 0x81, 36}) + "c", 50, {0, 40}},
      {"grille parametre 32", "ab" + M({0xFF, 0x81, 32}) + "c", 30, {0, 20}},
      {"tab large", M({0xFF, 0x85, 32, 33}) + "a", 16 * 70 + 10, {16 * 70}},
      // Right alignment: the run ends at the pen; the next run is normal.
      {"droite", M({0xFF, 0x80, 42, 0xFF, 0x83}) + "12" + M({0xFF, 0x82}) + "E", 60, {30, 50}},
      {"droite une seule fois",
       M({0xFF, 0x80, 42, 0xFF, 0x83}) + "12" + M({0xFF, 0x80, 32}) + "E",
       60,
       {30, 50}},
      {"image avance de 2w", M({0xFF, 152}) + "a", 30, {20}},
      {"puce avance de 2w", M({0xFF, 0x8A}) + "a", 30, {20}},
      {"code inconnu", M({0xFF, 0x41}) + "a", 10, {0}},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    std::vector<ElementDessin> d;
    EXPECT_EQ(DisposerLigne(c.ligne, m, &d), c.largeur);
    std::vector<int> x;
    for (const ElementDessin& e : d)
      if (e.sorte == ElementDessin::Sorte::Texte) x.push_back(e.x);
    EXPECT_EQ(x, c.xTextes);
  }
}

TEST(Marqueurs, LargeurDeReferenceAuMoins8) {
  MetriqueMarqueurs m;
  m.largeurRef = 5;
  EXPECT_EQ(DisposerLigne(M({0xFF, 0x80, 34}), m, nullptr), 8);
}

TEST(Marqueurs, TraitsEtRectangle) {
  MetriqueMarqueurs m;
  m.largeurRef = 10;
  m.hauteurLigne = 16;
  std::vector<ElementDessin> d;
  // Origin (10, 4), line to (30, 8), then a rectangle from there to (50, 16).
  DisposerLigne(M({0xFF, 200, 34, 33, 0xFF, 202, 38, 34, 0xFF, 213, 42, 36}), m, &d);
  ASSERT_EQ(d.size(), 5u);
  EXPECT_EQ(d[0].sorte, ElementDessin::Sorte::Trait);
  EXPECT_EQ((std::vector<int>{d[0].x, d[0].y, d[0].x2, d[0].y2}), (std::vector<int>{10, 4, 30, 8}));
  EXPECT_EQ((std::vector<int>{d[1].x, d[1].y, d[1].x2, d[1].y2}), (std::vector<int>{30, 8, 50, 8}));
  EXPECT_EQ((std::vector<int>{d[3].x, d[3].y, d[3].x2, d[3].y2}),
            (std::vector<int>{50, 16, 30, 16}));
  EXPECT_EQ((std::vector<int>{d[4].x2, d[4].y2}), (std::vector<int>{30, 8}));
}

TEST(Marqueurs, LargeurDesTextesParLaPolice) {
  MetriqueMarqueurs m;
  m.largeurRef = 8;
  m.largeurTexte = [](std::string_view t) { return 3 * static_cast<int>(t.size()); };
  std::vector<ElementDessin> d;
  const std::string ligne = "abcd" + M({0xFF, 0x80, 40}) + "ef";  // the elements view it
  EXPECT_EQ(DisposerLigne(ligne, m, &d), 38);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[1].x, 32);
  EXPECT_EQ(d[1].texte, "ef");
}
