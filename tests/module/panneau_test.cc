// panneau_test.cc - the front panel's duties without a display: dropped
// files, patient folders of the automatic capture, the selector commands.
#include "module/panneau.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cards/images.h"
#include "cards/patient.h"
#include "cards/vitale.h"
#include "core/config.h"
#include "core/facade.h"
#include "core/impression.h"
#include "core/interaction.h"
#include "dispatch/commandes.h"
#include "invoicing/actes.h"
#include "invoicing/cloture.h"
#include "invoicing/facture.h"
#include "logs/trace.h"
#include "module/composition.h"
#include "module/fenetres.h"
#include "platform/appels_fichiers.h"
#include "platform/boucle.h"
#include "platform/fichiers.h"
#include "platform/processus.h"
#include "platform/profil.h"
#include "platform/texte.h"
#include "platform/ui.h"
#include "sesam/bibliotheques.h"
#include "sesam/mica.h"
#include "sesam/routage.h"
#include "sesam/ssv_api.h"
#include "tests/dossier_module.h"
#include "tests/invoicing/facture_fixture.h"
#include "tests/pcsc_virtuel.h"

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

// The CPS resource names a reader pcscd serves: the watch follows that
// reader, the emulated card put in and taken out, and the read on insertion
// finds the card of the simulated folder of the same name.
TEST_F(SurveillanceCps, LeLecteurPcscDeLaRessourceCpsEstSurveille) {
  qvtest::LecteurVirtuel lecteur;
  if (!lecteur.demarrer()) GTEST_SKIP() << "Lecteur PCSC virtuel impossible : " << lecteur.raison();
  config("SESAM-Vitale", "NomRessourcePS", lecteur.nom());
  std::filesystem::copy(simu_ + "/CPS", simu_ + "/" + lecteur.nom(),
                        std::filesystem::copy_options::recursive);
  qv::g_cartes.cps.octets.clear();
  qv::SurveillerCps();
  EXPECT_TRUE(appels.empty());  // the simulated card of "CPS" is not the one watched
  EXPECT_EQ(tracesEtat(0), 1);

  ASSERT_TRUE(lecteur.inserer());
  qv::SurveillerCps();
  ASSERT_EQ(appels.size(), 1u);
  EXPECT_EQ(appels[0].commande, 942);
  EXPECT_EQ(tracesEtat(1), 1);
  qv::PresenceCarte p;
  ASSERT_EQ(qv::MicaControlePresenceCarteCPS(&p, false), 0);
  EXPECT_EQ(p.etat, qv::kEtatCartePresente);
  EXPECT_EQ(p.numeroSerie, "10001234567");  // the card of the folder named after the reader
  std::string assertion;
  EXPECT_EQ(qv::MicaAssertionSigneeCPS("demande", &assertion), 0);
  EXPECT_NE(assertion.find("10001234567"), std::string::npos);

  qv::g_cartes.cps.octets = "image";  // the read gave a practitioner
  ASSERT_TRUE(lecteur.retirer());
  qv::SurveillerCps();
  ASSERT_EQ(appels.size(), 2u);
  EXPECT_EQ(appels[1].commande, 20);
  EXPECT_EQ(tracesEtat(0), 2);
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

// ---- The acts in progress saved from the panel ------------------------------------------------

// A module folder with a professional and a patient in memory and the day
// set, where an invoice is opened from an act file and its acts added; a
// command window whose commands 46 and 49 only record how they were called.
class AvecPatient : public ::testing::Test {
 protected:
  void SetUp() override {
    boucle_ = plat::nouvelleBouclePoll();
    plat::fixerBoucle(boucle_.get());
    Nouveau("qvenregistre");
  }
  void TearDown() override {
    std::string err;
    EXPECT_TRUE(ui.verifier(&err)) << err;
    plat::fixerUi(nullptr);
    if (fenetre_ != 0) boucle_->detruireFenetre(fenetre_);
    plat::fixerBoucle(nullptr);
  }

  void Nouveau(const char* prefixe) {
    ASSERT_TRUE(f_.creer(prefixe));
    qv::InstallerTable(qv::CommandesPanneau());
    for (int c : {46, 49})
      qv::InstallerCommande(c, [this](plat::HWND, int n) {
        appels.push_back({n, qv::g_interaction.modeSsv, qv::g_interaction.parametre});
      });
    if (fenetre_ == 0) fenetre_ = boucle_->creerFenetre(qv::ProcCommande);
    qv::g_interaction.hwndCommande = fenetre_;
    qv::g_vitale.clePatient = "DUPONT/JEAN/0/198507121/1850775123456";
    ASSERT_TRUE(qv::EcrireCle("Paramètres"_w, "Date_du_jour", "20261213"));
    ASSERT_TRUE(plat::creerDossier(qv::RepertoireTravail("CV"), true));
    ui.surEchec = [](const std::string& m) { ADD_FAILURE() << m; };
    plat::fixerUi(&ui);
    appels.clear();
  }
  // Serves the posted commands.
  void vider() {
    boucle_->tournerJusqua([] { return false; }, 50);
  }
  // Opens the invoice of the act file |texte| with every act of its list.
  void Ouvrir(const std::string& texte) {
    const std::string actes = f_.fichierInterface("Actes.par", texte);
    ASSERT_FALSE(actes.empty());
    qv::Refus r;
    ASSERT_EQ(qv::CreerFacture(actes, &r), 0) << r.message;
    for (int i = 1; i <= qv::g_facture.liste.nombreItems(); ++i)
      ASSERT_EQ(qv::AjouterActe(qv::ItemsDeListe(qv::g_facture.liste, i, 0), nullptr, &r), 0)
          << r.message;
  }
  static std::string Sauvegarde(std::string_view jour) {
    return qv::CheminTravail("CV", kPrefixeSauvegarde + std::string(jour) + ".par");
  }
  static std::string Lire(const std::string& chemin) {
    std::string c;
    return plat::lireFichier(chemin, &c) ? c : "<absent>";
  }
  static std::string Cle(const std::string& chemin, std::string_view section,
                         std::string_view cle) {
    plat::viderCacheProfils();
    auto v = plat::chercherProfil(chemin, section, cle);
    return v ? *v : "<absent>";
  }
  // The keys of a file, section by section in name order: two descriptions
  // built from different earlier "Facture.par" files order their sections
  // differently.
  static std::string Cles(const std::string& chemin) {
    std::string octets;
    if (!plat::lireFichier(chemin, &octets)) return "<absent>";
    const plat::DocumentProfil d = plat::DocumentProfil::analyser(octets);
    std::vector<std::string> sections = d.sections();
    std::sort(sections.begin(), sections.end());
    std::string r;
    for (const std::string& s : sections) {
      std::vector<std::string> cles = d.cles(s);
      std::sort(cles.begin(), cles.end());
      for (const std::string& c : cles) r += s + "/" + c + "=" + *d.valeur(s, c) + "\n";
    }
    return r;
  }
  static void Poser(const std::string& chemin, std::string_view octets) {
    ASSERT_TRUE(plat::remplacerFichier(chemin, octets));
    plat::viderCacheProfils();
  }

  // The register name of the patient above, as the saved invoices begin.
  static constexpr const char* kPrefixeSauvegarde = "Actes_DUPONT_JEAN_12_07_1985-1_1850775123456_";
  static constexpr const char* kDeuxActes =
      "[Prestation]\r\nDate=12/12/2026+13/12/2026\r\nCode=C+K\r\n"
      "Montant_honoraires=23,00+12,50\r\nCoefficient=1+1,5\r\n";
  static constexpr const char* kAncienneSauvegarde = "[Prestation]\r\nCode=V\r\n";

  std::unique_ptr<plat::BoucleMessages> boucle_;
  plat::HWND fenetre_ = 0;
  qvtest::FixtureFacture f_;
  plat::UiScriptee ui;
  std::vector<Appel> appels;
};

class EnregistrementActes : public AvecPatient {};

// The new save holds the acts without number or date, under the day's name;
// the save they were taken up from goes only when it is a saved invoice of
// the `CV` folder, and the invoice stays open.
TEST_F(EnregistrementActes, SauvegardeSelonLaReprise) {
  struct Cas {
    const char* id;
    const char* enCours;  // `Reference`/`En_cours` of the act file ("": none)
    const char* ancien;   // the file it names, placed beforehand (relative to the `CV` folder)
    bool ancienSupprime;
  };
  const Cas cas[] = {
      {"premiere sauvegarde", "", nullptr, false},
      {"reprise d'un autre jour", "Actes_DUPONT_JEAN_12_07_1985-1_1850775123456_01_12_26.par",
       "Actes_DUPONT_JEAN_12_07_1985-1_1850775123456_01_12_26.par", true},
      {"reprise du jour meme", "Actes_DUPONT_JEAN_12_07_1985-1_1850775123456_13_12_26.par", nullptr,
       false},
      {"un patient enregistre n'est pas une facture", "CV_DUPONT.par", "CV_DUPONT.par", false},
      {"hors du dossier CV", "../Actes_DUPONT.par", "../Actes_DUPONT.par", false},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    Nouveau("qvenregistre");
    const std::string nouveau = Sauvegarde("13_12_26");
    Poser(nouveau, kAncienneSauvegarde);  // replaced in every case
    const std::string ancien =
        c.ancien ? qv::RepertoireTravail("CV") + "/" + c.ancien : std::string();
    if (!ancien.empty()) Poser(ancien, kAncienneSauvegarde);
    Ouvrir(std::string(kDeuxActes) + "[Reference]\r\nEn_cours=" + c.enCours + "\r\n");
    const std::string tampon = qv::g_facture.tampon.octets;

    qv::EnvoyerCommande(qv::kCmdEnregistrerActes);

    EXPECT_EQ(qv::g_facade.statut, plat::chaine(qv::kStatutFacturePartielle));
    EXPECT_EQ(Cle(nouveau, "Prestation", "Code"), "C+K");
    EXPECT_EQ(Cle(nouveau, "Tarification", "Total_honoraires"), "35.50");
    EXPECT_EQ(Cle(nouveau, "Facture", "Cle_patient"), qv::g_vitale.clePatient);
    EXPECT_EQ(Cle(nouveau, "Facture", "Numero"), "<absent>");
    EXPECT_EQ(Cle(nouveau, "Facture", "Date"), "<absent>");
    EXPECT_EQ(Cle(nouveau, "Reference", "En_cours"), c.enCours);
    // The description the caller finds is the one saved.
    EXPECT_EQ(Lire(qv::CheminInterface(qv::kNomFacturePar)), Lire(nouveau));
    if (!ancien.empty()) {
      EXPECT_EQ(Lire(ancien) == "<absent>", c.ancienSupprime);
    }
    EXPECT_EQ(qv::g_facture.tampon.octets, tampon);
    EXPECT_FALSE(qv::FactureFermee());
  }
}

// Nothing is saved, and nothing said, without acts in an open invoice or
// while the panel is busy; a description that cannot be built is said and
// nothing is written.
TEST_F(EnregistrementActes, RienOuRefus) {
  const std::string nouveau = Sauvegarde("13_12_26");
  EXPECT_EQ(qv::EnregistrerActesEnCours(), qv::EffetEnregistrement::Rien);  // no invoice

  Ouvrir(kDeuxActes);
  qv::g_interaction.interactEnCours = true;
  EXPECT_EQ(qv::EnregistrerActesEnCours(), qv::EffetEnregistrement::Rien);
  qv::g_interaction.interactEnCours = false;
  qv::ResultatCloture r;
  ASSERT_EQ(qv::FermerFacture(&r), 0) << r.refus.message;
  EXPECT_EQ(qv::EnregistrerActesEnCours(), qv::EffetEnregistrement::Rien);  // closed
  EXPECT_EQ(Lire(nouveau), "<absent>");
  EXPECT_TRUE(qv::g_facade.statut.empty());

  Nouveau("qvenregistre");
  Ouvrir(std::string(kDeuxActes) +
         "[AMO]\r\nMontant_remboursable=20+10\r\nTotal_montant_remboursable=31,00\r\n");
  const std::string facturePar = Lire(qv::CheminInterface(qv::kNomFacturePar));
  ui.attendreBoite(plat::chaine("Tarification abandonnée - montants incorrects"_w), plat::IDOK);
  EXPECT_EQ(qv::EnregistrerActesEnCours(), qv::EffetEnregistrement::Refuse);
  EXPECT_EQ(Lire(nouveau), "<absent>");
  EXPECT_EQ(Lire(qv::CheminInterface(qv::kNomFacturePar)), facturePar);
}

// A saved invoice taken up from the pick list comes back as the same acts,
// and saving it again replaces it instead of adding a second one.
TEST_F(EnregistrementActes, RepriseParLaListe) {
  Ouvrir(kDeuxActes);
  ASSERT_EQ(qv::EnregistrerActesEnCours(), qv::EffetEnregistrement::Enregistre);
  const std::vector<std::string> entrees = qv::EntreesListe(qv::ListeChoix::FacturesSauvees);
  ASSERT_EQ(entrees, std::vector<std::string>{"> En cours : 13_12_26"});

  qv::ReinitialiserFacture();
  ASSERT_TRUE(qv::ChoisirFactureSauvee(entrees[0]));
  const std::string actes = qv::CheminInterface("Actes.par");
  EXPECT_EQ(Cle(actes, "Reference", "En_cours"), std::string(kPrefixeSauvegarde) + "13_12_26.par");
  qv::Refus refus;
  ASSERT_EQ(qv::CreerFacture(actes, &refus), 0) << refus.message;
  for (int i = 1; i <= qv::g_facture.liste.nombreItems(); ++i)
    ASSERT_EQ(qv::AjouterActe(qv::ItemsDeListe(qv::g_facture.liste, i, 0), nullptr, &refus), 0)
        << refus.message;
  EXPECT_EQ(qv::NombreActes(), 2);

  ASSERT_EQ(qv::EnregistrerActesEnCours(), qv::EffetEnregistrement::Enregistre);
  EXPECT_EQ(qv::EntreesListe(qv::ListeChoix::FacturesSauvees), entrees);
  EXPECT_EQ(Cle(Sauvegarde("13_12_26"), "Prestation", "Code"), "C+K");
}

// Each file operation of a save taken up from another day fails, or stops
// as a crash would, in turn: the old save or the new one is always on disk
// whole, and a second run without faults finishes the work.
TEST_F(EnregistrementActes, PanneAChaqueOperation) {
  plat::UiSansTete silencieuse([](std::string_view) {});
  const std::string ancienNom = std::string(kPrefixeSauvegarde) + "01_12_26.par";
  const std::string actes =
      std::string(kDeuxActes) + "[Reference]\r\nEn_cours=" + ancienNom + "\r\n";
  // The save as a run without faults writes it.
  Ouvrir(actes);
  ASSERT_EQ(qv::EnregistrerActesEnCours(), qv::EffetEnregistrement::Enregistre);
  const std::string attendu = Cles(Sauvegarde("13_12_26"));
  ASSERT_NE(attendu, "<absent>");

  for (auto effet : {plat::PanneFichiers::Effet::Echec, plat::PanneFichiers::Effet::Arret}) {
    bool fini = false;
    for (uint64_t rang = 1; !fini && rang < 100; ++rang) {
      SCOPED_TRACE((effet == plat::PanneFichiers::Effet::Echec ? "echec " : "arret ") +
                   std::to_string(rang));
      Nouveau("qvenregistre");
      plat::fixerUi(&silencieuse);
      const std::string ancien = qv::CheminTravail("CV", ancienNom);
      const std::string nouveau = Sauvegarde("13_12_26");
      Poser(ancien, kAncienneSauvegarde);
      Ouvrir(actes);
      qv::EffetEnregistrement e;
      {
        plat::PanneFichiers panne;
        panne.effet = effet;
        panne.rang = rang;
        panne.masque = plat::kOpChangeantes;
        plat::PorteePanneFichiers portee(panne);
        e = qv::EnregistrerActesEnCours();
        fini = plat::operationEnPanne() == 0;
      }
      plat::viderCacheProfils();
      const std::string a = Lire(ancien), n = Cles(nouveau);
      EXPECT_TRUE(a == kAncienneSauvegarde || a == "<absent>") << a;
      EXPECT_TRUE(n == attendu || n == "<absent>") << n;
      EXPECT_TRUE(a != "<absent>" || n != "<absent>") << "neither save is on disk";
      if (effet == plat::PanneFichiers::Effet::Echec && e != qv::EffetEnregistrement::Enregistre) {
        EXPECT_EQ(a, kAncienneSauvegarde) << "a failed save keeps the old one";
      }
      // Replayed without faults.
      ASSERT_EQ(qv::EnregistrerActesEnCours(), qv::EffetEnregistrement::Enregistre);
      EXPECT_EQ(Lire(ancien), "<absent>");
      EXPECT_EQ(Cles(nouveau), attendu);
    }
    EXPECT_TRUE(fini);
  }
  plat::fixerUi(&ui);
}

// The patient the register stores is found under one name by everything
// that names it: its saved invoices (185, then 182 from the pick list), and
// the recall of the patient an act file names by its key.
TEST_F(EnregistrementActes, LePatientDuRegistreSousUnSeulNom) {
  const std::string tables = qv::RepertoireTravail("Tables");
  ASSERT_TRUE(plat::creerDossier(tables, true));
  Poser(tables + "/An3_421.tab", "01,751,0001,CPAM de Paris\r\n");
  ASSERT_TRUE(qv::EcrireCle("Paramètres"_w, "Enregistre_Patients", "O"));
  std::string cle;
  ASSERT_TRUE(qv::EcrirePatient(&cle));
  ASSERT_EQ(cle, qv::g_vitale.clePatient);
  const std::vector<std::string> fiches =
      plat::listerFichiers(qv::RepertoireTravail("CV"), "CV_*.par");
  ASSERT_EQ(fiches.size(), 1u);
  const std::string nom = fiches[0].substr(3, fiches[0].size() - 7);
  EXPECT_EQ(nom, "DUPONT_JEAN_12_07_1985-1_1850775123456");
  EXPECT_EQ(qv::NomRegistrePatient(), nom);
  const std::string fiche = Lire(qv::CheminTravail("CV", fiches[0]));
  qv::InstallerCommande(45, [this](plat::HWND, int n) {
    appels.push_back({n, qv::g_interaction.modeSsv, qv::g_interaction.parametre});
  });

  // Saved under the register's name, and listed for the patient in memory.
  Ouvrir(kDeuxActes);
  ASSERT_EQ(qv::EnregistrerActesEnCours(), qv::EffetEnregistrement::Enregistre);
  EXPECT_TRUE(plat::existeFichier(qv::CheminTravail("CV", "Actes_" + nom + "_13_12_26.par")));
  EXPECT_EQ(qv::EntreesListe(qv::ListeChoix::FacturesSauvees),
            std::vector<std::string>{"> En cours : 13_12_26"});

  // An act file naming the patient in memory recalls nothing.
  const std::string depose = f_.chemin() + "/depose.par";
  Poser(depose, plat::chaine("[Prestation]\r\nClé_patient="_w) + cle + "\r\nCode=C\r\n");
  ASSERT_EQ(qv::DeposerFichiers({depose}), qv::EffetDepot::Actes);
  EXPECT_TRUE(appels.empty());

  // Without a patient in memory, the save is taken up from the whole list
  // and the patient it names comes back from the register; so does the
  // patient a dropped act file names.
  qv::g_vitale.clePatient.clear();
  const std::vector<std::string> toutes = qv::EntreesListe(qv::ListeChoix::FacturesSauvees);
  ASSERT_EQ(toutes, std::vector<std::string>{nom + "_13_12_26"});
  const auto rappels = [&](const char* id, const std::function<bool()>& faire) {
    SCOPED_TRACE(id);
    appels.clear();
    ASSERT_TRUE(qvtest::Effacer(qv::CheminInterface("CV.par")));
    ASSERT_TRUE(faire());
    ASSERT_EQ(appels.size(), 1u);
    EXPECT_EQ(appels[0].commande, 45);
    EXPECT_EQ(appels[0].mode & 0x4, 0x4u);
    EXPECT_EQ(appels[0].parametre, "M");
    EXPECT_EQ(Lire(qv::CheminInterface("CV.par")), fiche);
  };
  rappels("facture sauvee", [&] { return qv::ChoisirFactureSauvee(toutes[0]); });
  rappels("fichier depose", [&] { return qv::DeposerFichiers({depose}) == qv::EffetDepot::Actes; });
}

// ---- Clicks on the panel's zones ----------------------------------------------------------------

class ZonesDuPanneau : public AvecPatient {
 protected:
  // The register key the patient above is kept under.
  static constexpr const char* kCleRegistre = "DUPONT_JEAN_12_07_1985-1_1850775123456";
};

// Right click on zone 4: the stored patient is sent as a card read (46, flag
// word 4, "M", the bit cleared after), and the Vitale light turns red where
// the mode wants a real card.
TEST_F(ZonesDuPanneau, PatientDuRegistreSelonLeMode) {
  struct Cas {
    const char* id;
    const char* mode;
    const char* couverture;
    bool rouge;
  };
  const Cas cas[] = {
      {"securise", "S", "", true},
      {"degrade", "G", "", false},
      {"sans Vitale", "M", "", false},
      {"IRIS", "I", "", false},
      {"TLA avec codes", "T", "0102", false},
      {"TLA sans liste", "T", "1", true},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    Nouveau("qvzones");
    ASSERT_TRUE(qv::EcrireCle("FSE", "Type", c.mode));
    const std::string fiche =
        "[Beneficiaire]\r\nNom=DURAND\r\nCodes_couverture=" + std::string(c.couverture) + "\r\n";
    Poser(qv::CheminTravail("CV", "CV_DURAND.par"), fiche);
    qv::FixerFeu(qv::kFeuCV, 1);
    ASSERT_TRUE(qv::LirePatientSelectionne("DURAND"));
    ASSERT_EQ(appels.size(), 1u);
    EXPECT_EQ(appels[0].commande, 46);
    EXPECT_EQ(appels[0].mode & 0x4, 0x4u);
    EXPECT_EQ(appels[0].parametre, "M");
    EXPECT_EQ(qv::g_interaction.modeSsv & 0x4, 0u);
    EXPECT_EQ(Lire(qv::CheminInterface("CV.par")), fiche);
    EXPECT_EQ(qv::EtatFeu(qv::kFeuCV), c.rouge ? 2u : 1u);
  }

  // Nothing for an entry outside the register, nor while the panel is busy.
  appels.clear();
  EXPECT_FALSE(qv::LirePatientSelectionne("../CV_DURAND"));
  qv::g_interaction.interactEnCours = true;
  EXPECT_FALSE(qv::LirePatientSelectionne("DURAND"));
  qv::g_interaction.interactEnCours = false;
  EXPECT_TRUE(appels.empty());
}

// Right click on zone 14: the patient's stored complementary record, under
// the register's key, becomes "AMC.par" and command 49 is posted.
TEST_F(ZonesDuPanneau, ComplementaireDuRegistre) {
  const std::string amc = qv::CheminTravail("CV", std::string("AMC_") + kCleRegistre + ".par");
  EXPECT_FALSE(qv::ReprendreAMCPatient());  // nothing stored yet
  Poser(amc, "[AMC]\r\nMutuelle=MUT42\r\n");
  ASSERT_TRUE(qv::ReprendreAMCPatient());
  vider();
  ASSERT_EQ(appels.size(), 1u);
  EXPECT_EQ(appels[0].commande, 49);
  EXPECT_EQ(appels[0].mode, 0x08000000u);
  EXPECT_EQ(Lire(qv::CheminInterface("AMC.par")), "[AMC]\r\nMutuelle=MUT42\r\n");
}

// Left click on zone 5 and right click on zone 10: what is known of the
// patient in memory.
TEST_F(ZonesDuPanneau, InformationEtHistoriqueDuPatient) {
  ui.attendreBoite("Il n'existe pas d'information pour le patient", plat::IDOK);
  EXPECT_EQ(qv::MontrerInfoPatient(), qv::InfoPatient::SansRegistre);
  ASSERT_TRUE(qv::EcrireCle("Paramètres"_w, "Enregistre_Patients", "O"));
  const std::string fiche = "[Beneficiaire]\r\nNom=DUPONT\r\n";
  Poser(qv::CheminTravail("CV", std::string("CV_") + kCleRegistre + ".par"), fiche);
  EXPECT_EQ(qv::MontrerInfoPatient(), qv::InfoPatient::Montree);
  ASSERT_EQ(ui.panneaux.size(), 1u);
  EXPECT_EQ(ui.panneaux[0].second, fiche);

  // The history lists this patient's invoices only.
  const std::string fse = qv::RepertoireTravail("FSE");
  Poser(fse + "/File000000007.hif", "[000000007]\r\nDate=20261201\r\n[Facture]\r\nCle_patient=" +
                                        qv::g_vitale.clePatient + "\r\n");
  Poser(fse + "/File000000008.hif",
        "[000000008]\r\nDate=20261202\r\n[Facture]\r\nCle_patient=MARTIN/LEA/0/200101011/2\r\n");
  ASSERT_TRUE(qv::MontrerHistoriquePatient());
  ASSERT_EQ(ui.panneaux.size(), 2u);
  EXPECT_EQ(ui.panneaux[1].second.substr(0, 9), "000000007");
  EXPECT_EQ(ui.panneaux[1].second.find("000000008"), std::string::npos);

  // Without a patient: said, and no history.
  qv::ReinitialiserModule();
  ui.attendreBoite("Carte Vitale non lue", plat::IDOK);
  EXPECT_EQ(qv::MontrerInfoPatient(), qv::InfoPatient::SansPatient);
  EXPECT_EQ(qv::g_facade.statut, "Il faut lire la carte Vitale");
  EXPECT_FALSE(qv::MontrerHistoriquePatient());
}

// Left click on zone 20: only a web address of the settings is opened, by
// the desktop's program for web pages with the address as its one argument.
TEST_F(ZonesDuPanneau, PortailSeulementUneAdresseWeb) {
  struct Lanceur : plat::Lanceur {
    plat::Issue lancer(const plat::Lancement& l, int*, std::string* err) override {
      lances.push_back(l.arguments);
      if (echouer && err) *err = "introuvable";
      return echouer ? plat::Issue::Echec : plat::Issue::Demarre;
    }
    std::vector<std::vector<std::string>> lances;
    bool echouer = false;
  } lanceur;
  plat::fixerLanceur(&lanceur);
  struct Cas {
    const char* id;
    const char* portail;
    qv::EffetPortail effet;
  };
  const Cas cas[] = {
      {"aucun", "", qv::EffetPortail::Aucun},
      {"https", "https://portail.exemple/accueil?poste=1&x=2", qv::EffetPortail::Ouvert},
      {"http en capitales", "HTTP://PORTAIL.EXEMPLE/", qv::EffetPortail::Ouvert},
      {"fichier local", "file:///etc/passwd", qv::EffetPortail::Refuse},
      {"script", "javascript:alert(1)", qv::EffetPortail::Refuse},
      {"option du programme", "--help", qv::EffetPortail::Refuse},
      {"blanc", "https://portail.exemple/a b", qv::EffetPortail::Refuse},
      {"tabulation", "https://portail.exemple/a\tb", qv::EffetPortail::Refuse},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    lanceur.lances.clear();
    ASSERT_TRUE(qv::EcrireCle("Paramètres"_w, "Portail", c.portail));
    EXPECT_EQ(qv::OuvrirPortail(), c.effet);
    if (c.effet == qv::EffetPortail::Ouvert) {
      EXPECT_EQ(
          lanceur.lances,
          (std::vector<std::vector<std::string>>{{std::string(qv::kOuvreurPagesWeb), c.portail}}));
    } else {
      EXPECT_TRUE(lanceur.lances.empty());
    }
  }
  lanceur.echouer = true;
  ASSERT_TRUE(qv::EcrireCle("Paramètres"_w, "Portail", "https://portail.exemple/"));
  EXPECT_EQ(qv::OuvrirPortail(), qv::EffetPortail::Echec);
  plat::fixerLanceur(nullptr);
}

}  // namespace
