// formatage.h - formatting the invoice in progress into an FSE and/or a DRE
// with the CPS card (command 64), and securing later the invoices formatted
// without it: one (65) or every pending one of the professional (66).
//
// Command 64, under the folder lock: re-reads the rights at the reference
// date when it differs from the read's, checks the card data against the
// invoice, starts the invoice's snapshot (the previous one kept as ".bak"),
// closes the invoice, has the library format it (asking the cardholder code
// while the card refuses the one given), and stores it. Any failure after the
// snapshot puts the previous snapshot back (or removes the new one), discards
// the invoice and leaves the counter as it was, so the next invoice takes the
// same number; the store itself leaves the folder as it found it.
//
// Commands 65 and 66, under the folder lock: the stored FSE and DRE files go
// to the library with the card and come back sealed; each file and then the
// descriptor are replaced atomically, between the setting and the removal of
// the marker "Numéro_FSE_encours", so an interruption is told at the next
// securing. A file replaced before a failure is put back, so the descriptor
// always describes the files.
//
// The cardholder code is taken from the launch parameter (its leading digits,
// masked in the parameter at once) or asked in the PIN dialog; it is
// registered as a secret while held, never traced or written, and wiped after
// each library call.
#ifndef QUORVANE_INVOICING_FORMATAGE_H_
#define QUORVANE_INVOICING_FORMATAGE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/enchainement.h"
#include "platform/texte.h"

namespace qv {

using namespace plat::litteraux;

// ---- Texts --------------------------------------------------------------------------------

// Status of a command that needs an invoice while there is none.
inline constexpr std::string_view kStatutPreparerActes = "Il faut préparer des actes"_w;
inline constexpr std::string_view kStatutFormatageImpossible =
    "Formatage Facture impossible, vérifiez et recommencez"_w;
inline constexpr std::string_view kStatutErreurFormatage =
    "Erreur formatage Facture, vérifiez et recommencez"_w;
inline constexpr std::string_view kStatutErreurFormatageVitale =
    "Erreur formatage Facture, vérifiez la carte Vitale et recommencez"_w;
inline constexpr std::string_view kStatutErreurFormatagePS =
    "Erreur formatage Facture, vérifiez la carte PS et recommencez"_w;
inline constexpr std::string_view kStatutFactureFormatee = "Facture formatée, c'est fini"_w;
inline constexpr std::string_view kStatutEcritureImpossible =
    "Ecriture Facture impossible, vérifiez et recommencez"_w;
inline constexpr std::string_view kMessageEcritureImpossible = "Ecriture Facture impossible";
inline constexpr std::string_view kTitreErreurSysteme = "Erreur système"_w;
inline constexpr std::string_view kStatutRelecture =
    "Erreur relecture carte Vitale, vérifiez et recommencez"_w;
inline constexpr std::string_view kStatutSecurisation = "Sécurisation FSE et/ou DRE en cours..."_w;
inline constexpr std::string_view kStatutSecuriseeOK = "Facture sécurisée"_w;
inline constexpr std::string_view kStatutSecurisationImpossible =
    "Sécurisation Facture impossible, vérifiez et recommencez"_w;
inline constexpr std::string_view kStatutErreurSecurisation =
    "Erreur sécurisation Facture, vérifiez et recommencez"_w;
inline constexpr std::string_view kStatutEcritureFSEImpossible =
    "Ecriture FSE et/ou DRE impossible, vérifiez et recommencez"_w;
inline constexpr std::string_view kMessageEcritureFSEImpossible =
    "Ecriture FSE et/ou DRE impossible";
inline constexpr std::string_view kTitreSecurisation = "Sécurisation des FSE et/ou DRE"_w;
inline constexpr std::string_view kTitreErreurSecurisation = "Erreur sécurisation FSE"_w;
inline constexpr std::string_view kMessagePasDeSelection =
    "Pas de FSE et/ou DRE sélectionnée, ou erreur de sélection"_w;
inline constexpr std::string_view kMessageTypeIncorrect =
    "Le type FSE sélectionnée n'est pas correct"_w;
inline constexpr std::string_view kMessageAutrePS =
    "La Facture sélectionnée n'appartient pas au PS en cours"_w;
inline constexpr std::string_view kTitreAnomalieSecurisation =
    "Anomalie détectée dans la sécurisation des factures"_w;

// ---- Pieces -------------------------------------------------------------------------------

// The "FactureACreer" letter for the invoice kind (section "Facture", key
// "Type"): "F" 1, "D" 2, "2" 3, anything else "X".
char LettreFactureACreer(std::string_view genre);
// The "ModeSecur" letter for the invoice mode (section "FSE", key "Type"):
// "M" 1, "I" 0, "T" 2, "D" 4, "G" 5, anything else ("S") 3.
char LettreModeSecur(std::string_view mode);

// The act dates of the invoice buffer |facture| (YYYYMMDD): the earliest and
// the latest. The reference date of the rights is the earliest. Empty when
// the invoice has no dated act.
struct DatesFacture {
  std::string min, max;
};
DatesFacture DatesDesActes(std::string_view facture);

// The stored invoice the securing command works on (the one chosen in the
// history, or the last one this module stored). "" when none.
void SelectionnerFacture(std::string_view numero);
const std::string& FactureSelectionnee();

// Takes the cardholder code off the launch parameter (its leading digits),
// masks them there, and keeps the code for the formatting or securing step
// that follows. Called by the first step of an interaction that formats.
void RetenirCodeLancement();
// Wipes a kept code (the end of the step that used it, or a new interaction).
void OublierCodeLancement();

// The invoices of folder |dossier| waiting to be secured: those whose
// descriptor's "Type" is "DESYNCHRO" and "NumPS" is |numPS|, found through
// their ".fse" then ".dre" files, in increasing number, each once.
std::vector<std::string> FacturesASecuriser(std::string_view dossier, std::string_view numPS);

// ---- Steps --------------------------------------------------------------------------------

// Command 64, one unit: formats and stores the invoice in progress.
Unite TravailFormater(plat::HWND fenetre, int commande);
// Command 65, one unit: secures the selected stored invoice.
Unite TravailSecuriser(plat::HWND fenetre, int commande);
// Command 66, one unit: secures every pending invoice of the professional;
// each one it cannot secure is reported.
Unite TravailSecuriserLots(plat::HWND fenetre, int commande);

// Forgets the selection and any kept code (tests start clean with it).
void ReinitialiserFormatage();

}  // namespace qv

#endif  // QUORVANE_INVOICING_FORMATAGE_H_
