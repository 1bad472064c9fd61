// Tests of the mail exports against a real SMTP server on loopback
// (aiosmtpd, run with Debian's /usr/bin/python3): the message received, its
// archive's members, the archive deleted whether the mail left or not, a
// refused recipient reported as a failure; a missing archive or mail library
// named in the failure; the commands as the composed module installs them;
// and the two message forms.
#include "teletrans/exports_courrier.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cards/images.h"
#include "core/facade.h"
#include "invoicing/archives.h"
#include "logs/journal.h"
#include "module/composition.h"
#include "platform/archives_tar.h"
#include "platform/courrier.h"
#include "platform/fichiers.h"
#include "platform/processus.h"
#include "platform/texte.h"
#include "teletrans/mime.h"
#include "tests/dispatch/fixture_dispatch.h"

namespace {

using namespace plat::litteraux;

// argv[1] the folder, argv[2] "refuse" to answer 550 to every recipient.
constexpr const char* kServeurSmtp = R"PY(
import os, socket, sys, time
out, mode = sys.argv[1], sys.argv[2]
from aiosmtpd.controller import Controller
class H:
    async def handle_RCPT(self, server, session, envelope, address, options):
        if mode == 'refuse': return '550 5.1.1 destinataire inconnu'
        envelope.rcpt_tos.append(address); return '250 OK'
    async def handle_DATA(self, server, session, envelope):
        open(out + '/msg.tmp', 'wb').write(envelope.original_content)
        open(out + '/rcpt', 'w').write(','.join(envelope.rcpt_tos) + '|' + envelope.mail_from)
        os.rename(out + '/msg.tmp', out + '/msg.eml'); return '250 OK'
s = socket.socket(); s.bind(('127.0.0.1', 0)); port = s.getsockname()[1]; s.close()
c = Controller(H(), hostname='127.0.0.1', port=port); c.start()
open(out + '/port.tmp', 'w').write(str(port)); os.rename(out + '/port.tmp', out + '/port')
time.sleep(120)
)PY";

// The fixture installs only the mail export commands, sets the professional identifier and the
// internal contact, and makes the FSE folder and the srv folder. The SMTP script drops its port,
// rcpt and msg.eml files in srv.
class ExportsCourrier : public qvtest::FixtureDispatch {
 protected:
  void SetUp() override {
    FixtureDispatch::SetUp();
    // The identifier reappears in the archive names, in the sender's local part and, padded to 13
    // digits, in the subject.
    config("PS", "Identifiant", "12345678");
    // Contact_interne is the recipient the FSE export is expected to use.
    config("Param\xE8tres", "Contact_interne", "archives@exemple.invalid");
    qv::InstallerTable(qv::CommandesExportsCourrier());
    CreerFenetres();
    qv::g_cartes.cps.octets = "CPS";
    fse_ = qv::RepertoireTravail("FSE");
    ASSERT_TRUE(plat::creerDossier(fse_, true));
    ASSERT_TRUE(plat::creerDossier(chemin("srv"), true));
  }
  void TearDown() override {
    std::string e;
    (void)serveur_.tuer(&e);
    qv::EffacerImageCps();
    FixtureDispatch::TearDown();
  }
  // The script writes port.tmp and then renames it, so a successful read never sees a partial
  // number. The file is polled up to 300 times every 50 ms, about 15 seconds. If it never appears,
  // atoi of the empty string returns 0, which the callers' ASSERT_GT rejects.
  int Serveur(const char* mode) {
    std::string e;
    EXPECT_TRUE(
        serveur_.demarrer({"/usr/bin/python3", "-c", kServeurSmtp, chemin("srv"), mode}, &e))
        << e;
    std::string port;
    for (int i = 0; i < 300 && !plat::lireFichier(chemin("srv/port"), &port); ++i)
      plat::dormirMs(50);
    // SMTP_server and SMTP_port are pointed at the loopback server before any export runs.
    config("Param\xE8tres", "SMTP_server", "127.0.0.1");
    config("Param\xE8tres", "SMTP_port", port);
    return std::atoi(port.c_str());
  }
  void Menu(int cmd) {
    // Interaction state is reset and the command window set before each command, so nothing from a
    // previous command carries over.
    qv::ReinitialiserInteraction();
    qv::g_interaction.hwndCommande = commande;
    Executer(cmd);
  }
  std::string fse_;
  plat::Processus serveur_;
};

TEST_F(ExportsCourrier, ArchiveFSEEnvoyeeEtSupprimee) {
  ASSERT_GT(Serveur("ok"), 0);
  // The length is given explicitly because the embedded NUL would otherwise end the string after
  // three bytes.
  ecrire(fse_ + "/F000000001.fse", std::string("FSE\0\x01\xFF", 6));
  ecrire(fse_ + "/F000000001.hif", "[000000001]\r\nInfo=x\r\n");
  // This file is outside the export and must not show up among the archive members checked below.
  ecrire(fse_ + "/autre.txt", "hors export");
  const std::string archive = chemin("FSE_12345678.qvz");
  ui.attendreBoite(
      "Donn\xE9"
      "es envoy\xE9"
      "es par e-mail | L'archive de FSE/DRE " +
          archive,
      plat::IDOK);
  Menu(qv::kCmdExporterFSE);
  EXPECT_EQ(qv::g_facade.statut, plat::chaine("Fichiers FSE export\xE9s"));
  // The archive is deleted once the mail has gone.
  EXPECT_FALSE(plat::existeFichier(archive));

  std::string rcpt, octets;
  ASSERT_TRUE(plat::lireFichier(chemin("srv/rcpt"), &rcpt));
  // The server records the accepted recipients, then "|", then the envelope sender.
  EXPECT_EQ(rcpt, "archives@exemple.invalid|12345678@editeur.invalid");
  ASSERT_TRUE(plat::lireFichier(chemin("srv/msg.eml"), &octets));
  EXPECT_NE(octets.find("Subject: QRV/0000012345678\r\n"), std::string::npos);
  EXPECT_NE(octets.find("Content-Description: SERVICE/FICHIER_TRANSFERT\r\n"), std::string::npos);
  qv::MessageRecu m;
  ASSERT_TRUE(qv::AnalyserMessage(octets, &m));
  ASSERT_EQ(m.pieces.size(), 1u);
  EXPECT_EQ(m.pieces[0].nom, "FSE_12345678.qvz");
  // The attachment is the archive of the invoice files, and only of them.
  ecrire(chemin("recu.tar.gz"), m.pieces[0].octets);
  std::vector<std::pair<std::string, std::string>> membres;
  // The "*" pattern visits every member, and returning true keeps the walk going.
  ASSERT_TRUE(
      qv::ParcourirArchive(chemin("recu.tar.gz"), "*", [&](std::string_view n, std::string_view o) {
        membres.emplace_back(n, o);
        return true;
      }));
  const std::vector<std::pair<std::string, std::string>> attendus = {
      {"F000000001.fse", std::string("FSE\0\x01\xFF", 6)},
      {"F000000001.hif", "[000000001]\r\nInfo=x\r\n"}};
  // The comparison is exact, so it checks member order and bytes as well as that autre.txt is
  // absent.
  EXPECT_EQ(membres, attendus);
}

TEST_F(ExportsCourrier, DestinataireRefuseEstUnEchec) {
  // In refuse mode every RCPT gets 550, so no DATA arrives and msg.eml is never written.
  ASSERT_GT(Serveur("refuse"), 0);
  ecrire(qv::RepertoireTravail("CV") + "/CV_1.par", "carte");
  // Two boxes are expected in order: the send error, then the export error.
  ui.attendreBoite("Error | The send() function", plat::IDOK);
  ui.attendreBoite("Erreur dans l'exportation des fichiers CV", plat::IDOK);
  Menu(qv::kCmdExporterCV);
  EXPECT_EQ(qv::g_facade.statut, "Erreur dans l'exportation des fichiers CV");
  // Even though the send failed, no CV archive is left in the home folder.
  EXPECT_TRUE(plat::listerFichiers(home(), "CV_*.qvz").empty());
  EXPECT_FALSE(plat::existeFichier(chemin("srv/msg.eml")));
}

// Each library is loaded only when an export needs it: without it, the export
// fails, the journal names the missing library, no archive stays behind and
// no message leaves.
TEST_F(ExportsCourrier, BibliothequeAbsenteNommee) {
  // Each case points one library at a name that cannot load, and both names are set back to empty
  // after the command, so the next case changes only its own library.
  const std::string absenteCurl = "libcurl-absente.so.4";
  const std::string absenteArchive = "libarchive-absente.so.13";
  struct Cas {
    const char* id;
    const std::string* nomCurl;
    const std::string* nomArchive;
    std::vector<std::string> boites;
    std::string dansLeJournal;
  } cas[] = {
      {"sans libcurl",
       &absenteCurl,
       nullptr,
       {"Error | Biblioth\xE8que libcurl-absente.so.4 introuvable (paquet libcurl4)",
        "Erreur dans l'exportation des fichiers CV"},
       "libcurl-absente.so.4 introuvable (paquet libcurl4)"},
      {"sans libarchive",
       nullptr,
       &absenteArchive,
       {"Erreur dans l'exportation des fichiers CV"},
       "libarchive-absente.so.13 introuvable (paquet libarchive13)"},
  };
  // One server serves both cases, and the missing library must stop the export before anything
  // reaches it.
  ASSERT_GT(Serveur("ok"), 0);
  ecrire(qv::RepertoireTravail("CV") + "/CV_1.par", "carte");
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    if (c.nomCurl) plat::fixerNomLibCurl(*c.nomCurl);
    if (c.nomArchive) plat::fixerNomLibArchive(*c.nomArchive);
    for (const std::string& b : c.boites) ui.attendreBoite(b, plat::IDOK);
    Menu(qv::kCmdExporterCV);
    plat::fixerNomLibCurl("");
    plat::fixerNomLibArchive("");
    EXPECT_EQ(qv::g_facade.statut, "Erreur dans l'exportation des fichiers CV");
    std::string j;
    EXPECT_TRUE(plat::lireFichier(qv::CheminJournal(), &j));
    EXPECT_NE(j.find(c.dansLeJournal), std::string::npos) << j;
    EXPECT_TRUE(plat::listerFichiers(home(), "CV_*.qvz").empty());
    EXPECT_FALSE(plat::existeFichier(chemin("srv/msg.eml")));
  }
}

// The module as composed installs the three exports.
TEST_F(ExportsCourrier, InstalleesParLeModule) {
  // The full module table replaces the export-only table installed by SetUp, so the CV command is
  // reached through the composed module.
  qv::InstallerTable(qv::CommandesDuModule());
  ASSERT_GT(Serveur("ok"), 0);
  ecrire(qv::RepertoireTravail("CV") + "/CV_1.par", "carte");
  ui.attendreBoite("L'archive d'empreintes CV ", plat::IDOK);
  Menu(qv::kCmdExporterCV);
  EXPECT_EQ(qv::g_facade.statut, plat::chaine("Fichiers CV export\xE9s"));
  std::string octets;
  EXPECT_TRUE(plat::lireFichier(chemin("srv/msg.eml"), &octets));
  EXPECT_NE(octets.find("Subject: QRV/0000012345678\r\n"), std::string::npos);
}

// Any key whose name contains password, in either case, or secret has its whole value after the
// first "=" replaced by four stars, as Serveur_secret=s=1 shows. Other keys and lines without "="
// are kept. LF endings and a last line with no ending are left as they are, and empty input gives
// empty output.
TEST(ConfigurationSansSecrets, Table) {
  struct Cas {
    const char* id;
    std::string ini;
    std::string attendu;
  } cas[] = {
      {"mots de passe et secret",
       "[Param\xE8tres]\r\nESMTP_Password=abc\r\nServeur_secret=s=1\r\nMAJ_PASSWORD=x\r\n",
       "[Param\xE8tres]\r\nESMTP_Password=****\r\nServeur_secret=****\r\nMAJ_PASSWORD=****\r\n"},
      {"autres cles gardees", "[A]\r\nOutrepasse=O\r\nLogin=moi\r\nsans egal\r\n",
       "[A]\r\nOutrepasse=O\r\nLogin=moi\r\nsans egal\r\n"},
      {"derniere ligne sans fin, fins LF", "[B]\nPassword=p\nPassword=q",
       "[B]\nPassword=****\nPassword=****"},
      {"vide", "", ""},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(qv::ConfigurationSansSecrets(c.ini), c.attendu);
  }
}

// The support report: the settings file, its secrets masked, mailed with a
// text part to the caller's address, or to the support after a yes; nothing
// leaves after a no, and the archive never stays behind.
TEST_F(ExportsCourrier, RapportDeConfiguration) {
  ASSERT_GT(Serveur("ok"), 0);
  // A known secret is stored so the test can check that it appears neither in the archived
  // settings nor in the message.
  config("Param\xE8tres", "ESMTP_Password", "tres-secret");
  // A valid address parameter is used directly with no question. An empty parameter, or one that
  // is not an address, leads to a question, where yes sends to the support and no sends nothing.
  struct Cas {
    const char* id;
    const char* parametre;
    int reponse;               // to the question; 0: none asked
    const char* destinataire;  // nullptr: nothing sent
  } cas[] = {
      {"adresse de l'appelant", "maintenance@exemple.invalid", 0, "maintenance@exemple.invalid"},
      {"oui au support", "", plat::IDYES, "support@editeur.invalid"},
      {"non", "", plat::IDNO, nullptr},
      {"parametre qui n'est pas une adresse", "a@b\r\nRCPT", plat::IDNO, nullptr},
  };
  // The report archive is built in the home folder and must be gone after every case.
  const std::string archive = chemin("rapport_12345678.tar.gz");
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    std::string e;
    (void)plat::supprimerFichier(chemin("srv/msg.eml"), &e);
    if (c.reponse) ui.attendreBoite("rapport de configuration au support", c.reponse);
    if (c.destinataire) ui.attendreBoite("L'archive " + archive, plat::IDOK);
    qv::ReinitialiserInteraction();
    qv::g_interaction.hwndCommande = commande;
    qv::g_interaction.parametre = c.parametre;
    Executer(qv::kCmdExporterConfiguration);
    EXPECT_FALSE(plat::existeFichier(archive));
    std::string octets;
    const bool envoye = plat::lireFichier(chemin("srv/msg.eml"), &octets);
    EXPECT_EQ(envoye, c.destinataire != nullptr);
    if (!envoye) continue;
    std::string rcpt;
    ASSERT_TRUE(plat::lireFichier(chemin("srv/rcpt"), &rcpt));
    EXPECT_EQ(rcpt, std::string(c.destinataire) + "|12345678@editeur.invalid");
    EXPECT_NE(octets.find("Subject: Rapport de configuration 12345678\r\n"), std::string::npos);
    qv::MessageRecu m;
    ASSERT_TRUE(qv::AnalyserMessage(octets, &m));
    ASSERT_EQ(m.pieces.size(), 1u);
    EXPECT_EQ(m.pieces[0].nom, "rapport_12345678.tar.gz");
    ecrire(chemin("recu.tar.gz"), m.pieces[0].octets);
    std::string ini;
    // The settings file is read out of the attached archive to check that the masked password and
    // the plain identifier are both there.
    ASSERT_TRUE(qv::LireMembreArchive(chemin("recu.tar.gz"), "Quorvane.ini", &ini));
    EXPECT_NE(ini.find("ESMTP_Password=****"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Identifiant=12345678"), std::string::npos) << ini;
    EXPECT_EQ(ini.find("tres-secret"), std::string::npos);
    // The raw message bytes are searched too, so the secret is absent from the headers and text
    // part as well as from the archive.
    EXPECT_EQ(octets.find("tres-secret"), std::string::npos);
  }
}

TEST_F(ExportsCourrier, FormesDesMessages) {
  // 58 bytes are 19 full groups of three, giving 76 base64 characters, plus one leftover byte that
  // becomes a 4-character group with two "=".
  const std::string octets(58, 'a');
  const std::string seule =
      qv::MessagePieceSeule("de@x.invalid", "a@x.invalid", "S", "f.qvz", octets);
  const std::string entetes =
      "From: de@x.invalid\r\nTo: a@x.invalid\r\nSubject: S\r\nMIME-Version: 1.0\r\n"
      "X-Mailer: Orvik\r\n";
  const std::string piece = "Content-Type: application/octet-stream; name=\"f.qvz\"\r\n";
  const std::string disposition =
      "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; "
      "filename=\"f.qvz\"\r\n\r\n";
  const std::string base64 = qv::EncoderBase64(octets);
  EXPECT_EQ(seule, entetes + piece + "Content-Description: SERVICE/FICHIER_TRANSFERT\r\n" +
                       disposition + base64);
  // 58 bytes: a line of 76 characters, then one of 4 ending with two "=".
  const std::size_t fin = base64.find("\r\n");
  EXPECT_EQ(fin, 76u);
  // Offset 78 skips the 76 characters and the CRLF after them, and the encoded block ends with its
  // own CRLF.
  EXPECT_EQ(base64.substr(78), "YQ==\r\n");
  // In the multipart form every delimiter line is the boundary parameter with two more leading
  // dashes, and the closing one adds two trailing dashes. The text part is declared iso-8859-1,
  // and the attachment part carries no Content-Description, unlike the single-piece form.
  const std::string texte =
      qv::MessageAvecTexte("de@x.invalid", "a@x.invalid", "S", "Corps", "f.qvz", octets);
  EXPECT_EQ(texte,
            entetes + "Content-Type: Multipart/mixed;boundary=\"--_=OrvikNext=\"\r\n\r\n" +
                "----_=OrvikNext=\r\nContent-Type: text/plain; charset=\"iso-8859-1\"\r\n\r\n" +
                "Corps\r\n\r\n----_=OrvikNext=\r\n" + piece + disposition + base64 +
                "\r\n----_=OrvikNext=--\r\n");
}

}  // namespace
