// Tests of the exchange conventions: the two spellings (layout versions, the
// unaccented key winning), values on one line, strict yes/no, the date field
// in all its reading cases, "+" lists and their limit, numbered sections, and
// the two keys of Param.par.
#include "exchange/echange.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "fixture_echange.h"
#include "tests/dossier_module.h"

namespace {

using namespace plat::litteraux;
using qvtest::FixtureEchange;
using qvtest::w;

// The fixture adds nothing to FixtureEchange. The tests below use its helpers fichier, ecrire,
// contenu, parametre and cle.
class Echange : public FixtureEchange {};

// ---- Spellings ------------------------------------------------------------------

TEST_F(Echange, VersionPatientChoisitLaGraphieDesSectionsEtDesValeurs) {
  // A missing VersionPatient.par or "0" keeps accents. "1" and "2" select the unaccented spelling.
  struct Cas {
    const char* id;
    const char* version;  // nullptr: key absent
    bool sansAccents;
  };
  const Cas cas[] = {
      {"absente", nullptr, false}, {"zero", "0", false}, {"un", "1", true}, {"deux", "2", true}};
  // The setting is never removed between rows, so the row order matters. "absente" must come
  // first, and each later row overwrites the previous value.
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    if (c.version) parametre("VersionPatient.par", c.version);
    std::string chemin = fichier(std::string("Patient_") + c.id + ".par");
    // The spelling is looked up by the exchange file's name, Patient.par, not by the per-row path
    // written below.
    qv::Graphie g = qv::GraphieFichier("Patient.par");
    ASSERT_EQ(g, c.sansAccents ? qv::Graphie::SansAccents : qv::Graphie::Accentuee);
    // EcrireCleEchange converts the section and key names for g itself. The value is converted
    // here with Graphier; "12" needs no conversion.
    ASSERT_TRUE(
        qv::EcrireCleEchange(chemin, "Bénéficiaire"_w, "Gestion", qv::Graphier("Séparée"_w, g), g));
    ASSERT_TRUE(qv::EcrireCleEchange(chemin, "Médico_administratif"_w, "Numéro_série"_w, "12", g));
    std::string octets = contenu(chemin);
    if (c.sansAccents) {
      // Sections are separated by a blank line, and every line ends with CRLF.
      EXPECT_EQ(octets,
                "[Beneficiaire]\r\nGestion=Separee\r\n\r\n[Medico_administratif]\r\n"
                "Numero_serie=12\r\n");
    } else {
      EXPECT_EQ(octets, w("[Bénéficiaire]\r\nGestion=Séparée\r\n\r\n"_w) +
                            w("[Médico_administratif]\r\nNuméro_série=12\r\n"_w));
    }
  }
}

TEST_F(Echange, ChaqueFichierSuitSaPropreVersion) {
  parametre("VersionPraticien.par", "1");
  EXPECT_EQ(qv::GraphieFichier("Praticien.par"), qv::Graphie::SansAccents);
  EXPECT_EQ(qv::GraphieFichier("Patient_ALD.par"), qv::Graphie::Accentuee);
  EXPECT_EQ(qv::GraphieFichier("Noemie.par"), qv::Graphie::Accentuee);
  parametre("VersionNoemie.par", "3");
  EXPECT_EQ(qv::GraphieFichier("noemie.par"), qv::Graphie::SansAccents);
  EXPECT_EQ(qv::GraphieFichier("Erreurs.par"), qv::Graphie::Accentuee);
  // Unaccented spelling writes Œ as "OE" and drops the accents from à and ë.
  EXPECT_EQ(qv::Graphier("Œuvre à Noël"_w, qv::Graphie::SansAccents), "OEuvre a Noel");
}

TEST_F(Echange, LaGraphieSansAccentsGagneQuandLesDeuxSontPresentes) {
  struct Cas {
    const char* id;
    std::string_view octets;
    std::optional<std::string> attendu;  // nullopt: the default
  };
  // When both spellings exist, the unaccented key wins whatever the order, even with an empty
  // value. When neither exists, LireCleEchange gives its default and ChercherCleEchange gives
  // nullopt.
  const Cas cas[] = {
      {"les-deux", "[PS]\r\nPrénom=Jean\r\nPrenom=Jeanne\r\n"_w, "Jeanne"},
      {"les-deux-ordre-inverse", "[PS]\r\nPrenom=Jeanne\r\nPrénom=Jean\r\n"_w, "Jeanne"},
      {"accentuee-seule", "[PS]\r\nPrénom=Jean\r\n"_w, "Jean"},
      {"sans-accents-seule", "[PS]\r\nPrenom=Jeanne\r\n", "Jeanne"},
      {"sans-accents-vide", "[PS]\r\nPrénom=Jean\r\nPrenom=\r\n"_w, ""},
      {"aucune", "[PS]\r\nNom=X\r\n", std::nullopt},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    std::string chemin = fichier(std::string(c.id) + ".par");
    ecrire(chemin, c.octets);
    EXPECT_EQ(qv::LireCleEchange(chemin, "PS", "Prénom"_w, "defaut"), c.attendu.value_or("defaut"));
    EXPECT_EQ(qv::ChercherCleEchange(chemin, "PS", "Prénom"_w), c.attendu);
  }
  // The section name has its two spellings too.
  std::string chemin = fichier("Patient.par");
  // The file uses the unaccented section name, yet the accented name passed in still finds it.
  ecrire(chemin, "[Beneficiaire]\r\nCle_patient=K1\r\n");
  EXPECT_EQ(qv::LireCleEchange(chemin, "Bénéficiaire"_w, "Clé_patient"_w), "K1");
}

TEST_F(Echange, LesValeursSontEcritesSurUneLigne) {
  // CRLF becomes two backslashes; a lone LF or CR becomes one. So "a\r\nb\nc\rd" reads a\\b\c\d.
  EXPECT_EQ(qv::SurUneLigne("a\r\nb\nc\rd"), "a\\\\b\\c\\d");
  std::string chemin = fichier("Facture.par");
  ASSERT_TRUE(qv::EcrireCleEchange(chemin, "Facture", "Message", "ligne 1\r\nligne 2",
                                   qv::Graphie::Accentuee));
  EXPECT_EQ(contenu(chemin), "[Facture]\r\nMessage=ligne 1\\\\ligne 2\r\n");
}

// ---- Yes/no ---------------------------------------------------------------------

TEST_F(Echange, OuiNonStrict) {
  using R = qv::OuiNonEchange;
  struct Cas {
    const char* id;
    std::string valeur;
    bool defaut;
    R stricte, souple;
  };
  // Strict reading accepts only "O", "N" and an accented Néant in either case. An empty value
  // takes the default. Lenient reading turns anything else, including "o", "Oui" and the
  // unaccented NEANT, into Non.
  const Cas cas[] = {
      {"O", "O", false, R::Oui, R::Oui},
      {"N", "N", true, R::Non, R::Non},
      {"Neant", w("Néant"_w), true, R::Non, R::Non},
      {"NeANT", w("NéANT"_w), true, R::Non, R::Non},
      {"vide-defaut-oui", "", true, R::Oui, R::Oui},
      {"vide-defaut-non", "", false, R::Non, R::Non},
      {"o-minuscule", "o", false, R::Invalide, R::Non},
      {"Oui", "Oui", false, R::Invalide, R::Non},
      {"NEANT", "NEANT", true, R::Invalide, R::Non},
      {"X", "X", true, R::Invalide, R::Non},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(qv::InterpreterOuiNon(c.valeur, c.defaut, true), c.stricte);
    EXPECT_EQ(qv::InterpreterOuiNon(c.valeur, c.defaut, false), c.souple);
  }
}

// Strict syntax is on until Syntaxe_stricte is "N". Then the invalid "x" reads as Non, and an
// absent key still takes its default of Oui.
TEST_F(Echange, SyntaxeStricteVientDeLaConfiguration) {
  std::string chemin = fichier("AMC.par");
  ecrire(chemin, "[AMC]\r\nPEC=x\r\nAttestation=O\r\n");
  EXPECT_TRUE(qv::SyntaxeStricte());
  EXPECT_EQ(qv::LireOuiNonEchange(chemin, "AMC", "PEC", true), qv::OuiNonEchange::Invalide);
  parametre("Syntaxe_stricte", "N");
  EXPECT_EQ(qv::LireOuiNonEchange(chemin, "AMC", "PEC", true), qv::OuiNonEchange::Non);
  EXPECT_EQ(qv::LireOuiNonEchange(chemin, "AMC", "Attestation", false), qv::OuiNonEchange::Oui);
  EXPECT_EQ(qv::LireOuiNonEchange(chemin, "AMC", "Absente", true), qv::OuiNonEchange::Oui);
}

// ---- Dates ------------------------------------------------------------------------

TEST_F(Echange, DateLueParSesTroisClesOuSaCleUnique) {
  struct Cas {
    const char* id;
    const char* jj;  // nullptr: key absent
    const char* mm;
    const char* aaaa;
    const char* unique;
    std::string attendu;
  };
  // The expected text for a rejected date, taken from the library's own constant.
  const std::string invalide(qv::kDateInvalide);
  // Three keys win when all are present with at most two digits for day and month and four for the
  // year. Short values are zero-padded: 5, 3, 2008 gives 05/03/2008. An over-long part makes the
  // date invalid even when a single key exists. A missing part or a two- or three-digit year falls
  // back to the single key, or to "" without one. The single key must be exactly dd/mm/yyyy or
  // dd/mm/yy.
  const Cas cas[] = {
      {"trois-cles-sans-zeros", "5", "3", "2008", nullptr, "05/03/2008"},
      {"trois-cles", "05", "03", "2008", nullptr, "05/03/2008"},
      {"trois-cles-gagnent", "5", "12", "1999", "01/01/2000", "05/12/1999"},
      {"jour-trop-long", "123", "03", "2008", "01/02/2003", invalide},
      {"jour-long-sans-mois", "005", nullptr, nullptr, nullptr, invalide},
      {"mois-trop-long", "05", "123", "2008", "01/02/2003", invalide},
      {"mois-long-jour-court", "5", "003", "2008", nullptr, invalide},
      {"annee-trop-longue", "05", "03", "20081", "01/02/2003", invalide},
      {"annee-deux-chiffres-cle-unique", "05", "03", "08", "01/02/2003", "01/02/2003"},
      {"annee-deux-chiffres-sans-cle", "05", "03", "08", nullptr, ""},
      {"annee-trois-chiffres", "05", "03", "200", "01/02/03", "01/02/03"},
      {"annee-absente", "05", "03", nullptr, "01/02/2003", "01/02/2003"},
      {"mois-absent", "05", nullptr, "2008", "01/02/2003", "01/02/2003"},
      {"jour-absent", nullptr, "03", "2008", "01/02/2003", "01/02/2003"},
      {"jour-vide", "", "03", "2008", nullptr, ""},
      {"rien", nullptr, nullptr, nullptr, nullptr, ""},
      {"unique-vide", nullptr, nullptr, nullptr, "", ""},
      {"unique-longue", nullptr, nullptr, nullptr, "05/03/2008", "05/03/2008"},
      {"unique-courte", nullptr, nullptr, nullptr, "05/03/08", "05/03/08"},
      {"unique-sans-zeros", nullptr, nullptr, nullptr, "5/3/2008", invalide},
      {"unique-iso", nullptr, nullptr, nullptr, "2008-03-05", invalide},
      {"unique-sans-barres", nullptr, nullptr, nullptr, "05032008", invalide},
      {"unique-lettres", nullptr, nullptr, nullptr, "JJ/MM/AAAA", invalide},
      {"unique-neuf", nullptr, nullptr, nullptr, "05/03/200", invalide},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    std::string octets = "[Assure]\r\n";
    // Keys are only written for non-null values, so "absent" and "empty" stay distinct rows.
    auto ajouter = [&](const char* suffixe, const char* v) {
      if (v) octets += std::string("Date_de_naissance") + suffixe + "=" + v + "\r\n";
    };
    ajouter("_jj", c.jj);
    ajouter("_mm", c.mm);
    ajouter("_aaaa", c.aaaa);
    ajouter("", c.unique);
    std::string chemin = fichier(std::string(c.id) + ".par");
    ecrire(chemin, octets);
    // The file's section is the unaccented [Assure], and the accented name passed in still finds
    // it.
    EXPECT_EQ(qv::LireDateEchange(chemin, "Assuré"_w, "Date_de_naissance"), c.attendu);
  }
}

TEST_F(Echange, DateAccentueeLueSousSesDeuxGraphies) {
  std::string chemin = fichier("CV.par");
  ecrire(chemin,
         "[Beneficiaire]\r\nDate_echeance_jj=1\r\nDate_echeance_mm=2\r\n"
         "Date_echeance_aaaa=2030\r\n[Bénéficiaire]\r\nDate_échéance=03/04/2031\r\n"_w);
  // The three unaccented keys win over the accented single key of the other section, giving
  // 01/02/2030 rather than 03/04/2031.
  EXPECT_EQ(qv::LireDateEchange(chemin, "Bénéficiaire"_w, "Date_échéance"_w), "01/02/2030");
  ecrire(chemin, "[Bénéficiaire]\r\nDate_échéance=03/04/2031\r\n"_w);
  EXPECT_EQ(qv::LireDateEchange(chemin, "Bénéficiaire"_w, "Date_échéance"_w), "03/04/2031");
}

// ---- Lists ----------------------------------------------------------------------------

TEST_F(Echange, AjoutALaListe) {
  std::string chemin = fichier("Actes.par");
  ASSERT_TRUE(qv::AjouterListeEchange(chemin, "Actes", "Codes", "C", qv::Graphie::Accentuee));
  ASSERT_TRUE(qv::AjouterListeEchange(chemin, "Actes", "Codes", "V", qv::Graphie::Accentuee));
  ASSERT_TRUE(qv::AjouterListeEchange(chemin, "Actes", "Codes", "K\n2", qv::Graphie::Accentuee));
  // Items are joined with '+', and each item is flattened first, so "K\n2" is stored as K\2.
  EXPECT_EQ(qv::LireCleEchange(chemin, "Actes", "Codes"), "C+V+K\\2");
}

TEST_F(Echange, LaListeResteSousSaLimiteSansCoupure) {
  // Existing value of |existant| characters, "+" and one character appended.
  struct Cas {
    const char* id;
    std::size_t total;
    bool accepte;
  };
  // Each row builds a value of exactly total characters: total - 2 existing ones, plus "+B". For
  // example, with kListeMax - 1 the append is accepted. At kListeMax or more it is refused, so the
  // result must stay below the limit.
  const Cas cas[] = {{"limite-moins-un", qv::kListeMax - 1, true},
                     {"limite", qv::kListeMax, false},
                     {"limite-plus-un", qv::kListeMax + 1, false}};
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    std::string chemin = fichier(std::string(c.id) + ".par");
    std::string existant(c.total - 2, 'A');
    ASSERT_TRUE(qv::EcrireCleEchange(chemin, "L", "Liste", existant, qv::Graphie::Accentuee));
    std::string err;
    EXPECT_EQ(qv::AjouterListeEchange(chemin, "L", "Liste", "B", qv::Graphie::Accentuee, &err),
              c.accepte);
    std::string lu = qv::LireCleEchange(chemin, "L", "Liste");
    if (c.accepte) {
      EXPECT_EQ(lu, existant + "+B");
    } else {
      EXPECT_EQ(lu, existant) << "a refused append leaves the list as it was";
      // The refusal message must contain the number checked.
      EXPECT_NE(err.find("4095"), std::string::npos) << err;
    }
  }
}

// ---- Numbered sections ------------------------------------------------------------------

TEST_F(Echange, CleRepeteeDesSectionsNumerotees) {
  struct Cas {
    const char* id;
    std::string_view octets;
    const char* defaut;
    std::string attendu;
  };
  // A plain [Acte] section wins outright, even with an empty value. Otherwise [Acte_1], [Acte_2],
  // … are joined with '+'. A section without the key contributes the reader's default, or "Néant"
  // when that default is empty. Reading stops at the first missing number, so Acte_3 after a gap
  // is lost. With no section at all, the default is returned.
  const Cas cas[] = {
      {"section-simple", "[Acte]\r\nCode=C\r\n[Acte_1]\r\nCode=V\r\n", "", "C"},
      {"simple-vide", "[Acte]\r\nCode=\r\n[Acte_1]\r\nCode=V\r\n", "", ""},
      {"numerotees", "[Acte_1]\r\nCode=C\r\n[Acte_2]\r\nCoef=1\r\n[Acte_3]\r\nCode=V\r\n", "",
       w("C+Néant+V"_w)},
      {"defaut-du-lecteur", "[Acte_1]\r\nCode=C\r\n[Acte_2]\r\n[Acte_3]\r\nCode=V\r\n", "X",
       "C+X+V"},
      {"arret-au-premier-trou", "[Acte_1]\r\nCode=C\r\n[Acte_3]\r\nCode=V\r\n", "", "C"},
      {"aucune", "[Autre]\r\nCode=C\r\n", "D", "D"},
      {"aucune-sans-defaut", "", "", ""},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    std::string chemin = fichier(std::string(c.id) + ".par");
    ecrire(chemin, c.octets);
    EXPECT_EQ(qv::LireCleRepetee(chemin, "Acte", "Code", c.defaut), c.attendu);
  }
  // The numbered name is the section name followed by "_" and the number.
  EXPECT_EQ(qv::SectionNumerotee("Bénéficiaire"_w, 2), "Bénéficiaire_2"_w);
}

TEST_F(Echange, CleRepeteeSousLesDeuxGraphies) {
  std::string chemin = fichier("Patient.par");
  ecrire(chemin,
         "[Beneficiaire_1]\r\nPrenom=Ana\r\n[Bénéficiaire_2]\r\nPrénom=Léa\r\n"
         "[Beneficiaire_3]\r\n"_w);
  // The numbered sections can mix both spellings. Beneficiaire_3 has no Prénom key, so it
  // contributes "Néant".
  EXPECT_EQ(qv::LireCleRepetee(chemin, "Bénéficiaire"_w, "Prénom"_w), "Ana+Léa+Néant"_w);
}

// ---- Param.par ---------------------------------------------------------------------------

TEST_F(Echange, RetourEcritSeulementQuandParamParExiste) {
  // It reports success but creates nothing when Param.par is absent.
  ASSERT_TRUE(qv::EcrireRetourParam("Pmessage"));
  EXPECT_FALSE(plat::existeFichier(fichier("Param.par")))
      << "the module must not turn the flag files on by itself";
  ecrire(fichier("Param.par"), "[Exec]\r\nCmdShow=H\r\n");
  ASSERT_TRUE(qv::EcrireRetourParam("Eligne 1\r\nligne 2"));
  // The code is flattened like any exchange value, and an empty result writes an empty code.
  EXPECT_EQ(cle(fichier("Param.par"), "Return", "Code"), "Eligne 1\\\\ligne 2");
  ASSERT_TRUE(qv::EcrireRetourParam(""));
  EXPECT_EQ(cle(fichier("Param.par"), "Return", "Code"), "");
}

TEST_F(Echange, CmdShowDeParamPar) {
  using A = qv::AffichageLancement;
  struct Cas {
    const char* id;
    std::string_view octets;
    A attendu;
  };
  // H in either case hides and N or 1 restores. No file, no key or an empty value leaves the
  // display unchanged.
  const Cas cas[] = {{"pas-de-fichier", "", A::Inchange},
                     {"absente", "[Exec]\r\n", A::Inchange},
                     {"vide", "[Exec]\r\nCmdShow=\r\n", A::Inchange},
                     {"H", "[Exec]\r\nCmdShow=H\r\n", A::Cache},
                     {"h", "[Exec]\r\nCmdShow=h\r\n", A::Cache},
                     {"N", "[Exec]\r\nCmdShow=N\r\n", A::Restaure},
                     {"1", "[Exec]\r\nCmdShow=1\r\n", A::Restaure}};
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    // An empty octets field stands for "no Param.par", so the file is deleted instead of written.
    if (c.octets.empty())
      ASSERT_TRUE(qvtest::Effacer(fichier("Param.par")));
    else
      ecrire(fichier("Param.par"), c.octets);
    EXPECT_EQ(qv::LireCmdShowParam(), c.attendu);
  }
}

}  // namespace
