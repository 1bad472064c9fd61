// Tests of history/: the lists of each kind and variant built from the
// descriptors (today's invoices by date, every search criterion applied, no
// cap on payments), the glyph export codes and the legends, the commands that
// open a window and end with their letter, the letters of H and I, the refresh
// that rebuilds a cache, and the headless and scripted front ends.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/interaction.h"
#include "dispatch/retour.h"
#include "history/commandes.h"
#include "history/fenetre.h"
#include "history/listes.h"
#include "history/rapprochement.h"
#include "invoicing/cache.h"
#include "invoicing/empreintes.h"
#include "invoicing/entretien.h"
#include "invoicing/verrou.h"
#include "logs/marqueurs.h"
#include "logs/trace.h"
#include "module/fenetres.h"
#include "platform/appels_fichiers.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "platform/texte.h"
#include "platform/ui.h"
#include "tests/dossier_module.h"

using namespace qv;
using namespace plat::litteraux;

namespace {

class Historique : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dossier_.creer("qv_historique"));
    ReinitialiserInteraction();
    ReinitialiserFenetreHistorique();
    plat::fixerUi(&ui_);
    ui_.surEchec = [](const std::string& m) { ADD_FAILURE() << m; };
    fixerPortHistorique(&port_);
    InstallerSortieTrace([this](std::string_view l) { trace_ += std::string(l) + "\n"; });
    Parametre("Date_du_jour", "20261214");
    // A reception folder whose name needs no conversion on disk.
    ASSERT_TRUE(plat::ecrireProfil(g_config.fichierConfig, "Répertoires"_w, "Réception"_w,
                                   dossier_.chemin() + "/Recep", nullptr));
    factures_ = RepertoireTravail("FSE");
    ASSERT_TRUE(plat::creerDossier(factures_));
  }
  void TearDown() override {
    std::string e;
    EXPECT_TRUE(ui_.verifier(&e)) << e;
    plat::fixerUi(nullptr);
    InstallerSortieTrace({});
    ReinitialiserFenetreHistorique();
    ReinitialiserInteraction();
  }
  void Parametre(std::string_view cle, std::string_view valeur) {
    ASSERT_TRUE(plat::ecrireProfil(g_config.fichierConfig, "Paramètres"_w, cle, valeur, nullptr));
  }
  // An invoice descriptor with |cles| in its main section and |autres| after.
  void Facture(std::string_view n, std::string cles, std::string autres = "") {
    ASSERT_TRUE(plat::remplacerFichier(factures_ + "/File" + std::string(n) + ".hif",
                                       "[" + std::string(n) + "]\r\n" + cles + autres));
  }
  std::vector<std::string> Numeros(const ListeHistorique& l) {
    std::vector<std::string> r;
    for (const std::string& ligne : LignesDe(l.texte))
      if (!ligne.empty() && static_cast<unsigned char>(ligne[0]) != kOctetMarqueur)
        r.push_back(ligne.substr(0, ligne.find(' ')));
    return r;
  }

  qvtest::DossierModule dossier_;
  plat::UiScriptee ui_;
  HistoriqueScripte port_;
  std::string trace_;
  std::string factures_;
};

}  // namespace

// Today's list is chosen by date: an invoice of today numbered below an older
// one is listed (the list used to stop at the first older number).
TEST_F(Historique, HistoriqueCourtParDate) {
  Facture("000000001", "Date=202612140930\r\nRegroupFSE=X\r\n");
  Facture("000000002", "Date=202612100800\r\nRegroupFSE=X\r\n");
  Facture("000000003", "Date=202612141000\r\nRegroupFSE=X\r\n");
  ListeHistorique l;
  ASSERT_TRUE(ConstruireListe(*FicheHistoriqueDe(105), nullptr, &l));
  EXPECT_EQ(Numeros(l), (std::vector<std::string>{"000000001", "000000003"}));
}

TEST_F(Historique, ListeDesFacturesEnErreur) {
  Facture("000000001", "RegroupFSE=X\r\nErreurFSE=0\r\n");
  Facture("000000002", "RegroupFSE=X\r\nErreurFSE=3\r\n");
  Facture("000000003", "RegroupFSE=X\r\nRetourFSE=N\r\n");
  Facture("000000004", "RegroupFSE=X\r\nRetourFSE=O\r\n");
  ListeHistorique l;
  ASSERT_TRUE(ConstruireListe(*FicheHistoriqueDe(8100), nullptr, &l));
  EXPECT_EQ(Numeros(l), (std::vector<std::string>{"000000002", "000000003"}));
}

// A list titled as filtered is filtered: every ticked criterion applies,
// those the dialog used to ignore included.
TEST_F(Historique, ChaqueCritereEstApplique) {
  Facture("000000001",
          "Date=202612010900\r\nInfo=DUPONT JEAN\xFF\x81\x40"
          "12.00E\r\nRegroupFSE=01751000TP\r\n",
          "[Prestation]\r\nDate=20261130\r\nCode=C\r\nCode_affine=CS\r\n"
          "[Beneficiaire]\r\nDate_de_naissance=19800102\r\nNumero_individuel=180017512345678\r\n");
  Facture("000000002",
          "Date=202612120900\r\nInfo=MARTIN PAUL\xFF\x81\x40"
          "20.00E\r\nRegroupFSE=02691000TP\r\n",
          "[Prestation]\r\nDate=20261212\r\nCode=V\r\n"
          "[Assure]\r\nNumero=2800569123456\r\n");
  struct Cas {
    const char* id;
    CriteresRecherche c;
    std::vector<std::string> attendus;
  };
  std::vector<Cas> cas(9);
  cas[0] = {"aucun", {}, {"000000001", "000000002"}};
  cas[1].id = "nom", cas[1].c.nom = "DUP", cas[1].attendus = {"000000001"};
  cas[2].id = "nom joker", cas[2].c.nom = "MA?TIN", cas[2].attendus = {"000000002"};
  cas[3].id = "regime", cas[3].c.regimeCaisseCentre = "02691", cas[3].attendus = {"000000002"};
  cas[4].id = "date d'acte", cas[4].c.dateActe = std::make_pair("20261125", "20261205"),
  cas[4].attendus = {"000000001"};
  cas[5].id = "depuis une semaine", cas[5].c.depuis = 1, cas[5].attendus = {"000000002"};
  cas[6].id = "naissance", cas[6].c.dateNaissance = "19800102", cas[6].attendus = {"000000001"};
  cas[7].id = "code saisi", cas[7].c.codeSaisi = "CS", cas[7].attendus = {"000000001"};
  cas[8].id = "nir assure", cas[8].c.nirAssure = "280056912345678", cas[8].attendus = {"000000002"};
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.id);
    ListeHistorique l;
    ASSERT_TRUE(ConstruireListe(*FicheHistoriqueDe(7100), &k.c, &l));
    EXPECT_EQ(Numeros(l), k.attendus);
  }
}

// The name alone is searched in the cache's lines when the folder has one:
// the same invoices as from the descriptors.
TEST_F(Historique, RechercheParNomDansLeCache) {
  Facture("000000001",
          "Info=DUPONT JEAN\xFF\x81\x40"
          "12.00E\r\nRegroupFSE=X\r\n");
  Facture("000000002",
          "Info=MARTIN PAUL\xFF\x81\x40"
          "20.00E\r\nRegroupFSE=X\r\n");
  Facture("000000003", "Info=DUPONTEL\r\nRegroupFSE=X\r\n");
  CriteresRecherche c;
  c.nom = "DUPONT";
  ListeHistorique sansCache, avecCache;
  ASSERT_TRUE(ConstruireListe(*FicheHistoriqueDe(7100), &c, &sansCache));
  EXPECT_FALSE(sansCache.depuisCache);
  ListeHistorique tout;
  ASSERT_TRUE(ConstruireListe(*FicheHistoriqueDe(100), nullptr, &tout));  // writes the cache
  ASSERT_TRUE(ConstruireListe(*FicheHistoriqueDe(7100), &c, &avecCache));
  EXPECT_TRUE(avecCache.depuisCache);
  EXPECT_EQ(Numeros(avecCache), (std::vector<std::string>{"000000001", "000000003"}));
  EXPECT_EQ(avecCache.texte, sansCache.texte);
}

TEST_F(Historique, DepuisUneSemaineGardeSeptJours) {
  CriteresRecherche c;
  c.depuis = 1;
  plat::DocumentProfil d;
  std::string e;
  ASSERT_TRUE(d.ecrire("1", "Date", "202612070000", &e));
  EXPECT_TRUE(FacturePasse(d, "1", c, "20261214"));
  ASSERT_TRUE(d.ecrire("1", "Date", "202612060000", &e));
  EXPECT_FALSE(FacturePasse(d, "1", c, "20261214"));
}

TEST_F(Historique, PaiementsNonRapprochesEtPonctuels) {
  const std::string reception = RepertoireTravail("Réception"_w);
  ASSERT_TRUE(plat::creerDossier(reception));
  ASSERT_TRUE(plat::remplacerFichier(
      reception + "/File26_F1.hip",
      "[26_F1]\r\nDate=20261210\r\nVirement=VIR1\r\nInfo=CPAM - Total 30.00\r\n"
      "Liste=000000001  P 10.00 P 0.00+000000000  P 20.00 P 0.00+_________  P 5.00 P 0.00\r\n"));
  ASSERT_TRUE(plat::remplacerFichier(reception + "/File26_F2.hip",
                                     "[26_F2]\r\nListe=000000003  P 10.00 P 0.00\r\n"));
  ListeHistorique l;
  ASSERT_TRUE(ConstruireListe(*FicheHistoriqueDe(109), nullptr, &l));
  std::vector<std::string> lignes = LignesDe(l.texte);
  ASSERT_GE(lignes.size(), 4u);
  EXPECT_EQ(SansMarqueurs(lignes[0], '|'), "26_F1  |10/12/26|VIR1|CPAM - Total 30.00");
  EXPECT_EQ(SansMarqueurs(lignes[1], '|'), "||000000001|P 10.00 P 0.00");
  ASSERT_TRUE(ConstruireListe(*FicheHistoriqueDe(9109), nullptr, &l));
  lignes = LignesDe(l.texte);
  ASSERT_EQ(lignes.size(), 3u);  // the payment, its one unmatched entry, the blank line
  EXPECT_NE(lignes[1].find("000000000"), std::string::npos);
  ASSERT_TRUE(ConstruireListe(*FicheHistoriqueDe(8109), nullptr, &l));
  lignes = LignesDe(l.texte);
  ASSERT_EQ(lignes.size(), 3u);
  EXPECT_NE(lignes[1].find("_________"), std::string::npos);
}

// Every payment history is listed, past the 20,000 names the lists used to cut.
TEST_F(Historique, PasDeLimiteAuxPaiements) {
  const std::string reception = RepertoireTravail("Réception"_w);
  ASSERT_TRUE(plat::creerDossier(reception));
  constexpr int kNombre = 20001;
  for (int i = 0; i < kNombre; ++i) {
    const std::string s = plat::formater("%05d", i);
    // Written plainly: 20,001 synced replacements would take minutes.
    std::ofstream(reception + "/File" + s + ".hip") << "[" << s << "]\r\n";
  }
  ListeHistorique l;
  ASSERT_TRUE(ConstruireListe(*FicheHistoriqueDe(109), nullptr, &l));
  EXPECT_EQ(l.entrees, static_cast<std::size_t>(kNombre));
}

TEST_F(Historique, CodesExportEtLegende) {
  struct Cas {
    uint8_t glyphe;
    const char* code;
  };
  for (const Cas& c : {Cas{160, "1"}, Cas{162, "9"}, Cas{154, "2"}, Cas{163, "10"}, Cas{156, "3"},
                       Cas{152, "4"}, Cas{148, "5"}, Cas{158, "7"}, Cas{164, "11"}, Cas{159, "8"},
                       Cas{150, "6"}, Cas{132, "0"}}) {
    SCOPED_TRACE(c.glyphe);
    EXPECT_EQ(CodeExportGlyphe(c.glyphe), c.code);
  }
  const std::vector<std::string> f = LegendeHistorique(GenreHistorique::Factures);
  ASSERT_EQ(f.size(), 16u);  // a blank line, the introduction, a blank line, 11 states, 2 more
  const uint8_t ordre[] = {160, 162, 154, 163, 156, 152, 148, 158, 164, 159, 150};
  for (std::size_t i = 0; i < std::size(ordre); ++i)
    EXPECT_EQ(static_cast<uint8_t>(f[3 + i][1]), ordre[i]) << i;
  EXPECT_EQ(LegendeHistorique(GenreHistorique::Lots).size(), 10u);
  EXPECT_EQ(LegendeHistorique(GenreHistorique::Rapports).size(), 9u);
}

TEST_F(Historique, LettresDeHEtDeI) {
  struct Cas {
    bool lots;
    char lettre;
    int commande;
  };
  for (const Cas& c :
       {Cas{false, 'P', 109},  Cas{false, 'a', 9109}, Cas{false, 'O', 8109}, Cas{false, 'F', 8100},
        Cas{false, 'S', 105},  Cas{false, 'I', 7100}, Cas{false, 'B', 101},  Cas{false, 'R', 102},
        Cas{false, 'Q', 7109}, Cas{false, 'E', 103},  Cas{false, 'N', 108},  Cas{false, 'C', 9108},
        Cas{false, 'Y', 9100}, Cas{true, 'B', 9105},  Cas{true, 'R', 106},   Cas{true, 'E', 107},
        Cas{true, 'C', 8108},  Cas{true, 'G', 143},   Cas{false, 'Z', 0},    Cas{true, 'P', 0}}) {
    SCOPED_TRACE(std::string(1, c.lettre));
    EXPECT_EQ(CommandeLettreHistorique(c.lots, c.lettre), c.commande);
  }
}

// A caller's H: the window is shown, closes, and the interaction ends "H".
TEST_F(Historique, LaFenetreFinitParSaLettre) {
  Facture("000000001", "Date=202612140930\r\nRegroupFSE=X\r\nRetourFSE=O\r\n");
  g_interaction.modeSsv = kModeAppelant | kBitHistorique;
  g_interaction.modeInitial = g_interaction.modeSsv;
  g_interaction.interactEnCours = true;
  port_.actions = {{-1, kCmdHistLegendeFactures}};
  CommandeHistorique(0, 100);
  EXPECT_EQ(port_.executions, 1);
  EXPECT_EQ(port_.titre, "Edition de l'historique des Factures");
  ASSERT_EQ(port_.lignes.size(), 1u);
  EXPECT_EQ(static_cast<uint8_t>(port_.lignes[0][12]), 158);  // paid
  EXPECT_NE(trace_.find("SSV_Retour : code=H"), std::string::npos) << trace_;
  EXPECT_FALSE(FenetreHistoriqueEnCours());
  ASSERT_EQ(ui_.panneaux.size(), 1u);
  EXPECT_NE(ui_.panneaux[0].second.find("Signification"), std::string::npos);
}

// H R: the invoice cache is built again from the descriptors, with their glyphs.
TEST_F(Historique, ActualiserReconstruitLeCache) {
  Facture("000000001", "Date=202612140930\r\nRegroupFSE=X\r\nRetourFSE=O\r\n");
  ASSERT_TRUE(plat::remplacerFichier(CheminCache(factures_), "000000001  vieux\n"));
  ASSERT_TRUE(CacheMarquerPerime(factures_));
  g_interaction.modeSsv = kModeAppelant | kBitHistorique;
  g_interaction.interactEnCours = true;
  CommandeActualiserHistorique(0, kCmdActualiserFactures);
  std::string cache;
  ASSERT_TRUE(plat::lireFichier(CheminCache(factures_), &cache));
  ASSERT_GT(cache.size(), 13u);
  EXPECT_EQ(static_cast<uint8_t>(cache[12]), 158);
  EXPECT_FALSE(CacheMarquePerime(factures_));
  EXPECT_NE(trace_.find("SSV_Retour : code=H"), std::string::npos) << trace_;
}

// Headless, the window logs what it shows and closes at once.
TEST_F(Historique, SansTeteLaFenetreSeFermeAussitot) {
  Facture("000000001", "Date=202612140930\r\nRegroupFSE=X\r\nInfo=DURAND\r\n");
  HistoriqueSansTete sansTete;
  fixerPortHistorique(&sansTete);
  OuvrirFenetreHistorique(*FicheHistoriqueDe(100), nullptr);
  EXPECT_FALSE(FenetreHistoriqueEnCours());
  EXPECT_NE(trace_.find("Edition de l'historique des Factures"), std::string::npos);
  EXPECT_NE(trace_.find("DURAND"), std::string::npos);
  EXPECT_EQ(trace_.find('\xFF'), std::string::npos);
}

// ---- Actions on one entry
// ------------------------------------------------------------------------

namespace {

class Rapprochement : public Historique {
 protected:
  void SetUp() override {
    Historique::SetUp();
    reception_ = RepertoireTravail("Réception"_w);
    ASSERT_TRUE(plat::creerDossier(reception_));
  }
  // A sent invoice of 20.00 paid to the practitioner by the AMO, and a
  // payment history with one unmatched entry of 20.00 + 0.00.
  void Preparer() {
    Facture("000000007",
            "Date=202612010900\r\nRegroupFSE=X\r\nInfo=DUPONT\xFF\x81\x40"
            "20.00E\r\n",
            "[Tarification]\r\nTotal_honoraires=20.00\r\nTotal_AMO=20.00\r\nTotal_AMC=0.00\r\n"
            "Total_assure=0.00\r\n[Remboursement]\r\nTiers_payant_partie_obligatoire=O\r\n");
    ASSERT_TRUE(plat::remplacerFichier(factures_ + "/File000000007.fs_", "FSE"));
    ASSERT_TRUE(
        plat::remplacerFichier(reception_ + "/File26_F1.hip",
                               "[26_F1]\r\nDate=20261210\r\nInfo=01 CPAM\r\n"
                               "Liste=000000001  P 5.00 P 0.00+000000000  P 20.00 P 0.00\r\n"));
  }
  std::string Cle(const std::string& f, const std::string& s, const std::string& k) {
    std::string octets;
    (void)plat::lireFichier(f, &octets);
    const plat::DocumentProfil d = plat::DocumentProfil::analyser(octets);
    const std::string* v = d.valeur(s, k);
    return v ? *v : std::string();
  }
  std::string reception_;
};

}  // namespace

TEST_F(Rapprochement, MontantsLusDansLEntreeEtAppliquesUneFois) {
  Preparer();
  EntreePaiementLue e;
  ASSERT_TRUE(LireEntreePaiement(reception_, "26_F1", "000000000", 1, &e));
  EXPECT_EQ(e.amo, 2000);
  EXPECT_EQ(e.amc, 0);
  std::string err;
  ASSERT_EQ(Rapprocher(reception_, e, factures_, "000000007", &err), IssueRapprochement::Fait)
      << err;
  const std::string hif = factures_ + "/File000000007.hif";
  EXPECT_EQ(Cle(hif, "Tarification", "Mode_paiement"), "AO+AC");
  EXPECT_EQ(Cle(hif, "Tarification", "Paiement"), "20.00+0.00");
  EXPECT_EQ(Cle(hif, "000000007", "RetourFSE"), "O");
  // The note is appended after the total when the text has no "*".
  EXPECT_EQ(Cle(hif, "000000007", "Info"),
            "DUPONT\xFF\x81\x40"
            "20.00E\xFF\x81\x40* Reste : 0.00E 0.00E 0.00E");
  EXPECT_EQ(Cle(reception_ + "/File26_F1.hip", "26_F1", "Liste"),
            "000000001  P 5.00 P 0.00+000000007  P 20.00 P 0.00");
  // The same entry again: it names an invoice now.
  EXPECT_EQ(Rapprocher(reception_, e, factures_, "000000007", &err), IssueRapprochement::Rien);
  e.entree = "000000001  P 5.00 P 0.00", e.rang = 0;
  EXPECT_EQ(Rapprocher(reception_, e, factures_, "000000007", &err),
            IssueRapprochement::DejaRapproche);
  EXPECT_EQ(Cle(hif, "Tarification", "Paiement"), "20.00+0.00");
}

// Whatever operation the process dies at, a second run finishes the matching
// and the invoice is paid once.
TEST_F(Rapprochement, SurvitAUnArretAChaqueEtape) {
  for (uint64_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    Preparer();
    EntreePaiementLue e;
    ASSERT_TRUE(LireEntreePaiement(reception_, "26_F1", "000000000", 1, &e));
    unsigned panne;
    std::string err;
    {
      plat::PorteePanneFichiers p(
          {plat::PanneFichiers::Effet::Arret, n, EIO, plat::kOpChangeantes});
      (void)Rapprocher(reception_, e, factures_, "000000007", &err);
      panne = plat::operationEnPanne();
    }
    plat::viderCacheProfils();
    ReinitialiserVerrous();
    (void)qvtest::Effacer(factures_ + "/Lock");
    (void)qvtest::Effacer(reception_ + "/Lock");
    const IssueRapprochement r = Rapprocher(reception_, e, factures_, "000000007", &err);
    // Done now, or done already when the fault came after the last write.
    EXPECT_TRUE(r == IssueRapprochement::Fait || r == IssueRapprochement::Rien)
        << static_cast<int>(r) << " " << err;
    EXPECT_EQ(Cle(factures_ + "/File000000007.hif", "Tarification", "Paiement"), "20.00+0.00");
    EXPECT_EQ(Cle(reception_ + "/File26_F1.hip", "26_F1", "Liste"),
              "000000001  P 5.00 P 0.00+000000007  P 20.00 P 0.00");
    if (panne == 0) break;
  }
}

// The privileged keys ask once per run, and only a configured code opens them.
TEST_F(Historique, DegraderDemandeLeCodeUneFois) {
  Facture("000000001",
          "Date=202612140930\r\nRegroupFSE=X\r\nType=SECURISE\r\nErreurFSE=4\r\n"
          "EnvoiFSE=20261214\r\n");
  // Salt "ab", code "4321".
  Parametre("Code_maintenance", "ab$" + EmpreinteSha256("ab4321"));
  ui_.attendreBoite(plat::chaine("habilités à dégrader"_w), plat::IDYES);
  ui_.attendreDialogue("Mot de passe maintenance", {{1, "0000"}}, plat::IDOK);
  ui_.attendreBoite("Aucune action", plat::IDOK);
  ui_.attendreBoite(plat::chaine("habilités à dégrader"_w), plat::IDYES);
  ui_.attendreDialogue("Mot de passe maintenance", {{1, "4321"}}, plat::IDOK);
  ui_.attendreBoite(plat::chaine("dégrader le numéro 000000001"_w), plat::IDYES);
  port_.actions = {{0, kCmdHistDegrader}, {0, kCmdHistDegrader}};
  OuvrirFenetreHistorique(*FicheHistoriqueDe(100), nullptr);
  std::string octets;
  ASSERT_TRUE(plat::lireFichier(factures_ + "/File000000001.hif", &octets));
  const plat::DocumentProfil d = plat::DocumentProfil::analyser(octets);
  EXPECT_EQ(*d.valeur("000000001", "Type"), "IRIS");
  EXPECT_EQ(d.valeur("000000001", "ErreurFSE"), nullptr);
  EXPECT_EQ(static_cast<uint8_t>(port_.lignesFinales[0][12]), 160);
}

// While a history window runs its loop, a new interaction is refused.
TEST_F(Historique, InteractionRefuseePendantLaFenetre) {
  plat::LRESULT pendant = -1;
  port_.pendantBoucle = [&] { pendant = AccepterInteraction(kModeAppelant | kBitHistorique, 0); };
  OuvrirFenetreHistorique(*FicheHistoriqueDe(100), nullptr);
  EXPECT_EQ(pendant, 0);
  EXPECT_EQ(AccepterInteraction(kModeAppelant | kBitHistorique, 0), 1);
}

// A move to the bin copies every file before the first removal: whatever
// operation the process dies at, each file of the invoice is whole in the
// folder or in the bin, and a second run finishes the move.
TEST_F(Historique, DeplacementSurvitAUnArretAChaqueEtape) {
  // The boxes a failing write shows are not what this test is about.
  plat::UiSansTete sansTete([](std::string_view) {});
  plat::fixerUi(&sansTete);
  const std::map<std::string, std::string> fichiers = {
      {"File000000005.hif", "[000000005]\r\nDate=202612140930\r\nRegroupFSE=X\r\n"},
      {"File000000005.fse", std::string("FSE\0\x01\xFF", 6)},
      {"File000000005.ssv", "SSV"}};
  const std::string bak = factures_ + "bak";
  for (uint64_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    for (const auto& [nom, octets] : fichiers) {
      ASSERT_TRUE(plat::remplacerFichier(factures_ + "/" + nom, octets));
      ASSERT_TRUE(qvtest::Effacer(bak + "/" + nom));
    }
    unsigned panne;
    {
      plat::PorteePanneFichiers p(
          {plat::PanneFichiers::Effet::Arret, n, EIO, plat::kOpChangeantes});
      (void)DeplacerFacture(factures_, "000000005");
      panne = plat::operationEnPanne();
    }
    plat::viderCacheProfils();
    for (const auto& [nom, octets] : fichiers) {
      std::string ici, la;
      const bool a = plat::lireFichier(factures_ + "/" + nom, &ici);
      const bool b = plat::lireFichier(bak + "/" + nom, &la);
      EXPECT_TRUE((a && ici == octets) || (b && la == octets)) << nom;
    }
    const int r = DeplacerFacture(factures_, "000000005");
    EXPECT_TRUE(r == 0 || r == 2) << r;
    for (const auto& [nom, octets] : fichiers) {
      std::string la;
      EXPECT_TRUE(plat::lireFichier(bak + "/" + nom, &la) && la == octets) << nom;
    }
    // The second run finished the move: nothing of the invoice stays behind.
    for (const auto& [nom, octets] : fichiers)
      EXPECT_FALSE(plat::existeFichier(factures_ + "/" + nom)) << nom;
    if (panne == 0) break;
  }
  plat::fixerUi(&ui_);
}
