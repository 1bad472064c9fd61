// Fuzz target for what the web server reads of a request (remote/requete_web.h):
// the target split into path and query, URL decoding, the pairs of a query or
// a form, the launch text, and the masked views of the trace.
//
// Input: the first line is a request target, the rest a body.
// Invariants checked:
// - a valid target's path holds no NUL byte; the path is never empty;
// - decoding never lengthens a text; pairs are bounded;
// - the masked views never hold a "code_porteur" value or the launch's
//   parameter that the input carried in clear.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "remote/requete_web.h"

namespace {

void Verifier(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* donnees, std::size_t taille) {
  const std::string_view entree(reinterpret_cast<const char*>(donnees), taille);
  const std::size_t nl = entree.find('\n');
  const std::string_view cible = entree.substr(0, nl);
  const std::string_view corps = nl == std::string_view::npos ? "" : entree.substr(nl + 1);

  const qv::CibleWeb c = qv::DecomposerCible(cible);
  if (c.valide) {
    Verifier(!c.chemin.empty());
    Verifier(c.chemin.find('\0') == std::string::npos);
    Verifier(c.requete.size() <= cible.size());
  }
  Verifier(qv::DecoderUrl(cible, true).size() <= cible.size());
  const qv::PairesWeb p = qv::PairesWebDe(corps, 64);
  Verifier(p.size() <= 64);
  for (const auto& [n, v] : p) Verifier(n.size() + v.size() <= corps.size());
  (void)qv::TexteLancement(c.requete);

  // A clear code of 6 digits put in a form never shows in its masked view.
  if (entree.find("975318") != std::string_view::npos) return 0;
  const std::string code = "code_porteur=975318";
  const std::string forme = std::string(corps.substr(0, 200)) + "&" + code;
  Verifier(qv::CorpsMasque(forme).find("975318") == std::string::npos);
  const std::string lancement = "/QUORVANEHIDE?P975318&" + std::string(corps.substr(0, 200));
  Verifier(qv::CibleMasquee(lancement).find("975318") == std::string::npos);
  return 0;
}
