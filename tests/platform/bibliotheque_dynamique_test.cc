// Tests of platform/bibliotheque_dynamique.h: Windows names mapped to Linux files, loading by
// absolute path only, entry points looked up by name.
#include "platform/bibliotheque_dynamique.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/archives_tar.h"

namespace {

// QV_TEST_HELPER_DIR is a macro given by the build; the helper library and the proc_argv file that
// the refusal cases try to load are looked up in that folder.
const std::string kHelpers = QV_TEST_HELPER_DIR;
const std::string kTestLib = kHelpers + "/libqvbibliotest.so";

using Additionner = uint16_t(int, int, int*);
using Nom = const char*();

// The table shows the mapping. The name is lower-cased, a .dll extension in any case is dropped,
// lib is put in front unless already there, and .so is added. Backslashes become slashes and the
// folder part keeps its case, so "Lib\SSVW32.DLL" gives "Lib/libssvw32.so".
TEST(NomFichierBibliotheque, Table) {
  struct Cas {
    const char* id;
    const char* windows;
    const char* attendu;
  };
  const Cas cas[] = {
      {"ssv", "ssvw32.dll", "libssvw32.so"},
      {"srt", "srtw32.dll", "libsrtw32.so"},
      {"sts", "stsw32.dll", "libstsw32.so"},
      {"galss", "galclw32.dll", "libgalclw32.so"},
      {"cps majuscules", "CPSW32.DLL", "libcpsw32.so"},
      {"lecture", "API_LEC.DLL", "libapi_lec.so"},
      {"agent casse mixte", "Mica.dll", "libmica.so"},
      {"extension casse mixte", "Kestrin.Dll", "libkestrin.so"},
      {"sans extension", "ssvw32", "libssvw32.so"},
      {"deja linux", "libssvw32.so", "libssvw32.so"},
      {"dossier windows", "Lib\\SSVW32.DLL", "Lib/libssvw32.so"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(plat::nomFichierBibliotheque(c.windows), c.attendu);
  }
}

// The file is found whatever the case of the Windows name, and a trailing slash on the folder is
// not doubled. A name with no file still yields its mapped path, so the later load can report
// which file is missing.
TEST(CheminBibliotheque, ResoluSansCasse) {
  EXPECT_EQ(plat::cheminBibliotheque(kHelpers, "QVBIBLIOTEST.DLL"), kTestLib);
  EXPECT_EQ(plat::cheminBibliotheque(kHelpers + "/", "qvbibliotest.dll"), kTestLib);
  EXPECT_EQ(plat::cheminBibliotheque(kHelpers, "absente.dll"), kHelpers + "/libabsente.so");
}

TEST(Bibliotheque, ChargeEtAppelleParNom) {
  plat::Bibliotheque b;
  std::string err;
  // Loading goes through the same resolution from a mixed-case Windows name, and chemin() then
  // holds the resolved Linux path.
  ASSERT_TRUE(b.charger(plat::cheminBibliotheque(kHelpers, "QvBiblioTest.dll"), &err)) << err;
  EXPECT_TRUE(b.chargee());
  EXPECT_EQ(b.chemin(), kTestLib);

  auto* additionner = b.fonction<Additionner>("QV_Additionner", &err);
  ASSERT_NE(additionner, nullptr) << err;
  int somme = 0;
  EXPECT_EQ(additionner(40, 2, &somme), 0);
  EXPECT_EQ(somme, 42);
  // The helper answers 0 after writing the sum, and 1 when it has no pointer to write to.
  EXPECT_EQ(additionner(1, 1, nullptr), 1);
  auto* nom = b.fonction<Nom>("QV_Nom");
  ASSERT_NE(nom, nullptr);
  EXPECT_STREQ(nom(), "qvbibliotest");

  // A missing entry point is null, with the loader's message.
  err.clear();
  EXPECT_EQ(b.fonction<Additionner>("SSV_LireConfig", &err), nullptr);
  EXPECT_NE(err.find("SSV_LireConfig"), std::string::npos) << err;

  // Ownership moves; the moved-from owner holds nothing.
  plat::Bibliotheque autre = std::move(b);
  EXPECT_FALSE(b.chargee());
  EXPECT_EQ(b.symbole("QV_Nom"), nullptr);
  EXPECT_NE(autre.symbole("QV_Nom"), nullptr);
  autre.liberer();
  EXPECT_FALSE(autre.chargee());
  EXPECT_EQ(autre.symbole("QV_Nom", &err), nullptr);
}

// An absolute path written with backslashes is accepted, and chemin() reports it with slashes.
TEST(Bibliotheque, CheminWindowsAbsolu) {
  std::string p = kTestLib;
  for (char& c : p)
    if (c == '/') c = '\\';
  plat::Bibliotheque b;
  std::string err;
  ASSERT_TRUE(b.charger(p, &err)) << err;
  EXPECT_EQ(b.chemin(), kTestLib);
}

// Bare, relative and empty names are refused before any loading, with a message naming the
// absolute-path rule. A file that is absent or is not a library fails with its own name in the
// message.
TEST(Bibliotheque, RefusEtErreurs) {
  struct Cas {
    const char* id;
    std::string chemin;
    const char* motCle;
  };
  const Cas cas[] = {
      {"nom nu", "libqvbibliotest.so", "absolu"},
      {"nom windows nu", "ssvw32.dll", "absolu"},
      {"relatif", "tests/libqvbibliotest.so", "absolu"},
      {"vide", "", "absolu"},
      {"fichier absent", kHelpers + "/libabsente.so", "libabsente.so"},
      {"pas une bibliotheque", kHelpers + "/proc_argv", "proc_argv"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    plat::Bibliotheque b;
    std::string err;
    EXPECT_FALSE(b.charger(c.chemin, &err));
    EXPECT_FALSE(b.chargee());
    EXPECT_NE(err.find(c.motCle), std::string::npos) << err;
  }
  // A failed load releases what was held before.
  plat::Bibliotheque b;
  std::string err;
  ASSERT_TRUE(b.charger(kTestLib, &err)) << err;
  EXPECT_FALSE(b.charger(kHelpers + "/libabsente.so", &err));
  EXPECT_FALSE(b.chargee());
  EXPECT_TRUE(b.chemin().empty());
}

// A system library the test can count on, and one entry point of it.
struct FonctionsMaths {
  // One function pointer per entry point; a lazy library fills it through a binder such as
  // LierMaths.
  double (*cos)(double);
};

bool LierMaths(const plat::Bibliotheque& b, FonctionsMaths* f, std::string* err) {
  return plat::lier(b, "cos", &f->cos, err);
}

// Binds cos, then a name libm does not export. The && runs the second lier only once the first
// succeeded, so the failure comes from the missing entry point and its name reaches the message.
bool LierMathsIncomplet(const plat::Bibliotheque& b, FonctionsMaths* f, std::string* err) {
  double (*absente)(double) = nullptr;
  return plat::lier(b, "cos", &f->cos, err) && plat::lier(b, "qv_absente", &absente, err);
}

// chargerSysteme takes a bare name and leaves the search to the system loader; chemin() keeps the
// name as given rather than a resolved path.
TEST(Bibliotheque, SystemeParSonSeulNom) {
  plat::Bibliotheque b;
  std::string err;
  ASSERT_TRUE(b.chargerSysteme("libm.so.6", &err)) << err;
  EXPECT_EQ(b.chemin(), "libm.so.6");
  // Never a path: a folder part would let a name choose where code comes from.
  for (const char* nom : {"", "/lib/x86_64-linux-gnu/libm.so.6", "./libm.so.6", "../libm.so.6"}) {
    SCOPED_TRACE(nom);
    EXPECT_FALSE(b.chargerSysteme(nom, &err));
    EXPECT_FALSE(b.chargee());
    EXPECT_NE(err.find("simple nom"), std::string::npos) << err;
  }
}

// Eight threads ask for the table at once and all get the same pointer, so the table is bound once
// and shared. cos(0.0) being exactly 1.0 shows the bound function is the real one.
TEST(BibliothequeParesseuse, LieeUneFoisPourTousLesFils) {
  plat::BibliothequeParesseuse<FonctionsMaths> maths("libm.so.6", "libc6", LierMaths);
  std::vector<const FonctionsMaths*> vues(8, nullptr);
  std::vector<std::thread> fils;
  for (std::size_t i = 0; i < vues.size(); ++i)
    fils.emplace_back([&, i] { vues[i] = maths.table(); });
  for (std::thread& f : fils) f.join();
  ASSERT_NE(vues[0], nullptr);
  for (const FonctionsMaths* v : vues) EXPECT_EQ(v, vues[0]);
  EXPECT_EQ(vues[0]->cos(0.0), 1.0);
}

TEST(BibliothequeParesseuse, AbsenteNommeeDansLeMessage) {
  struct Cas {
    const char* id;
    const char* nom;
    plat::BibliothequeParesseuse<FonctionsMaths>::Lieur lier;
    std::vector<std::string> motsCles;
  };
  const Cas cas[] = {
      {"fichier absent", "libqvabsente.so.1", LierMaths, {"libqvabsente.so.1", "paquet libc6"}},
      {"point d'entree absent",
       "libm.so.6",
       LierMathsIncomplet,
       {"libm.so.6", "paquet libc6", "qv_absente"}},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    plat::BibliothequeParesseuse<FonctionsMaths> b(c.nom, "libc6", c.lier);
    for (int essai = 0; essai < 2; ++essai) {  // a failure is tried again, and fails again
      std::string err;
      EXPECT_EQ(b.table(&err), nullptr);
      // rfind from position 0 is a prefix test. Every message starts with the same word, then
      // names the library, the package given as the second constructor argument and, when binding
      // fails, the missing entry point.
      EXPECT_EQ(err.rfind("Biblioth", 0), 0u) << err;
      for (const std::string& m : c.motsCles) EXPECT_NE(err.find(m), std::string::npos) << err;
    }
  }
}

// fixerNom replaces the name for the next table() call even after a success. An empty name returns
// to the one given at construction, which binds again.
TEST(BibliothequeParesseuse, NomFixeParLEssaiPuisRendu) {
  plat::BibliothequeParesseuse<FonctionsMaths> maths("libm.so.6", "libc6", LierMaths);
  const FonctionsMaths* avant = maths.table();
  ASSERT_NE(avant, nullptr);
  maths.fixerNom("libqvabsente.so.1");
  std::string err;
  EXPECT_EQ(maths.table(&err), nullptr);
  EXPECT_NE(err.find("libqvabsente.so.1"), std::string::npos) << err;
  maths.fixerNom("");
  EXPECT_EQ(maths.nom(), "libm.so.6");
  ASSERT_NE(maths.table(&err), nullptr) << err;
  EXPECT_EQ(maths.table()->cos(0.0), 1.0);
}

// The program's own tar library binds every entry point it uses.
TEST(BibliothequeParesseuse, LibArchiveComplete) {
  // Creating a writer, adding the gzip filter and freeing it exercises three of the bound
  // pointers.
  std::string err;
  const plat::FonctionsArchive* la = plat::libArchive(&err);
  ASSERT_NE(la, nullptr) << err;
  archive* a = la->archive_write_new();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(la->archive_write_add_filter_gzip(a), ARCHIVE_OK);
  la->archive_write_free(a);
}

}  // namespace
