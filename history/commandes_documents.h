// commandes_documents.h - the commands that print the documents of an
// invoice: receipt (80, 81), examination voucher (82, 982), FSE and DRE
// duplicates (84, 85), quote (985), prescription sheet (882) and the
// duplicates of every invoice in error (83); and the reprint of a stored
// invoice's print data.
//
// Each reads the invoice from the print record. A duplicate settles its
// invoice's descriptor only once its output exists (duplicata.h).
#ifndef QUORVANE_HISTORY_COMMANDES_DOCUMENTS_H_
#define QUORVANE_HISTORY_COMMANDES_DOCUMENTS_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/copydata_public.h"
#include "dispatch/commandes.h"
#include "history/sortie_documents.h"
#include "invoicing/etats.h"

namespace qv {

inline constexpr std::string_view kManqueFacture = "Il manque la facture correspondante";
inline constexpr std::string_view kManqueFSE = "Il manque la FSE correspondante";
inline constexpr std::string_view kManqueDRE = "Il manque la DRE correspondante";

// The text pane a shown document goes to.
inline constexpr int kPanneauDocument = 0x4451;  // "DQ"

std::vector<LigneCommande> CommandesDocuments();

// The print data of the stored invoice |numero| of |dossier| into *r: from
// File<n>.inf, else from the folder's archives ("Fact<date>.tar", then any
// "*.tar"). A missing or unreadable file leaves *r as it was: false with *err.
bool ChargerDonneesFacture(std::string_view dossier, std::string_view numero,
                           qv_contexte_facture* r, std::string* err);

// The duplicate of part |p| of the record |r| for the invoice |numero| of
// |dossier|: checked, printed, and its descriptor settled once the output
// exists. False with the error reported (titled as the document).
bool ImprimerDuplicata(const qv_contexte_facture& r, std::string_view dossier,
                       std::string_view numero, Partie p, IssueImpression* issue = nullptr);

}  // namespace qv

#endif  // QUORVANE_HISTORY_COMMANDES_DOCUMENTS_H_
