// deux_postes_test.cc - workstations sharing one invoice folder, each a real
// module driven by its own calling program through launch letters; and a
// module killed while it stores.
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "invoicing/empreintes.h"
#include "invoicing/index_dossiers.h"
#include "platform/fichiers.h"
#include "platform/processus.h"
#include "platform/profil.h"
#include "platform/qvclient.h"
#include "tests/attente_retour.h"
#include "tests/dossier_module.h"

namespace {

using qvtest::Attendre;
using qvtest::Lignes;

namespace fs = std::filesystem;

constexpr int kAttenteMs = 60000;  // generous: the machine may be busy
const std::string kDemo = std::string(QV_SOURCE_DIR) + "/data/demo";
const std::string kAide = std::string(QV_TEST_HELPER_DIR);

// One Vitale card of the simulated reader: the insured person |nom| alone.
std::string Carte(const std::string& nom) {
  return "0101: \"C\" \"0123456789\" \"\" \"\" \"\" \"\" \"0\" \"1780375123456\" \"93\" \"01\" "
         "\"751\" \"0001\" \"10\"\n0104: \"" +
         nom +
         "\" \"\" \"Pierre\" \"12 RUE DES LILAS\" \"\" \"\" \"75011 PARIS\" \"\" \"\" \"\" \"\" "
         "\"197803150000\" \"1\" \"00\" \"\" \"\" \"\" \"\"\n0105: \"20250101\" \"\"\n";
}

// A workstation's folders under |racine|: home (module, interface and
// configuration), run, simu (its readers, holding the card of |nom|); the
// shared folders under |partage| when not empty. False when a step fails.
bool PreparerPoste(const std::string& racine, const std::string& partage, const std::string& nom,
                   std::string* err) {
  std::error_code ec;
  const std::string home = racine + "/home";
  fs::create_directories(home + "/Tables", ec);
  fs::create_directories(racine + "/run", ec);
  fs::permissions(racine + "/run", fs::perms::owner_all, ec);
  fs::copy(kDemo, racine + "/simu", fs::copy_options::recursive, ec);
  fs::copy(kDemo + "/Tables", home + "/Tables", fs::copy_options::recursive, ec);
  if (ec) {
    *err = ec.message();
    return false;
  }
  const std::string api = fs::path(QV_SUBSTITUTE_DIR).parent_path().string();
  std::string ini = std::string("[Param\xE8tres]\r\n") +
                    "Date_du_jour=20261213\r\nSRT_lib=N\r\nSTS_lib=N\r\nMICA_lib=N\r\n" +
                    "Capture_Dialogues=O\r\nCapture_Erreurs=O\r\nLock_identificateur=poste\r\n" +
                    "Application_retour=" + kAide +
                    "/proc_retours\r\n[R\xE9pertoires]\r\nAPI=" + api + "\r\nTables=" + home +
                    "/Tables\r\n";
  if (!partage.empty())
    ini +=
        "FSE=" + partage + "/FSE\r\nLots=" + partage + "/Lots\r\nFichiers=" + partage + "/B2\r\n";
  ini += "[SESAM-Vitale]\r\nNomRessourcePS=CPS\r\nNomRessourceLecteur=VITALE\r\n";
  return plat::remplacerFichier(home + "/Quorvane.ini", ini, err) &&
         plat::remplacerFichier(home + "/Param.par", "[Return]\r\nCode=\r\n", err) &&
         plat::remplacerFichier(racine + "/simu/VITALE/carte.txt", Carte(nom), err);
}

// Every invoice of |dossier| is whole: its FSE as its descriptor's digest
// says, the numbers 1 to |nombre| each once, each dossier of the index once,
// and no file that no descriptor speaks for.
void VerifierFactures(const std::string& dossier, int nombre) {
  std::set<std::string> numeros;
  for (const std::string& nom : plat::listerFichiers(dossier, "File*.hif")) {
    const std::string numero = nom.substr(4, 9);
    numeros.insert(numero);
    std::string fse, hif;
    ASSERT_TRUE(plat::lireFichier(dossier + "/File" + numero + ".fse", &fse)) << numero;
    ASSERT_TRUE(plat::lireFichier(dossier + "/" + nom, &hif));
    const plat::DocumentProfil d = plat::DocumentProfil::analyser(hif);
    const std::string* sha = d.valeur(numero, "SHA256FSE");
    ASSERT_NE(sha, nullptr) << numero;
    EXPECT_EQ(*sha, qv::EmpreinteSha256(fse)) << numero;
    EXPECT_EQ(fse.size() % 128, 0u) << numero;
  }
  EXPECT_EQ(numeros.size(), static_cast<std::size_t>(nombre));
  if (!numeros.empty()) {
    EXPECT_EQ(*numeros.begin(), "000000001");
    EXPECT_EQ(std::stoi(*numeros.rbegin()), nombre) << "a number was skipped";
  }
  for (const std::string& nom : plat::listerFichiers(dossier, "File*")) {
    EXPECT_TRUE(numeros.contains(nom.substr(4, 9))) << nom << " has no descriptor";
  }
  std::string index;
  plat::lireFichier(dossier + "/ListDoss.ind", &index);
  std::set<std::string> dossiers;
  for (std::size_t p = 0; p + qv::kTailleEnregistrementIndex <= index.size();
       p += qv::kTailleEnregistrementIndex)
    dossiers.insert(index.substr(p, qv::kDossierIndexMax));
  EXPECT_EQ(index.size(), nombre * qv::kTailleEnregistrementIndex);
  EXPECT_EQ(dossiers.size(), static_cast<std::size_t>(nombre));
  EXPECT_FALSE(plat::existeFichier(dossier + "/Lock"));
}

// Two calling programs, each with its own module, home, interface and run
// folders, bill at the same time into one invoice folder through "@": no
// valid invoice is refused, no number is given twice, every invoice is
// whole. $QV_POSTES_FACTURES sets how many each bills (default 40).
TEST(DeuxPostes, FacturentEnsembleSansRefusNiDoublon) {
  int parPoste = 40;
  if (const char* n = std::getenv("QV_POSTES_FACTURES"); n && std::atoi(n) > 0)
    parPoste = std::atoi(n);
  qvtest::DossiersProcessus racine;
  ASSERT_TRUE(racine.creer("qvpostes"));
  const std::string partage = racine.racine() + "/partage";
  std::string err;
  ASSERT_TRUE(PreparerPoste(racine.racine() + "/a", partage, "DURAND", &err)) << err;
  ASSERT_TRUE(PreparerPoste(racine.racine() + "/b", partage, "MARTIN", &err)) << err;
  ASSERT_TRUE(plat::creerDossier(partage + "/FSE", true, &err)) << err;

  plat::Processus a, b;
  const std::string appelant = kAide + "/poste_appelant";
  ASSERT_TRUE(a.demarrer(
      {appelant, QV_QUORVANE, racine.racine() + "/a", std::to_string(parPoste), "A"}, &err))
      << err;
  ASSERT_TRUE(b.demarrer(
      {appelant, QV_QUORVANE, racine.racine() + "/b", std::to_string(parPoste), "B"}, &err))
      << err;
  const int delai = kAttenteMs + parPoste * 2000;
  int codeA = -1, codeB = -1;
  ASSERT_EQ(a.attendre(delai, &codeA, &err), plat::Issue::Termine) << err;
  ASSERT_EQ(b.attendre(delai, &codeB, &err), plat::Issue::Termine) << err;
  EXPECT_EQ(codeA, 0) << "workstation A had a refusal (its lines above)";
  EXPECT_EQ(codeB, 0) << "workstation B had a refusal (its lines above)";
  VerifierFactures(partage + "/FSE", 2 * parPoste);
  auto compteur = plat::chercherProfil(partage + "/FSE/Numero.rpf", "SESAM-Vitale", "Numero_FSE");
  ASSERT_TRUE(compteur.has_value());
  EXPECT_EQ(std::stoi(*compteur), 2 * parPoste);
}

// A module killed (SIGKILL) in the middle of "@" leaves files that no
// descriptor speaks for: the next start removes them (journalled), the lots
// never take them, and their number is given to the next invoice.
TEST(DeuxPostes, UnArretBrutalPendantArobaseNeLaisseRienNiNumeroPerdu) {
  qvtest::DossiersProcessus racine;
  ASSERT_TRUE(racine.creer("qvarret"));
  const std::string poste = racine.racine() + "/a";
  std::string err;
  ASSERT_TRUE(PreparerPoste(poste, "", "DURAND", &err)) << err;
  const std::string home = poste + "/home", simu = poste + "/simu";
  const std::string retours = poste + "/retours", fse = home + "/FSE";
  ::setenv("QUORVANE_HOME", home.c_str(), 1);
  ::setenv("QUORVANE_WINDIR", home.c_str(), 1);
  ::setenv("QUORVANE_RUN_DIR", (poste + "/run").c_str(), 1);
  ::setenv("QUORVANE_SIMU_DIR", simu.c_str(), 1);
  ::setenv("QV_RETOURS_SORTIE", retours.c_str(), 1);
  struct Menage {
    ~Menage() {
      ::unsetenv("QUORVANE_SIMU_DIR");
      ::unsetenv("QV_RETOURS_SORTIE");
    }
  } menage;

  std::size_t attendus = 0;
  auto demarrer = [&](plat::Processus* copie) {
    qv_hwnd h = 0;
    return copie->demarrer({QV_QUORVANE}, &err) &&
           Attendre([&] { return qv_find_window("QUORVANE:MAIN", 200, &h) == QV_OK; }, kAttenteMs);
  };
  // Hands |requete| over to the running copy and returns its result.
  auto lancer = [&](const std::string& requete) -> std::string {
    plat::Processus p;
    int code = -1;
    if (!p.demarrer({QV_QUORVANE, requete}, &err) ||
        p.attendre(kAttenteMs, &code) != plat::Issue::Termine || code != 0)
      return "<refused>";
    ++attendus;
    if (!Attendre([&] { return Lignes(retours).size() >= attendus; }, kAttenteMs))
      return "<no result>";
    return Lignes(retours)[attendus - 1];
  };
  const std::string actes =
      "[Prestation]\r\nDate=12/12/2026\r\nCode=C\r\nMontant_honoraires=26,50\r\nDossier=D1\r\n";

  // The copy stops inside "@", in its first library call (which logs itself
  // to a file, here a pipe that nobody reads), holding the folder lock.
  plat::Processus copie, suivante;
  struct Arret {
    plat::Processus* p[2];
    ~Arret() {
      for (plat::Processus* c : p)
        if (c->pid() != 0) (void)c->tuer();  // a failed step leaves no copy running
    }
  } arret{{&copie, &suivante}};
  ASSERT_TRUE(demarrer(&copie)) << err;
  EXPECT_EQ(lancer("P1234S1").substr(0, 5), "/SV_P");
  EXPECT_EQ(lancer("V").substr(0, 5), "/SV_V");
  ASSERT_TRUE(plat::remplacerFichier(home + "/Actes.par", actes, &err)) << err;
  ASSERT_TRUE(qvtest::Effacer(simu + "/appels.log"));
  ASSERT_EQ(::mkfifo((simu + "/appels.log").c_str(), 0600), 0);
  {
    plat::Processus p;
    int code = -1;
    ASSERT_TRUE(p.demarrer({QV_QUORVANE, "@1234"}, &err)) << err;
    ASSERT_EQ(p.attendre(kAttenteMs, &code), plat::Issue::Termine);
    ASSERT_EQ(code, 0);
  }
  ASSERT_TRUE(Attendre([&] { return plat::existeFichier(fse + "/Lock"); }, kAttenteMs));
  ASSERT_TRUE(copie.tuer(&err)) << err;
  ASSERT_TRUE(plat::supprimerFichier(simu + "/appels.log", &err)) << err;
  // What a kill later in "@" leaves: the snapshot, then the FSE and the
  // print data written before the descriptor, and an atomic write's
  // temporary file; dated back, as younger ones may be a write going on in
  // another process.
  const std::string temporaire = fse + "/.File000000001.hif.~Ab12Cd";
  for (const std::string& chemin : {fse + "/File000000001.ssv", fse + "/File000000001.fse",
                                    fse + "/File000000001.inf", temporaire}) {
    ASSERT_TRUE(plat::remplacerFichier(chemin, std::string(128, 'A'), &err)) << err;
    fs::last_write_time(chemin, fs::file_time_type::clock::now() - std::chrono::minutes(5));
  }
  EXPECT_TRUE(plat::existeFichier(fse + "/Lock")) << "the killed copy held the folder lock";

  // The next start, then a lot pass, then the next invoice.
  attendus = Lignes(retours).size();
  ASSERT_TRUE(demarrer(&suivante)) << err;
  EXPECT_EQ(lancer("P1234S1").substr(0, 5), "/SV_P");
  (void)lancer("L");  // nothing to put in a lot
  EXPECT_TRUE(plat::listerFichiers(fse, "*.fs_").empty()) << "a lot took a file with no descriptor";
  for (const char* nom : {"/File000000001.ssv", "/File000000001.fse", "/File000000001.inf"})
    EXPECT_FALSE(plat::existeFichier(fse + nom)) << nom;
  EXPECT_FALSE(plat::existeFichier(temporaire));
  EXPECT_EQ(lancer("V").substr(0, 5), "/SV_V");
  ASSERT_TRUE(plat::remplacerFichier(home + "/Actes.par", actes, &err)) << err;
  EXPECT_EQ(lancer("@1234").substr(0, 6), "/SV_@_");
  EXPECT_EQ(lancer("Q").substr(0, 5), "/SV_Q");
  int code = -1;
  EXPECT_EQ(suivante.attendre(kAttenteMs, &code), plat::Issue::Termine);
  if (suivante.pid() != 0) suivante.tuer();
  VerifierFactures(fse, 1);

  // The removals are in the journal.
  bool journalise = false;
  for (const auto& f : fs::recursive_directory_iterator(home)) {
    std::string contenu;
    if (f.is_regular_file() && plat::lireFichier(f.path().string(), &contenu))
      journalise = journalise || contenu.find(
                                     "Fichier de facture inachev\xE9"
                                     "e retir\xE9") != std::string::npos;
  }
  EXPECT_TRUE(journalise);
}

}  // namespace
