// One claim report against the bare gzip and CMS calls on the same XML bytes.
//
// BM_Rapport       one claim of the print record's invoice without its form
//                  and question: the invoice's checks (print record,
//                  snapshot, descriptor, states), the number drawn and saved,
//                  the XML built and written, the descriptor, then the ".rpk"
//                  (gzip aside, CMS aside through the encryption library,
//                  rename)
// BM_GzipCms       the same XML's bytes compressed in memory, written, and
//                  encrypted by the same library call
// The ratio is printed at the end.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/rapporteur.h"
#include "benchmark/benchmark.h"
#include "cards/image_vitale.h"
#include "cards/images.h"
#include "core/config.h"
#include "core/impression.h"
#include "history/reclamation.h"
#include "invoicing/instantane.h"
#include "invoicing/tables.h"
#include "platform/fichiers.h"
#include "sesam/groupes.h"
#include "teletrans/chiffrement.h"

namespace {

using namespace plat::litteraux;
namespace fs = std::filesystem;
using Horloge = std::chrono::steady_clock;

struct Banc {
  std::string racine, factures, rapports, certificat;
};

template <std::size_t N>
void Copier(char (&champ)[N], std::string_view v) {
  std::memset(champ, 0, N);
  std::memcpy(champ, v.data(), std::min(v.size(), N - 1));
}

Banc& LeBanc() {
  static Banc b;
  if (!b.racine.empty()) return b;
  b.racine = (fs::temp_directory_path() / "qv_reclamation_bench").string();
  fs::remove_all(b.racine);
  fs::create_directories(b.racine);
  ::setenv("QUORVANE_HOME", b.racine.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (b.racine + "/config").c_str(), 1);
  qv::ReinitialiserConfig();
  (void)qv::EcrireCle("PS", "Identifiant", "12345678");
  (void)qv::EcrireCle("PS", "Numéro"_w, "12345678");
  (void)qv::EcrireCle("PS", "Clé"_w, "9");
  (void)qv::EcrireCle("COM", "Adresse_chiffrement_CESI", "cesi@reseau.invalid");
  (void)qv::EcrireCle("Répertoires"_w, "API", std::string(QV_SUBSTITUTE_DIR) + "/..");
  b.factures = qv::RepertoireTravail("FSE");
  b.rapports = qv::RepertoireTravail("Rapports");
  const std::string certificats = qv::RepertoireTravail("Certificats");
  const std::string tables = qv::RepertoireTravail("Tables");
  for (const std::string& d : {b.factures, certificats, tables}) fs::create_directories(d);
  b.certificat = certificats + "/cesi.pem";
  fs::copy_file(std::string(QV_SOURCE_DIR) + "/data/demo/Certificats/demo_cesi.pem", b.certificat);
  (void)plat::remplacerFichier(tables + "/Certificats.tab", "cesi@reseau.invalid,cesi.pem\r\n");
  qv::ViderCacheTables();
  // The invoice: a rejected FSE with its snapshot and print record.
  qv::g_cartes.cps.octets = "CPS";
  qv_contexte_facture& r = qv::g_impression.enreg;
  r.fse.etat = 1;
  Copier(r.fse.fact_num, "000000001");
  Copier(r.ps.num, "123456789");
  Copier(r.benef.nom, "DUPONT");
  Copier(r.benef.prenom, "Zoé"_w);
  qv::TamponSsv t = qv::NouveauTampon(4096);
  (void)qv::AjouterGroupe(&t, qv::kGroupeProfessionnel, {"", "", "", "", "", "01"});
  (void)qv::AjouterGroupe(&t, qv::kGroupeBeneficiaire,
                          {"1800175123456", "42", "DUPONT", "19800101", "1"});
  (void)qv::AjouterGroupe(&t, qv::kGroupeCloture, {"", "6022", "4215", "", "", "1000"});
  (void)qv::InstantaneAjouterFacture(b.factures, "000000001", t.octets);
  (void)plat::remplacerFichier(b.factures + "/File000000001.hif",
                               "[000000001]\r\nNumPS=12345678\r\nRegroupFSE=01751\r\n"
                               "Date=202601020900\r\nRetourFSE=N\r\n");
  return b;
}

void BM_Rapport(benchmark::State& state) {
  LeBanc();
  for (auto _ : state)
    if (!qv::EditerRapport(true, false)) state.SkipWithError("no report");
}
BENCHMARK(BM_Rapport)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_GzipCms(benchmark::State& state) {
  Banc& b = LeBanc();
  std::string xml;
  for (const std::string& n : plat::listerFichiers(b.rapports, "*.xml"))
    if (plat::lireFichier(b.rapports + "/" + n, &xml)) break;
  if (xml.empty()) state.SkipWithError("no XML: run BM_Rapport first");
  const std::string gz = b.racine + "/nu.gz", cms = b.racine + "/nu.cms";
  for (auto _ : state) {
    std::string compresse;
    if (!qv::CompresserGzip(xml, &compresse) || !plat::remplacerFichier(gz, compresse) ||
        qv::ChiffrerFichier(gz, cms, b.certificat) != 0)
      state.SkipWithError("gzip or CMS failed");
  }
}
BENCHMARK(BM_GzipCms)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  qvbench::Rapporteur r;
  benchmark::RunSpecifiedBenchmarks(&r);
  std::printf("one claim from the snapshot to the .rpk / bare gzip and CMS of its XML: %s\n",
              r.ratios("BM_Rapport/iterations:20", "BM_GzipCms/iterations:20").c_str());
  fs::remove_all(LeBanc().racine);
  benchmark::Shutdown();
  return 0;
}
