// controleur.h - the running dialog, between the description and the screen.
//
// Stands in for the engine's dialog procedure: it lays out the controls of
// the description (labels, then the fields group by group in the family
// order, then OK and cancel), judges each change as it is typed, runs the
// change callback and reloads or clears what it lists, enables OK only when
// every field is valid, and lets OK through only when the OK callback
// accepts. The user-interface port shows it (plat::ui().executerDialogue); the
// engine itself never waits on the screen.
//
// Control values through the port: a text or number as typed; "0"/"1" for a
// check box; the item index for a list box. A check box comes out of
// controles() with its state "0"/"1" as texte and its own text as the only
// element, since the port's control has no other place for it.
#ifndef QUORVANE_DIALOGS_CONTROLEUR_H_
#define QUORVANE_DIALOGS_CONTROLEUR_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "dialogs/capture.h"
#include "dialogs/dialogue.h"
#include "platform/boucle.h"
#include "platform/ui.h"

namespace qv {

// OK and cancel: identifiers, size and place in dialog units.
inline constexpr int kIdOk = 1;
inline constexpr int kIdAnnuler = 2;
inline constexpr int kLargeurBouton = 32;
inline constexpr int kHauteurBouton = 13;
inline constexpr int kHautBoutonsDepuisBas = 18;
inline constexpr int kEcartBoutonsCentre = 2;
// The three edits of a date: offsets and widths from the field's x.
inline constexpr int kDecalageMois = 15;
inline constexpr int kDecalageAnnee = 30;
inline constexpr int kLargeurJourMois = 13;
inline constexpr int kLargeurAnnee = 26;
// Identifier of the static controls (labels).
inline constexpr int kIdStatique = -1;

class ControleurDialogue : public plat::DialogueUi {
 public:
  // |titre|: the title when the description set none (cut to kTitreDialogueMax).
  explicit ControleurDialogue(std::string_view titre);

  std::string titre() const override;
  std::vector<plat::ControleUi> controles() const override;
  void modifier(int id, std::string_view valeur) override;
  bool okActif() const override;
  bool valider() override;
  void action(int id) override;

  // A double click on entry |index| of list box |id|: selects it and runs OK;
  // true when the dialog closes with OK.
  bool doubleClic(int id, int index);

 private:
  // The field that owns control |id|; false when none does.
  bool trouver(int id, RefChamp* r) const;
  // The text an integer, real or date part edit shows.
  std::string saisie(int id, const std::string& defaut) const;
  void recharger(const RefChamp& r);
  void effacer(const RefChamp& r);

  std::string titre_;
  std::map<int, std::string> saisies_;  // edits as typed, until reloaded
};

// Runs the described dialog titled |titre| (unless SSVDlgBox_Titre set one):
// first the capture (SSVDlgBox_expimp, capture.h), which may answer without
// showing anything; otherwise through the user-interface port. 1 when the
// dialog was accepted, 0 when refused, cancelled or interrupted by capture.
// |parent| is kept for the front end's placement only.
int SSVDlgBox_Executer(std::string_view titre, plat::HWND parent = 0);

}  // namespace qv

#endif  // QUORVANE_DIALOGS_CONTROLEUR_H_
