// points.cc - the entry-point frame, zones, card reads and data files of the
// substitutes.
#include "sesam/substitute/commun/points.h"

#include "platform/fichiers.h"
#include "platform/profil.h"
#include "platform/texte.h"
#include "sesam/tampon_texte.h"

namespace qvsub {

// Rereads the fault file at each call, so a test may change it between calls. It gives nullopt
// when the file cannot be read or the section has no such key. An empty value is returned as it
// is, and the caller decides what empty means.
std::optional<std::string> ValeurFaute(std::string_view point, std::string_view cle) {
  std::string contenu;
  if (!plat::lireFichier(DossierSimulation() + "/fautes.ini", &contenu)) return std::nullopt;
  plat::DocumentProfil doc = plat::DocumentProfil::analyser(contenu);
  const std::string* v = doc.valeur(point, cle);
  if (!v) return std::nullopt;
  return *v;
}

// Entry points call this before Appel, so a code forced by the fault file still leaves a null zone
// and a size of 0.
void ViderSortie(void** zone, std::size_t* taille) {
  if (zone) *zone = nullptr;
  if (taille) *taille = 0;
}

// On failure *zone and *taille are not touched, so callers empty them first with ViderSortie.
// Empty |octets| still gets a one-byte zone, so the result is a non-null zone with size 0.
uint16_t Sortie(std::string_view octets, void** zone, std::size_t* taille, uint16_t codeMemoire) {
  void* z = CopieEnZone(octets);
  if (!z) return codeMemoire;
  *zone = z;
  *taille = octets.size();
  return 0;
}

// For example, "12345678" passes with n = 8, while "1234567" fails on its length before any digit
// is checked.
bool QueDesChiffres(std::string_view texte, std::size_t n) {
  return texte.size() == n && plat::queDesChiffres(texte);
}

// The PIN part is always the mask, whether or not a code was given. R1 = null and R2 = "L1" give
// "R1=(null), R2=L1, PIN=****".
std::string Ressources(const char* r1, const char* r2) {
  return "R1=" + Argument(r1) + ", R2=" + Argument(r2) + ", PIN=" + std::string(kMasqueCode);
}

uint16_t LireCarteLecteur(const char* ressource, const char* code, const CodesCarte& codes,
                          std::string* tampon) {
  std::string dossier;
  // An unknown reader is answered before the card or the code is looked at.
  if (!DossierLecteur(ressource, &dossier)) return codes.lecteurInconnu;
  bool absente = false;
  bool lue = LireCarte(dossier, tampon, &absente);
  // A missing card is answered before the code check, so no try is spent on it.
  if (absente || CarteRetireePcsc(ressource)) return codes.pasDeCarte;
  // The code is checked before readability, so a wrong code on an unreadable card still costs a
  // try.
  uint16_t c = VerifierCodePorteur(dossier, code, codes.codeFaux, codes.bloquee);
  if (c != 0) return c;
  if (!lue) return codes.illisible;
  return 0;
}

uint16_t TamponDeDonnees(std::string_view sousDossier, std::string_view nom, uint16_t absent,
                         uint16_t illisible, std::string* tampon) {
  // The buffer is emptied first, so every failing path hands back nothing.
  tampon->clear();
  std::string dossier;
  const std::string racine = DossierSimulation();
  // The subfolder is confined to the data directory. A name that would leave it counts as absent,
  // not as an error.
  if (!plat::existeDossier(racine) || !plat::cheminConfine(racine, sousDossier, &dossier) ||
      !plat::existeDossier(dossier))
    return absent;
  std::string chemin;
  if (nom.empty() || !plat::cheminConfine(dossier, std::string(nom) + ".txt", &chemin) ||
      !plat::existeFichier(chemin))
    return absent;
  std::string texte;
  // The buffer is cleared again so a failed read or parse never leaves content behind.
  if (!plat::lireFichier(chemin, &texte) || !qv::TexteVersTampon(texte, tampon)) {
    tampon->clear();
    return illisible;
  }
  return 0;
}

bool ConcatenerZones(std::size_t nombre, void** zones, const std::size_t* tailles,
                     std::string* octets) {
  octets->clear();
  // With nombre = 0, null arrays are accepted and the result is empty.
  if (nombre > 0 && (!zones || !tailles)) return false;
  for (std::size_t i = 0; i < nombre; ++i) {
    // Only a null zone with a non-zero size refuses. With tailles {3, 0} and zones {p, null}, the
    // result is the 3 bytes of p and true.
    if (!zones[i] && tailles[i] > 0) return false;
    if (tailles[i] > 0) octets->append(static_cast<const char*>(zones[i]), tailles[i]);
  }
  return true;
}

}  // namespace qvsub
