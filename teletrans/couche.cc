// couche.cc - the descriptor of the teletransmission layer.
#include "teletrans/couche.h"

#include <utility>

#include "teletrans/annexes.h"
#include "teletrans/arl.h"
#include "teletrans/choix_kit.h"
#include "teletrans/exports_courrier.h"
#include "teletrans/kit.h"
#include "teletrans/lots.h"
#include "teletrans/noemie.h"
#include "teletrans/rappel_retours.h"
#include "teletrans/retours.h"
#include "teletrans/suites_reception.h"
#include "teletrans/transmission.h"

namespace qv {

namespace {

void Ajouter(std::vector<LigneCommande>* toutes, std::vector<LigneCommande> lignes) {
  for (LigneCommande& l : lignes) toutes->push_back(std::move(l));
}

}  // namespace

DescripteurCouche CoucheTeletrans() {
  DescripteurCouche d;
  d.nom = "teletrans";
  Ajouter(&d.commandes, CommandesRetours());          // a payment outside NOEMIE
  Ajouter(&d.commandes, CommandesKit());              // the kit's choice and mailbox
  Ajouter(&d.commandes, CommandesAnnexes());          // annex files handed to the kit
  Ajouter(&d.commandes, CommandesExportsCourrier());  // archives mailed by the module itself
  d.travaux = {
      {kCmdFormaterLot, TravailFormaterLot},          // one lot per pass
      {kCmdFormaterFichier, TravailFormaterFichier},  // one file per pass
      {kCmdTraduireArl, TravailTraduireArl},          // one acknowledgement per pass
      {kCmdVidageNoemie, TravailVidageNoemie},        // one NOEMIE file per pass
  };
  for (int c : {kCmdEmettre, kCmdRecevoir, kCmdRecevoirEmettre})
    d.travaux.push_back({c, TravailRemiseKit});  // hand-over to the transmission kit
  for (int c : {kCmdFinEmission, kCmdFinReception, kCmdFinEmissionReception})
    d.travaux.push_back({c, TravailRetourKit});  // the kit's call-back
  // What the call-back of a reception runs: the returns' processing.
  d.installer = [] {
    installerSuitesReception(
        {traiterAvis, traiterServices, traduireArlUnePasse, deverrouillerLotsSansArl});
  };
  d.reinitialiser = [] {
    ReinitialiserLots();
    ReinitialiserTransmission();
    ReinitialiserRetours();
    reinitialiserSuitesReception();
  };
  return d;
}

}  // namespace qv
