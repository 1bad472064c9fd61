// client_http.h - a loopback HTTP client for the tests of the web server,
// served by the test's own message loop while it waits.
#ifndef QUORVANE_TESTS_REMOTE_CLIENT_HTTP_H_
#define QUORVANE_TESTS_REMOTE_CLIENT_HTTP_H_

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

#include "platform/boucle.h"
#include "platform/sockets.h"

namespace qvtest {

// One answer as received.
struct ReponseRecue {
  int statut = 0;    // 0: none came (connection closed or time-out)
  std::string tete;  // status line and headers, up to the blank line
  std::string corps;
  bool ferme = false;  // the server closed the connection after it

  // The value of header |nom| (case as written by the server, compared
  // without case); empty when absent.
  std::string entete(std::string_view nom) const {
    std::size_t pos = tete.find("\r\n");
    while (pos != std::string::npos && pos + 2 < tete.size()) {
      const std::size_t fin = tete.find("\r\n", pos + 2);
      std::string ligne = tete.substr(pos + 2, fin - pos - 2);
      const std::size_t dp = ligne.find(':');
      if (dp != std::string::npos && dp == nom.size()) {
        bool egal = true;
        for (std::size_t i = 0; i < dp && egal; ++i)
          egal = std::tolower(static_cast<unsigned char>(ligne[i])) ==
                 std::tolower(static_cast<unsigned char>(nom[i]));
        if (egal) return ligne.substr(ligne.find_first_not_of(' ', dp + 1));
      }
      pos = fin;
    }
    return {};
  }
  bool aEntete(std::string_view nom) const {
    std::string t = "\r\n";
    t += nom;
    t += ":";
    std::string basse = tete, cherche = t;
    for (char& c : basse) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : cherche) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return basse.find(cherche) != std::string::npos;
  }
};

class ClientHttp {
 public:
  ClientHttp() = default;
  ClientHttp(const ClientHttp&) = delete;
  ClientHttp& operator=(const ClientHttp&) = delete;
  ~ClientHttp() { fermer(); }

  bool connecter(uint16_t port, std::string* err = nullptr) {
    std::string e;
    fd_ = plat::prises().connecter("127.0.0.1", port, 2000, err ? err : &e);
    return fd_ >= 0;
  }
  void fermer() {
    if (fd_ >= 0) plat::prises().fermer(fd_);
    fd_ = -1;
  }
  bool connecte() const { return fd_ >= 0; }
  // Sends every byte (the loop turns while the socket is full).
  bool envoyer(std::string_view octets) {
    while (!octets.empty()) {
      std::size_t n = 0;
      std::string err;
      if (plat::prises().emettre(fd_, octets, &n, &err) == plat::IssueEchange::Erreur) return false;
      octets.remove_prefix(n);
      if (n == 0) plat::boucle().tournerJusqua([] { return false; }, 5);
    }
    return true;
  }
  static void servir(int ms) {
    plat::boucle().tournerJusqua([] { return false; }, ms);
  }
  // Serves the loop until |fini| holds, looking again every few
  // milliseconds: the client's socket is not watched by the loop, and the
  // server may be another process.
  static bool servirJusqua(const std::function<bool()>& fini, int delaiMs) {
    const auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(delaiMs);
    while (!fini()) {
      if (std::chrono::steady_clock::now() >= fin) return false;
      plat::boucle().tournerJusqua(fini, 5);
    }
    return true;
  }
  // Serves the loop until one whole answer came (Content-Length or chunked),
  // the connection closed or |delaiMs| passed.
  ReponseRecue lire(int delaiMs = 5000) {
    ReponseRecue r;
    bool fin = false;
    auto prendre = [&] {
      std::string err;
      for (;;) {
        const plat::IssueEchange i = plat::prises().recevoir(fd_, 65536, &recu_, &err);
        if (i == plat::IssueEchange::Ok) continue;
        if (i != plat::IssueEchange::Attente) fin = true;
        break;
      }
      return complete(&r) || fin;
    };
    servirJusqua(prendre, delaiMs);
    if (r.statut == 0 && fin) complete(&r, true);
    r.ferme = fin;
    return r;
  }
  // Sends |requete| and reads its answer.
  ReponseRecue demander(std::string_view requete, int delaiMs = 5000) {
    if (!envoyer(requete)) return {};
    return lire(delaiMs);
  }
  // True when the server closed the connection (waits at most |delaiMs|).
  bool fermeParServeur(int delaiMs = 3000) {
    bool fin = false;
    servirJusqua(
        [&] {
          std::string err;
          for (;;) {
            const plat::IssueEchange i = plat::prises().recevoir(fd_, 65536, &recu_, &err);
            if (i == plat::IssueEchange::Ok) continue;
            if (i != plat::IssueEchange::Attente) fin = true;
            break;
          }
          return fin;
        },
        delaiMs);
    return fin;
  }
  // Serves the loop until the bytes received hold |texte| (within |delaiMs|).
  bool attendreTexte(std::string_view texte, int delaiMs = 5000) {
    return servirJusqua(
        [&] {
          std::string err;
          while (plat::prises().recevoir(fd_, 65536, &recu_, &err) == plat::IssueEchange::Ok) {
          }
          return recu_.find(texte) != std::string::npos;
        },
        delaiMs);
  }
  const std::string& recu() const { return recu_; }

 private:
  // Takes one answer off the bytes received, when whole.
  bool complete(ReponseRecue* r, bool aLaFin = false) {
    const std::size_t t = recu_.find("\r\n\r\n");
    if (t == std::string::npos) return false;
    std::string tete = recu_.substr(0, t);
    ReponseRecue x;
    x.tete = tete;
    if (tete.size() > 12) x.statut = std::atoi(tete.c_str() + 9);
    // A 100 Continue comes before the answer.
    if (x.statut == 100) {
      recu_.erase(0, t + 4);
      return complete(r, aLaFin);
    }
    const std::string longueur = x.entete("Content-Length");
    std::size_t corps = t + 4;
    if (!longueur.empty()) {
      const std::size_t n = std::strtoull(longueur.c_str(), nullptr, 10);
      if (recu_.size() < corps + n) return false;
      x.corps = recu_.substr(corps, n);
      recu_.erase(0, corps + n);
    } else if (x.entete("Transfer-Encoding") == "chunked") {
      std::size_t p = corps;
      std::string texte;
      for (;;) {
        const std::size_t ligne = recu_.find("\r\n", p);
        if (ligne == std::string::npos) return false;
        const std::size_t n = std::strtoull(recu_.substr(p, ligne - p).c_str(), nullptr, 16);
        if (n == 0) {
          if (recu_.size() < ligne + 4) return false;
          recu_.erase(0, ligne + 4);
          break;
        }
        if (recu_.size() < ligne + 2 + n + 2) return false;
        texte += recu_.substr(ligne + 2, n);
        p = ligne + 2 + n + 2;
      }
      x.corps = texte;
    } else {
      if (!aLaFin) return false;
      x.corps = recu_.substr(corps);
      recu_.clear();
    }
    *r = x;
    return true;
  }

  int fd_ = -1;
  std::string recu_;
};

}  // namespace qvtest

#endif  // QUORVANE_TESTS_REMOTE_CLIENT_HTTP_H_
