// arret.h - the system's request to stop, taken as letter Q.
//
// systemd stopping the user service, a shutdown or Ctrl-C send SIGTERM or
// SIGINT; the module then closes as a calling program's Q closes it: the
// open interaction ends with "Q" and its return message, "Stop" is written,
// the windows go, and the loop's end releases the claim and its socket.
#ifndef QUORVANE_MODULE_ARRET_H_
#define QUORVANE_MODULE_ARRET_H_

namespace qv {

// Once the windows exist: watches SIGTERM and SIGINT on the module's loop.
// Without the pipe the signals keep their default action (said on stderr).
void SurveillerArret();

// After the loop ended: the default actions back.
void OublierArret();

}  // namespace qv

#endif  // QUORVANE_MODULE_ARRET_H_
