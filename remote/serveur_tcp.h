// serveur_tcp.h - the TCP command server on the module's message loop.
//
// One listening socket and its connections, each known by an id of its own
// (a descriptor number is reused by the system; an id never is). Readiness
// arrives as the server's socket message on a window of its own, level
// triggered; every socket is non-blocking and every connection has its own
// request and answer buffers, so nothing on the loop's thread waits.
//
// One connection at a time is the client; the others get "KO/Serveur occupé"
// for what they send, or, with auto-disconnection, a newcomer replaces the
// client. A newcomer never takes over an answer the client still waits for:
// that answer is dropped with its connection.
//
// With a secret, a connection counts only once it gave it: before, it is not
// the client, replaces no one, may send only small requests, and is closed
// when the secret does not come in time (or when the table is full and a
// newcomer needs its place). Only the client may send a large request; the
// others hold a few KiB each.
//
// A reader station registers its connection with READER (also from a
// connection that is not the client): it then stops being the client, and
// library calls routed to the station are exchanged over it synchronously,
// its readiness set aside meanwhile, every wait bounded. A station that does
// not answer in time is dropped, so that a late reply never passes for the
// next one.
#ifndef QUORVANE_REMOTE_SERVEUR_TCP_H_
#define QUORVANE_REMOTE_SERVEUR_TCP_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/boucle.h"
#include "platform/sockets.h"
#include "remote/trame.h"

namespace qv {

// What the interpreter gives back for one request.
struct ReponseTcp {
  std::string trame;     // the framed answer; empty for none now
  bool attente = false;  // the answer comes later (EXEC): the client waits for it
  std::string lecteur;   // not empty: the connection registers as the reader station of that name
};

struct OptionsServeurTcp {
  std::string adresse = "127.0.0.1";
  uint16_t port = 50;
  uint32_t message = 1032;             // the readiness message of the server's window
  std::size_t requeteMax = 64u << 20;  // bytes of one request
  bool autoDeconnexion = false;
  std::vector<std::string>
      pairsAdmis;      // peers accepted when not on the loopback; empty: loopback only
  std::string secret;  // expected in "SECRET://..." first; empty: none
  std::size_t connexionsMax = 8;
  int delaiSecretMs = 10000;                // a connection without the secret is closed after this
  std::size_t requeteHorsClientMax = 4096;  // bytes of one request of a connection not the client
  std::size_t sortieHorsClientMax = 64 * 1024;  // answers it may leave unread
};

// The address to listen on for the setting's text: the loopback named
// otherwise (empty, "localhost", "::1") is 127.0.0.1, the server speaking
// IPv4 only; *note (when not null) says what was changed, empty otherwise.
std::string AdresseEcoute(std::string_view reglage, std::string* note);

// The clear message of a listening socket refused (privileged port, port in
// use, invalid address), naming the setting |reglage| that chooses the port.
std::string MessageEcouteServeur(plat::IssueEcoute issue, std::string_view adresse, uint16_t port,
                                 std::string_view reglage, const std::string& detail);

class ServeurTcp {
 public:
  using Interprete = std::function<ReponseTcp(std::string_view requete)>;

  // Listens; null with *err (the clear message a trace shows) when it cannot.
  static std::unique_ptr<ServeurTcp> demarrer(const OptionsServeurTcp& options,
                                              Interprete interprete, std::string* err);
  ~ServeurTcp();
  ServeurTcp(const ServeurTcp&) = delete;
  ServeurTcp& operator=(const ServeurTcp&) = delete;

  uint16_t port() const { return port_; }
  // True when the client waits for a later answer.
  bool attenteEnCours() const { return attente_ != 0; }
  // Sends the awaited answer to the client that asked for it (if still there).
  void repondreAttente(std::string_view trame);
  // Sends an unsolicited frame to the client; false when none is connected.
  bool pousser(std::string_view trame);
  bool clientConnecte() const { return client_ != 0; }
  // The id of the current client (0: none).
  uint64_t client() const { return client_; }
  // The registered reader station's connection (0: none) and name.
  uint64_t lecteur() const { return lecteur_; }
  const std::string& nomLecteur() const { return nomLecteur_; }
  // Sends |trame| to the reader station and reads its whole reply (terminator
  // removed) into *reponse, waiting at most |delaiMs| for each piece. 0; 1
  // when no station is registered or the connection failed (it is closed);
  // 0x400 when the station did not answer in time (it is closed too).
  uint16_t echangerLecteur(std::string_view trame, std::string* reponse, int delaiMs);

  // The socket message (the server's window procedure calls it).
  void surEvenement(int fd, unsigned evenements);
  // Closes the connections whose secret did not come in time (the server's
  // timer calls it).
  void surMinuterie();
  // Open connections, and the bytes their request and answer buffers hold.
  std::size_t connexions() const { return connexions_.size(); }
  std::size_t memoireConnexions() const;

 private:
  struct Connexion {
    int fd = -1;
    std::string pair;
    DecoupeurRequetes decoupeur;
    std::string sortie;
    bool authentifie = false;
    bool fermerApresEnvoi = false;
    bool lecteur = false;  // the registered reader station: never the client
    uint32_t arrivee = 0;  // tic of the accept, for the secret's time
    explicit Connexion(std::size_t max) : decoupeur(max) {}
  };
  ServeurTcp() = default;
  void accepter();
  void lire(uint64_t id);
  void ecrire(uint64_t id);
  void envoyerA(uint64_t id, std::string_view trame);
  void traiter(uint64_t id, const ElementTrame& e);
  void fermer(uint64_t id, std::string_view raison);
  void surveiller(uint64_t id);
  void enregistrerLecteur(uint64_t id, std::string nom);
  void devenirClient(uint64_t id);
  void choisirClient();

  OptionsServeurTcp options_;
  Interprete interprete_;
  plat::HWND fenetre_ = 0;
  int ecoute_ = -1;
  uint16_t port_ = 0;
  uint64_t prochain_ = 1;
  uint64_t client_ = 0;
  uint64_t attente_ = 0;    // the client whose answer is awaited
  uint64_t lecteur_ = 0;    // the reader station's connection
  bool minuterie_ = false;  // the timer of connections without the secret runs
  std::string nomLecteur_;
  std::map<uint64_t, Connexion> connexions_;
  std::map<int, uint64_t> parFd_;
};

}  // namespace qv

#endif  // QUORVANE_REMOTE_SERVEUR_TCP_H_
