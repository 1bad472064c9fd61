// Tests of the PDF writer: the exact bytes of a one-page document, then a
// table of edge cases (object numbers, cross-reference entries, startxref,
// empty and never-opened pages, escaping, font size, the 99-page cap,
// millimetre scaling), the file written aside and not overwritten, and the
// outputs checked by qpdf when it is installed.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "history/pdf.h"
#include "platform/appels_fichiers.h"
#include "platform/fichiers.h"
#include "platform/processus.h"
#include "tests/history/outils_pdf.h"

namespace fs = std::filesystem;

namespace qv {
namespace {

// A document of |pages| pages, each opened, drawn on by |dessin| and closed,
// finished with Helvetica as F1 in millimetre mode.
DocumentPDF Document(int pages, const std::function<void(DocumentPDF*, int)>& dessin) {
  // Builds in the call order the writer needs: header, catalog, outlines and procedure set first,
  // then the pages. A new document already holds the slot for page 1, so AjouterPagePDF runs only
  // between pages, pages - 1 times in all.
  DocumentPDF d = CreerDocumentPDF();
  EXPECT_TRUE(EcrireHeaderPDF(&d));
  EXPECT_TRUE(EcrireCatalogPDF(&d, 0, 0));
  EXPECT_TRUE(EcrireOutlinesPDF(&d));
  EXPECT_TRUE(EcrireProcSetPDF(&d));
  for (int n = 1; n <= pages; ++n) {
    EXPECT_TRUE(OuvrirPagePDF(&d, n));
    if (dessin) dessin(&d, n);
    EXPECT_TRUE(FermerPagePDF(&d, n));
    if (n < pages) {
      EXPECT_TRUE(AjouterPagePDF(&d));
    }
  }
  EXPECT_TRUE(TerminerDocumentPDF(&d, UnitePDF::Millimetre));
  return d;
}

TEST(PdfTest, UnePageOctetsExacts) {
  // In millimetre mode each coordinate is multiplied by 3, so (10, 280) becomes "30 840 Td" below.
  // The parentheses and the backslash of "a(b)c\" are each escaped with a backslash in the stream.
  DocumentPDF d = Document(1, [](DocumentPDF* doc, int) {
    EXPECT_TRUE(TextePDF(doc, 10, 280, "F1", 12, "a(b)c\\", 0, "0 0 0", UnitePDF::Millimetre));
  });
  const std::string flux =
      "\tBT\n\t/F1 12 Tf\n\t30 840 Td\n\t0 0 0 rg\n\t(a\\(b\\)c\\\\) Tj\n\tET\n";
  // Builds the expected file object by object, recording each object's offset before it is
  // appended. The offsets then become the cross-reference entries, so a single stray byte in the
  // writer moves every later offset and the comparison fails.
  std::string attendu = "%PDF-1.7\n";
  const std::size_t o1 = attendu.size();
  attendu +=
      "1 0 obj\n\t<</Type /Catalog\n\t/Outlines 2 0 R\n\t/OpenAction [5 0 R /Fit]\n"
      "\t/PageLayout /OneColumn\n\t/Pages 4 0 R\n\t>>\nendobj\n";
  const std::size_t o2 = attendu.size();
  attendu += "2 0 obj\n\t<</Type /Outlines\n\t/Count 0\n\t>>\nendobj\n";
  const std::size_t o3 = attendu.size();
  attendu += "3 0 obj\n\t<</ProcSet [/PDF /Text]\n\t>>\nendobj\n";
  const std::size_t o4 = attendu.size();
  // 630 x 891 is 210 x 297 multiplied by the same factor of 3 as the drawing coordinates.
  attendu +=
      "4 0 obj\n\t<</Type /Pages\n\t/MediaBox [0 0 630 891]\n\t/Kids [5 0 R]\n\t/Count 1\n"
      "\t>>\nendobj\n";
  const std::size_t o5 = attendu.size();
  attendu +=
      "5 0 obj\n\t<</Type /Page\n\t/Parent 4 0 R\n\t/Resources <</ProcSet 3 0 R\n\t/Font <<\n"
      "\t\t/F1 7 0 R\n\t\t>>\n\t>>\n\t/Contents 6 0 R\n\t>>\nendobj\n";
  const std::size_t o6 = attendu.size();
  // /Length is the byte count of the stream alone. The newline written before "endstream" is not
  // counted.
  attendu += "6 0 obj\n\t<< /Length " + std::to_string(flux.size()) + " >>\nstream\n" + flux +
             "\nendstream\nendobj\n";
  const std::size_t o7 = attendu.size();
  attendu +=
      "7 0 obj\n\t<</Type /Font\n\t/Subtype /TrueType\n\t/BaseFont /Helvetica\n\t/Name /F1\n"
      "\t/Encoding /WinAnsiEncoding\n\t>>\nendobj\n";
  const std::size_t xref = attendu.size();
  attendu += "\nxref\n0 8\n0000000000 65535 f \n";
  for (std::size_t o : {o1, o2, o3, o4, o5, o6, o7}) {
    char e[32];
    // "%010zu" pads the offset to ten digits. With the fixed tail " 00000 n \n", each entry is
    // exactly 20 bytes, as StructurePdfValide requires.
    snprintf(e, sizeof e, "%010zu 00000 n \n", o);
    attendu += e;
  }
  // /Size 8 counts objects 1 to 7 plus the free entry 0.
  attendu += "\ntrailer\n\t<<\t/Size 8\n\n\t\t/Root 1 0 R\n\t>>\n";
  attendu += "\nstartxref\n" + std::to_string(xref + 1) + "\n%%EOF\n";
  EXPECT_EQ(d.texte, attendu);
  EXPECT_EQ(d.texte.substr(xref + 1, 4), "xref");
  EXPECT_TRUE(d.diagnostics.empty()) << d.diagnostics;
}

// One case of the table: a document to build and what its bytes must hold.
struct CasPdf {
  // Label shown by SCOPED_TRACE, so a failure names its case.
  const char* id;
  // Called once per case inside the loop. EXPECT checks made while building are reported under
  // that case's trace.
  std::function<DocumentPDF()> construire;
  std::vector<std::string> contient;  // substrings present
  std::vector<std::string> absent;    // substrings absent
  // Compared for exact equality, so an unexpected extra diagnostic also fails the case.
  std::string diagnostic;             // expected in the diagnostics ("" none)
};

TEST(PdfTest, CasLimites) {
  // With N pages, objects 5 to 4+N are the pages, the next N are their streams, and the font
  // follows. The font is object 2N+5 and /Size is 2N+6. For N = 3 that gives 11 and 12, and for N
  // = 99 it gives 203 and 204.
  const std::vector<CasPdf> cas = {
      {"trois pages: pages 5-7, flux 8-10, police 11",
       [] { return Document(3, nullptr); },
       {"/Kids [5 0 R 6 0 R 7 0 R]\n", "\t/Count 3\n", "\t/Contents 8 0 R\n",
        "\t/Contents 10 0 R\n", "11 0 obj\n\t<</Type /Font", "0 12\n", "/Size 12\n"},
       {"12 0 obj"},
       ""},
      {"page vide: flux vide, longueur 0",
       [] { return Document(1, nullptr); },
       {"6 0 obj\n\t<< /Length 0 >>\nstream\n\nendstream\nendobj\n"},
       {},
       ""},
      {"page jamais ouverte: un flux vide, les numeros suivants gardes",
       [] {
         DocumentPDF d = CreerDocumentPDF();
         EXPECT_TRUE(EcrireHeaderPDF(&d) && EcrireCatalogPDF(&d, 0, 0) && EcrireOutlinesPDF(&d) &&
                     EcrireProcSetPDF(&d));
         // AjouterPagePDF creates a slot for page 2 that is never opened. The writer still gives
         // that page an empty stream (object 8) and reports kDiagFluxNulPDF, so the numbering of
         // the font stays in step.
         EXPECT_TRUE(OuvrirPagePDF(&d, 1) && FermerPagePDF(&d, 1) && AjouterPagePDF(&d));
         EXPECT_TRUE(TerminerDocumentPDF(&d, UnitePDF::Millimetre));  // page 2 never opened
         return d;
       },
       {"8 0 obj\n\t<< /Length 0 >>\nstream\n\nendstream\nendobj\n", "9 0 obj\n\t<</Type /Font",
        "/Size 10\n"},
       {},
       std::string(kDiagFluxNulPDF)},
      {"taille 96 acceptee, 97 refusee",
       [] {
         return Document(1, [](DocumentPDF* d, int) {
           EXPECT_TRUE(TextePDF(d, 1, 1, "F1", 96, "ok", 0, "0 0 0", UnitePDF::Millimetre));
           // The refused call writes nothing; "(non)" must be absent. The only diagnostic is the
           // size limit of 96.
           EXPECT_FALSE(TextePDF(d, 1, 1, "F1", 97, "non", 0, "0 0 0", UnitePDF::Millimetre));
         });
       },
       {"/F1 96 Tf", "(ok) Tj"},
       {"(non)"},
       "taille police trop grande - doit \xEAtre inf\xE9rieure ou \xE9gale \xE0 96\n"},
      {"millimetres: ligne et rectangle multiplies par 3",
       [] {
         return Document(1, [](DocumentPDF* d, int) {
           EXPECT_TRUE(LignePDF(d, 10, 20, 30, 40, 0, "0 0 0", UnitePDF::Millimetre));
           EXPECT_TRUE(RectanglePDF(d, 1, 2, 3, 4, 1, "1 0 0", UnitePDF::Millimetre));
         });
       },
       {"\t0 0 0 RG\n\t30 60 m\n\t90 120 l\n\tS\n", "\t1 0 0 RG\n\t3 6 9 12 re\n\tS\n",
        "/MediaBox [0 0 630 891]"},
       {},
       ""},
      {"points: rien de multiplie, boite 612 x 792",
       [] {
         DocumentPDF d = CreerDocumentPDF();
         // Catalog arguments 1 and 4 switch the catalog to "/FitH null" and "/TwoColumnLeft". In
         // point mode, coordinates pass through unscaled, and the box is 612 x 792.
         EXPECT_TRUE(EcrireHeaderPDF(&d) && EcrireCatalogPDF(&d, 1, 4) && EcrireOutlinesPDF(&d) &&
                     EcrireProcSetPDF(&d) && OuvrirPagePDF(&d, 1));
         EXPECT_TRUE(LignePDF(&d, 10, 20, 30, 40, 0, "0 0 0", UnitePDF::Point));
         EXPECT_TRUE(FermerPagePDF(&d, 1));
         EXPECT_TRUE(TerminerDocumentPDF(&d, UnitePDF::Point));
         return d;
       },
       {"\t10 20 m\n\t30 40 l\n", "/MediaBox [0 0 612 792]", "/OpenAction [5 0 R /FitH null]",
        "/PageLayout /TwoColumnLeft"},
       {},
       ""},
      {"centieme page refusee, 99 gardees",
       [] {
         DocumentPDF d = CreerDocumentPDF();
         EXPECT_TRUE(EcrireHeaderPDF(&d) && EcrireCatalogPDF(&d, 0, 0) && EcrireOutlinesPDF(&d) &&
                     EcrireProcSetPDF(&d));
         // The first slot exists from creation, so kPagesMaxPDF - 1 additions fill the cap of 99.
         // The next addition is refused and sets pagesRefusees. The 99 pages already held are kept
         // and written.
         for (int n = 1; n < kPagesMaxPDF; ++n) EXPECT_TRUE(AjouterPagePDF(&d));
         EXPECT_FALSE(AjouterPagePDF(&d));
         EXPECT_TRUE(d.pagesRefusees);
         EXPECT_EQ(d.pages.size(), 99u);
         for (int n = 1; n <= kPagesMaxPDF; ++n)
           EXPECT_TRUE(OuvrirPagePDF(&d, n) && FermerPagePDF(&d, n));
         EXPECT_TRUE(TerminerDocumentPDF(&d, UnitePDF::Millimetre));
         return d;
       },
       {"\t/Count 99\n", "/F1 203 0 R", "203 0 obj\n", "/Size 204\n"},
       {"204 0 obj"},
       "AjouterPagePDF - Nombre maximum de pages atteint\nAjouterPagePDF - Maximum: 99\n"},
  };
  // For each case, the substrings, the exact diagnostics and the cross-reference structure are all
  // checked on the finished bytes.
  for (const CasPdf& c : cas) {
    SCOPED_TRACE(c.id);
    DocumentPDF d = c.construire();
    for (const std::string& s : c.contient) EXPECT_NE(d.texte.find(s), std::string::npos) << s;
    for (const std::string& s : c.absent) EXPECT_EQ(d.texte.find(s), std::string::npos) << s;
    EXPECT_EQ(d.diagnostics, c.diagnostic);
    // Every cross-reference entry is 20 bytes and points at its object's
    // header; startxref names the "x" of "xref".
    std::string erreur;
    EXPECT_TRUE(qvtest::StructurePdfValide(d.texte, &erreur)) << erreur;
  }
}

TEST(PdfTest, OperationsRefuseesHorsOrdre) {
  DocumentPDF d = CreerDocumentPDF();
  EXPECT_TRUE(EcrireHeaderPDF(&d));
  // The header is accepted only while the text is empty. A second call fails and marks the
  // document failed through echec.
  EXPECT_FALSE(EcrireHeaderPDF(&d));  // twice: the text is no longer empty
  EXPECT_TRUE(d.echec);
  EXPECT_FALSE(EcrireCatalogPDF(&d, 0, 0));  // a failed document takes no more steps
  DocumentPDF e = CreerDocumentPDF();
  EXPECT_FALSE(TextePDF(&e, 1, 1, "F1", 12, "x", 0, "0 0 0", UnitePDF::Millimetre));  // not open
  EXPECT_FALSE(OuvrirPagePDF(&e, 2));                                                 // no slot
  EXPECT_FALSE(FermerPagePDF(&e, 1));
  // Opening a page writes no text, so the header below is still accepted on e.
  EXPECT_TRUE(OuvrirPagePDF(&e, 1));
  EXPECT_FALSE(OuvrirPagePDF(&e, 1));
  // Fewer fonts than the pages name: refused at the cross-reference.
  EXPECT_TRUE(EcrireHeaderPDF(&e) && EcrireCatalogPDF(&e, 0, 0) && EcrireOutlinesPDF(&e) &&
              EcrireProcSetPDF(&e) && FermerPagePDF(&e, 1) &&
              EcrirePagesPDF(&e, 2, UnitePDF::Millimetre));
  EXPECT_TRUE(EcrirePolicePDF(&e, "Helvetica", "F1abc"));
  EXPECT_NE(e.texte.find("\t/Name /F1a\n"), std::string::npos);
  EXPECT_FALSE(EcrireXrefPDF(&e));
}

class PdfFichierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name make the directory unique per run and per test. It is
    // removed first so that leftovers from an earlier run cannot make the exclusive write fail.
    dossier_ = fs::temp_directory_path() /
               ("qv_pdf_" + std::to_string(plat::pidCourant()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dossier_);
    fs::create_directories(dossier_);
  }
  void TearDown() override { fs::remove_all(dossier_); }
  fs::path dossier_;
};

TEST_F(PdfFichierTest, EcritAPartEtNEcrasePasEnExclusif) {
  const std::string chemin = (dossier_ / "a.pdf").string();
  DocumentPDF d = Document(1, nullptr);
  const std::string octets = d.texte;
  ASSERT_TRUE(EcrireFichierPDF(&d, chemin, EcriturePDF::Exclusive));
  EXPECT_TRUE(d.texte.empty());  // freed
  std::string lu;
  ASSERT_TRUE(plat::lireFichier(chemin, &lu));
  EXPECT_EQ(lu, octets);

  DocumentPDF e = Document(2, nullptr);
  bool present = false;
  // The exclusive mode refuses an existing path, reports it through *present and leaves the file
  // as it was.
  EXPECT_FALSE(EcrireFichierPDF(&e, chemin, EcriturePDF::Exclusive, nullptr, &present));
  EXPECT_TRUE(present);
  EXPECT_FALSE(e.texte.empty());  // kept on failure
  ASSERT_TRUE(plat::lireFichier(chemin, &lu));
  EXPECT_EQ(lu, octets);
  ASSERT_TRUE(EcrireFichierPDF(&e, chemin, EcriturePDF::Remplacer));
  ASSERT_TRUE(plat::lireFichier(chemin, &lu));
  EXPECT_NE(lu.find("/Count 2"), std::string::npos);
}

// A write that fails at any step leaves the old file whole, and says so.
TEST_F(PdfFichierTest, PanneAChaqueEtapeLaisseLAncienFichier) {
  const std::string chemin = (dossier_ / "b.pdf").string();
  DocumentPDF a = Document(1, nullptr);
  const std::string ancien = a.texte;
  ASSERT_TRUE(EcrireFichierPDF(&a, chemin, EcriturePDF::Remplacer));
  // rang picks which file operation the injected fault hits, counting from 1. Raising it walks the
  // fault through every step of the write until rang passes the last step and the write succeeds.
  // Each failure in between must leave the old bytes and report kDiagFichierPDF. The bound of 50
  // ends the loop if a write never succeeds.
  for (uint64_t rang = 1;; ++rang) {
    SCOPED_TRACE(rang);
    DocumentPDF d = Document(3, nullptr);
    bool ok = false;
    std::string err;
    {
      // The fault lives only inside this block, so reading the file back afterwards is not
      // affected by it.
      plat::PorteePanneFichiers panne({plat::PanneFichiers::Effet::Echec, rang});
      ok = EcrireFichierPDF(&d, chemin, EcriturePDF::Remplacer, &err);
    }
    std::string lu;
    ASSERT_TRUE(plat::lireFichier(chemin, &lu));
    if (ok) {
      EXPECT_NE(lu.find("/Count 3"), std::string::npos);
      break;
    }
    EXPECT_EQ(lu, ancien);
    EXPECT_NE(d.diagnostics.find(kDiagFichierPDF), std::string::npos);
    ASSERT_LT(rang, 50u);
  }
}

TEST_F(PdfFichierTest, QpdfAccepteLesSorties) {
  if (!qvtest::OutilPresent("qpdf")) GTEST_SKIP() << "qpdf absent (scripts/setup.sh l'installe)";
  const std::vector<std::pair<std::string, DocumentPDF>> docs = [] {
    std::vector<std::pair<std::string, DocumentPDF>> v;
    v.emplace_back("texte.pdf", Document(2, [](DocumentPDF* d, int n) {
                     EXPECT_TRUE(TextePDF(d, 10, 280, "F1", 12, "Page (" + std::to_string(n) + ")",
                                          0, "0 0 0", UnitePDF::Millimetre));
                     EXPECT_TRUE(LignePDF(d, 10, 20, 30, 40, 0, "0 0 0", UnitePDF::Millimetre));
                   }));
    DocumentPDF e = CreerDocumentPDF();
    // This document leaves page 1 never opened and draws only on page 2. Its text "\)(" needs all
    // three escapes, which qpdf must then accept.
    EXPECT_TRUE(EcrireHeaderPDF(&e) && EcrireCatalogPDF(&e, 0, 0) && EcrireOutlinesPDF(&e) &&
                EcrireProcSetPDF(&e) && AjouterPagePDF(&e) && OuvrirPagePDF(&e, 2) &&
                TextePDF(&e, 5, 5, "F1", 10, "\\)(", 0, "0 0 0", UnitePDF::Millimetre) &&
                FermerPagePDF(&e, 2) && TerminerDocumentPDF(&e, UnitePDF::Millimetre));
    v.emplace_back("page_jamais_ouverte.pdf", std::move(e));
    return v;
  }();
  // Each pair is copied out of the const vector, because EcrireFichierPDF changes the document it
  // writes (it frees the text).
  for (auto [nom, d] : docs) {
    SCOPED_TRACE(nom);
    const std::string chemin = (dossier_ / nom).string();
    ASSERT_TRUE(EcrireFichierPDF(&d, chemin, EcriturePDF::Exclusive));
    std::string sortie;
    // qpdf --check exits with 0 only when it finds no fault. Its combined output is printed on
    // failure.
    EXPECT_EQ(qvtest::Executer({"qpdf", "--check", chemin}, &sortie), 0) << sortie;
  }
}

}  // namespace
}  // namespace qv
