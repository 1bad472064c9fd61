// instantane.h - the invoice snapshot File<n>.ssv: the SESAM-Vitale data an
// invoice was built from, kept beside it.
//
// The file is a sequence of group-and-field buffers in sections. A section is
// opened and closed by a marker: a one-group buffer of group 0 whose field 1
// is the marker text, in Windows-1252 ("«««CV" ... "CV»»»", bytes 0xAB and
// 0xBB). The card section starts a new file (the previous snapshot kept as
// File<n>.ssv.bak, for the restore after a failed formatting); the others are
// only ever appended, so a reader takes the first section of a kind.
//
// Guarantees: every write replaces the file atomically (the new content is
// written aside and renamed), so an append is whole or not at all and a crash
// leaves the old snapshot or the new one; numbers are nine digits (a shorter
// one is right-aligned over "000000000", anything else is refused). Errors are
// returned with their detail; reporting them is the caller's.
#ifndef QUORVANE_INVOICING_INSTANTANE_H_
#define QUORVANE_INVOICING_INSTANTANE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace qv {

enum class SectionInstantane {
  CV,   // the card data of the invoice's beneficiary
  SSV,  // the invoice buffer
  STS,  // the invoice buffer and the STS result
  RSP,  // the payment-return data
};

// The marker texts of a section ("«««CV", "CV»»»").
std::string MarqueurOuverture(SectionInstantane s);
std::string MarqueurFermeture(SectionInstantane s);
// The marker buffer: group 0, one field holding |texte|.
std::string TamponMarqueur(std::string_view texte);

// What the card section keeps of |carte|: its groups from the first group 101
// up to the first group 104, then the beneficiary's groups, from occurrence
// |rang| of group 104 (from 1) up to the next group 104 or the end.
std::string DonneesCarteInstantane(std::string_view carte, int rang);

// The section |s| of a snapshot's bytes. With both markers: the bytes after
// the first group 0 whose field 1 is (begins with) the opening marker, up to
// the next one that is the closing marker. Without either (snapshots of older
// versions), by the groups:
// - CV: from the first group 101 to the next group 1 when a group 3700 exists,
//   else to the next group 1110;
// - SSV: from group 1110, occurrence 1, 2 or 3 for no, one or two groups
//   3700, to the next group 7000;
// - STS: with one group 3700 from group 1 occurrence 1 to group 1110
//   occurrence 2, with two from group 1 occurrence 2 to group 1110 occurrence
//   3; none without a group 3700;
// - RSP: from the first group 7000.
// A section missing its end runs to the end of the well-formed groups. False
// when the section's start is not there.
bool TrouverSectionInstantane(std::string_view octets, SectionInstantane s,
                              std::string_view* section);

// "File<n>.ssv" and "File<n>.ssv.bak" in |dossier|; "" for a refused number.
std::string CheminInstantane(std::string_view dossier, std::string_view numero);
std::string CheminInstantaneBak(std::string_view dossier, std::string_view numero);

// Starts the snapshot with the card section of |carte| for the beneficiary
// of rank |rang| (setting Rang of "Bénéficiaire" with the overload without it).
// A present snapshot is first copied to File<n>.ssv.bak; without one, a
// leftover .bak is removed, so that a restore never brings back another
// formatting's snapshot.
bool InstantaneSauverCarte(std::string_view dossier, std::string_view numero,
                           std::string_view carte, int rang, std::string* err = nullptr);
bool InstantaneSauverCarte(std::string_view dossier, std::string_view numero,
                           std::string_view carte, std::string* err = nullptr);
// Appends a section holding |contenu| (the file is created when missing).
bool InstantaneAjouterSection(std::string_view dossier, std::string_view numero,
                              SectionInstantane s, std::string_view contenu,
                              std::string* err = nullptr);
// The invoice section, after a successful store.
bool InstantaneAjouterFacture(std::string_view dossier, std::string_view numero,
                              std::string_view facture, std::string* err = nullptr);
// The STS section: the invoice buffer followed by the STS result.
bool InstantaneAjouterSts(std::string_view dossier, std::string_view numero,
                          std::string_view facture, std::string_view sts,
                          std::string* err = nullptr);
// Puts File<n>.ssv.bak back in place of File<n>.ssv when it exists. True when
// done or when there is no .bak.
bool InstantaneRestaurer(std::string_view dossier, std::string_view numero,
                         std::string* err = nullptr);
// The bytes of section |s| of the invoice's snapshot. False when the file or
// the section is missing.
bool InstantaneLireSection(std::string_view dossier, std::string_view numero, SectionInstantane s,
                           std::string* octets, std::string* err = nullptr);

}  // namespace qv

#endif  // QUORVANE_INVOICING_INSTANTANE_H_
