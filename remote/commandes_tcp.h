// commandes_tcp.h - the words of the TCP line protocol.
//
// Interprets one request (terminator removed) and builds its framed answer.
// Files named by a request stay inside the interface directory or a
// directory whose key the settings allow; the configuration file is never
// read or written, and no read returns a key that holds a secret.
#ifndef QUORVANE_REMOTE_COMMANDES_TCP_H_
#define QUORVANE_REMOTE_COMMANDES_TCP_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/texte.h"
#include "remote/serveur_tcp.h"

namespace qv {

using namespace plat::litteraux;

// What the module lends the words that drive it.
struct ContexteTcp {
  // The remembered show state (message 1031) and its update (message 1030).
  std::function<int()> lireAffichage;
  std::function<void(int)> memoriserAffichage;
  // Offers flag word |mode| with |parametre| to the module as a launch
  // request does (1024, WM_SETTEXT, the command posted); false when an
  // interaction runs.
  std::function<bool(uint32_t mode, std::string_view parametre)> lancer;
  // Posts menu command |commande| to the command window.
  std::function<void(int commande)> posterCommande;
  // Moves the pointer to (x, y) of the front panel, or presses the left
  // button there (|clic|); absent when no front panel is shown.
  std::function<void(bool clic, int x, int y)> pointeur;
};

void InstallerContexteTcp(ContexteTcp contexte);

// The answer to |requete|, read against the current settings.
ReponseTcp InterpreterRequeteTcp(std::string_view requete);

// The text of a request as traces and captures show it: an EXEC's parameter
// string, which may carry the cardholder's code, becomes "****".
std::string RequeteMasquee(std::string_view requete);

// The items of a list setting (addresses, hosts, directory keys), separated
// by ",", ";", spaces or tabs.
std::vector<std::string> ListeReglage(std::string_view texte);

// Fixed answers.
inline constexpr std::string_view kKoSyntaxe = "Syntaxe de la commande incorrecte";
inline constexpr std::string_view kKoInconnue = "Commande non reconnue";
inline constexpr std::string_view kKoOuverture = "Ouverture de fichier impossible";
inline constexpr std::string_view kKoEcriture = "Ecriture de fichier impossible";
inline constexpr std::string_view kKoNonAutorisee = "Commande non autorisée"_w;
inline constexpr std::string_view kKoNonDisponible = "Commande non disponible";
inline constexpr std::string_view kKoCode = "Code incorrect";

}  // namespace qv

#endif  // QUORVANE_REMOTE_COMMANDES_TCP_H_
