// rapporteur.h - keeps each benchmark's times so a program can print the
// ratios of one run against another of the same run.
#ifndef QUORVANE_BENCH_RAPPORTEUR_H_
#define QUORVANE_BENCH_RAPPORTEUR_H_

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "platform/texte.h"

namespace qvbench {

class Rapporteur : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      reel[r.benchmark_name()] = r.GetAdjustedRealTime();
      cpu[r.benchmark_name()] = r.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  static double ratio(const std::map<std::string, double>& t, const std::string& a,
                      const std::string& b) {
    auto x = t.find(a), y = t.find(b);
    if (x == t.end() || y == t.end() || y->second <= 0) return 0;
    return x->second / y->second;
  }
  // "<wall-clock ratio>x (CPU <ratio>x)".
  std::string ratios(const std::string& a, const std::string& b) const {
    return plat::formater("%.2fx (CPU %.2fx)", ratio(reel, a, b), ratio(cpu, a, b));
  }
  std::map<std::string, double> reel, cpu;
};

}  // namespace qvbench

#endif  // QUORVANE_BENCH_RAPPORTEUR_H_
