// menu_principal.cc - the menu bar's entries and their state.
#include "gui/menu_principal.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include "dispatch/catalogue.h"
#include "dispatch/commandes.h"
#include "gui/disponibilite.h"
#include "gui/ui_qt.h"

namespace qvgui {

namespace {

// The labels are the command table's, UTF-8 here like every text of the
// front end.
constexpr EntreeMenu kFichier[] = {
    {20, "Effacer écran"},
    {21, "Effacer patient"},
    {0, nullptr},
    {40, "Lire &Config"},
    {89, "MAJ &Date Lecteur"},
    {309, "Charger &Lecteur..."},
    {0, nullptr},
    {127, "&Archivage du contexte"},
    {128, "&Restauration du contexte"},
    {149, "Exporter paramètres de configuration"},
    {0, nullptr},
    {10, "&Quitter"},
};

// Each entry pairs a command number with its label; a zero command marks a separator, and an
// ampersand marks the letter Qt underlines for keyboard access.
constexpr EntreeMenu kCartes[] = {
    {42, "Lire Carte &PS"},
    {44, "Lire Carte PS auxiliaire"},
    {45, "Lire Carte &VITALE"},
    {47, "Lire et éditer &Carte VITALE"},
    {931, "Carte &virtuelle..."},
    {0, nullptr},
    {48, "Données complémentaires patient pour AMO"},
    {948, "Données complémentaires patient pour Service AMO"},
    {49, "Données complémentaires patient pour AMC"},
    {50, "Relire le patient d'une facture"},
    {52, "Corriger une date de naissance"},
    {952, "Anonymiser une patiente mineure avec un NIR fictif"},
    {51, "Editer &Adresse..."},
};

constexpr EntreeMenu kFactures[] = {
    {61, "&Actes..."},
    {60, "Assistance Tarification Complémentaire..."},
    {64, "Formater &FSE et/ou DRE"},
    {65, "Sécuriser FSE et/ou DRE"},
    {66, "Sécuriser FSE et/ou DRE par lots"},
    {62, "DRE d'annulation..."},
    {0, nullptr},
    {9122, "Relire une facture..."},
    {22, "Détruire la facture en cours"},
    {23, "Détruire dernier acte de la facture"},
    {55, "Redéfinition des montants AMO"},
    {56, "Redéfinition des montants AMC"},
    {57, "Définir une Prise en Charge AMC"},
    {58, "Définir une prolongation de droits AMC"},
    {0, nullptr},
    {80, "Editer &Quittance..."},
    {81, "&Imprimer Quittance..."},
    {82, "Editer &Bon d'examen..."},
    {84, "Imprimer duplicata de FSE..."},
    {85, "Imprimer duplicata de DRE..."},
    {985, "Imprimer devis..."},
    {983, "Editer un rapport de réclamation..."},
    {83, "Imprimer factures en erreur..."},
};

// Being fourth in kMenus, this table is also the panel's pop-up menu.
constexpr EntreeMenu kTeletransmission[] = {
    {67, "Formater L&ot"},
    {68, "Formater F&ichier"},
    {91, "&Recevoir"},
    {92, "Recevoir et E&nvoyer"},
    {69, "&Traduire ARL"},
    {70, "Vidage &NOEMIE"},
    {187, "Paiement hors NOEMIE"},
    {0, nullptr},
    {100, "Historique des &factures..."},
    {104, "Historique des l&ots..."},
    {110, "&Journal de Télétransmission..."},
    {0, nullptr},
    {311, "Exporter CV"},
    {312, "Exporter information Facture"},
    {313, "Exporter FSE et DRE"},
    {314, "Exporter B2 et RSP"},
};

constexpr EntreeMenu kParametres[] = {
    {24, "N° du port &lecteur..."},
    {25, "Rechercher un port lecteur..."},
    {924, "Définir des ressource PCSC de lecteur..."},
    {26, "Choisir le &kit de télétransmission..."},
    {33, "Modes de fonctionnement..."},
    {34, "Tiers payant..."},
    {0, nullptr},
    {934, "Envoi des rapports de réclamation..."},
    {834, "Mode ACS..."},
    {734, "Contrat tarifaire PS..."},
    {113, "Caisse et installation du praticien..."},
    {35, "Praticien &exécutant..."},
    {54, "Prévention commune AMO/AMC..."},
    {39, "&OCT..."},
    {0, nullptr},
    {37, "Définition d'un messa&ge..."},
    {38, "Options de test &fichier..."},
    {31, "Date du &jour..."},
};

constexpr EntreeMenu kTables[] = {
    {111, "Edition tarifs"},
    {112, "Edition PMSS"},
    {119, "Edition NA&BM"},
    {114, "Edition table des conventions"},
    {115, "Edition table de regroupements"},
    {116, "Edition table de correspondance"},
    {117, "Edition table des émetteurs de confiance"},
    {118, "Importation de conventions normées"},
    {120, "Edition nouveau régime"},
    {121, "Edition nouvel acte"},
    {129, "Edition paramètres de forçage"},
    {0, nullptr},
    {140, "Afficher structures CV"},
    {141, "Afficher structures SSV"},
    {142, "Afficher structures STS"},
    {9142, "Afficher structures RSP"},
};

constexpr EntreeMenu kAide[] = {
    {150, "&Aide..."},
    {151, "Au &sujet de..."},
};

// The fourth is the panel's pop-up menu.
constexpr MenuPrincipal kMenus[] = {
    {"&Fichier", kFichier},
    {"&Cartes", kCartes},
    {"F&actures", kFactures},
    {"&Télétransmission", kTeletransmission},
    {"&Paramètres", kParametres},
    {"Ta&bles", kTables},
    {"&?", kAide},
};

// Greys each entry whose command cannot run now, with the reason.
void SuivreEntrees(QMenu* menu) {
  // Built once per call and shared by every missing entry.
  const QString indisponible = VersQt(kAideIndisponible);
  for (QAction* a : menu->actions()) {
    // Separators carry no command, so they are left as they are.
    if (a->isSeparator()) continue;
    // The number stored on the action by ConstruireMenuPrincipal through setData.
    const int commande = a->data().toInt();
    // Help and About count as present whatever this build provides.
    const bool existe =
        commande == qv::kCmdAide || commande == qv::kCmdAuSujet || CommandeDisponible(commande);
    // An entry is enabled only when it exists and MenuGrise does not grey it; the tooltip is set
    // only for a missing command, so an entry greyed for the moment shows none.
    a->setEnabled(existe && !qv::MenuGrise(commande));
    a->setToolTip(existe ? QString() : indisponible);
  }
}

}  // namespace

// A view over the static table, valid for the whole run.
std::span<const MenuPrincipal> MenusPrincipaux() {
  return kMenus;
}

// The same test SuivreEntrees applies, repeated here for the moment of the click.
bool EntreeDisponible(int commande) {
  const bool existe =
      commande == qv::kCmdAide || commande == qv::kCmdAuSujet || CommandeDisponible(commande);
  return existe && !qv::MenuGrise(commande);
}

// Builds the bar's menus in table order, wires every entry to |poster| and returns the fourth menu
// for the panel's pop-up.
QMenu* ConstruireMenuPrincipal(QMainWindow* fenetre, std::function<void(int)> poster) {
  QMenu* quatrieme = nullptr;
  int n = 0;
  for (const MenuPrincipal& m : kMenus) {
    QMenu* menu = fenetre->menuBar()->addMenu(QString::fromUtf8(m.titre));
    // Named menu_0 to menu_6 in bar order, so tests find them by name.
    menu->setObjectName(QString("menu_%1").arg(n));
    // Without this the reason set on a missing entry would never appear.
    menu->setToolTipsVisible(true);
    for (const EntreeMenu& e : m.entrees) {
      // A zero command becomes a separator and gets no action.
      if (e.commande == 0) {
        menu->addSeparator();
        continue;
      }
      QAction* a = menu->addAction(QString::fromUtf8(e.libelle));
      a->setData(e.commande);
      // Named commande_N after its command, for tests.
      a->setObjectName(QString("commande_%1").arg(e.commande));
      const int commande = e.commande;
      // With the window as context the connection ends when the window is destroyed; |poster| and
      // the number are captured by copy.
      QObject::connect(a, &QAction::triggered, fenetre, [poster, commande] {
        // Checked again when triggered, since the state may have changed after the menu was last
        // refreshed.
        if (EntreeDisponible(commande)) poster(commande);
      });
    }
    // Re-evaluated at each opening, since availability changes while the module runs.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] { SuivreEntrees(menu); });
    // Sets the state once now, so entries are right before the first opening too.
    SuivreEntrees(menu);
    // The count rises after each menu is built, so it reaches 4 on the fourth menu,
    // Télétransmission.
    if (++n == 4) quatrieme = menu;
  }
  // Null only if the table held fewer than four menus; it holds seven.
  return quatrieme;
}

}  // namespace qvgui
