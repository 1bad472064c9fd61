// facade.h - what the main window shows of the work in progress: the status
// line, the CPS and Vitale indicators, and the practitioner and patient
// zones.
//
// Stands in for the main window's status bar and front-panel state until the
// front panel draws them. Guarantees: every change is kept in g_facade, where
// the front end and tests read it; nothing here writes to a log.
#ifndef QUORVANE_CORE_FACADE_H_
#define QUORVANE_CORE_FACADE_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qv {

// What the status line says while the module runs on substitute libraries.
inline constexpr std::string_view kMarqueSimulation = "SIMULATION";

enum class Voyant { PS, CV };
enum class CouleurVoyant { Eteint, Rouge, Vert };

struct EtatFacade {
  std::string statut;         // last status line
  bool statutErreur = false;  // the status line is an error: shown in the error colour
  CouleurVoyant voyantPS = CouleurVoyant::Eteint;
  CouleurVoyant voyantCV = CouleurVoyant::Eteint;
  std::string zonePraticien;  // name, first name, identifier, billing number
  std::string zonePatient;    // name, first name, birth date
  bool simulation = false;    // the libraries in use are substitutes
};

extern EtatFacade g_facade;

void AfficherStatut(std::string_view texte);
// The status line in the error colour.
void AfficherStatutErreur(std::string_view texte);
// Also the state word of the print record that the light shows (impression.h):
// 0 off, 1 green, 2 red.
void FixerVoyant(Voyant voyant, CouleurVoyant couleur);
void AfficherZonePraticien(std::string_view texte);
void AfficherZonePatient(std::string_view texte);
// Whether the libraries in use are substitutes (set when they are loaded).
void FixerSimulation(bool simulation);
// The status line as shown: the last status text, after "SIMULATION - " while
// the module runs on substitute libraries.
std::string LigneStatut();
inline void EffacerZonePatient() {
  AfficherZonePatient({});
}

// The front panel's text message: it sets a field of the print record, or
// clears a sub-record, as its kind says (impression.h).
inline constexpr uint32_t kMessagePanneauTexte = 1025;

// Sends the text message |genre| with |texte| to the front panel, which
// applies it to the print record and mirrors the record to the notification
// window; without a panel (no windows yet) it is applied to the record only.
void MessagePanneau(int genre, std::string_view texte = {});

// Back to the start-up state (for tests).
void ReinitialiserFacade();

// ---- Redraw ----------------------------------------------------------------------

// Installs what is called after every change of what the front panel shows:
// the status line, the lights, the zones, the banner and the print record
// (each kind of message 1025 that changes it, and 1026). A front end that
// draws them redraws on it instead of on a clock. Empty: nobody draws. The
// front end's own registration: ReinitialiserFacade keeps it.
void FixerObservateurPanneau(std::function<void()> observateur);

// Tells the installed observer that what the panel shows has changed.
void SignalerChangementPanneau();

}  // namespace qv

#endif  // QUORVANE_CORE_FACADE_H_
