// Checking and pricing one act against the demo tables, within one table
// scope as the module does: with the table cache warm against a cold read of
// the same tables, measured in the same run. The warm path must read no table file: the benchmark
// fails when LecturesTables() moves during it. The ratio and the reads per cold iteration are
// printed after the runs.
#include <cstdio>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/rapporteur.h"

#include "core/config.h"
#include "invoicing/actes.h"
#include "invoicing/facture.h"
#include "invoicing/prix.h"
#include "invoicing/regles.h"
#include "invoicing/tables.h"
#include "platform/texte.h"
#include "tests/invoicing/facture_fixture.h"

namespace {

using namespace plat::litteraux;

int gLecturesFroides = 0;

// One act checked and priced as adding it does, from the invoice in memory.
bool VerifierEtTarifer() {
  qv::PorteeTables portee;
  qv::VueFacture v;
  if (!qv::LireVueFacture(qv::g_facture.tampon.octets, &v) || v.actes.empty()) return false;
  qv::PrixActe p;
  if (!qv::CalculerPrix(v, 0, qv::ReglagesPrix{}, &p)) return false;
  qv::DialogueRegles d;
  return qv::VerifierActeRegles(v, 0, d).accepte && p.amo == 1855;
}

void BM_Chaud(benchmark::State& state) {
  if (!VerifierEtTarifer()) {
    state.SkipWithError("the act is refused");
    return;
  }
  const int avant = qv::LecturesTables();
  for (auto _ : state) benchmark::DoNotOptimize(VerifierEtTarifer());
  if (qv::LecturesTables() != avant) state.SkipWithError("the warm path read a table file");
}
BENCHMARK(BM_Chaud)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Froid(benchmark::State& state) {
  for (auto _ : state) {
    qv::ViderCacheTables();
    benchmark::DoNotOptimize(VerifierEtTarifer());
    gLecturesFroides = qv::LecturesTables();
  }
}
BENCHMARK(BM_Froid)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  qvtest::FixtureFacture fixture;
  std::error_code ec;
  bool pret = fixture.creer("qv_regles_bench");
  if (pret) {
    const std::string tables = qv::RepertoireTravail("Tables");
    std::filesystem::create_directories(tables, ec);
    std::filesystem::copy(std::string(QV_SOURCE_DIR) + "/data/demo/Tables", tables,
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing,
                          ec);
    pret = !ec && qv::EcrireCle("Paramètres"_w, "Date_du_jour", "20261215");
  }
  if (!pret) {
    std::fprintf(stderr, "regles_bench: cannot prepare the module folder\n");
    return 1;
  }
  qv::Refus refus;
  qv::ItemsActe a;
  a.date = "09/12/2026";
  a.code = "C";
  a.honoraires = "26,50";
  a.coefficient = "1";
  a.quantite = "1";
  a.acteMultiple = "999";
  a.complCCAM = "10";
  if (qv::CreerFacture("", &refus) != 0 || qv::AjouterActe(a, nullptr, &refus) != 0) {
    std::fprintf(stderr, "regles_bench: %s\n", refus.message.c_str());
    return 1;
  }
  qvbench::Rapporteur rapporteur;
  benchmark::RunSpecifiedBenchmarks(&rapporteur);
  std::printf("\ncold / warm: %s; table files read per cold iteration: %d, warm: 0\n",
              rapporteur.ratios("BM_Froid/real_time", "BM_Chaud/real_time").c_str(),
              gLecturesFroides);
  benchmark::Shutdown();
  return 0;
}
