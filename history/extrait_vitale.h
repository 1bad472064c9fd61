// extrait_vitale.h - the Vitale card extract ("Fac-similé d'attestation
// Vitale") that command 47 prints after its read.
#ifndef QUORVANE_HISTORY_EXTRAIT_VITALE_H_
#define QUORVANE_HISTORY_EXTRAIT_VITALE_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/profil.h"

namespace qv {

// The extract's lines from the card image |carte| (groups 4 and 5), the
// patient file |patient| ("Patient.par") and today |jour| (YYYYMMDD).
std::vector<std::string> LignesExtraitVitale(std::string_view carte,
                                             const plat::DocumentProfil& patient,
                                             std::string_view jour);

// The hook of command 47: the extract of the card just read, printed (a
// PDF file, and the printer when one is named). A failure is reported as an
// error of the command.
void ImprimerExtraitVitale();

}  // namespace qv

#endif  // QUORVANE_HISTORY_EXTRAIT_VITALE_H_
