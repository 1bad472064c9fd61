// tables.h - the reference tables of invoicing: text files "<name>.tab" of
// the tables directory (or files "<name>" without extension in the
// alternative folder, when one is set), one record a line ending in CR LF or
// LF, fields separated by "+" or ",", the first field the key. Where several
// lines share a key, the first one answers a lookup.
//
// Tables are read through a cache keyed by the file's path, modification
// time and size: a lookup opens the file only when it changed, so pricing
// an invoice of many acts reads each table once.
#ifndef QUORVANE_INVOICING_TABLES_H_
#define QUORVANE_INVOICING_TABLES_H_

#include <string>
#include <string_view>
#include <vector>

namespace qv {

// What a lookup found: the value, no such line (or field), or no table to
// look in (its file missing or unreadable), which callers must not take for
// "no constraint".
enum class Consultation { Trouvee, LigneAbsente, TableAbsente };

// Field |champ| + 1 of the first line of |table| keyed |cle| into *valeur.
Consultation ConsulterTable(std::string_view table, std::string_view cle, int champ,
                            std::string* valeur);

// Whether table |table| has a readable file.
bool TableExiste(std::string_view table);

// The path of table |table|: "<name>" in the alternative folder when
// "Répertoires"/"Tables_alternatives" is set, else "<name>.tab" in the tables
// directory.
std::string CheminTable(std::string_view table);

// Field |champ| + 1 (field 1 after the key for |champ| 1) of the first line of
// table |table| whose key is |cle|; false when the table, the line or the
// field is missing.
bool ChercherTable(std::string_view table, std::string_view cle, int champ, std::string* valeur);

// Every line of |table| whose key is |cle|, each as its fields after the key.
std::vector<std::vector<std::string>> LignesTable(std::string_view table, std::string_view cle);

// While one lives, a table's file is found and checked for changes once:
// the lookups of one act's check and pricing see the tables as they were at
// its first lookup, without a path resolution or a stat each. Scopes nest.
class PorteeTables {
 public:
  PorteeTables();
  ~PorteeTables();
  PorteeTables(const PorteeTables&) = delete;
  PorteeTables& operator=(const PorteeTables&) = delete;
};

// Forgets the cached tables.
void ViderCacheTables();

// Reads of table files since the cache was emptied (for the benchmark).
int LecturesTables();

}  // namespace qv

#endif  // QUORVANE_INVOICING_TABLES_H_
