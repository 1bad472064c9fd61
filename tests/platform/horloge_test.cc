// Tests of the clock seam: the system clock agrees with the C library, the
// tick follows the monotonic clock in milliseconds, and a fake clock can be
// installed and removed.
#include "platform/horloge.h"

#include <time.h>

#include "gtest/gtest.h"

namespace plat {
namespace {

TEST(Horloge, LeMaintenantSystemeEstLHeureLocaleDeLaBibliothequeC) {
  // Retried when a second boundary falls between the two readings.
  for (int essai = 0; essai < 5; ++essai) {
    time_t avant = time(nullptr);
    DateHeure d = horloge().maintenant();
    time_t apres = time(nullptr);
    if (avant != apres) continue;
    tm t{};
    localtime_r(&avant, &t);
    EXPECT_EQ(d.annee, t.tm_year + 1900);
    EXPECT_EQ(d.mois, t.tm_mon + 1);
    EXPECT_EQ(d.jour, t.tm_mday);
    EXPECT_EQ(d.heure, t.tm_hour);
    EXPECT_EQ(d.minute, t.tm_min);
    EXPECT_EQ(d.seconde, t.tm_sec);
    EXPECT_EQ(d.jourSemaine, t.tm_wday);
    EXPECT_GE(d.milli, 0);
    EXPECT_LE(d.milli, 999);
    return;
  }
  FAIL() << "the second changed at every reading";
}

TEST(Horloge, LeTicSystemeEstEnMillisecondesMonotones) {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  uint32_t attendu = static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                           static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
  uint32_t t1 = horloge().tic();
  // Unsigned difference, as callers compare ticks; generous for a loaded machine.
  EXPECT_LT(t1 - attendu, 60000u);
  timespec pause{0, 20 * 1000000};
  nanosleep(&pause, nullptr);
  uint32_t t2 = horloge().tic();
  EXPECT_GE(t2 - t1, 20u);
}

TEST(Horloge, HorlogeFacticeInstalleePuisRetiree) {
  HorlogeFactice faux;
  faux.fixerTic(0xFFFFFFF0u);
  DateHeure d;
  d.annee = 2031;
  d.mois = 12;
  d.jour = 31;
  faux.fixerMaintenant(d);
  fixerHorloge(&faux);
  EXPECT_EQ(horloge().tic(), 0xFFFFFFF0u);
  faux.avancer(0x20);
  EXPECT_EQ(horloge().tic(), 0x10u);
  EXPECT_EQ(horloge().maintenant().annee, 2031);
  fixerHorloge(nullptr);
  EXPECT_NE(&horloge(), static_cast<Horloge*>(&faux));
  EXPECT_GE(horloge().maintenant().annee, 2024);
}

}  // namespace
}  // namespace plat
