// appelant_test.cc - a real calling program drives a real module: the return
// of an interaction reaches it through every channel.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "invoicing/empreintes.h"
#include "invoicing/etats.h"
#include "invoicing/index_dossiers.h"
#include "platform/fichiers.h"
#include "platform/processus.h"
#include "platform/profil.h"
#include "platform/qvclient.h"
#include "platform/texte.h"
#include "tests/attente_retour.h"
#include "tests/dossier_module.h"

namespace {

using qvtest::Attendre;
using qvtest::Lignes;

namespace fs = std::filesystem;
using namespace plat::litteraux;

constexpr int kAttenteMs = 90000;  // generous: several processes start in turn

class Appelant : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dossiers_.creer("qvappelant"));
    racine_ = dossiers_.racine();
    ::setenv("QV_ARGV_SORTIE", (racine_ + "/argv").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("QV_ARGV_SORTIE");
    ::unsetenv("QV_RETOURS_SORTIE");
    ::unsetenv("QUORVANE_SIMU_DIR");
  }
  std::string home() const { return racine_ + "/home"; }

  qvtest::DossiersProcessus dossiers_;
  std::string racine_;
};

TEST_F(Appelant, RetourParChaqueCanal) {
  // Type_log "D": every command is journalled, in the daily file too.
  std::string ini = "[Param\xE8tres]\r\nNotification=O\r\nType_log=D\r\nApplication_retour=" +
                    std::string(QV_TEST_HELPER_DIR) + "/proc_argv\r\n";
  std::string err;
  ASSERT_TRUE(plat::remplacerFichier(home() + "/Quorvane.ini", ini, &err)) << err;

  plat::Processus p;
  const std::string rapport = racine_ + "/rapport";
  ASSERT_TRUE(p.demarrer(
      {std::string(QV_TEST_HELPER_DIR) + "/appelant_quorvane", std::string(QV_QUORVANE), rapport},
      &err))
      << err;
  int code = -1;
  ASSERT_EQ(p.attendre(kAttenteMs, &code), plat::Issue::Termine);
  std::string texte;
  plat::lireFichier(rapport, &texte);
  EXPECT_EQ(code, 0) << texte;

  std::map<std::string, std::string> vu;
  std::istringstream lignes(texte);
  for (std::string l; std::getline(lignes, l);) {
    auto egal = l.find('=');
    if (egal != std::string::npos) vu[l.substr(0, egal)] = l.substr(egal + 1);
  }
  // The request fails (no card library is installed in this module folder,
  // so the CPS read answers "Module non prêt"): "E" on every channel. That
  // answer is a notification, not an error report: no Erreurs.par.
  EXPECT_EQ(vu["retour"], "2000:E");
  EXPECT_EQ(vu["resultat"], "EModule non pr\xEAt");
  EXPECT_EQ(vu["code"], "EModule non pr\xEAt");
  EXPECT_EQ(vu["erreur"], "<absent>");
  EXPECT_EQ(vu["stop"], "0");
  EXPECT_EQ(vu["exec"], "<absent>");
  EXPECT_EQ(vu["application"], "/SV_EModule|non|pr\xEAt");
  // The close: the notification, Return/Code and the return program say "Q".
  EXPECT_EQ(vu["notification"], "2000:Q");
  EXPECT_EQ(vu["sortie"], "0");
  EXPECT_EQ(vu["code-fin"], "Q");
  EXPECT_EQ(vu["application-fin"], "/SV_Q");
  EXPECT_EQ(vu["fin"], "ok");

  // The PIN of the request never reached a journal, though the command did.
  bool journalise = false;
  for (const auto& f : fs::recursive_directory_iterator(home())) {
    if (!f.is_regular_file() || f.path().filename() == "Param.par") continue;
    std::string contenu;
    plat::lireFichier(f.path().string(), &contenu);
    EXPECT_EQ(contenu.find("1234"), std::string::npos) << f.path();
    journalise = journalise || contenu.find("IDM_LIRE_PS : id=42") != std::string::npos;
  }
  EXPECT_TRUE(journalise);
}

// The module as the build leaves it, the demo readers and the substitute
// libraries.
std::string Module() {
  return std::string(QV_QUORVANE);
}
const std::string kDemo = std::string(QV_SOURCE_DIR) + "/data/demo";

// The demo act file, as a calling program writes it.
std::string ActesDemo() {
  std::string s;
  plat::lireFichier(kDemo + "/Actes.par", &s);
  return s;
}

// A running copy that launchers hand their requests over to. A request is
// accepted when its launcher ends with 0 and its result reaches |retours|.
class CopieEnCours {
 public:
  CopieEnCours(std::string retours, int delaiMs) : retours_(std::move(retours)), delai_(delaiMs) {}
  // Starts the copy and waits for its window.
  bool demarrer(std::string* err) {
    qv_hwnd h = 0;
    return processus.demarrer({Module()}, err) &&
           Attendre([&] { return qv_find_window("QUORVANE:MAIN", 200, &h) == QV_OK; }, delai_);
  }
  void lancer(const std::string& requete) {
    plat::Processus p;
    std::string e;
    ASSERT_TRUE(p.demarrer({Module(), requete}, &e)) << e;
    int code = -1;
    ASSERT_EQ(p.attendre(delai_, &code), plat::Issue::Termine);
    EXPECT_EQ(code, 0) << requete;
    ++attendus_;
    EXPECT_TRUE(Attendre([&] { return Lignes(retours_).size() >= attendus_; }, delai_)) << requete;
  }

  plat::Processus processus;

 private:
  std::string retours_;
  int delai_;
  std::size_t attendus_ = 0;
};

// One Vitale card of the simulated reader, in the buffer text form.
constexpr const char* kAssure =
    "0101: \"C\" \"0123456789\" \"\" \"\" \"\" \"\" \"0\" \"1780375123456\" \"93\" \"01\" "
    "\"751\" \"0001\" \"10\"\n";
std::string Beneficiaire(const char* qualite) {
  return std::string("0104: \"DURAND\" \"\" \"Pierre\" \"12 RUE DES LILAS\" \"\" \"\" ") +
         "\"75011 PARIS\" \"\" \"\" \"\" \"\" \"197803150000\" \"1\" \"" + qualite +
         "\" \"\" \"\" \"\" \"\"\n0105: \"20250101\" \"\"\n";
}

// Whatever the road, an interaction the module accepted ends with exactly one
// result: the return program runs once for it, the next request of the caller
// is accepted (not "Interaction en cours"), and nothing more comes back for it
// afterwards. Each row runs a module of its own; its launches are the row's
// requests, then "?" and "Q" that every row must see answered.
TEST_F(Appelant, ToutInteractionAccepteeFinitParUnSeulRetour) {
  constexpr int kRetourMs = 15000;  // generous: only a lost result waits this long
  struct Lancement {
    const char* requete;
    const char* resultat;  // what the return program receives, from its start
  };
  struct Cas {
    const char* id;
    bool demarrage;           // the first request starts the module (no copy running)
    bool fenetreRetour;       // a return window is registered before each request
    const char* reglages;     // more lines of the parameters section
    std::string carteVitale;  // the simulated Vitale card; empty: the demo family
    std::vector<Lancement> lancements;
    std::string actesPar;    // the act file written first; empty: none
    std::string facturePar;  // what "Facture.par" holds at the end; empty: not read
  };
  const std::string carteSeule = kAssure + Beneficiaire("00");
  const Cas cas[] = {
      {"P-au-demarrage", true, false, "", "", {{"P1234S1", "/SV_P75112345"}}},
      {"P-transmis-avec-fenetre", false, true, "", "", {{"P1234S1", "/SV_P75112345"}}},
      {"P-capture-automatique",
       false,
       false,
       "Mode_auto_Capture=O\r\n",
       "",
       {{"P1234S1", "/SV_E"}}},
      // A stored practitioner is refused in the secured mode; no invoice type
      // to choose from ends with the selector's letter.
      {"C-L-sans-fenetre", false, false, "", "", {{"CL", "/SV_ELa lecture d'un PS en base n"}}},
      {"C-F-sans-fenetre", false, false, "", "", {{"CF", "/SV_%"}}},
      {"C-L-avec-fenetre", false, true, "", "", {{"CL", "/SV_ELa lecture d'un PS en base n"}}},
      {"C-inconnue", false, false, "", "", {{"CB", "/SV_ESous-commande non reconnue"}}},
      {"V-sans-CPS", false, false, "", carteSeule, {{"V", "/SV_ECarte CPS non lue"}}},
      {"V-un-beneficiaire",
       false,
       false,
       "",
       carteSeule,
       {{"P1234S1", "/SV_P75112345"}, {"V", "/SV_VDURAND/Pierre/0/197803151/"}}},
      {"V-qualite-illisible",
       false,
       false,
       "",
       kAssure + Beneficiaire("X"),
       {{"P1234S1", "/SV_P"}, {"V", "/SV_E"}}},
      {"V-sans-assure",
       false,
       false,
       "",
       Beneficiaire("00"),
       {{"P1234S1", "/SV_P"}, {"V", "/SV_E"}}},
      {"V-choix-capture",
       false,
       false,
       "",
       "",
       {{"P1234S1", "/SV_P"}, {"V", "/SV_ESaisie interrompue"}}},
      // The acts of the caller's file, through "~", end in "Facture.par".
      {"actes-du-fichier",
       false,
       false,
       "",
       carteSeule,
       {{"P1234S1", "/SV_P"}, {"V", "/SV_V"}, {"~", "/SV_~"}},
       "[Prestation]\r\nDate=12/06/2026+13/06/2026\r\nCode=C+K\r\nCoefficient=1+10\r\n"
       "Montant_honoraires=26,50+12\r\n",
       "Code=C+K\r\nCoefficient=1.00+10.00\r\nCode_CCAM=+\r\nCode_compl_CCAM=+\r\n"
       "Modificateurs_CCAM=+\r\nCode_suppl_CCAM=+\r\nMontant_honoraires=26.50+12.00\r\n"},
      // Teeth and refined codes: one item per act, each act's parts joined
      // with "-", refined codes without their leading zeros.
      {"dents-et-codes-affines",
       false,
       false,
       "Ajouter_contexte_dentaire=O\r\n",
       carteSeule,
       {{"P1234S1", "/SV_P"}, {"V", "/SV_V"}, {"~", "/SV_~"}},
       "[Prestation]\r\nDate=12/06/2026+13/06/2026\r\nCode=C+C\r\nQuantite=1+3\r\n"
       "Montant_honoraires=26,50+26,50\r\nNumero_dent=11-36+\r\nCode_affine=+1104-0552\r\n",
       "Numero_dent=11-36+\r\nCode_affine=0+1104-552\r\n"},
      // A refined code the checks refuse: the act is refused and the caller
      // gets the reason.
      {"code-affine-refuse",
       false,
       false,
       "",
       carteSeule,
       {{"P1234S1", "/SV_P"},
        {"V", "/SV_V"},
        {"~",
         "/SV_ECodification affin\xE9"
         "e incorrecte : 12345678 [1]"}},
       "[Prestation]\r\nDate=12/06/2026\r\nCode=C\r\nMontant_honoraires=26,50\r\n"
       "Code_affine=12345678\r\n"},
      // "/Z" gives the invoice up: "@" then neither formats nor stores it.
      {"actes-abandonnes",
       false,
       false,
       "",
       carteSeule,
       {{"P1234S1", "/SV_P"}, {"V", "/SV_V"}, {"~", "/SV_~"}, {"@/Z", "/SV_~"}},
       "[Prestation]\r\nDate=12/06/2026+13/06/2026\r\nCode=C+K\r\nCoefficient=1+10\r\n"
       "Montant_honoraires=26,50+12\r\n",
       "Code=C+K\r\n"},
      // The demo act file priced by the module's rules and tariffs (the CCAM
      // act through the SRT library): C 26.50 at 70 % = 18.55, K 10 x 1.92 =
      // 19.20 -> 13.44, CCAM 14.52 -> 10.16.
      {"actes-de-demo",
       false,
       false,
       "Date_du_jour=20261215\r\nSRT_lib=O\r\n",
       carteSeule,
       {{"P1234S1", "/SV_P"}, {"V", "/SV_V"}, {"~", "/SV_~"}},
       ActesDemo(),
       "Base_remboursement_theorique=26.50+19.20+14.52\r\nBase_remboursement=26.50+19.20+14.52\r\n"
       "Montant_remboursable_AMO=18.55+13.44+10.16\r\n"},
  };
  const std::string api = fs::path(QV_SUBSTITUTE_DIR).parent_path().string();
  const std::string retours = racine_ + "/retours";
  ::setenv("QV_RETOURS_SORTIE", retours.c_str(), 1);
  int numero = 0;
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    // A module folder, simulated readers and a file of returns of the row's own.
    const std::string dossier = racine_ + "/cas" + std::to_string(++numero);
    const std::string simu = dossier + "/simu";
    std::error_code ec;
    fs::remove_all(home(), ec);
    fs::create_directories(home() + "/Tables", ec);
    fs::create_directories(simu, ec);
    fs::copy(kDemo, simu, fs::copy_options::recursive, ec);
    ASSERT_FALSE(ec) << ec.message();
    fs::copy(kDemo + "/Tables", home() + "/Tables", fs::copy_options::recursive, ec);
    ASSERT_FALSE(ec) << ec.message();
    ::setenv("QUORVANE_SIMU_DIR", simu.c_str(), 1);
    std::string err;
    if (!c.carteVitale.empty()) {
      ASSERT_TRUE(plat::remplacerFichier(simu + "/VITALE/carte.txt", c.carteVitale, &err)) << err;
    }
    // The row's own settings first: the first of two equal keys is the one read.
    std::string ini =
        std::string("[Param\xE8tres]\r\n") + c.reglages + "Date_du_jour=20260615\r\nSRT_lib=N\r\n" +
        "STS_lib=N\r\nMICA_lib=N\r\nCapture_Dialogues=O\r\nCapture_Erreurs=O\r\n" +
        "Application_retour=" + QV_TEST_HELPER_DIR + "/proc_retours\r\n" +
        "[R\xE9pertoires]\r\nAPI=" + api + "\r\nTables=" + home() +
        "/Tables\r\n[SESAM-Vitale]\r\nNomRessourcePS=CPS\r\n" + "NomRessourceLecteur=VITALE\r\n";
    ASSERT_TRUE(plat::remplacerFichier(home() + "/Quorvane.ini", ini, &err)) << err;
    ASSERT_TRUE(plat::remplacerFichier(home() + "/Param.par", "[Return]\r\nCode=\r\n", &err));
    ASSERT_TRUE(qvtest::Effacer(retours));
    if (!c.actesPar.empty()) {
      ASSERT_TRUE(plat::remplacerFichier(home() + "/Actes.par", c.actesPar, &err)) << err;
    }

    auto lignes = [&] { return Lignes(retours); };
    plat::Processus copie;
    qv_hwnd h = 0;
    qv_endpoint* ep = nullptr;
    ASSERT_EQ(qv_open(nullptr, nullptr, &ep), QV_OK);
    // A launcher hands |requete| over to the running copy; the request is
    // accepted when the launcher ends with 0.
    auto lancer = [&](const std::string& requete) {
      if (c.fenetreRetour && h != 0) {
        EXPECT_EQ(qv_send(h, 1027, 2000, qv_endpoint_hwnd(ep), kRetourMs, nullptr), QV_OK);
      }
      plat::Processus p;
      std::string e;
      if (!p.demarrer({Module(), requete}, &e)) return -1;
      int code = -1;
      return p.attendre(kRetourMs, &code) == plat::Issue::Termine ? code : -1;
    };

    std::vector<std::string> attendus;
    std::size_t premier = 0;
    if (c.demarrage) {
      ASSERT_TRUE(copie.demarrer({Module(), c.lancements[0].requete}, &err)) << err;
      premier = 1;
      attendus.push_back(c.lancements[0].resultat);
      EXPECT_TRUE(Attendre([&] { return lignes().size() >= 1; }, kRetourMs))
          << "no result for " << c.lancements[0].requete;
    } else {
      ASSERT_TRUE(copie.demarrer({Module()}, &err)) << err;
    }
    ASSERT_TRUE(
        Attendre([&] { return qv_find_window("QUORVANE:MAIN", 200, &h) == QV_OK; }, kRetourMs));
    for (std::size_t i = premier; i < c.lancements.size(); ++i) {
      EXPECT_EQ(lancer(c.lancements[i].requete), 0) << c.lancements[i].requete;
      attendus.push_back(c.lancements[i].resultat);
      EXPECT_TRUE(Attendre([&] { return lignes().size() >= attendus.size(); }, kRetourMs))
          << "no result for " << c.lancements[i].requete;
    }
    // The next request is accepted and answered, and so is the close.
    EXPECT_EQ(lancer("?"), 0) << "the interaction still holds the module";
    attendus.push_back("/SV_?");
    EXPECT_TRUE(Attendre([&] { return lignes().size() >= attendus.size(); }, kRetourMs));
    EXPECT_EQ(lancer("Q"), 0);
    attendus.push_back("/SV_Q");
    int code = -1;
    EXPECT_EQ(copie.attendre(kRetourMs, &code), plat::Issue::Termine);
    if (copie.pid() != 0) copie.tuer();
    qv_close(ep);
    // The return program of the close runs on its own: its line may come
    // after the module has ended, so the count waits for it.
    Attendre([&] { return lignes().size() >= attendus.size(); }, kRetourMs);

    std::vector<std::string> vus = lignes();
    EXPECT_EQ(vus.size(), attendus.size()) << "one result per request";
    for (std::size_t i = 0; i < std::min(vus.size(), attendus.size()); ++i)
      EXPECT_EQ(vus[i].substr(0, std::string(attendus[i]).size()), attendus[i]) << vus[i];
    if (!c.facturePar.empty()) {
      std::string facture;
      EXPECT_TRUE(plat::lireFichier(home() + "/Facture.par", &facture));
      EXPECT_NE(facture.find(c.facturePar), std::string::npos) << facture;
    }
    std::string stop;
    plat::lireFichier(home() + "/Stop", &stop);
    EXPECT_EQ(stop, "0");
  }
}

}  // namespace

namespace {

// The whole road through the real module: P, V, then "@" with the demo act
// file; the invoice is stored secured under the next number.
TEST_F(Appelant, ArobaseFormateEtStockeLaFacture) {
  constexpr int kRetourMs = 15000;
  const std::string simu = home() + "/simu";
  const std::string retours = racine_ + "/retours";
  std::error_code ec;
  fs::create_directories(home() + "/Tables", ec);
  fs::copy(kDemo, simu, fs::copy_options::recursive, ec);
  fs::copy(kDemo + "/Tables", home() + "/Tables", fs::copy_options::recursive, ec);
  ASSERT_FALSE(ec) << ec.message();
  ::setenv("QUORVANE_SIMU_DIR", simu.c_str(), 1);
  ::setenv("QV_RETOURS_SORTIE", retours.c_str(), 1);
  std::string err;
  ASSERT_TRUE(
      plat::remplacerFichier(simu + "/VITALE/carte.txt", kAssure + Beneficiaire("00"), &err));
  // A code no card datum holds, so that finding it anywhere is a leak.
  ASSERT_TRUE(plat::remplacerFichier(simu + "/CPS/pin", "8642\n", &err));
  const std::string api = fs::path(QV_SUBSTITUTE_DIR).parent_path().string();
  std::string ini = std::string("[Param\xE8tres]\r\nDate_du_jour=20261213\r\nSRT_lib=O\r\n") +
                    "STS_lib=N\r\nMICA_lib=N\r\nCapture_Dialogues=O\r\nCapture_Erreurs=O\r\n" +
                    "Application_retour=" + QV_TEST_HELPER_DIR + "/proc_retours\r\n" +
                    "[R\xE9pertoires]\r\nAPI=" + api + "\r\nTables=" + home() +
                    "/Tables\r\n[SESAM-Vitale]\r\nNomRessourcePS=CPS\r\n" +
                    "NomRessourceLecteur=VITALE\r\n";
  ASSERT_TRUE(plat::remplacerFichier(home() + "/Quorvane.ini", ini, &err)) << err;
  ASSERT_TRUE(plat::remplacerFichier(home() + "/Param.par", "[Return]\r\nCode=\r\n", &err));
  std::string actes;
  ASSERT_TRUE(plat::lireFichier(kDemo + "/Actes.par", &actes));
  actes += "Dossier=D7\r\n[MT]\r\nCode_PdS=11\r\nTop_MT=O\r\nNom=MARTIN\r\nPrenom=\r\n";

  auto lignes = [&] { return Lignes(retours); };
  CopieEnCours copie(retours, kRetourMs);
  ASSERT_TRUE(copie.demarrer(&err)) << err;
  auto lancer = [&](const std::string& requete) { copie.lancer(requete); };
  lancer("P8642S1");
  lancer("V");
  ASSERT_TRUE(plat::remplacerFichier(home() + "/Actes.par", actes, &err)) << err;
  lancer("@8642");  // with the cardholder code, as a caller may give it
  lancer("Q");
  int code = -1;
  EXPECT_EQ(copie.processus.attendre(kRetourMs, &code), plat::Issue::Termine);
  if (copie.processus.pid() != 0) copie.processus.tuer();

  std::vector<std::string> vus = lignes();
  ASSERT_GE(vus.size(), 3u);
  EXPECT_EQ(vus[2].substr(0, 6), "/SV_@_") << vus[2];
  const std::string dossier = home() + "/FSE";
  const std::string numero = "000000001";
  std::string fse, hif;
  ASSERT_TRUE(plat::lireFichier(dossier + "/File" + numero + ".fse", &fse));
  EXPECT_FALSE(fse.empty());
  EXPECT_EQ(fse.size() % 128, 0u);
  ASSERT_TRUE(plat::lireFichier(dossier + "/File" + numero + ".hif", &hif));
  const plat::DocumentProfil d = plat::DocumentProfil::analyser(hif);
  const std::string* sha = d.valeur(numero, "SHA256FSE");
  ASSERT_NE(sha, nullptr);
  EXPECT_EQ(*sha, qv::EmpreinteSha256(fse));
  EXPECT_EQ(qv::EtatPartie(d, numero, qv::Partie::FSE), qv::kEtatSecurise);
  // The caller's results, and the record's copy of them: the treating doctor
  // as the act list named him, and one refined-code item per act.
  const plat::DocumentProfil resultats = [&] {
    std::string o;
    plat::lireFichier(home() + "/Facture.par", &o);
    return plat::DocumentProfil::analyser(o);
  }();
  const struct {
    const char* section;
    const char* cle;
    const char* valeur;  // null: absent
  } copies[] = {{"MT", "Code_PdS", "11"},
                {"MT", "Top_MT", "O"},
                {"MT", "Nom", "MARTIN"},
                {"MT", "Prenom", nullptr},
                {"Prestation", "Code_affine", "0+0+0"}};
  for (const auto& c : copies) {
    for (const plat::DocumentProfil* doc : {&resultats, &d}) {
      SCOPED_TRACE(std::string(c.section) + "/" + c.cle + (doc == &d ? " (record)" : ""));
      const std::string* v = doc->valeur(c.section, c.cle);
      if (c.valeur == nullptr) {
        EXPECT_EQ(v, nullptr);
      } else {
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(*v, c.valeur);
      }
    }
  }
  // The counter moved from nothing to the invoice's number, in its files.
  EXPECT_EQ(plat::chercherProfil(dossier + "/Numero.rpf", "SESAM-Vitale", "Numero_FSE"),
            std::optional<std::string>(numero));
  std::string brut;
  EXPECT_TRUE(plat::lireFichier(dossier + "/Numerob.rpf", &brut));
  EXPECT_EQ(brut, "[SESAM-Vitale]\r\nNumero_FSE=" + numero);
  std::string dossierAppelant;
  qv::IndexDossiers index(dossier);
  EXPECT_TRUE(index.chercherNumero(numero, &dossierAppelant));
  EXPECT_EQ(dossierAppelant, "D7");
  EXPECT_FALSE(plat::existeFichier(dossier + "/Lock"));
  // The code reached no journal, trace or exchange file.
  for (const auto& f : fs::recursive_directory_iterator(home())) {
    if (!f.is_regular_file() || f.path().filename() == "pin") continue;
    std::string contenu;
    plat::lireFichier(f.path().string(), &contenu);
    EXPECT_EQ(contenu.find("8642"), std::string::npos) << f.path();
  }
}

// A caller's invoice with a complementary insurance, through the real
// module: the act file (the demo acts followed by |sections|) asks for the
// AMC part in tiers payant, "@" closes and stores the invoice. Returns
// "Facture.par" and, through *xml, its XML form.
std::string FacturerAvecAMC(const std::string& home, const std::string& racine,
                            const std::string& reglages, const std::string& sections,
                            std::string* xml) {
  constexpr int kRetourMs = 15000;
  const std::string simu = home + "/simu";
  const std::string retours = racine + "/retours";
  std::error_code ec;
  fs::create_directories(home + "/Tables", ec);
  fs::copy(kDemo, simu, fs::copy_options::recursive, ec);
  fs::copy(kDemo + "/Tables", home + "/Tables", fs::copy_options::recursive, ec);
  EXPECT_FALSE(ec) << ec.message();
  ::setenv("QUORVANE_SIMU_DIR", simu.c_str(), 1);
  ::setenv("QV_RETOURS_SORTIE", retours.c_str(), 1);
  std::string err;
  // The beneficiary's complementary body, in separate management.
  const std::string amc =
      "0109: \"87654321\" \"\" \"ADH-1\" \"\" \"20250101\" \"20271231\" \"\" \"\" \"\" \"\" "
      "\"\" \"\"\n";
  EXPECT_TRUE(
      plat::remplacerFichier(simu + "/VITALE/carte.txt", kAssure + Beneficiaire("00") + amc, &err));
  EXPECT_TRUE(plat::remplacerFichier(simu + "/CPS/pin", "8642\n", &err));
  const std::string api = fs::path(QV_SUBSTITUTE_DIR).parent_path().string();
  std::string ini =
      std::string("[Param\xE8tres]\r\n") + reglages +
      "Date_du_jour=20261213\r\nSRT_lib=O\r\nMICA_lib=N\r\nFluxXML=O\r\n" +
      "Capture_Dialogues=O\r\nCapture_Erreurs=O\r\nApplication_retour=" + QV_TEST_HELPER_DIR +
      "/proc_retours\r\n[R\xE9pertoires]\r\nAPI=" + api + "\r\nTables=" + home +
      "/Tables\r\n[SESAM-Vitale]\r\nNomRessourcePS=CPS\r\n" + "NomRessourceLecteur=VITALE\r\n";
  EXPECT_TRUE(plat::remplacerFichier(home + "/Quorvane.ini", ini, &err)) << err;
  EXPECT_TRUE(plat::remplacerFichier(home + "/Param.par", "[Return]\r\nCode=\r\n", &err));

  auto lignes = [&] { return Lignes(retours); };
  CopieEnCours copie(retours, kRetourMs);
  EXPECT_TRUE(copie.demarrer(&err)) << err;
  auto lancer = [&](const std::string& requete) { copie.lancer(requete); };
  lancer("P8642S1");
  lancer("V");
  EXPECT_TRUE(plat::remplacerFichier(
      home + "/Actes.par", ActesDemo() + "[Remboursement]\r\nTP_AMO=O\r\nTP_AMC=O\r\n" + sections,
      &err))
      << err;
  lancer("@8642");
  lancer("Q");
  int code = -1;
  EXPECT_EQ(copie.processus.attendre(kRetourMs, &code), plat::Issue::Termine);
  if (copie.processus.pid() != 0) copie.processus.tuer();

  std::vector<std::string> vus = lignes();
  EXPECT_GE(vus.size(), 3u);
  if (vus.size() >= 3) {
    EXPECT_EQ(vus[2].substr(0, 6), "/SV_@_") << vus[2];
  }
  plat::lireFichier(home + "/Facture.xml", xml);
  std::string texte;
  EXPECT_TRUE(plat::lireFichier(home + "/Facture.par", &texte));
  return texte;
}

struct CleAttendue {
  const char *section, *cle, *valeur;
};

void VerifierCles(const std::string& texte, const std::vector<CleAttendue>& cas) {
  const plat::DocumentProfil d = plat::DocumentProfil::analyser(texte);
  for (const auto& c : cas) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.cle);
    const std::string* v = d.valeur(c.section, c.cle);
    ASSERT_NE(v, nullptr) << texte;
    EXPECT_EQ(*v, c.valeur);
  }
}

// The STS switched off: the amounts the act file supplies are the AMC part.
TEST_F(Appelant, ArobaseRendLaPartComplementaireFournie) {
  std::string xml;
  const std::string texte = FacturerAvecAMC(home(), racine_, "STS_lib=N\r\nSTS=N\r\n",
                                            "[AMO]\r\nMontant_remboursable=18,55+13,44+10,16\r\n"
                                            "[AMC]\r\nMontant_remboursable=7,95+5,76+4,36\r\n"
                                            "Total_montant_remboursable=18,07\r\n",
                                            &xml);
  VerifierCles(texte, {
                          {"Remboursement", "AMC", "O"},
                          {"Remboursement", "Tiers_payant_partie_complementaire", "O"},
                          {"Remboursement", "CaracDRE", "0000"},
                          {"AMC", "Numero", "87654321"},
                          {"Tarification", "Montant_remboursable_AMC", "7.95+5.76+4.36"},
                          {"Tarification", "Total_AMC", "18.07"},
                          {"Tarification", "Total_assure", "0.00"},
                      });
  // The XML form carries the complementary body too.
  EXPECT_NE(xml.find("87654321"), std::string::npos) << xml;
}

// The STS library prices the AMC part (the demo answer: 8.00 on the first act).
TEST_F(Appelant, ArobaseRendLaPartComplementaireDesSTS) {
  std::string xml;
  const std::string texte =
      FacturerAvecAMC(home(), racine_, "STS_lib=O\r\nSTS=O\r\n",
                      "[AMO]\r\nMontant_remboursable=18,50+13,44+10,16\r\n", &xml);
  VerifierCles(texte, {
                          {"Tarification", "Montant_remboursable_AMC", "8.00+0.00+0.00"},
                          {"Tarification", "Total_AMC", "8.00"},
                          {"Tarification", "Total_assure", "10.12"},
                      });
}

}  // namespace

namespace {

// A module folder for the demo family card (three beneficiaries, the choice
// captured), the demo tables and the substitute libraries; returns the copy
// running on it. |reglages|: more lines of the parameters section.
void PreparerFamille(const std::string& home, const std::string& retours,
                     const std::string& reglages) {
  const std::string simu = home + "/simu";
  std::error_code ec;
  fs::create_directories(home + "/Tables", ec);
  fs::copy(kDemo, simu, fs::copy_options::recursive, ec);
  fs::copy(kDemo + "/Tables", home + "/Tables", fs::copy_options::recursive, ec);
  ASSERT_FALSE(ec) << ec.message();
  ::setenv("QUORVANE_SIMU_DIR", simu.c_str(), 1);
  ::setenv("QV_RETOURS_SORTIE", retours.c_str(), 1);
  const std::string api = fs::path(QV_SUBSTITUTE_DIR).parent_path().string();
  std::string ini =
      std::string("[Param\xE8tres]\r\n") + reglages +
      "Date_du_jour=20261213\r\nSRT_lib=N\r\nSTS_lib=N\r\nMICA_lib=N\r\n" +
      "Capture_Dialogues=O\r\nCapture_Erreurs=O\r\nApplication_retour=" + QV_TEST_HELPER_DIR +
      "/proc_retours\r\n[R\xE9pertoires]\r\nAPI=" + api + "\r\nTables=" + home +
      "/Tables\r\n[SESAM-Vitale]\r\nNomRessourcePS=CPS\r\n" + "NomRessourceLecteur=VITALE\r\n";
  std::string err;
  ASSERT_TRUE(plat::remplacerFichier(home + "/Quorvane.ini", ini, &err)) << err;
  ASSERT_TRUE(plat::remplacerFichier(home + "/Param.par", "[Return]\r\nCode=\r\n", &err));
}

// The files of the invoice folder, by name.
std::map<std::string, std::string> FichiersFactures(const std::string& dossier) {
  std::map<std::string, std::string> r;
  std::error_code ec;
  for (const auto& f : fs::directory_iterator(dossier, ec)) {
    std::string contenu;
    plat::lireFichier(f.path().string(), &contenu);
    r[f.path().filename().string()] = contenu;
  }
  return r;
}

// What a caller's "@", "=" or "~" bills is its own act file and the cards it
// read: an invoice left open by an earlier interaction (a refused act, a
// refused closing) never lends it its beneficiary, header or acts. Each row
// runs a module of its own: P, then its steps; "V:n" reads the card and
// answers the captured choice with the n-th beneficiary (1 Pierre, 2 Claire,
// 3 Lucas), "A:..." writes the act file, any other step is a launch with the
// start of the result the caller must get.
TEST_F(Appelant, UnAppelantFactureSesActesEtLePatientLu) {
  constexpr int kRetourMs = 30000;
  struct Etape {
    std::string quoi;
    std::string resultat;  // launches only
  };
  struct Cas {
    const char* id;
    std::vector<Etape> etapes;
    bool stockee;                         // File000000001 is stored
    std::vector<std::string> dansFSE;     // what the stored FSE holds
    std::vector<std::string> horsFSE;     // what it must not hold
    std::vector<std::string> facturePar;  // what Facture.par holds
  };
  const std::string refuse =
      "A:[Prestation]\r\nDate=07/12/2026\r\nCode=C\r\nMontant_honoraires=26,50\r\n"
      "Code_affine=12345678\r\n";
  // The closing refuses an AMO total that is not the sum of the acts'.
  const std::string clotureRefusee =
      "A:[Prestation]\r\nDate=07/12/2026\r\nCode=K\r\nCoefficient=5\r\n"
      "Montant_honoraires=9,60\r\n[AMO]\r\nTotal_montant_remboursable=99\r\n";
  const std::string corrige =
      "A:[Prestation]\r\nDate=07/12/2026+07/12/2026\r\nCode=C+C\r\n"
      "Montant_honoraires=26,50+26,50\r\n";
  const std::string consultation =
      "A:[Prestation]\r\nDate=07/12/2026\r\nCode=C\r\nMontant_honoraires=26,50\r\n";
  const Cas cas[] = {
      {"acte-refuse-puis-autre-beneficiaire",
       {{"V:2"},
        {refuse},
        {"@", "/SV_ECodification affin\xE9"},
        {"V:3"},
        {corrige},
        {"@", "/SV_@_"}},
       true,
       {"20140903", "C     0001"},
       {"19810622"},
       {"Cle_patient=DURAND/Lucas/", "Date_de_naissance=03/09/2014", "Code=C+C"}},
      {"cloture-refusee-puis-fichier-corrige",
       {{"V:2"},
        {clotureRefusee},
        {"@", "/SV_ETarification abandonn\xE9"},
        {corrige},
        {"@", "/SV_@_"}},
       true,
       {"19810622", "C     0001"},
       {"K     0005"},
       {"Cle_patient=DURAND/Claire/", "Code=C+C"}},
      {"cloture-refusee-puis-autre-beneficiaire",
       {{"V:2"},
        {clotureRefusee},
        {"@", "/SV_ETarification abandonn\xE9"},
        {"V:3"},
        {corrige},
        {"@", "/SV_@_"}},
       true,
       {"20140903", "C     0001"},
       {"19810622", "K     0005"},
       {"Cle_patient=DURAND/Lucas/", "Code=C+C"}},
      // The open invoice formatted after another patient was read.
      {"actes-puis-autre-beneficiaire-puis-formatage",
       {{"V:2"},
        {consultation},
        {"~", "/SV_~"},
        {"V:3"},
        {"=",
         "/SV_ENoms sp\xE9"
         "cifi\xE9s incoh\xE9rents"}},
       false},
      // Acts added with "/C" to the invoice of another patient.
      {"suite-pour-un-autre-beneficiaire",
       {{"V:2"},
        {consultation},
        {"~", "/SV_~"},
        {"V:3"},
        {consultation},
        {"~/C",
         "/SV_ENoms sp\xE9"
         "cifi\xE9s incoh\xE9rents"}},
       false},
      // A patient key that is not the patient read, on acts added with "/C".
      {"cle-patient-de-la-suite",
       {{"V:2"},
        {consultation},
        {"~", "/SV_~"},
        {consultation + "Cle_patient=DURAND/Lucas/6/201409031/1780375123456\r\n"},
        {"~/C", "/SV_EErreur d'identification du patient"}},
       false},
  };
  int numero = 0;
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    const std::string home = racine_ + "/cas" + std::to_string(++numero);
    const std::string retours = home + "/retours";
    PreparerFamille(home, retours, "");
    ::setenv("QUORVANE_HOME", home.c_str(), 1);
    ::setenv("QUORVANE_WINDIR", home.c_str(), 1);
    std::string err;
    CopieEnCours copie(retours, kRetourMs);
    ASSERT_TRUE(copie.demarrer(&err)) << err;
    // The results, one per request: a text of several lines continues its result.
    auto resultats = [&] {
      std::vector<std::string> v;
      for (const std::string& l : Lignes(retours))
        if (l.rfind("/SV_", 0) == 0) v.push_back(l);
      return v;
    };
    std::vector<std::string> attendus;
    auto lancer = [&](const std::string& requete, const std::string& resultat) {
      plat::Processus p;
      std::string e;
      ASSERT_TRUE(p.demarrer({Module(), requete}, &e)) << e;
      int sortie = -1;
      ASSERT_EQ(p.attendre(kRetourMs, &sortie), plat::Issue::Termine);
      EXPECT_EQ(sortie, 0) << requete;
      attendus.push_back(resultat);
      ASSERT_TRUE(Attendre([&] { return resultats().size() >= attendus.size(); }, kRetourMs))
          << requete;
      std::vector<std::string> vus = resultats();
      ASSERT_EQ(vus.size(), attendus.size()) << requete << ": " << ::testing::PrintToString(vus);
      EXPECT_EQ(vus.back().substr(0, resultat.size()), resultat) << requete << ": " << vus.back();
    };
    lancer("P1234S1", "/SV_P");
    for (const Etape& e : c.etapes) {
      if (e.quoi.rfind("V:", 0) == 0) {
        lancer("V", "/SV_ESaisie interrompue");
        plat::viderCacheProfils();
        const std::string liste =
            plat::lireProfil(home + "/Dialog.par", "Control_1", "Liste", "", 4096);
        std::vector<std::string> items;
        std::istringstream flux(liste);
        for (std::string item; std::getline(flux, item, '+');) items.push_back(item);
        const std::size_t n = std::stoul(e.quoi.substr(2));
        ASSERT_GE(items.size(), n) << liste;
        ASSERT_TRUE(
            plat::ecrireProfil(home + "/Dialog.par", "Control_1", "Valeur", items[n - 1], &err))
            << err;
        plat::viderCacheProfils();
        lancer("V", "/SV_V");
      } else if (e.quoi.rfind("A:", 0) == 0) {
        ASSERT_TRUE(plat::remplacerFichier(home + "/Actes.par", e.quoi.substr(2), &err)) << err;
      } else {
        lancer(e.quoi, e.resultat);
      }
    }
    lancer("Q", "/SV_Q");
    int code = -1;
    EXPECT_EQ(copie.processus.attendre(kRetourMs, &code), plat::Issue::Termine);
    if (copie.processus.pid() != 0) copie.processus.tuer();

    const std::string dossier = home + "/FSE";
    std::map<std::string, std::string> fichiers = FichiersFactures(dossier);
    const std::string fse = fichiers["File000000001.fse"];
    const std::string hif = fichiers["File000000001.hif"];
    if (!c.stockee) {
      EXPECT_TRUE(fse.empty() && hif.empty()) << "nothing is stored";
      EXPECT_EQ(fichiers.count("File000000001.ssv"), 0u) << "no snapshot is left";
      continue;
    }
    ASSERT_FALSE(fse.empty());
    ASSERT_FALSE(hif.empty());
    // One invoice only: no file of another number, none of the first attempt.
    for (const auto& [nom, contenu] : fichiers)
      EXPECT_TRUE(nom.rfind("File000000001.", 0) == 0 || nom.rfind("Numero", 0) == 0 ||
                  nom == "cache" || nom == "ListDoss.ind")
          << nom;
    for (const std::string& v : c.dansFSE) EXPECT_NE(fse.find(v), std::string::npos) << v;
    for (const std::string& v : c.horsFSE) EXPECT_EQ(fse.find(v), std::string::npos) << v;
    std::string facture;
    EXPECT_TRUE(plat::lireFichier(home + "/Facture.par", &facture));
    for (const std::string& v : c.facturePar) {
      EXPECT_NE(facture.find(v), std::string::npos) << v << "\n" << facture;
      // The descriptor keeps the caller's results: the same beneficiary.
      if (v.rfind("Code=", 0) != 0) {
        EXPECT_NE(hif.find(v), std::string::npos) << v << "\n" << hif;
      }
    }
    // The stored FSE is the one the descriptor seals.
    const plat::DocumentProfil d = plat::DocumentProfil::analyser(hif);
    const std::string* sha = d.valeur("000000001", "SHA256FSE");
    ASSERT_NE(sha, nullptr);
    EXPECT_EQ(*sha, qv::EmpreinteSha256(fse));
  }
}

}  // namespace

namespace {

// Whether process |pid| holds a socket (a launcher has begun its hand-over).
bool TientUnSocket(int pid) {
  std::error_code ec;
  for (const auto& f : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code e2;
    if (fs::read_symlink(f.path(), e2).string().rfind("socket:", 0) == 0) return true;
  }
  return false;
}

// Whether a file of |dossier| holds |texte|.
bool DansUnFichier(const std::string& dossier, const std::string& texte) {
  std::error_code ec;
  for (const auto& f : fs::recursive_directory_iterator(dossier, ec)) {
    std::string contenu;
    if (f.is_regular_file() && plat::lireFichier(f.path().string(), &contenu) &&
        contenu.find(texte) != std::string::npos)
      return true;
  }
  return false;
}

// A second "@" launched while the first runs is refused "Interaction en
// cours", though the running copy serves it only once the first has ended:
// the first's result stays the caller's. The first waits for the invoice
// folder's lock, which another workstation holds, while the second is
// launched; the lock is released once the second has begun its hand-over.
TEST_F(Appelant, UnSecondArobasePendantLePremierEstRefuse) {
  constexpr int kRetourMs = 30000;
  const std::string retours = racine_ + "/retours";
  PreparerFamille(home(), retours,
                  "Lock_identificateur=POSTE\r\nDelai_verrou=60\r\nType_log=D\r\n");
  std::string err;
  ASSERT_TRUE(
      plat::remplacerFichier(home() + "/simu/VITALE/carte.txt", kAssure + Beneficiaire("00"), &err))
      << err;
  auto lignes = [&] { return Lignes(retours); };
  CopieEnCours copie(retours, kRetourMs);
  ASSERT_TRUE(copie.demarrer(&err)) << err;
  copie.lancer("P1234S1");
  copie.lancer("V");
  ASSERT_TRUE(plat::remplacerFichier(
      home() + "/Actes.par",
      "[Prestation]\r\nDate=07/12/2026\r\nCode=C\r\nMontant_honoraires=26,50\r\n", &err));
  const std::string verrou = home() + "/FSE/Lock";
  fs::create_directories(home() + "/FSE");
  ASSERT_TRUE(plat::remplacerFichier(
      verrou, "POSTE\r\nPoste=autre-poste\r\nUtilisateur=autre\r\nProcessus=1\r\n", &err));

  auto lancer = [&](plat::Processus* p, const char* requete) {
    ASSERT_TRUE(p->demarrer({Module(), requete}, &err)) << err;
  };
  plat::Processus premier, second;
  lancer(&premier, "@");
  int code = -1;
  ASSERT_EQ(premier.attendre(kRetourMs, &code), plat::Issue::Termine);
  EXPECT_EQ(code, 0);
  // The first "@" has begun its acts: it waits for the lock (to draw the
  // invoice's number, then to format and store).
  ASSERT_TRUE(Attendre([&] { return DansUnFichier(home(), ": id=61,"); }, kRetourMs));
  lancer(&second, "@");
  ASSERT_TRUE(Attendre([&] { return TientUnSocket(second.pid()); }, kRetourMs));
  ASSERT_TRUE(qvtest::Effacer(verrou));

  ASSERT_EQ(second.attendre(kRetourMs, &code), plat::Issue::Termine);
  EXPECT_EQ(code, 1) << "the second \"@\" is refused";
  ASSERT_TRUE(Attendre([&] { return lignes().size() >= 3; }, kRetourMs));
  EXPECT_EQ(lignes()[2].substr(0, 6), "/SV_@_") << lignes()[2];
  plat::viderCacheProfils();
  const std::string resultat = plat::lireProfil(home() + "/Param.par", "Return", "Code", "", 2048);
  EXPECT_EQ(resultat.substr(0, 2), "@_") << resultat;
  EXPECT_TRUE(plat::existeFichier(home() + "/FSE/File000000001.hif"));

  // The caller's next request, made after the result, is accepted.
  std::size_t attendus = 3;
  for (const char* requete : {"?", "Q"}) {
    plat::Processus p;
    lancer(&p, requete);
    ASSERT_EQ(p.attendre(kRetourMs, &code), plat::Issue::Termine);
    EXPECT_EQ(code, 0) << requete;
    ++attendus;
    EXPECT_TRUE(Attendre([&] { return lignes().size() >= attendus; }, kRetourMs)) << requete;
  }
  EXPECT_EQ(copie.processus.attendre(kRetourMs, &code), plat::Issue::Termine);
  if (copie.processus.pid() != 0) copie.processus.tuer();
  Attendre([&] { return lignes().size() >= 5; }, kRetourMs);
  const std::vector<std::string> vus = lignes();
  ASSERT_EQ(vus.size(), 5u) << "no result for the refused request";
  EXPECT_EQ(vus[3].substr(0, 5), "/SV_?") << vus[3];
  EXPECT_EQ(vus[4].substr(0, 5), "/SV_Q") << vus[4];
}

}  // namespace
