// capture.h - dialogs answered by the calling program through exchange files.
//
// Stands in for the engine's export/import routine SSVDlgBox_expimp. While a
// caller's interaction runs and "Paramètres"/"Capture_Dialogues" is on, a
// dialog is not shown: its description goes to "Dialog.par" of the interface
// directory (with "Dialog.xml" when FluxXML is on and "Dialog.html" when
// Export_Dialogues_html is on), the interaction ends in error with "Saisie
// interrompue", and the next launch of the same interaction takes the answers
// the caller wrote back into that file.
//
// An interaction is known by its flags, its launch letter, its sub-command
// letter and its parameter: "CI" and "C5" are two interactions.
//
// File life cycle: a launch of another interaction deletes every pending
// dialog file; a launch of the same one sets the last exported file aside as
// the first free "Dialog_%d.par", and answers are looked for in "Dialog.par"
// and then the numbered files by their title. An answer refused (invalid
// value, OK callback) is deleted so that the next launch exports the dialog
// again. An answer that holds a password is deleted as soon as it is read.
// A caller's "Dialog.xml" answer that cannot be read (malformed, too large)
// is never replaced by the dialog's own values: it is set aside as
// "Dialog.xm_" for inspection, the dialog is exported again, and the
// interaction ends in error saying why.
// At the end of an interaction, unless it stopped on a captured dialog that
// waits for its answer, every dialog file is deleted and the recorded
// interaction forgotten (FinInteractionDialogues).
//
// Guarantees: an unticked check box exported as "0" reads back unticked; the
// HTML hints escape the texts they carry; a password value is never exported.
#ifndef QUORVANE_DIALOGS_CAPTURE_H_
#define QUORVANE_DIALOGS_CAPTURE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

// The interaction's parameter is recorded with at most this many characters.
inline constexpr std::size_t kParametreCaptureMax = 15;
// "Dialogue"/"Commande" keeps at most this many characters.
inline constexpr std::size_t kCommandeDialogueMax = 32;
// "Label_%d"/"Texte" keeps at most this many characters.
inline constexpr std::size_t kTexteLabelExportMax = 1024;

// Answers of SSVDlgBox_expimp.
inline constexpr int kDialogueRefuse = 0;
inline constexpr int kDialogueAccepte = 1;
inline constexpr int kDialogueAfficher = -1;

// What the capture remembers from one launch of an interaction to the next.
struct EtatCapture {
  bool enregistree = false;  // an interaction is recorded
  uint32_t mode = 0;         // its flags (Mode_SSV at its start)
  unsigned char lettre = 0;  // its launch letter
  char sousCommande = 0;     // its sub-command letter (commands 11 and 12); 0 when none
  std::string parametre;     // its parameter (<= kParametreCaptureMax)
  bool enAttente = false;    // a dialog was exported and waits for its answer
};

extern EtatCapture g_capture;

// Forgets the recorded interaction (the files are left alone).
void ReinitialiserCapture();

// Export and import of the described dialog titled |titre| (the title it is
// run with). kDialogueAfficher (-1) when the dialog must be shown (capture
// off, or no caller's interaction); otherwise 1 when an answer was imported
// and accepted, 0 when the dialog was exported (interaction interrupted), the
// answer cancelled it, or the answer was refused.
int SSVDlgBox_expimp(std::string_view titre);

// End of an interaction: unless an error is pending and a captured dialog
// waits for its answer, deletes "Dialog.par", "Dialog.xml" and the numbered
// dialog files and forgets the recorded interaction.
void FinInteractionDialogues();

// Writes the described dialog titled |titre| to "Dialog.par" (replacing it),
// with "Actualisation" = "1" when |actualisation|; then its XML and HTML forms
// as the configuration asks. False with *err when Dialog.par cannot be written.
bool ExporterDialogue(std::string_view titre, bool actualisation, std::string* err = nullptr);

// |texte| with "&", "<", ">" and the double quote written as HTML character
// references.
std::string EchapperHtml(std::string_view texte);

}  // namespace qv

#endif  // QUORVANE_DIALOGS_CAPTURE_H_
