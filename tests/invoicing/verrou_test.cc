/*
 * Tests the folder lock, which is a Lock file in the folder. The file starts with the configured
 * identifier line, followed by key=value lines that include the current process. Takes in the same
 * process are counted per folder, and only the last release deletes the file. A lock held by
 * another host makes the take fail, with an error that names that host. A lock left on this host
 * by a process that is gone is taken over and logged, and a Lock file written by someone else is
 * left in place on release. Each test starts from a fresh module folder with its own FSE folder.
 */
#include "invoicing/verrou.h"

#include <gtest/gtest.h>

#include <string>

#include "core/config.h"
#include "logs/journal.h"
#include "module/composition.h"
#include "platform/fichiers.h"
#include "platform/processus.h"
#include "platform/texte.h"
#include "tests/dossier_module.h"

namespace qv {
namespace {

using namespace plat::litteraux;

class Verrou : public ::testing::Test {
 protected:
  // The identifier written here is the text the Lock file must start with, and the Delai_verrou
  // value keeps the wait short when another host holds the lock.
  void SetUp() override {
    ASSERT_TRUE(module_.creer("qv_verrou"));
    ReinitialiserModule();
    dossier_ = module_.chemin() + "/FSE";
    ASSERT_TRUE(plat::creerDossier(dossier_));
    ASSERT_TRUE(EcrireCle("Paramètres"_w, "Lock_identificateur", "posteA"));
    ASSERT_TRUE(EcrireCle("Paramètres"_w, "Delai_verrou", "1"));
  }
  // Resets the lock counts so that a take a test never released does not carry into the next test.
  void TearDown() override { ReinitialiserVerrous(); }

  // Returns the raw Lock file so that tests can compare it byte for byte with what they wrote.
  std::string Lock() const {
    std::string c;
    plat::lireFichier(dossier_ + "/Lock", &c);
    return c;
  }
  // Reads the journal so that a takeover can be checked for its "Verrou repris" entry.
  std::string Journal() const {
    std::string c;
    plat::lireFichier(CheminJournal(), &c);
    return c;
  }

  qvtest::DossierModule module_;
  std::string dossier_;
};

// A second take in the same process returns at once and raises the count to 2. The inner object's
// destructor gives one take back, so the file stays until the explicit release brings the count to
// 0.
TEST_F(Verrou, SeReprendEtNeSeLibereQuALaDerniereLiberation) {
  ASSERT_TRUE(VerrouillerDossier(dossier_));
  std::string contenu = Lock();
  EXPECT_TRUE(contenu.starts_with("posteA\r\n")) << contenu;
  EXPECT_NE(contenu.find("Processus=" + std::to_string(plat::pidCourant())), std::string::npos);
  {
    VerrouDossier encore;
    ASSERT_TRUE(encore.prendre(dossier_));  // no wait on our own lock
    EXPECT_EQ(PrisesVerrou(dossier_), 2);
  }
  EXPECT_TRUE(plat::existeFichier(dossier_ + "/Lock"));
  DeverrouillerDossier(dossier_);
  EXPECT_FALSE(plat::existeFichier(dossier_ + "/Lock"));
  DeverrouillerDossier(dossier_);  // one release too many does nothing
  EXPECT_EQ(PrisesVerrou(dossier_), 0);
}

// An empty identifier makes the take succeed without writing any Lock file.
TEST_F(Verrou, SansIdentifiantPasDeVerrou) {
  ASSERT_TRUE(EcrireCle("Paramètres"_w, "Lock_identificateur", ""));
  VerrouDossier v;
  ASSERT_TRUE(v.prendre(dossier_));
  EXPECT_FALSE(plat::existeFichier(dossier_ + "/Lock"));
}

// A Lock file that names another identifier and host makes the take fail after the wait. The error
// text carries the host followed by the user in parentheses, and neither the failed take nor a
// release changes the file.
TEST_F(Verrou, UnAutrePosteFaitAttendrePuisEchouerEnLeNommant) {
  const std::string autre =
      "posteB\r\nPoste=machine-b\r\nUtilisateur=marie\r\nProcessus=1\r\n"
      "Depuis=2026-12-13 08:00:00\r\nJeton=ab\r\n";
  ASSERT_TRUE(plat::remplacerFichier(dossier_ + "/Lock", autre));
  std::string err;
  EXPECT_FALSE(VerrouillerDossier(dossier_, &err));
  EXPECT_NE(err.find("machine-b (marie"), std::string::npos) << err;
  EXPECT_EQ(Lock(), autre);
  DeverrouillerDossier(dossier_);  // not ours: left in place
  EXPECT_EQ(Lock(), autre);
}

// The Lock file carries this post's identifier, this host's name and a process number the test
// expects not to be running, so it is taken over. Afterwards the file names the current process,
// the journal records the takeover, and the Lock.reprise working file is gone.
TEST_F(Verrou, UnVerrouAbandonneSurCePosteEstRepris) {
  const std::string mort = "posteA\r\nPoste=" + plat::nomPoste() +
                           "\r\nUtilisateur=x\r\nProcessus=2147483000\r\nJeton=00\r\n";
  ASSERT_TRUE(plat::remplacerFichier(dossier_ + "/Lock", mort));
  std::string err;
  ASSERT_TRUE(VerrouillerDossier(dossier_, &err)) << err;
  EXPECT_NE(Lock().find("Processus=" + std::to_string(plat::pidCourant())), std::string::npos);
  EXPECT_NE(Journal().find("Verrou repris"), std::string::npos);
  EXPECT_FALSE(plat::existeFichier(dossier_ + "/Lock.reprise"));
}

// A Lock.reprise left behind by an interrupted takeover does not stop the next takeover, and that
// takeover removes it.
TEST_F(Verrou, UneRepriseInterrompueNeBloquePasLesSuivantes) {
  const std::string mort = "x\r\nPoste=" + plat::nomPoste() + "\r\nProcessus=2147483000\r\n";
  ASSERT_TRUE(plat::remplacerFichier(dossier_ + "/Lock", mort));
  ASSERT_TRUE(plat::remplacerFichier(dossier_ + "/Lock.reprise", mort));
  ASSERT_TRUE(VerrouillerDossier(dossier_));
  EXPECT_FALSE(plat::existeFichier(dossier_ + "/Lock.reprise"));
}

// After our own take, the Lock file is replaced by one written elsewhere, and our release must
// leave that file untouched.
TEST_F(Verrou, UnVerrouRemplaceParUnAutreNEstPasSupprime) {
  ASSERT_TRUE(VerrouillerDossier(dossier_));
  const std::string autre = "posteB\r\nPoste=machine-b\r\nProcessus=1\r\nJeton=cd\r\n";
  ASSERT_TRUE(plat::remplacerFichier(dossier_ + "/Lock", autre));
  DeverrouillerDossier(dossier_);
  EXPECT_EQ(Lock(), autre);
}

// Taking a lock on a folder that does not exist fails with a non-empty error and counts no take.
TEST_F(Verrou, DossierAbsent) {
  std::string err;
  EXPECT_FALSE(VerrouillerDossier(module_.chemin() + "/absent", &err));
  EXPECT_FALSE(err.empty());
  EXPECT_EQ(PrisesVerrou(module_.chemin() + "/absent"), 0);
}

}  // namespace
}  // namespace qv
