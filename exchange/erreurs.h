// erreurs.h - the error report, the reports and questions, and "Erreurs.par".
//
// Stands in for the module's one error-report routine, SSV_Err_MessageBox:
// every error a command meets goes through it. Outside a caller's interaction
// it shows a system-modal box; inside one it records the error in
// "Erreurs.par" of the interface directory, shows the box only when nobody
// else will tell the user, cancels the interaction's remaining steps and makes
// the command end with "E" and the error's message as the result text.
//
// Guarantees: only the first error of a command is recorded; an error is never
// lost because "Erreurs.par" could not be written (the interaction state still
// carries it and the caller is told the write failed); the reports and the
// transmission error go to the same file; with FluxXML on, every write of the
// file is followed by its XML mirror through a hook the XML layer installs.
//
// Error tables: "<table>.tab" in the "Tables" working directory, lines
// "XXXX,text" (four upper-case hexadecimal digits); the first line whose first
// four characters are the number gives its text.
#ifndef QUORVANE_EXCHANGE_ERREURS_H_
#define QUORVANE_EXCHANGE_ERREURS_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/texte.h"

namespace qv {

using namespace plat::litteraux;

// "Erreur"/"Message" keeps at most this many characters.
inline constexpr std::size_t kMessageErreurMax = 511;
// The result text of an interaction ended by an error keeps at most this many.
inline constexpr std::size_t kResultatErreurMax = 480;
// A title gets its " [P0012]" suffix only when shorter than this.
inline constexpr std::size_t kTitreSuffixeLimite = 249;
// MB_DEFBUTTON2: the second button is the default one (a question not shown is
// then answered no).
inline constexpr unsigned kStyleBouton2ParDefaut = 0x0100;
inline constexpr unsigned kMaskBoutonParDefaut = 0x0F00;
// An error without a number.
inline constexpr unsigned kSansNumero = 0;
// Transmission code missing from the table ErrSMTP.
inline constexpr std::string_view kErreurNonRepertoriee = "Erreur non répertoriée"_w;

// Full path of "Erreurs.par" in the interface directory.
std::string CheminErreurs();

// ---- Start of an interaction --------------------------------------------------------

// What the start-up does in the interface directory when an interaction
// requested by a caller starts (a fresh process with a letter other than X, Y,
// Z, or a request accepted by message 1024): writes an empty Return/Code in
// Param.par (when Param.par exists), deletes Erreurs.par and, when FluxXML is
// on, Erreurs.xml. It erases the previous interaction's error: the start-up
// must not call it for a background letter (X, Y, Z) accepted while a caller's
// interaction runs, whose error and file belong to that interaction. False
// with *err when a file could not be written or deleted (a missing file is
// not an error).
bool DebutInteractionEchanges(std::string* err = nullptr);

// Flag files at the start of an interaction (when Param.par exists): Start and
// Stop deleted, Start = "1", Exec = |lettreExec|; then the empty Return/Code
// and the error file deleted (DebutInteractionEchanges).
void MarquerDebutInteraction(unsigned char lettreExec);
// Flag files at the end (when Param.par exists): Exec deleted, then Stop =
// "0", so that a caller watching Stop finds Exec already gone.
// Both keep the directory index (Dir_files) up to date with the flag files.
void MarquerFinInteraction();

// ---- Error tables -------------------------------------------------------------------

// "%c%4.4X": the category letter and the number in upper-case hexadecimal.
std::string CodeErreur(char categorie, unsigned numero);

// The text after the first "," of the first line of "<table>.tab" that starts
// with |cle| (a line end CR LF or LF is dropped). Empty when the file or the
// line is missing.
std::string TexteTableErreurs(std::string_view table, std::string_view cle);

// ---- The error report -------------------------------------------------------

// Reports an error of |categorie| ('P' module and parameters, 'R' returns,
// 'V', 'S', 'C' card and invoicing families) and number |numero|
// (kSansNumero: none). Always traces ">> SSV_Err_MessageBox : ..." (then
// "-->Affichage" when the box is shown) and writes it to the daily journal
// (marker '=', detail 2 "-->Affichage" when the box is shown); then, unless
// an error is already pending for this command:
// - the title shown gets " [" code "]" when there is a number and the title is
//   shorter than kTitreSuffixeLimite;
// - category 'P' with a number takes its message from the table ErreursP when
//   the number is there, the caller's "[...]" part going into its "[]";
// - writes Erreurs.par section "Erreur" (Code, Titre without suffix, Message
//   cut to kMessageErreurMax on one line, Commentaire from ErreursC/V/R/S),
//   then copies the whole file into the daily journal;
// - outside a caller's interaction shows a system-modal box (|style|);
// - inside one shows the box only when no return window is registered,
//   Capture_Erreurs is off and no file matches the program of
//   Application_retour; then keeps only bit 0 of Mode_SSV, keeps the message
//   (cut to kResultatErreurMax) as the result text, sets the error-pending
//   flag and remembers the flags the interaction had in modeInitial.
// *reponse gets the box's answer, 0 when no box was shown. Returns false, with
// *err, only when Erreurs.par could not be written: the error is still pending
// in memory, so the command still ends with "E".
bool SSV_Err_MessageBox(char categorie, unsigned numero, std::string_view message,
                        std::string_view titre, unsigned style, int* reponse = nullptr,
                        std::string* err = nullptr);

// Writes a key of the configuration (or of |fichier|) as EcrireCle does; a
// write that fails is said in the trace and the journal ("Paramètre non
// écrit : [section] cle"), for the keys whose loss does not stop the command.
// Returns whether it was written.
bool EcrireCleSignalee(std::string_view section, std::string_view cle,
                       std::optional<std::string_view> valeur, std::string_view fichier = {});

// Says a settings write that failed as EcrireCleSignalee does, for the other
// writers: "Paramètre non écrit : [section] cle", or "[section]" alone when
// the whole section was to be removed.
void SignalerParametreNonEcrit(std::string_view section, std::string_view cle = {});

// ---- Reports and questions ----------------------------------------------------

// Records a report in section "Signalements" (Nombre + 1, Titre_n, Message_n
// on one line). Shown in a system-modal box when |afficher| and either no
// caller's interaction runs or Capture_Signalements is off. False with *err
// when Erreurs.par could not be written, which the trace and the journal
// then say.
bool EnregistrerSignalement(std::string_view message, std::string_view titre, unsigned style,
                            bool afficher, std::string* err = nullptr);

// The same for a yes/no question (|style| buttons forced to MB_YESNO). Shown,
// the user answers; not shown, the answer is no when the default button is the
// second one (kStyleBouton2ParDefaut), yes otherwise. The message is recorded
// with " -> Oui" or " -> Non". *oui gets the answer even when the write fails.
bool PoserQuestion(std::string_view message, std::string_view titre, unsigned style, bool afficher,
                   bool* oui, std::string* err = nullptr);

// ---- Transmission error -------------------------------------------------------

// Writes Transmission/Code = |code| and Transmission/Message = its text in the
// table ErrSMTP (the line that starts with the code and a ","), or
// "Erreur non répertoriée". False with *err when the file could not be written.
[[nodiscard]] bool EnregistrerErreurTransmission(std::string_view code, std::string* err = nullptr);

// ---- XML mirror ------------------------------------------------------------------------------

// Writes the ".xml" mirror of the ".par" file |cheminPar|; false with *err on failure.
using MiroirXml = bool (*)(std::string_view cheminPar, std::string* err);

// Installs the XML layer's exporter (null: none, the default). Returns the
// previous one.
MiroirXml InstallerMiroirXml(MiroirXml miroir);

// "Paramètres"/"FluxXML" of the configuration file (default off).
bool FluxXml();

// Mirrors |cheminPar| when FluxXML is on and an exporter is installed; true
// otherwise.
bool MiroirerSiFluxXml(std::string_view cheminPar, std::string* err = nullptr);

}  // namespace qv

#endif  // QUORVANE_EXCHANGE_ERREURS_H_
