// vitale.h - the Vitale card read and the definition of the current patient.
//
// Stands in for the module's patient commands: 45 (read the card and define
// the patient), 46 (define the patient from "CV.par" or the last patient of
// the settings), 47 (read, take the first beneficiary, print the extract), 87
// (another beneficiary of the current card, result "K"), 21 (discard the
// patient) and 931 (the virtual card of the libraries' test mode).
//
// The Vitale answer is kept as the rights image and converted into the
// module's card image by cards/image_vitale.h, which gives the layout.
//
// Guarantees: a failed read or definition leaves no images and a red CV
// indicator, and the command ends in error for a calling program; a read that
// could only be completed from simulation case 999 (invoice type "T", no card)
// is traced and shown as a simulation, never as a real card; the rights image
// keeps room for later edits (twice the answer, three times for a file); the
// cardholder code of a launch is masked ("****") in the interaction's
// parameter as soon as the read takes it, and wiped when the read ends.
#ifndef QUORVANE_CARDS_VITALE_H_
#define QUORVANE_CARDS_VITALE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cards/dates_carte.h"
#include "dispatch/commandes.h"
#include "platform/boucle.h"
#include "sesam/tampon.h"

namespace qv {

// ---- Commands ----------------------------------------------------------------------------

// Bits of Mode_SSV read by the Vitale commands.
inline constexpr uint32_t kBitVitale = 0x00000004;      // letter V
inline constexpr uint32_t kBitImpression = 0x00000008;  // letter W (V + print)
inline constexpr uint32_t kBitRang = 0x00080000;        // letter K

// The reading date sent to the library while "SESAM-Vitale"/"Date_lec_fixe" is on.
inline constexpr std::string_view kDateLectureFixe = "20120601";
// The simulation case tried once for an invoice of type "T" without a card.
inline constexpr int kCasSansCarte = 999;
// Size of the zone of a patient defined from a file.
inline constexpr std::size_t kTailleCartePatient = 16384;

// Besides "no CPS card", the code that counts as success for the invoice
// types "I" and "G".
inline constexpr uint16_t kCodeDegradeCPS = 0xF005;

// ---- Module-wide state -------------------------------------------------------------------

struct EtatVitale {
  bool impression = false;     // command 47 runs: rank 1, no dialog, extract printed
  bool reessaiSimule = false;  // the type "T" retry with case 999 runs
  bool simulation = false;     // the current images come from simulation case 999
  std::string clePatient;      // key of the current patient (the notification's text)
};

extern EtatVitale g_vitale;

void ReinitialiserVitale();

// The command table of the Vitale reads: 21, 45, 46, 47, 87 and 931.
std::vector<LigneCommande> CommandesVitale();

// The reading date for the library: kDateLectureFixe while
// "SESAM-Vitale"/"Date_lec_fixe" (default on) is on, else |aujourdhui|; a date
// given by the launch parameter (YYYYMMDD, may be empty) replaces both.
std::string DateLectureVitale(std::string_view aujourdhui, std::string_view dateParametre);

// What the launch parameter of command 45 carries.
struct ParametreLecture {
  std::string codePorteur;  // four digits, or empty
  std::string dateJJMMAA;   // reference date "DD/MM/YY" (from the parameter), or empty
};
// Four leading digits are the code; exactly 8 characters are the date; 12
// characters beginning with four digits are the code then the date; longer
// than 9 characters with "/R": the date after "/R" (8 characters).
ParametreLecture AnalyserParametreLecture(std::string_view parametre);

// ---- Birth-date correction -------------------------------------------------------------

// Applies CorrigerSiecle to every beneficiary of the answer |reponse| (when
// "Paramètres"/"Correction_date_naissance" is on): saves the card's field as
// "Date_de_naissance_en_carte_%d" of section "Bénéficiaire", or removes that
// key for a beneficiary whose field does not begin with "11". False, with the
// error reported, when a key could not be written: the answer is then left
// as it is from that beneficiary on.
[[nodiscard]] bool CorrigerDatesNaissance(TamponSsv* reponse, std::string_view aujourdhui);

// ---- The beneficiary's choice ------------------------------------------------------------

// The list of the choice dialog: per beneficiary "name first\tDD/MM/YYYY-rank\t(label)",
// joined with "+".
std::string ListeBeneficiaires(std::string_view carte);

// Chooses the beneficiary of the current card image: the default is "Rang"
// of section "Bénéficiaire" (default 1) capped at the count; with more than
// one beneficiary and |dialogue|, the list dialog "Sélection d'un
// bénéficiaire" is run. Saves the rank as "Rang". 0, with an error reported,
// when there is none ("Aucun bénéficiaire dans la carte Vitale"), the choice
// was cancelled ("Aucun patient sélectionné") or the rank could not be saved.
int ChoisirBeneficiaire(bool dialogue);

// ---- Commands -------------------------------------------------------------------------------

void CommandeLireVitale(plat::HWND fenetre, int commande);
void CommandeDefinirPatient(plat::HWND fenetre, int commande);
void CommandeLireEditerVitale(plat::HWND fenetre, int commande);
void CommandeRangVitale(plat::HWND fenetre, int commande);
void CommandeEffacerPatient(plat::HWND fenetre, int commande);
void CommandeCarteVirtuelle(plat::HWND fenetre, int commande);

// Hook of the printed card extract of command 47 (the print subsystem
// installs it); nothing is printed while it is empty.
using ImpressionExtraitVitale = void (*)();
void InstallerImpressionExtraitVitale(ImpressionExtraitVitale f);

// Builds the card image of command 46 from |source| (an exchange file, or the
// settings file) into *carte. With |formulaire| the form "Définition d'un
// patient" is run pre-filled first (cancelled: "Erreur de définition d'un
// patient"); then every field is validated in order. Saves the patient's
// rank as "Rang" of section "Bénéficiaire". False with the message of the
// first invalid field, or of the rank not saved (*message, *titre).
bool ConstruireCartePatient(std::string_view source, TamponSsv* carte, std::string* message,
                            std::string* titre, bool formulaire = false);

}  // namespace qv

#endif  // QUORVANE_CARDS_VITALE_H_
