// ligne_historique.h - the history lines of an invoice or a lot, built from
// its descriptor.
//
// One entry of a history list, and of the folder cache that keeps the list
// ready-made, is the object's entry line followed by a line feed, then, for a
// lot, the lines that list its invoices (each starting with 0xFF, so that a
// reader tells them from the next entry), followed by one more line feed.
//
// Entry line: the number, two spaces, nine bytes of state (0xFF, FSE glyph, a
// space or 0xB0, the tab 0xFF 0x80 "6", 0xFF, DRE glyph, a space or 0xB0; a
// lot shows its own glyph and a blank one), then, each when its key is set,
// the tab "<" and the date as DD/MM/YYYY, the tab "N" and the display text
// "Info" (its markers recoloured), and, for the error list only, " - " and the
// refusal label. Markers are those every text pane paints (0xFF and a code).
// Missing keys read as empty, so an unreadable descriptor gives the number
// and two blank glyphs.
#ifndef QUORVANE_INVOICING_LIGNE_HISTORIQUE_H_
#define QUORVANE_INVOICING_LIGNE_HISTORIQUE_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/profil.h"

namespace qv {

// A history line holds at most this many bytes; a longer one is cut there.
inline constexpr std::size_t kLigneHistoriqueMax = 256;
// The descriptor's display text is shown up to this many bytes.
inline constexpr std::size_t kInfoAfficheeMax = 255;
// The lot's invoice-list lines hold this many numbers each.
inline constexpr int kNumerosParLigneLot = 10;

// Bytes of the display markers used in history lines.
inline constexpr char kMarqueur = '\xFF';
inline constexpr char kMarqueurTab = '\x80';
inline constexpr char kMarqueurPuce = '\xA8';
// After a glyph: the part is paid to the practitioner (third-party payment).
inline constexpr char kDegreTiersPayant = '\xB0';

enum class SorteHistorique {
  Facture,  // "hif": the section is the invoice number
  Lot,      // "hil": the section is the lot number
};

enum class VarianteLigne {
  Normale,
  Erreur,  // the list of invoices in error: other colours, the refusal label
};

// The entry line of the object whose descriptor is |d|, main section
// |numero| (which also starts the line). No line feed.
std::string LigneHistorique(const plat::DocumentProfil& d, std::string_view numero,
                            SorteHistorique sorte, VarianteLigne variante = VarianteLigne::Normale);

// The lines that list a lot's invoices, from its "Liste" ("+"-joined
// numbers): "n° " and ten numbers a line separated by " - ", every line
// ending in a line feed. Empty for an empty list.
std::string LignesListeLot(std::string_view liste);

// The whole entry as the history list and the cache hold it: the entry line
// and a line feed, then for a lot its invoice-list lines and one more line
// feed when it has any.
std::string EntreeHistorique(const plat::DocumentProfil& d, std::string_view numero,
                             SorteHistorique sorte);

// The same from the descriptor's bytes, read in one pass for the few keys
// the entry shows (the history list reads thousands of descriptors); the
// result is the one the parsed descriptor gives.
std::string EntreeHistoriqueOctets(std::string_view octets, std::string_view numero,
                                   SorteHistorique sorte);

// The same from the descriptor file at |chemin|; a file that cannot be read
// gives the entry of an empty descriptor.
std::string EntreeHistoriqueFichier(std::string_view chemin, std::string_view numero,
                                    SorteHistorique sorte);

// Whether the invoice belongs in the list of invoices in error: an
// acknowledgement error (an "ErreurFSE" or "ErreurDRE" that is set and does
// not begin with "0") or a payment return other than paid (a "RetourFSE" or
// "RetourDRE" that is set and does not begin with "O").
bool FactureEnErreur(const plat::DocumentProfil& d, std::string_view numero);

// The date DD/MM/YYYY that an entry line shows, or "" when it shows none.
std::string DateLigneHistorique(std::string_view ligne);

}  // namespace qv

#endif  // QUORVANE_INVOICING_LIGNE_HISTORIQUE_H_
