// poste_appelant - one workstation's calling program, for the tests that run
// several workstations on one shared invoice folder: it starts its own copy of
// the module, reads the cards, then bills <count> invoices, each by writing
// its act file and launching "@", and closes the module with "Q".
//
// Usage: poste_appelant <module> <root> <count> <letter>
//   <root>/home is the module's folder and interface folder, <root>/run its
//   runtime folder, <root>/simu its simulated readers; the settings in
//   <root>/home/Quorvane.ini name the shared folders and the return program
//   (proc_retours), which writes each result to <root>/retours. <letter>
//   prefixes the caller's dossiers ("A1", "A2"...).
// Prints one line per invoice: its index and the result the module gave.
// Exit code 0 when every request was accepted and every "@" gave "@_", 1
// otherwise (the lines say which), 2 on a usage error.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/fichiers.h"
#include "platform/processus.h"
#include "platform/qvclient.h"

namespace {

constexpr int kAttenteMs = 60000;  // generous: the machine may be busy

std::string g_module, g_home, g_retours;
std::size_t g_resultats = 0;

std::vector<std::string> Lignes() {
  std::string texte;
  (void)plat::lireFichier(g_retours, &texte);  // none yet: no line
  std::vector<std::string> v;
  std::size_t p = 0;
  while (p < texte.size()) {
    std::size_t fin = texte.find('\n', p);
    if (fin == std::string::npos) break;
    v.push_back(texte.substr(p, fin - p));
    p = fin + 1;
  }
  return v;
}

// Hands |requete| to the running copy and waits for its result; "" when the
// launcher failed or no result came.
std::string Lancer(const std::string& requete) {
  plat::Processus p;
  std::string err;
  if (!p.demarrer({g_module, requete}, &err)) return {};
  int code = -1;
  if (p.attendre(kAttenteMs, &code) != plat::Issue::Termine || code != 0) return {};
  ++g_resultats;
  auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAttenteMs);
  for (;;) {
    std::vector<std::string> v = Lignes();
    if (v.size() >= g_resultats) return v[g_resultats - 1];
    if (std::chrono::steady_clock::now() >= fin) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Two act lists taken in turn, so that one patient's consecutive invoices
// never look typed twice.
std::string Actes(int i, const std::string& lettre) {
  std::string dossier = lettre + std::to_string(i);
  if (i % 2 == 0)
    return "[Prestation]\r\nDate=12/12/2026\r\nCode=C\r\nMontant_honoraires=26,50\r\nDossier=" +
           dossier + "\r\n";
  return "[Prestation]\r\nDate=12/12/2026+12/12/2026\r\nCode=C+K\r\nCoefficient=1+10\r\n"
         "Montant_honoraires=26,50+19,20\r\nDossier=" +
         dossier + "\r\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  g_module = argv[1];
  const std::string racine = argv[2];
  const int nombre = std::atoi(argv[3]);
  const std::string lettre = argv[4];
  g_home = racine + "/home";
  g_retours = racine + "/retours";
  ::setenv("QUORVANE_HOME", g_home.c_str(), 1);
  ::setenv("QUORVANE_WINDIR", g_home.c_str(), 1);
  ::setenv("QUORVANE_RUN_DIR", (racine + "/run").c_str(), 1);
  ::setenv("QUORVANE_SIMU_DIR", (racine + "/simu").c_str(), 1);
  ::setenv("QV_RETOURS_SORTIE", g_retours.c_str(), 1);

  plat::Processus copie;
  std::string err;
  if (!copie.demarrer({g_module}, &err)) {
    std::printf("demarrage : %s\n", err.c_str());
    return 1;
  }
  qv_hwnd h = 0;
  auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAttenteMs);
  while (qv_find_window("QUORVANE:MAIN", 1000, &h) != QV_OK &&
         std::chrono::steady_clock::now() < fin)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  int echecs = 0;
  auto verifier = [&](const std::string& quoi, const std::string& vu, const std::string& attendu) {
    bool ok = vu.compare(0, attendu.size(), attendu) == 0;
    if (!ok) ++echecs;
    std::printf("%s %s %s\n", quoi.c_str(), ok ? "ok" : "KO", vu.c_str());
    std::fflush(stdout);
    return ok;
  };
  bool pret =
      h != 0 && verifier("P", Lancer("P1234S1"), "/SV_P") && verifier("V", Lancer("V"), "/SV_V");
  // Every "@" is tried, so that the lines count the refusals.
  for (int i = 1; pret && i <= nombre; ++i) {
    if (!plat::remplacerFichier(g_home + "/Actes.par", Actes(i, lettre), &err)) {
      std::printf("Actes.par : %s\n", err.c_str());
      ++echecs;
      break;
    }
    std::string vu = Lancer("@1234");
    (void)verifier(std::to_string(i), vu, "/SV_@_");
    if (vu.empty()) break;  // no answer: the copy is gone or stuck
  }
  (void)verifier("Q", Lancer("Q"), "/SV_Q");
  int code = -1;
  if (copie.attendre(kAttenteMs, &code) != plat::Issue::Termine) {
    (void)copie.tuer();
    ++echecs;
  }
  return echecs == 0 ? 0 : 1;
}
