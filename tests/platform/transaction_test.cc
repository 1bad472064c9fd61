// Tests of the undo of a folder writer's files.
#include "platform/transaction.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/appels_fichiers.h"
#include "platform/fichiers.h"

namespace fs = std::filesystem;

namespace {

class Transaction : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() / ("qv_tx_" + std::to_string(std::random_device{}()));
    fs::create_directories(base_);
    ASSERT_TRUE(plat::remplacerFichier(chemin("ancien"), "avant"));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(base_, ec);
  }
  std::string chemin(std::string_view n) const { return base_.string() + "/" + std::string(n); }
  std::string contenu(std::string_view n) const {
    std::string c;
    return plat::lireFichier(chemin(n), &c) ? c : "<absent>";
  }
  // A creation, a replacement of "ancien" and a replacement that creates.
  void ecrire(plat::TransactionFichiers* tx) {
    ASSERT_TRUE(tx->creer(chemin("neuf"), "n"));
    ASSERT_TRUE(tx->remplacer(chemin("ancien"), "avant", true, "apres"));
    ASSERT_TRUE(tx->remplacer(chemin("second"), "", false, "s"));
  }
  fs::path base_;
};

// Undone by annuler(), by the destructor, or kept by valider().
TEST_F(Transaction, DefaiteOuGardee) {
  struct Cas {
    const char* nom;
    int fin;  // 0 annuler, 1 destructor, 2 valider
  };
  for (const Cas& c : {Cas{"annuler", 0}, Cas{"destructeur", 1}, Cas{"valider", 2}}) {
    SCOPED_TRACE(c.nom);
    {
      plat::TransactionFichiers tx;
      ecrire(&tx);
      if (c.fin == 0) {
        EXPECT_TRUE(tx.annuler());
      }
      if (c.fin == 2) tx.valider();
    }
    const bool garde = c.fin == 2;
    EXPECT_EQ(contenu("neuf"), garde ? "n" : "<absent>");
    EXPECT_EQ(contenu("ancien"), garde ? "apres" : "avant");
    EXPECT_EQ(contenu("second"), garde ? "s" : "<absent>");
    ASSERT_TRUE(plat::remplacerFichier(chemin("ancien"), "avant"));
    for (const char* n : {"neuf", "second"}) (void)plat::supprimerFichier(chemin(n));
  }
}

// A name already present is refused and never removed by the undo.
TEST_F(Transaction, NomPresentRefuseEtGarde) {
  plat::TransactionFichiers tx;
  bool present = false;
  EXPECT_FALSE(tx.creer(chemin("ancien"), "x", nullptr, &present));
  EXPECT_TRUE(present);
  EXPECT_TRUE(tx.annuler());
  EXPECT_EQ(contenu("ancien"), "avant");
}

// A file that cannot be put back is named to the caller, and annuler()
// says so; the others are put back all the same.
TEST_F(Transaction, EchecDeRetablissementSignale) {
  std::vector<std::string> nonRetablis;
  plat::TransactionFichiers tx(
      [&](const std::string& c, const std::string&) { nonRetablis.push_back(c); });
  ecrire(&tx);
  plat::PanneFichiers panne;
  panne.effet = plat::PanneFichiers::Effet::Echec;
  panne.rang = 2;  // the undo's second step: "ancien" written back
  panne.masque = plat::kOpChangeantes;
  bool rendu = true;
  {
    plat::PorteePanneFichiers portee(panne);
    rendu = tx.annuler();
  }
  EXPECT_FALSE(rendu);
  EXPECT_EQ(contenu("second"), "<absent>");
  EXPECT_EQ(contenu("neuf"), "<absent>");
  ASSERT_EQ(nonRetablis.size(), 1u);
  EXPECT_EQ(nonRetablis[0], chemin("ancien"));
}

}  // namespace
