// The invoice forms at the desk, answered through the scripted user interface.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/config.h"
#include "core/facade.h"
#include "core/interaction.h"
#include "exchange/echange.h"
#include "invoicing/actes.h"
#include "invoicing/assistance_sts.h"
#include "invoicing/cloture.h"
#include "invoicing/commandes_facture.h"
#include "invoicing/facture.h"
#include "invoicing/formulaire_acte.h"
#include "invoicing/formulaire_fse.h"
#include "invoicing/formulaire_montants.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "platform/texte.h"
#include "platform/ui.h"
#include "sesam/tampon.h"
#include "tests/invoicing/facture_fixture.h"

namespace qv {
namespace {

using namespace plat::litteraux;

using qvtest::Champ;

// The scripted interface installed for one case.
class UiDuCas {
 public:
  // Installs the scripted interface before anything the case runs can show a box, and turns any
  // box or dialog the script does not expect into a test failure instead of an answer.
  UiDuCas() {
    ui.surEchec = [](const std::string& m) { ADD_FAILURE() << m; };
    plat::fixerUi(&ui);
  }
  // Runs when the case's block closes: the scripted interface must report its script as met, else
  // its explanation is added to the failure; then no interface is installed, so the next case
  // starts with none.
  ~UiDuCas() {
    std::string err;
    EXPECT_TRUE(ui.verifier(&err)) << err;
    plat::fixerUi(nullptr);
  }
  // Each case queues its expected dialogs and boxes here, in the order the code under test shows
  // them.
  plat::UiScriptee ui;
};

// One field the case expects in the invoice header. The value "<any>" only requires group |groupe|
// to exist at its first occurrence; any other value, "<absent>" included, is compared with what
// qvtest::Champ returns for that group and field.
struct ChampAttendu {
  uint16_t groupe;
  int champ;
  std::string valeur;
};

using Saisies = std::vector<std::pair<int, std::string>>;

// Each case starts from a fresh fixture, optionally writes an act file, answers the FSE parameters
// dialog with its typed values and button, then checks either the header fields written or the
// refusal and its message.
TEST(FormulaireFSE, SaisiesJugeesEtEcritesDansLEntete) {
  // The value expected in field 2 of group 1100 when only the free-care box is ticked.
  const std::string kSoinsGratuits = "2048";
  // An empty |message| means the invoice must be created; otherwise the creation must be refused.
  // For the cancelled case the text "annule" only selects the refusal branch: it is never
  // compared.
  const struct {
    const char* id;
    std::string actes;  // Actes.par, "" for none
    Saisies saisies;
    int reponse;
    std::string message;  // "" : the invoice is created
    std::vector<ChampAttendu> champs;
  } cas[] = {
      {"valeurs du fichier gardees",
       "[Remboursement]\r\nTP_AMO=O\r\nActes_serie=O\r\n[Assurance]\r\nAccident=O\r\n",
       {},
       plat::IDOK,
       "",
       {{1410, 1, "2"}, {1100, 4, "2"}, {1100, 3, "1"}, {1100, 1, "1"}, {1511, 1, "<any>"}}},
      {"accident du travail saisi",
       "",
       {{kIdNatureFSE, "2"},
        {kIdDateFSE, "01/12/2026"},
        {kIdNumeroAT, "123456789"},
        {kIdCleAT, "5"},
        {kIdCasesFSE + kCaseTPAMO, "1"},
        {kIdCasesFSE + kCaseTPAMC, "1"},
        {kIdCasesFSE + kCaseSerie, "1"},
        {kIdCasesFSE + kCaseCMU, "1"},
        {kIdCasesFSE + kCaseAttentat, "1"}},
       plat::IDOK,
       "",
       {{1513, 1, "20261201"},
        {1513, 2, "1234567895"},
        {1410, 1, "3"},
        {1100, 4, "3"},
        {1100, 3, "1"},
        {1100, 2, std::to_string(kDrapeauCMU | kDrapeauAttentat | kDrapeauFeuilletAT)},
        {1321, 5, "0000"},
        {1511, 1, "<absent>"}}},
      {"facturation AMC cochee",
       "",
       {{kIdCasesFSE + kCaseFacturationAMC, "1"}},
       plat::IDOK,
       "",
       {{1321, 5, "0000"}, {1330, 1, ""}, {1450, 1, ""}, {1410, 1, "1"}}},
      {"AMC du fichier decochee",
       "[Remboursement]\r\nAMC=O\r\n",
       {{kIdCasesFSE + kCaseFacturationAMC, "0"}},
       plat::IDOK,
       "",
       {{1321, 1, "<absent>"}, {1450, 1, "<absent>"}}},
      {"TP AMO decoche",
       "[Remboursement]\r\nTP_AMO=O\r\n",
       {{kIdCasesFSE + kCaseTPAMO, "0"}},
       plat::IDOK,
       "",
       {{1410, 1, "1"}}},
      {"maternite datee",
       "",
       {{kIdNatureFSE, "1"}, {kIdDateFSE, "03/11/2026"}},
       plat::IDOK,
       "",
       {{1512, 1, "20261103"}}},
      {"soins gratuits",
       "",
       {{kIdCasesFSE + kCaseSoinsGratuits, "1"}},
       plat::IDOK,
       "",
       {{1515, 1, "<any>"},
        {1310, 1, "08"},
        {1310, 2, "835"},
        {1310, 3, "0300"},
        {1100, 2, kSoinsGratuits}}},
      {"date AT fausse",
       "",
       {{kIdNatureFSE, "2"}, {kIdDateFSE, "31/02/2026"}},
       plat::IDOK,
       "Erreur de saisie Date AT",
       {}},
      {"numero AT non numerique",
       "",
       {{kIdNatureFSE, "2"}, {kIdDateFSE, "01/12/2026"}, {kIdNumeroAT, "12x"}},
       plat::IDOK,
       plat::chaine("Erreur de saisie Numéro AT"_w),
       {}},
      {"cle AT non numerique",
       "",
       {{kIdNatureFSE, "2"}, {kIdDateFSE, "01/12/2026"}, {kIdNumeroAT, "123"}, {kIdCleAT, "B"}},
       plat::IDOK,
       plat::chaine("Erreur de saisie Clé numéro AT"_w),
       {}},
      {"organisme AT court",
       "",
       {{kIdNatureFSE, "2"}, {kIdDateFSE, "01/12/2026"}, {kIdOrganismeAT, "0175"}},
       plat::IDOK,
       "Erreur de saisie Organisme AT",
       {}},
      {"AT sans date",
       "",
       {{kIdNatureFSE, "2"}},
       plat::IDOK,
       plat::chaine("Date d'accident du travail non spécifiée"_w),
       {}},
      {"maternite sans date",
       "",
       {{kIdNatureFSE, "1"}},
       plat::IDOK,
       plat::chaine("Date d'événement maternité non spécifiée"_w),
       {}},
      {"annule", "[Remboursement]\r\nTP_AMO=O\r\n", {}, plat::IDCANCEL, "annule", {}},
  };
  // Cases share the global invoice, so each one ends with ReinitialiserFacture before the next
  // starts.
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    // A new fixture per case keeps files and settings of one case out of the next.
    qvtest::FixtureFacture f;
    ASSERT_TRUE(f.creer("qv_formulaire_fse"));
    // With no act file the path stays empty, so only the form's values reach the header.
    std::string actes = c.actes.empty() ? std::string() : f.fichierInterface("Actes.par", c.actes);
    Refus r;
    int code = 0;
    {
      // The UI scope closes before the checks below, so an unmet dialog is reported even when the
      // creation result looks right.
      UiDuCas u;
      u.ui.attendreDialogue("de la FSE", c.saisies, c.reponse);
      // Passing FormulaireParametresFSE makes the creation show the parameters form; without it,
      // as in SansFormulaireRienNEstDemande, the act file alone decides.
      code = CreerFacture(actes, &r, {}, FormulaireParametresFSE);
    }
    // Created: every expected field is checked; refused: the code, the absence of an invoice and
    // the message.
    if (c.message.empty()) {
      ASSERT_EQ(code, 0) << r.message;
      for (const ChampAttendu& a : c.champs) {
        SCOPED_TRACE(std::to_string(a.groupe) + "." + std::to_string(a.champ));
        // "<any>" cases only need the group to be there, whatever its contents.
        if (a.valeur == "<any>")
          EXPECT_EQ(GroupeExiste(g_facture.tampon.octets, a.groupe, 1), 1);
        else
          EXPECT_EQ(Champ(a.groupe, a.champ), a.valeur);
      }
    } else {
      // Every refusal of the form, cancel included, returns the same code and leaves no invoice.
      EXPECT_EQ(code, kCodeRefusActes);
      EXPECT_FALSE(FacturePresente());
      // A cancel is marked as already signalled and carries no message, so no caller shows a
      // second box.
      if (c.reponse == plat::IDCANCEL) {
        // Cancelling says nothing more: the user chose it.
        EXPECT_TRUE(r.signale);
        EXPECT_TRUE(r.message.empty());
      } else {
        EXPECT_EQ(r.message, c.message);
      }
    }
    // Clears the global invoice so the next case's creation does not find one open.
    ReinitialiserFacture();
  }
}

// The victims-of-terrorism box ticked at the desk leaves its status text.
TEST(FormulaireFSE, VictimesDAttentatDansLaLigneDeStatut) {
  qvtest::FixtureFacture f;
  ASSERT_TRUE(f.creer("qv_formulaire_attentat"));
  {
    // The FSE form is answered with only the victims-of-terrorism box ticked; the act form that
    // follows is cancelled, so the command stops with the invoice created and no act.
    UiDuCas u;
    u.ui.attendreDialogue("de la FSE", {{kIdCasesFSE + kCaseAttentat, "1"}}, plat::IDOK);
    u.ui.attendreDialogue("finition d'une prestation", {}, plat::IDCANCEL);
    (void)TravailActes(0, 61);
  }
  ASSERT_TRUE(FacturePresente());
  // The status line must carry the text kept for that box.
  EXPECT_NE(LigneStatut().find(kStatutAttentat), std::string::npos) << LigneStatut();
  ReinitialiserFacture();
}

// Without the form the act list alone decides, as it always did.
TEST(FormulaireFSE, SansFormulaireRienNEstDemande) {
  qvtest::FixtureFacture f;
  ASSERT_TRUE(f.creer("qv_formulaire_fse_auto"));
  std::string actes = f.fichierInterface("Actes.par", "[Remboursement]\r\nTP_AMO=O\r\n");
  // A UI with nothing queued: any form or box shown during the creation fails the test.
  UiDuCas u;
  Refus r;
  // No form argument: the header comes from the act file's TP_AMO=O alone, giving "2" in group
  // 1410 and nothing in field 2 of group 1100.
  ASSERT_EQ(CreerFacture(actes, &r), 0) << r.message;
  EXPECT_EQ(Champ(1410, 1), "2");
  EXPECT_EQ(Champ(1100, 2), "");
  ReinitialiserFacture();
}

// Dialog ids of the act form's text fields are kIdTextesActe plus the field's rank.
int IdTexte(TexteActe t) {
  return kIdTextesActe + t;
}
// Dialog ids of the act form's boxes are kIdCasesActe plus the box's rank.
int IdCase(CaseActe c) {
  return kIdCasesActe + c;
}

// The act form of command 61 at the desk, on an invoice already created:
// a good act is written as an act of the act file would be; each bad field
// gives the message of the act file's validation and adds nothing.
TEST(FormulaireActe, SaisieJugeeCommeLeFichier) {
  // A complete valid act. Traced to the expected fields: "05/12/2026" gives 20261205, "c" is
  // stored as "C", "25,50" as 2550, "1,5" as 150 and quantity "2" as "2".
  const Saisies kBon = {{IdTexte(kTexteDate), "05/12/2026"},
                        {IdTexte(kTexteCode), "c"},
                        {IdTexte(kTexteHonoraires), "25,50"},
                        {IdTexte(kTexteCoefficient), "1,5"},
                        {IdTexte(kTexteQuantite), "2"},
                        {IdCase(kCaseNuit), "1"},
                        {IdCase(kCaseALD), "1"}};
  // Each bad case adds its own entries after kBon's, so only the named field differs from a valid
  // act.
  auto avec = [&](Saisies s) {
    Saisies r = kBon;
    r.insert(r.end(), s.begin(), s.end());
    return r;
  };
  // An empty |message| means the act is added; otherwise that validation message must appear in a
  // box and nothing may be written.
  const struct {
    const char* id;
    Saisies saisies;
    int reponse;
    std::string message;  // "" : the act is added
  } cas[] = {
      {"acte bon", kBon, plat::IDOK, ""},
      {"date", avec({{IdTexte(kTexteDate), "31/02/2026"}}), plat::IDOK,
       plat::chaine("Erreur de saisie Date exécution"_w)},
      {"honoraires", avec({{IdTexte(kTexteHonoraires), "abc"}}), plat::IDOK,
       "Erreur de saisie Honoraires"},
      {"qualificatif", avec({{IdTexte(kTexteQualificatif), "Z"}}), plat::IDOK,
       plat::chaine("Erreur de saisie Qualificatif de dépense"_w)},
      {"code", avec({{IdTexte(kTexteCode), "XYZ"}}), plat::IDOK,
       "Erreur de saisie Code prestation"},
      {"coefficient", avec({{IdTexte(kTexteCoefficient), "x"}}), plat::IDOK,
       "Erreur de saisie Coefficient"},
      {"quantite", avec({{IdTexte(kTexteQuantite), "a"}}), plat::IDOK,
       plat::chaine("Erreur de saisie Quantité"_w)},
      {"code CCAM", avec({{IdTexte(kTexteCodeCCAM), "AB"}}), plat::IDOK,
       "Erreur de saisie Code CCAM"},
      {"ANP", avec({{IdTexte(kTexteANP), "0"}}), plat::IDOK,
       "Erreur de saisie Code ANP (Code suppl. CCAM)"},
      {"exoneration", avec({{IdTexte(kTexteExoneration), "77"}}), plat::IDOK,
       plat::chaine("Erreur de saisie Exonération"_w)},
      {"date DEP", avec({{IdCase(kCaseDEP), "1"}, {IdTexte(kTexteDateDEP), "32/01/2026"}}),
       plat::IDOK, "Erreur de saisie Date DEP"},
      {"code accord DEP", avec({{IdCase(kCaseDEP), "1"}, {IdTexte(kTexteCodeAccordDEP), "A"}}),
       plat::IDOK, "Erreur de saisie Code accord DEP"},
      {"annule", kBon, plat::IDCANCEL, "annule"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    qvtest::FixtureFacture f;
    ASSERT_TRUE(f.creer("qv_formulaire_acte"));
    Refus r;
    // The invoice exists before command 61 runs, so only the act form is shown.
    ASSERT_EQ(CreerFacture({}, &r), 0) << r.message;
    // The header bytes before the act, to prove a refused act changes none of them.
    const std::string avant = g_facture.tampon.octets;
    {
      UiDuCas u;
      u.ui.attendreDialogue("finition d'une prestation", c.saisies, c.reponse);
      // A cancelled form shows no validation box; only an accepted form with a bad field does.
      if (c.reponse == plat::IDOK && !c.message.empty()) u.ui.attendreBoite(c.message, plat::IDOK);
      (void)TravailActes(0, 61);
    }
    if (c.message.empty()) {
      // One act written, with the values traced from kBon; the boxes ticked show as "N" in field 5
      // of group 1610 and "1" in field 4 of group 1600.
      ASSERT_EQ(NombreActes(), 1);
      EXPECT_EQ(Champ(1610, 2).substr(0, 8), "20261205");
      EXPECT_EQ(Champ(1610, 4), "C");
      EXPECT_EQ(Champ(1610, 5), "N");
      EXPECT_EQ(Champ(1610, 6), "2550");
      EXPECT_EQ(Champ(1610, 8), "150");
      EXPECT_EQ(Champ(1610, 9), "2");
      EXPECT_EQ(Champ(1600, 4), "1");
    } else {
      // A refused or cancelled act leaves the act count at zero and the buffer byte for byte as it
      // was.
      EXPECT_EQ(NombreActes(), 0);
      EXPECT_EQ(g_facture.tampon.octets, avant);
    }
    // Cancelling skips the list's item: the next command offers the next one.
    EXPECT_EQ(g_facture.decalage, c.reponse == plat::IDCANCEL ? -1 : 0);
    ReinitialiserFacture();
  }
}

// The act form takes its values from the act file's item and shows the
// header of the invoice; what the user leaves is what the file says.
TEST(FormulaireActe, PreRempliDepuisLaListe) {
  qvtest::FixtureFacture f;
  ASSERT_TRUE(f.creer("qv_formulaire_acte_liste"));
  // Two items in the list; the form for command 61 is pre-filled from the first one, V at 30,00
  // with CCAM code AAFA001 and supplementary code 1OC.
  std::string actes = f.fichierInterface(
      "Actes.par",
      "[Remboursement]\r\nTP_AMO=O\r\n[Prestation]\r\nCode=V+C\r\nDate=04/12/2026+05/12/2026\r\n"
      "Montant_honoraires=30,00+25,00\r\nCode_CCAM=AAFA001+\r\nCode_suppl_CCAM=1OC+\r\n");
  Refus r;
  ASSERT_EQ(CreerFacture(actes, &r), 0) << r.message;
  {
    UiDuCas u;
    // Accepted untouched, the act keeps the file's values: "V", 3000 for 30,00, and "1OC" in field
    // 7 of group 2100.
    u.ui.attendreDialogue("finition d'une prestation", {}, plat::IDOK);
    (void)TravailActes(0, 61);
    ASSERT_EQ(NombreActes(), 1);
    EXPECT_EQ(Champ(1610, 4), "V");
    EXPECT_EQ(Champ(1610, 6), "3000");
    EXPECT_EQ(Champ(2100, 7), "1OC");
  }
  // Going by the expected texts, the second argument selects the TP mentions (2: TP AMO; 3: TP AMO
  // and TP AMC), a prescription date is shown when given, otherwise the FSE date.
  EXPECT_EQ(EnteteActe(2, 2, "", "20261213"),
            plat::chaine("Définition de la prestation 2 - TP AMO - date de la FSE 20261213"_w));
  EXPECT_EQ(
      EnteteActe(1, 3, "20261201", ""),
      plat::chaine("Définition de la prestation 1 - TP AMO - TP AMC - prescrite le 20261201"_w));
  ReinitialiserFacture();
}

// The act form of a specialty shows its own fields (teeth, sessions, refined
// codes and renewal number) after the common ones; what is typed there
// reaches the same groups as the act file's items.
TEST(FormulaireActe, ChampsDeLaSpecialite) {
  // A value typed into one of the specialty's own fields.
  struct Saisie {
    ChampVarianteActe champ;
    std::string valeur;
  };
  // An expected field at occurrence |occ| of |groupe|, "<absent>" compared as any other value.
  struct Attendu {
    uint16_t groupe;
    int champ, occ;
    std::string valeur;
  };
  // Per specialty code: the variant fields that must have no dialog id, the values typed, and the
  // groups they must reach.
  const struct {
    const char* specialite;
    std::vector<ChampVarianteActe> absents;
    std::vector<Saisie> saisies;
    std::vector<Attendu> attendus;
  } cas[] = {
      {"19",
       {kVarianteSeances, kVarianteCodesAffines, kVarianteRenouvellement},
       {{kVarianteDents, "11-21"}},
       {{1850, 2, 1, "2"}, {1860, 2, 1, "11"}, {1860, 2, 2, "21"}}},
      {"26",
       {kVarianteDents},
       {{kVarianteSeances, "3"},
        {kVarianteCodesAffines, "1234567"},
        {kVarianteRenouvellement, "1"}},
       {{1610, 10, 1, "3"}, {1710, 2, 1, "1234567"}, {1710, 3, 1, "1"}}},
      {"37",
       {kVarianteDents, kVarianteSeances, kVarianteRenouvellement},
       {{kVarianteCodesAffines, "1104"}},
       {{1610, 10, 1, "1"}, {1710, 2, 1, "0001104"}, {1710, 3, 1, ""}}},
      {"01",
       {kVarianteDents, kVarianteSeances, kVarianteCodesAffines, kVarianteRenouvellement},
       {},
       {{1850, 1, 1, "<absent>"}, {1710, 1, 1, "<absent>"}}},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.specialite);
    qvtest::FixtureFacture f;
    ASSERT_TRUE(f.creer("qv_formulaire_specialite"));
    // The specialty code goes in the act file's PS_sous_traitant section, with one plain act C at
    // 25.
    std::string actes = f.fichierInterface(
        "Actes.par", std::string("[PS_sous_traitant]\r\nCode_sp\xe9"
                                 "cialit\xe9=") +
                         c.specialite + "\r\n[Prestation]\r\nCode=C\r\nMontant_honoraires=25\r\n");
    Refus r;
    ASSERT_EQ(CreerFacture(actes, &r), 0) << r.message;
    // Read after the invoice is created, since the variant fields depend on the specialty the act
    // file gave.
    const ReglagesActes reglages = LireReglagesActes();
    // A variant field the specialty does not show has id -1.
    for (ChampVarianteActe a : c.absents) EXPECT_EQ(IdChampVariante(reglages, a), -1);
    Saisies saisies;
    for (const Saisie& s : c.saisies) {
      const int id = IdChampVariante(reglages, s.champ);
      // Shown variant fields take ids after all the common text fields of the act form.
      ASSERT_GE(id, kIdTextesActe + kNombreTextesActe);
      saisies.push_back({id, s.valeur});
    }
    {
      UiDuCas u;
      u.ui.attendreDialogue("finition d'une prestation", saisies, plat::IDOK);
      (void)TravailActes(0, 61);
    }
    // In the "37" case the typed "1104" is expected as "0001104", padded to seven digits, while in
    // "26" the seven digits "1234567" pass unchanged.
    ASSERT_EQ(NombreActes(), 1);
    for (const Attendu& a : c.attendus) {
      SCOPED_TRACE(std::to_string(a.groupe) + " champ " + std::to_string(a.champ));
      EXPECT_EQ(qvtest::Champ(a.groupe, a.champ, a.occ), a.valeur);
    }
    ReinitialiserFacture();
  }
}

// At the desk with no invoice: the FSE parameters form, then the act form;
// the parameters cancelled leave no invoice and no act form.
TEST(FormulaireActe, CommandeAuPosteCreeLaFacture) {
  // Run once with the parameters accepted and once cancelled.
  for (bool annule : {false, true}) {
    SCOPED_TRACE(annule ? "parametres annules" : "parametres acceptes");
    qvtest::FixtureFacture f;
    ASSERT_TRUE(f.creer("qv_formulaire_poste"));
    {
      UiDuCas u;
      // When the parameters are cancelled, no act form is queued, so showing one would fail the
      // case.
      u.ui.attendreDialogue("de la FSE", {{kIdCasesFSE + kCaseTPAMO, "1"}},
                            annule ? plat::IDCANCEL : plat::IDOK);
      if (!annule)
        u.ui.attendreDialogue("finition d'une prestation",
                              {{IdTexte(kTexteCode), "C"}, {IdTexte(kTexteHonoraires), "25"}},
                              plat::IDOK);
      (void)TravailActes(0, 61);
    }
    EXPECT_EQ(FacturePresente(), !annule);
    if (!annule) {
      EXPECT_EQ(NombreActes(), 1);
      // The ticked TP AMO box gives "2" in field 1 of group 1410, as TP_AMO=O does from a file.
      EXPECT_EQ(Champ(1410, 1), "2");
    }
    ReinitialiserFacture();
  }
}

// The handler of command |numero| of the invoice commands.
void Commande(int numero) {
  // Calls every handler the invoice command table lists under |numero|, with 0 as first argument.
  for (const LigneCommande& l : CommandesFacturation())
    if (l.numero == numero) l.gestionnaire(0, numero);
}

// Commands 55 and 56: the form offers the supplied amounts (the computed ones
// otherwise); what is accepted becomes the list and total that the closing
// applies; a cancelled or mistyped form writes nothing.
TEST(FormulaireMontants, RedefinitionAMOEtAMC) {
  // |fournis| gives the act file's supplied amounts; the typed values override the pre-filled
  // ones; |attendu| and |total| are what the exchange file must hold afterwards.
  const struct {
    const char* id;
    bool amc;
    std::string fournis;  // the act file's sections AMO and AMC
    Saisies saisies;      // typed over the pre-filled amounts
    int reponse;
    const char* attendu;  // the list written, "" for none
    const char* total;
    // The closing's total in hundredths, e.g. "24,85" accepted gives 2485 in field 3 for AMO, or
    // "10,65" gives 1065 in field 5 for AMC.
    int64_t champ1910;  // the closing's total (field 3 or 5), -1: not closed
  } cas[] = {
      {"AMO saisis",
       false,
       "[AMO]\r\nMontant_remboursable=20+0\r\n",
       {{kIdMontants, "16,10"}, {kIdMontants + 1, "8.75"}, {kIdMontants + 2, "24,85"}},
       plat::IDOK,
       "16.10+8.75",
       "24.85",
       2485},
      {"AMO proposes acceptes",
       false,
       "[AMO]\r\nMontant_remboursable=20+0\r\n",
       {},
       plat::IDOK,
       "20.00+12.50",
       "32.50",
       3250},
      {"AMO annules",
       false,
       "[AMO]\r\nMontant_remboursable=20+0\r\n",
       {},
       plat::IDCANCEL,
       "",
       "",
       -1},
      {"AMC saisis",
       true,
       "[AMO]\r\nMontant_remboursable=16,10+8,75\r\n[AMC]\r\nMontant_remboursable=1+1\r\n",
       {{kIdMontants, "6,90"}, {kIdMontants + 1, "3,75"}, {kIdMontants + 2, "10,65"}},
       plat::IDOK,
       "6.90+3.75",
       "10.65",
       1065},
      {"AMC illisible",
       true,
       "[AMC]\r\nMontant_remboursable=1+1\r\n",
       {{kIdMontants, "six"}},
       plat::IDOK,
       "1+1",
       "",
       -1},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    qvtest::FixtureFacture f;
    ASSERT_TRUE(f.creer("qv_formulaire_montants"));
    // STS turned off for these cases.
    ASSERT_TRUE(EcrireCle("Paramètres"_w, "STS", "N"));
    const std::string actes = f.fichierInterface(
        "Actes.par", std::string(c.amc ? "[Remboursement]\r\nAMC=O\r\n" : "") + c.fournis +
                         "[Prestation]\r\nDate=12/12/2026+13/12/2026\r\nCode=C+K\r\n"
                         "Montant_honoraires=23,00+12,50\r\n");
    Refus r;
    ASSERT_EQ(CreerFacture(actes, &r), 0) << r.message;
    // Both list items become acts before the command, since with no act the form is not shown at
    // all (see SansActeRienNEstDemande).
    for (int i = 1; i <= 2; ++i)
      ASSERT_EQ(AjouterActe(ItemsDeListe(g_facture.liste, i, 0), nullptr, &r), 0) << r.message;
    {
      UiDuCas u;
      u.ui.attendreDialogue(c.amc ? "tarification AMC" : "tarification AMO", c.saisies, c.reponse);
      // An unreadable amount ("six") shows the AMC input message, and the file keeps its supplied
      // "1+1" with no total.
      if (std::string(c.id) == "AMC illisible")
        u.ui.attendreBoite(std::string(kMessageSaisieMontantAMC), plat::IDOK);
      Commande(c.amc ? kCmdRedefinirAMC : kCmdRedefinirAMO);
    }
    // The command has just written the act file; the cache is cleared so the reads below see its
    // bytes on disk.
    plat::viderCacheProfils();
    const std::string_view section = c.amc ? "AMC" : "AMO";
    EXPECT_EQ(LireCleEchange(actes, section, "Montant_remboursable"), c.attendu);
    EXPECT_EQ(LireCleEchange(actes, section, "Total_montant_remboursable"), c.total);
    // Only AMO redefinition is checked in the status line: "defined" when a list was written, "not
    // defined" on cancel.
    if (!c.amc) {
      EXPECT_NE(
          LigneStatut().find(*c.attendu ? "Montants AMO définis"_w : "Montants AMO non définis"_w),
          std::string::npos)
          << LigneStatut();
    }
    // Cases with a written total close the invoice and read the closing group's total for the side
    // redefined.
    if (c.champ1910 >= 0) {
      ResultatCloture rc;
      ASSERT_EQ(FermerFacture(&rc), 0) << rc.refus.message;
      int64_t v = -1;
      LireChampNumerique(g_facture.tampon.octets, kGroupeCloture, 1, c.amc ? 5 : 3, &v);
      EXPECT_EQ(v, c.champ1910);
    }
    ReinitialiserFacture();
  }
}

// Before the first act there is nothing to define: no form, nothing written.
TEST(FormulaireMontants, SansActeRienNEstDemande) {
  for (bool amc : {false, true}) {
    SCOPED_TRACE(amc ? "AMC" : "AMO");
    qvtest::FixtureFacture f;
    ASSERT_TRUE(f.creer("qv_formulaire_montants_vide"));
    const std::string actes =
        f.fichierInterface("Actes.par", "[Remboursement]\r\nAMC=O\r\n[Prestation]\r\nCode=C\r\n");
    Refus r;
    ASSERT_EQ(CreerFacture(actes, &r), 0) << r.message;
    {
      // No dialog queued: a form shown with no act fails the case.
      UiDuCas u;
      Commande(amc ? kCmdRedefinirAMC : kCmdRedefinirAMO);
    }
    plat::viderCacheProfils();
    // Nothing written: the act file still has no total for that section.
    EXPECT_FALSE(ChercherCleEchange(actes, amc ? "AMC" : "AMO", "Total_montant_remboursable"));
    ReinitialiserFacture();
  }
}

// Command 60 says why the assistance cannot run, and runs it otherwise.
TEST(FormulaireMontants, AssistanceSTS) {
  // |boite| is the refusal message expected; empty means the choice form is shown and answered.
  const struct {
    const char* id;
    const char* remboursement;
    const char* sts;
    std::string boite;  // the message shown, "" for the choice form
  } cas[] = {
      {"sans AMC", "", "O", plat::chaine("Assistance AMC non appropriée"_w)},
      {"STS desactivees", "AMC=O\r\n", "N",
       plat::chaine(
           "Assistance tarification complémentaire impossible avec des STS désactivées"_w)},
      {"STS absentes", "AMC=O\r\n", "O", ""},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    qvtest::FixtureFacture f;
    ASSERT_TRUE(f.creer("qv_assistance_sts"));
    ASSERT_TRUE(EcrireCle("Paramètres"_w, "STS", c.sts));
    const std::string actes =
        f.fichierInterface("Actes.par", std::string("[Remboursement]\r\n") + c.remboursement +
                                            "[Prestation]\r\nCode=C\r\n");
    Refus r;
    ASSERT_EQ(CreerFacture(actes, &r), 0) << r.message;
    {
      UiDuCas u;
      // With STS on but absent, the first choice is ticked and accepted, and the command then
      // explains that the STS are missing.
      if (c.boite.empty()) {
        u.ui.attendreDialogue(std::string(kTitreChoixAssistance), {{kIdChoixAssistance + 1, "1"}},
                              plat::IDOK);
        u.ui.attendreBoite(
            plat::chaine(
                "Assistance tarification complémentaire impossible en l'absence des STS"_w),
            plat::IDOK);
      } else {
        u.ui.attendreBoite(c.boite, plat::IDOK);
      }
      // Command 60 runs through the invoice command table, as the caller would reach it.
      Commande(kCmdAssistanceSTS);
    }
    ReinitialiserFacture();
  }
}

}  // namespace
}  // namespace qv
