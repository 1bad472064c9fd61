/*
 * Tests how acts are added to the global invoice buffer: which detail group a code selects, how
 * items are written and priced, and the order in which bad items are refused while the buffer
 * stays byte for byte as it was. They also cover the groups an act from an act list brings and
 * takes away again on deletion, the buffer's capacity, the removal of code-5 prior agreements, the
 * multiple-act reduction with its question, and deleting the last act. The fixture writes four
 * small tables and creates a fresh invoice before each test, and empties the table caches on both
 * sides so no test sees another's tables.
 */
#include "invoicing/actes.h"

#include <gtest/gtest.h>

#include <string>

#include "core/config.h"
#include "invoicing/liste_actes.h"
#include "invoicing/tables.h"
#include "platform/fichiers.h"
#include "platform/texte.h"
#include "tests/invoicing/facture_fixture.h"

namespace qv {
namespace {

using namespace plat::litteraux;

class Actes : public ::testing::Test {
 protected:
  void SetUp() override {
    // A temporary environment for this suite; the tables are written under its work directory.
    ASSERT_TRUE(f_.creer("qv_actes"));
    ViderCacheTables();
    std::string tables = RepertoireTravail("Tables");
    ASSERT_TRUE(plat::creerDossier(tables, true));
    // actg1620.tab moves V into group 1620 and ID out of it, as Classement checks. CodeETM.tab and
    // CodeDEP.tab list the exoneration and agreement codes the checks accept; "0" and "5" are the
    // only agreement codes, so "4" is refused later.
    ASSERT_TRUE(plat::remplacerFichier(tables + "/ActMult.tab", "K,1\r\nSPR,1\r\nC,0\r\n"));
    ASSERT_TRUE(plat::remplacerFichier(tables + "/actg1620.tab", "V,1\nID,0\n"));
    ASSERT_TRUE(plat::remplacerFichier(tables + "/CodeETM.tab", "3,Exo 3,3\nExo4,4\n"));
    ASSERT_TRUE(plat::remplacerFichier(tables + "/CodeDEP.tab", "0,Accord\n5,Refus\n"));
    Refus r;
    // Returns 0 on success; otherwise r.message explains the failure.
    ASSERT_EQ(CreerFacture("", &r), 0) << r.message;
  }
  void TearDown() override { ViderCacheTables(); }

  // A valid act with a fixed date, coefficient, quantity and CCAM complement; tests spoil one or
  // two of its fields.
  static ItemsActe Acte(std::string code, std::string honoraires = "23,00") {
    ItemsActe a;
    a.date = "12/12/2026";
    a.code = std::move(code);
    a.honoraires = std::move(honoraires);
    a.coefficient = "1";
    a.quantite = "1";
    a.acteMultiple = "999";
    a.complCCAM = "10";
    return a;
  }
  // Reads field n of occurrence occ of group g in the global buffer. "<absent>" covers a missing
  // group or field, so a single comparison handles both.
  static std::string Champ(uint16_t g, int occ, int n) {
    std::string_view v;
    if (!LireDonneesChamp(g_facture.tampon.octets, g, occ, n, &v)) return "<absent>";
    return std::string(v);
  }

  qvtest::FixtureFacture f_;
};

TEST_F(Actes, Classement) {
  const struct {
    const char* code;
    uint16_t groupe;
  } cas[] = {
      {"C", 1610},  {"ID", 1610},                // the table excludes it
      {"IF", 1620}, {"if", 1620},  {"V", 1620},  // the table adds it
      {"IK", 1630}, {"IKM", 1630}, {"IKS", 1630}, {"IKX", 1610}, {"CCAM", 1610},
  };
  // Lowercase "if" lands in the same group as "IF", and IKX falls back to 1610 even though it
  // starts with IK.
  for (const auto& c : cas) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(ClasserActe(c.code), c.groupe);
  }
  // The fees sit at a different position in each group; the coefficient of 1620 gives 0.
  EXPECT_EQ(PositionChamp(1610, RoleActe::Honoraires), 6);
  EXPECT_EQ(PositionChamp(1620, RoleActe::Honoraires), 4);
  EXPECT_EQ(PositionChamp(1630, RoleActe::Honoraires), 5);
  EXPECT_EQ(PositionChamp(1630, RoleActe::Quantite), 4);
  EXPECT_EQ(PositionChamp(1620, RoleActe::Coefficient), 0);
}

TEST_F(Actes, ActeEcritEtTarife) {
  Refus r;
  // Items are converted to the buffer's form: code "c" becomes "C", 12/12/2026 becomes 20261212,
  // fees 12,50 become 1250, coefficient 1 becomes 100.
  ASSERT_EQ(AjouterActe(Acte("c", "12,50"), nullptr, &r), 0) << r.message;
  ASSERT_EQ(AjouterActe(Acte("IK"), nullptr, &r), 0) << r.message;
  EXPECT_EQ(NombreActes(), 2);
  EXPECT_EQ(Champ(1600, 1, 2), "1610");
  EXPECT_EQ(Champ(1610, 1, 2), "20261212");
  EXPECT_EQ(Champ(1610, 1, 4), "C");
  EXPECT_EQ(Champ(1610, 1, 6), "1250");
  EXPECT_EQ(Champ(1610, 1, 8), "100");
  EXPECT_EQ(Champ(1610, 1, 14), "1250");  // the default pricing: AMO = fees
  // Each act adds an occurrence of 1600 carrying its number and naming its detail group: the IK
  // act is number 2, with its detail in 1630.
  EXPECT_EQ(Champ(1600, 2, 1), "2");
  EXPECT_EQ(Champ(1600, 2, 2), "1630");
  EXPECT_EQ(Champ(1630, 1, 5), "2300");
  EXPECT_TRUE(TamponValide(g_facture.tampon.octets));
}

// Silent mode: each bad field gives its own message, in the documented
// order, and the buffer stays byte-identical.
TEST_F(Actes, ValidationDansLOrdre) {
  // One valid act first, so any partial write by a refused act would change these bytes.
  Refus r;
  ASSERT_EQ(AjouterActe(Acte("C"), nullptr, &r), 0);
  const std::string avant = g_facture.tampon.octets;
  // Each case spoils the field it expects to be refused and also the field checked right after it,
  // so getting the first field's message proves the order. "date" breaks the date and the
  // home-visit flag, and must report the date. The three suppl. CCAM cases fail on its first,
  // second and third character in turn.
  const struct {
    const char* id;
    void (*abimer)(ItemsActe&);
    std::string message;
  } cas[] = {
      {"suppl. CCAM trop long",
       [](ItemsActe& a) {
         a.supplCCAM = "1OCX";
         a.date = "x";
       },
       "Erreur de saisie Code_suppl_CCAM (ANP|Remb. excep.|Suppl. charge)"},
      {"date",
       [](ItemsActe& a) {
         a.date = "31/02/2026";
         a.domicile = "X";
       },
       plat::chaine("Erreur de saisie Date exécution"_w)},
      {"domicile",
       [](ItemsActe& a) {
         a.domicile = "X";
         a.honoraires = "x";
       },
       "Erreur de saisie Domicile"},
      {"honoraires",
       [](ItemsActe& a) {
         a.honoraires = "12.5.0";
         a.qualificatif = "Z";
       },
       "Erreur de saisie Honoraires"},
      {"qualificatif",
       [](ItemsActe& a) {
         a.qualificatif = "Z";
         a.code = "ZZ";
       },
       plat::chaine("Erreur de saisie Qualificatif de dépense"_w)},
      {"code",
       [](ItemsActe& a) {
         a.code = "ZZ";
         a.coefficient = "x";
       },
       "Erreur de saisie Code prestation"},
      {"coefficient",
       [](ItemsActe& a) {
         a.coefficient = "1;5";
         a.quantite = "-1";
       },
       "Erreur de saisie Coefficient"},
      {"quantite",
       [](ItemsActe& a) {
         a.quantite = "-1";
         a.codeCCAM = "AB";
       },
       plat::chaine("Erreur de saisie Quantité"_w)},
      {"CCAM",
       [](ItemsActe& a) {
         a.codeCCAM = "AB";
         a.complCCAM = "123";
       },
       "Erreur de saisie Code CCAM"},
      {"compl. CCAM",
       [](ItemsActe& a) {
         a.complCCAM = "123";
         a.modifCCAM = "ABCDE";
       },
       "Erreur de saisie Code compl. CCAM"},
      {"modificateurs",
       [](ItemsActe& a) {
         a.modifCCAM = "ABCDE";
         a.supplCCAM = "0";
       },
       "Erreur de saisie Modificateurs CCAM"},
      {"ANP", [](ItemsActe& a) { a.supplCCAM = "0"; },
       "Erreur de saisie Code ANP (Code suppl. CCAM)"},
      {"remb. exceptionnel", [](ItemsActe& a) { a.supplCCAM = "1X"; },
       "Erreur de saisie Remb. exceptionnel (Code suppl. CCAM)"},
      {"suppl. charge",
       [](ItemsActe& a) {
         a.supplCCAM = "1OX";
         a.acteMultiple = "x";
       },
       "Erreur de saisie Suppl. charge (Code suppl. CCAM)"},
      {"acte multiple",
       [](ItemsActe& a) {
         a.acteMultiple = "x";
         a.nuit = "X";
       },
       "Erreur de saisie Acte multiple"},
      {"nuit",
       [](ItemsActe& a) {
         a.nuit = "X";
         a.urgence = "X";
       },
       "Erreur de saisie Nuit"},
      {"urgence",
       [](ItemsActe& a) {
         a.urgence = "X";
         a.djf = "X";
       },
       "Erreur de saisie Urgence"},
      {"dimanche",
       [](ItemsActe& a) {
         a.djf = "X";
         a.ald = "X";
       },
       plat::chaine("Erreur de saisie Dimanche ou un jour férié"_w)},
      {"ALD",
       [](ItemsActe& a) {
         a.ald = "X";
         a.exoneration = "9";
       },
       "Erreur de saisie ALD"},
      {"exoneration",
       [](ItemsActe& a) {
         a.exoneration = "9";
         a.dep = "X";
       },
       plat::chaine("Erreur de saisie Exonération"_w)},
      {"DEP", [](ItemsActe& a) { a.dep = "X"; }, "Erreur de saisie DEP"},
      {"date DEP",
       [](ItemsActe& a) {
         a.dep = "O";
         a.dateDep = "99/99/99";
         a.codeAccordDep = "x";
       },
       "Erreur de saisie Date DEP"},
      {"code accord DEP",
       [](ItemsActe& a) {
         a.dep = "O";
         a.codeAccordDep = "x";
       },
       "Erreur de saisie Code accord DEP"},
  };
  // r is reused, so every case's message and title must be set by its own refusal.
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    ItemsActe a = Acte("C");
    c.abimer(a);
    EXPECT_EQ(AjouterActe(a, nullptr, &r), kCodeRefusActes);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.titre, kTitreChampActes);
    EXPECT_EQ(g_facture.tampon.octets, avant);
  }
  // A valid exoneration from CodeETM.tab and a three-character suppl. CCAM code are accepted
  // together.
  ItemsActe ok = Acte("C");
  ok.exoneration = "3";
  ok.supplCCAM = "1OC";
  EXPECT_EQ(AjouterActe(ok, nullptr, &r), 0) << r.message;
}

// The codes the tests below may bill, for a specialty of their choice.
ReglagesActes Reglages(bool dentaire = false, bool seances = false) {
  // Starts from the variant of specialty "01" and replaces its allowed codes with a "+"-separated
  // list that includes the GHS, PA and CCAM codes used below.
  ReglagesActes r = VarianteSpecialite("01", false);
  r.codesAutorises = "C+K+B+GHS+PA+CCAM";
  r.dentaire = dentaire;
  r.seances = seances;
  return r;
}

// One act of an act file, section "Prestation": the groups that follow it,
// field by field. Deleting the act takes every one of them away again.
TEST_F(Actes, GroupesQuiSuiventUnActeDeLaListe) {
  struct Attendu {
    uint16_t groupe;
    int occ, champ;
    std::string valeur;  // "<absent>": no such group (or field)
  };
  // Worked cases: "01/12/2026-05/12/2026" gives the act the start date and puts the end date in
  // 1700, with 0,95 written as 9500 and affine code 0123 as 123. "1104-0552-Néant" gives three
  // 1710 occurrences, the last zero-filled, with the count 3 in 1610. "11-36 85" gives three
  // teeth, separated by either a dash or a space. Teeth, counts and places are written only under
  // the dental or sessions variant, or with Domicile=O.
  const struct {
    const char* id;
    std::string prestation;  // the keys after "Date"
    bool dentaire, seances;
    std::vector<Attendu> attendus;
  } cas[] = {
      {"sejour",
       "Date=01/12/2026-05/12/2026\nCode=GHS\nCoefMCOHAD=0,95\nCode_affine=0123\n",
       false,
       false,
       {{1610, 1, 2, "20261201"},
        {1700, 1, 1, "1"},
        {1700, 1, 2, "20261205"},
        {1700, 1, 3, "9500"},
        {1700, 1, 4, "123"},
        {1710, 1, 1, "<absent>"}}},
      {"sejour-coefficient-hors-bornes",
       "Date=01/12/2026 05/12/2026\nCode=C\nCoefMCOHAD=1,5\n",
       false,
       false,
       {{1700, 1, 2, "20261205"}, {1700, 1, 3, ""}, {1700, 1, 4, "0"}}},
      {"une-date-pas-de-sejour",
       "Date=01/12/2026\nCode=GHS\nCoefMCOHAD=0,95\n",
       false,
       false,
       {{1700, 1, 1, "<absent>"}}},
      {"codes-affines",
       "Date=01/12/2026\nCode=B\nCode_affine=1104-0552-N\xe9"
       "ant\nNumero_renouvellement=2\n",
       false,
       false,
       {{1610, 1, 10, "3"},
        {1710, 1, 1, "1"},
        {1710, 1, 2, "0001104"},
        {1710, 2, 2, "0000552"},
        {1710, 3, 2, "0000000"},
        {1710, 3, 3, "2"},
        {1710, 4, 1, "<absent>"},
        {1730, 1, 1, "<absent>"}}},
      {"code-affine-de-13-chiffres",
       "Date=01/12/2026\nCode=B\nCode_affine=3400930000001\n",
       false,
       false,
       {{1710, 1, 2, "3400930000001"}}},
      // 30.01 for 2: a unit of 15.01 (half up), shared 7.51 + 7.50.
      {"lignes-de-produit",
       "Date=01/12/2026\nCode=PA\nQuantite=2\nMontant_honoraires=30,01\n"
       "Code_affine=1234567-7654321\n",
       false,
       false,
       {{1730, 1, 1, "1"},
        {1730, 1, 2, "1234567"},
        {1730, 1, 8, "2"},
        {1730, 1, 10, "751"},
        {1730, 2, 2, "7654321"},
        {1730, 2, 10, "750"},
        {1710, 1, 1, "<absent>"}}},
      {"exoneration-et-qualifiant",
       "Date=01/12/2026\nCode=C\nExoneration=3\n",
       false,
       false,
       {{1600, 1, 7, "3"}, {1600, 1, 13, "Exo "}, {1820, 1, 1, "1"}, {1820, 1, 2, "3"}}},
      {"exoneration-d-un-caractere",
       "Date=01/12/2026\nCode=C\nExoneration=Exo4\n",
       false,
       false,
       {{1600, 1, 7, "4"}, {1600, 1, 13, ""}, {1820, 1, 2, "4"}}},
      {"sans-exoneration",
       "Date=01/12/2026\nCode=C\n",
       false,
       false,
       {{1600, 1, 7, ""}, {1820, 1, 1, "<absent>"}, {1840, 1, 1, "<absent>"}}},
      {"accord-prealable",
       "Date=01/12/2026\nCode=C\nDEP=O\nDate_DEP=02/11/2026\nCode_accord_DEP=5\n",
       false,
       false,
       {{1600, 1, 12, "O"},
        {1840, 1, 1, "1"},
        {1840, 1, 2, "5"},
        {1840, 1, 3, "20261102"},
        {1840, 1, 4, ""}}},
      {"accord-prealable-refuse-par-la-case",
       "Date=01/12/2026\nCode=C\nDEP=N\n",
       false,
       false,
       {{1600, 1, 12, "N"}, {1840, 1, 1, "<absent>"}}},
      {"dents",
       "Date=01/12/2026\nCode=C\nNumero_dent=11-36 85\n",
       true,
       false,
       {{1850, 1, 1, "1"},
        {1850, 1, 2, "3"},
        {1860, 1, 2, "11"},
        {1860, 2, 2, "36"},
        {1860, 3, 2, "85"},
        {1860, 4, 1, "<absent>"}}},
      {"dents-hors-variante-dentaire",
       "Date=01/12/2026\nCode=C\nNumero_dent=11\n",
       false,
       false,
       {{1850, 1, 1, "<absent>"}, {1860, 1, 1, "<absent>"}}},
      {"lieu-a-domicile",
       "Date=01/12/2026\nCode=C\nDomicile=O\nIdentifiant_lieu=750123456\n",
       false,
       false,
       {{1610, 1, 3, "1"}, {1880, 1, 1, "1"}, {1880, 1, 2, "750123456"}}},
      {"lieu-hors-domicile",
       "Date=01/12/2026\nCode=C\nDomicile=N\nIdentifiant_lieu=750123456\n",
       false,
       false,
       {{1880, 1, 1, "<absent>"}}},
      {"seances", "Date=01/12/2026\nCode=C\nDenombrement=4\n", false, true, {{1610, 1, 10, "4"}}},
      {"seances-hors-variante",
       "Date=01/12/2026\nCode=C\nDenombrement=4\n",
       false,
       false,
       {{1610, 1, 10, ""}}},
      {"code-pa", "Date=01/12/2026\nCode=C\nCodePA=X1\n", false, false, {{1600, 1, 11, "X1"}}},
      {"detail-ccam",
       "Date=01/12/2026\nCode=CCAM\nCode_CCAM=DEQP003\nCode_extdoc_CCAM=A\nCode_compl_CCAM=10\n"
       "Modificateurs_CCAM=F\nCode_suppl_CCAM=1OC\n",
       false,
       false,
       {{2100, 1, 1, "1"},
        {2100, 1, 2, "DEQP003"},
        {2100, 1, 4, "A"},
        {2100, 1, 5, "10"},
        {2100, 1, 6, "F"},
        {2100, 1, 7, "1OC"},
        {2020, 1, 1, "1"}}},
  };
  // The header before any act; every case deletes its act again and must get these exact bytes
  // back, so each case starts from the same state.
  Refus r;
  const std::string entete = g_facture.tampon.octets;
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    ListeActes liste;
    // The act list comes from an interface file with a single "Prestation" section, and
    // ItemsDeListe takes its first act.
    ASSERT_TRUE(
        LireListeActes(f_.fichierInterface("Actes.par", "[Prestation]\n" + c.prestation), &liste));
    ASSERT_EQ(AjouterActe(ItemsDeListe(liste, 1, 0), nullptr, Reglages(c.dentaire, c.seances), &r),
              0)
        << r.message;
    for (const Attendu& a : c.attendus) {
      SCOPED_TRACE(std::to_string(a.groupe) + "/" + std::to_string(a.occ) + " champ " +
                   std::to_string(a.champ));
      EXPECT_EQ(Champ(a.groupe, a.occ, a.champ), a.valeur);
    }
    EXPECT_TRUE(TamponValide(g_facture.tampon.octets));
    ASSERT_TRUE(SupprimerDernierActe(&r));
    EXPECT_EQ(g_facture.tampon.octets, entete);
  }
}

// A refined code, a tooth or a CCAM detail the checks refuse: the status of
// the rules, code 70, and the buffer byte-identical; the typing errors of the
// same items are the form's.
TEST_F(Actes, DetailsRefusesSansToucherLaFacture) {
  // One valid act first, so a refused detail that wrote anything would change these bytes.
  Refus r;
  ASSERT_EQ(AjouterActe(Acte("C"), nullptr, Reglages(), &r), 0) << r.message;
  const std::string avant = g_facture.tampon.octets;
  // Refusals by the rules carry the title kTitreSaisieActe, the status kStatutRegles and a message
  // naming the bad value followed by "[2]". Typing errors carry the field title and no status.
  const struct {
    const char* id;
    void (*abimer)(ItemsActe&);
    bool dentaire;
    std::string message, titre;
    bool statutRegles;
  } cas[] = {
      {"code-affine-de-8-chiffres", [](ItemsActe& a) { a.codeAffine = "12345678"; }, false,
       plat::chaine("Codification affinée incorrecte : 12345678 [2]"_w), "", true},
      {"code-affine-non-numerique", [](ItemsActe& a) { a.codeAffine = "1104-12A"; }, false,
       plat::chaine("Codification affinée incorrecte : 12A [2]"_w), "", true},
      {"trop-de-codes-affines",
       [](ItemsActe& a) {
         for (int k = 0; k < 41; ++k) a.codeAffine += "1-";
       },
       false, plat::chaine("Codification affinée incorrecte : 41 [2]"_w), "", true},
      {"dent-inexistante", [](ItemsActe& a) { a.numeroDent = "11-19"; }, true,
       plat::chaine("Numéro de dent incorrect : 19 [2]"_w), "", true},
      {"dent-de-lait-inexistante", [](ItemsActe& a) { a.numeroDent = "56"; }, true,
       plat::chaine("Numéro de dent incorrect : 56 [2]"_w), "", true},
      {"dent-repetee", [](ItemsActe& a) { a.numeroDent = "11-11"; }, true,
       plat::chaine("Numéro de dent incorrect : 11 [2]"_w), "", true},
      {"ccam-sans-code", [](ItemsActe& a) { a.code = "CCAM"; }, false,
       plat::chaine("Détail CCAM incorrect : Code_CCAM [2]"_w), "", true},
      {"ccam-code-mal-forme", [](ItemsActe& a) { a.codeCCAM = "1234567"; }, false,
       plat::chaine("Détail CCAM incorrect : 1234567 [2]"_w), "", true},
      {"ccam-activite-hors-bornes",
       [](ItemsActe& a) {
         a.codeCCAM = "DEQP003";
         a.complCCAM = "90";
       },
       false, plat::chaine("Détail CCAM incorrect : 90 [2]"_w), "", true},
      {"ccam-code-extdoc-long",
       [](ItemsActe& a) {
         a.codeCCAM = "DEQP003";
         a.extdocCCAM = "AB";
       },
       false, plat::chaine("Détail CCAM incorrect : AB [2]"_w), "", true},
      // Typing errors: the form's messages, no rules status.
      {"dent-mal-saisie", [](ItemsActe& a) { a.numeroDent = "1-2"; }, true,
       plat::chaine("Erreur de saisie Numéro de dent"_w), std::string(kTitreChampActes), false},
      {"dates-de-sejour-inversees", [](ItemsActe& a) { a.date = "05/12/2026-01/12/2026"; }, false,
       plat::chaine("Erreur de saisie Date exécution"_w), std::string(kTitreChampActes), false},
      {"trois-dates", [](ItemsActe& a) { a.date = "01/12/2026-02/12/2026-03/12/2026"; }, false,
       plat::chaine("Erreur de saisie Date exécution"_w), std::string(kTitreChampActes), false},
      {"coefficient-mco-had", [](ItemsActe& a) { a.coefMCOHAD = "x"; }, false, "Erreur de saisie",
       std::string(kTitreChampActes), false},
      {"code-accord-hors-table",
       [](ItemsActe& a) {
         a.dep = "O";
         a.codeAccordDep = "4";
       },
       false, "Erreur de saisie Code accord DEP", std::string(kTitreChampActes), false},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    ItemsActe a = Acte("C");
    c.abimer(a);
    EXPECT_EQ(AjouterActe(a, nullptr, Reglages(c.dentaire), &r), kCodeRefusActes);
    EXPECT_EQ(r.code, kCodeRefusActes);
    EXPECT_EQ(r.message, c.message);
    // An empty expected title stands for kTitreSaisieActe.
    EXPECT_EQ(r.titre, c.titre.empty() ? std::string(kTitreSaisieActe) : c.titre);
    EXPECT_EQ(r.statut, c.statutRegles ? std::string(kStatutRegles) : std::string());
    EXPECT_EQ(g_facture.tampon.octets, avant);
  }
}

// Acts that each bring many groups still meet the buffer's capacity with a
// clean refusal, the buffer intact.
TEST_F(Actes, GroupesQuiSuiventDansLaCapacite) {
  Refus r;
  // Each heavy act brings 8 refined codes, 8 teeth, an exoneration, an agreement and a place, so
  // the buffer fills after few acts.
  ItemsActe lourd = Acte("B");
  lourd.codeAffine = "1104-0552-1105-1106-1107-1108-1109-1110";
  lourd.numeroDent = "11-12-13-14-15-16-17-18";
  lourd.exoneration = "3";
  lourd.dep = "O";
  lourd.codeAccordDep = "0";
  lourd.domicile = "O";
  lourd.lieu = "750123456";
  int ajoutes = 0, code = 0;
  // The loop stops at the first refusal, which must leave the buffer as it was before that call.
  for (int k = 0; k < 3000; ++k) {
    const std::string avant = g_facture.tampon.octets;
    code = AjouterActe(lourd, nullptr, Reglages(true), &r);
    if (code != 0) {
      EXPECT_EQ(g_facture.tampon.octets, avant);
      break;
    }
    ++ajoutes;
  }
  EXPECT_EQ(code, kCodeRefusActes);
  EXPECT_EQ(r.message, kMessageTampon);
  EXPECT_GT(ajoutes, 10);
  EXPECT_EQ(NombreActes(), ajoutes);
  // Refined codes are numbered across the invoice: with n acts accepted, occurrence 8n of 1710
  // holds n in field 1 and occurrence 8n+1 does not exist. With 12 acts, occurrence 96 holds "12".
  EXPECT_EQ(Champ(1710, 8 * ajoutes, 1), std::to_string(ajoutes));
  EXPECT_EQ(Champ(1710, 8 * ajoutes + 1, 1), "<absent>");
  EXPECT_LE(g_facture.tampon.octets.size(), kCapaciteTamponFacture);
  EXPECT_TRUE(TamponValide(g_facture.tampon.octets));
}

// Closing: the prior agreements of code "5" go, the others stay, and the
// complementary context says so when it exists.
TEST_F(Actes, AccordsDeCodeCinqRetires) {
  Refus r;
  // Three acts with agreement codes 5, 0, 5. The removal works on a copy, so the global invoice
  // keeps all three.
  const struct { const char* code; } actes[] = {{"5"}, {"0"}, {"5"}};
  for (const auto& a : actes) {
    ItemsActe it = Acte("C");
    it.dep = "O";
    it.codeAccordDep = a.code;
    ASSERT_EQ(AjouterActe(it, nullptr, Reglages(), &r), 0) << r.message;
  }
  TamponSsv sansAMC = g_facture.tampon;
  int retires = -1;
  ASSERT_TRUE(RetirerAccordsCinq(sansAMC, &retires));
  // Both code-5 agreements are removed. The one left holds "2" in field 1, the number of the
  // middle act, whose code is 0.
  EXPECT_EQ(retires, 2);
  std::string_view v;
  ASSERT_TRUE(LireDonneesChamp(sansAMC.octets, 1840, 1, 1, &v));
  EXPECT_EQ(v, "2");
  EXPECT_EQ(GroupeExiste(sansAMC.octets, 1840, 2), 0);
  // Without a complementary context, no 1321 group is created.
  EXPECT_EQ(GroupeExiste(sansAMC.octets, 1321, 1), 0);
  EXPECT_TRUE(TamponValide(sansAMC.octets));
  // Nothing left to remove: nothing changes.
  const std::string une = sansAMC.octets;
  ASSERT_TRUE(RetirerAccordsCinq(sansAMC, &retires));
  EXPECT_EQ(retires, 0);
  EXPECT_EQ(sansAMC.octets, une);

  // Field 5 of the complementary context, before and after.
  const struct {
    const char* avant;
    const char* apres;
  } champs5[] = {{"", "0D"}, {"1", "1D"}, {"10A", "1DA"}};
  for (const auto& c5 : champs5) {
    SCOPED_TRACE(c5.avant);
    TamponSsv t = g_facture.tampon;
    // The 1321 group is appended to a copy, so its offset is the buffer size before the append;
    // DefinirChampA writes field 5 at that offset.
    const std::size_t p = t.octets.size();
    ASSERT_EQ(CreerGroupe(t, 1321, 13), Edition::Faite);
    ASSERT_EQ(DefinirChampA(t, p, 5, c5.avant), Edition::Faite);
    ASSERT_TRUE(RetirerAccordsCinq(t, &retires));
    ASSERT_TRUE(LireDonneesChamp(t.octets, 1321, 1, 5, &v));
    EXPECT_EQ(v, c5.apres);
  }
}

// Code 0 keeps the values; 1 halves coefficient and fees, so 150 and 3000 become 75 and 1500; 2
// and 3 zero the fees and keep the coefficient. A half reduction on a coefficient of 0 fails, yet
// both outputs are still set to the unchanged inputs.
TEST(ActesMultiples, Reduction) {
  const struct {
    const char* id;
    int code;
    int64_t c, f;
    bool ok;
    int64_t nc, nf;
  } cas[] = {
      {"aucune", 0, 150, 3000, true, 150, 3000},
      {"moitie", 1, 150, 3000, true, 75, 1500},
      {"moitie impaire", 1, 151, 3000, true, 76, 1510},  // unit 1987, 1987 x 76 / 100
      {"annulation", 2, 150, 3000, true, 150, 0},
      {"annulation 3", 3, 100, 2300, true, 100, 0},
      {"coefficient nul", 1, 0, 3000, false, 0, 3000},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    // Outputs start at -1 so that an output left unwritten shows in the comparison.
    int64_t nc = -1, nf = -1;
    EXPECT_EQ(ReduireActeMultiple(c.code, c.c, c.f, &nc, &nf), c.ok);
    EXPECT_EQ(nc, c.nc);
    EXPECT_EQ(nf, c.nf);
  }
}

TEST_F(Actes, ActesMultiplesProposesEtConfirmes) {
  Refus r;
  int questions = 0;
  bool reponse = true;
  // Counts its calls, checks the title and answers with reponse, which the test changes between
  // acts.
  QuestionActe demander = [&](std::string_view, std::string_view titre) {
    ++questions;
    EXPECT_EQ(titre, kTitreActesMultiples);
    return reponse;
  };
  // K with coefficient 1,5, written 150, and fees 30,00, written 3000; as the day's first K it
  // gets multiple code 0 without a question.
  ItemsActe k = Acte("K", "30,00");
  k.coefficient = "1,5";
  ASSERT_EQ(AjouterActe(k, demander, &r), 0);
  EXPECT_EQ(Champ(1600, 1, 9), "0");
  ASSERT_EQ(AjouterActe(Acte("C"), demander, &r), 0);  // not in the table
  // The second K of the same day asks once and, answered yes, is halved to 75 and 1500.
  ASSERT_EQ(AjouterActe(k, demander, &r), 0);          // the second: half reduction
  EXPECT_EQ(questions, 1);
  EXPECT_EQ(Champ(1600, 3, 9), "1");
  EXPECT_EQ(Champ(1610, 3, 8), "75");
  EXPECT_EQ(Champ(1610, 3, 6), "1500");
  reponse = false;  // the third proposes the cancellation; No keeps 0
  ASSERT_EQ(AjouterActe(k, demander, &r), 0);
  EXPECT_EQ(Champ(1600, 4, 9), "0");
  EXPECT_EQ(Champ(1610, 4, 6), "3000");
  k.acteMultiple = "3";  // the item equals the code: yes without asking
  ASSERT_EQ(AjouterActe(k, demander, &r), 0);
  // Only the second and third K asked; the item equal to the code added no question.
  EXPECT_EQ(questions, 2);
  EXPECT_EQ(Champ(1600, 5, 9), "3");
  EXPECT_EQ(Champ(1610, 5, 6), "0");
  ItemsActe autreJour = k;
  autreJour.date = "13/12/2026";
  // A different date starts again at code 0.
  ASSERT_EQ(AjouterActe(autreJour, demander, &r), 0);
  EXPECT_EQ(Champ(1600, 6, 9), "0");

  // A half reduction on a coefficient of 0 is refused cleanly.
  ItemsActe nul = Acte("SPR", "30,00");
  nul.coefficient = "0";
  nul.date = "13/12/2026";
  nul.acteMultiple = "1";
  const std::string avant = g_facture.tampon.octets;
  // The refusal leaves the buffer untouched.
  EXPECT_EQ(AjouterActe(nul, demander, &r), kCodeRefusActes);
  EXPECT_EQ(r.message, kMessageReductionNulle);
  EXPECT_EQ(g_facture.tampon.octets, avant);
}

// More acts than the 65,536-byte buffer holds: the act that does not fit is
// refused with a message, the buffer intact and within its capacity.
TEST_F(Actes, TroisMilleActesRefusesProprement) {
  Refus r;
  int ajoutes = 0, code = 0;
  // Acts are added until the first refusal, which must leave the buffer as it was before that
  // call.
  for (int i = 0; i < 3000; ++i) {
    std::string avant = g_facture.tampon.octets;
    code = AjouterActe(Acte("C"), nullptr, &r);
    if (code != 0) {
      EXPECT_EQ(g_facture.tampon.octets, avant);
      break;
    }
    ++ajoutes;
  }
  EXPECT_EQ(code, kCodeRefusActes);
  EXPECT_EQ(r.message, kMessageTampon);
  EXPECT_GT(ajoutes, 100);
  EXPECT_EQ(NombreActes(), ajoutes);
  EXPECT_LE(g_facture.tampon.octets.size(), kCapaciteTamponFacture);
  EXPECT_TRUE(TamponValide(g_facture.tampon.octets));
}

TEST_F(Actes, SuppressionDuDernierActe) {
  Refus r;
  // With no act to delete, the deletion fails and titles its refusal.
  EXPECT_FALSE(SupprimerDernierActe(&r));
  EXPECT_EQ(r.titre, "Suppression dernier acte");
  const std::string entete = g_facture.tampon.octets;
  ASSERT_EQ(AjouterActe(Acte("C"), nullptr, &r), 0);
  const std::string unActe = g_facture.tampon.octets;
  ASSERT_EQ(AjouterActe(Acte("IK"), nullptr, &r), 0);
  // Deleting restores the exact earlier bytes: first the one-act buffer, then the bare header.
  ASSERT_TRUE(SupprimerDernierActe(&r));
  EXPECT_EQ(g_facture.tampon.octets, unActe);
  ASSERT_TRUE(SupprimerDernierActe(&r));
  EXPECT_EQ(g_facture.tampon.octets, entete);
  // Once a closing group is in the buffer, adding an act returns 2.
  ASSERT_EQ(CreerGroupe(g_facture.tampon, kGroupeCloture, 6), Edition::Faite);
  EXPECT_EQ(AjouterActe(Acte("C"), nullptr, &r), 2);
}

}  // namespace
}  // namespace qv
