// stockage.h - storing a formatted invoice in the invoice folder, and the
// check of a stored FSE file.
//
// An invoice is the set of files "File" + its nine-digit number + an
// extension. Its descriptor (".hif") is written last, in one atomic write:
// the invoice is stored exactly when its descriptor exists. Everything the
// descriptor relies on (the FSE and DRE bytes, the print data, the dossier
// index record) is written before it, and what follows it (the cache entry,
// the counter, the exchange files, the journal) can be rebuilt or is already
// covered: a number with files is never drawn again, a cache left behind is
// marked stale and rebuilt by the next listing, and a dossier record whose
// invoice has no descriptor is not a duplicate.
//
// Guarantees:
// - Storing never overwrites an invoice: the FSE, DRE, print data and
//   descriptor of a new invoice are created exclusively, and a present one
//   refuses the store. A recycled invoice keeps its FSE part and its
//   descriptor is replaced atomically.
// - A store that fails removes what it created, so it leaves the folder as it
//   found it; a crash leaves at most files that no descriptor names.
// - The caller holds the folder lock (commands 64 to 66).
#ifndef QUORVANE_INVOICING_STOCKAGE_H_
#define QUORVANE_INVOICING_STOCKAGE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "core/copydata_public.h"

#include "platform/texte.h"

namespace qv {

using namespace plat::litteraux;

// "Info" holds at most this many characters.
inline constexpr std::size_t kInfoMax = 127;
// Keys of the descriptor's main section cut to these lengths.
inline constexpr std::size_t kDateDescripteur = 12;
inline constexpr std::size_t kNumPSMax = 8;
inline constexpr std::size_t kRegroupFSEMax = 44;
inline constexpr std::size_t kRegroupDREMax = 75;

inline constexpr std::string_view kMessageFSEEndommagee =
    "La FSE écrite sur le disque est endommagée et inutilisable : elle est effacée et doit donc "_w
    "être refaite"_w;
inline constexpr std::string_view kTitreFSEEndommagee =
    "Erreur matérielle au niveau machine ou réseau"_w;

// What command 64 hands over with the formatted invoice.
struct FactureAStocker {
  std::string_view facture;             // the invoice buffer (groups 1100 to 1515)
  std::string_view sortie;              // the formatting's output (groups 150-152, 160-162)
  std::string dossierAppelant;          // key Dossier of the act file's "Prestation", when known
  bool demandeAppelant = false;         // made at a caller's request (bit 0 of the flag word)
  bool applicationCarteVitale = false;  // patient identified through the Vitale application
  const qv_contexte_facture* impression = nullptr;  // the print record (null: none written)
  bool numeroTire = true;  // drawn from the counter (a caller's own number leaves it as it is)
};

// Stores the invoice in |dossier|. True when stored; *numero gets its nine
// digits. False with *err, the folder as it was, otherwise.
bool StockerFacture(std::string_view dossier, const FactureAStocker& f, std::string* numero,
                    std::string* err);

// A file younger than this may belong to a write still going on in a process
// that does not take the folder lock: an atomic write's temporary file, or the
// FSE that a portable terminal's unloading writes before its descriptor.
inline constexpr int64_t kAgeFichiersAbandonnes = 60;

// Removes what an interrupted store or formatting left in |dossier|: the
// files of a number that has no descriptor (snapshot ".ssv" and ".ssv.bak",
// print data ".inf", and ".fse" and ".dre" once kAgeFichiersAbandonnes old),
// and the temporary files of atomic writes once as old. Such files are no
// invoice, were never sent, and would keep their number from being given.
// Files set aside in a lot (".fs_", ".dr_") are never touched. Each removal
// is journalled. The caller holds the folder lock, under which every store
// runs. Returns how many files were removed.
int RetirerFacturesInachevees(std::string_view dossier);

// The same at start-up: only when the folder lock is free or its holder is
// gone (a live holder may be storing), without waiting for it.
int RetirerFacturesInacheveesAuDemarrage();

// Whether File<n>.fse is sound: 128-byte records, each beginning with a
// capital letter or carrying |numPS| (8 characters) in its bytes 2 to 9. A
// file that cannot be opened counts as sound.
bool FichierFSESain(std::string_view dossier, std::string_view numero, std::string_view numPS);

// The same over bytes.
bool OctetsFSESains(std::string_view octets, std::string_view numPS);

// The display text of a new invoice: name, a space and the first name (or the
// INS-C with remote configuration), 0xFF 0x81 0x40, the fee amount and "E",
// each piece only while the text stays within kInfoMax.
std::string InfoFacture(std::string_view patient, std::string_view montant);

}  // namespace qv

#endif  // QUORVANE_INVOICING_STOCKAGE_H_
