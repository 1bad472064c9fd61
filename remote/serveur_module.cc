/*
 * Connects the generic TCP server to the module. The server's settings go into OptionsServeurTcp,
 * and the server gets an interpreter that traces each request before acting on it. A hook lets the
 * reader-station code exchange frames with a registered station. The server lives in g_serveur
 * between DemarrerServeurTcp and ArreterServeurTcp, and PousserMiseAJour sends the trace pane's
 * lines to its connected client.
 */
#include "remote/serveur_module.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/config.h"
#include "core/interaction.h"
#include "core/reglages.h"
#include "logs/auxiliaire.h"
#include "logs/journal.h"
#include "logs/panneau.h"
#include "logs/trace.h"
#include "platform/sockets.h"
#include "remote/commandes_tcp.h"
#include "sesam/apisv.h"
#include "sesam/routage.h"

namespace qv {

namespace {

std::unique_ptr<ServeurTcp> g_serveur;

// Every request is traced, journaled and captured with its PIN masked.
ReponseTcp Interpreter(std::string_view requete) {
  // Only the masked copy reaches the trace, the journal and the capture, cut to 64 bytes in the
  // first two; the unmasked request is the one interpreted.
  const std::string vue = RequeteMasquee(requete);
  Tracer("\nTraitement : " + vue.substr(0, 64));
  Journaliser('@', "Request input", vue.substr(0, 64));
  CapturerRequeteTcp(vue);
  return InterpreterRequeteTcp(requete);
}

}  // namespace

bool DemarrerServeurTcp(uint32_t message) {
  // Any running server is closed first, so a restart never holds two listening sockets.
  // Serveur_TCP off counts as success, not failure.
  g_serveur.reset();
  if (!Lire(kServeurTCP)) return true;
  OptionsServeurTcp o;
  std::string note;
  o.adresse = AdresseEcoute(Lire(kServeurAdresse), &note);
  if (!note.empty()) {
    Tracer("\n" + note);
    Journaliser('@', "Serveur TCP", note);
  }
  const int port = Lire(kServeurPort);
  // A port outside 0..65535 falls back to 50; 0 is passed on as it is.
  o.port = static_cast<uint16_t>(port >= 0 && port <= 65535 ? port : 50);
  o.message = message;
  const int max = Lire(kServeurRequeteMax);
  // The setting is in KiB: 0 or less gives 65536 KiB, that is 67108864 bytes.
  o.requeteMax = static_cast<std::size_t>(max > 0 ? max : 65536) * 1024u;
  o.autoDeconnexion = Lire(kServeurTCPAutoDeconnexion);
  o.pairsAdmis = ListeReglage(Lire(kServeurPairs));
  o.secret = Lire(kServeurSecret);
  // Never under one second: a setting of 0 or -3 gives 1000 ms.
  o.delaiSecretMs = std::max(1, Lire(kServeurDelaiSecret)) * 1000;
  Tracer("\nSERVER READY on " + plat::nomHote() + " at PORT No. " + std::to_string(o.port));
  std::string err;
  g_serveur = ServeurTcp::demarrer(o, Interpreter, &err);
  if (!g_serveur) {
    Tracer("\n" + err + "\n");
    Journaliser('@', "Serveur TCP", err);
    return false;
  }
  Tracer("Server socket initialized -- waiting for connections.\n\n");
  // The hook reads g_serveur at each call instead of capturing it, so after a restart it reaches
  // the current server, or reports the station unavailable when there is none.
  InstallerStationLecteur([](std::string_view trame, std::string* reponse) -> uint16_t {
    if (!g_serveur) {
      Tracer("\nConnexion reader KO sur ");
      return kCodeDistantIndisponible;
    }
    return g_serveur->echangerLecteur(trame, reponse, DelaiStation());
  });
  return true;
}

void ArreterServeurTcp() {
  // The hook goes first, so no station exchange can reach the server while it is being destroyed.
  InstallerStationLecteur(nullptr);
  g_serveur.reset();
}

void PousserMiseAJour(int genre) {
  // Frame kinds other than these listed values push nothing.
  switch (genre) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 11:
    case 21:
    case 41:
    case 71:
    case 101:
    case 111:
      break;
    default:
      return;
  }
  if (!g_serveur || !g_serveur->clientConnecte() || g_interaction.modeTerminal) return;
  PanneauTexte* p = TrouverPanneau(PanneauTrace());
  if (p == nullptr) return;
  std::vector<std::string> lignes;
  std::string ligne;
  for (std::size_t n = 0; n < NombreLignes(*p) && LireLigne(*p, n, &ligne); ++n)
    lignes.push_back(ligne);
  // The line being written is empty after the last line feed.
  if (!lignes.empty() && lignes.back().empty()) lignes.pop_back();
  const std::string trame = TrameMiseAJour(lignes);
  // With no frame to send, the pane is left as it is, and its lines go out with a later push.
  if (trame.empty()) return;
  g_serveur->pousser(trame);
  EffacerPanneau(*p);
}

ServeurTcp* ServeurTcpEnCours() {
  return g_serveur.get();
}

}  // namespace qv
