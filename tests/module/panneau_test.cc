// panneau_test.cc - the front panel's duties without a display: dropped
// files, patient folders of the automatic capture, the selector commands.
#include "module/panneau.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cards/images.h"
#include "core/config.h"
#include "core/impression.h"
#include "core/interaction.h"
#include "core/logs/trace.h"
#include "dispatch/commandes.h"
#include "module/composition.h"
#include "module/fenetres.h"
#include "platform/boucle.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "platform/texte.h"
#include "platform/ui.h"
#include "sesam/bibliotheques.h"
#include "sesam/mica.h"
#include "sesam/routage.h"
#include "sesam/ssv_api.h"
#include "tests/dossier_module.h"

namespace {

using namespace plat::litteraux;

// What a command saw when it ran.
struct Appel {
  int commande;
  uint32_t mode;
  std::string parametre;
};

// A module folder, a command window whose commands 42, 45, 49 and 61 only
// record how they were called, and a scripted interface.
class Panneau : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dossier_.creer("qvpanneau"));
    qv::ReinitialiserModule();
    qv::g_config.fichierConfig = chemin("Quorvane.ini");
    qv::InstallerTable(qv::CommandesPanneau());
    for (int c : {42, 45, 49, 61})
      qv::InstallerCommande(c, [this](plat::HWND, int n) {
        appels.push_back({n, qv::g_interaction.modeSsv, qv::g_interaction.parametre});
      });
    boucle_ = plat::nouvelleBouclePoll();
    plat::fixerBoucle(boucle_.get());
    qv::g_interaction.hwndCommande = boucle_->creerFenetre(qv::ProcCommande);
    ui.surEchec = [](const std::string& m) { ADD_FAILURE() << m; };
    plat::fixerUi(&ui);
    for (const char* d : {"PS", "CV", "Types", "depose"})
      ASSERT_TRUE(plat::creerDossier(chemin(d)));
  }

  void TearDown() override {
    std::string err;
    EXPECT_TRUE(ui.verifier(&err)) << err;
    plat::fixerUi(nullptr);
    boucle_->detruireFenetre(qv::g_interaction.hwndCommande);
    plat::fixerBoucle(nullptr);
    boucle_.reset();
    qv::ReinitialiserModule();
  }

  std::string chemin(std::string_view nom) const {
    return dossier_.chemin() + "/" + std::string(nom);
  }
  void ecrire(std::string_view nom, std::string_view octets) {
    std::string err;
    ASSERT_TRUE(plat::remplacerFichier(chemin(nom), octets, &err)) << err;
    plat::viderCacheProfils();
  }
  std::string lire(std::string_view nom) const {
    std::string c;
    return plat::lireFichier(chemin(nom), &c) ? c : "<absent>";
  }
  std::string cle(std::string_view nom, std::string_view section, std::string_view c) const {
    plat::viderCacheProfils();
    auto v = plat::chercherProfil(chemin(nom), section, c);
    return v ? *v : "<absent>";
  }
  // Serves the posted commands.
  void vider() {
    boucle_->tournerJusqua([] { return false; }, 50);
  }
  void config(std::string_view section, std::string_view c, std::string_view v) {
    std::string err;
    ASSERT_TRUE(plat::ecrireProfil(qv::g_config.fichierConfig, section, c, v, &err)) << err;
  }

  qvtest::DossierModule dossier_;
  std::unique_ptr<plat::BoucleMessages> boucle_;
  plat::UiScriptee ui;
  std::vector<Appel> appels;
};

const std::string kPraticien = "[PS]\r\nNom=MARTIN\r\nPrenom=Anne\r\n";
const std::string kPatient = plat::chaine("[Bénéficiaire]\r\nNom=DUPONT\r\nPrénom=Luc\r\n"_w);
const std::string kPatientSansAccent = "[Beneficiaire]\r\nNom=DURAND\r\n";
const std::string kAMC = "[AMC]\r\nOrganisme=MUT01\r\n";
const std::string kActes = "[Prestation]\r\nCode=C\r\nQuantite=1\r\n";
const std::string kInconnu = "[Divers]\r\nCle=valeur\r\n";
const std::string kXmlActes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Actes.par><Prestation><Code>V</Code>"
    "</Prestation></Actes.par>";
const std::string kXmlCasse =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><actes.par><Prestation><Code>V</Code>"
    "</Prestation></actes.par>";

TEST_F(Panneau, FichiersDeposesSelonLeurGenre) {
  struct Cas {
    const char* id;
    std::string contenu;
    qv::EffetDepot effet;
    const char* cible;  // interface file it lands in (nullptr: none)
    int commande;       // posted command (0: none)
    uint32_t mode;
    const char* parametre;
  };
  const Cas cas[] = {
      {"praticien", kPraticien, qv::EffetDepot::Praticien, "PS.par", 42, 0x2, "M"},
      {"patient accentue", kPatient, qv::EffetDepot::Patient, "CV.par", 45, 0x4, ""},
      {"patient sans accent", kPatientSansAccent, qv::EffetDepot::Patient, "CV.par", 45, 0x4, ""},
      {"complementaire", kAMC, qv::EffetDepot::AMC, "AMC.par", 49, 0x08000000, ""},
      {"actes", kActes, qv::EffetDepot::Actes, "Actes.par", 61, 0x50, ""},
      {"xml actes", kXmlActes, qv::EffetDepot::Actes, "Actes.par", 61, 0x50, ""},
      {"xml racine d'une autre casse", kXmlCasse, qv::EffetDepot::Ignore, nullptr, 0, 0, ""},
      {"genre inconnu", kInconnu, qv::EffetDepot::Refuse, nullptr, 0, 0, ""},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    appels.clear();
    for (const char* f : {"PS.par", "CV.par", "AMC.par", "Actes.par"})
      ASSERT_TRUE(qvtest::Effacer(chemin(f)));
    ecrire("depose/lot.par", c.contenu);
    if (c.effet == qv::EffetDepot::Refuse) ui.attendreBoite(chemin("depose/lot.par"), plat::IDOK);
    EXPECT_EQ(qv::DeposerFichiers({chemin("depose/lot.par"), chemin("PS.par")}), c.effet);
    vider();
    if (c.commande == 0) {
      EXPECT_TRUE(appels.empty());
      for (const char* f : {"PS.par", "CV.par", "AMC.par", "Actes.par"})
        EXPECT_EQ(lire(f), "<absent>") << f;
      continue;
    }
    ASSERT_EQ(appels.size(), 1u);
    EXPECT_EQ(appels[0].commande, c.commande);
    EXPECT_EQ(appels[0].mode, c.mode);
    EXPECT_EQ(appels[0].parametre, c.parametre);
    if (c.commande == 61) {
      EXPECT_EQ(cle("Actes.par", "Prestation", "Code"), c.contenu == kActes ? "C" : "V");
      if (c.contenu == kActes) {
        EXPECT_EQ(cle("Actes.par", "Reference", "Externe"), "lot.par");
      }
    } else {
      EXPECT_EQ(lire(c.cible), c.contenu);
    }
  }
  EXPECT_NE(ui.invites.back().find("Type de fichier incorrect"), std::string::npos);
}

TEST_F(Panneau, DepotIgnorePendantUneInteraction) {
  ecrire("depose.par", kPraticien);
  qv::g_interaction.interactEnCours = true;
  EXPECT_EQ(qv::DeposerFichiers({chemin("depose.par")}), qv::EffetDepot::Ignore);
  qv::g_interaction.interactEnCours = false;
  EXPECT_EQ(qv::DeposerFichiers({}), qv::EffetDepot::Ignore);
  vider();
  EXPECT_TRUE(appels.empty());
  EXPECT_EQ(lire("PS.par"), "<absent>");
}

// A folder with a patient and acts is taken in two ticks: the patient, then
// its acts once that patient is in memory.
TEST_F(Panneau, DossierPatientPuisActes) {
  ecrire("Dossier1.par", kPatient + "[Prestation]\r\nCode=C\r\n" +
                             plat::chaine("[Assuré]\r\nNuméro=1850578006048\r\n"_w));
  qv::g_interaction.modeSsv = 0x1234;
  qv::g_interaction.parametre = "avant";
  qv::CaptureDossier();
  ASSERT_EQ(appels.size(), 1u);
  EXPECT_EQ(appels[0].commande, 45);
  EXPECT_EQ(appels[0].mode, 0x4u);
  EXPECT_EQ(appels[0].parametre, "M");
  EXPECT_EQ(cle("CV.par", "Bénéficiaire"_w, "Nom"), "DUPONT");
  EXPECT_EQ(qv::g_interaction.modeSsv, 0x1234u);  // restored
  EXPECT_EQ(qv::g_interaction.parametre, "avant");
  EXPECT_EQ(cle("Dossier1.par", "Bénéficiaire"_w, "Nom"), "<absent>");
  EXPECT_EQ(cle("Dossier1.par", "Prestation", "Code"), "C");

  // The card read put the patient in memory.
  qv::g_impression.enreg.benef.etat = 1;
  std::snprintf(qv::g_impression.enreg.benef.num, sizeof qv::g_impression.enreg.benef.num, "%s",
                "185057800604812");
  qv::CaptureDossier();
  ASSERT_EQ(appels.size(), 2u);
  EXPECT_EQ(appels[1].commande, 61);
  EXPECT_EQ(appels[1].mode, 0x70u);
  EXPECT_EQ(cle("Actes.par", "Reference", "Dossier"), "Dossier1.par");
  EXPECT_EQ(lire("Dossier1.par"), "<absent>");
  qv::CaptureDossier();
  EXPECT_EQ(appels.size(), 2u);  // nothing left
}

TEST_F(Panneau, DossierActesSelonLePatientEnMemoire) {
  struct Cas {
    const char* id;
    bool patientEnMemoire;
    const char* numero;  // Assuré/Numéro of the folder (nullptr: none)
    bool pris;
  };
  const Cas cas[] = {
      {"sans patient, sans numero", false, nullptr, true},
      {"sans patient, avec numero", false, "1850578006048", false},
      {"meme patient", true, "1850578006048", true},
      {"autre patient", true, "2990175123456", false},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    appels.clear();
    ASSERT_TRUE(qvtest::Effacer(chemin("Actes.par")));
    qv::ReinitialiserImpression();
    if (c.patientEnMemoire) {
      qv::g_impression.enreg.benef.etat = 1;
      std::snprintf(qv::g_impression.enreg.benef.num, sizeof qv::g_impression.enreg.benef.num, "%s",
                    "185057800604812");
    }
    std::string dossier = kActes;
    if (c.numero) dossier += plat::chaine("[Assure]\r\nNumero="_w) + c.numero + "\r\n";
    ecrire("DossierX.par", dossier);
    if (!c.pris)
      ui.attendreBoite(plat::chaine("Numéro de patient en cours incohérent"_w), plat::IDOK);
    qv::CaptureDossier();
    EXPECT_EQ(lire("DossierX.par"), "<absent>");  // taken or refused, never again
    if (c.pris) {
      ASSERT_EQ(appels.size(), 1u);
      EXPECT_EQ(appels[0].commande, 61);
      EXPECT_EQ(cle("Actes.par", "Prestation", "Code"), "C");
    } else {
      EXPECT_TRUE(appels.empty());
      EXPECT_EQ(lire("Actes.par"), "<absent>");
      EXPECT_NE(ui.invites.back().find("Dossier incorrect"), std::string::npos);
    }
  }
}

// Letter C then L: the stored practitioner named by the caller, or refused
// outside the modes that allow it.
TEST_F(Panneau, SelecteurPraticienStocke) {
  ecrire("PS/PS_MARTIN.par", kPraticien);
  qv::g_interaction.modeSsv = qv::kModeAppelant;
  qv::g_interaction.parametre = "MARTIN";
  config("FSE", "Type", "D");
  qv::EnvoyerCommande(qv::kCmdPraticienStocke);
  vider();
  ASSERT_EQ(appels.size(), 1u);
  EXPECT_EQ(appels[0].commande, 42);
  EXPECT_EQ(appels[0].mode, qv::kModeAppelant | 0x2);
  EXPECT_EQ(lire("PS.par"), kPraticien);

  // A name that leaves the folder is no entry.
  appels.clear();
  ASSERT_TRUE(qvtest::Effacer(chemin("PS.par")));
  qv::g_interaction.parametre = "../PS/PS_MARTIN";
  EXPECT_FALSE(qv::ChoisirPraticien("../PS/PS_MARTIN"));
  EXPECT_FALSE(qv::ChoisirPraticien(".."));
  EXPECT_EQ(lire("PS.par"), "<absent>");

  config("FSE", "Type", "S");
  ui.attendreBoite("n'est licite qu'en mode", plat::IDOK);
  qv::g_interaction.parametre = "MARTIN";
  qv::EnvoyerCommande(qv::kCmdPraticienStocke);
  vider();
  EXPECT_TRUE(appels.empty());
  EXPECT_EQ(cle("Erreurs.par", "Erreur", "Titre"), "Avertissement");  // an error, not a success
}

// The user picks the entry when the caller named none; the invoice types
// take the patient's reimbursement choices along.
TEST_F(Panneau, SelecteurTypeFactureParLaListe) {
  ecrire("Types/Actes_Consultation.par", kActes);
  ecrire("Types/Actes_Visite.par", "[Prestation_1]\r\nCode=V\r\n[Assurance]\r\nNature=10\r\n");
  ecrire("Patient.par", "[Remboursement]\r\nTP_AMO=O\r\n");
  qv::g_interaction.modeSsv = qv::kModeAppelant;
  qv::g_interaction.parametre = "H";
  ui.attendreChoix("Factures types", 1);
  qv::EnvoyerCommande(qv::kCmdTypeFactureH);
  vider();
  ASSERT_EQ(appels.size(), 1u);
  EXPECT_EQ(appels[0].commande, 61);
  EXPECT_EQ(appels[0].mode, qv::kModeAppelant | 0x50);
  EXPECT_EQ(appels[0].parametre, "HVVVHVV");  // a work accident
  EXPECT_EQ(cle("Actes.par", "Remboursement", "TP_AMO"), "O");
  EXPECT_EQ(cle("Actes.par", "Reference", "Type"), "Actes_Visite.par");
  EXPECT_EQ(qv::EntreesListe(qv::ListeChoix::TypesFacture),
            (std::vector<std::string>{"Consultation", "Visite"}));
}

}  // namespace

namespace {

// The CPS presence watch on the substitute card agent, its reader on a copy
// of the demo cards; commands 20 and 942 only record how they were called.
class SurveillanceCps : public Panneau {
 protected:
  void SetUp() override {
    Panneau::SetUp();
    simu_ = chemin("simu");
    std::filesystem::copy(std::string(QV_SOURCE_DIR) + "/data/demo", simu_,
                          std::filesystem::copy_options::recursive);
    ::setenv("QUORVANE_SIMU_DIR", simu_.c_str(), 1);
    qv::ReinitialiserBibliotheques();
    std::string err;
    ASSERT_TRUE(qv::Bibliotheque(qv::IdBibliotheque::Mica).charger(QV_SUBSTITUTE_DIR, &err)) << err;
    ASSERT_EQ(qv::MicaInit(), 0);
    qv::g_routage.initialisees = true;
    for (int c : {20, 942})
      qv::InstallerCommande(c, [this](plat::HWND, int n) {
        appels.push_back({n, qv::g_interaction.modeSsv, qv::g_interaction.parametre});
      });
    qv::InstallerSortieTrace([this](std::string_view l) { traces.emplace_back(l); });
  }
  void TearDown() override {
    qv::InstallerSortieTrace({});
    qv::MicaTerminer();
    qv::ReinitialiserBibliotheques();
    ::unsetenv("QUORVANE_SIMU_DIR");
    Panneau::TearDown();
  }
  // How many traces say the state |etat|.
  int tracesEtat(int etat) const {
    int n = 0;
    for (const std::string& t : traces) n += t == "\nEtat CPS : " + std::to_string(etat);
    return n;
  }
  // The watch's own traces; the agent's call is never traced.
  int tracesCps() const {
    int n = 0;
    for (const std::string& t : traces) {
      EXPECT_EQ(t.find("MICA_ControlePresence"), std::string::npos) << t;
      n += t.rfind("\nEtat CPS : ", 0) == 0;
    }
    return n;
  }

  std::string simu_;
  std::vector<std::string> traces;
};

TEST_F(SurveillanceCps, UnTopSelonLaCarteEtLeModule) {
  enum class Carte { Presente, Absente, Bloquee, LecteurInconnu };
  struct Cas {
    const char* id;
    Carte carte;
    bool praticien;   // a practitioner in memory
    bool demarre;     // the libraries are started
    bool disponible;  // no caller's interaction runs
    int commande;     // sent (0: none)
    int feu;          // the CPS light afterwards
    std::optional<int> trace;
  };
  const Cas cas[] = {
      {"carte mise, pas de praticien", Carte::Presente, false, true, true, 942, 0, 1},
      {"carte mise, praticien lu", Carte::Presente, true, true, true, 0, 0, 1},
      {"carte retiree, praticien lu", Carte::Absente, true, true, true, 20, 0, 0},
      {"carte retiree, pas de praticien", Carte::Absente, false, true, true, 0, 0, 0},
      {"carte bloquee", Carte::Bloquee, false, true, true, 0, 2, -1},
      {"lecteur inconnu de l'agent", Carte::LecteurInconnu, true, true, true, 0, 2,
       -static_cast<int>(qv::kSsvLecteurInconnu)},
      {"bibliotheques pas demarrees", Carte::Presente, false, false, true, 0, 0, std::nullopt},
      {"interaction en cours", Carte::Presente, false, true, false, 0, 0, std::nullopt},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    qv::ReinitialiserSurveillanceCps();
    appels.clear();
    traces.clear();
    ASSERT_TRUE(qv::FixerFeu(qv::kFeuPS, 0));
    ecrire("simu/CPS/essais", c.carte == Carte::Bloquee ? "0\n" : "3\n");
    if (c.carte == Carte::LecteurInconnu)
      ecrire("simu/mica.ini", "[Lecteurs]\r\nCPS=AUTRE\r\n");
    else
      ASSERT_TRUE(qvtest::Effacer(simu_ + "/mica.ini"));
    if (c.carte == Carte::Absente)
      ASSERT_TRUE(qvtest::Effacer(simu_ + "/CPS/carte.txt"));
    else
      std::filesystem::copy_file(std::string(QV_SOURCE_DIR) + "/data/demo/CPS/carte.txt",
                                 simu_ + "/CPS/carte.txt",
                                 std::filesystem::copy_options::overwrite_existing);
    qv::g_cartes.cps.octets = c.praticien ? std::string("image") : std::string();
    qv::g_routage.initialisees = c.demarre;
    qv::g_interaction.interactEnCours = !c.disponible;
    qv::g_interaction.modeSsv = 0x100;
    qv::g_interaction.parametre = "avant";

    qv::SurveillerCps();

    ASSERT_EQ(appels.size(), c.commande ? 1u : 0u);
    if (c.commande) {
      EXPECT_EQ(appels[0].commande, c.commande);
      if (c.commande == 942) {
        EXPECT_EQ(appels[0].mode, qv::kModePraticien);
        EXPECT_EQ(appels[0].parametre, "");  // the first automatic read asks for the code
        EXPECT_EQ(ui.dernierEtat, plat::SW_RESTORE);
      }
    }
    // Whatever ran, the flag word and parameter string are those of before.
    EXPECT_EQ(qv::g_interaction.modeSsv, 0x100u);
    EXPECT_EQ(qv::g_interaction.parametre, "avant");
    EXPECT_EQ(qv::EtatFeu(qv::kFeuPS), static_cast<uint32_t>(c.feu));
    EXPECT_EQ(tracesCps(), c.trace ? 1 : 0);
    if (c.trace) {
      EXPECT_EQ(tracesEtat(*c.trace), 1);
    }
  }
  qv::g_interaction.interactEnCours = false;
}

// The state is traced when it changes, not at every tick; a card left in
// while the read gave no practitioner is read again, then without asking for
// the code ("H").
TEST_F(SurveillanceCps, TicksSuccessifs) {
  qv::SurveillerCps();
  qv::SurveillerCps();
  ASSERT_EQ(appels.size(), 2u);
  EXPECT_EQ(appels[0].parametre, "");
  EXPECT_EQ(appels[1].parametre, "H");
  EXPECT_EQ(tracesEtat(1), 1);
  ASSERT_TRUE(qvtest::Effacer(simu_ + "/CPS/carte.txt"));
  qv::SurveillerCps();
  qv::SurveillerCps();
  EXPECT_EQ(tracesEtat(0), 1);
  EXPECT_EQ(tracesCps(), 2);
  EXPECT_EQ(appels.size(), 2u);
}

// Without a card agent there is no state to watch: no light turns red.
TEST_F(SurveillanceCps, SansAgentDeCartes) {
  qv::MicaTerminer();
  qv::Bibliotheque(qv::IdBibliotheque::Mica).liberer();
  qv::SurveillerCps();
  EXPECT_TRUE(appels.empty());
  EXPECT_EQ(tracesCps(), 0);
  EXPECT_EQ(qv::EtatFeu(qv::kFeuPS), 0u);
}

}  // namespace

namespace {

// The pick lists' deletions: the entry named by the parameter string (or
// picked in the list) is deleted only after a yes; the other files stay.
TEST_F(Panneau, SuppressionsDesListes) {
  struct Cas {
    const char* id;
    int commande;
    const char* fichier;  // the file the entry names
    const char* entree;   // parameter string ("": picked in the list)
    const char* question;
    int reponse;
    bool supprime;
  };
  const Cas cas[] = {
      {"type oui", 175, "Types/Actes_Pansement.par", "Pansement",
       "Voulez-vous supprimer la facture <<Pansement>> ?", plat::IDYES, true},
      {"type non", 175, "Types/Actes_Pansement.par", "Pansement",
       "Voulez-vous supprimer la facture <<Pansement>> ?", plat::IDNO, false},
      {"PS oui", 178, "PS/PS_MARTIN.par", "MARTIN", "Voulez-vous supprimer le PS <<MARTIN>> ?",
       plat::IDYES, true},
      {"PS choisi dans la liste", 178, "PS/PS_MARTIN.par", "",
       "Voulez-vous supprimer le PS <<MARTIN>> ?", plat::IDYES, true},
      {"patient oui", 181, "CV/CV_DUPONT_Luc.par", "DUPONT_Luc",
       "Voulez-vous supprimer le Patient <<DUPONT_Luc>> ?", plat::IDYES, true},
      {"patient non", 181, "CV/CV_DUPONT_Luc.par", "DUPONT_Luc",
       "Voulez-vous supprimer le Patient <<DUPONT_Luc>> ?", plat::IDNO, false},
      {"facture enregistree oui", 184, "CV/Actes_Facture_1.par", "Facture_1",
       "Voulez-vous supprimer la facture <<Facture_1>> ?", plat::IDYES, true},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    appels.clear();
    ecrire(c.fichier, kActes);
    ecrire("PS/PS_AUTRE.par", kPraticien);  // a neighbour that must stay
    qv::g_interaction.parametre = c.entree;
    if (*c.entree == '\0') ui.attendreChoix("Praticiens", 1);  // AUTRE, MARTIN
    ui.attendreBoite(c.question, c.reponse);
    qv::EnvoyerCommande(c.commande);
    vider();
    ASSERT_EQ(ui.invites.empty() ? "" : ui.invites.back(),
              std::string("boite: Suppression de fichier | ") + c.question);
    EXPECT_EQ(lire(c.fichier) == "<absent>", c.supprime);
    EXPECT_EQ(lire("PS/PS_AUTRE.par"), kPraticien);
    EXPECT_TRUE(appels.empty());
  }
}

// No question and nothing deleted: while a caller's interaction runs, for an
// entry that leaves its folder, or for a file that is not there.
TEST_F(Panneau, SuppressionsRefusees) {
  ecrire("PS/PS_MARTIN.par", kPraticien);
  ecrire("Types/Actes_x.par", kActes);
  qv::g_interaction.interactEnCours = true;
  EXPECT_FALSE(qv::SupprimerEntree(qv::ListeChoix::Praticiens, "MARTIN"));
  qv::g_interaction.interactEnCours = false;
  EXPECT_FALSE(qv::SupprimerEntree(qv::ListeChoix::Patients, "../PS/PS_MARTIN"));
  EXPECT_FALSE(qv::SupprimerEntree(qv::ListeChoix::TypesFacture, "../Types/Actes_x"));
  EXPECT_FALSE(qv::SupprimerEntree(qv::ListeChoix::Praticiens, "DURAND"));
  EXPECT_TRUE(ui.invites.empty());
  EXPECT_EQ(lire("PS/PS_MARTIN.par"), kPraticien);
  EXPECT_EQ(lire("Types/Actes_x.par"), kActes);
}

}  // namespace
