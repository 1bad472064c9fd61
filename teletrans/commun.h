// commun.h - small helpers the lot and the file formatting share: the error
// box, descriptor values, zero padding and the text of a buffer field.
#ifndef QUORVANE_TELETRANS_COMMUN_H_
#define QUORVANE_TELETRANS_COMMUN_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/profil.h"

namespace qv {

// Reports |message| titled |titre| through the error report, as an error.
void ErreurTeletransmission(std::string_view message, std::string_view titre);

// The value of |section|/|cle| in descriptor |d|; "" when absent.
std::string ValeurDescripteur(const plat::DocumentProfil& d, std::string_view section,
                              std::string_view cle);

// Reads and parses the descriptor at |chemin|; false when it cannot be read.
bool LireDescripteur(const std::string& chemin, plat::DocumentProfil* d);

// Writes |cles| into |section| of the descriptor at |chemin| in one write; a
// failure goes to the journal ("Descripteur non écrit").
void EcrireDescripteur(const std::string& chemin, std::string_view section,
                       const std::vector<plat::CleProfil>& cles);

// |v| padded on the left with zeros to |n| characters (never cut).
std::string AvecZeros(std::string v, std::size_t n);

// Field |champ| of the first group |groupe| of buffer |t|; "" when absent.
std::string ChampTexte(std::string_view t, uint16_t groupe, int champ);

}  // namespace qv

#endif  // QUORVANE_TELETRANS_COMMUN_H_
