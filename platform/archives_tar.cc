// archives_tar.cc - libarchive bound on first use.
#include "platform/archives_tar.h"

#include <utility>

#include "platform/bibliotheque_dynamique.h"

namespace plat {

namespace {

// Fills f from b and stops at the first missing entry point, because && short-circuits. *err then
// names that entry point, the later members stay unset, and table() discards the whole table.
bool Lier(const Bibliotheque& b, FonctionsArchive* f, std::string* err) {
// #nom turns the member's name into the symbol looked up, so each member must be spelled exactly
// as the library exports it. lier deduces the function type from the member.
#define QV_LIER(nom) lier(b, #nom, &f->nom, err)
  return QV_LIER(archive_error_string) && QV_LIER(archive_read_new) && QV_LIER(archive_read_free) &&
         QV_LIER(archive_read_support_filter_gzip) && QV_LIER(archive_read_support_format_tar) &&
         QV_LIER(archive_read_support_format_gnutar) && QV_LIER(archive_read_open_filename) &&
         QV_LIER(archive_read_open_memory) && QV_LIER(archive_read_next_header) &&
         QV_LIER(archive_read_data) && QV_LIER(archive_write_new) && QV_LIER(archive_write_free) &&
         QV_LIER(archive_write_add_filter_gzip) && QV_LIER(archive_write_set_format_ustar) &&
         QV_LIER(archive_write_set_format_pax_restricted) &&
         QV_LIER(archive_write_set_bytes_in_last_block) && QV_LIER(archive_write_open) &&
         QV_LIER(archive_write_header) && QV_LIER(archive_write_data) &&
         QV_LIER(archive_write_close) && QV_LIER(archive_entry_new) &&
         QV_LIER(archive_entry_free) && QV_LIER(archive_entry_clear) &&
         QV_LIER(archive_entry_pathname) && QV_LIER(archive_entry_hardlink) &&
         QV_LIER(archive_entry_filetype) && QV_LIER(archive_entry_size) &&
         QV_LIER(archive_entry_size_is_set) && QV_LIER(archive_entry_copy_pathname) &&
         QV_LIER(archive_entry_set_filetype) && QV_LIER(archive_entry_set_perm) &&
         QV_LIER(archive_entry_set_size);
#undef QV_LIER
}

BibliothequeParesseuse<FonctionsArchive>& Archive() {
  // Built on the first call, so nothing is loaded at program start. "libarchive13" is the package
  // named in the failure message.
  static BibliothequeParesseuse<FonctionsArchive> b("libarchive.so.13", "libarchive13", Lier);
  return b;
}

}  // namespace

// Null with *err when loading or binding failed; the next call tries again.
const FonctionsArchive* libArchive(std::string* err) {
  return Archive().table(err);
}

// An empty name goes back to "libarchive.so.13". The next libArchive loads again, and the previous
// library stays loaded.
void fixerNomLibArchive(std::string nom) {
  Archive().fixerNom(std::move(nom));
}

}  // namespace plat
