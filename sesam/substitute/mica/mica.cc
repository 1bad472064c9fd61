// mica.cc - the substitute card agent: presence of the cards in the simulated
// readers and signed assertions as plain stubs.
//
// The readers watched are keys "CPS" and "Vitale" of section "Lecteurs" of
// "mica.ini" in the data directory (default "CPS" and "VITALE"). A card's
// serial number is field 3 of group 1 (CPS) or field 2 of group 101 (Vitale);
// its state kEtatCarteAbsente, kEtatCartePresente, or kEtatCarteBloquee when
// its "essais" file holds 0. Assertions are the text
// <assertion carte="CPS|Vitale" serie="..."/>, made only for a present card.
// Every entry point but MICA_Init and MICA_LireVersion answers
// kMicaNonInitialise before MICA_Init; every one honours the fault file and
// logs its call.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/cartes_pcsc.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "sesam/ssv_api.h"
#include "sesam/substitute/commun/points.h"
#include "sesam/tampon.h"

namespace {

using namespace qvsub;

constexpr const char kVersion[] = "SIMULATION MICA substitut 1.0";

std::mutex g_verrou;
bool g_initialise = false;
std::string g_assertions[2];  // CPS, Vitale

std::string Lecteur(bool vitale) {
  std::string contenu;
  if (plat::lireFichier(DossierSimulation() + "/mica.ini", &contenu)) {
    plat::DocumentProfil doc = plat::DocumentProfil::analyser(contenu);
    if (const std::string* v = doc.valeur("Lecteurs", vitale ? "Vitale" : "CPS"); v && !v->empty())
      return *v;
  }
  return vitale ? "VITALE" : "CPS";
}

std::mutex g_verrouLecteur;  // apart: a presence is read under g_verrou
std::string g_lecteurCps;    // the module's CPS resource (QV_LecteurCps)

// A CPS resource that names a reader pcscd serves: the card's presence is
// the reader's; its serial number that of the simulated card of the folder of
// the same name (which the card reads use), else the answer to reset.
bool PresencePcsc(std::string* serie, uint8_t* etat) {
  std::string nom;
  {
    std::lock_guard<std::mutex> v(g_verrouLecteur);
    nom = g_lecteurCps;
  }
  plat::EtatLecteurPcsc e;
  if (nom.empty() || !plat::LireLecteurPcsc(nom, &e)) return false;
  if (!e.carte) return true;
  *etat = qv::kEtatCartePresente;
  std::string dossier;
  std::string carte;
  bool absente = false;
  std::string_view d;
  if (DossierLecteur(nom.c_str(), &dossier) && LireCarte(dossier, &carte, &absente) &&
      qv::LireDonneesChamp(carte, 1, 1, 3, &d))
    *serie = d;
  else
    *serie = plat::AtrHexa(e.atr).substr(0, 47);
  return true;
}

// State and serial number of the card of the watched reader.
uint16_t Presence(bool vitale, std::string* serie, uint8_t* etat) {
  serie->clear();
  *etat = qv::kEtatCarteAbsente;
  if (!vitale && PresencePcsc(serie, etat)) return 0;
  std::string dossier;
  if (!DossierLecteur(Lecteur(vitale).c_str(), &dossier)) return qv::kSsvLecteurInconnu;
  bool absente = false;
  std::string carte;
  bool lue = LireCarte(dossier, &carte, &absente);
  if (absente) return 0;
  if (!lue) return qv::kSsvCarteIllisible;
  std::string_view d;
  if (qv::LireDonneesChamp(carte, vitale ? 101 : 1, 1, vitale ? 2 : 3, &d)) *serie = d;
  std::string essais;
  const bool bloquee =
      plat::lireFichier(dossier + "/essais", &essais) && !essais.empty() && essais[0] == '0';
  *etat = bloquee ? qv::kEtatCarteBloquee : qv::kEtatCartePresente;
  return 0;
}

uint16_t Controle(const char* point, bool vitale, char* numeroSerie, std::size_t taille,
                  uint8_t* etat) {
  return Appel(point, "", [&]() -> uint16_t {
    if (!numeroSerie || !etat || taille == 0) return qv::kSsvParametreInvalide;
    {
      std::lock_guard<std::mutex> v(g_verrou);
      if (!g_initialise) return qv::kMicaNonInitialise;
    }
    std::string serie;
    if (uint16_t c = Presence(vitale, &serie, etat)) return c;
    if (serie.size() + 1 > taille) return qv::kMicaTropPetit;
    std::memcpy(numeroSerie, serie.c_str(), serie.size() + 1);
    return 0;
  });
}

uint16_t Generer(const char* point, bool vitale, const char* demande, int32_t* longueur) {
  return Appel(point, "", [&]() -> uint16_t {
    if (!longueur) return qv::kSsvParametreInvalide;
    *longueur = 0;
    std::lock_guard<std::mutex> v(g_verrou);
    if (!g_initialise) return qv::kMicaNonInitialise;
    (void)demande;
    std::string serie;
    uint8_t etat = 0;
    if (uint16_t c = Presence(vitale, &serie, &etat)) return c;
    if (etat != qv::kEtatCartePresente)
      return vitale ? qv::kSsvPasDeCarteVitale : qv::kSsvPasDeCartePS;
    std::string& a = g_assertions[vitale ? 1 : 0];
    a = std::string("<assertion carte=\"") + (vitale ? "Vitale" : "CPS") + "\" serie=\"" + serie +
        "\"/>";
    *longueur = static_cast<int32_t>(a.size());
    return 0;
  });
}

uint16_t Recuperer(const char* point, bool vitale, char* assertion, std::size_t taille) {
  return Appel(point, "", [&]() -> uint16_t {
    if (!assertion) return qv::kSsvParametreInvalide;
    std::lock_guard<std::mutex> v(g_verrou);
    if (!g_initialise) return qv::kMicaNonInitialise;
    const std::string& a = g_assertions[vitale ? 1 : 0];
    if (a.empty()) return qv::kMicaSansAssertion;
    if (a.size() + 1 > taille) return qv::kMicaTropPetit;
    std::memcpy(assertion, a.c_str(), a.size() + 1);
    return 0;
  });
}

}  // namespace

QV_EXPORT const char* QV_Substitut() {
  return kVersion;
}

// Substitute only: the module names its CPS resource before each presence
// check.
QV_EXPORT void QV_LecteurCps(const char* nom) {
  std::lock_guard<std::mutex> v(g_verrouLecteur);
  g_lecteurCps = nom ? nom : "";
}

QV_EXPORT int QV_ZonesVivantes() {
  return ZonesVivantes();
}

QV_EXPORT uint16_t MICA_Init() {
  return Appel("MICA_Init", "", [] {
    std::lock_guard<std::mutex> v(g_verrou);
    g_initialise = true;
    return 0;
  });
}

QV_EXPORT uint16_t MICA_Terminer() {
  return Appel("MICA_Terminer", "", [] {
    std::lock_guard<std::mutex> v(g_verrou);
    g_initialise = false;
    g_assertions[0].clear();
    g_assertions[1].clear();
    return 0;
  });
}

QV_EXPORT uint16_t MICA_LireVersion(char* version, std::size_t taille) {
  return Appel("MICA_LireVersion", "", [&]() -> uint16_t {
    if (!version) return qv::kSsvParametreInvalide;
    if (sizeof kVersion > taille) return qv::kMicaTropPetit;
    std::memcpy(version, kVersion, sizeof kVersion);
    return 0;
  });
}

QV_EXPORT uint16_t MICA_ControlePresenceCarteCPS(char* numeroSerie, std::size_t taille,
                                                 uint8_t* etat) {
  return Controle("MICA_ControlePresenceCarteCPS", false, numeroSerie, taille, etat);
}

QV_EXPORT uint16_t MICA_ControlePresenceCarteVitale(char* numeroSerie, std::size_t taille,
                                                    uint8_t* etat) {
  return Controle("MICA_ControlePresenceCarteVitale", true, numeroSerie, taille, etat);
}

QV_EXPORT uint16_t MICA_GenererAssertionSigneeCPS(const char* demande, int32_t* longueur) {
  return Generer("MICA_GenererAssertionSigneeCPS", false, demande, longueur);
}

QV_EXPORT uint16_t MICA_GenererAssertionVitale(const char* demande, int32_t* longueur) {
  return Generer("MICA_GenererAssertionVitale", true, demande, longueur);
}

QV_EXPORT uint16_t MICA_RecupererAssertionSigneeCPS(char* assertion, std::size_t taille) {
  return Recuperer("MICA_RecupererAssertionSigneeCPS", false, assertion, taille);
}

QV_EXPORT uint16_t MICA_RecupererAssertionVitale(char* assertion, std::size_t taille) {
  return Recuperer("MICA_RecupererAssertionVitale", true, assertion, taille);
}
