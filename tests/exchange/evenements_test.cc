// Tests of the event lines (date, letter, text, optional message; a "," or a
// line break inside a text never adds a field or a line) and of the
// Output.par listing.
#include "exchange/evenements.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "fixture_echange.h"

namespace {

using namespace plat::litteraux;
using qvtest::FixtureEchange;
using qvtest::w;

class Evenements : public FixtureEchange {};

// Each call appends "date,letter,text[,message]" and CRLF. A "," becomes ";", and each CR or LF
// becomes a backslash. An empty message still adds the comma, while no message adds none.
TEST_F(Evenements, LigneDEvenement) {
  parametre("Date_du_jour", "20240131");
  struct Cas {
    const char* id;
    char lettre;
    std::string texte;
    std::optional<std::string> message;
    std::string ligne;
  };
  const Cas cas[] = {
      {"simple", 'F', "000000123", std::nullopt, "20240131,F,000000123\r\n"},
      {"avec-message", 'R', "000000124", "Rejet", "20240131,R,000000124,Rejet\r\n"},
      {"message-vide", 'G', "000000125", "", "20240131,G,000000125,\r\n"},
      {"virgules", 'E', "lot 1,2", "Erreur, voir journal",
       "20240131,E,lot 1;2,Erreur; voir journal\r\n"},
      {"sauts-de-ligne", 'E', "a\r\nb", "c\nd", "20240131,E,a\\\\b,c\\d\r\n"},
      {"accents", 'E', w("Télétransmission"_w), std::nullopt,
       w("20240131,E,Télétransmission\r\n"_w)},
  };
  // The expected text accumulates, which checks that each line is appended rather than replacing
  // the file.
  std::string attendu;
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    // The optional string is turned into the optional view that AjouterEvenement takes.
    std::optional<std::string_view> message;
    if (c.message) message = *c.message;
    std::string err;
    ASSERT_TRUE(qv::AjouterEvenement(fichier("FSE.par"), c.lettre, c.texte, message, &err)) << err;
    attendu += c.ligne;
    EXPECT_EQ(contenu(fichier("FSE.par")), attendu);
  }
}

TEST_F(Evenements, DateDuJourAuFormatJJMMAA) {
  // A "DD/MM/YY" date is written as YYYYMMDD: "05/03/24" gives "20240305".
  parametre("Date_du_jour", "05/03/24");
  ASSERT_TRUE(qv::AjouterEvenement(fichier("Lots.par"), 'L', "00042"));
  EXPECT_EQ(contenu(fichier("Lots.par")), "20240305,L,00042\r\n");
}

TEST_F(Evenements, EchecDAjoutSignale) {
  // A directory at the file's path makes the append fail, and err is filled.
  ASSERT_TRUE(plat::creerDossier(fichier("FSE.par")));
  std::string err;
  EXPECT_FALSE(qv::AjouterEvenement(fichier("FSE.par"), 'F', "1", std::nullopt, &err));
  EXPECT_FALSE(err.empty());
}

TEST_F(Evenements, OutputParEnTexteBrut) {
  // Each call appends "* title :" and one line per item, with LF ends. An empty title gets the ARL
  // heading, and an empty list writes the heading alone.
  ASSERT_TRUE(qv::AjouterOutput("", {"ARL positif", "Lot 00042"}));
  ASSERT_TRUE(qv::AjouterOutput("Retours NOEMIE", {}));
  ASSERT_TRUE(qv::AjouterOutput("Paiements", {"Facture 1"}));
  EXPECT_EQ(contenu(fichier("Output.par")), w("* Décodage des ARL :\nARL positif\nLot 00042\n"_w) +
                                                "* Retours NOEMIE :\n* Paiements :\nFacture 1\n");
}

}  // namespace
