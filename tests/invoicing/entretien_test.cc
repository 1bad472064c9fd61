/*
 * Tests the upkeep of stored invoices: destroying a whole invoice or one part, moving it to the
 * bin and back, unlocking an invoice put in a lot, analysing its state and unloading an FSE from a
 * terminal. Each test starts from an invoice stored through StockerFacture, which leaves a .hif
 * descriptor, .fse and .dre parts, a dossier record and a cache line. SetUp points the Interface
 * directory at the module folder, where the Analyse test makes its Lots folder. Dialogs are
 * answered by a scripted UI that the tests install and remove. The last test stops each operation
 * at every file step in turn and checks that listing and a second run still agree.
 */
#include "invoicing/entretien.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "core/config.h"
#include "invoicing/cache.h"
#include "invoicing/index_dossiers.h"
#include "invoicing/listage.h"
#include "invoicing/stockage.h"
#include "invoicing/verrou.h"
#include "module/composition.h"
#include "platform/appels_fichiers.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "platform/texte.h"
#include "platform/ui.h"
#include "tests/dossier_module.h"
#include "tests/invoicing/facture_formatee.h"

namespace qv {
namespace {

using namespace plat::litteraux;

class Entretien : public ::testing::Test {
  // Public: the table rows of the tests below act on the fixture.
 public:
  // The module is rebuilt after its folder exists, then the Interface key is set before any
  // invoice is stored.
  void SetUp() override {
    ASSERT_TRUE(module_.creer("qv_entretien"));
    ReinitialiserModule();
    ASSERT_TRUE(EcrireCle("Répertoires"_w, "Interface", module_.chemin()));
    Nouveau("FSE");
  }
  // A fresh folder with an empty cache per call keeps the rows of a table from seeing each other's
  // files.
  void Nouveau(const std::string& nom) {
    dossier_ = module_.chemin() + "/" + nom;
    ASSERT_TRUE(plat::creerDossier(dossier_));
    ASSERT_TRUE(CacheCreerVide(dossier_));
  }
  // A stored invoice with its dossier record and cache entry.
  void Stocker(const std::string& numero = "000000042", bool fse = true, bool dre = true) {
    qvtest::FactureTest t;
    t.numero = numero;
    t.fse = fse;
    t.dre = dre;
    auto b = t.buffers();
    FactureAStocker f;
    f.facture = b.first;
    f.sortie = b.second;
    f.dossierAppelant = "DOS-" + numero;
    std::string n, err;
    ASSERT_TRUE(StockerFacture(dossier_, f, &n, &err)) << err;
  }
  bool Existe(const std::string& nom) const { return plat::existeFichier(dossier_ + "/" + nom); }
  // Reads a key of the invoice's own section in its descriptor; "\x01" as default tells an absent
  // key from an empty value, and the profile cache is emptied so writes made by the code under
  // test are seen.
  std::string Cle(const char* cle, const std::string& numero = "000000042") const {
    plat::viderCacheProfils();
    return plat::lireProfil(dossier_ + "/File" + numero + ".hif", numero, cle, "\x01",
                            plat::kProfilSansCoupure);
  }
  void Ecrire(const char* cle, const char* valeur) {
    ASSERT_TRUE(
        plat::ecrireProfil(dossier_ + "/File000000042.hif", "000000042", cle, valeur, nullptr));
  }
  std::string Cache() const {
    std::string c;
    plat::lireFichier(dossier_ + "/cache", &c);
    return c;
  }

  qvtest::DossierModule module_;
  std::string dossier_;
};

// Whole destruction leaves no file of the number, no index record, no cache line and no Lock file.
TEST_F(Entretien, DetruireUneFactureEntiere) {
  Stocker();
  ASSERT_TRUE(DetruireFacture(dossier_, "000000042", GenreDestruction::Facture));
  EXPECT_TRUE(plat::listerFichiers(dossier_, "File000000042.*").empty());
  std::string dossier;
  EXPECT_FALSE(IndexDossiers(dossier_).chercherNumero("000000042", &dossier));
  EXPECT_EQ(Cache().find("000000042"), std::string::npos);
  EXPECT_FALSE(Existe("Lock"));
}

// A part renamed to .fs_ belongs to a lot, so it and the descriptor stay; the .dre goes, ErreurDRE
// records "DRE éliminée", RegroupDRE is cleared, DansFSE is kept and the cache gets a new line.
TEST_F(Entretien, UnePartieEnLotResteEtLeDescripteurAussi) {
  Stocker();
  ASSERT_TRUE(
      plat::renommerFichier(dossier_ + "/File000000042.fse", dossier_ + "/File000000042.fs_"));
  Ecrire("DansFSE", "001");
  ASSERT_TRUE(DetruireFacture(dossier_, "000000042", GenreDestruction::Facture));
  EXPECT_TRUE(Existe("File000000042.fs_"));
  EXPECT_FALSE(Existe("File000000042.dre"));
  EXPECT_EQ(Cle("ErreurDRE"), "DRE éliminée"_w);
  EXPECT_EQ(Cle("RegroupDRE"), "");
  EXPECT_EQ(Cle("DansFSE"), "001");
  EXPECT_NE(Cache().find("000000042"), std::string::npos);  // its new line
}

TEST_F(Entretien, RefusDeDestruction) {
  const struct {
    const char* id;
    std::function<void(Entretien*)> preparer;
    GenreDestruction genre;
  } cas[] = {
      {"FSE reemise (n)", [](Entretien* e) { e->Ecrire("RéémissionFSE"_w.data(), "n"); },
       GenreDestruction::FSE},
      {"terminal", [](Entretien* e) { e->Ecrire("TLA", "T1"); }, GenreDestruction::Facture},
      {"sans partie, autres fichiers",
       [](Entretien* e) {
         ASSERT_TRUE(plat::supprimerFichier(e->dossier_ + "/File000000042.fse"));
         ASSERT_TRUE(plat::supprimerFichier(e->dossier_ + "/File000000042.dre"));
         ASSERT_TRUE(plat::remplacerFichier(e->dossier_ + "/File000000042.fs_", "x"));
       },
       GenreDestruction::Facture},
  };
  plat::UiScriptee ui;
  plat::fixerUi(&ui);
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    Nouveau(std::string("FSE-") + c.id);
    Stocker();
    c.preparer(this);
    // The terminal case shows a box mentioning "TLA T1", answered OK by the scripted UI.
    if (std::string(c.id) == "terminal") ui.attendreBoite("TLA T1", plat::IDOK);
    EXPECT_FALSE(DetruireFacture(dossier_, "000000042", c.genre));
    EXPECT_TRUE(Existe("File000000042.hif"));
  }
  // The scripted UI is removed so no later test answers dialogs through it.
  plat::fixerUi(nullptr);
}

// With both parts gone the descriptor alone is removed, and destroying a number that has no file
// at all still succeeds.
TEST_F(Entretien, LeDescripteurSeulEstRetire) {
  Stocker();
  for (const char* ext : {".fse", ".dre"})
    ASSERT_TRUE(plat::supprimerFichier(dossier_ + "/File000000042" + ext));
  ASSERT_TRUE(DetruireFacture(dossier_, "000000042", GenreDestruction::Facture));
  EXPECT_FALSE(Existe("File000000042.hif"));
  EXPECT_TRUE(DetruireFacture(dossier_, "000000043", GenreDestruction::Facture));  // nothing at all
}

TEST_F(Entretien, CorbeilleAllerEtRetour) {
  Stocker();
  std::string err;
  // DeplacerFacture returns 0 when moved, 2 when nothing is left to move and 1 when refused, with
  // the reason in |err|.
  ASSERT_EQ(DeplacerFacture(dossier_, "000000042", &err), 0) << err;
  EXPECT_FALSE(Existe("File000000042.hif"));
  EXPECT_TRUE(plat::existeFichier(dossier_ + "bak/File000000042.fse"));
  EXPECT_EQ(Cache().find("000000042"), std::string::npos);
  EXPECT_EQ(DeplacerFacture(dossier_, "000000042"), 2);
  // Called with the bin as source, the invoice is moved back into the FSE folder.
  ASSERT_EQ(DeplacerFacture(dossier_ + "BAK", "000000042", &err), 0) << err;
  EXPECT_TRUE(Existe("File000000042.hif"));
  // In a lot: refused. A number already in the destination: refused too.
  ASSERT_TRUE(plat::remplacerFichier(dossier_ + "/File000000042.fs_", "x"));
  EXPECT_EQ(DeplacerFacture(dossier_, "000000042"), 1);
  ASSERT_TRUE(plat::supprimerFichier(dossier_ + "/File000000042.fs_"));
  ASSERT_TRUE(plat::remplacerFichier(dossier_ + "bak/File000000042.hif", "[000000042]\r\n"));
  EXPECT_EQ(DeplacerFacture(dossier_, "000000042", &err), 1);
  EXPECT_TRUE(Existe("File000000042.hif"));
}

// Unlocking renames the .fs_ back to .fse and removes the lot and send keys, which then read as
// absent, while RegroupFSE stays.
TEST_F(Entretien, DeverrouillerRendLEtatNonEnvoye) {
  Stocker();
  ASSERT_TRUE(
      plat::renommerFichier(dossier_ + "/File000000042.fse", dossier_ + "/File000000042.fs_"));
  Ecrire("DansFSE", "001");
  Ecrire("EnvoiFSE", "202612130900");
  Ecrire("ErreurFSE", "0");
  Ecrire("Retour", "O");
  std::string err;
  ASSERT_TRUE(DeverrouillerFacture(dossier_, "000000042", &err)) << err;
  EXPECT_TRUE(Existe("File000000042.fse"));
  EXPECT_FALSE(Existe("File000000042.fs_"));
  for (const char* cle : {"DansFSE", "EnvoiFSE", "ErreurFSE", "Retour"})
    EXPECT_EQ(Cle(cle), "\x01") << cle;
  EXPECT_NE(Cle("RegroupFSE"), "\x01");
}

TEST_F(Entretien, Analyse) {
  Stocker();
  // A freshly stored invoice raises no flag.
  EXPECT_EQ(AnalyserFacture(dossier_, "000000042", false), 0);
  Ecrire("Date", "2026");
  Ecrire("DansFSE", "001");
  ASSERT_TRUE(plat::creerDossier(module_.chemin() + "/Lots"));
  ASSERT_TRUE(plat::remplacerFichier(module_.chemin() + "/Lots/File0001.hil",
                                     "[001]\r\nListe=000000041+000000043\r\n"));
  // The lot file lists 41 and 43 but not 42, so claiming lot 001 raises kAnalyseLot; a Date of
  // "2026" raises kAnalyseDate in both runs.
  EXPECT_EQ(AnalyserFacture(dossier_, "000000042", false), kAnalyseDate | kAnalyseLot);
  ASSERT_TRUE(plat::remplacerFichier(module_.chemin() + "/Lots/File0001.hil",
                                     "[001]\r\nListe=000000041+000000042\r\n"));
  EXPECT_EQ(AnalyserFacture(dossier_, "000000042", false), kAnalyseDate);
}

TEST_F(Entretien, DechargementDUnTerminal) {
  plat::UiScriptee ui;
  plat::fixerUi(&ui);
  // The first FSE of number 7 is stored, and its descriptor records the type SESAM.
  FSETerminal f{"000000007", "12345678", qvtest::OctetsFSE(3, 'C')};
  ASSERT_TRUE(DechargerFSETerminal(dossier_, "T1", &f));
  EXPECT_EQ(Cle("Type", "000000007"), "SESAM");
  Ecrire("x", "y");  // any descriptor key: the test only needs the file
  ASSERT_TRUE(
      plat::ecrireProfil(dossier_ + "/File000000007.hif", "000000007", "RegroupFSE", "K", nullptr));
  // The same FSE again, apart from its "A" and "B" records: dropped.
  FSETerminal meme{"000000007", "12345678", std::string(128, 'A') + qvtest::OctetsFSE(3, 'C')};
  ui.attendreBoite("identique", plat::IDOK);
  ASSERT_TRUE(DechargerFSETerminal(dossier_, "T1", &meme));
  EXPECT_TRUE(meme.abandonnee);
  // Another FSE with the same number: set aside in the bin.
  FSETerminal autre{"000000007", "12345678", qvtest::OctetsFSE(2, 'K')};
  ui.attendreBoite("faux doublon", plat::IDOK);
  ASSERT_TRUE(DechargerFSETerminal(dossier_, "T1", &autre));
  EXPECT_TRUE(autre.marqueeX);
  EXPECT_EQ(plat::lireProfil(dossier_ + "bak/File000000007.hif", "000000007", "ErreurFSE", "", 64),
            "faux doublon TLA");
  std::string err;
  // Fails if a scripted box was not shown as expected.
  EXPECT_TRUE(ui.verifier(&err)) << err;
  plat::fixerUi(nullptr);
}

// Deleting, moving and unlocking stopped at any file operation leave an
// invoice that lists as it reads, and that the same operation run again
// finishes.
TEST_F(Entretien, UnArretAChaqueEtapeSeFinitEnRecommencant) {
  const struct {
    const char* id;
    std::function<bool(const std::string&)> faire;
    std::function<void(Entretien*)> verifier;
  } operations[] = {
      {"detruire",
       [](const std::string& d) {
         return DetruireFacture(d, "000000042", GenreDestruction::Facture);
       },
       [](Entretien* e) {
         EXPECT_TRUE(plat::listerFichiers(e->dossier_, "File000000042.*").empty());
       }},
      {"deplacer", [](const std::string& d) { return DeplacerFacture(d, "000000042") == 0; },
       [](Entretien* e) {
         EXPECT_FALSE(e->Existe("File000000042.hif"));
         EXPECT_TRUE(plat::existeFichier(e->dossier_ + "bak/File000000042.hif"));
       }},
      {"deverrouiller", [](const std::string& d) { return DeverrouillerFacture(d, "000000042"); },
       [](Entretien* e) {
         EXPECT_TRUE(e->Existe("File000000042.fse"));
         EXPECT_EQ(e->Cle("DansFSE"), "\x01");
       }},
  };
  for (const auto& op : operations) {
    bool fini = false;
    // |rang| picks the file operation at which the run stops; the loop ends at the first rank the
    // operation never reaches, capped at 100.
    for (uint64_t rang = 1; !fini && rang < 100; ++rang) {
      SCOPED_TRACE(std::string(op.id) + " " + std::to_string(rang));
      Nouveau(std::string(op.id) + std::to_string(rang));
      Stocker();
      // Unlocking needs an invoice in a lot, so its part is renamed to .fs_ and DansFSE set first.
      if (std::string(op.id) == "deverrouiller") {
        ASSERT_TRUE(plat::renommerFichier(dossier_ + "/File000000042.fse",
                                          dossier_ + "/File000000042.fs_"));
        Ecrire("DansFSE", "001");
      }
      {
        plat::PorteePanneFichiers panne({plat::PanneFichiers::Effet::Arret, rang});
        op.faire(dossier_);
        fini = plat::operationEnPanne() == 0;
      }
      plat::viderCacheProfils();
      // Lock state held in the process is reset, as is the profile cache, before listing and
      // running again.
      ReinitialiserVerrous();
      Listage l;
      ASSERT_TRUE(ListerDossier(dossier_, "hif", &l));
      // The listing shows the invoice row exactly when its descriptor still exists, whatever step
      // the run stopped at.
      EXPECT_EQ(l.texte.find("000000042  ") != std::string::npos, Existe("File000000042.hif"));
      // A second run, without faults, finishes the work.
      if (!fini && Existe("File000000042.hif")) {
        EXPECT_TRUE(op.faire(dossier_));
      }
      // An unlock whose descriptor is gone has nothing to check; the other operations are always
      // checked.
      if (Existe("File000000042.hif") || std::string(op.id) != "deverrouiller") op.verifier(this);
    }
    EXPECT_TRUE(fini) << op.id;
  }
}

}  // namespace
}  // namespace qv
