// assistance_sts.h - command 60, the complementary-pricing assistance of
// the pricing library on the open invoice, which the closing also offers
// when its complementary pricing fails.
#ifndef QUORVANE_INVOICING_ASSISTANCE_STS_H_
#define QUORVANE_INVOICING_ASSISTANCE_STS_H_

#include <string_view>

namespace qv {

// The choice form of the assistance: its two boxes.
inline constexpr std::string_view kTitreChoixAssistance = "Assistance STS - choix des actes";
inline constexpr int kIdChoixAssistance = 740;
// The call reason of the assistance asked by the user.
inline constexpr char kMotifAssistance = 1;
inline constexpr std::string_view kTitreErreurSTS = "Erreur de tarification STS";

// True when an invoice is open; otherwise says that acts must be prepared
// first ("Erreur de définition des actes") and answers false.
bool ExigerFactureOuverte();

// Command 60: the STS complementary-tarification assistant on the open
// invoice, every act at once or one by one.
void AssistanceSTS();

}  // namespace qv

#endif  // QUORVANE_INVOICING_ASSISTANCE_STS_H_
