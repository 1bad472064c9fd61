// Tests of the patient exchange file: golden "Patient.par" files for the
// usual cards, the rÃ©gime and managing-organism checks (nothing written when
// refused), the settings written for the invoicing, the spelling versions and
// the patient and complementary-body registers.
//
// QV_REGOLDEN=1 rewrites the golden files from the current output.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "cards/image_vitale.h"
#include "cards/images.h"
#include "cards/patient.h"
#include "cards/vitale.h"
#include "core/config.h"
#include "core/facade.h"
#include "core/interaction.h"
#include "exchange/erreurs.h"
#include "logs/trace.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "platform/texte.h"
#include "platform/ui.h"
#include "sesam/tampon.h"
#include "sesam/tampon_texte.h"
#include "tests/dossier_module.h"

namespace {

using namespace plat::litteraux;

// Roots for the card fixtures and golden files; comparerGolden writes under kGolden when
// regolding.
const std::string kSource = std::string(QV_SOURCE_DIR);
const std::string kFixtures = kSource + "/tests/cards/fixtures/";
const std::string kGolden = kSource + "/tests/cards/golden/";
// Section names used by many checks, built once from the literals.
const std::string kB = plat::chaine("Bénéficiaire"_w);
const std::string kA = plat::chaine("Assuré"_w);
const std::string kM = plat::chaine("Médico_administratif"_w);

// Converts a Vitale answer from text form to buffer bytes; a failed conversion is a non-fatal
// failure that shows the error text.
std::string Tampon(const std::string& texte) {
  std::string t, err;
  EXPECT_TRUE(qv::TexteVersTampon(texte, &t, &err)) << err;
  return t;
}

// The read result is ignored; callers only compare the contents.
std::string Lire(const std::string& chemin) {
  std::string s;
  plat::lireFichier(chemin, &s);
  return s;
}

// Each test gets its own module folder, a scripted UI that fails the test on any unexpected box,
// the trace captured in traces_, the journal dropped, and reset interaction, facade and Vitale
// image state. Five small tables and the Interface and CV folders are set up as well.
class Patient : public ::testing::Test {
 protected:
  void SetUp() override {
    // emplace destroys any previous folder before creating the new one, which is what lets
    // recommencer() start over.
    ASSERT_TRUE(dossier_.emplace().creer("qv_patient"));
    ui_.surEchec = [](const std::string& m) { ADD_FAILURE() << m; };
    plat::fixerUi(&ui_);
    qv::InstallerSortieTrace([this](std::string_view l) { traces_ += l; });
    qv::InstallerSortieJournal([](char, std::string_view) {});
    qv::ReinitialiserInteraction();
    qv::ReinitialiserFacade();
    qv::EffacerImagesVitale();
    // Working date 20260615, the same date carte() passes to ConvertirReponseVitale.
    cfg("Paramètres"_w, "Date_du_jour", "20260615");
    cfg(kB, "Date_référence"_w, "15/06/26");
    std::string tables = dossier_->chemin() + "/Tables";
    ASSERT_TRUE(plat::creerDossier(tables, true));
    cfg("Répertoires"_w, "Tables", tables);
    cfg("Répertoires"_w, "Interface", dossier_->chemin() + "/Interface");
    cfg("Répertoires"_w, "CV", dossier_->chemin() + "/CV");
    ASSERT_TRUE(plat::creerDossier(dossier_->chemin() + "/Interface", true));
    ASSERT_TRUE(plat::creerDossier(dossier_->chemin() + "/CV", true));
    auto table = [&](const char* nom, std::string_view t) {
      ASSERT_TRUE(plat::remplacerFichier(tables + "/" + nom + ".tab", t));
    };
    table("Qualite", "00,Assuré\r\n02,Conjoint\r\n06,Enfant\r\n"_w);
    table("Regimes", "01,Régime général\r\n02,Régime agricole\r\n"_w);
    // Rows give a régime, funds, a centre and a label; the 999/9999 row serves
    // CaisseDeDemonstration and the 888 row, labelled INCONNU, serves
    // OrganismeInconnuAvecVerifPatient.
    table(
        "An3_421",
        "01,751 752,0001,CPAM de Paris\r\n02,xx2,Tous,MSA Ile-de-France\r\n01,999,9999,Caisse de démonstration\r\n01,888,Néant,INCONNU\r\n"_w);
    table("Mutuelle", "12345678,Mutuelle des tests\r\n");
    table("TablAlMo", "01,0110+0031\r\n");
    // The patient file path is taken only once the Interface folder is configured.
    patient_ = qv::CheminInterface("Patient.par");
  }
  void TearDown() override {
    std::string err;
    // Fails the test if any scripted box was not shown.
    EXPECT_TRUE(ui_.verifier(&err)) << err;
    plat::fixerUi(nullptr);
    qv::InstallerSortieTrace({});
    qv::InstallerSortieJournal({});
    qv::EffacerImagesVitale();
    qv::ReinitialiserInteraction();
  }
  // Static helpers: an ASSERT inside returns only from the helper, not from the test.
  static void cfg(std::string_view s, std::string_view k, std::string_view v) {
    ASSERT_TRUE(qv::EcrireCle(s, k, v));
  }
  static std::string lire(std::string_view s, std::string_view k) {
    return plat::lireProfil(qv::FichierConfig(), s, k, "", 256);
  }
  std::string valeur(std::string_view s, std::string_view k) {
    // The "<absent>" default tells a missing key from an empty value.
    return plat::lireProfil(patient_, s, k, "<absent>", 1024);
  }
  // The card and rights images of a read of |reponse| (a text fixture or text).
  void carte(const std::string& texte) {
    // The converted card goes to carteVitale and the raw answer bytes to droitsVitale, as a card
    // read would leave them.
    std::string rep = Tampon(texte);
    qv::TamponSsv c;
    ASSERT_TRUE(qv::ConvertirReponseVitale(rep, 20260615, &c));
    qv::g_cartes.carteVitale = c;
    qv::g_cartes.droitsVitale = qv::NouveauTampon(rep.size() * 2);
    qv::g_cartes.droitsVitale.octets = rep;
    qv::g_cartes.vitaleDeCarte = true;
  }
  void fixture(const std::string& nom) { carte(Lire(kFixtures + nom)); }
  // Captured errors instead of boxes, as for a calling program.
  void commeAppelant() {
    // Errors are captured to the error file and an interaction in caller mode is marked as
    // running, so refusals set erreurEnAttente instead of showing boxes.
    cfg("Paramètres"_w, "Capture_Erreurs", "O");
    qv::g_interaction.modeSsv = qv::kModeAppelant | qv::kBitVitale;
    qv::g_interaction.interactEnCours = true;
  }
  // A fresh module folder and state, as a test of its own would start with.
  void recommencer() {
    TearDown();
    traces_.clear();
    SetUp();
  }
  void comparerGolden(const std::string& nom) {
    std::string obtenu = Lire(patient_);
    // With QV_REGOLDEN=1 the golden file is rewritten before the comparison, so that run always
    // passes for the file.
    if (const char* r = ::getenv("QV_REGOLDEN"); r != nullptr && std::string(r) == "1") {
      ASSERT_TRUE(plat::remplacerFichier(kGolden + nom, obtenu));
    }
    EXPECT_EQ(obtenu, Lire(kGolden + nom)) << nom;
  }

  std::optional<qvtest::DossierModule> dossier_;
  plat::UiScriptee ui_;
  std::string traces_;
  std::string patient_;
};

// ---- Golden files ---------------------------------------------------------------------------

// One row per card: the card read, the rank chosen, the golden file, then the
// values the invoicing relies on most, checked by name so a regolden cannot
// hide a change to them.
TEST_F(Patient, FichiersDeReference) {
  // A value of "Patient.par": kAbsent when the key must not be written,
  // kPresent or a length when only that is known.
  struct Valeur {
    std::string section, cle, attendu;
    std::size_t longueur = 0;  // when not 0, the value's length is checked instead
  };
  const std::string kAbsent = "<absent>", kPresent = "<present>";
  struct Cas {
    const char* id;
    std::string carte;  // text form of the Vitale answer
    const char* rang;   // "Rang" of the beneficiary section; nullptr: left unset
    const char* golden;
    std::vector<Valeur> valeurs;
    const char* clePatient = nullptr;  // the key EcrirePatient gives back, when checked
    std::vector<std::string> traces;   // lines the trace pane must show
    const char* zonePatient = nullptr;
  };
  const std::string kDemo = kSource + "/data/demo/VITALE/carte.txt";
  // The first row also checks the patient key: name/first name/0/birth date and rank/number, where
  // "196502101" is 19650210 followed by rank 1.
  const std::vector<Cas> cas = {
      {"assure-seul",
       kFixtures + "vitale_assure.txt",
       nullptr,
       "Patient_assure.par",
       {{kB, "Porteur", "1"}},
       "LEFEVRE/Jean/0/196502101/1650275111111",
       {plat::chaine("\nNom et prénom : LEFEVRE Jean (Assuré)"_w),
        plat::chaine("\nMédecin traitant déclaré"_w)},
       "LEFEVRE Jean 10/02/1965"},
      {"famille-de-trois-rang-2",
       kDemo,
       "2",
       "Patient_famille_rang2.par",
       {{kB, "Porteur", "0"},
        {kA, "Rang", "1"},
        {kA, plat::chaine("Prénom"_w), "Pierre"},
        {kM, "Nbenef", "3"},
        // The patient's INS-C falls back on the insured person's NIR; the
        // exchange file's own identifier of a spouse without a NIR is not
        // computed.
        {kB, plat::chaine("Clé_patient_INSC"_w), "", 20},
        {kB + "_1", plat::chaine("Numéro_INSC"_w), "", 20},
        {kB + "_2", plat::chaine("Numéro_INSC"_w), kAbsent},
        {kB + "_3", plat::chaine("Prénom"_w), kPresent}}},
      {"amc-separee",
       kFixtures + "vitale_amc_separee.txt",
       nullptr,
       "Patient_amc_separee.par",
       {{kB, "Gestion", plat::chaine("Séparée"_w)},
        {kB, "NumComplEDI", "EDI42"},
        {kB, "Nom_mutuelle", "Mutuelle des tests"}}},
      {"cmuc",
       kFixtures + "vitale_cmuc.txt",
       nullptr,
       "Patient_cmuc.par",
       {{kB, "CMU", "O"},
        {kB, "Type_STS", "I"},
        {"Remboursement", "Tiers_payant_partie_obligatoire", "O"},
        {"Remboursement", plat::chaine("Tiers_payant_partie_complémentaire"_w), "O"},
        // Régime 02, fund 512, single management: "1RO" then 112.
        {kB, "NumComplEDI", "1RO112"}}},
      {"ald-et-maternite",
       kFixtures + "vitale_ald.txt",
       "2",
       "Patient_ald.par",
       {{kB, "Code_couverture", "10031"},
        {kB, "ALD", "O"},
        {"Assurance", "Alsace_Moselle", "O"},
        {kB + "_1", "Code_couverture", "00103"},
        {kB + "_1", "ALD", kAbsent}}},
      {"accident-du-travail",
       kFixtures + "vitale_accident.txt",
       nullptr,
       "Patient_at.par",
       {{"AT", "Identifiant_1", "000004567"}, {"AT", "Identifiant_2", "10/01/2026"}}},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    // recommencer() is called for every row but the first, under ASSERT_NO_FATAL_FAILURE, because
    // its own ASSERTs return only from the helper.
    if (&c != &cas.front()) {
      ASSERT_NO_FATAL_FAILURE(recommencer());
    }
    carte(Lire(c.carte));
    if (c.rang) cfg(kB, "Rang", c.rang);
    std::string cle;
    ASSERT_TRUE(qv::EcrirePatient(&cle));
    comparerGolden(c.golden);
    for (const Valeur& v : c.valeurs) {
      SCOPED_TRACE(v.section + "/" + v.cle);
      const std::string lu = valeur(v.section, v.cle);
      if (v.longueur != 0) {
        EXPECT_EQ(lu.size(), v.longueur) << lu;
      } else if (v.attendu == kPresent) {
        EXPECT_NE(lu, kAbsent);
      } else {
        EXPECT_EQ(lu, v.attendu);
      }
    }
    if (c.clePatient) {
      EXPECT_EQ(cle, c.clePatient);
    }
    for (const std::string& t : c.traces) EXPECT_NE(traces_.find(t), std::string::npos) << t;
    if (c.zonePatient) {
      EXPECT_EQ(qv::g_facade.zonePatient, c.zonePatient);
    }
  }
}

// Version 1 writes section and key names without accents, so neither accented form may appear.
TEST_F(Patient, SansAccentsAvecVersion1) {
  cfg("Paramètres"_w, "VersionPatient.par", "1");
  fixture("vitale_amc_separee.txt");
  ASSERT_TRUE(qv::EcrirePatient());
  std::string t = Lire(patient_);
  EXPECT_NE(t.find("[Beneficiaire]"), std::string::npos);
  EXPECT_NE(t.find("[Medico_administratif]"), std::string::npos);
  EXPECT_NE(t.find("Gestion=Separee"), std::string::npos);
  EXPECT_NE(t.find("Cle_patient="), std::string::npos);
  EXPECT_EQ(t.find("[Béné"_w), std::string::npos);
  EXPECT_EQ(t.find("Clé_"_w), std::string::npos);
}

TEST_F(Patient, LibellesExonerationDePatient0) {
  // Patient0.par provides the exemption label for the second beneficiary only; the first gets
  // none.
  ASSERT_TRUE(plat::remplacerFichier(qv::CheminInterface("Patient0.par"),
                                     "[Beneficiaire_2]\r\nLibelleExo_AMO=ALD 31\r\n"));
  fixture("vitale_ald.txt");
  ASSERT_TRUE(qv::EcrirePatient());
  EXPECT_EQ(valeur(kB + "_2", "LibelleExo_AMO"), "ALD 31");
  EXPECT_EQ(valeur(kB + "_1", "LibelleExo_AMO"), "<absent>");
}

// ---- Checks ---------------------------------------------------------------------------------

TEST(Organismes, TableAn3_421) {
  // A stand-alone test with its own folder and table, separate from the fixture's table.
  qvtest::DossierModule d;
  ASSERT_TRUE(d.creer("qv_an3"));
  std::string tables = d.chemin() + "/Tables";
  ASSERT_TRUE(plat::creerDossier(tables, true));
  ASSERT_TRUE(qv::EcrireCle("Répertoires"_w, "Tables", tables));
  ASSERT_TRUE(plat::remplacerFichier(
      tables + "/An3_421.tab",
      "01,751 752,0001 0002,CPAM Paris\r\n01,Néant,0yyy,Sans caisse\r\n02,xx2,Tous,MSA\r\n03,xxx,Néant,RSI\r\n04,100,0001,Rien\r\n"_w));
  struct Cas {
    const char* regime;
    const char* caisse;
    const char* centre;
    const char* libelle;  // nullptr: no line
  } cas[] = {
      {"01", "751", "0001", "CPAM Paris"},  {"01", "752", "0002", "CPAM Paris"},
      {"01", "999", "0001", "Sans caisse"},  // "NÃ©ant" fund, "0yyy" centre
      {"02", "512", "1234", "MSA"},          // "xx2": third character 2
      {"02", "513", "1234", nullptr},        // third character differs
      {"03", "123", "9999", "RSI"},         {"04", "100", "0002", nullptr},  // centre not listed
      {"05", "100", "0001", nullptr},                                        // rÃ©gime not listed
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(std::string(c.regime) + c.caisse + c.centre);
    std::string l;
    // Returns whether a row matched, and fills the label only when one did.
    EXPECT_EQ(qv::ChercherOrganisme(c.regime, c.caisse, c.centre, &l), c.libelle != nullptr);
    if (c.libelle) {
      EXPECT_EQ(l, c.libelle);
    }
  }
}

TEST_F(Patient, Regimes09Et12RefusesSansFichierAMoitie) {
  struct Cas {
    const char* regime;
    const char* message;
  } cas[] = {
      {"09", "Le régime Banque de France a été supprimé"_w.data()},
      {"12",
       "Le régime Chambre de Commerce et d'Industrie de Paris (CCIP) a été supprimé"_w.data()},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.regime);
    // Reset for each case so a pending error from the previous régime does not carry over.
    qv::ReinitialiserInteraction();
    commeAppelant();
    // An old patient file and an old insured number are planted first, to show the refusal deletes
    // the file but keeps the settings.
    ASSERT_TRUE(plat::remplacerFichier(patient_, "[Bénéficiaire]\r\nNom=ANCIEN\r\n"_w));
    cfg(kA, "Numéro"_w, "ancien");
    std::string t = Lire(kFixtures + "vitale_assure.txt");
    // Replaces the 4 characters "01" (with quotes) of the régime, e.g. "01" becomes "09".
    t.replace(t.find("\"01\" \"751\""), 4, std::string("\"") + c.regime + "\"");
    carte(t);
    EXPECT_FALSE(qv::EcrirePatient());
    EXPECT_TRUE(qv::g_interaction.erreurEnAttente);
    EXPECT_EQ(plat::lireProfil(qv::CheminErreurs(), "Erreur", "Message", "", 512), c.message);
    EXPECT_EQ(plat::lireProfil(qv::CheminErreurs(), "Erreur", "Titre", "", 512),
              "Données Vitale erronées"_w);
    EXPECT_FALSE(plat::existeFichier(patient_)) << "neither the old nor a half-written file";
    EXPECT_EQ(lire(kA, "Numéro"_w), "ancien") << "the settings keep the previous patient";
  }
}

TEST_F(Patient, CaisseInconnueRefusee) {
  commeAppelant();
  std::string t = Lire(kFixtures + "vitale_assure.txt");
  // 753 is not listed: the 01 row names only funds 751 and 752.
  t.replace(t.find("\"751\""), 5, "\"753\"");
  carte(t);
  EXPECT_FALSE(qv::EcrirePatient());
  std::string m = plat::lireProfil(qv::CheminErreurs(), "Erreur", "Message", "", 512);
  // rfind(text, 0) == 0 checks that the message starts with the text; more may follow.
  EXPECT_EQ(
      m.rfind(
          "Caisse ou/et centre gestionnaire incorrects :\\Régime : 01\\Caisse : 753\\Centre : 0001"_w,
          0),
      0u)
      << m;
  EXPECT_FALSE(plat::existeFichier(patient_));
}

TEST_F(Patient, OrganismeInconnuAvecVerifPatient) {
  commeAppelant();
  cfg("Paramètres"_w, "Verif_Patient", "O");
  std::string t = Lire(kFixtures + "vitale_assure.txt");
  // 888 matches the fixture row with the INCONNU label.
  t.replace(t.find("\"751\""), 5, "\"888\"");
  carte(t);
  ui_.attendreBoite(plat::chaine("Caisse ou/et centre gestionnaire non référencés"_w), plat::IDOK);
  // With Verif_Patient the file is still written, after the warning box, but without the centre
  // label, and Code_gestion becomes 10.
  ASSERT_TRUE(qv::EcrirePatient());
  EXPECT_EQ(valeur(kM, "Centre"), "<absent>");
  EXPECT_EQ(valeur(kM, "Code_gestion"), "10");
  EXPECT_NE(plat::lireProfil(qv::CheminErreurs(), "Signalements", "Message_1", "", 512)
                .find("non référencés"_w),
            std::string::npos);
  // Without Verif_Patient the label is written as found.
  cfg("Paramètres"_w, "Verif_Patient", "N");
  ASSERT_TRUE(qv::EcrirePatient());
  EXPECT_EQ(valeur(kM, "Centre"), "INCONNU");
}

// ---- Settings -------------------------------------------------------------------------------

TEST_F(Patient, ParametresPourLaFacturation) {
  // These settings are written before the card so the test can show which ones EcrirePatient
  // clears and which it keeps: Prestation/Autre survives, and ADRi/Automatique is set to O.
  cfg("Assurance", "Nature", "10");
  cfg("Prestation", "Accident", "O");
  cfg("Prestation", "Autre", "garde");
  cfg("AMC", "X", "1");
  cfg("Fichiers", "Type_carte", "FSEDEMO/B2");
  cfg("SEFi", "Top", "O");
  carte(Lire(kSource + "/data/demo/VITALE/carte.txt"));
  // Rang 3 selects the third beneficiary of the demo card, the child DURAND Lucas.
  cfg(kB, "Rang", "3");
  ASSERT_TRUE(qv::EcrirePatient());
  EXPECT_EQ(lire(kB, "Nom"), "DURAND");
  EXPECT_EQ(lire(kB, "Prénom"_w), "Lucas");
  EXPECT_EQ(lire(kB, "Qualité"_w), "Enfant");
  EXPECT_EQ(lire(kB, "Date_de_naissance"), "03/09/2014");
  EXPECT_EQ(lire(kB, "Code_couverture"), "0");
  EXPECT_EQ(lire(kA, "Nom"), "DURAND");
  EXPECT_EQ(lire(kA, "Prénom"_w), "Pierre");
  EXPECT_EQ(lire(kM, "Code_régime"_w), "01");
  EXPECT_EQ(lire(kM, "Fonction_carte"), "9");
  EXPECT_EQ(lire("Fichiers", "Type_carte"), "");
  EXPECT_EQ(lire("Assurance", "Nature"), "");
  EXPECT_EQ(lire("Prestation", "Accident"), "");
  EXPECT_EQ(lire("Prestation", "Autre"), "garde");
  EXPECT_EQ(lire("AMC", "X"), "");
  EXPECT_EQ(lire("ADRi", "Automatique"), "O");
}

TEST_F(Patient, CaisseDeDemonstration) {
  std::string t = Lire(kFixtures + "vitale_assure.txt");
  // Replaces the 12 characters "751" "0001" with the demonstration fund and centre, which make
  // Type_carte FSEDEMO/B2 where ParametresPourLaFacturation leaves it empty.
  t.replace(t.find("\"751\" \"0001\""), 12, "\"999\" \"9999\"");
  carte(t);
  ASSERT_TRUE(qv::EcrirePatient());
  EXPECT_EQ(lire("Fichiers", "Type_carte"), "FSEDEMO/B2");
  EXPECT_EQ(valeur(kM, "Centre"), "Caisse de démonstration"_w);
}

// ---- Registers ------------------------------------------------------------------------------

// The register name of a patient, from its card fields and from its
// patient key: one and the same name, with the birth date as DD_MM_YYYY and
// every byte of a name that is not a letter or a digit as "_".
TEST(NomRegistre, DesChampsOuDeLaCle) {
  const std::string helene = plat::chaine("HÉLÈNE"_w);
  const std::string noel = plat::chaine("NOËL"_w);
  struct Cas {
    const char* id;
    std::string nom, prenom;
    const char* date;  // YYYYMMDD
    const char* rang;  // birth rank ("" when the card has none)
    const char* attendu;
  };
  const Cas cas[] = {
      {"simple", "DUPONT", "JEAN", "19850712", "1", "DUPONT_JEAN_12_07_1985-1_1850775123456"},
      {"jumeau", "DUPONT", "PAUL", "19850712", "2", "DUPONT_PAUL_12_07_1985-2_1850775123456"},
      {"sans rang", "DUPONT", "JEAN", "19850712", "", "DUPONT_JEAN_12_07_1985-_1850775123456"},
      {"blancs", "LE GOFF", "MARIE ANNE", "20010101", "1",
       "LE_GOFF_MARIE_ANNE_01_01_2001-1_1850775123456"},
      {"accents", noel, helene, "19991231", "1", "NO_L_H_L_NE_31_12_1999-1_1850775123456"},
      {"apostrophe", "D'ALMEIDA", "JOSE", "19600229", "1",
       "D_ALMEIDA_JOSE_29_02_1960-1_1850775123456"},
      {"barre oblique", "../ROUX", "Marc", "19700501", "1",
       "___ROUX_Marc_01_05_1970-1_1850775123456"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    const std::string numero = "1850775123456";
    EXPECT_EQ(qv::NomRegistre(c.nom, c.prenom, c.date, c.rang, numero), c.attendu);
    // The patient key: name, first name, quality, date and rank, number.
    const std::string cle = c.nom + "/" + c.prenom + "/0/" + c.date + c.rang + "/" + numero;
    EXPECT_EQ(qv::NomRegistreDeCle(cle), c.attendu);
  }
  // A key that is not one of five parts is only made safe.
  EXPECT_EQ(qv::NomRegistreDeCle("DUPONT/JEAN"), "DUPONT_JEAN");
  // Even an empty key gives a non-empty name, "_".
  EXPECT_EQ(qv::NomRegistreDeCle(""), "_");
}

TEST_F(Patient, RegistresAuxNomsAssainis) {
  cfg("Paramètres"_w, "Enregistre_Patients", "O");
  std::string t = Lire(kFixtures + "vitale_amc_separee.txt");
  // A name with "../" checks that the register file stays inside the CV folder: each of the three
  // characters becomes "_".
  t.replace(t.find("\"ROUX\""), 6, "\"../ROUX\"");
  carte(t);
  ASSERT_TRUE(qv::EcrirePatient());
  std::string nom = "___ROUX_Marc_01_05_1970-1_1700569222222";
  std::string cv = dossier_->chemin() + "/CV/CV_" + nom + ".par";
  std::string amc = dossier_->chemin() + "/CV/AMC_" + nom + ".par";
  ASSERT_TRUE(plat::existeFichier(cv)) << Lire(patient_);
  // Only the file name is sanitized; the name stored inside keeps "../ROUX".
  EXPECT_EQ(plat::lireProfil(cv, "Beneficiaire", "Nom", "", 64), "../ROUX");
  EXPECT_EQ(plat::lireProfil(cv, "Assure", "Numero", "", 64), "1700569222222");
  EXPECT_EQ(plat::lireProfil(cv, "Medico_administratif", "Caisse_gestionnaire", "", 64), "751");
  EXPECT_EQ(plat::lireProfil(cv, "Beneficiaire", "Numero_individuel", "<absent>", 64), "<absent>");
  ASSERT_TRUE(plat::existeFichier(amc));
  EXPECT_EQ(plat::lireProfil(amc, "AMC", "Organisme", "", 64), "12345678");
  EXPECT_EQ(plat::lireProfil(amc, "AMC", "Adherent", "", 64), "ADH001");
  EXPECT_EQ(plat::lireProfil(amc, "AMC", "Date1", "", 64), "01/01/26");
  EXPECT_EQ(qv::AssainirNomRegistre(""), "_");
  EXPECT_EQ(qv::AssainirNomRegistre("a/b\\c d"), "a_b_c_d");
  // A different complementary body already stored: the user is asked, "Non" keeps it.
  ASSERT_TRUE(plat::ecrireProfil(amc, "AMC", "Organisme", "87654321", nullptr));
  ui_.attendreBoite(plat::chaine("Voulez-vous remplacer :\n- l'AMC 87654321 en gestion séparée"_w),
                    plat::IDNO);
  ASSERT_TRUE(qv::EcrirePatient());
  EXPECT_EQ(plat::lireProfil(amc, "AMC", "Organisme", "", 64), "87654321");
}

}  // namespace
