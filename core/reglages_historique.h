// reglages_historique.h - the settings of the history windows, rows of the
// settings catalogue (config_catalogue.cc lists them with the others).
#ifndef QUORVANE_CORE_REGLAGES_HISTORIQUE_H_
#define QUORVANE_CORE_REGLAGES_HISTORIQUE_H_

#include "core/reglages.h"

namespace qv {

// The history window may delete invoices on this station.
inline constexpr ReglageOuiNon kAutoriseSuppression{kSectionParametres, "Autorise_suppression",
                                                    true};
// The maintenance code the privileged keys ask for, as "<salt>$<SHA-256 of
// salt and code>" in hexadecimal; empty: no code is accepted.
inline constexpr ReglageTexte kCodeMaintenance{kSectionParametres, "Code_maintenance", "", 200};

}  // namespace qv

#endif  // QUORVANE_CORE_REGLAGES_HISTORIQUE_H_
