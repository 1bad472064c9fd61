// galclw32.cc - the substitute GALSS client: sessions on a simulated reader
// (a folder of the data directory), exclusivity, and the payment terminal
// behind it answering the 37-byte payment request.
//
// Echange checks the request (0xFF 0x01 0x0A, 8 digits, "EUR", "978", 20
// spaces) and answers "2" and a zero byte: payment accepted. Key "Reponse"
// of section "Echange" of the fault file replaces the "2" (for example "0":
// refused); key "Code" forces a return code as for every entry point. The
// amount goes to the call log, the request itself does not.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "sesam/ssv_api.h"
#include "sesam/substitute/commun/points.h"

namespace {

using namespace qvsub;

constexpr const char kVersion[] = "SIMULATION GALSS substitut 1.0";
constexpr std::size_t kTailleRequete = 37;
// Every session is given this same logical address.
constexpr uint32_t kAdresseLogique = 1;

// One open session: the reader resource it was opened on, and the number of the exclusivity it
// holds.
struct Session {
  std::string ressource;
  int32_t exclusivite = 0;  // 0: none held
};

// Guards g_sessions and g_dernierNumero, which every session and exclusivity call reads or
// changes.
std::mutex g_verrou;
std::map<int32_t, Session> g_sessions;
// Sessions and exclusivities share this counter, so their numbers never collide. The first session
// gets 1 and its first exclusivity gets 2.
int32_t g_dernierNumero = 0;

// Layout: 3 header bytes, 8 amount digits at offsets 3 to 10, "EUR978" at 11 to 16, then 20 spaces
// at 17 to 36, which makes 37. *montant is set even when a later check fails, so callers use it
// only when this returns true.
bool RequeteValide(const uint8_t* r, std::size_t n, std::string* montant) {
  if (!r || n != kTailleRequete || r[0] != 0xFF || r[1] != 0x01 || r[2] != 0x0A) return false;
  const std::string_view t(reinterpret_cast<const char*>(r), n);
  *montant = std::string(t.substr(3, 8));
  return QueDesChiffres(*montant, 8) && t.substr(11, 6) == "EUR978" &&
         t.substr(17) == std::string(20, ' ');
}

}  // namespace

QV_EXPORT const char* QV_Substitut() {
  return kVersion;
}

QV_EXPORT int QV_ZonesVivantes() {
  return ZonesVivantes();
}

QV_EXPORT uint16_t OuvrirSession(const char* application, const char* ressource, int32_t* session,
                                 uint32_t* adresseLogique) {
  return Appel("OuvrirSession", Argument(application) + ", " + Argument(ressource),
               [&]() -> uint16_t {
                 // The reader must be an existing folder of the data directory. DossierLecteur
                 // also rejects a null resource, so it can then be stored.
                 if (!application || !*application || !session || !adresseLogique)
                   return qv::kGalssParametreInvalide;
                 std::string dossier;
                 if (!DossierLecteur(ressource, &dossier)) return qv::kGalssRessourceInconnue;
                 std::lock_guard<std::mutex> v(g_verrou);
                 *session = ++g_dernierNumero;
                 *adresseLogique = kAdresseLogique;
                 // The resource name is stored verbatim, because DebutExclusivite compares it as
                 // plain text.
                 g_sessions[*session].ressource = ressource;
                 return 0;
               });
}

QV_EXPORT uint16_t DebutExclusivite(const char* session, const char* application,
                                    const char* ressource, int32_t* exclusivite) {
  return Appel("DebutExclusivite",
               Argument(session) + ", " + Argument(application) + ", " + Argument(ressource),
               [&]() -> uint16_t {
                 if (!session || !exclusivite || !ressource) return qv::kGalssParametreInvalide;
                 // The session number before ":1".
                 char* fin = nullptr;
                 // The text must be "<number>:1": "5:1" gives session 5, while "5" or "5:2"
                 // answers kGalssParametreInvalide. strtol also takes leading blanks and a sign.
                 long numero = std::strtol(session, &fin, 10);
                 if (fin == session || std::string_view(fin) != ":1")
                   return qv::kGalssParametreInvalide;
                 std::lock_guard<std::mutex> v(g_verrou);
                 auto it = g_sessions.find(static_cast<int32_t>(numero));
                 if (it == g_sessions.end() || it->second.ressource != ressource)
                   return qv::kGalssSessionInconnue;
                 // Each grant takes a fresh number and replaces any exclusivity the session
                 // already held.
                 it->second.exclusivite = ++g_dernierNumero;
                 *exclusivite = it->second.exclusivite;
                 return 0;
               });
}

QV_EXPORT uint16_t Echange(int32_t session, int32_t canal, const uint8_t* requete,
                           std::size_t longueurRequete, uint8_t* reponse,
                           std::size_t* longueurReponse) {
  std::string montant;
  // Validity is worked out before Appel so the log line can carry the amount. The request bytes
  // themselves are never logged.
  const bool valide = RequeteValide(requete, longueurRequete, &montant);
  // The caller's capacity is read before the length is zeroed, so a forced code hands back a zero
  // length.
  const std::size_t place = longueurReponse ? *longueurReponse : 0;
  if (longueurReponse) *longueurReponse = 0;
  return Appel("Echange",
               "session=" + std::to_string(session) + ", canal=" + std::to_string(canal) +
                   ", longueur=" + std::to_string(longueurRequete) +
                   (valide ? ", montant=" + montant : std::string()),
               [&]() -> uint16_t {
                 // Only channel 0 is served.
                 if (!reponse || !longueurReponse || canal != 0) return qv::kGalssParametreInvalide;
                 {
                   std::lock_guard<std::mutex> v(g_verrou);
                   auto it = g_sessions.find(session);
                   if (it == g_sessions.end()) return qv::kGalssSessionInconnue;
                   // A session without an exclusivity is refused before the request is judged.
                   if (it->second.exclusivite == 0) return qv::kGalssSansExclusivite;
                 }
                 if (!valide) return qv::kGalssRequeteInvalide;
                 std::string texte = ValeurFaute("Echange", "Reponse").value_or("2");
                 // An empty Reponse in the fault file falls back to the accepted answer "2".
                 if (texte.empty()) texte = "2";
                 std::string octets = texte;
                 octets += '\0';
                 // The room needed counts the trailing zero: "2" needs 2 bytes, so a capacity of 1
                 // answers kGalssReponseTropLongue.
                 if (octets.size() > place) return qv::kGalssReponseTropLongue;
                 for (std::size_t i = 0; i < octets.size(); ++i)
                   reponse[i] = static_cast<uint8_t>(octets[i]);
                 *longueurReponse = octets.size();
                 return 0;
               });
}

QV_EXPORT uint16_t FinExclusivite(int32_t exclusivite) {
  return Appel("FinExclusivite", std::to_string(exclusivite), [&]() -> uint16_t {
    std::lock_guard<std::mutex> v(g_verrou);
    for (auto& [numero, s] : g_sessions) {
      // 0 means that none is held, so an exclusivity of 0 never matches. The first session holding
      // the number releases it.
      if (exclusivite != 0 && s.exclusivite == exclusivite) {
        s.exclusivite = 0;
        return 0;
      }
    }
    return qv::kGalssSansExclusivite;
  });
}

QV_EXPORT uint16_t FermerSession(int32_t session, int32_t* exclusivite) {
  return Appel("FermerSession", std::to_string(session), [&]() -> uint16_t {
    std::lock_guard<std::mutex> v(g_verrou);
    auto it = g_sessions.find(session);
    if (it == g_sessions.end()) return qv::kGalssSessionInconnue;
    // The optional out-parameter reports the exclusivity still held, or 0 when none is held. The
    // session is dropped even when it still holds one.
    if (exclusivite) *exclusivite = it->second.exclusivite;
    g_sessions.erase(it);
    return 0;
  });
}
