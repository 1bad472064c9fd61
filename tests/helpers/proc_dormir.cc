// proc_dormir <milliseconds> <exit code> - sleeps, then exits with the code, so
// tests can start a program that takes a while or ends with a given status.
#include <unistd.h>

#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 3) return 64;
  long ms = std::strtol(argv[1], nullptr, 10);
  while (ms > 0) {
    long pas = ms > 100 ? 100 : ms;
    usleep(static_cast<useconds_t>(pas) * 1000);
    ms -= pas;
  }
  return static_cast<int>(std::strtol(argv[2], nullptr, 10));
}
