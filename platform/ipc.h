// ipc.h - messages between processes: the running copy and its callers.
//
// Stands in for FindWindow, SendMessage(Timeout), PostMessage and the
// marshalling of WM_SETTEXT and WM_COPYDATA between processes. A process
// attaches its message loop (HoteIpc::rattacher): its windows become reachable
// from other processes of the same user, and loop sends and posts to handles
// of other processes go out through the route installed here. The running
// copy claims its main class name ("QUORVANE:MAIN" + instance identifier);
// a launcher or a calling program finds it by that name.
//
// Guarantees (the bytes and files are described in ipc_trames.h):
// - Claiming a class name is atomic: of several processes that claim one name
//   at once exactly one wins, and a claim ends with its process, so a crashed
//   copy never blocks the next start.
// - Peers of another user are refused and reported (ipc::fixerRapport).
// - A send waits at most its time-out, then answers false: a hung peer never
//   hangs the sender. The GUI thread is not pumped while it waits.
// - A post is delivered even when its sender exits at once after it.
// - A message from another process reaches the window procedure through
//   envoyerExterne / posterExterne (so the busy filter sees Origine::Externe);
//   WM_SETTEXT and WM_COPYDATA always point at local copies of their data,
//   never at an address given by the peer.
// - Frames and connections are limited (ipc::kChargeMax, ipc::kConnexionsMax);
//   a peer that breaks the protocol is disconnected, never trusted.
#ifndef QUORVANE_PLATFORM_IPC_H_
#define QUORVANE_PLATFORM_IPC_H_

#include <cstdint>
#include <memory>
#include <string>

#include "platform/boucle.h"
#include "platform/ipc_trames.h"

namespace plat {

// Message the internal window of HoteIpc receives for socket readiness (a
// private number: that window takes no message from outside).
constexpr uint32_t kMsgSocketIpc = 0x8051;

class HoteIpc;
struct EtatIpc;  // state shared by a host and its claims (ipc.cc)

// The claim of being the running copy of one class name; released (socket
// removed, lock dropped) when destroyed. May outlive its HoteIpc.
class RevendicationClasse {
 public:
  ~RevendicationClasse();
  RevendicationClasse(const RevendicationClasse&) = delete;
  RevendicationClasse& operator=(const RevendicationClasse&) = delete;

  // Starts answering "find" queries with |principale| (binds the class socket on
  // first call). Until then, finders see a copy that is starting and wait.
  [[nodiscard]] bool publier(HWND principale, std::string* err);
  const std::string& nomClasse() const { return classe_; }

 private:
  friend class HoteIpc;
  RevendicationClasse() = default;
  std::string classe_;
  std::weak_ptr<EtatIpc> etat_;
};

class HoteIpc {
 public:
  enum class Revendication { Gagnee, DejaLancee, Erreur };

  // Makes the windows of |boucle| reachable from other processes: listens on
  // the process socket (replacing one left by a dead process of the same pid)
  // and installs the loop's remote route. Null with |err| when the runtime
  // folder is unusable or this process already listens. |boucle| must outlive
  // the host; destroy the host from outside any message it is serving.
  static std::unique_ptr<HoteIpc> rattacher(BoucleMessages& boucle, std::string* err);
  ~HoteIpc();
  HoteIpc(const HoteIpc&) = delete;
  HoteIpc& operator=(const HoteIpc&) = delete;

  // Claims |classe|. Gagnee fills |out| and, when |principale| is not 0, publishes
  // it at once; DejaLancee when another live process holds the name;
  // Erreur (with |err|) for an invalid or too long name or an unusable folder.
  Revendication revendiquer(const std::string& classe, HWND principale,
                            std::unique_ptr<RevendicationClasse>* out, std::string* err);

  // Time-out of sends that go out through the loop (default
  // ipc::kDelaiEnvoiDefautMs).
  void fixerDelaiEnvoi(int ms);

  // The internal window that serves the sockets.
  HWND fenetre() const;

 private:
  HoteIpc() = default;
  std::shared_ptr<EtatIpc> etat_;
};

// Handle of the main window of the running copy of |classe|; 0 when none
// runs, when it does not answer within |delaiMs| (a copy that is starting
// is waited for), or on error (|err| says which).
HWND trouverFenetre(const std::string& classe, int delaiMs, std::string* err = nullptr);

// Sends a message to window |h| of another process and waits at most
// |delaiMs| for the answer (|resultat|). |charge| may carry a text or a copied
// block; without one, WM_SETTEXT and WM_COPYDATA read the text or
// COPYDATASTRUCT that lParam points to, as SendMessage marshals them. False
// (with |err|) when the process or window is unknown, the peer does not
// answer in time, or the payload is refused. Thread-safe.
[[nodiscard]] bool envoyerDistant(HWND h, uint32_t msg, WPARAM w, LPARAM l, const Charge* charge,
                                  int delaiMs, LRESULT* resultat, std::string* err = nullptr);

// Posts a message to window |h| of another process. True once the peer's
// socket holds it (whether the window exists is checked on arrival; a post to
// a window that is gone is dropped and reported there); when that socket is
// full, waits at most ipc::kDelaiEnvoiDefautMs for room. WM_SETTEXT and
// WM_COPYDATA can be posted only with a |charge|: an address means nothing in
// another process. Thread-safe.
[[nodiscard]] bool posterDistant(HWND h, uint32_t msg, WPARAM w, LPARAM l, const Charge* charge,
                                 std::string* err = nullptr);

}  // namespace plat

#endif  // QUORVANE_PLATFORM_IPC_H_
