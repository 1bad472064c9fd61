// referentiel.cc - start, zones and version of the SRT and STS substitutes.
#include "sesam/substitute/commun/referentiel.h"

#include "sesam/ssv_api.h"
#include "sesam/substitute/commun/points.h"
#include "sesam/tampon.h"

namespace qvsub {

uint16_t ReferentielInit(std::string_view point, const char* fichierConfig) {
  // Does no work beyond the fault check and the log line, so it answers 0 unless a code is forced.
  // A null config file is logged as empty.
  return Appel(point, fichierConfig ? Argument(fichierConfig) : "", [] { return 0; });
}

uint16_t ReferentielAllouer(std::string_view point, void** zone, std::size_t taille) {
  return Appel(point, std::to_string(taille), [&]() -> uint16_t {
    // *zone is not emptied beforehand, so a forced code leaves it as the caller set it. A size of
    // 0 still gives a one-byte counted zone.
    if (!zone) return qv::kSrtParametreInvalide;
    *zone = NouvelleZone(taille);
    return *zone ? 0 : qv::kSsvMemoireInsuffisante;
  });
}

uint16_t ReferentielLiberer(std::string_view point, void* zone) {
  return Appel(point, zone ? "zone" : "(null)", [&] {
    LibererZone(zone);
    return 0;
  });
}

uint16_t ReferentielVersion(std::string_view point, std::string_view dossier,
                            std::string_view version, void** zone, std::size_t* taille) {
  ViderSortie(zone, taille);
  return Appel(point, "", [&]() -> uint16_t {
    if (!zone || !taille) return qv::kSrtParametreInvalide;
    std::string tampon;
    uint16_t c = TamponDeDonnees(dossier, "version", qv::kSrtTableInconnue,
                                 qv::kSrtDonneesIllisibles, &tampon);
    // Only a missing version file falls back to a built buffer. An unreadable one returns
    // kSrtDonneesIllisibles as it is.
    if (c == qv::kSrtTableInconnue) {
      // The buffer gets kMargeTampon bytes beyond the text, as room for the group and field
      // framing.
      qv::TamponSsv t = qv::NouveauTampon(version.size() + qv::kMargeTampon);
      if (qv::CreerGroupe(t, 1, 1) != qv::Edition::Faite ||
          qv::DefinirChamp(t, 1, 1, 1, version) != qv::Edition::Faite)
        return qv::kSsvMemoireInsuffisante;
      tampon = t.octets;
    } else if (c != 0) {
      return c;
    }
    return Sortie(tampon, zone, taille, qv::kSsvMemoireInsuffisante);
  });
}

}  // namespace qvsub
