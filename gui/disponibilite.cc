// disponibilite.cc - which commands this build can run.
#include "gui/disponibilite.h"

#include <algorithm>
#include <vector>

#include "dispatch/catalogue.h"
#include "dispatch/commandes.h"
#include "dispatch/enchainement.h"

namespace qvgui {

namespace {

// The payment entry of the current invoice (zone 9).
constexpr int kCmdReglement = 186;

// Binary search, so both lists must be sorted ascending for a present command to be found.
bool Contient(const std::vector<int>& v, int n) {
  return std::binary_search(v.begin(), v.end(), n);
}

}  // namespace

// The four built-ins answer true at once; any other command needs an installed handler, or must be
// a chained step whose unit of work is installed too.
bool CommandeDisponible(int commande) {
  switch (commande) {
    case qv::kCmdQuitter:
    case qv::kCmdCommandes:
    case qv::kCmdFonctions:
    case qv::kCmdFormaterEtTransmettre:
      return true;
    default:
      break;
  }
  if (Contient(qv::CommandesInstallees(), commande)) return true;
  return qv::EtapeEnchainee(commande) && Contient(qv::TravauxInstalles(), commande);
}

// Zones with no case map to their own number: zone 11 gives command 11, zone 12 gives 12; zones 2,
// 5 and 20 give 0, since they act by themselves.
int CommandeDeZone(int zone) {
  switch (zone) {
    case 1:
    case 3:
      return qv::kCmdLirePS;
    case 4:
    case 6:
      return qv::kCmdLireVitale;
    case 7:
    case 8:
    case 15:
    case 22:
      return qv::kCmdActes;
    case 9:
      return kCmdReglement;
    case 10:
    case 17:
      return qv::kCmdFormater;
    case 13:
      return qv::kCmdFormaterEtTransmettre;
    case 14:
      return qv::kCmdCvAmc;
    case 16:
      return qv::kCmdAssistanceSTS;
    case 18:
      return 80;  // the receipt
    case 19:
      return 100;  // the invoice history
    case 21:
      return 33;  // the operating modes
    case 23:
      return qv::kCmdEnregistrerActes;
    case 2:
    case 5:
    case 20:
      return 0;
    default:
      return zone;
  }
}

}  // namespace qvgui
