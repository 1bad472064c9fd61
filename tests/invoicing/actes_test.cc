#include "invoicing/actes.h"

#include <gtest/gtest.h>

#include <string>

#include "core/config.h"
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
    ASSERT_TRUE(f_.creer("qv_actes"));
    ViderCacheTables();
    std::string tables = RepertoireTravail("Tables");
    ASSERT_TRUE(plat::creerDossier(tables, true));
    ASSERT_TRUE(plat::remplacerFichier(tables + "/ActMult.tab", "K,1\r\nSPR,1\r\nC,0\r\n"));
    ASSERT_TRUE(plat::remplacerFichier(tables + "/actg1620.tab", "V,1\nID,0\n"));
    ASSERT_TRUE(plat::remplacerFichier(tables + "/CodeETM.tab", "3,Exo 3,3\n"));
    Refus r;
    ASSERT_EQ(CreerFacture("", &r), 0) << r.message;
  }
  void TearDown() override { ViderCacheTables(); }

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
  for (const auto& c : cas) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(ClasserActe(c.code), c.groupe);
  }
  EXPECT_EQ(PositionChamp(1610, RoleActe::Honoraires), 6);
  EXPECT_EQ(PositionChamp(1620, RoleActe::Honoraires), 4);
  EXPECT_EQ(PositionChamp(1630, RoleActe::Honoraires), 5);
  EXPECT_EQ(PositionChamp(1630, RoleActe::Quantite), 4);
  EXPECT_EQ(PositionChamp(1620, RoleActe::Coefficient), 0);
}

TEST_F(Actes, ActeEcritEtTarife) {
  Refus r;
  ASSERT_EQ(AjouterActe(Acte("c", "12,50"), nullptr, &r), 0) << r.message;
  ASSERT_EQ(AjouterActe(Acte("IK"), nullptr, &r), 0) << r.message;
  EXPECT_EQ(NombreActes(), 2);
  EXPECT_EQ(Champ(1600, 1, 2), "1610");
  EXPECT_EQ(Champ(1610, 1, 2), "20261212");
  EXPECT_EQ(Champ(1610, 1, 4), "C");
  EXPECT_EQ(Champ(1610, 1, 6), "1250");
  EXPECT_EQ(Champ(1610, 1, 8), "100");
  EXPECT_EQ(Champ(1610, 1, 14), "1250");  // the default pricing: AMO = fees
  EXPECT_EQ(Champ(1600, 2, 1), "2");
  EXPECT_EQ(Champ(1600, 2, 2), "1630");
  EXPECT_EQ(Champ(1630, 1, 5), "2300");
  EXPECT_TRUE(TamponValide(g_facture.tampon.octets));
}

// Silent mode: each bad field gives its own message, in the documented
// order, and the buffer stays byte-identical.
TEST_F(Actes, ValidationDansLOrdre) {
  Refus r;
  ASSERT_EQ(AjouterActe(Acte("C"), nullptr, &r), 0);
  const std::string avant = g_facture.tampon.octets;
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
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    ItemsActe a = Acte("C");
    c.abimer(a);
    EXPECT_EQ(AjouterActe(a, nullptr, &r), kCodeRefusActes);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.titre, kTitreChampActes);
    EXPECT_EQ(g_facture.tampon.octets, avant);
  }
  ItemsActe ok = Acte("C");
  ok.exoneration = "3";
  ok.supplCCAM = "1OC";
  EXPECT_EQ(AjouterActe(ok, nullptr, &r), 0) << r.message;
}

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
  QuestionActe demander = [&](std::string_view, std::string_view titre) {
    ++questions;
    EXPECT_EQ(titre, kTitreActesMultiples);
    return reponse;
  };
  ItemsActe k = Acte("K", "30,00");
  k.coefficient = "1,5";
  ASSERT_EQ(AjouterActe(k, demander, &r), 0);
  EXPECT_EQ(Champ(1600, 1, 9), "0");
  ASSERT_EQ(AjouterActe(Acte("C"), demander, &r), 0);  // not in the table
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
  EXPECT_EQ(questions, 2);
  EXPECT_EQ(Champ(1600, 5, 9), "3");
  EXPECT_EQ(Champ(1610, 5, 6), "0");
  ItemsActe autreJour = k;
  autreJour.date = "13/12/2026";
  ASSERT_EQ(AjouterActe(autreJour, demander, &r), 0);
  EXPECT_EQ(Champ(1600, 6, 9), "0");

  // A half reduction on a coefficient of 0 is refused cleanly.
  ItemsActe nul = Acte("SPR", "30,00");
  nul.coefficient = "0";
  nul.date = "13/12/2026";
  nul.acteMultiple = "1";
  const std::string avant = g_facture.tampon.octets;
  EXPECT_EQ(AjouterActe(nul, demander, &r), kCodeRefusActes);
  EXPECT_EQ(r.message, kMessageReductionNulle);
  EXPECT_EQ(g_facture.tampon.octets, avant);
}

// More acts than the 65,536-byte buffer holds: the act that does not fit is
// refused with a message, the buffer intact and within its capacity.
TEST_F(Actes, TroisMilleActesRefusesProprement) {
  Refus r;
  int ajoutes = 0, code = 0;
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
  EXPECT_FALSE(SupprimerDernierActe(&r));
  EXPECT_EQ(r.titre, "Suppression dernier acte");
  const std::string entete = g_facture.tampon.octets;
  ASSERT_EQ(AjouterActe(Acte("C"), nullptr, &r), 0);
  const std::string unActe = g_facture.tampon.octets;
  ASSERT_EQ(AjouterActe(Acte("IK"), nullptr, &r), 0);
  ASSERT_TRUE(SupprimerDernierActe(&r));
  EXPECT_EQ(g_facture.tampon.octets, unActe);
  ASSERT_TRUE(SupprimerDernierActe(&r));
  EXPECT_EQ(g_facture.tampon.octets, entete);
  ASSERT_EQ(CreerGroupe(g_facture.tampon, kGroupeCloture, 6), Edition::Faite);
  EXPECT_EQ(AjouterActe(Acte("C"), nullptr, &r), 2);
}

}  // namespace
}  // namespace qv
