// Tests of platform/bibliotheque_dynamique.h: Windows names mapped to Linux files, loading by
// absolute path only, entry points looked up by name.
#include "platform/bibliotheque_dynamique.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

namespace {

const std::string kHelpers = QV_TEST_HELPER_DIR;
const std::string kTestLib = kHelpers + "/libqvbibliotest.so";

using Additionner = uint16_t(int, int, int*);
using Nom = const char*();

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

TEST(CheminBibliotheque, ResoluSansCasse) {
  EXPECT_EQ(plat::cheminBibliotheque(kHelpers, "QVBIBLIOTEST.DLL"), kTestLib);
  EXPECT_EQ(plat::cheminBibliotheque(kHelpers + "/", "qvbibliotest.dll"), kTestLib);
  EXPECT_EQ(plat::cheminBibliotheque(kHelpers, "absente.dll"), kHelpers + "/libabsente.so");
}

TEST(Bibliotheque, ChargeEtAppelleParNom) {
  plat::Bibliotheque b;
  std::string err;
  ASSERT_TRUE(b.charger(plat::cheminBibliotheque(kHelpers, "QvBiblioTest.dll"), &err)) << err;
  EXPECT_TRUE(b.chargee());
  EXPECT_EQ(b.chemin(), kTestLib);

  auto* additionner = b.fonction<Additionner>("QV_Additionner", &err);
  ASSERT_NE(additionner, nullptr) << err;
  int somme = 0;
  EXPECT_EQ(additionner(40, 2, &somme), 0);
  EXPECT_EQ(somme, 42);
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

TEST(Bibliotheque, CheminWindowsAbsolu) {
  std::string p = kTestLib;
  for (char& c : p)
    if (c == '/') c = '\\';
  plat::Bibliotheque b;
  std::string err;
  ASSERT_TRUE(b.charger(p, &err)) << err;
  EXPECT_EQ(b.chemin(), kTestLib);
}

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

}  // namespace
