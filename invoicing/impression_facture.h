// impression_facture.h - the invoice's parts of the print record: what the
// front panel shows of the invoice in progress and what its stored print
// data file keeps.
//
// The invoice, treating-doctor and amount parts (fse, mt, hon) are filled
// through the front panel's message 1025, as every other part is: each time
// the invoice's results are written for the caller (an act added or deleted,
// the closing), its parts are cleared and filled again whole from the
// invoice buffer and the contents of "Facture.par", so that they never keep
// an act the invoice no longer holds. The stored invoice's number and the
// invoice light (70, green: "Facture réalisée") follow the store.
//
// Choices where the record's table leaves the form open:
// - the invoice and accident dates (9 characters) are DD/MM/YY, the
//   prescription date (11) DD/MM/YYYY, the act dates DD/MM/YYYY;
// - an act's item of `actes` is its code (the CCAM code for a CCAM act)
//   followed by a blank and its coefficient when that is not 1, "/2" kept;
// - `codes` holds the refined codes of an act, joined with "-";
// - an empty per-act value is sent as one blank, so that every list keeps
//   one item per act (the panel drops an empty first item);
// - `rmo` has no source in the invoice: a blank per act;
// - `type_num` and `psexec_num` have no kind of message 1025 and stay empty.
#ifndef QUORVANE_INVOICING_IMPRESSION_FACTURE_H_
#define QUORVANE_INVOICING_IMPRESSION_FACTURE_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/copydata_public.h"
#include "platform/profil.h"

namespace qv {

// Kinds of message 1025 with their texts, in the order they are sent.
using MessagesImpression = std::vector<std::pair<int, std::string>>;

// The messages that fill fse, mt and hon whole: a clear of each (the invoice
// light with fse), then the header of the open invoice |t| (its header and
// act groups present), the caller's |dossier| and tiers-payant digit
// |chiffreTiersPayant|, then one item per act from the per-act lists of
// |listes| ("Facture.par" in list form), then the treating doctor and the
// totals that |facture| ("Facture.par") holds, when it holds them.
MessagesImpression MessagesImpressionFacture(std::string_view t, std::string_view dossier,
                                             int chiffreTiersPayant,
                                             const plat::DocumentProfil& facture,
                                             const plat::DocumentProfil& listes);

// Sends |messages| to the front panel (message 1025), in order.
void EnvoyerImpressionFacture(const MessagesImpression& messages);

// |r| as an invoice stored under |numero| on the date of the invoice buffer
// |t| (group 1110 field 3): its number and date set, its invoice state 1.
void ImpressionFactureStockee(qv_contexte_facture* r, std::string_view numero, std::string_view t);

// The invoice |numero| (buffer |t|) is stored: the panel shows its number and
// date, and the invoice light turns green.
void MarquerFactureRealisee(std::string_view numero, std::string_view t);

}  // namespace qv

#endif  // QUORVANE_INVOICING_IMPRESSION_FACTURE_H_
