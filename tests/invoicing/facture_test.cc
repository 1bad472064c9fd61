#include "invoicing/facture.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "cards/droits.h"
#include "cards/images.h"
#include "cards/insc.h"
#include "core/config.h"
#include "core/interaction.h"
#include "exchange/echange.h"
#include "invoicing/compteur.h"
#include "invoicing/index_dossiers.h"
#include "platform/fichiers.h"
#include "platform/texte.h"
#include "sesam/tampon_texte.h"
#include "tests/invoicing/facture_fixture.h"

namespace qv {
namespace {

using namespace plat::litteraux;

using qvtest::Champ;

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
      {"forcage ALD invalide", plat::chaine("[Assurance]\r\nForçage_ALD=X\r\n"_w), false,
       plat::chaine(kMessageForcageALD)},
      {"accident invalide", "[Assurance]\r\nAccident=1\r\n", false, "Erreur de saisie Accident"},
      {"serie invalide", "[Remboursement]\r\nActes_serie=oui\r\n", false,
       plat::chaine("Erreur de saisie Acte(s) en série"_w)},
      {"cle AT invalide", "[Assurance]\r\nNature=41\r\nDate=01/12/2026\r\nNumero=123\r\nCle=AB\r\n",
       false, plat::chaine("Erreur de saisie Clé numéro AT"_w)},
      {"organisme AT court", "[Assurance]\r\nNature=41\r\nDate=01/12/2026\r\nOrganisme=0175\r\n",
       false, "Erreur de saisie Organisme AT"},
      {"prescription sans date valable", "[Prescription]\r\nDate=32/13/2026\r\n", false,
       plat::chaine(kMessagePrescription)},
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

// What the card itself forbids: a card in the opposition list, an act list
// for another patient's calculated identifier, and AMO rights the card shows
// closed, which only a forced rule lets go to the tiers payant AMO.
TEST(Facture, ControlesDeLaCarte) {
  std::string inscPatient, cleINSC;
  ASSERT_EQ(CalculerINSC("JEAN", "850712", "1850775123456", &inscPatient, &cleINSC), 1);
  const std::string refusOpposition(kMessageOpposition);
  const std::string refusINSC =
      plat::chaine(kMessageIdentPatient) +
      "\nValeur en flux : 11111111111111111111\nValeur interne : " + inscPatient;
  const std::string refusDroits = plat::chaine(kMessageDroitsAMO);
  const std::string forcable = plat::chaine("\n(cette règle peut être forcée)"_w);
  const struct {
    const char* id;
    bool opposition;     // the card's serial number is listed
    std::string actes;   // the act list
    const char* finAMO;  // end of the card's AMO rights
    bool silencieux;
    std::string refus;  // "" when the invoice is created
  } cas[] = {
      {"carte en opposition", true, "", "20261231", false, refusOpposition},
      {"carte hors liste", false, "", "20261231", false, ""},
      {"INSC d'un autre patient", false,
       "[Prestation]\r\nCle_patient_INSC=11111111111111111111\r\n", "20261231", false, refusINSC},
      {"INSC du patient", false, "[Prestation]\r\nCle_patient_INSC=" + inscPatient + "\r\n",
       "20261231", false, ""},
      {"droits fermes sans TP AMO", false, "", "20251231", true, ""},
      {"droits fermes, TP AMO en silence", false, "[Remboursement]\r\nTP_AMO=O\r\n", "20251231",
       true, refusDroits + forcable},
      {"droits fermes, TP AMO force", false,
       "[Remboursement]\r\nTP_AMO=O\r\n[Forcage]\r\nP3001=O\r\n", "20251231", true, ""},
      {"droits ouverts, TP AMO", false, "[Remboursement]\r\nTP_AMO=O\r\n", "20261231", true, ""},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    qvtest::FixtureFacture f;
    ASSERT_TRUE(f.creer("qv_facture_carte"));
    ASSERT_TRUE(EcrireCle("Paramètres"_w, "Date_du_jour", "20260615"));
    ASSERT_TRUE(EcrireCle("Médico_administratif"_w, "Numéro_série"_w, "000000012345"));
    std::string tables = RepertoireTravail("Tables");
    ASSERT_TRUE(plat::creerDossier(tables, true));
    ASSERT_TRUE(plat::remplacerFichier(tables + "/Oppositions.par",
                                       std::string("[Oppositions]\r\n") +
                                           (c.opposition ? "000000012345" : "000000099999") +
                                           "=1\r\n"));
    std::string texte =
        std::string(
            "0101: \"V\" \"000000012345\" \"\" \"\" \"\" \"\" \"A\" \"1850775123456\" "
            "\"42\" \"01\" \"751\" \"0001\"\n"
            "0104: \"DUPONT\" \"\" \"JEAN\" \"\" \"\" \"\" \"\" \"\" \"\" \"\" \"\" "
            "\"19850712\" \"1\" \"0\"\n0105: \"20250101\" \"") +
        c.finAMO + "\"\n";
    std::string droits, err;
    ASSERT_TRUE(TexteVersTampon(texte, &droits, &err)) << err;
    g_cartes.droitsVitale = NouveauTampon(droits.size() * 2);
    g_cartes.droitsVitale.octets = droits;
    std::string actes = f.fichierInterface("Actes.par", c.actes + "[Prestation]\r\nCode=C\r\n");
    g_interaction.interactEnCours = c.silencieux;
    Refus r;
    int code = CreerFacture(actes, &r);
    g_interaction.interactEnCours = false;
    if (c.refus.empty()) {
      EXPECT_EQ(code, 0) << r.message;
    } else {
      EXPECT_EQ(code, kCodeRefusActes);
      EXPECT_EQ(r.message, c.refus);
      EXPECT_FALSE(FacturePresente());
    }
    if (c.opposition) {
      EXPECT_EQ(r.statut, kStatutVitaleRefusee);
    }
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

// The professional's specialty and the FSE type decide what the invoice
// needs: no medical specialty in the reader-terminal mode, a prescription for
// the specialties that bill on one, the start of care for others.
// The dossier the index records is at most 15 characters: a longer one is
// refused when the invoice is created, before anything is secured.
TEST(Facture, DossierTropLongRefuseALaCreation) {
  qvtest::FixtureFacture f;
  ASSERT_TRUE(f.creer("qv_facture_dossier_long"));
  const struct {
    const char* id;
    std::string dossier;
    bool refuse;
  } cas[] = {
      {"15", std::string(15, 'D'), false},
      {"16", std::string(16, 'D'), true},
      {"40", std::string(40, 'D'), true},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    ReinitialiserFacture();
    Refus r;
    std::string actes =
        f.fichierInterface("Actes.par", "[Prestation]\r\nCode=C\r\nDossier=" + c.dossier + "\r\n");
    EXPECT_EQ(CreerFacture(actes, &r), c.refuse ? kCodeRefusActes : 0) << r.message;
    EXPECT_EQ(FacturePresente(), !c.refuse);
    if (c.refuse) {
      EXPECT_EQ(r.message, plat::chaine(kMessageDossierRefuse) + "dossier de " +
                               std::to_string(c.dossier.size()) + " caract\xE8res, 15 au plus");
      EXPECT_EQ(r.titre, kTitreDefinitionImpossible);
    }
  }
}

// The number drawn at creation is only the likely one: under the folder
// lock, before formatting, it is drawn again, so an invoice another
// workstation stored meanwhile under it neither refuses this one nor is
// overwritten; a caller's own number is never changed, and refused when it
// was stored meanwhile. With Fast_lock the counter is saved then, not at
// creation.
TEST(Facture, LeNumeroEstConfirmeAvantLeFormatage) {
  qvtest::FixtureFacture f;
  ASSERT_TRUE(f.creer("qv_facture_confirme"));
  const std::string dossier = f.dossierFactures();
  auto dernier = [&] {
    int64_t n = -1;
    plat::viderCacheProfils();
    return LireCompteur(dossier, &n) ? n : -1;
  };
  for (bool rapide : {false, true}) {
    SCOPED_TRACE(rapide ? "Fast_lock" : "sans Fast_lock");
    ASSERT_TRUE(EcrireCle("Paramètres"_w, "Fast_lock", rapide ? "O" : "N"));
    const int64_t avant = dernier();
    ReinitialiserFacture();
    Refus r;
    ASSERT_EQ(CreerFacture(f.fichierInterface("Actes.par", "[Prestation]\r\nCode=C\r\n"), &r), 0)
        << r.message;
    const std::string tire = g_facture.numero;
    EXPECT_EQ(tire, NumeroNeufChiffres(avant + 1));
    EXPECT_EQ(dernier(), avant) << "the counter is saved only under the lock";
    // Another workstation stores under that number meanwhile.
    ASSERT_TRUE(SauverCompteur(dossier, avant + 1));
    ASSERT_TRUE(plat::remplacerFichier(dossier + "/File" + tire + ".hif", "[" + tire + "]\r\n"));
    ASSERT_TRUE(ConfirmerNumeroFacture(dossier, &r)) << r.message;
    EXPECT_EQ(g_facture.numero, NumeroNeufChiffres(avant + 2));
    EXPECT_EQ(Champ(1110, 1), NumeroNeufChiffres(avant + 2));
    EXPECT_EQ(dernier(), rapide ? avant + 2 : avant + 1);
  }
  ASSERT_TRUE(EcrireCle("Paramètres"_w, "Fast_lock", "N"));
  ReinitialiserFacture();
  Refus r;
  ASSERT_EQ(CreerFacture(f.fichierInterface("Actes.par", "[Facture]\r\nNumero=42\r\n"), &r), 0)
      << r.message;
  ASSERT_TRUE(ConfirmerNumeroFacture(dossier, &r)) << r.message;
  EXPECT_EQ(g_facture.numero, "000000042");
  ASSERT_TRUE(plat::remplacerFichier(dossier + "/File000000042.fse", "x"));
  EXPECT_FALSE(ConfirmerNumeroFacture(dossier, &r));
  EXPECT_EQ(r.message, kMessageDoublonNumero);
  EXPECT_EQ(r.titre, kTitreDefinitionImpossible);
  EXPECT_EQ(g_facture.numero, "000000042");
}

TEST(Facture, SpecialiteModeEtPrescription) {
  const struct {
    const char* id;
    const char* type;
    const char* specialite;
    const char* actes;
    std::string_view refus;  // empty: created
    uint16_t groupe;         // the prescription group expected, 0: none
    const char* prescripteur;
    const char* date;
  } cas[] = {
      {"terminal medecin", "T", "01", "", kMessageSpecialiteMode, 0, "", ""},
      {"terminal exception", "T", "21", "", "", 0, "", ""},
      {"sur prescription sans", "S", "26", "[Prestation]\r\nCode=AMK\r\n", kMessagePrescription, 0,
       "", ""},
      {"sur prescription", "S", "26", "[Prescription]\r\nDate=01/12/2026\r\n", "", 1211, "12345678",
       "20261201"},
      {"prescripteur donne", "S", "01",
       "[Prescription]\r\nDate=02/12/2026\r\nNumero=87654321\r\nCle=4\r\n", "", 1211, "87654321",
       "20261202"},
      {"debut des soins", "S", "18", "[Prescription]\r\nDate=03/12/2026\r\n", "", 1212, "20261203",
       ""},
      {"sans prescription", "S", "01", "[Prestation]\r\nCode=C\r\n", "", 0, "", ""},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    qvtest::FixtureFacture f;
    ASSERT_TRUE(f.creer("qv_facture_specialite"));
    ASSERT_TRUE(EcrireCle("FSE", "Type", c.type));
    ASSERT_TRUE(EcrireCle("PS", plat::chaine("Code_spécialité"_w), c.specialite));
    std::string actes = *c.actes ? f.fichierInterface("Actes.par", c.actes) : std::string();
    Refus r;
    int code = CreerFacture(actes, &r);
    if (!c.refus.empty()) {
      EXPECT_EQ(code, kCodeRefusActes);
      EXPECT_EQ(r.message, c.refus);
      EXPECT_FALSE(FacturePresente());
      continue;
    }
    ASSERT_EQ(code, 0) << r.message;
    for (uint16_t g : {uint16_t{1211}, uint16_t{1212}})
      EXPECT_EQ(GroupeExiste(g_facture.tampon.octets, g, 1), g == c.groupe ? 1 : 0) << g;
    if (c.groupe != 0) {
      EXPECT_EQ(Champ(c.groupe, 1), c.prescripteur);
    }
    if (c.groupe == 1211) {
      EXPECT_EQ(Champ(1211, 3), c.date);
    }
  }
}

// A patient in long-term illness: the answer to the protocol question must
// agree with the ALD items of the act list; a silent caller must give them.
TEST(Facture, QuestionALD) {
  const struct {
    const char* id;
    const char* ald;  // the act list's ALD key; nullptr: absent
    int reponse;      // -1: the default answer
    bool silencieux;
    std::string_view refus;
  } cas[] = {
      {"defaut suit la liste", "N+O", -1, true, ""},
      {"oui sans acte ALD", "N+N", 1, false, kMessageALDSansActe},
      {"non avec acte ALD", "O+N", 0, false, kMessageALDIncoherent},
      {"liste absente en silence", nullptr, -1, true, kMessageSaisieALD},
      {"liste absente, reponse non", nullptr, 0, false, ""},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    qvtest::FixtureFacture f;
    ASSERT_TRUE(f.creer("qv_facture_ald"));
    std::string texte =
        plat::chaine("[Assurance]\r\nForçage_ALD=O\r\n[Prestation]\r\nCode=C+C\r\n"_w);
    if (c.ald) texte += std::string("ALD=") + c.ald + "\r\n";
    std::string actes = f.fichierInterface("Actes.par", texte);
    g_interaction.interactEnCours = c.silencieux;
    std::string question;
    QuestionFacture demander = [&](std::string_view m, std::string_view, bool defaut) {
      question = std::string(m);
      return c.reponse < 0 ? defaut : c.reponse == 1;
    };
    Refus r;
    int code = CreerFacture(actes, &r, demander);
    g_interaction.interactEnCours = false;
    if (c.refus.empty()) {
      EXPECT_EQ(code, 0) << r.message;
      if (!c.silencieux || c.ald) {
        EXPECT_EQ(question, kQuestionALD);
      }
    } else {
      EXPECT_EQ(code, kCodeRefusActes);
      EXPECT_EQ(r.message, c.refus);
      EXPECT_FALSE(FacturePresente());
    }
  }
}

// A work accident managed by another organisation: the coverage is that
// organisation's, the scheme before the accident is kept, and the closing
// says both; the act list no longer carries the nature of insurance.
TEST(Facture, AccidentDuTravailAutreOrganisme) {
  qvtest::FixtureFacture f;
  ASSERT_TRUE(f.creer("qv_facture_at"));
  std::string actes = f.fichierInterface(
      "Actes.par",
      "[Assurance]\r\nNature=41\r\nAccident=O\r\nDate=01/12/2026\r\nNumero=12345678\r\n"
      "Cle=9\r\nOrganisme=017750002\r\n[Prestation]\r\nCode=C\r\n");
  Refus r;
  ASSERT_EQ(CreerFacture(actes, &r), 0) << r.message;
  EXPECT_EQ(Champ(1100, 1), "1");
  EXPECT_EQ(Champ(1100, 5), "01");
  EXPECT_EQ(Champ(1310, 1), "01");
  EXPECT_EQ(Champ(1310, 2), "775");
  EXPECT_EQ(Champ(1310, 3), "0002");
  EXPECT_EQ(Champ(1513, 1), "20261201");
  EXPECT_EQ(Champ(1513, 2), "123456789");
  plat::viderCacheProfils();
  EXPECT_FALSE(ChercherCleEchange(actes, "Assurance", "Nature"));
  EXPECT_FALSE(ChercherCleEchange(actes, "Assurance", "Organisme"));
  EXPECT_EQ(LireCleEchange(actes, "Prestation", "Code"), "C");
}

// The beneficiary's rights image, AMO rights up to |finAMO|, followed by the
// complementary groups |amc| (text form).
std::string DroitsAvecAMC(const char* finAMO, const std::string& amc) {
  std::string texte =
      std::string(
          "0101: \"V\" \"000000012345\" \"\" \"\" \"\" \"\" \"A\" \"1850775123456\" "
          "\"42\" \"01\" \"751\" \"0001\"\n"
          "0104: \"DUPONT\" \"\" \"JEAN\" \"\" \"\" \"\" \"\" \"\" \"\" \"\" \"\" "
          "\"19850712\" \"1\" \"0\"\n0105: \"20250101\" \"") +
      finAMO + "\"\n" + amc;
  std::string droits, err;
  EXPECT_TRUE(TexteVersTampon(texte, &droits, &err)) << err;
  return droits;
}

// The complementary insurance at creation: its groups only when the invoice
// claims an AMC part, filled from the card's complementary data, and the
// invoice kind it asks for.
TEST(Facture, GroupesAMCEtGenreDeFacture) {
  const std::string unique =
      "0107: \"12345678\" \"OOOOOONN\" \"\" \"\" \"\" \"\"\n"
      "0112: \"0\" \"\" \"\" \"ID-ASSURE\" \"03\" \"\" \"\"\n";
  const std::string separee =
      "0109: \"87654321\" \"2RO ABC\" \"ADH-1\" \"12\" \"20250101\" \"20271231\" \"\" \"\" \"\" "
      "\"\" \"\" \"\"\n"
      "0112: \"0\" \"\" \"\" \"\" \"07\" \"\"\n";
  const struct {
    const char* id;
    std::string remboursement;  // section "Remboursement" of the act file
    std::string amc;            // complementary groups of the card
    std::vector<std::pair<std::string, std::string>> champs;  // "groupe.champ" -> value
    const char* genre;                                        // "Type" of "Facture" afterwards
  } cas[] = {
      {"sans AMC",
       "TP_AMO=O\r\n",
       unique,
       {{"1321.1", "<absent>"}, {"1330.1", "<absent>"}, {"1450.1", "<absent>"}},
       "<absent>"},
      {"facturation AMC, gestion unique",
       "AMC=O\r\n",
       unique,
       {{"1321.1", "03"},
        {"1321.2", "12345678"},
        {"1321.5", "0000"},
        {"1330.1", ""},
        {"1330.2", ""},
        {"1450.1", ""},
        {"1410.1", "1"}},
       "F"},
      {"TP AMC, gestion separee",
       "TP_AMC=O\r\n",
       separee,
       {{"1321.1", "07"},
        {"1321.2", "87654321"},
        {"1330.1", "87654321"},
        {"1330.2", "2RO ABC"},
        {"1410.1", "4"}},
       "2"},
      {"TP AMO et AMC, gestion unique",
       "TP_AMO=O\r\nTiers_payant_partie_complementaire=O\r\n",
       unique,
       {{"1321.2", "12345678"}, {"1330.1", "12345678"}, {"1330.2", ""}, {"1410.1", "3"}},
       "F"},
      {"AMC sans donnees en carte",
       "AMC=O\r\n",
       "",
       {{"1321.1", ""}, {"1321.2", ""}, {"1321.5", "0000"}},
       "F"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    qvtest::FixtureFacture f;
    ASSERT_TRUE(f.creer("qv_facture_amc"));
    ASSERT_TRUE(EcrireCle("Paramètres"_w, "Date_du_jour", "20260615"));
    std::string droits = DroitsAvecAMC("20261231", c.amc);
    g_cartes.droitsVitale = NouveauTampon(droits.size() * 2);
    g_cartes.droitsVitale.octets = droits;
    std::string actes = f.fichierInterface(
        "Actes.par", "[Remboursement]\r\n" + c.remboursement + "[Prestation]\r\nCode=C\r\n");
    Refus r;
    ASSERT_EQ(CreerFacture(actes, &r), 0) << r.message;
    for (const auto& [ou, valeur] : c.champs) {
      SCOPED_TRACE(ou);
      const std::size_t point = ou.find('.');
      EXPECT_EQ(Champ(static_cast<uint16_t>(std::stoi(ou.substr(0, point))),
                      std::stoi(ou.substr(point + 1))),
                valeur);
    }
    plat::viderCacheProfils();
    auto genre = ChercherCleEchange(FichierConfig(), "Facture", "Type");
    EXPECT_EQ(genre.value_or("<absent>"), c.genre);
    // The AMC groups sit between the coverage and the tiers payant.
    if (GroupeExiste(g_facture.tampon.octets, kGroupeAMC, 1)) {
      const std::string_view o = g_facture.tampon.octets;
      EXPECT_LT(PositionGroupe(o, kGroupeCouverture, 1), PositionGroupe(o, kGroupeAMC, 1));
      EXPECT_LT(PositionGroupe(o, kGroupeReglementAMC, 1),
                PositionGroupe(o, kGroupeTiersPayant, 1));
      EXPECT_LT(PositionGroupe(o, kGroupeTiersPayant, 1), PositionGroupe(o, kGroupeContexteAMC, 1));
    }
  }
  qvtest::FixtureFacture f;
  ASSERT_TRUE(f.creer("qv_facture_amc_invalide"));
  Refus r;
  EXPECT_EQ(
      CreerFacture(f.fichierInterface("Actes.par", "[Remboursement]\r\nAMC=peut-etre\r\n"), &r),
      kCodeRefusActes);
  EXPECT_EQ(r.message, "Erreur de saisie AMC");
  EXPECT_EQ(r.titre, kTitreParametresFSE);
}

// A work accident without the sheet's number is confirmed by the user; "No"
// stops the creation without a further message. With the number the sheet
// counts as presented.
TEST(Facture, AccidentDuTravailSansFeuillet) {
  const struct {
    const char* id;
    const char* numero;  // "Numero" of "Assurance"
    bool reponse;
    bool demande;  // the question is asked
    bool creee;
  } cas[] = {
      {"sans numero, oui", "", true, true, true},
      {"sans numero, non", "", false, true, false},
      {"avec numero", "12345678", false, false, true},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    qvtest::FixtureFacture f;
    ASSERT_TRUE(f.creer("qv_facture_feuillet"));
    const std::string numero = *c.numero ? std::string("Numero=") + c.numero + "\r\nCle=9\r\n" : "";
    std::string actes =
        f.fichierInterface("Actes.par", "[Assurance]\r\nNature=41\r\nDate=01/12/2026\r\n" + numero +
                                            "[Prestation]\r\nCode=C\r\n");
    bool demande = false;
    auto demander = [&](std::string_view message, std::string_view, bool defaut) {
      if (message != kQuestionSansFeuilletAT) return defaut;
      demande = true;
      return c.reponse;
    };
    Refus r;
    const int code = CreerFacture(actes, &r, demander);
    EXPECT_EQ(demande, c.demande);
    if (c.creee) {
      ASSERT_EQ(code, 0) << r.message;
      const bool feuillet = (std::stoi("0" + Champ(1100, 2)) & kDrapeauFeuilletAT) != 0;
      EXPECT_EQ(feuillet, *c.numero != '\0');
    } else {
      EXPECT_EQ(code, kCodeRefusActes);
      EXPECT_TRUE(r.signale);
      EXPECT_FALSE(FacturePresente());
    }
  }
}

}  // namespace
}  // namespace qv
