// tampon.h - group-and-field buffers: the one byte format of every datum
// exchanged with the SESAM-Vitale libraries.
//
// A buffer is groups one after the other, with no header and no terminator.
// A group is a 2-byte big-endian identifier, the length L of its field area in
// the length encoding, then L bytes of fields; a field is a length in the same
// encoding and that many data bytes. Fields have no identifier: field n of a
// group is its n-th field, counted from 1. The length encoding is one byte
// below 128, else 0x80 + n followed by the value in n bytes, most significant
// first; writers always use the shortest form (129 is 0x81 0x81).
//
// Stands in for the module's in-place buffer routines. Guarantees, beyond the
// format: every length read is checked against the bytes left, so a truncated
// or lying buffer reads as "absent", never past its end; a buffer knows its
// capacity and an edit that would not fit is refused before a byte moves, the
// buffer staying byte-identical; numeric fields read as 64-bit; a new group of
// 128 fields or more is refused before anything is shifted. Nothing here
// throws or asserts on data.
//
// Reading works on any std::string_view; editing on a TamponSsv. Buffers
// hold Windows-1252 texts and binary data alike.
#ifndef QUORVANE_SESAM_TAMPON_H_
#define QUORVANE_SESAM_TAMPON_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qv {

// Capacity of the invoice buffer.
inline constexpr std::size_t kCapaciteTamponFacture = 65536;
// Room a builder reserves beyond the data it will put in.
inline constexpr std::size_t kMargeTampon = 1024;
// A new group holds at most this many fields, so that its field-area length
// (k empty fields, k bytes) takes one byte and the group k + 3 bytes.
inline constexpr int kChampsNouveauGroupeMax = 127;
// A numeric field holds at most this many decimal digits.
inline constexpr std::size_t kChiffresNumeriqueMax = 11;
// The largest value a numeric field can hold (11 digits).
inline constexpr int64_t kNumeriqueMax = 99999999999LL;
// A field excerpt keeps this many bytes, then "...".
inline constexpr std::size_t kExtraitChampMax = 28;
// A dump shows this many bytes of each field.
inline constexpr std::size_t kDumpChampMax = 128;
// Mode of AjouterAuChamp that puts the bytes in front of the existing data.
inline constexpr int kAjoutDevant = 1;

// ---- Length encoding --------------------------------------------------------------

// Size of the shortest encoding of |valeur| (1 below 128, else 1 + bytes).
std::size_t TailleLongueur(uint64_t valeur);
// Appends the shortest encoding of |valeur| to |out|.
void EcrireLongueur(uint64_t valeur, std::string* out);
// Reads the length encoded at |pos|, which must end at or before |limite|
// (and within |t|). 0x80 alone (no byte count) is not a length. False when the
// encoding is cut or its value exceeds |limite| (no buffer can hold it); else
// *valeur and *taille (bytes of the encoding, which need not be the shortest).
bool LireLongueur(std::string_view t, std::size_t pos, std::size_t limite, uint64_t* valeur,
                  std::size_t* taille);

// ---- Positions --------------------------------------------------------------------

// A group as read at a position. Valid only when LireGroupe said so: then its
// identifier, length and field area lie wholly inside the buffer.
struct GroupeLu {
  std::size_t debut = 0;           // offset of the identifier
  uint16_t ident = 0;              // identifier
  std::size_t tailleLongueur = 0;  // bytes of the length encoding (at debut + 2)
  std::size_t longueur = 0;        // L, bytes of the field area
  std::size_t champs = 0;          // offset of the field area
  std::size_t suivant = 0;         // offset after the group: champs + L
};

// A field as read inside a field area.
struct ChampLu {
  std::size_t debut = 0;           // offset of its length
  std::size_t tailleLongueur = 0;  // bytes of the length encoding
  std::size_t longueur = 0;        // bytes of data
  std::size_t donnees = 0;         // offset of the data
  std::size_t suivant = 0;         // offset after the field
};

// The group at |pos| (identifier, field-area length, next group). False when
// fewer bytes are left than the group claims.
bool LireGroupe(std::string_view t, std::size_t pos, GroupeLu* g);
// The field at |pos| of a field area ending at |fin| (field length, data,
// next field). False when the field runs past |fin|.
bool LireChamp(std::string_view t, std::size_t pos, std::size_t fin, ChampLu* c);
// Field |numero| (from 1) of group |g|; false when the group has fewer well
// formed fields.
bool ChampDuGroupe(std::string_view t, const GroupeLu& g, int numero, ChampLu* c);
// True when the whole buffer is groups whose field areas are exactly fields.
// *fin (optional) gets the offset where the first fault starts (the length
// when none).
bool TamponValide(std::string_view t, std::size_t* fin = nullptr);

// ---- Searching --------------------------------------------------------------------
// Searches walk from the start and stop at a malformed group: what lies after
// it is not found.

// Offset of occurrence |occurrence| (from 1) of group |ident|, or t.size().
std::size_t PositionGroupe(std::string_view t, uint16_t ident, int occurrence);
// 1 when that occurrence exists, else 0.
int GroupeExiste(std::string_view t, uint16_t ident, int occurrence);
// Offset of the |occurrence|-th group whose identifier / |bloc| equals
// |ident| / |bloc| (integer division), or t.size(); t.size() when |bloc| is 0.
std::size_t PositionGroupeFamille(std::string_view t, uint16_t ident, int bloc, int occurrence);
// Field |numero| of occurrence |occurrence| of group |ident|: 1 and *c, else 0.
int LireChampGroupe(std::string_view t, uint16_t ident, int occurrence, int numero, ChampLu* c);
// The same, giving the field's data.
int LireDonneesChamp(std::string_view t, uint16_t ident, int occurrence, int numero,
                     std::string_view* donnees);
// 1 and *valeur when the field exists and holds 1 to 11 decimal digits; else 0
// and *valeur 0 (an empty field is not a number).
int LireChampNumerique(std::string_view t, uint16_t ident, int occurrence, int numero,
                       int64_t* valeur);
// Calls |rappel|(identifier, offset, bytes from the offset to the end) for
// each group in order until it returns true. False when a malformed group
// stopped the walk.
bool ParcourirGroupes(std::string_view t,
                      const std::function<bool(uint16_t, std::size_t, std::size_t)>& rappel);

// ---- Labels and dump ---------------------------------------------------------------

// "%4.4d-%d" (identifier, field number in its group) of the |n|-th field of the
// buffer (from 1, counted across groups); false and empty when there is none.
bool LibelleChamp(std::string_view t, int n, std::string* libelle);
// The data of the |n|-th field of the buffer, cut to kExtraitChampMax bytes
// followed by "..." when longer; false and empty when there is none.
bool ExtraitChamp(std::string_view t, int n, std::string* extrait);
// "%4.4d" (identifier) of the |n|-th group of the buffer; false when none.
bool LibelleGroupe(std::string_view t, int n, std::string* libelle);

// The dump of the trace pane, group by group:
//   "\n\nIdent. Structure = %d, (longueur = %3.3lu)" then per field
//   "\nChamp %3.3d, (%3.3lu)  <" its first kDumpChampMax bytes ">".
// With |detail| the lines start with the group's rank ("%3.3d :  ") and the
// field's rank in the whole buffer. A malformed rest ends the dump with
// "\n\nDonnées illisibles : offset %d, %d octets".
std::string TexteDump(std::string_view t, bool detail);
// One field: "\nStruct %4.4d (#%d) Champ %3.3d, (%3.3lu)  <" (identifier,
// occurrence, field number, length), its first kDumpChampMax bytes and ">".
// False and empty when the field does not exist.
bool TexteDumpChamp(std::string_view t, uint16_t ident, int occurrence, int numero,
                    std::string* texte);

// ---- Editing ------------------------------------------------------------------------

// A buffer edited in place: its bytes (size() is its length) and the most
// bytes it may hold. Edits never let octets.size() exceed capacite.
struct TamponSsv {
  std::string octets;
  std::size_t capacite = 0;
};

// An empty buffer of |capacite| bytes, its room reserved at once.
TamponSsv NouveauTampon(std::size_t capacite);

// Outcome of an edit. Only Faite changes the buffer; *variation (optional)
// gets the change of length (0 unless Faite).
enum class Edition {
  Faite,     // done
  Absente,   // the group or field does not exist: nothing changed
  Place,     // the result would exceed the capacity: nothing changed
  Invalide,  // malformed buffer or argument (k outside 1-127, negative value): nothing changed
};

// Appends a group |ident| of |k| empty fields (the building pattern: create
// each group with the fields its reader expects, then set those that carry a
// value). The size written is k + 3 below 128 fields; k from 1 to 65535.
Edition CreerGroupe(TamponSsv& t, uint16_t ident, int k, long* variation = nullptr);

// Replaces the data of field |numero| of occurrence |occurrence| of |ident|,
// rewriting the field's and the group's lengths (and shifting the rest when
// their encodings change size).
Edition DefinirChamp(TamponSsv& t, uint16_t ident, int occurrence, int numero,
                     std::string_view octets, long* variation = nullptr);
// The same for the group that starts at |posGroupe| (a builder that has just
// created it knows where it is, and saves the walk).
Edition DefinirChampA(TamponSsv& t, std::size_t posGroupe, int numero, std::string_view octets,
                      long* variation = nullptr);
// Writes |valeur|'s decimal digits (shortest form; 0 is "0"). Invalide when
// negative or above kNumeriqueMax, which could not be read back.
Edition DefinirChampNumerique(TamponSsv& t, uint16_t ident, int occurrence, int numero,
                              int64_t valeur, long* variation = nullptr);
// Adds |octets| to the field's data: in front with mode kAjoutDevant, behind
// with any other mode.
Edition AjouterAuChamp(TamponSsv& t, uint16_t ident, int occurrence, int numero, int mode,
                       std::string_view octets, long* variation = nullptr);
Edition AjouterAuChampA(TamponSsv& t, std::size_t posGroupe, int numero, int mode,
                        std::string_view octets, long* variation = nullptr);
// Removes the whole group; *variation is minus its size.
Edition SupprimerGroupe(TamponSsv& t, uint16_t ident, int occurrence, long* variation = nullptr);

// Insert a group |nouvelIdent| of |k| empty fields (k + 3 bytes): before
// occurrence |occurrence| of |ident|, or at the end when it is absent (Invalide
// when a malformed group stands before the end, where it could not be found
// again). With k
// outside 1 to kChampsNouveauGroupeMax nothing moves, the result is Invalide,
// and for k of 128 or more the box "Erreur interne" titled
// "SSV_Insert_struct_before" is shown, as the system did.
Edition SSV_Insert_struct_before(TamponSsv& t, uint16_t ident, int occurrence, uint16_t nouvelIdent,
                                 int k, long* variation = nullptr);
// The same at |offset|, which must be the start of a group or the end of the
// buffer (Invalide otherwise). Its box is titled "SSV_Insert_struct_before".
Edition InsererGroupeA(TamponSsv& t, std::size_t offset, uint16_t nouvelIdent, int k,
                       long* variation = nullptr);
// The same after that group (at the end when it is absent); its box is titled
// "SSV_Insert_struct_after".
Edition SSV_Insert_struct_after(TamponSsv& t, uint16_t ident, int occurrence, uint16_t nouvelIdent,
                                int k, long* variation = nullptr);

}  // namespace qv

#endif  // QUORVANE_SESAM_TAMPON_H_
