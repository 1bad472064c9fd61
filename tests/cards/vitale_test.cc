// Tests of the Vitale read: the launch parameter and the reading date, the
// birth-date correction of an answer, the beneficiary choice, and the commands
// 45, 46, 47, 87 and 21 run against the substitute library with the fallbacks
// by invoice type. The conversions themselves are tested in
// image_vitale_test.cc.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cards/image_vitale.h"
#include "cards/images.h"
#include "cards/insc.h"
#include "cards/patient.h"
#include "cards/vitale.h"
#include "core/config.h"
#include "core/facade.h"
#include "core/impression.h"
#include "core/interaction.h"
#include "core/reglages.h"
#include "dispatch/retour.h"
#include "exchange/echange.h"
#include "exchange/erreurs.h"
#include "logs/trace.h"
#include "module/fenetres.h"
#include "platform//horloge.h"
#include "platform/appels_fichiers.h"
#include "platform/boucle.h"
#include "platform/fichiers.h"
#include "platform/processus.h"
#include "platform/profil.h"
#include "platform/qvclient.h"
#include "platform/texte.h"
#include "platform/ui.h"
#include "sesam/routage.h"
#include "sesam/tampon.h"
#include "sesam/tampon_texte.h"
#include "tests/attente_retour.h"
#include "tests/cards/fixtures_cartes.h"
#include "tests/dossier_module.h"

namespace {

using namespace plat::litteraux;

// The demo folder holds the card images; LectureVitale copies it for each test so that the test
// can edit the copy.
const std::string kDemo = std::string(QV_SOURCE_DIR) + "/data/demo";
// The reference date that ConvertirReponseVitale applies to the fixture responses.
constexpr long kRef = qvtest::kDateReferenceFixtures;
using qvtest::Champ;
using qvtest::Fixture;
using qvtest::Tampon;

// ---- Launch parameter and dates -------------------------------------------------------------

TEST(ParametreLecture, FormesDuParametre) {
  // The parameter can carry a four-character holder code, an eight-character dd/mm/yy date, or
  // both, and a "/R" marker may come before the date. Eight digits without slashes are neither a
  // code nor a date, and a bare letter gives neither.
  struct Cas {
    const char* p;
    const char* code;
    const char* date;
  } cas[] = {
      {"1234", "1234", ""},
      {"15/06/26", "", "15/06/26"},
      {"123415/06/26", "1234", "15/06/26"},
      {"HXX/R15/06/26", "", "15/06/26"},
      {"1234/R15/06/26", "1234", "15/06/26"},
      {"12345678", "", ""},  // eight characters but not a date
      {"W", "", ""},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.p);
    qv::ParametreLecture r = qv::AnalyserParametreLecture(c.p);
    EXPECT_EQ(r.codePorteur, c.code);
    EXPECT_EQ(r.dateJJMMAA, c.date);
  }
  // DateCourte turns yyyymmdd into dd/mm/yy. DateLongue keeps the first eight digits of a
  // twelve-digit date-time and gives dd/mm/yyyy. DateAaaammjj puts a two-digit year below 50 in
  // the 2000s and 50 or above in the 1900s, and it refuses a day or month that is not two digits.
  EXPECT_EQ(qv::DateCourte("20260615"), "15/06/26");
  EXPECT_EQ(qv::DateLongue("200812240000"), "24/12/2008");
  EXPECT_EQ(qv::DateAaaammjj("01/02/49"), "20490201");
  EXPECT_EQ(qv::DateAaaammjj("01/02/50"), "19500201");
  EXPECT_EQ(qv::DateAaaammjj("1/2/2020"), "");
}

// ---- With a module folder -------------------------------------------------------------------

class ModuleVitale : public ::testing::Test {
 protected:
  // The scripted UI goes in first, so any dialog the script does not expect fails the test through
  // surEchec. The module keeps its state in globals that outlive a test in this process, so every
  // one of them is reset here before the settings are written.
  void SetUp() override {
    ASSERT_TRUE(dossier_.creer("qv_vitale"));
    ui_.surEchec = [](const std::string& m) { ADD_FAILURE() << m; };
    plat::fixerUi(&ui_);
    qv::InstallerSortieTrace([this](std::string_view l) { traces_ += l; });
    qv::InstallerSortieJournal([](char, std::string_view) {});
    qv::ReinitialiserInteraction();
    qv::ReinitialiserRetour();
    qv::ReinitialiserVitale();
    qv::ReinitialiserFacade();
    qv::EffacerImagesVitale();
    qv::EffacerImageCps();
    // Date_du_jour fixes the module's current date, so that every date check in these tests is
    // reproducible.
    cfg("Paramètres"_w, "Date_du_jour", "20260615");
    // Capture_Erreurs makes errors land in the errors file, which messageErreur reads.
    cfg("Paramètres"_w, "Capture_Erreurs", "O");
    tables_ = dossier_.chemin() + "/Tables";
    ASSERT_TRUE(plat::creerDossier(tables_, true));
    cfg("Répertoires"_w, "Tables", tables_);
    cfg("Répertoires"_w, "Interface", dossier_.chemin() + "/Interface");
    ASSERT_TRUE(plat::creerDossier(dossier_.chemin() + "/Interface", true));
    // Minimal code tables. The quality labels feed the beneficiary list, and An3_421 gives the
    // fund/centre labels.
    table("Qualite", plat::chaine("00,Assuré\r\n02,Conjoint\r\n06,Enfant\r\n"_w));
    table("Regimes", plat::chaine("01,Régime général\r\n02,Agricole\r\n"_w));
    table("An3_421", "01,751,0001,CPAM de Paris\r\n02,xxx,Tous,MSA\r\n");
    table("Codserv", "11,Tiers payant\r\n");
  }
  // ui_.verifier reports what the script still holds or saw wrongly. The trace and journal hooks
  // are removed before the fixture dies, because the trace lambda captures this.
  void TearDown() override {
    std::string err;
    EXPECT_TRUE(ui_.verifier(&err)) << err;
    plat::fixerUi(nullptr);
    qv::InstallerSortieTrace({});
    qv::InstallerSortieJournal({});
    qv::EffacerImagesVitale();
    qv::ReinitialiserInteraction();
    qv::ReinitialiserRetour();
  }
  // Static helpers built on ASSERT, so a failed write returns from the helper only.
  static void cfg(std::string_view s, std::string_view k, std::string_view v) {
    ASSERT_TRUE(qv::EcrireCle(s, k, v));
  }
  // The default is "", so a missing key and an empty key read the same here, unlike
  // praticien_test.cc's "<absent>".
  static std::string lire(std::string_view s, std::string_view k) {
    return plat::lireProfil(qv::FichierConfig(), s, k, "", 256);
  }
  void table(const std::string& nom, const std::string& texte) {
    ASSERT_TRUE(plat::remplacerFichier(tables_ + "/" + nom + ".tab", texte));
  }
  // The card image is converted with kRef. The raw response becomes the rights image, with a
  // capacity of twice its size, which is the ratio that a real card read also leaves (see
  // LaBibliothequeRecoitLaDateFixeOuLaDateDuJour).
  void definirCarte(const std::string& reponse) {
    qv::TamponSsv carte;
    ASSERT_TRUE(qv::ConvertirReponseVitale(reponse, kRef, &carte));
    qv::g_cartes.carteVitale = carte;
    qv::g_cartes.droitsVitale = qv::NouveauTampon(reponse.size() * 2);
    qv::g_cartes.droitsVitale.octets = reponse;
  }
  // A calling program's interaction with |parametre|.
  void appelant(uint32_t bits, const std::string& parametre) {
    qv::g_interaction.modeSsv = qv::kModeAppelant | bits;
    qv::g_interaction.modeInitial = qv::g_interaction.modeSsv;
    qv::g_interaction.interactEnCours = true;
    qv::g_interaction.parametre = parametre;
  }
  std::string messageErreur() {
    return plat::lireProfil(qv::CheminErreurs(), "Erreur", "Message", "", 1024);
  }

  qvtest::DossierModule dossier_;
  plat::UiScriptee ui_;
  std::string traces_;
  std::string tables_;
};

// Unless Date_lec_fixe is "N", the fixed date is returned whatever today is. With "N", today's
// date is used. A non-empty second argument, which is the date taken from the parameter, wins in
// that mode.
TEST_F(ModuleVitale, DateDeLectureFixeOuDuJour) {
  EXPECT_EQ(qv::DateLectureVitale("20260615", ""), "20120601");
  cfg("SESAM-Vitale", "Date_lec_fixe", "N");
  EXPECT_EQ(qv::DateLectureVitale("20260615", ""), "20260615");
  EXPECT_EQ(qv::DateLectureVitale("20260615", "20260101"), "20260101");
}

// The first beneficiary's birth date begins with "11", so its two leading digits become "20". The
// uncorrected value is kept under the key numbered by that beneficiary's rank. The stale key of
// beneficiary 2 is cleared, because its date needed no correction.
TEST_F(ModuleVitale, CorrectionDesDatesDeNaissanceDansLaReponse) {
  cfg("Paramètres"_w, "Correction_date_naissance", "O");
  cfg("Bénéficiaire"_w, "Date_de_naissance_en_carte_2", "ancienne");
  qv::TamponSsv rep;
  rep.octets = Tampon(
      "0104: \"A\" \"\" \"B\" \"\" \"\" \"\" \"\" \"\" \"\" \"\" \"\" \"111006010000\" \"1\" "
      "\"06\"\n"
      "0104: \"C\" \"\" \"D\" \"\" \"\" \"\" \"\" \"\" \"\" \"\" \"\" \"198001010000\" \"1\" "
      "\"00\"\n");
  // The capacity equals the content's size, so the correction has to be made in place without
  // growing the buffer.
  rep.capacite = rep.octets.size();
  EXPECT_TRUE(qv::CorrigerDatesNaissance(&rep, "20260615"));
  EXPECT_EQ(Champ(rep.octets, 104, 1, 12), "201006010000");
  EXPECT_EQ(lire("Bénéficiaire"_w, "Date_de_naissance_en_carte_1"), "111006010000");
  EXPECT_EQ(lire("Bénéficiaire"_w, "Date_de_naissance_en_carte_2"), "");
}

// With a single beneficiary, the stored rank 3 falls back to 1 and no dialog is shown at all.
TEST_F(ModuleVitale, UnSeulBeneficiaireSansListe) {
  cfg("Bénéficiaire"_w, "Rang", "3");
  definirCarte(Tampon(
      "0101: \"V\" \"1\" \"\" \"\" \"\" \"\" \"A\" \"1\" \"1\" \"01\" \"751\" \"0001\" \"\"\n"
      "0104: \"N\" \"\" \"P\" \"\" \"\" \"\" \"\" \"\" \"\" \"\" \"\" \"198001010000\" \"1\" "
      "\"00\"\n"));
  EXPECT_EQ(qv::ChoisirBeneficiaire(true), 1);
  EXPECT_EQ(lire("Bénéficiaire"_w, "Rang"), "1");
  EXPECT_TRUE(ui_.invites.empty());
}

// The list shows each beneficiary as name, tab, birth date and rank, tab, and the quality label
// from the Qualite table in brackets, with the entries joined by "+". A stored rank of 3 on a
// two-beneficiary card is capped to 2 and preselected, so OK with no edit returns 2.
TEST_F(ModuleVitale, RangEnregistrePlafonneEtPreselectionne) {
  cfg("Bénéficiaire"_w, "Rang", "3");
  definirCarte(Fixture("vitale_deux.txt"));
  EXPECT_EQ(qv::ListeBeneficiaires(qv::g_cartes.carteVitale.octets),
            "MARTIN Paul\t02/01/1975-1\t(Assuré)+MARTIN Julie\t24/12/2008-2\t(Enfant)"_w);
  ui_.attendreDialogue(plat::chaine("Sélection d'un bénéficiaire"_w), {}, plat::IDOK);
  EXPECT_EQ(qv::ChoisirBeneficiaire(true), 2);
  EXPECT_EQ(lire("Bénéficiaire"_w, "Rang"), "2");
  // The user picks the first line of the list.
  ui_.attendreDialogue(plat::chaine("Sélection"_w), {{100, "0"}}, plat::IDOK);
  EXPECT_EQ(qv::ChoisirBeneficiaire(true), 1);
  EXPECT_EQ(lire("Bénéficiaire"_w, "Rang"), "1");
}

// Cancelling shows a box and returns 0, and the stored rank is left as it was.
TEST_F(ModuleVitale, ChoixAnnule) {
  cfg("Bénéficiaire"_w, "Rang", "2");
  definirCarte(Fixture("vitale_deux.txt"));
  ui_.attendreDialogue(plat::chaine("Sélection"_w), {}, plat::IDCANCEL);
  ui_.attendreBoite(plat::chaine("Aucun patient sélectionné"_w), plat::IDOK);
  EXPECT_EQ(qv::ChoisirBeneficiaire(true), 0);
  EXPECT_EQ(lire("Bénéficiaire"_w, "Rang"), "2");
}

// ---- Command 46 from "CV.par" ---------------------------------------------------------------

class Commande46 : public ModuleVitale {
 protected:
  // CV.par sits in the interface folder that the base fixture created.
  void SetUp() override {
    ModuleVitale::SetUp();
    cvpar_ = qv::CheminInterface("CV.par");
  }
  // A minimal valid CV.par. Each ChampsInvalides row overrides exactly one of these keys after
  // calling base().
  void base() {
    auto e = [this](const char* s, const char* k, const char* v) {
      ASSERT_TRUE(plat::ecrireProfil(cvpar_, s, k, v, nullptr));
    };
    e("Beneficiaire", "Nom", "Durand");
    e("Beneficiaire", "Prenom", "Lou-Anne");
    e("Beneficiaire", "Date_de_naissance", "03/09/2014");
    e("Beneficiaire", "Code_qualite", "06");
    e("Assure", "Nom", "DURAND");
    e("Assure", "Prenom", "PIERRE");
    e("Assure", "Date_de_naissance", "15/03/1978");
    e("Assure", "Numero", "1780375123456");
    e("Assure", "Cle", "42");
    e("Medico_administratif", "Code_regime", "01");
    e("Medico_administratif", "Caisse_gestionnaire", "751");
    e("Medico_administratif", "Centre_gestionnaire", "1");
  }
  std::string cvpar_;
};

// Parameter "H" builds the card image from CV.par instead of a card. The insured person becomes
// beneficiary 1 with quality "00", and the patient becomes beneficiary 2. Names are upper-cased,
// dd/mm/yyyy becomes yyyymmdd0000, and the centre is padded to four digits.
TEST_F(Commande46, PatientDefiniDepuisCVpar) {
  base();
  appelant(qv::kBitVitale, "H");
  qv::CommandeDefinirPatient(0, qv::kCmdDefinirPatient);
  EXPECT_FALSE(qv::g_interaction.erreurEnAttente) << messageErreur();
  ASSERT_TRUE(qv::ImagesVitalePresentes());
  EXPECT_FALSE(qv::g_cartes.vitaleDeCarte);
  const std::string& c = qv::g_cartes.carteVitale.octets;
  // The insured person is beneficiary 1, the patient beneficiary 2.
  EXPECT_EQ(Champ(c, 5, 1, 7), "00");
  EXPECT_EQ(Champ(c, 5, 2, 1), "DURAND");
  EXPECT_EQ(Champ(c, 5, 2, 3), "LOU-ANNE");
  EXPECT_EQ(Champ(c, 5, 2, 5), "201409030000");
  EXPECT_EQ(Champ(c, 4, 1, 6), "0001");
  EXPECT_EQ(lire("Bénéficiaire"_w, "Rang"), "2");
  // A patient built from CV.par leaves a rights capacity of three times the content's size,
  // whereas a card read leaves twice the size.
  EXPECT_EQ(qv::g_cartes.droitsVitale.capacite, qv::g_cartes.droitsVitale.octets.size() * 3);
  EXPECT_FALSE(plat::existeFichier(cvpar_)) << "CV.par is consumed";
  std::string patient = qv::CheminInterface("Patient.par");
  EXPECT_EQ(plat::lireProfil(patient, "Bénéficiaire"_w, "Prénom"_w, "", 64), "LOU-ANNE");
  EXPECT_EQ(plat::lireProfil(patient, "Assuré"_w, "Nom", "", 64), "DURAND");
  EXPECT_EQ(qv::g_facade.voyantCV, qv::CouleurVoyant::Vert);
  EXPECT_EQ(qv::NombreRetours(), 1u);
  // The print record: the patient, and the insured person who is another beneficiary.
  const qv_contexte_facture& r = qv::g_impression.enreg;
  EXPECT_EQ(r.benef.etat, 1u);
  EXPECT_EQ(std::string(r.benef.prenom), "LOU-ANNE");
  EXPECT_EQ(std::string(r.assu.nom), "DURAND");
  EXPECT_EQ(std::string(r.assu.qualite), "00");
}

// Each row must fail with its exact message, leave no card image and turn the indicator red. The
// coverage row "10031" gets an AMO period that CouvertureValideAvecSaPeriode replaces with one
// around Date_du_jour, so here the period is what the check refuses.
TEST_F(Commande46, ChampsInvalides) {
  struct Cas {
    const char* section;
    const char* cle;
    const char* valeur;
    const char* message;
  } cas[] = {
      {"Beneficiaire", "Nom", "", "Erreur de saisie Nom bénéficiaire"_w.data()},
      {"Beneficiaire", "Prenom", "", "Erreur de saisie Prénom bénéficiaire"_w.data()},
      {"Beneficiaire", "Date_de_naissance", "3/9/2014",
       "Erreur de saisie Date de naissance bénéficiaire"_w.data()},
      {"Beneficiaire", "Code_qualite", "07", "Erreur de saisie Qualité bénéficiaire"_w.data()},
      {"Assure", "Date_de_naissance", "", "Erreur de saisie Date de naissance assuré"_w.data()},
      {"Medico_administratif", "Code_regime", "11", "Erreur de saisie Régime"_w.data()},
      {"Medico_administratif", "Caisse_gestionnaire", "75A",
       "Erreur de saisie Caisse gestionnaire"},
      {"Medico_administratif", "Centre_gestionnaire", "12345",
       "Erreur de saisie Centre gestionnaire"},
      {"Beneficiaire", "Code_couverture", "1x", "Erreur de saisie Code couverture"},
      {"Assurance", "Alsace_Moselle", "X", "Erreur de saisie Alsace-Moselle"},
      {"Beneficiaire", "Code_couverture", "10031",
       "Code couverture présenté obsolète - effectuer une saisie manuelle du patient"_w.data()},
      {"Beneficiaire", "Code_serviceAMO", "77", "Code service AMO présenté erroné"_w.data()},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.message);
    // CV.par and the errors file are deleted first, so the message read belongs to this row.
    // ReinitialiserInteraction clears the previous row's pending error before appelant() starts a
    // new one.
    ASSERT_TRUE(qvtest::Effacer(cvpar_));
    ASSERT_TRUE(qvtest::Effacer(qv::CheminErreurs()));
    base();
    ASSERT_TRUE(plat::ecrireProfil(cvpar_, c.section, c.cle, c.valeur, nullptr));
    if (std::string(c.cle) == "Code_couverture" && std::string(c.valeur) == "10031") {
      ASSERT_TRUE(
          plat::ecrireProfil(cvpar_, "Beneficiaire", "Periode_AMO_1", "01/01/2025", nullptr));
      ASSERT_TRUE(
          plat::ecrireProfil(cvpar_, "Beneficiaire", "Periode_AMO_2", "31/12/2025", nullptr));
    }
    qv::ReinitialiserInteraction();
    appelant(qv::kBitVitale, "H");
    qv::CommandeDefinirPatient(0, qv::kCmdDefinirPatient);
    EXPECT_TRUE(qv::g_interaction.erreurEnAttente);
    EXPECT_EQ(messageErreur(), c.message);
    EXPECT_FALSE(qv::ImagesVitalePresentes());
    EXPECT_EQ(qv::g_facade.voyantCV, qv::CouleurVoyant::Rouge);
  }
}

// The same coverage code with a period around Date_du_jour is accepted, and its end date may have
// a two-digit year. Patient.par then carries ALD "O".
TEST_F(Commande46, CouvertureValideAvecSaPeriode) {
  base();
  ASSERT_TRUE(plat::ecrireProfil(cvpar_, "Beneficiaire", "Code_couverture", "10031", nullptr));
  ASSERT_TRUE(plat::ecrireProfil(cvpar_, "Beneficiaire", "Periode_AMO_1", "01/01/2026", nullptr));
  ASSERT_TRUE(plat::ecrireProfil(cvpar_, "Beneficiaire", "Periode_AMO_2", "31/12/26", nullptr));
  appelant(qv::kBitVitale, "H");
  qv::CommandeDefinirPatient(0, qv::kCmdDefinirPatient);
  ASSERT_FALSE(qv::g_interaction.erreurEnAttente) << messageErreur();
  std::string patient = qv::CheminInterface("Patient.par");
  EXPECT_EQ(plat::lireProfil(patient, "Bénéficiaire"_w, "Code_couverture", "", 64), "10031");
  EXPECT_EQ(plat::lireProfil(patient, "Bénéficiaire"_w, "ALD", "", 64), "O");
}

// Without appelant() the command runs as if from the menu. Controls 100 to 102 take the names and
// quality, and 200 to 202 take the day, month and year. The insured number, key and fund come from
// the settings, and the command writes the key as two digits and the centre as four.
TEST_F(Commande46, FormulaireDeLUtilisateur) {
  // Run from the menu: the form is pre-filled from the settings (the last patient).
  cfg("Bénéficiaire"_w, "Nom", "Ancien");
  cfg("Assuré"_w, "Numéro"_w, "2900275000001");
  cfg("Assuré"_w, "Clé"_w, "7");
  cfg("Médico_administratif"_w, "Caisse_gestionnaire", "751");
  cfg("Médico_administratif"_w, "Centre_gestionnaire", "1");
  ui_.attendreDialogue(plat::chaine("Définition d'un patient"_w),
                       {{100, "Martin"},
                        {101, "Eve"},
                        {102, plat::chaine("Assuré"_w)},
                        {200, "01"},
                        {201, "02"},
                        {202, "1990"}},
                       plat::IDOK);
  qv::CommandeDefinirPatient(0, qv::kCmdDefinirPatient);
  ASSERT_TRUE(qv::ImagesVitalePresentes()) << traces_;
  std::string patient = qv::CheminInterface("Patient.par");
  EXPECT_EQ(plat::lireProfil(patient, "Bénéficiaire"_w, "Nom", "", 64), "MARTIN");
  EXPECT_EQ(plat::lireProfil(patient, "Bénéficiaire"_w, "Date_de_naissance", "", 64), "01/02/1990");
  EXPECT_EQ(plat::lireProfil(patient, "Assuré"_w, "Clé"_w, "", 64), "07");
  EXPECT_EQ(plat::lireProfil(patient, "Médico_administratif"_w, "Centre_gestionnaire", "", 64),
            "0001");

  // Cancelling the form shows the error box and builds no card image.
  ui_.attendreDialogue(plat::chaine("Définition d'un patient"_w), {}, plat::IDCANCEL);
  ui_.attendreBoite(plat::chaine("Erreur de définition d'un patient"_w), plat::IDOK);
  qv::CommandeDefinirPatient(0, qv::kCmdDefinirPatient);
  EXPECT_FALSE(qv::ImagesVitalePresentes());
}

// ---- Commands 87 and 21 ---------------------------------------------------------------------

TEST_F(ModuleVitale, Commande87ChoisitUnAutreRang) {
  appelant(qv::kBitRang, "abc");
  qv::CommandeRangVitale(0, qv::kCmdRangVitale);
  EXPECT_EQ(messageErreur(), "Carte Vitale non lue");
  EXPECT_EQ(qv::g_facade.statut, "Il faut lire la carte Vitale");

  definirCarte(Fixture("vitale_deux.txt"));
  qv::ReinitialiserInteraction();
  appelant(qv::kBitRang, "abc");
  qv::CommandeRangVitale(0, qv::kCmdRangVitale);
  EXPECT_EQ(messageErreur(), "Valeur de rang incorrecte");

  qv::ReinitialiserInteraction();
  appelant(qv::kBitRang, "7");
  qv::CommandeRangVitale(0, qv::kCmdRangVitale);
  EXPECT_FALSE(qv::g_interaction.erreurEnAttente) << messageErreur();
  EXPECT_EQ(lire("Bénéficiaire"_w, "Rang"), "2");
  std::string patient = qv::CheminInterface("Patient.par");
  EXPECT_EQ(plat::lireProfil(patient, "Bénéficiaire"_w, "Prénom"_w, "", 64), "Julie");

  qv::ReinitialiserInteraction();
  appelant(qv::kBitRang, "0");
  qv::CommandeRangVitale(0, qv::kCmdRangVitale);
  EXPECT_EQ(lire("Bénéficiaire"_w, "Rang"), "1");
}

// Clearing the patient removes the card images, empties the patient keys it handles, including
// DateRef in "Standard", and leaves the other keys of "Standard" in place. It also empties the
// patient zone of the window.
TEST_F(ModuleVitale, Commande21EffaceLePatient) {
  definirCarte(Fixture("vitale_deux.txt"));
  cfg("Assuré"_w, "Nom", "X");
  cfg("Médico_administratif"_w, "Code_régime"_w, "01");
  cfg("Standard", "DateRef", "x");
  cfg("Standard", "Autre", "garde");
  qv::AfficherZonePatient("MARTIN Paul");
  qv::CommandeEffacerPatient(0, qv::kCmdEffacerPatient);
  EXPECT_FALSE(qv::ImagesVitalePresentes());
  EXPECT_EQ(lire("Assuré"_w, "Nom"), "");
  EXPECT_EQ(lire("Médico_administratif"_w, "Code_régime"_w), "");
  EXPECT_EQ(lire("Standard", "DateRef"), "");
  EXPECT_EQ(lire("Standard", "Autre"), "garde");
  EXPECT_EQ(qv::g_facade.zonePatient, "");
}

// The chosen name must be an existing file in the RepertoireTravail folder that sesam.ini names. A
// match sets Nomfichiervitale1, sets Numerofichiervitale to "1" and drops the card images in
// memory.
TEST_F(ModuleVitale, Commande931CarteVirtuelle) {
  std::string travail = dossier_.chemin() + "/travail";
  ASSERT_TRUE(plat::creerDossier(travail, true));
  ASSERT_TRUE(plat::remplacerFichier(travail + "/carte2.xml", "<carte/>"));
  std::string sesam = dossier_.chemin() + "/sesam.ini";
  ASSERT_TRUE(plat::ecrireProfil(sesam, "COMMUN", "RepertoireTravail", travail, nullptr));
  ASSERT_TRUE(plat::ecrireProfil(sesam, "Testssv", "Nomfichiervitale1", "carte1.xml", nullptr));
  definirCarte(Fixture("vitale_deux.txt"));
  ui_.attendreDialogue(plat::chaine("Définir une carte virtuelle"_w), {{100, "carte2.xml"}},
                       plat::IDOK);
  qv::CommandeCarteVirtuelle(0, qv::kCmdCarteVirtuelle);
  EXPECT_EQ(plat::lireProfil(sesam, "Testssv", "Nomfichiervitale1", "", 64), "carte2.xml");
  EXPECT_EQ(plat::lireProfil(sesam, "Testssv", "Numerofichiervitale", "", 64), "1");
  EXPECT_FALSE(qv::ImagesVitalePresentes());
  // A name that leaves the working directory is not found there.
  ui_.attendreDialogue("carte virtuelle", {{100, "../sesam.ini"}}, plat::IDOK);
  ui_.attendreBoite(plat::chaine("Carte virtuelle sélectionnée non trouvée"_w), plat::IDOK);
  qv::CommandeCarteVirtuelle(0, qv::kCmdCarteVirtuelle);
  EXPECT_EQ(plat::lireProfil(sesam, "Testssv", "Nomfichiervitale1", "", 64), "carte2.xml");
  // An empty name removes the virtual card.
  ui_.attendreDialogue("carte virtuelle", {{100, ""}}, plat::IDOK);
  qv::CommandeCarteVirtuelle(0, qv::kCmdCarteVirtuelle);
  EXPECT_EQ(plat::lireProfil(sesam, "Testssv", "Nomfichiervitale1", "<absent>", 64), "<absent>");
  EXPECT_EQ(plat::lireProfil(sesam, "Testssv", "Numerofichiervitale", "<absent>", 64), "<absent>");
}

// The settings that the patient's clearing or the virtual card's choice cannot
// write are said: the box for the user's choice, the trace for the cleared
// sections (whose neighbours are still cleared). Each row fails the first
// rename of a profile write.
TEST_F(ModuleVitale, EcrituresEchoueesDites) {
  // Each row restores the first card name and the two "Nom" keys, so that it starts from the same
  // files.
  std::string travail = dossier_.chemin() + "/travail";
  ASSERT_TRUE(plat::creerDossier(travail, true));
  ASSERT_TRUE(plat::remplacerFichier(travail + "/carte2.xml", "<carte/>"));
  std::string sesam = dossier_.chemin() + "/sesam.ini";
  ASSERT_TRUE(plat::ecrireProfil(sesam, "COMMUN", "RepertoireTravail", travail, nullptr));
  const std::string assure = plat::chaine("Assuré"_w);
  struct Cas {
    const char* id;
    const char* nomCarte;  // the name typed in the virtual card's dialog; null: command 21
  };
  const Cas cas[] = {
      {"carte-choisie", "carte2.xml"}, {"carte-retiree", ""}, {"effacer-patient", nullptr}};
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    ASSERT_TRUE(plat::ecrireProfil(sesam, "Testssv", "Nomfichiervitale1", "carte1.xml", nullptr));
    cfg(qv::kSectionBeneficiaire, "Nom", "X");
    cfg(assure, "Nom", "X");
    traces_.clear();
    if (c.nomCarte) {
      ui_.attendreDialogue("carte virtuelle", {{100, c.nomCarte}}, plat::IDOK);
      ui_.attendreBoite("sesam.ini", plat::IDOK);
    }
    {
      // The fault fails the first rename made while portee lives, which is the first profile
      // write. The braces end the fault before the assertions read the files back.
      plat::PanneFichiers panne;
      panne.effet = plat::PanneFichiers::Effet::Echec;
      panne.rang = 1;
      panne.masque = plat::kOpRenommer;
      plat::PorteePanneFichiers portee(panne);
      if (c.nomCarte)
        qv::CommandeCarteVirtuelle(0, qv::kCmdCarteVirtuelle);
      else
        qv::CommandeEffacerPatient(0, qv::kCmdEffacerPatient);
    }
    // For the card choice, the failed write leaves the old name in place and adds no number. For
    // command 21, the Bénéficiaire section is the one reported, its key survives, and the insured
    // person's section is still cleared after it.
    if (c.nomCarte) {
      EXPECT_EQ(plat::lireProfil(sesam, "Testssv", "Nomfichiervitale1", "", 64), "carte1.xml");
      EXPECT_EQ(plat::lireProfil(sesam, "Testssv", "Numerofichiervitale", "<absent>", 64),
                "<absent>");
    } else {
      EXPECT_NE(traces_.find(plat::chaine("-->Paramètre non écrit : [Bénéficiaire]"_w)),
                std::string::npos)
          << traces_;
      EXPECT_EQ(lire(qv::kSectionBeneficiaire, "Nom"), "X");
      EXPECT_EQ(lire(assure, "Nom"), "");
    }
  }
}

// ---- Commands 45 and 47 against the substitute library --------------------------------------

class LectureVitale : public ModuleVitale {
 protected:
  // A poll loop serves as the module's message loop. The demo folder is copied so that a test can
  // edit carte.txt and fautes.ini, and read appels.log, without touching the source tree. The
  // environment variable points the substitute library at the copy.
  void SetUp() override {
    ModuleVitale::SetUp();
    boucle_ = plat::nouvelleBouclePoll();
    plat::fixerBoucle(boucle_.get());
    qv::ReinitialiserRoutage();
    simu_ = dossier_.chemin() + "/demo";
    std::filesystem::copy(kDemo, simu_, std::filesystem::copy_options::recursive);
    ::setenv("QUORVANE_SIMU_DIR", simu_.c_str(), 1);
    // The API folder is the parent of the substitute library's folder, where DemarrerBibliotheques
    // looks for the libraries.
    cfg("Répertoires"_w, "API", std::filesystem::path(QV_SUBSTITUTE_DIR).parent_path().string());
    cfg("Répertoires"_w, "Simulateur", dossier_.chemin() + "/Simu");
    for (const char* cle : {"SRT_lib", "STS_lib", "MICA_lib"}) cfg("Paramètres"_w, cle, "N");
    cfg("SESAM-Vitale", "NomRessourcePS", "CPS");
    cfg("SESAM-Vitale", "NomRessourceLecteur", "VITALE");
    table("Qualite", plat::chaine("00,Assuré\r\n02,Conjoint\r\n06,Enfant\r\n"_w));
    ASSERT_TRUE(qv::DemarrerBibliotheques());
    ASSERT_TRUE(qv::SsvPrete());
    // A non-empty practitioner image lets the commands pass their check that a practitioner card
    // has been read.
    qv::g_cartes.cps.octets = "CPS";  // a practitioner is there
  }
  // Teardown runs in the reverse order of SetUp: the libraries are released before the loop is
  // removed and before the base teardown checks the UI.
  void TearDown() override {
    qv::LibererBibliotheques();
    qv::ReinitialiserRoutage();
    ::unsetenv("QUORVANE_SIMU_DIR");
    plat::fixerBoucle(nullptr);
    ModuleVitale::TearDown();
  }
  // The substitute's call log. The read's result is ignored, so a missing log gives "".
  std::string journalAppels() {
    std::string s;
    plat::lireFichier(simu_ + "/appels.log", &s);
    return s;
  }
  // A code under SSV_LireDroitsVitale in fautes.ini makes the substitute's rights read fail with
  // that code.
  void fauteVitale(const char* code) {
    ASSERT_TRUE(
        plat::ecrireProfil(simu_ + "/fautes.ini", "SSV_LireDroitsVitale", "Code", code, nullptr));
  }
  std::unique_ptr<plat::BoucleMessages> boucle_;
  std::string simu_;
};

// By default the library receives the fixed date, and Date_lecture stores it in its short form,
// while Date_référence is today. The second read with Date_lec_fixe at "N" sends today's date.
TEST_F(LectureVitale, LaBibliothequeRecoitLaDateFixeOuLaDateDuJour) {
  cfg("Bénéficiaire"_w, "Rang", "1");
  ui_.attendreDialogue(plat::chaine("Sélection"_w), {}, plat::IDOK);
  qv::CommandeLireVitale(0, qv::kCmdLireVitale);
  EXPECT_NE(journalAppels().find("date=20120601"), std::string::npos) << journalAppels();
  EXPECT_EQ(lire("Bénéficiaire"_w, "Date_lecture"), "01/06/12");
  EXPECT_EQ(lire("Bénéficiaire"_w, "Date_référence"_w), "15/06/26");
  EXPECT_TRUE(qv::g_cartes.vitaleDeCarte);
  EXPECT_EQ(qv::g_facade.voyantCV, qv::CouleurVoyant::Vert);
  EXPECT_EQ(qv::g_facade.statut, "Carte Vitale lue, créez les actes puis la FSE..."_w);
  EXPECT_EQ(qv::g_cartes.droitsVitale.capacite, 2 * qv::g_cartes.droitsVitale.octets.size());

  cfg("SESAM-Vitale", "Date_lec_fixe", "N");
  ui_.attendreDialogue(plat::chaine("Sélection"_w), {}, plat::IDOK);
  qv::CommandeLireVitale(0, qv::kCmdLireVitale);
  EXPECT_NE(journalAppels().find("date=20260615"), std::string::npos) << journalAppels();
  EXPECT_EQ(lire("Bénéficiaire"_w, "Date_lecture"), "15/06/26");
}

// The library call of a card read is traced once, by the command, in its own
// format ("taille = "), and the answer is dumped once.
TEST_F(LectureVitale, LAppelEstTraceUneFois) {
  ui_.attendreDialogue(plat::chaine("Sélection"_w), {}, plat::IDOK);
  qv::CommandeLireVitale(0, qv::kCmdLireVitale);
  ASSERT_TRUE(qv::ImagesVitalePresentes()) << traces_;
  auto compter = [&](std::string_view extrait) {
    std::size_t n = 0;
    for (std::size_t p = traces_.find(extrait); p != std::string::npos;
         p = traces_.find(extrait, p + 1))
      ++n;
    return n;
  };
  // There is one call line, in the command's format "taille = ", and none in the library-level
  // format "(taille=". Group 101 appears twice, and both dumps come after the call line.
  EXPECT_EQ(compter("Lire Droits Carte VITALE = "), 1u) << traces_;
  const std::size_t ligne = traces_.find("Lire Droits Carte VITALE = 0  (taille = ");
  ASSERT_NE(ligne, std::string::npos) << traces_;
  EXPECT_EQ(compter("(taille="), 0u) << "no line in the library-level format";
  // Group 101 is the answer's: dumped once as the answer, once as the rights
  // image (the answer itself), never by the library wrapper.
  EXPECT_EQ(compter("Ident. Structure = 101,"), 2u) << traces_;
  EXPECT_GT(traces_.find("Ident. Structure = 101,"), ligne);
}

// The date in the parameter becomes both the library's date and Date_référence. The holder code
// reaches the trace only as "****".
TEST_F(LectureVitale, DateDuParametreEtCodePorteurMasque) {
  appelant(qv::kBitVitale, "123401/03/26");
  ui_.attendreDialogue(plat::chaine("Sélection"_w), {}, plat::IDOK);
  qv::CommandeLireVitale(0, qv::kCmdLireVitale);
  EXPECT_NE(journalAppels().find("date=20260301"), std::string::npos) << journalAppels();
  EXPECT_EQ(lire("Bénéficiaire"_w, "Date_référence"_w), "01/03/26");
  EXPECT_EQ(traces_.find("Code porteur : 1234"), std::string::npos) << "the code never shows";
  EXPECT_NE(traces_.find("Code porteur : ****"), std::string::npos);
}

// Without a practitioner image the command shows a box, sets the status and marks the parameter
// "ERREUR".
TEST_F(LectureVitale, SansCartePSRefuse) {
  qv::g_cartes.cps.octets.clear();
  ui_.attendreBoite("Carte CPS non lue", plat::IDOK);
  qv::CommandeLireVitale(0, qv::kCmdLireVitale);
  EXPECT_EQ(qv::g_facade.statut, "Il faut avoir lu la carte PS");
  EXPECT_EQ(qv::g_interaction.parametre, "ERREUR");
}

// A simulated card failure leads to a fallback that depends on the invoice type. Type S is an
// error. Types I, M and T take the patient from CV.par. A launch with "W" is an error even with
// type I.
TEST_F(LectureVitale, CarteAbsenteSelonLeTypeDeFacture) {
  struct Cas {
    const char* id;
    const char* type;
    const char* parametre;
    bool avecCVpar;
    bool patientDefini;
  } cas[] = {
      {"type S: erreur", "S", "H", false, false},
      {"type I: patient du fichier", "I", "H", true, true},
      {"type M: patient du fichier", "M", "H", true, true},
      {"type I lance avec W: erreur", "I", "W", true, false},
      {"type T avec CV.par: patient du fichier", "T", "H", true, true},
  };
  fauteVitale("F011");
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    // Each row clears the errors file and Patient.par first, and CV.par last, because rows that
    // fail leave it unconsumed.
    ASSERT_TRUE(qvtest::Effacer(qv::CheminErreurs()));
    ASSERT_TRUE(qvtest::Effacer(qv::CheminInterface("Patient.par")));
    cfg("FSE", "Type", c.type);
    if (c.avecCVpar) {
      std::string cv = qv::CheminInterface("CV.par");
      ASSERT_TRUE(plat::ecrireProfil(cv, "Beneficiaire", "Nom", "Durand", nullptr));
      ASSERT_TRUE(plat::ecrireProfil(cv, "Beneficiaire", "Prenom", "Lou", nullptr));
      ASSERT_TRUE(
          plat::ecrireProfil(cv, "Beneficiaire", "Date_de_naissance", "03/09/2014", nullptr));
      ASSERT_TRUE(plat::ecrireProfil(cv, "Beneficiaire", "Code_qualite", "00", nullptr));
      ASSERT_TRUE(plat::ecrireProfil(cv, "Assure", "Numero", "2140975000001", nullptr));
      ASSERT_TRUE(
          plat::ecrireProfil(cv, "Medico_administratif", "Caisse_gestionnaire", "751", nullptr));
      ASSERT_TRUE(
          plat::ecrireProfil(cv, "Medico_administratif", "Centre_gestionnaire", "1", nullptr));
    }
    qv::ReinitialiserInteraction();
    appelant(qv::kBitVitale, c.parametre);
    qv::CommandeLireVitale(0, qv::kCmdLireVitale);
    EXPECT_EQ(qv::g_interaction.erreurEnAttente, !c.patientDefini) << messageErreur();
    EXPECT_EQ(plat::existeFichier(qv::CheminInterface("Patient.par")), c.patientDefini);
    EXPECT_EQ(qv::ImagesVitalePresentes(), c.patientDefini);
    if (!c.patientDefini) {
      EXPECT_EQ(qv::g_facade.statut, "Erreur lecture carte Vitale, vérifiez et recommencez"_w);
      EXPECT_EQ(qv::g_facade.voyantCV, qv::CouleurVoyant::Rouge);
    }
    ASSERT_TRUE(qvtest::Effacer(qv::CheminInterface("CV.par")));
  }
}

// Type T with no card and no CV.par reads simulation case 999. Its file is written as a buffer
// into the Simu folder. The read is marked as simulation, traced and flagged in "Signalements",
// and the case number goes back to 0. Command 47 takes rank 1 without a dialog.
TEST_F(LectureVitale, TypeTSansCarteNiFichierLitLeCas999CommeSimulation) {
  fauteVitale("F011");
  cfg("FSE", "Type", "T");
  // Case 999 as the simulation folder keeps it: the demo family.
  std::string carte;
  ASSERT_TRUE(plat::lireFichier(kDemo + "/VITALE/carte.txt", &carte));
  ASSERT_TRUE(plat::creerDossier(dossier_.chemin() + "/Simu", true));
  ASSERT_TRUE(plat::remplacerFichier(qv::FichierCas(qv::GenreCas::CV, 999), Tampon(carte)));
  appelant(qv::kBitVitale | qv::kBitImpression, "");
  qv::CommandeLireEditerVitale(0, qv::kCmdLireEditerVitale);
  EXPECT_FALSE(qv::g_interaction.erreurEnAttente) << messageErreur();
  EXPECT_TRUE(qv::ImagesVitalePresentes());
  EXPECT_TRUE(qv::g_vitale.simulation);
  EXPECT_NE(traces_.find("Carte Vitale absente : lecture du cas de simulation 999"),
            std::string::npos);
  EXPECT_NE(
      plat::lireProfil(qv::CheminErreurs(), "Signalements", "Titre_1", "", 64).find("SIMULATION"),
      std::string::npos);
  EXPECT_EQ(qv::CasSimulation(qv::GenreCas::CV), 0) << "the next read is a real one";
  EXPECT_EQ(lire("Bénéficiaire"_w, "Rang"), "1") << "command 47 takes the first";
}

// Without a case file the read fails, and the case number is still reset to 0.
TEST_F(LectureVitale, TypeTSansCarteNiCas999EchoueEtRemetLeCasAZero) {
  fauteVitale("F011");
  cfg("FSE", "Type", "T");
  appelant(qv::kBitVitale, "");
  qv::CommandeLireVitale(0, qv::kCmdLireVitale);
  EXPECT_TRUE(qv::g_interaction.erreurEnAttente);
  EXPECT_FALSE(qv::ImagesVitalePresentes());
  EXPECT_EQ(qv::CasSimulation(qv::GenreCas::CV), 0);
}

// With the failure's code listed in Erreur_CV, the command ends without a pending error and posts
// one return, but builds no card image.
TEST_F(LectureVitale, ErreurCVTermineSansErreur) {
  fauteVitale("F011");
  cfg("Paramètres"_w, "Erreur_CV", "61457");
  appelant(qv::kBitVitale, "");
  qv::CommandeLireVitale(0, qv::kCmdLireVitale);
  EXPECT_FALSE(qv::g_interaction.erreurEnAttente);
  EXPECT_EQ(qv::NombreRetours(), 1u);
  EXPECT_FALSE(qv::ImagesVitalePresentes());
}

// A card that gives no patient (no group 104 with a quality, or no insured
// person of group 101) still ends the caller's interaction: with an error.
TEST_F(LectureVitale, CarteSansPatientFinitEnErreur) {
  // Group 101 only, group 104 only, or group 104 with a quality that cannot be read: each case
  // must end the interaction with its own message and a red indicator.
  const std::string assure =
      "0101: \"C\" \"0123456789\" \"\" \"\" \"\" \"\" \"0\" \"1780375123456\" \"93\" "
      "\"01\" \"751\" \"0001\" \"10\"\n";
  auto beneficiaire = [](const char* qualite) {
    return std::string("0104: \"DURAND\" \"\" \"Pierre\" \"\" \"\" \"\" \"\" \"\" \"\" ") +
           "\"\" \"\" \"197803150000\" \"1\" \"" + qualite + "\"\n0105: \"20250101\" \"\"\n";
  };
  struct Cas {
    const char* id;
    std::string carte;
    const char* message;
  };
  const Cas cas[] = {
      {"qualite-illisible", assure + beneficiaire("X"),
       "Aucun bénéficiaire dans la carte Vitale"_w.data()},
      {"sans-groupe-104", assure, "Aucun bénéficiaire dans la carte Vitale"_w.data()},
      {"sans-groupe-101", beneficiaire("00"), "Aucun assuré dans la carte Vitale"_w.data()},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    qv::ReinitialiserInteraction();
    ASSERT_TRUE(qvtest::Effacer(qv::CheminErreurs()));
    ASSERT_TRUE(plat::remplacerFichier(simu_ + "/VITALE/carte.txt", c.carte));
    appelant(qv::kBitVitale, "");
    qv::CommandeLireVitale(0, qv::kCmdLireVitale);
    EXPECT_TRUE(qv::g_interaction.erreurEnAttente) << "the dispatcher ends it with E";
    EXPECT_EQ(messageErreur(), c.message);
    EXPECT_FALSE(qv::ImagesVitalePresentes());
    EXPECT_EQ(qv::g_facade.voyantCV, qv::CouleurVoyant::Rouge);
  }
}

// The keys of section "Bénéficiaire" that the patient commands write (the
// dates, the card's birth dates, the chosen rank) are what the patient file
// and the invoicing read next. Each replacement of a file is failed in turn:
// a command whose result says success has every one of them written, and the
// patient file holds the beneficiary that was chosen.
TEST_F(LectureVitale, UneCleDuBeneficiaireNonEcriteDonneE) {
  // Rank 2 is chosen or asked for in every case, so Patient.par must always hold Rang "2" after a
  // run that reports success.
  const std::string B = plat::chaine("Bénéficiaire"_w);
  cfg("Paramètres"_w, "Correction_date_naissance", "O");
  // The third beneficiary's birth date is one to correct ("11" + year).
  std::string famille;
  ASSERT_TRUE(plat::lireFichier(simu_ + "/VITALE/carte.txt", &famille));
  // The third beneficiary's birth date is rewritten to start with "11", so the read has to write
  // Date_de_naissance_en_carte_3 and clear the stale key of beneficiary 1.
  const std::size_t k = famille.find("\"201409030000\"");
  ASSERT_NE(k, std::string::npos);
  famille.replace(k, 14, "\"111409030000\"");
  ASSERT_TRUE(plat::remplacerFichier(simu_ + "/VITALE/carte.txt", famille));
  const std::string deux = Fixture("vitale_deux.txt");
  using Cles = std::vector<std::pair<std::string, std::string>>;
  struct Cas {
    const char* id;
    std::function<void(plat::UiScriptee*)> preparer;  // the command's input, once more
    std::function<void()> commande;
    char lettre;  // its result when it succeeds
    Cles cles;    // section "Bénéficiaire" afterwards ("": absent)
  };
  const Cas cas[] = {
      {"45: lecture, second beneficiaire choisi",
       [&](plat::UiScriptee* ui) {
         cfg(B, "Date_de_naissance_en_carte_1", "ancienne");
         appelant(qv::kBitVitale, "");
         ui->attendreDialogue(plat::chaine("Sélection"_w), {{100, "1"}}, plat::IDOK);
       },
       [] { qv::CommandeLireVitale(0, qv::kCmdLireVitale); }, 'V',
       Cles{{"Date_lecture", "01/06/12"},
            {plat::chaine("Date_référence"_w), "15/06/26"},
            {"Date_de_naissance_en_carte_1", ""},
            {"Date_de_naissance_en_carte_2", ""},
            {"Date_de_naissance_en_carte_3", "111409030000"},
            {"Rang", "2"}}},
      {"46: patient de CV.par, assure distinct",
       [&](plat::UiScriptee*) {
         ASSERT_TRUE(plat::remplacerFichier(
             qv::CheminInterface("CV.par"),
             "[Beneficiaire]\r\nNom=Durand\r\nPrenom=Lou\r\nDate_de_naissance=03/09/2014\r\n"
             "Code_qualite=06\r\n[Assure]\r\nNom=DURAND\r\nPrenom=PIERRE\r\n"
             "Date_de_naissance=15/03/1978\r\nNumero=1780375123456\r\nCle=42\r\n"
             "[Medico_administratif]\r\nCode_regime=01\r\nCaisse_gestionnaire=751\r\n"
             "Centre_gestionnaire=1\r\n"));
         appelant(qv::kBitVitale, "H/R14/06/26");
       },
       [] { qv::CommandeDefinirPatient(0, qv::kCmdDefinirPatient); }, 'V',
       Cles{{plat::chaine("Date_référence"_w), "14/06/26"}, {"Rang", "2"}}},
      {"87: autre rang de la carte",
       [&](plat::UiScriptee*) {
         definirCarte(deux);
         appelant(qv::kBitRang, "2");
       },
       [] { qv::CommandeRangVitale(0, qv::kCmdRangVitale); }, 'K', Cles{{"Rang", "2"}}},
  };
  // One run of |c| with the |n|th replacement of a file failed (0: none): the
  // result a calling program gets ("E" while an error is pending), and the
  // number of replacements made.
  auto executer = [&](const Cas& c, uint64_t n) {
    plat::viderCacheProfils();
    for (const auto& [cle, valeur] : c.cles) cfg(B, cle, cle == "Rang" ? "1" : "");
    EXPECT_TRUE(qvtest::Effacer(qv::CheminInterface("Patient.par")));
    EXPECT_TRUE(qvtest::Effacer(qv::CheminErreurs()));
    EXPECT_TRUE(plat::remplacerFichier(qv::CheminParam(), "[Return]\r\nCode=\r\n"));
    qv::ReinitialiserInteraction();
    qv::EffacerImagesVitale();
    plat::UiScriptee ui;
    c.preparer(&ui);
    plat::fixerUi(&ui);
    plat::PanneFichiers panne;
    panne.masque = plat::kOpRenommer;
    if (n != 0) {
      panne.effet = plat::PanneFichiers::Effet::Echec;
      panne.rang = n;
      panne.code = ENOSPC;
    }
    uint64_t remplacements = 0;
    {
      plat::PorteePanneFichiers portee(panne);
      c.commande();
      remplacements = plat::operationsFichiersComptees();
    }
    // The fixture's UI is restored before anything is read. Clearing the profile cache makes the
    // reads below come from the files as written.
    plat::fixerUi(&ui_);
    plat::viderCacheProfils();
    std::string resultat = qv::g_interaction.erreurEnAttente
                               ? std::string("E")
                               : plat::lireProfil(qv::CheminParam(), "Return", "Code", "", 256);
    return std::make_pair(resultat, remplacements);
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    // The fault-free run must succeed and make more than two replacements, so that the sweep
    // covers several different writes.
    const auto [resultat, remplacements] = executer(c, 0);
    ASSERT_EQ(resultat.substr(0, 1), std::string(1, c.lettre)) << messageErreur();
    ASSERT_GT(remplacements, 2u);
    // Each later run fails the nth rename with ENOSPC. Any run that still reports success must
    // show every expected key and rank 2 in Patient.par.
    for (uint64_t n = 1; n <= remplacements; ++n) {
      SCOPED_TRACE("replacement " + std::to_string(n) + " of " + std::to_string(remplacements));
      // Not a success: "E", or no result at all when Param.par itself was
      // not written (the result's own write reports that).
      if (executer(c, n).first.substr(0, 1) != std::string(1, c.lettre)) continue;
      for (const auto& [cle, valeur] : c.cles) EXPECT_EQ(lire(B, cle), valeur) << cle;
      EXPECT_EQ(plat::lireProfil(qv::CheminInterface("Patient.par"), B, "Rang", "", 16), "2");
    }
  }
}

TEST_F(LectureVitale, Commande47PrendLePremierEtImprime) {
  // The counter is a static local so that the capture-free lambda can reach it. It is reset
  // because a static outlives one run.
  static int impressions = 0;
  impressions = 0;
  qv::InstallerImpressionExtraitVitale([] { ++impressions; });
  cfg("Bénéficiaire"_w, "Rang", "3");
  qv::CommandeLireEditerVitale(0, qv::kCmdLireEditerVitale);
  qv::InstallerImpressionExtraitVitale(nullptr);
  EXPECT_EQ(impressions, 1);
  EXPECT_EQ(lire("Bénéficiaire"_w, "Rang"), "1");
  EXPECT_EQ(qv::g_facade.statut, "Carte Vitale lue et éditée..."_w);
}

// ---- A calling program drives the running module --------------------------------------------

// The module folder of a calling program's test: the substitute libraries on
// the demo readers, dialog and error capture on, |parametres| added to section
// "Paramètres", the two code tables the patient file reads, and Param.par.
void PreparerModuleAppele(const std::string& home, const std::string& parametres) {
  std::string api = std::filesystem::path(QV_SUBSTITUTE_DIR).parent_path().string();
  std::string ini = plat::chaine("[Paramètres]\r\nDate_du_jour=20260615\r\nSRT_lib=N\r\n"_w) +
                    "STS_lib=N\r\nMICA_lib=N\r\nCapture_Dialogues=O\r\nCapture_Erreurs=O\r\n" +
                    parametres + plat::chaine("[Répertoires]\r\nAPI="_w) + api +
                    "\r\nTables=" + home + "/Tables\r\n[SESAM-Vitale]\r\nNomRessourcePS=CPS\r\n" +
                    "NomRessourceLecteur=VITALE\r\n";
  std::string err;
  ASSERT_TRUE(plat::remplacerFichier(home + "/Quorvane.ini", ini, &err)) << err;
  ASSERT_TRUE(plat::creerDossier(home + "/Tables", true));
  ASSERT_TRUE(plat::remplacerFichier(home + "/Tables/Qualite.tab",
                                     "00,Assuré\r\n02,Conjoint\r\n06,Enfant\r\n"_w));
  ASSERT_TRUE(
      plat::remplacerFichier(home + "/Tables/An3_421.tab", "01,751,0001,CPAM de Paris\r\n"));
  ASSERT_TRUE(plat::remplacerFichier(home + "/Param.par", "[Return]\r\nCode=\r\n"));
}

// The caller reads the CPS ("P1234"), then the Vitale card ("V"): the family
// card asks for the beneficiary, the dialog is captured, the caller answers
// it with the spouse and launches "V" again; "Patient.par" then holds the
// spouse with the INS-C computed from the insured person's number. Each
// interaction must leave no flag of its own behind (the CPS read its bit 2):
// otherwise the relaunch counts as another interaction and the answer is
// discarded.
TEST(AppelantVitale, VApresPAvecLeChoixDuBeneficiaireCapture) {
  constexpr int kAttenteMs = 60000;
  constexpr uint32_t kMsgRetour = 2000;
  qvtest::DossiersProcessus dossiers;
  ASSERT_TRUE(dossiers.creer("qv_appelant_vitale"));
  const std::string home = dossiers.home();
  const std::string simu = dossiers.racine() + "/simu";
  std::filesystem::copy(kDemo, simu, std::filesystem::copy_options::recursive);
  ::setenv("QUORVANE_SIMU_DIR", simu.c_str(), 1);
  ASSERT_NO_FATAL_FAILURE(PreparerModuleAppele(home, ""));
  std::string err;

  const std::string module = std::string(QV_QUORVANE);
  plat::Processus copie;
  ASSERT_TRUE(copie.demarrer({module}, &err)) << err;
  qv_hwnd h = 0;
  // Polls for up to 300 times 20 ms until the main window of the copy started first can be found.
  for (int i = 0; i < 300 && qv_find_window("QUORVANE:MAIN", 1000, &h) != QV_OK; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_NE(h, 0);
  qv_endpoint* ep = nullptr;
  ASSERT_EQ(qv_open(nullptr, nullptr, &ep), QV_OK);
  // Sends message 1027 with kMsgRetour and the endpoint's handle, starts a second module process
  // with the request, waits for it to end and for a message on ep, then reads the result from
  // Param.par.
  auto lancer = [&](const std::string& requete) {
    EXPECT_EQ(qv_send(h, 1027, kMsgRetour, qv_endpoint_hwnd(ep), kAttenteMs, nullptr), QV_OK);
    plat::Processus p;
    std::string e;
    EXPECT_TRUE(p.demarrer({module, requete}, &e)) << e;
    int code = -1;
    EXPECT_EQ(p.attendre(kAttenteMs, &code), plat::Issue::Termine);
    qv_message m{};
    EXPECT_EQ(qvtest::AttendreRetour(ep, kAttenteMs, &m), QV_OK);
    return plat::lireProfil(home + "/Param.par", "Return", "Code", "", 2048);
  };
  EXPECT_EQ(lancer("P1234S1").substr(0, 1), "P")
      << plat::lireProfil(home + "/Erreurs.par", "Erreur", "Message", "", 512);
  // The family card needs a choice, and with capture on the dialog is written out and the launch
  // ends with "ESaisie interrompue".
  std::string r = lancer("V");
  EXPECT_EQ(r, "ESaisie interrompue");
  const std::string dialogue = home + "/Dialog.par";
  std::string liste = plat::lireProfil(dialogue, "Control_1", "Liste", "", 2048);
  // The list's entries are joined by "+". The second entry, which runs up to the next "+" or the
  // end, is written back as the control's value.
  std::size_t plus = liste.find('+');
  ASSERT_NE(plus, std::string::npos) << liste;
  std::string conjoint = liste.substr(plus + 1, liste.find('+', plus + 1) - plus - 1);
  ASSERT_TRUE(plat::ecrireProfil(dialogue, "Control_1", "Valeur", conjoint, &err)) << err;
  r = lancer("V");
  EXPECT_EQ(r.substr(0, 1), "V") << plat::lireProfil(home + "/Erreurs.par", "Erreur", "Message", "",
                                                     512);
  EXPECT_EQ(r, "VDURAND/Claire/2/198106221/1780375123456");
  const std::string patient = home + "/Patient.par";
  EXPECT_EQ(plat::lireProfil(patient, "Bénéficiaire"_w, "Rang", "", 16), "2");
  EXPECT_EQ(plat::lireProfil(patient, "Bénéficiaire"_w, "Prénom"_w, "", 64), "Claire");
  // The spouse has no NIR of her own: the patient's INS-C comes from the insured's.
  std::string insc = plat::lireProfil(patient, "Bénéficiaire"_w, "Clé_patient_INSC"_w, "", 64);
  EXPECT_EQ(insc.size(), 20u);
  std::string attendu, cle;
  std::string carte;
  ASSERT_TRUE(plat::lireFichier(kDemo + "/VITALE/carte.txt", &carte));
  // The INS-C expected is computed from the beneficiary's first name, the birth date as yymmdd and
  // the insured person's number, and is 20 characters long.
  EXPECT_EQ(qv::INSCBeneficiaire(1, Tampon(carte), &attendu, &cle), 1);
  std::string prenom = "Claire", date = "810622", nir = "1780375123456", attendu2;
  EXPECT_EQ(qv::CalculerINSC(prenom, date, nir, &attendu2, &cle), 1);
  EXPECT_EQ(insc, attendu2);

  // Request "Q" stops the copy started first, which is then waited for before the endpoint closes.
  plat::Processus q;
  ASSERT_TRUE(q.demarrer({module, "Q"}, &err)) << err;
  int code = -1;
  q.attendre(kAttenteMs, &code);
  copie.attendre(kAttenteMs, &code);
  qv_close(ep);
  ::unsetenv("QUORVANE_SIMU_DIR");
}

// Every launch form that carries a cardholder code, driven through the real
// module by a calling program with dialog capture on: the code's digits are
// in no file the module writes (its folder, the interface files, journals,
// traces, captured dialogs) nor in the substitute libraries' call log; the
// captured dialogs show the form with "****"; and a relaunch with the same
// code still finds the answer to its captured dialog.
TEST(AppelantVitale, LeCodePorteurNEstEcritDansAucunFichier) {
  constexpr int kAttenteMs = 60000;
  constexpr char kCode[] = "6058";  // in none of the demo cards' data
  qvtest::DossiersProcessus dossiers;
  ASSERT_TRUE(dossiers.creer("qv_code_porteur"));
  const std::string home = dossiers.home();
  const std::string simu = dossiers.racine() + "/simu";
  std::filesystem::copy(kDemo, simu, std::filesystem::copy_options::recursive);
  std::string err;
  for (const char* carte : {"CPS", "VITALE"})
    ASSERT_TRUE(plat::remplacerFichier(simu + "/" + carte + "/pin", std::string(kCode) + "\n"));
  ::setenv("QUORVANE_SIMU_DIR", simu.c_str(), 1);
  ASSERT_NO_FATAL_FAILURE(PreparerModuleAppele(home, "Type_log=D\r\n"));

  const std::string module = std::string(QV_QUORVANE);
  plat::Processus copie;
  ASSERT_TRUE(copie.demarrer({module}, &err)) << err;
  // A failed check does not leave the module running.
  struct Arret {
    plat::Processus& p;
    ~Arret() {
      if (p.pid() != 0) p.tuer();
    }
  } arret{copie};
  qv_hwnd h = 0;
  int64_t pret = 0;
  // Up to 1500 tries of 20 ms each, until the window exists and message 1034 answers 1.
  for (int i = 0; i < 1500 && (qv_find_window("QUORVANE:MAIN", 1000, &h) != QV_OK ||
                               qv_send(h, 1034, 0, 0, 2000, &pret) != QV_OK || pret != 1);
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(pret, 1);
  qv_endpoint* ep = nullptr;
  ASSERT_EQ(qv_open(nullptr, nullptr, &ep), QV_OK);
  auto lancer = [&](const std::string& requete) {
    EXPECT_EQ(qv_send(h, 1027, 2000, qv_endpoint_hwnd(ep), kAttenteMs, nullptr), QV_OK);
    plat::Processus p;
    std::string e;
    EXPECT_TRUE(p.demarrer({module, requete}, &e)) << e;
    int code = -1;
    EXPECT_EQ(p.attendre(kAttenteMs, &code), plat::Issue::Termine);
    qv_message m{};
    EXPECT_EQ(qvtest::AttendreRetour(ep, kAttenteMs, &m), QV_OK);
    return plat::lireProfil(home + "/Param.par", "Return", "Code", "", 2048);
  };
  // What each form gives: its result letter, and the launch as the captured
  // dialog shows it (nullptr: no dialog).
  struct Cas {
    std::string requete;
    const char* lettre;
    const char* commande;
  };
  const std::string c = kCode;
  // The request forms that carry the code each give their result letter. Forms that stop on a
  // captured dialog show the code replaced by "****" in Dialog.par's command.
  const Cas cas[] = {
      {"P" + c, "E", "P****"},
      {"PA" + c + "S2", "P", nullptr},
      {"P" + c + "S1", "P", nullptr},
      {"V" + c, "E", "V****"},
      {"W" + c, "E", "W****"},
      {"V" + c + "15/06/26", "E", "V****15/06/26"},
      {"V" + c + "/R15/06/26", "E", "V****/R15/06/26"},
  };
  const std::string dialogue = home + "/Dialog.par";
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.requete);
    ASSERT_TRUE(qvtest::Effacer(dialogue));
    std::string r = lancer(k.requete);
    EXPECT_EQ(r.substr(0, 1), k.lettre) << r;
    if (k.commande) {
      EXPECT_EQ(plat::lireProfil(dialogue, "Dialogue", "Commande", "", 64), k.commande);
    }
  }
  // The same launch again takes the caller's answer to its captured list.
  std::string liste = plat::lireProfil(dialogue, "Control_1", "Liste", "", 2048);
  ASSERT_NE(liste.find('+'), std::string::npos) << liste;
  ASSERT_TRUE(
      plat::ecrireProfil(dialogue, "Control_1", "Valeur", liste.substr(0, liste.find('+')), &err));
  EXPECT_EQ(lancer("V" + c + "/R15/06/26").substr(0, 1), "V");

  plat::Processus q;
  ASSERT_TRUE(q.demarrer({module, "Q"}, &err)) << err;
  int code = -1;
  q.attendre(kAttenteMs, &code);
  copie.attendre(kAttenteMs, &code);
  qv_close(ep);
  ::unsetenv("QUORVANE_SIMU_DIR");

  // Every regular file under the test root except the pin files is searched for the code's digits,
  // and 60 bytes around any match are printed. More than five files must be searched, so the check
  // is not empty.
  int fichiers = 0;
  for (const auto& f : std::filesystem::recursive_directory_iterator(dossiers.racine())) {
    if (!f.is_regular_file() || f.path().filename() == "pin") continue;
    std::string contenu;
    plat::lireFichier(f.path().string(), &contenu);
    ++fichiers;
    std::size_t i = contenu.find(kCode);
    EXPECT_EQ(i, std::string::npos)
        << f.path() << " : "
        << contenu.substr(i == std::string::npos ? 0 : (i > 60 ? i - 60 : 0), 120);
  }
  EXPECT_GT(fichiers, 5);
}
}  // namespace
namespace {

// A calling program answers the captured list: the relaunch takes its line.
TEST_F(ModuleVitale, ChoixCaptureEtRepondu) {
  // With capture on, the choice returns 0 and writes the list to Dialog.par. The answer is
  // everything after the first "+". SSV_Retour ends the first interaction, so the second launch is
  // a new one and reads the answer, returning rank 2.
  cfg("Paramètres"_w, "Capture_Dialogues", "O");
  definirCarte(Fixture("vitale_deux.txt"));
  appelant(qv::kBitVitale, "");
  EXPECT_EQ(qv::ChoisirBeneficiaire(true), 0);
  std::string d = qv::CheminInterface("Dialog.par");
  std::string liste = plat::lireProfil(d, "Control_1", "Liste", "", 2048);
  std::string conj = liste.substr(liste.find('+') + 1);
  ASSERT_TRUE(plat::ecrireProfil(d, "Control_1", "Valeur", conj, nullptr));
  qv::SSV_Retour(' ', "");
  qv::ReinitialiserInteraction();
  appelant(qv::kBitVitale, "");
  EXPECT_EQ(qv::ChoisirBeneficiaire(true), 2);
  EXPECT_EQ(lire("Bénéficiaire"_w, "Rang"), "2");
}
}  // namespace
