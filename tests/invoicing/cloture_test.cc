#include "invoicing/cloture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cards/images.h"
#include "core/config.h"
#include "core/interaction.h"
#include "core/reglages.h"
#include "exchange/echange.h"
#include "exchange/erreurs.h"
#include "exchange/xml.h"
#include "invoicing/actes.h"
#include "invoicing/commandes_facture.h"
#include "invoicing/montants.h"
#include "invoicing/tables.h"
#include "invoicing/tarification.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "platform/texte.h"
#include "platform/ui.h"
#include "sesam/bibliotheques.h"
#include "sesam/tampon_texte.h"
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

  // The substitute STS library, answering from a copy of the demo data in
  // |simu|; released at the end of the test.
  void ChargerSTS(const std::string& simu) {
    std::error_code ec;
    std::filesystem::copy(std::string(QV_SOURCE_DIR) + "/data/demo", simu,
                          std::filesystem::copy_options::recursive, ec);
    ASSERT_FALSE(ec) << ec.message();
    ::setenv("QUORVANE_SIMU_DIR", simu.c_str(), 1);
    ReinitialiserBibliotheques();
    std::string err;
    ASSERT_TRUE(Bibliotheque(IdBibliotheque::Sts).charger(QV_SUBSTITUTE_DIR, &err)) << err;
    stsChargees_ = true;
  }
  void TearDown() override {
    if (!stsChargees_) return;
    ReinitialiserBibliotheques();
    ::unsetenv("QUORVANE_SIMU_DIR");
  }

  qvtest::FixtureFacture f_;
  std::string actes_;
  bool stsChargees_ = false;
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
       "Code=C+K\r\nQuantite=1+1\r\nCoefficient=1.00+1.50\r\nNumero_dent=+\r\n"
       "Code_affine=0+0\r\n"},
      // Two acts each at the most one may be: their total is named, not the invoice's size.
      {"total trop grand",
       "[Prestation]\r\nDate=12/12/2026+13/12/2026\r\nCode=C+C\r\n"
       "Montant_honoraires=999999999,99+999999999,99\r\n",
       "Montant trop élevé pour la facture : Total_honoraires = 1999999999.98 (au plus "_w
       "999999999.99)",
       nullptr},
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

// Pricing that accepts every act as it is added and refuses it at closing,
// under |titre| when given.
class TarificationRefuseeALaCloture : public Tarification {
 public:
  explicit TarificationRefuseeALaCloture(std::string titre) : titre_(std::move(titre)) {}
  bool verifierActe(TamponSsv&, int, uint16_t, std::string*) override { return true; }
  bool tarifierActe(TamponSsv&, int, uint16_t, std::string* message, std::string* titre) override {
    if (!aLaCloture) return true;
    *message = "Code 99990 de base introuvable dans la table 50";
    if (titre != nullptr) *titre = titre_;
    return false;
  }
  bool aLaCloture = false;

 private:
  std::string titre_;
};

// A pricing refusal at closing keeps the title pricing gives it.
TEST_F(Cloture, RefusDeTarificationSousSonTitre) {
  const struct {
    const char* id;
    std::string titre;    // what pricing gives
    std::string attendu;  // the refusal's title
  } cas[] = {
      {"titre propre", plat::chaine("Code bénéficiaire sans Vitale erroné"_w),
       plat::chaine("Code bénéficiaire sans Vitale erroné"_w)},
      {"sans titre", "", "Erreur de tarification"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    ASSERT_TRUE(f_.creer("qv_cloture"));
    TarificationRefuseeALaCloture tarif(c.titre);
    InstallerTarification(&tarif);
    Preparer(kDeuxActes);
    tarif.aLaCloture = true;
    ResultatCloture r;
    EXPECT_EQ(FermerFacture(&r), 1);
    InstallerTarification(nullptr);
    EXPECT_EQ(r.refus.titre, c.attendu);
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

// The refined codes, the teeth and a product's quantity reach the caller,
// in both forms: one item per act in the lists (an act's parts joined with
// "-", as the act list writes them), "+"-joined in each act's own section.
TEST_F(Cloture, CodesAffinesDentsEtQuantites) {
  constexpr char kActes[] =
      "[Prestation]\r\nDate=01/12/2026+01/12/2026+02/12/2026\r\nCode=C+PA+B\r\n"
      "Quantite=1+2+1\r\nMontant_honoraires=23,00+30,00+10,00\r\n"
      "Numero_dent=11-36++\r\nCode_affine=N\xe9"
      "ant+0001234-7654321+1104-0552\r\n";
  const struct {
    const char* id;
    bool transpose;
    std::vector<std::array<const char*, 3>> attendus;  // section, key, value
  } cas[] = {
      {"listes",
       false,
       {{"Prestation", "Quantite", "1+4+1"},
        {"Prestation", "Numero_dent", "11-36++"},
        {"Prestation", "Code_affine", "0+1234-7654321+1104-552"}}},
      {"sections par acte",
       true,
       {{"Prestation_1", "Numero_dent", "11+36"},
        {"Prestation_1", "Code_affine", "0"},
        {"Prestation_2", "Quantite", "4"},
        {"Prestation_2", "Code_affine", "1234+7654321"},
        {"Prestation_3", "Quantite", "1"},
        {"Prestation_3", "Numero_dent", ""},
        {"Prestation_3", "Code_affine", "1104+552"},
        {"Prestation", "Code_affine", "<absent>"}}},
  };
  InstallerEchangesXml();
  struct SansMiroir {
    ~SansMiroir() { InstallerMiroirXml(nullptr); }
  } sansMiroir;
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    ASSERT_TRUE(f_.creer("qv_cloture"));
    ASSERT_TRUE(EcrireCle("Paramètres"_w, "Ajouter_contexte_dentaire", "O"));
    ASSERT_TRUE(EcrireCle("PS", "Liste_code", "C+PA+B"));
    ASSERT_TRUE(EcrireCle("Paramètres"_w, "Flux_transpose", c.transpose ? "O" : "N"));
    ASSERT_TRUE(EcrireCle("Paramètres"_w, "FluxXML", "O"));
    Preparer(kActes);
    ResultatCloture r;
    ASSERT_EQ(FermerFacture(&r), 0) << r.refus.message;
    const std::string xml = Octets(CheminInterface("Facture.xml"));
    for (const auto& [section, cle, valeur] : c.attendus) {
      SCOPED_TRACE(std::string(section) + "/" + cle);
      EXPECT_EQ(Cle(section, cle), valeur);
      // The XML form holds the same value.
      if (std::string_view(valeur) != "<absent>" && *valeur) {
        EXPECT_NE(xml.find("<" + std::string(cle) + ">" + valeur + "</" + cle + ">"),
                  std::string::npos)
            << xml;
      }
    }
  }
}

// A hospital stay's refined code is its stay number; a stay without one
// reads "0" as every act without refined codes.
TEST_F(Cloture, CodeAffineDUnSejour) {
  ASSERT_TRUE(EcrireCle("PS", "Liste_code", "GHS+C"));
  Preparer(
      "[Prestation]\r\nDate=01/12/2026-05/12/2026+01/12/2026-03/12/2026\r\nCode=GHS+C\r\n"
      "Montant_honoraires=100,00+23,00\r\nCode_affine=0123+\r\n");
  ResultatCloture r;
  ASSERT_EQ(FermerFacture(&r), 0) << r.refus.message;
  EXPECT_EQ(Cle("Prestation", "Code_affine"), "123+0");
}

// The duplicate check compares the refined codes and the teeth too: the
// same acts with another refined code are another invoice.
TEST_F(Cloture, DoubleSaisieSelonLesCodesAffines) {
  const struct {
    const char* id;
    const char* codeAffine;  // the previous invoice's list
    int attendu;
  } cas[] = {{"memes codes", "1104-552", 1}, {"autre code", "1104-553", 0}};
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    ASSERT_TRUE(f_.creer("qv_cloture"));
    ASSERT_TRUE(EcrireCle("PS", "Liste_code", "B"));
    Preparer(
        "[Facture]\r\nNumero=5\r\n[Prestation]\r\nDate=02/12/2026\r\nCode=B\r\n"
        "Code_affine=1104-0552\r\n");
    ASSERT_TRUE(plat::remplacerFichier(
        f_.dossierFactures() + "/File000000004.hif",
        std::string("[Facture]\r\nCle_patient=\r\n[Prestation]\r\nDate=02/12/2026\r\n"
                    "Code=B\r\nQuantite=1\r\nCoefficient=1.00\r\nNumero_dent=\r\n"
                    "Code_affine=") +
            c.codeAffine + "\r\n"));
    ResultatCloture r;
    EXPECT_EQ(FermerFacture(&r), c.attendu) << r.refus.message;
  }
}

// A halved coefficient says "/2"; an act under a prior agreement gives back
// its box, code and date, an act without one "N" and the empty date.
TEST_F(Cloture, DemiCoefficientEtAccordPrealable) {
  const std::string tables = RepertoireTravail("Tables");
  ASSERT_TRUE(plat::creerDossier(tables, true));
  ASSERT_TRUE(plat::remplacerFichier(tables + "/ActMult.tab", "K,1\r\n"));
  ASSERT_TRUE(plat::remplacerFichier(tables + "/CodeDEP.tab", "0,Accord\r\n"));
  ViderCacheTables();
  Preparer(
      "[Prestation]\r\nDate=12/12/2026+12/12/2026\r\nCode=K+K\r\nCoefficient=10+10\r\n"
      "Montant_honoraires=19,20+19,20\r\nActe_multiple=999+1\r\nDEP=N+O\r\n"
      "Code_accord_DEP=+0\r\nDate_DEP=+01/12/2026\r\n");
  ResultatCloture r;
  ASSERT_EQ(FermerFacture(&r), 0) << r.refus.message;
  const struct {
    const char* cle;
    const char* valeur;
  } cas[] = {{"Coefficient", "10.00+5.00/2"},
             {"DEP", "N+O"},
             {"Code_accord_DEP", "+0"},
             {"Date_DEP", "01/01/00+01/12/26"},
             {"Code_CCAM", "+"}};
  for (const auto& c : cas) {
    SCOPED_TRACE(c.cle);
    EXPECT_EQ(Cle("Prestation", c.cle), c.valeur);
  }
  ViderCacheTables();
}

// The treating doctor's keys come from section "MT" of the act list; an
// empty one is left out, and a previous invoice's never stays.
TEST_F(Cloture, MedecinTraitant) {
  Preparer(std::string(kDeuxActes) +
           "[MT]\r\nCode_PdS=11\r\nTop_MT=O\r\nNom=MARTIN\r\nPrenom=\r\n");
  ASSERT_TRUE(
      f_.fichierInterface(kNomFacturePar, "[MT]\r\nOption_coordination=O\r\nPrenom=PAUL\r\n")
          .size());
  ResultatCloture r;
  ASSERT_EQ(FermerFacture(&r), 0) << r.refus.message;
  const struct {
    const char* cle;
    const char* valeur;
  } cas[] = {{"Code_PdS", "11"},
             {"Top_MT", "O"},
             {"Nom", "MARTIN"},
             {"Prenom", "<absent>"},
             {"Option_coordination", "<absent>"}};
  for (const auto& c : cas) {
    SCOPED_TRACE(c.cle);
    EXPECT_EQ(Cle("MT", c.cle), c.valeur);
  }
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

// The shared-prevention answer of the settings goes with the invoice that
// closed, not to the next one; a refused closing keeps it.
TEST_F(Cloture, LaPreventionCommuneNeSertQuUneFois) {
  ASSERT_TRUE(EcrireCle("Prestation", "Top_prevention_commune", "O"));
  ASSERT_TRUE(EcrireCle("Prestation", "Qualifiant_prevention_commune", "2"));
  Preparer(
      "[Prestation]\r\nDate=12/12/2026\r\nCode=C\r\nMontant_honoraires=23,00\r\n"
      "[AMO]\r\nMontant_remboursable=abc\r\n");
  ResultatCloture r;
  ASSERT_EQ(FermerFacture(&r), 1);
  plat::viderCacheProfils();
  EXPECT_TRUE(ChercherCleEchange(FichierConfig(), "Prestation", "Top_prevention_commune"));
  ASSERT_TRUE(EcrireValeurEchange(actes_, "AMO", "Montant_remboursable", ""));
  plat::viderCacheProfils();
  ASSERT_EQ(FermerFacture(&r), 0) << r.refus.message;
  plat::viderCacheProfils();
  EXPECT_FALSE(ChercherCleEchange(FichierConfig(), "Prestation", "Top_prevention_commune"));
  EXPECT_FALSE(ChercherCleEchange(FichierConfig(), "Prestation", "Qualifiant_prevention_commune"));
}

// A DRE through portable readers: refused when the readers are all of a
// version that cannot take one, a warning when only some are.
TEST_F(Cloture, DREParLesLecteursPortables) {
  ASSERT_TRUE(EcrireCle("FSE", "Type", "T"));
  ASSERT_TRUE(EcrireCle("Facture", "Type", "2"));
  ASSERT_TRUE(EcrireCle("PS", plat::chaine("Code_spécialité"_w), "21"));
  Preparer("[Prestation]\r\nDate=12/12/2026\r\nCode=C\r\nMontant_honoraires=23,00\r\n");
  const std::string avant = g_facture.tampon.octets;
  ASSERT_TRUE(EcrireCle("TLA", "Versions", "131"));
  ResultatCloture r;
  ASSERT_EQ(FermerFacture(&r), 1);
  EXPECT_EQ(r.refus.message, kMessageTLASansDRE);
  EXPECT_EQ(g_facture.tampon.octets, avant);
  ASSERT_TRUE(EcrireCle("TLA", "Versions", "131+140"));
  ASSERT_EQ(FermerFacture(&r), 0) << r.refus.message;
  ASSERT_EQ(r.avertissements.size(), 1u);
  EXPECT_EQ(r.avertissements[0].message, kMessageTLAPartiel);
}

// The complementary part at closing: the amounts the caller supplies (the
// STS switched off) go to each act and to the totals; the part paid in tiers
// payant AMC leaves the patient's share. Every refusal leaves the invoice,
// the act file and "Facture.par" as they were.
TEST_F(Cloture, PartComplementaire) {
  const std::string kAMO = "[AMO]\r\nMontant_remboursable=16,10+8,75\r\n";
  const std::string kActes =
      "[Prestation]\r\nDate=12/12/2026+13/12/2026\r\nCode=C+K\r\n"
      "Montant_honoraires=23,00+12,50\r\nCoefficient=1+1,5\r\n";
  const std::string montantsIncorrects(kMessageMontantsIncorrects);
  const struct {
    const char* id;
    std::string remboursement, amc;  // sections of the act file
    bool sts;                        // the STS switched on (and not loaded)
    std::string refus, titre;        // "" : closed
    int64_t total, tiersPayant;      // 1910 fields 5 and 6
    const char *parActe, *totalAMC, *totalAssure;
  } cas[] = {
      {"TP AMO et AMC", "TP_AMO=O\r\nTP_AMC=O\r\n", "Montant_remboursable=6,90+3,75\r\n", false, "",
       "", 1065, 1065, "6.90+3.75", "10.65", "0.00"},
      {"AMC sans tiers payant", "AMC=O\r\n",
       "Montant_remboursable=5+0\r\nTotal_montant_remboursable=5\r\n", false, "", "", 500, 0,
       "5.00+0.00", "5.00", "35.50"},
      {"TP AMC seul", "TP_AMC=O\r\n", "Montant_remboursable=5+1\r\n", false, "", "", 600, 600,
       "5.00+1.00", "6.00", "29.50"},
      {"AMC sans montant fourni", "AMC=O\r\n", "", false, "", "", 0, 0, "0.00+0.00", "0.00",
       "35.50"},
      {"montant illisible", "AMC=O\r\n", "Montant_remboursable=abc+1\r\n", false,
       std::string(kMessageSaisieMontantAMC), std::string(kTitreSaisieAMC)},
      {"montant negatif", "AMC=O\r\n", "Montant_remboursable=-1+1\r\n", false,
       std::string(kMessageSaisieMontantAMC), std::string(kTitreSaisieAMC)},
      {"total illisible", "AMC=O\r\n",
       "Montant_remboursable=1+1\r\nTotal_montant_remboursable=x\r\n", false,
       std::string(kMessageSaisieTotalAMC), std::string(kTitreSaisieAMC)},
      {"total incoherent", "AMC=O\r\n",
       "Montant_remboursable=5+1\r\nTotal_montant_remboursable=7\r\n", false, montantsIncorrects,
       std::string(kTitreTarificationAMC)},
      {"au-dela de la depense restante", "AMC=O\r\n", "Montant_remboursable=6,91+0\r\n", false,
       montantsIncorrects, std::string(kTitreTarificationAMC)},
      {"STS absentes", "AMC=O\r\n", "", true, std::string(kMessageSansSTS),
       std::string(kTitreErreurSTS)},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    ReinitialiserFacture();
    ASSERT_TRUE(EcrireCle("Paramètres"_w, "STS", c.sts ? "O" : "N"));
    Preparer("[Remboursement]\r\n" + c.remboursement + kAMO + "[AMC]\r\n" + c.amc + kActes);
    ASSERT_TRUE(f_.fichierInterface(kNomFacturePar, "[Appelant]\r\nGarde=oui\r\n").size());
    const std::string tampon = g_facture.tampon.octets, fichier = Octets(actes_),
                      facture = Octets(CheminInterface(kNomFacturePar));
    ResultatCloture r;
    if (!c.refus.empty()) {
      ASSERT_EQ(FermerFacture(&r), 1);
      EXPECT_EQ(r.refus.message, c.refus);
      EXPECT_EQ(r.refus.titre, c.titre);
      EXPECT_EQ(g_facture.tampon.octets, tampon);
      EXPECT_EQ(Octets(actes_), fichier);
      EXPECT_EQ(Octets(CheminInterface(kNomFacturePar)), facture);
      continue;
    }
    ASSERT_EQ(FermerFacture(&r), 0) << r.refus.message;
    ASSERT_FALSE(r.avertissements.empty());
    EXPECT_EQ(r.avertissements.back().message, kMessageSTSDesactivees);
    EXPECT_EQ(r.avertissements.back().titre, kTitreSTSDesactivees);
    EXPECT_EQ(Total(5), c.total);
    EXPECT_EQ(Total(6), c.tiersPayant);
    EXPECT_EQ(Cle("Tarification", "Montant_remboursable_AMC"), c.parActe);
    EXPECT_EQ(Cle("Tarification", "Total_AMC"), c.totalAMC);
    EXPECT_EQ(Cle("Tarification", "Total_assure"), c.totalAssure);
    EXPECT_EQ(Cle("Remboursement", "AMC"), "O");
    EXPECT_EQ(Cle("Remboursement", "CaracDRE"), "0000");
    EXPECT_EQ(Cle("AMC", "Numero"), "");
    // Each act's detail group carries its amount.
    const std::string parActe = c.parActe;
    int64_t premier = -1;
    LireChampNumerique(g_facture.tampon.octets, kGroupeDetailActe, 1,
                       PositionChamp(kGroupeDetailActe, RoleActe::MontantAMC), &premier);
    EXPECT_EQ(TexteMontant(premier), parActe.substr(0, parActe.find('+')));
  }
  // Without an AMC nothing of it is written.
  ReinitialiserFacture();
  Preparer(kDeuxActes);
  ResultatCloture r;
  ASSERT_EQ(FermerFacture(&r), 0) << r.refus.message;
  EXPECT_EQ(Cle("Remboursement", "AMC"), "N");
  EXPECT_EQ(Cle("Tarification", "Total_AMC"), "<absent>");
  EXPECT_EQ(Cle("Remboursement", "CaracDRE"), "<absent>");
  EXPECT_EQ(Total(5), 0);
}

TEST(GenreFacture, PaireJugee) {
  const struct {
    const char *genre, *attendu;
    bool avecAMC, permise;
  } cas[] = {
      {"2", "2", true, true},  {"2", "D", true, false}, {"2", "2", false, false},
      {"F", "F", true, false}, {"D", "D", true, false},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(std::string(c.genre) + (c.avecAMC ? " AMC" : "") + (c.permise ? " permise" : ""));
    EXPECT_EQ(GenreApresControle(c.genre, c.avecAMC, c.permise), c.attendu);
  }
}

// An FSE and a DRE asked for a beneficiary whose AMO rights are closed: the
// DRE goes alone, and the AMC group's fourth characteristic says so. A prior
// agreement that is not sent leaves the invoice, marked in the second.
TEST_F(Cloture, GenreEtCaracteristiquesAMC) {
  const struct {
    const char* id;
    const char* finAMO;
    bool accordNonTransmis;
    const char *genre, *caracteristiques;
  } cas[] = {
      {"droits AMO ouverts", "20271231", false, "2", "0000"},
      {"droits AMO fermes", "20251231", false, "D", "0006"},
      {"accord non transmis", "20271231", true, "2", "0D00"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    ReinitialiserFacture();
    ASSERT_TRUE(EcrireCle("Paramètres"_w, "STS", "N"));
    ASSERT_TRUE(EcrireCle("Paramètres"_w, "Date_du_jour", "20260615"));
    std::string texte =
        std::string(
            "0101: \"V\" \"000000012345\" \"\" \"\" \"\" \"\" \"A\" \"1850775123456\" "
            "\"42\" \"01\" \"751\" \"0001\"\n"
            "0104: \"DUPONT\" \"\" \"JEAN\" \"\" \"\" \"\" \"\" \"\" \"\" \"\" \"\" "
            "\"19850712\" \"1\" \"0\"\n0105: \"20250101\" \"") +
        c.finAMO +
        "\"\n0109: \"87654321\" \"\" \"\" \"\" \"20250101\" \"20271231\" \"\" \"\" \"\" \"\" "
        "\"\" \"\"\n";
    std::string droits, err;
    ASSERT_TRUE(TexteVersTampon(texte, &droits, &err)) << err;
    g_cartes.droitsVitale = NouveauTampon(droits.size() * 2);
    g_cartes.droitsVitale.octets = droits;
    g_interaction.interactEnCours = true;  // the closed rights only warn
    Preparer(
        "[Remboursement]\r\nTP_AMC=O\r\n[Prestation]\r\nDate=12/12/2026\r\nCode=C\r\n"
        "Montant_honoraires=23,00\r\n");
    g_interaction.interactEnCours = false;
    EXPECT_EQ(Lire(kGenreFacture), "2") << "a separate AMC in tiers payant takes its own DRE";
    if (c.accordNonTransmis) {
      ASSERT_EQ(CreerGroupe(g_facture.tampon, 1840, 4), Edition::Faite);
      ASSERT_EQ(DefinirChamp(g_facture.tampon, 1840, 1, 2, "5"), Edition::Faite);
    }
    ResultatCloture r;
    ASSERT_EQ(FermerFacture(&r), 0) << r.refus.message;
    EXPECT_EQ(Lire(kGenreFacture), c.genre);
    EXPECT_EQ(qvtest::Champ(kGroupeAMC, 5), c.caracteristiques);
    EXPECT_EQ(Cle("Remboursement", "CaracDRE"), c.caracteristiques);
    EXPECT_EQ(Cle("AMC", "Numero"), "87654321");
    EXPECT_EQ(GroupeExiste(g_facture.tampon.octets, 1840, 1), 0);
  }
}

// Each act's AMC formula, from the most particular key to the generic
// one, is copied to the settings once the invoice is closed.
TEST_F(Cloture, FormulesAMC) {
  const struct {
    const char* id;
    const char* formules;  // sections of the act file
    const char *acte1, *acte2;
  } cas[] = {
      {"pour tous et pour un acte", "[AMC]\r\nFormule_0=F0\r\nFormule_2=F2\r\n", "F0", "F2"},
      {"par code puis generique", "[AMC]\r\nFormule_C=FC\r\nFormule_XXXX=FX\r\n", "FC", "FX"},
      {"section de l'acte", "[AMC]\r\nFormule_ATEC=FA\r\n[AMC_2]\r\nFormule_2=S2\r\n", "<absent>",
       "S2"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    ReinitialiserFacture();
    ASSERT_TRUE(EcrireCle("Paramètres"_w, "STS", "N"));
    for (const char* cle : {"Formule_1", "Formule_2"})
      ASSERT_TRUE(EcrireCleSignalee("AMC", cle, std::nullopt));
    Preparer(std::string("[Remboursement]\r\nAMC=O\r\n") + c.formules +
             "[Prestation]\r\nDate=12/12/2026+13/12/2026\r\nCode=C+K\r\n"
             "Montant_honoraires=23,00+12,50\r\n");
    ResultatCloture r;
    ASSERT_EQ(FermerFacture(&r), 0) << r.refus.message;
    plat::viderCacheProfils();
    EXPECT_EQ(ChercherCleEchange(FichierConfig(), "AMC", "Formule_1").value_or("<absent>"),
              c.acte1);
    EXPECT_EQ(ChercherCleEchange(FichierConfig(), "AMC", "Formule_2").value_or("<absent>"),
              c.acte2);
  }
}

// The STS zone carries the invoice and the social security ceiling, from the
// configuration before table "Tarifs"; without one the pricing goes on with
// a warning.
TEST_F(Cloture, PlafondDansLaZoneSTS) {
  const struct {
    const char* id;
    const char *reglage, *table;  // "Tarifs"/"PMSS"; the table's line ("" none)
    int64_t pmss;                 // -1: no ceiling group, a warning
  } cas[] = {
      {"configuration", "3864", "", 386400},
      {"table", "", "PMSS,3666.50\r\n", 366650},
      {"configuration avant table", "4005,10", "PMSS,3666\r\n", 400510},
      {"absent", "", "PAV,24.00\r\n", -1},
      {"illisible", "abc", "", -1},
      {"nul", "0", "", -1},
  };
  Preparer(kDeuxActes);
  const std::string tables = RepertoireTravail("Tables");
  std::error_code ec;
  std::filesystem::create_directories(tables, ec);
  const std::string absent(kMessagePMSSAbsent);
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    ASSERT_TRUE(EcrireCle("Tarifs", "PMSS", c.reglage));
    ASSERT_TRUE(plat::remplacerFichier(tables + "/Tarifs.tab", c.table));
    ViderCacheTables();
    std::string zone;
    std::vector<Avertissement> avertissements;
    ASSERT_TRUE(ZoneTarificationSTS(g_facture.tampon, &zone, &avertissements));
    EXPECT_EQ(GroupeExiste(zone, kGroupeDetailActe, 2), 1) << "the invoice groups go along";
    int64_t pmss = -1;
    if (GroupeExiste(zone, kGroupePMSS, 1)) LireChampNumerique(zone, kGroupePMSS, 1, 1, &pmss);
    EXPECT_EQ(pmss, c.pmss);
    if (c.pmss < 0) {
      ASSERT_EQ(avertissements.size(), 1u);
      EXPECT_EQ(avertissements[0].message, absent);
    } else {
      EXPECT_TRUE(avertissements.empty());
    }
  }
  ViderCacheTables();
}

// The STS pricing through the substitute library: its diagnostics shown by
// the level asked, its failure offering the assistant (never to a caller's
// run); a failed pricing leaves the invoice and the act file as they were.
TEST_F(Cloture, TarificationSTS) {
  const std::string simu = f_.chemin() + "/simu";
  ASSERT_NO_FATAL_FAILURE(ChargerSTS(simu));
  std::string err;
  const std::string kDiagnostics =
      "0004: \"R\" \"remarque\"\n0004: \"A\" \"attention\"\n0004: \"E\" \"erreur\"\n";
  const std::string kPrix = "0002: \"1\" \"600\"\n0003: \"600\"\n";
  enum class Question { Aucune, Non, Oui };
  const struct {
    const char* id;
    std::string reponse;  // the library's answer
    const char* niveau;   // "NivDiagSTS"
    bool appelant;        // a caller's run
    Question question;
    std::vector<std::string> diagnostics;  // shown, in order ("!" before an error's)
  } cas[] = {
      {"tous les diagnostics",
       "0001: \"0\" \"\"\n" + kPrix + kDiagnostics,
       "3",
       false,
       Question::Aucune,
       {"remarque", "attention", "!erreur"}},
      {"erreurs et avertissements",
       "0001: \"0\" \"\"\n" + kPrix + kDiagnostics,
       "2",
       false,
       Question::Aucune,
       {"attention", "!erreur"}},
      {"erreurs seules",
       "0001: \"0\" \"\"\n" + kPrix + kDiagnostics,
       "1",
       false,
       Question::Aucune,
       {"!erreur"}},
      {"aucun", "0001: \"0\" \"\"\n" + kPrix + kDiagnostics, "0", false, Question::Aucune, {}},
      {"echec refuse", "0001: \"1\" \"\"\n" + kDiagnostics, "1", false, Question::Non, {"!erreur"}},
      {"echec et assistance", "0001: \"1\" \"\"\n", "1", false, Question::Oui, {}},
      {"echec chez un appelant", "0001: \"1\" \"\"\n", "1", true, Question::Aucune, {}},
  };
  const std::string question(kQuestionAssistanceSTS), titre(kTitreDiagnosticSTS);
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    ReinitialiserFacture();
    ASSERT_TRUE(plat::remplacerFichier(simu + "/STS/tarification_80.txt", c.reponse));
    ASSERT_TRUE(EcrireCle("Paramètres"_w, "NivDiagSTS", c.niveau));
    ASSERT_TRUE(EcrireCle("Tarifs", "PMSS", "3864"));
    Preparer(
        "[Remboursement]\r\nAMC=O\r\n[AMO]\r\nMontant_remboursable=16,10\r\n"
        "[Prestation]\r\nDate=12/12/2026\r\nCode=C\r\nMontant_honoraires=23,00\r\n");
    const std::string tampon = g_facture.tampon.octets, fichier = Octets(actes_);
    plat::UiScriptee ui;
    ui.surEchec = [](const std::string& m) { ADD_FAILURE() << m; };
    if (c.question != Question::Aucune)
      ui.attendreBoite(question, c.question == Question::Oui ? plat::IDYES : plat::IDNO);
    if (c.question == Question::Oui)
      ui.attendreDialogue(std::string(kTitreChoixAssistance), {}, plat::IDOK);
    plat::fixerUi(&ui);
    g_interaction.interactEnCours = c.appelant;
    ResultatCloture r;
    const int fermee = FermerFacture(&r);
    g_interaction.interactEnCours = false;
    plat::fixerUi(nullptr);
    EXPECT_TRUE(ui.verifier(&err)) << err;
    std::vector<std::string> montres;
    for (const Avertissement& a : r.avertissements)
      if (a.titre == titre) montres.push_back((a.erreur ? "!" : "") + a.message);
    EXPECT_EQ(montres, c.diagnostics);
    if (c.reponse.find("0001: \"0\"") == 0) {
      ASSERT_EQ(fermee, 0) << r.refus.message;
      EXPECT_EQ(Cle("Tarification", "Total_AMC"), "6.00");
      continue;
    }
    ASSERT_EQ(fermee, 1);
    EXPECT_EQ(r.refus.titre, kTitreErreurSTS);
    EXPECT_EQ(g_facture.tampon.octets, tampon);
    EXPECT_EQ(Octets(actes_), fichier);
  }
}

// With the check asked, a formula the STS library does not know is erased
// from the settings with a warning, unless the unused ones are kept.
TEST_F(Cloture, FormulesVerifieesParLesSTS) {
  const std::string simu = f_.chemin() + "/simu";
  ASSERT_NO_FATAL_FAILURE(ChargerSTS(simu));
  const struct {
    const char* id;
    const char* reponse;  // the check's answer
    const char* ignorer;  // "Ignore_formules_inutiles"
    const char* formule;  // "AMC"/"Formule_1" of the settings afterwards
    bool avertie;
  } cas[] = {
      {"connue", "0001: \"0\"\n", "N", "F7", false},
      {"inconnue", "0001: \"1\"\n", "N", "<absent>", true},
      {"inconnue gardee", "0001: \"1\"\n", "O", "F7", false},
  };
  const std::string effacee(kMessageFormuleEffacee);
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    ReinitialiserFacture();
    ASSERT_TRUE(plat::remplacerFichier(simu + "/STS/assistance_86.txt", c.reponse));
    ASSERT_TRUE(plat::remplacerFichier(simu + "/STS/tarification_80.txt",
                                       "0001: \"0\" \"\"\n0002: \"1\" \"500\"\n"));
    ASSERT_TRUE(EcrireCle("Paramètres"_w, "Verif_formules_STS", "O"));
    ASSERT_TRUE(EcrireCle("Paramètres"_w, "Ignore_formules_inutiles", c.ignorer));
    ASSERT_TRUE(EcrireCle("Tarifs", "PMSS", "3864"));
    ASSERT_TRUE(EcrireCle("AMC", "Formule_1", "ANCIENNE"));
    Preparer(
        "[Remboursement]\r\nAMC=O\r\n[AMO]\r\nMontant_remboursable=16,10\r\n"
        "[AMC]\r\nFormule_0=F7\r\n[Prestation]\r\n"
        "Date=12/12/2026\r\nCode=C\r\nMontant_honoraires=23,00\r\n");
    ResultatCloture r;
    ASSERT_EQ(FermerFacture(&r), 0) << r.refus.message;
    bool avertie = false;
    for (const Avertissement& a : r.avertissements) avertie |= a.message == effacee;
    EXPECT_EQ(avertie, c.avertie);
    plat::viderCacheProfils();
    EXPECT_EQ(ChercherCleEchange(FichierConfig(), "AMC", "Formule_1").value_or("<absent>"),
              c.formule);
  }
}

}  // namespace
}  // namespace qv
