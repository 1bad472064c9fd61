// qvtampon - converts group-and-field buffers between their bytes and their
// text form (sesam/tampon_texte.h), checks and dumps them.
//
// "-" names standard input or output. Dumps and error messages are printed
// in UTF-8 unless --raw (Windows-1252 bytes unchanged). Exit status: 0 done
// (for "check": the buffer is well formed), 1 "check" found a fault, 2 usage
// error, 3 the operation failed.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/aide_programme.h"
#include "platform/fichiers.h"
#include "platform/texte.h"

#include "sesam/tampon.h"
#include "sesam/tampon_texte.h"

namespace {

constexpr int kOk = 0;
constexpr int kNon = 1;
constexpr int kUsage = 2;
constexpr int kEchec = 3;

constexpr const char* kAide =
    "Usage: qvtampon [--raw] COMMAND ARGS\n"
    "Convert, check and dump SESAM-Vitale group-and-field buffers.\n"
    "A buffer's text form is the form of the demo cards.\n"
    "\n"
    "  bin TEXT OUT               text form -> buffer bytes\n"
    "  text BUFFER OUT            buffer bytes -> text form\n"
    "  dump [--detail] BUFFER     print the dump of the trace pane\n"
    "  dump-text [--detail] TEXT  the same for a buffer in text form\n"
    "  check BUFFER               exit 0 when well formed, 1 with the offset of the fault\n"
    "  --raw  print Windows-1252 bytes unchanged (otherwise UTF-8)\n"
    "A file may be - for standard input or output.\n"
    "\n"
    "Exit status:\n"
    "  0  done (check: the buffer is well formed)\n"
    "  1  check found a fault\n"
    "  2  usage error\n"
    "  3  the operation failed\n";

// Bundles the program name, help text and failure status for qv::RepondreAideOuVersion, which main
// consults before looking at any other argument.
constexpr qv::FicheProgramme kFiche{"qvtampon", kAide, kEchec};

// Prints the optional detail, then the short reminder, all on stderr; it returns kUsage so callers
// can write return usage(...).
int usage(const char* detail) {
  if (detail) std::fprintf(stderr, "qvtampon: %s\n", detail);
  std::fputs("usage: qvtampon [--raw] COMMAND ARGS\nTry 'qvtampon --help' for more information.\n",
             stderr);
  return kUsage;
}

// Set by --raw while main scans the arguments, before any command runs, and read by echec and by
// the dump output.
bool brut = false;

// Without --raw, the message is converted from Windows-1252 to UTF-8 before printing.
int echec(const std::string& err) {
  const std::string texte = brut ? err : plat::cp1252VersUtf8(err);
  std::fprintf(stderr, "qvtampon: %s\n", texte.c_str());
  return kEchec;
}

// For "-", standard input is read in 64 KiB blocks until fread returns 0; ferror then tells a read
// error from a plain end of input.
bool lire(const std::string& chemin, std::string* contenu, std::string* err) {
  if (chemin != "-") return plat::lireFichier(chemin, contenu, err);
  contenu->clear();
  char bloc[65536];
  std::size_t n;
  while ((n = std::fread(bloc, 1, sizeof bloc, stdin)) > 0) contenu->append(bloc, n);
  if (std::ferror(stdin)) {
    *err = "cannot read standard input";
    return false;
  }
  return true;
}

// Files are replaced through plat::remplacerFichier with mode 0644. Standard output is flushed
// here so that a failed write is seen before the exit status is chosen.
bool ecrire(const std::string& chemin, std::string_view contenu, std::string* err) {
  if (chemin != "-") return plat::remplacerFichier(chemin, contenu, err, 0644);
  if (std::fwrite(contenu.data(), 1, contenu.size(), stdout) != contenu.size() ||
      std::fflush(stdout) != 0) {
    *err = "cannot write standard output";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int code = 0;
  if (qv::RepondreAideOuVersion(kFiche, argc, argv, &code)) return code;
  std::vector<std::string> args;
  bool detail = false;
  // Options are taken wherever they appear, so "dump x --detail" works like "dump --detail x".
  // --detail is accepted with any command but only changes the dump commands.
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--raw") {
      brut = true;
    } else if (a == "--detail") {
      detail = true;
    } else {
      args.emplace_back(a);
    }
  }
  if (args.empty()) return usage(nullptr);
  const std::string& cmd = args[0];
  std::string err, entree, sortie;

  // Only "bin" can fail on content, when the text form is malformed. Its error is prefixed with
  // the input path, for example "in.txt: ...".
  if (cmd == "bin" || cmd == "text") {
    if (args.size() != 3) return usage("bin and text take IN and OUT");
    if (!lire(args[1], &entree, &err)) return echec(err);
    if (cmd == "bin") {
      if (!qv::TexteVersTampon(entree, &sortie, &err)) return echec(args[1] + ": " + err);
    } else {
      sortie = qv::TamponVersTexte(entree);
    }
    return ecrire(args[2], sortie, &err) ? kOk : echec(err);
  }
  if (cmd == "dump" || cmd == "dump-text") {
    if (args.size() != 2) return usage("dump takes one file");
    if (!lire(args[1], &entree, &err)) return echec(err);
    // dump-text first turns the text form into bytes, then shares the dump path below.
    if (cmd == "dump-text") {
      std::string octets;
      if (!qv::TexteVersTampon(entree, &octets, &err)) return echec(args[1] + ": " + err);
      entree = std::move(octets);
    }
    std::string texte = qv::TexteDump(entree, detail);
    // The newline is added before the UTF-8 conversion, and the result always goes to standard
    // output.
    texte += '\n';
    if (!brut) texte = plat::cp1252VersUtf8(texte);
    return ecrire("-", texte, &err) ? kOk : echec(err);
  }
  if (cmd == "check") {
    if (args.size() != 2) return usage("check takes one file");
    if (!lire(args[1], &entree, &err)) return echec(err);
    // TamponValide leaves in fin the offset that is printed on failure. That report goes to
    // stdout, not stderr, and ends with status 1 rather than 3.
    std::size_t fin = 0;
    if (qv::TamponValide(entree, &fin)) return kOk;
    std::fprintf(stdout, "fault at offset %zu of %zu\n", fin, entree.size());
    return kNon;
  }
  // An unrecognised first word exits with status 2.
  return usage("unknown command");
}
