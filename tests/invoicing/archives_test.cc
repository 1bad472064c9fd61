/*
 * Checks how invoice files are read from tar archives of the invoicing folder, using the
 * `qvtest::FixtureFactures` fixture. A helper builds ustar archives with libarchive directly.
 * `LireFichierArchive` is then expected to look in the archive of the given day first and in the
 * other archives after it, to match names without regard to case or folder, and to read even a
 * member whose path climbs out of the folder without writing it to disk. Further tests cover the
 * name pattern of `ParcourirArchive`, the per-member size cap, unreadable archives, and a missing
 * tar library.
 */
#include "invoicing/archives.h"

#include <archive.h>
#include <archive_entry.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/archives_tar.h"
#include "tests/invoicing/fixture_factures.h"

namespace qv {
namespace {

// Fixture that adds an archive builder to `FixtureFactures`.
class Archives : public qvtest::FixtureFactures {
 protected:
  // Writes a ustar archive |nom| of the folder holding |membres| (name, bytes).
  void archive(const std::string& nom,
               const std::vector<std::pair<std::string, std::string>>& membres) {
    struct archive* a = archive_write_new();
    ASSERT_EQ(archive_write_set_format_ustar(a), ARCHIVE_OK);
    ASSERT_EQ(archive_write_open_filename(a, dans(nom).c_str()), ARCHIVE_OK);
    for (const auto& [chemin, octets] : membres) {
      struct archive_entry* e = archive_entry_new();
      archive_entry_set_pathname(e, chemin.c_str());
      // ustar stores the size in the header, so it must be set before `archive_write_header`;
      // `archive_write_data` returns the byte count, which must equal it.
      archive_entry_set_size(e, static_cast<la_int64_t>(octets.size()));
      archive_entry_set_filetype(e, AE_IFREG);
      archive_entry_set_perm(e, 0644);
      ASSERT_EQ(archive_write_header(a, e), ARCHIVE_OK);
      ASSERT_EQ(archive_write_data(a, octets.data(), octets.size()),
                static_cast<la_ssize_t>(octets.size()));
      archive_entry_free(e);
    }
    ASSERT_EQ(archive_write_close(a), ARCHIVE_OK);
    archive_write_free(a);
  }
};

TEST_F(Archives, LireUnFichierDUneFactureCompactee) {
  // The day archive holds 123 in lower case, 124 in upper case under a folder, and a `.hif` beside
  // 123. An older archive holds 125 and another copy of 123; a third holds only a member that
  // climbs two folders up.
  archive("Fact20261213.tar", {{"File000000123.inf", "impression 123"},
                               {"FSE/FILE000000124.INF", "impression 124"},
                               {"File000000123.hif", "[000000123]\r\n"}});
  archive("Fact20261201.tar",
          {{"File000000125.inf", "impression 125"}, {"File000000123.inf", "copie plus ancienne"}});
  archive("Fact20261130.tar", {{"../../hors.inf", "jamais ecrit"}});
  // For example, date 01/12/2026 selects Fact20261201.tar, so its older copy of 123 wins over the
  // one in Fact20261213.tar.
  const struct {
    const char* id;
    const char* nom;
    const char* date;
    const char* attendu;  // nullptr: not found
  } cas[] = {
      {"archive du jour, casse differente", "file000000123.INF", "13/12/2026", "impression 123"},
      {"l'archive du jour passe d'abord", "File000000123.inf", "01/12/2026", "copie plus ancienne"},
      {"membre range sous un dossier", "File000000124.inf", "13/12/2026", "impression 124"},
      {"pas dans l'archive du jour: les autres", "File000000125.inf", "13/12/2026",
       "impression 125"},
      {"sans date: toutes", "File000000125.inf", "", "impression 125"},
      {"date sans archive", "File000000125.inf", "02/02/2020", "impression 125"},
      {"nom hors du dossier lu en memoire", "hors.inf", "", "jamais ecrit"},
      {"absent", "File000000999.inf", "13/12/2026", nullptr},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    std::string octets, err;
    const bool ok = LireFichierArchive(factures_, c.nom, c.date, &octets, &err);
    // Success must match exactly the cases with an expected text; `err` is printed on a mismatch.
    EXPECT_EQ(ok, c.attendu != nullptr) << err;
    if (ok) {
      EXPECT_EQ(octets, c.attendu);
    }
  }
  // The climbing member was read in memory, so no file appears above or beside the invoice folder.
  EXPECT_FALSE(std::filesystem::exists(factures_ + "/../../hors.inf"));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/hors.inf"));

  std::vector<std::string> noms;
  std::string err;
  // The pattern `*.inf` keeps the upper-case `.INF` and drops the `.hif`. Names come back with
  // their folder, in archive order.
  ASSERT_TRUE(ParcourirArchive(
      dans("Fact20261213.tar"), "*.inf",
      [&](std::string_view nom, std::string_view) {
        noms.emplace_back(nom);
        return true;
      },
      &err))
      << err;
  EXPECT_EQ(noms, (std::vector<std::string>{"File000000123.inf", "FSE/FILE000000124.INF"}));
  // A date in dd/mm/yyyy gives FactYYYYMMDD.tar; any other form gives an empty name.
  EXPECT_EQ(NomArchiveDuJour("13/12/2026"), "Fact20261213.tar");
  EXPECT_EQ(NomArchiveDuJour("2026-12-13"), "");
}

TEST_F(Archives, MembreTropGrandEtArchiveIllisible) {
  // One byte over `kMembreArchiveMax` is refused, while exactly the cap passes.
  archive("Fact20261213.tar", {{"File000000123.inf", std::string(kMembreArchiveMax + 1, 'x')},
                               {"File000000124.inf", std::string(kMembreArchiveMax, 'y')}});
  std::string octets, err;
  EXPECT_FALSE(LireMembreArchive(dans("Fact20261213.tar"), "File000000123.inf", &octets, &err));
  EXPECT_NE(err.find("trop grand"), std::string::npos) << err;
  // The cap is on the one member read, not on its neighbours.
  err.clear();
  EXPECT_TRUE(LireMembreArchive(dans("Fact20261213.tar"), "File000000124.inf", &octets, &err))
      << err;
  EXPECT_EQ(octets.size(), kMembreArchiveMax);

  // 1024 bytes of one repeated value are not a tar archive, so reading must fail with a message.
  poser("Fact20261201.tar", std::string(1024, '\x07'));
  err.clear();
  EXPECT_FALSE(LireMembreArchive(dans("Fact20261201.tar"), "File000000123.inf", &octets, &err));
  EXPECT_FALSE(err.empty());
}

// Without the tar library, reading and writing fail with a message naming
// it, and nothing is written.
TEST_F(Archives, SansLaBibliothequeUnEchecQuiLaNomme) {
  archive("Fact20261213.tar", {{"File000000123.inf", "impression 123"}});
  // Pointing at a library name that cannot load makes reading and writing both fail. The name is
  // reset right after the two calls, before any check, so the rest of this test and later tests
  // load the usual library.
  plat::fixerNomLibArchive("libarchive-absente.so.13");
  std::string octets, errLecture, errEcriture;
  const bool lu =
      LireMembreArchive(dans("Fact20261213.tar"), "File000000123.inf", &octets, &errLecture);
  const bool ecrit = EcrireArchiveTarGz(dans("CV_1.qvz"), {{"a.par", "x"}}, &errEcriture);
  plat::fixerNomLibArchive("");
  EXPECT_FALSE(lu);
  EXPECT_FALSE(ecrit);
  for (const std::string& err : {errLecture, errEcriture})
    EXPECT_NE(err.find("libarchive-absente.so.13 introuvable (paquet libarchive13)"),
              std::string::npos)
        << err;
  EXPECT_FALSE(std::filesystem::exists(dans("CV_1.qvz")));
  // The library's own name again: it loads and reads.
  EXPECT_TRUE(LireMembreArchive(dans("Fact20261213.tar"), "File000000123.inf", &octets));
  EXPECT_EQ(octets, "impression 123");
}

}  // namespace
}  // namespace qv
