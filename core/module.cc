/*
 * Runs the headless module's process from start to exit. ExecuterModule joins the arguments into
 * one Windows-1252 request and installs a poll loop as the process-wide loop. It then attaches the
 * message socket host, creates the main window and claims its class name, and runs the loop.
 * ProcPrincipale closes in two steps: WM_CLOSE destroys the window, and WM_DESTROY posts quit,
 * which ends run() with its code. g_module keeps the remembered show state between messages.
 */
#include "core/module.h"

#include <cstdio>
#include <memory>

#include "core/version.h"
#include "platform/ipc.h"
#include "platform/loop.h"
#include "platform/text.h"

namespace qv {

namespace {

// Messages a calling program may already send; the start-up layer answers
// them fully, the frame only keeps the remembered show state.
constexpr uint32_t kMsgMemoriserAffichage = 1030;
constexpr uint32_t kMsgLireAffichage = 1031;

struct EtatModule {
  int etatAffichage = 1;  // remembered show state (SW_SHOWNORMAL)
};
EtatModule g_module;

plat::LRESULT ProcPrincipale(plat::HWND h, uint32_t msg, plat::WPARAM, plat::LPARAM l) {
  switch (msg) {
    case kMsgMemoriserAffichage:
      g_module.etatAffichage = static_cast<int>(l);
      return 0;
    // Answers the value last stored by message 1030, or 1 until one arrives.
    case kMsgLireAffichage:
      return g_module.etatAffichage;
    case plat::WM_CLOSE:
      plat::loop().destroyWindow(h);
      return 0;
    case plat::WM_DESTROY:
      plat::loop().postQuit(0);
      return 0;
    default:
      return 0;
  }
}

}  // namespace

int ExecuterModule(const std::vector<std::string>& arguments) {
  std::string requete;
  // Each argument is converted from UTF-8, with one space before every piece after the request
  // becomes non-empty.
  for (const auto& a : arguments) requete += (requete.empty() ? "" : " ") + plat::utf8VersCp1252(a);

  auto boucle = plat::newPollLoop();
  plat::setLoop(boucle.get());
  std::string err;
  auto hote = plat::IpcHost::attach(*boucle, &err);
  if (!hote) {
    std::fprintf(stderr, "%s: cannot open the message socket: %s\n", kNomModule, err.c_str());
    return 2;
  }
  plat::HWND principale = boucle->createWindow(ProcPrincipale);
  std::unique_ptr<plat::ClassClaim> revendication;
  switch (hote->claim(kClassePrincipale, principale, &revendication, &err)) {
    case plat::IpcHost::Claim::Won:
      break;
    case plat::IpcHost::Claim::AlreadyRunning:
      std::fprintf(stderr, "%s: a copy is already running\n", kNomModule);
      return 1;
    case plat::IpcHost::Claim::Error:
      std::fprintf(stderr, "%s: %s\n", kNomModule, err.c_str());
      return 2;
  }
  std::printf("%s %s running headless: main window %d, class %s, request \"%s\"\n", kNomModule,
              kVersionProduit, principale, kClassePrincipale,
              plat::cp1252VersUtf8(requete).c_str());
  std::fflush(stdout);
  int code = boucle->run();
  // Releases the claim before the host it was made through, then clears the global loop pointer
  // while boucle still lives.
  revendication.reset();
  hote.reset();
  plat::setLoop(nullptr);
  return code;
}

}  // namespace qv
