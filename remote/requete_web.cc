/*
 * Turns the raw target and form text of an HTTP request into decoded parts, and makes the masked
 * copies that traces show. DecomposerCible splits the target into path and query, and PairesWebDe
 * and ValeurWeb read "name=value" lists; all of them decode through DecoderUrl. CibleMasquee and
 * CorpsMasque split items the same way through MasquerPaires, which decodes each name before
 * comparing it, so an encoded name such as "code%5Fporteur" is masked too.
 */
#include "remote/requete_web.h"

#include "platform/texte.h"

namespace qv {

namespace {

// Value of one hex digit in either case, or -1, which DecoderUrl reads as "not an escape".
int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only ASCII letters are folded; every other byte must match exactly, and strings of different
// lengths never match.
bool EgalSansCasseAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// The code of a "code_porteur=..." pair replaced by "****".
std::string MasquerPaires(std::string_view texte) {
  std::string s;
  std::size_t pos = 0;
  // An "&" is copied back only between items, so the output keeps the input's layout:
  // "x=1&code_porteur=12" gives "x=1&code_porteur=****", and "a=1&" stays "a=1&".
  while (pos <= texte.size()) {
    std::size_t fin = texte.find('&', pos);
    if (fin == std::string_view::npos) fin = texte.size();
    std::string_view item = texte.substr(pos, fin - pos);
    const std::size_t egal = item.find('=');
    // The name is decoded with "+" as a space before the comparison; the raw name and its "=" are
    // kept and only the value becomes "****".
    if (egal != std::string_view::npos &&
        EgalSansCasseAscii(DecoderUrl(item.substr(0, egal), true), "code_porteur"))
      s += std::string(item.substr(0, egal + 1)) + "****";
    else
      s += item;
    if (fin < texte.size()) s += '&';
    pos = fin + 1;
  }
  return s;
}

}  // namespace

// Each escape consumes its two hex digits through the loop index: "a%41+b" with |plus| gives "aA
// b", while "%4G" or a "%4" at the very end is copied unchanged.
std::string DecoderUrl(std::string_view texte, bool plus) {
  std::string s;
  s.reserve(texte.size());
  for (std::size_t i = 0; i < texte.size(); ++i) {
    const char c = texte[i];
    if (c == '%' && i + 2 < texte.size() && Hex(texte[i + 1]) >= 0 && Hex(texte[i + 2]) >= 0) {
      s += static_cast<char>(Hex(texte[i + 1]) * 16 + Hex(texte[i + 2]));
      i += 2;
    } else if (c == '+' && plus) {
      s += ' ';
    } else {
      s += c;
    }
  }
  return s;
}

CibleWeb DecomposerCible(std::string_view cible) {
  CibleWeb c;
  // A target that does not start with "/" returns with every field empty and valide false.
  if (cible.empty() || cible[0] != '/') return c;
  std::string_view reste = cible.substr(1);
  for (char x : reste) c.majuscules += (x >= 'a' && x <= 'z') ? static_cast<char>(x - 32) : x;
  const std::size_t q = reste.find('?');
  if (q != std::string_view::npos) c.requete = std::string(reste.substr(q + 1));
  // With no "?", substr(0, npos) takes the whole rest. The path is decoded without plus, so a "+"
  // in it stays a "+".
  c.chemin = DecoderUrl(reste.substr(0, q), false);
  // "/" and "/?x=1" both give "Index.htm"; majuscules is replaced only when empty, so "/?x=1"
  // keeps "?X=1".
  if (c.chemin.empty()) {
    c.chemin = "Index.htm";
    if (c.majuscules.empty()) c.majuscules = "INDEX.HTM";
  }
  // The NUL test runs on the decoded path, so "/a%00b" is refused although its raw text has no
  // NUL.
  c.valide = c.chemin.find('\0') == std::string::npos;
  return c;
}

PairesWeb PairesWebDe(std::string_view texte, std::size_t max) {
  PairesWeb v;
  std::size_t pos = 0;
  // Empty items from "&&" are skipped without counting toward |max|; items after the max-th are
  // dropped.
  while (pos < texte.size() && v.size() < max) {
    std::size_t fin = texte.find('&', pos);
    if (fin == std::string_view::npos) fin = texte.size();
    std::string_view item = texte.substr(pos, fin - pos);
    pos = fin + 1;
    if (item.empty()) continue;
    const std::size_t egal = item.find('=');
    if (egal == std::string_view::npos)
      v.emplace_back(DecoderUrl(item, true), std::string());
    else
      v.emplace_back(DecoderUrl(item.substr(0, egal), true),
                     DecoderUrl(item.substr(egal + 1), true));
  }
  return v;
}

// With duplicate names, the first pair wins.
std::string ValeurWeb(const PairesWeb& paires, std::string_view nom) {
  for (const auto& [n, v] : paires)
    if (EgalSansCasseAscii(n, nom)) return v;
  return {};
}

// Only the first item counts, and it is split at its raw "=": "12=34&x" gives "1234", and an item
// without "=" is decoded whole.
std::string TexteLancement(std::string_view requete) {
  const std::size_t fin = requete.find('&');
  std::string_view item = requete.substr(0, fin);
  const std::size_t egal = item.find('=');
  if (egal == std::string_view::npos) return DecoderUrl(item, true);
  return DecoderUrl(item.substr(0, egal), true) + DecoderUrl(item.substr(egal + 1), true);
}

// Only the part up to "?" is upper-cased for the test, so "/quorvanehide?1234&code_porteur=9" also
// matches and gives "/quorvanehide?1****&code_porteur=****".
std::string CibleMasquee(std::string_view cible) {
  const std::size_t q = cible.find('?');
  if (q == std::string_view::npos) return std::string(cible);
  std::string tete(cible.substr(0, q + 1));
  std::string haut;
  for (char x : tete) haut += (x >= 'a' && x <= 'z') ? static_cast<char>(x - 32) : x;
  std::string_view requete = cible.substr(q + 1);
  // A launch shows its letter, never what follows it.
  if (haut.find("QUORVANEHIDE?") != std::string::npos ||
      haut.find("QUORVANESHOW?") != std::string::npos) {
    const std::size_t fin = requete.find('&');
    std::string_view premier = requete.substr(0, fin);
    std::string s = tete + std::string(premier.substr(0, 1));
    if (premier.size() > 1) s += "****";
    if (fin != std::string_view::npos) s += "&" + MasquerPaires(requete.substr(fin + 1));
    return s;
  }
  return tete + MasquerPaires(requete);
}

std::string CorpsMasque(std::string_view corps) {
  // A body not starting with "<?" or "{" is taken as form text and masked item by item.
  if (corps.starts_with("<?") || corps.starts_with("{")) {
    // A structured body may carry the code anywhere: only its size shows.
    const std::string m = plat::chaine("(corps de ") + std::to_string(corps.size()) + " octets)";
    return m;
  }
  return MasquerPaires(corps);
}

}  // namespace qv
