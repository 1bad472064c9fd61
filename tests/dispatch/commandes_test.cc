// commandes_test.cc - the dispatch cycle, the command table, commands 11 and
// 12, the chained steps and the inactivity limit, with stub handlers.
#include "dispatch/commandes.h"

#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixture_dispatch.h"
#include "tests/nombres.h"

namespace {

using namespace plat::litteraux;
using qvtest::FixtureDispatch;

class Commandes : public FixtureDispatch {
 protected:
  void SetUp() override {
    FixtureDispatch::SetUp();
    // Return/Code starts as "ancien" in each test, so a test can tell a command that wrote no
    // return code from one that did. Commande11HorsInteractionRefusee relies on this.
    ecrire(chemin("Param.par"), "[Return]\r\nCode=ancien\r\n");
  }
  // A handler that reports an error, as a failing step does.
  static qv::GestionnaireCommande Echoue(std::string message) {
    // The message is captured by value because the handler is stored and runs after Echoue
    // returns. Window and number are ignored. In the "echec" case of Commande11 this report
    // becomes Return/Code "EMode refusé" with an 'E' notification.
    return [message](plat::HWND, int) {
      qv::SSV_Err_MessageBox('P', qv::kSansNumero, message, "Erreur",
                             plat::MB_OK | plat::MB_ICONERROR);
    };
  }
};

// ---------------------------------------------------------------------------
// Trace lines and the command table
// ---------------------------------------------------------------------------

TEST_F(Commandes, LignesDeTraceEtNoms) {
  CreerFenetres();
  struct Cas {
    const char* id;
    int numero;
    const char* nom;
  };
  // Named numbers are spread over the table, from 20 to 9105. A number beyond every entry (9999)
  // and a number inside the table with no name (749) both give the same "IDM inconnu" text.
  const Cas cas[] = {{"menu", 20, "IDM_EFFACE"},
                     {"carte-bis", 942, "IDM_LIRE_PS2"},
                     {"haut", 9105, "IDM_HISTO_LOT_BAK"},
                     {"tla", 310, "IDM_TLA_ChDonTLA"},
                     {"ccam", 136, "IDM_CCAM_ANNUL"},
                     {"sans-nom", 9999, "IDM inconnu"},
                     {"table-sans-nom", 749, "IDM inconnu"}};
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(qv::NomCommande(c.numero), c.nom);
  }

  bool execute = false;
  // The handler records that it ran and checks that it receives the command window and its own
  // number, 20.
  qv::InstallerCommande(20, [&](plat::HWND f, int n) {
    execute = true;
    EXPECT_EQ(f, commande);
    EXPECT_EQ(n, 20);
  });
  // "abc" must come out as Param=abc in the entry trace line. Traces and journal are emptied
  // first, so only this dispatch's lines are compared.
  qv::g_interaction.parametre = "abc";
  traces.clear();
  journal.clear();
  Executer(20);
  ASSERT_TRUE(execute);
  // The expected trace is a blank separator, an entry line with the name and Param, and an end
  // line without Param. The end line's Interact_en_cours shows the value before and after, as
  // "0-->0".
  const std::vector<std::string> attendu = {
      "\n\n",
      ">> SSV_Command IDM_EFFACE : id=20, hwndReturn=0, Mode_SSV=0, Param=abc, Interact_en_cours=0",
      ">> SSV_Command fin : id=20, hwndReturn=0, Mode_SSV=0, Interact_en_cours=0-->0"};
  EXPECT_EQ(traces, attendu);
  // The journal holds the same two events. The entry line is prefixed '#' and the end line '*',
  // and the journal's end line drops the "-->after" part that the trace shows.
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[0], "#" + attendu[1]);
  EXPECT_EQ(journal[1],
            "*>> SSV_Command fin : id=20, hwndReturn=0, Mode_SSV=0, Interact_en_cours=0");
}

TEST_F(Commandes, NumerosSansGestionnaire) {
  CreerFenetres();
  struct Cas {
    const char* id;
    int numero;
    const char* code;  // Return/Code after a caller's interaction
  };
  // There are two outcomes. Numbers outside the table (77, 9999) and unnamed numbers among the
  // services (7500, 9407) do nothing: the code stays empty and no return is made. Named numbers
  // without a handler, including the chained step 67 with no unit of work, end the interaction
  // with "ECommande n non disponible".
  const Cas cas[] = {
      {"hors-table", 77, ""},  // nothing happens: the interaction goes on
      {"hors-table-haut", 9999, ""},
      {"non-specifie", 127, "ECommande 127 non disponible"},
      {"service-en-ligne", 8400, "ECommande 8400 non disponible"},
      {"service-en-ligne-fin", 9409, "ECommande 9409 non disponible"},
      {"historique-en-erreur", 8100, "ECommande 8100 non disponible"},
      {"export-d-historique", 9100, "ECommande 9100 non disponible"},
      {"sans-nom-parmi-les-services", 7500, ""},
      {"sans-nom-entre-deux-services", 9407, ""},
      {"etape-sans-travail", 67, "ECommande 67 non disponible"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    // Each case starts from a fresh interaction whose command and main windows are both
    // `commande`, opened with mode 0x3 and an empty parameter.
    qv::ReinitialiserInteraction();
    qv::g_interaction.hwndCommande = commande;
    qv::g_interaction.hwndPrincipale = commande;
    Interaction(0x3, "", false);
    Executer(c.numero);
    EXPECT_EQ(codeRetour(), c.code);
    // Exactly one return is expected when a code is expected, and none when it is empty. The
    // journal is then cleared, so the next case starts clean.
    EXPECT_EQ(Retours(), *c.code ? 1 : 0);
    journal.clear();
  }
}

TEST_F(Commandes, ExceptionDevientErreur) {
  CreerFenetres();
  Interaction(0x3, "", true);
  // A thrown exception does not escape the dispatch. Its message becomes "EErreur interne : boom",
  // and exactly one notification is sent, with lParam 'E'.
  qv::InstallerCommande(42, [](plat::HWND, int) -> void { throw std::runtime_error("boom"); });
  Executer(42);
  EXPECT_EQ(codeRetour(), "EErreur interne : boom");
  ASSERT_EQ(recus.size(), 1u);
  EXPECT_EQ(recus[0].l, 'E');
}

// ---------------------------------------------------------------------------
// The PIN never reaches the trace or the journal
// ---------------------------------------------------------------------------

TEST_F(Commandes, ParametreDeLectureCpsMasque) {
  struct Cas {
    const char* id;
    int numero;
    uint32_t mode;
    const char* parametre;
    const char* vu;
  };
  // The leading code becomes "****" and any suffix stays (situation "S2", "H", a date, "/R...").
  // Five digits under mode 0xD still give four stars. For 44 a leading 'A' is kept before the
  // mask. For 45 a leading 'A' leaves the whole parameter unmasked, as do a bare "H", a bare date,
  // and command 61 in mode 0x11.
  const Cas cas[] = {
      {"cps", 42, 0x3, "1234", "****"},
      {"cps-situation", 42, 0x3, "4321S2", "****S2"},
      {"cps-bis", 942, 0x1, "9876", "****"},
      {"auxiliaire", 44, 0x1, "A1357S1", "A****S1"},
      {"interaction-cps", 13, 0x3, "2468H", "****H"},
      {"au-lecteur", 42, 0x3, "H", "H"},
      {"sans-cps", 61, 0x11, "1234/ACTES_1", "1234/ACTES_1"},
      {"vitale", 45, 0x5, "1234", "****"},
      {"vitale-W", 45, 0xD, "12345", "****"},
      {"vitale-et-date", 45, 0x5, "123415/06/26", "****15/06/26"},
      {"vitale-date-seule", 45, 0x5, "15/06/26", "15/06/26"},
      {"vitale-code-et-R", 45, 0x5, "1234/R15/06/26", "****/R15/06/26"},
      {"vitale-editee", 47, 0x1, "1234", "****"},
      {"interaction-vitale", 13, 0x5, "1234", "****"},
      {"vitale-A-n-est-pas-auxiliaire", 45, 0x5, "A1234", "A1234"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(qv::ParametrePourTrace(c.numero, c.mode, c.parametre), c.vu);
  }

  // Through the whole cycle: the command fails, and nothing written shows the code.
  CreerFenetres();
  // Command 42 has no handler here, so the cycle fails while the parameter still holds the code.
  // The error path must then be checked for leaks as well.
  Interaction(0x3, "1234", true);
  Executer(42);
  EXPECT_EQ(codeRetour(), "ECommande 42 non disponible");
  bool vu = false;
  for (const auto& l : traces) {
    // No trace line may show the code as a number on its own, and at least one must show the
    // masked "Param=****," form.
    EXPECT_FALSE(qvtest::NombreSeul(l, "1234")) << l;
    vu = vu || l.find("Param=****,") != std::string::npos;
  }
  for (const auto& l : journal) EXPECT_FALSE(qvtest::NombreSeul(l, "1234")) << l;
  EXPECT_TRUE(vu);
}

// ---------------------------------------------------------------------------
// Inactivity limit
// ---------------------------------------------------------------------------

TEST_F(Commandes, LimiteDInactivite) {
  struct Cas {
    const char* id;
    const char* distante;        // Config_distante at start-up
    const char* apisv;           // Mode_APISV
    uint32_t marque;             // tick at start-up
    // The tick is 32 bits, so a start-up mark near the top lets a case test what happens when the
    // counter wraps.
    uint32_t pas1, pas2;         // ms before the first and the second command
    int executions;              // how many of the two commands ran
    const char* timeout = "10";  // Timeout; nullptr: key absent
  };
  // Timeout "10" means a 10000 ms limit: 9999 passes and 10000 closes. Each run moves the mark, so
  // 5000 then 10000 stops only the second command. In the wrap case 0xFFFFF000 + 0x2000 wraps to
  // 0x1000, and the 8192 ms gap still passes. With Mode_APISV "O" the mark is not moved: 6000 +
  // 6000 = 12000 stops the second run. Without a Timeout key the limit is 3600000 ms.
  const Cas cas[] = {
      {"sans-limite", "N", "N", 0, 4000000, 4000000, 2},
      {"avant-limite", "O", "N", 1000, 9999, 9999, 2},  // the mark moves each time
      {"limite-atteinte", "O", "N", 1000, 10000, 0, 0},
      {"depuis-la-derniere", "O", "N", 1000, 5000, 10000, 1},
      {"compteur-reboucle", "O", "N", 0xFFFFF000u, 0x2000, 0x2000, 2},
      {"apisv-ne-remet-pas", "O", "O", 1000, 6000, 6000, 1},
      // Without Timeout the limit is an hour.
      {"heure-par-defaut", "O", "N", 1000, 3599999, 3599999, 2, nullptr},
      {"heure-atteinte", "O", "N", 1000, 3600000, 0, 0, nullptr},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    config("Paramètres"_w, "Config_distante", c.distante);
    config("Paramètres"_w, "Mode_APISV", c.apisv);
    std::string err;
    // The key is removed in every case so that the nullptr cases really have no Timeout. A failure
    // here would make the rest of the case meaningless, hence ASSERT.
    ASSERT_TRUE(plat::supprimerCleProfil(fichierConfig(), "Paramètres"_w, "Timeout", &err)) << err;
    if (c.timeout) config("Paramètres"_w, "Timeout", c.timeout);
    // The tick is set before the windows are created, because the start-up mark is taken from it.
    // Any main window left by the previous case is destroyed first.
    horloge.fixerTic(c.marque);
    if (qv::g_interaction.hwndPrincipale != 0)
      boucle_->detruireFenetre(qv::g_interaction.hwndPrincipale);
    qv::ReinitialiserInteraction();
    CreerFenetres();
    int executions = 0;
    qv::InstallerCommande(20, [&](plat::HWND, int) { ++executions; });
    bool ferme = false;
    for (uint32_t pas : {c.pas1, c.pas2}) {
      horloge.avancer(pas);
      // While fewer commands have run than expected, the step just dispatches. After the module
      // has closed, the remaining steps do nothing.
      if (executions < c.executions || ferme) {
        if (!ferme) Executer(20);
        continue;
      }
      // This is the first step that should hit the limit. The inactivity box is answered with OK,
      // and dispatching then closes the command window and clears the main window handle.
      ui.attendreBoite("inactivit\xE9 du module d\xE9pass\xE9", plat::IDOK);
      Executer(20);
      ferme = true;
      EXPECT_FALSE(boucle_->estFenetre(commande)) << "the module closes";
      EXPECT_EQ(qv::g_interaction.hwndPrincipale, 0);
    }
    EXPECT_EQ(executions, c.executions);
    // The module is closed exactly when fewer than both commands ran.
    EXPECT_EQ(ferme, c.executions < 2);
  }
}

// ---------------------------------------------------------------------------
// Command 11
// ---------------------------------------------------------------------------

TEST_F(Commandes, Commande11) {
  struct Cas {
    const char* id;
    const char* parametre;
    const char* versionRetour;
    int cible;  // the command given a handler (0: none)
    enum { Rien, Echec, Fin } gestionnaire;
    const char* code;            // Return/Code
    std::vector<int> commandes;  // dispatched, in order
    char notification;           // lParam of the one notification
  };
  // The letter picks the target: X+V gives 311, '1' gives 33, ç gives 931, ~+S gives 8400, T gives
  // 27 (no handler), L gives 176, F+H gives 173, F gives 172. VersionRetour "1" turns "1abc" into
  // "C1abc". The notification's lParam is not always the first character of the code, as the
  // "deux-lettres" case shows.
  const Cas cas[] = {
      {"export-cv", "XV", "0", 311, Cas::Rien, "XV", {11, 311}, 'X'},
      {"reste-du-parametre", "1abc", "0", 33, Cas::Rien, "1abc", {11, 33}, '1'},
      {"deux-lettres", "1abc", "1", 33, Cas::Rien, "C1abc", {11, 33}, '1'},
      {"lettre-latine", "\xE7", "0", 931, Cas::Rien, "\xE7", {11, 931}, '\xE7'},
      {"seconde-lettre", "~S", "0", 8400, Cas::Rien, "~S", {11, 8400}, '~'},
      {"inconnue", "q", "0", 0, Cas::Rien, "ESous-commande non reconnue", {11}, 'E'},
      {"seconde-inconnue",
       "XQ",
       "0",
       0,
       Cas::Rien,
       "ESous-commande de sous-commande non reconnue",
       {11},
       'E'},
      {"sans-lettre", "", "0", 0, Cas::Rien, "ESous-commande non reconnue", {11}, 'E'},
      {"indisponible", "T", "0", 0, Cas::Rien, "ECommande 27 non disponible", {11, 27}, 'E'},
      {"echec", "1", "1", 33, Cas::Echec, "EMode refus\xE9", {11, 33}, 'E'},
      {"fin-par-la-commande", "Ixy", "0", 113, Cas::Fin, "Gfin", {11, 113}, 'G'},
      {"postee-L", "L", "0", 176, Cas::Fin, "Gfin", {11, 176}, 'G'},
      {"postee-F-H", "FH", "0", 173, Cas::Fin, "Gfin", {11, 173}, 'G'},
      {"postee-F", "Fz", "0", 172, Cas::Fin, "Gfin", {11, 172}, 'G'},
      // The posted step still belongs to the interaction: its error is the
      // result, with no return window registered.
      {"postee-L-indisponible",
       "L",
       "0",
       0,
       Cas::Rien,
       "ECommande 176 non disponible",
       {11, 176},
       'E'},
      {"postee-F-indisponible",
       "F",
       "0",
       0,
       Cas::Rien,
       "ECommande 172 non disponible",
       {11, 172},
       'E'},
  };
  CreerFenetres();
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    // The command table is reset before each case, so only this case's target has a handler.
    qv::ReinitialiserCommandes();
    config("Paramètres"_w, "VersionRetour", c.versionRetour);
    if (c.cible != 0) {
      if (c.gestionnaire == Cas::Echec)
        qv::InstallerCommande(c.cible, Echoue("Mode refus\xE9"));
      else if (c.gestionnaire == Cas::Fin)
        qv::InstallerCommande(c.cible, [](plat::HWND, int) { qv::SSV_Retour('G', "fin"); });
      else
        qv::InstallerCommande(c.cible, [](plat::HWND, int) {});
    }
    // Notifications go to the caller window with kMsgInteraction. Each case must produce exactly
    // one of them.
    e().hwndNotification = appelant;
    e().messageNotification = qv::kMsgInteraction;
    Interaction(0x00100001, c.parametre, false);
    // Journal and received messages are cleared after the interaction opens, so the counts below
    // cover command 11 alone.
    journal.clear();
    recus.clear();
    Executer(11);
    EXPECT_EQ(codeRetour(), c.code);
    EXPECT_EQ(Dispatches(), c.commandes);
    EXPECT_EQ(Retours(), 1);
    ASSERT_EQ(recus.size(), 1u) << "exactly one notification";
    EXPECT_EQ(recus[0].msg, qv::kMsgInteraction);
    // lParam is compared as unsigned char, because letters such as ç are above 0x7F and would
    // otherwise sign-extend.
    EXPECT_EQ(recus[0].l, static_cast<unsigned char>(c.notification));
    EXPECT_EQ(e().modeSsv, 0u);
    EXPECT_FALSE(e().interactEnCours);
  }
}

TEST_F(Commandes, Selection11) {
  struct Cas {
    const char* id;
    unsigned char lettre;
    const char* reste;
    qv::SelectionSousCommande::Genre genre;
    int commande;
  };
  using S = qv::SelectionSousCommande;
  // Most letters, alone or followed by a second letter, map to a number sent as a command. F plus
  // a letter is posted instead. G and U are actions with no number. Z with nothing after it is an
  // unknown second letter, and B is unknown.
  const Cas cas[] = {
      {"P", 'P', "", S::Envoyee, 25},
      {"livre", 0xA3, "", S::Envoyee, 158},
      {"paragraphe", 0xA7, "", S::Envoyee, 834},
      {"micro", 0xB5, "", S::Envoyee, 734},
      {"i-circonflexe", 0xEE, "", S::Envoyee, 118},
      {"E", 'E', "", S::Envoyee, 9122},
      {"etoile-7", '*', "7", S::Envoyee, 138},
      {"exclamation-3", '!', "3", S::Envoyee, 129},
      {"X-3", 'X', "3", S::Envoyee, 898},
      {"tilde-E", '~', "E", S::Envoyee, 421},
      {"Y-H", 'Y', "H", S::Envoyee, 606},
      {"Z-X", 'Z', "X", S::Envoyee, 509},
      {"Z-vide", 'Z', "", S::SecondeInconnue, 0},
      {"F-P", 'F', "P", S::Postee, 182},
      {"F-S", 'F', "S", S::Postee, 183},
      {"G", 'G', "0102", S::Action, 0},
      {"U", 'U', "*", S::Action, 0},
      {"B", 'B', "", S::Inconnue, 0},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    S s = qv::SelectionnerSousCommande(c.lettre, c.reste);
    EXPECT_EQ(s.genre, c.genre);
    EXPECT_EQ(s.commande, c.commande);
  }
}

TEST_F(Commandes, Commande11HorsInteractionRefusee) {
  CreerFenetres();
  qv::InstallerCommande(33, [](plat::HWND, int) { ADD_FAILURE() << "must not run"; });
  qv::g_interaction.parametre = "1";
  // There is no interaction, so command 11 only shows a box naming the calling program. The
  // handler for 33 never runs, no return is made, and the code keeps "ancien".
  ui.attendreBoite("programme appelant", plat::IDOK);
  Executer(11);
  EXPECT_EQ(Retours(), 0);
  EXPECT_EQ(codeRetour(), "ancien");
}

TEST_F(Commandes, Commande12) {
  struct Cas {
    const char* id;
    const char* parametre;
    bool action;  // the action of the letter is installed
    const char* code;
  };
  const Cas cas[] = {
      {"ccam", "Cabc", true, "Cabc"},
      {"tables-ccam", "B", true, "B"},
      {"actes", "A1\\2", true, "A1\\2"},
      {"sans-action", "S", false, "ECommande 12 non disponible"},
      {"ins-c", "I", false, "ECalcul INS-C non encore impl\xE9ment\xE9"},
      {"inconnue", "Q", false, "ESous-commande non reconnue"},
  };
  CreerFenetres();
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    qv::ReinitialiserCommandes();
    // The "<non>" marker stays only if the action never ran.
    std::string vu = "<non>";
    if (c.action)
      qv::InstallerSousCommande(qv::kCmdFonctions, static_cast<unsigned char>(c.parametre[0]),
                                [&](plat::HWND) { vu = qv::g_interaction.parametre; });
    Interaction(0x00200001, c.parametre, false);
    journal.clear();
    Executer(12);
    EXPECT_EQ(codeRetour(), c.code);
    EXPECT_EQ(Retours(), 1);
    if (c.action) {
      EXPECT_EQ(vu, std::string(c.parametre + 1));
    }
  }
}

// A step that ends the interaction without clearing its own bit does not
// change what the next interaction answers.
TEST_F(Commandes, UnBitLaisseNeChangePasLInteractionSuivante) {
  CreerFenetres();
  config("Param\xE8tres", "VersionRetour", "1");
  // Mode 0x01000001 sets a bit that step 88 never clears before returning '?'. The second
  // interaction's full code and its final mode of 0 show whether that bit leaked into it.
  qv::InstallerCommande(88, [](plat::HWND, int) { qv::SSV_Retour('?', "etat"); });
  qv::InstallerSousCommande(qv::kCmdFonctions, 'U', [](plat::HWND) { qv::SSV_Retour('C', "cmu"); });
  Interaction(0x01000001, "", false);
  Executer(88);
  EXPECT_EQ(codeRetour(), "?etat");
  Interaction(0x00200001, "U", false);
  Executer(12);
  EXPECT_EQ(codeRetour(),
            "\xA7"
            "Ccmu");
  EXPECT_EQ(e().modeSsv, 0u);
}

// ---------------------------------------------------------------------------
// Chained steps
// ---------------------------------------------------------------------------

// A unit of work that leaves |restes| units before it is done.
qv::TravailCommande Unites(int restes, int* executions = nullptr) {
  // The counter is shared, so copies of the stored work keep one count. Unites(2) gives Reste,
  // Reste, Fini: on 2>0 the counter drops to 1, on 1>0 it drops to 0, and 0>0 is false. That is
  // three calls. Unites(0) is called once.
  auto n = std::make_shared<int>(restes);
  return [n, executions](plat::HWND, int) {
    if (executions) ++*executions;
    return (*n)-- > 0 ? qv::Unite::Reste : qv::Unite::Fini;
  };
}

TEST_F(Commandes, LettreEFormateEnvoieEtRecoit) {
  CreerFenetres();
  int arl = 0;
  qv::InstallerTravail(67, Unites(2));
  qv::InstallerTravail(68, Unites(1));
  qv::InstallerTravail(92, Unites(0));
  qv::InstallerTravail(69, Unites(0, &arl));
  e().hwndNotification = appelant;
  e().messageNotification = qv::kMsgInteraction;
  Interaction(0x781, "", true);
  Executer(67);
  // Units per step follow from Unites: 67 runs 3 times, 68 twice, 92 once and 69 once, in the
  // chain's order.
  EXPECT_EQ(Dispatches(), (std::vector<int>{67, 67, 67, 68, 68, 92, 69}));
  EXPECT_EQ(arl, 1) << "the reception chain";
  EXPECT_EQ(Retours(), 1);
  EXPECT_EQ(codeRetour(), "2");
  // A notification target is set, yet only the return message reaches the caller. The chain sends
  // no separate kMsgInteraction.
  ASSERT_EQ(recus.size(), 1u) << "the return message only";
  EXPECT_EQ(recus[0].msg, kMsgRetourAppelant);
  EXPECT_EQ(e().modeSsv, 0u);
  EXPECT_EQ(drapeau("Stop"), "0");
}

TEST_F(Commandes, EchecDUnePartieDeLaChaineDeReception) {
  CreerFenetres();
  qv::InstallerTravail(67, Unites(0));
  qv::InstallerTravail(68, Unites(0));
  // Step 69 is still dispatched from within 92. Its missing unit ends the whole chain with 69's
  // error as the single return.
  qv::InstallerTravail(92, Unites(0));  // 69 has no unit: it fails inside 92
  Interaction(0x781, "", true);
  Executer(67);
  EXPECT_EQ(Dispatches(), (std::vector<int>{67, 68, 92, 69}));
  EXPECT_EQ(Retours(), 1);
  EXPECT_EQ(codeRetour(), "ECommande 69 non disponible");
  ASSERT_EQ(recus.size(), 1u);
  EXPECT_EQ(recus[0].l, 'E');
}

TEST_F(Commandes, LettreA) {
  struct Cas {
    const char* id;
    bool echec64;
    std::vector<int> commandes;
    const char* code;
  };
  const Cas cas[] = {
      {"securisee", false, {61, 64, 65}, "A"},
      {"erreur-au-formatage", true, {61, 64}, "EFormatage impossible"},
  };
  CreerFenetres();
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    qv::ReinitialiserCommandes();
    qv::InstallerTravail(61, Unites(0));
    // The work captures the loop's case by reference. It only runs inside Executer, while the case
    // is still alive.
    qv::InstallerTravail(64, [&c](plat::HWND, int) {
      if (c.echec64)
        qv::SSV_Err_MessageBox('P', qv::kSansNumero, "Formatage impossible", "Erreur",
                               plat::MB_OK | plat::MB_ICONERROR);
      return qv::Unite::Fini;
    });
    qv::InstallerTravail(65, Unites(0));
    Interaction(0x71, "", false);
    journal.clear();
    Executer(61);
    EXPECT_EQ(Dispatches(), c.commandes);
    EXPECT_EQ(Retours(), 1);
    EXPECT_EQ(codeRetour(), c.code);
    EXPECT_EQ(e().modeSsv, 0u);
  }
}

TEST_F(Commandes, ActesAvecZFinissentAussitot) {
  CreerFenetres();
  qv::InstallerTravail(61, [](plat::HWND, int) -> qv::Unite {
    ADD_FAILURE() << "no act is read";
    return qv::Unite::Fini;
  });
  bool abandonnee = false;
  qv::InstallerAbandonActes([&] { abandonnee = true; });
  // A "/Z" parameter makes 61 finish at once with "~". Its unit of work is never called and the
  // abandon action runs.
  Interaction(0x51, "x/Z", false);
  Executer(61);
  EXPECT_EQ(codeRetour(), "~");
  EXPECT_EQ(Dispatches(), std::vector<int>{61});
  EXPECT_TRUE(abandonnee);
  // The installed action refers to a local of this test, so it is removed before that local goes
  // out of scope.
  qv::InstallerAbandonActes(nullptr);
}

TEST_F(Commandes, ToutFormaterEtTransmettre) {
  CreerFenetres();
  qv::InstallerTravail(67, Unites(0));
  qv::InstallerTravail(68, Unites(0));
  qv::InstallerTravail(92, Unites(0));
  qv::InstallerTravail(69, Unites(0));
  // Answering No to the "Tout formater" question runs only 96. Answering Yes runs the full chain
  // 67, 68, 92, 69 and empties the parameter, as the second dispatch checks.
  ui.attendreBoite("Tout formater", plat::IDNO);
  Executer(96);
  EXPECT_EQ(Dispatches(), std::vector<int>{96});
  journal.clear();
  e().parametre = "reste";
  ui.attendreBoite("Tout formater", plat::IDYES);
  Executer(96);
  EXPECT_EQ(Dispatches(), (std::vector<int>{96, 67, 68, 92, 69}));
  EXPECT_EQ(e().parametre, "");
  EXPECT_EQ(e().modeSsv, 0u);
}

// ---------------------------------------------------------------------------
// Menu entries greyed at start-up
// ---------------------------------------------------------------------------

TEST_F(Commandes, MenusGrises) {
  struct Cas {
    const char* id;
    std::vector<std::pair<const char*, const char*>> cles;  // Paramètres keys set to "O"
    std::vector<int> grises, actifs;
  };
  const Cas cas[] = {
      {"defaut",
       {},
       {20, 38, 931, 31, 140, 141, 142, 9142, 305, 987, 997, 97, 898, 99, 128, 108},
       {}},
      {"canal", {{"Canal_distant", "O"}}, {997, 99}, {987}},
      {"synchro-fse", {{"Synchro_distante_FSE", "O"}}, {99, 128}, {987, 997, 97, 898}},
      {"synchro-lots", {{"Synchro_distante_Lots", "O"}}, {987}, {99}},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    // The configuration is emptied and the profile cache cleared, so each case sees only its own
    // keys.
    ecrire(fichierConfig(), "");
    plat::viderCacheProfils();
    for (const auto& [k, v] : c.cles) config("Paramètres"_w, k, v);
    std::set<int> g = qv::MenusGrisesAuDemarrage(false, true);
    for (int n : c.grises) EXPECT_TRUE(g.count(n)) << n;
    for (int n : c.actifs) EXPECT_FALSE(g.count(n)) << n;
    // 131 must be greyed in every case and 130 never, whatever keys are set.
    EXPECT_TRUE(g.count(131)) << "CCAM library missing";
    EXPECT_FALSE(g.count(130));
  }
  CreerFenetres();
  // MenuGrise is checked after the windows exist, with the configuration left by the last case.
  EXPECT_TRUE(qv::MenuGrise(128));
  EXPECT_FALSE(qv::MenuGrise(42));
}

}  // namespace
