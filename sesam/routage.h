// routage.h - the module's access layer to the SESAM-Vitale libraries:
// locating, loading, starting and releasing them, and one wrapper per library
// operation that chooses where the call is really made.
//
// Stands in for the module's library access layer. Guarantees: business code
// never calls an entry point itself, only the Appel* wrappers below; each
// wrapper marks the call in progress (the busy state and the settings key
// `SESAM-Vitale`/`AppelSSV_encours`) for exactly its duration, takes the
// first route of its operation whose condition holds (ChoisirRoute), records
// a successful real read as a simulation case when recording is on, and
// returns the library's 16-bit code with a module-owned output. A simulation
// case never makes securing, lot formatting or ARL translation succeed with an
// empty output: those always reach a library. The remote-library and
// reader-station routes answer kCodeDistantIndisponible until the TCP server
// exists.
#ifndef QUORVANE_SESAM_ROUTAGE_H_
#define QUORVANE_SESAM_ROUTAGE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sesam/bibliotheques.h"

namespace qv {

// Code of a remote-protocol failure (server off, no connection, no reader
// station registered, user gave up).
inline constexpr uint16_t kCodeDistantIndisponible = 1;

// ---- Routes ---------------------------------------------------------------------

enum class OperationSesam {
  LireConfig,
  LireCartePS,
  LireDroitsVitale,
  FormaterFactures,
  FormaterFichier,
  SecuriserFacture,
  FormaterLot,
  TraduireARL,
  LireDateLecteur,
  MajDateLecteur,
  ChargerLecteur,
  ChargerAppli,
};

enum class RouteSesam {
  Distant,      // remote library server (`Connect_APISV`)
  Station,      // reader station connected to this module (`Accept_APISV`)
  Interface,    // CPS interface (`APICPS`) or reading interface (`APILEC`)
  Cas,          // simulation case in force
  Bibliotheque  // the local library (0x400 when it is not loaded)
};

// What the settings and the case in force say at the time of a call.
struct ConditionsRoute {
  bool distant = false;    // Connect_APISV on
  bool station = false;    // Accept_APISV on
  bool interface = false;  // APICPS (CPS read) or APILEC (Vitale read) on
  bool cas = false;        // a simulation case in force for the operation
};

// The route taken by |op| under |c| (the routing table, in its order).
RouteSesam ChoisirRoute(OperationSesam op, const ConditionsRoute& c);

// ---- Simulation cases -------------------------------------------------------------

enum class GenreCas { Config, PS, CV, FSE };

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
std::string DossierSimulation();
std::string FichierCas(GenreCas genre, int numero);

// Records |sortie| as case |numero| of |genre|, keeping the previous file
// as ".si_". False when the file could not be written.
bool EnregistrerCas(GenreCas genre, int numero, std::string_view sortie);

// ---- Wrappers, one per operation ----------------------------------------------------

uint16_t AppelLireConfig(std::string* sortie);
uint16_t AppelLireCartePS(std::string_view ressourcePS, std::string_view ressourceLecteur,
                          std::string_view codePorteur, std::string* sortie);
// |dateLecture|: 8 digits YYYYMMDD.
uint16_t AppelLireDroitsVitale(std::string_view ressourcePS, std::string_view ressourceLecteur,
                               std::string_view codePorteur, std::string_view dateLecture,
                               std::string* sortie);
uint16_t AppelFormaterFactures(std::string_view ressourcePS, std::string_view ressourceLecteur,
                               std::string_view codePorteur, char factureACreer,
                               char modeSecurisation, std::string_view entree,
                               std::string* sortie);
uint16_t AppelSecuriserFacture(std::string_view ressourcePS, std::string_view ressourceLecteur,
                               std::string_view codePorteur, uint8_t numeroSituation,
                               std::string_view numeroFacture, std::string_view entree,
                               std::string* sortie);
uint16_t AppelFormaterLot(std::string_view ressourcePS, std::string_view ressourceLecteur,
                          std::string_view codePorteur, const std::vector<std::string>& entrees,
                          std::vector<std::string>* sorties);
uint16_t AppelFormaterFichier(std::string_view entree, std::string* sortie);
uint16_t AppelTraduireARL(const std::vector<std::string>& zones, std::string* sortie);
uint16_t AppelLireDateLecteur(std::string_view ressourceLecteur, std::string* date);
uint16_t AppelMajDateLecteur(std::string_view ressourceLecteur, std::string_view dateHeure);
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
bool DemarrerBibliotheques();
// Release at exit, in the documented order.
void LibererBibliotheques();
// True when the SSV library is loaded and started.
bool SsvPrete();

// Releases STS and SSV and loads them again (reader port change, update of
// the tables); false when SSV did not come back.
bool RechargerSsvSts();

}  // namespace qv

#endif  // QUORVANE_SESAM_ROUTAGE_H_
