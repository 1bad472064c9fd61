#include "invoicing/listage.h"

#include <algorithm>
#include <string>
#include <vector>

#include "invoicing/cache.h"
#include "invoicing/ligne_historique.h"
#include "invoicing/noms_dossier.h"
#include "platform/fichiers.h"
#include "platform/texte.h"

namespace qv {

bool ListerDossier(std::string_view dossier, std::string_view extension, Listage* listage,
                   const ProgresListage& progres) {
  *listage = Listage{};
  SorteHistorique sorte;
  if (plat::egalSansCasse(extension, "hif"))
    sorte = SorteHistorique::Facture;
  else if (plat::egalSansCasse(extension, "hil"))
    sorte = SorteHistorique::Lot;
  else
    return false;
  if (!plat::existeDossier(dossier)) return true;

  // A cache marked stale (an update stopped between a descriptor and its
  // entry, or a bulk update under way) is rebuilt rather than shown.
  bool perime = CacheMarquePerime(dossier);
  if (!perime && CacheCharger(dossier, &listage->texte)) {
    listage->depuisCache = true;
    return true;
  }
  listage->texte.clear();

  std::string motif = "*.";
  motif += extension;
  const std::string racine = plat::resoudreChemin(dossier);
  std::vector<std::string> noms = plat::listerFichiers(racine, motif);
  std::erase_if(noms, [](const std::string& n) {
    return plat::egalSansCasse(n, "DIR") || plat::egalSansCasse(n, "CACHE");
  });
  // The paths share the folder: their byte order is that of the names.
  std::sort(noms.begin(), noms.end());

  const std::size_t n = noms.size();
  if (progres) progres(0, n);
  std::string& texte = listage->texte;
  const plat::LecteurDossier lecteur(racine);
  std::string octets;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string numero = NumeroDuNom(noms[i], sorte);
    if (!numero.empty()) {
      // An unreadable descriptor still shows its number.
      if (!lecteur.lire(noms[i], &octets)) octets.clear();
      texte += EntreeHistoriqueOctets(octets, numero, sorte);
      ++listage->entrees;
    }
    if (progres) progres(i + 1, n);
  }
  // A cache that cannot be written leaves the list as built; the next
  // listing tries again.
  if (CacheEcrire(dossier, texte) && perime)
    (void)CacheRetirerMarque(dossier);  // a marker left only costs one more rebuild
  return true;
}

}  // namespace qv
