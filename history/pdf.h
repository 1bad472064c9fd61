// pdf.h - the small PDF writer of the printed documents and text panes.
//
// Builds one file in memory as text: a growing document text, one content
// stream per page and the offsets of the objects, written in a fixed order
// with fixed numbers (catalog 1, outlines 2, procedure set 3, page tree 4,
// the P pages from 5, their P content streams, then the fonts), then the
// cross-reference table, the trailer and "startxref". Every byte is the
// system's own, except that "(", ")" and "\" inside a text are escaped, so
// no text can end its string early.
//
// Calling order: CreerDocumentPDF, EcrireHeaderPDF, EcrireCatalogPDF,
// EcrireOutlinesPDF, EcrireProcSetPDF; for each page n: OuvrirPagePDF(n),
// drawing, FermerPagePDF(n), AjouterPagePDF when another page follows; then
// EcrirePagesPDF, EcrirePolicePDF for each font, EcrireXrefPDF,
// EcrireTrailerPDF, EcrireFinPDF, EcrireFichierPDF.
//
// Guarantees:
// - Every operation answers true or false; a refusal or failure leaves its
//   diagnostic line in |diagnostics| and, when the document can no longer be
//   completed, marks it failed, so no later step writes a file from it.
// - A page whose stream was never opened still gets its object, an empty
//   stream, so the numbers of the following objects never shift.
// - A 100th page is refused: the count stays at 99 and the caller learns it
//   (the text-pane rendering says the document was cut).
// - The file is written aside and then named (replaced or created
//   exclusively), so a crash leaves the old file or the new one, never a torn
//   one.
// - Buffers grow amortised; the bytes are those of exact growth.
#ifndef QUORVANE_HISTORY_PDF_H_
#define QUORVANE_HISTORY_PDF_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/texte.h"

namespace qv {

using namespace plat::litteraux;

inline constexpr int kPagesMaxPDF = 99;
inline constexpr int kTaillePoliceMaxPDF = 96;
// A font's resource name keeps at most this many characters.
inline constexpr std::size_t kNomRessourceMaxPDF = 3;

// The diagnostic lines, as the system writes them.
inline constexpr std::string_view kDiagTamponPDF =
    "ReallouerTamponPDF - Erreur de réallocation chaine tampon\n"_w;
inline constexpr std::string_view kDiagOffsetsPDF =
    "ReallouerOffsetsPDF - Erreur de réallocation tableau offsets\n"_w;
inline constexpr std::string_view kDiagTableauPDF =
    "ReallouerTableauPDF - Erreur de réallocation du tableau \n"_w;
inline constexpr std::string_view kDiagHeaderPDF = " EcrireHeaderPDF - Erreur de réallocation\n"_w;
inline constexpr std::string_view kDiagFluxNulPDF =
    "Attention: PDFdoc->stream[indexPage] est NULL\n";
inline constexpr std::string_view kDiagPolicePDF =
    "taille police trop grande - doit être inférieure ou égale à %d\n"_w;
inline constexpr std::string_view kDiagPagesMaxPDF =
    "AjouterPagePDF - Nombre maximum de pages atteint\n";
inline constexpr std::string_view kDiagPagesMaximumPDF = "AjouterPagePDF - Maximum: %d\n";
inline constexpr std::string_view kDiagFichierPDF =
    "Impossible d'ouvrir le fichier final en ecriture\n";

// How coordinates and sizes are given: millimetres (multiplied by 3, media
// box 630 x 891), points (unchanged, 612 x 792), or no media box.
enum class UnitePDF : char { Millimetre = 'm', Point = 'u', Aucune = 0 };

// One page's content stream: from "stream\n" once opened, to "\nendstream\n"
// once closed.
struct PagePDF {
  bool ouverte = false;  // OuvrirPagePDF was called
  bool fermee = false;   // FermerPagePDF was called
  std::string flux;
};

struct DocumentPDF {
  std::vector<PagePDF> pages;     // one per page, page count = its size
  std::string texte;              // the file built so far
  std::vector<uint32_t> offsets;  // entry n: where object n begins; entry 0 is 0
  int objets = 1;                 // highest object number in use
  int polices = 0;                // fonts written so far
  int policesDeclarees = 0;       // fonts the page dictionaries name
  uint32_t offsetXref = 0;        // length of the text when the xref section starts
  int pageCourante = 0;           // index of the page drawn on by default
  bool echec = false;             // a step failed: the document cannot be completed
  bool pagesRefusees = false;     // a page past the 99th was asked for and refused
  std::string diagnostics;        // every diagnostic line, in order
};

// A new document: empty text, one page slot, offsets {0}, object count 1,
// page count 1, no font, current page 0.
DocumentPDF CreerDocumentPDF();

// Internal enlargements, named as the system names them: the text buffer by
// |n| bytes, the offsets table and the page array to |n| entries. Growth is
// amortised (doubling), never by exactly what is asked.
bool ReallouerTamponPDF(DocumentPDF* d, std::string* tampon, std::size_t n);
bool ReallouerOffsetsPDF(DocumentPDF* d, std::size_t n);
bool ReallouerTableauPDF(DocumentPDF* d, std::size_t n);

// "%PDF-1.7\n" at the start of the document text.
bool EcrireHeaderPDF(DocumentPDF* d);
// Object 1 with the open action |action| and the layout |disposition| (0
// meaning /OneColumn), indexes of the table /Fit, /FitH null, /SinglePage,
// /OneColumn, /TwoColumnLeft, /TwoColumnRight.
bool EcrireCatalogPDF(DocumentPDF* d, int action, int disposition);
bool EcrireOutlinesPDF(DocumentPDF* d);
bool EcrireProcSetPDF(DocumentPDF* d);

// Page |n| (from 1) becomes the current page and its stream "stream\n".
bool OuvrirPagePDF(DocumentPDF* d, int n);
// Appends "\nendstream\n" to page |n|'s stream; the current page goes back to
// the first.
bool FermerPagePDF(DocumentPDF* d, int n);
// One more page slot; refused past kPagesMaxPDF.
bool AjouterPagePDF(DocumentPDF* d);

// Drawing on page |page| (from 1; 0 the current page), in colour |couleur|
// ("0 0 0": three numbers), positions in |unite|.
bool LignePDF(DocumentPDF* d, int x1, int y1, int x2, int y2, int page, std::string_view couleur,
              UnitePDF unite);
bool RectanglePDF(DocumentPDF* d, int x, int y, int largeur, int hauteur, int page,
                  std::string_view couleur, UnitePDF unite);
// A text block with font resource |police| in |taille| points (never
// scaled); refused above kTaillePoliceMaxPDF.
bool TextePDF(DocumentPDF* d, int x, int y, std::string_view police, int taille,
              std::string_view texte, int page, std::string_view couleur, UnitePDF unite);

// Object 4, the page objects and their content streams, each page naming
// |polices| fonts.
bool EcrirePagesPDF(DocumentPDF* d, int polices, UnitePDF unite);
// The next object, a font |base| as resource |nom| (cut to 3 characters).
bool EcrirePolicePDF(DocumentPDF* d, std::string_view base, std::string_view nom);
bool EcrireXrefPDF(DocumentPDF* d);
bool EcrireTrailerPDF(DocumentPDF* d);
bool EcrireFinPDF(DocumentPDF* d);

// How EcrireFichierPDF names the file.
enum class EcriturePDF {
  Remplacer,  // an existing file of that name is replaced atomically
  Exclusive,  // fails (*dejaPresent) when the name is taken
};

// Writes the document text to |chemin|, aside then named, and frees the
// document. Refused for a failed document. On failure the document is kept,
// with kDiagFichierPDF and the system's reason in *err.
bool EcrireFichierPDF(DocumentPDF* d, std::string_view chemin, EcriturePDF mode,
                      std::string* err = nullptr, bool* dejaPresent = nullptr);

// The usual end of a document: the page tree with one font "Helvetica" as
// "F1" in |unite|, the cross-reference, the trailer and "startxref".
bool TerminerDocumentPDF(DocumentPDF* d, UnitePDF unite);

// The text |t| as it goes between the parentheses of a string.
std::string EchapperTextePDF(std::string_view t);

}  // namespace qv

#endif  // QUORVANE_HISTORY_PDF_H_
