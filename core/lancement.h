// lancement.h - launch letters, the flag word Mode_SSV and the command line.
//
// A calling program names what it wants by one launch letter followed by a
// free parameter string, on the command line or in message 1024. This layer
// turns the letter into the bits of the flag word, the flag word into the
// first command to post (precedence list) and back into one result letter
// (reverse mapping), and reads the instance-identifier forms of the command
// line ("?0", "?I", "?x...", "X?x...", "Xa?x...").
//
// Pure functions over tables: no file, window or setting is touched except the
// variant switch 9 that gates letters A and E.
#ifndef QUORVANE_CORE_LANCEMENT_H_
#define QUORVANE_CORE_LANCEMENT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Prefix of the main frame window's class name; the instance identifier
// follows it when it fits.
inline constexpr std::string_view kClassePrincipale = "QUORVANE:MAIN";
// The class name buffer held 32 bytes: at most 31 characters.
inline constexpr std::size_t kNomClasseMax = 31;

// The Windows-1252 byte of the letter "§".
inline constexpr unsigned char kLettreParagraphe = 0xA7;

// Bits of the background letters X, Y and Z (they never start a caller's
// interaction and are accepted in any state).
inline constexpr uint32_t kBitsArrierePlan = 0x00000800 | 0x00001000 | 0x00002000;

// The variant switch that gates letters A and E.
inline constexpr int kVarianteLettresAE = 9;

// ---- Letters --------------------------------------------------------------------

enum class IssueLettre {
  Reconnue,      // bits of the letter
  Inconnue,      // not in the table: "Interaction non reconnue", the process ends
  SansVariante,  // A or E with variant switch 9 off: the message, then bit 0 only
};

struct TraductionLettre {
  IssueLettre issue = IssueLettre::Inconnue;
  uint32_t bits = 0;  // bits of the letter, without bit 0
};

// Translates an upper-cased launch letter through the letter table; A and E
// are accepted only when |lettresAE| (variant switch 9, the default).
TraductionLettre TraduireLettre(unsigned char lettre, bool lettresAE);
TraductionLettre TraduireLettre(unsigned char lettre);

// True for X, Y and Z: they do not set bit 0.
bool LettreArrierePlan(unsigned char lettre);

// Reverse mapping: the one letter that closes an interaction whose flags were
// |mode| (first matching rule; otherwise the low byte of |mode|).
unsigned char LettreDuMode(uint32_t mode);

// Command for the flag word (precedence list): kCommandeFermer when bit 31 is
// set (post WM_CLOSE instead), kAucuneCommande when nothing matches.
inline constexpr int kCommandeFermer = -1;
inline constexpr int kAucuneCommande = 0;
int CommandeDuMode(uint32_t mode);

// ---- Command line ----------------------------------------------------------------

// Joins the arguments after the program name with single spaces, in
// Windows-1252: an argument in UTF-8 (as a shell gives them) is converted ("§"
// becomes byte 167); one that is not valid UTF-8 is already Windows-1252 and
// is kept byte for byte.
std::string JoindreArguments(const std::vector<std::string>& arguments);

struct RequeteLancement {
  std::string requete;              // the whole request, upper-cased (ASCII a-z only)
  unsigned char lettre = 0;         // its first character; 0 for an empty request
  std::string parametre;            // what follows the letter, cut to kParametreMax
  std::string identifiant;          // instance identifier of the command line; empty when none
  bool identifiantFichier = false;  // it also names the configuration file ("?0", "?I", "?x")
};

// Reads a request (Windows-1252). The identifier forms are examined before the
// request is upper-cased; an identifier longer than kIdentifiantInstanceMax is
// ignored. False with |err| when an identifier holds anything but letters,
// digits, "_" and "-" (it names files and sockets).
bool AnalyserRequete(std::string_view ligne, RequeteLancement* r, std::string* err);

// What a refused identifier's message says is allowed.
inline constexpr const char* kCaracteresIdentifiant =
    " (lettres, chiffres, \"_\" et \"-\" seulement) : ";

// True when |identifiant| holds only ASCII letters, digits, "_" and "-".
bool IdentifiantValide(std::string_view identifiant);

// "QUORVANE:MAIN" followed by |identifiant| when the whole fits in
// kNomClasseMax characters (an identifier of 19 or more is not appended).
std::string NomClassePrincipale(std::string_view identifiant);

}  // namespace qv

#endif  // QUORVANE_CORE_LANCEMENT_H_
