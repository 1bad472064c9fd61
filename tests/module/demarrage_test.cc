// demarrage_test.cc - start-up, configuration file, windows and their messages,
// in one process (the two-process behaviour is in instances_test.cc).
#include "module/demarrage.h"
#include "module/composition.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/config.h"
#include "core/facade.h"
#include "core/impression.h"
#include "core/interaction.h"
#include "dispatch/commandes.h"
#include "dispatch/retour.h"
#include "exchange/erreurs.h"
#include "logs/logs.h"
#include "logs/trace.h"
#include "module/fenetres.h"
#include "platform/boucle.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "platform/texte.h"
#include "platform/ui.h"
#include "sesam/routage.h"
#include "tests/dossier_module.h"

namespace {

using namespace plat::litteraux;
namespace fs = std::filesystem;

// Checks, inside one process, how the module picks its configuration file, how DemarrerModule
// either starts or ends the process, and how the created windows answer their messages. The
// Demarrage fixture gives each test a fresh temporary tree whose home, run and win folders are
// named by environment variables. It also installs a poll message loop, a scripted UI that turns
// any unannounced box into a test failure, and a sink that keeps trace lines. Fenetres adds
// windows that already exist, and Panneau adds a caller window that keeps the WM_COPYDATA blocks
// it receives. Tests send or post messages through the loop, then read the module globals, the
// flag files and the profile keys.
constexpr int kAttenteMs = 10000;  // generous: only a real fault reaches it

// A module folder, a runtime folder and a Windows folder of their own; a
// message loop; a scripted interface that fails on any unexpected box.
class Demarrage : public ::testing::Test {
 protected:
  // The order matters: the environment variables are set before the module is reset and installed,
  // so the module sees the temporary folders. The profile cache is emptied so no read from an
  // earlier test is served. The loop and the UI are in place before any step that can create a
  // window or show a box.
  void SetUp() override {
    // mkdtemp rewrites the trailing XXXXXX in place, which is why a mutable std::string is passed
    // through data(). It returns null on failure, and the assertion then stops the test.
    std::string modele = (fs::temp_directory_path() / "qvdemarrage.XXXXXX").string();
    ASSERT_NE(::mkdtemp(modele.data()), nullptr);
    racine_ = modele;
    ASSERT_TRUE(plat::creerDossier(home()));
    ASSERT_TRUE(plat::creerDossier(racine_ + "/run"));
    ASSERT_TRUE(plat::creerDossier(racine_ + "/win"));
    ::setenv("QUORVANE_HOME", home().c_str(), 1);
    ::setenv("QUORVANE_RUN_DIR", (racine_ + "/run").c_str(), 1);
    ::setenv("QUORVANE_WINDIR", (racine_ + "/win").c_str(), 1);
    // Saved because the resolution test changes the current directory; TearDown restores it before
    // the tree is removed.
    ancienCourant_ = fs::current_path();
    plat::viderCacheProfils();
    qv::ReinitialiserModule();
    qv::InstallerModule();
    boucle_ = plat::nouvelleBouclePoll();
    plat::fixerBoucle(boucle_.get());
    // A box that the script did not announce with attendreBoite becomes a non-fatal failure
    // carrying its text, instead of blocking the test.
    ui.surEchec = [](const std::string& m) { ADD_FAILURE() << m; };
    plat::fixerUi(&ui);
    // Every trace line is kept; LaCreationTraceLesRepertoires searches this vector.
    qv::InstallerSortieTrace([this](std::string_view l) { traces.emplace_back(l); });
  }

  // A main window that is still alive is destroyed while the loop still exists, and the module is
  // ended before the loop is detached and freed. ui.verifier then checks the script and reports
  // its own error text.
  void TearDown() override {
    if (qv::g_interaction.hwndPrincipale != 0)
      boucle_->detruireFenetre(qv::g_interaction.hwndPrincipale);
    qv::TerminerModule();
    plat::fixerBoucle(nullptr);
    boucle_.reset();
    std::string err;
    EXPECT_TRUE(ui.verifier(&err)) << err;
    plat::fixerUi(nullptr);
    qv::InstallerSortieTrace({});
    // The module is reset again once its sinks are detached, so the next test starts from the same
    // globals.
    qv::ReinitialiserModule();
    fs::current_path(ancienCourant_);
    ::unsetenv("QUORVANE_HOME");
    ::unsetenv("QUORVANE_RUN_DIR");
    ::unsetenv("QUORVANE_WINDIR");
    plat::viderCacheProfils();
    // The error_code overload is used so that a failed removal cannot throw out of TearDown.
    std::error_code ec;
    fs::remove_all(racine_, ec);
  }

  std::string home() const { return racine_ + "/home"; }
  std::string chemin(std::string_view nom) const { return home() + "/" + std::string(nom); }
  std::string fichierConfig() const { return home() + "/Quorvane.ini"; }

  // An ASSERT inside a void helper only returns from the helper: the failure is recorded, but the
  // calling test goes on.
  void ecrire(const std::string& c, std::string_view octets) {
    std::string err;
    ASSERT_TRUE(plat::remplacerFichier(c, octets, &err)) << err;
  }
  // The content of a file of the interface directory, or "<absent>".
  std::string drapeau(std::string_view nom) const {
    std::string c;
    // An absent file reads as "<absent>", not as "", so tests can tell a missing flag file from an
    // empty one.
    return plat::lireFichier(chemin(nom), &c) ? c : "<absent>";
  }
  static std::string cle(const std::string& fichier, std::string_view section, std::string_view c) {
    auto v = plat::chercherProfil(fichier, section, c);
    // Same convention for profile keys: "<absent>" means the key is missing, and "" means it is
    // present but empty.
    return v ? *v : "<absent>";
  }
  void config(std::string_view section, std::string_view c, std::string_view valeur) {
    std::string err;
    ASSERT_TRUE(plat::ecrireProfil(fichierConfig(), section, c, valeur, &err)) << err;
  }
  // Param.par turns the flag files on; it holds the previous result.
  void preparerParam() {
    // These files let tests see whether an interaction start resets state. After a reset,
    // Return/Code reads "" and Erreurs.par is gone; without one, "Eancien" and the file remain.
    ecrire(chemin("Param.par"), "[Return]\r\nCode=Eancien\r\n");
    ecrire(chemin("Erreurs.par"), "[Erreur]\r\nCode=P0001\r\n");
  }
  std::string codeRetour() const { return cle(chemin("Param.par"), "Return", "Code"); }

  // Serves messages until |fait| or the generous time-out.
  bool servir(const std::function<bool()>& fait) {
    // Returns false on time-out, so ASSERT_TRUE(servir(...)) fails the test instead of hanging it.
    return boucle_->tournerJusqua(fait, kAttenteMs);
  }
  // Serves what is queued now (no assertion on timing).
  void vider() {
    // The predicate is never true, so the loop always runs its full 50 ms and serves whatever is
    // queued by then.
    boucle_->tournerJusqua([] { return false; }, 50);
  }

  std::string racine_;
  fs::path ancienCourant_;
  std::unique_ptr<plat::BoucleMessages> boucle_;
  plat::UiScriptee ui;
  std::vector<std::string> traces;
};

// ---------------------------------------------------------------------------
// Configuration file resolution
// ---------------------------------------------------------------------------

TEST_F(Demarrage, ResolutionDuFichierDeConfiguration) {
  struct Fichier {
    const char* chemin;  // relative to the test folder
    fs::perms mode;
  };
  const auto prive = fs::perms::owner_read | fs::perms::owner_write;
  // Each case lists the files to create and their permission bits, the identifier passed to the
  // resolver, an optional Sesam.ini Exec path and the path expected back.
  struct Cas {
    const char* id;
    std::vector<Fichier> fichiers;
    const char* identifiant;
    const char* exec;     // Sesam.ini Talvenor/Exec, relative to the test folder ("" none)
    const char* attendu;  // relative to the test folder
  };
  // Traced through the cases, the priority is as follows. An identifier file in home comes first,
  // then home/Quorvane.ini, then cur/Quorvane.ini if neither group nor others can write it. Next
  // comes the Exec path with its extension replaced by .ini, whether or not it had one. If no
  // candidate exists, the answer is home/Quorvane.ini even though that file is absent. For
  // example, "sesam-fichier-absent" names autre/Prog.exe, but no autre/Prog.ini exists, so
  // home/Quorvane.ini is returned.
  const Cas cas[] = {
      {"identifiant", {{"home/Quorvane2.ini", prive}}, "2", "", "home/Quorvane2.ini"},
      {"identifiant-absent", {}, "2", "", "home/Quorvane.ini"},
      {"module-avant-courant",
       {{"home/Quorvane.ini", prive}, {"cur/Quorvane.ini", prive}},
       "",
       "",
       "home/Quorvane.ini"},
      {"courant-prive", {{"cur/Quorvane.ini", prive}}, "", "", "cur/Quorvane.ini"},
      {"courant-lisible-par-tous",
       {{"cur/Quorvane.ini", prive | fs::perms::group_read | fs::perms::others_read}},
       "",
       "",
       "cur/Quorvane.ini"},
      {"courant-ecrit-par-le-groupe",
       {{"cur/Quorvane.ini", prive | fs::perms::group_write}},
       "",
       "",
       "home/Quorvane.ini"},
      {"courant-ecrit-par-les-autres",
       {{"cur/Quorvane.ini", prive | fs::perms::others_write}},
       "",
       "",
       "home/Quorvane.ini"},
      {"identifiant-avant-courant",
       {{"home/Quorvane2.ini", prive}, {"cur/Quorvane.ini", prive}},
       "2",
       "",
       "home/Quorvane2.ini"},
      {"sesam", {{"autre/Prog.ini", prive}}, "", "autre/Prog.exe", "autre/Prog.ini"},
      {"sesam-sans-extension", {{"autre/Prog.ini", prive}}, "", "autre/Prog", "autre/Prog.ini"},
      {"sesam-fichier-absent", {}, "", "autre/Prog.exe", "home/Quorvane.ini"},
      {"courant-avant-sesam",
       {{"cur/Quorvane.ini", prive}, {"autre/Prog.ini", prive}},
       "",
       "autre/Prog.exe",
       "cur/Quorvane.ini"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    // cur and autre are recreated empty and the home and win files are removed, so each case sees
    // only the files it lists.
    for (const char* d : {"cur", "autre"}) {
      std::error_code ec;
      fs::remove_all(racine_ + "/" + d, ec);
      fs::create_directories(racine_ + "/" + d);
    }
    for (const char* f : {"home/Quorvane.ini", "home/Quorvane2.ini", "win/Sesam.ini"})
      fs::remove(racine_ + "/" + f);
    for (const auto& f : c.fichiers) {
      std::string p = racine_ + "/" + f.chemin;
      // Only a section header is written; the test compares paths, not contents.
      ecrire(p, "[Param\xE8tres]\r\n");
      // Permissions are set after the write, so the group and other bits are exactly those the
      // case lists.
      fs::permissions(p, f.mode);
    }
    if (*c.exec)
      ecrire(racine_ + "/win/Sesam.ini", "[Talvenor]\r\nExec=" + racine_ + "/" + c.exec + "\r\n");
    // The resolver runs from cur. Both the profile cache and the configuration state are reset, so
    // each case is resolved afresh rather than served from the previous one.
    fs::current_path(racine_ + "/cur");
    plat::viderCacheProfils();
    qv::ReinitialiserConfig();
    EXPECT_EQ(qv::ResoudreFichierConfig(c.identifiant), racine_ + "/" + c.attendu);
  }
}

// ---------------------------------------------------------------------------
// Start-up sequence
// ---------------------------------------------------------------------------

TEST_F(Demarrage, ProcessusFraisAvecP) {
  preparerParam();
  // What the first command sees: the interaction already holds, the flag files
  // are in place.
  bool execute = false;
  // The handler checks the state seen by the first command. It then ends the interaction with 'P'
  // and "ok", which later reads back as Return/Code "Pok".
  qv::InstallerCommande(42, [&](plat::HWND fenetre, int commande) {
    execute = true;
    EXPECT_EQ(fenetre, qv::g_interaction.hwndCommande);
    EXPECT_EQ(commande, 42);
    EXPECT_TRUE(qv::g_interaction.interactEnCours);
    qv::FinInteraction('P', "ok");
  });
  int code = -1;
  // With the arguments "p" and "abc", the expectations below show modeSsv and modeInitial set to
  // 0x3, the parameter stored upper-cased behind a space (" ABC") and the Exec flag written as
  // "P".
  ASSERT_EQ(qv::DemarrerModule({"p", "abc"}, plat::SW_SHOWNORMAL, &code),
            qv::IssueDemarrage::Executer);
  const auto& e = qv::g_interaction;
  EXPECT_EQ(e.modeSsv, 0x3u);
  EXPECT_EQ(e.modeInitial, 0x3u);
  EXPECT_EQ(e.parametre, " ABC");
  EXPECT_TRUE(e.interactEnCours) << "a caller's letter holds the interaction from the start";
  // Before any message is served, start-up has already written Start=1 and Exec=P, emptied
  // Return/Code and deleted Erreurs.par; Stop is not written yet.
  EXPECT_EQ(drapeau("Start"), "1");
  EXPECT_EQ(drapeau("Exec"), "P");
  EXPECT_EQ(drapeau("Stop"), "<absent>");
  EXPECT_EQ(codeRetour(), "");
  EXPECT_FALSE(plat::existeFichier(chemin("Erreurs.par")));
  EXPECT_EQ(qv::g_config.fichierConfig, fichierConfig());
  EXPECT_EQ(qv::g_demarrage.classePrincipale, "QUORVANE:MAIN");
  // The main window handle and the process id are written as decimal strings into the resolved
  // configuration file.
  EXPECT_EQ(cle(fichierConfig(), "Paramètres"_w, "Hwnd"), std::to_string(e.hwndPrincipale));
  EXPECT_EQ(cle(fichierConfig(), "Paramètres"_w, "Pid"), std::to_string(::getpid()));
  EXPECT_EQ(qv::g_fenetres.titre, "QUORVANE 0.1.0");
  EXPECT_EQ(ui.dernierEtat, plat::SW_SHOWNORMAL);

  // The interaction ends only when the loop serves the queued command: Stop becomes "0", Exec is
  // deleted and Return/Code holds the letter followed by the text.
  ASSERT_TRUE(servir([&] { return execute; }));
  EXPECT_FALSE(e.interactEnCours);
  EXPECT_EQ(codeRetour(), "Pok");
  EXPECT_EQ(drapeau("Stop"), "0");
  EXPECT_EQ(drapeau("Exec"), "<absent>");
}

TEST_F(Demarrage, RequetesQuiTerminentLeProcessus) {
  struct Cas {
    const char* id;
    std::vector<std::string> arguments;
    const char* boite;  // expected box, "" none
    int code;
    const char* start;  // flag files afterwards
    const char* stop;
    const char* exec;
  };
  // The two refused requests show their box and return kSortieRefus before any flag file is
  // written. "q" ends normally with no box, yet leaves Start=1 and Stop=0. No case creates the
  // main window or writes Hwnd.
  const Cas cas[] = {
      {"lettre-D",
       {"D"},
       "Interaction non reconnue",
       qv::kSortieRefus,
       "<absent>",
       "<absent>",
       "<absent>"},
      {"identifiant-refuse",
       {"?xa/b"},
       "Identifiant d'instance refus",
       qv::kSortieRefus,
       "<absent>",
       "<absent>",
       "<absent>"},
      {"Q-sans-copie", {"q"}, "", qv::kSortieNormale, "1", "0", "<absent>"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    preparerParam();
    // The flags are erased on every pass, so each case's expectations reflect only its own run.
    for (const char* f : {"Start", "Stop", "Exec"}) ASSERT_TRUE(qvtest::Effacer(chemin(f)));
    if (*c.boite) ui.attendreBoite(c.boite, plat::IDOK);
    // The interaction state is reset so that nothing held by the previous case reaches
    // DemarrerModule.
    qv::ReinitialiserInteraction();
    int code = -1;
    EXPECT_EQ(qv::DemarrerModule(c.arguments, plat::SW_SHOWNORMAL, &code),
              qv::IssueDemarrage::Terminer);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(qv::g_interaction.hwndPrincipale, 0);
    EXPECT_EQ(drapeau("Start"), c.start);
    EXPECT_EQ(drapeau("Stop"), c.stop);
    EXPECT_EQ(drapeau("Exec"), c.exec);
    EXPECT_EQ(cle(fichierConfig(), "Paramètres"_w, "Hwnd"), "<absent>");
    // The module is ended after each case, so the next DemarrerModule starts from scratch.
    qv::TerminerModule();
  }
}

TEST_F(Demarrage, IdentifiantDeLaLigneDeCommande) {
  std::string err;
  // The identified file must exist beforehand; without it the resolver falls back, as in the
  // "identifiant-absent" case.
  ASSERT_TRUE(plat::ecrireProfil(chemin("Quorvaneposte2.ini"), "Paramètres"_w, "Aide", "x", &err));
  std::string parametre;
  // The handler runs only when the loop serves the command; the wait below ends when the parameter
  // has been captured.
  qv::InstallerCommande(88, [&](plat::HWND, int) { parametre = qv::g_interaction.parametre; });
  int code = -1;
  // From "?xposte2", the expectations show the identifier "poste2" feeding the file name, the
  // class name and the title, while the parameter becomes "XPOSTE2".
  ASSERT_EQ(qv::DemarrerModule({"?xposte2"}, plat::SW_SHOWNORMAL, &code),
            qv::IssueDemarrage::Executer);
  EXPECT_EQ(qv::g_config.fichierConfig, chemin("Quorvaneposte2.ini"));
  EXPECT_EQ(qv::g_config.identifiantInstance, "poste2");
  EXPECT_EQ(qv::g_demarrage.classePrincipale, "QUORVANE:MAINposte2");
  EXPECT_EQ(qv::g_fenetres.titre, "QUORVANE 0.1.0 [poste2]");
  ASSERT_TRUE(servir([&] { return !parametre.empty(); }));
  EXPECT_EQ(parametre, "XPOSTE2");
  EXPECT_EQ(cle(chemin("Quorvaneposte2.ini"), "Paramètres"_w, "Hwnd"),
            std::to_string(qv::g_interaction.hwndPrincipale));
}

TEST_F(Demarrage, IdentifiantDeLaConfigurationEtModesAutomatiques) {
  // An identifier taken from the configuration names the class only; the configuration file keeps
  // its name, unlike an identifier given on the command line.
  config("Paramètres"_w, "Instance_identificateur", "cab-1");
  config("Paramètres"_w, "Mode_auto_CPS", "o");
  config("Paramètres"_w, "Notification", "O");
  // Param.par here carries only an Exec section, whose CmdShow=H sets the show state to SW_HIDE.
  ecrire(chemin("Param.par"), "[Exec]\r\nCmdShow=H\r\n");
  int commande = 0;
  qv::InstallerCommande(42, [&](plat::HWND, int c) { commande = c; });
  int code = -1;
  // The bare "?" argument takes the identifier from the configuration. The lower-case "o" of
  // Mode_auto_CPS still counts, as the extra bit in modeSsv shows.
  ASSERT_EQ(qv::DemarrerModule({"?"}, plat::SW_SHOWNORMAL, &code), qv::IssueDemarrage::Executer);
  EXPECT_EQ(qv::g_config.fichierConfig, fichierConfig()) << "not appended to the file name";
  EXPECT_EQ(qv::g_demarrage.classePrincipale, "QUORVANE:MAINcab-1");
  EXPECT_EQ(qv::g_interaction.modeSsv, 0x01000003u);
  EXPECT_EQ(qv::g_interaction.messageNotification, qv::kMsgInteraction);
  EXPECT_EQ(ui.dernierEtat, plat::SW_HIDE) << "CmdShow=H hides the window";
  ASSERT_TRUE(servir([&] { return commande != 0; }));
  EXPECT_EQ(commande, 42) << "the automatic CPS read comes first";
}

TEST_F(Demarrage, IdentifiantDeLaConfigurationRefuse) {
  // An identifier containing a space is refused with a box, and the process ends with
  // kSortieRefus.
  config("Paramètres"_w, "Instance_identificateur", "a b");
  ui.attendreBoite("Instance_identificateur refus", plat::IDOK);
  int code = -1;
  EXPECT_EQ(qv::DemarrerModule({}, plat::SW_SHOWNORMAL, &code), qv::IssueDemarrage::Terminer);
  EXPECT_EQ(code, qv::kSortieRefus);
}

// A configuration file the profile reader cannot read is said so, and the
// module does not start on the defaults (nor hands a request over under
// them).
TEST_F(Demarrage, ConfigurationTropVolumineuseRefuseLeDemarrage) {
  struct Cas {
    const char* id;
    std::size_t taille;
    bool demarre;
  };
  for (const Cas& c : {Cas{"cap", plat::kProfilOctetsMax, true},
                       Cas{"cap+1", plat::kProfilOctetsMax + 1, false}}) {
    SCOPED_TRACE(c.id);
    // The file is built to exactly c.taille bytes: the header and a key, then a line beginning
    // with ';' padded with 'x' to taille - 2 bytes, then CRLF.
    std::string octets = "[Param\xE8tres]\r\nInstance_identificateur=cab\r\n;";
    octets.resize(c.taille - 2, 'x');
    octets += "\r\n";
    ecrire(fichierConfig(), octets);
    // The file is rewritten between cases, so the cached profile must be dropped.
    plat::viderCacheProfils();
    qv::ReinitialiserInteraction();
    if (!c.demarre) ui.attendreBoite("Fichier de configuration trop volumineux", plat::IDOK);
    int code = -1;
    const qv::IssueDemarrage issue = qv::DemarrerModule({}, plat::SW_SHOWNORMAL, &code);
    if (c.demarre) {
      EXPECT_EQ(issue, qv::IssueDemarrage::Executer);
      // The class name carries the key from the file at the cap, which shows the file was really
      // parsed and the module did not start on defaults.
      EXPECT_EQ(qv::g_demarrage.classePrincipale, "QUORVANE:MAINcab");
      // The windows are destroyed and the module ended here, so the second case can start the
      // module again.
      boucle_->detruireFenetre(qv::g_interaction.hwndPrincipale);
      qv::TerminerModule();
    } else {
      EXPECT_EQ(issue, qv::IssueDemarrage::Terminer);
      // A file over the cap ends with kSortieEchec, not with the refusal code, and no window is
      // created.
      EXPECT_EQ(code, qv::kSortieEchec);
      EXPECT_EQ(qv::g_interaction.hwndPrincipale, 0);
    }
  }
}

// ---------------------------------------------------------------------------
// Windows and their messages
// ---------------------------------------------------------------------------

class Fenetres : public Demarrage {
 protected:
  void SetUp() override {
    Demarrage::SetUp();
    // Sets the configuration path directly, without going through DemarrerModule, then creates the
    // windows; the three handles must be non-zero for every Fenetres test.
    qv::g_config.fichierConfig = fichierConfig();
    std::string err;
    ASSERT_TRUE(qv::CreerFenetres("QUORVANE", &err)) << err;
    principale = qv::g_interaction.hwndPrincipale;
    commande = qv::g_interaction.hwndCommande;
    ASSERT_NE(principale, 0);
    ASSERT_NE(commande, 0);
    ASSERT_NE(qv::g_interaction.hwndPanneau, 0);
  }
  plat::LRESULT envoyer(plat::HWND h, uint32_t msg, plat::WPARAM w, plat::LPARAM l) {
    // A synchronous send through the loop; the handler's result is returned as is.
    return boucle_->envoyer(h, msg, w, l);
  }
  plat::LRESULT texte(plat::HWND h, const std::string& t) {
    // The string's character pointer travels in LPARAM. It stays valid because t outlives the
    // synchronous send.
    return envoyer(h, plat::WM_SETTEXT, 0, reinterpret_cast<plat::LPARAM>(t.c_str()));
  }
  plat::HWND principale = 0;
  plat::HWND commande = 0;
};

TEST_F(Fenetres, ApiDesMessagesSurLesDeuxFenetres) {
  auto& e = qv::g_interaction;
  // Both windows must give the same answers; the interaction is reset between them.
  for (plat::HWND cible : {principale, commande}) {
    SCOPED_TRACE(cible == principale ? "principale" : "commande");
    qv::ReinitialiserInteraction();
    // ReinitialiserInteraction clears the handles, so they are put back before any message is
    // sent.
    e.hwndPrincipale = principale;
    e.hwndCommande = commande;

    // WM_SETTEXT: kept below 1024 characters, and the sub-command forgotten.
    e.parametre = "avant";
    e.sousCommande = 'X';
    // 1023 characters are stored, and the sub-command is reset to 0. 1024 characters still answer
    // 0 but leave the previous parameter in place.
    EXPECT_EQ(texte(cible, std::string(1023, 'a')), 0);
    EXPECT_EQ(e.parametre, std::string(1023, 'a'));
    EXPECT_EQ(e.sousCommande, 0);
    EXPECT_EQ(texte(cible, std::string(1024, 'b')), 0);
    EXPECT_EQ(e.parametre, std::string(1023, 'a')) << "1024 characters are ignored";
    // Bytes above 0x7F are kept unchanged in the parameter.
    EXPECT_EQ(texte(cible, "\xE9t\xE9"), 0);
    EXPECT_EQ(e.parametre, "\xE9t\xE9");

    // 1029: one unsigned byte at a time, 0 at and past the end.
    e.resultat = "A\xE9";
    struct Lecture {
      plat::WPARAM index;
      plat::LRESULT attendu;
    };
    // The byte at index WPARAM comes back unsigned: index 1 of "A\xE9" gives 233, not a negative
    // value. Index 2 (the end) and index 1000 both give 0.
    for (Lecture l : {Lecture{0, 'A'}, Lecture{1, 233}, Lecture{2, 0}, Lecture{1000, 0}})
      EXPECT_EQ(envoyer(cible, qv::kMsgLireResultat, l.index, 0), l.attendu) << l.index;

    // 1030 / 1031.
    EXPECT_EQ(envoyer(cible, qv::kMsgMemoriserAffichage, 0, 7), 0);
    EXPECT_EQ(envoyer(cible, qv::kMsgLireAffichage, 0, 0), 7);
    EXPECT_EQ(e.etatAffichage, 7);

    // 1034: once after command 13 armed it, then as the library layer is.
    qv::ReinitialiserFenetres();
    qv::ReinitialiserRoutage();
    // Right after both resets the readiness message answers 0. Once pretArme is set, the first
    // answer 1 consumes the flag, so the next one is 0 again.
    EXPECT_EQ(envoyer(cible, qv::kMsgPret, 0, 0), 0);
    qv::g_routage.pretArme = true;
    EXPECT_EQ(envoyer(cible, qv::kMsgPret, 0, 0), 1);
    EXPECT_EQ(envoyer(cible, qv::kMsgPret, 0, 0), 0);
    // With initialisees set, it answers 1 again even though the armed flag was consumed.
    qv::g_routage.initialisees = true;
    EXPECT_EQ(envoyer(cible, qv::kMsgPret, 0, 0), 1);

    // 1027: the return window; the notification message only when active.
    EXPECT_EQ(envoyer(cible, qv::kMsgRetour, 2000, 4242), 0);
    EXPECT_EQ(e.hwndRetour, 4242);
    EXPECT_EQ(e.messageRetour, 2000u);
    EXPECT_EQ(e.hwndNotification, 4242);
    EXPECT_EQ(e.messageNotification, 0u);
    e.messageNotification = qv::kMsgInteraction;
    envoyer(cible, qv::kMsgRetour, 2001, 4343);
    EXPECT_EQ(e.messageNotification, 2001u);
  }
}

// A launcher that hands over asks the running copy to show itself; headless,
// that request reaches the user-interface port.
// The creation of the windows traces each resolved directory, in order, one
// line each.
TEST_F(Fenetres, LaCreationTraceLesRepertoires) {
  // Each entry is a label and a path, and their concatenation is the trace line. The first one is
  // found in the traces, and every following entry must appear on the lines right after it, in the
  // same order.
  const auto repertoires = qv::RepertoiresPourTrace();
  ASSERT_FALSE(repertoires.empty());
  const std::string premiere = repertoires.front().first + repertoires.front().second;
  EXPECT_EQ(premiere, "Fichier de configuration : " + fichierConfig());
  auto it = std::find(traces.begin(), traces.end(), premiere);
  ASSERT_NE(it, traces.end());
  for (const auto& [libelle, chemin] : repertoires) {
    ASSERT_NE(it, traces.end()) << libelle;
    EXPECT_EQ(*it++, libelle + chemin);
  }
  EXPECT_EQ(repertoires.back().first, plat::chaine("Répertoire Conf. API SV : "_w));
}

TEST_F(Fenetres, DemandeDAffichageDUnLanceur) {
  // WPARAM carries the show state; with the scripted UI, the state is recorded in dernierEtat.
  EXPECT_EQ(envoyer(principale, qv::kMsgMontrer, plat::SW_SHOWMINIMIZED, 1), 0);
  EXPECT_EQ(ui.dernierEtat, plat::SW_SHOWMINIMIZED);
}

// The main frame's creation reads terminal mode ("Fenetre" standing in for
// "Fenêtre" when set), the trace pane and the capture timer, each off by default.
TEST_F(Fenetres, CreationLitSesReglages) {
  struct Cas {
    const char* id;
    const char* fenetreAccent;  // Terminal/Fenêtre; nullptr: absent
    const char* fenetre;        // Terminal/Fenetre
    const char* analyse;        // Terminal/Analyse
    const char* capture;        // Paramètres/Mode_auto_Capture
    bool terminal, trace, timer;
  };
  // The cases show the following. An accented Fenêtre of "O" or "o" turns on both terminal mode
  // and the trace pane. An unaccented Fenetre of "n" overrides it, while an empty unaccented value
  // leaves the accented one in effect. Analyse turns on the trace alone, and Mode_auto_Capture
  // turns on the capture timer alone.
  const Cas cas[] = {
      {"defauts", nullptr, nullptr, nullptr, nullptr, false, false, false},
      {"fenetre-accentuee", "O", nullptr, nullptr, nullptr, true, true, false},
      {"fenetre-l-emporte", "O", "n", nullptr, nullptr, false, false, false},
      {"fenetre-vide", "o", "", nullptr, nullptr, true, true, false},
      {"analyse", nullptr, nullptr, "O", nullptr, false, true, false},
      {"capture", nullptr, nullptr, nullptr, "O", false, false, true},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    std::string err;
    // Each key is deleted first, because keys persist in the file from case to case; a null value
    // then leaves it truly absent.
    auto regler = [&](std::string_view section, std::string_view k, const char* v) {
      ASSERT_TRUE(plat::supprimerCleProfil(fichierConfig(), section, k, &err)) << err;
      if (v) config(section, k, v);
    };
    regler("Terminal", "Fenêtre"_w, c.fenetreAccent);
    regler("Terminal", "Fenetre", c.fenetre);
    regler("Terminal", "Analyse", c.analyse);
    regler("Paramètres"_w, "Mode_auto_Capture", c.capture);
    // The windows are destroyed and their state reset before they are created again, so the
    // settings are read anew.
    boucle_->detruireFenetre(qv::g_interaction.hwndPrincipale);
    qv::ReinitialiserFenetres();
    ASSERT_TRUE(qv::CreerFenetres("QUORVANE", &err)) << err;
    EXPECT_EQ(qv::g_interaction.modeTerminal, c.terminal);
    EXPECT_EQ(qv::g_logs.traceActive, c.trace);
    EXPECT_EQ(qv::g_fenetres.timerCapture, c.timer);
  }
}

TEST_F(Fenetres, AcceptationDuMessage1024) {
  struct Cas {
    const char* id;
    bool enCours;           // a caller's interaction runs
    uint32_t mode;          // lParam of 1024
    plat::LRESULT reponse;  // 1 accepted
    bool enCoursApres;
    bool remiseAZero;  // error, Erreurs.par, Return/Code and flag files reset
  };
  // Outside a caller's interaction, every mode is accepted and resets state, but only mode 0x3
  // leaves the interaction held. During one, mode 0x3 is refused with 0, other modes are accepted
  // without releasing it, and only the 0x80000001 case resets state.
  const Cas cas[] = {
      {"P-au-repos", false, 0x3, 1, true, true},      {"X-au-repos", false, 0x800, 1, false, true},
      {"bit0-seul", false, 0x1, 1, false, true},      {"P-pendant", true, 0x3, 0, true, false},
      {"X-pendant", true, 0x800, 1, true, false},     {"Z-pendant", true, 0x2000, 1, true, false},
      {"Q-pendant", true, 0x80000001, 1, true, true},
  };
  auto& e = qv::g_interaction;
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    preparerParam();
    // Exec=P, a missing Start and a pending error are set up so that a reset shows up as Exec "X",
    // Start "1" and a cleared error.
    ecrire(chemin("Exec"), "P");
    ASSERT_TRUE(qvtest::Effacer(chemin("Start")));
    e.interactEnCours = c.enCours;
    e.modeSsv = c.enCours ? 0x3 : 0;
    e.erreurEnAttente = true;
    EXPECT_EQ(envoyer(principale, qv::kMsgInteraction, 0, static_cast<plat::LPARAM>(c.mode)),
              c.reponse);
    EXPECT_EQ(e.interactEnCours, c.enCoursApres);
    if (c.reponse == 1) {
      // An accepted mode has all its bits present in modeSsv, and modeInitial copies the result.
      EXPECT_EQ(e.modeSsv & c.mode, c.mode);
      EXPECT_EQ(e.modeInitial, e.modeSsv);
    } else {
      EXPECT_EQ(e.modeSsv, 0x3u) << "a refused request leaves the interaction untouched";
    }
    EXPECT_EQ(e.erreurEnAttente, !c.remiseAZero);
    EXPECT_EQ(plat::existeFichier(chemin("Erreurs.par")), !c.remiseAZero);
    EXPECT_EQ(codeRetour(), c.remiseAZero ? "" : "Eancien");
    EXPECT_EQ(drapeau("Exec"), c.remiseAZero ? "X" : "P");
    EXPECT_EQ(drapeau("Start"), c.remiseAZero ? "1" : "<absent>");
  }
}

// While a library call is flagged, display reads, 1024 and WM_SETTEXT all answer 0 on both windows
// and change nothing.
TEST_F(Fenetres, PendantUnAppelDeBibliothequeToutRepondZero) {
  auto& e = qv::g_interaction;
  e.etatAffichage = 5;
  e.parametre = "avant";
  int executions = 0;
  qv::InstallerCommande(42, [&](plat::HWND, int) { ++executions; });

  qv::FixerAppelBibliothequeEnCours(true);
  for (plat::HWND cible : {principale, commande}) {
    EXPECT_EQ(envoyer(cible, qv::kMsgLireAffichage, 0, 0), 0);
    EXPECT_EQ(envoyer(cible, qv::kMsgInteraction, 0, 3), 0);
    EXPECT_EQ(texte(cible, "apres"), 0);
  }
  EXPECT_EQ(e.parametre, "avant");
  // modeSsv is still 0, which shows that the 1024 sent above was not taken.
  EXPECT_EQ(e.modeSsv, 0u);
  // The module's own chained command waits for the call to end.
  ASSERT_TRUE(boucle_->poster(principale, plat::WM_COMMAND, 42, 0));
  vider();
  EXPECT_EQ(executions, 0);

  qv::FixerAppelBibliothequeEnCours(false);
  ASSERT_TRUE(servir([&] { return executions == 1; }));
  // The display state set before the call can be read again after it.
  EXPECT_EQ(envoyer(principale, qv::kMsgLireAffichage, 0, 0), 5);
}

TEST_F(Fenetres, CommandeSansGestionnaireFinitEnErreur) {
  preparerParam();
  // An empty function stands for a command with no handler.
  qv::InstallerCommande(42, {});  // as in a build that does not serve it
  auto& e = qv::g_interaction;
  // The caller's return window, in this process.
  std::vector<std::pair<uint32_t, plat::LPARAM>> recus;
  // The return window keeps every message at or above WM_USER together with its LPARAM.
  plat::HWND retour = boucle_->creerFenetre(
      [&](plat::HWND, uint32_t m, plat::WPARAM, plat::LPARAM l) -> plat::LRESULT {
        if (m >= plat::WM_USER) recus.emplace_back(m, l);
        return 0;
      });
  ASSERT_NE(retour, 0);
  // Registers message 2000 on the return window. The 1024 with mode 0x3 then starts a caller's
  // interaction, so the posted command 42 ends inside it.
  EXPECT_EQ(envoyer(principale, qv::kMsgRetour, 2000, retour), 0);
  ASSERT_EQ(envoyer(principale, qv::kMsgInteraction, 0, 3), 1);
  ASSERT_TRUE(boucle_->poster(principale, plat::WM_COMMAND, 42, 0));
  ASSERT_TRUE(servir([&] { return !recus.empty(); }));
  // Ending in error sends 2000 with 'E' in LPARAM, writes "E" plus the message into Return/Code
  // and Erreurs.par, releases the interaction, clears hwndRetour and leaves 'E' as the first
  // result byte.
  EXPECT_EQ(recus[0].first, 2000u);
  EXPECT_EQ(recus[0].second, 'E');
  EXPECT_EQ(codeRetour(), "ECommande 42 non disponible");
  EXPECT_EQ(drapeau("Stop"), "0");
  EXPECT_EQ(drapeau("Exec"), "<absent>");
  EXPECT_FALSE(e.interactEnCours);
  EXPECT_EQ(e.hwndRetour, 0);
  EXPECT_EQ(envoyer(principale, qv::kMsgLireResultat, 0, 0), 'E');
  EXPECT_EQ(cle(qv::CheminErreurs(), "Erreur", "Message"), "Commande 42 non disponible");

  // From the menu, outside an interaction: the box, and no result written.
  ecrire(chemin("Param.par"), "[Return]\r\nCode=\r\n");
  ui.attendreBoite("Commande 749 non disponible", plat::IDOK);
  // Outside an interaction, an unhandled command shows its box and leaves Return/Code empty.
  envoyer(principale, plat::WM_COMMAND, 749, 0);
  EXPECT_EQ(codeRetour(), "");
}

// The panel's own commands (the annotation overlay) reach the front end's
// handler through the main frame window, and only they; without a handler
// they do nothing and end nothing in error.
TEST_F(Fenetres, CommandesDuPanneauVersLeFrontal) {
  preparerParam();
  std::vector<int> recues;
  qv::FixerCommandesPanneau([&](int n) { recues.push_back(n); });
  // The four commands sent to the main window reach the handler. 170, sent to the panel, does not.
  // Once the handler is cleared, 161 is dropped and no error result is written.
  for (int c : {160, 163, 165, 169}) envoyer(principale, plat::WM_COMMAND, c, 0);
  envoyer(qv::g_interaction.hwndPanneau, plat::WM_COMMAND, 170, 0);  // not one of them
  qv::FixerCommandesPanneau({});
  envoyer(principale, plat::WM_COMMAND, 161, 0);
  EXPECT_EQ(recues, (std::vector<int>{160, 163, 165, 169}));
  EXPECT_EQ(codeRetour(), "Eancien") << "no result written";
}

TEST_F(Fenetres, FermetureSansQDemandeConfirmation) {
  preparerParam();
  // The answer IDNO keeps the windows alive.
  ui.attendreBoite("Voulez vous sortir ?", plat::IDNO);
  envoyer(principale, plat::WM_CLOSE, 0, 0);
  EXPECT_TRUE(boucle_->estFenetre(principale)) << "Non keeps the module running";

  ui.attendreBoite("Voulez vous sortir ?", plat::IDYES);
  envoyer(principale, plat::WM_CLOSE, 0, 0);
  // The answer IDYES destroys both windows, clears the handle, writes Stop=0 and the key x of the
  // Fenêtre section, and posts WM_QUIT, so tourner returns 0.
  EXPECT_FALSE(boucle_->estFenetre(principale));
  EXPECT_FALSE(boucle_->estFenetre(commande));
  EXPECT_EQ(qv::g_interaction.hwndPrincipale, 0);
  EXPECT_EQ(drapeau("Stop"), "0");
  EXPECT_EQ(cle(fichierConfig(), "Fenêtre"_w, "x"), "0");
  EXPECT_EQ(boucle_->tourner(), 0) << "WM_QUIT is posted";
}

// Command 10, "Quitter" of the menu, asks the main frame window to close: the
// same question, the same close.
TEST_F(Fenetres, Commande10DemandeLaFermeture) {
  preparerParam();
  ui.attendreBoite("Voulez vous sortir ?", plat::IDNO);
  // kCmdQuitter asks the same question; on Non no interaction is ended, so Return/Code keeps its
  // old value.
  envoyer(principale, plat::WM_COMMAND, qv::kCmdQuitter, 0);
  EXPECT_TRUE(boucle_->estFenetre(principale)) << "Non keeps the module running";
  EXPECT_EQ(codeRetour(), "Eancien") << "no interaction ended";

  ui.attendreBoite("Voulez vous sortir ?", plat::IDYES);
  envoyer(principale, plat::WM_COMMAND, qv::kCmdQuitter, 0);
  EXPECT_FALSE(boucle_->estFenetre(principale));
  EXPECT_FALSE(boucle_->estFenetre(commande));
  EXPECT_EQ(drapeau("Stop"), "0");
}

TEST_F(Fenetres, FermetureParQ) {
  preparerParam();
  // An interaction started with 0x80000001 lets WM_CLOSE close with no box, since any box would
  // fail through surEchec, and Return/Code becomes "Q".
  ASSERT_EQ(envoyer(principale, qv::kMsgInteraction, 0, static_cast<plat::LPARAM>(0x80000001u)), 1);
  envoyer(principale, plat::WM_CLOSE, 0, 0);
  EXPECT_FALSE(boucle_->estFenetre(principale));
  EXPECT_EQ(codeRetour(), "Q");
  EXPECT_EQ(drapeau("Stop"), "0");
  EXPECT_EQ(drapeau("Exec"), "<absent>");
}

TEST_F(Fenetres, ControleDIncident) {
  // A library call that never returned left its timestamp behind.
  struct Cas {
    const char* id;
    uint32_t mode;
    bool boite;
  };
  // Outside an interaction (modeSsv 0) the check shows a box; with a caller's mode it shows none.
  // Both cases write the signal to Signalements/Message_1.
  for (const Cas& c : {Cas{"hors-interaction", 0, true}, Cas{"appelant", 1, false}}) {
    SCOPED_TRACE(c.id);
    ASSERT_TRUE(qvtest::Effacer(qv::CheminErreurs()));
    // Writes the timestamp key that VerifierIncident looks for.
    config("SESAM-Vitale", "AppelSSV_encours", "20260102103005");
    qv::g_interaction.modeSsv = c.mode;
    if (c.boite)
      ui.attendreBoite(
          "Anomalie d\xE9tect\xE9"
          "e dans l'acc\xE8s au lecteur",
          plat::IDOK);
    qv::VerifierIncident();
    std::string message = cle(qv::CheminErreurs(), "Signalements", "Message_1");
    // find is used rather than equality because the message goes on past the part checked here.
    EXPECT_NE(message.find("D\xE9tection d'un incident sur le poste de travail :\\>> Le "
                           "02/01/2026 10:30:05 Quorvane a \xE9t\xE9 bloqu\xE9 de mani\xE8re "
                           "intempestive dans une fonction essentielle.\\>>Si le probl\xE8me"),
              std::string::npos)
        << message;
  }
  // Creating the windows clears the mark.
  boucle_->detruireFenetre(principale);
  // The key is still set, so creating the windows runs the check and shows the box again before
  // the key is removed.
  ui.attendreBoite("Anomalie", plat::IDOK);
  qv::g_interaction.modeSsv = 0;
  std::string err;
  ASSERT_TRUE(qv::CreerFenetres("QUORVANE", &err)) << err;
  EXPECT_EQ(cle(fichierConfig(), "SESAM-Vitale", "AppelSSV_encours"), "<absent>");
}

// ---------------------------------------------------------------------------
// The front panel
// ---------------------------------------------------------------------------

// A window of the calling program that keeps the WM_COPYDATA blocks it gets.
class Panneau : public Fenetres {
 protected:
  void SetUp() override {
    Fenetres::SetUp();
    // The caller window checks dwData on each WM_COPYDATA and keeps cbData bytes, embedded zeros
    // included, since the block is fixed-size binary.
    appelant = boucle_->creerFenetre(
        [this](plat::HWND, uint32_t m, plat::WPARAM, plat::LPARAM l) -> plat::LRESULT {
          if (m == plat::WM_COPYDATA) {
            const auto* cds = reinterpret_cast<const plat::COPYDATASTRUCT*>(l);
            EXPECT_EQ(cds->dwData, QV_CONTEXTE_DWDATA);
            blocs.emplace_back(static_cast<const char*>(cds->lpData), cds->cbData);
          }
          return 0;
        });
    ASSERT_NE(appelant, 0);
  }
  plat::LRESULT panneau(int genre, const std::string& texte) {
    // WPARAM carries the kind and LPARAM the address of the text; texte outlives the synchronous
    // send.
    return envoyer(principale, qv::kMsgPanneau1, static_cast<plat::WPARAM>(genre),
                   reinterpret_cast<plat::LPARAM>(texte.c_str()));
  }
  static std::string nomPS(const std::string& bloc) {
    // Takes the 32 bytes at the offset of ps.nom in qv_contexte_facture and cuts them at the first
    // NUL.
    std::string nom = bloc.substr(offsetof(qv_contexte_facture, ps.nom), 32);
    return nom.substr(0, nom.find('\0'));
  }
  plat::HWND appelant = 0;
  std::vector<std::string> blocs;
};

// Messages 1025, 1026 and 1028 reach the record through the main frame window;
// the status kinds, a redraw and the clears mirror the whole record to the
// notification window, the other kinds change it silently.
TEST_F(Panneau, EnregistrementFeuxEtMiroir) {
  EXPECT_EQ(panneau(2, "avant"), 0);
  EXPECT_EQ(qv::g_facade.statut, "avant");
  EXPECT_TRUE(blocs.empty()) << "no notification window yet";
  // Registers the caller window; from here on, mirroring cases send a block to it.
  ASSERT_EQ(envoyer(principale, qv::kMsgRetour, 2000, appelant), 0);

  struct Cas {
    const char* id;
    int genre;
    std::string texte;
    bool miroir;
  };
  // Kind 12 sets the name silently. Status kinds 2 and 3, the redraw (0) and the clearing of the
  // insured person mirror the record. A 128-character status, kind 79 and unknown kind 24 send
  // nothing.
  const Cas cas[] = {
      {"nom-du-praticien", 12, "DUPONT", false},
      {"statut", 2, "Carte PS lue", true},
      {"statut-en-erreur", 3, "Erreur lecture carte PS", true},
      {"statut-trop-long", 2, std::string(128, 's'), false},
      {"redessin", 0, "", true},
      {"liste-d-actes", 79, "1", false},
      {"effacement-de-l-assure", qv::kGenreViderAssu, "", true},
      {"genre-inconnu", 24, "x", false},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    blocs.clear();
    EXPECT_EQ(panneau(c.genre, c.texte), 0);
    ASSERT_EQ(blocs.size(), c.miroir ? 1u : 0u);
    if (c.miroir) {
      EXPECT_EQ(blocs[0].size(), QV_CONTEXTE_TAILLE);
      // The block has the full record size and equals the record, and the name set by the first
      // case is still in it.
      EXPECT_EQ(blocs[0], qv::BlocContexteFacture());
      EXPECT_EQ(nomPS(blocs[0]), "DUPONT");
    }
  }
  // The status is still that of kind 3, so the 128-character text did not replace it.
  EXPECT_EQ(qv::g_facade.statut, "Erreur lecture carte PS");
  EXPECT_TRUE(qv::g_facade.statutErreur);

  // The lights: 1026 sets one, 1028 answers 1 while it is green.
  EXPECT_EQ(envoyer(principale, qv::kMsgPanneau2, qv::kFeuPS, 1), 0);
  EXPECT_EQ(envoyer(principale, qv::kMsgPanneau3, 0, qv::kFeuPS), 1);
  EXPECT_EQ(qv::g_facade.voyantPS, qv::CouleurVoyant::Vert);
  // With 2 | (2 << 16), the light is no longer green and the query answers 0; enreg.ps.etat reads
  // 2.
  EXPECT_EQ(envoyer(principale, qv::kMsgPanneau2, qv::kFeuPS, 2 | (2 << 16)), 0);
  EXPECT_EQ(envoyer(principale, qv::kMsgPanneau3, 0, qv::kFeuPS), 0);
  EXPECT_EQ(qv::g_impression.enreg.ps.etat, 2u);

  // Clearing the practitioner clears its light, in the block sent too.
  blocs.clear();
  // The practitioner's part at the start of the block is all zeros, and its light is off.
  EXPECT_EQ(panneau(qv::kGenreViderPS, ""), 0);
  ASSERT_EQ(blocs.size(), 1u);
  EXPECT_EQ(blocs[0].substr(0, sizeof(qv_ctx_ps)), std::string(sizeof(qv_ctx_ps), '\0'));
  EXPECT_EQ(qv::g_facade.voyantPS, qv::CouleurVoyant::Eteint);
}

// Message 1025 carries the address of its text: from another process it is
// answered 0 and changes nothing (the lights' messages carry no address).
TEST_F(Panneau, UnMessage1025DUnAutreProcessusEstRefuse) {
  const std::string statut = qv::g_facade.statut;
  // Sent from outside to each of the three windows, 1025 answers 0 whether it carries a bare
  // address or a text payload.
  for (plat::HWND cible : {principale, commande, qv::g_interaction.hwndPanneau}) {
    EXPECT_EQ(boucle_->envoyerExterne(cible, qv::kMsgPanneau1, 2, 0x1234, plat::Charge{}), 0);
    plat::Charge texte;
    texte.type = plat::Charge::Texte;
    texte.octets = "intrus";
    EXPECT_EQ(boucle_->envoyerExterne(cible, qv::kMsgPanneau1, 12, 0, texte), 0);
  }
  // Neither the status nor the record changed; the record is still all zeros.
  EXPECT_EQ(qv::g_facade.statut, statut);
  EXPECT_EQ(qv::BlocContexteFacture(), std::string(QV_CONTEXTE_TAILLE, '\0'));
  // The light query carries no address, so it is still answered from outside: 1 once the CV light
  // is set to 1.
  qv::FixerFeu(qv::kFeuCV, 1);
  EXPECT_EQ(boucle_->envoyerExterne(principale, qv::kMsgPanneau3, 0, qv::kFeuCV, plat::Charge{}),
            1);
}

// The block at the end of an interaction answered over TCP is the record.
TEST_F(Panneau, LeBlocDeFinDInteractionEstLEnregistrement) {
  auto& canaux = qv::CanauxRetourInstalles();
  // Forces the TCP path: a request is pending and the reply is dropped, so only the block sent to
  // the window is observed.
  canaux.requeteTcpEnAttente = [] { return true; };
  canaux.repondreTcp = [](std::string_view) {};
  ASSERT_EQ(panneau(12, "DUPONT"), 0);
  ASSERT_EQ(envoyer(principale, qv::kMsgPanneau2, qv::kFeuPS, 1), 0);
  auto& e = qv::g_interaction;
  // The caller window is the notification target and mode 0x3 is in effect, so SSV_Retour sends
  // exactly one block.
  e.hwndNotification = appelant;
  e.modeSsv = 0x3;
  qv::SSV_Retour('P', "ok");
  ASSERT_EQ(blocs.size(), 1u);
  EXPECT_EQ(nomPS(blocs[0]), "DUPONT");
  EXPECT_EQ(blocs[0], qv::BlocContexteFacture());
  // The first four bytes hold the value 1 given to the PS light above.
  EXPECT_EQ(blocs[0].substr(0, 4), std::string("\1\0\0\0", 4)) << "the CPS light";
}

}  // namespace
