#include "invoicing/facture.h"

#include <gtest/gtest.h>

#include <string>

#include "cards/images.h"
#include "core/config.h"
#include "invoicing/compteur.h"
#include "invoicing/index_dossiers.h"
#include "platform/fichiers.h"
#include "platform/texte.h"
#include "tests/invoicing/facture_fixture.h"

namespace qv {
namespace {

using namespace plat::litteraux;

std::string Champ(uint16_t g, int n, int occ = 1) {
  std::string_view v;
  if (!LireDonneesChamp(g_facture.tampon.octets, g, occ, n, &v)) return "<absent>";
  return std::string(v);
}

TEST(Facture, ChiffreTiersPayant) {
  EXPECT_EQ(ChiffreTiersPayant(false, false), 1);
  EXPECT_EQ(ChiffreTiersPayant(true, false), 2);
  EXPECT_EQ(ChiffreTiersPayant(true, true), 3);
  EXPECT_EQ(ChiffreTiersPayant(false, true), 4);
}

TEST(Facture, EnteteDesDeuxCartesEtDuFichier) {
  qvtest::FixtureFacture f;
  ASSERT_TRUE(f.creer("qv_facture"));
  std::string actes = f.fichierInterface(
      "Actes.par",
      "[Remboursement]\r\nTiers_payant_partie_obligatoire=O\r\n[Prestation]\r\nCode=C\r\n");
  Refus r;
  ASSERT_EQ(CreerFacture(actes, &r), 0) << r.message;
  EXPECT_TRUE(FacturePresente());
  EXPECT_FALSE(FactureFermee());
  EXPECT_EQ(NombreActes(), 0);
  EXPECT_EQ(g_facture.tampon.capacite, kCapaciteTamponFacture);
  EXPECT_EQ(Champ(1110, 1), "000000001");
  EXPECT_EQ(Champ(1120, 1), "12345678");
  EXPECT_EQ(Champ(1120, 6), "01");
  EXPECT_EQ(Champ(1130, 4), "19850712");
  EXPECT_EQ(Champ(1130, 6), "0");
  EXPECT_EQ(Champ(1310, 1), "01");
  EXPECT_EQ(Champ(1310, 2), "751");
  EXPECT_EQ(Champ(1310, 3), "0001");
  EXPECT_EQ(Champ(1410, 1), "2");
  EXPECT_EQ(Champ(1100, 4), "2");
  EXPECT_EQ(GroupeExiste(g_facture.tampon.octets, 1511, 1), 1);
  EXPECT_EQ(g_facture.liste.item(CleActe::Code, 1, 0), "C");
  // The counter is not saved before the invoice is stored.
  int64_t dernier = -1;
  ASSERT_TRUE(LireCompteur(f.dossierFactures(), &dernier));
  EXPECT_EQ(dernier, 0);
}

TEST(Facture, RefusLaissentSansFacture) {
  const struct {
    const char* id;
    std::string actes;
    bool sansVitale;
    std::string message;
  } cas[] = {
      {"sans carte Vitale", "", true, std::string(kMessageVitaleNonLue)},
      {"TP AMO invalide", "[Remboursement]\r\nTP_AMO=X\r\n", false, "Erreur de saisie TP AMO"},
      {"maternite sans date", "[Assurance]\r\nNature=30\r\n", false,
       plat::chaine("Date d'événement maternité non spécifiée"_w)},
      {"AT date fausse", "[Assurance]\r\nNature=41\r\nDate=31/02\r\n", false,
       plat::chaine("Date d'accident du travail incorrecte"_w)},
      {"numero invalide", "[Facture]\r\nNumero=12a\r\n", false, std::string(kMessageErreurNumero)},
      {"praticien autre", plat::chaine("[Prestation]\r\nClé_praticien=DURAND/999\r\n"_w), false,
       plat::chaine(kMessageIdentPraticien) + "\nValeur en flux : DURAND/999\nValeur interne : "},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    qvtest::FixtureFacture f;
    ASSERT_TRUE(f.creer("qv_facture_refus"));
    if (c.sansVitale) EffacerImagesVitale();
    std::string actes = c.actes.empty() ? std::string() : f.fichierInterface("Actes.par", c.actes);
    Refus r;
    EXPECT_EQ(CreerFacture(actes, &r), kCodeRefusActes);
    EXPECT_EQ(r.message.substr(0, c.message.size()), c.message);
    EXPECT_FALSE(FacturePresente());
  }
}

// A number the caller chooses never takes the place of a stored invoice.
TEST(Facture, NumeroChoisiDejaStockeRefuse) {
  qvtest::FixtureFacture f;
  ASSERT_TRUE(f.creer("qv_facture_numero"));
  ASSERT_TRUE(plat::remplacerFichier(f.dossierFactures() + "/File000000042.fse", "x"));
  for (const char* actes : {"[Facture]\r\nNumero=42\r\n", "[Recyclage]\r\nFacture=000000042\r\n"}) {
    SCOPED_TRACE(actes);
    Refus r;
    EXPECT_EQ(CreerFacture(f.fichierInterface("Actes.par", actes), &r), kCodeRefusActes);
    EXPECT_EQ(r.message, kMessageDoublonNumero);
    EXPECT_FALSE(FacturePresente());
  }
  Refus r;
  ASSERT_EQ(CreerFacture(f.fichierInterface("Actes.par", "[Recyclage]\r\nFacture=43\r\n"), &r), 0)
      << r.message;
  EXPECT_EQ(Champ(1110, 1), "000000043");
  EXPECT_EQ(Champ(1110, 5), "000000043");
}

TEST(Facture, DossierDejaFacture) {
  qvtest::FixtureFacture f;
  ASSERT_TRUE(f.creer("qv_facture_dossier"));
  IndexDossiers index(f.dossierFactures());
  ASSERT_TRUE(index.ajouter("D-17", "000000005"));
  Refus r;
  // The record is there but its invoice has no descriptor: the store stopped
  // between the two, so the dossier was never invoiced.
  EXPECT_TRUE(VerifierDossier(f.dossierFactures(), "D-17", "000000006", &r));
  ASSERT_TRUE(
      plat::remplacerFichier(f.dossierFactures() + "/File000000005.hif", "[000000005]\r\n"));
  EXPECT_FALSE(VerifierDossier(f.dossierFactures(), "D-17", "000000006", &r));
  EXPECT_EQ(r.message, kMessageDoublonDossier);
  EXPECT_EQ(r.titre, kTitreDefinitionImpossible);
  EXPECT_TRUE(VerifierDossier(f.dossierFactures(), "D-18", "000000006", &r));
  EXPECT_FALSE(VerifierDossier(f.dossierFactures(), "", "000000005", &r));
  EXPECT_EQ(r.message, kMessageDoublonNumero);

  std::string actes = f.fichierInterface("Actes.par", "[Prestation]\r\nDossier=D-17\r\n");
  EXPECT_EQ(CreerFacture(actes, &r), kCodeRefusActes);
  EXPECT_FALSE(FacturePresente());
  // A torn record: the index cannot be trusted.
  ASSERT_TRUE(plat::ajouterAuFichier(f.dossierFactures() + "/ListDoss.ind", "D-19  ,0000"));
  EXPECT_FALSE(VerifierDossier(f.dossierFactures(), "D-20", "000000006", &r));
  EXPECT_EQ(r.message, kMessageIntegriteIndex);
}

}  // namespace
}  // namespace qv
