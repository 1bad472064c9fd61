// Tests of the act pricing: a table of acts priced against the demo tables
// (with a few lines or settings of their own), every amount worked out by
// hand in the row; the "PAV" adjustment; the deduction's date bound.
#include "invoicing/prix.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/config.h"
#include "invoicing/actes.h"
#include "invoicing/cloture.h"
#include "invoicing/tables.h"
#include "invoicing/tarification.h"
#include "invoicing/tarification_module.h"
#include "platform/fichiers.h"
#include "platform/texte.h"
#include "sesam/bibliotheques.h"
#include "tests/invoicing/acte_cas.h"
#include "tests/invoicing/facture_fixture.h"

namespace qv {
namespace {

using namespace plat::litteraux;
namespace fs = std::filesystem;

const std::string kDemo = std::string(QV_SOURCE_DIR) + "/data/demo";

using qvtest::ActeCas;

// What the last act's pricing gives; -1 where the row does not check it.
struct Attendu {
  int64_t prix, majoration, theorique, base;
  int taux;
  int64_t amo, deduction;
};

struct Cas {
  std::string id;
  std::vector<ActeCas> actes;  // the last one is priced
  Attendu attendu;
  std::string message;  // a message the pricing must give ("" none)
  std::vector<std::pair<std::string, std::string>> tables;
  std::vector<std::pair<std::string, std::string>> reglages;  // "Section/Key", value
  std::function<void(TamponSsv&)> retoucher;
  std::string listeActes;  // the act list's text ("" : none)
  bool srt = false;
};

std::function<void(TamponSsv&)> Champ(uint16_t g, int n, std::string v) {
  return [=](TamponSsv& t) { ASSERT_EQ(DefinirChamp(t, g, 1, n, v), Edition::Faite); };
}

std::function<void(TamponSsv&)> Champs(std::vector<std::tuple<uint16_t, int, std::string>> v) {
  return [=](TamponSsv& t) {
    for (const auto& [g, n, x] : v) ASSERT_EQ(DefinirChamp(t, g, 1, n, x), Edition::Faite);
  };
}

class Prix : public ::testing::Test {
 protected:
  void TearDown() override {
    InstallerTarification(nullptr);
    ViderCacheTables();
    ReinitialiserBibliotheques();
    ::unsetenv("QUORVANE_SIMU_DIR");
  }

  // Builds the invoice of |c| with the acts accepted as they are.
  void Construire(const Cas& c) {
    ASSERT_TRUE(f_.creer("qv_prix"));
    ViderCacheTables();
    std::error_code ec;
    const std::string tables = RepertoireTravail("Tables");
    fs::create_directories(tables, ec);
    fs::copy(kDemo + "/Tables", tables,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    ASSERT_FALSE(ec) << ec.message();
    for (const auto& [nom, lignes] : c.tables)
      ASSERT_TRUE(plat::remplacerFichier(tables + "/" + nom + ".tab", lignes));
    ASSERT_TRUE(EcrireCle("Paramètres"_w, "Date_du_jour", "20261215"));
    ASSERT_TRUE(EcrireCle("PS", "Liste_code", "C+K+V+MD+HN+PAV+CCAM+AMI+ZZ"));
    for (const auto& [cle, valeur] : c.reglages) {
      std::size_t b = cle.find('/');
      ASSERT_TRUE(EcrireCle(cle.substr(0, b), cle.substr(b + 1), valeur));
    }
    ReinitialiserBibliotheques();
    if (c.srt) {
      const std::string simu = f_.chemin() + "/simu";
      fs::copy(kDemo, simu, fs::copy_options::recursive, ec);
      ::setenv("QUORVANE_SIMU_DIR", simu.c_str(), 1);
      std::string err;
      ASSERT_TRUE(Bibliotheque(IdBibliotheque::Srt).charger(QV_SUBSTITUTE_DIR, &err)) << err;
    }
    liste_.clear();
    if (!c.listeActes.empty()) {
      liste_ = f_.chemin() + "/Liste.par";
      ASSERT_TRUE(plat::remplacerFichier(liste_, c.listeActes));
    }
    Refus r;
    ASSERT_EQ(CreerFacture("", &r), 0) << r.message;
    InstallerTarification(nullptr);
    for (const ActeCas& a : c.actes) {
      ASSERT_EQ(AjouterActe(qvtest::Items(a, "0"), nullptr, &r), 0) << r.message;
    }
    if (c.retoucher) c.retoucher(g_facture.tampon);
  }

  // Act |i| of the invoice's detail groups, field of role |r|.
  static int64_t Lu(const ActeFacture& a, RoleActe r) {
    int64_t v = -1;
    LireChampNumerique(std::string_view(g_facture.tampon.octets).substr(a.posDetail), a.detail, 1,
                       PositionChamp(a.detail, r), &v);
    return v;
  }

  qvtest::FixtureFacture f_;
  std::string liste_;
};

TEST_F(Prix, ActesTarifesALaMain) {
  const std::string zero = plat::chaine("Tarif de remboursement pris égal à zéro"_w);
  const std::string horsPeriode =
      plat::chaine("Acte non référencé - tarif de remboursement pris égal à zéro"_w);
  const std::string regime = plat::chaine("Régime non pris en compte en standard"_w);
  ActeCas nuit{"C", "09/12/2026", "61,50"};
  nuit.nuit = "O";
  ActeCas dimanche{"C", "13/12/2026", "45,56"};
  dimanche.djf = "O";
  ActeCas urgence{"C", "09/12/2026", "49,10"};
  urgence.urgence = "O";
  ActeCas urgenceNc{"C", "09/12/2026", "9,99"};
  urgenceNc.urgence = "O";
  ActeCas ami{"AMI", "13/12/2026", "4,73"};
  ami.djf = "O";
  ActeCas ald{"C"};
  ald.ald = "O";
  ActeCas gratuit{"C", "09/12/2026", "0"};
  gratuit.qualificatif = "G";
  ActeCas hn{"HN", "09/12/2026", "50,00"};
  hn.qualificatif = "N";
  ActeCas ccam{"CCAM", "09/12/2026", "14,52"};
  ccam.codeCCAM = "DEQP003";
  // A stay of two dates whose refined code is its stay number; a product of
  // two lines whose amounts share its fees.
  ActeCas sejour{"GHS", "01/12/2026-05/12/2026", "1500,00"};
  sejour.codeAffine = "0123";
  ActeCas produit{"PA", "09/12/2026", "30,01"};
  produit.codeAffine = "1234567-7654321";
  const std::pair<std::string, std::string> codesSejourProduit{"PS/Liste_code", "C+GHS+PA+B"};
  // Biology: a refined code that table "Bio" marks "3" at the act's date.
  ActeCas biologie{"B", "09/12/2026", "0"};
  biologie.codeAffine = "0552-1104";
  ActeCas biologieAvant = biologie;
  biologieAvant.date = "09/12/2025";
  const std::pair<std::string, std::string> bio{"Bio", "1104,20240101,20251231,0,20260101,,3\r\n"};
  const std::vector<Cas> cas = {
      // P 2650; T = 1 x 100 x 2650 / 100 = 2650; B = 2650; A = 2650 x 70 % = 1855.
      {"consultation", {{"C"}}, {2650, 0, 2650, 2650, 70, 1855, 0}},
      // T = 1 x 1000 x 192 / 100 = 1920; A = 1344.
      {"acte-technique", {{"K", "09/12/2026", "19,20", "10"}}, {192, 0, 1920, 1920, 70, 1344, 0}},
      // Night: M = 35.00 from TableB6; T = 6150; A = 4305.
      {"nuit", {nuit}, {2650, 3500, 6150, 6150, 70, 4305, 0}},
      // Sunday: M = 19.06; T = 4556; A = 3189.2 -> 3189.
      {"dimanche", {dimanche}, {2650, 1906, 4556, 4556, 70, 3189, 0}},
      // Emergency with a convention: M = 22.60; T = 4910; A = 3437.
      {"urgence", {urgence}, {2650, 2260, 4910, 4910, 70, 3437, 0}},
      // Without a convention: "Tarifncv" 9.99 and no emergency amount; A = 699.3 -> 699.
      {"urgence-hors-convention",
       {urgenceNc},
       {999, 0, 999, 999, 70, 699, 0},
       "",
       {},
       {},
       Champ(kGroupeProfessionnel, 7, "0")},
      // Category 2: Sunday at 50 % of 315 = 157.5 -> 158 (halves up); T = 473; A = 331.1 -> 331.
      {"pourcentage",
       {ami},
       {315, 158, 473, 473, 70, 331, 0},
       "",
       {},
       {},
       Champ(kGroupeProfessionnel, 6, "24")},
      // The home visit majoration is an act of its own: MD 10.00.
      {"majoration-de-deplacement",
       {{"MD", "09/12/2026", "10,00"}},
       {1000, 0, 1000, 1000, 70, 700, 0}},
      // Out of pathway: D = 2650 x 40 % = 1060, capped at 8.00 by PdSMTM; 1855 - 800 = 1055.
      {"hors-parcours",
       {{"C"}},
       {2650, 0, 2650, 2650, 70, 1055, 800},
       "",
       {},
       {},
       Champ(kGroupeContexte, 8, "H")},
      // The act list's rate for the régime: 10 % of 2650 = 265; 1855 - 265 = 1590.
      {"hors-parcours-taux-de-la-liste",
       {{"C"}},
       {2650, 0, 2650, 2650, 70, 1590, 265},
       "",
       {},
       {},
       Champ(kGroupeContexte, 8, "H"),
       "[Taux_UNCAM]\r\n01=10\r\n"},
      // Without PdSMTM: no cap, and a warning; D = 1060; 1855 - 1060 = 795.
      {"hors-parcours-sans-plafond",
       {{"C"}},
       {2650, 0, 2650, 2650, 70, 795, 1060},
       plat::chaine("Données introuvables dans la table PdSMTM pour le calcul du plafond ETM"_w),
       {{"PdSMTM", "Autre,1.00\r\n"}},
       {},
       Champ(kGroupeContexte, 8, "H")},
      // Generalised tiers payant (AMO part, no start date): exempted, D = 0.
      {"hors-parcours-exempte",
       {{"C"}},
       {2650, 0, 2650, 2650, 70, 1855, 0},
       "",
       {},
       {},
       Champs({{kGroupeContexte, 8, "H"}, {kGroupeContexte, 4, "2"}})},
      // Régime 90 reads "Tabl17_1": 80 % -> 2120.
      {"regime-90",
       {{"C"}},
       {2650, 0, 2650, 2650, 80, 2120, 0},
       "",
       {},
       {},
       Champs({{kGroupeCouverture, 1, "90"}, {kGroupeBeneficiaire, 8, "0100"}})},
      // Régime 11 is not standard: a warning and "Table8_0" (60 %) -> 1590.
      {"regime-11",
       {{"C"}},
       {2650, 0, 2650, 2650, 60, 1590, 0},
       regime,
       {},
       {},
       Champs({{kGroupeCouverture, 1, "11"}, {kGroupeBeneficiaire, 8, "0100"}})},
      // Régime 02 reads "Table9_1": 75 % of 2650 = 1987.5 -> 1988 (halves up).
      {"regime-02",
       {{"C"}},
       {2650, 0, 2650, 2650, 75, 1988, 0},
       "",
       {{"Table9_1", "0100,NON,75,Soins courants\r\n"}},
       {},
       Champs({{kGroupeCouverture, 1, "02"}, {kGroupeBeneficiaire, 8, "0100"}})},
      // Régime 04: the first line whose agreement, specialty and code match
      // gives the rate (the agreed line is passed over): 90 % -> 2385.
      {"regime-04",
       {{"C"}},
       {2650, 0, 2650, 2650, 90, 2385, 0},
       "",
       {{"Tabl11_1",
         "0100,OUI,Autres,Autres,N\xE9"
         "ant,100,Soins courants\r\n"
         "0100,NON,02,Autres,N\xE9"
         "ant,50,Soins courants\r\n"
         "0100,NON,01-24,C-K,N\xE9"
         "ant,90,Soins courants\r\n"}},
       {},
       Champs({{kGroupeCouverture, 1, "04"}, {kGroupeBeneficiaire, 8, "0100"}})},
      // Régime 05: the line sends to code 0110 of "Table8_1": 100 %.
      {"regime-05",
       {{"C"}},
       {2650, 0, 2650, 2650, 100, 2650, 0},
       "",
       {{"Tabl18_1", "0100,NON,Autres,Autres,0110,0,Maternit\xE9\r\n"}},
       {},
       Champs({{kGroupeCouverture, 1, "05"}, {kGroupeBeneficiaire, 8, "0100"}})},
      // An ALD act of a patient with ALD indicator 1: 100 %.
      {"ALD",
       {ald},
       {2650, 0, 2650, 2650, 100, 2650, 0},
       "",
       {},
       {},
       Champs({{kGroupeBeneficiaire, 7, "1"}, {kGroupeBeneficiaire, 8, "0100"}})},
      // "Néant": rate 0.
      {"neant",
       {{"C"}},
       {2650, 0, 2650, 2650, 0, 0, 0},
       "",
       {},
       {},
       Champ(kGroupeBeneficiaire, 8, "0400")},
      // A free act keeps its base above its fees; the AMO amount is capped at them.
      {"gratuit", {gratuit}, {2650, 0, 2650, 2650, 70, 0, 0}},
      // HN: base 0.
      {"HN", {hn}, {0, 0, 0, 0, 70, 0, 0}},
      // Section "PU" of the configuration: 30.00 -> A = 2100.
      {"PU",
       {{"C", "09/12/2026", "30,00"}},
       {3000, 0, 3000, 3000, 70, 2100, 0},
       "",
       {},
       {{"PU/C", "30"}}},
      // K 60 passes the "TableT4" threshold 50: exoneration 3 and 100 %.
      {"releve-a-100",
       {{"K", "09/12/2026", "115,20", "60"}},
       {192, 0, 11520, 11520, 100, 11520, 0}},
      // CCAM: the base from the SRT library, 14.52; A = 1016.4 -> 1016.
      {"CCAM", {ccam}, {-1, 0, 1452, 1452, 70, 1016, 0}, "", {}, {}, nullptr, "", true},
      // The stay's price from table "Ghs" by its number: T = B = 1450.00; A = 1015.00.
      {"sejour",
       {sejour},
       {145000, 0, 145000, 145000, 70, 101500, 0},
       "",
       {{"Ghs", "123,1450.00\r\n"}},
       {codesSejourProduit}},
      // The product's price is the sum of its lines (15.01 + 15.00): A = 2100.7 -> 2101.
      {"produit", {produit}, {3001, 0, 3001, 3001, 70, 2101, 0}, "", {}, {codesSejourProduit}},
      {"biologie-a-100", {biologie}, {-1, 0, 0, 0, 100, 0, 0}, "", {bio}, {codesSejourProduit}},
      {"biologie-hors-periode",
       {biologieAvant},
       {-1, 0, 0, 0, 70, 0, 0},
       "",
       {bio},
       {codesSejourProduit}},
      {"tarif-inconnu", {{"ZZ", "09/12/2026", "0"}}, {0, 0, 0, 0, 70, 0, 0}, zero},
      {"hors-periode", {{"C", "15/12/2023"}}, {0, 0, 0, 0, 70, 0, 0}, horsPeriode},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    Construire(c);
    VueFacture v;
    ASSERT_TRUE(LireVueFacture(g_facture.tampon.octets, &v));
    const int i = static_cast<int>(v.actes.size()) - 1;
    PrixActe p;
    ASSERT_TRUE(CalculerPrix(v, i, ReglagesPrix{liste_}, &p))
        << (p.messages.empty() ? "" : p.messages.back().message);
    const Attendu& a = c.attendu;
    if (a.prix >= 0) {
      EXPECT_EQ(p.prixUnitaire, a.prix);
    }
    EXPECT_EQ(p.majoration, a.majoration);
    EXPECT_EQ(p.theorique, a.theorique);
    EXPECT_EQ(p.base, a.base);
    EXPECT_EQ(p.taux, a.taux);
    EXPECT_EQ(p.amo, a.amo);
    EXPECT_EQ(p.deduction, a.deduction);
    if (!c.message.empty()) {
      bool vu = false;
      for (const MessagePrix& m : p.messages) vu = vu || m.message == c.message;
      EXPECT_TRUE(vu) << c.message;
    }
    // Written into the act's groups.
    std::vector<MessagePrix> messages;
    std::string m;
    const ActeFacture& acte = v.actes.back();
    ASSERT_TRUE(TarifierActeFacture(g_facture.tampon, acte.numero, acte.detail,
                                    ReglagesPrix{liste_}, &messages, &m))
        << m;
    ASSERT_TRUE(LireVueFacture(g_facture.tampon.octets, &v));
    EXPECT_EQ(Lu(v.actes.back(), RoleActe::Base), a.base);
    EXPECT_EQ(Lu(v.actes.back(), RoleActe::MontantAMO), a.amo);
    EXPECT_EQ(Lu(v.actes.back(), RoleActe::Deduction), a.deduction);
    // Group 2020: the base before the caps (the base, for an act of 1610).
    int64_t b2020 = -1;
    LireChampNumerique(std::string_view(g_facture.tampon.octets).substr(v.actes.back().pos2020),
                       kGroupeBaseAvantPlafond, 1, 2, &b2020);
    EXPECT_EQ(b2020, a.base);
  }
}

TEST_F(Prix, RefusQuandLeTarifNePeutEtreLu) {
  Cas c{"sans-Tarifcv", {{"C"}}, {}};
  Construire(c);
  std::string e;
  ASSERT_TRUE(plat::supprimerFichier(RepertoireTravail("Tables") + "/Tarifcv.tab", &e));
  ViderCacheTables();
  const std::string avant = g_facture.tampon.octets;
  std::vector<MessagePrix> messages;
  std::string m;
  EXPECT_FALSE(TarifierActeFacture(g_facture.tampon, 1, kGroupeDetailActe, {}, &messages, &m));
  EXPECT_EQ(m, "Table Tarifcv absente ou illisible : tarif impossible pour le code C");
  EXPECT_EQ(g_facture.tampon.octets, avant);
  // A coverage line missing: refused with its table named.
  ASSERT_TRUE(plat::remplacerFichier(RepertoireTravail("Tables") + "/Tarifcv.tab",
                                     "C,20240101,,26.50,1,1,1,1,1,1,1,1,1,1,1\r\n"));
  ASSERT_TRUE(
      plat::remplacerFichier(RepertoireTravail("Tables") + "/Table8_1.tab", "0200,70,x\r\n"));
  ViderCacheTables();
  EXPECT_FALSE(TarifierActeFacture(g_facture.tampon, 1, kGroupeDetailActe, {}, &messages, &m));
  EXPECT_EQ(m, plat::chaine("Code couverture bénéficiaire erroné"_w));
  EXPECT_EQ(g_facture.tampon.octets, avant);
}

TEST_F(Prix, CouverturesDifferentesParActe) {
  Cas c{"fractionner", {{"C"}, {"C"}}, {}, "", {}, {}, Champ(kGroupeBeneficiaire, 8, "01000110")};
  Construire(c);
  VueFacture v;
  ASSERT_TRUE(LireVueFacture(g_facture.tampon.octets, &v));
  PrixActe p;
  EXPECT_TRUE(CalculerPrix(v, 0, {}, &p));
  EXPECT_EQ(p.taux, 70);
  EXPECT_FALSE(CalculerPrix(v, 1, {}, &p));
  ASSERT_FALSE(p.messages.empty());
  EXPECT_EQ(p.messages.back().message,
            plat::chaine("Les codes situation différent à partir de l'acte 2 : il faut "
                         "fractionner la facture"_w));
}

TEST_F(Prix, DeductionSeulementDepuis2006) {
  Cas c{"2005", {{"C"}}, {}, "", {}, {}, Champ(kGroupeContexte, 8, "H")};
  Construire(c);
  VueFacture v;
  ASSERT_TRUE(LireVueFacture(g_facture.tampon.octets, &v));
  PrixActe p;
  ASSERT_TRUE(CalculerPrix(v, 0, {}, &p));
  EXPECT_EQ(p.deduction, 800);
  v.dateFacture = "20051231";
  ASSERT_TRUE(CalculerPrix(v, 0, {}, &p));
  EXPECT_EQ(p.deduction, 0);
  EXPECT_EQ(p.amo, 1855);
  v.dateFacture = "20060101";
  ASSERT_TRUE(CalculerPrix(v, 0, {}, &p));
  EXPECT_EQ(p.deduction, 800);
}

// The care pathway comes from section "MT" (the act list's, else the
// configuration's) into 1100 fields 7 and 8, and the deduction follows it:
// out of the pathway ("10"), C 26.50 loses 40 % of its base capped at 8.00.
TEST_F(Prix, ParcoursDeLaSectionMT) {
  struct {
    const char* id;
    std::string liste;    // the act list ("" : none)
    const char* reglage;  // "MT"/"Code_PdS" of the configuration
    const char *champ7, *champ8;
    int64_t amo, deduction;
  } cas[] = {
      {"hors-parcours-liste", "[MT]\r\nCode_PdS=10\r\n", "", "10", "H", 1055, 800},
      {"medecin-traitant-liste", "[MT]\r\nCode_PdS=04\r\n", "10", "04", "", 1855, 0},
      {"hors-parcours-configuration", "", "10", "10", "H", 1055, 800},
      {"sans-parcours", "", "", "", "", 1855, 0},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    Cas k{c.id, {{"C"}}, {}};
    k.listeActes = c.liste;
    if (*c.reglage) k.reglages = {{"MT/Code_PdS", c.reglage}};
    Construire(k);
    std::vector<MessagePrix> messages;
    std::string m;
    ASSERT_TRUE(TarifierActeFacture(g_facture.tampon, 1, kGroupeDetailActe, ReglagesPrix{liste_},
                                    &messages, &m))
        << m;
    std::string_view f7, f8;
    LireDonneesChamp(g_facture.tampon.octets, kGroupeContexte, 1, 7, &f7);
    LireDonneesChamp(g_facture.tampon.octets, kGroupeContexte, 1, 8, &f8);
    EXPECT_EQ(f7, c.champ7);
    EXPECT_EQ(f8, c.champ8);
    VueFacture v;
    ASSERT_TRUE(LireVueFacture(g_facture.tampon.octets, &v));
    EXPECT_EQ(Lu(v.actes[0], RoleActe::MontantAMO), c.amo);
    EXPECT_EQ(Lu(v.actes[0], RoleActe::Deduction), c.deduction);
  }
}

// The exoneration the rate determination stands on is kept on the act (1600
// field 7): an ALD act's "4", which spares it the PAV after it; a priced act
// priced again keeps its rate, the kept exoneration not read back as the
// caller's own choice.
TEST_F(Prix, ExonerationDeLaDeterminationDuTaux) {
  ActeCas ald{"C", "09/12/2026", "26,50"};
  ald.ald = "O";
  Cas k{"ALD-puis-PAV", {ald, {"PAV", "09/12/2026", "24,00"}}, {}};
  k.retoucher = Champs({{kGroupeBeneficiaire, 7, "1"}, {kGroupeBeneficiaire, 8, "0100"}});
  Construire(k);
  TamponSsv& t = g_facture.tampon;
  std::vector<MessagePrix> messages;
  std::string m;
  for (int passe = 0; passe < 2; ++passe)
    for (int acte : {1, 2})
      ASSERT_TRUE(TarifierActeFacture(t, acte, kGroupeDetailActe, {}, &messages, &m)) << m;
  std::string_view exo;
  ASSERT_TRUE(LireDonneesChamp(t.octets, kGroupeActe, 1, 7, &exo));
  EXPECT_EQ(exo, "4");
  messages.clear();
  ASSERT_TRUE(AjusterPAV(t, {}, &messages));
  VueFacture v;
  ASSERT_TRUE(LireVueFacture(t.octets, &v));
  // 26.50 at 100 % stays whole; the PAV at 70 %: 16.80.
  EXPECT_EQ(Lu(v.actes[0], RoleActe::MontantAMO), 2650);
  EXPECT_EQ(Lu(v.actes[0], RoleActe::Taux), 100);
  EXPECT_EQ(Lu(v.actes[1], RoleActe::MontantAMO), 1680);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages[0].message, plat::chaine("Participation assurée PAV non prise en compte"_w));
}

TEST_F(Prix, AjustementPAV) {
  ActeCas nuit{"C", "09/12/2026", "61,50"};
  nuit.nuit = "O";
  struct {
    const char* id;
    ActeCas avant;
    std::string exoneration;  // of the act before the PAV
    int64_t amo;              // its AMO amount afterwards
    bool enregistre;          // a record 53 against it
    bool averti;
  } cas[] = {
      // 4305 - 2400 = 1905.
      {"abaisse", nuit, "", 1905, true, false},
      // 1855 - 2400 floored at 0.
      {"plancher", {"C"}, "", 0, true, false},
      // Exonerated "4": nothing changes, a warning.
      {"exonere", nuit, "4", 4305, false, true},
      // Two PAV in a row: the second is not charged against the first.
      {"deux-PAV", {"PAV", "09/12/2026", "24,00"}, "", 1680, false, false},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    Cas k{c.id, {c.avant, {"PAV", "09/12/2026", "24,00"}}, {}};
    Construire(k);
    TamponSsv& t = g_facture.tampon;
    std::vector<MessagePrix> messages;
    std::string m;
    for (int acte : {1, 2})
      ASSERT_TRUE(TarifierActeFacture(t, acte, kGroupeDetailActe, {}, &messages, &m)) << m;
    if (!c.exoneration.empty()) {
      ASSERT_EQ(DefinirChamp(t, kGroupeActe, 1, 7, c.exoneration), Edition::Faite);
    }
    messages.clear();
    ASSERT_TRUE(AjusterPAV(t, {}, &messages));
    VueFacture v;
    ASSERT_TRUE(LireVueFacture(t.octets, &v));
    EXPECT_EQ(Lu(v.actes[0], RoleActe::MontantAMO), c.amo);
    std::string_view acte, code;
    const bool enregistre = LireDonneesChamp(t.octets, kGroupeEnregistrement, 1, 1, &acte) &&
                            LireDonneesChamp(t.octets, kGroupeEnregistrement, 1, 2, &code) &&
                            acte == "1" && code == "53";
    EXPECT_EQ(enregistre, c.enregistre);
    EXPECT_EQ(
        !messages.empty() &&
            messages[0].message == plat::chaine("Participation assurée PAV non prise en compte"_w),
        c.averti);
  }
  EXPECT_EQ(PrixPAV(), 2400);
}

// The demo act file closed through the module's own rules and prices: every
// act accepted, the totals of "Facture.par" to the cent; a PAV act lowers
// the act before it in the totals.
TEST_F(Prix, FermetureDeLaDemo) {
  std::string demo;
  ASSERT_TRUE(plat::lireFichier(kDemo + "/Actes.par", &demo));
  struct {
    const char* id;
    std::string actes;
    const char* base;
    const char* amo;
    const char* totalHonoraires;
    const char* totalAMO;
    const char* exoFacture = nullptr;  // the SRT's answer to "C-ExoFacture"
    const char* exoneration = "++";    // the acts' exonerations afterwards
  } cas[] = {
      // C 26.50 at 70 % = 18.55; K 10 x 1.92 = 19.20 -> 13.44; CCAM 14.52 -> 10.164 -> 10.16.
      {"demo", demo, "26.50+19.20+14.52", "18.55+13.44+10.16", "60.22", "42.15"},
      // C at night 61.50 -> 43.05, lowered by the PAV 24.00 to 19.05; the PAV itself
      // 24.00 -> 16.80. Total 35.85.
      {"PAV",
       "[Prestation]\r\nDate=07/12/2026+07/12/2026\r\nCode=C+PAV\r\nNuit=O+N\r\n"
       "Montant_honoraires=61,50+24,00\r\n",
       "61.50+24.00", "19.05+16.80", "85.50", "35.85", nullptr, "+"},
      // The invoice exoneration of the CCAM act (act 3) from the SRT library.
      {"exoneration-CCAM", demo, "26.50+19.20+14.52", "18.55+13.44+10.16", "60.22", "42.15",
       "3431: \"3\" \"4\"\n", "++4"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    Cas k{c.id, {}, {}};
    k.srt = true;
    Construire(k);
    ReinitialiserFacture();
    const std::string actes = f_.fichierInterface("Actes.par", c.actes);
    ASSERT_FALSE(actes.empty());
    Refus r;
    ASSERT_EQ(CreerFacture(actes, &r), 0) << r.message;
    InstallerTarification(&TarificationDuModule());
    for (int i = 1; i <= g_facture.liste.nombreItems(); ++i)
      ASSERT_EQ(AjouterActe(ItemsDeListe(g_facture.liste, i, 0), nullptr, &r), 0)
          << i << ": " << r.message << " / " << r.titre;
    if (c.exoFacture) {
      ASSERT_TRUE(plat::remplacerFichier(
          std::string(::getenv("QUORVANE_SIMU_DIR")) + "/SRT/regles/C-ExoFacture.txt",
          c.exoFacture));
    }
    ResultatCloture fin;
    ASSERT_EQ(FermerFacture(&fin), 0) << fin.refus.message;
    auto cle = [](std::string_view section, std::string_view nom) {
      plat::viderCacheProfils();
      auto v = plat::chercherProfil(CheminInterface(kNomFacturePar), section, nom);
      return v ? *v : "<absent>";
    };
    EXPECT_EQ(cle("Tarification", "Base_remboursement"), c.base);
    EXPECT_EQ(cle("Tarification", "Montant_remboursable_AMO"), c.amo);
    EXPECT_EQ(cle("Tarification", "Total_honoraires"), c.totalHonoraires);
    EXPECT_EQ(cle("Tarification", "Total_AMO"), c.totalAMO);
    EXPECT_EQ(cle("Tarification", "Total_assure"), c.totalHonoraires);
    EXPECT_EQ(cle("Tarification", "Exoneration"), c.exoneration);
  }
}

}  // namespace
}  // namespace qv
