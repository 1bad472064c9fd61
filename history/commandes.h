// commandes.h - the commands that open a history window or refresh a
// folder's history cache, and the letters of H and I that choose them.
#ifndef QUORVANE_HISTORY_COMMANDES_H_
#define QUORVANE_HISTORY_COMMANDES_H_

#include <cstdint>
#include <vector>

#include "dispatch/commandes.h"

namespace qv {

// The flag bits of the launch letters H (invoice history) and I (lot history).
inline constexpr uint32_t kBitHistorique = 0x00020000;
inline constexpr uint32_t kBitHistoriqueLots = 0x00040000;

// Refresh commands.
inline constexpr int kCmdActualiserFactures = 102;
inline constexpr int kCmdActualiserEpurees = 9102;
inline constexpr int kCmdActualiserLots = 106;
inline constexpr int kCmdActualiserPaiements = 7109;
inline constexpr int kCmdActualiserRapports = 5109;

// The status text of a refresh once done.
inline constexpr std::string_view kStatutActualise = "Historique actualis\xE9";

// The command a letter of H (|lots| false, after command 100) or of I (after
// command 104) names; 0 for none.
int CommandeLettreHistorique(bool lots, char lettre);

// Opens the window of the command (100, 101, 104, 105, 109, 6109, 7100, 8100,
// 8109, 9105, 9109), and ends with its letter once it has closed.
void CommandeHistorique(plat::HWND fenetre, int commande);
// Rebuilds one folder's cache (102, 9102, 106, 7109, 5109).
void CommandeActualiserHistorique(plat::HWND fenetre, int commande);

// The rows of the layer.
std::vector<LigneCommande> CommandesHistorique();

}  // namespace qv

#endif  // QUORVANE_HISTORY_COMMANDES_H_
