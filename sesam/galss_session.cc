// galss_session.cc - the payment exchange through the GALSS client.
#include "sesam/galss_session.h"

#include <cstdio>
#include <vector>

#include "logs/trace.h"
#include "platform/texte.h"
#include "sesam/bibliotheques.h"
#include "sesam/galss.h"
#include "sesam/ssv_api.h"

namespace qv {

namespace {

// Unloads the GALSS client when the exchange ends, however it ends.
struct Dechargement {
  // The destructor runs on every return after the guard is built, so each exit path reaches
  // liberer().
  ~Dechargement() { Bibliotheque(IdBibliotheque::Galss).liberer(); }
};

}  // namespace

uint16_t PaiementGalss(std::string_view dossier, std::string_view ressource, int64_t centimes,
                       ResultatPaiementGalss* resultat, std::string* err) {
  *resultat = ResultatPaiementGalss();
  std::string requete;
  // The amount is checked before the guard exists, so a refused amount neither loads nor unloads
  // the client.
  if (!RequetePaiementGalss(centimes, &requete, err)) return kCodeMontantGalssInvalide;

  BibliothequeSesam& galss = Bibliotheque(IdBibliotheque::Galss);
  // The guard is declared before charger(), so a failed load or a missing entry point still
  // unloads.
  Dechargement dechargement;
  if (!galss.charger(dossier, err)) return kCodeBibliothequeAbsente;
  auto* ouvrir = galss.fonction<FnGalssOuvrirSession>("OuvrirSession");
  auto* debut = galss.fonction<FnGalssDebutExclusivite>("DebutExclusivite");
  auto* echange = galss.fonction<FnGalssEchange>("Echange");
  auto* fin = galss.fonction<FnGalssFinExclusivite>("FinExclusivite");
  auto* fermer = galss.fonction<FnGalssFermerSession>("FermerSession");
  // All five entry points are resolved before any call, so a session that gets opened can always
  // be closed.
  if (!ouvrir || !debut || !echange || !fin || !fermer) return kCodeBibliothequeAbsente;

  const std::string r(ressource);
  int32_t session = 0;
  uint32_t lad = 0;
  uint16_t code = ouvrir(kNomSessionGalss, r.c_str(), &session, &lad);
  Tracer(plat::formater("OuvrirSession = %X, numSession=%d, Lad=%u", code, session, lad));
  if (code != 0) return code;

  // The exclusivity name is the session number plus ":1"; for example, session 7 gives "7:1".
  const std::string nomSession = std::to_string(session) + ":1";
  int32_t exclusivite = 0;
  code = debut(nomSession.c_str(), kNomSessionGalss, r.c_str(), &exclusivite);
  Tracer(plat::formater("DebutExclusivite = %X, NumExclusivite=%d", code, exclusivite));
  // The exchange runs only under exclusivity. If DebutExclusivite fails, its code is returned and
  // FinExclusivite is skipped, but the session is still closed.
  if (code == 0) {
    std::vector<uint8_t> reponse(kTailleReponseGalss, 0);
    // The length goes in as the room available (256) and comes back as the reply's length.
    std::size_t longueur = reponse.size();
    code = echange(session, 0, reinterpret_cast<const uint8_t*>(requete.data()), requete.size(),
                   reponse.data(), &longueur);
    // The length is zeroed on failure or when the reported length exceeds the buffer, so the trace
    // and the copy never read past its 256 bytes.
    if (code != 0 || longueur > reponse.size()) longueur = 0;
    Tracer(plat::formater("Echange = %X, lReponse=%lu, Reponse=%x %x", code,
                          static_cast<unsigned long>(longueur), longueur > 0 ? reponse[0] : 0,
                          longueur > 1 ? reponse[1] : 0));
    if (code == 0) {
      resultat->reponse.assign(reinterpret_cast<const char*>(reponse.data()), longueur);
      resultat->accepte = PaiementAccepte(resultat->reponse);
    }
    // The FinExclusivite code is only traced and does not replace the exchange's code.
    const uint16_t codeFin = fin(exclusivite);
    Tracer(plat::formater("FinExclusivite = %X", codeFin));
  }
  int32_t exclusiviteRendue = 0;
  const uint16_t codeFermer = fermer(session, &exclusiviteRendue);
  Tracer(plat::formater("FermerSession = %X, NumExclusivite=%d", codeFermer, exclusiviteRendue));
  // This is the code of OuvrirSession, DebutExclusivite or Echange. FermerSession's code is only
  // traced.
  return code;
}

}  // namespace qv
