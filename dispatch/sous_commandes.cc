// sous_commandes.cc - commands 11 and 12 and their sub-command tables.
#include "dispatch/sous_commandes.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include "core/interaction.h"
#include "dispatch/catalogue.h"
#include "dispatch/cycle.h"
#include "dispatch/retour.h"
#include "exchange/erreurs.h"
#include "logs/trace.h"
#include "platform/texte.h"
#include "platform/ui.h"

namespace qv {

using namespace plat::litteraux;

namespace {

// Bits of letters C and § in Mode_SSV.
constexpr uint32_t kBitCommandes = 0x00100000;
constexpr uint32_t kBitFonctions = 0x00200000;

// A letter and the command number it selects; it serves both the one-letter table and the second
// letters of a group.
struct Correspondance {
  unsigned char lettre;
  int commande;
};

// Command 11: one letter, one command (Windows-1252 letters).
constexpr Correspondance kSimples[] = {
    {'P', 25},   {'T', 27},   {'M', 155},  {'S', 156},  {0xA3, 158}, {'<', 159},  {'I', 113},
    {'8', 37},   {'9', 38},   {0xE7, 931}, {'1', 33},   {'3', 34},   {0xA7, 834}, {0xB5, 734},
    {'K', 39},   {'7', 54},   {'$', 186},  {'O', 48},   {'C', 49},   {'J', 57},   {'R', 58},
    {'H', 60},   {'V', 55},   {'W', 56},   {'D', 32},   {'A', 62},   {'N', 52},   {'Q', 35},
    {'2', 36},   {'5', 125},  {'4', 126},  {'6', 9126}, {0xE9, 114}, {0xE8, 115}, {0xE0, 116},
    {0xF9, 117}, {0xEA, 112}, {0xEE, 118}, {'E', 9122}, {'0', 22},   {'#', 983},
};

// Second-level letters: the first letter, then (second letter, command) pairs.
struct Groupe {
  unsigned char lettre;
  std::initializer_list<Correspondance> secondes;
};

// A first letter found here whose second letter is not in its list gives SecondeInconnue rather
// than Inconnue; no first letter here appears in kSimples.
const Groupe kGroupes[] = {
    {'*', {{'1', 132}, {'2', 133}, {'3', 134}, {'4', 135}, {'5', 136}, {'6', 137}, {'7', 138}}},
    {'!', {{'1', 120}, {'2', 121}, {'3', 129}}},
    {'X',
     {{'P', 149},
      {'V', 311},
      {'F', 312},
      {'M', 313},
      {'A', 998},
      {'E', 97},
      {'2', 897},
      {'I', 98},
      {'3', 898}}},
    {'~',
     {{'H', 401},
      {'M', 402},
      {'A', 404},
      {'L', 405},
      {'Q', 9405},
      {'I', 403},
      {'D', 406},
      {'P', 9406},
      {'N', 9400},
      {'S', 8400},
      {'B', 408},
      {'C', 9408},
      {'U', 409},
      {'E', 421}}},
    {'Y', {{'A', 601}, {'E', 602}, {'L', 603}, {'P', 608}, {'D', 611}, {'H', 606}}},
    {'Z', {{'A', 507}, {'I', 508}, {'W', 511}, {'X', 509}}},
};

// Keyed by (multiplexed command, letter); the map is built on its first call.
std::map<std::pair<int, unsigned char>, ActionSousCommande>& Actions() {
  static std::map<std::pair<int, unsigned char>, ActionSousCommande> table;
  return table;
}

void Erreur(std::string_view message, std::string_view titre) {
  SSV_Err_MessageBox('P', kSansNumero, message, titre, plat::MB_OK | plat::MB_ICONERROR);
}

void Indisponible(int commande) {
  char texte[64];
  // The number written is that of the multiplexed command (11 or 12), not the letter.
  std::snprintf(texte, sizeof texte, kFormatCommandeIndisponible, commande);
  Erreur(texte, "Erreur");
}

// Takes the first character of the parameter string out as the sub-command
// letter; false (with the refusal) outside a caller's interaction.
bool PrendreLettre(uint32_t bit, unsigned char* lettre) {
  auto& e = g_interaction;
  if ((e.modeSsv & kModeAppelant) == 0) {
    plat::ui().boiteMessage(kRefusHorsInteraction, kTitreSousCommande,
                            plat::MB_OK | plat::MB_ICONERROR);
    return false;
  }
  *lettre = e.parametre.empty() ? 0 : static_cast<unsigned char>(e.parametre[0]);
  if (!e.parametre.empty()) e.parametre.erase(0, 1);
  // A non-zero sousCommande lets ConstruireResultat put the flags letter before the code when
  // VersionRetour > 0.
  e.sousCommande = static_cast<char>(*lettre);
  e.modeSsv &= ~bit;  // the snapshot keeps the letter of the interaction
  return true;
}

// Runs the action of |lettre| for |commande|, or reports it unavailable.
void ExecuterAction(int commande, unsigned char lettre, plat::HWND fenetre) {
  ActionSousCommande a;
  // The action is copied out of the map before it runs, so an action that installs or removes
  // entries does not invalidate the one executing.
  if (auto it = Actions().find({commande, lettre}); it != Actions().end()) a = it->second;
  if (a)
    a(fenetre);
  else
    Indisponible(commande);
}

// The end of a multiplexed command: with the letter and what is left of the
// parameter string, unless the interaction already ended or an error is
// pending (the dispatcher ends it with "E").
void Terminer(uint64_t retoursAvant, unsigned char lettre) {
  auto& e = g_interaction;
  // A changed count means SSV_Retour already ran during the command, and a second call would end
  // the interaction twice.
  if (e.erreurEnAttente || NombreRetours() != retoursAvant) return;
  // For "XE123", command 97 runs and the interaction ends with letter X and "E123", or with
  // whatever that command left.
  SSV_Retour(static_cast<char>(lettre), e.parametre);
}

}  // namespace

// One-letter table first, then L, F, G and U, then the groups.
SelectionSousCommande SelectionnerSousCommande(unsigned char lettre, std::string_view reste) {
  using S = SelectionSousCommande;
  for (const Correspondance& c : kSimples)
    if (c.lettre == lettre) return {S::Envoyee, c.commande};
  // An empty remainder gives second letter 0, so a group letter alone is SecondeInconnue.
  unsigned char seconde = reste.empty() ? 0 : static_cast<unsigned char>(reste[0]);
  switch (lettre) {
    case 'L':
      return {S::Postee, 176};
    case 'F':
      // Second letter H gives 173, P gives 182, S gives 183, and anything else, or none, gives
      // 172; the second letter stays in the string.
      return {S::Postee, seconde == 'H' ? 173 : seconde == 'P' ? 182 : seconde == 'S' ? 183 : 172};
    case 'G':
    case 'U':
      return {S::Action, 0};
    default:
      break;
  }
  for (const Groupe& g : kGroupes) {
    if (g.lettre != lettre) continue;
    for (const Correspondance& c : g.secondes)
      if (c.lettre == seconde) return {S::Envoyee, c.commande};
    return {S::SecondeInconnue, 0};
  }
  return {S::Inconnue, 0};
}

void InstallerSousCommande(int commande, unsigned char lettre, ActionSousCommande a) {
  // An empty function erases the pair; erasing a pair not installed does nothing.
  if (a)
    Actions()[{commande, lettre}] = std::move(a);
  else
    Actions().erase({commande, lettre});
}

void ReinitialiserSousCommandes() {
  Actions().clear();
}

void CommandeCommandes(plat::HWND fenetre) {
  unsigned char lettre = 0;
  if (!PrendreLettre(kBitCommandes, &lettre)) return;
  // Taken after the letter is removed and before the selected command runs, so Terminer can see
  // whether it ended the interaction.
  const uint64_t retoursAvant = NombreRetours();
  SelectionSousCommande s = SelectionnerSousCommande(lettre, g_interaction.parametre);
  switch (s.genre) {
    // The error cases return without Terminer, leaving the end to the dispatcher.
    case SelectionSousCommande::Inconnue:
      Erreur(kSousCommandeInconnue, kTitreSousCommande);
      return;
    case SelectionSousCommande::SecondeInconnue:
      Erreur(kSousSousCommandeInconnue, kTitreSousCommande);
      return;
    case SelectionSousCommande::Postee:
      // No Terminer: the posted command runs later and ends the interaction itself.
      PosterCommande(s.commande);
      return;
    case SelectionSousCommande::Action:
      ExecuterAction(kCmdCommandes, lettre, fenetre);
      break;
    case SelectionSousCommande::Envoyee:
      EnvoyerCommande(s.commande);
      break;
  }
  Terminer(retoursAvant, lettre);
}

void CommandeFonctions(plat::HWND fenetre) {
  unsigned char lettre = 0;
  if (!PrendreLettre(kBitFonctions, &lettre)) return;
  const uint64_t retoursAvant = NombreRetours();
  // Every letter here is an installed action; none is sent as a command number.
  switch (lettre) {
    case 'C':
    case 'F':
    case 'B':
    case 'E':
    case 'U':
    case 'A':
    case 'S':
      ExecuterAction(kCmdFonctions, lettre, fenetre);
      break;
    case 'I':
      Erreur("Calcul INS-C non encore implémenté"_w, "Erreur");
      return;
    default:
      Erreur(kSousCommandeInconnue, kTitreSousCommande);
      return;
  }
  Terminer(retoursAvant, lettre);
}

}  // namespace qv
