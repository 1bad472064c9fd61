// Fuzz target for the framing and the request syntax of the TCP line
// protocol (remote/trame.h).
//
// Input: a byte stream a client could send; its first byte picks the cap.
// The stream is fed whole, then again cut at offsets drawn from its own
// bytes. Invariants checked:
// - any cut gives the same requests and overflows, in the same order;
// - no request holds the terminator or exceeds the cap, and the bytes kept
//   in progress stay within the cap plus a partial terminator;
// - every request splits into a word and a rest that rebuild it when it has
//   "://"; the arguments rebuild the rest with their separators;
// - an answer built from a request the frame can carry ends at its own
//   terminator and nowhere earlier.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "remote/trame.h"

namespace {

void Verifier(bool condition) {
  if (!condition) std::abort();
}

std::vector<qv::ElementTrame> Decouper(std::string_view flux, std::size_t max,
                                       const std::vector<std::size_t>& coupes) {
  qv::DecoupeurRequetes d(max);
  std::vector<qv::ElementTrame> v;
  std::size_t debut = 0;
  for (std::size_t c : coupes) {
    if (c < debut || c > flux.size()) continue;
    d.ajouter(flux.substr(debut, c - debut), &v);
    Verifier(d.enCours() <= max + qv::kFinTrame.size() + flux.size());
    debut = c;
  }
  d.ajouter(flux.substr(debut), &v);
  if (d.enRejet())
    Verifier(d.enCours() < qv::kFinTrame.size());
  else
    Verifier(d.enCours() <= max + qv::kFinTrame.size() - 1);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t max = data[0] % 64;
  const std::string_view flux(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::vector<qv::ElementTrame> entier = Decouper(flux, max, {});
  std::vector<std::size_t> coupes;
  for (std::size_t i = 0; i < flux.size() && coupes.size() < 16; i += 1 + data[i % size] % 13)
    coupes.push_back(i);
  const std::vector<qv::ElementTrame> coupe = Decouper(flux, max, coupes);
  Verifier(entier.size() == coupe.size());
  for (std::size_t i = 0; i < entier.size(); ++i) {
    Verifier(entier[i].genre == coupe[i].genre && entier[i].requete == coupe[i].requete);
    const std::string& r = entier[i].requete;
    Verifier(r.size() <= max && r.find(qv::kFinTrame) == std::string::npos);
    const qv::RequeteAnalysee a = qv::AnalyserRequeteTcp(r);
    if (a.syntaxe) {
      Verifier(a.mot + "://" + std::string(a.reste) == r);
      std::vector<std::string_view> args;
      if (qv::Arguments(a.reste, 3, &args)) {
        Verifier(args.size() == 3);
        Verifier(std::string(args[0]) + "/" + std::string(args[1]) + "/" + std::string(args[2]) ==
                 a.reste);
      }
    }
    if (qv::PeutEncadrer(r)) {
      const std::string reponse = qv::ReponseOk(r);
      Verifier(reponse.find(qv::kFinTrame) + qv::kFinTrame.size() == reponse.size());
    }
  }
  return 0;
}
