// nombres.h - looking for a secret number in traces and journals.
//
// Window handles carry the process id and servers take any free port, so a
// code's digits may show inside a longer number by chance: only the number
// standing alone would be a leak.
#ifndef QUORVANE_TESTS_NOMBRES_H_
#define QUORVANE_TESTS_NOMBRES_H_

#include <string>
#include <string_view>

namespace qvtest {

// Whether |nombre| appears in |texte| with no digit just before or after it.
inline bool NombreSeul(std::string_view texte, std::string_view nombre) {
  auto chiffre = [&](std::size_t i) { return texte[i] >= '0' && texte[i] <= '9'; };
  for (std::size_t p = texte.find(nombre); p != std::string_view::npos;
       p = texte.find(nombre, p + 1)) {
    const std::size_t fin = p + nombre.size();
    if ((p == 0 || !chiffre(p - 1)) && (fin == texte.size() || !chiffre(fin))) return true;
  }
  return false;
}

}  // namespace qvtest

#endif  // QUORVANE_TESTS_NOMBRES_H_
