// fenetre_principale.cc - the front panel drawn by code, and its window.
//
// Map of this file:
//   - Lights
//   - The annotation overlay
//   - The panel: artwork, zones, buttons, refresh
//   - Clicks: hot zones, pick lists
//   - The main window: trace, close, drag and drop
#include "gui/fenetre_principale.h"

#include <QCloseEvent>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadialGradient>
#include <QSaveFile>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/config.h"
#include "core/facade.h"
#include "core/impression.h"
#include "core/interaction.h"
#include "core/lancement.h"
#include "core/reglages.h"
#include "gui/disponibilite.h"
#include "gui/geometrie.h"
#include "gui/menu_principal.h"
#include "gui/ui_qt.h"
#include "gui/zone_clavier.h"
#include "module/fenetres.h"
#include "module/panneau.h"
#include "platform/boucle.h"
#include "platform/horloge.h"
#include "platform/profil.h"
#include "platform/texte.h"
#include "platform/ui.h"

namespace qvgui {

using namespace plat::litteraux;

namespace {

// The panel's colours: a calm blue-grey, the accent of the module's folders.
const QColor kFond1(0xEE, 0xF2, 0xF7);
// kFond1 and kFond2 are the top and bottom stops of the panel's vertical background gradient in
// paintEvent; kAccent fills the logo strip and colours the titles of the two cards.
const QColor kFond2(0xD5, 0xDE, 0xEA);
const QColor kAccent(0x2D, 0x5B, 0x8C);
// Fills the rounded practitioner and patient cards that paintEvent draws under the ps_ and bnf_
// labels.
const QColor kCarte(0xFF, 0xF0, 0xD2);  // the dialog area's background
// The normal style is applied at construction; rafraichir swaps between the two styles only when
// the module's error flag changes.
const char* const kStyleStatut = "color: #202040;";
const char* const kStyleStatutErreur = "color: #B01E1E; font-weight: bold;";
// The settings file's part of the panel (the mode, the day) is read again
// this often; the module's changes are drawn at once.
constexpr int kPeriodeReglagesMs = 1000;

// Reads at most N bytes, stopping at the first NUL, so a fixed field filled to its full length
// without a terminator still converts without reading past the array; a char[4] holding ABCD gives
// a length of 4.
template <std::size_t N>
QString Champ(const char (&c)[N]) {
  return VersQt(std::string_view(c, strnlen(c, N)));
}

// Posts |commande| to the main frame window, as a click does.
void PosterCommandeModule(int commande) {
  // Until the module has made its main window the handle is 0 and the command is dropped; the
  // command number travels in WPARAM with LPARAM 0.
  const plat::HWND h = qv::g_interaction.hwndPrincipale;
  if (h != 0) plat::boucle().poster(h, plat::WM_COMMAND, static_cast<plat::WPARAM>(commande), 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Lights
// ---------------------------------------------------------------------------

void Voyant::fixer(int etat) {
  // The same state again costs no repaint, since this runs on every refresh of the panel.
  if (etat == etat_) return;
  etat_ = etat;
  update();
}

void Voyant::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
  // States 1 and 2 have colours of their own; 0 and any other value share the third.
  QColor c = etat_ == 1   ? QColor(0x2E, 0xC4, 0x4A)
             : etat_ == 2 ? QColor(0xE0, 0x33, 0x2E)
                          : QColor(0x9A, 0xA3, 0xAE);
  // The highlight's centre is moved up and left by a sixth of the light's size, with a radius of
  // width/1.6; for a 20x20 light the inner rect is 16x16, the shift about 2.7 px and the radius
  // 10.
  QRadialGradient g(r.center() - QPointF(r.width() / 6, r.height() / 6), r.width() / 1.6);
  // The unlit state is lightened and darkened less (125/110 against 160/125), so lit lights show
  // more relief.
  g.setColorAt(0, c.lighter(etat_ == 0 ? 125 : 160));
  g.setColorAt(1, c.darker(etat_ == 0 ? 110 : 125));
  p.setPen(QPen(QColor(0x40, 0x48, 0x55), 1.5));
  p.setBrush(g);
  p.drawEllipse(r);
}

// ---------------------------------------------------------------------------
// The annotation overlay
// ---------------------------------------------------------------------------

Calque::Calque(QWidget* parent) : QWidget(parent) {
  setObjectName("calque");
  // Both attributes let the panel show through everywhere no trace is drawn.
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_TranslucentBackground);
  // Run before hide so the overlay starts mouse-transparent (no tool) and already covers the
  // parent's whole rect.
  suivreOutil();
  hide();
}

void Calque::commande(int n) {
  switch (n) {
    case kAnnuler:
      // Undo drops the newest trace and ends any drag in progress, so further mouse moves cannot
      // stretch the trace that is now last.
      if (!traces_.empty()) traces_.pop_back();
      enCours_ = false;
      break;
    case kMontrer:
      // Toggles visibility alone; the traces and the chosen tool are kept.
      setVisible(!isVisible());
      break;
    case kDetruire:
      traces_.clear();
      enCours_ = false;
      // Resetting the tool makes suivreOutil hand the clicks back to the panel.
      outil_ = 0;
      hide();
      break;
    case kLigne:
    case kCarre:
    case kFleche:
      outil_ = outil_ == n ? 0 : n;  // the chosen tool again puts it down
      // Choosing a tool shows the overlay; putting the tool down leaves it as visible as it was.
      if (outil_ != 0) show();
      break;
    default:
      // Unknown numbers return here, skipping the refit and repaint below.
      return;
  }
  // After each recognised command the overlay is refitted to its parent, raised and repainted.
  suivreOutil();
  update();
}

void Calque::suivreOutil() {
  // With no tool, clicks pass through to the panel's zones beneath; with a tool, the overlay takes
  // them and shows a cross cursor.
  setAttribute(Qt::WA_TransparentForMouseEvents, outil_ == 0);
  setCursor(outil_ == 0 ? Qt::ArrowCursor : Qt::CrossCursor);
  if (parentWidget()) setGeometry(parentWidget()->rect());
  raise();
}

void Calque::mousePressEvent(QMouseEvent* e) {
  // Ignoring lets the press go on to the panel, so a right click with a tool still reaches it.
  if (outil_ == 0 || e->button() != Qt::LeftButton) return e->ignore();
  const QPoint p = e->position().toPoint();
  // A new trace starts with its start and end at the same point; moves and the release then
  // stretch it.
  traces_.push_back({outil_, p, p});
  enCours_ = true;
  update();
}

void Calque::mouseMoveEvent(QMouseEvent* e) {
  // Only a drag begun by mousePressEvent moves the newest trace's end.
  if (!enCours_ || traces_.empty()) return;
  traces_.back().fin = e->position().toPoint();
  update();
}

void Calque::mouseReleaseEvent(QMouseEvent* e) {
  if (!enCours_ || traces_.empty()) return;
  traces_.back().fin = e->position().toPoint();
  enCours_ = false;
  update();
}

void Calque::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Every trace is drawn with the same pen, whatever its tool.
  p.setPen(QPen(QColor(0xD0, 0x20, 0x20), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  for (const Trace& t : traces_) {
    if (t.outil == kCarre) {
      // normalized() keeps the rectangle right when the drag went up or to the left of its start.
      p.drawRect(QRect(t.debut, t.fin).normalized());
      continue;
    }
    const QLineF ligne(t.debut, t.fin);
    p.drawLine(ligne);
    // A line of length 1 or less has no usable angle, so it gets no head.
    if (t.outil == kFleche && ligne.length() > 1) {
      // The head: two strokes back from the end, 30 degrees either side.
      for (const qreal angle : {150.0, -150.0}) {
        // Each arm is 12 px long, built at the origin at the line's angle plus or minus 150
        // degrees, then moved to the end point.
        QLineF bras = QLineF::fromPolar(12, ligne.angle() + angle);
        bras.translate(t.fin);
        p.drawLine(bras);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The panel
// ---------------------------------------------------------------------------

Panneau::Panneau(QWidget* parent) : QWidget(parent) {
  setObjectName("panneau");
  // The size is fixed because every child and zone is placed at absolute coordinates from
  // RectZone.
  setFixedSize(kLargeurPanneau, kHauteurPanneau);
  // RectZone receives the settings file name along with each zone number.
  const std::string config = qv::g_config.fichierConfig;
  // Makes a named child label placed on the rectangle of |zone|.
  auto etiquette = [&](const char* nom, int zone) {
    auto* l = new QLabel(this);
    l->setObjectName(nom);
    l->setGeometry(RectZone(zone, config));
    return l;
  };
  message_ = etiquette("zoneMessage", kZoneMessage);
  indicateur_ = etiquette("zoneIndicateur", kZoneIndicateur);
  indicateur_->setAlignment(Qt::AlignCenter);
  etat_ = etiquette("zoneEtat", kZoneEtat);
  selecteur_ = etiquette("zoneSelecteur", kZoneSelecteur);
  ps_ = etiquette("zonePS", kZonePS);
  bnf_ = etiquette("zoneBNF", kZoneBNF);
  // The practitioner and patient labels show rich text top-left with wrapping, inside the cards
  // paintEvent draws behind them.
  for (QLabel* l : {ps_, bnf_}) {
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    l->setWordWrap(true);
    l->setContentsMargins(10, 8, 10, 8);
  }
  feuPS_ = new Voyant(this);
  feuPS_->setObjectName("feuPS");
  feuPS_->setGeometry(RectZone(kZoneFeuPS, config));
  feuCV_ = new Voyant(this);
  feuCV_->setObjectName("feuCV");
  feuCV_->setGeometry(RectZone(kZoneFeuCV, config));
  feuFS_ = new Voyant(this);
  feuFS_->setObjectName("feuFS");
  feuFS_->setGeometry(RectZone(kZoneFeuFS, config));

  const QRect zoneActes = RectZone(kZoneActes, config);
  facture_ = new QLabel(this);
  facture_->setObjectName("zoneFacture");
  // The invoice label sits 44 px above the acts zone and is 40 px high, leaving a 4 px gap above
  // the table.
  facture_->setGeometry(zoneActes.x(), zoneActes.y() - 44, zoneActes.width(), 40);
  actes_ = new QTableWidget(0, 8, this);
  actes_->setObjectName("listeActes");
  actes_->setGeometry(zoneActes);
  actes_->setHorizontalHeaderLabels(
      {"N°", "Date", "Acte", "Codes", "Honoraires", "Taux", "Exo", "ALD"});
  actes_->verticalHeader()->hide();
  // Read-only, unselectable and unfocused: the table only displays the acts.
  actes_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  actes_->setSelectionMode(QAbstractItemView::NoSelection);
  actes_->setFocusPolicy(Qt::NoFocus);
  actes_->horizontalHeader()->setStretchLastSection(true);
  // The table lies over zone 7: its clicks are the zone's.
  actes_->viewport()->installEventFilter(this);
  actes_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Widths for the first seven columns; the eighth takes the rest through setStretchLastSection.
  const int largeurs[] = {36, 86, 170, 120, 90, 60, 44};
  for (int i = 0; i < 7; ++i) actes_->setColumnWidth(i, largeurs[i]);

  simulation_ = new QLabel("SIMULATION", this);
  simulation_->setObjectName("banniereSimulation");
  simulation_->setAlignment(Qt::AlignCenter);
  // Between the act table and the status bar, touching neither.
  const QRect etatZone = RectZone(kZoneEtat, config);
  // The banner starts 2 px below the acts zone and ends 10 px above the status zone, with at least
  // 12 px of height; an acts bottom of 500 and a status top of 540 give top 502 and height 28.
  const int hautBanniere = RectZone(kZoneActes, config).bottom() + 2;
  // Inset by 40 px on each side of the status zone.
  simulation_->setGeometry(etatZone.x() + 40, hautBanniere, etatZone.width() - 80,
                           std::max(12, etatZone.top() - 10 - hautBanniere));
  simulation_->setStyleSheet(
      "QLabel { background: #C62828; color: white; font-weight: bold; letter-spacing: 3px;"
      " border-radius: 4px; }");
  simulation_->hide();

  // creerZones must run before the first rafraichir, which dereferences nouveau_ and enregistrer_
  // set there.
  creerZones();
  creerBoutonsUtilisateur();
  // The variable names the PNG file that capturerSiChange writes; when it is unset capture_ stays
  // empty and nothing is captured.
  if (const char* c = std::getenv("QUORVANE_CAPTURE_PANNEAU")) capture_ = QString::fromLocal8Bit(c);
  minuterie_ = new QTimer(this);
  connect(minuterie_, &QTimer::timeout, this, &Panneau::rafraichir);
  // The timer re-reads the settings-file part of the panel each period.
  minuterie_->start(kPeriodeReglagesMs);
  // The module's change notifications go through demanderRafraichissement, which queues the
  // refresh instead of painting at once.
  qv::FixerObservateurPanneau([this] { demanderRafraichissement(); });
  // The command callback is registered only after the overlay exists, because it dereferences
  // calque_.
  calque_ = new Calque(this);  // last: above every other part
  qv::FixerCommandesPanneau([this](int n) { calque_->commande(n); });
  message_->setStyleSheet(kStyleStatut);
  rafraichir();
}

Panneau::~Panneau() {
  // Clearing both callbacks keeps the module from calling into a destroyed panel.
  qv::FixerObservateurPanneau({});
  qv::FixerCommandesPanneau({});
}

void Panneau::demanderRafraichissement() {
  // Only the first request before the queued call runs posts anything; three notifications in a
  // row still give a single rafraichir.
  if (rafraichissementDemande_.exchange(true)) return;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // The flag is cleared before refreshing, so a notification that arrives during the refresh
        // queues one more pass instead of being lost.
        rafraichissementDemande_ = false;
        rafraichir();
      },
      Qt::QueuedConnection);
}

void Panneau::creerZones() {
  const std::string config = qv::g_config.fichierConfig;
  // zoneEn returns the first rectangle that contains a point, so the order of these calls settles
  // overlapping zones.
  auto ajouter = [&](int n, QRect r, std::string_view aide) {
    zones_.push_back({n, r, VersQt(aide)});
  };
  // These numbers are the ones clicGauche, clicDroit and CommandeDeZone receive.
  ajouter(1, RectZone(kZoneBoutonPS, config), "Lire une carte CPS..."_w);
  ajouter(2, RectZone(kZoneFeuPS, config), "");
  ajouter(3, RectZone(kZonePS, config), "Lire une carte CPS..."_w);
  ajouter(4, RectZone(kZoneBoutonCV, config), "Lire une carte Vitale..."_w);
  ajouter(5, RectZone(kZoneFeuCV, config), "Info patient éventuelle..."_w);
  ajouter(6, RectZone(kZoneBNF, config), "Lire une carte Vitale..."_w);
  ajouter(7, RectZone(kZoneActes, config),
          "Saisir des données d'actes élémentaires en mode détail..."_w);
  ajouter(10, RectZone(kZoneBoutonFS, config), "Finaliser et formater une FSE/DRE..."_w);
  ajouter(13, RectZone(kZoneEnvoi, config), "Tout formater et télétransmettre..."_w);
  ajouter(21, RectZone(kZoneEtat, config),
          "Sélectionner le mode de fonctionnement / sécurisation..."_w);
  ajouter(20, RectZone(kZoneLogo, config), "");  // the logo opens the portal page
  // Each zone that acts, reachable with Tab (the logo's page is the menu's too).
  for (const ZoneChaude& z : zones_) {
    if (z.numero == 2 || z.numero == 20) continue;
    auto* k = new ZoneClavier(
        z.numero, z.aide, this, [this, n = z.numero] { clicGauche(n); },
        [this, n = z.numero] { clicDroit(n); });
    k->setGeometry(z.rect);
  }

  // The row of six boxes: the panel's own buttons.
  struct Bouton {
    int zone;
    const char* texte;
    std::string_view aide;
  };
  // Box i of RectBoite holds boutons[i]; these zones are not in zones_, so zoneEn never returns
  // them.
  const Bouton boutons[] = {
      {14, "AMC ...", "Saisir les données d'une attestation AMC..."_w},
      {15, "Factures types", ""},
      {22, "Nouveau ...", "Créer un nouvel acte ou exécuter une facture type..."_w},
      {23, "Enregistrer ...", "Enregistrer les actes en cours sans formater de FSE..."_w},
      {19, "Historique", ""},
      {9, "Règlement ...", "Saisir un règlement..."_w},
  };
  for (int i = 0; i < 6; ++i) {
    const Bouton& b = boutons[i];
    auto* w = new QPushButton(QString::fromUtf8(b.texte), this);
    w->setObjectName(QString("zone_%1").arg(b.zone));
    // 3 px inset on the left and right of each box.
    w->setGeometry(RectBoite(i).adjusted(3, 0, -3, 0));
    w->setToolTip(VersQt(b.aide));
    w->setFocusPolicy(Qt::StrongFocus);
    const int zone = b.zone;
    connect(w, &QPushButton::clicked, this, [this, zone] { clicGauche(zone); });
    w->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(w, &QWidget::customContextMenuRequested, this, [this, zone] { clicDroit(zone); });
    // Kept apart because rafraichir enables these two from the cards' state.
    if (zone == 22) nouveau_ = w;
    if (zone == 23) enregistrer_ = w;
    // The original tooltip is stored so suivreDisponibilite can put it back after showing the
    // unavailable text.
    boutons_.push_back({zone, w, w->toolTip()});
  }
}

void Panneau::suivreDisponibilite() {
  const QString indisponible = VersQt(kAideIndisponible);
  for (const BoutonZone& b : boutons_) {
    const int commande = CommandeDeZone(b.zone);
    // A zone without a command (0) counts as available.
    const bool disponible = commande == 0 || CommandeDisponible(commande);
    // "Nouveau ..." and "Enregistrer ..." also follow the cards and the acts.
    if (b.bouton != nouveau_ && b.bouton != enregistrer_) b.bouton->setEnabled(disponible);
    if (!disponible) b.bouton->setEnabled(false);
    const QString aide = disponible ? b.aide : indisponible;
    // Compared first because this runs on every refresh.
    if (b.bouton->toolTip() != aide) b.bouton->setToolTip(aide);
  }
  // The status zone is enabled by the availability of zone 21's command, the mode selector.
  const bool modes = CommandeDisponible(CommandeDeZone(21));
  if (etat_->isEnabled() != modes) etat_->setEnabled(modes);
}

// Buttons 1 to 12 of section "Actions", placed from their own sections.
void Panneau::creerBoutonsUtilisateur() {
  const std::string config = qv::g_config.fichierConfig;
  const QRect base = RectBoite(0);
  for (int n = 1; n <= 12; ++n) {
    const std::string nom = "Bouton" + std::to_string(n);
    // The button exists only when its key reads O or o; the default N skips it.
    if (plat::lireProfil(config, "Actions", nom, "N", 2) != "O" &&
        plat::lireProfil(config, "Actions", nom, "N", 2) != "o")
      continue;
    // Each key present overrides the value of the ones before, so with both cx and l set, l wins;
    // with neither the default is kept.
    auto entier = [&](std::initializer_list<const char*> cles, int defaut) {
      int v = defaut;
      for (const char* c : cles)
        if (plat::chercherProfil(config, nom, c)) v = plat::lireProfilEntier(config, nom, c, v);
      return v;
    };
    // Defaults step 62 px per button from the first box's x, 430 px below its bottom, at 58x24;
    // button 3 defaults to base.x() + 124.
    const QRect r(entier({"x"}, base.x() + (n - 1) * 62), entier({"y"}, base.bottom() + 430),
                  entier({"cx", "l"}, 58), entier({"cy", "h"}, 24));
    auto* b = new QPushButton(VersQt(plat::lireProfil(config, nom, "Texte", "", 64)), this);
    b->setObjectName(QString("bouton_%1").arg(n));
    b->setGeometry(r);
    b->setToolTip(VersQt(plat::lireProfil(config, nom, "Texte_aide", "", 128)));
    b->setFocusPolicy(Qt::StrongFocus);
    const std::string commande = plat::lireProfil(config, nom, "Commande", "", 32);
    connect(b, &QPushButton::clicked, this, [commande] {
      // Run like a command line: the letter, then the parameter string.
      if (commande.empty() || !qv::PanneauDisponible()) return;
      // The first character, uppercased, is translated into mode bits; a command a12 gives the
      // letter A and the parameter 12.
      const auto t = qv::TraduireLettre(
          static_cast<unsigned char>(plat::majuscules1252(commande.substr(0, 1))[0]));
      if (t.issue != qv::IssueLettre::Reconnue) return;
      auto& e = qv::g_interaction;
      // kModeAppelant is added to the letter's bits before the mode is turned into a command.
      e.modeSsv = t.bits | qv::kModeAppelant;
      e.parametre = commande.substr(1);
      const int c = qv::CommandeDuMode(e.modeSsv);
      // Only a positive command is posted; the mode and parameter stay set in g_interaction either
      // way.
      if (c > 0) PosterCommandeModule(c);
    });
  }
}

// Runs on the timer, on each queued notification and once from the constructor.
void Panneau::rafraichir() {
  using qv::g_facade;
  const auto& r = qv::g_impression.enreg;
  ++rafraichissements_;
  message_->setText(VersQt(g_facade.statut));
  if (g_facade.statutErreur != statutErreur_) {  // a style sheet is costly to apply
    statutErreur_ = g_facade.statutErreur;
    message_->setStyleSheet(statutErreur_ ? kStyleStatutErreur : kStyleStatut);
  }
  // The day, or TEST / DEMO for the test and demonstration file types.
  std::string type = qv::Lire(qv::kTypeFichierFSE);
  if (type.empty())
    type = plat::lireProfil(qv::g_config.fichierConfig, "Fichiers", "Type_carte", "FSE/B2", 16);
  // The size check leaves 0 for types of three characters or fewer; FSE/B2 has / in fourth place
  // and so shows the day.
  const char quatrieme = type.size() > 3 ? plat::majuscules1252(type.substr(3, 1))[0] : 0;
  if (quatrieme == 'T' || quatrieme == 'D') {
    indicateur_->setText(quatrieme == 'T' ? "TEST" : "DEMO");
  } else {
    std::string jour =
        plat::lireProfil(qv::g_config.fichierConfig, "Paramètres"_w, "Date_du_jour", "", 16);
    // Without a day in the settings, today's date is shown with a two-digit year (annee % 100).
    if (jour.empty()) {
      const auto d = plat::horloge().maintenant();
      indicateur_->setText(QString::asprintf("%02d/%02d/%02d", d.jour, d.mois, d.annee % 100));
    } else {
      indicateur_->setText(VersQt(jour));
    }
  }
  // Each letter picks its label; any other value, empty included, keeps Sécurisé.
  const std::string mode = qv::Lire(qv::kTypeFacture);
  std::string_view libelle = "Sécurisé"_w;
  if (mode == "D") libelle = "Désynchronisé"_w;
  if (mode == "G") libelle = "Dégradé"_w;
  if (mode == "I") libelle = "Iris B2";
  if (mode == "M") libelle = "Sésam sans Vitale"_w;
  if (mode == "T") libelle = "TLA en visite";
  etat_->setText(VersQt(libelle));

  QString ps;
  // Card data wins when there is a state or a name; next comes the module's text for the zone,
  // then a placeholder.
  if (r.ps.etat != 0 || r.ps.nom[0] != 0) {
    ps = QString("<b>%1 %2 %3</b><br>N° %4")
             .arg(Champ(r.ps.civilite), Champ(r.ps.nom), Champ(r.ps.prenom), Champ(r.ps.num));
    if (r.ps.specialite[0]) ps += "<br>" + Champ(r.ps.specialite);
  } else if (!g_facade.zonePraticien.empty()) {
    // Escaped so the module's text shows literally in a label that renders rich text.
    ps = VersQt(g_facade.zonePraticien).toHtmlEscaped();
  } else {
    ps = "<i>Praticien</i>";
  }
  ps_->setText(ps);
  QString bnf;
  if (r.benef.etat != 0 || r.benef.nom[0] != 0) {
    bnf = QString("<b>%1 %2</b><br>%3<br>N° %4")
              .arg(Champ(r.benef.nom), Champ(r.benef.prenom), Champ(r.benef.date_naissance),
                   Champ(r.benef.num));
  } else if (!g_facade.zonePatient.empty()) {
    bnf = VersQt(g_facade.zonePatient).toHtmlEscaped();
  } else {
    bnf = "<i>Patient</i>";
  }
  bnf_->setText(bnf);

  // Each light follows the module's state for its card or for the invoice.
  feuPS_->fixer(static_cast<int>(qv::EtatFeu(qv::kFeuPS)));
  feuCV_->fixer(static_cast<int>(qv::EtatFeu(qv::kFeuCV)));
  feuFS_->fixer(static_cast<int>(qv::EtatFeu(qv::kFeuFacture)));
  simulation_->setVisible(g_facade.simulation);

  // The invoice: its number, the nature of the insurance and the tiers payant.
  QString facture;
  // Without an invoice number the label is set to an empty string and so cleared.
  if (r.fse.fact_num[0] != 0) {
    facture =
        (r.fse.etat == 1 ? "Facture réalisée : " : "Facture en cours : ") + Champ(r.fse.fact_num);
    const char a = r.fse.code_assurance[0];
    QString nature = a == 'M'   ? "Maternité"
                     : a == 'A' ? "Accident du travail"
                     : a == 'G' ? "Soins médicaux gratuits"
                                : "Maladie";
    // O in the mandatory tiers payant code gives TP, anything else HTP.
    nature += r.fse.code_TP_O[0] == 'O' ? " - TP A.M.O." : " - HTP A.M.O.";
    if (r.fse.code_TP_C[0] == 'O') nature += " - TP A.M.C.";
    facture += "\n" + nature;
  }
  facture_->setText(facture);

  // The acts, one row per item of the per-act lists.
  auto items = [](const QString& liste) { return liste.split('+', Qt::KeepEmptyParts); };
  const QStringList colonnes[] = {items(Champ(r.fse.num)),   items(Champ(r.fse.dates)),
                                  items(Champ(r.fse.actes)), items(Champ(r.fse.codes)),
                                  items(Champ(r.fse.hono)),  items(Champ(r.fse.taux)),
                                  items(Champ(r.fse.exo)),   items(Champ(r.fse.ald))};
  // Rows follow the acts column; an empty acts field would split into one empty item, hence the
  // test for 0 rows. Shorter columns leave blank cells.
  int lignes = r.fse.actes[0] != 0 ? static_cast<int>(colonnes[2].size()) : 0;
  // Rows, items and texts change only when they differ, so the one-second refresh does not repaint
  // an unchanged table.
  if (actes_->rowCount() != lignes) actes_->setRowCount(lignes);
  for (int l = 0; l < lignes; ++l)
    for (int c = 0; c < 8; ++c) {
      const QString t = l < colonnes[c].size() ? colonnes[c][l] : QString();
      QTableWidgetItem* it = actes_->item(l, c);
      if (it == nullptr) actes_->setItem(l, c, it = new QTableWidgetItem);
      if (it->text() != t) it->setText(t);
    }
  // New needs both the practitioner and patient lights at 1 and the invoice light not at 1; Save
  // also needs at least one act row.
  const bool cartes = feuPS_->etat() == 1 && feuCV_->etat() == 1 && feuFS_->etat() != 1;
  nouveau_->setEnabled(cartes);
  enregistrer_->setEnabled(cartes && lignes > 0);
  // Run after the two setEnabled calls so an unavailable command turns them off again.
  suivreDisponibilite();
  // The saved invoices live in the patient register: without it, no button.
  const bool registre = qv::Lire(qv::kEnregistrePatients);
  nouveau_->setVisible(registre);
  enregistrer_->setVisible(registre && qv::Lire(qv::kBoutonEnregistreFacturePatient));
  // The main frame window's title (version and instance) once the module
  // has made it.
  if (!qv::g_fenetres.titre.empty()) {
    const QString titre = VersQt(qv::g_fenetres.titre);
    if (window()->windowTitle() != titre) window()->setWindowTitle(titre);
  }
  // Last, so the picture shows the texts this pass has just set.
  capturerSiChange();
}

// A program that drives the desktop copy from outside sees the real panel
// this way; the picture replaces the previous one whole, never half written.
void Panneau::capturerSiChange() {
  // Nothing is written when no file is named or while the window is hidden.
  if (capture_.isEmpty() || !window()->isVisible()) return;
  // The key joins the three lights and four texts with |; an unchanged key skips the write.
  const QString etat = QString("%1|%2|%3|%4|%5|%6|%7")
                           .arg(feuPS_->etat())
                           .arg(feuCV_->etat())
                           .arg(feuFS_->etat())
                           .arg(message_->text(), ps_->text(), bnf_->text(), facture_->text());
  if (etat == dernierEtatCapture_) return;
  QSaveFile f(capture_);
  // QSaveFile writes aside and replaces the file on commit; on failure the key is not stored, so
  // the next refresh tries again.
  if (!f.open(QIODevice::WriteOnly) || !grab().save(&f, "PNG") || !f.commit()) return;
  dernierEtatCapture_ = etat;
}

// Draws only the backdrop and artwork; labels, buttons, table and overlay are children painted
// above it.
void Panneau::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const std::string config = qv::g_config.fichierConfig;
  QLinearGradient fond(0, 0, 0, height());
  fond.setColorAt(0, kFond1);
  fond.setColorAt(1, kFond2);
  p.fillRect(rect(), fond);

  // The band of the panel's own buttons.
  p.fillRect(QRect(0, 0, width(), 62), QColor(0xDF, 0xE7, 0xF1));
  p.setPen(QColor(0xB8, 0xC4, 0xD3));
  p.drawLine(0, 62, width(), 62);

  // The logo strip: the module's name along the left edge.
  const QRect logo = RectZone(kZoneLogo, config);
  p.fillRect(logo, kAccent);
  p.save();
  // Rotating by -90 about the strip's centre makes the text run bottom to top, so the text rect
  // swaps width and height: a 40x300 strip gives (-150, -20, 300, 40).
  p.translate(logo.center());
  p.rotate(-90);
  p.setPen(Qt::white);
  QFont f = font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 0.9);
  f.setLetterSpacing(QFont::AbsoluteSpacing, 2);
  p.setFont(f);
  p.drawText(QRect(-logo.height() / 2, -logo.width() / 2, logo.height(), logo.width()),
             Qt::AlignCenter, "QUORVANE");
  p.restore();

  // The practitioner's and patient's cards.
  auto carte = [&](QRect r, const QString& titre) {
    QPainterPath chemin;
    chemin.addRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.fillPath(chemin, kCarte);
    p.setPen(QPen(QColor(0xC9, 0xB2, 0x8A), 1));
    p.drawPath(chemin);
    p.setPen(kAccent);
    QFont t = font();
    t.setPointSizeF(t.pointSizeF() * 0.85);
    p.setFont(t);
    // The title sits 18 px above the card, its baseline 12 px down from there and 4 px in.
    p.drawText(r.adjusted(0, -18, 0, 0).topLeft() + QPoint(4, 12), titre);
    // Back to the widget's font for the drawings that follow.
    p.setFont(font());
  };
  carte(RectZone(kZonePS, config), "Professionnel de santé");
  carte(RectZone(kZoneBNF, config), "Bénéficiaire");

  // The card readers' buttons: a CPS card (blue) and a Vitale card (green),
  // each with its chip.
  auto carteAPuce = [&](QRect r, QColor c, const char* nom) {
    // The card is inset 6 px in its zone; the 18x14 chip sits 10 px from its left edge, about
    // centred in height, and the name is centred 30 px in.
    QRectF c2 = QRectF(r).adjusted(6, 6, -6, -6);
    QPainterPath chemin;
    chemin.addRoundedRect(c2, 6, 6);
    QLinearGradient g(c2.topLeft(), c2.bottomRight());
    g.setColorAt(0, c.lighter(130));
    g.setColorAt(1, c);
    p.fillPath(chemin, g);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(c.darker(140), 1));
    p.drawPath(chemin);
    QRectF puce(c2.left() + 10, c2.top() + c2.height() / 2 - 8, 18, 14);
    p.setBrush(QColor(0xE8, 0xC5, 0x5A));
    p.setPen(QPen(QColor(0x9A, 0x7A, 0x20), 1));
    p.drawRoundedRect(puce, 2, 2);
    p.drawLine(puce.center().x(), puce.top(), puce.center().x(), puce.bottom());
    p.setPen(Qt::white);
    QFont t = font();
    t.setBold(true);
    p.setFont(t);
    p.drawText(c2.adjusted(30, 0, -4, 0), Qt::AlignCenter, nom);
    p.setFont(font());
  };
  carteAPuce(RectZone(kZoneBoutonPS, config), QColor(0x2D, 0x5B, 0x8C), "CPS");
  carteAPuce(RectZone(kZoneBoutonCV, config), QColor(0x1E, 0x7A, 0x46), "Vitale");

  // The invoice button: a sheet with lines; the sending button: an envelope.
  const QRect fs = RectZone(kZoneBoutonFS, config);
  // The sheet leaves 30 px on the right; its five lines are 9 px apart.
  QRectF feuille = QRectF(fs).adjusted(8, 6, -30, -10);
  p.setBrush(Qt::white);
  p.setPen(QPen(QColor(0x70, 0x7A, 0x88), 1));
  p.drawRect(feuille);
  for (int i = 1; i <= 5; ++i)
    p.drawLine(QPointF(feuille.left() + 5, feuille.top() + 9 * i),
               QPointF(feuille.right() - 5, feuille.top() + 9 * i));
  // The envelope is inset and its flap drawn as two lines from the top corners to the centre.
  const QRect envoi = RectZone(kZoneEnvoi, config).adjusted(8, 18, -8, -18);
  p.setBrush(QColor(0xFA, 0xFA, 0xF5));
  p.drawRect(envoi);
  p.drawLine(envoi.topLeft(), envoi.center());
  p.drawLine(envoi.topRight(), envoi.center());

  // The status bar's frame.
  QRect barre = RectZone(kZoneSelecteur, config).united(RectZone(kZoneIndicateur, config));
  barre = barre.united(RectZone(kZoneMessage, config)).adjusted(-8, -6, 8, 6);
  // A half-transparent white (alpha 150) lets the gradient show through.
  p.setBrush(QColor(255, 255, 255, 150));
  p.setPen(QColor(0xB8, 0xC4, 0xD3));
  p.drawRoundedRect(barre, 6, 6);
}

// ---------------------------------------------------------------------------
// Clicks
// ---------------------------------------------------------------------------

int Panneau::zoneEn(QPoint p) const {
  // The first zone in zones_ order that holds the point; 0 when none does.
  for (const ZoneChaude& z : zones_)
    if (z.rect.contains(p)) return z.numero;
  return 0;
}

bool Panneau::event(QEvent* e) {
  // The unavailable text comes before the zone's own help; a zone with no help and an available
  // command shows no tip.
  if (e->type() == QEvent::ToolTip) {
    auto* h = static_cast<QHelpEvent*>(e);
    const int n = zoneEn(h->pos());
    // For n == 0 no zone matches and the loop falls through to hiding the tip.
    const int commande = CommandeDeZone(n);
    for (const ZoneChaude& z : zones_) {
      if (z.numero != n) continue;
      if (commande != 0 && !CommandeDisponible(commande)) {
        QToolTip::showText(h->globalPos(), VersQt(kAideIndisponible), this, z.rect);
        return true;
      }
      if (!z.aide.isEmpty()) {
        QToolTip::showText(h->globalPos(), z.aide, this, z.rect);
        return true;
      }
    }
    // The event is ignored but still reported as handled, so QWidget shows no tooltip of its own.
    QToolTip::hideText();
    e->ignore();
    return true;
  }
  return QWidget::event(e);
}

bool Panneau::eventFilter(QObject* objet, QEvent* e) {
  // Every press on the table's viewport is swallowed; only left and right ones become zone 7
  // clicks. Other events go on as usual.
  if (objet == actes_->viewport() && e->type() == QEvent::MouseButtonPress) {
    auto* m = static_cast<QMouseEvent*>(e);
    if (m->button() == Qt::LeftButton) clicGauche(7);
    if (m->button() == Qt::RightButton) clicDroit(7);
    return true;
  }
  return QWidget::eventFilter(objet, e);
}

void Panneau::mousePressEvent(QMouseEvent* e) {
  // A left click outside every zone does nothing; a right one opens the overlay menu with Ctrl,
  // otherwise the main window's context menu.
  const int zone = zoneEn(e->position().toPoint());
  if (e->button() == Qt::LeftButton && zone != 0) clicGauche(zone);
  if (e->button() == Qt::RightButton && zone != 0) clicDroit(zone);
  if (e->button() == Qt::RightButton && zone == 0 && (e->modifiers() & Qt::ControlModifier))
    menuCalque(e->globalPosition().toPoint());
  else if (e->button() == Qt::RightButton && zone == 0)
    if (auto* f = qobject_cast<FenetrePrincipale*>(window()))
      f->menuContextuel(e->globalPosition().toPoint());
}

// The overlay's menu; each entry goes to the module as the panel's command.
// Shown without a loop of its own, so the module's loop goes on serving.
void Panneau::menuCalque(QPoint global) {
  auto* menu = new QMenu(this);
  menu->setObjectName("menuCalque");
  // The menu deletes itself once closed, so none pile up.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  auto entree = [&](const QString& texte, int commande, bool coche, bool cochable) {
    QAction* a = menu->addAction(texte);
    a->setCheckable(cochable);
    a->setChecked(coche);
    connect(a, &QAction::triggered, this, [this, commande] {
      // With the module's window the entry goes through the module as a posted command; without
      // it, it is applied to the overlay at once.
      if (qv::g_interaction.hwndPrincipale != 0)
        PosterCommandeModule(commande);
      else
        calque_->commande(commande);
    });
  };
  entree("&Annuler", Calque::kAnnuler, false, false);
  // Check marks reflect the overlay as it is when the menu opens.
  entree("&Calque", Calque::kMontrer, calque_->isVisible(), true);
  menu->addSeparator();
  entree("&Ligne", Calque::kLigne, calque_->outil() == Calque::kLigne, true);
  entree(QString::fromUtf8("&Carré"), Calque::kCarre, calque_->outil() == Calque::kCarre, true);
  entree(QString::fromUtf8("&Flèche"), Calque::kFleche, calque_->outil() == Calque::kFleche, true);
  menu->addSeparator();
  entree(QString::fromUtf8("&Détruire calque"), Calque::kDetruire, false, false);
  menu->popup(global);
}

void Panneau::clicGauche(int zone) {
  switch (zone) {
    case 2:
      // Zones 2, 5 and 20 act here; every other zone goes through CommandeDeZone below.
      plat::ui().boiteMessage("Il n'existe pas d'information pour le PS", "Fonction inexistante",
                              plat::MB_OK | plat::MB_ICONINFORMATION);
      return;
    case 5:
      qv::MontrerInfoPatient();
      return;
    case 20:
      qv::OuvrirPortail();
      return;
    default:
      break;
  }
  // A command this build lacks stays quiet: its zone says so in its tooltip.
  const int commande = CommandeDeZone(zone);
  // A zone without a command, or whose command is unavailable, does nothing.
  if (commande != 0 && CommandeDisponible(commande)) PosterCommandeModule(commande);
}

void Panneau::clicDroit(int zone) {
  // Nothing happens while the panel is not available.
  if (!qv::PanneauDisponible()) return;
  const std::string mode = qv::Lire(qv::kTypeFacture);
  // An empty list opens no dialog; a cancelled or out-of-range choice also gives an empty string,
  // which skips the action.
  auto choisir = [](qv::ListeChoix liste, std::string_view titre) -> std::string {
    const std::vector<std::string> entrees = qv::EntreesListe(liste);
    if (entrees.empty()) return {};
    const int i = plat::ui().choisir(titre, entrees, 0);
    return i >= 0 && static_cast<std::size_t>(i) < entrees.size() ? entrees[i] : std::string();
  };
  switch (zone) {
    case 1:
      // Zone 1 posts command 176 directly, with no CommandeDeZone lookup or availability check.
      PosterCommandeModule(176);
      return;
    case 2:
    case 3:
      // The practitioner list is offered only in modes I, G, D and T; any other mode gets the
      // warning.
      if (mode != "I" && mode != "G" && mode != "D" && mode != "T") {
        plat::ui().boiteMessage(
            "La lecture d'un PS en base n'est licite qu'en mode dégradé ou désynchronisé"_w,
            "Avertissement", plat::MB_OK | plat::MB_ICONWARNING);
        return;
      }
      if (auto e = choisir(qv::ListeChoix::Praticiens, "Praticiens"); !e.empty())
        qv::ChoisirPraticien(e);
      return;
    case 4:
      // The stored patients stand for the patient selector of the register.
      if (auto e = choisir(qv::ListeChoix::Patients, "Patients"); !e.empty())
        qv::LirePatientSelectionne(e);
      return;
    case 10:
      qv::MontrerHistoriquePatient();
      return;
    case 14:
      qv::ReprendreAMCPatient();
      return;
    case 5:
    case 6:
      // The patient list for zones 5 and 6 is offered only in modes I, G, M and T.
      if (mode != "I" && mode != "G" && mode != "M" && mode != "T") {
        plat::ui().boiteMessage(
            "La lecture d'un patient en base n'est licite qu'en mode dégradé ou SESAM sans "
            "Vitale"_w,
            "Avertissement", plat::MB_OK | plat::MB_ICONWARNING);
        return;
      }
      if (auto e = choisir(qv::ListeChoix::Patients, "Patients"); !e.empty()) qv::ChoisirPatient(e);
      return;
    case 8:
      if (auto e = choisir(qv::ListeChoix::FacturesSauvees, "Factures enregistrées"_w); !e.empty())
        qv::ChoisirFactureSauvee(e);
      return;
    case 15:
      if (auto e = choisir(qv::ListeChoix::TypesFacture, "Factures types"); !e.empty())
        qv::ChoisirTypeFacture(e, false);
      return;
    default:
      // Right clicks on every zone not listed above do nothing.
      return;
  }
}

// ---------------------------------------------------------------------------
// The main window
// ---------------------------------------------------------------------------

FenetrePrincipale::FenetrePrincipale() {
  setObjectName("fenetrePrincipale");
  // The title may still be empty here; rafraichir sets it once the module has made it.
  setWindowTitle(VersQt(qv::g_fenetres.titre));
  panneau_ = new Panneau(this);
  setCentralWidget(panneau_);
  // The main menu sends its commands through PosterCommandeModule, as the panel's clicks do.
  menuContextuel_ = ConstruireMenuPrincipal(this, PosterCommandeModule);
  auto* dock = new QDockWidget("Analyse", this);
  dock->setObjectName("dockTrace");
  dock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
  trace_ = new QPlainTextEdit(dock);
  trace_->setObjectName("panneauTrace");
  trace_->setReadOnly(true);
  // The trace keeps at most 5000 blocks; the oldest go first.
  trace_->setMaximumBlockCount(5000);
  QFont fixe("Monospace");
  // The TypeWriter hint lets Qt pick a fixed-width font when no Monospace family exists.
  fixe.setStyleHint(QFont::TypeWriter);
  fixe.setPointSizeF(font().pointSizeF() * 0.85);
  trace_->setFont(fixe);
  trace_->setMinimumHeight(110);
  dock->setWidget(trace_);
  addDockWidget(Qt::BottomDockWidgetArea, dock);
  setAcceptDrops(true);
}

void FenetrePrincipale::menuContextuel(QPoint global) {
  if (menuContextuel_ != nullptr) menuContextuel_->popup(global);
}

void FenetrePrincipale::afficherTrace(const QString& texte) {
  // Same text: no reset and no jump of the scroll position; otherwise the whole text is replaced
  // and scrolled to its end.
  if (trace_->toPlainText() == texte) return;
  trace_->setPlainText(texte);
  trace_->verticalScrollBar()->setValue(trace_->verticalScrollBar()->maximum());
}

// The module decides: WM_CLOSE asks "Voulez vous sortir ?" and destroys the
// windows, which ends the loop.
void FenetrePrincipale::closeEvent(QCloseEvent* e) {
  // The window never closes itself; without the module's window the close request is simply
  // dropped.
  e->ignore();
  const plat::HWND h = qv::g_interaction.hwndPrincipale;
  if (h != 0) plat::boucle().poster(h, plat::WM_CLOSE, 0, 0);
}

void FenetrePrincipale::dragEnterEvent(QDragEnterEvent* e) {
  // Only drags that carry URLs are accepted.
  if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void FenetrePrincipale::dropEvent(QDropEvent* e) {
  std::vector<std::string> chemins;
  // Non-local URLs are left out; the list is passed on even when it ends up empty.
  for (const QUrl& u : e->mimeData()->urls())
    if (u.isLocalFile()) chemins.push_back(DepuisQt(u.toLocalFile()));
  e->acceptProposedAction();
  qv::DeposerFichiers(chemins);
}

}  // namespace qvgui
