// Fuzz target for the text-pane rendering into PDF pages (history/pdf.h,
// history/sortie_documents.h), fed with pane text holding display markers.
//
// Input: first byte (bit 0: the compact form), then the pane's lines,
// separated by line feeds. Invariants checked:
// - the rendering succeeds and the file's cross-reference points at every
//   object, "startxref" at the "x" of "xref";
// - every text string is balanced: "(", ")" and "\" inside it are escaped,
//   so no line of the pane can end a string early;
// - no marker byte reaches the page, at most 99 pages are written, and
//   "cut" is said exactly when lines were left.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "history/pdf.h"
#include "history/sortie_documents.h"

namespace {

void Verifier(bool ok) {
  if (!ok) std::abort();
}

// Every "\t(" ... ") Tj\n" string has its parentheses and backslashes escaped.
void VerifierChaines(const std::string& pdf) {
  std::size_t p = 0;
  while ((p = pdf.find("\t(", p)) != std::string::npos) {
    const std::size_t debut = p + 2;
    std::size_t i = debut;
    for (;; ++i) {
      Verifier(i < pdf.size());
      if (pdf[i] == '\\') {
        Verifier(i + 1 < pdf.size());
        const char c = pdf[i + 1];
        Verifier(c == '(' || c == ')' || c == '\\');
        ++i;
        continue;
      }
      Verifier(pdf[i] != '(');
      if (pdf[i] == ')') break;
    }
    Verifier(pdf.compare(i, 5, ") Tj\n") == 0);
    p = i;
  }
}

void VerifierXref(const std::string& pdf) {
  const std::size_t sx = pdf.rfind("\nstartxref\n");
  Verifier(sx != std::string::npos);
  const std::size_t x = std::strtoul(pdf.c_str() + sx + 11, nullptr, 10);
  Verifier(pdf.compare(x, 5, "xref\n") == 0);
  const std::size_t fin = pdf.find('\n', x + 5);
  const int n = std::atoi(pdf.c_str() + x + 7);
  for (int k = 1; k < n; ++k) {
    const std::string e = pdf.substr(fin + 1 + 20u * static_cast<unsigned>(k), 20);
    Verifier(e.size() == 20);
    const std::size_t o = std::strtoul(e.c_str(), nullptr, 10);
    const std::string tete = std::to_string(k) + " 0 obj\n";
    Verifier(pdf.compare(o, tete.size(), tete) == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const qv::FormeTexte forme = (data[0] & 1) ? qv::FormeTexte::Compacte : qv::FormeTexte::Normale;
  const std::string_view texte(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::string> lignes;
  std::size_t debut = 0;
  for (;;) {
    const std::size_t lf = texte.find('\n', debut);
    lignes.emplace_back(texte.substr(debut, lf == std::string_view::npos ? lf : lf - debut));
    if (lf == std::string_view::npos) break;
    debut = lf + 1;
  }
  qv::DocumentPDF d;
  bool coupe = false;
  Verifier(qv::DocumentTextePDF(lignes, forme, &d, &coupe));
  Verifier(d.pages.size() <= static_cast<std::size_t>(qv::kPagesMaxPDF));
  Verifier(coupe == d.pagesRefusees);
  Verifier(d.texte.find('\xFF') == std::string::npos);
  VerifierChaines(d.texte);
  VerifierXref(d.texte);
  return 0;
}
