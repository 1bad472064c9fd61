// stockeur - a workstation storing invoices into a shared folder, for the
// tests that run several at once.
//   stockeur <folder> <count>   stores <count> invoices, each drawn and stored
//                               under the folder lock; prints the numbers
//   stockeur <folder> tenir     takes the folder lock and waits to be killed
// The module's folder comes from $QUORVANE_HOME, as for the module itself.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/config.h"
#include "invoicing/compteur.h"
#include "invoicing/stockage.h"
#include "invoicing/verrou.h"
#include "platform/processus.h"
#include "tests/invoicing/facture_formatee.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  qv::ReinitialiserConfig();
  std::string dossier = argv[1], quoi = argv[2];
  if (quoi == "tenir") {
    if (!qv::VerrouillerDossier(dossier)) return 3;
    std::puts("tenu");
    std::fflush(stdout);
    plat::dormirMs(600'000);
    return 0;
  }
  int n = std::atoi(quoi.c_str());
  for (int i = 0; i < n; ++i) {
    std::string err;
    qv::VerrouDossier verrou;
    if (!verrou.prendre(dossier, &err)) {
      std::fprintf(stderr, "verrou : %s\n", err.c_str());
      return 4;
    }
    int64_t dernier = 0, numero = 0;
    if (!qv::LireCompteur(dossier, &dernier, &err) ||
        !qv::NumeroLibre(dossier, dernier, qv::LireBornesCompteur(), &numero, &err)) {
      std::fprintf(stderr, "compteur : %s\n", err.c_str());
      return 5;
    }
    qvtest::FactureTest t;
    t.numero = qv::NumeroNeufChiffres(numero);
    auto b = t.buffers();
    qv::FactureAStocker f;
    f.facture = b.first;
    f.sortie = b.second;
    std::string stocke;
    if (!qv::StockerFacture(dossier, f, &stocke, &err)) {
      std::fprintf(stderr, "stockage %s : %s\n", t.numero.c_str(), err.c_str());
      return 6;
    }
    std::printf("%s\n", stocke.c_str());
  }
  return 0;
}
