// reclamation.h - command 983 (command 11 letter "#"): the claim report a
// practice sends to the claims centre (CESI) of the insurer about an invoice
// that was rejected, left unanswered or paid with an anomaly.
//
// The claim concerns the invoice of the print record. After the checks and
// the claim form, the report is numbered, written as XML (reclamation_xml.h)
// with its descriptor ".hir", then gzip-compressed and CMS-encrypted to the
// certificate of the CESI's identity into the ".rpk" that the kit sends.
//
// Guarantees:
// - The report number comes from "Numero.rpr" of the reports folder, drawn
//   and saved (atomically, under the folder's lock) before it is used; an
//   unreadable counter is recovered from the highest number present; the
//   count goes round after 99999 and never gives a number still in the folder.
// - Every file is replaced atomically. The compressed and the encrypted bytes
//   are made aside under names that are not ".rpk"; only a finished CMS file
//   is given the ".rpk" name, and the hand-over takes only ".rpk" files, so
//   nothing in clear is ever handed to the kit.
// - Every ".rpk" of the folder is handed over; none is left out by a cap.
// - The confirmation is asked before the report is numbered, so a calling
//   program that answers the captured dialogs and launches the command again
//   never makes two reports of one claim.
#ifndef QUORVANE_HISTORY_RECLAMATION_H_
#define QUORVANE_HISTORY_RECLAMATION_H_

#include <string>
#include <string_view>
#include <vector>

#include "dispatch/commandes.h"
#include "platform/texte.h"

namespace qv {

using namespace plat::litteraux;

inline constexpr int kCmdRapportReclamation = 983;

// The counter file, and the largest report number before it goes round.
inline constexpr std::string_view kCompteurRapports = "Numero.rpr";
inline constexpr int kNumeroRapportMax = 99999;
inline constexpr int kDelaiRapportMinutes = 7 * 24 * 60;
// Control identifiers of the claim form: its five texts (name, first name,
// telephone, mail, subject), then its two boxes (AMO, AMC).
inline constexpr int kIdTextesRapport = 400;
inline constexpr int kIdCasesRapport = 430;

// ---- Texts ------------------------------------------------------------------------------------

inline constexpr std::string_view kTitreEditionRapport = "Edition d'un rapport de réclamation"_w;
inline constexpr std::string_view kStatutEditionRapport =
    "Edition d'un rapport de réclamation en cours..."_w;
inline constexpr std::string_view kStatutRapportEdite = "Rapport édité"_w;
inline constexpr std::string_view kStatutRapportImpossible = "Il faut avoir élaboré une Facture"_w;
inline constexpr std::string_view kMessageFSEManquante = "Il manque la FSE correspondante";
inline constexpr std::string_view kTitreFSEManquante = "Impression feuille de soin";
inline constexpr std::string_view kMessageSelection =
    "Pas de FSE et/ou DRE sélectionnée, ou erreur de sélection"_w;
inline constexpr std::string_view kTitreSelection = "Erreur sélection FSE"_w;
inline constexpr std::string_view kMessageAutrePS =
    "La Facture sélectionnée n'appartient pas au PS en cours"_w;
inline constexpr std::string_view kTitreErreurRapport =
    "Erreur édition d'un rapport de réclamation"_w;
inline constexpr std::string_view kMessageFSENonTransmise =
    "La FSE en question n'a pas été télétransmise totalement"_w;
inline constexpr std::string_view kMessageDRENonTransmise =
    "La DRE en question n'a pas été télétransmise totalement"_w;
inline constexpr std::string_view kTitreFormulaireRapport = "Rapport de réclamation"_w;
inline constexpr std::string_view kMessageAucunePart = "Aucune part renseignée, ni AMO, ni AMC"_w;
inline constexpr std::string_view kTitreSaisieUtilisateur = "Erreur de saisie utilisateur";
inline constexpr std::string_view kMessageRapportNonEnvoye = "Le rapport n'a pas été envoyé"_w;
inline constexpr std::string_view kMessageDelai =
    "Le délai minimal de 7 jours n'est pas encore atteint"_w;
inline constexpr std::string_view kTitreEnvoiImpossible = "Impossible d'envoyer ce rapport";
inline constexpr std::string_view kMessageDateAMO =
    "La date d'envoi pour la part AMO n'est pas encore atteinte";
inline constexpr std::string_view kMessageDateAMC =
    "La date d'envoi pour la part AMC n'est pas encore atteinte";
inline constexpr std::string_view kQuestionTransmettre =
    "Transmettre ce rapport au centre CESI correspondant ?";
inline constexpr std::string_view kTitreConfirmer = "Confirmer l'action";
inline constexpr std::string_view kStatutTransmissionRapports =
    "Transmission des rapports de réclamation..."_w;
inline constexpr std::string_view kStatutRapportsTransmis = "Rapport(s) télétransmis(s)"_w;
inline constexpr std::string_view kStatutTransmissionImpossible =
    "Transmission impossible, vérifiez"_w;

// ---- Pieces -----------------------------------------------------------------------------------

// Draws the next report number of |dossier| (five digits) and saves it
// before returning. False with *err when the folder, its lock or the counter
// cannot be used, or when every number is taken.
bool TirerNumeroRapport(const std::string& dossier, std::string* numero, std::string* err);

// The numbers of the reports present in |dossier| (any file "*-RR-*" whose
// name, without its extension, ends with five digits).
std::vector<int> NumerosRapportsPresents(const std::string& dossier);

// The subject of report file |nom|: "RR140700/" + the part before the first
// "-" + "/" + the part after the last "-" without its extension.
std::string SujetRapport(std::string_view nom);

// The identity whose certificate encrypts the reports, and the CESI's address
// (the settings, else built on the practitioner's region).
std::string IdentiteChiffrementCESI();
std::string AdresseCESI();

// Makes |base|.rpk from the XML file |xml|: compressed, then encrypted for
// |certificat|, both aside. 0, or ChiffrerFichier's code (reported by the
// caller), or 1 when a file could not be written (*err).
int ProduireRpk(const std::string& xml, const std::string& base, const std::string& certificat,
                std::string* err);

// Hands every ".rpk" of the reports folder to the kit and starts it. 0
// started; 1 the hand-over could not be written; 2 nothing to send; 3 or 4
// the kit missing or not started (reported by DemarrerKit).
int RemettreRapportsAuKit();

// The claim of the print record's invoice without the form and the
// confirmation, on the parts |amo| and |amc|: the invoice's checks, the
// delays, then number, XML, descriptor and ".rpk". False when refused or
// failed (reported).
bool EditerRapport(bool amo, bool amc);

// Command 983.
void CommandeRapportReclamation(plat::HWND fenetre, int commande);

std::vector<LigneCommande> CommandesReclamation();

}  // namespace qv

#endif  // QUORVANE_HISTORY_RECLAMATION_H_
