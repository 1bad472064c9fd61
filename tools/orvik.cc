// orvik - the project's own "Internet" transmission kit.
//
// A separate program, as every kit is: the module hands it a sending, a
// receiving or both through its settings file and its command line, and it
// calls the module back when done. Nothing here is shared state with the
// module but that file.
//
//   Orvik e|r|2[?x<id>]   send, receive, or both (instance <id>)
//   Orvik U[?x<id>]       initialisation after the kit is chosen: nothing to do
//   Orvik --version       prints the version, exit 0
//
// Settings file: this program's path + <id> + ".ini". Section "Paramètres":
// Transport ("dossier": mailbox folders; anything else: real mail),
// Dossier_depot, Dossier_releve, POP_port, SMTP_port, SSL, POP_clair_local,
// Delai (seconds without progress before a mail exchange fails), and the
// hand-over record the module wrote. The mailbox account is where the
// module's mailbox dialog writes it: "Orvik.par" beside this program, the
// section named after the professional (the record's Identifiant):
// POP_server, POP_Login, POP_Password, Mail_Addr, SMTP_server, ESMTP_Login,
// ESMTP_Password. Both files are kept mode 0600 and no password is ever
// printed. With real mail, an account without its server, login or address
// is reported as error 9 (settings) before any exchange.
//
// A password never goes over a clear channel: with SSL off, an SMTP account
// with a login is sent to only after STARTTLS succeeded (error 10
// otherwise), and a POP3 login only after STLS succeeded (error 11). A local
// relay without authentication is an SMTP account whose ESMTP_Login is empty
// or "Néant"; a POP3 server on this machine (loopback) may be spoken to in
// clear only when POP_clair_local is on.
//
// Sending: one message per file, the file as its one attachment; once a
// message has left, the file's name is added to "Fichiers"/Envois and the
// file is set aside (.b2 -> .b_). Receiving: each attachment is stored in the
// reception folder (plain names of the kinds returned: .arl, .rsp, .csv, .tab,
// .qvz; never over an existing file), flushed, and only then is the message
// removed. An unreadable message or any other attachment goes to the folder
// Quarantaine of the reception folder and is listed in section Quarantaine.
// Errors go to section "Error" with their labels and codes (table ErrSMTP).
//
// The kit's own reports, which the module reads after its call-back, are
// written from what a message is, never from an attachment's name: a
// delivery report whose status is "failed" adds the returned message's
// subject to "Avis" (notices of non-delivery), and a message carrying the
// header X-Service-Code-Rejet adds its subject, X-Service-In-Reply-To,
// the code and X-Service-Lib-Rejet to "Service" (service messages); both are
// files of the reception folder, section MailError, lists joined by "+",
// each written whole before the message leaves the mailbox.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/aide_programme.h"
#include "platform/courrier.h"
#include "platform/fichiers.h"
#include "platform/horloge.h"
#include "platform/processus.h"
#include "platform/profil.h"
#include "platform/sockets.h"
#include "platform/texte.h"
#include "teletrans/mime.h"

namespace {

using namespace plat::litteraux;

constexpr const char* kAide =
    "Usage: Orvik e|r|2|U[?x<id>]\n"
    "The project's own transmission kit: sends transmission files by mail and brings the returns "
    "back.\n"
    "\n"
    "The module starts it with a mode letter after writing the hand-over record in\n"
    "the kit's settings file (this program's path, the instance, \".ini\"):\n"
    "  e  send the listed transmission files\n"
    "  r  receive: store the attachments of incoming messages in the reception folder\n"
    "  2  both\n"
    "  U  initialisation after the kit was chosen (nothing to do)\n"
    "  ?x<id>  the module's instance identifier\n"
    "Transports: real mail (SMTP with STARTTLS and authentication, POP3 over TLS), or\n"
    "mailbox folders of .eml files (setting Transport=dossier, Dossier_depot and\n"
    "Dossier_releve). The mailbox account is read from Orvik.par beside this program\n"
    "(the module's mailbox dialog writes it). When done it calls the module back\n"
    "(letters X, Y, Z).\n"
    "\n"
    "Exit status:\n"
    "  0  done, and the module was called back\n"
    "  1  a sending or receiving failed, or the call-back could not start\n"
    "  2  usage error\n";

constexpr qv::FicheProgramme kFiche{"Orvik", kAide, 1};
constexpr std::string_view kParametres = "Paramètres"_w;
constexpr std::string_view kRepertoires = "Répertoires"_w;
constexpr std::string_view kFichiers = "Fichiers";
constexpr std::string_view kErreur = "Error";
// Report section and sub-folder of the reception folder for what was set aside.
constexpr std::string_view kQuarantaine = "Quarantaine";

// Error codes of this kit (their texts are in the module's table ErrSMTP).
constexpr const char* kCodeInjoignable = "1";
constexpr const char* kCodeAuthentification = "2";
constexpr const char* kCodeDelai = "3";
constexpr const char* kCodeFichierIllisible = "4";
constexpr const char* kCodeBoiteIllisible = "5";
constexpr const char* kCodeDossier = "6";
constexpr const char* kCodePieceRefusee = "7";
constexpr const char* kCodeReponseSmtp = "8";
constexpr const char* kCodeParametrage = "9";
constexpr const char* kCodeClair = "10";
constexpr const char* kCodeClairPop = "11";
// The kit's reports in the reception folder, and the mailbox accounts file.
constexpr std::string_view kAvis = "Avis";
constexpr std::string_view kService = "Service";
constexpr std::string_view kSectionRapport = "MailError";
constexpr std::string_view kFichierComptes = "Orvik.par";
// A subject or label kept in a report: at most this many characters.
constexpr std::size_t kValeurRapportMax = 256;

struct Kit {
  std::string ini;       // this kit's settings file
  std::string par;       // the mailbox accounts (Orvik.par beside this program)
  std::string section;   // the professional's section of |par| (the account)
  bool dossier = false;  // mailbox folders instead of real mail
  bool erreur = false;   // some error was reported
  std::string envois;    // "+"-joined names of the files sent
};

std::string Valeur(const Kit& k, std::string_view section, std::string_view cle) {
  return plat::lireProfil(k.ini, section, cle, "", plat::kProfilSansCoupure);
}

std::vector<std::string> Liste(const std::string& v) {
  std::vector<std::string> r;
  std::size_t pos = 0;
  while (pos <= v.size()) {
    std::size_t fin = v.find('+', pos);
    if (fin == std::string::npos) fin = v.size();
    r.push_back(v.substr(pos, fin - pos));
    pos = fin + 1;
  }
  return r;
}

void Rapporter(Kit& k, std::string_view cle, std::string_view libelle, const char* code) {
  std::string e;
  if (!plat::ecrireProfil(k.ini, kErreur, cle, std::string(libelle) + "=" + code, &e))
    std::fprintf(stderr, "orvik: %s\n", e.c_str());
  k.erreur = k.erreur || std::string_view(code) != "0";
}

// A file name from the hand-over or a message: plain, no folder, no "..".
bool NomSimple(std::string_view nom) {
  return !nom.empty() && nom.size() <= 128 && nom.find_first_of("/\\") == std::string_view::npos &&
         nom.find("..") == std::string_view::npos && nom.front() != '.' &&
         std::none_of(nom.begin(), nom.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 32; });
}

// A value of the professional's mailbox account.
std::string ValeurCompte(const Kit& k, std::string_view cle) {
  if (k.section.empty()) return {};
  return plat::lireProfil(k.par, k.section, cle, "", plat::kProfilSansCoupure);
}

bool Oui(const Kit& k, std::string_view cle) {
  const std::string v = Valeur(k, kParametres, cle);
  return !v.empty() && (v[0] == 'O' || v[0] == 'o');
}

bool ServeurLocal(std::string_view serveur) {
  return plat::adresseBoucleLocale(serveur) || serveur == "::1" ||
         plat::egalSansCasse(serveur, "localhost");
}

plat::CompteCourrier Compte(const Kit& k, bool smtp) {
  plat::CompteCourrier c;
  c.serveur = ValeurCompte(k, smtp ? "SMTP_server" : "POP_server");
  c.identifiant = ValeurCompte(k, smtp ? "ESMTP_Login" : "POP_Login");
  c.motDePasse = ValeurCompte(k, smtp ? "ESMTP_Password" : "POP_Password");
  if (smtp && c.identifiant == "Néant"_w) c.identifiant.clear();
  c.port = plat::lireProfilEntier(k.ini, kParametres, smtp ? "SMTP_port" : "POP_port", 0);
  c.tls = Oui(k, "SSL");
  // SSL off on the standard port still asks for STARTTLS (SMTP) or STLS
  // (POP3) before a password goes out: without it the exchange fails. Only a
  // POP3 server of this machine may be told it in clear, when allowed.
  const bool clairPermis = !smtp && Oui(k, "POP_clair_local") && ServeurLocal(c.serveur);
  if (!c.identifiant.empty() && !clairPermis) c.tls = true;
  const int delai = plat::lireProfilEntier(k.ini, kParametres, "Delai", 60);
  c.delaiMs = std::max(1, delai) * 1000;
  c.delaiConnexionMs = std::min(c.delaiMs, 15000);
  return c;
}

// A unique message name: <YYYYMMDDhhmmss>-<pid>-<n>.eml.
std::string NomMessage(int n) {
  const plat::DateHeure h = plat::horloge().maintenant();
  return plat::formater("%04d%02d%02d%02d%02d%02d-%d-%d.eml", h.annee, h.mois, h.jour, h.heure,
                        h.minute, h.seconde, plat::pidCourant(), n);
}

// Delivers |message| into |dossier| as a new .eml file, whole or not at all.
bool Deposer(const std::string& dossier, const std::string& message, std::string* err) {
  for (int n = 1; n < 10000; ++n) {
    bool present = false;
    if (plat::creerFichierExclusif(dossier + "/" + NomMessage(n), message, err, &present, 0600))
      return true;
    if (!present) return false;
  }
  return false;
}

// ---- Sending --------------------------------------------------------------------------------

// Whether the account holds every one of |cles|; else says which is missing
// (never a value) so the module reports the settings, not the server.
bool CompteComplet(const Kit& k, std::initializer_list<std::string_view> cles) {
  for (std::string_view cle : cles)
    if (ValeurCompte(k, cle).empty()) {
      std::fprintf(stderr, "orvik: mailbox account incomplete: %.*s missing in %s [%s]\n",
                   static_cast<int>(cle.size()), cle.data(), k.par.c_str(), k.section.c_str());
      return false;
    }
  return true;
}

void Envoyer(Kit& k) {
  const std::string emission = Valeur(k, kRepertoires, "Emission");
  const std::vector<std::string> noms = Liste(Valeur(k, kFichiers, "Emission"));
  const std::vector<std::string> adresses = Liste(Valeur(k, kParametres, "Adresse"));
  const std::vector<std::string> sujets = Liste(Valeur(k, kParametres, "SMTP_Subject"));
  std::string expediteur = ValeurCompte(k, "Mail_Addr");
  if (!k.dossier && !CompteComplet(k, {"SMTP_server", "Mail_Addr"})) {
    Rapporter(k, "Send_message", "Erreur Emission", kCodeParametrage);
    return;
  }
  if (expediteur.empty()) expediteur = "quorvane@localhost";
  const std::string depot = Valeur(k, kParametres, "Dossier_depot");
  for (std::size_t i = 0; i < noms.size(); ++i) {
    const std::string& nom = noms[i];
    if (nom.empty()) continue;
    std::string octets, e;
    const std::string chemin = emission + "/" + nom;
    if (!NomSimple(nom) || !plat::lireFichier(chemin, &octets, &e)) {
      Rapporter(k, "Send_message", "Erreur Emission", kCodeFichierIllisible);
      continue;
    }
    const std::string a = i < adresses.size() ? adresses[i] : std::string();
    qv::EnteteMessage t;
    t.de = expediteur;
    t.a = a;
    t.sujet = i < sujets.size() ? sujets[i] : "SV//";
    t.date = plat::dateCourrier();
    t.identifiant = "<" + NomMessage(static_cast<int>(i + 1)) + "@" +
                    expediteur.substr(expediteur.find('@') + 1) + ">";
    const std::string message = qv::ComposerMessage(t, {{nom, octets}}, "=_Orvik_suite_=");
    if (k.dossier) {
      if (depot.empty() || !Deposer(depot, message, &e)) {
        std::fprintf(stderr, "orvik: %s\n", e.c_str());
        Rapporter(k, "Send_message", "Erreur Emission", kCodeDossier);
        return;
      }
    } else {
      plat::ErreurCourrier ec;
      const bool tlsDemande = Oui(k, "SSL");
      if (!plat::envoyerSmtp(Compte(k, true), expediteur, {a}, message, &ec)) {
        std::fprintf(stderr, "orvik: %s\n", ec.texte.c_str());
        if (ec.chiffrement && !tlsDemande) {
          std::fprintf(stderr, "orvik: password not sent in clear: STARTTLS did not succeed\n");
          Rapporter(k, "Connect_serveur_message", "Erreur Connexion Serveur", kCodeClair);
        } else if (ec.delai) {
          Rapporter(k, "Send_message", "Erreur Emission", kCodeDelai);
        } else if (ec.connexion)
          Rapporter(k, "Connect_message", "Erreur Connexion RSS", kCodeInjoignable);
        else if (ec.code == 535 || ec.code == 534 || ec.code == 530)
          Rapporter(k, "Connect_serveur_message", "Erreur Connexion Serveur",
                    kCodeAuthentification);
        else {
          Rapporter(k, "Send_message", "Erreur Emission", kCodeReponseSmtp);
          (void)plat::ecrireProfil(k.ini, kErreur, "Reponse_SMTP",
                                   std::to_string(ec.code) + " " + ec.texte, &e);
        }
        return;  // the others wait for the next sending
      }
    }
    // Sent: listed first, then set aside, so the module always learns it.
    k.envois += (k.envois.empty() ? "" : "+") + nom;
    if (!plat::ecrireProfil(k.ini, kFichiers, "Envois", k.envois, &e))
      std::fprintf(stderr, "orvik: %s\n", e.c_str());
    if (!plat::renommerFichier(chemin, chemin.substr(0, chemin.size() - 1) + "_", false, &e))
      std::fprintf(stderr, "orvik: %s\n", e.c_str());
  }
}

// ---- Receiving ------------------------------------------------------------------------------

// The kinds of file the network sends back, by the end of their name:
// acknowledgements, NOEMIE files and updates. Anything else (the kit's own
// reports Avis and Service, the module's .hip, .ar_, .rs_, .nrp...) would be
// read by the module as its own, so it never lands in the reception folder.
bool NomPermis(std::string_view nom) {
  if (!NomSimple(nom)) return false;
  const std::size_t point = nom.rfind('.');
  if (point == std::string_view::npos || point == 0) return false;
  const std::string_view ext = nom.substr(point);
  for (std::string_view permise : {".arl", ".rsp", ".csv", ".tab", ".qvz"})
    if (plat::egalSansCasse(ext, permise)) return true;
  return false;
}

// A name as the journal may show it: printable, at most 64 characters.
std::string NomLisible(std::string_view nom) {
  std::string r;
  for (char c : nom.substr(0, 64)) {
    const auto u = static_cast<unsigned char>(c);
    r += u < 32 || u == 127 || c == '+' || c == '=' || c == '[' || c == ']' || c == ';' ? '?' : c;
  }
  return r.empty() ? "?" : r;
}

// Stores |octets| in the quarantine folder under a new name and records it in
// the report (section Quarantaine: stored name = what it was); false when it
// could not be stored.
bool Ecarter(Kit& k, const std::string& reception, std::string_view quoi, std::string_view origine,
             std::string_view octets, std::string_view ext) {
  std::string e;
  const std::string dossier = reception + "/" + std::string(kQuarantaine);
  if (!plat::creerDossier(dossier, false, &e)) {
    std::fprintf(stderr, "orvik: %s\n", e.c_str());
    return false;
  }
  for (int n = 1; n < 10000; ++n) {
    std::string nom = NomMessage(n);
    nom = nom.substr(0, nom.size() - 4) + std::string(ext);
    bool present = false;
    if (plat::creerFichierExclusif(dossier + "/" + nom, octets, &e, &present, 0600)) {
      if (!plat::ecrireProfil(k.ini, kQuarantaine, nom,
                              std::string(quoi) + " " + NomLisible(origine), &e))
        std::fprintf(stderr, "orvik: %s\n", e.c_str());
      return true;
    }
    if (!present) break;
  }
  std::fprintf(stderr, "orvik: %s\n", e.c_str());
  return false;
}

// A subject, code or label as a report keeps it: one line, no list
// separator ("+", and "," for the lists that also split at it).
std::string ValeurRapport(std::string_view v, bool virgule) {
  std::string r;
  for (char c : v.substr(0, kValeurRapportMax)) {
    const auto u = static_cast<unsigned char>(c);
    r += u < 32 || u == 127 || c == '+' || (virgule && c == ',') ? ' ' : c;
  }
  return r;
}

// Adds |valeurs| (key, value) as the next entry of the lists of report
// |fichier|, in one atomic write: every list keeps one entry per message.
bool AjouterAuRapport(const std::string& fichier,
                      const std::vector<std::pair<std::string_view, std::string>>& valeurs,
                      std::string* err) {
  std::string octets;
  if (plat::existeFichier(fichier) && !plat::lireFichier(fichier, &octets, err)) return false;
  plat::DocumentProfil d = plat::DocumentProfil::analyser(octets);
  const std::string section(kSectionRapport);
  const std::string* premiere = d.valeur(section, valeurs.front().first);
  const bool suite = premiere && !premiere->empty();
  // The same message met again (it stayed in the mailbox after its report was
  // written) is not added twice: the module would act on it twice.
  if (suite)
    for (std::size_t i = 0; i < Liste(*premiere).size(); ++i) {
      bool meme = true;
      for (const auto& [cle, v] : valeurs) {
        const std::string* p = d.valeur(section, cle);
        const std::vector<std::string> l = Liste(p ? *p : std::string());
        meme = meme && i < l.size() && l[i] == v;
      }
      if (meme) return true;
    }
  for (const auto& [cle, v] : valeurs) {
    const std::string* p = d.valeur(section, cle);
    const std::string avant = p ? *p : std::string();
    if (!d.ecrire(section, cle, suite ? avant + "+" + v : v, err)) return false;
  }
  return plat::remplacerFichier(fichier, d.serialiser(), err, 0600);
}

// Records a notice of non-delivery or a service message in the kit's report;
// false (reported) when it could not be written, so the message stays.
bool Rapport(Kit& k, const std::string& reception, const qv::MessageRecu& m,
             std::string_view origine) {
  std::string e;
  bool ok = true;
  if (m.avisNonRemise) {
    const std::string sujet = ValeurRapport(m.sujetNonRemis, true);
    if (sujet.find_first_not_of(' ') == std::string::npos)
      std::fprintf(stderr, "orvik: %s: notice of non-delivery without a subject\n",
                   NomLisible(origine).c_str());
    else
      ok = AjouterAuRapport(reception + "/" + std::string(kAvis), {{"Subject", sujet}}, &e);
  }
  if (ok && m.service)
    ok = AjouterAuRapport(reception + "/" + std::string(kService),
                          {{"Subject", ValeurRapport(m.sujet, true)},
                           {"In_Reply_To", ValeurRapport(m.serviceEnReponseA, true)},
                           {"Code_rejet", ValeurRapport(m.serviceCode, true)},
                           {"Lib_rejet", ValeurRapport(m.serviceLibelle, false)}},
                          &e);
  if (!ok) {
    std::fprintf(stderr, "orvik: %s\n", e.c_str());
    Rapporter(k, "Recep_message", "Erreur Réception"_w, kCodeDossier);
  }
  return ok;
}

// Stores the attachments of |message| (|origine|: its name in the mailbox);
// false when the message must stay for a later look (the disk failed). A
// message that cannot be read, or an attachment whose name its kind does not
// allow, is set aside in the quarantine folder so that reception goes on.
bool Garder(Kit& k, const std::string& reception, std::string_view message,
            std::string_view origine) {
  qv::MessageRecu m;
  std::string e;
  if (!qv::AnalyserMessage(message, &m, &e)) {
    std::fprintf(stderr, "orvik: %s\n", e.c_str());
    if (Ecarter(k, reception, "message", origine, message, ".eml")) return true;
    Rapporter(k, "Recep_message", "Erreur Réception"_w, kCodeBoiteIllisible);
    return false;
  }
  if ((m.avisNonRemise || m.service) && !Rapport(k, reception, m, origine)) return false;
  for (const qv::PieceJointe& p : m.pieces) {
    if (!NomPermis(p.nom)) {
      if (Ecarter(k, reception, "piece", p.nom, p.octets, ".bin")) continue;
      Rapporter(k, "Recep_message", "Erreur Réception"_w, kCodePieceRefusee);
      return false;
    }
    // Never over an existing file: the same name with a number added.
    const std::size_t point = p.nom.rfind('.');
    const std::string tige = point == std::string::npos ? p.nom : p.nom.substr(0, point);
    const std::string ext = point == std::string::npos ? std::string() : p.nom.substr(point);
    bool fait = false;
    for (int n = 0; n < 1000 && !fait; ++n) {
      const std::string nom = n == 0 ? p.nom : tige + "_" + std::to_string(n) + ext;
      bool present = false;
      fait = plat::creerFichierExclusif(reception + "/" + nom, p.octets, &e, &present, 0600);
      if (!fait && !present) break;
    }
    if (!fait) {
      std::fprintf(stderr, "orvik: %s\n", e.c_str());
      Rapporter(k, "Recep_message", "Erreur Réception"_w, kCodeDossier);
      return false;
    }
  }
  return true;
}

void Recevoir(Kit& k) {
  const std::string reception = Valeur(k, kRepertoires, "Réception"_w);
  std::string e;
  if (reception.empty() || !plat::creerDossier(reception, true, &e)) {
    Rapporter(k, "Recep_message", "Erreur Réception"_w, kCodeParametrage);
    return;
  }
  if (k.dossier) {
    const std::string releve = Valeur(k, kParametres, "Dossier_releve");
    if (releve.empty() || !plat::existeDossier(releve)) {
      Rapporter(k, "Recep_message", "Erreur Réception"_w, kCodeDossier);
      return;
    }
    std::vector<std::string> noms = plat::listerFichiers(releve, "*.eml");
    std::sort(noms.begin(), noms.end());
    const std::string lus = releve + "/lus";
    if (!plat::creerDossier(lus, false, &e)) {
      Rapporter(k, "Recep_message", "Erreur Réception"_w, kCodeDossier);
      return;
    }
    for (const std::string& nom : noms) {
      std::string message;
      if (!plat::lireFichier(releve + "/" + nom, &message, &e)) continue;
      if (!Garder(k, reception, message, nom)) continue;  // stays for a later look
      if (!plat::renommerFichier(releve + "/" + nom, lus + "/" + nom, false, &e))
        std::fprintf(stderr, "orvik: %s\n", e.c_str());
    }
  } else {
    if (!CompteComplet(k, {"POP_server", "POP_Login"})) {
      Rapporter(k, "Recep_message", "Erreur Réception"_w, kCodeParametrage);
      return;
    }
    plat::ErreurCourrier ec;
    int lus = 0;
    if (!plat::releverPop3(
            Compte(k, false), [&](std::string_view m) { return Garder(k, reception, m, "POP3"); },
            &lus, &ec)) {
      std::fprintf(stderr, "orvik: %s\n", ec.texte.c_str());
      if (ec.chiffrement && !Oui(k, "SSL")) {
        std::fprintf(stderr, "orvik: POP3 password not sent in clear: STLS did not succeed\n");
        Rapporter(k, "Connect_serveur_message", "Erreur Connexion Serveur", kCodeClairPop);
      } else if (ec.delai)
        Rapporter(k, "Recep_message", "Erreur Réception"_w, kCodeDelai);
      else if (ec.connexion)
        Rapporter(k, "Connect_message", "Erreur Connexion RSS", kCodeInjoignable);
      else if (ec.code != 0 && ec.code < 300)
        Rapporter(k, "Recep_message", "Erreur Réception"_w, kCodeBoiteIllisible);
      else
        Rapporter(k, "Connect_serveur_message", "Erreur Connexion Serveur", kCodeAuthentification);
      return;
    }
  }
  if (!k.erreur) Rapporter(k, "Recep_message", "Erreur Réception"_w, "0");
}

// ---- Main -----------------------------------------------------------------------------------

int Principal(int argc, char** argv) {
  int codeAide = 0;
  if (qv::RepondreAideOuVersion(kFiche, argc, argv, &codeAide)) return codeAide;
  std::string argument;
  for (int i = 1; i < argc; ++i) argument += argv[i];
  if (argument.empty()) {
    std::fprintf(stderr, "usage: %s e|r|2|U[?x<id>] | --version\n", argv[0]);
    return 2;
  }
  const char mode = argument[0];
  std::string id;
  if (const std::size_t q = argument.find("?x"); q != std::string::npos)
    id = argument.substr(q + 2);
  if (!std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-';
      })) {
    std::fprintf(stderr, "orvik: instance identifier refused\n");
    return 2;
  }
  std::string soi = argv[0];
  if (soi.find('/') == std::string::npos) soi = plat::cheminProgrammeCourant();
  Kit k;
  k.ini = soi + id + ".ini";
  const std::size_t barre = soi.rfind('/');
  k.par = plat::resoudreChemin(soi.substr(0, barre + 1) + std::string(kFichierComptes));
  if (mode == 'U') return 0;
  if (mode != 'e' && mode != 'r' && mode != '2') {
    std::fprintf(stderr, "orvik: unknown mode %c\n", mode);
    return 2;
  }
  k.section = Valeur(k, kParametres, "Identifiant");
  k.dossier = plat::egalSansCasse(Valeur(k, kParametres, "Transport"), "dossier");
  k.envois = Valeur(k, kFichiers, "Envois");  // what the module has not processed yet
  std::string e;
  (void)plat::supprimerSectionProfil(k.ini, kErreur, &e);
  if (mode != 'r') Envoyer(k);
  if (mode != 'e') Recevoir(k);

  // The call-back: X, Y or Z, "E" when something failed, the instance.
  const std::string retour = Valeur(k, kParametres, "Application_retour");
  if (retour.empty()) return k.erreur ? 1 : 0;
  std::string lettre(1, mode == 'e' ? 'X' : mode == 'r' ? 'Y' : 'Z');
  if (k.erreur) lettre += 'E';
  if (!id.empty()) lettre += "?x" + id;
  plat::Lancement l;
  l.arguments = {retour, lettre};
  int code = 0;
  if (plat::lanceur().lancer(l, &code, &e) != plat::Issue::Demarre) {
    std::fprintf(stderr, "orvik: %s\n", e.c_str());
    return 1;
  }
  return k.erreur ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  return Principal(argc, argv);
}
