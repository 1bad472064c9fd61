/*
 * Checks lot formatting. NettoyerTransmission reduces text to the transmission character set, and
 * the series helpers pick each lot's indicator. PasseFormaterLot takes waiting invoices
 * (File<n>.fse with a .hif descriptor), hands them to a formatter that is replaced here by a test
 * double, stores File0NNN.lot with its .hil descriptor, and leaves each invoice as .fs_ with
 * DansFSE naming its lot. LotsDeCentre adds a health-centre professional whose group-15 values
 * come from CS.par and whose card is read again before signing. The crash tests stop at each file
 * operation, both in this process and in a child process. They then use VerifierCoherence to check
 * that every invoice is either waiting or in exactly one stored lot. The check runs both before
 * and after the En_cours.hix marker lets the next pass resume or undo the interrupted lot.
 */
#include "teletrans/lots.h"

#include <filesystem>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "cards/cps.h"
#include "cards/images.h"
#include "cards/praticien.h"
#include "core/config.h"
#include "core/interaction.h"
#include "invoicing/empreintes.h"
#include "logs/journal.h"
#include "logs/trace.h"
#include "module/composition.h"
#include "platform/appels_fichiers.h"
#include "platform/fichiers.h"
#include "platform/processus.h"
#include "platform/profil.h"
#include "teletrans/numeros.h"
#include "tests/dossier_module.h"
#include "tests/invoicing/facture_fixture.h"
#include "tests/teletrans/fixture_lots.h"

namespace qv {
namespace {

using namespace plat::litteraux;

// Letters are uppercased and accented letters lose their accent, whether the byte comes from
// Windows-1252 or DOS 850; characters outside the set, such as "-" or "'", become a space.
TEST(Nettoyage, JeuDeCaracteresDeTransmission) {
  const struct {
    std::string_view entree, sortie;
  } cas[] = {
      {"ABC 123", "ABC 123"},
      {"abc", "ABC"},
      {"\xE9t\xE9", "ETE"},          // été, Windows-1252
      {"\x82t\x82", "ETE"},          // été, DOS 850
      {"\xE0\xEE\xF4\xFB", "AIOU"},  // àîôû
      {"a-b", "A B"},                // "-" less 32 is not allowed
      {"O'NEIL", "O NEIL"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.sortie);
    EXPECT_EQ(NettoyerTransmission(c.entree), c.sortie);
  }
}

TEST(Series, Indicateurs) {
  // A long series goes 5 (first), 4 (middle), 6 (last), and a lone lot is 7; the second argument
  // turns a lone lot into 3.
  EXPECT_EQ(IndicateurSerie(Serie::Premier, false), 5);
  EXPECT_EQ(IndicateurSerie(Serie::Milieu, false), 4);
  EXPECT_EQ(IndicateurSerie(Serie::Dernier, false), 6);
  EXPECT_EQ(IndicateurSerie(Serie::Unique, false), 7);
  EXPECT_EQ(IndicateurSerie(Serie::Unique, true), 3);
  // With nothing left after the selection, a first lot becomes a lone one and a middle lot becomes
  // the last; after a last lot, the next lot starts a new series.
  EXPECT_EQ(SerieApresSelection(Serie::Premier, 0), Serie::Unique);
  EXPECT_EQ(SerieApresSelection(Serie::Milieu, 0), Serie::Dernier);
  EXPECT_EQ(SerieApresSelection(Serie::Milieu, 3), Serie::Milieu);
  EXPECT_EQ(SerieApresLot(Serie::Premier), Serie::Milieu);
  EXPECT_EQ(SerieApresLot(Serie::Dernier), Serie::Premier);
}

class FormatageLots : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(f_.creer("qv_lots"));
    ReinitialiserLots();
    qvtest::AppelsLots().clear();
    // The double records each call in AppelsLots with its invoice count and indicator, so tests
    // can read what the library was given.
    FixerFormateurLot(qvtest::FormateurLotFactice);
    factures_ = f_.dossierFactures();
    lots_ = RepertoireTravail("Lots");
    ASSERT_TRUE(qvtest::TablesLots());
    ASSERT_TRUE(EcrireCle("PS", "Identifiant", "12345678"));
    ASSERT_TRUE(EcrireCle("Paramètres"_w, "Date_du_jour", "20260110"));
    ASSERT_TRUE(EcrireCle("Paramètres"_w, "Code_au_lecteur", "O"));
    ASSERT_TRUE(EcrireCle("Paramètres"_w, "Type_log", "E"));
  }
  void TearDown() override { ReinitialiserLots(); }

  std::string Cle(const std::string& fichier, const std::string& section, const char* cle) {
    // The cache is cleared so each read sees the disk as the pass left it.
    plat::viderCacheProfils();
    return plat::lireProfil(fichier, section, cle, "", 10000);
  }
  // NumeroFacture pads to nine digits, so invoice 1 is File000000001.hif.
  std::string Hif(int n) { return factures_ + "/File" + NumeroFacture(std::to_string(n)) + ".hif"; }
  std::string Numero(int n) { return NumeroFacture(std::to_string(n)); }
  bool Existe(const std::string& nom) { return plat::existeFichier(factures_ + "/" + nom); }

  // Runs passes until nothing is left; the lots made.
  std::vector<std::string> Tout() {
    std::vector<std::string> faits;
    for (int i = 0; i < 100; ++i) {
      std::string lot;
      IssueLot r = PasseFormaterLot(&lot);
      if (r != IssueLot::Formate) break;
      faits.push_back(lot);
    }
    return faits;
  }

  qvtest::FixtureFacture f_;
  std::string factures_, lots_;
};

TEST_F(FormatageLots, DossierVideRienAFaire) {
  EXPECT_EQ(PasseFormaterLot(), IssueLot::Rien);
  EXPECT_TRUE(qvtest::AppelsLots().empty());
}

// A fresh install has no invoice folder yet: nothing to do, not an error.
TEST_F(FormatageLots, SansDossierDesFacturesRienAFaire) {
  std::error_code ec;
  std::filesystem::remove_all(factures_, ec);
  ASSERT_FALSE(plat::existeDossier(factures_));
  EXPECT_EQ(PasseFormaterLot(), IssueLot::Rien);
  EXPECT_TRUE(qvtest::AppelsLots().empty());
}

TEST_F(FormatageLots, MilleDeuxCentsFacturesEnTroisLots) {
  // With a limit of 500 per lot, 1200 invoices give lots of 500, 500 and 200 with indicators 5, 4
  // and 6, and the FSE counter in Numero.rpl ends at 003.
  ASSERT_TRUE(EcrireCle("SESAM-Vitale", "NBMAX_FSE_LOT", "500"));
  for (int n = 1; n <= 1200; ++n) ASSERT_TRUE(qvtest::FactureEnAttente(factures_, n));
  EXPECT_EQ(Tout(), (std::vector<std::string>{"001", "002", "003"}));
  const auto& a = qvtest::AppelsLots();
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[0].factures, 500);
  EXPECT_EQ(a[1].factures, 500);
  EXPECT_EQ(a[2].factures, 200);
  EXPECT_EQ(a[0].indicateur, "5");
  EXPECT_EQ(a[1].indicateur, "4");
  EXPECT_EQ(a[2].indicateur, "6");
  EXPECT_TRUE(plat::listerFichiers(factures_, "*.fse").empty());
  EXPECT_EQ(plat::listerFichiers(factures_, "*.fs_").size(), 1200u);
  EXPECT_EQ(Cle(Hif(1200), Numero(1200), "DansFSE"), "003");
  EXPECT_EQ(Cle(Hif(1200), Numero(1200), "NbFact_lotFSE"), "200");
  EXPECT_EQ(Cle(lots_ + "/Numero.rpl", "SESAM-Vitale", "Numero_Lots_FSE"), "003");
}

TEST_F(FormatageLots, UneFactureSeuleIndicateurSept) {
  // A single invoice is a lone lot, so its indicator is 7.
  ASSERT_TRUE(qvtest::FactureEnAttente(factures_, 7));
  ASSERT_TRUE(EcrireCle("Paramètres"_w, "Export_Lots", "O"));
  std::string lot;
  ASSERT_EQ(PasseFormaterLot(&lot), IssueLot::Formate);
  std::string par;
  ASSERT_TRUE(plat::lireFichier(CheminInterface("Lots.par"), &par));
  // Export_Lots adds a Lots.par line of date, lot, "F" and the invoice number.
  EXPECT_EQ(par, "20260110,001,F," + Numero(7) + "\r\n");
  ASSERT_EQ(qvtest::AppelsLots().size(), 1u);
  EXPECT_EQ(qvtest::AppelsLots()[0].indicateur, "7");
  const std::string hil = lots_ + "/File0001.hil";
  EXPECT_EQ(Cle(hil, "Type", "Format"), "Standard");
  EXPECT_EQ(Cle(hil, "001", "Liste"), Numero(7));
  EXPECT_EQ(Cle(hil, "001", "NbFact"), "1");
  EXPECT_EQ(Cle(hil, "001", "Date").substr(0, 8), "20260110");
  EXPECT_EQ(Cle(hil, "001", "NumDest"), "00000001751751");
  EXPECT_EQ(Cle(hil, "001", "Regroup"), qvtest::kRegroupFSE);
  EXPECT_EQ(Cle(hil, "001", "Info"), "Regime general CPAM de Paris");
  std::string octets;
  ASSERT_TRUE(plat::lireFichier(lots_ + "/File0001.lot", &octets));
  // The double writes "LOT" followed by the lot number and then the invoice bytes, and the
  // descriptor keeps the SHA-256 of those bytes as 64 hex characters.
  EXPECT_EQ(octets, "LOT001" + qvtest::OctetsFacture(Numero(7)));
  EXPECT_EQ(Cle(hil, "001", "SHA256Lot").size(), 64u);
  // The marker is removed once the lot is stored, and the second pass finds nothing left to do.
  EXPECT_FALSE(plat::existeFichier(lots_ + "/En_cours.hix"));
  EXPECT_EQ(PasseFormaterLot(), IssueLot::Rien);
}

TEST_F(FormatageLots, FSEEtDREFontChacuneLeursLots) {
  ASSERT_TRUE(qvtest::FactureEnAttente(factures_, 1));
  ASSERT_TRUE(qvtest::FactureEnAttente(factures_, 2, true));
  // A DRE invoice goes in its own lot under a separate counter that starts at "AAA", so
  // File0AAA.lot sits beside lot 001.
  EXPECT_EQ(Tout(), (std::vector<std::string>{"001", "AAA"}));
  EXPECT_TRUE(plat::existeFichier(lots_ + "/File0AAA.lot"));
  EXPECT_EQ(Cle(lots_ + "/File0AAA.hil", "AAA", "Adresse"), "DRE.OR0123456789@amc.demo.invalid");
  EXPECT_EQ(Cle(Hif(2), Numero(2), "DansDRE"), "AAA");
  std::string ombre;
  ASSERT_TRUE(plat::lireFichier(lots_ + "/Numeroc.rpl", &ombre));
  // Numeroc.rpl holds the DRE counter with no trailing line break.
  EXPECT_EQ(ombre, "[SESAM-Vitale]\r\nNumero_Lots_DRE=AAA");
}

// Each invoice of the folder, what the selection does with it, and what the
// extended journal says.
TEST_F(FormatageLots, FiltreDeSelection) {
  // Validation and Verification_Dossier_Lots make the selection reject invoices 4 and 5.
  ASSERT_TRUE(EcrireCle("Paramètres"_w, "Validation", "O"));
  ASSERT_TRUE(EcrireCle("Paramètres"_w, "Verification_Dossier_Lots", "O"));
  const struct {
    int n;
    std::vector<std::pair<std::string, std::string>> cles;
    bool descripteur;
    const char* issue;  // "lot", "attente" (.fse stays), "cote" (.fs_ without lot)
    const char* journal;
  } cas[] = {
      {1, {}, true, "lot", "formatage lot de FSE"},
      {2, {{"Type", "TLA"}}, true, "attente", nullptr},
      {3, {{"Type", "DESYNCHRO"}}, true, "attente", nullptr},
      {4, {{"Validation", "N"}}, true, "cote", ">>> facture non validée"},
      {5, {{"Dossier", "-"}}, true, "cote", ">>> facture sans dossier"},
      // No descriptor: a store under way or cut short; never touched.
      {6, {}, false, "attente", ">>> fichier .fse ou .dre parasite causant erreur de formatage"},
      {7, {{"NumPS", "87654321"}}, true, "attente", nullptr},
      {8, {{"RegroupFSE", "-"}}, true, "attente", nullptr},
      {9, {{"RegroupFSE", "02123TP123456789FSEU   R"}}, true, "attente", nullptr},
      {10, {{"Incident", "F0A1"}}, true, "attente", nullptr},
      {11, {}, true, "lot", nullptr},
  };
  for (const auto& c : cas)
    ASSERT_TRUE(qvtest::FactureEnAttente(factures_, c.n, false, c.cles, c.descripteur));
  std::string lot;
  ASSERT_EQ(PasseFormaterLot(&lot), IssueLot::Formate);
  std::string journal;
  plat::lireFichier(CheminJournal(), &journal);
  for (const auto& c : cas) {
    SCOPED_TRACE(c.n);
    const std::string nom = "File" + Numero(c.n);
    const std::string issue = std::string(c.issue);
    EXPECT_EQ(Existe(nom + ".fse"), issue == "attente");
    EXPECT_EQ(Existe(nom + ".fs_"), issue != "attente");
    EXPECT_EQ(Cle(Hif(c.n), Numero(c.n), "DansFSE"), issue == "lot" ? "001" : "");
    if (c.journal) {
      // The journal is written in Windows-1252, so the expected UTF-8 text is converted before
      // searching.
      EXPECT_NE(journal.find(plat::utf8VersCp1252(c.journal)), std::string::npos);
    }
  }
  EXPECT_EQ(Cle(Hif(4), Numero(4), "ErreurFSE"), plat::chaine("Facture non validée"_w));
  // The invoice with an incident travels alone, the other key in its own lot.
  EXPECT_EQ(Tout(), (std::vector<std::string>{"002", "003"}));
  EXPECT_EQ(Cle(lots_ + "/File0002.hil", "002", "Liste"), Numero(9));
  EXPECT_EQ(Cle(lots_ + "/File0003.hil", "003", "Liste"), Numero(10));
}

TEST_F(FormatageLots, RefusQuiArretentLaPasse) {
  const struct {
    const char* id;
    std::vector<std::pair<std::string, std::string>> cles;
  } cas[] = {
      {"date posterieure", {{"Date", "202601110000"}}},
      {"deja en lot", {{"DansFSE", "009"}}},
      {"empreinte", {{"SHA256FSE", std::string(64, 'a')}}},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    ASSERT_TRUE(qvtest::FactureEnAttente(factures_, 1, false, c.cles));
    EXPECT_EQ(PasseFormaterLot(), IssueLot::Echec);
    EXPECT_TRUE(Existe("File000000001.fse"));  // unattended: the neutralisation was declined
    EXPECT_TRUE(qvtest::AppelsLots().empty());
    // DernierLot stays 0, so a refused pass uses no lot number.
    EXPECT_EQ(DernierLot(lots_, GenreLot::FSE), 0);
  }
}

TEST_F(FormatageLots, NumeroEncoreEnAttenteRefuse) {
  ASSERT_TRUE(plat::creerDossier(lots_));
  // Lot 001 has been sent but has no Erreur key, so its number is still awaiting an answer and
  // cannot be given to a new lot.
  ASSERT_TRUE(plat::remplacerFichier(lots_ + "/File0001.hil",
                                     "[001]\r\nRegroup=R\r\nEnvoi=202601011200\r\n"));
  ASSERT_TRUE(qvtest::FactureEnAttente(factures_, 1));
  EXPECT_EQ(PasseFormaterLot(), IssueLot::Echec);
  EXPECT_TRUE(Existe("File000000001.fse"));
  EXPECT_EQ(DernierLot(lots_, GenreLot::FSE), 0);
}

TEST_F(FormatageLots, UnEchecDeLaBibliothequeMarqueLesFactures) {
  for (int n = 1; n <= 3; ++n) ASSERT_TRUE(qvtest::FactureEnAttente(factures_, n));
  // The double's return value is written as the hex text of the Incident key of invoice 2.
  FixerFormateurLot(
      [](std::string_view, std::string_view, std::string*) -> uint16_t { return 0xF0A1; });
  EXPECT_EQ(PasseFormaterLot(), IssueLot::Echec);
  EXPECT_EQ(Cle(Hif(2), Numero(2), "Incident"), "F0A1");
  // The lot that was not made has no descriptor; the marker names it.
  EXPECT_FALSE(plat::existeFichier(lots_ + "/File0001.hil"));
  // The marker is left so that the next pass knows which lot number was under way.
  EXPECT_TRUE(plat::existeFichier(lots_ + "/En_cours.hix"));
  // The next pass undoes the interrupted lot, then retries each invoice alone.
  FixerFormateurLot(qvtest::FormateurLotFactice);
  EXPECT_EQ(Tout().size(), 3u);
  EXPECT_FALSE(plat::existeFichier(lots_ + "/File0001.lot"));
  EXPECT_FALSE(plat::existeFichier(lots_ + "/File0001.hil"));
  // Invoice 1 ends in lot 002, so number 001, which was used by the failed lot, is not given
  // again.
  EXPECT_EQ(Cle(Hif(1), Numero(1), "DansFSE"), "002");
}

TEST_F(FormatageLots, LeCodePorteurNAtteintJamaisLaTrace) {
  // With Code_au_lecteur=N, the code is taken from g_interaction.parametre rather than from the
  // reader.
  ASSERT_TRUE(EcrireCle("Paramètres"_w, "Code_au_lecteur", "N"));
  ASSERT_TRUE(qvtest::FactureEnAttente(factures_, 1));
  std::string trace, recu;
  InstallerSortieTrace([&](std::string_view l) { trace += l; });
  FixerFormateurLot([&](std::string_view code, std::string_view e, std::string* s) {
    recu = std::string(code);
    return qvtest::FormateurLotFactice(code, e, s);
  });
  g_interaction.parametre = "4821";
  EXPECT_EQ(PasseFormaterLot(), IssueLot::Formate);
  InstallerSortieTrace({});
  EXPECT_EQ(recu, "4821");
  // After the pass the parameter no longer starts with the code, and the trace shows only "****"
  // in its place.
  EXPECT_NE(g_interaction.parametre.substr(0, 4), "4821");
  EXPECT_NE(trace.find("Code porteur PS: ****"), std::string::npos);
  EXPECT_EQ(trace.find("4821"), std::string::npos);
}

TEST_F(FormatageLots, BibliothequeDeCentreDeSantePourUnLiberal) {
  ASSERT_TRUE(qvtest::FactureEnAttente(factures_, 1));
  // The formatter's return code here makes the pass fail without an Incident on the invoice.
  FixerFormateurLot(
      [](std::string_view, std::string_view, std::string*) -> uint16_t { return 0xB00F; });
  EXPECT_EQ(PasseFormaterLot(), IssueLot::Echec);
  EXPECT_EQ(Cle(Hif(1), Numero(1), "Incident"), "");  // a set-up fault, not the invoice's
  // The series does not advance when no lot was made.
  EXPECT_EQ(SerieCourante(), Serie::Premier);
}

// ---- Health centres -------------------------------------------------------------------------

// A salaried professional of a health centre: the third character of the
// billing number is "0".
DefinitionPS PraticienDeCentre(std::string numero = "75012345", std::string adeli = "8100012345") {
  // The default number "75012345" has "0" as its third character; tests pass another numero or
  // adeli to describe a different card.
  DefinitionPS d;
  d.nom = "MARTIN";
  d.prenom = "ALICE";
  d.numero = std::move(numero);
  d.cle = "6";
  d.convention = "1";
  d.specialite = "01";
  d.zoneTarifaire = "30";
  d.zoneIK = "1";
  d.modeExercice = "1";
  d.adeli = std::move(adeli);
  return d;
}

class LotsDeCentre : public FormatageLots {
 protected:
  void SetUp() override {
    FormatageLots::SetUp();
    // The card image is built from PraticienDeCentre, and the PS keys are written to match it so
    // that the checks pass until a case changes one of them.
    g_cartes.cps = NouveauTampon(4096);
    ASSERT_TRUE(ConstruireImagePS(PraticienDeCentre(), &g_cartes.cps));
    g_cartes.cpsDeCarte = true;
    ASSERT_TRUE(EcrireCle("PS", "Identifiant", "75012345"));
    ASSERT_TRUE(EcrireCle("PS", "Numéro"_w, "75012345"));
    ASSERT_TRUE(EcrireCle("PS", "Code_convention", "1"));
    ASSERT_TRUE(EcrireCle("PS", "Code_spécialité"_w, "01"));
    ASSERT_TRUE(plat::remplacerFichier(CheminFichierProgramme("CS.par"),
                                       "[Centre]\r\nNom=CENTRE\r\nCategorie=1\r\n"
                                       "Statut_juridique=2\r\nMode_fixation_tarifs=3\r\n"));
    ASSERT_TRUE(qvtest::FactureEnAttente(factures_, 1, false, {{"NumPS", "75012345"}}));
    relue_ = PraticienDeCentre();
    // The re-reader counts its calls and builds the image from relue_, returning 0xF000 if that
    // fails; each case sets relue_ to the card that is "in the reader".
    FixerRelecteurCps([this](std::string_view, std::string* image) -> uint16_t {
      ++relectures_;
      TamponSsv t;
      if (!ConstruireImagePS(relue_, &t)) return 0xF000;
      *image = t.octets;
      return 0;
    });
    // The lot input given to the library is kept in entree_ so its fields can be inspected.
    FixerFormateurLot([this](std::string_view code, std::string_view e, std::string* sortie) {
      entree_ = std::string(e);
      return qvtest::FormateurLotFactice(code, e, sortie);
    });
  }
  // A refusal writes its message and title into the Erreur section of Erreurs.par.
  std::string Erreur(const char* cle) { return Cle(CheminInterface("Erreurs.par"), "Erreur", cle); }

  DefinitionPS relue_;  // the card in the reader when the lot is signed
  int relectures_ = 0;
  std::string entree_;  // the lot input the library was given
};

// The centre's values go in group 15, each overridden by the centre number's
// own section; the card that signs is read again and checked.
TEST_F(LotsDeCentre, LeGroupeQuinzeVientDeCSPar) {
  // The section named after the centre number overrides Categorie (1 becomes 4), while
  // Statut_juridique 2 and Mode_fixation_tarifs 3 come from [Centre].
  ASSERT_TRUE(plat::ajouterAuFichier(CheminFichierProgramme("CS.par"),
                                     "[75012345]\r\nCatégorie=4\r\nCode_convention=1\r\n"_w));
  ASSERT_EQ(PasseFormaterLot(), IssueLot::Formate);
  // The signing card is read exactly once per pass.
  EXPECT_EQ(relectures_, 1);
  EXPECT_EQ(qvtest::ChampEntree(entree_, kGroupeCentreLot, 1), "4");
  EXPECT_EQ(qvtest::ChampEntree(entree_, kGroupeCentreLot, 2), "2");
  EXPECT_EQ(qvtest::ChampEntree(entree_, kGroupeCentreLot, 3), "3");
  EXPECT_EQ(qvtest::ChampEntree(entree_, 8, 6), "TE");
  EXPECT_TRUE(Existe("File000000001.fs_"));
}

// Each refusal stops the pass before the library with its box; the invoice
// waits, and once the fault is mended the next pass makes the lot.
TEST_F(LotsDeCentre, ParametrageIncompletOuCarteSubstituee) {
  const struct {
    const char* id;
    std::string cs;  // CS.par ("": unchanged)
    const char* convention;
    const char* specialite;
    DefinitionPS relue;
    std::string message, titre;
  } cas[] = {
      {"sans categorie", "[Centre]\r\nStatut_juridique=2\r\n", "1", "01", PraticienDeCentre(),
       plat::chaine("Paramétrage du Centre de Santé incomplet (Catégorie)"_w),
       "Erreur utilisateur"},
      {"sans CS.par", "-", "1", "01", PraticienDeCentre(),
       plat::chaine("Paramétrage du Centre de Santé incomplet (Catégorie)"_w),
       "Erreur utilisateur"},
      {"convention par defaut", "", "", "01", PraticienDeCentre(),
       plat::chaine("PS en Centre de Santé non paramétré"_w), "Formatage des lots interrompu"},
      {"convention 9", "", "9", "01", PraticienDeCentre(),
       plat::chaine("PS en Centre de Santé non paramétré"_w), "Formatage des lots interrompu"},
      {"specialite 99", "", "1", "99", PraticienDeCentre(),
       plat::chaine("PS en Centre de Santé non paramétré"_w), "Formatage des lots interrompu"},
      {"autre situation", "", "1", "01", PraticienDeCentre("75012346"),
       plat::chaine("Carte CPS substituée"_w), "Formatage des lots"},
      {"autre porteur", "", "1", "01", PraticienDeCentre("75012345", "8100099999"),
       plat::chaine("Carte CPS substituée"_w), "Formatage des lots"},
  };
  const std::string cs = CheminFichierProgramme("CS.par");
  std::string csBon;
  ASSERT_TRUE(plat::lireFichier(cs, &csBon));
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    std::string e;
    (void)plat::supprimerFichier(CheminInterface("Erreurs.par"), &e);
    // "-" deletes CS.par and "" leaves it as it is; any other text replaces it.
    if (c.cs == "-") {
      ASSERT_TRUE(plat::supprimerFichier(cs));
    }
    if (!c.cs.empty() && c.cs != "-") {
      ASSERT_TRUE(plat::remplacerFichier(cs, c.cs));
    }
    ASSERT_TRUE(EcrireCle("PS", "Code_convention", c.convention));
    ASSERT_TRUE(EcrireCle("PS", "Code_spécialité"_w, c.specialite));
    relue_ = c.relue;
    // The cache is cleared so the pass reads the keys just written.
    plat::viderCacheProfils();
    EXPECT_EQ(PasseFormaterLot(), IssueLot::Echec);
    EXPECT_TRUE(qvtest::AppelsLots().empty());
    EXPECT_EQ(Erreur("Message"), c.message);
    EXPECT_EQ(Erreur("Titre"), c.titre);
    EXPECT_TRUE(Existe("File000000001.fse"));
    EXPECT_EQ(SerieCourante(), Serie::Premier);
    // Mended.
    ASSERT_TRUE(plat::remplacerFichier(cs, csBon));
    ASSERT_TRUE(EcrireCle("PS", "Code_convention", "1"));
    ASSERT_TRUE(EcrireCle("PS", "Code_spécialité"_w, "01"));
    relue_ = PraticienDeCentre();
  }
  // With everything mended, the same waiting invoice goes into a lot, and DansFSE names that lot.
  plat::viderCacheProfils();
  std::string lot;
  ASSERT_EQ(PasseFormaterLot(&lot), IssueLot::Formate);
  EXPECT_TRUE(Existe("File000000001.fs_"));
  EXPECT_EQ(Cle(Hif(1), Numero(1), "DansFSE"), lot);
}

// ---- Crashes ---------------------------------------------------------------------------------

// Every invoice is either waiting (.fse, no lot) or set aside in exactly one
// stored lot (a .lot with its whole descriptor) that lists it. Right after a
// crash a .lot may still lack its descriptor: no invoice is in it, and once
// the next pass has run none is left.
void VerifierCoherence(const std::string& factures, const std::string& lots, int nombre,
                       bool repris) {
  // A lot descriptor is whole or absent: its lot's section with the digest
  // of a lot file that is there.
  for (const std::string& nom : plat::listerFichiers(lots, "*.hil")) {
    // "File0001.hil".substr(5, 3) gives "001", the lot's section name.
    const std::string lot = nom.substr(5, 3);
    std::string octets, lotOctets;
    ASSERT_TRUE(plat::lireFichier(lots + "/" + nom, &octets)) << nom;
    const plat::DocumentProfil d = plat::DocumentProfil::analyser(octets);
    ASSERT_TRUE(d.sectionExiste(lot)) << nom << " holds no lot";
    const std::string* sha = d.valeur(lot, "SHA256Lot");
    ASSERT_TRUE(sha && sha->size() == 64u) << nom << " incomplete";
    // The lot file may be .lot or .lo_, and the digest must match whichever is found.
    ASSERT_TRUE(plat::lireFichier(lots + "/File0" + lot + ".lot", &lotOctets) ||
                plat::lireFichier(lots + "/File0" + lot + ".lo_", &lotOctets))
        << nom << " without its lot";
    EXPECT_EQ(*sha, EmpreinteSha256(lotOctets)) << nom;
  }
  std::map<std::string, std::string> lotDe;
  for (const std::string& nom : plat::listerFichiers(lots, "*.lot")) {
    const std::string lot = nom.substr(5, 3);
    plat::viderCacheProfils();
    const std::string hil = lots + "/File0" + lot + ".hil";
    // A .lot without a whole descriptor is tolerated only before resuming; such a lot's Liste is
    // not counted.
    if (plat::lireProfil(hil, lot, "SHA256Lot", "", 100).size() != 64u) {
      ASSERT_FALSE(repris) << lot << " left without its descriptor";
      continue;
    }
    for (const std::string& n : DecouperListe(plat::lireProfil(hil, lot, "Liste", "", 10000))) {
      // An invoice listed by two stored lots fails at once.
      ASSERT_EQ(lotDe.count(n), 0u) << n << " in two lots";
      lotDe[n] = lot;
    }
  }
  std::string marque;
  // The marker starts with "[" and the lot number, so substr(1, 3) turns "[001]..." into "001".
  if (plat::lireFichier(lots + "/En_cours.hix", &marque)) marque = marque.substr(1, 3);
  for (int i = 1; i <= nombre; ++i) {
    const std::string n = NumeroFacture(std::to_string(i));
    const bool attente = plat::existeFichier(factures + "/File" + n + ".fse");
    const bool cote = plat::existeFichier(factures + "/File" + n + ".fs_");
    // A file must exist as exactly one of .fse and .fs_.
    ASSERT_NE(attente, cote) << n;
    const std::string dans =
        plat::lireProfil(factures + "/File" + n + ".hif", n, "DansFSE", "", 10);
    if (attente && lotDe.count(n) == 1) {
      // Only the lot whose storing was cut short, and only until the next pass.
      EXPECT_FALSE(repris) << n;
      EXPECT_EQ(lotDe[n], marque) << n;
      EXPECT_TRUE(dans.empty() || dans == marque) << n;
    } else if (attente) {
      // A waiting invoice outside any lot must carry no DansFSE.
      EXPECT_EQ(dans, "") << n;
    } else {
      ASSERT_EQ(lotDe.count(n), 1u) << n << " set aside without a lot";
      // A set-aside invoice must be listed by exactly one lot and name that lot in DansFSE.
      EXPECT_EQ(dans, lotDe[n]) << n;
    }
  }
}

TEST_F(FormatageLots, UnArretAChaqueEtapeNePerdNiNeDoubleAucuneFacture) {
  constexpr int kFactures = 3;
  for (uint64_t rang = 1;; ++rang) {
    SCOPED_TRACE(rang);
    // Each rank starts from a new folder and fresh lot state, so a stop at one rank cannot leak
    // into the next.
    ASSERT_TRUE(f_.creer("qv_lots_arret"));
    ReinitialiserLots();
    FixerFormateurLot(qvtest::FormateurLotFactice);
    factures_ = f_.dossierFactures();
    lots_ = RepertoireTravail("Lots");
    ASSERT_TRUE(qvtest::TablesLots());
    ASSERT_TRUE(EcrireCle("PS", "Identifiant", "12345678"));
    ASSERT_TRUE(EcrireCle("Paramètres"_w, "Code_au_lecteur", "O"));
    for (int n = 1; n <= kFactures; ++n) ASSERT_TRUE(qvtest::FactureEnAttente(factures_, n));
    // Invoice 9 has no valid grouping and stays waiting; it is outside the 1 to 3 range that
    // VerifierCoherence checks.
    ASSERT_TRUE(qvtest::FactureEnAttente(factures_, 9, false, {{"RegroupFSE", "-"}}));
    bool atteint = false;
    {
      plat::PorteePanneFichiers p({plat::PanneFichiers::Effet::Arret, rang});
      (void)PasseFormaterLot();
      // A nonzero operationEnPanne means the stop was reached; the first rank it is not reached at
      // has run the whole pass and ends the loop.
      atteint = plat::operationEnPanne() != 0;
    }
    // A new process: nothing in memory, the disk as the crash left it.
    ReinitialiserLots();
    FixerFormateurLot(qvtest::FormateurLotFactice);
    plat::viderCacheProfils();
    // The first check accepts an interrupted lot; the second, after Tout, requires everything
    // resolved and no marker left.
    VerifierCoherence(factures_, lots_, kFactures, false);
    if (HasFatalFailure()) return;
    (void)Tout();
    VerifierCoherence(factures_, lots_, kFactures, true);
    if (HasFatalFailure()) return;
    EXPECT_EQ(plat::listerFichiers(factures_, "*.fs_").size(), static_cast<size_t>(kFactures));
    EXPECT_FALSE(plat::existeFichier(lots_ + "/En_cours.hix"));
    if (!atteint) break;
  }
}

// What the marker of a lot that was never stored finds: a section left
// unfinished (before the library call, by an earlier version) goes, and the
// descriptor with it when nothing else is in it; an earlier lot of the
// number, acknowledged, keeps its own.
TEST_F(FormatageLots, UnLotNonEnregistreNeLaisseAucunDescripteur) {
  // This lot 001 is an older, acknowledged one (SHA256Lot with Erreur=0) that lists another
  // invoice, so undoing the interrupted lot must leave its descriptor byte for byte.
  const std::string ancien =
      "[Type]\r\nFormat=Standard\r\n[001]\r\nListe=000000050\r\nSHA256Lot=" + std::string(64, 'a') +
      "\r\nErreur=0\r\n";
  const struct {
    const char* id;
    std::string hil;    // File0001.hil before the pass ("": none)
    bool lot;           // a File0001.lot made by the interrupted pass
    std::string reste;  // File0001.hil after ("": none)
  } cas[] = {
      {"section inachevee", "[Type]\r\nFormat=Standard\r\n[001]\r\nListe=000000001\r\n", false, ""},
      {"section inachevee et lot", "[Type]\r\nFormat=Standard\r\n[001]\r\nListe=000000001\r\n",
       true, ""},
      {"lot sans descripteur", "", true, ""},
      {"ancien lot du numero", ancien, true, ancien},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    ASSERT_TRUE(f_.creer("qv_lots_reprise"));
    factures_ = f_.dossierFactures();
    lots_ = RepertoireTravail("Lots");
    ASSERT_TRUE(plat::creerDossier(lots_, true));
    ASSERT_TRUE(qvtest::FactureEnAttente(factures_, 1));
    // The marker names lot 001 with invoice 1, as a pass that stopped before storing would leave
    // it.
    ASSERT_TRUE(plat::remplacerFichier(lots_ + "/En_cours.hix", "[001]\r\nListe=000000001"));
    if (!c.hil.empty()) {
      ASSERT_TRUE(plat::remplacerFichier(lots_ + "/File0001.hil", c.hil));
    }
    if (c.lot) {
      ASSERT_TRUE(plat::remplacerFichier(lots_ + "/File0001.lot", "LOT001"));
    }
    plat::viderCacheProfils();
    // Each case is undone: invoice 1 waits as .fse again, and the lot file and the marker are
    // removed.
    EXPECT_EQ(ReprendreLotInterrompu(factures_, lots_), Reprise::Defaite);
    std::string reste;
    // The descriptor exists afterwards only when c.reste is non-empty, and then it must equal
    // c.reste.
    EXPECT_EQ(plat::lireFichier(lots_ + "/File0001.hil", &reste), !c.reste.empty());
    EXPECT_EQ(reste, c.reste);
    EXPECT_FALSE(plat::existeFichier(lots_ + "/File0001.lot"));
    EXPECT_FALSE(plat::existeFichier(lots_ + "/En_cours.hix"));
    EXPECT_TRUE(Existe("File000000001.fse"));
  }
}

TEST_F(FormatageLots, UneMarqueIllisibleNeNommeAucunFichier) {
  ASSERT_TRUE(plat::creerDossier(lots_));
  // The marker's section "../x" is not a lot number, so it is refused as unreadable and deleted,
  // and no file is built from it.
  ASSERT_TRUE(plat::remplacerFichier(lots_ + "/En_cours.hix", "[../x]\r\nListe=000000001"));
  EXPECT_EQ(ReprendreLotInterrompu(factures_, lots_), Reprise::Illisible);
  EXPECT_FALSE(plat::existeFichier(lots_ + "/En_cours.hix"));
}

// The same with real processes: a workstation ended just before each of its
// file operations, then a new one that finishes the work.
TEST(LotsProcessus, UnPosteArreteAChaqueEtapeNePerdNiNeDoubleAucuneFacture) {
  const std::string lotisseur = std::string(QV_TEST_HELPER_DIR) + "/lotisseur";
  constexpr int kFactures = 3;
  // Each child is the lotisseur helper with the given arguments; it must end within 120000 ms.
  auto lancer = [&](std::vector<std::string> args, int* code) {
    plat::Processus p;
    std::string err;
    args.insert(args.begin(), lotisseur);
    ASSERT_TRUE(p.demarrer(args, &err)) << err;
    ASSERT_EQ(p.attendre(120'000, code, &err), plat::Issue::Termine) << err;
  };
  for (int rang = 1;; ++rang) {
    SCOPED_TRACE(rang);
    qvtest::DossierModule m;
    ASSERT_TRUE(m.creer("qv_lots_poste_arrete"));
    ReinitialiserModule();
    g_config.fichierConfig.clear();  // the children read the module folder's own file
    ASSERT_TRUE(EcrireCle("PS", "Identifiant", "12345678"));
    ASSERT_TRUE(EcrireCle("Paramètres"_w, "Code_au_lecteur", "O"));
    // A limit of two per lot makes three invoices need two lots, so the stops also fall between
    // lots.
    ASSERT_TRUE(EcrireCle("SESAM-Vitale", "NBMAX_FSE_LOT", "2"));
    ASSERT_TRUE(qvtest::TablesLots());
    const std::string factures = RepertoireTravail("FSE");
    const std::string lots = RepertoireTravail("Lots");
    ASSERT_TRUE(plat::creerDossier(factures, true));
    for (int n = 1; n <= kFactures; ++n) ASSERT_TRUE(qvtest::FactureEnAttente(factures, n));
    int code = -1;
    // "lots <rank>" stops the child before that file operation, with kCodeSortiePanne, or it exits
    // with 0 when it finished first; the next child without a rank must finish the work.
    lancer({"lots", std::to_string(rang)}, &code);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(code == plat::kCodeSortiePanne || code == 0) << code;
    plat::viderCacheProfils();
    VerifierCoherence(factures, lots, kFactures, false);
    if (HasFatalFailure()) return;
    int suite = -1;
    lancer({"lots"}, &suite);
    if (HasFatalFailure()) return;
    EXPECT_EQ(suite, 0);
    plat::viderCacheProfils();
    VerifierCoherence(factures, lots, kFactures, true);
    if (HasFatalFailure()) return;
    EXPECT_EQ(plat::listerFichiers(factures, "*.fs_").size(), static_cast<size_t>(kFactures));
    EXPECT_FALSE(plat::existeFichier(lots + "/En_cours.hix"));
    // Exit code 0 at a rank means the run completed before any stop, so every rank has been tried.
    if (code == 0) break;
  }
  ReinitialiserModule();
}

}  // namespace
}  // namespace qv
