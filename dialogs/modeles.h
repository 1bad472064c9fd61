// modeles.h - the page templates and the row table they repeat.
//
// One engine for every page the module builds from a template of its pages
// directory: the exported result page (Export.html), the captured dialog's
// page (Dialog.html) and the web server's answers. Markers begin with a
// percent sign:
//   %/key, %/Section/key          a key of the settings ("Standard" alone)
//   %/file/Section/key[/n[/n]]    a key of an exchange file; the fourth part
//                                 skips n characters (or keeps the last n as
//                                 "mn"), the fifth keeps n (or drops n as "mn")
//   %#ifdef %/... ... %#else ... %#endif   conditions on a value, nested
//   %#include                     accepted, ignored
//   %@file                        the whole exchange file (deleted once the
//                                 answer has left, by the caller)
//   %_1 %_2 %_3                   the result message, the row number, 1 on odd rows
//   %#n                           item n (from 1) of the current row
// Inside the loop element (XML_balise_boucle, "table"), the item element
// (XML_balise_boucle_item, "tr") holding a row marker (%#n, %_2, %_3, or a
// section ending "_i") is repeated once per row: for the rows of the table,
// or while the section "<name>_<row>" exists.
//
// Guarantees: a key that names a secret (a password, a PIN, a key) is never
// expanded, whatever the section or file; every value is escaped for the
// page's kind (HTML, XML, JSON), the "_HTML" keys and the "<br>" of labels
// excepted in HTML; a file a marker names is a plain name in the interface
// directory.
#ifndef QUORVANE_DIALOGS_MODELES_H_
#define QUORVANE_DIALOGS_MODELES_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Rows of items that a repeated block shows (a history, a list of choices).
struct TableLignes {
  std::vector<std::vector<std::string>> lignes;
};
// The table the current interaction filled; empty after a reset.
extern TableLignes g_tableLignes;
void ReinitialiserTableLignes();

enum class GenreModele { Html, Xml, Json };

// What a template is expanded with.
struct ContexteModele {
  GenreModele genre = GenreModele::Html;
  std::string_view resultat;                        // %_1
  const TableLignes* table = nullptr;               // %#n rows; null: g_tableLignes
  std::vector<std::string>* fichiersLus = nullptr;  // paths of the %@ files, to delete after
};

// The genre of a template by its name's extension (".xml", ".json").
GenreModele GenreDuModele(std::string_view nom);

// True for a key name that holds a secret.
bool CleSecreteModele(std::string_view cle);

// |texte| escaped for |genre|.
std::string EchapperPourModele(std::string_view texte, GenreModele genre);

// |modele| expanded. Rows are capped at kLignesModeleMax.
std::string DevelopperModele(std::string_view modele, const ContexteModele& contexte);
inline constexpr std::size_t kLignesModeleMax = 100000;

}  // namespace qv

#endif  // QUORVANE_DIALOGS_MODELES_H_
