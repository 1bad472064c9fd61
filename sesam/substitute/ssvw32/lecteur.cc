// lecteur.cc - loading of the reader software and of the portable reader's
// application in the substitute SSV library: SSV_ChargerLecteur and
// SSV_ChargerAppli.
//
// Reader software buffer: group 50, field 1 = version (4 digits); the rest
// of the buffer is the software and is not looked at. It loads when the
// version is 4 digits and differs from the one the simulated reader holds
// (file "logiciel" of its folder, none at first); version "0000" forces the
// load. A version that is not 4 digits, or the reader's own, gives
// kSsvVersionLogicielle (0xF033).
// Application buffer: group 51, field 1 = the application's name, field 2 =
// the reader software version it is loaded for. It loads when field 2 equals
// the reader's version ("0000" for a reader never loaded); otherwise 0xF033
// (the module then asks for the version and writes it into field 2). The
// reader keeps the application's name in its file "appli".
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/fichiers.h"
#include "sesam/ssv_api.h"
#include "sesam/substitute/commun/points.h"
#include "sesam/substitute/ssvw32/enregistrements.h"
#include "sesam/tampon.h"

namespace {

using namespace qvsub;

constexpr std::size_t kChiffresVersion = 4;
constexpr const char* kVersionForcee = "0000";

std::string VersionDuLecteur(const std::string& dossier, const char* fichier) {
  std::string v;
  if (!plat::lireFichier(dossier + "/" + fichier, &v)) return {};
  return v.substr(0, kChiffresVersion);
}

uint16_t Charger(bool application, const char* ressource, std::size_t nombre, void** zones,
                 std::size_t* tailles) {
  std::string t;
  if (!ConcatenerZones(nombre, zones, tailles, &t) || !qv::TamponValide(t))
    return qv::kSsvParametreInvalide;
  std::string dossier;
  if (!DossierLecteur(ressource, &dossier)) return qv::kSsvLecteurInconnu;
  const uint16_t g = application ? 51 : 50;
  if (!qv::GroupeExiste(t, g, 1)) return static_cast<uint16_t>(qv::kSsvBaseGroupe + g);
  const std::string logiciel = VersionDuLecteur(dossier, "logiciel");
  if (application) {
    const std::string nom = TexteChamp(t, g, 1, 1);
    if (nom.empty()) return ErreurChamp(t, g, 1, 1);
    if (TexteChamp(t, g, 1, 2) != (logiciel.empty() ? kVersionForcee : logiciel))
      return qv::kSsvVersionLogicielle;
    return plat::remplacerFichier(dossier + "/appli", nom + "\n") ? 0 : qv::kSsvParametreInvalide;
  }
  const std::string version = TexteChamp(t, g, 1, 1);
  if (!QueDesChiffres(version, kChiffresVersion)) return qv::kSsvVersionLogicielle;
  if (version != kVersionForcee && version == logiciel) return qv::kSsvVersionLogicielle;
  return plat::remplacerFichier(dossier + "/logiciel", version + "\n") ? 0
                                                                       : qv::kSsvParametreInvalide;
}

}  // namespace

QV_EXPORT uint16_t SSV_ChargerLecteur(const char* ressourceLecteur, std::size_t nombreZones,
                                      void** zones, std::size_t* tailles) {
  return Appel("SSV_ChargerLecteur",
               Argument(ressourceLecteur) + ", zones=" + std::to_string(nombreZones),
               [&] { return Charger(false, ressourceLecteur, nombreZones, zones, tailles); });
}

QV_EXPORT uint16_t SSV_ChargerAppli(const char* ressourceLecteur, std::size_t nombreZones,
                                    void** zones, std::size_t* tailles) {
  return Appel("SSV_ChargerAppli",
               Argument(ressourceLecteur) + ", zones=" + std::to_string(nombreZones),
               [&] { return Charger(true, ressourceLecteur, nombreZones, zones, tailles); });
}
