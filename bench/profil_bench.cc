// Reading one setting from a 200-key Windows-1252 settings file: through the
// profile layer (parsed file cached, checked by stat() at every read) against
// the usual baseline, inih parsing the whole file again at each read.
//
// The file is written, then left alone for longer than the racy margin, as a
// settings file is. After the runs, the file is changed from outside and the
// layer must see it at the next read; the ratio baseline / layer is printed.
#include <ini.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "platform/profil.h"
#include "platform/texte.h"

namespace {

using namespace plat::litteraux;

std::string gFichier;
std::string gSection;  // the key read sits in the middle of the file
std::string gCle;

std::string fichierReglages() {
  const std::string_view noms[] = {"Général"_w,     "Répertoires"_w, "Télétransmission"_w,
                                   "Impression"_w,  "Lecteurs"_w,    "Sécurité"_w,
                                   "Facturation"_w, "Données"_w};
  const std::string_view cles[] = {"Délai"_w, "Clé"_w, "Fenêtre"_w, "Numéro"_w, "Chemin"_w};
  std::string t = plat::chaine("; Réglages du poste\r\n"_w);
  int n = 0;
  for (std::string_view s : noms) {
    t += "[";
    t += s;
    t += "]\r\n";
    for (int i = 0; i < 25; ++i, ++n) {
      std::string cle(cles[n % 5]);
      cle += "_" + std::to_string(n);
      t += cle;
      t += "=C:\\Quorvane\\Données\\Dossier_"_w;
      t += std::to_string(n) + "\r\n";
      if (n == 112) {
        gSection = std::string(s);
        gCle = cle;
      }
    }
    t += "\r\n";
  }
  return t;
}

void ecrire(const std::string& chemin, const std::string& octets) {
  const std::string tmp = chemin + ".tmp";
  std::ofstream(tmp, std::ios::binary) << octets;
  std::rename(tmp.c_str(), chemin.c_str());
}

void BM_LireProfil(benchmark::State& state) {
  for (auto _ : state) {
    std::string v = plat::lireProfil(gFichier, gSection, gCle, "", 261);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_LireProfil);

struct Recherche {
  std::string_view section, cle;
  std::string valeur;
  bool trouve = false;
};

int rappel(void* u, const char* section, const char* nom, const char* valeur) {
  auto* r = static_cast<Recherche*>(u);
  if (!r->trouve && plat::egalSansCasse(section, r->section) && plat::egalSansCasse(nom, r->cle)) {
    r->valeur = valeur;
    r->trouve = true;
  }
  return 1;
}

void BM_InihAChaqueLecture(benchmark::State& state) {
  for (auto _ : state) {
    Recherche r{gSection, gCle};
    ini_parse(gFichier.c_str(), rappel, &r);
    benchmark::DoNotOptimize(r.valeur);
  }
}
BENCHMARK(BM_InihAChaqueLecture);

// Keeps each benchmark's time per read for the ratio.
class Rapporteur : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) temps[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> temps;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const std::filesystem::path dossier =
      std::filesystem::temp_directory_path() / ("qvprofil-bench." + std::to_string(::getpid()));
  std::filesystem::create_directories(dossier);
  gFichier = (dossier / "Quorvane.ini").string();
  ecrire(gFichier, fichierReglages());

  // Both readers must agree before anything is timed.
  Recherche r{gSection, gCle};
  ini_parse(gFichier.c_str(), rappel, &r);
  const std::string parCouche = plat::lireProfil(gFichier, gSection, gCle, "", 261);
  if (!r.trouve || r.valeur != parCouche || parCouche.empty()) {
    std::fprintf(stderr, "profil_bench: the two readers disagree\n");
    return 1;
  }
  // A settings file is read long after it was written: wait out the racy margin.
  std::this_thread::sleep_for(std::chrono::nanoseconds(plat::kProfilMargeIncertitudeNs) +
                              std::chrono::milliseconds(200));

  Rapporteur rapporteur;
  benchmark::RunSpecifiedBenchmarks(&rapporteur);

  // An outside change is seen at the very next read.
  std::string modifie = fichierReglages();
  const std::string ancien = "Dossier_112\r\n";
  modifie.replace(modifie.find(ancien), ancien.size(), "Dossier_XYZ\r\n");
  ecrire(gFichier, modifie);
  const std::string apres = plat::lireProfil(gFichier, gSection, gCle, "", 261);
  const bool vu = apres.size() >= 3 && apres.compare(apres.size() - 3, 3, "XYZ") == 0;
  std::filesystem::remove_all(dossier);

  const double couche = rapporteur.temps["BM_LireProfil"];
  const double inih = rapporteur.temps["BM_InihAChaqueLecture"];
  if (couche > 0 && inih > 0) {
    std::printf("\nprofile layer %.0f ns/read, inih %.0f ns/read: %.1fx faster (target >= 10x)\n",
                couche, inih, inih / couche);
  }
  std::printf("outside change seen at the next read: %s\n", vu ? "yes" : "NO");
  benchmark::Shutdown();
  return vu ? 0 : 1;
}
