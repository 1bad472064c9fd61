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
#include "core/logs/journal.h"
#include "core/logs/logs.h"
#include "dispatch/retour.h"
#include "exchange/xml.h"
#include "invoicing/commandes_facture.h"
#include "invoicing/facture.h"
#include "invoicing/formatage.h"
#include "invoicing/tarification_module.h"
#include "invoicing/verrou.h"
#include "module/fenetres.h"
#include "sesam/routage.h"
#include "teletrans/lots.h"
#include "teletrans/transmission.h"

namespace qv {

namespace {

void Ajouter(std::vector<LigneCommande>* toutes, std::vector<LigneCommande> lignes) {
  for (LigneCommande& l : lignes) toutes->push_back(std::move(l));
}

}  // namespace

std::vector<LigneCommande> CommandesDuModule() {
  std::vector<LigneCommande> toutes = {
      // Logs: the trace pane and the journal viewer.
      {kCommandeEffacerEcran, "IDM_EFFACE", CommandeEffacerEcran},
      {kCommandeJournal, "IDM_HISTO_TEL", CommandeJournal},
  };
  Ajouter(&toutes, CommandesBibliotheques());  // SESAM-Vitale libraries
  Ajouter(&toutes, CommandesLecteur());        // reader set-up
  Ajouter(&toutes, CommandesCps());            // CPS reads
  Ajouter(&toutes, CommandesComplementsPS());  // practitioner complements
  Ajouter(&toutes, CommandesVitale());         // Vitale reads
  Ajouter(&toutes, CommandesFacturation());    // commands on the open invoice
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
  InstallerTarification(&TarificationDuModule());  // the rules and the prices of the acts
  for (LigneSousCommande& l : SousCommandesDuModule())
    InstallerSousCommande(l.commande, l.lettre, std::move(l.action));
  InstallerEchangesXml();
  // The block of the end of an interaction is the print record itself.
  CanauxRetourInstalles().contexteFacture = BlocContexteFacture;
}

void ReinitialiserModule() {
  ReinitialiserFenetres();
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
}

}  // namespace qv
