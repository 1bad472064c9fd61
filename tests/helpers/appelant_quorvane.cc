// appelant_quorvane - a small calling program, as a practice-management
// program drives the module: it starts the module, registers its own endpoint
// with message 1027, launches a request with a launch letter, and reads the
// result by each channel (the return message, the result text of message
// 1029, Param.par Return/Code, Erreurs.par, the flag files, the return
// program's arguments); then it closes the module with letter Q and reads the
// notification.
//
// Usage: appelant_quorvane <module> <report file>. The interface directory is
// $QUORVANE_HOME; the return program writes its arguments to $QV_ARGV_SORTIE.
// The report holds one "key=value" line per observation. Exit code 0 when
// every step could be run, 1 otherwise (the report says where it stopped).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform//fichiers.h"
#include "platform/processus.h"
#include "platform/profil.h"
#include "platform/qvclient.h"
#include "tests/attente_retour.h"

namespace {

constexpr int kAttenteMs = 20000;
constexpr uint32_t kMsgRetour = 2000;

std::ofstream g_rapport;

void Noter(const std::string& cle, const std::string& valeur) {
  g_rapport << cle << "=" << valeur << "\n";
  g_rapport.flush();
}

int Echec(const std::string& etape) {
  Noter("echec", etape + " : " + qv_last_error());
  return 1;
}

std::string Lire(const std::string& chemin) {
  std::string s;
  return plat::lireFichier(chemin, &s) ? s : "<absent>";
}

std::string Cle(const std::string& fichier, const char* section, const char* cle) {
  auto v = plat::chercherProfil(fichier, section, cle);
  return v ? *v : "<absent>";
}

// Runs a launcher of the module to its end.
bool Lancer(const std::string& module, const std::string& requete) {
  plat::Processus p;
  std::string err;
  if (!p.demarrer({module, requete}, &err)) return false;
  int code = -1;
  return p.attendre(kAttenteMs, &code) == plat::Issue::Termine && code == 0;
}

// Waits for the return program's argument file, reports its arguments and
// removes it.
bool LireArguments(const std::string& cle) {
  const char* sortie = std::getenv("QV_ARGV_SORTIE");
  if (!sortie) return false;
  auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAttenteMs);
  while (!plat::existeFichier(sortie) && std::chrono::steady_clock::now() < fin)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::string contenu = Lire(sortie);
  if (contenu == "<absent>") return false;
  // pid, folder, count, then "<length>\n<bytes>\n" per argument; argv[0] skipped.
  std::size_t p = 0;
  auto ligne = [&] {
    std::size_t n = contenu.find('\n', p);
    std::string l = contenu.substr(p, n - p);
    p = n + 1;
    return l;
  };
  ligne();
  ligne();
  int nombre = std::stoi(ligne());
  std::string arguments;
  for (int i = 0; i < nombre; ++i) {
    std::size_t longueur = std::stoul(ligne());
    std::string a = contenu.substr(p, longueur);
    p += longueur + 1;
    if (i > 0) arguments += (i > 1 ? "|" : "") + a;
  }
  Noter(cle, arguments);
  // A file left behind would be taken for the next program's arguments.
  return plat::supprimerFichier(sortie);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string module = argv[1];
  g_rapport.open(argv[2]);
  const char* home = std::getenv("QUORVANE_HOME");
  if (!home) return Echec("QUORVANE_HOME");
  const std::string interface = home;

  // The caller's exchange file: its presence turns the flag files on.
  std::string err;
  if (!plat::remplacerFichier(interface + "/Param.par", "[Return]\r\nCode=\r\n", &err))
    return Echec("Param.par");

  // The module, idle, then found by its class name.
  plat::Processus copie;
  if (!copie.demarrer({module}, &err)) return Echec("demarrage : " + err);
  qv_hwnd h = 0;
  auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAttenteMs);
  while (qv_find_window("QUORVANE:MAIN", 1000, &h) != QV_OK &&
         std::chrono::steady_clock::now() < fin)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (h == 0) return Echec("qv_find_window");

  // Our endpoint, registered for the return message.
  qv_endpoint* ep = nullptr;
  if (qv_open(nullptr, nullptr, &ep) != QV_OK) return Echec("qv_open");
  if (qv_send(h, 1027, kMsgRetour, qv_endpoint_hwnd(ep), kAttenteMs, nullptr) != QV_OK)
    return Echec("1027");
  // Should the module die while we wait for its answer, we learn it at once.
  if (qv_watch(ep, h) != QV_OK) return Echec("qv_watch");

  // A request through a launcher: read the CPS with the PIN 1234.
  if (!Lancer(module, "P1234")) return Echec("lanceur P");
  qv_message m{};
  if (qvtest::AttendreRetour(ep, kAttenteMs, &m) != QV_OK) return Echec("message de retour");
  Noter("retour", std::to_string(m.msg) + ":" + std::string(1, static_cast<char>(m.lparam)));
  std::string texte;
  for (uint64_t i = 0;; ++i) {
    int64_t c = 0;
    if (qv_send(h, 1029, i, 0, kAttenteMs, &c) != QV_OK) return Echec("1029");
    if (c == 0) break;
    texte += static_cast<char>(c);
  }
  Noter("resultat", texte);
  Noter("code", Cle(interface + "/Param.par", "Return", "Code"));
  Noter("erreur", Cle(interface + "/Erreurs.par", "Erreur", "Message"));
  Noter("stop", Lire(interface + "/Stop"));
  Noter("exec", Lire(interface + "/Exec"));
  if (!LireArguments("application")) return Echec("Application_retour");

  // The close: no return window is registered any more, so the notification
  // tells us.
  if (!Lancer(module, "Q")) return Echec("lanceur Q");
  if (qvtest::AttendreRetour(ep, kAttenteMs, &m) != QV_OK) return Echec("notification");
  Noter("notification", std::to_string(m.msg) + ":" + std::string(1, static_cast<char>(m.lparam)));
  int code = -1;
  if (copie.attendre(kAttenteMs, &code) != plat::Issue::Termine) return Echec("fin du module");
  Noter("sortie", std::to_string(code));
  Noter("code-fin", Cle(interface + "/Param.par", "Return", "Code"));
  if (!LireArguments("application-fin")) return Echec("Application_retour Q");
  qv_close(ep);
  Noter("fin", "ok");
  return 0;
}
