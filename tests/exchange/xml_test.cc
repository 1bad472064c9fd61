// Tests of the XML exchange files: reversible element names, golden exports
// (sections, numbered groups, escaping, accented and invalid names, lines that
// are not keys), the import table (encodings, entities, CDATA, lists, numbered
// sections, malformed documents), export then import giving back the same
// bytes, the files (atomic replacement, a malformed import leaving the
// previous ".par" untouched, inputs converted then deleted) and the mirror of
// Erreurs.par.
#include "exchange/xml.h"

#include <initializer_list>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "exchange/echange.h"
#include "exchange/erreurs.h"
#include "fixture_echange.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "platform/texte.h"
#include "tests/dossier_module.h"

namespace {

using namespace plat::litteraux;
using qvtest::FixtureEchange;
using qvtest::w;

// Lines of an exported document: each ends with a single CR.
std::string Xml(std::initializer_list<std::string_view> lignes) {
  std::string r;
  for (std::string_view l : lignes) {
    r += l;
    // A lone CR ends each line, with no LF, because that is how the exporter writes;
    // ExportPuisImportRedonneLesOctets checks that an exported file holds no '\n'.
    r += '\r';
  }
  return r;
}

// Lines of a ".par" file as the profile writer leaves them: CR LF.
std::string Par(std::initializer_list<std::string_view> lignes) {
  std::string r;
  for (std::string_view l : lignes) {
    r += l;
    // CR LF after every line, including the last, so expected texts compare byte for byte with
    // what the import writes and with files made by ecrireProfil.
    r += "\r\n";
  }
  return r;
}

// Copied into a std::string so it can sit in the initializer lists of Xml() and be joined with "+"
// at the start of an exported document.
const std::string kDecl(qv::kDeclarationXml);

// ---- Names ----------------------------------------------------------------------------

TEST(NomsXml, EchappementReversible) {
  // Built outside the table: clang 14 crashes on "..."_w inside it.
  const std::string kBenef1 = w("Bénéficiaire_1"_w), kEuro = w("€uro"_w),
                    kClePatient = w("Clé patient"_w), kClePatientXml = w("Clé_x0020_patient"_w);
  // Each case is checked both ways: the name encoded to an element name, and that element decoded
  // back to the same Windows-1252 bytes.
  struct Cas {
    const char* id;
    std::string nom;  // Windows-1252
    std::string element;
  };
  const std::vector<Cas> cas = {
      {"simple", "Nom", "Nom"},
      {"fichier", "Erreurs.par", "Erreurs.par"},
      {"accents", kBenef1, kBenef1},
      {"euro", kEuro, kEuro},
      {"blanc", kClePatient, kClePatientXml},
      {"pourcent-chiffre", "100%", "_x0031_00_x0025_"},
      {"deux-points", "a:b", "a_x003A_b"},
      {"tiret-initial", "-a", "_x002D_a"},
      {"guillemet-1252", "\x91q", "_x2018_q"},
      {"octet-non-assigne", "a\x81", "a_x0081_"},
      {"souligne-ambigu", "_x0041_", "_x005F_x0041_"},
      {"souligne-simple", "_x_y", "_x_y"},
      // The escape of the next character would close the sequence.
      {"souligne-avant-blanc", "Beneficiaire_d_x0041 B", "Beneficiaire_d_x005F_x0041_x0020_B"},
      {"souligne-avant-octet", "_x0041\x81", "_x005F_x0041_x0081_"},
      {"souligne-avant-souligne", "a_x00Fe_", "a_x005F_x00Fe_"},
      {"souligne-en-fin", "a_x0041", "a_x0041"},
      {"vide", "", "_x_"},
      {"nom-du-vide", "_x_", "_x005F_x_"},
  };
  // Worked case "100%": the leading digit '1' cannot start an element, so it becomes _x0031_; the
  // '%' becomes _x0025_; "00" in between stays as it is.
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(qv::NomElementXml(c.nom), c.element);
    // The parser hands names over in UTF-8.
    EXPECT_EQ(qv::NomDepuisElementXml(plat::cp1252VersUtf8(c.element)), c.nom);
  }
}

// Names from other writers: lower-case hexadecimal is accepted, a code point with no Windows-1252
// byte becomes '?', and "_x00E_" is kept literally because it has only three hexadecimal digits.
TEST(NomsXml, DecodageDesNomsEcritsParUnAppelant) {
  EXPECT_EQ(qv::NomDepuisElementXml("Cl\xC3\xA9_x0020_patient"), w("Clé patient"_w));
  EXPECT_EQ(qv::NomDepuisElementXml("a_x002f_b"), "a/b");      // lower-case hexadecimal
  EXPECT_EQ(qv::NomDepuisElementXml("a_x4E2D_b"), "a?b");      // no Windows-1252 form
  EXPECT_EQ(qv::NomDepuisElementXml("\xC4\x80"), "?");         // U+0100
  EXPECT_EQ(qv::NomDepuisElementXml("a_x00E_b"), "a_x00E_b");  // not an escape
}

// ---- Export ----------------------------------------------------------------------------

TEST(ExportXml, FichiersDeReference) {
  // nomFichier becomes the root element, so the same ".par" text exported under two names differs
  // only in its root tags.
  struct Cas {
    const char* id;
    std::string nomFichier;
    std::string par;
    std::string xml;
  };
  // Sections numbered "_N" are grouped under a plural element; each run of consecutive numbered
  // sections gets its own wrapper ("Actes" appears twice around "Total"), and "Prestation_" gives
  // id="".
  const std::vector<Cas> cas = {
      {"erreurs", "Erreurs.par",
       Par({"[Erreur]", "Code=P0012", "Titre=Carte absente", "Message=Ins\xE9rez la carte",
            "Commentaire=", "", "[Signalements]", "Nombre=1", "Titre_1=Note", "Message_1=Vu"}),
       Xml({kDecl, "<Erreurs.par>", "<Erreur>", "<Code>P0012</Code>",
            "<Titre>Carte absente</Titre>", "<Message>Ins\xE9rez la carte</Message>",
            "<Commentaire></Commentaire>", "</Erreur>", "<Signalements>", "<Nombre>1</Nombre>",
            "<Titre_1>Note</Titre_1>", "<Message_1>Vu</Message_1>", "</Signalements>",
            "</Erreurs.par>"})},
      {"groupe-puis-section", "Patient.par",
       Par({"[B\xE9n\xE9"
            "ficiaire_1]",
            "Nom=A",
            "[B\xE9n\xE9"
            "ficiaire_2]",
            "Nom=B", "[Assur\xE9]", "Rang=1"}),
       Xml({kDecl, "<Patient.par>",
            "<B\xE9n\xE9"
            "ficiaires>",
            "<B\xE9n\xE9"
            "ficiaire id=\"1\">",
            "<Nom>A</Nom>",
            "</B\xE9n\xE9"
            "ficiaire>",
            "<B\xE9n\xE9"
            "ficiaire id=\"2\">",
            "<Nom>B</Nom>",
            "</B\xE9n\xE9"
            "ficiaire>",
            "</B\xE9n\xE9"
            "ficiaires>",
            "<Assur\xE9>", "<Rang>1</Rang>", "</Assur\xE9>", "</Patient.par>"})},
      {"deux-groupes-et-bases", "Actes.par",
       Par({"[Acte_1]", "[Total]", "[Acte_2]", "[Lot_1]", "[Prestation_]", "K=v"}),
       Xml({kDecl,
            "<Actes.par>",
            "<Actes>",
            "<Acte id=\"1\">",
            "</Acte>",
            "</Actes>",
            "<Total>",
            "</Total>",
            "<Actes>",
            "<Acte id=\"2\">",
            "</Acte>",
            "</Actes>",
            "<Lots>",
            "<Lot id=\"1\">",
            "</Lot>",
            "</Lots>",
            "<Prestations>",
            "<Prestation id=\"\">",
            "<K>v</K>",
            "</Prestation>",
            "</Prestations>",
            "</Actes.par>"})},
      {"echappement", "Output.par",
       Par({"[S]", "Texte=a<b & c>d \"q\"", "Controle=a\x01z\tt", "Octet=\x81\x80", "Liste=A+B"}),
       Xml({kDecl, "<Output.par>", "<S>", "<Texte>a&lt;b &amp; c&gt;d &quot;q&quot;</Texte>",
            "<Controle>a?z\tt</Controle>", "<Octet>&#x81;\x80</Octet>", "<Liste>A+B</Liste>",
            "</S>", "</Output.par>"})},
      {"noms-invalides", "Dialog.par",
       Par({"[Mes donn\xE9"
            "es]",
            "100%=x", "a:b=y", "[Champ_1]", "element=z"}),
       Xml({kDecl, "<Dialog.par>",
            "<Mes_x0020_donn\xE9"
            "es>",
            "<_x0031_00_x0025_>x</_x0031_00_x0025_>", "<a_x003A_b>y</a_x003A_b>",
            "</Mes_x0020_donn\xE9"
            "es>",
            "<Champs>", "<Champ id=\"1\">", "<_x0065_lement>z</_x0065_lement>", "</Champ>",
            "</Champs>", "</Dialog.par>"})},
      {"lignes-hors-cles", "CV.par",
       "avant=ignor\xE9\n; commentaire\n[S]\n; note\nsans egal\n  Cle  =  v  \r\n=vide\n\n[]\nX=1\n"
       "[T]\nY=2",
       Xml({kDecl, "<CV.par>", "<S>", "<Cle>  v  </Cle>", "</S>", "<T>", "<Y>2</Y>", "</T>",
            "</CV.par>"})},
      {"vide", "Vide.par", "", Xml({kDecl, "<Vide.par>", "</Vide.par>"})},
  };
  // ParVersXml is a pure conversion: no file is touched, and the result is compared whole,
  // declaration and CR line ends included.
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(qv::ParVersXml(c.par, c.nomFichier), c.xml);
  }
}

// ---- Import ----------------------------------------------------------------------------

TEST(ImportXml, Table) {
  // An empty erreur marks a document that must be accepted; otherwise the error text must contain
  // erreur and the output must stay unchanged.
  struct Cas {
    const char* id;
    std::string xml;
    std::string par;     // expected ".par" bytes when accepted
    std::string erreur;  // part of the error text when refused
  };
  // A declaration without encoding followed by the root, so most cases exercise the detection of
  // the encoding from the bytes themselves.
  const std::string deb = "<?xml version=\"1.0\"?><R.par>";
  // Expected behaviour shown here: <element> children join with '+', a wrapper without id is
  // dropped, keys and sections match without regard to case with the last value winning, and the
  // first error line is counted by newlines ("ligne 3").
  const std::vector<Cas> cas = {
      {"forme-exportee",
       Xml({kDecl, "<Patient.par>", "<Assur\xE9>", "<Nom>D &amp; F</Nom>", "</Assur\xE9>",
            "<B\xE9n\xE9"
            "ficiaires>",
            "<B\xE9n\xE9"
            "ficiaire id=\"1\">",
            "<Nom>A</Nom>",
            "</B\xE9n\xE9"
            "ficiaire>",
            "<B\xE9n\xE9"
            "ficiaire id=\"2\">",
            "</B\xE9n\xE9"
            "ficiaire>",
            "</B\xE9n\xE9"
            "ficiaires>",
            "</Patient.par>"}),
       Par({"[Assur\xE9]", "Nom=D & F", "",
            "[B\xE9n\xE9"
            "ficiaire_1]",
            "Nom=A", "",
            "[B\xE9n\xE9"
            "ficiaire_2]"}),
       ""},
      {"utf8-declare",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><R.par><Assur\xC3\xA9><Pr\xC3\xA9nom>L\xC3\xA9"
       "a"
       "</Pr\xC3\xA9nom></Assur\xC3\xA9></R.par>",
       Par({"[Assur\xE9]",
            "Pr\xE9nom=L\xE9"
            "a"}),
       ""},
      {"utf8-bom", "\xEF\xBB\xBF<R.par><S><K>\xE2\x82\xAC</K></S></R.par>", Par({"[S]", "K=\x80"}),
       ""},
      {"iso-8859-1-declare",
       "<?xml version='1.0' encoding='ISO-8859-1'?><R.par><S><K>\xE9\x80</K></S></R.par>",
       Par({"[S]", "K=\xE9\x80"}), ""},
      {"sans-declaration-utf8", "<R.par><S><K>\xC3\xA9</K></S></R.par>", Par({"[S]", "K=\xE9"}),
       ""},
      {"sans-declaration-1252", "<R.par><S><K>\xE9t\xE9</K></S></R.par>",
       Par({"[S]", "K=\xE9t\xE9"}), ""},
      {"declaration-sans-encodage-1252", deb + "<S><K>\xE9</K></S></R.par>", Par({"[S]", "K=\xE9"}),
       ""},
      {"utf8-declare-octet-1252",
       "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<R.par>\n<S><K>\xE9</K></S></R.par>", "",
       "UTF-8 (ligne 3)"},
      {"utf16", "\xFF\xFE<\0R\0>\0", "", "UTF-16"},
      {"encodage-inconnu", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><R/>", "", "Shift_JIS"},
      {"bom-contredit", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"windows-1252\"?><R/>", "",
       "contredit"},
      {"entites",
       deb + "<S><K>&lt;a&gt; &amp; &quot;&apos; &#233;&#xE9; &inconnue;</K></S></R.par>",
       Par({"[S]", "K=<a> & \"' \xE9\xE9 &inconnue;"}), ""},
      {"cdata", deb + "<S><K>x<![CDATA[<b>&amp;</b>]]>y</K></S></R.par>",
       Par({"[S]", "K=x<b>&amp;</b>y"}), ""},
      {"commentaires-et-instructions",
       deb + "<!-- c --><S><?pi x?><K>v<!-- d --></K></S></R.par><!-- fin -->", Par({"[S]", "K=v"}),
       ""},
      {"liste", deb + "<S><Actes><element>A</element><element>B</element></Actes></S></R.par>",
       Par({"[S]", "Actes=A+B"}), ""},
      {"liste-apres-texte", deb + "<S><K>X<element>A</element></K></S></R.par>",
       Par({"[S]", "K=X+A"}), ""},
      {"attribut-autre-que-id", deb + "<G><B rang=\"2\"><Nom>N</Nom></B></G></R.par>",
       Par({"[B_rang_2]", "Nom=N"}), ""},
      {"numerotee-listes",
       deb + "<Bs><B id=\"1\"><K>a</K><element>b</element><L><element>c</element>"
             "<element>d</element></L></B></Bs></R.par>",
       Par({"[B_1]", "K=a+b", "L=c+d"}), ""},
      {"plus-profond-ignore", deb + "<S><K>v<X><Y>w</Y></X></K></S></R.par>", Par({"[S]", "K=v"}),
       ""},
      {"mise-en-forme",
       deb + "\n  <S>\n    <K>\n      deux\n      lignes  \n    </K>\n    <T>  fin  </T>\n  </S>\n"
             "</R.par>",
       Par({"[S]", "K=deux\\      lignes", "T=fin  "}), ""},
      {"cle-vide", deb + "<S><K/><L></L></S><Vide/></R.par>",
       Par({"[S]", "K=", "L=", "", "[Vide]"}), ""},
      {"cles-repetees", deb + "<S><K>1</K><k>2</k></S><s><L>3</L></s></R.par>",
       Par({"[S]", "K=2", "L=3"}), ""},
      {"nom-echappe", deb + "<_x0031_0_x0025_><a_x0020_b>v</a_x0020_b></_x0031_0_x0025_></R.par>",
       Par({"[10%]", "a b=v"}), ""},
      {"nom-refuse", deb + "<S_x005D_><K>v</K></S_x005D_></R.par>", "", "Nom de section refus"},
      {"non-ferme", deb + "<S><K>v</K>", "", "ligne 1"},
      {"balises-croisees", deb + "<S><K>v</S></K></R.par>", "", "non appari"},
      {"deux-racines", "<A/><B/>", "", "plusieurs \xE9l\xE9ments racines"},
      {"vide", "", "", "aucun \xE9l\xE9ment racine"},
      {"texte-seul", "bonjour", "", "aucun \xE9l\xE9ment racine"},
      {"tronque", deb + "<S><K>v</K></S></R.p", "", "ligne"},
  };
  // The loop runs every case against a sentinel output, so a refused import is seen to leave the
  // caller's string untouched.
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    // A sentinel value; if a failing XmlVersPar wrote anything into par, the check at the end of
    // the loop would catch it.
    std::string par = "<inchang\xE9>", err;
    // nullptr for the root name: the caller may ask for the ".par" text alone.
    const bool ok = qv::XmlVersPar(c.xml, &par, nullptr, &err);
    if (c.erreur.empty()) {
      EXPECT_TRUE(ok) << err;
      EXPECT_EQ(par, c.par);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_NE(err.find(c.erreur), std::string::npos) << err;
      EXPECT_EQ(par, "<inchang\xE9>");
    }
  }
}

// RacineXml returns the root name decoded to Windows-1252: "Dossier_x0020_Mart\xC3\xADn.par" gives
// a blank and the single byte 0xED.
TEST(ImportXml, NomDeLaRacine) {
  std::string racine, err;
  ASSERT_TRUE(
      qv::RacineXml(Xml({kDecl, "<Actes.par>", "<S>", "</S>", "</Actes.par>"}), &racine, &err))
      << err;
  EXPECT_EQ(racine, "Actes.par");
  ASSERT_TRUE(qv::RacineXml("<Dossier_x0020_Mart\xC3\xADn.par/>", &racine, &err)) << err;
  EXPECT_EQ(racine, "Dossier Mart\xEDn.par");
  // The root alone is read: a name the ".par" format refuses does not matter.
  ASSERT_TRUE(qv::RacineXml("<R><S_x005D_/></R>", &racine, &err)) << err;
  EXPECT_EQ(racine, "R");
  // The root alone is reported, yet mismatched tags further down still make the call fail, so the
  // whole document is checked for structure.
  EXPECT_FALSE(qv::RacineXml("<R><S></R>", &racine, &err));
}

// ---- Export then import ------------------------------------------------------------------

TEST(AllerRetourXml, MemesOctets) {
  // Each text is already in the exact form the import writes (CR LF lines, a blank line between
  // sections), so byte equality after the round trip is possible.
  const std::vector<std::pair<const char*, std::string>> cas = {
      {"erreurs", Par({"[Erreur]", "Code=P0012", "Titre=T <1> & \"2\"", "Message=a\\b", "",
                       "[Signalements]", "Nombre=0"})},
      {"numerotees", Par({"[B\xE9n\xE9"
                          "ficiaire]",
                          "Cl\xE9_patient=1", "",
                          "[B\xE9n\xE9"
                          "ficiaire_1]",
                          "Nom=X", "element=y", "",
                          "[B\xE9n\xE9"
                          "ficiaire_2]",
                          "", "[Prestation_]", "K=", "", "[Prestations]", "Actes=C+K+2.5+"})},
      {"noms-et-octets", Par({"[Mes donn\xE9"
                              "es]",
                              "100%=\x81\x80\x9F", "_x0041_=t\tab\t", "a:b=x=y", "", "[_x_]", "",
                              "[S_]", "V=" + std::string(qv::kListeMax - 1, 'a')})},
      {"souligne-avant-echappe", Par({"[Beneficiaire_d_x0041 B]", "Cle_x0042 C=1"})},
  };
  // Each case is exported under the name "F.par" and imported back; the bytes and the root must
  // both come back unchanged.
  for (const auto& [id, par] : cas) {
    SCOPED_TRACE(id);
    const std::string xml = qv::ParVersXml(par, "F.par");
    std::string retour, racine, err;
    ASSERT_TRUE(qv::XmlVersPar(xml, &retour, &racine, &err)) << err << "\n" << xml;
    EXPECT_EQ(retour, par);
    EXPECT_EQ(racine, "F.par");
  }
}

// ---- Files ------------------------------------------------------------------------------

class XmlFichiers : public FixtureEchange {
 protected:
  // The XML mirror is cleared before the base teardown so that a hook set by one test does not run
  // in the next.
  void TearDown() override {
    qv::InstallerMiroirXml(nullptr);
    FixtureEchange::TearDown();
  }
  // The files of the interface directory (no temporary file may stay behind).
  std::vector<std::string> fichiers() const { return plat::listerFichiers(iface(), "*"); }
};

// Files written by ecrireProfil, accented names and values and a "+" list included, must come back
// byte for byte after export to XML, deletion of the ".par" and import.
TEST_F(XmlFichiers, ExportPuisImportRedonneLesOctets) {
  const std::string par = fichier("Patient.par");
  std::string err;
  for (auto [s, c, v] : {std::tuple{"Bénéficiaire"_w, "Nom"_w, "D & <F>"_w},
                         {"Bénéficiaire"_w, "Clé_patient"_w, "12"_w},
                         {"Bénéficiaire_1"_w, "Prénom"_w, "Léa"_w},
                         {"Bénéficiaire_2"_w, "Période_AMO_1"_w, "01/01/2024+31/12/2024"_w},
                         {"Assuré"_w, "Rang"_w, ""_w}}) {
    ASSERT_TRUE(plat::ecrireProfil(par, s, c, v, &err)) << err;
  }
  const std::string avant = contenu(par);
  ASSERT_TRUE(qv::ExporterXml(par, &err)) << err;
  const std::string xml = contenu(fichier("Patient.xml"));
  // The exported file sits next to the ".par" with the extension ".xml" and opens with the
  // declaration and the root, each ended by a lone CR.
  const std::string debut = kDecl + "\r<Patient.par>\r";
  EXPECT_EQ(xml.substr(0, debut.size()), debut);
  EXPECT_EQ(xml.find('\n'), std::string::npos);

  ASSERT_TRUE(plat::supprimerFichier(par));
  ASSERT_TRUE(qv::ImporterXml(fichier("Patient.xml"), &err)) << err;
  EXPECT_EQ(contenu(par), avant);
  // Exactly these two files remain, so the replacement left no temporary file behind.
  EXPECT_EQ(fichiers(), (std::vector<std::string>{"Patient.par", "Patient.xml"}));
}

// Exporting a missing file fails, names the file in the error and creates nothing in the folder.
TEST_F(XmlFichiers, ExportDUnFichierAbsentNEcritRien) {
  std::string err;
  EXPECT_FALSE(qv::ExporterXml(fichier("Erreurs.par"), &err));
  EXPECT_NE(err.find("Erreurs.par"), std::string::npos) << err;
  EXPECT_TRUE(fichiers().empty());
}

// The file is asked for as "erreurs.PAR", but the root carries "Erreurs.par", the spelling found
// on disk.
TEST_F(XmlFichiers, LaRacinePorteLeNomSurLeDisque) {
  ecrire(fichier("Erreurs.par"), Par({"[Erreur]", "Code=P0001"}));
  std::string err, racine;
  ASSERT_TRUE(qv::ExporterXml(fichier("erreurs.PAR"), &err)) << err;
  ASSERT_TRUE(qv::NomRacineXml(fichier("erreurs.xml"), &racine, &err)) << err;
  EXPECT_EQ(racine, "Erreurs.par");
  // NomRacineXml on a file that does not exist fails and puts the file name in the error.
  EXPECT_FALSE(qv::NomRacineXml(fichier("Absent.xml"), &racine, &err));
  EXPECT_NE(err.find("Absent.xml"), std::string::npos) << err;
}

// The XML is cut in the middle of a tag; the import must fail without touching the previous
// "PS.par" and without leaving a partial or temporary file.
TEST_F(XmlFichiers, UnImportMalFormeLaisseLeParPrecedent) {
  const std::string precedent = Par({"[PS]", "Nom=Ancien"});
  ecrire(fichier("PS.par"), precedent);
  ecrire(fichier("PS.xml"), "<?xml version=\"1.0\"?>\r<PS.par>\r<PS>\r<Nom>Nouveau</Nom>\r<Pr");
  std::string err;
  EXPECT_FALSE(qv::ImporterXml(fichier("PS.xml"), &err));
  EXPECT_NE(err.find("PS.xml"), std::string::npos) << err;
  EXPECT_EQ(contenu(fichier("PS.par")), precedent);
  EXPECT_EQ(fichiers(), (std::vector<std::string>{"PS.par", "PS.xml"}));

  // Without a previous file, none is created.
  ASSERT_TRUE(plat::supprimerFichier(fichier("PS.par")));
  EXPECT_FALSE(qv::ImporterXml(fichier("PS.xml"), &err));
  EXPECT_EQ(fichiers(), std::vector<std::string>{"PS.xml"});
}

// ImporterXmlVers writes to a target given by the caller: the old section "[Ancienne]" disappears,
// so the file is replaced and not merged.
TEST_F(XmlFichiers, ImportRemplaceToutLeFichier) {
  ecrire(fichier("Actes.par"), Par({"[Ancienne]", "K=1"}));
  ecrire(fichier("Depot 1.xml"), "<Actes.par><Acte><Code>C</Code></Acte></Actes.par>");
  std::string err;
  ASSERT_TRUE(qv::ImporterXmlVers(fichier("Depot 1.xml"), fichier("Actes.par"), &err)) << err;
  EXPECT_EQ(contenu(fichier("Actes.par")), Par({"[Acte]", "Code=C"}));
  // A file converted into itself.
  ecrire(fichier("Soi.par"), "<Soi.par><S><K>v</K></S></Soi.par>");
  ASSERT_TRUE(qv::ImporterXml(fichier("Soi.par"), &err)) << err;
  EXPECT_EQ(contenu(fichier("Soi.par")), Par({"[S]", "K=v"}));
}

// ImporterEntreeXml takes the ".par" path and looks for the ".xml" beside it; the FluxXML
// parameter decides whether it is converted.
TEST_F(XmlFichiers, EntreeConvertiePuisSupprimeeAvecFluxXml) {
  struct Cas {
    const char* id;
    const char* fluxXml;
    std::string xml;  // empty: no XML file
    bool ok;
    std::string par;  // "PS.par" afterwards
    bool xmlReste;
  };
  const std::string ancien = Par({"[PS]", "Nom=Ancien"});
  const std::string nouveau = "<PS.par><PS><Nom>Nouveau</Nom></PS></PS.par>";
  // "O" converts and then deletes the XML, "N" leaves both files as they were, a missing XML is
  // not an error, and a malformed one fails while keeping both files.
  const std::vector<Cas> cas = {
      {"flux-off", "N", nouveau, true, ancien, true},
      {"flux-on", "O", nouveau, true, Par({"[PS]", "Nom=Nouveau"}), false},
      {"sans-xml", "O", "", true, ancien, false},
      {"mal-forme", "O", "<PS.par><PS>", false, ancien, true},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    parametre("FluxXML", c.fluxXml);
    ecrire(fichier("PS.par"), ancien);
    // Removes any XML left by the previous case, so "sans-xml" really starts with none.
    ASSERT_TRUE(qvtest::Effacer(fichier("PS.xml")));
    if (!c.xml.empty()) ecrire(fichier("PS.xml"), c.xml);
    std::string err;
    EXPECT_EQ(qv::ImporterEntreeXml(fichier("PS.par"), &err), c.ok) << err;
    // Success and an empty error text go together: a refused input always explains itself, and a
    // success leaves err empty.
    EXPECT_EQ(c.ok, err.empty()) << err;
    EXPECT_EQ(contenu(fichier("PS.par")), c.par);
    EXPECT_EQ(plat::existeFichier(fichier("PS.xml")), c.xmlReste);
  }
}

// A document of exactly |taille| bytes: one key whose text fills the rest.
std::string DocumentDeTaille(std::size_t taille) {
  // debut has 13 bytes and fin 16, so a size of 100 gives 71 'x' characters; taille must be at
  // least 29.
  const std::string debut = "<A.par><S><K>", fin = "</K></S></A.par>";
  return debut + std::string(taille - debut.size() - fin.size(), 'x') + fin;
}

// The size limit applies to the document as a whole: the largest document allowed is accepted and
// one byte more is refused.
TEST_F(XmlFichiers, UnDocumentTropVolumineuxEstRefuseEntier) {
  constexpr std::size_t kMax = qv::kXmlImportOctetsMax;
  const std::string ancien = Par({"[S]", "K=ancien"});
  parametre("FluxXML", "O");
  struct Cas {
    const char* id;
    std::size_t taille;
    bool ok;
  };
  for (const Cas& c :
       {Cas{"max-1", kMax - 1, true}, Cas{"max", kMax, true}, Cas{"max+1", kMax + 1, false}}) {
    SCOPED_TRACE(c.id);
    const std::string xml = DocumentDeTaille(c.taille);
    ASSERT_EQ(xml.size(), c.taille);
    std::string par, err;
    EXPECT_EQ(qv::XmlVersPar(xml, &par, nullptr, &err), c.ok) << err;

    // As a caller's input: refused with a clear error, the previous ".par"
    // untouched and the XML file kept for the next reader.
    ecrire(fichier("A.par"), ancien);
    ecrire(fichier("A.xml"), xml);
    err.clear();
    EXPECT_EQ(qv::ImporterEntreeXml(fichier("A.par"), &err), c.ok) << err;
    if (c.ok) {
      // The 29 bytes of tags give way to "[S]\r\n", "K=" and a final "\r\n" (9 bytes), so a
      // 100-byte document gives 71 + 9 = 80 bytes.
      EXPECT_EQ(contenu(fichier("A.par")).size(), c.taille - 29 + 9);
      EXPECT_FALSE(plat::existeFichier(fichier("A.xml")));
    } else {
      EXPECT_NE(err.find("A.xml"), std::string::npos) << err;
      EXPECT_NE(err.find("trop volumineux"), std::string::npos) << err;
      // The error states the limit in decimal along with the file name, so the caller can see what
      // was exceeded.
      EXPECT_NE(err.find(std::to_string(kMax)), std::string::npos) << err;
      EXPECT_EQ(contenu(fichier("A.par")), ancien);
      // The refused XML stays in place so it can be read again once the size problem is dealt
      // with.
      EXPECT_TRUE(plat::existeFichier(fichier("A.xml")));
    }
  }
}

// Writing Erreurs.par also writes Erreurs.xml, but only once FluxXML is "O"; before that no XML
// appears.
TEST_F(XmlFichiers, ErreursXmlSuitErreursParAvecFluxXml) {
  qv::InstallerEchangesXml();
  // Without the FluxXML parameter, the transmission error is recorded but no mirror file is
  // written.
  EXPECT_TRUE(qv::EnregistrerErreurTransmission("12"));
  EXPECT_FALSE(plat::existeFichier(fichier("Erreurs.xml")));

  parametre("FluxXML", "O");
  EXPECT_TRUE(qv::EnregistrerErreurTransmission("13"));
  // Code "13" gets the section "Transmission" and the generic message; the mirror is the exported
  // form of the whole file.
  EXPECT_EQ(
      contenu(fichier("Erreurs.xml")),
      Xml({kDecl, "<Erreurs.par>", "<Transmission>", "<Code>13</Code>",
           w("<Message>Erreur non répertoriée</Message>"_w), "</Transmission>", "</Erreurs.par>"}));
}

}  // namespace
