// commandes.cc - the command table, the handler registry and SSV_Command.
//
// Map of this file:
//   - Handler registry
//   - PIN masking of the command trace
//   - Inactivity limit and start-up of the command window
//   - Dispatch cycle
#include "dispatch/commandes.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>
#include <string>
#include <utility>

#include "core/config.h"
#include "core/interaction.h"
#include "core/reglages.h"
#include "dispatch/catalogue.h"
#include "dispatch/cycle.h"
#include "dispatch/enchainement.h"
#include "dispatch/retour.h"
#include "dispatch/sous_commandes.h"
#include "exchange/erreurs.h"
#include "logs/masque.h"
#include "logs/trace.h"
#include "platform/horloge.h"
#include "platform/texte.h"
#include "platform/ui.h"

namespace qv {

using namespace plat::litteraux;

namespace {

// ---------------------------------------------------------------------------
// Handler registry
// ---------------------------------------------------------------------------

std::map<int, GestionnaireCommande>& Gestionnaires() {
  static std::map<int, GestionnaireCommande> table;
  return table;
}

}  // namespace

void InstallerCommande(int commande, GestionnaireCommande g) {
  if (g)
    Gestionnaires()[commande] = std::move(g);
  else
    Gestionnaires().erase(commande);
}

void InstallerTable(std::vector<LigneCommande> lignes) {
  for (LigneCommande& l : lignes) InstallerCommande(l.numero, std::move(l.gestionnaire));
}

std::vector<int> CommandesInstallees() {
  std::vector<int> n;
  for (const auto& [numero, g] : Gestionnaires()) n.push_back(numero);
  return n;
}

void ReinitialiserCommandes() {
  Gestionnaires().clear();
  ReinitialiserTravaux();
  ReinitialiserSousCommandes();
  g_dispatch = EtatDispatch{};
}

// ---------------------------------------------------------------------------
// PIN masking of the command trace
// ---------------------------------------------------------------------------

std::string ParametrePourTrace(int commande, uint32_t mode, std::string_view parametre) {
  // Card reads take the PIN as the leading digits of their parameter ("A"
  // first for the auxiliary CPS); a card-read interaction carries it to every
  // step. Letters V and W read the Vitale card.
  constexpr uint32_t kBitsLectureVitale = 0x00000004 | 0x00000008;
  // Formatting and securing take it the same way.
  const bool commandeCps =
      commande == kCmdLirePS || commande == kCmdLirePS2 || commande == kCmdLirePSAux;
  const bool commandeFacture =
      commande == kCmdFormater || commande == kCmdSecuriser || commande == kCmdSecuriserLots;
  const bool lectureCps =
      commandeCps || commandeFacture || (mode & (kBitCps | kBitFormater | kBitSecuriser)) != 0;
  const bool lectureVitale = commande == kCmdLireVitale || commande == kCmdLireEditerVitale ||
                             (mode & kBitsLectureVitale) != 0;
  if (!lectureCps && !lectureVitale) return std::string(parametre);
  std::size_t debut = (lectureCps && !parametre.empty() && parametre[0] == 'A') ? 1 : 0;
  std::size_t fin = debut;
  while (fin < parametre.size() && parametre[fin] >= '0' && parametre[fin] <= '9') ++fin;
  // A Vitale read's reference date "DD/MM/YY" may follow the code directly,
  // or stand alone: its day is no code.
  const std::size_t chiffres = fin - debut;
  if (lectureVitale && !commandeCps && fin < parametre.size() && parametre[fin] == '/' &&
      (chiffres == 2 || chiffres == 6))
    fin -= 2;
  if (fin == debut) return std::string(parametre);
  return std::string(parametre.substr(0, debut)) + std::string(kMasque) +
         std::string(parametre.substr(fin));
}

// ---------------------------------------------------------------------------
// Inactivity limit and start-up of the command window
// ---------------------------------------------------------------------------

std::set<int> MenusGrisesAuDemarrage(bool actesAbsente, bool ccamAbsente) {
  std::set<int> g;
  // The diagnostic entries stay for a test build with Terminal/Debug on.
  bool debug = ChaineVariante(1).starts_with("TEST") && Lire(kTerminalDebug);
  if (!debug) g.insert({20, 38, 931, 31, 140, 141, 142, 9142, 305});
  bool synchroFse = Lire(kSynchroDistanteFSE);
  if (!synchroFse && !Lire(kSynchroDistante) && !Lire(kCanalDistant)) g.insert(987);
  if (!synchroFse) g.insert({997, 97, 898});
  if (!Lire(kSynchroDistanteLots)) g.insert(99);
  g.insert({128, 108});
  if (actesAbsente) g.insert(130);
  if (ccamAbsente) g.insert(131);
  return g;
}

bool MenuGrise(int commande) {
  return g_dispatch.menusGrises.count(commande) != 0;
}

void DemarrerFenetreCommande(plat::HWND commande) {
  g_dispatch.configDistante = Lire(kConfigDistante);
  g_dispatch.marque = plat::horloge().tic();
  // The companion libraries are not loaded yet: their entries stay available
  // until the front panel's layer says otherwise.
  g_dispatch.menusGrises = MenusGrisesAuDemarrage(false, false);
  // The library layer installs 14 and 13; until it does, a start must not
  // end a caller's interaction with "Commande 13 non disponible".
  if (Gestionnaires().count(kCmdMajInstall))
    plat::boucle().envoyer(commande, plat::WM_COMMAND, kCmdMajInstall, 0);
  if (Gestionnaires().count(kCmdInit))
    plat::boucle().poster(commande, plat::WM_COMMAND, kCmdInit, 0);
}

namespace {

// The inactivity limit of the cycle: false when the module closes instead of running the
// command.
bool VerifierInactivite() {
  if (!g_dispatch.configDistante) return true;
  uint32_t maintenant = plat::horloge().tic();
  int timeout = Lire(kTimeout);
  uint64_t limiteMs = static_cast<uint64_t>(std::max(timeout, 0)) * 1000u;
  // Unsigned difference: a counter that wrapped since the mark is still a
  // short delay, not a reason to close.
  uint32_t ecoule = maintenant - g_dispatch.marque;
  if (ecoule >= limiteMs) {
    plat::ui().boiteMessage(kTexteInactivite, kTitreInactivite,
                            plat::MB_OK | plat::MB_ICONINFORMATION);
    if (g_interaction.hwndPrincipale != 0)
      plat::boucle().detruireFenetre(g_interaction.hwndPrincipale);
    return false;
  }
  if (!Lire(kModeAPISV)) g_dispatch.marque = maintenant;
  return true;
}

void ReporterIndisponible(int commande) {
  SSV_Err_MessageBox('P', kSansNumero, plat::formater(kFormatCommandeIndisponible, commande),
                     "Erreur", plat::MB_OK | plat::MB_ICONERROR);
}

// The handler: the installed one, else the built-in command, else the chained
// step, else "not available" for a number of the table.
void ExecuterGestionnaire(plat::HWND fenetre, int commande) {
  GestionnaireCommande g;  // copied: a handler may replace its own entry
  if (auto it = Gestionnaires().find(commande); it != Gestionnaires().end()) g = it->second;
  if (g) {
    g(fenetre, commande);
    return;
  }
  switch (commande) {
    case kCmdQuitter:
      // "Quitter": the main frame window's own close, with its question.
      if (g_interaction.hwndPrincipale != 0)
        plat::boucle().envoyer(g_interaction.hwndPrincipale, plat::WM_CLOSE, 0, 0);
      return;
    case kCmdCommandes:
      CommandeCommandes(fenetre);
      return;
    case kCmdFonctions:
      CommandeFonctions(fenetre);
      return;
    case kCmdFormaterEtTransmettre:
      CommandeFormaterEtTransmettre();
      return;
    default:
      break;
  }
  if (EtapeEnchainee(commande) && ExecuterEtape(fenetre, commande)) return;
  if (CommandeConnue(commande)) ReporterIndisponible(commande);
}

}  // namespace

// ---------------------------------------------------------------------------
// Dispatch cycle
// ---------------------------------------------------------------------------

void SSV_Command(plat::HWND fenetre, int commande) {
  auto& e = g_interaction;
  std::string ligne = plat::formater(
      ">> SSV_Command %s : id=%d, hwndReturn=%ld, Mode_SSV=%lx, Param=%s, Interact_en_cours=%u",
      std::string(NomCommande(commande)).c_str(), commande, static_cast<long>(e.hwndRetour),
      static_cast<unsigned long>(e.modeSsv),
      ParametrePourTrace(commande, e.modeSsv, e.parametre).c_str(), e.interactEnCours ? 1u : 0u);
  Tracer("\n\n");
  Tracer(ligne);
  Journaliser('#', ligne);
  if (auto it = g_dispatch.etapesPostees.find(commande); it != g_dispatch.etapesPostees.end())
    g_dispatch.etapesPostees.erase(it);

  if (!VerifierInactivite()) return;

  const uint64_t retoursAvant = NombreRetours();
  try {
    ExecuterGestionnaire(fenetre, commande);
  } catch (const std::exception& ex) {
    // The one catch-all: a standard-library failure is an error of the command.
    SSV_Err_MessageBox('P', kSansNumero, std::string("Erreur interne : ") + ex.what(), "Erreur",
                       plat::MB_OK | plat::MB_ICONERROR);
  }

  ligne = plat::formater(
      ">> SSV_Command fin : id=%d, hwndReturn=%ld, Mode_SSV=%lx, Interact_en_cours=%u", commande,
      static_cast<long>(e.hwndRetour), static_cast<unsigned long>(e.modeSsv),
      e.interactEnCours ? 1u : 0u);
  const char* sansRetour = e.hwndRetour == 0 ? "-->0" : "";
  Tracer(ligne + sansRetour);
  Journaliser('*', ligne, sansRetour);
  if (e.erreurEnAttente) SSV_Retour(' ', "");
  // A caller without a return window holds the interaction until it ended or
  // no step is left; clearing it after the first of several chained steps
  // would let a second request in and turn the next errors into boxes. A
  // posted step ("CL", "CF") is a step left even when no bit says so.
  bool finie = NombreRetours() != retoursAvant ||
               ((e.modeSsv & ~kModeAppelant) == 0 && g_dispatch.etapesPostees.empty());
  if (e.hwndRetour == 0 && finie) e.interactEnCours = false;
}

void ExecuterCommande(plat::HWND fenetre, int commande) {
  SSV_Command(fenetre, commande);
}

void FinInteraction(char code, std::string_view message) {
  SSV_Retour(code, message);
}

}  // namespace qv
