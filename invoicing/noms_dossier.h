// noms_dossier.h - the names of an invoice's and a lot's files in their folder.
//
// Every file of an invoice is "File" + its nine-digit number + an extension,
// and the number is also its descriptor's main section. A lot's files are
// "File0000" with the three-character lot number over the last three
// characters. Numbers that become file names come from descriptors, caches
// and callers: they are checked here, so no name built from them leaves the
// folder.
#ifndef QUORVANE_INVOICING_NOMS_DOSSIER_H_
#define QUORVANE_INVOICING_NOMS_DOSSIER_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "invoicing/ligne_historique.h"

namespace qv {

// Digits of an invoice number.
inline constexpr std::size_t kChiffresNumeroFacture = 9;

// "<dossier>/<nom>", with one separator whatever |dossier| ends with.
std::string CheminDansDossier(std::string_view dossier, std::string_view nom);

// The invoice number written on nine digits: 1 to 9 decimal digits
// right-aligned over "000000000" ("123" gives "000000123"); "" for anything
// else.
std::string NumeroFacture(std::string_view numero);

// Whether |numero| is an invoice number as stored: exactly nine digits.
bool NumeroFactureValide(std::string_view numero);

// The descriptor of an invoice ("File<n>.hif", |numero| as given) or of a lot
// ("File0<lot>.hil"), in |dossier|; "" when |numero| is not 1 to 9 letters or
// digits.
std::string CheminDescripteur(std::string_view dossier, std::string_view numero,
                              SorteHistorique sorte);

// The number a descriptor's file name carries: an invoice's is the name
// without "File" and the extension, a lot's the last three characters before
// the extension. "" when the name has no such part.
std::string NumeroDuNom(std::string_view nom, SorteHistorique sorte);

}  // namespace qv

#endif  // QUORVANE_INVOICING_NOMS_DOSSIER_H_
