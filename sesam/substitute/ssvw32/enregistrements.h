// enregistrements.h - the record layout of what the substitute SSV library
// formats: invoices (FSE/DRE), lots, transmission-file header and trailer,
// acknowledgements (ARL). Everything is deterministic: the same input gives
// the same bytes, so tests can check them field by field.
//
// Every file is a sequence of 128-byte records of Windows-1252 text; a record
// starts with its type, then fixed-width fields: texts left-aligned and
// padded with spaces, numbers right-aligned and padded with zeros; the rest
// of the record is spaces. Positions below are 1-based.
//
// Invoice file (FSE or DRE), records A B C D... E Z:
//   A header     2-10 invoice number, 11-22 date and time YYYYMMDDhhmm,
//                23-30 professional number, 31 its key, 32 securing mode,
//                33-35 "FSE" or "DRE", 36 usage (R real, T test, D demo),
//                37 invoice-to-create letter
//   B seal       2 "S" secured / "N" not yet (mode "4"), 3 situation digit,
//                4-19 seal (16 hex digits, see Sceau), 20-27 professional
//                number that sealed
//   C patient    2-3 regime, 4-6 fund, 7-10 centre, 11-18 birth date,
//                19-20 quality, 21-29 coverage code, 30-59 and 60-89
//                beneficiary fields 1 and 2, 90-99 complementary body
//   D act        2-4 act number, 5-8 detail group, 9-16 date, 17-22 act
//                code, 23-28 coefficient x 100, 29-30 quantity, 31-38 fees,
//                39-46 base, 47-49 rate, 50-57 AMO, 58-65 AMC, 66 majoration
//                letter, 67 at home
//   E totals     2-4 act count, 5-14 fees, 15-24 AMO, 25-34 fees minus AMO,
//                35-44 AMC, 45-54 AMC in tiers payant
//   Z trailer    2-6 record count of the file (A to Z)
// The seal of an invoice covers record A, the records after B and the
// sealing professional's number and situation digit.
//
// Lot (group 11/91 field 1): L, the invoice files as given, S, Y:
//   L header     2-4 lot number, 5-16 date, 17-18 emitter type, 19-32
//                emitter number, 33-44 approval number, 45-48 invoice count,
//                49-51 "FSE"/"DRE", 52 series indicator
//   S seal       2-17 seal of L and the invoices, 18-25 professional number,
//                26 situation digit
//   Y trailer    2-4 lot number, 5-10 record count of the lot (L to Y)
//
// Transmission file: header record "000" (4-11 file name, 12-23 date, 24-26
// lot count, 27-36 byte total, 37-38 application, 39-40 destination type,
// 41-54 destination number, 55-56 emitter type, 57-70 emitter number,
// 71-107 message, 108-110 "FSE"/"DRE") and trailer record "999" (4-11 file
// name, 12-14 lot count, 15-24 byte total).
//
// Acknowledgement read by SSV_TraduireARL: record "000" (4-17 emitter
// number, 18-31 destination number, 32-43 date), one record "200" per lot
// (4 kind, "2" for an FSE lot, 5-7 lot number, 8-19 lot date, 20-29 code,
// blank when accepted, 30-128 text), record "999" (4-8 count of "200"
// records).
#ifndef QUORVANE_SESAM_SUBSTITUTE_SSVW32_ENREGISTREMENTS_H_
#define QUORVANE_SESAM_SUBSTITUTE_SSVW32_ENREGISTREMENTS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvsub {

inline constexpr std::size_t kTailleEnregistrement = 128;

// One record being written.
class Enregistrement {
 public:
  explicit Enregistrement(std::string_view type) : octets_(type) {}
  // A text field: cut or padded with spaces to |largeur|.
  void texte(std::string_view valeur, std::size_t largeur);
  // A number: zeros in front to |largeur|; false (and spaces) when negative
  // or too wide.
  bool nombre(int64_t valeur, std::size_t largeur);
  // The record padded with spaces to kTailleEnregistrement.
  std::string fin() const;

 private:
  std::string octets_;
};

// 16 upper-case hexadecimal digits of the 64-bit FNV-1a hash of |octets|.
std::string Sceau(std::string_view octets);

// The records of |fichier|; false when its size is not a multiple of 128.
bool Enregistrements(std::string_view fichier, std::vector<std::string_view>* r);

// Field at 1-based |position| of |largeur| bytes, trailing spaces removed.
std::string ChampFixe(std::string_view enregistrement, std::size_t position, std::size_t largeur);

// Cuts |octets| into invoice files, each from an "A" record to its "Z"
// record whose count matches; false when the bytes are anything else.
bool DecouperFactures(std::string_view octets, std::vector<std::string_view>* factures);

// ---- Reading the input buffers ----------------------------------------------------

// The data of a field, or empty when it is absent.
std::string TexteChamp(std::string_view t, uint16_t ident, int occurrence, int numero);

// The code naming a faulty field: 0x9000 + the field's rank in the whole
// buffer (from 1), or 0xB000 + |ident| when the group is absent (0xB000 + the
// identifier also when the field is beyond the group's last).
uint16_t ErreurChamp(std::string_view t, uint16_t ident, int occurrence, int numero);

// The usage letter of this installation: the first byte of the file "usage"
// of the data directory when it is "T" or "D", else "R".
char Usage();

}  // namespace qvsub

#endif  // QUORVANE_SESAM_SUBSTITUTE_SSVW32_ENREGISTREMENTS_H_
