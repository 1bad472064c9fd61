// appels_fichiers.h - the system calls that change files, behind a seam tests can fail.
//
// Every call of the platform's file code (fichiers.cc, profil.cc) that opens,
// writes, flushes, renames, links, removes or creates a file or folder goes
// through plat::sys below, as SQLite reaches its system calls through a table.
// In normal use each wrapper is the system call plus one counter increment.
// A test installs a PanneFichiers to act on the Nth operation counted from the
// installation, so that every step of a write can be made to fail or to crash.
//
// Contract:
// - Every wrapper call counts as one operation of its kind, whether it
//   succeeds or not; all threads share the counter. Only kinds in the plan's
//   mask are counted.
// - Echec: the Nth operation fails with the plan's errno without touching the
//   disk; those before and after it run normally.
// - Arret: the Nth operation and every later one, of any kind, fail with the
//   plan's errno without touching the disk. When the code under test returns,
//   the disk holds what a crash just before the Nth operation would have left
//   (its clean-up on failure cannot run either, as after a crash).
// - Sortie: the process ends with _exit(kCodeSortiePanne) just before the Nth
//   operation: a real crash, for a writer run in a child process.
// - A lost power supply (data written but not yet flushed) is not simulated.
// Only platform/*.cc call plat::sys; the rest of the program sees fichiers.h.
#ifndef QUORVANE_PLATFORM_APPELS_FICHIERS_H_
#define QUORVANE_PLATFORM_APPELS_FICHIERS_H_

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace plat {

// Kinds of operations, as bits of a mask.
enum OpFichier : unsigned {
  kOpOuvrir = 1u << 0,        // open, openat that may create or write, mkostemp
  kOpEcrire = 1u << 1,        // write
  kOpSynchroniser = 1u << 2,  // fsync
  kOpRenommer = 1u << 3,      // rename, renameat2
  kOpLier = 1u << 4,          // link
  kOpSupprimer = 1u << 5,     // unlink, rmdir
  kOpCreerDossier = 1u << 6,  // mkdir
  // open, openat for reading only (of a file or a folder): it changes
  // nothing, so a crash plan can leave it out and still meet every state
  // the disk goes through.
  kOpLire = 1u << 7,
};
constexpr unsigned kToutesOpFichier = (1u << 8) - 1;
// Every kind that can change the disk.
constexpr unsigned kOpChangeantes = kToutesOpFichier & ~kOpLire;

// Exit status of a process ended by a Sortie plan.
constexpr int kCodeSortiePanne = 86;

// What to do at the Nth operation.
struct PanneFichiers {
  enum class Effet { Aucun, Echec, Arret, Sortie };
  Effet effet = Effet::Aucun;          // Aucun: count only
  uint64_t rang = 0;                   // the operation acted on, counted from 1
  int code = EIO;                      // errno of the failures
  unsigned masque = kToutesOpFichier;  // kinds that count
};

// Installs |p| and sets the counter to zero. Not to be called while another
// thread is inside a wrapper.
void installerPanneFichiers(const PanneFichiers& p);

// Operations counted since the last installation.
uint64_t operationsFichiersComptees();

// The kind (an OpFichier bit) of the operation the installed plan acted on,
// or 0 while its Nth operation has not come.
unsigned operationEnPanne();

// Installs a plan for the life of a scope, then goes back to counting only.
class PorteePanneFichiers {
 public:
  explicit PorteePanneFichiers(const PanneFichiers& p) { installerPanneFichiers(p); }
  ~PorteePanneFichiers() { installerPanneFichiers(PanneFichiers{}); }
  PorteePanneFichiers(const PorteePanneFichiers&) = delete;
  PorteePanneFichiers& operator=(const PorteePanneFichiers&) = delete;
};

// The wrappers: same arguments, results and errno as the system calls.
namespace sys {
int ouvrir(const char* chemin, int drapeaux, unsigned mode = 0);
// openat: |nom| inside the folder open as |dossier|.
int ouvrirDans(int dossier, const char* nom, int drapeaux);
int ouvrirTemporaire(char* modele, int drapeaux);  // mkostemp
long ecrire(int fd, const void* octets, std::size_t n);
int synchroniser(int fd);
int renommer(const char* ancien, const char* nouveau);
// renameat2 with RENAME_NOREPLACE (EINVAL or ENOSYS where the file system
// cannot do it).
int renommerSansRemplacer(const char* ancien, const char* nouveau);
int lier(const char* existant, const char* nouveau);
int supprimer(const char* chemin);
int supprimerDossier(const char* chemin);
int creerDossier(const char* chemin, unsigned mode);
}  // namespace sys

}  // namespace plat

#endif  // QUORVANE_PLATFORM_APPELS_FICHIERS_H_
