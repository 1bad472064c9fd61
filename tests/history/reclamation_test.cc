// Tests of the claim report (command 983): the checks in their order with
// their texts, the report counter, the XML (conversion, escaping, bounded
// reads of the payment returns), the encrypted copy that decrypts to the XML,
// the hand-over of every ".rpk" with its subject, an expired certificate that
// leaves nothing to send, and a claim stopped at each file operation that
// leaves the counter and every file whole and never gives a number twice.
#include "history/reclamation.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "cards/image_vitale.h"
#include "cards/images.h"
#include "core/impression.h"
#include "history/reclamation_xml.h"
#include "invoicing/instantane.h"
#include "invoicing/tables.h"
#include "platform/appels_fichiers.h"
#include "platform/fichiers.h"
#include "platform/processus.h"
#include "platform/texte.h"
#include "sesam/groupes.h"
#include "sesam/tampon.h"
#include "tests/dispatch/fixture_dispatch.h"

namespace {

using namespace plat::litteraux;

// Paths under the source tree to the demo certificate and its private key; the demo certificate is
// what the claim encrypts for while Table maps kIdentite to it, and Dechiffrer opens the result
// with the key.
const std::string kCertificatDemo =
    std::string(QV_SOURCE_DIR) + "/data/demo/Certificats/demo_cesi.pem";
const std::string kCleDemo = std::string(QV_SOURCE_DIR) + "/data/demo/Certificats/demo_cesi.key";
// The invoice number used throughout: print record, snapshot, descriptor file name and section,
// and the "Facture" key of the report descriptor.
const std::string kNumero = "000000001";
// The encryption address; SetUp stores it as the CESI encryption address and Table pairs it with a
// certificate file in Certificats.tab.
const std::string kIdentite = "cesi-essai@reseau.invalid";

// Gunzips |gz| in one inflate call into a buffer of 20 times the input plus 4096 bytes; adding 16
// to the 15 window bits makes zlib expect a gzip header. Anything short of the stream's end gives
// "": truncated input, a bad header, or output larger than the buffer. An empty result never
// equals a whole XML, so a broken copy fails the comparison.
std::string Inflater(const std::string& gz) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) return {};
  std::string r(gz.size() * 20 + 4096, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = static_cast<uInt>(gz.size());
  z.next_out = reinterpret_cast<Bytef*>(r.data());
  z.avail_out = static_cast<uInt>(r.size());
  const int rc = inflate(&z, Z_FINISH);
  r.resize(z.total_out);
  inflateEnd(&z);
  return rc == Z_STREAM_END ? r : std::string();
}

// openssl cms -decrypt with the demo key; "" on failure.
std::string Dechiffrer(const std::string& chemin, const std::string& sortie) {
  // Runs the real /usr/bin/openssl with an explicit argument list, so the encrypted report is
  // checked by an outside implementation of CMS.
  plat::Processus p;
  std::string err;
  if (!p.demarrer({"/usr/bin/openssl", "cms", "-decrypt", "-inform", "DER", "-binary", "-in",
                   chemin, "-inkey", kCleDemo, "-out", sortie},
                  &err))
    return {};
  int code = -1;
  // Waits up to 60 seconds; a timeout, an abnormal end or a non-zero exit all give "".
  if (p.attendre(60'000, &code, &err) != plat::Issue::Termine || code != 0) return {};
  std::string octets;
  (void)plat::lireFichier(sortie, &octets);
  return octets;
}

// A self-signed certificate valid from |debut| to |fin| days from now.
bool CertificatDates(const std::string& chemin, long debut, long fin) {
  // Each step feeds |ok|, so a failed key, validity date or signature stops before any file is
  // opened. The issuer is set to the subject name and the certificate is signed with its own key.
  // Offsets are days turned into seconds: SetUp passes -30 and -1, a window from 30 days ago to
  // yesterday, so that certificate is already expired.
  EVP_PKEY* cle = EVP_RSA_gen(2048);
  X509* x = X509_new();
  // The version field is zero-based, so the value 2 means X.509 v3.
  bool ok = cle && x && X509_set_version(x, 2) == 1;
  ASN1_INTEGER_set(X509_get_serialNumber(x), 9);
  ok = ok && X509_gmtime_adj(X509_getm_notBefore(x), debut * 86400) &&
       X509_gmtime_adj(X509_getm_notAfter(x), fin * 86400);
  X509_NAME* n = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(n, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("essai"),
                             -1, -1, 0);
  ok = ok && X509_set_issuer_name(x, n) == 1 && X509_set_pubkey(x, cle) == 1 &&
       X509_sign(x, cle, EVP_sha256()) > 0;
  FILE* f = ok ? std::fopen(chemin.c_str(), "wb") : nullptr;
  ok = f && PEM_write_X509(f, x) == 1;
  if (f) std::fclose(f);
  X509_free(x);
  EVP_PKEY_free(cle);
  return ok;
}

// Answers the kit's "--version" and records what was started.
class LanceurKit : public plat::Lanceur {
 public:
  // Records each launch's arguments without running anything: a waited launch reports a normal end
  // with exit code 0, any other reports only that it started.
  plat::Issue lancer(const plat::Lancement& l, int* code, std::string*) override {
    lances.push_back(l.arguments);
    if (l.attendre) {
      *code = 0;
      return plat::Issue::Termine;
    }
    return plat::Issue::Demarre;
  }
  std::vector<std::vector<std::string>> lances;
};

// Fills a fixed char field of the print record: zeroes all N bytes, then copies at most N-1, so
// the field always ends in a NUL and a longer value is cut. For a 10-byte field, kNumero's 9
// digits fit with the terminator.
template <std::size_t N>
void Copier(char (&champ)[N], std::string_view v) {
  std::memset(champ, 0, N);
  std::memcpy(champ, v.data(), std::min(v.size(), N - 1));
}

// The invoice buffer of the claimed invoice.
std::string TamponFacture() {
  // Each append is checked with EXPECT, so a refused group shows up in the failing test rather
  // than silently leaving a shorter invoice.
  qv::TamponSsv t = qv::NouveauTampon(4096);
  EXPECT_TRUE(qv::AjouterGroupe(&t, qv::kGroupeProfessionnel,
                                {"", "", "", "", "", "01", "", "", "", "", "", "", "8101", "234"}));
  EXPECT_TRUE(qv::AjouterGroupe(&t, qv::kGroupeBeneficiaire,
                                {"1800175123456", "42", "DUPONT", "19800101", "1"}));
  EXPECT_TRUE(qv::AjouterGroupe(&t, qv::kGroupeCouverture, {"0"}));
  EXPECT_TRUE(qv::AjouterGroupe(&t, qv::kGroupeAMC, {"CT", "12345678"}));
  EXPECT_TRUE(qv::AjouterGroupe(&t, qv::kGroupeCloture, {"", "6022", "4215", "", "", "1000"}));
  return t.octets;
}

class Reclamation : public qvtest::FixtureDispatch {
 protected:
  // The professional's identity, the CESI addresses and the day's date all come from settings, and
  // the date agrees with the fixed clock below. The command table and windows are installed before
  // any command runs, and the launcher is replaced by kit_ so hand-overs are only recorded.
  void SetUp() override {
    FixtureDispatch::SetUp();
    config("PS", "Identifiant", "12345678");
    config("PS", "Num\xE9ro", "12345678");
    config("PS", "Cl\xE9", "9");
    config("PS", "Nom", "MARTIN");
    config("COM", "Adresse_chiffrement_CESI", kIdentite);
    config("COM", "Adresse_CESI", "cesi@reseau.invalid");
    config("Param\xE8tres", "Date_du_jour", "20260110");
    config("R\xE9pertoires", "API", std::string(QV_SUBSTITUTE_DIR) + "/..");
    qv::InstallerTable(qv::CommandesReclamation());
    CreerFenetres();
    plat::fixerLanceur(&kit_);
    // Report file names carry this time, as "20260110090000" in the hand-over test, and the delay
    // checks count from it.
    horloge.fixerMaintenant({2026, 1, 10, 9, 0, 0, 0, 6});
    factures_ = qv::RepertoireTravail("FSE");
    rapports_ = qv::RepertoireTravail("Rapports");
    const std::string certificats = qv::RepertoireTravail("Certificats");
    const std::string tables = qv::RepertoireTravail("Tables");
    for (const std::string& d : {factures_, certificats, tables})
      ASSERT_TRUE(plat::creerDossier(d, true));
    // Two certificates are made ready: the demo one, which the demo key decrypts, and an expired
    // one. Table chooses which one the identity uses and starts with the demo one.
    ASSERT_TRUE(plat::copierFichier(kCertificatDemo, certificats + "/cesi.pem", false));
    ASSERT_TRUE(CertificatDates(certificats + "/expire.pem", -30, -1));
    Table("cesi.pem");
    // A stub file at the kit's path; the hand-over test reads the settings written beside it in
    // "Orvik.ini".
    ecrire(chemin("Orvik"), "#!kit\n");
  }
  void TearDown() override {
    // The card bytes are global; clearing them keeps a card read in one test from reaching the
    // next.
    qv::g_cartes.cps.octets.clear();
    FixtureDispatch::TearDown();
  }
  void Table(const std::string& certificat) {
    // Two lines: an "amo" entry and the identity's entry naming |certificat|. The cache is emptied
    // so the next read sees this file and not tables loaded earlier.
    ecrire(qv::RepertoireTravail("Tables") + "/Certificats.tab",
           "amo,autre.pem\r\n" + kIdentite + "," + certificat + "\r\n");
    qv::ViderCacheTables();
  }
  // The claimed invoice: print record, snapshot (with |retours| after the
  // invoice section) and descriptor (|cles| after the usual ones).
  void Facture(const std::string& cles, const std::string& retours = {}) {
    // The claim reads the global print record and card state, so they are set before each command.
    // The PS number here begins every report file name, as in "123456789-RR-...".
    qv::g_cartes.cps.octets = "CPS";
    qv_contexte_facture& r = qv::g_impression.enreg;
    r.fse.etat = 1;
    Copier(r.fse.fact_num, kNumero);
    Copier(r.ps.num, "123456789");
    Copier(r.benef.nom, "DUPONT");
    Copier(r.benef.prenom, "Zo\xE9");
    Copier(r.assu.regime, "01");
    Copier(r.assu.caisse, "751");
    Copier(r.assu.centre, "0001");
    ASSERT_TRUE(qv::InstantaneAjouterFacture(factures_, kNumero, TamponFacture()));
    if (!retours.empty()) {
      ASSERT_TRUE(
          qv::InstantaneAjouterSection(factures_, kNumero, qv::SectionInstantane::RSP, retours));
    }
    // The descriptor has a section named after the invoice, a PS identifier matching the setting
    // and a send date of 2026-01-02 09:00. |cles| is appended last, so a case can add keys or
    // repeat one.
    ecrire(
        factures_ + "/File" + kNumero + ".hif",
        "[" + kNumero + "]\r\nNumPS=12345678\r\nRegroupFSE=01751\r\nDate=202601020900\r\n" + cles);
  }
  void Effacer() {
    std::error_code ec;
    // Each case starts with no reports directory, hence no counter file, and an empty invoice
    // directory; the print record and card go back to empty.
    std::filesystem::remove_all(rapports_, ec);
    std::filesystem::remove_all(factures_, ec);
    ASSERT_TRUE(plat::creerDossier(factures_, true));
    qv::ReinitialiserImpression();
    qv::g_cartes.cps.octets.clear();
  }
  // The form answered with the AMO box ticked, then the confirmation.
  void Repondre(bool transmettre, std::string objet = "Objet") {
    // The form is found by "clamation" in its title. Both answers are queued before Executer
    // because the command opens them while it runs.
    ui.attendreDialogue(
        "clamation", {{qv::kIdTextesRapport + 4, objet}, {qv::kIdCasesRapport, "1"}}, plat::IDOK);
    ui.attendreDialogue("Confirmer", {}, transmettre ? plat::IDOK : plat::IDCANCEL);
  }
  std::vector<std::string> Fichiers(const std::string& motif) {
    return plat::listerFichiers(rapports_, motif);
  }
  std::string Lu(const std::string& nom) {
    std::string o;
    // "<absent>" marks a missing file, so a comparison with real contents fails visibly instead of
    // matching an empty string.
    return plat::lireFichier(rapports_ + "/" + nom, &o) ? o : "<absent>";
  }

  LanceurKit kit_;
  std::string factures_, rapports_;
};

// ---- The checks -------------------------------------------------------------------------------

TEST_F(Reclamation, LesControlesDansLeurOrdreAvecLeursTextes) {
  // 148 acknowledged: EnvoiFSE 6 days before 2026-01-10 09:00, then 7.
  const std::string acquitte = "ErreurFSE=0\r\n";
  struct Cas {
    const char* id;
    bool cps, facture;
    std::string cles;
    int formulaire;  // -1 none, 0 cancelled, 1 AMO ticked, 2 nothing ticked
    const char* date1;
    std::string attendu;  // the box; "" when the report is built
  };
  // Named outside the table: clang 14 crashes on these literals inside it.
  const std::string kTexte1 =
      plat::chaine("La Facture sélectionnée n'appartient pas au PS en cours"_w);
  const std::string kTexte2 =
      plat::chaine("La FSE en question n'a pas été télétransmise totalement"_w);
  const std::string kTexte3 = plat::chaine("Le rapport n'a pas été envoyé"_w);
  const std::string kTexte4 = plat::chaine("Aucune part renseignée, ni AMO, ni AMC"_w);
  const std::string kTexte5 =
      plat::chaine("Le délai minimal de 7 jours n'est pas encore atteint"_w);
  // Each case breaks one check while passing the ones before it. With no CPS the status line is
  // also set; "non transmise" has a send date but no acknowledgement; "date AMO" sets the AMO send
  // date to 11/01/26, a day after the clock. Only "sept jours" passes every check.
  const std::vector<Cas> cas = {
      {"sans CPS", false, true, "RetourFSE=N\r\n", -1, "", "Carte CPS non lue"},
      {"sans facture", true, false, "", -1, "", "Il manque la FSE correspondante"},
      {"autre PS", true, true, "NumPS=99999999\r\n", -1, "", kTexte1},
      {"non transmise", true, true, "EnvoiFSE=202601031000\r\n", -1, "", kTexte2},
      {"formulaire annule", true, true, "RetourFSE=N\r\n", 0, "", kTexte3},
      {"aucune part", true, true, "RetourFSE=N\r\n", 2, "", kTexte4},
      {"six jours", true, true, "EnvoiFSE=202601040900\r\n" + acquitte, 1, "", kTexte5},
      {"date AMO", true, true, "RetourFSE=N\r\n", 1, "11/01/26",
       "La date d'envoi pour la part AMO n'est pas encore atteinte"},
      {"sept jours", true, true, "EnvoiFSE=202601030900\r\n" + acquitte, 1, "", ""},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    Effacer();
    // Set on every pass, even to "", so the AMO date of one case does not carry over to the next.
    config("Param\xE8tres", "Date1_Rapport", c.date1);
    if (c.facture) {
      Facture(c.cles);
      // A key repeated later wins in the reading; the first one is the usual.
      if (c.cles.rfind("NumPS", 0) == 0)
        ecrire(factures_ + "/File" + kNumero + ".hif",
               "[" + kNumero + "]\r\nNumPS=99999999\r\nRegroupFSE=01751\r\n");
    }
    qv::g_cartes.cps.octets = c.cps ? "CPS" : "";
    if (c.formulaire == 0) ui.attendreDialogue("clamation", {}, plat::IDCANCEL);
    if (c.formulaire == 1)
      ui.attendreDialogue("clamation", {{qv::kIdCasesRapport, "1"}}, plat::IDOK);
    if (c.formulaire == 2)
      ui.attendreDialogue("clamation", {{qv::kIdCasesRapport, "0"}, {qv::kIdCasesRapport + 1, "0"}},
                          plat::IDOK);
    // A case meant to pass cancels the confirmation so nothing is handed over; a refused case
    // acknowledges the box carrying its expected text.
    if (c.attendu.empty())
      ui.attendreDialogue("Confirmer", {}, plat::IDCANCEL);
    else
      ui.attendreBoite(c.attendu, plat::IDOK);
    Executer(qv::kCmdRapportReclamation);
    std::string err;
    // verifier fails if a queued dialogue or box was not shown, or if a different one came.
    EXPECT_TRUE(ui.verifier(&err)) << err;
    if (!c.cps) {
      EXPECT_EQ(qv::g_facade.statut, "Il faut avoir lu la carte PS");
    }
    // A refusal writes no report and draws no number.
    EXPECT_EQ(Fichiers("*.xml").size(), c.attendu.empty() ? 1u : 0u);
    EXPECT_EQ(plat::existeFichier(rapports_ + "/Numero.rpr"), c.attendu.empty());
  }
  // Only "sept jours" builds a report, and it is the last case, so its XML is the only one left to
  // inspect.
  const std::string xml = Lu(Fichiers("*.xml").at(0));
  EXPECT_NE(xml.find("<Type>en cours</Type>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<PartConcernee>RO</PartConcernee>"), std::string::npos);
}

// ---- The counter ------------------------------------------------------------------------------

TEST_F(Reclamation, CompteurDesRapports) {
  struct Cas {
    const char* id;
    const char* compteur;  // nullptr: no file
    std::vector<int> presents;
    std::string attendu;
  };
  // The number after the counter is used unless a report with that number is present, and 99999
  // wraps to 00001. An unreadable or over-long counter restarts one past the highest present
  // report: "abc" with 3 and 12 present gives 00013, "123456" with 5 gives 00006, and with none
  // present the result is 00001.
  const std::vector<Cas> cas = {
      {"premier", nullptr, {}, "00001"},
      {"suivant", "00041", {}, "00042"},
      {"tour", "99999", {}, "00001"},
      {"tour sans reprendre un present", "99999", {1, 2}, "00003"},
      {"un present saute", "00006", {7}, "00008"},
      {"illisible: repris du plus haut", "abc", {3, 12}, "00013"},
      {"illisible sans rapport", "", {}, "00001"},
      {"trop long", "123456", {5}, "00006"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    std::error_code ec;
    // Each case starts from an empty reports directory holding only the files it lists.
    std::filesystem::remove_all(rapports_, ec);
    ASSERT_TRUE(plat::creerDossier(rapports_, true));
    if (c.compteur)
      ecrire(rapports_ + "/Numero.rpr",
             std::string("[SESAM-Vitale]\r\nNumero_Rapport=") + c.compteur + "\r\n");
    for (int n : c.presents)
      ecrire(rapports_ + plat::formater("/123456789-RR-20260101000000%05d.hir", n), "x");
    std::string numero, err;
    ASSERT_TRUE(qv::TirerNumeroRapport(rapports_, &numero, &err)) << err;
    EXPECT_EQ(numero, c.attendu);
    // Saved before it is used.
    EXPECT_EQ(cle(rapports_ + "/Numero.rpr", "SESAM-Vitale", "Numero_Rapport"), c.attendu);
  }
}

// ---- The document -----------------------------------------------------------------------------

TEST(ReclamationXml, TexteConvertiEtEchappe) {
  struct Cas {
    const char* id;
    std::string w1252, attendu;
  };
  // The input is Windows-1252 and the output UTF-8: 0xE9 becomes C3 A9, the right quote 0x92
  // becomes E2 80 99, the euro 0x80 becomes E2 82 AC. All five XML specials become entities, and
  // control characters are dropped except tab.
  const std::vector<Cas> cas = {
      {"e accent aigu", "\xE9", "\xC3\xA9"},
      {"apostrophe typographique",
       "l\x92"
       "acte",
       "l\xE2\x80\x99"
       "acte"},
      {"euro et oe", "\x80 \x9C", "\xE2\x82\xAC \xC5\x93"},
      {"balises", "<a> & \"b\" 'c'", "&lt;a&gt; &amp; &quot;b&quot; &apos;c&apos;"},
      {"controles retires", "a\x01\x1F\tb", "a\tb"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    qv::DonneesRapport d;
    d.objet = c.w1252;
    const std::string xml = qv::XmlRapport(d);
    EXPECT_NE(xml.find("<Objet>" + c.attendu + "</Objet>"), std::string::npos) << xml;
    // The whole document must be valid UTF-8, not just the converted field.
    EXPECT_TRUE(plat::utf8Valide(xml));
  }
}

TEST(ReclamationXml, ZonesBornees) {
  // Zone takes a 1-based start and a length, and fails rather than cut short. From 4 with length 3
  // ends on the sixth and last byte; from 5 it would need a seventh; position 0 is refused; an
  // empty zone at 1 of an empty string is "".
  EXPECT_EQ(qv::Zone("abcdef", 2, 3), "bcd");
  EXPECT_EQ(qv::Zone("abcdef", 4, 3), "def");
  EXPECT_EQ(qv::Zone("abcdef", 5, 3), std::nullopt);
  EXPECT_EQ(qv::Zone("abcdef", 0, 1), std::nullopt);
  EXPECT_EQ(qv::Zone("", 1, 0), "");
}

// The payment returns: positions read inside their records only, a return
// carrying a complementary amount left out when that part may not be claimed.
TEST(ReclamationXml, RetoursDePaiement) {
  // Two returns are built, each opened by a payment group. The first carries the PS, a record too
  // short for its zones, an AMO amount and a rejection; the second carries only the complementary
  // amount with the 7199 prefix.
  qv::TamponSsv t = qv::NouveauTampon(4096);
  const std::string blanc(200, ' ');
  // Records are fixed-width: the amount "00001500P" follows the 5-character prefix and 9 blanks,
  // at positions 15 to 23.
  std::string ro = "71980" + std::string(9, ' ') + "00001500P";
  std::string rc = "71990" + std::string(9, ' ') + "00000300N";
  // The rejection record: 5 blanks, the 10-character code, 80 filler characters, three single
  // letters, 4 blanks, a six-zero care date and a nine-digit executant number.
  std::string rejet = blanc.substr(0, 5) + "CODE000001" + std::string(80, 'L') + "L" + "O" + "A" +
                      "    " + "000000" + "123456789";
  std::string court = "7103";  // too short for any of its zones
  ASSERT_TRUE(qv::AjouterGroupe(&t, qv::kGroupeRetourPaiement, {"000NO01751000112345"}));
  ASSERT_TRUE(qv::AjouterGroupe(&t, qv::kGroupeRetourPS, {"70400123456789012345"}));
  ASSERT_TRUE(qv::AjouterGroupe(&t, qv::kGroupeRetourPersonnes, {court}));
  ASSERT_TRUE(qv::AjouterGroupe(&t, qv::kGroupeRetourMontantRO, {ro}));
  ASSERT_TRUE(qv::AjouterGroupe(&t, qv::kGroupeRetourRejet, {rejet}));
  ASSERT_TRUE(qv::AjouterGroupe(&t, qv::kGroupeRetourPaiement, {"000NO01751000112345"}));
  ASSERT_TRUE(qv::AjouterGroupe(&t, qv::kGroupeRetourMontantRC, {rc}));
  qv::DonneesRapport d;
  d.retours = t.octets;
  d.complementaire = false;
  std::string xml = qv::XmlRapport(d);
  // find and rfind agree only when exactly one <RSP> is present.
  EXPECT_EQ(xml.find("<RSP>"), xml.rfind("<RSP>")) << "the return with 7199 is left out";
  // NoPS is the record after its first five characters, "70400"; CodeOrganisme likewise follows
  // "000NO".
  EXPECT_NE(xml.find("<NoPS>123456789012345</NoPS>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<CodeOrganisme>01751000112345</CodeOrganisme>"), std::string::npos);
  EXPECT_NE(xml.find("<MontantRO>00001500P</MontantRO>"), std::string::npos);
  // The AMO amount does not also fill the global amount.
  EXPECT_EQ(xml.find("<MontantGlobal>00001500P"), std::string::npos);
  EXPECT_EQ(xml.find("<NomPatronymique>"), std::string::npos) << "a short record gives nothing";
  EXPECT_NE(xml.find("<CodeRejet>CODE000001</CodeRejet>"), std::string::npos);
  EXPECT_NE(xml.find("<NiveauRejet>L</NiveauRejet>"), std::string::npos);
  EXPECT_NE(xml.find("<NoExecutant>123456789</NoExecutant>"), std::string::npos);
  EXPECT_EQ(xml.find("<DateSoins>"), std::string::npos) << "000000 is no date";
  // With the complementary part claimable, the second return appears and its amount fills
  // MontantGlobal.
  d.complementaire = true;
  xml = qv::XmlRapport(d);
  EXPECT_NE(xml.find("<RSP>"), xml.rfind("<RSP>"));
  EXPECT_NE(xml.find("<MontantGlobal>00000300N</MontantGlobal>"), std::string::npos) << xml;
  // The document ends with the closing root tag, which is 21 characters long.
  EXPECT_EQ(xml.substr(xml.size() - 21), "</RapportReclamation>");
}

// ---- The encrypted copy and the hand-over ----------------------------------------------------

TEST_F(Reclamation, RapportChiffreEtRemisAuKit) {
  // Answered no, the first claim still builds and encrypts its report; it is only not handed over.
  Facture("RetourFSE=N\r\n");
  Repondre(false, "Montant pay\xE9 < attendu");
  Executer(qv::kCmdRapportReclamation);
  ASSERT_EQ(Fichiers("*.rpk").size(), 1u);
  const std::string rpk = Fichiers("*.rpk")[0];
  const std::string base = rpk.substr(0, rpk.size() - 4);
  // The base name is the PS number, "RR", the clock's 20260110090000 and the drawn number 00001.
  EXPECT_EQ(base, "123456789-RR-2026011009000000001");
  const std::string xml = Lu(base + ".xml");
  EXPECT_NE(xml.find("<Type>rejet\xC3\xA9</Type>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<Objet>Montant pay\xC3\xA9 &lt; attendu</Objet>"), std::string::npos);
  // The .rpk is a CMS envelope around the gzipped XML: decrypting and then inflating it gives the
  // XML byte for byte.
  EXPECT_EQ(Inflater(Dechiffrer(rapports_ + "/" + rpk, rapports_ + "/clair.gz")), xml);
  // The report descriptor keeps the invoice number and the rejected part under the section named
  // by the report number.
  EXPECT_EQ(cle(rapports_ + "/" + base + ".hir", "00001", "Facture"), kNumero);
  EXPECT_EQ(cle(rapports_ + "/" + base + ".hir", "00001", "Info"), "Rejet sur part AMO");
  EXPECT_TRUE(kit_.lances.empty()) << "answered no: nothing handed over";
  // No file ending in "~" is left behind after the claim.
  EXPECT_TRUE(Fichiers("*~").empty());

  // A second claim, answered yes: both reports are handed over.
  horloge.fixerMaintenant({2026, 1, 10, 9, 5, 0, 0, 6});
  Repondre(true);
  Executer(qv::kCmdRapportReclamation);
  ASSERT_EQ(Fichiers("*.rpk").size(), 2u);
  const std::string ini = chemin("Orvik.ini");
  EXPECT_EQ(cle(ini, "R\xE9pertoires", "Emission"), rapports_);
  // A single hand-over carries both reports, the one answered no included. Each setting lists them
  // in order, joined by "+".
  EXPECT_EQ(cle(ini, "Fichiers", "Emission"),
            "123456789-RR-2026011009000000001.rpk+123456789-RR-2026011009050000002.rpk");
  EXPECT_EQ(cle(ini, "Param\xE8tres", "SMTP_Subject"),
            "RR140700/123456789/2026011009000000001+RR140700/123456789/2026011009050000002");
  EXPECT_EQ(cle(ini, "Param\xE8tres", "Type_fichier"), "CESI/XML/ZK+CESI/XML/ZK");
  EXPECT_EQ(cle(ini, "Param\xE8tres", "Adresse"), "cesi@reseau.invalid+cesi@reseau.invalid");
  // After the hand-over, the first report's descriptor records the identification that was sent as
  // its subject.
  EXPECT_EQ(cle(rapports_ + "/" + base + ".hir", "00001", "Identification"),
            "RR140700/123456789/2026011009000000001");
  ASSERT_FALSE(kit_.lances.empty());
  EXPECT_EQ(kit_.lances.back().at(1), "e");
  EXPECT_EQ(qv::g_facade.statut, plat::chaine("Rapport(s) télétransmis(s)"_w));
}

// An expired certificate: nothing named ".rpk" is left, the command ends in
// error, and the next hand-over has nothing to send.
TEST_F(Reclamation, CertificatExpireRienAEnvoyer) {
  Table("expire.pem");
  Facture("RetourFSE=N\r\n");
  ui.attendreDialogue("clamation", {{qv::kIdCasesRapport, "1"}}, plat::IDOK);
  ui.attendreDialogue("Confirmer", {}, plat::IDOK);
  // Encryption with the expired certificate fails, and the command must show this box.
  ui.attendreBoite(plat::chaine("Chiffrement des fichiers PJ impossible"_w), plat::IDOK);
  Executer(qv::kCmdRapportReclamation);
  EXPECT_TRUE(Fichiers("*.rpk").empty());
  EXPECT_TRUE(Fichiers("*~").empty());
  // The XML is still written; only the encrypted copy is missing, and no temporary file is left in
  // its place.
  EXPECT_EQ(Fichiers("*.xml").size(), 1u);
  EXPECT_EQ(qv::g_facade.statut, plat::chaine("Il faut avoir élaboré une Facture"_w));
  EXPECT_TRUE(kit_.lances.empty());
  // The call returns 2 and launches nothing; no settings file is written for the kit.
  EXPECT_EQ(qv::RemettreRapportsAuKit(), 2);
  EXPECT_TRUE(kit_.lances.empty());
  EXPECT_FALSE(plat::existeFichier(chemin("Orvik.ini")));
}

// The claim in a caller's interaction: an expired certificate ends it "E"
// with the message.
TEST_F(Reclamation, CertificatExpireFinitEnErreur) {
  Table("expire.pem");
  Facture("RetourFSE=N\r\n");
  config("Standard", "AMO", "O");
  ui.attendreDialogue("clamation", {{qv::kIdCasesRapport, "1"}}, plat::IDOK);
  ui.attendreDialogue("Confirmer", {}, plat::IDOK);
  ecrire(chemin("Param.par"), "[Return]\r\nCode=\r\n");
  // The claim runs inside a caller's interaction through the command dispatcher, with its
  // dialogues already queued.
  Interaction(0x00100001, "#", true);
  Executer(qv::kCmdCommandes);
  // The first character of the return code gives the outcome, and the message text follows inside
  // the same code.
  EXPECT_EQ(codeRetour().substr(0, 1), "E");
  EXPECT_NE(codeRetour().find("Chiffrement des fichiers PJ impossible"), std::string::npos)
      << codeRetour();
  EXPECT_TRUE(Fichiers("*.rpk").empty());
}

// ---- Stopped at each file operation ---------------------------------------------------------

// Answers every prompt: the form as preset (the rejected FSE ticks AMO), no
// hand-over, every box OK.
class UiIndulgente : public plat::PortUi {
 public:
  int boiteMessage(std::string_view, std::string_view, unsigned) override { return plat::IDOK; }
  int executerDialogue(plat::DialogueUi& d) override {
    // The confirmation is always cancelled, so no run hands anything over. Any other dialogue is
    // accepted only when its preset values pass validation.
    if (d.titre().find("Confirmer") != std::string::npos) return plat::IDCANCEL;
    return d.valider() ? plat::IDOK : plat::IDCANCEL;
  }
  // -1: no item is chosen.
  int choisir(std::string_view, const std::vector<std::string>&, int) override { return -1; }
  void panneau(int, std::string_view, std::string_view) override {}
  void fermerPanneau(int) override {}
  void montrer(int, bool) override {}
};

TEST_F(Reclamation, ArreteAChaqueOperationRienDeDemiFaitNiNumeroDouble) {
  UiIndulgente indulgente;
  // Replaces the scripted UI so that every run, wherever it stops, is answered without queuing;
  // the fixture's UI is put back at the end.
  plat::fixerUi(&indulgente);
  Facture("RetourFSE=N\r\n");
  std::set<int> donnes;
  bool fini = false;
  uint64_t rang = 1;
  // Rank n stops the n-th changing file operation with EIO. Ranks grow until a run ends without
  // reaching its rank, so every operation of a claim, first to last, gets stopped once; 400 caps
  // the search.
  for (; rang < 400 && !fini; ++rang) {
    SCOPED_TRACE(rang);
    {
      // The failure is armed only inside this block; leaving the block disarms it before the
      // checks below read files.
      plat::PorteePanneFichiers p(
          {plat::PanneFichiers::Effet::Arret, rang, EIO, plat::kOpChangeantes});
      Executer(qv::kCmdRapportReclamation);
      // 0 means this run stopped no operation and so went through to its end.
      fini = plat::operationEnPanne() == 0;
    }
    // The counter is whole and never behind a report present.
    std::string numero = cle(rapports_ + "/Numero.rpr", "SESAM-Vitale", "Numero_Rapport");
    // Each present report's number must be at most the saved counter, or a later draw could hand
    // it out again.
    const std::vector<int> presents = qv::NumerosRapportsPresents(rapports_);
    for (int n : presents) {
      // Whenever a report is present, the counter file must exist.
      ASSERT_NE(numero, "<absent>");
      EXPECT_LE(n, std::stoi(numero));
    }
    // Every XML is whole; every .rpk is a finished CMS of its XML.
    for (const std::string& x : Fichiers("*.xml")) {
      const std::string o = Lu(x);
      // A stopped write must never leave a cut XML under its final name.
      EXPECT_EQ(o.substr(o.size() - 21), "</RapportReclamation>") << x;
    }
    for (const std::string& k : Fichiers("*.rpk")) {
      const std::string base = k.substr(0, k.size() - 4);
      EXPECT_EQ(Inflater(Dechiffrer(rapports_ + "/" + k, rapports_ + "/clair.gz")),
                Lu(base + ".xml"))
          << k;
    }
    // A number is given once: each claim that got one has its own.
    for (int n : presents) donnes.insert(n);
    const std::size_t avant = donnes.size();
    if (!fini) {
      std::string n2, err;
      // Drawing here also saves the counter, so each later rank starts from a higher number. The
      // drawn number must not belong to any report a run has already produced.
      ASSERT_TRUE(qv::TirerNumeroRapport(rapports_, &n2, &err)) << err;
      EXPECT_EQ(donnes.count(std::stoi(n2)), 0u) << n2;
      EXPECT_EQ(avant, donnes.size());
    }
  }
  EXPECT_TRUE(fini);
  // Every step of a claim was met: settings, counter, XML, descriptor, gzip, CMS, rename.
  EXPECT_GT(rang, 10u);
  // The final unstopped run leaves at least one encrypted report.
  EXPECT_FALSE(Fichiers("*.rpk").empty());
  plat::fixerUi(&ui);
}

}  // namespace
