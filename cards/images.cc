// images.cc - the card images kept between commands.
#include "cards/images.h"

namespace qv {

ImagesCartes g_cartes;

void EffacerImageCps() {
  g_cartes.cps = TamponSsv{};
  g_cartes.cpsDeCarte = false;
}

void EffacerImagesVitale() {
  g_cartes.carteVitale = TamponSsv{};
  g_cartes.droitsVitale = TamponSsv{};
  g_cartes.vitaleDeCarte = false;
}

}  // namespace qv
