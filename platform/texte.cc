// texte.cc - Windows-1252 conversions, case folding and accent stripping.
#include "platform/texte.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

namespace plat {

namespace {

// Code points of bytes 80-9F; the five unassigned bytes keep their C1 value.
constexpr uint16_t kHaut[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Only bytes 80-9F differ from their code point; every other byte equals its Latin-1 code point.
// Example: 0x80 gives U+20AC.
unsigned pointDeCode(unsigned char c) {
  return (c >= 0x80 && c < 0xA0) ? kHaut[c - 0x80] : c;
}

// Reverse of pointDeCode, using a linear scan of the 32 high entries. The C1 values kept in kHaut
// map back to their own byte, so a round trip loses nothing. Returns -1 when no byte exists.
int octetDe(unsigned cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (int i = 0; i < 32; ++i)
    if (kHaut[i] == cp) return 0x80 + i;
  return -1;
}

// Writes at most three bytes, which is enough because pointDeCode never exceeds U+FFFF (its
// largest is U+2122). Example: 0xE9 becomes C3 A9.
void ajouterUtf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Base letters of C0-FF; 0 where the byte is not an accented letter.
constexpr char kBase[64] = {
    'A', 'A', 'A', 'A', 'A', 'A', 0,   'C', 'E', 'E', 'E', 'E', 'I', 'I', 'I', 'I',   // C0-CF
    0,   'N', 'O', 'O', 'O', 'O', 'O', 0,   'O', 'U', 'U', 'U', 'U', 'Y', 0,   0,     // D0-DF
    'a', 'a', 'a', 'a', 'a', 'a', 0,   'c', 'e', 'e', 'e', 'e', 'i', 'i', 'i', 'i',   // E0-EF
    0,   'n', 'o', 'o', 'o', 'o', 'o', 0,   'o', 'u', 'u', 'u', 'u', 'y', 0,   'y'};  // F0-FF

}  // namespace

std::string cp1252VersUtf8(std::string_view s) {
  std::string out;
  // The quarter extra is a guess at how many bytes need two or three UTF-8 bytes; longer output
  // just reallocates.
  out.reserve(s.size() + s.size() / 4);
  for (unsigned char c : s) ajouterUtf8(out, pointDeCode(c));
  return out;
}

namespace {

// Reads the UTF-8 character at s[i]: its code point and its length in bytes.
// False for a malformed one (stray continuation byte, truncated or broken
// sequence, overlong form, surrogate, past U+10FFFF); |*longueur| is then how
// many bytes to skip to resynchronise.
bool lireUtf8(std::string_view s, std::size_t i, unsigned* cp, std::size_t* longueur) {
  unsigned c = static_cast<unsigned char>(s[i]);
  std::size_t suite;
  *longueur = 1;
  // Lead bytes C0 and C1 can only begin overlong two-byte forms, and F5 to FF would exceed
  // U+10FFFF, so both fall through to false.
  if (c < 0x80) {
    *cp = c;
    return true;
  } else if ((c & 0xE0) == 0xC0 && c >= 0xC2) {
    *cp = c & 0x1F;
    suite = 1;
  } else if ((c & 0xF0) == 0xE0) {
    *cp = c & 0x0F;
    suite = 2;
  } else if ((c & 0xF8) == 0xF0 && c <= 0xF4) {
    *cp = c & 0x07;
    suite = 3;
  } else {
    return false;
  }
  std::size_t k = 1;
  // Stops at the end of the input or at the first byte that is not a continuation. *longueur then
  // leaves that byte to be read as the next character. Example: E9 41 gives length 1, and 41 is
  // then read as 'A'.
  for (; k <= suite && i + k < s.size(); ++k) {
    unsigned d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) break;
    *cp = (*cp << 6) | (d & 0x3F);
  }
  *longueur = k;
  if (k <= suite) return false;
  // Rejects overlong three- and four-byte forms, surrogates D800-DFFF, and values above U+10FFFF.
  // Example: F4 90 80 80 decodes to 0x110000 and is refused.
  return !((suite == 2 && (*cp < 0x800 || (*cp >= 0xD800 && *cp <= 0xDFFF))) ||
           (suite == 3 && (*cp < 0x10000 || *cp > 0x10FFFF)));
}

}  // namespace

std::string utf8VersCp1252(std::string_view s, char remplacement) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned cp = 0;
    std::size_t n = 0;
    // A malformed sequence gives one replacement and resynchronises after it.
    int b = lireUtf8(s, i, &cp, &n) ? octetDe(cp) : -1;
    // A well-formed character with no Windows-1252 byte, such as U+0100, also becomes
    // |remplacement|.
    out += b < 0 ? remplacement : static_cast<char>(b);
    i += n;
  }
  return out;
}

bool utf8Valide(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    unsigned cp = 0;
    std::size_t n = 0;
    if (!lireUtf8(s, i, &cp, &n)) return false;
    i += n;
  }
  return true;
}

// The accented lower-case letters E0-FE sit exactly 32 above their capitals. F7 is skipped as a
// sign, and ÿ (FF) maps to 9F instead. ß (DF) has no capital, so it is returned unchanged.
// Example: é E9 gives C9.
unsigned char majuscule1252(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 32);
  switch (c) {
    case 0x9A:
      return 0x8A;
    case 0x9C:
      return 0x8C;
    case 0x9E:
      return 0x8E;
    case 0xFF:
      return 0x9F;
    default:
      return c;
  }
}

// This mirrors majuscule1252: D7 is skipped, and the range stops at DE so that ß (DF) stays as it
// is.
unsigned char minuscule1252(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 32);
  switch (c) {
    case 0x8A:
      return 0x9A;
    case 0x8C:
      return 0x9C;
    case 0x8E:
      return 0x9E;
    case 0x9F:
      return 0xFF;
    default:
      return c;
  }
}

std::string majuscules1252(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(majuscule1252(static_cast<unsigned char>(c)));
  return out;
}

std::string minuscules1252(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(minuscule1252(static_cast<unsigned char>(c)));
  return out;
}

// Orders by the unsigned values of the upper-cased bytes, not alphabetically. Example: É (C9)
// sorts after Z (5A). When one text is a prefix of the other, the shorter one comes first.
int compareSansCasse(std::string_view a, std::string_view b) {
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;  // names mostly share long runs: no folding for those
    unsigned char x = majuscule1252(static_cast<unsigned char>(a[i]));
    unsigned char y = majuscule1252(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Texts of different lengths can never compare equal here, so the length test skips the byte loop.
bool egalSansCasse(std::string_view a, std::string_view b) {
  return a.size() == b.size() && compareSansCasse(a, b) == 0;
}

// Bytes whose kBase entry is 0 (Æ, Ð, the signs, Þ, ß and their lower-case forms) come back
// unchanged.
unsigned char sansAccent1252(unsigned char c) {
  if (c >= 0xC0) {
    char b = kBase[c - 0xC0];
    return b ? static_cast<unsigned char>(b) : c;
  }
  switch (c) {
    case 0x8A:
      return 'S';
    case 0x9A:
      return 's';
    case 0x8E:
      return 'Z';
    case 0x9E:
      return 'z';
    case 0x9F:
      return 'Y';
    default:
      return c;
  }
}

// Ligatures are spelled out before the per-byte mapping, which can return only one byte. The
// output can therefore be longer than the input, e.g. Œuvre gives OEuvre.
std::string sansAccents1252(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    switch (c) {
      case 0x8C:
        out += "OE";
        break;
      case 0x9C:
        out += "oe";
        break;
      case 0xC6:
        out += "AE";
        break;
      case 0xE6:
        out += "ae";
        break;
      case 0xDF:
        out += "ss";
        break;
      default:
        out += static_cast<char>(sansAccent1252(c));
    }
  }
  return out;
}

bool queDesChiffres(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Starts with one empty piece, so an empty |s| gives one empty string, not an empty vector. A
// separator in the last position also adds an empty last piece.
std::vector<std::string> decouper(std::string_view s, std::string_view separateurs) {
  std::vector<std::string> morceaux(1);
  for (char c : s) {
    if (separateurs.find(c) != std::string_view::npos)
      morceaux.emplace_back();
    else
      morceaux.back() += c;
  }
  return morceaux;
}

std::string formater(const char* modele, ...) {
  va_list args;
  va_start(args, modele);
  va_list copie;
  va_copy(copie, args);
  // The first pass only measures. It works on a copy because vsnprintf consumes the va_list it is
  // given, and |args| is needed again for the second pass.
  const int n = std::vsnprintf(nullptr, 0, modele, copie);
  va_end(copie);
  std::string s;
  if (n > 0) {
    // One extra byte holds the NUL that vsnprintf writes; the resize after it trims that byte
    // away. A zero or negative count, meaning empty output or an encoding failure, returns an
    // empty string.
    s.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(s.data(), s.size(), modele, args);
    s.resize(static_cast<std::size_t>(n));
  }
  va_end(args);
  return s;
}

}  // namespace plat
