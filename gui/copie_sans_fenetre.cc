// copie_sans_fenetre.cc - a headless copy found at the desktop's start.
#include "gui/copie_sans_fenetre.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "core/interaction.h"
#include "module/demarrage.h"
#include "module/fenetres.h"
#include "platform/boucle.h"
#include "platform/ipc.h"

namespace qvgui {

namespace {

// Window class of the running copy's main window; the same class is searched for the program name,
// before sending letter Q, and while waiting for the copy to go.
constexpr const char* kClasse = "QUORVANE:MAIN";
// Longest wait for each search of that window; it also bounds the remote send of letter Q.
constexpr int kDelaiTrouverMs = 1000;
// Past this bound after WM_CLOSE is posted, the start fails with kSortieEchec.
constexpr int kDelaiFermetureMs = 15000;  // the copy ends its interaction first

// A non-empty QT_QPA_PLATFORM counts as a display, and so does any DISPLAY or WAYLAND_DISPLAY,
// even an empty one; without any of them no box is shown.
bool AvecAffichage() {
  const char* plateforme = std::getenv("QT_QPA_PLATFORM");
  return (plateforme != nullptr && *plateforme != '\0') || std::getenv("DISPLAY") != nullptr ||
         std::getenv("WAYLAND_DISPLAY") != nullptr;
}

}  // namespace

// Finds the copy through its window, then reads the executable name from the /proc link of the pid
// owning that window: empty when no window shows up within kDelaiTrouverMs, "?" when the link
// cannot be read.
std::string ProgrammeDeLaCopie() {
  const plat::HWND h = plat::trouverFenetre(kClasse, kDelaiTrouverMs);
  if (h == 0) return {};
  std::error_code ec;
  const auto exe =
      std::filesystem::read_symlink("/proc/" + std::to_string(plat::pidDeHwnd(h)) + "/exe", ec);
  // Another user's copy cannot be read, nor reached: the module says so itself.
  return ec ? std::string("?") : exe.filename().string();
}

// Goes on with true for arguments, for no copy, for an unreadable copy, or for a copy that is
// itself quorvane-desktop; only another program's headless copy reaches the message and the choice
// below.
bool AccepterCopieSansFenetre(const std::vector<std::string>& arguments, int* argc, char** argv,
                              int* code) {
  if (!arguments.empty()) return true;  // a letter is handed over as usual
  const std::string programme = ProgrammeDeLaCopie();
  if (programme.empty() || programme == "?" || programme == "quorvane-desktop") return true;
  const std::string message =
      "Le module Quorvane tourne déjà sans fenêtre (programme « " + programme +
      " », par exemple le service utilisateur) : quorvane-desktop ne peut pas ouvrir la sienne.";
  std::fprintf(stderr, "quorvane-desktop : %s\n", message.c_str());
  // Without a display only the way to stop the copy is printed, and the start is refused.
  if (!AvecAffichage()) {
    std::fprintf(stderr,
                 "quorvane-desktop : arrêtez d'abord ce module (quorvane Q, ou systemctl --user "
                 "stop quorvane), puis relancez quorvane-desktop.\n");
    *code = qv::kSortieRefus;
    return false;
  }
  // QApplication keeps a reference to argc, which is why it comes by pointer from the caller and
  // must stay valid while the application lives.
  if (QCoreApplication::instance() == nullptr) new QApplication(*argc, argv);  // kept to the end
  QMessageBox boite(QMessageBox::Question, "Quorvane", QString::fromStdString(message));
  boite.setObjectName("copieSansFenetre");
  boite.setInformativeText(
      "Voulez-vous lui demander de se fermer (comme la lettre Q), puis ouvrir la fenêtre ?");
  QPushButton* oui = boite.addButton("Oui", QMessageBox::YesRole);
  QPushButton* non = boite.addButton("Non", QMessageBox::NoRole);
  // Non is both default and escape, so Enter, Escape and closing the box all end as a refusal at
  // the test below.
  boite.setDefaultButton(non);
  boite.setEscapeButton(non);
  boite.exec();
  if (boite.clickedButton() != oui) {
    *code = qv::kSortieRefus;
    return false;
  }
  // Letter Q handed to the copy as a second start hands it, then its end
  // waited for.
  const plat::HWND h = plat::trouverFenetre(kClasse, kDelaiTrouverMs);
  // The copy must answer exactly 1 to the interaction before WM_CLOSE is posted; a failed search,
  // send, refusal or post all end with kSortieEchec.
  plat::LRESULT accepte = 0;
  if (h == 0 ||
      !plat::envoyerDistant(h, qv::kMsgInteraction, 0,
                            static_cast<plat::LPARAM>(qv::kModeAppelant | qv::kModeFermer), nullptr,
                            kDelaiTrouverMs, &accepte) ||
      accepte != 1 || !plat::posterDistant(h, plat::WM_CLOSE, 0, 0, nullptr)) {
    std::fprintf(stderr, "quorvane-desktop : le module sans fenêtre n'a pas pu être fermé.\n");
    *code = qv::kSortieEchec;
    return false;
  }
  // Each round searches up to 200 ms, then sleeps 100 ms, until the window class no longer answers
  // or the deadline passes.
  const auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDelaiFermetureMs);
  while (plat::trouverFenetre(kClasse, 200) != 0) {
    if (std::chrono::steady_clock::now() > fin) {
      std::fprintf(stderr, "quorvane-desktop : le module sans fenêtre ne s'est pas fermé.\n");
      *code = qv::kSortieEchec;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The copy's window is gone, so the desktop may open its own.
  return true;
}

}  // namespace qvgui
