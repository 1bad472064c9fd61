// frontal.cc - opening and closing the desktop front end.
#include "gui/frontal.h"

#include <QApplication>
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "gui/boucle_qt.h"
#include "gui/fenetre_historique.h"
#include "gui/fenetre_principale.h"
#include "gui/ui_qt.h"
#include "platform/ui.h"

namespace qvgui {

namespace {

// The front end's objects, alive between OuvrirFrontal and FermerFrontal.
struct EtatFrontal {
  // Created once per process and kept to its end: destroying it among the
  // static destructors would run after Qt's own have gone.
  QApplication* application = nullptr;
  std::unique_ptr<FenetrePrincipale> fenetre;
  std::unique_ptr<PortUiQt> port;
  std::unique_ptr<PortHistoriqueQt> historique;  // the history window's front end
};

EtatFrontal& Etat() {
  static EtatFrontal e;
  return e;
}

}  // namespace

bool OuvrirFrontal(int* argc, char** argv) {
  EtatFrontal& e = Etat();
  if (!e.application && QCoreApplication::instance() == nullptr) {
    // Without a display Qt would abort the process: a module without one
    // stays headless instead.
    const char* plateforme = std::getenv("QT_QPA_PLATFORM");
    if ((plateforme == nullptr || *plateforme == '\0') && std::getenv("DISPLAY") == nullptr &&
        std::getenv("WAYLAND_DISPLAY") == nullptr) {
      std::fprintf(stderr, "quorvane-desktop : pas d'affichage, le module reste sans fenêtre\n");
      return false;
    }
    e.application = new QApplication(*argc, argv);
    QGuiApplication::setApplicationDisplayName("Quorvane");
  }
  e.fenetre = std::make_unique<FenetrePrincipale>();
  e.port = std::make_unique<PortUiQt>(e.fenetre.get());
  plat::fixerUi(e.port.get());
  e.historique = std::make_unique<PortHistoriqueQt>(e.fenetre.get());
  qv::fixerPortHistorique(e.historique.get());
  return true;
}

void FermerFrontal() {
  EtatFrontal& e = Etat();
  if (e.port) plat::fixerUi(nullptr);
  if (e.historique) qv::fixerPortHistorique(nullptr);
  e.historique.reset();
  e.port.reset();
  e.fenetre.reset();
}

FenetrePrincipale* FenetreOuverte() {
  return Etat().fenetre.get();
}

qv::FrontalModule FrontalQt(int* argc, char** argv) {
  qv::FrontalModule f;
  f.creerBoucle = NouvelleBoucleQt;
  f.ouvrir = [argc, argv] { (void)OuvrirFrontal(argc, argv); };
  f.fermer = FermerFrontal;
  return f;
}

}  // namespace qvgui
