/*
 * Tests for StockerFacture, which stores one invoice in a folder: its FSE and DRE data, its print
 * data (.inf), a .hif descriptor, the dossier index, the cache, the counter and the interface
 * files in the module folder. The fixture builds the module and its FSE folder in SetUp, and A
 * turns a test invoice into a FactureAStocker. Its helpers read files and descriptor keys back.
 * The tests also cover recycled invoices, damaged FSE data, and a store stopped at every file
 * operation. Two tests check the helpers OctetsFSESains and InfoFacture, and the last one checks
 * RetirerFacturesInachevees.
 */
#include "invoicing/stockage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/config.h"
#include "core/impression.h"
#include "invoicing/cache.h"
#include "invoicing/compteur.h"
#include "invoicing/etats.h"
#include "invoicing/index_dossiers.h"
#include "invoicing/listage.h"
#include "logs/journal.h"
#include "module/composition.h"
#include "platform/appels_fichiers.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "platform/texte.h"
#include "tests/dossier_module.h"
#include "tests/invoicing/facture_formatee.h"

namespace qv {
namespace {

using namespace plat::litteraux;

// Each test gets a fresh module folder, an FSE subfolder as the store's target and a print context
// holding a beneficiary and an amount.
class Stockage : public ::testing::Test {
 protected:
  // The module must be created and reset before its path is used. The interface directory key is
  // pointed at the module folder, so Facture.par, FSE.par and Resultat_* are read and written
  // there.
  void SetUp() override {
    ASSERT_TRUE(module_.creer("qv_stockage"));
    ReinitialiserModule();
    dossier_ = module_.chemin() + "/FSE";
    ASSERT_TRUE(plat::creerDossier(dossier_));
    ASSERT_TRUE(EcrireCle("Répertoires"_w, "Interface", module_.chemin()));
    // These three fields make up the descriptor's Info key, which UneFactureEntiere checks.
    std::strcpy(impression_.benef.nom, "MARTIN");
    std::strcpy(impression_.benef.prenom, "Louise");
    std::strcpy(impression_.hon.montant, "25,00");
  }

  // The buffers stay with the fixture: the store reads them through views.
  FactureAStocker A(const qvtest::FactureTest& t) {
    // The returned FactureAStocker only views tampons_, so each call to A replaces the buffers
    // behind the previous one. Store an invoice before calling A again.
    tampons_ = t.buffers();
    FactureAStocker f;
    f.facture = tampons_.first;
    f.sortie = tampons_.second;
    f.impression = &impression_;
    return f;
  }
  // The read's result is not checked, so callers use Existe to tell a missing file from an empty
  // one.
  std::string Fichier(const std::string& nom) const {
    std::string c;
    plat::lireFichier(dossier_ + "/" + nom, &c);
    return c;
  }
  bool Existe(const std::string& nom) const { return plat::existeFichier(dossier_ + "/" + nom); }
  // The profile cache is cleared so the key is read from disk as the store left it. A missing key
  // returns the default "\x01", which keeps it apart from a key present but empty.
  std::string Cle(const std::string& numero, const char* section, const char* cle) const {
    plat::viderCacheProfils();
    return plat::lireProfil(dossier_ + "/File" + numero + ".hif", section, cle, "\x01",
                            plat::kProfilSansCoupure);
  }
  // Reads a file from the module folder, where the interface files live.
  std::string Interface(const char* nom) const {
    std::string c;
    plat::lireFichier(module_.chemin() + "/" + nom, &c);
    return c;
  }

  qvtest::DossierModule module_;
  std::string dossier_;
  // Zero-initialised, then filled in SetUp; a store must leave it unchanged.
  qv_contexte_facture impression_{};
  // Owns the data that each FactureAStocker from A points into.
  std::pair<std::string, std::string> tampons_;
};

TEST_F(Stockage, UneFactureEntiere) {
  // The input parameters whose sections the store copies into the descriptor. Dossier=D77 gives
  // the Resultat_D77 file checked below.
  ASSERT_TRUE(plat::remplacerFichier(
      module_.chemin() + "/Facture.par",
      "[Facture]\r\nCle_patient=P1\r\n[Reference]\r\nDossier=D77\r\nType=T\r\n"
      "[Assurance]\r\nNature=10\r\nOrganisme=CPAM\r\n[Prestation]\r\nCode=C+K\r\n"
      "[Remboursement]\r\nTiers_payant_partie_obligatoire=O\r\n"));
  // The alerts, copied into the descriptor's Signalements section.
  ASSERT_TRUE(plat::remplacerFichier(
      module_.chemin() + "/Erreurs.par",
      "[Signalements]\r\nNombre=1\r\nTitre_1=Alerte\r\nMessage_1=Acte force\r\n"));
  // Export_FSE is set to O for this run, whose FSE.par entries are checked below.
  ASSERT_TRUE(EcrireCle("Paramètres"_w, "Export_FSE", "O"));
  // An empty cache exists, so the store adds a line to it rather than leaving a cacheval behind.
  ASSERT_TRUE(CacheCreerVide(dossier_));
  qvtest::FactureTest t;
  FactureAStocker f = A(t);
  f.dossierAppelant = "DOSSIER-12";
  std::string numero, err;
  ASSERT_TRUE(StockerFacture(dossier_, f, &numero, &err)) << err;
  EXPECT_EQ(numero, "000000042");

  EXPECT_EQ(Fichier("File000000042.fse"), t.octetsFSE);
  EXPECT_EQ(Fichier("File000000042.dre"), t.octetsDRE);
  // The print data are the record as the invoice was stored: its number, its
  // date, its invoice state done; the record itself is left alone.
  qv_contexte_facture stocke = impression_;
  std::strcpy(stocke.fse.fact_num, "000000042");
  std::strcpy(stocke.fse.fact_date, "13/12/26");
  stocke.fse.etat = 1;
  EXPECT_EQ(Fichier("File000000042.inf"), DonneesImpression(stocke));
  EXPECT_EQ(impression_.fse.etat, 0u);
  EXPECT_EQ(Cle(numero, "000000042", "Date"), "202612131015");
  EXPECT_EQ(Cle(numero, "000000042", "NumPS"), "12345678");
  // The FSE grouping key is filled to its full length of kRegroupFSEMax.
  EXPECT_EQ(Cle(numero, "000000042", "RegroupFSE").size(), kRegroupFSEMax);
  EXPECT_EQ(Cle(numero, "000000042", "RegroupDRE"), "REGROUPEMENT-DRE");
  EXPECT_EQ(Cle(numero, "000000042", "Type"), "\x01");  // an ordinary secured invoice has none
  EXPECT_EQ(Cle(numero, "000000042", "Dossier"), "DOSSIER-12");
  // Info holds the name, a space, the first name, the three marker bytes, then the amount with E
  // added (see InfoFacture below).
  EXPECT_EQ(Cle(numero, "000000042", "Info"),
            "MARTIN Louise\xFF\x81\x40"
            "25,00E");
  // A SHA-256 digest in hex is 64 characters. The FSE and DRE data differ, so their digests must
  // differ too.
  EXPECT_EQ(Cle(numero, "000000042", "SHA256FSE").size(), 64u);
  EXPECT_NE(Cle(numero, "000000042", "SHA256FSE"), Cle(numero, "000000042", "SHA256DRE"));
  EXPECT_EQ(Cle(numero, "Facture", "Cle_patient"), "P1");
  EXPECT_EQ(Cle(numero, "Assurance", "Organisme"), "CPAM");
  // Facture.par has no Numero key under Assurance, so none is written.
  EXPECT_EQ(Cle(numero, "Assurance", "Numero"), "\x01");  // only when the key exists
  EXPECT_EQ(Cle(numero, "Prestation", "Code"), "C+K");
  // Quantite is absent from Facture.par but still written, as an empty value.
  EXPECT_EQ(Cle(numero, "Prestation", "Quantite"), "");  // always copied
  EXPECT_EQ(Cle(numero, "Signalements", "Message_1"), "Acte force");

  // The dossier index maps the invoice number to the caller's dossier.
  std::string dossierLu;
  IndexDossiers index(dossier_);
  ASSERT_TRUE(index.chercherNumero("000000042", &dossierLu));
  EXPECT_EQ(dossierLu, "DOSSIER-12");
  EXPECT_TRUE(Fichier("cache").starts_with("000000042  ")) << Fichier("cache");
  EXPECT_FALSE(Existe("cacheval"));
  // The counter keeps the last number given out.
  int64_t dernier = 0;
  ASSERT_TRUE(LireCompteur(dossier_, &dernier));
  EXPECT_EQ(dernier, 42);
  EXPECT_NE(Interface("FSE.par").find(",F,000000042"), std::string::npos) << Interface("FSE.par");
  EXPECT_NE(Interface("FSE.par").find(",G,000000042"), std::string::npos);
  // The input parameters are used up by the store.
  EXPECT_FALSE(plat::existeFichier(module_.chemin() + "/Facture.par"));
  EXPECT_FALSE(Interface("Resultat_D77").empty());
  std::string journal;
  plat::lireFichier(CheminJournal(), &journal);
  EXPECT_NE(journal.find("Cr\xE9"
                         "ation de la"),
            std::string::npos);
}

// The store refuses to overwrite an existing descriptor and leaves it byte for byte as it was.
TEST_F(Stockage, NeRemplaceJamaisUneFacture) {
  qvtest::FactureTest t;
  ASSERT_TRUE(
      plat::remplacerFichier(dossier_ + "/File000000042.hif", "[000000042]\r\nNumPS=X\r\n"));
  std::string numero, err;
  EXPECT_FALSE(StockerFacture(dossier_, A(t), &numero, &err));
  EXPECT_EQ(Fichier("File000000042.hif"), "[000000042]\r\nNumPS=X\r\n");
  EXPECT_FALSE(Existe("File000000042.fse"));

  // Files that no descriptor names yet (a store cut short) are not replaced either.
  ASSERT_TRUE(plat::supprimerFichier(dossier_ + "/File000000042.hif"));
  // A leftover .dre with no descriptor also blocks number 42. The refused store keeps the old
  // content and removes every file it made itself.
  ASSERT_TRUE(plat::remplacerFichier(dossier_ + "/File000000042.dre", "ancienne"));
  EXPECT_FALSE(StockerFacture(dossier_, A(t), &numero, &err));
  EXPECT_EQ(Fichier("File000000042.dre"), "ancienne");
  EXPECT_FALSE(Existe("File000000042.fse"));  // what the failed store made is gone
  EXPECT_FALSE(Existe("File000000042.hif"));
  EXPECT_FALSE(Existe("File000000042.inf"));
}

// With no FSE part, the FSE keys and file are absent, and only the DRE part is marked secured.
TEST_F(Stockage, DreSeule) {
  qvtest::FactureTest t;
  t.fse = false;
  std::string numero, err;
  ASSERT_TRUE(StockerFacture(dossier_, A(t), &numero, &err)) << err;
  EXPECT_FALSE(Existe("File000000042.fse"));
  EXPECT_EQ(Cle(numero, "000000042", "RegroupFSE"), "\x01");
  EXPECT_EQ(Cle(numero, "000000042", "SHA256FSE"), "\x01");
  auto d = plat::DocumentProfil::analyser(Fichier("File000000042.hif"));
  EXPECT_EQ(EtatPartie(d, "000000042", Partie::FSE), kEtatAucun);
  EXPECT_EQ(EtatPartie(d, "000000042", Partie::DRE), kEtatSecurise);
}

// The old descriptor holds FSE keys that a recycled invoice must keep and DRE keys it must
// replace. The counter stands at 50, and a .fs_ file stands for the FSE already set aside in a
// lot.
TEST_F(Stockage, UneFactureRepriseGardeSaPartieFSE) {
  ASSERT_TRUE(plat::remplacerFichier(
      dossier_ + "/File000000042.hif",
      "[000000042]\r\nRegroupFSE=ANCIEN\r\nDansFSE=001\r\nEnvoiFSE=x\r\nErreurFSE=0\r\n"
      "RegroupDRE=VIEUX\r\nErreurDRE=E12\r\nType=DEGRADE\r\nNumRP=9\r\nInfo=garde\r\n"));
  ASSERT_TRUE(SauverCompteur(dossier_, 50));
  ASSERT_TRUE(plat::remplacerFichier(dossier_ + "/File000000042.fs_", "FSE en lot"));
  qvtest::FactureTest t;
  t.reprise = "000000042";  // the formatting's output may carry an FSE too
  std::string numero, err;
  ASSERT_TRUE(StockerFacture(dossier_, A(t), &numero, &err)) << err;
  EXPECT_EQ(Cle(numero, "000000042", "RegroupFSE"), "ANCIEN");
  EXPECT_EQ(Cle(numero, "000000042", "DansFSE"), "001");
  EXPECT_EQ(Cle(numero, "000000042", "ErreurFSE"), "0");
  // The DRE part is written again: the new grouping key is set, and ErreurDRE, Type and NumRP are
  // dropped. Info is kept.
  EXPECT_EQ(Cle(numero, "000000042", "RegroupDRE"), "REGROUPEMENT-DRE");
  EXPECT_EQ(Cle(numero, "000000042", "ErreurDRE"), "\x01");
  EXPECT_EQ(Cle(numero, "000000042", "Type"), "\x01");
  EXPECT_EQ(Cle(numero, "000000042", "NumRP"), "\x01");
  EXPECT_EQ(Cle(numero, "000000042", "Info"), "garde");
  EXPECT_FALSE(Existe("File000000042.inf"));
  EXPECT_FALSE(Existe("File000000042.fse"));  // the FSE set aside in its lot stays the only one
  EXPECT_EQ(Cle(numero, "000000042", "SHA256FSE"), "\x01");
  int64_t dernier = 0;
  ASSERT_TRUE(LireCompteur(dossier_, &dernier));
  EXPECT_EQ(dernier, 50);  // a recycled invoice draws no number
  std::string journal;
  plat::lireFichier(CheminJournal(), &journal);
  EXPECT_NE(journal.find("DRE (rec.)"), std::string::npos);
}

// 200 bytes is not a whole number of 128-byte records (see IntegriteFSE), so the store fails with
// kMessageFSEEndommagee.
TEST_F(Stockage, UneFSEEndommageeEstRefuseeEtEffacee) {
  ASSERT_TRUE(CacheCreerVide(dossier_));
  qvtest::FactureTest t;
  t.octetsFSE = std::string(200, 'A');
  std::string numero, err;
  EXPECT_FALSE(StockerFacture(dossier_, A(t), &numero, &err));
  EXPECT_EQ(err, plat::chaine(kMessageFSEEndommagee));
  for (const char* ext : {".fse", ".dre", ".hif", ".inf"})
    EXPECT_FALSE(Existe(std::string("File000000042") + ext)) << ext;
  // The cache line is not written either.
  EXPECT_EQ(Fichier("cache"), "");
}

// In the complementary-body mode a recycled invoice is written again whole;
// refused for a damaged FSE, it keeps the descriptor it had.
TEST_F(Stockage, UneRepriseRefuseeGardeSonDescripteur) {
  // These two keys select the complementary-body mode.
  ASSERT_TRUE(EcrireCle("Fichiers", "OCT", "O"));
  ASSERT_TRUE(EcrireCle("Fichiers", "Type_OCT", "C"));
  const std::string ancien = "[000000042]\r\nRegroupFSE=ANCIEN\r\nInfo=garde\r\n";
  ASSERT_TRUE(plat::remplacerFichier(dossier_ + "/File000000042.hif", ancien));
  qvtest::FactureTest t;
  t.reprise = "000000042";
  t.octetsFSE = std::string(200, 'A');
  std::string numero, err;
  // The same 200-byte FSE is refused here, and the old descriptor must survive the rewrite
  // unchanged.
  EXPECT_FALSE(StockerFacture(dossier_, A(t), &numero, &err));
  EXPECT_EQ(Fichier("File000000042.hif"), ancien);
  EXPECT_FALSE(Existe("File000000042.fse"));
}

// The cases imply 128-byte records of uppercase characters, where bytes 1 to 8 may hold the PS
// number passed in. Empty data count as sound. Lowercase, a trailing partial record, or another PS
// number in that place are refused.
TEST(IntegriteFSE, Enregistrements) {
  const std::string ps = "12345678";
  std::string avecPS(128, ' ');
  avecPS.replace(1, 8, ps);
  const struct {
    const char* id;
    std::string octets;
    bool sain;
  } cas[] = {
      {"vide", "", true},
      {"majuscules", qvtest::OctetsFSE(4), true},
      {"numero du PS", avecPS, true},
      {"minuscule", std::string(128, 'a'), false},
      {"taille non multiple", qvtest::OctetsFSE(2) + "A", false},
      {"dernier enregistrement court", std::string(127, 'A'), false},
      {"autre PS", std::string(" 87654321") + std::string(119, ' '), false},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(OctetsFSESains(c.octets, ps), c.sain);
  }
}

// The limit shown is 127 bytes: "A B" plus 3 marker bytes plus "1,00E" is 11 and fits. 124 N plus
// the marker is exactly 127, so the amount is dropped. With 130 N the name cannot fit at all, so
// only the marker and amount remain.
TEST(InfoFacture, SeCoupeParMorceaux) {
  EXPECT_EQ(InfoFacture("A B", "1,00"),
            "A B\xFF\x81\x40"
            "1,00E");
  std::string long124(124, 'N');
  // The marker still fits (127), the amount does not.
  EXPECT_EQ(InfoFacture(long124, "1,00"), long124 + "\xFF\x81\x40");
  EXPECT_EQ(InfoFacture(std::string(130, 'N'), "1,00"),
            "\xFF\x81\x40"
            "1,00E");
}

// A store stopped at any file operation leaves either no invoice or a whole
// one, a cache that the next listing makes right, and a number that is not
// given again.
TEST_F(Stockage, UnArretAChaqueEtapeLaisseLeDossierCoherent) {
  ASSERT_TRUE(
      plat::remplacerFichier(module_.chemin() + "/Facture.par", "[Reference]\r\nDossier=D1\r\n"));
  bool fini = false;
  for (uint64_t rang = 1; !fini && rang < 200; ++rang) {
    SCOPED_TRACE(rang);
    dossier_ = module_.chemin() + "/FSE" + std::to_string(rang);
    ASSERT_TRUE(plat::creerDossier(dossier_));
    ASSERT_TRUE(CacheCreerVide(dossier_));
    qvtest::FactureTest t;
    FactureAStocker f = A(t);
    f.dossierAppelant = "DOSSIER-1";
    bool stockee;
    {
      // The fault lasts only for this scope, so the checks below run with working file operations.
      plat::PorteePanneFichiers panne({plat::PanneFichiers::Effet::Arret, rang});
      std::string numero, err;
      stockee = StockerFacture(dossier_, f, &numero, &err);
      // A zero count is taken as meaning the store finished before operation rang.
      fini = plat::operationEnPanne() == 0;
    }
    // A stopped store may have left cached profile data, so the checks read from disk.
    plat::viderCacheProfils();
    // Stopped once the descriptor is written, the store still says the
    // invoice is stored: it is.
    EXPECT_TRUE(stockee || !fini);
    // A store that reports success must have its descriptor.
    EXPECT_TRUE(!stockee || Existe("File000000042.hif"));
    if (Existe("File000000042.hif")) {
      // Whole: its data files, the digests, the dossier record.
      EXPECT_EQ(Fichier("File000000042.fse"), t.octetsFSE);
      EXPECT_EQ(Fichier("File000000042.dre"), t.octetsDRE);
      EXPECT_TRUE(Existe("File000000042.inf"));
      EXPECT_EQ(Cle("000000042", "000000042", "NumPS"), "12345678");
      std::string lu;
      IndexDossiers index(dossier_);
      EXPECT_TRUE(index.chercherNumero("000000042", &lu));
    } else {
      EXPECT_FALSE(stockee);
    }
    Listage l;
    ASSERT_TRUE(ListerDossier(dossier_, "hif", &l));
    bool listee = l.texte.find("000000042  ") != std::string::npos;
    // The listing rebuilds the cache, so number 42 is listed exactly when its descriptor exists.
    EXPECT_EQ(listee, Existe("File000000042.hif")) << l.texte;
    int64_t dernier = 0, suivant = 0;
    ASSERT_TRUE(LireCompteur(dossier_, &dernier));
    // Searching from 41, any leftover file of number 42 must keep 42 from being offered again.
    ASSERT_TRUE(NumeroLibre(dossier_, 41, LireBornesCompteur(), &suivant));
    if (!plat::listerFichiers(dossier_, "File000000042.*").empty()) {
      EXPECT_NE(suivant, 42);
    }
    // The next store removes what no descriptor speaks for (temporary files
    // once old enough): a whole invoice keeps its files, a broken one leaves
    // nothing and its number free again.
    for (const auto& e : std::filesystem::directory_iterator(dossier_))
      std::filesystem::last_write_time(
          e.path(), std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5));
    (void)RetirerFacturesInachevees(dossier_);
    if (Existe("File000000042.hif")) {
      EXPECT_EQ(Fichier("File000000042.fse"), t.octetsFSE);
      EXPECT_EQ(Fichier("File000000042.dre"), t.octetsDRE);
      EXPECT_TRUE(Existe("File000000042.inf"));
    } else {
      // A broken store leaves no file of number 42 and frees the number: the next free one after
      // 41 is 42 again.
      EXPECT_TRUE(plat::listerFichiers(dossier_, "File000000042.*").empty());
      ASSERT_TRUE(NumeroLibre(dossier_, 41, LireBornesCompteur(), &suivant));
      EXPECT_EQ(suivant, 42);
    }
    // No temporary ".~" file may remain after cleanup.
    for (const auto& e : std::filesystem::directory_iterator(dossier_))
      EXPECT_EQ(e.path().filename().string().find(".~"), std::string::npos) << e.path();
  }
  EXPECT_TRUE(fini);
}

// What an interrupted store left goes, journalled; every file an invoice or
// a lot relies on stays.
TEST_F(Stockage, LesFichiersSansDescripteurSontRetires) {
  const struct {
    const char* nom;
    bool reste;
    // Recent entries keep the recent temporary file and invoice 4's .fse, while invoice 4's recent
    // .inf is still removed.
    bool ancien = true;  // changed long ago
  } cas[] = {
      {"File000000001.hif", true},
      {"File000000001.fse", true},
      {"File000000001.inf", true},
      {"File000000001.ssv", true},
      {"File000000001.ssv.bak", true},
      {"File000000002.ssv", false},
      {"File000000002.ssv.bak", false},
      {"File000000002.fse", false},
      {"File000000002.dre", false},
      {"File000000002.inf", false},
      {"File000000003.fs_", true},
      {"File000000003.dr_", true},
      {"Numero.rpf", true},
      {"ListDoss.ind", true},
      {"cache", true},
      {"Lock", true},
      {"File12.fse", true},
      {".File000000002.hif.~Ab12Cd", false},
      {".Numero.rpf.~Zz98Yx", true, false},
      {"File000000004.fse", true, false},
      {"File000000004.inf", false, false},
  };
  for (const auto& c : cas) {
    ASSERT_TRUE(plat::remplacerFichier(dossier_ + "/" + c.nom, "x"));
    if (c.ancien)
      std::filesystem::last_write_time(
          dossier_ + "/" + c.nom,
          std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5));
  }
  // Seven removals: five files of invoice 2, its old hidden temporary file, and invoice 4's .inf.
  EXPECT_EQ(RetirerFacturesInachevees(dossier_), 7);
  std::string journal;
  plat::lireFichier(CheminJournal(), &journal);
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    EXPECT_EQ(Existe(c.nom), c.reste);
    // Every removed file not hidden by a leading dot is journalled by name under the removal
    // message.
    if (!c.reste && c.nom[0] != '.') {
      EXPECT_NE(journal.find(plat::chaine("Fichier de facture inachevée retiré"_w)),
                std::string::npos);
      EXPECT_NE(journal.find(c.nom), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace qv
