/*
 * Tests the lot and invoice descriptor operations against a temporary module folder. A table
 * checks how an info text takes a note, and a fixture lays out one transmission file naming two
 * lots, lot descriptors listing their invoices, and invoice descriptors. Each test calls an
 * operation and reads the keys back through Cle, which empties the profile cache first, so the
 * value compared is the one on disk. Invoice 000000002 is listed in lot 012 but has no descriptor,
 * so the tests can check that operations skip it rather than create it.
 */
#include "teletrans/descripteurs.h"

#include <gtest/gtest.h>

#include <string>

#include "core/config.h"
#include "module/composition.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "tests/dossier_module.h"

namespace qv {
namespace {

using namespace plat::litteraux;

// An empty info still yields a leading space, so the separator before the note is added whatever
// precedes it.
TEST(Descripteurs, InfoAvecNote) {
  const struct {
    const char* info;
    const char* attendu;
  } cas[] = {
      {"", " note"},
      {"Dupont 23,00", "Dupont 23,00 note"},
      {"Dupont 23,00 - * ancienne", "Dupont 23,00 note"},  // "*" at 15: cut 3 before it
      {"ab*c", "ab note"},                                 // "*" at 2: cut at it
  };
  for (const auto& c : cas) {
    // The input is put in the trace so a failing row is named in the report.
    SCOPED_TRACE(c.info);
    EXPECT_EQ(InfoAvecNote(c.info, "note"), c.attendu);
  }
}

class OperationsLots : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_.creer("qv_descripteurs"));
    // The module is reset after its folder is made and before any RepertoireTravail call, so the
    // working paths below are taken after the reset.
    ReinitialiserModule();
    factures_ = RepertoireTravail("FSE");
    lots_ = RepertoireTravail("Lots");
    b2_ = RepertoireTravail("Fichiers");
    for (const std::string& d : {factures_, lots_, b2_}) ASSERT_TRUE(plat::creerDossier(d, true));
    // File CTER012 holds lots 012 and 013; lot 012 holds two invoices, one
    // of which has no descriptor.
    Ecrire(b2_ + "/CTER012.hib", "[012]\r\nListe=012+013+../x\r\n");
    // The list of CTER012 also holds "../x", which the first test checks never becomes a lot file
    // path.
    Ecrire(b2_ + "/CTER012.b_", "B2");
    // Lot 012 carries an Envoi stamp and an Info text that later operations append to.
    Ecrire(
        lots_ + "/File0012.hil",
        "[012]\r\nListe=000000001+000000002\r\nDans=CTER012\r\nEnvoi=202601011200\r\nInfo=Lot\r\n");
    Ecrire(lots_ + "/File0012.lo_", "LOT");
    // Lot 013 has no Envoi and its only invoice, 000000003, has a descriptor but no data file.
    Ecrire(lots_ + "/File0013.hil", "[013]\r\nListe=000000003\r\nDans=CTER012\r\n");
    Ecrire(lots_ + "/File0013.lo_", "LOT");
    Ecrire(factures_ + "/File000000001.hif", "[000000001]\r\nEnvoiFSE=202601011200\r\nInfo=A\r\n");
    Ecrire(factures_ + "/File000000001.fs_", "F");
    Ecrire(factures_ + "/File000000003.hif", "[000000003]\r\nInfo=C\r\n");
  }
  // An ASSERT inside a helper returns only from the helper, so SetUp records the failure and goes
  // on to the next file.
  void Ecrire(const std::string& chemin, std::string_view texte) {
    ASSERT_TRUE(plat::remplacerFichier(chemin, texte));
  }
  std::string Cle(const std::string& f, const char* s, const std::string& c) {
    // The cache is emptied before every read, because the code under test writes the same files
    // that were read before.
    plat::viderCacheProfils();
    return plat::lireProfil(f, s, c, "", 1000);
  }
  qvtest::DossierModule m_;
  std::string factures_, lots_, b2_;
};

TEST_F(OperationsLots, MisesAJourDesLotsEtDesFactures) {
  SSV_ItemUpdate_Lots("CTER012", "Incident", "F0A1");
  EXPECT_EQ(Cle(lots_ + "/File0012.hil", "012", "Incident"), "F0A1");
  EXPECT_EQ(Cle(lots_ + "/File0013.hil", "013", "Incident"), "F0A1");
  EXPECT_FALSE(plat::existeFichier(lots_ + "/File0../x.hil"));
  ItemUpdate_FSE("012", "ErreurFSE", "E1");
  EXPECT_EQ(Cle(factures_ + "/File000000001.hif", "000000001", "ErreurFSE"), "E1");
  EXPECT_FALSE(plat::existeFichier(factures_ + "/File000000002.hif"));  // skipped, not made
  // With no value the key is cleared and reads back as the empty default.
  ItemUpdate_FSE("012", "ErreurFSE", std::nullopt);
  EXPECT_EQ(Cle(factures_ + "/File000000001.hif", "000000001", "ErreurFSE"), "");
  ASSERT_TRUE(EcrireCle("Paramètres"_w, "Date_du_jour", "20260110"));
  // Each line holds the date taken from Date_du_jour, the invoice, the letter and the text with
  // its commas turned into ";", and invoice 000000002 has a line of its own even without a
  // descriptor.
  SSV_Touche_Factures_du_lot_str("012", "FSE.par", 'S', "IRFSE/1,2");
  std::string par;
  ASSERT_TRUE(plat::lireFichier(CheminInterface("FSE.par"), &par));
  EXPECT_EQ(par, "20260110,000000001,S,IRFSE/1;2\r\n20260110,000000002,S,IRFSE/1;2\r\n");
  InfoUpdate_FSE("012", "vu");
  // The text is appended to the existing Info "A" after a space.
  EXPECT_EQ(Cle(factures_ + "/File000000001.hif", "000000001", "Info"), "A vu");
}

TEST_F(OperationsLots, DeverrouillageEtErreurPersistante) {
  ASSERT_TRUE(EcrireCle("Paramètres"_w, "Marque_acquitte", "O"));
  // Lot 013 was already sent again once: persistent error; lot 012 is unlocked.
  Ecrire(factures_ + "/File000000003.hif", "[000000003]\r\nInfo=C\r\nRéémissionFSE=O\r\n"_w);
  // The invoice flag RéémissionFSE=O on invoice 000000003 is what marks lot 013 as already sent
  // again.
  EXPECT_TRUE(LotReemis("013"));
  EXPECT_FALSE(LotReemis("012"));
  // Lot 012 is unlocked: its .lot file appears, Dans is cleared and Réémission is set. Lot 013
  // keeps the reason as its Erreur key and gets a .l__ file.
  EXPECT_TRUE(Deverrouille_LOTS("CTER012", "non remis"));
  EXPECT_TRUE(plat::existeFichier(lots_ + "/File0012.lot"));
  EXPECT_EQ(Cle(lots_ + "/File0012.hil", "012", "Dans"), "");
  EXPECT_EQ(Cle(lots_ + "/File0012.hil", "012", plat::chaine("Réémission"_w)), "O");
  EXPECT_EQ(Cle(lots_ + "/File0012.hil", "012", "Info"),
            plat::chaine("Lot - Lot non remis déverrouillé"_w));
  EXPECT_EQ(Cle(factures_ + "/File000000001.hif", "000000001", "EnvoiFSE"), "");
  EXPECT_EQ(Cle(lots_ + "/File0013.hil", "013", "Erreur"), "non remis");
  EXPECT_TRUE(plat::existeFichier(lots_ + "/File0013.l__"));
  EXPECT_TRUE(plat::existeFichier(b2_ + "/CTER012.__"));
  EXPECT_EQ(Cle(factures_ + "/File000000003.hif", "000000003", "Info"),
            "C \xFF\x81\x60"
            "Erreur persistante");
}

TEST_F(OperationsLots, ReactivationEtAttente) {
  std::string err;
  ASSERT_TRUE(ReactiverLot("012", &err)) << err;
  EXPECT_TRUE(plat::existeFichier(lots_ + "/File0012.lot"));
  EXPECT_EQ(Cle(lots_ + "/File0012.hil", "012", "Envoi"), "");
  EXPECT_EQ(Cle(factures_ + "/File000000001.hif", "000000001", "EnvoiFSE"), "");
  EXPECT_FALSE(ReactiverLot("../", &err));
  SSV_Mise_en_attente_LOTS("CTER012", "X");
  // Attente gets a stamp of 12 characters, as long as the Envoi stamps written in SetUp.
  EXPECT_EQ(Cle(lots_ + "/File0013.hil", "013", "Attente").size(), 12u);
  EXPECT_EQ(Cle(lots_ + "/File0013.hil", "013", "Info"), "Lot X mis en attente");
}

TEST_F(OperationsLots, ListesEtDescripteurGlobal) {
  Ecrire(lots_ + "/File0013.hil", "[013]\r\nEnvoi=202601011200\r\nErreur=0\r\n");
  // Of the two lots that have an Envoi stamp, only one is counted.
  EXPECT_EQ(LotsEnAttenteArl(), 1);
  EXPECT_EQ(ListerLotsOuFichiers(lots_, "lo_"), (std::vector<std::string>{"File0012", "File0013"}));
  // With Descripteur_global set, names come from the sections of File.gib and File.gil instead of
  // from per-lot files. Section 012, which has a Régime key, is listed as ABER012 under
  // Type_destinataire AB, while section 013 gives CTER013.
  ASSERT_TRUE(EcrireCle("Paramètres"_w, "Descripteur_global", "O"));
  Ecrire(b2_ + "/File.gib", "[012]\r\nRégime=01\r\n[013]\r\n"_w);
  ASSERT_TRUE(EcrireCle("Fichiers", "Type_destinataire", "AB"));
  EXPECT_EQ(ListerLotsOuFichiers(b2_, "b_"), (std::vector<std::string>{"ABER012", "CTER013"}));
  Ecrire(lots_ + "/File.gil", "[Type]\r\nFormat=Standard\r\n[020]\r\nListe=000000009\r\n");
  // The [Type] section of File.gil is not listed as a lot, and the invoices of lot 020 are read
  // from that global descriptor.
  EXPECT_EQ(ListerLotsOuFichiers(lots_, "lot"), (std::vector<std::string>{"File0020"}));
  EXPECT_EQ(FacturesDuLot("020"), (std::vector<std::string>{"000000009"}));
}

}  // namespace
}  // namespace qv
