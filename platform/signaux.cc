// signaux.cc - SIGTERM and SIGINT through a self-pipe.
#include "platform/signaux.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

namespace plat {

namespace {

// The pipe's ends while the handlers are installed (-1 otherwise); read by
// the handler, hence a plain int of static storage.
volatile int g_ecriture = -1;
int g_lecture = -1;

void Gestionnaire(int signal) {
  const int sauve = errno;  // the interrupted code may read errno after us
  const unsigned char octet = static_cast<unsigned char>(signal);
  if (g_ecriture >= 0) (void)!write(g_ecriture, &octet, 1);
  errno = sauve;
}

}  // namespace

int ouvrirSignauxArret(std::string* err) {
  if (g_lecture >= 0) return g_lecture;
  int tube[2];
  if (pipe2(tube, O_CLOEXEC | O_NONBLOCK) != 0) {
    if (err) *err = std::string("tube des signaux : ") + strerror(errno);
    return -1;
  }
  g_lecture = tube[0];
  g_ecriture = tube[1];
  struct sigaction a {};
  a.sa_handler = Gestionnaire;
  sigemptyset(&a.sa_mask);
  a.sa_flags = SA_RESTART;
  for (int s : {SIGTERM, SIGINT}) {
    if (sigaction(s, &a, nullptr) != 0) {
      if (err) *err = std::string("gestionnaire de signal : ") + strerror(errno);
      fermerSignauxArret();
      return -1;
    }
  }
  return g_lecture;
}

int lireSignalArret() {
  if (g_lecture < 0) return 0;
  int dernier = 0;
  unsigned char octets[16];
  for (ssize_t n; (n = read(g_lecture, octets, sizeof octets)) > 0;) dernier = octets[n - 1];
  return dernier;
}

void fermerSignauxArret() {
  struct sigaction a {};
  a.sa_handler = SIG_DFL;
  sigemptyset(&a.sa_mask);
  for (int s : {SIGTERM, SIGINT}) (void)sigaction(s, &a, nullptr);
  const int ecriture = g_ecriture;
  g_ecriture = -1;
  if (ecriture >= 0) close(ecriture);
  if (g_lecture >= 0) close(g_lecture);
  g_lecture = -1;
}

std::string nomSignal(int signal) {
  if (signal == SIGTERM) return "SIGTERM";
  if (signal == SIGINT) return "SIGINT";
  return "signal " + std::to_string(signal);
}

}  // namespace plat
