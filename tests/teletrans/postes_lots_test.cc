// Two workstations formatting lots, then files, in one shared folder, as
// real processes.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "core/config.h"
#include "module/composition.h"
#include "platform/fichiers.h"
#include "platform/processus.h"
#include "platform/profil.h"
#include "teletrans/lots.h"
#include "teletrans/numeros.h"
#include "tests/dossier_module.h"
#include "tests/teletrans/fixture_lots.h"

namespace qv {
namespace {

using namespace plat::litteraux;

// Helper program each workstation runs; its argument picks formatting lots or files.
const std::string kLotisseur = std::string(QV_TEST_HELPER_DIR) + "/lotisseur";

// Starts both workstations before waiting for either, so their passes overlap on the shared
// folder. Each must end within the 300'000 wait and exit with 0. An ASSERT here only leaves this
// helper, hence the HasFatalFailure checks after each call.
void DeuxPostes(const char* quoi) {
  plat::Processus a, b;
  std::string err;
  ASSERT_TRUE(a.demarrer({kLotisseur, quoi}, &err)) << err;
  ASSERT_TRUE(b.demarrer({kLotisseur, quoi}, &err)) << err;
  int codeA = -1, codeB = -1;
  ASSERT_EQ(a.attendre(300'000, &codeA, &err), plat::Issue::Termine) << err;
  ASSERT_EQ(b.attendre(300'000, &codeB, &err), plat::Issue::Termine) << err;
  EXPECT_EQ(codeA, 0);
  EXPECT_EQ(codeB, 0);
}

TEST(PostesLots, DeuxPostesNeMettentAucuneFactureNiAucunLotDeuxFois) {
  qvtest::DossierModule m;
  ASSERT_TRUE(m.creer("qv_postes_lots"));
  ReinitialiserModule();
  g_config.fichierConfig.clear();  // the children read the module folder's own file
  ASSERT_TRUE(EcrireCle("Paramètres"_w, "Lock_identificateur", "poste"));
  ASSERT_TRUE(EcrireCle("Paramètres"_w, "Delai_verrou", "120"));
  ASSERT_TRUE(EcrireCle("Paramètres"_w, "Code_au_lecteur", "O"));
  ASSERT_TRUE(EcrireCle("PS", "Identifiant", "12345678"));
  // Seven invoices per lot and five lots per file: 300 invoices give (300 + 6) / 7 = 43 lots, and
  // 43 lots give (43 + 4) / 5 = 9 files.
  ASSERT_TRUE(EcrireCle("SESAM-Vitale", "NBMAX_FSE_LOT", "7"));
  ASSERT_TRUE(EcrireCle("SESAM-Vitale", "NBMAX_LOTS", "5"));
  ASSERT_TRUE(EcrireCle("Fichiers", "Chiffrement", "N"));
  ASSERT_TRUE(qvtest::TablesLots());
  const std::string factures = RepertoireTravail("FSE");
  const std::string lots = RepertoireTravail("Lots");
  const std::string b2 = RepertoireTravail("Fichiers");
  ASSERT_TRUE(plat::creerDossier(factures, true));
  constexpr int kFactures = 300;
  for (int n = 1; n <= kFactures; ++n) ASSERT_TRUE(qvtest::FactureEnAttente(factures, n));

  DeuxPostes("lots");
  if (HasFatalFailure()) return;
  // The children rewrote the profile files; dropping the cache makes the reads below see what they
  // wrote.
  plat::viderCacheProfils();
  std::map<std::string, std::string> lotDe;
  const std::vector<std::string> faits = plat::listerFichiers(lots, "*.lot");
  EXPECT_EQ(faits.size(), static_cast<size_t>((kFactures + 6) / 7));
  for (const std::string& nom : faits) {
    // Characters 5 to 7 of the lot file name are its number: "File0001.lot" gives "001", which is
    // also the section of its .hil.
    const std::string lot = nom.substr(5, 3);
    for (const std::string& n : DecouperListe(
             plat::lireProfil(lots + "/" + NomLot(lot) + ".hil", lot, "Liste", "", 9999))) {
      EXPECT_EQ(lotDe.count(n), 0u) << n << " in two lots";
      lotDe[n] = lot;
    }
  }
  // No invoice was seen twice, so 300 distinct entries mean each invoice is in exactly one lot.
  EXPECT_EQ(lotDe.size(), static_cast<size_t>(kFactures));
  EXPECT_EQ(DernierLot(lots, GenreLot::FSE), static_cast<int>(faits.size()));

  DeuxPostes("fichiers");
  if (HasFatalFailure()) return;
  plat::viderCacheProfils();
  std::set<std::string> envoyes;
  const std::vector<std::string> fichiers = plat::listerFichiers(b2, "*.b2");
  EXPECT_EQ(fichiers.size(), (faits.size() + 4) / 5);
  for (const std::string& nom : fichiers) {
    // The first seven characters name the file, for example "XXER001", and from its fifth
    // character comes the .hib section "001".
    const std::string f = nom.substr(0, 7);
    for (const std::string& l :
         DecouperListe(plat::lireProfil(b2 + "/" + f + ".hib", f.substr(4), "Liste", "", 9999))) {
      EXPECT_TRUE(envoyes.insert(l).second) << l << " in two files";
      // Each listed lot must name this file in its own Dans key.
      EXPECT_EQ(plat::lireProfil(lots + "/" + NomLot(l) + ".hil", l, "Dans", "", 16), f);
    }
  }
  EXPECT_EQ(envoyes.size(), faits.size());
  // No lot is left waiting: every one went into a file.
  EXPECT_TRUE(plat::listerFichiers(lots, "*.lot").empty());
}

}  // namespace
}  // namespace qv
