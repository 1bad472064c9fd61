// verrou.h - the folder lock that serialises the workstations sharing an
// invoice, lot or file folder.
//
// The lock is the file "Lock" in the folder. It is taken only when the
// setting Lock_identificateur is set (start-up replaces it by the host and
// user names); with that setting empty the module runs without locking, as a
// single workstation does.
//
// Guarantees:
// - The file is created exclusively (plat::creerFichierExclusif, a link() that
//   refuses a present name even on a shared folder), and it appears whole. Its
//   first line is the identifier; the lines after it name the holder: host,
//   user, process, instance, the time it was taken and a token drawn once per
//   process, so "ours" is never confused with another copy running under the
//   same user on the same host.
// - The holder may take the lock again: takes and releases are counted per
//   folder, and only the last release removes the file. A release removes the
//   file only when it still names this process (or cannot be read).
// - A lock whose holder was a process of this host that no longer exists is
//   taken over, with a journal line. Take-overs go one at a time through the
//   file "Lock.reprise", so two waiters never both remove a lock.
// - The wait is bounded (setting Delai_verrou, seconds) and ends in a clear
//   error that names the holder. A lock held by another host is never broken:
//   a person removes it once that workstation is known to be stopped.
#ifndef QUORVANE_INVOICING_VERROU_H_
#define QUORVANE_INVOICING_VERROU_H_

#include <string>
#include <string_view>

namespace qv {

// Name of the lock file, and of the file that serialises take-overs.
inline constexpr std::string_view kNomVerrou = "Lock";
inline constexpr std::string_view kNomReprise = "Lock.reprise";

// Takes the lock of |dossier| (waiting while another holder has it). True
// when held, or when locking is off. False with *err after the wait, or when
// the lock cannot be created (a folder that does not exist, no permission).
// |delaiSecondes| bounds the wait; negative: the setting Delai_verrou, 0: one
// attempt (a lock whose holder is gone is still taken over).
bool VerrouillerDossier(std::string_view dossier, std::string* err = nullptr,
                        int delaiSecondes = -1);

// Releases one take of the lock of |dossier|. Releasing a folder this
// process does not hold does nothing.
void DeverrouillerDossier(std::string_view dossier);

// How many takes of the folder's lock this process holds.
int PrisesVerrou(std::string_view dossier);

// Forgets every take (tests start clean with it); files are left as they are.
void ReinitialiserVerrous();

// The lock held for the life of the object.
class VerrouDossier {
 public:
  VerrouDossier() = default;
  VerrouDossier(const VerrouDossier&) = delete;
  VerrouDossier& operator=(const VerrouDossier&) = delete;
  ~VerrouDossier() { liberer(); }

  bool prendre(std::string_view dossier, std::string* err = nullptr, int delaiSecondes = -1);
  void liberer();
  bool tenu() const { return tenu_; }

 private:
  std::string dossier_;
  bool tenu_ = false;
};

}  // namespace qv

#endif  // QUORVANE_INVOICING_VERROU_H_
