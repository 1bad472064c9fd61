// retour_test.cc - SSV_Retour through each channel of the end of an
// interaction.
#include "dispatch/retour.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/copydata_public.h"
#include "fixture_dispatch.h"
#include "tests/dossier_module.h"

namespace {

using namespace plat::litteraux;
using qvtest::FixtureDispatch;

// Tests share one fixture whose windows already exist. The base SetUp must run first:
// CreerFenetres needs the message loop, the module folder and the configuration that it sets up.
class Retour : public FixtureDispatch {
 protected:
  void SetUp() override {
    FixtureDispatch::SetUp();
    CreerFenetres();
  }
};

// One row per combination of end-of-interaction channels. Each row resets the state, calls
// SSV_Retour('P', message) and drains the loop. It then checks the Return/Code of Param.par, what
// the caller's window received, what was launched and the last show request. For example, "simple"
// writes "P" + "ok" = "Pok" and posts 2000 with 'P' in its LPARAM.
TEST_F(Retour, TableDesCanaux) {
  // One message expected at the caller's window: its number and the letter carried in its LPARAM.
  struct Poste {
    uint32_t msg;
    char l;
  };
  // A row of the channel table. The fields without comments are the letter prefix (0: none), the
  // launched command line (empty: none), the flag word and the message text.
  struct Cas {
    const char* id;
    bool param;           // Param.par exists
    bool retour;          // hwndReturn with its message registered
    bool notification;    // notification window and message set
    const char* version;  // VersionRetour
    char sousCommande;
    bool erreur;  // an error is pending ("Carte absente")
    const char* application;
    const char* apres;  // Actions/After_P
    // Bit 0x1 marks a caller's interaction in progress. The checks after the call branch on it.
    uint32_t mode;
    const char* message;
    const char* code;  // Return/Code
    // The posts expected at the caller's window, in order. Empty means nothing reaches it.
    std::vector<Poste> postes;
    // The expected argument vector of the single launch. Empty means nothing is launched.
    std::vector<std::string> lance;
    int affichage;  // last show request (-1: none)
  };
  // Worked rows. The result "Pa b" is passed as "/SV_Pa" then "b", so it is split on its space. A
  // quoted path keeps its space as one argument. A pending error turns the code into "E" + the
  // result text, "ECarte absente". With both windows set, only 2000 is posted. After_P only acts
  // when no return window is registered. With mode 0, Param.par keeps "ancien" and nothing is
  // launched, but the notification is still posted.
  const Cas cas[] = {
      {"simple", true, true, false, "0", 0, false, "", "", 0x3, "ok", "Pok", {{2000, 'P'}}, {}, -1},
      {"sans-param",
       false,
       true,
       false,
       "0",
       0,
       false,
       "",
       "",
       0x3,
       "ok",
       "<absent>",
       {{2000, 'P'}},
       {},
       -1},
      {"erreur",
       true,
       true,
       false,
       "0",
       0,
       true,
       "",
       "",
       0x3,
       "ok",
       "ECarte absente",
       {{2000, 'E'}},
       {},
       -1},
      {"notification",
       true,
       false,
       true,
       "0",
       0,
       false,
       "",
       "",
       0x3,
       "ok",
       "Pok",
       {{1024, 'P'}},
       {},
       -1},
      {"notification-erreur",
       true,
       false,
       true,
       "0",
       0,
       true,
       "",
       "",
       0x3,
       "",
       "ECarte absente",
       {{1024, 'E'}},
       {},
       -1},
      {"retour-et-notification",
       true,
       true,
       true,
       "0",
       0,
       false,
       "",
       "",
       0x3,
       "",
       "P",
       {{2000, 'P'}},
       {},
       -1},
      {"deux-lettres",
       true,
       true,
       false,
       "1",
       '1',
       false,
       "",
       "",
       0x00100001,
       "ok",
       "CPok",
       {{2000, 'C'}},
       {},
       -1},
      {"deux-lettres-sans-sous-commande",
       true,
       true,
       false,
       "1",
       0,
       false,
       "",
       "",
       0x00100001,
       "ok",
       "Pok",
       {{2000, 'P'}},
       {},
       -1},
      {"deux-lettres-erreur",
       true,
       true,
       false,
       "1",
       '1',
       true,
       "",
       "",
       0x00100001,
       "ok",
       "ECarte absente",
       {{2000, 'E'}},
       {},
       -1},
      {"application",
       true,
       false,
       false,
       "0",
       0,
       false,
       "/opt/retour.exe -x",
       "",
       0x3,
       "a b",
       "Pa b",
       {},
       {"/opt/retour.exe", "-x", "/SV_Pa", "b"},
       -1},
      {"application-erreur",
       false,
       false,
       false,
       "0",
       0,
       true,
       "\"/opt/mon retour\" -v",
       "",
       0x3,
       "",
       "<absent>",
       {},
       {"/opt/mon retour", "-v", "/SV_ECarte", "absente"},
       -1},
      {"hors-interaction",
       true,
       false,
       true,
       "0",
       0,
       false,
       "/opt/retour",
       "",
       0x0,
       "ok",
       "ancien",
       {{1024, 'P'}},
       {},
       -1},
      {"apres-hide",
       true,
       false,
       false,
       "0",
       0,
       false,
       "",
       "Hide",
       0x3,
       "",
       "P",
       {},
       {},
       plat::SW_HIDE},
      {"apres-show",
       true,
       false,
       false,
       "0",
       0,
       false,
       "",
       "Show-moi",
       0x3,
       "",
       "P",
       {},
       {},
       plat::SW_RESTORE},
      {"apres-ignore-avec-retour",
       true,
       true,
       false,
       "0",
       0,
       false,
       "",
       "Hide",
       0x3,
       "",
       "P",
       {{2000, 'P'}},
       {},
       -1},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    // Each row starts without Param.par and Stop, so files left by the previous row cannot pass a
    // check. Effacer is also true when the file was never there.
    ASSERT_TRUE(qvtest::Effacer(chemin("Param.par")));
    ASSERT_TRUE(qvtest::Effacer(chemin("Stop")));
    // Seeding "ancien" lets a row show that the code was not rewritten. A missing file reads as
    // "<absent>".
    if (c.param) ecrire(chemin("Param.par"), "[Return]\r\nCode=ancien\r\n");
    config("Paramètres"_w, "VersionRetour", c.version);
    config("Paramètres"_w, "Application_retour", c.application);
    config("Actions", "After_P", c.apres);
    auto& etat = e();
    // Both words hold the row's mode. The check at the end expects modeInitial to be 0 in every
    // row, even where modeSsv survives.
    etat.modeSsv = c.mode;
    etat.modeInitial = c.mode;
    etat.sousCommande = c.sousCommande;
    // A non-empty parameter shows whether the call clears it. It is cleared when the mode has bit
    // 0x1 and kept otherwise.
    etat.parametre = "reste";
    etat.hwndRetour = c.retour ? appelant : 0;
    etat.messageRetour = c.retour ? 2000 : 0;
    etat.hwndNotification = c.notification ? appelant : 0;
    etat.messageNotification = c.notification ? 1024 : 0;
    // With an error pending, the code becomes "E" followed by this text instead of the letter and
    // message.
    etat.erreurEnAttente = c.erreur;
    etat.resultat = c.erreur ? "Carte absente" : "";
    recus.clear();
    lanceur.lances.clear();
    // -1 marks "no show request", so a row that expects none can tell it apart from SW_HIDE or
    // SW_RESTORE.
    ui.dernierEtat = -1;

    qv::SSV_Retour('P', c.message);
    // Posts to the caller and launches can be delivered through the loop, so it is drained before
    // anything is counted.
    vider();

    EXPECT_EQ(codeRetour(), c.code);
    // The size is asserted so the loop below compares matching pairs of posts.
    ASSERT_EQ(recus.size(), c.postes.size());
    for (std::size_t i = 0; i < recus.size(); ++i) {
      EXPECT_EQ(recus[i].msg, c.postes[i].msg);
      EXPECT_EQ(recus[i].l, static_cast<unsigned char>(c.postes[i].l));
    }
    if (c.lance.empty()) {
      EXPECT_TRUE(lanceur.lances.empty());
    } else {
      ASSERT_EQ(lanceur.lances.size(), 1u);
      EXPECT_EQ(lanceur.lances[0], c.lance);
    }
    EXPECT_EQ(ui.dernierEtat, c.affichage);
    // Message 1029 answers with the first byte of the result text. When Param.par is absent, the
    // code reads "<absent>", so the expected byte falls back to 'P'.
    if (c.retour && (c.mode & 1)) {
      // The result text, as message 1029 reads it.
      EXPECT_EQ(boucle_->envoyer(commande, qv::kMsgLireResultat, 0, 0),
                static_cast<unsigned char>(
                    std::string(c.code == std::string("<absent>") ? "P" : c.code)[0]));
    }
    // Ending an interaction clears the pending error, the parameter, the return window and the
    // whole flag word. It writes "0" to Stop only when Param.par existed.
    if (c.mode & 1) {
      EXPECT_FALSE(etat.erreurEnAttente);
      EXPECT_EQ(etat.parametre, "");
      EXPECT_EQ(etat.hwndRetour, 0);
      EXPECT_EQ(etat.modeSsv, 0u) << "the ended interaction leaves no flag behind";
      EXPECT_EQ(drapeau("Stop"), c.param ? "0" : "<absent>");
    } else {
      EXPECT_EQ(etat.parametre, "reste");
    }
    EXPECT_EQ(etat.modeInitial, 0u);
  }
}

// A word with only bit 0x1 set ends at 0. NombreRetours counts this one call, because the
// fixture's SetUp reinitialised the module.
TEST_F(Retour, MotDeDrapeauxAUnSeulBitEfface) {
  e().modeSsv = 0x1;
  qv::SSV_Retour('P', "");
  EXPECT_EQ(e().modeSsv, 0u);
  EXPECT_EQ(qv::NombreRetours(), 1u);
}

// The flags of the interaction that ended go with it, whatever its steps left
// set; a background letter accepted meanwhile and a close request stay.
TEST_F(Retour, LesDrapeauxDeLInteractionFinieSontEffaces) {
  // Flag word before the call, and the bits expected to remain after it.
  struct Cas {
    const char* id;
    uint32_t mode;
    uint32_t apres;
  };
  // Worked rows. 0x00100207 clears to 0. 0x01000801 keeps only the background letter 0x800.
  // 0x80000003 keeps only the close request 0x80000000. 0x01000000 has no bit 0x1, so it ends no
  // interaction and stays as it is.
  const Cas cas[] = {
      {"bit-laisse-par-une-etape", 0x01000001, 0},  {"plusieurs-bits", 0x00100207, 0},
      {"lettre-d-arriere-plan", 0x01000801, 0x800}, {"fermeture-demandee", 0x80000003, 0x80000000},
      {"hors-interaction", 0x01000000, 0x01000000},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    e().modeSsv = c.mode;
    e().modeInitial = c.mode;
    qv::SSV_Retour('?', "");
    EXPECT_EQ(e().modeSsv, c.apres);
  }
}

// A result that cannot be written to Param.par is not a success: it becomes
// "E" on every channel, reaches Erreurs.par and the journal.
TEST_F(Retour, ResultatNonEcritDevientE) {
  struct Cas {
    const char* id;
    bool retour;  // a return window is registered (else the notification)
  };
  const Cas cas[] = {{"fenetre-de-retour", true}, {"notification", false}};
  // A return application is set, so each row also checks that the launched result starts with "E".
  config("Param\xE8tres", "Application_retour", "/opt/retour");
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    // Over the size cap of a profile file: the writer refuses it.
    ecrire(chemin("Param.par"),
           "[Return]\r\nCode=ancien\r\n;" + std::string(plat::kProfilOctetsMax, 'x'));
    // Erreurs.par is cleared so the message read below comes from this row.
    ASSERT_TRUE(qvtest::Effacer(qv::CheminErreurs()));
    recus.clear();
    journal.clear();
    lanceur.lances.clear();
    e().modeSsv = 0x3;
    e().modeInitial = 0x3;
    e().interactEnCours = true;
    e().hwndRetour = c.retour ? appelant : 0;
    e().messageRetour = c.retour ? 2000 : 0;
    // The notification window is set in both rows, but its message only in the second. The first
    // row must therefore see exactly one post, at 2000.
    e().hwndNotification = appelant;
    e().messageNotification = c.retour ? 0 : 1024;
    qv::SSV_Retour('P', "ok");
    vider();
    ASSERT_EQ(recus.size(), 1u);
    EXPECT_EQ(recus[0].msg, c.retour ? 2000u : 1024u);
    EXPECT_EQ(recus[0].l, 'E');
    std::string message = cle(qv::CheminErreurs(), "Erreur", "Message");
    EXPECT_NE(message.find("Param.par"), std::string::npos) << message;
    if (c.retour) {
      // On the return-window row, the stored result becomes "E" plus the error message, which
      // names Param.par.
      EXPECT_EQ(e().resultat, "E" + message);
    }
    ASSERT_EQ(lanceur.lances.size(), 1u);
    ASSERT_GE(lanceur.lances[0].size(), 2u);
    // "/opt/retour" has no arguments of its own, so argument 1 is the "/SV_" + result argument.
    // Here the result starts with E.
    EXPECT_EQ(lanceur.lances[0][1].substr(0, 5), "/SV_E");
    // The error report's journal entry ("=") names the report, whose file
    // holds the message checked above.
    bool journalise = false;
    // A journal entry is the marker character followed by the line. The error report is the one
    // marked '='.
    for (const auto& l : journal)
      journalise |= l[0] == '=' && l.find("SSV_Err_MessageBox") != std::string::npos;
    EXPECT_TRUE(journalise);
    EXPECT_FALSE(e().erreurEnAttente);
    // The interaction still ends normally despite the failed write: the error is cleared and Stop
    // reads "0".
    EXPECT_EQ(drapeau("Stop"), "0");
  }
}

// No loop draining here: the TCP answer and the WM_COPYDATA both arrive during SSV_Retour itself.
// With a TCP request pending, the answer is "OK/" + "Pok", then a line with a single dot.
TEST_F(Retour, ReponseTcpEtContexteFacture) {
  std::vector<std::string> reponses;
  qv::CanauxRetour canaux;
  canaux.requeteTcpEnAttente = [] { return true; };
  canaux.repondreTcp = [&](std::string_view r) { reponses.emplace_back(r); };
  qv::InstallerCanauxRetour(canaux);
  e().modeSsv = 0x3;
  e().hwndNotification = appelant;
  qv::SSV_Retour('P', "ok");
  ASSERT_EQ(reponses.size(), 1u);
  EXPECT_EQ(reponses[0], "OK/Pok\r\n.\r\n");
  ASSERT_EQ(recus.size(), 1u);
  EXPECT_EQ(recus[0].msg, plat::WM_COPYDATA);
  // With a notification window set and these channels installed, the caller receives a context
  // block, not a 1024 post. Its dwData and size are the public constants.
  EXPECT_EQ(recus[0].dwData, QV_CONTEXTE_DWDATA);
  EXPECT_EQ(recus[0].taille, QV_CONTEXTE_TAILLE);
}

// Export_Flux "O" and a Pages folder make SSV_Retour expand a template into Export.html. The stub
// expander joins template and result with "=", so the page shows which template was chosen.
TEST_F(Retour, PageExportee) {
  ASSERT_TRUE(plat::creerDossier(home() + "/Pages"));
  config("Répertoires"_w, "Pages", home() + "/Pages");
  config("Paramètres"_w, "Export_Flux", "O");
  ecrire(home() + "/Pages/QuorvaneE.htm", "erreur:{R}");
  ecrire(home() + "/Pages/QuorvanePo.htm", "praticien:{R}");
  qv::CanauxRetour canaux;
  canaux.developperModele = [](std::string_view m, std::string_view r) {
    return std::string(m) + "=" + std::string(r);
  };
  qv::InstallerCanauxRetour(canaux);
  struct Cas {
    const char* id;
    bool erreur;
    const char* page;
  };
  // "Pok" picks QuorvanePo.htm, named from two letters, giving "praticien:{R}=Pok". The error
  // result "ECarte absente" picks QuorvaneE.htm.
  const Cas cas[] = {{"deux-lettres", false, "praticien:{R}=Pok"},
                     {"une-lettre", true, "erreur:{R}=ECarte absente"}};
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    e().modeSsv = 0x3;
    e().erreurEnAttente = c.erreur;
    e().resultat = "Carte absente";
    qv::SSV_Retour('P', "ok");
    // drapeau reads Export.html whole. The row passes only if the right template was used.
    EXPECT_EQ(drapeau("Export.html"), c.page);
  }
}

// The template name is "Quorvane" plus the leading letters of the result and ".htm". It uses two
// letters, or one when court. A ';' ends the letters early, and '<', '>' and '&' are written as
// HTML entities.
TEST_F(Retour, NomsDesModeles) {
  struct Cas {
    const char* resultat;
    bool court;
    const char* nom;
  };
  // Traces: "Pok" gives "Po", or "P" when short. "E;x" stops at ';', giving "E". ";x" and "" give
  // no letters. "<&" becomes "&lt;&amp;".
  const Cas cas[] = {{"Pok", false, "QuorvanePo.htm"},
                     {"Pok", true, "QuorvaneP.htm"},
                     {"E;x", false, "QuorvaneE.htm"},
                     {";x", false, "Quorvane.htm"},
                     {"<&", false, "Quorvane&lt;&amp;.htm"},
                     {"%>", false, "Quorvane%&gt;.htm"},
                     {"", false, "Quorvane.htm"}};
  for (const auto& c : cas) {
    SCOPED_TRACE(c.resultat);
    EXPECT_EQ(qv::NomModeleResultat(c.resultat, c.court), c.nom);
  }
}

}  // namespace
