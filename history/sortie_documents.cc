// sortie_documents.cc - surfaces, the PDF of form and text documents, the
// file's name and where it goes.
#include "history/sortie_documents.h"

#include <algorithm>

#include "core/config.h"
#include "logs/marqueurs.h"
#include "platform/fichiers.h"
#include "platform/processus.h"

namespace qv {

namespace {

// Function-local static holding the print seam, built on first use. It starts empty, so
// SortirDocument runs the system's lp until FixerLanceurImpression installs a function.
LanceurImpression& Lanceur() {
  static LanceurImpression l;
  return l;
}

// The text-pane forms: character width and line height in half-millimetres,
// font size, lines a page.
struct Forme {
  // Widths, heights and offsets are in half-millimetres, the unit of SurfacePDF; taille is the
  // point size given to TextePDF; lignes is the number of line slots a page has.
  int w, h, taille, lignes;
};
// The normal form takes 49 × 12 = 588 of the page's 594 half-millimetres. The compact form takes
// 69 × 8 = 552.
constexpr Forme kNormale{5, 12, 12, 49};
constexpr Forme kCompacte{3, 8, 8, 69};

// A line that CommencePage accepts is a page-break marker. It is never drawn.
bool SautDePage(std::string_view l) {
  return CommencePage(l);
}

// Draws one pane line at vertical offset |v| (half-millimetres): runs of
// text left-aligned from the margin 2w, tabs, and the lines and rectangles,
// which are placed on the page, not on the line. Pictures and bullets draw
// nothing.
bool PeindreLignePDF(DocumentPDF* d, std::string_view ligne, int v, const Forme& f) {
  // x is the pen's horizontal offset from the margin. ox and oy hold the origin that the next
  // Trait or Rectangle starts from; it resets to 0, 0 for each line.
  const int w = f.w, h = f.h;
  int x = 0, ox = 0, oy = 0;
  LecteurMarqueurs l(ligne);
  JetonMarqueur j;
  while (l.Suivant(&j)) {
    // A token with four parameters takes each coordinate from a pair of them through the wide
    // helpers. Otherwise p[0] gives x and p[1] gives y.
    const bool large = j.nbParametres == 4;
    const int px = large ? PositionXLarge(j.p[0], j.p[1], w) : PositionX(j.p[0], w);
    const int py = large ? PositionYLarge(j.p[2], j.p[3], h) : PositionY(j.p[1], h);
    switch (j.sorte) {
      case SorteJeton::Texte:
        // Half-millimetres are halved into millimetres, and y is flipped from the page's 297 mm
        // top. For example, the first normal line (v = 0, h = 12) sits at y = 297 − 6 = 291 mm,
        // with the margin 2w = 10 half-mm, that is 5 mm.
        if (!TextePDF(d, (2 * w + x) / 2, 297 - (v + h) / 2, "F1", f.taille, j.texte, 0, "0 0 0",
                      UnitePDF::Millimetre))
          return false;
        x += w * static_cast<int>(j.texte.size());
        break;
      case SorteJeton::Tab:
        // A tab only moves the pen forward, never back over text already drawn.
        if (px > x) x = px;
        break;
      case SorteJeton::TabGrille:
        // The pen moves to the next multiple of px, always strictly past x: with px = 10, x = 25
        // becomes 30 and x = 30 becomes 40. The px > 0 test keeps the division defined.
        if (j.p[0] > 32 && px > 0) x = (x / px + 1) * px;
        break;
      case SorteJeton::Origine:
        ox = px, oy = py;
        break;
      case SorteJeton::Trait:
        if (!LignePDF(d, (2 * w + ox) / 2, 297 - oy / 2, (2 * w + px) / 2, 297 - py / 2, 0, "0 0 0",
                      UnitePDF::Millimetre))
          return false;
        // The end point becomes the next origin, so successive Trait tokens draw a connected
        // polyline.
        ox = px, oy = py;
        break;
      case SorteJeton::Rectangle:
        // The rectangle is given by its lower-left corner (ox, py) and its size (px − ox, py −
        // oy). The origin is left unchanged.
        if (!RectanglePDF(d, (2 * w + ox) / 2, 297 - py / 2, (px - ox) / 2, (py - oy) / 2, 0,
                          "0 0 0", UnitePDF::Millimetre))
          return false;
        break;
      default:
        break;  // alignment flags, pictures, bullets, a page break inside a line
    }
  }
  return true;
}

// The four header parts are written in this order, and the chain stops at the first one the writer
// refuses.
bool DebutDocument(DocumentPDF* d) {
  return EcrireHeaderPDF(d) && EcrireCatalogPDF(d, 0, 0) && EcrireOutlinesPDF(d) &&
         EcrireProcSetPDF(d);
}

// DD/MM/YYYY (or any date of that shape) with its third and sixth characters
// made blanks.
std::string DateBlancs(std::string s) {
  // Each change is guarded by the string's length, so a short or empty string comes back only
  // partly blanked. DD/MM/YYYY becomes "DD MM YYYY".
  if (s.size() > 2) s[2] = ' ';
  if (s.size() > 5) s[5] = ' ';
  return s;
}

std::string Sur(std::string_view s) {
  return AssainirNomDossier(s);
}

}  // namespace

int SurfacePDF::texte(int x, int y, int boite, int h, std::string_view t) {
  std::string s(t);
  if (zone_.active) {
    // A text whose line falls outside the zone vertically is not drawn at all, and the pen does
    // not move. The bottom edge allows half a line of overhang.
    if (y < zone_.y || y + h > zone_.y + zone_.h + h / 2) return x;
    const int place = zone_.x + zone_.l - x;
    const int avance = std::max(1, LargeurTexte(1, h));
    if (place <= 0) return x;
    // The text is cut to whole characters that fit what remains of the zone. With h = 10, one
    // character is 5 wide, so a remaining width of 23 keeps 4 characters. std::max keeps the
    // divisor at least 1 when h < 2.
    if (LargeurTexte(s.size(), h) > place) s.resize(static_cast<std::size_t>(place / avance));
  }
  const int largeurTexte = LargeurTexte(s.size(), h);
  if (boite > largeurTexte) x += (boite - largeurTexte) / 2;
  if (!s.empty()) {
    // The point size is 3h/2, kept within 1..kTaillePoliceMaxPDF.
    const int taille = std::clamp(h * 3 / 2, 1, kTaillePoliceMaxPDF);
    // A refusal is kept in ok_ rather than returned, because the interface returns the pen's x.
    // DocumentFormePDF checks ok() after each page.
    if (!TextePDF(d_, x / 2, 297 - (y + h) / 2, "F1", taille, s, 0, "0 0 0", UnitePDF::Millimetre))
      ok_ = false;
  }
  return x + largeurTexte;
}

void SurfacePDF::ligne(int x1, int y1, int x2, int y2) {
  if (!LignePDF(d_, x1 / 2, 297 - y1 / 2, x2 / 2, 297 - y2 / 2, 0, "0 0 0", UnitePDF::Millimetre))
    ok_ = false;
}

// *d is reset to a new document, so a caller's earlier document is discarded. The page loop runs
// until the callback answers false or the writer refuses a page.
bool DocumentFormePDF(const RappelPage& rappel, DocumentPDF* d, bool* coupe) {
  if (coupe != nullptr) *coupe = false;
  *d = CreerDocumentPDF();
  if (!DebutDocument(d)) return false;
  for (int n = 1;; ++n) {
    if (!OuvrirPagePDF(d, n)) return false;
    // A new surface is made for each page, so a refused drawing or a clipping zone never carries
    // over to the next page.
    SurfacePDF s(d);
    const bool suite = rappel(s, n);
    if (!s.ok() || !FermerPagePDF(d, n)) return false;
    if (!suite) break;
    if (!AjouterPagePDF(d)) {
      // A refusal that is not the page limit is a writer failure. At the limit, the pages made so
      // far are still finished into a document and the cut is reported.
      if (!d->pagesRefusees) return false;
      if (coupe != nullptr) *coupe = true;
      break;
    }
  }
  return TerminerDocumentPDF(d, UnitePDF::Millimetre);
}

bool DocumentTextePDF(const std::vector<std::string>& lignes, FormeTexte forme, DocumentPDF* d,
                      bool* coupe) {
  const Forme f = forme == FormeTexte::Normale ? kNormale : kCompacte;
  if (coupe != nullptr) *coupe = false;
  *d = CreerDocumentPDF();
  if (!DebutDocument(d)) return false;
  std::size_t i = 0;
  for (int n = 1;; ++n) {
    if (!OuvrirPagePDF(d, n)) return false;
    for (int k = 0; k < f.lignes && i < lignes.size(); ++k, ++i) {
      const std::string& l = lignes[i];
      if (SautDePage(l) && k > 0) break;  // the page ends here; the marker line is not drawn
      if (SautDePage(l)) {
        // Together with the loop's ++k, this keeps k where it was while ++i moves past the marker,
        // so the marker takes no line slot.
        --k;  // a break at the top of a page leaves it as it is
        continue;
      }
      if (!PeindreLignePDF(d, l, f.h * k, f)) return false;
    }
    // This also consumes a marker that comes right after a full page, so that page is not followed
    // by an empty one.
    if (i < lignes.size() && SautDePage(lignes[i])) ++i;
    if (!FermerPagePDF(d, n)) return false;
    // An empty line list still gives one blank page, because the check comes after the first page
    // is closed.
    if (i >= lignes.size()) break;
    if (!AjouterPagePDF(d)) {
      if (!d->pagesRefusees) return false;
      if (coupe != nullptr) *coupe = true;
      break;
    }
  }
  return TerminerDocumentPDF(d, UnitePDF::Millimetre);
}

std::string NomDocument(const qv_contexte_facture& r) {
  std::string naissance = Champ(r.benef.date_naissance);
  // A birth date of 13 characters or more is dropped from the name instead of blanked.
  naissance = naissance.size() < 13 ? DateBlancs(naissance) : std::string();
  const std::string jour = DateDuJour();  // YYYYMMDD
  // Today's YYYYMMDD becomes "DD MM YY". Any other length leaves that part empty.
  const std::string jj = jour.size() == 8
                             ? jour.substr(6, 2) + " " + jour.substr(4, 2) + " " + jour.substr(2, 2)
                             : std::string();
  return Sur("Document_" + Champ(r.benef.nom) + "_" + Champ(r.benef.prenom) + "_" + naissance +
             "_" + Champ(r.benef.num) + "_" + jj);
}

bool EcrireDocumentUnique(DocumentPDF* d, std::string_view dossier, std::string_view nom,
                          std::string* chemin, std::string* err) {
  const std::string base = Sur(nom);
  // The bare name is tried first, then " (2)" up to " (999)".
  for (int rang = 1; rang < 1000; ++rang) {
    const std::string nomFichier =
        base + (rang == 1 ? std::string() : " (" + std::to_string(rang) + ")") + ".pdf";
    std::string c;
    if (!plat::cheminConfine(dossier, nomFichier, &c, err)) return false;
    bool present = false;
    // When the write fails because the name is taken (present set), the next rank is tried. Any
    // other failure ends the search with *err as the writer filled it.
    if (EcrireFichierPDF(d, c, EcriturePDF::Exclusive, err, &present)) {
      *chemin = c;
      return true;
    }
    if (!present) return false;
  }
  *err = "trop de documents du même nom"_w;
  return false;
}

IssueImpression SortirDocument(DocumentPDF* d, const qv_contexte_facture& r, bool coupe) {
  IssueImpression issue;
  issue.coupe = coupe;
  const std::string dossier = RepertoireTravail("Impressions");
  if (!plat::existeDossier(dossier) && !plat::creerDossier(dossier, true, &issue.err)) return issue;
  if (!EcrireDocumentUnique(d, dossier, NomDocument(r), &issue.chemin, &issue.err)) return issue;
  // With Print_pdf on, the written file is itself the output.
  if (Lire(kPrintPdf)) {
    issue.ok = true;
    return issue;
  }
  const std::string imprimante = Lire(kImprimante);
  if (imprimante.empty()) {
    issue.ok = true;  // no printer named: the PDF is the output
    return issue;
  }
  // lp gets the printer and the path as separate arguments, so neither is ever read by a shell.
  const std::vector<std::string> args = {"lp", "-d", imprimante, issue.chemin};
  int code = -1;
  if (Lanceur()) {
    code = Lanceur()(args);
  } else {
    plat::Lancement l;
    l.arguments = args;
    l.attendre = true;
    l.delaiMs = 60000;
    // lp gets 60 s. Any launch outcome other than Termine counts as a failure with code −1.
    if (plat::lanceur().lancer(l, &code, &issue.err) != plat::Issue::Termine) code = -1;
  }
  if (code != 0) {
    // An error text set by the launcher is kept. Otherwise the exit code is reported.
    if (issue.err.empty()) issue.err = "lp: code " + std::to_string(code);
    return issue;
  }
  issue.ok = true;
  return issue;
}

IssueImpression ImprimerPanneauPDF(const PanneauTexte& panneau, FormeTexte forme,
                                   const qv_contexte_facture& r) {
  std::vector<std::string> lignes;
  const std::size_t n = NombreLignes(panneau);
  lignes.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::string l;
    // A line that LireLigne cannot read is skipped, not kept as an empty line.
    if (LireLigne(panneau, i, &l)) lignes.push_back(std::move(l));
  }
  // The line being written is empty unless the pane ended without a line feed.
  if (!lignes.empty() && lignes.back().empty()) lignes.pop_back();
  DocumentPDF d;
  bool coupe = false;
  if (!DocumentTextePDF(lignes, forme, &d, &coupe)) {
    IssueImpression i;
    // On failure, the writer's diagnostics become the error; ok stays false and no path is set.
    i.err = d.diagnostics;
    return i;
  }
  return SortirDocument(&d, r, coupe);
}

void FixerLanceurImpression(LanceurImpression l) {
  // An empty function puts back the system's lp through plat::lanceur().
  Lanceur() = std::move(l);
}

}  // namespace qv
