// panneau.h - the text panes: the trace pane, the journal viewer and the
// history and edit windows all show one of these.
//
// Stands in for the module's own scrolling text control. A pane holds one
// growing text buffer and a table of line starts; both grow by fixed steps and,
// when growing fails, the pane is emptied and the rest of the text being
// appended is dropped, so a pane never holds a torn line table. At most
// kPanneauxMax panes exist at once. Every byte appended passes the secret
// masking of masque.h first, so no pane ever holds the cardholder's PIN.
#ifndef QUORVANE_LOGS_PANNEAU_H_
#define QUORVANE_LOGS_PANNEAU_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Documented sizes of a pane.
inline constexpr std::size_t kPanneauTexteInitial = 16384;  // bytes, before the terminating zero
inline constexpr std::size_t kPanneauTextePas = 16384;
inline constexpr std::size_t kPanneauLignesInitial = 1024;  // entries of the line table
inline constexpr std::size_t kPanneauLignesPas = 1024;
// Panes that may exist at once; a 33rd cannot be created.
inline constexpr int kPanneauxMax = 32;

// One text pane. The buffer keeps the line feeds, so the whole text can be
// shown without a copy; debuts[n] is where line n starts. Always one line at
// least (the line being written).
struct PanneauTexte {
  std::string texte;  // bytes as appended (Windows-1252)
  std::size_t capaciteTexte = kPanneauTexteInitial;
  std::vector<std::size_t> debuts{0};  // line table
  std::size_t capaciteLignes = kPanneauLignesInitial;
  std::size_t defilementV = 0;  // first line kept in view: the last line
  std::size_t largeurMax = 0;   // horizontal range: the longest line
  bool masqueEnCours = false;   // a "Code porteur : " run continues here
};

// Test seam: asked before each growth with the new capacity (in bytes for the
// text, in entries for the line table); false makes the growth fail. Empty:
// the memory is reserved, and a refusal by the allocator is the failure.
void InstallerCroissancePanneau(std::function<bool(std::size_t)> croissance);

// Appends |octets|, split on line feeds: a line feed closes the current line,
// every other byte goes to it. The pane keeps its last line in view and its
// horizontal range at the longest line. False when a growth failed: the pane
// was emptied (initial capacities, scroll positions zero) and the rest dropped.
bool AjouterOctets(PanneauTexte& p, std::string_view octets);
// A zero-terminated string: the text up to its first NUL byte.
bool AjouterChaine(PanneauTexte& p, std::string_view chaine);
// A decimal integer ("%ld").
bool AjouterDecimal(PanneauTexte& p, long n);
// A 16-bit code as four upper-case hexadecimal digits and " h" ("0400 h").
bool AjouterCode16(PanneauTexte& p, uint16_t code);
// Empties the pane (command 20 "Effacer écran" on the trace pane).
void EffacerPanneau(PanneauTexte& p);

// Number of lines (at least 1) and the text of line |n| without its line feed;
// false when |n| is past the last line.
std::size_t NombreLignes(const PanneauTexte& p);
bool LireLigne(const PanneauTexte& p, std::size_t n, std::string* ligne);

// ---- The pane table ------------------------------------------------------------

// A new empty pane: its id (1 to kPanneauxMax), or 0 when kPanneauxMax exist.
int CreerPanneau();
// Frees pane |id| (nothing when it does not exist).
void DetruirePanneau(int id);
// Pane |id|, or nullptr.
PanneauTexte* TrouverPanneau(int id);
// Frees every pane and forgets the growth seam.
void DetruirePanneaux();
// Number of panes that exist.
int NombrePanneaux();

}  // namespace qv

#endif  // QUORVANE_LOGS_PANNEAU_H_
