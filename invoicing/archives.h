// archives.h - reading the files of compacted invoices back out of the
// folder's tar archives "Fact<YYYYMMDD>.tar".
//
// Members are read into memory, never written to a path taken from the
// archive; a member larger than kMembreArchiveMax is refused. Member names
// are compared without regard to case, on their last component (a member
// stored under a folder name is still found by its file name).
#ifndef QUORVANE_INVOICING_ARCHIVES_H_
#define QUORVANE_INVOICING_ARCHIVES_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

// The largest member read.
inline constexpr std::size_t kMembreArchiveMax = 16u << 20;

// Calls |rappel|(name, bytes) for each regular member of the archive at
// |chemin| whose name matches the wildcard |motif| (without case), in archive
// order, until it returns false. False (*err) when the archive cannot be read
// or a matching member is too large.
bool ParcourirArchive(
    std::string_view chemin, std::string_view motif,
    const std::function<bool(std::string_view nom, std::string_view octets)>& rappel,
    std::string* err = nullptr);

// The member |nom| of the archive at |chemin|: true with *octets when found;
// false otherwise, *err set only when the archive could not be read.
bool LireMembreArchive(std::string_view chemin, std::string_view nom, std::string* octets,
                       std::string* err = nullptr);

// "Fact" + YYYYMMDD + ".tar" for a date shown as DD/MM/YYYY; "" for another
// form.
std::string NomArchiveDuJour(std::string_view dateAffichee);

// The member |nom| from the archives of the invoice folder |dossier|: first
// the archive of |dateAffichee| (the date the invoice's cache line shows,
// DD/MM/YYYY; may be empty), then every other "*.tar" of the folder in name
// order. False when no archive holds it (*err: the last read error, if any).
// *archive, when given, is the path of the archive that held it.
bool LireFichierArchive(std::string_view dossier, std::string_view nom,
                        std::string_view dateAffichee, std::string* octets,
                        std::string* err = nullptr, std::string* archive = nullptr);

// Writes the gzip-compressed tar archive |chemin| holding |membres| (member
// name, bytes), in one atomic write (mode 0600). Names are kept to their last
// component. False with *err.
bool EcrireArchiveTarGz(std::string_view chemin,
                        const std::vector<std::pair<std::string, std::string>>& membres,
                        std::string* err = nullptr);

// Puts |octets| back as the member |nom| (compared without case on its last
// component) of the archive at |chemin|, every other regular member kept,
// in order, and the archive kept in its form (plain tar, or gzip-compressed
// tar). One atomic write: a crash leaves the old archive or the new one.
// False with *err when the archive cannot be read, holds no such member, or
// cannot be written.
bool RemplacerMembreArchive(std::string_view chemin, std::string_view nom, std::string_view octets,
                            std::string* err = nullptr);

}  // namespace qv

#endif  // QUORVANE_INVOICING_ARCHIVES_H_
