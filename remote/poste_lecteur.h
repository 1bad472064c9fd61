// poste_lecteur.h - the reader station: this module lends its card reader to
// another module.
//
// With `Mode_APISV` on and the plain TCP channel (`Application_ArdelClient`
// "none"), the module connects to the TCP server of the module it serves
// (`ArdelClient_Host`:`ArdelClient_Port`), registers with "READER://" and its
// name (the instance identifier, else the ADELI number of section "PS"), then
// answers the "APISV://" requests that arrive with its own libraries and
// reader. All of it runs on the message loop: the socket is non-blocking,
// a connection attempt waits a bounded time, and retries are timer ticks for
// `ArdelClient_Timeout` seconds; a lost connection starts them again.
#ifndef QUORVANE_REMOTE_POSTE_LECTEUR_H_
#define QUORVANE_REMOTE_POSTE_LECTEUR_H_

#include <cstdint>
#include <string>

namespace qv {

// Starts the station when its settings say so; false when they do not.
bool DemarrerPosteLecteur();
// Closes the station's connection and stops its retries.
void ArreterPosteLecteur();
// True while the station is registered with its module.
bool PosteLecteurConnecte();

// Period of the connection retries.
inline constexpr uint32_t kPeriodeReessaiLecteurMs = 1000;
// Longest wait of one connection attempt.
inline constexpr int kDelaiConnexionLecteurMs = 2000;

}  // namespace qv

#endif  // QUORVANE_REMOTE_POSTE_LECTEUR_H_
