// qvprofile - reads and writes profile (INI) files from scripts, with exactly
// the module's own semantics (platform/profil.h).
//
// Arguments arrive as UTF-8 and are converted to Windows-1252; what is printed
// is converted back to UTF-8. With --raw, bytes pass through unchanged.
// Exit status: 0 done (for "has": the section exists), 1 "has" found no
// section, 2 usage error, 3 the operation failed.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/aide_programme.h"
#include "platform/profil.h"
#include "platform/texte.h"

namespace {

constexpr int kOk = 0;
constexpr int kNon = 1;
constexpr int kUsage = 2;
constexpr int kEchec = 3;

constexpr const char* kAide =
    "Usage: qvprofile [--raw] COMMAND ARGS\n"
    "Read and write the Quorvane module's INI files from scripts.\n"
    "Its settings (Quorvane.ini) and the .par exchange files are read and written with\n"
    "the module's own profile semantics.\n"
    "\n"
    "  get FILE SECTION KEY [DEFAULT [SIZE]]  print the value (or DEFAULT), cut to SIZE-1 bytes\n"
    "  set FILE SECTION KEY VALUE             write KEY=VALUE (VALUE may be empty)\n"
    "  delkey FILE SECTION KEY                remove the key\n"
    "  delsection FILE SECTION                remove the section and its keys\n"
    "  sections FILE                          print the section names, one a line\n"
    "  keys FILE SECTION                      print the key names of a section, one a line\n"
    "  has FILE SECTION                       exit 0 if the section exists, 1 if not\n"
    "  --raw  pass bytes unchanged (otherwise arguments are UTF-8 and converted to\n"
    "         Windows-1252, and output back to UTF-8)\n"
    "\n"
    "Exit status:\n"
    "  0  done (has: the section exists)\n"
    "  1  has: no such section\n"
    "  2  usage error\n"
    "  3  the operation failed\n";

constexpr qv::FicheProgramme kFiche{"qvprofile", kAide, kEchec};

int usage(const char* detail) {
  if (detail) std::fprintf(stderr, "qvprofile: %s\n", detail);
  std::fputs(
      "usage: qvprofile [--raw] COMMAND ARGS\nTry 'qvprofile --help' for more information.\n",
      stderr);
  return kUsage;
}

struct Contexte {
  bool brut = false;
  std::vector<std::string> args;  // Windows-1252 unless brut

  void imprimer(const std::string& ligne) const {
    const std::string sortie = brut ? ligne : plat::cp1252VersUtf8(ligne);
    std::fwrite(sortie.data(), 1, sortie.size(), stdout);
    std::fputc('\n', stdout);
  }
  int echec(const std::string& err) const {
    const std::string texte = brut ? err : plat::cp1252VersUtf8(err);
    std::fprintf(stderr, "qvprofile: %s\n", texte.c_str());
    return kEchec;
  }
};

bool lireTaille(const std::string& s, std::size_t* taille) {
  if (s.empty() || s.size() > 18) return false;
  std::size_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  *taille = n;
  return true;
}

int executer(const Contexte& c) {
  const std::vector<std::string>& a = c.args;
  const std::string& cmd = a[0];
  const std::size_t n = a.size() - 1;  // arguments after the command
  std::string err;
  if (cmd == "get") {
    if (n < 3 || n > 5) return usage("get takes FILE SECTION KEY [DEFAULT [SIZE]]");
    std::size_t taille = plat::kProfilSansCoupure;
    if (n == 5 && !lireTaille(a[5], &taille)) return usage("SIZE must be a decimal number");
    c.imprimer(plat::lireProfil(a[1], a[2], a[3], n >= 4 ? a[4] : std::string(), taille));
    return kOk;
  }
  if (cmd == "set") {
    if (n != 4) return usage("set takes FILE SECTION KEY VALUE");
    return plat::ecrireProfil(a[1], a[2], a[3], a[4], &err) ? kOk : c.echec(err);
  }
  if (cmd == "delkey") {
    if (n != 3) return usage("delkey takes FILE SECTION KEY");
    return plat::supprimerCleProfil(a[1], a[2], a[3], &err) ? kOk : c.echec(err);
  }
  if (cmd == "delsection") {
    if (n != 2) return usage("delsection takes FILE SECTION");
    return plat::supprimerSectionProfil(a[1], a[2], &err) ? kOk : c.echec(err);
  }
  if (cmd == "sections") {
    if (n != 1) return usage("sections takes FILE");
    for (const std::string& s : plat::sectionsProfil(a[1])) c.imprimer(s);
    return kOk;
  }
  if (cmd == "keys") {
    if (n != 2) return usage("keys takes FILE SECTION");
    for (const std::string& k : plat::clesProfil(a[1], a[2])) c.imprimer(k);
    return kOk;
  }
  if (cmd == "has") {
    if (n != 2) return usage("has takes FILE SECTION");
    return plat::sectionProfilExiste(a[1], a[2]) ? kOk : kNon;
  }
  return usage(("unknown command: " + cmd).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  int code = 0;
  if (qv::RepondreAideOuVersion(kFiche, argc, argv, &code)) return code;
  Contexte c;
  int i = 1;
  if (i < argc && std::string_view(argv[i]) == "--raw") {
    c.brut = true;
    ++i;
  }
  if (i >= argc) return usage(nullptr);
  for (; i < argc; ++i) c.args.push_back(c.brut ? argv[i] : plat::utf8VersCp1252(argv[i]));
  const int issue = executer(c);
  if (std::fflush(stdout) != 0) return kEchec;
  return issue;
}
