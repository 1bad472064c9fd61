// sortie_documents.h - where a printed document goes: a PDF file in the
// printouts folder, or the system's printer.
//
// Form documents (duplicates, quote, prescription sheet) are drawn page by
// page on a drawing surface by a page callback; text documents (receipt,
// voucher, card extract) are lines laid out by the text-pane rendering. Both
// become a PDF document here. With "Paramètres"/Print_pdf on, the file is
// named after the patient in the "Impressions" folder; without it, on a
// module with no paper printing of its own, the PDF is written all the same
// and handed to the system's "lp" only when "Paramètres"/Imprimante names a
// printer (an argument list, never a shell).
//
// Guarantees:
// - A document's file never replaces another: when the name is taken, " (2)",
//   " (3)"... is added before ".pdf", and the file is created exclusively
//   (written aside, then linked), so it appears whole or not at all.
// - The parts of the name that come from patient data are made safe first:
//   no separator, no control character, no ".." run can lead out of the
//   folder.
// - Success is answered only once the file exists; a document the writer
//   refused (its pages cut at 99) says so in its answer.
#ifndef QUORVANE_HISTORY_SORTIE_DOCUMENTS_H_
#define QUORVANE_HISTORY_SORTIE_DOCUMENTS_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/copydata_public.h"
#include "core/reglages.h"
#include "history/pdf.h"
#include "logs/panneau.h"

namespace qv {

inline constexpr ReglageOuiNon kPrintPdf{kSectionParametres, "Print_pdf", false};
// The printer the PDF of a document goes to when Print_pdf is off; empty: none.
inline constexpr ReglageTexte kImprimante{kSectionParametres, "Imprimante", "", 128};

// The text of a fixed-width field of the print record (up to its first NUL).
template <std::size_t N>
std::string Champ(const char (&f)[N]) {
  std::size_t n = 0;
  while (n < N && f[n] != '\0') ++n;
  return std::string(f, n);
}
// A one-character flag of the print record ('\0' read as a blank).
inline char Drapeau(const char (&f)[1]) {
  return f[0] == '\0' ? ' ' : f[0];
}

// ---- Drawing surfaces ---------------------------------------------------------------

// A page to draw on, in device units, origin at the top left.
class SurfaceImpression {
 public:
  virtual ~SurfaceImpression() = default;
  virtual int largeur() const = 0;
  virtual int hauteur() const = 0;
  // |texte| at (x, y) (its top left), characters |h| high; centred in
  // |boite| when that is wider than the text. Answers the x just after it.
  // A text outside the clipping zone is cut to it.
  virtual int texte(int x, int y, int boite, int h, std::string_view texte) = 0;
  virtual void ligne(int x1, int y1, int x2, int y2) = 0;
  // Clipping to a zone and its end.
  void couper(int x, int y, int l, int h) { zone_ = {x, y, l, h, true}; }
  void finCoupure() { zone_.active = false; }

 protected:
  struct Zone {
    int x = 0, y = 0, l = 0, h = 0;
    bool active = false;
  };
  Zone zone_;
};

// The width of |n| characters |h| high (an average Helvetica advance).
inline int LargeurTexte(std::size_t n, int h) {
  return static_cast<int>(n) * h / 2;
}

// A page of the PDF writer: 420 x 594 units (half-millimetres of an A4
// page), drawn on the document's current page in millimetre mode.
class SurfacePDF : public SurfaceImpression {
 public:
  explicit SurfacePDF(DocumentPDF* d) : d_(d) {}
  int largeur() const override { return 420; }
  int hauteur() const override { return 594; }
  int texte(int x, int y, int boite, int h, std::string_view texte) override;
  void ligne(int x1, int y1, int x2, int y2) override;
  // False once a drawing was refused by the writer.
  bool ok() const { return ok_; }

 private:
  DocumentPDF* d_;
  bool ok_ = true;
};

// Draws page |page| (from 1) on the surface; true while more pages follow.
using RappelPage = std::function<bool(SurfaceImpression& s, int page)>;

// ---- Building the PDF ---------------------------------------------------------------

// A form document: pages of the callback until it answers false, at most
// kPagesMaxPDF (*coupe set when it wanted more). False when the writer failed.
bool DocumentFormePDF(const RappelPage& rappel, DocumentPDF* d, bool* coupe = nullptr);

// The two forms of the text-pane rendering.
enum class FormeTexte { Normale, Compacte };

// Text lines laid out as pages (normal: 49 lines of 12 points, compact: 69
// of 8); a line beginning with 0xFF 0xB2 ends its page and is not drawn.
// Lines past the 99th page are not drawn: *coupe says so.
bool DocumentTextePDF(const std::vector<std::string>& lignes, FormeTexte forme, DocumentPDF* d,
                      bool* coupe = nullptr);

// ---- The file -----------------------------------------------------------------------

// "Document_<name>_<first name>_<birth DD MM YYYY>_<insured's number>_<DD MM YY>"
// from the print record and today (Date_du_jour when set), each part made
// safe; without ".pdf".
std::string NomDocument(const qv_contexte_facture& r);

// Writes |d| in |dossier| as |nom| + ".pdf", or with " (2)"... when taken.
// True with *chemin once the file exists.
bool EcrireDocumentUnique(DocumentPDF* d, std::string_view dossier, std::string_view nom,
                          std::string* chemin, std::string* err);

// What became of a document.
struct IssueImpression {
  bool ok = false;     // the output exists (a file, or a job handed to the printer)
  std::string chemin;  // the PDF written
  bool coupe = false;  // pages past the 99th were not drawn
  std::string err;     // why it failed
};

// The output of a finished document |d| named after |r|: with Print_pdf, the
// "Impressions" folder; otherwise the same file, then "lp -d <printer>"
// when Imprimante is set (a failing lp fails the print).
IssueImpression SortirDocument(DocumentPDF* d, const qv_contexte_facture& r, bool coupe);

// Command 201 of a history or statement window with Print_pdf on: the lines
// of |panneau| laid out in |forme|, and their output as a document of |r|.
IssueImpression ImprimerPanneauPDF(const PanneauTexte& panneau, FormeTexte forme,
                                   const qv_contexte_facture& r);

// Test seam: how "lp" is run (arguments; answers its exit code). Empty: the
// system's lp through plat::lanceur().
using LanceurImpression = std::function<int(const std::vector<std::string>&)>;
void FixerLanceurImpression(LanceurImpression l);

}  // namespace qv

#endif  // QUORVANE_HISTORY_SORTIE_DOCUMENTS_H_
