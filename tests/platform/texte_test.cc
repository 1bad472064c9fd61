/*
 * Tests the text helpers for Windows-1252: a compile-time literal suffix that turns source text
 * into one-byte text, conversion to and from UTF-8, UTF-8 validation, case-insensitive comparison
 * and upper-casing, and accent stripping. It also tests small helpers: an all-digits check,
 * splitting on a set of separators, and printf-style formatting. Most tests are tables of cases.
 * SCOPED_TRACE attaches each case's id to a failure.
 */
#include "platform/texte.h"

#include <gtest/gtest.h>

namespace {

using namespace plat::litteraux;

TEST(Texte, LitteralEnWindows1252) {
  // static_assert means the _w literal is computed at compile time, so a wrong mapping stops the
  // build rather than failing at run time.
  static_assert("Fenêtre"_w == std::string_view("Fen\xEAtre"));
  static_assert("Répertoires"_w == std::string_view("R\xE9pertoires"));
  // Characters outside plain ASCII and Latin-1 letters still take one byte each, here in the block
  // from 0x80 to 0x9F.
  static_assert("€ œ Ÿ"_w == std::string_view("\x80 \x9C \x9F"));
  // The view is followed by a NUL so C functions can take data().
  EXPECT_EQ('\0', "Paramètres"_w.data()["Paramètres"_w.size()]);
}

// The loop covers bytes 1 to 255, so 255 characters must each survive the trip to UTF-8 and back
// unchanged; byte 0 is not part of this check.
TEST(Texte, AllerRetourUtf8SurLes256Octets) {
  std::string tous;
  for (int c = 1; c < 256; ++c) tous += static_cast<char>(c);
  EXPECT_EQ(tous, plat::utf8VersCp1252(plat::cp1252VersUtf8(tous)));
}

TEST(Texte, Utf8VersCp1252) {
  struct Cas {
    const char* id;
    std::string entree;
    std::string attendu;
  } cas[] = {
      {"ascii", "Param.par", "Param.par"},
      {"accents", "Fen\xC3\xAAtre \xC3\xA9t\xC3\xA9", "Fen\xEAtre \xE9t\xE9"},
      {"euro", "\xE2\x82\xAC", "\x80"},
      {"hors-table", "\xE4\xB8\xAD", "?"},     // CJK has no Windows-1252 form
      {"emoji", "a\xF0\x9F\x98\x80z", "a?z"},  // four-byte sequence
      {"tronque", "ab\xC3", "ab?"},            // cut in the middle of a character
      {"suite-cassee", "\xC3(", "?("},         // continuation byte missing
      {"surlong", "\xC0\xAF", "??"},           // overlong '/' is never a slash
      {"surrogate", "\xED\xA0\x80", "?"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(c.attendu, plat::utf8VersCp1252(c.entree));
  }
}

// Empty input counts as valid. The rejected cases include a stray continuation byte, a cut-off
// sequence, overlong forms in two and three bytes, a surrogate, a four-byte value past the top of
// the range, and 0xFF.
TEST(Texte, Utf8Valide) {
  struct Cas {
    const char* id;
    std::string octets;
    bool valide;
  } cas[] = {
      {"vide", "", true},
      {"ascii", "P1234", true},
      {"deux-octets", "\xC2\xA7I", true},
      {"trois-octets", "\xE2\x82\xAC", true},
      {"quatre-octets", "\xF0\x9F\x98\x80", true},
      {"cp1252", "\xA7I", false},
      {"suite-isolee", "\x80", false},
      {"tronque", "ab\xC3", false},
      {"suite-cassee", "\xC3(", false},
      {"surlong", "\xC0\xAF", false},
      {"surlong-trois", "\xE0\x80\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"au-dela", "\xF4\x90\x80\x80", false},
      {"octet-FF", "\xFF", false},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(c.valide, plat::utf8Valide(c.octets));
  }
}

TEST(Texte, CasseWindows1252) {
  // Case folding also pairs letters in the upper Windows-1252 block, not only ASCII.
  EXPECT_TRUE(plat::egalSansCasse("R\xE9pertoires", "R\xC9PERTOIRES"));
  EXPECT_TRUE(plat::egalSansCasse("\xE7\xE0\xE8\xEA\x9C\xFF", "\xC7\xC0\xC8\xCA\x8C\x9F"));
  EXPECT_FALSE(
      plat::egalSansCasse("\xF7", "\xD7"));  // division and multiplication signs are not letters
  EXPECT_FALSE(plat::egalSansCasse("e", "\xE9"));  // case folding keeps accents
  EXPECT_FALSE(plat::egalSansCasse("abc", "abcd"));
  // "abc" and "ABD" are equal up to the third letter, where c sorts before D, so the result is
  // negative.
  EXPECT_LT(plat::compareSansCasse("abc", "ABD"), 0);
  EXPECT_EQ("FEN\xCATRE", plat::majuscules1252("Fen\xEAtre"));
  // A letter with no one-byte capital is left as it is, not expanded to two letters.
  EXPECT_EQ("\xDF", plat::majuscules1252("\xDF"));  // sharp s has no one-byte capital
}

TEST(Texte, SansAccents) {
  EXPECT_EQ("Fenetre", plat::sansAccents1252("Fen\xEAtre"));
  EXPECT_EQ("Repertoires Parametres", plat::sansAccents1252("R\xE9pertoires Param\xE8tres"));
  // Ligature bytes expand to two letters, so the result can be longer than the input.
  EXPECT_EQ("OEuvre soeur AE ss", plat::sansAccents1252("\x8C"
                                                        "uvre s\x9C"
                                                        "ur \xC6 \xDF"));
  EXPECT_EQ("\xD7\xF7", plat::sansAccents1252("\xD7\xF7"));
}

}  // namespace

// The empty string counts as not all digits, and signs and spaces are rejected.
TEST(TexteOutils, QueDesChiffres) {
  struct Cas {
    const char* texte;
    bool chiffres;
  };
  const Cas cas[] = {{"0123456789", true}, {"", false},   {"12a4", false},
                     {" 12", false},       {"-1", false}, {"7", true}};
  for (const Cas& c : cas) EXPECT_EQ(plat::queDesChiffres(c.texte), c.chiffres) << c.texte;
}

// Each character of the second argument is a separator. Adjacent separators give an empty field,
// so n separators always give n+1 fields: "+" gives two empty strings. An empty separator set
// returns the whole input as one field.
TEST(TexteOutils, Decouper) {
  using V = std::vector<std::string>;
  EXPECT_EQ(plat::decouper("a+b,c", "+,"), (V{"a", "b", "c"}));
  EXPECT_EQ(plat::decouper("a++b", "+"), (V{"a", "", "b"}));
  EXPECT_EQ(plat::decouper("", "+"), (V{""}));
  EXPECT_EQ(plat::decouper("+", "+"), (V{"", ""}));
  EXPECT_EQ(plat::decouper("abc", ""), (V{"abc"}));
}

// formater has no fixed buffer, so a 5000-character argument comes back whole. "%4.4X" applied to
// 0xF0 pads to four hex digits, giving "00F0".
TEST(Formater, SansLimiteDeLongueur) {
  const std::string long_(5000, 'x');
  struct Cas {
    const char* id;
    std::string obtenu;
    std::string attendu;
  } cas[] = {
      {"vide", plat::formater("%s", ""), ""},
      {"nombres", plat::formater("%4.4X-%d", 0xF0u, -3), "00F0--3"},
      {"au-dela-des-anciens-tampons", plat::formater("<%s>", long_.c_str()), "<" + long_ + ">"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(c.obtenu, c.attendu);
  }
}
