#include "teletrans/lots.h"

#include <filesystem>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "core/config.h"
#include "core/interaction.h"
#include "core/logs/journal.h"
#include "core/logs/trace.h"
#include "platform/appels_fichiers.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "teletrans/numeros.h"
#include "tests/invoicing/facture_fixture.h"
#include "tests/teletrans/fixture_lots.h"

namespace qv {
namespace {

using namespace plat::litteraux;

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
  EXPECT_EQ(IndicateurSerie(Serie::Premier, false), 5);
  EXPECT_EQ(IndicateurSerie(Serie::Milieu, false), 4);
  EXPECT_EQ(IndicateurSerie(Serie::Dernier, false), 6);
  EXPECT_EQ(IndicateurSerie(Serie::Unique, false), 7);
  EXPECT_EQ(IndicateurSerie(Serie::Unique, true), 3);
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
    plat::viderCacheProfils();
    return plat::lireProfil(fichier, section, cle, "", 10000);
  }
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
  ASSERT_TRUE(qvtest::FactureEnAttente(factures_, 7));
  ASSERT_TRUE(EcrireCle("Paramètres"_w, "Export_Lots", "O"));
  std::string lot;
  ASSERT_EQ(PasseFormaterLot(&lot), IssueLot::Formate);
  std::string par;
  ASSERT_TRUE(plat::lireFichier(CheminInterface("Lots.par"), &par));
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
  EXPECT_EQ(octets, "LOT001" + qvtest::OctetsFacture(Numero(7)));
  EXPECT_EQ(Cle(hil, "001", "SHA256Lot").size(), 64u);
  EXPECT_FALSE(plat::existeFichier(lots_ + "/En_cours.hix"));
  EXPECT_EQ(PasseFormaterLot(), IssueLot::Rien);
}

TEST_F(FormatageLots, FSEEtDREFontChacuneLeursLots) {
  ASSERT_TRUE(qvtest::FactureEnAttente(factures_, 1));
  ASSERT_TRUE(qvtest::FactureEnAttente(factures_, 2, true));
  EXPECT_EQ(Tout(), (std::vector<std::string>{"001", "AAA"}));
  EXPECT_TRUE(plat::existeFichier(lots_ + "/File0AAA.lot"));
  EXPECT_EQ(Cle(lots_ + "/File0AAA.hil", "AAA", "Adresse"), "DRE.OR0123456789@amc.demo.invalid");
  EXPECT_EQ(Cle(Hif(2), Numero(2), "DansDRE"), "AAA");
  std::string ombre;
  ASSERT_TRUE(plat::lireFichier(lots_ + "/Numeroc.rpl", &ombre));
  EXPECT_EQ(ombre, "[SESAM-Vitale]\r\nNumero_Lots_DRE=AAA");
}

// Each invoice of the folder, what the selection does with it, and what the
// extended journal says.
TEST_F(FormatageLots, FiltreDeSelection) {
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
    EXPECT_EQ(DernierLot(lots_, GenreLot::FSE), 0);
  }
}

TEST_F(FormatageLots, NumeroEncoreEnAttenteRefuse) {
  ASSERT_TRUE(plat::creerDossier(lots_));
  ASSERT_TRUE(plat::remplacerFichier(lots_ + "/File0001.hil",
                                     "[001]\r\nRegroup=R\r\nEnvoi=202601011200\r\n"));
  ASSERT_TRUE(qvtest::FactureEnAttente(factures_, 1));
  EXPECT_EQ(PasseFormaterLot(), IssueLot::Echec);
  EXPECT_TRUE(Existe("File000000001.fse"));
  EXPECT_EQ(DernierLot(lots_, GenreLot::FSE), 0);
}

TEST_F(FormatageLots, UnEchecDeLaBibliothequeMarqueLesFactures) {
  for (int n = 1; n <= 3; ++n) ASSERT_TRUE(qvtest::FactureEnAttente(factures_, n));
  FixerFormateurLot(
      [](std::string_view, std::string_view, std::string*) -> uint16_t { return 0xF0A1; });
  EXPECT_EQ(PasseFormaterLot(), IssueLot::Echec);
  EXPECT_EQ(Cle(Hif(2), Numero(2), "Incident"), "F0A1");
  // The next pass undoes the interrupted lot, then retries each invoice alone.
  FixerFormateurLot(qvtest::FormateurLotFactice);
  EXPECT_EQ(Tout().size(), 3u);
  EXPECT_FALSE(plat::existeFichier(lots_ + "/File0001.lot"));
  EXPECT_EQ(Cle(Hif(1), Numero(1), "DansFSE"), "002");
}

TEST_F(FormatageLots, LeCodePorteurNAtteintJamaisLaTrace) {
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
  EXPECT_NE(g_interaction.parametre.substr(0, 4), "4821");
  EXPECT_NE(trace.find("Code porteur PS: ****"), std::string::npos);
  EXPECT_EQ(trace.find("4821"), std::string::npos);
}

TEST_F(FormatageLots, BibliothequeDeCentreDeSantePourUnLiberal) {
  ASSERT_TRUE(qvtest::FactureEnAttente(factures_, 1));
  FixerFormateurLot(
      [](std::string_view, std::string_view, std::string*) -> uint16_t { return 0xB00F; });
  EXPECT_EQ(PasseFormaterLot(), IssueLot::Echec);
  EXPECT_EQ(Cle(Hif(1), Numero(1), "Incident"), "");  // a set-up fault, not the invoice's
  EXPECT_EQ(SerieCourante(), Serie::Premier);
}

// ---- Crashes ---------------------------------------------------------------------------------

// Every invoice is either waiting (.fse, no lot) or set aside in exactly one
// stored lot (a .lot with its whole descriptor) that lists it. Right after a
// crash a .lot may still lack its descriptor: no invoice is in it, and once
// the next pass has run none is left.
void VerifierCoherence(const std::string& factures, const std::string& lots, int nombre,
                       bool repris) {
  std::map<std::string, std::string> lotDe;
  for (const std::string& nom : plat::listerFichiers(lots, "*.lot")) {
    const std::string lot = nom.substr(5, 3);
    plat::viderCacheProfils();
    const std::string hil = lots + "/File0" + lot + ".hil";
    if (plat::lireProfil(hil, lot, "SHA256Lot", "", 100).size() != 64u) {
      ASSERT_FALSE(repris) << lot << " left without its descriptor";
      continue;
    }
    for (const std::string& n : DecouperListe(plat::lireProfil(hil, lot, "Liste", "", 10000))) {
      ASSERT_EQ(lotDe.count(n), 0u) << n << " in two lots";
      lotDe[n] = lot;
    }
  }
  std::string marque;
  if (plat::lireFichier(lots + "/En_cours.hix", &marque)) marque = marque.substr(1, 3);
  for (int i = 1; i <= nombre; ++i) {
    const std::string n = NumeroFacture(std::to_string(i));
    const bool attente = plat::existeFichier(factures + "/File" + n + ".fse");
    const bool cote = plat::existeFichier(factures + "/File" + n + ".fs_");
    ASSERT_NE(attente, cote) << n;
    const std::string dans =
        plat::lireProfil(factures + "/File" + n + ".hif", n, "DansFSE", "", 10);
    if (attente && lotDe.count(n) == 1) {
      // Only the lot whose storing was cut short, and only until the next pass.
      EXPECT_FALSE(repris) << n;
      EXPECT_EQ(lotDe[n], marque) << n;
      EXPECT_TRUE(dans.empty() || dans == marque) << n;
    } else if (attente) {
      EXPECT_EQ(dans, "") << n;
    } else {
      ASSERT_EQ(lotDe.count(n), 1u) << n << " set aside without a lot";
      EXPECT_EQ(dans, lotDe[n]) << n;
    }
  }
}

TEST_F(FormatageLots, UnArretAChaqueEtapeNePerdNiNeDoubleAucuneFacture) {
  constexpr int kFactures = 3;
  for (uint64_t rang = 1;; ++rang) {
    SCOPED_TRACE(rang);
    ASSERT_TRUE(f_.creer("qv_lots_arret"));
    ReinitialiserLots();
    FixerFormateurLot(qvtest::FormateurLotFactice);
    factures_ = f_.dossierFactures();
    lots_ = RepertoireTravail("Lots");
    ASSERT_TRUE(qvtest::TablesLots());
    ASSERT_TRUE(EcrireCle("PS", "Identifiant", "12345678"));
    ASSERT_TRUE(EcrireCle("Paramètres"_w, "Code_au_lecteur", "O"));
    for (int n = 1; n <= kFactures; ++n) ASSERT_TRUE(qvtest::FactureEnAttente(factures_, n));
    ASSERT_TRUE(qvtest::FactureEnAttente(factures_, 9, false, {{"RegroupFSE", "-"}}));
    bool atteint = false;
    {
      plat::PorteePanneFichiers p({plat::PanneFichiers::Effet::Arret, rang});
      (void)PasseFormaterLot();
      atteint = plat::operationEnPanne() != 0;
    }
    // A new process: nothing in memory, the disk as the crash left it.
    ReinitialiserLots();
    FixerFormateurLot(qvtest::FormateurLotFactice);
    plat::viderCacheProfils();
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

TEST_F(FormatageLots, UneMarqueIllisibleNeNommeAucunFichier) {
  ASSERT_TRUE(plat::creerDossier(lots_));
  ASSERT_TRUE(plat::remplacerFichier(lots_ + "/En_cours.hix", "[../x]\r\nListe=000000001"));
  EXPECT_EQ(ReprendreLotInterrompu(factures_, lots_), Reprise::Illisible);
  EXPECT_FALSE(plat::existeFichier(lots_ + "/En_cours.hix"));
}

}  // namespace
}  // namespace qv
