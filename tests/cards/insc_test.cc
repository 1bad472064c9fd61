// insc_test.cc - the calculated national health identifier (INS-C).
//
// Expected identifiers were computed apart from this code (a short script:
// SHA-256 of the work string, first 8 bytes as an integer, "%020d", key
// 97 - N mod 97); the random checks compare against a second path in the test
// (64-bit value printed with 20 digits, big-number remainder for the key).
#include "cards/insc.h"

#include <openssl/bn.h>
#include <openssl/sha.h>

#include <cinttypes>
#include <cstdio>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "core/config.h"
#include "platform/profil.h"
#include "platform/texte.h"
#include "sesam/tampon_texte.h"
#include "tests/dossier_module.h"

namespace {

using namespace plat::litteraux;

// 97 - (N mod 97) for the decimal number |chiffres|, through OpenSSL's big numbers.
long CleBigNum(const std::string& chiffres) {
  // BN_dec2bn allocates a new BIGNUM because bn starts null, and it returns how many characters it
  // parsed. A result above 0 means at least one digit was read.
  BIGNUM* bn = nullptr;
  EXPECT_GT(BN_dec2bn(&bn, chiffres.c_str()), 0);
  // The remainder lies in 0..96, so the reference key lies in 1..97. A multiple of 97 gives 97,
  // never 0, which is the same rule the tests expect from CleModulo97.
  BN_ULONG reste = BN_mod_word(bn, 97);
  BN_free(bn);
  return 97 - static_cast<long>(reste);
}

// Builds n uniform decimal digits, leading zeros included. Taking the generator by reference lets
// successive calls continue one seeded sequence, so each run draws the same strings.
std::string ChiffresAleatoires(std::mt19937& g, int n) {
  std::uniform_int_distribution<int> d(0, 9);
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>('0' + d(g));
  return s;
}

// ---- NormaliserNom ----------------------------------------------------------------

TEST(NormaliserNom, Table) {
  // propre is the expected return value. In the rows it is false when a character was turned into
  // a space, such as a hyphen, a cedilla, an accented capital or a symbol. The '@' row also
  // becomes a space but still expects true.
  struct Cas {
    const char* id;
    std::string entree;
    std::string attendu;
    bool propre;
  };
  const Cas cas[] = {
      {"majuscules", "JEAN 2", "JEAN 2", true},
      {"minuscules", "marie", "MARIE", true},
      {"accents-1252", plat::chaine("éèêëàâäîïôöùûü"_w), "EEEEAAAIIOOUUU", true},
      {"accents-850", "\x82\x8A\x88\x89\x85\x83\x84\x8C\x8B\x93\x94\x97\x96\x81", "EEEEAAAIIOOUUU",
       true},
      {"tiret-blanchi", "JEAN-LUC", "JEAN LUC", false},
      {"cedille-blanchie", plat::chaine("François"_w), "FRAN OIS", false},
      {"majuscule-accentuee", plat::chaine("ÉLODIE"_w), " LODIE", false},
      {"arobase-devient-espace", "A@B", "A B", true},
      {"symboles", "!?*", "   ", false},
  };
  // The case is copied because NormaliserNom rewrites its argument in place.
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    std::string s = c.entree;
    EXPECT_EQ(qv::NormaliserNom(&s), c.propre);
    EXPECT_EQ(s, c.attendu);
  }
}

TEST(NormaliserNom, CompteEtCaracteresConserves) {
  char nom[] = "abcd";
  // With a count of 2, only "ab" is raised to capitals and "cd" is left as it is.
  EXPECT_TRUE(qv::NormaliserNom(nom, 2));
  EXPECT_STREQ(nom, "ABcd") << "only the count given";
  std::string s = "jean-luc_a.b";
  // The third argument lists characters to keep unchanged. The hyphen is therefore not blanked,
  // and the call still returns true.
  EXPECT_TRUE(qv::NormaliserNom(&s, "-_."));
  EXPECT_EQ(s, "JEAN-LUC_A.B");
}

// ---- CleModulo97 ----------------------------------------------------------------

TEST(CleModulo97, AleatoireContreGrandsNombres) {
  // The fixed seed keeps runs repeatable. Lengths of 40 digits exceed any 64-bit integer, so the
  // big-number reference is what checks the long cases.
  std::mt19937 g(9701);
  for (int longueur : {1, 2, 3, 13, 15, 20, 40}) {
    for (int i = 0; i < 400; ++i) {
      std::string s = ChiffresAleatoires(g, longueur);
      SCOPED_TRACE(s);
      long cle = qv::CleModulo97(s);
      EXPECT_EQ(cle, CleBigNum(s));
      EXPECT_GE(cle, 1);
      EXPECT_LE(cle, 97);
    }
  }
}

// The key is checked against the digits it is computed on. "2A" at the 6th and 7th characters
// becomes "19" and "2B" becomes "18", in either case. For example, "185052A123456" is keyed as
// "1850519123456".
TEST(CleModulo97, Corse) {
  struct Cas {
    const char* id;
    const char* nir;
    const char* equivalent;  // the digits the key is computed on
  };
  // The last row has "2A" at the start, where no replacement applies. With no equivalent given,
  // only the 1..97 range is checked.
  const Cas cas[] = {
      {"2A", "185052A123456", "1850519123456"},
      {"2a", "185052a123456", "1850519123456"},
      {"2B", "185052B123456", "1850518123456"},
      {"2b", "185052b123456", "1850518123456"},
      {"sans-corse", "1850520123456", "1850520123456"},
      {"2A-ailleurs", "2A00000000000", nullptr},  // not at the 6th-7th characters
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    long cle = qv::CleModulo97(c.nir);
    if (c.equivalent) {
      EXPECT_EQ(cle, CleBigNum(c.equivalent));
    }
    EXPECT_GE(cle, 1);
    EXPECT_LE(cle, 97);
  }
  // Departments 2A and 2B never share a key with each other.
  EXPECT_NE(qv::CleModulo97("185052A123456"), qv::CleModulo97("185052B123456"));
  // A multiple of 97 gives 97, never 0.
  EXPECT_EQ(qv::CleModulo97("97"), 97);
  // 0 mod 97 is 0, so the key is 97.
  EXPECT_EQ(qv::CleModulo97("0"), 97);
}

// ---- CalculerINSC ----------------------------------------------------------------

TEST(CalculerINSC, Table) {
  // resultat is 1 for a computed identifier and 0 for a refusal. On refusal, both outputs are
  // expected to be empty.
  struct Cas {
    const char* id;
    std::string prenom;
    std::string date;
    std::string nir;
    int resultat;
    const char* numero;
    const char* cle;
  };
  const Cas cas[] = {
      {"simple", "Pierre", "780315", "1780375123456", 1, "06104428181476502975", "37"},
      {"accents-1252", plat::chaine("Hélène"_w), "810622", "2810675123456", 1,
       "02856885722698027468", "32"},
      {"accents-850", "H\x82l\x8Ane", "810622", "2810675123456", 1, "02856885722698027468", "32"},
      {"plus-de-10-lettres", "Jean Christophe Marie", "140903", "1140975123456", 1,
       "10926637245302813661", "67"},
      {"10-premieres-lettres", "JEANCHRIST", "140903", "1140975123456", 1, "10926637245302813661",
       "67"},
      {"symboles-seuls", "!!??", "140903", "1140975123456", 1, "08036997577232755176", "87"},
      {"vide-comme-symboles", "", "140903", "1140975123456", 1, "08036997577232755176", "87"},
      {"deux-zeros-en-tete", "Nom0", "010101", "1010101010101", 1, "00181231611922342494", "28"},
      {"date-courte", "Pierre", "78031", "1780375123456", 0, "", ""},
      {"date-longue", "Pierre", "7803150", "1780375123456", 0, "", ""},
      {"nir-court", "Pierre", "780315", "178037512345", 0, "", ""},
      {"nir-long", "Pierre", "780315", "17803751234567", 0, "", ""},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    // The outputs are preset to non-empty values, so the refusal rows prove that the outputs are
    // cleared, not merely left untouched.
    std::string numero = "x", cle = "y";
    EXPECT_EQ(qv::CalculerINSC(c.prenom, c.date, c.nir, &numero, &cle), c.resultat);
    EXPECT_EQ(numero, c.numero);
    EXPECT_EQ(cle, c.cle);
  }
}

// The names are random capitals, which normalization leaves unchanged. The expected values are
// rebuilt by a separate path from the one CalculerINSC takes.
TEST(CalculerINSC, ConversionContreValeur64Bits) {
  std::mt19937 g(2024);
  std::uniform_int_distribution<int> lettre('A', 'Z');
  std::uniform_int_distribution<int> taille(0, 14);
  int avecZeros = 0;
  for (int i = 0; i < 2000; ++i) {
    std::string prenom;
    for (int n = taille(g); n > 0; --n) prenom += static_cast<char>(lettre(g));
    std::string date = ChiffresAleatoires(g, 6), nir = ChiffresAleatoires(g, 13);
    std::string numero, cle;
    ASSERT_EQ(qv::CalculerINSC(prenom, date, nir, &numero, &cle), 1);

    // The name is cut to 10 characters and padded with spaces. For example, "ABC" becomes "ABC"
    // plus 7 spaces, followed by 6 date digits and 13 NIR digits, 29 characters in all.
    std::string travail = prenom.substr(0, 10);
    travail.resize(10, ' ');
    travail += date + nir;
    unsigned char d[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(travail.data()), travail.size(), d);
    uint64_t v = 0;
    // The first digest byte becomes the most significant byte, so the first 8 bytes are read as a
    // big-endian integer.
    for (int k = 0; k < 8; ++k) v = (v << 8) | d[k];
    char attendu[32];
    std::snprintf(attendu, sizeof attendu, "%020" PRIu64, v);
    char cleAttendue[8];
    // v % 97 lies in 0..96, so the key lies in 1..97. %02d prints 5 as "05".
    std::snprintf(cleAttendue, sizeof cleAttendue, "%02d", static_cast<int>(97 - v % 97));
    ASSERT_EQ(numero, attendu) << travail;
    ASSERT_EQ(cle, cleAttendue) << travail;
    // Any value below 10^19 prints with a leading zero, which covers a large share of 64-bit
    // values. Counting these proves that the 20-digit padding was actually exercised.
    avecZeros += numero[0] == '0';
  }
  EXPECT_GT(avecZeros, 0) << "leading zeros were exercised";
}

// ---- From the card buffer -----------------------------------------------------------

// Insured person 1780375123456; beneficiary 1 the insured person (no own NIR,
// quality 0), 2 a spouse with her own NIR, 3 a child without NIR (quality 6).
constexpr const char* kCarte = R"(
0101: "V" "0123" "" "" "" "" "A" "1780375123456" "42" "01" "751" "0001" "10"
0104: "DURAND" "" "Pierre" "" "" "" "" "" "" "" "" "197803150000" "1" "0"
0104: "DURAND" "LEROY" "Claire" "" "" "" "" "" "2810675123456" "" "" "198106220000" "1" "2"
0104: "DURAND" "" "Lucas" "" "" "" "" "" "" "" "" "201409030000" "1" "6"
)";

// The same family with one group 101 per beneficiary (a second insured person).
constexpr const char* kCarteDeuxAssures = R"(
0101: "V" "0123" "" "" "" "" "A" "1780375123456" "42" "01" "751" "0001" "10"
0104: "DURAND" "" "Pierre" "" "" "" "" "" "" "" "" "197803150000" "1" "0"
0101: "V" "0123" "" "" "" "" "A" "2810675123456" "42" "01" "751" "0001" "10"
0104: "DURAND" "LEROY" "Claire" "" "" "" "" "" "" "" "" "198106220000" "1" "0"
)";

// On a parse error, the test records a failure but still returns whatever buffer was built.
std::string Tampon(const char* texte) {
  std::string t, err;
  EXPECT_TRUE(qv::TexteVersTampon(texte, &t, &err)) << err;
  return t;
}

// SetUp gives each test a fresh directory. lire returns "<absent>" for a missing key, so a missing
// key is not confused with an empty value.
class INSCCarte : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dossier_.creer("qvinsc")); }
  std::string fichier() const { return dossier_.chemin() + "/Patient.par"; }
  std::string lire(std::string_view section, std::string_view cle) const {
    auto v = plat::chercherProfil(fichier(), section, cle);
    return v ? *v : "<absent>";
  }
  qvtest::DossierModule dossier_;
};

// The rank selects the beneficiary's group 104. The rows show that the beneficiary's own NIR is
// used first, then, for quality 0, the NIR from group 101. A child without a NIR, or a rank
// outside 1..3, returns 0.
TEST_F(INSCCarte, ChoixDuNirParBeneficiaire) {
  struct Cas {
    const char* id;
    const char* carte;
    int rang;
    int resultat;
    const char* numero;  // as CalculerINSC gives it for the expected inputs
  };
  // The expected numbers come from CalculerINSC itself, so this test checks which inputs are
  // chosen, not the hash. The birth date "198106220000" contributes "810622".
  std::string pierre, lucasAssure, claire, claire2, cle;
  qv::CalculerINSC("Pierre", "780315", "1780375123456", &pierre, &cle);
  qv::CalculerINSC("Claire", "810622", "2810675123456", &claire, &cle);
  qv::CalculerINSC("Lucas", "140903", "1780375123456", &lucasAssure, &cle);
  // In the second card, Claire has quality 0 and her row's group 101 carries her own NIR, so she
  // gets the same number as in the first card.
  qv::CalculerINSC("Claire", "810622", "2810675123456", &claire2, &cle);
  const Cas cas[] = {
      {"assure-sans-nir-propre", kCarte, 1, 1, pierre.c_str()},
      {"nir-propre", kCarte, 2, 1, claire.c_str()},
      {"enfant-sans-nir", kCarte, 3, 0, ""},
      {"rang-absent", kCarte, 4, 0, ""},
      {"rang-0", kCarte, 0, 0, ""},
      {"101-par-beneficiaire", kCarteDeuxAssures, 2, 1, claire2.c_str()},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    std::string numero, k;
    EXPECT_EQ(qv::INSCBeneficiaire(c.rang, Tampon(c.carte), &numero, &k), c.resultat);
    EXPECT_EQ(numero, c.numero);
  }
  // The first name and birth date also enter the hash, so the insured person's NIR used for Lucas
  // still gives a number distinct from Pierre's.
  EXPECT_NE(lucasAssure, pierre);
}

// The second argument selects the section: 0 writes "Bénéficiaire" and 2 writes "Bénéficiaire_2".
// When the flag is true, unaccented section and key names are written as well.
TEST_F(INSCCarte, EcritureDansLeFichierPatient) {
  std::string carte = Tampon(kCarte);
  std::string pierre, clePierre, claire, cleClaire;
  qv::CalculerINSC("Pierre", "780315", "1780375123456", &pierre, &clePierre);
  qv::CalculerINSC("Claire", "810622", "2810675123456", &claire, &cleClaire);

  EXPECT_EQ(qv::EcrireINSCBeneficiaire(1, 0, false, fichier(), carte), 1);
  EXPECT_EQ(qv::EcrireINSCBeneficiaire(2, 2, false, fichier(), carte), 1);
  // The child has no usable NIR, so the call returns 0 and writes nothing, as the check below
  // shows.
  EXPECT_EQ(qv::EcrireINSCBeneficiaire(3, 3, false, fichier(), carte), 0);
  // The unaccented copy checked below comes from this call. The accented entries written by the
  // call before it still read back afterwards.
  EXPECT_EQ(qv::EcrireINSCBeneficiaire(2, 2, true, fichier(), carte), 1);

  EXPECT_EQ(lire("Bénéficiaire"_w, "Numéro_INSC"_w), pierre);
  EXPECT_EQ(lire("Bénéficiaire"_w, "Clé_INSC"_w), clePierre);
  EXPECT_EQ(lire("Bénéficiaire_2"_w, "Numéro_INSC"_w), claire);
  EXPECT_EQ(lire("Bénéficiaire_2"_w, "Clé_INSC"_w), cleClaire);
  EXPECT_EQ(lire("Bénéficiaire_3"_w, "Numéro_INSC"_w), "<absent>");
  EXPECT_EQ(lire("Beneficiaire_2", "Numero_INSC"), claire);
  EXPECT_EQ(lire("Beneficiaire_2", "Cle_INSC"), cleClaire);
}

// LireINSCPatient takes the rank from the "Rang" key, defaulting to 1. It returns the 20-digit
// length and needs room for a terminating NUL, so the size must be 21. Unlike INSCBeneficiaire, it
// gives a child without a NIR the insured person's NIR.
TEST_F(INSCCarte, IdentifiantDuPatientSelectionne) {
  std::string carte = Tampon(kCarte);
  std::string lucas, cle, sortie;
  qv::CalculerINSC("Lucas", "140903", "1780375123456", &lucas, &cle);

  // Default rank 1.
  std::string pierre;
  qv::CalculerINSC("Pierre", "780315", "1780375123456", &pierre, &cle);
  EXPECT_EQ(qv::LireINSCPatient(carte, 21, &sortie), 20);
  EXPECT_EQ(sortie, pierre);

  // The child without NIR takes the insured person's NIR here.
  ASSERT_TRUE(qv::EcrireCle("Bénéficiaire"_w, "Rang", "3"));
  EXPECT_EQ(qv::LireINSCPatient(carte, 21, &sortie), 20);
  EXPECT_EQ(sortie, lucas);
  // The output is cleared when the call fails.
  EXPECT_EQ(qv::LireINSCPatient(carte, 20, &sortie), 0) << "no room for the NUL";
  EXPECT_EQ(sortie, "");

  EXPECT_EQ(qv::EcrireCleINSCPatient(false, fichier(), carte), 1);
  EXPECT_EQ(qv::EcrireCleINSCPatient(true, fichier(), carte), 1);
  EXPECT_EQ(lire("Bénéficiaire"_w, "Clé_patient_INSC"_w), lucas);
  EXPECT_EQ(lire("Beneficiaire", "Cle_patient_INSC"), lucas);

  // Rank 9 is beyond the card's three beneficiaries, so the call returns 0.
  ASSERT_TRUE(qv::EcrireCle("Bénéficiaire"_w, "Rang", "9"));
  EXPECT_EQ(qv::LireINSCPatient(carte, 21, &sortie), 0);
}

TEST_F(INSCCarte, ChampsTronquesOuAbsents) {
  // A birth date of 7 characters leaves 5 from the third: no identifier; a
  // NIR field longer than 13 uses its first 13.
  const char* carte = R"(
0101: "V" "0123" "" "" "" "" "A" "178037512345642" "42"
0104: "A" "" "Pierre" "" "" "" "" "" "" "" "" "1978031" "1" "0"
0104: "B" "" "Pierre" "" "" "" "" "" "" "" "" "19780315" "1" "0"
0104: "C" "" "Pierre" "" "" "" "" "" "" "" "" "19780315"
)";
  // The second beneficiary's date "19780315" yields "780315". The NIR field "178037512345642" is
  // cut to "1780375123456", so the result matches Pierre's reference number.
  std::string t = Tampon(carte), numero, cle, pierre;
  qv::CalculerINSC("Pierre", "780315", "1780375123456", &pierre, &cle);
  EXPECT_EQ(qv::INSCBeneficiaire(1, t, &numero, &cle), 0);
  EXPECT_EQ(qv::INSCBeneficiaire(2, t, &numero, &cle), 1);
  EXPECT_EQ(numero, pierre);
  // With its quality field missing, the third beneficiary is treated as quality 0 and falls back
  // on the NIR from group 101.
  EXPECT_EQ(qv::INSCBeneficiaire(3, t, &numero, &cle), 1) << "no quality field reads as 0";
  // A cut buffer reads as absent fields, never past its end.
  std::string coupe = t.substr(0, t.size() - 5);
  // Dropping the last 5 bytes cuts into the third group. Its date and quality then read as absent,
  // and the call returns 0.
  EXPECT_EQ(qv::INSCBeneficiaire(3, coupe, &numero, &cle), 0);
}

}  // namespace
