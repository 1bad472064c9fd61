#include "logs/auxiliaire.h"

#include <cstdint>
#include <cstdio>

#include "core/config.h"
#include "core/reglages.h"
#include "logs/logs.h"
#include "logs/masque.h"
#include "platform/fichiers.h"
#include "platform/texte.h"

namespace qv {

using namespace plat::litteraux;

namespace {

// The first blank line of an HTTP message ends its head.
constexpr std::string_view kLigneVide = "\r\n\r\n";

std::string_view Tete(std::string_view message) {
  std::size_t fin = message.find(kLigneVide);
  return fin == std::string_view::npos ? message : message.substr(0, fin);
}

// One capture: open, write the text and its closing marker, close.
bool Capturer(const ReglageOuiNon& reglage, std::string_view texte, std::string_view fin) {
  if (!Lire(reglage)) return true;
  if (!OuvrirTraceAuxiliaire(kNomCaptureRequetes)) return false;
  bool ok = EcrireTraceAuxiliaire(texte);
  ok = EcrireTraceAuxiliaire(fin) && ok;
  FermerTraceAuxiliaire();
  return ok;
}

}  // namespace

bool OuvrirTraceAuxiliaire(std::string_view nom) {
  return OuvrirTraceAuxiliaire(g_config.dossierModule, nom);
}

bool OuvrirTraceAuxiliaire(std::string_view dossier, std::string_view nom) {
  FermerTraceAuxiliaire();
  std::string chemin(dossier);
  if (!chemin.empty() && chemin.back() != '/' && chemin.back() != '\\') chemin += "/";
  chemin += nom;
  // Kept by path and appended to at each write: the platform keeps no file
  // open, and a reader sees the same bytes as with a file held open.
  int64_t taille = 0;
  bool nonVide = plat::tailleFichier(chemin, &taille) && taille > 0;
  if (!plat::ajouterAuFichier(chemin, nonVide ? "\r\n" : "")) return false;
  g_logs.auxiliaire = plat::resoudreChemin(chemin);
  g_logs.auxiliaireMasque = false;
  return true;
}

bool EcrireTraceAuxiliaire(std::string_view octets) {
  if (g_logs.auxiliaire.empty()) return false;
  if (octets.empty()) return true;
  return plat::ajouterAuFichier(g_logs.auxiliaire, Masquer(octets, &g_logs.auxiliaireMasque));
}

bool EcrireTraceAuxiliaireDecimal(long n) {
  char tampon[24];
  std::snprintf(tampon, sizeof tampon, "%ld", n);
  return EcrireTraceAuxiliaire(tampon);
}

void FermerTraceAuxiliaire() {
  g_logs.auxiliaire.clear();
  g_logs.auxiliaireMasque = false;
}

const std::string& TraceAuxiliaireOuverte() {
  return g_logs.auxiliaire;
}

bool CapturerRequeteTcp(std::string_view requete) {
  return Capturer(kRequest, requete, kFinRequeteTcp);
}

bool CapturerRequeteWeb(std::string_view requete) {
  return Capturer(kWebRequest, Tete(requete), kFinRequeteWeb);
}

bool CapturerReponseWeb(std::string_view reponse) {
  return Capturer(kWebResponse, Tete(reponse), kFinReponseWeb);
}

}  // namespace qv
