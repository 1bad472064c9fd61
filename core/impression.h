// impression.h - the invoice print record: what the front panel shows and the
// printed documents draw about the current practitioner, patient and invoice.
//
// Stands in for the module's one in-memory print record and for its saved
// form, the print data file File<n>.inf of the invoice folder. The record is
// held exactly as the block a calling program receives by WM_COPYDATA
// (copydata_public.h), so sending it is sending its bytes. The command
// handlers fill it field by field through the front panel's message 1025;
// the states of the three lights (messages 1026 and 1028) are the state words
// that begin the practitioner, beneficiary and invoice sub-records.
//
// Guarantees:
// - A text is stored only when it is shorter than its field (the width counts
//   the terminating NUL); one that does not fit leaves the record unchanged,
//   never cut, never past its field. Appends and list items obey the same rule
//   for the whole result.
// - Every text field of the record stays NUL-terminated inside its width; the
//   one-character flags and the two rights indicators are plain characters.
// - The print data file is written atomically (a crash leaves no torn file),
//   and read only when it is exactly the size of its layout: a short or
//   oversized file is refused without reading past its end.
//
// Choices where the panel's table leaves a separator unsaid (plain ones):
// - the insured's number and the beneficiary's own number (kinds 28, 35, 47)
//   append with no separator: the key follows the 13 characters of the number,
//   and 13 + 2 characters fit only so;
// - the birth dates (kinds 30, 49) append after a blank;
// - kind 33 appends a blank (when the name is not empty), "(", the text, ")";
// - the complementary organisation appends after " " (59), " - " (60),
//   " / " (61) and ", " (67); its routing (62, 63) after a blank;
// - the act list: 81 starts a new item (a "+" after a list that is not empty),
//   82 adds the text as one item, 83 appends the text to the last item as it
//   is and 84 after a blank (when that item is not empty);
// - kinds 86 and 88, which the table gives the same lists as 85 and 87 without
//   another effect, add one item as those do; an empty tooth number (85, 86)
//   adds a blank item so the list keeps one item per act;
// - removing the last item cuts at the last "+" (the "," that readers also
//   take as a separator is left alone, since acts may carry decimal commas).
//
// The print data file: only the layout of version "1.54.00" is known and
// written. The layouts of the earlier versions (1.31.00 to 1.44.00) are not
// documented, so such a file is refused with an error that names its version,
// as is any other version.
#ifndef QUORVANE_CORE_IMPRESSION_H_
#define QUORVANE_CORE_IMPRESSION_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/copydata_public.h"

namespace qv {

// ---- The record ------------------------------------------------------------------

struct EtatImpression {
  // The print record, byte for byte the block sent to the calling program:
  // ps, benef, assu, fse, mt, hon; state words in the host's order, which is
  // little-endian (checked at compile time).
  qv_contexte_facture enreg;
};

extern EtatImpression g_impression;

// Back to an empty record: every field and every light cleared.
void ReinitialiserImpression();

// The record as the 34,960-byte block of the WM_COPYDATA message.
std::string BlocContexteFacture();

// ---- Message 1025: the kinds --------------------------------------------------------

// A status message is kept only when shorter than this (kinds 2 and 3).
inline constexpr std::size_t kStatutMax = 128;

// Kinds that clear a sub-record (with its light for 11, 21 and 71).
inline constexpr int kGenreViderPS = 11;
inline constexpr int kGenreViderBenef = 21;
inline constexpr int kGenreViderAssu = 41;
inline constexpr int kGenreViderFse = 71;
inline constexpr int kGenreViderMt = 101;
inline constexpr int kGenreViderHon = 111;

// What a message 1025 did.
enum class EffetPanneau {
  Ignore,      // unknown kind, or a text that does not fit: nothing changed
  Silencieux,  // a field changed; the next redraw shows it
  Redessiner,  // kinds 0 to 3 and the clears: the panel redraws and mirrors itself
};

// Applies kind |genre| with |texte| (up to its first NUL) to the record |r|.
// Handles every kind that touches the record; the status kinds (0 to 3) and
// unknown kinds leave it alone and answer Ignore.
EffetPanneau AppliquerMessagePanneau(qv_contexte_facture& r, int genre, std::string_view texte);

// Message 1025 on the module: kind 0 asks for a redraw, 1 clears the status
// line, 2 and 3 set it (3 in the error colour; a text of kStatutMax characters
// or more is ignored); every other kind goes to g_impression, and the lights
// of the main window follow the state words a clear resets.
EffetPanneau AppliquerMessagePanneau(int genre, std::string_view texte);

// True for the kinds whose effect is shown at once and mirrored to the
// calling program (0 to 3 and the clears).
bool GenreRedessine(int genre);

// ---- Messages 1026 and 1028: the lights -----------------------------------------------

inline constexpr int kFeuPS = 10;       // the CPS light: state word of ps
inline constexpr int kFeuCV = 20;       // the Vitale light: state word of benef
inline constexpr int kFeuFacture = 70;  // the invoice light: state word of fse
// Bit of the low word that forces the state to 0.
inline constexpr uint32_t kFeuEteindre = 0x8000;

// Message 1026: light |feu| gets the state in the low word of |etatEtMaximum|,
// capped at the maximum in the high word (1 when 0); bit kFeuEteindre of the
// low word forces 0. The main window's CPS and Vitale lights follow. False
// for an unknown light (nothing changes).
bool FixerFeu(int feu, uint32_t etatEtMaximum);

// Message 1028: the state of light |feu| (0 for an unknown light).
uint32_t EtatFeu(int feu);

// ---- The print data file File<n>.inf ---------------------------------------------------

inline constexpr std::string_view kVersionDonneesImpression = "1.54.00";
// Its exact size: the version with its NUL, then every saved field.
inline constexpr std::size_t kTailleDonneesImpression = 34226;

// The bytes of the print data file for |r|: the version and its NUL, then the
// fields in the documented order, state words 32-bit little-endian, texts
// whole. The national identifier and the fields the insured shares only in
// memory with the beneficiary's layout are not saved.
std::string DonneesImpression(const qv_contexte_facture& r);

// Reads |octets| as a print data file into |*r|, cleared first. Refused, with
// |*r| left as it was: a size other than kTailleDonneesImpression, a version
// other than kVersionDonneesImpression (an earlier version is named as such),
// a text field without its terminating NUL.
bool AnalyserDonneesImpression(std::string_view octets, qv_contexte_facture* r, std::string* err);

// Writes the print data file of |r| at |chemin|: with |remplacer| it replaces
// any file of that name atomically, otherwise it is created only when no file
// of that name exists (and fails when one does). A record with a text field
// that lost its terminator is refused rather than saved unreadable.
[[nodiscard]] bool EcrireDonneesImpression(std::string_view chemin, const qv_contexte_facture& r,
                                           bool remplacer, std::string* err);

// Reads the print data file at |chemin| into |*r| (see AnalyserDonneesImpression);
// a file larger than the layout is refused before it is read.
bool LireDonneesImpression(std::string_view chemin, qv_contexte_facture* r, std::string* err);

}  // namespace qv

#endif  // QUORVANE_CORE_IMPRESSION_H_
