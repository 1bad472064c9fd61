// facade.cc - the status line, indicators and zones of the main window.
#include "core/facade.h"

#include <functional>
#include <utility>

#include "core/impression.h"
#include "core/interaction.h"
#include "platform/boucle.h"

namespace qv {

// The one copy of what the main window shows: every function below writes it, and
// ReinitialiserFacade replaces it whole.
EtatFacade g_facade;

namespace {

// The front end's redraw, when one draws the panel.
std::function<void()>& Observateur() {
  // A function-local static is built on its first call, so an observer can be installed or
  // signalled whatever order static objects are initialised in.
  static std::function<void()> o;
  return o;
}

}  // namespace

void FixerObservateurPanneau(std::function<void()> observateur) {
  Observateur() = std::move(observateur);
}

void SignalerChangementPanneau() {
  // An empty observer is skipped, so changes made before a front end registers, or in tests,
  // notify nobody.
  if (Observateur()) Observateur()();
}

void AfficherStatut(std::string_view texte) {
  g_facade.statut.assign(texte);
  g_facade.statutErreur = false;
  SignalerChangementPanneau();
}

void AfficherStatutErreur(std::string_view texte) {
  g_facade.statut.assign(texte);
  g_facade.statutErreur = true;
  SignalerChangementPanneau();
}

void FixerVoyant(Voyant voyant, CouleurVoyant couleur) {
  (voyant == Voyant::PS ? g_facade.voyantPS : g_facade.voyantCV) = couleur;
  // The light's state word in the print record follows the colour: off 0, green 1, red 2. Couleur
  // in impression.cc reads any nonzero word other than 1 back as red.
  const uint32_t etat = couleur == CouleurVoyant::Eteint ? 0
                        : couleur == CouleurVoyant::Vert ? 1
                                                         : 2;
  (voyant == Voyant::PS ? g_impression.enreg.ps.etat : g_impression.enreg.benef.etat) = etat;
  SignalerChangementPanneau();
}

void AfficherZonePraticien(std::string_view texte) {
  g_facade.zonePraticien.assign(texte);
  SignalerChangementPanneau();
}

void AfficherZonePatient(std::string_view texte) {
  g_facade.zonePatient.assign(texte);
  SignalerChangementPanneau();
}

void FixerSimulation(bool simulation) {
  g_facade.simulation = simulation;
  SignalerChangementPanneau();
}

std::string LigneStatut() {
  // Example: in simulation with statut "Prêt" the line reads "SIMULATION - Prêt"; outside
  // simulation it is "Prêt" alone.
  if (!g_facade.simulation) return g_facade.statut;
  std::string ligne(kMarqueSimulation);
  ligne += " - ";
  ligne += g_facade.statut;
  return ligne;
}

void MessagePanneau(int genre, std::string_view texte) {
  const plat::HWND panneau = g_interaction.hwndPanneau;
  // A handle that no longer names a window falls through to the direct path below, as if there
  // were no panel.
  if (panneau != 0 && plat::boucle().estFenetre(panneau)) {
    // A string_view need not end in NUL, so the copy supplies one; its pointer is valid only while
    // copie lives, inside this call.
    const std::string copie(texte);  // the message carries a NUL-terminated text
    (void)plat::boucle().envoyer(panneau, kMessagePanneauTexte, static_cast<plat::WPARAM>(genre),
                                 reinterpret_cast<plat::LPARAM>(copie.c_str()));  // answers 0
    return;
  }
  (void)AppliquerMessagePanneau(genre, texte);  // nothing to redraw without a panel
}

void ReinitialiserFacade() {
  // The observer lives outside g_facade, so the front end's registration survives the reset.
  g_facade = EtatFacade{};
  SignalerChangementPanneau();
}

}  // namespace qv
