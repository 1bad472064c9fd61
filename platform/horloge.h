// horloge.h - local date and time, and the 32-bit millisecond tick.
//
// Stands in for GetLocalTime and GetTickCount. Both go through one replaceable
// clock so tests can set the date and move time forward by hand; the tick wraps
// at 2^32 ms exactly as the Windows one does, and callers must compare ticks by
// unsigned difference.
#ifndef QUORVANE_PLATFORM_HORLOGE_H_
#define QUORVANE_PLATFORM_HORLOGE_H_

#include <cstdint>

namespace plat {

// Broken-down local time, as SYSTEMTIME carries it.
struct DateHeure {
  int annee = 0;        // four digits
  int mois = 0;         // 1-12
  int jour = 0;         // 1-31
  int heure = 0;        // 0-23
  int minute = 0;       // 0-59
  int seconde = 0;      // 0-59
  int milli = 0;        // 0-999
  int jourSemaine = 0;  // 0 = Sunday, as Windows counts
};

class Horloge {
 public:
  virtual ~Horloge() = default;
  // Local wall-clock time.
  virtual DateHeure maintenant() = 0;
  // Milliseconds since an arbitrary origin, wrapping at 2^32.
  virtual uint32_t tic() = 0;
};

// The clock every caller uses. Never null; the system clock by default.
Horloge& horloge();

// Installs |c| as the clock (not owned), or restores the system clock when null.
void fixerHorloge(Horloge* c);

// A clock for tests: time stands still until advanced.
class HorlogeFactice : public Horloge {
 public:
  DateHeure maintenant() override { return maintenant_; }
  uint32_t tic() override { return tic_; }
  void fixerMaintenant(const DateHeure& d) { maintenant_ = d; }
  void fixerTic(uint32_t t) { tic_ = t; }
  // Moves the tick forward; wraps like the real one.
  void avancer(uint32_t ms) { tic_ += ms; }

 private:
  DateHeure maintenant_{2026, 1, 2, 10, 30, 0, 0, 5};
  uint32_t tic_ = 0;
};

}  // namespace plat

#endif  // QUORVANE_PLATFORM_HORLOGE_H_
