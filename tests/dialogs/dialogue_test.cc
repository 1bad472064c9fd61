// Tests of the dialog description, the validators and the running dialog:
// slot limits, indexes beyond the count, captions, the field order, label
// wrapping, the validator table, OK enabled only when every field is valid,
// the change and OK callbacks, list double click, the buttons' layout, a run
// through the scripted user interface and a dialog opened from a callback.
#include "dialogs/dialogue.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dialogs/controleur.h"
#include "dialogs/validation.h"
#include "platform/ui.h"

namespace {

using qv::Famille;
using qv::RefChamp;

// Each test starts with an empty description and a scripted interface that reports any unexpected
// call as a test failure. TearDown checks through verifier that the script was played out before
// the interface is removed.
class Dialogue : public ::testing::Test {
 protected:
  void SetUp() override {
    qv::SSVDlgBox_Reinitialiser();
    ui.surEchec = [](const std::string& m) { ADD_FAILURE() << m; };
    plat::fixerUi(&ui);
  }
  void TearDown() override {
    std::string err;
    EXPECT_TRUE(ui.verifier(&err)) << err;
    plat::fixerUi(nullptr);
    qv::SSVDlgBox_Reinitialiser();
  }
  // Linear search by control id. It returns nullptr when no control has that id, which tests use
  // to check that a button was left out.
  static const plat::ControleUi* Trouver(const std::vector<plat::ControleUi>& v, int id) {
    for (const auto& c : v)
      if (c.id == id) return &c;
    return nullptr;
  }
  plat::UiScriptee ui;
};

// ---- Slots ------------------------------------------------------------------------------

TEST_F(Dialogue, LesTextesSontCoupesASonEmplacement) {
  // Each text setter is tried at its maximum, one below and one above. The stored length is min(n,
  // max), so max + 1 characters keep only max.
  struct Cas {
    const char* id;
    std::size_t max;
    std::function<void(const std::string&)> fixer;
    std::function<std::size_t()> lire;
  };
  // One label, check box and action exist so that index 0 is in range; a setter given an index
  // beyond the count does nothing.
  qv::SSVDlgBox_Labels(1);
  qv::SSVDlgBox_Cases(1, 200);
  qv::SSVDlgBox_Actions(1, 300);
  std::vector<Cas> cas = {
      {"titre", qv::kTitreDialogueMax, [](const std::string& s) { qv::SSVDlgBox_Titre(s); },
       [] { return qv::g_dialogue.titre.size(); }},
      {"police", qv::kNomPoliceMax, [](const std::string& s) { qv::SSVDlgBox_Police(9, s); },
       [] { return qv::g_dialogue.nomPolice.size(); }},
      {"ok", qv::kTexteBoutonMax, [](const std::string& s) { qv::SSVDlgBox_Boutons(s, s); },
       [] { return qv::g_dialogue.texteOk.size(); }},
      {"annuler", qv::kTexteBoutonMax, [](const std::string& s) { qv::SSVDlgBox_Boutons(s, s); },
       [] { return qv::g_dialogue.texteAnnuler.size(); }},
      {"label", qv::kTexteLibelleMax, [](const std::string& s) { qv::SSVDlgBox_Label(0, s); },
       [] { return qv::g_dialogue.libelles[0].texte.size(); }},
      {"case", qv::kTexteCaseMax,
       [](const std::string& s) { qv::SSVDlgBox_CaseRect(0, s, 0, 0, 10, 10, 0); },
       [] { return qv::g_dialogue.cases[0].texte.size(); }},
      {"action", qv::kTexteBoutonMax,
       [](const std::string& s) { qv::SSVDlgBox_ActionRect(0, s, 0, 0, 10, 10, 0); },
       [] { return qv::g_dialogue.actions[0].texte.size(); }},
  };
  for (const auto& c : cas) {
    for (std::size_t n : {c.max - 1, c.max, c.max + 1}) {
      SCOPED_TRACE(std::string(c.id) + " " + std::to_string(n));
      c.fixer(std::string(n, 'x'));
      EXPECT_EQ(c.lire(), std::min(n, c.max));
    }
  }
}

TEST_F(Dialogue, ChaqueChampTexteADroitAUnePartDuTampon) {
  qv::SSVDlgBox_Textes(4, 100);
  // Four text fields share kTamponTextes equally. A text that is too long is cut to one less than
  // the share, leaving room for the NUL.
  EXPECT_EQ(qv::TailleTamponTexte(), qv::kTamponTextes / 4);
  std::size_t tampon = qv::TailleTamponTexte();
  qv::SSVDlgBox_Texte(1, std::string(tampon + 10, 'a'));
  EXPECT_EQ(qv::g_dialogue.textes[1].texte.size(), tampon - 1);
  // The maximum can only be lowered.
  qv::SSVDlgBox_TexteMax(1, 5);
  // A later, larger maximum is ignored because the maximum can only go down, so 5 stays.
  qv::SSVDlgBox_TexteMax(1, 50);
  EXPECT_EQ(qv::g_dialogue.textes[1].max, 5u);
  // Copied out only when it fits, NUL included.
  qv::SSVDlgBox_Texte(0, "abcd");
  std::string out = "inchang\xE9";
  // "abcd" needs 5 bytes with its NUL, so a size of 4 fails and leaves out untouched, while 5
  // succeeds.
  EXPECT_FALSE(qv::SSVDlgBox_TexteLire(0, &out, 4));
  EXPECT_EQ(out, "inchang\xE9");
  EXPECT_TRUE(qv::SSVDlgBox_TexteLire(0, &out, 5));
  EXPECT_EQ(out, "abcd");
}

TEST_F(Dialogue, UnIndexHorsDuCompteNeFaitRien) {
  qv::SSVDlgBox_Textes(1, 100);
  qv::SSVDlgBox_Entiers(1, 200);
  qv::SSVDlgBox_Dates(1, 300);
  qv::SSVDlgBox_Texte(1, "x");
  qv::SSVDlgBox_Texte(-1, "x");
  qv::SSVDlgBox_Entier(1, 5, 0);
  qv::SSVDlgBox_Date(1, 20240101, 1);
  // With no label slots, Label(0) is ignored, so dernierLibelle keeps its -1 default.
  qv::SSVDlgBox_Label(0, "sans labels");
  EXPECT_EQ(qv::g_dialogue.textes[0].texte, "");
  EXPECT_EQ(qv::SSVDlgBox_EntierLire(1), 0);
  EXPECT_EQ(qv::SSVDlgBox_DateLire(1), 0);
  EXPECT_EQ(qv::g_dialogue.dernierLibelle, -1);
  // Other default-button modes are ignored.
  qv::SSVDlgBox_BoutonDefaut(3);
  EXPECT_EQ(qv::g_dialogue.boutonDefaut, qv::kBoutonDefautOk);
}

TEST_F(Dialogue, LeDernierLabelDevientLaLegendeDuChampPlaceEnsuite) {
  // Label 1 is the last one set, so the next placed field, text 0, takes it as caption. Text 1,
  // placed after, finds none left and gets -1.
  qv::SSVDlgBox_Labels(2);
  qv::SSVDlgBox_Textes(2, 100);
  qv::SSVDlgBox_Label(1, "Nom :");
  qv::SSVDlgBox_TexteRect(0, 10, 10, 50, 12, 0);
  qv::SSVDlgBox_TexteRect(1, 10, 30, 50, 12, 0);
  EXPECT_EQ(qv::g_dialogue.textes[0].libelle, 1);
  EXPECT_EQ(qv::g_dialogue.textes[1].libelle, -1);
}

TEST_F(Dialogue, LesChampsSuiventLeGroupePuisLaFamille) {
  qv::SSVDlgBox_Textes(1, 100);
  qv::SSVDlgBox_Cases(1, 200);
  qv::SSVDlgBox_Entiers(2, 300);
  qv::SSVDlgBox_Reels(1, 400);
  qv::SSVDlgBox_Dates(1, 500);
  qv::SSVDlgBox_Actions(1, 600);
  // The last argument of each Rect call is the group. Group 0 holds 200, 301, 500 and 600, group 1
  // holds 100 and 400, and group 2 holds 300, which yields the expected order.
  qv::SSVDlgBox_TexteRect(0, 0, 0, 1, 1, 1);
  qv::SSVDlgBox_CaseRect(0, "c", 0, 0, 1, 1, 0);
  qv::SSVDlgBox_EntierRect(0, 0, 0, 1, 1, 2);
  qv::SSVDlgBox_EntierRect(1, 0, 0, 1, 1, 0);
  qv::SSVDlgBox_ReelRect(0, 0, 0, 1, 1, 1);
  qv::SSVDlgBox_DateRect(0, 0, 0, 1, 1, 0);
  qv::SSVDlgBox_ActionRect(0, "a", 0, 0, 1, 1, 0);
  std::vector<int> ids;
  for (const RefChamp& r : qv::OrdreChamps()) ids.push_back(qv::IdChamp(r));
  EXPECT_EQ(ids, (std::vector<int>{200, 301, 500, 600, 100, 400, 300}));
  // A date owns three identifiers.
  RefChamp r;
  // One date owns 500, 501 and 502 for day, month and year, so 503 belongs to no field.
  ASSERT_TRUE(qv::TrouverChamp(502, &r));
  EXPECT_EQ(r.famille, Famille::Date);
  EXPECT_FALSE(qv::TrouverChamp(503, &r));
}

TEST_F(Dialogue, LeLabelAjusteCoupeAuPremierBlancApresLaLargeur) {
  // 4 dialog units per character: 16 units hold 4 characters.
  EXPECT_EQ(qv::AjusterTexte("aaaa bbbb cccc", 16), "aaaa\nbbbb\ncccc");
  // No break when a line break follows within a tenth of the width.
  std::string t = std::string(100, 'a') + " bbbbb\nc";
  // The width holds 100 characters. The first blank comes after them, but the line break follows
  // it within 6 characters, less than a tenth of the width, so nothing is broken.
  EXPECT_EQ(qv::AjusterTexte(t, 400), t);
  qv::SSVDlgBox_Labels(1);
  qv::SSVDlgBox_LabelRect(0, 5, 6, 0, 0);
  // "bbbbbb" is longer than the 4 characters that 16 units hold, but it has no blank, so it stays
  // whole. The rect then grows to the longest line, 6 characters, and to 3 lines.
  qv::SSVDlgBox_LabelAjuste(0, "aaaa bbbbbb cc", 16);
  EXPECT_EQ(qv::g_dialogue.libelles[0].texte, "aaaa\nbbbbbb\ncc");
  EXPECT_EQ(qv::g_dialogue.libelles[0].rect.x, 5);
  EXPECT_EQ(qv::g_dialogue.libelles[0].rect.cx, 6 * qv::kLargeurCaractere);
  EXPECT_EQ(qv::g_dialogue.libelles[0].rect.cy, 3 * qv::kHauteurLigne);
}

// ---- Validators ---------------------------------------------------------------------------

TEST(Validation, Dates) {
  // Kind 1 demands a real calendar date from 1800 to 2100 inclusive. Kind 0 also accepts 20230231
  // and 0. A negative value or a non-number is out of range for either kind.
  struct Cas {
    const char* id;
    const char* texte;
    int genre;
    int attendu;
  };
  const Cas cas[] = {
      {"31/02 reel", "20230231", 1, qv::kDateIrreelle},
      {"31/02 quelconque", "20230231", 0, qv::kDateValide},
      {"29/02/1900", "19000229", 1, qv::kDateIrreelle},
      {"29/02/2000", "20000229", 1, qv::kDateValide},
      {"29/02/2024", "20240229", 1, qv::kDateValide},
      {"29/02/2023", "20230229", 1, qv::kDateIrreelle},
      {"31/04", "20230431", 1, qv::kDateIrreelle},
      {"mois 13", "20231301", 1, qv::kDateIrreelle},
      {"jour 0", "20230100", 1, qv::kDateIrreelle},
      {"1799", "17991231", 1, qv::kDateIrreelle},
      {"1800", "18000101", 1, qv::kDateValide},
      {"2100", "21001231", 1, qv::kDateValide},
      {"2101", "21010101", 1, qv::kDateIrreelle},
      {"zero quelconque", "0", 0, qv::kDateValide},
      {"negatif", "-1", 0, qv::kDateHorsPlage},
      {"pas un nombre", "2023x", 0, qv::kDateHorsPlage},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    // Starts at -7 so that a valid case shows the parsed value was written back and equals its
    // text.
    long v = -7;
    EXPECT_EQ(qv::ControleDateStandard(c.texte, &v, c.genre), c.attendu);
    if (c.attendu == qv::kDateValide) {
      EXPECT_EQ(std::to_string(v), c.texte);
    }
  }
}

TEST(Validation, EntiersEtReels) {
  // Kind 0 accepts any integer, kind 1 refuses negatives and kind 2 refuses zero as well.
  // Surrounding blanks are allowed, but letters, an empty text and an overflowing number are
  // refused with 1.
  struct CasEntier {
    const char* id;
    const char* texte;
    int genre;
    int attendu;
    long valeur;
  };
  const CasEntier entiers[] = {
      {"negatif quelconque", "-5", 0, 0, -5},
      {"negatif genre 1", "-5", 1, 1, 0},
      {"zero genre 1", "0", 1, 0, 0},
      {"zero genre 2", "0", 2, 1, 0},
      {"un genre 2", "1", 2, 0, 1},
      {"blancs", " 42 ", 0, 0, 42},
      {"lettres", "12a", 0, 1, 0},
      {"vide", "", 0, 1, 0},
      {"trop grand", "99999999999999999999", 0, 1, 0},
  };
  for (const auto& c : entiers) {
    SCOPED_TRACE(c.id);
    long v = 0;
    EXPECT_EQ(qv::ControleEntierStandard(c.texte, &v, c.genre), c.attendu);
    if (c.attendu == 0) {
      EXPECT_EQ(v, c.valeur);
    }
  }
  struct CasReel {
    const char* id;
    const char* texte;
    int genre;
    int attendu;
    double valeur;
  };
  // Reals take a comma or a point as the decimal separator, and "1.5e" with no exponent digits is
  // refused.
  const CasReel reels[] = {
      {"virgule", "1,5", 2, 0, 1.5},  {"point", "-0.25", 0, 0, -0.25},
      {"zero genre 2", "0", 2, 1, 0}, {"negatif genre 1", "-0.5", 1, 1, 0},
      {"lettres", "1.5e", 0, 1, 0},
  };
  for (const auto& c : reels) {
    SCOPED_TRACE(c.id);
    double v = 0;
    EXPECT_EQ(qv::ControleReelStandard(c.texte, &v, c.genre), c.attendu);
    if (c.attendu == 0) {
      EXPECT_DOUBLE_EQ(v, c.valeur);
    }
  }
}

TEST(Validation, DatesUtilisateur) {
  long v = 0;
  // User dates are day/month/year with two-digit day and month. A two-digit year from 50 goes to
  // the 1900s and one up to 49 to the 2000s, so 49 gives 2049 and 50 gives 1950.
  EXPECT_TRUE(qv::LireDateUtilisateur("05/03/2008", &v));
  EXPECT_EQ(v, 20080305);
  EXPECT_TRUE(qv::LireDateUtilisateur("05/03/49", &v));
  EXPECT_EQ(v, 20490305);
  EXPECT_TRUE(qv::LireDateUtilisateur("05/03/50", &v));
  EXPECT_EQ(v, 19500305);
  EXPECT_FALSE(qv::LireDateUtilisateur("5/3/2008", &v));
  EXPECT_FALSE(qv::LireDateUtilisateur("05-03-2008", &v));
  EXPECT_EQ(qv::DateUtilisateur(20080305), "05/03/2008");
}

// ---- Running dialog ----------------------------------------------------------------------------

TEST_F(Dialogue, UnChampObligatoireVideGardeOkInactif) {
  // OK follows field validity: a required empty text keeps it off, one character turns it on, and
  // four characters against a maximum of 3 turn it off again. The controller's state and the OK
  // control's actif flag agree.
  qv::SSVDlgBox_Textes(1, 100);
  qv::SSVDlgBox_TexteObligatoire(0, true);
  qv::SSVDlgBox_TexteMax(0, 3);
  qv::ControleurDialogue c("Saisie");
  // Validity is computed by RevaliderTout, so it runs before okActif is first read.
  qv::RevaliderTout();
  EXPECT_FALSE(c.okActif());
  EXPECT_FALSE(Trouver(c.controles(), qv::kIdOk)->actif);
  c.modifier(100, "a");
  EXPECT_TRUE(c.okActif());
  EXPECT_TRUE(Trouver(c.controles(), qv::kIdOk)->actif);
  c.modifier(100, "abcd");  // longer than its maximum
  EXPECT_FALSE(c.okActif());
}

TEST_F(Dialogue, UneDateSeLitEnTroisPartiesSelonSonGenre) {
  qv::SSVDlgBox_Dates(2, 500);
  qv::SSVDlgBox_Date(0, 0, qv::kGenrePositif);
  qv::SSVDlgBox_Date(1, 0, qv::kGenreQuelconque);
  qv::ControleurDialogue c("Dates");
  qv::RevaliderTout();
  EXPECT_TRUE(c.okActif());  // empty optional dates
  // The first date is 500 to 502 and the second 503 to 505. 31/2/2023 is refused by the positive
  // kind but kept as 20230231 by the any kind, and changing day 500 to 28 makes OK active again.
  for (int id : {500, 503}) {
    c.modifier(id, "31");
    c.modifier(id + 1, "2");
    c.modifier(id + 2, "2023");
  }
  EXPECT_FALSE(qv::g_dialogue.dates[0].valide);
  EXPECT_TRUE(qv::g_dialogue.dates[1].valide);
  EXPECT_EQ(qv::SSVDlgBox_DateLire(1), 20230231);
  EXPECT_FALSE(c.okActif());
  c.modifier(500, "28");
  EXPECT_TRUE(c.okActif());
  EXPECT_EQ(qv::SSVDlgBox_DateLire(0), 20230228);
  // A part that is not at least 1 makes the date invalid.
  c.modifier(504, "0");
  EXPECT_FALSE(qv::g_dialogue.dates[1].valide);
  // The three edits sit at x, x + 15 and x + 30.
  qv::SSVDlgBox_DateRect(0, 40, 8, 60, 12, 0);
  // The control list is rebuilt on each call, so the DateRect set after the controller was made is
  // taken into account: month at 40 + 15, year at 40 + 30.
  auto v = c.controles();
  EXPECT_EQ(Trouver(v, 501)->x, 55);
  EXPECT_EQ(Trouver(v, 502)->x, 70);
  EXPECT_EQ(Trouver(v, 502)->cx, qv::kLargeurAnnee);
}

TEST_F(Dialogue, LeRappelDeModificationRechargeEtEfface) {
  qv::SSVDlgBox_Textes(2, 100);
  qv::SSVDlgBox_Entiers(1, 200);
  qv::SSVDlgBox_Entier(0, 7, 0);
  std::vector<int> vus;
  // Listed ids are reloaded from the description after the callback. A negative id, here -200,
  // clears that control's text, so the integer then reads 0.
  qv::SSVDlgBox_RappelModification([&vus](int id, std::vector<int>* controles) {
    vus.push_back(id);
    if (id == 100) {
      qv::SSVDlgBox_Texte(1, "recharg\xE9");
      controles->push_back(101);
      controles->push_back(-200);
    }
  });
  qv::ControleurDialogue c("Rappels");
  qv::RevaliderTout();
  c.modifier(200, "12");
  c.modifier(100, "x");
  EXPECT_EQ(vus, (std::vector<int>{200, 100}));
  auto v = c.controles();
  EXPECT_EQ(Trouver(v, 101)->texte, "recharg\xE9");
  EXPECT_EQ(Trouver(v, 200)->texte, "");
  EXPECT_EQ(qv::SSVDlgBox_EntierLire(0), 0);
  // An id that no field owns never reaches the callback.
  c.modifier(999, "inconnu");
  EXPECT_EQ(vus.size(), 2u);
}

TEST_F(Dialogue, LeRappelDeValidationDecideEtLaisseUnMessage) {
  qv::SSVDlgBox_Textes(1, 100);
  int appels = 0;
  // The first call refuses with 0 and the second accepts. Its 300-character message is cut to
  // kMessageValidationMax.
  qv::SSVDlgBox_RappelValidation([&appels](std::string* message) {
    ++appels;
    *message = std::string(300, 'm');
    return appels > 1 ? 1 : 0;
  });
  qv::ControleurDialogue c("OK");
  qv::RevaliderTout();
  EXPECT_FALSE(c.valider());
  EXPECT_EQ(qv::g_dialogue.message.size(), qv::kMessageValidationMax);
  EXPECT_TRUE(c.valider());
  // An invalid field keeps the callback from running at all.
  qv::SSVDlgBox_TexteObligatoire(0, true);
  qv::RevaliderTout();
  // A required empty text makes the dialog invalid, so valider refuses before the callback runs
  // and the count stays at 2.
  EXPECT_FALSE(c.valider());
  EXPECT_EQ(appels, 2);
}

TEST_F(Dialogue, DoubleClicDansUneListeValide) {
  qv::SSVDlgBox_Textes(1, 100);
  qv::SSVDlgBox_TexteListeBascule(0);
  // With the toggle, the list is shown as a list control whose items are split on "$".
  // Double-clicking item 1 picks "Deux" and validates the dialog as OK would.
  qv::SSVDlgBox_TexteListe(0, "Un$Deux$Trois");
  bool valide = false;
  qv::SSVDlgBox_RappelValidation([&valide](std::string*) {
    valide = true;
    return 1;
  });
  qv::ControleurDialogue c("Liste");
  auto v = c.controles();
  EXPECT_EQ(Trouver(v, 100)->genre, plat::ControleUi::Liste);
  EXPECT_EQ(Trouver(v, 100)->elements, (std::vector<std::string>{"Un", "Deux", "Trois"}));
  EXPECT_TRUE(c.doubleClic(100, 1));
  EXPECT_TRUE(valide);
  EXPECT_EQ(qv::g_dialogue.textes[0].texte, "Deux");
}

TEST_F(Dialogue, LesBoutonsSePlacentAutourDuCentre) {
  qv::SSVDlgBox_Taille(120, 80);
  qv::ControleurDialogue c("Boutons");
  auto v = c.controles();
  // Width 120 puts the centre at 60. OK ends 2 units left of it, cancel starts 2 units right at
  // 62, and both sit 18 units above the bottom.
  EXPECT_EQ(Trouver(v, qv::kIdOk)->x, 60 - 2 - 32);
  EXPECT_EQ(Trouver(v, qv::kIdOk)->y, 80 - 18);
  EXPECT_EQ(Trouver(v, qv::kIdAnnuler)->x, 62);
  // Without cancel text, a lone OK is centred.
  qv::SSVDlgBox_Boutons("OK", "");
  v = c.controles();
  EXPECT_EQ(Trouver(v, qv::kIdAnnuler), nullptr);
  // A lone OK is centred: 60 - 16 for the width it has here.
  EXPECT_EQ(Trouver(v, qv::kIdOk)->x, 60 - 16);
  // A long text widens its button.
  qv::SSVDlgBox_Boutons("Enregistrer", "");
  EXPECT_GT(Trouver(c.controles(), qv::kIdOk)->cx, qv::kLargeurBouton);
}

TEST_F(Dialogue, ExecuterPasseParLInterfaceScriptee) {
  qv::SSVDlgBox_Labels(1);
  qv::SSVDlgBox_Textes(1, 100);
  qv::SSVDlgBox_Cases(1, 200);
  qv::SSVDlgBox_Entiers(1, 300);
  qv::SSVDlgBox_Reels(1, 400);
  qv::SSVDlgBox_Dates(1, 500);
  qv::SSVDlgBox_Label(0, "Code :");
  qv::SSVDlgBox_EntierRect(0, 10, 10, 40, 12, 0);
  qv::SSVDlgBox_Entier(0, 0, qv::kGenreStrict);
  qv::SSVDlgBox_EntierMasque(0, true);
  // Text 0 is required, and the script's "Dupont" satisfies it, so OK can close the dialog.
  qv::SSVDlgBox_TexteObligatoire(0, true);
  qv::SSVDlgBox_ReelDecimales(0, 2);
  qv::SSVDlgBox_Date(0, 0, qv::kGenrePositif);
  // The script expects this title, types a value into each control id (the date's three parts
  // included), then presses OK. Executer returns 1, and every value reads back in its own type.
  ui.attendreDialogue("Saisie du code",
                      {{100, "Dupont"},
                       {200, "1"},
                       {300, "1234"},
                       {400, "12,5"},
                       {500, "29"},
                       {501, "2"},
                       {502, "2000"}},
                      plat::IDOK);
  EXPECT_EQ(qv::SSVDlgBox_Executer("Saisie du code"), 1);
  std::string nom;
  EXPECT_TRUE(qv::SSVDlgBox_TexteLire(0, &nom, 64));
  EXPECT_EQ(nom, "Dupont");
  EXPECT_EQ(qv::SSVDlgBox_CaseLire(0), 1);
  EXPECT_EQ(qv::SSVDlgBox_EntierLire(0), 1234);
  EXPECT_DOUBLE_EQ(qv::SSVDlgBox_ReelLire(0), 12.5);
  EXPECT_EQ(qv::SSVDlgBox_DateLire(0), 20000229);
  EXPECT_FALSE(qv::g_dialogue.enCours);

  // Cancelled: 0.
  ui.attendreDialogue("Saisie du code", {}, plat::IDCANCEL);
  EXPECT_EQ(qv::SSVDlgBox_Executer("Saisie du code"), 0);
  // The title set by the description wins over the run's.
  qv::SSVDlgBox_Titre("Autre titre");
  ui.attendreDialogue("Autre titre", {}, plat::IDCANCEL);
  EXPECT_EQ(qv::SSVDlgBox_Executer("Saisie du code"), 0);
}

// A change callback resets the description and runs a second dialog inside the first. When the
// inner run ends, the outer description comes back whole: the outer OK callback sees two texts,
// the inner integer is gone, and the dialog depth is back to 0.
TEST_F(Dialogue, UnDialogueOuvertParUnRappelNeRemplacePasLeCourant) {
  qv::SSVDlgBox_Textes(2, 100);
  qv::SSVDlgBox_Texte(1, "externe");
  long lu = -1;
  qv::SSVDlgBox_RappelModification([&lu](int id, std::vector<int>*) {
    if (id != 100) return;
    qv::SSVDlgBox_Reinitialiser();
    qv::SSVDlgBox_Entiers(1, 900);
    qv::SSVDlgBox_Entier(0, 0, qv::kGenreStrict);
    EXPECT_EQ(qv::SSVDlgBox_Executer("Interne"), 1);
    lu = qv::SSVDlgBox_EntierLire(0);
  });
  bool okExterne = false;
  qv::SSVDlgBox_RappelValidation([&okExterne](std::string*) {
    okExterne = qv::g_dialogue.textes.size() == 2;
    return 1;
  });
  ui.attendreDialogue("Externe", {{100, "ouvre"}, {101, "suite"}}, plat::IDOK);
  ui.attendreDialogue("Interne", {{900, "42"}}, plat::IDOK);
  EXPECT_EQ(qv::SSVDlgBox_Executer("Externe"), 1);
  EXPECT_EQ(lu, 42);
  EXPECT_TRUE(okExterne);
  ASSERT_EQ(qv::g_dialogue.textes.size(), 2u);
  EXPECT_TRUE(qv::g_dialogue.entiers.empty());
  EXPECT_EQ(qv::g_dialogue.textes[0].texte, "ouvre");
  EXPECT_EQ(qv::g_dialogue.textes[1].texte, "suite");
  EXPECT_EQ(qv::ProfondeurDialogues(), 0u);
}

}  // namespace
