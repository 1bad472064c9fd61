// ecrivain_profil - writes keys to a profile file, for the two-process test.
//
// Usage: ecrivain_profil FILE SECTION PREFIX COUNT
// Writes PREFIX0=valeur-PREFIX0 ... PREFIX<COUNT-1>, one write each, in order.
// Exit status 0 when every write succeeded, 1 otherwise (the error on stderr).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/profil.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: ecrivain_profil FILE SECTION PREFIX COUNT\n");
    return 2;
  }
  const std::string fichier = argv[1], section = argv[2], prefixe = argv[3];
  const int nombre = std::atoi(argv[4]);
  for (int i = 0; i < nombre; ++i) {
    const std::string cle = prefixe + std::to_string(i);
    std::string err;
    if (!plat::ecrireProfil(fichier, section, cle, "valeur-" + cle, &err)) {
      std::fprintf(stderr, "ecrivain_profil: %s: %s\n", cle.c_str(), err.c_str());
      return 1;
    }
  }
  return 0;
}
