// fs_seam.cc - the file system calls of the platform layer, with the test plan.
#include "platform/fs_seam.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace plat {

namespace {

// State of the seam, one per process.
struct EtatSeam {
  PanneFichiers plan;                 // the installed plan (read-only between installs)
  std::atomic<bool> actif{false};     // a plan other than Aucun is installed
  std::atomic<uint64_t> compteur{0};  // operations counted since the installation
  std::atomic<unsigned> enPanne{0};   // kind of the plan's Nth operation, once reached
};

EtatSeam& etat() {
  static EtatSeam e;
  return e;
}

// Counts one operation of |op|; false (errno set) when the plan says it must
// not reach the disk.
bool autoriser(OpFichier op) {
  EtatSeam& e = etat();
  const bool actif = e.actif.load(std::memory_order_acquire);
  if (!actif) {
    e.compteur.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
  const PanneFichiers& p = e.plan;
  if (p.effet == PanneFichiers::Effet::Arret && e.enPanne.load() != 0) {
    errno = p.code;
    return false;
  }
  if ((p.masque & op) == 0) return true;
  const uint64_t n = e.compteur.fetch_add(1) + 1;
  if (n != p.rang) return true;
  e.enPanne.store(op);
  if (p.effet == PanneFichiers::Effet::Sortie) ::_exit(kCodeSortiePanne);
  errno = p.code;
  return false;
}

}  // namespace

void installerPanneFichiers(const PanneFichiers& p) {
  EtatSeam& e = etat();
  e.actif.store(false, std::memory_order_release);
  e.plan = p;
  e.compteur.store(0);
  e.enPanne.store(0);
  e.actif.store(p.effet != PanneFichiers::Effet::Aucun || p.masque != kToutesOpFichier,
                std::memory_order_release);
}

uint64_t operationsFichiersComptees() {
  return etat().compteur.load();
}

unsigned operationEnPanne() {
  return etat().enPanne.load();
}

namespace sys {

int ouvrir(const char* chemin, int drapeaux, unsigned mode) {
  if (!autoriser(kOpOuvrir)) return -1;
  return ::open(chemin, drapeaux, static_cast<mode_t>(mode));
}

int ouvrirDans(int dossier, const char* nom, int drapeaux) {
  if (!autoriser(kOpOuvrir)) return -1;
  return ::openat(dossier, nom, drapeaux);
}

int ouvrirTemporaire(char* modele, int drapeaux) {
  if (!autoriser(kOpOuvrir)) return -1;
  return ::mkostemp(modele, drapeaux);
}

long ecrire(int fd, const void* octets, std::size_t n) {
  if (!autoriser(kOpEcrire)) return -1;
  return ::write(fd, octets, n);
}

int synchroniser(int fd) {
  if (!autoriser(kOpSynchroniser)) return -1;
  return ::fsync(fd);
}

int renommer(const char* ancien, const char* nouveau) {
  if (!autoriser(kOpRenommer)) return -1;
  return ::rename(ancien, nouveau);
}

int renommerSansRemplacer(const char* ancien, const char* nouveau) {
  if (!autoriser(kOpRenommer)) return -1;
  return ::renameat2(AT_FDCWD, ancien, AT_FDCWD, nouveau, RENAME_NOREPLACE);
}

int lier(const char* existant, const char* nouveau) {
  if (!autoriser(kOpLier)) return -1;
  return ::link(existant, nouveau);
}

int supprimer(const char* chemin) {
  if (!autoriser(kOpSupprimer)) return -1;
  return ::unlink(chemin);
}

int supprimerDossier(const char* chemin) {
  if (!autoriser(kOpSupprimer)) return -1;
  return ::rmdir(chemin);
}

int creerDossier(const char* chemin, unsigned mode) {
  if (!autoriser(kOpCreerDossier)) return -1;
  return ::mkdir(chemin, static_cast<mode_t>(mode));
}

}  // namespace sys

}  // namespace plat
