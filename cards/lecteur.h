// lecteur.h - the reader set-up commands and the installation
// update: reader port (24), port search (25), reader date (89), reader
// software (41) and portable reader application (309), reader resources
// (924), configuration read (40), installation of received updates (14).
//
// Stands in for the module's reader set-up menu. Guarantees: every library
// call goes through the routing wrappers; every failure reaches the error
// report (so a calling program gets "Erreurs.par" and "E"); a successful
// command ends the interaction with its letter "O".
//
// Reader ports on Linux: there are no serial ports; "galss.ini" (Windows
// folder) declares the simulated reader plugged into port index p as section
// "COM<p>" with keys "PS" and "Lecteur" (the simulated readers' resource
// names). Writing port p for channel c writes "CANAL<c>"/"Index" = p and, when
// galss.ini declares any such port, sets the channel's logical reader names
// (key "NomLAD" of its sections "CANAL<c>.PAD1.LAD_1".."_4" whose "LAD" is
// "1" for the CPS and "0" for the reader) to that port's readers, empty when
// nothing is plugged there; so a port works exactly when a reader answers on
// the names it gives.
//
// The installation update takes files only from the module's update folder
// ("Répertoires"/"Mises_a_jour"), and only when that folder is not writable
// by group or others and each file belongs to the user and is not writable by
// group or others; each file is copied by its plain name into its target
// folder (never elsewhere) and removed from the update folder once copied, so
// an installed update is not offered again.
#ifndef QUORVANE_CARDS_LECTEUR_H_
#define QUORVANE_CARDS_LECTEUR_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/commandes.h"
#include "sesam/galss.h"
#include "sesam/groupes.h"

namespace qv {

// Port indexes the search tries, from 1.
inline constexpr int kPortsMax = 20;
// Code of SSV_ChargerLecteur / SSV_ChargerAppli for a software version that
// is wrong, the same as the reader's, or not recognised.
inline constexpr uint16_t kCodeVersionLogiciel = 0xF033;
// A reader software or application file larger than this is refused.
inline constexpr std::size_t kTailleLogicielMax = 16u << 20;
// Version forced on a reader software the reader refused.
inline constexpr std::string_view kVersionForcee = "0000";
// Version of the national requirements the module follows, recorded by
// command 40 ("Configuration"/"CdC"), which also records "Simulation" =
// "SIMULATION" while the libraries loaded are substitutes (removed otherwise).
inline constexpr std::string_view kVersionCdC = "1.40";
// Default resource names copied from a channel without one.
inline constexpr std::string_view kRessourcePSDefaut = "CPS";
inline constexpr std::string_view kRessourceLecteurDefaut = "Log_SV";

// The command table of the reader set-up: 14, 24, 25, 40, 41, 89, 309 and
// 924.
std::vector<LigneCommande> CommandesLecteur();

// ---- galss.ini ----------------------------------------------------------------

// "CONFIG"/"NbCanaux" (default 1, at least 1).
int NombreCanaux();
// "CANAL<canal>"/"Index" (0 when absent).
int PortCanal(int canal);
// The logical reader names of channel |canal| (empty when absent).
RessourcesLecteurs RessourcesCanal(int canal);
// Writes port |port| for channel |canal| (with its simulated readers, see
// above). False with *err when galss.ini cannot be written.
[[nodiscard]] bool EcrirePortCanal(int canal, int port, std::string* err = nullptr);
// The reader names galss.ini knows: every "NomLAD" and every simulated
// reader of a "COM<p>" section, once each, in file order.
std::vector<std::string> LecteursConnus();

// ---- Commands -------------------------------------------------------------------

void CommandePortLecteur();                     // 24
void CommandeChercherPort();                    // 25
void CommandeLireConfig();                      // 40
void CommandeChargerLecteur(bool application);  // 41 (false) and 309 (true)
void CommandeMajDateLecteur();                  // 89
void CommandeRessourcesLecteur();               // 924
void CommandeMajInstallation();                 // 14

// The patterns whose presence in the update folder triggers command 14.
const std::vector<std::string_view>& MotifsMiseAJour();

}  // namespace qv

#endif  // QUORVANE_CARDS_LECTEUR_H_
