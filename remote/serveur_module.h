// serveur_module.h - the TCP command server as the module runs it.
//
// Reads the server's settings and listens (the layer's start, couche.h, then
// lets the end of an interaction answer a pending EXEC). Off when the bind is
// refused: the module runs without it, and the trace says why and how to
// mend it.
#ifndef QUORVANE_REMOTE_SERVEUR_MODULE_H_
#define QUORVANE_REMOTE_SERVEUR_MODULE_H_

#include <cstdint>
#include <string>

#include "remote/serveur_tcp.h"

namespace qv {

// Starts the server when Serveur_TCP is on, readiness arriving as |message|.
// False (and traced) when it is on and cannot start.
bool DemarrerServeurTcp(uint32_t message);
// Closes every connection and the listening socket.
void ArreterServeurTcp();
// After front-panel message 1025 of |genre|: for a status, a redraw or a
// record clear, with a client connected and the module not in terminal mode,
// the trace pane goes to the client as an update message and is emptied.
void PousserMiseAJour(int genre);

// The running server, or nullptr.
ServeurTcp* ServeurTcpEnCours();

}  // namespace qv

#endif  // QUORVANE_REMOTE_SERVEUR_MODULE_H_
