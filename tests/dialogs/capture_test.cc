// Tests of dialog capture: the exported Dialog.par against its golden copy,
// the interrupted interaction, the import of the caller's answers (valid,
// invalid field n, OK refusal, cancel, check boxes, refresh), the life cycle
// of the dialog files, the password answer deleted at once, the escaped HTML
// hints and page, and the dialog shown when capture is off.
#include "dialogs/capture.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/interaction.h"
#include "dialogs/controleur.h"
#include "dialogs/dialogue.h"
#include "dialogs/validation.h"
#include "tests/dossier_module.h"
#include "tests/exchange/fixture_echange.h"

namespace {

using namespace plat::litteraux;
using qvtest::w;

// Its value shows in traces as Mode_SSV=5, and its letter prefixes the launch parameter, so
// lancer(kModeV, "123") is traced as Param=V123.
constexpr uint32_t kModeV = 0x00000005;  // letter V, from a caller
// A different mode from kModeV, so a launch with it counts as another interaction; its exported
// Commande key reads C123 for parameter 123.
constexpr uint32_t kModeC = 0x00100001;  // letter C, from a caller

// Each test starts with dialog and error capture switched on, both global states reset and a
// caller's interaction launched in mode V with parameter 123. Without that launch, Executer shows
// the dialog instead of capturing it (see SansCaptureLeDialogueEstMontre).
class Capture : public qvtest::FixtureEchange {
 protected:
  void SetUp() override {
    FixtureEchange::SetUp();
    parametre("Capture_Dialogues", "O");
    parametre("Capture_Erreurs", "O");
    // Resetting capture and description here and again in TearDown keeps pending dialog
    // bookkeeping and fields from one test out of the next.
    qv::ReinitialiserCapture();
    qv::SSVDlgBox_Reinitialiser();
    lancer(kModeV, "123");
  }
  void TearDown() override {
    qv::SSVDlgBox_Reinitialiser();
    qv::ReinitialiserCapture();
    FixtureEchange::TearDown();
  }

  // A new launch of an interaction by the caller.
  static void lancer(uint32_t mode, std::string_view parametreLancement) {
    // Writes the shared g_interaction directly, as a caller's launch would. A relaunch with the
    // same mode and parameter, followed by the same description and title, is how a test delivers
    // the caller's answer to a dialog that was stopped.
    qv::g_interaction.interactEnCours = true;
    qv::g_interaction.modeSsv = mode;
    qv::g_interaction.modeInitial = mode;
    qv::g_interaction.parametre = std::string(parametreLancement);
    // Cleared so that a later check of erreurEnAttente only sees an error raised after this
    // launch.
    qv::g_interaction.erreurEnAttente = false;
  }

  // Text 100 (required, caption), check box 200, integer 300, date 400
  // (real date), in that export order.
  void decrire() {
    // Reset first so that repeated calls, as in the import loop, rebuild the same dialog from
    // scratch instead of adding to the previous one.
    qv::SSVDlgBox_Reinitialiser();
    qv::SSVDlgBox_Labels(1);
    qv::SSVDlgBox_Textes(1, 100);
    qv::SSVDlgBox_Cases(1, 200);
    qv::SSVDlgBox_Entiers(1, 300);
    qv::SSVDlgBox_Dates(1, 400);
    // Set just before TexteRect so that it becomes the caption of text 0, the next field placed.
    qv::SSVDlgBox_Label(0, "Nom :");
    qv::SSVDlgBox_TexteRect(0, 50, 10, 80, 12, 0);
    qv::SSVDlgBox_TexteObligatoire(0, true);
    qv::SSVDlgBox_Texte(0, "Dupont");
    qv::SSVDlgBox_CaseRect(0, "Urgence", 10, 30, 80, 12, 0);
    qv::SSVDlgBox_Case(0, 1);
    qv::SSVDlgBox_EntierRect(0, 10, 50, 40, 12, 0);
    // A zero is refused for this kind, as the import case "entier 0 pour genre 2" shows with field
    // n° 3.
    qv::SSVDlgBox_Entier(0, 3, qv::kGenreStrict);
    qv::SSVDlgBox_DateRect(0, 10, 70, 60, 12, 0);
    // This kind demands a real calendar date, so an answer of 31/02/2003 is refused as field n° 4.
    qv::SSVDlgBox_Date(0, 20240115, qv::kGenrePositif);
    // Accepts with 1 unless text 0 is "refus". It then refuses with 0 and leaves a message, which
    // the import writes as the Erreurs.par Message under the title "Champ de donnée invalide".
    qv::SSVDlgBox_RappelValidation([](std::string* message) {
      if (qv::g_dialogue.textes[0].texte != "refus") return 1;
      *message = w("Nom refusé"_w);
      return 0;
    });
  }

  // Reads key c from section Erreur of Erreurs.par, where a stopped or refused dialog leaves its
  // title and message.
  std::string erreur(std::string_view c) { return cle(fichier("Erreurs.par"), "Erreur", c); }
  void repondre(const std::string& nom, std::string_view section, std::string_view c,
                std::string_view valeur) {
    std::string err;
    // Stands in for the caller editing the exported file. ASSERT_TRUE in a void helper only leaves
    // the helper, but the failure still fails the test.
    ASSERT_TRUE(plat::ecrireProfil(fichier(nom), section, c, valeur, &err)) << err;
  }
  bool existe(std::string_view nom) { return plat::existeFichier(fichier(nom)); }
};

// Uses every field family, several counts, a size, label kinds, plain and toggled lists, a masked
// integer, decimals and an action. The exported Dialog.par is then compared byte for byte with the
// golden copy, so any change to the export format shows up here.
TEST_F(Capture, DialogParDeReference) {
  qv::SSVDlgBox_Labels(4);
  qv::SSVDlgBox_Textes(3, 100);
  qv::SSVDlgBox_Cases(2, 200);
  qv::SSVDlgBox_Entiers(2, 300);
  qv::SSVDlgBox_Reels(1, 400);
  qv::SSVDlgBox_Dates(2, 500);
  qv::SSVDlgBox_Actions(1, 600);
  qv::SSVDlgBox_Taille(220, 160);
  qv::SSVDlgBox_LabelGenre(0, qv::kIconeQuestion);
  qv::SSVDlgBox_Label(1, "Patient\r\n\xE0 saisir");
  qv::SSVDlgBox_LabelGenre(2, -1);
  qv::SSVDlgBox_Label(2, "Cadre");
  qv::SSVDlgBox_Label(3, "Nom :");
  qv::SSVDlgBox_TexteRect(0, 50, 10, 80, 12, 0);
  qv::SSVDlgBox_Texte(0, "Dupont & fils");
  qv::SSVDlgBox_TexteRect(1, 50, 25, 80, 60, 0);
  qv::SSVDlgBox_TexteListe(1, "a<b+\"q\",R\xE9gime");
  qv::SSVDlgBox_TexteRect(2, 50, 40, 80, 60, 1);
  // The toggle is set before the list is given, as in DoubleClicDansUneListeValide, where this
  // order yields a list control.
  qv::SSVDlgBox_TexteListeBascule(2);
  qv::SSVDlgBox_TexteListe(2, "Un$Deux");
  qv::SSVDlgBox_Texte(2, "Deux");
  qv::SSVDlgBox_CaseRect(0,
                         "Coch\xE9"
                         "e",
                         10, 55, 80, 12, 0);
  qv::SSVDlgBox_Case(0, 1);
  qv::SSVDlgBox_CaseRect(1, "Vide", 10, 70, 80, 12, 1);
  qv::SSVDlgBox_Entier(0, -4, qv::kGenreQuelconque);
  qv::SSVDlgBox_Entier(1, 1234, qv::kGenreStrict);
  qv::SSVDlgBox_EntierMasque(1, true);
  qv::SSVDlgBox_Reel(0, 12.5, qv::kGenrePositif);
  qv::SSVDlgBox_ReelDecimales(0, 2);
  qv::SSVDlgBox_Date(0, 20240229, qv::kGenrePositif);
  qv::SSVDlgBox_ActionRect(0, "Chercher", 10, 90, 40, 14, 0);

  // A captured dialog is not shown: the run stops at once and returns 0, like a cancel.
  EXPECT_EQ(qv::SSVDlgBox_Executer("Saisie patient"), 0);
  std::string attendu;
  ASSERT_TRUE(plat::lireFichier(QV_SOURCE_DIR "/tests/dialogs/golden/Dialog.par", &attendu));
  EXPECT_EQ(contenu(fichier("Dialog.par")), attendu);
  // The interaction ends in error until the caller answers.
  EXPECT_EQ(erreur("Message"), "Saisie interrompue");
  EXPECT_EQ(erreur("Titre"), w("Dialogue à remplir"_w));
  EXPECT_TRUE(qv::g_interaction.erreurEnAttente);
  EXPECT_TRUE(qv::g_capture.enAttente);
  ASSERT_FALSE(traces.empty());
  // The first trace records the title, the mode and the parameter with the mode's letter in front.
  EXPECT_EQ(traces[0],
            ">> SSVDlgBox_expimp (Saisie patient) Mode_SSV=5, Param=V123 (en cours : 0, )");
}

// With cancel as the default button, the OK text "Valider" is written as Bouton_2, and no Bouton_1
// text is written because the cancel text is empty.
TEST_F(Capture, ModeAnnulerParDefautInverseLesBoutons) {
  decrire();
  qv::SSVDlgBox_Boutons("Valider", "");
  qv::SSVDlgBox_BoutonDefaut(qv::kBoutonDefautAnnuler);
  EXPECT_EQ(qv::SSVDlgBox_Executer("Boutons"), 0);
  // cle yields "<absent>" here for a key that the export did not write.
  EXPECT_EQ(cle(fichier("Dialog.par"), "Bouton_1", "Texte"), "<absent>");
  EXPECT_EQ(cle(fichier("Dialog.par"), "Bouton_2", "Texte"), "Valider");
}

// Each case runs a full round trip: export and stop, write the caller's answers into Dialog.par,
// relaunch with the same description and title, then check the result, the error and whether the
// answer was set aside.
TEST_F(Capture, ImportDesReponses) {
  struct Cas {
    const char* id;
    std::vector<std::pair<std::string, std::string>> reponses;  // "Section/Cle", valeur
    int attendu;
    const char* titreErreur;  // nullptr: no error
    bool fichierGarde;        // the answer (set aside as Dialog_1.par) is still there
  };
  // Field n° 4 is the date, because the controls are exported as Control_1 to Control_4 in the
  // order text, check box, integer, date.
  const std::string kChampInvalide = w("Champ de donnée n° 4 invalide"_w);
  const std::string kRefus = w("Champ de donnée invalide"_w);
  // Cancel is answered by a value under Bouton_2, and when both buttons carry a value cancel wins.
  // A check box answer of "0" or "" both mean unchecked and still succeed.
  const Cas cas[] = {
      {"valide",
       {{"Control_1/Valeur", "Martin"},
        {"Control_2/Valeur", "1"},
        {"Control_3/Valeur", "12"},
        {"Control_4/Valeur", "01/02/2003"}},
       1,
       nullptr,
       true},
      {"date 31/02", {{"Control_4/Valeur", "31/02/2003"}}, 0, kChampInvalide.c_str(), false},
      {"entier 0 pour genre 2",
       {{"Control_3/Valeur", "0"}},
       0,
       "Champ de donn\xE9"
       "e n\xB0 3 invalide",
       false},
      {"texte obligatoire vide",
       {{"Control_1/Valeur", ""}},
       0,
       "Champ de donn\xE9"
       "e n\xB0 1 invalide",
       false},
      {"refus du rappel OK", {{"Control_1/Valeur", "refus"}}, 0, kRefus.c_str(), false},
      {"annuler", {{"Bouton_2/Valeur", "x"}}, 0, nullptr, true},
      {"OK et annuler : annuler",
       {{"Bouton_1/Valeur", "x"}, {"Bouton_2/Valeur", "x"}},
       0,
       nullptr,
       true},
      {"case 0 non cochee", {{"Control_2/Valeur", "0"}}, 1, nullptr, true},
      {"case vide non cochee", {{"Control_2/Valeur", ""}}, 1, nullptr, true},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    // Ends whatever interaction the previous case left, so each case starts from a first export.
    qv::FinInteractionDialogues();
    // Erreurs.par is deleted so that erreur() reads only what this case wrote.
    ASSERT_TRUE(qvtest::Effacer(fichier("Erreurs.par")));
    lancer(kModeV, "123");
    decrire();
    ASSERT_EQ(qv::SSVDlgBox_Executer("Patient"), 0);
    for (const auto& [ou, valeur] : c.reponses) {
      // Splits "Section/Cle" at its slash, for example "Control_4/Valeur" into section Control_4
      // and key Valeur.
      std::size_t barre = ou.find('/');
      repondre("Dialog.par", ou.substr(0, barre), ou.substr(barre + 1), valeur);
    }
    // The same launch and title is what lets Executer find the answer and import it instead of
    // exporting again.
    lancer(kModeV, "123");
    decrire();
    EXPECT_EQ(qv::SSVDlgBox_Executer("Patient"), c.attendu);
    if (c.titreErreur) {
      EXPECT_TRUE(qv::g_interaction.erreurEnAttente);
      EXPECT_EQ(erreur("Titre"), c.titreErreur);
    } else {
      EXPECT_FALSE(qv::g_interaction.erreurEnAttente);
    }
    // A taken answer is renamed Dialog_1.par. A refused one is not kept, and Dialog.par itself is
    // never left behind.
    EXPECT_EQ(existe("Dialog_1.par"), c.fichierGarde);
    EXPECT_FALSE(existe("Dialog.par"));
    if (std::string(c.id) == "valide") {
      std::string nom;
      EXPECT_TRUE(qv::SSVDlgBox_TexteLire(0, &nom, 64));
      EXPECT_EQ(nom, "Martin");
      EXPECT_EQ(qv::SSVDlgBox_EntierLire(0), 12);
      // The answer 01/02/2003 is read day first, giving 20030201.
      EXPECT_EQ(qv::SSVDlgBox_DateLire(0), 20030201);
    }
    const std::string id = c.id;
    if (id == "date 31/02") {
      EXPECT_EQ(erreur("Message"), "Erreur de saisie");
    }
    if (id == "refus du rappel OK") {
      EXPECT_EQ(erreur("Message"), w("Nom refusé"_w));
    }
    // The prefix test picks both check box cases: the box was exported checked, yet both answers
    // read back as 0.
    if (id.rfind("case", 0) == 0) {
      EXPECT_EQ(qv::SSVDlgBox_CaseLire(0), 0);
    }
  }
}

// The change callback runs when the imported answer alters text 100. It sets the integer to 99 and
// asks for a refresh, so the dialog is exported again with the answer and the new value, and the
// run stops once more.
TEST_F(Capture, UnRappelQuiDemandeUneActualisationRenvoieLeDialogue) {
  int appels = 0;
  auto decrireAvecRappel = [&] {
    decrire();
    // Counts its calls, so the test can show it runs once, during the import that changed text
    // 100.
    qv::SSVDlgBox_RappelModification([&appels](int id, std::vector<int>*) {
      ++appels;
      if (id == 100) {
        qv::SSVDlgBox_Entier(0, 99, qv::kGenreStrict);
        qv::SSVDlgBox_Actualiser();
      }
    });
  };
  decrireAvecRappel();
  ASSERT_EQ(qv::SSVDlgBox_Executer("Patient"), 0);
  repondre("Dialog.par", "Control_1", "Valeur", "Martin");

  lancer(kModeV, "123");
  decrireAvecRappel();
  EXPECT_EQ(qv::SSVDlgBox_Executer("Patient"), 0);
  EXPECT_EQ(appels, 1);
  EXPECT_EQ(erreur("Message"), "Saisie interrompue");
  // No Dialog_1.par, because the answer was folded into the refreshed export instead of being set
  // aside.
  EXPECT_FALSE(existe("Dialog_1.par"));
  EXPECT_EQ(cle(fichier("Dialog.par"), "Dialogue", "Actualisation"), "1");
  EXPECT_EQ(cle(fichier("Dialog.par"), "Control_1", "Valeur"), "Martin");
  EXPECT_EQ(cle(fichier("Dialog.par"), "Control_3", "Valeur"), "99");

  // The refreshed answer is taken without running the callbacks again.
  lancer(kModeV, "123");
  decrireAvecRappel();
  // Actualisation=1 in the answered file makes the import take its values as they stand. The
  // callbacks stay silent, the run succeeds and the integer keeps 99.
  EXPECT_EQ(qv::SSVDlgBox_Executer("Patient"), 1);
  EXPECT_EQ(appels, 1);
  EXPECT_EQ(qv::SSVDlgBox_EntierLire(0), 99);
}

// Walks the dialog files through one interaction and then through a change of interaction. Answers
// are matched by dialog title, set-aside answers are numbered Dialog_1.par, Dialog_2.par, and a
// new interaction or a successful end removes them.
TEST_F(Capture, CycleDeVieDesFichiers) {
  // Two dialogs in one interaction: each answer is found by its title.
  decrire();
  ASSERT_EQ(qv::SSVDlgBox_Executer("Premier"), 0);
  lancer(kModeV, "123");
  decrire();
  EXPECT_EQ(qv::SSVDlgBox_Executer("Premier"), 1);  // Dialog_1.par, its values as exported
  EXPECT_TRUE(existe("Dialog_1.par"));
  decrire();
  // A second title in the same interaction has no answer yet, so it is exported as a new
  // Dialog.par and the run stops.
  EXPECT_EQ(qv::SSVDlgBox_Executer("Second"), 0);
  EXPECT_TRUE(existe("Dialog.par"));
  // The end of an interaction stopped on a captured dialog keeps the files.
  qv::FinInteractionDialogues();
  EXPECT_TRUE(existe("Dialog.par"));
  lancer(kModeV, "123");
  decrire();
  EXPECT_EQ(qv::SSVDlgBox_Executer("Premier"), 1);
  // After the relaunch the next set-aside file is numbered 2.
  EXPECT_TRUE(existe("Dialog_2.par"));
  // Two dialogs with the same title: the first answer found serves both.
  decrire();
  EXPECT_EQ(qv::SSVDlgBox_Executer("Premier"), 1);
  decrire();
  EXPECT_EQ(qv::SSVDlgBox_Executer("Second"), 1);

  // Another interaction deletes every pending dialog file.
  lancer(kModeC, "123");
  decrire();
  EXPECT_EQ(qv::SSVDlgBox_Executer("Autre"), 0);
  EXPECT_FALSE(existe("Dialog_1.par"));
  EXPECT_FALSE(existe("Dialog_2.par"));
  EXPECT_EQ(cle(fichier("Dialog.par"), "Dialogue", "Titre"), "Autre");
  EXPECT_EQ(cle(fichier("Dialog.par"), "Dialogue", "Commande"), "C123");

  // A successful end deletes them and forgets the interaction.
  lancer(kModeC, "123");
  decrire();
  EXPECT_EQ(qv::SSVDlgBox_Executer("Autre"), 1);
  // After a run that returned 1, ending the interaction removes the set-aside files and clears
  // g_capture.enregistree.
  qv::FinInteractionDialogues();
  EXPECT_FALSE(existe("Dialog_1.par"));
  EXPECT_FALSE(qv::g_capture.enregistree);
}

// Sub-commands of one letter are interactions of their own: the answer to a
// dialog of one is never taken by another, and its files do not pile up.
TEST_F(Capture, LaSousCommandeDistingueLesInteractions) {
  // lancer leaves sousCommande untouched, so it is set afterwards. It is written between the mode
  // letter and the parameter, giving CI123.
  auto lancerSous = [](char sousCommande) {
    lancer(kModeC, "123");
    qv::g_interaction.sousCommande = sousCommande;
  };
  lancerSous('I');
  decrire();
  ASSERT_EQ(qv::SSVDlgBox_Executer("Titre"), 0);
  EXPECT_EQ(cle(fichier("Dialog.par"), "Dialogue", "Commande"), "CI123");
  // The caller answers it, then launches another sub-command with the same rest.
  repondre("Dialog.par", "Control_1", "Valeur", "Martin");
  lancerSous('5');
  decrire();
  // The CI answer sits in Dialog.par, yet C5 ignores it and exports its own dialog, and nothing is
  // set aside.
  EXPECT_EQ(qv::SSVDlgBox_Executer("Titre"), 0) << "the answer of CI is not for C5";
  EXPECT_FALSE(existe("Dialog_1.par"));
  EXPECT_EQ(cle(fichier("Dialog.par"), "Dialogue", "Commande"), "C5123");
  // Relaunched, C5 takes its own answer.
  repondre("Dialog.par", "Control_1", "Valeur", "Durand");
  lancerSous('5');
  decrire();
  EXPECT_EQ(qv::SSVDlgBox_Executer("Titre"), 1);
  EXPECT_EQ(qv::g_dialogue.textes[0].texte, "Durand");
}

// A masked integer is exported with an empty value, and its default 4321 appears nowhere in the
// file. The caller's answer 1234 is then imported, and by the time the OK callback runs neither
// Dialog.par nor Dialog_1.par exists any more.
TEST_F(Capture, UneReponseAvecMotDePasseEstSupprimeeAussitot) {
  qv::SSVDlgBox_Entiers(1, 300);
  qv::SSVDlgBox_Entier(0, 4321, qv::kGenreStrict);
  qv::SSVDlgBox_EntierMasque(0, true);
  ASSERT_EQ(qv::SSVDlgBox_Executer("Code porteur"), 0);
  EXPECT_EQ(cle(fichier("Dialog.par"), "Control_1", "Valeur"), "");
  EXPECT_EQ(contenu(fichier("Dialog.par")).find("4321"), std::string::npos);
  repondre("Dialog.par", "Control_1", "Valeur", "1234");

  lancer(kModeV, "123");
  // This test never called decrire, so the relaunch rebuilds its single masked integer by hand,
  // with the same title as the export.
  qv::SSVDlgBox_Reinitialiser();
  qv::SSVDlgBox_Entiers(1, 300);
  qv::SSVDlgBox_Entier(0, 0, qv::kGenreStrict);
  qv::SSVDlgBox_EntierMasque(0, true);
  bool fichierPresent = true;
  qv::SSVDlgBox_RappelValidation([&](std::string*) {
    fichierPresent = existe("Dialog_1.par") || existe("Dialog.par");
    return 1;
  });
  EXPECT_EQ(qv::SSVDlgBox_Executer("Code porteur"), 1);
  EXPECT_EQ(qv::SSVDlgBox_EntierLire(0), 1234);
  EXPECT_FALSE(fichierPresent);
  // The answered value must not leak into any trace line either.
  for (const auto& t : traces) EXPECT_EQ(t.find("1234"), std::string::npos) << t;
}

TEST_F(Capture, LesIndicationsHtmlEtLaPageSontEchappees) {
  std::string pages = dir_ + "/pages";
  ASSERT_TRUE(plat::creerDossier(pages));
  // Points the Pages directory at a test folder that holds the template Dialog0.htm and the
  // question page Dialogq.htm.
  config("Répertoires"_w, "Pages", pages);
  parametre("Export_Dialogues_html", "O");
  ecrire(pages + "/Dialog0.htm",
         "<h1>%/Dialog/Dialogue/Titre</h1>\t<p>%/Dialog/Label_1/Texte</p>"
         "<select>%/Dialog/Control_1/Liste_HTML</select> 100%");
  ecrire(pages + "/Dialogq.htm", "question");
  qv::SSVDlgBox_Labels(1);
  qv::SSVDlgBox_Label(0, "a<b\n& c");
  qv::SSVDlgBox_Textes(1, 100);
  qv::SSVDlgBox_TexteListe(0, "x\"y+<z>");
  ASSERT_EQ(qv::SSVDlgBox_Executer("T<1>"), 0);
  // The list "x\"y+<z>" is split on "+" into escaped options, and a prompt option comes first. The
  // raw Liste key next to it keeps the text unescaped.
  EXPECT_EQ(cle(fichier("Dialog.par"), "Control_1", "Liste_HTML"),
            w("<option value=\"&gt; Sélectionner un item :\">&gt; Sélectionner un item :</option>"
              "<option value=\"x&quot;y\">x&quot;y</option>"
              "<option value=\"&lt;z&gt;\">&lt;z&gt;</option>"_w));
  EXPECT_EQ(cle(fichier("Dialog.par"), "Control_1", "Liste"), "x\"y+<z>");
  EXPECT_EQ(contenu(fichier("Dialog.html")),
            w("<h1>T&lt;1&gt;</h1><p>a&lt;b<br>&amp; c</p><select>"
              "<option value=\"&gt; Sélectionner un item :\">&gt; Sélectionner un item :</option>"
              "<option value=\"x&quot;y\">x&quot;y</option>"
              "<option value=\"&lt;z&gt;\">&lt;z&gt;</option></select> 100%"_w));

  // The question icon on the first label picks its own page.
  lancer(kModeV, "123");
  // The description from the first half is kept, so only the first label's icon changes, and the
  // page becomes the plain Dialogq.htm template.
  qv::SSVDlgBox_LabelGenre(0, qv::kIconeQuestion);
  ASSERT_EQ(qv::SSVDlgBox_Executer("Question"), 0);
  EXPECT_EQ(contenu(fichier("Dialog.html")), "question");
}

// With Capture_Dialogues set to N, the scripted interface must receive the dialog: it sets field
// 100 to Martin and presses OK, the run returns 1 and no Dialog.par is written.
TEST_F(Capture, SansCaptureLeDialogueEstMontre) {
  parametre("Capture_Dialogues", "N");
  decrire();
  ui.attendreDialogue("Patient", {{100, "Martin"}}, plat::IDOK);
  EXPECT_EQ(qv::SSVDlgBox_Executer("Patient"), 1);
  EXPECT_FALSE(existe("Dialog.par"));
  // Nor is anything captured outside a caller's interaction.
  parametre("Capture_Dialogues", "O");
  // Capture is on again, but with no caller's interaction in progress the dialog is still shown,
  // and a cancel returns 0.
  qv::g_interaction.interactEnCours = false;
  ui.attendreDialogue("Patient", {}, plat::IDCANCEL);
  EXPECT_EQ(qv::SSVDlgBox_Executer("Patient"), 0);
  EXPECT_FALSE(existe("Dialog.par"));
}

// With FluxXML on, the export also writes Dialog.xml. The caller can answer there: the XML answer
// is converted and then deleted, and the text field takes the new value.
TEST_F(Capture, EnFluxXmlLeDialogueEstAussiEnXml) {
  parametre("FluxXML", "O");
  decrire();
  ASSERT_EQ(qv::SSVDlgBox_Executer("Patient"), 0);
  EXPECT_TRUE(existe("Dialog.xml"));
  // The caller answers in XML: converted, then deleted.
  std::string xml = contenu(fichier("Dialog.xml"));
  std::size_t pos = xml.find("Dupont");
  ASSERT_NE(pos, std::string::npos);
  // The 6 replaces the six characters of "Dupont" with "Martin" in place, so the rest of the XML
  // stays as exported.
  xml.replace(pos, 6, "Martin");
  ecrire(fichier("Dialog.xml"), xml);
  lancer(kModeV, "123");
  decrire();
  EXPECT_EQ(qv::SSVDlgBox_Executer("Patient"), 1);
  EXPECT_FALSE(existe("Dialog.xml"));
  EXPECT_EQ(qv::g_dialogue.textes[0].texte, "Martin");
}

// A malformed XML answer is never replaced by the dialog's own values: the
// interaction ends in error, the answer is kept aside, and the next good
// answer is taken.
TEST_F(Capture, UneReponseXmlIllisibleEstRefuseeEtMiseDeCote) {
  parametre("FluxXML", "O");
  decrire();
  ASSERT_EQ(qv::SSVDlgBox_Executer("Patient"), 0);
  std::string xml = contenu(fichier("Dialog.xml"));
  std::size_t pos = xml.find("Dupont");
  ASSERT_NE(pos, std::string::npos);
  xml.replace(pos, 6, "Martin");
  const std::string malForme = xml.substr(0, xml.size() - 5);  // cut inside the root's end tag
  ecrire(fichier("Dialog.xml"), malForme);

  lancer(kModeV, "123");
  decrire();
  // The unreadable answer is refused: the run returns 0, the text is not taken, an error is
  // pending, and its message names both the copy Dialog.xm_ and Dialog.xml.
  EXPECT_EQ(qv::SSVDlgBox_Executer("Patient"), 0);
  EXPECT_NE(qv::g_dialogue.textes[0].texte, "Martin");
  EXPECT_TRUE(qv::g_interaction.erreurEnAttente);
  EXPECT_EQ(erreur("Titre"), w("Dialogue à remplir"_w));
  EXPECT_NE(erreur("Message").find("Dialog.xm_"), std::string::npos) << erreur("Message");
  EXPECT_NE(erreur("Message").find("Dialog.xml"), std::string::npos) << erreur("Message");
  EXPECT_EQ(contenu(fichier("Dialog.xm_")), malForme);
  // The dialog waits for a new answer; its own values are no answer.
  EXPECT_EQ(cle(fichier("Dialog.par"), "Control_1", "Valeur"), "Dupont");
  // No Actualisation key, so this Dialog.par is not a refreshed answer that the next run would
  // take as it stands.
  EXPECT_EQ(cle(fichier("Dialog.par"), "Dialogue", "Actualisation"), "<absent>");
  EXPECT_FALSE(existe("Dialog_1.par"));
  EXPECT_TRUE(existe("Dialog.xml"));

  // The caller answers again, well formed this time.
  ecrire(fichier("Dialog.xml"), xml);
  lancer(kModeV, "123");
  decrire();
  EXPECT_EQ(qv::SSVDlgBox_Executer("Patient"), 1);
  EXPECT_EQ(qv::g_dialogue.textes[0].texte, "Martin");
  EXPECT_FALSE(existe("Dialog.xml"));
}

}  // namespace
