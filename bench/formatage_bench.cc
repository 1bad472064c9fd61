// Formatting, securing and storing 1,000 invoices in batch through the
// module, against the substitute SSV library alone doing the same calls, in
// the same run.
//
// BM_Module        1,000 invoices built from the demo acts (not measured),
//                  each formatted without the card and stored by command 64
//                  (folder lock, snapshot, closing, library, store), then all
//                  secured by one command 66 (scan, zones, library, sealed
//                  files and descriptors replaced, marker).
// BM_Bibliotheque  the same 1,000 closed invoice buffers given straight to
//                  SSV_FormaterFactures (mode "4"), and their files to
//                  SSV_SecuriserFacture, through dlopen/dlsym: no file is
//                  written.
// BM_BibliothequeEtEcritures  the same calls, plus the files any crash-safe
//                  store writes for them (FSE, descriptor, counter; FSE and
//                  descriptor again once sealed), each written aside, flushed
//                  and renamed: the floor under the module's own writes.
// The report prints the module's time over each baseline's: its overhead.
// The folders are made under $TMPDIR and removed at the end.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/rapporteur.h"
#include "benchmark/benchmark.h"
#include "cards/image_vitale.h"
#include "cards/images.h"
#include "core/config.h"
#include "core/facade.h"
#include "core/interaction.h"
#include "invoicing/cloture.h"
#include "invoicing/commandes_facture.h"
#include "invoicing/facture.h"
#include "invoicing/formatage.h"
#include "logs/trace.h"
#include "module/composition.h"
#include "platform/boucle.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "platform/ui.h"
#include "sesam/routage.h"
#include "sesam/ssv_api.h"
#include "sesam/tampon.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFactures = 1000;
const std::string kDemo = std::string(QV_SOURCE_DIR) + "/data/demo";

struct Banc {
  std::string racine, dossier;
  std::string numPS;                 // the professional of the card's first situation
  std::vector<std::string> fermees;  // the closed buffers the module formatted
  std::unique_ptr<plat::BoucleMessages> boucle;
  plat::UiSansTete ui;
  bool pret = false;
};

Banc& LeBanc() {
  static Banc b;
  return b;
}

void Ecrire(const std::string& chemin, std::string_view octets) {
  if (!plat::remplacerFichier(chemin, octets)) std::abort();
}

// A module folder, the substitute libraries started, both cards read.
void Preparer(Banc& b) {
  b.racine = (fs::temp_directory_path() / "qv_formatage_bench").string();
  fs::remove_all(b.racine);
  fs::create_directories(b.racine);
  fs::copy(kDemo, b.racine + "/simu", fs::copy_options::recursive);
  fs::copy(kDemo + "/Tables", b.racine + "/Tables", fs::copy_options::recursive);
  ::setenv("QUORVANE_HOME", b.racine.c_str(), 1);
  ::setenv("QUORVANE_WINDIR", b.racine.c_str(), 1);
  ::setenv("QUORVANE_SIMU_DIR", (b.racine + "/simu").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (b.racine + "/config").c_str(), 1);
  plat::viderCacheProfils();
  qv::ReinitialiserModule();
  qv::g_config.fichierConfig = b.racine + "/Quorvane.ini";
  std::string ini =
      "[Param\xE8tres]\r\nDate_du_jour=20261213\r\nSTS_lib=N\r\nMICA_lib=N\r\n"
      "Lock_identificateur=banc\r\n[R\xE9pertoires]\r\nAPI=" +
      fs::path(QV_SUBSTITUTE_DIR).parent_path().string() + "\r\nTables=" + b.racine +
      "/Tables\r\n[SESAM-Vitale]\r\nNomRessourcePS=CPS\r\nNomRessourceLecteur=VITALE\r\n"
      "[FSE]\r\nType=D\r\n";
  Ecrire(b.racine + "/Quorvane.ini", ini);
  b.boucle = plat::nouvelleBouclePoll();
  plat::fixerBoucle(b.boucle.get());
  plat::fixerUi(&b.ui);
  qv::InstallerSortieTrace([](std::string_view) {});
  qv::InstallerSortieJournal([](char, std::string_view) {});
  if (!qv::DemarrerBibliotheques()) std::abort();
  qv::InstallerModule();
  std::string sortie;
  if (qv::AppelLireCartePS("CPS", "VITALE", "", &sortie) != 0) std::abort();
  qv::g_cartes.cps = qv::NouveauTampon(sortie.size() + qv::kMargeTampon);
  qv::g_cartes.cps.octets = sortie;
  qv::g_cartes.cpsDeCarte = true;
  std::string reponse;
  if (qv::AppelLireDroitsVitale("CPS", "VITALE", "", "20261207", &reponse) != 0) std::abort();
  qv::TamponSsv carte;
  if (!qv::ConvertirReponseVitale(reponse, 20261207, &carte)) std::abort();
  qv::g_cartes.carteVitale = carte;
  qv::g_cartes.droitsVitale = qv::NouveauTampon(reponse.size() * 2);
  qv::g_cartes.droitsVitale.octets = reponse;
  qv::g_cartes.vitaleDeCarte = true;
  b.dossier = qv::RepertoireTravail("FSE");
  std::string_view v;
  if (qv::LireDonneesChamp(qv::g_cartes.cps.octets, 2, 1, 9, &v) != 1) std::abort();
  b.numPS = std::string(v);
  b.pret = true;
}

// Builds invoice |i| from the demo acts (dates alternate, so no invoice is
// the same as the one before) and closes it.
void ConstruireFacture(int i) {
  std::string actes;
  if (!plat::lireFichier(kDemo + "/Actes.par", &actes)) std::abort();
  if (i % 2) actes.replace(actes.find("07/12/2026+07"), 13, "06/12/2026+06");
  Ecrire(qv::CheminInterface("Actes.par"), actes);
  plat::viderCacheProfils();
  qv::g_interaction.modeSsv = qv::kBitActes | qv::kBitFormater;
  qv::g_interaction.parametre.clear();
  qv::TravailActes(0, 61);
  qv::ResultatCloture r;
  if (!qv::FacturePresente() || qv::FermerFacture(&r) != 0) {
    std::fprintf(stderr, "invoice %d not built: %s %s\n", i, qv::LigneStatut().c_str(),
                 r.refus.message.c_str());
    std::abort();
  }
}

void BM_Module(benchmark::State& state) {
  Banc& b = LeBanc();
  if (!b.pret) Preparer(b);
  for (auto _ : state) {
    double temps = 0;
    for (int i = 0; i < kFactures; ++i) {
      state.PauseTiming();  // building the invoice is not the work measured
      ConstruireFacture(i);
      b.fermees.push_back(qv::g_facture.tampon.octets);
      state.ResumeTiming();
      auto debut = std::chrono::steady_clock::now();
      qv::TravailFormater(0, 64);
      temps += std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
      if (qv::FacturePresente()) std::abort();
    }
    const double formatage = temps;
    auto debut = std::chrono::steady_clock::now();
    qv::TravailSecuriserLots(0, 66);
    temps += std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
    state.counters["s_format_stock"] = formatage;
    state.counters["s_securiser_lots"] = temps - formatage;
    // Every invoice secured, none left pending.
    if (!qv::FacturesASecuriser(b.dossier, b.numPS).empty()) std::abort();
    state.SetIterationTime(temps);
    state.counters["ms_par_facture"] = temps / kFactures * 1e3;
  }
}
BENCHMARK(BM_Module)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// Writes |octets| as |chemin| the way a writer that survives a crash must:
// a temporary file, written, flushed, renamed over the name, folder flushed.
void EcrireDurable(const std::string& dossier, const std::string& chemin, std::string_view octets) {
  const std::string tmp = chemin + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) std::abort();
  if (::write(fd, octets.data(), octets.size()) != static_cast<long>(octets.size())) std::abort();
  ::fsync(fd);
  ::close(fd);
  if (::rename(tmp.c_str(), chemin.c_str()) != 0) std::abort();
  int d = ::open(dossier.c_str(), O_RDONLY | O_DIRECTORY);
  if (d >= 0) {
    ::fsync(d);
    ::close(d);
  }
}

// The library's two calls for every closed invoice; with |ecrire|, the
// files a crash-safe store must write for them too (FSE, descriptor and
// counter after formatting, FSE and descriptor again after securing).
void Bibliotheque(benchmark::State& state, bool ecrire) {
  Banc& b = LeBanc();
  void* lib = ::dlopen((std::string(QV_SUBSTITUTE_DIR) + "/libssvw32.so").c_str(), RTLD_NOW);
  if (!lib) std::abort();
  auto formater = reinterpret_cast<qv::FnFormaterFactures*>(::dlsym(lib, "SSV_FormaterFactures"));
  auto securiser = reinterpret_cast<qv::FnSecuriserFacture*>(::dlsym(lib, "SSV_SecuriserFacture"));
  auto liberer = reinterpret_cast<uint16_t (*)(void*)>(::dlsym(lib, "SSV_LibererZoneMem"));
  // The invoices are those the module closed: BM_Module runs first.
  if (!formater || !securiser || !liberer || b.fermees.empty()) std::abort();
  std::string numero;  // the invoicing number of the card's first situation
  {
    std::string_view v;
    if (qv::LireDonneesChamp(qv::g_cartes.cps.octets, 2, 1, 9, &v) != 1) std::abort();
    numero = std::string(v);
    if (qv::LireDonneesChamp(qv::g_cartes.cps.octets, 2, 1, 10, &v) != 1) std::abort();
    numero += v;
  }
  std::string_view octet;
  if (qv::LireDonneesChamp(qv::g_cartes.cps.octets, 2, 1, 1, &octet) != 1 || octet.empty())
    std::abort();
  const std::string dossier = b.racine + "/brut";
  fs::create_directories(dossier);
  const std::string descripteur(1000, 'k');
  for (auto _ : state) {
    int i = 0;
    for (std::string& f : b.fermees) {
      const std::string base = dossier + "/File" + std::to_string(++i);
      void* zone = nullptr;
      std::size_t taille = 0;
      if (formater("CPS", "VITALE", "", '1', '4', f.data(), f.size(), &zone, &taille) != 0)
        std::abort();
      std::string sortie(static_cast<const char*>(zone), taille);
      liberer(zone);
      std::string_view cle, fichier;
      if (qv::LireDonneesChamp(sortie, 151, 1, 1, &cle) != 1 ||
          qv::LireDonneesChamp(sortie, 151, 1, 2, &fichier) != 1)
        std::abort();
      if (ecrire) {
        EcrireDurable(dossier, base + ".fse", fichier);
        EcrireDurable(dossier, base + ".hif", descripteur);
        EcrireDurable(dossier, dossier + "/Numero.rpf", "[SESAM-Vitale]\r\nNumero_FSE=000000001");
      }
      qv::TamponSsv z = qv::NouveauTampon(131072);
      qv::CreerGroupe(z, 151, 2);
      qv::DefinirChampA(z, 0, 1, cle);
      qv::DefinirChampA(z, 0, 2, fichier);
      zone = nullptr;
      if (securiser("CPS", "VITALE", "", octet[0], numero.c_str(), z.octets.data(), z.octets.size(),
                    &zone, &taille) != 0)
        std::abort();
      if (ecrire) {
        std::string scelle(static_cast<const char*>(zone), taille);
        EcrireDurable(dossier, base + ".fse", scelle);
        EcrireDurable(dossier, base + ".hif", descripteur);
      }
      liberer(zone);
    }
  }
  ::dlclose(lib);
}

void BM_Bibliotheque(benchmark::State& state) {
  Bibliotheque(state, false);
}
BENCHMARK(BM_Bibliotheque)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_BibliothequeEtEcritures(benchmark::State& state) {
  Bibliotheque(state, true);
}
BENCHMARK(BM_BibliothequeEtEcritures)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  qvbench::Rapporteur rapporteur;
  benchmark::RunSpecifiedBenchmarks(&rapporteur);
  const std::string module = "BM_Module/iterations:1/manual_time";
  std::printf("formatting, securing and storing %d invoices, module / library alone: %s\n",
              kFactures, rapporteur.ratios(module, "BM_Bibliotheque/iterations:1").c_str());
  std::printf("module / library and the crash-safe writes of its files: %s\n",
              rapporteur.ratios(module, "BM_BibliothequeEtEcritures/iterations:1").c_str());
  benchmark::Shutdown();
  std::error_code ec;
  if (LeBanc().pret) fs::remove_all(LeBanc().racine, ec);
  return 0;
}
