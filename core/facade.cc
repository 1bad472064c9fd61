// facade.cc - the status line, indicators and zones of the main window.
#include "core/facade.h"

#include "core/impression.h"
#include "core/interaction.h"
#include "platform/boucle.h"

namespace qv {

EtatFacade g_facade;

void AfficherStatut(std::string_view texte) {
  g_facade.statut.assign(texte);
  g_facade.statutErreur = false;
}

void AfficherStatutErreur(std::string_view texte) {
  g_facade.statut.assign(texte);
  g_facade.statutErreur = true;
}

void FixerVoyant(Voyant voyant, CouleurVoyant couleur) {
  (voyant == Voyant::PS ? g_facade.voyantPS : g_facade.voyantCV) = couleur;
  const uint32_t etat = couleur == CouleurVoyant::Eteint ? 0
                        : couleur == CouleurVoyant::Vert ? 1
                                                         : 2;
  (voyant == Voyant::PS ? g_impression.enreg.ps.etat : g_impression.enreg.benef.etat) = etat;
}

void AfficherZonePraticien(std::string_view texte) {
  g_facade.zonePraticien.assign(texte);
}

void AfficherZonePatient(std::string_view texte) {
  g_facade.zonePatient.assign(texte);
}

void FixerSimulation(bool simulation) {
  g_facade.simulation = simulation;
}

std::string LigneStatut() {
  if (!g_facade.simulation) return g_facade.statut;
  std::string ligne(kMarqueSimulation);
  ligne += " - ";
  ligne += g_facade.statut;
  return ligne;
}

void MessagePanneau(int genre, std::string_view texte) {
  const plat::HWND panneau = g_interaction.hwndPanneau;
  if (panneau != 0 && plat::boucle().estFenetre(panneau)) {
    const std::string copie(texte);  // the message carries a NUL-terminated text
    (void)plat::boucle().envoyer(panneau, kMessagePanneauTexte, static_cast<plat::WPARAM>(genre),
                                 reinterpret_cast<plat::LPARAM>(copie.c_str()));  // answers 0
    return;
  }
  (void)AppliquerMessagePanneau(genre, texte);  // nothing to redraw without a panel
}

void ReinitialiserFacade() {
  g_facade = EtatFacade{};
}

}  // namespace qv
