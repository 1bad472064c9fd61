// Tests of the checks of the formatting on the re-read rights and on the LPP
// lines: a small rights image and a small invoice per case, and the exact
// findings.
#include "invoicing/controle_droits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/config.h"
#include "invoicing/tables.h"
#include "platform/fichiers.h"
#include "platform/texte.h"
#include "sesam/groupes.h"
#include "sesam/tampon.h"
#include "sesam/tampon_texte.h"
#include "tests/dossier_module.h"

namespace qv {
namespace {

using namespace plat::litteraux;

// Reference date of every case, also the first-act date unless a case gives another; Octets stamps
// the same date on its act detail.
constexpr char kReference[] = "20261209";

// Converts the text form of groups into a buffer; a parse failure fails the test with the parser's
// message.
std::string Image(std::string_view texte) {
  std::string t, err;
  EXPECT_TRUE(TexteVersTampon(texte, &t, &err)) << err;
  return t;
}

// A card of one beneficiary: AMO over 2026 and the coverage line |couverture|
// (start, end, ALD digit, code), then |autres| groups.
std::string Carte(std::string couverture, std::string beneficiaire = "\"\" \"\" \"\"",
                  std::string autres = "") {
  // Groups 0101, 0104 and 0105 are always present; |beneficiaire| supplies three fields of 0104,
  // which the CMU-C and ACS cases fill with a situation code and its start and end dates.
  return Image(
      "0101: \"V\" \"0123456789\" \"\" \"\" \"\" \"\" \"A\" \"1780375123456\" \"42\" \"01\" "
      "\"751\" \"0001\" \"70\"\n"
      "0104: \"DURAND\" \"\" \"PIERRE\" \"\" \"\" \"\" \"\" \"\" \"\" \"\" \"\" \"19780315\" "
      "\"1\" \"0\" " +
      beneficiaire + " \"0\"\n0105: \"20260101\" \"20261231\"\n" + couverture + autres);
}

// Defaults describe a plain invoice: coverage "0100", the same code as the default card line,
// situation 0, no ALD, maternity or AMC group and no LPP line.
struct Facture {
  std::string couverture = "0100";
  int situation = 0;
  bool ald = false, maternite = false, amc = false;
  std::vector<std::string> lpp;  // LPP codes, each a line of its own
};

// Builds the invoice buffer group by group; the order matters because an occurrence number is
// derived from which groups already exist.
std::string Octets(const Facture& f) {
  TamponSsv t = NouveauTampon(4096);
  auto groupe = [&](uint16_t g, int n, std::vector<std::pair<int, std::string>> champs) {
    EXPECT_EQ(CreerGroupe(t, g, n), Edition::Faite);
    // Finds the occurrence just created by probing occurrences 2 and 3: the first product gets 1,
    // a second gets 2, since only one earlier occurrence exists then.
    const int occ = GroupeExiste(t.octets, g, 2) ? (GroupeExiste(t.octets, g, 3) ? 3 : 2) : 1;
    for (const auto& [c, v] : champs) EXPECT_EQ(DefinirChamp(t, g, occ, c, v), Edition::Faite);
  };
  // Field 2 of the context carries the situation, which is 1 for the CMU-C invoice.
  groupe(kGroupeContexte, 8, {{2, std::to_string(f.situation)}, {4, "1"}});
  groupe(kGroupeBeneficiaire, 8, {{8, f.couverture}});
  groupe(kGroupeCouverture, 3, {{1, "01"}, {2, "751"}});
  if (f.maternite) groupe(kGroupeMaternite, 1, {{1, "20260601"}});
  if (f.amc) groupe(kGroupeAMC, 5, {{1, "12345678"}});
  // Field 4 of the act is the ALD flag the ALD cases compare with the card.
  groupe(kGroupeActe, 13, {{1, "1"}, {2, "1610"}, {3, "1"}, {4, f.ald ? "1" : "0"}});
  groupe(kGroupeDetailActe, 16, {{1, "1"}, {2, "20261209"}});
  for (const std::string& c : f.lpp) groupe(kGroupeProduit, 10, {{1, "1"}, {2, c}});
  return t.octets;
}

class ControleDroits : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dossier_.creer("qvcontroledroits"));
    // Fixing today's date keeps the 2026 card periods current whatever day the tests run.
    ASSERT_TRUE(EcrireCle("Paramètres"_w, "Date_du_jour", "20261215"));
    // Tables are cached across calls; clearing them here and in TearDown stops the Lpp.tab written
    // by one test from reaching another.
    ViderCacheTables();
  }
  void TearDown() override { ViderCacheTables(); }
  qvtest::DossierModule dossier_;
};

TEST_F(ControleDroits, DroitsRelusContreLaFacture) {
  const std::string couverture = "0106: \"20260101\" \"20261231\" \"0\" \"0100\"\n";
  const std::string ald = "0106: \"20260101\" \"20261231\" \"1\" \"0300\"\n";
  const std::string aldDepuisLe10 =
      "0106: \"20261210\" \"20261231\" \"1\" \"0300\"\n"
      "0106: \"20260101\" \"20261209\" \"0\" \"0100\"\n";
  const std::string maternite = "0106: \"20260101\" \"20261231\" \"0\" \"0103\"\n";
  const std::string perimee = "0106: \"20250101\" \"20251231\" \"0\" \"0100\"\n";
  const std::string interrompue(kTitreFacturationInterrompue);
  const std::string avertissement(kTitreFacturePotentiellementIncorrecte);
  struct Cas {
    const char* id;
    std::string carte;
    Facture facture;
    std::string premierActe;
    std::vector<ConstatDroits> attendus;
  };
  // Each of these invoices already declares the situation the card shows, which silences the
  // matching finding.
  Facture cmu;
  cmu.situation = 1;
  Facture aldFacturee;
  aldFacturee.ald = true;
  Facture materniteFacturee;
  materniteFacturee.maternite = true;
  Facture avecAmc;
  avecAmc.amc = true;
  // Maternity, CMU-C and ACS findings interrupt billing and are refused; an ALD coverage only
  // warns. In "ALD-au-premier-acte" the card switches to ALD on 20261210, so the reference
  // 20261209 falls on the plain line and the first act 20261211 on the ALD line, and the message
  // names the first act. In "ACS-autre-premier-acte" that first-act date appears as 11/12/2026.
  const std::vector<Cas> cas = {
      {"rien-a-dire", Carte(couverture), {}, kReference, {}},
      {"ALD-a-la-reference",
       Carte(ald),
       {},
       kReference,
       {{plat::chaine("Code couverture présenté à la date de référence indiquant une situation "
                      "d'ALD"_w),
         avertissement, false}}},
      {"ALD-facturee", Carte(ald), aldFacturee, kReference, {}},
      {"ALD-au-premier-acte",
       Carte(aldDepuisLe10),
       {},
       "20261211",
       {{plat::chaine("Code couverture présenté à la date du 1er acte indiquant une situation "
                      "d'ALD"_w),
         avertissement, false}}},
      {"maternite",
       Carte(maternite),
       {},
       kReference,
       {{plat::chaine("Code couverture présenté à la date de référence indiquant une situation "
                      "de maternité"_w),
         interrompue, true}}},
      {"maternite-facturee", Carte(maternite), materniteFacturee, kReference, {}},
      {"CMU-C",
       Carte(couverture, "\"1\" \"20260101\" \"20261231\""),
       {},
       kReference,
       {{plat::chaine("Situation identifiée à la date de référence indiquant une situation de "
                      "CMU-C"_w),
         interrompue, true}}},
      {"CMU-C-facturee", Carte(couverture, "\"1\" \"20260101\" \"20261231\""), cmu, kReference, {}},
      {"ACS",
       Carte(couverture, "\"12\" \"20260101\" \"20261231\""),
       {},
       kReference,
       {{plat::chaine("Situation identifiée à la date de référence indiquant une situation "
                      "d'ACS"_w),
         interrompue, true}}},
      {"ACS-autre-premier-acte",
       Carte(couverture, "\"12\" \"20260101\" \"20261231\""),
       {},
       "20261211",
       {{plat::chaine("Situation identifiée à la date du 11/12/2026 indiquant une situation "
                      "d'ACS"_w),
         interrompue, true}}},
      {"ACS-avec-AMC",
       Carte(couverture, "\"12\" \"20260101\" \"20261231\""),
       avecAmc,
       kReference,
       {}},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    // Arguments are the card, beneficiary rank 1, the reference date, the first-act date and the
    // invoice bytes.
    const std::vector<ConstatDroits> vus =
        ControlerDroitsRelus(c.carte, 1, kReference, c.premierActe, Octets(c.facture));
    // Findings are compared in order, so the size must match before indexing both vectors.
    ASSERT_EQ(vus.size(), c.attendus.size());
    for (std::size_t i = 0; i < vus.size(); ++i) {
      EXPECT_EQ(vus[i].message, c.attendus[i].message);
      EXPECT_EQ(vus[i].titre, c.attendus[i].titre);
      EXPECT_EQ(vus[i].refuse, c.attendus[i].refuse);
    }
  }
}

// A coverage line over 2025 at a 2026 reference gives an "Erreur de saisie" finding asking for
// manual entry; a line over 2026 gives none.
TEST_F(ControleDroits, CouverturePerimee) {
  const std::string perimee = Carte("0106: \"20250101\" \"20251231\" \"0\" \"0100\"\n");
  const std::optional<ConstatDroits> c = CouverturePerimee(perimee, 1, kReference);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->message, plat::chaine("Code couverture présenté obsolète à la date de référence - "
                                     "effectuer une saisie manuelle du patient"_w));
  EXPECT_EQ(c->titre, "Erreur de saisie");
  EXPECT_FALSE(
      CouverturePerimee(Carte("0106: \"20260101\" \"20261231\" \"0\" \"0100\"\n"), 1, kReference));
}

// An invoice coverage code differing from the card's (0300 against 0100) is incoherent, while an
// empty one is not flagged.
TEST_F(ControleDroits, CodeSituationEtDroitsAMC) {
  const std::string carte = Carte("0106: \"20260101\" \"20261231\" \"0\" \"0100\"\n");
  Facture memeCode, autreCode, sansCode;
  autreCode.couverture = "0300";
  sansCode.couverture = "";
  EXPECT_FALSE(SituationCarteIncoherente(carte, 1, kReference, Octets(memeCode)));
  EXPECT_TRUE(SituationCarteIncoherente(carte, 1, kReference, Octets(autreCode)));
  EXPECT_FALSE(SituationCarteIncoherente(carte, 1, kReference, Octets(sansCode)));
  EXPECT_EQ(kMessageSituationCarte,
            plat::chaine("Erreur code situation en carte à la date de référence"_w));
  // The invoice bills a complementary part the card does not open.
  Facture amc;
  amc.amc = true;
  // The AMC invoice meets a card with no 0107 or 0108 groups, so its complementary rights count as
  // closed; an invoice without AMC is never flagged.
  EXPECT_TRUE(DroitsAMCFermes(carte, 1, kReference, Octets(amc)));
  EXPECT_FALSE(DroitsAMCFermes(carte, 1, kReference, Octets(memeCode)));
  const std::string ouverte =
      Carte("0106: \"20260101\" \"20261231\" \"0\" \"0100\"\n", "\"\" \"\" \"\"",
            "0107: \"12345678\" \"\" \"21\" \"\" \"ORG2\" \"M\"\n"
            "0108: \"20260101\" \"20261231\"\n");
  EXPECT_FALSE(DroitsAMCFermes(ouverte, 1, kReference, Octets(amc)));
}

TEST_F(ControleDroits, SituationsLpp) {
  const std::string tables = RepertoireTravail("Tables");
  ASSERT_TRUE(plat::creerDossier(tables, true, nullptr));
  // Each row is a seven-digit code and a last column holding its situation; 4444444 has none.
  ASSERT_TRUE(plat::remplacerFichier(tables + "/Lpp.tab",
                                     "1111111,A,,,,,,S1\r\n2222222,B,,,,,,S1\r\n"
                                     "3333333,C,,,,,,S2\r\n4444444,D,,,,,,\r\n"));
  ViderCacheTables();
  struct Cas {
    const char* id;
    std::vector<std::string> codes;
    bool incompatibles;
  };
  // Only two lines with different non-empty situations conflict; a line without a situation, a
  // code missing from the table or no line at all raises nothing.
  const Cas cas[] = {
      {"une-situation", {"1111111", "2222222"}, false},
      {"deux-situations", {"1111111", "3333333"}, true},
      {"sans-situation", {"4444444", "3333333"}, false},
      {"code-absent", {"9999999", "1111111"}, false},
      {"aucune-ligne", {}, false},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    Facture f;
    f.lpp = c.codes;
    PorteeTables portee;
    EXPECT_EQ(LppSituationsIncompatibles(Octets(f)), c.incompatibles);
  }
}

}  // namespace
}  // namespace qv
