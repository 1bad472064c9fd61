// Benchmarks of group-and-field buffers: building an invoice buffer of act
// groups field by field, and searching every occurrence of a group in it.
//
// Each figure is read against the baseline of the same run, copying the same
// number of bytes (BM_CopieOctets), and across sizes: the complexity fitted
// over 50 to 300 groups and the 100 vs 300 ratio show how the cost grows.
// Building with the group's offset known (DefinirChampA) moves only the bytes
// of the group being written, so it grows with the buffer (O(N)); building or
// searching by identifier and occurrence walks the groups from the start each
// time, as the format has no index, so it grows with groups x groups (O(N^2))
// while touching only each group's 4 header bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "sesam/tampon.h"

namespace {

constexpr uint16_t kGroupeActe = 1120;
constexpr int kChampsActe = 20;

// Data of field |f| of an act: 3 to 15 bytes, about 204 bytes a group, so 300
// acts come close to the 65,536 bytes of an invoice buffer.
const std::string& Donnees(int f) {
  static const std::vector<std::string> d = [] {
    std::vector<std::string> v;
    for (int i = 0; i <= kChampsActe; ++i)
      v.emplace_back(3 + (i % 4) * 4, static_cast<char>('A' + i));
    return v;
  }();
  return d[f];
}

// By identifier and occurrence, as every reader of the format can.
bool ConstruireParOccurrence(qv::TamponSsv& t, int actes) {
  for (int a = 1; a <= actes; ++a) {
    if (qv::CreerGroupe(t, kGroupeActe, kChampsActe) != qv::Edition::Faite) return false;
    for (int f = 1; f <= kChampsActe; ++f)
      if (qv::DefinirChamp(t, kGroupeActe, a, f, Donnees(f)) != qv::Edition::Faite) return false;
  }
  return true;
}

// With the offset of the group just created.
bool ConstruireParPosition(qv::TamponSsv& t, int actes) {
  for (int a = 1; a <= actes; ++a) {
    const std::size_t pos = t.octets.size();
    if (qv::CreerGroupe(t, kGroupeActe, kChampsActe) != qv::Edition::Faite) return false;
    for (int f = 1; f <= kChampsActe; ++f)
      if (qv::DefinirChampA(t, pos, f, Donnees(f)) != qv::Edition::Faite) return false;
  }
  return true;
}

void BM_ConstruireParOccurrence(benchmark::State& state) {
  const int actes = static_cast<int>(state.range(0));
  std::size_t octets = 0;
  for (auto _ : state) {
    qv::TamponSsv t = qv::NouveauTampon(qv::kCapaciteTamponFacture);
    if (!ConstruireParOccurrence(t, actes)) state.SkipWithError("buffer full");
    octets = t.octets.size();
    benchmark::DoNotOptimize(t.octets.data());
  }
  state.counters["octets"] = static_cast<double>(octets);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * octets));
  state.SetComplexityN(actes);
}

void BM_ConstruireParPosition(benchmark::State& state) {
  const int actes = static_cast<int>(state.range(0));
  std::size_t octets = 0;
  for (auto _ : state) {
    qv::TamponSsv t = qv::NouveauTampon(qv::kCapaciteTamponFacture);
    if (!ConstruireParPosition(t, actes)) state.SkipWithError("buffer full");
    octets = t.octets.size();
    benchmark::DoNotOptimize(t.octets.data());
  }
  state.counters["octets"] = static_cast<double>(octets);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * octets));
  state.SetComplexityN(actes);
}

// Every occurrence 1..N of the act group, then one absent (a full walk).
void BM_ChercherOccurrences(benchmark::State& state) {
  const int actes = static_cast<int>(state.range(0));
  qv::TamponSsv t = qv::NouveauTampon(qv::kCapaciteTamponFacture);
  if (!ConstruireParPosition(t, actes)) state.SkipWithError("buffer full");
  for (auto _ : state) {
    std::size_t somme = 0;
    for (int a = 1; a <= actes + 1; ++a) somme += qv::PositionGroupe(t.octets, kGroupeActe, a);
    benchmark::DoNotOptimize(somme);
  }
  state.counters["octets"] = static_cast<double>(t.octets.size());
  state.SetComplexityN(actes);
}

// Baseline: copying the bytes of a buffer of the same size once.
void BM_CopieOctets(benchmark::State& state) {
  const int actes = static_cast<int>(state.range(0));
  qv::TamponSsv t = qv::NouveauTampon(qv::kCapaciteTamponFacture);
  if (!ConstruireParPosition(t, actes)) state.SkipWithError("buffer full");
  std::string copie(t.octets.size(), '\0');
  for (auto _ : state) {
    std::memcpy(copie.data(), t.octets.data(), t.octets.size());
    benchmark::DoNotOptimize(copie.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.octets.size()));
  state.SetComplexityN(actes);
}

void Tailles(benchmark::internal::Benchmark* b) {
  for (int n : {50, 100, 200, 300}) b->Arg(n);
  b->Complexity();
}

BENCHMARK(BM_CopieOctets)->Apply(Tailles);
BENCHMARK(BM_ConstruireParPosition)->Apply(Tailles);
BENCHMARK(BM_ConstruireParOccurrence)->Apply(Tailles);
BENCHMARK(BM_ChercherOccurrences)->Apply(Tailles);

}  // namespace

BENCHMARK_MAIN();
