// appels.cc - the catalogue of the SESAM-Vitale library calls.
//
// Map: the route rules; the servers of the remote library message; the rows;
// lookups and routing.
#include "sesam/appels.h"

#include "core/config.h"
#include "core/reglages.h"
#include "logs/trace.h"
#include "platform/texte.h"
#include "sesam/apisv.h"
#include "sesam/galss.h"
#include "sesam/routage.h"
#include "sesam/ssv_api.h"

namespace qv {

using namespace plat::litteraux;

namespace {

using C = ConditionRoute;
using R = RouteSesam;
using O = OperationSesam;
using I = IdBibliotheque;

// ---- The route rules ----------------------------------------------------------------------

// The configuration read: a reader station answers only when no case is in
// force, since the case stands for this station's own reader.
constexpr RegleRoute kRegleLecture{"lecture",
                                   4,
                                   {{{C::Distant, R::Distant},
                                     {C::StationSansCas, R::Station},
                                     {C::Cas, R::Cas},
                                     {C::Toujours, R::Bibliotheque}}}};
// The card reads: as the configuration read, and the CPS or reading
// interface before the case.
constexpr RegleRoute kRegleCarte{"carte",
                                 5,
                                 {{{C::Distant, R::Distant},
                                   {C::StationSansCas, R::Station},
                                   {C::Interface, R::Interface},
                                   {C::Cas, R::Cas},
                                   {C::Toujours, R::Bibliotheque}}}};
// Invoice formatting has no case file: with a case in force it is formatted
// here rather than by a reader station.
constexpr RegleRoute kRegleFormatage{
    "formatage",
    3,
    {{{C::Distant, R::Distant}, {C::StationSansCas, R::Station}, {C::Toujours, R::Bibliotheque}}}};
// File formatting and the reader's date: the network when asked, else here.
constexpr RegleRoute kRegleReseau{
    "reseau",
    3,
    {{{C::Distant, R::Distant}, {C::Station, R::Station}, {C::Toujours, R::Bibliotheque}}}};
// A simulation case never makes securing, lot formatting or ARL translation
// succeed with an empty output: the caller would store or send nothing as if
// it had worked. With a case in force they keep off the network (as the case
// row did) and reach the local library, which works or fails with its own code.
constexpr RegleRoute kRegleSecurite{"securite",
                                    4,
                                    {{{C::Cas, R::Bibliotheque},
                                      {C::Distant, R::Distant},
                                      {C::Station, R::Station},
                                      {C::Toujours, R::Bibliotheque}}}};
// The reader software load: the case (the simulated reader takes no
// software), else the library.
constexpr RegleRoute kRegleChargement{
    "chargement", 2, {{{C::Cas, R::Cas}, {C::Toujours, R::Bibliotheque}}}};
// Portable-reader operations are answered by a reader station only.
constexpr RegleRoute kRegleAppli{
    "appli", 3, {{{C::Station, R::Station}, {C::Cas, R::Cas}, {C::Toujours, R::Bibliotheque}}}};
// The referential and pricing libraries are always local.
constexpr RegleRoute kRegleLocale{"locale", 1, {{{C::Toujours, R::Bibliotheque}}}};

bool Tient(ConditionRoute si, const ConditionsRoute& c) {
  switch (si) {
    case C::Distant:
      return c.distant;
    case C::Station:
      return c.station;
    case C::StationSansCas:
      return c.station && !c.cas;
    case C::Interface:
      return c.interface;
    case C::Cas:
      return c.cas;
    case C::Toujours:
      return true;
  }
  return false;
}

// ---- The servers of the remote library message ------------------------------------------

const std::string& Au(const std::vector<std::string>& p, std::size_t i) {
  static const std::string vide;
  return i < p.size() ? p[i] : vide;
}

// One character of a parameter (flags, situation); '\0' when empty.
char Caractere(const std::string& s) {
  return s.empty() ? '\0' : s[0];
}

void TracerParametre(std::string_view libelle, std::string_view valeur) {
  Tracer("\n" + std::string(libelle) + std::string(valeur));
}

// The single input zone of a call, from field |depuis| on: false when the
// pairs are malformed or more than one.
bool ZoneUnique(const std::vector<std::string>& p, std::size_t depuis, std::string* zone) {
  std::vector<std::string> zones;
  if (!LirePairesApisv(p, depuis, &zones) || zones.size() > 1) return false;
  zone->clear();
  if (!zones.empty()) *zone = std::move(zones[0]);
  return true;
}

bool ServirLireConfig(const std::vector<std::string>&, const RessourcesLecteurs&, uint16_t* code,
                      std::vector<std::string>* s) {
  *code = AppelLireConfig(&(*s)[0]);
  return true;
}

bool ServirLireCartePS(const std::vector<std::string>& p, const RessourcesLecteurs& res,
                       uint16_t* code, std::vector<std::string>* s) {
  *code = AppelLireCartePS(res.ps, res.lecteur, Au(p, 0), &(*s)[0]);
  return true;
}

bool ServirLireDroitsVitale(const std::vector<std::string>& p, const RessourcesLecteurs& res,
                            uint16_t* code, std::vector<std::string>* s) {
  TracerParametre("Date : ", Au(p, 1));
  *code = AppelLireDroitsVitale(res.ps, res.lecteur, Au(p, 0), Au(p, 1).substr(0, 8), &(*s)[0]);
  return true;
}

bool ServirFormaterFactures(const std::vector<std::string>& p, const RessourcesLecteurs& res,
                            uint16_t* code, std::vector<std::string>* s) {
  std::string entree;
  if (!ZoneUnique(p, 3, &entree)) return false;
  *code = AppelFormaterFactures(res.ps, res.lecteur, Au(p, 0), Caractere(Au(p, 1)),
                                Caractere(Au(p, 2)), entree, &(*s)[0]);
  return true;
}

bool ServirSecuriserFacture(const std::vector<std::string>& p, const RessourcesLecteurs& res,
                            uint16_t* code, std::vector<std::string>* s) {
  std::string entree;
  if (!ZoneUnique(p, 3, &entree)) return false;
  const char situation = Caractere(Au(p, 1));
  TracerParametre(plat::chaine("Numéro de facture : "_w), Au(p, 2));
  *code = AppelSecuriserFacture(
      res.ps, res.lecteur, Au(p, 0),
      static_cast<uint8_t>(situation >= '0' && situation <= '9' ? situation - '0' : 0),
      Au(p, 2).substr(0, 9), entree, &(*s)[0]);
  return true;
}

bool ServirFormaterLot(const std::vector<std::string>& p, const RessourcesLecteurs& res,
                       uint16_t* code, std::vector<std::string>* s) {
  std::vector<std::string> zones;
  if (!LirePairesApisv(p, 1, &zones)) return false;
  *code = AppelFormaterLot(res.ps, res.lecteur, Au(p, 0), zones, s);
  return true;
}

bool ServirFormaterFichier(const std::vector<std::string>& p, const RessourcesLecteurs&,
                           uint16_t* code, std::vector<std::string>* s) {
  std::string entree;
  if (!ZoneUnique(p, 0, &entree)) return false;
  *code = AppelFormaterFichier(entree, &(*s)[0]);
  return true;
}

bool ServirTraduireARL(const std::vector<std::string>& p, const RessourcesLecteurs&, uint16_t* code,
                       std::vector<std::string>* s) {
  std::vector<std::string> zones;
  if (!LirePairesApisv(p, 0, &zones)) return false;
  *code = AppelTraduireARL(zones, &(*s)[0]);
  return true;
}

bool ServirLireDateLecteur(const std::vector<std::string>&, const RessourcesLecteurs& res,
                           uint16_t* code, std::vector<std::string>* s) {
  *code = AppelLireDateLecteur(res.lecteur, &(*s)[0]);
  return true;
}

bool ServirMajDateLecteur(const std::vector<std::string>& p, const RessourcesLecteurs& res,
                          uint16_t* code, std::vector<std::string>* s) {
  TracerParametre("Date : ", Au(p, 0));
  *code = AppelMajDateLecteur(res.lecteur, Au(p, 0));
  s->clear();
  return true;
}

// ---- The rows -------------------------------------------------------------------------------

constexpr std::string_view kLibelleMajDate = "Mise à jour date lecteur"_w;
constexpr std::optional<GenreCas> kSansCas = std::nullopt;

// One row per OperationSesam, in its order. Columns: operation, library,
// entry point, trace label, message code, cardholder code first, date reply,
// simulation kind, route rule, interface setting, library and entry point,
// message server.
const AppelSesam kAppels[kNombreOperationsSesam] = {
    {O::LireConfig, I::Ssv, "SSV_LireConfig", "Lire Config", kApisvLireConfig, false, false,
     GenreCas::Config, &kRegleLecture, nullptr, I::Ssv, nullptr, ServirLireConfig},
    {O::LireCartePS, I::Ssv, "SSV_LireCartePS", "Lire Carte PS", kApisvLireCartePS, true, false,
     GenreCas::PS, &kRegleCarte, &kAPICPS, I::Cps, kPointCpsLire, ServirLireCartePS},
    // Traced by the Vitale read itself, in its own format.
    {O::LireDroitsVitale, I::Ssv, "SSV_LireDroitsVitale", "", kApisvLireDroitsVitale, true, false,
     GenreCas::CV, &kRegleCarte, &kAPILEC, I::Lecture, kPointLecLire, ServirLireDroitsVitale},
    {O::FormaterFactures, I::Ssv, "SSV_FormaterFactures", "Formater Factures",
     kApisvFormaterFactures, true, false, GenreCas::FSE, &kRegleFormatage, nullptr, I::Ssv, nullptr,
     ServirFormaterFactures},
    {O::FormaterFichier, I::Ssv, "SSV_FormaterFichier", "Formater Fichier", kApisvFormaterFichier,
     false, false, GenreCas::FSE, &kRegleReseau, nullptr, I::Ssv, nullptr, ServirFormaterFichier},
    {O::SecuriserFacture, I::Ssv, "SSV_SecuriserFacture", "Securiser Facture",
     kApisvSecuriserFacture, true, false, GenreCas::FSE, &kRegleSecurite, nullptr, I::Ssv, nullptr,
     ServirSecuriserFacture},
    {O::FormaterLot, I::Ssv, "SSV_FormaterLot", "Formater Lot", kApisvFormaterLot, true, false,
     GenreCas::FSE, &kRegleSecurite, nullptr, I::Ssv, nullptr, ServirFormaterLot},
    {O::TraduireARL, I::Ssv, "SSV_TraduireARL", "Traduire ARL", kApisvTraduireARL, false, false,
     GenreCas::FSE, &kRegleSecurite, nullptr, I::Ssv, nullptr, ServirTraduireARL},
    {O::LireDateLecteur, I::Ssv, "SSV_LireDateLecteur", "Lire date lecteur", kApisvLireDateLecteur,
     false, true, kSansCas, &kRegleReseau, nullptr, I::Ssv, nullptr, ServirLireDateLecteur},
    {O::MajDateLecteur, I::Ssv, "SSV_MajDateLecteur", kLibelleMajDate, kApisvMajDateLecteur, false,
     false, kSansCas, &kRegleReseau, nullptr, I::Ssv, nullptr, ServirMajDateLecteur},
    // Command 41 traces its own "Charger Lecteur = %X" line.
    {O::ChargerLecteur, I::Ssv, "SSV_ChargerLecteur", "", kApisvNonPorte, false, false,
     GenreCas::Config, &kRegleChargement, nullptr, I::Ssv, nullptr, nullptr},
    {O::ChargerAppli, I::Ssv, "SSV_ChargerAppli", "Charger application TLA", kApisvNonPorte, false,
     false, GenreCas::Config, &kRegleAppli, nullptr, I::Ssv, nullptr, nullptr},
    {O::LireVersionSrt, I::Srt, "SRT_LireVersion", "", kApisvNonPorte, false, false, kSansCas,
     &kRegleLocale, nullptr, I::Srt, nullptr, nullptr},
    {O::LireVersionSts, I::Sts, "STS_LireVersion", "", kApisvNonPorte, false, false, kSansCas,
     &kRegleLocale, nullptr, I::Sts, nullptr, nullptr},
    {O::AppliquerRegle, I::Srt, "SRT_AppliquerRegle", "", kApisvNonPorte, false, false, kSansCas,
     &kRegleLocale, nullptr, I::Srt, nullptr, nullptr},
    {O::ConsulterDonnee, I::Srt, "SRT_ConsulterDonnee", "", kApisvNonPorte, false, false, kSansCas,
     &kRegleLocale, nullptr, I::Srt, nullptr, nullptr},
    {O::RechercherParMotCle, I::Srt, "SRT_RechercherParMotCle", "", kApisvNonPorte, false, false,
     kSansCas, &kRegleLocale, nullptr, I::Srt, nullptr, nullptr},
    {O::Tarification, I::Sts, "STS_Tarification", "", kApisvNonPorte, false, false, kSansCas,
     &kRegleLocale, nullptr, I::Sts, nullptr, nullptr},
    {O::Assistance, I::Sts, "STS_Assistance", "", kApisvNonPorte, false, false, kSansCas,
     &kRegleLocale, nullptr, I::Sts, nullptr, nullptr},
};

}  // namespace

// ---- Lookups and routing ----------------------------------------------------------------------

std::span<const AppelSesam> CatalogueAppels() {
  return kAppels;
}

const AppelSesam& AppelDe(OperationSesam op) {
  return kAppels[static_cast<std::size_t>(op)];
}

const AppelSesam* AppelDeCodeApisv(int code) {
  if (code == kApisvNonPorte) return nullptr;
  for (const AppelSesam& a : kAppels)
    if (a.apisv == code) return &a;
  return nullptr;
}

RouteSesam ChoisirRoute(OperationSesam op, const ConditionsRoute& c) {
  const RegleRoute& r = *AppelDe(op).regle;
  for (std::size_t i = 0; i < r.nombre && i < r.etapes.size(); ++i)
    if (Tient(r.etapes[i].si, c)) return r.etapes[i].route;
  return RouteSesam::Bibliotheque;
}

}  // namespace qv
