// modeles_test.cc - the one template engine: settings and exchange-file
// markers, conditions, repeated rows from the row table, from numbered
// sections and from "+" lists, escaping by kind, and secret keys never
// expanded.
#include "dialogs/modeles.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/exchange/fixture_echange.h"

namespace {

using namespace plat::litteraux;

class Modeles : public qvtest::FixtureEchange {
 protected:
  std::string developper(std::string_view m, qv::GenreModele g = qv::GenreModele::Html,
                         std::string_view resultat = {}) {
    qv::ContexteModele c;
    c.genre = g;
    c.resultat = resultat;
    c.table = &table_;
    c.fichiersLus = &lus_;
    return qv::DevelopperModele(m, c);
  }
  qv::TableLignes table_;
  std::vector<std::string> lus_;
};

TEST_F(Modeles, Marqueurs) {
  config("Standard", "Nom", "Dupont & <Fils>");
  config("Standard", "Aide_HTML", "<b>gras</b>");
  config("PS", "Ville", "Lyon");
  ecrire(iface() + "/Patient.par", "[Patient]\r\nNom=DURAND\r\nNIR=1780375123456\r\n");
  struct Cas {
    const char* id;
    const char* modele;
    const char* page;
  } cas[] = {
      {"standard-echappe", "<p>%/Nom</p>", "<p>Dupont &amp; &lt;Fils&gt;</p>"},
      {"html-brut", "%/Aide_HTML", "<b>gras</b>"},
      {"section", "%/PS/Ville.", "Lyon."},
      {"fichier", "%/Patient/Patient/Nom", "DURAND"},
      {"sauter", "%/Patient/Patient/NIR/3", "0375123456"},
      {"derniers", "%/Patient/Patient/NIR/m3", "456"},
      {"garder", "%/Patient/Patient/NIR/0/4", "1780"},
      {"tabulation", "a\tb", "ab"},
      {"si-plein", "%#ifdef%/PS/Ville oui%#else non%#endif", " oui"},
      {"si-vide", "%#ifdef%/PS/Absent oui%#else non%#endif", " non"},
      {"imbrique", "%#ifdef%/PS/Ville[%#ifdef%/PS/Absent x%#else y%#endif]%#endif", "[ y]"},
      {"include", "%#include x", " x"},
      {"pourcent", "100 %", "100 %"},
      {"resultat", "%_1", "Pa &lt;b&gt;\\nc"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(developper(c.modele, qv::GenreModele::Html, "Pa <b>\nc"), c.page);
  }
}

// A secret is never expanded, wherever it is asked from.
TEST_F(Modeles, CleSecreteJamaisDeveloppee) {
  config("Standard", "Mot_de_passe", "s3cr3t");
  config("Kit", "Password", "s3cr3t");
  config("PS", "PIN", "8642");
  ecrire(iface() + "/Pin.par", "[X]\r\nCode_porteur=8642\r\n");
  for (const char* m : {"%/Mot_de_passe", "%/Kit/Password", "%/PS/PIN", "%/Pin/X/Code_porteur",
                        "%#ifdef%/Kit/Password oui%#endif"}) {
    SCOPED_TRACE(m);
    const std::string p = developper(m);
    EXPECT_EQ(p.find("s3cr3t"), std::string::npos);
    EXPECT_EQ(p.find("8642"), std::string::npos);
    EXPECT_EQ(p.find("oui"), std::string::npos);
  }
  // A marker's file is a plain name of the interface directory only.
  ecrire(dir_ + "/Dehors.par", "[X]\r\nY=dehors\r\n");
  EXPECT_EQ(developper("%/Dehors/X/Y"), "");
  EXPECT_EQ(developper("%/../Dehors/X/Y"), "../Dehors/X/Y");
}

// Rows: the row table for %#n, with the row number and parity.
TEST_F(Modeles, LignesDeLaTable) {
  table_.lignes = {{"F1", "12.50"}, {"F2", "<3>"}};
  const std::string m = "<table><tr><th>x</th></tr>\n<tr><td>%_2 %_3 %#1 %#2</td></tr></table>";
  EXPECT_EQ(developper(m),
            "<table><tr><th>x</th></tr>\n<tr><td>1 1 F1 12.50</td></tr>"
            "<tr><td>2 0 F2 &lt;3&gt;</td></tr></table>");
  table_.lignes.clear();
  EXPECT_EQ(developper(m), "<table><tr><th>x</th></tr>\n</table>");
  // Outside the loop element a row marker shows the first row once.
  table_.lignes = {{"A"}};
  EXPECT_EQ(developper("<div>%#1</div>"), "<div>A</div>");
}

// Rows from numbered sections and from "+" lists.
TEST_F(Modeles, LignesDesSectionsEtDesListes) {
  ecrire(iface() + "/Liste.par",
         "[Ben_1]\r\nNom=A\r\n[Ben_2]\r\nNom=B\r\n[Tous]\r\nNoms=X+Y+Z\r\n");
  EXPECT_EQ(developper("<table><tr>%/Liste/Ben_i/Nom</tr></table>"),
            "<table><tr>A</tr><tr>B</tr></table>");
  EXPECT_EQ(developper("<table><tr>%/Liste/Tous/Noms</tr></table>"),
            "<table><tr>X</tr><tr>Y</tr><tr>Z</tr></table>");
}

TEST_F(Modeles, EchappementParGenre) {
  config("Standard", "V", "a\"b<c>&'");
  EXPECT_EQ(developper("%/V", qv::GenreModele::Xml), "a&quot;b&lt;c&gt;&amp;&apos;");
  EXPECT_EQ(developper("\"%/V\"", qv::GenreModele::Json), "\"a\\\"b\\u003cc>&'\"");
  // A carriage return survives a client that normalises line ends.
  EXPECT_EQ(developper("%_1", qv::GenreModele::Xml, "x\ry"), "x&#13;y");
  // A control character XML cannot carry is left out; a tab stays.
  EXPECT_EQ(developper("%_1", qv::GenreModele::Xml, "x\x01\ty"), "x\ty");
  EXPECT_EQ(developper("%_1", qv::GenreModele::Html, "x\x01y"), "x\x01y");
}

// A whole exchange file is given to the caller to delete once sent.
TEST_F(Modeles, FichierEntier) {
  ecrire(iface() + "/Flux.par", "[S]\r\nK=<v>\r\n");
  EXPECT_EQ(developper("%@Flux"), "[S]\r\nK=&lt;v&gt;\r\n");
  ASSERT_EQ(lus_.size(), 1u);
  EXPECT_TRUE(plat::existeFichier(lus_[0]));
}

}  // namespace
