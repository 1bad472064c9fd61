/*
 * Keeps a process-wide table from command number to handler and runs one command through it,
 * tracing and journaling its start and its end. ExecuterCommande looks up the handler, reports a
 * missing one in an error box, then closes the interaction through FinInteraction when an error is
 * pending. FinInteraction posts the code to the notification window unless a return window with a
 * message is registered. For a caller's interaction (kModeAppelant set) it also writes the result
 * into Param.par, posts it to the return window and clears the parameter and the return window.
 * Both functions read and change g_interaction.
 */
#include "core/commandes.h"

#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include "core/demarrage.h"
#include "core/dialogs/capture.h"
#include "core/interaction.h"
#include "core/lancement.h"
#include "core/logs/trace.h"
#include "exchange/echange.h"
#include "exchange/erreurs.h"
#include "platform/text.h"
#include "platform/ui.h"

namespace qv {

namespace {

// Handlers by command number.
std::map<int, GestionnaireCommande>& Gestionnaires() {
  // A function-local static, so the table exists on first use whatever the order in which static
  // objects are built.
  static std::map<int, GestionnaireCommande> table;
  return table;
}

// Output longer than 511 characters is cut by snprintf, and the buffer always ends with a null.
std::string Format(const char* modele, auto... valeurs) {
  char tampon[512];
  std::snprintf(tampon, sizeof tampon, modele, valeurs...);
  return tampon;
}

}  // namespace

void InstallerCommande(int commande, GestionnaireCommande g) {
  if (g)
    Gestionnaires()[commande] = std::move(g);
  else
    Gestionnaires().erase(commande);
}

void ReinitialiserCommandes() {
  Gestionnaires().clear();
}

void ExecuterCommande(plat::HWND fenetre, int commande) {
  auto& e = g_interaction;
  std::string ligne =
      Format(">> SSV_Command : id=%d, hwndReturn=%ld, Mode_SSV=%lx, Param=%s, Interact_en_cours=%u",
             commande, static_cast<long>(e.hwndRetour), static_cast<unsigned long>(e.modeSsv),
             e.parametre.c_str(), e.interactEnCours ? 1u : 0u);
  Tracer("\n\n");
  Tracer(ligne);
  Journaliser('#', ligne);

  // Copied: a handler may replace its own entry.
  GestionnaireCommande g;
  if (auto it = Gestionnaires().find(commande); it != Gestionnaires().end()) g = it->second;
  if (g) {
    g(fenetre, commande);
  } else {
    SSV_Err_MessageBox('P', kSansNumero, Format(kFormatCommandeIndisponible, commande), "Erreur",
                       plat::MB_OK | plat::MB_ICONERROR);
  }

  ligne = Format(">> SSV_Command fin : id=%d, hwndReturn=%ld, Mode_SSV=%lx, Interact_en_cours=%u",
                 commande, static_cast<long>(e.hwndRetour), static_cast<unsigned long>(e.modeSsv),
                 e.interactEnCours ? 1u : 0u);
  Tracer(ligne);
  if (e.hwndRetour == 0) Tracer("-->0");
  Journaliser('*', ligne);
  // The pending error closes the interaction here with code ' '; FinInteraction then puts "E" and
  // the recorded message in its place.
  if (e.erreurEnAttente) FinInteraction(' ', "");
  // With no return window nothing waits for an answer, so the interaction counts as over.
  if (e.hwndRetour == 0) e.interactEnCours = false;
}

void FinInteraction(char code, std::string_view message) {
  auto& e = g_interaction;
  std::string ligne =
      Format(">> SSV_Retour : code=%c, hwndReturn=%ld, Mode_SSV=%lu", code,
             static_cast<long>(e.hwndRetour), static_cast<unsigned long>(e.modeSsv));
  Tracer("\n\n");
  Tracer(ligne);
  if ((e.modeSsv & kModeAppelant) == 0) Tracer("-->Rien");
  if (e.hwndRetour != 0) Tracer("-->Notification");
  Journaliser('-', ligne);

  // Captured dialogs outlive the interaction only while one waits for its answer.
  FinInteractionDialogues();
  e.modeInitial = 0;
  // A registered return window and message take the place of the notification window, which is
  // then not posted.
  bool retourEnregistre = e.hwndRetour != 0 && e.messageRetour != 0;
  if (!retourEnregistre && e.hwndNotification != 0 && e.messageNotification != 0)
    plat::loop().post(e.hwndNotification, e.messageNotification, 0,
                      static_cast<unsigned char>(code));
  // Without kModeAppelant only the dialogs and the notification are handled; Param.par, the return
  // window and the parameter stay as they are.
  if ((e.modeSsv & kModeAppelant) == 0) return;

  // With an error pending and resultat "Commande 12 non disponible", the result is "ECommande 12
  // non disponible", whatever code was passed.
  std::string resultat(1, e.erreurEnAttente ? 'E' : code);
  resultat += e.erreurEnAttente ? e.resultat : std::string(message);
  e.erreurEnAttente = false;
  std::string err;
  if (!EcrireRetourParam(resultat, &err)) Tracer("-->Param.par : " + err);
  MarquerFinInteraction();

  if (retourEnregistre) {
    // Kept, cut to kResultatMax characters, for the return window to read after the message
    // arrives.
    e.resultat = resultat.substr(0, kResultatMax);
    plat::loop().post(e.hwndRetour, e.messageRetour, 0, static_cast<unsigned char>(resultat[0]));
  }
  // Only a mode made of the caller bit alone is cleared; any other bits keep modeSsv as it is.
  if (e.modeSsv == kModeAppelant) e.modeSsv = 0;
  e.parametre.clear();
  e.hwndRetour = 0;
  e.messageRetour = 0;
}

}  // namespace qv
