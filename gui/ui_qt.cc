// ui_qt.cc - message boxes, dialogs, pick lists and panes on Qt Widgets.
//
// Map of this file:
//   - Text and the modal wait
//   - Message boxes
//   - Dialogs of the dialog engine
//   - Pick lists, panes, show requests
#include "gui/ui_qt.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <functional>
#include <memory>

#include "gui/fenetre_principale.h"
#include "logs/logs.h"
#include "logs/marqueurs.h"
#include "platform/boucle.h"
#include "platform/texte.h"

namespace qvgui {

// ---------------------------------------------------------------------------
// Text and the modal wait
// ---------------------------------------------------------------------------

QString VersQt(std::string_view octets1252) {
  // QString::fromStdString reads UTF-8, so the module's Windows-1252 bytes go through UTF-8 on the
  // way in, and DepuisQt takes the reverse path on the way out.
  return QString::fromStdString(plat::cp1252VersUtf8(octets1252));
}

std::string DepuisQt(const QString& s) {
  return plat::utf8VersCp1252(s.toStdString());
}

// Only a QDialog reports a result. For any other widget the wait ends only when the widget is
// destroyed, and 0 comes back.
int AttendreFermeture(QWidget* w) {
  // The guard turns null if the widget is deleted during the wait. That ends the wait and keeps
  // the widget from being touched afterwards.
  QPointer<QWidget> garde(w);
  bool ferme = false;
  int resultat = 0;
  auto* dialogue = qobject_cast<QDialog*>(w);
  QMetaObject::Connection c;
  if (dialogue != nullptr)
    c = QObject::connect(dialogue, &QDialog::finished, [&](int r) {
      ferme = true;
      resultat = r;
    });
  w->setWindowModality(Qt::ApplicationModal);
  w->show();
  w->raise();
  w->activateWindow();
  // A nested loop of the module's loop: posts, sends, timers, sockets and
  // Qt's events go on; the wait ends with the prompt or with the module.
  const bool fini = plat::boucle().tournerJusqua([&] { return ferme || garde.isNull(); });
  // A finished signal arriving after return would otherwise write through references to locals
  // that no longer exist.
  QObject::disconnect(c);
  // When the loop was asked to end while the prompt is still open, the prompt is hidden and the
  // caller reads 0, which is Rejected for a QDialog.
  if (!fini && !garde.isNull()) w->hide();
  return fini ? resultat : 0;
}

PortUiQt::PortUiQt(FenetrePrincipale* principale) : principale_(principale) {}

// Panes are created without a parent, so Qt does not delete them. The port deletes those not
// already closed by fermerPanneau.
PortUiQt::~PortUiQt() {
  for (auto& [id, p] : panneaux_) delete p;
}

QWidget* PortUiQt::parent() const {
  return principale_;
}

// ---------------------------------------------------------------------------
// Message boxes
// ---------------------------------------------------------------------------

int PortUiQt::boiteMessage(std::string_view texte, std::string_view titre, unsigned style) {
  // The box is owned here and destroyed on return, after its clicked button has been read.
  auto boite = std::make_unique<QMessageBox>(parent());
  boite->setObjectName("boiteMessage");
  boite->setWindowTitle(VersQt(titre));
  boite->setText(VersQt(texte));
  // Only the icon bits choose the icon. A value matching none of the four leaves the box without
  // one.
  switch (style & plat::kMaskIcone) {
    case plat::MB_ICONERROR:
      boite->setIcon(QMessageBox::Critical);
      break;
    case plat::MB_ICONQUESTION:
      boite->setIcon(QMessageBox::Question);
      break;
    case plat::MB_ICONWARNING:
      boite->setIcon(QMessageBox::Warning);
      break;
    case plat::MB_ICONINFORMATION:
      boite->setIcon(QMessageBox::Information);
      break;
    default:
      break;
  }
  // Only MB_YESNO gives two buttons; any other button style gets a single OK. Example: MB_YESNO |
  // MB_ICONQUESTION shows a question icon with Oui and Non, and Non is both the default and the
  // Escape answer.
  const bool ouiNon = (style & plat::kMaskBoutons) == plat::MB_YESNO;
  QAbstractButton* oui = nullptr;
  if (ouiNon) {
    oui = boite->addButton("Oui", QMessageBox::YesRole);
    QPushButton* non = boite->addButton("Non", QMessageBox::NoRole);
    boite->setDefaultButton(non);
    boite->setEscapeButton(non);
  } else {
    QPushButton* ok = boite->addButton("OK", QMessageBox::AcceptRole);
    boite->setDefaultButton(ok);
    boite->setEscapeButton(ok);
  }
  AttendreFermeture(boite.get());
  // A single-button box answers IDOK even when the wait ended with the module.
  if (!ouiNon) return plat::IDOK;
  // If the wait ended before any click, clickedButton() is not the Oui button, so the answer is
  // IDNO.
  return boite->clickedButton() == oui ? plat::IDYES : plat::IDNO;
}

// ---------------------------------------------------------------------------
// Dialogs of the dialog engine
// ---------------------------------------------------------------------------

namespace {

// One dialog of the engine: its controls placed at their dialog units, the
// values sent back to the engine at each change, OK enabled as it says.
class DialogueQt : public QDialog {
 public:
  DialogueQt(plat::DialogueUi& d, QWidget* parent) : QDialog(parent), d_(d) {
    setObjectName("dialogue");
    setWindowTitle(VersQt(d.titre()));
    construire();
  }

 private:
  // Dialog units as the system font gives them: a quarter of the average
  // character width, an eighth of its height.
  QRect Rect(const plat::ControleUi& c) const {
    // Example: with an average character width of 8 and a height of 16 pixels, ux = 2 and uy = 2.
    // A control at x 80 that is 60 units wide then lands at pixel 160 and is 120 pixels wide.
    QFontMetrics fm(font());
    const double ux = fm.averageCharWidth() / 4.0, uy = fm.height() / 8.0;
    return QRect(int(c.x * ux), int(c.y * uy), int(c.cx * ux), int(c.cy * uy));
  }

  void construire() {
    // The engine's control list is taken once per build, and each control becomes one widget
    // placed at its dialog-unit rectangle.
    const auto controles = d_.controles();
    QRect etendue;
    for (const plat::ControleUi& c : controles) {
      QWidget* w = creer(c);
      // A genre that creer does not handle gives no widget and is left out of the dialog's extent.
      if (w == nullptr) continue;
      w->setGeometry(Rect(c));
      // A label stays enabled whatever its actif flag says.
      w->setEnabled(c.actif || c.genre == plat::ControleUi::Libelle);
      w->setObjectName(QString("controle_%1").arg(c.id));
      // The union of all placed rectangles gives the area the dialog must cover.
      etendue |= w->geometry();
    }
    // The dialog is fixed at the extent's bottom-right corner plus 12 pixels each way, so the
    // layout in dialog units is never stretched.
    const QSize marge(12, 12);
    setFixedSize(etendue.bottomRight().x() + marge.width(),
                 etendue.bottomRight().y() + marge.height());
    // OK's enabled state is read from the engine once every control exists; later edits update it
    // through changer.
    majOk();
  }

  QWidget* creer(const plat::ControleUi& c) {
    using G = plat::ControleUi;
    const int id = c.id;
    switch (c.genre) {
      case G::Libelle:
        return new QLabel(VersQt(c.texte), this);
      case G::Cadre:
        return new QGroupBox(VersQt(c.texte), this);
      case G::Icone: {
        auto* l = new QLabel(this);
        l->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
        return l;
      }
      case G::Texte:
      case G::Entier:
      case G::Reel:
      case G::Date: {
        auto* e = new QLineEdit(VersQt(c.texte), this);
        if (c.masque) {
          // A secret number is typed whole: the field starts empty, never with
          // the engine's untouched "0" hidden behind the dots, and the engine
          // hears so (what was typed before a rebuild stays).
          e->setEchoMode(QLineEdit::Password);
          // Only an Entier whose engine text is exactly "0" is cleared. A masked Texte, or a
          // number other than "0", keeps its text.
          if (c.genre == G::Entier && c.texte == "0") {
            e->clear();
            d_.modifier(id, "");
          }
        }
        // textEdited fires for the user's typing only, not for the text set at construction, so
        // building the field sends nothing to the engine.
        connect(e, &QLineEdit::textEdited, this,
                [this, id](const QString& t) { changer(id, DepuisQt(t)); });
        // These closures run again at validation, so the engine holds every control's final value
        // even where no signal carried it.
        valeurs_.push_back([this, id, e] { d_.modifier(id, DepuisQt(e->text())); });
        return e;
      }
      case G::Combo: {
        auto* b = new QComboBox(this);
        // The combo is editable, so the engine receives whatever text is shown, whether typed or
        // picked.
        b->setEditable(true);
        for (const std::string& s : c.elements) b->addItem(VersQt(s));
        b->setCurrentText(VersQt(c.texte));
        connect(b, &QComboBox::currentTextChanged, this,
                [this, id](const QString& t) { changer(id, DepuisQt(t)); });
        valeurs_.push_back([this, id, b] { d_.modifier(id, DepuisQt(b->currentText())); });
        return b;
      }
      case G::Liste: {
        auto* l = new QListWidget(this);
        int courant = -1;
        for (std::size_t i = 0; i < c.elements.size(); ++i) {
          l->addItem(VersQt(c.elements[i]));
          if (c.elements[i] == c.texte) courant = static_cast<int>(i);
        }
        // Example: elements {"A","B"} with text "B" select row 1, and the engine hears "1", the
        // index as text, never "B". A text matching no element falls back to row 0.
        l->setCurrentRow(courant >= 0 ? courant : 0);
        connect(l, &QListWidget::currentRowChanged, this,
                [this, id](int r) { changer(id, std::to_string(r)); });
        // A double click validates exactly as the OK button does.
        connect(l, &QListWidget::itemDoubleClicked, this, [this] { valider(); });
        valeurs_.push_back([this, id, l] { d_.modifier(id, std::to_string(l->currentRow())); });
        return l;
      }
      case G::Case: {
        // The label comes from the first element if there is one, and the box is checked only when
        // the engine's text is exactly "1".
        auto* b = new QCheckBox(c.elements.empty() ? QString() : VersQt(c.elements[0]), this);
        b->setChecked(c.texte == "1");
        connect(b, &QCheckBox::toggled, this, [this, id](bool v) { changer(id, v ? "1" : "0"); });
        valeurs_.push_back([this, id, b] { d_.modifier(id, b->isChecked() ? "1" : "0"); });
        return b;
      }
      case G::Action: {
        auto* b = new QPushButton(VersQt(c.texte), this);
        // Action buttons are not auto-default, so Return in the dialog goes to OK rather than to
        // an action.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, id] {
          // The engine runs the action first; the values it may have changed are then shown by
          // rebuilding every control.
          d_.action(id);
          recharger();
        });
        return b;
      }
      case G::Bouton: {
        auto* b = new QPushButton(VersQt(c.texte), this);
        // Only the button with id kIdOk validates; every other Bouton rejects the dialog.
        if (id == kIdOk) {
          ok_ = b;
          b->setDefault(true);
          connect(b, &QPushButton::clicked, this, [this] { valider(); });
        } else {
          b->setAutoDefault(false);
          connect(b, &QPushButton::clicked, this, [this] { reject(); });
        }
        return b;
      }
    }
    return nullptr;
  }

  void changer(int id, const std::string& valeur) {
    // Signals raised while the controls are torn down and rebuilt are not forwarded, so the
    // engine's fresh values are not overwritten by stale ones.
    if (recharge_) return;
    d_.modifier(id, valeur);
    majOk();
  }

  void majOk() {
    if (ok_ != nullptr) ok_->setEnabled(d_.okActif());
  }

  void valider() {
    // All values are pushed before the engine judges them. If valider() refuses, the dialog stays
    // open with what was typed.
    for (auto& v : valeurs_) v();
    if (d_.valider()) accept();
  }

  // After an action the engine may have changed every value: the controls
  // are built again from it.
  void recharger() {
    recharge_ = true;
    // The clicked button is among them: they go once its signal returned.
    for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      w->hide();
      // Clearing the name marks the old widgets, so the loop below shows only the new ones, which
      // construire names controle_N.
      w->setObjectName(QString());
      w->deleteLater();
    }
    // The old closures point at widgets about to be deleted. construire refills the list and may
    // set ok_ again.
    valeurs_.clear();
    ok_ = nullptr;
    construire();
    // Widgets created on an already visible dialog start hidden, so the new ones are shown one by
    // one.
    for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
      if (!w->objectName().isEmpty()) w->show();
    recharge_ = false;
  }

  // Ids of the engine's OK and cancel buttons.
  static constexpr int kIdOk = 1;

  plat::DialogueUi& d_;
  QPushButton* ok_ = nullptr;
  std::vector<std::function<void()>> valeurs_;  // each control's value back to the engine
  bool recharge_ = false;
};

}  // namespace

int PortUiQt::executerDialogue(plat::DialogueUi& d) {
  auto dialogue = std::make_unique<DialogueQt>(d, parent());
  // A dialog closed by a non-OK button, by Escape or by the end of the module's loop counts as
  // IDCANCEL.
  return AttendreFermeture(dialogue.get()) == QDialog::Accepted ? plat::IDOK : plat::IDCANCEL;
}

// ---------------------------------------------------------------------------
// Pick lists, panes, show requests
// ---------------------------------------------------------------------------

int PortUiQt::choisir(std::string_view titre, const std::vector<std::string>& elements,
                      int selection) {
  auto dialogue = std::make_unique<QDialog>(parent());
  dialogue->setObjectName("choix");
  dialogue->setWindowTitle(VersQt(titre));
  auto* disposition = new QVBoxLayout(dialogue.get());
  auto* liste = new QListWidget(dialogue.get());
  liste->setObjectName("listeChoix");
  for (const std::string& e : elements) liste->addItem(VersQt(e));
  // An out-of-range selection, a negative one included, starts on the first row.
  liste->setCurrentRow(selection >= 0 && selection < liste->count() ? selection : 0);
  disposition->addWidget(liste);
  auto* boutons = new QDialogButtonBox(dialogue.get());
  boutons->addButton("OK", QDialogButtonBox::AcceptRole);
  boutons->addButton("Annuler", QDialogButtonBox::RejectRole);
  disposition->addWidget(boutons);
  QObject::connect(boutons, &QDialogButtonBox::accepted, dialogue.get(), &QDialog::accept);
  QObject::connect(boutons, &QDialogButtonBox::rejected, dialogue.get(), &QDialog::reject);
  QObject::connect(liste, &QListWidget::itemDoubleClicked, dialogue.get(), &QDialog::accept);
  // Cancel, or the end of the module's loop, returns -1. Otherwise the current row comes back,
  // which is also -1 when the list is empty.
  if (AttendreFermeture(dialogue.get()) != QDialog::Accepted) return -1;
  return liste->currentRow();
}

void PortUiQt::panneau(int id, std::string_view titre, std::string_view contenu) {
  // The trace pane goes to the main window's own trace view. Without a main window it is shown as
  // an ordinary pane.
  if (principale_ != nullptr && id == qv::g_logs.panneauTrace) {
    principale_->afficherTrace(VersQt(qv::SansMarqueurs(contenu, '\t')));
    return;
  }
  // operator[] inserts a null entry for a new id, so the first call for an id creates its window
  // and later calls reuse it.
  QPlainTextEdit*& p = panneaux_[id];
  if (p == nullptr) {
    p = new QPlainTextEdit();
    p->setReadOnly(true);
    p->setObjectName(QString("panneau_%1").arg(id));
    p->resize(640, 420);
  }
  p->setWindowTitle(VersQt(titre));
  // Plain text: the markers' columns become tabs, their pictures nothing.
  p->setPlainText(VersQt(qv::SansMarqueurs(contenu, '\t')));
  // Each call replaces the title and the whole text, then shows the window again.
  p->show();
}

void PortUiQt::fermerPanneau(int id) {
  // An unknown id is ignored, and so is the trace pane, which never enters the map while a main
  // window exists.
  auto it = panneaux_.find(id);
  if (it == panneaux_.end()) return;
  delete it->second;
  panneaux_.erase(it);
}

void PortUiQt::montrer(int etat, bool premierPlan) {
  // Without a main window a show request does nothing.
  if (principale_ == nullptr) return;
  switch (etat) {
    case plat::SW_HIDE:
      principale_->hide();
      break;
    case plat::SW_SHOWMINIMIZED:
      principale_->showMinimized();
      break;
    case plat::SW_SHOWMAXIMIZED:
      principale_->showMaximized();
      break;
    // Any other state, unknown values included, shows the window normally.
    default:
      principale_->showNormal();
      break;
  }
  // Raising and activating happen only on request, so a plain show request leaves stacking and
  // focus as they are.
  if (premierPlan) {
    principale_->raise();
    principale_->activateWindow();
  }
}

}  // namespace qvgui
