// srtw32.cc - the substitute SRT library (tariff-rule repository), answering
// from the folder "SRT" of the data directory:
//   version.txt           the answer of SRT_LireVersion
//   tables/<table>.txt    one group per entry, field 1 its key:
//                         SRT_ConsulterDonnee(table, key) answers the groups
//                         whose field 1 is the key (every group for an empty
//                         key); SRT_RechercherParMotCle the groups of every
//                         table with a field holding the text (ASCII letters
//                         compared without regard to case)
//   regles/<rule>.txt     the answer of SRT_AppliquerRegle(rule, ...), whose
//                         input must be a well-formed buffer; for "C-Base"
//                         an input with acts (groups 3450: act number, date,
//                         CCAM code) is answered instead with one group 3421
//                         per act (act number, base in cents: field 3 of its
//                         code's group in tables/CCAM.txt)
// Every entry point honours the fault file and logs its call.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/fichiers.h"
#include "sesam/ssv_api.h"
#include "sesam/substitute/commun/points.h"
#include "sesam/substitute/commun/referentiel.h"
#include "sesam/tampon.h"

namespace {

using namespace qvsub;

constexpr const char kVersion[] = "SIMULATION SRT substitut 1.0";

char Minuscule(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool Contient(std::string_view botte, std::string_view aiguille) {
  if (aiguille.empty()) return true;
  for (std::size_t i = 0; i + aiguille.size() <= botte.size(); ++i) {
    std::size_t k = 0;
    while (k < aiguille.size() && Minuscule(botte[i + k]) == Minuscule(aiguille[k])) ++k;
    if (k == aiguille.size()) return true;
  }
  return false;
}

// Appends to |sortie| the groups of |table| accepted by |garder|(group bytes,
// field 1, all fields).
template <typename Garder>
void Filtrer(std::string_view table, std::string* sortie, Garder&& garder) {
  std::size_t pos = 0;
  qv::GroupeLu g;
  while (pos < table.size() && qv::LireGroupe(table, pos, &g)) {
    std::string_view groupe = table.substr(g.debut, g.suivant - g.debut);
    std::string_view premier;
    qv::ChampLu c;
    bool garde = false;
    for (int n = 1; qv::ChampDuGroupe(table, g, n, &c); ++n) {
      std::string_view d = table.substr(c.donnees, c.longueur);
      if (n == 1) premier = d;
      if (garder(premier, d, n)) garde = true;
    }
    if (garde) sortie->append(groupe);
    pos = g.suivant;
  }
}

// The bases of the acts of |entree| from table CCAM into *sortie (groups
// 3421: act number, base); an unknown code is refused.
uint16_t BasesCcam(std::string_view entree, std::string* sortie) {
  std::string ccam;
  if (uint16_t c = TamponDeDonnees("SRT/tables", "CCAM", qv::kSrtTableInconnue,
                                   qv::kSrtDonneesIllisibles, &ccam))
    return c;
  qv::TamponSsv t = qv::NouveauTampon(32384);
  for (int i = 1; qv::GroupeExiste(entree, 3450, i); ++i) {
    std::string_view numero, code;
    qv::LireDonneesChamp(entree, 3450, i, 1, &numero);
    qv::LireDonneesChamp(entree, 3450, i, 3, &code);
    std::string groupe;
    Filtrer(ccam, &groupe, [&](std::string_view premier, std::string_view, int n) {
      return n == 1 && premier == code;
    });
    std::string_view prix;
    if (groupe.empty() || !qv::LireDonneesChamp(groupe, 1, 1, 3, &prix))
      return qv::kSrtDonneeAbsente;
    const int occ = i;
    if (qv::CreerGroupe(t, 3421, 2) != qv::Edition::Faite ||
        qv::DefinirChamp(t, 3421, occ, 1, numero) != qv::Edition::Faite ||
        qv::DefinirChamp(t, 3421, occ, 2, prix) != qv::Edition::Faite)
      return qv::kSsvMemoireInsuffisante;
  }
  *sortie = t.octets;
  return 0;
}

}  // namespace

QV_EXPORT const char* QV_Substitut() {
  return kVersion;
}

QV_EXPORT int QV_ZonesVivantes() {
  return ZonesVivantes();
}

QV_EXPORT uint16_t SRT_InitLIB2(const char* fichierConfig) {
  return ReferentielInit("SRT_InitLIB2", fichierConfig ? fichierConfig : "");
}

QV_EXPORT uint16_t SRT_InitLIB() {
  return ReferentielInit("SRT_InitLIB", nullptr);
}

QV_EXPORT uint16_t SRT_TermLIB() {
  return ReferentielInit("SRT_TermLIB", nullptr);
}

QV_EXPORT uint16_t SRT_AllouerZoneMem(void** zone, std::size_t taille) {
  return ReferentielAllouer("SRT_AllouerZoneMem", zone, taille);
}

QV_EXPORT uint16_t SRT_LibererZoneMem(void* zone) {
  return ReferentielLiberer("SRT_LibererZoneMem", zone);
}

QV_EXPORT uint16_t SRT_LireVersion(void** zone, std::size_t* taille) {
  return ReferentielVersion("SRT_LireVersion", "SRT", kVersion, zone, taille);
}

QV_EXPORT uint16_t SRT_ConsulterDonnee(const char* table, const char* cle, void** zone,
                                       std::size_t* taille) {
  ViderSortie(zone, taille);
  return Appel("SRT_ConsulterDonnee", Argument(table) + ", " + Argument(cle), [&]() -> uint16_t {
    if (!zone || !taille || !table || !cle) return qv::kSrtParametreInvalide;
    std::string donnees, sortie;
    if (uint16_t c = TamponDeDonnees("SRT/tables", table, qv::kSrtTableInconnue,
                                     qv::kSrtDonneesIllisibles, &donnees))
      return c;
    const std::string_view k(cle);
    Filtrer(donnees, &sortie, [&](std::string_view premier, std::string_view, int n) {
      return n == 1 && (k.empty() || premier == k);
    });
    if (sortie.empty()) return qv::kSrtDonneeAbsente;
    return Sortie(sortie, zone, taille, qv::kSsvMemoireInsuffisante);
  });
}

QV_EXPORT uint16_t SRT_AppliquerRegle(const char* regle, void* entree, std::size_t tailleEntree,
                                      void** zone, std::size_t* taille) {
  ViderSortie(zone, taille);
  return Appel(
      "SRT_AppliquerRegle", Argument(regle) + ", taille=" + std::to_string(tailleEntree),
      [&]() -> uint16_t {
        if (!zone || !taille || !regle || (!entree && tailleEntree > 0))
          return qv::kSrtParametreInvalide;
        if (!qv::TamponValide(std::string_view(static_cast<const char*>(entree), tailleEntree)))
          return qv::kSrtParametreInvalide;
        const std::string_view actes(static_cast<const char*>(entree), tailleEntree);
        if (std::string_view(regle) == "C-Base" && qv::GroupeExiste(actes, 3450, 1)) {
          std::string sortie;
          if (uint16_t c = BasesCcam(actes, &sortie)) return c;
          return Sortie(sortie, zone, taille, qv::kSsvMemoireInsuffisante);
        }
        std::string reponse;
        if (uint16_t c = TamponDeDonnees("SRT/regles", regle, qv::kSrtRegleInconnue,
                                         qv::kSrtDonneesIllisibles, &reponse))
          return c;
        return Sortie(reponse, zone, taille, qv::kSsvMemoireInsuffisante);
      });
}

QV_EXPORT uint16_t SRT_RechercherParMotCle(const char* texte, std::size_t longueur, void** zone,
                                           std::size_t* taille) {
  ViderSortie(zone, taille);
  const std::string mot = texte ? std::string(texte, longueur) : std::string();
  return Appel("SRT_RechercherParMotCle", mot, [&]() -> uint16_t {
    if (!zone || !taille || !texte || mot.empty()) return qv::kSrtParametreInvalide;
    std::string sortie;
    const std::string dossier = DossierSimulation() + "/SRT/tables";
    for (const std::string& nom : plat::listerFichiers(dossier, "*.txt")) {
      std::string donnees;
      if (TamponDeDonnees("SRT/tables", nom.substr(0, nom.size() - 4), qv::kSrtTableInconnue,
                          qv::kSrtDonneesIllisibles, &donnees) != 0)
        continue;
      Filtrer(donnees, &sortie,
              [&](std::string_view, std::string_view d, int) { return Contient(d, mot); });
    }
    if (sortie.empty()) return qv::kSrtDonneeAbsente;
    return Sortie(sortie, zone, taille, qv::kSsvMemoireInsuffisante);
  });
}
