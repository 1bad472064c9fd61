/*
 * Tests the ARL handling in two layers. The first layer is pure helpers: code classification,
 * reading and decompression limits, and the block filter. The second is a fixture that writes lots
 * and invoices on disk, installs a translator that answers with the occurrences in traduction_,
 * receives an ARL file and runs one translation pass. Each fixture test then checks the descriptor
 * keys, the renamed files and the output logs. The notice, service-message and 48-hour unlock
 * paths reuse the same lot files. traduction_ is read on every pass, so a test must fill it before
 * calling traduireArlUnePasse.
 */
#include "teletrans/arl.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "cards/image_vitale.h"
#include "teletrans/rappel_retours.h"
#include "teletrans/retours.h"
#include "tests/teletrans/fixture_retours.h"

namespace qv {
namespace {

using namespace plat::litteraux;

// Each code is checked against both predicates independently. Codes 4012 and 2008, an empty code
// and the two-character "40" must match neither.
TEST(Arl, TableDesCodes) {
  struct Cas {
    const char* code;
    bool une, lot;
  };
  const Cas cas[] = {{"2004", true, false},  {"1002", true, false}, {"3002", true, false},
                     {"1001", false, true},  {"4001", false, true}, {"4011", false, true},
                     {"4012", false, false}, {"9004", false, true}, {"2008", false, false},
                     {"", false, false},     {"40", false, false}};
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(CodeUneFacture(c.code), c.une);
    EXPECT_EQ(CodeLotEntier(c.code), c.lot);
  }
  // FactureDuTexte keeps at most the first nine leading digits. "12:x" stops at the colon and
  // gives "12"; a 13-digit run is cut to its first nine.
  EXPECT_EQ(FactureDuTexte("123456789 rejetee"), "123456789");
  EXPECT_EQ(FactureDuTexte("12:x"), "12");
  EXPECT_EQ(FactureDuTexte("1234567890123"), "123456789");
}

// Builds a gzip stream in memory. The window bits 15 + 16 make deflate write a gzip header and
// trailer instead of a raw zlib stream. The output buffer is the input size plus 1024 because the
// single Z_FINISH call has to fit all the output at once; the buffer is then trimmed to total_out.
std::string Gzip(const std::string& o) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string r(o.size() + 1024, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(o.data()));
  z.avail_in = static_cast<uInt>(o.size());
  z.next_out = reinterpret_cast<Bytef*>(r.data());
  z.avail_out = static_cast<uInt>(r.size());
  deflate(&z, Z_FINISH);
  r.resize(z.total_out);
  deflateEnd(&z);
  return r;
}

// Plain text such as "000abc" comes back as is, and gzip input comes back inflated (1003 bytes
// here). One MiB of 'a' deflates to about a kilobyte, so its ratio is far beyond the limit and the
// call fails with a message holding "au-del".
TEST(Arl, LectureEtPlafondDeDecompression) {
  std::string c, err;
  ASSERT_TRUE(ContenuArl("000abc", false, &c, &err));
  EXPECT_EQ(c, "000abc");
  ASSERT_TRUE(ContenuArl(Gzip("000" + std::string(1000, 'a')), false, &c, &err)) << err;
  EXPECT_EQ(c.size(), 1003u);
  // Far more than 50 times its size: refused, not cut.
  EXPECT_FALSE(ContenuArl(Gzip(std::string(1 << 20, 'a')), false, &c, &err));
  EXPECT_NE(err.find("au-del"), std::string::npos) << err;
  // Text that is neither of the accepted forms is refused.
  EXPECT_FALSE(ContenuArl("pas un gzip", false, &c, &err));
  // A 0-byte file reads as an empty ARL, which is set aside as such.
  c = "reste";
  EXPECT_TRUE(ContenuArl("", false, &c, &err)) << err;
  EXPECT_EQ(c, "");
}

// Works on 128-byte blocks. The header block b0 and the '9' block pass whole. Block '1' loses its
// type character and everything after '@', so 128 bytes become the 100 'a' plus "@". Block '2'
// loses only its type character and keeps its 127 'b'.
TEST(Arl, FiltreX) {
  const std::string b0(128, 'H');
  std::string b1 = "1" + std::string(100, 'a') + "@" + std::string(26, 'z');
  std::string b2 = "2" + std::string(127, 'b');
  std::string b9 = "9" + std::string(127, 'f');
  EXPECT_EQ(FiltrerBlocsX(b0 + b1 + b2 + b9),
            b0 + std::string(100, 'a') + "@" + std::string(127, 'b') + b9);
}

// Lots sent in one file, their invoices set aside; a stand-in translator
// gives back the lots the test wants.
class Acquittements : public qvtest::FixtureRetours {
 protected:
  // The translator rebuilds a fresh 65536-byte buffer on each call and adds every vector of
  // traduction_ as group 31. If a group does not fit it returns the nonzero 0xF000 and leaves the
  // output untouched; otherwise it returns 0.
  void SetUp() override {
    FixtureRetours::SetUp();
    FixerTraducteurArl([this](std::string_view, std::string* sortie) -> uint16_t {
      TamponSsv s = NouveauTampon(65536);
      for (const std::vector<std::string>& l : traduction_)
        if (!AjouterGroupe(&s, 31, l)) return 0xF000;
      *sortie = s.octets;
      return 0;
    });
  }
  // Writes a .fs_ and a .hif for every invoice, each naming the lot in DansFSE with an Envoi time,
  // then the lot's .lo_ and .hil. Liste joins the invoices with '+', so {"000000001", "000000002"}
  // gives "000000001+000000002". extra is appended to the lot section so a test can preset keys
  // such as Erreur. A failed ASSERT here only leaves this helper, not the test.
  void Lot(std::string_view lot, const std::vector<std::string>& factures,
           std::string_view extra = "") {
    std::string liste;
    for (const std::string& n : factures) {
      liste += (liste.empty() ? "" : "+") + n;
      ASSERT_TRUE(plat::remplacerFichier(factures_ + "/File" + n + ".fs_", "F"));
      ASSERT_TRUE(plat::remplacerFichier(
          factures_ + "/File" + n + ".hif",
          "[" + n + "]\r\nRegroupFSE=01751TP123456789FSEU   R\r\nDansFSE=" + std::string(lot) +
              "\r\nEnvoiFSE=202601100900\r\nInfo=Facture\r\n"));
    }
    ASSERT_TRUE(plat::remplacerFichier(lots_ + "/File0" + std::string(lot) + ".lo_", "L"));
    ASSERT_TRUE(plat::remplacerFichier(
        lots_ + "/File0" + std::string(lot) + ".hil",
        "[Type]\r\nFormat=Standard\r\n[" + std::string(lot) + "]\r\nListe=" + liste +
            "\r\nDate=202601100800\r\nNumEmet=00000123456789\r\nNumDest=00000001751751\r\n"
            "Info=Regime general\r\nDans=CTER001\r\nEnvoi=202601100900\r\n" +
            std::string(extra)));
  }
  // Builds one translated occurrence of ten fields. The lot number sits at index 5 and the date
  // 202601100800 equals the Date written into the .hil by Lot; the code and the text are the last
  // two fields.
  std::vector<std::string> Occurrence(std::string lot, std::string code, std::string texte) {
    return {"1", "202601120000", "2",  "00000123456789", "00000001751751", lot, "202601100800",
            "",  code,           texte};
  }
  // An absent key and an empty value both come back as "", so tests cannot tell the two apart.
  std::string Hil(std::string_view lot, std::string_view cle) {
    auto v = plat::chercherProfil(lots_ + "/File0" + std::string(lot) + ".hil", lot, cle);
    return v ? *v : std::string();
  }
  // The content includes the file name, so two ARLs received under different names differ in
  // content.
  void Arl(std::string_view nom) { Recevoir(nom, "000 ARL " + std::string(nom)); }

  // The lots the translator returns, in order; an empty vector yields an empty translation.
  std::vector<std::vector<std::string>> traduction_;
};

// With Marque_acquitte set, an accepted lot writes Erreur 0 on the lot and ErreurFSE 0 on each
// invoice. It also renames the lot to .l__, the invoices to .f__ and the received ARL to .ar_, and
// writes a line to Output.par.
TEST_F(Acquittements, LotAccepte) {
  ASSERT_TRUE(EcrireCle("Paramètres"_w, "Marque_acquitte", "O"));
  Lot("001", {"000000001", "000000002"});
  traduction_ = {Occurrence("001", "", "Lot accepte")};
  Arl("A.arl");
  EXPECT_EQ(traduireArlUnePasse(), 0);
  EXPECT_EQ(Hil("001", "Erreur"), "0");
  EXPECT_EQ(Cle("000000001", "000000001", "ErreurFSE"), "0");
  EXPECT_TRUE(plat::existeFichier(lots_ + "/File0001.l__"));
  EXPECT_TRUE(plat::existeFichier(factures_ + "/File000000002.f__"));
  EXPECT_TRUE(plat::existeFichier(reception_ + "/A.ar_"));
  EXPECT_NE(Lire(CheminInterface("Output.par")).find("LOT: 001   Lot accepte"), std::string::npos);
}

// An accepted lot tells the caller of its invoices in FSE.par only when the
// setting asks for it.
TEST_F(Acquittements, FSEParSeulementAvecExportFSE) {
  const struct {
    const char* export_;
    const char* attendu;
  } cas[] = {
      {"N", ""},
      {"O", "20260120,000000001,A,Lot accepte\r\n20260120,000000002,A,Lot accepte\r\n"},
  };
  // Each case gets its own lot number, "001" then "002", so the second case cannot match the lot
  // the first case already closed.
  int i = 0;
  for (const auto& c : cas) {
    SCOPED_TRACE(c.export_);
    const std::string lot = "00" + std::to_string(++i);
    std::string e;
    (void)plat::supprimerFichier(CheminInterface("FSE.par"), &e);
    ASSERT_TRUE(EcrireCle("Paramètres"_w, "Export_FSE", c.export_));
    Lot(lot, {"000000001", "000000002"});
    traduction_ = {Occurrence(lot, "", "Lot accepte")};
    Arl(lot + ".arl");
    EXPECT_EQ(traduireArlUnePasse(), 0);
    EXPECT_EQ(Hil(lot, "Erreur"), "0");
    EXPECT_EQ(Lire(CheminInterface("FSE.par")), c.attendu);
  }
}

// For each code and Recyclage setting, checks which invoices are taken back as .fse, what
// RegroupFSE, DansFSE and RéémissionFSE become, and which line ends up in Output.par.
TEST_F(Acquittements, CodesDuLotSelonRecyclage) {
  struct Cas {
    const char* id;
    const char* recyclage;
    const char* code;
    const char* texte;
    int reponse;  // to the question, 0 when none
    bool reprise1, reprise2;
    const char* fin;
  };
  const Cas cas[] = {
      {"2004-recycle", "O", "2004", "000000001 : acte", 0, false, true, "FSE/DRE 000000001"},
      {"2004-non", "N", "2004", "000000001 : acte", 0, false, false, "FSE/DRE 000000001"},
      {"1001-recycle", "O", "1001", "Lot refuse", 0, true, true, "verrouill"},
      {"1001-demande-oui", "R", "1001", "Lot refuse", plat::IDYES, true, true, "verrouill"},
      {"1001-demande-non", "R", "1001", "Lot refuse", plat::IDNO, false, false, "rement rejet"},
      {"2008-note", "O", "2008", "Autre", 0, false, false, "Autre"},
      // An invoice of another lot is not this lot's to eliminate.
      {"2004-autre-lot", "O", "2004", "900000009 : acte", 0, true, true, "hors de ce lot"},
  };
  int i = 0;
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    // The numbers are unique per case: for i = 3 the lot is "003", f1 is "000000003" and f2 is
    // "100000003".
    const std::string lot = "00" + std::to_string(++i);
    const std::string f1 = "00000000" + std::to_string(i), f2 = "10000000" + std::to_string(i);
    ASSERT_TRUE(EcrireCle("Paramètres"_w, "Recyclage", c.recyclage));
    Lot(lot, {f1, f2});
    // The recovery question is expected only for cases that carry an answer, which are the "R"
    // setting cases.
    if (c.reponse) ui_.attendreBoite("Voulez-vous récupérer le lot "_w.data() + lot, c.reponse);
    // With Recyclage "O", a code that concerns one invoice or the whole lot also brings up the
    // retry box, which must be acknowledged.
    if (std::string(c.recyclage) == "O" && (CodeUneFacture(c.code) || CodeLotEntier(c.code)))
      ui_.attendreBoite("Tentative de r", plat::IDOK);
    std::string texte = c.texte;
    // A text opening with the placeholder invoice is rewritten to this case's f1, so code 2004
    // names the lot's first invoice. The "900000009" text stays as it is and names an invoice
    // outside the lot.
    if (texte.rfind("000000001", 0) == 0) texte.replace(0, 9, f1);
    traduction_ = {Occurrence(lot, c.code, texte)};
    Arl(lot + ".arl");
    EXPECT_EQ(traduireArlUnePasse(), 0);
    EXPECT_EQ(Hil(lot, "Erreur"), c.code);
    EXPECT_EQ(plat::existeFichier(factures_ + "/File" + f1 + ".fse"), c.reprise1);
    EXPECT_EQ(plat::existeFichier(factures_ + "/File" + f2 + ".fse"), c.reprise2);
    if (c.reprise2) {
      // A taken-back invoice keeps its group, padded with 16 spaces and followed by "/" and the
      // lot. Its lot link is cleared, and it is marked for re-emission.
      EXPECT_EQ(Cle(f2, f2, "RegroupFSE"),
                "01751TP123456789FSEU   R" + std::string(16, ' ') + "/" + lot);
      EXPECT_EQ(Cle(f2, f2, "DansFSE"), "");
      EXPECT_EQ(Cle(f2, f2, "RéémissionFSE"_w), "O");
    }
    const std::string sortie = Lire(CheminInterface("Output.par"));
    EXPECT_NE(sortie.find(c.fin), std::string::npos) << sortie;
  }
}

// A lot that already has Erreur=0 is not a candidate, so the ARL is set aside as .nrp and the
// unmatched log names the lot.
TEST_F(Acquittements, NonRapprocheSiLeLotADejaUnResultat) {
  Lot("001", {"000000001"}, "Erreur=0\r\n");
  traduction_ = {Occurrence("001", "", "Lot accepte")};
  Arl("B.arl");
  EXPECT_EQ(traduireArlUnePasse(), 0);
  EXPECT_TRUE(plat::existeFichier(reception_ + "/B.nrp"));
  EXPECT_NE(Lire(reception_ + "/ARL_nrap.log").find("Lot 001 non trouv"), std::string::npos);
  EXPECT_NE(Lire(reception_ + "/ARL_nrap.log").find("Erreur = rien"), std::string::npos);
}

// The second identical ARL must neither be reported unmatched nor applied again. The untouched
// invoice must not be turned into a persistent error, and only one C.ar* file may remain.
TEST_F(Acquittements, UnArlRecuDeuxFoisEstAppliqueUneFois) {
  ASSERT_TRUE(EcrireCle("Paramètres"_w, "Recyclage", "O"));
  Lot("001", {"000000001", "000000002"});
  traduction_ = {Occurrence("001", "2004", "000000001 : acte")};
  ui_.attendreBoite("Tentative de r", plat::IDOK);
  Recevoir("C.arl", "000 le meme ARL");
  EXPECT_EQ(traduireArlUnePasse(), 0);
  Recevoir("C.arl", "000 le meme ARL");
  EXPECT_EQ(traduireArlUnePasse(), 0);
  EXPECT_FALSE(plat::existeFichier(reception_ + "/C.nrp")) << "not reported unmatched";
  EXPECT_EQ(Cle("000000002", "000000002", "Info").find("Erreur persistante"), std::string::npos);
  EXPECT_EQ(plat::listerFichiers(reception_, "C.ar*").size(), 1u);
}

// The lot was sent at 202601100900, so a last reception at 202601120800 is 47 hours later and does
// nothing. 202601120900 is exactly 48 hours later and brings up the unlock question.
TEST_F(Acquittements, LotsSansArlA47Et48Heures) {
  ASSERT_TRUE(EcrireCle("Paramètres"_w, "Recyclage", "R"));
  Lot("001", {"000000001"});  // sent 10/01 09:00
  // 47 hours later: nothing happens.
  ASSERT_TRUE(
      plat::remplacerFichier(lots_ + "/Recept", "[Dernière_réception]\r\nDate=202601120800\r\n"_w));
  EXPECT_TRUE(deverrouillerLotsSansArl());
  EXPECT_EQ(Hil("001", "Erreur"), "");
  // 48 hours: the question; yes unlocks it.
  ASSERT_TRUE(
      plat::remplacerFichier(lots_ + "/Recept", "[Dernière_réception]\r\nDate=202601120900\r\n"_w));
  // Answering yes restores the lot to .lot, clears its Envoi, marks it for re-emission and clears
  // the invoice's EnvoiFSE.
  ui_.attendreBoite("Déverrouiller le lot 001 ?"_w.data(), plat::IDYES);
  EXPECT_TRUE(deverrouillerLotsSansArl());
  EXPECT_TRUE(plat::existeFichier(lots_ + "/File0001.lot"));
  EXPECT_EQ(Hil("001", "Envoi"), "");
  EXPECT_EQ(Hil("001", "Réémission"_w), "O");
  EXPECT_EQ(Cle("000000001", "000000001", "EnvoiFSE"), "");
}

// A refusal reported twice, as a notice and as a service message: the lot is
// unlocked once, never in "Erreur persistante" since it was never sent again.
TEST_F(Acquittements, UnRefusSignaleDeuxFoisNeDevientPasPersistant) {
  // The notice subject lists SV/x/1 and an unknown entry joined by '+'. After traiterAvis only
  // "inconnu" is left, so the matched entry was consumed. The service message then answers SV/x/1,
  // which is the SMTP_Subject of the .hib, and its Subject key is removed once handled.
  Lot("001", {"000000001"});
  ASSERT_TRUE(plat::remplacerFichier(b2_ + "/CTER001.b_", "B2"));
  ASSERT_TRUE(plat::remplacerFichier(
      b2_ + "/CTER001.hib",
      "[Type]\r\nFormat=Standard\r\n[001]\r\nListe=001\r\nSMTP_Subject=SV/x/1\r\n"));
  ASSERT_TRUE(
      plat::remplacerFichier(reception_ + "/Avis", "[MailError]\r\nSubject=SV/x/1+inconnu\r\n"));
  ASSERT_TRUE(plat::remplacerFichier(reception_ + "/Service",
                                     "[MailError]\r\nSubject=RJ/2\r\nIn_Reply_To=SV/x/"
                                     "1\r\nCode_rejet=12\r\nLib_rejet=Rejet+du lot\r\n"));
  EXPECT_TRUE(traiterAvis());
  EXPECT_EQ(plat::lireProfil(reception_ + "/Avis", "MailError", "Subject", "", 100), "inconnu");
  EXPECT_TRUE(traiterServices());
  EXPECT_TRUE(plat::existeFichier(lots_ + "/File0001.lot"));
  EXPECT_EQ(Hil("001", "Info").find("persistante"), std::string::npos) << Hil("001", "Info");
  EXPECT_EQ(Hil("001", "Erreur"), "");
  EXPECT_FALSE(plat::chercherProfil(reception_ + "/Service", "MailError", "Subject"));
}

// Maps service subjects to outcomes. AR_P sets Attente without unlocking. RJ/1 and RJ/4020 unlock
// the lot. RJ/3 records the error "service/rejet" and keeps the lot locked. RJ/7 changes nothing.
TEST_F(Acquittements, SujetsDesMessagesDeService) {
  struct Cas {
    const char* id;
    const char* sujet;
    const char *attente, *erreur;
    bool deverrouille;
  };
  const Cas cas[] = {
      {"attente", "AR_P/x", "oui", "", false},
      {"rejet-1", "RJ/1", "", "", true},
      {"rejet-3", "RJ/3", "", "service/rejet", false},
      {"4020", "RJ/4020", "", "", true},
      {"autre", "RJ/7", "", "", false},
  };
  int i = 0;
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    // Every case has its own lot and its own B2 file, CTER00i, whose SMTP_Subject SV/lot is the
    // one the service message answers.
    const std::string lot = "00" + std::to_string(++i), f = "CTER00" + std::to_string(i);
    const std::string n = "00000000" + std::to_string(i);
    Lot(lot, {n});
    ASSERT_TRUE(plat::remplacerFichier(b2_ + "/" + f + ".b_", "B2"));
    ASSERT_TRUE(plat::remplacerFichier(
        b2_ + "/" + f + ".hib",
        "[" + lot + "]\r\nListe=" + lot + "\r\nSMTP_Subject=SV/" + lot + "\r\n"));
    ASSERT_TRUE(plat::remplacerFichier(
        reception_ + "/Service",
        "[MailError]\r\nSubject=" + std::string(c.sujet) + "\r\nIn_Reply_To=SV/" + lot + "\r\n"));
    EXPECT_TRUE(traiterServices());
    EXPECT_EQ(!Hil(lot, "Attente").empty(), std::string(c.attente) == "oui");
    EXPECT_EQ(Hil(lot, "Erreur"), c.erreur);
    EXPECT_EQ(plat::existeFichier(lots_ + "/File0" + lot + ".lot"), c.deverrouille);
  }
}

}  // namespace
}  // namespace qv
