// arl.h - command 69 "Traduire ARL": the logical acknowledgements, one file
// per pass, and the lots that get none.
//
// A genuine acknowledgement starts with "000"; anything else is a gzip stream
// inflated first, to at most kFacteurInflateArl times its size (a larger
// content is refused, never cut). With "COM"/"Type" "X" the 128-byte blocks
// are filtered as the kit's format asks. The content goes to the library's
// SSV_TraduireARL as field 1 of group 30, and each group 31 of its answer
// speaks for one lot.
//
// Applying a lot's acknowledgement is written so that a pass resumed after a
// crash does what is missing and nothing twice: the invoices' keys, notes,
// renames and the reclaiming come first, each of them a no-op when already
// done; the lot's own descriptor is written last, in one write that holds its
// result (Erreur) and the digest of the acknowledgement that gave it
// (Empreinte_ARL). A lot whose Empreinte_ARL is this file's was matched
// before: it is not reported unmatched on the second pass.
//
// Reclaiming sends back an invoice only once: an invoice already reclaimed
// and not sent since (RéémissionFSE "O", no longer in the lot) is left alone,
// and only one sent again in the lot gets "Erreur persistante".
#ifndef QUORVANE_TELETRANS_ARL_H_
#define QUORVANE_TELETRANS_ARL_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/enchainement.h"
#include "platform/texte.h"

namespace qv {

using namespace plat::litteraux;

inline constexpr std::size_t kFacteurInflateArl = 50;
inline constexpr std::size_t kTamponArlMin = 128 * 1024;
inline constexpr long long kMinutesSansArl = 2880;      // 48 hours
inline constexpr long long kMinutesAttenteMax = 21600;  // 15 days
inline constexpr std::string_view kCleEmpreinteArl = "Empreinte_ARL";

inline constexpr std::string_view kStatutTraductionArl = "Traduction des ARL en cours...";
inline constexpr std::string_view kStatutFinTraductionArl = "Fin de la traduction des ARL";
inline constexpr std::string_view kStatutArlImpossible =
    "Traduction des ARL impossible, vérifiez et recommencez"_w;
inline constexpr std::string_view kStatutDecodageArlImpossible =
    "Décodage ARL impossible, vérifiez et recommencez"_w;
inline constexpr std::string_view kArlVide = "Réception d'un ARL vide (éliminé automatiquement)"_w;
inline constexpr std::string_view kTitreArl = "Décodage des ARL"_w;

// The codes that put one invoice in error, and those of the whole lot.
bool CodeUneFacture(std::string_view code);
bool CodeLotEntier(std::string_view code);
// The invoice named by an acknowledgement text: its first word (up to a
// space, ":" or "="), at most 9 characters.
std::string FactureDuTexte(std::string_view texte);

// The content of an acknowledgement file: "000..." as it is, else inflated
// (gzip or zlib) within kFacteurInflateArl times its size; then filtered
// when |comX|. False with *err when it cannot be read or is over the cap.
bool ContenuArl(std::string_view octets, bool comX, std::string* contenu, std::string* err);
// The "X" filter of 128-byte blocks.
std::string FiltrerBlocsX(std::string_view contenu);

// SSV_TraduireARL: the buffer in, the translation out. Tests install a fake;
// empty restores the library call.
using TraducteurArl = std::function<uint16_t(std::string_view entree, std::string* sortie)>;
void FixerTraducteurArl(TraducteurArl t);

// One lot of a translated acknowledgement.
struct LotArl {
  std::string genre, emetteur, destination, lot, date, code, texte;
  bool avecCode = false, avecTexte = false;
};
// The group 31 occurrences, up to the first without field 6.
std::vector<LotArl> LotsArl(std::string_view traduction);

// Applies the lots of one acknowledgement file of digest |empreinte|. The
// display lines go to *lignes; false in *rapproche when a lot was not matched.
void AppliquerArl(const std::vector<LotArl>& lots, std::string_view empreinte,
                  std::vector<std::string>* lignes, bool* rapproche);

// One pass of command 69: files left after it, < 0 on failure.
int PasseTraduireArl();
Unite TravailTraduireArl(plat::HWND fenetre, int commande);

// Lots waiting for an acknowledgement for 48 hours or more before the last
// reception (Recept of the lot folder). False when an unlock failed.
bool TraiterLotsSansArl();

}  // namespace qv

#endif  // QUORVANE_TELETRANS_ARL_H_
