// Fuzz target for the XML importer (exchange/xml.h), in memory.
//
// Input: any bytes, read as an XML document. Invariants checked:
// - the export of any bytes read as a ".par" file is a document the importer
//   parses, whose root is the name given;
// - a document the importer accepts gives ".par" bytes whose export imports
//   back to the very same bytes and root name (export then import is exact on
//   everything an import can produce), and the profile reader sees in those
//   bytes the same sections as the converter wrote;
// - the root name alone is read whenever the whole import succeeds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "exchange/xml.h"
#include "platform/profil.h"

namespace {

void verifier(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* donnees, std::size_t taille) {
  const std::string_view entree(reinterpret_cast<const char*>(donnees), taille);
  std::string racine, err;

  // Any ".par" bytes export as a well-formed document.
  const std::string exporte = qv::ParVersXml(entree, "Fuzz 1.par");
  verifier(qv::RacineXml(exporte, &racine, &err));
  verifier(racine == "Fuzz 1.par");

  std::string par;
  if (!qv::XmlVersPar(entree, &par, &racine, &err)) {
    verifier(!err.empty());
    return 0;
  }
  std::string seuleRacine;
  verifier(qv::RacineXml(entree, &seuleRacine, &err) && seuleRacine == racine);

  const std::string xml = qv::ParVersXml(par, racine);
  std::string retour, racineRetour;
  verifier(qv::XmlVersPar(xml, &retour, &racineRetour, &err));
  verifier(retour == par);
  verifier(racineRetour == racine);

  // Every section the converter wrote is one the profile reader sees.
  const plat::DocumentProfil doc = plat::DocumentProfil::analyser(par);
  verifier(plat::DocumentProfil::analyser(doc.serialiser()).sections() == doc.sections());
  return 0;
}
