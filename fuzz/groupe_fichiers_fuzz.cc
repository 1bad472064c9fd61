// groupe_fichiers_fuzz.cc - the unpacking of a group of files received over
// the line protocol: any bytes, checked member by member within the cap.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "remote/groupe_fichiers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view octets(reinterpret_cast<const char*>(data), size);
  std::vector<qv::MembreGroupe> membres;
  std::string err;
  const std::size_t cap = size * qv::kFacteurInflation;
  if (qv::DeballerGroupe(octets, cap, &membres, &err)) {
    std::size_t total = 0;
    for (const qv::MembreGroupe& m : membres) {
      if (!qv::NomFichierAdmis(m.first)) __builtin_trap();
      total += m.second.size();
    }
    if (total > cap) __builtin_trap();
  } else if (!membres.empty()) {
    __builtin_trap();  // a refused archive hands back nothing
  }
  return 0;
}
