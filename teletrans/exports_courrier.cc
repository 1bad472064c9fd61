// exports_courrier.cc - the mail client's messages and account, the mail
// exports.
#include "teletrans/exports_courrier.h"

#include <algorithm>
#include <utility>

#include "cards/images.h"
#include "core/config.h"
#include "core/facade.h"
#include "core/interaction.h"
#include "core/reglages.h"
#include "exchange/erreurs.h"
#include "invoicing/archives.h"
#include "invoicing/noms_dossier.h"
#include "logs/journal.h"
#include "platform/fichiers.h"
#include "platform/horloge.h"
#include "platform/ui.h"
#include "teletrans/choix_kit.h"
#include "teletrans/commun.h"
#include "teletrans/mime.h"

namespace qv {

namespace {

// The multipart boundary that MessageAvecTexte writes before the text part and before the
// attachment, and once more with a trailing "--" after the last part.
constexpr std::string_view kFrontiere = "--_=OrvikNext=";
// Titles of the boxes that confirm a mailing and that ask whether to send the support report.
constexpr std::string_view kTitreEnvoye = "Données envoyées par e-mail"_w;
constexpr std::string_view kTitreRapport = "Exporter paramètres de configuration"_w;
constexpr std::string_view kQuestionRapport =
    "Envoyer le rapport de configuration au support par e-mail ?";
// The subject and body of the support report, before the identifier.
constexpr std::string_view kTexteRapport = "Rapport de configuration ";
// The files of one export are read into memory: at most this much in all.
constexpr std::size_t kExportMax = 256u << 20;

// The header block shared by both message shapes, each line ended by CRLF. The three values are
// inserted as given, with no encoding and no check for line breaks here. The callers add the
// Content-Type lines after it.
std::string Entetes(std::string_view de, std::string_view a, std::string_view sujet) {
  return "From: " + std::string(de) + "\r\nTo: " + std::string(a) +
         "\r\nSubject: " + std::string(sujet) + "\r\nMIME-Version: 1.0\r\nX-Mailer: Orvik\r\n";
}

// The attachment's part header, with the name quoted as given.
std::string EntetesPiece(std::string_view nom) {
  return "Content-Type: application/octet-stream; name=\"" + std::string(nom) + "\"\r\n";
}

// Ends with an empty line (the double CRLF), so the base64 text that each caller appends right
// after it starts the part's body.
std::string Disposition(std::string_view nom) {
  return "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"" +
         std::string(nom) + "\"\r\n\r\n";
}

// The last path component after either separator: "a/b\\c.qvz" gives "c.qvz", and a path with no
// separator comes back whole.
std::string NomSeul(const std::string& chemin) {
  const std::size_t p = chemin.find_last_of("/\\");
  return p == std::string::npos ? chemin : chemin.substr(p + 1);
}

// The identifier becomes part of a file name and of an address.
bool IdentifiantSur(std::string_view id) {
  return !id.empty() && id.size() <= 16 && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  });
}

// One mail export. prefixe starts the archive name, and statut, fait and echec are the status
// texts for start, success and failure. archive opens the confirmation sentence. numerote adds a
// timestamp to the name.
struct Export {
  int commande;
  std::string_view prefixe, statut, fait, echec, archive;
  bool numerote;
};

// The FSE row is last because CommandeExporterCourrier falls back to index 2 when the command
// matches no row.
const Export kExports[] = {
    {kCmdExporterCV, "CV_", "Exportation des fichiers CV...", "Fichiers CV exportés"_w,
     "Erreur dans l'exportation des fichiers CV", "L'archive d'empreintes CV ", true},
    {kCmdExporterFacture, "FACT_", "Exportation des fichiers Facture...",
     "Fichiers Facture exportés"_w, "Erreur dans l'exportation des fichiers Facture",
     "L'archive de factures ", true},
    {kCmdExporterFSE, "FSE_", "Exportation des fichiers FSE...", "Fichiers FSE exportés"_w,
     "Erreur dans l'exportation des fichiers FSE", "L'archive de FSE/DRE ", false},
};

// The files an export carries: (folder, patterns).
std::vector<std::pair<std::string, std::vector<std::string>>> Sources(int commande) {
  // One folder per export. Any command other than CV or Facture gets the FSE folder and its
  // patterns.
  if (commande == kCmdExporterCV) return {{RepertoireTravail("CV"), {"CV_*.par", "AMC_*.par"}}};
  if (commande == kCmdExporterFacture) return {{RepertoireTravail("Interface"), {"Export*.html"}}};
  return {{RepertoireTravail("FSE"), {"F*.fse", "F*.dre", "F*.hif", "F*.inf", "F*.ssv", "N*.rpf"}}};
}

// Reads each matching file whole into membres, in pattern order. It stops at the first unreadable
// file, or once the running total passes kExportMax (256 << 20 = 268435456 bytes).
bool Collecter(int commande, std::vector<std::pair<std::string, std::string>>* membres,
               std::string* err) {
  std::size_t total = 0;
  for (const auto& [dossier, motifs] : Sources(commande))
    for (const std::string& motif : motifs)
      for (const std::string& nom : plat::listerFichiers(dossier, motif)) {
        std::string octets;
        if (!plat::lireFichier(CheminDansDossier(dossier, nom), &octets, err)) return false;
        // The total is checked after the file is read. For example, files of 200 MiB and then 100
        // MiB reach 300 MiB, which fails on the second file with "Exportation trop volumineuse".
        total += octets.size();
        if (total > kExportMax) {
          *err = "Exportation trop volumineuse";
          return false;
        }
        membres->emplace_back(nom, std::move(octets));
      }
  return true;
}

// A file that is already absent is not an error. Any other failure is only journalled, so the
// command goes on.
void Supprimer(const std::string& chemin) {
  std::string e;
  bool absent = false;
  if (!plat::supprimerFichier(chemin, &e, &absent) && !absent)
    EcrireJournal("Fichier non supprimé"_w, chemin, e);
}

// A key whose value the support report never carries.
bool CleSecrete(std::string_view cle) {
  // Matching is by substring after lowering the case, so "SMTP_Password" and "MotDePasse_Kit" both
  // count as secret.
  const std::string c = plat::minuscules1252(cle);
  for (std::string_view mot : {"password", "passwd", "secret", "mot_de_passe", "motdepasse"})
    if (c.find(mot) != std::string::npos) return true;
  return false;
}

}  // namespace

// Splits the text into lines, each keeping its own ending. A line whose text before its first '='
// is a secret key keeps the key and the '=' and gets "****" as its value. Lines with no '=', such
// as section headers, are copied unchanged. Example: "SMTP_Password=abc\r\n" becomes
// "SMTP_Password=****\r\n".
std::string ConfigurationSansSecrets(std::string_view ini) {
  std::string sortie;
  while (!ini.empty()) {
    std::size_t fin = ini.find('\n');
    // fin includes the '\n'. A last line with no newline takes the rest of the text.
    fin = fin == std::string_view::npos ? ini.size() : fin + 1;
    std::string_view ligne = ini.substr(0, fin);
    ini.remove_prefix(fin);
    const std::size_t egal = ligne.find('=');
    if (egal != std::string_view::npos && CleSecrete(ligne.substr(0, egal))) {
      // The masked line keeps the ending it had, so the report keeps the file's line structure. A
      // final line with no ending gets none.
      std::string_view finLigne = ligne.ends_with("\r\n") ? "\r\n"
                                  : ligne.ends_with('\n') ? "\n"
                                                          : "";
      sortie.append(ligne.substr(0, egal + 1)).append("****").append(finLigne);
    } else {
      sortie.append(ligne);
    }
  }
  return sortie;
}

// A single-part message: the attachment's headers sit at top level after the common ones, followed
// by the base64 data, with no multipart wrapper.
std::string MessagePieceSeule(std::string_view de, std::string_view a, std::string_view sujet,
                              std::string_view nomFichier, std::string_view octets) {
  return Entetes(de, a, sujet) + EntetesPiece(nomFichier) +
         "Content-Description: SERVICE/FICHIER_TRANSFERT\r\n" + Disposition(nomFichier) +
         EncoderBase64(octets);
}

// multipart/mixed with two parts: the text body declared iso-8859-1, then the attachment, closed
// by the boundary followed by "--".
std::string MessageAvecTexte(std::string_view de, std::string_view a, std::string_view sujet,
                             std::string_view corps, std::string_view nomFichier,
                             std::string_view octets) {
  const std::string b(kFrontiere);
  return Entetes(de, a, sujet) + "Content-Type: Multipart/mixed;boundary=\"" + b + "\"\r\n\r\n--" +
         b + "\r\nContent-Type: text/plain; charset=\"iso-8859-1\"\r\n\r\n" + std::string(corps) +
         "\r\n\r\n--" + b + "\r\n" + EntetesPiece(nomFichier) + Disposition(nomFichier) +
         EncoderBase64(octets) + "\r\n--" + b + "--\r\n";
}

// When kServeurSMTPKit is empty, the whole account comes from the kit. Otherwise the server comes
// from that setting, and the login and password come from the program's own ESMTP settings.
plat::CompteCourrier CompteSmtp() {
  plat::CompteCourrier c;
  c.serveur = Lire(kServeurSMTPKit);
  if (c.serveur.empty()) {
    c = CompteSmtpDuKit();
  } else {
    c.identifiant = Lire(kLoginESMTP);
    c.motDePasse = Lire(kMotDePasseESMTP);
  }
  // Authentication only with both halves of the account.
  if (c.identifiant.empty() || c.motDePasse.empty()) {
    c.identifiant.clear();
    c.motDePasse.clear();
  }
  // A positive port setting overrides either source. Zero or below keeps the port that c already
  // holds.
  if (Lire(kPortSMTPKit) > 0) c.port = Lire(kPortSMTPKit);
  return c;
}

// The attachment is read whole before any network step, so an unreadable file returns 1 without
// contacting the server. A missing server gives 12. A non-empty corps selects the multipart shape.
int EnvoyerCourrier(std::string_view sujet, std::string_view corps, const std::string& piece,
                    const std::string& destinataire, const std::string& expediteur) {
  std::string octets, e;
  if (!plat::lireFichier(piece, &octets, &e)) {
    EcrireJournal("Pièce jointe illisible"_w, piece, e);
    return kCourrierPieceIllisible;
  }
  const plat::CompteCourrier compte = CompteSmtp();
  const std::string inaccessible =
      plat::chaine("Serveur SMTP incorrect ou inaccessible pour l'envoi de données par e-mail"_w);
  if (compte.serveur.empty()) {
    ErreurTeletransmission(inaccessible, compte.serveur);
    return kCourrierServeur;
  }
  const std::string nom = NomSeul(piece);
  const std::string message =
      corps.empty() ? MessagePieceSeule(expediteur, destinataire, sujet, nom, octets)
                    : MessageAvecTexte(expediteur, destinataire, sujet, corps, nom, octets);
  plat::ErreurCourrier ec;
  if (plat::envoyerSmtp(compte, expediteur, {destinataire}, message, &ec)) return kCourrierEnvoye;
  // Every failure is journalled with its code and text before it is sorted into a result code.
  EcrireJournal("Erreur e-mail", std::to_string(ec.code), ec.texte);
  // No mail library on this system: its name, not a network fault.
  if (ec.bibliotheque) {
    ErreurTeletransmission(ec.texte, "Error");
    return kCourrierEmission;
  }
  // A connection failure is reported with the same text and code (12) as a missing server.
  if (ec.connexion) {
    ErreurTeletransmission(inaccessible, compte.serveur);
    return kCourrierServeur;
  }
  // A time-out maps to 6 (reception). Any other failure maps to 7 (emission).
  if (ec.delai) {
    ErreurTeletransmission("The recv() function returned a socket error.", "Error");
    return kCourrierReception;
  }
  ErreurTeletransmission("The send() function returned a socket error.", "Error");
  return kCourrierEmission;
}

// Runs in this order: pick the row, require the card image, check the identifier and the
// recipient, build and fill the archive, mail it, delete it, then confirm.
void CommandeExporterCourrier(plat::HWND, int commande) {
  // The loop keeps the last row whose command matches. With no match, the FSE row stays.
  const Export* x = &kExports[2];
  for (const Export& c : kExports)
    if (c.commande == commande) x = &c;
  AfficherStatut(x->statut);
  if (!ImageCpsPresente()) {
    AfficherStatut("Il faut avoir lu la carte PS");
    ErreurTeletransmission("Carte CPS non lue", "Erreur utilisateur");
    return;
  }
  const auto echec = [x](const std::string& detail) {
    if (!detail.empty()) EcrireJournal(x->echec, detail);
    AfficherStatut(x->echec);
    ErreurTeletransmission(x->echec, "Erreur utilisateur");
  };
  const std::string id = Lire(kPSIdentifiant);
  std::string destinataire = Lire(kContactInterne);
  // The kContactInterne setting wins, and the caller's parameter is used only when that setting is
  // empty.
  if (destinataire.empty()) destinataire = g_interaction.parametre;
  // The recipient goes unchanged into the To header and the SMTP envelope, so CR, LF, '<' and '>'
  // are refused.
  if (!IdentifiantSur(id) || destinataire.empty() ||
      destinataire.find_first_of("\r\n<>") != std::string::npos) {
    echec("Identifiant du PS ou destinataire invalide");
    return;
  }
  const plat::DateHeure h = plat::horloge().maintenant();
  // For example "CV_" + id + "_" + year, month, day, hour, minute, second as 14 digits. FSE
  // exports have no timestamp, which gives "FSE_" + id.
  std::string nom = std::string(x->prefixe) + id;
  if (x->numerote)
    nom += plat::formater("_%04d%02d%02d%02d%02d%02d", h.annee, h.mois, h.jour, h.heure, h.minute,
                          h.seconde);
  const std::string archive = CheminDansDossier(g_config.dossierModule, nom + ".qvz");
  std::vector<std::pair<std::string, std::string>> membres;
  std::string e;
  // Either failure removes any partial archive, and e carries the message that echec journals.
  if (!Collecter(commande, &membres, &e) || !EcrireArchiveTarGz(archive, membres, &e)) {
    Supprimer(archive);
    echec(e);
    return;
  }
  // The sender address is the identifier at the publisher domain setting. The empty body makes
  // EnvoyerCourrier choose MessagePieceSeule.
  const std::string expediteur = id + "@" + Lire(kDomaineEditeur);
  const int r = EnvoyerCourrier("QRV/00000" + id, {}, archive, destinataire, expediteur);
  // The archive never stays behind, sent or not.
  Supprimer(archive);
  // EnvoyerCourrier has already shown its own error. echec adds the numeric code to the journal
  // along with the export's failure text.
  if (r != kCourrierEnvoye) {
    echec("code " + std::to_string(r));
    return;
  }
  (void)EnregistrerSignalement(
      std::string(x->archive) + archive +
          plat::chaine(" a bien été envoyée par e-mail à l'adresse "_w) + destinataire,
      kTitreEnvoye, plat::MB_OK | plat::MB_ICONINFORMATION, !g_interaction.interactEnCours);
  AfficherStatut(x->fait);
}

void CommandeExporterConfiguration(plat::HWND, int) {
  const std::string titre(kTitreRapport);
  const std::string id = Lire(kPSIdentifiant);
  if (!IdentifiantSur(id)) {
    ErreurTeletransmission("Identifiant du PS invalide", titre);
    return;
  }
  // A caller may name the recipient; otherwise the user chooses, and a
  // report never leaves unattended.
  std::string destinataire = g_interaction.parametre;
  // The caller's parameter is used only if it holds '@' and none of CR, LF, '<', '>' or a space.
  // Otherwise the user is asked, and a "no" or an unanswered question ends the command.
  if (destinataire.find('@') == std::string::npos ||
      destinataire.find_first_of("\r\n<> ") != std::string::npos) {
    bool oui = false;
    (void)PoserQuestion(kQuestionRapport, titre,
                        plat::MB_YESNO | plat::MB_ICONQUESTION | kStyleBouton2ParDefaut,
                        !g_interaction.interactEnCours, &oui);
    if (!oui) return;
    // After a yes, the recipient is the kContactSupport setting.
    destinataire = Lire(kContactSupport);
  }
  std::string ini, e;
  const std::string archive =
      CheminDansDossier(g_config.dossierModule, "rapport_" + id + ".tar.gz");
  // The archive holds one member, named after the settings file's base name, with its secrets
  // masked. Nothing masked is written to disk outside the archive.
  if (!plat::lireFichier(FichierConfig(), &ini, &e) ||
      !EcrireArchiveTarGz(archive, {{NomSeul(FichierConfig()), ConfigurationSansSecrets(ini)}},
                          &e)) {
    Supprimer(archive);
    EcrireJournal(titre, e);
    ErreurTeletransmission(titre, "Erreur utilisateur");
    return;
  }
  const std::string sujet = std::string(kTexteRapport) + id;
  // Subject and body are the same text, so the message takes the multipart shape with a text part.
  const int r =
      EnvoyerCourrier(sujet, sujet, archive, destinataire, id + "@" + Lire(kDomaineEditeur));
  // The report holds the settings: it never stays behind, sent or not.
  Supprimer(archive);
  // On failure, EnvoyerCourrier has already reported in a box and in the journal.
  if (r != kCourrierEnvoye) return;
  (void)EnregistrerSignalement(
      "L'archive " + archive + plat::chaine(" a bien été envoyée par e-mail à l'adresse "_w) +
          destinataire,
      kTitreEnvoye, plat::MB_OK | plat::MB_ICONINFORMATION, !g_interaction.interactEnCours);
}

// The three exports share one handler, which picks its row from the command number it receives.
std::vector<LigneCommande> CommandesExportsCourrier() {
  return {
      {kCmdExporterCV, CommandeExporterCourrier},
      {kCmdExporterFacture, CommandeExporterCourrier},
      {kCmdExporterFSE, CommandeExporterCourrier},
      {kCmdExporterConfiguration, CommandeExporterConfiguration},
  };
}

}  // namespace qv
