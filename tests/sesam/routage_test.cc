// Tests of sesam/routage.h: the routing table, the simulation cases (replay
// and recording), the call-in-progress mark, the network routes that answer
// 1 without traffic, the CPS and reading interfaces loaded for one call, the
// zone balance, the call traces without the PIN, and the start of the
// libraries (SSV on its thread, a failed start ending the wait).
#include "sesam/routage.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/config.h"
#include "core/facade.h"
#include "core/interaction.h"
#include "logs/trace.h"
#include "module/fenetres.h"
#include "platform/bibliotheque_dynamique.h"
#include "platform/boucle.h"
#include "platform/fichiers.h"
#include "platform/horloge.h"
#include "platform/profil.h"
#include "platform/texte.h"
#include "platform/ui.h"
#include "tests/dispatch/fixture_dispatch.h"
#include "tests/dossier_module.h"
#include "tests/nombres.h"

namespace {

using namespace plat::litteraux;
using qv::Bibliotheque;
using qv::GenreCas;
using qv::IdBibliotheque;
using qv::OperationSesam;
using qv::RouteSesam;

// Folder of the built helper libraries; the probe libssvsonde.so is copied from here.
const std::string kHelpers = QV_TEST_HELPER_DIR;
const std::string kDemo = std::string(QV_SOURCE_DIR) + "/data/demo";

using Compteur = int();

// ---- The routing table ---------------------------------------------------------------

// The table written as rows "condition -> route", first match wins.
enum class Si { Distant, Station, StationSansCas, Interface, Cas, Toujours };
struct Ligne {
  Si si;
  RouteSesam route;
};

// Reference model of the routing: the first row whose condition holds gives the route. Every table
// in the test ends with a Toujours row, so the final return is reached only for an empty list.
RouteSesam Parcourir(const std::vector<Ligne>& lignes, const qv::ConditionsRoute& c) {
  for (const Ligne& l : lignes) {
    bool vrai = false;
    switch (l.si) {
      case Si::Distant:
        vrai = c.distant;
        break;
      case Si::Station:
        vrai = c.station;
        break;
      case Si::StationSansCas:
        // The station route applies only when no case is set, so with both station and case set,
        // the replay row that follows answers.
        vrai = c.station && !c.cas;
        break;
      case Si::Interface:
        vrai = c.interface;
        break;
      case Si::Cas:
        vrai = c.cas;
        break;
      case Si::Toujours:
        vrai = true;
        break;
    }
    if (vrai) return l.route;
  }
  return RouteSesam::Bibliotheque;
}

TEST(ChoisirRoute, ChaqueOperationSousChaqueCondition) {
  using R = RouteSesam;
  const Ligne distant{Si::Distant, R::Distant}, station{Si::Station, R::Station},
      stationSansCas{Si::StationSansCas, R::Station}, interface {
    Si::Interface, R::Interface
  }, rejouer{Si::Cas, R::Cas}, bibliotheque{Si::Toujours, R::Bibliotheque},
      // An invoice operation under a case reaches the library, never an
      // empty success.
      casVersBibliotheque{Si::Cas, R::Bibliotheque};
  struct Cas {
    OperationSesam op;
    const char* nom;
    std::vector<Ligne> lignes;
  };
  const std::vector<Cas> table = {
      {OperationSesam::LireConfig, "LireConfig", {distant, stationSansCas, rejouer, bibliotheque}},
      {OperationSesam::LireCartePS,
       "LireCartePS",
       {distant, stationSansCas, interface, rejouer, bibliotheque}},
      {OperationSesam::LireDroitsVitale,
       "LireDroitsVitale",
       {distant, stationSansCas, interface, rejouer, bibliotheque}},
      {OperationSesam::FormaterFactures,
       "FormaterFactures",
       {distant, stationSansCas, bibliotheque}},
      {OperationSesam::FormaterFichier, "FormaterFichier", {distant, station, bibliotheque}},
      {OperationSesam::SecuriserFacture,
       "SecuriserFacture",
       {casVersBibliotheque, distant, station, bibliotheque}},
      {OperationSesam::FormaterLot,
       "FormaterLot",
       {casVersBibliotheque, distant, station, bibliotheque}},
      {OperationSesam::TraduireARL,
       "TraduireARL",
       {casVersBibliotheque, distant, station, bibliotheque}},
      {OperationSesam::LireDateLecteur, "LireDateLecteur", {distant, station, bibliotheque}},
      {OperationSesam::MajDateLecteur, "MajDateLecteur", {distant, station, bibliotheque}},
      {OperationSesam::ChargerLecteur, "ChargerLecteur", {rejouer, bibliotheque}},
      {OperationSesam::ChargerAppli, "ChargerAppli", {station, rejouer, bibliotheque}},
  };
  ASSERT_EQ(table.size(), 12u) << "one row per operation";
  for (const Cas& t : table) {
    // Each operation is tried under all 16 combinations of the four flags (bit 0 distant, bit 1
    // station, bit 2 interface, bit 3 case) and compared with the model.
    for (int bits = 0; bits < 16; ++bits) {
      qv::ConditionsRoute c;
      c.distant = bits & 1;
      c.station = bits & 2;
      c.interface = bits & 4;
      c.cas = bits & 8;
      SCOPED_TRACE(std::string(t.nom) + " conditions " + std::to_string(bits));
      EXPECT_EQ(qv::ChoisirRoute(t.op, c), Parcourir(t.lignes, c));
    }
  }
  // A few cells spelled out, so the table above cannot drift with the code.
  qv::ConditionsRoute tout{true, true, true, true};
  // Worked cells: SecuriserFacture with every flag set hits casVersBibliotheque first, giving
  // Bibliotheque. LireDroitsVitale with station and case skips distant, stationSansCas and
  // interface and stops at rejouer, giving Cas. FormaterFichier's plain station row gives Station
  // under the same flags.
  EXPECT_EQ(qv::ChoisirRoute(OperationSesam::SecuriserFacture, tout), R::Bibliotheque);
  EXPECT_EQ(qv::ChoisirRoute(OperationSesam::LireCartePS, tout), R::Distant);
  qv::ConditionsRoute stationEtCas{false, true, false, true};
  EXPECT_EQ(qv::ChoisirRoute(OperationSesam::LireDroitsVitale, stationEtCas), R::Cas);
  EXPECT_EQ(qv::ChoisirRoute(OperationSesam::FormaterFichier, stationEtCas), R::Station);
}

// ---- Fixture: a module folder with the probe library installed ------------------------

class Routage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dossier_.creer("qv_routage"));
    api_ = dossier_.chemin() + "/api";
    ASSERT_TRUE(plat::creerDossier(api_ + "/lib", true));
    simu_ = dossier_.chemin() + "/Simu";
    ::setenv("QVSONDE_INI", qv::g_config.fichierConfig.c_str(), 1);
    ::unsetenv("QVSONDE_INIT_MS");
    ::unsetenv("QVSONDE_INIT_CODE");
    // The fixed clock is what the probe later returns as 20260304050607.
    horloge_.fixerMaintenant({2026, 3, 4, 5, 6, 7, 0, 3});
    plat::fixerHorloge(&horloge_);
    ui_ =
        std::make_unique<plat::UiSansTete>([this](std::string_view l) { boites_.emplace_back(l); });
    plat::fixerUi(ui_.get());
    qv::InstallerSortieTrace([this](std::string_view l) {
      traces_ += l;
      if (surTrace_) surTrace_();
    });
    qv::InstallerSortieJournal([](char, std::string_view) {});
    qv::ReinitialiserInteraction();
    qv::ReinitialiserFenetres();
    qv::ReinitialiserRoutage();
    ecrire("Répertoires"_w, "API", api_);
    ecrire("Répertoires"_w, "Simulateur", simu_);
    // SRT, STS and MICA are switched off so a start needs only SSV.
    for (const char* cle : {"SRT_lib", "STS_lib", "MICA_lib"}) ecrire("Paramètres"_w, cle, "N");
  }
  void TearDown() override {
    // Every hook SetUp installed is removed again, so later tests see no fake clock, UI or trace
    // sink.
    qv::ReinitialiserRoutage();
    qv::InstallerSortieTrace({});
    qv::InstallerSortieJournal({});
    plat::fixerUi(nullptr);
    plat::fixerHorloge(nullptr);
    qv::ReinitialiserFenetres();
    ::unsetenv("QVSONDE_INI");
    ::unsetenv("QVSONDE_INIT_MS");
    ::unsetenv("QVSONDE_INIT_CODE");
  }

  void ecrire(std::string_view section, std::string_view cle, std::string_view valeur) {
    ASSERT_TRUE(qv::EcrireCle(section, cle, valeur));
  }
  std::optional<std::string> lire(std::string_view section, std::string_view cle) {
    // Reads straight from the settings file, so a key the module removed reads as nullopt.
    return plat::chercherProfil(qv::g_config.fichierConfig, section, cle);
  }

  // Copies the probe library under the Linux name of library |id|.
  void installer(IdBibliotheque id) {
    // One probe library stands in for any library; it is copied under that library's Linux name.
    ASSERT_TRUE(plat::copierFichier(kHelpers + "/libssvsonde.so",
                                    api_ + "/lib/" + qv::NomFichierLinux(id), false));
  }
  // Installs and loads the probe as SSV (a test handle keeps it mapped so its
  // counters can be read after the module releases it).
  void chargerSsv() {
    installer(IdBibliotheque::Ssv);
    std::string err;
    ASSERT_TRUE(Bibliotheque(IdBibliotheque::Ssv).charger(api_ + "/lib", &err)) << err;
    // The second handle keeps the probe mapped after the module releases it, so compteur can still
    // read its counters.
    ASSERT_TRUE(temoin_.charger(api_ + "/lib/libssvw32.so"));
  }
  int compteur(const char* nom) {
    auto* f = temoin_.fonction<Compteur>(nom);
    return f ? f() : -1;
  }
  std::string cas(const std::string& nom) {
    std::string contenu;
    // Reads a case file from the simulation folder.
    plat::lireFichier(simu_ + "/" + nom, &contenu);
    return contenu;
  }
  void ecrireCas(const std::string& nom, const std::string& contenu) {
    // The folder is created first because the module has not necessarily made it yet.
    ASSERT_TRUE(plat::creerDossier(simu_, true));
    ASSERT_TRUE(plat::remplacerFichier(simu_ + "/" + nom, contenu));
  }
  void verifierZonesEquilibrees() {
    EXPECT_EQ(qv::g_bibliotheques.zonesAllouees, qv::g_bibliotheques.zonesLiberees);
    EXPECT_EQ(qv::g_bibliotheques.zonesPerdues, 0u);
  }

  qvtest::DossierModule dossier_;
  std::string api_, simu_;
  plat::HorlogeFactice horloge_;
  std::unique_ptr<plat::UiSansTete> ui_;
  std::vector<std::string> boites_;
  std::string traces_;
  std::function<void()> surTrace_;
  plat::Bibliotheque temoin_;
};

// The probe's one-field group holding |texte|.
std::string Groupe(const std::string& texte) {
  // The one-field group is two bytes 0x00 0x01, then size + 1, then size, then the text. "CARTE12"
  // gives 0x00 0x01 0x08 0x07 and 7 text bytes. Each size is one byte, so it suits texts up to 254
  // characters.
  std::string g("\x00\x01", 2);
  g += static_cast<char>(texte.size() + 1);
  g += static_cast<char>(texte.size());
  return g + texte;
}

// ---- Simulation cases ------------------------------------------------------------------

TEST_F(Routage, NomsDesFichiersDeCas) {
  // PS cases are CPS plus three digits, Vitale cases CVD plus three, configuration cases Conf plus
  // four. FSE cases have no file name.
  EXPECT_EQ(qv::NomFichierCas(GenreCas::PS, 12), "CPS012.sim");
  EXPECT_EQ(qv::NomFichierCas(GenreCas::CV, 7), "CVD007.sim");
  EXPECT_EQ(qv::NomFichierCas(GenreCas::Config, 1234), "Conf1234.sim");
  EXPECT_EQ(qv::NomFichierCas(GenreCas::FSE, 3), "");
  EXPECT_EQ(qv::FichierCas(GenreCas::PS, 12), simu_ + "/CPS012.sim");
  ecrire("Répertoires"_w, "Simulateur", simu_ + "/");
  // The trailing separator written in the setting does not appear in the returned folder.
  EXPECT_EQ(qv::DossierSimulation(), simu_) << "trailing separator removed";
}

TEST_F(Routage, CasAbsentDonneLeCodeConfigure) {
  struct Cas {
    const char* id;
    GenreCas genre;
    const char* cle;  // setting written first, or nullptr
    const char* valeur;
    uint16_t attendu;
  };
  // With no case file, the configuration defaults to 1024 and PS to 0xF001. Erreur_lecteur and
  // Erreur_CPS replace these with their decimal values: 4660 is 0x1234. Erreur_CV set to 5 still
  // gives 0xF011. Settings accumulate across the rows, since nothing removes them.
  const Cas table[] = {
      {"config par defaut", GenreCas::Config, nullptr, nullptr, 1024},
      {"config Erreur_lecteur", GenreCas::Config, "Erreur_lecteur", "77", 77},
      {"CPS par defaut", GenreCas::PS, nullptr, nullptr, 0xF001},
      {"CPS Erreur_CPS", GenreCas::PS, "Erreur_CPS", "4660", 0x1234},
      {"Vitale", GenreCas::CV, "Erreur_CV", "5", 0xF011},
  };
  for (const Cas& c : table) {
    SCOPED_TRACE(c.id);
    if (c.cle) ecrire("Paramètres"_w, c.cle, c.valeur);
    std::string sortie = "ancien";
    EXPECT_EQ(qv::RejouerCas(c.genre, 3, &sortie), c.attendu);
    EXPECT_EQ(sortie, "");
  }
}

TEST_F(Routage, RejeuLitLeFichierEntierEtRefuseAuDelaDeLaZone) {
  struct Cas {
    const char* id;
    std::size_t taille;
    uint16_t attendu;
  };
  // A file of exactly kTailleZoneCas bytes replays whole, while one byte more gives 0xF001 and an
  // empty output. The leading zero byte shows the replay copies the whole file rather than
  // stopping at a zero.
  const Cas table[] = {
      {"petit", 5, 0},
      {"zone pleine", qv::kTailleZoneCas, 0},
      {"un octet de trop", qv::kTailleZoneCas + 1, 0xF001},
  };
  for (const Cas& c : table) {
    SCOPED_TRACE(c.id);
    std::string contenu(c.taille, 'x');
    contenu[0] = '\0';
    ecrireCas("CPS004.sim", contenu);
    std::string sortie = "ancien";
    EXPECT_EQ(qv::RejouerCas(GenreCas::PS, 4, &sortie), c.attendu);
    EXPECT_EQ(sortie, c.attendu == 0 ? contenu : "");
  }
}

TEST_F(Routage, CasCVSansFichierRendF011EtSortieVideSansAppeler) {
  chargerSsv();
  // DefinirCasSimulation takes the Vitale case from Cas_CV. CVD007.sim does not exist, so the read
  // gives 0xF011 without calling the probe.
  ecrire("Paramètres"_w, "Cas_CV", "7");
  EXPECT_EQ(qv::DefinirCasSimulation(GenreCas::CV), 7);
  EXPECT_EQ(qv::CasSimulation(GenreCas::CV), 7);
  std::string sortie = "ancien";
  EXPECT_EQ(qv::AppelLireDroitsVitale("CPS", "LEC", "1234", "20260304", &sortie), 0xF011);
  EXPECT_EQ(sortie, "");
  EXPECT_EQ(compteur("SONDE_Appels"), 0) << "the library is not called under a case";
  // The Vitale read traces the call itself, once, in its command's format.
  EXPECT_EQ(traces_.find("Lire Droits Carte VITALE"), std::string::npos) << traces_;
}

TEST_F(Routage, CasEnVigueurRejoueLeFichier) {
  chargerSsv();
  ecrireCas("CPS012.sim", Groupe("CARTE12"));
  // Case 12 replays CPS012.sim instead of calling the probe; case 0 returns to the library, which
  // answers with a group named after its entry point.
  qv::FixerCasSimulation(GenreCas::PS, 12);
  std::string sortie;
  EXPECT_EQ(qv::AppelLireCartePS("CPS", "LEC", "", &sortie), 0);
  EXPECT_EQ(sortie, Groupe("CARTE12"));
  EXPECT_EQ(compteur("SONDE_Appels"), 0);
  // Back to real cards: the library answers.
  qv::FixerCasSimulation(GenreCas::PS, 0);
  EXPECT_EQ(qv::AppelLireCartePS("CPS", "LEC", "", &sortie), 0);
  EXPECT_EQ(sortie, Groupe("SSV_LireCartePS"));
}

TEST_F(Routage, EnregistrerDeuxFoisGardeUneCopieSi_) {
  chargerSsv();
  // Case number 12 for recording: the library's output is saved as CPS012.sim. On the second
  // recording, the existing .sim becomes the .si_ copy in place of the older one, leaving exactly
  // two files.
  ecrire("Paramètres"_w, "Cas_simu_a_enregistrer", "12");
  std::string sortie;
  ASSERT_EQ(qv::AppelLireCartePS("CPS", "LEC", "", &sortie), 0);
  EXPECT_EQ(cas("CPS012.sim"), Groupe("SSV_LireCartePS"));
  EXPECT_FALSE(plat::existeFichier(simu_ + "/CPS012.si_"));
  ecrireCas("CPS012.sim", "premier");
  ecrireCas("CPS012.si_", "plus ancien");
  ASSERT_EQ(qv::AppelLireCartePS("CPS", "LEC", "", &sortie), 0);
  EXPECT_EQ(cas("CPS012.sim"), Groupe("SSV_LireCartePS"));
  EXPECT_EQ(cas("CPS012.si_"), "premier") << "one previous copy, the older one removed";
  std::vector<std::string> fichiers = plat::listerFichiers(simu_, "*");
  EXPECT_EQ(fichiers.size(), 2u);
}

TEST_F(Routage, EnregistrementSelonLaLectureEtLeTypeDeFacture) {
  chargerSsv();
  struct Cas {
    const char* id;
    const char* image;  // Image_a_enregistrer, or nullptr
    const char* type;   // FSE/Type
    std::function<uint16_t(std::string*)> lire;
    const char* fichier;  // expected file, or nullptr for none
  };
  auto vitale = [](std::string* s) {
    return qv::AppelLireDroitsVitale("CPS", "LEC", "", "20260304", s);
  };
  auto config = [](std::string* s) { return qv::AppelLireConfig(s); };
  const Cas table[] = {
      {"Vitale type T", nullptr, "T", vitale, "CVD005.sim"},
      {"Vitale type I", nullptr, "I", vitale, nullptr},
      {"Vitale type g", nullptr, "g", vitale, nullptr},
      {"config", nullptr, "I", config, "Conf005.sim"},
      {"Image_a_enregistrer prime", "9", "T", vitale, "CVD009.sim"},
      {"Image_a_enregistrer 0 coupe", "0", "T", vitale, nullptr},
  };
  ecrire("Paramètres"_w, "Cas_simu_a_enregistrer", "5");
  for (const Cas& c : table) {
    SCOPED_TRACE(c.id);
    // The folder is emptied before each row so the file count covers that row's call only.
    std::filesystem::remove_all(simu_);
    if (c.image)
      ecrire("Paramètres"_w, "Image_a_enregistrer", c.image);
    else
      ASSERT_TRUE(qv::EcrireCle("Paramètres"_w, "Image_a_enregistrer", std::nullopt));
    ecrire("FSE", "Type", c.type);
    std::string sortie;
    ASSERT_EQ(c.lire(&sortie), 0);
    std::vector<std::string> fichiers =
        plat::existeDossier(simu_) ? plat::listerFichiers(simu_, "*") : std::vector<std::string>{};
    if (c.fichier) {
      ASSERT_EQ(fichiers.size(), 1u);
      EXPECT_EQ(cas(c.fichier), sortie);
    } else {
      EXPECT_TRUE(fichiers.empty());
    }
  }
}

TEST_F(Routage, UnCasRejoueNestPasReenregistre) {
  chargerSsv();
  ecrireCas("CPS012.sim", Groupe("CARTE12"));
  ecrire("Paramètres"_w, "Cas_simu_a_enregistrer", "12");
  qv::FixerCasSimulation(GenreCas::PS, 12);
  std::string sortie;
  EXPECT_EQ(qv::AppelLireCartePS("CPS", "LEC", "", &sortie), 0);
  // A replayed output is not recorded again: no .si_ copy of CPS012.sim appears.
  EXPECT_FALSE(plat::existeFichier(simu_ + "/CPS012.si_"));
}

// ---- Invoice operations under a case -----------------------------------------------------

TEST_F(Routage, UnCasNeFaitJamaisReussirUneOperationDeFactureAVide) {
  // An FSE case is in force, yet invoice operations ignore it and go to the library.
  qv::FixerCasSimulation(GenreCas::FSE, 5);
  struct Cas {
    const char* id;
    std::function<uint16_t(std::string*)> appel;
    const char* point;
  };
  const std::vector<std::string> une = {Groupe("E")};
  const Cas table[] = {
      {"securiser",
       [](std::string* s) {
         return qv::AppelSecuriserFacture("CPS", "LEC", "", 1, "000000001", "x", s);
       },
       "SSV_SecuriserFacture"},
      {"lot",
       [&](std::string* s) {
         std::vector<std::string> sorties;
         // Only the first output of the lot is compared; no outputs at all count as an empty
         // output.
         uint16_t c = qv::AppelFormaterLot("CPS", "LEC", "", une, &sorties);
         *s = sorties.empty() ? "" : sorties[0];
         return c;
       },
       "SSV_FormaterLot"},
      {"ARL", [&](std::string* s) { return qv::AppelTraduireARL(une, s); }, "SSV_TraduireARL"},
      {"factures",
       [](std::string* s) { return qv::AppelFormaterFactures("CPS", "LEC", "", '1', 'S', "x", s); },
       "SSV_FormaterFactures"},
      {"fichier", [](std::string* s) { return qv::AppelFormaterFichier("x", s); },
       "SSV_FormaterFichier"},
  };
  // Without a library: a clear failure, never 0 with nothing.
  for (const Cas& c : table) {
    SCOPED_TRACE(std::string(c.id) + " sans librairie");
    std::string sortie;
    EXPECT_EQ(c.appel(&sortie), qv::kCodeBibliothequeAbsente);
    EXPECT_EQ(sortie, "");
  }
  // With one: the library does the work.
  chargerSsv();
  for (const Cas& c : table) {
    SCOPED_TRACE(c.id);
    std::string sortie;
    EXPECT_EQ(c.appel(&sortie), 0);
    EXPECT_EQ(sortie, Groupe(c.point));
  }
  // Securing under a case stays local even with the remote switch on.
  ecrire("SESAM-Vitale", "Connect_APISV", "O");
  std::string sortie;
  // The case row comes before the distant row, so securing still reaches the probe with
  // Connect_APISV on.
  EXPECT_EQ(table[0].appel(&sortie), 0);
  EXPECT_EQ(sortie, Groupe("SSV_SecuriserFacture"));
  verifierZonesEquilibrees();
  // The probe's own count of live zones confirms every zone it handed out came back.
  EXPECT_EQ(compteur("SONDE_ZonesVivantes"), 0);
}

TEST_F(Routage, ChargerLecteurSousCasRendErreurLecteur) {
  chargerSsv();
  // Under a configuration case, both reader loads return Erreur_lecteur (99) without calling the
  // probe. With the case back at 0, the load reaches the probe once.
  ecrire("Paramètres"_w, "Erreur_lecteur", "99");
  qv::FixerCasSimulation(GenreCas::Config, 2);
  EXPECT_EQ(qv::AppelChargerLecteur("LEC", {"abc"}), 99);
  EXPECT_EQ(qv::AppelChargerAppli("LEC", {"abc"}), 99);
  EXPECT_EQ(compteur("SONDE_Appels"), 0);
  qv::FixerCasSimulation(GenreCas::Config, 0);
  EXPECT_EQ(qv::AppelChargerLecteur("LEC", {"abc"}), 0);
  EXPECT_EQ(compteur("SONDE_Appels"), 1);
}

// ---- Network routes --------------------------------------------------------------------

TEST_F(Routage, DistantOuStationRendent1SansAppelerLaLibrairie) {
  chargerSsv();
  struct Reglage {
    const char* id;
    const char* cle;
  };
  // Each pass switches on just one of the two settings, after both are removed. Every operation
  // but the reader load then returns 1 with an empty output, and the probe is never called.
  for (Reglage r :
       {Reglage{"Connect_APISV", "Connect_APISV"}, Reglage{"Accept_APISV", "Accept_APISV"}}) {
    SCOPED_TRACE(r.id);
    ASSERT_TRUE(qv::EcrireCle("SESAM-Vitale", "Connect_APISV", std::nullopt));
    ASSERT_TRUE(qv::EcrireCle("SESAM-Vitale", "Accept_APISV", std::nullopt));
    ecrire("SESAM-Vitale", r.cle, "O");
    std::string s = "ancien";
    std::vector<std::string> lot;
    EXPECT_EQ(qv::AppelLireConfig(&s), 1);
    EXPECT_EQ(s, "");
    EXPECT_EQ(qv::AppelLireCartePS("CPS", "LEC", "1234", &s), 1);
    EXPECT_EQ(qv::AppelLireDroitsVitale("CPS", "LEC", "1234", "20260304", &s), 1);
    EXPECT_EQ(qv::AppelFormaterFactures("CPS", "LEC", "", '1', 'S', "x", &s), 1);
    EXPECT_EQ(qv::AppelSecuriserFacture("CPS", "LEC", "", 1, "1", "x", &s), 1);
    EXPECT_EQ(qv::AppelFormaterLot("CPS", "LEC", "", {"x"}, &lot), 1);
    EXPECT_EQ(qv::AppelFormaterFichier("x", &s), 1);
    EXPECT_EQ(qv::AppelTraduireARL({"x"}, &s), 1);
    EXPECT_EQ(qv::AppelLireDateLecteur("LEC", &s), 1);
    EXPECT_EQ(s, "");
    EXPECT_EQ(qv::AppelMajDateLecteur("LEC", "202603040506"), 1);
    EXPECT_EQ(compteur("SONDE_Appels"), 0);
  }
  // The reader load has no remote route: it stays local.
  EXPECT_EQ(qv::AppelChargerLecteur("LEC", {"abc"}), 0);
}

TEST_F(Routage, ServeurAPISVActiveResteSansTrafic) {
  // The server settings with an address added still give 1 on the remote route, and the probe sees
  // no call.
  chargerSsv();
  ecrire("SESAM-Vitale", "Connect_APISV", "O");
  ecrire("SESAM-Vitale", "Serveur_APISV", "O");
  ecrire("SESAM-Vitale", "Adresse_serveur_APISV", "127.0.0.1:9");
  std::string s;
  EXPECT_EQ(qv::AppelLireConfig(&s), 1);
  EXPECT_EQ(compteur("SONDE_Appels"), 0);
}

// ---- The call in progress ----------------------------------------------------------------

TEST_F(Routage, MarqueEnCoursPendantLAppelEtSupprimeeApres) {
  chargerSsv();
  std::vector<bool> occupe;
  // surTrace_ records, at each trace line, whether a library call is in progress.
  surTrace_ = [&] { occupe.push_back(qv::AppelBibliothequeEnCours()); };
  std::string sortie;
  ASSERT_EQ(qv::AppelLireConfig(&sortie), 0);
  // The probe read the settings file from inside the call.
  EXPECT_EQ(sortie, Groupe("20260304050607"));
  EXPECT_FALSE(lire("SESAM-Vitale", "AppelSSV_encours").has_value());
  EXPECT_FALSE(qv::AppelBibliothequeEnCours());
  ASSERT_FALSE(occupe.empty());
  EXPECT_TRUE(occupe.front()) << "busy while the call is traced";
  surTrace_ = nullptr;
  // Routes that never reach a library are marked as well.
  qv::FixerCasSimulation(GenreCas::Config, 3);
  // A configuration case without a file gives 1024. The settings key is removed again and the call
  // depth returns to 0.
  EXPECT_EQ(qv::AppelLireConfig(&sortie), 1024);
  EXPECT_FALSE(lire("SESAM-Vitale", "AppelSSV_encours").has_value());
  EXPECT_EQ(qv::g_routage.profondeurAppel, 0);
}

// ---- Interfaces, zones, traces ---------------------------------------------------------------

TEST_F(Routage, InterfacesChargeesPourLAppelPuisLiberees) {
  chargerSsv();
  installer(IdBibliotheque::Cps);
  installer(IdBibliotheque::Lecture);
  // With APICPS and APILEC on, the PS read goes through the CPS library and the Vitale read
  // through the reading library. Each is loaded for its call and released afterwards, and SSV is
  // not called.
  ecrire("SESAM-Vitale", "APICPS", "O");
  ecrire("SESAM-Vitale", "APILEC", "O");
  std::string sortie;
  EXPECT_EQ(qv::AppelLireCartePS("CPS", "LEC", "", &sortie), 0);
  EXPECT_EQ(sortie, Groupe("CPS_LireCartePS"));
  EXPECT_FALSE(Bibliotheque(IdBibliotheque::Cps).chargee());
  EXPECT_EQ(qv::AppelLireDroitsVitale("CPS", "LEC", "", "20260304", &sortie), 0);
  EXPECT_EQ(sortie, Groupe("LEC_LireDroitsVitale"));
  EXPECT_FALSE(Bibliotheque(IdBibliotheque::Lecture).chargee());
  EXPECT_EQ(compteur("SONDE_Appels"), 0) << "SSV itself is not called";
  verifierZonesEquilibrees();

  // A missing interface library: 0x400 and the load error.
  std::filesystem::remove(api_ + "/lib/libcpsw32.so");
  EXPECT_EQ(qv::AppelLireCartePS("CPS", "LEC", "", &sortie), qv::kCodeBibliothequeAbsente);
  EXPECT_EQ(sortie, "");
  bool vu = false;
  for (const std::string& b : boites_)
    vu |= b.find("Impossible de charger la librairie Cpsw32.dll (error=126)") != std::string::npos;
  EXPECT_TRUE(vu);
}

TEST_F(Routage, TracesDesAppelsSansLeCodePorteur) {
  chargerSsv();
  std::string sortie;
  ASSERT_EQ(qv::AppelLireCartePS("CPS", "LEC", "4821", &sortie), 0);
  ASSERT_EQ(qv::AppelLireDroitsVitale("CPS", "LEC", "4821", "20260304", &sortie), 0);
  ASSERT_EQ(qv::AppelMajDateLecteur("LEC", "202603040506"), 0);
  // The PIN must never appear as a number of its own in the traces.
  EXPECT_FALSE(qvtest::NombreSeul(traces_, "4821")) << traces_;
  // The size 19 is the group for "SSV_LireCartePS": 4 header bytes plus 15 characters.
  EXPECT_NE(traces_.find("\n\nLire Carte PS = 0  (taille=19)"), std::string::npos) << traces_;
  EXPECT_NE(traces_.find(plat::chaine("\n\nMise à jour date lecteur = 0"_w)), std::string::npos)
      << traces_;
}

TEST_F(Routage, TestDuPort) {
  chargerSsv();
  EXPECT_TRUE(qv::TesterPortLecteur("LEC"));
  // The trace gives the result as four hex digits and " h": 0000 while SSV is loaded, 0400 once
  // released, when the test also returns false.
  EXPECT_NE(traces_.find("SSV_Teste_port_COM - LEC : 0000 h"), std::string::npos) << traces_;
  Bibliotheque(IdBibliotheque::Ssv).liberer();
  EXPECT_FALSE(qv::TesterPortLecteur("LEC"));
  EXPECT_NE(traces_.find("SSV_Teste_port_COM - LEC : 0400 h"), std::string::npos) << traces_;
}

// ---- Start and release ----------------------------------------------------------------------

class Demarrage : public Routage {
 protected:
  void SetUp() override {
    Routage::SetUp();
    // The poll loop is installed after the base setup so the start can serve messages while it
    // waits.
    boucle_ = plat::nouvelleBouclePoll();
    plat::fixerBoucle(boucle_.get());
  }
  void TearDown() override {
    Routage::TearDown();
    plat::fixerBoucle(nullptr);
  }
  std::unique_ptr<plat::BoucleMessages> boucle_;
};

TEST_F(Demarrage, SsvDemarreSurSonFilAvecLeFichierDeConfiguration) {
  installer(IdBibliotheque::Ssv);
  ASSERT_TRUE(temoin_.charger(api_ + "/lib/libssvw32.so"));
  ::setenv("QVSONDE_INIT_MS", "100", 1);
  EXPECT_TRUE(qv::DemarrerBibliotheques());
  EXPECT_TRUE(qv::SsvPrete());
  auto* fichier = temoin_.fonction<const char*()>("SONDE_FichierInit");
  ASSERT_NE(fichier, nullptr);
  // No "sesam.ini" in the configuration directory: the module's own file name.
  EXPECT_EQ(std::string(fichier()), api_ + "/Quorvane.ini");
  ASSERT_TRUE(plat::remplacerFichier(api_ + "/sesam.ini", "[SSV]\n"));
  qv::LibererBibliotheques();
  EXPECT_FALSE(qv::SsvPrete());
  EXPECT_FALSE(Bibliotheque(IdBibliotheque::Ssv).chargee());
  EXPECT_EQ(compteur("SONDE_Termines"), 1);
  EXPECT_TRUE(qv::DemarrerBibliotheques());
  EXPECT_EQ(std::string(fichier()), api_ + "/sesam.ini");
}

TEST_F(Demarrage, EchecDuDemarrageSsvMetFinALAttenteEtServeLesMessages) {
  installer(IdBibliotheque::Ssv);
  ASSERT_TRUE(temoin_.charger(api_ + "/lib/libssvw32.so"));
  ::setenv("QVSONDE_INIT_MS", "300", 1);
  ::setenv("QVSONDE_INIT_CODE", "F0F0", 1);
  bool servi = false;
  plat::HWND h = boucle_->creerFenetre([&](plat::HWND, uint32_t msg, plat::WPARAM, plat::LPARAM) {
    if (msg == 5000) servi = true;
    return plat::LRESULT{0};
  });
  ASSERT_NE(h, 0);
  // The message is posted before the start, so only the loop served during the wait can deliver
  // it.
  boucle_->poster(h, 5000, 0, 0);
  auto debut = std::chrono::steady_clock::now();
  // SSV failing does not stop the start: the module goes on without it.
  EXPECT_TRUE(qv::DemarrerBibliotheques());
  auto duree = std::chrono::steady_clock::now() - debut;
  EXPECT_LT(duree, std::chrono::seconds(10)) << "the wait ends with the failed start";
  EXPECT_TRUE(servi) << "messages are served during the wait";
  EXPECT_FALSE(qv::SsvPrete());
  // After the failed init, SSV is unloaded, an installation box is shown, and calls get
  // kCodeBibliothequeAbsente.
  EXPECT_FALSE(Bibliotheque(IdBibliotheque::Ssv).chargee());
  bool installation = false;
  for (const std::string& b : boites_)
    installation |= b.find("Erreur au chargement de la librairie SSV - erreur d'installation") !=
                    std::string::npos;
  EXPECT_TRUE(installation);
  std::string sortie;
  EXPECT_EQ(qv::AppelLireConfig(&sortie), qv::kCodeBibliothequeAbsente);
  boucle_->detruireFenetre(h);
}

TEST_F(Demarrage, DemarrageSsvPlusLongQueLAttenteSeTermineEnArrierePlan) {
  installer(IdBibliotheque::Ssv);
  ::setenv("QVSONDE_INIT_MS", "400", 1);
  // A 400 ms init outlasts the 50 ms wait, so the start returns with SSV loaded but not ready.
  qv::FixerAttenteInitSsv(50);
  EXPECT_TRUE(qv::DemarrerBibliotheques());
  // Still starting: no call reaches the library meanwhile.
  EXPECT_FALSE(qv::SsvPrete());
  std::string sortie;
  EXPECT_EQ(qv::AppelLireConfig(&sortie), qv::kCodeBibliothequeAbsente);
  EXPECT_TRUE(Bibliotheque(IdBibliotheque::Ssv).chargee()) << "never unloaded while starting";
  // Once its thread has ended, SSV is taken into use.
  bool prete = false;
  // Polls every 10 ms, for up to 500 tries (5 s), until the thread's end makes SSV ready.
  for (int i = 0; i < 500 && !prete; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    prete = qv::SsvPrete();
  }
  EXPECT_TRUE(prete);
  EXPECT_EQ(qv::AppelLireConfig(&sortie), 0);
}

TEST_F(Demarrage, SrtManquantFaitEchouerLeDemarrage) {
  installer(IdBibliotheque::Ssv);
  // SRT is switched on but not installed, so the start fails with an installation box while SSV is
  // still ready.
  ecrire("Paramètres"_w, "SRT_lib", "O");
  EXPECT_FALSE(qv::DemarrerBibliotheques());
  EXPECT_TRUE(qv::SsvPrete()) << "SSV is there all the same";
  bool vu = false;
  for (const std::string& b : boites_)
    vu |= b.find("Erreur au chargement de la librairie SRT - erreur d'installation") !=
          std::string::npos;
  EXPECT_TRUE(vu);
}

// ---- Library file names from the settings -------------------------------------------

TEST_F(Demarrage, LeFichierDeChaqueBibliothequeVientDesReglages) {
  // By default the file is the Linux name in the lib folder. A bare name is joined to that folder,
  // an absolute path is taken as is, and an empty value goes back to the default.
  struct Cas {
    IdBibliotheque id;
    const char* cle;
  };
  const Cas table[] = {
      {IdBibliotheque::Ssv, "Librairie_SSV"},   {IdBibliotheque::Srt, "Librairie_SRT"},
      {IdBibliotheque::Sts, "Librairie_STS"},   {IdBibliotheque::Galss, "Librairie_GALSS"},
      {IdBibliotheque::Cps, "Librairie_CPS"},   {IdBibliotheque::Lecture, "Librairie_LEC"},
      {IdBibliotheque::Mica, "Librairie_MICA"},
  };
  const std::string lib = api_ + "/lib";
  for (const Cas& c : table) {
    SCOPED_TRACE(c.cle);
    EXPECT_EQ(qv::CheminBibliothequeSesam(c.id, lib), lib + "/" + qv::NomFichierLinux(c.id))
        << "today's name by default";
    ecrire("SESAM-Vitale", c.cle, "libreelle.so.3");
    EXPECT_EQ(qv::CheminBibliothequeSesam(c.id, lib), lib + "/libreelle.so.3");
    ecrire("SESAM-Vitale", c.cle, "/opt/santesocial/lib/libreelle.so");
    EXPECT_EQ(qv::CheminBibliothequeSesam(c.id, lib), "/opt/santesocial/lib/libreelle.so");
    ecrire("SESAM-Vitale", c.cle, "");
    EXPECT_EQ(qv::CheminBibliothequeSesam(c.id, lib), lib + "/" + qv::NomFichierLinux(c.id));
  }
}

TEST_F(Demarrage, UnNomRegleEstCeluiQuiEstCharge) {
  // A real installation's own name, and nothing under today's name.
  ASSERT_TRUE(
      plat::copierFichier(kHelpers + "/libssvsonde.so", api_ + "/lib/libssvlux.so.1", false));
  ecrire("SESAM-Vitale", "Librairie_SSV", "libssvlux.so.1");
  EXPECT_TRUE(qv::DemarrerBibliotheques());
  EXPECT_TRUE(qv::SsvPrete());
  EXPECT_EQ(Bibliotheque(IdBibliotheque::Ssv).bibliotheque().chemin(),
            api_ + "/lib/libssvlux.so.1");
  EXPECT_TRUE(boites_.empty());
}

TEST_F(Demarrage, UnNomRegleAbsentEstSignaleAvecSonCheminComplet) {
  // The library under today's name is not taken in place of the one named.
  installer(IdBibliotheque::Ssv);
  ecrire("SESAM-Vitale", "Librairie_SSV", "libssv_reelle.so");
  EXPECT_TRUE(qv::DemarrerBibliotheques());
  EXPECT_FALSE(qv::SsvPrete());
  EXPECT_FALSE(Bibliotheque(IdBibliotheque::Ssv).chargee());
  const std::string attendu =
      "Impossible de charger la librairie SSVw32.dll (error=126) : " + api_ +
      "/lib/libssv_reelle.so";
  bool vu = false;
  for (const std::string& b : boites_) vu |= b.find(attendu) != std::string::npos;
  EXPECT_TRUE(vu) << attendu;
}

TEST_F(Demarrage, SansInstallationLeModuleContinueSansLibrairie) {
  // With no API folder and no QUORVANE_SESAM_DIR, the start succeeds without libraries. Even SRT
  // switched on shows no box, only a trace.
  ASSERT_TRUE(qv::EcrireCle("Répertoires"_w, "API", std::nullopt));
  ::unsetenv("QUORVANE_SESAM_DIR");
  ecrire("Paramètres"_w, "SRT_lib", "O");
  EXPECT_TRUE(qv::DemarrerBibliotheques());
  EXPECT_FALSE(qv::SsvPrete());
  EXPECT_TRUE(boites_.empty());
  EXPECT_NE(traces_.find("Aucune installation SESAM-Vitale"), std::string::npos);
}

TEST_F(Demarrage, SubstitutDemarreEtLitLaCarteDeDemo) {
  // The substitute libraries are taken from the parent of QV_SUBSTITUTE_DIR, and the demo data is
  // copied into the module folder where QUORVANE_SIMU_DIR points.
  std::string parent = std::filesystem::path(QV_SUBSTITUTE_DIR).parent_path().string();
  ecrire("Répertoires"_w, "API", parent);
  std::string simu = dossier_.chemin() + "/demo";
  std::filesystem::copy(kDemo, simu, std::filesystem::copy_options::recursive);
  ::setenv("QUORVANE_SIMU_DIR", simu.c_str(), 1);
  ASSERT_TRUE(qv::DemarrerBibliotheques());
  EXPECT_TRUE(qv::SsvPrete());
  std::string sortie;
  // A PS card is read from the demo data, the port test succeeds, zones balance, and the release
  // unloads SSV.
  EXPECT_EQ(qv::AppelLireCartePS("CPS", "VITALE", "1234", &sortie), 0);
  EXPECT_FALSE(sortie.empty());
  EXPECT_TRUE(qv::TesterPortLecteur("VITALE"));
  verifierZonesEquilibrees();
  qv::LibererBibliotheques();
  EXPECT_FALSE(Bibliotheque(IdBibliotheque::Ssv).chargee());
  ::unsetenv("QUORVANE_SIMU_DIR");
}

// Substitute libraries say so, and the module says "SIMULATION" in the
// trace, the journal and the status line; real (here: test) libraries leave
// all three alone.
TEST_F(Demarrage, LesSubstitutsSontAnnoncesEnSimulation) {
  const std::string journal = dossier_.chemin() + "/Quorvane.log";
  struct Cas {
    const char* id;
    bool substituts;
  };
  // Each pass resets the routing, the journal, the traces and the status line, so the second pass
  // does not see the first pass's SIMULATION marks.
  for (const Cas& c : {Cas{"substituts", true}, Cas{"bibliotheque-de-test", false}}) {
    SCOPED_TRACE(c.id);
    qv::ReinitialiserRoutage();
    ASSERT_TRUE(qvtest::Effacer(journal));
    traces_.clear();
    qv::AfficherStatut("Chargement en cours...");
    std::string simu = dossier_.chemin() + "/demo";
    if (c.substituts) {
      ecrire("Répertoires"_w, "API",
             std::filesystem::path(QV_SUBSTITUTE_DIR).parent_path().string());
      // skip_existing lets the copy run into a demo folder already there instead of failing.
      std::filesystem::copy(
          kDemo, simu,
          std::filesystem::copy_options::recursive | std::filesystem::copy_options::skip_existing);
      ::setenv("QUORVANE_SIMU_DIR", simu.c_str(), 1);
    } else {
      ecrire("Répertoires"_w, "API", api_);
      installer(IdBibliotheque::Ssv);
    }
    ASSERT_TRUE(qv::DemarrerBibliotheques());
    const std::vector<std::string> versions = qv::BibliothequesDeSubstitution();
    std::string contenuJournal;
    plat::lireFichier(journal, &contenuJournal);
    if (c.substituts) {
      ASSERT_FALSE(versions.empty());
      EXPECT_EQ(versions.front(), "SIMULATION SSV substitut 1.0");
      EXPECT_NE(traces_.find(plat::chaine(
                    "SIMULATION : bibliothèques SESAM-Vitale de substitution (SIMULATION SSV"_w)),
                std::string::npos)
          << traces_;
      EXPECT_NE(contenuJournal.find("SIMULATION"), std::string::npos) << contenuJournal;
      EXPECT_NE(contenuJournal.find("SIMULATION SSV substitut 1.0"), std::string::npos);
      EXPECT_TRUE(qv::g_facade.simulation);
      // Substitutes prefix the status line with "SIMULATION - ".
      EXPECT_EQ(qv::LigneStatut(), "SIMULATION - Chargement en cours...");
    } else {
      EXPECT_TRUE(versions.empty());
      EXPECT_EQ(traces_.find("SIMULATION"), std::string::npos) << traces_;
      EXPECT_EQ(contenuJournal.find("SIMULATION"), std::string::npos) << contenuJournal;
      EXPECT_FALSE(qv::g_facade.simulation);
      EXPECT_EQ(qv::LigneStatut(), "Chargement en cours...");
    }
    qv::LibererBibliotheques();
    ::unsetenv("QUORVANE_SIMU_DIR");
  }
}

// ---- Commands 13 and 38 through the dispatcher ----------------------------------------------

class CommandesRoutage : public qvtest::FixtureDispatch {
 protected:
  void SetUp() override {
    // The probe becomes SSV under home/api, with STS and MICA off. SRT is left to each test, and
    // where it is not switched off its missing file fails the start.
    FixtureDispatch::SetUp();
    qv::ReinitialiserRoutage();
    api_ = home() + "/api";
    ASSERT_TRUE(plat::creerDossier(api_ + "/lib", true));
    ASSERT_TRUE(
        plat::copierFichier(kHelpers + "/libssvsonde.so", api_ + "/lib/libssvw32.so", false));
    config("Répertoires"_w, "API", api_);
    for (const char* c : {"STS_lib", "MICA_lib"}) config("Paramètres"_w, c, "N");
  }
  void TearDown() override {
    qv::ReinitialiserRoutage();
    FixtureDispatch::TearDown();
  }
  std::string api_;
};

TEST_F(CommandesRoutage, Commande13DemarreLesLibrairies) {
  config("Paramètres"_w, "SRT_lib", "N");
  CreerFenetres();
  qv::InstallerTable(qv::CommandesBibliotheques());
  // kMsgPret answers 0 before command 13 and 1 once it has started SSV.
  EXPECT_EQ(boucle_->envoyer(commande, qv::kMsgPret, 0, 0), 0);
  Executer(qv::kCmdInit);
  EXPECT_TRUE(qv::SsvPrete());
  EXPECT_EQ(qv::g_facade.statut, "Chargement en cours...");
  EXPECT_EQ(boucle_->envoyer(commande, qv::kMsgPret, 0, 0), 1);
  bool vu = false;
  // The test looks for this prefix of the loaded message.
  for (const std::string& t : traces) vu |= t.find("> API SV charg") != std::string::npos;
  EXPECT_TRUE(vu);
}

// The start posts command 13 and then the caller's first command: that one
// runs once SSV has started, or once the wait for it is over, never inside the
// wait. Messages are still served meanwhile.
TEST_F(CommandesRoutage, LaPremiereCommandeAttendLeDemarrageDeSsv) {
  struct Cas {
    const char* id;
    const char* dureeInit;  // ms SSV_InitLIB2 takes
    int attenteMs;          // the module's wait for it (0: the documented one)
    bool prete;             // SSV ready when the first command runs
  };
  // With a 300 ms init and the default wait, command 42 finds SSV ready. With a 1500 ms init and a
  // 200 ms wait, it runs once the wait is over and SSV is not ready yet.
  const Cas cas[] = {
      {"demarrage-termine", "300", 0, true},
      {"attente-ecoulee", "1500", 200, false},
  };
  config("Param\xE8tres", "SRT_lib", "N");
  CreerFenetres();
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    qv::ReinitialiserRoutage();
    qv::ReinitialiserCommandes();
    ::setenv("QVSONDE_INIT_MS", c.dureeInit, 1);
    qv::FixerAttenteInitSsv(c.attenteMs);
    qv::InstallerTable(qv::CommandesBibliotheques());
    // Whether SSV was ready, and whether command 13 had ended, when 42 ran.
    std::vector<std::pair<bool, bool>> vus;
    qv::InstallerCommande(42, [&](plat::HWND, int) {
      bool fin13 = false;
      // rfind with position 0 is a prefix test on each journal line.
      for (const auto& l : journal) fin13 |= l.rfind("*>> SSV_Command fin : id=13,", 0) == 0;
      vus.emplace_back(qv::SsvPrete(), fin13);
    });
    bool servi = false;
    plat::HWND autre =
        boucle_->creerFenetre([&](plat::HWND, uint32_t m, plat::WPARAM, plat::LPARAM) {
          if (m == plat::WM_USER) servi = true;
          return plat::LRESULT{0};
        });
    ASSERT_NE(autre, 0);
    // As the start-up queues them: 13, the caller's first command, a message.
    qv::DemarrerFenetreCommande(commande);
    ASSERT_TRUE(boucle_->poster(qv::g_interaction.hwndPrincipale, plat::WM_COMMAND, 42, 0));
    ASSERT_TRUE(boucle_->poster(autre, plat::WM_USER, 0, 0));
    // Both the posted command and the other window's WM_USER are served before the checks.
    vider();
    EXPECT_TRUE(servi);
    ASSERT_EQ(vus.size(), 1u);
    EXPECT_EQ(vus[0].first, c.prete);
    EXPECT_TRUE(vus[0].second) << "the first command ran inside the wait";
    std::vector<int> attendu = {qv::kCmdInit, 42};
    // Dispatches must be exactly command 13 and then 42: the first command neither runs twice nor
    // runs inside 13.
    EXPECT_EQ(Dispatches(), attendu);
    boucle_->detruireFenetre(autre);
    // The journal is cleared so the second case does not see the first case's end of 13.
    journal.clear();
    ::unsetenv("QVSONDE_INIT_MS");
  }
}

TEST_F(CommandesRoutage, Commande13AvecZeroArmeSeulementLaReponsePret) {
  CreerFenetres();
  qv::InstallerTable(qv::CommandesBibliotheques());
  // With "0" as its argument in the caller's interaction, command 13 loads nothing but arms
  // kMsgPret for a single answer of 1; the next answer is 0.
  Interaction(qv::kModeAppelant, "0", false);
  Executer(qv::kCmdInit);
  EXPECT_FALSE(qv::SsvPrete()) << "nothing is loaded";
  EXPECT_EQ(boucle_->envoyer(commande, qv::kMsgPret, 0, 0), 1);
  EXPECT_EQ(boucle_->envoyer(commande, qv::kMsgPret, 0, 0), 0);
}

TEST_F(CommandesRoutage, Commande13EnEchecFermeLeModule) {
  CreerFenetres();
  qv::InstallerTable(qv::CommandesBibliotheques());
  // SRT is not switched off here and is not installed, so both boxes appear and the main window is
  // destroyed.
  ui.attendreBoite("SRTw32.dll (error=126)", plat::IDOK);
  ui.attendreBoite("librairie SRT - erreur d'installation", plat::IDOK);
  plat::HWND principale = qv::g_interaction.hwndPrincipale;
  Executer(qv::kCmdInit);
  EXPECT_FALSE(boucle_->estFenetre(principale));
  EXPECT_EQ(boucle_->envoyer(commande, qv::kMsgPret, 0, 0), 0);
}

TEST_F(CommandesRoutage, Commande38EnregistreLesQuatreCas) {
  config("Paramètres"_w, "Cas_CV", "4");
  CreerFenetres();
  qv::InstallerTable(qv::CommandesBibliotheques());
  // Fields 3801 to 3804 go to Cas_PS, Cas_CV, Cas_FSE and Cas_Config. OK writes all four and sets
  // the current cases.
  ui.attendreDialogue("cas de simulation", {{3801, "12"}, {3802, "7"}, {3803, "0"}, {3804, "3"}},
                      plat::IDOK);
  Executer(38);
  EXPECT_EQ(cle(fichierConfig(), "Paramètres"_w, "Cas_PS"), "12");
  EXPECT_EQ(cle(fichierConfig(), "Paramètres"_w, "Cas_CV"), "7");
  EXPECT_EQ(cle(fichierConfig(), "Paramètres"_w, "Cas_FSE"), "0");
  EXPECT_EQ(cle(fichierConfig(), "Paramètres"_w, "Cas_Config"), "3");
  EXPECT_EQ(qv::CasSimulation(GenreCas::PS), 12);
  EXPECT_EQ(qv::CasSimulation(GenreCas::Config), 3);
  // Cancelled: nothing changes.
  ui.attendreDialogue("cas de simulation", {{3801, "99"}}, plat::IDCANCEL);
  Executer(38);
  EXPECT_EQ(cle(fichierConfig(), "Paramètres"_w, "Cas_PS"), "12");
}

}  // namespace
