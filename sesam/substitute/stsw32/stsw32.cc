// stsw32.cc - the substitute STS library (tarification and complementary
// assistance), answering from the folder "STS" of the data directory:
//   version.txt                  the answer of STS_LireVersion
//   tarification_<mode>.txt      the answer of STS_Tarification(mode, ...),
//                                mode written in decimal (mode 80: "80")
//   assistance_<reason>.txt      the answer of STS_Assistance(reason, ...),
//                                reason in decimal
// The input must be a well-formed buffer. Every entry point honours the fault
// file and logs its call.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sesam/ssv_api.h"
#include "sesam/substitute/commun/points.h"
#include "sesam/substitute/commun/referentiel.h"
#include "sesam/tampon.h"

namespace {

using namespace qvsub;

// kVersion serves twice: QV_Substitut returns it, and STS_LireVersion passes it to
// ReferentielVersion.
constexpr const char kVersion[] = "SIMULATION STS substitut 1.0";

// Both answering entry points share this routine: it checks the output pointers and the input
// buffer, then asks TamponDeDonnees for the file in folder "STS". |absent| is passed through to
// TamponDeDonnees; the callers pass kStsModeInconnu or kStsMotifInconnu.
uint16_t Repondre(const std::string& fichier, uint16_t absent, const void* entree,
                  std::size_t tailleEntree, void** zone, std::size_t* taille) {
  // A null input is accepted only with a zero size, so the view built next never reads through a
  // null pointer; an empty view then passes TamponValide, whose loop does not run.
  if (!zone || !taille || (!entree && tailleEntree > 0)) return qv::kSrtParametreInvalide;
  // The whole input must be a valid group-and-field buffer even though its contents never choose
  // the file that answers.
  if (!qv::TamponValide(std::string_view(static_cast<const char*>(entree), tailleEntree)))
    return qv::kSrtParametreInvalide;
  std::string reponse;
  // A nonzero code from TamponDeDonnees ends the call with that code; zero means |reponse| holds
  // the bytes to hand back.
  if (uint16_t c = TamponDeDonnees("STS", fichier, absent, qv::kSrtDonneesIllisibles, &reponse))
    return c;
  return Sortie(reponse, zone, taille, qv::kSsvMemoireInsuffisante);
}

}  // namespace

QV_EXPORT const char* QV_Substitut() {
  return kVersion;
}

QV_EXPORT int QV_ZonesVivantes() {
  return ZonesVivantes();
}

QV_EXPORT uint16_t STS_InitLIB2(const char* fichierConfig) {
  return ReferentielInit("STS_InitLIB2", fichierConfig ? fichierConfig : "");
}

QV_EXPORT uint16_t STS_InitLIB() {
  return ReferentielInit("STS_InitLIB", nullptr);
}

QV_EXPORT uint16_t STS_TermLIB() {
  return ReferentielInit("STS_TermLIB", nullptr);
}

QV_EXPORT uint16_t STS_AllouerZoneMem(void** zone, std::size_t taille) {
  return ReferentielAllouer("STS_AllouerZoneMem", zone, taille);
}

QV_EXPORT uint16_t STS_LibererZoneMem(void* zone) {
  return ReferentielLiberer("STS_LibererZoneMem", zone);
}

QV_EXPORT uint16_t STS_LireVersion(void** zone, std::size_t* taille) {
  return ReferentielVersion("STS_LireVersion", "STS", kVersion, zone, taille);
}

QV_EXPORT uint16_t STS_Tarification(char mode, void* entree, std::size_t tailleEntree, void** zone,
                                    std::size_t* taille) {
  // The outputs are cleared first, so an early return from Repondre leaves them as ViderSortie set
  // them.
  ViderSortie(zone, taille);
  // The cast to uint8_t keeps a char above 127 from printing as negative where char is signed:
  // mode 200 names "tarification_200", not "tarification_-56".
  const std::string m = std::to_string(static_cast<uint8_t>(mode));
  // The lambda captures by reference and runs inside Appel; the text logged gives the mode and the
  // input size.
  return Appel("STS_Tarification", "mode=" + m + ", taille=" + std::to_string(tailleEntree), [&] {
    return Repondre("tarification_" + m, qv::kStsModeInconnu, entree, tailleEntree, zone, taille);
  });
}

QV_EXPORT uint16_t STS_Assistance(char motif, const char* selection, void* entree,
                                  std::size_t tailleEntree, void** zone, std::size_t* taille) {
  ViderSortie(zone, taille);
  // Same unsigned cast as for the mode: motif 3 names "assistance_3".
  const std::string m = std::to_string(static_cast<uint8_t>(motif));
  return Appel("STS_Assistance",
               "motif=" + m + ", selection=" + Argument(selection) +
                   ", taille=" + std::to_string(tailleEntree),
               [&] {
                 return Repondre("assistance_" + m, qv::kStsMotifInconnu, entree, tailleEntree,
                                 zone, taille);
               });
}
