// couche.h - the descriptor of the remote/ layer (the TCP command server and
// the reader station).
#ifndef QUORVANE_REMOTE_COUCHE_H_
#define QUORVANE_REMOTE_COUCHE_H_

#include <cstdint>

#include "dispatch/couche.h"

namespace qv {

// Started with the module, the server reports readiness as |messageSocket|
// to the main window; while it runs, the end of an interaction answers a
// pending EXEC through the return channels.
DescripteurCouche CoucheRemote(uint32_t messageSocket);

}  // namespace qv

#endif  // QUORVANE_REMOTE_COUCHE_H_
