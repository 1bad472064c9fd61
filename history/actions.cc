// actions.cc - the window's actions on one entry.
//
// Map: the privileged keys and the maintenance code; the entry's lines in the
// pane; each command (86, 202, 208 to 211).
#include "history/actions.h"

#include <string>

#include "core/config.h"
#include "core/facade.h"
#include "core/reglages_historique.h"
#include "history/rapprochement.h"
#include "invoicing/cache.h"
#include "invoicing/empreintes.h"
#include "invoicing/entretien.h"
#include "invoicing/facture.h"
#include "invoicing/ligne_historique.h"
#include "invoicing/montants.h"
#include "invoicing/noms_dossier.h"
#include "invoicing/verrou.h"
#include "logs/marqueurs.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "platform/texte.h"
#include "platform/ui.h"

namespace qv {

using namespace plat::litteraux;

namespace {

// ---- Privileged keys ---------------------------------------------------------------------------

constexpr std::string_view kTitreDelicat = "Intervention système délicate"_w;
constexpr std::string_view kHabiliteDegrader = "Etes-vous habilités à dégrader ces données ?"_w;
constexpr std::string_view kHabiliteDeplacer = "Etes-vous habilités à déplacer ces données ?"_w;
constexpr std::string_view kHabiliteModifier = "Etes-vous habilités à modifier ces données ?"_w;
constexpr std::string_view kAucuneAction = "Aucune action effectuée"_w;
constexpr std::string_view kTitreCode = "Mot de passe maintenance";
constexpr std::string_view kChampCode = "Code maintenance :";

// Privileged actions still to be granted in this run.
int g_privileges = 1;

// A one-field dialog. Every value sent to modifier lands in code whatever its id, OK is always
// enabled and accepted, and the code is checked only after the dialog has closed.
class DialogueCode : public plat::DialogueUi {
 public:
  std::string code;
  std::string titre() const override { return std::string(kTitreCode); }
  std::vector<plat::ControleUi> controles() const override {
    plat::ControleUi l, t;
    l.id = 0, l.genre = plat::ControleUi::Libelle, l.texte = std::string(kChampCode);
    l.x = 4, l.y = 6, l.cx = 70, l.cy = 10;
    // The field is a masked Texte: it uses password echo, and the rule that empties a masked
    // Entier showing "0" does not apply to it.
    t.id = 1, t.genre = plat::ControleUi::Texte, t.masque = true;
    t.x = 80, t.y = 4, t.cx = 60, t.cy = 12;
    return {l, t};
  }
  void modifier(int, std::string_view v) override { code = std::string(v); }
  bool okActif() const override { return true; }
  bool valider() override { return true; }
  void action(int) override {}
};

// Whether |code| is the configured one: "<salt>$<SHA-256(salt + code)>".
bool CodeMaintenanceValide(std::string_view code) {
  // Example: with the setting "ab$" followed by a hex digest and the typed code "1234", the
  // SHA-256 of "ab1234" is compared with that digest, ignoring case.
  const std::string reglage = Lire(kCodeMaintenance);
  const std::size_t dollar = reglage.find('$');
  // An empty code, or a setting with no '$', is refused outright.
  if (code.empty() || dollar == std::string::npos) return false;
  const std::string sel = reglage.substr(0, dollar);
  return plat::egalSansCasse(EmpreinteSha256(sel + std::string(code)), reglage.substr(dollar + 1));
}

// Asks once per run: the question, then the maintenance code.
bool Habilite(std::string_view question) {
  // Once a grant has been used, g_privileges is 0 and every later privileged action in the run
  // passes without asking, until ReinitialiserActionsHistorique restores it.
  if (g_privileges <= 0) return true;
  // Answering no to the question skips the code dialog entirely.
  bool ok = plat::ui().boiteMessage(question, kTitreDelicat,
                                    plat::MB_YESNO | plat::MB_ICONQUESTION) == plat::IDYES;
  if (ok) {
    DialogueCode d;
    // A cancelled dialog and a wrong code fail alike.
    ok = plat::ui().executerDialogue(d) == plat::IDOK && CodeMaintenanceValide(d.code);
  }
  // A failure leaves the counter as it was, so the next privileged action asks again.
  if (!ok) {
    plat::ui().boiteMessage(kAucuneAction, kTitreDelicat, plat::MB_OK | plat::MB_ICONINFORMATION);
    return false;
  }
  --g_privileges;
  return true;
}

// ---- The entry's lines
// ---------------------------------------------------------------------------

// The lines of the entry that starts at |debut|: it and its continuation
// lines (those that begin with 0xFF).
std::size_t FinEntree(const FenetreHistorique& f, std::size_t debut) {
  // Example: an entry followed by two marker lines and then another entry gives fin = debut + 3.
  // An empty line also ends the entry.
  std::size_t fin = debut + 1;
  while (fin < f.lignes.size() && !f.lignes[fin].empty() &&
         static_cast<unsigned char>(f.lignes[fin][0]) == kOctetMarqueur)
    ++fin;
  return fin;
}

// Replaces the entry's lines by |entree| (its lines, each ended by a line
// feed; empty removes it).
void RemplacerEntree(FenetreHistorique& f, std::size_t debut, std::string_view entree) {
  const std::size_t fin = FinEntree(f, debut);
  f.lignes.erase(f.lignes.begin() + static_cast<long>(debut),
                 f.lignes.begin() + static_cast<long>(fin));
  // Trailing empty strings are dropped so the entry's final line feed adds no blank line. An empty
  // entree inserts nothing, so the entry is only removed.
  std::vector<std::string> nouvelles = LignesDe(entree);
  while (!nouvelles.empty() && nouvelles.back().empty()) nouvelles.pop_back();
  f.lignes.insert(f.lignes.begin() + static_cast<long>(debut), nouvelles.begin(), nouvelles.end());
}

std::string Question(std::string_view debut, std::string_view numero) {
  return plat::chaine(debut) + std::string(numero) + " ?";
}

bool Oui(std::string_view texte, std::string_view titre) {
  return plat::ui().boiteMessage(texte, titre, plat::MB_YESNO | plat::MB_ICONQUESTION) ==
         plat::IDYES;
}

void Erreur(std::string_view texte, std::string_view titre) {
  plat::ui().boiteMessage(texte, titre, plat::MB_OK | plat::MB_ICONERROR);
}

constexpr std::string_view kNonAutorise = "Fonction destruction non autorisée sur ce poste"_w;
constexpr std::string_view kSupprimer = "Voulez-vous supprimer le numéro "_w;
constexpr std::string_view kDeplacer = "Voulez-vous déplacer le numéro "_w;
constexpr std::string_view kTitreDeplacementFacture = "Déplacement de facture"_w;
constexpr std::string_view kDeplacementImpossible = "Impossible de déplacer cet objet"_w;
constexpr std::string_view kTitreInaccessible = "Facture ou Lot inaccessible ou verrouillé"_w;
constexpr std::string_view kDeverrouiller = "Voulez-vous déverrouiller le numéro "_w;
constexpr std::string_view kTitreDeverrouillage = "Déverrouillage de facture"_w;
constexpr std::string_view kDeverrouillageImpossible =
    "Impossible de déverrouiller cette FSE/DRE"_w;
constexpr std::string_view kDegrader = "Voulez-vous dégrader le numéro "_w;
constexpr std::string_view kTitreDegradation = "Dégardation en mode non sécurisé de facture"_w;
constexpr std::string_view kDegradationImpossible = "Impossible de dégrader cette FSE/DRE"_w;
constexpr std::string_view kTitreRapprochement = "Rapprochement de paiement avec une facture";
constexpr std::string_view kAmoSurDre = "Impossible d'affecter un retour AMO sur une DRE";
constexpr std::string_view kTitreImpossible = "Rapprochement impossible";
constexpr std::string_view kDejaRapproche = "Ce paiement est déjà rapproché d'une facture"_w;
constexpr std::string_view kFactureSansEnvoi = "La facture en cours n'a pas été envoyée"_w;

// ---- Commands
// ------------------------------------------------------------------------------------

void Supprimer(FenetreHistorique& f, const std::string& n, std::size_t ligne) {
  // Deletion is refused on a workstation whose setting does not allow it, before any confirmation
  // is asked.
  if (!Lire(kAutoriseSuppression)) {
    plat::ui().boiteMessage(kNonAutorise, "Avertissement", plat::MB_OK | plat::MB_ICONWARNING);
    return;
  }
  if (!Oui(Question(kSupprimer, n), "Suppression de fichier")) return;
  std::string err;
  if (!DetruireFacture(f.dossier, n, GenreDestruction::Facture, &err)) {
    Erreur(kMessageDestructionImpossible, kTitreDestructionImpossible);
    return;
  }
  // The descriptor may still exist after destruction. In that case the entry is reread from the
  // folder; otherwise it leaves the pane.
  const bool reste = plat::existeFichier(CheminDescripteur(f.dossier, n, SorteHistorique::Facture));
  RemplacerEntree(f, ligne,
                  reste ? EntreeDuDossier(f.dossier, n, SorteHistorique::Facture) : std::string());
}

void Deplacer(FenetreHistorique& f, const std::string& n, std::size_t ligne) {
  // The privilege is checked first, then the confirmation; either refusal leaves everything as is.
  if (!Habilite(kHabiliteDeplacer)) return;
  if (!Oui(Question(kDeplacer, n), kTitreDeplacementFacture)) return;
  std::string err;
  VerrouDossier verrou;
  // A lock that cannot be taken and a failed move give the same message. DeplacerFacture reports
  // success as 0.
  if (!verrou.prendre(f.dossier, &err) || DeplacerFacture(f.dossier, n, &err) != 0) {
    Erreur(kDeplacementImpossible, kTitreInaccessible);
    return;
  }
  // The moved invoice no longer shows in this folder's list, so its lines are removed.
  RemplacerEntree(f, ligne, {});
}

void Deverrouiller(FenetreHistorique& f, const std::string& n, std::size_t ligne) {
  if (!Habilite(kHabiliteModifier)) return;
  if (!Oui(Question(kDeverrouiller, n), kTitreDeverrouillage)) return;
  std::string err;
  if (!DeverrouillerFacture(f.dossier, n, &err)) {
    Erreur(kDeverrouillageImpossible, kTitreDestructionImpossible);
    return;
  }
  // The entry is reread so the pane shows the invoice after unlocking.
  RemplacerEntree(f, ligne, EntreeDuDossier(f.dossier, n, SorteHistorique::Facture));
}

void Degrader(FenetreHistorique& f, const std::string& n, std::size_t ligne) {
  if (!Habilite(kHabiliteDegrader)) return;
  if (!Oui(Question(kDegrader, n), kTitreDegradation)) return;
  std::string err, octets;
  VerrouDossier verrou;
  const std::string chemin = CheminDescripteur(f.dossier, n, SorteHistorique::Facture);
  // The descriptor is read under the folder lock. If locking or reading fails, ok stays false and
  // nothing is written below.
  bool ok = verrou.prendre(f.dossier, &err) && plat::lireFichier(chemin, &octets, &err);
  plat::DocumentProfil d = plat::DocumentProfil::analyser(octets);
  const std::string* erreur = d.valeur(n, "ErreurFSE");
  // Only an invoice whose ErreurFSE is present, non-empty and not "0" can be degraded.
  ok = ok && erreur && !erreur->empty() && *erreur != "0";
  if (ok) {
    ok = d.ecrire(n, "Type", "IRIS", &err);
    // A key that is already absent does not stop the degradation, so these results are ignored.
    for (std::string_view cle : {"DansFSE", "EnvoiFSE", "ErreurFSE"}) (void)d.supprimerCle(n, cle);
    // One atomic replacement: the invoice is degraded whole or not at all.
    ok = ok && plat::remplacerFichier(chemin, d.serialiser(), &err);
  }
  if (!ok) {
    Erreur(kDegradationImpossible, kTitreDestructionImpossible);
    return;
  }
  const std::string entree = EntreeDuDossier(f.dossier, n, SorteHistorique::Facture);
  (void)CacheRemplacer(f.dossier, n, entree);
  RemplacerEntree(f, ligne, entree);
}

// Manual matching of the selected detail line with the current invoice.
void Rapprocher(FenetreHistorique& f) {
  long lignePaiement = -1;
  const std::string section = EntreeSelectionnee(f, &lignePaiement);
  if (section.empty() || f.selection <= lignePaiement) return;  // a payment line: nothing
  const std::size_t k = static_cast<std::size_t>(f.selection - lignePaiement);
  // The window's variant chooses the filter passed to LireEntreePaiement; any other variant passes
  // an empty one.
  const std::string_view filtre =
      f.fiche->variante == VarianteHistorique::Erreurs  ? std::string_view("000000000")
      : f.fiche->variante == VarianteHistorique::Courte ? std::string_view("_________")
                                                        : std::string_view();
  EntreePaiementLue e;
  // A line that cannot be read, or that carries neither an AMO nor an AMC amount, is left alone
  // without a message.
  if (!LireEntreePaiement(f.dossier, section, filtre, k, &e) || (e.amo == 0 && e.amc == 0)) return;
  const std::string factures = RepertoireTravail("FSE");
  // The target is the current invoice, g_facture.numero, not an entry of this window.
  const std::string n = g_facture.numero;
  const std::string base = CheminDansDossier(factures, "File" + n);
  // The invoice needs a valid number and a file File<n> with suffix .fs_ or .dr_ in the FSE work
  // directory.
  if (!NumeroFactureValide(n) ||
      (!plat::existeFichier(base + ".fs_") && !plat::existeFichier(base + ".dr_"))) {
    plat::ui().boiteMessage(kFactureSansEnvoi, kTitreImpossible,
                            plat::MB_OK | plat::MB_ICONINFORMATION);
    return;
  }
  const std::string question = "Voulez-vous appliquer le paiement ref. " + section + "-" +
                               std::to_string(k) + " pour les sommes de " + TexteMontant(e.amo) +
                               " (AMO) et " + TexteMontant(e.amc) + " (AMC)  " +
                               plat::chaine(" à la facture "_w) + n + " ?";
  if (!Oui(question, kTitreRapprochement)) return;
  std::string err;
  // Each refusal gets its own message; Echec shows the error text returned by the matching.
  switch (qv::Rapprocher(f.dossier, e, factures, n, &err)) {
    case IssueRapprochement::AmoSurDre:
      Erreur(kAmoSurDre, kTitreImpossible);
      return;
    case IssueRapprochement::DejaRapproche:
      Erreur(kDejaRapproche, kTitreImpossible);
      return;
    case IssueRapprochement::Echec:
      Erreur(err, kTitreImpossible);
      return;
    case IssueRapprochement::Fait: {
      // The entry's detail line now names the invoice.
      std::string& l = f.lignes[static_cast<std::size_t>(f.selection)];
      // The first nine characters of the payment's entry are looked up in the selected line and
      // replaced by the invoice number. If they are not found, the line stays as it was.
      const std::size_t p = l.find(e.entree.substr(0, 9));
      if (p != std::string::npos) l.replace(p, 9, n);
      return;
    }
    default:
      return;
  }
}

}  // namespace

void ReinitialiserActionsHistorique() {
  // Restores one grant, so the next privileged action asks for both the question and the code
  // again.
  g_privileges = 1;
}

void ActionFenetreHistorique(FenetreHistorique& f, int commande) {
  const GenreHistorique g = f.fiche->genre;
  // kCmdHistRelire means manual matching only in a payments window; in any other window it reaches
  // no action.
  if (commande == kCmdHistRelire && g == GenreHistorique::Paiements) {
    Rapprocher(f);
    f.selection = -1;
    return;
  }
  // Every other command acts on invoice windows only.
  if (g != GenreHistorique::Factures) return;
  long ligne = -1;
  const std::string n = EntreeSelectionnee(f, &ligne);
  if (commande == kCmdHistAnalyser) {
    // With no entry selected the analysis covers the whole folder; otherwise it covers just the
    // selected invoice.
    if (n.empty())
      (void)AnalyserDossier(f.dossier);
    else
      (void)AnalyserFacture(f.dossier, n, true);
    f.selection = -1;
    return;
  }
  // The remaining commands need a selected entry. Its first line, ligne, is where the handlers
  // replace its lines.
  if (n.empty()) return;
  const std::size_t l = static_cast<std::size_t>(ligne);
  switch (commande) {
    case kCmdHistSupprimer:
      Supprimer(f, n, l);
      break;
    case kCmdHistDeplacer:
      Deplacer(f, n, l);
      break;
    case kCmdHistDeverrouiller:
      Deverrouiller(f, n, l);
      break;
    case kCmdHistDegrader:
      Degrader(f, n, l);
      break;
    default:
      // An unknown command returns before the selection is reset.
      return;
  }
  // The selection is cleared after an action because the entry's lines may have changed or gone.
  f.selection = -1;
}

}  // namespace qv
