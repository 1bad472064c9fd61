// requete_web.h - what an HTTP request to the module asks for.
//
// The request target split into the module's path and its parameters, URL
// decoding, the form body, and how a request shows in traces: the pure part
// of the web server, fed by outside bytes (fuzz/requete_web_fuzz.cc).
#ifndef QUORVANE_REMOTE_REQUETE_WEB_H_
#define QUORVANE_REMOTE_REQUETE_WEB_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

using PairesWeb = std::vector<std::pair<std::string, std::string>>;

// The request target as the module reads it.
struct CibleWeb {
  std::string chemin;      // decoded, without the leading "/" and the query; "Index.htm" when empty
  std::string majuscules;  // the raw path and query, upper-cased (ASCII): what the table compares
  std::string requete;     // the raw text after "?"
  bool valide = false;     // false: not an origin-form target, or a NUL byte once decoded
};

CibleWeb DecomposerCible(std::string_view cible);

// "%hh" decoded (an invalid escape kept as it is); "+" as a space when
// |plus|. A NUL byte stays (callers refuse it where it matters).
std::string DecoderUrl(std::string_view texte, bool plus);

// "name=value" items joined by "&", both sides decoded; an item without "="
// has an empty value. At most |max| items.
PairesWeb PairesWebDe(std::string_view texte, std::size_t max = 256);

// The value of |nom| (any case) among |paires|, or empty.
std::string ValeurWeb(const PairesWeb& paires, std::string_view nom);

// The launch text of a "QUORVANEHIDE?" query: its first item, decoded, the
// text before "=" followed by the text after it.
std::string TexteLancement(std::string_view requete);

// A request line and body as traces and captures show them: the launch
// parameter (the cardholder's code) and every "code_porteur" value masked.
std::string CibleMasquee(std::string_view cible);
std::string CorpsMasque(std::string_view corps);

}  // namespace qv

#endif  // QUORVANE_REMOTE_REQUETE_WEB_H_
