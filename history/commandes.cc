// commandes.cc - opening the history windows and refreshing the caches.
#include "history/commandes.h"

#include "core/facade.h"
#include "core/interaction.h"
#include "dispatch/retour.h"
#include "history/fenetre.h"
#include "history/listes.h"
#include "history/recherche.h"
#include "invoicing/cache.h"
#include "logs/journal.h"
#include "platform/boucle.h"
#include "platform/texte.h"
#include "platform/ui.h"

namespace qv {

using namespace plat::litteraux;

namespace {

struct LettreHistorique {
  char lettre;
  int commande;
};

// The letters of H: the journal viewer (T) is run in place, so that it ends
// the interaction too.
constexpr LettreHistorique kLettresH[] = {
    {'P', 109}, {'A', 9109}, {'O', 8109}, {'T', 110},  {'F', 8100},
    {'S', 105}, {'I', 7100}, {'B', 101},  {'R', 102},  {'Q', 7109},
    {'E', 103}, {'N', 108},  {'C', 9108}, {'X', 9100}, {'Y', 9100},
};
// Both tables are searched front to back and the first match wins; X and Y name the same command
// here, and the same holds in the H table. No entry in either table is 100 or 104, so a posted
// target never re-enters the letter branch of CommandeHistorique.
constexpr LettreHistorique kLettresI[] = {
    {'G', 143}, {'D', 148},  {'B', 9105}, {'R', 106},
    {'E', 107}, {'C', 8108}, {'X', 9104}, {'Y', 9104},
};

// The texts of the yes/no box shown when a folder's cache is marked stale before opening command
// 100 or 104.
constexpr std::string_view kTitreNonActualise = "Historique non actualisé"_w;
constexpr std::string_view kNonActualiseFactures =
    "Attention historique factures non actualisé - voulez-vous voir l'historique en l'état ?"_w;
constexpr std::string_view kNonActualiseLots =
    "Attention historique lots non actualisé - voulez-vous voir l'historique en l'état ?"_w;
constexpr std::string_view kEnCours = "Actualisation de l'historique en cours...";
constexpr std::string_view kEnCoursPaiements =
    "Actualisation de l'historique des paiements en cours...";
constexpr std::string_view kEnCoursRapports =
    "Actualisation de l'historique des rapports de réclamation en cours..."_w;

// Ends the command: its bit cleared, then the letter (the dispatcher's end
// turns it into "E" after a reported error).
void Finir(uint32_t bit, char lettre) {
  // The mode bit is cleared before SSV_Retour, so whatever runs from the return already sees the
  // command as over.
  g_interaction.modeSsv &= ~bit;
  SSV_Retour(lettre, "");
}

}  // namespace

int CommandeLettreHistorique(bool lots, char lettre) {
  // Lower-case letters are folded to upper case, so 'p' after H finds {'P', 109} just as 'P' does;
  // anything outside a–z is compared as it is.
  if (lettre >= 'a' && lettre <= 'z') lettre = static_cast<char>(lettre - 'a' + 'A');
  if (lots) {
    for (const LettreHistorique& l : kLettresI)
      if (l.lettre == lettre) return l.commande;
  } else {
    for (const LettreHistorique& l : kLettresH)
      if (l.lettre == lettre) return l.commande;
  }
  // 0 means the letter is in neither table; the caller then falls through and opens the window of
  // the command itself.
  return 0;
}

void CommandeHistorique(plat::HWND fenetre, int commande) {
  auto& e = g_interaction;
  // A letter after H or I names another history command.
  const bool h = commande == 100 && (e.modeSsv & kBitHistorique) != 0;
  const bool i = commande == 104 && (e.modeSsv & kBitHistoriqueLots) != 0;
  if ((h || i) && !e.parametre.empty()) {
    const int cible = CommandeLettreHistorique(i, e.parametre[0]);
    // The journal viewer runs in place and ends the interaction with 'H' at once, so nothing is
    // posted for it.
    if (cible == 110) {
      (void)AfficherJournal();
      Finir(kBitHistorique, 'H');
      return;
    }
    if (cible != 0) {
      // The target is posted as a fresh WM_COMMAND and this call returns without Finir, so the
      // mode bit stays set until the posted command ends it.
      plat::boucle().poster(fenetre, plat::WM_COMMAND, static_cast<plat::WPARAM>(cible), 0);
      return;
    }
  }
  // A command with no entry returns without Finir, leaving the mode bit as it was.
  const FicheHistorique* f = FicheHistoriqueDe(commande);
  if (!f) return;
  // Only one history window is open at a time: a second request brings it to the front and returns
  // without ending the command.
  if (FenetreHistoriqueOuverte()) {
    portHistorique().premierPlan();
    return;
  }
  const uint32_t bit = f->lettre == 'I' ? kBitHistoriqueLots : kBitHistorique;
  bool montrer = true;
  // Only the two main histories are checked for a stale cache; for them, answering No skips the
  // window but still reaches the status and Finir below.
  if (commande == 100 || commande == 104) {
    const std::string dossier = CheminDossierHistorique(f->dossier);
    if (CacheMarquePerime(dossier))
      montrer = plat::ui().boiteMessage(commande == 100 ? kNonActualiseFactures : kNonActualiseLots,
                                        kTitreNonActualise,
                                        plat::MB_YESNO | plat::MB_ICONWARNING) == plat::IDYES;
  }
  if (montrer) {
    CriteresRecherche c;
    // The search dialog is asked only for the filtered variant; if it returns false, the window
    // opens unfiltered with a null criteria pointer.
    const bool filtre = f->variante == VarianteHistorique::Filtree && DemanderRecherche(&c);
    OuvrirFenetreHistorique(*f, filtre ? &c : nullptr);
  }
  AfficherStatut(f->statut);
  Finir(bit, f->lettre);
}

void CommandeActualiserHistorique(plat::HWND, int commande) {
  // The defaults are those of kCmdActualiserFactures (102), which therefore falls to the default
  // case; 9102 changes only the folder, 106 switches to lots and the letter 'I'.
  GenreHistorique g = GenreHistorique::Factures;
  DossierHistorique d = DossierHistorique::Factures;
  std::string_view statut = kEnCours;
  char lettre = 'H';
  switch (commande) {
    case kCmdActualiserEpurees:
      d = DossierHistorique::FacturesEpurees;
      break;
    case kCmdActualiserLots:
      g = GenreHistorique::Lots, d = DossierHistorique::Lots, lettre = 'I';
      break;
    case kCmdActualiserPaiements:
      g = GenreHistorique::Paiements, d = DossierHistorique::Reception;
      statut = kEnCoursPaiements;
      break;
    case kCmdActualiserRapports:
      g = GenreHistorique::Rapports, d = DossierHistorique::Rapports;
      statut = kEnCoursRapports;
      break;
    default:
      break;
  }
  // The done status is shown after the rebuild whatever ActualiserCache returns.
  AfficherStatut(statut);
  (void)ActualiserCache(g, CheminDossierHistorique(d));
  AfficherStatut(kStatutActualise);
  Finir(lettre == 'I' ? kBitHistoriqueLots : kBitHistorique, lettre);
}

std::vector<LigneCommande> CommandesHistorique() {
  std::vector<LigneCommande> v;
  // Every entry in FichesHistorique dispatches to CommandeHistorique, and the five refresh
  // commands dispatch to CommandeActualiserHistorique.
  for (const FicheHistorique& f : FichesHistorique()) v.push_back({f.commande, CommandeHistorique});
  for (int c : {kCmdActualiserFactures, kCmdActualiserEpurees, kCmdActualiserLots,
                kCmdActualiserPaiements, kCmdActualiserRapports})
    v.push_back({c, CommandeActualiserHistorique});
  return v;
}

}  // namespace qv
