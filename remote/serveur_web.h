// serveur_web.h - the module's HTTP server: pages, launches and exchange files.
//
// When Serveur_Web is on, the module serves over HTTP (platform/serveur_http.h)
// the files of its pages directory, launches an interaction from
// "QUORVANEHIDE?" or "QUORVANESHOW?" and answers its result page when it
// ends, and reads exchange files ("READ?").
//
// Safe by default:
// - It listens on 127.0.0.1; another address needs the peers it serves
//   (Serveur_pairs) and the secret (Serveur_secret) that every request but a
//   page must carry ("Authorization: Bearer ...").
// - A request that reads or changes anything must name this server in its
//   Host, and come from no other web origin than those of
//   Web_serveur_origines: a page of another site the user opens cannot drive
//   the module. No answer allows every origin.
// - What a request can name is data in the folders the TCP file words reach
//   (fichiers_distants.h); the configuration is never written remotely.
// - Values put in a page are HTML-escaped; the cardholder's code never shows
//   in the trace or the capture.
#ifndef QUORVANE_REMOTE_SERVEUR_WEB_H_
#define QUORVANE_REMOTE_SERVEUR_WEB_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/serveur_http.h"

namespace qv {

// Starts the server when Serveur_Web is on, readiness arriving as |message|.
// False (and traced) when it is on and cannot start.
bool DemarrerServeurWeb(uint32_t message);
void ArreterServeurWeb();
// The running server, or nullptr.
plat::ServeurHttp* ServeurWebEnCours();

// True while a launch waits for the end of its interaction.
bool ReponseWebEnAttente();
// The end of the interaction answers the waiting launch with |resultat|.
void RepondreFinInteractionWeb(std::string_view resultat);

// The answer to one request (the server's handler): false when it comes at
// the end of an interaction.
bool TraiterRequeteWeb(const plat::RequeteHttp& requete, plat::ReponseHttp* reponse);

// The result page for |resultat| from the templates named by the launch
// (empty: none), or the built-in page; *type its content type, *lus the
// exchange files it took whole, to delete once it has left.
std::string PageResultat(std::string_view resultat, std::string_view modele,
                         std::string_view modeleAlt, std::string_view modeleErr, std::string* type,
                         std::vector<std::string>* lus);

}  // namespace qv

#endif  // QUORVANE_REMOTE_SERVEUR_WEB_H_
