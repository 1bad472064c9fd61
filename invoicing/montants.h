// montants.h - amounts of the invoice: signed 64-bit cents, read from and
// written to the decimal texts of the exchange files.
//
// Guarantees: no floating point touches an amount. A text is read digit by
// digit ("12,50" and "12.50" are both 1250); digits past the second decimal
// round to the nearest cent, halves upwards (towards plus infinity, as the
// floor is kept only when strictly nearer); a text that is not a number, or
// whose value passes kMontantMax, is refused rather than cut. Amounts written
// as text always have a point and exactly two decimals. Coefficients are read
// the same way, in hundredths.
#ifndef QUORVANE_INVOICING_MONTANTS_H_
#define QUORVANE_INVOICING_MONTANTS_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

// The largest amount (in cents) the module reads: what an 11-digit numeric
// field of the invoice buffer can hold.
inline constexpr int64_t kMontantMax = 99'999'999'999LL;

// Reads |texte| (blanks around it ignored): an optional sign, digits, and an
// optional decimal mark "." or "," followed by digits; at least one digit in
// all. *centimes gets the value × 100, rounded to the nearest integer, halves
// upwards. False (and *centimes 0) for anything else or beyond kMontantMax.
bool LireMontant(std::string_view texte, int64_t* centimes);

// The same reading for a coefficient, in hundredths ("1,5" gives 150).
inline bool LireCoefficient(std::string_view texte, int64_t* centiemes) {
  return LireMontant(texte, centiemes);
}

// The same reading scaled by 10^|decimales| (0 to 6): "1,2345" with 4 gives
// 12345. False as LireMontant, the bound being kMontantMax.
bool LireDecimal(std::string_view texte, int decimales, int64_t* valeur);

// Euros with a point and exactly two decimals: 2300 -> "23.00", -5 -> "-0.05".
std::string TexteMontant(int64_t centimes);

// |numerateur| / |denominateur| rounded to the nearest integer, halves
// upwards (-2.5 gives -2, 2.5 gives 3). |denominateur| must be positive.
int64_t DiviserArrondi(int64_t numerateur, int64_t denominateur);

}  // namespace qv

#endif  // QUORVANE_INVOICING_MONTANTS_H_
