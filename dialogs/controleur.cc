/*
 * Turns the global description g_dialogue into the controls the user-interface port draws, and
 * turns the port's edits, clicks and OK back into changes of that description. controles()
 * rebuilds the whole list on each call from g_dialogue and from saisies_, which keeps integer,
 * real and date-part edits exactly as typed until the change callback reloads or clears them.
 * modifier() writes each change into g_dialogue, then runs the change callback. SSVDlgBox_Executer
 * is the entry point: it asks the capture first and runs the dialog through the port only when the
 * capture answers kDialogueAfficher.
 */
#include "dialogs/controleur.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "dialogs/capture.h"
#include "dialogs/validation.h"

namespace qv {

namespace {

plat::ControleUi Controle(int id, plat::ControleUi::Genre genre, std::string texte,
                          const RectDlg& r) {
  plat::ControleUi c;
  c.id = id;
  c.genre = genre;
  c.texte = std::move(texte);
  c.x = r.x;
  c.y = r.y;
  c.cx = r.cx;
  c.cy = r.cy;
  return c;
}

// A button widened to fit its text when needed.
int LargeurBouton(const std::string& texte) {
  // The width is at least kLargeurBouton; a longer text gets kLargeurCaractere per character plus
  // 8 units of margin.
  return std::max(kLargeurBouton, static_cast<int>(texte.size()) * kLargeurCaractere + 8);
}

}  // namespace

ControleurDialogue::ControleurDialogue(std::string_view titre)
    : titre_(titre.substr(0, std::min(titre.size(), kTitreDialogueMax))) {}

std::string ControleurDialogue::titre() const {
  // A title set by SSVDlgBox_Titre wins over the one the dialog is run with, and the capture
  // exports under this same effective title.
  return g_dialogue.titreFixe ? g_dialogue.titre : titre_;
}

std::string ControleurDialogue::saisie(int id, const std::string& defaut) const {
  auto it = saisies_.find(id);
  return it != saisies_.end() ? it->second : defaut;
}

std::vector<plat::ControleUi> ControleurDialogue::controles() const {
  using G = plat::ControleUi;
  const auto& g = g_dialogue;
  std::vector<G> v;
  for (const auto& l : g.libelles) {
    // kLibelleTexte gives a text label and a negative genre gives a frame. Any other genre gives
    // an icon whose texte is the genre number in decimal.
    G::Genre genre = l.genre == kLibelleTexte ? G::Libelle : l.genre < 0 ? G::Cadre : G::Icone;
    v.push_back(Controle(kIdStatique, genre, genre == G::Icone ? std::to_string(l.genre) : l.texte,
                         l.rect));
  }
  for (const RefChamp& r : OrdreChamps()) {
    int id = IdChamp(r);
    std::size_t i = static_cast<std::size_t>(r.index);
    switch (r.famille) {
      case Famille::Texte: {
        const TexteDlg& t = g.textes[i];
        // A text field with a list becomes a list box when boiteListe is set and a combo
        // otherwise. Its entries come from ElementsTexte, whose separators also depend on
        // boiteListe.
        G::Genre genre = !t.avecListe ? G::Texte : t.boiteListe ? G::Liste : G::Combo;
        G c = Controle(id, genre, t.texte, t.rect);
        if (t.avecListe) c.elements = ElementsTexte(t);
        c.masque = t.masque;
        v.push_back(std::move(c));
        break;
      }
      case Famille::Case: {
        const CaseDlg& b = g.cases[i];
        G c = Controle(id, G::Case, b.etat ? "1" : "0", b.rect);
        c.elements = {b.texte};
        v.push_back(std::move(c));
        break;
      }
      case Famille::Entier: {
        const EntierDlg& e = g.entiers[i];
        G c = Controle(id, G::Entier, saisie(id, std::to_string(e.valeur)), e.rect);
        c.masque = e.masque;
        v.push_back(std::move(c));
        break;
      }
      case Famille::Reel: {
        const ReelDlg& f = g.reels[i];
        v.push_back(Controle(id, G::Reel, saisie(id, FormaterReel(f.valeur, f.decimales)), f.rect));
        break;
      }
      case Famille::Date: {
        const DateDlg& d = g.dates[i];
        long val = d.valeur;
        // A value aaaammjj splits into day = val % 100, month = val / 100 % 100 and year = val /
        // 10000. These go into three edits with consecutive ids. A value of zero or less shows
        // three empty edits, and a typed part overrides each.
        auto partie = [&](long n) { return val > 0 ? std::to_string(n) : std::string(); };
        RectDlg rj{d.rect.x, d.rect.y, kLargeurJourMois, d.rect.cy};
        RectDlg rm{d.rect.x + kDecalageMois, d.rect.y, kLargeurJourMois, d.rect.cy};
        RectDlg ra{d.rect.x + kDecalageAnnee, d.rect.y, kLargeurAnnee, d.rect.cy};
        v.push_back(Controle(id, G::Date, saisie(id, partie(val % 100)), rj));
        v.push_back(Controle(id + 1, G::Date, saisie(id + 1, partie(val / 100 % 100)), rm));
        v.push_back(Controle(id + 2, G::Date, saisie(id + 2, partie(val / 10000)), ra));
        break;
      }
      case Famille::Action: {
        const ActionDlg& a = g.actions[i];
        v.push_back(Controle(id, G::Action, a.texte, a.rect));
        break;
      }
    }
  }

  // OK and cancel: both about the centre, or a lone one centred.
  int largeur = g.tailleFixee ? g.cx : kTailleDialogueDefaut;
  int hauteur = g.tailleFixee ? g.cy : kTailleDialogueDefaut;
  int y = hauteur - kHautBoutonsDepuisBas;
  // Example with a 200-wide dialog and 32-wide buttons: the centre is 100, OK sits at x 66 and
  // cancel at x 102, 4 units apart. A lone button sits at x 84. An empty button text leaves that
  // button out.
  int centre = largeur / 2;
  bool ok = !g.texteOk.empty(), annuler = !g.texteAnnuler.empty();
  if (ok) {
    int l = LargeurBouton(g.texteOk);
    int x = annuler ? centre - kEcartBoutonsCentre - l : centre - l / 2;
    G c = Controle(kIdOk, G::Bouton, g.texteOk, {x, y, l, kHauteurBouton});
    // OK is enabled only while every field is valid.
    c.actif = okActif();
    v.push_back(std::move(c));
  }
  if (annuler) {
    int l = LargeurBouton(g.texteAnnuler);
    int x = ok ? centre + kEcartBoutonsCentre : centre - l / 2;
    v.push_back(Controle(kIdAnnuler, G::Bouton, g.texteAnnuler, {x, y, l, kHauteurBouton}));
  }
  return v;
}

bool ControleurDialogue::trouver(int id, RefChamp* r) const {
  return TrouverChamp(id, r);
}

void ControleurDialogue::modifier(int id, std::string_view valeur) {
  RefChamp r;
  // Unknown ids and action buttons change nothing and run no change callback.
  if (!trouver(id, &r) || r.famille == Famille::Action) return;
  auto& g = g_dialogue;
  std::size_t i = static_cast<std::size_t>(r.index);
  switch (r.famille) {
    case Famille::Texte: {
      TexteDlg& t = g.textes[i];
      std::string texte(valeur);
      if (t.avecListe && t.boiteListe) {
        // A list box reports the selected entry's index.
        std::vector<std::string> elements = ElementsTexte(t);
        int k = -1;
        auto [fin, ec] = std::from_chars(texte.data(), texte.data() + texte.size(), k);
        // The value must be a whole decimal index. Any other text, a negative index or one past
        // the last entry gives an empty text.
        if (ec != std::errc() || fin != texte.data() + texte.size()) k = -1;
        texte = k >= 0 && static_cast<std::size_t>(k) < elements.size() ? elements[k] : "";
      }
      // The text is cut to the field's share of the text buffer, copied to the caller's bound
      // string, and then judged again.
      t.texte = texte.substr(0, TailleTamponTexte() - 1);
      if (t.externe) *t.externe = t.texte;
      t.valide = TexteValide(t);
      break;
    }
    case Famille::Case:
      // Only an empty value or "0" unticks the box.
      g.cases[i].etat = !valeur.empty() && valeur != "0" ? 1 : 0;
      break;
    case Famille::Entier:
      // The typed text is kept so the edit goes on showing it as typed until it is reloaded or
      // cleared.
      saisies_[id] = std::string(valeur);
      SaisirEntier(&g.entiers[i], valeur);
      break;
    case Famille::Reel:
      saisies_[id] = std::string(valeur);
      SaisirReel(&g.reels[i], valeur);
      break;
    case Famille::Date: {
      saisies_[id] = std::string(valeur);
      // TrouverChamp gives the date's index whichever part changed, so IdChamp is the day edit's
      // id. All three parts, each typed or taken from the current value, go to SaisirDateParties
      // together.
      int jour = IdChamp(r);
      const DateDlg& d = g.dates[i];
      long val = d.valeur;
      auto partie = [&](long n) { return val > 0 ? std::to_string(n) : std::string(); };
      std::string j = saisie(jour, partie(val % 100));
      std::string m = saisie(jour + 1, partie(val / 100 % 100));
      std::string a = saisie(jour + 2, partie(val / 10000));
      SaisirDateParties(&g.dates[i], j, m, a);
      break;
    }
    case Famille::Action:
      return;
  }
  // The change callback can ask for fields to be reloaded, which drops their typed text, or
  // cleared, which empties their edits.
  ExecuterRappelModification(
      id, [this](const RefChamp& c) { recharger(c); }, [this](const RefChamp& c) { effacer(c); });
}

void ControleurDialogue::recharger(const RefChamp& r) {
  int id = IdChamp(r);
  // Once the typed text is gone, controles() shows the field's stored value again. A date drops
  // all three of its parts.
  saisies_.erase(id);
  if (r.famille == Famille::Date) {
    saisies_.erase(id + 1);
    saisies_.erase(id + 2);
  }
}

void ControleurDialogue::effacer(const RefChamp& r) {
  int id = IdChamp(r);
  // Text fields and check boxes keep no typed copy, so clearing leaves them alone.
  if (r.famille == Famille::Entier || r.famille == Famille::Reel) saisies_[id].clear();
  if (r.famille == Famille::Date) {
    saisies_[id].clear();
    saisies_[id + 1].clear();
    saisies_[id + 2].clear();
  }
}

bool ControleurDialogue::okActif() const {
  return TousValides();
}

bool ControleurDialogue::valider() {
  if (!okActif()) return false;
  // OK closes the dialog only when the OK callback returns nonzero.
  int accepte = ExecuterRappelValidation();
  return accepte != 0;
}

void ControleurDialogue::action(int id) {
  RefChamp r;
  if (!trouver(id, &r) || r.famille != Famille::Action) return;
  RappelProtege([&r, id] {
    // The callback is copied out before it runs, because a nested description started inside it
    // moves g_dialogue onto the pile. RappelProtege puts g_dialogue back afterwards.
    RappelAction f = g_dialogue.actions[static_cast<std::size_t>(r.index)].rappel;
    if (f) f(id);
  });
}

bool ControleurDialogue::doubleClic(int id, int index) {
  // The index goes through modifier as a list box value, then OK is tried. The selection stands
  // even when OK is refused.
  modifier(id, std::to_string(index));
  return valider();
}

int SSVDlgBox_Executer(std::string_view titre, plat::HWND /*parent*/) {
  ControleurDialogue c(titre);
  // Any capture answer other than kDialogueAfficher is returned without showing anything.
  int capture = SSVDlgBox_expimp(c.titre());
  if (capture != kDialogueAfficher) return capture;

  // Every field is judged before the run, so OK starts enabled or disabled correctly.
  RevaliderTout();
  // While enCours is set, an SSVDlgBox_Reinitialiser called from a callback sets this description
  // aside instead of discarding it.
  g_dialogue.enCours = true;
  int reponse = plat::ui().executerDialogue(c);
  g_dialogue.enCours = false;
  // Any port answer other than IDOK counts as refused.
  return reponse == plat::IDOK ? kDialogueAccepte : kDialogueRefuse;
}

}  // namespace qv
