// Tests of the practitioner complements: each form's validation as a table,
// the forms run through a scripted interface and the files they write
// ("CS.par", "FR.par", "RP.par", "ER.par", the settings), the refusals
// without a card or for the wrong kind of professional, and the card-status
// answers of command 88 with and without card images.
#include "cards/complements_ps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cards/images.h"
#include "core/facade.h"
#include "dialogs/capture.h"
#include "platform/appels_fichiers.h"
#include "platform/texte.h"
#include "sesam/tampon_texte.h"
#include "tests/dispatch/fixture_dispatch.h"
#include "tests/dossier_module.h"

namespace {

using namespace plat::litteraux;

// Runs the practitioner-complement commands through the dispatch fixture and checks their results
// on disk. SetUp points the tables directory at the fixtures, fixes the current day, installs the
// complement command table and clears any card images left in globals. Each test first loads a
// practitioner with Praticien. It then runs a command either with Appel, which passes a parameter
// as a caller would, or with Menu, which runs it bare while the scripted `ui` answers the dialogs.
// Results are read back with `cle`, where "<absent>" means the key is missing and "" means it is
// present but empty.
const std::string kFixtures = std::string(QV_SOURCE_DIR) + "/tests/cards/fixtures";

class Complements : public qvtest::FixtureDispatch {
 protected:
  void SetUp() override {
    FixtureDispatch::SetUp();
    config("Répertoires"_w, "Tables", kFixtures);
    config("Paramètres"_w, "Date_du_jour", "20260315");
    qv::InstallerTable(qv::CommandesComplementsPS());
    // The card images live in globals, so they are cleared before each test and again in TearDown
    // to keep one test's card out of the next.
    qv::EffacerImageCps();
    qv::EffacerImagesVitale();
    CreerFenetres();
  }
  void TearDown() override {
    qv::EffacerImageCps();
    qv::EffacerImagesVitale();
    FixtureDispatch::TearDown();
  }

  // A practitioner read from a card: billing number |numero| (8 characters)
  // and key, speciality |specialite|, convention |convention|.
  void Praticien(const char* nom, const char* numero, const char* specialite,
                 const char* convention = "1") {
    // The billing number, convention and speciality go into the second record of the card text.
    // The national identifier the tests expect, 810005555555, is the first record's "8" followed
    // by "10005555555".
    std::string texte = std::string("0001: \"0\" \"8\" \"10005555555\" \"\" \"21\" \"") + nom +
                        "\" \"Marc\"\n0002: \"\\x01\" \"0\" \"\" \"31\" \"\" \"\" \"\" \"\" \"" +
                        numero + "\" \"3\" \"\" \"\" \"" + convention + "\" \"" + specialite +
                        "\" \"30\" \"01\" \"0\" \"0\" \"0\" \"1\" \"1\"\n";
    std::string tampon, err;
    // The card text is converted to the card's buffer form; a conversion error stops the test with
    // its message.
    ASSERT_TRUE(qv::TexteVersTampon(texte, &tampon, &err)) << err;
    qv::g_cartes.cps = qv::NouveauTampon(tampon.size() + 64);
    qv::g_cartes.cps.octets = tampon;
    qv::CarteCps carte;
    // The buffer is parsed back into a card and written as PS section 1, so later commands see a
    // read card exactly as a real read would leave it.
    ASSERT_TRUE(qv::LireCarteCps(tampon, &carte));
    ASSERT_TRUE(qv::EcrireSectionPS(carte, 1));
  }
  std::string programme(const char* nom) { return chemin(nom); }
  void Appel(std::string_view parametre, int cmd) {
    // Param.par is reset to an empty return code and Erreurs.par is deleted, so codeRetour and the
    // error title only reflect this call.
    ecrire(chemin("Param.par"), "[Return]\r\nCode=\r\n");
    ASSERT_TRUE(qvtest::Effacer(chemin("Erreurs.par")));
    qv::ReinitialiserInteraction();
    qv::g_interaction.hwndCommande = commande;
    qv::g_interaction.hwndPrincipale = commande;
    Interaction(0x3, parametre, true);
    Executer(cmd);
  }
  // Unlike Appel, Menu leaves Param.par and Erreurs.par untouched and passes no parameter; the
  // dialogs are answered by `ui`.
  void Menu(int cmd) {
    qv::ReinitialiserInteraction();
    qv::g_interaction.hwndCommande = commande;
    Executer(cmd);
  }
};

// ---- Validation tables ---------------------------------------------------------------------

TEST_F(Complements, ValidationCentre) {
  struct Cas {
    const char* id;
    qv::ValeursCentre v;
    const char* message;
  };
  const Cas cas[] = {
      {"valide", {"CENTRE DU PARC", "123", "01", "02"}, ""},
      {"nom-80", {std::string(80, 'N'), "1", "01", "02"}, ""},
      {"nom-81", {std::string(81, 'N'), "1", "01", "02"}, "Erreur de saisie Nom"},
      {"categorie-vide", {"C", "", "01", "02"}, "Erreur de saisie Catégorie"_w.data()},
      {"categorie-4", {"C", "1234", "01", "02"}, "Erreur de saisie Catégorie"_w.data()},
      {"statut-1", {"C", "1", "1", "02"}, "Erreur de saisie Statut juridique"},
      {"mode-lettre", {"C", "1", "01", "0A"}, "Erreur de saisie Mode fixation des tarifs"},
  };
  // The name limit is 80 characters, as 80 passes and 81 fails. Category needs one to three
  // characters, since empty and four both fail. Statut rejects the single digit "1", and the mode
  // rejects a letter. Messages with accents use the platform string form.
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(qv::ValiderCentre(c.v), c.message);
  }
}

TEST_F(Complements, ValidationFournisseur) {
  struct Cas {
    long conv, specialite, zone, ik;
    const char* message;
    const char* titre;
  };
  const Cas cas[] = {
      {1, 60, 0, 0, "", ""},
      {1, 68, 0, 0, "", ""},
      {2, 60, 0, 0, "Le code est différent de 1"_w.data(), "Erreur de code de convention"},
      {1, 59, 0, 0, "La spécialité n'est pas celle d'un fournisseur"_w.data(),
       "Erreur de spécialité de PS"_w.data()},
      {1, 69, 0, 0, "La spécialité n'est pas celle d'un fournisseur"_w.data(),
       "Erreur de spécialité de PS"_w.data()},
      {1, 60, 24, 0, "Le code de zone tarifaire est incorrect", "Erreur de saisie"},
      {1, 60, 0, 1, "Le code de zone IK est incorrect", "Erreur de saisie"},
  };
  // Specialities 60 and 68 pass while 59 and 69 fail. Zone 24 and IK zone 1 fail with zone and IK
  // at 0. The title stays empty when the message does.
  for (const auto& c : cas) {
    SCOPED_TRACE(std::to_string(c.conv) + "/" + std::to_string(c.specialite));
    std::string titre;
    EXPECT_EQ(qv::ValiderFournisseur(c.conv, c.specialite, c.zone, c.ik, &titre), c.message);
    EXPECT_EQ(titre, c.titre);
  }
}

TEST_F(Complements, ValidationExecutantEtContrat) {
  auto base = [] {
    qv::DefinitionPS d;
    d.nom = "ROUX";
    d.numero = "13123456";
    d.cle = "5";
    return d;
  };
  struct Cas {
    const char* id;
    void (*modifier)(qv::DefinitionPS*);
    bool valide;
  };
  const Cas cas[] = {
      {"valide", [](qv::DefinitionPS*) {}, true},
      {"sans-numero", [](qv::DefinitionPS* d) { d->numero = d->cle = ""; }, true},
      {"nom-vide", [](qv::DefinitionPS* d) { d->nom = ""; }, false},
      {"numero-court", [](qv::DefinitionPS* d) { d->numero = "123"; }, false},
      {"mode", [](qv::DefinitionPS* d) { d->modeExercice = "4"; }, false},
      {"rpps", [](qv::DefinitionPS* d) { d->numeroRpps = "1234567890"; }, false},
      {"rpps-11", [](qv::DefinitionPS* d) { d->numeroRpps = "12345678901"; }, true},
      {"specialite", [](qv::DefinitionPS* d) { d->specialite = "1a"; }, false},
  };
  // Each case changes one field of a valid executant. Number and key may both be empty. RPPS needs
  // 11 characters, so 10 fails.
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    qv::DefinitionPS d = base();
    c.modifier(&d);
    EXPECT_EQ(qv::ValiderExecutant(d).empty(), c.valide);
  }
  // The third flag wins over the second, giving 'C' rather than 'O'. The first flag alone, or no
  // flag, gives 'N'.
  EXPECT_EQ(qv::ContratChoisi(false, false, false), 'N');
  EXPECT_EQ(qv::ContratChoisi(true, false, false), 'N');
  EXPECT_EQ(qv::ContratChoisi(false, true, false), 'O');
  EXPECT_EQ(qv::ContratChoisi(false, true, true), 'C');
}

// ---- Forms ------------------------------------------------------------------------------------

TEST_F(Complements, CentreDeSante125) {
  // CS.par starts with the accented category key, so the check below proves the form writes the
  // plain key "Categorie" and drops the old one.
  ecrire(programme("CS.par"), "[Centre]\r\nCatégorie=9\r\n"_w);
  // Controls 300 to 303 carry name, category, legal status and tariff mode, in the order later
  // read back from CS.par.
  ui.attendreDialogue("Centre de Sant",
                      {{300, "CENTRE DU PARC"}, {301, "123"}, {302, "01"}, {303, "02"}},
                      plat::IDOK);
  Menu(125);
  std::string cs = programme("CS.par");
  EXPECT_EQ(cle(cs, "Centre", "Nom"), "CENTRE DU PARC");
  EXPECT_EQ(cle(cs, "Centre", "Categorie"), "123");
  EXPECT_EQ(cle(cs, "Centre", "Catégorie"_w), "<absent>");
  EXPECT_EQ(cle(cs, "Centre", "Statut_juridique"), "01");
  EXPECT_EQ(cle(cs, "Centre", "Mode_fixation_tarifs"), "02");
}

// A stale key or section of CS.par that cannot be removed is an error of the
// form like a value not written: the reader would still find the old one.
TEST_F(Complements, CleOuSectionNonRetireeDite) {
  struct Cas {
    const char* id;
    const char* cs;  // CS.par before
    const char* dialogue;
    std::vector<std::pair<int, std::string>> saisies;
    int commande;
    uint64_t rename;  // the rename of the removal: after the form's writes, or first
    const char* section;
    const char* cle;  // still there after the failure
  };
  const Cas cas[] = {
      {"centre: ancienne graphie",
       "[Centre]\r\nCat\xE9gorie=9\r\n",
       "Centre de Sant",
       {{300, "CENTRE DU PARC"}, {301, "123"}, {302, "01"}, {303, "02"}},
       125,
       5,
       "Centre",
       "Cat\xE9gorie"},
      {"salarie: section du numero de facturation",
       "[75055555]\r\nCode_convention=1\r\n",
       "salari",
       {{331, "1"}, {351, "5"}, {352, "24"}, {353, "2"}},
       126,
       1,
       "75055555",
       "Code_convention"},
  };
  Praticien("LEROY", "75055555", "01");
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    ecrire(programme("CS.par"), c.cs);
    ui.attendreDialogue(c.dialogue, c.saisies, plat::IDOK);
    ui.attendreBoite("Ecriture de CS.par impossible", plat::IDOK);
    {
      // Only the rename in position `c.rename` fails, and the expected box "Ecriture de CS.par
      // impossible" is the form reporting it.
      plat::PanneFichiers panne;
      panne.effet = plat::PanneFichiers::Effet::Echec;
      panne.rang = c.rename;
      panne.masque = plat::kOpRenommer;
      plat::PorteePanneFichiers portee(panne);
      Menu(c.commande);
      EXPECT_EQ(plat::operationEnPanne(), plat::kOpRenommer);
    }
    // After the fault's block ends, the stale key is still found, which is what makes the failure
    // worth reporting.
    EXPECT_NE(cle(programme("CS.par"), c.section, c.cle), "<absent>");
    std::string attentes;
    EXPECT_TRUE(ui.verifier(&attentes)) << attentes;
  }
}

TEST_F(Complements, SansCarteLesFormulairesRefusent) {
  // Appel deletes Erreurs.par each time, so the title checked after the loop is the one left by
  // the last command, 734.
  for (int cmd : {126, 9126, 36, 734}) {
    SCOPED_TRACE(cmd);
    Appel("", cmd);
    EXPECT_EQ(codeRetour(), "ECarte CPS non lue");
    EXPECT_EQ(qv::g_facade.statut, "Il faut avoir lu la carte PS");
  }
  EXPECT_EQ(cle(chemin("Erreurs.par"), "Erreur", "Titre"), "Contrat tarifaire PS");
}

TEST_F(Complements, PraticienSalarie126) {
  // With billing number 75155555 the form is refused as not salaried, and the error title is
  // written even though no dialog opens.
  Praticien("LEROY", "75155555", "01");
  Appel("", 126);
  EXPECT_EQ(codeRetour(), "ELe PS n'est pas un PS salarié"_w);
  EXPECT_EQ(cle(chemin("Erreurs.par"), "Erreur", "Titre"), "Paramétrage non autorisé"_w);

  Praticien("LEROY", "75055555", "01");
  ecrire(programme("CS.par"), "[75055555]\r\nCode_convention=1\r\n");
  // Identified by the national identifier: the billing number's section goes.
  ui.attendreDialogue("salari", {{331, "1"}, {351, "5"}, {352, "24"}, {353, "2"}}, plat::IDOK);
  // The speciality typed as "5" is stored as "05". The section for billing number 75055555 is
  // removed in favour of the national identifier.
  Menu(126);
  std::string cs = programme("CS.par");
  EXPECT_EQ(cle(cs, "75055555", "Code_convention"), "<absent>");
  EXPECT_EQ(cle(cs, "810005555555", "Code_convention"), "1");
  EXPECT_EQ(cle(cs, "810005555555", "Code_spécialité"_w), "05");
  EXPECT_EQ(cle(cs, "810005555555", "Code_zone_tarifaire"), "24");
  EXPECT_EQ(cle(cs, "810005555555", "Code_zone_IK"), "2");
}

TEST_F(Complements, PraticienFournisseur9126) {
  Praticien("ORTHO", "75255555", "60");
  ui.attendreDialogue("fournisseur", {{350, "1"}, {351, "60"}, {352, "0"}, {353, "0"}}, plat::IDOK);
  // The tariff zone typed as "0" is stored padded as "00", under a section made of the name and
  // billing number.
  Menu(9126);
  std::string fr = programme("FR.par");
  EXPECT_EQ(cle(fr, "ORTHO_75255555", "Code_convention"), "1");
  EXPECT_EQ(cle(fr, "ORTHO_75255555", "Code_spécialité"_w), "60");
  EXPECT_EQ(cle(fr, "ORTHO_75255555", "Code_zone_tarifaire"), "00");

  // Speciality 01 is outside the supplier range, so the same command is refused with a code
  // instead of a form.
  Praticien("LEROY", "75155555", "01");
  Appel("", 9126);
  EXPECT_EQ(codeRetour(), "ELe PS n'est pas un PS fournisseur");
}

TEST_F(Complements, Remplacant36DeuxTitulaires) {
  Praticien("MARTIN", "75112345", "01");
  // The identifier is typed with spaces, yet the second holder lands under the same key
  // 810005555555, so spaces are ignored.
  ui.attendreDialogue("rempla", {{300, "8100 0555 5555"}}, plat::IDOK);
  Menu(36);
  Praticien("DUPONT", "75198765", "01");
  ui.attendreDialogue("rempla", {{300, "810005555555"}, {373, "20"}, {374, "4"}, {375, "2026"}},
                      plat::IDOK);
  Menu(36);
  // `rp` is a path, so each `cle` rereads the file. The check after the third call therefore sees
  // RP.par as rewritten.
  std::string rp = programme("RP.par");
  EXPECT_EQ(cle(rp, "Titulaires", "810005555555"), "75112345+75198765");
  EXPECT_EQ(cle(rp, "75112345", "Nom"), "MARTIN");
  EXPECT_EQ(cle(rp, "75198765", "Clé"_w), "3");
  // Dates_1 was left blank in the first form and holds the fixed current day. Dates_2 keeps the
  // typed day and month with a two-digit year.
  EXPECT_EQ(cle(rp, "810005555555", "Dates_1"), "15/03/26");
  EXPECT_EQ(cle(rp, "810005555555", "Dates_2"), "20/04/26");
  // Once more for the same holder: listed once.
  ui.attendreDialogue("rempla", {{300, "810005555555"}}, plat::IDOK);
  Menu(36);
  EXPECT_EQ(cle(rp, "Titulaires", "810005555555"), "75112345+75198765");
}

TEST_F(Complements, Remplacant36RefusePourUnRemplacantOuUnBiologiste) {
  // Speciality 99 is refused as not a holder and 30 as a biologist, each through the return code.
  Praticien("LEROY", "75155555", "99");
  Appel("", 36);
  EXPECT_EQ(codeRetour(), "ELe PS lu n'est pas un titulaire");
  Praticien("LEROY", "75155555", "30");
  Appel("", 36);
  EXPECT_EQ(codeRetour(), "ELe PS lu est un biologiste");
}

TEST_F(Complements, ContratTarifaire734) {
  Praticien("MARTIN", "75112345", "01");
  // Convention 1 and no contract yet: " Aucun contrat" is preset.
  ui.attendreDialogue("Contrat", {}, plat::IDOK);
  Menu(734);
  // Accepting the form unchanged writes "N". Ticking control 332 then gives "C" in the billing
  // number's section.
  EXPECT_EQ(cle(programme("ER.par"), "75112345", "CAS"), "N");
  ui.attendreDialogue("Contrat", {{332, "1"}}, plat::IDOK);
  Menu(734);
  EXPECT_EQ(cle(programme("ER.par"), "75112345", "CAS"), "C");
  // A salaried professional's contract is kept under his national identifier.
  Praticien("LEROY", "75055555", "01", "2");
  ui.attendreDialogue("Contrat", {{331, "1"}}, plat::IDOK);
  Menu(734);
  EXPECT_EQ(cle(programme("ER.par"), "810005555555", "CAS"), "O");
}

// A caller answers the contract and complementary-aid forms through dialog
// capture; an answer that ticks two exclusive boxes is read as the forms
// read them: OPTAM-CO over OPTAM, "AMC classique" over "TP coordonné".
TEST_F(Complements, ReponsesCaptureesAvecDeuxCasesCochees) {
  struct Cas {
    const char* id;
    int commande;
    const char* cas;                 // "CAS" of "ER.par" before, nullptr: none
    std::vector<const char*> cases;  // Control_1, Control_2, ... of the answer
    const char* fichier;             // where the choice lands
    const char* section;
    const char* cle;
    const char* attendu;
  };
  const Cas cas[] = {
      {"OPTAM et OPTAM-CO", 734, nullptr, {"0", "1", "1"}, "ER.par", "75112345", "CAS", "C"},
      {"OPTAM et OPTAM-CO, CO avant", 734, "C", {"0", "1", "1"}, "ER.par", "75112345", "CAS", "C"},
      {"OPTAM seul", 734, "C", {"0", "1", "0"}, "ER.par", "75112345", "CAS", "O"},
      {"aucun et OPTAM", 734, nullptr, {"1", "1", "0"}, "ER.par", "75112345", "CAS", "O"},
      {"ACS les deux",
       834,
       nullptr,
       {"1", "1"},
       "Quorvane.ini",
       "Paramètres"_w.data(),
       "ACS_AMC_classique",
       "O"},
  };
  // With dialog capture on, a call that needs an answer stops with "ESaisie interrompue". A second
  // call reads the answer from Dialog.par.
  config("Paramètres"_w, "Capture_Dialogues", "O");
  Praticien("MARTIN", "75112345", "01");
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    // Each case is an interaction of its own, its dialog not yet exported.
    ASSERT_TRUE(qvtest::Effacer(chemin("Dialog.par")));
    qv::ReinitialiserCapture();
    // ER.par is deleted and optionally reseeded with a previous CAS, showing that the earlier
    // choice does not change how the ticks are read.
    ASSERT_TRUE(qvtest::Effacer(programme("ER.par")));
    if (c.cas) ecrire(programme("ER.par"), std::string("[75112345]\r\nCAS=") + c.cas + "\r\n");
    Appel("", c.commande);
    ASSERT_EQ(codeRetour(), "ESaisie interrompue");
    std::string err;
    // Each tick becomes the Valeur of Control_1, Control_2 and so on, in the order of `c.cases`.
    for (std::size_t i = 0; i < c.cases.size(); ++i)
      ASSERT_TRUE(plat::ecrireProfil(chemin("Dialog.par"), "Control_" + std::to_string(i + 1),
                                     "Valeur", c.cases[i], &err))
          << err;
    Appel("", c.commande);
    EXPECT_EQ(cle(programme(c.fichier), c.section, c.cle), c.attendu);
  }
}

TEST_F(Complements, ModeACS834) {
  ui.attendreDialogue("ACS", {}, plat::IDOK);  // nothing ticked: nothing written
  Menu(834);
  // Accepting with nothing ticked leaves the setting absent instead of writing "N".
  EXPECT_EQ(cle(fichierConfig(), "Paramètres"_w, "ACS_AMC_classique"), "<absent>");
  ui.attendreDialogue("ACS", {{331, "1"}}, plat::IDOK);
  Menu(834);
  EXPECT_EQ(cle(fichierConfig(), "Paramètres"_w, "ACS_AMC_classique"), "O");
  ui.attendreDialogue("ACS", {{330, "1"}}, plat::IDOK);  // exclusive: unticks the other
  Menu(834);
  EXPECT_EQ(cle(fichierConfig(), "Paramètres"_w, "ACS_AMC_classique"), "N");
  // The boxes are preset as the invoicing reads the setting: "o" written by
  // hand is "AMC classique", kept when the dialog is accepted as it is.
  config("Paramètres"_w, "ACS_AMC_classique", "o");
  ui.attendreDialogue("ACS", {}, plat::IDOK);
  Menu(834);
  EXPECT_EQ(cle(fichierConfig(), "Paramètres"_w, "ACS_AMC_classique"), "O");
}

TEST_F(Complements, CaisseEtInstallation113) {
  ui.attendreDialogue("installation",
                      {{350, "751"}, {370, "5"}, {371, "9"}, {372, "2020"}, {330, "1"}},
                      plat::IDOK);
  // Day 5, month 9 and year 2020 are stored as "05/09/20", and ticking 330 writes the zone value.
  Menu(113);
  EXPECT_EQ(cle(fichierConfig(), "PS", "Caisse"), "751");
  EXPECT_EQ(cle(fichierConfig(), "PS", "Date_installation"), "05/09/20");
  EXPECT_EQ(cle(fichierConfig(), "PS", "Zone"), "sous_médicalisée"_w);
  // Unticking 330 removes the Zone key, while the installation date from the first call is kept.
  ui.attendreDialogue("installation", {{330, "0"}}, plat::IDOK);
  Menu(113);
  EXPECT_EQ(cle(fichierConfig(), "PS", "Zone"), "<absent>");
  EXPECT_EQ(cle(fichierConfig(), "PS", "Date_installation"), "05/09/20");
}

TEST_F(Complements, Executant35) {
  // Numéro holds nine characters with no Clé, so the executant is refused as invalid before any
  // form opens.
  ecrire(chemin("PS.par"), "[PS_sous_traitant]\r\nNom=ROUX\r\nNuméro=131234567\r\n"_w);
  Appel("H", 35);
  EXPECT_EQ(codeRetour(), "EErreur de saisie");
  EXPECT_EQ(cle(chemin("Erreurs.par"), "Erreur", "Titre"), "Champ de donnée PS invalide"_w);

  // With Structure set to ANCIENNE, the executant is read from section PS_Aux of PS.par instead of
  // PS_sous_traitant.
  config("PS_sous_traitant", "Structure", "ANCIENNE");
  ecrire(chemin("PS.par"),
         "[PS_Aux]\r\nNom=ROUX\r\nNuméro=13123456\r\nClé=7\r\nCode_spécialité=26\r\n"_w);
  Appel("H", 35);
  EXPECT_EQ(codeRetour(), "");  // a form: the caller's command 11 ends the interaction
  EXPECT_EQ(cle(fichierConfig(), "PS_Aux", "Nom"), "ROUX");
  EXPECT_EQ(cle(fichierConfig(), "PS_sous_traitant", "Code_spécialité"_w), "26");
  // Structure is removed from PS_sous_traitant and appears present but empty under PS_Aux.
  EXPECT_EQ(cle(fichierConfig(), "PS_sous_traitant", "Structure"), "<absent>");
  EXPECT_EQ(cle(fichierConfig(), "PS_Aux", "Structure"), "");
}

// ---- Command 88 -------------------------------------------------------------------------------

TEST_F(Complements, EtatDesCartes88) {
  struct Cas {
    const char* id;
    bool cps, vitale;
    const char* parametre;
    const char* code;
  };
  // The code is "?" followed by O or N for the CPS, then for Vitale. An unknown letter acts like
  // no parameter, and "0" returns "?" alone. "R" adds the national identifier, and "F" adds the
  // billing number with its key, 75112345 plus 3.
  const Cas cas[] = {
      {"aucune", false, false, "", "?NN"},          {"cps-seule", true, false, "", "?ON"},
      {"lettre-inconnue", true, false, "Z", "?ON"}, {"deux", true, true, "X", "?OO"},
      {"vitale-seule", false, true, "", "?NO"},     {"zero", true, true, "0", "?"},
      {"reference", false, false, "Eabc", "?"},     {"R-sans", false, false, "R", "?N"},
      {"R", true, false, "R", "?O810005555555"},    {"F-sans", false, true, "F", "?N"},
      {"F", true, false, "F", "?O751123453"},       {"P-sans-agent", false, false, "P", "?E"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    qv::EffacerImageCps();
    qv::EffacerImagesVitale();
    if (c.cps) Praticien("MARTIN", "75112345", "01");
    // Any non-empty Vitale image counts as a read card here.
    if (c.vitale) qv::g_cartes.carteVitale.octets = "x";
    Appel(c.parametre, 88);
    EXPECT_EQ(codeRetour(), c.code);
  }
  // Only the "Eabc" case sets the caller reference; the later cases R, F and P leave it as "abc".
  EXPECT_EQ(qv::ReferenceAppelant(), "abc");
}

}  // namespace
