/*
 * Tests the user-interface port. A scripted UI answers prompts from a queue of expectations set up
 * in advance. A headless UI refuses without blocking and logs one line per prompt. fixerUi swaps
 * the global port that plat::ui() returns. DialogueCode is a fake dialog: OK is enabled only when
 * field 10 holds four characters, and the test sets what valider returns. A scripted prompt of the
 * wrong kind or text calls surEchec and makes verifier fail, and so does an expectation that is
 * never used.
 */
#include "platform/ui.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// A two-field dialog: OK is only possible once field 10 holds four digits.
class DialogueCode : public plat::DialogueUi {
 public:
  // The title contains "code porteur", so both the expected text "code porteur" and the expected
  // text "code" match this dialog.
  std::string titre() const override { return "Saisie du code porteur"; }
  // A single masked integer control with id 10; scripted values are given by this id.
  std::vector<plat::ControleUi> controles() const override {
    plat::ControleUi c;
    c.id = 10;
    c.genre = plat::ControleUi::Entier;
    c.masque = true;
    return {c};
  }
  // Values are stored by control id; the scripted UI fills fields through this before checking
  // okActif.
  void modifier(int id, std::string_view valeur) override { valeurs[id] = std::string(valeur); }
  // OK is active only when field 10 exists and holds exactly four characters; the "ok inactif"
  // case relies on "12" leaving it inactive.
  bool okActif() const override {
    auto it = valeurs.find(10);
    return it != valeurs.end() && it->second.size() == 4;
  }
  // Returning accepter lets a case make validation fail even after OK is enabled.
  bool valider() override { return accepter; }
  void action(int) override {}

  std::map<int, std::string> valeurs;
  bool accepter = true;
};

// Expectations are queued first and used in order. The box answers IDYES. The dialog gets field 10
// set to "1234" and returns IDOK. The choice returns index 2 of three items.
TEST(UiScriptee, RepondDansLOrdreAttendu) {
  plat::UiScriptee ui;
  ui.attendreBoite("Voulez vous sortir ?", plat::IDYES);
  ui.attendreDialogue("code porteur", {{10, "1234"}}, plat::IDOK);
  ui.attendreChoix("situation", 2);

  EXPECT_EQ(plat::IDYES, ui.boiteMessage("Voulez vous sortir ?", "Fin du programme",
                                         plat::MB_YESNO | plat::MB_ICONQUESTION));
  DialogueCode d;
  EXPECT_EQ(plat::IDOK, ui.executerDialogue(d));
  EXPECT_EQ("1234", d.valeurs[10]);
  EXPECT_EQ(2, ui.choisir("Choix de la situation", {"a", "b", "c"}, 0));

  std::string err;
  // verifier passes only when every expectation was used and none failed.
  EXPECT_TRUE(ui.verifier(&err)) << err;
}

// Each case sets up missing or wrong expectations and checks the refusal returned: IDOK for an OK
// box, IDNO for a yes/no box, IDCANCEL for a dialog, and -1 for a choice. surEchec must be called
// exactly once, and verifier must fail with a message.
TEST(UiScriptee, InviteInattendueEstUnEchec) {
  struct Cas {
    const char* id;
    std::function<void(plat::UiScriptee&)> attentes;
    std::function<int(plat::UiScriptee&)> action;
    int refus;
  } cas[] = {
      {"aucune attente", [](plat::UiScriptee&) {},
       [](plat::UiScriptee& ui) {
         return ui.boiteMessage("Interaction en cours", "Erreur au lancement",
                                plat::MB_OK | plat::MB_ICONERROR);
       },
       plat::IDOK},
      {"mauvais texte", [](plat::UiScriptee& ui) { ui.attendreBoite("autre chose", plat::IDYES); },
       [](plat::UiScriptee& ui) {
         return ui.boiteMessage("Voulez vous sortir ?", "Fin du programme", plat::MB_YESNO);
       },
       plat::IDNO},
      {"mauvais genre", [](plat::UiScriptee& ui) { ui.attendreBoite("code", plat::IDOK); },
       [](plat::UiScriptee& ui) {
         // A box was expected but a dialog runs, so the kinds differ even though the text matches.
         DialogueCode d;
         return ui.executerDialogue(d);
       },
       plat::IDCANCEL},
      {"ok inactif",
       [](plat::UiScriptee& ui) {
         ui.attendreDialogue("code", {{10, "12"}}, plat::IDOK);
       },
       [](plat::UiScriptee& ui) {
         DialogueCode d;
         return ui.executerDialogue(d);
       },
       plat::IDCANCEL},
      {"validation refusee",
       [](plat::UiScriptee& ui) {
         ui.attendreDialogue("code", {{10, "1234"}}, plat::IDOK);
       },
       [](plat::UiScriptee& ui) {
         DialogueCode d;
         // OK is enabled here, but valider refuses, so the dialog still ends in IDCANCEL.
         d.accepter = false;
         return ui.executerDialogue(d);
       },
       plat::IDCANCEL},
      {"choix hors liste", [](plat::UiScriptee& ui) { ui.attendreChoix("situation", 5); },
       [](plat::UiScriptee& ui) { return ui.choisir("situation", {"a"}, 0); }, -1},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    plat::UiScriptee ui;
    int echecs = 0;
    // surEchec counts failures here, so the test can require exactly one per case.
    ui.surEchec = [&](const std::string&) { ++echecs; };
    c.attentes(ui);
    EXPECT_EQ(c.refus, c.action(ui));
    EXPECT_EQ(1, echecs);
    std::string err;
    EXPECT_FALSE(ui.verifier(&err));
    EXPECT_FALSE(err.empty());
  }
}

// An expectation never used makes verifier fail, and its text appears in the message.
TEST(UiScriptee, AttenteJamaisVueEstSignalee) {
  plat::UiScriptee ui;
  ui.attendreBoite("jamais", plat::IDOK);
  std::string err;
  EXPECT_FALSE(ui.verifier(&err));
  EXPECT_NE(std::string::npos, err.find("jamais"));
}

// Without a display, a yes/no box gets IDNO, an OK box gets IDOK, a dialog gets IDCANCEL and a
// choice gets -1. Each of the four prompts writes one log line.
TEST(UiSansTete, RefuseSansBloquerEtJournalise) {
  std::vector<std::string> lignes;
  plat::UiSansTete ui([&](std::string_view l) { lignes.emplace_back(l); });
  EXPECT_EQ(plat::IDNO, ui.boiteMessage("Voulez vous sortir ?", "Fin du programme",
                                        plat::MB_YESNO | plat::MB_ICONQUESTION));
  EXPECT_EQ(plat::IDOK, ui.boiteMessage("Pas de Timer disponible !", "Erreur syst\xE8me",
                                        plat::MB_OK | plat::MB_ICONERROR | plat::MB_SYSTEMMODAL));
  DialogueCode d;
  EXPECT_EQ(plat::IDCANCEL, ui.executerDialogue(d));
  EXPECT_EQ(-1, ui.choisir("Choix de la situation", {"a"}, 0));
  ASSERT_EQ(4u, lignes.size());
  EXPECT_NE(std::string::npos, lignes[1].find("Pas de Timer disponible !"));
  // What a user reads: the title, the text, and for a question the answer
  // taken; no internal marks.
  EXPECT_EQ(lignes[0],
            "Fin du programme : Voulez vous sortir ? (sans fen\xEAtre pour r\xE9pondre : "
            "r\xE9ponse Non)");
  // A box that asks nothing is logged as just "title : text", with no answer added.
  EXPECT_EQ(lignes[1], "Erreur syst\xE8me : Pas de Timer disponible !");
  for (const std::string& l : lignes) {
    EXPECT_EQ(l.find("[sans affichage]"), std::string::npos) << l;
    EXPECT_EQ(l.find("->"), std::string::npos) << l;
  }
}

// After fixerUi, plat::ui() forwards calls to the scripted UI, which records the last show state.
// fixerUi(nullptr) brings back a default port that is a different object.
TEST(PortUi, PortParDefautEtRemplacement) {
  plat::UiScriptee scriptee;
  plat::fixerUi(&scriptee);
  plat::ui().montrer(plat::SW_RESTORE, true);
  EXPECT_EQ(plat::SW_RESTORE, scriptee.dernierEtat);
  plat::fixerUi(nullptr);
  EXPECT_NE(&scriptee, &plat::ui());
}

}  // namespace
