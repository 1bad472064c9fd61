// Tests of platform/appels_fichiers.h: counting the file operations, failing the Nth,
// stopping every operation from the Nth on as a crash would, and ending the
// process at the Nth.
#include "platform/appels_fichiers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fichiers.h"
#include "platform/processus.h"
#include "platform/profil.h"
#include "tests/helpers/ecritures_atomiques.h"

namespace fs = std::filesystem;

namespace {

class AppelsFichiers : public ::testing::Test {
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

  // Empties the folder, then puts the row's files in it, outside the seam.
  void preparer(const qvtest::EcritureAtomique& e) const {
    for (const auto& entree : fs::directory_iterator(base_)) fs::remove_all(entree.path());
    if (e.avant) ecrireBrut(e.cible, *e.avant);
    for (const auto& [nom, contenu] : e.autres) ecrireBrut(nom, contenu);
  }
  void ecrireBrut(const std::string& nom, const std::string& contenu) const {
    std::ofstream f(chemin(nom), std::ios::binary);
    f << contenu;
  }
  // The file's bytes, or nothing when it is absent.
  std::optional<std::string> lireBrut(const std::string& nom) const {
    std::ifstream f(chemin(nom), std::ios::binary);
    if (!f) return std::nullopt;
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  std::vector<std::string> entrees() const {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(base_)) v.push_back(e.path().filename());
    std::sort(v.begin(), v.end());
    return v;
  }
  // What the folder must hold after the row's write: its other files and the
  // written one, when present, and nothing else.
  static std::vector<std::string> attendues(const qvtest::EcritureAtomique& e, bool cible) {
    std::vector<std::string> v;
    for (const auto& autre : e.autres) v.push_back(autre.first);
    if (cible) v.push_back(e.cible);
    std::sort(v.begin(), v.end());
    return v;
  }
  static std::string montrer(const std::optional<std::string>& c) {
    return c ? "\"" + *c + "\"" : "(absent)";
  }

  // Number of file operations the row's write makes when nothing fails.
  uint64_t compterOperations(const qvtest::EcritureAtomique& e) {
    preparer(e);
    plat::viderCacheProfils();
    plat::installerPanneFichiers(plat::PanneFichiers{});
    std::string err;
    EXPECT_TRUE(e.ecrire(base_.string(), &err)) << err;
    const uint64_t n = plat::operationsFichiersComptees();
    EXPECT_EQ(lireBrut(e.cible), e.apres);
    EXPECT_EQ(entrees(), attendues(e, true));
    return n;
  }

  fs::path base_;
};

TEST_F(AppelsFichiers, CompteChaqueOperationDeChaqueSorte) {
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
  EXPECT_EQ(plat::operationEnPanne(), 0u);

  // A mask counts only the kinds it names.
  plat::PanneFichiers ecritures;
  ecritures.masque = plat::kOpEcrire;
  plat::installerPanneFichiers(ecritures);
  ASSERT_TRUE(plat::ajouterAuFichier(chemin("j"), "a", &err)) << err;
  ASSERT_TRUE(plat::ajouterAuFichier(chemin("j"), "b", &err)) << err;
  EXPECT_EQ(plat::operationsFichiersComptees(), 2u);

  // Reading opens are a kind of their own, which a crash plan can leave out;
  // an open that may create or write is not one.
  plat::PanneFichiers lectures;
  lectures.masque = plat::kOpLire;
  plat::installerPanneFichiers(lectures);
  std::string contenu;
  ASSERT_TRUE(plat::lireFichier(chemin("j"), &contenu)) << err;
  EXPECT_EQ(plat::operationsFichiersComptees(), 1u);
  ASSERT_TRUE(plat::ajouterAuFichier(chemin("j"), "c", &err)) << err;
  EXPECT_EQ(plat::operationsFichiersComptees(), 1u);
}

TEST_F(AppelsFichiers, EchecAuRangNDonneLeCodeChoisiUneFois) {
  plat::PanneFichiers p;
  p.effet = plat::PanneFichiers::Effet::Echec;
  p.rang = 2;
  p.code = ENOSPC;
  plat::installerPanneFichiers(p);
  std::string err;
  // The seam counts the open first and the write second, so the write fails with ENOSPC.
  EXPECT_FALSE(plat::ajouterAuFichier(chemin("j"), "a", &err));
  EXPECT_NE(err.find(std::strerror(ENOSPC)), std::string::npos) << err;
  EXPECT_EQ(plat::operationEnPanne(), plat::kOpEcrire);
  // The operations after it run.
  EXPECT_TRUE(plat::ajouterAuFichier(chemin("j"), "b", &err)) << err;
  std::string contenu;
  ASSERT_TRUE(plat::lireFichier(chemin("j"), &contenu, &err)) << err;
  EXPECT_EQ(contenu, "b");
}

TEST_F(AppelsFichiers, ArretAuRangNBloqueToutCeQuiSuit) {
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

TEST_F(AppelsFichiers, SortieAuRangNTermineLeProcessus) {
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

// ---- Atomic writes, step by step ---------------------------------------------

// Every operation of every atomic write, failed then stopped as by a crash:
// the file holds its old content or its new one, never another; a failure is
// never reported as success; a failed write leaves no temporary file, and a
// stopped one leaves only what the clean-up of the next start removes; the
// profile layer reports what the disk holds.
TEST_F(AppelsFichiers, EcrituresAtomiquesAChaqueEtape) {
  using Effet = plat::PanneFichiers::Effet;
  for (const qvtest::EcritureAtomique& e : qvtest::ecrituresAtomiques()) {
    SCOPED_TRACE(e.id);
    const uint64_t total = compterOperations(e);
    ASSERT_GT(total, 2u);
    for (Effet effet : {Effet::Echec, Effet::Arret}) {
      for (uint64_t n = 1; n <= total; ++n) {
        SCOPED_TRACE(std::string(effet == Effet::Echec ? "failed" : "stopped") + " at operation " +
                     std::to_string(n) + " of " + std::to_string(total));
        preparer(e);
        plat::viderCacheProfils();
        if (e.section) (void)plat::chercherProfil(chemin(e.cible), e.section, e.cle);
        plat::PanneFichiers p;
        p.effet = effet;
        p.rang = n;
        p.code = ENOSPC;
        plat::installerPanneFichiers(p);
        std::string err;
        const bool ok = e.ecrire(base_.string(), &err);
        const unsigned enPanne = plat::operationEnPanne();
        EXPECT_NE(enPanne, 0u);
        plat::installerPanneFichiers(plat::PanneFichiers{});

        const std::optional<std::string> contenu = lireBrut(e.cible);
        EXPECT_TRUE(contenu == e.avant || contenu == e.apres) << "torn: " << montrer(contenu);
        if (ok) {
          EXPECT_EQ(contenu, e.apres) << "reported as written";
        } else {
          EXPECT_FALSE(err.empty());
        }
        if (effet == Effet::Echec) {
          if (!ok) {
            EXPECT_EQ(contenu, e.avant) << err;
          }
          // A temporary file stays only when removing it is what failed;
          // the clean-up of the next start takes it.
          if (enPanne == plat::kOpSupprimer) (void)plat::nettoyerTemporaires(base_.string(), 0);
        } else {
          std::string detail;
          (void)plat::nettoyerTemporaires(base_.string(), 0, &detail);
          EXPECT_EQ(detail, "");
          EXPECT_EQ(lireBrut(e.cible), contenu);
        }
        EXPECT_EQ(entrees(), attendues(e, contenu.has_value()));
        if (e.section) {
          std::optional<std::string> surDisque;
          if (contenu) {
            const plat::DocumentProfil doc = plat::DocumentProfil::analyser(*contenu);
            if (const std::string* v = doc.valeur(e.section, e.cle)) surDisque = *v;
          }
          EXPECT_EQ(plat::chercherProfil(chemin(e.cible), e.section, e.cle), surDisque);
        }
      }
    }
  }
}

// The same writes in a child process that ends just before its Nth operation,
// for every N: what the disk holds after a real crash, and after the clean-up
// of the next start.
TEST_F(AppelsFichiers, EcrituresAtomiquesInterrompuesParUnArret) {
  const std::string aide = QV_TEST_HELPER_DIR "/ecriture_interrompue";
  for (const qvtest::EcritureAtomique& e : qvtest::ecrituresAtomiques()) {
    SCOPED_TRACE(e.id);
    const uint64_t total = compterOperations(e);
    uint64_t n = 1;
    for (;; ++n) {
      SCOPED_TRACE("crash at operation " + std::to_string(n));
      ASSERT_LE(n, total + 1);
      preparer(e);
      plat::Processus enfant;
      std::string err;
      ASSERT_TRUE(enfant.demarrer({aide, e.id, std::to_string(n), base_.string()}, &err)) << err;
      int code = -1;
      ASSERT_EQ(enfant.attendre(10000, &code, &err), plat::Issue::Termine) << err;
      if (code == 0) break;
      ASSERT_EQ(code, plat::kCodeSortiePanne);
      const std::optional<std::string> contenu = lireBrut(e.cible);
      EXPECT_TRUE(contenu == e.avant || contenu == e.apres) << "torn: " << montrer(contenu);
      (void)plat::nettoyerTemporaires(base_.string(), 0);
      EXPECT_EQ(entrees(), attendues(e, contenu.has_value()));
      EXPECT_EQ(lireBrut(e.cible), contenu);
    }
    EXPECT_EQ(n, total + 1) << "the child counts the operations as the test does";
    EXPECT_EQ(lireBrut(e.cible), e.apres);
  }
}

// The clean-up removes only temporary files of atomic writes that are old
// enough: a young one may be a write going on in another process.
TEST_F(AppelsFichiers, NettoyerTemporairesSeulementAbandonnes) {
  const std::vector<std::string> temporaires = {".Praticien.par.~Ab12Cd", ".Quorvane.ini.~000000"};
  const std::vector<std::string> autres = {"Praticien.par", ".Praticien.par.~Ab12C",
                                           "Praticien.par.~Ab12Cd", ".Praticien.par.Ab12Cd",
                                           ".x.~Ab-2Cd"};
  for (const std::string& n : temporaires) ecrireBrut(n, "demi");
  for (const std::string& n : autres) ecrireBrut(n, "garde");
  fs::create_directory(chemin(".Dossier.~abcdef"));
  std::string err;
  EXPECT_EQ(plat::nettoyerTemporaires(base_.string(), 60, &err), 0) << err;
  EXPECT_EQ(entrees().size(), temporaires.size() + autres.size() + 1);

  const plat::Horodatage ancienne{1000000000, 0};
  for (const std::string& n : temporaires)
    ASSERT_TRUE(plat::fixerDateModification(chemin(n), ancienne, &err)) << err;
  for (const std::string& n : autres)
    ASSERT_TRUE(plat::fixerDateModification(chemin(n), ancienne, &err)) << err;
  EXPECT_EQ(plat::nettoyerTemporaires(base_.string(), 60, &err), 2) << err;
  std::vector<std::string> restent = autres;
  restent.push_back(".Dossier.~abcdef");
  std::sort(restent.begin(), restent.end());
  EXPECT_EQ(entrees(), restent);
}

}  // namespace
