// sous_commandes.h - the multiplexed commands 11 (letter C) and 12 (letter §).
//
// A calling program reaches most functions of the module through two command
// numbers: the first character of the parameter string is taken out as the
// sub-command letter (the rest moves left) and selects a command (11) or a
// function (12); where a second letter is needed it is the new first
// character of the parameter string, left in place.
//
// Guarantees:
// - Only within a caller's interaction (bit 0); otherwise the refusal message
//   and nothing else.
// - Command 11 ends the interaction exactly once: with the sub-command letter
//   and the remaining parameter string after the selected command returns,
//   unless that command ended it itself, an error is pending (the dispatcher
//   then ends it with "E"), or the selected command is posted (L, F) and ends
//   it itself.
// - An unknown letter is "Sous-commande non reconnue", an unknown second
//   letter "Sous-commande de sous-commande non reconnue", both titled "Erreur
//   au lancement".
#ifndef QUORVANE_DISPATCH_SOUS_COMMANDES_H_
#define QUORVANE_DISPATCH_SOUS_COMMANDES_H_

#include <functional>
#include <string_view>

#include "platform/boucle.h"
#include "platform/texte.h"

namespace qv {

using namespace plat::litteraux;

inline constexpr std::string_view kSousCommandeInconnue = "Sous-commande non reconnue";
inline constexpr std::string_view kSousSousCommandeInconnue =
    "Sous-commande de sous-commande non reconnue";
inline constexpr std::string_view kTitreSousCommande = "Erreur au lancement";
inline constexpr std::string_view kRefusHorsInteraction =
    "Commande réservée aux interactions d'un programme appelant"_w;

// What sub-command |lettre| of command 11 selects.
struct SelectionSousCommande {
  enum Genre {
    Inconnue,         // "Sous-commande non reconnue"
    SecondeInconnue,  // "Sous-commande de sous-commande non reconnue"
    Envoyee,          // |commande| is sent, then the interaction ends with the letter
    Postee,           // |commande| is posted and ends the interaction itself
    Action,           // an action of its own (G, U), then the end with the letter
  } genre = Inconnue;
  int commande = 0;
};

// The selection of command 11 for |lettre| (Windows-1252) and the parameter
// string left after it (its first character is the second letter).
SelectionSousCommande SelectionnerSousCommande(unsigned char lettre, std::string_view reste);

// An action of a sub-command letter that is not a command number: letters G
// and U of command 11, the functions C, F, B, E, U, A, S of command 12. It
// reads g_interaction.parametre and reports its errors through the error
// report.
using ActionSousCommande = std::function<void(plat::HWND fenetre)>;

// Installs the action of |lettre| for command |commande| (11 or 12); empty
// removes it. An action not installed is "Commande %d non disponible" with
// the number of the multiplexed command.
void InstallerSousCommande(int commande, unsigned char lettre, ActionSousCommande a);

// One row of a layer's sub-command table.
struct LigneSousCommande {
  int commande;  // 11 or 12
  unsigned char lettre;
  ActionSousCommande action;
};
void ReinitialiserSousCommandes();

// Commands 11 and 12 (built into the dispatcher).
void CommandeCommandes(plat::HWND fenetre);
void CommandeFonctions(plat::HWND fenetre);

}  // namespace qv

#endif  // QUORVANE_DISPATCH_SOUS_COMMANDES_H_
