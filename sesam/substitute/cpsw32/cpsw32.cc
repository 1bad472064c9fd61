// cpsw32.cc - the substitute CPS interface: CPS_LireCartePS reads the
// simulated CPS reader named by the CPS resource exactly as the substitute
// SSV library does (same codes, same tries), and CPS_LibererZone frees its
// output. Every entry point honours the fault file and logs its call with the
// cardholder code masked.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sesam/ssv_api.h"
#include "sesam/substitute/commun/points.h"

namespace {

constexpr const char kVersion[] = "SIMULATION CPS substitut 1.0";

const qvsub::CodesCarte kCodes = {qv::kSsvLecteurInconnu, qv::kSsvPasDeCartePS,
                                  qv::kSsvCodePorteurFaux, qv::kSsvCarteBloquee,
                                  qv::kSsvCarteIllisible};

}  // namespace

QV_EXPORT const char* QV_Substitut() {
  return kVersion;
}

QV_EXPORT int QV_ZonesVivantes() {
  return qvsub::ZonesVivantes();
}

QV_EXPORT uint16_t CPS_LireCartePS(const char* ressourcePS, const char* ressourceLecteur,
                                   const char* codePorteur, void** zone, std::size_t* taille) {
  qvsub::ViderSortie(zone, taille);
  return qvsub::Appel(
      "CPS_LireCartePS", qvsub::Ressources(ressourcePS, ressourceLecteur), [&]() -> uint16_t {
        if (!zone || !taille) return qv::kSsvParametreInvalide;
        std::string carte;
        if (uint16_t c = qvsub::LireCarteLecteur(ressourcePS, codePorteur, kCodes, &carte))
          return c;
        return qvsub::Sortie(carte, zone, taille, qv::kSsvMemoireInsuffisante);
      });
}

QV_EXPORT uint16_t CPS_LibererZone(void* zone) {
  return qvsub::Appel("CPS_LibererZone", zone ? "zone" : "(null)", [&] {
    qvsub::LibererZone(zone);
    return 0;
  });
}
