// fenetres.h - the module's three windows and the messages callers send them.
//
// Stands in for the main frame window "QUORVANE:MAIN" (+ instance), the command
// window "SSV:MAIN" that receives every command, and the front panel "GDG:MAIN".
// Headless they are windows of the message loop: they carry no drawing, and
// every show request goes through plat::ui().montrer.
//
// Guarantees:
// - Messages 1024, WM_SETTEXT, 1027, 1029, 1030, 1031 and 1034 give the same
//   answers on the main frame window and on the command window.
// - While a SESAM-Vitale library call runs (busy state), both windows answer
//   every message except 1033 with 0 without acting on it; the module's own
//   posted commands wait and run once the call is over. Other windows (the
//   message socket's) are not filtered.
// - While the start of SSV is awaited, both windows serve every message but
//   keep posted commands (the caller's first one included, or one handed over)
//   until the start has ended or the wait is over.
// - A request is refused (1024 answers 0) while a caller's interaction runs,
//   unless it carries only background letters (X, Y, Z) or asks to close; a
//   background letter accepted then leaves that interaction's error alone.
// - The module closes on WM_CLOSE only for letter Q or when the user answers
//   Oui to "Voulez vous sortir ?" (headless, the question is answered Non).
#ifndef QUORVANE_MODULE_FENETRES_H_
#define QUORVANE_MODULE_FENETRES_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/facade.h"
#include "platform/boucle.h"

namespace qv {

// ---- Message and command numbers ----------------------------------------------------

inline constexpr uint32_t kMsgInteraction = 1024;  // start an interaction (flag word)
// wParam of 1024 from a launcher: this bit, and in the low 32 bits the tick
// (plat::horloge().tic(), the machine's monotonic milliseconds) at which the
// launch was made. A caller's own 1024 carries 0: no instant.
inline constexpr uint64_t kInstantLancement = uint64_t{1} << 32;
inline constexpr uint32_t kMsgPanneau1 = kMessagePanneauTexte;  // forwarded to the front panel
inline constexpr uint32_t kMsgPanneau2 = 1026;                  // forwarded to the front panel
inline constexpr uint32_t kMsgRetour = 1027;              // register hwndReturn and its message
inline constexpr uint32_t kMsgPanneau3 = 1028;            // forwarded to the front panel
inline constexpr uint32_t kMsgLireResultat = 1029;        // one character of the result text
inline constexpr uint32_t kMsgMemoriserAffichage = 1030;  // remember a show state
inline constexpr uint32_t kMsgLireAffichage = 1031;       // the remembered show state
inline constexpr uint32_t kMsgSocketTcp = 1032;           // TCP command server socket event
inline constexpr uint32_t kMsgSocketHttp = 1033;          // HTTP server socket event
inline constexpr uint32_t kMsgPret = 1034;                // ready query
// A launcher's "show this window" (ShowWindow and SetForegroundWindow on a
// window of another process): wParam = show state, lParam = 1 to the front.
inline constexpr uint32_t kMsgMontrer = plat::WM_SHOWWINDOW;
// Files dropped on the panel (WM_DROPFILES): lParam points at their paths,
// one a line, as a text; a headless caller sends the same with its payload.
inline constexpr uint32_t kMsgDeposer = 0x0233;

// Timer 1 of the main frame window: automatic capture.
inline constexpr uint32_t kTimerCapture = 1;
inline constexpr uint32_t kPeriodeCaptureMs = 1000;

// A WM_SETTEXT parameter string is kept only when shorter than this.
inline constexpr std::size_t kTexteParametreTampon = 1024;

// ---- State -------------------------------------------------------------------------

struct EtatFenetres {
  bool timerCapture = false;  // timer 1 runs
  std::string titre;          // title of the main frame window
  int x = 0, y = 0;           // main frame position (Fenêtre/x, y)
  int xAffi = 0, yAffi = 0;   // free-standing command window (terminal mode)
  int cxAffi = 0, cyAffi = 0;
};

extern EtatFenetres g_fenetres;

// Back to the state before any window exists.
void ReinitialiserFenetres();

// True while a call into the SESAM-Vitale libraries runs; the library layer
// sets it around each call.

// The front panel's own commands (kCmdPanneauPremiere to
// kCmdPanneauDerniere: the annotation overlay) reach |gestion|, which the
// desktop front end installs; headless they do nothing. Empty: none.
void FixerCommandesPanneau(std::function<void(int)> gestion);

// ---- Windows -----------------------------------------------------------------------

// Creates the main frame window (titled |titre|), its command window and front
// panel, and installs the busy filter for the first two. The handles land in
// g_interaction. Reads the configuration keys of section "Fenêtre" and
// "Terminal", runs the incident check and clears Interact_en_cours. False with
// |err| when the loop has no handle left.
bool CreerFenetres(std::string_view titre, std::string* err);

// The window procedures (exposed for tests and for the front end).
plat::LRESULT ProcPrincipale(plat::HWND h, uint32_t msg, plat::WPARAM w, plat::LPARAM l);
plat::LRESULT ProcCommande(plat::HWND h, uint32_t msg, plat::WPARAM w, plat::LPARAM l);

// Message 1024 on the running side: 1 when the request |mode| is accepted
// (bits OR-ed into Mode_SSV, flag files and Return/Code reset), 0 when an
// interaction is running and the request neither is a background letter nor
// asks to close. A launch whose instant |instant| (kInstantLancement and a
// tick) is before the last caller's result was made while that interaction
// ran, though served after it: it is refused as well.
plat::LRESULT AccepterInteraction(uint32_t mode, plat::WPARAM instant = 0);

// The incident check: a library call left `SESAM-Vitale`/`AppelSSV_encours`
// behind; reported in Erreurs.par (section Signalements), shown only outside a
// caller's interaction. Does nothing when the key is absent.
void VerifierIncident();

}  // namespace qv

#endif  // QUORVANE_MODULE_FENETRES_H_
