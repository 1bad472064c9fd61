// documents_texte.h - the text documents drawn from the print record: the
// receipt ("QUITTANCE") and the examination voucher ("BON D'EXAMEN").
//
// Each is a list of lines, shown in a text pane or laid out as PDF pages by
// the text-pane rendering. Amounts are computed in cents.
#ifndef QUORVANE_HISTORY_DOCUMENTS_TEXTE_H_
#define QUORVANE_HISTORY_DOCUMENTS_TEXTE_H_

#include <string>
#include <vector>

#include "core/copydata_public.h"

namespace qv {

// The receipt's line of acts lists at most this many distinct (act, rate)
// pairs; the line after them says how many were left out.
inline constexpr std::size_t kPairesQuittanceMax = 334;

std::vector<std::string> LignesQuittance(const qv_contexte_facture& r);
std::vector<std::string> LignesBonExamen(const qv_contexte_facture& r);

}  // namespace qv

#endif  // QUORVANE_HISTORY_DOCUMENTS_TEXTE_H_
