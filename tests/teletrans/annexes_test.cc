// Tests of the annex files (command 314): the names of one run as a table,
// the lists of the hand-over record kept or dropped and appended, the kept
// copies of another professional left alone, the kit started in mode "e", and
// an export stopped at each file operation that never sends an annex twice.
#include "teletrans/annexes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/appels_fichiers.h"
#include "platform/fichiers.h"
#include "platform/texte.h"
#include "teletrans/lots.h"
#include "tests/dispatch/fixture_dispatch.h"
#include "tests/dossier_module.h"

namespace {

using namespace plat::litteraux;

// Answers the kit's "--version" and records what was started.
class LanceurKit : public plat::Lanceur {
 public:
  plat::Issue lancer(const plat::Lancement& l, int* code, std::string*) override {
    lances.push_back(l.arguments);
    if (l.attendre) {
      *code = 0;
      return plat::Issue::Termine;
    }
    return plat::Issue::Demarre;
  }
  std::vector<std::vector<std::string>> lances;
};

class Annexes : public qvtest::FixtureDispatch {
 protected:
  void SetUp() override {
    FixtureDispatch::SetUp();
    config("PS", "Identifiant", "12345678");
    config("COM", "Adresse_B2", "b2@archive.invalid");
    config("COM", "Adresse_RSP", "rsp@archive.invalid");
    qv::InstallerTable(qv::CommandesAnnexes());
    CreerFenetres();
    plat::fixerLanceur(&kit_);
    fichiers_ = qv::RepertoireTravail("Fichiers");
    reception_ = qv::RepertoireTravail(
        "R\xE9"
        "ception");
    for (const std::string& d : {fichiers_, reception_}) ASSERT_TRUE(plat::creerDossier(d, true));
    ecrire(chemin("Orvik"), "#!kit\n");
    horloge.fixerMaintenant({2026, 3, 2, 9, 5, 7, 0, 1});
  }
  // A kept copy of file |n| (CTER<n>) of professional |ps|.
  void Copie(const std::string& n, const std::string& ps, const std::string& octets) {
    ecrire(fichiers_ + "/CTER" + n + ".xb2", octets);
    ecrire(fichiers_ + "/CTER" + n + ".hib",
           "[" + n + "]\r\nNumPS=" + ps + "\r\nSMTP_Subject=IRFSE/" + n + "\r\n");
  }
  std::string Octets(const std::string& f) {
    std::string o;
    return plat::lireFichier(f, &o) ? o : "<absent>";
  }
  LanceurKit kit_;
  std::string fichiers_, reception_;
};

TEST_F(Annexes, NomsDUneExecution) {
  struct Cas {
    const char* id;
    plat::DateHeure h;
    const char* attendu;
  };
  const std::vector<Cas> cas = {
      {"premier", {2026, 1, 10, 8, 4, 2}, "S012345678.010.08H04M02.000001"},
      {"meme seconde", {2026, 1, 10, 8, 4, 2}, "S012345678.010.08H04M02.000002"},
      {"encore", {2026, 1, 10, 8, 4, 2}, "S012345678.010.08H04M02.000003"},
      {"seconde suivante", {2026, 1, 10, 8, 4, 3}, "S012345678.010.08H04M03.000001"},
      {"bissextile", {2024, 3, 1, 23, 59, 59}, "S012345678.061.23H59M59.000001"},
      {"fin d'annee", {2026, 12, 31, 0, 0, 0}, "S012345678.365.00H00M00.000001"},
  };
  qv::NomsAnnexes noms("012345678");
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(noms.suivant(c.h), c.attendu);
  }
}

TEST_F(Annexes, ListesReprisesOuNonPuisCompletees) {
  struct Cas {
    const char* id;
    bool ancienEnAttente;  // the earlier hand-over's file still waits
    std::string emission, adresses, types, applications, sujets;
  };
  const std::string n1 = "S012345678.061.09H05M07.000001", n2 = "S012345678.061.09H05M07.000002";
  const std::string nouveaux = n1 + "+" + n2;
  const std::vector<Cas> cas = {
      {"ancienne liste perimee", false, nouveaux, "b2@archive.invalid+rsp@archive.invalid",
       "ECHANGE/B2DRE_ALLER+ECHANGE/NOEMIE_RETOUR", "Application/B2DRE+Application/B2DRE",
       "IRFSE/001+SV//"},
      {"ancienne liste en attente", true, "CTER009.b2+" + nouveaux,
       "a9+b2@archive.invalid+rsp@archive.invalid",
       "FSE/B2+ECHANGE/B2DRE_ALLER+ECHANGE/NOEMIE_RETOUR", "Application/B2DRE+Application/B2DRE",
       "S9+IRFSE/001+SV//"},
  };
  const std::string ini = chemin("Orvik.ini");
  const std::string par = "Param\xE8tres";
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    ecrire(ini, "[Fichiers]\r\nEmission=CTER009.b2\r\n\r\n[" + par +
                    "]\r\nAdresse=a9\r\nType_fichier=FSE/B2\r\nSMTP_Subject=S9\r\n");
    if (c.ancienEnAttente) ecrire(fichiers_ + "/CTER009.b2", "en attente");
    Copie("001", "12345678", "copie 1");
    Copie("002", "99999999", "copie d'un autre PS");
    ecrire(reception_ + "/RSP01.rs_", "paiement");
    kit_.lances.clear();

    Executer(qv::kCmdExporterB2RSP);

    plat::viderCacheProfils();
    EXPECT_EQ(cle(ini, "Fichiers", "Emission"), c.emission);
    EXPECT_EQ(cle(ini, par, "Adresse"), c.adresses);
    EXPECT_EQ(cle(ini, par, "Type_fichier"), c.types);
    EXPECT_EQ(cle(ini, par, "Type_application"), c.applications);
    EXPECT_EQ(cle(ini, par, "SMTP_Subject"), c.sujets);
    // Copied under the new names, the originals set aside, another
    // professional's copy left where it is.
    EXPECT_EQ(Octets(fichiers_ + "/" + n1), "copie 1");
    EXPECT_EQ(Octets(fichiers_ + "/" + n2), "paiement");
    EXPECT_EQ(Octets(fichiers_ + "/CTER001.xb_"), "copie 1");
    EXPECT_EQ(Octets(reception_ + "/RSP01.r__"), "paiement");
    EXPECT_FALSE(plat::existeFichier(fichiers_ + "/CTER001.xb2"));
    EXPECT_EQ(Octets(fichiers_ + "/CTER002.xb2"), "copie d'un autre PS");
    ASSERT_EQ(kit_.lances.size(), 2u);
    EXPECT_EQ(kit_.lances[1], (std::vector<std::string>{chemin("Orvik"), "e"}));
    EXPECT_EQ(qv::g_facade.statut, plat::chaine(qv::kStatutAnnexesExportees));
    // The next case starts clean.
    for (const std::string& f :
         {fichiers_ + "/" + n1, fichiers_ + "/" + n2, fichiers_ + "/CTER001.xb_",
          reception_ + "/RSP01.r__", fichiers_ + "/CTER009.b2"})
      ASSERT_TRUE(qvtest::Effacer(f));
  }
}

// Stopped for good at the Nth file operation (the process dying there), then run again: each annex
// is listed for the kit exactly once over the two runs, and its bytes are never lost.
TEST_F(Annexes, ArretAChaqueOperationSansDoubleEnvoi) {
  const std::string ini = chemin("Orvik.ini");
  for (int rang = 1; rang <= 12; ++rang) {
    SCOPED_TRACE(rang);
    ASSERT_TRUE(qvtest::Effacer(ini));
    for (const std::string& n : plat::listerFichiers(fichiers_, "S*"))
      ASSERT_TRUE(qvtest::Effacer(fichiers_ + "/" + n));
    for (const char* n : {"/CTER001.xb_", "/CTER001.xb2"})
      ASSERT_TRUE(qvtest::Effacer(fichiers_ + n));
    Copie("001", "12345678", "copie 1");
    ui.surEchec = [](const std::string&) {};
    {
      plat::PanneFichiers panne;
      panne.effet = plat::PanneFichiers::Effet::Arret;
      panne.rang = static_cast<uint64_t>(rang);
      panne.masque = plat::kOpChangeantes;
      plat::PorteePanneFichiers portee(panne);
      Executer(qv::kCmdExporterB2RSP);
    }
    ui = plat::UiScriptee();
    ui.surEchec = [](const std::string& m) { ADD_FAILURE() << m; };
    plat::viderCacheProfils();
    horloge.fixerMaintenant({2026, 3, 2, 9, 5, 8, 0, 1});
    Executer(qv::kCmdExporterB2RSP);
    horloge.fixerMaintenant({2026, 3, 2, 9, 5, 7, 0, 1});
    plat::viderCacheProfils();
    // Never copied twice; what the kit is given exists.
    const std::vector<std::string> envoyes = plat::listerFichiers(fichiers_, "S*");
    EXPECT_LE(envoyes.size(), 1u);
    const std::string liste = plat::lireProfil(ini, "Fichiers", "Emission", "", 4096);
    for (const std::string& n : qv::DecouperListe(liste))
      EXPECT_EQ(Octets(fichiers_ + "/" + n), "copie 1") << n;
    const bool garde = Octets(fichiers_ + "/CTER001.xb_") == "copie 1" ||
                       Octets(fichiers_ + "/CTER001.xb2") == "copie 1";
    EXPECT_TRUE(garde);
  }
}

}  // namespace
