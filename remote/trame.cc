#include "remote/trame.h"

#include <algorithm>

namespace qv {

namespace {

// Bytes of a terminator that may be waiting for their end.
constexpr std::size_t kDebutFin = kFinTrame.size() - 1;
// Reserve a connection keeps between requests.
constexpr std::size_t kReserveGardee = 64 * 1024;

}  // namespace

void DecoupeurRequetes::ajouter(std::string_view octets, std::vector<ElementTrame>* sortie) {
  tampon_.append(octets);
  for (;;) {
    const std::size_t pos = tampon_.find(kFinTrame, examine_);
    if (pos == std::string::npos) {
      if (rejet_) {
        // Only a terminator matters now: its first bytes are all to keep.
        if (tampon_.size() > kDebutFin) tampon_.erase(0, tampon_.size() - kDebutFin);
        examine_ = 0;
        return;
      }
      if (tampon_.size() > max_ + kDebutFin) {
        sortie->push_back({ElementTrame::TropLongue, {}});
        rejet_ = true;
        tampon_.erase(0, tampon_.size() - kDebutFin);
        std::string(tampon_).swap(tampon_);
        examine_ = 0;
        return;
      }
      examine_ = tampon_.size() > kDebutFin ? tampon_.size() - kDebutFin : 0;
      return;
    }
    if (rejet_) {
      rejet_ = false;
    } else if (pos > max_) {
      sortie->push_back({ElementTrame::TropLongue, {}});
    } else {
      sortie->push_back({ElementTrame::Requete, tampon_.substr(0, pos)});
    }
    tampon_.erase(0, pos + kFinTrame.size());
    examine_ = 0;
    // A large request served leaves no large reserve behind it.
    if (tampon_.capacity() > kReserveGardee && tampon_.size() < kReserveGardee / 2)
      std::string(tampon_).swap(tampon_);
  }
}

RequeteAnalysee AnalyserRequeteTcp(std::string_view requete) {
  RequeteAnalysee r;
  const std::size_t pos = requete.find("://");
  if (pos == std::string_view::npos) return r;
  r.syntaxe = true;
  r.mot = std::string(requete.substr(0, pos));
  r.reste = requete.substr(pos + 3);
  return r;
}

bool Arguments(std::string_view reste, std::size_t n, std::vector<std::string_view>* out) {
  out->clear();
  if (n == 0) return true;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const std::size_t pos = reste.find('/');
    if (pos == std::string_view::npos) return false;
    out->push_back(reste.substr(0, pos));
    reste.remove_prefix(pos + 1);
  }
  out->push_back(reste);
  return true;
}

std::string_view Coupe(std::string_view argument) {
  return argument.substr(0, std::min(argument.find('/'), argument.size()));
}

bool PeutEncadrer(std::string_view donnees) {
  // The terminator appended must be the first one the client finds.
  std::string trame(donnees);
  trame.append(kFinTrame);
  return trame.find(kFinTrame) == donnees.size();
}

std::string ReponseOk() {
  return "OK" + std::string(kFinTrame);
}

std::string ReponseOk(std::string_view donnees) {
  return "OK/" + std::string(donnees) + std::string(kFinTrame);
}

std::string ReponseKo(std::string_view raison) {
  return "KO/" + std::string(raison) + std::string(kFinTrame);
}

std::string TrameMiseAJour(const std::vector<std::string>& lignes) {
  static constexpr std::string_view kEntete = "UPDATE://";
  // Room kept for the line that says what was left out, and the terminator.
  static constexpr std::size_t kReserve = 64;
  std::string t(kEntete);
  std::size_t laissees = 0;
  for (const std::string& l : lignes) {
    std::string ligne;
    for (char c : l)
      if (c != '\r') ligne += c;
    if (laissees > 0 || t.size() + ligne.size() + 1 + kReserve > kMiseAJourMax) {
      ++laissees;
      continue;
    }
    t += ligne;
    t += '\n';
  }
  if (laissees > 0) t += "[" + std::to_string(laissees) + " lignes non envoyees]\n";
  if (t.size() <= kEntete.size() + 1) return {};
  t.append(kFinTrame);
  return t;
}

}  // namespace qv
