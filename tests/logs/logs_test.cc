// Tests of logs/: entry lines and titles with an injected clock, the
// Type_log modes and the daily journal file name, the incident report, the
// pane growth and its failure rule, the pane table, the trace pane, the
// journal viewer, the auxiliary trace and request captures, the library trace
// start, one-append lines under two writing processes, the unwritable journal
// reported once, and the PIN kept out of every destination.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/interaction.h"
#include "dispatch/catalogue.h"
#include "logs/auxiliaire.h"
#include "logs/journal.h"
#include "logs/logs.h"
#include "logs/masque.h"
#include "logs/panneau.h"
#include "logs/trace.h"
#include "module/fenetres.h"
#include "platform/fichiers.h"
#include "platform/horloge.h"
#include "platform/profil.h"
#include "platform/texte.h"
#include "platform/ui.h"
#include "tests/dossier_module.h"

namespace fs = std::filesystem;
using namespace plat::litteraux;

namespace {

// Copies any text convertible to string_view, such as a _w literal, into a std::string, so it can
// be joined with + and compared with EXPECT_EQ.
std::string w(std::string_view s) {
  return std::string(s);
}

std::string Lire(const std::string& chemin) {
  std::string contenu;
  plat::lireFichier(chemin, &contenu);
  return contenu;
}

// Splits on '\n' only, so any '\r' stays on its line. An empty line in the middle is kept, but a
// final newline adds no empty last line: "a\n\nb\n" gives pos 0→"a", 2→"", 3→"b", then pos 5 ends
// the loop, for three lines in all. Empty text gives no lines.
std::vector<std::string> Lignes(const std::string& texte) {
  std::vector<std::string> lignes;
  std::size_t pos = 0;
  while (pos < texte.size()) {
    std::size_t fin = texte.find('\n', pos);
    if (fin == std::string::npos) fin = texte.size();
    lignes.push_back(texte.substr(pos, fin - pos));
    pos = fin + 1;
  }
  return lignes;
}

class Logs : public ::testing::Test {
 protected:
  // Resets interaction, windows and logs, fixes the clock and installs a scripted UI, so every
  // test starts with no pane, no open file and no remembered failure.
  void SetUp() override {
    // A dot in the folder's name: the daily file name must not cut there.
    ASSERT_TRUE(dossier_.creer("qv.logs"));
    dir_ = dossier_.chemin();
    qv::ReinitialiserInteraction();
    qv::ReinitialiserFenetres();
    qv::ReinitialiserLogs();
    // Every entry is stamped from this fixed clock, so expected lines can be written as literal
    // text.
    horloge_.fixerMaintenant({2024, 1, 31, 9, 5, 7, 0, 3});
    plat::fixerHorloge(&horloge_);
    // A message box the test did not script is reported as a failure instead of waiting for a
    // click.
    ui_.surEchec = [](const std::string& m) { ADD_FAILURE() << m; };
    plat::fixerUi(&ui_);
  }

  void TearDown() override {
    std::string err;
    // Fails the test if a box that attendreBoite scripted was never shown.
    EXPECT_TRUE(ui_.verifier(&err)) << err;
    plat::fixerUi(nullptr);
    plat::fixerHorloge(nullptr);
    // Empty functions remove the outputs installed by a test, so a later log call does not reach a
    // lambda that captured a destroyed local vector.
    qv::InstallerSortieTrace({});
    qv::InstallerSortieJournal({});
    qv::ReinitialiserLogs();
    qv::ReinitialiserFenetres();
    qv::ReinitialiserInteraction();
  }

  // Writes one key under Paramètres in the configuration file in use. The ASSERT only returns from
  // this helper, not from the calling test.
  void Parametre(std::string_view cle, std::string_view valeur) {
    std::string err;
    ASSERT_TRUE(plat::ecrireProfil(qv::g_config.fichierConfig, "Paramètres"_w, cle, valeur, &err))
        << err;
  }

  std::string journal() const { return dir_ + "/Quorvane.log"; }
  // The daily file is the journal's stem with an eight-digit year-month-day suffix, taken here
  // from the fixed clock.
  std::string quotidien() const { return dir_ + "/Quorvane_20240131.log"; }

  qvtest::DossierModule dossier_;
  std::string dir_;
  plat::HorlogeFactice horloge_;
  plat::UiScriptee ui_;
};

// ---- Entry lines and titles ------------------------------------------------------------

TEST_F(Logs, LesLignesDEntreeSuiventLeFormat) {
  // An entry is the message, then each non-empty detail after one space, then a newline that is
  // always added. The multi-line case traces as "f.par" + " " + ":\n" + " " + "[S]\nA=1\n" + "\n".
  struct Cas {
    const char* id;
    const char* message;
    const char* d1;
    const char* d2;
    const char* attendu;
  } cas[] = {
      {"message seul", "Lot formaté", "", "", "31/01/24 09:05:07 Lot formaté\n"},
      {"detail 1", "Lot", "L001", "", "31/01/24 09:05:07 Lot L001\n"},
      {"detail 2 seul", "Lot", "", "L002", "31/01/24 09:05:07 Lot L002\n"},
      {"deux details", "Lot", "A", "B", "31/01/24 09:05:07 Lot A B\n"},
      {"detail sur plusieurs lignes", "f.par", ":\n", "[S]\nA=1\n",
       "31/01/24 09:05:07 f.par :\n [S]\nA=1\n\n"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(qv::FormaterEntree(c.message, c.d1, c.d2), c.attendu);
  }
  // Two digits for every field, the year cut to its last two.
  horloge_.fixerMaintenant({2009, 3, 4, 0, 0, 9, 0, 3});
  EXPECT_EQ(qv::FormaterEntree("x"), "04/03/09 00:00:09 x\n");
}

// The title line depends on which writer creates the file. A file that already exists keeps its
// first title even when an extended entry is written later.
TEST_F(Logs, LePremierEcrivainDonneSonTitreAuJournal) {
  ASSERT_TRUE(qv::EcrireJournal("Erreur", "lot 3"));
  EXPECT_EQ(Lire(journal()),
            w("Journal de télétransmission:\n"_w) + "31/01/24 09:05:07 Erreur lot 3\n");

  // An existing file keeps its title whoever writes next.
  Parametre("Type_log", "E");
  ASSERT_TRUE(qv::EcrireJournalEtendu("FSE"));
  EXPECT_EQ(Lignes(Lire(journal()))[0], w("Journal de télétransmission:"_w));

  ASSERT_TRUE(plat::supprimerFichier(journal()));
  ASSERT_TRUE(qv::EcrireJournalEtendu("FSE"));
  EXPECT_EQ(Lire(journal()),
            w("Journal étendu de télétransmission:\n"_w) + "31/01/24 09:05:07 FSE\n");
}

// ---- Type_log and the daily journal file -------------------------------------------------

TEST_F(Logs, TypeLogChoisitLesFichiers) {
  // lignesJournal is 1 when only the error reaches the main journal and 2 when the extended entry
  // joins it. In the cases, E, e, Etendu, é and É send extended entries to the main journal, D and
  // d also create the daily file, and "XD" counts as neither, so only the first character is read.
  struct Cas {
    const char* id;
    const char* valeur;         // nullptr: key absent
    std::size_t lignesJournal;  // entries, title excluded
    bool quotidien;
  } cas[] = {
      {"absent", nullptr, 1, false}, {"N", "N", 1, false},
      {"vide", "", 1, false},        {"e minuscule", "e", 2, false},
      {"E", "E", 2, false},          {"Etendu", "Etendu", 2, false},
      {"é", "é", 2, false},          {"É", "É", 2, false},
      {"d minuscule", "d", 2, true}, {"D", "D", 2, true},
      {"X puis D", "XD", 1, false},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    ASSERT_TRUE(qvtest::Effacer(journal()));
    ASSERT_TRUE(qvtest::Effacer(quotidien()));
    // The value is written as CP-1252 bytes, which the accented cases é and É need.
    if (c.valeur)
      Parametre("Type_log", plat::utf8VersCp1252(c.valeur));
    else
      ASSERT_TRUE(plat::supprimerCleProfil(qv::g_config.fichierConfig, "Paramètres"_w, "Type_log",
                                           nullptr));
    Parametre("Date_du_jour", "31/01/24");

    // A teletransmission error, an FSE creation, a command trace.
    ASSERT_TRUE(qv::EcrireJournal("Erreur de transmission"));
    ASSERT_TRUE(qv::EcrireJournalEtendu("FSE créée"_w, "000000042"));
    ASSERT_TRUE(qv::EcrireJournalQuotidien("#", ">> SSV_Command"));

    // The 1 added is the title line. The command trace never goes to the main journal, in any
    // mode.
    EXPECT_EQ(Lignes(Lire(journal())).size(), 1 + c.lignesJournal);
    EXPECT_EQ(plat::existeFichier(quotidien()), c.quotidien);
    if (c.quotidien) {
      // The daily file holds the extended entry and the command trace but not the error, and its
      // accented text is stored as CP-1252 bytes.
      EXPECT_EQ(Lire(quotidien()), w("Journal étendu de télétransmission:\n"_w) +
                                       "31/01/24 09:05:07 FSE cr\xE9\xE9"
                                       "e 000000042\n"
                                       "31/01/24 09:05:07 # >> SSV_Command\n");
    }
  }
}

// The daily name replaces the extension of the Log file name with _ and the date plus ".log", and
// a name without a dot just gets the suffix. Backslash paths are kept as given. Date_du_jour is
// read as dd/mm/yy: year 50 gives 1950, 99 gives 1999 and 24 gives 2024. An empty value falls back
// to the clock.
TEST_F(Logs, LeNomDuFichierDuJourVientDeLaDateDeTravailOuDeLHorloge) {
  struct Cas {
    const char* id;
    std::string log;
    const char* dateDuJour;
    std::string attendu;
  } cas[] = {
      {"défaut, date du jour", "", "31/01/24", dir_ + "/Quorvane_20240131.log"},
      {"pivot 1950", "", "02/03/50", dir_ + "/Quorvane_19500302.log"},
      {"horloge", "", "", dir_ + "/Quorvane_20240131.log"},
      {"nom sans point", "Journal", "", dir_ + "/Journal_20240131.log"},
      {"chemin avec barres inverses", dir_ + "\\sous\\ssv.txt", "31/12/99",
       dir_ + "\\sous\\ssv_19991231.log"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    Parametre("Log", c.log);
    Parametre("Date_du_jour", c.dateDuJour);
    EXPECT_EQ(qv::CheminJournalQuotidien(), c.attendu);
  }
}

// The working date picks the file, but each entry is still stamped with the clock's date and time.
TEST_F(Logs, LesEntreesDuJourPortentLHeureQuelleQueSoitLaDateDeTravail) {
  Parametre("Type_log", "D");
  Parametre("Date_du_jour", "15/06/23");
  ASSERT_TRUE(qv::EcrireJournalEtendu("FSE"));
  EXPECT_EQ(Lignes(Lire(dir_ + "/Quorvane_20230615.log"))[1], "31/01/24 09:05:07 FSE");
}

// The copied file becomes one entry: the path and " :", a newline, a space, the file bytes
// unchanged with their CR LF, and a closing newline.
TEST_F(Logs, LaCopieDeFichierEntreEntiereDansLeFichierDuJour) {
  Parametre("Type_log", "D");
  std::string actes = dir_ + "/Actes.par";
  ASSERT_TRUE(plat::remplacerFichier(actes, "[Acte_1]\r\nCode=C\r\n"));
  ASSERT_TRUE(qv::CopierDansJournalQuotidien(actes));
  std::string entree = "31/01/24 09:05:07 " + actes + " :\n [Acte_1]\r\nCode=C\r\n\n";
  EXPECT_EQ(Lire(quotidien()), w("Journal étendu de télétransmission:\n"_w) + entree);
}

// ---- Incident report ----------------------------------------------------------------------

TEST_F(Logs, LEntreeDIncidentFinitParSonLieu) {
  // The report file has its own title. Its location is written as the name, a colon and the count
  // on four digits, so 52 becomes 0052 while 1234 stays as it is. The journal gets the message and
  // detail behind ">>>", without the location.
  Parametre("Type_log", "E");
  qv::SignalerIncident("lot causant erreur de formatage", "L0000003", "compteur", 52);

  std::string rapport = qv::RepertoireTravail("Emission") + "/Incident.txt";
  EXPECT_EQ(Lire(rapport),
            "Rapport d'incident:\n"
            "31/01/24 09:05:07 lot causant erreur de formatage L0000003 "
            "compteur:0052\n");
  EXPECT_EQ(Lignes(Lire(journal())).back(),
            "31/01/24 09:05:07 >>> lot causant erreur de formatage L0000003");

  // The key names another file; an empty detail leaves one space.
  Parametre("Incident", dir_ + "/ailleurs.txt");
  ASSERT_TRUE(qv::EcrireIncident("fichier parasite", "", "lots", 1234));
  EXPECT_EQ(Lignes(Lire(dir_ + "/ailleurs.txt")).back(),
            "31/01/24 09:05:07 fichier parasite lots:1234");
}

// ---- Unwritable journal, two writers -----------------------------------------------------

TEST_F(Logs, UnJournalNonInscriptibleEstSignaleUneFois) {
  // Only the first failure shows a box. Later failures, in any Type_log mode, return false without
  // asking, which the check on invites confirms.
  std::string log = dir_ + "/absent/Quorvane.log";
  Parametre("Log", log);
  ui_.attendreBoite(w("Erreur à l'ouverture du fichier "_w) + log + " !", plat::IDOK);
  EXPECT_FALSE(qv::EcrireJournal("Erreur 1"));
  // Later failures are silent: an unexpected box would fail the test.
  EXPECT_FALSE(qv::EcrireJournal("Erreur 2"));
  Parametre("Type_log", "D");
  EXPECT_FALSE(qv::EcrireJournalEtendu("FSE"));
  ASSERT_EQ(ui_.invites.size(), 1u);
}

TEST_F(Logs, UnJournalNonInscriptibleNeBloqueJamaisSansAffichage) {
  std::vector<std::string> notes;
  // A headless UI sends its note to this callback. Five failed writes must produce a single note
  // and never block.
  plat::UiSansTete sansTete([&](std::string_view l) { notes.emplace_back(l); });
  plat::fixerUi(&sansTete);
  Parametre("Log", dir_ + "/absent/Quorvane.log");
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(qv::EcrireJournal("Erreur"));
  plat::fixerUi(&ui_);
  EXPECT_EQ(notes.size(), 1u);
}

TEST_F(Logs, DeuxProcessusNEntrelacentJamaisUneLigne) {
  // Long lines: a journal written piece by piece would mix them.
  constexpr int kLignes = 200;
  constexpr std::size_t kLongueur = 6000;
  pid_t enfants[2];
  for (int i = 0; i < 2; ++i) {
    // Each forked child writes 200 lines of 6000 identical letters. _exit leaves the child without
    // running the parent's test teardown or exit handlers.
    enfants[i] = ::fork();
    ASSERT_GE(enfants[i], 0);
    if (enfants[i] == 0) {
      std::string texte(kLongueur, i == 0 ? 'A' : 'B');
      bool ok = true;
      for (int n = 0; n < kLignes; ++n) ok = qv::EcrireJournal(texte) && ok;
      ::_exit(ok ? 0 : 1);
    }
  }
  for (pid_t e : enfants) {
    int statut = 0;
    ASSERT_EQ(::waitpid(e, &statut, 0), e);
    EXPECT_TRUE(WIFEXITED(statut) && WEXITSTATUS(statut) == 0);
  }
  std::vector<std::string> lignes = Lignes(Lire(journal()));
  // 1 title + 2 × 200 entries gives 401 lines. Each line must be exactly one child's entry, so no
  // write may have been split.
  ASSERT_EQ(lignes.size(), 1u + 2 * kLignes);
  EXPECT_EQ(lignes[0], w("Journal de télétransmission:"_w));
  std::string a = "31/01/24 09:05:07 " + std::string(kLongueur, 'A');
  std::string b = "31/01/24 09:05:07 " + std::string(kLongueur, 'B');
  int na = 0;
  int nb = 0;
  for (std::size_t i = 1; i < lignes.size(); ++i) {
    na += lignes[i] == a;
    nb += lignes[i] == b;
  }
  EXPECT_EQ(na, kLignes);
  EXPECT_EQ(nb, kLignes);
}

// ---- Panes ----------------------------------------------------------------------------------

TEST_F(Logs, LePanneauSeCoupeAuxSautsDeLigne) {
  // NUL ends an AjouterChaine text, so "+\0perdu" adds only "+". Decimal -42 follows on the same
  // line, and AjouterCode16 writes four hex digits then " h", so 0x400 gives "0400 h".
  qv::PanneauTexte p;
  ASSERT_TRUE(qv::AjouterOctets(p, "ab\ncd\n\nlongue ligne"));
  ASSERT_TRUE(qv::AjouterChaine(p, std::string_view("+\0perdu", 7)));
  ASSERT_TRUE(qv::AjouterDecimal(p, -42));
  ASSERT_TRUE(qv::AjouterOctets(p, "\n"));
  ASSERT_TRUE(qv::AjouterCode16(p, 0x400));
  const char* attendues[] = {"ab", "cd", "", "longue ligne+-42", "0400 h"};
  ASSERT_EQ(qv::NombreLignes(p), 5u);
  for (std::size_t n = 0; n < 5; ++n) {
    SCOPED_TRACE(n);
    std::string ligne;
    ASSERT_TRUE(qv::LireLigne(p, n, &ligne));
    EXPECT_EQ(ligne, attendues[n]);
  }
  std::string ligne;
  EXPECT_FALSE(qv::LireLigne(p, 5, &ligne));
  // defilementV is 4, the index of the last line. largeurMax is 16, the length of "longue
  // ligne+-42": 12 + 1 + 3.
  EXPECT_EQ(p.defilementV, 4u);
  EXPECT_EQ(p.largeurMax, 16u);
}

TEST_F(Logs, LePanneauGranditParSesPas) {
  qv::PanneauTexte p;
  // Text exactly as long as the initial capacity fits without growth, and one byte more moves the
  // capacity to 32768.
  ASSERT_TRUE(qv::AjouterOctets(p, std::string(qv::kPanneauTexteInitial, 'x')));
  EXPECT_EQ(p.capaciteTexte, 16384u);
  ASSERT_TRUE(qv::AjouterOctets(p, "y"));
  EXPECT_EQ(p.capaciteTexte, 32768u);
  // 16385 + 40000 = 56385 bytes do not fit in 32768, so the text capacity grows to 65536.
  ASSERT_TRUE(qv::AjouterOctets(p, std::string(40000, 'z')));
  EXPECT_EQ(p.capaciteTexte, 16384u * 4);

  qv::PanneauTexte q;
  // 1,023 line feeds make 1,024 lines: the table is full, not grown.
  ASSERT_TRUE(qv::AjouterOctets(q, std::string(qv::kPanneauLignesInitial - 1, '\n')));
  EXPECT_EQ(q.capaciteLignes, 1024u);
  ASSERT_TRUE(qv::AjouterOctets(q, "\n"));
  EXPECT_EQ(q.capaciteLignes, 2048u);
  EXPECT_EQ(qv::NombreLignes(q), 1025u);
}

// Both cases force a growth, one past 16384 text bytes and one past 1024 lines. When the growth
// hook refuses, the whole addition, including the part after the failing point, is dropped and the
// pane returns to its initial empty state.
TEST_F(Logs, UnAgrandissementEchoueVideLePanneauEtJetteLeReste) {
  struct Cas {
    const char* id;
    std::string avant;
    std::string ajout;
  } cas[] = {
      {"texte", std::string(16000, 'a'), std::string(500, 'b') + "\nreste"},
      {"lignes", std::string(1023, '\n'), "x\ny\nz"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    qv::PanneauTexte p;
    ASSERT_TRUE(qv::AjouterOctets(p, c.avant));
    qv::InstallerCroissancePanneau([](std::size_t) { return false; });
    EXPECT_FALSE(qv::AjouterOctets(p, c.ajout));
    EXPECT_TRUE(p.texte.empty());
    EXPECT_EQ(qv::NombreLignes(p), 1u);
    EXPECT_EQ(p.capaciteTexte, qv::kPanneauTexteInitial);
    EXPECT_EQ(p.capaciteLignes, qv::kPanneauLignesInitial);
    EXPECT_EQ(p.defilementV, 0u);
    EXPECT_EQ(p.largeurMax, 0u);
    // The pane works again from empty.
    qv::InstallerCroissancePanneau({});
    ASSERT_TRUE(qv::AjouterOctets(p, "suite"));
    EXPECT_EQ(p.texte, "suite");
  }
}

TEST_F(Logs, TrenteDeuxPanneauxAuPlus) {
  std::vector<int> ids;
  // kPanneauxMax is 32. A 33rd creation returns 0, and the id of a destroyed pane is given out
  // again by the next creation.
  for (int i = 0; i < qv::kPanneauxMax; ++i) {
    int id = qv::CreerPanneau();
    ASSERT_NE(id, 0) << i;
    ids.push_back(id);
  }
  EXPECT_EQ(qv::CreerPanneau(), 0);
  EXPECT_EQ(qv::NombrePanneaux(), 32);
  qv::DetruirePanneau(ids[7]);
  EXPECT_EQ(qv::TrouverPanneau(ids[7]), nullptr);
  EXPECT_EQ(qv::CreerPanneau(), ids[7]);
  // With no pane left the trace is dropped, not a fault.
  qv::Tracer("perdu");
  EXPECT_EQ(qv::PanneauTrace(), 0);
}

// ---- Trace pane ---------------------------------------------------------------------------

TEST_F(Logs, LignesDuPanneauDeTraceEtTracesDesAppels) {
  // Tracer adds its text and a newline. TracerAppel first moves to a fresh line if needed, adds
  // one empty line, then writes "name = code" in unpadded hex, plus "  (taille=n)" only when a
  // size is given. This is why "dump" is followed by "\n\n" while "-->0\n" gets only one more
  // "\n".
  qv::Tracer("Début");
  qv::Tracer("-->0");
  qv::TracerAppel("Lire Config", 0, 512u);
  qv::TracerOctets("dump");
  qv::TracerAppel("Lire Config", 0x400, 0u);
  qv::TracerAppel("Lire date lecteur", 0x12, std::nullopt);
  qv::TracerOctets(" ");
  qv::TracerCode16(0xBEEF);
  qv::TracerDecimal(7);
  qv::PanneauTexte* p = qv::TrouverPanneau(qv::PanneauTrace());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->texte,
            "Début\n-->0\n\nLire Config = 0  (taille=512)dump\n\n"
            "Lire Config = 400  (taille=0)\n\nLire date lecteur = 12 BEEF h7");
  // Nothing shown unless the trace is on.
  EXPECT_TRUE(ui_.panneaux.empty());

  // Once the trace is on, each trace call refreshes the shown pane with the whole pane text.
  qv::g_logs.traceActive = true;
  qv::Tracer("visible");
  ASSERT_EQ(ui_.panneaux.size(), 1u);
  EXPECT_EQ(ui_.panneaux[0].first, qv::PanneauTrace());
  EXPECT_EQ(ui_.panneaux[0].second, p->texte);

  // The clear-screen command empties both the pane text and its shown copy.
  qv::CommandeEffacerEcran(0, qv::kCmdEffacerEcran);
  EXPECT_TRUE(p->texte.empty());
  EXPECT_EQ(ui_.panneaux[0].second, "");
}

// Journaliser writes only to the daily file and only in D mode. Its line is the marker character,
// a space, the text, and the optional detail after one more space. The main journal is never
// created.
TEST_F(Logs, JournaliserEcritLEntreeMarqueurDansLeFichierDuJour) {
  qv::Journaliser('#', ">> SSV_Command : id=13");
  EXPECT_FALSE(plat::existeFichier(quotidien()));
  Parametre("Type_log", "D");
  qv::Journaliser('*', ">> SSV_Command fin : id=13", "-->0");
  qv::Journaliser('-', ">> SSV_Retour : code=A");
  EXPECT_EQ(Lire(quotidien()), w("Journal étendu de télétransmission:\n"_w) +
                                   "31/01/24 09:05:07 * >> SSV_Command fin : id=13 -->0\n"
                                   "31/01/24 09:05:07 - >> SSV_Retour : code=A\n");
  EXPECT_FALSE(plat::existeFichier(journal()));
}

// ---- Journal viewer --------------------------------------------------------------------------

TEST_F(Logs, LaVisionneuseMontreLeJournal) {
  // A journal longer than one 128-byte block.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(qv::EcrireJournal("Erreur", std::to_string(i)));
  // The journal command shows the whole file in a pane and sets the status message.
  qv::CommandeJournal(0, qv::kCmdJournal);
  ASSERT_EQ(ui_.panneaux.size(), 1u);
  EXPECT_EQ(ui_.panneaux[0].second, Lire(journal()));
  EXPECT_EQ(qv::g_logs.messageEtat, w("Journal édité"_w));
  // Shown again, not loaded a second time.
  ASSERT_TRUE(qv::EcrireJournal("Encore"));
  ASSERT_TRUE(qv::AfficherJournal());
  // 21 lines means the title and the 20 first entries: the pane shown again still holds the text
  // loaded before "Encore" was written.
  EXPECT_EQ(Lignes(ui_.panneaux[0].second).size(), 21u);
  // Closing the viewer removes its pane from the UI.
  qv::FermerJournal();
  EXPECT_TRUE(ui_.panneaux.empty());
}

TEST_F(Logs, LaVisionneuseCreeUnJournalAbsent) {
  // Opening the viewer on a missing journal creates the file holding only the plain title, and
  // shows that title.
  ASSERT_TRUE(qv::AfficherJournal());
  EXPECT_EQ(Lire(journal()), w("Journal de télétransmission:\n"_w));
  ASSERT_EQ(ui_.panneaux.size(), 1u);
  EXPECT_EQ(ui_.panneaux[0].second, w("Journal de télétransmission:\n"_w));
}

TEST_F(Logs, UnJournalIllisibleMontreLaBoiteEtUnPanneauVide) {
  // A folder named like the journal makes opening fail. The relative Log name is resolved in the
  // module folder, the box is shown once, and the pane opens empty.
  ASSERT_TRUE(plat::creerDossier(dir_ + "/dossier.log"));
  Parametre("Log", "dossier.log");
  ui_.attendreBoite(w("Erreur à l'ouverture du fichier dossier.log !"_w), plat::IDOK);
  ASSERT_TRUE(qv::AfficherJournal());
  ASSERT_EQ(ui_.panneaux.size(), 1u);
  EXPECT_EQ(ui_.panneaux[0].second, "");
}

// ---- Auxiliary trace and request captures -------------------------------------------------------

TEST_F(Logs, LaTraceAuxiliaireAjouteSurUneNouvelleLigne) {
  // Writing with no file open fails. A relative name goes to the module folder, and opening
  // another file closes the current one. Reopening install.txt appends, and the new text starts on
  // a new line after CR LF, giving "a;-12\r\nb".
  EXPECT_FALSE(qv::EcrireTraceAuxiliaire("rien d'ouvert"));
  ASSERT_TRUE(qv::OuvrirTraceAuxiliaire("install.txt"));
  ASSERT_TRUE(qv::EcrireTraceAuxiliaire("a;"));
  ASSERT_TRUE(qv::EcrireTraceAuxiliaireDecimal(-12));
  // Opening another closes this one.
  ASSERT_TRUE(qv::OuvrirTraceAuxiliaire(dir_, "ARL_nrap.log"));
  ASSERT_TRUE(qv::EcrireTraceAuxiliaire("arl"));
  qv::FermerTraceAuxiliaire();
  EXPECT_FALSE(qv::EcrireTraceAuxiliaire("fermé"));
  ASSERT_TRUE(qv::OuvrirTraceAuxiliaire("install.txt"));
  ASSERT_TRUE(qv::EcrireTraceAuxiliaire("b"));
  qv::FermerTraceAuxiliaire();
  EXPECT_EQ(Lire(dir_ + "/install.txt"), "a;-12\r\nb");
  EXPECT_EQ(Lire(dir_ + "/ARL_nrap.log"), "arl");
}

TEST_F(Logs, LesCapturesDeRequetesSuiventLeursInterrupteurs) {
  std::string requete = "GET / HTTP/1.1\r\nHost: x\r\n\r\ncorps";
  std::string reponse = "HTTP/1.1 200 OK\r\n\r\n<html>";
  // With the switches absent, captures still return true but write nothing.
  ASSERT_TRUE(qv::CapturerRequeteTcp("C;1"));
  ASSERT_TRUE(qv::CapturerRequeteWeb(requete));
  EXPECT_FALSE(plat::existeFichier(dir_ + "/Requete.txt"));

  Parametre("Request", "O");
  Parametre("Web_request", "O");
  // A lowercase "o" turns a switch on as well.
  Parametre("Web_response", "o");
  ASSERT_TRUE(qv::CapturerRequeteTcp("C;1"));
  ASSERT_TRUE(qv::CapturerRequeteWeb(requete));
  ASSERT_TRUE(qv::CapturerRequeteWeb("sans ligne vide"));
  ASSERT_TRUE(qv::CapturerReponseWeb(reponse));
  // The TCP text is written as it is. Web captures keep only the head up to the first empty line,
  // so "corps" and "<html>" never appear, while a text without an empty line is kept whole. Lines
  // of = and - set the captures apart.
  EXPECT_EQ(Lire(dir_ + "/Requete.txt"),
            "C;1\r\n*======================================*"
            "\r\nGET / HTTP/1.1\r\nHost: x\r\n*--------------------------------------*"
            "\r\nsans ligne vide\r\n*--------------------------------------*"
            "\r\nHTTP/1.1 200 OK\r\n*======================================*");
}

// ---- Library traces ----------------------------------------------------------------------------

TEST_F(Logs, LesTracesDeBibliothequeDemarrentPourLesBibliothequesChargeesAvecUnNiveau) {
  // A library starts only when its init function is given and its level is not 0. The return value
  // counts the libraries started. SSV gets its file name, mode "w", module 6 and level 3. STS has
  // no file set, so it gets an empty name and its module from TraceSTSModule.
  Parametre("TraceSSVNiveau", "3");
  Parametre("TraceSSVFichier", "ssv.trc");
  Parametre("TraceSRTNiveau", "0");
  Parametre("TraceSTSNiveau", "2");
  Parametre("TraceSTSModule", "65535");
  std::vector<std::string> appels;
  auto init = [&](const char* nom) {
    return [&appels, nom](const std::string& f, const char* mode, uint16_t module,
                          uint8_t niveau) -> uint16_t {
      appels.push_back(std::string(nom) + "(" + f + "," + mode + "," + std::to_string(module) +
                       "," + std::to_string(niveau) + ")");
      return 0;
    };
  };
  EXPECT_EQ(qv::DemarrerTracesBibliotheques(init("SSV"), init("SRT"), {}), 1);
  EXPECT_EQ(appels, std::vector<std::string>{"SSV(ssv.trc,w,6,3)"});
  appels.clear();
  EXPECT_EQ(qv::DemarrerTracesBibliotheques({}, {}, init("STS")), 1);
  EXPECT_EQ(appels, std::vector<std::string>{"STS(,w,65535,2)"});
}

// ---- The PIN ------------------------------------------------------------------------------------

TEST_F(Logs, ReglesDeMasquage) {
  // A registered secret becomes four stars wherever it appears. After the "Code porteur : " label,
  // the value, spaces included, becomes four stars up to a line end, ';', ',', '|' or the end of
  // the text. An empty value still gets four stars.
  qv::SecretMasque pin("4711");
  struct Cas {
    const char* id;
    const char* texte;
    const char* attendu;
  } cas[] = {
      {"secret", "Param=A4711B", "Param=A****B"},
      {"deux fois", "4711/4711", "****/****"},
      {"libellé fin de texte", "Code porteur : 1234", "Code porteur : ****"},
      {"libellé fin de ligne", "Code porteur : 12 34\r\nsuite", "Code porteur : ****\r\nsuite"},
      {"libellé et séparateurs", "Code porteur : 99;x,Code porteur : 8|y",
       "Code porteur : ****;x,Code porteur : ****|y"},
      {"libellé vide", "Code porteur : \nz", "Code porteur : ****\nz"},
      {"sans secret", "taille=512", "taille=512"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(qv::Masquer(c.texte), c.attendu);
  }
  // A run carried from one piece to the next.
  bool enCours = false;
  // A label at the end of one piece sets enCours, and following text is dropped until a newline
  // ends the run: "5678" vanishes whole and "9\nok" keeps "\nok".
  EXPECT_EQ(qv::Masquer("Code porteur : ", &enCours), "Code porteur : ****");
  EXPECT_TRUE(enCours);
  EXPECT_EQ(qv::Masquer("5678", &enCours), "");
  EXPECT_EQ(qv::Masquer("9\nok", &enCours), "\nok");
  EXPECT_FALSE(enCours);
}

// A SecretMasque registers its secret only for its own scope. After kSecretsMax secrets, one more
// is refused. OublierSecrets clears them all, and EffacerSecret empties the caller's copy.
TEST_F(Logs, LesSecretsSontEffacesQuandIlsSontOublies) {
  {
    qv::SecretMasque pin("4711");
    EXPECT_EQ(qv::Masquer("4711"), "****");
  }
  EXPECT_EQ(qv::Masquer("4711"), "4711");
  EXPECT_EQ(qv::NombreSecrets(), 0u);
  for (std::size_t i = 0; i < qv::kSecretsMax; ++i)
    ASSERT_TRUE(qv::MasquerSecret("s" + std::to_string(i)));
  EXPECT_FALSE(qv::MasquerSecret("un de trop"));
  qv::OublierSecrets();
  std::string copie = "4711";
  qv::EffacerSecret(&copie);
  EXPECT_TRUE(copie.empty());
}

TEST_F(Logs, CodePorteurJamaisEcritNullePart) {
  const std::string pin = "4711";
  // The unregistered value reaches the trace split from its label, so the run carried across calls
  // is what keeps it hidden.
  const std::string autre = "9876";  // not registered: only the "Code porteur" rule hides it
  Parametre("Type_log", "D");
  Parametre("Request", "O");
  Parametre("Web_request", "O");
  qv::g_logs.traceActive = true;
  {
    qv::SecretMasque masque(pin);
    std::string parametre = "1;" + pin + ";ABC";
    qv::Tracer(">> SSV_Command : id=15, Param=" + parametre);
    qv::Tracer("Code porteur : ");
    qv::TracerOctets(autre);
    qv::Tracer("Code porteur : " + autre + ", suite");
    qv::Journaliser('#', ">> SSV_Command : Param=" + parametre);
    qv::EcrireJournal("Erreur", "Code porteur : " + autre, parametre);
    qv::EcrireJournalEtendu("Saisie", pin);
    qv::SignalerIncident("incident", pin, "compteur", 52);
    std::string fichier = dir_ + "/Dialog.par";
    ASSERT_TRUE(plat::remplacerFichier(fichier, "[Saisie]\nCode=" + pin + "\n"));
    qv::CopierDansJournalQuotidien(fichier);
    qv::CapturerRequeteTcp("CPS;" + pin + "\r\nCode porteur : " + autre);
    qv::CapturerRequeteWeb("GET /?pin=" + pin + " HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(qv::OuvrirTraceAuxiliaire("trace.csv"));
    qv::EcrireTraceAuxiliaire("Code porteur : ");
    qv::EcrireTraceAuxiliaire(autre);
    qv::FermerTraceAuxiliaire();
    EXPECT_TRUE(qv::AfficherJournal());
  }

  // Every destination written while the secret was registered must be non-empty, must contain
  // neither value, and must show the stars, which proves the masking ran.
  std::vector<std::pair<std::string, std::string>> destinations = {
      {"panneau de trace", qv::TrouverPanneau(qv::PanneauTrace())->texte},
      {"journal", Lire(journal())},
      {"journal quotidien", Lire(quotidien())},
      {"incident", Lire(qv::CheminIncident())},
      {"Requete.txt", Lire(dir_ + "/Requete.txt")},
      {"trace auxiliaire", Lire(dir_ + "/trace.csv")},
  };
  // Each pane the UI still shows, including the journal viewer, is checked as well.
  for (const auto& [nom, contenu] : ui_.panneaux)
    destinations.emplace_back("panneau " + std::to_string(nom), contenu);
  for (const auto& [nom, contenu] : destinations) {
    SCOPED_TRACE(nom);
    EXPECT_FALSE(contenu.empty());
    EXPECT_EQ(contenu.find(pin), std::string::npos) << contenu;
    EXPECT_EQ(contenu.find(autre), std::string::npos) << contenu;
    EXPECT_NE(contenu.find("****"), std::string::npos) << contenu;
  }
}

TEST_F(Logs, LesDestinationsRecoiventDesLignesMasquees) {
  // Installed outputs receive lines that are already masked, and the journal output gets
  // Journaliser's marker character as a separate argument.
  std::vector<std::string> traces;
  std::vector<std::string> journal;
  qv::InstallerSortieTrace([&](std::string_view l) { traces.emplace_back(l); });
  qv::InstallerSortieJournal(
      [&](char m, std::string_view l) { journal.push_back(m + std::string(l)); });
  qv::SecretMasque masque("4711");
  qv::Tracer("Param=4711");
  qv::Journaliser('=', "Code porteur : 1234");
  EXPECT_EQ(traces, std::vector<std::string>{"Param=****"});
  EXPECT_EQ(journal, std::vector<std::string>{"=Code porteur : ****"});
}

}  // namespace
