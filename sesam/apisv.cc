// apisv.cc - the remote library message, its server side and its two roads.
//
// Map: the buffer of the message; requests and replies; serving a request;
// exchanges on a socket; the remote server and the reader station.
#include "sesam/apisv.h"

#include <algorithm>
#include <chrono>

#include "core/config.h"
#include "core/reglages.h"
#include "logs/masque.h"
#include "logs/trace.h"
#include "platform/sockets.h"
#include "platform/texte.h"
#include "platform/ui.h"
#include "sesam/bibliotheques.h"
#include "sesam/galss.h"
#include "sesam/groupes.h"
#include "sesam/routage.h"
#include "sesam/tampon.h"

namespace qv {

using namespace plat::litteraux;

namespace {

// The terminator closes every frame. A request must not contain it elsewhere, while a reply may,
// because its buffer carries its own lengths.
constexpr std::string_view kFin = "\r\n.\r\n";
constexpr std::string_view kPrefixeRequete = "APISV://";
constexpr std::string_view kPrefixeOk = "OK/";
// A host name of the server address is shorter than this.
constexpr std::size_t kHoteMax = 80;

// This stays empty until InstallerStationLecteur runs. AppelApisv tests it before each station
// call.
EchangeStation g_station;
// These hold the defaults until FixerDelaisApisv replaces them. AppelServeur uses the server wait
// for both its first wait and every later one.
int g_delaiServeurMs = kDelaiServeurApisvMs;
int g_delaiStationMs = kDelaiStationMs;

// ---- The buffer of the message ---------------------------------------------------------

void AjouterGroupe(uint16_t ident, const std::vector<std::string>& champs, std::string* out) {
  // The fields are encoded into a separate zone first, so that the group's length is known before
  // it is written. The identifier goes out as two bytes, high byte first, then the zone's length,
  // then the zone itself.
  std::string zone;
  for (const std::string& c : champs) {
    EcrireLongueur(c.size(), &zone);
    zone += c;
  }
  out->push_back(static_cast<char>(ident >> 8));
  out->push_back(static_cast<char>(ident & 0xFF));
  EcrireLongueur(zone.size(), out);
  *out += zone;
}

// The groups of a whole buffer, each as its identifier and its fields.
struct GroupeMessage {
  uint16_t ident = 0;
  std::vector<std::string> champs;
};

bool LireGroupes(std::string_view t, std::vector<GroupeMessage>* out) {
  out->clear();
  // The whole buffer is validated before any group is read. A single unreadable field then rejects
  // everything, leaving |out| holding only the groups read so far.
  if (!TamponValide(t)) return false;
  for (std::size_t pos = 0; pos < t.size();) {
    GroupeLu g;
    if (!LireGroupe(t, pos, &g)) return false;
    GroupeMessage m;
    m.ident = g.ident;
    // Field reads are bounded by the group's end, so a field can never spill into the next group.
    // Each field's bytes are copied, so the result outlives |t|.
    for (std::size_t c = g.champs; c < g.suivant;) {
      ChampLu ch;
      if (!LireChamp(t, c, g.suivant, &ch)) return false;
      m.champs.emplace_back(t.substr(ch.donnees, ch.longueur));
      c = ch.suivant;
    }
    out->push_back(std::move(m));
    pos = g.suivant;
  }
  return true;
}

// A decimal number of at most 9 digits (sizes, codes).
bool Decimal(std::string_view s, long* n) {
  // The nine-digit limit keeps the value below one billion, which fits a long on every platform.
  // Signs, spaces and empty text are refused; for example, "0443" reads as 443.
  if (s.empty() || s.size() > 9) return false;
  long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *n = v;
  return true;
}

}  // namespace

bool LirePairesApisv(const std::vector<std::string>& champs, std::size_t depuis,
                     std::vector<std::string>* zones) {
  zones->clear();
  // A start at the end gives no zones and succeeds, while a start past the end or an odd count of
  // fields fails. For example, {"3","abc","",""} gives the single zone "abc", but {"3","ab"}
  // fails.
  if (depuis > champs.size() || (champs.size() - depuis) % 2 != 0) return false;
  for (std::size_t i = depuis; i + 1 < champs.size(); i += 2) {
    if (champs[i].empty() && champs[i + 1].empty()) continue;  // no output
    long n = 0;
    if (!Decimal(champs[i], &n) || static_cast<std::size_t>(n) != champs[i + 1].size())
      return false;
    // A "0" size with empty bytes is accepted, but it adds no zone.
    if (n > 0) zones->push_back(champs[i + 1]);
  }
  return true;
}

bool ApisvAvecPorteur(int code) {
  const AppelSesam* a = AppelDeCodeApisv(code);
  return a != nullptr && a->porteur;
}

namespace {

// The reply's group 2 of |code| is the date alone.
bool ReponseDate(int code) {
  const AppelSesam* a = AppelDeCodeApisv(code);
  return a != nullptr && a->reponseDate;
}

void AjouterPaire(std::string_view zone, std::vector<std::string>* champs) {
  // The size is written as decimal text, which is the form LirePairesApisv reads back with
  // Decimal.
  champs->push_back(std::to_string(zone.size()));
  champs->emplace_back(zone);
}

}  // namespace

// ---- Requests and replies ---------------------------------------------------------------

std::string TrameRequeteApisv(const RequeteApisv& r) {
  std::string t(kPrefixeRequete);
  AjouterGroupe(kGroupeApisvEntete, {std::to_string(r.code)}, &t);
  // Group 2 is left out when there are no parameters. LireRequeteApisv accepts either one or two
  // groups.
  if (!r.parametres.empty()) AjouterGroupe(kGroupeApisvDonnees, r.parametres, &t);
  t += kFin;
  return t;
}

bool LireRequeteApisv(std::string_view corps, RequeteApisv* r) {
  std::vector<GroupeMessage> g;
  // Anything beyond groups 1 and 2 makes the request unreadable.
  if (!LireGroupes(corps, &g) || g.empty() || g.size() > 2) return false;
  if (g[0].ident != kGroupeApisvEntete || g[0].champs.empty()) return false;
  long code = 0;
  if (!Decimal(g[0].champs[0], &code)) return false;
  r->code = static_cast<int>(code);
  r->parametres.clear();
  if (g.size() == 2) {
    if (g[1].ident != kGroupeApisvDonnees) return false;
    r->parametres = std::move(g[1].champs);
  }
  return true;
}

std::string TrameReponseApisv(int code, uint16_t retour, const std::vector<std::string>& sorties) {
  std::string t(kPrefixeOk);
  AjouterGroupe(kGroupeApisvEntete, {std::to_string(code), std::to_string(retour)}, &t);
  std::vector<std::string> champs;
  if (ReponseDate(code)) {
    // A date reply carries exactly one field: the date on success, or empty otherwise.
    champs.push_back(retour == 0 && !sorties.empty() ? sorties[0] : std::string());
  } else if (retour == 0 && !sorties.empty()) {
    for (const std::string& s : sorties) AjouterPaire(s, &champs);
  } else {
    // A failure, or a success with no output, still sends group 2 as one pair of empty fields. The
    // reader skips that pair.
    champs = {"", ""};
  }
  AjouterGroupe(kGroupeApisvDonnees, champs, &t);
  t += kFin;
  return t;
}

bool LireReponseApisv(std::string_view trame, ReponseApisv* r) {
  if (trame.substr(0, kPrefixeOk.size()) != kPrefixeOk) return false;
  std::vector<GroupeMessage> g;
  if (!LireGroupes(trame.substr(kPrefixeOk.size()), &g) || g.empty()) return false;
  if (g[0].ident != kGroupeApisvEntete || g[0].champs.empty()) return false;
  long code = 0, retour = 0;
  if (!Decimal(g[0].champs[0], &code)) return false;
  // A reply without a return code is a success.
  if (g[0].champs.size() >= 2 && !g[0].champs[1].empty() && !Decimal(g[0].champs[1], &retour))
    return false;
  r->code = static_cast<int>(code);
  r->retour = static_cast<uint16_t>(retour);
  r->sorties.clear();
  // A reply holding only group 1 has no output zones.
  if (g.size() < 2) return true;
  if (g[1].ident != kGroupeApisvDonnees) return false;
  if (ReponseDate(static_cast<int>(code))) {
    if (!g[1].champs.empty() && !g[1].champs[0].empty()) r->sorties.push_back(g[1].champs[0]);
    return true;
  }
  return LirePairesApisv(g[1].champs, 0, &r->sorties);
}

bool ReponseApisvComplete(std::string_view recu) {
  if (recu.size() < kFin.size() || recu.substr(recu.size() - kFin.size()) != kFin) return false;
  // A frame that does not start with "OK/", such as kKoCodeFonction, is complete as soon as the
  // terminator arrives. For "OK/", the buffer between the prefix and the terminator must also be
  // whole. Such a frame is at least 8 bytes, so the subtraction cannot underflow.
  if (recu.substr(0, kPrefixeOk.size()) != kPrefixeOk) return true;
  // An "OK/" whose buffer is not whole yet had the terminator inside its bytes.
  return TamponValide(
      recu.substr(kPrefixeOk.size(), recu.size() - kPrefixeOk.size() - kFin.size()));
}

// ---- Serving a request ------------------------------------------------------------------

std::string ServirRequeteApisv(std::string_view corps) {
  RequeteApisv q;
  // An unreadable request, or a code whose row has no server, is answered with the KO frame.
  if (!LireRequeteApisv(corps, &q)) return std::string(kKoCodeFonction);
  const AppelSesam* appel = AppelDeCodeApisv(q.code);
  if (appel == nullptr || appel->servir == nullptr) return std::string(kKoCodeFonction);
  const std::vector<std::string>& p = q.parametres;
  // The reader resources are the answering station's own.
  const RessourcesLecteurs res = LireRessourcesLecteurs();
  // There is one empty slot because the servers write their single output into element 0. If that
  // slot is still empty afterwards, it is dropped at 453, so the reply carries the empty pair
  // instead.
  std::vector<std::string> sorties(1);
  uint16_t rc = 0;
  // Only rows flagged for the cardholder code take it from the first parameter. Any other row
  // leaves it empty.
  const std::string_view porteur =
      appel->porteur && !p.empty() ? std::string_view(p[0]) : std::string_view();
  SecretMasque masque(porteur);
  if (appel->porteur)
    Tracer("\nCode porteur : " + std::string(porteur.empty() ? std::string_view() : kMasque));
  // A server returns false when its zones are malformed, and that request is answered with the KO
  // frame rather than a library code.
  if (!appel->servir(p, res, &rc, &sorties)) return std::string(kKoCodeFonction);
  if (sorties.size() == 1 && sorties[0].empty()) sorties.clear();
  return TrameReponseApisv(q.code, rc, sorties);
}

// ---- Exchanges on a socket --------------------------------------------------------------

IssueApisv EchangerApisv(int fd, std::string_view trame, int delaiPremierMs, int delaiSuiteMs,
                         int delaiTotalMs, const std::function<bool()>& encore,
                         std::string* reponse, std::string* err) {
  using Horloge = std::chrono::steady_clock;
  // |borne| clamps each wait to the time left before |fin| and to no less than 0. For example, a
  // 30000 ms wait with 12000 ms left waits 12000 ms.
  auto fin = Horloge::now() + std::chrono::milliseconds(delaiTotalMs);
  // The wait for the next piece, never past the end of the whole exchange.
  auto borne = [&fin](int delaiMs) {
    const auto reste =
        std::chrono::duration_cast<std::chrono::milliseconds>(fin - Horloge::now()).count();
    return static_cast<int>(std::max<long long>(0, std::min<long long>(delaiMs, reste)));
  };
  plat::Prises& s = plat::prises();
  while (!trame.empty()) {
    std::size_t n = 0;
    const plat::IssueEchange i = s.emettre(fd, trame, &n, err);
    if (i == plat::IssueEchange::Erreur) return IssueApisv::Erreur;
    trame.remove_prefix(n);
    // A partial send only drops its sent prefix. When nothing was sent, or the socket asked to
    // wait, the loop waits for writability, bounded by the same deadline.
    if (n == 0 || i == plat::IssueEchange::Attente) {
      const plat::IssueEchange a = s.attendre(fd, true, borne(delaiSuiteMs), err);
      if (a == plat::IssueEchange::Attente) return IssueApisv::Delai;
      if (a == plat::IssueEchange::Erreur) return IssueApisv::Erreur;
    }
  }
  std::string recu;
  bool premier = true;
  while (!ReponseApisvComplete(recu)) {
    if (Horloge::now() >= fin) {
      Tracer(plat::chaine("\nError : réponse API SV incomplète au bout du délai total.\n"_w));
      return IssueApisv::Delai;
    }
    const plat::IssueEchange a =
        s.attendre(fd, false, borne(premier ? delaiPremierMs : delaiSuiteMs), err);
    if (a == plat::IssueEchange::Erreur) return IssueApisv::Erreur;
    if (a == plat::IssueEchange::Attente) {
      // A retry is offered only while no byte has arrived yet. Saying yes restarts the whole
      // deadline, and |premier| stays true so the next wait again uses |delaiPremierMs|.
      if (premier && recu.empty() && encore && encore()) {
        fin = Horloge::now() + std::chrono::milliseconds(delaiTotalMs);
        continue;
      }
      return IssueApisv::Delai;
    }
    const std::size_t avant = recu.size();
    const plat::IssueEchange r = s.recevoir(fd, 4096, &recu, err);
    if (r == plat::IssueEchange::Erreur) {
      Tracer("\nError : client socket failed to receive : " + (err ? *err : std::string()));
      return IssueApisv::Erreur;
    }
    if (r == plat::IssueEchange::Fin) {
      Tracer("Longueur nulle\n");
      return IssueApisv::Erreur;
    }
    // Only data that actually arrived ends the first-wait phase. A receive that added nothing
    // keeps it.
    if (recu.size() > avant) premier = false;
  }
  // The loop exits only once ReponseApisvComplete holds, so |recu| ends with the terminator, and
  // here it is cut off.
  reponse->assign(recu, 0, recu.size() - kFin.size());
  return IssueApisv::Ok;
}

void InstallerStationLecteur(EchangeStation echange) {
  g_station = std::move(echange);
}

void FixerDelaisApisv(int serveurMs, int stationMs) {
  // A value of 0 or less falls back to the compiled default for that wait.
  g_delaiServeurMs = serveurMs > 0 ? serveurMs : kDelaiServeurApisvMs;
  g_delaiStationMs = stationMs > 0 ? stationMs : kDelaiStationMs;
}
int DelaiServeurApisv() {
  return g_delaiServeurMs;
}
int DelaiStation() {
  return g_delaiStationMs;
}
int DelaiTotalApisv() {
  // The setting is in seconds and taken as at least 1. For example, 0 gives 1000 ms and 45 gives
  // 45000 ms.
  return std::max(1, Lire(kDelaiTotalAPISV)) * 1000;
}

// ---- The remote server and the reader station -----------------------------------------

namespace {

// The reply's code and zones; a reply that is not "OK/" with a readable
// buffer is a protocol failure.
uint16_t Interpreter(std::string_view reponse, std::vector<std::string>* sorties) {
  ReponseApisv r;
  // An unreadable reply is traced by its first 64 bytes and treated as a protocol failure, and
  // |sorties| is left untouched.
  if (!LireReponseApisv(reponse, &r)) {
    Tracer("\nRetour API SV : " + std::string(reponse.substr(0, 64)));
    return kCodeDistantIndisponible;
  }
  // The wrapper dumps the output it returns.
  Tracer("\nRetour API SV : " + std::to_string(r.retour));
  *sorties = std::move(r.sorties);
  return r.retour;
}

uint16_t AppelServeur(const std::string& trame, std::vector<std::string>* sorties) {
  if (!Lire(kServeurAPISV)) return kCodeDistantIndisponible;
  const std::string adresse = Lire(kAdresseServeurAPISV);
  const std::size_t deux = adresse.find(':');
  // The host is everything before the first colon, and it must be under 80 characters. The port
  // must be decimal and at most 65535. For example, "srv:4430" connects to srv on port 4430, while
  // "srv:" fails in Decimal.
  if (deux == std::string::npos || deux >= kHoteMax) return kCodeDistantIndisponible;
  const std::string hote = adresse.substr(0, deux);
  long port = 0;
  if (!Decimal(adresse.substr(deux + 1), &port) || port > 65535) return kCodeDistantIndisponible;
  const std::string ou = hote + ":" + std::to_string(port);
  std::string err;
  const int fd =
      plat::prises().connecter(hote, static_cast<uint16_t>(port), kDelaiConnexionApisvMs, &err);
  if (fd < 0) {
    Tracer("\nConnexion serveur KO sur " + ou);
    return kCodeDistantIndisponible;
  }
  Tracer("\nConnexion serveur OK sur " + ou);
  // On a time-out the mark is cleared while the user decides.
  auto encore = [] {
    FixerAppelBibliothequeEnCours(false);
    const int r =
        plat::ui().boiteMessage("Pas de réponse - voulez-vous refaire une tentative ?"_w,
                                "Pas de réponse de la part du serveur SESAM-Vitale"_w,
                                plat::MB_YESNO | plat::MB_ICONWARNING | plat::MB_SYSTEMMODAL);
    FixerAppelBibliothequeEnCours(true);
    return r == plat::IDYES;
  };
  std::string reponse;
  const IssueApisv issue = EchangerApisv(fd, trame, g_delaiServeurMs, g_delaiServeurMs,
                                         DelaiTotalApisv(), encore, &reponse, &err);
  // The connection is closed whatever the outcome, before the reply is read, so each call opens
  // its own connection.
  plat::prises().fermer(fd);
  if (issue != IssueApisv::Ok) return kCodeDistantIndisponible;
  return Interpreter(reponse, sorties);
}

}  // namespace

uint16_t AppelApisv(bool station, const RequeteApisv& r, std::vector<std::string>* sorties) {
  // The outputs are cleared first, so every failure path returns no zones.
  sorties->clear();
  const std::string trame = TrameRequeteApisv(r);
  // The peer reads a request up to the first terminator: one inside the
  // buffer would cut it.
  if (trame.find(kFin) != trame.size() - kFin.size()) {
    Tracer(plat::chaine("\nRequête API SV non transmissible (fin de trame dans les données)"_w));
    return kCodeDistantIndisponible;
  }
  if (!station) return AppelServeur(trame, sorties);
  if (!g_station) {
    Tracer("\nConnexion reader KO sur ");
    return kCodeDistantIndisponible;
  }
  std::string reponse;
  const uint16_t code = g_station(trame, &reponse);
  // A non-zero code from the station, such as its time-out, is returned as is, and no reply is
  // read.
  if (code != 0) return code;
  return Interpreter(reponse, sorties);
}

}  // namespace qv
