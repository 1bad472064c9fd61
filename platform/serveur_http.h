// serveur_http.h - an HTTP/1.1 server on the module's message loop.
//
// Stands in for the hand-written HTTP server the module ran over Windows
// Sockets. libmicrohttpd does the protocol (request heads, bodies of every
// method with Content-Length or chunking, Expect: 100-continue, keep-alive,
// time-outs); it is loaded on first use like libcurl and libarchive and runs
// in external-poll mode: its one epoll descriptor is watched by the loop and
// every request is handled on the loop's thread, so no other thread ever
// touches the module.
//
// Guarantees:
// - Each request is an object of its own, known by an id that is never
//   reused; its body is its own buffer, at most |corpsMax| bytes: a larger one
//   (announced or arriving) is answered 413 and the connection closed.
// - An answer that comes later (at the end of an interaction) suspends the
//   request and resumes exactly that one; a request whose client went away
//   is not answered in its place by anybody else.
// - Every answer is HTTP, the server's own refusals included.
// - Listening goes through platform/sockets.h, so a refused bind gives the
//   same clear reasons (privileged port, port in use) as the TCP server.
#ifndef QUORVANE_PLATFORM_SERVEUR_HTTP_H_
#define QUORVANE_PLATFORM_SERVEUR_HTTP_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/boucle.h"
#include "platform/sockets.h"

namespace plat {

using EntetesHttp = std::vector<std::pair<std::string, std::string>>;

// One request as received: its raw target, not decoded.
struct RequeteHttp {
  uint64_t id = 0;
  std::string methode;  // "GET", "POST", ...
  std::string cible;    // the request target as sent ("/READ?Flux=...")
  EntetesHttp entetes;  // in arrival order, names as sent
  std::string corps;
  std::string pair;  // the peer's dotted address

  // The value of header |nom| (any case), or none.
  std::optional<std::string> entete(std::string_view nom) const;
};

struct ReponseHttp {
  unsigned statut = 200;
  EntetesHttp entetes;  // Content-Length is added by the server
  std::string corps;
  bool fermer = false;  // close the connection after this answer
  // Called once the whole answer has left (not when the client went away
  // first): what the answer consumed may then be deleted.
  std::function<void()> apresEnvoi;
};

struct OptionsServeurHttp {
  std::string adresse = std::string(kAdresseBoucleLocale);
  uint16_t port = 0;                   // 0: any free port
  uint32_t message = 1033;             // the readiness message of the server's window
  std::size_t corpsMax = 16u << 20;    // bytes of one request's body
  std::size_t entetesMax = 64u << 10;  // bytes of one connection's head and pool
  unsigned connexionsMax = 64;         // open connections at once
  unsigned delaiSecondes = 30;         // an idle connection is closed after this
  std::function<bool(std::string_view pair)> admettre;  // null: every peer
};

class ServeurHttp {
 public:
  // Answers |requete| now (true, *reponse filled) or later (false: the
  // request waits for repondre() with its id).
  using Gestionnaire = std::function<bool(const RequeteHttp& requete, ReponseHttp* reponse)>;

  // Listens and serves; null with *err (the clear message a trace shows; the
  // library missing is named with its package) when it cannot. |issue| (when
  // not null) tells a refused bind apart.
  static std::unique_ptr<ServeurHttp> demarrer(const OptionsServeurHttp& options,
                                               Gestionnaire gestionnaire, std::string* err,
                                               IssueEcoute* issue = nullptr);
  // Answers every waiting request 503, then closes everything.
  ~ServeurHttp();
  ServeurHttp(const ServeurHttp&) = delete;
  ServeurHttp& operator=(const ServeurHttp&) = delete;

  uint16_t port() const { return port_; }
  // Answers the waiting request |id|; false when it is no longer there (its
  // client left, or it was answered).
  bool repondre(uint64_t id, ReponseHttp reponse);
  // True while request |id| waits for its answer.
  bool enAttente(uint64_t id) const;
  // Requests being received or answered now.
  std::size_t requetes() const { return requetes_.size(); }

  // Runs the library once for what is ready, then schedules the next run.
  void executer();

  struct Requete;  // one request's state (serveur_http.cc)

 private:
  ServeurHttp() = default;
  void programmer();

  OptionsServeurHttp options_;
  Gestionnaire gestionnaire_;
  void* demon_ = nullptr;  // struct MHD_Daemon
  int ecoute_ = -1;
  int epoll_ = -1;
  HWND fenetre_ = 0;
  uint16_t port_ = 0;
  uint64_t prochain_ = 1;
  bool relance_ = false;                   // a run is posted
  std::map<uint64_t, Requete*> requetes_;  // live requests by id

  friend struct AppelsHttp;
};

// The name of library file the server loads ("libmicrohttpd.so.12"); a test
// may set another to see the failure when it is missing.
void fixerNomBibliothequeHttp(std::string nom);

}  // namespace plat

#endif  // QUORVANE_PLATFORM_SERVEUR_HTTP_H_
