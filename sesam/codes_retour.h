// codes_retour.h - return codes of the SESAM-Vitale libraries turned into
// messages, and the library error report.
//
// Stands in for the module's interpretation of library codes. Guarantees: a
// code gets the text of its range, or of the library's error table, or the
// fallback "Erreur ... n° %4.4X"; an input-parameter code names the faulty
// field of the input buffer registered for the call (group-field label and a
// 28-byte excerpt) when one was registered, and that buffer is forgotten after
// each report; the report goes through SSV_Err_MessageBox with the letter V
// (SSV), R (SRT) or S (STS), so a calling program gets "Erreurs.par" and the
// result "E" for every library failure.
#ifndef QUORVANE_SESAM_CODES_RETOUR_H_
#define QUORVANE_SESAM_CODES_RETOUR_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sesam/bibliotheques.h"

namespace qv {

// Registers |tampon| as the input buffer of the library call about to be
// made, so a parameter error can name its field. Kept until the next report
// or OublierTamponEntree().
void RetenirTamponEntree(std::string_view tampon);
void OublierTamponEntree();

// The text of the error table |table| ("Erreurs", "ErreursS", "ErreursV", ...
// in the SESAM-Vitale tables folder) for |code| written "%4.4X"; nullopt when
// the folder, the file or the line is missing.
std::optional<std::string> TexteTableCodes(std::string_view table, uint16_t code);

// The message for code |code| of library |id| (Ssv, Srt or Sts), using the
// registered input buffer when there is one.
std::string TexteCodeSesam(IdBibliotheque id, uint16_t code);

// Reports code |code| of library |id|: the message above in a box captioned
// "Erreur SESAM-Vitale" ("Erreur SRT", "Erreur STS"), through the error
// report with its letter; forgets the registered input buffer. False when
// "Erreurs.par" could not be written (the error still ends the command in
// "E").
bool SignalerErreurSesam(IdBibliotheque id, uint16_t code);

}  // namespace qv

#endif  // QUORVANE_SESAM_CODES_RETOUR_H_
