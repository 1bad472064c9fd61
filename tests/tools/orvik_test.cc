// The kit as a separate program: its settings file, its command line, its
// two transports, a real SMTP server (aiosmtpd) and a small POP3 server of
// this test's own on loopback (no TLS there), a silent server and a refusal.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/fichiers.h"
#include "platform/processus.h"
#include "platform/profil.h"
#include "platform/texte.h"
#include "teletrans/mime.h"
#include "tests/dossier_module.h"

namespace {

using namespace plat::litteraux;

const std::string kKit = std::string(QV_TOOLS_DIR) + "/Orvik";

// An SMTP server on loopback: argv[1] the folder, argv[2] "refuse" to answer
// 550 to every recipient, "muet" for a server that accepts and never speaks,
// "auth" for one that offers AUTH without STARTTLS and notes any login.
constexpr const char* kServeurSmtp = R"PY(
import os, socket, sys, time
out, mode = sys.argv[1], sys.argv[2]
def publier(port):
    open(out + '/port.tmp', 'w').write(str(port)); os.rename(out + '/port.tmp', out + '/port')
if mode == 'muet':
    s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(5); publier(s.getsockname()[1])
    conns = []
    while True:
        c, _ = s.accept(); conns.append(c)
from aiosmtpd.controller import Controller
class H:
    async def handle_RCPT(self, server, session, envelope, address, options):
        if mode == 'refuse': return '550 5.1.1 destinataire inconnu'
        envelope.rcpt_tos.append(address); return '250 OK'
    async def handle_DATA(self, server, session, envelope):
        open(out + '/msg.tmp', 'wb').write(envelope.original_content)
        open(out + '/rcpt', 'w').write(','.join(envelope.rcpt_tos))
        os.rename(out + '/msg.tmp', out + '/msg.eml'); return '250 OK'
s = socket.socket(); s.bind(('127.0.0.1', 0)); port = s.getsockname()[1]; s.close()
kw = {}
if mode == 'auth':
    from aiosmtpd.smtp import AuthResult
    def auth(server, session, envelope, mechanism, data):
        open(out + '/auth', 'w').write(mechanism); return AuthResult(success=True)
    kw = dict(authenticator=auth, auth_require_tls=False)
c = Controller(H(), hostname='127.0.0.1', port=port, **kw); c.start(); publier(port)
time.sleep(120)
)PY";

// A POP3 server for one session: argv[1] the folder, argv[2] the message. It
// offers no STLS, and notes in "pass" any password it was told.
constexpr const char* kServeurPop3 = R"PY(
import os, socket, sys
out = sys.argv[1]; msg = open(sys.argv[2], 'rb').read()
s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(1)
open(out + '/port.tmp', 'w').write(str(s.getsockname()[1])); os.rename(out + '/port.tmp', out + '/port')
c, _ = s.accept(); f = c.makefile('rb')
def w(t): c.sendall(t.encode() + b'\r\n')
w('+OK pret'); dele = []
while True:
    l = f.readline().decode().strip()
    if not l: break
    v = l.split(' ')[0].upper()
    if v == 'PASS': open(out + '/pass', 'w').write(l[5:]); w('+OK')
    elif v in ('USER', 'NOOP'): w('+OK')
    elif v == 'CAPA': w('-ERR')
    elif v == 'STAT': w('+OK 1 %d' % len(msg))
    elif v == 'LIST': w('+OK'); w('1 %d' % len(msg)); w('.')
    elif v == 'RETR':
        w('+OK'); body = b'\r\n'.join((b'.' + x if x.startswith(b'.') else x) for x in msg.split(b'\r\n'))
        c.sendall(body + b'\r\n.\r\n')
    elif v == 'DELE': dele.append(l.split(' ')[1]); w('+OK')
    elif v == 'QUIT': w('+OK'); break
    else: w('-ERR')
open(out + '/deleted', 'w').write(','.join(dele))
)PY";

class Orvik : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(d_.creer("qv_orvik"));
    h_ = d_.chemin();
    ASSERT_TRUE(plat::creerDossier(h_ + "/B2", true));
    ASSERT_TRUE(plat::creerDossier(h_ + "/Recu", true));
    ASSERT_TRUE(plat::creerDossier(h_ + "/srv", true));
    // Bytes of every value, the attached file.
    for (int i = 0; i < 300; ++i) octets_ += static_cast<char>(i * 7);
    ASSERT_TRUE(plat::remplacerFichier(h_ + "/B2/CTER001.b2", octets_));
    ASSERT_TRUE(plat::copierFichier(kKit, h_ + "/Orvik", false));
    Regler("Paramètres"_w, "Identifiant", "012345678");
    Regler("Répertoires"_w, "Emission", h_ + "/B2");
    Regler("Répertoires"_w, "Réception"_w, h_ + "/Recu");
    Regler("Fichiers", "Emission", "CTER001.b2");
    Regler("Paramètres"_w, "Adresse", "01751@751.01.reseau.invalid");
    Regler("Paramètres"_w, "SMTP_Subject", "IRFSE/X/00001");
  }
  void TearDown() override {
    if (serveur_.pid() != 0) (void)serveur_.tuer();
  }
  void Regler(std::string_view s, std::string_view k, std::string_view v) {
    ASSERT_TRUE(plat::ecrireProfil(h_ + "/Orvik.ini", s, k, v, nullptr));
  }
  // The mailbox account, where the module's mailbox dialog writes it.
  void Compte(std::string_view k, std::string_view v) {
    ASSERT_TRUE(plat::ecrireProfil(h_ + "/Orvik.par", "012345678", k, v, nullptr));
  }
  void Pop3(int port) {
    Compte("POP_server", "127.0.0.1");
    Compte("POP_Login", "ps");
    Compte("POP_Password", "secret");
    Regler("Paramètres"_w, "POP_port", std::to_string(port));
  }
  std::string Cle(std::string_view s, std::string_view k) {
    plat::viderCacheProfils();
    return plat::lireProfil(h_ + "/Orvik.ini", s, k, "", 4096);
  }
  // Runs the kit; its exit code.
  int Kit(const char* mode, int delaiMs = 60000) {
    plat::Processus p;
    std::string e;
    EXPECT_TRUE(p.demarrer({h_ + "/Orvik", mode}, &e)) << e;
    int code = -1;
    EXPECT_EQ(p.attendre(delaiMs, &code, &e), plat::Issue::Termine);
    return code;
  }
  int Serveur(const char* script, std::vector<std::string> args) {
    std::vector<std::string> a = {"/usr/bin/python3", "-c", script};
    for (auto& x : args) a.push_back(x);
    std::string e;
    EXPECT_TRUE(serveur_.demarrer(a, &e)) << e;
    std::string port;
    for (int i = 0; i < 200 && !plat::lireFichier(h_ + "/srv/port", &port); ++i) plat::dormirMs(50);
    return std::atoi(port.c_str());
  }
  void Smtp(int port) {
    Compte("SMTP_server", "127.0.0.1");
    Compte("Mail_Addr", "ps@exemple.invalid");
    Regler("Paramètres"_w, "SMTP_port", std::to_string(port));
  }

  qvtest::DossierModule d_;
  std::string h_, octets_;
  plat::Processus serveur_;
};

TEST_F(Orvik, RepondSaVersion) {
  EXPECT_EQ(Kit("--version"), 0);
}

TEST_F(Orvik, DossierDeposeUnMessageParFichier) {
  ASSERT_TRUE(plat::creerDossier(h_ + "/depot", true));
  Regler("Paramètres"_w, "Transport", "dossier");
  Regler("Paramètres"_w, "Dossier_depot", h_ + "/depot");
  EXPECT_EQ(Kit("e"), 0);
  const auto eml = plat::listerFichiers(h_ + "/depot", "*.eml");
  ASSERT_EQ(eml.size(), 1u);
  EXPECT_TRUE(plat::listerFichiers(h_ + "/depot", "*").size() == 1u);  // no temporary left
  std::string m;
  ASSERT_TRUE(plat::lireFichier(h_ + "/depot/" + eml[0], &m));
  EXPECT_NE(m.find("\r\nTo: 01751@751.01.reseau.invalid\r\n"), std::string::npos);
  EXPECT_NE(m.find("\r\nMIME-Version: 1.0\r\n"), std::string::npos);
  qv::MessageRecu r;
  ASSERT_TRUE(qv::AnalyserMessage(m, &r));
  EXPECT_EQ(r.sujet, "IRFSE/X/00001");
  ASSERT_EQ(r.pieces.size(), 1u);
  EXPECT_EQ(r.pieces[0].nom, "CTER001.b2");
  EXPECT_EQ(r.pieces[0].octets, octets_);
  EXPECT_TRUE(plat::existeFichier(h_ + "/B2/CTER001.b_"));
  EXPECT_FALSE(plat::existeFichier(h_ + "/B2/CTER001.b2"));
  EXPECT_EQ(Cle("Fichiers", "Envois"), "CTER001.b2");
}

TEST_F(Orvik, DossierRangeLesPiecesAvantDeRetirerLeMessage) {
  ASSERT_TRUE(plat::creerDossier(h_ + "/releve", true));
  Regler("Paramètres"_w, "Transport", "dossier");
  Regler("Paramètres"_w, "Dossier_releve", h_ + "/releve");
  qv::EnteteMessage t{"a@b", "c@d", "ARL", "x", "<1@b>"};
  ASSERT_TRUE(plat::remplacerFichier(h_ + "/releve/1.eml",
                                     qv::ComposerMessage(t, {{"R1.arl", "accuse"}}, "=_b")));
  ASSERT_TRUE(plat::remplacerFichier(h_ + "/releve/2.eml",
                                     qv::ComposerMessage(t, {{"../evade.arl", "x"}}, "=_b")));
  ASSERT_TRUE(plat::remplacerFichier(h_ + "/Recu/R1.arl", "deja la"));
  EXPECT_EQ(Kit("r"), 0);  // the second message's attachment is set aside
  std::string o;
  ASSERT_TRUE(plat::lireFichier(h_ + "/Recu/R1.arl", &o));
  EXPECT_EQ(o, "deja la");  // never overwritten
  ASSERT_TRUE(plat::lireFichier(h_ + "/Recu/R1_1.arl", &o));
  EXPECT_EQ(o, "accuse");
  EXPECT_TRUE(plat::existeFichier(h_ + "/releve/lus/1.eml"));
  EXPECT_TRUE(plat::existeFichier(h_ + "/releve/lus/2.eml"));
  EXPECT_FALSE(plat::existeFichier(h_ + "/evade.arl"));
  EXPECT_EQ(plat::listerFichiers(h_ + "/Recu/Quarantaine", "*").size(), 1u);
  EXPECT_EQ(Cle("Error", "Recep_message"), plat::chaine("Erreur Réception=0"_w));
}

// A mail may carry any file name: only the kinds the network returns reach
// the reception folder; the kit's reports and the module's own files, or any
// other name, go to the quarantine folder, listed in the report.
TEST_F(Orvik, PiecesHorsDeLeurGenreMisesEnQuarantaine) {
  ASSERT_TRUE(plat::creerDossier(h_ + "/releve", true));
  Regler("Paramètres"_w, "Transport", "dossier");
  Regler("Paramètres"_w, "Dossier_releve", h_ + "/releve");
  struct Cas {
    const char* id;
    const char* nom;
    bool range;
  };
  const Cas cas[] = {
      {"arl", "CTER001_00001.arl", true}, {"rsp", "RSP_001.rsp", true},
      {"csv", "Conv.CSV", true},          {"qvz", "CV_1.qvz", true},
      {"service", "Service", false},      {"avis", "Avis", false},
      {"hip", "File26_9991.hip", false},  {"ar_", "CTER001_00002.ar_", false},
      {"rs_", "RSP_002.rs_", false},      {"nrp", "CTER001_00003.nrp", false},
      {"par", "Noemie.par", false},       {"lot", "00001.lot", false},
      {"sans", "Recept", false},          {"chemin", "../sortie.arl", false},
      {"point", ".arl", false},
  };
  std::vector<qv::PieceJointe> pieces;
  for (const Cas& c : cas) pieces.push_back({c.nom, std::string("[MailError]\r\nSubject=") + c.id});
  qv::EnteteMessage t{"a@b", "c@d", "Retours", "x", "<3@b>"};
  ASSERT_TRUE(plat::remplacerFichier(h_ + "/releve/1.eml", qv::ComposerMessage(t, pieces, "=_b")));
  EXPECT_EQ(Kit("r"), 0);
  int ecartes = 0;
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(plat::existeFichier(h_ + "/Recu/" + c.nom), c.range);
    ecartes += c.range ? 0 : 1;
  }
  EXPECT_FALSE(plat::existeFichier(h_ + "/sortie.arl"));
  EXPECT_EQ(plat::listerFichiers(h_ + "/Recu", "*").size(), 4u);
  const auto q = plat::listerFichiers(h_ + "/Recu/Quarantaine", "*");
  ASSERT_EQ(q.size(), static_cast<std::size_t>(ecartes));
  plat::viderCacheProfils();
  EXPECT_EQ(plat::clesProfil(h_ + "/Orvik.ini", "Quarantaine").size(), q.size());
  EXPECT_EQ(Cle("Quarantaine", q[0]).rfind("piece ", 0), 0u);
  EXPECT_TRUE(plat::existeFichier(h_ + "/releve/lus/1.eml"));
  EXPECT_EQ(Cle("Error", "Recep_message"), plat::chaine("Erreur Réception=0"_w));
}

// A message that cannot be read is set aside and the others are received:
// the reception ends without error, so the module records it and goes on.
TEST_F(Orvik, MessageIllisibleMisEnQuarantaineEtReceptionPoursuivie) {
  ASSERT_TRUE(plat::creerDossier(h_ + "/releve", true));
  Regler("Paramètres"_w, "Transport", "dossier");
  Regler("Paramètres"_w, "Dossier_releve", h_ + "/releve");
  const std::string casse = "From: a@b\r\nSubject: x\r\nContent-Type: multipart/mixed\r\n\r\nrien";
  ASSERT_TRUE(plat::remplacerFichier(h_ + "/releve/1.eml", casse));
  qv::EnteteMessage t{"a@b", "c@d", "ARL", "x", "<1@b>"};
  ASSERT_TRUE(plat::remplacerFichier(h_ + "/releve/2.eml",
                                     qv::ComposerMessage(t, {{"R1.arl", "accuse"}}, "=_b")));
  for (int passe = 0; passe < 2; ++passe) {
    SCOPED_TRACE(passe);
    EXPECT_EQ(Kit("r"), 0);
    EXPECT_EQ(Cle("Error", "Recep_message"), plat::chaine("Erreur Réception=0"_w));
  }
  EXPECT_TRUE(plat::listerFichiers(h_ + "/releve", "*.eml").empty());
  EXPECT_TRUE(plat::existeFichier(h_ + "/Recu/R1.arl"));
  const auto q = plat::listerFichiers(h_ + "/Recu/Quarantaine", "*.eml");
  ASSERT_EQ(q.size(), 1u);
  std::string o;
  ASSERT_TRUE(plat::lireFichier(h_ + "/Recu/Quarantaine/" + q[0], &o));
  EXPECT_EQ(o, casse);
  EXPECT_EQ(Cle("Quarantaine", q[0]), "message 1.eml");
}

TEST_F(Orvik, ServeurSmtpRecoitLeFichierEntier) {
  Smtp(Serveur(kServeurSmtp, {h_ + "/srv", "ok"}));
  EXPECT_EQ(Kit("e"), 0);
  std::string m, rcpt;
  ASSERT_TRUE(plat::lireFichier(h_ + "/srv/msg.eml", &m));
  ASSERT_TRUE(plat::lireFichier(h_ + "/srv/rcpt", &rcpt));
  EXPECT_EQ(rcpt, "01751@751.01.reseau.invalid");
  qv::MessageRecu r;
  ASSERT_TRUE(qv::AnalyserMessage(m, &r));
  EXPECT_EQ(r.sujet, "IRFSE/X/00001");
  ASSERT_EQ(r.pieces.size(), 1u);
  EXPECT_EQ(r.pieces[0].octets, octets_);
  EXPECT_EQ(Cle("Fichiers", "Envois"), "CTER001.b2");
  EXPECT_TRUE(plat::existeFichier(h_ + "/B2/CTER001.b_"));
}

TEST_F(Orvik, DestinataireRefuseOuServeurMuetNeMarqueRien) {
  struct Cas {
    const char* mode;
    const char* cle;
    const char* valeur;
  };
  for (const Cas& c : {Cas{"refuse", "Send_message", "Erreur Emission=8"},
                       Cas{"muet", "Send_message", "Erreur Emission=3"}}) {
    SCOPED_TRACE(c.mode);
    (void)qvtest::Effacer(h_ + "/srv/port");
    Smtp(Serveur(kServeurSmtp, {h_ + "/srv", c.mode}));
    Regler("Paramètres"_w, "Delai", "2");
    const auto debut = std::chrono::steady_clock::now();
    EXPECT_NE(Kit("e", 30000), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - debut, std::chrono::seconds(20));
    EXPECT_EQ(Cle("Error", c.cle), c.valeur);
    EXPECT_EQ(Cle("Fichiers", "Envois"), "");
    EXPECT_TRUE(plat::existeFichier(h_ + "/B2/CTER001.b2"));
    (void)serveur_.tuer();
  }
}

// With SSL off, a password goes out only after STARTTLS, which this server
// does not offer: the sending fails with its own code and nothing is marked.
// A local relay without authentication is still served in clear.
TEST_F(Orvik, MotDePasseJamaisEnClair) {
  struct Cas {
    const char* id;
    const char* login;
    int code;
    const char* erreur;  // Connect_serveur_message
  };
  for (const Cas& c : {Cas{"compte", "ps", 1, "Erreur Connexion Serveur=10"}, Cas{"relais-local",
                                                                                  "N\xE9"
                                                                                  "ant",
                                                                                  0, ""}}) {
    SCOPED_TRACE(c.id);
    for (const char* f : {"/srv/port", "/srv/auth", "/srv/msg.eml"}) (void)qvtest::Effacer(h_ + f);
    Smtp(Serveur(kServeurSmtp, {h_ + "/srv", "auth"}));
    Compte("ESMTP_Login", c.login);
    Compte("ESMTP_Password", "motdepasse");
    EXPECT_EQ(Kit("e", 30000), c.code);
    EXPECT_FALSE(plat::existeFichier(h_ + "/srv/auth"));
    EXPECT_EQ(Cle("Error", "Connect_serveur_message"), c.erreur);
    EXPECT_EQ(plat::existeFichier(h_ + "/srv/msg.eml"), c.code == 0);
    EXPECT_EQ(plat::existeFichier(h_ + "/B2/CTER001.b2"), c.code != 0);
    (void)serveur_.tuer();
  }
}

TEST_F(Orvik, MessagesPop3RangesPuisSupprimes) {
  qv::EnteteMessage t{"caisse@r", "ps@r", "ARL", "x", "<2@r>"};
  ASSERT_TRUE(plat::remplacerFichier(
      h_ + "/srv/m.eml", qv::ComposerMessage(t, {{"R2.arl", std::string("\0.\r\n.x", 6)}}, "=_b")));
  Pop3(Serveur(kServeurPop3, {h_ + "/srv", h_ + "/srv/m.eml"}));
  Regler("Paramètres"_w, "POP_clair_local", "O");  // a server of this machine
  EXPECT_EQ(Kit("r"), 0);
  std::string o;
  ASSERT_TRUE(plat::lireFichier(h_ + "/Recu/R2.arl", &o));
  EXPECT_EQ(o, std::string("\0.\r\n.x", 6));
  EXPECT_EQ(serveur_.attendre(10000), plat::Issue::Termine);
  ASSERT_TRUE(plat::lireFichier(h_ + "/srv/deleted", &o));
  EXPECT_EQ(o, "1");
  EXPECT_EQ(Cle("Error", "Recep_message"), plat::chaine("Erreur Réception=0"_w));
}

TEST_F(Orvik, MessagePop3IllisibleMisEnQuarantainePuisSupprime) {
  const std::string casse = "From: a@b\r\nContent-Type: multipart/mixed\r\n\r\nrien";
  ASSERT_TRUE(plat::remplacerFichier(h_ + "/srv/m.eml", casse));
  Pop3(Serveur(kServeurPop3, {h_ + "/srv", h_ + "/srv/m.eml"}));
  Regler("Paramètres"_w, "POP_clair_local", "O");
  EXPECT_EQ(Kit("r"), 0);
  EXPECT_EQ(serveur_.attendre(10000), plat::Issue::Termine);
  std::string o;
  ASSERT_TRUE(plat::lireFichier(h_ + "/srv/deleted", &o));
  EXPECT_EQ(o, "1");
  EXPECT_EQ(plat::listerFichiers(h_ + "/Recu/Quarantaine", "*.eml").size(), 1u);
  EXPECT_EQ(Cle("Error", "Recep_message"), plat::chaine("Erreur Réception=0"_w));
}

// With SSL off, the POP3 password goes out only after STLS, which this server
// does not offer: the reception fails with its own code, the password never
// reaches the server and the message stays. Clear POP3 is allowed only to a
// server of this machine, and only when said so; the setting does not open
// the clear channel to another host.
TEST_F(Orvik, MotDePassePop3JamaisEnClair) {
  struct Cas {
    const char* id;
    const char* clairLocal;
    const char* serveur;
    int code;
    const char* erreur;  // Connect_serveur_message
  };
  qv::EnteteMessage t{"caisse@r", "ps@r", "ARL", "x", "<2@r>"};
  ASSERT_TRUE(plat::remplacerFichier(h_ + "/srv/m.eml",
                                     qv::ComposerMessage(t, {{"R2.arl", "accuse"}}, "=_b")));
  for (const Cas& c : {Cas{"sans STLS", "", "127.0.0.1", 1, "Erreur Connexion Serveur=11"},
                       Cas{"clair local permis", "O", "127.0.0.1", 0, ""}}) {
    SCOPED_TRACE(c.id);
    for (const char* f : {"/srv/port", "/srv/pass", "/srv/deleted"}) (void)qvtest::Effacer(h_ + f);
    Pop3(Serveur(kServeurPop3, {h_ + "/srv", h_ + "/srv/m.eml"}));
    Compte("POP_server", c.serveur);
    Regler("Paramètres"_w, "POP_clair_local", c.clairLocal);
    EXPECT_EQ(Kit("r", 30000), c.code);
    EXPECT_EQ(plat::existeFichier(h_ + "/srv/pass"), c.code == 0);
    EXPECT_EQ(Cle("Error", "Connect_serveur_message"), c.erreur);
    EXPECT_EQ(plat::existeFichier(h_ + "/Recu/R2.arl"), c.code == 0);
    (void)serveur_.tuer();
    (void)qvtest::Effacer(h_ + "/Recu/R2.arl");
  }
}

// The account is read from Orvik.par only; an account left in the kit's own
// settings file, or one without its server or address, is the settings'
// error 9, said before any exchange, and nothing is marked.
TEST_F(Orvik, CompteIncompletEstUneErreurDeParametrage) {
  struct Cas {
    const char* id;
    const char* mode;
    std::vector<std::pair<const char*, const char*>> compte;
    const char* cle;
    const char* valeur;
  };
  const std::vector<Cas> cas = {
      {"rien", "e", {}, "Send_message", "Erreur Emission=9"},
      {"sans adresse", "e", {{"SMTP_server", "127.0.0.1"}}, "Send_message", "Erreur Emission=9"},
      {"sans serveur POP",
       "r",
       {{"POP_Login", "ps"}},
       "Recep_message",
       "Erreur R\xE9"
       "ception=9"},
      {"sans login POP",
       "r",
       {{"POP_server", "127.0.0.1"}},
       "Recep_message",
       "Erreur R\xE9"
       "ception=9"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    (void)qvtest::Effacer(h_ + "/Orvik.par");
    // The old place of the account is not read.
    Regler("012345678", "SMTP_server", "127.0.0.1");
    Regler("012345678", "Mail_Addr", "ps@exemple.invalid");
    Regler("012345678", "POP_server", "127.0.0.1");
    Regler("012345678", "POP_Login", "ps");
    for (const auto& [k, v] : c.compte) Compte(k, v);
    EXPECT_EQ(Kit(c.mode, 30000), 1);
    EXPECT_EQ(Cle("Error", c.cle), c.valeur);
    EXPECT_EQ(Cle("Error", "Connect_message"), "");
    EXPECT_TRUE(plat::existeFichier(h_ + "/B2/CTER001.b2"));
  }
}

// Notices of non-delivery and service messages are known by what the message
// is: a delivery report that failed, a message with the service headers. A
// delayed report is no notice, and attachments named after the kit's reports
// never write them.
TEST_F(Orvik, AvisEtServicesReconnusALaStructureDuMessage) {
  ASSERT_TRUE(plat::creerDossier(h_ + "/releve", true));
  Regler("Paramètres"_w, "Transport", "dossier");
  Regler("Paramètres"_w, "Dossier_releve", h_ + "/releve");
  auto rapport = [](const char* action, const char* sujet) {
    return std::string(
               "From: postmaster@r\r\nSubject: Undelivered\r\nMIME-Version: 1.0\r\n"
               "Content-Type: multipart/report; report-type=\"delivery-status\"; "
               "boundary=\"b1\"\r\n\r\n--b1\r\nContent-Type: text/plain\r\n\r\nnon remis\r\n"
               "--b1\r\nContent-Type: message/delivery-status\r\n\r\nReporting-MTA: dns; r\r\n"
               "\r\nFinal-Recipient: rfc822; x@r\r\nAction: ") +
           action +
           "\r\nStatus: 5.1.1\r\n--b1\r\nContent-Type: text/rfc822-headers\r\n\r\nFrom: ps@r\r\n"
           "Subject: " +
           sujet + "\r\n--b1--\r\n";
  };
  const std::string service =
      "From: service@r\r\nSubject: SV/CTER002/1\r\nX-Service-In-Reply-To: IRFSE/Y\r\n"
      "X-Service-Code-Rejet: 12\r\nX-Service-Lib-Rejet: Rejet+total\r\n"
      "Content-Type: text/plain\r\n\r\nrejet\r\n";
  qv::EnteteMessage t{"a@b", "c@d", "Retours", "x", "<3@b>"};
  const std::string forge = qv::ComposerMessage(
      t, {{"Avis", "[MailError]\r\nSubject=IRFSE/Z\r\n"}, {"Service", "[MailError]\r\n"}}, "=_b");
  ASSERT_TRUE(plat::remplacerFichier(h_ + "/releve/1.eml", rapport("failed", "IRFSE/X")));
  ASSERT_TRUE(plat::remplacerFichier(h_ + "/releve/2.eml", rapport("delayed", "IRFSE/W")));
  ASSERT_TRUE(plat::remplacerFichier(h_ + "/releve/3.eml", service));
  ASSERT_TRUE(plat::remplacerFichier(h_ + "/releve/4.eml", forge));
  ASSERT_TRUE(plat::remplacerFichier(h_ + "/releve/5.eml", rapport("failed", "IRFSE/V+2")));
  // The same notice met twice is listed once.
  ASSERT_TRUE(plat::remplacerFichier(h_ + "/releve/6.eml", rapport("failed", "IRFSE/X")));
  EXPECT_EQ(Kit("r"), 0);
  auto cle = [](const std::string& f, const char* k) {
    plat::viderCacheProfils();
    return plat::lireProfil(f, "MailError", k, "<absent>", 4096);
  };
  EXPECT_EQ(cle(h_ + "/Recu/Avis", "Subject"), "IRFSE/X+IRFSE/V 2");
  EXPECT_EQ(cle(h_ + "/Recu/Service", "Subject"), "SV/CTER002/1");
  EXPECT_EQ(cle(h_ + "/Recu/Service", "In_Reply_To"), "IRFSE/Y");
  EXPECT_EQ(cle(h_ + "/Recu/Service", "Code_rejet"), "12");
  EXPECT_EQ(cle(h_ + "/Recu/Service", "Lib_rejet"), "Rejet total");
  EXPECT_EQ(plat::listerFichiers(h_ + "/Recu/Quarantaine", "*").size(), 2u);  // the forged pair
  EXPECT_EQ(plat::listerFichiers(h_ + "/releve", "*.eml").size(), 0u);
  EXPECT_EQ(Cle("Error", "Recep_message"), plat::chaine("Erreur Réception=0"_w));
}

}  // namespace
