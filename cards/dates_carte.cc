// dates_carte.cc - the date texts of the card images.
#include "cards/dates_carte.h"

#include "platform/texte.h"

namespace qv {

// Only the first eight characters are checked and used, so trailing text is ignored: "20240315"
// and "20240315xx" both give "15/03/24".
std::string DateCourte(std::string_view d) {
  if (d.size() < 8 || !plat::queDesChiffres(d.substr(0, 8))) return {};
  return std::string(d.substr(6, 2)) + "/" + std::string(d.substr(4, 2)) + "/" +
         std::string(d.substr(2, 2));
}

std::string DateLongue(std::string_view d) {
  if (d.size() < 8 || !plat::queDesChiffres(d.substr(0, 8))) return {};
  return std::string(d.substr(6, 2)) + "/" + std::string(d.substr(4, 2)) + "/" +
         std::string(d.substr(0, 4));
}

std::string DateAaaammjj(std::string_view j) {
  if ((j.size() != 8 && j.size() != 10) || j[2] != '/' || j[5] != '/') return {};
  std::string jj(j.substr(0, 2)), mm(j.substr(3, 2)), aa(j.substr(6));
  if (!plat::queDesChiffres(jj) || !plat::queDesChiffres(mm) || !plat::queDesChiffres(aa))
    return {};
  // Two-digit years below 50 go to the 2000s, so "49" gives "2049" and "50" gives "1950"; day and
  // month are not range-checked here.
  if (aa.size() == 2) aa = (std::stoi(aa) < 50 ? "20" : "19") + aa;
  return aa + mm + jj;
}

}  // namespace qv
