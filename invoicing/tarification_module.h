// tarification_module.h - the module's own tarification: the rules engine
// and the pricing of every act from the reference tables, behind the
// interface the invoice building calls.
//
// Questions and warnings go through the module's reports (shown, or
// recorded in "Erreurs.par" section "Signalements" during a caller's
// interaction); each rule error goes through the error report with its rule
// code; records (rules forced, warnings with a consequence) are kept against
// the act as groups 1871 {act number, code}, which closing removes.
#ifndef QUORVANE_INVOICING_TARIFICATION_MODULE_H_
#define QUORVANE_INVOICING_TARIFICATION_MODULE_H_

#include "invoicing/regles.h"
#include "invoicing/tarification.h"

namespace qv {

class TarificationModule : public Tarification {
 public:
  bool verifierActe(TamponSsv& facture, int acte, uint16_t detail, std::string* message) override;
  bool tarifierActe(TamponSsv& facture, int acte, uint16_t detail, std::string* message,
                    std::string* titre = nullptr) override;
  bool ajusterMontants(TamponSsv& facture,
                       std::vector<std::pair<std::string, std::string>>* avertissements,
                       std::string* message) override;
};

// The answer to a question of the pricing or the rules.
enum class ReponseQuestion { Oui, Non, Interrompue };

// Asks a yes/no question whose answer decides an amount or a refusal: shown
// at the desk; in a caller's interaction with dialog capture on, exported as
// a dialog ("Oui" its OK, "Non" its cancel) that the next launch answers
// (Interrompue while the answer is awaited: the interaction ends in error);
// otherwise answered |defaut|, the box's default button. Every answer is
// recorded in "Signalements", and one not asked goes to the journal too.
ReponseQuestion QuestionTarification(std::string_view message, std::string_view titre, bool defaut);

// The one instance the module installs.
TarificationModule& TarificationDuModule();

// The dialogue of the rules for the interaction in progress: silent during a
// caller's interaction, questions and warnings through the module's reports.
DialogueRegles DialogueDuModule();

}  // namespace qv

#endif  // QUORVANE_INVOICING_TARIFICATION_MODULE_H_
