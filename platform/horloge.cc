// horloge.cc - the system clock and the replaceable clock seam.
//
// maintenant() reads CLOCK_REALTIME and breaks it down in the local time zone;
// tic() reads CLOCK_MONOTONIC in milliseconds and keeps the low 32 bits, so it
// wraps every 49.7 days like GetTickCount and never jumps with the wall clock.
#include "platform/horloge.h"

#include <time.h>

#include <atomic>

namespace plat {

namespace {

class HorlogeSysteme : public Horloge {
 public:
  DateHeure maintenant() override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm t{};
    time_t secondes = ts.tv_sec;
    localtime_r(&secondes, &t);
    DateHeure d;
    d.annee = t.tm_year + 1900;
    d.mois = t.tm_mon + 1;
    d.jour = t.tm_mday;
    d.heure = t.tm_hour;
    d.minute = t.tm_min;
    // A leap second (tm_sec 60) is shown as 59, as SYSTEMTIME never holds 60.
    d.seconde = t.tm_sec > 59 ? 59 : t.tm_sec;
    d.milli = static_cast<int>(ts.tv_nsec / 1000000);
    d.jourSemaine = t.tm_wday;
    return d;
  }

  uint32_t tic() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms =
        static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
  }
};

HorlogeSysteme gHorlogeSysteme;
// The installed clock; never null. Atomic because threads other than the GUI
// thread may read the time while a test swaps the clock.
std::atomic<Horloge*> gHorloge{&gHorlogeSysteme};

}  // namespace

Horloge& horloge() {
  return *gHorloge.load(std::memory_order_acquire);
}

void fixerHorloge(Horloge* c) {
  gHorloge.store(c != nullptr ? c : &gHorlogeSysteme, std::memory_order_release);
}

}  // namespace plat
