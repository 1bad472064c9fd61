// enregistrements.cc - fixed-width records and seals of the substitute SSV
// library.
#include "sesam/substitute/ssvw32/enregistrements.h"

#include <cstdio>

#include "platform/fichiers.h"
#include "sesam/ssv_api.h"
#include "sesam/substitute/commun/simulation.h"
#include "sesam/tampon.h"

namespace qvsub {

// The value is cut to |largeur| before padding, so the record always grows by exactly |largeur|
// bytes: "ABCDEF" at width 4 gives "ABCD", "AB" gives "AB  ".
void Enregistrement::texte(std::string_view valeur, std::size_t largeur) {
  std::string_view v = valeur.substr(0, largeur);
  octets_.append(v);
  octets_.append(largeur - v.size(), ' ');
}

// Like texte, it always appends |largeur| bytes so later positions stay aligned, even on failure:
// 42 at width 5 gives "00042"; 1234 at width 3 gives three spaces and false.
bool Enregistrement::nombre(int64_t valeur, std::size_t largeur) {
  // A negative value leaves the digits empty, which sends it to the spaces branch.
  std::string chiffres = valeur >= 0 ? std::to_string(valeur) : std::string();
  if (chiffres.empty() || chiffres.size() > largeur) {
    octets_.append(largeur, ' ');
    return false;
  }
  octets_.append(largeur - chiffres.size(), '0');
  octets_.append(chiffres);
  return true;
}

// An overlong record is cut to 128 bytes as well as a short one padded.
std::string Enregistrement::fin() const {
  std::string r = octets_.substr(0, kTailleEnregistrement);
  r.append(kTailleEnregistrement - r.size(), ' ');
  return r;
}

std::string Sceau(std::string_view octets) {
  // The FNV-1a 64-bit offset basis and prime: each byte is XORed in, then the hash is multiplied.
  uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : octets) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  // 16 hex digits plus the terminating null.
  char texte[17];
  std::snprintf(texte, sizeof texte, "%016llX", static_cast<unsigned long long>(h));
  return texte;
}

bool Enregistrements(std::string_view fichier, std::vector<std::string_view>* r) {
  r->clear();
  // An empty file passes with no records.
  if (fichier.size() % kTailleEnregistrement != 0) return false;
  for (std::size_t p = 0; p < fichier.size(); p += kTailleEnregistrement)
    r->push_back(fichier.substr(p, kTailleEnregistrement));
  return true;
}

std::string ChampFixe(std::string_view enregistrement, std::size_t position, std::size_t largeur) {
  // A position past the end gives empty; a width running past the end is clamped by substr.
  if (position == 0 || position > enregistrement.size()) return {};
  std::string v(enregistrement.substr(position - 1, largeur));
  while (!v.empty() && v.back() == ' ') v.pop_back();
  return v;
}

bool DecouperFactures(std::string_view octets, std::vector<std::string_view>* factures) {
  factures->clear();
  std::vector<std::string_view> r;
  if (!Enregistrements(octets, &r)) return false;
  std::size_t debut = 0;
  while (debut < r.size()) {
    if (r[debut][0] != 'A') return false;
    std::size_t fin = debut;
    while (fin < r.size() && r[fin][0] != 'Z') ++fin;
    if (fin == r.size()) return false;
    char attendu[16];
    // The count includes A and Z: records 0 to 5 must carry "00006" in positions 2-6 of Z.
    std::snprintf(attendu, sizeof attendu, "%05zu", fin - debut + 1);
    if (ChampFixe(r[fin], 2, 5) != attendu) return false;
    factures->push_back(
        octets.substr(debut * kTailleEnregistrement, (fin - debut + 1) * kTailleEnregistrement));
    debut = fin + 1;
  }
  return true;
}

std::string TexteChamp(std::string_view t, uint16_t ident, int occurrence, int numero) {
  std::string_view d;
  if (!qv::LireDonneesChamp(t, ident, occurrence, numero, &d)) return {};
  return std::string(d);
}

uint16_t ErreurChamp(std::string_view t, uint16_t ident, int occurrence, int numero) {
  const uint16_t groupe = static_cast<uint16_t>(qv::kSsvBaseGroupe + (ident & 0x0FFF));
  int rang = 0, vus = 0;
  std::size_t pos = 0;
  qv::GroupeLu g;
  while (pos < t.size() && qv::LireGroupe(t, pos, &g)) {
    // vus grows only for groups of |ident|, because && skips the increment otherwise.
    const bool cible = g.ident == ident && ++vus == occurrence;
    std::size_t p = g.champs;
    int n = 0;
    qv::ChampLu c;
    while (p < g.suivant && qv::LireChamp(t, p, g.suivant, &c)) {
      // rang is never reset between groups, so it is the field's rank in the whole buffer.
      ++rang;
      ++n;
      if (cible && n == numero) return static_cast<uint16_t>(qv::kSsvBaseChamp + (rang & 0x0FFF));
      p = c.suivant;
    }
    if (cible) return groupe;
    pos = g.suivant;
  }
  return groupe;
}

// The file is read again on every call.
char Usage() {
  std::string texte;
  if (plat::lireFichier(DossierSimulation() + "/usage", &texte) && !texte.empty() &&
      (texte[0] == 'T' || texte[0] == 'D'))
    return texte[0];
  return 'R';
}

}  // namespace qvsub
