// Fuzz target for the CPS card reader (cards/praticien.h, cards/cps.h): the
// image the library hands back, read into the holder and the situations,
// then into the settings keys, the situation list and the register file
// name; and the image a practitioner defined from a file becomes.
//
// Input: any bytes, read as a CPS image; and, split at line feeds, as the
// values of a practitioner definition in declaration order. Invariants
// checked:
// - an image is read exactly when it has a holder group, and then holds
//   what a plain walk of its groups finds: the first holder's fields and
//   every situation's, up to the first malformed group; a situation's
//   number is its first byte;
// - the holder and situations, written again as an image, read back the
//   same (nothing is invented, nothing of a field is lost);
// - each situation gives one list item, and a register file name that is
//   empty or one plain file name ("PS_", no separator, no control byte);
// - a definition's image fits its zone, reads back with the definition's
//   values, and is always built when it has room.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cards/cps.h"
#include "cards/praticien.h"
#include "sesam/tampon.h"

namespace {

void verifier(bool ok) {
  if (!ok) std::abort();
}

// |carte| written again as an image: its holder group, then its situations.
qv::TamponSsv Reecrire(const qv::CarteCps& carte, std::size_t capacite) {
  qv::TamponSsv t = qv::NouveauTampon(capacite);
  std::size_t pos = t.octets.size();
  verifier(qv::CreerGroupe(t, qv::kGroupePorteur, qv::kChampsPorteur) == qv::Edition::Faite);
  for (int n = 1; n <= qv::kChampsPorteur; ++n)
    verifier(qv::DefinirChampA(t, pos, n, carte.champPorteur(n)) == qv::Edition::Faite);
  for (const qv::SituationCps& s : carte.situations) {
    pos = t.octets.size();
    verifier(qv::CreerGroupe(t, qv::kGroupeSituation, qv::kChampsSituation) == qv::Edition::Faite);
    for (int n = 1; n <= qv::kChampsSituation; ++n)
      verifier(qv::DefinirChampA(t, pos, n, s.champ(n)) == qv::Edition::Faite);
  }
  return t;
}

bool MemeCarte(const qv::CarteCps& a, const qv::CarteCps& b) {
  if (a.porteur != b.porteur || a.situations.size() != b.situations.size()) return false;
  for (std::size_t i = 0; i < a.situations.size(); ++i) {
    if (a.situations[i].champs != b.situations[i].champs) return false;
    if (a.situations[i].numero != b.situations[i].numero) return false;
  }
  return true;
}

// The groups as a plain walk finds them, up to the first malformed one: the
// holder's fields (the first holder group) and one field list per situation.
struct Parcours {
  bool porteur = false;
  std::vector<std::string> champsPorteur;
  std::vector<std::vector<std::string>> situations;
};

std::vector<std::string> Champs(std::string_view t, std::size_t pos, int nombre) {
  std::vector<std::string> champs(static_cast<std::size_t>(nombre) + 1);
  qv::GroupeLu g;
  verifier(qv::LireGroupe(t, pos, &g));
  for (int n = 1; n <= nombre; ++n) {
    qv::ChampLu c;
    if (qv::ChampDuGroupe(t, g, n, &c))
      champs[static_cast<std::size_t>(n)] = std::string(t.substr(c.donnees, c.longueur));
  }
  return champs;
}

Parcours Parcourir(std::string_view t) {
  Parcours p;
  qv::ParcourirGroupes(t, [&](uint16_t ident, std::size_t pos, std::size_t) {
    if (ident == qv::kGroupePorteur && !p.porteur) {
      p.porteur = true;
      p.champsPorteur = Champs(t, pos, qv::kChampsPorteur);
    } else if (ident == qv::kGroupeSituation) {
      p.situations.push_back(Champs(t, pos, qv::kChampsSituation));
    }
    return false;
  });
  return p;
}

bool NomFichierSimple(const std::string& nom) {
  if (nom.empty()) return true;
  if (nom.rfind("PS_", 0) != 0 || nom.size() < 7 || nom.substr(nom.size() - 4) != ".par")
    return false;
  for (char c : nom) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) return false;
  }
  return true;
}

void image(std::string_view octets) {
  qv::CarteCps carte;
  const bool lue = qv::LireCarteCps(octets, &carte);
  verifier(lue == (qv::GroupeExiste(octets, qv::kGroupePorteur, 1) == 1));
  if (!lue) {
    verifier(MemeCarte(carte, qv::CarteCps{}));
    return;
  }
  // What a plain walk of the groups finds, field for field.
  const Parcours p = Parcourir(octets);
  verifier(p.porteur);
  verifier(std::equal(carte.porteur.begin(), carte.porteur.end(), p.champsPorteur.begin(),
                      p.champsPorteur.end()));
  verifier(carte.situations.size() == p.situations.size());
  for (std::size_t i = 0; i < p.situations.size(); ++i) {
    const auto& champs = carte.situations[i].champs;
    verifier(
        std::equal(champs.begin(), champs.end(), p.situations[i].begin(), p.situations[i].end()));
  }

  std::size_t total = 0;
  for (const std::string& c : carte.porteur) total += c.size();
  for (const qv::SituationCps& s : carte.situations) {
    for (const std::string& c : s.champs) total += c.size();
    const std::string& octet = s.champ(qv::kChampNumeroSituation);
    verifier(s.numero == (octet.empty() ? 0 : static_cast<unsigned char>(octet[0])));
  }
  verifier(total <= octets.size());
  // Every group takes at least three bytes.
  verifier(3 * (1 + carte.situations.size()) <= octets.size());

  const qv::TamponSsv t = Reecrire(carte, 2 * octets.size() + 4096);
  verifier(qv::TamponValide(t.octets));
  qv::CarteCps relue;
  verifier(qv::LireCarteCps(t.octets, &relue));
  verifier(MemeCarte(carte, relue));

  verifier(qv::ElementsSituations(carte).size() == carte.situations.size());
  verifier(qv::SectionIdentifiantNational(carte.adeli()).find('/') == std::string::npos);
  for (const qv::SituationCps& s : carte.situations) {
    qv::ClesSituation(carte, s);
    verifier(qv::ClePraticien(carte, s) == carte.nom() + "/" + s.numeroEtCle());
    const std::string nom = qv::NomFichierRegistre(carte, s);
    verifier(NomFichierSimple(nom));
    verifier(nom.empty() == (carte.nom().empty() || s.numeroEtCle().empty()));
  }
}

// A one-digit code written on two digits, as the image carries it.
std::string DeuxChiffres(const std::string& s) {
  return s.size() == 1 ? "0" + s : s;
}

void definition(std::string_view entree) {
  qv::DefinitionPS d;
  std::string* valeurs[] = {
      &d.nom,           &d.prenom,          &d.numero,       &d.cle,          &d.convention,
      &d.specialite,    &d.zoneTarifaire,   &d.zoneIK,       &d.agrement1,    &d.modeExercice,
      &d.adeli,         &d.structure,       &d.numeroRpps,   &d.cleRpps,      &d.numeroSituation,
      &d.typeStructure, &d.numeroStructure, &d.cleStructure, &d.nomStructure, &d.numeroRP,
      &d.cleRP};
  for (std::string* v : valeurs) {
    const std::size_t fin = entree.find('\n');
    *v = std::string(entree.substr(0, fin));
    if (fin == std::string_view::npos) break;
    entree.remove_prefix(fin + 1);
  }
  qv::ValiderDefinitionPS(d);

  qv::TamponSsv t;
  if (!qv::ConstruireImagePS(d, &t)) {
    // Only a definition too long for the zone is refused.
    std::size_t total = 0;
    for (const std::string* v : valeurs) total += v->size();
    verifier(total + 512 > qv::kTailleImageFichier);
    return;
  }
  verifier(t.octets.size() <= t.capacite && qv::TamponValide(t.octets));
  qv::CarteCps carte;
  verifier(qv::LireCarteCps(t.octets, &carte));
  verifier(carte.situations.size() == 1);
  const qv::SituationCps& s = carte.situations[0];
  verifier(carte.nom() == d.nom && carte.prenom() == d.prenom);
  verifier(s.numero >= 1 && s.numero <= 255);
  const std::string adeli =
      d.adeli.empty() && !d.numeroRpps.empty() ? "8" + d.numeroRpps + d.cleRpps : d.adeli;
  verifier(carte.champPorteur(2) + carte.champPorteur(3) == adeli);
  verifier(s.champ(qv::kChampModeExercice) == d.modeExercice);
  verifier(s.champ(8) == d.nomStructure);
  verifier(s.champ(qv::kChampNumero) == d.numero && s.champ(qv::kChampCle) == d.cle);
  verifier(s.champ(qv::kChampNumeroRP) == d.numeroRP && s.champ(qv::kChampCleRP) == d.cleRP);
  verifier(s.champ(qv::kChampConvention) == d.convention);
  verifier(s.champ(qv::kChampSpecialite) == DeuxChiffres(d.specialite));
  verifier(s.champ(qv::kChampZoneTarifaire) == DeuxChiffres(d.zoneTarifaire));
  verifier(s.champ(qv::kChampZoneIK) == d.zoneIK);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* donnees, std::size_t taille) {
  const std::string_view entree(reinterpret_cast<const char*>(donnees), taille);
  image(entree);
  definition(entree);
  return 0;
}
