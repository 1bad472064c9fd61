// sockets.h - TCP sockets for the module's servers and their test clients.
//
// Stands in for the Windows Sockets calls the servers were written on
// (socket, bind, listen, accept, recv, send, closesocket, gethostname). Every
// socket is non-blocking; readiness reaches the message loop through
// BoucleMessages::surveillerFd, so nothing here waits except connecter(),
// which waits at most its time-out.
//
// The calls go through a replaceable table (fixerPrises), so a test can make
// a bind, an accept or a send fail without a real network fault.
#ifndef QUORVANE_PLATFORM_SOCKETS_H_
#define QUORVANE_PLATFORM_SOCKETS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

// The local address servers bind unless a setting names another.
inline constexpr std::string_view kAdresseBoucleLocale = "127.0.0.1";

// Outcome of an attempt to listen.
enum class IssueEcoute {
  Ok,
  AdresseInvalide,  // not a dotted IPv4 address
  PortPrivilegie,   // bind refused for lack of privilege (port below the unprivileged start)
  PortOccupe,       // another socket holds the address and port
  Echec,            // any other failure (*err says which call)
};

// Outcome of a receive or a send that did not move bytes.
enum class IssueEchange {
  Ok,       // bytes moved
  Attente,  // nothing now: the socket would block
  Fin,      // the peer closed (receive only)
  Erreur,   // the connection failed (*err)
};

// The calls themselves. The default table is the system's; a test installs
// its own (or a wrapper around the default) to inject failures.
class Prises {
 public:
  virtual ~Prises() = default;
  // A listening socket on |adresse|:|port| (0: any free port), non-blocking,
  // close-on-exec, backlog 5. Returns the descriptor, or -1 with the issue.
  virtual int ecouter(std::string_view adresse, uint16_t port, IssueEcoute* issue,
                      std::string* err) = 0;
  // The next pending connection, non-blocking, with the peer's address;
  // -1 when none waits (or on an error, with *err).
  virtual int accepter(int ecoute, std::string* adressePair, std::string* err) = 0;
  // Receives at most |max| bytes appended to |*out|.
  virtual IssueEchange recevoir(int fd, std::size_t max, std::string* out, std::string* err) = 0;
  // Sends from |octets|; *envoyes is the count taken (possibly fewer).
  virtual IssueEchange emettre(int fd, std::string_view octets, std::size_t* envoyes,
                               std::string* err) = 0;
  virtual void fermer(int fd) = 0;
  // A connected, non-blocking socket to |hote|:|port| (a dotted address or a
  // name), waiting at most |delaiMs| for the connection; -1 with *err.
  virtual int connecter(std::string_view hote, uint16_t port, int delaiMs, std::string* err) = 0;
  // The local port of a bound socket (0 on error).
  virtual uint16_t portLocal(int fd) = 0;
  // Waits at most |delaiMs| until |fd| can be read (or, with |ecriture|,
  // written): Ok when it can, Attente on the time-out, Erreur (*err) when
  // the wait itself failed. A closed peer counts as readable.
  virtual IssueEchange attendre(int fd, bool ecriture, int delaiMs, std::string* err);
};

Prises& prises();
// Installs |p| (nullptr: back to the system's). The caller keeps ownership.
void fixerPrises(Prises* p);
// The system's table, for wrappers that forward to it.
Prises& prisesSysteme();

// The lowest port an unprivileged process may bind (net.ipv4.ip_unprivileged_port_start,
// 1024 when unreadable).
int premierPortNonPrivilegie();

// This machine's host name (empty when unknown).
std::string nomHote();

// True when |adresse| is a dotted IPv4 address of the loopback network (127.0.0.0/8).
bool adresseBoucleLocale(std::string_view adresse);

}  // namespace plat

#endif  // QUORVANE_PLATFORM_SOCKETS_H_
