// fenetre_historique.h - the history window on Qt Widgets.
//
// Shows the model of history/fenetre.h: its menu by kind, the header, list
// and two detail panes painted with the display markers (logs/marqueurs.h)
// and the state pictures (our own artwork, drawn here), selection by click,
// double click and keys, printing through Qt's print support. It runs
// application-modal in a nested loop of the module's loop, so sockets and
// messages are still served while it is open; its size and place are kept in
// section "Fenêtre" (xHIST, yHIST, cxHIST, cyHIST).
#ifndef QUORVANE_GUI_FENETRE_HISTORIQUE_H_
#define QUORVANE_GUI_FENETRE_HISTORIQUE_H_

#include <QAbstractScrollArea>
#include <QDialog>
#include <QPointer>
#include <string>
#include <vector>

#include "history/fenetre.h"

class QPainter;
class QMenuBar;
class QAction;

namespace qvgui {

// Draws the state picture |code| (148 to 164, 168) in |r|.
void DessinerGlyphe(QPainter& p, const QRect& r, unsigned char code);

// Draws one line of marker text at |x|, |y| (top) with the painter's font;
// returns its width.
int DessinerLigneMarqueurs(QPainter& p, int x, int y, const std::string& ligne);

// A pane of marker text; |selection| is highlighted.
class PanneauMarqueurs : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit PanneauMarqueurs(QWidget* parent = nullptr);
  void definirLignes(const std::vector<std::string>* lignes);
  void definirSelection(long ligne);
  long ligneEn(int y) const;
  int hauteurLigne() const;

 signals:
  void clic(long ligne);
  void doubleClic(long ligne);
  void touche(int cle, bool ctrl);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void ajusterDefilement();
  const std::vector<std::string>* lignes_ = nullptr;
  long selection_ = -1;
};

class FenetreHistoriqueQt : public QDialog {
  Q_OBJECT
 public:
  FenetreHistoriqueQt(qv::FenetreHistorique& f, QWidget* parent);
  // After a command of the model: the panes again, or the close it asked.
  void actualiser();

 protected:
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void construireMenu();
  void commande(int numero);
  void cliquer(long ligne);
  void toucher(int cle, bool ctrl);
  void disposer();
  void imprimer();
  void sauverPlace();

  qv::FenetreHistorique& f_;
  QMenuBar* menu_ = nullptr;
  QAction* detail_ = nullptr;
  PanneauMarqueurs* entete_ = nullptr;
  PanneauMarqueurs* liste_ = nullptr;
  PanneauMarqueurs* haut_ = nullptr;
  PanneauMarqueurs* bas_ = nullptr;
  std::vector<std::string> enteteLignes_;
  bool ctrl_ = false;  // Ctrl was pressed: F8 degrades
};

// The front end of history/fenetre.h on Qt.
class PortHistoriqueQt : public qv::PortHistorique {
 public:
  explicit PortHistoriqueQt(QWidget* parent) : parent_(parent) {}
  void executer(qv::FenetreHistorique& f) override;
  void rafraichir(qv::FenetreHistorique& f) override;
  void premierPlan() override;

 private:
  QWidget* parent_;
  QPointer<FenetreHistoriqueQt> fenetre_;
};

}  // namespace qvgui

#endif  // QUORVANE_GUI_FENETRE_HISTORIQUE_H_
