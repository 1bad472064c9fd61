#include "invoicing/montants.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace qv {
namespace {

TEST(Montants, LectureEnCentimes) {
  const struct {
    const char* texte;
    bool lu;
    int64_t centimes;
  } cas[] = {
      {"12,50", true, 1250},    // decimal comma, as the fees list allows
      {"12.50", true, 1250},    //
      {"12", true, 1200},       //
      {"12.5", true, 1250},     //
      {"0.07", true, 7},        //
      {" 23.00 ", true, 2300},  // blanks around
      {"-3.10", true, -310},    //
      {"+1", true, 100},        //
      {".5", true, 50},         //
      {"7.", true, 700},        //
      {"0.125", true, 13},      // a half rounds up
      {"0.124", true, 12},      //
      {"0.1251", true, 13},     //
      {"0.135", true, 14},      // no binary artefact: 0.135 is not 0.13499...
      {"1.005", true, 101},     //
      {"-0.125", true, -12},    // halves upwards: towards plus infinity
      {"-0.1251", true, -13},   //
      {"0.995", true, 100},     // carries into the units
      {"999999999.99", true, 99999999999LL},
      {"999999999.995", false, 0},            // rounds past the maximum
      {"1000000000", false, 0},               //
      {"99999999999999999999999", false, 0},  // would overflow 64 bits
      {"", false, 0},
      {"-", false, 0},
      {".", false, 0},
      {"1,2,3", false, 0},
      {"12.50 EUR", false, 0},
      {"1e3", false, 0},
      {"?", false, 0},
      {"1 2", false, 0},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.texte);
    int64_t v = -1;
    EXPECT_EQ(LireMontant(c.texte, &v), c.lu);
    EXPECT_EQ(v, c.centimes);
  }
}

TEST(Montants, DecimalesAuChoix) {
  int64_t v = 0;
  ASSERT_TRUE(LireDecimal("1,2345", 4, &v));
  EXPECT_EQ(v, 12345);
  ASSERT_TRUE(LireDecimal("0.00005", 4, &v));
  EXPECT_EQ(v, 1);
  ASSERT_TRUE(LireDecimal("42", 0, &v));
  EXPECT_EQ(v, 42);
  ASSERT_TRUE(LireDecimal("2.5", 0, &v));
  EXPECT_EQ(v, 3);
  EXPECT_FALSE(LireDecimal("1", 7, &v));
  ASSERT_TRUE(LireCoefficient("1,5", &v));
  EXPECT_EQ(v, 150);
}

TEST(Montants, TexteDeuxDecimales) {
  const struct {
    int64_t centimes;
    const char* texte;
  } cas[] = {
      {0, "0.00"},
      {5, "0.05"},
      {2300, "23.00"},
      {1250, "12.50"},
      {-5, "-0.05"},
      {-1250, "-12.50"},
      {99999999999LL, "999999999.99"},
      {std::numeric_limits<int64_t>::min(), "-92233720368547758.08"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.texte);
    EXPECT_EQ(TexteMontant(c.centimes), c.texte);
    if (c.centimes != std::numeric_limits<int64_t>::min() && c.centimes <= kMontantMax) {
      int64_t relu = 0;
      ASSERT_TRUE(LireMontant(TexteMontant(c.centimes), &relu));
      EXPECT_EQ(relu, c.centimes);
    }
  }
}

TEST(Montants, DivisionArrondieMoitieVersLeHaut) {
  const struct {
    int64_t n, d, q;
  } cas[] = {
      {5, 2, 3},   {-5, 2, -2}, {4, 3, 1},    {5, 3, 2},           {-4, 3, -1},
      {-5, 3, -2}, {0, 7, 0},   {150, 2, 75}, {300000, 150, 2000}, {151, 2, 76},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(std::to_string(c.n) + "/" + std::to_string(c.d));
    EXPECT_EQ(DiviserArrondi(c.n, c.d), c.q);
  }
}

}  // namespace
}  // namespace qv
