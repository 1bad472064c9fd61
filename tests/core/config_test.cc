// Tests of core/config.h: the setting kinds, the catalogue, the variant
// switches, the interface and working directories with their "~" and "#"
// rules, the directory index, the SESAM-Vitale directories and the date of the
// day. Each test runs with $QUORVANE_HOME in a fresh temporary folder.
#include "core/config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/reglages.h"
#include "platform/fichiers.h"
#include "platform/horloge.h"
#include "platform/profil.h"
#include "platform/texte.h"
#include "platform/ui.h"

namespace fs = std::filesystem;
using namespace plat::litteraux;

namespace {

// Keeps an environment variable's value and puts it back afterwards.
class VariableSauvee {
 public:
  // Keeps the current value only if the variable is set, so the destructor can tell an unset
  // variable from one set to an empty string.
  explicit VariableSauvee(const char* nom) : nom_(nom) {
    const char* v = std::getenv(nom);
    if (v) ancienne_ = v;
  }
  // Puts back the saved value, overwriting whatever a test set. A variable that was unset at
  // construction is removed again, so a value set during the test does not leak into later tests.
  ~VariableSauvee() {
    if (ancienne_)
      setenv(nom_, ancienne_->c_str(), 1);
    else
      unsetenv(nom_);
  }

 private:
  // Points at the caller's string. The fixture passes string literals, which outlive this object.
  const char* nom_;
  // Holds nullopt when the variable was absent, which is distinct from an empty value.
  std::optional<std::string> ancienne_;
};

// Records every message box.
class UiEnregistreuse : public plat::PortUi {
 public:
  // One recorded call. The style is kept whole so a test can mask out the icon bits with
  // plat::kMaskIcone.
  struct Boite {
    std::string texte, titre;
    unsigned style;
  };
  // Holds the calls in order. IndexDir expects it to stay empty, and IndexDirEnEchec expects
  // exactly one box.
  std::vector<Boite> boites;
  // Answers IDOK so the code under test carries on as if the user had acknowledged the box.
  int boiteMessage(std::string_view texte, std::string_view titre, unsigned style) override {
    boites.push_back({std::string(texte), std::string(titre), style});
    return plat::IDOK;
  }
  // The other prompts refuse: a dialogue is cancelled, a choice returns -1, and the panel calls do
  // nothing. No test relies on a user accepting anything.
  int executerDialogue(plat::DialogueUi&) override { return plat::IDCANCEL; }
  int choisir(std::string_view, const std::vector<std::string>&, int) override { return -1; }
  void panneau(int, std::string_view, std::string_view) override {}
  void fermerPanneau(int) override {}
  void montrer(int, bool) override {}
};

// Gives each test a private world. It builds a randomly named temporary root holding "home" and
// "win", and points $QUORVANE_HOME and $QUORVANE_WINDIR at them. It also unsets the SESAM folder
// variable, resets the module configuration, fixes the clock and hooks the recording UI. The three
// saved variables restore the caller's environment once the fixture is destroyed.
class Config : public ::testing::Test {
 protected:
  // The variables are set before qv::ReinitialiserConfig, so the reset configuration picks up the
  // new home. EtatInitialEtFichierConfig checks that dossierModule equals home_. The profile cache
  // is cleared first so no content read in an earlier test is reused.
  void SetUp() override {
    std::random_device alea;
    // The random number keeps folders from different tests and runs apart.
    base_ = (fs::temp_directory_path() / ("qv_config_" + std::to_string(alea()))).string();
    home_ = base_ + "/home";
    fs::create_directories(home_);
    fs::create_directories(base_ + "/win");
    setenv("QUORVANE_HOME", home_.c_str(), 1);
    setenv("QUORVANE_WINDIR", (base_ + "/win").c_str(), 1);
    unsetenv("QUORVANE_SESAM_DIR");
    plat::viderCacheProfils();
    qv::ReinitialiserConfig();
    // Fixes the fake clock. DateDuJour and the "Archive" working folder then give the same day in
    // every run, and DateDuJour and RepertoiresDeTravail compare against that day.
    horloge_.fixerMaintenant({2026, 1, 2, 10, 30, 0, 0, 5});
    plat::fixerHorloge(&horloge_);
    plat::fixerUi(&ui_);
  }
  // Unhooks the clock and UI before the fixture's members are destroyed, so no global pointer
  // outlives horloge_ or ui_. The profile cache is cleared again, and the root is removed through
  // an error_code overload so cleanup never throws.
  void TearDown() override {
    plat::fixerHorloge(nullptr);
    plat::fixerUi(nullptr);
    plat::viderCacheProfils();
    std::error_code ec;
    fs::remove_all(base_, ec);
  }

  // Writes a key of the module's configuration file.
  void regler(std::string_view section, std::string_view cle, std::string_view valeur) {
    // Writes to whatever qv::FichierConfig returns at call time, so it follows any override of
    // g_config.fichierConfig. The ASSERT inside this void helper only leaves the helper; the
    // calling test goes on.
    std::string err;
    ASSERT_TRUE(plat::ecrireProfil(qv::FichierConfig(), section, cle, valeur, &err)) << err;
  }

  // Creates missing parent folders first. The default content "x" makes the file non-empty. Binary
  // mode writes "\r\n" sequences unchanged, which the ini contents in the SESAM tests depend on.
  void creerFichier(const std::string& chemin, std::string_view contenu = "x") {
    fs::create_directories(fs::path(chemin).parent_path());
    std::ofstream f(chemin, std::ios::binary);
    f << contenu;
  }

  // The read result is ignored, so a missing or unreadable file reads as an empty string.
  std::string lireTout(const std::string& chemin) {
    std::string c;
    plat::lireFichier(chemin, &c);
    return c;
  }

  // These members are constructed before SetUp changes the variables and destroyed after TearDown,
  // so each test ends with the original environment.
  VariableSauvee home_env_{"QUORVANE_HOME"};
  VariableSauvee win_env_{"QUORVANE_WINDIR"};
  VariableSauvee sesam_env_{"QUORVANE_SESAM_DIR"};
  // base_ is the random root that TearDown removes; home_ lies under it.
  std::string base_, home_;
  plat::HorlogeFactice horloge_;
  UiEnregistreuse ui_;
};

// ---- State -----------------------------------------------------------------------

TEST_F(Config, EtatInitialEtFichierConfig) {
  // With an empty fichierConfig, the module folder is $QUORVANE_HOME and the configuration file is
  // derived as home_ + "/Quorvane.ini".
  EXPECT_EQ(qv::g_config.dossierModule, home_);
  EXPECT_EQ(qv::g_config.cheminModule, home_ + "/Quorvane");
  EXPECT_TRUE(qv::g_config.fichierConfig.empty());
  EXPECT_EQ(qv::FichierConfig(), home_ + "/Quorvane.ini");
  // Setting fichierConfig redirects both writing and reading. regler writes autre.ini, Lire reads
  // the port back from it, and the default ini is never created.
  qv::g_config.fichierConfig = base_ + "/autre.ini";
  EXPECT_EQ(qv::FichierConfig(), base_ + "/autre.ini");
  regler("Paramètres"_w, "Serveur_port", "77");
  EXPECT_EQ(qv::Lire(qv::kServeurPort), 77);
  EXPECT_TRUE(fs::exists(base_ + "/autre.ini"));
  EXPECT_FALSE(fs::exists(home_ + "/Quorvane.ini"));
}

// ---- Setting kinds ---------------------------------------------------------------

TEST_F(Config, OuiNon) {
  // Each row states a stored value, or nullopt for no key at all, plus a default and the expected
  // answer.
  struct Cas {
    const char* id;
    std::optional<std::string> valeur;  // nullopt: key absent
    bool defaut;
    bool attendu;
  };
  // The rows show the rules. A value starting with O or o, including a quoted O, is yes. Any other
  // non-empty value, such as "1", is no even when the default is yes. An empty value behaves like
  // an absent key and yields the default.
  const Cas cas[] = {
      {"oui", "oui", false, true},
      {"Non", "Non", true, false},
      {"vide", "", true, true},
      {"vide-N", "", false, false},
      {"absent-O", std::nullopt, true, true},
      {"absent-N", std::nullopt, false, false},
      {"o", "o", false, true},
      {"1", "1", true, false},
      {"guillemets", "\"O\"", false, true},
  };
  // Every row reuses section T key K, so the key is deleted first. Otherwise an earlier row's
  // value would answer for an absent-key row.
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    std::string err;
    ASSERT_TRUE(plat::supprimerCleProfil(qv::FichierConfig(), "T", "K", &err)) << err;
    if (c.valeur) regler("T", "K", *c.valeur);
    EXPECT_EQ(qv::Lire(qv::ReglageOuiNon{"T", "K", c.defaut}), c.attendu);
  }
}

// One stored value is read through three setting kinds at once, to show how each interprets the
// same text.
TEST_F(Config, OuiNonDemanderNonVideEntier) {
  struct Cas {
    const char* id;
    std::optional<std::string> valeur;
    qv::Reponse3 reponse;
    bool nonVide;
    int entier;  // default 7
  };
  using R = qv::Reponse3;
  // Yes/no/ask gives Oui for O or oui and Non for n. Anything else gives Demander, including R, x,
  // empty and absent. NonVide is true for any present, non-empty value. The integer keeps a
  // leading number and drops trailing text ("12abc" gives 12), and falls back to 7 when there is
  // no leading number.
  const Cas cas[] = {
      {"O", "O", R::Oui, true, 7},
      {"o", "oui", R::Oui, true, 7},
      {"N", "n", R::Non, true, 7},
      {"R", "R", R::Demander, true, 7},
      {"x", "x", R::Demander, true, 7},
      {"vide", "", R::Demander, false, 7},
      {"absent", std::nullopt, R::Demander, false, 7},
      {"nombre", "42", R::Demander, true, 42},
      {"negatif", "-3", R::Demander, true, -3},
      {"nombre-suivi", "12abc", R::Demander, true, 12},
      {"non-numerique", "abc", R::Demander, true, 7},
  };
  // The key is deleted first so each row starts from an absent key.
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    std::string err;
    ASSERT_TRUE(plat::supprimerCleProfil(qv::FichierConfig(), "T", "K", &err)) << err;
    if (c.valeur) regler("T", "K", *c.valeur);
    EXPECT_EQ(qv::Lire(qv::ReglageOuiNonDemander{"T", "K"}), c.reponse);
    EXPECT_EQ(qv::Lire(qv::ReglageNonVide{"T", "K"}), c.nonVide);
    EXPECT_EQ(qv::Lire(qv::ReglageEntier{"T", "K", 7}), c.entier);
  }
}

// Lengths N-1, N and N+1 all read back as N-1 = 31 characters. The size counts a terminator the
// way a C buffer of N bytes would.
TEST_F(Config, TexteCoupeATailleMoinsUn) {
  constexpr std::size_t N = 32;
  const std::size_t longueurs[] = {N - 1, N, N + 1};
  for (std::size_t l : longueurs) {
    SCOPED_TRACE(l);
    regler("T", "K", std::string(l, 'a'));
    EXPECT_EQ(qv::Lire(qv::ReglageTexte{"T", "K", "", N}), std::string(std::min(l, N - 1), 'a'));
  }
  // An absent key returns the default text as given.
  EXPECT_EQ(qv::Lire(qv::ReglageTexte{"T", "Absente", "defaut", N}), "defaut");
}

// Line breaks are stored as backslashes, so multi-line text fits on one ini line. "\r\n" becomes
// two backslashes and a lone "\n" becomes one. A nullopt value deletes the key.
TEST_F(Config, EcrireCleSautsDeLigneEtSuppression) {
  ASSERT_TRUE(qv::EcrireCle("Return", "Message", "ligne 1\r\nligne 2\nfin"));
  EXPECT_EQ(qv::Lire(qv::ReglageTexte{"Return", "Message", "", 100}), "ligne 1\\\\ligne 2\\fin");
  ASSERT_TRUE(qv::EcrireCle("Return", "Message", std::nullopt));
  EXPECT_FALSE(plat::chercherProfil(qv::FichierConfig(), "Return", "Message"));
  // Deleting from a missing file creates nothing.
  ASSERT_TRUE(qv::EcrireCle("S", "K", std::nullopt, base_ + "/absent.par"));
  EXPECT_FALSE(fs::exists(base_ + "/absent.par"));
  // A file that cannot be created is a failure.
  EXPECT_FALSE(qv::EcrireCle("S", "K", "v", base_ + "/pas/de/dossier.par"));
}

// ---- Catalogue and variants --------------------------------------------------------

TEST_F(Config, DefautVarianteEtRepli) {
  // Switch 2 is on in this build, switch 42 off.
  const qv::ReglageOuiNon sansVariante{"T", "A", true};
  // The fourth field is a switch number. When the switch is active the default is inverted: false
  // reads as true and true as false. An inactive switch, such as 42, leaves the default as
  // written.
  const qv::ReglageOuiNon varianteActive{"T", "A", false, 2};
  const qv::ReglageOuiNon varianteActiveOui{"T", "A", true, 2};
  const qv::ReglageOuiNon varianteInactive{"T", "A", false, 42};
  EXPECT_TRUE(qv::Lire(sansVariante));
  EXPECT_TRUE(qv::Lire(varianteActive));
  EXPECT_FALSE(qv::Lire(varianteActiveOui));
  EXPECT_FALSE(qv::Lire(varianteInactive));
  // An empty value still yields the inverted default, while an explicit "n" overrides it.
  regler("T", "A", "");
  EXPECT_TRUE(qv::Lire(varianteActive));
  regler("T", "A", "n");
  EXPECT_FALSE(qv::Lire(varianteActive));

  // An unset key takes the value of its fallback, set or not.
  const qv::ReglageOuiNon premier{"T", "Premier", true};
  // The fifth field names a fallback. While "Second" is unset it answers with "Premier": its
  // default true at first, then its stored N. Once "Second" has its own value, that value wins.
  const qv::ReglageOuiNon second{"T", "Second", false, 0, &premier};
  EXPECT_TRUE(qv::Lire(second));
  regler("T", "Premier", "N");
  EXPECT_FALSE(qv::Lire(second));
  regler("T", "Second", "O");
  EXPECT_TRUE(qv::Lire(second));

  // The image's own default 9 is never used while a fallback exists. Unset or non-numeric text
  // ("abc") both defer to the base: first its default 5, then its stored 12. A stored "0" is a
  // real value and is returned as 0.
  const qv::ReglageEntier base{"T", "Base", 5};
  const qv::ReglageEntier image{"T", "Image", 9, &base};
  EXPECT_EQ(qv::Lire(image), 5);
  regler("T", "Image", "abc");
  EXPECT_EQ(qv::Lire(image), 5);
  regler("T", "Base", "12");
  EXPECT_EQ(qv::Lire(image), 12);
  regler("T", "Image", "0");
  EXPECT_EQ(qv::Lire(image), 0);
}

// LireDefini returns nullopt when the key is absent or empty, whatever the default, switch or
// fallback. Otherwise it interprets the value by the setting's kind: "o" is yes but not a number,
// "x" is no and not a number, and "1" is no and 1.
TEST_F(Config, LireDefiniSepareNonRegleDeToutValeur) {
  struct Cas {
    const char* id;
    std::optional<std::string> valeur;
    std::optional<bool> ouiNon;
    std::optional<int> entier;
  };
  const Cas cas[] = {
      {"absent", std::nullopt, std::nullopt, std::nullopt},
      {"vide", "", std::nullopt, std::nullopt},
      {"zero", "0", false, 0},
      {"un", "1", false, 1},
      {"oui", "o", true, std::nullopt},
      {"non-numerique", "x", false, std::nullopt},
      {"negatif", "-7", false, -7},
  };
  // Defaults and fallbacks do not stand in for an unset key.
  const qv::ReglageOuiNon autre{"T", "Autre", true};
  const qv::ReglageOuiNon ouiNon{"T", "K", true, 2, &autre};
  // This default is never returned, because the table expects nullopt or the parsed value in every
  // row.
  const qv::ReglageEntier entier{"T", "K", 61441};
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    std::string err;
    ASSERT_TRUE(plat::supprimerCleProfil(qv::FichierConfig(), "T", "K", &err)) << err;
    if (c.valeur) regler("T", "K", *c.valeur);
    EXPECT_EQ(qv::LireDefini(ouiNon), c.ouiNon);
    EXPECT_EQ(qv::LireDefini(entier), c.entier);
  }
}

// The family key is the prefix plus one code character. Size 8 cuts "Hide quand erreur" to the 7
// characters "Hide qu". A code with no key gives the family default "rien".
TEST_F(Config, TexteParCodeEtCleNommee) {
  const qv::ReglageTexteParCode apres{"Actions", "After_", "rien", 8};
  regler("Actions", "After_E", "Hide quand erreur");
  EXPECT_EQ(qv::Lire(apres, 'E'), "Hide qu");
  EXPECT_EQ(qv::Lire(apres, 'O'), "rien");
  // A key named by a page marker has no default of its own.
  regler("Standard", "Nom", "Durand");
  // LireCleNommee reads with no default, so a missing key gives an empty string.
  EXPECT_EQ(qv::LireCleNommee("Standard", "Nom", 64), "Durand");
  EXPECT_EQ(qv::LireCleNommee("Paramètres"_w, "Aide", 64), "");
}

// ---- Catalogue and variants --------------------------------------------------------

TEST_F(Config, CatalogueParNom) {
  // Names compare without case; the kind and default are the entry's.
  const qv::CleCatalogue* c = qv::TrouverCle("PARAMÈTRES"_w, "serveur_PORT");
  // Section and key match without regard to case, including the accented letter in the section
  // name. The default is kept as text, so an integer default appears in its decimal form.
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->genre, qv::GenreCle::Entier);
  EXPECT_EQ(c->defaut, std::to_string(qv::kServeurPort.defaut));
  EXPECT_EQ(qv::TrouverCle("Paramètres"_w, "Cle_inconnue"), nullptr);
  // Switch 42 is off: the capture timer and the sub-sets take their plain defaults.
  EXPECT_EQ(qv::TrouverCle("Paramètres"_w, "Mode_auto_Capture")->defaut, "N");
  EXPECT_EQ(qv::TrouverCle("Paramètres"_w, "SRT_lib")->defaut, "O");
  // A fallback's default stands for the key's own.
  EXPECT_EQ(qv::TrouverCle("Paramètres"_w, "Image_a_enregistrer")->defaut,
            qv::TrouverCle("Paramètres"_w, "Cas_simu_a_enregistrer")->defaut);
  // A family answers for its prefix followed by one character.
  const qv::CleCatalogue* apres = qv::TrouverCle("Actions", "after_H");
  ASSERT_NE(apres, nullptr);
  EXPECT_EQ(apres->genre, qv::GenreCle::TexteParCode);
  EXPECT_EQ(qv::TrouverCle("Actions", "After_"), nullptr);
  EXPECT_EQ(qv::TrouverCle("Actions", "After_HS"), nullptr);
  // Written and named keys have no default.
  EXPECT_FALSE(qv::TrouverCle("Paramètres"_w, "Hwnd")->defaut);
  EXPECT_FALSE(qv::TrouverCle("SCOR", "TypePJ")->defaut);

  // Every entry has a section and a key, and no pair is listed twice.
  const auto& tout = qv::CatalogueCles();
  for (std::size_t i = 0; i < tout.size(); ++i) {
    ASSERT_FALSE(tout[i].section.empty());
    ASSERT_FALSE(tout[i].cle.empty());
    std::string cle(tout[i].cle);
    if (tout[i].genre == qv::GenreCle::TexteParCode) cle += 'X';
    EXPECT_EQ(qv::TrouverCle(tout[i].section, cle), &tout[i]) << tout[i].section << "/" << cle;
  }
}

TEST_F(Config, RepertoiresDuCatalogue) {
  // Every directory of the catalogue is a directory entry, with its sub-folder.
  for (const qv::ReglageRepertoire& r : qv::kRepertoires) {
    SCOPED_TRACE(std::string(r.cle));
    const qv::CleCatalogue* c = qv::TrouverCle("Répertoires"_w, r.cle);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->genre, qv::GenreCle::Repertoire);
    EXPECT_EQ(qv::TrouverRepertoire(plat::majuscules1252(r.cle)), &r);
  }
  EXPECT_EQ(qv::TrouverRepertoire("Inconnu"), nullptr);
}

TEST_F(Config, VariantesCompilees) {
  // Lists the switches this build turns on and some it turns off. An inactive switch also carries
  // an empty string.
  for (int n : {1, 2, 8, 9, 11, 24, 44}) {
    SCOPED_TRACE(n);
    EXPECT_TRUE(qv::VarianteActive(n));
  }
  for (int n : {0, 3, 25, 26, 42, 48, 52, 53}) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(qv::VarianteActive(n));
    EXPECT_TRUE(qv::ChaineVariante(n).empty());
  }
  // Switch 1's string is only checked for its length of 12 and for not starting with "TEST".
  std::string_view agrement = qv::ChaineVariante(1);
  EXPECT_EQ(agrement.size(), 12u);
  EXPECT_NE(agrement.substr(0, 4), "TEST");
  EXPECT_EQ(qv::ChaineVariante(9), "O");
}

// ---- Interface directory ------------------------------------------------------------

TEST_F(Config, RepertoireInterface) {
  struct Cas {
    const char* id;
    std::optional<std::string> valeur;
    std::string identifiant;
    std::string attendu;  // relative to base_ when it starts with "@", else to home_
    bool cree;
  };
  // The rows cover these rules. With no key, or "~" and no instance identifier, the result is
  // home_ itself. A "~" is replaced by the identifier and that folder is created. Backslashes
  // become '/', and a trailing separator is dropped without creating anything. A hostile
  // identifier has its dots and slash turned into underscores.
  const Cas cas[] = {
      {"defaut", std::nullopt, "", "", false},
      {"tilde-sans-id", "~", "", "", false},
      {"tilde-A", "~", "A", "/A", true},
      {"tilde-final", "@\\ech~", "B", "@/echB", true},
      {"barre-finale", "@\\Echanges\\", "", "@/Echanges", false},
      {"id-hostile", "~", "../x", "/___x", true},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    std::string err;
    ASSERT_TRUE(plat::supprimerCleProfil(qv::FichierConfig(), "Répertoires"_w, "Interface", &err))
        << err;
    if (c.valeur) {
      std::string v = *c.valeur;
      // The random root cannot be written into the table, so a leading "@" in a value stands for
      // base_.
      if (v[0] == '@') v = base_ + v.substr(1);
      regler("Répertoires"_w, "Interface", v);
    }
    qv::g_config.identifiantInstance = c.identifiant;
    std::string attendu = c.attendu[0] == '@' ? base_ + c.attendu.substr(1) : home_ + c.attendu;
    EXPECT_EQ(qv::RepertoireInterface(), attendu);
    // The folder exists only where a "~" substitution created it, or when the result is home_,
    // which SetUp made.
    EXPECT_EQ(fs::is_directory(attendu), c.cree || attendu == home_);
    EXPECT_EQ(qv::CheminInterface("Param.par"), attendu + "/Param.par");
  }
}

TEST_F(Config, RegleDesNomsDeFichiers) {
  struct Cas {
    const char* id;
    std::string nom;
    std::string attendu;
  };
  const Cas cas[] = {
      {"simple", "Param.par", "Param.par"}, {"tirets", "a-b_c.1", "a-b_c.1"},
      {"espace", "Param par.par", "???"},   {"accent", "Réponse.par"_w.data(), "???"},
      {"barre", "../Quorvane.ini", "???"},  {"contre-barre", "a\\b", "???"},
      {"point-point", "..", "???"},         {"vide", "", "???"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(qv::CheminInterface(c.nom), home_ + "/" + c.attendu);
    EXPECT_EQ(qv::CheminTravail("FSE", c.nom), home_ + "/FSE/" + c.attendu);
  }
}

// Existence ignores case, and deletion finds the file whatever case is given.
TEST_F(Config, ExisteEtSupprimerInterface) {
  creerFichier(home_ + "/Erreurs.par");
  EXPECT_TRUE(qv::ExisteInterface("Erreurs.par"));
  EXPECT_TRUE(qv::ExisteInterface("ERREURS.PAR"));  // Windows names ignore case
  EXPECT_TRUE(qv::SupprimerInterface("erreurs.par"));
  EXPECT_FALSE(fs::exists(home_ + "/Erreurs.par"));
  // A file that is not there is nothing to delete; a name that stays is a failure.
  EXPECT_TRUE(qv::SupprimerInterface("Erreurs.par"));
  // A folder with the file's name cannot be deleted as a file. This gives false and a non-empty
  // message.
  fs::create_directory(home_ + "/Dialog.par");
  std::string err;
  EXPECT_FALSE(qv::SupprimerInterface("Dialog.par", &err));
  EXPECT_FALSE(err.empty());
}

// ---- Working directories ------------------------------------------------------------

TEST_F(Config, RepertoiresDeTravail) {
  struct Cas {
    const char* id;
    std::string cle;
    std::optional<std::string> valeur;  // "@" stands for base_
    std::string identifiant, compte;
    std::string attendu;  // "@" base_, "~" home_
  };
  // Default folders depend on the key. FSE uses "FSE", Fichiers "B2", Paramètres "Params",
  // Simulateur "Simu" and Mises_a_jour "MAJ". Other keys, even unknown ones, use their own name,
  // "Fond" is home_ itself and "Archive" is the day's date. A "#" is replaced by the practitioner
  // identifier cut to 8 characters, or by the account identifier when that is empty. With neither,
  // the key's default folder is used.
  const Cas cas[] = {
      {"FSE-defaut", "FSE", std::nullopt, "", "", "~/FSE"},
      {"Fichiers-B2", "Fichiers", std::nullopt, "", "", "~/B2"},
      {"Parametres", "Paramètres"_w.data(), std::nullopt, "", "", "~/Params"},
      {"Simulateur", "Simulateur", std::nullopt, "", "", "~/Simu"},
      {"MAJ", "Mises_a_jour", std::nullopt, "", "", "~/MAJ"},
      {"autre-cle", "Emission", std::nullopt, "", "", "~/Emission"},
      {"inconnue", "Truc", std::nullopt, "", "", "~/Truc"},
      {"Fond", "Fond", std::nullopt, "", "", "~"},
      {"Archive", "Archive", std::nullopt, "", "", "~/20260102"},
      {"FSE-diese", "FSE", "#", "12345678", "", "~/FSE/12345678"},
      {"FSE-diese-9", "FSE", "#", "123456789", "", "~/FSE/12345678"},
      {"Lots-compte", "Lots", "@\\Lots\\#", "", "ABC", "@/Lots/ABC"},
      {"Lots-id-prioritaire", "Lots", "@\\Lots\\#", "P1", "ABC", "@/Lots/P1"},
      {"valeur-barre", "ARL", "@\\Retours\\", "", "", "@/Retours"},
      {"diese-sans-id", "PJ", "#", "", "", "~/PJ"},
  };
  // Expands the "@" and "~" markers in both the stored values and the expected paths.
  auto developper = [&](std::string s) {
    if (!s.empty() && s[0] == '@') return base_ + s.substr(1);
    if (!s.empty() && s[0] == '~') return home_ + s.substr(1);
    return s;
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    std::string err;
    // The whole section is removed and both identifiers are rewritten, even when empty, so no
    // earlier row's value carries over.
    ASSERT_TRUE(plat::supprimerSectionProfil(qv::FichierConfig(), "Répertoires"_w, &err)) << err;
    if (c.valeur) regler("Répertoires"_w, c.cle, developper(*c.valeur));
    regler("PS", "Identifiant", c.identifiant);
    regler("PS", "Identifiant_Compte", c.compte);
    EXPECT_EQ(qv::RepertoireTravail(c.cle), developper(c.attendu));
    EXPECT_EQ(qv::CheminTravail(c.cle, "f.hif"), developper(c.attendu) + "/f.hif");
  }
}

// The interface folder is set and created, and a practitioner is set, for the "#" cases below.
TEST_F(Config, RepliSurLeRepertoireInterface) {
  regler("Répertoires"_w, "Interface", base_ + "/ech");
  fs::create_directories(base_ + "/ech");
  regler("PS", "Identifiant", "P1");
  // Missing default folders fall back to the interface directory.
  EXPECT_EQ(qv::RepertoireTravail("PS"), base_ + "/ech");
  EXPECT_EQ(qv::RepertoireTravail("CV"), base_ + "/ech");
  // FSE keeps its default folder even though it does not exist, while PS and CV fall back to the
  // interface folder.
  EXPECT_EQ(qv::RepertoireTravail("FSE"), home_ + "/FSE");  // no fallback for FSE
  fs::create_directories(home_ + "/PS");
  // Once the default folder exists, it is used instead of the fallback.
  EXPECT_EQ(qv::RepertoireTravail("PS"), home_ + "/PS");

  // With "#": CV and Types test the folder without the practitioner's part,
  // PS tests the practitioner's folder itself.
  fs::create_directories(base_ + "/cv");
  fs::create_directories(base_ + "/types");
  fs::create_directories(base_ + "/ps");
  regler("Répertoires"_w, "CV", base_ + "/cv/#");
  regler("Répertoires"_w, "Types", base_ + "\\types\\#");
  regler("Répertoires"_w, "PS", base_ + "/ps/#");
  // The CV and Types parents exist, so their "#" paths are returned even though the P1 folders do
  // not. The backslashes in the Types value come out as '/'.
  EXPECT_EQ(qv::RepertoireTravail("CV"), base_ + "/cv/P1");
  EXPECT_EQ(qv::RepertoireTravail("Types"), base_ + "/types/P1");
  // PS needs base_/ps/P1 itself, so it falls back to the interface folder until that folder is
  // created.
  EXPECT_EQ(qv::RepertoireTravail("PS"), base_ + "/ech");
  fs::create_directories(base_ + "/ps/P1");
  EXPECT_EQ(qv::RepertoireTravail("PS"), base_ + "/ps/P1");
}

TEST_F(Config, IdentifiantPraticienHostile) {
  // Every row resolves FSE through "#", so the cleaned identifier becomes the folder name.
  regler("Répertoires"_w, "FSE", "#");
  struct Cas {
    const char* id;
    std::string identifiant, compte;
    std::string dossier;
  };
  // Slashes and backslashes become '_', and so does each dot of a lone "." or of a run of dots, as
  // "a..b" gives "a__b". A single dot inside a name is kept. The account identifier is cleaned the
  // same way when the practitioner identifier is empty.
  const Cas cas[] = {
      {"remonte", "../x", "", "___x"},
      {"remonte-seul", "..", "", "__"},
      {"compte-barres", "", "a/b\\c", "a_b_c"},
      {"compte-absolu", "", "/etc", "_etc"},
      {"point", ".", "", "_"},
      {"points-internes", "a..b", "", "a__b"},
      {"point-simple", "a.b", "", "a.b"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    regler("PS", "Identifiant", c.identifiant);
    regler("PS", "Identifiant_Compte", c.compte);
    EXPECT_EQ(qv::IdentifiantPraticien(), c.dossier);
    std::string r = qv::RepertoireTravail("FSE");
    EXPECT_EQ(r, home_ + "/FSE/" + c.dossier);
    // Even after normalisation, the path's parent is still home_/FSE, so the folder never climbs
    // out.
    EXPECT_EQ(fs::path(r).lexically_normal().parent_path().string(), home_ + "/FSE");
  }
  // The explicit length keeps the embedded NUL, which is replaced like the newline.
  EXPECT_EQ(qv::AssainirNomDossier(std::string("a\0b\nc", 5)), "a_b_c");
}

// ---- Directory index ------------------------------------------------------------------

TEST_F(Config, IndexDir) {
  // The index is a file named "dir" inside the interface folder.
  const std::string d = base_ + "/dossier";
  creerFichier(d + "/a.txt");
  creerFichier(d + "/B.par");
  regler("Répertoires"_w, "Interface", d);

  // Off: nothing is kept.
  ASSERT_TRUE(qv::EcrireCle("S", "K", "v", d + "/premier.par"));
  EXPECT_FALSE(fs::exists(d + "/dir"));

  regler("Paramètres"_w, "Dir_files", "O");
  // The first key into a new file builds the index from a listing (which
  // already holds the new file) and does not list it twice.
  ASSERT_TRUE(qv::EcrireCle("S", "K", "v", d + "/Nouveau.par"));
  // The first indexed write lists the folder, including premier.par written while the index was
  // off. It stores the names upper-cased, sorted and ended with "\r\n", with the new file
  // appearing once.
  EXPECT_EQ(lireTout(d + "/dir"), "A.TXT\r\nB.PAR\r\nNOUVEAU.PAR\r\nPREMIER.PAR\r\n");
  // Later files are appended; a second key or a second report adds nothing.
  ASSERT_TRUE(qv::EcrireCle("S", "K", "v", d + "/autre.par"));
  ASSERT_TRUE(qv::EcrireCle("S", "K2", "v", d + "/autre.par"));
  ASSERT_TRUE(qv::NoterCreationFichier(d + "/AUTRE.PAR"));
  // Names added later go to the end in the order they arrive, not sorted. A second key in the same
  // file, or reporting the upper-cased name, does not add a duplicate.
  EXPECT_EQ(lireTout(d + "/dir"), "A.TXT\r\nB.PAR\r\nNOUVEAU.PAR\r\nPREMIER.PAR\r\nAUTRE.PAR\r\n");
  // Deletion through the interface directory removes the name.
  ASSERT_TRUE(qv::SupprimerInterface("b.par"));
  EXPECT_EQ(lireTout(d + "/dir"), "A.TXT\r\nNOUVEAU.PAR\r\nPREMIER.PAR\r\nAUTRE.PAR\r\n");

  // Listings use the index once it exists: a file created behind the
  // module's back is not seen.
  creerFichier(d + "/cache.par");
  // With the index on, the listing comes from the index in index order and upper-cased, filtered
  // by the pattern. cache.par, created outside the module, is missing.
  EXPECT_EQ(qv::ListerFichiersDossier(d, "*.par"),
            (std::vector<std::string>{"NOUVEAU.PAR", "PREMIER.PAR", "AUTRE.PAR"}));
  regler("Paramètres"_w, "Dir_files", "N");
  // With the index off, the real folder is listed with names in their own case, ordered without
  // regard to case.
  EXPECT_EQ(qv::ListerFichiersDossier(d, "*.par"),
            (std::vector<std::string>{"autre.par", "cache.par", "Nouveau.par", "premier.par"}));
  EXPECT_TRUE(ui_.boites.empty());
}

TEST_F(Config, IndexDirEnEchec) {
  const std::string d = base_ + "/dossier";
  // A folder sits where the index file should go, so the index cannot be written.
  fs::create_directories(d + "/dir");  // a folder where the index should be
  regler("Paramètres"_w, "Dir_files", "O");
  EXPECT_TRUE(qv::EcrireCle("S", "K", "v", d + "/a.par"));  // the key itself is written
  // The failure shows exactly one error box, yet the key write still reports success. A later
  // removal from the index then returns false.
  ASSERT_EQ(ui_.boites.size(), 1u);
  EXPECT_EQ(ui_.boites[0].texte, "Fichier dir");
  EXPECT_EQ(ui_.boites[0].titre, "Erreur interne");
  EXPECT_EQ(ui_.boites[0].style & plat::kMaskIcone, plat::MB_ICONERROR);
  EXPECT_FALSE(qv::NoterSuppressionFichier(d + "/a.par"));
}

// ---- SESAM-Vitale -----------------------------------------------------------------------

TEST_F(Config, SesamSansInstallation) {
  // Without any installation, the sesam.ini in the Windows folder is read.
  creerFichier(base_ + "/win/sesam.ini",
               "[COMMUN]\r\nRepertoireTable=%ProgramFiles%\\santesocial\\ssv\r\n"
               "RepertoireTravail=%ALLUSERSPROFILE%\\adm %ALLUSERSPROFILE%\r\n"
               "Autre=%WINDIR%\\x\r\n");
  // Resolution finds neither folder and creates no santesocial tree.
  qv::RepertoiresSesam r = qv::ResoudreRepertoiresSesam();
  EXPECT_EQ(r.api, "");
  EXPECT_EQ(r.apiConf, "");
  EXPECT_FALSE(fs::exists(home_ + "/santesocial"));
  EXPECT_EQ(qv::LireSesam("COMMUN", "RepertoireTable", "", qv::kCheminMax),
            "%ProgramFiles%\\santesocial\\ssv");
  // Only a variable at the start of the value is expanded, here to home_. A later
  // %ALLUSERSPROFILE%, %ProgramFiles% and %WINDIR% stay as written.
  EXPECT_EQ(qv::LireSesam("COMMUN", "RepertoireTravail", "", qv::kCheminMax),
            home_ + "\\adm %ALLUSERSPROFILE%");
  EXPECT_EQ(qv::LireSesam("COMMUN", "Autre", "", qv::kCheminMax), "%WINDIR%\\x");
  EXPECT_EQ(qv::LireSesam("COMMUN", "Absente", "def", qv::kCheminMax), "def");
}

TEST_F(Config, SesamInstallationStandard) {
  const std::string lib = base_ + "/substituts";
  fs::create_directories(lib);
  // $QUORVANE_SESAM_DIR gives the library root, and the version setting picks the configuration
  // folder under home_/santesocial/fsv.
  setenv("QUORVANE_SESAM_DIR", lib.c_str(), 1);
  regler("SESAM-Vitale", "Version", "1.40.14");
  const std::string conf = home_ + "/santesocial/fsv/1.40.14";

  // Resolution creates the lib, ssv, srt and sts folders under the library root, and conf, adm and
  // srt under the version folder. It writes their paths into conf/sesam.ini along with the SSV
  // keys read back below.
  qv::RepertoiresSesam r = qv::ResoudreRepertoiresSesam();
  EXPECT_EQ(r.api, lib);
  EXPECT_EQ(r.apiConf, conf + "/conf");
  for (const std::string& d : {lib + "/lib", lib + "/ssv", lib + "/srt", lib + "/sts",
                               conf + "/conf", conf + "/adm", conf + "/srt"}) {
    SCOPED_TRACE(d);
    EXPECT_TRUE(fs::is_directory(d));
  }
  const std::string ini = conf + "/conf/sesam.ini";
  EXPECT_EQ(plat::lireProfil(ini, "COMMUN", "RepertoireTravail", "", 300), conf + "/adm");
  EXPECT_EQ(plat::lireProfil(ini, "SSV", "RepertoireTable", "", 300), lib + "/ssv");
  EXPECT_EQ(plat::lireProfil(ini, "SRT", "RepertoireModification", "", 300), conf + "/srt");
  EXPECT_EQ(plat::lireProfil(ini, "STS", "RepertoireTable", "", 300), lib + "/sts");
  EXPECT_EQ(qv::LireSesam("SSV", "tempoexclusivite", "", 16), "500");
  EXPECT_EQ(qv::LireSesam("SSV", "repetitionexclusivite", "", 16), "10");

  std::string err;
  // With an installation, %ProgramFiles(x86)% expands to the library root.
  ASSERT_TRUE(plat::ecrireProfil(ini, "X", "Chemin", "%ProgramFiles(x86)%\\lib", &err));
  EXPECT_EQ(qv::LireSesam("X", "Chemin", "", qv::kCheminMax), lib + "\\lib");

  // Without SRT and STS, their folders and keys are not made.
  fs::remove_all(conf);
  regler("Paramètres"_w, "SRT_lib", "N");
  regler("Paramètres"_w, "STS_lib", "n");
  qv::ResoudreRepertoiresSesam();
  EXPECT_FALSE(fs::exists(conf + "/srt"));
  EXPECT_FALSE(plat::chercherProfil(ini, "SRT", "RepertoireTable"));
  EXPECT_FALSE(plat::chercherProfil(ini, "STS", "RepertoireTable"));
}

TEST_F(Config, SesamModeEmbarque) {
  // A library file under home_/lib makes home_ serve as both the API and the configuration folder.
  creerFichier(home_ + "/lib/libssvw32.so");
  qv::RepertoiresSesam r = qv::ResoudreRepertoiresSesam();
  EXPECT_EQ(r.api, home_);
  EXPECT_EQ(r.apiConf, home_);
  // In this mode the directory keys are written into the module's own configuration file.
  const std::string cfg = qv::FichierConfig();
  EXPECT_EQ(plat::lireProfil(cfg, "COMMUN", "RepertoireTravail", "", 300), home_ + "/Simu");
  EXPECT_EQ(plat::lireProfil(cfg, "MGC", "RepertoireConfigTrace", "", 300), home_ + "/Tables");
  EXPECT_EQ(plat::lireProfil(cfg, "SRT", "RepertoireTable", "", 300), home_ + "/Tables");
  // No "sesam.ini" in the module's folder: the configuration file serves.
  EXPECT_EQ(qv::LireSesam("SSV", "tempoexclusivite", "", 16), "500");
}

TEST_F(Config, SesamReglagesExplicites) {
  // The backslashes and trailing separator are normalised away, and APIConf takes the API folder
  // when unset.
  regler("Répertoires"_w, "API", base_ + "\\api\\");
  qv::RepertoiresSesam r = qv::ResoudreRepertoiresSesam();
  EXPECT_EQ(r.api, base_ + "/api");
  EXPECT_EQ(r.apiConf, base_ + "/api");  // APIConf defaults to API
  regler("Répertoires"_w, "APIConf", base_ + "/conf");
  // LireSesam reads Quorvane.ini in the APIConf folder until a sesam.ini appears there, which then
  // takes precedence.
  creerFichier(base_ + "/conf/Quorvane.ini", "[S]\r\nK=du fichier de configuration\r\n");
  EXPECT_EQ(qv::LireSesam("S", "K", "", 64), "du fichier de configuration");
  creerFichier(base_ + "/conf/sesam.ini", "[S]\r\nK=de sesam.ini\r\n");
  EXPECT_EQ(qv::LireSesam("S", "K", "", 64), "de sesam.ini");
}

// ---- Date of the day ----------------------------------------------------------------------

TEST_F(Config, DateDuJour) {
  struct Cas {
    const char* id;
    std::optional<std::string> valeur;
    std::string attendu;
  };
  const std::string aujourdhui = "20260102";
  // Accepted forms are eight digits, or day/month with a two- or four-digit year. Two-digit years
  // up to 49 go to the 2000s and 50 onward to the 1900s. Impossible days, such as a 29 February
  // outside a leap year (1900 included), month 13 or day 0, fall back to the clock's day. So do
  // other separators, text and wrong lengths.
  const Cas cas[] = {
      {"absent", std::nullopt, aujourdhui},         {"vide", "", aujourdhui},
      {"AAAAMMJJ", "20250315", "20250315"},         {"JJ/MM/AA", "15/03/25", "20250315"},
      {"JJ/MM/AAAA", "15/03/1999", "19990315"},     {"pivot-49", "01/01/49", "20490101"},
      {"pivot-50", "01/01/50", "19500101"},         {"bissextile", "29/02/2024", "20240229"},
      {"non-bissextile", "29/02/2023", aujourdhui}, {"siecle", "29/02/1900", aujourdhui},
      {"30-fevrier", "20250230", aujourdhui},       {"mois-13", "20251301", aujourdhui},
      {"jour-0", "00/03/2025", aujourdhui},         {"texte", "demain", aujourdhui},
      {"tirets", "15-03-2025", aujourdhui},         {"trop-court", "2025031", aujourdhui},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    std::string err;
    // The key is deleted first so that the absent-key row really has no key.
    ASSERT_TRUE(plat::supprimerCleProfil(qv::FichierConfig(), "Paramètres"_w, "Date_du_jour", &err))
        << err;
    if (c.valeur) regler("Paramètres"_w, "Date_du_jour", *c.valeur);
    EXPECT_EQ(qv::DateDuJour(), c.attendu);
  }
}

// ---- Trace of the directories ---------------------------------------------------------------

TEST_F(Config, RepertoiresPourTrace) {
  // Creating home_/PS lets the PS line resolve to it instead of the interface folder.
  fs::create_directories(home_ + "/PS");
  // Returns label/value pairs in a fixed order of 18. The values are resolved the same way as the
  // working folders.
  auto lignes = qv::RepertoiresPourTrace();
  const std::string_view libelles[] = {
      "Fichier de configuration : ", "Répertoire Interface : "_w,   "Répertoire Paramètres : "_w,
      "Répertoire Tables : "_w,      "Répertoire Simulation : "_w,  "Répertoire PS : "_w,
      "Répertoire CV : "_w,          "Répertoire Types : "_w,       "Répertoire MAJ : "_w,
      "Répertoire Pages : "_w,       "Répertoire Certificats : "_w, "Répertoire FSE : "_w,
      "Répertoire Lots : "_w,        "Répertoire Fichiers : "_w,    "Répertoire ARL : "_w,
      "Répertoire PJ SCanORdo : "_w, "Répertoire API SV : "_w,      "Répertoire Conf. API SV : "_w,
  };
  ASSERT_EQ(lignes.size(), std::size(libelles));
  for (std::size_t i = 0; i < std::size(libelles); ++i) EXPECT_EQ(lignes[i].first, libelles[i]);
  EXPECT_EQ(lignes[0].second, home_ + "/Quorvane.ini");
  EXPECT_EQ(lignes[1].second, home_);
  EXPECT_EQ(lignes[4].second, home_ + "/Simu");
  EXPECT_EQ(lignes[5].second, home_ + "/PS");
  // Missing folders resolve as RepertoireTravail would. CV gives the interface folder, Fichiers
  // its "B2" default, and the API line is empty with no SESAM installation.
  EXPECT_EQ(lignes[6].second, home_);  // CV missing: the interface directory
  EXPECT_EQ(lignes[13].second, home_ + "/B2");
  EXPECT_EQ(lignes[16].second, "");
  // Nothing was written or created.
  EXPECT_FALSE(fs::exists(home_ + "/Quorvane.ini"));
}

}  // namespace
