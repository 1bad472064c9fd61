// Tests of the kit choice and the mailbox dialogs: the switch as a table (the
// question answered, the lots waiting for an acknowledgement), the file
// number carried to the new kit and the kit started for its set-up, and the
// mailbox values written to the kits' files, passwords included, in files of
// mode 0600 and never in a trace or journal line.
#include "teletrans/choix_kit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/interaction.h"
#include "platform/fichiers.h"
#include "platform/processus.h"
#include "platform/profil.h"
#include "platform/texte.h"
#include "teletrans/kit.h"
#include "tests/dispatch/fixture_dispatch.h"
#include "tests/dossier_module.h"

namespace {

using namespace plat::litteraux;
namespace fs = std::filesystem;

const std::string kParametres = plat::chaine("Paramètres"_w);
const std::string kApplication = plat::chaine("Application_télétransmission"_w);

class ChoixKit : public qvtest::FixtureDispatch {
 protected:
  void SetUp() override {
    FixtureDispatch::SetUp();
    config("PS", "ADELI", "75/123");
    config(kParametres, "Date_du_jour", "20260110");
    qv::InstallerTable(qv::CommandesKit());
    CreerFenetres();
    // The three kits installed; the Internet one is current.
    for (const char* k : {"Sablin", "Dorquil", "Orvik"}) ecrire(chemin(k), "#!kit\n");
  }
  void Menu(int cmd) {
    qv::ReinitialiserInteraction();
    qv::g_interaction.hwndCommande = commande;
    Executer(cmd);
  }
  void Appel(std::string_view parametre, int cmd) {
    ecrire(chemin("Param.par"), "[Return]\r\nCode=\r\n");
    qv::ReinitialiserInteraction();
    qv::g_interaction.hwndCommande = commande;
    qv::g_interaction.hwndPrincipale = commande;
    Interaction(0x3, parametre, true);
    Executer(cmd);
  }
  static fs::perms Droits(const std::string& f) {
    return fs::status(f).permissions() & fs::perms::all;
  }
  // No trace or journal line holds |secret|.
  void JamaisTrace(const std::string& secret) {
    for (const auto& l : traces) EXPECT_EQ(l.find(secret), std::string::npos) << l;
    for (const auto& l : journal) EXPECT_EQ(l.find(secret), std::string::npos) << l;
  }
  // A lot sent (Envoi set) with or without its acknowledgement.
  void LotEnvoye(const char* numero, bool acquitte) {
    const std::string lots = qv::RepertoireTravail("Lots");
    ASSERT_TRUE(plat::creerDossier(lots, true));
    ecrire(lots + "/File0" + numero + ".lo_", "lot");
    ecrire(lots + "/File0" + numero + ".hil", "[" + std::string(numero) +
                                                  "]\r\nEnvoi=202601091200\r\n" +
                                                  (acquitte ? "Erreur=0\r\n" : ""));
  }
};

TEST_F(ChoixKit, BasculementSelonLaReponseEtLesLotsSansArl) {
  struct Cas {
    const char* id;
    int reponse;                  // to the switch question
    std::vector<bool> lots;       // lots sent: acknowledged or not
    bool bascule;                 // the Orange kit becomes current
    const char* refus = nullptr;  // the refusal box, when one
  };
  const std::vector<Cas> cas = {
      {"oui", plat::IDYES, {true}, true},
      {"non", plat::IDNO, {}, false},
      {"deux lots sans ARL", plat::IDYES, {false, true, false}, false, "2 lots envoy"},
  };
  int rang = 0;
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    config(kParametres, kApplication, chemin("Orvik.exe"));
    ecrire(chemin("Orvik.ini"), "[Fichiers]\r\nNum\xE9ro=012\r\n");
    ASSERT_TRUE(qvtest::Effacer(chemin("Dorquil.ini")));
    const char* numeros[] = {"101", "102", "103"};
    for (std::size_t i = 0; i < c.lots.size(); ++i) LotEnvoye(numeros[rang++ % 3], c.lots[i]);
    lanceur.lances.clear();
    // The Orange kit ticked: the change unticks the Internet one.
    ui.attendreDialogue("Choisir le kit", {{qv::kIdCasesKit + 1, "1"}}, plat::IDOK);
    ui.attendreBoite("Basculement de kit de t\xE9l\xE9transmission | Avez-vous vid\xE9", c.reponse);
    if (c.refus) ui.attendreBoite(c.refus, plat::IDOK);
    Menu(qv::kCmdChoisirKit);
    std::string attentes;
    EXPECT_TRUE(ui.verifier(&attentes)) << attentes;
    plat::viderCacheProfils();
    EXPECT_EQ(cle(fichierConfig(), kParametres, kApplication),
              chemin(c.bascule ? "Dorquil.exe" : "Orvik.exe"));
    if (c.bascule) {
      EXPECT_EQ(qv::KitCourant(), qv::GenreKit::Orange);
      EXPECT_EQ(cle(chemin("Dorquil.ini"), "Fichiers", "Num\xE9ro"), "012");
      EXPECT_EQ(cle(chemin("Dorquil.ini"), kParametres, "Identifiant"), "75.123");
      EXPECT_EQ(Droits(chemin("Dorquil.ini")), fs::perms::owner_read | fs::perms::owner_write);
      ASSERT_EQ(lanceur.lances.size(), 1u);
      EXPECT_EQ(lanceur.lances[0], (std::vector<std::string>{chemin("Dorquil"), "U"}));
    } else {
      EXPECT_FALSE(plat::existeFichier(chemin("Dorquil.ini")));
      EXPECT_TRUE(lanceur.lances.empty());
    }
    // The next case starts without lots.
    std::error_code ec;
    fs::remove_all(qv::RepertoireTravail("Lots"), ec);
  }
}

TEST_F(ChoixKit, BalInternetDansLesFichiersDuKit) {
  // A settings file left readable by others: it is made private again.
  ecrire(chemin("Orvik.ini"), "[Param\xE8tres]\r\nPOP_port=0\r\nSSL=O\r\nSMTP_port=2525\r\n");
  fs::permissions(chemin("Orvik.ini"), fs::perms::owner_read | fs::perms::owner_write |
                                           fs::perms::group_read | fs::perms::others_read);
  const int t = qv::kIdTextesKit, n = qv::kIdEntiersKit;
  ui.attendreDialogue("Param\xE9trage BAL FSE de t\xE9l\xE9transmission",
                      {{t + 1, "pop.exemple.invalid"},
                       {t + 2, "dupont"},
                       {t + 3, "s3cretPOP"},
                       {t + 4, "dupont@exemple.invalid"},
                       {t + 5, "smtp.exemple.invalid"},
                       {t + 6, "dupont.e"},
                       {t + 7, "s3cretESMTP"},
                       {n + 1, "587"},
                       {qv::kIdCasesKit, "0"}},
                      plat::IDOK);
  Appel("I", qv::kCmdParametrerBal);
  plat::viderCacheProfils();
  const std::string par = chemin("Orvik.par"), ini = chemin("Orvik.ini");
  EXPECT_EQ(cle(par, "75.123", "POP_server"), "pop.exemple.invalid");
  EXPECT_EQ(cle(par, "75.123", "POP_Login"), "dupont");
  EXPECT_EQ(cle(par, "75.123", "POP_Password"), "s3cretPOP");
  EXPECT_EQ(cle(par, "75.123", "Mail_Addr"), "dupont@exemple.invalid");
  EXPECT_EQ(cle(par, "75.123", "SMTP_server"), "smtp.exemple.invalid");
  EXPECT_EQ(cle(par, "75.123", "ESMTP_Login"), "dupont.e");
  EXPECT_EQ(cle(par, "75.123", "ESMTP_Password"), "s3cretESMTP");
  // The POP port shown by default (995 with SSL) is not stored; the typed
  // SMTP port is; SSL unticked goes.
  EXPECT_EQ(cle(ini, kParametres, "POP_port"), "<absent>");
  EXPECT_EQ(cle(ini, kParametres, "SMTP_port"), "587");
  EXPECT_EQ(cle(ini, kParametres, "SSL"), "<absent>");
  const fs::perms prive = fs::perms::owner_read | fs::perms::owner_write;
  EXPECT_EQ(Droits(par), prive);
  EXPECT_EQ(Droits(ini), prive);
  EXPECT_EQ(qv::AdresseBalPS(), "dupont@exemple.invalid");
  JamaisTrace("s3cret");
}

TEST_F(ChoixKit, BalOrangeApresBasculeEtAnnulation) {
  config(kParametres, kApplication, chemin("Orvik.exe"));
  ui.attendreBoite("Avez-vous vid", plat::IDYES);
  ui.attendreDialogue("Orange(Wanadoo)",
                      {{qv::kIdTextesKit + 1, "smtp.orange.invalid"},
                       {qv::kIdTextesKit + 3, "martin"},
                       {qv::kIdTextesKit + 4, "motdepas"},
                       {qv::kIdTextesKit + 5, "martin@orange.invalid"}},
                      plat::IDOK);
  Appel("W", qv::kCmdParametrerBal);
  plat::viderCacheProfils();
  EXPECT_EQ(qv::KitCourant(), qv::GenreKit::Orange);
  EXPECT_EQ(cle(chemin("Dorquil.ini"), kParametres, "SMTP_server"), "smtp.orange.invalid");
  EXPECT_EQ(cle(chemin("Dorquil.ini"), kParametres, "POP_server"), "<absent>");
  EXPECT_EQ(cle(chemin("Wanadoo.par"), "75.123", "POP_Login"), "martin");
  EXPECT_EQ(cle(chemin("Wanadoo.par"), "75.123", "POP_Password"), "motdepas");
  EXPECT_EQ(cle(chemin("Wanadoo.par"), "75.123", "Mail_Addr"), "martin@orange.invalid");
  EXPECT_EQ(Droits(chemin("Wanadoo.par")), fs::perms::owner_read | fs::perms::owner_write);
  JamaisTrace("motdepas");

  // Cancelled: nothing written, and the caller is told.
  ui.attendreDialogue("Orange(Wanadoo)", {{qv::kIdTextesKit + 3, "autre"}}, plat::IDCANCEL);
  Appel("W", qv::kCmdParametrerBal);
  plat::viderCacheProfils();
  EXPECT_EQ(cle(chemin("Wanadoo.par"), "75.123", "POP_Login"), "martin");
  EXPECT_EQ(cle(chemin("Erreurs.par"), "Erreur", "Message"), "Erreur de saisie");
}

// The account the mailbox dialog writes is the one the real kit sends with:
// command 27 fills Orvik.par, the hand-over is written, and the kit, started
// as the module starts it, delivers the file to an SMTP server on loopback
// (a local relay without authentication). Without the server the kit says
// its settings are incomplete (9), not that a server refused.
TEST_F(ChoixKit, LeKitEnvoieAvecLeCompteDuDialogue) {
  constexpr const char* kServeur = R"PY(
import os, socket, sys, time
from aiosmtpd.controller import Controller
out = sys.argv[1]
class H:
    async def handle_DATA(self, server, session, envelope):
        open(out + '/msg.tmp', 'wb').write(envelope.original_content)
        os.rename(out + '/msg.tmp', out + '/msg.eml'); return '250 OK'
s = socket.socket(); s.bind(('127.0.0.1', 0)); port = s.getsockname()[1]; s.close()
c = Controller(H(), hostname='127.0.0.1', port=port); c.start()
open(out + '/port.tmp', 'w').write(str(port)); os.rename(out + '/port.tmp', out + '/port')
time.sleep(120)
)PY";
  const std::string srv = chemin("srv");
  ASSERT_TRUE(plat::creerDossier(srv, true));
  plat::Processus serveur;
  std::string e;
  ASSERT_TRUE(serveur.demarrer({"/usr/bin/python3", "-c", kServeur, srv}, &e)) << e;
  std::string port;
  for (int i = 0; i < 200 && !plat::lireFichier(srv + "/port", &port); ++i) plat::dormirMs(50);
  ASSERT_FALSE(port.empty());
  ASSERT_TRUE(plat::copierFichier(std::string(QV_TOOLS_DIR) + "/Orvik", chemin("Orvik"), false));
  config(kParametres, kApplication, chemin("Orvik.exe"));
  config("PS", "Identifiant", "12345678");
  const std::string b2 = qv::RepertoireTravail("Fichiers");
  ASSERT_TRUE(plat::creerDossier(b2, true));

  struct Cas {
    const char* id;
    const char* serveurSmtp;  // typed in the dialog
    const char* erreur;       // Send_message after the kit ran
  };
  for (const Cas& c :
       {Cas{"sans serveur", "", "Erreur Emission=9"}, Cas{"compte complet", "127.0.0.1", ""}}) {
    SCOPED_TRACE(c.id);
    const int t = qv::kIdTextesKit, n = qv::kIdEntiersKit;
    ui.attendreDialogue("Param\xE9trage BAL FSE de t\xE9l\xE9transmission",
                        {{t + 4, "dupont@exemple.invalid"},
                         {t + 5, c.serveurSmtp},
                         {t + 6,
                          "N\xE9"
                          "ant"},
                         {n + 1, port}},
                        plat::IDOK);
    Appel("I", qv::kCmdParametrerBal);
    std::string attentes;
    ASSERT_TRUE(ui.verifier(&attentes)) << attentes;
    ecrire(b2 + "/CTER001.b2", "fichier de transmission");
    qv::RemiseKit r;
    r.mode = 'e';
    r.fichiers = {"CTER001.b2"};
    r.adresses = {"01751@751.01.reseau.invalid"};
    r.types = {"FSE/B2"};
    r.sujets = {"IRFSE/X"};
    const std::string ini = qv::FichierReglagesKit(qv::CheminKit());
    ASSERT_TRUE(qv::EcrireRemiseKit(ini, r, &e)) << e;
    // No call-back from this test's kit: the module here is the test itself.
    ASSERT_TRUE(plat::supprimerCleProfil(ini, kParametres, "Application_retour", &e)) << e;
    plat::Processus kit;
    ASSERT_TRUE(kit.demarrer({qv::ProgrammeKit(qv::CheminKit()), "e"}, &e)) << e;
    int code = -1;
    ASSERT_EQ(kit.attendre(30000, &code, &e), plat::Issue::Termine);
    plat::viderCacheProfils();
    EXPECT_EQ(code, *c.erreur ? 1 : 0);
    EXPECT_EQ(plat::lireProfil(ini, "Error", "Send_message", "", 256), c.erreur);
    EXPECT_EQ(plat::existeFichier(srv + "/msg.eml"), !*c.erreur);
    EXPECT_EQ(plat::existeFichier(b2 + "/CTER001.b_"), !*c.erreur);
  }
  std::string m;
  ASSERT_TRUE(plat::lireFichier(srv + "/msg.eml", &m));
  EXPECT_NE(m.find("Subject: IRFSE/X"), std::string::npos);
  EXPECT_EQ(Droits(chemin("Orvik.par")), fs::perms::owner_read | fs::perms::owner_write);
  (void)serveur.tuer();
}

}  // namespace
