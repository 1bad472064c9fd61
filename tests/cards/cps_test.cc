// Tests of the CPS read (commands 42, 43, 44) through the dispatcher, against
// the substitute SSV library reading simulated readers: the situation choice
// over cards with one and three situations, an establishment card and
// replacement cards; the cardholder code from the launch parameter or the PIN
// dialog, never written anywhere; the fall-back to "PS.par" without a card;
// the quiet end of Erreur_CPS; the validation of command 43's values.
#include "cards/cps.h"
#include "cards/complements_ps.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cards/images.h"
#include "core/facade.h"
#include "core/impression.h"
#include "dialogs/dialogue.h"
#include "platform/processus.h"
#include "platform/qvclient.h"
#include "platform/texte.h"
#include "sesam/routage.h"
#include "tests/attente_retour.h"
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

class Cps : public qvtest::FixtureDispatch {
 protected:
  void SetUp() override {
    FixtureDispatch::SetUp();
    simu_ = home() + "/simu";
    std::filesystem::copy(kDemo, simu_, std::filesystem::copy_options::recursive);
    for (const auto& [nom, carte] : kLecteurs) {
      ASSERT_TRUE(plat::creerDossier(simu_ + "/" + nom));
      if (*carte) ecrire(simu_ + "/" + nom + "/carte.txt", carte);
    }
    ::setenv("QUORVANE_SIMU_DIR", simu_.c_str(), 1);
    config("Répertoires"_w, "API", std::filesystem::path(QV_SUBSTITUTE_DIR).parent_path().string());
    config("Répertoires"_w, "Tables", kFixtures);
    for (const char* c : {"SRT_lib", "STS_lib", "MICA_lib"}) config("Paramètres"_w, c, "N");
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
    FixtureDispatch::TearDown();
  }

  // A caller's launch "P" with |parametre| on reader |lecteur|.
  void Lire(const char* lecteur, std::string_view parametre, int cmd = 42) {
    config("SESAM-Vitale", "NomRessourcePS", lecteur);
    ecrire(chemin("Param.par"), "[Return]\r\nCode=\r\n");
    ASSERT_TRUE(qvtest::Effacer(chemin("Erreurs.par")));
    ASSERT_TRUE(qvtest::Effacer(chemin("Praticien.par")));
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
       "ENuméro de situation PS demandé non trouvé dans la carte CPS lue"_w.data()},
      {"trois-rang-absent", "CPS", "1234S7", nullptr, -2,
       "ENuméro de situation PS demandé non trouvé dans la carte CPS lue"_w.data()},
      {"une-sans-liste", "UNE", "1234", "2", -2, "P341234567"},
      {"une-numero-S", "UNE", "1234S341234567", nullptr, -2, "P341234567"},
      {"une-numero-autre", "UNE", "1234S123456789", nullptr, -2,
       "ENuméro de situation PS demandé non trouvé dans la carte CPS lue"_w.data()},
      {"etablissement", "ETAB", "H", nullptr, -2, "P759000012"},
      {"remplacant-avec-titulaire", "REMP", "H", nullptr, -2, "P751555553"},
      {"remplacant-sans-titulaire", "REMPVIDE", "H", nullptr, -2,
       "ECarte de remplaçant non paramétrée"_w.data()},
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
    // The print record holds the accepted practitioner, and nothing after a refusal.
    const qv_ctx_ps& ps = qv::g_impression.enreg.ps;
    EXPECT_EQ(ps.etat, succes ? 1u : 2u);
    if (succes) {
      EXPECT_EQ(praticien("Numéro"_w) + praticien("Clé"_w), std::string(c.code + 1));
      EXPECT_EQ(cle(fichierConfig(), "PS", "Situation"), praticien("Situation"));
      EXPECT_EQ(std::string(ps.num), std::string(c.code + 1));
      EXPECT_EQ(std::string(ps.nom), praticien("Nom"));
    } else {
      EXPECT_EQ(std::string(ps.nom), "");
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
  EXPECT_EQ(praticien("Numéro_RP"_w), "75112345");
  EXPECT_EQ(praticien("Clé_RP"_w), "6");
}

// A replacing professional listed in "RP.par" stands in for his holder.
TEST_F(Cps, RemplacantTrouveDansRP) {
  ecrire(
      chemin("RP.par"),
      "[Titulaires]\r\n810006666666=75112345\r\n[75112345]\r\nNom=MARTIN\r\nPrénom=Sophie\r\nClé=6\r\nADELI=810001234567\r\n"_w);
  Lire("REMPVIDE", "H");
  ASSERT_EQ(codeRetour(), "P751666661");
  EXPECT_EQ(praticien("Numéro_RP"_w), "75112345");
  EXPECT_EQ(praticien("Clé_RP"_w), "6");
  EXPECT_EQ(praticien("Nom_RP"), "MARTIN");
  EXPECT_EQ(praticien("Prénom_RP"_w), "Sophie");
}

TEST_F(Cps, SpecialiteHorsAgrementRefusee) {
  qv::FixerSpecialitesRefusees({{"01", plat::chaine("généraliste"_w)}});
  Lire("UNE", "1234");
  EXPECT_EQ(codeRetour(), "ESpécialité de PS généraliste non admise"_w);
  EXPECT_FALSE(qv::ImageCpsPresente());
  EXPECT_FALSE(plat::existeFichier(chemin("Praticien.par")));
}

// Every key and value of |section| of |fichier|, in file order.
std::vector<std::pair<std::string, std::string>> Section(const std::string& fichier,
                                                         std::string_view section) {
  std::vector<std::pair<std::string, std::string>> v;
  for (const std::string& c : plat::clesProfil(fichier, section))
    v.emplace_back(c, plat::chercherProfil(fichier, section, c).value_or("<absent>"));
  return v;
}

// A group 2 of a card text with billing number |numero| and structure name
// |structure|.
std::string Situation(std::string_view octet, std::string_view structure, std::string_view numero) {
  return "0002: \"" + std::string(octet) + "\" \"0\" \"\" \"31\" \"\" \"\" \"\" \"" +
         std::string(structure) + "\" \"" + std::string(numero) +
         "\" \"7\" \"\" \"\" \"1\" \"01\" \"24\" \"01\" \"0\" \"0\" \"0\" \"1\" \"1\"\n";
}

// A card the settings cannot hold, or one that defines nobody to invoice for,
// is refused before anything is written: the previous practitioner stays
// whole in section "PS" (and the previous auxiliary card in "PS_Aux").
TEST_F(Cps, CarteRefuseeNEcritRien) {
  const std::string porteur = "0001: \"0\" \"8\" \"10004444444\" \"\" \"21\" \"NOEL\" \"Eve\"\n";
  const std::string vide = "0001: \"\" \"\" \"\" \"\" \"\" \"\" \"\"\n0002: " + [] {
    std::string champs;
    for (int i = 0; i < qv::kChampsSituation; ++i) champs += i ? " \"\"" : "\"\"";
    return champs;
  }() + "\n";
  struct Cas {
    const char* id;
    std::string carte;
    const char* parametre;
    std::string code;  // Return/Code
  };
  const std::string interdit = plat::chaine("ECaractère interdit dans la donnée "_w);
  const Cas cas[] = {
      {"NUL dans le nom",
       "0001: \"0\" \"8\" \"10004444444\" \"\" \"21\" \"NO\\x00EL\" \"Eve\"\n" +
           Situation("\\x01", "CABINET", "44123456"),
       "1234", interdit + "Nom de la carte PS"},
      {"CR dans la structure choisie", porteur + Situation("\\x01", "CABI\\x0DNET", "44123456"),
       "1234", interdit + "Raison_sociale_structure de la carte PS"},
      {"LF dans une autre situation",
       porteur + Situation("\\x01", "CABINET", "44123456") +
           Situation("\\x02", "AUTRE\\x0A", "44654321"),
       "1234S1", interdit + "Raison_sociale_structure de la carte PS"},
      {"groupes vides", vide, "1234", "ECarte PS sans porteur ou sans situation de facturation"},
      {"sans numero de facturation", porteur + Situation("\\x01", "CABINET", ""), "1234",
       plat::chaine(
           "ESituation de facturation sans numéro de facturation dans la carte CPS lue"_w)},
      {"auxiliaire avec NUL",
       "0001: \"0\" \"8\" \"10004444444\" \"\" \"21\" \"NO\\x00EL\" \"Eve\"\n" +
           Situation("\\x01", "CABINET", "44123456"),
       "A1234", interdit + "Nom de la carte PS"},
      {"auxiliaire sans numero", porteur + Situation("\\x01", "CABINET", ""), "A1234",
       plat::chaine(
           "ESituation de facturation sans numéro de facturation dans la carte CPS lue"_w)},
  };
  ASSERT_TRUE(plat::creerDossier(simu_ + "/REFUS"));
  Lire("UNE", "1234");
  ASSERT_EQ(codeRetour(), "P341234567");
  Lire("CPS", "A1234S2");
  ASSERT_EQ(codeRetour(), "P931543214");
  const auto ps = Section(fichierConfig(), "PS");
  const auto aux = Section(fichierConfig(), "PS_Aux");
  ASSERT_FALSE(ps.empty());
  ASSERT_FALSE(aux.empty());
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    ecrire(simu_ + "/REFUS/carte.txt", c.carte);
    Lire("REFUS", c.parametre);
    EXPECT_EQ(codeRetour(), c.code);
    EXPECT_EQ(Section(fichierConfig(), "PS"), ps);
    EXPECT_EQ(Section(fichierConfig(), "PS_Aux"), aux);
    if (c.parametre[0] != 'A') {
      EXPECT_FALSE(qv::ImageCpsPresente());
      EXPECT_FALSE(plat::existeFichier(chemin("Praticien.par")));
    }
  }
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

  ecrire(
      chemin("CS.par"),
      "[34023456]\r\nCode_convention=2\r\nCode_spécialité=26\r\nCode_zone_tarifaire=30\r\nCode_zone_IK=2\r\n"_w);
  Lire("UNE", "H");
  ASSERT_EQ(codeRetour(), "P340234567");
  EXPECT_EQ(praticien("Code_convention"), "2");
  EXPECT_EQ(praticien("Code_spécialité"_w), "26");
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
  EXPECT_EQ(cle(fichierConfig(), "PS_Aux", "Numéro"_w), "93154321");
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
  config("Paramètres"_w, "Capture_Dialogues", "O");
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

// With the demo tables, the substitute's cardholder-code failures reach the
// caller as readable messages.
TEST_F(Cps, CodeFauxEtCarteBloqueeLisiblesAvecLesTablesDeDemo) {
  config("Répertoires"_w, "Tables", simu_ + "/Tables");
  struct Cas {
    const char* id;
    const char* essais;  // tries left before the read
    const char* message;
  };
  const Cas cas[] = {
      {"code-faux", "3\n",
       "Code porteur erroné : un essai de moins avant le blocage de la carte"_w.data()},
      {"carte-bloquee", "0\n", "Carte bloquée : trop de codes porteur erronés"_w.data()},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    ecrire(simu_ + "/CPS/essais", c.essais);
    Lire("CPS", "0000S1");
    EXPECT_EQ(codeRetour(), std::string("E") + c.message);
    EXPECT_EQ(erreur(), c.message);
  }
}

// ---- Without a card ---------------------------------------------------------------------------

constexpr std::string_view kPSPar =
    "[PS]\r\nNom=BERNARD\r\nPrénom=Anne\r\nNuméro=13123456\r\nClé=5\r\nCode_convention=1\r\nCode_spécialité=1\r\nCode_zone_tarifaire=24\r\nCode_zone_IK=1\r\nCode_agrément_1=0\r\nMode_exercice=0\r\nADELI=810007777777\r\nNuméro_situation=3\r\n"_w;

TEST_F(Cps, TypeGSansCarteDefinitLePraticienParPSpar) {
  config("FSE", "Type", "G");
  ecrire(chemin("PS.par"), kPSPar);
  Lire("SANS", "H");
  ASSERT_EQ(codeRetour(), "P131234565");
  EXPECT_FALSE(qv::g_cartes.cpsDeCarte);
  EXPECT_EQ(praticien("Nom"), "BERNARD");
  EXPECT_EQ(praticien("Code_spécialité"_w), "01");
  // The situation number is the image's byte, as for a card.
  EXPECT_EQ(praticien("Numéro_situation"_w), "3");
  qv::CarteCps carte;
  ASSERT_TRUE(qv::LireCarteCps(qv::g_cartes.cps.octets, &carte));
  EXPECT_EQ(carte.situations[0].champ(1), std::string(1, '\x03'));
  EXPECT_EQ(qv::g_facade.statut, "Praticien défini, définir un patient ou formatez un lot..."_w);
}

TEST_F(Cps, ModeMEtTypeDPrendLePraticienDuFichier) {
  config("FSE", "Type", "D");
  Lire("CPS", "M");
  EXPECT_EQ(codeRetour(), "EFlux d'entrée PS non fourni"_w);
  ecrire(chemin("PS.par"), kPSPar);
  Lire("CPS", "M");
  EXPECT_EQ(codeRetour(), "P131234565");
}

TEST_F(Cps, SansCarteHorsTypeDegradeErreurOuFinDiscrete) {
  Lire("SANS", "H");
  EXPECT_EQ(codeRetour().substr(0, 1), "E");
  EXPECT_NE(erreur(), "<absent>");
  // Erreur_CPS names the code after which the caller's read just ends.
  config("Paramètres"_w, "Erreur_CPS", "61441");
  Lire("SANS", "H");
  EXPECT_EQ(codeRetour(), "P");
  EXPECT_EQ(erreur(), "<absent>");
  EXPECT_EQ(qv::g_facade.voyantPS, qv::CouleurVoyant::Rouge);
}

TEST_F(Cps, ModuleNonPret) {
  qv::ReinitialiserRoutage();
  Lire("CPS", "1234");
  EXPECT_EQ(codeRetour(), "EModule non prêt"_w);
}

// With the automatic capture on, the capture reads the card: a caller's
// request still ends, with "E" and no practitioner.
TEST_F(Cps, CaptureAutomatiqueFinitLInteraction) {
  config("Paramètres"_w, "Mode_auto_Capture", "O");
  Lire("CPS", "1234S1");
  EXPECT_EQ(codeRetour(), "ELecture de la carte PS confiée à la capture automatique"_w);
  EXPECT_EQ(Retours(), 1);
  EXPECT_EQ(praticien("Nom"), "<absent>");
  EXPECT_FALSE(e().interactEnCours);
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
      {"prenom", [](qv::DefinitionPS* d) { d->prenom = "A\nB"; },
       "Erreur de saisie Prénom"_w.data()},
      {"numero", [](qv::DefinitionPS* d) { d->numero = "1312345"; },
       "Erreur de saisie Numéro"_w.data()},
      {"cle", [](qv::DefinitionPS* d) { d->cle = "X"; }, "Erreur de saisie Clé du numéro"_w.data()},
      {"convention", [](qv::DefinitionPS* d) { d->convention = ""; },
       "Erreur de saisie Code convention"},
      {"specialite", [](qv::DefinitionPS* d) { d->specialite = "123"; },
       "Erreur de saisie Code spécialité"_w.data()},
      {"zone", [](qv::DefinitionPS* d) { d->zoneTarifaire = "A"; },
       "Erreur de saisie Code zone tarifaire"},
      {"zone-ik", [](qv::DefinitionPS* d) { d->zoneIK = ""; }, "Erreur de saisie Code zone IK"},
      {"agrement", [](qv::DefinitionPS* d) { d->agrement1 = "12"; },
       "Erreur de saisie Code d''agrément 1"_w.data()},
      {"mode", [](qv::DefinitionPS* d) { d->modeExercice = "3"; },
       "Erreur de saisie Mode exercice"},
      {"rpps", [](qv::DefinitionPS* d) { d->numeroRpps = "123"; },
       "Erreur de saisie Numéro RPPS"_w.data()},
      {"cle-rpps", [](qv::DefinitionPS* d) { d->cleRpps = "AB"; },
       "Erreur de saisie Clé du numéro RPPS"_w.data()},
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

// The practitioner defined from a file and the executing professional are
// checked by the same rules: what they share is refused alike, and they
// differ only in what they require and in the form of the structure.
TEST(ValeursPS, UneTableDeReglesPourLesDeuxUsages) {
  using U = qv::UsageValeursPS;
  struct Cas {
    const char* id;
    qv::DefinitionPS d;
    const char* definition;  // the message for command 43; "" when valid
    bool executant;          // valid for the executing professional
  };
  auto avec = [](std::string qv::DefinitionPS::*champ, const char* valeur) {
    qv::DefinitionPS d;
    d.nom = "ROUX";
    d.numero = "13123456";
    d.cle = "5";
    d.convention = "1";
    d.specialite = "01";
    d.zoneTarifaire = "24";
    d.zoneIK = "1";
    d.modeExercice = "0";
    d.*champ = valeur;
    return d;
  };
  const Cas cas[] = {
      {"valide", avec(&qv::DefinitionPS::nom, "ROUX"), "", true},
      {"nom-vide", avec(&qv::DefinitionPS::nom, ""), "Erreur de saisie Nom", false},
      {"numero-court", avec(&qv::DefinitionPS::numero, "123"), "Erreur de saisie Numéro"_w.data(),
       false},
      {"numero-absent", avec(&qv::DefinitionPS::numero, ""), "Erreur de saisie Numéro"_w.data(),
       true},
      {"zone-ik-absente", avec(&qv::DefinitionPS::zoneIK, ""), "Erreur de saisie Code zone IK",
       true},
      {"mode-inconnu", avec(&qv::DefinitionPS::modeExercice, "4"), "Erreur de saisie Mode exercice",
       false},
      {"mode-absent", avec(&qv::DefinitionPS::modeExercice, ""), "Erreur de saisie Mode exercice",
       true},
      {"rpps-court", avec(&qv::DefinitionPS::numeroRpps, "1234567890"),
       "Erreur de saisie Numéro RPPS"_w.data(), false},
      {"structure-texte", avec(&qv::DefinitionPS::structure, "CABINET 2/3"),
       "Erreur de saisie Structure", true},
      {"structure-trop-longue", avec(&qv::DefinitionPS::structure, "123456789012345"),
       "Erreur de saisie Structure", false},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(qv::ValeurPSInvalide(c.d, U::Definition), c.definition);
    EXPECT_EQ(qv::ValeurPSInvalide(c.d, U::Executant).empty(), c.executant);
    EXPECT_EQ(qv::ValiderExecutant(c.d).empty(), c.executant);
  }
}

TEST_F(Cps, Commande43AvecValeurInvalide) {
  ecrire(chemin("PS.par"), "[PS]\r\nNom=BERNARD\r\nNuméro=1\r\n"_w);
  Lire("CPS", "H", 43);
  EXPECT_EQ(codeRetour(), "EErreur de saisie Numéro"_w);
  EXPECT_EQ(cle(chemin("Erreurs.par"), "Erreur", "Titre"), "Champ de donnée PS invalide"_w);
  EXPECT_EQ(qv::g_facade.voyantPS, qv::CouleurVoyant::Rouge);
}

// Outside a caller's interaction, command 43 shows the form over the settings.
TEST_F(Cps, Commande43ParLeFormulaire) {
  // The accented names as variables: clang 14 crashes folding them inside the list.
  const std::string numero = plat::chaine("Numéro"_w), cleNumero = plat::chaine("Clé"_w),
                    specialite = plat::chaine("Code_spécialité"_w);
  const std::pair<std::string_view, std::string_view> valeurs[] = {
      {"Nom", "BERNARD"},       {numero, "13123456"}, {cleNumero, "5"},
      {"Code_convention", "1"}, {specialite, "01"},   {"Code_zone_tarifaire", "24"},
      {"Code_zone_IK", "1"}};
  for (const auto& [k, v] : valeurs) config("PS", k, v);
  qv::ReinitialiserInteraction();
  qv::g_interaction.hwndCommande = commande;
  ui.attendreDialogue("praticien", {{201, "Anne"}}, plat::IDOK);
  Executer(43);
  EXPECT_TRUE(qv::ImageCpsPresente());
  EXPECT_EQ(cle(fichierConfig(), "PS", "Prénom"_w), "Anne");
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
      plat::chaine(
          "[Paramètres]\r\nSRT_lib=N\r\nSTS_lib=N\r\nMICA_lib=N\r\nCapture_Erreurs=O\r\n[Répertoires]\r\nAPI="_w) +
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
    ASSERT_EQ(qvtest::AttendreRetour(ep, kAttenteProcessusMs, &m), QV_OK);
    auto v = plat::chercherProfil(home + "/Param.par", "Return", "Code");
    code = v ? *v : "";
    if (code != "EModule non prêt"_w) break;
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

// ---- A module killed while it writes the practitioner ------------------------------------

// The running module of one run of the crash test.
class ModuleLance {
 public:
  // A module left running by a failed check is not left behind.
  ~ModuleLance() {
    if (ep_) qv_close(ep_);
    if (p_.pid() != 0) p_.tuer();
  }
  // Starts the module with no request and waits until its libraries are ready.
  bool demarrer(std::string* err) {
    const std::string module = std::string(QV_QUORVANE);
    if (!p_.demarrer({module}, err)) return false;
    // The socket of a copy killed before may still be found: only an answer
    // of the ready query counts.
    auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAttenteProcessusMs);
    int64_t pret = 0;
    while (qv_find_window("QUORVANE:MAIN", 1000, &h_) != QV_OK ||
           qv_send(h_, 1034, 0, 0, 2000, &pret) != QV_OK || pret != 1) {
      if (std::chrono::steady_clock::now() > fin) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return qv_open(nullptr, nullptr, &ep_) == QV_OK &&
           qv_send(h_, 1027, 2000, qv_endpoint_hwnd(ep_), 2000, nullptr) == QV_OK;
  }
  // Hands over "P" + |parametre| as a launcher does.
  bool lirePS(const char* parametre) {
    int64_t accepte = 0;
    return qv_send(h_, 1024, 0, 0x3, 2000, &accepte) == QV_OK && accepte == 1 &&
           qv_send_text(h_, QV_WM_SETTEXT, 0, parametre, 2000, nullptr) == QV_OK &&
           qv_post(h_, 0x0111 /* WM_COMMAND */, 42, 0) == QV_OK;
  }
  bool attendreRetour() {
    qv_message m{};
    return qvtest::AttendreRetour(ep_, kAttenteProcessusMs, &m) == QV_OK;
  }
  bool tuer() { return p_.tuer(); }

 private:
  plat::Processus p_;
  qv_hwnd h_ = 0;
  qv_endpoint* ep_ = nullptr;
};

using CleValeurs = std::map<std::string, std::string>;

// Section |section| of the file as its bytes on disk hold it now.
CleValeurs SectionSurDisque(const std::string& fichier, std::string_view section) {
  std::string octets;
  plat::lireFichier(fichier, &octets);
  plat::DocumentProfil d = plat::DocumentProfil::analyser(octets);
  CleValeurs v;
  for (const std::string& c : d.cles(section)) v[c] = *d.valeur(section, c);
  return v;
}

std::string Valeur(const CleValeurs& v, const std::string& cle) {
  auto it = v.find(cle);
  return it == v.end() ? "<absent>" : it->second;
}

// The temporary files of writes of the configuration present now.
std::vector<std::string> Temporaires(const std::string& dossier) {
  std::vector<std::string> v;
  for (const auto& f : std::filesystem::directory_iterator(dossier)) {
    std::string nom = f.path().filename().string();
    if (nom.starts_with(".Quorvane.ini.")) v.push_back(nom);
  }
  return v;
}

// A module killed at random moments while it reads one practitioner's card
// over another's leaves section "PS" of its settings holding one of the two
// whole, never a mix; "Praticien.par" never names a practitioner the settings
// do not hold; and the next start removes the temporary files it left.
TEST(CpsDeBoutEnBout, UnArretBrutalNeMelangePasDeuxPraticiens) {
  qvtest::DossiersProcessus dossiers;
  ASSERT_TRUE(dossiers.creer("qvcrash"));
  const std::string home = dossiers.home();
  const std::string config = home + "/Quorvane.ini";
  const std::string simu = dossiers.racine() + "/simu";
  std::filesystem::copy(kDemo, simu, std::filesystem::copy_options::recursive);
  ASSERT_TRUE(plat::creerDossier(simu + "/UNE"));
  std::string err;
  ASSERT_TRUE(plat::remplacerFichier(simu + "/UNE/carte.txt", kLecteurs[0].second, &err));
  ::setenv("QUORVANE_SIMU_DIR", simu.c_str(), 1);
  std::string ini =
      plat::chaine(
          "[Paramètres]\r\nSRT_lib=N\r\nSTS_lib=N\r\nMICA_lib=N\r\n[Répertoires]\r\nAPI="_w) +
      std::filesystem::path(QV_SUBSTITUTE_DIR).parent_path().string() +
      "\r\n[SESAM-Vitale]\r\nNomRessourcePS=CPS\r\nNomRessourceLecteur=VITALE\r\n";
  ASSERT_TRUE(plat::remplacerFichier(config, ini, &err)) << err;

  // Two practitioners: the demo card's first situation, and another card.
  struct Lecture {
    const char* lecteur;
    const char* parametre;
    CleValeurs ps;  // section "PS" once the read is done
  };
  Lecture lectures[] = {{"CPS", "1234S1", {}}, {"UNE", "1234", {}}};
  auto choisir = [&](const Lecture& l) {
    ASSERT_TRUE(plat::ecrireProfil(config, "SESAM-Vitale", "NomRessourcePS", l.lecteur, &err));
  };
  // Each read done whole first: what each leaves, and how long it takes.
  auto duree = std::chrono::steady_clock::duration::zero();
  for (Lecture& l : lectures) {
    choisir(l);
    ModuleLance m;
    ASSERT_TRUE(m.demarrer(&err)) << err;
    auto debut = std::chrono::steady_clock::now();
    ASSERT_TRUE(m.lirePS(l.parametre));
    ASSERT_TRUE(m.attendreRetour());
    duree = std::max(duree, std::chrono::steady_clock::now() - debut);
    ASSERT_TRUE(m.tuer());
    l.ps = SectionSurDisque(config, "PS");
  }
  ASSERT_EQ(Valeur(lectures[1].ps, "Nom"), "DURAND");
  ASSERT_EQ(Valeur(lectures[0].ps, "Nom"), "MARTIN");

  // The kill moments come from a seed printed here; QV_GRAINE=<seed> replays a failed run.
  const char* graineDonnee = std::getenv("QV_GRAINE");
  const unsigned graine = graineDonnee
                              ? static_cast<unsigned>(std::strtoul(graineDonnee, nullptr, 10))
                              : std::random_device{}();
  std::printf("graine des interruptions : %u (QV_GRAINE=%u pour rejouer)\n", graine, graine);
  SCOPED_TRACE("QV_GRAINE=" + std::to_string(graine));
  std::mt19937 alea(graine);
  double fenetre = 1.0;  // kills fall in [0, fenetre x a whole read]
  int anciens = 0, nouveaux = 0, anciensDeSuite = 0;
  // A temporary file as a crash leaves it, for the first start to remove.
  ASSERT_TRUE(plat::remplacerFichier(home + "/.Quorvane.ini.Ab12Cd", "[PS]\r\nNom=MAR", &err));
  for (int essai = 0; essai < 40; ++essai) {
    SCOPED_TRACE(essai);
    const Lecture& avant = lectures[(essai + 1) % 2];
    const Lecture& lue = lectures[essai % 2];
    choisir(lue);
    // A "Praticien.par" found afterwards was written by this run.
    ASSERT_TRUE(qvtest::Effacer(home + "/Praticien.par"));
    const std::vector<std::string> laisses = Temporaires(home);
    ModuleLance m;
    ASSERT_TRUE(m.demarrer(&err)) << err;
    for (const std::string& t : laisses) EXPECT_FALSE(plat::existeFichier(home + "/" + t)) << t;
    ASSERT_TRUE(m.lirePS(lue.parametre));
    std::uniform_real_distribution<double> moment(0.0, fenetre);
    std::this_thread::sleep_for(
        std::chrono::duration_cast<std::chrono::microseconds>(duree * moment(alea)));
    ASSERT_TRUE(m.tuer());

    const CleValeurs ps = SectionSurDisque(config, "PS");
    const bool nouveau = ps == lue.ps;
    EXPECT_TRUE(nouveau || ps == avant.ps) << "section PS mixte : " << Valeur(ps, "Nom") << " "
                                           << Valeur(ps, plat::chaine("Numéro"_w));
    // "Praticien.par" is written after the settings, and whole.
    const CleValeurs praticien = SectionSurDisque(home + "/Praticien.par", "PS");
    if (!praticien.empty()) {
      EXPECT_TRUE(nouveau);
      EXPECT_EQ(Valeur(praticien, plat::chaine("Numéro"_w)),
                Valeur(lue.ps, plat::chaine("Numéro"_w)));
    }
    nouveau ? ++nouveaux : ++anciens;
    // On a machine slower than the first reads, kills would all come early.
    anciensDeSuite = nouveau ? 0 : anciensDeSuite + 1;
    if (anciensDeSuite >= 4) fenetre *= 1.5;
  }
  EXPECT_GT(nouveaux, 0);
  EXPECT_GT(anciens, 0);
  // The last start removes what the last kill left.
  const std::vector<std::string> laisses = Temporaires(home);
  ModuleLance m;
  ASSERT_TRUE(m.demarrer(&err)) << err;
  for (const std::string& t : laisses) EXPECT_FALSE(plat::existeFichier(home + "/" + t)) << t;
  EXPECT_TRUE(m.tuer());
  ::unsetenv("QUORVANE_SIMU_DIR");
}

}  // namespace
