// appels_fichiers.cc - the file system calls of the platform layer, with the test plan.
#include "platform/appels_fichiers.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "platform/index_casse.h"

namespace plat {

namespace {

// State of the seam, one per process.
struct EtatSeam {
  // Read by autoriser without a lock: installerPanneFichiers writes it while actif is false, then
  // stores actif with release ordering, and the acquire load in autoriser makes the new plan
  // visible to any thread that sees actif true.
  PanneFichiers plan;                 // the installed plan (read-only between installs)
  std::atomic<bool> actif{false};     // a plan other than Aucun is installed
  std::atomic<uint64_t> compteur{0};  // operations counted since the installation
  // Zero until the plan's Nth operation is reached, then that operation's OpFichier bit; an Arret
  // plan treats any nonzero value as its stop signal for every later call.
  std::atomic<unsigned> enPanne{0};   // kind of the plan's Nth operation, once reached
};

// A function-local static, so the state is built on first use and does not depend on the order in
// which files initialise their globals.
EtatSeam& etat() {
  static EtatSeam e;
  return e;
}

// Counts one operation of |op|; false (errno set) when the plan says it must
// not reach the disk.
bool autoriser(OpFichier op) {
  EtatSeam& e = etat();
  const bool actif = e.actif.load(std::memory_order_acquire);
  // With no plan installed, every call is counted whatever its kind, so a counting run gives the
  // total of all operations.
  if (!actif) {
    e.compteur.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
  const PanneFichiers& p = e.plan;
  // This test comes before the mask test, so once an Arret plan has fired, calls of kinds outside
  // the mask fail too, and none of these calls is counted.
  if (p.effet == PanneFichiers::Effet::Arret && e.enPanne.load() != 0) {
    errno = p.code;
    return false;
  }
  // Kinds outside the mask are neither counted nor acted on.
  if ((p.masque & op) == 0) return true;
  // fetch_add returns the old value, so n starts at 1. With rang = 3, the third counted operation
  // is the one acted on. A rang of 0 never matches.
  const uint64_t n = e.compteur.fetch_add(1) + 1;
  if (n != p.rang) return true;
  // Recorded before acting. Under Echec, later calls have n > rang and run normally. Under Arret,
  // the check above makes every later call fail.
  e.enPanne.store(op);
  // _exit runs no atexit handlers and flushes no stdio buffers, so the process ends as abruptly as
  // a crash would end it.
  if (p.effet == PanneFichiers::Effet::Sortie) ::_exit(kCodeSortiePanne);
  errno = p.code;
  return false;
}

}  // namespace

void installerPanneFichiers(const PanneFichiers& p) {
  EtatSeam& e = etat();
  // actif goes false before the plan and counters are rewritten, and true again only afterwards.
  e.actif.store(false, std::memory_order_release);
  e.plan = p;
  e.compteur.store(0);
  e.enPanne.store(0);
  // The default plan (Aucun, every kind) keeps actif false and takes the cheap path. A narrower
  // mask needs the full path even under Aucun, so that only its kinds are counted.
  e.actif.store(p.effet != PanneFichiers::Effet::Aucun || p.masque != kToutesOpFichier,
                std::memory_order_release);
}

uint64_t operationsFichiersComptees() {
  return etat().compteur.load();
}

unsigned operationEnPanne() {
  return etat().enPanne.load();
}

namespace {

// The kind of an open with |drapeaux|.
OpFichier GenreOuverture(int drapeaux) {
  // An open counts as a change when it may create or truncate, or opens for writing.
  // O_RDONLY|O_DIRECTORY gives kOpLire; O_WRONLY, and O_RDONLY|O_CREAT, give kOpOuvrir.
  const bool change = (drapeaux & (O_CREAT | O_TRUNC)) != 0 || (drapeaux & O_ACCMODE) != O_RDONLY;
  return change ? kOpOuvrir : kOpLire;
}

}  // namespace

namespace sys {

int ouvrir(const char* chemin, int drapeaux, unsigned mode) {
  if (!autoriser(GenreOuverture(drapeaux))) return -1;
  // Without O_CREAT no name can appear, so only opens that may create go through the detail
  // before/after calls.
  if ((drapeaux & O_CREAT) == 0) return ::open(chemin, drapeaux, static_cast<mode_t>(mode));
  // The entry is captured before the call and reported only on success, so a refused or failed
  // call reports nothing.
  detail::ChangementEntree c = detail::avantChangement(chemin);
  int fd = ::open(chemin, drapeaux, static_cast<mode_t>(mode));
  if (fd >= 0) detail::apresChangement(c, detail::nomDe(chemin), true);
  return fd;
}

int ouvrirDans(int dossier, const char* nom, int drapeaux) {
  if (!autoriser(GenreOuverture(drapeaux))) return -1;
  return ::openat(dossier, nom, drapeaux);
}

int ouvrirTemporaire(char* modele, int drapeaux) {
  if (!autoriser(kOpOuvrir)) return -1;
  detail::ChangementEntree c = detail::avantChangement(modele);
  // mkostemp rewrites the XXXXXX of modele in place, so the name passed after the call is the file
  // actually created.
  int fd = ::mkostemp(modele, drapeaux);
  if (fd >= 0) detail::apresChangement(c, detail::nomDe(modele), true);
  return fd;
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
  // Both names are captured before the rename. On success the old name is reported as gone (false)
  // and the new one as present (true).
  detail::ChangementEntree a = detail::avantChangement(ancien);
  detail::ChangementEntree n = detail::avantChangement(nouveau);
  int r = ::rename(ancien, nouveau);
  if (r == 0) {
    detail::apresChangement(a, detail::nomDe(ancien), false);
    detail::apresChangement(n, detail::nomDe(nouveau), true);
  }
  return r;
}

int renommerSansRemplacer(const char* ancien, const char* nouveau) {
  if (!autoriser(kOpRenommer)) return -1;
  detail::ChangementEntree a = detail::avantChangement(ancien);
  detail::ChangementEntree n = detail::avantChangement(nouveau);
  // With RENAME_NOREPLACE the call fails with EEXIST rather than replacing an existing nouveau.
  // AT_FDCWD resolves relative paths from the current folder, as rename does.
  int r = ::renameat2(AT_FDCWD, ancien, AT_FDCWD, nouveau, RENAME_NOREPLACE);
  if (r == 0) {
    detail::apresChangement(a, detail::nomDe(ancien), false);
    detail::apresChangement(n, detail::nomDe(nouveau), true);
  }
  return r;
}

int lier(const char* existant, const char* nouveau) {
  if (!autoriser(kOpLier)) return -1;
  // Only nouveau gains a name; existant keeps its own, so only nouveau is reported.
  detail::ChangementEntree n = detail::avantChangement(nouveau);
  int r = ::link(existant, nouveau);
  if (r == 0) detail::apresChangement(n, detail::nomDe(nouveau), true);
  return r;
}

int supprimer(const char* chemin) {
  if (!autoriser(kOpSupprimer)) return -1;
  detail::ChangementEntree c = detail::avantChangement(chemin);
  int r = ::unlink(chemin);
  if (r == 0) detail::apresChangement(c, detail::nomDe(chemin), false);
  return r;
}

int supprimerDossier(const char* chemin) {
  // unlink and rmdir share kOpSupprimer, so a plan cannot act on one without the other.
  if (!autoriser(kOpSupprimer)) return -1;
  detail::ChangementEntree c = detail::avantChangement(chemin);
  int r = ::rmdir(chemin);
  if (r == 0) detail::apresChangement(c, detail::nomDe(chemin), false);
  return r;
}

int creerDossier(const char* chemin, unsigned mode) {
  if (!autoriser(kOpCreerDossier)) return -1;
  detail::ChangementEntree c = detail::avantChangement(chemin);
  int r = ::mkdir(chemin, static_cast<mode_t>(mode));
  if (r == 0) detail::apresChangement(c, detail::nomDe(chemin), true);
  return r;
}

}  // namespace sys

}  // namespace plat
