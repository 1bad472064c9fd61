// groupe_fichiers.h - groups of files as gzip-compressed tar archives, for
// the TCP words that pack and unpack them.
//
// Packing reads the named files of one folder into an archive in memory.
// Unpacking inflates as a stream and takes the members one by one: only
// regular files whose name passes the file-name rule of fichiers_distants.h
// (no folder part, no "..", nothing absolute), no link and no device; every
// member is read in full within a total cap before any file is written, so a
// refused or too large archive leaves the folder as it was.
#ifndef QUORVANE_REMOTE_GROUPE_FICHIERS_H_
#define QUORVANE_REMOTE_GROUPE_FICHIERS_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "remote/fichiers_distants.h"

namespace qv {

// The inflated bytes of an archive may be at most this many times its
// compressed size, and never more than kGroupeMax.
inline constexpr std::size_t kFacteurInflation = 50;
inline constexpr std::size_t kGroupeMax = 256u << 20;
// Members of one archive at most (an archive of more is refused whole).
inline constexpr std::size_t kMembresMax = 4096;

// A member: its name and bytes.
using MembreGroupe = std::pair<std::string, std::string>;

// The tar.gz of |membres|, in their order. False (*err) on a library error.
bool EmballerGroupe(const std::vector<MembreGroupe>& membres, std::string* archive,
                    std::string* err);

// The members of |archive|, checked as above, within |cap| inflated bytes.
// False with *err naming the first refused member or the fault.
bool DeballerGroupe(std::string_view archive, std::size_t cap, std::vector<MembreGroupe>* membres,
                    std::string* err);

}  // namespace qv

#endif  // QUORVANE_REMOTE_GROUPE_FICHIERS_H_
