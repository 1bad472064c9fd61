// fichiers.h - files, folders and paths.
//
// Stands in for the Win32 file and directory functions (CreateFile with
// CREATE_NEW, MoveFileEx, CopyFile, DeleteFile, CreateDirectory,
// FindFirstFile/FindNextFile, GetFileTime) and for the module's own folder.
//
// Every path given to these functions may be written the Windows way: "\" and
// "/" both separate components, and a component that does not exist exactly is
// looked up without regard to case (Windows-1252 folding; an on-disk name in
// UTF-8 also matches its Windows-1252 spelling), because callers and stored
// settings assume Windows names. Paths returned are the on-disk spelling.
//
// Guarantees: a replace is atomic (a crash leaves the old or the new file,
// never a torn one); an exclusive create fails when the name is present, and
// a file it makes appears whole;
// new files are private to the user (0600) unless a mode is given. Errors are
// return values with the detail, including the system's message, in *err.
// Every system call that changes the disk goes through the seam of
// appels_fichiers.h, so tests can fail or crash any step of a write.
#ifndef QUORVANE_PLATFORM_FICHIERS_H_
#define QUORVANE_PLATFORM_FICHIERS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/horloge.h"

namespace plat {

// Mode of files the module creates when the caller gives none.
constexpr int kModeFichierDefaut = 0600;
// Mode of folders the module creates when the caller gives none.
constexpr int kModeDossierDefaut = 0700;
// Mode value meaning "keep the existing file's mode, else the default".
constexpr int kModeInchange = -1;
// Mode value meaning 0600 for a new file and for an existing one too: a file
// that holds passwords never stays readable by others.
constexpr int kModePriveImpose = -2;

// ---- Paths -----------------------------------------------------------------

// Turns "\" into "/"; when the path does not exist as written, resolves each
// missing component against the folder's entries without regard to case
// (Windows-1252 folding; an on-disk name in UTF-8 is compared by its
// Windows-1252 spelling). An exact match always wins; among several names that
// match ignoring case the first in byte order is taken. Components that match
// nothing are kept as given, so the result names where a file can be created.
std::string resoudreChemin(std::string_view chemin);

// Path of |nom| inside |dossier|, for a name that comes from a remote request
// or from exchange data. Refused when |nom| is empty, holds a NUL byte, is
// absolute ("/", "\" or a drive such as "C:"), has a ".." component, or when
// its resolved path leads outside |dossier| through a symbolic link (checked
// on the part of the path that exists; the file itself need not exist).
// |dossier| must exist. On success *chemin is the resolved path.
bool cheminConfine(std::string_view dossier, std::string_view nom, std::string* chemin,
                   std::string* err = nullptr);

// |chemin| made absolute against the current folder ("." and leading "./"
// dropped); an absolute or empty path is returned as it is.
std::string dossierAbsolu(std::string_view chemin);

// The module's own folder: $QUORVANE_HOME (made absolute), else
// ~/.local/share/quorvane; created (mode 0700, with its parents) when
// missing. No trailing "/".
std::string dossierModule();

// The user's own settings folder on this machine, which survives a
// reinstallation of the module's folders: $XDG_CONFIG_HOME/quorvane, else
// ~/.config/quorvane; created (mode 0700, with its parents) when missing.
std::string dossierReglagesPoste();

// The Windows folder that holds "Sesam.ini": $QUORVANE_WINDIR, else
// dossierModule(). No trailing "/".
std::string dossierWindows();

// ---- Queries ---------------------------------------------------------------

// True when the path names something that is not a folder (symbolic links are
// followed).
bool existeFichier(std::string_view chemin);

// True when the path names a folder (symbolic links are followed).
bool existeDossier(std::string_view chemin);

// What a name is on disk, its last component not followed when it is a
// symbolic link: a remote request may only read or replace an ordinary data
// file, never a program, a link, a folder, a FIFO or a device.
enum class NatureFichier {
  Absent,      // nothing of that name
  Ordinaire,   // a regular file that no one may execute
  Executable,  // a regular file with an execute bit
  Autre,       // a symbolic link, a folder, a FIFO, a socket or a device
};
NatureFichier natureFichier(std::string_view chemin);

// True when the path names a file (symbolic links followed) that belongs to
// the user of this process and that neither its group nor others may write, so
// no other user can have placed or changed it. False (with *err) otherwise.
bool fichierPrive(std::string_view chemin, std::string* err = nullptr);

// The same for a folder: it exists, belongs to the user of this process and
// neither its group nor others may write into it.
bool dossierPrive(std::string_view chemin, std::string* err = nullptr);

// Modification time, in seconds and nanoseconds since 1970-01-01 UTC.
struct Horodatage {
  int64_t secondes = 0;
  int32_t nanosecondes = 0;
};

// Modification time of a file or folder. False (with *err) when it is missing.
bool dateModification(std::string_view chemin, Horodatage* date, std::string* err = nullptr);

// The same as local broken-down time (jourSemaine and milli filled in).
bool dateModificationLocale(std::string_view chemin, DateHeure* date, std::string* err = nullptr);

// Sets the modification time (and the access time to the same value).
[[nodiscard]] bool fixerDateModification(std::string_view chemin, const Horodatage& date,
                                         std::string* err = nullptr);

// Size in bytes of a file. False (with *err) when it is missing or a folder.
bool tailleFichier(std::string_view chemin, int64_t* taille, std::string* err = nullptr);

// ---- Listing ---------------------------------------------------------------

// True when |nom| matches the Windows wildcard |motif|, ignoring case.
// "*" matches any run of characters, "?" one character; as FindFirstFile does
// for compatibility with 8.3 names, "?" also matches nothing at a "." or at
// the end of the name ("F???.par" matches "F1.par"), a "." followed by "*" or
// "?" also matches the end of a name without extension ("File000000123.*"
// matches "File000000123"), "*" and "*.*" match every name, and a pattern
// ending in "*." matches only names without a ".".
bool correspondMotif(std::string_view nom, std::string_view motif);

// Names of the files (not folders) of |dossier| that match |motif|, sorted
// without regard to case, then by bytes. A name stored in UTF-8 on disk comes
// back in Windows-1252 when every character has a Windows-1252 form (it
// resolves back to the same file); any other name as its bytes. A missing
// folder gives an empty list and *err.
std::vector<std::string> listerFichiers(std::string_view dossier, std::string_view motif,
                                        std::string* err = nullptr);

// The same for the sub-folders of |dossier| ("." and ".." excluded).
std::vector<std::string> listerDossiers(std::string_view dossier, std::string_view motif,
                                        std::string* err = nullptr);

// ---- Reading and writing ---------------------------------------------------

// Reads the whole file into *contenu. Only a regular file is read: a folder,
// a FIFO or a device is refused at once, without waiting on it.
bool lireFichier(std::string_view chemin, std::string* contenu, std::string* err = nullptr);

// Reads many files of one folder by name, each as lireFichier reads it, but
// with the folder opened once, so that listing thousands of small files does
// not walk the folder's path again for each. A name not found as given (a
// Windows spelling) is looked up as lireFichier would.
class LecteurDossier {
 public:
  explicit LecteurDossier(std::string_view dossier);
  ~LecteurDossier();
  LecteurDossier(const LecteurDossier&) = delete;
  LecteurDossier& operator=(const LecteurDossier&) = delete;

  // The whole file |nom| of the folder into *contenu; false (*err) as
  // lireFichier fails, and for a name that is not one of the folder's own
  // (empty, ".", ".." or holding a separator).
  bool lire(std::string_view nom, std::string* contenu, std::string* err = nullptr) const;

 private:
  std::string dossier_;  // resolved, "/"-form
  int fd_ = -1;          // the folder, or -1 when it could not be opened
};

// Creates the file with |contenu| only if nothing of that name exists. The
// content is written aside and flushed, then given the name by link(), which
// refuses a present name atomically, even between workstations sharing the
// folder; so the file appears whole or not at all, and a crash leaves at most
// a temporary file (see nettoyerTemporaires). When the name is already
// present, fails with *dejaPresent = true. |mode| kModeInchange means 0600.
[[nodiscard]] bool creerFichierExclusif(std::string_view chemin, std::string_view contenu,
                                        std::string* err = nullptr, bool* dejaPresent = nullptr,
                                        int mode = kModeInchange);

// Replaces (or creates) the file with |contenu| atomically: a temporary file
// in the same folder is written, flushed to disk and renamed over the old one,
// so a reader sees the old or the new content, never a mix; no temporary file
// is left behind, even on failure. An existing file keeps its mode; a new one
// gets |mode|, or 0600 when |mode| is kModeInchange. kModePriveImpose gives
// 0600 to both.
[[nodiscard]] bool remplacerFichier(std::string_view chemin, std::string_view contenu,
                                    std::string* err = nullptr, int mode = kModeInchange);

// Appends |contenu| to the file, creating it (mode 0600) when missing. A
// name that is a symbolic link is refused: the lines never land elsewhere.
[[nodiscard]] bool ajouterAuFichier(std::string_view chemin, std::string_view contenu,
                                    std::string* err = nullptr);

// What ajouterSiTermine did.
enum class ResultatAjout {
  Fait,        // appended
  Absent,      // no such file: nothing created
  NonTermine,  // the file does not end with the expected byte: nothing written
  Echec,       // the open or the write failed (*err); part of it may be written
};

// Appends |contenu| to an existing file whose last byte is |fin| (an empty
// file qualifies), for files of records that an interrupted append must not
// join to the next one. The file is never created, so a file another process
// has just removed is not brought back holding one record. A symbolic link is
// refused as by ajouterAuFichier.
ResultatAjout ajouterSiTermine(std::string_view chemin, std::string_view contenu, char fin,
                               std::string* err = nullptr);

// ---- Temporary files of atomic writes ---------------------------------------

// Longest part of a file's name kept in the name of its temporary file, so
// that the temporary name stays within the file system's limit of 255 bytes.
constexpr size_t kNomTemporaireMax = 200;

// Template (for mkostemp) of the temporary file that an atomic write of |nom|
// puts in |dossier| ("/"-form): "<dossier>/.<nom>.~XXXXXX", the name cut to
// kNomTemporaireMax bytes. Every atomic write of the platform, profile writes
// included, names its temporary file so.
std::string modeleTemporaire(std::string_view dossier, std::string_view nom);

// Removes from |dossier| the temporary files that atomic writes left when
// their process died: regular files named as modeleTemporaire makes them, not
// changed for at least |ageMinSecondes| (a younger one may belong to a write
// still going on in another process). Returns how many were removed; a folder
// that cannot be read gives 0 and *err.
int nettoyerTemporaires(std::string_view dossier, int64_t ageMinSecondes,
                        std::string* err = nullptr);

// ---- Moving, copying, deleting ---------------------------------------------

// Deletes a file (not a folder). False when it is not deleted: then
// *absent (when given) tells a name that was not there (nothing to delete)
// from a deletion that failed (a folder, no permission, an I/O error).
[[nodiscard]] bool supprimerFichier(std::string_view chemin, std::string* err = nullptr,
                                    bool* absent = nullptr);

// Deletes an empty folder.
[[nodiscard]] bool supprimerDossier(std::string_view chemin, std::string* err = nullptr);

// Renames or moves a file or folder (MoveFileEx). When the target exists, fails
// unless |remplacer| (files only). A rename that only changes the case of the
// name is done. A file moved to another file system is copied (keeping its
// modification time) and the source deleted.
[[nodiscard]] bool renommerFichier(std::string_view ancien, std::string_view nouveau,
                                   bool remplacer = false, std::string* err = nullptr);

// Creates a folder (with its missing parents when |recursif|). Succeeds when
// the folder exists afterwards, so an existing folder is not an error; fails
// when a file is in the way.
[[nodiscard]] bool creerDossier(std::string_view chemin, bool recursif = false,
                                std::string* err = nullptr, int mode = kModeDossierDefaut);

// Copies a file (CopyFile): content, mode and modification time. The copy
// appears at once and whole (written aside, then renamed). When the target
// exists, fails if |echecSiExiste|, else replaces it.
[[nodiscard]] bool copierFichier(std::string_view source, std::string_view cible,
                                 bool echecSiExiste, std::string* err = nullptr);

}  // namespace plat

#endif  // QUORVANE_PLATFORM_FICHIERS_H_
