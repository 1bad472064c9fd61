/*
 * Exercises the step that gathers waiting lots into one sent file: PasseFormaterFichier formats
 * the .lot files with the installed file formatter, compresses them when asked, encrypts them with
 * the certificate Certificats.tab names, and writes a .b2 with a .hib descriptor, setting each lot
 * aside as .lo_ with its Dans key. The fixture installs fake lot and file formatters, so the plain
 * bytes are predictable and can be checked after decrypting with the demo key. Further tests cover
 * encryption refusals, the AMC relay address, recovery after a stop at each file operation, and
 * the gzip stream.
 */
#include "teletrans/transmission.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <zlib.h>

#include <cstdio>
#include <map>
#include <string>

#include "core/config.h"
#include "invoicing/empreintes.h"
#include "invoicing/tables.h"
#include "platform/appels_fichiers.h"
#include "platform/fichiers.h"
#include "platform/processus.h"
#include "platform/profil.h"
#include "teletrans/chiffrement.h"
#include "teletrans/lots.h"
#include "teletrans/numeros.h"
#include "tests/invoicing/facture_fixture.h"
#include "tests/teletrans/fixture_lots.h"

namespace qv {
namespace {

using namespace plat::litteraux;

// Preparer copies the demo certificate into the Certificats folder and names it in
// Certificats.tab; the matching key is used only by Dechiffrer.
const std::string kCertificatDemo =
    std::string(QV_SOURCE_DIR) + "/data/demo/Certificats/demo_destinataire.pem";
const std::string kCleDemo =
    std::string(QV_SOURCE_DIR) + "/data/demo/Certificats/demo_destinataire.key";

// The header and trailer: the file's name field, so a test sees which file
// they belong to.
uint16_t FormateurFichierFactice(std::string_view entree, std::string* sortie) {
  // A DRE input carries group 92 and others carry group 12. The name is field 2 of that group, and
  // the header and trailer go in groups 25 and 26 instead of 20 and 21. The "ENTETE XXR001"
  // checked after decryption comes from here. A failure to add either group returns a nonzero
  // code.
  const bool dre = GroupeExiste(entree, 92, 1) == 1;
  const std::string nom = qvtest::ChampEntree(entree, dre ? 92 : 12, 2);
  TamponSsv s = NouveauTampon(4096);
  if (!AjouterGroupe(&s, dre ? 25 : 20, {"ENTETE " + nom + "\n"}) ||
      !AjouterGroupe(&s, dre ? 26 : 21, {"FIN " + nom + "\n"}))
    return 0xF000;
  *sortie = std::move(s.octets);
  return 0;
}

std::string Inflater(const std::string& gz) {
  z_stream z{};
  // 15 + 16 asks zlib for a gzip-wrapped stream, the kind CompresserGzip must produce.
  if (inflateInit2(&z, 15 + 16) != Z_OK) return {};
  // A single inflate call with Z_FINISH must fit the whole output, so the buffer gets twenty times
  // the input plus 4096 bytes. Larger output, or a truncated or corrupt stream, ends without
  // Z_STREAM_END and gives "", which no expected text matches.
  std::string r(gz.size() * 20 + 4096, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = static_cast<uInt>(gz.size());
  z.next_out = reinterpret_cast<Bytef*>(r.data());
  z.avail_out = static_cast<uInt>(r.size());
  int rc = inflate(&z, Z_FINISH);
  r.resize(z.total_out);
  inflateEnd(&z);
  return rc == Z_STREAM_END ? r : std::string();
}

// openssl cms -decrypt with the demo key; the plain bytes, or "" on failure.
std::string Dechiffrer(const std::string& chemin, const std::string& dossier) {
  const std::string sortie = dossier + "/dechiffre.bin";
  plat::Processus p;
  std::string err;
  if (!p.demarrer({"/usr/bin/openssl", "cms", "-decrypt", "-inform", "DER", "-binary", "-in",
                   chemin, "-inkey", kCleDemo, "-out", sortie},
                  &err))
    return {};
  int code = -1;
  // The child must end within the 60'000 wait and with exit code 0; otherwise no output file is
  // read.
  if (p.attendre(60'000, &code, &err) != plat::Issue::Termine || code != 0) return {};
  std::string octets;
  plat::lireFichier(sortie, &octets);
  return octets;
}

// A certificate and key valid from |debutJours| to |finJours| from now.
bool CertificatDates(const std::string& chemin, long debutJours, long finJours) {
  // The certificate is self-signed: the subject is also the issuer, and it is signed with its own
  // fresh 2048-bit RSA key. The bounds are offsets in seconds from now, so -30 and -1 give a
  // certificate that expired a day ago, and 2 and 30 give one not valid for two more days. Each
  // step runs only while ok holds. Only the certificate is written; the key is freed.
  EVP_PKEY* cle = EVP_RSA_gen(2048);
  X509* x = X509_new();
  bool ok = cle && x;
  ok = ok && X509_set_version(x, 2) == 1;
  ASN1_INTEGER_set(X509_get_serialNumber(x), 7);
  ok = ok && X509_gmtime_adj(X509_getm_notBefore(x), debutJours * 86400) &&
       X509_gmtime_adj(X509_getm_notAfter(x), finJours * 86400);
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

class FormatageFichiers : public ::testing::Test {
 protected:
  void SetUp() override { Preparer("qv_fichiers"); }
  void TearDown() override {
    ReinitialiserLots();
    ReinitialiserTransmission();
  }
  // Builds a fresh module folder with the given prefix and every setting the pass needs; the stop
  // test calls it again for each stop position. The resets come before the fake formatters are
  // installed.
  void Preparer(const char* prefixe) {
    ASSERT_TRUE(f_.creer(prefixe));
    ReinitialiserLots();
    ReinitialiserTransmission();
    FixerFormateurLot(qvtest::FormateurLotFactice);
    FixerFormateurFichier(FormateurFichierFactice);
    factures_ = f_.dossierFactures();
    lots_ = RepertoireTravail("Lots");
    b2_ = RepertoireTravail("Fichiers");
    ASSERT_TRUE(qvtest::TablesLots());
    ASSERT_TRUE(EcrireCle("PS", "Identifiant", "12345678"));
    ASSERT_TRUE(EcrireCle("Paramètres"_w, "Code_au_lecteur", "O"));
    ASSERT_TRUE(EcrireCle("Paramètres"_w, "Date_du_jour", "20260110"));
    // The encryption needs a library found from this API folder. The failure test points it at an
    // empty folder and at one holding another library, and both make the pass fail.
    ASSERT_TRUE(EcrireCle("Répertoires"_w, "API", std::string(QV_SUBSTITUTE_DIR) + "/.."));
    const std::string certificats = RepertoireTravail("Certificats");
    ASSERT_TRUE(plat::creerDossier(certificats, true));
    ASSERT_TRUE(plat::copierFichier(kCertificatDemo, certificats + "/demo.pem", false));
    // Both amo and amc map to the demo certificate, which lies inside the Certificats folder.
    ASSERT_TRUE(plat::remplacerFichier(RepertoireTravail("Tables") + "/Certificats.tab",
                                       "amo,demo.pem\r\namc,demo.pem\r\n"));
  }
  // Invoices 1..n made into lots.
  void Lots(int n, bool dre = false) {
    for (int i = 1; i <= n; ++i) ASSERT_TRUE(qvtest::FactureEnAttente(factures_, i, dre));
    std::string lot;
    // Passes run until one reports anything but Formate, so every waiting invoice the lot limits
    // allow ends up in a lot.
    while (PasseFormaterLot(&lot) == IssueLot::Formate) {
    }
  }
  std::string Cle(const std::string& fichier, const std::string& section, const char* cle) {
    // The cache is dropped before each read, so values the pass just wrote are seen.
    plat::viderCacheProfils();
    return plat::lireProfil(fichier, section, cle, "", 10000);
  }
  std::string Octets(const std::string& chemin) {
    std::string o;
    plat::lireFichier(chemin, &o);
    return o;
  }

  qvtest::FixtureFacture f_;
  std::string factures_, lots_, b2_;
};

TEST_F(FormatageFichiers, ChiffreCompresseEtSeDechiffreAvecLaCleDeDemonstration) {
  // With one invoice per lot and two lots per file, three lots give a first file listing 001+002
  // and a second one holding 003.
  ASSERT_TRUE(EcrireCle("SESAM-Vitale", "NBMAX_FSE_LOT", "1"));
  ASSERT_TRUE(EcrireCle("SESAM-Vitale", "NBMAX_LOTS", "2"));
  ASSERT_TRUE(EcrireCle("Fichiers", "Compression", "O"));
  ASSERT_TRUE(EcrireCle("Fichiers", "Garder_B2", "O"));
  Lots(3);
  // These are read before the pass, which sets each lot aside as .lo_.
  const std::string lot1 = Octets(lots_ + "/File0001.lot"), lot2 = Octets(lots_ + "/File0002.lot");
  std::string nom;
  ASSERT_EQ(PasseFormaterFichier(&nom), IssueFichier::Formate);
  EXPECT_EQ(nom, "XXER001");  // no Typedest table: type XX
  const std::string b2 = b2_ + "/" + nom + ".b2";
  const std::string hib = b2_ + "/" + nom + ".hib";
  EXPECT_EQ(Cle(hib, "001", "Liste"), "001+002");
  EXPECT_EQ(Cle(hib, "001", "Type"), "FSE/B2/ZK");
  EXPECT_EQ(Cle(hib, "001", "NumPS"), "12345678");
  EXPECT_EQ(Cle(hib, "001", plat::chaine("Régime"_w).c_str()), "01");
  EXPECT_EQ(Cle(hib, "001", "SMTP_Subject").substr(0, 6), "IRFSE/");
  const std::string octets = Octets(b2);
  // The digest is taken over the bytes on disk, which are the encrypted ones.
  EXPECT_EQ(Cle(hib, "001", "SHA256Fic"), EmpreinteSha256(octets));
  // The kept copy is the sent bytes, encrypted.
  EXPECT_EQ(Octets(b2_ + "/" + nom + ".xb2"), octets);
  // Decrypting and then inflating gives the plain text back, so compression comes before
  // encryption.
  const std::string clair = Inflater(Dechiffrer(b2, f_.chemin()));
  EXPECT_EQ(clair, "ENTETE XXR001\n" + lot1 + lot2 + "FIN XXR001\n");
  EXPECT_TRUE(plat::existeFichier(lots_ + "/File0001.lo_"));
  EXPECT_EQ(Cle(lots_ + "/File0001.hil", "001", "Dans"), nom);
  // The pass leaves its file counter at the number it used, no marker of a pass in progress, and
  // no temporary files ending in ~.
  EXPECT_EQ(Cle(b2_ + "/Numero.rpb", "SESAM-Vitale", "Numero_B2"), "001");
  EXPECT_FALSE(plat::existeFichier(b2_ + "/En_cours.bx"));
  EXPECT_TRUE(plat::listerFichiers(b2_, "*~").empty());
  // The second pass takes the third lot, the third finds nothing.
  ASSERT_EQ(PasseFormaterFichier(&nom), IssueFichier::Formate);
  EXPECT_EQ(nom, "XXER002");
  EXPECT_EQ(PasseFormaterFichier(), IssueFichier::Rien);
}

// ChiffrerFichier checks the certificate's dates itself and returns a distinct code for each side.
// It writes no output when it refuses, and the demo certificate succeeds.
TEST_F(FormatageFichiers, CertificatsHorsDeLeursDates) {
  const std::string certificats = RepertoireTravail("Certificats");
  ASSERT_TRUE(CertificatDates(certificats + "/expire.pem", -30, -1));
  ASSERT_TRUE(CertificatDates(certificats + "/futur.pem", 2, 30));
  ASSERT_TRUE(plat::creerDossier(b2_, true));
  ASSERT_TRUE(plat::remplacerFichier(b2_ + "/clair", "x"));
  EXPECT_EQ(ChiffrerFichier(b2_ + "/clair", b2_ + "/sortie", certificats + "/expire.pem"),
            kCertificatExpire);
  EXPECT_EQ(ChiffrerFichier(b2_ + "/clair", b2_ + "/sortie", certificats + "/futur.pem"),
            kCertificatPasEncoreValide);
  EXPECT_FALSE(plat::existeFichier(b2_ + "/sortie"));
  EXPECT_EQ(ChiffrerFichier(b2_ + "/clair", b2_ + "/sortie", certificats + "/demo.pem"), 0);
}

// A failure of the encryption leaves nothing that could be mailed.
TEST_F(FormatageFichiers, UnEchecDuChiffrementNeLaisseRienAEnvoyer) {
  const std::string certificats = RepertoireTravail("Certificats");
  ASSERT_TRUE(CertificatDates(certificats + "/expire.pem", -30, -1));
  const std::string autre = f_.chemin() + "/autre_api";
  ASSERT_TRUE(plat::creerDossier(autre + "/lib", true));
  ASSERT_TRUE(plat::copierFichier(std::string(QV_SUBSTITUTE_DIR) + "/libssvw32.so",
                                  autre + "/lib/libkestrin.so", false));
  // Each case breaks one thing the encryption step needs: an expired certificate, a table entry
  // leading out of the Certificats folder, no amo entry, an API folder without the library, or one
  // holding a library under another file name.
  const struct {
    const char* id;
    const char* table;
    std::string api;
  } cas[] = {
      {"certificat expire", "amo,expire.pem\r\n", std::string(QV_SUBSTITUTE_DIR) + "/.."},
      {"hors du dossier", "amo,../demo.pem\r\n", std::string(QV_SUBSTITUTE_DIR) + "/.."},
      {"pas de certificat", "amc,demo.pem\r\n", std::string(QV_SUBSTITUTE_DIR) + "/.."},
      {"bibliotheque absente", "amo,demo.pem\r\n", f_.chemin() + "/vide"},
      {"autre bibliotheque", "amo,demo.pem\r\n", autre},
  };
  // One lot serves all cases. Each failure must leave it waiting with no Dans key, so the next
  // case starts from the same state.
  Lots(1);
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    ASSERT_TRUE(plat::remplacerFichier(RepertoireTravail("Tables") + "/Certificats.tab", c.table));
    // Certificats.tab was rewritten on disk, and the cached table would otherwise hide the change.
    ViderCacheTables();
    ASSERT_TRUE(EcrireCle("Répertoires"_w, "API", c.api));
    EXPECT_EQ(PasseFormaterFichier(), IssueFichier::Echec);
    EXPECT_TRUE(plat::listerFichiers(b2_, "*.b2").empty());
    EXPECT_TRUE(plat::listerFichiers(b2_, "*.hib").empty());
    EXPECT_TRUE(plat::listerFichiers(b2_, "*~").empty());
    EXPECT_TRUE(plat::existeFichier(lots_ + "/File0001.lot"));
    EXPECT_EQ(Cle(lots_ + "/File0001.hil", "001", "Dans"), "");
  }
}

// As the table shows, an empty relay or an empty address leaves the address unchanged. For the
// kinds OR, IP, MA, NR, SA and SP, the first seven characters are kept and the relay is appended.
// Any other kind, lower-case ones included, keeps at most four characters and puts 9999999999.
// before the relay.
TEST(RelaisAMC, AdresseDesDRE) {
  const struct {
    std::string_view adresse, relais, attendu;
  } cas[] = {
      {"DRE.OR0123456789@amc.demo.invalid", "", "DRE.OR0123456789@amc.demo.invalid"},
      {"DRE.OR0123456789@amc.demo.invalid", "relais.invalid", "DRE.OR0relais.invalid"},
      {"DRE.IP0123456789@amc.demo.invalid", "relais.invalid", "DRE.IP0relais.invalid"},
      {"DRE.MA1", "@r", "DRE.MA1@r"},
      {"DRE.NR1", "@r", "DRE.NR1@r"},
      {"DRE.SA1", "@r", "DRE.SA1@r"},
      {"DRE.SP1", "@r", "DRE.SP1@r"},
      {"DRE.XX0123456789@amc.demo.invalid", "relais.invalid", "DRE.9999999999.relais.invalid"},
      {"dre.or0123", "@r", "dre.9999999999.@r"},  // the kinds are capitals
      {"AB", "@r", "AB9999999999.@r"},
      {"", "relais.invalid", ""},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.adresse);
    EXPECT_EQ(AdresseParRelaisAMC(c.adresse, c.relais), c.attendu);
  }
}

// The relay changes the address the file is mailed to, never the lot's own.
TEST_F(FormatageFichiers, LesDREPassentParLeRelaisAMC) {
  ASSERT_TRUE(EcrireCle("Fichiers", "Adresse_AMC", "relais.amc.invalid"));
  Lots(1, true);
  std::string nom;
  ASSERT_EQ(PasseFormaterFichier(&nom), IssueFichier::Formate);
  // The .hib section is the file number, taken from the fifth character of its name.
  EXPECT_EQ(Cle(b2_ + "/" + nom + ".hib", nom.substr(4), "Adresse"), "DRE.OR0relais.amc.invalid");
  EXPECT_EQ(Cle(lots_ + "/File0AAA.hil", "AAA", "Adresse"), "DRE.OR0123456789@amc.demo.invalid");
}

// Every lot is either waiting (.lot, no Dans) or set aside in exactly one
// file whose descriptor lists it; a .b2 exists only once all its lots are
// set aside.
void VerifierFichiers(const std::string& lots, const std::string& b2, int nombre, bool repris) {
  // First each lot is mapped to the one .b2 whose descriptor lists it, failing on a lot listed
  // twice. Then each lot from 001 to nombre must be exactly one of waiting or set aside. Only
  // after recovery (repris) must a lot in no file be waiting; right after a stop, a set-aside lot
  // that is not yet in any .b2 is allowed. ASSERT failures only leave this function, hence the
  // caller's HasFatalFailure checks.
  std::map<std::string, std::string> fichierDe;
  for (const std::string& nom : plat::listerFichiers(b2, "*.b2")) {
    const std::string f = nom.substr(0, 7);
    plat::viderCacheProfils();
    const std::string liste =
        plat::lireProfil(b2 + "/" + f + ".hib", f.substr(4), "Liste", "", 999);
    ASSERT_FALSE(liste.empty()) << f;
    for (const std::string& l : DecouperListe(liste)) {
      ASSERT_EQ(fichierDe.count(l), 0u) << l << " in two files";
      fichierDe[l] = f;
    }
  }
  for (int i = 1; i <= nombre; ++i) {
    const std::string lot = plat::formater("%03d", i);
    const bool attente = plat::existeFichier(lots + "/File0" + lot + ".lot");
    const bool cote = plat::existeFichier(lots + "/File0" + lot + ".lo_");
    ASSERT_NE(attente, cote) << lot;
    const std::string dans = plat::lireProfil(lots + "/File0" + lot + ".hil", lot, "Dans", "", 16);
    if (fichierDe.count(lot)) {
      EXPECT_TRUE(cote) << lot << " sendable but not set aside";
      EXPECT_EQ(dans, fichierDe[lot]);
    } else if (repris) {
      EXPECT_TRUE(attente) << lot << " set aside in no file";
      EXPECT_EQ(dans, "") << lot;
    }
  }
}

TEST_F(FormatageFichiers, UnArretAChaqueEtapeNEnvoieAucunLotDeuxFois) {
  constexpr int kLots = 2;
  // Stop positions 1, 2, ... are tried in turn. Each iteration rebuilds the folder, stops the pass
  // at that file operation, then recovers. The first position the pass never reaches ends the
  // loop, so every stop point of a complete pass is tried.
  for (uint64_t rang = 1;; ++rang) {
    SCOPED_TRACE(rang);
    Preparer("qv_fichiers_arret");
    ASSERT_TRUE(EcrireCle("SESAM-Vitale", "NBMAX_FSE_LOT", "1"));
    ASSERT_TRUE(EcrireCle("Fichiers", "Compression", "O"));
    Lots(kLots);
    bool atteint = false;
    {
      plat::PorteePanneFichiers p({plat::PanneFichiers::Effet::Arret, rang});
      (void)PasseFormaterFichier();
      // This is nonzero when the injected stop was reached during the pass.
      atteint = plat::operationEnPanne() != 0;
    }
    // The in-memory state is dropped as a new process would have it, then the fake formatter is
    // installed again for the passes that follow.
    ReinitialiserTransmission();
    FixerFormateurFichier(FormateurFichierFactice);
    plat::viderCacheProfils();
    VerifierFichiers(lots_, b2_, kLots, false);
    if (HasFatalFailure()) return;
    // Another workstation sharing the settings made a file meanwhile: the
    // marker, not the setting, names the file to finish or undo.
    ASSERT_TRUE(EcrireCle("SESAM-Vitale", "Fichier_B2", "XXER999"));
    // Passes run until none formats a file; the first must finish or undo the stopped one.
    while (PasseFormaterFichier() == IssueFichier::Formate) {
    }
    VerifierFichiers(lots_, b2_, kLots, true);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(plat::listerFichiers(lots_, "*.lot").empty());
    EXPECT_FALSE(plat::existeFichier(b2_ + "/En_cours.bx"));
    EXPECT_TRUE(plat::listerFichiers(b2_, "*~").empty());
    if (!atteint) break;
  }
}

TEST(Gzip, FluxStandard) {
  std::string gz;
  ASSERT_TRUE(CompresserGzip(std::string(5000, 'a') + "fin", &gz));
  // 0x1f 0x8b are the gzip magic bytes, so the output is a standard gzip stream and not bare
  // deflate.
  EXPECT_EQ(static_cast<unsigned char>(gz[0]), 0x1f);
  EXPECT_EQ(static_cast<unsigned char>(gz[1]), 0x8b);
  EXPECT_EQ(Inflater(gz), std::string(5000, 'a') + "fin");
}

}  // namespace
}  // namespace qv
