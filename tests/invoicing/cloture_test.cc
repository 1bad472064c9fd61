#include "invoicing/cloture.h"

#include <gtest/gtest.h>

#include <string>

#include "core/config.h"
#include "invoicing/actes.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "platform/texte.h"
#include "tests/invoicing/facture_fixture.h"

namespace qv {
namespace {

using namespace plat::litteraux;

class Cloture : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(f_.creer("qv_cloture")); }

  // Creates the invoice from an act file holding |texte| and adds every act
  // of its list.
  void Preparer(const std::string& texte) {
    actes_ = f_.fichierInterface("Actes.par", texte);
    ASSERT_FALSE(actes_.empty());
    Refus r;
    ASSERT_EQ(CreerFacture(actes_, &r), 0) << r.message;
    for (int i = 1; i <= g_facture.liste.nombreItems(); ++i)
      ASSERT_EQ(AjouterActe(ItemsDeListe(g_facture.liste, i, 0), nullptr, &r), 0) << r.message;
  }
  static std::string Octets(const std::string& chemin) {
    std::string o;
    return plat::lireFichier(chemin, &o) ? o : "<absent>";
  }
  static std::string Cle(std::string_view section, std::string_view cle) {
    plat::viderCacheProfils();
    auto v = plat::chercherProfil(CheminInterface(kNomFacturePar), section, cle);
    return v ? *v : "<absent>";
  }
  static int64_t Total(int n) {
    int64_t v = -1;
    LireChampNumerique(g_facture.tampon.octets, kGroupeCloture, 1, n, &v);
    return v;
  }

  qvtest::FixtureFacture f_;
  std::string actes_;
};

constexpr char kDeuxActes[] =
    "[Remboursement]\r\nTiers_payant_partie_obligatoire=O\r\n"
    "[Reference]\r\nDossier=D-17\r\n"
    "[Prestation]\r\nDate=12/12/2026+13/12/2026\r\nCode=C+K\r\n"
    "Montant_honoraires=23,00+12,50\r\nCoefficient=1+1,5\r\n";

TEST_F(Cloture, TotauxResultatsEtGroupesPrives) {
  Preparer(kDeuxActes);
  ASSERT_TRUE(f_.fichierInterface(kNomFacturePar, "[Appelant]\r\nGarde=oui\r\n").size());
  ResultatCloture r;
  ASSERT_EQ(FermerFacture(&r), 0) << r.refus.message;
  EXPECT_TRUE(FactureFermee());
  EXPECT_EQ(Total(1), 2);
  EXPECT_EQ(Total(2), 3550);
  EXPECT_EQ(Total(3), 3550);
  EXPECT_EQ(Total(4), 0);
  for (uint16_t g : {kGroupeContexte, kGroupeActe, kGroupeReserveSsv})
    EXPECT_EQ(GroupeExiste(g_facture.tampon.octets, g, 1), 0) << g;
  EXPECT_EQ(GroupeExiste(g_facture.tampon.octets, kGroupeDetailActe, 2), 1);

  const struct {
    const char* section;
    const char* cle;
    const char* valeur;
  } cas[] = {
      {"Appelant", "Garde", "oui"},  // what the caller had is kept
      {"Facture", "Numero", g_facture.numero.c_str()},
      {"Facture", "Date", nullptr},
      {"Prestation", "Date", "12/12/2026+13/12/2026"},
      {"Prestation", "Code", "C+K"},
      {"Prestation", "Coefficient", "1.00+1.50"},
      {"Prestation", "Montant_honoraires", "23.00+12.50"},
      {"Tarification", "Montant_remboursable_AMO", "23.00+12.50"},
      {"Tarification", "Total_honoraires", "35.50"},
      {"Tarification", "Total_AMO", "35.50"},
      {"Tarification", "Total_assure", "0.00"},
      {"Remboursement", "Tiers_payant_partie_obligatoire", "O"},
      {"Reference", "Dossier", "D-17"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.cle);
    if (c.valeur)
      EXPECT_EQ(Cle(c.section, c.cle), c.valeur);
    else
      EXPECT_NE(Cle(c.section, c.cle), "<absent>");
  }
  EXPECT_FALSE(plat::existeFichier(actes_)) << "the act file is used up";

  // Closed: a second closing does nothing, and no act may be removed.
  EXPECT_EQ(FermerFacture(&r), 0);
  Refus refus;
  EXPECT_FALSE(SupprimerDernierActe(&refus));
  EXPECT_EQ(refus.message, "Facture non modifiable - supression d'acte impossible");
}

// Every refusal leaves the buffer, the act file and "Facture.par" as they were.
TEST_F(Cloture, UnRefusNeToucheARien) {
  std::string liste400;
  for (int i = 0; i < 400; ++i) liste400 += i ? "+C" : "C";
  const struct {
    const char* id;
    std::string actes;
    std::string_view message;
    const char* precedente;  // the previous invoice's descriptor, or null
  } cas[] = {
      {"aucun acte", "[Prestation]\r\nCode=\r\n", "Aucun acte enregistré"_w, nullptr},
      {"total AMO incohérent",
       std::string(kDeuxActes) + "[AMO]\r\nMontant_remboursable=20+10\r\n"
                                 "Total_montant_remboursable=31,00\r\n",
       "Tarification abandonnée - montants incorrects"_w, nullptr},
      {"double saisie", std::string(kDeuxActes) + "[Facture]\r\nNumero=5\r\n",
       "Double saisie détectée pour le même patient et les mêmes actes"_w,
       "[Facture]\r\nCle_patient=\r\n[Prestation]\r\nDate=12/12/2026+13/12/2026\r\n"
       "Code=C+K\r\nQuantite=1+1\r\nCoefficient=1.00+1.50\r\n"},
      {"liste trop longue", "[Prestation]\r\nDate=01/02/2026\r\nCode=" + liste400 + "\r\n",
       "Liste trop longue pour Facture.par (plus de 4095 caractères) : Prestation/Date"_w, nullptr},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    ASSERT_TRUE(f_.creer("qv_cloture"));
    if (std::string(c.id) == "aucun acte") {
      actes_ = f_.fichierInterface("Actes.par", c.actes);
      Refus rc;
      ASSERT_EQ(CreerFacture(actes_, &rc), 0) << rc.message;
    } else {
      Preparer(c.actes);
    }
    if (c.precedente) {
      ASSERT_TRUE(
          plat::remplacerFichier(f_.dossierFactures() + "/File000000004.hif", c.precedente));
    }
    std::string facturePar = f_.fichierInterface(kNomFacturePar, "[Appelant]\r\nGarde=oui\r\n");
    const std::string tampon = g_facture.tampon.octets, avantActes = Octets(actes_),
                      avantFacture = Octets(facturePar);
    ResultatCloture r;
    EXPECT_EQ(FermerFacture(&r), 1);
    EXPECT_EQ(r.refus.message, plat::chaine(c.message));
    EXPECT_EQ(g_facture.tampon.octets, tampon);
    EXPECT_EQ(Octets(actes_), avantActes);
    EXPECT_EQ(Octets(facturePar), avantFacture);
    EXPECT_FALSE(FactureFermee());
  }
}

TEST_F(Cloture, MontantsAMOFournisPlafonnes) {
  Preparer(std::string(kDeuxActes) +
           "[AMO]\r\nMontant_remboursable=20,00+99\r\nTotal_montant_remboursable=32.50\r\n");
  ResultatCloture r;
  ASSERT_EQ(FermerFacture(&r), 0) << r.refus.message;
  EXPECT_EQ(Total(3), 3250);  // 20.00 + 12.50, the second capped at its fees
  EXPECT_EQ(Total(4), 300);
  ASSERT_EQ(r.avertissements.size(), 1u);
  EXPECT_EQ(r.avertissements[0].titre, "Avertissement sur montant AMO 2");
  EXPECT_EQ(Cle("Tarification", "Montant_remboursable_AMO"), "20.00+12.50");
  EXPECT_EQ(Cle("Tarification", "Total_assure"), "3.00");
}

TEST_F(Cloture, ListeLongueEnSectionsParActe) {
  std::string liste400;
  for (int i = 0; i < 400; ++i) liste400 += i ? "+C" : "C";
  ASSERT_TRUE(EcrireCle("Paramètres"_w, "Flux_transpose", "O"));
  Preparer("[Prestation]\r\nDate=01/02/2026\r\nCode=" + liste400 + "\r\n");
  ResultatCloture r;
  ASSERT_EQ(FermerFacture(&r), 0) << r.refus.message;
  EXPECT_EQ(Cle("Prestation_400", "Code"), "C");
  EXPECT_EQ(Cle("Prestation", "Code"), "<absent>");
}

// The prescription and the work accident reach the caller's results, and
// the library gets the prescriber as one number with its key.
TEST_F(Cloture, PrescriptionEtAccidentDuTravail) {
  Preparer(
      "[Assurance]\r\nNature=41\r\nDate=01/12/2026\r\nNumero=12345678\r\nCle=9\r\n"
      "Organisme=017750002\r\n"
      "[Prescription]\r\nDate=02/12/2026\r\nNumero=87654321\r\nCle=4\r\n"
      "[Prestation]\r\nDate=12/12/2026\r\nCode=C\r\nMontant_honoraires=23,00\r\n");
  ResultatCloture r;
  ASSERT_EQ(FermerFacture(&r), 0) << r.refus.message;
  EXPECT_EQ(Cle("Assurance", "Nature"), "41");
  EXPECT_EQ(Cle("Assurance", "Date"), "01/12/2026");
  EXPECT_EQ(Cle("Assurance", "Numero"), "12345678");
  EXPECT_EQ(Cle("Assurance", "Cle"), "9");
  EXPECT_EQ(Cle("Assurance", "Organisme"), "017750002");
  EXPECT_EQ(Cle("Prescription", "Date"), "02/12/2026");
  EXPECT_EQ(Cle("Prescription", "Numero"), "87654321");
  EXPECT_EQ(Cle("Prescription", "Cle"), "4");
  std::string_view v;
  ASSERT_TRUE(LireDonneesChamp(g_facture.tampon.octets, kGroupePrescription, 1, 1, &v));
  EXPECT_EQ(v, "876543214");
}

}  // namespace
}  // namespace qv
