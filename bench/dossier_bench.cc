// The invoice folder's history list on a generated folder of 100,000
// invoices, each against a baseline measured in the same run:
// - listing from the folder cache against reading the cache file raw
//   (target: at most 2x);
// - rebuilding the list and the cache from the descriptors against one read
//   of each descriptor (target: at most 1.5x);
// - a batch of 999 entry updates (each entry out, its new line in, the lines
//   built beforehand from the descriptors as the caller builds them) with
//   one flush, against writing the same bytes once with the same atomic
//   write (target: at most 2x).
// The folder is generated once per run under the system's temporary folder
// and removed at the end. The ratios are printed after the runs.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/rapporteur.h"

#include "core/config.h"
#include "invoicing/cache.h"
#include "invoicing/listage.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "platform/texte.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFactures = 100'000;
constexpr int kMisesAJour = 999;

std::string gDossier;  // the invoice folder
std::string gCache;    // its cache file

std::string Descripteur(int i) {
  const std::string n = plat::formater("%09d", i);
  std::string d = "[" + n + "]\r\n";
  d += plat::formater("Date=2026%02d%02d1015\r\n", 1 + i % 12, 1 + i % 28);
  d += "NumPS=99912345\r\n";
  d += "RegroupFSE=00000001/99912345/01/751/" + plat::formater("%06d", i % 997) + "\r\n";
  if (i % 3 == 0) d += "RegroupDRE=00000001/99912345/AMC/0123456789/" + n + "\r\n";
  d += "Info=PATIENT" + std::to_string(i) + " Claire\xFF\x81@25.00E";
  if (i % 2 == 0)
    d += plat::formater(
        "\xFF\x81`envoy\xE9"
        "e le %02d/12/26",
        1 + i % 28);
  d += "\r\n";
  if (i % 2 == 0)
    d += "DansFSE=" + plat::formater("%03d", i % 999) + "\r\nEnvoiFSE=202612141200\r\n";
  if (i % 4 == 0) d += "ErreurFSE=0\r\n";
  d += "Nom=PATIENT" + std::to_string(i) + "\r\nPrenom=Claire\r\n";
  d += "SHA256FSE=" + std::string(64, 'a') + "\r\n\r\n";
  d += "[Facture]\r\nCle_patient=" + std::to_string(i) + "\r\n\r\n";
  d += "[Beneficiaire]\r\nNumero_individuel=2750175123456\r\nDate_de_naissance=01011975\r\n\r\n";
  d += "[Remboursement]\r\nTiers_payant_partie_obligatoire=O\r\n"
       "Tiers_payant_partie_complementaire=N\r\n\r\n";
  d += "[Prestation]\r\nDate=20261213\r\nQuantite=1\r\nCode=C\r\nCoefficient=1\r\n"
       "Montant_honoraires=25.00\r\n\r\n";
  d += "[Tarification]\r\nTaux=70\r\nTotal_honoraires=25.00\r\nTotal_AMO=16.50\r\n"
       "Total_assure=8.50\r\n";
  return d;
}

// The baseline reader: the whole file in one read into a string of its size.
std::string LireBrut(const std::string& chemin) {
  std::ifstream f(chemin, std::ios::binary | std::ios::ate);
  std::string s(static_cast<std::size_t>(f.tellg()), '\0');
  f.seekg(0);
  f.read(s.data(), static_cast<std::streamsize>(s.size()));
  return s;
}

void BM_ListerDepuisLeCache(benchmark::State& state) {
  for (auto _ : state) {
    qv::Listage l;
    qv::ListerDossier(gDossier, "hif", &l);
    if (!l.depuisCache) state.SkipWithError("the list was not read from the cache");
    benchmark::DoNotOptimize(l.texte.data());
  }
}
BENCHMARK(BM_ListerDepuisLeCache)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LireLeCacheBrut(benchmark::State& state) {
  for (auto _ : state) {
    std::string t = LireBrut(gCache);
    benchmark::DoNotOptimize(t.data());
  }
}
BENCHMARK(BM_LireLeCacheBrut)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReconstruireLeCache(benchmark::State& state) {
  for (auto _ : state) {
    fs::remove(gCache);
    qv::Listage l;
    qv::ListerDossier(gDossier, "hif", &l);
    if (l.entrees != kFactures) state.SkipWithError("not every invoice was listed");
    benchmark::DoNotOptimize(l.texte.data());
  }
}
BENCHMARK(BM_ReconstruireLeCache)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_LireChaqueDescripteur(benchmark::State& state) {
  for (auto _ : state) {
    std::size_t octets = 0;
    for (const auto& e : fs::directory_iterator(gDossier)) {
      if (e.path().extension() != ".hif") continue;
      octets += LireBrut(e.path().string()).size();
    }
    benchmark::DoNotOptimize(octets);
  }
}
BENCHMARK(BM_LireChaqueDescripteur)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Lot formatting's pattern: each entry out, its new line in, spread over
// the whole folder.
void BM_Groupe999MisesAJour(benchmark::State& state) {
  std::vector<std::pair<std::string, std::string>> lignes;
  for (int k = 0; k < kMisesAJour; ++k) {
    const std::string n = plat::formater("%09d", 1 + k * (kFactures / kMisesAJour));
    lignes.emplace_back(n, qv::EntreeDuDossier(gDossier, n, qv::SorteHistorique::Facture));
  }
  for (auto _ : state) {
    qv::CacheGroupe g(gDossier);
    if (!g.commencer() || !g.actif()) state.SkipWithError("no cache to update");
    for (const auto& [n, ligne] : lignes) {
      g.retirer(n);
      g.ajouter(ligne);
    }
    if (!g.ecrire()) state.SkipWithError("flush failed");
  }
}
BENCHMARK(BM_Groupe999MisesAJour)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_EcrireLesMemesOctets(benchmark::State& state) {
  const std::string octets = LireBrut(gCache);
  for (auto _ : state) {
    if (!plat::remplacerFichier(gCache, octets)) state.SkipWithError("write failed");
  }
}
BENCHMARK(BM_EcrireLesMemesOctets)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

std::string Nom(const char* base, const char* suffixe) {
  return std::string(base) + suffixe;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string modele = (fs::temp_directory_path() / "qv_dossier_bench.XXXXXX").string();
  if (::mkdtemp(modele.data()) == nullptr) {
    std::perror("dossier_bench: mkdtemp");
    return 1;
  }
  const std::string racine = modele;
  ::setenv("QUORVANE_HOME", racine.c_str(), 1);
  qv::ReinitialiserConfig();
  qv::g_config.fichierConfig = racine + "/Quorvane.ini";
  gDossier = racine + "/FSE";
  gCache = qv::CheminCache(gDossier);
  fs::create_directories(gDossier);
  std::fprintf(stderr, "dossier_bench: generating %d invoices in %s\n", kFactures,
               gDossier.c_str());
  for (int i = 1; i <= kFactures; ++i)
    std::ofstream(gDossier + plat::formater("/File%09d.hif", i), std::ios::binary)
        << Descripteur(i);
  qv::Listage l;
  qv::ListerDossier(gDossier, "hif", &l);  // writes the cache
  std::fprintf(stderr, "dossier_bench: cache of %zu bytes\n", l.texte.size());

  qvbench::Rapporteur rapporteur;
  benchmark::RunSpecifiedBenchmarks(&rapporteur);
  std::error_code ec;
  fs::remove_all(racine, ec);

  std::printf("\nlisting from the cache / raw read of the cache: %s, target <= 2\n",
              rapporteur.ratios("BM_ListerDepuisLeCache/real_time", "BM_LireLeCacheBrut/real_time")
                  .c_str());
  std::printf("rebuilding from the descriptors / one read of each: %s, target <= 1.5\n",
              rapporteur
                  .ratios(Nom("BM_ReconstruireLeCache", "/iterations:3/real_time"),
                          Nom("BM_LireChaqueDescripteur", "/iterations:3/real_time"))
                  .c_str());
  std::printf("batch of %d updates and one flush / one write: %s, target <= 2\n", kMisesAJour,
              rapporteur
                  .ratios(Nom("BM_Groupe999MisesAJour", "/iterations:10/real_time"),
                          Nom("BM_EcrireLesMemesOctets", "/iterations:10/real_time"))
                  .c_str());
  benchmark::Shutdown();
  return 0;
}
