// image_vitale.cc - the Vitale answer <-> card image conversions.
//
// Map: groups of a buffer; the birth-date century; answer -> card image; card
// image -> rights image; beneficiaries of the card image.
#include "cards/image_vitale.h"

#include <algorithm>
#include <string>
#include <vector>

#include "cards/droits.h"
#include "platform/texte.h"
#include "sesam/tampon.h"

namespace qv {

// ---- Groups of a buffer ----------------------------------------------------------------

std::vector<GroupeLu> LireGroupes(std::string_view t) {
  std::vector<GroupeLu> v;
  // Each group position that ParcourirGroupes reports is decoded. The callback returns false every
  // time, and a group LireGroupe rejects is left out of the list.
  ParcourirGroupes(t, [&](uint16_t, std::size_t pos, std::size_t) {
    GroupeLu g;
    if (LireGroupe(t, pos, &g)) v.push_back(g);
    return false;
  });
  return v;
}

bool ChampPresent(std::string_view t, const GroupeLu& g, int n) {
  ChampLu c;
  return ChampDuGroupe(t, g, n, &c);
}

std::string TexteChamp(std::string_view t, const GroupeLu& g, int n) {
  ChampLu c;
  if (!ChampDuGroupe(t, g, n, &c)) return {};
  return std::string(t.substr(c.donnees, c.longueur));
}

bool AjouterGroupe(TamponSsv* t, uint16_t ident, const std::vector<std::string>& valeurs) {
  // The end of the buffer before creation is where the new group starts, so DefinirChampA
  // addresses it. valeurs[i] goes to field i+1, and empty values are not written, leaving the
  // field as created.
  std::size_t pos = t->octets.size();
  if (CreerGroupe(*t, ident, static_cast<int>(valeurs.size())) != Edition::Faite) return false;
  for (std::size_t i = 0; i < valeurs.size(); ++i) {
    if (valeurs[i].empty()) continue;
    if (DefinirChampA(*t, pos, static_cast<int>(i) + 1, valeurs[i]) != Edition::Faite) return false;
  }
  return true;
}

std::vector<BlocReponse> BlocsReponse(std::string_view t, const std::vector<GroupeLu>& gs) {
  std::vector<BlocReponse> v;
  for (std::size_t i = 0; i < gs.size(); ++i) {
    if (gs[i].ident != 104) continue;
    std::size_t j = i + 1;
    while (j < gs.size() && gs[j].ident != 104) ++j;
    if (ChampPresent(t, gs[i], 14)) v.push_back({i, i + 1, j});
  }
  return v;
}

// ---- Birth-date century --------------------------------------------------------------------

std::string CorrigerSiecle(std::string_view champ, int qualite, std::string_view aujourdhui) {
  if (champ.size() < 4 || champ.substr(0, 2) != "11" || !plat::queDesChiffres(champ.substr(2, 2)))
    return std::string(champ);
  int yy = std::stoi(std::string(champ.substr(2, 2)));
  long annee = plat::queDesChiffres(aujourdhui.substr(0, 4))
                   ? std::stol(std::string(aujourdhui.substr(0, 4)))
                   : 0;
  // YY becomes 20YY when that year is not after the current year, else 19YY. With a year that is
  // not digits, annee is 0 and the century is 19.
  int siecle = (2000 + yy <= annee) ? 20 : 19;
  if (qualite != 6 && aujourdhui.size() >= 8 && plat::queDesChiffres(aujourdhui.substr(0, 8))) {
    std::string mmjj = champ.size() >= 8 && plat::queDesChiffres(champ.substr(4, 4))
                           ? std::string(champ.substr(4, 4))
                           : "0101";
    long naissance = (siecle * 100L + yy) * 10000L + std::stol(mmjj);
    long jour = std::stol(std::string(aujourdhui.substr(0, 8)));
    // Subtracting YYYYMMDD numbers and dividing by 10000 gives whole years. For "11150312" on
    // 20240101, 20240101-20150312=89789 gives 8 years, under 16, so the century becomes 19 and the
    // result is "19150312". For "11050312", the 18 years keep "20050312". A birth after today is
    // left as is.
    if (jour >= naissance && (jour - naissance) / 10000 < 16) --siecle;
  }
  return std::to_string(siecle) + std::string(champ.substr(2));
}

// ---- Answer -> card image ------------------------------------------------------------------

int BeneficiairesReponse(std::string_view reponse) {
  return static_cast<int>(BlocsReponse(reponse, LireGroupes(reponse)).size());
}

namespace {

// Appends the card image's groups for the well-formed answer |rep| to *carte.
// False when they do not fit.
bool RemplirCarte(std::string_view rep, long dateRef, TamponSsv* carte) {
  std::vector<GroupeLu> gs = LireGroupes(rep);
  std::vector<BlocReponse> blocs = BlocsReponse(rep, gs);
  std::vector<const GroupeLu*> g101;
  bool a110 = false;
  for (const GroupeLu& g : gs) {
    if (g.ident == 101) g101.push_back(&g);
    if (g.ident == 110) a110 = true;
  }
  // Group 4: one, or one per beneficiary when group 101 occurs more than once.
  if (!g101.empty()) {
    // A single 101 gives one group 4. Two or more give one per beneficiary block, at least one,
    // and rank r uses the r-th 101, clamped to the last.
    std::size_t n = g101.size() >= 2 ? std::max<std::size_t>(blocs.size(), 1) : 1;
    for (std::size_t r = 0; r < n; ++r) {
      const GroupeLu& g = *g101[std::min(r, g101.size() - 1)];
      std::vector<std::string> v;
      // Fields 7 to 13 of the 101 become fields 1 to 7 of group 4.
      for (int f = 7; f <= 13; ++f) v.push_back(TexteChamp(rep, g, f));
      if (!AjouterGroupe(carte, 4, v)) return false;
    }
  }
  // Group 5 per beneficiary.
  for (const BlocReponse& b : blocs) {
    const GroupeLu& g = gs[b.g104];
    std::vector<std::string> v(13);
    v[0] = TexteChamp(rep, g, 1);
    v[1] = TexteChamp(rep, g, 2);
    v[2] = TexteChamp(rep, g, 3);
    std::string adresse;
    for (int f = 4; f <= 8; ++f) {
      if (f > 4) adresse += '\\';
      adresse += TexteChamp(rep, g, f);
    }
    while (!adresse.empty() && adresse.back() == '\\') adresse.pop_back();
    v[3] = adresse;
    v[4] = TexteChamp(rep, g, 12);
    v[5] = TexteChamp(rep, g, 13);
    v[6] = TexteChamp(rep, g, 14);
    bool amo = false, g108 = false, couverture = false, g107 = false;
    // Any 105 or 108 covering the date sets its flag. Only the first covering 106 gives the
    // coverage, and the first 107 is taken whatever its period.
    for (std::size_t i = b.debut; i < b.fin; ++i) {
      const GroupeLu& h = gs[i];
      long d = NombreChamp(TexteChamp(rep, h, 1)), f = NombreChamp(TexteChamp(rep, h, 2));
      if (h.ident == 105 && PeriodeCouvre(d, f, dateRef)) amo = true;
      if (h.ident == 108 && PeriodeCouvre(d, f, dateRef)) g108 = true;
      if (h.ident == 106 && !couverture && PeriodeCouvre(d, f, dateRef)) {
        couverture = true;
        v[8] = TexteChamp(rep, h, 3);
        v[9] = TexteChamp(rep, h, 4);
      }
      if (h.ident == 107 && !g107) {
        g107 = true;
        v[10] = TexteChamp(rep, h, 1);
        v[12] = TexteChamp(rep, h, 2);
      }
    }
    v[7] = amo ? "O" : "N";
    v[11] = g108 ? "O" : "N";
    if (!AjouterGroupe(carte, 5, v)) return false;
  }
  // Group 6 per beneficiary when the answer holds a group 110.
  if (a110) {
    for (const BlocReponse& b : blocs) {
      // Every block gets a group 6, so a block without a 110 gets four empty fields. Only the
      // first 110 of a block is used (the break).
      std::vector<std::string> v(4);
      for (std::size_t i = b.debut; i < b.fin; ++i) {
        const GroupeLu& h = gs[i];
        if (h.ident != 110) continue;
        std::string genre = TexteChamp(rep, h, 2);
        if (genre == "ML") {
          v[0] = "10";
          if (TexteChamp(rep, h, 3) == "O") v[1] = TexteChamp(rep, h, 4);
        } else if (genre == "MT") {
          v[0] = "30";
          v[2] = TexteChamp(rep, h, 5);
        } else if (genre == "AT") {
          v[0] = "41";
          v[2] = TexteChamp(rep, h, 6);
          std::string id = TexteChamp(rep, h, 7);
          // The identifier is left-padded with zeros to nine characters: "12345" becomes
          // "000012345". A longer one is kept whole.
          if (id.size() < 9) id.insert(0, 9 - id.size(), '0');
          v[3] = id;
        }
        break;
      }
      if (!AjouterGroupe(carte, 6, v)) return false;
    }
  }
  return true;
}

}  // namespace

bool ConvertirReponseVitale(std::string_view rep, long dateRef, TamponSsv* carte) {
  *carte = NouveauTampon(rep.size());
  if (!TamponValide(rep)) return false;
  // Built aside, so a refused image leaves nothing of what did fit.
  TamponSsv t = NouveauTampon(rep.size());
  if (!RemplirCarte(rep, dateRef, &t)) return false;
  *carte = std::move(t);
  return true;
}

// ---- Card image -> rights image ------------------------------------------------------------

namespace {

// A date of a card-image list item: "Néant" or zeros are no date; else its
// first eight characters.
std::string DateItem(std::string_view s) {
  // Fewer than eight characters, a non-numeric start or "00000000" all give an empty date.
  if (s.size() < 8 || !plat::queDesChiffres(s.substr(0, 8)) || s.substr(0, 8) == "00000000")
    return {};
  return std::string(s.substr(0, 8));
}

std::string Item(const std::vector<std::string>& v, std::size_t i) {
  return i < v.size() ? v[i] : std::string();
}

}  // namespace

bool ReconstruireDroits(std::string_view carte, std::size_t capacite, TamponSsv* droits) {
  // The working zone is sized generously from the card image; the real capacity is only checked at
  // the end.
  TamponSsv t = NouveauTampon(carte.size() * 4 + kMargeTampon);
  std::vector<GroupeLu> gs = LireGroupes(carte);
  std::vector<const GroupeLu*> g4, g5, g6, g7;
  for (const GroupeLu& g : gs) {
    if (g.ident == 4) g4.push_back(&g);
    if (g.ident == 5) g5.push_back(&g);
    if (g.ident == 6) g6.push_back(&g);
    if (g.ident == 7) g7.push_back(&g);
  }
  for (const GroupeLu* g : g4) {
    // Six empty values come first, so fields 1 to 7 of group 4 land in fields 7 to 13 of group
    // 101.
    std::vector<std::string> v(6);
    for (int f = 1; f <= 7; ++f) v.push_back(TexteChamp(carte, *g, f));
    if (!AjouterGroupe(&t, 101, v)) return false;
  }
  // Work-accident organisms of a patient from a file (the first group 7 that has them).
  for (const GroupeLu* g : g7) {
    std::vector<std::string> at;
    bool un = false;
    for (int f = 13; f <= 17; ++f) {
      at.push_back(TexteChamp(carte, *g, f));
      un = un || !at.back().empty();
    }
    if (!un) continue;
    // Fields 13 to 17 of group 7 go to fields 1, 4, 6, 7 and 9 of group 103; the others stay
    // empty.
    if (!AjouterGroupe(&t, 103, {at[0], "", "", at[1], "", at[2], at[3], "", at[4]})) return false;
    break;
  }
  for (std::size_t k = 0; k < g5.size(); ++k) {
    const GroupeLu& g = *g5[k];
    // Groups 7, and below groups 6, are paired with groups 5 by rank; a group 5 without a partner
    // reads empty fields.
    const GroupeLu* h7 = k < g7.size() ? g7[k] : nullptr;
    auto c7 = [&](int f) { return h7 ? TexteChamp(carte, *h7, f) : std::string(); };
    std::vector<std::string> v(18);
    v[0] = TexteChamp(carte, g, 1);
    v[1] = TexteChamp(carte, g, 2);
    v[2] = TexteChamp(carte, g, 3);
    std::vector<std::string> lignes = plat::decouper(TexteChamp(carte, g, 4), "\\");
    for (int f = 0; f < 5; ++f) {
      // A sixth line and beyond stay with the fifth.
      if (f == 4) {
        std::string reste;
        for (std::size_t i = 4; i < lignes.size(); ++i) reste += (i > 4 ? "\\" : "") + lignes[i];
        v[7] = reste;
      } else {
        v[3 + f] = Item(lignes, f);
      }
    }
    v[8] = c7(8);
    v[9] = c7(9);
    v[11] = TexteChamp(carte, g, 5);
    v[12] = TexteChamp(carte, g, 6);
    v[13] = TexteChamp(carte, g, 7);
    v[14] = c7(2);
    v[15] = DateItem(c7(3));
    v[16] = DateItem(c7(4));
    std::string mt = c7(12);
    // The attending-doctor flag is inverted into a code: "O" gives "0", "N" gives "1", and
    // anything else stays empty.
    v[17] = mt == "O" ? "0" : mt == "N" ? "1" : "";
    if (!AjouterGroupe(&t, 104, v)) return false;
    // AMO periods: the lists of a file, else an open period unless the card said "N".
    std::string debuts = c7(10), fins = c7(11);
    if (!debuts.empty() || !fins.empty()) {
      std::vector<std::string> d = plat::decouper(debuts, "+"), f = plat::decouper(fins, "+");
      // Start and end lists are paired by index; the shorter list gives empty dates, which are
      // open ends.
      for (std::size_t i = 0; i < std::max(d.size(), f.size()); ++i)
        if (!AjouterGroupe(&t, 105, {DateItem(Item(d, i)), DateItem(Item(f, i))})) return false;
    } else if (TexteChamp(carte, g, 8) != "N") {
      if (!AjouterGroupe(&t, 105, {"", ""})) return false;
    }
    // Coverage: one group 106 per code item, with its period when given.
    std::string alds = TexteChamp(carte, g, 9), codes = TexteChamp(carte, g, 10);
    if (!alds.empty() || !codes.empty()) {
      std::vector<std::string> a = plat::decouper(alds, "+"), c = plat::decouper(codes, "+");
      std::vector<std::string> d = plat::decouper(c7(6), "+"), f = plat::decouper(c7(7), "+");
      // One 106 per item of the longer of the two code lists. Missing codes or dates are empty,
      // and periods come from group 7 fields 6 and 7.
      for (std::size_t i = 0; i < std::max(a.size(), c.size()); ++i)
        if (!AjouterGroupe(&t, 106,
                           {DateItem(Item(d, i)), DateItem(Item(f, i)), Item(a, i), Item(c, i)}))
          return false;
    }
    std::string m1 = TexteChamp(carte, g, 11), m2 = TexteChamp(carte, g, 13);
    if (!m1.empty() || !m2.empty())
      if (!AjouterGroupe(&t, 107, {m1, m2})) return false;
    if (TexteChamp(carte, g, 12) == "O")
      if (!AjouterGroupe(&t, 108, {"", ""})) return false;
    if (k < g6.size()) {
      const GroupeLu& h = *g6[k];
      std::string genre = TexteChamp(carte, h, 1);
      std::vector<std::string> v110(7);
      if (genre == "10") {
        v110[1] = "ML";
        std::string valeur = TexteChamp(carte, h, 2);
        v110[2] = valeur.empty() ? "N" : "O";
        v110[3] = valeur;
      } else if (genre == "30") {
        v110[1] = "MT";
        v110[4] = TexteChamp(carte, h, 3);
      } else if (genre == "41") {
        v110[1] = "AT";
        v110[5] = TexteChamp(carte, h, 3);
        v110[6] = TexteChamp(carte, h, 4);
      }
      // A genre other than 10, 30 or 41 adds no group 110.
      if (!v110[1].empty() && !AjouterGroupe(&t, 110, v110)) return false;
    }
  }
  // With capacity 0 the zone is three times the result, so the size check below can only fail for
  // a given capacity.
  std::size_t cap = capacite != 0 ? capacite : t.octets.size() * 3;
  if (t.octets.size() > cap) return false;
  *droits = NouveauTampon(cap);
  droits->octets = t.octets;
  return true;
}

// ---- Beneficiaries of the card image -------------------------------------------------------

std::vector<Beneficiaire> BeneficiairesCarte(std::string_view carte) {
  std::vector<Beneficiaire> v;
  for (const GroupeLu& g : LireGroupes(carte)) {
    // A group 5 whose quality field is not numeric is not a beneficiary and is skipped.
    if (g.ident != 5 || !plat::queDesChiffres(TexteChamp(carte, g, 7))) continue;
    v.push_back({TexteChamp(carte, g, 1), TexteChamp(carte, g, 2), TexteChamp(carte, g, 3),
                 TexteChamp(carte, g, 4), TexteChamp(carte, g, 5), TexteChamp(carte, g, 6),
                 TexteChamp(carte, g, 7)});
  }
  return v;
}

}  // namespace qv
