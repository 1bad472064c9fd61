/*
 * Implements the replaceable socket table over POSIX calls, IPv4 only, and holds the pointer that
 * selects which table is live. Every socket created here (listening, accepted or connecting) is
 * non-blocking and close-on-exec from its creation, and recv, send and poll are retried on EINTR,
 * so a stop signal caught by the self-pipe handler never surfaces as a failure. A single static
 * PrisesSysteme is the default; g_prises points at it or at a table a test installs through
 * fixerPrises. Because prises() dereferences that pointer on each call, a swap takes effect on the
 * next call. Failures turn errno into "call : message" text.
 */
#include "platform/sockets.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "platform/texte.h"

namespace plat {

using namespace litteraux;

namespace {

// Takes the error number as an argument, not errno, because callers save errno before a close()
// that may overwrite it.
std::string Erreur(const char* appel, int e) {
  return std::string(appel) + " : " + ::strerror(e);
}

// True only when inet_pton accepts |texte| as a dotted IPv4 address. The copy into a std::string
// gives inet_pton the NUL-terminated text that a string_view does not promise.
bool Adresse(std::string_view texte, uint16_t port, sockaddr_in* out) {
  *out = {};
  out->sin_family = AF_INET;
  out->sin_port = htons(port);
  std::string t(texte);
  return ::inet_pton(AF_INET, t.c_str(), &out->sin_addr) == 1;
}

class PrisesSysteme : public Prises {
 public:
  int ecouter(std::string_view adresse, uint16_t port, IssueEcoute* issue,
              std::string* err) override {
    sockaddr_in a;
    if (!Adresse(adresse, port, &a)) {
      *issue = IssueEcoute::AdresseInvalide;
      if (err) *err = "adresse invalide : " + std::string(adresse);
      return -1;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      *issue = IssueEcoute::Echec;
      if (err) *err = Erreur("socket", errno);
      return -1;
    }
    // SO_REUSEADDR lets a restarted server bind its port again while earlier connections still
    // linger in TIME_WAIT.
    int un = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &un, sizeof un);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      // errno is saved before close(). EACCES or EPERM means the port lies below the unprivileged
      // start, and EADDRINUSE means another socket holds the port.
      const int e = errno;
      ::close(fd);
      *issue = (e == EACCES || e == EPERM) ? IssueEcoute::PortPrivilegie
               : e == EADDRINUSE           ? IssueEcoute::PortOccupe
                                           : IssueEcoute::Echec;
      if (err) *err = Erreur("bind", e);
      return -1;
    }
    if (::listen(fd, 5) != 0) {
      const int e = errno;
      ::close(fd);
      *issue = IssueEcoute::Echec;
      if (err) *err = Erreur("listen", e);
      return -1;
    }
    *issue = IssueEcoute::Ok;
    return fd;
  }

  int accepter(int ecoute, std::string* adressePair, std::string* err) override {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    int fd = ::accept4(ecoute, reinterpret_cast<sockaddr*>(&a), &n, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      // EAGAIN or EWOULDBLOCK only means no connection waits: -1 is returned with *err left
      // untouched.
      if (errno != EAGAIN && errno != EWOULDBLOCK && err) *err = Erreur("accept", errno);
      return -1;
    }
    // Zero-filled so that *adressePair is empty when the peer is not IPv4.
    char texte[INET_ADDRSTRLEN] = {};
    if (a.sin_family == AF_INET) ::inet_ntop(AF_INET, &a.sin_addr, texte, sizeof texte);
    if (adressePair) *adressePair = texte;
    // TCP_NODELAY turns off Nagle's delay so that short replies leave at once. The result of
    // setsockopt is not checked.
    int un = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &un, sizeof un);
    return fd;
  }

  IssueEchange recevoir(int fd, std::size_t max, std::string* out, std::string* err) override {
    const std::size_t avant = out->size();
    // Grows |out| by |max| so that recv writes straight into it, then trims it to what arrived.
    // Example: 10 bytes held, max 512, recv gives 100, so the final size is 110.
    out->resize(avant + max);
    ssize_t n;
    do {
      n = ::recv(fd, out->data() + avant, max, 0);
    } while (n < 0 && errno == EINTR);
    // errno is captured before the resize. On end of stream or an error, |out| returns to its size
    // before the call.
    const int e = errno;
    out->resize(avant + (n > 0 ? static_cast<std::size_t>(n) : 0));
    if (n > 0) return IssueEchange::Ok;
    if (n == 0) return IssueEchange::Fin;
    if (e == EAGAIN || e == EWOULDBLOCK) return IssueEchange::Attente;
    if (err) *err = Erreur("recv", e);
    return IssueEchange::Erreur;
  }

  IssueEchange emettre(int fd, std::string_view octets, std::size_t* envoyes,
                       std::string* err) override {
    *envoyes = 0;
    ssize_t n;
    do {
      // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE. A
      // short count still returns Ok, and the caller sends the rest.
      n = ::send(fd, octets.data(), octets.size(), MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n >= 0) {
      *envoyes = static_cast<std::size_t>(n);
      return IssueEchange::Ok;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) return IssueEchange::Attente;
    if (err) *err = Erreur("send", errno);
    return IssueEchange::Erreur;
  }

  void fermer(int fd) override {
    if (fd >= 0) ::close(fd);
  }

  int connecter(std::string_view hote, uint16_t port, int delaiMs, std::string* err) override {
    sockaddr_in a;
    if (!Adresse(hote, port, &a)) {
      // A name: the first IPv4 address the resolver gives.
      addrinfo indices{};
      indices.ai_family = AF_INET;
      indices.ai_socktype = SOCK_STREAM;
      addrinfo* res = nullptr;
      std::string h(hote);
      if (::getaddrinfo(h.c_str(), nullptr, &indices, &res) != 0 || res == nullptr) {
        if (err) *err = chaine("hôte inconnu : "_w) + h;
        return -1;
      }
      // The hint ai_family AF_INET makes ai_addr a sockaddr_in. The port is set afterwards because
      // no service was given to the resolver.
      a = *reinterpret_cast<sockaddr_in*>(res->ai_addr);
      a.sin_port = htons(port);
      ::freeaddrinfo(res);
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      if (err) *err = Erreur("socket", errno);
      return -1;
    }
    // A non-blocking connect normally answers EINPROGRESS. Completion is then awaited with POLLOUT
    // for at most delaiMs, and a negative value makes poll wait with no limit.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      if (errno != EINPROGRESS) {
        if (err) *err = Erreur("connect", errno);
        ::close(fd);
        return -1;
      }
      pollfd p{fd, POLLOUT, 0};
      int r;
      do {
        r = ::poll(&p, 1, delaiMs);
      } while (r < 0 && errno == EINTR);
      int e = 0;
      socklen_t n = sizeof e;
      // A poll that returns 0 has timed out, which is reported as ETIMEDOUT. Otherwise SO_ERROR
      // holds the outcome of the connect, and 0 means it succeeded.
      if (r <= 0) {
        e = r == 0 ? ETIMEDOUT : errno;
      } else {
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &e, &n);
      }
      if (e != 0) {
        if (err) *err = Erreur("connect", e);
        ::close(fd);
        return -1;
      }
    }
    int un = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &un, sizeof un);
    return fd;
  }

  uint16_t portLocal(int fd) override {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    // After ecouter on port 0, this reports the port the kernel chose.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) return 0;
    return ntohs(a.sin_port);
  }
};

PrisesSysteme g_systeme;
Prises* g_prises = &g_systeme;

}  // namespace

IssueEchange Prises::attendre(int fd, bool ecriture, int delaiMs, std::string* err) {
  pollfd p{fd, static_cast<short>(ecriture ? POLLOUT : POLLIN), 0};
  int r;
  do {
    // A negative delay becomes 0, meaning one check without waiting; connecter instead passes its
    // delay to poll unchanged.
    r = ::poll(&p, 1, delaiMs < 0 ? 0 : delaiMs);
  } while (r < 0 && errno == EINTR);
  if (r < 0) {
    if (err) *err = Erreur("poll", errno);
    return IssueEchange::Erreur;
  }
  return r == 0 ? IssueEchange::Attente : IssueEchange::Ok;
}

Prises& prises() {
  return *g_prises;
}

// nullptr restores the system table, so prises() never returns a dangling or null reference.
void fixerPrises(Prises* p) {
  g_prises = p ? p : &g_systeme;
}

Prises& prisesSysteme() {
  return g_systeme;
}

int premierPortNonPrivilegie() {
  std::ifstream f("/proc/sys/net/ipv4/ip_unprivileged_port_start");
  int n = 1024;
  // A failed extraction may leave n at 0, so 1024 is returned explicitly.
  if (!(f >> n)) return 1024;
  return n;
}

std::string nomHote() {
  char nom[256] = {};
  // Passing size - 1 keeps the last byte NUL even when gethostname truncates the name without
  // terminating it.
  if (::gethostname(nom, sizeof nom - 1) != 0) return {};
  return nom;
}

bool adresseBoucleLocale(std::string_view adresse) {
  sockaddr_in a;
  if (!Adresse(adresse, 0, &a)) return false;
  return (ntohl(a.sin_addr.s_addr) >> 24) == 127;
}

}  // namespace plat
