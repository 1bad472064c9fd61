// mime.cc - Base64, composing and reading mail messages.
#include "teletrans/mime.h"

#include <cstddef>
#include <cstdint>

#include "platform/texte.h"

namespace qv {

using namespace plat::litteraux;

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// 57 input bytes make 19 groups of three, so each encoded line is 76 characters before its CR LF.
constexpr std::size_t kOctetsParLigne = 57;
// Nested multipart parts followed at most this deep.
constexpr int kProfondeurMax = 8;

// The inverse of kAlphabet, giving 0 to 63. It returns -1 for '=' and whitespace too, so
// DecoderBase64 must handle those before calling it.
int ValeurBase64(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Strips spaces and tabs at both ends and a trailing CR, so a line split on LF alone loses its CR
// here. A leading CR is kept.
std::string_view Rogner(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// When a header repeats, valeur returns the first occurrence. Names are stored lower-cased, so
// callers must look them up in lower case.
struct Entetes {
  std::vector<std::pair<std::string, std::string>> lignes;  // name lower-cased, value unfolded
  const std::string* valeur(std::string_view nom) const {
    for (const auto& [n, v] : lignes)
      if (n == nom) return &v;
    return nullptr;
  }
};

// Splits |octets| at the first empty line. False when there is none.
bool Separer(std::string_view octets, Entetes* e, std::string_view* corps) {
  // Lines end at LF with an optional CR before it. A line starting with space or tab is appended
  // to the previous header after one space. Lines without ':' are skipped. A last line with no LF,
  // or no empty line at all, makes the call fail.
  std::size_t pos = 0;
  while (true) {
    if (pos >= octets.size()) return false;
    std::size_t fin = octets.find('\n', pos);
    if (fin == std::string_view::npos) return false;
    std::string_view ligne = octets.substr(pos, fin - pos);
    if (!ligne.empty() && ligne.back() == '\r') ligne.remove_suffix(1);
    pos = fin + 1;
    if (ligne.empty()) break;
    if ((ligne.front() == ' ' || ligne.front() == '\t') && !e->lignes.empty()) {
      e->lignes.back().second += " " + std::string(Rogner(ligne));
      continue;
    }
    const std::size_t dp = ligne.find(':');
    if (dp == std::string_view::npos) continue;  // not a header: ignored
    e->lignes.emplace_back(plat::minuscules1252(Rogner(ligne.substr(0, dp))),
                           std::string(Rogner(ligne.substr(dp + 1))));
  }
  *corps = octets.substr(pos);
  return true;
}

// The value before the first ";" (lower-cased) and parameter |nom| (its
// quotes removed); "" when absent.
std::string Principal(std::string_view v) {
  // For example "Text/Plain; charset=x" gives "text/plain"; a value with no ';' is taken whole.
  return plat::minuscules1252(Rogner(v.substr(0, v.find(';'))));
}

// Each parameter runs to the next ';' outside double quotes, so boundary="a;b" yields a;b. Names
// compare without case, the first match wins, and the surrounding quotes are dropped.
std::string Parametre(std::string_view v, std::string_view nom) {
  std::size_t pos = v.find(';');
  while (pos != std::string_view::npos && pos < v.size()) {
    ++pos;
    // One parameter up to the next ";" outside quotes.
    std::size_t fin = pos;
    bool guillemets = false;
    while (fin < v.size() && (guillemets || v[fin] != ';')) {
      if (v[fin] == '"') guillemets = !guillemets;
      ++fin;
    }
    std::string_view p = Rogner(v.substr(pos, fin - pos));
    const std::size_t eg = p.find('=');
    if (eg != std::string_view::npos && plat::egalSansCasse(Rogner(p.substr(0, eg)), nom)) {
      std::string_view val = Rogner(p.substr(eg + 1));
      if (val.size() >= 2 && val.front() == '"' && val.back() == '"')
        val = val.substr(1, val.size() - 2);
      return std::string(val);
    }
    pos = fin;
  }
  return {};
}

int Hexa(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "=" before CR LF, CR or LF is a soft line end and both are dropped. "=41" becomes the byte 0x41.
// A "=" not followed by two hex digits is kept as is.
std::string DecoderQuotedPrintable(std::string_view t) {
  std::string r;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] != '=') {
      r += t[i];
      continue;
    }
    if (i + 1 < t.size() && (t[i + 1] == '\n' || t[i + 1] == '\r')) {  // soft line end
      i += (t[i + 1] == '\r' && i + 2 < t.size() && t[i + 2] == '\n') ? 2 : 1;
      continue;
    }
    if (i + 2 < t.size() && Hexa(t[i + 1]) >= 0 && Hexa(t[i + 2]) >= 0) {
      r += static_cast<char>(Hexa(t[i + 1]) * 16 + Hexa(t[i + 2]));
      i += 2;
      continue;
    }
    r += '=';
  }
  return r;
}

// Declared ahead because AnalyserMultipart and AnalyserPartie call each other for nested parts.
bool AnalyserPartie(std::string_view octets, int profondeur, MessageRecu* m, std::string* err);

// Whether the message being read is a delivery report (its parts are then
// read for the status and the message returned). One message at a time.
thread_local bool rapportLivraison = false;

// One part of a delivery report: the per-recipient status ("Action: failed"
// makes it a notice of non-delivery) or the returned message's headers.
void LireRapportLivraison(const std::string& type, std::string_view corps, MessageRecu* m) {
  // Any line "Action: failed", in any case and spacing, marks the message as a non-delivery
  // notice; other status lines are ignored.
  if (type == "message/delivery-status") {
    std::size_t pos = 0;
    while (pos < corps.size()) {
      std::size_t fin = corps.find('\n', pos);
      if (fin == std::string_view::npos) fin = corps.size();
      const std::string_view ligne = Rogner(corps.substr(pos, fin - pos));
      const std::size_t dp = ligne.find(':');
      if (dp != std::string_view::npos &&
          plat::egalSansCasse(Rogner(ligne.substr(0, dp)), "action") &&
          plat::egalSansCasse(Rogner(ligne.substr(dp + 1)), "failed"))
        m->avisNonRemise = true;
      pos = fin + 1;
    }
  } else if ((type == "message/rfc822" || type == "text/rfc822-headers") &&
             m->sujetNonRemis.empty()) {
    // Headers only may come without the empty line that ends them.
    Entetes e;
    std::string_view reste;
    // The two appended line ends guarantee that Separer finds an end of headers. Only the first
    // returned subject is kept, because of the empty check above.
    const std::string complet = std::string(corps) + "\r\n\r\n";
    if (Separer(complet, &e, &reste))
      if (const std::string* s = e.valeur("subject")) m->sujetNonRemis = *s;
  }
}

// A delimiter is a line that starts with "--" plus the boundary and has nothing after it, or "--"
// for the closing one. Text before the first delimiter is skipped. Each part is parsed one level
// deeper when the next delimiter is met. It is an error only when no delimiter is found at all.
bool AnalyserMultipart(std::string_view corps, const std::string& frontiere, int profondeur,
                       MessageRecu* m, std::string* err) {
  if (frontiere.empty()) {
    if (err) *err = plat::chaine("multipart sans frontière"_w);
    return false;
  }
  const std::string delim = "--" + frontiere;
  std::size_t pos = 0, debutPartie = std::string_view::npos;
  bool fermee = false;
  while (pos < corps.size() && !fermee) {
    std::size_t fin = corps.find('\n', pos);
    const std::size_t suite = fin == std::string_view::npos ? corps.size() : fin + 1;
    // Trimming makes "--b \r" count as the delimiter "--b".
    std::string_view ligne =
        Rogner(corps.substr(pos, suite - pos - (fin == std::string_view::npos ? 0 : 1)));
    if (ligne.size() >= delim.size() && ligne.substr(0, delim.size()) == delim) {
      std::string_view reste = ligne.substr(delim.size());
      if (reste.empty() || reste == "--") {
        if (debutPartie != std::string_view::npos) {
          // The line end before the delimiter belongs to it.
          std::size_t finPartie = pos;
          // The CR LF before a delimiter belongs to it, so a part "x\r\n--b" has the body "x".
          if (finPartie > debutPartie && corps[finPartie - 1] == '\n') --finPartie;
          if (finPartie > debutPartie && corps[finPartie - 1] == '\r') --finPartie;
          if (!AnalyserPartie(corps.substr(debutPartie, finPartie - debutPartie), profondeur + 1, m,
                              err))
            return false;
        }
        // After the closing delimiter the loop stops and any epilogue is ignored.
        fermee = reste == "--";
        debutPartie = suite;
      }
    }
    pos = suite;
  }
  if (debutPartie == std::string_view::npos) {
    if (err) *err = plat::chaine("frontière multipart absente"_w);
    return false;
  }
  return true;
}

bool AnalyserPartie(std::string_view octets, int profondeur, MessageRecu* m, std::string* err) {
  // The message itself is depth 0, so parts nested up to depth 8 are read and depth 9 fails.
  if (profondeur > kProfondeurMax) {
    if (err) *err = plat::chaine("parties imbriquées trop profondément"_w);
    return false;
  }
  Entetes e;
  std::string_view corps;
  if (!Separer(octets, &e, &corps)) {
    if (err) *err = plat::chaine("fin des en-têtes absente"_w);
    return false;
  }
  const std::string* type = e.valeur("content-type");
  const std::string principal = type ? Principal(*type) : std::string();
  // Subject and the service reject headers are read only from the top-level headers.
  // rapportLivraison is also set here only, so it holds for every part of the message being read.
  if (profondeur == 0) {
    if (const std::string* s = e.valeur("subject")) m->sujet = *s;
    if (const std::string* code = e.valeur("x-service-code-rejet")) {
      m->service = true;
      m->serviceCode = *code;
      if (const std::string* r = e.valeur("x-service-in-reply-to")) m->serviceEnReponseA = *r;
      if (const std::string* l = e.valeur("x-service-lib-rejet")) m->serviceLibelle = *l;
    }
    rapportLivraison = principal == "multipart/report" &&
                       plat::egalSansCasse(Parametre(*type, "report-type"), "delivery-status");
  } else if (rapportLivraison) {
    LireRapportLivraison(principal, corps, m);
  }
  // Here type is non-null because principal is non-empty. A missing boundary parameter gives ""
  // and AnalyserMultipart rejects it.
  if (principal.rfind("multipart/", 0) == 0)
    return AnalyserMultipart(corps, Parametre(*type, "boundary"), profondeur, m, err);
  std::string nom;
  // The Content-Disposition filename takes precedence over the Content-Type name.
  if (const std::string* d = e.valeur("content-disposition")) nom = Parametre(*d, "filename");
  if (nom.empty() && type) nom = Parametre(*type, "name");
  // An unnamed part, such as a text body, is read without error and not stored.
  if (nom.empty()) return true;  // a text part: not a file
  const std::string* cte = e.valeur("content-transfer-encoding");
  const std::string codage = cte ? Principal(*cte) : std::string();
  PieceJointe p;
  p.nom = nom;
  // Encodings other than base64 and quoted-printable, or none, keep the body bytes unchanged.
  if (codage == "base64") {
    if (!DecoderBase64(corps, &p.octets)) {
      if (err) *err = plat::chaine("pièce jointe "_w) + nom + " : base64 invalide";
      return false;
    }
  } else if (codage == "quoted-printable") {
    p.octets = DecoderQuotedPrintable(corps);
  } else {
    p.octets = std::string(corps);
  }
  m->pieces.push_back(std::move(p));
  return true;
}

}  // namespace

std::string EncoderBase64(std::string_view octets) {
  std::string r;
  // Roughly 4/3 of the input, plus CR LF per full line, plus slack for the last line and padding.
  r.reserve(octets.size() * 4 / 3 + octets.size() / kOctetsParLigne * 2 + 8);
  // Every line ends with CR LF, the last included, and empty input gives an empty string.
  for (std::size_t ligne = 0; ligne < octets.size(); ligne += kOctetsParLigne) {
    const std::size_t fin = std::min(octets.size(), ligne + kOctetsParLigne);
    for (std::size_t i = ligne; i < fin; i += 3) {
      // A short last group pads with '=': one byte gives two characters and "==" ("M" -> "TQ=="),
      // two bytes give three characters and "=".
      const std::size_t n = std::min<std::size_t>(3, fin - i);
      uint32_t v = static_cast<unsigned char>(octets[i]) << 16;
      if (n > 1) v |= static_cast<unsigned char>(octets[i + 1]) << 8;
      if (n > 2) v |= static_cast<unsigned char>(octets[i + 2]);
      r += kAlphabet[(v >> 18) & 63];
      r += kAlphabet[(v >> 12) & 63];
      r += n > 1 ? kAlphabet[(v >> 6) & 63] : '=';
      r += n > 2 ? kAlphabet[v & 63] : '=';
    }
    r += "\r\n";
  }
  return r;
}

// Whitespace is skipped anywhere and '=' is only counted. Every four alphabet characters give 24
// bits, emitted as three bytes, so "TWFu" gives "Man".
bool DecoderBase64(std::string_view texte, std::string* octets) {
  octets->clear();
  uint32_t acc = 0;
  int n = 0, remplissage = 0;
  for (unsigned char c : texte) {
    if (c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
    if (c == '=') {
      ++remplissage;
      continue;
    }
    const int v = ValeurBase64(c);
    // Any alphabet character once padding has started fails, so padding in mid-text is rejected.
    if (v < 0 || remplissage > 0) return false;  // a character after the fill
    acc = (acc << 6) | static_cast<uint32_t>(v);
    if (++n == 4) {
      octets->push_back(static_cast<char>((acc >> 16) & 0xFF));
      octets->push_back(static_cast<char>((acc >> 8) & 0xFF));
      octets->push_back(static_cast<char>(acc & 0xFF));
      acc = 0;
      n = 0;
    }
  }
  // A group must be completed by padding to four. "TQ==" leaves n=2 with two '=' and yields the
  // top 8 of 12 bits. n=3 with one '=' yields two bytes from 18 bits. A lone character, or '='
  // with no pending group, fails.
  if (n == 1 || remplissage > 2 || (n == 0 && remplissage != 0) || (n > 0 && n + remplissage != 4))
    return false;
  if (n == 2) octets->push_back(static_cast<char>((acc >> 4) & 0xFF));
  if (n == 3) {
    octets->push_back(static_cast<char>((acc >> 10) & 0xFF));
    octets->push_back(static_cast<char>((acc >> 2) & 0xFF));
  }
  return true;
}

std::string ComposerMessage(const EnteteMessage& e, const std::vector<PieceJointe>& pieces,
                            std::string_view frontiere) {
  const std::string b(frontiere);
  // The header fields are inserted exactly as given, with no encoding. The boundary is quoted, and
  // the empty line ends the headers.
  std::string m = "From: " + e.de + "\r\nTo: " + e.a + "\r\nSubject: " + e.sujet +
                  "\r\nDate: " + e.date + "\r\nMessage-ID: " + e.identifiant +
                  "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"" + b +
                  "\"\r\n\r\n";
  for (const PieceJointe& p : pieces) {
    const std::string corps = EncoderBase64(p.octets);
    // An empty file still needs its empty line: the line end before the next
    // boundary belongs to the boundary.
    m += "--" + b + "\r\nContent-Type: application/octet-stream; name=\"" + p.nom +
         "\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; "
         "filename=\"" +
         p.nom + "\"\r\n\r\n" + (corps.empty() ? "\r\n" : corps);
  }
  // The closing delimiter ends the multipart. With no pieces, the body is only this line.
  m += "--" + b + "--\r\n";
  return m;
}

// The result is reset first, so nothing from an earlier message remains, and the whole message is
// parsed as depth 0.
bool AnalyserMessage(std::string_view octets, MessageRecu* m, std::string* err) {
  *m = {};
  return AnalyserPartie(octets, 0, m, err);
}

}  // namespace qv
