// couche.cc - the descriptor of the remote layer.
#include "remote/couche.h"

#include <string_view>

#include "dispatch/retour.h"
#include "remote/commandes_tcp.h"
#include "remote/poste_lecteur.h"
#include "remote/serveur_module.h"
#include "remote/serveur_web.h"

namespace qv {

namespace {

// The end of an interaction answers a pending EXEC of the running server.
void BrancherCanauxTcp() {
  CanauxRetour& canaux = CanauxRetourInstalles();
  canaux.requeteTcpEnAttente = [] {
    ServeurTcp* s = ServeurTcpEnCours();
    return s != nullptr && s->attenteEnCours();
  };
  canaux.repondreTcp = [](std::string_view reponse) {
    if (ServeurTcp* s = ServeurTcpEnCours()) s->repondreAttente(reponse);
  };
}

void DebrancherCanauxTcp() {
  CanauxRetour& canaux = CanauxRetourInstalles();
  canaux.requeteTcpEnAttente = nullptr;
  canaux.repondreTcp = nullptr;
}

// The end of an interaction answers a waiting web launch.
void BrancherCanauxWeb() {
  CanauxRetour& canaux = CanauxRetourInstalles();
  canaux.requeteHttpEnAttente = ReponseWebEnAttente;
  canaux.repondreHttp = RepondreFinInteractionWeb;
}

void Arreter() {
  ArreterPosteLecteur();
  DebrancherCanauxTcp();
  ArreterServeurTcp();
  CanauxRetour& canaux = CanauxRetourInstalles();
  canaux.requeteHttpEnAttente = nullptr;
  canaux.repondreHttp = nullptr;
  ArreterServeurWeb();
}

}  // namespace

DescripteurCouche CoucheRemote(uint32_t messageSocket) {
  DescripteurCouche d;
  d.nom = "remote";
  // The TCP command server, when its setting is on, starts with the module;
  // the reader station, when its setting is on, lends this module's reader.
  d.demarrer = [messageSocket] {
    DemarrerServeurTcp(messageSocket);
    if (ServeurTcpEnCours() != nullptr) BrancherCanauxTcp();
    DemarrerPosteLecteur();
    DemarrerServeurWeb(messageSocket);
    if (ServeurWebEnCours() != nullptr) BrancherCanauxWeb();
  };
  d.arreter = Arreter;
  d.reinitialiser = [] {
    Arreter();
    InstallerContexteTcp({});
  };
  return d;
}

}  // namespace qv
