// index_casse.h - inside platform/ only: the names of a folder by their
// case-folded form, so that a name looked up without regard to case in a
// folder of 100,000 invoices costs a lookup rather than a read of the folder.
//
// An index is made on the first case-insensitive lookup in a folder and kept
// while the folder's identity and modification time are those it recorded.
// The file seam reports each entry this process adds or removes: when the
// index was current just before, the change is applied to it and the new
// modification time recorded; otherwise the index is dropped. A change made
// by another process moves the folder's time, and the index is made again.
// The one thing it can miss is a name another process adds to the folder
// within the same clock tick as one of ours; that name is then found only by
// its exact spelling until the folder changes again. Exact names are always
// tried first, so only a differently-cased name could be missed.
#ifndef QUORVANE_PLATFORM_INDEX_CASSE_H_
#define QUORVANE_PLATFORM_INDEX_CASSE_H_

#include <string>
#include <string_view>

namespace plat::detail {

// The entry of |dossier| whose name equals |composant| ignoring case (also by
// its Windows-1252 spelling when stored in UTF-8); the first in byte order
// when several do; empty when none does.
std::string chercherSansCasseIndexe(const std::string& dossier, std::string_view composant);

// Taken just before a system call that may add or remove the entry |chemin|.
struct ChangementEntree {
  std::string dossier;   // the folder's key; empty when it has no index
  bool courant = false;  // its index matched the folder just before
};
ChangementEntree avantChangement(const char* chemin);
// After the call succeeded: |nom| (the last component) is now present or not.
void apresChangement(const ChangementEntree& c, std::string_view nom, bool present);

// The last component of |chemin|.
std::string_view nomDe(const char* chemin);

// Forgets every index.
void oublierIndexCasse();

}  // namespace plat::detail

#endif  // QUORVANE_PLATFORM_INDEX_CASSE_H_
