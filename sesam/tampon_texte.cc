// tampon_texte.cc - the text form of group-and-field buffers.
#include "sesam/tampon_texte.h"

#include <cstdint>
#include <cstdio>

#include "platform/texte.h"
#include "sesam/tampon.h"

namespace qv {

using namespace plat::litteraux;

namespace {

// Bytes of one "!" field on a raw line, so raw lines stay of a readable width.
constexpr std::size_t kOctetsParChampBrut = 64;
// Identifiers are 16-bit.
constexpr uint32_t kIdentMax = 0xFFFF;

void echapper(unsigned char c, std::string* out) {
  static const char hex[] = "0123456789ABCDEF";
  out->append("\\x");
  out->push_back(hex[c >> 4]);
  out->push_back(hex[c & 0xF]);
}

// A byte as the writer shows it. Bytes 80-9F without a character of their own,
// the no-break space and the soft hyphen are escaped, being invisible or
// easily confused in a diff.
void ecrireOctet(unsigned char c, std::string* out) {
  if (c == '"' || c == '\\') {
    out->push_back('\\');
    out->push_back(static_cast<char>(c));
  } else if (c >= 0x20 && c < 0x7F) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x80 || c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D ||
             c == 0xA0 || c == 0xAD) {
    echapper(c, out);
  } else {
    const char octet = static_cast<char>(c);
    out->append(plat::cp1252VersUtf8(std::string_view(&octet, 1)));
  }
}

void ecrireChamp(std::string_view d, std::string* out) {
  out->push_back('"');
  for (char c : d) ecrireOctet(static_cast<unsigned char>(c), out);
  out->push_back('"');
}

void ecrireBrut(std::string_view d, std::string* out) {
  out->push_back('!');
  for (std::size_t i = 0; i < d.size(); i += kOctetsParChampBrut) {
    out->push_back(' ');
    ecrireChamp(d.substr(i, kOctetsParChampBrut), out);
  }
  out->push_back('\n');
}

// The group at |pos| written as a line, when it is well formed and its
// encodings are the shortest (so the line reads back as the same bytes).
bool ecrireGroupe(std::string_view t, std::size_t pos, std::size_t* suivant, std::string* out) {
  GroupeLu g;
  if (!LireGroupe(t, pos, &g) || g.tailleLongueur != TailleLongueur(g.longueur)) return false;
  std::string ligne;
  char ident[8];
  std::snprintf(ident, sizeof ident, "%4.4u:", static_cast<unsigned>(g.ident));
  ligne += ident;
  for (std::size_t p = g.champs; p < g.suivant;) {
    ChampLu c;
    if (!LireChamp(t, p, g.suivant, &c) || c.tailleLongueur != TailleLongueur(c.longueur))
      return false;
    ligne.push_back(' ');
    ecrireChamp(t.substr(c.donnees, c.longueur), &ligne);
    p = c.suivant;
  }
  ligne.push_back('\n');
  out->append(ligne);
  *suivant = g.suivant;
  return true;
}

// ---- Parser --------------------------------------------------------------------------

struct Lecteur {
  std::string_view ligne;
  std::size_t pos = 0;

  bool fini() const { return pos >= ligne.size(); }
  char courant() const { return ligne[pos]; }
  void blancs() {
    while (!fini() && (courant() == ' ' || courant() == '\t' || courant() == '\r')) ++pos;
  }
};

int valeurHex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Length of the UTF-8 sequence starting with |c| (0 when it cannot start one).
std::size_t longueurUtf8(unsigned char c) {
  if (c >= 0xC2 && c <= 0xDF) return 2;
  if (c >= 0xE0 && c <= 0xEF) return 3;
  if (c >= 0xF0 && c <= 0xF4) return 4;
  return 0;
}

// A quoted field at the reader's position into *donnees.
bool lireChamp(Lecteur& l, std::string* donnees, std::string* err) {
  ++l.pos;  // the opening quote
  for (;;) {
    if (l.fini()) {
      *err = "guillemet fermant manquant";
      return false;
    }
    const auto c = static_cast<unsigned char>(l.courant());
    if (c == '"') {
      ++l.pos;
      return true;
    }
    if (c == '\\') {
      if (l.pos + 1 >= l.ligne.size()) {
        *err = "échappement incomplet"_w;
        return false;
      }
      const char e = l.ligne[l.pos + 1];
      if (e == '\\' || e == '"') {
        donnees->push_back(e);
        l.pos += 2;
        continue;
      }
      int h = -1, b = -1;
      if (e == 'x' && l.pos + 3 < l.ligne.size()) {
        h = valeurHex(l.ligne[l.pos + 2]);
        b = valeurHex(l.ligne[l.pos + 3]);
      }
      if (h < 0 || b < 0) {
        *err = "échappement inconnu (\\\\, \\\" ou \\xHH)"_w;
        return false;
      }
      donnees->push_back(static_cast<char>(h * 16 + b));
      l.pos += 4;
      continue;
    }
    if (c < 0x20 || c == 0x7F) {
      *err = "caractère de contrôle dans un champ (écrire \\xHH)"_w;
      return false;
    }
    if (c < 0x80) {
      donnees->push_back(static_cast<char>(c));
      ++l.pos;
      continue;
    }
    const std::size_t n = longueurUtf8(c);
    bool bon = n != 0 && l.pos + n <= l.ligne.size();
    for (std::size_t i = 1; bon && i < n; ++i)
      bon = (static_cast<unsigned char>(l.ligne[l.pos + i]) & 0xC0) == 0x80;
    std::string octet;
    if (bon) {
      octet = plat::utf8VersCp1252(l.ligne.substr(l.pos, n), '?');
      bon = octet.size() == 1 && octet[0] != '?';
    }
    if (!bon) {
      *err = "caractère sans forme Windows-1252 ou UTF-8 mal formé"_w;
      return false;
    }
    donnees->push_back(octet[0]);
    l.pos += n;
  }
}

// The fields of a line up to its end or comment.
bool lireChamps(Lecteur& l, std::string* champs, bool brut, std::string* err) {
  for (;;) {
    l.blancs();
    if (l.fini() || l.courant() == '#') return true;
    if (l.courant() != '"') {
      *err = "champ attendu (entre guillemets)";
      return false;
    }
    std::string d;
    if (!lireChamp(l, &d, err)) return false;
    if (!brut) EcrireLongueur(d.size(), champs);
    champs->append(d);
  }
}

bool lireLigne(std::string_view ligne, std::string* tampon, std::string* err) {
  Lecteur l{ligne};
  l.blancs();
  if (l.fini() || l.courant() == '#') return true;
  if (l.courant() == '!') {
    ++l.pos;
    return lireChamps(l, tampon, true, err);
  }
  uint32_t ident = 0;
  std::size_t chiffres = 0;
  while (!l.fini() && l.courant() >= '0' && l.courant() <= '9') {
    ident = ident * 10 + static_cast<uint32_t>(l.courant() - '0');
    if (ident > kIdentMax) {
      *err = "identifiant de groupe au-delà de 65535"_w;
      return false;
    }
    ++l.pos;
    ++chiffres;
  }
  if (chiffres == 0) {
    *err = "identifiant de groupe attendu";
    return false;
  }
  l.blancs();
  if (l.fini() || l.courant() != ':') {
    *err = "\":\" attendu après l'identifiant"_w;
    return false;
  }
  ++l.pos;
  std::string champs;
  if (!lireChamps(l, &champs, false, err)) return false;
  tampon->push_back(static_cast<char>(ident >> 8));
  tampon->push_back(static_cast<char>(ident & 0xFF));
  EcrireLongueur(champs.size(), tampon);
  tampon->append(champs);
  return true;
}

}  // namespace

std::string TamponVersTexte(std::string_view t) {
  std::string out;
  std::size_t pos = 0;
  while (pos < t.size()) {
    std::size_t suivant = 0;
    if (ecrireGroupe(t, pos, &suivant, &out)) {
      pos = suivant;
      continue;
    }
    // Not a group the writer can spell: a well formed group in longer
    // encodings goes raw on its own; a malformed rest goes raw whole.
    GroupeLu g;
    const std::size_t fin = LireGroupe(t, pos, &g) ? g.suivant : t.size();
    ecrireBrut(t.substr(pos, fin - pos), &out);
    pos = fin;
  }
  return out;
}

bool TexteVersTampon(std::string_view texte, std::string* tampon, std::string* err) {
  tampon->clear();
  std::size_t debut = 0;
  for (long numero = 1; debut < texte.size(); ++numero) {
    std::size_t fin = texte.find('\n', debut);
    if (fin == std::string_view::npos) fin = texte.size();
    std::string detail;
    const std::size_t avant = tampon->size();
    if (!lireLigne(texte.substr(debut, fin - debut), tampon, &detail)) {
      tampon->resize(avant);
      // The messages above are UTF-8 source text; the error is Windows-1252.
      if (err) *err = "ligne " + std::to_string(numero) + " : " + plat::utf8VersCp1252(detail);
      return false;
    }
    debut = fin + 1;
  }
  return true;
}

}  // namespace qv
