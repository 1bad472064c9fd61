// Tests of core/impression: the kinds of message 1025 over the print record
// (widths cut at N-1, N and N+1), the status line and lights of the module,
// and the print data file (exact size, golden offsets, round trip, refusals).
#include "core/impression.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/facade.h"
#include "platform/fichiers.h"
#include "tests/dossier_module.h"

namespace {

using Enreg = qv_contexte_facture;
using qv::EffetPanneau;

// The text of a fixed-width field, up to its NUL.
template <std::size_t N>
std::string T(const char (&champ)[N]) {
  // strnlen stops at N, so a field filled to its last byte with no NUL still gives at most N
  // characters and nothing past the array; a char[4] holding "AB\0\0" gives "AB".
  return std::string(champ, ::strnlen(champ, N));
}

// Takes every byte of the record, padding included, so comparing two results proves that nothing
// at all changed, not just the fields a case looks at.
std::string Octets(const Enreg& r) {
  return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}

// memset zeroes every byte, padding included, so two empty records are byte-for-byte equal under
// Octets.
Enreg Vide() {
  Enreg r;
  std::memset(&r, 0, sizeof r);
  return r;
}

// Builds the width cases: X(31) fills 31 of a 32-byte field and leaves room for its NUL.
std::string X(std::size_t n, char c = 'x') {
  return std::string(n, c);
}

// One message as AppliquerMessagePanneau takes it: a kind number and its text.
struct Message {
  int genre;
  std::string texte;
};

// ---------------------------------------------------------------------------
// The kinds of message 1025
// ---------------------------------------------------------------------------

// One row per family of kinds; the width cases give the last text that fits
// (N-1 with its NUL), then N and N+1, which change nothing.
TEST(Impression, GenresDuMessage1025) {
  // Each case starts from an empty record, applies avant in order, then applies message and checks
  // its effect and one field.
  struct Cas {
    const char* id;
    std::vector<Message> avant;  // applied first, each expected to change something
    Message message;
    EffetPanneau effet;
    // An extractor rather than a field pointer, so one table covers text fields, raw one-byte
    // fields and the two-byte rights field.
    std::function<std::string(const Enreg&)> champ;
    std::string attendu;  // the field afterwards (for Ignore: the record is unchanged too)
  };
  // Extractors shared by several rows; droits reads both raw bytes, because the one-character
  // kinds leave no terminator and a NUL between them must stay visible, as in droits-premier's
  // "A\0".
  auto psNom = [](const Enreg& r) { return T(r.ps.nom); };
  auto num = [](const Enreg& r) { return T(r.benef.num); };
  auto nom = [](const Enreg& r) { return T(r.benef.nom); };
  auto mutuelle = [](const Enreg& r) { return T(r.benef.mutuelle); };
  auto droits = [](const Enreg& r) { return std::string(r.benef.droits, 2); };
  auto listeNum = [](const Enreg& r) { return T(r.fse.num); };
  auto actes = [](const Enreg& r) { return T(r.fse.actes); };
  // Width rows follow one rule: text plus NUL must fit. ps.nom is 32 bytes, so 31 characters are
  // kept, while 32 or 33 are refused and "AVANT" stays. For the lists, "+" and the item count too:
  // 1397 characters plus "+1" make 1399, which fits the 1400-byte num field, but 1398 plus "+1"
  // would not.
  const Cas cas[] = {
      // Set: the text must be shorter than its field.
      {"fixer-31-sur-32", {}, {12, X(31)}, EffetPanneau::Silencieux, psNom, X(31)},
      {"fixer-32-sur-32", {{12, "AVANT"}}, {12, X(32)}, EffetPanneau::Ignore, psNom, "AVANT"},
      {"fixer-33-sur-32", {{12, "AVANT"}}, {12, X(33)}, EffetPanneau::Ignore, psNom, "AVANT"},
      {"identifiant-national",
       {},
       {915, X(31, '8')},
       EffetPanneau::Silencieux,
       [](const Enreg& r) { return T(r.ps.id_nat); },
       X(31, '8')},
      {"situation-4-sur-5",
       {},
       {56, "1234"},
       EffetPanneau::Silencieux,
       [](const Enreg& r) { return T(r.benef.situation); },
       "1234"},
      {"situation-5-sur-5",
       {},
       {56, "12345"},
       EffetPanneau::Ignore,
       [](const Enreg& r) { return T(r.benef.situation); },
       ""},
      {"adresse-assure-159",
       {},
       {44, X(159)},
       EffetPanneau::Silencieux,
       [](const Enreg& r) { return T(r.assu.adresse); },
       X(159)},
      {"adresse-assure-160",
       {},
       {44, X(160)},
       EffetPanneau::Ignore,
       [](const Enreg& r) { return T(r.assu.adresse); },
       ""},
      {"formules-dollars",
       {},
       {66, "A$B$$C"},
       EffetPanneau::Silencieux,
       [](const Enreg& r) { return T(r.benef.formules); },
       "A B  C"},
      {"montant",
       {},
       {112, "123.45"},
       EffetPanneau::Silencieux,
       [](const Enreg& r) { return T(r.hon.montant); },
       "123.45"},
      {"code-pds-2-sur-3",
       {},
       {103, "AB"},
       EffetPanneau::Silencieux,
       [](const Enreg& r) { return T(r.mt.code_PdS); },
       "AB"},
      {"code-pds-3-sur-3",
       {},
       {103, "ABC"},
       EffetPanneau::Ignore,
       [](const Enreg& r) { return T(r.mt.code_PdS); },
       ""},
      // Append without a separator: the key after the 13 characters of the number.
      {"numero-et-cle",
       {{27, X(13, '1')}},
       {28, "45"},
       EffetPanneau::Silencieux,
       num,
       X(13, '1') + "45"},
      {"numero-et-cle-trop-long",
       {{27, X(14, '1')}},
       {28, "45"},
       EffetPanneau::Ignore,
       num,
       X(14, '1')},
      {"numero-vide-puis-ajout", {}, {28, "45"}, EffetPanneau::Silencieux, num, "45"},
      {"nir-individuel",
       {{34, "2800"}},
       {35, "17"},
       EffetPanneau::Silencieux,
       [](const Enreg& r) { return T(r.benef.NIR_indiv); },
       "280017"},
      {"numero-assure",
       {{46, "1800"}},
       {47, "17"},
       EffetPanneau::Silencieux,
       [](const Enreg& r) { return T(r.assu.num); },
       "180017"},
      // Append after a separator, only when the field is not empty.
      {"date-et-rang",
       {{29, "01/02/1980"}},
       {30, "1"},
       EffetPanneau::Silencieux,
       [](const Enreg& r) { return T(r.benef.date_naissance); },
       "01/02/1980 1"},
      {"date-assure",
       {{48, "01/02/1950"}},
       {49, "2"},
       EffetPanneau::Silencieux,
       [](const Enreg& r) { return T(r.assu.date_naissance); },
       "01/02/1950 2"},
      {"nom-d-usage",
       {{22, "DUPONT"}},
       {33, "MARTIN"},
       EffetPanneau::Silencieux,
       nom,
       "DUPONT (MARTIN)"},
      {"nom-d-usage-sans-nom", {}, {33, "MARTIN"}, EffetPanneau::Silencieux, nom, "(MARTIN)"},
      // "DUPONT (" + text + ")": 9 characters around the text, 31 at most in all.
      {"nom-d-usage-31",
       {{22, "DUPONT"}},
       {33, X(22)},
       EffetPanneau::Silencieux,
       nom,
       "DUPONT (" + X(22) + ")"},
      {"nom-d-usage-32", {{22, "DUPONT"}}, {33, X(23)}, EffetPanneau::Ignore, nom, "DUPONT"},
      {"mutuelle-59",
       {{58, "AMC: 12345678"}},
       {59, "A"},
       EffetPanneau::Silencieux,
       mutuelle,
       "AMC: 12345678 A"},
      {"mutuelle-60", {{58, "M"}}, {60, "A"}, EffetPanneau::Silencieux, mutuelle, "M - A"},
      {"mutuelle-61", {{58, "M"}}, {61, "A"}, EffetPanneau::Silencieux, mutuelle, "M / A"},
      {"mutuelle-67", {{58, "M"}}, {67, "A"}, EffetPanneau::Silencieux, mutuelle, "M, A"},
      {"mutuelle-63-sur-64",
       {{58, X(61)}},
       {59, "A"},
       EffetPanneau::Silencieux,
       mutuelle,
       X(61) + " A"},
      {"mutuelle-64-sur-64", {{58, X(62)}}, {59, "A"}, EffetPanneau::Ignore, mutuelle, X(62)},
      {"adressage",
       {{64, "R1"}},
       {63, "R2"},
       EffetPanneau::Silencieux,
       [](const Enreg& r) { return T(r.benef.adressage); },
       "R1 R2"},
      // One-character kinds.
      {"droits-premier", {}, {31, "AB"}, EffetPanneau::Silencieux, droits, std::string("A\0", 2)},
      {"droits-second", {{31, "A"}}, {32, "C"}, EffetPanneau::Silencieux, droits, "AC"},
      {"droits-efface",
       {{31, "A"}},
       {31, ""},
       EffetPanneau::Silencieux,
       droits,
       std::string(2, '\0')},
      {"ald",
       {},
       {55, "Oui"},
       EffetPanneau::Silencieux,
       [](const Enreg& r) { return std::string(r.benef.ald, 1); },
       "O"},
      {"situation-amo",
       {},
       {57, "Maladie"},
       EffetPanneau::Silencieux,
       [](const Enreg& r) { return T(r.benef.situation_AMO); },
       "M"},
      {"tiers-payant",
       {},
       {75, "O"},
       EffetPanneau::Silencieux,
       [](const Enreg& r) { return std::string(r.fse.code_TP_O, 1); },
       "O"},
      {"medecin-traitant",
       {},
       {102, "O"},
       EffetPanneau::Silencieux,
       [](const Enreg& r) { return std::string(r.mt.top_MT, 1); },
       "O"},
      // Per-act lists, joined by "+", within the list's width (1400 for num).
      {"liste", {{79, "1"}, {79, "2"}}, {79, "3"}, EffetPanneau::Silencieux, listeNum, "1+2+3"},
      {"liste-1399",
       {{79, X(1397)}},
       {79, "1"},
       EffetPanneau::Silencieux,
       listeNum,
       X(1397) + "+1"},
      {"liste-1400", {{79, X(1398)}}, {79, "1"}, EffetPanneau::Ignore, listeNum, X(1398)},
      {"liste-1401", {{79, X(1399)}}, {79, "1"}, EffetPanneau::Ignore, listeNum, X(1399)},
      {"dents-vide",
       {{85, "11"}, {86, ""}},
       {85, "12"},
       EffetPanneau::Silencieux,
       [](const Enreg& r) { return T(r.fse.num_dent); },
       "11+ +12"},
      {"codes-196",
       {{87, "A_B"}},
       {196, "C_D_E"},
       EffetPanneau::Silencieux,
       [](const Enreg& r) { return T(r.fse.codes); },
       "A_B+C-D-E"},
      {"liste-exo",
       {{95, "0"}},
       {95, "3"},
       EffetPanneau::Silencieux,
       [](const Enreg& r) { return T(r.fse.exo); },
       "0+3"},
      // The act list: 81 starts an item, 82 adds one, 83 and 84 extend the last.
      {"actes",
       {{82, "C"}, {81, ""}, {83, "AMI"}},
       {84, "1,5"},
       EffetPanneau::Silencieux,
       actes,
       "C+AMI 1,5"},
      {"actes-84-sur-item-vide",
       {{82, "C"}, {81, ""}},
       {84, "V"},
       EffetPanneau::Silencieux,
       actes,
       "C+V"},
      {"actes-81-sur-liste-vide", {}, {81, ""}, EffetPanneau::Silencieux, actes, ""},
      // Removing the last item.
      {"retirer",
       {{79, "1"}, {79, "2"}, {79, "3"}},
       {179, ""},
       EffetPanneau::Silencieux,
       listeNum,
       "1+2"},
      {"retirer-seul", {{79, "1"}}, {179, ""}, EffetPanneau::Silencieux, listeNum, ""},
      {"retirer-acte-decimal",
       {{82, "C"}, {82, "AMI 1,5"}},
       {183, ""},
       EffetPanneau::Silencieux,
       actes,
       "C"},
      {"retirer-taux",
       {{94, "70"}, {94, "100"}},
       {194, ""},
       EffetPanneau::Silencieux,
       [](const Enreg& r) { return T(r.fse.taux); },
       "70"},
      // Unknown kinds change nothing.
      {"genre-24", {}, {24, "x"}, EffetPanneau::Ignore, psNom, ""},
      {"genre-statut", {}, {2, "x"}, EffetPanneau::Ignore, psNom, ""},
  };
  // Every case is independent: it gets a fresh record and its own trace label.
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    Enreg r = Vide();
    // A setup message that was ignored would leave the case testing the wrong starting state, so
    // the case stops there and the failure names the kind.
    for (const Message& m : c.avant)
      ASSERT_NE(qv::AppliquerMessagePanneau(r, m.genre, m.texte), EffetPanneau::Ignore) << m.genre;
    // The snapshot is taken after setup and before the message under test, so Ignore is checked
    // against the state the message met.
    const std::string avant = Octets(r);
    EXPECT_EQ(qv::AppliquerMessagePanneau(r, c.message.genre, c.message.texte), c.effet);
    EXPECT_EQ(c.champ(r), c.attendu);
    // For Ignore the whole record must match byte for byte, not just the watched field;
    // nom-d-usage-32 must leave "DUPONT" and every other byte alone.
    if (c.effet == EffetPanneau::Ignore) {
      EXPECT_EQ(Octets(r), avant) << "nothing changed";
    }
  }
}

// A shorter value leaves no byte of the longer one behind its terminator: the
// block a calling program receives shows only what the field holds.
TEST(Impression, UneValeurPlusCourteEffaceLaPrecedente) {
  // Starts from zeros so that any byte left behind by the longer value would show as non-zero.
  Enreg r = Vide();
  ASSERT_EQ(qv::AppliquerMessagePanneau(r, 12, "ABCDEFGH"), EffetPanneau::Silencieux);
  ASSERT_EQ(qv::AppliquerMessagePanneau(r, 12, "XY"), EffetPanneau::Silencieux);
  // Reads all 32 bytes of ps.nom, not up to the NUL: after "ABCDEFGH" then "XY", the 30 bytes
  // after "XY" must be zeros, not "CDEFGH" with one byte cleared.
  EXPECT_EQ(std::string(r.ps.nom, sizeof r.ps.nom), "XY" + std::string(30, '\0'));
  // "1" then "22" build the list "1+22"; kind 179 removes the last item.
  ASSERT_EQ(qv::AppliquerMessagePanneau(r, 79, "1"), EffetPanneau::Silencieux);
  ASSERT_EQ(qv::AppliquerMessagePanneau(r, 79, "22"), EffetPanneau::Silencieux);
  ASSERT_EQ(qv::AppliquerMessagePanneau(r, 179, ""), EffetPanneau::Silencieux);
  // After the removal the three bytes where "+22" stood must be zeros, so only "1" remains.
  EXPECT_EQ(std::string(r.fse.num, 4), std::string("1\0\0\0", 4));
  // The one-character kind over a text field keeps it one character long.
  std::memcpy(r.benef.situation_AMO, "Maladie", 8);
  // The field was written directly with "Maladie" and its NUL; kind 57 keeps only the first
  // letter, and the bytes that held "al" must now be zeros.
  ASSERT_EQ(qv::AppliquerMessagePanneau(r, 57, "ALD"), EffetPanneau::Silencieux);
  EXPECT_EQ(std::string(r.benef.situation_AMO, 3), std::string("A\0\0", 3));
}

// Each clear empties its whole sub-record, state word (light) included, and
// nothing else.
TEST(Impression, LesEffacementsVidentLeurSousEnregistrement) {
  // A clear kind and the byte range its sub-record takes inside Enreg.
  struct Cas {
    int genre;
    std::size_t debut, taille;
  };
  // Ranges come from offsetof and sizeof, so a layout change moves the expectations with it; benef
  // and assu share the qv_ctx_personne layout.
  const Cas cas[] = {
      {qv::kGenreViderPS, offsetof(Enreg, ps), sizeof(qv_ctx_ps)},
      {qv::kGenreViderBenef, offsetof(Enreg, benef), sizeof(qv_ctx_personne)},
      {qv::kGenreViderAssu, offsetof(Enreg, assu), sizeof(qv_ctx_personne)},
      {qv::kGenreViderFse, offsetof(Enreg, fse), sizeof(qv_ctx_fse)},
      {qv::kGenreViderMt, offsetof(Enreg, mt), sizeof(qv_ctx_mt)},
      {qv::kGenreViderHon, offsetof(Enreg, hon), sizeof(qv_ctx_hon)},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.genre);
    Enreg r;
    // Filling with 'z' instead of zeros makes the cleared bytes stand out and any overreach into a
    // neighbouring sub-record detectable.
    std::memset(&r, 'z', sizeof r);
    const std::string avant = Octets(r);
    // The text is passed only to show that a clear does not depend on it; every clear asks for a
    // redraw.
    EXPECT_EQ(qv::AppliquerMessagePanneau(r, c.genre, "ignored"), EffetPanneau::Redessiner);
    // GenreRedessine must agree with the effect returned for each clear kind.
    EXPECT_TRUE(qv::GenreRedessine(c.genre));
    const std::string apres = Octets(r);
    // The sub-record, its state word included, must be all zeros.
    EXPECT_EQ(apres.substr(c.debut, c.taille), std::string(c.taille, '\0'));
    // Bytes before and after the sub-record must be as they were.
    EXPECT_EQ(apres.substr(0, c.debut), avant.substr(0, c.debut));
    EXPECT_EQ(apres.substr(c.debut + c.taille), avant.substr(c.debut + c.taille));
  }
}

// The module keeps shared state in g_impression and g_facade; resetting both before and after each
// test keeps one test's record, status and lights out of the next.
class ImpressionModule : public ::testing::Test {
 protected:
  void SetUp() override {
    qv::ReinitialiserImpression();
    qv::ReinitialiserFacade();
  }
  // Tearing down resets again, so a failed test leaves no state for later tests.
  void TearDown() override { SetUp(); }
  // The module's own record, which the two-argument AppliquerMessagePanneau writes.
  Enreg& r() { return qv::g_impression.enreg; }
};

// The status kinds go to the status line (127 characters at most); the other
// kinds to the module's record; a clear puts its light out on the main window.
TEST_F(ImpressionModule, StatutEtEnregistrementDuModule) {
  // Shortcut to the main window's shared state.
  auto& f = qv::g_facade;
  // Kind 3 accepts 127 characters and marks the status as an error.
  EXPECT_EQ(qv::AppliquerMessagePanneau(3, X(127)), EffetPanneau::Redessiner);
  EXPECT_EQ(f.statut, X(127));
  EXPECT_TRUE(f.statutErreur);
  // 128 and 129 characters are refused and the previous 127-character status stays.
  EXPECT_EQ(qv::AppliquerMessagePanneau(2, X(128)), EffetPanneau::Ignore);
  EXPECT_EQ(qv::AppliquerMessagePanneau(2, X(129)), EffetPanneau::Ignore);
  EXPECT_EQ(f.statut, X(127));
  // Kind 2 sets a status that is not an error, clearing the flag kind 3 set.
  EXPECT_EQ(qv::AppliquerMessagePanneau(2, "Carte PS lue"), EffetPanneau::Redessiner);
  EXPECT_EQ(f.statut, "Carte PS lue");
  EXPECT_FALSE(f.statutErreur);
  // Kind 1 with empty text leaves an empty status; kind 0 also asks for a redraw.
  EXPECT_EQ(qv::AppliquerMessagePanneau(1, ""), EffetPanneau::Redessiner);
  EXPECT_EQ(f.statut, "");
  EXPECT_EQ(qv::AppliquerMessagePanneau(0, ""), EffetPanneau::Redessiner);
  // None of kinds 0 to 3 touched the record.
  EXPECT_EQ(Octets(r()), Octets(Vide())) << "the status kinds leave the record alone";

  // A record kind goes to the module's record and needs no redraw.
  EXPECT_EQ(qv::AppliquerMessagePanneau(12, "DUPONT"), EffetPanneau::Silencieux);
  EXPECT_EQ(T(r().ps.nom), "DUPONT");

  // The main window's lights and the record's state words are one state.
  qv::FixerVoyant(qv::Voyant::PS, qv::CouleurVoyant::Vert);
  // Setting a light writes the matching state word: green shows as 1 in ps.etat and red as 2 in
  // benef.etat.
  qv::FixerVoyant(qv::Voyant::CV, qv::CouleurVoyant::Rouge);
  EXPECT_EQ(r().ps.etat, 1u);
  EXPECT_EQ(r().benef.etat, 2u);
  // Clearing the practitioner puts out only its own light; the card light stays red.
  EXPECT_EQ(qv::AppliquerMessagePanneau(qv::kGenreViderPS, ""), EffetPanneau::Redessiner);
  EXPECT_EQ(f.voyantPS, qv::CouleurVoyant::Eteint);
  EXPECT_EQ(f.voyantCV, qv::CouleurVoyant::Rouge);
  // Clearing the beneficiary puts out the card light.
  EXPECT_EQ(qv::AppliquerMessagePanneau(qv::kGenreViderBenef, ""), EffetPanneau::Redessiner);
  EXPECT_EQ(f.voyantCV, qv::CouleurVoyant::Eteint);
  // After both clears the block handed out is the empty record: the name from kind 12 and both
  // state words are gone.
  EXPECT_EQ(qv::BlocContexteFacture(), Octets(Vide()));
}

// Message 1026: the state is capped at the maximum (1 when 0), bit 8000 of the
// low word forces 0; message 1028 reads it back.
TEST_F(ImpressionModule, Feux) {
  // The low word of lparam is the requested state and the high word its maximum; the state is
  // capped at the maximum, a maximum of 0 counts as 1, and bit 8000 of the low word forces 0.
  struct Cas {
    const char* id;
    int feu;
    uint32_t lparam;
    bool connu;
    uint32_t etat;
    qv::CouleurVoyant couleur;  // of the main window's light, for 10 and 20
  };
  // Traces: 2 with no maximum is capped to 1 (green); 2 with maximum 2 stays 2 (red); 0x8001 with
  // maximum 2 becomes 0 (off); 3 with maximum 7 stays 3, and the light shows red.
  const Cas cas[] = {
      {"vert-maximum-0", qv::kFeuPS, 1, true, 1, qv::CouleurVoyant::Vert},
      {"rouge-plafonne-a-1", qv::kFeuPS, 2, true, 1, qv::CouleurVoyant::Vert},
      {"rouge-maximum-2", qv::kFeuPS, 2 | (2u << 16), true, 2, qv::CouleurVoyant::Rouge},
      {"eteint-par-8000", qv::kFeuCV, 0x8001 | (2u << 16), true, 0, qv::CouleurVoyant::Eteint},
      {"vitale-rouge", qv::kFeuCV, 2 | (2u << 16), true, 2, qv::CouleurVoyant::Rouge},
      {"etat-3-sur-7", qv::kFeuCV, 3 | (7u << 16), true, 3, qv::CouleurVoyant::Rouge},
      {"facture", qv::kFeuFacture, 1, true, 1, qv::CouleurVoyant::Eteint},
      {"feu-inconnu", 30, 1, false, 0, qv::CouleurVoyant::Eteint},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    // Resets the module so each case starts with every state at 0 and every light off.
    SetUp();
    // FixerFeu reports whether the light number is known; 30 is not.
    EXPECT_EQ(qv::FixerFeu(c.feu, c.lparam), c.connu);
    EXPECT_EQ(qv::EtatFeu(c.feu), c.etat);
    // The light number picks the state word: practitioner, card, otherwise the billing sub-record.
    const uint32_t mot = c.feu == qv::kFeuPS   ? r().ps.etat
                         : c.feu == qv::kFeuCV ? r().benef.etat
                                               : r().fse.etat;
    if (c.connu) {
      EXPECT_EQ(mot, c.etat);
    } else {
      // An unknown light must leave the whole record empty.
      EXPECT_EQ(Octets(r()), Octets(Vide()));
    }
    // Only the practitioner and card lights have a colour on the main window; the billing one is
    // checked through its state word only.
    if (c.feu == qv::kFeuPS) {
      EXPECT_EQ(qv::g_facade.voyantPS, c.couleur);
    }
    if (c.feu == qv::kFeuCV) {
      EXPECT_EQ(qv::g_facade.voyantCV, c.couleur);
    }
  }
}

// ---------------------------------------------------------------------------
// The print data file
// ---------------------------------------------------------------------------

// A record with every field filled, each one with its own bytes.
Enreg Rempli() {
  // Fills each byte with a repeating pattern from 'A' to 'W', so neighbouring fields hold
  // different bytes and a field read from the wrong offset shows.
  Enreg r;
  unsigned char* p = reinterpret_cast<unsigned char*>(&r);
  for (std::size_t i = 0; i < sizeof r; ++i) p[i] = static_cast<unsigned char>('A' + i % 23);
  // Every text field keeps its terminator: set its last byte to NUL.
  auto fin = [](auto& champ) { champ[sizeof champ - 1] = '\0'; };
  // Beneficiary and insured share one layout, so the same text fields get terminators in both.
  for (qv_ctx_personne* q : {&r.benef, &r.assu}) {
    fin(q->nom), fin(q->prenom), fin(q->adresse), fin(q->qualite), fin(q->num);
    fin(q->NIR_indiv), fin(q->date_naissance), fin(q->situation), fin(q->situation_AMO);
    fin(q->mutuelle), fin(q->adherent), fin(q->idAMC), fin(q->adressage), fin(q->garanties);
    fin(q->formules), fin(q->regime), fin(q->caisse), fin(q->centre), fin(q->organisme);
  }
  fin(r.ps.nom), fin(r.ps.prenom), fin(r.ps.civilite), fin(r.ps.num), fin(r.ps.id_nat);
  fin(r.ps.specialite), fin(r.ps.codeConv), fin(r.ps.codeZoneTarif), fin(r.ps.codeZoneIK);
  auto& f = r.fse;
  fin(f.doss_num), fin(f.fact_num), fin(f.fact_date), fin(f.presc_date), fin(f.presc_num);
  fin(f.presc_spe), fin(f.acc_date), fin(f.num), fin(f.dates), fin(f.actes), fin(f.codes);
  fin(f.num_dent), fin(f.rmo), fin(f.ald), fin(f.qualif_d), fin(f.renouvt), fin(f.psexec_num);
  fin(f.hono), fin(f.taux), fin(f.exo);
  fin(r.mt.code_PdS), fin(r.mt.nom), fin(r.mt.prenom);
  fin(r.hon.montant), fin(r.hon.remb_AMO), fin(r.hon.paye_assu);
  // State words get known values so the offset checks can compare them as 32-bit little-endian
  // words; 0x01020304 has four different bytes, so a wrong byte order shows.
  r.ps.etat = 1;
  r.benef.etat = 2;
  r.assu.etat = 0x01020304;
  r.fse.etat = 1;
  r.fse.premiere_ligne = 0xA0B0C0D0;
  return r;
}

// Least significant byte first: 0x01020304 gives the bytes 04 03 02 01.
std::string Le32(uint32_t v) {
  std::string o;
  for (int i = 0; i < 4; ++i) o.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return o;
}

TEST(DonneesImpression, TailleEtOctetsALeurPlace) {
  // The widths of the layout, sub-record by sub-record, as documented.
  const std::size_t ps = 4 + 32 + 32 + 24 + 16 + 128 + 64 + 16 + 32;
  const std::size_t benef =
      4 + 32 + 32 + 160 + 64 + 16 + 16 + 32 + 2 + 1 + 5 + 128 + 64 + 32 + 32 + 64 + 16 + 64;
  const std::size_t assu = 4 + 32 + 32 + 64 + 16 + 32 + 2 + 32 + 16 + 16 + 64;
  const std::size_t fse = 4 + 4 + 16 + 10 + 9 + 11 + 10 + 3 + 1 + 1 + 1 + 9 + 1400 + 4000 + 4000 +
                          8000 + 1 + 1600 + 1200 + 800 + 1200 + 1600 + 4000 + 2000 + 1600 + 1200;
  const std::size_t mt = 1 + 3 + 32 + 32, hon = 16 + 16 + 16;
  ASSERT_EQ(8 + ps + benef + assu + fse + mt + hon, qv::kTailleDonneesImpression);

  const Enreg r = Rempli();
  const std::string o = qv::DonneesImpression(r);
  ASSERT_EQ(o.size(), qv::kTailleDonneesImpression);
  // The file starts with the version text padded with NULs to 8 bytes.
  EXPECT_EQ(o.substr(0, 8), std::string("1.54.00\0", 8));
  // The practitioner: its state word, then its name; the national identifier
  // is skipped, so the specialty follows the billing number.
  EXPECT_EQ(o.substr(8, 4), Le32(1));
  // The name follows the 4-byte state word at offset 12.
  EXPECT_EQ(o.substr(12, 32), std::string(r.ps.nom, 32));
  // Nom, prenom and two more fields (32+32+24+16) come before the specialty.
  EXPECT_EQ(o.substr(12 + 32 + 32 + 24 + 16, 128), std::string(r.ps.specialite, 128));
  // Start of each sub-record in the file: b is 356, a 1120, f 1430, m 34110 and h 34178.
  const std::size_t b = 8 + ps, a = b + benef, f = a + assu, m = f + fse, h = m + mt;
  EXPECT_EQ(o.substr(b, 4), Le32(2));
  // The rights are at 356 bytes into the beneficiary block, after eight fields.
  EXPECT_EQ(o.substr(b + 4 + 32 + 32 + 160 + 64 + 16 + 16 + 32, 2), std::string(r.benef.droits, 2));
  // The formulas close the beneficiary block in its last 64 bytes.
  EXPECT_EQ(o.substr(b + benef - 64, 64), std::string(r.benef.formules, 64));
  // The insured: no address; its scheme follows its rights.
  EXPECT_EQ(o.substr(a, 4), Le32(0x01020304));
  // No address in the insured block: its qualite follows nom and prenom directly.
  EXPECT_EQ(o.substr(a + 4 + 32 + 32, 64), std::string(r.assu.qualite, 64));
  // The scheme comes right after the 2-byte rights.
  EXPECT_EQ(o.substr(a + 4 + 32 + 32 + 64 + 16 + 32 + 2, 32), std::string(r.assu.regime, 32));
  // The billing block opens with its state word and premiere_ligne, each little-endian.
  EXPECT_EQ(o.substr(f, 8), Le32(1) + Le32(0xA0B0C0D0));
  // The per-act numbers start 79 bytes into the billing block and span 1400 bytes.
  EXPECT_EQ(o.substr(f + 79, 1400), std::string(r.fse.num, 1400));
  // The exemption list fills the last 1200 bytes of the billing block.
  EXPECT_EQ(o.substr(f + fse - 1200, 1200), std::string(r.fse.exo, 1200));
  // The referring doctor's block starts with its one-byte flag; the 3-byte code fills the gap
  // before nom at m + 4.
  EXPECT_EQ(o.substr(m, 1), std::string(r.mt.top_MT, 1));
  EXPECT_EQ(o.substr(m + 4, 32), std::string(r.mt.nom, 32));
  // The amount the insured paid follows two 16-byte amounts.
  EXPECT_EQ(o.substr(h + 32, 16), std::string(r.hon.paye_assu, 16));
}

// Written and read back: every saved field comes back; the national identifier
// and the insured's fields that only share the beneficiary's layout come back
// empty; a file is created only once unless replacing is asked for.
TEST(DonneesImpression, AllerRetourEtEcriture) {
  qvtest::DossierModule dossier;
  // Each test writes into its own folder, made under the given name.
  ASSERT_TRUE(dossier.creer("qvimpression"));
  const std::string chemin = dossier.chemin() + "/File000000001.inf";
  const Enreg r = Rempli();
  std::string err;
  // false asks not to replace: the first write creates the file.
  ASSERT_TRUE(qv::EcrireDonneesImpression(chemin, r, false, &err)) << err;

  Enreg lu;
  // Filling with 'q' shows any byte the reader fails to write.
  std::memset(&lu, 'q', sizeof lu);
  ASSERT_TRUE(qv::LireDonneesImpression(chemin, &lu, &err)) << err;
  // The expected record is the written one with every part the file does not hold set to zeros.
  Enreg attendu = r;
  std::memset(attendu.ps.id_nat, 0, sizeof attendu.ps.id_nat);
  // Zeroes the bytes [de, a) of a person record, by offset.
  auto effacer = [](qv_ctx_personne& q, std::size_t de, std::size_t a) {
    std::memset(reinterpret_cast<char*>(&q) + de, 0, a - de);
  };
  // The beneficiary's bytes from regime to the end of the record are not saved.
  effacer(attendu.benef, offsetof(qv_ctx_personne, regime), sizeof(qv_ctx_personne));
  // The insured's address and individual number are not saved.
  std::memset(attendu.assu.adresse, 0, sizeof attendu.assu.adresse);
  std::memset(attendu.assu.NIR_indiv, 0, sizeof attendu.assu.NIR_indiv);
  // The insured's bytes from ald up to regime are not saved.
  effacer(attendu.assu, offsetof(qv_ctx_personne, ald), offsetof(qv_ctx_personne, regime));
  EXPECT_EQ(Octets(lu), Octets(attendu));

  // Not over an existing file, unless replacing.
  Enreg autre = Vide();
  // A second record holding only the name "AUTRE", to tell the files apart.
  ASSERT_NE(qv::AppliquerMessagePanneau(autre, 12, "AUTRE"), EffetPanneau::Ignore);
  // Without replacing, writing over the existing file fails and the first record is still what is
  // read back.
  EXPECT_FALSE(qv::EcrireDonneesImpression(chemin, autre, false, &err));
  ASSERT_TRUE(qv::LireDonneesImpression(chemin, &lu, &err)) << err;
  EXPECT_EQ(Octets(lu), Octets(attendu));
  // With replacing it succeeds; the whole record comes back because autre holds nothing in the
  // parts that are not saved.
  ASSERT_TRUE(qv::EcrireDonneesImpression(chemin, autre, true, &err)) << err;
  ASSERT_TRUE(qv::LireDonneesImpression(chemin, &lu, &err)) << err;
  EXPECT_EQ(T(lu.ps.nom), "AUTRE");
  EXPECT_EQ(Octets(lu), Octets(autre));

  // A record that lost a terminator is not saved unreadable.
  Enreg abime = autre;
  // Filling actes to its last byte removes its NUL; the write is refused, the error names the
  // field and no file is left behind.
  std::memset(abime.fse.actes, 'a', sizeof abime.fse.actes);
  EXPECT_FALSE(qv::EcrireDonneesImpression(dossier.chemin() + "/abime.inf", abime, true, &err));
  EXPECT_NE(err.find("fse.actes"), std::string::npos) << err;
  EXPECT_FALSE(plat::existeFichier(dossier.chemin() + "/abime.inf"));
}

TEST(DonneesImpression, FichiersRefuses) {
  // A valid file image to corrupt in each case.
  const std::string bon = qv::DonneesImpression(Rempli());
  // Copies the image with its 8-byte version replaced by v padded with NULs; v must be 8
  // characters at most.
  auto version = [&](std::string_view v) {
    std::string o = bon;
    o.replace(0, 8, std::string(v) + std::string(8 - v.size(), '\0'));
    return o;
  };
  std::string sansFin = bon;
  // ps.nom sits at offset 12 in the file; 32 'N's leave it with no terminator.
  sansFin.replace(12, 32, X(32, 'N'));  // ps.nom without its NUL
  struct Cas {
    const char* id;
    std::string octets;
    const char* erreur;  // part of the error
  };
  // The size cases quote the byte count: 34226 is valid, so one byte short gives 34225 and one
  // byte over gives 34227.
  const Cas cas[] = {
      {"vide", "", "0 octets"},
      {"version-seule", std::string("1.54.00\0", 8), "8 octets"},
      {"court-d-un-octet", bon.substr(0, bon.size() - 1), "34225 octets"},
      {"long-d-un-octet", bon + "z", "34227 octets"},
      {"version-1.44.00", version("1.44.00"), "1.44.00 non prises en charge"},
      {"version-1.31.00-courte", version("1.31.00").substr(0, 20000), "1.31.00"},
      {"version-inconnue", version("9.99.99"), "inconnue"},
      {"version-sans-nul", "1.54.00X" + bon.substr(8), "inconnue"},
      {"texte-sans-fin", sansFin, "ps.nom"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    // Starting from a filled record shows any partial write before the refusal.
    Enreg r = Rempli();
    const std::string avant = Octets(r);
    std::string err;
    EXPECT_FALSE(qv::AnalyserDonneesImpression(c.octets, &r, &err));
    EXPECT_NE(err.find(c.erreur), std::string::npos) << err;
    EXPECT_EQ(Octets(r), avant) << "a refused file leaves the record as it was";
  }

  // From a file: an oversized one is refused.
  qvtest::DossierModule dossier;
  ASSERT_TRUE(dossier.creer("qvimpression"));
  const std::string chemin = dossier.chemin() + "/File000000002.inf";
  // The file is 1 MiB larger than a valid one: 34226 + 1048576 = 1082802 bytes.
  ASSERT_TRUE(plat::remplacerFichier(chemin, bon + X(1 << 20)));
  Enreg r = Vide();
  std::string err;
  EXPECT_FALSE(qv::LireDonneesImpression(chemin, &r, &err));
  // The error names both the path and that byte count.
  EXPECT_NE(err.find(chemin), std::string::npos) << err;
  EXPECT_NE(err.find(std::to_string(bon.size() + (1 << 20)) + " octets"), std::string::npos) << err;
  // A missing file is refused too.
  EXPECT_FALSE(qv::LireDonneesImpression(dossier.chemin() + "/absent.inf", &r, &err));
}

}  // namespace
