// image_vitale.h - the Vitale answer turned into the module's card image, and
// the card image turned back into a rights image.
//
// Pure conversions: nothing here reads a file or a setting, shows anything or
// calls a library, so the Vitale commands (cards/vitale.h) decide the
// reference date and the beneficiary, and these routines only move fields.
//
// The Vitale answer (groups 101, 104 to 112) is kept as the rights image and
// converted into the card image:
//   4 (7)  one, or one per beneficiary when group 101 occurs more than once:
//          fields 7 to 13 of group 101 of the same rank (the last 101 when
//          there are fewer of them than beneficiaries);
//   5 (13) one per beneficiary (a group 104 with a field 14), in card order:
//          1 name, 2 birth name, 3 first name, 4 address lines 104.4-104.8
//          joined with "\" (trailing empty lines dropped), 5 birth date,
//          6 birth rank, 7 quality code, 8 "O"/"N" AMO period covering the
//          reference date, 9-10 coverage (106.3, 106.4 of the covering
//          period), 11 and 13 fields 1 and 2 of group 107, 12 "O"/"N" group 108
//          covering the reference date;
//   6 (4)  one per beneficiary when the answer holds a group 110: "10" (ML),
//          "30" (MT) or "41" (AT) with their values;
//   7 (17) only for a patient defined from a file: 1 Alsace-Moselle "O"/"N",
//          2-4 service code and period, 5 online rights / proof, 6-7 coverage
//          periods, 8-9 individual number and key, 10-11 AMO period lists,
//          12 attending doctor "O"/"N", 13-17 work-accident organisms.
// Groups come out in that order: every 4, every 5, every 6, then 7.
//
// A beneficiary's groups 105 to 110 are those after its group 104 up to the
// next group 104 (with or without a field 14). Guarantees: every field is read
// with its length checked, so a cut or lying answer gives missing fields or a
// refusal, never a read past its end; a result that would not fit its zone is
// refused and nothing is kept.
#ifndef QUORVANE_CARDS_IMAGE_VITALE_H_
#define QUORVANE_CARDS_IMAGE_VITALE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sesam/tampon.h"

namespace qv {

// ---- Groups of a buffer ----------------------------------------------------------------

// The groups of |t| in order, up to the first malformed one.
std::vector<GroupeLu> LireGroupes(std::string_view t);
// Whether group |g| of |t| has a field |n| (empty or not).
bool ChampPresent(std::string_view t, const GroupeLu& g, int n);
// The data of field |n| of group |g|; empty when the field is missing.
std::string TexteChamp(std::string_view t, const GroupeLu& g, int n);
// Appends group |ident| to |t| with |valeurs| as its fields (as many fields as
// values; an empty value stays an empty field). False when it does not fit.
bool AjouterGroupe(TamponSsv* t, uint16_t ident, const std::vector<std::string>& valeurs);

// A beneficiary of the answer: its group 104 and the groups after it.
struct BlocReponse {
  std::size_t g104 = 0;            // index of the group 104 in the group list
  std::size_t debut = 0, fin = 0;  // [debut, fin) indices of its following groups
};
// The beneficiaries of an answer whose groups are |gs|: one block per group
// 104 that has a field 14, in answer order.
std::vector<BlocReponse> BlocsReponse(std::string_view t, const std::vector<GroupeLu>& gs);

// ---- Conversions ---------------------------------------------------------------------------

// Number of beneficiaries of a Vitale answer (groups 104 with a field 14).
int BeneficiairesReponse(std::string_view reponse);

// Converts the answer |reponse| into the card image (layout above) for the
// reference date |dateReference| (YYYYMMDD number, 0 when none: no period
// covers). *carte gets a zone of the answer's size. False when the result does
// not fit or the answer is malformed (nothing kept).
bool ConvertirReponseVitale(std::string_view reponse, long dateReference, TamponSsv* carte);

// Rebuilds a rights image from a card image: the inverse of the conversion
// (group 4 -> 101 fields 7 to 13; group 5 -> 104 with the address split
// again, then 105 (open period for "O", or the AMO periods of group 7), 106
// (coverage code with its periods of group 7, open otherwise), 107 (fields 11,
// 13), 108 (open period for "O"); group 6 -> 110; group 7 -> 103 and the
// service code, individual number and attending doctor of 104). |capacite|:
// the zone's capacity (0: three times the result). False when it does not fit.
bool ReconstruireDroits(std::string_view carte, std::size_t capacite, TamponSsv* droits);

// The birth-date field |champ| of a card that begins with "11": the first two
// characters replaced by the century. YY gives 20YY when not after the year
// of |aujourdhui| (YYYYMMDD), else 19YY; unless |qualite| is 6, a person who
// would be under 16 at |aujourdhui| loses one century. |champ| unchanged when
// it does not begin with "11" or has fewer than 4 characters. The length never
// changes, so the answer can be edited in place.
std::string CorrigerSiecle(std::string_view champ, int qualite, std::string_view aujourdhui);

// ---- Beneficiaries of the card image -------------------------------------------------------

struct Beneficiaire {
  std::string nom, nomNaissance, prenom, adresse, dateNaissance, rangNaissance, qualite;
};
// The beneficiaries of the card image (groups 5 whose field 7 is numeric).
std::vector<Beneficiaire> BeneficiairesCarte(std::string_view carte);

}  // namespace qv

#endif  // QUORVANE_CARDS_IMAGE_VITALE_H_
