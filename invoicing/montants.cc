// montants.cc - amounts as integers of cents, read and written as decimal text.
#include "invoicing/montants.h"

#include <cstdio>

namespace qv {

int64_t DiviserArrondi(int64_t numerateur, int64_t denominateur) {
  int64_t plancher = numerateur / denominateur;
  int64_t reste = numerateur % denominateur;
  if (reste < 0) {  // C++ truncates towards zero; bring the floor down
    plancher -= 1;
    reste += denominateur;
  }
  // The floor only when it is strictly nearer than the ceiling.
  return (2 * reste < denominateur) ? plancher : plancher + 1;
}

bool LireDecimal(std::string_view texte, int decimales, int64_t* valeur) {
  *valeur = 0;
  if (decimales < 0 || decimales > 6) return false;
  while (!texte.empty() && (texte.front() == ' ' || texte.front() == '\t')) texte.remove_prefix(1);
  while (!texte.empty() && (texte.back() == ' ' || texte.back() == '\t')) texte.remove_suffix(1);
  bool negatif = false;
  if (!texte.empty() && (texte.front() == '-' || texte.front() == '+')) {
    negatif = texte.front() == '-';
    texte.remove_prefix(1);
  }
  int64_t entier = 0;  // the value scaled by 10^decimales, before rounding
  int chiffres = 0;
  std::size_t i = 0;
  for (; i < texte.size() && texte[i] >= '0' && texte[i] <= '9'; ++i) {
    entier = entier * 10 + (texte[i] - '0');
    ++chiffres;
    if (entier > kMontantMax) return false;
  }
  int lues = 0;          // decimals taken into the value
  bool restant = false;  // a non-zero digit beyond them
  int premierRejete = -1;
  if (i < texte.size() && (texte[i] == '.' || texte[i] == ',')) {
    for (++i; i < texte.size() && texte[i] >= '0' && texte[i] <= '9'; ++i) {
      ++chiffres;
      int c = texte[i] - '0';
      if (lues < decimales) {
        entier = entier * 10 + c;
        ++lues;
      } else if (premierRejete < 0) {
        premierRejete = c;
      } else if (c != 0) {
        restant = true;
      }
    }
  }
  if (i != texte.size() || chiffres == 0) return false;
  for (; lues < decimales; ++lues) {
    if (entier > kMontantMax) return false;
    entier *= 10;
  }
  if (premierRejete >= 0) {
    // The rest lies in [0, 1): above one half rounds away from the floor of
    // the magnitude; exactly one half goes upwards, which for a negative
    // value is towards zero.
    bool plusDeMoitie = premierRejete > 5 || (premierRejete == 5 && restant);
    bool moitie = premierRejete == 5 && !restant;
    if (plusDeMoitie || (moitie && !negatif)) entier += 1;
  }
  if (entier > kMontantMax) return false;
  *valeur = negatif ? -entier : entier;
  return true;
}

bool LireMontant(std::string_view texte, int64_t* centimes) {
  return LireDecimal(texte, 2, centimes);
}

std::string TexteMontant(int64_t centimes) {
  uint64_t m = centimes < 0 ? 0 - static_cast<uint64_t>(centimes) : static_cast<uint64_t>(centimes);
  char tampon[32];
  std::snprintf(tampon, sizeof tampon, "%s%llu.%02llu", centimes < 0 ? "-" : "",
                static_cast<unsigned long long>(m / 100), static_cast<unsigned long long>(m % 100));
  return tampon;
}

}  // namespace qv
