// affichage.h - group-and-field buffers shown in a text pane, and the display
// of the structures of the current invoice.
//
// The dump writes to a pane (the trace pane by default) the text TexteDump
// gives, detailed when "Terminal"/Detail is "O" or "o" (default "N"). The
// display commands 140 "Afficher structures CV", 141 "Afficher structures
// SSV", 142 "Afficher structures STS" and 9142 "Afficher structures RSP" show
// one part of the invoice file: the dispatcher reads the file and hands its
// bytes in; these routines locate the part, trace it and save it beside the
// invoice file as text.
#ifndef QUORVANE_SESAM_AFFICHAGE_H_
#define QUORVANE_SESAM_AFFICHAGE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "logs/panneau.h"

namespace qv {

// "Terminal"/Detail: dumps start each line with its rank.
bool DumpDetaille();

// Appends the dump of |tampon| to pane |p| (detail from DumpDetaille). False
// when the pane failed to grow (it was emptied, see panneau.h).
bool DumpTampon(PanneauTexte& p, std::string_view tampon);
// The same into the trace pane.
void TracerTampon(std::string_view tampon);
// One field into the trace pane, as "\nStruct %4.4d (#%d) Champ ..."; nothing
// when the field does not exist.
void TracerChamp(std::string_view tampon, uint16_t ident, int occurrence, int numero);

// ---- Structures of the current invoice ----------------------------------------------

// The parts of an invoice file.
enum class PartieFacture { CV, SSV, STS, RSP };

struct CommandeStructures {
  int numero;  // 140, 141, 142, 9142
  PartieFacture partie;
  const char* libelle;    // "Afficher structures CV", ...
  const char* nom;        // "CV", "SSV", "STS", "RSP": markers and titles
  const char* extension;  // ".cv", ".ssv", ".sts", ".rsp"
};

// The display command |numero|, or nullptr.
const CommandeStructures* CommandeAffichageStructures(int numero);

// The bytes of part |partie| of invoice file |fichier|: between the marker
// groups (identifier 0, first field beginning with "«««CV" and "CV»»»", ...)
// when both exist, otherwise found from the group identifiers:
// - CV: first group 101 to the first group 1 when a group 3700 exists, else to
//   the first group 1110;
// - SSV: group 1110 occurrence 3 (3700 twice), 2 (3700 once) or 1, to the first
//   group 7000 or the end of the file;
// - STS: 3700 twice, group 1 occurrence 2 to group 1110 occurrence 3; once,
//   group 1 occurrence 1 to group 1110 occurrence 2; otherwise nothing;
// - RSP: the first group 7000 to the end of the file.
// Empty when the part is absent or its end lies before its start.
std::string_view PartieStructures(std::string_view fichier, PartieFacture partie);

// The name of the text file of |partie| beside invoice file |cheminSsv|: its
// ".ssv" replaced by ".cv" (".ssv", ".sts", ".rsp") followed by ".txt";
// the extension is added when the name has no ".ssv".
std::string CheminTexteStructures(std::string_view cheminSsv, PartieFacture partie);

// Commands 140, 141, 142 and 9142 once the dispatcher has read the current
// invoice file |fichier| from |cheminSsv|: writes "\n\n" and the part's dump
// to the trace pane, then the title ("Blocs de données CV :", ...) and the
// same dump to an off-screen pane, saved line by line, each followed by
// "\r\n", to CheminTexteStructures. False when that file could not be
// written: nothing else is saved and nothing reported, as the system did.
bool AfficherStructures(PartieFacture partie, std::string_view fichier, std::string_view cheminSsv);

}  // namespace qv

#endif  // QUORVANE_SESAM_AFFICHAGE_H_
