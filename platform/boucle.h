// boucle.h - the message queue, windows and timers.
//
// Stands in for the Win32 message queue of the GUI thread: windows are integer
// handles with a procedure each, messages keep their Windows numbers, posted
// messages are served first in first out, sends call the procedure at once
// (re-entrant, also from inside a procedure), timers are coalesced and only
// delivered when no posted message waits, and readiness of a file descriptor
// arrives as a message, as WSAAsyncSelect delivered it. Command handlers may run
// nested loops (tournerJusqua); posts, sends, timers and descriptor events are
// served at any depth, up to kProfondeurMax.
//
// Handles are unique between processes of one machine: the process id sits in
// the high bits, so a handle published in a settings file or received from a
// calling program names one window of one process. A send or post to a handle
// of another process goes through the route that the inter-process layer
// installs (ipc.h); without it such a send answers 0 and a post fails.
//
// One implementation is the headless loop on poll() (nouvelleBouclePoll); the desktop
// front end supplies its own implementation of the same interface.
#ifndef QUORVANE_PLATFORM_BOUCLE_H_
#define QUORVANE_PLATFORM_BOUCLE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace plat {

using HWND = int32_t;  // 0 is "no window"
using WPARAM = uint64_t;
using LPARAM = int64_t;
using LRESULT = int64_t;

// Message numbers kept from Windows.
constexpr uint32_t WM_CREATE = 0x0001;
constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_SIZE = 0x0005;
constexpr uint32_t WM_SETTEXT = 0x000C;
constexpr uint32_t WM_SHOWWINDOW = 0x0018;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_COPYDATA = 0x004A;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_CHAR = 0x0102;
constexpr uint32_t WM_COMMAND = 0x0111;
constexpr uint32_t WM_TIMER = 0x0113;
constexpr uint32_t WM_USER = 0x0400;

// Event bits in the low word of lParam of a descriptor message (the high word
// carries an errno value, 0 normally), as WSAAsyncSelect numbered them.
constexpr unsigned FD_READ = 0x01;
constexpr unsigned FD_WRITE = 0x02;
constexpr unsigned FD_CLOSE = 0x20;

// The block that WM_COPYDATA points to in lParam.
struct COPYDATASTRUCT {
  uint64_t dwData;
  uint32_t cbData;
  const void* lpData;
};

// Data that travels with a message from another process. For Texte the
// procedure receives lParam = pointer to the NUL-terminated bytes; for Donnees
// it receives lParam = pointer to a COPYDATASTRUCT over the bytes. Either stays
// valid for the duration of the call only.
struct Charge {
  enum Type { Aucune, Texte, Donnees } type = Aucune;
  uint64_t dwData = 0;  // Donnees only
  std::string octets;
};

// Where a message came from, for the busy filter.
enum class Origine {
  Locale,   // posted or sent by this process
  Externe,  // arrived from another process
};

// What the busy filter decides for one message.
enum class Filtre {
  Passer,        // deliver normally
  RepondreZero,  // a send answers 0, a post is dropped; the procedure is not called
  Differer,      // (posts only) keep it aside and deliver it once the filter lets it pass
};

using ProcedureFenetre = std::function<LRESULT(HWND, uint32_t msg, WPARAM, LPARAM)>;
using FiltreOccupe = std::function<Filtre(HWND, uint32_t msg, Origine, bool poste)>;

// How a send or post reaches a window of another process (installed by ipc.h).
struct RouteDistante {
  // Returns false when the peer cannot be reached or does not answer in time.
  std::function<bool(HWND, uint32_t, WPARAM, LPARAM, const Charge*, LRESULT* resultat)> envoyer;
  std::function<bool(HWND, uint32_t, WPARAM, LPARAM, const Charge*)> poster;
};

// Depth of nested loops allowed (tourner() counts as depth 1).
constexpr int kProfondeurMax = 16;

class BoucleMessages {
 public:
  virtual ~BoucleMessages() = default;

  // Creates a window with |proc|; returns its handle, or 0 when all handles of
  // this process are in use. WM_CREATE is sent before this returns.
  virtual HWND creerFenetre(ProcedureFenetre proc) = 0;
  // Sends WM_DESTROY, then forgets the window, its timers, its descriptor
  // watches and the messages still queued for it. False for an unknown handle.
  virtual bool detruireFenetre(HWND h) = 0;
  // True for a live window of this process.
  virtual bool estFenetre(HWND h) const = 0;

  // Queues a message (thread-safe: may be called from any thread). A handle of
  // another process goes through the remote route. False when the handle is
  // neither a live local window nor reachable.
  virtual bool poster(HWND h, uint32_t msg, WPARAM w, LPARAM l) = 0;
  // Queues a message that arrived from another process, with its data.
  virtual bool posterExterne(HWND h, uint32_t msg, WPARAM w, LPARAM l, Charge charge) = 0;
  // Calls the window procedure now and returns its answer (0 for an unknown
  // window). GUI thread only.
  virtual LRESULT envoyer(HWND h, uint32_t msg, WPARAM w, LPARAM l) = 0;
  // Same for a message that arrived from another process, with its data.
  virtual LRESULT envoyerExterne(HWND h, uint32_t msg, WPARAM w, LPARAM l,
                                 const Charge& charge) = 0;

  // Starts or restarts timer |id| of |h| with a period in milliseconds (from
  // horloge().tic()). Several elapsed periods give one WM_TIMER.
  virtual bool armerMinuterie(HWND h, uint32_t id, uint32_t periodeMs) = 0;
  virtual bool arreterMinuterie(HWND h, uint32_t id) = 0;

  // Delivers message |msg| to |h| with wParam = fd and lParam = event bits
  // while |fd| is ready for the FD_READ / FD_WRITE in |evenements| (hang-up and
  // errors give FD_CLOSE). Level triggered, but never a second message for the
  // same descriptor while one is still queued. One watch per descriptor.
  virtual bool surveillerFd(int fd, HWND h, uint32_t msg, unsigned evenements) = 0;
  virtual void oublierFd(int fd) = 0;

  // Asks every running loop to end; tourner() returns |code|.
  virtual void posterFin(int code) = 0;
  // Serves messages until WM_QUIT; returns the exit code.
  virtual int tourner() = 0;
  // Nested loop: serves messages until |fini| returns true (checked after each
  // message and each wake-up), WM_QUIT arrives (it stays pending for the outer
  // loops), or |delaiMs| elapses (-1: no limit). Returns true only when
  // |fini| became true. Refused (false, at once) beyond kProfondeurMax.
  virtual bool tournerJusqua(const std::function<bool()>& fini, int delaiMs = -1) = 0;
  // Current nesting depth (0 outside any loop).
  virtual int profondeur() const = 0;

  // Installs the busy filter (empty function: none). Deferred posts go back to
  // the head of the queue, in their order, as soon as the filter lets them pass.
  virtual void fixerFiltreOccupe(FiltreOccupe f) = 0;
  // Installs the route to other processes' windows.
  virtual void fixerRouteDistante(RouteDistante r) = 0;
};

// Handle layout: process id in the high bits, window index 1..255 in the low
// byte. Process ids on Linux stay below 2^22, so handles are positive 31-bit.
constexpr int kBitsIndex = 8;
inline int32_t pidDeHwnd(HWND h) {
  return h >> kBitsIndex;
}

// The loop of the GUI thread. Installed once by the program (or a test);
// calling boucle() before fixerBoucle is a programming error.
BoucleMessages& boucle();
void fixerBoucle(BoucleMessages* l);

// The headless implementation, on poll().
std::unique_ptr<BoucleMessages> nouvelleBouclePoll();

// Another queue the loop serves beside its own, as a desktop toolkit's: its
// events are served at every level of nesting, so a modal dialog of the
// toolkit and a nested loop of a command handler both keep every window alive.
struct SourceExterne {
  // Serves what the other queue holds now, never waiting. Called before each
  // sleep and every few messages while posts keep coming; it may post, send
  // and run nested loops.
  std::function<void()> servir;
  // Readable when the other queue has input (-1: none); it ends a sleep.
  int fd = -1;
  // The longest sleep, so the other queue's own timers and cross-thread
  // wake-ups are served in time.
  int attenteMaxMs = 10;
};

// The loop on poll() serving |source| too (the desktop front end's loop).
std::unique_ptr<BoucleMessages> nouvelleBouclePoll(SourceExterne source);

}  // namespace plat

#endif  // QUORVANE_PLATFORM_BOUCLE_H_
