// routage.h - the module's access layer to the SESAM-Vitale libraries:
// locating, loading, starting and releasing them, and one wrapper per library
// operation that chooses where the call is really made.
//
// Stands in for the module's library access layer. Guarantees: business code
// never calls an SSV entry point itself, only the Appel* wrappers below, which
// alone call the entry point of their row of the call catalogue; each
// wrapper marks the call in progress (the busy state and the settings key
// `SESAM-Vitale`/`AppelSSV_encours`) for exactly its duration, takes the
// first route of its operation whose condition holds (ChoisirRoute), records
// a successful real read as a simulation case when recording is on, and
// returns the library's 16-bit code with a module-owned output. A simulation
// case never makes securing, lot formatting or ARL translation succeed with an
// empty output: those always reach a library (invoice and file formatting
// too, unless a remote route comes first). The remote-library and
// reader-station routes carry the call as an "APISV://" message (apisv.h);
// the portable reader's operations are not carried and answer
// kCodeDistantIndisponible on those routes.
#ifndef QUORVANE_SESAM_ROUTAGE_H_
#define QUORVANE_SESAM_ROUTAGE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/commandes.h"
#include "sesam/appels.h"
#include "sesam/bibliotheques.h"

namespace qv {

// Code of a remote-protocol failure (server off, no connection, no reader
// station registered, user gave up).
inline constexpr uint16_t kCodeDistantIndisponible = 1;

// ---- Routes ---------------------------------------------------------------------
//
// The operations, their routes and route rules are the call catalogue's
// (appels.h): ChoisirRoute reads the rule of the operation's row.

// ---- Simulation cases -------------------------------------------------------------

// Sets the case in force for |genre| from its setting (`Cas_Config`, `Cas_PS`,
// `Cas_CV`, `Cas_FSE` of section "Paramètres"), as each command does before
// its operation; returns it. 0 means real cards.
int DefinirCasSimulation(GenreCas genre);
// Forces the case in force for |genre| (command 38, the type "T" retry with
// case 999).
void FixerCasSimulation(GenreCas genre, int numero);
// The case in force for |genre|.
int CasSimulation(GenreCas genre);

// The simulation folder (key "Simulateur" of "Répertoires", trailing
// separator removed) and the case file "CPS012.sim" of a genre and number.
// FichierCas gives the full path in the simulation folder; the invoice genre
// (FSE) has no case file and gives "".
std::string DossierSimulation();
std::string FichierCas(GenreCas genre, int numero);
// The bare name of that file: the kind ("Conf", "CPS", "CVD") and the number
// with "%3.3d", then ".sim"; "" for FSE.
std::string NomFichierCas(GenreCas genre, int numero);

// A case zone holds at most this many bytes; a larger case file is refused.
inline constexpr std::size_t kTailleZoneCas = 65536;
// The code of a case file that is missing (or refused): "Erreur_lecteur"
// (default 1024) for the configuration, "Erreur_CPS" (default 0xF001) for the
// CPS, 0xF011 for the Vitale card; FSE has no case file (0x400).
uint16_t CodeCasAbsent(GenreCas genre);
// Replays case |numero| of |genre| into *sortie: 0 with the file's bytes, or
// CodeCasAbsent with an empty output when the file is missing, unreadable or
// larger than kTailleZoneCas.
uint16_t RejouerCas(GenreCas genre, int numero, std::string* sortie);
// The number recording is on for: "Image_a_enregistrer", by default
// "Cas_simu_a_enregistrer" (0: recording off).
int NumeroCasAEnregistrer();

// Records |sortie| as case |numero| of |genre|, keeping the previous file
// as ".si_". False when the file could not be written.
bool EnregistrerCas(GenreCas genre, int numero, std::string_view sortie);

// ---- Wrappers, one per operation ----------------------------------------------------
//
// Each is the only call of its entry point (its row's, appels.h); the output
// is the module's own copy of the library's zone, emptied on failure.
//
// Each traces its call-trace line ("Lire Carte PS = %X  (taille=%u)", the
// dump on success) with the cardholder code masked; AppelChargerLecteur
// leaves its line to command 41 and AppelLireDroitsVitale its line and dump
// to the Vitale read (command 45), which traces them in the command's format
// ("taille = "). A call into SSV while its start still runs
// answers kCodeBibliothequeAbsente.

uint16_t AppelLireConfig(std::string* sortie);
uint16_t AppelLireCartePS(std::string_view ressourcePS, std::string_view ressourceLecteur,
                          std::string_view codePorteur, std::string* sortie);
// |dateLecture|: 8 digits YYYYMMDD. The copy of the PIN made for the call is
// wiped after it.
uint16_t AppelLireDroitsVitale(std::string_view ressourcePS, std::string_view ressourceLecteur,
                               std::string_view codePorteur, std::string_view dateLecture,
                               std::string* sortie);
uint16_t AppelFormaterFactures(std::string_view ressourcePS, std::string_view ressourceLecteur,
                               std::string_view codePorteur, char factureACreer,
                               char modeSecurisation, std::string_view entree, std::string* sortie);
// |numeroSituation|: the situation number as the card holds it (one binary
// byte).
uint16_t AppelSecuriserFacture(std::string_view ressourcePS, std::string_view ressourceLecteur,
                               std::string_view codePorteur, uint8_t numeroSituation,
                               std::string_view numeroFacture, std::string_view entree,
                               std::string* sortie);
// One input zone per element of |entrees|; *sorties gets the output zones
// the library counted (at most kSortiesLotMax).
uint16_t AppelFormaterLot(std::string_view ressourcePS, std::string_view ressourceLecteur,
                          std::string_view codePorteur, const std::vector<std::string>& entrees,
                          std::vector<std::string>* sorties);
uint16_t AppelFormaterFichier(std::string_view entree, std::string* sortie);
uint16_t AppelTraduireARL(const std::vector<std::string>& zones, std::string* sortie);
// The reader's date "YYYYMMDDhhmm" into *date (emptied on failure); setting it.
uint16_t AppelLireDateLecteur(std::string_view ressourceLecteur, std::string* date);
uint16_t AppelMajDateLecteur(std::string_view ressourceLecteur, std::string_view dateHeure);
// Loads the reader software, or the portable reader's application, made of
// |zones|.
uint16_t AppelChargerLecteur(std::string_view ressourceLecteur,
                             const std::vector<std::string>& zones);
uint16_t AppelChargerAppli(std::string_view ressourceLecteur,
                           const std::vector<std::string>& zones);

// Port test: reads the reader's date on |ressource| and traces
// "SSV_Teste_port_COM - ..."; true when the code is 0.
bool TesterPortLecteur(std::string_view ressource);

// ---- Loading and release ------------------------------------------------------------

// The start-up order of the libraries (SSV, card agent, SRT, coding flags,
// STS). False when a library whose failure stops the start could not be
// loaded (the error box has been shown).
//
// Libraries load from the "lib" folder of the library directory only. SSV
// starts on its own thread while messages are served (plat::boucle() must be
// set), for at most kAttenteInitSsvMs; a failed start ends the wait, is
// reported and releases SSV, and the start goes on without it (its calls
// answer 0x400). Only SRT and STS failures make the start fail. With no
// SESAM-Vitale installation at all (no library directory) nothing is loaded,
// the start goes on and the absence is traced.
bool DemarrerBibliotheques();
// Release at exit, in the documented order.
void LibererBibliotheques();
// True when the SSV library is loaded and started.
bool SsvPrete();

// Releases STS and SSV and loads them again (reader port change, update of
// the tables); false when SSV did not come back.
bool RechargerSsvSts();

// ---- Substitute libraries -------------------------------------------------------------

// The version texts (at most kVersionSubstitutMax characters each) of the
// loaded libraries that say they are substitutes (entry point QV_Substitut),
// in IdBibliotheque order; empty when none does.
inline constexpr std::size_t kVersionSubstitutMax = 64;
std::vector<std::string> BibliothequesDeSubstitution();

// After a load of the libraries: when some are substitutes, the trace pane
// and the journal say "SIMULATION" with their versions, and so does the
// status line (FixerSimulation) until the next load says otherwise.
void AnnoncerSimulation();

// ---- Layer state and commands -------------------------------------------------------

// Longest wait for SSV_InitLIB2 on its thread; messages are served meanwhile.
// A failed start ends the wait at once. A start still running after it is
// left to finish: SSV calls answer 0x400 until then, and the first call
// after it ended takes SSV into use (or reports its failure).
inline constexpr int kAttenteInitSsvMs = 20000;
// Changes that wait (tests); 0 or less restores kAttenteInitSsvMs, and so does
// ReinitialiserRoutage.
void FixerAttenteInitSsv(int ms);
// Poll period of that wait.
inline constexpr int kPeriodeInitSsvMs = 10;

struct EtatRoutage {
  int cas[4] = {0, 0, 0, 0};    // case in force per GenreCas (0: real cards)
  bool ssvPrete = false;        // SSV loaded and its start succeeded
  bool ssvInitEnCours = false;  // SSV_InitLIB2 still runs on its thread (calls answer 0x400)
  bool ccam = true;             // "Paramètres"/CCAM at the last start
  bool ccamBis = false;         // "Paramètres"/CCAM_bis at the last start
  bool stsActif = true;         // "Paramètres"/STS: the use of STS is on
  int profondeurAppel = 0;      // nested wrapper calls (the outer one sets and clears the mark)
  bool appelEnCours = false;    // busy: a library call is running (the windows' busy filter)
  bool attenteSsv = false;      // the start of SSV is awaited: posted commands wait for its end
  bool initialisees = false;    // command 13 started the libraries (the ready query, message 1034)
  bool pretArme = false;        // the ready query answers 1 once (command 13 with "0...")
};

extern EtatRoutage g_routage;

// Waits for a start of SSV still running on its thread, releases every
// library and forgets the cases and flags (for tests and the exit).
void ReinitialiserRoutage();

// Whether the start of SSV is awaited (messages are served meanwhile): the
// windows keep posted commands until it has ended or the wait is over, so a
// caller's first command finds the libraries as the start left them.
bool AttenteDemarrageSsv();

// Whether a library call is running: the windows refuse or defer what would
// re-enter the libraries meanwhile.
bool AppelBibliothequeEnCours();
void FixerAppelBibliothequeEnCours(bool enCours);

// The command table of the library layer: command 13 (start of the libraries;
// within a caller's interaction whose parameter begins with "0" it only arms
// the ready answer) and command 38 ("Définir un cas de simulation").
std::vector<LigneCommande> CommandesBibliotheques();

}  // namespace qv

#endif  // QUORVANE_SESAM_ROUTAGE_H_
