/*
 * Checks the code around the transmission kit. It covers the names derived from the kit's program
 * path, the requests written into its settings file, and how its error and quarantine reports
 * become journal lines. It also covers how its list of sent files marks files, lots and invoices,
 * how the reception call-back chains the return steps, and how acknowledged items are purged and
 * received updates are filed. The fixture builds a module folder with the Fichiers, Lots and FSE
 * working folders and keeps the settings path Orvik.ini. Envoye lays down one sent file, CTER001,
 * of lot 001, which holds invoices 1 and 2. The crash tests stop the process at the nth changing
 * file operation, raising n until a run no longer meets the stop, and check each time that one
 * more call finishes the work.
 */
#include "teletrans/kit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "core/config.h"
#include "logs/journal.h"
#include "platform/appels_fichiers.h"
#include "platform/fichiers.h"
#include "platform/processus.h"
#include "platform/profil.h"
#include "teletrans/descripteurs.h"
#include "teletrans/mime.h"
#include "teletrans/rappel_retours.h"
#include "teletrans/retours.h"
#include "teletrans/suites_reception.h"
#include "tests/dossier_module.h"

namespace qv {
namespace {

using namespace plat::litteraux;

class Kit : public ::testing::Test {
 protected:
  void SetUp() override {
    // Identifiant is written as eight digits so that SectionProfessionnel can be seen padding it
    // to nine, and the fixed date 20260110 is the date every mark written by the code under test
    // must start with.
    ASSERT_TRUE(d_.creer("qv_kit"));
    ASSERT_TRUE(EcrireCle("PS", "Identifiant", "12345678"));
    ASSERT_TRUE(EcrireCle("Paramètres"_w, "Date_du_jour", "20260110"));
    ini_ = d_.chemin() + "/Orvik.ini";
    b2_ = RepertoireTravail("Fichiers");
    lots_ = RepertoireTravail("Lots");
    fse_ = RepertoireTravail("FSE");
    for (const std::string& r : {b2_, lots_, fse_}) ASSERT_TRUE(plat::creerDossier(r, true));
  }
  // The reception chain is global, so it is reset here; without this, the call-backs installed by
  // one test would run in the next.
  void TearDown() override { reinitialiserSuitesReception(); }

  std::string Lire(const std::string& chemin) {
    // A failed read is ignored and gives an empty string, so tests compare against "" to mean the
    // file is absent.
    std::string o;
    (void)plat::lireFichier(chemin, &o);
    return o;
  }
  std::string Cle(const std::string& f, std::string_view s, std::string_view k) {
    // The profile cache is cleared before each read, so a value is never served from before the
    // code under test rewrote the file on disk.
    plat::viderCacheProfils();
    return plat::lireProfil(f, s, k, "", plat::kProfilSansCoupure);
  }
  // File CTER001 of lot 001 holding invoices 1 and 2, and the kit's report.
  void Envoye(const std::string& rapport) {
    // The sent file's descriptor names lot 001 in Liste and carries the subject IRFSE/X, which the
    // service messages in AvisEtServiceParLeRappelDuKit answer.
    ASSERT_TRUE(plat::remplacerFichier(b2_ + "/CTER001.b_", "octets"));
    ASSERT_TRUE(plat::remplacerFichier(b2_ + "/CTER001.hib",
                                       "[001]\r\nListe=001\r\nSMTP_Subject=IRFSE/X\r\n"));
    ASSERT_TRUE(plat::remplacerFichier(lots_ + "/File0001.lo_", "lot"));
    // The lot descriptor joins its two invoices with "+", so marking the lot must reach both .hif
    // descriptors written next.
    ASSERT_TRUE(
        plat::remplacerFichier(lots_ + "/File0001.hil", "[001]\r\nListe=000000001+000000002\r\n"));
    for (const char* n : {"000000001", "000000002"})
      ASSERT_TRUE(plat::remplacerFichier(fse_ + "/File" + n + ".hif",
                                         "[" + std::string(n) + "]\r\nInfo=DURAND Claire\r\n"));
    // The kit's report is written last, and each test passes its own [Fichiers] or [Error] content
    // here.
    ASSERT_TRUE(plat::remplacerFichier(ini_, rapport));
  }
  std::string Journal() { return Lire(d_.chemin() + "/Quorvane.log"); }

  qvtest::DossierModule d_;
  std::string ini_, b2_, lots_, fse_;
};

TEST_F(Kit, NomsSuiventLeNomWindowsEtLInstance) {
  // The ".exe" suffix is dropped for the program and replaced by ".ini" for its settings, so the
  // same name works on either platform.
  EXPECT_EQ(ProgrammeKit(d_.chemin() + "/Orvik.exe"), d_.chemin() + "/Orvik");
  EXPECT_EQ(FichierReglagesKit(d_.chemin() + "/Orvik.exe"), d_.chemin() + "/Orvik.ini");
  g_config.identifiantInstance = "B2";
  // With instance "B2" the identifier goes before the extension: Orvik.exe gives OrvikB2.ini.
  EXPECT_EQ(FichierReglagesKit(d_.chemin() + "/Orvik.exe"), d_.chemin() + "/OrvikB2.ini");
  // g_config is global, so the instance is cleared before the following checks and tests.
  g_config.identifiantInstance.clear();
  // With only Identifiant=12345678, the section is the nine-digit "012345678"; once ADELI 75/123
  // is written it wins, with "/" turned into ".".
  EXPECT_EQ(SectionProfessionnel(), "012345678");
  ASSERT_TRUE(EcrireCle("PS", "ADELI", "75/123"));
  EXPECT_EQ(SectionProfessionnel(), "75.123");
}

TEST_F(Kit, RemisesALOctetPres) {
  // Application_retour in the expected text is the path of the running test program, so
  // expectations are built from it and not written literally.
  const std::string h = d_.chemin(), retour = plat::cheminProgrammeCourant();
  struct Cas {
    const char* id;
    char mode;
    std::string depart, attendu;
  };
  const std::string par = plat::chaine("[Paramètres]\r\n"_w),
                    rep = plat::chaine("[Répertoires]\r\n"_w);
  const std::string recep = plat::chaine("Réception"_w);
  // The request's lists are joined with "+" (a1+a2, FSE/B2+DRE/DR, S1+S2) under [Paramètres], in
  // the order the fields were set.
  const std::string envoiPar =
      "Transport=dossier\r\nIdfacturation=012345678\r\nIdentifiant=012345678\r\n"
      "Adresse=a1+a2\r\nType_fichier=FSE/B2+DRE/DR\r\n"
      "SMTP_Subject=S1+S2\r\nApplication_retour=" +
      retour + "\r\n";
  // Mode 'e' writes only Emission and its file list, 'r' writes only the reception folder with the
  // pattern File*, and '2' writes both; Certificats is written in every mode.
  const std::vector<Cas> cas = {
      {"envoi", 'e', par + "Transport=dossier\r\n",
       par + envoiPar + "\r\n" + rep + "Emission=" + h + "/B2\r\nCertificats=" + h +
           "/Certificats\r\n\r\n[Fichiers]\r\nEmission=CTER001.b2+CTER002.b2\r\n"},
      {"reception", 'r', par + "Transport=dossier\r\n",
       par +
           "Transport=dossier\r\nIdfacturation=012345678\r\nIdentifiant=012345678\r\n"
           "Application_retour=" +
           retour + "\r\n\r\n" + rep + recep + "=" + h + "/" + recep + "\r\nCertificats=" + h +
           "/Certificats\r\n\r\n[Fichiers]\r\n" + recep + "=File*\r\n"},
      {"les deux", '2', par + "Transport=dossier\r\n",
       par + envoiPar + "\r\n" + rep + "Emission=" + h + "/B2\r\n" + recep + "=" + h + "/" + recep +
           "\r\nCertificats=" + h +
           "/Certificats\r\n\r\n[Fichiers]\r\n"
           "Emission=CTER001.b2+CTER002.b2\r\n" +
           recep + "=File*\r\n"},
      // A receiving after a sending: the list of files to send goes, and so
      // does the stale Type_application.
      {"reception apres envoi", 'r',
       par + "Type_application=X\r\n\r\n[Fichiers]\r\nEmission=CTER009.b2\r\n",
       par +
           "Type_application=X\r\nIdfacturation=012345678\r\nIdentifiant=012345678\r\n"
           "Application_retour=" +
           retour + "\r\n\r\n[Fichiers]\r\n" + recep + "=File*\r\n\r\n" + rep + recep + "=" + h +
           "/" + recep + "\r\nCertificats=" + h + "/Certificats\r\n"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    // Each case starts from its own settings file, so what the request keeps or removes from an
    // earlier run can be compared byte for byte.
    ASSERT_TRUE(plat::remplacerFichier(ini_, c.depart));
    RemiseKit r;
    r.mode = c.mode;
    // A receiving request carries no files, addresses, types or subjects; only the other modes
    // fill them.
    if (c.mode != 'r') {
      r.fichiers = {"CTER001.b2", "CTER002.b2"};
      r.adresses = {"a1", "a2"};
      r.types = {"FSE/B2", "DRE/DR"};
      r.sujets = {"S1", "S2"};
    }
    std::string e;
    ASSERT_TRUE(EcrireRemiseKit(ini_, r, &e)) << e;
    EXPECT_EQ(Lire(ini_), c.attendu);
  }
}

TEST_F(Kit, RapportsDErreurEnLignesDeJournal) {
  struct Cas {
    const char* id;
    std::string erreur;                 // the section "Error"
    std::vector<std::string> lignes;    // expected in the journal
    std::vector<std::string> absentes;  // never in the journal
    bool reception;
  };
  // ErrSMTP.tab maps codes to labels: codes 1 and 8 get the labels asserted below, while code 77
  // is absent and must give "Erreur non répertoriée".
  ASSERT_TRUE(plat::creerDossier(RepertoireTravail("Tables"), true));
  ASSERT_TRUE(plat::remplacerFichier(RepertoireTravail("Tables") + "/ErrSMTP.tab",
                                     "1,Serveur injoignable\r\n8,Reponse refusee\r\n"));
  // Named first: clang 14 does not take these literals inside the table.
  const std::string connexion =
      plat::chaine("Erreur télétransmission (connexion) 1 Serveur injoignable"_w);
  const std::string emission =
      plat::chaine("Erreur télétransmission (émission) 8 Reponse refusee"_w);
  const std::string detail = plat::chaine("Erreur télétransmission (détail) = 550 refus"_w);
  const std::string demande =
      plat::chaine("Erreur télétransmission (demande) 77 Erreur non répertoriée"_w);
  const std::string recep0 = plat::chaine("Recep_message=Erreur Réception=0"_w);
  const std::string recep5 = plat::chaine("Recep_message=Erreur Réception=5"_w);
  const std::string reception = plat::chaine("Erreur télétransmission (réception) 5"_w);
  // Each case writes a single-key [Error] section; a key label must match exactly ("Connexion
  // RSS", not "Connexion"), and a 16-digit code is refused, so neither of those cases journals a
  // connexion line.
  const std::vector<Cas> cas = {
      {"connexion", "Connect_message=Erreur Connexion RSS=1", {connexion}, {}, false},
      {"emission 8 et detail",
       "Send_message=Erreur Emission=8\r\nReponse_SMTP=550 refus",
       {emission, detail},
       {},
       false},
      {"code inconnu", "Message_message=Erreur Message=77", {demande}, {}, false},
      {"reception 0 n'est pas une erreur", recep0, {}, {"(r"}, false},
      {"reception", recep5, {reception}, {}, true},
      {"libelle faux", "Connect_message=Erreur Connexion=1", {}, {"(connexion)"}, false},
      {"code trop long",
       "Connect_message=Erreur Connexion RSS=1234567890123456",
       {},
       {"(connexion)"},
       false},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    // The journal is deleted first, so the searches below only see lines written for this case.
    ASSERT_TRUE(qvtest::Effacer(d_.chemin() + "/Quorvane.log"));
    ASSERT_TRUE(plat::remplacerFichier(ini_, "[Error]\r\n" + c.erreur + "\r\n"));
    // LireRapportKit is true only for the reception error with code 5; a reception code of 0 is
    // success, and errors of the other kinds return false.
    EXPECT_EQ(LireRapportKit(ini_), c.reception);
    const std::string j = Journal();
    for (const std::string& l : c.lignes) EXPECT_NE(j.find(l), std::string::npos) << j;
    for (const std::string& l : c.absentes) EXPECT_EQ(j.find(l), std::string::npos) << j;
  }
}

// What the kit set aside is journalled once per entry, then forgotten.
TEST_F(Kit, QuarantaineDuKitJournaliseePuisEffacee) {
  // Each key is the name of a set-aside file and its value a description, so two entries must give
  // a count of 2 and two journal lines that name the path under Quarantaine/.
  ASSERT_TRUE(plat::remplacerFichier(
      ini_, "[Quarantaine]\r\n1-2-1.bin=piece Service\r\n1-2-2.eml=message 3.eml\r\n"));
  EXPECT_EQ(LireQuarantaineKit(ini_), 2);
  const std::string j = Journal();
  const std::string titre = plat::chaine("Reçu mis en quarantaine piece Service "_w);
  EXPECT_NE(j.find(titre), std::string::npos) << j;
  EXPECT_NE(j.find("message 3.eml"), std::string::npos) << j;
  EXPECT_NE(j.find("Quarantaine/1-2-1.bin"), std::string::npos) << j;
  EXPECT_FALSE(plat::sectionProfilExiste(ini_, "Quarantaine"));
  // The section is deleted once it is journalled, so a second read finds nothing and journals
  // nothing again.
  EXPECT_EQ(LireQuarantaineKit(ini_), 0);
}

TEST_F(Kit, FichiersLotsEtFacturesMarquesUneFois) {
  Envoye("[Fichiers]\r\nEnvois=CTER001.b2\r\n");
  // One file is processed, and its Envoi date is then copied unchanged into the lot descriptor and
  // into each invoice's EnvoiFSE.
  EXPECT_EQ(TraiterFichiersEnvoyes(ini_), 1);
  const std::string date = Cle(b2_ + "/CTER001.hib", "001", "Envoi");
  EXPECT_EQ(date.substr(0, 8), "20260110");
  EXPECT_EQ(Cle(lots_ + "/File0001.hil", "001", "Envoi"), date);
  // The note appended to Info is kMarqueInfo followed by the date as 10/01/26, after a space.
  const std::string note = std::string(kMarqueInfo) + plat::chaine("envoyée le 10/01/26"_w);
  for (const char* n : {"000000001", "000000002"}) {
    EXPECT_EQ(Cle(fse_ + "/File" + n + ".hif", n, "EnvoiFSE"), date);
    EXPECT_EQ(Cle(fse_ + "/File" + n + ".hif", n, "Info"), "DURAND Claire " + note);
  }
  EXPECT_FALSE(plat::chercherProfil(ini_, "Fichiers", "Envois"));
  // The same list again (a replayed call-back) changes nothing.
  ASSERT_TRUE(plat::ecrireProfil(ini_, "Fichiers", "Envois", "CTER001.b2", nullptr));
  // A replayed list still counts the file, but Info keeps a single note because the invoices
  // already carry the mark.
  EXPECT_EQ(TraiterFichiersEnvoyes(ini_), 1);
  EXPECT_EQ(Cle(fse_ + "/File000000001.hif", "000000001", "Info"), "DURAND Claire " + note);
}

TEST_F(Kit, NomsDuKitRestentDansLeDossierDesFichiers) {
  // Names with a directory part or "..", including "CTER0..b2", are all refused, so nothing is
  // processed and lot 001 keeps no Envoi.
  Envoye("[Fichiers]\r\nEnvois=../Lots/File0001.b2+/etc/passwd+CTER001.b2/..+CTER0..b2\r\n");
  EXPECT_EQ(TraiterFichiersEnvoyes(ini_), 0);
  EXPECT_EQ(Cle(lots_ + "/File0001.hil", "001", "Envoi"), "");
  EXPECT_NE(Journal().find(plat::chaine("Nom de fichier envoyé refusé ../Lots/File0001.b2"_w)),
            std::string::npos);
}

// A hostile Envois of thousands of names: the good file is marked, and the
// journal names a few refusals and counts the rest on one line.
TEST_F(Kit, EnvoisHostileBorneLeJournal) {
  std::string envois;
  // i % 90 + 10 keeps the number at two digits, 10 to 99: i=0 gives "CTER910.b2" and i=1 gives
  // "../x11.b2", so the list repeats names many times.
  for (int i = 0; i < 3000; ++i)
    envois += (i % 2 ? "../x" : "CTER9") + std::to_string(i % 90 + 10) + ".b2+";
  Envoye("[Fichiers]\r\nEnvois=" + envois + "CTER001.b2\r\n");
  EXPECT_EQ(TraiterFichiersEnvoyes(ini_), 1);
  EXPECT_NE(Cle(lots_ + "/File0001.hil", "001", "Envoi"), "");
  const std::string j = Journal();
  std::size_t lignes = 0;
  // Lines are counted as newline characters; the bound of 20 holds even though 3000 bad names are
  // given.
  for (std::size_t p = j.find('\n'); p != std::string::npos; p = j.find('\n', p + 1)) ++lignes;
  EXPECT_LE(lignes, 20u) << j.substr(0, 2000);
  EXPECT_NE(j.find(plat::chaine("Autres noms de fichiers envoyés refusés 2984"_w)),
            std::string::npos)
      << j.substr(0, 2000);
}

// Whatever operation the process dies at, the next call-back finishes the
// marking, and no note is written twice.
TEST_F(Kit, MarquageSurvitAUnArretAChaqueEtape) {
  // n is the rank of the changing file operation where the stop happens; operationEnPanne stays 0
  // when the run ended before reaching rank n, which ends the loop.
  for (uint64_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    // Envoye rewrites every file, including the Envois list and the unmarked Info values, so each
    // rank starts from the same disk.
    Envoye("[Fichiers]\r\nEnvois=CTER001.b2\r\n");
    unsigned panne;
    {
      plat::PorteePanneFichiers p(
          {plat::PanneFichiers::Effet::Arret, n, EIO, plat::kOpChangeantes});
      (void)TraiterFichiersEnvoyes(ini_);
      panne = plat::operationEnPanne();
    }
    // Clearing the cache makes the second call read the disk as the stopped process left it, as a
    // new process would.
    plat::viderCacheProfils();
    (void)TraiterFichiersEnvoyes(ini_);
    const std::string date = Cle(b2_ + "/CTER001.hib", "001", "Envoi");
    ASSERT_EQ(date.substr(0, 8), "20260110");
    EXPECT_EQ(Cle(lots_ + "/File0001.hil", "001", "Envoi"), date);
    for (const char* f : {"000000001", "000000002"}) {
      EXPECT_EQ(Cle(fse_ + "/File" + f + ".hif", f, "EnvoiFSE"), date);
      const std::string info = Cle(fse_ + "/File" + f + ".hif", f, "Info");
      // find and rfind are equal only when "envoy" occurs at most once, so a note written twice
      // across the stop shows up here.
      EXPECT_EQ(info.find("envoy"), info.rfind("envoy")) << info;
    }
    EXPECT_FALSE(plat::chercherProfil(ini_, "Fichiers", "Envois"));
    if (panne == 0) break;  // the run went through without meeting the fault
  }
}

TEST_F(Kit, ReceptionEnchaineLesRetoursDansLOrdre) {
  std::vector<std::string> appels;
  int arl = 3;
  // The four steps are called in the order given; the ARL step returns --arl, which gives 2, 1 and
  // then 0, so it is repeated while it returns true and is called three times before the lots
  // step.
  installerSuitesReception({[&] {
                              appels.push_back("avis");
                              return true;
                            },
                            [&] {
                              appels.push_back("services");
                              return true;
                            },
                            [&] {
                              appels.push_back("arl");
                              return --arl;
                            },
                            [&] {
                              appels.push_back("lots");
                              return true;
                            }});
  // Reception code 0 in the report means the reception succeeded, so the chain runs.
  ASSERT_TRUE(plat::remplacerFichier(
      ini_, plat::chaine("[Error]\r\nRecep_message=Erreur Réception=0\r\n"_w)));
  ASSERT_TRUE(
      EcrireCle("Paramètres"_w, "Application_télétransmission"_w, d_.chemin() + "/Orvik.exe"));
  (void)TravailRetourKit(0, kCmdFinReception);
  EXPECT_EQ(appels, (std::vector<std::string>{"avis", "services", "arl", "arl", "arl", "lots"}));
  // The end of the reception is dated in Lots/Recept under Dernière_réception.
  EXPECT_EQ(Cle(lots_ + "/Recept", "Dernière_réception"_w, "Date").substr(0, 8), "20260110");
}

// With Epure_acquitte, invoices and lots in final state move to the "bak"
// folders with their descriptors; those still pending stay. Whatever file
// operation the process dies at, the next purge finishes it and each object
// is whole in exactly one place.
TEST_F(Kit, EpurationDesAcquittesSurvitAUnArret) {
  const std::string fsebak = fse_ + "bak", lotsbak = lots_ + "bak";
  // Invoice 1 (.f__, ErreurFSE=0) and lot 1 (.l__, Erreur=0) are in a final state, while invoice 2
  // (.fs_) and lot 2 (.lo_) are not; the bak folders are removed so each run starts without them.
  auto preparer = [&] {
    for (const std::string& d : {fsebak, lotsbak}) {
      std::error_code ec;
      std::filesystem::remove_all(d, ec);
    }
    ASSERT_TRUE(plat::remplacerFichier(fse_ + "/File000000001.f__", "fse1"));
    ASSERT_TRUE(
        plat::remplacerFichier(fse_ + "/File000000001.hif", "[000000001]\r\nErreurFSE=0\r\n"));
    ASSERT_TRUE(plat::remplacerFichier(fse_ + "/File000000002.fs_", "fse2"));
    ASSERT_TRUE(plat::remplacerFichier(fse_ + "/File000000002.hif", "[000000002]\r\n"));
    ASSERT_TRUE(plat::remplacerFichier(lots_ + "/File0001.l__", "lot1"));
    ASSERT_TRUE(plat::remplacerFichier(lots_ + "/File0001.hil", "[001]\r\nErreur=0\r\n"));
    ASSERT_TRUE(plat::remplacerFichier(lots_ + "/File0002.lo_", "lot2"));
    ASSERT_TRUE(plat::remplacerFichier(lots_ + "/File0002.hil", "[002]\r\n"));
  };
  // Each final object must be gone from its folder and non-empty in bak, while the pending ones
  // stay in place and lot 2's descriptor is never copied.
  auto verifier = [&] {
    for (const auto& [ici, la, noms] :
         std::vector<std::tuple<std::string, std::string, std::vector<std::string>>>{
             {fse_, fsebak, {"File000000001.f__", "File000000001.hif"}},
             {lots_, lotsbak, {"File0001.l__", "File0001.hil"}}})
      for (const std::string& n : noms) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(plat::existeFichier(ici + "/" + n));
        EXPECT_NE(Lire(la + "/" + n), "");
      }
    EXPECT_EQ(Lire(fse_ + "/File000000002.fs_"), "fse2");
    EXPECT_EQ(Lire(lots_ + "/File0002.lo_"), "lot2");
    EXPECT_FALSE(plat::existeFichier(lotsbak + "/File0002.hil"));
  };
  preparer();
  // A count of 2 is one invoice and one lot.
  EXPECT_EQ(EpurerAcquittes(), 2);
  verifier();
  for (uint64_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    preparer();
    unsigned panne;
    {
      plat::PorteePanneFichiers p(
          {plat::PanneFichiers::Effet::Arret, n, EIO, plat::kOpChangeantes});
      (void)EpurerAcquittes();
      panne = plat::operationEnPanne();
    }
    plat::viderCacheProfils();
    (void)EpurerAcquittes();
    verifier();
    if (panne == 0) break;
  }
  // A different lot of the same name already in the bak folder is never
  // overwritten: the lot stays where it is, journalled.
  preparer();
  ASSERT_TRUE(plat::creerDossier(lotsbak, true));
  ASSERT_TRUE(plat::remplacerFichier(lotsbak + "/File0001.l__", "autre lot"));
  // Only the invoice moves, hence 1; the lot would overwrite a bak file with different content, so
  // it stays where it is.
  EXPECT_EQ(EpurerAcquittes(), 1);
  EXPECT_EQ(Lire(lotsbak + "/File0001.l__"), "autre lot");
  EXPECT_EQ(Lire(lots_ + "/File0001.l__"), "lot1");
  EXPECT_NE(Journal().find(plat::chaine("Lot acquitté non épuré 001"_w)), std::string::npos);
}

// Update files received leave the reception folder for their folders; a
// file of the same name already there keeps a dated name; the user is told
// when conventions can be imported.
TEST_F(Kit, MisesAJourRecuesRangees) {
  const std::string recep = RepertoireTravail("Réception"_w);
  const std::string majs = RepertoireTravail("Mises_a_jour"), cv = RepertoireTravail("CV");
  ASSERT_TRUE(plat::creerDossier(recep, true));
  ASSERT_TRUE(plat::creerDossier(majs, true));
  for (const char* n : {"Conv.csv", "Regles.TAB", "T1.qvz", "CV_12.qvz", "R1.arl"})
    ASSERT_TRUE(plat::remplacerFichier(recep + "/" + n, std::string("neuf ") + n));
  ASSERT_TRUE(plat::remplacerFichier(majs + "/Conv.csv", "ancien"));
  // Four of the five files are updates: .csv, .TAB and T1.qvz go to Mises_a_jour, CV_12.qvz goes
  // to CV, and the .arl acknowledgement stays in the reception folder.
  EXPECT_EQ(TraiterMisesAJour(), 4);
  EXPECT_EQ(Lire(majs + "/Conv.csv"), "neuf Conv.csv");
  EXPECT_EQ(Lire(majs + "/Regles.TAB"), "neuf Regles.TAB");
  EXPECT_EQ(Lire(majs + "/T1.qvz"), "neuf T1.qvz");
  EXPECT_EQ(Lire(cv + "/CV_12.qvz"), "neuf CV_12.qvz");
  // The previous Conv.csv is kept under a name that adds the date after the file name.
  EXPECT_EQ(plat::listerFichiers(majs, "Conv.csv.20260110*").size(), 1u);
  EXPECT_EQ(plat::listerFichiers(recep, "*").size(), 1u);  // the acknowledgement stays
  EXPECT_NE(Lire(CheminInterface("Erreurs.par")).find("Des fichiers de mise"), std::string::npos);
}

// The whole road of a notice and of a forged service message: the real kit
// reads the mailbox folder and writes its reports, the call-back runs the
// real returns. The notice unlocks the lot of the file it names, which had
// no acknowledgement; the service message naming a file whose lot was
// accepted (Erreur=0) changes nothing of that lot or of its invoices.
TEST_F(Kit, AvisEtServiceParLeRappelDuKit) {
  Envoye("");
  // Lot 1 is marked accepted and placed in CTER001, which the service messages reply to.
  ASSERT_TRUE(plat::ecrireProfil(lots_ + "/File0001.hil", "001", "Erreur", "0", nullptr));
  ASSERT_TRUE(plat::ecrireProfil(lots_ + "/File0001.hil", "001", "Dans", "CTER001", nullptr));
  ASSERT_TRUE(plat::remplacerFichier(b2_ + "/CTER002.b_", "octets"));
  ASSERT_TRUE(plat::remplacerFichier(b2_ + "/CTER002.hib",
                                     "[002]\r\nListe=002\r\nSMTP_Subject=IRFSE/Y\r\n"));
  ASSERT_TRUE(plat::remplacerFichier(lots_ + "/File0002.lo_", "lot"));
  // Lot 2 is sent in CTER002 with subject IRFSE/Y and has no Erreur key, so it has had no
  // acknowledgement; the delivery notice below quotes that subject.
  ASSERT_TRUE(
      plat::remplacerFichier(lots_ + "/File0002.hil",
                             "[002]\r\nListe=000000003\r\nDans=CTER002\r\nEnvoi=202601091200\r\n"));
  ASSERT_TRUE(plat::remplacerFichier(fse_ + "/File000000003.hif", "[000000003]\r\nInfo=X\r\n"));
  const std::string avant1 = Lire(lots_ + "/File0001.hil");

  const std::string releve = d_.chemin() + "/releve";
  ASSERT_TRUE(plat::creerDossier(releve, true));
  const std::string avis =
      "From: postmaster@r\r\nSubject: Undelivered\r\nContent-Type: multipart/report; "
      "report-type=delivery-status; boundary=b1\r\n\r\n--b1\r\nContent-Type: "
      "message/delivery-status\r\n\r\nAction: failed\r\n--b1\r\nContent-Type: "
      "text/rfc822-headers\r\n\r\nSubject: IRFSE/Y\r\n--b1--\r\n";
  const std::string service =
      "From: service@r\r\nSubject: SV/CTER001/1\r\nX-Service-In-Reply-To: IRFSE/X\r\n"
      "X-Service-Code-Rejet: 12\r\nX-Service-Lib-Rejet: Rejet\r\n"
      "Content-Type: text/plain\r\n\r\nrejet\r\n";
  EnteteMessage t{"a@b", "c@d", "Retours", "x", "<3@b>"};
  // The composed message carries a "Service" part whose [MailError] section also replies to
  // IRFSE/X.
  const std::string forge = ComposerMessage(
      t,
      {{"Service",
        "[MailError]\r\nSubject=SV/CTER001/3\r\nIn_Reply_To=IRFSE/X\r\nCode_rejet=1\r\n"}},
      "=_b");
  ASSERT_TRUE(plat::remplacerFichier(releve + "/1.eml", avis));
  ASSERT_TRUE(plat::remplacerFichier(releve + "/2.eml", service));
  ASSERT_TRUE(plat::remplacerFichier(releve + "/3.eml", forge));
  // The real kit program is copied from the tools folder and run as a separate process.
  ASSERT_TRUE(
      plat::copierFichier(std::string(QV_TOOLS_DIR) + "/Orvik", d_.chemin() + "/Orvik", false));
  ASSERT_TRUE(
      EcrireCle("Paramètres"_w, "Application_télétransmission"_w, d_.chemin() + "/Orvik.exe"));
  RemiseKit r;
  r.mode = 'r';
  std::string e;
  // A receiving request is written and then edited: Application_retour is removed, and the
  // transport and the mailbox folder are pointed at releve; the test then runs the call-back
  // itself once the kit has exited.
  ASSERT_TRUE(EcrireRemiseKit(ini_, r, &e)) << e;
  ASSERT_TRUE(plat::supprimerCleProfil(ini_, "Paramètres"_w, "Application_retour", &e));
  ASSERT_TRUE(plat::ecrireProfil(ini_, "Paramètres"_w, "Transport", "dossier", &e));
  ASSERT_TRUE(plat::ecrireProfil(ini_, "Paramètres"_w, "Dossier_releve", releve, &e));
  plat::Processus kit;
  ASSERT_TRUE(kit.demarrer({d_.chemin() + "/Orvik", "r"}, &e)) << e;
  int code = -1;
  // The wait is up to 30000 ms, and the kit must exit with code 0 for its reports to be read.
  ASSERT_EQ(kit.attendre(30000, &code, &e), plat::Issue::Termine);
  ASSERT_EQ(code, 0);

  // The real return steps are installed in their production order, so the notice and the service
  // messages are handled as in a real reception.
  installerSuitesReception(
      {traiterAvis, traiterServices, traduireArlUnePasse, deverrouillerLotsSansArl});
  (void)TravailRetourKit(0, kCmdFinReception);
  plat::viderCacheProfils();
  // The accepted lot and its invoices are as they were.
  EXPECT_EQ(Lire(lots_ + "/File0001.hil"), avant1);
  EXPECT_TRUE(plat::existeFichier(lots_ + "/File0001.lo_"));
  EXPECT_FALSE(plat::existeFichier(lots_ + "/File0001.lot"));
  for (const char* n : {"000000001", "000000002"})
    EXPECT_EQ(Cle(fse_ + "/File" + n + ".hif", n, "Info"), "DURAND Claire");
  EXPECT_NE(Journal().find(plat::chaine("Message de service ignoré : fichier déjà acquitté"_w)),
            std::string::npos)
      << Journal();
  // The notice unlocked the lot that had no acknowledgement.
  EXPECT_TRUE(plat::existeFichier(lots_ + "/File0002.lot"));
  EXPECT_EQ(Cle(lots_ + "/File0002.hil", "002", "Réémission"_w), "O");
  // Exactly one received item ends in Réception/Quarantaine.
  EXPECT_EQ(plat::listerFichiers(RepertoireTravail("Réception"_w) + "/Quarantaine", "*").size(),
            1u);
}

}  // namespace
}  // namespace qv
