// composition_test.cc - the layers as the composition root installs them,
// against the command catalogue and the README's command index.
#include "module/composition.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dispatch/catalogue.h"
#include "dispatch/enchainement.h"
#include "dispatch/retour.h"
#include "dispatch/sous_commandes.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "teletrans/rappel_retours.h"
#include "teletrans/suites_reception.h"

namespace {

namespace fs = std::filesystem;

// Fixture that gives each test a fresh temporary QUORVANE_HOME and a module installed from an
// empty state, so no test sees another's files or handlers.
class Composition : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string modele = (fs::temp_directory_path() / "qvcomposition.XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place and returns null on failure; the assertion stops SetUp
    // before anything is installed under a missing folder.
    ASSERT_NE(::mkdtemp(modele.data()), nullptr);
    racine_ = modele;
    ::setenv("QUORVANE_HOME", racine_.c_str(), 1);
    plat::viderCacheProfils();
    // Resetting before installing means the install starts empty, whatever an earlier test left
    // behind.
    qv::ReinitialiserModule();
    qv::InstallerModule();
  }
  void TearDown() override {
    // Uninstalls before the home folder is removed.
    qv::ReinitialiserModule();
    ::unsetenv("QUORVANE_HOME");
    plat::viderCacheProfils();
    std::error_code ec;
    fs::remove_all(racine_, ec);
  }
  std::string racine_;
};

// The numbers the dispatcher serves itself, without a layer's row.
const std::set<int> kIntegrees = {qv::kCmdQuitter, qv::kCmdCommandes, qv::kCmdFonctions,
                                  qv::kCmdFormaterEtTransmettre};

// Each installed handler must have a catalogue row, and that row must not be a chained step.
TEST_F(Composition, ChaqueNumeroInstalleEstAuCatalogue) {
  for (int n : qv::CommandesInstallees()) {
    SCOPED_TRACE(n);
    const qv::FicheCommande* f = qv::FicheDe(n);
    ASSERT_NE(f, nullptr) << "a handler for a number without a catalogue row";
    EXPECT_NE(f->genre, qv::GenreCommande::Etape) << "a step is served by its unit of work";
  }
  std::set<int> etapes;
  for (const qv::FicheCommande& f : qv::Catalogue())
    if (f.genre == qv::GenreCommande::Etape) etapes.insert(f.numero);
  const std::vector<int> travaux = qv::TravauxInstalles();
  // Compares sets, so it checks that the installed units and the Etape rows name the same numbers.
  EXPECT_EQ(std::set<int>(travaux.begin(), travaux.end()), etapes)
      << "every chained step has its unit, and only they";

  // No layer's row replaces another's.
  std::vector<int> lignes;
  for (const qv::LigneCommande& l : qv::CommandesDuModule()) lignes.push_back(l.numero);
  std::sort(lignes.begin(), lignes.end());
  // After sorting, adjacent_find returns end only if no number appears twice; for {3, 5, 5} it
  // stops at the first 5.
  EXPECT_EQ(std::adjacent_find(lignes.begin(), lignes.end()), lignes.end());

  // Every number a sub-command letter reaches is a number of the table.
  for (int lettre = 0; lettre < 256; ++lettre) {
    // Tries every letter with every one-byte remainder, 65,536 pairs; a selection whose command is
    // 0 reaches nothing and is skipped.
    for (int seconde = 0; seconde < 256; ++seconde) {
      const std::string reste(1, static_cast<char>(seconde));
      const qv::SelectionSousCommande s =
          qv::SelectionnerSousCommande(static_cast<unsigned char>(lettre), reste);
      if (s.commande == 0) continue;
      SCOPED_TRACE(std::to_string(lettre) + "/" + std::to_string(seconde));
      EXPECT_TRUE(qv::CommandeConnue(s.commande)) << s.commande;
    }
  }
}

// The README's command index lists exactly the numbers this build serves,
// each in a file that exists.
TEST_F(Composition, IndexDuReadmeSuitLeCatalogue) {
  std::string readme;
  ASSERT_TRUE(plat::lireFichier(std::string(QV_SOURCE_DIR) + "/README.md", &readme));
  const std::size_t debut = readme.find("### Command index");
  ASSERT_NE(debut, std::string::npos);
  std::set<int> indexes;
  std::size_t ligne = debut;
  bool tableau = false;
  // Walks the README line by line after the heading: lines before the first table row are skipped,
  // and the first non-table line after it ends the scan, so only the first table is read.
  while ((ligne = readme.find('\n', ligne)) != std::string::npos) {
    ++ligne;
    const std::string l = readme.substr(ligne, readme.find('\n', ligne) - ligne);
    if (l.empty() || l[0] != '|') {
      if (tableau) break;
      continue;
    }
    tableau = true;
    // The header and separator rows carry no numbers.
    if (l.rfind("| Numbers", 0) == 0 || l.rfind("|---", 0) == 0) continue;
    const std::size_t barre = l.find('|', 2);
    ASSERT_NE(barre, std::string::npos) << l;
    // The numbers, without what the parentheses say of them.
    const std::string numeros =
        std::regex_replace(l.substr(2, barre - 2), std::regex("\\([^)]*\\)"), "");
    const std::regex nombre("\\b[0-9]+\\b");
    for (auto it = std::sregex_iterator(numeros.begin(), numeros.end(), nombre);
         it != std::sregex_iterator(); ++it)
      indexes.insert(std::stoi(it->str()));
    const std::string ou = l.substr(barre + 1);
    // Only backtick-quoted paths of lowercase letters, underscores and slashes ending in .cc are
    // checked, relative to the source folder.
    const std::regex fichier("`([a-z_/]+\\.cc)`");
    for (auto it = std::sregex_iterator(ou.begin(), ou.end(), fichier);
         it != std::sregex_iterator(); ++it)
      EXPECT_TRUE(plat::existeFichier(std::string(QV_SOURCE_DIR) + "/" + (*it)[1].str()))
          << (*it)[1].str();
  }
  // The dispatcher's own numbers have no installed handler, so they are added by hand; the index
  // must equal them plus installed commands and units.
  std::set<int> servis = kIntegrees;
  for (int n : qv::CommandesInstallees()) servis.insert(n);
  for (int n : qv::TravauxInstalles()) servis.insert(n);
  EXPECT_EQ(indexes, servis);
  for (int n : indexes) EXPECT_NE(qv::FicheDe(n), nullptr) << n;
}

// The reset derived from the layers leaves nothing installed.
TEST_F(Composition, ReinitialiserNeLaisseRienInstalle) {
  // Checked before the reset, so the false value below shows the reset changed it.
  EXPECT_TRUE(qv::suitesReception().avis);
  qv::ReinitialiserModule();
  EXPECT_TRUE(qv::CommandesInstallees().empty());
  EXPECT_TRUE(qv::TravauxInstalles().empty());
  const qv::SuitesReception& s = qv::suitesReception();
  EXPECT_FALSE(s.avis || s.services || s.traduireArl || s.deverrouillerLotsSansArl);
  const qv::CanauxRetour& c = qv::CanauxRetourInstalles();
  EXPECT_FALSE(c.requeteTcpEnAttente || c.repondreTcp);
}

}  // namespace
