// Tests of the profile-string layer: the parser as a document, the file
// functions (cuts, integers, writes, where lines land, refusals), freshness
// against outside rewrites (including the same-size rewrite inside one
// timestamp tick), two writer processes on one file, and the qvprofile tool.
#include "platform/profil.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/texte.h"

// posix_spawn takes the environment array explicitly, so the children started by lancer inherit
// this process's environment through this declaration.
extern char** environ;

namespace {

using namespace plat::litteraux;
using Strings = std::vector<std::string>;

// Copies a string_view into a std::string, so the results of the literal suffix can sit in the
// std::string fields of the case tables and be compared with EXPECT_EQ.
std::string w(std::string_view s) {
  return std::string(s);
}

// Each test gets a fresh private directory from mkdtemp and an empty profile cache, so no cached
// parse or file from another test can answer a lookup.
class Profil : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the trailing XXXXXX in place, which is why the template is a mutable
    // std::string handed over through data().
    std::string modele = (std::filesystem::temp_directory_path() / "qvprofil.XXXXXX").string();
    ASSERT_NE(::mkdtemp(modele.data()), nullptr);
    dir_ = modele;
    // The cache is emptied before the test starts and again in TearDown, so both ends of a test
    // are covered.
    plat::viderCacheProfils();
  }
  void TearDown() override {
    // Resets the signature reader that the freshness tests replace with signatureFigee, so a
    // frozen signature cannot leak into the tests that run after them.
    plat::remplacerLecteurSignatureProfil(nullptr);
    plat::viderCacheProfils();
    // Uses the error_code overload so a failed removal is ignored instead of throwing out of
    // TearDown.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // dir_ has no trailing slash, so one "/" is added here, and nom may itself hold a subfolder such
  // as "Ailleurs/Cible.ini".
  std::string chemin(const std::string& nom) const { return dir_ + "/" + nom; }

  // Writes |octets| as another program would: in place, no rename.
  static void ecrireBrut(const std::string& p, const std::string& octets) {
    // trunc drops any longer old content, so the file holds exactly octets afterwards.
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << octets;
  }
  // When the file is missing, nothing is copied and the result is an empty string; the two-process
  // test relies on this to tell an absent file from one that has content.
  static std::string lireBrut(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // access follows symbolic links, so a dangling link counts as absent here.
  static bool existe(const std::string& p) { return ::access(p.c_str(), F_OK) == 0; }

  // Set in SetUp and removed with everything under it in TearDown.
  std::string dir_;
};

// ---- Parser -----------------------------------------------------------------

TEST(DocumentProfil, TableDeRecherche) {
  // In each case a text is parsed and one section/key pair is looked up; nullopt in attendu means
  // valeur must return nullptr.
  struct Cas {
    const char* id;
    std::string texte;
    std::string section, cle;
    std::optional<std::string> attendu;
  };
  // The base text uses CRLF line ends and accented names, so the accented cases also check that
  // case folding covers letters beyond ASCII.
  const std::string base = w("[Général]\r\nClé=un\r\nÉtat=été\r\n"_w);
  const Cas cas[] = {
      {"exact", base, w("Général"_w), w("Clé"_w), w("un")},
      {"upper accented section", base, w("GÉNÉRAL"_w), w("clé"_w), w("un")},
      {"upper accented key", base, w("général"_w), w("CLÉ"_w), w("un")},
      {"value bytes kept", base, w("Général"_w), w("état"_w), w("été"_w)},
      {"accents è ê à ç", w("[Fenêtre]\r\nàçè=1\r\n"_w), w("FENÊTRE"_w), w("ÀÇÈ"_w), w("1")},
      {"no accent is another name", base, "General", w("Clé"_w), std::nullopt},
      {"missing key", base, w("Général"_w), "Autre", std::nullopt},
      {"missing section", base, "Autre", w("Clé"_w), std::nullopt},
      {"blanks around names and value", " [ Sec ] \n\t Cle \t=\t a b \t\n", "sec", "cle", w("a b")},
      {"blanks around lookup names", "[Sec]\nCle=1\n", " Sec\t", " Cle ", w("1")},
      {"double quotes", "[S]\nk=\" a \"\n", "S", "k", w(" a ")},
      {"single quotes", "[S]\nk='x'\n", "S", "k", w("x")},
      {"unmatched quotes kept", "[S]\nk=\"x'\n", "S", "k", w("\"x'")},
      {"lone quote kept", "[S]\nk=\"\n", "S", "k", w("\"")},
      {"one pair only", "[S]\nk=\"\"x\"\"\n", "S", "k", w("\"x\"")},
      {"empty value", "[S]\nk=\n", "S", "k", w("")},
      {"value with =", "[S]\nk=a=b\n", "S", "k", w("a=b")},
      {"first duplicate key wins", "[S]\nk=1\nK=2\n", "S", "k", w("1")},
      {"first duplicate section wins", "[S]\na=1\n[s]\na=2\nb=3\n", "S", "a", w("1")},
      {"keys of a duplicate are unseen", "[S]\na=1\n[s]\nb=3\n", "S", "b", std::nullopt},
      {"LF only", "[S]\nk=v\n", "S", "k", w("v")},
      {"CRLF", "[S]\r\nk=v\r\n", "S", "k", w("v")},
      {"no final end of line", "[S]\r\nk=v", "S", "k", w("v")},
      {"comment is no key", "[S]\n;k=v\n", "S", ";k", std::nullopt},
      {"line without = is no key", "[S]\nk\n", "S", "k", std::nullopt},
      {"key before any section", "k=v\n[S]\n", "S", "k", std::nullopt},
      {"text after ] ignored", "[S] ; note\nk=v\n", "S", "k", w("v")},
      {"[ without ] is a key line", "[S]\n[x=1\n", "S", "[x", w("1")},
      {"CR inside a line stays", "[S]\nk=a\rb\r\n", "S", "k", w("a\rb")},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    plat::DocumentProfil d = plat::DocumentProfil::analyser(c.texte);
    const std::string* v = d.valeur(c.section, c.cle);
    // Asserting first ends the iteration on a mismatch, so *c.attendu below is only dereferenced
    // when both sides are present.
    ASSERT_EQ(v != nullptr, c.attendu.has_value());
    if (v) {
      EXPECT_EQ(*v, *c.attendu);
    }
  }
}

// Sections come in order of first appearance and a duplicate header ([ZETA]) is not listed again;
// in Zeta, the commented ;c, the bare x, the repeated B and the d under the duplicate header are
// all left out, which leaves {"b", "A"}.
TEST(DocumentProfil, ListesDansLOrdreDuFichierUneFoisChacune) {
  plat::DocumentProfil d = plat::DocumentProfil::analyser(
      "k0=v\n[Zeta]\nb=1\n;c=2\nA=3\nB=4\nx\n[Alpha]\n[ZETA]\nd=5\n[Été]\n"_w);
  EXPECT_EQ(d.sections(), (Strings{"Zeta", "Alpha", w("Été"_w)}));
  EXPECT_EQ(d.cles("zeta"), (Strings{"b", "A"}));
  EXPECT_TRUE(d.cles("Alpha").empty());
  EXPECT_TRUE(d.sectionExiste("alpha"));
  EXPECT_TRUE(d.sectionExiste("ÉTÉ"_w));
  EXPECT_FALSE(d.sectionExiste("Beta"));
}

// Every line comes back byte for byte (comment, indented key with quotes, the line without '=',
// the blank line), LF becomes CRLF, and the final [T] without an end of line gets one.
TEST(DocumentProfil, SerialiserGardeLesLignesEtEcritCrlf) {
  const std::string texte =
      w("; en-tête\n[S]\n  Clé = \"v\" ; pas un commentaire\nbizarre\n\n[T]"_w);
  plat::DocumentProfil d = plat::DocumentProfil::analyser(texte);
  EXPECT_EQ(d.serialiser(),
            "; en-tête\r\n[S]\r\n  Clé = \"v\" ; pas un commentaire\r\nbizarre\r\n\r\n[T]\r\n"_w);
}

// Both k=1 and K=2 in the first [S] go, while k=4 in [T] stays; the second call finds nothing left
// and returns false.
TEST(DocumentProfil, SupprimerUneCleRetireChaqueCopieDeLaSectionVue) {
  plat::DocumentProfil d = plat::DocumentProfil::analyser("[S]\nk=1\nK=2\nj=3\n[T]\nk=4\n");
  EXPECT_TRUE(d.supprimerCle("s", "k"));
  EXPECT_EQ(d.valeur("S", "k"), nullptr);  // the second copy does not surface
  EXPECT_EQ(*d.valeur("T", "k"), "4");
  EXPECT_FALSE(d.supprimerCle("S", "k"));
  EXPECT_EQ(d.serialiser(), "[S]\r\nj=3\r\n[T]\r\nk=4\r\n");
}

// Both [B] and its duplicate [b] are removed with their keys; the expected text also has no blank
// line after c=1, so the file no longer ends in blank lines.
TEST(DocumentProfil, SupprimerUneSectionRetireSesDoublonsEtLesBlancsQuiSuivent) {
  plat::DocumentProfil d =
      plat::DocumentProfil::analyser("[A]\na=1\n\n[B]\nb=1\n\n[C]\nc=1\n\n[b]\nb=2\n\n");
  EXPECT_TRUE(d.supprimerSection("B"));
  EXPECT_FALSE(d.sectionExiste("b"));
  EXPECT_EQ(d.serialiser(), "[A]\r\na=1\r\n\r\n[C]\r\nc=1\r\n");
  EXPECT_FALSE(d.supprimerSection("B"));
}

// ---- Reads ------------------------------------------------------------------

TEST_F(Profil, ValeurCoupeeATailleMoinsUn) {
  // The value abcdef is six bytes long; taille acts as a buffer size that includes a terminator,
  // so at most taille-1 bytes come back.
  const std::string f = chemin("cut.ini");
  ecrireBrut(f, "[S]\r\nk=abcdef\r\n");
  struct Cas {
    const char* id;
    std::string cle, defaut;
    std::size_t taille;
    std::string attendu;
  };
  // Worked values: taille 5 keeps 4 bytes (abcd) and taille 7 keeps all 6. The default is cut the
  // same way (xyz with 3 gives xy) and loses its trailing blanks but keeps its leading one.
  const Cas cas[] = {
      {"size 0", "k", "", 0, ""},
      {"size 1", "k", "", 1, ""},
      {"size len-1", "k", "", 5, "abcd"},
      {"size len", "k", "", 6, "abcde"},
      {"size len+1", "k", "", 7, "abcdef"},
      {"size len+2", "k", "", 8, "abcdef"},
      {"default cut too", "absent", "xyz", 3, "xy"},
      {"default trailing blanks dropped", "absent", " d \t ", 100, " d"},
      {"default not cut at len+1", "absent", "xyz", 4, "xyz"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(plat::lireProfil(f, "S", c.cle, c.defaut, c.taille), c.attendu);
  }
}

// All cases go into one file as k0, k1, and so on, and are read back as section "s" and key "K"
// plus the index, so each lookup also checks case-insensitive names.
TEST_F(Profil, TableDEntiers) {
  const std::string f = chemin("int.ini");
  struct Cas {
    const char* id;
    std::string valeur;
    int attendu;
  };
  // Digits are read after an optional sign and stop at the first other character, which is why
  // 0x1F gives 0; no digits, or a value outside int, gives the default -1.
  const Cas cas[] = {
      {"plain", "42", 42},
      {"negative", "-17", -17},
      {"plus sign", "+5", 5},
      {"trailing text ignored", "12abc", 12},
      {"blanks trimmed", "  7  ", 7},
      {"quoted", "\"9\"", 9},
      {"not numeric", "abc", -1},
      {"empty", "", -1},
      {"sign alone", "-", -1},
      {"blank after sign", "- 5", -1},
      {"max", "2147483647", INT_MAX},
      {"min", "-2147483648", INT_MIN},
      {"above max", "2147483648", -1},
      {"far above max", "99999999999999999999999", -1},
      {"hex is decimal 0", "0x1F", 0},
  };
  std::string contenu = "[S]\r\n";
  for (std::size_t i = 0; i < std::size(cas); ++i) {
    contenu += "k" + std::to_string(i) + "=" + cas[i].valeur + "\r\n";
  }
  ecrireBrut(f, contenu);
  for (std::size_t i = 0; i < std::size(cas); ++i) {
    SCOPED_TRACE(cas[i].id);
    EXPECT_EQ(plat::lireProfilEntier(f, "s", "K" + std::to_string(i), -1), cas[i].attendu);
  }
  // A missing key and a missing file both return the caller's default unchanged.
  EXPECT_EQ(plat::lireProfilEntier(f, "S", "absent", 33), 33);
  EXPECT_EQ(plat::lireProfilEntier(chemin("absent.ini"), "S", "k0", 34), 34);
}

// A missing file behaves as an empty profile: defaults for reads and empty lists.
TEST_F(Profil, UnFichierAbsentDonneLesDefauts) {
  const std::string f = chemin("absent.ini");
  EXPECT_EQ(plat::lireProfil(f, "S", "k", "défaut"_w, 100), w("défaut"_w));
  EXPECT_FALSE(plat::chercherProfil(f, "S", "k"));
  EXPECT_TRUE(plat::sectionsProfil(f).empty());
  EXPECT_TRUE(plat::clesProfil(f, "S").empty());
  EXPECT_FALSE(plat::sectionProfilExiste(f, "S"));
  // A folder is no profile file.
  EXPECT_EQ(plat::lireProfil(dir_, "S", "k", "d", 100), "d");
}

// The backslash separator and a different letter case still reach the existing Réglages.INI; the
// write lands in that same file instead of creating a second one, with j=w added after k=v.
TEST_F(Profil, UnCheminWindowsTrouveLeFichierSansCasse) {
  ecrireBrut(chemin(w("Réglages.INI"_w)), "[S]\r\nk=v\r\n");
  EXPECT_EQ(plat::lireProfil(dir_ + w("\\RÉGLAGES.ini"_w), "S", "k", "", 100), "v");
  std::string err;
  ASSERT_TRUE(plat::ecrireProfil(dir_ + w("\\réglages.ini"_w), "S", "j", "w", &err)) << err;
  EXPECT_EQ(lireBrut(chemin(w("Réglages.INI"_w))), "[S]\r\nk=v\r\nj=w\r\n");
}

// A file saved by an editor with a UTF-8 byte-order mark: the mark does not
// hide the first section; UTF-8 text reads as the Windows-1252 the module
// uses; a write keeps the mark and the file's encoding.
TEST_F(Profil, LaMarqueDOrdreUtf8NeCachePasLaPremiereSection) {
  // The UTF-8 byte-order mark placed before each file's first section.
  const std::string bom = "\xEF\xBB\xBF";
  struct Cas {
    const char* id;
    std::string avant;    // the file's bytes
    std::string section;  // Windows-1252
    std::string attendu;  // value of Mode in |section|
    std::string apres;    // the bytes after writing Nom=Élodie into |section|
  };
  // After the mark, the content is plain ASCII, then UTF-8 with accents, then bytes that are not
  // valid UTF-8; only the first two keep the mark after a write.
  const Cas cas[] = {
      {"ascii", bom + "[PS]\r\nMode=1\r\n", "PS", "1",
       bom + "[PS]\r\nMode=1\r\nNom=\xC3\x89lodie\r\n"},
      {"utf-8", bom + "[Param\xC3\xA8tres]\r\nMode=Cl\xC3\xA9\r\n[Autre]\r\nx=1\r\n",
       w("Paramètres"_w), w("Clé"_w),
       bom + "[Param\xC3\xA8tres]\r\nMode=Cl\xC3\xA9\r\nNom=\xC3\x89lodie\r\n[Autre]\r\nx=1\r\n"},
      // Bytes that are not UTF-8 after the mark are taken as they are, and
      // the file is then written as the module writes it.
      {"pas utf-8", bom + "[Param\xE8tres]\r\nMode=Cl\xE9\r\n", w("Paramètres"_w), w("Clé"_w),
       "[Param\xE8tres]\r\nMode=Cl\xE9\r\nNom=\xC9lodie\r\n"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    // The same path is reused in every case and rewritten in place, so the cache is emptied to
    // make each case start from the new bytes.
    const std::string f = chemin("Quorvane.ini");
    ecrireBrut(f, c.avant);
    plat::viderCacheProfils();
    EXPECT_EQ(plat::lireProfil(f, c.section, "Mode", "absent", 100), c.attendu);
    // The first listed section must equal the plain name, so the mark is not glued to the front of
    // it.
    EXPECT_EQ(plat::sectionsProfil(f).front(), c.section);
    std::string err;
    ASSERT_TRUE(plat::ecrireProfil(f, c.section, "Nom", "Élodie"_w, &err)) << err;
    EXPECT_EQ(lireBrut(f), c.apres);
    // Whatever the storage encoding, the value reads back in the module's encoding.
    EXPECT_EQ(plat::lireProfil(f, c.section, "Nom", "", 100), w("Élodie"_w));
  }
}

// A FIFO (or any file that is not a regular one) where a profile is expected
// reads as missing and refuses writes, without waiting for a writer to open
// it. |f| runs on a thread of its own; when it blocks, the test opens the
// FIFO for writing once to free it, and fails.
TEST_F(Profil, UneFifoEstRefuseeSansBloquer) {
  // A FIFO named like a profile file; opening it for reading or writing can block until a peer
  // opens the other end.
  const std::string fifo = chemin("Param.par");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Cas {
    const char* id;
    std::function<bool()> f;  // true when the result is the expected one
  };
  const Cas cas[] = {
      {"lecture",
       [&] { return plat::lireProfil(fifo, "Return", "Code", "absent", 100) == "absent"; }},
      {"sections", [&] { return plat::sectionsProfil(fifo).empty(); }},
      {"ecriture",
       [&] {
         std::string err;
         return !plat::ecrireProfil(fifo, "Return", "Code", "E", &err) && !err.empty();
       }},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    plat::viderCacheProfils();
    // launch::async runs c.f on a new thread, so a blocked open stalls that thread and not the
    // test.
    auto fin = std::async(std::launch::async, c.f);
    // Five seconds is the limit before the call is taken to be blocked on the FIFO.
    if (fin.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ADD_FAILURE() << "blocked on the FIFO";
      // O_NONBLOCK keeps this open from blocking the test itself; if it fails, the result is
      // ignored.
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
    // get() waits for the thread to finish, so the next case never runs while the previous one is
    // still using the FIFO.
    EXPECT_TRUE(fin.get());
  }
  struct stat st;
  // lstat confirms that the path is still a FIFO, so no write replaced it with a regular file.
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// ---- Writes -----------------------------------------------------------------

// A profile that is a symbolic link is never written through: the file it
// names stays as it was, and no file appears where a dangling one points.
TEST_F(Profil, UnLienSymboliqueNEstJamaisTraverseEnEcriture) {
  // cible is a real file in a subfolder; lien points to it, and pendant points to a file that does
  // not exist.
  ASSERT_EQ(::mkdir(chemin("Ailleurs").c_str(), 0700), 0);
  const std::string cible = chemin("Ailleurs/Cible.ini");
  const std::string original = "[Return]\r\nCode=ancien\r\n[Autre]\r\nx=1\r\n";
  ecrireBrut(cible, original);
  const std::string lien = chemin("Param.par"), pendant = chemin("Pendant.par");
  ASSERT_EQ(::symlink(cible.c_str(), lien.c_str()), 0);
  ASSERT_EQ(::symlink(chemin("Ailleurs/Absent.ini").c_str(), pendant.c_str()), 0);
  struct Cas {
    const char* id;
    std::function<bool(const std::string& f, std::string* err)> ecrire;
  };
  // The three write operations (set a key, remove a key, remove a section) must each refuse both
  // links.
  const Cas cas[] = {{"ecrire",
                      [](const std::string& f, std::string* err) {
                        return plat::ecrireProfil(f, "Return", "Code", "E", err);
                      }},
                     {"supprimer une cle",
                      [](const std::string& f, std::string* err) {
                        return plat::supprimerCleProfil(f, "Return", "Code", err);
                      }},
                     {"supprimer une section", [](const std::string& f, std::string* err) {
                        return plat::supprimerSectionProfil(f, "Autre", err);
                      }}};
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    // Each write is tried through the link to a real file and through the dangling one.
    for (const std::string& f : {lien, pendant}) {
      SCOPED_TRACE(f);
      std::string err;
      EXPECT_FALSE(c.ecrire(f, &err));
      EXPECT_FALSE(err.empty());
      struct stat st;
      // lstat, not stat, so the check looks at the link itself: it must still be a link and not
      // replaced by a regular file.
      ASSERT_EQ(::lstat(f.c_str(), &st), 0);
      EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
    // The target's bytes are unchanged and no file appeared at the dangling link's destination,
    // after every case.
    EXPECT_EQ(lireBrut(cible), original);
    EXPECT_FALSE(existe(chemin("Ailleurs/Absent.ini")));
  }
  // Reading through the link is still allowed.
  EXPECT_EQ(plat::lireProfil(lien, "Return", "Code", "", 100), "ancien");
}

TEST_F(Profil, EcrireCreeUnFichierPriveEtLeRelit) {
  const std::string f = chemin("neuf.par");
  std::string err;
  // The file does not exist before this write, so this exercises creation.
  ASSERT_TRUE(plat::ecrireProfil(f, "Données"_w, "Clé"_w, "€ à 5"_w, &err)) << err;
  EXPECT_EQ(lireBrut(f), "[Données]\r\nClé=€ à 5\r\n"_w);  // Windows-1252 bytes as given
  struct stat st;
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  // Masking with 07777 drops the file-type bits, leaving only the permission bits to compare.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(plat::lireProfil(f, "DONNÉES"_w, "CLÉ"_w, "", 100), w("€ à 5"_w));
  // No temporary file is left beside it.
  int entrees = 0;
  // Counting the entries of the test directory proves that the write left nothing beside neuf.par.
  for (const auto& e : std::filesystem::directory_iterator(dir_)) {
    (void)e;
    ++entrees;
  }
  EXPECT_EQ(entrees, 1);
}

// The file starts with mode 0640, which differs from the 0600 a newly created file gets in the
// test above, so the check shows the existing mode was carried over.
TEST_F(Profil, UneReecritureGardeLeModeDuFichierExistant) {
  const std::string f = chemin("mode.ini");
  ecrireBrut(f, "[S]\r\n");
  ASSERT_EQ(::chmod(f.c_str(), 0640), 0);
  std::string err;
  ASSERT_TRUE(plat::ecrireProfil(f, "S", "k", "v", &err)) << err;
  struct stat st;
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(Profil, UnDossierAbsentEchoueEtNeCreeRien) {
  // The parent folder does not exist; the write must fail and must not create it.
  const std::string f = chemin("absent/f.ini");
  std::string err;
  EXPECT_FALSE(plat::ecrireProfil(f, "S", "k", "v", &err));
  EXPECT_FALSE(err.empty());
  EXPECT_FALSE(existe(chemin("absent")));
}

// An empty value is stored as "k=" and counts as present: chercherProfil gives "" instead of
// nullopt, and lireProfil gives "" instead of the default.
TEST_F(Profil, UneValeurVideNEstPasUneSuppression) {
  const std::string f = chemin("vide.ini");
  std::string err;
  ASSERT_TRUE(plat::ecrireProfil(f, "S", "k", "", &err)) << err;
  EXPECT_EQ(lireBrut(f), "[S]\r\nk=\r\n");
  EXPECT_EQ(plat::chercherProfil(f, "S", "k"), std::optional<std::string>(""));
  EXPECT_EQ(plat::lireProfil(f, "S", "k", "défaut"_w, 100), "");
  EXPECT_EQ(plat::clesProfil(f, "S"), Strings{"k"});

  // The delete matches names without regard to case ("s"/"K"), and only the key line goes, leaving
  // the section header.
  ASSERT_TRUE(plat::supprimerCleProfil(f, "s", "K", &err)) << err;
  EXPECT_EQ(lireBrut(f), "[S]\r\n");
  EXPECT_FALSE(plat::chercherProfil(f, "S", "k"));
  EXPECT_EQ(plat::lireProfil(f, "S", "k", "défaut"_w, 100), w("défaut"_w));
  EXPECT_TRUE(plat::clesProfil(f, "S").empty());
  EXPECT_TRUE(plat::sectionProfilExiste(f, "S"));  // a section with no keys still exists

  // lireBrut gives "" both for an empty file and for a missing one, so this only checks that no
  // bytes remain.
  ASSERT_TRUE(plat::supprimerSectionProfil(f, "S", &err)) << err;
  EXPECT_FALSE(plat::sectionProfilExiste(f, "S"));
  EXPECT_EQ(lireBrut(f), "");
}

TEST_F(Profil, SupprimerDansUnFichierAbsentNeCreeRien) {
  // Deleting from a missing file succeeds, because there is nothing to remove, and the file is not
  // created.
  const std::string f = chemin("absent.ini");
  std::string err;
  EXPECT_TRUE(plat::supprimerCleProfil(f, "S", "k", &err)) << err;
  EXPECT_TRUE(plat::supprimerSectionProfil(f, "S", &err)) << err;
  EXPECT_FALSE(existe(f));
}

// Where each write lands: a new key after the last non-blank line of its
// section (so after a trailing comment, before the blank separator); an
// existing key in its place with the file's spelling of its name; a new
// section at the end after a blank line. Untouched lines keep their bytes.
TEST_F(Profil, OuVontLesEcritures) {
  // The initial text uses LF, a duplicate [a] at the end, and a key written with blanks around it;
  // every line comes back with CRLF.
  const std::string f = chemin("place.ini");
  ecrireBrut(f, w("; réglages\n[A]\na1=1\n  Clé = ancien \n; fin de A\n\n[B]\nb1=1\n\n\n"
                  "[a]\nperdu=1\n"_w));
  std::string err;
  // Lowercase "a" targets the first [A], not the duplicate [a], and a2 goes after "; fin de A",
  // before the blank line.
  ASSERT_TRUE(plat::ecrireProfil(f, "a", "a2", "2", &err)) << err;
  // The existing "  Clé = ancien " line is replaced in place as "Clé=nouveau": the file's spelling
  // of the name is kept and the surrounding blanks are dropped.
  ASSERT_TRUE(plat::ecrireProfil(f, "A", "CLÉ"_w, "nouveau", &err)) << err;
  // b2 goes right after b1, before the two blank lines that separate [B] from [a].
  ASSERT_TRUE(plat::ecrireProfil(f, "B", "b2", "2", &err)) << err;
  // The new section [C] is appended at the end after one blank line.
  ASSERT_TRUE(plat::ecrireProfil(f, "C", "c1", "1", &err)) << err;
  EXPECT_EQ(lireBrut(f),
            "; réglages\r\n[A]\r\na1=1\r\nClé=nouveau\r\n; fin de A\r\na2=2\r\n\r\n"
            "[B]\r\nb1=1\r\nb2=2\r\n\r\n\r\n[a]\r\nperdu=1\r\n\r\n[C]\r\nc1=1\r\n"_w);
  // A duplicate section is not where keys go; a new key in the last section
  // goes before the trailing blank lines.
  ecrireBrut(f, "[X]\r\nx=1\r\n\r\n");
  ASSERT_TRUE(plat::ecrireProfil(f, "X", "y", "2", &err)) << err;
  EXPECT_EQ(lireBrut(f), "[X]\r\nx=1\r\ny=2\r\n\r\n");
}

// Through the file functions, the listings follow the same rules as the document: first-appearance
// order, duplicate sections and keys skipped, and a section with no keys still exists.
TEST_F(Profil, ListesParLesFichiers) {
  const std::string f = chemin("listes.ini");
  ecrireBrut(f, "[Un]\nb=1\na=2\nB=3\n[Deux]\n[Trois]\nz=1\n[UN]\nc=4\n");
  EXPECT_EQ(plat::sectionsProfil(f), (Strings{"Un", "Deux", "Trois"}));
  EXPECT_EQ(plat::clesProfil(f, "un"), (Strings{"b", "a"}));
  EXPECT_TRUE(plat::clesProfil(f, "Deux").empty());
  EXPECT_TRUE(plat::sectionProfilExiste(f, "deux"));
  EXPECT_FALSE(plat::sectionProfilExiste(f, "Quatre"));
}

TEST_F(Profil, NomsEtValeursRefusesNEcriventRien) {
  struct Cas {
    const char* id;
    std::string section, cle, valeur;
  };
  // Each name or value would break the line structure if written. The " [k" case shows that
  // leading blanks are passed over before a name's first character is checked.
  const Cas cas[] = {
      {"value with LF", "S", "k", "a\nb"},
      {"value with CR", "S", "k", "a\rb"},
      {"value with NUL", "S", "k", std::string("a\0b", 3)},
      {"section with ]", "S]", "k", "v"},
      {"section with =", "S=1", "k", "v"},
      {"section with LF", "S\n", "k", "v"},
      {"section with CR", "S\r", "k", "v"},
      {"key with ]", "S", "k]", "v"},
      {"key with =", "S", "k=", "v"},
      {"key with LF", "S", "k\n", "v"},
      {"key with CR", "S", "\rk", "v"},
      {"key starting with [", "S", " [k", "v"},
      {"key starting with ;", "S", ";k", "v"},
  };
  const std::string f = chemin("refus.ini");
  const std::string avant = "[S]\r\nk=v\r\n";
  ecrireBrut(f, avant);
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    std::string err;
    EXPECT_FALSE(plat::ecrireProfil(f, c.section, c.cle, c.valeur, &err));
    EXPECT_FALSE(err.empty());
    // The file keeps exactly its original bytes after each refusal.
    EXPECT_EQ(lireBrut(f), avant);
    // Nor a file created.
    err.clear();
    // The refusal happens before any file is created, even when the target does not exist yet.
    EXPECT_FALSE(plat::ecrireProfil(chemin("jamais.ini"), c.section, c.cle, c.valeur, &err));
    EXPECT_FALSE(existe(chemin("jamais.ini")));
  }
  std::string err;
  // Deletions with invalid names are refused as well, and change nothing.
  EXPECT_FALSE(plat::supprimerCleProfil(f, "S", "k\n", &err));
  EXPECT_FALSE(plat::supprimerSectionProfil(f, "S]", &err));
  EXPECT_EQ(lireBrut(f), avant);
}

// ---- Freshness --------------------------------------------------------------

// Replaces the file's bytes in place, as a program that opens it for writing
// would, keeping its inode.
void reecrireSurPlace(const std::string& p, const std::string& octets) {
  // No O_CREAT, so the file must already exist; O_TRUNC keeps the same inode, unlike a rename.
  int fd = ::open(p.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  // ASSERT in a void helper only returns from the helper; the calling test goes on.
  ASSERT_EQ(::write(fd, octets.data(), octets.size()), static_cast<ssize_t>(octets.size()));
  ::close(fd);
}

TEST_F(Profil, VoitLesChangementsDuDehors) {
  const std::string f = chemin("frais.ini");
  ecrireBrut(f, "[S]\r\nk=AAAA\r\n");
  // This first read fills the cache entry that each later step must see through.
  ASSERT_EQ(plat::lireProfil(f, "S", "k", "", 100), "AAAA");

  SCOPED_TRACE("same size, same second, in place");
  // The new content is the same 13 bytes long as the old and is written at once, so size and mtime
  // may match those of the cached copy.
  reecrireSurPlace(f, "[S]\r\nk=BBBB\r\n");
  EXPECT_EQ(plat::lireProfil(f, "S", "k", "", 100), "BBBB");

  SCOPED_TRACE("same size, mtime restored");
  struct stat st;
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  // utimensat puts back the old atime and mtime, so size, inode and mtime all match; the layer
  // must still read CCCC.
  reecrireSurPlace(f, "[S]\r\nk=CCCC\r\n");
  const struct timespec temps[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), temps, 0), 0);
  EXPECT_EQ(plat::lireProfil(f, "S", "k", "", 100), "CCCC");

  SCOPED_TRACE("replaced by rename");
  const std::string autre = chemin("autre.tmp");
  ecrireBrut(autre, "[S]\r\nk=DDDD\r\n");
  // rename puts a different inode at the same path.
  ASSERT_EQ(::rename(autre.c_str(), f.c_str()), 0);
  EXPECT_EQ(plat::lireProfil(f, "S", "k", "", 100), "DDDD");

  SCOPED_TRACE("removed");
  ASSERT_EQ(::unlink(f.c_str()), 0);
  // After unlink, the cached DDDD must not answer; the default comes back.
  EXPECT_EQ(plat::lireProfil(f, "S", "k", "absent", 100), "absent");
}

// A signature that stat() would report for a file rewritten inside one
// timestamp tick: nothing in it changes.
plat::SignatureProfil gSignatureFigee;
// Always reports success with the same signature, whatever the path or the file's real state.
bool signatureFigee(const std::string&, plat::SignatureProfil* sig) {
  *sig = gSignatureFigee;
  return true;
}

// Wall-clock nanoseconds, in the same terms the frozen signature's times are given in.
int64_t maintenantNs() {
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  // The int64_t conversion keeps the multiplication by one billion in 64 bits.
  return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

TEST_F(Profil, LaMargeDIncertitudeVoitUneReecritureASignatureInchangee) {
  const std::string f = chemin("racy.ini");
  ecrireBrut(f, "[S]\r\nk=AAAA\r\n");
  // Changed "now" as far as the margin can tell, however slow this machine is.
  const int64_t recent = maintenantNs() + 10 * plat::kProfilMargeIncertitudeNs;
  // 13 is the byte count of each content written in this test and the next, "[S]\r\nk=AAAA\r\n": 3
  // + 2 + 6 + 2.
  gSignatureFigee = plat::SignatureProfil{1, 2, 13, recent, recent};
  plat::remplacerLecteurSignatureProfil(&signatureFigee);
  ASSERT_EQ(plat::lireProfil(f, "S", "k", "", 100), "AAAA");
  reecrireSurPlace(f, "[S]\r\nk=BBBB\r\n");
  // The signature never changes, yet both rewrites are seen, because a file changed inside the
  // margin is not trusted on its signature.
  EXPECT_EQ(plat::lireProfil(f, "S", "k", "", 100), "BBBB");
  reecrireSurPlace(f, "[S]\r\nk=CCCC\r\n");
  EXPECT_EQ(plat::lireProfil(f, "S", "k", "", 100), "CCCC");
}

// The other side of the rule: a file last changed well before it was cached
// is trusted on its signature alone, which is what makes reads cheap. (A real
// rewrite always moves ctime past that point, so this staleness cannot
// happen outside a frozen signature.)
TEST_F(Profil, UneSignatureAncienneEtInchangeeEstCrue) {
  const std::string f = chemin("vieux.ini");
  ecrireBrut(f, "[S]\r\nk=AAAA\r\n");
  // Three margins in the past keeps the frozen times outside the margin, so an unchanged signature
  // is trusted.
  const int64_t vieux = maintenantNs() - 3 * plat::kProfilMargeIncertitudeNs;
  gSignatureFigee = plat::SignatureProfil{1, 2, 13, vieux, vieux};
  plat::remplacerLecteurSignatureProfil(&signatureFigee);
  ASSERT_EQ(plat::lireProfil(f, "S", "k", "", 100), "AAAA");
  reecrireSurPlace(f, "[S]\r\nk=BBBB\r\n");
  // The stale value is expected: the frozen signature hides the rewrite.
  EXPECT_EQ(plat::lireProfil(f, "S", "k", "", 100), "AAAA");
  gSignatureFigee.ctimeNs += 1;  // any change of signature is seen
  EXPECT_EQ(plat::lireProfil(f, "S", "k", "", 100), "BBBB");
}

TEST_F(Profil, PlusDeFichiersQueLeCacheNEnGarde) {
  // Twice the cache capacity, so reading every file forces entries out.
  const std::size_t n = plat::kProfilFichiersEnCache * 2;
  for (std::size_t i = 0; i < n; ++i) {
    ecrireBrut(chemin("f" + std::to_string(i)), "[S]\r\nk=" + std::to_string(i) + "\r\n");
  }
  // The second pass reads files whose entries were evicted in the first, and must still find their
  // values.
  for (int tour = 0; tour < 2; ++tour) {
    for (std::size_t i = 0; i < n; ++i) {
      ASSERT_EQ(plat::lireProfil(chemin("f" + std::to_string(i)), "S", "k", "", 100),
                std::to_string(i));
    }
  }
  // After the evictions, f0 is rewritten and must be read from its new bytes.
  ecrireBrut(chemin("f0"), "[S]\r\nk=neuf\r\n");
  EXPECT_EQ(plat::lireProfil(chemin("f0"), "S", "k", "", 100), "neuf");
}

TEST_F(Profil, DesFilsLisentPendantQuUnAutreEcrit) {
  const std::string f = chemin("fils.ini");
  std::string err;
  ASSERT_TRUE(plat::ecrireProfil(f, "S", "n", "0", &err)) << err;
  std::atomic<bool> fini{false};
  std::atomic<int> erreurs{0};
  std::vector<std::thread> lecteurs;
  // Three reader threads poll the value while the main thread writes 1 to 50 in order; a reader
  // must never see a value lower than one it saw before.
  for (int t = 0; t < 3; ++t) {
    lecteurs.emplace_back([&] {
      int dernier = 0;
      while (!fini.load()) {
        int n = plat::lireProfilEntier(f, "S", "n", -1);
        if (n < dernier) ++erreurs;  // also catches -1: the file was never seen missing
        dernier = n;
      }
    });
  }
  for (int i = 1; i <= 50; ++i) {
    ASSERT_TRUE(plat::ecrireProfil(f, "S", "n", std::to_string(i), &err)) << err;
  }
  // Set only after the last write, so the readers overlap every write.
  fini = true;
  for (std::thread& t : lecteurs) t.join();
  EXPECT_EQ(erreurs.load(), 0);
  EXPECT_EQ(plat::lireProfilEntier(f, "S", "n", -1), 50);
}

// ---- Several keys in one write ----------------------------------------------

TEST_F(Profil, ClesDeSectionPoseesEtRetireesEnUneEcriture) {
  const std::string f = chemin("cles.ini");
  // [PS] is the last section and has no blank line after it, so the added key goes at the very
  // end.
  ecrireBrut(f, "[A]\r\nx=1\r\n\r\n[PS]\r\nNom=MARTIN\r\nCaisse=751\r\nVieux=o\r\n");
  std::string err;
  // A value sets the key, nullopt (also written {}) removes it, "" sets an empty value, and
  // removing the missing key Absente changes nothing.
  ASSERT_TRUE(plat::ecrireClesProfil(
      f, "PS", {{"Nom", "DURAND"}, {"Vieux", std::nullopt}, {"Nouveau", ""}, {"Absente", {}}},
      &err))
      << err;
  // Set in place, removed, added after the last key; the rest untouched.
  EXPECT_EQ(lireBrut(f), "[A]\r\nx=1\r\n\r\n[PS]\r\nNom=DURAND\r\nCaisse=751\r\nNouveau=\r\n");

  // Only removals on a missing file create nothing; a value creates it.
  ASSERT_TRUE(plat::ecrireClesProfil(chemin("neuf.ini"), "S", {{"k", {}}}, &err)) << err;
  EXPECT_FALSE(existe(chemin("neuf.ini")));
  ASSERT_TRUE(plat::ecrireClesProfil(chemin("neuf.ini"), "S", {{"k", "v"}}, &err)) << err;
  EXPECT_EQ(lireBrut(chemin("neuf.ini")), "[S]\r\nk=v\r\n");
}

// A refused name or value anywhere in the list writes none of the keys.
TEST_F(Profil, ClesDeSectionRefuseesNEcriventRien) {
  struct Cas {
    const char* id;
    std::vector<plat::CleProfil> cles;
    // The default section is PS; only the last case overrides it with an invalid name.
    std::string section = "PS";
  };
  const Cas cas[] = {
      {"NUL in the last value", {{"Nom", "DURAND"}, {"Prenom", std::string("P\0aul", 5)}}},
      {"LF in the first value", {{"Nom", "DU\nRAND"}, {"Prenom", "Paul"}}},
      {"CR in a value", {{"Nom", "DURAND"}, {"Prenom", "Pa\rul"}}},
      {"bad key after a removal", {{"Nom", {}}, {"Pre=nom", "Paul"}}},
      {"bad section", {{"Nom", "DURAND"}}, "P]S"},
  };
  const std::string f = chemin("refus.ini");
  const std::string avant = "[PS]\r\nNom=MARTIN\r\nPrenom=Sophie\r\n";
  ecrireBrut(f, avant);
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    std::string err;
    // Each case holds at least one valid key, so an unchanged file shows that the whole list was
    // refused before any write.
    EXPECT_FALSE(plat::ecrireClesProfil(f, c.section, c.cles, &err));
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(lireBrut(f), avant);
  }
}

// Readers of the bytes on disk never see one key of a write without the others.
TEST_F(Profil, ClesDeSectionJamaisVuesAMiChemin) {
  const std::string f = chemin("entier.ini");
  // Builds four keys that all hold the same value, so a reader can spot a mix of two writes.
  auto jeu = [](const std::string& v) {
    return std::vector<plat::CleProfil>{{"a", v}, {"b", v}, {"c", v}, {"d", v}};
  };
  std::string err;
  ASSERT_TRUE(plat::ecrireClesProfil(f, "S", jeu("0"), &err)) << err;
  std::atomic<bool> fini{false};
  std::atomic<int> melanges{0};
  std::thread lecteur([&] {
    while (!fini.load()) {
      // The reader parses the bytes on disk directly, bypassing the layer and its cache.
      plat::DocumentProfil d = plat::DocumentProfil::analyser(lireBrut(f));
      const std::string* a = d.valeur("S", "a");
      for (const char* k : {"b", "c", "d"}) {
        const std::string* v = d.valeur("S", k);
        // A missing a, a missing key, or a value that differs from a's counts as a half-seen
        // write.
        if (!a || !v || *v != *a) ++melanges;
      }
    }
  });
  for (int i = 1; i <= 100; ++i)
    ASSERT_TRUE(plat::ecrireClesProfil(f, "S", jeu(std::to_string(i)), &err)) << err;
  fini = true;
  lecteur.join();
  EXPECT_EQ(melanges.load(), 0);
}

// ---- Temporary files left by a crash -------------------------------------------

TEST_F(Profil, FichiersTemporairesAbandonnesRetires) {
  // The temporary names removed follow the pattern in the table: a dot, the profile's file name, a
  // dot, then exactly six letters or digits.
  const std::string f = chemin("Quorvane.ini");
  ecrireBrut(f, "[S]\r\nk=v\r\n");
  struct Cas {
    const char* nom;
    bool retire;
  };
  // Only the two six-character names made of letters and digits are removed; five or seven
  // characters, a '~' or '-', another base name, or no leading dot are all kept.
  const Cas cas[] = {
      {".Quorvane.ini.aB3xY9", true},  {".Quorvane.ini.000000", true},
      {".Quorvane.ini.aB3xY", false},  {".Quorvane.ini.aB3xY9z", false},
      {".Quorvane.ini.~aB3xY", false}, {".Autre.ini.aB3xY9", false},
      {"Quorvane.ini.aB3xY9", false},  {".Quorvane.ini.aB-xY9", false},
  };
  // Each candidate holds a truncated profile, as a write stopped midway would leave it.
  for (const Cas& c : cas) ecrireBrut(chemin(c.nom), "[S]\r\nk=");
  // A folder or a link of that form is not a temporary file of a write.
  ASSERT_TRUE(std::filesystem::create_directory(chemin(".Quorvane.ini.Dossie")));
  std::filesystem::create_symlink(f, chemin(".Quorvane.ini.Lien00"));

  int retires = -1;
  std::string err;
  ASSERT_TRUE(plat::nettoyerTemporairesProfil(f, &retires, &err)) << err;
  // Two, matching the two cases marked true.
  EXPECT_EQ(retires, 2);
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    EXPECT_EQ(existe(chemin(c.nom)), !c.retire);
  }
  EXPECT_TRUE(existe(chemin(".Quorvane.ini.Dossie")));
  EXPECT_TRUE(std::filesystem::is_symlink(chemin(".Quorvane.ini.Lien00")));
  EXPECT_EQ(lireBrut(f), "[S]\r\nk=v\r\n");
  // A second pass finds nothing left and reports 0.
  ASSERT_TRUE(plat::nettoyerTemporairesProfil(f, &retires, &err)) << err;
  EXPECT_EQ(retires, 0);
  // A profile in a missing folder cannot be scanned, so the call fails.
  EXPECT_FALSE(plat::nettoyerTemporairesProfil(chemin("absent/Quorvane.ini"), &retires, &err));
}

// ---- Two processes ----------------------------------------------------------

pid_t lancer(const std::vector<std::string>& args, const std::string& sortie = "",
             const std::string& erreurs = "") {
  // The file actions redirect the child's stdout and stderr into files only when a path is given.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!sortie.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, sortie.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
  }
  if (!erreurs.empty()) {
    posix_spawn_file_actions_addopen(&actions, 2, erreurs.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
  }
  std::vector<char*> argv;
  // posix_spawn wants char* const*, hence the const_cast; the strings in args outlive the call,
  // and the list ends with nullptr.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn returns an error number instead of setting errno; any failure becomes pid -1.
  // argv[0] must be a full path, since there is no PATH search.
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits for pid, retrying when a signal interrupts the wait, and returns the exit code, or -1 for
// a wait error or a child killed by a signal.
int attendre(pid_t pid) {
  int statut = 0;
  while (::waitpid(pid, &statut, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(statut) ? WEXITSTATUS(statut) : -1;
}

// How many keys PREFIX0, PREFIX1, ... are present in a row; -1 when one is
// missing before a later one, or a value is wrong (a lost or torn write).
int prefixeContigu(const plat::DocumentProfil& d, const std::string& prefixe, int max) {
  int n = 0;
  // Counts keys from 0 upward while they are present, with -1 as soon as one holds the wrong
  // value.
  while (n < max && d.valeur("Partage", prefixe + std::to_string(n))) {
    if (*d.valeur("Partage", prefixe + std::to_string(n)) !=
        "valeur-" + prefixe + std::to_string(n))
      return -1;
    ++n;
  }
  // Example with max 5: A0 and A1 present, A2 missing, A3 present gives n 2 here, then -1 because
  // A3 exists past the gap.
  for (int i = n; i < max; ++i) {
    if (d.valeur("Partage", prefixe + std::to_string(i))) return -1;
  }
  return n;
}

TEST_F(Profil, DeuxProcessusEcrivainsNePerdentRienEtLesLecteursNeVoientJamaisUnFichierDechire) {
  constexpr int kCles = 200;
  const std::string f = chemin("partage.par");
  // The helper is expected to write keys prefix0 up to prefix(n-1) into section Partage with the
  // value "valeur-" plus the key name, as prefixeContigu checks.
  const std::string aide = QV_TEST_HELPER_DIR "/ecrivain_profil";
  const std::string n = std::to_string(kCles);
  pid_t a = lancer({aide, f, "Partage", "A", n}, "", chemin("a.err"));
  pid_t b = lancer({aide, f, "Partage", "B", n}, "", chemin("b.err"));
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);

  // Poll the raw bytes and the layer until both writers are done.
  int vusA = 0, vusB = 0, lectures = 0, codeA = -2, codeB = -2;
  std::vector<std::string> defauts;
  while (codeA == -2 || codeB == -2) {
    const std::string brut = lireBrut(f);
    // Once content has been seen, an empty read means the file vanished or was truncated in view
    // of a reader.
    if (brut.empty() && lectures > 0) defauts.push_back("empty after it was written");
    if (!brut.empty()) {
      ++lectures;
      // A torn file would lack the header at the start or the CRLF at the end.
      if (brut.rfind("[Partage]\r\n", 0) != 0 || brut.substr(brut.size() - 2) != "\r\n") {
        defauts.push_back("torn: " + brut.substr(0, 80));
      }
      plat::DocumentProfil d = plat::DocumentProfil::analyser(brut);
      int na = prefixeContigu(d, "A", kCles), nb = prefixeContigu(d, "B", kCles);
      // Counts may only grow from one read to the next; a drop means a key was lost or a file was
      // torn.
      if (na < vusA || nb < vusB)
        defauts.push_back("lost or torn at read " + std::to_string(lectures));
      vusA = std::max(vusA, na);
      vusB = std::max(vusB, nb);
      // The layer is read after the raw bytes, so it must hold at least as many keys as those
      // bytes already showed.
      const std::size_t cles = plat::clesProfil(f, "partage").size();
      if (cles < static_cast<std::size_t>(vusA + vusB)) defauts.push_back("layer behind the file");
    }
    int statut;
    // WNOHANG checks for an exit without stopping the polling loop.
    if (codeA == -2 && ::waitpid(a, &statut, WNOHANG) == a)
      codeA = WIFEXITED(statut) ? WEXITSTATUS(statut) : -1;
    if (codeB == -2 && ::waitpid(b, &statut, WNOHANG) == b)
      codeB = WIFEXITED(statut) ? WEXITSTATUS(statut) : -1;
    ::usleep(1000);
  }
  EXPECT_EQ(codeA, 0) << lireBrut(chemin("a.err"));
  EXPECT_EQ(codeB, 0) << lireBrut(chemin("b.err"));
  // The streamed message is only evaluated when the check fails, so front() is never called on an
  // empty vector.
  EXPECT_TRUE(defauts.empty()) << defauts.front();
  EXPECT_GT(lectures, 0);

  plat::DocumentProfil fin = plat::DocumentProfil::analyser(lireBrut(f));
  EXPECT_EQ(prefixeContigu(fin, "A", kCles), kCles);
  EXPECT_EQ(prefixeContigu(fin, "B", kCles), kCles);
  // Both writers' keys survive: 2 × 200 = 400 keys in the end.
  EXPECT_EQ(plat::clesProfil(f, "Partage").size(), 2u * kCles);
}

// ---- The qvprofile tool -----------------------------------------------------

class Qvprofile : public Profil {
 protected:
  // Runs the tool; returns its exit status and what it printed.
  int outil(std::vector<std::string> args, std::string* sortie = nullptr,
            std::string* erreurs = nullptr) {
    // The tool's path goes first, as argv[0], since lancer does no PATH search.
    args.insert(args.begin(), QV_TOOLS_DIR "/qvprofile");
    // out.txt and err.txt sit in the test directory and are truncated on each run, so each call
    // sees only its own output.
    pid_t pid = lancer(args, chemin("out.txt"), chemin("err.txt"));
    EXPECT_GT(pid, 0) << "build the qvprofile target";
    if (pid <= 0) return -1;
    int code = attendre(pid);
    if (sortie) *sortie = lireBrut(chemin("out.txt"));
    if (erreurs) *erreurs = lireBrut(chemin("err.txt"));
    return code;
  }
};

TEST_F(Qvprofile, ConvertitLUtf8EtSuitLaCouche) {
  const std::string f = chemin("outil.ini");
  std::string out, err;
  // The arguments arrive as UTF-8 and are stored converted.
  ASSERT_EQ(outil({"set", f, "Général", "Clé", "Été €"}), 0);
  EXPECT_EQ(lireBrut(f), "[Général]\r\nClé=Été €\r\n"_w);  // stored as Windows-1252
  ASSERT_EQ(outil({"set", f, "Général", "vide", ""}), 0);

  EXPECT_EQ(outil({"get", f, "GÉNÉRAL", "clé"}, &out), 0);
  EXPECT_EQ(out, "Été €\n");  // printed as UTF-8
  // Size 3 keeps 2 bytes, the first two characters of "Été €", each one byte before conversion; É
  // grows to two bytes when printed.
  EXPECT_EQ(outil({"get", f, "Général", "Clé", "", "3"}, &out), 0);
  EXPECT_EQ(out, "\xC3\x89t\n");  // cut to 2 Windows-1252 bytes, then converted
  EXPECT_EQ(outil({"get", f, "Général", "absente", "défaut"}, &out), 0);
  EXPECT_EQ(out, "défaut\n");
  // An existing empty value wins over the default, so only a newline is printed.
  EXPECT_EQ(outil({"get", f, "Général", "vide", "défaut"}, &out), 0);
  EXPECT_EQ(out, "\n");

  EXPECT_EQ(outil({"keys", f, "général"}, &out), 0);
  EXPECT_EQ(out, "Clé\nvide\n");
  ASSERT_EQ(outil({"set", f, "Autre", "x", "1"}), 0);
  EXPECT_EQ(outil({"sections", f}, &out), 0);
  EXPECT_EQ(out, "Général\nAutre\n");
  // has reports through its exit code: 0 when the section exists, 1 when it does not.
  EXPECT_EQ(outil({"has", f, "autre"}), 0);
  EXPECT_EQ(outil({"has", f, "Aucune"}), 1);

  ASSERT_EQ(outil({"delkey", f, "Général", "CLÉ"}), 0);
  ASSERT_EQ(outil({"delsection", f, "autre"}), 0);
  EXPECT_EQ(lireBrut(f), "[Général]\r\nvide=\r\n"_w);

  // With --raw, arguments and output pass as bytes without conversion.
  ASSERT_EQ(outil({"--raw", "get", f, w("Général"_w), "vide", "\xE9"}, &out), 0);
  EXPECT_EQ(out, "\n");
  ASSERT_EQ(outil({"--raw", "set", f, w("Général"_w), "brut", "\xE9"}), 0);
  EXPECT_EQ(outil({"--raw", "get", f, w("Général"_w), "brut"}, &out), 0);
  EXPECT_EQ(out, "\xE9\n");
}

TEST_F(Qvprofile, ErreursEtUsage) {
  const std::string f = chemin("outil.ini");
  std::string out, err;
  // Usage errors (no command, unknown command, missing arguments, a non-numeric size) exit with 2.
  EXPECT_EQ(outil({}, &out, &err), 2);
  EXPECT_NE(err.find("usage"), std::string::npos);
  EXPECT_EQ(outil({"frobnicate", f}, &out, &err), 2);
  EXPECT_EQ(outil({"get", f, "S"}, &out, &err), 2);
  EXPECT_EQ(outil({"get", f, "S", "k", "d", "douze"}, &out, &err), 2);
  // A refused value and a failed write exit with 3 and print a message.
  EXPECT_EQ(outil({"set", f, "S", "k", "a\nb"}, &out, &err), 3);
  EXPECT_FALSE(err.empty());
  EXPECT_EQ(outil({"set", chemin("absent/f.ini"), "S", "k", "v"}, &out, &err), 3);
  EXPECT_FALSE(err.empty());
  // None of the failed calls created the profile file.
  EXPECT_FALSE(existe(f));
}

}  // namespace
