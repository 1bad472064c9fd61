// simulation.h - what every substitute SESAM-Vitale library shares: the data
// directory of simulated readers, the fault file, the call log and the zones.
//
// Stands in for the readers, cards and memory of the real libraries.
// Guarantees: the data directory is $QUORVANE_SIMU_DIR, else
// "<module folder>/simu"; a reader is a folder of it named after the
// resource (confined to it: no "..", no absolute name); the fault file
// "fautes.ini" (section = entry point, key Code = hexadecimal code) is read at
// every call, so a test may change it between calls; every call appends one
// line to "appels.log" where a cardholder code is always written "****";
// every zone handed out is counted until freed.
#ifndef QUORVANE_SESAM_SUBSTITUTE_COMMUN_SIMULATION_H_
#define QUORVANE_SESAM_SUBSTITUTE_COMMUN_SIMULATION_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qvsub {

// Tries a card has when its "essais" file is missing, and after a right code.
inline constexpr int kEssaisInitiaux = 3;
// Digits of a cardholder code.
inline constexpr std::size_t kChiffresCodePorteur = 4;
// Mask written in the call log in place of any cardholder code.
inline constexpr std::string_view kMasqueCode = "****";

// The data directory, without a trailing "/".
std::string DossierSimulation();

// The code forced on entry point |point| by the fault file, if any.
std::optional<uint16_t> FauteForcee(std::string_view point);

// Appends "<point>(<arguments>) = XXXX" to the call log. Never fails loudly.
void JournaliserAppel(std::string_view point, std::string_view arguments, uint16_t code);

// The folder of reader |ressource| into *dossier; false when the name is
// empty or unsafe, or no such folder exists.
bool DossierLecteur(const char* ressource, std::string* dossier);

// True when |ressource| names a reader pcscd serves and it holds no card:
// the simulated card of its folder is then out too.
bool CarteRetireePcsc(const char* ressource);

// Outcome of presenting cardholder code |code| to the card of |dossier|:
// 0 when accepted (an empty code stands for the reader's keypad and is
// accepted), |codeFaux| when wrong (one try fewer), |codeBloque| when no try
// is left. A card folder without a "pin" file takes any code.
uint16_t VerifierCodePorteur(const std::string& dossier, const char* code, uint16_t codeFaux,
                             uint16_t codeBloque);

// The card of |dossier| ("carte.txt" in the buffer text form) into *tampon.
// False when the file is missing (*absente set) or does not parse.
bool LireCarte(const std::string& dossier, std::string* tampon, bool* absente);

// A zone of |taille| bytes (at least one), counted; null when out of memory.
void* NouvelleZone(std::size_t taille);
// A counted zone holding a copy of |octets|.
void* CopieEnZone(std::string_view octets);
// Frees a counted zone; null is accepted.
void LibererZone(void* zone);
// Zones handed out and not yet freed.
int ZonesVivantes();

// "(null)" for a null argument, else the text itself.
std::string Argument(const char* texte);

}  // namespace qvsub

#endif  // QUORVANE_SESAM_SUBSTITUTE_COMMUN_SIMULATION_H_
