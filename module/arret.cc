// arret.cc - SIGTERM and SIGINT taken as letter Q.
#include "module/arret.h"

#include <cstdio>
#include <string>

#include "core/interaction.h"
#include "logs/trace.h"
#include "module/fenetres.h"
#include "platform/boucle.h"
#include "platform/signaux.h"
#include "platform/texte.h"

namespace qv {

using namespace plat::litteraux;

namespace {

// The message the pipe's readiness arrives as, at the window below.
constexpr uint32_t kMsgSignal = plat::WM_USER + 0x3A0;

// The window the loop delivers the pipe's readiness to, and the pipe.
struct EtatArret {
  plat::HWND fenetre = 0;
  int fd = -1;
  bool demande = false;  // a signal was taken: later ones change nothing
};
EtatArret g_arret;

plat::LRESULT ProcArret(plat::HWND, uint32_t msg, plat::WPARAM, plat::LPARAM) {
  if (msg != kMsgSignal) return 0;
  const int signal = plat::lireSignalArret();
  if (signal == 0 || g_arret.demande) return 0;
  g_arret.demande = true;
  const std::string ligne = plat::chaine("Arrêt demandé par le système ("_w) +
                            plat::nomSignal(signal) + ") : fermeture du module";
  Tracer("\n" + ligne);
  Journaliser('-', ligne);
  auto& e = g_interaction;
  if (e.hwndPrincipale == 0) {
    plat::boucle().posterFin(0);
    return 0;
  }
  // Exactly what a calling program's Q does: accepted whatever runs, the open
  // interaction ended with "Q", then the windows closed without a question.
  (void)AccepterInteraction(kModeAppelant | kModeFermer);
  plat::boucle().poster(e.hwndPrincipale, plat::WM_CLOSE, 0, 0);
  return 0;
}

}  // namespace

void SurveillerArret() {
  std::string err;
  g_arret = EtatArret{};
  g_arret.fd = plat::ouvrirSignauxArret(&err);
  if (g_arret.fd >= 0) g_arret.fenetre = plat::boucle().creerFenetre(ProcArret);
  if (g_arret.fenetre == 0 ||
      !plat::boucle().surveillerFd(g_arret.fd, g_arret.fenetre, kMsgSignal, plat::FD_READ)) {
    // Standard error is the terminal's: UTF-8.
    const std::string texte =
        plat::chaine("quorvane : l'arrêt par le système ne fermera pas proprement"_w) +
        (err.empty() ? std::string() : " : " + err);
    std::fprintf(stderr, "%s\n", plat::cp1252VersUtf8(texte).c_str());
    OublierArret();
  }
}

void OublierArret() {
  if (g_arret.fd >= 0) plat::boucle().oublierFd(g_arret.fd);
  if (g_arret.fenetre != 0) plat::boucle().detruireFenetre(g_arret.fenetre);
  plat::fermerSignauxArret();
  g_arret = EtatArret{};
}

}  // namespace qv
