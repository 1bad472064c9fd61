// composition.cc - the module's layers, in order, and the loops over them.
#include "module/composition.h"

#include <utility>

#include "cards/couche.h"
#include "core/config.h"
#include "core/interaction.h"
#include "core/lancement.h"
#include "core/reglages.h"
#include "dispatch/couche.h"
#include "history/couche.h"
#include "invoicing/couche.h"
#include "module/demarrage.h"
#include "module/fenetres.h"
#include "module/panneau.h"
#include "platform/boucle.h"
#include "remote/commandes_tcp.h"
#include "remote/couche.h"
#include "sesam/couche.h"
#include "teletrans/couche.h"

namespace qv {

namespace {

// A TCP launch request reaches the main window as a launcher's does: the flag
// word (1024), the parameter string, then the first command posted.
bool LancerDepuisTcp(uint32_t mode, std::string_view parametre) {
  auto& e = g_interaction;
  plat::BoucleMessages& b = plat::boucle();
  if (b.envoyer(e.hwndPrincipale, kMsgInteraction, 0, static_cast<plat::LPARAM>(mode)) == 0)
    return false;
  const std::string texte(parametre);
  b.envoyer(e.hwndPrincipale, plat::WM_SETTEXT, 0, reinterpret_cast<plat::LPARAM>(texte.c_str()));
  // In the background the module is shown without taking the foreground.
  b.envoyer(e.hwndPrincipale, kMsgMontrer, static_cast<plat::WPARAM>(e.etatAffichage),
            Lire(kServeurTCPBackground) ? 0 : 1);
  const int commande = CommandeDuMode(mode);
  if (commande == kCommandeFermer)
    b.poster(e.hwndPrincipale, plat::WM_CLOSE, 0, 0);
  else if (commande != kAucuneCommande)
    b.poster(e.hwndPrincipale, plat::WM_COMMAND, static_cast<plat::WPARAM>(commande), 0);
  return true;
}

// What the TCP words need of the module's windows.
void InstallerContexteTcpModule() {
  ContexteTcp c;
  c.lireAffichage = [] { return g_interaction.etatAffichage; };
  c.memoriserAffichage = [](int etat) { g_interaction.etatAffichage = etat; };
  c.lancer = LancerDepuisTcp;
  c.posterCommande = [](int commande) {
    plat::boucle().poster(g_interaction.hwndPrincipale, plat::WM_COMMAND,
                          static_cast<plat::WPARAM>(commande), 0);
  };
  InstallerContexteTcp(std::move(c));
}

DescripteurCouche CoucheModule() {
  DescripteurCouche d;
  d.nom = "module";
  d.commandes = CommandesPanneau();  // the selectors of the front panel
  d.installer = InstallerContexteTcpModule;
  d.reinitialiser = [] {
    ReinitialiserFenetres();
    ReinitialiserSurveillanceCps();
  };
  return d;
}

// Every layer's descriptor, lowest first: the order they install and start
// in; they reset and stop in the reverse order.
std::vector<DescripteurCouche> Couches() {
  std::vector<DescripteurCouche> c;
  c.push_back(CoucheDispatch());  // with core, logs, exchange and dialogs
  c.push_back(CoucheSesam());
  c.push_back(CoucheCartes());
  c.push_back(CoucheFacturation());
  c.push_back(CoucheTeletrans());
  c.push_back(CoucheHistorique());
  c.push_back(CoucheRemote(kMsgSocketTcp));
  c.push_back(CoucheModule());
  return c;
}

}  // namespace

std::vector<LigneCommande> CommandesDuModule() {
  std::vector<LigneCommande> toutes;
  for (DescripteurCouche& c : Couches())
    for (LigneCommande& l : c.commandes) toutes.push_back(std::move(l));
  return toutes;
}

std::vector<LigneSousCommande> SousCommandesDuModule() {
  std::vector<LigneSousCommande> toutes;
  for (DescripteurCouche& c : Couches())
    for (LigneSousCommande& l : c.sousCommandes) toutes.push_back(std::move(l));
  return toutes;
}

void InstallerModule() {
  InstallerCouches(Couches());
  g_demarrage.auDemarrage = [] { DemarrerCouches(Couches()); };
  g_demarrage.aLArret = [] { ArreterCouches(Couches()); };
}

void ReinitialiserModule() {
  ReinitialiserCouches(Couches());
}

}  // namespace qv
