// ecriture_interrompue - runs one atomic write of ecritures_atomiques.h and ends the process
// just before its Nth file operation, as a crash would.
//
// Usage: ecriture_interrompue ID RANK FOLDER
// Exit status: kCodeSortiePanne (86) when it ended at operation RANK; 0 when
// the write finished first; 1 when the write failed; 2 on a usage error.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/appels_fichiers.h"
#include "tests/helpers/ecritures_atomiques.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: ecriture_interrompue ID RANK FOLDER\n");
    return 2;
  }
  const qvtest::EcritureAtomique* e = qvtest::trouverEcritureAtomique(argv[1]);
  if (!e) {
    std::fprintf(stderr, "ecriture_interrompue: unknown write %s\n", argv[1]);
    return 2;
  }
  plat::PanneFichiers p;
  p.effet = plat::PanneFichiers::Effet::Sortie;
  p.rang = std::strtoull(argv[2], nullptr, 10);
  plat::installerPanneFichiers(p);
  std::string err;
  if (!e->ecrire(argv[3], &err)) {
    std::fprintf(stderr, "ecriture_interrompue: %s\n", err.c_str());
    return 1;
  }
  return 0;
}
