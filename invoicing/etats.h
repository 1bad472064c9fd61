// etats.h - the recorded state of an invoice part or a lot, derived from its
// descriptor.
//
// No state is stored as such: the keys that the store, the lots, the sending
// and the returns write into a descriptor say where the object stands, and
// this one function reads them in their order of priority. The code is the
// picture the history shows for it (148 to 164, 132 for nothing).
#ifndef QUORVANE_INVOICING_ETATS_H_
#define QUORVANE_INVOICING_ETATS_H_

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/profil.h"

namespace qv {

// The two parts of an invoice; each has its own keys ("RegroupFSE" ...).
enum class Partie { FSE, DRE };

// State codes, named after what the history says of them.
inline constexpr uint8_t kEtatAcquitte = 148;            // acknowledged as accepted
inline constexpr uint8_t kEtatEnErreur = 150;            // acknowledgement error, or part deleted
inline constexpr uint8_t kEtatEnvoye = 152;              // sent, waiting for its acknowledgement
inline constexpr uint8_t kEtatDegrade = 154;             // stored in degraded mode; a lot formed
inline constexpr uint8_t kEtatEnLot = 156;               // in a lot; a lot put in a file
inline constexpr uint8_t kEtatPaye = 158;                // paid
inline constexpr uint8_t kEtatRejete = 159;              // payment rejected
inline constexpr uint8_t kEtatNonSecurise = 160;         // portable terminal or IRIS mode
inline constexpr uint8_t kEtatDesynchronise = 162;       // formatted, waiting to be secured
inline constexpr uint8_t kEtatSecurise = 163;            // stored, secured
inline constexpr uint8_t kEtatPayeComplementaire = 164;  // paid through the complementary body
inline constexpr uint8_t kEtatAucun = 132;               // no such part

// State of one part of the invoice whose descriptor is |d|, main section
// |section| (the invoice number).
uint8_t EtatPartie(const plat::DocumentProfil& d, std::string_view section, Partie p);

// State of a lot from its descriptor, main section |section|.
uint8_t EtatLot(const plat::DocumentProfil& d, std::string_view section);

// The value of a key of the descriptor's main section, "" when missing: for
// readers that take a few keys out of many descriptors without parsing each
// one whole (the history list).
using LectureCle = std::function<std::string_view(std::string_view cle)>;
uint8_t EtatPartie(const LectureCle& cle, Partie p);
uint8_t EtatLot(const LectureCle& cle);

// Whether the part went the whole way through the network (acknowledged, paid
// or rejected by the payment return).
bool PartieTransmise(uint8_t etat);

}  // namespace qv

#endif  // QUORVANE_INVOICING_ETATS_H_
