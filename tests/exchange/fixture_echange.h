// fixture_echange.h - a module folder of its own for the exchange-file tests.
//
// Each test gets a fresh temporary folder as $QUORVANE_HOME holding the
// configuration file, the interface directory "iface" and the tables
// directory "tables"; the interaction state is reset; trace and journal lines
// are collected; a scripted user interface fails the test on any box it does
// not expect, and records the style of every box.
#ifndef QUORVANE_TESTS_EXCHANGE_FIXTURE_ECHANGE_H_
#define QUORVANE_TESTS_EXCHANGE_FIXTURE_ECHANGE_H_

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/config.h"
#include "core/interaction.h"
#include "logs/trace.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "platform/texte.h"
#include "platform/ui.h"
#include "tests/dossier_module.h"

namespace qvtest {

using namespace plat::litteraux;

// A Windows-1252 literal as a string (clang 14 cannot build a std::string
// straight from a "..."_w literal).
inline std::string w(std::string_view s) {
  return std::string(s);
}

// The scripted port, remembering the style of each box it was asked for.
class UiEnregistree : public plat::UiScriptee {
 public:
  std::vector<unsigned> styles;
  int boiteMessage(std::string_view texte, std::string_view titre, unsigned style) override {
    styles.push_back(style);
    return plat::UiScriptee::boiteMessage(texte, titre, style);
  }
};

class FixtureEchange : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dossier_.creer("qvechange"));
    dir_ = dossier_.chemin();
    qv::ReinitialiserInteraction();
    ASSERT_TRUE(plat::creerDossier(iface()));
    ASSERT_TRUE(plat::creerDossier(tables()));
    config("Répertoires"_w, "Interface", iface());
    config("Répertoires"_w, "Tables", tables());
    qv::InstallerSortieTrace([this](std::string_view l) { traces.emplace_back(l); });
    qv::InstallerSortieJournal(
        [this](char m, std::string_view l) { journal.emplace_back(m, std::string(l)); });
    ui.surEchec = [](const std::string& m) { ADD_FAILURE() << m; };
    plat::fixerUi(&ui);
  }

  void TearDown() override {
    std::string err;
    EXPECT_TRUE(ui.verifier(&err)) << err;
    plat::fixerUi(nullptr);
    qv::InstallerSortieTrace({});
    qv::InstallerSortieJournal({});
    qv::ReinitialiserInteraction();
  }

  // Sets a key of the configuration file ("Paramètres" by default).
  void config(std::string_view section, std::string_view cle, std::string_view valeur) {
    std::string err;
    ASSERT_TRUE(plat::ecrireProfil(qv::g_config.fichierConfig, section, cle, valeur, &err)) << err;
  }
  void parametre(std::string_view cle, std::string_view valeur) {
    config("Paramètres"_w, cle, valeur);
  }

  std::string iface() const { return dir_ + "/iface"; }
  std::string tables() const { return dir_ + "/tables"; }
  std::string fichier(std::string_view nom) const { return iface() + "/" + std::string(nom); }

  // Writes raw bytes to a file of the interface or tables directory.
  void ecrire(const std::string& chemin, std::string_view octets) {
    std::string err;
    ASSERT_TRUE(plat::remplacerFichier(chemin, octets, &err)) << err;
  }
  std::string contenu(const std::string& chemin) const {
    std::string c;
    plat::lireFichier(chemin, &c);
    return c;
  }
  // A key of an exchange file, or "<absent>".
  static std::string cle(const std::string& chemin, std::string_view section, std::string_view c) {
    auto v = plat::chercherProfil(chemin, section, c);
    return v ? *v : "<absent>";
  }

  qvtest::DossierModule dossier_;
  std::string dir_;
  std::vector<std::string> traces;
  std::vector<std::pair<char, std::string>> journal;
  UiEnregistree ui;
};

}  // namespace qvtest

#endif  // QUORVANE_TESTS_EXCHANGE_FIXTURE_ECHANGE_H_
