// pcsc_virtuel.h - a virtual smart-card reader for tests: pcscd in the
// foreground with the vpcd driver on a loopback port of the test's own, and
// the card emulator (vicc) that plays the card: started, the card is in the
// reader; stopped, it is out. Everything is stopped by the destructor.
//
// A machine without pcscd, the driver or the emulator, or where a daemon of
// the system already holds pcscd's socket, cannot run it: demarrer() is
// false and raison() says why, for the test's GTEST_SKIP.
#ifndef QUORVANE_TESTS_PCSC_VIRTUEL_H_
#define QUORVANE_TESTS_PCSC_VIRTUEL_H_

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/cartes_pcsc.h"
#include "tests/attente_retour.h"

namespace qvtest {

class LecteurVirtuel {
 public:
  static constexpr const char* kPcscd = "/usr/sbin/pcscd";
  static constexpr const char* kPilote = "/usr/lib/pcsc/drivers/serial/libifdvpcd.so";
  static constexpr const char* kVicc = "/usr/bin/vicc";
  static constexpr const char* kSocket = "/run/pcscd/pcscd.comm";

  LecteurVirtuel() = default;
  ~LecteurVirtuel() {
    retirer();
    Arreter(&pcscd_);
    if (!dossier_.empty()) std::filesystem::remove_all(dossier_);
  }
  LecteurVirtuel(const LecteurVirtuel&) = delete;
  LecteurVirtuel& operator=(const LecteurVirtuel&) = delete;

  // Starts pcscd and waits until it serves the virtual reader (empty).
  bool demarrer() {
    for (const char* p : {kPcscd, kPilote, kVicc}) {
      if (access(p, X_OK) != 0 && access(p, R_OK) != 0) {
        raison_ = std::string(p) + " absent (paquets pcscd, vsmartcard-vpcd, vsmartcard-vpicc)";
        return false;
      }
    }
    std::vector<std::string> deja;
    if (plat::ListerLecteursPcsc(&deja)) {
      raison_ = "un pcscd du systeme repond deja sur " + std::string(kSocket);
      return false;
    }
    port_ = PortLibre();
    if (port_ <= 0) {
      raison_ = "aucun port libre sur la boucle locale";
      return false;
    }
    char modele[] = "/tmp/qv-pcsc-XXXXXX";
    if (!mkdtemp(modele)) {
      raison_ = "dossier temporaire impossible";
      return false;
    }
    dossier_ = modele;
    std::filesystem::create_directory(dossier_ + "/conf");
    {
      std::ofstream conf(dossier_ + "/conf/vpcd");
      char port[16];
      std::snprintf(port, sizeof port, "0x%X", port_);
      conf << "FRIENDLYNAME \"Virtual PCD\"\nDEVICENAME /dev/null:" << port << "\nLIBPATH "
           << kPilote << "\nCHANNELID " << port << "\n";
    }
    pcscd_ =
        Lancer({kPcscd, "--foreground", "--config", dossier_ + "/conf"}, dossier_ + "/pcscd.log");
    if (pcscd_ <= 0 || !Attendre([this] { return lecteurServi(); }, 20000)) {
      raison_ = "pcscd ne sert pas le lecteur virtuel (voir " + dossier_ + "/pcscd.log)";
      Arreter(&pcscd_);
      return false;
    }
    return true;
  }

  // The name the daemon gives the virtual reader ("Virtual PCD 00 00").
  const std::string& nom() const { return nom_; }
  const std::string& raison() const { return raison_; }

  // Puts the emulated card in (starts the emulator) and waits until the
  // daemon sees it answer.
  bool inserer() {
    if (vicc_ > 0) return true;
    vicc_ = Lancer({kVicc, "--hostname", "127.0.0.1", "--port", std::to_string(port_)},
                   dossier_ + "/vicc.log", CheminPython());
    return vicc_ > 0 && Attendre([this] { return carte(); }, 20000);
  }

  // Takes the card out (stops the emulator) and waits until the daemon sees
  // the reader empty.
  bool retirer() {
    if (vicc_ <= 0) return true;
    Arreter(&vicc_);
    return Attendre([this] { return !carte(); }, 20000);
  }

  bool carte() const {
    plat::EtatLecteurPcsc e;
    return plat::LireLecteurPcsc(nom_, &e) && e.carte;
  }

 private:
  bool lecteurServi() {
    std::vector<std::string> noms;
    if (!plat::ListerLecteursPcsc(&noms)) return false;
    for (const std::string& n : noms) {
      if (n.rfind("Virtual PCD", 0) == 0) {
        nom_ = n;
        return true;
      }
    }
    return false;
  }

  static int PortLibre() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t l = sizeof a;
    int port = -1;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &l) == 0)
      port = ntohs(a.sin_port);
    close(s);
    return port;
  }

  // Debian's emulator package installs its modules one folder too deep, and
  // they still import the old "sha" module: both are given to it here.
  std::string CheminPython() {
    const std::string shim = dossier_ + "/py";
    std::filesystem::create_directory(shim);
    std::ofstream(shim + "/sha.py") << "import hashlib\ndigest_size = 20\n\n\ndef new(data=b''):\n"
                                       "    return hashlib.sha1(data)\n";
    return "/usr/lib/python3/site-packages/virtualsmartcard:/usr/lib/python3/dist-packages:" + shim;
  }

  static pid_t Lancer(const std::vector<std::string>& args, const std::string& journal,
                      const std::string& pythonPath = "") {
    pid_t pid = fork();
    if (pid == 0) {
      if (!pythonPath.empty()) setenv("PYTHONPATH", pythonPath.c_str(), 1);
      FILE* f = std::fopen(journal.c_str(), "w");
      if (f) {
        dup2(fileno(f), 1);
        dup2(fileno(f), 2);
      }
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    return pid;
  }

  static void Arreter(pid_t* pid) {
    if (*pid <= 0) return;
    kill(*pid, SIGTERM);
    if (!Attendre([pid] { return waitpid(*pid, nullptr, WNOHANG) == *pid; }, 10000)) {
      kill(*pid, SIGKILL);
      waitpid(*pid, nullptr, 0);
    }
    *pid = -1;
  }

  std::string dossier_;
  std::string nom_;
  std::string raison_;
  int port_ = 0;
  pid_t pcscd_ = -1;
  pid_t vicc_ = -1;
};

}  // namespace qvtest

#endif  // QUORVANE_TESTS_PCSC_VIRTUEL_H_
