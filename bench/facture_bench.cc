// Building and closing an invoice: an invoice of 100 acts against one of 10
// acts, measured in the same run (target: at most 15x for 10x the acts, the
// cost per act nearly flat). Each iteration writes the act file, creates the
// invoice from the two card images, adds every act, closes it (which writes
// Facture.par and uses up the act file) and frees it. The ratio and the
// microseconds per act are printed after the runs.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/rapporteur.h"

#include "invoicing/actes.h"
#include "invoicing/cloture.h"
#include "invoicing/facture.h"
#include "invoicing/liste_actes.h"
#include "platform/texte.h"
#include "tests/invoicing/facture_fixture.h"

namespace {

qvtest::FixtureFacture* gFixture = nullptr;

// An act file of |n| acts, alternating fees and codes.
std::string ListeActes(int n) {
  std::string dates, codes, honoraires, coefficients;
  for (int i = 0; i < n; ++i) {
    const char* sep = i ? "+" : "";
    dates += sep + plat::formater("%02d/12/2026", 1 + i % 28);
    codes += sep + std::string(i % 2 ? "K" : "C");
    honoraires += sep + plat::formater("%d,50", 20 + i % 7);
    coefficients += sep + std::string(i % 2 ? "1,5" : "1");
  }
  return "[Remboursement]\r\nTiers_payant_partie_obligatoire=O\r\n[Prestation]\r\nDate=" + dates +
         "\r\nCode=" + codes + "\r\nMontant_honoraires=" + honoraires +
         "\r\nCoefficient=" + coefficients + "\r\n";
}

void BM_ConstruireEtFermer(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string texte = ListeActes(n);
  for (auto _ : state) {
    const std::string fichier = gFixture->fichierInterface(qv::kNomActesPar, texte);
    qv::Refus refus;
    if (fichier.empty() || qv::CreerFacture(fichier, &refus) != 0) {
      state.SkipWithError(("creation refused: " + refus.message).c_str());
      break;
    }
    for (int i = 1; i <= qv::g_facture.liste.nombreItems(); ++i)
      if (qv::AjouterActe(qv::ItemsDeListe(qv::g_facture.liste, i, 0), nullptr, &refus) != 0) {
        state.SkipWithError(("act refused: " + refus.message).c_str());
        return;
      }
    qv::ResultatCloture r;
    if (qv::FermerFacture(&r) != 0) {
      state.SkipWithError(("closing refused: " + r.refus.message).c_str());
      return;
    }
    qv::ReinitialiserFacture();
  }
}
BENCHMARK(BM_ConstruireEtFermer)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  qvtest::FixtureFacture fixture;
  if (!fixture.creer("qv_facture_bench")) {
    std::fprintf(stderr, "facture_bench: cannot prepare the module folder\n");
    return 1;
  }
  gFixture = &fixture;
  qvbench::Rapporteur rapporteur;
  benchmark::RunSpecifiedBenchmarks(&rapporteur);
  const std::string a = "BM_ConstruireEtFermer/100/real_time",
                    b = "BM_ConstruireEtFermer/10/real_time";
  std::printf("\n100 acts / 10 acts: %.2fx (CPU %.2fx), target <= 15\n",
              qvbench::Rapporteur::ratio(rapporteur.reel, a, b),
              qvbench::Rapporteur::ratio(rapporteur.cpu, a, b));
  auto it = rapporteur.reel.find(a);
  if (it != rapporteur.reel.end())
    std::printf("microseconds per act at 100 acts: %.1f\n", it->second * 1000.0 / 100.0);
  it = rapporteur.reel.find(b);
  if (it != rapporteur.reel.end())
    std::printf("microseconds per act at 10 acts: %.1f\n", it->second * 1000.0 / 10.0);
  benchmark::Shutdown();
  return 0;
}
