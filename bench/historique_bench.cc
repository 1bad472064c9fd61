// The history windows' figures, each against a baseline of the same run:
// - a search by name over a folder of 100,000 invoices, from the descriptors,
//   against one read of each descriptor (target: at most 1.5x), and from the
//   folder cache against a raw read of the cache (target: at most 2x);
// - laying out a 20,000-line pane with display markers against one memchr
//   pass over its bytes (reported).
// The folder is generated once per run under the system's temporary folder
// and removed at the end. The ratios are printed after the runs.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/rapporteur.h"

#include "core/config.h"
#include "history/listes.h"
#include "invoicing/cache.h"
#include "invoicing/listage.h"
#include "logs/marqueurs.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "platform/texte.h"

namespace {

namespace fs = std::filesystem;

// Generated as File000000001.hif up to File000100000.hif, so names like PATIENT7 and PATIENT70000
// both exist in the folder.
constexpr int kFactures = 100'000;
constexpr int kLignesPanneau = 20'000;

std::string gDossier;  // the invoice folder
std::string gCache;    // its cache file
// Set once in main before the runs: the start of the listing text, cut right after its 20,000th
// newline.
std::string gPanneau;  // a pane's bytes

// Fields vary with i so the entries are not all alike: month 1 + i % 12, day 1 + i % 28,
// RegroupDRE when i % 3 == 0, the sent note with DansFSE/EnvoiFSE when i is even, and ErreurFSE
// when i % 4 == 0. For example, i = 6 gives a date in month 7 on day 7, has RegroupDRE, and has
// DansFSE=006 but no ErreurFSE.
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
  // Opening at the end makes tellg give the file size; seekg(0) rewinds before the single read.
  std::ifstream f(chemin, std::ios::binary | std::ios::ate);
  std::string s(static_cast<std::size_t>(f.tellg()), '\0');
  f.seekg(0);
  f.read(s.data(), static_cast<std::streamsize>(s.size()));
  return s;
}

// Only the name criterion is set; every other field keeps its default.
qv::CriteresRecherche ParNom() {
  qv::CriteresRecherche c;
  c.nom = "PATIENT7";
  return c;
}

void BM_RechercheDepuisLesDescripteurs(benchmark::State& state) {
  const qv::CriteresRecherche c = ParNom();
  for (auto _ : state) {
    // The cache is removed before each search so it cannot take the cache path and must parse all
    // 100,000 descriptors.
    fs::remove(gCache);
    qv::ListeHistorique l;
    qv::ConstruireListe(*qv::FicheHistoriqueDe(7100), &c, &l);
    // SkipWithError marks the run as failed but does not leave the loop.
    if (l.entrees == 0) state.SkipWithError("nothing found");
    benchmark::DoNotOptimize(l.texte.data());
  }
}
BENCHMARK(BM_RechercheDepuisLesDescripteurs)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// The baseline does the same directory walk with the same .hif filter, but only reads bytes and
// parses nothing.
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

void BM_RechercheDepuisLeCache(benchmark::State& state) {
  const qv::CriteresRecherche c = ParNom();
  qv::Listage tout;
  // The descriptor search runs earlier in registration order and removes the cache. This listing
  // writes the cache again before the timed loop starts.
  qv::ListerDossier(gDossier, "hif", &tout);  // the cache is there
  for (auto _ : state) {
    qv::ListeHistorique l;
    qv::ConstruireListe(*qv::FicheHistoriqueDe(7100), &c, &l);
    // Guards the comparison: a search that did not come from the cache would measure the
    // descriptor path instead.
    if (!l.depuisCache) state.SkipWithError("not from the cache");
    benchmark::DoNotOptimize(l.texte.data());
  }
}
BENCHMARK(BM_RechercheDepuisLeCache)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LireLeCacheBrut(benchmark::State& state) {
  for (auto _ : state) {
    std::string t = LireBrut(gCache);
    benchmark::DoNotOptimize(t.data());
  }
}
BENCHMARK(BM_LireLeCacheBrut)->Unit(benchmark::kMillisecond)->UseRealTime();

// Fixed metrics so every iteration lays out the same pane.
void BM_DisposerLePanneau(benchmark::State& state) {
  qv::MetriqueMarqueurs m;
  m.largeurRef = 8;
  m.hauteurLigne = 16;
  for (auto _ : state) {
    long total = 0;
    std::size_t p = 0;
    // The pane is split at each '\n' and each line is passed without its newline. A last segment
    // with no newline runs to the end of the pane. Setting p to f + 1 then steps past the end and
    // ends the loop.
    while (p < gPanneau.size()) {
      std::size_t f = gPanneau.find('\n', p);
      if (f == std::string::npos) f = gPanneau.size();
      total += qv::DisposerLigne(std::string_view(gPanneau).substr(p, f - p), m, nullptr);
      p = f + 1;
    }
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_DisposerLePanneau)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemchrDuPanneau(benchmark::State& state) {
  for (auto _ : state) {
    std::size_t n = 0;
    const char* p = gPanneau.data();
    const char* fin = p + gPanneau.size();
    // p < fin is checked before each memchr call. ++p moves past the byte just found, so each 0xFF
    // byte is counted once.
    while (p < fin && (p = static_cast<const char*>(std::memchr(p, '\xFF', fin - p))) != nullptr) {
      ++n;
      ++p;
    }
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_MemchrDuPanneau)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string modele = (fs::temp_directory_path() / "qv_historique_bench.XXXXXX").string();
  if (::mkdtemp(modele.data()) == nullptr) {
    std::perror("historique_bench: mkdtemp");
    return 1;
  }
  const std::string racine = modele;
  ::setenv("QUORVANE_HOME", racine.c_str(), 1);
  qv::ReinitialiserConfig();
  qv::g_config.fichierConfig = racine + "/Quorvane.ini";
  // The path comes from the configuration rooted at QUORVANE_HOME, so the folder lies inside the
  // temporary root.
  gDossier = qv::CheminDossierHistorique(qv::DossierHistorique::Factures);
  gCache = qv::CheminCache(gDossier);
  fs::create_directories(gDossier);
  std::fprintf(stderr, "historique_bench: generating %d invoices in %s\n", kFactures,
               gDossier.c_str());
  for (int i = 1; i <= kFactures; ++i)
    std::ofstream(gDossier + plat::formater("/File%09d.hif", i), std::ios::binary)
        << Descripteur(i);
  qv::Listage l;
  // This listing writes the cache file and also supplies the text the pane is cut from.
  qv::ListerDossier(gDossier, "hif", &l);
  // The pane: the first 20,000 lines of the list, markers and all.
  std::size_t p = 0;
  // Each step moves p just past the next newline. It stops after 20,000 lines or at the end of the
  // text, whichever comes first.
  for (int k = 0; k < kLignesPanneau && p < l.texte.size(); ++k) p = l.texte.find('\n', p) + 1;
  gPanneau = l.texte.substr(0, p);

  qvbench::Rapporteur rapporteur;
  benchmark::RunSpecifiedBenchmarks(&rapporteur);
  std::error_code ec;
  // The ratios use times stored by the reporter, so the folder can be removed before they are
  // printed.
  fs::remove_all(racine, ec);

  // Names carry /iterations:3 and /real_time because those benchmarks were registered with
  // Iterations(3) and UseRealTime(); the ratios are looked up by these exact names.
  std::printf("\nsearch by name from the descriptors / one read of each: %s, target <= 1.5\n",
              rapporteur
                  .ratios("BM_RechercheDepuisLesDescripteurs/iterations:3/real_time",
                          "BM_LireChaqueDescripteur/iterations:3/real_time")
                  .c_str());
  std::printf(
      "search by name from the cache / raw read of the cache: %s, target <= 2\n",
      rapporteur.ratios("BM_RechercheDepuisLeCache/real_time", "BM_LireLeCacheBrut/real_time")
          .c_str());
  std::printf(
      "laying out a %d-line pane / one memchr pass: %s (reported)\n", kLignesPanneau,
      rapporteur.ratios("BM_DisposerLePanneau/real_time", "BM_MemchrDuPanneau/real_time").c_str());
  return 0;
}
