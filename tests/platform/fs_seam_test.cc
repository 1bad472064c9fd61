// Tests of platform/fs_seam.h: counting the file operations, failing the Nth,
// stopping every operation from the Nth on as a crash would, and ending the
// process at the Nth.
#include "platform/fs_seam.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/files.h"

namespace fs = std::filesystem;

namespace {

class FsSeamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device alea;
    base_ = fs::temp_directory_path() / ("qv_seam_" + std::to_string(alea()));
    fs::create_directories(base_);
  }
  void TearDown() override {
    plat::installerPanneFichiers(plat::PanneFichiers{});
    std::error_code ec;
    fs::remove_all(base_, ec);
  }

  std::string chemin(std::string_view rel) const { return base_.string() + "/" + std::string(rel); }

  fs::path base_;
};

TEST_F(FsSeamTest, CompteChaqueOperationDeChaqueSorte) {
  plat::installerPanneFichiers(plat::PanneFichiers{});
  std::string err;
  ASSERT_TRUE(plat::creerDossier(chemin("D"), false, &err)) << err;
  EXPECT_EQ(plat::operationsFichiersComptees(), 1u);
  ASSERT_TRUE(plat::ajouterAuFichier(chemin("D/j"), "a", &err)) << err;  // open, write
  EXPECT_EQ(plat::operationsFichiersComptees(), 3u);
  ASSERT_TRUE(plat::renommerFichier(chemin("D/j"), chemin("D/k"), false, &err)) << err;
  ASSERT_TRUE(plat::supprimerFichier(chemin("D/k"), &err)) << err;
  ASSERT_TRUE(plat::supprimerDossier(chemin("D"), &err)) << err;
  EXPECT_EQ(plat::operationsFichiersComptees(), 6u);
  EXPECT_FALSE(plat::panneFichiersDeclenchee());

  // A mask counts only the kinds it names.
  plat::PanneFichiers ecritures;
  ecritures.masque = plat::kOpEcrire;
  plat::installerPanneFichiers(ecritures);
  ASSERT_TRUE(plat::ajouterAuFichier(chemin("j"), "a", &err)) << err;
  ASSERT_TRUE(plat::ajouterAuFichier(chemin("j"), "b", &err)) << err;
  EXPECT_EQ(plat::operationsFichiersComptees(), 2u);
}

TEST_F(FsSeamTest, EchecAuRangNDonneLeCodeChoisiUneFois) {
  plat::PanneFichiers p;
  p.effet = plat::PanneFichiers::Effet::Echec;
  p.rang = 2;
  p.code = ENOSPC;
  plat::installerPanneFichiers(p);
  std::string err;
  // Operation 1 opens, operation 2 writes: the write fails with ENOSPC.
  EXPECT_FALSE(plat::ajouterAuFichier(chemin("j"), "a", &err));
  EXPECT_NE(err.find(std::strerror(ENOSPC)), std::string::npos) << err;
  EXPECT_TRUE(plat::panneFichiersDeclenchee());
  // The operations after it run.
  EXPECT_TRUE(plat::ajouterAuFichier(chemin("j"), "b", &err)) << err;
  std::string contenu;
  ASSERT_TRUE(plat::lireFichier(chemin("j"), &contenu, &err)) << err;
  EXPECT_EQ(contenu, "b");
}

TEST_F(FsSeamTest, ArretAuRangNBloqueToutCeQuiSuit) {
  std::string err;
  plat::PanneFichiers p;
  p.effet = plat::PanneFichiers::Effet::Arret;
  p.rang = 1;
  p.masque = plat::kOpCreerDossier;  // counts folders only, but stops every kind
  plat::installerPanneFichiers(p);
  ASSERT_TRUE(plat::ajouterAuFichier(chemin("avant"), "a", &err)) << err;
  EXPECT_FALSE(plat::creerDossier(chemin("D"), false, &err));
  EXPECT_FALSE(plat::ajouterAuFichier(chemin("apres"), "a", &err));
  EXPECT_FALSE(plat::supprimerFichier(chemin("avant"), &err));
  EXPECT_NE(err.find(std::strerror(EIO)), std::string::npos) << err;  // not tried
  std::vector<std::string> restent;
  for (const auto& e : fs::directory_iterator(base_)) restent.push_back(e.path().filename());
  EXPECT_EQ(restent, std::vector<std::string>{"avant"});

  plat::installerPanneFichiers(plat::PanneFichiers{});
  EXPECT_TRUE(plat::creerDossier(chemin("D"), false, &err)) << err;
}

TEST_F(FsSeamTest, SortieAuRangNTermineLeProcessus) {
  plat::PanneFichiers p;
  p.effet = plat::PanneFichiers::Effet::Sortie;
  p.rang = 2;
  const std::string j = chemin("j");
  EXPECT_EXIT(
      {
        plat::installerPanneFichiers(p);
        (void)plat::ajouterAuFichier(j, "a");  // open, then the write never happens
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(plat::kCodeSortiePanne), "");
  EXPECT_TRUE(fs::exists(j));
  EXPECT_EQ(fs::file_size(j), 0u);
}

}  // namespace
