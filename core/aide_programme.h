// aide_programme.h - the --help and --version answers every program gives.
//
// A program describes itself once (its installed name, its help text, the
// exit code of a failure) and asks, first thing in main, whether its command
// line is one of these two requests. "-" is not a launch letter, so the
// module's callers can never mean either of them.
//
//   constexpr qv::FicheProgramme kFiche{"qvexemple", kAide, kSortieEchec};
//   int main(int argc, char** argv) {
//     int code = 0;
//     if (qv::RepondreAideOuVersion(kFiche, argc, argv, &code)) return code;
//     ...
//
// Guarantees: the answer goes to standard output only, in UTF-8, and nothing
// else is read or written (no settings, no folder created); the exit code is
// 0, or the program's failure code when standard output could not be written.
#ifndef QUORVANE_CORE_AIDE_PROGRAMME_H_
#define QUORVANE_CORE_AIDE_PROGRAMME_H_

#include <string>
#include <string_view>

namespace qv {

struct FicheProgramme {
  // The installed name ("quorvane", "qvmsg"), first word of both answers.
  const char* nom;
  // The help text, UTF-8: a "Usage:" line first, a line on what the program
  // is for, its options, and an "Exit status:" block. The two common options
  // are added after it.
  const char* aide;
  // Exit code when the answer could not be written.
  int codeEchec;
};

// The whole --help answer of |p|.
std::string TexteAide(const FicheProgramme& p);

// The --version answer: "<nom> (Quorvane) <version>" and one line of notice.
std::string TexteVersion(const FicheProgramme& p);

// True when |argument| asks for help ("--help", "-h") or the version
// ("--version", "-V").
bool DemandeAide(std::string_view argument);
bool DemandeVersion(std::string_view argument);

// When the first argument asks for help or the version: prints the answer on
// standard output, sets *code and returns true. Otherwise returns false and
// leaves *code alone.
bool RepondreAideOuVersion(const FicheProgramme& p, int argc, const char* const* argv, int* code);

}  // namespace qv

#endif  // QUORVANE_CORE_AIDE_PROGRAMME_H_
