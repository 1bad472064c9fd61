// ui.cc - the headless and scripted user-interface ports.
#include "platform/ui.h"

#include "platform/texte.h"

#include <cstdio>
#include <string>

namespace plat {

namespace {

// Built on first use and shared by every caller while no other port is installed.
UiSansTete& portParDefaut() {
  static UiSansTete p;
  return p;
}

// Not owned; null sends ui() back to the headless port.
PortUi* g_port = nullptr;

// 0 and 1 follow the order of Attente::Genre (Boite, Dialogue); any other value reads as a pick
// list.
const char* nomGenre(int genre) {
  switch (genre) {
    case 0:
      return "boite";
    case 1:
      return "dialogue";
    default:
      return "choix";
  }
}

}  // namespace

PortUi& ui() {
  return g_port ? *g_port : portParDefaut();
}

void fixerUi(PortUi* p) {
  g_port = p;
}

// ---- Headless ---------------------------------------------------------------

UiSansTete::UiSansTete(std::function<void(std::string_view)> journal)
    : journal_(std::move(journal)) {}

void UiSansTete::noter(std::string_view ligne) {
  if (journal_) {
    journal_(ligne);
  } else {
    // Standard error is a terminal's or the service journal's: UTF-8.
    const std::string texte = cp1252VersUtf8(ligne);
    std::fprintf(stderr, "quorvane : %s\n", texte.c_str());
  }
}

namespace {

// A box's text on one line, as a log line reads best.
std::string SurUneLigne(std::string_view texte) {
  std::string s(texte);
  // Each CR and each LF becomes a space, one for one, so "a\r\nb" gives "a  b" with two spaces.
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  return s;
}

}  // namespace

int UiSansTete::boiteMessage(std::string_view texte, std::string_view titre, unsigned style) {
  // Only the button bits are compared: MB_YESNO | MB_ICONQUESTION (0x24) masks to 0x04 and is a
  // question, while MB_OK with any icon answers IDOK.
  bool question = (style & kMaskBoutons) == MB_YESNO;
  int reponse = question ? IDNO : IDOK;
  std::string ligne = std::string(titre) + " : " + SurUneLigne(texte);
  // Nobody can answer a question without a display: the safe answer is taken.
  if (question) ligne += " (sans fen\xEAtre pour r\xE9pondre : r\xE9ponse Non)";
  noter(ligne);
  return reponse;
}

int UiSansTete::executerDialogue(DialogueUi& d) {
  noter(d.titre() +
        " : saisie impossible sans fen\xEAtre, abandonn\xE9"
        "e (les appelants la re\xE7oivent par la capture des dialogues)");
  // The dialog is never shown and none of its controls are touched.
  return IDCANCEL;
}

int UiSansTete::choisir(std::string_view titre, const std::vector<std::string>&, int) {
  noter(std::string(titre) + " : choix impossible sans fen\xEAtre, abandonn\xE9");
  return -1;
}

// ---- Scripted ---------------------------------------------------------------

void UiScriptee::attendreBoite(std::string extrait, int reponse) {
  attentes_.push_back({Attente::Boite, std::move(extrait), reponse, {}});
}

void UiScriptee::attendreDialogue(std::string extrait,
                                  std::vector<std::pair<int, std::string>> saisies, int reponse) {
  attentes_.push_back({Attente::Dialogue, std::move(extrait), reponse, std::move(saisies)});
}

void UiScriptee::attendreChoix(std::string extrait, int index) {
  attentes_.push_back({Attente::Choix, std::move(extrait), index, {}});
}

void UiScriptee::echec(const std::string& m) {
  echecs_.push_back(m);
  if (surEchec) surEchec(m);
}

bool UiScriptee::prendre(Attente::Genre genre, std::string_view quoi, Attente* out) {
  // Every prompt is recorded in invites before matching, including the ones that then fail.
  invites.push_back(std::string(nomGenre(genre)) + ": " + std::string(quoi));
  if (attentes_.empty()) {
    echec("invite inattendue (" + std::string(nomGenre(genre)) + ") : " + std::string(quoi));
    return false;
  }
  const Attente& a = attentes_.front();
  // Both the kind and the substring must match, so an empty extrait matches any prompt of that
  // kind. On a mismatch the expectation stays at the front, and the next prompt is compared with
  // it again.
  if (a.genre != genre || quoi.find(a.extrait) == std::string_view::npos) {
    echec("invite inattendue (" + std::string(nomGenre(genre)) + ") : " + std::string(quoi) +
          " ; attendu (" + nomGenre(a.genre) + ") : " + a.extrait);
    return false;
  }
  *out = a;
  attentes_.pop_front();
  return true;
}

int UiScriptee::boiteMessage(std::string_view texte, std::string_view titre, unsigned style) {
  Attente a;
  // A box is matched on "titre | texte", so extrait may also hit the title. On a failed match the
  // box gets the same refusal the headless port gives.
  if (!prendre(Attente::Boite, std::string(titre) + " | " + std::string(texte), &a))
    return (style & kMaskBoutons) == MB_YESNO ? IDNO : IDOK;
  return a.reponse;
}

int UiScriptee::executerDialogue(DialogueUi& d) {
  Attente a;
  if (!prendre(Attente::Dialogue, d.titre(), &a)) return IDCANCEL;
  // Entries are applied in order before the answer is looked at, even when the script cancels.
  for (const auto& [id, valeur] : a.saisies) d.modifier(id, valeur);
  // Any scripted answer other than IDOK cancels without pressing OK.
  if (a.reponse != IDOK) return IDCANCEL;
  if (!d.okActif()) {
    echec("dialogue \"" + d.titre() + "\" : OK n'est pas actif");
    return IDCANCEL;
  }
  if (!d.valider()) {
    echec("dialogue \"" + d.titre() +
          "\" : la validation a \xE9t\xE9 refus\xE9"
          "e");
    return IDCANCEL;
  }
  return IDOK;
}

int UiScriptee::choisir(std::string_view titre, const std::vector<std::string>& elements, int) {
  Attente a;
  if (!prendre(Attente::Choix, titre, &a)) return -1;
  // Only the upper bound is checked, so a scripted -1 comes back as a cancel.
  if (a.reponse >= static_cast<int>(elements.size())) {
    echec("choix \"" + std::string(titre) + "\" : index hors de la liste");
    return -1;
  }
  return a.reponse;
}

void UiScriptee::panneau(int id, std::string_view, std::string_view contenu) {
  for (auto& p : panneaux) {
    if (p.first == id) {
      // Refreshing a pane replaces its text in place, so panes keep the order in which they were
      // first shown.
      p.second.assign(contenu);
      return;
    }
  }
  panneaux.emplace_back(id, std::string(contenu));
}

void UiScriptee::fermerPanneau(int id) {
  // Every entry with this id is removed; an unknown id changes nothing.
  std::erase_if(panneaux, [id](const auto& p) { return p.first == id; });
}

void UiScriptee::montrer(int etat, bool) {
  // The foreground flag is not kept.
  dernierEtat = etat;
}

bool UiScriptee::verifier(std::string* err) const {
  std::string m;
  // Failures come first, then the expectations still queued, in order, one per line; an empty
  // message means success.
  for (const auto& e : echecs_) m += e + "\n";
  for (const auto& a : attentes_)
    m +=
        std::string("invite attendue jamais vue (") + nomGenre(a.genre) + ") : " + a.extrait + "\n";
  if (err) *err = m;
  return m.empty();
}

}  // namespace plat
