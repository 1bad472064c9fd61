/*
 * Turns errors, reports and yes/no questions into entries of Erreurs.par in the interface
 * directory, showing message boxes only when the interaction state in g_interaction allows it.
 * SSV_Err_MessageBox decides whether the box is shown, writes section "Erreur" with a comment from
 * an error table, copies the file into the daily journal and mirrors it through the hook in
 * g_miroir. Inside a caller's interaction it marks the error pending, so later calls in the same
 * command only trace and journal. Reports and questions append numbered entries to "Signalements".
 * The start and end of an interaction handle the flag files, but only when Param.par exists.
 */
#include "exchange/erreurs.h"

#include <cstdio>
#include <vector>

#include "core/config.h"
#include "core/interaction.h"
#include "core/reglages.h"
#include "exchange/echange.h"
#include "logs/journal.h"
#include "logs/trace.h"
#include "platform/fichiers.h"
#include "platform/processus.h"
#include "platform/profil.h"
#include "platform/texte.h"
#include "platform/ui.h"

namespace qv {

using namespace plat::litteraux;

namespace {

// Exporter set by InstallerMiroirXml; while null nothing is mirrored, whatever FluxXML says.
MiroirXml g_miroir = nullptr;

// At most the first n bytes: a 600-byte message with n = 511 keeps bytes 0 to 510, and a shorter
// one stays whole.
std::string Couper(std::string_view s, std::size_t n) {
  return std::string(s.substr(0, std::min(n, s.size())));
}

// The table of comments of a category; empty when it has none.
std::string_view TableCommentaires(char categorie) {
  // 'C' and every other letter have no comment table, so no Commentaire is written for them.
  switch (categorie) {
    case 'P':
      return "ErreursC";
    case 'V':
      return "ErreursV";
    case 'R':
      return "ErreursR";
    case 'S':
      return "ErreursS";
    default:
      return {};
  }
}

// ErreursP text with the caller's "[...]" part put into its "[]".
std::string InsererCrochets(std::string texte, std::string_view messageAppelant) {
  std::size_t vide = texte.find("[]");
  if (vide == std::string::npos) return texte;
  std::size_t debut = messageAppelant.find('[');
  if (debut == std::string_view::npos) return texte;
  std::size_t fin = messageAppelant.find(']', debut + 1);
  if (fin == std::string_view::npos) return texte;
  // Example: table text "Carte [] refusée" and message "Erreur [12]" give "Carte [12] refusée".
  // When either bracket part is missing, the table text is kept and the caller's part is dropped.
  texte.insert(vide + 1, messageAppelant.substr(debut + 1, fin - debut - 1));
  return texte;
}

// Whether a file matches the program named by Application_retour.
bool ApplicationRetourPresente() {
  // Only the first argument of the command line counts: it must be non-empty and name an existing
  // file.
  std::string ligne = Lire(kApplicationRetour);
  std::vector<std::string> arguments = plat::decouperLigneCommande(ligne);
  return !arguments.empty() && !arguments[0].empty() && plat::existeFichier(arguments[0]);
}

constexpr std::string_view kNonEcrit = "Erreurs.par non écrit : "_w;

void NoterEchecEcriture(const std::string& detail) {
  // The same line goes to the trace, prefixed "-->", and to the journal with marker '='.
  std::string ligne(kNonEcrit);
  ligne += detail;
  Tracer("-->" + ligne);
  Journaliser('=', ligne);
}

// Writes section "Erreur"; false with *err at the first write that fails.
bool EcrireSectionErreur(const std::string& chemin, char categorie, unsigned numero,
                         std::string_view titre, std::string_view message, std::string* err) {
  // Without a number, Code is removed rather than written, so no Code from an earlier error stays
  // beside the new title and message.
  bool ok = numero != kSansNumero
                ? EcrireValeurEchange(chemin, "Erreur", "Code", CodeErreur(categorie, numero), err)
                : plat::supprimerCleProfil(chemin, "Erreur", "Code", err);
  // Each write runs only if all earlier ones succeeded, so *err holds the first failure.
  ok = ok && EcrireValeurEchange(chemin, "Erreur", "Titre", titre, err);
  ok = ok &&
       EcrireValeurEchange(chemin, "Erreur", "Message", Couper(message, kMessageErreurMax), err);
  // The old Commentaire is always removed and is written again only when the table has text for
  // this code.
  ok = ok && plat::supprimerCleProfil(chemin, "Erreur", "Commentaire", err);
  if (ok && numero != kSansNumero) {
    std::string_view table = TableCommentaires(categorie);
    std::string commentaire =
        table.empty() ? std::string()
                      : TexteTableErreurs(table, CodeErreur(categorie, numero).substr(1));
    if (!commentaire.empty())
      ok = EcrireValeurEchange(chemin, "Erreur", "Commentaire", commentaire, err);
  }
  return ok;
}

// Appends one entry to section "Signalements".
bool EcrireSignalement(std::string_view titre, std::string_view message, std::string* err) {
  std::string chemin = CheminErreurs();
  // Nombre counts the entries so far (0 when absent): Nombre = 2 gives Titre_3 and Message_3.
  // Nombre is written last, so a failed write never counts an entry whose texts are missing.
  int n = plat::lireProfilEntier(chemin, "Signalements", "Nombre", 0) + 1;
  std::string suffixe = "_" + std::to_string(n);
  bool ok = EcrireValeurEchange(chemin, "Signalements", "Titre" + suffixe, titre, err) &&
            EcrireValeurEchange(chemin, "Signalements", "Message" + suffixe, message, err) &&
            EcrireValeurEchange(chemin, "Signalements", "Nombre", std::to_string(n), err);
  return ok && MiroirerSiFluxXml(chemin, err);
}

// Deletes a file when present and reports it to the directory index.
bool SupprimerSiPresent(const std::string& chemin, std::string* err) {
  // A missing file counts as success.
  if (!plat::existeFichier(chemin)) return true;
  if (!plat::supprimerFichier(chemin, err)) return false;
  NoterSuppressionFichier(chemin);
  return true;
}

// Writes the flag file |nom| of the interface directory; a new one is
// reported to the directory index, which lists the flag files as any other.
bool EcrireDrapeau(std::string_view nom, std::string_view contenu, std::string* err) {
  const std::string chemin = CheminInterface(nom);
  // Existence is checked before the write, since afterwards the file always exists.
  const bool nouveau = !plat::existeFichier(chemin);
  if (!plat::remplacerFichier(chemin, contenu, err)) return false;
  if (nouveau) NoterCreationFichier(chemin);
  return true;
}

bool SignalementAffiche(bool afficher) {
  // Outside an interaction shown whenever asked; inside one only while Capture_Signalements is
  // off.
  return afficher && (!g_interaction.interactEnCours || !Lire(kCaptureSignalements));
}

}  // namespace

std::string CheminErreurs() {
  return CheminInterface("Erreurs.par");
}

// ---- Start of an interaction --------------------------------------------------------

bool DebutInteractionEchanges(std::string* err) {
  // Every step runs even after a failure so that each file is still cleared; *err may end up
  // holding the detail of a later failure.
  bool ok = EcrireRetourParam("", err);
  if (!SupprimerSiPresent(CheminErreurs(), err)) ok = false;
  if (FluxXml() && !SupprimerSiPresent(CheminInterface("Erreurs.xml"), err)) ok = false;
  return ok;
}

bool EcrireCleSignalee(std::string_view section, std::string_view cle,
                       std::optional<std::string_view> valeur, std::string_view fichier) {
  if (EcrireCle(section, cle, valeur, fichier)) return true;
  SignalerParametreNonEcrit(section, cle);
  return false;
}

void SignalerParametreNonEcrit(std::string_view section, std::string_view cle) {
  std::string ligne = plat::chaine("Paramètre non écrit : ["_w);
  ligne += section;
  ligne += "]";
  // An empty key gives "[section]" alone.
  if (!cle.empty()) {
    ligne += " ";
    ligne += cle;
  }
  Tracer("-->" + ligne);
  Journaliser('=', ligne);
}

void MarquerDebutInteraction(unsigned char lettreExec) {
  std::string err;
  if (ParamExiste()) {
    // If deleting Start fails, Stop is not tried; the flags are still written afterwards.
    if (!SupprimerInterface("Start", &err) || !SupprimerInterface("Stop", &err))
      Tracer("-->Fichiers drapeaux : " + err);
    if (!EcrireDrapeau("Start", "1", &err) ||
        !EcrireDrapeau("Exec", std::string(1, lettreExec), &err))
      Tracer("-->Fichiers drapeaux : " + err);
  }
  // Runs whether or not Param.par exists; EcrireRetourParam itself does nothing without it.
  if (!DebutInteractionEchanges(&err)) Tracer("-->" + err);
}

void MarquerFinInteraction() {
  if (!ParamExiste()) return;
  // Exec goes first: a caller that sees Stop = "0" sees the final flag files.
  std::string err;
  if (!SupprimerInterface("Exec", &err)) Tracer("-->Fichiers drapeaux : " + err);
  if (!EcrireDrapeau("Stop", "0", &err)) Tracer("-->Fichiers drapeaux : " + err);
}

// ---- Error tables -------------------------------------------------------------------

std::string CodeErreur(char categorie, unsigned numero) {
  char tampon[32];
  // Example: 'P' and 18 give "P0012"; a number above 0xFFFF gives more than four digits.
  std::snprintf(tampon, sizeof tampon, "%c%4.4X", categorie, numero);
  return tampon;
}

std::string TexteTableErreurs(std::string_view table, std::string_view cle) {
  std::string contenu;
  // An empty key returns early, since an empty prefix would match the first line.
  if (cle.empty() ||
      !plat::lireFichier(CheminTravail("Tables", std::string(table) + ".tab"), &contenu))
    return {};
  std::size_t pos = 0;
  while (pos < contenu.size()) {
    std::size_t fin = contenu.find('\n', pos);
    if (fin == std::string::npos) fin = contenu.size();
    std::string_view ligne(contenu.data() + pos, fin - pos);
    if (!ligne.empty() && ligne.back() == '\r') ligne.remove_suffix(1);
    // Prefix match: key "0012" also matches a line starting "00123".
    if (ligne.substr(0, cle.size()) == cle) {
      std::size_t virgule = ligne.find(',');
      // A matching line without a comma gives empty text, which callers treat as not found.
      return virgule == std::string_view::npos ? std::string()
                                               : std::string(ligne.substr(virgule + 1));
    }
    pos = fin + 1;
  }
  return {};
}

// ---- The error report -------------------------------------------------------

bool SSV_Err_MessageBox(char categorie, unsigned numero, std::string_view message,
                        std::string_view titre, unsigned style, int* reponse, std::string* err) {
  // Cleared first so that every path without a box leaves 0.
  if (reponse) *reponse = 0;
  // Only the first error of a command is shown or recorded; inside a caller's
  // interaction the box is shown only when nobody else tells the user.
  const bool affiche =
      !g_interaction.erreurEnAttente &&
      (!g_interaction.interactEnCours ||
       (g_interaction.hwndRetour == 0 && !Lire(kCaptureErreurs) && !ApplicationRetourPresente()));
  char tampon[96];
  std::snprintf(tampon, sizeof tampon, ">> SSV_Err_MessageBox : Mode_SSV=%lx, Interact_en_cours=%u",
                static_cast<unsigned long>(g_interaction.modeSsv),
                g_interaction.interactEnCours ? 1u : 0u);
  constexpr std::string_view kAffichage = "-->Affichage";
  Tracer(tampon);
  if (affiche) Tracer(kAffichage);
  // Trace and journal happen even when an error is already pending.
  Journaliser('=', tampon, affiche ? kAffichage : std::string_view());

  // The pending error is kept untouched and the call reports success.
  if (g_interaction.erreurEnAttente) return true;

  std::string code = numero != kSansNumero ? CodeErreur(categorie, numero) : std::string();
  std::string titreAffiche(titre);
  // Example: a 248-character title gets the suffix, a 249-character one does not. Erreurs.par
  // keeps the title without the suffix.
  if (numero != kSansNumero && titre.size() < kTitreSuffixeLimite)
    titreAffiche += " [" + code + "]";

  std::string texte(message);
  if (categorie == 'P' && numero != kSansNumero) {
    std::string remplacement = TexteTableErreurs("ErreursP", code.substr(1));
    // The table text replaces the caller's message both in the box and in Erreurs.par.
    if (!remplacement.empty()) texte = InsererCrochets(std::move(remplacement), message);
  }

  std::string chemin = CheminErreurs();
  std::string detail;
  bool ecrit = EcrireSectionErreur(chemin, categorie, numero, titre, texte, &detail);
  if (ecrit) {
    // The whole file, as the caller will read it, into the daily journal.
    CopierDansJournalQuotidien(chemin);
    // Mirrored only after a successful write.
    ecrit = MiroirerSiFluxXml(chemin, &detail);
  }
  // A failed write does not stop the box or the pending state below.
  if (!ecrit) {
    NoterEchecEcriture(detail);
    if (err) *err = detail;
  }

  if (!g_interaction.interactEnCours) {
    // Outside an interaction no pending state is set, so the next error is handled in full again.
    int r = plat::ui().boiteMessage(texte, titreAffiche, style | plat::MB_SYSTEMMODAL);
    if (reponse) *reponse = r;
    return ecrit;
  }

  if (affiche) {
    int r = plat::ui().boiteMessage(texte, titreAffiche, style);
    if (reponse) *reponse = r;
  }
  // The flags are saved in modeInitial before modeSsv is masked with kModeAppelant.
  g_interaction.modeInitial = g_interaction.modeSsv;
  g_interaction.modeSsv &= kModeAppelant;
  g_interaction.resultat = Couper(texte, kResultatErreurMax);
  g_interaction.erreurEnAttente = true;
  return ecrit;
}

// ---- Reports and questions ----------------------------------------------------

bool EnregistrerSignalement(std::string_view message, std::string_view titre, unsigned style,
                            bool afficher, std::string* err) {
  if (SignalementAffiche(afficher))
    plat::ui().boiteMessage(message, titre, style | plat::MB_SYSTEMMODAL);
  std::string detail;
  if (EcrireSignalement(titre, message, &detail)) return true;
  // A report that cannot be kept still reaches the trace and the journal.
  NoterEchecEcriture(detail);
  if (err) *err = detail;
  return false;
}

bool PoserQuestion(std::string_view message, std::string_view titre, unsigned style, bool afficher,
                   bool* oui, std::string* err) {
  // The button bits are replaced with MB_YESNO; the default-button bits are kept.
  style = (style & ~plat::kMaskBoutons) | plat::MB_YESNO;
  bool reponse;
  if (SignalementAffiche(afficher)) {
    reponse = plat::ui().boiteMessage(message, titre, style | plat::MB_SYSTEMMODAL) == plat::IDYES;
  } else {
    // Not shown: style 0x0100 (second button default) answers no, style 0 answers yes.
    reponse = (style & kMaskBoutonParDefaut) != kStyleBouton2ParDefaut;
  }
  if (oui) *oui = reponse;
  std::string texte(message);
  texte += reponse ? " -> Oui" : " -> Non";
  // The return value reflects only the write; *oui is already set.
  return EcrireSignalement(titre, texte, err);
}

// ---- Transmission error -------------------------------------------------------

bool EnregistrerErreurTransmission(std::string_view code, std::string* err) {
  std::string texte =
      code.empty() ? std::string() : TexteTableErreurs("ErrSMTP", std::string(code) + ",");
  // Also used when the ErrSMTP table file is missing.
  if (texte.empty()) texte = kErreurNonRepertoriee;
  std::string chemin = CheminErreurs();
  return EcrireValeurEchange(chemin, "Transmission", "Code", code, err) &&
         EcrireValeurEchange(chemin, "Transmission", "Message", texte, err) &&
         MiroirerSiFluxXml(chemin, err);
}

// ---- XML mirror ------------------------------------------------------------------------------

MiroirXml InstallerMiroirXml(MiroirXml miroir) {
  // The previous exporter is returned so a caller can restore it.
  MiroirXml ancien = g_miroir;
  g_miroir = miroir;
  return ancien;
}

bool FluxXml() {
  return Lire(kFluxXML);
}

bool MiroirerSiFluxXml(std::string_view cheminPar, std::string* err) {
  // Nothing to do counts as success.
  if (g_miroir == nullptr || !FluxXml()) return true;
  return g_miroir(cheminPar, err);
}

}  // namespace qv
