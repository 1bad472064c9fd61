/*
 * Packs and unpacks gzip-compressed tar archives in memory through the function table returned by
 * plat::libArchive. EmballerGroupe writes each member as a regular file with mode 0600 into a
 * string through a write callback. DeballerGroupe reads from the given bytes and refuses the whole
 * archive at the first member that is not a plain regular file, has a name refused by
 * NomFichierAdmis, exceeds kMembresMax, pushes the inflated total past |cap| or ends short of its
 * recorded size. Every refusal empties the output vector, so a caller gets all members or none.
 */
#include "remote/groupe_fichiers.h"

#include <memory>

#include "platform/archives_tar.h"
#include "platform/texte.h"

namespace qv {

using namespace plat::litteraux;

namespace {

// Each is freed by the library's own function, taken from the table that
// made it.
using Ecriture = std::unique_ptr<archive, decltype(&::archive_write_free)>;
using Lecture = std::unique_ptr<archive, decltype(&::archive_read_free)>;
using Entree = std::unique_ptr<archive_entry, decltype(&::archive_entry_free)>;

// The library calls this with the std::string given to archive_write_open; returning n reports
// every byte as taken.
la_ssize_t EcrireDansChaine(archive*, void* donnee, const void* octets, size_t n) {
  static_cast<std::string*>(donnee)->append(static_cast<const char*>(octets), n);
  return static_cast<la_ssize_t>(n);
}

std::string ErreurArchive(const plat::FonctionsArchive* la, archive* a) {
  // The library may have no text for the error, hence the fallback.
  const char* t = la->archive_error_string(a);
  return t ? t : "erreur d'archive";
}

}  // namespace

bool EmballerGroupe(const std::vector<MembreGroupe>& membres, std::string* archiveOut,
                    std::string* err) {
  archiveOut->clear();
  const plat::FonctionsArchive* la = plat::libArchive(err);
  if (!la) return false;
  Ecriture a(la->archive_write_new(), la->archive_write_free);
  // One entry object serves every member and is cleared at the start of each turn.
  Entree e(la->archive_entry_new(), la->archive_entry_free);
  if (!a || !e || la->archive_write_add_filter_gzip(a.get()) != ARCHIVE_OK ||
      la->archive_write_set_format_ustar(a.get()) != ARCHIVE_OK ||
      la->archive_write_open(a.get(), archiveOut, nullptr, EcrireDansChaine, nullptr) !=
          ARCHIVE_OK) {
    // Without a write handle there is no error text to ask for.
    if (err) *err = a ? ErreurArchive(la, a.get()) : "archive";
    return false;
  }
  for (const MembreGroupe& m : membres) {
    la->archive_entry_clear(e.get());
    la->archive_entry_copy_pathname(e.get(), m.first.c_str());
    la->archive_entry_set_filetype(e.get(), AE_IFREG);
    la->archive_entry_set_perm(e.get(), 0600);
    // The size goes into the tar header, which must be written before the member's data.
    la->archive_entry_set_size(e.get(), static_cast<la_int64_t>(m.second.size()));
    if (la->archive_write_header(a.get(), e.get()) != ARCHIVE_OK ||
        (!m.second.empty() && la->archive_write_data(a.get(), m.second.data(), m.second.size()) !=
                                  static_cast<la_ssize_t>(m.second.size()))) {
      if (err) *err = ErreurArchive(la, a.get());
      return false;
    }
  }
  // Closing writes the last compressed bytes into the string, so the archive is complete only once
  // this succeeds.
  if (la->archive_write_close(a.get()) != ARCHIVE_OK) {
    if (err) *err = ErreurArchive(la, a.get());
    return false;
  }
  return true;
}

bool DeballerGroupe(std::string_view archiveIn, std::size_t cap, std::vector<MembreGroupe>* membres,
                    std::string* err) {
  membres->clear();
  const plat::FonctionsArchive* la = plat::libArchive(err);
  if (!la) return false;
  Lecture a(la->archive_read_new(), la->archive_read_free);
  if (!a || la->archive_read_support_filter_gzip(a.get()) != ARCHIVE_OK ||
      la->archive_read_support_format_tar(a.get()) != ARCHIVE_OK ||
      la->archive_read_open_memory(a.get(), archiveIn.data(), archiveIn.size()) != ARCHIVE_OK) {
    if (err) *err = a ? ErreurArchive(la, a.get()) : "archive";
    return false;
  }
  auto refuser = [&](std::string raison) {
    // Empties the vector, so members taken before the refusal are never returned.
    membres->clear();
    if (err) *err = std::move(raison);
    return false;
  };
  std::size_t total = 0;
  for (;;) {
    archive_entry* e = nullptr;
    const int r = la->archive_read_next_header(a.get(), &e);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) return refuser(ErreurArchive(la, a.get()));
    const char* brut = la->archive_entry_pathname(e);
    const std::string nom = brut ? brut : "";
    // Directories, links and devices are refused, and so are hard-link entries, which carry a
    // target in place of their own data.
    if (la->archive_entry_filetype(e) != AE_IFREG || la->archive_entry_hardlink(e) != nullptr)
      return refuser("membre qui n'est pas un fichier : " + nom);
    if (!NomFichierAdmis(nom)) return refuser("nom de membre non admis : " + nom);
    // Tested before reading, so with 4096 members already taken the next one is refused.
    if (membres->size() >= kMembresMax) return refuser("trop de membres");
    std::string octets;
    char bloc[16384];
    for (;;) {
      const la_ssize_t n = la->archive_read_data(a.get(), bloc, sizeof bloc);
      if (n < 0) return refuser(ErreurArchive(la, a.get()));
      if (n == 0) break;
      // The total runs across all members, and the cap is tested after each block: with a cap of
      // 100, a first block of 16384 bytes is refused at once.
      total += static_cast<std::size_t>(n);
      if (total > cap)
        return refuser(plat::chaine("taille totale au-delà de "_w) + std::to_string(cap));
      octets.append(bloc, static_cast<std::size_t>(n));
    }
    // A cut archive may end a member early without an error.
    if (la->archive_entry_size_is_set(e) &&
        static_cast<la_int64_t>(octets.size()) != la->archive_entry_size(e))
      return refuser(plat::chaine("membre tronqué : "_w) + nom);
    membres->emplace_back(nom, std::move(octets));
  }
  return true;
}

}  // namespace qv
