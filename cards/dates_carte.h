// dates_carte.h - the date texts of the card images: the eight digits
// YYYYMMDD a card gives, the "DD/MM/YY" and "DD/MM/YYYY" the forms and the
// exchange files show.
#ifndef QUORVANE_CARDS_DATES_CARTE_H_
#define QUORVANE_CARDS_DATES_CARTE_H_

#include <string>
#include <string_view>

namespace qv {

// "DD/MM/YY" of an eight-digit date YYYYMMDD; empty when it is not one.
std::string DateCourte(std::string_view aaaammjj);
// "DD/MM/YYYY" of the same.
std::string DateLongue(std::string_view aaaammjj);
// YYYYMMDD of a "DD/MM/YYYY" or "DD/MM/YY" text (pivot 50), else empty.
std::string DateAaaammjj(std::string_view jjmmaa);

}  // namespace qv

#endif  // QUORVANE_CARDS_DATES_CARTE_H_
