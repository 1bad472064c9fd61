// rapprochement.h - matching one entry of a payment history with an invoice
// by hand (command 86 of the payment history).
//
// The amounts are read from the payment history's own entry, in cents, never
// from the text a pane shows. An entry already matched is refused, so one
// payment never reaches two invoices. Both descriptors change under their
// folders' locks, each replaced atomically, the invoice first: the invoice
// keeps the entry's name in its "Rapprochement" list, so a run interrupted
// between the two writes, run again, only finishes the payment history and
// never pays the invoice twice.
#ifndef QUORVANE_HISTORY_RAPPROCHEMENT_H_
#define QUORVANE_HISTORY_RAPPROCHEMENT_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

// What the user is asked about, read from the entry.
struct EntreePaiementLue {
  std::string section;   // the payment history's section (its reference)
  std::size_t rang = 0;  // 0-based index in its Liste
  std::string entree;    // the Liste entry
  std::string date;      // the payment's Date (YYYYMMDD)
  std::string info;      // its Info
  int64_t amo = 0, amc = 0;
};

// Outcome of a matching.
enum class IssueRapprochement {
  Fait,
  Rien,            // both amounts are zero, or no such entry
  DejaRapproche,   // the entry names an invoice already
  FactureAbsente,  // the invoice has no sent file, or no descriptor
  AmoSurDre,       // "Impossible d'affecter un retour AMO sur une DRE"
  Echec,           // a file could not be changed (*err)
};

// The |k|-th entry (1-based, counting only entries whose number starts with
// |filtre| when it is not empty) of the payment history |section| in
// |dossierReception|. False when there is none.
bool LireEntreePaiement(std::string_view dossierReception, std::string_view section,
                        std::string_view filtre, std::size_t k, EntreePaiementLue* e);

// Applies entry |e| to invoice |numero| of |dossierFactures|, then writes the
// invoice number over the entry's first nine characters.
IssueRapprochement Rapprocher(std::string_view dossierReception, const EntreePaiementLue& e,
                              std::string_view dossierFactures, std::string_view numero,
                              std::string* err);

}  // namespace qv

#endif  // QUORVANE_HISTORY_RAPPROCHEMENT_H_
