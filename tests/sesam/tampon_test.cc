// Tests of sesam/tampon: the length encoding, every read and edit against
// hand-written bytes, growth across the 127/128 length boundaries, refusal
// when the capacity is short (the buffer left byte-identical), truncated and
// lying lengths, labels, the walk and the dump.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/texte.h"
#include "platform/ui.h"
#include "sesam/tampon.h"

using namespace std::string_literals;
using qv::Edition;

namespace {

// A hand-written base: 1100 ("ab", ""), 0001 ("x"), 1100 ("z").
const std::string kBase =
    "\x04\x4C\x04\x02"
    "ab\x00"
    "\x00\x01\x02\x01x"
    "\x04\x4C\x02\x01z"s;

// A group from its identifier and fields, lengths in the shortest form (the
// encoder itself is checked against golden bytes below).
std::string Groupe(uint16_t ident, const std::vector<std::string>& champs) {
  // Each field is written as its length in the shortest encoding, then its bytes. The group is
  // then its two-byte identifier, high byte first, the length of all its fields, and the fields.
  std::string zone;
  for (const auto& c : champs) {
    qv::EcrireLongueur(c.size(), &zone);
    zone += c;
  }
  std::string g;
  g.push_back(static_cast<char>(ident >> 8));
  g.push_back(static_cast<char>(ident & 0xFF));
  qv::EcrireLongueur(zone.size(), &g);
  return g + zone;
}

// Builds a buffer of the given capacity holding the given bytes. The capacity is what the edits
// check their growth against.
qv::TamponSsv Tampon(const std::string& octets, std::size_t capacite = 1024) {
  qv::TamponSsv t = qv::NouveauTampon(capacite);
  t.octets = octets;
  return t;
}

// Shows bytes as uppercase hexadecimal pairs, so a failing comparison prints readable bytes.
std::string Hex(const std::string& s) {
  static const char* h = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    out += h[c >> 4];
    out += h[c & 15];
    out += ' ';
  }
  return out;
}

// ---- Length encoding ----------------------------------------------------------------

TEST(TamponLongueur, LaFormeLaPlusCourteFaitLAllerRetour) {
  struct Cas {
    uint64_t valeur;
    std::string octets;
  } cas[] = {
      {0, "\x00"s},          {127, "\x7F"},           {128, "\x81\x80"},
      {129, "\x81\x81"},     {255, "\x81\xFF"},       {256, "\x82\x01\x00"s},
      {300, "\x82\x01\x2C"}, {65535, "\x82\xFF\xFF"}, {65536, "\x83\x01\x00\x00"s},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.valeur);
    std::string out;
    qv::EcrireLongueur(c.valeur, &out);
    EXPECT_EQ(Hex(out), Hex(c.octets));
    EXPECT_EQ(qv::TailleLongueur(c.valeur), c.octets.size());
    // Read back inside a buffer large enough for the value it announces.
    std::string t = c.octets + std::string(c.valeur, 'a');
    uint64_t v = 99;
    std::size_t taille = 0;
    // The limit passed is the whole buffer, so every encoding is read back with room for the data
    // it announces.
    ASSERT_TRUE(qv::LireLongueur(t, 0, t.size(), &v, &taille));
    EXPECT_EQ(v, c.valeur);
    EXPECT_EQ(taille, c.octets.size());
  }
}

TEST(TamponLongueur, RefuseLesEncodagesCoupesOuTropLongs) {
  struct Cas {
    const char* id;
    std::string octets;
    std::size_t limite;
  } cas[] = {
      {"empty", "", 0},
      {"0x80 has no byte count", "\x80\x05"s, 2},
      {"count runs past the limit", "\x82\x01"s, 2},
      {"value past the limit", "\x81\x10"s, 15},
      {"127 value bytes", "\xFF" + std::string(127, '\xFF'), 128},
      {"nine bytes that overflow", "\x89\x01\x00\x00\x00\x00\x00\x00\x00\x00"s, 10},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    uint64_t v = 0;
    std::size_t taille = 0;
    // Each refused encoding is rejected from offset 0 with its own limit.
    EXPECT_FALSE(qv::LireLongueur(c.octets, 0, c.limite, &v, &taille));
  }
  // Leading zero bytes are a longer form of a small value: readable.
  uint64_t v = 0;
  std::size_t taille = 0;
  const std::string zeros = "\x84\x00\x00\x00\x02"s;
  // 84 00 00 00 02 gives 2, consuming all 5 bytes: the shortest form is not required when reading.
  ASSERT_TRUE(qv::LireLongueur(zeros, 0, zeros.size(), &v, &taille));
  EXPECT_EQ(v, 2u);
  EXPECT_EQ(taille, 5u);
}

// ---- Searching ----------------------------------------------------------------------

TEST(TamponLecture, TrouveGroupesChampsEtOccurrences) {
  // In kBase, group 1100 takes offsets 0 to 6, group 1 offsets 7 to 11, and the second 1100
  // offsets 12 to 16. That is 17 bytes in all.
  EXPECT_EQ(qv::PositionGroupe(kBase, 1100, 1), 0u);
  EXPECT_EQ(qv::PositionGroupe(kBase, 1, 1), 7u);
  // Occurrence 2, separated from the first by another group.
  EXPECT_EQ(qv::PositionGroupe(kBase, 1100, 2), 12u);
  // A missing occurrence, including occurrence 0, gives the buffer's size rather than a separate
  // error value.
  EXPECT_EQ(qv::PositionGroupe(kBase, 1100, 3), kBase.size());
  EXPECT_EQ(qv::PositionGroupe(kBase, 1100, 0), kBase.size());
  EXPECT_EQ(qv::GroupeExiste(kBase, 1100, 2), 1);
  EXPECT_EQ(qv::GroupeExiste(kBase, 9999, 1), 0);

  // Family: identifier / bloc.
  EXPECT_EQ(qv::PositionGroupeFamille(kBase, 1150, 100, 2), 12u);
  EXPECT_EQ(qv::PositionGroupeFamille(kBase, 5, 10, 1), 7u);
  EXPECT_EQ(qv::PositionGroupeFamille(kBase, 1150, 10, 1), kBase.size());
  EXPECT_EQ(qv::PositionGroupeFamille(kBase, 1100, 0, 1), kBase.size());

  std::string_view d;
  // Field 2 of the first 1100 exists with no bytes: it is found (1) with an empty view. Field 3
  // and field 0 are not found.
  ASSERT_EQ(qv::LireDonneesChamp(kBase, 1100, 1, 1, &d), 1);
  EXPECT_EQ(d, "ab");
  ASSERT_EQ(qv::LireDonneesChamp(kBase, 1100, 1, 2, &d), 1);
  EXPECT_EQ(d, "");
  EXPECT_EQ(qv::LireDonneesChamp(kBase, 1100, 1, 3, &d), 0);
  EXPECT_EQ(qv::LireDonneesChamp(kBase, 1100, 1, 0, &d), 0);
  ASSERT_EQ(qv::LireDonneesChamp(kBase, 1100, 2, 1, &d), 1);
  EXPECT_EQ(d, "z");
  qv::ChampLu c;
  // The position read for group 1 points at its data byte, offset 11. That comes after two
  // identifier bytes, the group length and the field length, all starting from offset 7.
  ASSERT_EQ(qv::LireChampGroupe(kBase, 1, 1, 1, &c), 1);
  EXPECT_EQ(c.donnees, 11u);
  EXPECT_EQ(c.longueur, 1u);

  qv::GroupeLu g;
  // Reading the group at offset 7 gives identifier 1, a content length of 2 and the next group at
  // 12.
  ASSERT_TRUE(qv::LireGroupe(kBase, 7, &g));
  EXPECT_EQ(g.ident, 1);
  EXPECT_EQ(g.longueur, 2u);
  EXPECT_EQ(g.suivant, 12u);
  EXPECT_TRUE(qv::TamponValide(kBase));
}

TEST(TamponLecture, ChampsNumeriquesLusSur64Bits) {
  struct Cas {
    const char* id;
    std::string champ;
    int trouve;
    int64_t valeur;
  } cas[] = {
      {"zero", "0", 1, 0},
      {"1234", "1234", 1, 1234},
      {"11 digits past 32 bits", "99999999999", 1, 99999999999LL},
      {"leading zeros", "00000000042", 1, 42},
      {"12 digits", "100000000000", 0, 0},
      {"empty", "", 0, 0},
      {"sign", "-5", 0, 0},
      {"letter", "12a", 0, 0},
      {"space", " 12", 0, 0},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    // The value is placed in field 2 behind a field "x", so the read has to walk past a field
    // first.
    const std::string t = Groupe(1120, {"x", c.champ});
    int64_t v = -1;
    // At most 11 digits are accepted. Empty input, a sign, a letter or a leading space is refused,
    // and the output is set to 0, not left unchanged.
    EXPECT_EQ(qv::LireChampNumerique(t, 1120, 1, 2, &v), c.trouve);
    EXPECT_EQ(v, c.valeur);
  }
  int64_t v = -1;
  // An absent group also sets the output to 0.
  EXPECT_EQ(qv::LireChampNumerique(kBase, 1120, 1, 1, &v), 0);
  EXPECT_EQ(v, 0);
}

// Every read refuses lengths that claim more than the bytes left; an edit on
// such a buffer leaves it byte-identical.
TEST(TamponLecture, LesLongueursTronqueesOuMensongeresSontRefusees) {
  struct Cas {
    const char* id;
    std::string octets;
    // For the two "second group" cases the first 12 bytes are sound, so the fault begins at 12 and
    // the faulty group is occurrence 2 of 1100.
    std::size_t valides;  // offset where the fault starts
    bool groupeLisible;   // the group's own length holds: it can be deleted whole
  } cas[] = {
      {"one byte", "\x04"s, 0, false},
      {"identifier only", "\x04\x4C"s, 0, false},
      {"group length past the end", "\x04\x4C\x05\x01z"s, 0, false},
      {"group length 0x80", "\x04\x4C\x80\x01z"s, 0, false},
      {"huge group length", "\x04\x4C\x88\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01z"s, 0, false},
      {"field past its group", "\x04\x4C\x02\x05zzzzz"s, 0, true},
      {"field length cut in the group", "\x04\x4C\x01\x81\x05"s, 0, true},
      {"second group lies", kBase.substr(0, 12) + "\x04\x4C\x09\x01z"s, 12, false},
      {"second group cut", kBase.substr(0, 13), 12, false},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    std::size_t fin = 99;
    EXPECT_FALSE(qv::TamponValide(c.octets, &fin));
    // TamponValide reports through fin where the buffer stops being readable.
    EXPECT_EQ(fin, c.valides);
    // Nothing is read at or past the fault.
    std::string_view d;
    EXPECT_EQ(qv::LireDonneesChamp(c.octets, 1100, c.valides ? 2 : 1, 1, &d), 0);
    qv::TamponSsv t = Tampon(c.octets);
    const int occ = c.valides ? 2 : 1;
    // The edits that touch a field never report Faite on these buffers.
    EXPECT_NE(qv::DefinirChamp(t, 1100, occ, 1, "longer data"), Edition::Faite);
    EXPECT_NE(qv::AjouterAuChamp(t, 1100, occ, 1, 2, "more"), Edition::Faite);
    // Where the group's own length holds, the whole group can still be deleted, so that case is
    // not asserted.
    if (!c.groupeLisible) {
      EXPECT_EQ(qv::SupprimerGroupe(t, 1100, occ), Edition::Absente);
    }
    // Appending behind bytes that cannot be walked would lose the group.
    EXPECT_EQ(qv::SSV_Insert_struct_before(t, 7777, 1, 7, 2), Edition::Invalide);
    EXPECT_EQ(qv::SSV_Insert_struct_after(t, 7777, 1, 7, 2), Edition::Invalide);
    // Whatever the edits returned, the bytes are unchanged.
    EXPECT_EQ(Hex(t.octets), Hex(c.octets));
    // The dump and the labels stop at the fault.
    std::string l;
    // Field 4 in the "second group" cases, or field 1 otherwise, would fall inside the faulty
    // group.
    EXPECT_FALSE(qv::LibelleChamp(c.octets, c.valides ? 4 : 1, &l));
    EXPECT_NE(qv::TexteDump(c.octets, false).find("illisibles"), std::string::npos);
  }
}

TEST(TamponLecture, LeParcoursVisiteLesGroupesDansLOrdreJusquADemandeDArret) {
  std::vector<std::string> vus;
  // The callback receives the identifier, the offset and the bytes left from that offset to the
  // end: 17, 10 and 5 for kBase. Returning false asks for the walk to continue.
  auto noter = [&](uint16_t i, std::size_t pos, std::size_t reste) {
    vus.push_back(std::to_string(i) + "@" + std::to_string(pos) + "+" + std::to_string(reste));
    return false;
  };
  EXPECT_TRUE(qv::ParcourirGroupes(kBase, noter));
  EXPECT_EQ(vus, (std::vector<std::string>{"1100@0+17", "1@7+10", "1100@12+5"}));

  vus.clear();
  // Returning true at group 1 stops the walk after two groups, and the walk still reports success.
  EXPECT_TRUE(qv::ParcourirGroupes(kBase, [&](uint16_t i, std::size_t p, std::size_t r) {
    noter(i, p, r);
    return i == 1;
  }));
  EXPECT_EQ(vus.size(), 2u);

  vus.clear();
  // A buffer cut inside its third group is walked as far as the second and reported as failed.
  EXPECT_FALSE(qv::ParcourirGroupes(kBase.substr(0, 14), noter));
  EXPECT_EQ(vus.size(), 2u);
}

TEST(TamponLecture, LibellesEtExtraitsComptentAuTraversDesGroupes) {
  // Group 7 is added with fields of 28 and 29 bytes, so the 28-byte extract limit is reached
  // exactly once.
  const std::string t = kBase + Groupe(7, {std::string(28, 'a'), std::string(29, 'b')});
  struct Cas {
    int n;
    const char* libelle;
    std::string extrait;
  } cas[] = {
      {1, "1100-1", "ab"},
      {2, "1100-2", ""},
      {3, "0001-1", "x"},
      {4, "1100-1", "z"},
      {5, "0007-1", std::string(28, 'a')},
      {6, "0007-2", std::string(28, 'b') + "..."},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.n);
    std::string l, e;
    ASSERT_TRUE(qv::LibelleChamp(t, c.n, &l));
    EXPECT_EQ(l, c.libelle);
    ASSERT_TRUE(qv::ExtraitChamp(t, c.n, &e));
    EXPECT_EQ(e, c.extrait);
  }
  std::string l;
  // Field 7 and field 0 are out of range; LibelleGroupe counts groups in the same way, 1 to 4
  // here.
  EXPECT_FALSE(qv::LibelleChamp(t, 7, &l));
  EXPECT_FALSE(qv::LibelleChamp(t, 0, &l));
  EXPECT_FALSE(qv::ExtraitChamp(t, 7, &l));
  ASSERT_TRUE(qv::LibelleGroupe(t, 2, &l));
  EXPECT_EQ(l, "0001");
  ASSERT_TRUE(qv::LibelleGroupe(t, 4, &l));
  EXPECT_EQ(l, "0007");
  EXPECT_FALSE(qv::LibelleGroupe(t, 5, &l));
  // Padding to four digits is a minimum: 65535 is shown whole.
  ASSERT_TRUE(qv::LibelleGroupe(Groupe(65535, {"a"}), 1, &l));
  EXPECT_EQ(l, "65535");
}

// ---- Dump ---------------------------------------------------------------------------

TEST(TamponDump, EcritLesLignesDocumentees) {
  // Each group starts with two newlines and its content length as three digits. Each field line
  // gives its number, its length and its bytes between angle brackets. The group identifier is not
  // padded here.
  EXPECT_EQ(qv::TexteDump(kBase, false),
            "\n\nIdent. Structure = 1100, (longueur = 004)"
            "\nChamp 001, (002)  <ab>"
            "\nChamp 002, (000)  <>"
            "\n\nIdent. Structure = 1, (longueur = 002)"
            "\nChamp 001, (001)  <x>"
            "\n\nIdent. Structure = 1100, (longueur = 002)"
            "\nChamp 001, (001)  <z>");
  // With numbering, group headers carry their own count while field lines count across the whole
  // buffer: 001 to 004.
  EXPECT_EQ(qv::TexteDump(kBase, true),
            "\n\n001 :  Ident. Structure = 1100, (longueur = 004)"
            "\n001 :  Champ 001, (002)  <ab>"
            "\n002 :  Champ 002, (000)  <>"
            "\n\n002 :  Ident. Structure = 1, (longueur = 002)"
            "\n003 :  Champ 001, (001)  <x>"
            "\n\n003 :  Ident. Structure = 1100, (longueur = 002)"
            "\n004 :  Champ 001, (001)  <z>");
  std::string champ;
  // A single field is dumped with its group identifier and occurrence. A field that does not exist
  // gives false.
  ASSERT_TRUE(qv::TexteDumpChamp(kBase, 1100, 2, 1, &champ));
  EXPECT_EQ(champ, "\nStruct 1100 (#2) Champ 001, (001)  <z>");
  EXPECT_FALSE(qv::TexteDumpChamp(kBase, 1100, 2, 2, &champ));
  EXPECT_EQ(qv::TexteDump("", false), "");
}

TEST(TamponDump, UnChampLongMontreSaLongueurEtSes128PremiersOctets) {
  std::string donnees;
  for (int i = 0; i < 300; ++i) donnees += static_cast<char>('A' + i % 26);
  const std::string t = Groupe(3700, {donnees});
  // 303 is the 300 data bytes plus the three bytes of their length, 82 01 2C. Only the first 128
  // data bytes are printed.
  EXPECT_EQ(qv::TexteDump(t, false),
            "\n\nIdent. Structure = 3700, (longueur = 303)"
            "\nChamp 001, (300)  <" +
                donnees.substr(0, 128) + ">");
}

// ---- Editing ------------------------------------------------------------------------

// The bytes each edit of kBase must give, written by hand.
TEST(TamponEdition, ChaqueOperationDonneLesOctetsDeReference) {
  // The three groups of kBase, cut at offsets 7 and 12, from which the expected buffers are
  // assembled.
  const std::string g1 = kBase.substr(0, 7), g2 = kBase.substr(7, 5), g3 = kBase.substr(12);
  using Op = std::function<Edition(qv::TamponSsv&, long*)>;
  struct Cas {
    const char* id;
    Op op;
    Edition etat;
    long variation;
    std::string attendu;
  } cas[] = {
      {"set grows", [](auto& t, long* v) { return qv::DefinirChamp(t, 1100, 1, 2, "xyz", v); },
       Edition::Faite, 3,
       "\x04\x4C\x07\x02"
       "ab\x03xyz"s +
           g2 + g3},
      {"set shrinks", [](auto& t, long* v) { return qv::DefinirChamp(t, 1100, 2, 1, "", v); },
       Edition::Faite, -1, g1 + g2 + "\x04\x4C\x01\x00"s},
      {"set same size", [](auto& t, long* v) { return qv::DefinirChamp(t, 1, 1, 1, "y", v); },
       Edition::Faite, 0, g1 + "\x00\x01\x02\x01y"s + g3},
      {"set at a known offset",
       [](auto& t, long* v) { return qv::DefinirChampA(t, 12, 1, "zz", v); }, Edition::Faite, 1,
       g1 + g2 + "\x04\x4C\x03\x02zz"s},
      {"set field 3 of 2", [](auto& t, long* v) { return qv::DefinirChamp(t, 1100, 1, 3, "a", v); },
       Edition::Absente, 0, kBase},
      {"set missing group",
       [](auto& t, long* v) { return qv::DefinirChamp(t, 1100, 3, 1, "a", v); }, Edition::Absente,
       0, kBase},
      {"set at an offset that is no group",
       [](auto& t, long* v) { return qv::DefinirChampA(t, 17, 1, "a", v); }, Edition::Absente, 0,
       kBase},
      {"numeric 0", [](auto& t, long* v) { return qv::DefinirChampNumerique(t, 1100, 2, 1, 0, v); },
       Edition::Faite, 0,
       g1 + g2 +
           "\x04\x4C\x02\x01"
           "0"s},
      {"numeric 1234",
       [](auto& t, long* v) { return qv::DefinirChampNumerique(t, 1100, 2, 1, 1234, v); },
       Edition::Faite, 3,
       g1 + g2 +
           "\x04\x4C\x05\x04"
           "1234"s},
      {"numeric 11 digits",
       [](auto& t, long* v) { return qv::DefinirChampNumerique(t, 1, 1, 1, 99999999999LL, v); },
       Edition::Faite, 10,
       g1 +
           "\x00\x01\x0C\x0B"
           "99999999999"s +
           g3},
      {"numeric negative",
       [](auto& t, long* v) { return qv::DefinirChampNumerique(t, 1100, 2, 1, -1, v); },
       Edition::Invalide, 0, kBase},
      {"numeric 12 digits",
       [](auto& t, long* v) { return qv::DefinirChampNumerique(t, 1, 1, 1, 100000000000LL, v); },
       Edition::Invalide, 0, kBase},
      {"add in front",
       [](auto& t, long* v) { return qv::AjouterAuChamp(t, 1100, 1, 1, qv::kAjoutDevant, "X", v); },
       Edition::Faite, 1, "\x04\x4C\x05\x03Xab\x00"s + g2 + g3},
      {"add behind", [](auto& t, long* v) { return qv::AjouterAuChamp(t, 1100, 1, 1, 2, "X", v); },
       Edition::Faite, 1,
       "\x04\x4C\x05\x03"
       "abX\x00"s +
           g2 + g3},
      {"add to an empty field",
       [](auto& t, long* v) { return qv::AjouterAuChamp(t, 1100, 1, 2, 0, "Q", v); },
       Edition::Faite, 1,
       "\x04\x4C\x05\x02"
       "ab\x01Q"s +
           g2 + g3},
      {"add to a missing field",
       [](auto& t, long* v) { return qv::AjouterAuChamp(t, 1, 1, 2, 1, "Q", v); }, Edition::Absente,
       0, kBase},
      {"delete first", [](auto& t, long* v) { return qv::SupprimerGroupe(t, 1100, 1, v); },
       Edition::Faite, -7, g2 + g3},
      {"delete second occurrence",
       [](auto& t, long* v) { return qv::SupprimerGroupe(t, 1100, 2, v); }, Edition::Faite, -5,
       g1 + g2},
      {"delete missing", [](auto& t, long* v) { return qv::SupprimerGroupe(t, 9, 1, v); },
       Edition::Absente, 0, kBase},
      {"create", [](auto& t, long* v) { return qv::CreerGroupe(t, 3700, 3, v); }, Edition::Faite, 6,
       kBase + "\x0E\x74\x03\x00\x00\x00"s},
      {"create 128 fields", [](auto& t, long* v) { return qv::CreerGroupe(t, 7, 128, v); },
       Edition::Faite, 132, kBase + "\x00\x07\x81\x80"s + std::string(128, '\0')},
      {"create 0 fields", [](auto& t, long* v) { return qv::CreerGroupe(t, 7, 0, v); },
       Edition::Invalide, 0, kBase},
      {"insert before",
       [](auto& t, long* v) { return qv::SSV_Insert_struct_before(t, 1, 1, 7, 2, v); },
       Edition::Faite, 5, g1 + "\x00\x07\x02\x00\x00"s + g2 + g3},
      {"insert before the first",
       [](auto& t, long* v) { return qv::SSV_Insert_struct_before(t, 1100, 1, 7, 1, v); },
       Edition::Faite, 4, "\x00\x07\x01\x00"s + kBase},
      {"insert before a missing group appends",
       [](auto& t, long* v) { return qv::SSV_Insert_struct_before(t, 9, 1, 7, 2, v); },
       Edition::Faite, 5, kBase + "\x00\x07\x02\x00\x00"s},
      {"insert after",
       [](auto& t, long* v) { return qv::SSV_Insert_struct_after(t, 1100, 1, 7, 2, v); },
       Edition::Faite, 5, g1 + "\x00\x07\x02\x00\x00"s + g2 + g3},
      {"insert after the last",
       [](auto& t, long* v) { return qv::SSV_Insert_struct_after(t, 1100, 2, 7, 1, v); },
       Edition::Faite, 4, kBase + "\x00\x07\x01\x00"s},
      {"insert after a missing group appends",
       [](auto& t, long* v) { return qv::SSV_Insert_struct_after(t, 9, 1, 7, 1, v); },
       Edition::Faite, 4, kBase + "\x00\x07\x01\x00"s},
      {"insert at a group's offset",
       [](auto& t, long* v) { return qv::InsererGroupeA(t, 7, 7, 2, v); }, Edition::Faite, 5,
       g1 + "\x00\x07\x02\x00\x00"s + g2 + g3},
      {"insert at the end", [](auto& t, long* v) { return qv::InsererGroupeA(t, 17, 7, 1, v); },
       Edition::Faite, 4, kBase + "\x00\x07\x01\x00"s},
      {"insert inside a group", [](auto& t, long* v) { return qv::InsererGroupeA(t, 3, 7, 1, v); },
       Edition::Invalide, 0, kBase},
      {"insert past the end", [](auto& t, long* v) { return qv::InsererGroupeA(t, 18, 7, 1, v); },
       Edition::Invalide, 0, kBase},
      {"insert 0 fields",
       [](auto& t, long* v) { return qv::SSV_Insert_struct_before(t, 1, 1, 7, 0, v); },
       Edition::Invalide, 0, kBase},
      {"insert 127 fields",
       [](auto& t, long* v) { return qv::SSV_Insert_struct_after(t, 1, 1, 7, 127, v); },
       Edition::Faite, 130, g1 + g2 + "\x00\x07\x7F"s + std::string(127, '\0') + g3},
  };
  // Each case starts from a fresh copy of kBase with a capacity of 1024. The change reported and
  // the actual change in size must agree.
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    qv::TamponSsv t = Tampon(kBase);
    long variation = 999;
    EXPECT_EQ(c.op(t, &variation), c.etat);
    EXPECT_EQ(variation, c.variation);
    EXPECT_EQ(Hex(t.octets), Hex(c.attendu));
    EXPECT_EQ(static_cast<long>(t.octets.size()), static_cast<long>(kBase.size()) + c.variation);
  }
}

// A group of 128 fields or more is refused before anything moves, with the
// box the system showed.
TEST(TamponEdition, InsererUnGroupeDe128ChampsEstRefuseAvecLaBoite) {
  // The scripted UI expects exactly three "Erreur interne" boxes, each answered with OK. Any other
  // box is reported as a test failure.
  plat::UiScriptee ui;
  ui.surEchec = [](const std::string& m) { ADD_FAILURE() << m; };
  ui.attendreBoite("Erreur interne", plat::IDOK);
  ui.attendreBoite("Erreur interne", plat::IDOK);
  ui.attendreBoite("Erreur interne", plat::IDOK);
  plat::fixerUi(&ui);
  qv::TamponSsv t = Tampon(kBase);
  long v = 1;
  // CreerGroupe accepts 128 fields, but the three insertion calls refuse 128 or more, each with a
  // box. They report a change of 0 and leave the bytes as they were.
  EXPECT_EQ(qv::SSV_Insert_struct_before(t, 1, 1, 7, 128, &v), Edition::Invalide);
  EXPECT_EQ(qv::InsererGroupeA(t, 7, 7, 200, &v), Edition::Invalide);
  EXPECT_EQ(qv::SSV_Insert_struct_after(t, 1, 1, 7, 128, &v), Edition::Invalide);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(Hex(t.octets), Hex(kBase));
  plat::fixerUi(nullptr);
  std::string err;
  EXPECT_TRUE(ui.verifier(&err)) << err;
  // The text of each box names the entry point that refused.
  ASSERT_EQ(ui.invites.size(), 3u);
  EXPECT_NE(ui.invites[0].find("SSV_Insert_struct_before"), std::string::npos) << ui.invites[0];
  EXPECT_NE(ui.invites[2].find("SSV_Insert_struct_after"), std::string::npos) << ui.invites[2];
}

// Growing and shrinking a field across the 127/128 boundary of the field's
// length and of the group's length, with a group behind it that must stay
// intact and reachable.
TEST(TamponEdition, GranditAuTraversDesBornesDeLongueur) {
  const std::string apres = Groupe(9, {"fin"});
  struct Cas {
    const char* id;
    std::size_t avant, ensuite;  // field sizes
    long variation;
  } cas[] = {
      {"group 127 -> 128, field stays short", 126, 127, 2},   // +1 data, +1 group length byte
      {"field 127 -> 128, group already long", 127, 128, 2},  // +1 data, +1 field length byte
      {"both cross at once", 126, 128, 4},
      {"both shrink back", 128, 126, -4},
      {"field and group cross 255/256", 250, 260, 12},
      {"field 128 -> 127", 128, 127, -2},
      {"to empty from 300", 300, 0, -304},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    const std::string initial = Groupe(1110, {std::string(c.avant, 'a')}) + apres;
    const std::string attendu = Groupe(1110, {std::string(c.ensuite, 'b')}) + apres;
    qv::TamponSsv t = Tampon(initial, 2048);
    long v = 0;
    ASSERT_EQ(qv::DefinirChamp(t, 1110, 1, 1, std::string(c.ensuite, 'b'), &v), Edition::Faite);
    EXPECT_EQ(v, c.variation);
    EXPECT_EQ(static_cast<long>(attendu.size() - initial.size()), c.variation);
    EXPECT_EQ(Hex(t.octets), Hex(attendu));
    std::string_view d;
    // The group behind the edited one must still be found, which proves the group length was
    // rewritten to match.
    ASSERT_EQ(qv::LireDonneesChamp(t.octets, 9, 1, 1, &d), 1);
    EXPECT_EQ(d, "fin");
  }
  // Adding one byte to a 127-byte field, in a group of two fields.
  const std::string initial = Groupe(1110, {"x", std::string(127, 'a')});
  qv::TamponSsv t = Tampon(initial);
  long v = 0;
  ASSERT_EQ(qv::AjouterAuChamp(t, 1110, 1, 2, qv::kAjoutDevant, "b", &v), Edition::Faite);
  EXPECT_EQ(Hex(t.octets), Hex(Groupe(1110, {"x", "b" + std::string(127, 'a')})));
  EXPECT_EQ(v, 2);
}

// An edit that would not fit is refused before anything moves; one byte more
// of capacity and it is done.
TEST(TamponEdition, UneCapaciteCourteLaisseLeTamponIdentiqueOctetParOctet) {
  using Op = std::function<Edition(qv::TamponSsv&)>;
  const std::string long127 = Groupe(5, {std::string(126, 'a')});
  struct Cas {
    const char* id;
    std::string initial;
    Op op;
    // How many bytes the edit adds to the initial buffer.
    std::size_t croissance;
  } cas[] = {
      {"set", kBase, [](auto& t) { return qv::DefinirChamp(t, 1100, 1, 2, "xyz"); }, 3},
      {"set across 127/128", long127,
       [](auto& t) { return qv::DefinirChamp(t, 5, 1, 1, std::string(128, 'b')); }, 4},
      {"numeric", kBase, [](auto& t) { return qv::DefinirChampNumerique(t, 1, 1, 1, 1234); }, 3},
      {"add", kBase, [](auto& t) { return qv::AjouterAuChamp(t, 1, 1, 1, 1, "ab"); }, 2},
      {"create", kBase, [](auto& t) { return qv::CreerGroupe(t, 7, 3); }, 6},
      {"insert before", kBase, [](auto& t) { return qv::SSV_Insert_struct_before(t, 1, 1, 7, 2); },
       5},
      {"insert at", kBase, [](auto& t) { return qv::InsererGroupeA(t, 0, 7, 2); }, 5},
      {"insert after", kBase, [](auto& t) { return qv::SSV_Insert_struct_after(t, 1, 1, 7, 2); },
       5},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    // One byte short of the growth gives Place with the buffer unchanged. Exactly enough capacity
    // gives Faite and fills the buffer completely.
    qv::TamponSsv court = Tampon(c.initial, c.initial.size() + c.croissance - 1);
    EXPECT_EQ(c.op(court), Edition::Place);
    EXPECT_EQ(Hex(court.octets), Hex(c.initial));
    qv::TamponSsv juste = Tampon(c.initial, c.initial.size() + c.croissance);
    EXPECT_EQ(c.op(juste), Edition::Faite);
    EXPECT_EQ(juste.octets.size(), juste.capacite);
  }
  // Shrinking never needs room, even in a full buffer.
  qv::TamponSsv plein = Tampon(kBase, kBase.size());
  EXPECT_EQ(qv::DefinirChamp(plein, 1100, 1, 1, ""), Edition::Faite);
  EXPECT_EQ(qv::SupprimerGroupe(plein, 1, 1), Edition::Faite);
}

// The building pattern over a full invoice buffer: create each group with its
// fields empty, set those that carry a value, then read everything back.
TEST(TamponEdition, ConstruitUnTamponDeFactureJusquASaCapacite) {
  qv::TamponSsv t = qv::NouveauTampon(qv::kCapaciteTamponFacture);
  long longueur = 0;
  int actes = 0;
  for (;; ++actes) {
    long v = 0;
    const std::size_t pos = t.octets.size();
    // Each group is created at the current end with 12 empty fields. Its offset was taken just
    // before, so the fields can be set through DefinirChampA without searching.
    if (qv::CreerGroupe(t, 1120, 12, &v) != Edition::Faite) break;
    longueur += v;
    bool plein = false;
    for (int f = 1; f <= 12 && !plein; ++f) {
      // Field f holds the group's index, a dash and 2f 'x' characters: field 3 of group 5 is
      // "5-xxxxxx".
      const std::string valeur = std::to_string(actes) + "-" + std::string(f * 2, 'x');
      const Edition e = qv::DefinirChampA(t, pos, f, valeur, &v);
      // The loop stops at the first edit that needs more room. A creation that does not fit stops
      // it as well.
      plein = e == Edition::Place;
      if (e == Edition::Faite) longueur += v;
    }
    // When a set runs out of room, the counter has not yet moved on. Occurrence actes is then the
    // last complete group, and the partly filled one after it stays readable.
    if (plein) break;
  }
  // The buffer starts empty, so adding up the changes each edit reported must give its final size.
  EXPECT_EQ(static_cast<std::size_t>(longueur), t.octets.size());
  EXPECT_LE(t.octets.size(), qv::kCapaciteTamponFacture);
  EXPECT_GT(actes, 300);
  EXPECT_TRUE(qv::TamponValide(t.octets));
  for (int a : {1, 150, actes}) {
    SCOPED_TRACE(a);
    std::string_view d;
    ASSERT_EQ(qv::LireDonneesChamp(t.octets, 1120, a, 3, &d), 1);
    // Occurrence a was written while the counter was a - 1.
    EXPECT_EQ(d, std::to_string(a - 1) + "-xxxxxx");
  }
}

}  // namespace
