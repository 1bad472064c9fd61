// retour.h - the end of an interaction, SSV_Retour, and its channels.
//
// Stands in for the second half of the calling protocol: the result of an
// interaction (one result letter, "E" after any reported error, then a
// message) goes back to the calling program through every channel it
// configured: Param.par Return/Code, the flag files, the "After_" show
// actions, the notification message, the return message with the result text
// (message 1029), the WM_COPYDATA block of the invoice context
// (copydata_public.h), the return program Application_retour, Export.html,
// and the TCP and HTTP answers of the remote servers through hooks they
// install.
//
// Guarantees:
// - The return program is started with an argument list (never a shell).
// - Each call counts as one end (NombreRetours), so a caller of a sub-command
//   can tell whether the interaction has already ended and never ends it a
//   second time.
// - The notification carries "E" when an error is pending, never the code of
//   a step that failed.
// - A result that Param.par could not take is never reported as success: it
//   becomes "E" on every channel and reaches Erreurs.par and the journal.
#ifndef QUORVANE_DISPATCH_RETOUR_H_
#define QUORVANE_DISPATCH_RETOUR_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/boucle.h"

namespace qv {

// Prefix of the result on the return program's command line.
inline constexpr std::string_view kPrefixeRetourProgramme = " /SV_";
// dwData of the invoice context block sent by WM_COPYDATA.
inline constexpr uint64_t kDonneesContexteFacture = 4096;
// Name of the exported result page in the interface directory.
inline constexpr std::string_view kNomExportHtml = "Export.html";

// Hooks of the subsystems that answer a remote request; each empty by default
// (the server does not run). The TCP ones are installed by remote's start;
// the HTTP ones wait for the web server.
struct CanauxRetour {
  // True when the TCP server runs and a TCP request waits for its answer.
  std::function<bool()> requeteTcpEnAttente;
  // Sends |reponse| ("OK/" + result + "\r\n.\r\n") to the TCP client and
  // clears the pending request.
  std::function<void(std::string_view reponse)> repondreTcp;
  // True when the HTTP server runs with a request waiting for its answer.
  std::function<bool()> requeteHttpEnAttente;
  // Builds and sends the HTTP or SOAP answer for |resultat|, then closes.
  std::function<void(std::string_view resultat)> repondreHttp;
  // The template engine of the result pages: |modele| expanded for |resultat|.
  std::function<std::string(std::string_view modele, std::string_view resultat)> developperModele;
};

// Installs the hooks (replacing all of them).
void InstallerCanauxRetour(CanauxRetour canaux);
CanauxRetour& CanauxRetourInstalles();

// Number of SSV_Retour calls since the process started (or the last reset).
uint64_t NombreRetours();
// Back to no hook and a count of 0.
void ReinitialiserRetour();

// End of an interaction with result code |code| (' ' after an error) and
// |message|, in this order: trace and journal; captured dialogs reset
// (FinInteractionDialogues); the flags snapshot turned into its letter and
// cleared; for a caller's interaction (bit 0), the result built (error code
// and message when an error is pending; letter of the flags before the code
// with VersionRetour > 0 after a sub-command) and written to Param.par
// Return/Code, a write that fails going through the error report and making
// the result "E"; without a return window and message: the After_ action and
// the notification (lParam: the code, "E" when an error is pending); for a
// caller's interaction only from here on: Stop = "0" and Exec deleted, the
// TCP answer and the WM_COPYDATA block, the Export.html page, the HTTP
// answer, the result text and the return message (lParam: the result's first
// character), the return program; then the interaction's flags cleared (a
// background letter and a close request stay), the parameter string cleared,
// hwndReturn forgotten.
void SSV_Retour(char code, std::string_view message);

// The result as Return/Code, the result text and the return program see it,
// for |code| and |message| in the current interaction state, without the side
// effects of SSV_Retour: exposed for tests.
std::string ConstruireResultat(char code, std::string_view message, unsigned char lettreMode);

// Name of the result page template in the Pages directory for |resultat|:
// "Quorvane" + its first two characters (up to a ";") with "&", "<" and ">"
// written as HTML character references + ".htm"; with |court|, the first
// character only.
std::string NomModeleResultat(std::string_view resultat, bool court);

// The argument list of the return program for command line |application| and
// |resultat|: |application| + " /SV_" + |resultat| split as the C runtime
// splits a command line. Empty when |application| is empty.
std::vector<std::string> ArgumentsRetourProgramme(std::string_view application,
                                                  std::string_view resultat);

// Sends the invoice context block (WM_COPYDATA, dwData 4096), the print
// record itself (core/impression.h), to |fenetre|;
// the front panel sends it on every change, SSV_Retour after a TCP request.
void EnvoyerContexteFacture(plat::HWND fenetre);

}  // namespace qv

#endif  // QUORVANE_DISPATCH_RETOUR_H_
