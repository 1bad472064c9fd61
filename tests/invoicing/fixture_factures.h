// fixture_factures.h - an invoice folder of its own for the store's tests.
//
// The exchange fixture's module folder (configuration, interface directory,
// collected traces, a scripted user interface that fails on any box it does
// not expect), with an empty invoice folder "FSE" in it and helpers that read
// and write its files byte for byte, outside the code under test.
#ifndef QUORVANE_TESTS_INVOICING_FIXTURE_FACTURES_H_
#define QUORVANE_TESTS_INVOICING_FIXTURE_FACTURES_H_

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/appels_fichiers.h"
#include "platform/fichiers.h"
#include "tests/exchange/fixture_echange.h"

namespace qvtest {

// A user interface that answers every box with OK and keeps what it showed
// ("title | text"), for the loops that crash a write at each step and cannot
// tell beforehand whether the step is before or after the write's commit.
class UiComptee : public plat::UiScriptee {
 public:
  std::vector<std::string> boites;
  int boiteMessage(std::string_view texte, std::string_view titre, unsigned) override {
    boites.push_back(std::string(titre) + " | " + std::string(texte));
    return plat::IDOK;
  }
};

class FixtureFactures : public FixtureEchange {
 protected:
  void SetUp() override {
    FixtureEchange::SetUp();
    factures_ = dir_ + "/FSE";
    ASSERT_TRUE(plat::creerDossier(factures_));
  }
  void TearDown() override {
    plat::installerPanneFichiers(plat::PanneFichiers{});
    plat::fixerUi(&ui);
    FixtureEchange::TearDown();
  }

  std::string dans(std::string_view nom) const { return factures_ + "/" + std::string(nom); }

  // Puts |octets| in the folder's file |nom| (none: removes it).
  void poser(std::string_view nom, const std::optional<std::string>& octets) const {
    std::error_code ec;
    std::filesystem::remove(dans(nom), ec);
    if (!octets) return;
    std::string err;
    ASSERT_TRUE(plat::remplacerFichier(dans(nom), *octets, &err)) << err;
  }
  // The bytes of the folder's file |nom|, or nothing when it is absent.
  std::optional<std::string> lire(std::string_view nom) const {
    std::string c;
    if (!std::filesystem::exists(dans(nom))) return std::nullopt;
    if (!plat::lireFichier(dans(nom), &c)) return std::nullopt;
    return c;
  }
  // The folder's entries, sorted; temporary files of atomic writes (which a
  // start-up clears away) are left out when |sansTemporaires|.
  std::vector<std::string> entrees(bool sansTemporaires = false) const {
    std::vector<std::string> v;
    for (const auto& e : std::filesystem::directory_iterator(factures_)) {
      std::string n = e.path().filename().string();
      if (sansTemporaires && n.size() > 9 && n[0] == '.' && n.compare(n.size() - 8, 2, ".~") == 0)
        continue;
      v.push_back(n);
    }
    std::sort(v.begin(), v.end());
    return v;
  }
  // Empties the folder.
  void vider() const {
    for (const auto& e : std::filesystem::directory_iterator(factures_))
      std::filesystem::remove_all(e.path());
  }

  std::string factures_;
};

}  // namespace qvtest

#endif  // QUORVANE_TESTS_INVOICING_FIXTURE_FACTURES_H_
