/*
 * Reads and rewrites tar archives through the libarchive function table that plat::libArchive
 * supplies, so each entry point first fails with a message when that table cannot be had.
 * Parcourir is the one reader: it streams the regular members, filters them by last path component
 * and hands each member's bytes to a callback. ParcourirArchive, LireMembreArchive,
 * LireFichierArchive and RemplacerMembreArchive are built on it. ComposerArchive is the one
 * writer: it builds a whole archive in a string, which EcrireArchiveTarGz and
 * RemplacerMembreArchive then write to disk with plat::remplacerFichier. Errors go through Poser,
 * so a null err is accepted throughout.
 */
#include "invoicing/archives.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "invoicing/noms_dossier.h"
#include "platform/archives_tar.h"
#include "platform/fichiers.h"
#include "platform/texte.h"

namespace qv {
namespace {

// Freed by the library's own function, taken from the table that made it.
using Archive = std::unique_ptr<archive, decltype(&::archive_read_free)>;

// Lets callers pass a null err: the message is then simply dropped.
void Poser(std::string* err, std::string texte) {
  if (err) *err = std::move(texte);
}

// Both separators are accepted, so "dossier\\f.xml" and "a/b/f.xml" both give "f.xml"; a name with
// neither is returned whole.
std::string_view DernierComposant(std::string_view nom) {
  const std::size_t p = nom.find_last_of("/\\");
  return p == std::string_view::npos ? nom : nom.substr(p + 1);
}

// Walks the regular members whose last component |retenir| accepts; reads
// each into memory (at most kMembreArchiveMax bytes) and hands it to
// |rappel| until that returns false.
bool Parcourir(std::string_view chemin, const std::function<bool(std::string_view)>& retenir,
               const std::function<bool(std::string_view, std::string_view)>& rappel,
               std::string* err) {
  // The resolved path is the one opened and the one quoted in every error message.
  const std::string p = plat::resoudreChemin(chemin);
  std::string absente;
  // On failure la is null and absente holds the reason, which is reported with the archive path.
  const plat::FonctionsArchive* la = plat::libArchive(&absente);
  if (!la) {
    Poser(err, "Archive " + p + " : " + absente);
    return false;
  }
  // The deleter is the table's own free function, so the reader is released on every return path
  // below.
  Archive a(la->archive_read_new(), la->archive_read_free);
  if (!a) {
    Poser(err, "Archive " + p + " : m\xE9moire insuffisante");
    return false;
  }
  la->archive_read_support_format_tar(a.get());
  la->archive_read_support_format_gnutar(a.get());
  la->archive_read_support_filter_gzip(a.get());
  // Only tar and GNU tar formats, plain or gzip-filtered, are enabled; any other file fails here
  // or at the first header with libarchive's message.
  if (la->archive_read_open_filename(a.get(), p.c_str(), 64 * 1024) != ARCHIVE_OK) {
    Poser(err, "Archive " + p + " : " + la->archive_error_string(a.get()));
    return false;
  }
  archive_entry* e = nullptr;
  for (;;) {
    const int r = la->archive_read_next_header(a.get(), &e);
    if (r == ARCHIVE_EOF) return true;
    // A warning still yields a usable header, so only other non-EOF codes stop the walk.
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
      Poser(err, "Archive " + p + " : " + la->archive_error_string(a.get()));
      return false;
    }
    const char* nom = la->archive_entry_pathname(e);
    if (la->archive_entry_filetype(e) != AE_IFREG || nom == nullptr ||
        !retenir(DernierComposant(nom))) {
      continue;  // the next header skips the data
    }
    // A declared size over the limit is refused before any data is read; a missing size is still
    // capped by the check inside the read loop.
    if (la->archive_entry_size_is_set(e) &&
        la->archive_entry_size(e) > static_cast<la_int64_t>(kMembreArchiveMax)) {
      Poser(err, "Archive " + p + " : membre " + nom + " trop grand");
      return false;
    }
    std::string octets;
    // Data comes in 64 KiB pieces from a stack buffer, so memory grows only with the kept member.
    char bloc[64 * 1024];
    for (;;) {
      const la_ssize_t n = la->archive_read_data(a.get(), bloc, sizeof bloc);
      if (n == 0) break;
      if (n < 0) {
        Poser(err, "Archive " + p + " : " + la->archive_error_string(a.get()));
        return false;
      }
      // Checked before appending, so octets never exceeds kMembreArchiveMax; the whole walk fails
      // rather than skipping the member.
      if (octets.size() + static_cast<std::size_t>(n) > kMembreArchiveMax) {
        Poser(err, "Archive " + p + " : membre " + nom + " trop grand");
        return false;
      }
      octets.append(bloc, static_cast<std::size_t>(n));
    }
    // A false answer stops the walk, but it still counts as a successful read.
    if (!rappel(nom, octets)) return true;
  }
}

}  // namespace

bool ParcourirArchive(std::string_view chemin, std::string_view motif,
                      const std::function<bool(std::string_view, std::string_view)>& rappel,
                      std::string* err) {
  // The wildcard is matched against the last component only, because Parcourir passes
  // DernierComposant to its filter.
  return Parcourir(
      chemin, [&](std::string_view nom) { return plat::correspondMotif(nom, motif); }, rappel, err);
}

bool LireMembreArchive(std::string_view chemin, std::string_view nom, std::string* octets,
                       std::string* err) {
  bool trouve = false;
  // Both sides are reduced to their last component, so asking for "x/F.XML" finds a member stored
  // as "y/f.xml".
  const std::string_view cherche = DernierComposant(nom);
  const bool lu = Parcourir(
      chemin, [&](std::string_view n) { return plat::egalSansCasse(n, cherche); },
      [&](std::string_view, std::string_view contenu) {
        octets->assign(contenu);
        trouve = true;
        // Stops at the first match: a later member of the same last name is never read.
        return false;
      },
      err);
  // A readable archive without the member gives false with err untouched, which LireFichierArchive
  // uses to tell "absent" from "unreadable".
  return lu && trouve;
}

std::string NomArchiveDuJour(std::string_view date) {
  // Only the exact DD/MM/YYYY shape passes: ten characters with slashes at positions 2 and 5.
  if (date.size() != 10 || date[2] != '/' || date[5] != '/') return {};
  std::string ymd(date.substr(6, 4));
  ymd += date.substr(3, 2);
  ymd += date.substr(0, 2);
  // Digits are checked but not ranges: "12/34/5678" gives "Fact56783412.tar".
  if (!plat::queDesChiffres(ymd)) return {};
  return "Fact" + ymd + ".tar";
}

bool LireFichierArchive(std::string_view dossier, std::string_view nom,
                        std::string_view dateAffichee, std::string* octets, std::string* err,
                        std::string* archive) {
  // Cleared first, so a false result always leaves octets empty.
  octets->clear();
  std::vector<std::string> archives;
  const std::string duJour = NomArchiveDuJour(dateAffichee);
  // The day's archive is tried first, and only when it exists in the folder.
  if (!duJour.empty() && plat::existeFichier(CheminDansDossier(dossier, duJour)))
    archives.push_back(duJour);
  for (std::string& a : plat::listerFichiers(dossier, "*.tar"))
    if (duJour.empty() || !plat::egalSansCasse(a, duJour)) archives.push_back(std::move(a));
  for (const std::string& a : archives) {
    std::string e;
    if (LireMembreArchive(CheminDansDossier(dossier, a), nom, octets, &e)) {
      if (archive) *archive = CheminDansDossier(dossier, a);
      return true;
    }
    // Only a read error replaces err, so absence from later archives keeps the last real error; a
    // later success returns true with that earlier error still in err.
    if (!e.empty()) Poser(err, std::move(e));
  }
  return false;
}

namespace {

// Write callback for archive_write_open: appends each block to the std::string given as client
// data and reports every byte as written.
la_ssize_t EcrireDansChaine(archive*, void* chaine, const void* octets, size_t taille) {
  static_cast<std::string*>(chaine)->append(static_cast<const char*>(octets), taille);
  return static_cast<la_ssize_t>(taille);
}

}  // namespace

namespace {

// The bytes of a tar archive holding |membres| under their names as given,
// gzip-compressed when |gzip|.
bool ComposerArchive(std::string_view chemin,
                     const std::vector<std::pair<std::string, std::string>>& membres, bool gzip,
                     std::string* octets, std::string* err) {
  // Setup failures, including a missing function table, return false before octets is touched.
  std::string absente;
  const plat::FonctionsArchive* la = plat::libArchive(&absente);
  if (!la) {
    Poser(err, std::string("Archive ") + std::string(chemin) + " : " + absente);
    return false;
  }
  std::unique_ptr<archive, decltype(&::archive_write_free)> a(la->archive_write_new(),
                                                              la->archive_write_free);
  // Each step runs only if the previous ones succeeded. A bytes-in-last-block of 1 stops
  // libarchive from padding the final block, so the string holds exactly the archive bytes.
  if (!a || (gzip && la->archive_write_add_filter_gzip(a.get()) != ARCHIVE_OK) ||
      la->archive_write_set_format_pax_restricted(a.get()) != ARCHIVE_OK ||
      la->archive_write_set_bytes_in_last_block(a.get(), 1) != ARCHIVE_OK ||
      la->archive_write_open(a.get(), octets, nullptr, EcrireDansChaine, nullptr) != ARCHIVE_OK) {
    // archive_error_string may return null, and a null writer has no error string, so both cases
    // give an empty detail instead of a null char pointer.
    Poser(err, std::string("Archive ") + std::string(chemin) + " : " +
                   (a ? la->archive_error_string(a.get()) ? la->archive_error_string(a.get()) : ""
                      : ""));
    return false;
  }
  for (const auto& [nom, contenu] : membres) {
    // Each header is freed on every exit, including the early return on a write failure.
    std::unique_ptr<archive_entry, void (*)(archive_entry*)> e(la->archive_entry_new(),
                                                               la->archive_entry_free);
    la->archive_entry_copy_pathname(e.get(), nom.c_str());
    la->archive_entry_set_size(e.get(), static_cast<la_int64_t>(contenu.size()));
    la->archive_entry_set_filetype(e.get(), AE_IFREG);
    // Every member is written as a regular file, mode 0600, with the name and size taken from
    // membres.
    la->archive_entry_set_perm(e.get(), 0600);
    if (la->archive_write_header(a.get(), e.get()) != ARCHIVE_OK ||
        la->archive_write_data(a.get(), contenu.data(), contenu.size()) !=
            static_cast<la_ssize_t>(contenu.size())) {
      Poser(err, std::string("Archive ") + std::string(chemin) + " : " + nom);
      return false;
    }
  }
  // Close flushes the gzip filter and the tar trailer into octets; until it succeeds the string is
  // incomplete and must not be written out.
  if (la->archive_write_close(a.get()) != ARCHIVE_OK) {
    Poser(err, std::string("Archive ") + std::string(chemin));
    return false;
  }
  return true;
}

}  // namespace

bool EcrireArchiveTarGz(std::string_view chemin,
                        const std::vector<std::pair<std::string, std::string>>& membres,
                        std::string* err) {
  std::vector<std::pair<std::string, std::string>> courts;
  courts.reserve(membres.size());
  for (const auto& [nom, contenu] : membres)
    courts.emplace_back(std::string(DernierComposant(nom)), contenu);
  std::string octets;
  // Nothing reaches the disk unless the whole archive was built in memory.
  return ComposerArchive(chemin, courts, true, &octets, err) &&
         plat::remplacerFichier(chemin, octets, err, plat::kModePriveImpose);
}

bool RemplacerMembreArchive(std::string_view chemin, std::string_view nom, std::string_view octets,
                            std::string* err) {
  std::string brut;
  if (!plat::lireFichier(chemin, &brut, err)) return false;
  // Checks the first two bytes against the gzip magic (0x1F 0x8B), so the rebuilt archive keeps
  // the compression of the old one.
  const bool gzip = brut.size() >= 2 && static_cast<unsigned char>(brut[0]) == 0x1F &&
                    static_cast<unsigned char>(brut[1]) == 0x8B;
  std::vector<std::pair<std::string, std::string>> membres;
  bool trouve = false;
  const std::string_view cherche = DernierComposant(nom);
  // Every regular member is collected under its full stored name; members of other types are not
  // carried into the rebuilt archive.
  if (!Parcourir(
          chemin, [](std::string_view) { return true; },
          [&](std::string_view n, std::string_view contenu) {
            // Only the first member matching the name gets the new bytes; later same-name members
            // keep their old contents.
            const bool lui = !trouve && plat::egalSansCasse(DernierComposant(n), cherche);
            trouve = trouve || lui;
            membres.emplace_back(std::string(n), lui ? std::string(octets) : std::string(contenu));
            return true;
          },
          err))
    return false;
  // Nothing is written when the member is absent, so the file stays as it was.
  if (!trouve) {
    Poser(err, "Archive " + std::string(chemin) + " : membre " + std::string(nom) + " absent");
    return false;
  }
  std::string nouveau;
  return ComposerArchive(chemin, membres, gzip, &nouveau, err) &&
         plat::remplacerFichier(chemin, nouveau, err);
}

}  // namespace qv
