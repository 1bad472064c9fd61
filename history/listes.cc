// listes.cc - building the history lists from the descriptors.
//
// Map: the commands' rows; search criteria; payment and claim-report lines;
// the lists of each kind and variant; the cache refresh; glyphs and legends.
#include "history/listes.h"

#include <algorithm>
#include <array>

#include "cards/insc.h"
#include "core/config.h"
#include "invoicing/cache.h"
#include "invoicing/ligne_historique.h"
#include "invoicing/listage.h"
#include "invoicing/noms_dossier.h"
#include "logs/marqueurs.h"
#include "platform/fichiers.h"
#include "platform/texte.h"

namespace qv {

using namespace plat::litteraux;

namespace {

// ---- The commands' rows ----------------------------------------------------------------------

using G = GenreHistorique;
using V = VarianteHistorique;
using D = DossierHistorique;

constexpr std::string_view kStatutEdite = "Historique édité"_w;
constexpr std::string_view kTitre100 = "Edition de l'historique des Factures";
constexpr std::string_view kTitre105 = "Edition de l'historique court des Factures";
constexpr std::string_view kStatut105 = "Historique court édité"_w;
constexpr std::string_view kTitre7100 = "Edition de l'historique filtré des Factures"_w;
constexpr std::string_view kStatut7100 = "Historique filtré édité"_w;
constexpr std::string_view kTitre8100 = "Edition de l'historique des Factures en erreur";
constexpr std::string_view kStatut8100 = "Historique des factures en erreur édité"_w;
constexpr std::string_view kTitre101 = "Edition de l'historique des Factures épurées"_w;
constexpr std::string_view kTitre104 = "Edition de l'historique des lots";
constexpr std::string_view kTitre9105 = "Edition de l'historique des lots épurés"_w;
constexpr std::string_view kTitre109 = "Edition de l'historique des paiements";
constexpr std::string_view kTitre8109 = "Edition de l'historique des paiements ponctuels";
constexpr std::string_view kTitre9109 = "Edition de l'historique des paiements non rapprochés"_w;
constexpr std::string_view kTitre6109 = "Edition de l'historique des rapports de réclamation"_w;

// Each row ties a command number to its caption, kind, variant, folder, menu name, a one-letter
// code and the status text used after editing. FicheHistoriqueDe searches these rows one by one.
const FicheHistorique kFiches[] = {
    {100, kTitre100, G::Factures, V::Complete, D::Factures, "HISTFMenu", 'H', kStatutEdite},
    {101, kTitre101, G::Factures, V::Epuree, D::FacturesEpurees, "HISTFMenu", 'H', kStatutEdite},
    {104, kTitre104, G::Lots, V::Complete, D::Lots, "HISTLMenu", 'I', kStatutEdite},
    {105, kTitre105, G::Factures, V::Courte, D::Factures, "HISTSMenu", 'H', kStatut105},
    {109, kTitre109, G::Paiements, V::Complete, D::Reception, "HISTLMenu", 'H', kStatutEdite},
    {6109, kTitre6109, G::Rapports, V::Complete, D::Rapports, "HISTRAPMenu", 'H', kStatutEdite},
    {7100, kTitre7100, G::Factures, V::Filtree, D::Factures, "HISTSMenu", 'H', kStatut7100},
    {8100, kTitre8100, G::Factures, V::Erreurs, D::Factures, "HISTSMenu", 'H', kStatut8100},
    {8109, kTitre8109, G::Paiements, V::Courte, D::Reception, "HISTLMenu", 'H', kStatutEdite},
    {9105, kTitre9105, G::Lots, V::Complete, D::LotsEpures, "HISTLMenu", 'I', kStatutEdite},
    {9109, kTitre9109, G::Paiements, V::Erreurs, D::Reception, "HISTLMenu", 'H', kStatutEdite},
};

constexpr std::string_view kEnteteFactures =
    " N°               Etat           Date        Nom     Prénom                     "_w
    "         Mont. facturé      Date(s) d'envoi                      Opération(s)"_w;
constexpr std::string_view kEnteteLots =
    " N°                               Date           Commentaires"_w;
constexpr std::string_view kEntetePaiements =
    " N°                                  Date                     Référence de virem"_w
    "ent                                                                 Emetteur    "_w
    "               Montants / Erreurs"_w;
constexpr std::string_view kEnteteRapports =
    " N°                               Date           Facture            Informations"_w;

// ---- Small readers
// -------------------------------------------------------------------------------

std::string Val(const plat::DocumentProfil& d, std::string_view section, std::string_view cle) {
  // A missing section or key reads as "", so the callers' tests treat absent and empty alike.
  const std::string* v = d.valeur(section, cle);
  return v ? *v : std::string();
}

// Appends the three tab bytes: the marker, the tab code and the raw position byte given by the
// caller, such as 'B' or '\xB6'.
void Tab(std::string* s, char position) {
  s->push_back(static_cast<char>(kOctetMarqueur));
  s->push_back(static_cast<char>(marqueur::kTab));
  s->push_back(position);
}

bool Chiffres(std::string_view t) {
  // Empty text does not count as digits, so DateIso rejects an empty date.
  return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// YYYYMMDD of a date written YYYYMMDD..., DD/MM/YYYY or DD/MM/YY; "" else.
std::string DateIso(std::string_view t) {
  // "20240305xyz" gives "20240305", "05/03/2024" gives "20240305" and "05/03/24" gives "20240305"
  // through the "20" prefix. "05/03/2024 10:00" gives "" because its year part is longer than four
  // characters, and so does any text shorter than eight characters.
  if (t.size() >= 8 && Chiffres(t.substr(0, 8))) return std::string(t.substr(0, 8));
  if (t.size() >= 8 && t[2] == '/' && t[5] == '/') {
    std::string a(t.substr(6));
    if (a.size() == 2) a = "20" + a;
    if (a.size() != 4) return {};
    std::string r = a + std::string(t.substr(3, 2)) + std::string(t.substr(0, 2));
    return Chiffres(r) ? r : std::string();
  }
  return {};
}

// DD/MM/YYYY (or DD/MM/YY with |court|) of YYYYMMDD...; the text itself when it is no date.
std::string DateAffichee(std::string_view t, bool court) {
  // "20240305" shows as "05/03/2024", or as "05/03/24" with court. Text that does not start with
  // eight digits is returned unchanged.
  if (t.size() < 8 || !Chiffres(t.substr(0, 8))) return std::string(t);
  return std::string(t.substr(6, 2)) + "/" + std::string(t.substr(4, 2)) + "/" +
         std::string(t.substr(court ? 2 : 0, court ? 2 : 4));
}

// Days since 1970-01-01 of YYYYMMDD.
long long JoursDe(std::string_view iso) {
  // std::stoi throws on non-digits, so callers pass only the output of DateIso. Traced for
  // "19700101": a = 1969, ere = 4, ae = 369, ja = 306, je = 135080, and 4 × 146097 + 135080 −
  // 719468 = 0.
  int a = std::stoi(std::string(iso.substr(0, 4)));
  const int m = std::stoi(std::string(iso.substr(4, 2)));
  const int j = std::stoi(std::string(iso.substr(6, 2)));
  // Counting years from March puts February's leap day at the end of each year. Each 400-year era
  // holds 146097 days, and the 719468 offset makes 1970-01-01 day 0.
  a -= m <= 2;
  const long long ere = (a >= 0 ? a : a - 399) / 400;
  const unsigned ae = static_cast<unsigned>(a - ere * 400);
  const unsigned ja = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(j) - 1;
  const unsigned je = ae * 365 + ae / 4 - ae / 100 + ja;
  return ere * 146097 + static_cast<long long>(je) - 719468;
}

// Empty text gives no field; otherwise n separators give n + 1 fields, empty ones included, so
// "a++b" gives {"a", "", "b"}.
std::vector<std::string> Decouper(std::string_view t, char sep) {
  std::vector<std::string> r;
  if (t.empty()) return r;
  std::size_t d = 0;
  for (;;) {
    const std::size_t f = t.find(sep, d);
    r.emplace_back(t.substr(d, f == std::string_view::npos ? std::string_view::npos : f - d));
    if (f == std::string_view::npos) break;
    d = f + 1;
  }
  return r;
}

// The descriptors "*.<ext>" of |dossier| in byte order of their names.
std::vector<std::string> Descripteurs(const std::string& racine, std::string_view ext) {
  // Names equal to DIR or CACHE (any case) are dropped. std::sort on strings compares chars
  // through char_traits, which compares them as unsigned bytes, so the order is byte order.
  std::vector<std::string> noms = plat::listerFichiers(racine, "*." + std::string(ext));
  std::erase_if(noms, [](const std::string& n) {
    return plat::egalSansCasse(n, "DIR") || plat::egalSansCasse(n, "CACHE");
  });
  std::sort(noms.begin(), noms.end());
  return noms;
}

// "?" on either side matches any character.
bool CommencePar(std::string_view texte, std::string_view debut) {
  // CommencePar("DUPONT", "DU?O") is true, and a text shorter than the beginning is always false.
  if (texte.size() < debut.size()) return false;
  for (std::size_t i = 0; i < debut.size(); ++i)
    if (texte[i] != debut[i] && texte[i] != '?' && debut[i] != '?') return false;
  return true;
}

// The name criterion on an Info text: up to its first marker, at most 40
// characters, trailing blanks removed, begins with the entry ("?" either side
// matches any character).
bool NomPasse(std::string_view info, std::string_view nom) {
  // find returns npos without a marker, and the min then keeps the whole text.
  info = info.substr(0, std::min(info.find(static_cast<char>(kOctetMarqueur)), info.size()));
  if (info.size() > 40) info = info.substr(0, 40);
  while (!info.empty() && info.back() == ' ') info.remove_suffix(1);
  return CommencePar(info, nom);
}

bool DansIntervalle(const std::string& iso, const std::pair<std::string, std::string>& p) {
  // Fixed-width YYYYMMDD strings compare in date order, so both bounds are inclusive string
  // comparisons; an empty date never passes.
  return !iso.empty() && iso >= p.first && iso <= p.second;
}

}  // namespace

std::span<const FicheHistorique> FichesHistorique() {
  return kFiches;
}

const FicheHistorique* FicheHistoriqueDe(int commande) {
  // Returns nullptr for a command that has no row.
  for (const FicheHistorique& f : kFiches)
    if (f.commande == commande) return &f;
  return nullptr;
}

std::string_view ExtensionHistorique(GenreHistorique g) {
  switch (g) {
    case G::Factures:
      return "hif";
    case G::Lots:
      return "hil";
    case G::Paiements:
      return "hip";
    case G::Rapports:
      return "hir";
  }
  // An out-of-range kind value gets an empty extension.
  return "";
}

std::string_view EnteteHistorique(GenreHistorique g) {
  switch (g) {
    case G::Factures:
      return kEnteteFactures;
    case G::Lots:
      return kEnteteLots;
    case G::Paiements:
      return kEntetePaiements;
    case G::Rapports:
      return kEnteteRapports;
  }
  return "";
}

std::string CheminDossierHistorique(DossierHistorique d) {
  switch (d) {
    case D::Factures:
      return RepertoireTravail("FSE");
    case D::FacturesEpurees:
      // Purged folders use the same working path with "bak" appended.
      return RepertoireTravail("FSE") + "bak";
    case D::Lots:
      return RepertoireTravail("Lots");
    case D::LotsEpures:
      return RepertoireTravail("Lots") + "bak";
    case D::Reception:
      return RepertoireTravail("Réception"_w);
    case D::Rapports:
      return RepertoireTravail("Rapports");
  }
  return {};
}

std::string DateIsoHistorique(std::string_view t) {
  return DateIso(t);
}

// ---- Search
// --------------------------------------------------------------------------------------

bool CriteresRecherche::vide() const {
  // A depuis of 0 means no period criterion; every other criterion counts as present when it is
  // set.
  return !nom && !dateNaissance && !nirAssure && !nirBeneficiaire && !regimeCaisseCentre &&
         !dateFacture && depuis == 0 && !codeSaisi && !codeRemplacement && !dateActe;
}

bool FacturePasse(const plat::DocumentProfil& d, std::string_view numero,
                  const CriteresRecherche& c, std::string_view aujourdhui) {
  // Each criterion that is set can reject the invoice on its own, so an invoice passes only when
  // all set criteria pass.
  if (c.nom && !NomPasse(Val(d, numero, "Info"), *c.nom)) return false;
  if (c.dateNaissance &&
      DateIso(Val(d, "Beneficiaire", "Date_de_naissance")) != DateIso(*c.dateNaissance))
    return false;
  if (c.nirAssure) {
    const std::string v = Val(d, "Assure", "Numero");
    // Passes when the entered number begins with the stored one; an empty stored number always
    // fails.
    if (v.empty() || !c.nirAssure->starts_with(v)) return false;
  }
  if (c.nirBeneficiaire) {
    const std::string v = Val(d, "Beneficiaire", "Numero_individuel");
    if (v.empty() || !c.nirBeneficiaire->starts_with(v)) return false;
  }
  if (c.regimeCaisseCentre) {
    // The grouping key opens with the regime, fund and centre codes.
    const std::string fse = Val(d, numero, "RegroupFSE"), dre = Val(d, numero, "RegroupDRE");
    // Either of the two grouping keys may carry the prefix.
    if (!fse.starts_with(*c.regimeCaisseCentre) && !dre.starts_with(*c.regimeCaisseCentre))
      return false;
  }
  const std::string date = DateIso(Val(d, numero, "Date"));
  if (c.dateFacture && !DansIntervalle(date, *c.dateFacture)) return false;
  // depuis indexes kJoursDepuis, and an index outside the table applies no period test. An invoice
  // dated yesterday has ecart 1. A missing date, a future date (negative gap) or a gap reaching
  // the table's value fails.
  if (c.depuis > 0 && c.depuis < static_cast<int>(std::size(kJoursDepuis))) {
    if (date.empty() || DateIso(aujourdhui).empty()) return false;
    const long long ecart = JoursDe(DateIso(aujourdhui)) - JoursDe(date);
    if (ecart < 0 || ecart >= kJoursDepuis[c.depuis]) return false;
  }
  if (c.codeSaisi) {
    // The entered code may appear anywhere inside either the refined code or the plain code.
    const std::string a = Val(d, "Prestation", "Code_affine"), b = Val(d, "Prestation", "Code");
    if (a.find(*c.codeSaisi) == std::string::npos && b.find(*c.codeSaisi) == std::string::npos)
      return false;
  }
  if (c.codeRemplacement &&
      Val(d, "Prestation", "Code").find(*c.codeRemplacement) == std::string::npos)
    return false;
  if (c.dateActe) {
    bool une = false;
    // The act dates are '+'-separated, and one date inside the interval is enough.
    for (const std::string& a : Decouper(Val(d, "Prestation", "Date"), '+'))
      une = une || DansIntervalle(DateIso(a), *c.dateActe);
    if (!une) return false;
  }
  return true;
}

std::string TitreRecherche(const CriteresRecherche& c) {
  // Only five criteria are named. Each one adds its label followed by ", ", and the last separator
  // is kept.
  std::string t(plat::chaine("Edition d'historique trié par : "_w));
  if (c.nom) t += "nom de patient, ";
  if (c.dateFacture) t += "date, ";
  if (c.depuis > 0) t += "période, "_w;
  if (c.codeSaisi) t += "code d'acte saisi, ";
  if (c.codeRemplacement) t += "code d'acte remplacé, "_w;
  return t;
}

// ---- Payment and claim-report lines ------------------------------------------------------------

std::string EntreePaiement(const plat::DocumentProfil& d, std::string_view section,
                           std::string_view filtre) {
  // The line starts with the section name and two blanks. The date, the transfer and the info each
  // come after their own tab, and only when present.
  std::string l(section);
  l += "  ";
  const std::string date = Val(d, section, "Date");
  if (!date.empty()) {
    Tab(&l, 'B');
    l += DateAffichee(date, true);
  }
  const std::string virement = Val(d, section, "Virement");
  if (!virement.empty()) {
    Tab(&l, '\\');
    l += virement;
  }
  std::string info = Val(d, section, "Info");
  if (!info.empty()) {
    const std::size_t m = info.find(static_cast<char>(kOctetMarqueur));
    // When the info has a byte two places after its first marker, that byte is replaced by '4'.
    if (m != std::string::npos && m + 2 < info.size()) info[m + 2] = '4';
    Tab(&l, '\xB6');
    l += info;
  }
  // Elements of Liste and Identification are matched by position. The k-th identification belongs
  // to the k-th element, and elements beyond the identifications get no identification columns.
  const std::vector<std::string> liste = Decouper(Val(d, section, "Liste"), '+');
  const std::vector<std::string> ident = Decouper(Val(d, section, "Identification"), '+');
  std::string details;
  for (std::size_t k = 0; k < liste.size(); ++k) {
    const std::string& e = liste[k];
    // A filter keeps only elements that begin with it exactly. With a filter and no element kept,
    // the whole payment is left out.
    if (!filtre.empty() && !e.starts_with(filtre)) continue;
    std::string dl;
    Tab(&dl, '&');
    dl += "\xFF\xA8";
    Tab(&dl, ',');
    // The element's first nine characters go here. The characters from index 11 on fill the last
    // column, so those at indexes 9 and 10 are not shown.
    dl += e.substr(0, 9);
    if (k < ident.size()) {
      // Fields separated by "/" (or blanks in our own payments), each with a
      // two-character tag that is not shown.
      std::vector<std::string> champs =
          Decouper(ident[k], ident[k].find('/') != std::string::npos ? '/' : ' ');
      // After the two-character tag is dropped, a field of two characters or fewer becomes empty.
      for (std::string& ch : champs) ch = ch.size() > 2 ? ch.substr(2) : std::string();
      auto champ = [&](std::size_t i) { return i < champs.size() ? champs[i] : std::string(); };
      Tab(&dl, 'B');
      // A six-character first field is split into pairs, so "240305" shows as "24/03/05".
      dl += champ(0).size() == 6
                ? champ(0).substr(0, 2) + "/" + champ(0).substr(2, 2) + "/" + champ(0).substr(4, 2)
                : champ(0);
      Tab(&dl, 'j');
      dl += champ(1);
      Tab(&dl, '\x92');
      // When the second field is empty and there are at least six fields, the sixth one replaces
      // the third.
      dl += champ(1).empty() && champs.size() >= 6 ? champ(5) : champ(2);
    }
    Tab(&dl, '\xD4');
    if (e.size() > 11) dl += e.substr(11);
    details += dl + "\n";
  }
  if (!filtre.empty() && details.empty()) return {};
  std::string r = l + "\n";
  // Each detail line ends with a feed and one more feed closes the block, so a payment with
  // details is followed by a blank line.
  if (!details.empty()) r += details + "\n";
  return r;
}

std::string LigneRapport(const plat::DocumentProfil& d, std::string_view section,
                         std::string_view numero) {
  std::string l(numero);
  l += "  ";
  const std::string erreur = Val(d, section, "Erreur"), envoi = Val(d, section, "Envoi"),
                    date = Val(d, section, "Date");
  // With no Erreur, an Envoi gives glyph 152, else a Date gives 160, else 132. An Erreur of "0"
  // gives 148 and any other value gives 150. The reports legend lists 160, 152, 148 and 150 with
  // the texts created, sent, acknowledged and in error.
  uint8_t g = 132;
  if (erreur.empty())
    g = !envoi.empty() ? 152 : !date.empty() ? 160 : 132;
  else
    g = erreur == "0" ? 148 : 150;
  // The glyph sits right after the number and its two blanks, as a marker byte followed by the
  // glyph byte.
  l.push_back(static_cast<char>(kOctetMarqueur));
  l.push_back(static_cast<char>(g));
  if (!date.empty()) {
    Tab(&l, ';');
    l += DateAffichee(date, false);
  }
  const std::string facture = Val(d, section, "Facture"), info = Val(d, section, "Info");
  if (!facture.empty()) {
    Tab(&l, 'N');
    l += facture;
  }
  if (!info.empty()) {
    Tab(&l, 'd');
    l += info;
  }
  return l;
}

// ---- Lists
// ---------------------------------------------------------------------------------------

std::string AujourdhuiHistorique() {
  return DateDuJour();
}

namespace {

// Lists every descriptor of |racine| with |entree|(document, file name) giving
// each one's lines ("" to leave it out).
template <class Entree>
void Parcourir(const std::string& racine, std::string_view ext, ListeHistorique* liste,
               Entree&& entree) {
  // An unreadable descriptor is parsed from empty bytes and is still handed to entree.
  const plat::LecteurDossier lecteur(racine);
  std::string octets;
  for (const std::string& nom : Descripteurs(racine, ext)) {
    if (!lecteur.lire(nom, &octets)) octets.clear();
    const std::string e = entree(plat::DocumentProfil::analyser(octets), nom);
    // An empty result leaves the descriptor out and does not count it.
    if (e.empty()) continue;
    liste->texte += e;
    ++liste->entrees;
  }
}

// The section of a payment history: the name between "File" and the extension.
std::string SectionPaiement(const std::string& nom) {
  // "File123.hip" gives "123" (the prefix test ignores case); a name without the prefix keeps its
  // base name.
  std::string s = nom.substr(0, nom.rfind('.'));
  if (s.size() >= 4 && plat::egalSansCasse(s.substr(0, 4), "File")) s = s.substr(4);
  return s;
}

// The value of |cle| in the first section of a descriptor's bytes, blanks
// trimmed: a quick look for the name search, which reads one key of many files.
std::string_view ValeurRapide(std::string_view octets, std::string_view cle) {
  // Lines before the first section header are searched too; the second header ends the search with
  // "".
  std::size_t p = 0;
  bool premiere = false;
  while (p < octets.size()) {
    std::size_t f = octets.find('\n', p);
    if (f == std::string_view::npos) f = octets.size();
    std::string_view l = octets.substr(p, f - p);
    p = f + 1;
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    if (!l.empty() && l.front() == '[') {
      if (premiere) return {};
      premiere = true;
      continue;
    }
    // The key must be followed directly by '=', and it is compared without regard to case.
    if (l.size() > cle.size() && l[cle.size()] == '=' &&
        plat::egalSansCasse(l.substr(0, cle.size()), cle)) {
      l.remove_prefix(cle.size() + 1);
      while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
      while (!l.empty() && (l.back() == ' ' || l.back() == '\t')) l.remove_suffix(1);
      // The returned view points into octets, so it must be used before those bytes are
      // overwritten.
      return l;
    }
  }
  return {};
}

// The entries of a cache whose line shows a name that passes.
std::string FiltrerCacheParNom(std::string_view cache, std::string_view nom, std::size_t* n) {
  static constexpr std::string_view kTabInfo = "\xFF\x80N";
  std::string r;
  std::size_t p = 0;
  // One entry is its line plus the following lines that start with the marker byte; the inner loop
  // moves the end past those lines.
  while (p < cache.size()) {
    // An entry: its line and the continuation lines that begin with 0xFF.
    std::size_t f = cache.find('\n', p);
    while (f != std::string_view::npos && f + 1 < cache.size() &&
           static_cast<unsigned char>(cache[f + 1]) == kOctetMarqueur)
      f = cache.find('\n', f + 1);
    const std::size_t fin = f == std::string_view::npos ? cache.size() : f + 1;
    const std::string_view entree = cache.substr(p, fin - p);
    const std::string_view ligne = entree.substr(0, entree.find('\n'));
    const std::size_t i = ligne.find(kTabInfo);
    // The name is read just after the kTabInfo bytes in the entry's first line only. Entries
    // without those bytes are dropped.
    if (i != std::string_view::npos && NomPasse(ligne.substr(i + kTabInfo.size()), nom)) {
      r.append(entree);
      // The count is not reset here; ConstruireListe resets the list, so the count starts at zero.
      ++*n;
    }
    p = fin;
  }
  return r;
}

bool ListeFactures(const FicheHistorique& f, const std::string& dossier,
                   const CriteresRecherche* criteres, ListeHistorique* liste) {
  const std::string racine = plat::resoudreChemin(dossier);
  const std::string aujourdhui = AujourdhuiHistorique();
  switch (f.variante) {
    case V::Complete:
    case V::Epuree: {
      // A failed listing fails the whole build; the listing's text, cache flag and count become
      // the list.
      Listage l;
      if (!ListerDossier(dossier, "hif", &l)) return false;
      liste->texte = std::move(l.texte);
      liste->depuisCache = l.depuisCache;
      liste->entrees = l.entrees;
      liste->titre = std::string(kTitreHistoriqueTrie);
      return true;
    }
    case V::Courte: {
      // By date: every descriptor of today, whatever its number.
      const std::string jour = DateIso(aujourdhui);
      Parcourir(racine, "hif", liste, [&](const plat::DocumentProfil& d, const std::string& nom) {
        const std::string n = NumeroDuNom(nom, SorteHistorique::Facture);
        if (n.empty() || DateIso(Val(d, n, "Date")) != jour) return std::string();
        return LigneHistorique(d, n, SorteHistorique::Facture) + "\n";
      });
      liste->titre = "Edition d'historique : Historique du jour";
      return true;
    }
    case V::Erreurs:
      Parcourir(racine, "hif", liste, [&](const plat::DocumentProfil& d, const std::string& nom) {
        const std::string n = NumeroDuNom(nom, SorteHistorique::Facture);
        // Only invoices that FactureEnErreur accepts are listed, in their error line form.
        if (n.empty() || !FactureEnErreur(d, n)) return std::string();
        return LigneHistorique(d, n, SorteHistorique::Facture, VarianteLigne::Erreur) + "\n";
      });
      liste->titre = "Edition d'historique : éléments en erreur"_w;
      return true;
    case V::Filtree: {
      const CriteresRecherche aucun;
      // A null criteria pointer behaves as empty criteria, which gives the unfiltered list with a
      // bare search title.
      const CriteresRecherche& c = criteres ? *criteres : aucun;
      liste->titre = TitreRecherche(c);
      CriteresRecherche autres = c;
      autres.nom.reset();
      if (c.nom && autres.vide()) {
        // The name alone: the cache's lines show it, else one light read of each descriptor.
        if (!CacheMarquePerime(dossier) && CacheCharger(dossier, &liste->texte)) {
          liste->texte = FiltrerCacheParNom(liste->texte, *c.nom, &liste->entrees);
          liste->depuisCache = true;
          return true;
        }
        // The text is cleared before the scan so nothing from the cache attempt remains.
        liste->texte.clear();
        const plat::LecteurDossier lecteur(racine);
        std::string octets;
        for (const std::string& nom : Descripteurs(racine, "hif")) {
          const std::string n = NumeroDuNom(nom, SorteHistorique::Facture);
          if (n.empty() || !lecteur.lire(nom, &octets)) continue;
          // A quick look at Info in the first section decides; only passing descriptors get a full
          // entry, which is appended as returned, with no extra feed.
          if (!NomPasse(ValeurRapide(octets, "Info"), *c.nom)) continue;
          std::string e = EntreeHistoriqueOctets(octets, n, SorteHistorique::Facture);
          liste->texte += e;
          ++liste->entrees;
        }
        return true;
      }
      // Any other criterion needs the full parse of each descriptor and FacturePasse.
      Parcourir(racine, "hif", liste, [&](const plat::DocumentProfil& d, const std::string& nom) {
        const std::string n = NumeroDuNom(nom, SorteHistorique::Facture);
        if (n.empty() || !FacturePasse(d, n, c, aujourdhui)) return std::string();
        return LigneHistorique(d, n, SorteHistorique::Facture) + "\n";
      });
      return true;
    }
  }
  return false;
}

}  // namespace

bool ConstruireListe(const FicheHistorique& f, const CriteresRecherche* criteres,
                     ListeHistorique* liste) {
  *liste = ListeHistorique{};
  const std::string dossier = CheminDossierHistorique(f.dossier);
  // A missing folder gives an empty list and counts as success.
  if (!plat::existeDossier(dossier)) return true;  // an empty list
  const std::string racine = plat::resoudreChemin(dossier);
  switch (f.genre) {
    case G::Factures:
      return ListeFactures(f, dossier, criteres, liste);
    case G::Lots: {
      Listage l;
      // The listing runs first, so its failure fails even the error variant, whose own list
      // ignores it.
      if (!ListerDossier(dossier, "hil", &l)) return false;
      if (f.variante == V::Erreurs) {
        Parcourir(racine, "hil", liste, [&](const plat::DocumentProfil& d, const std::string& nom) {
          const std::string n = NumeroDuNom(nom, SorteHistorique::Lot);
          const std::string e = Val(d, n, "Erreur");
          // Lots whose Erreur is present and does not start with '0' are listed.
          if (n.empty() || e.empty() || e[0] == '0') return std::string();
          return EntreeHistorique(d, n, SorteHistorique::Lot);
        });
        return true;
      }
      liste->texte = std::move(l.texte);
      liste->depuisCache = l.depuisCache;
      liste->entrees = l.entrees;
      return true;
    }
    case G::Paiements: {
      // The error variant keeps elements starting with nine '0's, the short one those starting
      // with nine '_'; the complete one keeps all.
      const std::string_view filtre = f.variante == V::Erreurs  ? std::string_view("000000000")
                                      : f.variante == V::Courte ? std::string_view("_________")
                                                                : std::string_view();
      // Only the unfiltered list may come from the cache.
      if (filtre.empty() && CacheCharger(dossier, &liste->texte)) {
        liste->depuisCache = true;
        return true;
      }
      liste->texte.clear();
      Parcourir(racine, "hip", liste, [&](const plat::DocumentProfil& d, const std::string& nom) {
        return EntreePaiement(d, SectionPaiement(nom), filtre);
      });
      // The cache is rewritten only for the unfiltered list, so the cached text is always the
      // whole list.
      if (filtre.empty()) (void)CacheEcrire(dossier, liste->texte);
      return true;
    }
    case G::Rapports:
      Parcourir(racine, "hir", liste, [&](const plat::DocumentProfil& d, const std::string& nom) {
        const std::string s = nom.substr(0, nom.rfind('.'));
        const std::string section = s.size() > 4 ? s.substr(4) : s;
        // The number is the five characters at indexes 27 to 31 when the name is at least 32
        // characters long; otherwise it is the section.
        const std::string numero = nom.size() >= 32 ? nom.substr(27, 5) : section;
        return LigneRapport(d, section, numero) + "\n";
      });
      return true;
  }
  return false;
}

bool ActualiserCache(GenreHistorique genre, std::string_view dossier) {
  // An existing cache must be abandoned first; if that fails, nothing is rebuilt and the result is
  // false.
  if (plat::existeFichier(CheminCache(dossier)) && !CacheAbandonner(dossier)) return false;
  const std::string d(dossier);
  // A missing folder counts as success.
  if (!plat::existeDossier(d)) return true;
  ListeHistorique l;
  if (genre == G::Factures || genre == G::Lots) {
    // For invoices and lots, the listing built here is not kept.
    Listage listage;
    (void)ListerDossier(d, ExtensionHistorique(genre), &listage);
  } else {
    const std::string racine = plat::resoudreChemin(d);
    Parcourir(racine, ExtensionHistorique(genre), &l,
              [&](const plat::DocumentProfil& doc, const std::string& nom) {
                if (genre == G::Paiements) return EntreePaiement(doc, SectionPaiement(nom));
                const std::string s = nom.substr(0, nom.rfind('.'));
                const std::string section = s.size() > 4 ? s.substr(4) : s;
                return LigneRapport(doc, section, nom.size() >= 32 ? nom.substr(27, 5) : section) +
                       "\n";
              });
    (void)CacheEcrire(d, l.texte);
  }
  // The stale mark is removed only after the rebuild.
  if (CacheMarquePerime(d)) (void)CacheRetirerMarque(d);
  return true;
}

// ---- Glyphs and legends
// ---------------------------------------------------------------------------

namespace {

// glyphe is the byte shown after the marker, code is the export code, and the two texts are the
// invoice and lot legends; an empty lot text means the state has no lot line.
struct EtatLegende {
  uint8_t glyphe;
  std::string_view code;
  std::string_view facture;
  std::string_view lot;
};

constexpr std::string_view kL160 =
    "Facture en préparation mode non sécurisé ou TLA (à reprendre en dégradé avant envoi ou à "_w
    "charger dans un TLA) - destruction autorisée par cet historique"_w;
constexpr std::string_view kL162 =
    "Facture en mode désynchronisé (à sécuriser avant envoi) - destruction autorisée par cet "_w
    "historique"_w;
constexpr std::string_view kL154 =
    "Facture finalisée en mode dégradé - destruction autorisée par cet historique"_w;
constexpr std::string_view kL163 =
    "Facture finalisée en mode sécurisé - destruction autorisée par cet historique"_w;
constexpr std::string_view kL156 = "Facture mise en lot - voir historique des lots";
constexpr std::string_view kL152 = "Facture envoyée par télétransmission - en attente des ARL"_w;
constexpr std::string_view kL148 = "Facture acquittée - ARL positif reçu"_w;
constexpr std::string_view kL158 =
    "Facture acquittée - ARL positif reçu - RSP positif reçu (paiement définitif)"_w;
constexpr std::string_view kL164 =
    "Facture acquittée - ARL positif reçu - RSP reçu (paiement partiel - anomalie en cours - en "_w
    "attente éventuelle d'un complément)"_w;
constexpr std::string_view kL159 =
    "Facture acquittée - ARL positif reçu - RSP négatif reçu (rejet définitif - une autre "_w
    "facture peut être refaite en remplacement)"_w;
constexpr std::string_view kL150 =
    "Facture en erreur de télétransmission - à recycler sous format papier ou en mode dégradé"_w;
constexpr std::string_view kLot154 = "Lot créé - à mettre en fichier"_w;
constexpr std::string_view kLot156 = "Lot mis en fichier - à télétransmettre"_w;
constexpr std::string_view kLot152 = "Lot envoyé par télétransmission - en attente des ARL"_w;
constexpr std::string_view kLot148 = "Lot acquitté - ARL reçu"_w;
constexpr std::string_view kLot150 =
    "Lot en erreur - voir historique des factures pour déterminer les éventuelles factures à "_w
    "recycler"_w;

// In the invoice legend's order.
const EtatLegende kEtats[] = {
    {160, "1", kL160, {}},      {162, "9", kL162, {}},      {154, "2", kL154, kLot154},
    {163, "10", kL163, {}},     {156, "3", kL156, kLot156}, {152, "4", kL152, kLot152},
    {148, "5", kL148, kLot148}, {158, "7", kL158, {}},      {164, "11", kL164, {}},
    {159, "8", kL159, {}},      {150, "6", kL150, kLot150},
};

constexpr std::string_view kIntroFactures =
    "Signification des codes de couleur dans l'historique des factures - FSE et / ou DRE sur 2 "
    "colonnes :+ +";
constexpr std::string_view kIntroLots =
    "Signification des codes de couleur dans l'historique des lots :+ +";
constexpr std::string_view kIntroRapports =
    "Signification des codes de couleur dans l'historique des rapports :+ +";
constexpr std::string_view kRapportCree = "Rapport créé"_w;
constexpr std::string_view kRapportEnvoye =
    "Rapport envoyé par télétransmission - en attente des ARL"_w;
constexpr std::string_view kRapportAcquitte = "Rapport acquitté - ARL reçu"_w;
constexpr std::string_view kFinLegende = " +Voir l'aide en ligne pour plus de détails...  "_w;

}  // namespace

// An unknown glyph exports as "0"; for example, glyph 148 exports as "5".
std::string_view CodeExportGlyphe(uint8_t glyphe) {
  for (const EtatLegende& e : kEtats)
    if (e.glyphe == glyphe) return e.code;
  return "0";
}

std::vector<std::string> LegendeHistorique(GenreHistorique g) {
  // Each '+' ends a legend line, so the " +" pieces become blank lines around the introduction and
  // before the closing text.
  std::string t = " +\xFF\xA8\xFF\x80&";
  auto etat = [&](uint8_t glyphe, std::string_view texte) {
    t += "\xFF";
    t.push_back(static_cast<char>(glyphe));
    t += "\xFF\x80&";
    t += texte;
    t += "+";
  };
  switch (g) {
    case G::Factures:
      t += kIntroFactures;
      for (const EtatLegende& e : kEtats) etat(e.glyphe, e.facture);
      break;
    case G::Lots:
      t += kIntroLots;
      // Lots show five states in this order, each with its lot text.
      for (uint8_t glyphe : {154, 156, 152, 148, 150})
        for (const EtatLegende& e : kEtats)
          if (e.glyphe == glyphe) etat(glyphe, e.lot);
      break;
    case G::Rapports:
    // Payments share the reports' legend.
    case G::Paiements:
      t += kIntroRapports;
      etat(160, kRapportCree);
      etat(152, kRapportEnvoye);
      etat(148, kRapportAcquitte);
      etat(150, "Rapport en erreur");
      break;
  }
  t += kFinLegende;
  return Decouper(t, '+');
}

}  // namespace qv
