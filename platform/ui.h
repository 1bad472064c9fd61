// ui.h - the user-interface port.
//
// Stands in for the Win32 modal message box, the modal dialogs built at run
// time, the text panes, pick lists and the show requests of the main window.
// The core never draws: it asks this port. Three implementations exist: the
// scripted one for tests (expected prompts with their answers; an unexpected
// prompt is a failure), the headless one for unattended use (every prompt is
// logged and refused at once, never blocking), and the desktop front end's.
#ifndef QUORVANE_PLATFORM_UI_H_
#define QUORVANE_PLATFORM_UI_H_

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// Message box styles, as MessageBox numbers them.
constexpr unsigned MB_OK = 0x0000;
constexpr unsigned MB_YESNO = 0x0004;
constexpr unsigned MB_ICONERROR = 0x0010;
constexpr unsigned MB_ICONQUESTION = 0x0020;
constexpr unsigned MB_ICONWARNING = 0x0030;
constexpr unsigned MB_ICONINFORMATION = 0x0040;
constexpr unsigned MB_SYSTEMMODAL = 0x1000;
constexpr unsigned kMaskBoutons = 0x000F;
constexpr unsigned kMaskIcone = 0x00F0;

// Answers, as the standard box gives them.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Show states of ShowWindow.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_RESTORE = 9;

// One control of a dialog as the front end shows it.
struct ControleUi {
  enum Genre {
    Libelle,
    Cadre,
    Icone,
    Texte,
    Liste,
    Combo,
    Case,
    Entier,
    Reel,
    Date,
    Action,
    Bouton
  };
  int id = 0;
  Genre genre = Libelle;
  std::string texte;                 // caption, or current value of an edit
  int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
  bool masque = false;               // password edit
  bool actif = true;
  std::vector<std::string> elements;  // items of a list or combo box
};

// A dialog to run modally. The dialog engine implements it; the port only shows
// the controls and reports what the user does.
class DialogueUi {
 public:
  virtual ~DialogueUi() = default;
  virtual std::string titre() const = 0;
  virtual std::vector<ControleUi> controles() const = 0;
  // The user changed control |id| to |valeur| (a text, "0"/"1" for a check box,
  // the item index for a list). The engine validates and may reload controls.
  virtual void modifier(int id, std::string_view valeur) = 0;
  // True when OK may be pressed (every field valid).
  virtual bool okActif() const = 0;
  // OK pressed (or a list entry double-clicked): true closes the dialog with IDOK.
  virtual bool valider() = 0;
  // An action button was clicked.
  virtual void action(int id) = 0;
};

class PortUi {
 public:
  virtual ~PortUi() = default;
  // Modal message box; answers IDOK, IDYES or IDNO (IDNO or IDOK when refused).
  virtual int boiteMessage(std::string_view texte, std::string_view titre, unsigned style) = 0;
  // Runs |d| modally; answers IDOK or IDCANCEL.
  virtual int executerDialogue(DialogueUi& d) = 0;
  // Modal pick list; answers the chosen index, or -1 when cancelled.
  virtual int choisir(std::string_view titre, const std::vector<std::string>& elements,
                      int selection) = 0;
  // Shows or refreshes text pane |id| (titre and its whole text); never modal.
  virtual void panneau(int id, std::string_view titre, std::string_view contenu) = 0;
  virtual void fermerPanneau(int id) = 0;
  // Show request for the main window (SW_*), optionally to the foreground.
  virtual void montrer(int etat, bool premierPlan) = 0;
};

// The port every caller uses; the headless one until another is installed.
PortUi& ui();
// Installs |p| (not owned), or restores the headless port when null.
void fixerUi(PortUi* p);

// Never blocks: logs every prompt through |journal| and refuses it (IDOK for an
// information box, IDNO for a question, IDCANCEL for a dialog, -1 for a list).
class UiSansTete : public PortUi {
 public:
  // |journal| receives one line per prompt; stderr when empty.
  explicit UiSansTete(std::function<void(std::string_view)> journal = {});
  int boiteMessage(std::string_view texte, std::string_view titre, unsigned style) override;
  int executerDialogue(DialogueUi& d) override;
  int choisir(std::string_view titre, const std::vector<std::string>& elements,
              int selection) override;
  void panneau(int, std::string_view, std::string_view) override {}
  void fermerPanneau(int) override {}
  void montrer(int, bool) override {}

 private:
  void noter(std::string_view ligne);
  std::function<void(std::string_view)> journal_;
};

// Scripted answers for tests. Each prompt must match the next expectation (its
// kind, and its text or title containing the given piece); anything else is a
// failure reported through surEchec (and kept for verifier) and refused.
class UiScriptee : public PortUi {
 public:
  // Expects a message box whose text contains |extrait|; answers |reponse|.
  void attendreBoite(std::string extrait, int reponse);
  // Expects a dialog whose title contains |extrait|; applies |saisies| (control
  // id, value) through modifier, then presses OK (reponse IDOK: a refusal by
  // the engine is a failure) or cancels.
  void attendreDialogue(std::string extrait, std::vector<std::pair<int, std::string>> saisies,
                        int reponse);
  // Expects a pick list whose title contains |extrait|; answers |index|.
  void attendreChoix(std::string extrait, int index);

  // True when every expectation was met and nothing unexpected happened.
  bool verifier(std::string* err) const;
  // Called at each failure (a test installs ADD_FAILURE here).
  std::function<void(const std::string&)> surEchec;

  // Everything the core asked, one line each, in order.
  std::vector<std::string> invites;
  // Last content of each pane, by id; last show request.
  std::vector<std::pair<int, std::string>> panneaux;
  int dernierEtat = -1;

  int boiteMessage(std::string_view texte, std::string_view titre, unsigned style) override;
  int executerDialogue(DialogueUi& d) override;
  int choisir(std::string_view titre, const std::vector<std::string>& elements,
              int selection) override;
  void panneau(int id, std::string_view titre, std::string_view contenu) override;
  void fermerPanneau(int id) override;
  void montrer(int etat, bool premierPlan) override;

 private:
  struct Attente {
    enum Genre { Boite, Dialogue, Choix } genre;
    std::string extrait;
    int reponse;
    std::vector<std::pair<int, std::string>> saisies;
  };
  // Takes the next expectation if it matches; otherwise records the failure.
  bool prendre(Attente::Genre genre, std::string_view quoi, Attente* out);
  void echec(const std::string& m);

  std::deque<Attente> attentes_;
  std::vector<std::string> echecs_;
};

}  // namespace plat

#endif  // QUORVANE_PLATFORM_UI_H_
