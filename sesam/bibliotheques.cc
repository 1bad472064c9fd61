// bibliotheques.cc - the SESAM-Vitale library set, loading, zones and calls.
//
// Map: the library table; loading; module-wide state; zones; calls.
#include "sesam/bibliotheques.h"

#include <cstdlib>
#include <cstring>

#include "core/logs/masque.h"
#include "sesam/ssv_api.h"

namespace qv {

EtatBibliotheques g_bibliotheques;

// ---- The library table --------------------------------------------------------------

namespace {

using I = IdBibliotheque;

// One row per library, in IdBibliotheque order. The GALSS client and the card
// agent must have the entry points the module calls on them; the CPS and
// reading interfaces state none at start.
const DescriptionBibliotheque kTable[kNombreBibliotheques] = {
    {I::Ssv,
     "SSV",
     "ssvw32.dll",
     "SSV_InitLIB2",
     "SSV_InitLIB",
     "SSV_TermLIB",
     "SSV_AllouerZoneMem",
     "SSV_LibererZoneMem",
     {}},
    {I::Srt,
     "SRT",
     "srtw32.dll",
     "SRT_InitLIB2",
     "SRT_InitLIB",
     "SRT_TermLIB",
     "SRT_AllouerZoneMem",
     "SRT_LibererZoneMem",
     {}},
    {I::Sts,
     "STS",
     "stsw32.dll",
     "STS_InitLIB2",
     "STS_InitLIB",
     "STS_TermLIB",
     "STS_AllouerZoneMem",
     "STS_LibererZoneMem",
     {}},
    {I::Galss,
     "GALSS",
     "galclw32.dll",
     nullptr,
     nullptr,
     nullptr,
     nullptr,
     nullptr,
     {"OuvrirSession", "DebutExclusivite", "Echange", "FinExclusivite", "FermerSession"}},
    {I::Cps, "CPS", "CPSW32.DLL", nullptr, nullptr, nullptr, nullptr, nullptr, {}},
    {I::Lecture, "LEC", "API_LEC.DLL", nullptr, nullptr, nullptr, nullptr, nullptr, {}},
    {I::Mica, "MICA", "Mica.dll", "MICA_Init", nullptr, "MICA_Terminer", nullptr, nullptr, {}},
};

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

// ---- Loading ------------------------------------------------------------------------

bool BibliothequeSesam::charger(std::string_view dossier, std::string* err) {
  biblio_.liberer();
  const DescriptionBibliotheque& d = description();
  if (dossier.empty() || (dossier[0] != '/' && dossier[0] != '\\')) {
    if (err) *err = std::string(d.nom) + ": folder is not absolute";
    return false;
  }
  if (!biblio_.charger(plat::cheminBibliotheque(dossier, d.nomWindows), err)) return false;

  // Every entry point needed at start must be there, else the library counts
  // as absent.
  const char* manquant = nullptr;
  if (d.init && !pointInit()) manquant = d.init;
  for (const char* nom : {d.term, d.allouer, d.liberer}) {
    if (!manquant && nom && !biblio_.symbole(nom)) manquant = nom;
  }
  for (const char* nom : d.requis) {
    if (!manquant && nom && !biblio_.symbole(nom)) manquant = nom;
  }
  if (manquant) {
    if (err) *err = std::string(d.nom) + ": entry point " + manquant + " missing";
    biblio_.liberer();
    return false;
  }
  return true;
}

const char* BibliothequeSesam::pointInit() const {
  const DescriptionBibliotheque& d = description();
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
  for (BibliothequeSesam& b : g_bibliotheques.biblios) b.liberer();
  g_bibliotheques.zonesAllouees = 0;
  g_bibliotheques.zonesLiberees = 0;
  g_bibliotheques.zonesPerdues = 0;
}

// ---- Zones ----------------------------------------------------------------------

void ZoneSortie::liberer() {
  if (!zone_) return;
  const BibliothequeSesam& b = Bibliotheque(producteur_);
  const char* nom = b.description().liberer;
  FnLibererZone* libererZone = nom ? b.fonction<FnLibererZone>(nom) : nullptr;
  ++g_bibliotheques.zonesAllouees;  // counted when the module takes it over
  if (libererZone) {
    libererZone(zone_);
    ++g_bibliotheques.zonesLiberees;
  } else {
    ++g_bibliotheques.zonesPerdues;
  }
  zone_ = nullptr;
  taille_ = 0;
}

void CopierZone(ZoneSortie* zone, std::string* sortie) {
  if (zone->zone() && zone->tailleZone() > 0) {
    sortie->assign(static_cast<const char*>(zone->zone()), zone->tailleZone());
  } else {
    sortie->clear();
  }
  zone->liberer();
}

bool ZoneEntree::remplir(std::string_view donnees) {
  liberer();
  std::size_t taille = donnees.empty() ? 1 : donnees.size();
  const BibliothequeSesam& b = Bibliotheque(destinataire_);
  const char* nom = b.description().allouer;
  FnAllouerZone* allouer = nom ? b.fonction<FnAllouerZone>(nom) : nullptr;
  void* zone = nullptr;
  if (allouer) {
    if (allouer(&zone, taille) != 0) zone = nullptr;
    tas_ = false;
  } else {
    zone = std::malloc(taille);
    tas_ = true;
  }
  if (!zone) return false;
  ++g_bibliotheques.zonesAllouees;
  if (!donnees.empty()) std::memcpy(zone, donnees.data(), donnees.size());
  zone_ = zone;
  taille_ = donnees.size();
  return true;
}

void ZoneEntree::liberer() {
  if (!zone_) return;
  if (tas_) {
    std::free(zone_);
    ++g_bibliotheques.zonesLiberees;
  } else {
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

uint16_t SsvLireConfig(std::string* sortie) {
  sortie->clear();
  FnLireConfig* f = Bibliotheque(I::Ssv).fonction<FnLireConfig>("SSV_LireConfig");
  if (!f) return kCodeBibliothequeAbsente;
  ZoneSortie zone(I::Ssv);
  uint16_t code = f(zone.adresse(), zone.taille());
  CopierZone(&zone, sortie);
  return code;
}

uint16_t SsvLireCartePS(std::string_view ressourcePS, std::string_view ressourceLecteur,
                        std::string_view codePorteur, std::string* sortie) {
  sortie->clear();
  FnLireCartePS* f = Bibliotheque(I::Ssv).fonction<FnLireCartePS>("SSV_LireCartePS");
  if (!f) return kCodeBibliothequeAbsente;
  const std::string r1(ressourcePS), r2(ressourceLecteur);
  std::string pin(codePorteur);
  ZoneSortie zone(I::Ssv);
  uint16_t code = f(r1.c_str(), r2.c_str(), pin.c_str(), zone.adresse(), zone.taille());
  EffacerSecret(&pin);
  CopierZone(&zone, sortie);
  return code;
}

uint16_t SsvLireDroitsVitale(std::string_view ressourcePS, std::string_view ressourceLecteur,
                             std::string_view codePorteur, std::string_view dateLecture,
                             std::string* sortie) {
  sortie->clear();
  FnLireDroitsVitale* f = Bibliotheque(I::Ssv).fonction<FnLireDroitsVitale>("SSV_LireDroitsVitale");
  if (!f) return kCodeBibliothequeAbsente;
  const std::string r1(ressourcePS), r2(ressourceLecteur), date(dateLecture);
  std::string pin(codePorteur);
  ZoneSortie zone(I::Ssv);
  uint16_t code =
      f(r1.c_str(), r2.c_str(), pin.c_str(), date.c_str(), zone.adresse(), zone.taille());
  EffacerSecret(&pin);
  CopierZone(&zone, sortie);
  return code;
}

}  // namespace qv
