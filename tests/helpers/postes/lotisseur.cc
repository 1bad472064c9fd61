// lotisseur - a workstation formatting lots or transmission files in a
// shared module folder, for the tests that run several at once. The library
// calls are the tests' stand-ins (tests/teletrans/fixture_lots.h).
//   lotisseur lots        formats lots until none is left; prints each number
//   lotisseur fichiers    formats files until none is left; prints each name
//   lotisseur lots N      the same, but the process ends just before its Nth
//                         file operation that changes the disk, as a crash
//                         would (exit status 86 when it came)
// The module's folder comes from $QUORVANE_HOME, as for the module itself.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cards/cps.h"
#include "cards/images.h"
#include "core/config.h"
#include "platform/appels_fichiers.h"
#include "sesam/tampon.h"
#include "teletrans/lots.h"
#include "teletrans/transmission.h"
#include "tests/teletrans/fixture_lots.h"

namespace {

uint16_t EnteteFactice(std::string_view entree, std::string* sortie) {
  qv::TamponSsv s = qv::NouveauTampon(1024);
  const std::string nom = qvtest::ChampEntree(entree, 12, 2);
  if (!qv::AjouterGroupe(&s, 20, {"ENTETE " + nom + "\n"}) ||
      !qv::AjouterGroupe(&s, 21, {"FIN " + nom + "\n"}))
    return 0xF000;
  *sortie = std::move(s.octets);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) return 2;
  qv::ReinitialiserConfig();
  qv::DefinitionPS d;
  d.nom = "MARTIN";
  d.prenom = "ALICE";
  d.numero = "12345678";
  d.cle = "9";
  d.convention = "1";
  d.specialite = "01";
  d.zoneTarifaire = "30";
  d.zoneIK = "1";
  d.modeExercice = "0";
  qv::g_cartes.cps = qv::NouveauTampon(4096);
  if (!qv::ConstruireImagePS(d, &qv::g_cartes.cps)) return 3;
  qv::FixerFormateurLot(qvtest::FormateurLotFactice);
  qv::FixerFormateurFichier(EnteteFactice);
  const std::string quoi = argv[1];
  if (argc == 3) {
    plat::PanneFichiers p;
    p.effet = plat::PanneFichiers::Effet::Sortie;
    p.rang = std::strtoull(argv[2], nullptr, 10);
    p.masque = plat::kOpChangeantes;
    plat::installerPanneFichiers(p);
  }
  for (int i = 0; i < 10'000; ++i) {
    std::string fait;
    if (quoi == "lots") {
      qv::IssueLot r = qv::PasseFormaterLot(&fait);
      if (r == qv::IssueLot::Rien) return 0;
      if (r == qv::IssueLot::Echec) return 4;
    } else {
      qv::IssueFichier r = qv::PasseFormaterFichier(&fait);
      if (r == qv::IssueFichier::Rien) return 0;
      if (r == qv::IssueFichier::Echec) return 4;
    }
    std::printf("%s\n", fait.c_str());
    std::fflush(stdout);
  }
  return 5;
}
