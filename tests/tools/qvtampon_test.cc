// Tests of the qvtampon tool, started as a script would: a fixture converted
// to bytes and back, its dump, the check of a cut buffer, and a faulty text.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/fichiers.h"
#include "sesam/tampon.h"
#include "sesam/tampon_texte.h"

namespace fs = std::filesystem;

namespace {

// Runs the qvtampon program as a child process and checks its files, its printed output and its
// exit codes against the library's own conversion functions. SetUp gives each test a fresh
// temporary folder, and TearDown removes it. outil sends the child's stdout and stderr to files in
// that folder and reads them back once the child has ended. One test takes the fixture to bytes,
// back to text, and through both dumps; the other feeds a cut buffer and a faulty text.
const std::string kFixture = QV_SOURCE_DIR "/tests/sesam/fixtures/cps_reponse.txt";

class Qvtampon : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string modele = (fs::temp_directory_path() / "qv.qvtampon.XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in place, so the template must be a writable buffer,
    // which data() on a non-const string gives.
    ASSERT_NE(::mkdtemp(modele.data()), nullptr);
    dir_ = modele;
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing inside TearDown.
    fs::remove_all(dir_, ec);
  }
  std::string chemin(const char* nom) const { return dir_ + "/" + nom; }
  static std::string lire(const std::string& f) {
    // The read result is ignored, so a file the tool never wrote reads as an empty string.
    std::string c;
    plat::lireFichier(f, &c);
    return c;
  }

  // Runs the tool; its exit status, what it printed on stdout and stderr.
  int outil(std::vector<std::string> args, std::string* sortie = nullptr,
            std::string* erreurs = nullptr) {
    args.insert(args.begin(), QV_TOOLS_DIR "/qvtampon");
    const std::string out = chemin("out"), err = chemin("err");
    pid_t pid = ::fork();
    if (pid == 0) {
      // Both files are truncated on each run, so output from an earlier call never leaks into this
      // one.
      int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(o, 1);
      ::dup2(e, 2);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    int statut = 0;
    ::waitpid(pid, &statut, 0);
    if (sortie) *sortie = lire(out);
    if (erreurs) *erreurs = lire(err);
    // A child ended by a signal gives -1; a failed execv gives 127 through _exit, which the next
    // line flags.
    const int code = WIFEXITED(statut) ? WEXITSTATUS(statut) : -1;
    EXPECT_NE(code, 127) << "build the qvtampon target";
    return code;
  }

  std::string dir_;
};

TEST_F(Qvtampon, ConvertitUnJeuDansLesDeuxSensEtLAffiche) {
  ASSERT_EQ(outil({"bin", kFixture, chemin("cps.bin")}), 0);
  std::string attendu, err;
  ASSERT_TRUE(qv::TexteVersTampon(lire(kFixture), &attendu, &err)) << err;
  EXPECT_EQ(lire(chemin("cps.bin")), attendu);

  // Back to text: the canonical lines (comments dropped), which read back the same.
  ASSERT_EQ(outil({"text", chemin("cps.bin"), chemin("cps.txt")}), 0);
  EXPECT_EQ(lire(chemin("cps.txt")), qv::TamponVersTexte(attendu));
  std::string texte;
  ASSERT_EQ(outil({"text", chemin("cps.bin"), "-"}, &texte), 0);
  EXPECT_NE(texte.find("0003: \"2\" \"01\" \"Clinique Saint-\xC3\x89loi\""), std::string::npos)
      << texte;

  std::string dump;
  ASSERT_EQ(outil({"dump", chemin("cps.bin")}, &dump), 0);
  // Only the dump's opening header and first field are compared, so the rest of its layout is left
  // free.
  EXPECT_EQ(dump.substr(0, 62),
            "\n\nIdent. Structure = 1, (longueur = 013)\nChamp 001, (001)  <2>");
  EXPECT_NE(dump.find("<Clinique Saint-\xC3\x89loi>"), std::string::npos);  // UTF-8
  std::string dumpTexte;
  ASSERT_EQ(outil({"dump-text", "--detail", kFixture}, &dumpTexte), 0);
  EXPECT_NE(dumpTexte.find("\n\n006 :  Ident. Structure = 4,"), std::string::npos) << dumpTexte;

  EXPECT_EQ(outil({"check", chemin("cps.bin")}), 0);
}

TEST_F(Qvtampon, SignaleLesFautes) {
  std::string attendu;
  ASSERT_TRUE(qv::TexteVersTampon(lire(kFixture), &attendu));
  // Dropping the last byte leaves the buffer cut short, which check reports with exit code 1.
  ASSERT_TRUE(plat::remplacerFichier(chemin("coupe.bin"), attendu.substr(0, attendu.size() - 1)));
  std::string sortie, erreurs;
  EXPECT_EQ(outil({"check", chemin("coupe.bin")}, &sortie), 1);
  EXPECT_NE(sortie.find("fault at offset"), std::string::npos);

  ASSERT_TRUE(plat::remplacerFichier(chemin("faux.txt"), "# ok\n1: \"a\"\n2 \"b\"\n"));
  EXPECT_EQ(outil({"bin", chemin("faux.txt"), chemin("faux.bin")}, nullptr, &erreurs), 3);
  EXPECT_NE(erreurs.find("ligne 3 : "), std::string::npos) << erreurs;
  EXPECT_FALSE(plat::existeFichier(chemin("faux.bin")));
  // A missing output path and an unknown mode both give the usage code 2.
  EXPECT_EQ(outil({"bin", chemin("faux.txt")}), 2);
  EXPECT_EQ(outil({"nothing"}), 2);
}

}  // namespace
