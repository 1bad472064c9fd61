// aide_programme.cc - the --help and --version answers.
#include "core/aide_programme.h"

#include <cstdio>

#include "core/version.h"

namespace qv {

namespace {

// The two options every program shares; TexteAide appends them after the program's own help.
constexpr const char* kOptionsCommunes =
    "  -h, --help     print this help and exit\n"
    "  -V, --version  print the version and exit\n";

// Writes |texte| whole on standard output; false when it did not all get out.
bool Ecrire(const std::string& texte) {
  // fflush runs before ok is tested, so buffered output is still pushed out after a short write,
  // and either failure gives false.
  bool ok = std::fwrite(texte.data(), 1, texte.size(), stdout) == texte.size();
  return std::fflush(stdout) == 0 && ok;
}

}  // namespace

std::string TexteAide(const FicheProgramme& p) {
  std::string texte = p.aide;
  // A help text without a final line break gets one, so the line before "Common options:" stays
  // blank.
  if (!texte.empty() && texte.back() != '\n') texte += '\n';
  return texte + "\nCommon options:\n" + kOptionsCommunes;
}

std::string TexteVersion(const FicheProgramme& p) {
  return std::string(p.nom) + " (" + kNomModule + ") " + kVersionProduit +
         "\nThe SESAM-Vitale libraries shipped with it are substitutes: they say \"SIMULATION\".\n";
}

bool DemandeAide(std::string_view argument) {
  return argument == "--help" || argument == "-h";
}

bool DemandeVersion(std::string_view argument) {
  return argument == "--version" || argument == "-V";
}

bool RepondreAideOuVersion(const FicheProgramme& p, int argc, const char* const* argv, int* code) {
  // Only argv[1] is looked at: "prog x --help" gives false.
  if (argc < 2 || argv[1] == nullptr) return false;
  const std::string_view premier = argv[1];
  std::string texte;
  if (DemandeAide(premier))
    texte = TexteAide(p);
  else if (DemandeVersion(premier))
    texte = TexteVersion(p);
  else
    return false;
  if (Ecrire(texte)) {
    *code = 0;
  } else {
    // The answer was still handled, so true is returned and main exits with the failure code
    // instead of going on.
    std::fprintf(stderr, "%s: standard output could not be written\n", p.nom);
    *code = p.codeEchec;
  }
  return true;
}

}  // namespace qv
