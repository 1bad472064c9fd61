// annexes.h - command 314 "Exporter B2 et RSP": the kept copies of the
// transmission files ("*.xb2", file folder) and the processed payment files
// ("*.rs_", reception folder) handed to the kit as annex files.
//
// Each annex is set aside first and copied under its new name from there, so
// a stop at any point leaves it either still to export or exported once, and
// its bytes always kept.
#ifndef QUORVANE_TELETRANS_ANNEXES_H_
#define QUORVANE_TELETRANS_ANNEXES_H_

#include <string>
#include <string_view>
#include <vector>

#include "dispatch/commandes.h"
#include "platform/horloge.h"
#include "platform/texte.h"
#include "teletrans/kit.h"

namespace qv {

using namespace plat::litteraux;

// At most this many files of each kind per export.
inline constexpr std::size_t kAnnexesMax = 128;

inline constexpr std::string_view kStatutExportAnnexes = "Exportation des fichiers B2 et RSP...";
inline constexpr std::string_view kStatutAnnexesExportees = "Fichiers B2 et RSP exportés"_w;
inline constexpr std::string_view kStatutExportImpossible = "Exportation impossible, vérifiez"_w;

// The names of one export run: "S" + identifier (9 characters) + "." + day of
// the year + "." + hh "H" mm "M" ss + "." + a 6-digit sequence that goes up
// while the names would otherwise be equal.
class NomsAnnexes {
 public:
  explicit NomsAnnexes(std::string identifiant) : identifiant_(std::move(identifiant)) {}
  std::string suivant(const plat::DateHeure& h);

 private:
  std::string identifiant_;
  std::string precedent_;  // the last name without its sequence
  int sequence_ = 0;
};

// The lists the kit keeps from an earlier hand-over stay only when one of
// their files still waits in |dossier|; new entries go after them.
void ReprendreListes(const std::string& ini, const std::string& dossier, RemiseKit* r);

// Prepares the annexes of this run into |r| (names, addresses, types,
// applications, subjects). False with *err when one could not be set aside
// or copied; what was prepared before stays in |r|.
bool PreparerAnnexes(RemiseKit* r, std::string* err);

// Command 314.
void CommandeExporterB2RSP(plat::HWND fenetre, int commande);

std::vector<LigneCommande> CommandesAnnexes();

}  // namespace qv

#endif  // QUORVANE_TELETRANS_ANNEXES_H_
