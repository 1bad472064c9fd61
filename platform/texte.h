// texte.h - Windows-1252 text.
//
// Every text inside the module and in every file it exchanges is Windows-1252
// bytes held in std::string. This header converts at the edges that need UTF-8
// (the command line, Qt, JSON, a declared-UTF-8 XML), folds case the way the
// Windows profile and file functions compare names (accented letters included),
// strips accents for the unaccented key spellings, and lets source files written
// in UTF-8 spell accented literals readably: "Répertoires"_w is the
// Windows-1252 byte string, checked at compile time.
#ifndef QUORVANE_PLATFORM_TEXTE_H_
#define QUORVANE_PLATFORM_TEXTE_H_

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// Windows-1252 to UTF-8. The five unassigned bytes (81, 8D, 8F, 90, 9D) map to
// the C1 controls of the same value, as Windows does, so nothing is lost.
std::string cp1252VersUtf8(std::string_view s);

// UTF-8 to Windows-1252. A character with no Windows-1252 form, or a malformed
// sequence, becomes |remplacement|.
std::string utf8VersCp1252(std::string_view s, char remplacement = '?');

// True when |s| is well-formed UTF-8: no stray or missing continuation byte,
// no overlong form, no surrogate, nothing past U+10FFFF. ASCII is UTF-8.
bool utf8Valide(std::string_view s);

// Case of one Windows-1252 byte: ASCII letters, the accented letters of
// C0-DE / E0-FE (except the signs D7 and F7), and the pairs
// Š/š (8A/9A), Œ/œ (8C/9C), Ž/ž (8E/9E), Ÿ/ÿ (9F/FF).
unsigned char majuscule1252(unsigned char c);
unsigned char minuscule1252(unsigned char c);
std::string majuscules1252(std::string_view s);
std::string minuscules1252(std::string_view s);

// Case-insensitive equality and ordering of Windows-1252 texts.
bool egalSansCasse(std::string_view a, std::string_view b);
int compareSansCasse(std::string_view a, std::string_view b);

// The base letter of an accented Windows-1252 letter (é -> e, Ç -> C), any
// other byte unchanged. The string form also spells the ligatures out
// (Œ -> OE, œ -> oe, Æ -> AE, æ -> ae, ß -> ss).
unsigned char sansAccent1252(unsigned char c);
std::string sansAccents1252(std::string_view s);

// printf into a std::string of whatever length the text needs: no silent cut.
// The compiler checks the arguments against |modele| where it is a literal.
std::string formater(const char* modele, ...) __attribute__((format(printf, 1, 2)));

// True when |s| is not empty and holds only the digits 0 to 9.
bool queDesChiffres(std::string_view s);

// |s| cut at every byte found in |separateurs|: n separators give n + 1
// pieces, empty ones included ("a++b" on "+" gives "a", "", "b").
std::vector<std::string> decouper(std::string_view s, std::string_view separateurs);

// ---- Compile-time Windows-1252 literals -----------------------------------

namespace detail {

template <std::size_t N>
struct LitteralUtf8 {
  char s[N];
  constexpr LitteralUtf8(const char (&a)[N]) {  // NOLINT: implicit by design
    for (std::size_t i = 0; i < N; ++i) s[i] = a[i];
  }
};

constexpr int cp1252DePointDeCode(unsigned cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  constexpr unsigned table[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                  0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
  for (int i = 0; i < 32; ++i)
    if (table[i] == cp) return 0x80 + i;
  return -1;
}

template <std::size_t N>
struct TamponCp1252 {
  std::array<char, N> octets{};  // NUL-terminated
  std::size_t taille = 0;
  bool valide = true;  // false: malformed UTF-8 or a character with no Windows-1252 form
};

template <LitteralUtf8 L>
constexpr auto convertirLitteral() {
  constexpr std::size_t N = sizeof(L.s);
  TamponCp1252<N> out;
  std::size_t i = 0;
  while (i + 1 < N) {
    unsigned c = static_cast<unsigned char>(L.s[i]);
    unsigned cp = 0;
    int suite = 0;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      suite = 1;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      suite = 2;
    } else {
      out.valide = false;
      return out;
    }
    for (int k = 1; k <= suite; ++k) {
      unsigned d = i + k + 1 < N ? static_cast<unsigned char>(L.s[i + k]) : 0;
      if ((d & 0xC0) != 0x80) {
        out.valide = false;
        return out;
      }
      cp = (cp << 6) | (d & 0x3F);
    }
    int b = cp1252DePointDeCode(cp);
    if (b < 0) {
      out.valide = false;
      return out;
    }
    out.octets[out.taille++] = static_cast<char>(b);
    i += 1 + suite;
  }
  out.octets[out.taille] = '\0';
  return out;
}

template <LitteralUtf8 L>
inline constexpr auto kLitteral1252 = convertirLitteral<L>();

}  // namespace detail

// A std::string from a literal. Build strings from "..."_w through this (or
// +=), not with std::string("..."_w) inside an expression: clang 14 crashes
// while folding that form.
inline std::string chaine(std::string_view s) {
  return std::string(s);
}

namespace litteraux {

// "Fenêtre"_w: the Windows-1252 bytes of a UTF-8 source literal, with a
// terminating NUL after the view so data() can be handed to C functions.
template <detail::LitteralUtf8 L>
constexpr std::string_view operator""_w() {
  static_assert(detail::kLitteral1252<L>.valide, "literal with no Windows-1252 form");
  return {detail::kLitteral1252<L>.octets.data(), detail::kLitteral1252<L>.taille};
}

}  // namespace litteraux

}  // namespace plat

#endif  // QUORVANE_PLATFORM_TEXTE_H_
