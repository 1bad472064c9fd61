// Tests of the tarification rules: one table of cases per branch, each an
// act, the small invoice before it, the table lines that matter, and what
// the engine decides (accepted, refused with its exact message, forced,
// warned).
#include "invoicing/regles.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/config.h"
#include "core/interaction.h"
#include "exchange/erreurs.h"
#include "invoicing/actes.h"
#include "invoicing/prix.h"
#include "invoicing/tables.h"
#include "invoicing/tarification.h"
#include "invoicing/tarification_module.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "platform/texte.h"
#include "sesam/bibliotheques.h"
#include "tests/invoicing/acte_cas.h"
#include "tests/invoicing/facture_fixture.h"

namespace qv {
namespace {

using namespace plat::litteraux;
namespace fs = std::filesystem;

// Demo data under the source tree; each case copies its "Tables" directory into the working
// directory, and SRT cases also copy the whole tree as the simulation directory.
const std::string kDemo = std::string(QV_SOURCE_DIR) + "/data/demo";

// The four outcomes `Controler` checks. Acceptee means accepted with no message, Refusee means
// refused with an exact first message, Forcee means accepted with the forcing record, and Avertie
// means accepted with the given message among the messages.
enum class Issue { Acceptee, Refusee, Forcee, Avertie };

using qvtest::ActeCas;

// One row of a test table. Rows are built by aggregate initialisation, so the member order fixes
// the position of each value: id, acts, outcome, message, tables, settings, retouch, answer, SRT.
// Trailing members may be left out.
struct Cas {
  std::string id;
  std::vector<ActeCas> actes;  // the last one is checked
  Issue attendu;
  std::string message;  // the first refusal, or the warning shown
  // Each pair names a file without its extension and gives its whole content. For example
  // {"Table7", "C,1,...\r\n"} overwrites Tables/Table7.tab in the working copy, and an empty
  // string leaves the file empty.
  std::vector<std::pair<std::string, std::string>> tables;    // lines replacing the demo's
  std::vector<std::pair<std::string, std::string>> reglages;  // "Section/Key", value
  // Runs on the invoice buffer after every act has been added, but before the last act is priced
  // and checked.
  std::function<void(TamponSsv&)> retoucher;                  // once the acts are in
  // Answer given to every question the rules engine asks through the dialogue.
  bool reponse = false;                                       // to a question
  // Only when set does `Verifier` point QUORVANE_SIMU_DIR at a fresh copy of the demo and load the
  // library. Without it, CCAM acts meet an unavailable library.
  bool srt = false;  // the substitute SRT library loaded, with the demo data
};

// Sets field |n| of the first group |g| of the invoice.
std::function<void(TamponSsv&)> Champ(uint16_t g, int n, std::string v) {
  // Always writes occurrence 1. The lambda captures by value, so the strings outlive the call that
  // built it. A failed ASSERT returns only from the lambda, but it still fails the test.
  return [=](TamponSsv& t) { ASSERT_EQ(DefinirChamp(t, g, 1, n, v), Edition::Faite); };
}

// Sets field |n| of group 1600 of act |acte|.
std::function<void(TamponSsv&)> ChampActe(int acte, int n, std::string v) {
  // The occurrence is the act's rank, counted from 1, so ChampActe(1, 7, "7") edits the first
  // act's field 7.
  return [=](TamponSsv& t) { ASSERT_EQ(DefinirChamp(t, kGroupeActe, acte, n, v), Edition::Faite); };
}

// Adds group |g| with |champs| at the end of the invoice.
std::function<void(TamponSsv&)> Groupe(uint16_t g, std::vector<std::string> champs) {
  // Creates the group, then fills it field by field. An empty string in |champs| leaves that field
  // as created.
  return [=](TamponSsv& t) {
    ASSERT_EQ(CreerGroupe(t, g, static_cast<int>(champs.size())), Edition::Faite);
    // If the group already existed, the new copy is its second occurrence, and the fields are
    // written there rather than over the first.
    const int occ = GroupeExiste(t.octets, g, 2) ? 2 : 1;
    for (std::size_t i = 0; i < champs.size(); ++i) {
      if (champs[i].empty()) continue;
      ASSERT_EQ(DefinirChamp(t, g, occ, static_cast<int>(i) + 1, champs[i]), Edition::Faite);
    }
  };
}

// A "Regles" line for specialty |specialite| with columns |cols| on.
std::string LigneRegles(const std::string& specialite, std::vector<int> cols) {
  // Builds the specialty followed by exactly 40 flags, "1" where the column is listed. For
  // example, LigneRegles("01", {1, 5}) gives "01,1,0,0,0,1,0,...,0" with 35 zeros after the fifth
  // flag. An empty list turns every column off.
  std::string l = specialite;
  for (int k = 1; k <= 40; ++k)
    l += std::find(cols.begin(), cols.end(), k) != cols.end() ? ",1" : ",0";
  return l;
}

// Each test rebuilds its invoice and working tables through the fixture. `TearDown` undoes the
// process-wide state the cases set, so the order of tests does not matter.
class Regles : public ::testing::Test {
 protected:
  // Uninstalls the tarification, empties the table cache, resets the libraries and removes the
  // simulation directory variable. Without this, an SRT case or a module test would leak its
  // library or its pricing into the next test.
  void TearDown() override {
    InstallerTarification(nullptr);
    ViderCacheTables();
    ReinitialiserBibliotheques();
    ::unsetenv("QUORVANE_SIMU_DIR");
  }

  // The invoice of |c| built, its last act checked by the rows of |ccam|.
  VerdictRegles Verifier(const Cas& c, std::vector<std::string>* vus) {
    // A default verdict is returned when the invoice ends up with no act, and `Controler` then
    // judges that verdict like any other.
    VerdictRegles v;
    EXPECT_TRUE(f_.creer("qv_regles"));
    // The cache is emptied before the tables are rewritten, so the engine reads this case's files
    // and not a previous case's.
    ViderCacheTables();
    std::error_code ec;
    // Copying with overwrite restores every table a previous case replaced, before this case's own
    // lines are written.
    const std::string tables = RepertoireTravail("Tables");
    fs::create_directories(tables, ec);
    fs::copy(kDemo + "/Tables", tables,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    EXPECT_FALSE(ec) << ec.message();
    for (const auto& [nom, lignes] : c.tables)
      EXPECT_TRUE(plat::remplacerFichier(tables + "/" + nom + ".tab", lignes));
    // A fixed current day keeps the age and date rules stable. The "810-jours" and "811-jours"
    // cases sit one day apart, either side of the limit counted back from this day.
    EXPECT_TRUE(EcrireCle("Paramètres"_w, "Date_du_jour", "20261215"));
    // List of the codes the practitioner may bill. Acts outside it meet a different refusal from
    // the one a case means to test.
    EXPECT_TRUE(EcrireCle("PS", "Liste_code",
                          "C+CS+V+K+ID+IK+HN+MD+PAV+CCAM+CCE+DHT+ZZ+SPR+ATL+KFA+KC+MTC+KCC+FTN+"
                          "MNP+AMI+FDA+PRO+B+PB+PA"));
    // Each key is split at its first '/', so "Forcage/P2102" writes key P2102 in section Forcage.
    for (const auto& [cle, valeur] : c.reglages) {
      std::size_t b = cle.find('/');
      EXPECT_TRUE(EcrireCle(cle.substr(0, b), cle.substr(b + 1), valeur));
    }
    // Libraries are reset before the optional SRT load, so a library loaded by an earlier case
    // does not carry over.
    ReinitialiserBibliotheques();
    // The whole demo is copied because the library reads its repository from the simulation
    // directory. `ccamObligatoire` edits a rule file in that copy.
    if (c.srt) {
      const std::string simu = f_.chemin() + "/simu";
      fs::copy(kDemo, simu, fs::copy_options::recursive, ec);
      ::setenv("QUORVANE_SIMU_DIR", simu.c_str(), 1);
      std::string err;
      EXPECT_TRUE(Bibliotheque(IdBibliotheque::Srt).charger(QV_SUBSTITUTE_DIR, &err)) << err;
    }
    Refus r;
    EXPECT_EQ(CreerFacture("", &r), 0) << r.message;
    // No tarification is installed while the acts are added; the last act is priced explicitly
    // below instead. `PassageParLeModule` covers adding with the module's pricing.
    InstallerTarification(nullptr);
    // Every question raised while adding an act is answered yes, so adding never stops on a
    // question.
    auto oui = [](std::string_view, std::string_view) { return true; };
    for (const ActeCas& a : c.actes) {
      // "999" is passed to `qvtest::Items` alongside each case act.
      EXPECT_EQ(AjouterActe(qvtest::Items(a, "999"), oui, &r), 0) << r.message;
    }
    TamponSsv& t = g_facture.tampon;
    if (c.retoucher) c.retoucher(t);
    VueFacture vue;
    EXPECT_TRUE(LireVueFacture(t.octets, &vue));
    // An invoice with no act has nothing to check.
    if (vue.actes.empty()) return v;
    // The act priced first, as adding it does: its tariff is in 1600 field 10.
    const ActeFacture& dernier = vue.actes.back();
    std::vector<MessagePrix> messages;
    std::string m;
    (void)TarifierActeFacture(t, dernier.numero, dernier.detail, ReglagesPrix{}, &messages, &m);
    EXPECT_TRUE(LireVueFacture(t.octets, &vue));
    DialogueRegles d;
    // Silent: the engine reports through the three callbacks below rather than showing anything,
    // and each callback appends one line to |vus|.
    d.silencieux = true;
    const bool reponse = c.reponse;
    // Questions are logged with a "? " prefix and answered with the case's `reponse`. Returning
    // true tells the engine that an answer was given.
    d.demander = [reponse, vus](std::string_view q, std::string_view, bool* o) {
      vus->push_back("? " + std::string(q));
      *o = reponse;
      return true;
    };
    // Records questions the engine settles itself, with the answer it took, as "Title -> Oui:
    // question".
    d.noter = [vus](std::string_view q, std::string_view titre, bool o) {
      vus->push_back(std::string(titre) + (o ? " -> Oui" : " -> Non") + ": " + std::string(q));
    };
    // Each report becomes "A code title: message" for a warning or "E code title: message" for an
    // error.
    d.signaler = [vus](std::string_view msg, std::string_view titre, uint16_t code, bool av) {
      vus->push_back(std::string(av ? "A " : "E ") + std::to_string(code) + " " +
                     std::string(titre) + ": " + std::string(msg));
    };
    // Only the last act is checked, against the whole invoice view, so earlier acts serve as
    // context for rules such as chronology or incompatibility.
    return VerifierActeRegles(vue, static_cast<int>(vue.actes.size()) - 1, d);
  }

  // Runs every case in order, each under its id. The dialogue journal is joined into one text and
  // attached to every failed expectation, so a failure shows what the engine asked and reported.
  void Controler(const std::vector<Cas>& cas) {
    for (const Cas& c : cas) {
      SCOPED_TRACE(c.id);
      std::vector<std::string> vus;
      VerdictRegles v = Verifier(c, &vus);
      std::string journal;
      for (const std::string& l : vus) journal += l + "\n";
      switch (c.attendu) {
        case Issue::Acceptee:
          EXPECT_TRUE(v.accepte) << journal;
          // Acceptance alone is not enough: a warning would also leave `accepte` true, so the
          // message list must be empty.
          EXPECT_TRUE(v.messages.empty()) << journal;
          break;
        case Issue::Refusee:
          EXPECT_FALSE(v.accepte) << journal;
          // Only the first message is compared, exactly, including its bracketed act rank and any
          // forcible suffix.
          EXPECT_EQ(v.premierMessage, c.message) << journal;
          break;
        case Issue::Forcee:
          EXPECT_TRUE(v.accepte) << journal;
          // A forced rule is accepted, so it is told apart from a plain acceptance by the forcing
          // record in `enregistrements`.
          EXPECT_NE(
              std::find(v.enregistrements.begin(), v.enregistrements.end(), kEnregistrementForce),
              v.enregistrements.end())
              << journal;
          break;
        case Issue::Avertie:
          EXPECT_TRUE(v.accepte) << journal;
          // A warning may come with other messages; it is enough that the expected text is one of
          // them.
          EXPECT_NE(std::find(v.messages.begin(), v.messages.end(), c.message), v.messages.end())
              << journal;
          break;
      }
    }
  }

  qvtest::FixtureFacture f_;
};

// Every rule code of the general branch once, and the engine's own cases.
TEST_F(Regles, BrancheGenerale) {
  // Rows of the "Regles" table built with `LigneRegles`. Cases that need a column replace the
  // demo's "Regles" file with one of these.
  const std::string base = LigneRegles(
      "01", {1, 2, 3, 9, 12, 13, 14, 17, 18, 19, 20, 21, 23, 24, 25, 26, 27, 28, 29, 37});
  const std::string avecPrescription =
      LigneRegles("01", {1, 2, 3, 5, 6, 8, 9, 12, 13, 14, 17, 18, 19, 20, 21});
  // Suffix added to refusals that a forcing can lift. The same rule text appears with it in one
  // case and without it in another: the prescription refusal is forcible in
  // "8454-prescription-exigee" but not in "8455-sans-prescripteur".
  const std::string forcable = plat::chaine(kSuffixeForcable);
  const std::string inconnu = plat::chaine(
      "Le code d'acte spécifié n'est actuellement pas répertorié. [1]\nEn cas de besoin "
      "impératif et à titre provisoire,\nil est possible d'inclure un nouveau code en éditant "
      "les tables 1 à 7.\n--> Utiliser l'éditeur de nouvel acte."_w);
  const std::string specialite =
      plat::chaine("Acte incompatible avec la spécialité du praticien [1]"_w) + forcable;
  const std::string utilisateur =
      plat::chaine("Acte défini par l'utilisateur et faisant l'objet d'un forçage [1]"_w);
  const std::string qualite =
      plat::chaine("Acte incompatible avec la qualité du bénéficiaire [1]"_w) + forcable;
  const std::string prescription = plat::chaine("Prescription nécessaire [1]"_w);
  const std::string cle = plat::chaine("Clé du numéro de prescripteur incorrecte [2]"_w);
  const std::string dep = plat::chaine("DEP nécessaire [1]"_w);
  const std::string agrement =
      plat::chaine("Numéro d'agrément d'appareil manquant pour ce Forfait Technique [1]"_w);
  const std::string mtc = plat::chaine("Actes MTC et KCC avec coefficients non égaux [2]"_w);
  const std::string enTete =
      plat::chaine("Indemnité de déplacement incorrectement positionnée dans la facture [1]"_w);
  const std::string nonPermis =
      plat::chaine(
          "Indemnité de déplacement incompatible avec la prestation, ou bien ordre des actes "
          "inadéquat [2]"_w) +
      forcable;
  const std::string horsDomicile =
      plat::chaine("Indemnité de déplacement incompatible avec le lieu d'exécution [2]"_w);
  const std::string fHorsDomicile =
      plat::chaine("Qualificatif de dépense incompatible avec le lieu d'exécution [1]"_w);
  const std::string majoration = plat::chaine("Majoration non autorisée [1]"_w) + forcable;
  const std::string deuxieme = plat::chaine("Deuxième majoration non autorisée [2]"_w);
  const std::string urgence = plat::chaine("Majoration d'urgence non autorisée [1]"_w) + forcable;
  const std::string prevention =
      plat::chaine("Majoration non autorisée dans le cadre d'un dispositif de prévention [1]"_w);
  const std::string dimanche =
      plat::chaine("Majoration de dimanche ou jour férié non valide [1]"_w) + forcable;
  const std::string qualificatif =
      plat::chaine("Qualificatif de la dépense incorrect pour cet acte [1]"_w) + forcable;
  const std::string cmu = plat::chaine("Acte réservé aux bénéficiaires de la CMU-C [1]"_w);
  const std::string associes = plat::chaine("Actes devant être obligatoirement associés [1]"_w);
  const std::string depassement = plat::chaine(
      "Montant des honoraires incorrect par rapport au contexte PS et/ou Bénéficiaire des "
      "Soins [1]"_w);
  const std::string fin = plat::chaine(
      "Code prestation ne pouvant être saisi directement (utiliser les codes fins) [1]"_w);
  // Plain literal while its neighbours go through `plat::chaine`; the engine's text is compared
  // exactly as written here.
  const std::string ancien =
      "Date des soins incompatible avec celle de la facture, car trop ancienne [1]";
  const std::string chronologie =
      plat::chaine("Chronologie des dates de soins non respectée [2]"_w);
  const std::string naissance =
      plat::chaine("Date des soins incompatible avec la date de naissance du bénéficiaire [1]"_w);
  const std::string nature = "Acte incompatible avec la nature d'assurance [1]" + forcable;
  const std::string coefficient = "Coefficient de l'acte incorrect [1]" + forcable;
  // Expected when "Regles" holds only a row for specialty "02", so the invoice's specialty has no
  // row.
  const std::string regles = plat::chaine("Réponse spec dans la table Regles [1]"_w);
  const std::string nonEvaluable = plat::chaine(
      "Règle non évaluable : table Table7 absente ou illisible (Qualificatif de la dépense "
      "incorrect pour cet acte) [1]"_w);

  // The SRT library's repository says that the code must now be coded in CCAM.
  auto ccamObligatoire = [](TamponSsv&) {
    const char* simu = ::getenv("QUORVANE_SIMU_DIR");
    ASSERT_NE(simu, nullptr);
    // The directory is set only for cases with `srt` on, so this retouch is used only with the
    // library loaded.
    ASSERT_TRUE(plat::remplacerFichier(std::string(simu) + "/SRT/regles/C-Ccam.txt",
                                       "0001: \"1\" \"C-Ccam\" \"Coder en CCAM\"\n"));
  };
  // Cases in `Cas` member order. For example {"accepte-avec-SRT", {{"C"}}, Issue::Acceptee, "",
  // {}, {}, nullptr, false, true} leaves the tables, settings and retouch empty, keeps the answer
  // false and loads SRT. Act entries give the code, then the date, fees, coefficient and further
  // items in `ActeCas` order.
  const std::vector<Cas> cas = {
      {"accepte", {{"C"}}, Issue::Acceptee, ""},
      {"accepte-avec-SRT", {{"C"}}, Issue::Acceptee, "", {}, {}, nullptr, false, true},
      {"8448-codage-CCAM-obligatoire",
       {{"C"}},
       Issue::Refusee,
       "Obligation de codage CCAM [1]",
       {},
       {},
       ccamObligatoire,
       false,
       true},
      {"8498-code-fin", {{"CCE"}}, Issue::Refusee, fin, {{"Table2", "01,CCE\r\n"}}},
      {"8449-inconnu-arrete", {{"ZZ"}}, Issue::Refusee, inconnu},
      {"8450-hors-specialite",
       {{"SPR", "09/12/2026", "0"}},
       Issue::Refusee,
       specialite,
       {{"Table1", "SPR,x,0\r\n"}}},
      {"8450-force-par-la-configuration",
       {{"SPR", "09/12/2026", "0"}},
       Issue::Forcee,
       "",
       {{"Table1", "SPR,x,0\r\n"}},
       {{"Forcage/P2102", "O"}}},
      {"65-defini-par-l-utilisateur",
       {{"C"}},
       Issue::Avertie,
       utilisateur,
       {{"Table1", "C,Consultation,1\r\n"}}},
      {"67-classe-C", {{"C"}}, Issue::Forcee, "", {{"Table4", "C,O,O,O,N,1,1,O,O,,,C\r\n"}}},
      {"8451-qualite", {{"C"}}, Issue::Refusee, qualite, {{"Table3", "C,0,1\r\n"}}},
      {"8452-nature", {{"C"}}, Issue::Refusee, nature, {{"Table4", "C,N,O,O,N,1,1,O,O,,,N\r\n"}}},
      {"8454-prescription-exigee",
       {{"C"}},
       Issue::Refusee,
       prescription + forcable,
       {{"Regles", LigneRegles("01", {1, 5})}, {"Table4", "C,O,O,O,O,1,1,O,O,,,N\r\n"}}},
      {"8455-sans-prescripteur",
       {{"C"}},
       Issue::Refusee,
       prescription,
       {{"Regles", LigneRegles("01", {1, 6})}}},
      {"8457-cle-prescripteur",
       {{"C"}, {"C"}},
       Issue::Refusee,
       cle,
       {{"Regles", avecPrescription}},
       {},
       Groupe(1211, {"12345678", "9", "20261201", "", "", "", ""})},
      {"8457-cle-juste",
       {{"C"}},
       Issue::Acceptee,
       "",
       {{"Regles", avecPrescription}},
       {},
       Groupe(1211, {"12345678", "2", "20261201", "", "", "", ""})},
      {"8464-coefficient", {{"K", "09/12/2026", "800,00", "300"}}, Issue::Refusee, coefficient},
      {"8465-DEP-necessaire",
       {{"K", "09/12/2026", "115,20", "60"}},
       Issue::Refusee,
       dep,
       {},
       {},
       nullptr,
       true},
      {"8465-DEP-non-necessaire", {{"K", "09/12/2026", "115,20", "60"}}, Issue::Acceptee, ""},
      {"8466-forfait-sans-agrement",
       {{"FTN"}},
       Issue::Refusee,
       agrement,
       {{"Table2", "01,FTN\r\n"}, {"Table1", "FTN,x,0\r\n"}}},
      {"8467-KFA",
       {{"KC", "09/12/2026", "10,00", "40"}, {"KFA"}},
       Issue::Refusee,
       "Forfaits KFA ou KFB incompatibles [2]",
       {{"Table2", "01,KC-KFA\r\n"}, {"Table1", "KC,x,0\r\nKFA,x,0\r\n"}}},
      {"8468-MTC-KCC",
       {{"KCC", "09/12/2026", "10,00", "10"}, {"MTC", "09/12/2026", "10,00", "20"}},
       Issue::Refusee,
       mtc,
       {{"Table2", "01,KCC-MTC\r\n"}, {"Table1", "KCC,x,0\r\nMTC,x,0\r\n"}}},
      {"8469-deplacement-en-tete", {{"ID", "09/12/2026", "3,50"}}, Issue::Refusee, enTete},
      {"8470-deplacement-non-permis",
       {{"C", "09/12/2026", "26,50", "1", "", "O"}, {"ID", "09/12/2026", "3,50"}},
       Issue::Refusee,
       nonPermis,
       {{"Table4", "C,O,O,O,N,1,1,N,O,,,N\r\n"}}},
      {"8471-deplacement-hors-domicile",
       {{"C"}, {"ID", "09/12/2026", "3,50"}},
       Issue::Refusee,
       horsDomicile},
      {"8472-qualificatif-F-hors-domicile",
       {{"C", "09/12/2026", "26,50", "1", "F"}},
       Issue::Refusee,
       fHorsDomicile,
       {{"Regles", LigneRegles("24", {1})}, {"Table2", "24,C\r\n"}},
       {},
       Champ(kGroupeProfessionnel, 6, "24")},
      {"8473-majoration",
       {{"C", "09/12/2026", "61,50", "1", "", "", "O"}},
       Issue::Refusee,
       majoration,
       {{"Table4", "C,O,O,O,N,1,1,O,N,,,N\r\n"}}},
      {"8480-deuxieme-majoration",
       {{"K", "09/12/2026", "19,20", "10", "", "", "O"},
        {"K", "09/12/2026", "19,20", "10", "", "", "O"}},
       Issue::Refusee,
       deuxieme},
      {"8481-urgence",
       {{"K", "09/12/2026", "42,20", "10", "", "", "", "O"}},
       Issue::Refusee,
       urgence},
      {"8482-prevention",
       {{"C", "13/12/2026", "45,56", "1", "", "", "", "", "O"}},
       Issue::Refusee,
       prevention,
       {},
       {},
       ChampActe(1, 7, "7")},
      {"8483-dimanche-un-mercredi",
       {{"C", "09/12/2026", "45,56", "1", "", "", "", "", "O"}},
       Issue::Refusee,
       dimanche},
      {"8483-jour-ferie-local-accepte",
       {{"C", "09/12/2026", "45,56", "1", "", "", "", "", "O"}},
       Issue::Acceptee,
       "",
       {},
       {},
       nullptr,
       true},
      {"8483-jour-ferie-de-la-table",
       {{"C", "11/11/2026", "45,56", "1", "", "", "", "", "O"}},
       Issue::Acceptee,
       ""},
      {"8485-qualificatif",
       {{"C", "09/12/2026", "26,50", "1", "E"}},
       Issue::Refusee,
       qualificatif,
       {{"Table7", "C,1,1,0,1,1,1,1,1,1\r\n"}}},
      {"8485-force-P2125",
       {{"C", "09/12/2026", "26,50", "1", "E"}},
       Issue::Forcee,
       "",
       {{"Table7", "C,1,1,0,1,1,1,1,1,1\r\n"}},
       {{"Forcage/P2125", "O"}}},
      {"8486-CMU", {{"C"}}, Issue::Refusee, cmu, {{"TableCMU", "C,1\r\n"}}},
      {"8487-associations", {{"MD", "09/12/2026", "10,00"}}, Issue::Refusee, associes},
      {"8488-incompatibles",
       {{"K", "09/12/2026", "19,20", "10"}, {"C"}},
       Issue::Refusee,
       "Actes incompatibles entre eux [2]",
       {{"Table12b", "C,K\r\n"}}},
      {"8489-contrat-tarifaire",
       {{"C"}},
       Issue::Refusee,
       "Code prestation incompatible avec le contrat tarifaire du PS [1]\n\nContexte PSBS : 1001",
       {{"Table2b", "C,2001\r\n"}}},
      {"8496-depassement", {{"K", "09/12/2026", "12,00"}}, Issue::Refusee, depassement},
      {"8496-qualificatif-D", {{"K", "09/12/2026", "12,00", "1", "D"}}, Issue::Acceptee, ""},
      {"810-jours", {{"C", "26/09/2024"}}, Issue::Acceptee, ""},
      {"811-jours", {{"C", "25/09/2024"}}, Issue::Refusee, ancien},
      {"chronologie", {{"C"}, {"C", "08/12/2026"}}, Issue::Refusee, chronologie},
      // An agreement given before the care, without a prescription: its date
      // precedes the invoice's, as every prior agreement's does.
      {"DEP-sans-prescription",
       {{"C"}},
       Issue::Acceptee,
       "",
       {},
       {},
       Groupe(1840, {"1", "4", "20261201", ""})},
      // With a prescription the agreement follows it.
      {"DEP-apres-la-prescription",
       {{"C"}},
       Issue::Acceptee,
       "",
       {},
       {},
       [](TamponSsv& t) {
         // The prescription group is added first, then the agreement, dated after the
         // prescription; the case passes.
         Groupe(1211, {"12345678", "2", "20261201", "", "", "", ""})(t);
         Groupe(1840, {"1", "4", "20261205", ""})(t);
       }},
      {"DEP-avant-la-prescription",
       {{"C"}},
       Issue::Refusee,
       "Date de DEP incompatible avec celle de la prescription [1]",
       {},
       {},
       [](TamponSsv& t) {
         // The agreement is dated before the prescription, which this case shows is refused.
         Groupe(1211, {"12345678", "2", "20261205", "", "", "", ""})(t);
         Groupe(1840, {"1", "4", "20261201", ""})(t);
       }},
      {"avant-la-naissance",
       {{"C"}},
       Issue::Refusee,
       naissance,
       {},
       {},
       Champ(kGroupeBeneficiaire, 4, "20261210")},
      {"coefficient-nul",
       {{"K", "09/12/2026", "0", "0"}},
       Issue::Refusee,
       "Coefficient ou Quantit\xE9 incorrect [1]",
       {{"Table4", "K,O,O,O,N,,,O,O,,,N\r\n"}}},
      {"specialite-sans-ligne-Regles",
       {{"C"}},
       Issue::Refusee,
       regles,
       {{"Regles", LigneRegles("02", {1})}}},
      {"table-absente-non-evaluable",
       {{"C", "09/12/2026", "26,50", "1", "E"}},
       Issue::Refusee,
       nonEvaluable,
       {{"Table7", ""}}},
      {"Regles-N-laisse-passer",
       {{"C", "09/12/2026", "26,50", "1", "E"}},
       Issue::Avertie,
       qualificatif,
       {{"Table7", "C,1,1,0,1,1,1,1,1,1\r\n"}},
       {{"FSE/R\xE8gles", "N"}}},
  };
  // A table that is not there: its file removed rather than emptied.
  std::vector<Cas> tous = cas;
  // A copy of the table is used because this case's retouch must replace the one in its row. The
  // row's empty "Table7" is still written first, then deleted after the acts are added. The cache
  // is emptied so the engine finds no file rather than reusing what was loaded.
  for (Cas& c : tous)
    if (c.id == "table-absente-non-evaluable")
      c.retoucher = [](TamponSsv&) {
        std::string e;
        EXPECT_TRUE(plat::supprimerFichier(RepertoireTravail("Tables") + "/Table7.tab", &e));
        ViderCacheTables();
      };
  // Runs every row, including the one with the replaced retouch.
  Controler(tous);
}

// Sets field |n| of group |g|'s occurrence |occ|.
std::function<void(TamponSsv&)> ChampOcc(uint16_t g, int occ, int n, std::string v) {
  // Like `Champ`, but for any occurrence. Product lines are edited through occurrence 1 of the
  // product group.
  return [=](TamponSsv& t) { ASSERT_EQ(DefinirChamp(t, g, occ, n, v), Edition::Faite); };
}

// The refined codes of a biology act: every message of the set once, and the
// biology half of the second-majoration rule.
TEST_F(Regles, CodesAffines) {
  // Only the refined-codes column is on, so the other general rules of this row stay off.
  const std::string regles = LigneRegles("01", {kColonneCodesAffines});
  // code: acts, coefficient B, incompatible, once a date, blood, DEP.
  const std::string affines =
      "1104,B,20,1105,,,\r\n1105,B,20,,,,\r\n1106,B,10,,U,,\r\n1107,B,20,,,,\r\n"
      "1108,B,20,,,S,\r\n1109,B,20,,,,O\r\n";
  const std::vector<std::pair<std::string, std::string>> t = {{"Regles", regles},
                                                              {"Affines", affines}};
  // Position of the act's count of refined codes inside the detail group, kept as text and turned
  // back into a number in the "nombre" retouch.
  const std::string nombrePos =
      std::to_string(PositionChamp(kGroupeDetailActe, RoleActe::Denombrement));
  // The default coefficient 40 matches two codes of 20 each, such as 1104 and 1107. The "somme-B"
  // case raises it to 50 against the same 20 + 20 = 40 and is refused.
  auto bio = [](std::string codes, std::string coefficient = "40") {
    // Qualifier "D": the fees of a letter without tariff are no overrun.
    ActeCas a{"B", "09/12/2026", "10,80", coefficient, "D"};
    a.codeAffine = std::move(codes);
    return a;
  };
  // Two night acts on one invoice give the second-majoration case; only the night item differs
  // from `bio`.
  auto nuit = [&](std::string codes) {
    ActeCas a = bio(std::move(codes));
    a.nuit = "O";
    return a;
  };
  auto ferie = [&](std::string codes) {
    ActeCas a = bio(std::move(codes));
    a.djf = "O";
    return a;
  };
  // Refined codes on an act that is not B: refused while the column is on.
  ActeCas avecCodesSurC{"C"};
  avecCodesSurC.codeAffine = "1104";
  const std::vector<Cas> cas = {
      {"accepte", {bio("1104-1107")}, Issue::Acceptee, "", t},
      {"B-sans-codes",
       {{"B", "09/12/2026", "10,80", "40", "D"}},
       Issue::Refusee,
       plat::chaine("Codage affiné incorrect ou illicite pour ce type d'acte [1]"_w),
       t},
      {"codes-sur-C",
       {avecCodesSurC},
       Issue::Refusee,
       plat::chaine("Codage affiné incorrect ou illicite pour ce type d'acte [1]"_w),
       t},
      {"inconnu",
       {bio("1104-9999")},
       Issue::Refusee,
       plat::chaine("Code affiné incorrect ou inexistant [1]"_w),
       t},
      {"incompatibles",
       {bio("1104-1105")},
       Issue::Refusee,
       "Codes incompatibles entre-eux ou non cumulables [1]",
       t},
      {"repete",
       {bio("1107-1107")},
       Issue::Refusee,
       "Codes incompatibles entre-eux ou non cumulables [1]",
       t},
      {"nombre",
       {bio("1104-1107")},
       Issue::Refusee,
       plat::chaine("Nombre de codes affinés incorrect [1]"_w),
       t,
       {},
       [nombrePos](TamponSsv& x) {
         // Sets the count to 3 while two codes are given, which is refused.
         ASSERT_EQ(DefinirChamp(x, kGroupeDetailActe, 1, std::stoi(nombrePos), "3"),
                   Edition::Faite);
       }},
      {"une-fois-par-date",
       {bio("1106-1104", "30"), bio("1106-1107", "30")},
       Issue::Refusee,
       plat::chaine("Non respect d'une règle spécifique [2]"_w),
       t},
      {"une-fois-autre-date",
       {bio("1106-1104", "30"),
        [&] {
          // The same once-a-date code 1106, moved to the next day, is accepted, unlike
          // "une-fois-par-date".
          ActeCas a = bio("1106-1107", "30");
          a.date = "10/12/2026";
          return a;
        }()},
       Issue::Acceptee,
       "",
       t},
      {"somme-B",
       {bio("1104-1107", "50")},
       Issue::Refusee,
       "Somme des coefficients pour lettre B incorrecte [1]",
       t},
      {"sanguin-sans-prelevement",
       {bio("1108-1107")},
       Issue::Refusee,
       plat::chaine("Non respect d'une règle spécifique aux examens sanguins [1]"_w),
       t},
      {"sanguin-avec-prelevement", {{"PB"}, bio("1108-1107")}, Issue::Acceptee, "", t},
      {"DEP", {bio("1109-1107")}, Issue::Refusee, plat::chaine("DEP nécessaire [1]"_w), t},
      {"ferie-un-mercredi",
       {ferie("1104-1107")},
       Issue::Refusee,
       plat::chaine("Majoration de dimanche ou jour férié non valide [1]"_w),
       t},
      {"ferie-un-dimanche",
       {[&] {
         // The holiday majoration moved off the default date, which "ferie-un-mercredi" shows is
         // refused.
         ActeCas a = ferie("1104-1107");
         a.date = "13/12/2026";
         return a;
       }()},
       Issue::Acceptee,
       "",
       t},
      {"deuxieme-majoration-biologie",
       {nuit("1104-1107"), nuit("1104-1107")},
       Issue::Refusee,
       plat::chaine("Deuxième majoration non autorisée [2]"_w),
       t},
      {"R14Mult_bio-outrepasse",
       {nuit("1104-1107"), nuit("1104-1107")},
       Issue::Acceptee,
       "",
       t,
       {{"SSV/Outrepasse", "R14Mult_bio"}}},
      {"colonne-fermee",
       {bio("9999")},
       Issue::Acceptee,
       "",
       {{"Regles", LigneRegles("01", {})}, {"Affines", affines}}},
  };
  Controler(cas);
}

// The LPP lines of a product: every message of the set once.
TEST_F(Regles, Lpp) {
  // Only the LPP column is on. Products are "PA" acts whose LPP codes go in `codeAffine`, joined
  // by '-'.
  const std::string regles = LigneRegles("01", {kColonneLpp});
  // code: label, products, attachment, nature, DEP, price limit.
  const std::string lpp =
      "1234567,Produit,PA,R1,,,12.00\r\n2345678,Autre,PA,R2,,,12.00\r\n"
      "3456789,Pansement,PAU,,,,\r\n4567890,Location,,,L,,\r\n5678901,Achat,,,A,,\r\n"
      "6789012,Fauteuil,,,,O,\r\n";
  // Codes 1234567 and 2345678 both belong to PA but carry different attachments, R1 and R2, so
  // together they are refused. 3456789 belongs to PAU only. 4567890 is a rental (L), 5678901 a
  // purchase (A), and 6789012 needs a prior agreement.
  const std::vector<std::pair<std::string, std::string>> t = {{"Regles", regles}, {"Lpp", lpp}};
  auto produit = [](std::string codes) {
    ActeCas a{"PA"};
    a.codeAffine = std::move(codes);
    return a;
  };
  // An LPP code carried by a C act. The table below shows it accepted.
  ActeCas lppSurC{"C"};
  lppSurC.codeAffine = "1234567";
  const std::vector<Cas> cas = {
      {"accepte", {produit("1234567")}, Issue::Acceptee, "", t},
      {"accepte-deux-lignes", {produit("4567890-5678901")}, Issue::Acceptee, "", t},
      {"code-pour-un-autre-produit",
       {produit("3456789")},
       Issue::Refusee,
       "Codage LPP incorrect ou illicite pour ce type d'acte [1]",
       t},
      {"inconnu", {produit("7777777")}, Issue::Refusee, "Code LPP incorrect ou inexistant [1]", t},
      {"rattachements",
       {produit("1234567-2345678")},
       Issue::Refusee,
       plat::chaine("Codes de rattachement LPP incohérents sur une même ligne d'acte [1]"_w),
       t},
      {"DEP", {produit("6789012")}, Issue::Refusee, plat::chaine("DEP nécessaire [1]"_w), t},
      {"location-apres-les-soins",
       {produit("4567890")},
       Issue::Refusee,
       "Date de location ou service en LPP incorrecte [1]",
       t,
       {},
       ChampOcc(kGroupeProduit, 1, 4, "20261220")},
      {"location-fin-avant-debut",
       {produit("4567890")},
       Issue::Refusee,
       "Date de location ou service en LPP incorrecte [1]",
       t,
       {},
       [](TamponSsv& x) {
         // Field 5 is set before field 4; refused as a wrong rental date.
         ChampOcc(kGroupeProduit, 1, 4, "20261201")(x);
         ChampOcc(kGroupeProduit, 1, 5, "20261101")(x);
       }},
      {"location-dates-justes",
       {produit("4567890")},
       Issue::Acceptee,
       "",
       t,
       {},
       [](TamponSsv& x) {
         // Field 5 after field 4, with the care date inside the span: accepted.
         ChampOcc(kGroupeProduit, 1, 4, "20261201")(x);
         ChampOcc(kGroupeProduit, 1, 5, "20261231")(x);
       }},
      {"achat-apres-les-soins",
       {produit("5678901")},
       Issue::Refusee,
       plat::chaine("Date d'achat ou de délivrance en LPP incorrecte [1]"_w),
       t,
       {},
       ChampOcc(kGroupeProduit, 1, 4, "20261210")},
      {"soins-gratuits-deux-codes",
       {produit("4567890-5678901")},
       Issue::Refusee,
       "Codage LPP incorrect en nature SMG (nb. de codes) [1]",
       t,
       {},
       Groupe(kGroupeSoinsGratuits, {"20261201"})},
      {"montants-incoherents",
       {produit("1234567")},
       Issue::Avertie,
       plat::chaine("Incohérence entre les montants LPP et le montant global [1]"_w),
       t,
       {},
       ChampOcc(kGroupeProduit, 1, 10, "3000")},
      {"lignes-LPP-sur-un-acte", {lppSurC}, Issue::Acceptee, "", t},
  };
  Controler(cas);
}

// The CCAM branch: its own rows, and the general rows it reuses.
TEST_F(Regles, BrancheCCAM) {
  // Every act of this branch is a "CCAM" code, with its CCAM code in `codeCCAM`. Date and fees
  // default to the values the accepted case uses.
  auto acte = [](std::string code, std::string date = "09/12/2026",
                 std::string honoraires = "14,52") {
    ActeCas a;
    a.code = "CCAM";
    a.date = std::move(date);
    a.honoraires = std::move(honoraires);
    a.codeCCAM = std::move(code);
    return a;
  };
  // Variants of one accepted act, each changing one item: a holiday modifier, a free qualifier
  // with fees billed, qualifier "E", and coefficient 2.
  ActeCas ferie = acte("DEQP003");
  ferie.modificateurs = "F";
  ActeCas gratuit = acte("DEQP003", "09/12/2026", "10,00");
  gratuit.qualificatif = "G";
  ActeCas qualifie = acte("DEQP003");
  qualifie.qualificatif = "E";
  ActeCas coefficient = acte("DEQP003");
  coefficient.coefficient = "2";
  // The only case without `srt` expects this refusal. Every other case loads the library so the
  // CCAM rules can run.
  const std::string srt = plat::chaine("Biblioth\xE8que SRT non disponible [1]");
  const std::string forcable = plat::chaine(kSuffixeForcable);
  const std::vector<Cas> cas = {
      {"SRT-absente", {acte("DEQP003")}, Issue::Refusee, srt},
      {"accepte", {acte("DEQP003")}, Issue::Acceptee, "", {}, {}, nullptr, false, true},
      {"code-inconnu",
       {acte("ZZZZ999")},
       Issue::Refusee,
       "Code CCAM incorrect ou inexistant [1]",
       {},
       {},
       nullptr,
       false,
       true},
      {"CCAM-desactivee",
       {acte("DEQP003")},
       Issue::Refusee,
       "CCAM desactiv\xE9"
       "e pour une prestation CCAM [1]",
       {},
       {{"Param\xE8tres/CCAM", "N"}},
       nullptr,
       false,
       true},
      {"modificateur-ferie-un-mercredi",
       {ferie},
       Issue::Refusee,
       "Modificateur f\xE9ri\xE9 incompatible avec la date d'ex\xE9"
       "cution (RC11) [1]",
       {},
       {},
       nullptr,
       false,
       true},
      {"gratuit-facture",
       {gratuit},
       Issue::Refusee,
       "Montant des honoraires incorrect pour un acte gratuit [1]",
       {},
       {},
       nullptr,
       false,
       true},
      {"8485-qualificatif",
       {qualifie},
       Issue::Refusee,
       "Qualificatif de la d\xE9pense incorrect pour cet acte [1]" + forcable,
       {{"Table7", "CCAM,1,1,0,1,1,1,1,1,1\r\n"}},
       {},
       nullptr,
       false,
       true},
      {"coefficient",
       {coefficient},
       Issue::Refusee,
       "Coefficient ou Quantit\xE9 incorrect en CCAM [1]",
       {},
       {},
       nullptr,
       false,
       true},
      {"depassement-averti",
       {acte("DEQP003", "09/12/2026", "30,00")},
       Issue::Avertie,
       "Qualificatif de la d\xE9pense peut-\xEAtre incorrect sur d\xE9passement d'honoraires [1]",
       {},
       {},
       nullptr,
       false,
       true},
      {"chronologie-reprise",
       {acte("DEQP003"), acte("DEQP003", "08/12/2026")},
       Issue::Refusee,
       "Chronologie des dates de soins non respect\xE9"
       "e [2]",
       {},
       {},
       nullptr,
       false,
       true},
  };
  Controler(cas);
}

// Through the module's own tarification, as adding an act runs it: a rule
// forced by the act file is recorded against the act and reported as a
// question answered yes; "Règles" = "N" lets a zero coefficient through, and
// its half reduction is then refused cleanly with the invoice unchanged.
TEST_F(Regles, PassageParLeModule) {
  // Sets up the same state as `Verifier`, but here adding the act runs the module's tarification
  // and rules, and its files are inspected.
  ASSERT_TRUE(f_.creer("qv_regles_module"));
  ViderCacheTables();
  std::error_code ec;
  const std::string tables = RepertoireTravail("Tables");
  fs::create_directories(tables, ec);
  fs::copy(kDemo + "/Tables", tables,
           fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
  ASSERT_FALSE(ec) << ec.message();
  // Table7's row for C refuses qualifier E. The acts file below forces P2125, so the act is added
  // as forced instead of refused.
  ASSERT_TRUE(plat::remplacerFichier(tables + "/Table7.tab", "C,1,1,0,1,1,1,1,1,1\r\n"));
  ASSERT_TRUE(EcrireCle("Paramètres"_w, "Date_du_jour", "20261215"));
  const std::string actes =
      f_.fichierInterface("Actes.par",
                          "[Prestation]\r\nDate=09/12/2026\r\nCode=C\r\nQualificatif_depense=E\r\n"
                          "Montant_honoraires=26,50\r\n[Forcage]\r\nP2125=O\r\n");
  Refus r;
  ASSERT_EQ(CreerFacture(actes, &r), 0) << r.message;
  // An interaction in progress makes the refusals and forcings go to the errors file, read below.
  g_interaction.interactEnCours = true;
  InstallerTarification(&TarificationDuModule());
  // Adds the first act of the list read from the acts file, with no question callback.
  ASSERT_EQ(AjouterActe(ItemsDeListe(g_facture.liste, 1, 0), nullptr, &r), 0) << r.message;
  std::string_view acte, code;
  // The forcing is recorded against act 1 with code "67", the code the "67-classe-C" case reaches
  // in the general branch.
  EXPECT_TRUE(LireDonneesChamp(g_facture.tampon.octets, kGroupeEnregistrement, 1, 1, &acte));
  EXPECT_TRUE(LireDonneesChamp(g_facture.tampon.octets, kGroupeEnregistrement, 1, 2, &code));
  EXPECT_EQ(acte, "1");
  EXPECT_EQ(code, "67");
  plat::viderCacheProfils();
  std::string erreurs;
  ASSERT_TRUE(plat::lireFichier(CheminErreurs(), &erreurs));
  // The errors file holds one entry, naming the forced rule and showing it as a question answered
  // yes.
  EXPECT_NE(erreurs.find("Nombre=1\r\n"), std::string::npos) << erreurs;
  EXPECT_NE(erreurs.find("(sur erreur P2125)"), std::string::npos) << erreurs;
  EXPECT_NE(erreurs.find(" -> Oui"), std::string::npos) << erreurs;

  // A refused act: its errors reported by the check (the interaction ends in
  // error), the refusal marked as shown, the invoice unchanged.
  ItemsActe k;
  // Coefficient 300 with fees 576,00: a coefficient the rules refuse.
  k.date = "09/12/2026";
  k.code = "K";
  k.honoraires = "576,00";
  k.coefficient = "300";
  k.quantite = "1";
  k.acteMultiple = "0";
  k.complCCAM = "10";
  // Snapshot of the buffer, so the refusal can be shown to leave the invoice byte for byte as it
  // was.
  const std::string avantRefus = g_facture.tampon.octets;
  EXPECT_EQ(AjouterActe(k, nullptr, &r), kCodeRefusActes);
  EXPECT_TRUE(r.signale);
  // "[2]" because the refused act would have been the invoice's second act.
  EXPECT_EQ(r.message, "Coefficient de l'acte incorrect [2]" + plat::chaine(kSuffixeForcable));
  EXPECT_TRUE(g_interaction.erreurEnAttente);
  EXPECT_EQ(g_facture.tampon.octets, avantRefus);
  // Cleared so the next part's check of the flag sees only what happens after.
  g_interaction.erreurEnAttente = false;

  // "Règles" = "N": two K acts of one date, the second with coefficient 0.
  ASSERT_TRUE(EcrireCle("FSE", "Règles"_w, "N"));
  k = ItemsActe{};
  k.date = "09/12/2026";
  k.code = "K";
  k.honoraires = "19,20";
  k.coefficient = "10";
  k.quantite = "1";
  k.acteMultiple = "1";
  k.complCCAM = "10";
  ASSERT_EQ(AjouterActe(k, nullptr, &r), 0) << r.message;
  const std::string avant = g_facture.tampon.octets;
  // Same act with coefficient 0; `acteMultiple` is still "1" from the first add.
  k.coefficient = "0";
  EXPECT_EQ(AjouterActe(k, nullptr, &r), kCodeRefusActes);
  EXPECT_EQ(r.message, plat::chaine(kMessageReductionNulle));
  // Pricing refused, so the buffer is exactly what it was after the first K act.
  EXPECT_EQ(g_facture.tampon.octets, avant);
  // The rules' messages were reports, not errors: nothing is pending.
  EXPECT_FALSE(g_interaction.erreurEnAttente);
  g_interaction.interactEnCours = false;
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// In a caller's interaction every refusal of an act is reported: the first
// holds the error of "Erreurs.par", each rule failing after it is in
// "Signalements"; a pricing refusal keeps its own title.
TEST_F(Regles, ChaqueRefusSignaleAvecSonTitre) {
  ASSERT_TRUE(f_.creer("qv_regles_refus"));
  ViderCacheTables();
  std::error_code ec;
  const std::string tables = RepertoireTravail("Tables");
  fs::create_directories(tables, ec);
  fs::copy(kDemo + "/Tables", tables,
           fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
  ASSERT_FALSE(ec) << ec.message();
  // Table7 refuses qualifier E for K; the first case uses it for its second failing rule.
  ASSERT_TRUE(plat::remplacerFichier(tables + "/Table7.tab", "K,1,1,0,1,1,1,1,1,1\r\n"));
  // No prior agreement asked for: only the rows under test fail.
  ASSERT_TRUE(plat::remplacerFichier(tables + "/Table6.tab", ""));
  ASSERT_TRUE(EcrireCle("Paramètres"_w, "Date_du_jour", "20261215"));
  Refus r;
  ASSERT_EQ(CreerFacture("", &r), 0) << r.message;
  // As in `PassageParLeModule`, the module's tarification runs inside an interaction, so refusals
  // go to the errors file.
  g_interaction.interactEnCours = true;
  InstallerTarification(&TarificationDuModule());
  // One refusal per row: the items of the act, the error section's expected message and title, and
  // the first report after it if any.
  struct {
    const char* id;
    const char* mention;
    const char* coefficient;
    const char* qualificatif;
    std::string erreur;       // the error section's message
    std::string titre;        // the error section's title
    std::string signalement;  // a report after it ("" : none)
  } cas[] = {
      // Coefficient 300 beyond 200 (row 15), then the qualifier "E" that
      // "Table7" refuses for K (row 32): both reported.
      {"deux-regles", "", "300", "E",
       "Coefficient de l'acte incorrect [1]" + plat::chaine(kSuffixeForcable),
       "Erreur de tarification",
       plat::chaine("Qualificatif de la dépense incorrect pour cet acte [1]"_w) +
           plat::chaine(kSuffixeForcable)},
      // A mention "Table50" does not know: the pricing's own title.
      {"mention-inconnue", "9999", "10", "", "Code 99990 de base introuvable dans la table 50",
       plat::chaine("Code bénéficiaire sans Vitale erroné"_w), ""},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    // Each case starts from an absent errors file and no pending error, so the sections read below
    // belong to this case alone.
    ASSERT_TRUE(qvtest::Effacer(CheminErreurs()));
    g_interaction.erreurEnAttente = false;
    ItemsActe k;
    k.date = "09/12/2026";
    k.code = "K";
    k.honoraires = "576,00";
    k.coefficient = c.coefficient;
    k.qualificatif = c.qualificatif;
    k.mention = c.mention;
    k.quantite = "1";
    k.acteMultiple = "0";
    k.complCCAM = "10";
    const int issue = AjouterActe(k, nullptr, &r);
    // A refusal not yet shown by the check is written the way the acts command does at its end,
    // with the refusal's own message and title.
    if (!r.signale) {
      // What the command's end reports, as the acts command does.
      (void)SSV_Err_MessageBox('P', kSansNumero, r.message, r.titre, 0);
    }
    EXPECT_EQ(issue, kCodeRefusActes);
    plat::viderCacheProfils();
    // The errors file is parsed as a profile document, so sections and keys are read by name.
    const plat::DocumentProfil d = [&] {
      std::string texte;
      EXPECT_TRUE(plat::lireFichier(CheminErreurs(), &texte));
      return plat::DocumentProfil::analyser(texte);
    }();
    const std::string* message = d.valeur("Erreur", "Message");
    const std::string* titre = d.valeur("Erreur", "Titre");
    ASSERT_NE(message, nullptr);
    ASSERT_NE(titre, nullptr);
    EXPECT_EQ(*message, c.erreur);
    EXPECT_EQ(*titre, c.titre);
    // "Signalements" must stay absent for a case that expects no report; otherwise its first
    // message must match exactly.
    const std::string* signalement = d.valeur("Signalements", "Message_1");
    if (c.signalement.empty()) {
      EXPECT_EQ(signalement, nullptr);
    } else {
      EXPECT_EQ(signalement ? *signalement : std::string("<absent>"), c.signalement);
    }
  }
  // Resets the globals the loop left set, so later tests do not start inside an interaction.
  g_interaction.erreurEnAttente = false;
  g_interaction.interactEnCours = false;
}

}  // namespace
}  // namespace qv
