// index_dossiers.h - the dossier index "ListDoss.ind" of the invoice folder:
// which calling-program dossier was invoiced by which invoice.
//
// Fixed 27-byte records, no header: the dossier left-aligned and padded with
// spaces to 15 characters, ",", the nine-digit invoice number, CR LF. Fields
// are read without their trailing spaces. A record of another length or
// without its CR LF (an interrupted append, a hand edit) is skipped and
// raises the integrity flag; reading goes on at the next line feed.
//
// Guarantees: nothing that would make a malformed record is written (a
// dossier empty, longer than 15 characters or holding CR or LF, a number that
// is not nine digits: refused); an append never joins a record to the torn end
// of an earlier one; a deletion replaces the index atomically through its copy
// "ListDoss.in_", so a crash leaves the old index or the new one. A failed
// write is reported ("Fichier liste" titled "Erreur interne") and returns
// false, the index unchanged.
#ifndef QUORVANE_INVOICING_INDEX_DOSSIERS_H_
#define QUORVANE_INVOICING_INDEX_DOSSIERS_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace qv {

inline constexpr std::string_view kNomIndexDossiers = "ListDoss.ind";
inline constexpr std::string_view kNomCopieIndexDossiers = "ListDoss.in_";
// Characters of the dossier field.
inline constexpr std::size_t kDossierIndexMax = 15;
// Bytes of a record.
inline constexpr std::size_t kTailleEnregistrementIndex = 27;

// The record of (dossier, number), or "" when either is refused (*err).
std::string EnregistrementIndex(std::string_view dossier, std::string_view numero,
                                std::string* err = nullptr);

// Whether two field values are equal: same length, and a "?" on either side
// matches any character.
bool ChampIndexEgal(std::string_view champ, std::string_view valeur);

// The index of one invoice folder. A search remembers the record it found,
// which supprimer removes.
class IndexDossiers {
 public:
  explicit IndexDossiers(std::string dossierFactures);

  // Appends the record (creating the index when missing). False when refused
  // (*err, nothing written) or when the write failed (reported).
  bool ajouter(std::string_view dossier, std::string_view numero, std::string* err = nullptr);
  // The number of the first record of |dossier|.
  bool chercherDossier(std::string_view dossier, std::string* numero);
  // The dossier of the first record of |numero|.
  bool chercherNumero(std::string_view numero, std::string* dossier);
  // Rewrites the index without the record the last successful search found.
  // True when it is gone (already gone included); false when no search found
  // one, or on a failed write (reported).
  bool supprimer();

  // A malformed record was met by the last search.
  bool integriteRompue() const { return integriteRompue_; }
  // Records read by the last search.
  std::size_t enregistrementsLus() const { return lus_; }

 private:
  bool chercher(bool parDossier, std::string_view valeur, std::string* autre);

  std::string chemin_;
  std::string copie_;
  bool integriteRompue_ = false;
  std::size_t lus_ = 0;
  bool trouve_ = false;
  std::size_t position_ = 0;    // offset of the record found
  std::string enregistrement_;  // its bytes
};

}  // namespace qv

#endif  // QUORVANE_INVOICING_INDEX_DOSSIERS_H_
