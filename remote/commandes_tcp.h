// commandes_tcp.h - the words of the TCP line protocol.
//
// Interprets one request (terminator removed) and builds its framed answer.
// The words are rows of one table: the handler, the setting that enables
// the word, the secret it may carry and its file-access rule
// (fichiers_distants.h), which the folder it gets enforces.
#ifndef QUORVANE_REMOTE_COMMANDES_TCP_H_
#define QUORVANE_REMOTE_COMMANDES_TCP_H_

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.h"
#include "platform/texte.h"
#include "remote/fichiers_distants.h"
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
// The context installed, which the web server's launches share.
const ContexteTcp& ContexteTcpInstalle();

// How a word's request shows in traces, the journal and the request capture.
enum class MasqueTcp {
  Aucun,
  Parametre,  // the launch letter shown, the parameter string (the cardholder's code) masked
  Apisv,      // the cardholder's code of the library operations that take one
  Valeur,     // the value written, when its key names a secret
  Donnees,    // the data written, when they hold a key that names a secret
  Tout,       // everything after the word
};

struct AppelTcp;

// One word of the protocol: everything the server knows of it.
struct MotTcp {
  std::string_view nom;                    // before "://", exact
  ReponseTcp (*traiter)(const AppelTcp&);  // builds the answer
  const ReglageOuiNon* reglage;            // the setting that enables it; null: always on
  MasqueTcp masque;                        // what of it never shows
  std::size_t arguments;                   // split at "/", the last keeps the rest; 0: not split
  bool coupe;                              // the last argument ends at its first "/"
  AccesFichiers acces;                     // the folder it works in and what it may do there
};

// The words, one row each.
std::span<const MotTcp> MotsTcp();
// The row of word |nom|, or nullptr.
const MotTcp* TrouverMotTcp(std::string_view nom);

// The answer to |requete|, read against the current settings.
ReponseTcp InterpreterRequeteTcp(std::string_view requete);

// The text of a request as traces and captures show it, its word's secret
// replaced by "****".
std::string RequeteMasquee(std::string_view requete);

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
