/*
 * Tests the snapshot kept for an invoice folder: a sequence of groups, each made of a two-byte
 * ident, a length and length-prefixed fields. Its CV, SSV, STS and RSP sections are framed by
 * opening and closing marker groups, and TrouverSectionInstantane locates a section from those
 * markers or, in snapshots without them, from the group idents. DonneesCarteInstantane picks one
 * beneficiary's data out of card groups. The folder tests create, extend, read, back up and
 * restore File<number>.ssv, and stop an append at each of its file operations in turn.
 */
#include "invoicing/instantane.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/reglages.h"
#include "platform/appels_fichiers.h"
#include "platform/texte.h"
#include "sesam/tampon.h"
#include "tests/invoicing/fixture_factures.h"

namespace qv {
namespace {

using S = SectionInstantane;

// A group |ident| whose one field names it, so that a section reads as the
// list of its groups.
std::string G(uint16_t ident, std::string_view texte = {}) {
  // The field holds the given text, or the decimal ident when none is given, after its length; the
  // group then gets the ident high byte first and the length of the whole field area.
  std::string champ;
  const std::string t = texte.empty() ? std::to_string(ident) : std::string(texte);
  EcrireLongueur(t.size(), &champ);
  champ += t;
  std::string g;
  g += static_cast<char>(ident >> 8);
  g += static_cast<char>(ident & 0xFF);
  EcrireLongueur(champ.size(), &g);
  return g + champ;
}
std::string Gs(std::initializer_list<int> idents) {
  std::string s;
  for (int i : idents) s += G(static_cast<uint16_t>(i));
  return s;
}
// TamponMarqueur wraps a marker in a group, so markers sit among ordinary groups and can be
// skipped as such.
std::string Ouvre(S s) {
  return TamponMarqueur(MarqueurOuverture(s));
}
std::string Ferme(S s) {
  return TamponMarqueur(MarqueurFermeture(s));
}

TEST(Instantane, Marqueurs) {
  using namespace plat::litteraux;
  EXPECT_EQ(MarqueurOuverture(S::CV), "«««CV"_w);
  EXPECT_EQ(MarqueurFermeture(S::RSP), "RSP»»»"_w);
  EXPECT_EQ(MarqueurOuverture(S::SSV), "\xAB\xAB\xABSSV");
  // Group 0, field area of 7 bytes, field 1 of 6 bytes.
  EXPECT_EQ(TamponMarqueur("\xAB\xAB\xAB"
                           "STS"),
            std::string("\0\0\x07\x06\xAB\xAB\xAB"
                        "STS",
                        10));
}

TEST(Instantane, TrouverUneSection) {
  const std::string cv = Gs({101, 102, 104, 105});
  const std::string fact = Gs({1110, 1120, 1200});
  const std::string sts = Gs({3700, 3710});
  const std::string rsp = Gs({7000, 7001});
  // The marked snapshot holds two SSV sections and an STS section that repeats the invoice groups;
  // the search must return exactly what lies between a section's own markers, and the first SSV.
  const std::string marque = Ouvre(S::CV) + cv + Ferme(S::CV) + Ouvre(S::SSV) + fact +
                             Ferme(S::SSV) + Ouvre(S::STS) + fact + sts + Ferme(S::STS) +
                             Ouvre(S::SSV) + Gs({1110}) + Ferme(S::SSV) + Ouvre(S::RSP) + rsp +
                             Ferme(S::RSP);
  // Older snapshots, without markers: the invoice alone; one STS step (its
  // buffers start at group 1); two STS steps.
  const std::string ancien0 = Gs({101, 104, 1110, 1120, 7000, 7001});
  const std::string ancien1 = Gs({101, 104, 1, 1110, 3700, 1110, 1120, 7000});
  const std::string ancien2 = Gs({101, 104, 1, 1110, 3700, 1, 1110, 3700, 1110, 1120});
  using O = std::optional<std::string>;
  const struct {
    const char* id;
    std::string octets;
    S section;
    O attendu;
  } cas[] = {
      {"marques: CV", marque, S::CV, cv},
      {"marques: la premiere SSV", marque, S::SSV, fact},
      {"marques: STS", marque, S::STS, fact + sts},
      {"marques: RSP", marque, S::RSP, rsp},
      {"sans STS: SSV occurrence 1", ancien0, S::SSV, Gs({1110, 1120})},
      {"sans STS: CV jusqu'a 1110", ancien0, S::CV, Gs({101, 104})},
      {"sans STS: pas de STS", ancien0, S::STS, std::nullopt},
      {"sans STS: RSP jusqu'a la fin", ancien0, S::RSP, Gs({7000, 7001})},
      {"un STS: CV jusqu'au groupe 1", ancien1, S::CV, Gs({101, 104})},
      {"un STS: STS", ancien1, S::STS, Gs({1, 1110, 3700})},
      {"un STS: SSV occurrence 2", ancien1, S::SSV, Gs({1110, 1120})},
      {"deux STS: STS de la seconde", ancien2, S::STS, Gs({1, 1110, 3700})},
      {"deux STS: SSV occurrence 3 jusqu'a la fin", ancien2, S::SSV, Gs({1110, 1120})},
      {"pas de RSP", ancien2, S::RSP, std::nullopt},
      // Either marker missing: the groups decide.
      {"ouverture seule", Ouvre(S::SSV) + ancien0, S::SSV, Gs({1110, 1120})},
      {"fermeture seule", ancien0 + Ferme(S::RSP), S::RSP, Gs({7000, 7001}) + Ferme(S::RSP)},
      {"la fin illisible ne compte pas", Gs({1110, 1120}) + "\x04\x56\x20zz", S::SSV,
       Gs({1110, 1120})},
      {"vide", "", S::CV, std::nullopt},
  };
  // Without markers, CV runs up to group 1 or 1110, each STS step runs from group 1 through 3700,
  // the SSV returned is the invoice run after the last STS step, and RSP runs from 7000 to the
  // end. A lone closing marker is not honoured, so it stays inside RSP as a plain group. A
  // trailing header that announces 32 bytes when only 2 remain is dropped instead of spoiling the
  // search.
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    std::string_view section;
    O trouve;
    if (TrouverSectionInstantane(c.octets, c.section, &section)) trouve = std::string(section);
    EXPECT_EQ(trouve, c.attendu);
  }
}

TEST(Instantane, DonneesDeLaCarte) {
  // Group 1 is left out, the groups before the first 104 are common to every beneficiary, and each
  // 104 opens one beneficiary's block, which runs up to the next 104.
  const std::string carte =
      Gs({1, 101, 102}) + G(104, "A") + G(105, "a") + G(104, "B") + G(105, "b") + G(106);
  // Rank 2 keeps the trailing 106 in its block, rank 3 has no block and gets only the common
  // groups, rank 0 gives the same result as rank 1, and groups 1 and 2 alone give an empty result.
  EXPECT_EQ(DonneesCarteInstantane(carte, 1), Gs({101, 102}) + G(104, "A") + G(105, "a"));
  EXPECT_EQ(DonneesCarteInstantane(carte, 2), Gs({101, 102}) + G(104, "B") + G(105, "b") + G(106));
  EXPECT_EQ(DonneesCarteInstantane(carte, 3), Gs({101, 102}));
  EXPECT_EQ(DonneesCarteInstantane(carte, 0), Gs({101, 102}) + G(104, "A") + G(105, "a"));
  EXPECT_EQ(DonneesCarteInstantane(Gs({1, 2}), 1), "");
}

class InstantaneDossier : public qvtest::FixtureFactures {};

TEST_F(InstantaneDossier, CycleDUneFacture) {
  const std::string carte = Gs({101, 104, 105});
  const std::string fact = Gs({1110, 1120});
  std::string err, lu;
  // A leftover .bak of an earlier formatting is not kept without a snapshot.
  poser("File000000123.ssv.bak", "ancien");
  // The bare '123' is padded to nine digits in the file name. The card is stored as the framed CV
  // section, and the leftover .bak is removed because there was no earlier snapshot to keep.
  ASSERT_TRUE(InstantaneSauverCarte(factures_, "123", carte, 1, &err)) << err;
  EXPECT_EQ(lire("File000000123.ssv"), Ouvre(S::CV) + carte + Ferme(S::CV));
  EXPECT_EQ(lire("File000000123.ssv.bak"), std::nullopt);
  // Each append goes after the existing sections with its own markers; the STS section holds the
  // invoice groups followed by the STS groups.
  ASSERT_TRUE(InstantaneAjouterFacture(factures_, "000000123", fact, &err)) << err;
  ASSERT_TRUE(InstantaneAjouterSts(factures_, "000000123", fact, Gs({3700}), &err)) << err;
  const std::string complet = Ouvre(S::CV) + carte + Ferme(S::CV) + Ouvre(S::SSV) + fact +
                              Ferme(S::SSV) + Ouvre(S::STS) + fact + Gs({3700}) + Ferme(S::STS);
  EXPECT_EQ(lire("File000000123.ssv"), complet);
  for (S s : {S::CV, S::SSV, S::STS}) {
    ASSERT_TRUE(InstantaneLireSection(factures_, "000000123", s, &lu, &err)) << err;
  }
  // lu keeps the last section read, the STS one, and a section never written is reported as
  // missing.
  EXPECT_EQ(lu, fact + Gs({3700}));
  EXPECT_FALSE(InstantaneLireSection(factures_, "000000123", S::RSP, &lu, &err));

  // A new formatting keeps the previous snapshot aside; a failed one brings
  // it back.
  ASSERT_TRUE(InstantaneSauverCarte(factures_, "000000123", Gs({101, 104}), 1, &err)) << err;
  EXPECT_EQ(lire("File000000123.ssv.bak"), complet);
  ASSERT_TRUE(InstantaneRestaurer(factures_, "000000123", &err)) << err;
  EXPECT_EQ(lire("File000000123.ssv"), complet);
  EXPECT_EQ(lire("File000000123.ssv.bak"), std::nullopt);
  ASSERT_TRUE(InstantaneRestaurer(factures_, "000000123", &err)) << err;  // nothing to do
  EXPECT_EQ(lire("File000000123.ssv"), complet);

  // The beneficiary's rank comes from the settings.
  config(kSectionBeneficiaire, "Rang", "2");
  // Without a rank argument, rank 2 read from kSectionBeneficiaire keeps the second 104 block.
  ASSERT_TRUE(
      InstantaneSauverCarte(factures_, "000000124", Gs({101}) + G(104, "A") + G(104, "B"), &err))
      << err;
  EXPECT_EQ(lire("File000000124.ssv"), Ouvre(S::CV) + Gs({101}) + G(104, "B") + Ferme(S::CV));

  // Numbers longer than nine digits, path pieces, empty numbers and non-decimal numbers are
  // refused by both the append and the card save.
  for (const char* refuse : {"1234567890", "../12", "", "12a"}) {
    SCOPED_TRACE(refuse);
    EXPECT_FALSE(InstantaneAjouterFacture(factures_, refuse, fact, &err));
    EXPECT_FALSE(InstantaneSauverCarte(factures_, refuse, carte, 1, &err));
  }
}

// An append stopped at any file operation leaves the old snapshot or the new
// one, whole; one that says it is done is done.
TEST_F(InstantaneDossier, AjoutArreteAChaqueOperation) {
  const std::string avant = Ouvre(S::CV) + Gs({101}) + Ferme(S::CV);
  const std::string fact = Gs({1110, 1120});
  const std::string apres = avant + Ouvre(S::SSV) + fact + Ferme(S::SSV);
  poser("File000000123.ssv", avant);
  // The empty plan before a clean append gives the number of file operations to stop at, as in the
  // index crash test.
  plat::installerPanneFichiers(plat::PanneFichiers{});
  ASSERT_TRUE(InstantaneAjouterFacture(factures_, "000000123", fact));
  ASSERT_EQ(lire("File000000123.ssv"), apres);
  const uint64_t total = plat::operationsFichiersComptees();
  for (uint64_t n = 1; n <= total; ++n) {
    SCOPED_TRACE("stopped at operation " + std::to_string(n) + " of " + std::to_string(total));
    poser("File000000123.ssv", avant);
    plat::PanneFichiers p;
    p.effet = plat::PanneFichiers::Effet::Arret;
    p.rang = n;
    plat::installerPanneFichiers(p);
    std::string err;
    const bool ok = InstantaneAjouterFacture(factures_, "000000123", fact, &err);
    plat::installerPanneFichiers(plat::PanneFichiers{});
    const auto reste = lire("File000000123.ssv");
    if (ok) {
      EXPECT_EQ(reste, apres);
    } else {
      EXPECT_FALSE(err.empty());
      // A stopped append must give its reason and leave the snapshot whole, either old or new.
      EXPECT_TRUE(reste == avant || reste == apres);
    }
    // Whatever the stop point, the listing shows only the snapshot, so no temporary or backup file
    // is left behind.
    EXPECT_EQ(entrees(true), std::vector<std::string>{"File000000123.ssv"});
  }
}

}  // namespace
}  // namespace qv
