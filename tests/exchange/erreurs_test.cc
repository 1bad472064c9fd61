// Tests of the error report and Erreurs.par: the trace lines, the box or the
// capture in and out of a caller's interaction, the first error only, the code
// and title suffix, the ErreursP "[]" insertion and the comment tables, the
// cuts, a failed write that still ends the command in error, the XML hook,
// the start of an interaction, reports, questions and transmission errors.
#include "exchange/erreurs.h"

#include <string>

#include <gtest/gtest.h>

#include "exchange/echange.h"
#include "fixture_echange.h"
#include "logs/journal.h"
#include "tests/dossier_module.h"

namespace {

using namespace plat::litteraux;
using qvtest::FixtureEchange;
using qvtest::w;

class Erreurs : public FixtureEchange {
 protected:
  void TearDown() override {
    qv::InstallerMiroirXml(nullptr);
    FixtureEchange::TearDown();
  }
  // A caller's interaction in progress, with steps 0x50 to run.
  static void interactionEnCours() {
    qv::g_interaction.interactEnCours = true;
    qv::g_interaction.modeSsv = 0x51;
  }
  std::string erreurs(std::string_view c) { return cle(fichier("Erreurs.par"), "Erreur", c); }
  std::string signalement(std::string_view c) {
    return cle(fichier("Erreurs.par"), "Signalements", c);
  }
  void table(std::string_view nom, std::string_view lignes) {
    ecrire(tables() + "/" + std::string(nom) + ".tab", lignes);
  }
};

// Outside an interaction the box gets MB_SYSTEMMODAL added to the caller's style. The trace and
// journal print Mode_SSV in hex, so 0x4 appears as "4".
TEST_F(Erreurs, HorsInteractionLaBoiteEstSystemeModaleEtTracee) {
  qv::g_interaction.modeSsv = 0x4;
  // The expected box is given as "title | message" with the answer the fake UI returns.
  ui.attendreBoite("Carte CPS non lue | Il faut avoir lu la carte PS", plat::IDOK);
  int reponse = -1;
  EXPECT_TRUE(qv::SSV_Err_MessageBox('P', qv::kSansNumero, "Il faut avoir lu la carte PS",
                                     "Carte CPS non lue", plat::MB_ICONERROR, &reponse));
  EXPECT_EQ(reponse, plat::IDOK);
  ASSERT_EQ(ui.styles.size(), 1u);
  EXPECT_EQ(ui.styles[0], plat::MB_ICONERROR | plat::MB_SYSTEMMODAL);
  EXPECT_EQ(traces,
            (std::vector<std::string>{">> SSV_Err_MessageBox : Mode_SSV=4, Interact_en_cours=0",
                                      "-->Affichage"}));
  ASSERT_FALSE(journal.empty());
  // Every journal entry written for the error report carries the '=' mark.
  for (const auto& [marque, ligne] : journal) EXPECT_EQ(marque, '=') << ligne;
  EXPECT_EQ(journal[0].second, ">> SSV_Err_MessageBox : Mode_SSV=4, Interact_en_cours=0");
  EXPECT_EQ(erreurs("Titre"), "Carte CPS non lue");
  // kSansNumero writes no Code key, which is why it reads as "<absent>".
  EXPECT_EQ(erreurs("Code"), "<absent>");
  // Outside an interaction nothing of the interaction changes.
  EXPECT_FALSE(qv::g_interaction.erreurEnAttente);
  EXPECT_EQ(qv::g_interaction.modeSsv, 0x4u);
  EXPECT_EQ(qv::g_interaction.resultat, "");
}

// Inside or outside a caller's interaction x return window x Capture_Erreurs x
// Application_retour: who shows the box, and what the interaction keeps.
TEST_F(Erreurs, MatriceBoiteOuCapture) {
  // The return program must exist on disk; the "present" command line points at it and "absent"
  // points at a file that is never created.
  ecrire(dir_ + "/retour prog", "#!/bin/sh\n");
  struct Cas {
    const char* id;
    bool interaction;
    plat::HWND hwndRetour;
    const char* capture;            // nullptr: key absent
    std::string applicationRetour;  // "" : key absent
    bool boite;
  };
  // The path contains a space, so it is quoted and followed by an argument; the program is still
  // found from the quoted part.
  const std::string present = "\"" + dir_ + "/retour prog\" /SV_";
  const std::string absent = dir_ + "/absent.exe -x";
  // The box is shown unless an interaction is in progress and one of these holds: a return window
  // is set, Capture_Erreurs is "O" or "o", or Application_retour names an existing program. "N"
  // and a missing program still show it.
  const Cas cas[] = {
      {"hors", false, 0, nullptr, "", true},
      {"hors-capture", false, 0, "O", "", true},
      {"hors-fenetre-retour", false, 42, nullptr, present, true},
      {"dedans", true, 0, nullptr, "", true},
      {"dedans-capture-N", true, 0, "N", "", true},
      {"dedans-fenetre-retour", true, 42, nullptr, "", false},
      {"dedans-capture", true, 0, "O", "", false},
      {"dedans-capture-o", true, 0, "o", "", false},
      {"dedans-application-retour", true, 0, nullptr, present, false},
      {"dedans-application-absente", true, 0, nullptr, absent, true},
      {"dedans-tout", true, 42, "O", present, false},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    qv::ReinitialiserInteraction();
    ui.styles.clear();
    traces.clear();
    // Deleting the error file makes the Message read below come only from this case's call.
    ASSERT_TRUE(qvtest::Effacer(fichier("Erreurs.par")));
    if (c.interaction) interactionEnCours();
    qv::g_interaction.hwndRetour = c.hwndRetour;
    // A null capture is passed as an empty value, as is an empty Application_retour.
    parametre("Capture_Erreurs", c.capture ? c.capture : "");
    parametre("Application_retour", c.applicationRetour);
    // An answer is queued only for cases that expect a box, so an unexpected box shows up as a
    // failure.
    if (c.boite) ui.attendreBoite("Erreur de saisie", plat::IDOK);

    int reponse = -1;
    EXPECT_TRUE(qv::SSV_Err_MessageBox('P', 0x12, "Erreur de saisie", "Praticien",
                                       plat::MB_ICONERROR, &reponse));
    // When no box is shown, the answer is set to 0.
    EXPECT_EQ(reponse, c.boite ? plat::IDOK : 0);
    ASSERT_EQ(ui.styles.size(), c.boite ? 1u : 0u);
    if (c.boite) {
      // Inside an interaction the box is not system-modal, so it stays tied to the caller.
      EXPECT_EQ(ui.styles[0] & plat::MB_SYSTEMMODAL, c.interaction ? 0u : plat::MB_SYSTEMMODAL);
    }
    EXPECT_EQ(erreurs("Message"), "Erreur de saisie") << "recorded whether shown or not";
    ASSERT_FALSE(traces.empty());
    EXPECT_EQ(traces.back() == "-->Affichage", c.boite);
    // Only inside an interaction is the error kept pending. The mode switches to kModeAppelant,
    // the previous mode 0x51 is saved in modeInitial and the message goes to resultat.
    EXPECT_EQ(qv::g_interaction.erreurEnAttente, c.interaction);
    if (c.interaction) {
      EXPECT_EQ(qv::g_interaction.modeSsv, qv::kModeAppelant);
      EXPECT_EQ(qv::g_interaction.modeInitial, 0x51u);
      EXPECT_EQ(qv::g_interaction.resultat, "Erreur de saisie");
    } else {
      EXPECT_EQ(qv::g_interaction.resultat, "");
    }
  }
}

// Application_retour holds 2048 characters: a return program whose path takes
// all of them is found, and the box is left to it.
TEST_F(Erreurs, ApplicationRetourDe2048CaracteresEntiere) {
  std::string dossier = dir_;
  while (dossier.size() + 1 + 200 + 1 < 2048) dossier += "/" + std::string(200, 'd');
  ASSERT_TRUE(plat::creerDossier(dossier, true));
  // The file name takes what is left: dossier.size() + 1 + (2048 - dossier.size() - 1) = 2048.
  const std::string programme = dossier + "/" + std::string(2048 - dossier.size() - 1, 'p');
  ASSERT_EQ(programme.size(), 2048u);
  // With no space in the path, nothing can split it into a program and arguments, so all 2048
  // characters must be read as the path.
  ASSERT_EQ(programme.find(' '), std::string::npos);
  ecrire(programme, "#!/bin/sh\n");
  interactionEnCours();
  parametre("Application_retour", programme);
  EXPECT_TRUE(
      qv::SSV_Err_MessageBox('P', 0x12, "Erreur de saisie", "Praticien", plat::MB_ICONERROR));
  EXPECT_TRUE(ui.styles.empty()) << "the return program reports the error";
}

TEST_F(Erreurs, SeuleLaPremiereErreurDeLaCommandeCompte) {
  interactionEnCours();
  ui.attendreBoite("Premier", plat::IDOK);
  EXPECT_TRUE(qv::SSV_Err_MessageBox('P', 0x12, "Premier", "Titre 1", plat::MB_ICONERROR));
  int reponse = -1;
  // The second error of the same command shows no box and answers 0. It still returns true, and
  // the file and resultat keep the first error.
  EXPECT_TRUE(qv::SSV_Err_MessageBox('V', 0x34, "Second", "Titre 2", plat::MB_ICONERROR, &reponse));
  EXPECT_EQ(reponse, 0);
  EXPECT_EQ(ui.styles.size(), 1u);
  // The code is the category letter followed by four uppercase hex digits: 'P' with 0x12 gives
  // "P0012".
  EXPECT_EQ(erreurs("Code"), "P0012");
  EXPECT_EQ(erreurs("Message"), "Premier");
  EXPECT_EQ(qv::g_interaction.resultat, "Premier");
  // Both errors are traced and journalled.
  int entetes = 0;
  // rfind at position 0 is a prefix test, so this counts one trace header per call.
  for (const auto& t : traces) entetes += t.rfind(">> SSV_Err_MessageBox", 0) == 0;
  EXPECT_EQ(entetes, 2);
  // By the second call the first error has set the mode to kModeAppelant, which the journal prints
  // as 1.
  EXPECT_EQ(journal.back().second, ">> SSV_Err_MessageBox : Mode_SSV=1, Interact_en_cours=1");
}

// The daily journal file gets the error report's entry ("=", the trace text,
// "-->Affichage" when the box is shown) and then the whole error file: its
// path, ":\n" and its content.
TEST_F(Erreurs, JournalQuotidienDuRapportDErreur) {
  // Type_log "D" and the Log path select the daily journal whose path CheminJournalQuotidien
  // returns.
  qv::InstallerSortieJournal({});
  parametre("Type_log", "D");
  parametre("Log", dir_ + "/Quorvane.log");
  const std::string quotidien = qv::CheminJournalQuotidien();
  // Each entry without its "DD/MM/YY hh:mm:ss " prefix.
  auto entrees = [&] {
    std::string c = contenu(quotidien);
    std::vector<std::string> v;
    const std::string titre(qv::kTitreJournalEtendu);
    EXPECT_EQ(c.substr(0, titre.size()), titre);
    std::size_t pos = titre.size();
    while (pos < c.size()) {
      // An entry starts with its date; a copied file's lines belong to it.
      std::size_t fin = pos + 1;
      // A new entry starts just after a line break when the next 19 or more characters have '/' at
      // offsets 2 and 5 and ':' at offset 11. Lines of a copied file lack that date and stay in
      // the previous entry.
      while (fin < c.size() && !(c[fin - 1] == '\n' && c.size() - fin > 18 && c[fin + 2] == '/' &&
                                 c[fin + 5] == '/' && c[fin + 11] == ':'))
        ++fin;
      v.push_back(c.substr(pos + 18, fin - pos - 18));
      pos = fin;
    }
    // Deleting the file means each case's read must again start with the journal title, checked
    // above.
    EXPECT_TRUE(qvtest::Effacer(quotidien));
    return v;
  };

  struct Cas {
    const char* id;
    bool interaction;
    const char* capture;
    std::string entree;
  };
  // ReinitialiserInteraction leaves the mode at 0. Inside an interaction it prints as 51, the hex
  // form of 0x51. A captured error has no "-->Affichage".
  const Cas cas[] = {
      {"hors-interaction", false, "N",
       ">> SSV_Err_MessageBox : Mode_SSV=0, Interact_en_cours=0 -->Affichage\n"},
      {"montree-dans-l-interaction", true, "N",
       ">> SSV_Err_MessageBox : Mode_SSV=51, Interact_en_cours=1 -->Affichage\n"},
      {"capturee", true, "O", ">> SSV_Err_MessageBox : Mode_SSV=51, Interact_en_cours=1\n"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    qv::ReinitialiserInteraction();
    ASSERT_TRUE(qvtest::Effacer(fichier("Erreurs.par")));
    if (c.interaction) interactionEnCours();
    parametre("Capture_Erreurs", c.capture);
    // Only the "N" cases show a box, so only they queue an answer.
    if (std::string(c.capture) == "N") ui.attendreBoite("Carte illisible", plat::IDOK);
    EXPECT_TRUE(
        qv::SSV_Err_MessageBox('V', 0xF0F1, "Carte illisible", "Lecture", plat::MB_ICONERROR));
    // The copy entry is the error file's path, " :\n ", its full content and a final line break.
    const std::string copie =
        qv::CheminErreurs() + " :\n " + contenu(fichier("Erreurs.par")) + "\n";
    EXPECT_EQ(entrees(), (std::vector<std::string>{"= " + c.entree, copie}));
  }
}

TEST_F(Erreurs, CodeEtSuffixeDuTitre) {
  struct Cas {
    const char* id;
    char categorie;
    unsigned numero;
    std::size_t longueurTitre;
    const char* code;  // "<absent>" when no number
    bool suffixe;
  };
  // The box title gets " [code]" only when there is a number and the title is shorter than
  // kTitreSuffixeLimite. At the limit or beyond, it is shown unchanged.
  const Cas cas[] = {
      {"P0012", 'P', 0x12, 5, "P0012", true},
      {"R-hexa-majuscules", 'R', 0xBEEF, 5, "RBEEF", true},
      {"sans-numero", 'P', qv::kSansNumero, 5, "<absent>", false},
      {"titre-248", 'S', 0x1, qv::kTitreSuffixeLimite - 1, "S0001", true},
      {"titre-249", 'S', 0x1, qv::kTitreSuffixeLimite, "S0001", false},
      {"titre-250", 'S', 0x1, qv::kTitreSuffixeLimite + 1, "S0001", false},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    // A previous error's code must not survive an error without a number.
    ecrire(fichier("Erreurs.par"), "[Erreur]\r\nCode=X9999\r\nCommentaire=vieux\r\n");
    std::string titre(c.longueurTitre, 't');
    // For example, five 't' with 'P' and 0x12 give "ttttt [P0012]".
    std::string attendu = c.suffixe ? titre + " [" + c.code + "]" : titre;
    ui.attendreBoite(attendu + " | message", plat::IDOK);
    EXPECT_TRUE(qv::SSV_Err_MessageBox(c.categorie, c.numero, "message", titre, plat::MB_OK));
    EXPECT_EQ(erreurs("Code"), c.code);
    EXPECT_EQ(erreurs("Titre"), titre) << "the file keeps the title without its suffix";
    EXPECT_EQ(erreurs("Commentaire"), "<absent>");
    EXPECT_EQ(ui.invites.back(), "boite: " + attendu + " | message");
  }
}

TEST_F(Erreurs, TexteDeErreursPEtCrochets) {
  // In category P, a listed number replaces the caller's message with the table text. The "[]" in
  // that text receives the bracketed part of the caller's message. The duplicate 0012 line shows
  // that the first match is used.
  table("ErreursP",
        "0011,Autre\r\n0012,Le fichier [] est absent\r\n0012,Doublon\r\n"
        "0013,Sans crochets\r\n");
  struct Cas {
    const char* id;
    char categorie;
    unsigned numero;
    const char* message;
    const char* attendu;
  };
  const Cas cas[] = {
      {"insertion", 'P', 0x12, "Fichier [Actes.par] manquant", "Le fichier [Actes.par] est absent"},
      {"appelant-sans-crochets", 'P', 0x12, "Fichier manquant", "Le fichier [] est absent"},
      {"table-sans-crochets", 'P', 0x13, "Voir [x]", "Sans crochets"},
      {"numero-absent-de-la-table", 'P', 0x14, "Message [x]", "Message [x]"},
      {"autre-categorie", 'V', 0x12, "Message [x]", "Message [x]"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    qv::ReinitialiserInteraction();
    interactionEnCours();
    // Capture in an interaction means no box has to be queued for any case.
    parametre("Capture_Erreurs", "O");
    EXPECT_TRUE(qv::SSV_Err_MessageBox(c.categorie, c.numero, c.message, "T", plat::MB_OK));
    EXPECT_EQ(erreurs("Message"), c.attendu);
    EXPECT_EQ(qv::g_interaction.resultat, c.attendu);
  }
}

TEST_F(Erreurs, CommentaireDesTablesParCategorie) {
  // This table uses bare "\n" line ends, and its lines are still read.
  table("ErreursC", "0012,Explication C\n");
  table("ErreursV", "0012,Explication V\r\n");
  // "00120" comes before "0012" and starts with the number's four digits, so "faux" is returned
  // rather than "Explication R".
  table("ErreursR", "00120,faux\r\n0012,Explication R\r\n");
  struct Cas {
    const char* id;
    char categorie;
    unsigned numero;
    const char* commentaire;
  };
  // Category P takes its comment from ErreursC. Here S and C find no comment, and neither does an
  // unlisted number or kSansNumero.
  const Cas cas[] = {
      {"P-prend-ErreursC", 'P', 0x12, "Explication C"},
      {"V", 'V', 0x12, "Explication V"},
      {"R-premiere-ligne-qui-commence-par-le-numero", 'R', 0x12, "faux"},
      {"S-table-absente", 'S', 0x12, "<absent>"},
      {"C-sans-table", 'C', 0x12, "<absent>"},
      {"numero-absent", 'P', 0x13, "<absent>"},
      {"sans-numero", 'P', qv::kSansNumero, "<absent>"},
  };
  parametre("Capture_Erreurs", "O");
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    qv::ReinitialiserInteraction();
    interactionEnCours();
    EXPECT_TRUE(qv::SSV_Err_MessageBox(c.categorie, c.numero, "m", "t", plat::MB_OK));
    EXPECT_EQ(erreurs("Commentaire"), c.commentaire);
  }
}

TEST_F(Erreurs, MessageCoupeA511EtResultatA480) {
  parametre("Capture_Erreurs", "O");
  // Each bound is tested one below, at and one above, for the resultat cut and for the file's
  // message cut.
  for (std::size_t n :
       {qv::kResultatErreurMax - 1, qv::kResultatErreurMax, qv::kResultatErreurMax + 1,
        qv::kMessageErreurMax - 1, qv::kMessageErreurMax, qv::kMessageErreurMax + 1}) {
    SCOPED_TRACE(n);
    qv::ReinitialiserInteraction();
    interactionEnCours();
    // The message is n characters long: "a", CR, LF, then n-3 'm'.
    std::string message = "a\r\n" + std::string(n - 3, 'm');
    EXPECT_TRUE(qv::SSV_Err_MessageBox('P', 1, message, "t", plat::MB_OK));
    // In the file, CR and LF each become one backslash, so the length is unchanged and capped at
    // kMessageErreurMax. resultat keeps the raw text cut at kResultatErreurMax.
    std::string fichierAttendu = "a\\\\" + std::string(std::min(n, qv::kMessageErreurMax) - 3, 'm');
    EXPECT_EQ(erreurs("Message"), fichierAttendu);
    EXPECT_EQ(qv::g_interaction.resultat, message.substr(0, qv::kResultatErreurMax));
  }
}

// An error file that cannot be written is not a success, and the
// command still ends with "E" and the message.
TEST_F(Erreurs, EchecDEcritureDErreursParGardeLErreurEnMemoire) {
  // A directory at the file's path makes the write of Erreurs.par fail.
  ASSERT_TRUE(plat::creerDossier(fichier("Erreurs.par")));  // a folder in the way
  interactionEnCours();
  parametre("Capture_Erreurs", "O");
  std::string err;
  // The call returns false and fills err. The interaction state below is set anyway, so the caller
  // still receives the error.
  EXPECT_FALSE(
      qv::SSV_Err_MessageBox('P', 0x12, "Disque plein", "Erreur", plat::MB_OK, nullptr, &err));
  EXPECT_FALSE(err.empty());
  EXPECT_TRUE(qv::g_interaction.erreurEnAttente);
  EXPECT_EQ(qv::g_interaction.resultat, "Disque plein");
  EXPECT_EQ(qv::g_interaction.modeSsv, qv::kModeAppelant);
  bool trace = false;
  // The failed write is traced with a line that starts "-->Erreurs.par non ".
  for (const auto& t : traces) trace |= t.rfind("-->Erreurs.par non ", 0) == 0;
  EXPECT_TRUE(trace);
}

namespace {
// These record each path passed to the XML hook and pick the result the hook returns.
std::vector<std::string> g_miroirs;
bool g_miroirReussit = true;
bool MiroirEssai(std::string_view chemin, std::string* err) {
  g_miroirs.emplace_back(chemin);
  if (!g_miroirReussit && err) *err = "XML refus\xE9";
  return g_miroirReussit;
}
}  // namespace

// Without FluxXML the hook is never called.
TEST_F(Erreurs, MiroirXmlSeulementAvecFluxXml) {
  g_miroirs.clear();
  g_miroirReussit = true;
  qv::InstallerMiroirXml(&MiroirEssai);
  ui.attendreBoite("m1", plat::IDOK);
  EXPECT_TRUE(qv::SSV_Err_MessageBox('P', 1, "m1", "t", plat::MB_OK));
  EXPECT_TRUE(g_miroirs.empty());

  // With FluxXML set to "O", an error box, a report and a transmission error each call the hook
  // once with the Erreurs.par path.
  parametre("FluxXML", "O");
  ui.attendreBoite("m2", plat::IDOK);
  EXPECT_TRUE(qv::SSV_Err_MessageBox('P', 1, "m2", "t", plat::MB_OK));
  EXPECT_TRUE(qv::EnregistrerSignalement("s", "t", plat::MB_OK, false));
  EXPECT_TRUE(qv::EnregistrerErreurTransmission("5"));
  EXPECT_EQ(g_miroirs, std::vector<std::string>(3, fichier("Erreurs.par")));

  // A failing hook makes the error call return false even though its box is shown.
  g_miroirReussit = false;
  ui.attendreBoite("m3", plat::IDOK);
  EXPECT_FALSE(qv::SSV_Err_MessageBox('P', 1, "m3", "t", plat::MB_OK));
}

TEST_F(Erreurs, DebutDInteractionVideLeRetourEtSupprimeLesErreurs) {
  struct Cas {
    const char* id;
    bool param;
    const char* fluxXml;
    bool xmlSupprime;
  };
  // Erreurs.par is always deleted, but Erreurs.xml only when FluxXML is "O". An existing Param.par
  // keeps its file and gets an empty [Return] Code; a missing one is not created.
  const Cas cas[] = {{"sans-param", false, "N", false},
                     {"avec-param", true, "N", false},
                     {"flux-xml", true, "O", true}};
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    ASSERT_TRUE(qvtest::Effacer(fichier("Param.par")));
    if (c.param) ecrire(fichier("Param.par"), "[Return]\r\nCode=Evieille erreur\r\n");
    ecrire(fichier("Erreurs.par"), "[Erreur]\r\nTitre=vieux\r\n");
    ecrire(fichier("Erreurs.xml"), "<Erreurs/>");
    parametre("FluxXML", c.fluxXml);
    std::string err;
    EXPECT_TRUE(qv::DebutInteractionEchanges(&err)) << err;
    EXPECT_FALSE(plat::existeFichier(fichier("Erreurs.par")));
    EXPECT_EQ(plat::existeFichier(fichier("Erreurs.xml")), !c.xmlSupprime);
    EXPECT_EQ(plat::existeFichier(fichier("Param.par")), c.param);
    if (c.param) {
      EXPECT_EQ(cle(fichier("Param.par"), "Return", "Code"), "");
    }
  }
  // Nothing to delete is not a failure.
  EXPECT_TRUE(qv::DebutInteractionEchanges());
}

// The flag files are files the module creates and deletes in the interface
// directory like any other: its index lists them as they come and go.
TEST_F(Erreurs, LIndexDuRepertoireSuitLesFichiersDrapeaux) {
  // Dir_files "O" turns on upkeep of the "dir" index, which lists names in uppercase with CRLF
  // ends.
  parametre("Dir_files", "O");
  ecrire(fichier("Param.par"), "[Return]\r\nCode=\r\n");
  ecrire(fichier("dir"), "PARAM.PAR\r\n");
  auto index = [&] { return contenu(fichier("dir")); };

  // Start receives "1" and Exec receives the interaction letter, and both are appended to the
  // index.
  qv::MarquerDebutInteraction('P');
  EXPECT_EQ(contenu(fichier("Start")), "1");
  EXPECT_EQ(contenu(fichier("Exec")), "P");
  EXPECT_EQ(index(), "PARAM.PAR\r\nSTART\r\nEXEC\r\n");

  // The end writes Stop with "0" and deletes Exec. The index drops EXEC and adds STOP.
  qv::MarquerFinInteraction();
  EXPECT_EQ(contenu(fichier("Stop")), "0");
  EXPECT_FALSE(plat::existeFichier(fichier("Exec")));
  EXPECT_EQ(index(), "PARAM.PAR\r\nSTART\r\nSTOP\r\n");

  // The next start deletes Stop and writes Start again: listed once each.
  qv::MarquerDebutInteraction('V');
  // START is already listed and is not added twice. STOP is removed and EXEC comes back.
  EXPECT_EQ(index(), "PARAM.PAR\r\nSTART\r\nEXEC\r\n");
}

// ---- Reports and questions ---------------------------------------------------------------

TEST_F(Erreurs, SignalementsNumerotes) {
  struct Cas {
    const char* id;
    bool interaction;
    const char* capture;
    bool afficher;
    bool boite;
  };
  // afficher false shows no box. Capture hides the box only inside an interaction.
  const Cas cas[] = {
      {"hors-interaction", false, "O", true, true},
      {"non-demande", false, "N", false, false},
      {"dedans-sans-capture", true, "N", true, true},
      {"dedans-capture", true, "O", true, false},
  };
  // The report file is never cleared, so the n-th report becomes Nombre=n with Titre_n and
  // Message_n.
  int n = 0;
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    // Only the flag is set here; the mode is left as it is.
    qv::g_interaction.interactEnCours = c.interaction;
    parametre("Capture_Signalements", c.capture);
    ui.styles.clear();
    std::string message = std::string("Incident\n") + c.id;
    if (c.boite) ui.attendreBoite(c.id, plat::IDOK);
    EXPECT_TRUE(qv::EnregistrerSignalement(message, "Anomalie", plat::MB_ICONWARNING, c.afficher));
    ++n;
    ASSERT_EQ(ui.styles.size(), c.boite ? 1u : 0u);
    if (c.boite) {
      // A report's box is system-modal even inside an interaction.
      EXPECT_EQ(ui.styles[0], plat::MB_ICONWARNING | plat::MB_SYSTEMMODAL);
    }
    EXPECT_EQ(signalement("Nombre"), std::to_string(n));
    EXPECT_EQ(signalement("Titre_" + std::to_string(n)), "Anomalie");
    // The "\n" in the message is stored as one backslash.
    EXPECT_EQ(signalement("Message_" + std::to_string(n)), std::string("Incident\\") + c.id);
  }
}

TEST_F(Erreurs, QuestionRepondueOuPriseParLeBoutonParDefaut) {
  struct Cas {
    const char* id;
    bool capture;
    unsigned style;
    int reponseUtilisateur;  // 0: no box expected
    bool oui;
  };
  const unsigned q = plat::MB_YESNO | plat::MB_ICONQUESTION;
  // A shown question always has yes/no buttons and is system-modal. A captured one takes the
  // default button: kStyleBouton2ParDefaut answers no, otherwise yes, even for an MB_OK style.
  const Cas cas[] = {
      {"montree-non", false, q, plat::IDNO, false},
      {"montree-oui", false, q | qv::kStyleBouton2ParDefaut, plat::IDYES, true},
      {"capturee-bouton-2", true, q | qv::kStyleBouton2ParDefaut, 0, false},
      {"capturee-bouton-1", true, q, 0, true},
      {"capturee-style-ok-force-oui-non", true, plat::MB_OK, 0, true},
  };
  qv::g_interaction.interactEnCours = true;
  int n = 0;
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    parametre("Capture_Signalements", c.capture ? "O" : "N");
    ui.styles.clear();
    if (c.reponseUtilisateur) ui.attendreBoite("Recycler ?", c.reponseUtilisateur);
    // oui starts as the opposite of the expected answer, so the check proves the call wrote it.
    bool oui = !c.oui;
    EXPECT_TRUE(qv::PoserQuestion("Recycler ?", "Question", c.style, true, &oui));
    ++n;
    EXPECT_EQ(oui, c.oui);
    if (c.reponseUtilisateur) {
      ASSERT_EQ(ui.styles.size(), 1u);
      EXPECT_EQ(ui.styles[0] & plat::kMaskBoutons, plat::MB_YESNO);
      EXPECT_NE(ui.styles[0] & plat::MB_SYSTEMMODAL, 0u);
    } else {
      EXPECT_TRUE(ui.styles.empty());
    }
    // The question is recorded as a report with " -> Oui" or " -> Non" appended.
    EXPECT_EQ(signalement("Message_" + std::to_string(n)),
              std::string("Recycler ?") + (c.oui ? " -> Oui" : " -> Non"));
  }
}

// ---- Transmission errors -------------------------------------------------------------------

TEST_F(Erreurs, ErreurDeTransmission) {
  // Codes match whole entries only: "5" matches none of 55, 550 or 8, while "55" matches its own
  // line.
  table("ErrSMTP", "55,Trop court\r\n550,Boîte inconnue\r\n8,Réponse du serveur\r\n"_w);
  struct Cas {
    const char* id;
    const char* code;
    std::string message;
  };
  const Cas cas[] = {{"connu", "550", w("Boîte inconnue"_w)},
                     {"prefixe-d-un-autre", "5", std::string(qv::kErreurNonRepertoriee)},
                     {"court", "55", "Trop court"},
                     {"inconnu", "999", std::string(qv::kErreurNonRepertoriee)}};
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    EXPECT_TRUE(qv::EnregistrerErreurTransmission(c.code));
    EXPECT_EQ(cle(fichier("Erreurs.par"), "Transmission", "Code"), c.code);
    EXPECT_EQ(cle(fichier("Erreurs.par"), "Transmission", "Message"), c.message);
  }
  // Without the table, every code gets kErreurNonRepertoriee.
  ASSERT_TRUE(qvtest::Effacer(tables() + "/ErrSMTP.tab"));
  EXPECT_TRUE(qv::EnregistrerErreurTransmission("550"));
  EXPECT_EQ(cle(fichier("Erreurs.par"), "Transmission", "Message"), qv::kErreurNonRepertoriee);
}

}  // namespace

// A settings key that cannot be written is said, not lost in silence; one that
// is written says nothing.
TEST_F(Erreurs, CleNonEcriteSignalee) {
  const std::string cible = dir_ + "/cible.ini";
  // A successful write adds nothing to the journal.
  EXPECT_TRUE(qv::EcrireCleSignalee("PS", "Nom", "DURAND", cible));
  EXPECT_TRUE(journal.empty());
  ASSERT_TRUE(plat::creerDossier(dir_ + "/dossier.ini"));
  // A directory at the target path makes the write fail. This adds one '=' journal entry and a
  // trace of the same text prefixed by "-->".
  EXPECT_FALSE(qv::EcrireCleSignalee("PS", "Nom", "DURAND", dir_ + "/dossier.ini"));
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].first, '=');
  EXPECT_EQ(journal[0].second, "Paramètre non écrit : [PS] Nom"_w);
  ASSERT_FALSE(traces.empty());
  EXPECT_EQ(traces.back(), "-->" + journal[0].second);
}
