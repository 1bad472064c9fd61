// images.cc - the card images kept between commands.
#include "cards/images.h"

#include "core/facade.h"
#include "core/impression.h"

namespace qv {

// The single set of card images every command shares; it starts with all images empty and both
// flags false.
ImagesCartes g_cartes;

void EffacerImageCps() {
  // Assigning a fresh buffer empties the bytes, so ImageCpsPresente then reports false.
  g_cartes.cps = TamponSsv{};
  g_cartes.cpsDeCarte = false;
  MessagePanneau(kGenreViderPS);
}

void EffacerImagesVitale() {
  g_cartes.carteVitale = TamponSsv{};
  g_cartes.droitsVitale = TamponSsv{};
  g_cartes.vitaleDeCarte = false;
  MessagePanneau(kGenreViderBenef);
  MessagePanneau(kGenreViderAssu);
}

}  // namespace qv
