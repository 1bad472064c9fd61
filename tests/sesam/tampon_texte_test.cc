// Tests of sesam/tampon_texte: the text form against hand-written bytes, its
// faults with their line numbers, the round trip over random buffers (well
// formed or not), and the fixtures the other tests read.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/fichiers.h"
#include "platform/texte.h"
#include "sesam/tampon.h"
#include "sesam/tampon_texte.h"

using namespace std::string_literals;
using namespace plat::litteraux;

namespace {

// Reads a fixture from the source tree; a read failure is recorded with the file name, but the
// test still goes on with whatever was read.
std::string Fixture(const char* nom) {
  std::string contenu;
  EXPECT_TRUE(
      plat::lireFichier(std::string(QV_SOURCE_DIR "/tests/sesam/fixtures/") + nom, &contenu))
      << nom;
  return contenu;
}

TEST(TamponTexte, LitGroupesChampsEchappementsEtCommentaires) {
  // Covers comment lines, a blank line, a trailing comment, leading spaces, a space before the
  // colon, CRLF, fields with no space between them, escapes, a group with no fields, and a last
  // "!" line with no newline.
  const std::string texte =
      "# a comment line\n"
      "\n"
      "1100: \"ab\" \"\"   # trailing comment\n"
      "  0001 :\"x\"\"caf\xC3\xA9\"\r\n"
      "65535: \"\\x00\\xff\\\"\\\\\"\n"
      "7:\n"
      "! \"\\x04\\x4C\" \"\\x01\"";
  std::string t, err;
  ASSERT_TRUE(qv::TexteVersTampon(texte, &t, &err)) << err;
  // Each group is its two-byte identifier (1100 gives 04 4C), a length, then per field a length
  // byte and its data. For example, "7:" becomes 00 07 00, and the UTF-8 "café" is stored as the
  // Windows-1252 byte E9.
  const std::string attendu =
      "\x04\x4C\x04\x02"
      "ab\x00"
      "\x00\x01\x07\x01x\x04"
      "caf\xE9"
      "\xFF\xFF\x05\x04\x00\xFF\"\\"
      "\x00\x07\x00"
      "\x04\x4C\x01"s;
  EXPECT_EQ(t, attendu);
}

TEST(TamponTexte, EcritUneLigneParGroupeEtLesOctetsBrutsPourLeReste) {
  // The 1100 group's length 81 02 is not written in its shortest form. The last group declares 5
  // bytes but only 1 follows.
  const std::string t =
      "\x04\x4C\x04\x02"
      "ab\x00"
      "\x00\x01\x09\x08"
      "\xE9\"\\\x01\xA0\x81\x80\x7F"
      // 1100 with a non-shortest length, then a cut group.
      "\x04\x4C\x81\x02\x01z"
      "\x00\x07\x05\x01"s;
  // Bytes print as UTF-8 of their Windows-1252 character (E9 as é, 80 as €), while 01, A0, 81 and
  // 7F stay \x escapes. Groups that could not be rewritten byte for byte fall back to "!" raw
  // lines.
  EXPECT_EQ(qv::TamponVersTexte(t),
            "1100: \"ab\" \"\"\n"
            "0001: \"\xC3\xA9\\\"\\\\\\x01\\xA0\\x81\xE2\x82\xAC\\x7F\"\n"
            "! \"\\x04L\\x81\\x02\\x01z\"\n"
            "! \"\\x00\\x07\\x05\\x01\"\n");
  std::string retour;
  // The raw lines must parse back to the same bytes, including the non-shortest length.
  ASSERT_TRUE(qv::TexteVersTampon(qv::TamponVersTexte(t), &retour));
  EXPECT_EQ(retour, t);
}

TEST(TamponTexte, LesFautesNommentLeurLigne) {
  struct Cas {
    const char* id;
    std::string texte;
    const char* debut;
  } cas[] = {
      {"no colon", "1100 \"a\"", "ligne 1 : "},
      {"no identifier", "\n: \"a\"", "ligne 2 : "},
      {"identifier too large", "65536: \"a\"", "ligne 1 : "},
      {"unquoted field", "1: a", "ligne 1 : "},
      {"unclosed quote", "1: \"a", "ligne 1 : "},
      {"bad escape", "1: \"\\q\"", "ligne 1 : "},
      {"short hex escape", "1: \"\\x4\"", "ligne 1 : "},
      {"control byte", "1: \"a\tb\"", "ligne 1 : "},
      {"malformed UTF-8", "#\n#\n1: \"\xC3(\"", "ligne 3 : "},
      {"no Windows-1252 form", "1: \"\xE2\x86\x92\"", "ligne 1 : "},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    std::string t, err;
    // Prefixing a good line moves each fault down one line.
    EXPECT_FALSE(qv::TexteVersTampon("1: \"ok\"\n" + c.texte, &t, &err));
    // One line more: the good line in front.
    std::string attendu = c.debut;
    // Index 6 is the line digit of "ligne N : ", so '1' becomes '2'. This only works while N stays
    // a single digit.
    attendu[6] = static_cast<char>(attendu[6] + 1);
    EXPECT_EQ(err.substr(0, attendu.size()), attendu) << err;
    // The good first line's group, 00 01 03 02 "ok", is kept in the output when a later line
    // fails.
    EXPECT_EQ(t, "\x00\x01\x03\x02ok"s);  // the groups before the faulty line
  }
}

// Random buffers: well formed ones (any bytes in the fields, lengths on both
// sides of 127/128) and raw random bytes come back byte for byte.
TEST(TamponTexte, AllerRetourDeTamponsAleatoires) {
  // A fixed seed makes any failing trial repeatable.
  std::mt19937 alea(20240131);
  for (int essai = 0; essai < 400; ++essai) {
    SCOPED_TRACE(essai);
    std::string t;
    // Every fourth trial uses up to 63 raw random bytes, which are seldom a valid buffer.
    if (essai % 4 == 3) {
      const std::size_t n = alea() % 64;
      for (std::size_t i = 0; i < n; ++i) t.push_back(static_cast<char>(alea()));
    } else {
      qv::TamponSsv b = qv::NouveauTampon(1 << 20);
      const int groupes = 1 + alea() % 6;
      for (int g = 0; g < groupes; ++g) {
        const int k = 1 + alea() % 8;
        const auto pos = b.octets.size();
        // The identifier is taken from the low 16 bits of a random draw.
        ASSERT_EQ(qv::CreerGroupe(b, static_cast<uint16_t>(alea()), k), qv::Edition::Faite);
        for (int f = 1; f <= k; ++f) {
          // A third of the fields are 120 to 139 bytes long, so lengths fall on both sides of
          // 127/128. The rest are 0 to 5 bytes.
          std::string d(alea() % 3 == 0 ? 120 + alea() % 20 : alea() % 6, '\0');
          for (auto& ch : d) ch = static_cast<char>(alea());
          ASSERT_EQ(qv::DefinirChampA(b, pos, f, d), qv::Edition::Faite);
        }
      }
      t = b.octets;
      // This confirms the generator itself built a valid buffer before the text is checked.
      ASSERT_TRUE(qv::TamponValide(t));
    }
    const std::string texte = qv::TamponVersTexte(t);
    std::string retour, err;
    ASSERT_TRUE(qv::TexteVersTampon(texte, &retour, &err)) << err << "\n" << texte;
    EXPECT_EQ(retour, t);
    // Text is UTF-8 and every line a group or raw bytes, never a control byte.
    for (unsigned char c : texte) EXPECT_TRUE(c >= 0x20 || c == '\n');
  }
}

TEST(TamponTexte, LesJeuxDEssaiSontDesTamponsBienFormes) {
  for (const char* nom :
       {"cps_reponse.txt", "facture_marqueurs.txt", "facture_sans_marqueurs.txt"}) {
    SCOPED_TRACE(nom);
    std::string t, err;
    // Each fixture must parse, be a valid buffer, and survive a second round trip through text.
    ASSERT_TRUE(qv::TexteVersTampon(Fixture(nom), &t, &err)) << err;
    EXPECT_TRUE(qv::TamponValide(t));
    std::string retour;
    ASSERT_TRUE(qv::TexteVersTampon(qv::TamponVersTexte(t), &retour));
    EXPECT_EQ(retour, t);
  }
  std::string cps;
  ASSERT_TRUE(qv::TexteVersTampon(Fixture("cps_reponse.txt"), &cps));
  std::string_view d;
  // This checks specific field contents of the CPS fixture, including accented text and a quote
  // inside a field.
  ASSERT_EQ(qv::LireDonneesChamp(cps, 3, 2, 3, &d), 1);
  EXPECT_EQ(d, "Clinique Saint-Éloi"_w);
  ASSERT_EQ(qv::LireDonneesChamp(cps, 3, 3, 3, &d), 1);
  EXPECT_EQ(d, "Centre de santé \"Les Tilleuls\""_w);
  ASSERT_EQ(qv::LireDonneesChamp(cps, 4, 1, 1, &d), 1);
  EXPECT_EQ(d, "\x00\x01\xFE\x7F"s);
  EXPECT_EQ(qv::GroupeExiste(cps, 3, 4), 0);
}

}  // namespace
