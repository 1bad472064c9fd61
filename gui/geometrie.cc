// geometrie.cc - the zone table and its overrides.
#include "gui/geometrie.h"

#include <optional>

#include "platform/profil.h"
#include "platform/texte.h"

namespace qvgui {

using namespace plat::litteraux;

namespace {

// Each row gives the zone's id, its override section and its left, top, width and height relative
// to the origin; a negative offset reaches outside the panel's frame, so Zone_Envoi (714, -78)
// lands at panel (734, 0) once the origin is added.
constexpr Zone kZones[] = {
    {kZoneMessage, "Zone_Message", 200, 473, 450, 20},
    {kZoneIndicateur, "Zone_Indicateur", 580, 429, 55, 20},
    {kZoneSelecteur, "Zone_Sélecteur"_w, 38, 429, 100, 20},
    {kZoneEtat, "Zone_Etat", 200, 429, 240, 20},
    {kZonePS, "Zone_PS", 156, 20, 216, 102},
    {kZoneFeuPS, "Zone_Feu_PS", 108, 80, 32, 32},
    {kZoneBoutonPS, "Zone_Bouton_PS", 62, 6, 85, 60},
    {kZoneBNF, "Zone_BNF", 508, 20, 216, 102},
    {kZoneFeuCV, "Zone_Feu_CV", 462, 80, 32, 32},
    {kZoneBoutonCV, "Zone_Bouton_CV", 418, 6, 85, 60},
    {kZoneFeuFS, "Zone_Feu_FS", 691, 468, 32, 32},
    {kZoneBoutonFS, "Zone_Bouton_FS", 656, 428, 68, 74},
    {kZoneEnvoi, "Zone_Envoi", 714, -78, 66, 76},
    {kZoneLogo, "Zone_Logo", -20, 374, 20, 150},
    // Eight columns 215 pixels high at top 186, across the panel's width.
    {kZoneActes, "Zone_Actes", 38, 186, 686, 215},
};

// The last of |cles| present in |section| of |config| wins over |valeur|.
int Surcharge(std::string_view config, std::string_view section,
              std::initializer_list<std::string_view> cles, int valeur) {
  // Keys are tried in order and each present key is read with the running value as its default, so
  // with x=30 and r=40 in the section the result is 40.
  for (std::string_view cle : cles)
    if (plat::chercherProfil(config, section, cle))
      valeur = plat::lireProfilEntier(config, section, cle, valeur);
  // Values are narrowed to 16 bits, so 40000 comes back as -25536.
  return static_cast<int16_t>(valeur);  // the table's numbers are 16-bit signed
}

}  // namespace

QRect RectZone(int id, std::string_view config) {
  for (const Zone& z : kZones) {
    if (z.id != id) continue;
    int x = z.x, y = z.y, cx = z.cx, cy = z.cy;
    // An empty configuration skips every lookup and keeps the table's numbers.
    if (!config.empty()) {
      x = Surcharge(config, z.nom, {"x", "r"}, x);
      y = Surcharge(config, z.nom, {"y", "v"}, y);
      cx = Surcharge(config, z.nom, {"cx", "l", "b"}, cx);
      cy = Surcharge(config, z.nom, {"cy", "h"}, cy);
    }
    // The origin is added after the overrides, so overridden values are relative too: Zone_PS
    // unchanged gives (176, 98, 216, 102).
    return QRect(kOrigineX + x, kOrigineY + y, cx, cy);
  }
  // An id not in the table gives a null rectangle.
  return {};
}

QRect RectBoite(int n) {
  // The boxes sit side by side with no gap, 60 pixels above the origin: box 0 spans x 80 to 190 at
  // y 18, box 5 spans x 630 to 740.
  return QRect(kOrigineX + 60 + 110 * n, kOrigineY - 60, 110, 28);
}

}  // namespace qvgui
