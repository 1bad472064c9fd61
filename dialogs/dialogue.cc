/*
 * Keeps the description of the dialog being built or run in g_dialogue and provides the SSVDlgBox_
 * calls that fill and read it. These cover whole-dialog settings, labels and six field families:
 * texts, check boxes, integers, reals, dates and action buttons. Each family is resized by its
 * count call and addressed by index. Every per-index setter and reader goes through Element, so an
 * index out of range is ignored, and the readers then return 0 or false. Each field's control id
 * comes from its family's first id, with three ids for each date. OrdreChamps, IdChamp and
 * TrouverChamp map between fields, their screen order and their ids.
 */
#include "dialogs/dialogue.h"

#include <algorithm>
#include <utility>

namespace qv {

EtatDialogue g_dialogue;

namespace {

// Descriptions of running dialogs put aside by a nested description.
std::vector<EtatDialogue>& Pile() {
  // A function-local static, built on first use. It holds the running descriptions set aside while
  // nested ones are built and run.
  static std::vector<EtatDialogue> pile;
  return pile;
}

std::string Couper(std::string_view s, std::size_t max) {
  return std::string(s.substr(0, std::min(s.size(), max)));
}

template <typename T>
T* Element(std::vector<T>& v, int i) {
  // Null for a negative or too large index, so callers skip the change silently.
  return i >= 0 && static_cast<std::size_t>(i) < v.size() ? &v[i] : nullptr;
}

// The label marked by the last SSVDlgBox_Label becomes the field's caption.
void Placer(ChampDlg* c, int x, int y, int cx, int cy, int groupe) {
  c->rect = {x, y, cx, cy};
  c->groupe = groupe;
  // Taking the marked label consumes it: the mark goes back to -1, so one label captions at most
  // one field, the next one placed.
  c->libelle = g_dialogue.dernierLibelle;
  g_dialogue.dernierLibelle = -1;
}

std::size_t Nombre(int n) {
  // A negative count gives no fields.
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

}  // namespace

void SSVDlgBox_Reinitialiser() {
  // Only a running description (enCours) is set aside; one still being built is discarded. The new
  // description starts from all defaults.
  if (g_dialogue.enCours) Pile().push_back(std::move(g_dialogue));
  g_dialogue = EtatDialogue{};
}

void RappelProtege(const std::function<void()>& f) {
  // Example: at depth 0, a callback that starts a nested description pushes the running one, so
  // the depth becomes 1. Afterwards pile[0] becomes g_dialogue again and the pile returns to depth
  // 0. Deeper entries left by the callback are dropped.
  std::size_t niveau = Pile().size();
  if (f) f();
  auto& pile = Pile();
  if (pile.size() > niveau) {
    g_dialogue = std::move(pile[niveau]);
    pile.resize(niveau);
  }
}

std::size_t ProfondeurDialogues() {
  return Pile().size();
}

// ---- Whole dialog -------------------------------------------------------------------

void SSVDlgBox_Titre(std::string_view titre) {
  g_dialogue.titre = Couper(titre, kTitreDialogueMax);
  // titreFixe makes this title win over the one the dialog is run with.
  g_dialogue.titreFixe = true;
}

void SSVDlgBox_Taille(int cx, int cy) {
  g_dialogue.cx = cx;
  g_dialogue.cy = cy;
  // tailleFixee makes the button layout use cx and cy instead of kTailleDialogueDefaut.
  g_dialogue.tailleFixee = true;
}

void SSVDlgBox_Fond(uint32_t rgb) {
  g_dialogue.fond = rgb;
  g_dialogue.fondFixe = true;
}

void SSVDlgBox_Police(int hauteur, std::string_view nom) {
  g_dialogue.hauteurPolice = hauteur;
  g_dialogue.nomPolice = Couper(nom, kNomPoliceMax);
}

void SSVDlgBox_Boutons(std::string_view ok, std::string_view annuler) {
  g_dialogue.texteOk = Couper(ok, kTexteBoutonMax);
  g_dialogue.texteAnnuler = Couper(annuler, kTexteBoutonMax);
}

void SSVDlgBox_BoutonDefaut(int mode) {
  // Any other mode is ignored, and the previous default button stays.
  if (mode == kBoutonDefautOk || mode == kBoutonDefautAnnuler) g_dialogue.boutonDefaut = mode;
}

void SSVDlgBox_BoutonsStandard() {
  g_dialogue.texteOk = std::string(kTexteOkDefaut);
  g_dialogue.texteAnnuler = std::string(kTexteAnnulerDefaut);
}

// ---- Labels -----------------------------------------------------------------------------

void SSVDlgBox_Labels(int nombre) {
  // Replaces every label with a default one and clears the label mark.
  g_dialogue.libelles.assign(Nombre(nombre), LibelleDlg{});
  g_dialogue.dernierLibelle = -1;
}

void SSVDlgBox_Label(int i, std::string_view texte) {
  if (auto* l = Element(g_dialogue.libelles, i)) {
    l->texte = Couper(texte, kTexteLibelleMax);
    // Only a label set with an index in range becomes the caption of the next placed field.
    g_dialogue.dernierLibelle = i;
  }
}

std::string AjusterTexte(std::string_view texte, int largeur) {
  std::string s(texte);
  // The characters per line come from the width in dialog units. A width of zero or less gives 0,
  // which turns every space into a line break.
  std::size_t parLigne = largeur > 0 ? static_cast<std::size_t>(largeur / kLargeurCaractere) : 0;
  // A space past the limit is left alone when an existing line break follows within a tenth of a
  // line, so the line ends at that break instead. Example: with 40 characters per line the margin
  // is 4, so a space at column 40 followed 3 characters later by a line break stays a space.
  std::size_t marge = parLigne / 10;
  std::size_t colonne = 0;
  for (std::size_t k = 0; k < s.size(); ++k) {
    if (s[k] == '\n') {
      colonne = 0;
      continue;
    }
    // Only spaces break lines, so a word longer than a line stays whole on one line.
    if (colonne >= parLigne && s[k] == ' ') {
      std::size_t saut = s.find('\n', k + 1);
      if (saut == std::string::npos || saut - k > marge) {
        s[k] = '\n';
        colonne = 0;
        continue;
      }
    }
    ++colonne;
  }
  return s;
}

void SSVDlgBox_LabelAjuste(int i, std::string_view texte, int largeur) {
  auto* l = Element(g_dialogue.libelles, i);
  // The index is checked here because the size below is written through l.
  if (!l) return;
  SSVDlgBox_Label(i, AjusterTexte(texte, largeur));
  // The size follows the wrapped and cut text, and '\r' takes no width. Example: "ab\ncde" has 2
  // lines and a longest line of 3, so cx = 3 * kLargeurCaractere and cy = 2 * kHauteurLigne.
  std::size_t lignes = 1, plusLongue = 0, courante = 0;
  for (char c : l->texte) {
    if (c == '\n') {
      ++lignes;
      courante = 0;
    } else if (c != '\r') {
      plusLongue = std::max(plusLongue, ++courante);
    }
  }
  l->rect.cx = static_cast<int>(plusLongue) * kLargeurCaractere;
  l->rect.cy = static_cast<int>(lignes) * kHauteurLigne;
}

void SSVDlgBox_LabelRect(int i, int x, int y, int cx, int cy) {
  if (auto* l = Element(g_dialogue.libelles, i)) l->rect = {x, y, cx, cy};
}

void SSVDlgBox_LabelGenre(int i, int genre) {
  if (auto* l = Element(g_dialogue.libelles, i)) l->genre = genre;
}

// ---- Text fields ---------------------------------------------------------------------------

std::size_t TailleTamponTexte() {
  // kTamponTextes is shared equally by the text fields, and each text holds at most one less than
  // its share. With no text fields the whole buffer counts.
  return g_dialogue.textes.empty() ? kTamponTextes : kTamponTextes / g_dialogue.textes.size();
}

void SSVDlgBox_Textes(int nombre, int idPremier) {
  g_dialogue.textes.assign(Nombre(nombre), TexteDlg{});
  g_dialogue.idTextes = idPremier;
  // max is set after assign so the share uses the new count of text fields.
  for (auto& t : g_dialogue.textes) t.max = TailleTamponTexte() - 1;
}

void SSVDlgBox_Texte(int i, std::string_view texte) {
  if (auto* t = Element(g_dialogue.textes, i)) {
    t->texte = Couper(texte, TailleTamponTexte() - 1);
    if (t->externe) *t->externe = t->texte;
  }
}

void SSVDlgBox_TexteRect(int i, int x, int y, int cx, int cy, int groupe) {
  if (auto* t = Element(g_dialogue.textes, i)) Placer(t, x, y, cx, cy, groupe);
}

void SSVDlgBox_TexteMax(int i, std::size_t max) {
  // The limit can only be lowered, never raised past the share.
  if (auto* t = Element(g_dialogue.textes, i)) t->max = std::min(t->max, max);
}

void SSVDlgBox_TexteListe(int i, std::string_view elements) {
  if (auto* t = Element(g_dialogue.textes, i)) {
    t->elements = std::string(elements);
    t->avecListe = true;
  }
}

void SSVDlgBox_TexteListeBascule(int i) {
  // This is a toggle: calling it twice gives a combo again. It also switches the separators
  // ElementsTexte uses.
  if (auto* t = Element(g_dialogue.textes, i)) t->boiteListe = !t->boiteListe;
}

void SSVDlgBox_TexteTabulations(int i, const std::vector<int>& tabulations) {
  if (auto* t = Element(g_dialogue.textes, i))
    t->tabulations.assign(tabulations.begin(),
                          tabulations.begin() + static_cast<std::ptrdiff_t>(
                                                    std::min(tabulations.size(), kTabulationsMax)));
}

void SSVDlgBox_TexteObligatoire(int i, bool oui) {
  if (auto* t = Element(g_dialogue.textes, i)) t->obligatoire = oui;
}

void SSVDlgBox_TexteMasque(int i, bool oui) {
  if (auto* t = Element(g_dialogue.textes, i)) t->masque = oui;
}

void SSVDlgBox_TexteTampon(int i, std::string* externe) {
  if (auto* t = Element(g_dialogue.textes, i)) {
    t->externe = externe;
    // The bound string gets the current text at once, and later SSVDlgBox_Texte calls and typing
    // copy into it too. A null pointer unbinds it.
    if (externe) *externe = t->texte;
  }
}

bool SSVDlgBox_TexteLire(int i, std::string* out, std::size_t taille) {
  auto* t = Element(g_dialogue.textes, i);
  // Fails when the text does not fit in taille with one position to spare: "abc" needs a taille of
  // 4 or more.
  if (!t || t->texte.size() >= taille) return false;
  *out = t->texte;
  return true;
}

std::vector<std::string> ElementsTexte(const TexteDlg& t) {
  std::vector<std::string> v;
  std::string courant;
  // List box entries are split on '$' and combo entries on '+' or ','. Empty entries are dropped,
  // so "a,,b+" gives {"a", "b"}.
  auto separateur = [&t](char c) { return t.boiteListe ? c == '$' : (c == '+' || c == ','); };
  for (char c : t.elements) {
    if (separateur(c)) {
      if (!courant.empty()) v.push_back(std::move(courant));
      courant.clear();
    } else {
      courant += c;
    }
  }
  if (!courant.empty()) v.push_back(std::move(courant));
  return v;
}

// ---- Check boxes ----------------------------------------------------------------------------

void SSVDlgBox_Cases(int nombre, int idPremier) {
  g_dialogue.cases.assign(Nombre(nombre), CaseDlg{});
  g_dialogue.idCases = idPremier;
}

void SSVDlgBox_Case(int i, int etat) {
  // Any nonzero state is stored as 1.
  if (auto* c = Element(g_dialogue.cases, i)) c->etat = etat != 0 ? 1 : 0;
}

void SSVDlgBox_CaseRect(int i, std::string_view texte, int x, int y, int cx, int cy, int groupe) {
  if (auto* c = Element(g_dialogue.cases, i)) {
    c->texte = Couper(texte, kTexteCaseMax);
    Placer(c, x, y, cx, cy, groupe);
  }
}

int SSVDlgBox_CaseLire(int i) {
  auto* c = Element(g_dialogue.cases, i);
  // A bad index reads as 0, the same as an unticked box; the integer, real and date readers also
  // return 0 for a bad index.
  return c ? c->etat : 0;
}

// ---- Integer fields ---------------------------------------------------------------------------

void SSVDlgBox_Entiers(int nombre, int idPremier) {
  g_dialogue.entiers.assign(Nombre(nombre), EntierDlg{});
  g_dialogue.idEntiers = idPremier;
}

void SSVDlgBox_Entier(int i, long valeur, int genre) {
  if (auto* e = Element(g_dialogue.entiers, i)) {
    e->valeur = valeur;
    e->genre = genre;
  }
}

void SSVDlgBox_EntierRect(int i, int x, int y, int cx, int cy, int groupe) {
  if (auto* e = Element(g_dialogue.entiers, i)) Placer(e, x, y, cx, cy, groupe);
}

void SSVDlgBox_EntierControle(int i, ControleEntier controle) {
  if (auto* e = Element(g_dialogue.entiers, i)) e->controle = std::move(controle);
}

long SSVDlgBox_EntierLire(int i) {
  auto* e = Element(g_dialogue.entiers, i);
  return e ? e->valeur : 0;
}

void SSVDlgBox_EntierObligatoire(int i, bool oui) {
  if (auto* e = Element(g_dialogue.entiers, i)) e->obligatoire = oui;
}

void SSVDlgBox_EntierMasque(int i, bool oui) {
  if (auto* e = Element(g_dialogue.entiers, i)) e->masque = oui;
}

// ---- Real fields ------------------------------------------------------------------------------

void SSVDlgBox_Reels(int nombre, int idPremier) {
  g_dialogue.reels.assign(Nombre(nombre), ReelDlg{});
  g_dialogue.idReels = idPremier;
}

void SSVDlgBox_Reel(int i, double valeur, int genre) {
  if (auto* r = Element(g_dialogue.reels, i)) {
    r->valeur = valeur;
    r->genre = genre;
  }
}

void SSVDlgBox_ReelRect(int i, int x, int y, int cx, int cy, int groupe) {
  if (auto* r = Element(g_dialogue.reels, i)) Placer(r, x, y, cx, cy, groupe);
}

void SSVDlgBox_ReelDecimales(int i, int decimales) {
  // A negative number of decimals is stored as 0.
  if (auto* r = Element(g_dialogue.reels, i)) r->decimales = std::max(0, decimales);
}

void SSVDlgBox_ReelControle(int i, ControleReel controle) {
  if (auto* r = Element(g_dialogue.reels, i)) r->controle = std::move(controle);
}

double SSVDlgBox_ReelLire(int i) {
  auto* r = Element(g_dialogue.reels, i);
  return r ? r->valeur : 0;
}

void SSVDlgBox_ReelObligatoire(int i, bool oui) {
  if (auto* r = Element(g_dialogue.reels, i)) r->obligatoire = oui;
}

// ---- Date fields ------------------------------------------------------------------------------

void SSVDlgBox_Dates(int nombre, int idPremier) {
  g_dialogue.dates.assign(Nombre(nombre), DateDlg{});
  g_dialogue.idDates = idPremier;
}

void SSVDlgBox_Date(int i, long aaaammjj, int genre) {
  if (auto* d = Element(g_dialogue.dates, i)) {
    d->valeur = aaaammjj;
    d->genre = genre;
  }
}

void SSVDlgBox_DateRect(int i, int x, int y, int cx, int cy, int groupe) {
  if (auto* d = Element(g_dialogue.dates, i)) Placer(d, x, y, cx, cy, groupe);
}

void SSVDlgBox_DateControle(int i, ControleDate controle) {
  if (auto* d = Element(g_dialogue.dates, i)) d->controle = std::move(controle);
}

long SSVDlgBox_DateLire(int i) {
  auto* d = Element(g_dialogue.dates, i);
  return d ? d->valeur : 0;
}

void SSVDlgBox_DateObligatoire(int i, bool oui) {
  if (auto* d = Element(g_dialogue.dates, i)) d->obligatoire = oui;
}

// ---- Action buttons and callbacks
// ----------------------------------------------------------------

void SSVDlgBox_Actions(int nombre, int idPremier) {
  g_dialogue.actions.assign(Nombre(nombre), ActionDlg{});
  g_dialogue.idActions = idPremier;
}

void SSVDlgBox_ActionRect(int i, std::string_view texte, int x, int y, int cx, int cy, int groupe) {
  if (auto* a = Element(g_dialogue.actions, i)) {
    a->texte = Couper(texte, kTexteBoutonMax);
    // Placed without Placer, so an action button takes no caption and leaves the label mark for
    // the next field.
    a->rect = {x, y, cx, cy};
    a->groupe = groupe;
  }
}

void SSVDlgBox_ActionRappel(int i, RappelAction rappel) {
  if (auto* a = Element(g_dialogue.actions, i)) a->rappel = std::move(rappel);
}

void SSVDlgBox_RappelModification(RappelModification rappel) {
  // Each callback setter replaces the callback set before.
  g_dialogue.rappelModification = std::move(rappel);
}

void SSVDlgBox_RappelValidation(RappelValidation rappel) {
  g_dialogue.rappelValidation = std::move(rappel);
}

void SSVDlgBox_Actualiser() {
  g_dialogue.actualiser = true;
}

// ---- Order of the fields ------------------------------------------------------------------------

std::vector<RefChamp> OrdreChamps() {
  const auto& g = g_dialogue;
  std::vector<RefChamp> v;
  auto ajouter = [&v](Famille f, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) v.push_back({f, static_cast<int>(i)});
  };
  // Families are added in a fixed order, texts first and action buttons last, each by index, and
  // only then sorted by group. Example: a check box in group 1 comes before a text in group 2.
  ajouter(Famille::Texte, g.textes.size());
  ajouter(Famille::Case, g.cases.size());
  ajouter(Famille::Entier, g.entiers.size());
  ajouter(Famille::Reel, g.reels.size());
  ajouter(Famille::Date, g.dates.size());
  ajouter(Famille::Action, g.actions.size());
  // Stable: inside a group the family order and the index stay.
  std::stable_sort(v.begin(), v.end(), [](const RefChamp& a, const RefChamp& b) {
    return GroupeChamp(a) < GroupeChamp(b);
  });
  return v;
}

int IdChamp(const RefChamp& r) {
  const auto& g = g_dialogue;
  switch (r.famille) {
    case Famille::Texte:
      return g.idTextes + r.index;
    case Famille::Case:
      return g.idCases + r.index;
    case Famille::Entier:
      return g.idEntiers + r.index;
    case Famille::Reel:
      return g.idReels + r.index;
    case Famille::Date:
      // A date takes three consecutive ids for day, month and year. Example: with idDates 300,
      // index 2 gives 306, and the month and year get 307 and 308.
      return g.idDates + 3 * r.index;
    case Famille::Action:
      return g.idActions + r.index;
  }
  return 0;
}

int GroupeChamp(const RefChamp& r) {
  const auto& g = g_dialogue;
  switch (r.famille) {
    case Famille::Texte:
      // The index is not checked, so r must come from OrdreChamps or TrouverChamp.
      return g.textes[r.index].groupe;
    case Famille::Case:
      return g.cases[r.index].groupe;
    case Famille::Entier:
      return g.entiers[r.index].groupe;
    case Famille::Reel:
      return g.reels[r.index].groupe;
    case Famille::Date:
      return g.dates[r.index].groupe;
    case Famille::Action:
      return g.actions[r.index].groupe;
  }
  return 0;
}

bool TrouverChamp(int id, RefChamp* r) {
  const auto& g = g_dialogue;
  auto dans = [id](int premier, std::size_t n, int largeur, Famille f, RefChamp* out) {
    // An id below the family's first id, or a family with no fields, does not match.
    if (id < premier || n == 0) return false;
    // Example: with idDates 300, id 307 gives k = 2, the month part of the third date.
    long k = (static_cast<long>(id) - premier) / largeur;
    if (k >= static_cast<long>(n)) return false;
    *out = {f, static_cast<int>(k)};
    return true;
  };
  // Families are tried in a fixed order, and the first whose range holds the id wins, so
  // overlapping ranges go to the earlier family.
  return dans(g.idTextes, g.textes.size(), 1, Famille::Texte, r) ||
         dans(g.idCases, g.cases.size(), 1, Famille::Case, r) ||
         dans(g.idEntiers, g.entiers.size(), 1, Famille::Entier, r) ||
         dans(g.idReels, g.reels.size(), 1, Famille::Reel, r) ||
         dans(g.idDates, g.dates.size(), 3, Famille::Date, r) ||
         dans(g.idActions, g.actions.size(), 1, Famille::Action, r);
}

}  // namespace qv
