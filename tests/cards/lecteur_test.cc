// Tests of the reader set-up commands run through the dispatcher, against the
// substitute SSV library and its simulated readers (or a fake library for the
// software loads): the reader port chosen in galss.ini (24), the port search
// by channel rank (25), the reader date set or read for a calling program
// (89), the reader software forced to version 0000 after 0xF033 (41) and the
// application version asked for (309), the reader resources (924), the
// configuration read (40), and the installation of received updates (14)
// with its folder checks.
#include "cards/lecteur.h"

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "core/facade.h"
#include "sesam/bibliotheques.h"
#include "sesam/routage.h"
#include "sesam/ssv_api.h"
#include "sesam/tampon.h"
#include "tests/dispatch/fixture_dispatch.h"
#include "tests/dossier_module.h"
#include "tests/pcsc_virtuel.h"

namespace {

using namespace plat::litteraux;
namespace fs = std::filesystem;

// Demo data tree that each test copies into its own simulation folder, so the checked-in files are
// never changed by a test.
const std::string kDemo = std::string(QV_SOURCE_DIR) + "/data/demo";

// Copies the view into an owned std::string, so a `_w` literal can be passed to the scripted UI or
// compared with EXPECT_EQ where a std::string is expected.
std::string W(std::string_view s) {
  return std::string(s);
}

// Fixture for the reader commands: each test gets a private copy of the demo data as its
// simulation folder, the variable QUORVANE_SIMU_DIR pointing at it, fresh facade state and the
// reader command table, so that Executer(kCmd...) dispatches into it.
class CommandesLecteur : public qvtest::FixtureDispatch {
 protected:
  void SetUp() override {
    // The base set-up runs first because home() and the config helpers used below are read right
    // after it.
    FixtureDispatch::SetUp();
    simu_ = home() + "/simu";
    // A recursive copy lets commands write into simulated reader folders, such as VITALE/date in
    // the date test, without touching the source tree.
    fs::copy(kDemo, simu_, fs::copy_options::recursive);
    // LECTEUR2 gets its own simulated reader folder because the port search expects COM7, which
    // names LECTEUR2 in kGalssDeuxCanaux, to be found working.
    ASSERT_TRUE(plat::creerDossier(simu_ + "/LECTEUR2"));
    ::setenv("QUORVANE_SIMU_DIR", simu_.c_str(), 1);
    for (const char* cle : {"SRT_lib", "STS_lib", "MICA_lib"}) config("Paramètres"_w, cle, "N");
    // With this capture on, warnings end up in Erreurs.par under [Signalements]; the last
    // MiseAJour test reads Message_1 from there.
    config("Paramètres"_w, "Capture_Signalements", "O");
    qv::ReinitialiserFacade();
    // The table is installed after the facade reset, and every Executer call in the tests goes
    // through it.
    qv::InstallerTable(qv::CommandesLecteur());
  }
  void TearDown() override {
    // Routing is reset before the base tear-down so libraries started by Demarrer do not carry
    // over into the next test.
    qv::ReinitialiserRoutage();
    ::unsetenv("QUORVANE_SIMU_DIR");
    FixtureDispatch::TearDown();
  }

  // Starts the libraries from |api| (its "lib" folder): the substitute by default.
  void Demarrer(std::string api = fs::path(QV_SUBSTITUTE_DIR).parent_path().string()) {
    config("Répertoires"_w, "API", api);
    ASSERT_TRUE(qv::DemarrerBibliotheques());
    ASSERT_TRUE(qv::SsvPrete());
  }
  // Writes the whole file, so each loop case starts from the same galss.ini whatever Index the
  // previous case left.
  void galss(std::string_view contenu) { ecrire(home() + "/galss.ini", contenu); }
  std::string galssCle(std::string_view section, std::string_view c) {
    return cle(home() + "/galss.ini", section, c);
  }
  std::string sesam(std::string_view c) { return cle(fichierConfig(), "SESAM-Vitale", c); }
  // Reads the [Erreur] section that a failing command writes to Erreurs.par.
  std::string erreur(std::string_view c) { return cle(chemin("Erreurs.par"), "Erreur", c); }
  // A caller's interaction whose result goes to Param.par.
  void Appelant(std::string_view parametre) {
    // Code is emptied first so codeRetour() reflects only the command run after this call.
    ecrire(chemin("Param.par"), "[Return]\r\nCode=\r\n");
    qv::ReinitialiserInteraction();
    // Both window handles point at the command window, the same value in each field.
    qv::g_interaction.hwndCommande = commande;
    qv::g_interaction.hwndPrincipale = commande;
    Interaction(qv::kModeAppelant | 0x2, parametre, false);
  }
  bool traceContient(std::string_view extrait) const { return positionTrace(extrait) >= 0; }
  // Index of the first trace line holding |extrait|, -1 when none does.
  long positionTrace(std::string_view extrait) const {
    for (std::size_t i = 0; i < traces.size(); ++i)
      if (traces[i].find(extrait) != std::string::npos) return static_cast<long>(i);
    return -1;
  }

  // Root of this test's simulation copy, also used to read simulated reader files back.
  std::string simu_;
};

// ---- 24: reader port --------------------------------------------------------------

constexpr char kGalssPorts[] =
    "[CONFIG]\r\nNbCanaux=1\r\n[CANAL1]\r\nIndex=1\r\n"
    "[CANAL1.PAD1.LAD_1]\r\nLAD=1\r\nNomLAD=\r\n[CANAL1.PAD1.LAD_2]\r\nLAD=0\r\nNomLAD=\r\n"
    "[COM3]\r\nPS=CPS\r\nLecteur=VITALE\r\n[COM5]\r\nPS=CPS\r\nLecteur=NULPART\r\n";

// Cases run in order on one config: port 3 maps to the working VITALE reader, port 5 to NULPART,
// which has no simulated folder, and port 6 to no [COM6] section at all. The Index, NumCanal and
// resource names are checked after each case, the failing ones included.
TEST_F(CommandesLecteur, LePortChoisiSelectionneUnLecteurSimule) {
  struct Cas {
    const char* id;
    const char* port;
    bool marche;
    const char* ps;       // NomRessourcePS afterwards
    const char* lecteur;  // NomRessourceLecteur afterwards
  };
  const std::vector<Cas> cas = {
      {"lecteur branche", "3", true, "CPS", "VITALE"},
      {"lecteur muet", "5", false, "CPS", "NULPART"},
      {"rien sur le port", "6", false, "CPS", "Log_SV"},
  };
  CreerFenetres();
  Demarrer();
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    galss(kGalssPorts);
    // Field 101 carries the port and field 102 the channel; the dialogue and the box are scripted
    // before Executer runs the command that shows them.
    ui.attendreDialogue("PortCom", {{101, c.port}, {102, "1"}}, plat::IDOK);
    if (c.marche)
      ui.attendreBoite(
          W("Paramétrage correct | Le port COM sélectionné et le lecteur fonctionnent"_w),
          plat::IDOK);
    else
      ui.attendreBoite(W("ne semblent pas fonctionner"_w), plat::IDOK);
    Executer(qv::kCmdPortLecteur);
    EXPECT_EQ(galssCle("CANAL1", "Index"), c.port);
    EXPECT_EQ(sesam("NumCanal"), "1");
    EXPECT_EQ(sesam("NomRessourcePS"), c.ps);
    EXPECT_EQ(sesam("NomRessourceLecteur"), c.lecteur);
    // Each case probes the chosen port through the library, whichever outcome follows.
    EXPECT_TRUE(traceContient("SSV_Teste_port_COM - "));
  }
}

// Channel 2 is refused because galss.ini declares NbCanaux=1, and the port 99999999999 is too
// large for an int; both are rejected before anything is written.
TEST_F(CommandesLecteur, UnCanalOuUnPortHorsLimitesEstRefuse) {
  CreerFenetres();
  Demarrer();
  galss(kGalssPorts);
  ui.attendreDialogue("PortCom", {{101, "3"}, {102, "2"}}, plat::IDOK);
  ui.attendreBoite(W("Erreur de paramétrage | Numéro de lecteur/canal incorrect"_w), plat::IDOK);
  Executer(qv::kCmdPortLecteur);
  ui.attendreDialogue("PortCom", {{101, "99999999999"}, {102, "1"}}, plat::IDOK);
  ui.attendreBoite(W("Numéro de port COM incorrect"_w), plat::IDOK);
  Executer(qv::kCmdPortLecteur);
  // Neither refusal wrote anything: Index keeps the value from kGalssPorts and NumCanal was never
  // created.
  EXPECT_EQ(galssCle("CANAL1", "Index"), "1");
  EXPECT_EQ(sesam("NumCanal"), "<absent>");
}

// ---- 25: port search ------------------------------------------------------------------

constexpr char kGalssDeuxCanaux[] =
    "[CONFIG]\r\nNbCanaux=2\r\n[CANAL1]\r\nIndex=2\r\n[CANAL2]\r\nIndex=2\r\n"
    "[COM4]\r\nPS=CPS\r\nLecteur=VITALE\r\n[COM7]\r\nPS=CPS\r\nLecteur=LECTEUR2\r\n"
    "[COM9]\r\nLecteur=NULPART\r\n";

// The channel number picks which working port to keep: channel 1 takes the first one (COM4) and
// channel 2 the second (COM7). With only NULPART on COM9, the previous Index 2 is put back.
TEST_F(CommandesLecteur, LaRechercheRetientLePortDuRangDuCanal) {
  struct Cas {
    const char* id;
    const char* canal;
    const char* galss;
    const char* index;  // CANAL<canal>/Index afterwards
    std::string_view statut;
    const char* lecteur;  // NomRessourceLecteur afterwards
  };
  const std::string sansLecteur =
      "[CONFIG]\r\nNbCanaux=1\r\n[CANAL1]\r\nIndex=2\r\n"
      "[COM9]\r\nLecteur=NULPART\r\n";
  const std::vector<Cas> cas = {
      {"canal 1: premier port qui marche", "1", kGalssDeuxCanaux, "4", "Port COM 4 sélectionné"_w,
       "VITALE"},
      {"canal 2: second port qui marche", "2", kGalssDeuxCanaux, "7", "Port COM 7 sélectionné"_w,
       "LECTEUR2"},
      {"aucun port: l'ancien est remis", "1", sansLecteur.c_str(), "2", "Aucun port COM trouvé"_w,
       "<absent>"},
  };
  CreerFenetres();
  Demarrer();
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    galss(c.galss);
    config("SESAM-Vitale", "NumCanal", c.canal);
    // Removing the key before each case makes "<absent>" in the last case prove that nothing was
    // written, rather than a value left by the previous case.
    ASSERT_TRUE(
        plat::supprimerCleProfil(fichierConfig(), "SESAM-Vitale", "NomRessourceLecteur", nullptr));
    ui.attendreBoite(W("Confirmer l'action | Avez-vous branché le lecteur SESAM-Vitale ?"_w),
                     plat::IDYES);
    // A box is shown only when the search fails, so it is scripted only for that case.
    if (std::string(c.lecteur) == "<absent>")
      ui.attendreBoite(W("Aucun port COM trouvé"_w), plat::IDOK);
    Executer(qv::kCmdChercherPort);
    EXPECT_EQ(galssCle(std::string("CANAL") + c.canal, "Index"), c.index);
    EXPECT_EQ(qv::g_facade.statut, c.statut);
    EXPECT_EQ(sesam("NomRessourceLecteur"), c.lecteur);
    // Probing ports must leave the libraries ready whether or not a port was found.
    EXPECT_TRUE(qv::SsvPrete());
  }
}

// Answering No stops the search before any port is probed: no probe trace appears and Index stays
// at 2.
TEST_F(CommandesLecteur, LaRechercheSArreteSurNon) {
  CreerFenetres();
  Demarrer();
  galss(kGalssDeuxCanaux);
  ui.attendreBoite(W("Avez-vous branché"_w), plat::IDNO);
  Executer(qv::kCmdChercherPort);
  EXPECT_EQ(galssCle("CANAL1", "Index"), "2");
  EXPECT_FALSE(traceContient("SSV_Teste_port_COM"));
}

// ---- 89: reader date ---------------------------------------------------------------------

TEST_F(CommandesLecteur, LaDateDuLecteurPourUnProgrammeAppelant) {
  // Cases share the date file and run in order. An empty parameter takes the working date set
  // below, 8 digits give a date, 12 give a date and time, and "?" only reads. An invalid date such
  // as 20260230, or an unknown reader, returns E and leaves the file as the previous case wrote
  // it.
  struct Cas {
    const char* id;
    const char* parametre;
    const char* ressource;
    std::string retour;   // Return/Code
    const char* fichier;  // simu/VITALE/date afterwards ("" when untouched)
  };
  const std::vector<Cas> cas = {
      {"date de travail", "", "VITALE", W("ODate lecteur mise à jour : 202603151030"_w),
       "202603151030\n"},
      {"date passee", "20260401", "VITALE", W("ODate lecteur mise à jour : 202604011030"_w),
       "202604011030\n"},
      {"date et heure passees", "202604011245", "VITALE",
       W("ODate lecteur mise à jour : 202604011245"_w), "202604011245\n"},
      {"lecture", "?", "VITALE", "ODate lecteur : 202604011245", "202604011245\n"},
      {"date impossible", "20260230", "VITALE", "E", "202604011245\n"},
      {"lecteur inconnu", "", "NULPART", "E", "202604011245\n"},
  };
  CreerFenetres();
  Demarrer();
  config("Paramètres"_w, "Date_du_jour", "15/03/2026");
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    // Erreurs.par is cleared in each case, so the checks after the loop see only the last case's
    // error: the NULPART failure.
    ASSERT_TRUE(qvtest::Effacer(chemin("Erreurs.par")));
    config("SESAM-Vitale", "NomRessourceLecteur", c.ressource);
    Appelant(c.parametre);
    Executer(qv::kCmdMajDateLecteur);
    // Only a prefix is compared: the code starts with O on success and E on failure, and may carry
    // more text.
    EXPECT_EQ(codeRetour().substr(0, c.retour.size()), c.retour);
    std::string date;
    plat::lireFichier(simu_ + "/VITALE/date", &date);
    EXPECT_EQ(date, c.fichier);
  }
  // The last failure came from the library: its code is reported.
  EXPECT_EQ(erreur("Code"), "VF101");
  EXPECT_EQ(erreur("Titre"), "Erreur SESAM-Vitale");
  EXPECT_EQ(erreur("Message"), W("Mise à jour date lecteur impossible"_w));
}

// ---- 41 and 309: reader software and application --------------------------------------------

class ChargementLecteur : public CommandesLecteur {
 protected:
  void SetUp() override {
    CommandesLecteur::SetUp();
    api_ = home() + "/api";
    ASSERT_TRUE(plat::creerDossier(api_ + "/lib", true));
    ASSERT_TRUE(plat::copierFichier(std::string(QV_TEST_HELPER_DIR) + "/libssvlecteur.so",
                                    api_ + "/lib/" + qv::NomFichierLinux(qv::IdBibliotheque::Ssv),
                                    false));
    // The reader name is set before the libraries start; the load trace must show it as "Ressource
    // Lecteur: VITALE".
    config("SESAM-Vitale", "NomRessourceLecteur", "VITALE");
    CreerFenetres();
    Demarrer(api_);
  }
  // A software file: group |ident| with |champs| fields, then a second group.
  std::string logiciel(uint16_t ident, const std::vector<std::string>& champs) {
    qv::TamponSsv t = qv::NouveauTampon(512);
    EXPECT_EQ(qv::CreerGroupe(t, ident, static_cast<int>(champs.size())), qv::Edition::Faite);
    for (std::size_t i = 0; i < champs.size(); ++i)
      EXPECT_EQ(qv::DefinirChamp(t, ident, 1, static_cast<int>(i + 1), champs[i]),
                qv::Edition::Faite);
    EXPECT_EQ(qv::CreerGroupe(t, 60, 1), qv::Edition::Faite);
    EXPECT_EQ(qv::DefinirChamp(t, 60, 1, 1, std::string(300, 'L')), qv::Edition::Faite);
    std::string chemin = home() + "/logiciel.bin";
    ecrire(chemin, t.octets);
    return chemin;
  }
  std::string version() {
    // When the helper lacks the symbol, the tests get "<absent>" and -1 to compare instead of
    // calling through a null pointer.
    auto* f =
        qv::Bibliotheque(qv::IdBibliotheque::Ssv).fonction<const char*()>("QVT_DerniereVersion");
    return f ? f() : "<absent>";
  }
  int chargements() {
    auto* f = qv::Bibliotheque(qv::IdBibliotheque::Ssv).fonction<int()>("QVT_Chargements");
    return f ? f() : -1;
  }
  std::string api_;
};

// Version 1234 is refused with F033; answering Yes reloads with 0000, hence two loads and the last
// version 0000.
TEST_F(ChargementLecteur, LaVersionRefuseeEstForceeA0000SurOui) {
  std::string fichier = logiciel(50, {"1234", "x"});
  ui.attendreDialogue("Charger le logiciel lecteur", {{201, fichier}}, plat::IDOK);
  ui.attendreBoite(
      "Version de logiciel lecteur incorrecte, identique ou non reconnue | "
      "Voulez-vous forcer le chargement du logiciel en imposant version = 0000 ?",
      plat::IDYES);
  ui.attendreBoite(W("Lecteur chargé"_w), plat::IDOK);
  Executer(qv::kCmdChargerLecteur);
  EXPECT_EQ(chargements(), 2);
  EXPECT_EQ(version(), "0000");
  EXPECT_EQ(qv::g_facade.statut, W("Lecteur chargé"_w));
  EXPECT_TRUE(traceContient("Charger Lecteur = F033"));
  EXPECT_TRUE(traceContient("Charger Lecteur = 0"));
  EXPECT_TRUE(traceContient("DLG Charger Lecteur (cas 0) = 1   (taille = "));
  EXPECT_TRUE(traceContient("Ressource Lecteur: VITALE"));
}

// Answering No leaves the single refused load: the helper still holds 1234 and the library code
// VF033 is shown to the user.
TEST_F(ChargementLecteur, SurNonLErreurDeLaBibliothequeEstSignalee) {
  std::string fichier = logiciel(50, {"1234"});
  ui.attendreDialogue("Charger le logiciel lecteur", {{201, fichier}}, plat::IDOK);
  ui.attendreBoite("Voulez-vous forcer", plat::IDNO);
  ui.attendreBoite("Erreur SESAM-Vitale [VF033]", plat::IDOK);
  Executer(qv::kCmdChargerLecteur);
  EXPECT_EQ(chargements(), 1);
  EXPECT_EQ(version(), "1234");
  EXPECT_EQ(qv::g_facade.statut, W("Erreur chargement lecteur, vérifiez et recommencez"_w));
}

// Cancelling the file dialogue and naming a missing file both end without calling the library, so
// the load count stays 0.
TEST_F(ChargementLecteur, SansFichierRienNEstCharge) {
  ui.attendreDialogue("Charger le logiciel lecteur", {}, plat::IDCANCEL);
  Executer(qv::kCmdChargerLecteur);
  EXPECT_EQ(chargements(), 0);
  EXPECT_EQ(qv::g_facade.statut, "Erreur chargement lecteur");
  ui.attendreDialogue("Charger le logiciel lecteur", {{201, home() + "/absent.bin"}}, plat::IDOK);
  ui.attendreBoite("Erreur chargement lecteur | ", plat::IDOK);
  Executer(qv::kCmdChargerLecteur);
  EXPECT_EQ(chargements(), 0);
}

// For the TLA application the user types the version (0102) after the refusal, and the second load
// uses it.
TEST_F(ChargementLecteur, LApplicationTlaPrendLaVersionSaisie) {
  std::string fichier = logiciel(51, {"APP", ""});
  ui.attendreDialogue("Charger l'application TLA", {{201, fichier}}, plat::IDOK);
  ui.attendreDialogue(W("Numéro de version lecteur à spécifier"_w), {{201, "0102"}}, plat::IDOK);
  ui.attendreBoite(W("TLA chargé"_w), plat::IDOK);
  Executer(qv::kCmdChargerTla);
  EXPECT_EQ(chargements(), 2);
  EXPECT_EQ(version(), "0102");
  EXPECT_TRUE(traceContient("Charger Appli TLA = F033"));
  EXPECT_TRUE(traceContient("DLG Charger Lecteur TLA (cas 0) = 1"));
}

// ---- 924: reader resources -------------------------------------------------------------------

// pcscd made unreachable for a test: the names then come from galss.ini.
class SansPcscd {
 public:
  SansPcscd() { plat::fixerNomLibPcsc("libpcsclite-absente.so.1"); }
  ~SansPcscd() { plat::fixerNomLibPcsc(""); }
};

// Without pcscd, the known names come from galss.ini in order of first appearance, each kept once:
// [COM3] gives CPS and VITALE, then [COM5] gives NULPART. The PS choice CPS works and is kept;
// NULPART fails, so the reader setting stays ANCIEN.
TEST_F(CommandesLecteur, LesRessourcesChoisiesSontTesteesPuisRetenues) {
  SansPcscd sansPcscd;
  CreerFenetres();
  Demarrer();
  galss(kGalssPorts);
  config("SESAM-Vitale", "NomRessourcePS", "ANCIEN");
  config("SESAM-Vitale", "NomRessourceLecteur", "ANCIEN");
  ui.attendreDialogue(W("Définir des ressources lecteur"_w), {{201, "CPS"}, {202, "NULPART"}},
                      plat::IDOK);
  ui.attendreBoite(W("La ressource PCSC CPS sélectionnée et le lecteur fonctionnent"_w),
                   plat::IDOK);
  ui.attendreBoite(W("La ressource PCSC sélectionnée pour la Vitale et/ou le lecteur ne semblent "
                     "pas fonctionner"_w),
                   plat::IDOK);
  Executer(qv::kCmdRessourcesLecteur);
  EXPECT_EQ(sesam("NomRessourcePS"), "CPS");
  EXPECT_EQ(sesam("NomRessourceLecteur"), "ANCIEN");
  EXPECT_EQ(qv::g_facade.statut, W("Ressource PCSC Vitale sélectionnée en erreur"_w));
  EXPECT_EQ(qv::LecteursConnus(), (std::vector<std::string>{"CPS", "VITALE", "NULPART"}));
}

// With no libraries started and no galss.ini written, no reader name is known, so only the box
// appears and the trace records the unreachable service.
TEST_F(CommandesLecteur, SansLecteurConnuLeFormulaireNEstPasMontre) {
  SansPcscd sansPcscd;
  CreerFenetres();
  ui.attendreBoite(W("Aucune trace de lecteur PCSC n'a été trouvée"_w), plat::IDOK);
  Executer(qv::kCmdRessourcesLecteur);
  EXPECT_TRUE(traceContient("Service PCSC : "));
}

// With pcscd answering, its readers are offered and each chosen one is tried
// on the reader itself: the virtual reader with its card works; a name of
// galss.ini that pcscd does not serve does not, and keeps the old setting.
TEST_F(CommandesLecteur, LesLecteursDePcscdSontProposesEtEssayes) {
  // The test is skipped rather than failed when the virtual reader cannot run on this machine.
  qvtest::LecteurVirtuel lecteur;
  if (!lecteur.demarrer()) GTEST_SKIP() << "Lecteur PCSC virtuel impossible : " << lecteur.raison();
  ASSERT_TRUE(lecteur.inserer());
  CreerFenetres();
  Demarrer();
  galss(kGalssPorts);
  config("SESAM-Vitale", "NomRessourcePS", "ANCIEN");
  config("SESAM-Vitale", "NomRessourceLecteur", "ANCIEN");
  ui.attendreDialogue(W("Définir des ressources lecteur"_w),
                      {{201, lecteur.nom()}, {202, "VITALE"}}, plat::IDOK);
  ui.attendreBoite(W("La ressource PCSC CPS sélectionnée et le lecteur fonctionnent"_w),
                   plat::IDOK);
  ui.attendreBoite(W("La ressource PCSC sélectionnée pour la Vitale et/ou le lecteur ne semblent "
                     "pas fonctionner"_w),
                   plat::IDOK);
  Executer(qv::kCmdRessourcesLecteur);
  EXPECT_EQ(sesam("NomRessourcePS"), lecteur.nom());
  EXPECT_EQ(sesam("NomRessourceLecteur"), "ANCIEN");
  EXPECT_TRUE(traceContient("Lecteur PCSC " + lecteur.nom() + " : carte ATR 3B"));
  // pcscd answered here, so the trace line seen without it must not appear.
  EXPECT_FALSE(traceContient("Service PCSC : "));
}

// The simulated card of a folder named after a pcscd reader is read only
// while the reader holds a card.
TEST_F(CommandesLecteur, LaCarteDUnLecteurPcscNEstLueQueQuandElleYEst) {
  qvtest::LecteurVirtuel lecteur;
  if (!lecteur.demarrer()) GTEST_SKIP() << "Lecteur PCSC virtuel impossible : " << lecteur.raison();
  // A simulation folder named after the pcsc reader gives it the demo CPS card data.
  fs::copy(simu_ + "/CPS", simu_ + "/" + lecteur.nom(), fs::copy_options::recursive);
  Demarrer();
  std::string sortie;
  // Before insertion, the read fails with the no-card code even though the simulated data exists.
  EXPECT_EQ(qv::AppelLireCartePS(lecteur.nom(), "VITALE", "1234", &sortie), qv::kSsvPasDeCartePS);
  ASSERT_TRUE(lecteur.inserer());
  EXPECT_EQ(qv::AppelLireCartePS(lecteur.nom(), "VITALE", "1234", &sortie), 0);
  EXPECT_FALSE(sortie.empty());
  ASSERT_TRUE(lecteur.retirer());
  EXPECT_EQ(qv::AppelLireCartePS(lecteur.nom(), "VITALE", "1234", &sortie), qv::kSsvPasDeCartePS);
}

// A reader without a card works: a card is not needed to choose it.
TEST_F(CommandesLecteur, UnLecteurVideDePcscdFonctionne) {
  // Runs without Demarrer and with no card inserted; choosing the reader still succeeds, and the
  // trace reports it as empty.
  qvtest::LecteurVirtuel lecteur;
  if (!lecteur.demarrer()) GTEST_SKIP() << "Lecteur PCSC virtuel impossible : " << lecteur.raison();
  CreerFenetres();
  galss(kGalssPorts);
  ui.attendreDialogue(W("Définir des ressources lecteur"_w), {{201, lecteur.nom()}}, plat::IDOK);
  ui.attendreBoite(W("La ressource PCSC CPS sélectionnée et le lecteur fonctionnent"_w),
                   plat::IDOK);
  Executer(qv::kCmdRessourcesLecteur);
  EXPECT_EQ(sesam("NomRessourcePS"), lecteur.nom());
  EXPECT_TRUE(traceContient("Lecteur PCSC " + lecteur.nom() + " : vide"));
}

// ---- 40: configuration ---------------------------------------------------------------------

TEST_F(CommandesLecteur, LaConfigurationEstDecodeePourLAppelant) {
  CreerFenetres();
  Demarrer();
  Appelant("");
  Executer(qv::kCmdLireConfig);
  EXPECT_EQ(codeRetour(), "O");
  const std::string conf = fichierConfig();
  EXPECT_NE(cle(conf, "Configuration", "SSV").find("SIMULATION"), std::string::npos);
  EXPECT_EQ(cle(conf, "Configuration", "CdC"), "1.40");
  EXPECT_NE(cle(conf, "Configuration", "MAJ"), "<absent>");
  // The preparation line, then the call once with its dump.
  long dlg = positionTrace("DLG Lire Config (cas 0) = 0");
  long appel = positionTrace("Lire Config = 0");
  EXPECT_GE(dlg, 0);
  EXPECT_GT(appel, dlg);
  long appels = 0;
  // Adds 1 for each line holding the text, because the bool converts to 0 or 1.
  for (const auto& t : traces) appels += t.find("Lire Config = ") != std::string::npos;
  EXPECT_EQ(appels, 1);
}

// The configuration answer says when the libraries are substitutes, and
// only then: a mark left by an earlier run goes.
TEST_F(CommandesLecteur, LaConfigurationDitQuandLesBibliothequesSontDesSubstituts) {
  CreerFenetres();
  struct Cas {
    const char* id;
    bool substituts;
    const char* attendu;
  };
  // The Simulation key is written before each case, so the second case, run after a routing reset
  // and without Demarrer, shows the mark is removed when no substitute is loaded.
  for (const Cas& c : {Cas{"substituts", true, "SIMULATION"}, Cas{"sans", false, "<absent>"}}) {
    SCOPED_TRACE(c.id);
    qv::ReinitialiserRoutage();
    config("Configuration", "Simulation", "SIMULATION");
    if (c.substituts) Demarrer();
    Appelant("");
    Executer(qv::kCmdLireConfig);
    EXPECT_EQ(codeRetour(), "O");
    EXPECT_EQ(cle(fichierConfig(), "Configuration", "Simulation"), c.attendu);
  }
}

// With no library started the command still answers O but writes no SSV value.
TEST_F(CommandesLecteur, SansBibliothequeLaConfigurationReussitSansDonnees) {
  CreerFenetres();
  Appelant("");
  Executer(qv::kCmdLireConfig);
  EXPECT_EQ(codeRetour(), "O");
  EXPECT_EQ(cle(fichierConfig(), "Configuration", "SSV"), "<absent>");
}

// ---- 14: installation update -------------------------------------------------------------

class MiseAJour : public CommandesLecteur {
 protected:
  void SetUp() override {
    CommandesLecteur::SetUp();
    maj_ = home() + "/MAJ";
    ASSERT_TRUE(plat::creerDossier(maj_));
    // The folder is limited to the owner because a folder writable by others is refused, as the
    // test UnDossierOuvertAuxAutresEstRefuse shows.
    fs::permissions(maj_, fs::perms::owner_all);
    const std::string ini = home() + "/sesam.ini";
    for (auto [section, c, dossier] :
         std::vector<std::tuple<const char*, const char*, const char*>>{
             {"SSV", "RepertoireTable", "ssv"},
             {"SRT", "RepertoireTable", "srt"},
             {"SRT", "RepertoireModification", "srtmodif"},
             {"STS", "RepertoireTable", "sts"}}) {
      std::string err;
      ASSERT_TRUE(plat::ecrireProfil(ini, section, c, home() + "/" + dossier, &err)) << err;
    }
    CreerFenetres();
  }
  // Each deposited file holds "contenu de <name>", so installe() can tell an installed copy from
  // any other file of that name.
  void depot(const std::string& nom) { ecrire(maj_ + "/" + nom, "contenu de " + nom); }
  bool installe(const std::string& dossier, const std::string& nom) {
    std::string c;
    return plat::lireFichier(home() + "/" + dossier + "/" + nom, &c) && c == "contenu de " + nom;
  }
  std::string maj_;
};

TEST_F(MiseAJour, ChaqueMotifVaDansSonDossier) {
  struct Cas {
    const char* nom;
    const char* dossier;
  };
  const std::vector<Cas> cas = {
      {"actes.tab", "Tables"}, {"CCAM.xml", "Tables"},      {"aide.htm", "Pages"},
      {"page.xml", "Pages"},   {"regles.ssv", "ssv"},       {"cartes.smc", "ssv"},
      {"cartes.sms", "ssv"},   {"params.ssp", "ssv"},       {"ac.pem", "ssv"},
      {"base.srt", "srt"},     {"modif01.srt", "srtmodif"}, {"tarifs.sts", "sts"},
  };
  for (const Cas& c : cas) depot(c.nom);
  depot("lisezmoi.txt");
  ui.attendreBoite(W("Voulez-vous installer ces mises à jour ?"_w), plat::IDYES);
  Executer(qv::kCmdMajInstall);
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    EXPECT_TRUE(installe(c.dossier, c.nom));
    EXPECT_FALSE(plat::existeFichier(maj_ + "/" + c.nom));
  }
  EXPECT_FALSE(plat::existeFichier(home() + "/Pages/CCAM.xml"));
  EXPECT_FALSE(installe("srt", "modif01.srt"));
  EXPECT_TRUE(plat::existeFichier(maj_ + "/lisezmoi.txt"));
  std::string liste;
  ASSERT_TRUE(plat::lireFichier(home() + "/install.txt", &liste));
  EXPECT_NE(liste.find(W("Liste des fichiers installés pour le produit QUORVANE/MENDREL\r\n\r\n"
                         "Le 02/01/2026 à 10:30\r\n"_w)),
            std::string::npos);
  EXPECT_NE(liste.find(home() + "/sts/tarifs.sts"), std::string::npos);

  // Installed once: the next start offers nothing.
  Executer(qv::kCmdMajInstall);
}

// Answering No leaves the file in MAJ and copies nothing.
TEST_F(MiseAJour, SurNonRienNEstInstalle) {
  depot("actes.tab");
  ui.attendreBoite(W("Voulez-vous installer"_w), plat::IDNO);
  Executer(qv::kCmdMajInstall);
  EXPECT_TRUE(plat::existeFichier(maj_ + "/actes.tab"));
  EXPECT_FALSE(installe("Tables", "actes.tab"));
}

TEST_F(MiseAJour, UnDossierOuvertAuxAutresEstRefuse) {
  depot("actes.tab");
  // The refusal comes before the install question: only the refusal box is scripted.
  fs::permissions(maj_, fs::perms::others_write, fs::perm_options::add);
  ui.attendreBoite(W("Mises à jour refusées"_w), plat::IDOK);
  Executer(qv::kCmdMajInstall);
  EXPECT_FALSE(installe("Tables", "actes.tab"));
}

TEST_F(MiseAJour, UnFichierModifiableParLeGroupeResteDansLeDossier) {
  depot("actes.tab");
  depot("autre.tab");
  // Only the group-writable file is held back and named in a box; the other file is still
  // installed.
  fs::permissions(maj_ + "/autre.tab", fs::perms::group_write, fs::perm_options::add);
  ui.attendreBoite(W("Voulez-vous installer"_w), plat::IDYES);
  ui.attendreBoite(W("Fichiers non installés :\nautre.tab"_w), plat::IDOK);
  Executer(qv::kCmdMajInstall);
  EXPECT_TRUE(installe("Tables", "actes.tab"));
  EXPECT_FALSE(installe("Tables", "autre.tab"));
  EXPECT_TRUE(plat::existeFichier(maj_ + "/autre.tab"));
}

TEST_F(MiseAJour, UnProgrammeAppelantNEstPasQuestionne) {
  depot("actes.tab");
  Appelant("");
  Executer(qv::kCmdMajInstall);
  EXPECT_TRUE(installe("Tables", "actes.tab"));
  // Run at start-up before the caller's own command: the interaction goes on.
  EXPECT_EQ(codeRetour(), "");
  EXPECT_EQ(Retours(), 0);
  EXPECT_FALSE(qv::g_interaction.erreurEnAttente);
}

// A group-writable folder is refused too, but for a caller the refusal goes to [Signalements] in
// Erreurs.par, with no pending error.
TEST_F(MiseAJour, UnRefusNeFaitPasEchouerLInteractionDeLAppelant) {
  depot("actes.tab");
  fs::permissions(maj_, fs::perms::group_write, fs::perm_options::add);
  Appelant("");
  Executer(qv::kCmdMajInstall);
  EXPECT_FALSE(installe("Tables", "actes.tab"));
  EXPECT_FALSE(qv::g_interaction.erreurEnAttente);
  EXPECT_NE(cle(chemin("Erreurs.par"), "Signalements", "Message_1").find("Mises à jour refusées"_w),
            std::string::npos);
}

}  // namespace
