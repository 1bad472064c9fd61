// fenetre_historique.cc - the history window on Qt Widgets.
//
// Map: the state pictures; painting a marker line; the pane; the window (menu,
// panes, keys, commands, printing, its place); the port.
#include "gui/fenetre_historique.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>

#include "core/config.h"
#include "core/reglages.h"
#include "gui/ui_qt.h"
#include "logs/marqueurs.h"
#include "platform/boucle.h"
#include "platform/profil.h"
#include "platform/texte.h"

namespace qvgui {

using namespace plat::litteraux;

// ---- State pictures
// ------------------------------------------------------------------------------

namespace {

// One picture per state code: the folder colour, an optional mark colour drawn as a dot at its
// lower right, and whether the folder is filled lighter as open.
struct CouleursGlyphe {
  unsigned char code;
  QColor dossier;  // the folder
  QColor marque;   // a mark inside it (invalid: none)
  bool ouvert;     // an open folder
};

// Our own pictures: a folder coloured by the state, a mark for the returns.
const CouleursGlyphe kGlyphes[] = {
    {148, QColor(40, 90, 220), QColor(), false},  // acknowledged: blue
    {149, QColor(40, 90, 220), QColor(), true},
    {150, QColor(210, 30, 30), QColor(), false},  // in error: red
    {151, QColor(210, 30, 30), QColor(), true},
    {152, QColor(30, 160, 60), QColor(), false},  // sent: green
    {153, QColor(30, 160, 60), QColor(), true},
    {154, QColor(230, 200, 20), QColor(), false},  // degraded: yellow
    {155, QColor(230, 200, 20), QColor(), true},
    {156, QColor(240, 130, 20), QColor(), false},  // in a lot: orange
    {157, QColor(240, 130, 20), QColor(), true},
    {158, QColor(40, 90, 220), QColor(20, 40, 140), false},  // paid: blue, dark mark
    {159, QColor(40, 90, 220), QColor(210, 30, 30), false},  // rejected: blue, red mark
    {160, QColor(170, 120, 220), QColor(), false},           // not secured: lilac
    {161, QColor(170, 120, 220), QColor(), true},
    {162, QColor(170, 120, 220), QColor(255, 255, 255), false},  // desynchronised
    {163, QColor(230, 200, 20), QColor(30, 160, 60), false},     // secured: yellow, green mark
    {164, QColor(40, 90, 220), QColor(30, 160, 60), false},      // partly paid: green mark
};

}  // namespace

// Draws within r: the bullet code as a blue disc of half the smaller side; a code from kGlyphes as
// a folder; any other code draws nothing; save and restore keep the caller's pen, brush and hints.
void DessinerGlyphe(QPainter& p, const QRect& r, unsigned char code) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  if (code == qv::marqueur::kImagePuce) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 90, 220));
    const int d = std::min(r.width(), r.height()) / 2;
    p.drawEllipse(QRect(r.center().x() - d / 2, r.center().y() - d / 2, d, d));
    p.restore();
    return;
  }
  for (const CouleursGlyphe& g : kGlyphes) {
    if (g.code != code) continue;
    // Folder height is the rect height less 4, at least 6; width is 4/3 of that, capped by the
    // rect width less 2, at least 8: a 40 by 20 rect gives h 16 and w 21.
    const int h = std::max(6, r.height() - 4), w = std::max(8, std::min(r.width() - 2, h * 4 / 3));
    // One pixel in from the left, centred vertically, and h - 1 tall so the outline stays inside
    // the row.
    const QRect c(r.left() + 1, r.top() + (r.height() - h) / 2 + 1, w, h - 1);
    QPainterPath chemise;
    // The left third stops two pixels below the top, then a short slope rises to the full top edge
    // for the rest of the width.
    chemise.moveTo(c.left(), c.top() + 2);
    chemise.lineTo(c.left() + w / 3, c.top() + 2);
    chemise.lineTo(c.left() + w / 3 + 2, c.top());
    chemise.lineTo(c.right(), c.top());
    chemise.lineTo(c.right(), c.bottom());
    chemise.lineTo(c.left(), c.bottom());
    chemise.closeSubpath();
    p.setPen(QPen(g.dossier.darker(150), 1));
    // An open folder takes a 40% lighter fill; the outline is the state colour darkened.
    p.setBrush(g.ouvert ? g.dossier.lighter(140) : g.dossier);
    p.drawPath(chemise);
    if (g.marque.isValid()) {
      p.setPen(Qt::NoPen);
      p.setBrush(g.marque);
      // The mark is a third of the height, at least 3 pixels, one pixel inside the lower right
      // corner.
      const int d = std::max(3, h / 3);
      p.drawEllipse(QRect(c.right() - d - 1, c.bottom() - d - 1, d, d));
    }
    // Only the first entry with this code is drawn.
    break;
  }
  p.restore();
}

// Lays the line out through qv::DisposerLigne with this painter's font, draws each element shifted
// by (x, y), and returns the width the layout reported.
int DessinerLigneMarqueurs(QPainter& p, int x, int y, const std::string& ligne) {
  const QFontMetrics fm(p.font());
  qv::MetriqueMarqueurs m;
  // The reference width is that of "0", at least 8; the bullet below is centred vertically with
  // it.
  m.largeurRef = std::max(8, fm.horizontalAdvance(QChar('0')));
  m.hauteurLigne = fm.height() + fm.leading();
  // Captures fm by reference, so the measure is only usable while this function runs.
  m.largeurTexte = [&fm](std::string_view t) { return fm.horizontalAdvance(VersQt(t)); };
  std::vector<qv::ElementDessin> d;
  const int largeur = qv::DisposerLigne(ligne, m, &d);
  for (const qv::ElementDessin& e : d) {
    switch (e.sorte) {
      case qv::ElementDessin::Sorte::Texte:
        // y is the top of the row, so the ascent is added to reach the baseline.
        p.drawText(x + e.x, y + fm.ascent(), VersQt(e.texte));
        break;
      case qv::ElementDessin::Sorte::Image:
        // A picture spans its element horizontally and the row height less one.
        DessinerGlyphe(p, QRect(x + e.x, y + e.y, e.x2 - e.x, m.hauteurLigne - 1), e.code);
        break;
      case qv::ElementDessin::Sorte::Puce: {
        p.save();
        // Filled with the current pen colour, so a bullet on a selected row follows the
        // highlighted text colour.
        p.setBrush(p.pen().color());
        p.drawEllipse(
            QRect(x + e.x, y + (m.hauteurLigne - m.largeurRef) / 2, e.x2 - e.x, e.x2 - e.x));
        p.restore();
        break;
      }
      case qv::ElementDessin::Sorte::Trait:
        p.drawLine(x + e.x, y + e.y, x + e.x2, y + e.y2);
        break;
    }
  }
  return largeur;
}

// ---- The pane
// --------------------------------------------------------------------------------------

PanneauMarqueurs::PanneauMarqueurs(QWidget* parent) : QAbstractScrollArea(parent) {
  // StrongFocus lets the pane receive keys, which it only forwards as the touche signal.
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
}

// Only the pointer is kept: the vector must outlive the pane or be replaced first; the scroll
// range is recomputed for the new count.
void PanneauMarqueurs::definirLignes(const std::vector<std::string>* lignes) {
  lignes_ = lignes;
  ajusterDefilement();
  viewport()->update();
}

// Any value outside the rows, such as -1, highlights nothing.
void PanneauMarqueurs::definirSelection(long ligne) {
  selection_ = ligne;
  viewport()->update();
}

// The same height as DessinerLigneMarqueurs uses, so hit-testing, scrolling and painting agree.
int PanneauMarqueurs::hauteurLigne() const {
  const QFontMetrics fm(font());
  return fm.height() + fm.leading();
}

// First visible row plus whole rows down: scroll 10, row height 16, y 40 gives row 12; -1 past the
// last row or with no lines.
long PanneauMarqueurs::ligneEn(int y) const {
  if (!lignes_) return -1;
  const long l = verticalScrollBar()->value() + y / std::max(1, hauteurLigne());
  return l < static_cast<long>(lignes_->size()) ? l : -1;
}

// The range lets the last row reach the bottom: 100 rows with 20 visible gives 0 to 80; line
// widths are not measured, so the horizontal range is a fixed 2000 pixels.
void PanneauMarqueurs::ajusterDefilement() {
  const long n = lignes_ ? static_cast<long>(lignes_->size()) : 0;
  const int visibles = std::max(1, viewport()->height() / std::max(1, hauteurLigne()));
  verticalScrollBar()->setRange(0, static_cast<int>(std::max(0L, n - visibles)));
  verticalScrollBar()->setPageStep(visibles);
  horizontalScrollBar()->setRange(0, 2000);
  horizontalScrollBar()->setPageStep(viewport()->width());
}

void PanneauMarqueurs::resizeEvent(QResizeEvent*) {
  ajusterDefilement();
}

// Paints only the rows that fit, from the scroll value on, shifted left by the horizontal scroll;
// the pen is set for each row because text is drawn in the current pen.
void PanneauMarqueurs::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  if (!lignes_) return;
  const int h = hauteurLigne();
  const int premiere = verticalScrollBar()->value();
  const int x = 2 - horizontalScrollBar()->value();
  for (long i = premiere, y = 0; i < static_cast<long>(lignes_->size()) && y < viewport()->height();
       ++i, y += h) {
    if (i == selection_) {
      p.fillRect(QRect(0, static_cast<int>(y), viewport()->width(), h), palette().highlight());
      p.setPen(palette().highlightedText().color());
    } else {
      p.setPen(palette().text().color());
    }
    (void)DessinerLigneMarqueurs(p, x, static_cast<int>(y),
                                 (*lignes_)[static_cast<std::size_t>(i)]);
  }
}

// Takes the focus, then reports the row, or -1 for empty space below the last one.
void PanneauMarqueurs::mousePressEvent(QMouseEvent* e) {
  setFocus();
  emit clic(ligneEn(static_cast<int>(e->position().y())));
}

void PanneauMarqueurs::mouseDoubleClickEvent(QMouseEvent* e) {
  emit doubleClic(ligneEn(static_cast<int>(e->position().y())));
}

// Keys go out with the Ctrl state; the pane moves no selection itself.
void PanneauMarqueurs::keyPressEvent(QKeyEvent* e) {
  emit touche(e->key(), (e->modifiers() & Qt::ControlModifier) != 0);
}

// ---- The window
// ------------------------------------------------------------------------------------

namespace {

struct ArticleMenu {
  int commande;  // 0: a separator
  const char* texte;
};

// Reads an integer from the window section of the configuration file; absent or empty gives the
// default, a value that is not a number gives 0 through atoi.
int LireFenetre(const char* cle, int defaut) {
  const std::string v =
      plat::lireProfil(qv::g_config.fichierConfig, qv::kSectionFenetre, cle, "", 16);
  return v.empty() ? defaut : std::atoi(v.c_str());
}

}  // namespace

// Builds a one-row header, the list and two detail panes over f; the panes point into f's vectors,
// so f must outlive the dialog.
FenetreHistoriqueQt::FenetreHistoriqueQt(qv::FenetreHistorique& f, QWidget* parent)
    : QDialog(parent), f_(f) {
  setObjectName("historique");
  setWindowTitle(VersQt(f.titre));
  setWindowFlag(Qt::WindowMaximizeButtonHint, true);
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  menu_ = new QMenuBar(this);
  l->setMenuBar(menu_);
  entete_ = new PanneauMarqueurs(this);
  entete_->setObjectName("entete");
  entete_->setFixedHeight(20);
  entete_->setFocusPolicy(Qt::NoFocus);
  entete_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  entete_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  liste_ = new PanneauMarqueurs(this);
  liste_->setObjectName("liste");
  haut_ = new PanneauMarqueurs(this);
  bas_ = new PanneauMarqueurs(this);
  // The detail panes only display: no focus and no scroll bars.
  for (PanneauMarqueurs* p : {haut_, bas_}) {
    p->setFocusPolicy(Qt::NoFocus);
    p->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    p->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  }
  l->addWidget(entete_);
  l->addWidget(liste_, 1);
  l->addWidget(haut_);
  l->addWidget(bas_);
  // The header needs a vector of its own; this member keeps it alive as long as the window.
  enteteLignes_ = {f.entete};
  entete_->definirLignes(&enteteLignes_);
  liste_->definirLignes(&f_.lignes);
  haut_->definirLignes(&f_.detailHaut);
  bas_->definirLignes(&f_.detailBas);
  connect(liste_, &PanneauMarqueurs::clic, this, [this](long ligne) { cliquer(ligne); });
  connect(liste_, &PanneauMarqueurs::doubleClic, this, [this](long ligne) {
    // A double click below the last row does nothing; on a row it selects it and rereads.
    if (ligne < 0) return;
    f_.selection = ligne;
    commande(qv::kCmdHistRelire);
  });
  connect(liste_, &PanneauMarqueurs::touche, this,
          [this](int cle, bool ctrl) { toucher(cle, ctrl); });
  construireMenu();
  disposer();
  // However the dialog ends (the system close included), the window is done.
  connect(this, &QDialog::finished, this, [this] { f_.fermer = true; });

  // The place it was left at, kept inside the screen.
  const QRect ecran = screen() ? screen()->availableGeometry() : QRect(0, 0, 1024, 768);
  // Size defaults to 900 by 500; an x of -1 means no place was saved.
  const int cx = LireFenetre("cxHIST", 900), cy = LireFenetre("cyHIST", 500);
  int x = LireFenetre("xHIST", -1), y = LireFenetre("yHIST", 0);
  resize(cx, cy);
  // x is centred when absent or past the right edge, e.g. width 900 on a 1280 screen gives 190; y
  // goes back to 0 when the window would pass the bottom.
  if (x < 0 || x + cx > ecran.width()) x = std::max(0, (ecran.width() - cx) / 2);
  if (y + cy > ecran.height()) y = 0;
  move(x, y);
  liste_->setFocus();
}

// Cleared first, so it can be rebuilt; the record's menu name picks the entries, and each action
// runs commande with its number.
void FenetreHistoriqueQt::construireMenu() {
  menu_->clear();
  const std::string_view nom = f_.fiche->menu;
  auto ajouter = [this](QMenu* m, int c, const QString& t) {
    QAction* a = m ? m->addAction(t) : menu_->addAction(t);
    connect(a, &QAction::triggered, this, [this, c] { commande(c); });
    return a;
  };
  if (nom == "HISTFMenu" || nom == "HISTSMenu") {
    ajouter(nullptr, qv::kCmdHistFermer, "&Quitter");
    ajouter(nullptr, qv::kCmdHistRelire, "&Relire");
    ajouter(nullptr, qv::kCmdHistSupprimer, "&Supprimer");
    ajouter(nullptr, qv::kCmdHistImprimer, "&Imprimer");
    if (nom == "HISTFMenu") ajouter(nullptr, qv::kCmdHistRecherche, "R&echerche");
    QMenu* affichage = menu_->addMenu("&Affichage");
    // Kept so disposer can mirror the detail mode in its check mark; disposer touches it only when
    // set.
    detail_ = ajouter(affichage, qv::kCmdHistDetail, VersQt("&Détail"_w));
    detail_->setCheckable(true);
    ajouter(affichage, qv::kCmdHistLegendeFactures, VersQt("&Légende"_w));
  } else if (nom == "HISTLMenu") {
    ajouter(nullptr, qv::kCmdHistFermer, "&Quitter");
    if (f_.fiche->genre == qv::GenreHistorique::Paiements)
      ajouter(nullptr, qv::kCmdHistRelire, "&Relire");
    ajouter(nullptr, qv::kCmdHistImprimer, "&Imprimer");
    QMenu* affichage = menu_->addMenu("&Affichage");
    detail_ = ajouter(affichage, qv::kCmdHistDetail, VersQt("&Détail"_w));
    detail_->setCheckable(true);
    ajouter(nullptr, qv::kCmdHistLegendeLots, VersQt("&Légende"_w));
  } else {
    ajouter(nullptr, qv::kCmdHistFermer, "&Quitter");
    ajouter(nullptr, qv::kCmdHistImprimer, "&Imprimer");
    ajouter(nullptr, qv::kCmdHistLegendeRapports, VersQt("&Légende"_w));
  }
}

// Detail panes are 20 and 36 pixels for invoices, 40 and 96 otherwise; with detail off they are 0
// and hidden so the list takes the room.
void FenetreHistoriqueQt::disposer() {
  const bool factures = f_.fiche->genre == qv::GenreHistorique::Factures;
  haut_->setFixedHeight(f_.detail ? (factures ? 20 : 40) : 0);
  bas_->setFixedHeight(f_.detail ? (factures ? 36 : 96) : 0);
  haut_->setVisible(f_.detail);
  bas_->setVisible(f_.detail);
  if (detail_) detail_->setChecked(f_.detail);
}

// Runs after each command: a command that set fermer closes the window; otherwise the panes are
// pointed again at the model's possibly changed lines and selection.
void FenetreHistoriqueQt::actualiser() {
  if (f_.fermer) {
    close();
    return;
  }
  setWindowTitle(VersQt(f_.titre));
  liste_->definirLignes(&f_.lignes);
  liste_->definirSelection(f_.selection);
  haut_->definirLignes(&f_.detailHaut);
  bas_->definirLignes(&f_.detailBas);
  disposer();
}

// Printing stays in the front end; every other command goes to the model, then the window redraws
// from it.
void FenetreHistoriqueQt::commande(int numero) {
  if (numero == qv::kCmdHistImprimer) {
    imprimer();
    return;
  }
  qv::CommandeFenetreHistorique(f_, numero);
  actualiser();
}

// Empty rows and rows past the end ignore clicks.
void FenetreHistoriqueQt::cliquer(long ligne) {
  if (ligne < 0 || ligne >= static_cast<long>(f_.lignes.size()) ||
      f_.lignes[static_cast<std::size_t>(ligne)].empty())
    return;
  // In a lot history a continuation line stands for its lot.
  if (f_.fiche->genre == qv::GenreHistorique::Lots)
    while (ligne > 0 && static_cast<unsigned char>(f_.lignes[static_cast<std::size_t>(ligne)][0]) ==
                            qv::kOctetMarqueur)
      --ligne;
  // Clicking the selected row again clears the selection to -1.
  f_.selection = f_.selection == ligne ? -1 : ligne;
  liste_->definirSelection(f_.selection);
  // With detail on, the detail panes follow the new selection.
  if (f_.detail) commande(qv::kCmdHistMontrerDetail);
}

// ctrl_ records whether the previous key was Ctrl itself, so Ctrl pressed then F8 pressed as a
// separate key still degrades; unlisted keys do nothing.
void FenetreHistoriqueQt::toucher(int cle, bool ctrl) {
  const bool apresCtrl = ctrl_;
  ctrl_ = cle == Qt::Key_Control;
  switch (cle) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
      commande(qv::kCmdHistSupprimer);
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      commande(qv::kCmdHistRelire);
      return;
    case Qt::Key_Escape:
      commande(qv::kCmdHistFermer);
      return;
    case Qt::Key_F1:
      commande(qv::kCmdHistAnalyser);
      return;
    case Qt::Key_F8:
      if (ctrl || apresCtrl) commande(qv::kCmdHistDegrader);
      return;
    case Qt::Key_F11:
      commande(qv::kCmdHistDeplacer);
      return;
    case Qt::Key_F12:
      commande(qv::kCmdHistDeverrouiller);
      return;
    default:
      return;
  }
}

// Keys the dialog gets itself go the same way as the list pane's.
void FenetreHistoriqueQt::keyPressEvent(QKeyEvent* e) {
  toucher(e->key(), (e->modifiers() & Qt::ControlModifier) != 0);
}

// Prints the list lines in the configured font; nothing is printed when the dialog is cancelled or
// the painter cannot begin.
void FenetreHistoriqueQt::imprimer() {
  QPrinter imprimante;
  imprimante.setDocName("Planche");
  QPrintDialog choix(&imprimante, this);
  if (choix.exec() != QDialog::Accepted) return;  // cancelled: nothing printed
  QPainter p;
  if (!p.begin(&imprimante)) return;
  QFont police(VersQt(qv::Lire(qv::kFontnameHIST)));
  police.setPixelSize(std::max(8, qv::Lire(qv::kFontheightHIST)));
  p.setFont(police);
  p.setPen(Qt::black);
  const QFontMetrics fm(police);
  const int h = fm.height() + fm.leading();
  // Rows per page, less one, at least 1: a 1000 pixel page with 20 pixel rows gives 49.
  const int parPage = std::max(
      1, imprimante.pageLayout().paintRectPixels(imprimante.resolution()).height() / h - 1);
  // The left margin is the font's widest character.
  const int marge = fm.maxWidth();
  int y = 0, n = 0;
  for (const std::string& l : f_.lignes) {
    // A page ends after parPage rows or before a line that CommencePage marks, never before a
    // page's first line; y and n restart only when newPage succeeds.
    if ((n >= parPage || (n > 0 && qv::CommencePage(l))) && imprimante.newPage()) y = 0, n = 0;
    (void)DessinerLigneMarqueurs(p, marge, y, l);
    y += h;
    ++n;
  }
  p.end();
}

// Skipped when minimized, so a minimized geometry never replaces the last real place; these are
// the four keys the constructor reads.
void FenetreHistoriqueQt::sauverPlace() {
  if (isMinimized()) return;
  const std::string& c = qv::g_config.fichierConfig;
  for (const auto& [cle, v] : {std::pair{"cxHIST", width()}, std::pair{"cyHIST", height()},
                               std::pair{"xHIST", x()}, std::pair{"yHIST", y()}})
    (void)plat::ecrireProfil(c, qv::kSectionFenetre, cle, std::to_string(v), nullptr);
}

// Marking fermer ends the nested loop in PortHistoriqueQt::executer.
void FenetreHistoriqueQt::closeEvent(QCloseEvent* e) {
  sauverPlace();
  f_.fermer = true;
  e->accept();
  QDialog::closeEvent(e);
}

void FenetreHistoriqueQt::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
}

// ---- The port
// ----------------------------------------------------------------------------------------

void PortHistoriqueQt::executer(qv::FenetreHistorique& f) {
  // The window deletes itself on close; fenetre_ is checked with isNull before every use, so a
  // closed window is never touched.
  auto* w = new FenetreHistoriqueQt(f, parent_);
  fenetre_ = w;
  w->setAttribute(Qt::WA_DeleteOnClose, true);
  // Other windows of the application take no input while it is open, though the module's loop
  // keeps running.
  w->setWindowModality(Qt::ApplicationModal);
  w->show();
  w->raise();
  w->activateWindow();
  // A picture of the window and its text, for the tests that drive the program.
  if (const char* png = std::getenv("QUORVANE_CAPTURE_HISTORIQUE"); png && *png) {
    // Events are served once so the window is laid out and painted before the grab; the text file
    // gets the title, then each line with its markers turned into spaces.
    QApplication::processEvents();
    (void)w->grab().save(QString::fromLocal8Bit(png));
    QFile texte(QString::fromLocal8Bit(png) + ".txt");
    if (texte.open(QIODevice::WriteOnly)) {
      texte.write((VersQt(f.titre) + "\n").toUtf8());
      for (const std::string& l : f.lignes)
        texte.write((VersQt(qv::SansMarqueurs(l, ' ')) + "\n").toUtf8());
    }
  }
  // A nested loop of the module's loop: sockets and messages are served; the
  // module refuses new interactions meanwhile.
  (void)plat::boucle().tournerJusqua([&] { return f.fermer || fenetre_.isNull(); });
  // When the model ended it through fermer, the widget may still be open; closing it here also
  // saves its place.
  if (!fenetre_.isNull()) fenetre_->close();
}

// The argument is not used: the open window redraws from the model it was built on.
void PortHistoriqueQt::rafraichir(qv::FenetreHistorique&) {
  if (!fenetre_.isNull()) fenetre_->actualiser();
}

// Nothing happens once the window is closed; a minimized window is restored and brought to the
// front.
void PortHistoriqueQt::premierPlan() {
  if (fenetre_.isNull()) return;
  fenetre_->showNormal();
  fenetre_->raise();
  fenetre_->activateWindow();
}

}  // namespace qvgui
