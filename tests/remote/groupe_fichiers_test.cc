// groupe_fichiers_test.cc - groups of files over the line protocol: tar.gz
// round trips through WRITELISTFILES and READLISTFILES (companions, backup),
// and hostile archives refused whole with nothing written in the sandbox.
#include "remote/groupe_fichiers.h"

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/config.h"
#include "platform/archives_tar.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "platform/texte.h"
#include "remote/commandes_tcp.h"
#include "tests/dossier_module.h"
#include "tests/remote/instantane.h"

namespace {

namespace fs = std::filesystem;
using namespace plat::litteraux;
using qv::MembreGroupe;

using qvtest::Instantane;
using qvtest::Photographier;

// One member as a hostile peer may write it.
struct Membre {
  std::string nom;
  unsigned type = AE_IFREG;
  std::string octets;
  std::string lien;  // a symbolic or hard link's target
  bool dur = false;
};

// Write callback for libarchive: it appends each block to the std::string given as client data and
// reports all n bytes as taken, so the whole compressed stream builds up in memory.
la_ssize_t Ajouter(archive*, void* d, const void* o, size_t n) {
  static_cast<std::string*>(d)->append(static_cast<const char*>(o), n);
  return static_cast<la_ssize_t>(n);
}

// Builds a gzip-compressed pax tar in memory with no checks of its own, so names, types and link
// targets reach the module exactly as the test wrote them.
std::string Archive(const std::vector<Membre>& membres) {
  std::string sortie;
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  archive_write_open(a, &sortie, nullptr, Ajouter, nullptr);
  for (const Membre& m : membres) {
    archive_entry* e = archive_entry_new();
    archive_entry_copy_pathname(e, m.nom.c_str());
    archive_entry_set_filetype(e, m.type);
    archive_entry_set_perm(e, 0644);
    // A hard link needs dur set; a non-empty lien without it becomes a symbolic link, and an empty
    // lien adds no link at all.
    if (m.dur)
      archive_entry_copy_hardlink(e, m.lien.c_str());
    else if (!m.lien.empty())
      archive_entry_copy_symlink(e, m.lien.c_str());
    // Only regular files declare a size; links, devices and folders declare zero, so the hard-link
    // case (AE_IFREG, empty octets) is a zero-byte entry.
    archive_entry_set_size(e, m.type == AE_IFREG ? static_cast<la_int64_t>(m.octets.size()) : 0);
    archive_write_header(a, e);
    if (m.type == AE_IFREG && !m.octets.empty())
      archive_write_data(a, m.octets.data(), m.octets.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
  return sortie;
}

class GroupeFichiers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dossier_.creer("qvgroupe"));
    racine_ = dossier_.chemin();
    std::string err;
    // FSE is named as a served directory and mapped to racine_/FSE, the only folder a group may
    // write into.
    const std::string ini = plat::chaine("[Paramètres]\r\nServeur_repertoires=FSE\r\n"_w) +
                            plat::chaine("[Répertoires]\r\nFSE="_w) + racine_ + "/FSE\r\n";
    ASSERT_TRUE(plat::remplacerFichier(racine_ + "/Quorvane.ini", ini, &err)) << err;
    ASSERT_TRUE(plat::creerDossier(racine_ + "/FSE"));
    plat::viderCacheProfils();
  }
  void ecrire(const std::string& nom, const std::string& contenu) {
    ASSERT_TRUE(plat::remplacerFichier(racine_ + "/FSE/" + nom, contenu));
  }
  // The members of a READ*LISTFILES answer.
  std::vector<MembreGroupe> lire(const std::string& requete) {
    const qv::ReponseTcp r = qv::InterpreterRequeteTcp(requete);
    std::vector<MembreGroupe> m;
    // A frame reads "OK/" + payload + "\r\n.\r\n": 3 bytes before and 5 after. For
    // "OK/xy\r\n.\r\n" (10 bytes), substr(3, 10 - 8) gives "xy". A frame under 8 bytes cannot hold
    // both, so no members are returned.
    EXPECT_EQ(r.trame.rfind("OK/", 0), 0u) << r.trame.substr(0, 80);
    if (r.trame.size() < 8) return m;
    std::string err;
    EXPECT_TRUE(qv::DeballerGroupe(std::string_view(r.trame).substr(3, r.trame.size() - 8),
                                   qv::kGroupeMax, &m, &err))
        << err;
    return m;
  }

  qvtest::DossierModule dossier_;
  std::string racine_;
};

TEST_F(GroupeFichiers, AllerRetourParLesMots) {
  std::string archive, err;
  // The explicit length 9 keeps the leading NUL. The bytes also hold the terminator "\r\n.\r\n"
  // and 0xFF, so the round trip shows that content is not cut at the protocol's end marker.
  const std::string binaire("\x00\x1f\x8b\r\n.\r\n\xff", 9);
  ASSERT_TRUE(qv::EmballerGroupe({{"F1.fse", binaire}, {"F1.hif", "[1]\r\n"}, {"F2.fse", "deux"}},
                                 &archive, &err))
      << err;
  EXPECT_EQ(qv::InterpreterRequeteTcp("WRITELISTFILES://FSE/" + archive).trame,
            "OK/" + plat::resoudreChemin(racine_) + "/FSE/*\r\n.\r\n");
  std::string lu;
  ASSERT_TRUE(plat::lireFichier(racine_ + "/FSE/F1.fse", &lu));
  EXPECT_EQ(lu, binaire);

  // A single slash before hif keeps only the .fse files that have a .hif companion and lists both.
  // A double slash keeps every .fse and adds companions where they exist. A pattern that matches
  // nothing gives an empty group, not a KO.
  struct Cas {
    const char* requete;
    std::vector<std::string> noms;
  } cas[] = {
      {"READLISTFILES://FSE/*.fse", {"F1.fse", "F2.fse"}},
      {"READLISTFILES://FSE/*.fse/hif", {"F1.fse", "F1.hif"}},
      {"READLISTFILES://FSE/*.fse//hif", {"F1.fse", "F1.hif", "F2.fse"}},
      {"READLISTFILES://FSE/*.rien", {}},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.requete);
    std::vector<std::string> noms;
    for (const MembreGroupe& m : lire(c.requete)) noms.push_back(m.first);
    EXPECT_EQ(noms, c.noms);
  }
  // With the backup, the packed files leave for FSEbak, never lost.
  const std::vector<MembreGroupe> m = lire("READBACKUPLISTFILES://FSE/*.hif");
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].second, "[1]\r\n");
  EXPECT_FALSE(plat::existeFichier(racine_ + "/FSE/F1.hif"));
  ASSERT_TRUE(plat::lireFichier(racine_ + "/FSEbak/F1.hif", &lu));
  EXPECT_EQ(lu, "[1]\r\n");
}

// Every hostile archive is refused whole: not one file written.
TEST_F(GroupeFichiers, ArchivesHostilesRefusees) {
  // garde.txt must still read "avant" after the case that rewrites it, so a valid first member is
  // never written before a later one is refused.
  ecrire("garde.txt", "avant");
  const std::string bon = "contenu";
  // Each case puts an acceptable member first and the hostile one second. Writing member by member
  // would leave the first one behind, and the before/after snapshot would catch it. The bomb is 8u
  // << 20, 8 MiB of zeros that compress to little and are still expected to be refused.
  struct Cas {
    const char* id;
    std::vector<Membre> membres;
  } cas[] = {
      {"nom absolu", {{"ok.txt", AE_IFREG, bon}, {"/tmp/qv-dehors.txt", AE_IFREG, bon}}},
      {"remonte", {{"ok.txt", AE_IFREG, bon}, {"../dehors.txt", AE_IFREG, bon}}},
      {"sous-dossier", {{"ok.txt", AE_IFREG, bon}, {"sous/x.txt", AE_IFREG, bon}}},
      {"lien symbolique", {{"ok.txt", AE_IFREG, bon}, {"lien", AE_IFLNK, "", "/etc/passwd"}}},
      {"lien dur", {{"ok.txt", AE_IFREG, bon}, {"dur", AE_IFREG, "", "ok.txt", true}}},
      {"périphérique", {{"ok.txt", AE_IFREG, bon}, {"tty", AE_IFCHR}}},
      {"dossier", {{"ok.txt", AE_IFREG, bon}, {"rep", AE_IFDIR}}},
      {"écrase la garde puis nom refusé",
       {{"garde.txt", AE_IFREG, "apres"}, {"a b.txt", AE_IFREG, bon}}},
      {"bombe", {{"ok.txt", AE_IFREG, bon}, {"zeros", AE_IFREG, std::string(8u << 20, '\0')}}},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    const Instantane avant = Photographier(racine_);
    const std::string archive = Archive(c.membres);
    ASSERT_FALSE(archive.empty());
    EXPECT_EQ(qv::InterpreterRequeteTcp("WRITELISTFILES://FSE/" + archive).trame,
              "KO/Ecriture des fichiers impossible\r\n.\r\n");
    EXPECT_EQ(Photographier(racine_), avant);
    // The absolute-name case could only escape the sandbox through this path, so it is checked
    // outside racine_.
    EXPECT_FALSE(fs::exists("/tmp/qv-dehors.txt"));
  }
  // With the directory on the module's folder, the configuration is neither
  // written by a group nor sent out in one.
  ASSERT_TRUE(plat::ecrireProfil(racine_ + "/Quorvane.ini", plat::chaine("Répertoires"_w), "FSE",
                                 racine_, nullptr));
  plat::viderCacheProfils();
  const Instantane avant = Photographier(racine_);
  EXPECT_EQ(qv::InterpreterRequeteTcp(
                "WRITELISTFILES://FSE/" +
                Archive({{"ok.txt", AE_IFREG, bon}, {"Quorvane.ini", AE_IFREG, "[x]"}}))
                .trame,
            "KO/Ecriture des fichiers impossible\r\n.\r\n");
  EXPECT_EQ(Photographier(racine_), avant);
  // Reading *.ini from that directory must never return the configuration.
  for (const MembreGroupe& m : lire("READLISTFILES://FSE/*.ini"))
    EXPECT_NE(m.first, "Quorvane.ini");
}

// The cap counts inflated bytes as they come, whatever the headers claim.
TEST_F(GroupeFichiers, PlafondDesOctetsDecompresses) {
  const std::string archive =
      Archive({{"a", AE_IFREG, std::string(1000, 'a')}, {"b", AE_IFREG, std::string(1000, 'b')}});
  std::vector<MembreGroupe> m;
  std::string err;
  // Two members of 1000 bytes inflate to 2000: a cap of 2000 passes and 1999 fails, so the cap is
  // inclusive. A failure also leaves m empty, even though it held two members before.
  EXPECT_TRUE(qv::DeballerGroupe(archive, 2000, &m, &err)) << err;
  EXPECT_EQ(m.size(), 2u);
  EXPECT_FALSE(qv::DeballerGroupe(archive, 1999, &m, &err));
  EXPECT_TRUE(m.empty());
  // Cut inside a member's bytes (they do not compress): refused, not short.
  std::string bruit;
  // A linear congruential generator whose top byte is kept gives 20000 bytes that gzip cannot
  // shrink. Cutting the archive in half therefore lands inside the member's data.
  for (uint32_t x = 1; bruit.size() < 20000;) {
    x = x * 1103515245u + 12345u;
    bruit += static_cast<char>(x >> 24);
  }
  const std::string grande = Archive({{"bruit", AE_IFREG, bruit}});
  EXPECT_TRUE(qv::DeballerGroupe(grande, 1u << 20, &m, &err)) << err;
  // The truncated stream must fail outright rather than yield a shortened member.
  EXPECT_FALSE(qv::DeballerGroupe(grande.substr(0, grande.size() / 2), 1u << 20, &m, &err));
  EXPECT_TRUE(m.empty());
}

// Without the tar library every group word fails with its documented answer,
// the library named in the error, and the folder as it was: nothing written,
// nothing moved to the backup.
TEST_F(GroupeFichiers, SansLaBibliothequeRienNeBouge) {
  ecrire("F1.fse", "un");
  std::string archive, err;
  ASSERT_TRUE(qv::EmballerGroupe({{"F2.fse", "deux"}}, &archive, &err)) << err;
  const Instantane avant = Photographier(racine_);
  // A library name that cannot be loaded makes every group operation fail from here on.
  plat::fixerNomLibArchive("libarchive-absente.so.13");
  struct Cas {
    std::string requete;
    const char* attendu;
  } cas[] = {
      {"WRITELISTFILES://FSE/" + archive, "KO/Ecriture des fichiers impossible\r\n.\r\n"},
      {"READLISTFILES://FSE/*.fse", "KO/Erreur technique interne au serveur\r\n.\r\n"},
      {"READBACKUPLISTFILES://FSE/*.fse", "KO/Erreur technique interne au serveur\r\n.\r\n"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.requete.substr(0, 30));
    EXPECT_EQ(qv::InterpreterRequeteTcp(c.requete).trame, c.attendu);
    // The snapshot stays equal after the backup read too, so nothing moved to FSEbak.
    EXPECT_EQ(Photographier(racine_), avant);
  }
  std::string errEmballer, errDeballer;
  std::vector<MembreGroupe> m;
  EXPECT_FALSE(qv::EmballerGroupe({{"a", "b"}}, &archive, &errEmballer));
  EXPECT_FALSE(qv::DeballerGroupe(archive, qv::kGroupeMax, &m, &errDeballer));
  // The name is reset before the last read, which expects the library to load again.
  plat::fixerNomLibArchive("");
  // Both the packing and the unpacking error must name the missing file and its package.
  for (const std::string& e : {errEmballer, errDeballer})
    EXPECT_NE(e.find("libarchive-absente.so.13 introuvable (paquet libarchive13)"),
              std::string::npos)
        << e;
  // Only F1.fse exists, since the refused write never created F2.fse.
  EXPECT_EQ(lire("READLISTFILES://FSE/*.fse").size(), 1u);
}

}  // namespace
