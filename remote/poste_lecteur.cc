#include "remote/poste_lecteur.h"

#include <memory>
#include <vector>

#include "core/config.h"
#include "core/reglages.h"
#include "logs/journal.h"
#include "logs/trace.h"
#include "platform/boucle.h"
#include "platform/horloge.h"
#include "platform/sockets.h"
#include "platform/texte.h"
#include "remote/trame.h"
#include "sesam/apisv.h"
#include "sesam/bibliotheques.h"
#include "sesam/mica.h"
#include "sesam/ssv_api.h"

namespace qv {

using namespace plat::litteraux;

namespace {

constexpr uint32_t kMsgPrise = 1032;  // readiness of the station's socket, on its own window
constexpr uint32_t kMinuterieReessai = 1;
constexpr uint32_t kMinuterieCarte = 2;
// A request of the module: a library call with its input zones.
constexpr std::size_t kRequeteMax = 64u << 20;
// Replies the module leaves unread beyond this end the connection.
constexpr std::size_t kSortieMax = 256u << 20;

struct PosteLecteur {
  plat::HWND fenetre = 0;    // receives the socket's readiness and the retry timer
  int fd = -1;               // the connection to the module served (-1: none)
  std::string hote;          // ArdelClient_Host
  uint16_t port = 0;         // ArdelClient_Port
  uint32_t debutEssais = 0;  // tick of the first attempt of the current series
  uint32_t dureeEssaisMs = 0;
  bool enregistre = false;    // READER sent on the current connection
  bool carteAbsente = false;  // the card's absence is already reported
  bool arrete = false;        // the card was taken out: the station lends no more
  std::unique_ptr<DecoupeurRequetes> decoupeur;
  std::string sortie;  // replies not sent yet
};

std::unique_ptr<PosteLecteur> g_poste;

std::string Ou() {
  return g_poste->hote + ":" + std::to_string(g_poste->port);
}

void Surveiller() {
  plat::boucle().surveillerFd(g_poste->fd, g_poste->fenetre, kMsgPrise,
                              plat::FD_READ | (g_poste->sortie.empty() ? 0u : plat::FD_WRITE));
}

void Fermer() {
  if (g_poste->fd >= 0) {
    plat::boucle().oublierFd(g_poste->fd);
    plat::prises().fermer(g_poste->fd);
  }
  g_poste->fd = -1;
  g_poste->enregistre = false;
  g_poste->sortie.clear();
  g_poste->decoupeur = std::make_unique<DecoupeurRequetes>(kRequeteMax);
}

void Ecrire() {
  std::string err;
  while (!g_poste->sortie.empty()) {
    std::size_t n = 0;
    const plat::IssueEchange i = plat::prises().emettre(g_poste->fd, g_poste->sortie, &n, &err);
    if (i == plat::IssueEchange::Erreur) {
      Tracer("\nError : " + err);
      Fermer();
      return;
    }
    if (i == plat::IssueEchange::Attente || n == 0) break;
    g_poste->sortie.erase(0, n);
  }
  Surveiller();
}

void Envoyer(std::string_view trame) {
  if (g_poste->sortie.size() + trame.size() > kSortieMax) {
    Tracer("\nError : module does not read its answers : closed.\n");
    Fermer();
    return;
  }
  g_poste->sortie.append(trame);
  Ecrire();
}

// The name the station registers under.
std::string NomPoste() {
  if (!g_config.identifiantInstance.empty()) return g_config.identifiantInstance;
  return Lire(kPSADELI);
}

// One attempt; the series goes on by timer ticks until its time is over.
void Connecter() {
  if (g_poste->fd >= 0) return;
  std::string err;
  const int fd =
      plat::prises().connecter(g_poste->hote, g_poste->port, kDelaiConnexionLecteurMs, &err);
  if (fd < 0) {
    Tracer("\nConnexion ardel KO sur " + Ou());
    const uint32_t ecoule = plat::horloge().tic() - g_poste->debutEssais;
    if (ecoule >= g_poste->dureeEssaisMs) {
      plat::boucle().arreterMinuterie(g_poste->fenetre, kMinuterieReessai);
      Tracer(plat::chaine("\nPoste lecteur : module injoignable, abandon."_w));
    }
    return;
  }
  plat::boucle().arreterMinuterie(g_poste->fenetre, kMinuterieReessai);
  Tracer("\nConnexion ardel OK sur " + Ou());
  g_poste->fd = fd;
  g_poste->decoupeur = std::make_unique<DecoupeurRequetes>(kRequeteMax);
  // The secret goes first and is never traced.
  const std::string secret = Lire(kArdelClientSecret);
  if (!secret.empty()) Envoyer("SECRET://" + secret + std::string(kFinTrame));
  if (g_poste->fd < 0) return;
  const std::string requete = "READER://" + NomPoste() + std::string(kFinTrame);
  Tracer(plat::chaine("\nRequête:"_w) + requete.substr(0, 33));
  g_poste->enregistre = true;
  Envoyer(requete);
}

void CommencerEssais() {
  if (g_poste->arrete) return;
  g_poste->debutEssais = plat::horloge().tic();
  Connecter();
  if (g_poste->fd < 0)
    plat::boucle().armerMinuterie(g_poste->fenetre, kMinuterieReessai, kPeriodeReessaiLecteurMs);
}

// A request of the module: a library call answered with this module's own
// libraries; what is not one is only traced (never answered, so that two
// peers never answer each other's refusals).
void Traiter(const ElementTrame& e) {
  if (e.genre == ElementTrame::TropLongue) {
    Envoyer(ReponseKo(plat::chaine("Requête trop longue"_w)));
    return;
  }
  const RequeteAnalysee r = AnalyserRequeteTcp(e.requete);
  if (!r.syntaxe || r.mot != kMotApisv) {
    Tracer(plat::chaine("\nRéponse du module : "_w) + e.requete.substr(0, 64));
    return;
  }
  Tracer("\nAPI SV : ");
  Envoyer(ServirRequeteApisv(r.reste));
}

void Lire() {
  std::string recu, err;
  plat::IssueEchange issue = plat::IssueEchange::Ok;
  while (recu.size() < 64 * 1024) {
    issue = plat::prises().recevoir(g_poste->fd, 4096, &recu, &err);
    if (issue != plat::IssueEchange::Ok) break;
  }
  if (!recu.empty()) {
    std::vector<ElementTrame> elements;
    g_poste->decoupeur->ajouter(recu, &elements);
    for (const ElementTrame& e : elements) {
      if (!g_poste || g_poste->fd < 0) return;
      Traiter(e);
    }
  }
  if (!g_poste || g_poste->fd < 0) return;
  if (issue == plat::IssueEchange::Fin || issue == plat::IssueEchange::Erreur) {
    Tracer("\nConnexion ardel perdue sur " + Ou());
    Fermer();
    CommencerEssais();
  }
}

// The station lends the professional's card: once it is taken out, the
// served module must not go on signing through it. An agent that cannot tell
// (not loaded, reader unknown) leaves the station as it is.
void ControlerCarte() {
  if (g_poste->fd < 0 || !g_poste->enregistre) return;
  PresenceCarte p;
  if (MicaControlePresenceCarteCPS(&p, false) != 0) return;
  if (p.etat != kEtatCarteAbsente) {
    g_poste->carteAbsente = false;
    return;
  }
  if (!g_poste->carteAbsente) {
    g_poste->carteAbsente = true;
    Tracer(plat::chaine("\nInterruption sur état carte"_w));
    EcrireIncident(
        "Interruption sur état carte"_w,
        plat::formater("ArdelClient_Period = %d", static_cast<int>(Lire(kArdelClientPeriod))),
        "poste_lecteur", __LINE__);
  }
  if (!Lire(kArdelClientDetect)) return;
  g_poste->arrete = true;
  plat::boucle().arreterMinuterie(g_poste->fenetre, kMinuterieReessai);
  plat::boucle().arreterMinuterie(g_poste->fenetre, kMinuterieCarte);
  Fermer();
}

plat::LRESULT Procedure(plat::HWND, uint32_t msg, plat::WPARAM w, plat::LPARAM l) {
  if (!g_poste) return 0;
  if (msg == plat::WM_TIMER && w == kMinuterieReessai) {
    Connecter();
  } else if (msg == plat::WM_TIMER && w == kMinuterieCarte) {
    ControlerCarte();
  } else if (msg == kMsgPrise && static_cast<int>(w) == g_poste->fd) {
    const unsigned ev = static_cast<unsigned>(l);
    if ((ev & plat::FD_WRITE) != 0) Ecrire();
    if (g_poste && g_poste->fd >= 0 && (ev & (plat::FD_READ | plat::FD_CLOSE)) != 0) Lire();
  }
  return 0;
}

}  // namespace

bool DemarrerPosteLecteur() {
  ArreterPosteLecteur();
  if (!Lire(kModeAPISV)) return false;
  if (!plat::egalSansCasse(Lire(kApplicationArdelClient), "none")) {
    Tracer(plat::chaine("\nPoste lecteur : seul le canal TCP simple (none) est disponible."_w));
    return false;
  }
  const int port = Lire(kArdelClientPort);
  if (port <= 0 || port > 65535) return false;
  g_poste = std::make_unique<PosteLecteur>();
  g_poste->hote = Lire(kArdelClientHost);
  g_poste->port = static_cast<uint16_t>(port);
  const int duree = Lire(kArdelClientTimeout);
  g_poste->dureeEssaisMs = static_cast<uint32_t>(duree > 0 ? duree : 0) * 1000u;
  g_poste->decoupeur = std::make_unique<DecoupeurRequetes>(kRequeteMax);
  g_poste->fenetre = plat::boucle().creerFenetre(Procedure);
  if (g_poste->fenetre == 0) {
    g_poste.reset();
    return false;
  }
  const int periode = Lire(kArdelClientPeriod);
  plat::boucle().armerMinuterie(g_poste->fenetre, kMinuterieCarte,
                                static_cast<uint32_t>(periode > 0 ? periode : 10) * 1000u);
  CommencerEssais();
  return true;
}

void ArreterPosteLecteur() {
  if (!g_poste) return;
  Fermer();
  plat::boucle().arreterMinuterie(g_poste->fenetre, kMinuterieReessai);
  plat::boucle().arreterMinuterie(g_poste->fenetre, kMinuterieCarte);
  plat::boucle().detruireFenetre(g_poste->fenetre);
  g_poste.reset();
}

bool PosteLecteurConnecte() {
  return g_poste && g_poste->fd >= 0 && g_poste->enregistre;
}

}  // namespace qv
