// cache.h - the folder cache: the ready-made history list of a folder.
//
// The file "cache" of an invoice, lot or file folder holds, in the order of the
// history list, one entry per object: its entry line (starting with its
// number, then two spaces) and its continuation lines (first byte 0xFF), each
// ended by a line feed. An entry is found by the first line that begins with
// the number and runs to the first line feed not followed by 0xFF; so numbers
// are always given whole ("12" would find "123"). Beside it, "cacheval" says
// the cache may be out of date.
//
// Guarantees:
// - Nothing is done while the setting Cache is off, nor, except by
//   CacheCreerVide, when the folder has no "cache": a missing cache is never
//   an error, the next listing rebuilds it from the descriptors.
// - Every rewrite replaces the file atomically: a crash leaves the old cache
//   or the new one. An addition appends, but never to a cache whose last byte
//   is not a line feed (an interrupted append): such a cache is dropped, and
//   every reader takes it for missing. An append that fails drops the cache.
// - Every failure is reported ("Fichier cache", or "Cache remove" for a drop,
//   titled "Erreur interne") and returns false, the cache being left as it
//   was or removed.
// The cache has no lock of its own: a lost update between workstations is
// repaired by dropping the cache.
#ifndef QUORVANE_INVOICING_CACHE_H_
#define QUORVANE_INVOICING_CACHE_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "invoicing/ligne_historique.h"

namespace qv {

inline constexpr std::string_view kNomCache = "cache";
inline constexpr std::string_view kNomCacheVal = "cacheval";
// What "cacheval" holds when the station has no Lock_identificateur.
inline constexpr std::string_view kCacheValSansIdentifiant = "NEANT";

// Whether caching is on (setting Cache, default on).
bool CacheActif();

// "<dossier>/cache".
std::string CheminCache(std::string_view dossier);

// The entry of the object |numero| of |dossier| built from its descriptor
// ("File<n>.hif", or "File0<lot>.hil" for a lot).
std::string EntreeDuDossier(std::string_view dossier, std::string_view numero,
                            SorteHistorique sorte);

// ---- Finding an entry in the cache's bytes ------------------------------------

struct PlageEntree {
  std::size_t debut = 0;  // first byte of the entry line
  std::size_t fin = 0;    // one past the entry's last line feed (or the end)
};

// The entry of the first line that begins with |numero|.
bool TrouverEntree(std::string_view cache, std::string_view numero, PlageEntree* plage);
// The entry of the last line whose first word (up to the first space) is
// |numero|.
bool TrouverDerniereEntree(std::string_view cache, std::string_view numero, PlageEntree* plage);
// Whether the bytes can be a whole cache: empty or ending with a line feed.
bool CacheTermine(std::string_view cache);

// ---- Operations ---------------------------------------------------------------
// |entree| is a whole entry, its lines each ended by a line feed
// (EntreeHistorique).

// Appends the entry at the end.
bool CacheAjouter(std::string_view dossier, std::string_view entree);
// Puts |entree| in place of the entry found by TrouverEntree; appends it when
// there is none.
bool CacheRemplacer(std::string_view dossier, std::string_view numero, std::string_view entree);
// Removes the entry found by TrouverEntree (remove in place).
bool CacheRetirerSurPlace(std::string_view dossier, std::string_view numero);
// Removes the entry found by TrouverDerniereEntree (remove).
bool CacheRetirer(std::string_view dossier, std::string_view numero);
// The cache's bytes; false when there is no usable cache (caching off, no
// file, an interrupted append, which drops it, or a read error, reported).
bool CacheCharger(std::string_view dossier, std::string* contenu);
// Writes |contenu| as the folder's cache (a listing that rebuilt it), present
// or not.
bool CacheEcrire(std::string_view dossier, std::string_view contenu);
// Creates an empty cache when there is none.
bool CacheCreerVide(std::string_view dossier);
// Deletes the cache, whatever the setting (with caching off no cache should
// stay); a failure says "Cache remove".
bool CacheAbandonner(std::string_view dossier);

// "cacheval": created, holding the station's Lock_identificateur (or
// "NEANT"), when a bulk update of descriptors leaves the cache behind;
// removed once the cache was rebuilt.
bool CacheMarquerPerime(std::string_view dossier);
bool CacheRetirerMarque(std::string_view dossier);
bool CacheMarquePerime(std::string_view dossier);

// ---- Batch ----------------------------------------------------------------------

// Many entries changed at once: the cache is loaded once, the additions and
// removals act on the copy in memory, and one atomic write puts it back.
// Removal follows CacheRetirer (the last entry whose first word is the
// number, an entry added in the batch included; nothing for a number without
// one). Inactive, and every call a no-op, when commencer found no usable
// cache; ecrire writes nothing when nothing changed or when the cache has been
// dropped meanwhile (the next listing rebuilds it).
//
// Removals from the loaded cache are counted by number and applied in one
// pass from its end when the copy is written out, so a batch of a lot's
// invoices costs about one read and one write of the cache, whatever its size.
class CacheGroupe {
 public:
  explicit CacheGroupe(std::string dossier);
  CacheGroupe(const CacheGroupe&) = delete;
  CacheGroupe& operator=(const CacheGroupe&) = delete;

  // Loads the cache; false only on a reported read error.
  bool commencer();
  bool actif() const { return actif_; }
  void ajouter(std::string_view entree);
  void retirer(std::string_view numero);
  // Writes the copy back; false on a reported write error.
  bool ecrire();
  // The cache as ecrire would write it.
  std::string contenu() const;

 private:
  std::string dossier_;
  bool actif_ = false;
  bool change_ = false;
  std::string base_;                 // the cache as loaded
  std::vector<std::string> ajouts_;  // entries added, in order
  std::vector<bool> ajoutsRetires_;
  std::deque<std::string> mots_;  // the numbers below point here
  // First word -> the entries added with it still present, in order.
  std::unordered_map<std::string_view, std::vector<std::size_t>> motsAjoutes_;
  // Number -> how many of its last entries of the loaded cache go.
  std::unordered_map<std::string_view, std::size_t> retraitsBase_;

  std::string_view garder(std::string_view mot);
};

}  // namespace qv

#endif  // QUORVANE_INVOICING_CACHE_H_
