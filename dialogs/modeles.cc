// modeles.cc - the template engine: markers, conditions and repeated rows.
#include "dialogs/modeles.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "core/config.h"
#include "core/reglages.h"
#include "exchange/echange.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "platform/texte.h"

namespace qv {

// The row table used by every expansion whose context supplies none; its rows feed the %#n
// markers.
TableLignes g_tableLignes;

// Empties the shared row table by replacing it with a default-constructed one.
void ReinitialiserTableLignes() {
  g_tableLignes = TableLignes();
}

namespace {

// Lowercases byte by byte through plat::minuscule1252, so marker words, tag names, extensions and
// keys compare without regard to case.
std::string Minuscules(std::string_view s) {
  std::string m;
  for (char x : s) m += static_cast<char>(plat::minuscule1252(static_cast<unsigned char>(x)));
  return m;
}

// The characters that may continue a marker name. Any other character, such as a space, '%' or
// '<', ends the marker.
bool LettreMarqueur(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  if (c == '/' || c == '_') return true;
  // à â ç è é ê ë ô ù
  for (unsigned char a : {0xE0, 0xE2, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xF4, 0xF9})
    if (c == a) return true;
  return false;
}

// A plain exchange-file name: letters, digits, "-", "_", "." and not hidden.
bool NomPlat(std::string_view nom) {
  // With only these characters allowed, no path separator can get through, so the name never
  // reaches outside the directory CheminInterface resolves it in.
  if (nom.empty() || nom[0] == '.') return false;
  for (unsigned char c : nom)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
          c == '_' || c == '.'))
      return false;
  return true;
}

// Splits at every '/' and always returns at least one part: "a//b" gives "a", "", "b", and an
// empty marker gives one empty part.
std::vector<std::string> Parties(std::string_view marqueur) {
  std::vector<std::string> v(1);
  for (char c : marqueur) {
    if (c == '/')
      v.emplace_back();
    else
      v.back() += c;
  }
  return v;
}

// "n" or "mn": the count and whether it was written with "m".
bool Compte(std::string_view t, std::size_t* n, bool* m) {
  *m = !t.empty() && (t[0] == 'm' || t[0] == 'M');
  if (*m) t.remove_prefix(1);
  // More than six digits is refused, so the count stays below one million and cannot overflow. For
  // example, "m12" gives n = 12 and m = true.
  if (t.empty() || t.size() > 6) return false;
  *n = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
    *n = *n * 10 + static_cast<std::size_t>(c - '0');
  }
  return true;
}

// Adds ".par" only when the name has no dot: "ventes" becomes "ventes.par", while "ventes.txt"
// stays as it is.
std::string Fichier(std::string nom) {
  if (nom.find('.') == std::string::npos) nom += ".par";
  return nom;
}

// Expands one template. It keeps the context, the row table, the loop tag names, the loop nesting
// depth, the current row and brut_; valeur sets brut_ and echapper reads it.
class Moteur {
 public:
  // table_ is a reference, so the context's table, or g_tableLignes, must outlive the engine.
  explicit Moteur(const ContexteModele& c) : c_(c), table_(c.table ? *c.table : g_tableLignes) {}

  std::string developper(std::string_view modele) {
    std::string sortie;
    // The loop and item tag names are lowercased once here, so tag matching in bloc ignores case.
    boucle_ = Minuscules(Lire(kXMLBaliseBoucle));
    item_ = Minuscules(Lire(kXMLBaliseBoucleItem));
    bloc(modele, &sortie);
    return sortie;
  }

 private:
  // A marker's value unescaped, and whether the marker exists. |ligne| the
  // current row (0 outside a repeated block).
  std::string valeur(std::string_view marqueur) {
    // One part is a key of the standard section, two parts are section/key, and three or more are
    // file/section/key, with an optional fourth and fifth part that trim the value.
    std::vector<std::string> p = Parties(marqueur);
    if (p.size() >= 2 && p[0].empty()) p.erase(p.begin());  // "%//x" written for "%/x"
    std::string cle, val;
    if (p.size() == 1) {
      cle = p[0];
      // A secret key gives an empty value, as if it were absent, so it is never written and fails
      // any %#ifdef.
      if (CleSecreteModele(cle)) return {};
      val = LireCleNommee(kSectionStandard, cle, kListeMax);
    } else if (p.size() == 2) {
      cle = p[1];
      if (CleSecreteModele(cle)) return {};
      val = LireCleNommee(p[0], cle, kListeMax);
    } else {
      cle = p[2];
      if (CleSecreteModele(cle) || !NomPlat(p[0])) return {};
      std::string section = p[1];
      // Inside a repeated row, a section ending in "_i" gets its final "i" replaced by the row
      // number: "ligne_i" on row 3 reads "ligne_3".
      if (ligne_ > 0 && section.size() > 2 && section.ends_with("_i"))
        section = section.substr(0, section.size() - 1) + std::to_string(ligne_);
      val = LireCleEchange(CheminInterface(Fichier(p[0])), section, cle);
      std::size_t n = 0;
      bool m = false;
      // The fourth part cuts from the front. With "ABCDEF", "2" gives "CDEF" and "m2" keeps the
      // last two, "EF".
      if (p.size() >= 4 && Compte(p[3], &n, &m))
        val = m ? val.substr(val.size() > n ? val.size() - n : 0)
                : val.substr(std::min(n, val.size()));
      // The fifth part cuts from the back. With "ABCDEF", "2" keeps "AB" and "m2" drops the last
      // two, giving "ABCD".
      if (p.size() >= 5 && Compte(p[4], &n, &m))
        val = m ? val.substr(0, val.size() > n ? val.size() - n : 0) : val.substr(0, n);
    }
    // A list of items joined by "+" gives its n-th on row n.
    if (ligne_ > 0 && val.find('+') != std::string::npos) {
      // Skips row - 1 separators. With "a+b+c", row 2 starts at 2 and gives "b"; row 4 runs out
      // and gives an empty value.
      std::size_t debut = 0;
      for (std::size_t i = 1; i < ligne_ && debut != std::string::npos; ++i) {
        debut = val.find('+', debut);
        if (debut != std::string::npos) ++debut;
      }
      if (debut == std::string::npos) return {};
      // For the last item, find returns npos and substr clamps to the end, so row 3 of "a+b+c"
      // gives "c".
      val = val.substr(debut, val.find('+', debut) - debut);
    }
    // A key ending in "_html" marks the value raw, so echapper leaves it unescaped in HTML
    // templates.
    brut_ = cle.size() >= 5 && Minuscules(cle).ends_with("_html");
    return val;
  }

  std::string echapper(const std::string& v) {
    if (c_.genre == GenreModele::Html && brut_) return v;
    std::string e = EchapperPourModele(v, c_.genre);
    if (c_.genre != GenreModele::Html) return e;
    std::string s;
    for (std::size_t k = 0; k < e.size();) {
      // After escaping, only an escaped "<br>" in exactly this lowercase form is turned back into
      // a tag, so values can carry line breaks while every other tag stays escaped.
      if (e.compare(k, 10, "&lt;br&gt;") == 0) {
        s += "<br>";
        k += 10;
      } else {
        s += e[k++];
      }
    }
    return s;
  }

  // Whether row |n| of a block exists, for the markers the block holds.
  bool ligneExiste(std::string_view corps, std::size_t n) {
    // Table item markers make rows 1 to the table size exist.
    if (MarqueurDeLigne(corps) && n <= table_.lignes.size()) return true;
    // A section "<name>_i" of an exchange file: its row n exists.
    for (std::size_t k = corps.find("_i/"); k != std::string_view::npos;
         k = corps.find("_i/", k + 1)) {
      // Takes the text from the "%/" before "_i/" to just past "_i". For "%/ventes/ligne_i/prix"
      // that is "ventes/ligne_i", and row n checks section "ligne_" plus n.
      std::size_t debut = corps.rfind("%/", k);
      if (debut == std::string_view::npos) continue;
      const std::vector<std::string> p = Parties(corps.substr(debut + 2, k + 2 - debut - 2));
      if (p.size() != 2 || !NomPlat(p[0])) continue;
      const std::string section = p[1].substr(0, p[1].size() - 1) + std::to_string(n);
      if (plat::sectionProfilExiste(CheminInterface(Fichier(p[0])), section)) return true;
    }
    // A "+" list: its n-th item.
    for (std::size_t k = corps.find("%/"); k != std::string_view::npos;
         k = corps.find("%/", k + 1)) {
      std::size_t fin = k + 2;
      while (fin < corps.size() && LettreMarqueur(static_cast<unsigned char>(corps[fin]))) ++fin;
      // The marker is read with no current row, so it gives the whole list rather than one item.
      // An item count is the number of '+' plus one: "a+b+c" makes rows 1 to 3 exist.
      const std::size_t garde = ligne_;
      ligne_ = 0;
      const std::string v = valeur(corps.substr(k + 2, fin - k - 2));
      ligne_ = garde;
      if (v.find('+') == std::string::npos) continue;
      std::size_t items = 1;
      for (char c : v) items += c == '+';
      if (n <= items) return true;
    }
    return false;
  }

  // "%#" followed by a digit is a row table item.
  static bool MarqueurDeLigne(std::string_view corps) {
    for (std::size_t k = corps.find("%#"); k != std::string_view::npos; k = corps.find("%#", k + 1))
      if (k + 2 < corps.size() && corps[k + 2] >= '0' && corps[k + 2] <= '9') return true;
    return false;
  }

  // A block is repeated when it shows row data: items of the table, the row
  // number, a numbered section or a "+" list.
  bool blocDeLignes(std::string_view corps) {
    // %_2 (the row number) and %_3 (odd or even) also make a block repeat.
    if (MarqueurDeLigne(corps) || corps.find("%_2") != std::string_view::npos ||
        corps.find("%_3") != std::string_view::npos || corps.find("_i/") != std::string_view::npos)
      return true;
    for (std::size_t k = corps.find("%/"); k != std::string_view::npos;
         k = corps.find("%/", k + 1)) {
      std::size_t fin = k + 2;
      while (fin < corps.size() && LettreMarqueur(static_cast<unsigned char>(corps[fin]))) ++fin;
      if (valeur(corps.substr(k + 2, fin - k - 2)).find('+') != std::string::npos) return true;
    }
    return false;
  }

  // Scans the template character by character, dropping tabs. Text is written only while every
  // open condition shows its branch.
  void bloc(std::string_view m, std::string* out) {
    // Conditions: a stack of (taken, this branch shown).
    std::vector<std::pair<bool, bool>> conditions;
    // Set by %#ifdef. The next %/ marker is then consumed as the condition, and a non-empty value
    // shows the branch.
    bool condition = false;  // the next marker is a condition
    auto visible = [&] {
      for (const auto& [pris, montre] : conditions)
        if (!montre) return false;
      return true;
    };
    for (std::size_t k = 0; k < m.size();) {
      const char c = m[k];
      if (c == '\t') {
        ++k;
        continue;
      }
      // The repeated row of a loop block.
      if (c == '<' && dansBoucle_ > 0 && ligne_ == 0 && visible() &&
          Minuscules(m.substr(k + 1, item_.size())) == item_ && k + 1 + item_.size() < m.size() &&
          (m[k + 1 + item_.size()] == '>' || m[k + 1 + item_.size()] == ' ')) {
        const std::string ferme = "</" + item_ + ">";
        const std::size_t fin = Minuscules(m.substr(k)).find(ferme);
        if (fin != std::string::npos) {
          std::string_view corps = m.substr(k, fin + ferme.size());
          if (blocDeLignes(corps)) {
            // Each row expands the block again, tags included, with ligne_ set. That recursive
            // call sees ligne_ > 0, so it does not repeat the block again.
            for (std::size_t n = 1; n <= kLignesModeleMax && ligneExiste(corps, n); ++n) {
              ligne_ = n;
              bloc(corps, out);
            }
            ligne_ = 0;
            k += corps.size();
            continue;
          }
        }
      }
      if (c == '<') {
        // Counts loop tag nesting. The tag name must be followed by '>' or a space, and a closing
        // tag only lowers a positive depth.
        const std::string ouvre = "<" + boucle_, ferme = "</" + boucle_;
        const std::string t = Minuscules(m.substr(k, ferme.size() + 1));
        if (t.starts_with(ouvre) && t.size() > ouvre.size() &&
            (t[ouvre.size()] == '>' || t[ouvre.size()] == ' '))
          ++dansBoucle_;
        else if (t.starts_with(ferme) && dansBoucle_ > 0)
          --dansBoucle_;
      }
      // Plain characters, and a '%' at the very end, are copied when visible.
      if (c != '%' || k + 1 >= m.size()) {
        if (visible()) *out += c;
        ++k;
        continue;
      }
      const char genre = m[k + 1];
      if (genre == '#') {
        std::size_t fin = k + 2;
        while (fin < m.size() && LettreMarqueur(static_cast<unsigned char>(m[fin])) &&
               m[fin] != '/')
          ++fin;
        const std::string mot = Minuscules(m.substr(k + 2, fin - k - 2));
        k = fin;
        if (mot == "ifdef") {
          condition = true;
        } else if (mot == "else") {
          if (!conditions.empty()) conditions.back().second = !conditions.back().first;
        } else if (mot == "endif") {
          if (!conditions.empty()) conditions.pop_back();
        } else if (mot == "include") {
        } else if (!mot.empty() && mot.size() <= 3 &&
                   mot.find_first_not_of("0123456789") == std::string::npos) {
          // Up to three digits name item n of the current row, or of row 1 outside a block.
          // Out-of-range indexes write nothing: %#2 on row 3 writes lignes[2][1]. Digits followed
          // by a letter, as in "%#2x", form no number and write nothing.
          const std::size_t n = std::stoul(mot);
          const std::size_t l = ligne_ > 0 ? ligne_ : 1;
          if (visible() && l <= table_.lignes.size() && n >= 1 && n <= table_.lignes[l - 1].size())
            *out += echapper(table_.lignes[l - 1][n - 1]);
        }
        continue;
      }
      if (genre == '/') {
        std::size_t fin = k + 2;
        while (fin < m.size() && LettreMarqueur(static_cast<unsigned char>(m[fin]))) ++fin;
        // Cleared so that only this marker's key can make the value raw.
        brut_ = false;
        const std::string v = valeur(m.substr(k + 2, fin - k - 2));
        k = fin;
        // A condition marker writes nothing, even when visible.
        if (condition) {
          condition = false;
          conditions.emplace_back(!v.empty(), !v.empty());
        } else if (visible()) {
          *out += echapper(v);
        }
        continue;
      }
      // The file name stops at '/', gets ".par" when it has no dot, and must pass NomPlat. A file
      // that cannot be read adds nothing, and a file that is read is escaped and recorded in
      // fichiersLus.
      if (genre == '@') {
        std::size_t fin = k + 2;
        while (fin < m.size() && LettreMarqueur(static_cast<unsigned char>(m[fin])) &&
               m[fin] != '/')
          ++fin;
        const std::string nom = Fichier(std::string(m.substr(k + 2, fin - k - 2)));
        k = fin;
        if (!visible() || !NomPlat(nom)) continue;
        const std::string chemin = CheminInterface(nom);
        std::string contenu;
        if (plat::lireFichier(chemin, &contenu)) {
          brut_ = false;
          *out += echapper(contenu);
          if (c_.fichiersLus) c_.fichiersLus->push_back(chemin);
        }
        continue;
      }
      // %_1 writes the result with each newline as a backslash and 'n', %_2 the row number, and
      // %_3 "1" on odd rows. %_4 and %_5 are consumed and write nothing.
      if (genre == '_' && k + 2 < m.size() && m[k + 2] >= '1' && m[k + 2] <= '5') {
        const char n = m[k + 2];
        k += 3;
        if (!visible()) continue;
        brut_ = false;
        if (n == '1') {
          std::string r;
          for (char x : c_.resultat) r += x == '\n' ? std::string("\\n") : std::string(1, x);
          *out += echapper(r);
        } else if (n == '2') {
          *out += std::to_string(ligne_ > 0 ? ligne_ : 1);
        } else if (n == '3') {
          *out += (ligne_ > 0 ? ligne_ : 1) % 2 == 1 ? "1" : "0";
        }
        continue;
      }
      // A '%' that starts no known marker is copied as text.
      if (visible()) *out += c;
      ++k;
    }
  }

  const ContexteModele& c_;
  const TableLignes& table_;
  std::string boucle_, item_;
  int dansBoucle_ = 0;
  std::size_t ligne_ = 0;
  bool brut_ = false;
};

}  // namespace

// Chooses by extension, ignoring case: "Rapport.JSON" is Json. Any other name is Html.
GenreModele GenreDuModele(std::string_view nom) {
  const std::string m = Minuscules(nom);
  if (m.ends_with(".xml")) return GenreModele::Xml;
  if (m.ends_with(".json")) return GenreModele::Json;
  return GenreModele::Html;
}

// A substring match on the lowercased key, so it catches broadly: "cycle" contains "cle" and
// counts as secret.
bool CleSecreteModele(std::string_view cle) {
  const std::string c = Minuscules(cle);
  for (std::string_view m : {"secret", "passe", "password", "pwd", "pin", "code_porteur",
                             "codeporteur", "cle", "key", "token", "jeton"})
    if (c.find(m) != std::string::npos) return true;
  return false;
}

std::string EchapperPourModele(std::string_view texte, GenreModele genre) {
  std::string e;
  for (char c : texte) {
    if (genre == GenreModele::Json) {
      switch (c) {
        case '"':
          e += "\\\"";
          break;
        case '\\':
          e += "\\\\";
          break;
        case '\n':
          e += "\\n";
          break;
        case '\r':
          e += "\\r";
          break;
        case '\t':
          e += "\\t";
          break;
        case '<':
          e += "\\u003c";
          break;
        default:
          if (static_cast<unsigned char>(c) < 0x20) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", static_cast<unsigned char>(c));
            e += b;
          } else {
            e += c;
          }
      }
      continue;
    }
    switch (c) {
      case '&':
        e += "&amp;";
        break;
      case '<':
        e += "&lt;";
        break;
      case '>':
        e += "&gt;";
        break;
      case '"':
        e += "&quot;";
        break;
      case '\'':
        // XML uses &apos; and HTML uses the numeric form. A carriage return becomes &#13; in XML
        // and stays as it is in HTML.
        e += genre == GenreModele::Xml ? "&apos;" : "&#39;";
        break;
      case '\r':
        e += genre == GenreModele::Xml ? "&#13;" : "\r";
        break;
      default:
        // Control characters XML 1.0 cannot carry are left out.
        if (genre == GenreModele::Xml && static_cast<unsigned char>(c) < 0x20 && c != '\n' &&
            c != '\t')
          break;
        e += c;
    }
  }
  return e;
}

// Each call builds a new engine, so loop depth, current row and brut_ never carry over from one
// expansion to the next.
std::string DevelopperModele(std::string_view modele, const ContexteModele& contexte) {
  return Moteur(contexte).developper(modele);
}

}  // namespace qv
