// commandes_facture.h - the invoice-building commands of the main window:
// the acts (61, a chained step of the caller's interaction) and the commands
// on the open invoice (23 delete the last act, 55 and 56 the AMO and AMC
// amounts, 60 the complementary-pricing assistance).
#ifndef QUORVANE_INVOICING_COMMANDES_FACTURE_H_
#define QUORVANE_INVOICING_COMMANDES_FACTURE_H_

#include <string_view>
#include <vector>

#include "cards/vitale.h"
#include "dispatch/commandes.h"
#include "dispatch/enchainement.h"
#include "platform/texte.h"

namespace qv {

using namespace plat::litteraux;

inline constexpr std::string_view kStatutCreezActes = "Créez les actes puis la FSE"_w;
// One unit of command 61: creates the invoice when there is none, then adds
// every act of the caller's list and writes them to "Facture.par". Outside a
// caller's interaction (no act flow) the user at the desk gets the FSE
// parameters form for a new invoice, then the act form for one act.
Unite TravailActes(plat::HWND fenetre, int commande);

// Rows of the commands 23, 55, 56 and 60.
std::vector<LigneCommande> CommandesFacturation();

}  // namespace qv

#endif  // QUORVANE_INVOICING_COMMANDES_FACTURE_H_
