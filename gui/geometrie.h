// geometrie.h - where each part of the front panel sits.
//
// The named zones of the panel, in pixels relative to the panel's origin
// (20, 78), each overridable in the configuration by a section of the zone's
// name: left by `x` then `r`, top by `y` then `v`, width by `cx`, `l`, then
// `b`, height by `cy` then `h` (a later key, when present, wins). Positions are
// logical pixels: Qt scales them on a high-density screen.
#ifndef QUORVANE_GUI_GEOMETRIE_H_
#define QUORVANE_GUI_GEOMETRIE_H_

#include <QRect>
#include <string>
#include <string_view>

namespace qvgui {

struct Zone {
  int id;                // id of the group's name in the string table
  std::string_view nom;  // Windows-1252 section name of its overrides
  int x, y, cx, cy;      // relative to the origin
};

inline constexpr int kOrigineX = 20;
inline constexpr int kOrigineY = 78;
// The panel's client size at the scale of one.
inline constexpr int kLargeurPanneau = 800;
inline constexpr int kHauteurPanneau = 604;

enum IdZone {
  kZoneMessage = 110,
  kZoneIndicateur = 120,
  kZoneSelecteur = 130,
  kZoneEtat = 140,
  kZonePS = 200,
  kZoneFeuPS = 210,
  kZoneBoutonPS = 220,
  kZoneBNF = 230,
  kZoneFeuCV = 240,
  kZoneBoutonCV = 250,
  kZoneFeuFS = 390,
  kZoneBoutonFS = 400,
  kZoneEnvoi = 600,
  kZoneLogo = 610,
  kZoneActes = 300,  // the eight act columns (groups 301 to 384) as one box
};

// The zone |id| in panel coordinates (origin added), with the overrides of
// the configuration file |config| (none when empty).
QRect RectZone(int id, std::string_view config);

// Box |n| (0 to 5) of the row of six above the panel (groups 501 to 554).
QRect RectBoite(int n);

}  // namespace qvgui

#endif  // QUORVANE_GUI_GEOMETRIE_H_
