// Tests of platform/secret.h: the argument strings wiped in place, and a
// process that no longer dumps core.
#include "platform/secret.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The argument area as exec lays it out: the strings back to back, each with
// its NUL.
struct Arguments {
  explicit Arguments(const std::vector<std::string>& a) {
    for (const auto& s : a) {
      debuts.push_back(zone.size());
      zone.insert(zone.end(), s.begin(), s.end());
      zone.push_back('\0');
    }
    for (std::size_t d : debuts) argv.push_back(zone.data() + d);
    argv.push_back(nullptr);
  }
  std::vector<char> zone;
  std::vector<std::size_t> debuts;
  std::vector<char*> argv;
};

TEST(Secret, LesArgumentsSontEffacesSurPlace) {
  struct Cas {
    const char* id;
    std::vector<std::string> arguments;
  } cas[] = {
      {"programme-seul", {"/usr/bin/quorvane"}},
      {"code-porteur", {"/usr/bin/quorvane", "P1234S1"}},
      {"plusieurs", {"quorvane", "V1234", "", "x\xA7y"}},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    Arguments a(c.arguments);
    const int argc = static_cast<int>(c.arguments.size());
    char* const* pointeurs = a.argv.data();
    plat::effacerArguments(argc, a.argv.data());
    // The program stays readable, pointers unchanged, every other byte is NUL.
    EXPECT_STREQ(a.argv[0], c.arguments[0].c_str());
    EXPECT_EQ(pointeurs, a.argv.data());
    for (std::size_t i = c.arguments[0].size(); i < a.zone.size(); ++i)
      EXPECT_EQ(a.zone[i], '\0') << "octet " << i;
    for (int i = 1; i < argc; ++i) EXPECT_STREQ(a.argv[static_cast<std::size_t>(i)], "");
  }
}

// Checked in a child: the flag cannot be given back to a test process.
TEST(Secret, LeProcessusNeLaissePlusDeVidage) {
  pid_t p = fork();
  ASSERT_GE(p, 0);
  if (p == 0) {
    if (prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 1) _exit(2);
    std::string err;
    if (!plat::interdireVidageMemoire(&err)) _exit(3);
    _exit(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0 ? 0 : 4);
  }
  int statut = 0;
  ASSERT_EQ(waitpid(p, &statut, 0), p);
  ASSERT_TRUE(WIFEXITED(statut));
  EXPECT_EQ(WEXITSTATUS(statut), 0);
  EXPECT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 1) << "the test process is untouched";
}

}  // namespace
