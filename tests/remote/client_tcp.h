// client_tcp.h - a loopback client for the tests of the TCP server, served by
// the test's own message loop while it waits.
#ifndef QUORVANE_TESTS_REMOTE_CLIENT_TCP_H_
#define QUORVANE_TESTS_REMOTE_CLIENT_TCP_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/boucle.h"
#include "platform/sockets.h"
#include "remote/trame.h"

namespace qvtest {

class ClientTcp {
 public:
  ClientTcp() = default;
  ClientTcp(const ClientTcp&) = delete;
  ClientTcp& operator=(const ClientTcp&) = delete;
  ~ClientTcp() { fermer(); }

  bool connecter(uint16_t port, std::string* err) {
    fd_ = plat::prises().connecter("127.0.0.1", port, 2000, err);
    return fd_ >= 0;
  }
  void fermer() {
    if (fd_ >= 0) plat::prises().fermer(fd_);
    fd_ = -1;
  }
  // Sends every byte (the loop turns while the socket is full).
  bool envoyer(std::string_view octets) {
    while (!octets.empty()) {
      std::size_t n = 0;
      std::string err;
      plat::IssueEchange i = plat::prises().emettre(fd_, octets, &n, &err);
      if (i == plat::IssueEchange::Erreur) return false;
      octets.remove_prefix(n);
      if (n == 0) plat::boucle().tournerJusqua([] { return false; }, 5);
    }
    return true;
  }
  // Lets the loop serve for |ms| without waiting for anything.
  static void servir(int ms) {
    plat::boucle().tournerJusqua([] { return false; }, ms);
  }
  // Serves the loop until |n| whole answers came back (terminators removed),
  // or |delaiMs|; returns the frames received so far, and keeps any rest.
  std::vector<std::string> trames(std::size_t n, int delaiMs = 5000) {
    std::vector<std::string> v;
    auto prendre = [&] {
      std::string err;
      while (plat::prises().recevoir(fd_, 65536, &recu_, &err) == plat::IssueEchange::Ok) {
      }
      for (std::size_t pos; (pos = recu_.find(qv::kFinTrame)) != std::string::npos;) {
        std::string trame = recu_.substr(0, pos);
        recu_.erase(0, pos + qv::kFinTrame.size());
        // Updates come between answers, unasked: kept aside.
        if (trame.rfind("UPDATE://", 0) == 0)
          misesAJour_.push_back(std::move(trame));
        else
          v.push_back(std::move(trame));
      }
      return v.size() >= n;
    };
    Attendre(prendre, delaiMs);
    return v;
  }
  // True when the server closed the connection (after serving |ms|).
  bool fermeParLeServeur(int ms = 2000) {
    bool fin = false;
    auto voir = [&] {
      std::string err;
      plat::IssueEchange i;
      while ((i = plat::prises().recevoir(fd_, 65536, &recu_, &err)) == plat::IssueEchange::Ok) {
      }
      fin = i == plat::IssueEchange::Fin || i == plat::IssueEchange::Erreur;
      return fin;
    };
    Attendre(voir, ms);
    return fin;
  }
  const std::string& reste() const { return recu_; }
  const std::vector<std::string>& misesAJour() const { return misesAJour_; }

 private:
  // Serves the loop in short slices: the client's socket is not one the loop
  // watches, so only the slices' ends look at it.
  template <typename F>
  static void Attendre(F&& fini, int delaiMs) {
    for (int t = 0; !fini() && t < delaiMs; t += 10) plat::boucle().tournerJusqua(fini, 10);
  }

  int fd_ = -1;
  std::string recu_;
  std::vector<std::string> misesAJour_;
};

}  // namespace qvtest

#endif  // QUORVANE_TESTS_REMOTE_CLIENT_TCP_H_
