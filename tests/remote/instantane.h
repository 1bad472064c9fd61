// instantane.h - every regular file below a folder with its content, so that
// a test can show that a request changed nothing but the file it names.
#ifndef QUORVANE_TESTS_REMOTE_INSTANTANE_H_
#define QUORVANE_TESTS_REMOTE_INSTANTANE_H_

#include <filesystem>
#include <map>
#include <string>

#include "platform/fichiers.h"

namespace qvtest {

// Relative path to content; links are left out.
using Instantane = std::map<std::string, std::string>;

inline Instantane Photographier(const std::string& racine) {
  Instantane p;
  for (const auto& f : std::filesystem::recursive_directory_iterator(racine)) {
    if (f.is_symlink() || !f.is_regular_file()) continue;
    std::string contenu;
    plat::lireFichier(f.path().string(), &contenu);
    p[f.path().lexically_relative(racine).string()] = contenu;
  }
  return p;
}

}  // namespace qvtest

#endif  // QUORVANE_TESTS_REMOTE_INSTANTANE_H_
