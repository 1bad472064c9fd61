// commun.cc - helpers shared by the lot and the file formatting.
#include "teletrans/commun.h"

#include "exchange/erreurs.h"
#include "logs/journal.h"
#include "platform/fichiers.h"
#include "platform/ui.h"
#include "sesam/tampon.h"

namespace qv {

// Shown with only an OK button and the error icon; 'P' and kSansNumero are passed to
// SSV_Err_MessageBox as they stand.
void ErreurTeletransmission(std::string_view message, std::string_view titre) {
  SSV_Err_MessageBox('P', kSansNumero, message, titre, plat::MB_OK | plat::MB_ICONERROR);
}

std::string ValeurDescripteur(const plat::DocumentProfil& d, std::string_view section,
                              std::string_view cle) {
  const std::string* v = d.valeur(section, cle);
  // A missing key and a key holding an empty value both give "".
  return v ? *v : std::string();
}

bool LireDescripteur(const std::string& chemin, plat::DocumentProfil* d) {
  std::string octets;
  // On a read failure *d is left as it was; otherwise the parse result replaces it whole.
  if (!plat::lireFichier(chemin, &octets)) return false;
  *d = plat::DocumentProfil::analyser(octets);
  return true;
}

std::string AvecZeros(std::string v, std::size_t n) {
  // Example: "42" with n = 5 gives "00042"; a value already n characters or longer comes back
  // unchanged.
  if (v.size() < n) v.insert(0, n - v.size(), '0');
  return v;
}

std::string ChampTexte(std::string_view t, uint16_t groupe, int champ) {
  std::string_view v;
  // Only the first occurrence of the group is read, and any result other than 1 gives "".
  if (LireDonneesChamp(t, groupe, 1, champ, &v) != 1) return {};
  return std::string(v);
}

void EcrireDescripteur(const std::string& chemin, std::string_view section,
                       const std::vector<plat::CleProfil>& cles) {
  std::string e;
  // Callers are not told of a failure; only the journal keeps it.
  if (!plat::ecrireClesProfil(chemin, section, cles, &e))
    EcrireJournal("Descripteur non écrit"_w, chemin, e);
}

}  // namespace qv
