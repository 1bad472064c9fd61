// Tests of the CPS read (commands 42, 43, 44) through the dispatcher, against
// the substitute SSV library reading simulated readers: the situation choice
// over cards with one and three situations, an establishment card and
// replacement cards; the cardholder code from the launch parameter or the PIN
// dialog, never written anywhere; the fall-back to "PS.par" without a card;
// the quiet end of Erreur_CPS; the validation of command 43's values.
#include "cards/cps.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cards/images.h"
#include "core/dialogs/dialogue.h"
#include "core/facade.h"
#include "platform/process.h"
#include "platform/qvclient.h"
#include "platform/text.h"
#include "sesam/routage.h"
#include "tests/dispatch/fixture_dispatch.h"
#include "tests/dossier_module.h"

namespace {

using namespace plat::litteraux;

const std::string kDemo = std::string(QV_SOURCE_DIR) + "/data/demo";
const std::string kFixtures = std::string(QV_SOURCE_DIR) + "/tests/cards/fixtures";

// Simulated readers besides the demo's "CPS": name and card text ("" for a
// reader without a card).
const std::pair<const char*, const char*> kLecteurs[] = {
    {"UNE",
     "0001: \"0\" \"8\" \"10009876543\" \"\" \"21\" \"DURAND\" \"Paul\"\n"
     "0002: \"\\x01\" \"0\" \"\" \"31\" \"\" \"\" \"\" \"\" \"34123456\" \"7\" \"\" \"\" \"1\" "
     "\"01\" \"24\" \"01\" \"0\" \"0\" \"0\" \"1\" \"1\"\n"},
    {"ETAB",
     "0001: \"2\" \"3\" \"750000001\" \"\" \"\" \"CLINIQUE DU LAC\" \"\"\n"
     "0002: \"\\x01\" \"0\" \"\" \"16\" \"\" \"\" \"\" \"\" \"75900001\" \"2\" \"\" \"\" \"1\" "
     "\"01\" \"30\" \"01\" \"0\" \"0\" \"0\" \"1\" \"1\"\n"},
    {"REMP",
     "0001: \"0\" \"8\" \"10005555555\" \"\" \"21\" \"LEROY\" \"Marc\"\n"
     "0002: \"\\x01\" \"0\" \"\" \"31\" \"\" \"\" \"\" \"\" \"75155555\" \"3\" \"75112345\" \"6\" "
     "\"1\" \"99\" \"30\" \"01\" \"0\" \"0\" \"0\" \"1\" \"1\"\n"},
    {"REMPVIDE",
     "0001: \"0\" \"8\" \"10006666666\" \"\" \"21\" \"PETIT\" \"Luc\"\n"
     "0002: \"\\x01\" \"0\" \"\" \"31\" \"\" \"\" \"\" \"\" \"75166666\" \"1\" \"\" \"\" "
     "\"1\" \"99\" \"30\" \"01\" \"0\" \"0\" \"0\" \"1\" \"1\"\n"},
    {"SANS", ""},
};

class Cps : public qvtest::Dispatch {
 protected:
  void SetUp() override {
    Dispatch::SetUp();
    simu_ = home() + "/simu";
    std::filesystem::copy(kDemo, simu_, std::filesystem::copy_options::recursive);
    for (const auto& [nom, carte] : kLecteurs) {
      ASSERT_TRUE(plat::creerDossier(simu_ + "/" + nom));
      if (*carte) ecrire(simu_ + "/" + nom + "/carte.txt", carte);
    }
    ::setenv("QUORVANE_SIMU_DIR", simu_.c_str(), 1);
    config("R\xE9pertoires", "API",
           std::filesystem::path(QV_SUBSTITUTE_DIR).parent_path().string());
    config("R\xE9pertoires", "Tables", kFixtures);
    for (const char* c : {"SRT_lib", "STS_lib", "MICA_lib"}) config("Param\xE8tres", c, "N");
    config("SESAM-Vitale", "NomRessourceLecteur", "VITALE");
    qv::ReinitialiserRoutage();
    ASSERT_TRUE(qv::DemarrerBibliotheques());
    ASSERT_TRUE(qv::SsvPrete());
    qv::InstallerTable(qv::CommandesCps());
    qv::EffacerImageCps();
    qv::ReinitialiserFacade();
    CreerFenetres();
  }
  void TearDown() override {
    qv::ReinitialiserRoutage();
    qv::EffacerImageCps();
    qv::FixerSpecialitesRefusees({});
    ::unsetenv("QUORVANE_SIMU_DIR");
    Dispatch::TearDown();
  }

  // A caller's launch "P" with |parametre| on reader |lecteur|.
  void Lire(const char* lecteur, std::string_view parametre, int cmd = 42) {
    config("SESAM-Vitale", "NomRessourcePS", lecteur);
    ecrire(chemin("Param.par"), "[Return]\r\nCode=\r\n");
    plat::supprimerFichier(chemin("Erreurs.par"));
    plat::supprimerFichier(chemin("Praticien.par"));
    qv::ReinitialiserInteraction();
    qv::g_interaction.hwndCommande = commande;
    qv::g_interaction.hwndPrincipale = commande;
    Interaction(0x3, parametre, true);
    Executer(cmd);
  }
  std::string praticien(std::string_view c) { return cle(chemin("Praticien.par"), "PS", c); }
  std::string erreur() { return cle(chemin("Erreurs.par"), "Erreur", "Message"); }

  std::string simu_;
};

// ---- Situation choice -----------------------------------------------------------------

TEST_F(Cps, ChoixDeLaSituation) {
  struct Cas {
    const char* id;
    const char* lecteur;
    const char* parametre;
    const char* situationEnregistree;  // "PS"/Situation before the read
    int liste;                         // -2: no list; -1: list accepted as preset; else index
    const char* code;                  // Return/Code
  };
  const Cas cas[] = {
      {"trois-liste", "CPS", "1234", nullptr, 1, "P931543214"},
      {"trois-preselection", "CPS", "1234", "3", -1, "P921987651"},
      {"trois-rang-S", "CPS", "1234S3", nullptr, -2, "P921987651"},
      {"trois-numero-S", "CPS", "1234S931543214", nullptr, -2, "P931543214"},
      {"trois-numero-absent", "CPS", "1234S999999999", nullptr, -2,
       "ENum\xE9ro de situation PS demand\xE9 non trouv\xE9 dans la carte CPS lue"},
      {"trois-rang-absent", "CPS", "1234S7", nullptr, -2,
       "ENum\xE9ro de situation PS demand\xE9 non trouv\xE9 dans la carte CPS lue"},
      {"une-sans-liste", "UNE", "1234", "2", -2, "P341234567"},
      {"une-numero-S", "UNE", "1234S341234567", nullptr, -2, "P341234567"},
      {"une-numero-autre", "UNE", "1234S123456789", nullptr, -2,
       "ENum\xE9ro de situation PS demand\xE9 non trouv\xE9 dans la carte CPS lue"},
      {"etablissement", "ETAB", "H", nullptr, -2, "P759000012"},
      {"remplacant-avec-titulaire", "REMP", "H", nullptr, -2, "P751555553"},
      {"remplacant-sans-titulaire", "REMPVIDE", "H", nullptr, -2,
       "ECarte de rempla\xE7"
       "ant non param\xE9tr\xE9"
       "e"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    ASSERT_TRUE(qv::EcrireCle("PS", "Situation",
                              c.situationEnregistree
                                  ? std::optional<std::string_view>(c.situationEnregistree)
                                  : std::nullopt));
    if (c.liste == -1) ui.attendreDialogue("situation de facturation", {}, plat::IDOK);
    if (c.liste >= 0)
      ui.attendreDialogue("situation de facturation", {{100, std::to_string(c.liste)}}, plat::IDOK);
    Lire(c.lecteur, c.parametre);
    EXPECT_EQ(codeRetour(), c.code);
    bool succes = c.code[0] == 'P';
    EXPECT_EQ(qv::ImageCpsPresente(), succes);
    EXPECT_EQ(qv::g_facade.voyantPS, succes ? qv::CouleurVoyant::Vert : qv::CouleurVoyant::Rouge);
    if (succes) {
      EXPECT_EQ(praticien("Num\xE9ro") + praticien("Cl\xE9"), std::string(c.code + 1));
      EXPECT_EQ(cle(fichierConfig(), "PS", "Situation"), praticien("Situation"));
    }
  }
}

TEST_F(Cps, EtablissementSansIdentifiantEtRemplacantAvecSonTitulaire) {
  Lire("ETAB", "H");
  ASSERT_EQ(codeRetour(), "P759000012");
  EXPECT_EQ(praticien("Type_carte"), "2");
  EXPECT_EQ(praticien("Identifiant"), "<absent>");

  Lire("REMP", "H");
  ASSERT_EQ(codeRetour(), "P751555553");
  EXPECT_EQ(praticien("Num\xE9ro_RP"), "75112345");
  EXPECT_EQ(praticien("Cl\xE9_RP"), "6");
}

// A replacing professional listed in "RP.par" stands in for his holder.
TEST_F(Cps, RemplacantTrouveDansRP) {
  ecrire(chemin("RP.par"),
         "[Titulaires]\r\n810006666666=75112345\r\n[75112345]\r\nNom=MARTIN\r\n"
         "Pr\xE9nom=Sophie\r\nCl\xE9=6\r\nADELI=810001234567\r\n");
  Lire("REMPVIDE", "H");
  ASSERT_EQ(codeRetour(), "P751666661");
  EXPECT_EQ(praticien("Num\xE9ro_RP"), "75112345");
  EXPECT_EQ(praticien("Cl\xE9_RP"), "6");
  EXPECT_EQ(praticien("Nom_RP"), "MARTIN");
  EXPECT_EQ(praticien("Pr\xE9nom_RP"), "Sophie");
}

TEST_F(Cps, SpecialiteHorsAgrementRefusee) {
  qv::FixerSpecialitesRefusees({{"01", "g\xE9n\xE9raliste"}});
  Lire("UNE", "1234");
  EXPECT_EQ(codeRetour(),
            "ESp\xE9"
            "cialit\xE9 de PS g\xE9n\xE9raliste non admise");
  EXPECT_FALSE(qv::ImageCpsPresente());
  EXPECT_FALSE(plat::existeFichier(chemin("Praticien.par")));
}

// A salaried professional of a health centre takes his values from "CS.par".
TEST_F(Cps, CentreDeSanteRemplaceLesValeursDeLaCarte) {
  ecrire(simu_ + "/UNE/carte.txt",
         "0001: \"0\" \"8\" \"10009876543\" \"\" \"21\" \"DURAND\" \"Paul\"\n"
         "0002: \"\\x01\" \"1\" \"\" \"40\" \"\" \"\" \"\" \"\" \"34023456\" \"7\" \"\" \"\" \"1\" "
         "\"01\" \"24\" \"01\" \"0\" \"0\" \"0\" \"1\" \"1\"\n");
  ui.attendreBoite("non param", plat::IDOK);
  Lire("UNE", "H");
  ASSERT_EQ(codeRetour(), "P340234567");  // not configured: a warning only
  EXPECT_NE(cle(chemin("Erreurs.par"), "Signalements", "Titre_1"), "<absent>");
  EXPECT_EQ(praticien("Code_convention"), "1");

  ecrire(chemin("CS.par"),
         "[34023456]\r\nCode_convention=2\r\nCode_sp\xE9"
         "cialit\xE9=26\r\n"
         "Code_zone_tarifaire=30\r\nCode_zone_IK=2\r\n");
  Lire("UNE", "H");
  ASSERT_EQ(codeRetour(), "P340234567");
  EXPECT_EQ(praticien("Code_convention"), "2");
  EXPECT_EQ(praticien("Code_sp\xE9"
                      "cialit\xE9"),
            "26");
  EXPECT_EQ(praticien("Code_zone_IK"), "2");
}

// ---- Cardholder code ---------------------------------------------------------------------

TEST_F(Cps, CodePorteurDuParametre) {
  struct Cas {
    const char* parametre;
    bool auxiliaire;
    const char* code;
    const char* attendu;  // ReglerCodePorteur; "?" when the dialog asks
  };
  const Cas cas[] = {
      {"1234", false, "1234", "1234"},
      {"H", false, "", ""},
      {"HI", false, "", ""},
      {"A1234", true, "1234", "1234"},
      {"12a4", false, "12", ""},
      {"12345", false, "12345", ""},
      {"", false, "", "?"},
      {"S2", false, "", "?"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.parametre);
    qv::ParametreCps p = qv::AnalyserParametreCps(c.parametre);
    EXPECT_EQ(p.auxiliaire, c.auxiliaire);
    EXPECT_EQ(p.code, c.code);
    bool demander = false;
    std::string code = qv::ReglerCodePorteur(p, false, &demander);
    EXPECT_EQ(demander ? std::string("?") : code, c.attendu);
  }
  bool demander = true;
  EXPECT_EQ(qv::ReglerCodePorteur(qv::AnalyserParametreCps(""), true, &demander), "");
  EXPECT_FALSE(demander);  // Code_au_lecteur: the reader asks

  qv::ParametreCps p = qv::AnalyserParametreCps("HI/PS_DURAND_341234567 S2");
  EXPECT_TRUE(p.lecteur);
  EXPECT_TRUE(p.enregistrer);
  EXPECT_EQ(p.identifiantPS, "DURAND_341234567");
  EXPECT_EQ(p.situation, "2");
  EXPECT_EQ(qv::MasquerCodeParametre("A1234S2"), "A****S2");
  EXPECT_EQ(qv::MasquerCodeParametre("H"), "H");
}

// The demo card's identifiers hold "1234" too: the code shows as itself
// only in these forms.
bool MontreLeCode(std::string_view texte) {
  for (std::string_view forme : {"1234S", "A1234", "Code porteur : 1234", "=1234", "(1234"})
    if (texte.find(forme) != std::string_view::npos) return true;
  return false;
}

// Each form of the parameter reads the demo card (code 1234, or the keypad);
// the code shows nowhere: trace, journal, the substitute's call log, the
// interaction's parameter.
TEST_F(Cps, LeCodeNApparaitNulle) {
  // The card's tries tell what reached it: the right code puts them back to
  // 3, the keypad's empty code leaves them alone.
  struct Cas {
    const char* parametre;
    const char* code;
    const char* essais;
  };
  const Cas cas[] = {{"1234S1", "P751123456", "3"},  {"HS1", "P751123456", "2"},
                     {"HIS1", "P751123456", "2"},    {"12a4S1", "P751123456", "2"},
                     {"12345S1", "P751123456", "2"}, {"A1234S2", "P931543214", "3"}};
  for (const auto& c : cas) {
    SCOPED_TRACE(c.parametre);
    ecrire(simu_ + "/CPS/essais", "2\n");
    Lire("CPS", c.parametre);
    EXPECT_EQ(codeRetour(), c.code);
    std::string essais;
    ASSERT_TRUE(plat::lireFichier(simu_ + "/CPS/essais", &essais));
    EXPECT_EQ(essais, std::string(c.essais) + "\n");
  }
  EXPECT_EQ(cle(fichierConfig(), "PS_Aux", "Num\xE9ro"), "93154321");
  std::string appels;
  ASSERT_TRUE(plat::lireFichier(simu_ + "/appels.log", &appels));
  EXPECT_FALSE(MontreLeCode(appels)) << appels;
  for (const auto& l : traces) EXPECT_FALSE(MontreLeCode(l)) << l;
  for (const auto& l : journal) EXPECT_FALSE(MontreLeCode(l)) << l;
  std::string tout;
  for (const auto& l : traces) tout += l;
  EXPECT_NE(tout.find("Code porteur : ****"), std::string::npos);
  EXPECT_EQ(qv::g_interaction.parametre.find("1234"), std::string::npos);
}

// A caller answers the situation list through dialog capture; the exported
// dialog carries the launch parameter without the code.
TEST_F(Cps, ListeDesSituationsCaptureeEtReponduParLAppelant) {
  config("Param\xE8tres", "Capture_Dialogues", "O");
  Lire("CPS", "1234");
  EXPECT_EQ(codeRetour(), "ESaisie interrompue");
  std::string dialogue;
  ASSERT_TRUE(plat::lireFichier(chemin("Dialog.par"), &dialogue));
  EXPECT_FALSE(MontreLeCode(dialogue)) << dialogue;
  EXPECT_NE(dialogue.find("MARTIN Sophie - 921987651 - CENTRE DE SANTE DU PARC"),
            std::string::npos);
  std::string err;
  ASSERT_TRUE(plat::ecrireProfil(chemin("Dialog.par"), "Control_1", "Valeur",
                                 "MARTIN Sophie - 921987651 - CENTRE DE SANTE DU PARC", &err));
  Lire("CPS", "1234");
  EXPECT_EQ(codeRetour(), "P921987651");
}

TEST_F(Cps, CodeDemandeParLeDialogue) {
  ui.attendreDialogue("code de la carte PS", {{110, "1234"}}, plat::IDOK);
  Lire("CPS", "S2");
  EXPECT_EQ(codeRetour(), "P931543214");
  // "Sans code": the keypad's empty code, which the simulated card accepts.
  ui.attendreDialogue("code de la carte PS", {}, plat::IDCANCEL);
  Lire("CPS", "S3");
  EXPECT_EQ(codeRetour(), "P921987651");
  EXPECT_EQ(qv::g_dialogue.entiers.empty() ? 0 : qv::g_dialogue.entiers[0].valeur, 0);
  for (const auto& l : traces) EXPECT_FALSE(MontreLeCode(l)) << l;
}

TEST_F(Cps, CodeFauxDonneLErreurDeLaLibrairie) {
  Lire("CPS", "0000S1");
  EXPECT_EQ(codeRetour().substr(0, 1), "E");
  EXPECT_FALSE(qv::ImageCpsPresente());
  EXPECT_EQ(qv::g_facade.voyantPS, qv::CouleurVoyant::Rouge);
}

// ---- Without a card ---------------------------------------------------------------------------

constexpr char kPSPar[] =
    "[PS]\r\nNom=BERNARD\r\nPr\xE9nom=Anne\r\nNum\xE9ro=13123456\r\nCl\xE9=5\r\n"
    "Code_convention=1\r\nCode_sp\xE9"
    "cialit\xE9=1\r\nCode_zone_tarifaire=24\r\n"
    "Code_zone_IK=1\r\nCode_agr\xE9ment_1=0\r\nMode_exercice=0\r\nADELI=810007777777\r\n"
    "Num\xE9ro_situation=3\r\n";

TEST_F(Cps, TypeGSansCarteDefinitLePraticienParPSpar) {
  config("FSE", "Type", "G");
  ecrire(chemin("PS.par"), kPSPar);
  Lire("SANS", "H");
  ASSERT_EQ(codeRetour(), "P131234565");
  EXPECT_FALSE(qv::g_cartes.cpsDeCarte);
  EXPECT_EQ(praticien("Nom"), "BERNARD");
  EXPECT_EQ(praticien("Code_sp\xE9"
                      "cialit\xE9"),
            "01");
  // The situation number is the image's byte, as for a card.
  EXPECT_EQ(praticien("Num\xE9ro_situation"), "3");
  qv::CarteCps carte;
  ASSERT_TRUE(qv::LireCarteCps(qv::g_cartes.cps.octets, &carte));
  EXPECT_EQ(carte.situations[0].champ(1), std::string(1, '\x03'));
  EXPECT_EQ(qv::g_facade.statut,
            "Praticien d\xE9"
            "fini, d\xE9"
            "finir un patient ou formatez un lot...");
}

TEST_F(Cps, ModeMEtTypeDPrendLePraticienDuFichier) {
  config("FSE", "Type", "D");
  Lire("CPS", "M");
  EXPECT_EQ(codeRetour(),
            "EFlux d'entr\xE9"
            "e PS non fourni");
  ecrire(chemin("PS.par"), kPSPar);
  Lire("CPS", "M");
  EXPECT_EQ(codeRetour(), "P131234565");
}

TEST_F(Cps, SansCarteHorsTypeDegradeErreurOuFinDiscrete) {
  Lire("SANS", "H");
  EXPECT_EQ(codeRetour().substr(0, 1), "E");
  EXPECT_NE(erreur(), "<absent>");
  // Erreur_CPS names the code after which the caller's read just ends.
  config("Param\xE8tres", "Erreur_CPS", "61441");
  Lire("SANS", "H");
  EXPECT_EQ(codeRetour(), "P");
  EXPECT_EQ(erreur(), "<absent>");
  EXPECT_EQ(qv::g_facade.voyantPS, qv::CouleurVoyant::Rouge);
}

TEST_F(Cps, ModuleNonPret) {
  qv::ReinitialiserRoutage();
  Lire("CPS", "1234");
  EXPECT_EQ(codeRetour(), "EModule non pr\xEAt");
}

TEST_F(Cps, PraticienDuRegistre) {
  Lire("CPS", "1234/PS_../Quorvane");
  EXPECT_EQ(codeRetour().substr(0, 1), "E");
  ASSERT_TRUE(plat::creerDossier(home() + "/PS"));
  ecrire(home() + "/PS/PS_BERNARD_131234565.par", kPSPar);
  config("FSE", "Type", "I");
  Lire("CPS", "M/PS_BERNARD_131234565");
  EXPECT_EQ(codeRetour(), "P131234565");
}

// ---- Command 43 --------------------------------------------------------------------------------

TEST_F(Cps, ValidationDesValeursDuPraticien) {
  auto valide = [] {
    qv::DefinitionPS d;
    d.nom = "BERNARD";
    d.prenom = "Anne";
    d.numero = "13123456";
    d.cle = "5";
    d.convention = "1";
    d.specialite = "01";
    d.zoneTarifaire = "24";
    d.zoneIK = "1";
    d.agrement1 = "0";
    d.modeExercice = "0";
    return d;
  };
  struct Cas {
    const char* id;
    void (*modifier)(qv::DefinitionPS*);
    const char* message;
  };
  const Cas cas[] = {
      {"valide", [](qv::DefinitionPS*) {}, ""},
      {"corse", [](qv::DefinitionPS* d) { d->numero = "2A123456"; }, ""},
      {"nom-vide", [](qv::DefinitionPS* d) { d->nom = ""; }, "Erreur de saisie Nom"},
      {"nom-long", [](qv::DefinitionPS* d) { d->nom = std::string(28, 'X'); },
       "Erreur de saisie Nom"},
      {"prenom", [](qv::DefinitionPS* d) { d->prenom = "A\nB"; }, "Erreur de saisie Pr\xE9nom"},
      {"numero", [](qv::DefinitionPS* d) { d->numero = "1312345"; }, "Erreur de saisie Num\xE9ro"},
      {"cle", [](qv::DefinitionPS* d) { d->cle = "X"; }, "Erreur de saisie Cl\xE9 du num\xE9ro"},
      {"convention", [](qv::DefinitionPS* d) { d->convention = ""; },
       "Erreur de saisie Code convention"},
      {"specialite", [](qv::DefinitionPS* d) { d->specialite = "123"; },
       "Erreur de saisie Code sp\xE9"
       "cialit\xE9"},
      {"zone", [](qv::DefinitionPS* d) { d->zoneTarifaire = "A"; },
       "Erreur de saisie Code zone tarifaire"},
      {"zone-ik", [](qv::DefinitionPS* d) { d->zoneIK = ""; }, "Erreur de saisie Code zone IK"},
      {"agrement", [](qv::DefinitionPS* d) { d->agrement1 = "12"; },
       "Erreur de saisie Code d''agr\xE9ment 1"},
      {"mode", [](qv::DefinitionPS* d) { d->modeExercice = "3"; },
       "Erreur de saisie Mode exercice"},
      {"rpps", [](qv::DefinitionPS* d) { d->numeroRpps = "123"; },
       "Erreur de saisie Num\xE9ro RPPS"},
      {"cle-rpps", [](qv::DefinitionPS* d) { d->cleRpps = "AB"; },
       "Erreur de saisie Cl\xE9 du num\xE9ro RPPS"},
      {"structure", [](qv::DefinitionPS* d) { d->structure = "12/34"; },
       "Erreur de saisie Structure"},
      {"premiere-erreur", [](qv::DefinitionPS* d) { d->nom = "", d->cle = ""; },
       "Erreur de saisie Nom"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    qv::DefinitionPS d = valide();
    c.modifier(&d);
    EXPECT_EQ(qv::ValiderDefinitionPS(d), c.message);
  }
}

TEST_F(Cps, Commande43AvecValeurInvalide) {
  ecrire(chemin("PS.par"), "[PS]\r\nNom=BERNARD\r\nNum\xE9ro=1\r\n");
  Lire("CPS", "H", 43);
  EXPECT_EQ(codeRetour(), "EErreur de saisie Num\xE9ro");
  EXPECT_EQ(cle(chemin("Erreurs.par"), "Erreur", "Titre"),
            "Champ de donn\xE9"
            "e PS invalide");
  EXPECT_EQ(qv::g_facade.voyantPS, qv::CouleurVoyant::Rouge);
}

// Outside a caller's interaction, command 43 shows the form over the settings.
TEST_F(Cps, Commande43ParLeFormulaire) {
  for (const auto& [k, v] :
       std::vector<std::pair<std::string, std::string>>{{"Nom", "BERNARD"},
                                                        {"Num\xE9ro", "13123456"},
                                                        {"Cl\xE9", "5"},
                                                        {"Code_convention", "1"},
                                                        {"Code_sp\xE9"
                                                         "cialit\xE9",
                                                         "01"},
                                                        {"Code_zone_tarifaire", "24"},
                                                        {"Code_zone_IK", "1"}})
    config("PS", k, v);
  qv::ReinitialiserInteraction();
  qv::g_interaction.hwndCommande = commande;
  ui.attendreDialogue("praticien", {{201, "Anne"}}, plat::IDOK);
  Executer(43);
  EXPECT_TRUE(qv::ImageCpsPresente());
  EXPECT_EQ(cle(fichierConfig(), "PS", "Pr\xE9nom"), "Anne");
  EXPECT_EQ(qv::g_facade.voyantPS, qv::CouleurVoyant::Vert);
}

// ---- End to end ---------------------------------------------------------------------------

constexpr int kAttenteProcessusMs = 30000;

bool Lancer(const std::string& module, const std::string& requete) {
  plat::Processus p;
  std::string err;
  if (!p.demarrer({module, requete}, &err)) return false;
  int code = -1;
  return p.attendre(kAttenteProcessusMs, &code) == plat::Issue::Termine && code == 0;
}

// A calling program starts the module, launches "P" with the PIN and a
// situation against the demo card, and reads "Praticien.par"; the PIN is in
// no file the module wrote.
TEST(CpsDeBoutEnBout, UnAppelantLitLePraticien) {
  qvtest::DossiersProcessus dossiers;
  ASSERT_TRUE(dossiers.creer("qvcps"));
  const std::string home = dossiers.home();
  const std::string simu = dossiers.racine() + "/simu";
  std::filesystem::copy(kDemo, simu, std::filesystem::copy_options::recursive);
  ::setenv("QUORVANE_SIMU_DIR", simu.c_str(), 1);
  std::string ini =
      "[Param\xE8tres]\r\nSRT_lib=N\r\nSTS_lib=N\r\nMICA_lib=N\r\nCapture_Erreurs=O\r\n"
      "[R\xE9pertoires]\r\nAPI=" +
      std::filesystem::path(QV_SUBSTITUTE_DIR).parent_path().string() +
      "\r\n[SESAM-Vitale]\r\nNomRessourcePS=CPS\r\nNomRessourceLecteur=VITALE\r\n";
  std::string err;
  ASSERT_TRUE(plat::remplacerFichier(home + "/Quorvane.ini", ini, &err)) << err;
  ASSERT_TRUE(plat::remplacerFichier(home + "/Param.par", "[Return]\r\nCode=\r\n", &err));

  const std::string module = std::string(QV_QUORVANE);
  plat::Processus copie;
  ASSERT_TRUE(copie.demarrer({module}, &err)) << err;
  qv_hwnd h = 0;
  auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAttenteProcessusMs);
  while (qv_find_window("QUORVANE:MAIN", 1000, &h) != QV_OK &&
         std::chrono::steady_clock::now() < fin)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_NE(h, 0);
  qv_endpoint* ep = nullptr;
  ASSERT_EQ(qv_open(nullptr, nullptr, &ep), QV_OK);

  // The libraries start on their own thread: a request that comes first is
  // answered "Module non prêt", and the caller tries again.
  std::string code;
  for (int essai = 0; essai < 50; ++essai) {
    ASSERT_EQ(qv_send(h, 1027, 2000, qv_endpoint_hwnd(ep), kAttenteProcessusMs, nullptr), QV_OK);
    ASSERT_TRUE(Lancer(module, "P1234S2"));
    qv_message m{};
    ASSERT_EQ(qv_wait(ep, kAttenteProcessusMs, &m), QV_OK);
    auto v = plat::chercherProfil(home + "/Param.par", "Return", "Code");
    code = v ? *v : "";
    if (code != "EModule non pr\xEAt") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(code, "P931543214");
  auto nom = plat::chercherProfil(home + "/Praticien.par", "PS", "Nom");
  EXPECT_EQ(nom.value_or(""), "MARTIN");
  auto rang = plat::chercherProfil(home + "/Praticien.par", "PS", "Situation");
  EXPECT_EQ(rang.value_or(""), "2");

  ASSERT_TRUE(Lancer(module, "Q"));
  int sortie = -1;
  EXPECT_EQ(copie.attendre(kAttenteProcessusMs, &sortie), plat::Issue::Termine);
  qv_close(ep);
  ::unsetenv("QUORVANE_SIMU_DIR");

  for (const auto& f : std::filesystem::recursive_directory_iterator(dossiers.racine())) {
    if (!f.is_regular_file()) continue;
    std::string contenu;
    plat::lireFichier(f.path().string(), &contenu);
    EXPECT_FALSE(MontreLeCode(contenu)) << f.path();
  }
}

}  // namespace
