// archives_tar.h - the tar archive library (libarchive), loaded on first use.
//
// Only the tar words of the TCP server and the archive code of the invoice
// folder need it, so no program links it: the first use loads
// libarchive.so.13 and binds the entry points below once (see
// BibliothequeParesseuse). The library's own header gives the types and
// constants; the calls go through the table.
#ifndef QUORVANE_PLATFORM_ARCHIVES_TAR_H_
#define QUORVANE_PLATFORM_ARCHIVES_TAR_H_

#include <archive.h>
#include <archive_entry.h>

#include <string>

namespace plat {

// The entry points the program uses, named as the library names them.
struct FonctionsArchive {
  decltype(&::archive_error_string) archive_error_string;
  decltype(&::archive_read_new) archive_read_new;
  decltype(&::archive_read_free) archive_read_free;
  decltype(&::archive_read_support_filter_gzip) archive_read_support_filter_gzip;
  decltype(&::archive_read_support_format_tar) archive_read_support_format_tar;
  decltype(&::archive_read_support_format_gnutar) archive_read_support_format_gnutar;
  decltype(&::archive_read_open_filename) archive_read_open_filename;
  decltype(&::archive_read_open_memory) archive_read_open_memory;
  decltype(&::archive_read_next_header) archive_read_next_header;
  decltype(&::archive_read_data) archive_read_data;
  decltype(&::archive_write_new) archive_write_new;
  decltype(&::archive_write_free) archive_write_free;
  decltype(&::archive_write_add_filter_gzip) archive_write_add_filter_gzip;
  decltype(&::archive_write_set_format_ustar) archive_write_set_format_ustar;
  decltype(&::archive_write_set_format_pax_restricted) archive_write_set_format_pax_restricted;
  decltype(&::archive_write_set_bytes_in_last_block) archive_write_set_bytes_in_last_block;
  decltype(&::archive_write_open) archive_write_open;
  decltype(&::archive_write_header) archive_write_header;
  decltype(&::archive_write_data) archive_write_data;
  decltype(&::archive_write_close) archive_write_close;
  decltype(&::archive_entry_new) archive_entry_new;
  decltype(&::archive_entry_free) archive_entry_free;
  decltype(&::archive_entry_clear) archive_entry_clear;
  decltype(&::archive_entry_pathname) archive_entry_pathname;
  decltype(&::archive_entry_hardlink) archive_entry_hardlink;
  decltype(&::archive_entry_filetype) archive_entry_filetype;
  decltype(&::archive_entry_size) archive_entry_size;
  decltype(&::archive_entry_size_is_set) archive_entry_size_is_set;
  decltype(&::archive_entry_copy_pathname) archive_entry_copy_pathname;
  decltype(&::archive_entry_set_filetype) archive_entry_set_filetype;
  decltype(&::archive_entry_set_perm) archive_entry_set_perm;
  decltype(&::archive_entry_set_size) archive_entry_set_size;
};

// The bound entry points, or null with *err naming the library that could
// not be loaded ("Bibliothèque libarchive.so.13 introuvable ...").
// Thread-safe.
const FonctionsArchive* libArchive(std::string* err = nullptr);

// Test seam: the library file loaded from now on (the library's own name when
// empty); the next use loads anew. Not while another thread archives.
void fixerNomLibArchive(std::string nom);

}  // namespace plat

#endif  // QUORVANE_PLATFORM_ARCHIVES_TAR_H_
