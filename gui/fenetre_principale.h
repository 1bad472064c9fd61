// fenetre_principale.h - the desktop window: the front panel and the trace.
//
// The front panel draws what the module keeps (core/facade.h, the print
// record of core/impression.h): the status message, the three lights, the
// practitioner, patient and act zones, the mode and the day, the
// "SIMULATION" banner while substitute libraries are loaded. Its hot zones
// and buttons post the module's commands to the main frame window; right
// clicks open the pick lists; files dropped on the window take the headless
// module's own path (module/panneau.h). Every part is a child widget with an
// object name, so tests find it through Qt's own introspection.
#ifndef QUORVANE_GUI_FENETRE_PRINCIPALE_H_
#define QUORVANE_GUI_FENETRE_PRINCIPALE_H_

#include <QMainWindow>
#include <QWidget>
#include <atomic>
#include <vector>

class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QTimer;

namespace qvgui {

// One traffic light: state 0 off, 1 green, 2 red (property "etat").
class Voyant : public QWidget {
  Q_OBJECT
  Q_PROPERTY(int etat READ etat)

 public:
  explicit Voyant(QWidget* parent) : QWidget(parent) {}
  int etat() const { return etat_; }
  void fixer(int etat);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int etat_ = 0;
};

// The annotation overlay over the panel: lines, squares and arrows drawn
// with the mouse while a tool is chosen, undone one by one, shown or hidden,
// or destroyed whole (commands 160 to 165). Without a tool the mouse goes
// through it to the panel.
class Calque : public QWidget {
  Q_OBJECT

 public:
  enum Commande {
    kAnnuler = 160,
    kMontrer = 161,
    kDetruire = 162,
    kLigne = 163,
    kCarre = 164,
    kFleche = 165,
  };
  explicit Calque(QWidget* parent);
  // Runs command |n| (160 to 165); any other does nothing.
  void commande(int n);
  // The chosen tool (kLigne, kCarre, kFleche), or 0.
  int outil() const { return outil_; }
  int nombreTraces() const { return static_cast<int>(traces_.size()); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  struct Trace {
    int outil;
    QPoint debut, fin;
  };
  void suivreOutil();
  std::vector<Trace> traces_;
  bool enCours_ = false;  // the last trace follows the mouse
  int outil_ = 0;
};

class Panneau : public QWidget {
  Q_OBJECT

 public:
  explicit Panneau(QWidget* parent);
  ~Panneau() override;
  // Reads the module's state again and shows it.
  void rafraichir();
  // Times the panel was read again since it was made (tests).
  int rafraichissements() const { return rafraichissements_; }
  Calque* calque() const { return calque_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  bool event(QEvent* e) override;
  bool eventFilter(QObject* objet, QEvent* e) override;

 private:
  struct ZoneChaude {
    int numero;
    QRect rect;
    QString aide;
  };
  void creerZones();
  void creerBoutonsUtilisateur();
  int zoneEn(QPoint p) const;
  // Greys each button whose command this build lacks, and says why.
  void suivreDisponibilite();
  void clicGauche(int zone);
  void clicDroit(int zone);
  void menuCalque(QPoint global);
  void capturerSiChange();
  // One refresh at the loop's next turn, however many changes come before it.
  void demanderRafraichissement();

  std::vector<ZoneChaude> zones_;
  QLabel* message_;
  QLabel* indicateur_;
  QLabel* etat_;
  QLabel* selecteur_;
  QLabel* ps_;
  QLabel* bnf_;
  QLabel* facture_;
  QLabel* simulation_;
  Voyant* feuPS_;
  Voyant* feuCV_;
  Voyant* feuFS_;
  QTableWidget* actes_;
  QPushButton* nouveau_;
  QPushButton* enregistrer_;
  struct BoutonZone {
    int zone;
    QPushButton* bouton;
    QString aide;  // its own tooltip, while its command exists
  };
  std::vector<BoutonZone> boutons_;  // the row of six
  Calque* calque_;
  // What the settings file says (the mode, the day) is read again on this
  // slow clock; everything else is redrawn when the module changes it.
  QTimer* minuterie_;
  // Set from any thread that changes what the panel shows.
  std::atomic<bool> rafraichissementDemande_{false};
  int rafraichissements_ = 0;
  bool statutErreur_ = false;
  // Test hook: where the panel is saved as PNG whenever what it shows
  // changes ($QUORVANE_CAPTURE_PANNEAU; empty: never).
  QString capture_;
  QString dernierEtatCapture_;
};

class FenetrePrincipale : public QMainWindow {
  Q_OBJECT

 public:
  FenetrePrincipale();
  Panneau* panneau() const { return panneau_; }
  // The trace pane's whole text (UTF-8), kept scrolled to its end.
  void afficherTrace(const QString& texte);
  // The fourth menu of the bar as a pop-up at |global| (a right click on the
  // panel outside its zones).
  void menuContextuel(QPoint global);

 protected:
  void closeEvent(QCloseEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  Panneau* panneau_;
  QPlainTextEdit* trace_;
  QMenu* menuContextuel_ = nullptr;
};

}  // namespace qvgui

#endif  // QUORVANE_GUI_FENETRE_PRINCIPALE_H_
