// dialogue.h - the description of a data-entry dialog, filled by the setters.
//
// Stands in for the module-wide tables of the dialog engine: a caller resets
// the description, fills it through the SSVDlgBox_* setters (title, size,
// buttons, labels, text fields, check boxes, integer, real and date fields,
// action buttons, callbacks), runs it (controleur.h) and reads the answers back
// through the getters.
//
// Guarantees: a setter whose index is at or above its family's count does
// nothing; a text longer than its slot is cut to the slot (the k*Max
// constants below); the fields come out of OrdreChamps() group by group and,
// inside a group, in the family order (texts, check boxes, integers, reals,
// dates, actions), the order in which they are created, exported and imported.
//
// Nesting: resetting the description while a dialog runs (a callback that
// describes and runs another dialog) keeps the running dialog's tables aside;
// the engine puts them back when that callback returns (RappelProtege).
#ifndef QUORVANE_DIALOGS_DIALOGUE_H_
#define QUORVANE_DIALOGS_DIALOGUE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// ---- Documented limits ------------------------------------------------------------

inline constexpr std::size_t kTitreDialogueMax = 127;      // title
inline constexpr std::size_t kNomPoliceMax = 63;           // font face name
inline constexpr std::size_t kTexteBoutonMax = 15;         // OK, cancel and action button texts
inline constexpr std::size_t kTexteLibelleMax = 511;       // label text
inline constexpr std::size_t kTamponTextes = 8192;         // shared by the text fields
inline constexpr std::size_t kTabulationsMax = 127;        // tab stops of a list box
inline constexpr std::size_t kTexteCaseMax = 47;           // check box text
inline constexpr std::size_t kMessageValidationMax = 255;  // message left by the OK callback

// Defaults of a description that did not set them.
inline constexpr int kTailleDialogueDefaut = 100;  // width and height, dialog units
inline constexpr uint32_t kFondDefaut = 0xC0C0C0;  // RGB(192,192,192)
inline constexpr int kHauteurPoliceDefaut = 8;
inline constexpr std::string_view kNomPoliceDefaut = "Lucida Grande";
inline constexpr std::string_view kTexteOkDefaut = "OK";
inline constexpr std::string_view kTexteAnnulerDefaut = "Annuler";

// Default-button modes.
inline constexpr int kBoutonDefautOk = 1;
inline constexpr int kBoutonDefautAnnuler = 2;

// Kinds of integer, real and date fields.
inline constexpr int kGenreQuelconque = 0;  // any value (dates: any integer >= 0)
inline constexpr int kGenrePositif = 1;     // >= 0 (dates: a real date)
inline constexpr int kGenreStrict = 2;      // > 0

// Label kinds: 0 plain text, < 0 group box, > 0 a system icon identifier.
inline constexpr int kLibelleTexte = 0;
// The system icon of a question (IDI_QUESTION).
inline constexpr int kIconeQuestion = 32514;

// ---- Tables -------------------------------------------------------------------------

struct RectDlg {
  int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
};

// Validation functions: text in, value out; 0 when the text is valid.
using ControleEntier = std::function<int(std::string_view texte, long* valeur, int genre)>;
using ControleReel = std::function<int(std::string_view texte, double* valeur, int genre)>;
using ControleDate = std::function<int(std::string_view texte, long* valeur, int genre)>;
// Change callback: the control that changed; fills the controls to reload
// (positive identifier) or to clear (negative one).
using RappelModification = std::function<void(int id, std::vector<int>* controles)>;
// OK callback: non-zero accepts; may leave a message (cut to kMessageValidationMax).
using RappelValidation = std::function<int(std::string* message)>;
// Action button callback: the button's identifier.
using RappelAction = std::function<void(int id)>;

struct LibelleDlg {
  std::string texte;
  RectDlg rect;
  int genre = kLibelleTexte;
};

// What every field carries besides its value.
struct ChampDlg {
  RectDlg rect;
  int groupe = 0;    // tab group
  int libelle = -1;  // caption label index, -1 when none
  bool obligatoire = false;
  bool valide = true;
};

struct TexteDlg : ChampDlg {
  std::string texte;
  std::size_t max = 0;   // maximum length (lowered only)
  std::string elements;  // items as given: a combo box, or a list box when boiteListe
  bool avecListe = false;
  bool boiteListe = false;
  std::vector<int> tabulations;    // list box tab stops
  std::string* externe = nullptr;  // caller's buffer kept equal to texte
  bool masque = false;             // password: hidden, never exported
};

struct CaseDlg : ChampDlg {
  std::string texte;
  int etat = 0;
};

struct EntierDlg : ChampDlg {
  long valeur = 0;
  int genre = kGenreQuelconque;
  ControleEntier controle;  // empty: ControleEntierStandard
  bool masque = false;      // password
};

struct ReelDlg : ChampDlg {
  double valeur = 0;
  int genre = kGenreQuelconque;
  int decimales = 0;
  ControleReel controle;
};

struct DateDlg : ChampDlg {
  long valeur = 0;  // AAAAMMJJ
  int genre = kGenreQuelconque;
  ControleDate controle;
};

struct ActionDlg {
  std::string texte;
  RectDlg rect;
  int groupe = 0;
  RappelAction rappel;
};

// The description of the dialog being built or run.
struct EtatDialogue {
  std::string titre;       // <= kTitreDialogueMax
  bool titreFixe = false;  // otherwise the run operation's title
  int cx = kTailleDialogueDefaut, cy = kTailleDialogueDefaut;
  bool tailleFixee = false;
  uint32_t fond = kFondDefaut;  // RGB
  bool fondFixe = false;        // paint "Dlgfond" or this colour
  int hauteurPolice = kHauteurPoliceDefaut;
  std::string nomPolice{kNomPoliceDefaut};
  std::string texteOk{kTexteOkDefaut};            // empty: no OK button
  std::string texteAnnuler{kTexteAnnulerDefaut};  // empty: no cancel button
  int boutonDefaut = kBoutonDefautOk;

  std::vector<LibelleDlg> libelles;
  int dernierLibelle = -1;  // caption for the next field whose rectangle is set

  std::vector<TexteDlg> textes;
  int idTextes = 0;  // identifier of the first; the others follow
  std::vector<CaseDlg> cases;
  int idCases = 0;
  std::vector<EntierDlg> entiers;
  int idEntiers = 0;
  std::vector<ReelDlg> reels;
  int idReels = 0;
  std::vector<DateDlg> dates;
  int idDates = 0;  // three identifiers per date: day, month, year
  std::vector<ActionDlg> actions;
  int idActions = 0;

  RappelModification rappelModification;
  RappelValidation rappelValidation;
  std::string message;      // left by the OK callback
  bool actualiser = false;  // a change callback asked for a refresh
  bool enCours = false;     // this description is being run
};

extern EtatDialogue g_dialogue;

// Starts a new description. While a dialog runs, its tables are kept aside
// for RappelProtege to restore.
void SSVDlgBox_Reinitialiser();

// Runs |f| (a callback of the running dialog); when it described and ran
// another dialog, the running dialog's tables are put back afterwards, so the
// callback reads the other dialog's values after running it, and the running
// dialog finds its own tables when the callback returns.
void RappelProtege(const std::function<void()>& f);

// The dialog descriptions kept aside (for tests).
std::size_t ProfondeurDialogues();

// ---- Whole dialog -------------------------------------------------------------------

void SSVDlgBox_Titre(std::string_view titre);
void SSVDlgBox_Taille(int cx, int cy);
void SSVDlgBox_Fond(uint32_t rgb);
void SSVDlgBox_Police(int hauteur, std::string_view nom);
// OK and cancel texts; an empty text removes that button.
void SSVDlgBox_Boutons(std::string_view ok, std::string_view annuler);
// kBoutonDefautOk or kBoutonDefautAnnuler; other values are ignored.
void SSVDlgBox_BoutonDefaut(int mode);
// Back to "OK" and "Annuler".
void SSVDlgBox_BoutonsStandard();

// ---- Labels -----------------------------------------------------------------------------

void SSVDlgBox_Labels(int nombre);
// Sets the text and marks the label as the caption of the next field placed.
void SSVDlgBox_Label(int i, std::string_view texte);
// The same, the text wrapped to |largeur| dialog units (a line break in place
// of the first space past the width, unless a line break follows within a
// tenth of the width) and the rectangle's size measured from it with the
// average character of the dialog font (kLargeurCaractere x kHauteurLigne).
void SSVDlgBox_LabelAjuste(int i, std::string_view texte, int largeur);
inline constexpr int kLargeurCaractere = 4;
inline constexpr int kHauteurLigne = 8;
void SSVDlgBox_LabelRect(int i, int x, int y, int cx, int cy);
void SSVDlgBox_LabelGenre(int i, int genre);
// The wrapping of SSVDlgBox_LabelAjuste alone.
std::string AjusterTexte(std::string_view texte, int largeur);

// ---- Text fields ---------------------------------------------------------------------------

// |nombre| fields, identifiers idPremier, idPremier + 1, ...; each gets a
// buffer of kTamponTextes / nombre bytes.
void SSVDlgBox_Textes(int nombre, int idPremier);
void SSVDlgBox_Texte(int i, std::string_view texte);
void SSVDlgBox_TexteRect(int i, int x, int y, int cx, int cy, int groupe);
void SSVDlgBox_TexteMax(int i, std::size_t max);
// Items separated by "+" or "," (combo box), or by "$" once toggled to a list box.
void SSVDlgBox_TexteListe(int i, std::string_view elements);
void SSVDlgBox_TexteListeBascule(int i);
void SSVDlgBox_TexteTabulations(int i, const std::vector<int>& tabulations);
void SSVDlgBox_TexteObligatoire(int i, bool oui);
// A password field: shown hidden, its value left out of a captured dialog.
void SSVDlgBox_TexteMasque(int i, bool oui);
// The field's text is also kept in *externe (not owned; null detaches).
void SSVDlgBox_TexteTampon(int i, std::string* externe);
// Copies the text into *out when it fits in |taille| bytes (NUL included).
bool SSVDlgBox_TexteLire(int i, std::string* out, std::size_t taille);
// Buffer size of each text field.
std::size_t TailleTamponTexte();
// The items of a text field: split at "+" and "," for a combo box, at "$"
// for a list box; empty items are skipped.
std::vector<std::string> ElementsTexte(const TexteDlg& t);

// ---- Check boxes ----------------------------------------------------------------------------

void SSVDlgBox_Cases(int nombre, int idPremier);
void SSVDlgBox_Case(int i, int etat);
void SSVDlgBox_CaseRect(int i, std::string_view texte, int x, int y, int cx, int cy, int groupe);
int SSVDlgBox_CaseLire(int i);

// ---- Integer fields ---------------------------------------------------------------------------

void SSVDlgBox_Entiers(int nombre, int idPremier);
void SSVDlgBox_Entier(int i, long valeur, int genre);
void SSVDlgBox_EntierRect(int i, int x, int y, int cx, int cy, int groupe);
void SSVDlgBox_EntierControle(int i, ControleEntier controle);
long SSVDlgBox_EntierLire(int i);
void SSVDlgBox_EntierObligatoire(int i, bool oui);
void SSVDlgBox_EntierMasque(int i, bool oui);

// ---- Real fields ------------------------------------------------------------------------------

void SSVDlgBox_Reels(int nombre, int idPremier);
void SSVDlgBox_Reel(int i, double valeur, int genre);
void SSVDlgBox_ReelRect(int i, int x, int y, int cx, int cy, int groupe);
// Negative counts as 0.
void SSVDlgBox_ReelDecimales(int i, int decimales);
void SSVDlgBox_ReelControle(int i, ControleReel controle);
double SSVDlgBox_ReelLire(int i);
void SSVDlgBox_ReelObligatoire(int i, bool oui);

// ---- Date fields ------------------------------------------------------------------------------

// Three identifiers per date from idPremier: day, month, year.
void SSVDlgBox_Dates(int nombre, int idPremier);
void SSVDlgBox_Date(int i, long aaaammjj, int genre);
void SSVDlgBox_DateRect(int i, int x, int y, int cx, int cy, int groupe);
void SSVDlgBox_DateControle(int i, ControleDate controle);
long SSVDlgBox_DateLire(int i);
void SSVDlgBox_DateObligatoire(int i, bool oui);

// ---- Action buttons and callbacks
// ----------------------------------------------------------------

void SSVDlgBox_Actions(int nombre, int idPremier);
void SSVDlgBox_ActionRect(int i, std::string_view texte, int x, int y, int cx, int cy, int groupe);
void SSVDlgBox_ActionRappel(int i, RappelAction rappel);
void SSVDlgBox_RappelModification(RappelModification rappel);
void SSVDlgBox_RappelValidation(RappelValidation rappel);
// Asks that a captured dialog be sent back refreshed (from a change callback).
void SSVDlgBox_Actualiser();

// ---- Order of the fields ------------------------------------------------------------------------

enum class Famille { Texte, Case, Entier, Reel, Date, Action };

struct RefChamp {
  Famille famille;
  int index;  // in its family's table
};

// Every field and action button, group by group in increasing order, inside a
// group in the family order, inside a family by index.
std::vector<RefChamp> OrdreChamps();

// The control identifier of a field (the day's for a date).
int IdChamp(const RefChamp& r);
// The tab group of a field.
int GroupeChamp(const RefChamp& r);
// The field that owns control |id| (any of a date's three); false when none.
bool TrouverChamp(int id, RefChamp* r);

}  // namespace qv

#endif  // QUORVANE_DIALOGS_DIALOGUE_H_
