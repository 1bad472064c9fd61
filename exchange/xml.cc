// xml.cc - the XML form of the exchange files (see xml.h).
//
// Map: names (XML name rules, "_xHHHH_"), export (".par" lines to XML),
// encodings and parsing, import (parsed tree to a profile document), files.
#include "exchange/xml.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "core/config.h"
#include "exchange/erreurs.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "platform/texte.h"

namespace qv {

using namespace plat::litteraux;

namespace {

// ---- Names ---------------------------------------------------------------------------

// Unicode code point of each Windows-1252 byte (the five unassigned bytes map
// to the C1 controls of the same value, as plat::cp1252VersUtf8 does).
constexpr std::array<char32_t, 32> kPoints80 = {
    0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

char32_t PointDe1252(unsigned char c) {
  return c >= 0x80 && c < 0xA0 ? kPoints80[c - 0x80] : c;
}

// The Windows-1252 byte of a code point, '?' when it has none.
char OctetDePoint(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
  for (std::size_t i = 0; i < kPoints80.size(); ++i) {
    if (kPoints80[i] == cp) return static_cast<char>(0x80 + i);
  }
  return '?';
}

// XML 1.0 NameStartChar, without ":" (namespace-aware readers give it a meaning).
bool DebutNomXml(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 0xC0 && c <= 0xD6) ||
         (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
         (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
         (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) ||
         (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
         (c >= 0xFDF0 && c <= 0xFFFD);
}

// XML 1.0 NameChar, without ":".
bool SuiteNomXml(char32_t c) {
  return DebutNomXml(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

int ValeurHexa(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// When |s| starts with "_xHHHH_", the code point HHHH.
bool SequenceEchappee(std::string_view s, char32_t* cp) {
  if (s.size() < 7 || s[0] != '_' || s[1] != 'x' || s[6] != '_') return false;
  char32_t v = 0;
  for (std::size_t i = 2; i < 6; ++i) {
    int h = ValeurHexa(s[i]);
    if (h < 0) return false;
    v = v * 16 + static_cast<char32_t>(h);
  }
  *cp = v;
  return true;
}

// True when the "_" at |i| of |nom| would be written as the start of an
// "_xHHHH_" sequence: "x" and four hexadecimal digits follow it, then a
// character whose output begins with "_" (an "_" itself, or any character
// that is escaped).
bool DebutEchappe(std::string_view nom, std::size_t i) {
  if (nom.size() < i + 7 || nom[i + 1] != 'x') return false;
  for (std::size_t k = i + 2; k < i + 6; ++k)
    if (ValeurHexa(nom[k]) < 0) return false;
  return nom[i + 6] == '_' || !SuiteNomXml(PointDe1252(static_cast<unsigned char>(nom[i + 6])));
}

// The name that stands for an empty one.
constexpr std::string_view kNomVide = "_x_";

void AjouterEchappe(std::string* out, char32_t cp) {
  static constexpr char kHexa[] = "0123456789ABCDEF";
  *out += "_x";
  for (int decalage = 12; decalage >= 0; decalage -= 4) *out += kHexa[(cp >> decalage) & 0xF];
  *out += '_';
}

// ---- Export ----------------------------------------------------------------------------

constexpr std::string_view kFinLigne = "\r";

std::string_view Rogner(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// |valeur| as XML character data in a Windows-1252 document. Control
// characters other than the tab cannot be written in XML 1.0 at all and
// become "?"; the five bytes Windows-1252 leaves unassigned are written as
// character references, which read back as the same bytes.
std::string EchapperTexte(std::string_view valeur) {
  std::string out;
  out.reserve(valeur.size());
  for (char c : valeur) {
    unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        if (u < 0x20 && c != '\t') {
          out += '?';
        } else if (u == 0x81 || u == 0x8D || u == 0x8F || u == 0x90 || u == 0x9D) {
          static constexpr char kHexa[] = "0123456789ABCDEF";
          out += "&#x";
          out += kHexa[u >> 4];
          out += kHexa[u & 0xF];
          out += ';';
        } else {
          out += c;
        }
    }
  }
  return out;
}

// A section "%s_%d": its name holds "_", the part after the last "_" is made of
// decimal digits only (possibly none) and the part before it is not empty.
bool SectionNumerotee(std::string_view nom, std::string_view* base, std::string_view* numero) {
  std::size_t p = nom.rfind('_');
  if (p == std::string_view::npos || p == 0) return false;
  for (char c : nom.substr(p + 1)) {
    if (c < '0' || c > '9') return false;
  }
  *base = nom.substr(0, p);
  *numero = nom.substr(p + 1);
  return true;
}

// ---- Encodings ---------------------------------------------------------------------------

enum class Encodage { Utf8, Windows1252, Autre };

std::string Minuscules(std::string_view s) {
  std::string r(s);
  for (char& c : r) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return r;
}

Encodage EncodageNomme(std::string_view nom) {
  const std::string n = Minuscules(nom);
  if (n == "utf-8" || n == "utf8") return Encodage::Utf8;
  // ISO-8859-1 and US-ASCII are read as their superset Windows-1252, as
  // browsers do: the module's own older mirrors declared ISO-8859-1 over
  // Windows-1252 bytes.
  for (std::string_view s : {"windows-1252", "cp1252", "iso-8859-1", "iso8859-1", "iso_8859-1",
                             "latin1", "l1", "us-ascii", "ascii"}) {
    if (n == s) return Encodage::Windows1252;
  }
  return Encodage::Autre;
}

// The encoding named by the XML declaration at the start of |xml|; false when
// there is no declaration or it names none.
bool EncodageDeclare(std::string_view xml, std::string* nom) {
  if (xml.substr(0, 5) != "<?xml" || xml.size() < 6 ||
      (xml[5] != ' ' && xml[5] != '\t' && xml[5] != '\r' && xml[5] != '\n')) {
    return false;
  }
  std::size_t fin = xml.find("?>");
  std::string_view decl = xml.substr(0, fin);
  std::size_t p = decl.find("encoding");
  if (p == std::string_view::npos) return false;
  p += 8;
  while (p < decl.size() && (decl[p] == ' ' || decl[p] == '\t' || decl[p] == '\r' ||
                             decl[p] == '\n' || decl[p] == '=')) {
    ++p;
  }
  if (p >= decl.size() || (decl[p] != '"' && decl[p] != '\'')) return false;
  std::size_t q = decl.find(decl[p], p + 1);
  if (q == std::string_view::npos) return false;
  *nom = std::string(decl.substr(p + 1, q - p - 1));
  return true;
}

// Offset of the first byte of |s| that is not well-formed UTF-8 (overlong
// forms, surrogates and code points past U+10FFFF included); npos when none.
std::size_t Utf8Invalide(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n;
    char32_t cp, min;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3, cp = c & 0x07, min = 0x10000;
    } else {
      return i;
    }
    for (std::size_t k = 1; k <= n; ++k) {
      if (i + k >= s.size()) return i;
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return i;
      cp = (cp << 6) | (d & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
    i += n + 1;
  }
  return std::string_view::npos;
}

// The line (from 1) of byte |offset| of |texte|.
std::size_t LigneDe(std::string_view texte, std::size_t offset) {
  std::size_t ligne = 1;
  for (std::size_t i = 0; i < offset && i < texte.size(); ++i) {
    if (texte[i] == '\n') ++ligne;
  }
  return ligne;
}

// |xml| converted to UTF-8 for the parser, its encoding told by the rules of
// xml.h (declaration, byte order mark, Windows-1252 fallback).
bool DecoderDocument(std::string_view xml, std::string* utf8, std::string* err) {
  bool bom = false;
  if (xml.substr(0, 3) == "\xEF\xBB\xBF") {
    bom = true;
    xml.remove_prefix(3);
  } else if (xml.substr(0, 2) == "\xFF\xFE" || xml.substr(0, 2) == "\xFE\xFF") {
    if (err) *err = "encodage UTF-16 non pris en charge";
    return false;
  }
  std::string nom;
  Encodage e = Encodage::Utf8;
  if (EncodageDeclare(xml, &nom)) {
    e = EncodageNomme(nom);
    if (e == Encodage::Autre) {
      if (err) *err = plat::chaine("encodage déclaré non pris en charge : "_w) + nom;
      return false;
    }
    if (bom && e != Encodage::Utf8) {
      if (err) *err = plat::chaine("encodage déclaré "_w) + nom + " contredit par la marque UTF-8";
      return false;
    }
  } else if (!bom && Utf8Invalide(xml) != std::string_view::npos) {
    // No declared encoding: XML says UTF-8, but a caller that never declared
    // one writes the module's own Windows-1252.
    e = Encodage::Windows1252;
  }
  if (e == Encodage::Windows1252) {
    *utf8 = plat::cp1252VersUtf8(xml);
    return true;
  }
  if (const std::size_t i = Utf8Invalide(xml); i != std::string_view::npos) {
    if (err) {
      *err =
          "octets invalides pour l'encodage UTF-8 (ligne " + std::to_string(LigneDe(xml, i)) + ")";
    }
    return false;
  }
  *utf8 = std::string(xml);
  return true;
}

std::string_view TexteStatut(pugi::xml_parse_status s) {
  switch (s) {
    case pugi::status_unrecognized_tag:
      return "balise non reconnue";
    case pugi::status_bad_pi:
      return "instruction de traitement invalide";
    case pugi::status_bad_comment:
      return "commentaire invalide";
    case pugi::status_bad_cdata:
      return "section CDATA invalide";
    case pugi::status_bad_doctype:
      return "déclaration de type invalide"_w;
    case pugi::status_bad_pcdata:
      return "texte invalide";
    case pugi::status_bad_start_element:
      return "balise ouvrante invalide";
    case pugi::status_bad_attribute:
      return "attribut invalide";
    case pugi::status_bad_end_element:
      return "balise fermante invalide";
    case pugi::status_end_element_mismatch:
      return "balises ouvrantes et fermantes non appariées"_w;
    case pugi::status_no_document_element:
      return "aucun élément racine"_w;
    default:
      return "document illisible";
  }
}

// Parses |xml| into |doc|; its one root element in *racine.
bool Analyser(std::string_view xml, pugi::xml_document* doc, pugi::xml_node* racine,
              std::string* err) {
  std::string utf8;
  if (!DecoderDocument(xml, &utf8, err)) return false;
  pugi::xml_parse_result r =
      doc->load_buffer(utf8.data(), utf8.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!r) {
    if (err) {
      *err = std::string(TexteStatut(r.status));
      *err += " (ligne " + std::to_string(LigneDe(utf8, static_cast<std::size_t>(r.offset))) + ")";
    }
    return false;
  }
  int racines = 0;
  for (pugi::xml_node n : doc->children()) {
    if (n.type() == pugi::node_element) {
      *racine = n;
      ++racines;
    }
  }
  if (racines != 1) {
    if (err) {
      *err = racines == 0 ? std::string(TexteStatut(pugi::status_no_document_element))
                          : plat::chaine("plusieurs éléments racines"_w);
    }
    return false;
  }
  return true;
}

// ---- Import --------------------------------------------------------------------------------

// The text of |n| (its own character data and CDATA, in order) in
// Windows-1252, made fit for one value line: a control character other than
// the tab (a reference the parser let through) becomes "?".
std::string TexteNoeud(const pugi::xml_node& n) {
  std::string utf8;
  for (pugi::xml_node c : n.children()) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) utf8 += c.value();
  }
  std::string t = plat::utf8VersCp1252(utf8);
  auto blanc = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::size_t debut = 0;
  while (debut < t.size() && blanc(t[debut])) ++debut;
  std::size_t fin = t.size();
  while (fin > debut && blanc(t[fin - 1])) --fin;
  if (t.find_first_of("\r\n", fin) == std::string::npos) fin = t.size();
  t = t.substr(debut, fin - debut);
  for (char& c : t) {
    if (c == '\r' || c == '\n') {
      c = '\\';
    } else if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
      c = '?';  // not a character of XML 1.0, written "?" on export as well
    }
  }
  return t;
}

// The section or key name an element stands for, trimmed as the profile
// reader trims it.
std::string NomDe(const pugi::xml_node& n) {
  return std::string(Rogner(NomDepuisElementXml(n.name())));
}

bool EstElementListe(const pugi::xml_node& n) {
  return n.type() == pugi::node_element && kElementListe == n.name();
}

// The value the profile reader sees in a line's raw value: blanks around it
// dropped, then one pair of matching quotes.
std::string_view ValeurLue(std::string_view brute) {
  std::string_view v = Rogner(brute);
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  return v;
}

// The ".par" file an import builds, whole in memory: sections in the order
// they are met, each with its keys in order; names compare without regard to
// case, as the profile reader compares them, the first spelling kept.
// Serialised once, to the bytes plat::DocumentProfil writes for the same
// edits (a blank line before each section but the first, CRLF line ends).
// Every edit costs the size of what it adds, whatever the size of the file.
class ParEnMemoire {
 public:
  // The index of section |nom| (a trimmed name), added at the end when
  // missing; false, with *err, when the name cannot be written.
  bool section(const std::string& nom, std::size_t* s, std::string* err) {
    std::string pli = plat::majuscules1252(nom);
    auto it = index_.find(pli);
    if (it != index_.end()) {
      *s = it->second;
      return true;
    }
    if (!plat::DocumentProfil::verifierNoms(nom, nullptr, err)) return false;
    *s = sections_.size();
    index_.emplace(std::move(pli), *s);
    sections_.push_back(Section{nom, {}, {}});
    return true;
  }

  // Sets key |cle| (a trimmed name) of section |s| to |valeur|; false, with
  // *err, when the name or the value cannot be written.
  bool ecrire(std::size_t s, const std::string& cle, std::string valeur, std::string* err) {
    Section& sec = sections_[s];
    const std::string_view nomCle = cle;
    if (!plat::DocumentProfil::verifierNoms(sec.nom, &nomCle, err) ||
        !plat::DocumentProfil::verifierValeur(valeur, err))
      return false;
    std::string pli = plat::majuscules1252(cle);
    auto it = sec.index.find(pli);
    if (it != sec.index.end()) {
      sec.cles[it->second].valeur = std::move(valeur);
      return true;
    }
    sec.index.emplace(std::move(pli), sec.cles.size());
    sec.cles.push_back(Cle{cle, std::move(valeur)});
    return true;
  }

  // Appends |item| to the "+" list of key |cle| of section |s|: the item
  // alone when the key is missing or reads empty.
  bool ajouter(std::size_t s, const std::string& cle, const std::string& item, std::string* err) {
    Section& sec = sections_[s];
    auto it = sec.index.find(plat::majuscules1252(cle));
    if (it == sec.index.end()) return ecrire(s, cle, item, err);
    if (!plat::DocumentProfil::verifierValeur(item, err)) return false;
    std::string& v = sec.cles[it->second].valeur;
    const std::string_view lue = ValeurLue(v);
    if (lue.empty()) {
      v = item;
      return true;
    }
    // The list continues the value as the reader sees it.
    if (lue.size() != v.size()) v = std::string(lue);
    v += '+';
    v += item;
    return true;
  }

  std::string serialiser() const {
    std::size_t total = 0;
    for (const Section& s : sections_) {
      total += s.nom.size() + 6;
      for (const Cle& c : s.cles) total += c.nom.size() + c.valeur.size() + 3;
    }
    std::string octets;
    octets.reserve(total);
    for (const Section& s : sections_) {
      if (!octets.empty()) octets += "\r\n";
      octets += '[';
      octets += s.nom;
      octets += "]\r\n";
      for (const Cle& c : s.cles) {
        octets += c.nom;
        octets += '=';
        octets += c.valeur;
        octets += "\r\n";
      }
    }
    return octets;
  }

 private:
  struct Cle {
    std::string nom;     // as first spelled
    std::string valeur;  // as written
  };
  struct Section {
    std::string nom;                                     // as first spelled
    std::vector<Cle> cles;                               // in order
    std::unordered_map<std::string, std::size_t> index;  // folded name -> cles
  };
  std::vector<Section> sections_;
  std::unordered_map<std::string, std::size_t> index_;  // folded name -> sections_
};

// Builds the ".par" document from the parsed tree.
class Convertisseur {
 public:
  bool convertir(const pugi::xml_node& racine, std::string* err) {
    for (pugi::xml_node s : racine.children()) {
      if (s.type() != pugi::node_element) continue;
      const std::string section = NomDe(s);
      bool groupe = false;
      for (pugi::xml_node c : s.children()) {
        if (c.type() == pugi::node_element && c.first_attribute()) groupe = true;
      }
      // A section exists once its element is met, keys or not (an index of a
      // numbered group exists when its header is present).
      std::size_t courante = 0;
      const bool simple = !groupe && !section.empty();
      if (simple && !par_.section(section, &courante, err)) return false;
      for (pugi::xml_node c : s.children()) {
        if (c.type() != pugi::node_element) continue;
        if (c.first_attribute()) {
          if (!sectionNumerotee(c, err)) return false;
        } else if (!section.empty()) {
          // Inside a group, a key goes to the section of the group's name.
          if (!simple && !par_.section(section, &courante, err)) return false;
          if (!cle(courante, c, err)) return false;
        }
      }
    }
    return true;
  }

  std::string octets() const { return par_.serialiser(); }

 private:
  // A key element: its text, then its list items.
  bool cle(std::size_t section, const pugi::xml_node& n, std::string* err) {
    const std::string nom = NomDe(n);
    if (nom.empty()) return true;
    if (!par_.ecrire(section, nom, TexteNoeud(n), err)) return false;
    for (pugi::xml_node e : n.children()) {
      if (EstElementListe(e) && !par_.ajouter(section, nom, TexteNoeud(e), err)) return false;
    }
    return true;
  }

  // An element with an attribute: the numbered section "<name>_<id>", or
  // "<name>_<attribute>_<value>" for another attribute.
  bool sectionNumerotee(const pugi::xml_node& n, std::string* err) {
    pugi::xml_attribute a = n.attribute("id");
    std::string nom(NomDepuisElementXml(n.name()));
    nom += '_';
    if (!a) {
      a = n.first_attribute();
      nom += NomDepuisElementXml(a.name());
      nom += '_';
    }
    nom += plat::utf8VersCp1252(a.value());
    nom = std::string(Rogner(nom));
    std::size_t section = 0;
    if (!par_.section(nom, &section, err)) return false;
    std::string derniere;
    for (pugi::xml_node c : n.children()) {
      if (c.type() != pugi::node_element) continue;
      if (EstElementListe(c)) {
        if (!derniere.empty() && !par_.ajouter(section, derniere, TexteNoeud(c), err)) return false;
        continue;
      }
      if (!cle(section, c, err)) return false;
      derniere = NomDe(c);
    }
    return true;
  }

  ParEnMemoire par_;
};

// ---- Files -----------------------------------------------------------------------------------

std::string NomFichier(std::string_view chemin) {
  std::size_t p = chemin.find_last_of("/\\");
  return std::string(p == std::string_view::npos ? chemin : chemin.substr(p + 1));
}

// Writes |contenu| atomically and tells the directory index about a new file.
bool Remplacer(const std::string& chemin, std::string_view contenu, std::string* err) {
  const bool nouveau = !plat::existeFichier(chemin);
  if (!plat::remplacerFichier(chemin, contenu, err)) return false;
  if (nouveau) NoterCreationFichier(chemin);
  return true;
}

// The shortest element, "<a/>", gives the most ".par" bytes: "[a]", a line
// end and a blank line. So an accepted document always gives a ".par" file
// the profile reader reads.
static_assert(kXmlImportOctetsMax * 2 <= plat::kProfilOctetsMax);

// Why a document of |taille| bytes is refused.
std::string TexteTropVolumineux(uint64_t taille) {
  return "document trop volumineux : " + std::to_string(taille) + " octets (au plus " +
         std::to_string(kXmlImportOctetsMax) + ")";
}

bool LireXml(std::string_view cheminXml, std::string* contenu, std::string* err) {
  if (!plat::existeFichier(cheminXml)) {
    if (err) *err = "Fichier XML absent : " + std::string(cheminXml);
    return false;
  }
  std::string detail;
  // Measured before it is read: an oversized document is never loaded.
  int64_t taille = 0;
  if (plat::tailleFichier(cheminXml, &taille, &detail) &&
      static_cast<uint64_t>(taille) > kXmlImportOctetsMax) {
    if (err)
      *err = "Fichier XML " + NomFichier(cheminXml) + plat::chaine(" refusé : "_w) +
             TexteTropVolumineux(static_cast<uint64_t>(taille));
    return false;
  }
  if (!plat::lireFichier(cheminXml, contenu, &detail)) {
    if (err) *err = "Lecture de " + std::string(cheminXml) + " impossible : " + detail;
    return false;
  }
  return true;
}

}  // namespace

// ---- Names ---------------------------------------------------------------------------------

std::string NomElementXml(std::string_view nom) {
  if (nom.empty()) return std::string(kNomVide);
  std::string out;
  for (std::size_t i = 0; i < nom.size(); ++i) {
    const char32_t cp = PointDe1252(static_cast<unsigned char>(nom[i]));
    const bool lisible = i == 0 ? DebutNomXml(cp) : SuiteNomXml(cp);
    // An "_" that would read back as an escape, or as the empty name.
    const bool ambigu = nom[i] == '_' && (DebutEchappe(nom, i) || (i == 0 && nom == kNomVide));
    if (lisible && !ambigu) {
      out += nom[i];
    } else {
      AjouterEchappe(&out, cp);
    }
  }
  return out;
}

std::string NomDepuisElementXml(std::string_view element) {
  if (element == kNomVide) return {};
  std::string utf8;
  std::string out;
  auto vider = [&] {
    out += plat::utf8VersCp1252(utf8);
    utf8.clear();
  };
  for (std::size_t i = 0; i < element.size();) {
    char32_t cp;
    if (SequenceEchappee(element.substr(i), &cp)) {
      vider();
      out += OctetDePoint(cp);
      i += 7;
    } else {
      utf8 += element[i++];
    }
  }
  vider();
  return out;
}

std::string CheminXmlDe(std::string_view cheminPar) {
  if (cheminPar.size() < 4) return {};
  std::string r(cheminPar.substr(0, cheminPar.size() - 4));
  return r + ".xml";
}

std::string CheminParDe(std::string_view cheminXml) {
  if (cheminXml.size() < 4) return {};
  std::string r(cheminXml.substr(0, cheminXml.size() - 4));
  return r + ".par";
}

// ---- In-memory conversions --------------------------------------------------------------------

std::string ParVersXml(std::string_view par, std::string_view nomFichier) {
  std::string x(kDeclarationXml);
  x += kFinLigne;
  const std::string racine = NomElementXml(nomFichier);
  x += "<" + racine + ">";
  x += kFinLigne;

  std::string fermeture;  // end tag of the open section, empty when none
  std::string groupe;     // base of the open group (numbered sections), empty when none
  bool dansGroupe = false, numerotee = false, dansSection = false;
  auto fermerSection = [&] {
    if (!fermeture.empty()) x += "</" + fermeture + ">" + std::string(kFinLigne);
    fermeture.clear();
    dansSection = false;
  };
  auto fermerGroupe = [&] {
    if (dansGroupe) x += "</" + NomElementXml(groupe) + "s>" + std::string(kFinLigne);
    dansGroupe = false;
    groupe.clear();
  };

  std::size_t debut = 0;
  while (debut < par.size()) {
    std::size_t fin = par.find('\n', debut);
    if (fin == std::string_view::npos) fin = par.size();
    std::string_view ligne = par.substr(debut, fin - debut);
    debut = fin + 1;
    if (!ligne.empty() && ligne.back() == '\r') ligne.remove_suffix(1);
    const std::string_view t = Rogner(ligne);
    if (t.empty()) continue;
    const std::size_t crochet = t.find(']');
    if (t.front() == '[' && crochet != std::string_view::npos) {
      fermerSection();
      const std::string_view nom = Rogner(t.substr(1, crochet - 1));
      std::string_view base, numero;
      numerotee = SectionNumerotee(nom, &base, &numero);
      if (numerotee) {
        if (dansGroupe && groupe != base) fermerGroupe();
        if (!dansGroupe) {
          groupe = std::string(base);
          dansGroupe = true;
          x += "<" + NomElementXml(base) + "s>" + std::string(kFinLigne);
        }
        fermeture = NomElementXml(base);
        x += "<" + fermeture + " id=\"" + EchapperTexte(numero) + "\">" + std::string(kFinLigne);
        dansSection = true;
      } else {
        fermerGroupe();
        if (!nom.empty()) {
          fermeture = NomElementXml(nom);
          x += "<" + fermeture + ">" + std::string(kFinLigne);
          dansSection = true;
        }
      }
      continue;
    }
    const std::size_t egal = ligne.find('=');
    if (!dansSection || t.front() == ';' || egal == std::string_view::npos) continue;
    const std::string_view cle = Rogner(ligne.substr(0, egal));
    if (cle.empty()) continue;
    // Inside a numbered section "element" would read back as a list item.
    const std::string nomCle = numerotee && cle == kElementListe
                                   ? "_x0065_" + std::string(kElementListe.substr(1))
                                   : NomElementXml(cle);
    x += "<" + nomCle + ">" + EchapperTexte(ligne.substr(egal + 1)) + "</" + nomCle + ">";
    x += kFinLigne;
  }
  fermerSection();
  fermerGroupe();
  x += "</" + racine + ">";
  x += kFinLigne;
  return x;
}

bool XmlVersPar(std::string_view xml, std::string* par, std::string* racine, std::string* err) {
  if (xml.size() > kXmlImportOctetsMax) {
    if (err) *err = TexteTropVolumineux(xml.size());
    return false;
  }
  pugi::xml_document doc;
  pugi::xml_node noeud;
  if (!Analyser(xml, &doc, &noeud, err)) return false;
  Convertisseur c;
  if (!c.convertir(noeud, err)) return false;
  if (par) *par = c.octets();
  if (racine) *racine = NomDepuisElementXml(noeud.name());
  return true;
}

bool RacineXml(std::string_view xml, std::string* racine, std::string* err) {
  pugi::xml_document doc;
  pugi::xml_node noeud;
  if (!Analyser(xml, &doc, &noeud, err)) return false;
  if (racine) *racine = NomDepuisElementXml(noeud.name());
  return true;
}

// ---- Files -----------------------------------------------------------------------------------

bool ExporterXml(std::string_view cheminPar, std::string* err) {
  const std::string cheminXml = CheminXmlDe(cheminPar);
  if (cheminXml.empty() || !plat::existeFichier(cheminPar)) {
    if (err) *err = "Fichier absent : " + std::string(cheminPar);
    return false;
  }
  std::string par, detail;
  const std::string reel = plat::resoudreChemin(cheminPar);
  if (!plat::lireFichier(reel, &par, &detail)) {
    if (err) *err = "Lecture de " + reel + " impossible : " + detail;
    return false;
  }
  // Beside the file as it is named on disk, so a caller finds "Erreurs.xml".
  if (!Remplacer(CheminXmlDe(reel), ParVersXml(par, NomFichier(reel)), &detail)) {
    if (err) *err = plat::chaine("Écriture de "_w) + cheminXml + " impossible : " + detail;
    return false;
  }
  return true;
}

bool ImporterXmlVers(std::string_view cheminXml, std::string_view cheminPar, std::string* err) {
  std::string xml, par, detail;
  if (!LireXml(cheminXml, &xml, err)) return false;
  if (!XmlVersPar(xml, &par, nullptr, &detail)) {
    if (err) *err = "Fichier XML " + NomFichier(cheminXml) + plat::chaine(" refusé : "_w) + detail;
    return false;
  }
  if (!Remplacer(std::string(cheminPar), par, &detail)) {
    if (err)
      *err = plat::chaine("Écriture de "_w) + std::string(cheminPar) + " impossible : " + detail;
    return false;
  }
  return true;
}

bool ImporterXml(std::string_view cheminXml, std::string* err) {
  const std::string cheminPar = CheminParDe(cheminXml);
  if (cheminPar.empty()) {
    if (err) *err = "Fichier XML absent : " + std::string(cheminXml);
    return false;
  }
  return ImporterXmlVers(cheminXml, cheminPar, err);
}

bool NomRacineXml(std::string_view cheminXml, std::string* racine, std::string* err) {
  std::string xml, detail;
  if (!LireXml(cheminXml, &xml, err)) return false;
  if (!RacineXml(xml, racine, &detail)) {
    if (err) *err = "Fichier XML " + NomFichier(cheminXml) + plat::chaine(" refusé : "_w) + detail;
    return false;
  }
  return true;
}

bool ImporterEntreeXml(std::string_view cheminPar, std::string* err) {
  if (!FluxXml()) return true;
  const std::string cheminXml = CheminXmlDe(cheminPar);
  if (cheminXml.empty() || !plat::existeFichier(cheminXml)) return true;
  if (!ImporterXmlVers(cheminXml, cheminPar, err)) return false;
  const std::string reel = plat::resoudreChemin(cheminXml);
  std::string detail;
  if (!plat::supprimerFichier(reel, &detail)) {
    if (err) *err = "Suppression de " + reel + " impossible : " + detail;
    return false;
  }
  NoterSuppressionFichier(reel);
  return true;
}

void InstallerEchangesXml() {
  InstallerMiroirXml(&ExporterXml);
}

}  // namespace qv
