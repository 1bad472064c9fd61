// apisv.h - the remote library message ("APISV://") and its two roads: the
// remote library server, reached by a connection of its own for each call,
// and the reader station, reached over the connection it registered on the
// module's TCP server.
//
// A request is "APISV://", a group-and-field buffer and "\r\n.\r\n": group 1
// holds the operation code in decimal, group 2 the parameters. A reply is
// "OK/", group 1 (operation code, return code) and group 2 (output size,
// output bytes; the date alone for the reader-date read), then the
// terminator. Group 2's fields are empty when the code is not 0 or there is no
// output. Zones of the lot formatting and of the ARL translation go as
// successive size and bytes pairs; one zone is exactly the single pair.
//
// The buffer carries its own lengths, so a reply whose bytes hold the
// terminator is still read whole: a reply is complete when it ends with the
// terminator and its buffer is whole. A request that holds the terminator
// could not be framed by the peer's request reader: it is refused, never cut.
//
// Every wait has its time-out; the cardholder code goes in the request (the
// peer needs it) but never to a trace.
#ifndef QUORVANE_SESAM_APISV_H_
#define QUORVANE_SESAM_APISV_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sesam/appels.h"

namespace qv {

inline constexpr std::string_view kMotApisv = "APISV";

// The operation codes of the message (CodeApisv) are columns of the call
// catalogue (appels.h).

struct RequeteApisv {
  int code = 0;
  std::vector<std::string> parametres;  // group 2's fields, in order (none: no group 2)
};

struct ReponseApisv {
  int code = 0;                      // the operation answered
  uint16_t retour = 0;               // the library's code (0 when group 1 has no second field)
  std::vector<std::string> sorties;  // the output zones (the date for the reader-date read)
};

// The whole request frame.
std::string TrameRequeteApisv(const RequeteApisv& r);
// Reads the buffer that follows "APISV://". False when it is not two whole
// groups 1 (and 2) or the code is not a decimal number.
bool LireRequeteApisv(std::string_view corps, RequeteApisv* r);

// The whole reply frame.
std::string TrameReponseApisv(int code, uint16_t retour, const std::vector<std::string>& sorties);
// Reads a reply without its terminator. False when it does not begin with
// "OK/", its buffer is malformed or a size does not match its bytes.
bool LireReponseApisv(std::string_view trame, ReponseApisv* r);
// True when |recu| holds a whole reply (terminator included).
bool ReponseApisvComplete(std::string_view recu);

// Zones as size and bytes pairs in |champs|, from field |depuis| on (a pair
// of empty fields is no zone); false when a size does not match its bytes or
// the fields do not pair up.
bool LirePairesApisv(const std::vector<std::string>& champs, std::size_t depuis,
                     std::vector<std::string>* zones);

// Whether the first parameter of a request of code |code| is the cardholder
// code, which traces mask.
bool ApisvAvecPorteur(int code);

// Answer to an unknown code, as the peer expects it.
inline constexpr std::string_view kKoCodeFonction = "KO/Code fonction incorrect\r\n.\r\n";

// Serves a request received by the module (|corps| after "APISV://") with
// its own wrappers, which may themselves be routed, and its own reader
// resources; returns the reply frame. The codes of the catalogue's rows that
// have a server; any other is answered kKoCodeFonction, and so are
// parameters that do not read as the call's. Traces the cardholder code as
// "****".
std::string ServirRequeteApisv(std::string_view corps);

// ---- Exchanges on a socket --------------------------------------------------------

enum class IssueApisv {
  Ok,      // *reponse holds the reply, terminator removed
  Delai,   // no (or no more) data within the wait
  Erreur,  // the send or the receive failed, or the peer closed
};

// Sends |trame| on |fd| and reads until the reply is complete. |delaiPremierMs|
// bounds the wait for the first data: when it passes, |encore| (optional)
// says whether to wait as long again; every later wait for more data has
// |delaiSuiteMs|. The whole exchange ends with Delai after |delaiTotalMs|,
// however the peer drips its bytes (a "yes" to |encore| starts it again).
// The socket may be non-blocking; nothing waits unbounded.
IssueApisv EchangerApisv(int fd, std::string_view trame, int delaiPremierMs, int delaiSuiteMs,
                         int delaiTotalMs, const std::function<bool()>& encore,
                         std::string* reponse, std::string* err);

// The reader station's side of the exchange, installed by the TCP server:
// sends the request frame over the registered reader connection and puts the
// reply (terminator removed) in *reponse. Returns 0, kCodeDistantIndisponible
// when no station is registered, or 0x400 when it did not answer in time.
using EchangeStation = std::function<uint16_t(std::string_view trame, std::string* reponse)>;
void InstallerStationLecteur(EchangeStation echange);

// The remote roads of a library call: |station| false for the remote library
// server (`Adresse_serveur_APISV`), true for the reader station. Returns the
// library's code with the output zones, or kCodeDistantIndisponible (1) for a
// protocol failure, or 0x400 when the station did not answer in time.
uint16_t AppelApisv(bool station, const RequeteApisv& r, std::vector<std::string>* sorties);

// Waits of the roads (the remote server's wait is offered again on a "yes").
inline constexpr int kDelaiServeurApisvMs = 30000;
inline constexpr int kDelaiStationMs = 10000;
inline constexpr int kDelaiConnexionApisvMs = 5000;
// Changes the three waits (tests); 0 or less restores them.
void FixerDelaisApisv(int serveurMs, int stationMs);
int DelaiServeurApisv();
int DelaiStation();
// The longest a whole remote call may last (setting Delai_total_APISV).
int DelaiTotalApisv();

}  // namespace qv

#endif  // QUORVANE_SESAM_APISV_H_
