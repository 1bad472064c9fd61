// lancement_test.cc - launch letters, reverse mapping, precedence, command line.
#include "core/lancement.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/interaction.h"
#include "platform/texte.h"

namespace {

using namespace plat::litteraux;
using qv::IssueLettre;

// One row per letter as typed, with the bits, command and reverse letter it must give.
struct CasLettre {
  const char* id;
  unsigned char lettre;  // as typed (lower case is upper-cased by the request)
  uint32_t bits;         // bits of the letter, bit 0 excluded
  int commande;          // first command posted (kCommandeFermer for Q)
  unsigned char retour;  // letter of the reverse mapping for bits | bit 0
};

// Every letter of the table: its bits, the command the precedence list gives
// and the letter the reverse mapping gives back.
const CasLettre kLettres[] = {
    {"diese", '#', 0x20000000, 119, '#'},
    {"dollar", '$', 0x04000000, 111, '$'},
    {"pourcent", '%', 0x40000000, 122, '%'},
    {"un", '1', 0x00000200, 90, '1'},
    {"deux", '2', 0x00000600, 92, '2'},
    {"egal", '=', 0x00000040, 64, '='},
    {"question", '?', 0x01000000, 88, '?'},
    {"arobase", '@', 0x00000050, 61, '@'},
    {"A", 'A', 0x00000070, 61, 'A'},
    {"B", 'B', 0x00008000, 300, 'B'},
    {"C", 'C', 0x00100000, 11, 'C'},
    {"E", 'E', 0x00000780, 67, 'E'},
    {"F", 'F', 0x00000100, 68, 'F'},
    {"G", 'G', 0x00400000, 33, 'G'},
    {"H", 'H', 0x00020000, 100, 'H'},
    {"I", 'I', 0x00040000, 104, 'I'},
    {"J", 'J', 0x20800000, 119, 'J'},
    {"K", 'K', 0x00080000, 87, 'K'},
    {"L", 'L', 0x00000080, 67, 'L'},
    {"M", 'M', 0x04800000, 111, 'M'},
    {"N", 'N', 0x10000000, 70, 'N'},
    {"O", 'O', 0x02000000, 40, 'O'},
    {"P", 'P', 0x00000002, 42, 'P'},
    {"Q", 'Q', 0x80000000, qv::kCommandeFermer, 'Q'},
    {"R", 'R', 0x00000400, 91, 'R'},
    {"S", 'S', 0x08000000, 49, 'S'},
    {"T", 'T', 0x00010000, 69, 'T'},
    {"U", 'U', 0x00004000, 80, 'U'},
    {"V", 'V', 0x00000004, 45, 'V'},
    {"W", 'W', 0x0000000C, 45, 'W'},
    {"X", 'X', 0x00000800, 93, 'X'},
    {"Y", 'Y', 0x00001000, 94, 'Y'},
    {"Z", 'Z', 0x00002000, 95, 'Z'},
    {"tilde", '~', 0x00000010, 61, '~'},
    {"paragraphe", 0xA7, 0x00200000, 12, 0xA7},
    {"minuscule", 'p', 0x00000002, 42, 'P'},
    {"minuscule-k", 'k', 0x00080000, 87, 'K'},
};

// Each letter goes through the whole path: request parsing, translation, mode word, precedence and
// reverse mapping.
TEST(Lancement, TableDesLettresEtCorrespondanceInverse) {
  for (const auto& c : kLettres) {
    SCOPED_TRACE(c.id);
    qv::RequeteLancement r;
    std::string err;
    // The request upper-cases the letter, so 'p' and 'k' must give the rows of 'P' and 'K'.
    ASSERT_TRUE(qv::AnalyserRequete(std::string(1, static_cast<char>(c.lettre)), &r, &err));
    // true accepts the letters A and E.
    qv::TraductionLettre t = qv::TraduireLettre(r.lettre, true);
    ASSERT_EQ(t.issue, IssueLettre::Reconnue);
    EXPECT_EQ(t.bits, c.bits);
    // The caller flag is added to every letter except the background ones, the same way the mode
    // is built for a launch.
    uint32_t mode = t.bits | (qv::LettreArrierePlan(r.lettre) ? 0u : qv::kModeAppelant);
    EXPECT_EQ(qv::CommandeDuMode(mode), c.commande);
    EXPECT_EQ(qv::LettreDuMode(mode), c.retour);
    // In this table the background letters are exactly X, Y and Z.
    EXPECT_EQ(qv::LettreArrierePlan(r.lettre),
              c.retour == 'X' || c.retour == 'Y' || c.retour == 'Z');
  }
}

TEST(Lancement, LettresRefuseesEtVariante9) {
  struct Cas {
    const char* id;
    unsigned char lettre;
    bool lettresAE;
    IssueLettre issue;
  };
  // TraduireLettre itself does not upper-case, so a lower-case 'p' is unknown; with A and E turned
  // off they give SansVariante, while L, whose bits lie inside E's, stays recognised.
  const Cas cas[] = {
      {"D", 'D', true, IssueLettre::Inconnue},
      {"espace", ' ', true, IssueLettre::Inconnue},
      {"minuscule-non-convertie", 'p', true, IssueLettre::Inconnue},
      {"octet-E9", 0xE9, true, IssueLettre::Inconnue},
      {"A-sans-variante", 'A', false, IssueLettre::SansVariante},
      {"E-sans-variante", 'E', false, IssueLettre::SansVariante},
      {"L-sans-variante", 'L', false, IssueLettre::Reconnue},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    qv::TraductionLettre t = qv::TraduireLettre(c.lettre, c.lettresAE);
    EXPECT_EQ(t.issue, c.issue);
    // A letter that is not recognised yields no bits.
    if (c.issue != IssueLettre::Reconnue) {
      EXPECT_EQ(t.bits, 0u);
    }
  }
  // This build ships switch 9: A and E are accepted.
  EXPECT_EQ(qv::TraduireLettre('A').issue, IssueLettre::Reconnue);
  EXPECT_EQ(qv::TraduireLettre('E').bits, 0x780u);
}

TEST(Lancement, CorrespondanceInverseSurMotsComposes) {
  struct Cas {
    const char* id;
    uint32_t mode;
    unsigned char lettre;
    int commande;
  };
  // Traces: 0x7 holds the bits of P and V, and P wins with 42; 0x701 holds those of '2' (0x600)
  // and F (0x100), so the reverse letter is '2' while the command is 68; an unknown word gives
  // back its low byte (0x21) and no command.
  const Cas cas[] = {
      {"seul-bit0", 0x1, 0x01, qv::kAucuneCommande},
      {"vide", 0x0, 0x00, qv::kAucuneCommande},
      {"fermer-prime", 0x80000003, 'Q', qv::kCommandeFermer},
      {"P-avant-V", 0x7, 'P', 42},
      {"auto-CPS-et-X", 0x803, 'P', 42},
      {"E-apres-67", 0x701, '2', 68},
      {"E-apres-68", 0x601, '2', 92},
      {"egal", 0x41, '=', 64},
      {"inconnu-octet-bas", 0x00000021, 0x21, qv::kAucuneCommande},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    // Both functions must read the same word consistently: the letter shown and the command
    // posted.
    EXPECT_EQ(qv::LettreDuMode(c.mode), c.lettre);
    EXPECT_EQ(qv::CommandeDuMode(c.mode), c.commande);
  }
}

// Each argument is UTF-8 (converted) or else Windows-1252 bytes (kept); the
// request read from the joined line then starts with the intended letter.
TEST(Lancement, JoindreArgumentsEnWindows1252) {
  // The arguments as received, the line they must join to, and the letter read from it.
  struct Cas {
    const char* id;
    std::vector<std::string> arguments;
    std::string ligne;
    unsigned char lettre;
  };
  // Valid UTF-8 is converted: "€" becomes 0x80 and a character outside Windows-1252 becomes '?'.
  // Invalid sequences (overlong, surrogate, beyond the range) stay as raw bytes, and an empty
  // argument still adds its space.
  const Cas cas[] = {
      {"aucun", {}, "", 0},
      {"ascii", {"P", "a", "b"}, "P a b", 'P'},
      {"vide-garde", {"P", "", "x"}, "P  x", 'P'},
      {"utf8", {"§", "é"}, "\xA7 \xE9", qv::kLettreParagraphe},
      {"utf8-euro", {"P€"}, "P\x80", 'P'},
      {"utf8-hors-table", {"P\xE4\xB8\xAD"}, "P?", 'P'},
      {"cp1252-paragraphe", {"\xA7I"}, "\xA7I", qv::kLettreParagraphe},
      {"cp1252-accent", {"P\xE9t\xE9"}, "P\xE9t\xE9", 'P'},
      {"cp1252-euro", {"P\x80"}, "P\x80", 'P'},
      {"cp1252-octet-de-tete", {"P\xC3"}, "P\xC3", 'P'},
      {"cp1252-surlong", {"\xC0\xAF"}, "\xC0\xAF", 0xC0},
      {"cp1252-surrogate", {"\xED\xA0\x80"}, "\xED\xA0\x80", 0xED},
      {"cp1252-au-dela", {"\xF4\x90\x80\x80"}, "\xF4\x90\x80\x80", 0xF4},
      {"melange", {"§", "\xE9t\xE9", "é"}, "\xA7 \xE9t\xE9 \xE9", qv::kLettreParagraphe},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    std::string ligne = qv::JoindreArguments(c.arguments);
    EXPECT_EQ(ligne, c.ligne);
    qv::RequeteLancement r;
    std::string err;
    // Every joined line must parse; only the first letter is checked here.
    ASSERT_TRUE(qv::AnalyserRequete(ligne, &r, &err)) << err;
    EXPECT_EQ(r.lettre, c.lettre);
  }
}

TEST(Lancement, FormesDeLaLigneDeCommande) {
  const std::string id31(31, 'a');
  const std::string id32(32, 'a');
  struct Cas {
    const char* id;
    std::string ligne;
    bool ok;
    unsigned char lettre;
    std::string parametre;
    std::string identifiant;
    bool fichier;
  };
  // Only "?x", "?0" and "?I" mark an instance identifier, kept in its own case with
  // identifiantFichier set. An upper-case "?X" is no form, 31 characters fit and 32 are dropped.
  // X, or Y with one character, before "?x" yields the identifier without the file flag; a
  // lower-case x or P yields none.
  const Cas cas[] = {
      {"vide", "", true, 0, "", "", false},
      {"minuscules", "p12ab", true, 'P', "12AB", "", false},
      {"accent-garde", "p\xE9", true, 'P', "\xE9", "", false},
      {"q-x2", "?x2", true, '?', "X2", "2", true},
      {"q-0", "?0Inst-1", true, '?', "0INST-1", "Inst-1", true},
      {"q-I", "?Iab_c", true, '?', "IAB_C", "ab_c", true},
      {"q-X-majuscule", "?X2", true, '?', "X2", "", false},
      {"q-x-seul", "?x", true, '?', "X", "", false},
      {"q-31", "?x" + id31, true, '?', "X" + std::string(31, 'A'), id31, true},
      {"q-32-ignore", "?x" + id32, true, '?', "X" + std::string(32, 'A'), "", false},
      {"X-q-x", "X?xposte2", true, 'X', "?XPOSTE2", "poste2", false},
      {"Y-a-q-x", "Ya?xposte2", true, 'Y', "A?XPOSTE2", "poste2", false},
      {"x-minuscule-pas-une-forme", "x?xposte2", true, 'X', "?XPOSTE2", "", false},
      {"P-pas-une-forme", "P?xposte2", true, 'P', "?XPOSTE2", "", false},
      {"X-sans-x", "X?Xposte2", true, 'X', "?XPOSTE2", "", false},
      {"espace-refuse", "?xa b", false, 0, "", "", false},
      {"accent-refuse", "?xa\xE9", false, 0, "", "", false},
      {"point-refuse", "Z?x..", false, 0, "", "", false},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    qv::RequeteLancement r;
    std::string err;
    bool ok = qv::AnalyserRequete(c.ligne, &r, &err);
    ASSERT_EQ(ok, c.ok) << err;
    // A refused identifier gives this error; the other fields are not checked then.
    if (!ok) {
      EXPECT_NE(err.find("Identifiant d'instance refus"), std::string::npos) << err;
      continue;
    }
    EXPECT_EQ(r.lettre, c.lettre);
    EXPECT_EQ(r.parametre, c.parametre);
    EXPECT_EQ(r.identifiant, c.identifiant);
    EXPECT_EQ(r.identifiantFichier, c.fichier);
  }
}

TEST(Lancement, ParametreCoupeA1023) {
  qv::RequeteLancement r;
  std::string err;
  // Cases just below, at and above the limit; the parameter is upper-cased and cut to
  // kParametreMax.
  for (std::size_t n : {qv::kParametreMax - 1, qv::kParametreMax, qv::kParametreMax + 1}) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(qv::AnalyserRequete("P" + std::string(n, 'z'), &r, &err));
    EXPECT_EQ(r.parametre, std::string(std::min(n, qv::kParametreMax), 'Z'));
  }
}

// The fixed prefix is 13 characters, so a suffix of up to 18 makes a 31-character name; 19 or more
// is dropped and leaves just the prefix.
TEST(Lancement, NomDeClasseLimiteA31Caracteres) {
  EXPECT_EQ(qv::NomClassePrincipale(""), "QUORVANE:MAIN");
  EXPECT_EQ(qv::NomClassePrincipale("2"), "QUORVANE:MAIN2");
  EXPECT_EQ(qv::NomClassePrincipale(std::string(18, 'b')), "QUORVANE:MAIN" + std::string(18, 'b'));
  EXPECT_EQ(qv::NomClassePrincipale(std::string(19, 'b')), "QUORVANE:MAIN");
  EXPECT_EQ(qv::NomClassePrincipale(std::string(31, 'b')), "QUORVANE:MAIN");
}

}  // namespace
