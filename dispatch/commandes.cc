// commandes.cc - the command table, the handler registry and SSV_Command.
//
// Map of this file:
//   - Command names and the command table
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
#include "core/logs/masque.h"
#include "core/logs/trace.h"
#include "core/reglages.h"
#include "dispatch/enchainement.h"
#include "dispatch/retour.h"
#include "dispatch/sous_commandes.h"
#include "exchange/erreurs.h"
#include "platform/horloge.h"
#include "platform/texte.h"
#include "platform/ui.h"

namespace qv {

using namespace plat::litteraux;

EtatDispatch g_dispatch;

namespace {

// ---------------------------------------------------------------------------
// Command names and the command table
// ---------------------------------------------------------------------------

struct NomIdm {
  int numero;
  const char* nom;
};

constexpr NomIdm kNoms[] = {
    {10, "IDM_EXIT"},
    {11, "IDM_COMMANDES"},
    {12, "IDM_FONCTIONS"},
    {13, "IDM_INIT"},
    {14, "IDM_MAJ_INSTALL"},
    {20, "IDM_EFFACE"},
    {21, "IDM_EFFACE_PATIENT"},
    {22, "IDM_DEL_FSE"},
    {24, "IDM_PORT_COM"},
    {25, "IDM_SCAN_COM"},
    {26, "IDM_CHOIX_TELETRANS"},
    {27, "IDM_PARAM_BAL"},
    {30, "IDM_CAS_SIMU"},
    {31, "IDM_DATE_JOUR"},
    {32, "IDM_DATE_PRESC"},
    {33, "IDM_MODES"},
    {34, "IDM_TPAYANT"},
    {35, "IDM_PSST"},
    {36, "IDM_PSRP"},
    {37, "IDM_MESSAGE"},
    {38, "IDM_FIC_TEST"},
    {39, "IDM_OCT"},
    {40, "IDM_LIRE_CONF"},
    {41, "IDM_CHAR_LECT"},
    {42, "IDM_LIRE_PS"},
    {43, "IDM_LIRE_PRATICIEN"},
    {44, "IDM_LIRE_PS_AUX"},
    {45, "IDM_LIRE_VIT"},
    {46, "IDM_LIRE_PATIENT"},
    {47, "IDM_LIRE_EDIT_CV"},
    {48, "IDM_CV_AMO"},
    {49, "IDM_CV_AMC"},
    {50, "IDM_CV_HIST"},
    {51, "IDM_ADRESSE"},
    {53, "IDM_FT"},
    {60, "IDM_ASSISTANCE_STS"},
    {61, "IDM_ACTES"},
    {62, "IDM_DRE_ANNUL"},
    {63, "IDM_DRE_RECTIF"},
    {64, "IDM_FORM_FSE"},
    {65, "IDM_SECU_FSE"},
    {66, "IDM_SECU_FSE_BATCH"},
    {67, "IDM_FORM_LOT"},
    {68, "IDM_FORM_FIC"},
    {69, "IDM_TRAD_ARL"},
    {70, "IDM_VID_NOEMIE"},
    {80, "IDM_EDIT_QUITTANCE"},
    {81, "IDM_PRT_QUITTANCE"},
    {82, "IDM_EDIT_BONEXAM"},
    {84, "IDM_PRT_FSE"},
    {85, "IDM_PRT_DRE"},
    {87, "IDM_SELE_VIT_RNK"},
    {88, "IDM_CARTES_STATUS"},
    {89, "IDM_DATE_LECT"},
    {90, "IDM_TELETRANS_S"},
    {91, "IDM_TELETRANS_R"},
    {92, "IDM_TELETRANS_SR"},
    {93, "IDM_EMET"},
    {94, "IDM_RECEP"},
    {95, "IDM_EMRECEP"},
    {96, "IDM_FORM_SEND"},
    {100, "IDM_HISTO_FSE"},
    {101, "IDM_HISTO_FSE_BAK"},
    {102, "IDM_RESET_FSE"},
    {103, "IDM_EPURE_FSE"},
    {104, "IDM_HISTO_LOT"},
    {106, "IDM_RESET_LOT"},
    {107, "IDM_EPURE_LOT"},
    {108, "IDM_NETTOYAGE"},
    {109, "IDM_HISTO_RSP"},
    {110, "IDM_HISTO_TEL"},
    {111, "IDM_EDIT_TARIF"},
    {112, "IDM_EDIT_PMSS"},
    {113, "IDM_EDIT_CAISSE_PS"},
    {114, "IDM_EDIT_CONV"},
    {115, "IDM_EDIT_REGR"},
    {116, "IDM_EDIT_CORR"},
    {117, "IDM_EDIT_ECONF"},
    {119, "IDM_EDIT_BIO"},
    {120, "IDM_EDIT_NREG"},
    {121, "IDM_EDIT_NACT"},
    {122, "IDM_FSE"},
    {123, "IDM_GET_NUMFSE"},
    {124, "IDM_DEL_NUMFSE"},
    {125, "IDM_CS"},
    {126, "IDM_PS_CS"},
    {127, "IDM_ARCHIVE"},
    {128, "IDM_RESTAURE"},
    {131, "IDM_CCAM_AIDE"},
    {132, "IDM_CCAM_CONSULT"},
    {133, "IDM_CCAM_RECHER"},
    {134, "IDM_CCAM_FILTRE"},
    {135, "IDM_CCAM_MODIF"},
    {136, "IDM_CCAM_ANNUL"},
    {140, "IDM_DUMP_CVD"},
    {141, "IDM_DUMP_SSV"},
    {142, "IDM_DUMP_STS"},
    {300, "IDM_TLA_GESTION"},
    {301, "IDM_TLA_IDENT"},
    {302, "IDM_TLA_IDENT_0"},
    {303, "IDM_TLA_ChFSE"},
    {304, "IDM_TLA_DchFSE"},
    {305, "IDM_TLA_ChFSEPDT"},
    {306, "IDM_TLA_DchFSEPDT"},
    {307, "IDM_TLA_DchBenef"},
    {308, "IDM_TLA_DchFSETLA"},
    {309, "IDM_TLA_ChAppli"},
    {310, "IDM_TLA_ChDonTLA"},
    {882, "IDM_PRT_ORDONNANCE"},
    {942, "IDM_LIRE_PS2"},
    {9105, "IDM_HISTO_LOT_BAK"},
};

// Numbers of the command table beyond the named ones: menu entries, numbers
// reached through commands 11 and 12, chaining and the other windows. Ranges
// are inclusive.
struct Plage {
  int premier;
  int dernier;
};

// The online insurer services are the numbers the sub-commands of letter "~"
// reach, between 7400 and 9409 with those two: the others of that span are
// unknown and do nothing.
constexpr Plage kTable[] = {
    {10, 14},     {20, 27},     {30, 70},     {80, 85},     {87, 129},    {130, 151},
    {155, 159},   {172, 174},   {176, 176},   {182, 183},   {186, 187},   {217, 217},
    {300, 314},   {400, 421},   {501, 531},   {601, 611},   {734, 734},   {749, 749},
    {834, 834},   {849, 849},   {882, 882},   {897, 898},   {924, 924},   {931, 934},
    {942, 942},   {948, 949},   {952, 952},   {982, 983},   {985, 985},   {987, 987},
    {995, 998},   {5109, 5109}, {6109, 6109}, {7100, 7100}, {7109, 7109}, {7400, 7400},
    {8100, 8100}, {8108, 8109}, {8124, 8124}, {8400, 8400}, {9100, 9100}, {9102, 9102},
    {9104, 9105}, {9108, 9109}, {9119, 9119}, {9122, 9124}, {9126, 9126}, {9142, 9142},
    {9400, 9400}, {9405, 9406}, {9408, 9409},
};

// ---------------------------------------------------------------------------
// Handler registry
// ---------------------------------------------------------------------------

std::map<int, GestionnaireCommande>& Gestionnaires() {
  static std::map<int, GestionnaireCommande> table;
  return table;
}

}  // namespace

std::string_view NomCommande(int commande) {
  for (const NomIdm& n : kNoms)
    if (n.numero == commande) return n.nom;
  return kNomCommandeInconnue;
}

bool CommandeConnue(int commande) {
  return std::any_of(std::begin(kTable), std::end(kTable), [commande](const Plage& p) {
    return commande >= p.premier && commande <= p.dernier;
  });
}

void InstallerCommande(int commande, GestionnaireCommande g) {
  if (g)
    Gestionnaires()[commande] = std::move(g);
  else
    Gestionnaires().erase(commande);
}

void InstallerTable(std::vector<LigneCommande> lignes) {
  for (LigneCommande& l : lignes) InstallerCommande(l.numero, std::move(l.gestionnaire));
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
  const bool commandeCps = commande == 42 || commande == 942 || commande == 44;
  const bool commandeFacture = commande == 64 || commande == 65 || commande == 66;
  const bool lectureCps =
      commandeCps || commandeFacture || (mode & (kBitCps | kBitFormater | kBitSecuriser)) != 0;
  const bool lectureVitale = commande == 45 || commande == 47 || (mode & kBitsLectureVitale) != 0;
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
    case 96:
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

bool PosterCommande(int commande) {
  plat::HWND h = g_interaction.hwndCommande;
  if (h == 0) return false;
  if (!plat::boucle().poster(h, plat::WM_COMMAND, static_cast<plat::WPARAM>(commande), 0))
    return false;
  if ((g_interaction.modeSsv & kModeAppelant) != 0) g_dispatch.etapesPostees.insert(commande);
  return true;
}

void EnvoyerCommande(int commande) {
  plat::HWND h = g_interaction.hwndCommande;
  if (h != 0 && plat::boucle().estFenetre(h))
    plat::boucle().envoyer(h, plat::WM_COMMAND, static_cast<plat::WPARAM>(commande), 0);
  else
    SSV_Command(h, commande);
}

void FinInteraction(char code, std::string_view message) {
  SSV_Retour(code, message);
}

}  // namespace qv
