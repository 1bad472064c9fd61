// enchainement.cc - the chaining rules of the steps of one interaction.
#include "dispatch/enchainement.h"

#include <map>
#include <utility>

#include "core/config.h"
#include "core/interaction.h"
#include "core/reglages.h"
#include "dispatch/catalogue.h"
#include "dispatch/cycle.h"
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

// Outside a caller's interaction the histories' maintenance follows a
// reception, each step when its switch is on.
void MaintenanceApresReception() {
  if (Appelant()) return;
  if (Lire(kExportConfiguration)) ExecuterSynchrone(kCmdExporterConfiguration);
  if (Lire(kEpuration)) ExecuterSynchrone(kCmdEpurerFactures);
  if (Lire(kCompactage)) {
    ExecuterSynchrone(kCmdCompacterFactures);
    ExecuterSynchrone(kCmdCompacterLots);
  }
  if (Lire(kEpurationSCOR)) ExecuterSynchrone(kCmdEpurerScor);
  if (Lire(kNoemie)) Poster(kCmdVidageNoemie);
}

bool Repeter(const FicheCommande& f, Unite u) {
  if (u != Unite::Reste) return false;
  switch (f.repetition) {
    case Repetition::Jamais:
      return false;
    case Repetition::Toujours:
      return true;
    case Repetition::TantQueBit:
      return Bit(f.bit);
    case Repetition::TantQueBitOuMenu:
      return Bit(f.bit) || !Appelant();
  }
  return false;
}

// The first of the step's next steps whose bits are all set, or 0.
int Suite(const FicheCommande& f) {
  for (int s : f.suites) {
    const FicheCommande* suite = s != 0 ? FicheDe(s) : nullptr;
    if (suite != nullptr && suite->bit != 0 && (g_interaction.modeSsv & suite->bit) == suite->bit)
      return s;
  }
  return 0;
}

// The rule of step |f| once its unit of work said |u|: post itself again
// while units remain, else clear its bit and post the next step or end the
// interaction with its letter.
void Enchainer(const FicheCommande& f, Unite u) {
  if (InteractionTerminee()) return;
  if (Bit(f.sansRegleSi)) return;  // the reception repeats it itself
  if (Repeter(f, u)) {
    Poster(f.numero);
    return;
  }
  if (f.finSiBit) {
    if (Bit(f.bit)) {
      Effacer(f.bit);
      Finir(f.lettre);
    }
    return;
  }
  char lettre = f.lettre;
  if (f.lettreApresFormatage != 0 && Bit(f.bit) && (g_interaction.modeInitial & kBitFormater) != 0)
    lettre = f.lettreApresFormatage;
  Effacer(f.bit);
  // The acknowledgements received are translated before the end.
  if (f.apres == ApresEtape::Reception) ExecuterSynchrone(kCmdTraduireArl);
  if (int suite = Suite(f); suite != 0)
    Poster(suite);
  else if (lettre != 0)
    Finir(lettre);
  switch (f.apres) {
    case ApresEtape::Maintenance:
      MaintenanceApresReception();
      break;
    case ApresEtape::Scor:
      if (!Appelant() && Lire(kSCORAutomatique)) Poster(kCmdScorLots);
      break;
    case ApresEtape::ExportB2RSP:
      if (!Appelant() && Lire(kExportB2RSP)) Poster(kCmdExporterB2RSP);
      break;
    case ApresEtape::Rien:
    case ApresEtape::Reception:
      break;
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

std::vector<int> TravauxInstalles() {
  std::vector<int> n;
  for (const auto& [numero, t] : Travaux()) n.push_back(numero);
  return n;
}

bool ExecuterEtape(plat::HWND fenetre, int commande) {
  TravailCommande t;  // copied: the work may install another unit
  if (auto it = Travaux().find(commande); it != Travaux().end()) t = it->second;
  const FicheCommande* f = FicheDe(commande);
  if (!t || f == nullptr || f->genre != GenreCommande::Etape) return false;
  auto& e = g_interaction;
  // "/Z" ends a caller's acts at once, before any act is read.
  if (commande == kCmdActes && Bit(kBitActes) && e.parametre.find("/Z") != std::string::npos) {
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
  Enchainer(*f, u);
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
  PosterCommande(kCmdFormaterLot);
}

}  // namespace qv
