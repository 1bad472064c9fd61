// Several workstations storing into one shared folder, as real processes.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/config.h"
#include "invoicing/compteur.h"
#include "logs/journal.h"
#include "module/composition.h"
#include "platform/fichiers.h"
#include "platform/processus.h"
#include "platform/profil.h"
#include "platform/texte.h"
#include "tests/dossier_module.h"
#include "tests/invoicing/facture_formatee.h"

namespace qv {
namespace {

using namespace plat::litteraux;

const std::string kStockeur = std::string(QV_TEST_HELPER_DIR) + "/stockeur";

TEST(Postes, DeuxPostesStockentSixCentsFacturesSansDoublonApresUnVerrouAbandonne) {
  qvtest::DossierModule m;
  ASSERT_TRUE(m.creer("qv_postes"));
  ReinitialiserModule();
  g_config.fichierConfig.clear();  // the children read the module folder's own file
  ASSERT_TRUE(EcrireCle("Paramètres"_w, "Lock_identificateur", "poste"));
  ASSERT_TRUE(EcrireCle("Paramètres"_w, "Delai_verrou", "120"));
  std::string dossier = m.chemin() + "/FSE";
  ASSERT_TRUE(plat::creerDossier(dossier));

  // A workstation killed while it held the lock.
  plat::Processus tenant;
  std::string err;
  ASSERT_TRUE(tenant.demarrer({kStockeur, dossier, "tenir"}, &err)) << err;
  for (int i = 0; i < 500 && !plat::existeFichier(dossier + "/Lock"); ++i) plat::dormirMs(10);
  ASSERT_TRUE(plat::existeFichier(dossier + "/Lock"));
  ASSERT_TRUE(tenant.tuer(&err)) << err;

  constexpr int kParPoste = 300;
  plat::Processus a, b;
  ASSERT_TRUE(a.demarrer({kStockeur, dossier, std::to_string(kParPoste)}, &err)) << err;
  ASSERT_TRUE(b.demarrer({kStockeur, dossier, std::to_string(kParPoste)}, &err)) << err;
  int codeA = -1, codeB = -1;
  ASSERT_EQ(a.attendre(300'000, &codeA, &err), plat::Issue::Termine) << err;
  ASSERT_EQ(b.attendre(300'000, &codeB, &err), plat::Issue::Termine) << err;
  EXPECT_EQ(codeA, 0);
  EXPECT_EQ(codeB, 0);

  std::vector<std::string> descripteurs = plat::listerFichiers(dossier, "*.hif");
  EXPECT_EQ(descripteurs.size(), 2u * kParPoste);
  std::set<std::string> numeros;
  qvtest::FactureTest t;
  for (const std::string& nom : descripteurs) {
    std::string numero = nom.substr(4, 9);
    numeros.insert(numero);
    std::string fse;
    plat::lireFichier(dossier + "/File" + numero + ".fse", &fse);
    EXPECT_EQ(fse, t.octetsFSE) << numero;
    EXPECT_EQ(plat::lireProfil(dossier + "/" + nom, numero, "NumPS", "", 20), "12345678");
  }
  EXPECT_EQ(numeros.size(), 2u * kParPoste);
  EXPECT_EQ(*numeros.begin(), "000000001");
  EXPECT_EQ(*numeros.rbegin(), NumeroNeufChiffres(2 * kParPoste));
  int64_t dernier = 0;
  plat::viderCacheProfils();
  ASSERT_TRUE(LireCompteur(dossier, &dernier));
  EXPECT_EQ(dernier, 2 * kParPoste);
  EXPECT_FALSE(plat::existeFichier(dossier + "/Lock"));
  std::string journal;
  plat::lireFichier(CheminJournal(), &journal);
  EXPECT_NE(journal.find("Verrou repris"), std::string::npos);
}

}  // namespace
}  // namespace qv
