// routage.cc - the access layer to the SESAM-Vitale libraries.
//
// Map: simulation cases; the call in progress; the routes (network,
// interface, library); the wrappers; loading, start and release; commands 13
// and 38. The routing table is the call catalogue's (appels.cc).
#include "sesam/routage.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "core/config.h"
#include "core/facade.h"
#include "core/interaction.h"
#include "core/reglages.h"
#include "dialogs/controleur.h"
#include "dialogs/dialogue.h"
#include "dispatch/commandes.h"
#include "exchange/erreurs.h"
#include "logs/journal.h"
#include "logs/masque.h"
#include "logs/trace.h"
#include "platform/bibliotheque_dynamique.h"
#include "platform/boucle.h"
#include "platform/fichiers.h"
#include "platform/horloge.h"
#include "platform/texte.h"
#include "platform/ui.h"
#include "sesam/affichage.h"
#include "sesam/apisv.h"
#include "sesam/codes_retour.h"
#include "sesam/ssv_api.h"

namespace qv {

using namespace plat::litteraux;
using I = IdBibliotheque;

EtatRoutage g_routage;

namespace {

constexpr std::string_view kCleEnCours = "AppelSSV_encours";

std::size_t indice(GenreCas g) {
  return static_cast<std::size_t>(g);
}

}  // namespace

// ---- Simulation cases -------------------------------------------------------------

namespace {

// The setting holding the simulation case of |g|.
const ReglageEntier& ReglageCas(GenreCas g) {
  switch (g) {
    case GenreCas::Config:
      return kCasConfig;
    case GenreCas::PS:
      return kCasPS;
    case GenreCas::CV:
      return kCasCV;
    case GenreCas::FSE:
      return kCasFSE;
  }
  return kCasConfig;
}

const char* GenreFichier(GenreCas g) {
  switch (g) {
    case GenreCas::Config:
      return "Conf";
    case GenreCas::PS:
      return "CPS";
    case GenreCas::CV:
      return "CVD";
    case GenreCas::FSE:
      return nullptr;
  }
  return nullptr;
}

}  // namespace

int DefinirCasSimulation(GenreCas genre) {
  int n = Lire(ReglageCas(genre));
  g_routage.cas[indice(genre)] = n;
  return n;
}

void FixerCasSimulation(GenreCas genre, int numero) {
  g_routage.cas[indice(genre)] = numero;
}

int CasSimulation(GenreCas genre) {
  return g_routage.cas[indice(genre)];
}

std::string DossierSimulation() {
  std::string d = RepertoireTravail("Simulateur");
  while (d.size() > 1 && (d.back() == '/' || d.back() == '\\')) d.pop_back();
  return d;
}

std::string NomFichierCas(GenreCas genre, int numero) {
  const char* genreFichier = GenreFichier(genre);
  if (!genreFichier) return {};
  char nom[64];
  std::snprintf(nom, sizeof nom, "%s%3.3d.sim", genreFichier, numero);
  return nom;
}

std::string FichierCas(GenreCas genre, int numero) {
  std::string nom = NomFichierCas(genre, numero);
  if (nom.empty()) return {};
  return DossierSimulation() + "/" + nom;
}

uint16_t CodeCasAbsent(GenreCas genre) {
  switch (genre) {
    case GenreCas::Config:
      return static_cast<uint16_t>(Lire(kErreurLecteur));
    case GenreCas::PS:
      return static_cast<uint16_t>(Lire(kErreurCPS));
    case GenreCas::CV:
      return kSsvPasDeCarteVitale;
    case GenreCas::FSE:
      return kCodeBibliothequeAbsente;
  }
  return kCodeBibliothequeAbsente;
}

uint16_t RejouerCas(GenreCas genre, int numero, std::string* sortie) {
  sortie->clear();
  std::string chemin = FichierCas(genre, numero);
  if (chemin.empty()) return CodeCasAbsent(genre);
  int64_t taille = 0;
  if (!plat::tailleFichier(chemin, &taille)) return CodeCasAbsent(genre);
  // The case is replayed into a zone of fixed size: a larger file would not
  // fit, and a cut one would be a different card.
  if (taille < 0 || static_cast<uint64_t>(taille) > kTailleZoneCas) {
    Tracer(plat::chaine("\nCas de simulation refusé (plus de 65536 octets) : "_w) + chemin);
    return CodeCasAbsent(genre);
  }
  std::string contenu;
  if (!plat::lireFichier(chemin, &contenu) || contenu.size() > kTailleZoneCas)
    return CodeCasAbsent(genre);
  *sortie = std::move(contenu);
  return 0;
}

bool EnregistrerCas(GenreCas genre, int numero, std::string_view sortie) {
  std::string chemin = FichierCas(genre, numero);
  if (chemin.empty()) return false;
  std::string err;
  if (!plat::creerDossier(DossierSimulation(), true, &err)) {
    Tracer("\nEnregistrement du cas impossible : " + err);
    return false;
  }
  if (plat::existeFichier(chemin)) {
    // One previous copy is kept, its extension's last character made "_". An
    // older copy that cannot be deleted is replaced by the rename below.
    std::string precedent = chemin;
    precedent.back() = '_';
    if (plat::existeFichier(precedent)) (void)plat::supprimerFichier(precedent, &err);
    if (!plat::renommerFichier(chemin, precedent, true, &err)) {
      Tracer("\nEnregistrement du cas impossible : " + err);
      return false;
    }
  }
  if (!plat::remplacerFichier(chemin, sortie, &err)) {
    Tracer("\nEnregistrement du cas impossible : " + err);
    return false;
  }
  return true;
}

int NumeroCasAEnregistrer() {
  return Lire(kImageAEnregistrer);
}

// ---- The call in progress ------------------------------------------------------------

namespace {

// The 14-digit time stamp YYYYMMDDhhmmss of now.
std::string Horodatage() {
  plat::DateHeure d = plat::horloge().maintenant();
  char t[32];
  std::snprintf(t, sizeof t, "%04d%02d%02d%02d%02d%02d", d.annee, d.mois, d.jour, d.heure, d.minute,
                d.seconde);
  return t;
}

// Marks a library call in progress for its lifetime: the busy state and the
// time stamp that the next start finds if this process dies inside the call.
// A nested wrapper leaves both to the outer one.
class MarqueAppel {
 public:
  MarqueAppel() {
    if (g_routage.profondeurAppel++ > 0) return;
    FixerAppelBibliothequeEnCours(true);
    EcrireCleSignalee(kSectionSesamVitale, kCleEnCours, Horodatage());
  }
  ~MarqueAppel() {
    if (--g_routage.profondeurAppel > 0) return;
    EcrireCleSignalee(kSectionSesamVitale, kCleEnCours, std::nullopt);
    FixerAppelBibliothequeEnCours(false);
  }
  MarqueAppel(const MarqueAppel&) = delete;
  MarqueAppel& operator=(const MarqueAppel&) = delete;
};

// What the settings and the case in force say for |op| now.
ConditionsRoute Conditions(OperationSesam op) {
  const AppelSesam& a = AppelDe(op);
  ConditionsRoute c;
  c.distant = Lire(kConnectAPISV);
  c.station = Lire(kAcceptAPISV);
  if (a.reglageInterface != nullptr) c.interface = Lire(*a.reglageInterface);
  c.cas = a.genre && CasSimulation(*a.genre) != 0;
  return c;
}

// The call-trace line, and the dump of the output on success.
void TracerSortie(std::string_view libelle, uint16_t code, std::string_view sortie) {
  TracerAppel(libelle, code, static_cast<unsigned>(sortie.size()));
  if (code == 0 && !sortie.empty()) TracerTampon(sortie);
}

// A successful real read is recorded as the case being recorded, except a
// Vitale read for a degraded or desynchronised invoice ("I", "G").
void EnregistrerLecture(RouteSesam route, GenreCas genre, uint16_t code,
                        const std::string& sortie) {
  if (route == RouteSesam::Cas || code != 0 || sortie.empty()) return;
  int numero = NumeroCasAEnregistrer();
  if (numero == 0) return;
  if (genre == GenreCas::CV) {
    std::string type = Lire(kTypeFacture);
    char t = type.empty() ? '\0' : static_cast<char>(plat::majuscule1252(type[0]));
    if (t == 'I' || t == 'G') return;
  }
  EnregistrerCas(genre, numero, sortie);
}

}  // namespace

// ---- Routes -------------------------------------------------------------------------------

namespace {

// The remote library server or the reader station. |r| is the message of
// the operation; a code below 0 is an operation the message does not carry
// here (the portable reader's), answered as a protocol failure. A single
// output goes to *sortie, several (a lot) to *sorties.
uint16_t AppelReseau(RouteSesam route, const RequeteApisv& r, std::string* sortie,
                     std::vector<std::string>* sorties = nullptr) {
  if (r.code < 0) {
    if (route == RouteSesam::Station) Tracer("\nConnexion reader KO sur ");
    return kCodeDistantIndisponible;
  }
  std::vector<std::string> zones;
  const uint16_t code = AppelApisv(route == RouteSesam::Station, r, &zones);
  if (sorties != nullptr) {
    *sorties = std::move(zones);
  } else if (sortie != nullptr) {
    sortie->clear();
    if (!zones.empty()) *sortie = std::move(zones[0]);
  }
  return code;
}

// Fields of a request: the cardholder code, then the others.
RequeteApisv Requete(int code, std::vector<std::string> parametres = {}) {
  return {code, std::move(parametres)};
}
void AjouterZone(std::string_view zone, std::vector<std::string>* p) {
  p->push_back(std::to_string(zone.size()));
  p->emplace_back(zone);
}

// SSV calls wait for its start: while SSV_InitLIB2 still runs on its thread
// the library counts as absent.
bool SsvAppelable() {
  SsvPrete();
  return !g_routage.ssvInitEnCours;
}

struct NomsChargement {
  const char* fichier;  // as the load error names it
  const char* titre;
};

NomsChargement NomsDe(IdBibliotheque id) {
  switch (id) {
    case I::Ssv:
      return {"SSVw32.dll", "SSV LoadLibrary"};
    case I::Srt:
      return {"SRTw32.dll", "SRT LoadLibrary"};
    case I::Sts:
      return {"STSw32.dll", "STS LoadLibrary"};
    case I::Galss:
      return {"galclw32.dll", "galclw32 LoadLibrary"};
    case I::Cps:
      return {"Cpsw32.dll", "APICPS LoadLibrary"};
    case I::Lecture:
      return {"API_Lec.dll", "APILec LoadLibrary"};
    case I::Mica:
      return {"Mica.dll", "MICA LoadLibrary"};
  }
  return {"?", "LoadLibrary"};
}

void BoiteErreur(std::string_view texte, std::string_view titre) {
  SSV_Err_MessageBox('P', kSansNumero, texte, titre, plat::MB_OK | plat::MB_ICONERROR);
}

enum class Chargement {
  Chargee,       // loaded (not started yet)
  NonInstallee,  // no SESAM-Vitale installation: nothing to load from
  Echec,         // the load failed (the box has been shown, unless an entry point is missing)
};

// Loads library |id| from the "lib" folder of the library directory. The
// load error box names the loader's error as Windows numbered it: 126 when
// the file is missing or cannot be mapped with what it needs, 193 when it is
// not a library; a missing entry point is silent (library absent). The path
// the module tried follows, since the file is named by the settings.
Chargement ChargerDepuis(IdBibliotheque id, const RepertoiresSesam& r) {
  BibliothequeSesam& b = Bibliotheque(id);
  if (r.api.empty()) {
    b.liberer();
    return Chargement::NonInstallee;
  }
  std::string dossier = r.api + "/lib";
  std::string err;
  if (b.charger(dossier, &err)) return Chargement::Chargee;
  Tracer("\n" + err);
  std::string chemin = CheminBibliothequeSesam(id, dossier);
  long erreur = 0;
  if (!plat::existeFichier(chemin)) {
    erreur = 126;
  } else {
    plat::Bibliotheque essai;
    if (!essai.charger(chemin)) erreur = 193;
  }
  if (erreur != 0) {
    NomsChargement n = NomsDe(id);
    BoiteErreur(std::string("Impossible de charger la librairie ") + n.fichier +
                    " (error=" + std::to_string(erreur) + ") : " + chemin,
                n.titre);
  }
  return Chargement::Echec;
}

// A card read through the interface of |op|'s row: loaded from the library
// folder for this call only, released after.
uint16_t LireParInterface(OperationSesam op, const std::function<uint16_t()>& lire) {
  const IdBibliotheque id = AppelDe(op).interface;
  RepertoiresSesam r = RepertoiresSesamActuels();
  Chargement c = ChargerDepuis(id, r);
  if (c == Chargement::NonInstallee) {
    NomsChargement n = NomsDe(id);
    BoiteErreur(std::string("Impossible de charger la librairie ") + n.fichier + " (error=126)",
                n.titre);
  }
  if (c != Chargement::Chargee) return kCodeBibliothequeAbsente;
  uint16_t code = lire();
  Bibliotheque(id).liberer();
  return code;
}

}  // namespace

// ---- Wrappers ------------------------------------------------------------------------------
//
// One wrapper per call: it gives its row's frame the message parameters and
// makes the call into the library itself (the entry point is the row's); the
// row gives the route rule, the simulation kind, the message code and the
// trace label.

namespace {

// The entry point of |op|'s row as F, looked up now; null (and *sortie
// emptied) when its library is not loaded or lacks it.
template <typename F>
F* Point(OperationSesam op, std::string* sortie = nullptr) {
  const AppelSesam& a = AppelDe(op);
  return PointEntree<F>(a.bibliotheque, a.point, sortie);
}

// The call-trace forms of the frames.
enum class FormeTrace {
  Taille,  // "label = code  (taille=n)", the dump on success
  Code,    // "label = code"
  Zones,   // the lot's outputs as one: their total size, then each dump
};

// The frame of the reads that have case files: mark, route, then the network,
// the reading interface (|viaInterface|; empty: the library serves that road
// too), the case replay or the library; the answer recorded as a case when
// asked, and traced when the row has a label.
uint16_t AppelLecture(OperationSesam op, std::vector<std::string> parametres, std::string* sortie,
                      const std::function<uint16_t()>& viaInterface,
                      const std::function<uint16_t()>& bibliotheque) {
  const AppelSesam& a = AppelDe(op);
  const GenreCas genre = a.genre.value_or(GenreCas::Config);
  sortie->clear();
  MarqueAppel marque;
  RouteSesam route = ChoisirRoute(op, Conditions(op));
  uint16_t code = kCodeBibliothequeAbsente;
  switch (route) {
    case RouteSesam::Distant:
    case RouteSesam::Station:
      code = AppelReseau(route, Requete(a.apisv, std::move(parametres)), sortie);
      break;
    case RouteSesam::Cas:
      code = RejouerCas(genre, CasSimulation(genre), sortie);
      break;
    case RouteSesam::Interface:
      if (viaInterface) {
        code = viaInterface();
        break;
      }
      [[fallthrough]];
    case RouteSesam::Bibliotheque:
      if (SsvAppelable()) code = bibliotheque();
      break;
  }
  EnregistrerLecture(route, genre, code, *sortie);
  if (!a.libelle.empty()) TracerSortie(a.libelle, code, *sortie);
  return code;
}

}  // namespace

uint16_t AppelLireConfig(std::string* sortie) {
  return AppelLecture(OperationSesam::LireConfig, {}, sortie, {}, [&] {
    auto* f = Point<FnLireConfig>(OperationSesam::LireConfig, sortie);
    if (!f) return kCodeBibliothequeAbsente;
    ZoneSortie zone(I::Ssv);
    uint16_t code = f(zone.adresse(), zone.taille());
    CopierZone(&zone, sortie);
    return code;
  });
}

uint16_t AppelLireCartePS(std::string_view ressourcePS, std::string_view ressourceLecteur,
                          std::string_view codePorteur, std::string* sortie) {
  SecretMasque masque(codePorteur);
  const AppelSesam& a = AppelDe(OperationSesam::LireCartePS);
  return AppelLecture(
      a.operation, {std::string(codePorteur)}, sortie,
      [&] {
        return LireParInterface(a.operation, [&] {
          return LireCartePSPar(a.interface, a.pointInterface, ressourcePS, ressourceLecteur,
                                codePorteur, sortie);
        });
      },
      [&] {
        return LireCartePSPar(a.bibliotheque, a.point, ressourcePS, ressourceLecteur, codePorteur,
                              sortie);
      });
}

uint16_t AppelLireDroitsVitale(std::string_view ressourcePS, std::string_view ressourceLecteur,
                               std::string_view codePorteur, std::string_view dateLecture,
                               std::string* sortie) {
  SecretMasque masque(codePorteur);
  const AppelSesam& a = AppelDe(OperationSesam::LireDroitsVitale);
  // Traced by the Vitale read itself, in its own format, once: the line with
  // the answer's size, then the dump of the answer.
  return AppelLecture(
      a.operation, {std::string(codePorteur), std::string(dateLecture.substr(0, 8))}, sortie,
      [&] {
        return LireParInterface(a.operation, [&] {
          return LireDroitsVitalePar(a.interface, a.pointInterface, ressourcePS, ressourceLecteur,
                                     codePorteur, dateLecture, sortie);
        });
      },
      [&] {
        return LireDroitsVitalePar(a.bibliotheque, a.point, ressourcePS, ressourceLecteur,
                                   codePorteur, dateLecture, sortie);
      });
}

namespace {

// The common frame of the operations that have no case file: mark, route,
// network or library, then the trace of |forme| when the row has a label.
uint16_t AppelSansCas(OperationSesam op, std::vector<std::string> parametres, std::string* sortie,
                      const std::function<uint16_t()>& bibliotheque,
                      FormeTrace forme = FormeTrace::Taille,
                      std::vector<std::string>* sorties = nullptr) {
  const AppelSesam& a = AppelDe(op);
  if (sortie) sortie->clear();
  if (sorties) sorties->clear();
  MarqueAppel marque;
  RouteSesam route = ChoisirRoute(op, Conditions(op));
  uint16_t code = kCodeBibliothequeAbsente;
  switch (route) {
    case RouteSesam::Distant:
    case RouteSesam::Station:
      code = AppelReseau(route, Requete(a.apisv, std::move(parametres)), sortie, sorties);
      break;
    case RouteSesam::Cas:
      // Only the reader loads have a case row: the simulated reader cannot
      // take software.
      code = CodeCasAbsent(GenreCas::Config);
      break;
    case RouteSesam::Interface:
    case RouteSesam::Bibliotheque:
      if (SsvAppelable()) code = bibliotheque();
      break;
  }
  if (a.libelle.empty()) return code;
  switch (forme) {
    case FormeTrace::Taille:
      TracerSortie(a.libelle, code, sortie ? std::string_view(*sortie) : std::string_view());
      break;
    case FormeTrace::Code:
      TracerAppel(a.libelle, code, std::nullopt);
      break;
    case FormeTrace::Zones: {
      std::size_t taille = 0;
      for (const std::string& s : *sorties) taille += s.size();
      TracerAppel(a.libelle, code, static_cast<unsigned>(taille));
      if (code == 0)
        for (const std::string& s : *sorties)
          if (!s.empty()) TracerTampon(s);
      break;
    }
  }
  return code;
}

}  // namespace

uint16_t AppelFormaterFactures(std::string_view ressourcePS, std::string_view ressourceLecteur,
                               std::string_view codePorteur, char factureACreer,
                               char modeSecurisation, std::string_view entree,
                               std::string* sortie) {
  SecretMasque masque(codePorteur);
  std::vector<std::string> p = {std::string(codePorteur), std::string(1, factureACreer),
                                std::string(1, modeSecurisation)};
  AjouterZone(entree, &p);
  return AppelSansCas(OperationSesam::FormaterFactures, std::move(p), sortie, [&] {
    auto* f = Point<FnFormaterFactures>(OperationSesam::FormaterFactures, sortie);
    if (!f) return kCodeBibliothequeAbsente;
    ZoneEntree zoneEntree(I::Ssv);
    if (!zoneEntree.remplir(entree)) return kCodeZoneImpossible;
    const std::string r1(ressourcePS), r2(ressourceLecteur);
    std::string pin(codePorteur);
    ZoneSortie zone(I::Ssv);
    uint16_t code = f(r1.c_str(), r2.c_str(), pin.c_str(), factureACreer, modeSecurisation,
                      zoneEntree.zone(), zoneEntree.taille(), zone.adresse(), zone.taille());
    EffacerSecret(&pin);
    CopierZone(&zone, sortie);
    return code;
  });
}

// |numeroSituation| is the situation number as the card holds it (one binary
// byte).
uint16_t AppelSecuriserFacture(std::string_view ressourcePS, std::string_view ressourceLecteur,
                               std::string_view codePorteur, uint8_t numeroSituation,
                               std::string_view numeroFacture, std::string_view entree,
                               std::string* sortie) {
  SecretMasque masque(codePorteur);
  std::vector<std::string> p = {std::string(codePorteur), std::to_string(numeroSituation),
                                std::string(numeroFacture.substr(0, 9))};
  AjouterZone(entree, &p);
  return AppelSansCas(OperationSesam::SecuriserFacture, std::move(p), sortie, [&] {
    auto* f = Point<FnSecuriserFacture>(OperationSesam::SecuriserFacture, sortie);
    if (!f) return kCodeBibliothequeAbsente;
    ZoneEntree zoneEntree(I::Ssv);
    if (!zoneEntree.remplir(entree)) return kCodeZoneImpossible;
    const std::string r1(ressourcePS), r2(ressourceLecteur), numero(numeroFacture);
    std::string pin(codePorteur);
    ZoneSortie zone(I::Ssv);
    uint16_t code =
        f(r1.c_str(), r2.c_str(), pin.c_str(), static_cast<char>(numeroSituation), numero.c_str(),
          zoneEntree.zone(), zoneEntree.taille(), zone.adresse(), zone.taille());
    EffacerSecret(&pin);
    CopierZone(&zone, sortie);
    return code;
  });
}

uint16_t AppelFormaterLot(std::string_view ressourcePS, std::string_view ressourceLecteur,
                          std::string_view codePorteur, const std::vector<std::string>& entrees,
                          std::vector<std::string>* sorties) {
  SecretMasque masque(codePorteur);
  std::vector<std::string> p = {std::string(codePorteur)};
  for (const std::string& e : entrees) AjouterZone(e, &p);
  auto bibliotheque = [&] {
    sorties->clear();
    auto* f = Point<FnFormaterLot>(OperationSesam::FormaterLot);
    if (!f) return kCodeBibliothequeAbsente;
    std::vector<std::unique_ptr<ZoneEntree>> zonesEntree;
    std::vector<void*> adresses;
    std::vector<std::size_t> tailles;
    if (!RemplirZones(I::Ssv, entrees, &zonesEntree, &adresses, &tailles))
      return kCodeZoneImpossible;
    const std::string r1(ressourcePS), r2(ressourceLecteur);
    std::string pin(codePorteur);
    std::size_t nombreSorties = kSortiesLotMax;
    std::array<std::size_t, kSortiesLotMax> taillesSorties{};
    std::array<void*, kSortiesLotMax> zonesSorties{};
    uint16_t code = f(r1.c_str(), r2.c_str(), pin.c_str(), adresses.size(), adresses.data(),
                      tailles.data(), &nombreSorties, taillesSorties.data(), zonesSorties.data());
    EffacerSecret(&pin);
    // Every zone handed back is freed, also those beyond a count the library
    // got wrong; only the counted ones are kept.
    for (std::size_t i = 0; i < kSortiesLotMax; ++i) {
      ZoneSortie zone(I::Ssv);
      *zone.adresse() = zonesSorties[i];
      *zone.taille() = taillesSorties[i];
      std::string copie;
      CopierZone(&zone, &copie);
      if (i < nombreSorties) sorties->push_back(std::move(copie));
    }
    return code;
  };
  return AppelSansCas(OperationSesam::FormaterLot, std::move(p), nullptr, bibliotheque,
                      FormeTrace::Zones, sorties);
}

uint16_t AppelFormaterFichier(std::string_view entree, std::string* sortie) {
  std::vector<std::string> p;
  AjouterZone(entree, &p);
  return AppelSansCas(OperationSesam::FormaterFichier, std::move(p), sortie, [&] {
    auto* f = Point<FnFormaterFichier>(OperationSesam::FormaterFichier, sortie);
    if (!f) return kCodeBibliothequeAbsente;
    ZoneEntree zoneEntree(I::Ssv);
    if (!zoneEntree.remplir(entree)) return kCodeZoneImpossible;
    ZoneSortie zone(I::Ssv);
    uint16_t code = f(zoneEntree.zone(), zoneEntree.taille(), zone.adresse(), zone.taille());
    CopierZone(&zone, sortie);
    return code;
  });
}

uint16_t AppelTraduireARL(const std::vector<std::string>& zones, std::string* sortie) {
  std::vector<std::string> p;
  for (const std::string& z : zones) AjouterZone(z, &p);
  return AppelSansCas(OperationSesam::TraduireARL, std::move(p), sortie, [&] {
    auto* f = Point<FnTraduireARL>(OperationSesam::TraduireARL, sortie);
    if (!f) return kCodeBibliothequeAbsente;
    std::vector<std::unique_ptr<ZoneEntree>> zonesEntree;
    std::vector<void*> adresses;
    std::vector<std::size_t> tailles;
    if (!RemplirZones(I::Ssv, zones, &zonesEntree, &adresses, &tailles)) return kCodeZoneImpossible;
    ZoneSortie zone(I::Ssv);
    uint16_t code =
        f(adresses.size(), adresses.data(), tailles.data(), zone.adresse(), zone.taille());
    CopierZone(&zone, sortie);
    return code;
  });
}

uint16_t AppelLireDateLecteur(std::string_view ressourceLecteur, std::string* date) {
  auto bibliotheque = [&] {
    auto* f = Point<FnLireDateLecteur>(OperationSesam::LireDateLecteur, date);
    if (!f) return kCodeBibliothequeAbsente;
    const std::string r2(ressourceLecteur);
    // Room beyond the documented 13 bytes, and a NUL forced at the end, in
    // case the library writes a longer date.
    char tampon[64] = {};
    uint16_t code = f(r2.c_str(), tampon);
    tampon[sizeof(tampon) - 1] = '\0';
    if (code == 0) date->assign(tampon);
    return code;
  };
  return AppelSansCas(OperationSesam::LireDateLecteur, {}, date, bibliotheque, FormeTrace::Code);
}

uint16_t AppelMajDateLecteur(std::string_view ressourceLecteur, std::string_view dateHeure) {
  auto bibliotheque = [&] {
    auto* f = Point<FnMajDateLecteur>(OperationSesam::MajDateLecteur);
    if (!f) return kCodeBibliothequeAbsente;
    const std::string r2(ressourceLecteur), date(dateHeure);
    return f(r2.c_str(), date.c_str());
  };
  return AppelSansCas(OperationSesam::MajDateLecteur, {std::string(dateHeure)}, nullptr,
                      bibliotheque, FormeTrace::Code);
}

namespace {

// SSV_ChargerLecteur or SSV_ChargerAppli (same arguments): the reader
// software or the portable reader's application made of |zones|.
uint16_t ChargerParBibliotheque(OperationSesam op, std::string_view ressourceLecteur,
                                const std::vector<std::string>& zones) {
  auto* f = Point<FnChargerLecteur>(op);
  if (!f) return kCodeBibliothequeAbsente;
  std::vector<std::unique_ptr<ZoneEntree>> zonesEntree;
  std::vector<void*> adresses;
  std::vector<std::size_t> tailles;
  if (!RemplirZones(I::Ssv, zones, &zonesEntree, &adresses, &tailles)) return kCodeZoneImpossible;
  const std::string r2(ressourceLecteur);
  return f(r2.c_str(), adresses.size(), adresses.data(), tailles.data());
}

}  // namespace

uint16_t AppelChargerLecteur(std::string_view ressourceLecteur,
                             const std::vector<std::string>& zones) {
  return AppelSansCas(
      OperationSesam::ChargerLecteur, {}, nullptr,
      [&] {
        return ChargerParBibliotheque(OperationSesam::ChargerLecteur, ressourceLecteur, zones);
      },
      FormeTrace::Code);
}

uint16_t AppelChargerAppli(std::string_view ressourceLecteur,
                           const std::vector<std::string>& zones) {
  return AppelSansCas(
      OperationSesam::ChargerAppli, {}, nullptr,
      [&] { return ChargerParBibliotheque(OperationSesam::ChargerAppli, ressourceLecteur, zones); },
      FormeTrace::Code);
}

bool TesterPortLecteur(std::string_view ressource) {
  std::string date;
  uint16_t code = AppelLireDateLecteur(ressource, &date);
  Tracer("\n\nSSV_Teste_port_COM - " + std::string(ressource) + " : ");
  TracerCode16(code);
  return code == 0;
}

// ---- Loading, start and release ----------------------------------------------------------

namespace {

using FnInitLib2 = uint16_t(const char* fichierConfig);
using FnInitTraceBib = uint16_t(const char* fichier, const char* mode, uint16_t module,
                                uint8_t niveau);

// The start of SSV on its own thread. The thread only calls the start entry
// point with its own copy of the path and then raises |fini|.
struct DemarrageSsv {
  std::thread fil;
  std::atomic<bool> fini{false};
  std::atomic<uint16_t> code{0};
};

DemarrageSsv g_demarrageSsv;

// The configuration file given to the libraries' start: "sesam.ini" of the
// configuration directory, else the file of the module's own name there.
std::string FichierConfigBibliotheques(const RepertoiresSesam& r) {
  std::string conf = r.apiConf.empty() ? r.api : r.apiConf;
  std::string sesam = conf + "/sesam.ini";
  if (plat::existeFichier(sesam)) return sesam;
  std::string propre = FichierConfig();
  std::size_t s = propre.find_last_of("/\\");
  if (s != std::string::npos) propre.erase(0, s + 1);
  return conf + "/" + propre;
}

// Concludes a start of SSV whose thread has ended: on failure the code is
// reported and the library released.
void ConclureInitSsv() {
  if (g_demarrageSsv.fil.joinable()) g_demarrageSsv.fil.join();
  g_routage.ssvInitEnCours = false;
  uint16_t code = g_demarrageSsv.code.load();
  if (code != 0) {
    Tracer("\nSSV_InitLIB2 = ");
    TracerCode16(code);
    SignalerErreurSesam(I::Ssv, code);
    Bibliotheque(I::Ssv).liberer();
    g_routage.ssvPrete = false;
    return;
  }
  g_routage.ssvPrete = true;
}

int g_attenteInitSsvMs = kAttenteInitSsvMs;

// Serves messages until the start of SSV has ended or the wait is over;
// posted commands wait meanwhile (AttenteDemarrageSsv).
void AttendreInitSsv() {
  const int tours = std::max(1, g_attenteInitSsvMs / kPeriodeInitSsvMs);
  auto fini = [] { return g_demarrageSsv.fini.load(); };
  const bool avant = g_routage.attenteSsv;
  g_routage.attenteSsv = true;
  for (int i = 0; i < tours && !fini(); ++i) {
    if (plat::boucle().profondeur() < plat::kProfondeurMax)
      plat::boucle().tournerJusqua(fini, kPeriodeInitSsvMs);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(kPeriodeInitSsvMs));
  }
  g_routage.attenteSsv = avant;
}

// Starts a loaded library: the preferred start with the configuration file
// (SSV on its thread, the others here), else the plain start. False when the
// start failed (the library is then released).
bool DemarrerChargee(IdBibliotheque id, const RepertoiresSesam& r) {
  BibliothequeSesam& b = Bibliotheque(id);
  const DescriptionBibliotheque& d = b.description();
  const char* init = b.pointInit();
  if (!init) return true;  // nothing to start
  if (d.init && std::string_view(init) == d.init && d.initSecours) {
    auto* f = b.fonction<FnInitLib2>(init);
    std::string fichier = FichierConfigBibliotheques(r);
    if (id == I::Ssv) {
      g_demarrageSsv.fini = false;
      g_demarrageSsv.code = 0;
      g_routage.ssvInitEnCours = true;
      g_demarrageSsv.fil = std::thread([f, fichier] {
        g_demarrageSsv.code = f(fichier.c_str());
        g_demarrageSsv.fini = true;
      });
      AttendreInitSsv();
      if (!g_demarrageSsv.fini.load()) {
        Tracer(plat::chaine("\nDémarrage de la librairie SSV en attente"_w));
        return false;
      }
      ConclureInitSsv();
      return g_routage.ssvPrete;
    }
    uint16_t code = f(fichier.c_str());
    if (code != 0) {
      SignalerErreurSesam(id, code);
      b.liberer();
      return false;
    }
    return true;
  }
  // The plain start (SSV_InitLIB, MICA_Init) takes no argument.
  auto* f = b.fonction<FnTermLib>(init);
  uint16_t code = f ? f() : kCodeBibliothequeAbsente;
  if (code != 0) {
    Tracer(std::string("\n") + init + " = ");
    TracerCode16(code);
    b.liberer();
    return false;
  }
  if (id == I::Ssv) g_routage.ssvPrete = true;
  return true;
}

// Loads and starts |id|; false when it is not there afterwards.
bool ChargerEtDemarrer(IdBibliotheque id, const RepertoiresSesam& r, bool* nonInstallee) {
  Chargement c = ChargerDepuis(id, r);
  *nonInstallee = c == Chargement::NonInstallee;
  if (c != Chargement::Chargee) return false;
  return DemarrerChargee(id, r);
}

// The trace-start entry point of a loaded library, or an empty function.
InitTrace TraceDe(IdBibliotheque id, const char* point) {
  if (!Bibliotheque(id).chargee() || !Bibliotheque(id).fonction<FnInitTraceBib>(point)) return {};
  return [id, point](const std::string& fichier, const char* mode, uint16_t module,
                     uint8_t niveau) -> uint16_t {
    auto* f = Bibliotheque(id).fonction<FnInitTraceBib>(point);
    return f ? f(fichier.c_str(), mode, module, niveau) : kCodeBibliothequeAbsente;
  };
}

// Stops a started library and releases it.
void Arreter(IdBibliotheque id) {
  BibliothequeSesam& b = Bibliotheque(id);
  if (!b.chargee()) return;
  const char* term = b.description().term;
  if (auto* f = term ? b.fonction<FnTermLib>(term) : nullptr) f();
  b.liberer();
}

// SSV is released only once no thread runs inside it: a start still running
// keeps it loaded (and the module calls it absent).
bool ArreterSsv() {
  if (g_routage.ssvInitEnCours && !g_demarrageSsv.fini.load()) {
    Tracer("\nLibrairie SSV en cours de démarrage : non libérée"_w);
    return false;
  }
  if (g_routage.ssvInitEnCours) ConclureInitSsv();
  if (g_routage.ssvPrete) Arreter(I::Ssv);
  Bibliotheque(I::Ssv).liberer();
  g_routage.ssvPrete = false;
  return true;
}

void ErreurInstallation(const char* nom) {
  BoiteErreur(
      std::string("Erreur au chargement de la librairie ") + nom + " - erreur d'installation",
      "Fournitures non intègres"_w);
}

// SSV: a failure is shown, and the module goes on without it (its calls
// answer 0x400); a start still running leaves it to finish.
void DemarrerSsv(const RepertoiresSesam& r) {
  // A library started before is stopped first; one whose start still runs
  // is left to finish.
  if (!ArreterSsv()) return;
  bool nonInstallee = false;
  bool ok = ChargerEtDemarrer(I::Ssv, r, &nonInstallee);
  if (ok || g_routage.ssvInitEnCours) return;
  if (nonInstallee) {
    Tracer("\nAucune installation SESAM-Vitale : librairie SSV absente");
    return;
  }
  ErreurInstallation("SSV");
}

// SRT or STS: false when the start must report a failure.
bool DemarrerSrtSts(IdBibliotheque id, const RepertoiresSesam& r) {
  Arreter(id);
  bool nonInstallee = false;
  if (ChargerEtDemarrer(id, r, &nonInstallee)) return true;
  if (nonInstallee) {
    Tracer(std::string("\nAucune installation SESAM-Vitale : librairie ") + DescriptionDe(id).nom +
           " absente");
    return true;
  }
  ErreurInstallation(DescriptionDe(id).nom);
  return false;
}

}  // namespace

bool SsvPrete() {
  if (g_routage.ssvInitEnCours && g_demarrageSsv.fini.load()) ConclureInitSsv();
  return g_routage.ssvPrete && !g_routage.ssvInitEnCours && Bibliotheque(I::Ssv).chargee();
}

bool DemarrerBibliotheques() {
  RepertoiresSesam r = ResoudreRepertoiresSesam();
  bool ok = true;
  if (Lire(kSsvLib)) DemarrerSsv(r);
  if (Lire(kMicaLib)) {
    // The card agent is optional: its absence is only traced.
    bool nonInstallee = false;
    Arreter(I::Mica);
    if (!ChargerEtDemarrer(I::Mica, r, &nonInstallee) && !nonInstallee)
      Tracer("\nAgent carte (MICA) non disponible");
  }
  if (Lire(kSrtLib) && !DemarrerSrtSts(I::Srt, r)) ok = false;
  g_routage.ccam = Lire(kCcam);
  g_routage.ccamBis = Lire(kCcamBis);
  if (Lire(kStsLib) && !DemarrerSrtSts(I::Sts, r)) ok = false;
  g_routage.stsActif = Lire(kSts);
  DemarrerTracesBibliotheques(TraceDe(I::Ssv, "SSV_InitTrace"), TraceDe(I::Srt, "SRT_InitTrace"),
                              TraceDe(I::Sts, "STS_InitTrace"));
  AnnoncerSimulation();
  return ok;
}

std::vector<std::string> BibliothequesDeSubstitution() {
  std::vector<std::string> versions;
  for (const BibliothequeSesam& b : g_bibliotheques.biblios) {
    auto* f = b.chargee() ? b.fonction<FnQvSubstitut>("QV_Substitut") : nullptr;
    const char* texte = f ? f() : nullptr;
    if (texte == nullptr) continue;
    std::string_view v(texte);
    versions.emplace_back(v.substr(0, std::min(v.size(), kVersionSubstitutMax)));
  }
  return versions;
}

void AnnoncerSimulation() {
  const std::vector<std::string> versions = BibliothequesDeSubstitution();
  FixerSimulation(!versions.empty());
  if (versions.empty()) return;
  std::string liste;
  for (const std::string& v : versions) {
    if (!liste.empty()) liste += ", ";
    liste += v;
  }
  const std::string quoi = plat::chaine("bibliothèques SESAM-Vitale de substitution"_w);
  Tracer("\n" + std::string(kMarqueSimulation) + " : " + quoi + " (" + liste + ")");
  EcrireJournal(kMarqueSimulation, quoi + " :", liste);
}

void LibererBibliotheques() {
  Arreter(I::Srt);
  Arreter(I::Sts);
  if (Lire(kFreeMica)) Arreter(I::Mica);
  ArreterSsv();
}

bool RechargerSsvSts() {
  bool sts = Bibliotheque(I::Sts).chargee();
  Arreter(I::Sts);
  if (!ArreterSsv()) return false;
  RepertoiresSesam r = RepertoiresSesamActuels();
  DemarrerSsv(r);
  if (sts) DemarrerSrtSts(I::Sts, r);
  AnnoncerSimulation();
  return SsvPrete();
}

void FixerAttenteInitSsv(int ms) {
  g_attenteInitSsvMs = ms > 0 ? ms : kAttenteInitSsvMs;
}

bool AttenteDemarrageSsv() {
  return g_routage.attenteSsv;
}

bool AppelBibliothequeEnCours() {
  return g_routage.appelEnCours;
}

void FixerAppelBibliothequeEnCours(bool enCours) {
  g_routage.appelEnCours = enCours;
}

void ReinitialiserRoutage() {
  FixerAttenteInitSsv(0);
  if (g_demarrageSsv.fil.joinable()) g_demarrageSsv.fil.join();
  g_demarrageSsv.fini = false;
  g_demarrageSsv.code = 0;
  ReinitialiserBibliotheques();
  g_routage = EtatRoutage{};
}

// ---- Commands 13 and 38 ------------------------------------------------------------------

namespace {

bool ParametreAppelantCommencePar(char c) {
  const EtatInteraction& e = g_interaction;
  return (e.modeSsv & kModeAppelant) != 0 && !e.parametre.empty() && e.parametre[0] == c;
}

// Command 13: start of the libraries. A failure closes the module, unless
// the caller asked to go on ("I").
void CommandeInit(plat::HWND, int) {
  if (ParametreAppelantCommencePar('0')) {
    g_routage.pretArme = true;
    return;
  }
  AfficherStatut("Chargement en cours...");
  bool ok = DemarrerBibliotheques();
  g_routage.initialisees = ok;
  if (ok) {
    Tracer(plat::chaine("\n> API SV chargées\n"_w));
    return;
  }
  if (!ParametreAppelantCommencePar('I') && g_interaction.hwndPrincipale != 0)
    plat::boucle().detruireFenetre(g_interaction.hwndPrincipale);
}

// Command 38: the four case numbers, saved as the settings each command
// reads before its operation, and put in force at once.
constexpr int kIdPremierCas = 3801;

void CommandeCasSimulation(plat::HWND, int) {
  struct Champ {
    GenreCas genre;
    std::string_view libelle;
  };
  const Champ champs[] = {
      {GenreCas::PS, "Numéro du cas PS :"_w},
      {GenreCas::CV, "Numéro du cas CV :"_w},
      {GenreCas::FSE, "Numéro du cas FSE :"_w},
      {GenreCas::Config, "Numéro du cas Config :"_w},
  };
  constexpr int kNombre = 4;
  const std::string titre = plat::chaine("Définir un cas de simulation"_w);
  SSVDlgBox_Reinitialiser();
  SSVDlgBox_Titre(titre);
  SSVDlgBox_Taille(170, 40 + 16 * kNombre);
  SSVDlgBox_Labels(kNombre);
  SSVDlgBox_Entiers(kNombre, kIdPremierCas);
  for (int i = 0; i < kNombre; ++i) {
    SSVDlgBox_Label(i, champs[i].libelle);
    SSVDlgBox_LabelRect(i, 10, 12 + 16 * i, 90, 10);
    SSVDlgBox_Entier(i, Lire(ReglageCas(champs[i].genre)), kGenrePositif);
    SSVDlgBox_EntierRect(i, 110, 10 + 16 * i, 40, 12, 0);
  }
  if (SSVDlgBox_Executer(titre) != kDialogueAccepte) return;
  for (int i = 0; i < kNombre; ++i) {
    int n = static_cast<int>(SSVDlgBox_EntierLire(i));
    const ReglageEntier& cas = ReglageCas(champs[i].genre);
    if (!EcrireCleSignalee(cas.section, cas.cle, std::to_string(n)))
      SSV_Err_MessageBox('P', kSansNumero, "Cas de simulation non enregistré"_w, titre,
                         plat::MB_OK | plat::MB_ICONERROR);
    FixerCasSimulation(champs[i].genre, n);
  }
}

}  // namespace

std::vector<LigneCommande> CommandesBibliotheques() {
  return {
      {kCmdInit, CommandeInit},
      {kCmdCasSimulation, CommandeCasSimulation},
  };
}

}  // namespace qv
