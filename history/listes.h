// listes.h - the history lists: what a history window shows, without any
// display.
//
// A list is built on demand from the descriptors the other layers keep:
// invoices ("hif", the invoice folder), lots ("hil", the lot folder), payments
// ("hip", the reception folder) and claim reports ("hir", the report folder).
// Each command that opens a window names one row of kFichesHistorique: its
// title, kind, variant, folder and the letter that ends it.
//
// Guarantees:
// - Every descriptor of the folder is listed: there is no cap on the number
//   of names, and a list is never silently emptied.
// - A list titled as filtered is filtered: every ticked search criterion is
//   applied (the act-date range and the regime-fund-centre included).
// - Today's invoices are selected by their date, not by stopping at the first
//   older number: shared folders and Date_du_jour make numbers not monotonic
//   in date.
// - Markers in the lines are those of logs/marqueurs.h.
#ifndef QUORVANE_HISTORY_LISTES_H_
#define QUORVANE_HISTORY_LISTES_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/profil.h"

namespace qv {

// The kind of a history: the extension of its descriptors.
enum class GenreHistorique : uint8_t { Factures, Lots, Paiements, Rapports };

// Which entries of the kind are listed.
enum class VarianteHistorique : uint8_t {
  Complete,
  Erreurs,  // invoices or lots in error; payments: the unmatched entries
  Courte,   // today's invoices; payments: the one-off entries
  Epuree,   // the purged store of invoices
  Filtree,  // the search's criteria
};

// The folder a history reads.
enum class DossierHistorique : uint8_t {
  Factures,
  FacturesEpurees,  // the invoice folder's name + "bak"
  Lots,
  LotsEpures,
  Reception,
  Rapports,
};

// One command that opens a history window.
struct FicheHistorique {
  int commande;
  std::string_view titre;  // the window's caption
  GenreHistorique genre;
  VarianteHistorique variante;
  DossierHistorique dossier;
  std::string_view menu;    // resource menu name
  char lettre;              // result letter
  std::string_view statut;  // status text once the window was shown
};

// Every command that opens a history window.
std::span<const FicheHistorique> FichesHistorique();
// The row of |commande|, or nullptr.
const FicheHistorique* FicheHistoriqueDe(int commande);

// Extension of a kind ("hif", "hil", "hip", "hir").
std::string_view ExtensionHistorique(GenreHistorique g);
// The column header line of a kind.
std::string_view EnteteHistorique(GenreHistorique g);
// The folder's path for |d|.
std::string CheminDossierHistorique(DossierHistorique d);

// ---- Search
// --------------------------------------------------------------------------------------

// The periods of " Depuis", in the dialog's order; kJoursDepuis[i] whole days
// at most (exclusive); the first, "Sans limite de dates", tests nothing.
inline constexpr int kJoursDepuis[] = {0, 8, 15, 31, 62, 93, 186, 366};

// The ticked criteria of "Recherche multi-critère dans l'historique" (each
// one empty when not ticked). Dates are YYYYMMDD.
struct CriteresRecherche {
  std::optional<std::string> nom;  // normalised, without its "*"
  std::optional<std::string> dateNaissance;
  std::optional<std::string> nirAssure;
  std::optional<std::string> nirBeneficiaire;
  std::optional<std::string> regimeCaisseCentre;  // the start of the grouping key
  std::optional<std::pair<std::string, std::string>> dateFacture;
  int depuis = 0;  // index in kJoursDepuis
  std::optional<std::string> codeSaisi;
  std::optional<std::string> codeRemplacement;
  std::optional<std::pair<std::string, std::string>> dateActe;
  bool vide() const;
};

// Whether the invoice |numero| of descriptor |d| passes every criterion, today
// being |aujourdhui| (YYYYMMDD).
bool FacturePasse(const plat::DocumentProfil& d, std::string_view numero,
                  const CriteresRecherche& c, std::string_view aujourdhui);

// YYYYMMDD of a date written YYYYMMDD, DD/MM/YYYY or DD/MM/YY; "" for
// anything else.
std::string DateIsoHistorique(std::string_view t);

// "Edition d'historique trié par : " and the criteria used.
std::string TitreRecherche(const CriteresRecherche& c);

// ---- Lists
// ---------------------------------------------------------------------------------------

struct ListeHistorique {
  std::string texte;         // the entries, each line ended by a line feed
  std::size_t entrees = 0;   // entries listed
  bool depuisCache = false;  // the folder cache as it stands
  std::string titre;         // the title the build ended with ("" when none)
};

// Today for the histories: Date_du_jour when set, else the system date
// (YYYYMMDD).
std::string AujourdhuiHistorique();

// Builds the list of |fiche| (the search's |criteres| for the filtered one).
// False, with an empty list, for a folder that cannot be listed.
bool ConstruireListe(const FicheHistorique& fiche, const CriteresRecherche* criteres,
                     ListeHistorique* liste);

// Rebuilds the folder's cache of |genre| in |dossier|: the old "cache" is
// removed, the full list built and written, "cacheval" removed. False when the
// old cache could not be removed.
bool ActualiserCache(GenreHistorique genre, std::string_view dossier);

// The payment entry of the descriptor |d|, section |section|: the payment line
// and its detail lines; with |filtre| ("000000000" unmatched, "_________"
// one-off) only the detail lines of entries with that number, and "" when
// there is none.
std::string EntreePaiement(const plat::DocumentProfil& d, std::string_view section,
                           std::string_view filtre = {});
// The claim-report line of |d| (section and number |numero|).
std::string LigneRapport(const plat::DocumentProfil& d, std::string_view section,
                         std::string_view numero);

// ---- Glyphs and legends
// ---------------------------------------------------------------------------

// The code the history export gives for a state glyph ("0" for 132 and any
// unknown code).
std::string_view CodeExportGlyphe(uint8_t glyphe);
// The legend of a kind, cut into its lines (markers included).
std::vector<std::string> LegendeHistorique(GenreHistorique g);

}  // namespace qv

#endif  // QUORVANE_HISTORY_LISTES_H_
