// points.h - the frame of every substitute entry point: fault file first,
// then the work, then one line of the call log; output zones; the simulated
// card read shared by the SSV, CPS and reading substitutes; the referential
// answers of SRT and STS.
//
// Stands in for nothing of the real libraries: it is the substitutes' own
// plumbing. Guarantees: a code forced by the fault file skips the work
// entirely (no card touched, no zone handed out); the log line never holds a
// cardholder code (callers pass the arguments already masked).
#ifndef QUORVANE_SESAM_SUBSTITUTE_COMMUN_POINTS_H_
#define QUORVANE_SESAM_SUBSTITUTE_COMMUN_POINTS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sesam/substitute/commun/simulation.h"

#define QV_EXPORT extern "C" __attribute__((visibility("default")))

namespace qvsub {

// Runs |corps|() unless the fault file forces a code on |point|, logs the call
// with |arguments| and the code, and returns the code.
template <typename Corps>
uint16_t Appel(std::string_view point, const std::string& arguments, Corps&& corps) {
  std::optional<uint16_t> forcee = FauteForcee(point);
  uint16_t code = forcee ? *forcee : static_cast<uint16_t>(corps());
  JournaliserAppel(point, arguments, code);
  return code;
}

// Another value of section |point| of the fault file ("Reponse" of Echange).
std::optional<std::string> ValeurFaute(std::string_view point, std::string_view cle);

// Empties the out-parameters (when given) so a failed call hands back nothing.
void ViderSortie(void** zone, std::size_t* taille);

// Hands |octets| back as a counted zone: 0, or |codeMemoire| when no zone.
uint16_t Sortie(std::string_view octets, void** zone, std::size_t* taille, uint16_t codeMemoire);

// True when |texte| is exactly |n| decimal digits.
bool QueDesChiffres(std::string_view texte, std::size_t n);

// "R1=.., R2=.., PIN=****": the resources of a card call, the code masked.
std::string Ressources(const char* r1, const char* r2);

// Reads the card of reader |ressource| after checking cardholder code
// |code|: 0 and the card's buffer in *tampon; |pasDeCarte| when the reader
// holds no card; |lecteurInconnu|, |codeFaux|, |bloquee| or |illisible|
// otherwise.
struct CodesCarte {
  uint16_t lecteurInconnu;
  uint16_t pasDeCarte;
  uint16_t codeFaux;
  uint16_t bloquee;
  uint16_t illisible;
};
uint16_t LireCarteLecteur(const char* ressource, const char* code, const CodesCarte& codes,
                          std::string* tampon);

// The buffer of data file |nom| (text form, ".txt" added) of folder |sousDossier|
// of the data directory: 0 and *tampon; |absent| when there is no such file
// (or the name is unsafe); |illisible| when it does not parse.
uint16_t TamponDeDonnees(std::string_view sousDossier, std::string_view nom, uint16_t absent,
                         uint16_t illisible, std::string* tampon);

// The bytes of |nombre| zones laid end to end (a null zone with a non-zero
// size refuses: false).
bool ConcatenerZones(std::size_t nombre, void** zones, const std::size_t* tailles,
                     std::string* octets);

}  // namespace qvsub

#endif  // QUORVANE_SESAM_SUBSTITUTE_COMMUN_POINTS_H_
