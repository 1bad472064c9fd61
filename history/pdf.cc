// pdf.cc - the PDF writer: objects in their fixed order, the cross-reference
// and the trailer.
#include "history/pdf.h"

#include <algorithm>
#include <initializer_list>
#include <new>

#include "platform/fichiers.h"

namespace qv {

namespace {

// PDF destination and page layout names, shared by the /OpenAction fit (|action|) and the
// /PageLayout (|disposition|) of the catalog; index 3 is "/OneColumn".
constexpr std::string_view kActionsPDF[] = {"/Fit",       "/FitH null",     "/SinglePage",
                                            "/OneColumn", "/TwoColumnLeft", "/TwoColumnRight"};
// The bound both catalog indexes are checked against, equal to the table's six names.
constexpr int kNombreActionsPDF = 6;
// A page stream opens with these 7 bytes and closes with the 11 of kFinFlux; EcrirePagesPDF
// subtracts both sizes from the stream to get its /Length.
constexpr std::string_view kDebutFlux = "stream\n";
constexpr std::string_view kFinFlux = "\nendstream\n";

// The pieces |p| end to end.
std::string Cat(std::initializer_list<std::string_view> p) {
  // Empty pieces add nothing, so optional parts can be passed as "".
  std::string s;
  for (std::string_view x : p) s += x;
  return s;
}

// The text is added as it stands, with no separator between diagnostics.
void Diagnostic(DocumentPDF* d, std::string_view ligne) {
  d->diagnostics += ligne;
}

// Appends |s| to |tampon|, enlarging it first.
bool Ajouter(DocumentPDF* d, std::string* tampon, std::string_view s) {
  // Capacity is reserved before the append, so an allocation failure sets the document's failure
  // flag instead of throwing out of append.
  if (!ReallouerTamponPDF(d, tampon, s.size())) return false;
  tampon->append(s);
  return true;
}

bool AjouterTexte(DocumentPDF* d, std::string_view s) {
  return Ajouter(d, &d->texte, s);
}

// Starts object |numero| at the current end of the text: its offset, its
// header.
bool DebutObjet(DocumentPDF* d, int numero) {
  // Offsets grows to hold slot |numero|; slot 0 stays the free entry. The stored offset is that of
  // the "N 0 obj" header, which the xref lists. objets keeps the highest number started, not a
  // count.
  if (!ReallouerOffsetsPDF(d, static_cast<std::size_t>(numero) + 1)) return false;
  d->offsets[static_cast<std::size_t>(numero)] = static_cast<uint32_t>(d->texte.size());
  if (numero > d->objets) d->objets = numero;
  return AjouterTexte(d, plat::formater("%d 0 obj\n", numero));
}

// A step on a document that can no longer be completed does nothing.
bool Utilisable(const DocumentPDF* d) {
  // Once echec is set, every public step returns false at once.
  return d != nullptr && !d->echec;
}

// The page a drawing goes to: |page| from 1, or 0 for the current one. Only
// an opened page that is not yet closed takes drawings.
PagePDF* PageDessin(DocumentPDF* d, int page) {
  // Page 0 means the current index; page 2 means index 1. After FermerPagePDF the current index is
  // 0, so a drawing to page 0 reaches the first page only while it is open and not closed.
  const int index = page == 0 ? d->pageCourante : page - 1;
  if (index < 0 || index >= static_cast<int>(d->pages.size())) return nullptr;
  PagePDF* p = &d->pages[static_cast<std::size_t>(index)];
  if (!p->ouverte || p->fermee) return nullptr;
  return p;
}

// Millimetres become points at three per millimetre: 210 x 297 mm gives the 630 x 891 MediaBox of
// EcrirePagesPDF.
int Echelle(int v, UnitePDF unite) {
  return unite == UnitePDF::Millimetre ? v * 3 : v;
}

}  // namespace

// One page exists from the start, and offsets has slot 0 for the xref's free entry.
DocumentPDF CreerDocumentPDF() {
  DocumentPDF d;
  d.pages.resize(1);
  d.offsets.assign(1, 0);
  return d;
}

bool ReallouerTamponPDF(DocumentPDF* d, std::string* tampon, std::size_t n) {
  try {
    const std::size_t voulu = tampon->size() + n + 1;  // with its terminator
    // Capacity at least doubles: size 100, capacity 120, n 30 gives voulu 131, reserved as
    // max(131, 240) = 240.
    if (voulu > tampon->capacity()) tampon->reserve(std::max(voulu, tampon->capacity() * 2));
    return true;
  } catch (const std::exception&) {
    *tampon = std::string();
    // The buffer is emptied and the document marked failed, so every later step refuses.
    Diagnostic(d, kDiagTamponPDF);
    d->echec = true;
    return false;
  }
}

bool ReallouerOffsetsPDF(DocumentPDF* d, std::size_t n) {
  try {
    // Only grows; a smaller |n| leaves the table as it is.
    if (n > d->offsets.size()) d->offsets.resize(n, 0);
    return true;
  } catch (const std::exception&) {
    d->offsets = {};
    Diagnostic(d, kDiagOffsetsPDF);
    d->echec = true;
    return false;
  }
}

bool ReallouerTableauPDF(DocumentPDF* d, std::size_t n) {
  try {
    // Sets the page count to |n| exactly; AjouterPagePDF passes the current count plus one.
    d->pages.resize(n);
    return true;
  } catch (const std::exception&) {
    d->pages = {};
    Diagnostic(d, kDiagTableauPDF);
    d->echec = true;
    return false;
  }
}

bool EcrireHeaderPDF(DocumentPDF* d) {
  if (!Utilisable(d)) return false;
  // The header is allowed only on an empty text, so it is the file's first bytes; a second call
  // fails the whole document.
  if (!d->texte.empty() || !AjouterTexte(d, "%PDF-1.7\n")) {
    Diagnostic(d, kDiagHeaderPDF);
    d->echec = true;
    return false;
  }
  return true;
}

bool EcrireCatalogPDF(DocumentPDF* d, int action, int disposition) {
  if (!Utilisable(d)) return false;
  // Disposition 0 becomes 3 ("/OneColumn"), so "/Fit" cannot be a layout. An index out of range
  // returns false without marking the document failed.
  if (disposition == 0) disposition = 3;
  if (action < 0 || action >= kNombreActionsPDF || disposition < 0 ||
      disposition >= kNombreActionsPDF)
    return false;
  // Object numbers are fixed: 1 catalog, 2 outlines, 3 procset, 4 page tree, 5 first page, which
  // /OpenAction names.
  return DebutObjet(d, 1) && AjouterTexte(d, "\t<</Type /Catalog\n") &&
         AjouterTexte(d, "\t/Outlines 2 0 R\n") &&
         AjouterTexte(d, Cat({"\t/OpenAction [5 0 R ", kActionsPDF[action], "]\n"})) &&
         AjouterTexte(d, Cat({"\t/PageLayout ", kActionsPDF[disposition], "\n"})) &&
         AjouterTexte(d, "\t/Pages 4 0 R\n\t>>\n") && AjouterTexte(d, "endobj\n");
}

bool EcrireOutlinesPDF(DocumentPDF* d) {
  if (!Utilisable(d)) return false;
  // An outline root with no entries.
  return DebutObjet(d, 2) && AjouterTexte(d, "\t<</Type /Outlines\n") &&
         AjouterTexte(d, "\t/Count 0\n\t>>\n") && AjouterTexte(d, "endobj\n");
}

bool EcrireProcSetPDF(DocumentPDF* d) {
  if (!Utilisable(d)) return false;
  return DebutObjet(d, 3) && AjouterTexte(d, "\t<</ProcSet [/PDF /Text]\n") &&
         AjouterTexte(d, "\t>>\n") && AjouterTexte(d, "endobj\n");
}

bool OuvrirPagePDF(DocumentPDF* d, int n) {
  // |n| counts from 1; a page opens only once and becomes the current page.
  if (!Utilisable(d) || n < 1 || n > static_cast<int>(d->pages.size())) return false;
  PagePDF& p = d->pages[static_cast<std::size_t>(n - 1)];
  if (p.ouverte) return false;
  d->pageCourante = n - 1;
  p.ouverte = true;
  return Ajouter(d, &p.flux, kDebutFlux);
}

bool FermerPagePDF(DocumentPDF* d, int n) {
  if (!Utilisable(d) || n < 1 || n > static_cast<int>(d->pages.size())) return false;
  PagePDF& p = d->pages[static_cast<std::size_t>(n - 1)];
  // Only an open, unclosed page closes; the current index goes back to the first page.
  if (!p.ouverte || p.fermee) return false;
  p.fermee = true;
  d->pageCourante = 0;
  return Ajouter(d, &p.flux, kFinFlux);
}

bool AjouterPagePDF(DocumentPDF* d) {
  if (!Utilisable(d)) return false;
  // At the cap the document stays usable: only pagesRefusees is set, with two diagnostics.
  if (static_cast<int>(d->pages.size()) >= kPagesMaxPDF) {
    Diagnostic(d, kDiagPagesMaxPDF);
    Diagnostic(d, plat::formater(std::string(kDiagPagesMaximumPDF).c_str(), kPagesMaxPDF));
    d->pagesRefusees = true;
    return false;
  }
  return ReallouerTableauPDF(d, d->pages.size() + 1);
}

bool LignePDF(DocumentPDF* d, int x1, int y1, int x2, int y2, int page, std::string_view couleur,
              UnitePDF unite) {
  if (!Utilisable(d)) return false;
  PagePDF* p = PageDessin(d, page);
  if (p == nullptr) return false;
  // RG sets the stroke colour; m, l and S draw one segment, both ends scaled.
  return Ajouter(d, &p->flux,
                 Cat({"\t", couleur, " RG\n",
                      plat::formater("\t%d %d m\n\t%d %d l\n\tS\n", Echelle(x1, unite),
                                     Echelle(y1, unite), Echelle(x2, unite), Echelle(y2, unite))}));
}

bool RectanglePDF(DocumentPDF* d, int x, int y, int largeur, int hauteur, int page,
                  std::string_view couleur, UnitePDF unite) {
  if (!Utilisable(d)) return false;
  PagePDF* p = PageDessin(d, page);
  if (p == nullptr) return false;
  // re traces the rectangle from its corner |x|, |y|; S strokes its outline only.
  return Ajouter(
      d, &p->flux,
      Cat({"\t", couleur, " RG\n",
           plat::formater("\t%d %d %d %d re\n\tS\n", Echelle(x, unite), Echelle(y, unite),
                          Echelle(largeur, unite), Echelle(hauteur, unite))}));
}

// Parentheses and backslashes would end or break the PDF string literal: "a(b)" becomes "a\(b\)".
std::string EchapperTextePDF(std::string_view t) {
  std::string s;
  s.reserve(t.size());
  for (char c : t) {
    if (c == '(' || c == ')' || c == '\\') s += '\\';
    s += c;
  }
  return s;
}

bool TextePDF(DocumentPDF* d, int x, int y, std::string_view police, int taille,
              std::string_view texte, int page, std::string_view couleur, UnitePDF unite) {
  if (!Utilisable(d)) return false;
  // An oversized font is refused with a diagnostic but leaves the document usable.
  if (taille > kTaillePoliceMaxPDF) {
    Diagnostic(d, plat::formater(std::string(kDiagPolicePDF).c_str(), kTaillePoliceMaxPDF));
    return false;
  }
  PagePDF* p = PageDessin(d, page);
  if (p == nullptr) return false;
  // Text goes between BT and ET; rg is the fill colour that glyphs are painted with.
  return Ajouter(d, &p->flux,
                 Cat({"\tBT\n\t/", police, plat::formater(" %d Tf\n", taille),
                      plat::formater("\t%d %d Td\n", Echelle(x, unite), Echelle(y, unite)), "\t",
                      couleur, " rg\n", "\t(", EchapperTextePDF(texte), ") Tj\n\tET\n"}));
}

bool EcrirePagesPDF(DocumentPDF* d, int polices, UnitePDF unite) {
  if (!Utilisable(d) || polices < 0) return false;
  // With P pages: page objects 5..4+P, content streams 5+P..4+2P, fonts from 5+2P. For P = 2:
  // pages 5 and 6, streams 7 and 8, F1 is 9.
  const int P = static_cast<int>(d->pages.size());
  // Kept so EcrireXrefPDF can check that exactly this many fonts follow.
  d->policesDeclarees = polices;
  if (!DebutObjet(d, 4) || !AjouterTexte(d, "\t<</Type /Pages\n")) return false;
  // 630 x 891 is A4 at three points per millimetre; the Point unit uses 612 x 792.
  if (unite == UnitePDF::Millimetre && !AjouterTexte(d, "\t/MediaBox [0 0 630 891]\n"))
    return false;
  if (unite == UnitePDF::Point && !AjouterTexte(d, "\t/MediaBox [0 0 612 792]\n")) return false;
  std::string enfants = "\t/Kids [5 0 R";
  // Page 1 is the literal "5 0 R"; page k is object 4 + k.
  for (int k = 2; k <= P; ++k) enfants += plat::formater(" %d 0 R", 4 + k);
  enfants += "]\n";
  if (!AjouterTexte(d, enfants) || !AjouterTexte(d, plat::formater("\t/Count %d\n", P)) ||
      !AjouterTexte(d, "\t>>\n") || !AjouterTexte(d, "endobj\n"))
    return false;

  for (int k = 1; k <= P; ++k) {
    std::string o = "\t<</Type /Page\n\t/Parent 4 0 R\n\t/Resources <</ProcSet 3 0 R\n\t/Font <<\n";
    // Each page names every font, /Fj being object 4 + 2P + j, written later by EcrirePolicePDF.
    for (int j = 1; j <= polices; ++j) o += plat::formater("\t\t/F%d %d 0 R\n", j, 4 + 2 * P + j);
    o += "\t\t>>\n\t>>\n";
    // Page k's content stream is object 4 + P + k, written by the next loop.
    o += plat::formater("\t/Contents %d 0 R\n", 4 + P + k);
    o += "\t>>\nendobj\n";
    // The page objects are numbered from objets + 1, so they match the Kids list only if objets is
    // 4 once the page tree is written.
    if (!DebutObjet(d, d->objets + 1) || !AjouterTexte(d, o)) return false;
  }

  for (int k = 1; k <= P; ++k) {
    PagePDF& p = d->pages[static_cast<std::size_t>(k - 1)];
    // A page never opened, or left open, still gets its stream: every later
    // object keeps its number.
    if (!p.ouverte) {
      Diagnostic(d, kDiagFluxNulPDF);
      p.ouverte = true;
      if (!Ajouter(d, &p.flux, kDebutFlux)) return false;
    }
    if (!p.fermee) {
      p.fermee = true;
      if (!Ajouter(d, &p.flux, kFinFlux)) return false;
    }
    // The length excludes the delimiters: "stream\nABC\nendstream\n" is 21 bytes, minus 7 and 11,
    // giving 3.
    const std::size_t longueur = p.flux.size() - kDebutFlux.size() - kFinFlux.size();
    if (!DebutObjet(d, d->objets + 1) ||
        !AjouterTexte(d, plat::formater("\t<< /Length %zu >>\n", longueur)) ||
        !AjouterTexte(d, p.flux) || !AjouterTexte(d, "endobj\n"))
      return false;
    // The stream's memory is released once copied into the text.
    p.flux = std::string();
  }
  return true;
}

bool EcrirePolicePDF(DocumentPDF* d, std::string_view base, std::string_view nom) {
  if (!Utilisable(d)) return false;
  // Names longer than kNomRessourceMaxPDF are cut.
  nom = nom.substr(0, kNomRessourceMaxPDF);
  // Numbered after every object already started, so fonts must follow EcrirePagesPDF to match the
  // 4 + 2P + j the pages name.
  if (!DebutObjet(d, d->objets + 1) || !AjouterTexte(d, "\t<</Type /Font\n") ||
      !AjouterTexte(d, "\t/Subtype /TrueType\n") ||
      !AjouterTexte(d, Cat({"\t/BaseFont /", base, "\n"})) ||
      !AjouterTexte(d, Cat({"\t/Name /", nom, "\n"})) ||
      !AjouterTexte(d, "\t/Encoding /WinAnsiEncoding\n") || !AjouterTexte(d, "\t>>\n") ||
      !AjouterTexte(d, "endobj\n"))
    return false;
  // Counted against policesDeclarees before the xref is written.
  ++d->polices;
  return true;
}

bool EcrireXrefPDF(DocumentPDF* d) {
  if (!Utilisable(d)) return false;
  // The pages name fonts by number: fewer fonts than they name would leave
  // dangling references.
  if (d->polices != d->policesDeclarees) return false;
  // The offset of the line feed written before "xref"; EcrireFinPDF adds one.
  d->offsetXref = static_cast<uint32_t>(d->texte.size());
  std::string x = plat::formater("\nxref\n0 %d\n", d->objets + 1);
  x += "0000000000 65535 f \n";
  for (int n = 1; n <= d->objets; ++n)
    x += plat::formater("%010u 00000 n \n", d->offsets[static_cast<std::size_t>(n)]);
  x += "\n";
  return AjouterTexte(d, x);
}

bool EcrireTrailerPDF(DocumentPDF* d) {
  if (!Utilisable(d)) return false;
  // /Size counts entry 0 as well; the root is the catalog, object 1.
  return AjouterTexte(d, plat::formater("trailer\n\t<<\t/Size %d\n", d->objets + 1)) &&
         AjouterTexte(d, "\n\t\t/Root 1 0 R\n\t>>\n");
}

bool EcrireFinPDF(DocumentPDF* d) {
  if (!Utilisable(d)) return false;
  // The offset of the "x" of "xref", one past the line feed that opens the
  // section.
  return AjouterTexte(d, plat::formater("\nstartxref\n%u\n%%%%EOF\n", d->offsetXref + 1));
}

bool TerminerDocumentPDF(DocumentPDF* d, UnitePDF unite) {
  // Fixed order: the page tree with one font, Helvetica as F1 (so the font counts match), then the
  // xref, trailer and startxref. The header, catalog, outlines and procset must already be
  // written.
  return EcrirePagesPDF(d, 1, unite) && EcrirePolicePDF(d, "Helvetica", "F1") && EcrireXrefPDF(d) &&
         EcrireTrailerPDF(d) && EcrireFinPDF(d);
}

bool EcrireFichierPDF(DocumentPDF* d, std::string_view chemin, EcriturePDF mode, std::string* err,
                      bool* dejaPresent) {
  // Reset first, so the flag is false on every early return.
  if (dejaPresent != nullptr) *dejaPresent = false;
  if (!Utilisable(d)) {
    if (err != nullptr) *err = "document PDF incomplet";
    return false;
  }
  std::string raison;
  // Remplacer overwrites the file; otherwise creation is exclusive, and |dejaPresent| is handed to
  // it.
  const bool ok = mode == EcriturePDF::Remplacer
                      ? plat::remplacerFichier(chemin, d->texte, &raison)
                      : plat::creerFichierExclusif(chemin, d->texte, &raison, dejaPresent);
  // On failure the document keeps its text and gains a diagnostic; only on success is it replaced
  // by an empty DocumentPDF.
  if (!ok) {
    Diagnostic(d, kDiagFichierPDF);
    if (err != nullptr) *err = raison;
    return false;
  }
  *d = DocumentPDF();
  return true;
}

}  // namespace qv
