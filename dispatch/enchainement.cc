// enchainement.cc - the chaining rules of the steps of one interaction.
#include "dispatch/enchainement.h"

#include <map>
#include <utility>

#include "core/config.h"
#include "core/interaction.h"
#include "core/reglages.h"
#include "dispatch/commandes.h"
#include "dispatch/retour.h"
#include "platform/texte.h"
#include "platform/ui.h"

namespace qv {

using namespace plat::litteraux;

namespace {

std::function<void()>& AbandonActes() {
  static std::function<void()> abandon;
  return abandon;
}

std::map<int, TravailCommande>& Travaux() {
  static std::map<int, TravailCommande> table;
  return table;
}

bool Appelant() {
  return (g_interaction.modeSsv & kModeAppelant) != 0;
}

bool Bit(uint32_t b) {
  return (g_interaction.modeSsv & b) != 0;
}

void Effacer(uint32_t b) {
  g_interaction.modeSsv &= ~b;
}

// SSV_Retour count when the current step started: a step whose interaction
// already ended (a synchronous sub-step failed) never ends it again.
uint64_t g_retoursAuDebut = 0;

bool InteractionTerminee() {
  return g_interaction.erreurEnAttente || NombreRetours() != g_retoursAuDebut;
}

// The message of the current step's result letter.
std::string g_messageFin;

void Finir(char code) {
  if (!InteractionTerminee()) SSV_Retour(code, g_messageFin);
  g_messageFin.clear();
}

// Later steps are posted only while the interaction goes on.
void Poster(int commande) {
  if (!InteractionTerminee()) PosterCommande(commande);
}

// Runs |commande| within this command (through the dispatch cycle).
void ExecuterSynchrone(int commande) {
  if (!InteractionTerminee()) EnvoyerCommande(commande);
}

// The reception chain after 91, 92, 94 and 95: the acknowledgements received
// are translated (69, synchronously); outside a caller's interaction the
// maintenance steps follow, each when its switch is on.
void ChaineReception() {
  ExecuterSynchrone(69);
}

void MaintenanceApresReception() {
  if (Appelant()) return;
  if (Lire(kExportConfiguration)) ExecuterSynchrone(149);
  if (Lire(kEpuration)) ExecuterSynchrone(103);
  if (Lire(kCompactage)) {
    ExecuterSynchrone(9108);
    ExecuterSynchrone(8108);
  }
  if (Lire(kEpurationSCOR)) ExecuterSynchrone(608);
  if (Lire(kNoemie)) Poster(70);
}

// The rule of step |commande| once its unit of work said |u|.
void Enchainer(int commande, Unite u) {
  auto& e = g_interaction;
  if (InteractionTerminee()) return;
  switch (commande) {
    case 61:  // acts: one act file per unit while bit 10 stays
      if (u == Unite::Reste && Bit(kBitActes)) {
        Poster(61);
        return;
      }
      Effacer(kBitActes);
      if (Bit(kBitFormater))
        Poster(64);
      else
        Finir('~');
      return;
    case 64:  // formatting: securing follows with bit 20
      Effacer(kBitFormater);
      if (Bit(kBitSecuriser))
        Poster(65);
      else
        Finir('@');
      return;
    case 65:
    case 66: {
      bool apresFormatage = (e.modeSsv & kBitSecuriser) != 0 && (e.modeInitial & kBitFormater) != 0;
      Effacer(kBitSecuriser);
      Finir(apresFormatage ? 'A' : '=');
      return;
    }
    case 67:  // lots: one lot per unit
      if (u == Unite::Reste) {
        Poster(67);
        return;
      }
      Effacer(kBitLots);
      if (Bit(kBitFichiers))
        Poster(68);
      else
        Finir('L');
      if (!Appelant() && Lire(kSCORAutomatique)) Poster(603);
      return;
    case 68:  // transmission files: one file per unit
      if (u == Unite::Reste) {
        Poster(68);
        return;
      }
      Effacer(kBitFichiers);
      if (Bit(kBitEnvoyer) && Bit(kBitRecevoir))
        Poster(92);
      else if (Bit(kBitEnvoyer))
        Poster(90);
      else
        Finir('F');
      return;
    case 69:  // ARL: one file per unit; the step of letter T (or of the menu) goes on
      // while files remain; the reception repeats it itself.
      if (Bit(kBitRecevoirFond | kBitEmRecevoirFond)) return;
      if (u == Unite::Reste && (Bit(kBitArl) || !Appelant())) {
        Poster(69);
        return;
      }
      if (Bit(kBitArl)) {
        Effacer(kBitArl);
        Finir('T');
      }
      return;
    case 70:  // NOEMIE: one file per unit while bit 10000000 stays (or from the menu)
      if (u == Unite::Reste && (Bit(kBitNoemie) || !Appelant())) {
        Poster(70);
        return;
      }
      Effacer(kBitNoemie);
      Finir('N');
      if (!Appelant() && Lire(kExportB2RSP)) Poster(314);
      return;
    case 90:
      Effacer(kBitEnvoyer);
      Finir('1');
      return;
    case 91:
      Effacer(kBitRecevoir);
      ChaineReception();
      Finir('R');
      return;
    case 92:
      Effacer(kBitEnvoyer | kBitRecevoir);
      ChaineReception();
      Finir('2');
      return;
    case 93:
      Effacer(kBitEmettreFond);
      Finir('E');
      return;
    case 94:
    case 95:
      // The call-back has run the returns itself ("Traduire ARL" among them).
      Effacer(commande == 94 ? kBitRecevoirFond : kBitEmRecevoirFond);
      Finir(commande == 94 ? 'R' : '2');
      MaintenanceApresReception();
      return;
    case 80: {  // receipt; with letter U the parameter's first character chooses
      if (Bit(kBitQuittance) && !e.parametre.empty()) {
        char choix = e.parametre[0];
        int suite = choix == 'P' ? 81 : choix == 'B' ? 82 : choix == 'C' ? 982 : 0;
        if (suite != 0) {
          Poster(suite);
          return;
        }
      }
      Finir('U');
      return;
    }
    case 300: {  // portable terminal; with letter B the parameter chooses
      if (Bit(kBitTla) && !e.parametre.empty()) {
        char choix = e.parametre[0];
        int suite = choix == 'I' ? 301 : choix == 'C' ? 303 : choix == 'D' ? 304 : 0;
        if (suite != 0) Poster(suite);
      }
      return;
    }
    default:
      return;
  }
}

}  // namespace

void InstallerTravail(int commande, TravailCommande t) {
  if (t)
    Travaux()[commande] = std::move(t);
  else
    Travaux().erase(commande);
}

void FixerMessageFinEtape(std::string message) {
  g_messageFin = std::move(message);
}

void ReinitialiserTravaux() {
  Travaux().clear();
  g_messageFin.clear();
  AbandonActes() = nullptr;
}

void InstallerAbandonActes(std::function<void()> abandon) {
  AbandonActes() = std::move(abandon);
}

bool EtapeEnchainee(int commande) {
  switch (commande) {
    case 61:
    case 64:
    case 65:
    case 66:
    case 67:
    case 68:
    case 69:
    case 70:
    case 80:
    case 90:
    case 91:
    case 92:
    case 93:
    case 94:
    case 95:
    case 300:
      return true;
    default:
      return false;
  }
}

bool ExecuterEtape(plat::HWND fenetre, int commande) {
  TravailCommande t;  // copied: the work may install another unit
  if (auto it = Travaux().find(commande); it != Travaux().end()) t = it->second;
  if (!t) return false;
  auto& e = g_interaction;
  // "/Z" ends a caller's acts at once, before any act is read.
  if (commande == 61 && Bit(kBitActes) && e.parametre.find("/Z") != std::string::npos) {
    Effacer(kBitActes);
    if (AbandonActes()) AbandonActes()();
    SSV_Retour('~', "");
    return true;
  }
  // Saved and restored: a step may run another one synchronously.
  uint64_t precedent = g_retoursAuDebut;
  g_retoursAuDebut = NombreRetours();
  g_messageFin.clear();
  Unite u = t(fenetre, commande);
  Enchainer(commande, u);
  g_messageFin.clear();
  g_retoursAuDebut = precedent;
  return true;
}

void CommandeFormaterEtTransmettre() {
  if (plat::ui().boiteMessage("Tout formater et télétransmettre ?"_w, "Confirmer l'action",
                              plat::MB_YESNO | plat::MB_ICONWARNING | plat::MB_SYSTEMMODAL) ==
      plat::IDNO)
    return;
  auto& e = g_interaction;
  e.modeSsv |= kBitLots | kBitFichiers | kBitEnvoyer | kBitRecevoir;
  e.parametre.clear();
  PosterCommande(67);
}

}  // namespace qv
