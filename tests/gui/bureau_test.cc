// bureau_test.cc - the desktop front end in a real window on Xvfb: the demo
// CPS and Vitale cards read through launch letters, the beneficiary chosen
// with the keyboard in the engine's dialog, the panel checked widget by
// widget and kept as a screenshot; then the desktop program itself, driven by
// a second start that hands its letter over.
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/config.h"
#include "core/facade.h"
#include "core/impression.h"
#include "core/interaction.h"
#include "core/lancement.h"
#include "dispatch/commandes.h"
#include "gui/boucle_qt.h"
#include "gui/copie_sans_fenetre.h"
#include "gui/disponibilite.h"
#include "gui/fenetre_principale.h"
#include "gui/frontal.h"
#include "gui/geometrie.h"
#include "gui/menu_principal.h"
#include "gui/zone_clavier.h"
#include "module/composition.h"
#include "module/demarrage.h"
#include "module/fenetres.h"
#include "platform/boucle.h"
#include "platform/fichiers.h"
#include "platform/processus.h"
#include "platform/profil.h"
#include "platform/qvclient.h"
#include "platform/ui.h"
#include "sesam/routage.h"
#include "tests/attente_retour.h"
#include "tests/dossier_module.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
constexpr int kAttenteMs = 30000;  // generous: only a real fault reaches it

// An X server of its own for the test, on the first free display number.
class Xvfb {
 public:
  ~Xvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  // False when Xvfb is not installed or does not start.
  bool demarrer() {
    const char* chemins[] = {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"};
    std::string xvfb;
    for (const char* c : chemins)
      if (access(c, X_OK) == 0) xvfb = c;
    if (xvfb.empty()) return false;
    for (int n = 90 + getpid() % 50; n < 250; ++n) {
      if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) ||
          fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
        continue;
      affichage_ = ":" + std::to_string(n);
      std::vector<std::string> a = {xvfb,           affichage_,  "-screen", "0",
                                    "1280x1024x24", "-nolisten", "tcp"};
      std::vector<char*> argv;
      for (auto& s : a) argv.push_back(s.data());
      argv.push_back(nullptr);
      if (posix_spawn(&pid_, xvfb.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return false;
      for (int i = 0; i < 100; ++i) {
        if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) return true;
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      pid_ = -1;
    }
    return false;
  }
  const std::string& affichage() const { return affichage_; }

 private:
  pid_t pid_ = -1;
  std::string affichage_;
};

// The demo set-up of the README run: the substitute libraries, the demo
// readers and tables, no card agent, dialogs shown (not captured).
void PreparerDemo(const std::string& home) {
  const std::string source = QV_SOURCE_DIR;
  fs::copy(source + "/data/demo", home + "/simu", fs::copy_options::recursive);
  fs::copy(source + "/data/demo/Tables", home + "/Tables", fs::copy_options::recursive);
  const std::string ini = home + "/Quorvane.ini";
  std::string err;
  auto ecrire = [&](const std::string& f, const char* s, const char* c, const std::string& v) {
    ASSERT_TRUE(plat::ecrireProfil(f, s, c, v, &err)) << err;
  };
  ecrire(ini, "R\xE9pertoires", "API", std::string(QV_BIN_DIR) + "/sesam");
  ecrire(ini, "Param\xE8tres", "MICA_lib", "N");
  ecrire(home + "/galss.ini", "CANAL1.PAD1.LAD_1", "NomLAD", "CPS");
  ecrire(home + "/galss.ini", "CANAL1.PAD1.LAD_1", "LAD", "1");
  ecrire(home + "/galss.ini", "CANAL1.PAD1.LAD_2", "NomLAD", "VITALE");
  ecrire(home + "/galss.ini", "CANAL1.PAD1.LAD_2", "LAD", "0");
  ::setenv("QUORVANE_SIMU_DIR", (home + "/simu").c_str(), 1);
}

class Bureau : public ::testing::Test {
 protected:
  void SetUp() override {
    if (xvfb_ == nullptr) {
      xvfb_ = new Xvfb;
      demarre_ = xvfb_->demarrer();
    }
    if (!demarre_) GTEST_SKIP() << "Xvfb absent : pas d'affichage pour ce test";
    ::setenv("DISPLAY", xvfb_->affichage().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ASSERT_TRUE(dossiers_.creer("qvbureau"));
    PreparerDemo(dossiers_.home());
  }
  void TearDown() override {
    ::unsetenv("QUORVANE_SIMU_DIR");
    plat::viderCacheProfils();
  }

  // One X server for the whole program: the application object made by the
  // first in-process test stays bound to its display until the process ends.
  static void TearDownTestSuite() {
    delete xvfb_;
    xvfb_ = nullptr;
  }
  static inline Xvfb* xvfb_ = nullptr;
  static inline bool demarre_ = false;
  qvtest::DossiersProcessus dossiers_;
};

template <typename T>
T* Trouver(const char* nom) {
  qvgui::FenetrePrincipale* f = qvgui::FenetreOuverte();
  return f ? f->findChild<T*>(nom) : nullptr;
}

int EtatFeu(const char* nom) {
  auto* v = Trouver<qvgui::Voyant>(nom);
  return v ? v->etat() : -1;
}

// True when the light drawn in |zone| of the picture is green (hue, not the
// exact shade: the light is drawn with a gradient).
bool FeuVert(const QImage& image, int zone, const std::string& config) {
  const QPoint c = qvgui::RectZone(zone, config).center();
  if (!image.valid(c)) return false;
  const QColor p = image.pixelColor(c);
  return p.green() > p.red() + 40 && p.green() > p.blue() + 40;
}

// Answers the engine's dialogs as a person would: the cardholder code typed
// into its masked field, a list's line chosen with the arrow keys, then Enter.
struct Repondeur {
  int lignesEnBas = 0;            // Down presses in the next list
  int dialogues = 0;              // dialogs answered
  bool codeDemande = false;       // a masked field was shown
  bool codeVideAuDebut = true;    // ... and it started empty
  bool validerApresCode = false;  // OK was enabled once 1234 was typed
  QPointer<QWidget> dernier;

  void repondre() {
    QWidget* d = QApplication::activeModalWidget();
    if (d == nullptr || d->objectName() != "dialogue" || d == dernier) return;
    dernier = d;
    ++dialogues;
    for (auto* e : d->findChildren<QLineEdit*>()) {
      if (e->echoMode() != QLineEdit::Password) continue;
      codeDemande = true;
      codeVideAuDebut = codeVideAuDebut && e->text().isEmpty();
      e->setFocus();
      QTest::keyClicks(e, "1234");
      for (auto* b : d->findChildren<QPushButton*>())
        if (b->isDefault()) validerApresCode = b->isEnabled();
    }
    if (auto* liste = d->findChild<QListWidget*>()) {
      liste->setFocus();
      for (; lignesEnBas > 0; --lignesEnBas) QTest::keyClick(liste, Qt::Key_Down);
    }
    QTest::keyClick(d, Qt::Key_Return);
  }
};

// A launch letter as the running copy receives it from a second start: the
// flag word (1024), the parameter string, then the command posted.
void Lancer(char lettre, const std::string& parametre) {
  const auto t = qv::TraduireLettre(static_cast<unsigned char>(lettre));
  const uint32_t mode = t.bits | qv::kModeAppelant;
  plat::BoucleMessages& b = plat::boucle();
  const plat::HWND h = qv::g_interaction.hwndPrincipale;
  ASSERT_EQ(b.envoyer(h, qv::kMsgInteraction, 0, static_cast<plat::LPARAM>(mode)), 1);
  b.envoyer(h, plat::WM_SETTEXT, 0, reinterpret_cast<plat::LPARAM>(parametre.c_str()));
  const int commande = qv::CommandeDuMode(mode);
  if (commande == qv::kCommandeFermer)
    b.poster(h, plat::WM_CLOSE, 0, 0);
  else
    b.poster(h, plat::WM_COMMAND, static_cast<plat::WPARAM>(commande), 0);
}

// In this process: the module on the Qt loop with its window, the cards read
// by launch letters, the beneficiary chosen with the keys in the real dialog.
TEST_F(Bureau, PanneauAvecLesCartesDeDemo) {
  static int argc = 1;
  static char nom[] = "bureau_test";
  static char* argv[] = {nom, nullptr};
  auto boucle = qvgui::NouvelleBoucleQt();
  plat::fixerBoucle(boucle.get());
  qv::ReinitialiserModule();
  qv::InstallerModule();
  qv::g_demarrage.avantFenetres = [] { ASSERT_TRUE(qvgui::OuvrirFrontal(&argc, argv)); };
  int code = 0;
  ASSERT_EQ(qv::DemarrerModule({}, plat::SW_SHOWNORMAL, &code), qv::IssueDemarrage::Executer);
  ASSERT_NE(qvgui::FenetreOuverte(), nullptr);
  // A prompt nobody expected would wait for ever: it fails the test instead.
  QTimer inattendu;
  QObject::connect(&inattendu, &QTimer::timeout, [] {
    QWidget* m = QApplication::activeModalWidget();
    if (m == nullptr || m->objectName() == "dialogue") return;
    auto* b = qobject_cast<QMessageBox*>(m);
    ADD_FAILURE() << "invite inattendue : " << m->windowTitle().toStdString() << " | "
                  << (b ? b->text().toStdString() : std::string());
    m->close();
  });
  inattendu.start(1000);
  EXPECT_TRUE(boucle->tournerJusqua([] { return qv::g_routage.initialisees; }, kAttenteMs));

  // The CPS read without its code: the code dialog is answered by typing.
  Repondeur repondeur;
  QTimer repondre;
  QObject::connect(&repondre, &QTimer::timeout, [&] { repondeur.repondre(); });
  repondre.start(50);
  Lancer('P', "");
  EXPECT_TRUE(boucle->tournerJusqua(
      [] { return EtatFeu("feuPS") == 1 && !qv::g_interaction.interactEnCours; }, kAttenteMs));
  EXPECT_TRUE(repondeur.codeDemande);
  EXPECT_TRUE(repondeur.codeVideAuDebut) << "the code field starts empty";
  EXPECT_TRUE(repondeur.validerApresCode) << "four digits typed enable OK";

  // The beneficiary's dialog: the second line chosen with the arrow key.
  const int avantV = repondeur.dialogues;
  repondeur.lignesEnBas = 1;
  Lancer('V', "");
  EXPECT_TRUE(boucle->tournerJusqua(
      [] { return EtatFeu("feuCV") == 1 && !qv::g_interaction.interactEnCours; }, kAttenteMs));
  EXPECT_GT(repondeur.dialogues, avantV);
  // The cards are read: later dialogs are answered by the steps that open them.
  repondre.stop();

  // Let the panel's refresh run once more, then look at it.
  boucle->tournerJusqua([] { return false; }, 300);
  EXPECT_EQ(EtatFeu("feuPS"), 1);
  EXPECT_EQ(EtatFeu("feuCV"), 1);
  EXPECT_EQ(EtatFeu("feuFS"), 0);
  ASSERT_NE(Trouver<QLabel>("zonePS"), nullptr);
  EXPECT_TRUE(Trouver<QLabel>("zonePS")->text().contains("N°"));
  EXPECT_TRUE(Trouver<QLabel>("zoneBNF")->text().contains("N°"));
  EXPECT_FALSE(Trouver<QLabel>("zoneMessage")->text().isEmpty());
  EXPECT_TRUE(Trouver<QLabel>("banniereSimulation")->isVisible());
  EXPECT_FALSE(Trouver<QLabel>("banniereSimulation")
                   ->geometry()
                   .intersects(Trouver<QTableWidget>("listeActes")->geometry()))
      << "the banner covers the act table";
  EXPECT_EQ(qvgui::FenetreOuverte()->windowTitle().toStdString(),
            plat::cp1252VersUtf8(qv::g_fenetres.titre));
  EXPECT_FALSE(qv::g_fenetres.titre.empty());
  EXPECT_EQ(Trouver<QLabel>("zoneEtat")->text(), QString::fromUtf8("Sécurisé"));
  EXPECT_TRUE(Trouver<QPushButton>("zone_22")->isEnabled());  // "Nouveau ..."
  EXPECT_FALSE(Trouver<QPushButton>("zone_23")->isEnabled()) << "no acts yet";
  const QString dossierPng = QString(QV_BIN_DIR) + "/tests/";
  EXPECT_TRUE(qvgui::FenetreOuverte()->grab().save(dossierPng + "panneau_bureau.png"));

  // The demo acts entered ("~"): one row per act, and "Enregistrer ..." on.
  std::string err;
  const std::string interface = qv::RepertoireInterface();
  std::string demo;
  ASSERT_TRUE(plat::lireFichier(std::string(QV_SOURCE_DIR) + "/data/demo/Actes.par", &demo, &err))
      << err;
  ASSERT_TRUE(plat::remplacerFichier(interface + "/Actes.par", demo, &err)) << err;
  Lancer('~', "");
  auto* actes = Trouver<QTableWidget>("listeActes");
  ASSERT_NE(actes, nullptr);
  EXPECT_TRUE(boucle->tournerJusqua(
      [&] { return actes->rowCount() == 3 && !qv::g_interaction.interactEnCours; }, kAttenteMs));
  boucle->tournerJusqua([] { return false; }, 200);
  EXPECT_TRUE(Trouver<QPushButton>("zone_23")->isEnabled()) << "acts in memory";
  EXPECT_TRUE(qvgui::FenetreOuverte()->grab().save(dossierPng + "panneau_actes.png"));

  // "@": the invoice formatted and stored; the table, the invoice line and the
  // light, read from the widgets and from the window's own picture.
  Lancer('@', "");
  EXPECT_TRUE(boucle->tournerJusqua(
      [] { return EtatFeu("feuFS") == 1 && !qv::g_interaction.interactEnCours; }, kAttenteMs));
  boucle->tournerJusqua([] { return false; }, 200);
  ASSERT_EQ(actes->rowCount(), 3);
  EXPECT_EQ(actes->item(0, 2)->text(), "C");
  EXPECT_EQ(actes->item(1, 2)->text(), "K 10.00");
  EXPECT_EQ(actes->item(2, 2)->text(), "DEQP003");
  EXPECT_EQ(actes->item(0, 4)->text(), "26.50");
  const QString facture = Trouver<QLabel>("zoneFacture")->text();
  EXPECT_TRUE(facture.startsWith(QString::fromUtf8("Facture réalisée : 0000000")))
      << facture.toStdString();
  EXPECT_TRUE(facture.contains("Maladie")) << facture.toStdString();
  EXPECT_FALSE(Trouver<QPushButton>("zone_22")->isEnabled()) << "the invoice is done";
  const QImage image = qvgui::FenetreOuverte()->grab().toImage();
  const std::string config = qv::g_config.fichierConfig;
  const QPoint origine =
      qvgui::FenetreOuverte()->panneau()->mapTo(qvgui::FenetreOuverte(), QPoint());
  EXPECT_TRUE(FeuVert(image.copy(QRect(origine, image.size())), qvgui::kZoneFeuFS, config));
  EXPECT_TRUE(image.save(dossierPng + "panneau_facture.png"));

  // A click on the act table is a click on zone 7: the act entry (command
  // 61), seen by a handler that stands in for it meanwhile.
  int actesVus = 0;
  qv::InstallerCommande(qv::kCmdActes, [&](plat::HWND, int) { ++actesVus; });
  QTest::mouseClick(actes->viewport(), Qt::LeftButton, {}, QPoint(40, 40));
  EXPECT_TRUE(boucle->tournerJusqua([&] { return actesVus == 1; }, kAttenteMs))
      << "the click reached no command";
  qv::InstallerCommande(qv::kCmdActes, {});

  // A button whose command this build lacks is greyed with a tooltip, and
  // comes alive as soon as a layer installs the command.
  int sansCommande = 0;
  for (int zone : {9, 14, 19})
    if (!qvgui::CommandeDisponible(qvgui::CommandeDeZone(zone))) sansCommande = zone;
  if (sansCommande != 0) {
    auto* b = Trouver<QPushButton>(("zone_" + std::to_string(sansCommande)).c_str());
    ASSERT_NE(b, nullptr);
    qvgui::FenetreOuverte()->panneau()->rafraichir();
    EXPECT_FALSE(b->isEnabled());
    EXPECT_EQ(b->toolTip(),
              QString::fromUtf8(qvgui::kAideIndisponible.data(), qvgui::kAideIndisponible.size()));
    const int commande = qvgui::CommandeDeZone(sansCommande);
    int recues = 0;
    qv::InstallerCommande(commande, [&](plat::HWND, int) { ++recues; });
    qvgui::FenetreOuverte()->panneau()->rafraichir();
    EXPECT_TRUE(b->isEnabled());
    EXPECT_NE(b->toolTip(),
              QString::fromUtf8(qvgui::kAideIndisponible.data(), qvgui::kAideIndisponible.size()));
    QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_TRUE(boucle->tournerJusqua([&] { return recues == 1; }, kAttenteMs));
    qv::InstallerCommande(commande, {});
  }

  // "AMC ..." opens the form of the complementary insurer for the patient
  // just read; its picture is kept, then it is left with Escape.
  QString titreAMC;
  QTimer formulaireAMC;
  QObject::connect(&formulaireAMC, &QTimer::timeout, [&] {
    QWidget* d = QApplication::activeModalWidget();
    if (d == nullptr || d->objectName() != "dialogue") return;
    formulaireAMC.stop();
    titreAMC = d->windowTitle();
    EXPECT_TRUE(d->grab().save(QString(QV_BIN_DIR) + "/tests/formulaire_amc.png"));
    QTest::keyClick(d, Qt::Key_Escape);
  });
  formulaireAMC.start(50);
  ASSERT_NE(Trouver<QPushButton>("zone_14"), nullptr);
  QTest::mouseClick(Trouver<QPushButton>("zone_14"), Qt::LeftButton);
  EXPECT_TRUE(boucle->tournerJusqua([&] { return !titreAMC.isEmpty(); }, kAttenteMs));
  EXPECT_EQ(titreAMC, QString::fromUtf8("Données patient pour Mutuelles ou AMC"));

  // Close as letter Q does.
  Lancer('Q', "");
  boucle->tourner();
  qv::LibererBibliotheques();
  qvgui::FermerFrontal();
  qv::TerminerModule();
  plat::fixerBoucle(nullptr);
  qv::ReinitialiserModule();
}

// The panel draws the module's changes at the loop's next turn, once for
// many, and not on a clock; its logo opens the portal page of the settings.
TEST_F(Bureau, RedessinAuChangementEtPortail) {
  static int argc = 1;
  static char nom[] = "bureau_test";
  static char* argv[] = {nom, nullptr};
  qv::ReinitialiserModule();
  const std::string config = dossiers_.home() + "/Quorvane.ini";
  qv::g_config.fichierConfig = config;
  ASSERT_TRUE(qvgui::OuvrirFrontal(&argc, argv));
  qvgui::FenetreOuverte()->show();
  QCoreApplication::processEvents();
  qvgui::Panneau* panneau = qvgui::FenetreOuverte()->panneau();
  QCoreApplication::sendPostedEvents();
  const int avant = panneau->rafraichissements();

  qv::AfficherStatut("Lecture en cours");
  qv::MessagePanneau(12, "MARTIN");  // a silent kind: drawn as well
  ASSERT_TRUE(qv::FixerFeu(qv::kFeuPS, 1));
  EXPECT_EQ(panneau->rafraichissements(), avant) << "never drawn inside the module's work";
  QCoreApplication::sendPostedEvents();  // posted events only: no timer runs here
  EXPECT_EQ(panneau->rafraichissements(), avant + 1);
  EXPECT_EQ(Trouver<QLabel>("zoneMessage")->text(), "Lecture en cours");
  EXPECT_TRUE(Trouver<QLabel>("zonePS")->text().contains("MARTIN"));
  EXPECT_EQ(EtatFeu("feuPS"), 1);
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(panneau->rafraichissements(), avant + 1) << "nothing changed, nothing drawn";

  struct Lanceur : plat::Lanceur {
    plat::Issue lancer(const plat::Lancement& l, int*, std::string*) override {
      lances.push_back(l.arguments);
      return plat::Issue::Demarre;
    }
    std::vector<std::vector<std::string>> lances;
  } lanceur;
  plat::fixerLanceur(&lanceur);
  std::string err;
  ASSERT_TRUE(
      plat::ecrireProfil(config, "Param\xE8tres", "Portail", "https://portail.exemple/", &err))
      << err;
  QTest::mouseClick(panneau, Qt::LeftButton, {},
                    qvgui::RectZone(qvgui::kZoneLogo, config).center());
  plat::fixerLanceur(nullptr);
  EXPECT_EQ(lanceur.lances,
            (std::vector<std::vector<std::string>>{{"xdg-open", "https://portail.exemple/"}}));

  qvgui::FermerFrontal();
  qv::ReinitialiserModule();
}

// The annotation overlay: its menu on a Ctrl right click outside the zones,
// the three tools drawing with the mouse, undo, hide and show, destroy.
TEST_F(Bureau, CalqueDAnnotation) {
  static int argc = 1;
  static char nom[] = "bureau_test";
  static char* argv[] = {nom, nullptr};
  qv::ReinitialiserModule();
  qv::g_config.fichierConfig = dossiers_.home() + "/Quorvane.ini";
  ASSERT_TRUE(qvgui::OuvrirFrontal(&argc, argv));
  qvgui::FenetreOuverte()->show();
  QCoreApplication::processEvents();
  qvgui::Panneau* panneau = qvgui::FenetreOuverte()->panneau();
  qvgui::Calque* calque = panneau->calque();
  ASSERT_NE(calque, nullptr);
  EXPECT_FALSE(calque->isVisible());
  EXPECT_TRUE(calque->testAttribute(Qt::WA_TransparentForMouseEvents));

  // The menu, and its "Ligne" entry chosen.
  QTest::mouseClick(panneau, Qt::RightButton, Qt::ControlModifier, QPoint(400, 240));
  auto* menu = panneau->findChild<QMenu*>("menuCalque");
  ASSERT_NE(menu, nullptr);
  QStringList textes;
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) textes << a->text();
  EXPECT_EQ(textes,
            (QStringList{"&Annuler", "&Calque", "&Ligne", QString::fromUtf8("&Carré"),
                         QString::fromUtf8("&Flèche"), QString::fromUtf8("&Détruire calque")}));
  menu->actions()[3]->trigger();  // after "&Annuler", "&Calque" and a separator
  menu->close();
  EXPECT_EQ(calque->outil(), qvgui::Calque::kLigne);
  EXPECT_TRUE(calque->isVisible());
  EXPECT_FALSE(calque->testAttribute(Qt::WA_TransparentForMouseEvents));

  auto tracer = [&](QPoint a, QPoint b) {
    QTest::mousePress(calque, Qt::LeftButton, {}, a);
    QTest::mouseMove(calque, b);
    QTest::mouseRelease(calque, Qt::LeftButton, {}, b);
  };
  tracer({100, 220}, {300, 240});
  calque->commande(qvgui::Calque::kFleche);
  tracer({420, 220}, {500, 250});
  EXPECT_EQ(calque->nombreTraces(), 2);
  calque->commande(qvgui::Calque::kAnnuler);
  EXPECT_EQ(calque->nombreTraces(), 1);
  calque->commande(qvgui::Calque::kMontrer);
  EXPECT_FALSE(calque->isVisible());
  calque->commande(qvgui::Calque::kMontrer);
  EXPECT_TRUE(calque->isVisible());
  EXPECT_EQ(calque->nombreTraces(), 1) << "hiding keeps the drawing";
  calque->commande(qvgui::Calque::kFleche);  // the same tool again puts it down
  EXPECT_EQ(calque->outil(), 0);
  EXPECT_TRUE(calque->testAttribute(Qt::WA_TransparentForMouseEvents));
  calque->commande(qvgui::Calque::kCarre);
  tracer({120, 300}, {200, 360});
  EXPECT_TRUE(qvgui::FenetreOuverte()->grab().save(QString(QV_BIN_DIR) + "/tests/calque.png"));
  calque->commande(qvgui::Calque::kDetruire);
  EXPECT_EQ(calque->nombreTraces(), 0);
  EXPECT_FALSE(calque->isVisible());
  EXPECT_EQ(calque->outil(), 0);

  qvgui::FermerFrontal();
  qv::ReinitialiserModule();
}

// The menu bar built from the command catalogue: the table's labels with
// their accelerators, each entry greyed while its command is missing; the
// fourth menu as the panel's pop-up; and the panel worked from the keyboard
// alone: Tab reaches every button and zone, Return acts as a click.
TEST_F(Bureau, MenuPrincipalEtClavier) {
  static int argc = 1;
  static char nom[] = "bureau_test";
  static char* argv[] = {nom, nullptr};
  auto boucle = qvgui::NouvelleBoucleQt();
  plat::fixerBoucle(boucle.get());
  qv::ReinitialiserModule();
  qv::InstallerModule();
  qv::g_config.fichierConfig = dossiers_.home() + "/Quorvane.ini";
  // The main frame window stands in: it records the commands it is posted.
  std::vector<int> commandes;
  qv::g_interaction.hwndPrincipale =
      boucle->creerFenetre([&](plat::HWND, uint32_t msg, plat::WPARAM w, plat::LPARAM) {
        if (msg == plat::WM_COMMAND) commandes.push_back(static_cast<int>(w & 0xFFFF));
        return plat::LRESULT{0};
      });
  ASSERT_TRUE(qvgui::OuvrirFrontal(&argc, argv));
  qvgui::FenetrePrincipale* f = qvgui::FenetreOuverte();
  f->show();
  f->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(f));

  // Every entry of the table, with its text and its state.
  QMenuBar* barre = f->menuBar();
  ASSERT_NE(barre, nullptr);
  ASSERT_EQ(barre->actions().size(), static_cast<qsizetype>(qvgui::MenusPrincipaux().size()));
  QStringList textes;
  int n = 0;
  for (const qvgui::MenuPrincipal& m : qvgui::MenusPrincipaux()) {
    auto* menu = f->findChild<QMenu*>(QString("menu_%1").arg(n++));
    ASSERT_NE(menu, nullptr) << m.titre;
    emit menu->aboutToShow();
    for (const qvgui::EntreeMenu& e : m.entrees) {
      if (e.commande == 0) continue;
      EXPECT_TRUE(qv::CommandeConnue(e.commande) || e.commande == qv::kCmdAide ||
                  e.commande == qv::kCmdAuSujet)
          << e.commande << " is not a command of the catalogue";
      auto* a = menu->findChild<QAction*>(QString("commande_%1").arg(e.commande));
      if (a == nullptr)
        for (QAction* x : menu->actions())
          if (x->data().toInt() == e.commande) a = x;
      ASSERT_NE(a, nullptr) << e.libelle;
      textes << a->text();
      EXPECT_EQ(a->isEnabled(), qvgui::EntreeDisponible(e.commande)) << e.libelle;
      if (!qvgui::CommandeDisponible(e.commande) && e.commande != qv::kCmdAide &&
          e.commande != qv::kCmdAuSujet) {
        EXPECT_FALSE(a->isEnabled()) << e.libelle;
        EXPECT_FALSE(a->toolTip().isEmpty()) << e.libelle;
      }
    }
  }
  for (const char* t :
       {"&Archivage du contexte", "Carte &virtuelle...", "Choisir le &kit de télétransmission...",
        "Formater &FSE et/ou DRE", "Lire Carte &PS", "Au &sujet de...", "&Quitter"})
    EXPECT_TRUE(textes.contains(QString::fromUtf8(t))) << t;
  auto* lirePS = f->findChild<QAction*>("commande_42");
  ASSERT_NE(lirePS, nullptr);
  EXPECT_TRUE(lirePS->isEnabled()) << "the CPS read exists in this build";
  lirePS->trigger();
  EXPECT_TRUE(boucle->tournerJusqua([&] { return !commandes.empty(); }, kAttenteMs));
  EXPECT_EQ(commandes, std::vector<int>{42});
  commandes.clear();

  // A right click outside the zones: the fourth menu at the mouse.
  qvgui::Panneau* panneau = f->panneau();
  QTest::mouseClick(panneau, Qt::RightButton, {}, QPoint(400, 240));
  QWidget* popup = QApplication::activePopupWidget();
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->objectName(), "menu_3");
  popup->close();

  // Tab, from the first stop round the whole panel.
  panneau->setFocus();
  QApplication::setActiveWindow(f);
  std::set<QString> atteints;
  for (int i = 0; i < 60; ++i) {
    QWidget* w = QApplication::focusWidget();
    if (w != nullptr) atteints.insert(w->objectName());
    QTest::keyClick(w != nullptr ? w : panneau, Qt::Key_Tab);
  }
  int boutons = 0, zones = 0;
  for (QPushButton* b : panneau->findChildren<QPushButton*>()) {
    if (!b->isVisibleTo(f) || !b->isEnabled()) continue;
    ++boutons;
    EXPECT_TRUE(atteints.count(b->objectName())) << b->objectName().toStdString();
  }
  for (auto* z : panneau->findChildren<qvgui::ZoneClavier*>()) {
    ++zones;
    EXPECT_TRUE(atteints.count(z->objectName())) << z->objectName().toStdString();
  }
  EXPECT_GE(boutons, 1);
  EXPECT_GE(zones, 8);

  // Return on the CPS card's zone reads the card, as a click does.
  auto* cps = panneau->findChild<qvgui::ZoneClavier*>("zoneClavier_1");
  ASSERT_NE(cps, nullptr);
  cps->setFocus();
  QTest::keyClick(cps, Qt::Key_Return);
  EXPECT_TRUE(boucle->tournerJusqua([&] { return !commandes.empty(); }, kAttenteMs));
  EXPECT_EQ(commandes, std::vector<int>{qv::kCmdLirePS});
  EXPECT_TRUE(f->grab().save(QString(QV_BIN_DIR) + "/tests/panneau_clavier.png"));

  qvgui::FermerFrontal();
  boucle->detruireFenetre(qv::g_interaction.hwndPrincipale);
  qv::g_interaction.hwndPrincipale = 0;
  plat::fixerBoucle(nullptr);
  qv::ReinitialiserModule();
}

}  // namespace

namespace {

// The X server's own list of windows (xwininfo), as another program sees it.
std::string FenetresX(const std::string& affichage) {
  const std::string commande = "xwininfo -display " + affichage + " -root -tree 2>&1";
  std::string sortie;
  FILE* f = popen(commande.c_str(), "r");
  if (f == nullptr) return sortie;
  char tampon[4096];
  for (size_t n; (n = fread(tampon, 1, sizeof tampon, f)) > 0;) sortie.append(tampon, n);
  pclose(f);
  return sortie;
}

}  // namespace

// The desktop program as a calling program meets it: a separate process on
// the test's display, found by its class name, driven by launch letters given
// to the headless program and to itself (both hand them over to the running
// copy), the beneficiary's choice answered through the captured dialog; the
// result read from the exchange files and the return message, and the real
// window seen by the X server and kept as a picture.
TEST_F(Bureau, ProgrammeBureauPiloteParUnAppelant) {
  const std::string home = dossiers_.home();
  std::string err;
  auto ecrire = [&](const std::string& f, const char* s, const char* c, const std::string& v) {
    ASSERT_TRUE(plat::ecrireProfil(f, s, c, v, &err)) << err;
  };
  ecrire(home + "/Quorvane.ini", "Param\xE8tres", "Capture_Dialogues", "O");
  ecrire(home + "/Quorvane.ini", "Param\xE8tres", "Capture_Erreurs", "O");
  ASSERT_TRUE(plat::remplacerFichier(home + "/Param.par", "[Return]\r\nCode=\r\n", &err)) << err;
  const std::string png = std::string(QV_BIN_DIR) + "/tests/panneau_quorvane_desktop.png";
  ASSERT_TRUE(qvtest::Effacer(png));
  ::setenv("QUORVANE_CAPTURE_PANNEAU", png.c_str(), 1);

  const std::string bureau = QV_QUORVANE_DESKTOP;
  const std::string module = QV_QUORVANE;
  plat::Processus copie;
  ASSERT_TRUE(copie.demarrer({bureau}, &err)) << err;
  ::unsetenv("QUORVANE_CAPTURE_PANNEAU");
  struct Arret {
    plat::Processus* p;
    ~Arret() {
      if (p->pid() != 0) p->tuer();
    }
  } arret{&copie};
  qv_hwnd h = 0;
  for (int i = 0; i < 300 && qv_find_window("QUORVANE:MAIN", 1000, &h) != QV_OK; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_NE(h, 0u);
  qv_endpoint* ep = nullptr;
  ASSERT_EQ(qv_open(nullptr, nullptr, &ep), QV_OK);
  ASSERT_EQ(qv_watch(ep, h), QV_OK);

  // Each request: our return window registered (1027), the letter given to a
  // launcher that hands it over and ends at once, then the return message.
  auto lancer = [&](const std::string& programme, const std::string& requete) {
    SCOPED_TRACE(programme + " " + requete);
    std::string retour;
    EXPECT_EQ(qv_send(h, 1027, 2000, qv_endpoint_hwnd(ep), kAttenteMs, nullptr), QV_OK);
    plat::Processus p;
    std::string e;
    EXPECT_TRUE(p.demarrer({programme, requete}, &e)) << e;
    int code = -1;
    EXPECT_EQ(p.attendre(kAttenteMs, &code), plat::Issue::Termine);
    EXPECT_EQ(code, 0);
    qv_message m{};
    EXPECT_EQ(qvtest::AttendreRetour(ep, kAttenteMs, &m), QV_OK) << qv_last_error();
    EXPECT_EQ(m.msg, 2000u);
    retour = plat::lireProfil(home + "/Param.par", "Return", "Code", "", 2048);
    EXPECT_EQ(static_cast<char>(m.lparam), retour.empty() ? '?' : retour[0]);
    return retour;
  };
  auto erreur = [&] {
    return plat::lireProfil(home + "/Erreurs.par", "Erreur", "Message", "", 512);
  };

  // The headless program's letter reaches the desktop copy.
  EXPECT_EQ(lancer(module, "P1234S1").substr(0, 1), "P") << erreur();
  EXPECT_FALSE(plat::lireProfil(home + "/Praticien.par", "PS", "Nom", "", 64).empty());

  // The family card asks for the beneficiary: captured, answered, relaunched.
  EXPECT_EQ(lancer(bureau, "V"), "ESaisie interrompue");
  const std::string dialogue = home + "/Dialog.par";
  const std::string liste = plat::lireProfil(dialogue, "Control_1", "Liste", "", 2048);
  const std::size_t plus = liste.find('+');
  ASSERT_NE(plus, std::string::npos) << liste;
  const std::string second = liste.substr(plus + 1, liste.find('+', plus + 1) - plus - 1);
  ecrire(dialogue, "Control_1", "Valeur", second);
  const std::string v = lancer(module, "V");
  EXPECT_EQ(v.substr(0, 1), "V") << erreur();
  const std::string prenom = plat::lireProfil(home + "/Patient.par",
                                              "B\xE9n\xE9"
                                              "ficiaire",
                                              "Pr\xE9nom", "", 64);
  EXPECT_FALSE(prenom.empty());
  EXPECT_NE(v.find("/" + prenom + "/"), std::string::npos) << v;
  EXPECT_NE(second.find(prenom), std::string::npos) << second;

  // The window as the X server knows it, and its picture with both lights
  // green (the panel saves itself as its content changes).
  const std::string fenetres = FenetresX(xvfb_->affichage());
  EXPECT_NE(fenetres.find("\"quorvane-desktop\""), std::string::npos) << fenetres;
  const std::string config = home + "/Quorvane.ini";
  QImage image;
  for (int i = 0; i < 200; ++i) {
    image = QImage(QString::fromStdString(png));
    if (FeuVert(image, qvgui::kZoneFeuPS, config) && FeuVert(image, qvgui::kZoneFeuCV, config))
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_FALSE(image.isNull()) << png;
  EXPECT_TRUE(FeuVert(image, qvgui::kZoneFeuPS, config));
  EXPECT_TRUE(FeuVert(image, qvgui::kZoneFeuCV, config));
  EXPECT_FALSE(FeuVert(image, qvgui::kZoneFeuFS, config));
  EXPECT_GE(image.width(), qvgui::RectZone(qvgui::kZoneBoutonFS, config).right());

  // Letter Q closes the desktop copy.
  plat::Processus q;
  ASSERT_TRUE(q.demarrer({module, "Q"}, &err)) << err;
  int code = -1;
  EXPECT_EQ(q.attendre(kAttenteMs, &code), plat::Issue::Termine);
  EXPECT_EQ(copie.attendre(kAttenteMs, &code), plat::Issue::Termine);
  EXPECT_EQ(code, 0);
  qv_close(ep);
}

// The desktop program started while a headless copy runs (the user service
// the README recommends): without a display it says so on standard error and
// ends with 1; with one, it asks in a box; the headless copy runs on.
TEST_F(Bureau, BureauFaceAUneCopieSansFenetre) {
  std::string err;
  plat::Processus copie;
  ASSERT_TRUE(copie.demarrer({QV_QUORVANE}, &err)) << err;
  struct Arret {
    plat::Processus* p;
    ~Arret() {
      if (p->pid() != 0) p->tuer();
    }
  } arret{&copie};
  qv_hwnd h = 0;
  ASSERT_TRUE(qvtest::Attendre([&] { return qv_find_window("QUORVANE:MAIN", 1000, &h) == QV_OK; },
                               kAttenteMs));
  EXPECT_EQ(qvgui::ProgrammeDeLaCopie(), "quorvane");

  // No display: the message on standard error, and 1.
  const std::string sortie = dossiers_.racine() + "/bureau.err";
  const std::string commande = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                               std::string(QV_QUORVANE_DESKTOP) + " 2>" + sortie;
  const int rc = std::system(commande.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 1);
  std::string texte;
  ASSERT_TRUE(plat::lireFichier(sortie, &texte, &err)) << err;
  EXPECT_NE(texte.find("tourne déjà sans fenêtre"), std::string::npos) << texte;
  EXPECT_NE(texte.find("quorvane Q"), std::string::npos) << texte;

  // A display: the question in a box of its own, as the X server lists it.
  plat::Processus bureau;
  ASSERT_TRUE(bureau.demarrer({QV_QUORVANE_DESKTOP}, &err)) << err;
  EXPECT_TRUE(qvtest::Attendre(
      [&] { return FenetresX(xvfb_->affichage()).find("\"Quorvane\"") != std::string::npos; },
      kAttenteMs))
      << FenetresX(xvfb_->affichage());
  bureau.tuer();
  EXPECT_EQ(copie.attendre(0), plat::Issue::DelaiEcoule) << "the headless copy runs on";
  EXPECT_EQ(qv_find_window("QUORVANE:MAIN", 1000, &h), QV_OK);
}
