// marqueurs.h - the display markers that every text pane, the printer and the
// PDF writer understand.
//
// Pane text is Windows-1252 bytes. The byte 0xFF starts a marker, the byte
// after it is its code, and some codes take parameter bytes. One module reads
// them for everyone, in three tools:
//   - the reader (LecteurMarqueurs): runs of text and markers, one at a time,
//     without copying or allocating;
//   - the stripper (SansMarqueurs): the plain text, for copies, searches, logs
//     and Output.par;
//   - the geometry (DisposerLigne): where each run, picture, bullet and line of
//     one line goes, given the pane's reference width, line height and text
//     widths; the painter of each front end only draws what it gets.
//
// Positions are counted in half reference widths horizontally and quarter line
// heights vertically from a parameter byte c: (c - 32) / 2 widths and
// (c - 32) / 4 heights, so c = 32 is zero. A code that is not known is skipped
// with its 0xFF; a marker cut short by the end of the line is ignored.
#ifndef QUORVANE_LOGS_MARQUEURS_H_
#define QUORVANE_LOGS_MARQUEURS_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The byte that starts a marker.
inline constexpr unsigned char kOctetMarqueur = 0xFF;

// Marker codes.
namespace marqueur {
inline constexpr unsigned char kTab = 0x80;             // c: move right to a column
inline constexpr unsigned char kTabGrille = 0x81;       // c: to the next multiple of a step
inline constexpr unsigned char kDroiteFin = 0x82;       // right alignment off
inline constexpr unsigned char kDroiteDebut = 0x83;     // the next run ends here
inline constexpr unsigned char kTabLarge = 0x85;        // c, d: 0x80 with a larger range
inline constexpr unsigned char kTabGrilleLarge = 0x86;  // c, d: 0x81 with a larger step
inline constexpr unsigned char kPuce = 0x8A;            // a filled circle
inline constexpr unsigned char kImageVide = 132;        // no picture (no part, no state)
inline constexpr unsigned char kImagePremiere = 148;    // pictures 148 to 164
inline constexpr unsigned char kImageDerniere = 164;
inline constexpr unsigned char kImagePuce = 168;  // the bullet picture
inline constexpr unsigned char kSautPage = 0xB2;  // page break at the start of a line
inline constexpr unsigned char kOrigine = 200;    // c, d (also 211)
inline constexpr unsigned char kOrigineBis = 211;
inline constexpr unsigned char kOrigineLarge = 201;  // c, d, e, f (also 212)
inline constexpr unsigned char kOrigineLargeBis = 212;
inline constexpr unsigned char kTrait = 202;           // c, d
inline constexpr unsigned char kTraitLarge = 203;      // c, d, e, f
inline constexpr unsigned char kRectangle = 213;       // c, d
inline constexpr unsigned char kRectangleLarge = 214;  // c, d, e, f
}  // namespace marqueur

// Parameter bytes that follow the code |code| (0 for a code without any and
// for an unknown code).
int ParametresMarqueur(unsigned char code);

// What one step of the reader found.
enum class SorteJeton {
  Texte,        // a run of text between markers
  Tab,          // 0x80, 0x85
  TabGrille,    // 0x81, 0x86
  DroiteDebut,  // 0x83
  DroiteFin,    // 0x82
  Puce,         // 0x8A
  Image,        // 148 to 164, 168
  Origine,      // 200, 201, 211, 212
  Trait,        // 202, 203
  Rectangle,    // 213, 214
  SautPage,     // 0xB2
};

struct JetonMarqueur {
  SorteJeton sorte = SorteJeton::Texte;
  std::string_view texte;   // Texte: the run (never empty)
  unsigned char code = 0;   // the marker's code
  unsigned char p[4] = {};  // its parameter bytes
  int nbParametres = 0;
};

// Reads one line (or a whole text: a line feed is then part of a run) run by
// run. Unknown codes and a marker cut short are passed over.
class LecteurMarqueurs {
 public:
  explicit LecteurMarqueurs(std::string_view ligne) : s_(ligne) {}
  // The next run or marker; false at the end.
  bool Suivant(JetonMarqueur* j);

 private:
  std::string_view s_;
  std::size_t i_ = 0;
};

// The plain text of |ligne|: every marker removed with its parameters. When
// |pourTab| is not NUL, each tab marker (0x80, 0x81, 0x85, 0x86) leaves that
// byte instead, so the columns of a plain copy stay apart.
std::string SansMarqueurs(std::string_view ligne, char pourTab = '\0');

// Whether the line asks the printer for a new page (it begins with 0xFF 0xB2).
bool CommencePage(std::string_view ligne);

// ---- Geometry ----------------------------------------------------------------------------------

// The measures of the pane or printer a line is laid out for.
struct MetriqueMarqueurs {
  int largeurRef = 8;     // w: width of the one-character reference string, at least 8
  int hauteurLigne = 16;  // h: text height + external leading
  // Pixel width of a run in the font; empty: largeurRef per byte.
  std::function<int(std::string_view)> largeurTexte;
};

// One thing to draw, in pixels from the line's top left corner.
struct ElementDessin {
  enum class Sorte {
    Texte,  // texte at (x, y): y is the line's top
    Image,  // picture |code| with its top left at (x, y), one pixel down
    Puce,   // filled circle of diameter x2 - x with its left at x
    Trait,  // a line from (x, y) to (x2, y2)
  };
  Sorte sorte = Sorte::Texte;
  int x = 0, y = 0, x2 = 0, y2 = 0;
  std::string_view texte;
  unsigned char code = 0;
};

// Lays out |ligne| for |m|: appends what to draw to |dessin| (may be null, to
// measure only) and returns the width, the rightmost x reached. A rectangle
// gives four Trait elements.
int DisposerLigne(std::string_view ligne, const MetriqueMarqueurs& m,
                  std::vector<ElementDessin>* dessin);

// Horizontal pixels of a position byte (w * (c - 32) / 2), and with the
// larger range of the four-byte codes (adds 16 * ((7 * (d - 32) * w) mod 4096)).
int PositionX(unsigned char c, int largeurRef);
int PositionXLarge(unsigned char c, unsigned char d, int largeurRef);
// Vertical pixels: h * (c - 32) / 4, and its larger range.
int PositionY(unsigned char c, int hauteurLigne);
int PositionYLarge(unsigned char c, unsigned char d, int hauteurLigne);

}  // namespace qv

#endif  // QUORVANE_LOGS_MARQUEURS_H_
