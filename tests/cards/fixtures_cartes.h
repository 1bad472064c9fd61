// fixtures_cartes.h - card answers for the card tests, from the readable
// fixtures of tests/cards/fixtures.
#ifndef QUORVANE_TESTS_CARDS_FIXTURES_CARTES_H_
#define QUORVANE_TESTS_CARDS_FIXTURES_CARTES_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/fichiers.h"
#include "sesam/tampon.h"
#include "sesam/tampon_texte.h"

namespace qvtest {

inline const std::string kFixturesCartes = std::string(QV_SOURCE_DIR) + "/tests/cards/fixtures/";
// The reference date the fixtures' rights are written for.
inline constexpr long kDateReferenceFixtures = 20260615;

// The buffer a fixture's text describes.
inline std::string Tampon(const std::string& texte) {
  std::string t, err;
  EXPECT_TRUE(qv::TexteVersTampon(texte, &t, &err)) << err;
  return t;
}

// The buffer of fixture file |nom|.
inline std::string Fixture(const std::string& nom) {
  std::string texte;
  EXPECT_TRUE(plat::lireFichier(kFixturesCartes + nom, &texte)) << nom;
  return Tampon(texte);
}

// Field |n| of occurrence |occ| of group |g|, or "<absent>".
inline std::string Champ(const std::string& t, uint16_t g, int occ, int n) {
  std::string_view d;
  return qv::LireDonneesChamp(t, g, occ, n, &d) ? std::string(d) : "<absent>";
}

}  // namespace qvtest

#endif  // QUORVANE_TESTS_CARDS_FIXTURES_CARTES_H_
