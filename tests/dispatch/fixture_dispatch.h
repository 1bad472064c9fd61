// fixture_dispatch.h - a module with its three windows in one process, for
// the dispatcher and return tests: its own module folder, a message loop, a
// scripted interface, a fake clock, a recording starter, and a window that
// stands for the calling program's endpoint.
#ifndef QUORVANE_TESTS_DISPATCH_FIXTURE_DISPATCH_H_
#define QUORVANE_TESTS_DISPATCH_FIXTURE_DISPATCH_H_

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/config.h"
#include "core/interaction.h"
#include "dialogs/capture.h"
#include "dispatch/commandes.h"
#include "dispatch/enchainement.h"
#include "dispatch/retour.h"
#include "dispatch/sous_commandes.h"
#include "exchange/erreurs.h"
#include "logs/masque.h"
#include "logs/trace.h"
#include "module/composition.h"
#include "module/fenetres.h"
#include "platform/boucle.h"
#include "platform/fichiers.h"
#include "platform/horloge.h"
#include "platform/processus.h"
#include "platform/profil.h"
#include "platform/texte.h"
#include "platform/ui.h"

namespace qvtest {

namespace fs = std::filesystem;

// Records what would have been started.
class LanceurEnregistreur : public plat::Lanceur {
 public:
  plat::Issue lancer(const plat::Lancement& l, int*, std::string*) override {
    lances.push_back(l.arguments);
    return plat::Issue::Demarre;
  }
  std::vector<std::vector<std::string>> lances;
};

// What the calling program's window received.
struct Recu {
  uint32_t msg;
  plat::WPARAM w;
  plat::LPARAM l;
  uint64_t dwData = 0;
  std::size_t taille = 0;
};

class FixtureDispatch : public ::testing::Test {
 protected:
  static constexpr int kAttenteMs = 10000;  // generous: only a fault reaches it
  static constexpr uint32_t kMsgRetourAppelant = 2000;

  void SetUp() override {
    std::string modele = (fs::temp_directory_path() / "qvdispatch.XXXXXX").string();
    ASSERT_NE(::mkdtemp(modele.data()), nullptr);
    racine_ = modele;
    ASSERT_TRUE(plat::creerDossier(home()));
    ::setenv("QUORVANE_HOME", home().c_str(), 1);
    ::setenv("QUORVANE_WINDIR", home().c_str(), 1);
    plat::viderCacheProfils();
    qv::ReinitialiserModule();
    qv::g_config.fichierConfig = fichierConfig();
    // Errors inside a caller's interaction go to Erreurs.par without a box.
    config("Param\xE8tres", "Capture_Erreurs", "O");
    boucle_ = plat::nouvelleBouclePoll();
    plat::fixerBoucle(boucle_.get());
    ui.surEchec = [](const std::string& m) { ADD_FAILURE() << m; };
    plat::fixerUi(&ui);
    plat::fixerHorloge(&horloge);
    plat::fixerLanceur(&lanceur);
    qv::InstallerSortieTrace([this](std::string_view l) { traces.emplace_back(l); });
    qv::InstallerSortieJournal([this](char m, std::string_view l) {
      journal.push_back(std::string(1, m) + std::string(l));
    });
  }

  // Creates the windows (after the test has written its configuration).
  void CreerFenetres() {
    std::string err;
    ASSERT_TRUE(qv::CreerFenetres("QUORVANE", &err)) << err;
    commande = qv::g_interaction.hwndCommande;
    appelant = boucle_->creerFenetre(
        [this](plat::HWND, uint32_t m, plat::WPARAM w, plat::LPARAM l) -> plat::LRESULT {
          if (m == plat::WM_COPYDATA) {
            const auto* cds = reinterpret_cast<const plat::COPYDATASTRUCT*>(l);
            recus.push_back({m, w, 0, cds->dwData, cds->cbData});
          } else if (m >= plat::WM_USER) {
            recus.push_back({m, w, l});
          }
          return 0;
        });
    ASSERT_NE(appelant, 0);
  }

  void TearDown() override {
    if (qv::g_interaction.hwndPrincipale != 0)
      boucle_->detruireFenetre(qv::g_interaction.hwndPrincipale);
    plat::fixerBoucle(nullptr);
    boucle_.reset();
    std::string err;
    EXPECT_TRUE(ui.verifier(&err)) << err;
    plat::fixerUi(nullptr);
    plat::fixerHorloge(nullptr);
    plat::fixerLanceur(nullptr);
    qv::InstallerSortieTrace({});
    qv::InstallerSortieJournal({});
    qv::ReinitialiserModule();
    ::unsetenv("QUORVANE_HOME");
    ::unsetenv("QUORVANE_WINDIR");
    plat::viderCacheProfils();
    std::error_code ec;
    fs::remove_all(racine_, ec);
  }

  static qv::EtatInteraction& e() { return qv::g_interaction; }
  std::string home() const { return racine_ + "/home"; }
  std::string chemin(std::string_view nom) const { return home() + "/" + std::string(nom); }
  std::string fichierConfig() const { return home() + "/Quorvane.ini"; }

  void ecrire(const std::string& c, std::string_view octets) {
    std::string err;
    ASSERT_TRUE(plat::remplacerFichier(c, octets, &err)) << err;
  }
  void config(std::string_view section, std::string_view c, std::string_view valeur) {
    std::string err;
    ASSERT_TRUE(plat::ecrireProfil(fichierConfig(), section, c, valeur, &err)) << err;
  }
  static std::string cle(const std::string& fichier, std::string_view section, std::string_view c) {
    auto v = plat::chercherProfil(fichier, section, c);
    return v ? *v : "<absent>";
  }
  std::string codeRetour() const { return cle(chemin("Param.par"), "Return", "Code"); }
  std::string drapeau(std::string_view nom) const {
    std::string c;
    return plat::lireFichier(chemin(nom), &c) ? c : "<absent>";
  }

  // A caller's interaction as message 1024 starts it, with its parameter
  // string and, when |retour|, the caller's window registered by 1027.
  void Interaction(uint32_t mode, std::string_view parametre, bool retour) {
    if (retour) boucle_->envoyer(commande, qv::kMsgRetour, kMsgRetourAppelant, appelant);
    ASSERT_EQ(boucle_->envoyer(commande, qv::kMsgInteraction, 0, mode), 1);
    std::string p(parametre);
    boucle_->envoyer(commande, plat::WM_SETTEXT, 0, reinterpret_cast<plat::LPARAM>(p.c_str()));
  }

  // Posts |cmd| and serves until every chained step has run.
  void Executer(int cmd) {
    ASSERT_TRUE(boucle_->poster(commande, plat::WM_COMMAND, static_cast<plat::WPARAM>(cmd), 0));
    vider();
  }
  // Serves until the queue is drained: a marker posted behind everything waiting
  // is served last, and the round repeats while the round before still ran
  // something (a step posts the next one). A loaded machine only slows it.
  void vider() {
    bool vu = false;
    plat::HWND marqueur = boucle_->creerFenetre(
        [&vu](plat::HWND, uint32_t, plat::WPARAM, plat::LPARAM) -> plat::LRESULT {
          vu = true;
          return 0;
        });
    ASSERT_NE(marqueur, 0);
    for (int tour = 0; tour < 1000; ++tour) {
      const std::size_t avant = journal.size() + recus.size() + traces.size();
      vu = false;
      ASSERT_TRUE(boucle_->poster(marqueur, plat::WM_USER, 0, 0));
      boucle_->tournerJusqua([&vu] { return vu; }, 10000);
      if (journal.size() + recus.size() + traces.size() == avant) break;
    }
    boucle_->detruireFenetre(marqueur);
  }

  // The commands dispatched, in order, read from the journal.
  std::vector<int> Dispatches() const {
    std::vector<int> ids;
    for (const auto& l : journal) {
      if (l.rfind("#>> SSV_Command", 0) != 0) continue;
      auto p = l.find("id=");
      ids.push_back(std::stoi(l.substr(p + 3)));
    }
    return ids;
  }
  int Retours() const {
    int n = 0;
    for (const auto& l : journal) n += l.rfind("->> SSV_Retour", 0) == 0;
    return n;
  }

  std::string racine_;
  std::unique_ptr<plat::BoucleMessages> boucle_;
  plat::UiScriptee ui;
  plat::HorlogeFactice horloge;
  LanceurEnregistreur lanceur;
  std::vector<std::string> traces;
  std::vector<std::string> journal;
  std::vector<Recu> recus;
  plat::HWND commande = 0;
  plat::HWND appelant = 0;
};

}  // namespace qvtest

#endif  // QUORVANE_TESTS_DISPATCH_FIXTURE_DISPATCH_H_
