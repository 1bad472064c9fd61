// Importing a calling program's XML answer into its ".par" file, against the
// baseline of plainly copying the same bytes (read the file, replace the
// target atomically), at two sizes of answer: about 230 KB and 950 KB.
//
// The import parses the document, builds the ".par" file in memory and
// writes it once, so its time grows in proportion to the answer: its
// bytes_per_second is about the same at both sizes. The copy's time is mostly
// the fixed cost of the atomic replace (fsync, rename), so the printed ratio
// import / copy (real time, then CPU time) grows somewhat with the size; it
// stays a small multiple. Before, each key rebuilt the index of the whole
// file: the 230 KB answer took some 560 times the copy, the 950 KB one minutes.
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/config.h"
#include "exchange/xml.h"
#include "platform/fichiers.h"

namespace {

std::string gDossier;
std::map<int, std::string> gXml;  // size in KB asked -> path of the XML answer

// An answer of about |ko| KB shaped like the module's own exports: numbered
// sections of a dozen keys each.
std::string Reponse(int ko) {
  std::string par;
  for (int n = 1; par.size() < static_cast<std::size_t>(ko) * 1024 * 3 / 4; ++n) {
    par += "[Acte_" + std::to_string(n) + "]\r\n";
    for (int k = 0; k < 12; ++k)
      par += "Cle_" + std::to_string(k) + "=Valeur " + std::to_string(n * 100 + k) + "\r\n";
    par += "\r\n";
  }
  return qv::ParVersXml(par, "Actes.par");
}

const std::string& Chemin(int ko) {
  auto it = gXml.find(ko);
  if (it != gXml.end()) return it->second;
  std::string chemin = gDossier + "/Actes_" + std::to_string(ko) + ".xml";
  if (!plat::remplacerFichier(chemin, Reponse(ko))) std::abort();
  return gXml[ko] = chemin;
}

void BM_ImporterXml(benchmark::State& state) {
  const std::string& xml = Chemin(static_cast<int>(state.range(0)));
  const std::string par = gDossier + "/Actes.par";
  std::string err;
  for (auto _ : state) {
    if (!qv::ImporterXmlVers(xml, par, &err)) state.SkipWithError(err.c_str());
  }
  int64_t taille = 0;
  plat::tailleFichier(xml, &taille);
  state.SetBytesProcessed(state.iterations() * taille);
}
BENCHMARK(BM_ImporterXml)->Arg(230)->Arg(950)->Unit(benchmark::kMillisecond);

void BM_CopierOctets(benchmark::State& state) {
  const std::string& xml = Chemin(static_cast<int>(state.range(0)));
  const std::string copie = gDossier + "/Copie.par";
  for (auto _ : state) {
    std::string octets;
    if (!plat::lireFichier(xml, &octets) || !plat::remplacerFichier(copie, octets))
      state.SkipWithError("copie impossible");
  }
  int64_t taille = 0;
  plat::tailleFichier(xml, &taille);
  state.SetBytesProcessed(state.iterations() * taille);
}
BENCHMARK(BM_CopierOctets)->Arg(230)->Arg(950)->Unit(benchmark::kMillisecond);

// Prints import / copy for each size after the runs.
class Rapport : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const std::string nom = r.benchmark_name();
      const std::size_t barre = nom.find('/');
      const std::string arg = barre == std::string::npos ? "" : nom.substr(barre + 1);
      Temps& t = (nom.rfind("BM_ImporterXml", 0) == 0 ? import_ : copie_)[arg];
      t.reel = r.GetAdjustedRealTime();
      t.cpu = r.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [arg, t] : import_) {
      auto c = copie_.find(arg);
      if (c == copie_.end() || c->second.reel <= 0 || c->second.cpu <= 0) continue;
      std::printf("import / copy of the same bytes, %s KB: %.1f (real time), %.1f (CPU time)\n",
                  arg.c_str(), t.reel / c->second.reel, t.cpu / c->second.cpu);
    }
  }

 private:
  struct Temps {
    double reel = 0, cpu = 0;
  };
  std::map<std::string, Temps> import_, copie_;
};

}  // namespace

int main(int argc, char** argv) {
  char modele[] = "/tmp/qvxmlbenchXXXXXX";
  if (mkdtemp(modele) == nullptr) return 1;
  gDossier = modele;
  setenv("QUORVANE_HOME", gDossier.c_str(), 1);
  qv::ReinitialiserConfig();
  benchmark::Initialize(&argc, argv);
  Rapport rapport;
  benchmark::RunSpecifiedBenchmarks(&rapport);
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(gDossier, ec);
  return 0;
}
