// tampon.cc - group-and-field buffers: reading, searching, dumping, editing.
//
// Map: length encoding; positions; searching; labels and dump; editing (one
// replacement routine that every edit goes through, so the capacity check and
// the single move of the tail live in one place).
#include "sesam/tampon.h"

#include <cstdio>

#include "platform/texte.h"
#include "platform/ui.h"

namespace qv {

using namespace plat::litteraux;

namespace {

// The buffer dumps print every number as a long.
std::string formaterLong(const char* format, long a, long b = 0, long c = 0, long d = 0) {
  // Missing arguments default to 0, so a format may use fewer than four %ld.
  return plat::formater(format, a, b, c, d);
}

}  // namespace

// ---- Length encoding --------------------------------------------------------------

std::size_t TailleLongueur(uint64_t valeur) {
  // Below 0x80 the value is its own byte; above, one prefix byte plus the value's significant
  // bytes: 300 is 0x012C, two bytes, so 3.
  if (valeur < 0x80) return 1;
  std::size_t n = 0;
  for (uint64_t v = valeur; v != 0; v >>= 8) ++n;
  return n + 1;
}

void EcrireLongueur(uint64_t valeur, std::string* out) {
  if (valeur < 0x80) {
    out->push_back(static_cast<char>(valeur));
    return;
  }
  // n counts the value bytes only: for 129 n is 1, giving 0x81 0x81; for 300, 0x82 0x01 0x2C.
  const std::size_t n = TailleLongueur(valeur) - 1;
  out->push_back(static_cast<char>(0x80 + n));
  // Writes the n bytes most significant first, shifting by 8*(n-1) down to 0.
  for (std::size_t i = n; i > 0; --i) out->push_back(static_cast<char>(valeur >> (8 * (i - 1))));
}

bool LireLongueur(std::string_view t, std::size_t pos, std::size_t limite, uint64_t* valeur,
                  std::size_t* taille) {
  // The limit is clamped to the view, so a caller's larger limite can never let a read run past t.
  if (limite > t.size()) limite = t.size();
  if (pos >= limite) return false;
  const auto premier = static_cast<unsigned char>(t[pos]);
  if (premier < 0x80) {
    *valeur = premier;
    *taille = 1;
    return true;
  }
  const std::size_t n = premier & 0x7F;
  // n == 0 rejects 0x80 alone; the second test needs all n value bytes before limite. pos < limite
  // holds here, so limite - pos - 1 cannot wrap.
  if (n == 0 || n > limite - pos - 1) return false;
  uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // Leading zero bytes are harmless; a value past the limit can only grow.
    if (v > (UINT64_MAX >> 8)) return false;
    v = (v << 8) | static_cast<unsigned char>(t[pos + 1 + i]);
    // A length above limite could never fit in the bytes available, so it is refused as soon as
    // the partial value exceeds it.
    if (v > limite) return false;
  }
  *valeur = v;
  *taille = n + 1;
  return true;
}

// ---- Positions --------------------------------------------------------------------

bool LireGroupe(std::string_view t, std::size_t pos, GroupeLu* g) {
  // A group needs at least 3 bytes: 2 of identifier and 1 of length.
  if (pos > t.size() || t.size() - pos < 3) return false;
  uint64_t l = 0;
  std::size_t tl = 0;
  // The length may end anywhere inside the buffer; the next test checks that the field area it
  // announces fits in what remains.
  if (!LireLongueur(t, pos + 2, t.size(), &l, &tl)) return false;
  const std::size_t champs = pos + 2 + tl;
  // Example: bytes 00 01 02 01 41 give ident 1, L 2, champs 3, suivant 5; a declared L of 3 would
  // be refused here.
  if (l > t.size() - champs) return false;
  g->debut = pos;
  g->ident = static_cast<uint16_t>((static_cast<unsigned char>(t[pos]) << 8) |
                                   static_cast<unsigned char>(t[pos + 1]));
  g->tailleLongueur = tl;
  g->longueur = static_cast<std::size_t>(l);
  g->champs = champs;
  g->suivant = champs + g->longueur;
  return true;
}

bool LireChamp(std::string_view t, std::size_t pos, std::size_t fin, ChampLu* c) {
  if (fin > t.size()) fin = t.size();
  uint64_t l = 0;
  std::size_t tl = 0;
  if (!LireLongueur(t, pos, fin, &l, &tl)) return false;
  const std::size_t donnees = pos + tl;
  // The field's data must end by |fin|, the end of its group's field area, so a field cannot spill
  // into the next group.
  if (l > fin - donnees) return false;
  c->debut = pos;
  c->tailleLongueur = tl;
  c->longueur = static_cast<std::size_t>(l);
  c->donnees = donnees;
  c->suivant = donnees + c->longueur;
  return true;
}

// Walks the fields from the first; field 3 of a two-field group runs out of field area and returns
// false.
bool ChampDuGroupe(std::string_view t, const GroupeLu& g, int numero, ChampLu* c) {
  if (numero < 1) return false;
  std::size_t pos = g.champs;
  for (int n = 1;; ++n) {
    if (pos >= g.suivant) return false;
    if (!LireChamp(t, pos, g.suivant, c)) return false;
    if (n == numero) return true;
    pos = c->suivant;
  }
}

bool TamponValide(std::string_view t, std::size_t* fin) {
  std::size_t pos = 0;
  while (pos < t.size()) {
    GroupeLu g;
    bool bon = LireGroupe(t, pos, &g);
    // Reading each field against g.suivant means the walk can only end exactly at the end of the
    // area, or fail. When LireGroupe fails, bon stops the loop before the unset g is used.
    for (std::size_t p = g.champs; bon && p < g.suivant;) {
      ChampLu c;
      bon = LireChamp(t, p, g.suivant, &c);
      p = c.suivant;
    }
    if (!bon) {
      // The offset reported is the start of the group holding the fault, even when the fault is
      // one of its fields.
      if (fin) *fin = pos;
      return false;
    }
    pos = g.suivant;
  }
  if (fin) *fin = t.size();
  return true;
}

// ---- Searching --------------------------------------------------------------------

namespace {

// Walks the groups; |arret|(group) true stops and returns its offset.
// t.size() when the walk ends or meets a malformed group.
template <typename F>
std::size_t chercher(std::string_view t, F arret) {
  std::size_t pos = 0;
  GroupeLu g;
  // A malformed group ends the walk just as the end of the buffer does, so the callers cannot tell
  // "absent" from "unreadable after here".
  while (pos < t.size() && LireGroupe(t, pos, &g)) {
    if (arret(g)) return pos;
    pos = g.suivant;
  }
  return t.size();
}

}  // namespace

std::size_t PositionGroupe(std::string_view t, uint16_t ident, int occurrence) {
  if (occurrence < 1) return t.size();
  int vus = 0;
  // The match counter is incremented only when the identifier matches (short-circuit), so
  // occurrence 2 skips the first group with |ident|.
  return chercher(t, [&](const GroupeLu& g) { return g.ident == ident && ++vus == occurrence; });
}

int GroupeExiste(std::string_view t, uint16_t ident, int occurrence) {
  return PositionGroupe(t, ident, occurrence) < t.size() ? 1 : 0;
}

std::size_t PositionGroupeFamille(std::string_view t, uint16_t ident, int bloc, int occurrence) {
  // Refusing bloc <= 0 prevents a division by zero. With bloc 100, ident 1205 gives family 12,
  // matching identifiers 1200 to 1299.
  if (bloc <= 0 || occurrence < 1) return t.size();
  const int famille = ident / bloc;
  int vus = 0;
  return chercher(
      t, [&](const GroupeLu& g) { return g.ident / bloc == famille && ++vus == occurrence; });
}

int LireChampGroupe(std::string_view t, uint16_t ident, int occurrence, int numero, ChampLu* c) {
  const std::size_t pos = PositionGroupe(t, ident, occurrence);
  GroupeLu g;
  // PositionGroupe gives only an offset, so the group is read again for its field area.
  if (pos >= t.size() || !LireGroupe(t, pos, &g)) return 0;
  return ChampDuGroupe(t, g, numero, c) ? 1 : 0;
}

int LireDonneesChamp(std::string_view t, uint16_t ident, int occurrence, int numero,
                     std::string_view* donnees) {
  ChampLu c;
  if (!LireChampGroupe(t, ident, occurrence, numero, &c)) {
    *donnees = {};
    return 0;
  }
  *donnees = t.substr(c.donnees, c.longueur);
  return 1;
}

int LireChampNumerique(std::string_view t, uint16_t ident, int occurrence, int numero,
                       int64_t* valeur) {
  *valeur = 0;
  std::string_view d;
  if (!LireDonneesChamp(t, ident, occurrence, numero, &d)) return 0;
  // With at most 11 digits the value stays at most 99999999999, so the accumulation below cannot
  // overflow int64_t.
  if (d.empty() || d.size() > kChiffresNumeriqueMax) return 0;
  int64_t v = 0;
  for (char ch : d) {
    if (ch < '0' || ch > '9') return 0;
    v = v * 10 + (ch - '0');
  }
  *valeur = v;
  return 1;
}

// The third argument of |rappel| is the number of bytes from the group's offset to the end of the
// buffer, not the group's size.
bool ParcourirGroupes(std::string_view t,
                      const std::function<bool(uint16_t, std::size_t, std::size_t)>& rappel) {
  std::size_t pos = 0;
  GroupeLu g;
  while (pos < t.size()) {
    if (!LireGroupe(t, pos, &g)) return false;
    if (rappel(g.ident, pos, t.size() - pos)) return true;
    pos = g.suivant;
  }
  // True both when |rappel| stopped the walk and when the walk reached the end; false only for a
  // malformed group.
  return true;
}

// ---- Labels and dump ---------------------------------------------------------------

namespace {

// The |n|-th field of the buffer across groups: its group, its number in the
// group and the field. False when there is none.
bool niemeChamp(std::string_view t, int n, GroupeLu* g, int* numero, ChampLu* c) {
  if (n < 1) return false;
  int rang = 0;
  std::size_t pos = 0;
  while (pos < t.size() && LireGroupe(t, pos, g)) {
    int num = 0;
    // rang counts fields across the whole buffer and num within the current group: with groups of
    // 2 and 3 fields, n 4 is field 2 of the second group.
    for (std::size_t p = g->champs; p < g->suivant; p = c->suivant) {
      // A malformed field ends the search with false, even when later groups would hold the n-th
      // field.
      if (!LireChamp(t, p, g->suivant, c)) return false;
      ++num;
      if (++rang == n) {
        *numero = num;
        return true;
      }
    }
    pos = g->suivant;
  }
  return false;
}

}  // namespace

bool LibelleChamp(std::string_view t, int n, std::string* libelle) {
  GroupeLu g;
  ChampLu c;
  int numero = 0;
  libelle->clear();
  if (!niemeChamp(t, n, &g, &numero, &c)) return false;
  *libelle = formaterLong("%4.4ld-%ld", g.ident, numero);
  return true;
}

bool ExtraitChamp(std::string_view t, int n, std::string* extrait) {
  GroupeLu g;
  ChampLu c;
  int numero = 0;
  extrait->clear();
  if (!niemeChamp(t, n, &g, &numero, &c)) return false;
  std::string_view d = t.substr(c.donnees, c.longueur);
  // A 40-byte field yields its first 28 bytes plus "...", 31 characters.
  if (d.size() > kExtraitChampMax) {
    extrait->assign(d.substr(0, kExtraitChampMax));
    *extrait += "...";
  } else {
    extrait->assign(d);
  }
  return true;
}

bool LibelleGroupe(std::string_view t, int n, std::string* libelle) {
  libelle->clear();
  if (n < 1) return false;
  int rang = 0;
  // The lambda counts every group, so chercher stops at the n-th; a malformed group before it ends
  // the count and gives false.
  const std::size_t pos = chercher(t, [&](const GroupeLu&) { return ++rang == n; });
  GroupeLu g;
  if (pos >= t.size() || !LireGroupe(t, pos, &g)) return false;
  *libelle = formaterLong("%4.4ld", g.ident);
  return true;
}

namespace {

// At most kDumpChampMax data bytes are shown, then the closing '>' that pairs with the '<' written
// by the caller.
void ajouterDonnees(std::string_view t, const ChampLu& c, std::string* out) {
  *out += t.substr(c.donnees, c.longueur < kDumpChampMax ? c.longueur : kDumpChampMax);
  *out += '>';
}

}  // namespace

std::string TexteDump(std::string_view t, bool detail) {
  std::string out;
  std::size_t pos = 0;
  long rangGroupe = 0, rangChamp = 0;
  while (pos < t.size()) {
    GroupeLu g;
    if (!LireGroupe(t, pos, &g)) break;
    ++rangGroupe;
    out += "\n\n";
    if (detail) out += formaterLong("%3.3ld :  ", rangGroupe);
    out += formaterLong("Ident. Structure = %ld, (longueur = %3.3lu)", g.ident,
                        static_cast<long>(g.longueur));
    long numero = 0;
    std::size_t p = g.champs;
    ChampLu c;
    // A failed field read leaves p at that field's start, which the test below catches.
    while (p < g.suivant && LireChamp(t, p, g.suivant, &c)) {
      ++numero;
      ++rangChamp;
      out += '\n';
      if (detail) out += formaterLong("%3.3ld :  ", rangChamp);
      out += formaterLong("Champ %3.3ld, (%3.3lu)  <", numero, static_cast<long>(c.longueur));
      ajouterDonnees(t, c, &out);
      p = c.suivant;
    }
    // When p did not land on g.suivant, the unreadable tail is reported from the failing field
    // rather than from the next group.
    if (p != g.suivant) {  // a field ran past its group: what follows is not trusted
      pos = p;
      break;
    }
    pos = g.suivant;
  }
  // pos stops short of the end only after one of the two breaks, so a well-formed buffer never
  // gets this line.
  if (pos < t.size()) {
    out += "\n\n";
    out += "Données illisibles : offset "_w;
    out +=
        formaterLong("%ld, %ld octets", static_cast<long>(pos), static_cast<long>(t.size() - pos));
  }
  return out;
}

bool TexteDumpChamp(std::string_view t, uint16_t ident, int occurrence, int numero,
                    std::string* texte) {
  texte->clear();
  ChampLu c;
  if (!LireChampGroupe(t, ident, occurrence, numero, &c)) return false;
  *texte = formaterLong("\nStruct %4.4ld (#%ld) Champ %3.3ld, (%3.3lu)  <", ident, occurrence,
                        numero, static_cast<long>(c.longueur));
  ajouterDonnees(t, c, texte);
  return true;
}

// ---- Editing ------------------------------------------------------------------------

TamponSsv NouveauTampon(std::size_t capacite) {
  TamponSsv t;
  t.capacite = capacite;
  // The room is reserved at once so that growth up to capacite happens without reallocating.
  t.octets.reserve(capacite);
  return t;
}

namespace {

// noter and refuser make *variation optional and keep it 0 on every refusal.
Edition noter(long* variation, long v) {
  if (variation) *variation = v;
  return Edition::Faite;
}

Edition refuser(long* variation, Edition e) {
  if (variation) *variation = 0;
  return e;
}

// Replaces bytes [debut, fin) by |neuf|, moving the tail once, after checking
// that the result fits the capacity.
Edition remplacer(TamponSsv& t, std::size_t debut, std::size_t fin, std::string_view neuf,
                  long* variation) {
  // The new length is computed and checked before any byte changes, so a refused edit leaves the
  // buffer identical. Example: size 100, replacing [10,15) by 8 bytes gives 103 and a variation of
  // +3.
  const std::size_t longueur = t.octets.size() - (fin - debut) + neuf.size();
  if (longueur > t.capacite) return refuser(variation, Edition::Place);
  t.octets.replace(debut, fin - debut, neuf);
  return noter(variation, static_cast<long>(neuf.size()) - static_cast<long>(fin - debut));
}

// Rewrites field |numero| of the group at |posGroupe| as |avant| + its old data
// (when |garder|) + |apres|. The span from the group's length to the end of the
// field is replaced in one move.
Edition reecrireChamp(TamponSsv& t, std::size_t posGroupe, int numero, std::string_view avant,
                      bool garder, std::string_view apres, long* variation) {
  // The view on t.octets is read only until remplacer runs; neuf is fully built first, so no byte
  // is read after the string changes.
  std::string_view v = t.octets;
  GroupeLu g;
  ChampLu c;
  if (posGroupe >= v.size() || !LireGroupe(v, posGroupe, &g) || !ChampDuGroupe(v, g, numero, &c))
    return refuser(variation, Edition::Absente);
  const std::size_t ancienne = garder ? c.longueur : 0;
  const std::size_t nouvelle = avant.size() + ancienne + apres.size();
  // Field-area length after the edit: the old one less the old field, plus the new.
  const std::size_t ancienChamp = c.tailleLongueur + c.longueur;
  const std::size_t nouveauChamp = TailleLongueur(nouvelle) + nouvelle;
  // Example: L 10, old field with a 1-byte length and 4 data bytes (5 bytes), new data of 200
  // bytes (length 2 + 200 = 202): new L is 10 - 5 + 202 = 207, whose encoding grows from 1 byte to
  // 2.
  const std::size_t nouvelleZone = g.longueur - ancienChamp + nouveauChamp;
  // The replaced span starts at the group's length, so a change in that length's encoding size is
  // absorbed by the same single move.
  const std::size_t debutLongueur = g.debut + 2;  // the group's length, rewritten too
  // The span from the group length to the field's end is replaced; the fields after it and later
  // groups keep their bytes and only shift.
  const std::size_t total = v.size() - (c.suivant - debutLongueur) +
                            (TailleLongueur(nouvelleZone) + (c.debut - g.champs) + nouveauChamp);
  if (total > t.capacite) return refuser(variation, Edition::Place);

  std::string neuf;
  neuf.reserve(TailleLongueur(nouvelleZone) + (c.debut - g.champs) + nouveauChamp);
  EcrireLongueur(nouvelleZone, &neuf);
  // The fields before the target lie inside the replaced span, so they are copied unchanged.
  neuf.append(v.substr(g.champs, c.debut - g.champs));  // the fields before it
  EcrireLongueur(nouvelle, &neuf);
  neuf.append(avant);
  // With garder the old data is kept in the middle: AjouterAuChampA puts the new bytes in front
  // through |avant| or behind through |apres|, while DefinirChampA keeps nothing.
  if (garder) neuf.append(v.substr(c.donnees, c.longueur));
  neuf.append(apres);
  return remplacer(t, debutLongueur, c.suivant, neuf, variation);
}

std::string groupeVide(uint16_t ident, int k) {
  std::string g;
  g.push_back(static_cast<char>(ident >> 8));
  g.push_back(static_cast<char>(ident & 0xFF));
  // Each empty field is a single 0x00 length byte, so the field area is k bytes: ident 0x0102 with
  // k 3 gives 01 02 03 00 00 00. Above 127 the length takes more bytes: k 300 gives 01 02 82 01 2C
  // and 300 zeros.
  EcrireLongueur(static_cast<uint64_t>(k), &g);
  g.append(static_cast<std::size_t>(k), '\0');
  return g;
}

// The check every insertion makes before anything moves.
bool champsInsertionValides(int k, const char* titre) {
  // The box appears only above the maximum; k below 1 is refused with no box.
  if (k > kChampsNouveauGroupeMax)
    plat::ui().boiteMessage("Erreur interne", titre, plat::MB_OK | plat::MB_ICONERROR);
  return k >= 1 && k <= kChampsNouveauGroupeMax;
}

// True when the groups run exactly to the end, so a group appended there can
// be found again.
bool groupesJusquAuBout(std::string_view t) {
  std::size_t pos = 0;
  GroupeLu g;
  while (pos < t.size() && LireGroupe(t, pos, &g)) pos = g.suivant;
  return pos == t.size();
}

constexpr const char* kTitreAvant = "SSV_Insert_struct_before";
constexpr const char* kTitreApres = "SSV_Insert_struct_after";

}  // namespace

Edition CreerGroupe(TamponSsv& t, uint16_t ident, int k, long* variation) {
  // k up to 65535 is allowed here, beyond the 127 of the insertions, so the group length may need
  // a longer encoding.
  if (k < 1 || k > 0xFFFF) return refuser(variation, Edition::Invalide);
  const std::size_t fin = t.octets.size();
  return remplacer(t, fin, fin, groupeVide(ident, k), variation);
}

Edition DefinirChampA(TamponSsv& t, std::size_t posGroupe, int numero, std::string_view octets,
                      long* variation) {
  return reecrireChamp(t, posGroupe, numero, octets, false, {}, variation);
}

Edition DefinirChamp(TamponSsv& t, uint16_t ident, int occurrence, int numero,
                     std::string_view octets, long* variation) {
  return DefinirChampA(t, PositionGroupe(t.octets, ident, occurrence), numero, octets, variation);
}

Edition DefinirChampNumerique(TamponSsv& t, uint16_t ident, int occurrence, int numero,
                              int64_t valeur, long* variation) {
  // The range is checked before any search, so an out-of-range value is Invalide even when the
  // field is absent.
  if (valeur < 0 || valeur > kNumeriqueMax) return refuser(variation, Edition::Invalide);
  const std::string chiffres = std::to_string(valeur);
  return DefinirChamp(t, ident, occurrence, numero, chiffres, variation);
}

Edition AjouterAuChampA(TamponSsv& t, std::size_t posGroupe, int numero, int mode,
                        std::string_view octets, long* variation) {
  // Any mode other than kAjoutDevant appends behind the existing data.
  if (mode == kAjoutDevant) return reecrireChamp(t, posGroupe, numero, octets, true, {}, variation);
  return reecrireChamp(t, posGroupe, numero, {}, true, octets, variation);
}

Edition AjouterAuChamp(TamponSsv& t, uint16_t ident, int occurrence, int numero, int mode,
                       std::string_view octets, long* variation) {
  return AjouterAuChampA(t, PositionGroupe(t.octets, ident, occurrence), numero, mode, octets,
                         variation);
}

Edition SupprimerGroupe(TamponSsv& t, uint16_t ident, int occurrence, long* variation) {
  const std::size_t pos = PositionGroupe(t.octets, ident, occurrence);
  GroupeLu g;
  if (pos >= t.octets.size() || !LireGroupe(t.octets, pos, &g))
    return refuser(variation, Edition::Absente);
  // The whole group, identifier to the end of its field area, goes; the variation is minus its
  // size.
  return remplacer(t, g.debut, g.suivant, {}, variation);
}

Edition SSV_Insert_struct_before(TamponSsv& t, uint16_t ident, int occurrence, uint16_t nouvelIdent,
                                 int k, long* variation) {
  if (!champsInsertionValides(k, kTitreAvant)) return refuser(variation, Edition::Invalide);
  const std::size_t pos = PositionGroupe(t.octets, ident, occurrence);
  // PositionGroupe returns t.size() both for an absent group and for one hidden behind a malformed
  // group; the end is accepted only when the groups reach it exactly.
  if (pos == t.octets.size() && !groupesJusquAuBout(t.octets))
    return refuser(variation, Edition::Invalide);
  return remplacer(t, pos, pos, groupeVide(nouvelIdent, k), variation);
}

Edition InsererGroupeA(TamponSsv& t, std::size_t offset, uint16_t nouvelIdent, int k,
                       long* variation) {
  if (!champsInsertionValides(k, kTitreAvant)) return refuser(variation, Edition::Invalide);
  if (offset > t.octets.size()) return refuser(variation, Edition::Invalide);
  if (offset < t.octets.size()) {
    bool debut = false;
    // The lambda stops at the first group starting at or after |offset|; debut is true only when
    // that group starts exactly there. A walk that ends first leaves it false.
    chercher(t.octets, [&](const GroupeLu& g) {
      debut = g.debut == offset;
      return g.debut >= offset;
    });
    if (!debut) return refuser(variation, Edition::Invalide);
  }
  return remplacer(t, offset, offset, groupeVide(nouvelIdent, k), variation);
}

Edition SSV_Insert_struct_after(TamponSsv& t, uint16_t ident, int occurrence, uint16_t nouvelIdent,
                                int k, long* variation) {
  if (!champsInsertionValides(k, kTitreApres)) return refuser(variation, Edition::Invalide);
  std::size_t pos = PositionGroupe(t.octets, ident, occurrence);
  GroupeLu g;
  // Found, the new group goes at g.suivant, right after the group; absent, pos is already
  // t.size().
  if (pos < t.octets.size() && LireGroupe(t.octets, pos, &g))
    pos = g.suivant;
  else if (!groupesJusquAuBout(t.octets))
    return refuser(variation, Edition::Invalide);
  return remplacer(t, pos, pos, groupeVide(nouvelIdent, k), variation);
}

}  // namespace qv
