/*
 * Exercises the folder index. EnregistrementIndex formats and checks one fixed-width record.
 * ChampIndexEgal compares fields with '?' wildcards. IndexDossiers searches, appends to and
 * deletes from the index file, which is set up and read back through the fixture's poser and lire.
 * A deletion removes the record found by the last search, so every deletion here follows a
 * successful search. Fault plans from plat::installerPanneFichiers make a planned file operation
 * fail or stop, and the crash loop stops a deletion at each of its operations in turn.
 */
#include "invoicing/index_dossiers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/appels_fichiers.h"
#include "tests/invoicing/fixture_factures.h"

namespace qv {
namespace {

using qvtest::UiComptee;

// Shorthand for a well-formed record, used to spell out expected file contents; unlike the checks
// below, it passes no error string.
std::string R(const std::string& dossier, const std::string& numero) {
  return EnregistrementIndex(dossier, numero);
}

TEST(IndexDossiersEnregistrement, RefuseCeQuiSeraitMalForme) {
  const struct {
    const char* id;
    std::string dossier;
    const char* numero;
    const char* attendu;  // "" : refused
  } cas[] = {
      {"court", "D1", "000000123", "D1             ,000000123\r\n"},
      {"quinze caracteres remplissent le champ", "ABCDEFGHIJKLMNO", "000000123",
       "ABCDEFGHIJKLMNO,000000123\r\n"},
      {"seize caracteres", "ABCDEFGHIJKLMNOP", "000000123", ""},
      {"vide", "", "000000123", ""},
      {"saut de ligne", "D\n1", "000000123", ""},
      {"numero de huit chiffres", "D1", "00000123", ""},
      {"numero de dix chiffres", "D1", "0000000123", ""},
      {"numero non decimal", "D1", "00000012A", ""},
  };
  // A record is the folder padded with spaces to 15 characters, a comma, the 9-digit number and
  // CRLF, as the 'court' case shows; any input that could not keep that shape is refused with an
  // empty result.
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    std::string err;
    const std::string r = EnregistrementIndex(c.dossier, c.numero, &err);
    EXPECT_EQ(r, c.attendu);
    // A refusal must give its reason through err, and an accepted record always has the fixed
    // size, so the file can be read record by record.
    if (r.empty()) {
      EXPECT_FALSE(err.empty());
    } else {
      EXPECT_EQ(r.size(), kTailleEnregistrementIndex);
    }
  }
  // '?' matches any character on either side, but lengths must still agree: 9 characters against 8
  // is unequal.
  EXPECT_TRUE(ChampIndexEgal("000000123", "00000012?"));
  EXPECT_TRUE(ChampIndexEgal("0000001?3", "000000123"));
  EXPECT_FALSE(ChampIndexEgal("000000123", "00000012"));
  EXPECT_FALSE(ChampIndexEgal("000000123", "000000124"));
}

class IndexDossiersFichier : public qvtest::FixtureFactures {};

// Malformed records are skipped (and said), the search stops at the first
// equal record, "?" matches on either side.
TEST_F(IndexDossiersFichier, Recherches) {
  // Well-formed records count 1 to 4 (D1, D2, AB?, D2 again); the damaged line, the 16-character
  // folder and the torn D5 tail are malformed and are not counted.
  const std::string index = R("D1", "000000001") + "ligne abimee\r\n" + R("D2", "000000002") +
                            "DOSSIERDESEIZEC1,000000009\r\n" + R("AB?", "000000003") +
                            R("D2", "000000004") + "D5             ,0000";
  poser(kNomIndexDossiers, index);
  const struct {
    const char* id;
    bool parDossier;
    const char* valeur;
    const char* trouve;  // nullptr: not found
    bool integrite;      // the flag after the search
    std::size_t lus;
  } cas[] = {
      {"premier: rien de mal forme avant", true, "D1", "000000001", false, 1},
      {"apres une ligne abimee", true, "D2", "000000002", true, 2},
      {"joker du cote de l'enregistrement", true, "ABC", "000000003", true, 3},
      {"joker du cote de la valeur", true, "D?", "000000001", false, 1},
      {"espaces finaux de la valeur", true, "D1  ", "000000001", false, 1},
      {"longueur differente", true, "D", nullptr, true, 4},
      {"par numero", false, "000000004", "D2", true, 4},
      {"par numero avec joker", false, "00000000?", "D1", false, 1},
      {"enregistrement trop long jamais trouve", false, "000000009", nullptr, true, 4},
      {"dernier enregistrement coupe", true, "D5", nullptr, true, 4},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    // A fresh IndexDossiers per case, so the read count and the integrity flag reflect this search
    // only. The flag is set only once a malformed line has been passed, so the D1 hits stop before
    // it. 'D' misses because it pads to 'D' plus 14 spaces, which no record holds, while 'D1  '
    // pads to the same field as D1.
    IndexDossiers ix(factures_);
    std::string autre;
    const bool ok =
        c.parDossier ? ix.chercherDossier(c.valeur, &autre) : ix.chercherNumero(c.valeur, &autre);
    EXPECT_EQ(ok, c.trouve != nullptr);
    if (ok) {
      EXPECT_EQ(autre, c.trouve);
    }
    EXPECT_EQ(ix.integriteRompue(), c.integrite);
    EXPECT_EQ(ix.enregistrementsLus(), c.lus);
  }
}

TEST_F(IndexDossiersFichier, AjouterEtSupprimer) {
  IndexDossiers ix(factures_);
  std::string err, n;
  // ajouter checks its input as EnregistrementIndex does: a 16-character folder or a number short
  // of nine digits is refused and leaves the file unchanged, as the contents read back show.
  ASSERT_TRUE(ix.ajouter("D1", "000000001", &err)) << err;
  ASSERT_TRUE(ix.ajouter("D2", "000000002", &err)) << err;
  EXPECT_FALSE(ix.ajouter("DOSSIERDESEIZEC1", "000000003", &err));
  EXPECT_FALSE(ix.ajouter("D3", "3", &err));
  ASSERT_TRUE(ix.ajouter("D3", "000000003", &err)) << err;
  EXPECT_EQ(lire(kNomIndexDossiers),
            R("D1", "000000001") + R("D2", "000000002") + R("D3", "000000003"));

  // Nothing found, nothing to delete.
  EXPECT_FALSE(ix.chercherNumero("000000009", &n));
  // supprimer acts on the last record found, and a failed search leaves none to remove.
  EXPECT_FALSE(ix.supprimer());

  ASSERT_TRUE(ix.chercherNumero("000000002", &n));
  EXPECT_EQ(n, "D2");
  // Another station adds a record in front meanwhile: the found record is
  // still the one removed.
  poser(kNomIndexDossiers,
        R("D0", "000000000") + R("D1", "000000001") + R("D2", "000000002") + R("D3", "000000003"));
  // The record is removed by its content rather than its former position, so D2 goes even though
  // it moved to third place.
  ASSERT_TRUE(ix.supprimer());
  EXPECT_EQ(lire(kNomIndexDossiers),
            R("D0", "000000000") + R("D1", "000000001") + R("D3", "000000003"));
  // No temporary or backup file is left next to the index.
  EXPECT_EQ(entrees(), std::vector<std::string>{"ListDoss.ind"});
  EXPECT_FALSE(ix.supprimer());  // once only

  // An append after a torn record starts a line of its own: the torn one is
  // skipped, the new one found.
  poser(kNomIndexDossiers, R("D1", "000000001") + "D2      ");
  // The torn 'D2      ' tail is not merged with the new record, and the search that passes over it
  // flags broken integrity.
  ASSERT_TRUE(ix.ajouter("D4", "000000004", &err)) << err;
  ASSERT_TRUE(ix.chercherDossier("D4", &n));
  EXPECT_EQ(n, "000000004");
  EXPECT_TRUE(ix.integriteRompue());
}

TEST_F(IndexDossiersFichier, AjoutEchoueSignale) {
  IndexDossiers ix(factures_);
  // Expects one message box with this title, answered with OK; the plan makes the write operation
  // of rank 1 fail.
  ui.attendreBoite("Erreur interne | Fichier liste", plat::IDOK);
  plat::PanneFichiers p;
  p.effet = plat::PanneFichiers::Effet::Echec;
  p.rang = 1;
  p.masque = plat::kOpEcrire;
  plat::installerPanneFichiers(p);
  std::string err;
  EXPECT_FALSE(ix.ajouter("D1", "000000001", &err));
  EXPECT_FALSE(err.empty());
}

// A crash at any file operation of a deletion leaves the old index or the
// new one; a deletion that says it is done is done, one that is not is
// reported.
TEST_F(IndexDossiersFichier, SuppressionArreteeAChaqueOperation) {
  const std::string avant = R("D1", "000000001") + R("D2", "000000002") + R("D3", "000000003");
  const std::string apres = R("D1", "000000001") + R("D3", "000000003");
  // The search runs before the crash plan: only the deletion's own
  // operations are stopped.
  auto chercher = [&] {
    IndexDossiers ix(factures_);
    std::string n;
    EXPECT_TRUE(ix.chercherDossier("D2", &n));
    return ix;
  };
  poser(kNomIndexDossiers, avant);
  IndexDossiers premier = chercher();
  // The empty plan is installed before a clean deletion, so the count read afterwards is the
  // number of file operations one deletion performs, and each of them is stopped once in the loop.
  plat::installerPanneFichiers(plat::PanneFichiers{});
  ASSERT_TRUE(premier.supprimer());
  ASSERT_EQ(lire(kNomIndexDossiers), apres);
  const uint64_t total = plat::operationsFichiersComptees();
  for (uint64_t n = 1; n <= total; ++n) {
    SCOPED_TRACE("stopped at operation " + std::to_string(n) + " of " + std::to_string(total));
    // Each run starts with only the original index and sends boxes to a counting UI so they can be
    // checked, and then ui is restored.
    vider();
    poser(kNomIndexDossiers, avant);
    IndexDossiers ix = chercher();
    UiComptee boites;
    plat::fixerUi(&boites);
    plat::PanneFichiers p;
    p.effet = plat::PanneFichiers::Effet::Arret;
    p.rang = n;
    plat::installerPanneFichiers(p);
    const bool ok = ix.supprimer();
    plat::installerPanneFichiers(plat::PanneFichiers{});
    plat::fixerUi(&ui);
    const auto reste = lire(kNomIndexDossiers);
    if (ok) {
      EXPECT_EQ(reste, apres);
      EXPECT_TRUE(boites.boites.empty());
    } else {
      // A stopped deletion must leave the index whole, either old or new and never absent or half
      // written, and must report itself with exactly one box.
      EXPECT_TRUE(reste == avant || reste == apres) << (reste ? *reste : "(absent)");
      EXPECT_EQ(boites.boites, std::vector<std::string>{"Erreur interne | Fichier liste"});
    }
  }
}

}  // namespace
}  // namespace qv
