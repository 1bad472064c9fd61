// bibliotheques.cc - the SESAM-Vitale library set, loading, zones and calls.
//
// Map: the library table; loading; module-wide state; zones; calls.
#include "sesam/bibliotheques.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/config.h"
#include "core/reglages.h"
#include "logs/masque.h"
#include "sesam/appels.h"
#include "sesam/ssv_api.h"

namespace qv {

// The module-wide library records and zone counters; every wrapper and zone reaches a library
// through Bibliotheque(), which indexes into this object.
EtatBibliotheques g_bibliotheques;

// ---- The library table --------------------------------------------------------------

namespace {

using I = IdBibliotheque;
using O = OperationSesam;

// One row per library, in IdBibliotheque order. The GALSS client and the card
// agent must have the entry points the module calls on them; so must the CPS
// and reading interfaces (their read and their free).
const DescriptionBibliotheque kTable[kNombreBibliotheques] = {
    {I::Ssv,
     "SSV",
     "ssvw32.dll",
     "SSV_InitLIB2",
     "SSV_InitLIB",
     "SSV_TermLIB",
     "SSV_AllouerZoneMem",
     "SSV_LibererZoneMem",
     {},
     &kLibrairieSSV},
    {I::Srt,
     "SRT",
     "srtw32.dll",
     "SRT_InitLIB2",
     "SRT_InitLIB",
     "SRT_TermLIB",
     "SRT_AllouerZoneMem",
     "SRT_LibererZoneMem",
     {},
     &kLibrairieSRT},
    {I::Sts,
     "STS",
     "stsw32.dll",
     "STS_InitLIB2",
     "STS_InitLIB",
     "STS_TermLIB",
     "STS_AllouerZoneMem",
     "STS_LibererZoneMem",
     {},
     &kLibrairieSTS},
    {I::Galss,
     "GALSS",
     "galclw32.dll",
     nullptr,
     nullptr,
     nullptr,
     nullptr,
     nullptr,
     {"OuvrirSession", "DebutExclusivite", "Echange", "FinExclusivite", "FermerSession"},
     &kLibrairieGALSS},
    {I::Cps,
     "CPS",
     "CPSW32.DLL",
     nullptr,
     nullptr,
     nullptr,
     nullptr,
     kPointCpsLiberer,
     {kPointCpsLire},
     &kLibrairieCPS},
    {I::Lecture,
     "LEC",
     "API_LEC.DLL",
     nullptr,
     nullptr,
     nullptr,
     nullptr,
     kPointLecLiberer,
     {kPointLecLire},
     &kLibrairieLEC},
    {I::Mica,
     "MICA",
     "Mica.dll",
     "MICA_Init",
     nullptr,
     "MICA_Terminer",
     nullptr,
     nullptr,
     {},
     &kLibrairieMICA},
};

// Position of |id| in kTable and in g_bibliotheques.biblios; this holds because both are laid out
// in IdBibliotheque order, e.g. Galss gives 3.
std::size_t indice(IdBibliotheque id) {
  return static_cast<std::size_t>(id);
}

}  // namespace

const DescriptionBibliotheque& DescriptionDe(IdBibliotheque id) {
  return kTable[indice(id)];
}

std::string NomFichierLinux(IdBibliotheque id) {
  return plat::nomFichierBibliotheque(DescriptionDe(id).nomWindows);
}

// Dereferences the row's setting pointer, so every row must name one; each row of kTable does.
std::string CheminBibliothequeSesam(IdBibliotheque id, std::string_view dossier) {
  return CheminLibrairie(dossier, *DescriptionDe(id).fichier);
}

// ---- Loading ------------------------------------------------------------------------

bool BibliothequeSesam::charger(std::string_view dossier, std::string* err) {
  // Released first so that a refused load leaves the library unloaded rather than keeping an older
  // handle.
  biblio_.liberer();
  const DescriptionBibliotheque& d = description();
  // Only a leading '/' or '\\' counts as absolute: an empty folder or "lib/ssv" is refused before
  // any file is touched.
  if (dossier.empty() || (dossier[0] != '/' && dossier[0] != '\\')) {
    if (err) *err = std::string(d.nom) + ": folder is not absolute";
    return false;
  }
  if (!biblio_.charger(CheminBibliothequeSesam(id_, dossier), err)) return false;

  // Every entry point needed at start must be there, else the library counts
  // as absent.
  const char* manquant = nullptr;
  // pointInit() accepts either start entry point; when neither is there, the preferred name is the
  // one reported. MICA has no fallback, so MICA_Init alone decides.
  if (d.init && !pointInit()) manquant = d.init;
  // Null names are skipped, since GALSS, CPS and the reading interface have no term or allocator;
  // the test on |manquant| keeps only the first missing name.
  for (const char* nom : {d.term, d.allouer, d.liberer}) {
    if (!manquant && nom && !biblio_.symbole(nom)) manquant = nom;
  }
  // requis is null-terminated, so the empty tail slots of the array are skipped by the |nom| test;
  // GALSS checks five names, CPS one.
  for (const char* nom : d.requis) {
    if (!manquant && nom && !biblio_.symbole(nom)) manquant = nom;
  }
  if (manquant) {
    if (err) *err = std::string(d.nom) + ": entry point " + manquant + " missing";
    // The handle is dropped so chargee() stays false for a library lacking a required entry point.
    biblio_.liberer();
    return false;
  }
  return true;
}

const char* BibliothequeSesam::pointInit() const {
  const DescriptionBibliotheque& d = description();
  // Checked first so an unloaded library answers nullptr without any symbol lookup.
  if (!biblio_.chargee()) return nullptr;
  if (d.init && biblio_.symbole(d.init)) return d.init;
  if (d.initSecours && biblio_.symbole(d.initSecours)) return d.initSecours;
  return nullptr;
}

// ---- Module-wide state ----------------------------------------------------------

BibliothequeSesam& Bibliotheque(IdBibliotheque id) {
  return g_bibliotheques.biblios[indice(id)];
}

void ReinitialiserBibliotheques() {
  // Libraries are released before the counters are zeroed; a ZoneSortie still alive after this
  // finds no free entry point and counts its zone as lost.
  for (BibliothequeSesam& b : g_bibliotheques.biblios) b.liberer();
  g_bibliotheques.zonesAllouees = 0;
  g_bibliotheques.zonesLiberees = 0;
  g_bibliotheques.zonesPerdues = 0;
}

// ---- Zones ----------------------------------------------------------------------

void ZoneSortie::liberer() {
  // Nothing to free when the library never filled the out-parameter, so an empty output leaves the
  // counters unchanged.
  if (!zone_) return;
  const BibliothequeSesam& b = Bibliotheque(producteur_);
  const char* nom = b.description().liberer;
  // The free entry point is looked up now, not when the zone was produced; if the producer was
  // released in between, the lookup yields null and the zone is counted as lost below without
  // being touched.
  FnLibererZone* libererZone = nom ? b.fonction<FnLibererZone>(nom) : nullptr;
  ++g_bibliotheques.zonesAllouees;  // counted when the module takes it over
  if (libererZone) {
    libererZone(zone_);
    ++g_bibliotheques.zonesLiberees;
  } else {
    ++g_bibliotheques.zonesPerdues;
  }
  // Cleared so a second liberer(), such as the destructor's after CopierZone, does nothing.
  zone_ = nullptr;
  taille_ = 0;
}

void CopierZone(ZoneSortie* zone, std::string* sortie) {
  // A non-null zone of size 0 gives an empty string but is still freed below.
  if (zone->zone() && zone->tailleZone() > 0) {
    sortie->assign(static_cast<const char*>(zone->zone()), zone->tailleZone());
  } else {
    sortie->clear();
  }
  zone->liberer();
}

bool ZoneEntree::remplir(std::string_view donnees) {
  liberer();
  // At least one byte is requested so an empty input still gets a real zone, while taille_ below
  // records 0: an empty entree allocates 1 byte and reports size 0.
  std::size_t taille = donnees.empty() ? 1 : donnees.size();
  const BibliothequeSesam& b = Bibliotheque(destinataire_);
  const char* nom = b.description().allouer;
  FnAllouerZone* allouer = nom ? b.fonction<FnAllouerZone>(nom) : nullptr;
  void* zone = nullptr;
  // tas_ records which allocator served, so liberer() frees with the matching one: the library's
  // free entry point or std::free.
  if (allouer) {
    // A non-zero code from the library's allocator means failure, whatever it wrote into zone.
    if (allouer(&zone, taille) != 0) zone = nullptr;
    tas_ = false;
  } else {
    zone = std::malloc(taille);
    tas_ = true;
  }
  // On failure the previous zone is already freed and zone_ stays null, so the object holds
  // nothing.
  if (!zone) return false;
  // Counted only once a zone is really held, so each count here meets a freed or lost count in
  // liberer().
  ++g_bibliotheques.zonesAllouees;
  if (!donnees.empty()) std::memcpy(zone, donnees.data(), donnees.size());
  zone_ = zone;
  taille_ = donnees.size();
  return true;
}

void ZoneEntree::liberer() {
  if (!zone_) return;
  // Heap zones go back to std::free even if the library has been loaded since, because it did not
  // allocate them.
  if (tas_) {
    std::free(zone_);
    ++g_bibliotheques.zonesLiberees;
  } else {
    // Library zones go back to the destinataire's free entry point, looked up now; if the library
    // was released meanwhile, the zone is counted as lost.
    const BibliothequeSesam& b = Bibliotheque(destinataire_);
    const char* nom = b.description().liberer;
    FnLibererZone* libererZone = nom ? b.fonction<FnLibererZone>(nom) : nullptr;
    if (libererZone) {
      libererZone(zone_);
      ++g_bibliotheques.zonesLiberees;
    } else {
      ++g_bibliotheques.zonesPerdues;
    }
  }
  zone_ = nullptr;
  taille_ = 0;
}

// ---- Calls ----------------------------------------------------------------------

bool RemplirZones(IdBibliotheque destinataire, const std::vector<std::string>& entrees,
                  std::vector<std::unique_ptr<ZoneEntree>>* zones, std::vector<void*>* adresses,
                  std::vector<std::size_t>* tailles) {
  for (const std::string& e : entrees) {
    zones->push_back(std::make_unique<ZoneEntree>(destinataire));
    // On failure the zone that failed stays in *zones, empty, so *zones has one entry more than
    // the address and size lists.
    if (!zones->back()->remplir(e)) return false;
    adresses->push_back(zones->back()->zone());
    // The caller's size, not the allocated size: an empty entry gives the address of a 1-byte zone
    // with size 0.
    tailles->push_back(e.size());
  }
  return true;
}

uint16_t LireCartePSPar(IdBibliotheque id, const char* point, std::string_view ressourcePS,
                        std::string_view ressourceLecteur, std::string_view codePorteur,
                        std::string* sortie) {
  // The lookup empties *sortie, so a missing library or entry point leaves no stale output.
  FnLireCartePS* f = PointEntree<FnLireCartePS>(id, point, sortie);
  if (!f) return kCodeBibliothequeAbsente;
  // Copies into std::string give the C entry point NUL-terminated strings, which string_view does
  // not promise.
  const std::string r1(ressourcePS), r2(ressourceLecteur);
  // Kept non-const so EffacerSecret can wipe its bytes after the call.
  std::string pin(codePorteur);
  ZoneSortie zone(id);
  uint16_t code = f(r1.c_str(), r2.c_str(), pin.c_str(), zone.adresse(), zone.taille());
  // Wiped right after the call, before the output is copied, so the cardholder code lives only
  // across the call.
  EffacerSecret(&pin);
  // CopierZone frees the zone through its producer, leaving the destructor nothing to do.
  CopierZone(&zone, sortie);
  return code;
}

uint16_t LireDroitsVitalePar(IdBibliotheque id, const char* point, std::string_view ressourcePS,
                             std::string_view ressourceLecteur, std::string_view codePorteur,
                             std::string_view dateLecture, std::string* sortie) {
  FnLireDroitsVitale* f = PointEntree<FnLireDroitsVitale>(id, point, sortie);
  if (!f) return kCodeBibliothequeAbsente;
  // The date is copied like the resources so the entry point gets a NUL-terminated YYYYMMDD.
  const std::string r1(ressourcePS), r2(ressourceLecteur), date(dateLecture);
  std::string pin(codePorteur);
  ZoneSortie zone(id);
  uint16_t code =
      f(r1.c_str(), r2.c_str(), pin.c_str(), date.c_str(), zone.adresse(), zone.taille());
  EffacerSecret(&pin);
  CopierZone(&zone, sortie);
  return code;
}

namespace {

// The entry point of |op|'s row as F (see PointEntree).
template <typename F>
F* pointEntree(OperationSesam op, std::string* sortie = nullptr) {
  // The catalogue row supplies both library and entry point, so the wrappers below name no entry
  // point themselves.
  const AppelSesam& a = AppelDe(op);
  return PointEntree<F>(a.bibliotheque, a.point, sortie);
}

}  // namespace

uint16_t LireVersion(IdBibliotheque id, std::string* sortie) {
  // Only SRT and STS have a version operation in the catalogue; any other id is answered as absent
  // without a lookup.
  if (id != I::Srt && id != I::Sts) {
    sortie->clear();
    return kCodeBibliothequeAbsente;
  }
  auto* f =
      pointEntree<FnLireVersion>(id == I::Srt ? O::LireVersionSrt : O::LireVersionSts, sortie);
  if (!f) return kCodeBibliothequeAbsente;
  ZoneSortie zone(id);
  uint16_t code = f(zone.adresse(), zone.taille());
  CopierZone(&zone, sortie);
  return code;
}

uint16_t SrtAppliquerRegle(std::string_view regle, std::string_view entree, std::string* sortie) {
  auto* f = pointEntree<FnAppliquerRegle>(O::AppliquerRegle, sortie);
  if (!f) return kCodeBibliothequeAbsente;
  ZoneEntree zoneEntree(I::Srt);
  // Checked after the entry point, so a missing library gives kCodeBibliothequeAbsente and only a
  // failed allocation gives kCodeZoneImpossible.
  if (!zoneEntree.remplir(entree)) return kCodeZoneImpossible;
  const std::string nom(regle);
  ZoneSortie zone(I::Srt);
  uint16_t code =
      f(nom.c_str(), zoneEntree.zone(), zoneEntree.taille(), zone.adresse(), zone.taille());
  CopierZone(&zone, sortie);
  return code;
}

uint16_t SrtConsulterDonnee(std::string_view table, std::string_view cle, std::string* sortie) {
  auto* f = pointEntree<FnConsulterDonnee>(O::ConsulterDonnee, sortie);
  if (!f) return kCodeBibliothequeAbsente;
  const std::string t(table), c(cle);
  ZoneSortie zone(I::Srt);
  uint16_t code = f(t.c_str(), c.c_str(), zone.adresse(), zone.taille());
  CopierZone(&zone, sortie);
  return code;
}

uint16_t SrtRechercherParMotCle(std::string_view texte, std::string* sortie) {
  auto* f = pointEntree<FnRechercherParMotCle>(O::RechercherParMotCle, sortie);
  if (!f) return kCodeBibliothequeAbsente;
  const std::string t(texte);
  ZoneSortie zone(I::Srt);
  // The length goes with the pointer and excludes the terminating NUL of the copy.
  uint16_t code = f(t.c_str(), t.size(), zone.adresse(), zone.taille());
  CopierZone(&zone, sortie);
  return code;
}

uint16_t StsTarification(char mode, std::string_view entree, std::string* sortie) {
  auto* f = pointEntree<FnStsTarification>(O::Tarification, sortie);
  if (!f) return kCodeBibliothequeAbsente;
  ZoneEntree zoneEntree(I::Sts);
  if (!zoneEntree.remplir(entree)) return kCodeZoneImpossible;
  ZoneSortie zone(I::Sts);
  // The input zone passes with its recorded size and lives until zoneEntree's destructor frees it
  // through STS, after the output is copied.
  uint16_t code = f(mode, zoneEntree.zone(), zoneEntree.taille(), zone.adresse(), zone.taille());
  CopierZone(&zone, sortie);
  return code;
}

uint16_t StsAssistance(char motif, std::string_view selection, std::string_view entree,
                       std::string* sortie) {
  auto* f = pointEntree<FnStsAssistance>(O::Assistance, sortie);
  if (!f) return kCodeBibliothequeAbsente;
  ZoneEntree zoneEntree(I::Sts);
  if (!zoneEntree.remplir(entree)) return kCodeZoneImpossible;
  const std::string s(selection);
  ZoneSortie zone(I::Sts);
  // Same order as StsTarification (entry point, input zone, then the call); the selection goes as
  // a NUL-terminated copy.
  uint16_t code =
      f(motif, s.c_str(), zoneEntree.zone(), zoneEntree.taille(), zone.adresse(), zone.taille());
  CopierZone(&zone, sortie);
  return code;
}

}  // namespace qv
