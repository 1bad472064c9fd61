// cycle.cc - posting and sending a command to the command window.
#include "dispatch/cycle.h"

#include "core/interaction.h"

namespace qv {

// Shared by the whole dispatcher; ReinitialiserCommandes sets it back to a default EtatDispatch.
EtatDispatch g_dispatch;

bool PosterCommande(int commande) {
  plat::HWND h = g_interaction.hwndCommande;
  if (h == 0) return false;
  if (!plat::boucle().poster(h, plat::WM_COMMAND, static_cast<plat::WPARAM>(commande), 0))
    return false;
  // Only a caller's interaction records the step; the multiset counts two posts of the same number
  // twice, and SSV_Command erases one entry each time that number runs.
  if ((g_interaction.modeSsv & kModeAppelant) != 0) g_dispatch.etapesPostees.insert(commande);
  return true;
}

void EnvoyerCommande(int commande) {
  plat::HWND h = g_interaction.hwndCommande;
  // Without a live command window the cycle runs directly here, with |h| possibly 0.
  if (h != 0 && plat::boucle().estFenetre(h))
    plat::boucle().envoyer(h, plat::WM_COMMAND, static_cast<plat::WPARAM>(commande), 0);
  else
    SSV_Command(h, commande);
}

}  // namespace qv
