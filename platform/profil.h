// profil.h - profile strings (INI files).
//
// Stands in for GetPrivateProfileString, GetPrivateProfileInt,
// WritePrivateProfileString and the section and key listings, which the module
// uses for its configuration file and for every ".par" exchange file.
//
// Guarantees:
// - Every read sees a change another process made just before it: the parsed
//   file is cached, but the cache is checked against stat() at each read, and a
//   file changed within kProfilMargeIncertitudeNs of the moment it was cached is
//   re-read and compared (a rewrite of the same size inside one timestamp tick
//   leaves stat() unchanged).
// - A write is one read-modify-write, serialised between processes by a lock on
//   the containing folder, and atomic: a temporary file in the same folder,
//   fsync, rename. Readers see the old file or the new one, never a mix. An
//   existing file keeps its mode; a new one gets kProfilModeNouveau. Its
//   system calls go through the seam of appels_fichiers.h.
// - Names of sections and keys compare without regard to case, accented
//   Windows-1252 letters included; bytes are not transcoded; lines end in
//   CRLF when written and in LF or CRLF when read. The one exception is a
//   file that starts with a UTF-8 byte-order mark (as some editors save it):
//   the mark is skipped; UTF-8 text (every character with a Windows-1252
//   form) is read as Windows-1252, and a write keeps the mark and the
//   encoding; other bytes are taken as they are, and a write drops the mark.
// - A value with CR or LF, or a name that would not read back as written, is
//   refused and nothing is written.
// - A file that is not a regular one (a FIFO, a device) reads as missing and
//   is not written, at once: it is never opened in a way that could wait.
// - A write never goes through a symbolic link: a profile whose name is a
//   link is refused (reads follow it).
//
// File format, as read:
// - "[name]" (blanks allowed around the line and the name; text after the
//   first "]" ignored) opens a section. A later section of the same name is a
//   duplicate: its keys are not seen.
// - "key=value" inside a section is a key: blanks around the name and the value
//   are dropped, then one pair of matching single or double quotes around the
//   value. The first of duplicate keys is the one seen.
// - Any other line (comments starting with ";", lines without "=", keys before
//   the first section) is kept as it is and otherwise ignored.
// Paths may be Windows-style; they go through plat::resoudreChemin.
#ifndef QUORVANE_PLATFORM_PROFIL_H_
#define QUORVANE_PLATFORM_PROFIL_H_

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace plat {

// Number of files whose parsed form is kept (least recently used goes first).
inline constexpr std::size_t kProfilFichiersEnCache = 64;
// A cached file is trusted on an unchanged stat() only when its last change is
// at least this much older than the moment it was cached (the "racy" rule:
// timestamps are coarse, and a network file system's clock may differ).
inline constexpr int64_t kProfilMargeIncertitudeNs = 2'000'000'000;
// Largest file read or written; a bigger one reads as missing, and writes fail.
inline constexpr std::size_t kProfilOctetsMax = 16u << 20;
// Mode of a file that a write creates.
inline constexpr unsigned kProfilModeNouveau = 0600;
// Buffer size that never cuts a value (lireProfil).
inline constexpr std::size_t kProfilSansCoupure = std::numeric_limits<std::size_t>::max();

// ---- Parsed document --------------------------------------------------------

// One profile file in memory. Parsing never fails; serialising gives back
// every line not edited byte for byte (line ends become CRLF). Edits keep the
// lookup index current. Not thread-safe by itself.
class DocumentProfil {
 public:
  DocumentProfil() = default;

  // Parses |octets| (any bytes).
  static DocumentProfil analyser(std::string_view octets);

  // The file's bytes: each line followed by CRLF.
  std::string serialiser() const;

  // Value of |cle| in the first section named |section|, or nullptr when
  // either is missing. Names are trimmed of blanks and compared without case.
  const std::string* valeur(std::string_view section, std::string_view cle) const;
  bool sectionExiste(std::string_view section) const;
  // Section names in file order, each once, as first spelled in the file.
  std::vector<std::string> sections() const;
  // Key names of the first section named |section|, in file order, each once.
  std::vector<std::string> cles(std::string_view section) const;

  // Sets |cle| to |valeur| (written as is; a later read trims blanks and one
  // pair of quotes). An existing key keeps its line and spelling; a new key
  // goes after the last non-blank line of the section; a new section goes at
  // the end of the file, after a blank line. Returns false, with |err| set and
  // nothing changed, when verifierNoms or verifierValeur refuses.
  [[nodiscard]] bool ecrire(std::string_view section, std::string_view cle, std::string_view valeur,
                            std::string* err);
  // Removes every line of |cle| in the first section named |section|.
  // Returns whether anything was removed.
  bool supprimerCle(std::string_view section, std::string_view cle);
  // Removes every section named |section| with all its lines.
  // Returns whether anything was removed.
  bool supprimerSection(std::string_view section);

  // Whether the names can be written and read back: a section name without
  // "]", "=", CR, LF or NUL; a key name without "=", "]", CR, LF or NUL and
  // not starting with "[" or ";". |cle| may be null (section only).
  static bool verifierNoms(std::string_view section, const std::string_view* cle, std::string* err);
  // Whether a value can be written: no CR, LF or NUL.
  static bool verifierValeur(std::string_view valeur, std::string* err);

 private:
  enum class Sorte : uint8_t { Autre, Section, Cle };
  struct Ligne {
    std::string texte;  // the line without its end of line
    Sorte sorte = Sorte::Autre;
    std::string nom;     // Section, Cle: the trimmed name
    std::string valeur;  // Cle: trimmed and unquoted
  };
  struct Section {
    std::size_t entete = 0;                             // line of the "[name]"
    std::size_t fin = 0;                                // one past its last line
    std::vector<std::size_t> ordre;                     // first line of each key
    std::unordered_map<std::string, std::size_t> cles;  // folded name -> line
  };

  static Ligne analyserLigne(std::string texte);
  void indexer();
  const Section* trouver(std::string_view section) const;

  bool utf8_ = false;  // a UTF-8 file with a byte-order mark, held here as Windows-1252
  std::vector<Ligne> lignes_;
  std::vector<Section> sections_;                       // first occurrence of each name, file order
  std::unordered_map<std::string, std::size_t> index_;  // folded name -> sections_
};

// ---- Files ------------------------------------------------------------------

// GetPrivateProfileString: the value, or |defaut| with its trailing blanks
// removed when the file, section or key is missing; either cut to taille - 1
// bytes (taille 0 gives "").
std::string lireProfil(std::string_view fichier, std::string_view section, std::string_view cle,
                       std::string_view defaut, std::size_t taille);

// The value, or nothing when the file, section or key is missing (a key with
// an empty value is present).
std::optional<std::string> chercherProfil(std::string_view fichier, std::string_view section,
                                          std::string_view cle);

// GetPrivateProfileInt: an optional sign and decimal digits at the start of
// the value (what follows them is ignored); |defaut| when the key is missing,
// does not start with a number, or is out of the range of int.
int lireProfilEntier(std::string_view fichier, std::string_view section, std::string_view cle,
                     int defaut);

// WritePrivateProfileString with a value: writes "cle=valeur" (an empty value
// writes "cle="). Creates the file, not its folder. False with |err| set when
// the names or value are refused or the file cannot be written.
[[nodiscard]] bool ecrireProfil(std::string_view fichier, std::string_view section,
                                std::string_view cle, std::string_view valeur, std::string* err);

// WritePrivateProfileString with no value: removes the key. A missing file,
// section or key is not an error (and no file is created).
[[nodiscard]] bool supprimerCleProfil(std::string_view fichier, std::string_view section,
                                      std::string_view cle, std::string* err);

// WritePrivateProfileString with no key: removes the section and its keys.
[[nodiscard]] bool supprimerSectionProfil(std::string_view fichier, std::string_view section,
                                          std::string* err);

// One key of a section write: the value to give it, or nothing to remove it.
struct CleProfil {
  std::string cle;
  std::optional<std::string> valeur;
};

// Sets and removes keys of |section| in one write, so a reader, or a crash,
// sees the file before all of them or after all of them, never part way.
// The section's other keys and the other sections are kept. Every name and
// value is checked first: one refused writes nothing. The file is created
// when missing and a value is set.
[[nodiscard]] bool ecrireClesProfil(std::string_view fichier, std::string_view section,
                                    const std::vector<CleProfil>& cles, std::string* err);

// Removes the temporary files that writes of |fichier| left behind when their
// process died between creating and renaming them (".<name>.XXXXXX" beside
// it). Taken under the folder's lock, so no write in progress loses its own.
// *retires (may be null) counts the files removed. False with *err when the
// folder cannot be read or a file cannot be removed.
[[nodiscard]] bool nettoyerTemporairesProfil(std::string_view fichier, int* retires,
                                             std::string* err);

// Section names in file order (empty when the file is missing).
std::vector<std::string> sectionsProfil(std::string_view fichier);

// Key names of a section in file order (empty when missing).
std::vector<std::string> clesProfil(std::string_view fichier, std::string_view section);

// Whether the section exists, keys or not.
bool sectionProfilExiste(std::string_view fichier, std::string_view section);

// Forgets every cached file (tests start clean with it).
void viderCacheProfils();

// ---- Test seam ----------------------------------------------------------------

// What the cache compares to decide that a file is unchanged.
struct SignatureProfil {
  uint64_t dev = 0;
  uint64_t ino = 0;
  int64_t taille = 0;
  int64_t mtimeNs = 0;
  int64_t ctimeNs = 0;
  bool operator==(const SignatureProfil&) const = default;
};

// Reads the signature of |chemin|; false when the file cannot be examined.
using LecteurSignatureProfil = bool (*)(const std::string& chemin, SignatureProfil* sig);

// Replaces the stat() the cache validates with, so tests can freeze a
// signature; null restores stat(). Returns the previous one.
LecteurSignatureProfil remplacerLecteurSignatureProfil(LecteurSignatureProfil f);

}  // namespace plat

#endif  // QUORVANE_PLATFORM_PROFIL_H_
