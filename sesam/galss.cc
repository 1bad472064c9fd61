// galss.cc - reader resources from "galss.ini" and the payment request.
#include "sesam/galss.h"

#include <cstdio>

#include "core/config.h"
#include "core/reglages.h"
#include "platform/fichiers.h"
#include "platform/profil.h"

namespace qv {

std::string FichierGalss() {
  return plat::resoudreChemin(plat::dossierWindows() + "/" + kNomFichierGalss);
}

RessourcesLecteurs LireRessourcesLecteurs(std::string_view fichierGalss) {
  // An empty argument falls back to the path of "galss.ini" in the Windows folder.
  const std::string fichier = fichierGalss.empty() ? FichierGalss() : std::string(fichierGalss);
  RessourcesLecteurs r;
  bool psTrouve = false, lecteurTrouve = false;
  for (int n = 1; n <= kNombreLad; ++n) {
    const std::string section = kPrefixeSectionLad + std::to_string(n);
    const std::string lad = plat::lireProfil(fichier, section, "LAD", "", kTailleNomRessource);
    // Channels are scanned 1 to 4, and only the first "1" and the first "0" count. For example,
    // LAD_1 "0", LAD_2 "1" and LAD_3 "1" give the reader from LAD_1 and the CPS resource from
    // LAD_2. Any other LAD value is ignored.
    if (lad == "1" && !psTrouve) {
      r.ps = plat::lireProfil(fichier, section, "NomLAD", "", kTailleNomRessource);
      psTrouve = true;
    } else if (lad == "0" && !lecteurTrouve) {
      r.lecteur = plat::lireProfil(fichier, section, "NomLAD", "", kTailleNomRessource);
      lecteurTrouve = true;
    }
  }
  // Module settings replace the file's names only when non-empty, so an empty setting keeps what
  // "galss.ini" gave.
  std::string ps = Lire(kNomRessourcePS);
  if (!ps.empty()) r.ps = ps;
  std::string lecteur = Lire(kNomRessourceLecteur);
  if (!lecteur.empty()) r.lecteur = lecteur;
  return r;
}

bool RequetePaiementGalss(int64_t centimes, std::string* requete, std::string* err) {
  requete->clear();
  // The bound keeps the amount within eight digits, so "%08lld" writes exactly 8 characters (1250
  // becomes "00001250"). The request is then 3+8+6+20 = 37 bytes.
  if (centimes < 0 || centimes > kMontantGalssMax) {
    if (err) *err = "amount out of range: " + std::to_string(centimes);
    return false;
  }
  char chiffres[16];
  std::snprintf(chiffres, sizeof chiffres, "%08lld", static_cast<long long>(centimes));
  requete->reserve(kTailleRequeteGalss);
  requete->append("\xFF\x01\x0A", 3);
  requete->append(chiffres, 8);
  requete->append("EUR978");
  requete->append(20, ' ');
  return true;
}

bool PaiementAccepte(std::string_view reponse) {
  // The size check comes before indexing. A longer reply is still accepted if its first two bytes
  // are '2' and zero.
  return reponse.size() >= 2 && reponse[0] == '2' && reponse[1] == '\0';
}

}  // namespace qv
