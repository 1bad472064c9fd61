// referentiel.h - the entry points SRT and STS share in their substitutes:
// start, release, zones and the version, each answering from the folder of
// the data directory named after the library ("SRT", "STS").
//
// Data files are buffers in text form (sesam/tampon_texte.h); a missing
// version file gives group 1 with the substitute's version text.
#ifndef QUORVANE_SESAM_SUBSTITUTE_COMMUN_REFERENTIEL_H_
#define QUORVANE_SESAM_SUBSTITUTE_COMMUN_REFERENTIEL_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qvsub {

uint16_t ReferentielInit(std::string_view point, const char* fichierConfig);
uint16_t ReferentielAllouer(std::string_view point, void** zone, std::size_t taille);
uint16_t ReferentielLiberer(std::string_view point, void* zone);
// The buffer of "<dossier>/version.txt", else group 1 field 1 = |version|.
uint16_t ReferentielVersion(std::string_view point, std::string_view dossier,
                            std::string_view version, void** zone, std::size_t* taille);

}  // namespace qvsub

#endif  // QUORVANE_SESAM_SUBSTITUTE_COMMUN_REFERENTIEL_H_
