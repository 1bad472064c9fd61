// images.h - the card images the module keeps between commands: the CPS
// image and the Vitale card and rights images.
//
// Stands in for the module's card memory. Guarantees: each image is a
// group-and-field buffer with its capacity (edits beyond it are refused), a
// flag says whether it came from a card or was defined from a file or the
// settings, and clearing an image empties it and its flag; reading a CPS
// clears the Vitale images too (the caller does it with EffacerImagesVitale).
#ifndef QUORVANE_CARDS_IMAGES_H_
#define QUORVANE_CARDS_IMAGES_H_

#include "sesam/tampon.h"

namespace qv {

struct ImagesCartes {
  TamponSsv cps;               // CPS image: groups 1 and 2
  bool cpsDeCarte = false;     // read from a card (else defined from a file)
  TamponSsv carteVitale;       // card image: groups 4, 5, 6, 7
  TamponSsv droitsVitale;      // rights image: the answer's groups (101, 104...)
  bool vitaleDeCarte = false;  // read from a card (else defined from a file)
};

extern ImagesCartes g_cartes;

inline bool ImageCpsPresente() {
  return !g_cartes.cps.octets.empty();
}
inline bool ImagesVitalePresentes() {
  return !g_cartes.carteVitale.octets.empty();
}

// Empties the CPS image and its flag.
void EffacerImageCps();
// Empties the Vitale card and rights images and their flag.
void EffacerImagesVitale();

}  // namespace qv

#endif  // QUORVANE_CARDS_IMAGES_H_
