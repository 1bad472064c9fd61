// pdf_bench.cc - the text-pane rendering into PDF pages: a 99-page compact
// statement (69 marker lines a page) against libharu writing the same text
// runs into a document in memory, and 99 pages against 9 (linear growth).
//
// Printed at the end: pages per second, ours over libharu's (at least 1x),
// and the time of 99 pages over 9 (near 11x).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/rapporteur.h"
#include "history/pdf.h"
#include "history/sortie_documents.h"

#ifdef QV_AVEC_HPDF
#include <hpdf.h>
#endif

namespace {

constexpr int kLignesPage = 69;

// A lot statement's lines: text runs between tab markers, as the
// statements write them.
std::vector<std::string> Releve(int pages) {
  std::vector<std::string> v;
  for (int i = 0; i < pages * kLignesPage; ++i)
    v.push_back(
        plat::formater("%09d\xFF\x80\x3C"
                       "DURAND Pierre\xFF\x80\x64"
                       "13/12/2026"
                       "\xFF\x80\x80"
                       "60.22 E\xFF\x80\xA0"
                       "Acquitt\xE9",
                       i));
  return v;
}

void BM_RenduCompact(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  const std::vector<std::string> lignes = Releve(pages);
  for (auto _ : state) {
    qv::DocumentPDF d;
    if (!qv::DocumentTextePDF(lignes, qv::FormeTexte::Compacte, &d)) state.SkipWithError("rendu");
    benchmark::DoNotOptimize(d.texte.data());
  }
  state.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsIterationInvariantRate);
}

#ifdef QV_AVEC_HPDF
void Erreur(HPDF_STATUS, HPDF_STATUS, void*) {}

// The same runs at the same places, with libharu, saved to its memory stream.
void BM_Libharu(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  const std::vector<std::string> lignes = Releve(pages);
  // The runs and their columns, cut once, as our rendering reads them.
  struct Run {
    std::string texte;
    int x;
  };
  std::vector<std::vector<Run>> runs;
  for (const std::string& l : lignes) {
    std::vector<Run> r;
    std::size_t debut = 0;
    int x = 0;
    for (;;) {
      const std::size_t m = l.find('\xFF', debut);
      r.push_back({l.substr(debut, m == std::string::npos ? m : m - debut), x});
      if (m == std::string::npos || m + 2 >= l.size()) break;
      x = 3 * (static_cast<unsigned char>(l[m + 2]) - 32) / 2;
      debut = m + 3;
    }
    runs.push_back(std::move(r));
  }
  for (auto _ : state) {
    HPDF_Doc doc = HPDF_New(Erreur, nullptr);
    HPDF_Font police = HPDF_GetFont(doc, "Helvetica", "WinAnsiEncoding");
    std::size_t i = 0;
    for (int p = 0; p < pages; ++p) {
      HPDF_Page page = HPDF_AddPage(doc);
      HPDF_Page_SetWidth(page, 630);
      HPDF_Page_SetHeight(page, 891);
      for (int k = 0; k < kLignesPage && i < runs.size(); ++k, ++i) {
        for (const Run& r : runs[i]) {
          HPDF_Page_BeginText(page);
          HPDF_Page_SetFontAndSize(page, police, 8);
          HPDF_Page_SetRGBFill(page, 0, 0, 0);
          HPDF_Page_TextOut(page, static_cast<HPDF_REAL>(3 * ((6 + r.x) / 2)),
                            static_cast<HPDF_REAL>(3 * (297 - (8 * k + 8) / 2)), r.texte.c_str());
          HPDF_Page_EndText(page);
        }
      }
    }
    HPDF_SaveToStream(doc);
    benchmark::DoNotOptimize(HPDF_GetStreamSize(doc));
    HPDF_Free(doc);
  }
  state.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Libharu)->Arg(99)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

BENCHMARK(BM_RenduCompact)->Arg(9)->Arg(99)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  qvbench::Rapporteur rapporteur;
  benchmark::RunSpecifiedBenchmarks(&rapporteur);
#ifdef QV_AVEC_HPDF
  std::printf("\npages per second, ours / libharu (99 pages): %s, target >= 1\n",
              rapporteur.ratios("BM_Libharu/99/real_time", "BM_RenduCompact/99/real_time").c_str());
#else
  std::printf("\nlibharu not found: no baseline for the pages per second\n");
#endif
  std::printf(
      "99 pages / 9 pages: %s, near 11 (linear)\n",
      rapporteur.ratios("BM_RenduCompact/99/real_time", "BM_RenduCompact/9/real_time").c_str());
  return 0;
}
