// prix.h - pricing one act of the invoice in progress: unit price,
// majorations, theoretical base, reimbursement base, rate, AMO amount and
// out-of-pathway deduction, written into the act's groups; the CCAM base
// asked of the SRT library; the "PAV" adjustment after all acts.
//
// Guarantees: amounts are signed 64-bit cents and coefficients hundredths,
// computed in integers (real amounts rounded to the nearest cent, halves
// up); an AMO amount is never below 0. A price that cannot be found warns
// and counts 0, as the tariffs say; a rate that cannot be determined, or a
// table line that does not read, refuses the act with its message and
// leaves the buffer unchanged.
#ifndef QUORVANE_INVOICING_PRIX_H_
#define QUORVANE_INVOICING_PRIX_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "invoicing/regles.h"
#include "platform/texte.h"
#include "sesam/tampon.h"

namespace qv {

using namespace plat::litteraux;

// A message of the pricing: a warning lets it go on, an error refuses.
struct MessagePrix {
  std::string message, titre;
  bool erreur = false;
};

// What pricing one act found, every amount in cents.
struct PrixActe {
  int64_t prixUnitaire = 0;  // P
  int64_t majoration = 0;    // M
  int64_t theorique = 0;     // T, 1600 field 10
  int64_t base = 0;          // B
  int64_t base2020 = 0;      // group 2020 field 2
  int taux = 0;              // percent
  int64_t amo = 0;           // A - D
  int64_t deduction = 0;     // D
  std::string exoneration;   // when the rate was raised to 100
  std::string couverture;    // the pseudo coverage code, when one was taken
  std::string trace;         // the pricing trace
  std::vector<MessagePrix> messages;
};

// The settings the pricing reads, from the configuration and the act list.
struct ReglagesPrix {
  std::string source;  // the act list ("": none)
};

// The unit price of |acte| in *p, warnings in p->messages.
void PrixUnitaire(const VueFacture& vue, const ActeFacture& acte, const ReglagesPrix& r,
                  PrixActe* p);

// The rate of |acte| (its coverage and the raise to 100 %): false
// with an error message in p->messages when it cannot be determined.
bool TauxActe(const VueFacture& vue, int indice, PrixActe* p);

// The care-pathway situation code of care out of the pathway.
inline constexpr std::string_view kParcoursHors = "10";

// The care pathway of the invoice from key "Code_PdS" of section "MT" (the
// act list's, else the configuration's): its two-digit situation code into
// group 1100 field 7 and, in field 8, "H" for care out of the pathway
// (kParcoursHors), which the deduction follows; "" otherwise. Nothing
// changes when no code is given. False when the buffer refuses the edit
// (|t| unchanged).
bool RenseignerParcours(TamponSsv& t, const ReglagesPrix& r);

// The out-of-pathway deduction rate R (percent) for the invoice.
int TauxDeduction(const VueFacture& vue, const ReglagesPrix& r);

// Prices act |indice| of |vue| into *p without writing anything. False when
// an error refuses it.
bool CalculerPrix(const VueFacture& vue, int indice, const ReglagesPrix& r, PrixActe* p);

// Prices act |acte| of detail group |detail| in |t| and writes the results.
// False with the error in *message and its title in *titre (when given;
// |t| unchanged). *trace (when given) gets the pricing trace.
bool TarifierActeFacture(TamponSsv& t, int acte, uint16_t detail, const ReglagesPrix& r,
                         std::vector<MessagePrix>* messages, std::string* message,
                         std::string* trace = nullptr, std::string* titre = nullptr);

// The "PAV" adjustment: each "PAV" act lowers the AMO amount of the act
// before it by the PAV price (floored at 0) unless that act is exonerated
// "4", "5" or "9", or is itself a "PAV", or there is none; records 53
// against each act whose amount changed. It works on the amounts as priced,
// so closing again after a refusal does not lower them twice. Messages into
// *messages; false when the buffer cannot take the change (|t| unchanged).
bool AjusterPAV(TamponSsv& t, const ReglagesPrix& r, std::vector<MessagePrix>* messages);

// The invoice exoneration of the CCAM acts, asked of the SRT rule
// "C-ExoFacture" with every CCAM act of |t|: each group 3431 of the answer
// (act number, exoneration letter) gives its act's exoneration (1600 field
// 7). Nothing changes when no act is CCAM, the library is not loaded or the
// rule cannot be applied; the call is traced into *trace. False only when
// the buffer cannot take the change (|t| unchanged).
bool ExonererFactureCcam(TamponSsv& t, std::string* trace);

// The PAV price: "Tarifs"/"PAV" of the configuration, else table "Tarifs",
// else 2,400 cents.
int64_t PrixPAV();

}  // namespace qv

#endif  // QUORVANE_INVOICING_PRIX_H_
