// file_crash - runs one atomic write of atomic_writers.h and ends the process
// just before its Nth file operation, as a crash would.
//
// Usage: file_crash ID RANK FOLDER
// Exit status: kCodeSortiePanne (86) when it ended at operation RANK; 0 when
// the write finished first; 1 when the write failed; 2 on a usage error.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/fs_seam.h"
#include "tests/helpers/atomic_writers.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: file_crash ID RANK FOLDER\n");
    return 2;
  }
  const qvtest::EcritureAtomique* e = qvtest::trouverEcritureAtomique(argv[1]);
  if (!e) {
    std::fprintf(stderr, "file_crash: unknown write %s\n", argv[1]);
    return 2;
  }
  plat::PanneFichiers p;
  p.effet = plat::PanneFichiers::Effet::Sortie;
  p.rang = std::strtoull(argv[2], nullptr, 10);
  plat::installerPanneFichiers(p);
  std::string err;
  if (!e->ecrire(argv[3], &err)) {
    std::fprintf(stderr, "file_crash: %s\n", err.c_str());
    return 1;
  }
  return 0;
}
