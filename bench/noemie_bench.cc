// A NOEMIE file of N payments over a folder of N invoices (N = 10,000 and
// 50,000), against reading and writing the same bytes once, in the same run.
//
// BM_Noemie/N        one pass of command 70: the file decoded whole, each
//                    invoice descriptor read, given its payment and written
//                    back atomically (one batch of the folder cache per
//                    message), the payment history, Noemie.par, the receipts,
//                    the register, the file set aside
// BM_OctetsNoemie/N  reading the file once, reading each descriptor once and
//                    writing it back atomically with the same added bytes,
//                    writing the receipts once
// Times are manual: each iteration's folder is rebuilt outside the timing.
// The ratios printed at the end: each pass against its baseline (target: at
// most 1.5x), and 50,000 against 10,000 payments (linear: 5x; target: at most
// 5.5x). Wall time is mostly the flushes of the descriptors, which the
// baseline makes too; the CPU ratios show the module's own work.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/rapporteur.h"
#include "benchmark/benchmark.h"
#include "core/config.h"
#include "invoicing/noms_dossier.h"
#include "module/composition.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "teletrans/noemie.h"
#include "teletrans/retours.h"
#include "tests/teletrans/fixture_retours.h"

namespace {

using namespace plat::litteraux;
namespace fs = std::filesystem;
using Horloge = std::chrono::steady_clock;

struct Banc {
  std::string racine, factures, reception;
};

Banc& LeBanc() {
  static Banc b;
  if (!b.racine.empty()) return b;
  b.racine = (fs::temp_directory_path() / "qv_noemie_bench").string();
  fs::remove_all(b.racine);
  fs::create_directories(b.racine);
  ::setenv("QUORVANE_HOME", b.racine.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (b.racine + "/config").c_str(), 1);
  qv::ReinitialiserConfig();
  (void)qv::EcrireCle("Paramètres"_w, "Date_du_jour", "20260120");
  (void)qv::EcrireCle("Fenêtre"_w, "RSP", "N");
  (void)qv::EcrireCle("Paramètres"_w, "Capture_Outputs", "O");
  b.factures = qv::RepertoireTravail("FSE");
  b.reception = qv::RepertoireTravail("Réception"_w);
  return b;
}

std::string Descripteur(const std::string& n) {
  return "[" + n +
         "]\r\nDate=202601020900\r\nRegroupFSE=01751TP123456789FSEU   R\r\nDansFSE=001\r\n"
         "EnvoiFSE=202601100900\r\nErreurFSE=0\r\nInfo=Facture\r\n[Remboursement]\r\n"
         "Tiers_payant_partie_obligatoire=O\r\n[Tarification]\r\nTotal_honoraires=25.00\r\n"
         "Total_AMO=17.50\r\nTotal_assure=0.00\r\nTotal_AMC=7.50\r\n";
}

// |n| invoices and a NOEMIE file paying each (written without flushing: the
// set-up is not measured).
void Recommencer(const Banc& b, int n) {
  for (const std::string& d : {b.factures, b.reception}) {
    fs::remove_all(d);
    fs::create_directories(d);
  }
  (void)plat::supprimerFichier(qv::CheminInterface("Recettes_2026.par"));
  plat::viderCacheProfils();
  std::string blocs;
  for (int i = 1; i <= n; ++i) {
    const std::string num = qv::NumeroFacture(std::to_string(i));
    std::ofstream(b.factures + "/File" + num + ".hif", std::ios::binary) << Descripteur(num);
    blocs += qvtest::BlocPaye(num, 1750, 750);
  }
  std::ofstream(b.reception + "/RSP_012.rsp", std::ios::binary) << qvtest::MessageRsp("531", blocs);
}

void BM_Noemie(benchmark::State& state) {
  Banc& b = LeBanc();
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Recommencer(b, n);
    const auto t0 = Horloge::now();
    const int r = qv::PasseVidageNoemie();
    state.SetIterationTime(std::chrono::duration<double>(Horloge::now() - t0).count());
    if (r != 0 || !plat::existeFichier(b.reception + "/RSP_012.rs_"))
      state.SkipWithError("file not applied");
  }
}
BENCHMARK(BM_Noemie)->Arg(10000)->Arg(50000)->UseManualTime()->Iterations(1)->Unit(
    benchmark::kMillisecond);

void BM_OctetsNoemie(benchmark::State& state) {
  Banc& b = LeBanc();
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Recommencer(b, n);
    const auto t0 = Horloge::now();
    std::string rsp, recettes;
    (void)plat::lireFichier(b.reception + "/RSP_012.rsp", &rsp);
    for (int i = 1; i <= n; ++i) {
      const std::string num = qv::NumeroFacture(std::to_string(i));
      const std::string c = b.factures + "/File" + num + ".hif";
      std::string d;
      (void)plat::lireFichier(c, &d);
      (void)plat::remplacerFichier(
          c, d + "Date_paiement=15/01/26+15/01/26\r\nMode_paiement=AO+AC\r\n"
                 "Paiement=17.50+7.50\r\nCode_refus=N+N\r\nLibelle_refus=N+N\r\nRetourFSE=O\r\n");
      recettes += "15/01/26," + num + ",17.50,AO\r\n15/01/26," + num + ",7.50,AC\r\n";
    }
    (void)plat::remplacerFichier(qv::CheminInterface("Recettes_2026.par"), recettes);
    state.SetIterationTime(std::chrono::duration<double>(Horloge::now() - t0).count());
  }
}
BENCHMARK(BM_OctetsNoemie)
    ->Arg(10000)
    ->Arg(50000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  qvbench::Rapporteur r;
  benchmark::RunSpecifiedBenchmarks(&r);
  const std::string s = "/iterations:1/manual_time";
  for (const char* n : {"10000", "50000"})
    std::printf("NOEMIE file of %s payments / the same bytes read and written once: %s\n", n,
                r.ratios(std::string("BM_Noemie/") + n + s, std::string("BM_OctetsNoemie/") + n + s)
                    .c_str());
  std::printf("50,000 / 10,000 payments (linear: 5x, at most 5.5x): %s\n",
              r.ratios("BM_Noemie/50000" + s, "BM_Noemie/10000" + s).c_str());
  fs::remove_all(LeBanc().racine);
  benchmark::Shutdown();
  return 0;
}
