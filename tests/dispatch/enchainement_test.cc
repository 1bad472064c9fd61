// enchainement_test.cc - the chain rules of the catalogue's steps, one row
// per rule: which step follows which, when a step posts itself again, and
// which letter ends the interaction.
#include "dispatch/enchainement.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dispatch/catalogue.h"
#include "fixture_dispatch.h"

namespace {

using qvtest::FixtureDispatch;

class Enchainement : public FixtureDispatch {};

// A unit of work that leaves |restes| units before it is done.
qv::TravailCommande Unites(int restes) {
  auto n = std::make_shared<int>(restes);
  return [n](plat::HWND, int) { return (*n)-- > 0 ? qv::Unite::Reste : qv::Unite::Fini; };
}

TEST_F(Enchainement, ReglesDesEtapes) {
  struct Cas {
    const char* id;
    uint32_t mode;               // the caller's flag word (0: from the menu)
    int premiere;                // the step posted first
    std::map<int, int> restes;   // units left by each step's work
    std::vector<int> commandes;  // what the dispatcher ran, in order
    // Return/Code afterwards: "" when the caller's interaction has not ended,
    // "ancien" when there is none.
    const char* code;
  };
  const Cas cas[] = {
      {"actes-repetes-tant-que-bit", 0x11, 61, {{61, 1}}, {61, 61}, "~"},
      {"actes-sans-bit-ne-se-repetent-pas", 0x01, 61, {{61, 1}}, {61}, "~"},
      {"actes-puis-formatage", 0x51, 61, {{61, 0}, {64, 0}}, {61, 64}, "@"},
      {"formatage-puis-securisation", 0x71, 61, {{61, 0}, {64, 0}, {65, 0}}, {61, 64, 65}, "A"},
      {"formatage-ne-se-repete-pas", 0x41, 64, {{64, 3}}, {64}, "@"},
      {"securisation-seule", 0x21, 65, {{65, 0}}, {65}, "="},
      {"securisation-des-lots", 0x21, 66, {{66, 0}}, {66}, "="},
      {"lots-repetes", 0x81, 67, {{67, 2}}, {67, 67, 67}, "L"},
      {"lots-puis-fichiers", 0x181, 67, {{67, 0}, {68, 1}}, {67, 68, 68}, "F"},
      {"fichiers-puis-emission", 0x301, 68, {{68, 0}, {90, 0}}, {68, 90}, "1"},
      {"fichiers-puis-emission-reception",
       0x701,
       68,
       {{68, 0}, {92, 0}, {69, 0}},
       {68, 92, 69},
       "2"},
      {"reception-traduit-les-arl", 0x401, 91, {{91, 0}, {69, 0}}, {91, 69}, "R"},
      {"arl-lettre-T", 0x10001, 69, {{69, 1}}, {69, 69}, "T"},
      {"arl-sans-son-bit-ne-finit-rien", 0x01, 69, {{69, 1}}, {69}, ""},
      {"arl-dans-une-reception-de-fond", 0x11001, 69, {{69, 1}}, {69}, ""},
      {"noemie-repetee-tant-que-bit", 0x10000001, 70, {{70, 1}}, {70, 70}, "N"},
      {"emission-de-fond", 0x801, 93, {{93, 0}}, {93}, "E"},
      {"reception-de-fond", 0x1001, 94, {{94, 0}}, {94}, "R"},
      {"emission-reception-de-fond", 0x2001, 95, {{95, 0}}, {95}, "2"},
      {"arl-du-menu-repetee", 0, 69, {{69, 2}}, {69, 69, 69}, "ancien"},
      {"noemie-du-menu-repetee", 0, 70, {{70, 1}}, {70, 70}, "ancien"},
      {"etape-sans-unite", 0x81, 67, {}, {67}, "ECommande 67 non disponible"},
      {"quittance-n-est-pas-une-etape", 0x4001, 80, {}, {80}, "ECommande 80 non disponible"},
  };
  CreerFenetres();
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    qv::ReinitialiserCommandes();
    for (const auto& [numero, restes] : c.restes) qv::InstallerTravail(numero, Unites(restes));
    ecrire(chemin("Param.par"), "[Return]\r\nCode=ancien\r\n");
    e().interactEnCours = false;
    e().modeSsv = 0;
    if (c.mode != 0) Interaction(c.mode, "", false);
    journal.clear();
    Executer(c.premiere);
    EXPECT_EQ(Dispatches(), c.commandes);
    EXPECT_EQ(codeRetour(), c.code);
  }
}

// The rows hold together: a step's next steps are steps whose bits are set
// by their callers, and every step that ends something has its letter.
TEST_F(Enchainement, LignesDuCatalogue) {
  for (const qv::FicheCommande& f : qv::Catalogue()) {
    SCOPED_TRACE(f.numero);
    if (f.genre != qv::GenreCommande::Etape) {
      EXPECT_EQ(f.bit, 0u);
      EXPECT_EQ(f.lettre, 0);
      EXPECT_EQ(f.suites[0], 0);
      continue;
    }
    EXPECT_NE(f.bit, 0u);
    EXPECT_NE(f.lettre, 0);
    for (int s : f.suites) {
      if (s == 0) continue;
      const qv::FicheCommande* suite = qv::FicheDe(s);
      ASSERT_NE(suite, nullptr);
      EXPECT_EQ(suite->genre, qv::GenreCommande::Etape);
      EXPECT_NE(suite->bit, 0u);
    }
    EXPECT_TRUE(qv::EtapeEnchainee(f.numero));
  }
  EXPECT_FALSE(qv::EtapeEnchainee(80));
  EXPECT_FALSE(qv::EtapeEnchainee(300));
  EXPECT_FALSE(qv::CommandeConnue(185)) << "outside the table: nothing without its handler";
  EXPECT_EQ(qv::FicheDe(185)->genre, qv::GenreCommande::HorsTable);
  EXPECT_EQ(qv::FicheDe(7399), nullptr);
}

}  // namespace
