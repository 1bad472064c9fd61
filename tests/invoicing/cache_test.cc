#include "invoicing/cache.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/appels_fichiers.h"
#include "tests/invoicing/fixture_factures.h"

namespace qv {
namespace {

using Contenu = std::optional<std::string>;
const Contenu kAbsent = std::nullopt;

// Three entries; the middle one has two continuation lines.
const std::string E1 = "000000012  a\n";
const std::string E2 = "000000123  b\n\xFF c1\n\xFF c2\n";
const std::string E3 = "000000124  c\n";
const std::string kBase = E1 + E2 + E3;

TEST(CacheEntrees, TrouverParNumero) {
  const std::string cache = "123  a\n\xFF x\n12  b\n0012  c\n12  d\n\xFF y\n\xFF z\n";
  const struct {
    const char* id;
    std::string_view numero;
    Contenu premiere;  // TrouverEntree: the first line that begins with it
    Contenu derniere;  // TrouverDerniereEntree: the last whose first word is it
  } cas[] = {
      {"12 trouve d'abord 123", "12", "123  a\n\xFF x\n", "12  d\n\xFF y\n\xFF z\n"},
      {"123", "123", "123  a\n\xFF x\n", "123  a\n\xFF x\n"},
      {"0012 au milieu", "0012", "0012  c\n", "0012  c\n"},
      {"1: debut de 123", "1", "123  a\n\xFF x\n", kAbsent},
      {"absent", "99", kAbsent, kAbsent},
      {"vide", "", kAbsent, kAbsent},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    PlageEntree p;
    Contenu premiere, derniere;
    if (TrouverEntree(cache, c.numero, &p)) premiere = cache.substr(p.debut, p.fin - p.debut);
    if (TrouverDerniereEntree(cache, c.numero, &p))
      derniere = cache.substr(p.debut, p.fin - p.debut);
    EXPECT_EQ(premiere, c.premiere);
    EXPECT_EQ(derniere, c.derniere);
  }
  // A last entry without its final line feed runs to the end.
  PlageEntree p;
  ASSERT_TRUE(TrouverEntree("1  a\n2  b", "2", &p));
  EXPECT_EQ(p.fin, 9u);
  EXPECT_TRUE(CacheTermine(""));
  EXPECT_TRUE(CacheTermine("1  a\n"));
  EXPECT_FALSE(CacheTermine("1  a\n2"));
}

class Cache : public qvtest::FixtureFactures {};

TEST_F(Cache, Operations) {
  using Op = std::function<bool(const std::string&)>;
  const std::string r = "000000123  B\n";
  const std::string n = "000000200  n\n\xFF s\n";
  const std::string e2bis = "000000123  x\n\xFF d\n";
  const struct {
    const char* id;
    bool actif;
    Contenu avant;
    Op op;
    Contenu apres;
  } cas[] = {
      {"ajouter", true, kBase, [&](auto& d) { return CacheAjouter(d, n); }, kBase + n},
      {"ajouter a un cache vide", true, "", [&](auto& d) { return CacheAjouter(d, n); }, n},
      {"ajouter sans cache n'en cree pas", true, kAbsent,
       [&](auto& d) { return CacheAjouter(d, n); }, kAbsent},
      {"ajouter a un cache dechire l'abandonne", true, "000000012  a\n0000001",
       [&](auto& d) { return CacheAjouter(d, n); }, kAbsent},
      {"remplacer une entree et sa suite", true, kBase,
       [&](auto& d) { return CacheRemplacer(d, "000000123", r); }, E1 + r + E3},
      {"remplacer la derniere", true, kBase,
       [&](auto& d) { return CacheRemplacer(d, "000000124", n); }, E1 + E2 + n},
      {"remplacer une absente l'ajoute", true, kBase,
       [&](auto& d) { return CacheRemplacer(d, "000000200", n); }, kBase + n},
      {"retirer sur place: la premiere, avec sa suite", true, kBase + e2bis,
       [&](auto& d) { return CacheRetirerSurPlace(d, "000000123"); }, E1 + E3 + e2bis},
      {"retirer: la derniere de ce numero", true, kBase + e2bis,
       [&](auto& d) { return CacheRetirer(d, "000000123"); }, kBase},
      {"retirer une absente", true, kBase, [&](auto& d) { return CacheRetirer(d, "000000999"); },
       kBase},
      // Short numbers show why numbers are always given whole.
      {"retirer sur place 12 prend 123", true, "123  a\n\xFF x\n12  b\n",
       [&](auto& d) { return CacheRetirerSurPlace(d, "12"); }, "12  b\n"},
      {"retirer 12 prend le mot entier", true, "123  a\n\xFF x\n12  b\n",
       [&](auto& d) { return CacheRetirer(d, "12"); }, "123  a\n\xFF x\n"},
      {"retirer d'un cache dechire l'abandonne", true, "000000012  a\n0000",
       [&](auto& d) { return CacheRetirer(d, "000000012"); }, kAbsent},
      {"creer vide", true, kAbsent, [&](auto& d) { return CacheCreerVide(d); }, ""},
      {"creer vide garde le cache", true, kBase, [&](auto& d) { return CacheCreerVide(d); }, kBase},
      {"abandonner", true, kBase, [&](auto& d) { return CacheAbandonner(d); }, kAbsent},
      {"abandonner sans cache", true, kAbsent, [&](auto& d) { return CacheAbandonner(d); },
       kAbsent},
      {"inactif: ajouter", false, kBase, [&](auto& d) { return CacheAjouter(d, n); }, kBase},
      {"inactif: remplacer", false, kBase,
       [&](auto& d) { return CacheRemplacer(d, "000000123", r); }, kBase},
      {"inactif: retirer", false, kBase, [&](auto& d) { return CacheRetirer(d, "000000123"); },
       kBase},
      {"inactif: creer vide", false, kAbsent, [&](auto& d) { return CacheCreerVide(d); }, kAbsent},
      {"inactif: abandonner quand meme", false, kBase, [&](auto& d) { return CacheAbandonner(d); },
       kAbsent},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    parametre("Cache", c.actif ? "O" : "N");
    vider();
    poser("cache", c.avant);
    EXPECT_TRUE(c.op(factures_));
    EXPECT_EQ(lire("cache"), c.apres);
    EXPECT_EQ(entrees(), c.apres ? std::vector<std::string>{"cache"} : std::vector<std::string>{});
  }
}

TEST_F(Cache, ChargerPrendUnCacheDechirePourAbsent) {
  std::string contenu;
  poser("cache", kBase);
  EXPECT_TRUE(CacheCharger(factures_, &contenu));
  EXPECT_EQ(contenu, kBase);
  poser("cache", kBase + "000000");
  EXPECT_FALSE(CacheCharger(factures_, &contenu));
  EXPECT_EQ(lire("cache"), kAbsent);
  parametre("Cache", "N");
  poser("cache", kBase);
  EXPECT_FALSE(CacheCharger(factures_, &contenu));
}

TEST_F(Cache, MarqueDeCachePerime) {
  EXPECT_FALSE(CacheMarquePerime(factures_));
  ASSERT_TRUE(CacheMarquerPerime(factures_));
  EXPECT_EQ(lire("cacheval"), "NEANT");
  parametre("Lock_identificateur", "POSTE2-claire");
  ASSERT_TRUE(CacheMarquerPerime(factures_));
  EXPECT_EQ(lire("cacheval"), "POSTE2-claire");
  EXPECT_TRUE(CacheMarquePerime(factures_));
  ASSERT_TRUE(CacheRetirerMarque(factures_));
  EXPECT_FALSE(CacheMarquePerime(factures_));
}

TEST_F(Cache, GroupeEnMemoire) {
  const std::string e2bis = "000000123  x\n\xFF d\n";
  poser("cache", kBase + e2bis);
  CacheGroupe g(factures_);
  ASSERT_TRUE(g.commencer());
  ASSERT_TRUE(g.actif());
  // Updates as lot formatting makes them: each entry out, its new line in.
  g.retirer("000000123");  // the last of that number (e2bis)
  g.ajouter("000000123  y\n");
  g.retirer("000000012");
  g.ajouter("000000012  z\n\xFF z1\n");
  g.retirer("000000123");  // the one just added, now the last
  g.retirer("000000123");  // then the first (E2)
  g.retirer("000000123");  // none left: nothing
  g.retirer("00000012");   // first words are compared whole: nothing
  g.retirer("000000999");  // absent: nothing
  // Nothing reaches the disk before the flush.
  EXPECT_EQ(lire("cache"), kBase + e2bis);
  ASSERT_TRUE(g.ecrire());
  EXPECT_EQ(lire("cache"), E3 + "000000012  z\n\xFF z1\n");
  EXPECT_EQ(entrees(), std::vector<std::string>{"cache"});

  // Without a cache the batch stays inactive and writes nothing.
  poser("cache", kAbsent);
  CacheGroupe sans(factures_);
  ASSERT_TRUE(sans.commencer());
  EXPECT_FALSE(sans.actif());
  sans.ajouter(E1);
  ASSERT_TRUE(sans.ecrire());
  EXPECT_EQ(lire("cache"), kAbsent);

  // A cache dropped during the batch (a refresh elsewhere) is not brought
  // back from the old copy.
  poser("cache", kBase);
  CacheGroupe g2(factures_);
  ASSERT_TRUE(g2.commencer());
  g2.ajouter("000000300  n\n");
  poser("cache", kAbsent);
  ASSERT_TRUE(g2.ecrire());
  EXPECT_EQ(lire("cache"), kAbsent);
}

// A write that fails is reported and leaves the cache as it was, or dropped
// when an append may have left part of an entry.
TEST_F(Cache, EchecsSignales) {
  const struct {
    const char* id;
    unsigned masque;  // the kind of operation that fails, the first of its kind
    std::function<bool(const std::string&)> op;
    Contenu apres;
  } cas[] = {
      {"remplacer: le renommage", plat::kOpRenommer,
       [](auto& d) { return CacheRemplacer(d, "000000123", "000000123  B\n"); }, kBase},
      {"retirer: l'ecriture", plat::kOpEcrire, [](auto& d) { return CacheRetirer(d, "000000123"); },
       kBase},
      {"ajouter: l'ecriture", plat::kOpEcrire, [](auto& d) { return CacheAjouter(d, E1); },
       kAbsent},
      {"abandonner: la suppression", plat::kOpSupprimer, [](auto& d) { return CacheAbandonner(d); },
       kBase},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    poser("cache", kBase);
    ui.attendreBoite(c.masque == plat::kOpSupprimer ? "Erreur interne | Cache remove"
                                                    : "Erreur interne | Fichier cache",
                     plat::IDOK);
    plat::PanneFichiers p;
    p.effet = plat::PanneFichiers::Effet::Echec;
    p.rang = 1;
    p.code = ENOSPC;
    p.masque = c.masque;
    plat::installerPanneFichiers(p);
    EXPECT_FALSE(c.op(factures_));
    plat::installerPanneFichiers(plat::PanneFichiers{});
    EXPECT_EQ(lire("cache"), c.apres);
    EXPECT_EQ(entrees(true),
              c.apres ? std::vector<std::string>{"cache"} : std::vector<std::string>{});
  }
}

// A crash at any file operation of an update leaves the old cache, the new
// one, or (for an append) none; never a cache the next listing would take in
// a torn state. An update that says it is done is done; one that is not says
// so in the error report.
TEST_F(Cache, ArretAChaqueOperation) {
  const std::string e2bis = "000000123  x\n\xFF d\n";
  const struct {
    const char* id;
    std::function<bool(const std::string&)> op;
    std::string apres;
    bool peutDisparaitre;
  } cas[] = {
      {"remplacer", [](auto& d) { return CacheRemplacer(d, "000000123", "000000123  B\n"); },
       E1 + "000000123  B\n" + E3 + e2bis, false},
      {"retirer", [](auto& d) { return CacheRetirer(d, "000000123"); }, kBase, false},
      {"retirer sur place", [](auto& d) { return CacheRetirerSurPlace(d, "000000123"); },
       E1 + E3 + e2bis, false},
      {"groupe",
       [](auto& d) {
         CacheGroupe g(d);
         if (!g.commencer()) return false;
         g.retirer("000000124");
         g.ajouter("000000124  C\n");
         return g.ecrire();
       },
       E1 + E2 + e2bis + "000000124  C\n", false},
      {"ajouter", [](auto& d) { return CacheAjouter(d, "000000300  n\n\xFF s\n"); },
       kBase + e2bis + "000000300  n\n\xFF s\n", true},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    const std::string avant = kBase + e2bis;
    vider();
    poser("cache", avant);
    plat::installerPanneFichiers(plat::PanneFichiers{});
    ASSERT_TRUE(c.op(factures_));
    ASSERT_EQ(lire("cache"), c.apres);
    const uint64_t total = plat::operationsFichiersComptees();
    ASSERT_GT(total, 0u);
    for (uint64_t n = 1; n <= total; ++n) {
      SCOPED_TRACE("stopped at operation " + std::to_string(n) + " of " + std::to_string(total));
      vider();
      poser("cache", avant);
      qvtest::UiComptee boites;
      plat::fixerUi(&boites);
      plat::PanneFichiers p;
      p.effet = plat::PanneFichiers::Effet::Arret;
      p.rang = n;
      plat::installerPanneFichiers(p);
      const bool ok = c.op(factures_);
      plat::installerPanneFichiers(plat::PanneFichiers{});
      plat::fixerUi(&ui);
      const Contenu reste = lire("cache");
      if (ok) {
        EXPECT_EQ(reste, c.apres);
        EXPECT_TRUE(boites.boites.empty());
      } else {
        EXPECT_TRUE(reste == avant || reste == c.apres || (c.peutDisparaitre && !reste))
            << (reste ? *reste : "(absent)");
        EXPECT_EQ(boites.boites, std::vector<std::string>{"Erreur interne | Fichier cache"});
      }
      std::string charge;
      if (CacheCharger(factures_, &charge)) {
        EXPECT_TRUE(charge == avant || charge == c.apres);
      }
    }
  }
}

}  // namespace
}  // namespace qv
