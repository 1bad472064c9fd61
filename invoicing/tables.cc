// tables.cc - reference tables read once and kept while their file is unchanged.
#include "invoicing/tables.h"

#include <cstdint>
#include <map>

#include "core/config.h"
#include "core/reglages.h"
#include "platform/fichiers.h"

namespace qv {

namespace {

struct TableLue {
  plat::Horodatage date;
  int64_t taille = -1;
  std::multimap<std::string, std::vector<std::string>, std::less<>> lignes;
};

std::map<std::string, TableLue, std::less<>> g_tables;
int g_lectures = 0;
// Open PorteeTables, and the tables (by name) already checked in them.
int g_portees = 0;
std::map<std::string, const TableLue*, std::less<>> g_vues;

const TableLue* TableVerifiee(std::string_view nom);

const TableLue* Table(std::string_view nom) {
  if (g_portees == 0) return TableVerifiee(nom);
  auto it = g_vues.find(nom);
  if (it != g_vues.end()) return it->second;
  const TableLue* t = TableVerifiee(nom);
  g_vues.emplace(std::string(nom), t);
  return t;
}

const TableLue* TableVerifiee(std::string_view nom) {
  std::string chemin = CheminTable(nom);
  plat::Horodatage date;
  int64_t taille = 0;
  if (!plat::dateModification(chemin, &date) || !plat::tailleFichier(chemin, &taille)) {
    g_tables.erase(chemin);
    return nullptr;
  }
  auto it = g_tables.find(chemin);
  if (it != g_tables.end() && it->second.taille == taille &&
      it->second.date.secondes == date.secondes &&
      it->second.date.nanosecondes == date.nanosecondes)
    return &it->second;
  std::string contenu;
  if (!plat::lireFichier(chemin, &contenu)) return nullptr;
  ++g_lectures;
  TableLue t;
  t.date = date;
  t.taille = taille;
  std::size_t debut = 0;
  while (debut < contenu.size()) {
    std::size_t fin = contenu.find('\n', debut);
    if (fin == std::string::npos) fin = contenu.size();
    std::string_view ligne(contenu.data() + debut, fin - debut);
    if (!ligne.empty() && ligne.back() == '\r') ligne.remove_suffix(1);
    std::vector<std::string> champs;
    std::size_t d = 0;
    for (std::size_t i = 0; i <= ligne.size(); ++i) {
      if (i < ligne.size() && ligne[i] != '+' && ligne[i] != ',') continue;
      champs.emplace_back(ligne.substr(d, i - d));
      d = i + 1;
    }
    if (!ligne.empty()) {
      std::string cle = std::move(champs.front());
      champs.erase(champs.begin());
      t.lignes.emplace(std::move(cle), std::move(champs));
    }
    debut = fin + 1;
  }
  return &(g_tables[chemin] = std::move(t));
}

}  // namespace

std::string CheminTable(std::string_view table) {
  std::string alternatif = Lire(kTablesAlternatives);
  while (!alternatif.empty() && (alternatif.back() == '/' || alternatif.back() == '\\'))
    alternatif.pop_back();
  if (!alternatif.empty()) return alternatif + "/" + std::string(table);
  return CheminTravail("Tables", std::string(table) + ".tab");
}

Consultation ConsulterTable(std::string_view table, std::string_view cle, int champ,
                            std::string* valeur) {
  valeur->clear();
  const TableLue* t = Table(table);
  if (!t) return Consultation::TableAbsente;
  // The first line of the key: equal keys keep the file's order.
  auto it = t->lignes.lower_bound(cle);
  if (champ < 1 || it == t->lignes.end() || it->first != cle ||
      static_cast<std::size_t>(champ) > it->second.size())
    return Consultation::LigneAbsente;
  *valeur = it->second[static_cast<std::size_t>(champ) - 1];
  return Consultation::Trouvee;
}

bool TableExiste(std::string_view table) {
  return Table(table) != nullptr;
}

bool ChercherTable(std::string_view table, std::string_view cle, int champ, std::string* valeur) {
  return ConsulterTable(table, cle, champ, valeur) == Consultation::Trouvee;
}

std::vector<std::vector<std::string>> LignesTable(std::string_view table, std::string_view cle) {
  std::vector<std::vector<std::string>> r;
  const TableLue* t = Table(table);
  if (!t) return r;
  auto [debut, fin] = t->lignes.equal_range(cle);
  for (auto it = debut; it != fin; ++it) r.push_back(it->second);
  return r;
}

PorteeTables::PorteeTables() {
  ++g_portees;
}

PorteeTables::~PorteeTables() {
  if (--g_portees == 0) g_vues.clear();
}

void ViderCacheTables() {
  g_vues.clear();
  g_tables.clear();
  g_lectures = 0;
}

int LecturesTables() {
  return g_lectures;
}

}  // namespace qv
