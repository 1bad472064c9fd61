// fenetres.cc - the three windows and their messages.
//
// Map of this file:
//   - State and busy filter
//   - Message API shared by the two windows (1024, WM_SETTEXT, 1027 ... 1034)
//   - Incident check and WM_CREATE of the main frame window
//   - Close
//   - Window procedures
#include "module/fenetres.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/config.h"
#include "core/impression.h"
#include "core/interaction.h"
#include "core/lancement.h"
#include "core/reglages.h"
#include "core/version.h"
#include "dispatch/commandes.h"
#include "dispatch/retour.h"
#include "exchange/erreurs.h"
#include "history/fenetre.h"
#include "logs/logs.h"
#include "logs/trace.h"
#include "module/panneau.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "platform/texte.h"
#include "platform/ui.h"
#include "remote/serveur_module.h"
#include "sesam/routage.h"

namespace qv {

using namespace plat::litteraux;

EtatFenetres g_fenetres;

namespace {

// The variant switch that removes the exit question (and reuses no copy).
constexpr int kVarianteSansConfirmation = 42;
// Length of the timestamp AppelSSV_encours: YYYYMMDDhhmmss.
constexpr std::size_t kHorodatageIncident = 14;

uint16_t MotBas(plat::WPARAM w) {
  return static_cast<uint16_t>(w & 0xFFFF);
}

}  // namespace

// ---------------------------------------------------------------------------
// State and busy filter
// ---------------------------------------------------------------------------

void ReinitialiserFenetres() {
  g_fenetres = EtatFenetres{};
}

namespace {

// Only the main frame and command windows are silenced during a library call;
// the socket window of the message layer keeps serving, and the module's own
// chained commands wait for the call to end. While the start of SSV is
// awaited every message is served, but commands, the caller's first one
// included, wait for the start to end.
plat::Filtre FiltreOccupe(plat::HWND h, uint32_t msg, plat::Origine origine, bool poste) {
  // Message 1025 carries the address of its text, which means nothing when it
  // comes from another process: only the module's own handlers send it.
  if (origine == plat::Origine::Externe && msg == kMsgPanneau1 && h != 0 &&
      (h == g_interaction.hwndPrincipale || h == g_interaction.hwndCommande ||
       h == g_interaction.hwndPanneau))
    return plat::Filtre::RepondreZero;
  if (h == 0 || (h != g_interaction.hwndPrincipale && h != g_interaction.hwndCommande))
    return plat::Filtre::Passer;
  if (poste && msg == plat::WM_COMMAND && AttenteDemarrageSsv()) return plat::Filtre::Differer;
  if (!AppelBibliothequeEnCours()) return plat::Filtre::Passer;
  if (msg == kMsgSocketHttp) return plat::Filtre::Passer;
  if (poste && origine == plat::Origine::Locale && msg == plat::WM_COMMAND)
    return plat::Filtre::Differer;
  return plat::Filtre::RepondreZero;
}

// ---------------------------------------------------------------------------
// Message API shared by the two windows
// ---------------------------------------------------------------------------

// WM_SETTEXT: |l| points at a NUL-terminated text (a local copy when it came
// from another process).
void FixerParametre(plat::LPARAM l) {
  const char* texte = reinterpret_cast<const char*>(l);
  std::string_view v = texte ? std::string_view(texte) : std::string_view();
  if (v.size() < kTexteParametreTampon) g_interaction.parametre = std::string(v);
  g_interaction.sousCommande = 0;
}

void EnregistrerRetour(plat::WPARAM w, plat::LPARAM l) {
  auto& e = g_interaction;
  e.hwndRetour = static_cast<plat::HWND>(l);
  e.messageRetour = static_cast<uint32_t>(w);
  e.hwndNotification = static_cast<plat::HWND>(l);
  if (e.messageNotification > 0) e.messageNotification = static_cast<uint32_t>(w);
}

plat::LRESULT LireResultat(plat::WPARAM index) {
  const std::string& r = g_interaction.resultat;
  if (index >= r.size()) return 0;
  return static_cast<unsigned char>(r[index]);
}

plat::LRESULT RepondrePret() {
  if (g_routage.pretArme) {
    g_routage.pretArme = false;
    return 1;
  }
  return g_routage.initialisees ? 1 : 0;
}

// True when |msg| is one of the messages both windows answer alike.
bool MessageApi(uint32_t msg) {
  switch (msg) {
    case kMsgInteraction:
    case plat::WM_SETTEXT:
    case kMsgRetour:
    case kMsgLireResultat:
    case kMsgMemoriserAffichage:
    case kMsgLireAffichage:
    case kMsgPret:
      return true;
    default:
      return false;
  }
}

plat::LRESULT TraiterApi(uint32_t msg, plat::WPARAM w, plat::LPARAM l) {
  switch (msg) {
    case kMsgInteraction:
      return AccepterInteraction(static_cast<uint32_t>(l), w);
    case plat::WM_SETTEXT:
      FixerParametre(l);
      return 0;
    case kMsgRetour:
      EnregistrerRetour(w, l);
      return 0;
    case kMsgLireResultat:
      return LireResultat(w);
    case kMsgMemoriserAffichage:
      g_interaction.etatAffichage = static_cast<int>(l);
      return 0;
    case kMsgLireAffichage:
      return g_interaction.etatAffichage;
    case kMsgPret:
      return RepondrePret();
    default:
      return 0;
  }
}

}  // namespace

plat::LRESULT AccepterInteraction(uint32_t mode, plat::WPARAM instant) {
  auto& e = g_interaction;
  // A history window runs its own loop: the command that opened it returns
  // only when it closes, so a request accepted now could never end.
  if (FenetreHistoriqueEnCours()) return 0;
  bool fermer = (mode & kModeFermer) != 0;
  if ((mode & kBitsArrierePlan) == 0 && !fermer) {
    if (e.interactEnCours) return 0;
    // The loop serves a launch only once the running steps are done: one
    // made before the last result waited for that interaction to end.
    const uint32_t tic = static_cast<uint32_t>(instant);
    if ((instant & kInstantLancement) != 0 && e.finAppelantConnue &&
        static_cast<int32_t>(tic - e.ticFinAppelant) < 0)
      return 0;
  }
  // A background letter during a caller's interaction leaves that
  // interaction's error, result and flag files alone.
  bool reinitialiser = !(e.interactEnCours && !fermer);
  e.modeSsv |= mode;
  e.modeInitial = e.modeSsv;
  if (reinitialiser) e.erreurEnAttente = false;
  if ((mode & kModeAppelant) != 0 && mode != kModeAppelant) e.interactEnCours = true;
  if (reinitialiser) MarquerDebutInteraction('X');
  return 1;
}

// ---------------------------------------------------------------------------
// Incident check and WM_CREATE of the main frame window
// ---------------------------------------------------------------------------

void VerifierIncident() {
  std::optional<std::string> v =
      plat::chercherProfil(g_config.fichierConfig, kSectionSesamVitale, "AppelSSV_encours");
  if (!v) return;
  std::string quand = *v;
  if (v->size() >= kHorodatageIncident) {
    const std::string& s = *v;
    quand = s.substr(6, 2) + "/" + s.substr(4, 2) + "/" + s.substr(0, 4) + " " + s.substr(8, 2) +
            ":" + s.substr(10, 2) + ":" + s.substr(12, 2);
  }
  std::string message = plat::chaine("Détection d'un incident sur le poste de travail"_w) +
                        " :\n>> Le " + quand + " " + kNomModule +
                        plat::chaine(" a été bloqué de manière"_w) +
                        " intempestive dans une fonction essentielle." +
                        plat::chaine("\n>>Si le problème subsiste,"_w) +
                        " essayez d'identifier si une application tierce peut entrer en" +
                        plat::chaine(" conflit, pour éventuellement la désinstaller."_w);
  bool afficher =
      !VarianteActive(kVarianteSansConfirmation) && (g_interaction.modeSsv & kModeAppelant) == 0;
  std::string err;
  if (!EnregistrerSignalement(message, "Anomalie détectée dans l'accès au lecteur"_w,
                              plat::MB_OK | plat::MB_ICONWARNING, afficher, &err))
    Tracer("-->Erreurs.par : " + err);
}

namespace {

// Host name followed directly by the user name, as Lock_identificateur keeps it.
std::string PosteEtUtilisateur() {
  std::string hote;
  plat::lireFichier("/proc/sys/kernel/hostname", &hote);
  while (!hote.empty() && (hote.back() == '\n' || hote.back() == '\r')) hote.pop_back();
  const char* u = std::getenv("USER");
  if (u == nullptr || *u == '\0') u = std::getenv("LOGNAME");
  return hote + (u ? u : "");
}

// While the TCP command server runs, the invoice context goes to the
// notification window with each TCP answer instead of each redraw.
bool ServeurTcpEnMarche() {
  return ServeurTcpEnCours() != nullptr;
}

// The paths of a drop: one a line (CR LF or LF), empty lines skipped.
std::vector<std::string> CheminsDeposes(const char* texte) {
  std::vector<std::string> chemins;
  std::string_view reste = texte ? std::string_view(texte) : std::string_view();
  while (!reste.empty()) {
    const std::size_t fin = reste.find('\n');
    std::string_view ligne = reste.substr(0, fin);
    reste = fin == std::string_view::npos ? std::string_view() : reste.substr(fin + 1);
    if (!ligne.empty() && ligne.back() == '\r') ligne.remove_suffix(1);
    if (!ligne.empty()) chemins.emplace_back(ligne);
  }
  return chemins;
}

// The desktop's handler of the panel's own commands.
std::function<void(int)>& GestionPanneau() {
  static std::function<void(int)> g;
  return g;
}

// The front panel: the print record and the lights (messages 1025, 1026 and
// 1028). Headless there is nothing to draw; a redraw is the mirror to the
// calling program's notification window.
plat::LRESULT ProcPanneau(plat::HWND, uint32_t msg, plat::WPARAM w, plat::LPARAM l) {
  auto& e = g_interaction;
  switch (msg) {
    case plat::WM_COMMAND: {
      const int commande = MotBas(w);
      if (commande >= kCmdPanneauPremiere && commande <= kCmdPanneauDerniere && GestionPanneau())
        GestionPanneau()(commande);
      return 0;
    }
    case kMsgPanneau1: {
      const char* texte = reinterpret_cast<const char*>(l);
      const EffetPanneau effet = AppliquerMessagePanneau(
          static_cast<int>(w), texte ? std::string_view(texte) : std::string_view());
      if (effet == EffetPanneau::Redessiner && e.hwndNotification != 0 && !ServeurTcpEnMarche())
        EnvoyerContexteFacture(e.hwndNotification);
      PousserMiseAJour(static_cast<int>(w));
      return 0;
    }
    case kMsgPanneau2:
      FixerFeu(static_cast<int>(w), static_cast<uint32_t>(l));
      return 0;
    case kMsgPanneau3:
      return EtatFeu(static_cast<int>(l)) == 1 ? 1 : 0;
    case kMsgDeposer:
      DeposerFichiers(CheminsDeposes(reinterpret_cast<const char*>(l)));
      return 0;
    case plat::WM_TIMER:
      if (w == kTimerCapture) {
        SurveillerCps();
        CaptureDossier();
      }
      return 0;
    default:
      return 0;
  }
}

}  // namespace

void FixerCommandesPanneau(std::function<void(int)> gestion) {
  GestionPanneau() = std::move(gestion);
}

namespace {

// WM_CREATE of the main frame window, in the documented order.
plat::LRESULT CreationPrincipale(plat::HWND h) {
  auto& e = g_interaction;
  e.hwndPrincipale = h;
  e.modeTerminal = Lire(kTerminalFenetre);
  VerifierIncident();
  FixerAppelBibliothequeEnCours(false);
  EcrireCleSignalee(kSectionSesamVitale, "AppelSSV_encours", std::nullopt);
  e.interactEnCours = false;
  if (!Lire(kLockIdentificateur).empty())
    EcrireCleSignalee(kSectionParametres, kLockIdentificateur.cle, PosteEtUtilisateur());
  if (Lire(kModeAutoCapture)) {
    g_fenetres.timerCapture = plat::boucle().armerMinuterie(h, kTimerCapture, kPeriodeCaptureMs);
    if (!g_fenetres.timerCapture)
      plat::ui().boiteMessage("Pas de Timer disponible !", "Erreur système"_w,
                              plat::MB_OK | plat::MB_ICONERROR | plat::MB_SYSTEMMODAL);
  }

  // The command window: free-standing "Analyse" in terminal mode, else hidden.
  if (e.modeTerminal) {
    g_fenetres.xAffi = Lire(kFenetreXAffi);
    g_fenetres.yAffi = Lire(kFenetreYAffi);
    g_fenetres.cxAffi = Lire(kFenetreCxAffi);
    g_fenetres.cyAffi = Lire(kFenetreCyAffi);
  }
  e.hwndCommande = plat::boucle().creerFenetre(ProcCommande);
  if (e.hwndCommande == 0) return -1;
  g_logs.traceActive = e.modeTerminal || Lire(kTerminalAnalyse);
  // The resolved directories, for whoever reads the trace.
  for (const auto& [libelle, chemin] : RepertoiresPourTrace()) Tracer(libelle + chemin);
  e.hwndPanneau = plat::boucle().creerFenetre(ProcPanneau);
  if (e.hwndPanneau == 0) return -1;
  // Inactivity mark, greyed menu entries, then commands 14 and 13.
  DemarrerFenetreCommande(e.hwndCommande);
  return 0;
}

// ---------------------------------------------------------------------------
// Close
// ---------------------------------------------------------------------------

void Detruire() {
  if (g_interaction.hwndCommande) plat::boucle().detruireFenetre(g_interaction.hwndCommande);
  if (g_interaction.hwndPrincipale) plat::boucle().detruireFenetre(g_interaction.hwndPrincipale);
}

void Fermer() {
  auto& e = g_interaction;
  if ((e.modeSsv & kModeFermer) != 0) {
    e.modeSsv &= ~kModeFermer;
    FinInteraction('Q', "");
    Detruire();
    return;
  }
  if (!VarianteActive(kVarianteSansConfirmation) &&
      plat::ui().boiteMessage("Voulez vous sortir ?", "Fin du programme",
                              plat::MB_YESNO | plat::MB_ICONQUESTION) != plat::IDYES)
    return;
  Detruire();
}

void DestructionPrincipale(plat::HWND h) {
  auto& e = g_interaction;
  MarquerFinInteraction();
  if (e.etatAffichage != plat::SW_SHOWMINIMIZED) {
    EcrireCleSignalee(kSectionFenetre, kFenetreX.cle, std::to_string(g_fenetres.x));
    EcrireCleSignalee(kSectionFenetre, kFenetreY.cle, std::to_string(g_fenetres.y));
  }
  if (g_fenetres.timerCapture) plat::boucle().arreterMinuterie(h, kTimerCapture);
  g_fenetres.timerCapture = false;
  if (e.hwndPanneau) plat::boucle().detruireFenetre(e.hwndPanneau);
  if (e.hwndCommande) plat::boucle().detruireFenetre(e.hwndCommande);
  plat::boucle().fixerFiltreOccupe({});
  e.hwndPanneau = 0;
  e.hwndCommande = 0;
  e.hwndPrincipale = 0;
  plat::boucle().posterFin(0);
}

void DestructionCommande() {
  if (g_interaction.modeTerminal && g_interaction.etatAffichage != plat::SW_SHOWMINIMIZED) {
    EcrireCleSignalee(kSectionFenetre, kFenetreCxAffi.cle, std::to_string(g_fenetres.cxAffi));
    EcrireCleSignalee(kSectionFenetre, kFenetreCyAffi.cle, std::to_string(g_fenetres.cyAffi));
    EcrireCleSignalee(kSectionFenetre, kFenetreXAffi.cle, std::to_string(g_fenetres.xAffi));
    EcrireCleSignalee(kSectionFenetre, kFenetreYAffi.cle, std::to_string(g_fenetres.yAffi));
  }
  g_interaction.hwndCommande = 0;
}

// Command 150: the help document with the program associated to it; headless
// there is no association, so nothing starts.
void OuvrirAide() {
  Tracer("Aide : " + Lire(kAide));
}

// Command 151: the "Au sujet de..." box.
void AuSujetDe() {
  std::string texte = g_fenetres.titre + plat::chaine("\nMessagerie FSE : (non paramétrée)"_w) +
                      plat::chaine("\nMises à jour : "_w) + RepertoireTravail("Mises_a_jour");
  plat::ui().boiteMessage(texte, "Au sujet de...", plat::MB_OK | plat::MB_ICONINFORMATION);
}

}  // namespace

// ---------------------------------------------------------------------------
// Window procedures
// ---------------------------------------------------------------------------

plat::LRESULT ProcPrincipale(plat::HWND h, uint32_t msg, plat::WPARAM w, plat::LPARAM l) {
  auto& e = g_interaction;
  if (msg == kMsgSocketHttp) return 0;  // the HTTP server has its own layer
  if (MessageApi(msg)) return plat::boucle().envoyer(e.hwndCommande, msg, w, l);
  switch (msg) {
    case plat::WM_CREATE:
      return CreationPrincipale(h);
    case kMsgPanneau1:
    case kMsgPanneau2:
    case kMsgPanneau3:
    case kMsgDeposer:
      return plat::boucle().envoyer(e.hwndPanneau, msg, w, l);
    case kMsgSocketTcp:
      return 0;  // the TCP command server has its own layer
    case kMsgMontrer:
      plat::ui().montrer(static_cast<int>(w), l != 0);
      return 0;
    case plat::WM_COMMAND: {
      int commande = MotBas(w);
      if (commande == kCmdAide)
        OuvrirAide();
      else if (commande == kCmdAuSujet)
        AuSujetDe();
      else if (commande >= kCmdPanneauPremiere && commande <= kCmdPanneauDerniere)
        plat::boucle().envoyer(e.hwndPanneau, msg, w, l);
      else
        plat::boucle().envoyer(e.hwndCommande, msg, w, l);
      return 0;
    }
    case plat::WM_TIMER:
      plat::boucle().envoyer(e.hwndPanneau, msg, w, l);
      return 0;
    case plat::WM_KEYDOWN:
    case plat::WM_CHAR:
      plat::boucle().envoyer(e.hwndCommande, msg, w, l);
      plat::boucle().envoyer(e.hwndPanneau, msg, w, l);
      return 0;
    case plat::WM_CLOSE:
      Fermer();
      return 0;
    case plat::WM_DESTROY:
      DestructionPrincipale(h);
      return 0;
    default:
      return 0;
  }
}

plat::LRESULT ProcCommande(plat::HWND h, uint32_t msg, plat::WPARAM w, plat::LPARAM l) {
  if (MessageApi(msg)) return TraiterApi(msg, w, l);
  switch (msg) {
    case plat::WM_COMMAND:
      ExecuterCommande(h, MotBas(w));
      return 0;
    case plat::WM_DESTROY:
      DestructionCommande();
      return 0;
    default:
      return 0;
  }
}

bool CreerFenetres(std::string_view titre, std::string* err) {
  g_fenetres.titre = std::string(titre);
  g_fenetres.x = Lire(kFenetreX);
  g_fenetres.y = Lire(kFenetreY);
  plat::HWND h = plat::boucle().creerFenetre(ProcPrincipale);
  if (h == 0) {
    if (err) *err = plat::chaine("Plus de fenêtre disponible"_w);
    g_interaction.hwndPrincipale = 0;
    return false;
  }
  plat::boucle().fixerFiltreOccupe(FiltreOccupe);
  return true;
}

}  // namespace qv
