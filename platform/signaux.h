// signaux.h - the system's request to stop (SIGTERM, SIGINT) as a readable
// descriptor.
//
// Stands in for the WM_ENDSESSION / console-close notice of Windows: systemd
// stopping the user service, a shutdown, or Ctrl-C in a terminal. The
// handler only writes the signal's number to a pipe; the module's loop
// watches the pipe's read end like any socket and closes on the GUI thread,
// the way letter Q does.
//
// Guarantees:
// - Nothing but write(2) runs inside the handler (async-signal-safe); a
//   signal that comes while the pipe is full is still seen (one byte is
//   enough to wake the loop).
// - Both ends are close-on-exec: a program the module starts inherits
//   neither the pipe nor the handlers (exec resets them).
#ifndef QUORVANE_PLATFORM_SIGNAUX_H_
#define QUORVANE_PLATFORM_SIGNAUX_H_

#include <string>

namespace plat {

// Installs the handlers of SIGTERM and SIGINT and returns the pipe's read
// end to watch for FD_READ; -1 with |err| when the pipe or a handler cannot
// be set up. Calling it again returns the same descriptor.
int ouvrirSignauxArret(std::string* err);

// Empties the pipe; the number of the last signal received (SIGTERM, SIGINT),
// or 0 when none was waiting.
int lireSignalArret();

// Puts the default handlers back and closes the pipe.
void fermerSignauxArret();

// The signal's name for a message ("SIGTERM", "SIGINT", else "signal N").
std::string nomSignal(int signal);

}  // namespace plat

#endif  // QUORVANE_PLATFORM_SIGNAUX_H_
