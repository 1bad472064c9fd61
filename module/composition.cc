// composition.cc - the module's command list, layer by layer.
#include "module/composition.h"

#include "cards/complements_ps.h"
#include "cards/cps.h"
#include "cards/droits.h"
#include "cards/images.h"
#include "cards/lecteur.h"
#include "cards/vitale.h"
#include "core/config.h"
#include "core/dialogs/capture.h"
#include "core/facade.h"
#include "core/impression.h"
#include "core/interaction.h"
#include "core/lancement.h"
#include "core/logs/journal.h"
#include "core/logs/logs.h"
#include "core/reglages.h"
#include "dispatch/retour.h"
#include "exchange/xml.h"
#include "invoicing/commandes_facture.h"
#include "invoicing/facture.h"
#include "invoicing/formatage.h"
#include "invoicing/stockage.h"
#include "invoicing/tarification_module.h"
#include "invoicing/verrou.h"
#include "module/demarrage.h"
#include "module/fenetres.h"
#include "module/panneau.h"
#include "platform/boucle.h"
#include "remote/commandes_tcp.h"
#include "remote/poste_lecteur.h"
#include "remote/serveur_module.h"
#include "sesam/routage.h"
#include "teletrans/annexes.h"
#include "teletrans/arl.h"
#include "teletrans/choix_kit.h"
#include "teletrans/exports_courrier.h"
#include "teletrans/kit.h"
#include "teletrans/lots.h"
#include "teletrans/noemie.h"
#include "teletrans/retours.h"
#include "teletrans/suites_reception.h"
#include "teletrans/transmission.h"

namespace qv {

namespace {

void Ajouter(std::vector<LigneCommande>* toutes, std::vector<LigneCommande> lignes) {
  for (LigneCommande& l : lignes) toutes->push_back(std::move(l));
}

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

void InstallerServeurTcp() {
  ContexteTcp c;
  c.lireAffichage = [] { return g_interaction.etatAffichage; };
  c.memoriserAffichage = [](int etat) { g_interaction.etatAffichage = etat; };
  c.lancer = LancerDepuisTcp;
  c.posterCommande = [](int commande) {
    plat::boucle().poster(g_interaction.hwndPrincipale, plat::WM_COMMAND,
                          static_cast<plat::WPARAM>(commande), 0);
  };
  InstallerContexteTcp(std::move(c));
  // The reader station, when its setting is on, lends this module's reader.
  g_demarrage.auDemarrage = [] {
    // What a store cut short by the end of a process left is removed.
    (void)RetirerFacturesInacheveesAuDemarrage();  // each removal is journalled
    DemarrerServeurTcp(kMsgSocketTcp);
    DemarrerPosteLecteur();
  };
  g_demarrage.aLArret = [] {
    ArreterPosteLecteur();
    ArreterServeurTcp();
  };
}

}  // namespace

std::vector<LigneCommande> CommandesDuModule() {
  std::vector<LigneCommande> toutes = {
      // Logs: the trace pane and the journal viewer.
      {kCommandeEffacerEcran, "IDM_EFFACE", CommandeEffacerEcran},
      {kCommandeJournal, "IDM_HISTO_TEL", CommandeJournal},
  };
  Ajouter(&toutes, CommandesBibliotheques());    // SESAM-Vitale libraries
  Ajouter(&toutes, CommandesLecteur());          // reader set-up
  Ajouter(&toutes, CommandesCps());              // CPS reads
  Ajouter(&toutes, CommandesComplementsPS());    // practitioner complements
  Ajouter(&toutes, CommandesVitale());           // Vitale reads
  Ajouter(&toutes, CommandesFacturation());      // commands on the open invoice
  Ajouter(&toutes, CommandesRetours());          // a payment outside NOEMIE
  Ajouter(&toutes, CommandesKit());              // the kit's choice and mailbox
  Ajouter(&toutes, CommandesAnnexes());          // annex files handed to the kit
  Ajouter(&toutes, CommandesExportsCourrier());  // archives mailed by the module itself
  Ajouter(&toutes, CommandesPanneau());          // the selectors of the front panel
  return toutes;
}

std::vector<LigneSousCommande> SousCommandesDuModule() {
  return SousCommandesDroits();
}

void InstallerModule() {
  InstallerTable(CommandesDuModule());
  InstallerTravail(kCmdActes, TravailActes);          // the acts, a step of the caller's chain
  InstallerTravail(kCmdFormater, TravailFormater);    // format and store the invoice
  InstallerTravail(kCmdSecuriser, TravailSecuriser);  // secure the selected invoice
  InstallerTravail(kCmdSecuriserLots, TravailSecuriserLots);      // secure every pending one
  InstallerTravail(kCmdFormaterLot, TravailFormaterLot);          // one lot per pass
  InstallerTravail(kCmdFormaterFichier, TravailFormaterFichier);  // one file per pass
  InstallerTravail(kCmdTraduireArl, TravailTraduireArl);          // one acknowledgement per pass
  InstallerTravail(kCmdVidageNoemie, TravailVidageNoemie);        // one NOEMIE file per pass
  for (int c : {kCmdEmettre, kCmdRecevoir, kCmdRecevoirEmettre})
    InstallerTravail(c, TravailRemiseKit);  // hand-over to the transmission kit
  for (int c : {kCmdFinEmission, kCmdFinReception, kCmdFinEmissionReception})
    InstallerTravail(c, TravailRetourKit);  // the kit's call-back
  // What the call-back of a reception runs: the returns' processing.
  installerSuitesReception(
      {traiterAvis, traiterServices, traduireArlUnePasse, deverrouillerLotsSansArl});
  InstallerAbandonActes(ReinitialiserFacture);     // "/Z": the caller gives the invoice up
  InstallerTarification(&TarificationDuModule());  // the rules and the prices of the acts
  for (LigneSousCommande& l : SousCommandesDuModule())
    InstallerSousCommande(l.commande, l.lettre, std::move(l.action));
  InstallerEchangesXml();
  // The block of the end of an interaction is the print record itself.
  CanauxRetourInstalles().contexteFacture = BlocContexteFacture;
  // The TCP command server, when its setting is on, starts with the module.
  InstallerServeurTcp();
}

void ReinitialiserModule() {
  ArreterPosteLecteur();
  ArreterServeurTcp();
  InstallerContexteTcp({});
  ReinitialiserFenetres();
  ReinitialiserSurveillanceCps();
  ReinitialiserVitale();
  ReinitialiserDroits();
  EffacerImageCps();
  EffacerImagesVitale();
  ReinitialiserRoutage();
  ReinitialiserCommandes();
  ReinitialiserRetour();
  ReinitialiserCapture();
  ReinitialiserLogs();
  ReinitialiserFacade();
  ReinitialiserImpression();
  ReinitialiserInteraction();
  ReinitialiserConfig();
  ReinitialiserVerrous();
  ReinitialiserFacture();
  ReinitialiserFormatage();
  ReinitialiserLots();
  ReinitialiserTransmission();
  ReinitialiserRetours();
}

}  // namespace qv
