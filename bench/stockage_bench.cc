// Storing one invoice in a folder that already holds 100,000, against writing
// the same files by hand, in the same run.
//
// BM_Rapport        each iteration stores 20 new invoices (StockerFacture:
//                   FSE, DRE, print data, descriptor, dossier record, cache
//                   entry, counter) and writes the same bytes as the same
//                   files with open/write/rename, then with
//                   open/write/fsync/rename (the floor of any writer that
//                   survives a crash).
// Counters: ratio (store / write+rename), ratio_fsync (store / write+fsync+
// rename) and ms_par_facture.
// The folder is made once under $TMPDIR and removed at the end.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "core/config.h"
#include "core/impression.h"
#include "invoicing/cache.h"
#include "invoicing/compteur.h"
#include "invoicing/stockage.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "tests/invoicing/facture_formatee.h"

namespace {

constexpr int kFacturesExistantes = 100'000;
constexpr int kParIteration = 20;

namespace fs = std::filesystem;

struct Banc {
  std::string racine, dossier, base;
  int64_t prochain = kFacturesExistantes + 1;
  qv_contexte_facture impression{};
  bool pret = false;
};

void EcrireBrut(const std::string& chemin, const std::string& octets, bool synchroniser) {
  std::string tmp = chemin + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return;
  if (::write(fd, octets.data(), octets.size()) < 0) {
  }
  if (synchroniser) ::fsync(fd);
  ::close(fd);
  ::rename(tmp.c_str(), chemin.c_str());
}

Banc& LeBanc() {
  static Banc b;
  if (b.pret) return b;
  b.racine = (fs::temp_directory_path() / "qv_stockage_bench").string();
  fs::remove_all(b.racine);
  fs::create_directories(b.racine + "/FSE");
  fs::create_directories(b.racine + "/base");
  ::setenv("QUORVANE_HOME", b.racine.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (b.racine + "/config").c_str(), 1);
  qv::ReinitialiserConfig();
  b.dossier = b.racine + "/FSE";
  b.base = b.racine + "/base";
  // The folder as a practice's would be after some years: descriptors and a
  // cache of one line each, written plainly (this is setup, not measured).
  std::string cache;
  for (int i = 1; i <= kFacturesExistantes; ++i) {
    std::string n = qv::NumeroNeufChiffres(i);
    std::string d = "[" + n + "]\r\nDate=202601011200\r\nNumPS=12345678\r\nRegroupFSE=K\r\n";
    EcrireBrut(b.dossier + "/File" + n + ".hif", d, false);
    cache += n +
             "  \xFF\xA3 \xFF\x80"
             "6\xFF\x84 \n";
  }
  EcrireBrut(b.dossier + "/cache", cache, false);
  (void)qv::SauverCompteur(b.dossier, kFacturesExistantes);
  std::strcpy(b.impression.benef.nom, "MARTIN");
  std::strcpy(b.impression.hon.montant, "25,00");
  b.pret = true;
  return b;
}

double Stocker(Banc& b) {
  std::vector<qvtest::FactureTest> factures(kParIteration);
  std::vector<std::pair<std::string, std::string>> tampons;
  for (auto& f : factures) {
    f.numero = qv::NumeroNeufChiffres(b.prochain++);
    tampons.push_back(f.buffers());
  }
  auto debut = std::chrono::steady_clock::now();
  for (int i = 0; i < kParIteration; ++i) {
    qv::FactureAStocker f;
    f.facture = tampons[i].first;
    f.sortie = tampons[i].second;
    f.impression = &b.impression;
    f.dossierAppelant = "D" + factures[i].numero;
    std::string n, err;
    if (!qv::StockerFacture(b.dossier, f, &n, &err)) std::abort();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
}

// The same files with the same bytes, written by hand.
double EcrireAMain(Banc& b, bool synchroniser) {
  qvtest::FactureTest t;
  std::string inf = qv::DonneesImpression(b.impression);
  std::string hif(900, 'k');
  auto debut = std::chrono::steady_clock::now();
  for (int i = 0; i < kParIteration; ++i) {
    std::string base = b.base + "/File" + std::to_string(i);
    EcrireBrut(base + ".fse", t.octetsFSE, synchroniser);
    EcrireBrut(base + ".dre", t.octetsDRE, synchroniser);
    EcrireBrut(base + ".inf", inf, synchroniser);
    EcrireBrut(base + ".hif", hif, synchroniser);
    for (const char* compteur : {"/Numero.rpf", "/Numerob.rpf", "/Numero.rps"})
      EcrireBrut(b.base + compteur, "[SESAM-Vitale]\r\nNumero_FSE=000000001\r\n", synchroniser);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
}

void BM_Rapport(benchmark::State& state) {
  Banc& b = LeBanc();
  double stocke = 0, brut = 0, synchro = 0;
  for (auto _ : state) {
    double s = Stocker(b), r = EcrireAMain(b, false), f = EcrireAMain(b, true);
    stocke += s;
    brut += r;
    synchro += f;
    state.SetIterationTime(s + r + f);
  }
  state.counters["ratio"] = brut > 0 ? stocke / brut : 0;
  state.counters["ratio_fsync"] = synchro > 0 ? stocke / synchro : 0;
  state.counters["ms_par_facture"] =
      stocke / static_cast<double>(state.iterations()) / kParIteration * 1e3;
}
BENCHMARK(BM_Rapport)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  if (LeBanc().pret) fs::remove_all(LeBanc().racine, ec);
  return 0;
}
