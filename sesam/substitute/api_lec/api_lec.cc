// api_lec.cc - the substitute reading interface: LEC_LireDroitsVitale reads
// the simulated Vitale reader named by the reader resource exactly as the
// substitute SSV library does (reading date of 8 digits, same codes), and
// LEC_LibererZone frees its output. Every entry point honours the fault file
// and logs its call with the cardholder code masked.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sesam/ssv_api.h"
#include "sesam/substitute/commun/points.h"

namespace {

constexpr const char kVersion[] = "SIMULATION LEC substitut 1.0";

const qvsub::CodesCarte kCodes = {qv::kSsvLecteurInconnu, qv::kSsvPasDeCarteVitale,
                                  qv::kSsvCodePorteurFaux, qv::kSsvCarteBloquee,
                                  qv::kSsvCarteIllisible};

}  // namespace

QV_EXPORT const char* QV_Substitut() {
  return kVersion;
}

QV_EXPORT int QV_ZonesVivantes() {
  return qvsub::ZonesVivantes();
}

QV_EXPORT uint16_t LEC_LireDroitsVitale(const char* ressourcePS, const char* ressourceLecteur,
                                        const char* codePorteur, const char* dateLecture,
                                        void** zone, std::size_t* taille) {
  qvsub::ViderSortie(zone, taille);
  return qvsub::Appel(
      "LEC_LireDroitsVitale",
      qvsub::Ressources(ressourcePS, ressourceLecteur) + ", date=" + qvsub::Argument(dateLecture),
      [&]() -> uint16_t {
        if (!zone || !taille || !dateLecture || !qvsub::QueDesChiffres(dateLecture, 8))
          return qv::kSsvParametreInvalide;
        std::string carte;
        if (uint16_t c = qvsub::LireCarteLecteur(ressourceLecteur, codePorteur, kCodes, &carte))
          return c;
        return qvsub::Sortie(carte, zone, taille, qv::kSsvMemoireInsuffisante);
      });
}

QV_EXPORT uint16_t LEC_LibererZone(void* zone) {
  return qvsub::Appel("LEC_LibererZone", zone ? "zone" : "(null)", [&] {
    qvsub::LibererZone(zone);
    return 0;
  });
}
