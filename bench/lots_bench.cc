// A lot of 999 invoices and a file of 10 lots, against reading and writing
// the same bytes once, in the same run.
//
// BM_Lot999           one pass of command 67 over 999 waiting invoices (the
//                     library is the tests' stand-in; its own time is taken
//                     out): selection, counter, marker, lot file, lot
//                     descriptor, and each invoice's keys and set-aside name
// BM_OctetsLot999     reading the 999 invoices and descriptors, writing the
//                     lot's bytes once and each descriptor once (write and
//                     rename), renaming each invoice
// BM_Fichier10        one pass of command 68 over 10 lots (no compression,
//                     no encryption: the file's own work)
// BM_OctetsFichier10  reading the 10 lots, writing the file once
// Times are manual: each iteration's state is rebuilt outside the timing.
// The ratios are printed at the end.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/rapporteur.h"
#include "benchmark/benchmark.h"
#include "cards/cps.h"
#include "cards/images.h"
#include "core/config.h"
#include "invoicing/noms_dossier.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "teletrans/lots.h"
#include "teletrans/transmission.h"
#include "tests/teletrans/fixture_lots.h"

namespace {

using namespace plat::litteraux;
namespace fs = std::filesystem;
using Horloge = std::chrono::steady_clock;

double g_tempsBibliotheque = 0;  // seconds spent in the stand-in library

uint16_t LotMesure(std::string_view code, std::string_view entree, std::string* sortie) {
  const auto t0 = Horloge::now();
  const uint16_t rc = qvtest::FormateurLotFactice(code, entree, sortie);
  g_tempsBibliotheque += std::chrono::duration<double>(Horloge::now() - t0).count();
  return rc;
}

uint16_t FichierMesure(std::string_view entree, std::string* sortie) {
  const auto t0 = Horloge::now();
  qv::TamponSsv s = qv::NouveauTampon(1024);
  const std::string nom = qvtest::ChampEntree(entree, 12, 2);
  bool ok = qv::AjouterGroupe(&s, 20, {"ENTETE " + nom + "\n"}) &&
            qv::AjouterGroupe(&s, 21, {"FIN " + nom + "\n"});
  *sortie = std::move(s.octets);
  g_tempsBibliotheque += std::chrono::duration<double>(Horloge::now() - t0).count();
  return ok ? 0 : 0xF000;
}

struct Banc {
  std::string racine, factures, lots, b2;
};

Banc& LeBanc() {
  static Banc b;
  if (!b.racine.empty()) return b;
  b.racine = (fs::temp_directory_path() / "qv_lots_bench").string();
  fs::remove_all(b.racine);
  fs::create_directories(b.racine);
  ::setenv("QUORVANE_HOME", b.racine.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (b.racine + "/config").c_str(), 1);
  qv::ReinitialiserConfig();
  qv::DefinitionPS d;
  d.nom = "MARTIN";
  d.numero = "12345678";
  d.cle = "9";
  d.convention = "1";
  d.specialite = "01";
  d.zoneTarifaire = "30";
  d.zoneIK = "1";
  d.modeExercice = "0";
  qv::g_cartes.cps = qv::NouveauTampon(4096);
  (void)qv::ConstruireImagePS(d, &qv::g_cartes.cps);
  (void)qv::EcrireCle("PS", "Identifiant", "12345678");
  (void)qv::EcrireCle("Paramètres"_w, "Code_au_lecteur", "O");
  (void)qv::EcrireCle("Paramètres"_w, "Cache", "N");
  (void)qv::EcrireCle("SESAM-Vitale", "NBMAX_FSE_LOT", "999");
  (void)qv::EcrireCle("SESAM-Vitale", "NBMAX_LOTS", "10");
  (void)qv::EcrireCle("Fichiers", "Chiffrement", "N");
  (void)qvtest::TablesLots();
  b.factures = qv::RepertoireTravail("FSE");
  b.lots = qv::RepertoireTravail("Lots");
  b.b2 = qv::RepertoireTravail("Fichiers");
  qv::FixerFormateurLot(LotMesure);
  qv::FixerFormateurFichier(FichierMesure);
  return b;
}

// |n| waiting invoices, no lot, no file.
void Recommencer(const Banc& b, int n) {
  for (const std::string& d : {b.factures, b.lots, b.b2}) {
    fs::remove_all(d);
    fs::create_directories(d);
  }
  plat::viderCacheProfils();
  for (int i = 1; i <= n; ++i) (void)qvtest::FactureEnAttente(b.factures, i);
}

void BM_Lot999(benchmark::State& state) {
  Banc& b = LeBanc();
  for (auto _ : state) {
    Recommencer(b, 999);
    g_tempsBibliotheque = 0;
    const auto t0 = Horloge::now();
    const qv::IssueLot r = qv::PasseFormaterLot();
    const double total = std::chrono::duration<double>(Horloge::now() - t0).count();
    if (r != qv::IssueLot::Formate) state.SkipWithError("lot not made");
    state.SetIterationTime(total - g_tempsBibliotheque);
  }
}
BENCHMARK(BM_Lot999)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_OctetsLot999(benchmark::State& state) {
  Banc& b = LeBanc();
  for (auto _ : state) {
    Recommencer(b, 999);
    const auto t0 = Horloge::now();
    std::string lot;
    for (int i = 1; i <= 999; ++i) {
      const std::string base = b.factures + "/File" + qv::NumeroFacture(std::to_string(i));
      std::string octets, descripteur;
      (void)plat::lireFichier(base + ".fse", &octets);
      (void)plat::lireFichier(base + ".hif", &descripteur);
      lot += octets;
      (void)plat::remplacerFichier(base + ".hif", descripteur + "DansFSE=001\r\n");
      (void)plat::renommerFichier(base + ".fse", base + ".fs_");
    }
    (void)plat::remplacerFichier(b.lots + "/File0001.lot", lot);
    state.SetIterationTime(std::chrono::duration<double>(Horloge::now() - t0).count());
  }
}
BENCHMARK(BM_OctetsLot999)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Ten lots of ten invoices waiting for a file.
void DixLots(const Banc& b) {
  Recommencer(b, 100);
  (void)qv::EcrireCle("SESAM-Vitale", "NBMAX_FSE_LOT", "10");
  while (qv::PasseFormaterLot() == qv::IssueLot::Formate) {
  }
  (void)qv::EcrireCle("SESAM-Vitale", "NBMAX_FSE_LOT", "999");
}

void BM_Fichier10(benchmark::State& state) {
  Banc& b = LeBanc();
  for (auto _ : state) {
    DixLots(b);
    g_tempsBibliotheque = 0;
    const auto t0 = Horloge::now();
    const qv::IssueFichier r = qv::PasseFormaterFichier();
    const double total = std::chrono::duration<double>(Horloge::now() - t0).count();
    if (r != qv::IssueFichier::Formate) state.SkipWithError("file not made");
    state.SetIterationTime(total - g_tempsBibliotheque);
  }
}
BENCHMARK(BM_Fichier10)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_OctetsFichier10(benchmark::State& state) {
  Banc& b = LeBanc();
  for (auto _ : state) {
    DixLots(b);
    const auto t0 = Horloge::now();
    std::string fichier = "ENTETE\n";
    for (int i = 1; i <= 10; ++i) {
      std::string octets;
      (void)plat::lireFichier(qv::CheminLot(b.lots, plat::formater("%03d", i), "lot"), &octets);
      fichier += octets;
    }
    fichier += "FIN\n";
    (void)plat::remplacerFichier(b.b2 + "/XXER001.b2", fichier);
    state.SetIterationTime(std::chrono::duration<double>(Horloge::now() - t0).count());
  }
}
BENCHMARK(BM_OctetsFichier10)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  qvbench::Rapporteur r;
  benchmark::RunSpecifiedBenchmarks(&r);
  std::printf(
      "lot of 999 invoices / the same bytes read and written once: %s\n",
      r.ratios("BM_Lot999/iterations:3/manual_time", "BM_OctetsLot999/iterations:3/manual_time")
          .c_str());
  std::printf("file of 10 lots / the same bytes read and written once: %s\n",
              r.ratios("BM_Fichier10/iterations:5/manual_time",
                       "BM_OctetsFichier10/iterations:5/manual_time")
                  .c_str());
  fs::remove_all(LeBanc().racine);
  benchmark::Shutdown();
  return 0;
}
