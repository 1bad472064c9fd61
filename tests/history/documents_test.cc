// Tests of the printed documents in the process: the receipt's act pairs
// and amounts, the voucher's guarantees, the duplicate's paging (three pages
// for 25 acts, the total on the last), the text-pane rendering's page breaks
// and its 99-page cut, the file names (patient data made safe, a second
// duplicate never replacing the first), the printer handed the file without
// a shell, and the descriptor settled only once the file exists, whatever
// file operation fails.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cards/image_vitale.h"
#include "cards/images.h"
#include "core/config.h"
#include "core/impression.h"
#include "history/commandes_documents.h"
#include "history/documents_texte.h"
#include "history/duplicata.h"
#include "history/extrait_vitale.h"
#include "history/sortie_documents.h"
#include "logs/marqueurs.h"
#include "logs/panneau.h"
#include "platform/appels_fichiers.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "tests/dossier_module.h"
#include "tests/history/outils_pdf.h"

namespace fs = std::filesystem;

namespace qv {
namespace {

template <std::size_t N>
void Mettre(char (&f)[N], std::string_view v) {
  // Zero-filling first and copying at most N-1 bytes keeps the field NUL-terminated; a longer
  // value is cut, e.g. N=4 and "MARTIN" give "MAR".
  std::memset(f, 0, N);
  std::memcpy(f, v.data(), std::min(v.size(), N - 1));
}

// Acts are numbered 1..n and joined with '+', e.g. 3 acts give num "1+2+3", acts "C+C+C", fees
// "23.00+23.00+23.00", rates "70+70+70". The amounts below stay 115.00, 80.50 and 10.00 whatever
// the count.
qv_contexte_facture Record(int actes) {
  qv_contexte_facture r{};
  Mettre(r.ps.nom, "MARTIN");
  Mettre(r.ps.prenom, "Sophie");
  Mettre(r.ps.specialite, "01");
  Mettre(r.benef.nom, "DURAND");
  Mettre(r.benef.prenom, "Pierre");
  Mettre(r.benef.date_naissance, "15/03/1978");
  Mettre(r.benef.num, "178037512345693");
  r.fse.etat = 1;
  Mettre(r.fse.fact_num, "000000007");
  Mettre(r.fse.fact_date, "13/12/26");
  std::string num, liste, hono, taux;
  for (int i = 1; i <= actes; ++i) {
    const char* sep = i == 1 ? "" : "+";
    num += sep + std::to_string(i);
    // Only a five-act record turns its last act into a K, giving four C and one K.
    liste += std::string(sep) + (i == actes && actes == 5 ? "K" : "C");
    hono += std::string(sep) + "23.00";
    taux += std::string(sep) + "70";
  }
  Mettre(r.fse.num, num);
  Mettre(r.fse.actes, liste);
  Mettre(r.fse.hono, hono);
  Mettre(r.fse.taux, taux);
  Mettre(r.hon.montant, "115.00");
  Mettre(r.hon.remb_AMO, "80.50");
  Mettre(r.hon.paye_assu, "10.00");
  return r;
}

// Whether a line, its tab markers read as blanks, begins with |debut|.
bool Contient(const std::vector<std::string>& lignes, std::string_view debut) {
  // rfind with position 0 is a prefix test: it matches only at the line's start.
  for (const std::string& l : lignes)
    if (SansMarqueurs(l, ' ').rfind(debut, 0) == 0) return true;
  return false;
}

TEST(DocumentsTexte, QuittancePairesEtMontants) {
  qv_contexte_facture r = Record(5);  // four C at 70 % and one K at 70 %
  r.fse.code_TP_C[0] = 'O';
  r.fse.code_TP_O[0] = 'O';
  const std::vector<std::string> l = LignesQuittance(r);
  // The four C acts are grouped under one count, while the lone K shows no count, so "1 K" must
  // not appear.
  EXPECT_TRUE(Contient(l, "4 C ")) << testing::PrintToString(l);
  EXPECT_TRUE(Contient(l, "K ")) << testing::PrintToString(l);
  EXPECT_FALSE(Contient(l, "1 K"));
  // Complementary amount in cents: 115.00 - 80.50 - 10.00.
  bool montants = false;
  // Both amounts must sit on the same line, not just somewhere in the receipt.
  for (const std::string& s : l)
    montants = montants || (s.find("115.00 E ") != std::string::npos &&
                            s.find("24.50 E ") != std::string::npos);
  EXPECT_TRUE(montants) << testing::PrintToString(l);
}

TEST(DocumentsTexte, BonGarantiesSaufPharmacie) {
  qv_contexte_facture r = Record(1);
  // With the second of the eight flags 'N', the Pharmacie guarantee is left out while the others
  // are printed.
  Mettre(r.benef.garanties, "ONOOOOOO");
  const std::vector<std::string> l = LignesBonExamen(r);
  std::string tout;
  for (const std::string& s : l) tout += s + "\n";
  EXPECT_NE(tout.find("Honoraires - Transport - Proth\xE8ses Dentaires"), std::string::npos)
      << tout;
  EXPECT_EQ(tout.find("Pharmacie"), std::string::npos);
  EXPECT_NE(tout.find("Hospitalisation - Forfait jour. - Indem. ch. part. - Frais"),
            std::string::npos);
}

TEST(DocumentsTexte, ExtraitVitale) {
  // Group 4 holds the insured person and each group 5 a beneficiary; the first beneficiary,
  // Pierre, is the one named under the title.
  TamponSsv carte = NouveauTampon(4096);
  ASSERT_TRUE(AjouterGroupe(&carte, 4, {"0", "1780375123456", "93", "1", "751", "1", "10"}));
  ASSERT_TRUE(AjouterGroupe(&carte, 5, {"DURAND", "", "Pierre", "", "15/03/1978", "1", "00"}));
  ASSERT_TRUE(AjouterGroupe(&carte, 5, {"DURAND", "", "Lucie", "", "01/02/2010", "1", "06"}));
  // "\xE9" and "ficiaire" are split into two literals because 'f' is a hex digit and would
  // otherwise extend the escape.
  const plat::DocumentProfil patient = plat::DocumentProfil::analyser(
      "[B\xE9n\xE9"
      "ficiaire_1]\r\nCode_couverture=10000\r\nPeriode_AMO_1=01/01/2026\r\n"
      "[Beneficiaire_2]\r\nCode_mutuelle=99999997\r\nPeriode_AMC_1=01/01/2026\r\n"
      "Periode_AMC_2=31/12/2026\r\n");
  std::string tout;
  for (const std::string& l : LignesExtraitVitale(carte.octets, patient, "20261213"))
    tout += SansMarqueurs(l, ' ') + "\n";
  // The date "20261213" passed above shows as 13/12/26 in the title.
  for (const char* attendu :
       {"EXTRAIT DE CARTE VITALE 13/12/26\nDURAND Pierre\n", "01 751 0001 1780375123456 93 10",
        "ALD - 10000", "01/01/2026 - pas de fin", "   pas de p\xE9riode",
        "CMU-C 01/01/2026 - 31/12/2026"})
    EXPECT_NE(tout.find(attendu), std::string::npos) << attendu << "\n" << tout;
}

// A surface that keeps what is drawn.
class SurfaceNotee : public SurfaceImpression {
 public:
  // A fixed 420 by 594 surface; texte records each string and returns x advanced by its width, so
  // the layout goes on as if drawn, and lines are ignored.
  int largeur() const override { return 420; }
  int hauteur() const override { return 594; }
  int texte(int x, int, int, int h, std::string_view t) override {
    textes.emplace_back(t);
    return x + LargeurTexte(t.size(), h);
  }
  void ligne(int, int, int, int) override {}
  std::vector<std::string> textes;
};

TEST(DocumentsForme, VingtCinqActesTroisPagesTotalSurLaDerniere) {
  qv_contexte_facture r = Record(25);
  r.fse.code_TP_O[0] = 'O';
  MiseEnPage m;  // the defaults: 10 rows a page
  // The returned callback draws one page per call and returns true while pages remain. With 25
  // acts at 10 rows, pages 1 and 2 hold 10 acts and page 3 the last 5.
  const RappelPage rappel = PagesDuplicata(r, SorteForme::DuplicataFSE, m);
  for (int page = 1; page <= 3; ++page) {
    SCOPED_TRACE(page);
    SurfaceNotee s;
    const bool suite = rappel(s, page);
    EXPECT_EQ(suite, page < 3);
    // The first string drawn on each page is its page number.
    EXPECT_EQ(s.textes[0], "Page " + std::to_string(page));
    const bool total = std::find(s.textes.begin(), s.textes.end(), "115.00") != s.textes.end();
    EXPECT_EQ(total, page == 3);
    const bool titre = std::find(s.textes.begin(), s.textes.end(),
                                 std::string(kTitreTotalHonoraires)) != s.textes.end();
    EXPECT_EQ(titre, page == 3);
    EXPECT_EQ(std::count(s.textes.begin(), s.textes.end(), "C"), page < 3 ? 10 : 5);
  }
  // The laboratory form: 24 rows a page.
  MiseEnPage labo;
  // The laboratory form fits 24 of the 25 acts on page 1, so page 1 still reports a next page.
  labo.laboratoire = true;
  labo.nbLignes = 24;
  const RappelPage l = PagesDuplicata(r, SorteForme::DuplicataFSE, labo);
  SurfaceNotee s;
  EXPECT_TRUE(l(s, 1));
  EXPECT_EQ(std::count(s.textes.begin(), s.textes.end(), "C"), 24);
}

TEST(DocumentsForme, PanneauPagesEtSautsEtCoupe) {
  struct Cas {
    const char* id;
    std::vector<std::string> lignes;
    FormeTexte forme;
    std::size_t pages;
    bool coupe;
  };
  // 100 lines at 49 a page in the normal form give 49, 49 and 2, so 3 pages.
  std::vector<std::string> cent(100, "ligne");
  std::vector<std::string> saut(10, "a");
  // A page-break marker on the fourth line sends the rest to a second page.
  saut[3] = "\xFF\xB2";
  // 69 * 99 + 1 = 6832 compact lines would need 100 pages; output stops at 99 and reports the cut.
  // Each line's parentheses and backslash must be escaped for the structure check to pass.
  std::vector<std::string> trop(69 * 99 + 1, "x (y) \\");
  const std::vector<Cas> cas = {
      {"100 lignes: 49, 49, 2", cent, FormeTexte::Normale, 3, false},
      {"un saut de page commence la suivante", saut, FormeTexte::Normale, 2, false},
      {"compact: 69 lignes a la page", std::vector<std::string>(138, "l"), FormeTexte::Compacte, 2,
       false},
      {"au-dela de 99 pages: coupe et dit", trop, FormeTexte::Compacte, 99, true},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    DocumentPDF d;
    bool coupe = false;
    ASSERT_TRUE(DocumentTextePDF(c.lignes, c.forme, &d, &coupe));
    // The page count is read from the /Count entry of the document's page tree.
    EXPECT_NE(d.texte.find("/Count " + std::to_string(c.pages) + "\n"), std::string::npos);
    EXPECT_EQ(coupe, c.coupe);
    std::string e;
    EXPECT_TRUE(qvtest::StructurePdfValide(d.texte, &e)) << e;
  }
  // The first page of 100 lines holds 49 of them.
  DocumentPDF d;
  ASSERT_TRUE(DocumentTextePDF(cent, FormeTexte::Normale, &d));
  // The second "stream" starts page 2's content, so only draws before it are counted.
  const std::size_t page2 = d.texte.find("stream\n", d.texte.find("stream\n") + 1);
  std::size_t n = 0;
  for (std::size_t p = d.texte.find("(ligne) Tj"); p < page2; p = d.texte.find("(ligne) Tj", p + 1))
    ++n;
  EXPECT_EQ(n, 49u);
}

// The markers drawn on a page: a run after a tab, a line and a rectangle
// from an origin (placed on the page), a picture that draws nothing.
TEST(DocumentsForme, PanneauMarqueursDessines) {
  struct Cas {
    const char* id;
    std::string ligne;
    std::vector<std::string> operateurs;
  };
  // Each case lists operators the line must produce. The "b" after \x34, like "3 factures" further
  // down, is a separate literal because it begins with a hex digit.
  const std::vector<Cas> cas = {
      {"tab",
       "a\xFF\x80\x34"
       "b",
       {"\t15 873 Td\n", "(a) Tj", "\t90 873 Td\n", "(b) Tj"}},
      {"trait", "\xFF\xC8\x34\x28\xFF\xCA\x48\x28", {"\t90 855 m\n\t165 855 l\n"}},
      {"rectangle", "\xFF\xC8\x34\x28\xFF\xD5\x48\x38", {"\t90 783 75 72 re\n"}},
      {"image sans dessin", "\xFF\x94x", {"(x) Tj"}},
      {"texte echappe", "(", {"(\\() Tj"}},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    DocumentPDF d;
    ASSERT_TRUE(DocumentTextePDF({c.ligne}, FormeTexte::Normale, &d));
    for (const std::string& o : c.operateurs) EXPECT_NE(d.texte.find(o), std::string::npos) << o;
    // No 0xFF byte may reach the document: every marker is turned into drawing or dropped.
    EXPECT_EQ(d.texte.find("\xFF"), std::string::npos);
  }
}

// Print_pdf=O sends prints to the Impressions folder. The profile cache is emptied after writing
// the settings so the new file is read, and every test starts from kDescripteur with Info=Patient
// and ErreurFSE=XX1.
class DocumentsDossier : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dossier_.creer("qvdoc"));
    factures_ = dossier_.chemin() + "/FSE";
    impressions_ = dossier_.chemin() + "/Impressions";
    fs::create_directories(factures_);
    std::string err;
    ASSERT_TRUE(plat::remplacerFichier(
        dossier_.chemin() + "/Quorvane.ini",
        "[Param\xE8tres]\r\nPrint_pdf=O\r\nDate_du_jour=20261213\r\nCache=N\r\n[R\xE9pertoires]\r\n"
        "FSE=" +
            factures_ + "\r\nImpressions=" + impressions_ + "\r\n",
        &err))
        << err;
    plat::viderCacheProfils();
    ASSERT_TRUE(plat::remplacerFichier(factures_ + "/File000000007.hif", kDescripteur, &err));
  }
  // Every entry of the Impressions folder, PDF or not, so a stray file also counts.
  std::vector<std::string> Pdfs() const {
    std::vector<std::string> v;
    std::error_code ec;
    for (const auto& f : fs::directory_iterator(impressions_, ec)) v.push_back(f.path().string());
    return v;
  }
  // An unreadable descriptor or a missing key gives an empty string, which never equals an
  // expected Info.
  std::string Info() const {
    std::string o;
    plat::lireFichier(factures_ + "/File000000007.hif", &o);
    const plat::DocumentProfil d = plat::DocumentProfil::analyser(o);
    const std::string* v = d.valeur("000000007", "Info");
    return v != nullptr ? *v : std::string();
  }
  static constexpr const char* kDescripteur =
      "[000000007]\r\nRegroupFSE=01751TP123456789FSEU   R\r\nInfo=Patient\r\nErreurFSE=XX1\r\n";
  qvtest::DossierModule dossier_;
  std::string factures_, impressions_;
};

// Two duplicates of one patient on one day: two files, the first kept.
TEST_F(DocumentsDossier, DeuxDuplicataDeuxFichiers) {
  const qv_contexte_facture r = Record(2);
  IssueImpression a, b;
  ASSERT_TRUE(ImprimerDuplicata(r, factures_, "000000007", Partie::FSE, &a));
  // The same record on the same day gets " (2).pdf". Info gains one " - Duplicata FSE imprimé" per
  // print, and ErreurFSE goes from XX1 to "0".
  ASSERT_TRUE(ImprimerDuplicata(r, factures_, "000000007", Partie::FSE, &b));
  EXPECT_NE(a.chemin, b.chemin);
  EXPECT_TRUE(plat::existeFichier(a.chemin));
  EXPECT_NE(b.chemin.find(" (2).pdf"), std::string::npos) << b.chemin;
  EXPECT_EQ(Info(), "Patient - Duplicata FSE imprim\xE9 - Duplicata FSE imprim\xE9");
  std::string o;
  plat::lireFichier(factures_ + "/File000000007.hif", &o);
  const plat::DocumentProfil d = plat::DocumentProfil::analyser(o);
  ASSERT_NE(d.valeur("000000007", "ErreurFSE"), nullptr);
  EXPECT_EQ(*d.valeur("000000007", "ErreurFSE"), "0");
}

// Patient data that would name a path elsewhere stays one name in the folder.
TEST_F(DocumentsDossier, NomDuPatientAssaini) {
  qv_contexte_facture r = Record(1);
  Mettre(r.benef.nom, "../../etc/x");
  Mettre(r.benef.prenom, "a\\b\nc");
  const std::string nom = NomDocument(r);
  EXPECT_EQ(nom.find('/'), std::string::npos) << nom;
  EXPECT_EQ(nom.find(".."), std::string::npos) << nom;
  EXPECT_EQ(nom.find('\n'), std::string::npos) << nom;
  EXPECT_EQ(nom.find('\\'), std::string::npos) << nom;
  // Traced from the expected name: "Document", then each of the six characters of "../../" and the
  // one '/' in "../../etc/x" become '_', as do '\\' and the newline in "a\\b\nc", fields are
  // joined with '_', and the '/' in both dates become spaces.
  EXPECT_EQ(nom, "Document_______etc_x_a_b_c_15 03 1978_178037512345693_13 12 26");
  IssueImpression i;
  ASSERT_TRUE(ImprimerDuplicata(r, factures_, "000000007", Partie::FSE, &i));
  EXPECT_EQ(fs::path(i.chemin).parent_path(), fs::path(impressions_));
}

// Without Print_pdf, a named printer gets the file as one argument; no
// printer named: the PDF alone.
TEST_F(DocumentsDossier, ImprimanteParListeDArguments) {
  std::string err;
  // Print_pdf is absent here, so the file goes to the named printer. The name holds a ';' to show
  // it reaches the launcher as one argument, not through a shell.
  ASSERT_TRUE(plat::remplacerFichier(dossier_.chemin() + "/Quorvane.ini",
                                     "[Param\xE8tres]\r\nImprimante=bureau; rm -rf x\r\n[R\xE9"
                                     "pertoires]\r\nFSE=" +
                                         factures_ + "\r\nImpressions=" + impressions_ + "\r\n",
                                     &err));
  plat::viderCacheProfils();
  std::vector<std::string> vus;
  // The launcher is replaced to capture its arguments: "lp", one option not checked here, the
  // printer name and the file path. Passing nullptr restores the default before any assertion can
  // stop the test.
  FixerLanceurImpression([&](const std::vector<std::string>& a) {
    vus = a;
    return 0;
  });
  IssueImpression i;
  EXPECT_TRUE(ImprimerDuplicata(Record(1), factures_, "000000007", Partie::FSE, &i));
  FixerLanceurImpression(nullptr);
  ASSERT_EQ(vus.size(), 4u);
  EXPECT_EQ(vus[0], "lp");
  EXPECT_EQ(vus[2], "bureau; rm -rf x");
  EXPECT_EQ(vus[3], i.chemin);
  // A printer that refuses: the print fails and the invoice is not settled.
  FixerLanceurImpression([](const std::vector<std::string>&) { return 1; });
  const std::string avant = Info();
  EXPECT_FALSE(ImprimerDuplicata(Record(1), factures_, "000000007", Partie::FSE));
  FixerLanceurImpression(nullptr);
  EXPECT_EQ(Info(), avant);
}

// Whatever file operation fails, the descriptor says "printed" only when the
// file exists, and a failed print leaves it as it was.
TEST_F(DocumentsDossier, PanneFichiersMiseAJourSeulementApresLeFichier) {
  const qv_contexte_facture r = Record(3);
  int echecs = 0, imprimesSansSucces = 0;
  // The rang-th file operation fails; each round resets the descriptor and removes PDFs both in
  // Impressions and in the module's folder. Rounds go on until an operation count is reached that
  // the print never performs.
  for (uint64_t rang = 1;; ++rang) {
    SCOPED_TRACE(rang);
    std::string err;
    ASSERT_TRUE(plat::remplacerFichier(factures_ + "/File000000007.hif", kDescripteur, &err));
    fs::remove_all(impressions_);
    for (const auto& f : fs::directory_iterator(dossier_.chemin()))
      if (f.path().extension() == ".pdf") fs::remove(f.path());
    bool ok = false, fini = false;
    IssueImpression i;
    {
      plat::PorteePanneFichiers panne({plat::PanneFichiers::Effet::Echec, rang});
      ok = ImprimerDuplicata(r, factures_, "000000007", Partie::FSE, &i);
      fini = plat::operationEnPanne() == 0;  // the Nth operation never came
    }
    const std::string info = Info();
    const bool imprime = info.find("Duplicata FSE imprim\xE9") != std::string::npos;
    // (a settings read that fails puts the file in the module's folder)
    if (imprime) {
      ASSERT_FALSE(i.chemin.empty());
      EXPECT_EQ(info, "Patient - Duplicata FSE imprim\xE9");
      std::string pdf;
      ASSERT_TRUE(plat::lireFichier(i.chemin, &pdf));
      std::string e;
      EXPECT_TRUE(qvtest::StructurePdfValide(pdf, &e)) << e;
    }
    if (!ok) {
      ++echecs;
      EXPECT_EQ(info, "Patient");
      if (!i.chemin.empty() && plat::existeFichier(i.chemin))
        ++imprimesSansSucces;  // file, then not the descriptor
    }
    if (ok) {
      EXPECT_TRUE(imprime);
    }
    if (fini) {
      EXPECT_TRUE(ok);
      break;
    }
    // A bound on the rounds so the loop always stops.
    ASSERT_LT(rang, 400u);
  }
  // Failures both before the file existed and after it.
  EXPECT_GT(echecs, imprimesSansSucces);
  EXPECT_GT(imprimesSansSucces, 0);
}

// A statement pane printed with Print_pdf: compact pages, the file named
// as the documents are.
TEST_F(DocumentsDossier, PanneauImprimeEnPDF) {
  PanneauTexte p;
  // 70 lines against 69 a page in the compact form give 2 pages. The compact form is checked
  // through its font size 8.
  for (int i = 0; i < 70; ++i)
    ASSERT_TRUE(AjouterOctets(p,
                              "lot 001\xFF\x80\x50"
                              "3 factures\n"));
  const IssueImpression i = ImprimerPanneauPDF(p, FormeTexte::Compacte, Record(1));
  ASSERT_TRUE(i.ok) << i.err;
  EXPECT_EQ(fs::path(i.chemin).parent_path(), fs::path(impressions_));
  std::string pdf;
  ASSERT_TRUE(plat::lireFichier(i.chemin, &pdf));
  EXPECT_NE(pdf.find("\t/Count 2\n"), std::string::npos);
  EXPECT_NE(pdf.find("/F1 8 Tf"), std::string::npos);
}

// Command 83: each invoice in error prints from its own stored data; one
// whose data cannot be read is not printed from the record left before it.
TEST_F(DocumentsDossier, FacturesEnErreurChacuneSesDonnees) {
  std::string err;
  ASSERT_TRUE(
      plat::remplacerFichier(factures_ + "/File000000007.inf", DonneesImpression(Record(2)), &err));
  ASSERT_TRUE(plat::remplacerFichier(
      factures_ + "/File000000008.hif",
      "[000000008]\r\nRegroupFSE=01751TP123456789FSEU   R\r\nInfo=Autre\r\nErreurFSE=XX1\r\n",
      &err));
  ASSERT_TRUE(plat::remplacerFichier(
      factures_ + "/File000000009.hif",
      "[000000009]\r\nRegroupFSE=01751TP123456789FSEU   R\r\nInfo=Sans\r\nErreurFSE=0\r\n", &err));
  // A non-empty card buffer is set for command 83 and cleared right after, so later tests see no
  // card.
  g_cartes.cps.octets = "cps";
  for (const LigneCommande& c : CommandesDocuments())
    if (c.numero == 83) c.gestionnaire(0, 83);
  g_cartes.cps.octets.clear();
  // Only 000000007 has stored data and is in error; 000000008 is in error without data, and
  // 000000009 has ErreurFSE=0.
  EXPECT_EQ(Pdfs().size(), 1u);
  EXPECT_EQ(Info(), "Patient - Duplicata FSE imprim\xE9");
  std::string o;
  ASSERT_TRUE(plat::lireFichier(factures_ + "/File000000008.hif", &o));
  EXPECT_NE(o.find("Info=Autre\r\n"), std::string::npos) << o;  // no data: not printed
  ASSERT_TRUE(plat::lireFichier(factures_ + "/File000000009.hif", &o));
  EXPECT_NE(o.find("Info=Sans\r\n"), std::string::npos) << o;  // not in error
}

TEST_F(DocumentsDossier, DonneesStockeesIllisiblesRefusees) {
  qv_contexte_facture r = Record(1);
  const qv_contexte_facture avant = r;
  std::string err;
  // A failed load must leave the record byte-for-byte as it was, whether the data is missing or
  // too short.
  EXPECT_FALSE(ChargerDonneesFacture(factures_, "000000007", &r, &err));  // no .inf, no archive
  EXPECT_EQ(std::memcmp(&r, &avant, sizeof r), 0);
  ASSERT_TRUE(plat::remplacerFichier(factures_ + "/File000000007.inf", "court", &err));
  EXPECT_FALSE(ChargerDonneesFacture(factures_, "000000007", &r, &err));
  EXPECT_EQ(std::memcmp(&r, &avant, sizeof r), 0);
  // A record stored with DonneesImpression loads back into a zeroed record.
  ASSERT_TRUE(
      plat::remplacerFichier(factures_ + "/File000000007.inf", DonneesImpression(avant), &err));
  qv_contexte_facture lu{};
  EXPECT_TRUE(ChargerDonneesFacture(factures_, "000000007", &lu, &err)) << err;
  EXPECT_EQ(Champ(lu.benef.nom), "DURAND");
}

}  // namespace
}  // namespace qv
