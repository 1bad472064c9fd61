// galss_session.h - the payment-terminal exchange through the GALSS client.
//
// Stands in for the module's patient-payment exchange with the terminal
// behind the reader-access layer. Guarantees: the GALSS client is loaded for
// the exchange only and unloaded at the end whatever happened; the sequence
// is OuvrirSession("QUORCB", resource), DebutExclusivite("<session>:1",
// "QUORCB", resource), Echange(session, 0, the 37-byte request, reply),
// FinExclusivite, FermerSession, each step traced with its code; a session or
// an exclusivity obtained is always given back, also when a later step
// fails; an amount outside 0..99999999 cents is refused before anything is
// loaded.
#ifndef QUORVANE_SESAM_GALSS_SESSION_H_
#define QUORVANE_SESAM_GALSS_SESSION_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

// Code of a payment whose amount cannot be put in a request; nothing called.
inline constexpr uint16_t kCodeMontantGalssInvalide = 0x402;
// Room given to the terminal's reply.
inline constexpr std::size_t kTailleReponseGalss = 256;

struct ResultatPaiementGalss {
  bool accepte = false;  // the reply was "2" followed by a zero byte
  std::string reponse;   // the reply's bytes
};

// Asks the terminal behind reader resource |ressource| for a payment of
// |centimes| cents, with the GALSS client of absolute folder |dossier|.
// Returns the first non-zero code of the sequence (kCodeBibliothequeAbsente
// with *err when the client does not load or lacks an entry point,
// kCodeMontantGalssInvalide for a bad amount), else 0 with *resultat filled.
// Codes of the closing steps are traced but do not turn an answered exchange
// into a failure.
uint16_t PaiementGalss(std::string_view dossier, std::string_view ressource, int64_t centimes,
                       ResultatPaiementGalss* resultat, std::string* err = nullptr);

}  // namespace qv

#endif  // QUORVANE_SESAM_GALSS_SESSION_H_
