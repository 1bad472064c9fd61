// Fuzz target: the Windows command-line splitter (command lines come from
// settings and launch requests) and the wildcard matcher (patterns come from
// requests). Checks that splitting never invents bytes and that matching
// terminates with the obvious answers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/fichiers.h"
#include "platform/processus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view entree(reinterpret_cast<const char*>(data), size);

  size_t total = 0;
  for (const std::string& a : plat::decouperLigneCommande(entree)) total += a.size();
  if (total > entree.size()) std::abort();

  // First line: a name; the rest: a pattern.
  size_t k = entree.find('\n');
  std::string_view nom = entree.substr(0, k);
  std::string_view motif = k == std::string_view::npos ? std::string_view() : entree.substr(k + 1);
  bool r = plat::correspondMotif(nom, motif);
  if (!nom.empty() && plat::correspondMotif(nom, "*") != true) std::abort();
  if (!nom.empty() && nom.find_first_of("*?<>\"") == std::string_view::npos &&
      !plat::correspondMotif(nom, nom))
    std::abort();  // a plain name matches itself
  (void)r;
  return 0;
}
