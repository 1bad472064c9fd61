// tarification_appelant_test.cc - a real calling program has its acts priced
// by a real module: the amounts of "Facture.par", the questions it is asked
// and what "Erreurs.par" and the journal say, each worked out by hand from
// the demo tables.
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fichiers.h"
#include "platform/processus.h"
#include "platform/profil.h"
#include "platform/qvclient.h"
#include "tests/attente_retour.h"
#include "tests/dossier_module.h"

namespace {

using qvtest::Attendre;
using qvtest::Lignes;

namespace fs = std::filesystem;

constexpr int kRetourMs = 15000;
const std::string kDemo = std::string(QV_SOURCE_DIR) + "/data/demo";

// The insured person alone on the card; |couverture| adds his coverage
// group (start, end, coverage code, ALD indicator).
std::string Carte(const std::string& couverture) {
  return std::string(
             "0101: \"C\" \"0123456789\" \"\" \"\" \"\" \"\" \"0\" \"1780375123456\" \"93\" "
             "\"01\" \"751\" \"0001\" \"10\"\n"
             "0104: \"DURAND\" \"\" \"Pierre\" \"12 RUE DES LILAS\" \"\" \"\" \"75011 PARIS\" "
             "\"\" \"\" \"\" \"\" \"197803150000\" \"1\" \"00\" \"\" \"\" \"\" \"\"\n"
             "0105: \"20250101\" \"\"\n") +
         couverture;
}

// The caller's answer to a captured yes/no question: its first button
// ("Oui"), or its second ("Non").
std::string ReponseOui(const std::string& titre) {
  return "[Dialogue]\r\nTitre=" + titre + "\r\n[Bouton_1]\r\nValeur=1\r\n";
}
std::string ReponseNon(const std::string& titre) {
  return "[Dialogue]\r\nTitre=" + titre + "\r\n[Bouton_2]\r\nValeur=1\r\n";
}

struct Lancement {
  std::string requete;
  std::string resultat;  // the start of what the return program receives
  std::string reponse;   // Dialog.par written before the launch ("" : none)
};

struct Cas {
  std::string id;
  std::string carte;     // the card's coverage group ("" : none on the card)
  std::string reglages;  // more lines of the parameters section
  std::string actes;     // Actes.par
  std::vector<std::pair<std::string, std::string>> tables;  // lines added to a demo table
  std::vector<Lancement> lancements;                        // after P and V
  std::vector<std::string> facture;                         // texts "Facture.par" holds at the end
  std::vector<std::string> erreurs;                         // texts "Erreurs.par" holds at the end
  std::vector<std::string> dialogue;                        // texts "Dialog.par" holds at the end
  std::vector<std::string> journal;                         // texts the module's journals hold
};

class TarificationAppelant : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dossiers_.creer("qvtarifappel")); }
  void TearDown() override {
    ::unsetenv("QV_RETOURS_SORTIE");
    ::unsetenv("QUORVANE_SIMU_DIR");
  }
  std::string home() const { return dossiers_.home(); }

  void Jouer(const Cas& c) {
    SCOPED_TRACE(c.id);
    const std::string simu = dossiers_.racine() + "/simu-" + c.id;
    const std::string retours = dossiers_.racine() + "/retours-" + c.id;
    std::error_code ec;
    fs::remove_all(home(), ec);
    fs::create_directories(home() + "/Tables", ec);
    fs::copy(kDemo, simu, fs::copy_options::recursive, ec);
    fs::copy(kDemo + "/Tables", home() + "/Tables", fs::copy_options::recursive, ec);
    ASSERT_FALSE(ec) << ec.message();
    std::string err;
    for (const auto& [table, lignes] : c.tables) {
      std::string texte;
      ASSERT_TRUE(plat::lireFichier(home() + "/Tables/" + table + ".tab", &texte));
      ASSERT_TRUE(plat::remplacerFichier(home() + "/Tables/" + table + ".tab", texte + lignes));
    }
    ::setenv("QUORVANE_SIMU_DIR", simu.c_str(), 1);
    ::setenv("QV_RETOURS_SORTIE", retours.c_str(), 1);
    ASSERT_TRUE(plat::remplacerFichier(simu + "/VITALE/carte.txt", Carte(c.carte), &err)) << err;
    const std::string api = fs::path(QV_SUBSTITUTE_DIR).parent_path().string();
    std::string ini =
        std::string("[Param\xE8tres]\r\n") + c.reglages +
        "Date_du_jour=20261215\r\nSRT_lib=N\r\nSTS_lib=N\r\nMICA_lib=N\r\n" +
        "Capture_Dialogues=O\r\nCapture_Erreurs=O\r\nApplication_retour=" + QV_TEST_HELPER_DIR +
        "/proc_retours\r\n[R\xE9pertoires]\r\nAPI=" + api + "\r\nTables=" + home() +
        "/Tables\r\n[SESAM-Vitale]\r\n" + "NomRessourcePS=CPS\r\nNomRessourceLecteur=VITALE\r\n";
    ASSERT_TRUE(plat::remplacerFichier(home() + "/Quorvane.ini", ini, &err)) << err;
    ASSERT_TRUE(plat::remplacerFichier(home() + "/Param.par", "[Return]\r\nCode=\r\n", &err));

    plat::Processus copie;
    ASSERT_TRUE(copie.demarrer({std::string(QV_QUORVANE)}, &err)) << err;
    qv_hwnd h = 0;
    ASSERT_TRUE(
        Attendre([&] { return qv_find_window("QUORVANE:MAIN", 200, &h) == QV_OK; }, kRetourMs));
    std::size_t attendus = 0;
    auto lancer = [&](const Lancement& l) {
      SCOPED_TRACE(l.requete);
      if (!l.reponse.empty()) {
        ASSERT_TRUE(plat::remplacerFichier(home() + "/Dialog.par", l.reponse, &err)) << err;
      }
      plat::Processus p;
      ASSERT_TRUE(p.demarrer({std::string(QV_QUORVANE), l.requete}, &err)) << err;
      int code = -1;
      ASSERT_EQ(p.attendre(kRetourMs, &code), plat::Issue::Termine);
      EXPECT_EQ(code, 0);
      ++attendus;
      ASSERT_TRUE(Attendre([&] { return Lignes(retours).size() >= attendus; }, kRetourMs));
      const std::string vu = Lignes(retours)[attendus - 1];
      EXPECT_EQ(vu.substr(0, l.resultat.size()), l.resultat) << vu;
    };
    lancer({"P1234S1", "/SV_P", ""});
    lancer({"V", "/SV_V", ""});
    ASSERT_TRUE(plat::remplacerFichier(home() + "/Actes.par", c.actes, &err)) << err;
    for (const Lancement& l : c.lancements) lancer(l);

    std::string facture, erreurs, dialogue;
    plat::lireFichier(home() + "/Facture.par", &facture);
    plat::lireFichier(home() + "/Erreurs.par", &erreurs);
    plat::lireFichier(home() + "/Dialog.par", &dialogue);
    for (const std::string& t : c.facture) EXPECT_NE(facture.find(t), std::string::npos) << t;
    for (const std::string& t : c.erreurs) EXPECT_NE(erreurs.find(t), std::string::npos) << t;
    for (const std::string& t : c.dialogue) EXPECT_NE(dialogue.find(t), std::string::npos) << t;
    for (const std::string& t : c.journal) {
      bool vu = false;
      for (const auto& f : fs::recursive_directory_iterator(home())) {
        if (!f.is_regular_file() || f.path().extension() != ".log") continue;
        std::string contenu;
        plat::lireFichier(f.path().string(), &contenu);
        vu = vu || contenu.find(t) != std::string::npos;
      }
      EXPECT_TRUE(vu) << t;
    }
    lancer({"Q", "/SV_Q", ""});
    int code = -1;
    EXPECT_EQ(copie.attendre(kRetourMs, &code), plat::Issue::Termine);
    if (copie.pid() != 0) copie.tuer();
  }

  qvtest::DossiersProcessus dossiers_;
};

const std::string kTitreMultiples = "Actes multiples au cours de la m\xEAme s\xE9\x61nce";
const std::string kTitreDEP = "A priori, cet acte n\xE9\x63\x65ssite une D.E.P.";

TEST_F(TarificationAppelant, MontantsQuestionsEtSignalements) {
  // Two "ActMult" acts on one day: K 10 (19.20) twice.
  const std::string deuxK =
      "[Prestation]\r\nDate=09/12/2026+09/12/2026\r\nCode=K+K\r\nCoefficient=10+10\r\n"
      "Montant_honoraires=19,20+19,20\r\n";
  // K 60: "Table6" asks for a prior agreement from coefficient 50.
  const std::string k60 =
      "[Prestation]\r\nDate=09/12/2026\r\nCode=K\r\nCoefficient=60\r\n"
      "Montant_honoraires=115,20\r\n";
  const Cas cas[] = {
      // The ALD act at 100 %: 26.50, exonerated "4" ("soins relatifs aux ALD"),
      // so the PAV after it takes nothing off; the PAV at 70 %: 24.00 -> 16.80.
      {"ALD-puis-PAV",
       "0106: \"20250101\" \"\" \"0100\" \"1\"\n",
       "",
       "[Prestation]\r\nDate=09/12/2026+09/12/2026\r\nCode=C+PAV\r\nALD=O+N\r\n"
       "Montant_honoraires=26,50+24,00\r\n",
       {},
       {{"@", "/SV_@", ""}},
       {"Montant_remboursable_AMO=26.50+16.80\r\n", "Total_AMO=43.30\r\n"},
       {"Participation assur\xE9\x65 PAV non prise en compte"},
       {},
       {}},
      // No coverage on the card: the mention 0300 keys "Table50" (03000 ->
      // 0110), whose rate is 100 %: 26.50, not the 70 % of 0100 (18.55).
      {"mention-Table50",
       "",
       "",
       "[Prestation]\r\nDate=09/12/2026\r\nCode=C\r\nMontant_honoraires=26,50\r\n"
       "Mention_particuliere=0300\r\n",
       {{"Table50", "03000,0110\r\n"}},
       {{"~", "/SV_~", ""}},
       {"Montant_remboursable_AMO=26.50\r\n"},
       {},
       {},
       {}},
      // A mention is a code of four letters or digits at most.
      {"mention-invalide",
       "",
       "",
       "[Prestation]\r\nDate=09/12/2026\r\nCode=C\r\nMontant_honoraires=26,50\r\n"
       "Mention_particuliere=03000\r\n",
       {},
       {{"~", "/SV_EErreur de saisie Mentions particuli\xE8res", ""}},
       {},
       {},
       {},
       {}},
      // Capture on: the half reduction is a dialog for the caller; answered
      // "Oui", the second K is 5 x 1.92 = 9.60 -> 6.72.
      {"reduction-capturee",
       "",
       "",
       deuxK,
       {},
       {{"~", "/SV_ESaisie interrompue", ""}, {"~", "/SV_~", ReponseOui(kTitreMultiples)}},
       {"Coefficient=10.00+5.00", "Montant_remboursable_AMO=13.44+6.72\r\n"},
       {"Acceptez-vous la r\xE9\x64uction /2 -> Oui"},
       {},
       {}},
      // Answered "Non": the fees stay whole.
      {"reduction-refusee",
       "",
       "",
       deuxK,
       {},
       {{"~", "/SV_ESaisie interrompue", ""}, {"~", "/SV_~", ReponseNon(kTitreMultiples)}},
       {"Coefficient=10.00+10.00", "Montant_remboursable_AMO=13.44+13.44\r\n"},
       {"Acceptez-vous la r\xE9\x64uction /2 -> Non"},
       {},
       {}},
      // Capture on, not yet answered: the question waits in Dialog.par.
      {"reduction-en-attente",
       "",
       "",
       deuxK,
       {},
       {{"~", "/SV_ESaisie interrompue", ""}},
       {},
       {},
       {"Titre=" + kTitreMultiples, "Acceptez-vous la r\xE9\x64uction /2", "Texte=Oui",
        "Texte=Non"},
       {}},
      // Capture off: the box's default, yes, is taken and said.
      {"reduction-par-defaut",
       "",
       "Capture_Dialogues=N\r\n",
       deuxK,
       {},
       {{"~", "/SV_~", ""}},
       {"Montant_remboursable_AMO=13.44+6.72\r\n"},
       {"Acceptez-vous la r\xE9\x64uction /2 -> Oui"},
       {},
       {"Acceptez-vous la r\xE9\x64uction /2 -> Oui"}},
      // The prior agreement: captured with capture on ...
      {"DEP-capturee",
       "",
       "",
       k60,
       {},
       {{"~", "/SV_ESaisie interrompue", ""}},
       {},
       {},
       {"Titre=" + kTitreDEP, "Une D.E.P. est-elle n\xE9\x63\x65ssaire ?"},
       {}},
      // ... and, without capture, deemed necessary (the box's first button):
      // the act is refused.
      {"DEP-par-defaut",
       "",
       "Capture_Dialogues=N\r\n",
       k60,
       {},
       {{"~", "/SV_EDEP n\xE9\x63\x65ssaire [1]", ""}},
       {},
       {"Une D.E.P. est-elle n\xE9\x63\x65ssaire ? -> Oui"},
       {},
       {"Une D.E.P. est-elle n\xE9\x63\x65ssaire ? -> Oui"}},
  };
  for (const Cas& c : cas) Jouer(c);
}

}  // namespace
