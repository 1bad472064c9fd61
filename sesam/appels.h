// appels.h - the catalogue of the SESAM-Vitale library calls: one row per
// call, naming its operation, library, entry point, trace label, code in the
// remote library message, simulation kind and route rule.
//
// Stands in for the module's call table. Guarantees: every fact of a call
// that the access layer, the remote library message and the loaders act on is
// written in its row and nowhere else; the routing of a call is its rule, read
// in order (the first step whose condition holds gives the route); the server
// of the remote library message finds a call by its code and decodes its
// parameters with the row's own server. Adding a call is a row here (and its
// server when the message carries it), its wrapper with the entry point's
// signature (routage.h, ssv_api.h) and the substitute's entry point.
#ifndef QUORVANE_SESAM_APPELS_H_
#define QUORVANE_SESAM_APPELS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.h"
#include "sesam/bibliotheques.h"

namespace qv {

struct RessourcesLecteurs;

// ---- Operations, routes and simulation kinds ----------------------------------------

enum class OperationSesam {
  // Routed: through the remote library, a reader station, a simulation case
  // or the local library.
  LireConfig,
  LireCartePS,
  LireDroitsVitale,
  FormaterFactures,
  FormaterFichier,
  SecuriserFacture,
  FormaterLot,
  TraduireARL,
  LireDateLecteur,
  MajDateLecteur,
  ChargerLecteur,
  ChargerAppli,
  // Local only: the referential and pricing libraries.
  LireVersionSrt,
  LireVersionSts,
  AppliquerRegle,
  ConsulterDonnee,
  RechercherParMotCle,
  Tarification,
  Assistance,  // the last: kNombreOperationsSesam counts from it
};
inline constexpr std::size_t kNombreOperationsSesam =
    static_cast<std::size_t>(OperationSesam::Assistance) + 1;

enum class RouteSesam {
  Distant,      // remote library server (`Connect_APISV`)
  Station,      // reader station connected to this module (`Accept_APISV`)
  Interface,    // CPS interface (`APICPS`) or reading interface (`APILEC`)
  Cas,          // simulation case in force
  Bibliotheque  // the local library (0x400 when it is not loaded)
};

// What the settings and the case in force say at the time of a call.
struct ConditionsRoute {
  bool distant = false;    // Connect_APISV on
  bool station = false;    // Accept_APISV on
  bool interface = false;  // APICPS (CPS read) or APILEC (Vitale read) on
  bool cas = false;        // a simulation case in force for the operation
};

// The simulation kinds, each with its case setting and case files.
enum class GenreCas { Config, PS, CV, FSE };

// One step of a route rule: when |si| holds, the call takes |route|.
enum class ConditionRoute { Distant, Station, StationSansCas, Interface, Cas, Toujours };
struct EtapeRoute {
  ConditionRoute si;
  RouteSesam route;
};

// A route rule: its steps in order; a rule ends with a step that always holds.
inline constexpr std::size_t kEtapesRouteMax = 5;
struct RegleRoute {
  const char* nom;
  std::size_t nombre;
  std::array<EtapeRoute, kEtapesRouteMax> etapes;
};

// ---- Codes of the remote library message ----------------------------------------------

enum CodeApisv : int {
  kApisvNonPorte = -1,  // the call is not carried by the message
  kApisvLireConfig = 0,
  kApisvLireCartePS = 1,
  kApisvLireDroitsVitale = 2,
  kApisvFormaterFactures = 3,
  kApisvSecuriserFacture = 4,
  kApisvFormaterLot = 5,
  kApisvFormaterFichier = 6,
  kApisvTraduireARL = 7,
  kApisvLireDateLecteur = 9,
  kApisvMajDateLecteur = 10,
};

// Serves one request of the message for a call: decodes group 2's fields
// |parametres| (the cardholder code first when the row says so), makes the
// call with the answering station's reader resources |res|, and puts its code
// in *code and its output zones in *sorties. False when the fields do not
// read as the call's (answered kKoCodeFonction).
using ServirAppelApisv = bool (*)(const std::vector<std::string>& parametres,
                                  const RessourcesLecteurs& res, uint16_t* code,
                                  std::vector<std::string>* sorties);

// ---- The catalogue ------------------------------------------------------------------------

struct AppelSesam {
  OperationSesam operation;
  IdBibliotheque bibliotheque;
  const char* point;              // the entry point: "SSV_FormaterFactures"
  std::string_view libelle;       // the call-trace label; empty: the wrapper traces no line
  int apisv;                      // its code in the remote library message, or kApisvNonPorte
  bool porteur;                   // the message's first parameter is the cardholder code
  bool reponseDate;               // the reply's group 2 is the date alone, not size and bytes
  std::optional<GenreCas> genre;  // its simulation kind (the case in force), if any
  const RegleRoute* regle;
  // The interface road of a card read: the setting that turns it on, the
  // library and its entry point (same arguments as |point|); null when none.
  const ReglageOuiNon* reglageInterface;
  IdBibliotheque interface;
  const char* pointInterface;
  ServirAppelApisv servir;  // null when not carried
};

// Every row, in OperationSesam order.
std::span<const AppelSesam> CatalogueAppels();
// The row of |op|.
const AppelSesam& AppelDe(OperationSesam op);
// The row carried under message code |code|, or nullptr.
const AppelSesam* AppelDeCodeApisv(int code);

// The route taken by |op| under |c|: the first step of its rule that holds.
RouteSesam ChoisirRoute(OperationSesam op, const ConditionsRoute& c);

}  // namespace qv

#endif  // QUORVANE_SESAM_APPELS_H_
