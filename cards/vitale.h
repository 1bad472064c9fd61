// vitale.h - the Vitale card read and the definition of the current patient.
//
// Stands in for the module's patient commands: 45 (read the card and define
// the patient), 46 (define the patient from "CV.par" or the last patient of
// the settings), 47 (read, take the first beneficiary, print the extract), 87
// (another beneficiary of the current card, result "K"), 21 (discard the
// patient) and 931 (the virtual card of the libraries' test mode).
//
// The Vitale answer (groups 101, 104 to 112) is kept as the rights image and
// converted into the module's card image:
//   4 (7)  one, or one per beneficiary when group 101 occurs more than once:
//          fields 7 to 13 of group 101 of the same rank;
//   5 (13) one per beneficiary (a group 104 with a field 14), in card order:
//          1 name, 2 birth name, 3 first name, 4 address lines 104.4-104.8
//          joined with "\" (trailing empty lines dropped), 5 birth date,
//          6 birth rank, 7 quality code, 8 "O"/"N" AMO period covering the
//          reference date, 9-10 coverage (106.3, 106.4 of the covering
//          period), 11 and 13 fields 1 and 2 of group 107, 12 "O"/"N" group 108
//          covering the reference date;
//   6 (4)  one per beneficiary when the answer holds a group 110: "10" (ML),
//          "30" (MT) or "41" (AT) with their values;
//   7 (17) only for a patient defined from a file: 1 Alsace-Moselle "O"/"N",
//          2-4 service code and period, 5 online rights / proof, 6-7 coverage
//          periods, 8-9 individual number and key, 10-11 AMO period lists,
//          12 attending doctor "O"/"N", 13-17 work-accident organisms.
// Groups come out in that order: every 4, every 5, every 6, then 7.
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

#include "dispatch/commandes.h"
#include "platform/loop.h"
#include "sesam/tampon.h"

namespace qv {

// ---- Commands ----------------------------------------------------------------------------

inline constexpr int kCmdEffacerPatient = 21;
inline constexpr int kCmdLireVitale = 45;
inline constexpr int kCmdDefinirPatient = 46;
inline constexpr int kCmdLireEditerVitale = 47;
inline constexpr int kCmdPatientFacture = 50;
inline constexpr int kCmdActes = 61;
inline constexpr int kCmdRangVitale = 87;
inline constexpr int kCmdCarteVirtuelle = 931;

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

// ---- Dates -------------------------------------------------------------------------------

// "DD/MM/YY" of an eight-digit date YYYYMMDD; empty when it is not one.
std::string DateCourte(std::string_view aaaammjj);
// "DD/MM/YYYY" of the same.
std::string DateLongue(std::string_view aaaammjj);
// YYYYMMDD of a "DD/MM/YYYY" or "DD/MM/YY" text (pivot 50), else empty.
std::string DateAaaammjj(std::string_view jjmmaa);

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

// The birth-date field |champ| of a card that begins with "11": the first two
// characters replaced by the century. YY gives 20YY when not after the year
// of |aujourdhui| (YYYYMMDD), else 19YY; unless |qualite| is 6, a person who
// would be under 16 at |aujourdhui| loses one century. |champ| unchanged when
// it does not begin with "11" or has fewer than 4 characters.
std::string CorrigerSiecle(std::string_view champ, int qualite, std::string_view aujourdhui);

// Applies the correction to every beneficiary of the answer |reponse| (when
// "Paramètres"/"Correction_date_naissance" is on): saves the card's field as
// "Date_de_naissance_en_carte_%d" of section "Bénéficiaire", or removes that
// key for a beneficiary whose field does not begin with "11".
void CorrigerDatesNaissance(TamponSsv* reponse, std::string_view aujourdhui);

// ---- Conversions ------------------------------------------------------------------------

// Number of beneficiaries of a Vitale answer (groups 104 with a field 14).
int BeneficiairesReponse(std::string_view reponse);

// Converts the answer |reponse| into the card image (layout above) for the
// reference date |dateReference| (YYYYMMDD number, 0 when none: no period
// covers). *carte gets a zone of the answer's size. False when the result does
// not fit or the answer is malformed (nothing kept).
bool ConvertirReponseVitale(std::string_view reponse, long dateReference, TamponSsv* carte);

// Rebuilds a rights image from a card image: the inverse of the conversion
// (group 4 -> 101 fields 7 to 13; group 5 -> 104 with the address split
// again, then 105 (open period for "O", or the AMO periods of group 7), 106
// (coverage code with its periods of group 7, open otherwise), 107 (fields 11,
// 13), 108 (open period for "O"); group 6 -> 110; group 7 -> 103 and the
// service code, individual number and attending doctor of 104). |capacite|:
// the zone's capacity (0: three times the result). False when it does not fit.
bool ReconstruireDroits(std::string_view carte, std::size_t capacite, TamponSsv* droits);

// ---- Beneficiaries of the card image ---------------------------------------------------

struct Beneficiaire {
  std::string nom, nomNaissance, prenom, adresse, dateNaissance, rangNaissance, qualite;
};
// The beneficiaries of the card image (groups 5 whose field 7 is numeric).
std::vector<Beneficiaire> BeneficiairesCarte(std::string_view carte);

// The list of the choice dialog: per beneficiary "name first\tDD/MM/YYYY-rank\t(label)",
// joined with "+".
std::string ListeBeneficiaires(std::string_view carte);

// Chooses the beneficiary of the current card image: the default is "Rang"
// of section "Bénéficiaire" (default 1) capped at the count; with more than
// one beneficiary and |dialogue|, the list dialog "Sélection d'un
// bénéficiaire" is run. Saves the rank as "Rang". 0, with an error reported,
// when there is none ("Aucun bénéficiaire dans la carte Vitale") or the
// choice was cancelled ("Aucun patient sélectionné").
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
// patient"); then every field is validated in order. False with the message
// of the first invalid field (*message, *titre).
bool ConstruireCartePatient(std::string_view source, TamponSsv* carte, std::string* message,
                            std::string* titre, bool formulaire = false);

}  // namespace qv

#endif  // QUORVANE_CARDS_VITALE_H_
