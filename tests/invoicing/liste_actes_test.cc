#include "invoicing/liste_actes.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/fichiers.h"
#include "platform/profil.h"
#include "platform/texte.h"
#include "tests/dossier_module.h"

namespace qv {
namespace {

using namespace plat::litteraux;

bool Ecrire(const std::string& chemin, std::string_view texte) {
  plat::viderCacheProfils();
  return plat::remplacerFichier(chemin, texte);
}

TEST(ListeActes, DecoupageDesItems) {
  const struct {
    const char* id;
    std::string valeur;
    bool plusSeul;
    std::vector<std::string> items;
  } cas[] = {
      {"vide", "", false, {}},
      {"un", "C", false, {"C"}},
      {"plus et virgule", "C+V,K", false, {"C", "V", "K"}},
      {"honoraires: virgule decimale", "12,50+23.00", true, {"12,50", "23.00"}},
      {"items vides", "+C+", false, {"", "C", ""}},
      {"neant", plat::chaine("NEANT+Néant"_w) + "+x", false, {"", "", "x"}},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(DecouperItems(c.valeur, c.plusSeul), c.items);
  }
}

TEST(ListeActes, ClesDefautsEtSectionsNumerotees) {
  qvtest::DossierModule m;
  ASSERT_TRUE(m.creer("qv_listeactes"));
  std::string f = m.chemin() + "/Actes.par";
  ASSERT_TRUE(Ecrire(f, plat::chaine("[Prestation]\r\nCode=C+V,K\r\nMontant_honoraires=12,50+23\r\n"
                                     "Quantité=2\r\nQuantite=3+4\r\n"_w)));
  ListeActes l;
  ASSERT_TRUE(LireListeActes(f, &l));
  EXPECT_EQ(l.nombreItems(), 3);
  EXPECT_EQ(l.item(CleActe::Code, 2, 0), "V");
  EXPECT_EQ(l.item(CleActe::Honoraires, 1, 0), "12,50");
  // The unaccented spelling wins.
  EXPECT_EQ(l.item(CleActe::Quantite, 1, 0), "3");
  // A missing item gives the key's default, before and after the list.
  EXPECT_EQ(l.item(CleActe::Quantite, 3, 0), "1");
  EXPECT_EQ(l.item(CleActe::Coefficient, 1, 0), "1");
  EXPECT_EQ(l.item(CleActe::ActeMultiple, 1, 0), "999");
  EXPECT_EQ(l.item(CleActe::ComplCCAM, 1, 0), "10");
  EXPECT_EQ(l.item(CleActe::Code, 1, 5), "");
  EXPECT_FALSE(l.presente[static_cast<std::size_t>(CleActe::Date)]);

  // Keys absent from "Prestation" come from "Prestation_1", "Prestation_2"...
  ASSERT_TRUE(Ecrire(f, "[Prestation_1]\r\nCode=C\r\n[Prestation_2]\r\nCoefficient=2\r\n"));
  ASSERT_TRUE(LireListeActes(f, &l));
  EXPECT_EQ(l.item(CleActe::Code, 1, 0), "C");
  EXPECT_EQ(l.item(CleActe::Code, 2, 0), "");  // "Néant" for the section without it
  EXPECT_EQ(l.item(CleActe::Coefficient, 1, 0), "1");
  EXPECT_EQ(l.item(CleActe::Coefficient, 2, 0), "2");

  // No file: an empty list.
  ASSERT_TRUE(LireListeActes(m.chemin() + "/absent.par", &l));
  EXPECT_EQ(l.nombreItems(), 0);
}

// Three items while two acts are in the invoice, "Decalage" 2: the first item
// becomes act 3; the offset is refused outside 0 to the acts present.
TEST(ListeActes, Decalage) {
  qvtest::DossierModule m;
  ASSERT_TRUE(m.creer("qv_decalage"));
  std::string f = m.chemin() + "/Actes.par";
  const struct {
    const char* id;
    const char* valeur;  // nullptr: no key
    int presents;
    bool lu, present;
    int decalage;
  } cas[] = {
      {"absent", nullptr, 2, false, false, 0},
      {"deux", "2", 2, true, true, 2},
      {"zero", "0", 2, true, true, 0},
      {"au-dela des actes", "3", 2, false, true, 0},
      {"negatif", "-1", 2, false, true, 0},
      {"texte", "deux", 2, false, true, 0},
      {"vide", "", 2, false, true, 0},
      {"enorme", "99999999999999999999", 2, false, true, 0},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    std::string texte = "[Prestation]\r\nCode=C+V+K\r\n";
    if (c.valeur) texte += std::string("[Dialogues]\r\nDecalage=") + c.valeur + "\r\n";
    ASSERT_TRUE(Ecrire(f, texte));
    int d = -7;
    bool present = false;
    std::string err;
    EXPECT_EQ(LireDecalage(f, c.presents, &d, &present, &err), c.lu);
    EXPECT_EQ(present, c.present);
    EXPECT_EQ(d, c.decalage);
    if (!c.lu && c.present) {
      EXPECT_EQ(err, kMessageDecalage);
    }
  }
  ASSERT_TRUE(Ecrire(f, "[Prestation]\r\nCode=C+V+K\r\n[Dialogues]\r\nDecalage=2\r\n"));
  ListeActes l;
  ASSERT_TRUE(LireListeActes(f, &l));
  int d = 0;
  bool present = false;
  ASSERT_TRUE(LireDecalage(f, 2, &d, &present));
  EXPECT_EQ(l.item(CleActe::Code, 3, d), "C");
  EXPECT_EQ(l.item(CleActe::Code, 5, d), "K");
  EXPECT_EQ(l.item(CleActe::Code, 6, d), "");
}

TEST(ListeActes, NomDeListeNommee) {
  const struct {
    const char* lancement;
    bool accepte, present;
    const char* nom;
  } cas[] = {
      {"", true, false, ""},
      {"/C", true, false, ""},
      {"/ACTES_Visite", true, true, "Visite"},
      {"/ACTES_Visite-2.v1/C", true, true, "Visite-2.v1"},
      {"/C/ACTES_a_b", true, true, "a_b"},
      {"/ACTES_", false, true, ""},
      {"/ACTES_..", false, true, ""},
      {"/ACTES_a..b", false, true, ""},
      {"/ACTES_../../etc/passwd", false, true, ""},
      {"/ACTES_a/../b", false, true, ""},
      {"/ACTES_a\\b", false, true, ""},
      {"/ACTES_/etc/passwd", false, true, ""},
      {"/ACTES_0123456789012345678901234567890123456789012345678901234567890123", true, true,
       "0123456789012345678901234567890123456789012345678901234567890123"},
      {"/ACTES_01234567890123456789012345678901234567890123456789012345678901234", false, true, ""},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.lancement);
    std::string nom = "x";
    bool present = false;
    std::string err;
    EXPECT_EQ(NomListeActes(c.lancement, &nom, &present, &err), c.accepte);
    EXPECT_EQ(present, c.present);
    EXPECT_EQ(nom, c.nom);
    EXPECT_EQ(err.empty(), c.accepte);
  }
}

TEST(ListeActes, CopieDepuisTypesPuisCV) {
  qvtest::DossierModule m;
  ASSERT_TRUE(m.creer("qv_copieactes"));
  std::string types = m.chemin() + "/Types", cv = m.chemin() + "/CV";
  ASSERT_TRUE(plat::creerDossier(types, true));
  ASSERT_TRUE(plat::creerDossier(cv, true));
  std::string dest = m.chemin() + "/Actes.par";
  ASSERT_TRUE(plat::remplacerFichier(cv + "/ACTES_Visite.par", "[Prestation]\r\nCode=V\r\n"));
  std::string err, contenu;
  ASSERT_TRUE(CopierListeActes("Visite", types, cv, dest, &err)) << err;
  ASSERT_TRUE(plat::lireFichier(dest, &contenu));
  EXPECT_EQ(contenu, "[Prestation]\r\nCode=V\r\n");
  ASSERT_TRUE(plat::remplacerFichier(types + "/ACTES_Visite.par", "[Prestation]\r\nCode=C\r\n"));
  ASSERT_TRUE(CopierListeActes("Visite", types, cv, dest, &err)) << err;
  ASSERT_TRUE(plat::lireFichier(dest, &contenu));
  EXPECT_EQ(contenu, "[Prestation]\r\nCode=C\r\n");

  // A name that leaves the folder is refused, and the act file stays.
  ASSERT_TRUE(plat::remplacerFichier(m.chemin() + "/ACTES_x.par", "secret"));
  EXPECT_FALSE(CopierListeActes("../ACTES_x", types, cv, dest, &err));
  EXPECT_FALSE(CopierListeActes("Absente", types, cv, dest, &err));
  ASSERT_TRUE(plat::lireFichier(dest, &contenu));
  EXPECT_EQ(contenu, "[Prestation]\r\nCode=C\r\n");
}

}  // namespace
}  // namespace qv
