// listage.h - listing an invoice or lot folder as its history list.
//
// The list is the folder cache when caching is on and the folder holds a whole
// one that "cacheval" does not mark stale. Otherwise it is built from the descriptors "*.hif"
// (invoices) or
// "*.hil" (lots), taken in ascending byte order of their paths (number order,
// numbers having a fixed width), one entry each (EntreeHistorique), and, with
// caching on, written as the folder's new cache.
//
// Every descriptor of the folder is listed: there is no cap on the number of
// names. A descriptor that cannot be read gives its number and blank glyphs.
// A missing folder gives an empty list. The names "DIR" and "CACHE" (the
// directory index and the cache itself) are never taken as objects.
#ifndef QUORVANE_INVOICING_LISTAGE_H_
#define QUORVANE_INVOICING_LISTAGE_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace qv {

// The window title while a list is built, and once it is done.
inline constexpr std::string_view kTitreElaborationHistorique =
    "Edition d'historique : Elaboration de l'historique tri\xE9 par dates...";
inline constexpr std::string_view kTitreHistoriqueTrie = "Edition d'historique : Tri\xE9 par dates";

// Progress of a rebuild: called with (0, n) before the first descriptor is
// read, then with (i, n) after entry i (from 1) of n.
using ProgresListage = std::function<void(std::size_t i, std::size_t n)>;

struct Listage {
  std::string texte;         // the list: every entry's lines, each ended by a line feed
  std::size_t entrees = 0;   // objects listed from descriptors (0 when from the cache)
  bool depuisCache = false;  // the text is the folder cache as it stands
};

// Lists |dossier| for the kind |extension| ("hif" or "hil", any case). False,
// with nothing listed, for any other kind.
bool ListerDossier(std::string_view dossier, std::string_view extension, Listage* listage,
                   const ProgresListage& progres = {});

}  // namespace qv

#endif  // QUORVANE_INVOICING_LISTAGE_H_
