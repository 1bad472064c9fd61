// Tests of platform/fichiers.h: Windows paths resolved without regard to case,
// wildcard listings, exclusive create, atomic replace, copy, rename, folders.
#include "platform/fichiers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/appels_fichiers.h"
#include "platform/texte.h"

namespace fs = std::filesystem;
using namespace plat::litteraux;

namespace {

// A fresh folder per test, removed afterwards.
class Fichiers : public ::testing::Test {
 protected:
  // Each test gets a folder whose name ends in a random number, so separate runs and tests don't
  // share or clash over files.
  void SetUp() override {
    std::random_device alea;
    base_ = fs::temp_directory_path() / ("qv_files_" + std::to_string(alea()));
    fs::create_directories(base_);
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps TearDown from throwing when removal fails; a leftover folder
    // is ignored.
    fs::remove_all(base_, ec);
  }

  // Absolute "/"-form path of |rel| (raw bytes) under the test folder.
  std::string chemin(std::string_view rel) const { return base_.string() + "/" + std::string(rel); }

  // The same path written the Windows way.
  std::string cheminWindows(std::string_view rel) const {
    // Every '/' is turned, the absolute prefix included, so the whole path reaches the code under
    // test in backslash form; with an empty |rel| the result ends in a backslash.
    std::string p = chemin(rel);
    for (char& c : p)
      if (c == '/') c = '\\';
    return p;
  }

  // Creates a file under exactly this name (no resolution), so names that
  // differ by case only can sit side by side.
  void creerFichier(std::string_view rel, std::string_view contenu = "x") const {
    // Binary mode writes |contenu| byte for byte, so the exact sizes and bytes checked later match
    // what was given.
    std::ofstream f(chemin(rel), std::ios::binary);
    f << contenu;
    // An ASSERT inside a void helper only returns from the helper; the calling test goes on after
    // recording the failure.
    ASSERT_TRUE(f.good()) << rel;
  }

  void creerDossier(std::string_view rel) const { fs::create_directories(chemin(rel)); }

  // Entries of a folder, as std::filesystem sees them (raw bytes).
  std::vector<std::string> entrees(std::string_view rel = "") const {
    std::vector<std::string> v;
    // An empty |rel| lists the test folder itself rather than chemin(""), which would carry a
    // trailing '/'.
    for (const auto& e : fs::directory_iterator(rel.empty() ? base_ : fs::path(chemin(rel))))
      v.push_back(e.path().filename().string());
    // directory_iterator gives no set order, so the names are sorted to make the comparisons with
    // fixed vectors stable.
    std::sort(v.begin(), v.end());
    return v;
  }

  fs::perms droits(std::string_view rel) const {
    // Masking keeps only the mode bits, so the result compares directly with sums of fs::perms
    // values such as owner_read | owner_write.
    return fs::status(chemin(rel)).permissions() & fs::perms::mask;
  }

  fs::path base_;
};

// ---- Resolution without regard to case ---------------------------------------

TEST_F(Fichiers, ResoudreCheminSansCasse) {
  // On disk: a Windows-1252 accented folder, a UTF-8 accented folder, names
  // that differ by case only.
  const std::string donneesUtf8(
      "Donn\xC3\xA9"
      "es");
  // The tree built here holds a folder in Windows-1252, one in UTF-8, and "Dup"/"dup" side by
  // side, so every rule in the table below has a case to hit.
  creerDossier("FSE/" + std::string("Été"_w));
  creerFichier("FSE/" + std::string("Été"_w) + "/Facture.hif");
  creerDossier(donneesUtf8);
  creerFichier(donneesUtf8 + "/Patient.par");
  creerDossier("Dup");
  creerDossier("dup");
  creerDossier("Lots");

  struct Cas {
    const char* id;
    std::string entree;   // relative, Windows-1252
    std::string attendu;  // relative, on-disk bytes
  };
  // Where a part is missing, resolution keeps the rest as given: "dernier absent" resolves the
  // folder and keeps "Nouveau.par", and "tout absent" only turns the separators. Where "Dup" and
  // "dup" both exist, an exact match wins, and otherwise the first in byte order wins ('D' is 0x44
  // and 'd' is 0x64). A trailing separator and a "." part stay in the result.
  const Cas cas[] = {
      {"exact", "Lots", "Lots"},
      {"casse ascii", "lots", "Lots"},
      {"accent 1252", "fse\\" + std::string("éTÉ"_w) + "\\FACTURE.HIF",
       "FSE/" + std::string("Été"_w) + "/Facture.hif"},
      {"dossier utf8", std::string("DONNÉES"_w) + "\\patient.PAR", donneesUtf8 + "/Patient.par"},
      {"dernier absent", std::string("données"_w) + "\\Nouveau.par", donneesUtf8 + "/Nouveau.par"},
      {"tout absent", "Absent\\Sous\\F.txt", "Absent/Sous/F.txt"},
      {"exact gagne", "dup", "dup"},
      {"premier en octets", "DUP", "Dup"},
      {"separateur final", "LOTS\\", "Lots/"},
      {"point", "lots\\.\\x", "Lots/./x"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    // Each entry is made absolute and backslashed, so the test folder's own path is resolved too
    // and must come back unchanged.
    EXPECT_EQ(plat::resoudreChemin(cheminWindows(c.entree)), chemin(c.attendu));
  }
}

// A folder read once for a lookup without case stays right: it follows this
// process's own changes, and another process's change moves the folder's
// time, which makes it read again.
TEST_F(Fichiers, ResoudreSansCasseSuitLesChangementsDuDossier) {
  creerDossier("FSE");
  creerFichier("FSE/File1.hif");
  // This first lookup reads FSE; the following steps check that the stored listing never gives a
  // stale answer.
  EXPECT_EQ(plat::resoudreChemin(chemin("fse/file1.HIF")), chemin("FSE/File1.hif"));
  ASSERT_TRUE(plat::creerFichierExclusif(chemin("FSE/File2.fse"), "x"));
  EXPECT_EQ(plat::resoudreChemin(chemin("FSE/FILE2.FSE")), chemin("FSE/File2.fse"));
  ASSERT_TRUE(plat::renommerFichier(chemin("FSE/File2.fse"), chemin("FSE/File2.fs_")));
  // After the rename no entry matches FILE2.FSE, so the path comes back exactly as given, in
  // capitals.
  EXPECT_EQ(plat::resoudreChemin(chemin("FSE/FILE2.FSE")), chemin("FSE/FILE2.FSE"));
  EXPECT_EQ(plat::resoudreChemin(chemin("FSE/FILE2.FS_")), chemin("FSE/File2.fs_"));
  ASSERT_TRUE(plat::supprimerFichier(chemin("FSE/File1.hif")));
  // The deletion went through plat, so the stored listing forgets File1.hif without the folder
  // having to be read again.
  EXPECT_FALSE(plat::existeFichier(chemin("FSE/FILE1.HIF")));
  // Another process: past the clock's tick, its change is seen.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  creerFichier("FSE/AUTRE.TXT");
  EXPECT_EQ(plat::resoudreChemin(chemin("FSE/autre.txt")), chemin("FSE/AUTRE.TXT"));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // The removal also goes around plat, so only the folder's new time can tell the lookup that
  // AUTRE.TXT is gone.
  fs::remove(chemin("FSE/AUTRE.TXT"));
  EXPECT_FALSE(plat::existeFichier(chemin("FSE/autre.txt")));
}

TEST_F(Fichiers, ResoudreCheminRelatifEtVide) {
  // An empty path stays empty, and a relative path that matches nothing only has its backslashes
  // turned into '/'.
  EXPECT_EQ(plat::resoudreChemin(""), "");
  EXPECT_EQ(plat::resoudreChemin("a\\b\\c.txt"), "a/b/c.txt");  // nothing matches: kept
}

TEST_F(Fichiers, CheminConfine) {
  creerDossier("Interface/Sous");
  creerDossier("Dehors");
  // "Fuite" points outside Interface and "Raccourci" points inside it, so the link cases check
  // that the check follows where a link really goes.
  fs::create_directory_symlink(chemin("Dehors"), chemin("Interface/Fuite"));
  fs::create_directory_symlink(chemin("Interface/Sous"), chemin("Interface/Raccourci"));
  struct Cas {
    const char* id;
    std::string nom;
    std::string attendu;  // relative resolved path; empty: refused
  };
  // An empty |attendu| means refused: any way out of the base fails, whether by "..", an absolute
  // or drive path, a NUL byte, or a link that points out.
  const Cas cas[] = {
      {"simple", "Patient.par", "Interface/Patient.par"},
      {"sous-dossier sans casse", "sous\\Actes.par", "Interface/Sous/Actes.par"},
      {"point", ".\\Patient.par", "Interface/./Patient.par"},
      {"lien interne", "Raccourci\\x.par", "Interface/Raccourci/x.par"},
      {"remonte", "..\\Dehors\\x.par", ""},
      {"remonte au milieu", "Sous/../../x.par", ""},
      {"absolu", "/etc/passwd", ""},
      {"absolu windows", "\\etc\\passwd", ""},
      {"lecteur", "C:\\x.par", ""},
      {"vide", "", ""},
      {"octet nul", std::string("a\0b", 3), ""},
      {"lien vers dehors", "Fuite\\x.par", ""},
      {"lien vers dehors seul", "fuite", ""},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    std::string p, err;
    // The base itself is given in lower case and in Windows form, so it too has to resolve to
    // "Interface".
    bool ok = plat::cheminConfine(cheminWindows("interface"), c.nom, &p, &err);
    // The call must succeed exactly when a path is expected, and on refusal it must say why in
    // |err|.
    EXPECT_EQ(ok, !c.attendu.empty()) << err;
    if (ok) {
      EXPECT_EQ(p, chemin(c.attendu));
    } else {
      EXPECT_FALSE(err.empty());
    }
  }
  std::string p, err;
  // A base folder that does not exist is refused as well.
  EXPECT_FALSE(plat::cheminConfine(chemin("Absent"), "x", &p, &err));
}

TEST_F(Fichiers, ExisteFichierEtDossier) {
  creerDossier("Params");
  creerFichier("Params/Taux.par");
  EXPECT_TRUE(plat::existeFichier(cheminWindows("PARAMS\\taux.PAR")));
  // existeFichier is false for a folder, and existeDossier is false for a file, even when the name
  // resolves.
  EXPECT_FALSE(plat::existeFichier(cheminWindows("params")));  // a folder
  EXPECT_TRUE(plat::existeDossier(cheminWindows("params\\")));
  EXPECT_FALSE(plat::existeDossier(cheminWindows("Params\\Taux.par")));
  EXPECT_FALSE(plat::existeFichier(cheminWindows("Params\\Absent.par")));
  EXPECT_FALSE(plat::existeDossier(cheminWindows("Absent")));
}

// ---- Wildcards and listing ---------------------------------------------------

TEST_F(Fichiers, DossierPrive) {
  creerDossier("prive");
  creerDossier("partage");
  creerFichier("fichier");
  // "prive" is left with owner rights only, while "partage" also gives the group write access,
  // which is enough to make it not private.
  fs::permissions(chemin("prive"), fs::perms::owner_all);
  fs::permissions(chemin("partage"), fs::perms::owner_all | fs::perms::group_write);
  struct Cas {
    const char* nom;
    bool prive;
  };
  // Only a folder with owner-only rights counts as private; a shared folder, a plain file and a
  // missing path do not.
  const Cas cas[] = {{"prive", true}, {"partage", false}, {"fichier", false}, {"absent", false}};
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    std::string err;
    EXPECT_EQ(plat::dossierPrive(chemin(c.nom), &err), c.prive);
    // |err| is left empty exactly when the folder is private, so every refusal comes with its
    // reason.
    EXPECT_EQ(err.empty(), c.prive) << err;
  }
}

TEST(CorrespondMotif, Table) {
  struct Cas {
    const char* id;
    std::string nom;
    std::string motif;
    bool attendu;
  };
  // The rules in this table: "*.hif" needs the name to end on that extension, "X.*" also matches X
  // with no extension, and "*." matches only names without a dot. A '?' may match nothing but
  // never more than one character, and it never takes the dot. Case is ignored, accented letters
  // included.
  const Cas cas[] = {
      {"etoile ext", "000000001.HIF", "*.hif", true},
      {"etoile ext autre", "000000001.hil", "*.hif", false},
      {"ext au milieu", "x.hif.bak", "*.hif", false},
      {"deux points", "a.b.hif", "*.hif", true},
      {"prefixe", "dossier12.PAR", "Dossier*.par", true},
      {"prefixe absent", "Dossie.par", "Dossier*.par", false},
      {"point etoile sans ext", "File000000123", "File000000123.*", true},
      {"point etoile ext", "file000000123.B2", "File000000123.*", true},
      {"point etoile autre", "File0000001234", "File000000123.*", false},
      {"etoile point etoile", "README", "*.*", true},
      {"etoile seule", ".cache", "*", true},
      {"qm un", "F1.par", "F?.par", true},
      {"qm court avant point", "F1.par", "F???.par", true},
      {"qm trop long", "F1234.par", "F???.par", false},
      {"qm fin", "AB", "AB??", true},
      {"qm ne prend pas le point", "a.c", "a?c", false},
      {"sans ext", "Lock", "*.", true},
      {"sans ext refuse ext", "Lock.txt", "*.", false},
      {"accent", "Été.txt"_w.data(), "été.*"_w.data(), true},
      {"litteral", "Cache", "cache", true},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(plat::correspondMotif(c.nom, c.motif), c.attendu);
  }
}

TEST_F(Fichiers, ListerFichiersMotifOrdreEtCasse) {
  // Nine files are made here; the folder z.hif and the two accented files are added below, so the
  // listing of "*.*" expects 9 + 2 = 11 names.
  for (const char* n : {"b.HIF", "a.hif", "A.hif", "c.hil", "Dossier1.par", "dossier2.PAR",
                        "File000000123", "File000000123.b2", "File0000001234.b2"})
    creerFichier(n);
  creerDossier("z.hif");                   // a folder: never listed as a file
  creerFichier("\xC3\x89lodie.txt");       // "Élodie.txt" stored in UTF-8
  // The two accented names use different encodings, so the "*.txt" case checks that both come back
  // in the one form the listing returns.
  creerFichier(std::string("Zoé.txt"_w));  // stored in Windows-1252

  struct Cas {
    const char* id;
    const char* motif;
    std::vector<std::string> attendu;
  };
  const Cas cas[] = {
      {"ext", "*.hif", {"A.hif", "a.hif", "b.HIF"}},
      {"ext casse", "*.HIL", {"c.hil"}},
      {"qm", "?.hif", {"A.hif", "a.hif", "b.HIF"}},
      {"prefixe", "Dossier*.par", {"Dossier1.par", "dossier2.PAR"}},
      {"numero", "File000000123.*", {"File000000123", "File000000123.b2"}},
      // Folded byte order: "Z" (5A) before "É" (C9).
      {"noms utf8 et 1252", "*.txt", {std::string("Zoé.txt"_w), std::string("Élodie.txt"_w)}},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    std::string err;
    // The folder is given as a backslashed path with a trailing separator; names come back sorted
    // without regard to case, with "A.hif" before "a.hif".
    EXPECT_EQ(plat::listerFichiers(cheminWindows(""), c.motif, &err), c.attendu) << err;
  }

  std::vector<std::string> tout = plat::listerFichiers(base_.string(), "*.*");
  EXPECT_EQ(tout.size(), 11u);
  // The folder z.hif matches "*.*" yet never appears among the files; it is found by
  // listerDossiers, which also matches without regard to case.
  EXPECT_EQ(std::count(tout.begin(), tout.end(), "z.hif"), 0);
  EXPECT_EQ(plat::listerDossiers(base_.string(), "*.HIF"), std::vector<std::string>{"z.hif"});

  // A listed UTF-8 name resolves back to its file.
  EXPECT_TRUE(plat::existeFichier(chemin(std::string("Élodie.txt"_w))));
}

TEST_F(Fichiers, ListerDossierAbsent) {
  std::string err;
  // A missing folder gives an empty list and an error, so an empty list alone does not mean that
  // nothing matched.
  EXPECT_TRUE(plat::listerFichiers(chemin("Absent"), "*.*", &err).empty());
  EXPECT_FALSE(err.empty());
}

// ---- Reading and writing -----------------------------------------------------

TEST_F(Fichiers, CreerFichierExclusif) {
  std::string err;
  // |present| starts as true so the check below proves that the call itself set it to false.
  bool present = true;
  ASSERT_TRUE(plat::creerFichierExclusif(cheminWindows("Lock"), "poste 1", &err, &present)) << err;
  EXPECT_FALSE(present);
  // The exclusive create leaves the file readable and writable by its owner only.
  EXPECT_EQ(droits("Lock"), fs::perms::owner_read | fs::perms::owner_write);

  struct Cas {
    const char* id;
    const char* nom;
  };
  // A second create fails and sets |present|, even when the name differs only by case; the content
  // of the first writer is kept.
  for (const Cas& c : {Cas{"meme nom", "Lock"}, Cas{"autre casse", "LOCK"}}) {
    SCOPED_TRACE(c.id);
    err.clear();
    EXPECT_FALSE(plat::creerFichierExclusif(cheminWindows(c.nom), "poste 2", &err, &present));
    EXPECT_TRUE(present);
    EXPECT_FALSE(err.empty());
  }
  std::string contenu;
  ASSERT_TRUE(plat::lireFichier(chemin("Lock"), &contenu, &err)) << err;
  EXPECT_EQ(contenu, "poste 1");
  // No temporary file or twin under another case is left in the folder.
  EXPECT_EQ(entrees(), std::vector<std::string>{"Lock"});
}

TEST_F(Fichiers, CreerFichierExclusifDossierAbsent) {
  std::string err;
  // With the parent missing, the create fails but |present| is false, so a caller can tell this
  // from a lock that is already held.
  bool present = true;
  EXPECT_FALSE(plat::creerFichierExclusif(chemin("Absent/Lock"), "x", &err, &present));
  EXPECT_FALSE(present);
  EXPECT_FALSE(err.empty());
}

TEST_F(Fichiers, RemplacerGardeLeModeEtNeLaissePasDeTemporaire) {
  std::string err;
  // The mode 0640 gives owner read and write plus group read; the second replace passes no mode
  // and must keep it.
  ASSERT_TRUE(plat::remplacerFichier(chemin("Compteur"), "1", &err, 0640)) << err;
  EXPECT_EQ(droits("Compteur"),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Replacing under "COMPTEUR" reaches the existing "Compteur" rather than creating a second file.
  ASSERT_TRUE(plat::remplacerFichier(cheminWindows("COMPTEUR"), "2", &err)) << err;
  EXPECT_EQ(droits("Compteur"),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  std::string contenu;
  ASSERT_TRUE(plat::lireFichier(chemin("Compteur"), &contenu, &err)) << err;
  EXPECT_EQ(contenu, "2");

  ASSERT_TRUE(plat::remplacerFichier(chemin("Nouveau"), std::string(100000, 'z'), &err)) << err;
  // A new file created without a mode gets owner read and write only.
  EXPECT_EQ(droits("Nouveau"), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(entrees(), (std::vector<std::string>{"Compteur", "Nouveau"}));

  // A failed replace (a folder is in the way) leaves nothing behind either.
  creerDossier("Dossier");
  err.clear();
  // A folder named like the target makes the replace fail; the listing below shows no temporary
  // file left beside it.
  EXPECT_FALSE(plat::remplacerFichier(chemin("Dossier"), "x", &err));
  EXPECT_FALSE(err.empty());
  EXPECT_EQ(entrees(), (std::vector<std::string>{"Compteur", "Dossier", "Nouveau"}));
  EXPECT_TRUE(entrees("Dossier").empty());
}

TEST_F(Fichiers, RemplacerOctetsExacts) {
  std::string octets;
  // The data covers all 256 byte values, NUL and CR included, so any change in translation would
  // show.
  for (int i = 0; i < 256; ++i) octets += static_cast<char>(i);
  std::string err, relu;
  ASSERT_TRUE(plat::remplacerFichier(chemin("b"), octets, &err)) << err;
  ASSERT_TRUE(plat::lireFichier(chemin("b"), &relu, &err)) << err;
  EXPECT_EQ(relu, octets);
  // Replacing with an empty string must leave a file of size zero that still reads back
  // successfully.
  ASSERT_TRUE(plat::remplacerFichier(chemin("b"), "", &err)) << err;
  ASSERT_TRUE(plat::lireFichier(chemin("b"), &relu, &err)) << err;
  EXPECT_EQ(relu, "");
}

TEST_F(Fichiers, LireFichierErreurs) {
  std::string err, contenu;
  EXPECT_FALSE(plat::lireFichier(chemin("Absent"), &contenu, &err));
  // The error text names the path, so a caller's message can show which file failed.
  EXPECT_NE(err.find("Absent"), std::string::npos);
  creerDossier("D");
  err.clear();
  EXPECT_FALSE(plat::lireFichier(chemin("D"), &contenu, &err));
  EXPECT_FALSE(err.empty());
}

// A FIFO is refused at once: reading it must not wait for a writer.
TEST_F(Fichiers, LireFichierRefuseUneFifoSansBloquer) {
  const std::string fifo = chemin("Dialog.xml");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The read runs on another thread so that a blocking open of the FIFO can be caught by the
  // time-out instead of hanging the test.
  auto fin = std::async(std::launch::async, [&] {
    std::string contenu, err;
    return !plat::lireFichier(fifo, &contenu, &err) && !err.empty();
  });
  if (fin.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    ADD_FAILURE() << "blocked on the FIFO";
    // Opening the write end without blocking releases a reader stuck in open, so fin.get() below
    // can return even after a failure.
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  EXPECT_TRUE(fin.get());
}

// The folder reader reads what lireFichier reads, and refuses what it refuses.
TEST_F(Fichiers, LecteurDossierCommeLireFichier) {
  creerDossier("FSE");
  creerFichier("FSE/File000000001.hif", "[000000001]\r\n");
  creerFichier("FSE/Vide.hif", "");
  creerFichier("FSE/Grand.hif", std::string(200'000, 'g'));
  creerDossier("FSE/Dossier.hif");
  // The folder holds a plain file, an empty one, a large one, a folder and a FIFO, each named like
  // a .hif file, so every kind is tried through the reader.
  ASSERT_EQ(::mkfifo(chemin("FSE/Tube.hif").c_str(), 0600), 0);
  creerFichier("Dehors.hif", "hors du dossier");
  // The reader is built on the Windows, lower-case form of the folder, which must resolve to
  // "FSE".
  const plat::LecteurDossier lecteur(cheminWindows("fse"));
  const struct {
    const char* nom;
    bool lu;
  } cas[] = {
      {"File000000001.hif", true}, {"FILE000000001.HIF", true},  // a Windows spelling
      {"Vide.hif", true},          {"Grand.hif", true},         {"Dossier.hif", false},
      {"Tube.hif", false},         {"Absent.hif", false},       {"", false},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    auto fin = std::async(std::launch::async, [&] {
      std::string contenu, attendu, err, errAttendue;
      const bool lu = lecteur.lire(c.nom, &contenu, &err);
      const bool luAttendu =
          plat::lireFichier(chemin("FSE/") + c.nom, &attendu, &errAttendue) && c.nom[0];
      EXPECT_EQ(lu, c.lu) << err;
      EXPECT_EQ(luAttendu, c.lu) << errAttendue;
      EXPECT_EQ(contenu, attendu);
      // The reader's |err| must be empty exactly when the read succeeded.
      EXPECT_EQ(err.empty(), lu);
    });
    // As above, opening the FIFO's write end releases a read blocked on Tube.hif, so the loop can
    // go on.
    if (fin.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ADD_FAILURE() << "blocked on the FIFO";
      const int fd = ::open(chemin("FSE/Tube.hif").c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
    fin.get();
  }
  // A name is a name inside the folder, never a way out of it.
  std::string contenu, err;
  // Names that hold a separator or are "." or ".." are refused, so a name can only reach a file
  // directly in the folder.
  for (const char* nom : {"../Dehors.hif", "..", ".", "sous/x"}) {
    EXPECT_FALSE(lecteur.lire(nom, &contenu, &err)) << nom;
  }
  // A reader on a folder that does not exist fails on any name.
  const plat::LecteurDossier absent(chemin("Absent"));
  EXPECT_FALSE(absent.lire("File000000001.hif", &contenu, &err));
}

TEST_F(Fichiers, AjouterAuFichier) {
  std::string err, contenu;
  ASSERT_TRUE(plat::ajouterAuFichier(chemin("journal"), "a\n", &err)) << err;
  // "JOURNAL" resolves to the existing "journal", so both lines end up in one file, in the order
  // they were written.
  ASSERT_TRUE(plat::ajouterAuFichier(cheminWindows("JOURNAL"), "b\n", &err)) << err;
  ASSERT_TRUE(plat::lireFichier(chemin("journal"), &contenu, &err)) << err;
  EXPECT_EQ(contenu, "a\nb\n");
}

// An append to a file of records: only to a file that exists and ends with
// the record separator, so a torn record is never joined to the next one.
TEST_F(Fichiers, AjouterSiTermine) {
  using R = plat::ResultatAjout;
  const struct {
    const char* id;
    std::optional<std::string> avant;  // none: absent
    R resultat;
    std::optional<std::string> apres;
  } cas[] = {
      {"absent: pas cree", std::nullopt, R::Absent, std::nullopt},
      {"vide", "", R::Fait, "e\n"},
      {"termine", "a\n", R::Fait, "a\ne\n"},
      {"dechire", "a\nb", R::NonTermine, "a\nb"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    // Each case starts without the file, so content left by the previous case cannot change the
    // result.
    fs::remove(chemin("cache"));
    if (c.avant) creerFichier("cache", *c.avant);
    std::string err;
    // The call is made under "CACHE" and must reach "cache" in lower case.
    EXPECT_EQ(plat::ajouterSiTermine(cheminWindows("CACHE"), "e\n", '\n', &err), c.resultat) << err;
    std::optional<std::string> apres;
    std::string contenu;
    // |apres| stays empty when the file cannot be read, which is how an absent file is told apart
    // from an empty one.
    if (plat::lireFichier(chemin("cache"), &contenu)) apres = contenu;
    EXPECT_EQ(apres, c.apres);
  }
  // The link is made before its target exists; once the target exists, an append through the link
  // is Echec and not Absent.
  fs::create_symlink(chemin("ailleurs"), chemin("lien"));
  creerFichier("ailleurs", "a\n");
  std::string err;
  EXPECT_EQ(plat::ajouterSiTermine(chemin("lien"), "e\n", '\n', &err), plat::ResultatAjout::Echec);
  EXPECT_FALSE(err.empty());
}

// An append never writes through a symbolic link (a journal that links to
// another file); a replace puts a file in the link's place and leaves the
// file it named alone.
TEST_F(Fichiers, LienSymboliqueJamaisEcritAuTravers) {
  creerDossier("Ailleurs");
  creerFichier("Ailleurs/Cible", "original");
  fs::create_symlink(chemin("Ailleurs/Cible"), chemin("Journal.log"));
  fs::create_symlink(chemin("Ailleurs/Absent"), chemin("Pendant.log"));
  fs::create_symlink(chemin("Ailleurs/Cible"), chemin("Praticien.par"));
  std::string err;
  EXPECT_FALSE(plat::ajouterAuFichier(chemin("Journal.log"), "ligne\n", &err));
  EXPECT_FALSE(err.empty());
  // A link whose target is missing is refused too, and the target is not created by the attempt.
  EXPECT_FALSE(plat::ajouterAuFichier(chemin("Pendant.log"), "ligne\n", &err));
  EXPECT_FALSE(fs::exists(chemin("Ailleurs/Absent")));
  EXPECT_TRUE(fs::is_symlink(chemin("Journal.log")));

  // Replacing through a link puts a regular file where the link was; the file the link named keeps
  // "original".
  ASSERT_TRUE(plat::remplacerFichier(chemin("Praticien.par"), "nouveau", &err)) << err;
  EXPECT_FALSE(fs::is_symlink(chemin("Praticien.par")));
  std::string contenu;
  ASSERT_TRUE(plat::lireFichier(chemin("Praticien.par"), &contenu, &err)) << err;
  EXPECT_EQ(contenu, "nouveau");
  ASSERT_TRUE(plat::lireFichier(chemin("Ailleurs/Cible"), &contenu, &err)) << err;
  EXPECT_EQ(contenu, "original");
}

// ---- Copy, rename, delete, folders ---------------------------------------------

TEST_F(Fichiers, CopierGardeDateEtMode) {
  std::string err;
  ASSERT_TRUE(plat::remplacerFichier(chemin("Source.hif"), "contenu", &err, 0640)) << err;
  const plat::Horodatage ancienne{981201845, 123456789};  // 2001-02-03
  ASSERT_TRUE(plat::fixerDateModification(chemin("Source.hif"), ancienne, &err)) << err;

  // The source is given in another case and in Windows form; with fail-if-exists set, the copy
  // goes to a new name.
  ASSERT_TRUE(plat::copierFichier(cheminWindows("SOURCE.HIF"), chemin("Copie.hif"), true, &err))
      << err;
  plat::Horodatage d;
  ASSERT_TRUE(plat::dateModification(chemin("Copie.hif"), &d, &err)) << err;
  // Both seconds and nanoseconds are carried over, so the copy's time matches to the nanosecond.
  EXPECT_EQ(d.secondes, ancienne.secondes);
  EXPECT_EQ(d.nanosecondes, ancienne.nanosecondes);
  EXPECT_EQ(droits("Copie.hif"), droits("Source.hif"));
  std::string contenu;
  ASSERT_TRUE(plat::lireFichier(chemin("Copie.hif"), &contenu, &err)) << err;
  EXPECT_EQ(contenu, "contenu");

  // Fail-if-exists refuses, even under another case; otherwise replaces.
  ASSERT_TRUE(plat::remplacerFichier(chemin("Copie.hif"), "autre", &err)) << err;
  err.clear();
  // "COPIE.HIF" resolves to the existing "Copie.hif", so fail-if-exists refuses it and the content
  // stays "autre".
  EXPECT_FALSE(plat::copierFichier(chemin("Source.hif"), chemin("COPIE.HIF"), true, &err));
  EXPECT_FALSE(err.empty());
  ASSERT_TRUE(plat::lireFichier(chemin("Copie.hif"), &contenu, &err)) << err;
  EXPECT_EQ(contenu, "autre");
  // With fail-if-exists off, the same copy replaces "Copie.hif" instead of creating a twin in
  // capitals.
  ASSERT_TRUE(plat::copierFichier(chemin("Source.hif"), chemin("COPIE.HIF"), false, &err)) << err;
  ASSERT_TRUE(plat::lireFichier(chemin("Copie.hif"), &contenu, &err)) << err;
  EXPECT_EQ(contenu, "contenu");
  EXPECT_EQ(entrees(), (std::vector<std::string>{"Copie.hif", "Source.hif"}));

  // A missing source fails and leaves no destination file behind.
  EXPECT_FALSE(plat::copierFichier(chemin("Absent"), chemin("X"), true, &err));
  EXPECT_FALSE(plat::existeFichier(chemin("X")));
}

TEST_F(Fichiers, DateModificationLocale) {
  std::string err;
  creerFichier("f");
  ASSERT_TRUE(plat::fixerDateModification(chemin("f"), {1700000000, 250000000}, &err)) << err;
  plat::DateHeure d;
  ASSERT_TRUE(plat::dateModificationLocale(chemin("f"), &d, &err)) << err;
  EXPECT_EQ(d.annee, 2023);
  EXPECT_EQ(d.mois, 11);
  // The 250000000 nanoseconds set above give 250000000 / 1000000 = 250 milliseconds.
  EXPECT_EQ(d.milli, 250);
  int64_t taille = 0;
  // "F" resolves to the file "f", whose size is 1: the default content "x" written by
  // creerFichier.
  ASSERT_TRUE(plat::tailleFichier(chemin("F"), &taille, &err)) << err;
  EXPECT_EQ(taille, 1);
  // The absent file makes the call return false; here it is given no output pointer.
  EXPECT_FALSE(plat::dateModification(chemin("absent"), nullptr, &err));
}

TEST_F(Fichiers, Renommer) {
  std::string err;
  creerFichier("a.par", "A");
  creerFichier("b.par", "B");
  // "B.PAR" resolves to the existing "b.par", so a rename that may not overwrite is refused and
  // "a.par" stays.
  EXPECT_FALSE(plat::renommerFichier(chemin("A.PAR"), chemin("B.PAR"), false, &err));
  EXPECT_FALSE(err.empty());
  EXPECT_TRUE(plat::existeFichier(chemin("a.par")));

  // With overwrite allowed, the content of "a" replaces that of "b" and only one name is left.
  ASSERT_TRUE(plat::renommerFichier(chemin("A.PAR"), chemin("B.PAR"), true, &err)) << err;
  std::string contenu;
  ASSERT_TRUE(plat::lireFichier(chemin("b.par"), &contenu, &err)) << err;
  EXPECT_EQ(contenu, "A");
  EXPECT_EQ(entrees(), std::vector<std::string>{"b.par"});

  // Only the case changes.
  ASSERT_TRUE(plat::renommerFichier(chemin("b.par"), chemin("B.PAR"), false, &err)) << err;
  EXPECT_EQ(entrees(), std::vector<std::string>{"B.PAR"});

  // Set aside into another folder, Windows separators.
  creerDossier("Archive");
  // Both paths are in Windows form; "ARCHIVE" resolves to the folder "Archive", and the new last
  // part is kept as given.
  ASSERT_TRUE(
      plat::renommerFichier(cheminWindows("b.par"), cheminWindows("ARCHIVE\\b.pa_"), false, &err))
      << err;
  EXPECT_EQ(entrees("Archive"), std::vector<std::string>{"b.pa_"});

  EXPECT_FALSE(plat::renommerFichier(chemin("absent"), chemin("x"), false, &err));
}

TEST_F(Fichiers, SupprimerFichierEtDossier) {
  std::string err;
  creerFichier("F.txt");
  creerDossier("D");
  // supprimerFichier refuses a folder, and the folder is still there afterwards.
  EXPECT_FALSE(plat::supprimerFichier(chemin("d"), &err));  // a folder
  EXPECT_TRUE(plat::existeDossier(chemin("D")));
  ASSERT_TRUE(plat::supprimerFichier(chemin("f.TXT"), &err)) << err;
  EXPECT_FALSE(plat::existeFichier(chemin("F.txt")));
  // A second delete of a file that is already gone returns false.
  EXPECT_FALSE(plat::supprimerFichier(chemin("F.txt"), &err));
  ASSERT_TRUE(plat::supprimerDossier(chemin("d"), &err)) << err;
  EXPECT_TRUE(entrees().empty());
}

// A caller can tell a name that was not there from a deletion that failed.
TEST_F(Fichiers, SupprimerFichierDistingueAbsentDeEchec) {
  creerFichier("Present.par");
  creerFichier("Verrou");
  creerFichier("Fichier");
  creerDossier("Dossier");
  struct Cas {
    const char* id;
    std::string nom;
    // |panne|, |rang| and |code| are set only for the two injected cases; the other cases run with
    // a default PanneFichiers.
    int panne;  // errno of a failed unlink, 0 for none
    bool supprime;
    bool absent;
  };
  // A missing name, a missing parent or a parent that is a file all count as absent, while a
  // folder or an injected unlink error is a failure with |absent| false.
  const Cas cas[] = {
      {"present", "present.PAR", 0, true, false},
      {"absent", "Absent.par", 0, false, true},
      {"dossier parent absent", "Absent/x.par", 0, false, true},
      {"parent est un fichier", "Fichier/x.par", 0, false, true},
      {"dossier", "Dossier", 0, false, false},
      {"refuse", "Verrou", EACCES, false, false},
      {"erreur d'entree-sortie", "Verrou", EIO, false, false},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    plat::PanneFichiers p;
    if (c.panne != 0) {
      p.effet = plat::PanneFichiers::Effet::Echec;
      p.rang = 1;
      p.code = c.panne;
    }
    // The guard is built inside the loop body and destroyed at the end of each pass, so a case's
    // injected fault does not carry into the next one.
    plat::PorteePanneFichiers portee(p);
    std::string err;
    // |absent| starts opposite to the expected value, so the check below proves that the call
    // wrote it.
    bool absent = !c.absent;
    EXPECT_EQ(plat::supprimerFichier(cheminWindows(c.nom), &err, &absent), c.supprime) << err;
    EXPECT_EQ(absent, c.absent);
    EXPECT_EQ(err.empty(), c.supprime);
  }
  // Both injected failures left "Verrou" in place, so the file is still there after the loop.
  EXPECT_TRUE(plat::existeFichier(chemin("Verrou")));
}

TEST_F(Fichiers, CreerDossier) {
  std::string err;
  // Without the recursive flag, creating A\B\C fails because A and B do not exist yet.
  EXPECT_FALSE(plat::creerDossier(cheminWindows("A\\B\\C"), false, &err));
  ASSERT_TRUE(plat::creerDossier(cheminWindows("A\\B\\C"), true, &err)) << err;
  EXPECT_TRUE(plat::existeDossier(chemin("A/B/C")));
  // Each folder made on the way gets owner-only rights, shown here on the parent B.
  EXPECT_EQ(droits("A/B"), fs::perms::owner_all);
  // Existing (under another case) is not an error, and creates no twin.
  ASSERT_TRUE(plat::creerDossier(cheminWindows("a\\b\\c\\D"), true, &err)) << err;
  EXPECT_EQ(entrees("A/B/C"), std::vector<std::string>{"D"});
  EXPECT_EQ(entrees(), std::vector<std::string>{"A"});
  // A file in the way.
  creerFichier("F");
  err.clear();
  EXPECT_FALSE(plat::creerDossier(chemin("F"), false, &err));
  EXPECT_FALSE(err.empty());
  // Even a recursive create fails when a file stands where a parent folder should be.
  EXPECT_FALSE(plat::creerDossier(chemin("F/G"), true, &err));
}

// ---- The module's folders ------------------------------------------------------

TEST_F(Fichiers, DossierModuleEtWindows) {
  const char* ancienHome = std::getenv("QUORVANE_HOME");
  const char* ancienWin = std::getenv("QUORVANE_WINDIR");
  // The old values are copied, since a pointer returned by getenv may no longer be valid once
  // setenv changes the environment.
  std::string sauveHome = ancienHome ? ancienHome : "", sauveWin = ancienWin ? ancienWin : "";

  const std::string home = chemin("maison/quorvane");
  // The value ends with '/', and dossierModule returns it without that slash, creating the folder
  // with owner-only rights.
  setenv("QUORVANE_HOME", (home + "/").c_str(), 1);
  unsetenv("QUORVANE_WINDIR");
  EXPECT_EQ(plat::dossierModule(), home);
  EXPECT_TRUE(plat::existeDossier(home));
  EXPECT_EQ(droits("maison/quorvane"), fs::perms::owner_all);
  // With QUORVANE_WINDIR unset, dossierWindows falls back to the module's folder.
  EXPECT_EQ(plat::dossierWindows(), home);
  setenv("QUORVANE_WINDIR", chemin("win").c_str(), 1);
  EXPECT_EQ(plat::dossierWindows(), chemin("win"));

  // Without QUORVANE_HOME: under HOME.
  unsetenv("QUORVANE_HOME");
  const char* ancienHOME = std::getenv("HOME");
  std::string sauveHOME = ancienHOME ? ancienHOME : "";
  setenv("HOME", chemin("h").c_str(), 1);
  // Without QUORVANE_HOME, the folder is HOME followed by .local/share/quorvane, and it is
  // created.
  EXPECT_EQ(plat::dossierModule(), chemin("h/.local/share/quorvane"));
  EXPECT_TRUE(plat::existeDossier(chemin("h/.local/share/quorvane")));

  setenv("HOME", sauveHOME.c_str(), 1);
  // QUORVANE_HOME is put back only if it was set before; otherwise it stays unset, as it was.
  if (ancienHome) setenv("QUORVANE_HOME", sauveHome.c_str(), 1);
  if (ancienWin)
    setenv("QUORVANE_WINDIR", sauveWin.c_str(), 1);
  else
    unsetenv("QUORVANE_WINDIR");
}

}  // namespace
