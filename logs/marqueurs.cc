// marqueurs.cc - reading, stripping and laying out the display markers.
#include "logs/marqueurs.h"

#include <algorithm>
#include <cstring>

namespace qv {

// Tells the reader how many bytes to skip after the code. Every code not listed returns 0,
// including known parameterless ones such as kPuce, kSautPage and the picture codes, so only the
// 0xFF and the code itself are skipped.
int ParametresMarqueur(unsigned char code) {
  using namespace marqueur;
  switch (code) {
    case kTab:
    case kTabGrille:
      return 1;
    case kTabLarge:
    case kTabGrilleLarge:
    case kOrigine:
    case kOrigineBis:
    case kTrait:
    case kRectangle:
      return 2;
    case kOrigineLarge:
    case kOrigineLargeBis:
    case kTraitLarge:
    case kRectangleLarge:
      return 4;
    default:
      return 0;
  }
}

namespace {

// The kind of a known code; false for a code that is skipped.
bool SorteDe(unsigned char code, SorteJeton* s) {
  using namespace marqueur;
  switch (code) {
    case kTab:
    case kTabLarge:
      *s = SorteJeton::Tab;
      return true;
    case kTabGrille:
    case kTabGrilleLarge:
      *s = SorteJeton::TabGrille;
      return true;
    case kDroiteDebut:
      *s = SorteJeton::DroiteDebut;
      return true;
    case kDroiteFin:
      *s = SorteJeton::DroiteFin;
      return true;
    case kPuce:
      *s = SorteJeton::Puce;
      return true;
    case kSautPage:
      *s = SorteJeton::SautPage;
      return true;
    case kOrigine:
    case kOrigineBis:
    case kOrigineLarge:
    case kOrigineLargeBis:
      *s = SorteJeton::Origine;
      return true;
    case kTrait:
    case kTraitLarge:
      *s = SorteJeton::Trait;
      return true;
    case kRectangle:
    case kRectangleLarge:
      *s = SorteJeton::Rectangle;
      return true;
    default:
      if ((code >= kImagePremiere && code <= kImageDerniere) || code == kImagePuce) {
        *s = SorteJeton::Image;
        return true;
      }
      return false;
  }
}

}  // namespace

// A text run stops at the next 0xFF or the end, so it is never empty. An unknown code loops
// instead of returning, so callers only ever see text and known markers. A lone trailing 0xFF or a
// marker cut short moves i_ to the end, so that call and every later one return false.
bool LecteurMarqueurs::Suivant(JetonMarqueur* j) {
  while (i_ < s_.size()) {
    if (static_cast<unsigned char>(s_[i_]) != kOctetMarqueur) {
      const void* m = std::memchr(s_.data() + i_, kOctetMarqueur, s_.size() - i_);
      const std::size_t fin =
          m ? static_cast<std::size_t>(static_cast<const char*>(m) - s_.data()) : s_.size();
      *j = JetonMarqueur();
      j->texte = s_.substr(i_, fin - i_);
      i_ = fin;
      return true;
    }
    if (i_ + 1 >= s_.size()) {  // a lone 0xFF at the end
      i_ = s_.size();
      return false;
    }
    const unsigned char code = static_cast<unsigned char>(s_[i_ + 1]);
    const int n = ParametresMarqueur(code);
    // Example: kTrait takes 2 parameters, so a marker at i_ needs i_ + 4 bytes; "0xFF 202 0x28" at
    // the end is one byte short and the rest of the line is dropped.
    if (i_ + 2 + static_cast<std::size_t>(n) > s_.size()) {  // cut short
      i_ = s_.size();
      return false;
    }
    SorteJeton sorte;
    const bool connu = SorteDe(code, &sorte);
    if (connu) {
      *j = JetonMarqueur();
      j->sorte = sorte;
      j->code = code;
      j->nbParametres = n;
      for (int k = 0; k < n; ++k) j->p[k] = static_cast<unsigned char>(s_[i_ + 2 + k]);
    }
    i_ += 2 + static_cast<std::size_t>(n);
    if (connu) return true;
  }
  return false;
}

// Only text runs are copied; every marker vanishes, except that tabs leave pourTab. Example: "A",
// 0xFF 0x80 0x28, "B" gives "A\tB" with pourTab '\t' and "AB" with NUL.
std::string SansMarqueurs(std::string_view ligne, char pourTab) {
  std::string r;
  r.reserve(ligne.size());
  LecteurMarqueurs l(ligne);
  JetonMarqueur j;
  while (l.Suivant(&j)) {
    if (j.sorte == SorteJeton::Texte)
      r.append(j.texte);
    else if (pourTab != '\0' && (j.sorte == SorteJeton::Tab || j.sorte == SorteJeton::TabGrille))
      r.push_back(pourTab);
  }
  return r;
}

// Only the first two bytes are checked; a page-break marker later in the line does not count.
bool CommencePage(std::string_view ligne) {
  return ligne.size() >= 2 && static_cast<unsigned char>(ligne[0]) == kOctetMarqueur &&
         static_cast<unsigned char>(ligne[1]) == marqueur::kSautPage;
}

// ---- Geometry ----------------------------------------------------------------------------------

int PositionX(unsigned char c, int largeurRef) {
  // Example: c = 40 and w = 8 give 8 * 8 / 2 = 32 pixels. A byte below 32 gives a negative
  // position.
  return largeurRef * (static_cast<int>(c) - 32) / 2;
}

int PositionXLarge(unsigned char c, unsigned char d, int largeurRef) {
  // Example: w = 8 and d = 33 give 16 * ((7 * 1 * 8) % 4096) = 16 * 56 = 896 pixels added to
  // PositionX(c, w).
  return PositionX(c, largeurRef) + 16 * ((7 * (static_cast<int>(d) - 32) * largeurRef) % 4096);
}

int PositionY(unsigned char c, int hauteurLigne) {
  // Example: c = 36 and h = 16 give 16 * 4 / 4 = 16, one line height down.
  return hauteurLigne * (static_cast<int>(c) - 32) / 4;
}

int PositionYLarge(unsigned char c, unsigned char d, int hauteurLigne) {
  return PositionY(c, hauteurLigne) + 16 * ((7 * (static_cast<int>(d) - 32) * hauteurLigne) % 4096);
}

int DisposerLigne(std::string_view ligne, const MetriqueMarqueurs& m,
                  std::vector<ElementDessin>* dessin) {
  // The reference width is raised to 8 whatever the metric says; the line height is used as given.
  const int w = std::max(8, m.largeurRef);
  const int h = m.hauteurLigne;
  auto largeur = [&](std::string_view t) {
    return m.largeurTexte ? m.largeurTexte(t) : w * static_cast<int>(t.size());
  };
  auto ajouter = [&](const ElementDessin& e) {
    if (dessin) dessin->push_back(e);
  };
  auto trait = [&](int x1, int y1, int x2, int y2) {
    ElementDessin e;
    e.sorte = ElementDessin::Sorte::Trait;
    e.x = x1, e.y = y1, e.x2 = x2, e.y2 = y2;
    ajouter(e);
  };
  int x = 0, largeurMax = 0;
  // Starting at the line's top left means a Trait before any Origine is drawn from (0, 0).
  int ox = 0, oy = 0;  // the origin of lines and rectangles
  bool droite = false;
  LecteurMarqueurs l(ligne);
  JetonMarqueur j;
  while (l.Suivant(&j)) {
    // The point a four-byte code names; a two-byte code uses p[0], p[1].
    const bool large = j.nbParametres == 4;
    // Worked out for every token, even text, where p is zero-filled. Only Origine, Trait and
    // Rectangle use it: a four-byte code takes x from p[0], p[1] and y from p[2], p[3].
    const int px = large ? PositionXLarge(j.p[0], j.p[1], w) : PositionX(j.p[0], w);
    const int py = large ? PositionYLarge(j.p[2], j.p[3], h) : PositionY(j.p[1], h);
    switch (j.sorte) {
      case SorteJeton::Texte: {
        const int lt = largeur(j.texte);
        ElementDessin e;
        e.texte = j.texte;
        if (droite) {
          // Ends at the current position; the mode turns itself off.
          e.x = x - lt;
          droite = false;
        } else {
          e.x = x;
          x += lt;
        }
        e.x2 = e.x + lt;
        ajouter(e);
        largeurMax = std::max(largeurMax, e.x2);
        break;
      }
      case SorteJeton::Tab: {
        const int cible = j.code == marqueur::kTabLarge ? PositionXLarge(j.p[0], j.p[1], w)
                                                        : PositionX(j.p[0], w);
        if (cible > x) x = cible;  // never back
        break;
      }
      case SorteJeton::TabGrille: {
        // A parameter byte of 32 or less would give a step of zero or less, so it is ignored
        // before any division.
        if (j.p[0] <= 32) break;
        const int pas = j.code == marqueur::kTabGrilleLarge ? PositionXLarge(j.p[0], j.p[1], w)
                                                            : PositionX(j.p[0], w);
        if (pas <= 0) break;
        // Example: x = 50 with step 32 gives 64; at x = 64 it gives 96, so a position already on
        // the grid still moves on.
        x = (x / pas + 1) * pas;  // always right of where it was
        break;
      }
      case SorteJeton::DroiteDebut:
        droite = true;
        break;
      case SorteJeton::DroiteFin:
        droite = false;
        break;
      case SorteJeton::Puce: {
        ElementDessin e;
        e.sorte = ElementDessin::Sorte::Puce;
        // The bullet is a w by w square at the line's top, and x advances by twice its width.
        e.x = x, e.y = 0, e.x2 = x + w, e.y2 = w;
        ajouter(e);
        x += 2 * w;
        break;
      }
      case SorteJeton::Image: {
        ElementDessin e;
        e.sorte = ElementDessin::Sorte::Image;
        // The picture box is 2w wide and h high, starting one pixel below the top.
        e.x = x, e.y = 1, e.x2 = x + 2 * w, e.y2 = 1 + h;
        e.code = j.code;
        ajouter(e);
        x += 2 * w;
        break;
      }
      case SorteJeton::Origine:
        ox = px, oy = py;
        break;
      case SorteJeton::Trait:
        trait(ox, oy, px, py);
        // A Trait moves the origin to its end, so successive Traits draw a connected path; both
        // ends count toward the width.
        largeurMax = std::max({largeurMax, ox, px});
        ox = px, oy = py;
        break;
      case SorteJeton::Rectangle:
        // The four sides are traced around the corners (ox, oy) and (px, py), and the origin is
        // left in place, unlike with Trait.
        trait(ox, oy, px, oy);
        trait(px, oy, px, py);
        trait(px, py, ox, py);
        trait(ox, py, ox, oy);
        largeurMax = std::max({largeurMax, ox, px});
        break;
      case SorteJeton::SautPage:
        break;
    }
    // Counting x after every token means a trailing tab or bullet widens the line even with no
    // text after it.
    largeurMax = std::max(largeurMax, x);
  }
  return largeurMax;
}

}  // namespace qv
