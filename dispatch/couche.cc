// couche.cc - the loops over the layers' descriptors, and the dispatcher's own.
#include "dispatch/couche.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "core/config.h"
#include "core/facade.h"
#include "core/impression.h"
#include "core/interaction.h"
#include "dialogs/capture.h"
#include "dialogs/modeles.h"
#include "dispatch/retour.h"
#include "exchange/xml.h"
#include "logs/journal.h"
#include "logs/logs.h"
#include "logs/trace.h"

namespace qv {

namespace {

// The result pages (Export.html, the web answers) come from the one template
// engine; its kind from the template's first bytes.
void InstallerMoteurModeles() {
  // Picks the template's kind from at most its first 64 bytes, leading blanks skipped: "  <?xml
  // ..." gives Xml, "{" or "[" gives Json, and any other start keeps the kind ContexteModele
  // starts with.
  CanauxRetourInstalles().developperModele = [](std::string_view modele,
                                                std::string_view resultat) {
    ContexteModele c;
    c.resultat = resultat;
    std::string_view debut = modele.substr(0, 64);
    // When the start is all blanks, find_first_not_of gives npos; taking the min with the size
    // empties the view instead of passing npos to remove_prefix.
    debut.remove_prefix(std::min(debut.size(), debut.find_first_not_of(" \t\r\n")));
    if (debut.starts_with("<?xml"))
      c.genre = GenreModele::Xml;
    else if (debut.starts_with("{") || debut.starts_with("["))
      c.genre = GenreModele::Json;
    return DevelopperModele(modele, c);
  };
}

}  // namespace

DescripteurCouche CoucheDispatch() {
  DescripteurCouche d;
  d.nom = "dispatch";
  d.commandes = {
      {kCmdEffacerEcran, CommandeEffacerEcran},  // the trace pane
      {kCmdJournal, CommandeJournal},            // the journal viewer
  };
  // InstallerCouches runs this hook only after the layer's command, work and sub-command rows are
  // installed.
  d.installer = [] {
    InstallerEchangesXml();
    InstallerMoteurModeles();
  };
  // Resets the dispatcher's own state and that of every layer below it; this layer can be the only
  // one to do so, since those layers have no descriptor.
  d.reinitialiser = [] {
    ReinitialiserCommandes();
    ReinitialiserRetour();
    ReinitialiserCapture();
    ReinitialiserTableLignes();
    ReinitialiserLogs();
    ReinitialiserFacade();
    ReinitialiserImpression();
    ReinitialiserInteraction();
    ReinitialiserConfig();
  };
  return d;
}

void InstallerCouches(std::vector<DescripteurCouche> couches) {
  for (DescripteurCouche& c : couches) {
    // A later layer's row for the same number replaces an earlier one, and an empty handler
    // removes it, since InstallerCommande works that way.
    for (LigneCommande& l : c.commandes) InstallerCommande(l.numero, std::move(l.gestionnaire));
    for (LigneTravail& t : c.travaux) InstallerTravail(t.numero, std::move(t.travail));
    for (LigneSousCommande& s : c.sousCommandes)
      InstallerSousCommande(s.commande, s.lettre, std::move(s.action));
    if (c.installer) c.installer();
  }
}

// Walks the list backwards, so a dispatcher descriptor placed first resets last, after every upper
// layer's reset has run.
void ReinitialiserCouches(std::vector<DescripteurCouche> couches) {
  for (auto it = couches.rbegin(); it != couches.rend(); ++it)
    if (it->reinitialiser) it->reinitialiser();
}

void DemarrerCouches(std::vector<DescripteurCouche> couches) {
  for (DescripteurCouche& c : couches)
    if (c.demarrer) c.demarrer();
}

// Mirrors DemarrerCouches: layers stop in the reverse of their start order.
void ArreterCouches(std::vector<DescripteurCouche> couches) {
  for (auto it = couches.rbegin(); it != couches.rend(); ++it)
    if (it->arreter) it->arreter();
}

}  // namespace qv
