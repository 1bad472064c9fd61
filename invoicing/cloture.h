// cloture.h - closing the invoice in progress: pricing every act, the totals
// group, the AMO amounts the caller supplies, the results written to
// "Facture.par" (and its XML form), and the check against the previous
// invoice.
//
// Closing works on a copy of the buffer and builds "Facture.par" in memory:
// every check that can refuse runs before anything is written. A refused
// closing leaves the buffer, the act file and "Facture.par" byte-identical;
// an accepted one writes "Facture.par" in one atomic replacement, then takes
// the closed buffer and deletes the act file.
//
// A per-act list of "Facture.par" is never cut: a list that would pass
// kValeurFactureMax characters refuses the closing with its key named (with
// "Flux_transpose" each act has its own section and no list is built).
#ifndef QUORVANE_INVOICING_CLOTURE_H_
#define QUORVANE_INVOICING_CLOTURE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "invoicing/assistance_sts.h"
#include "invoicing/facture.h"
#include "invoicing/formulaire_montants.h"
#include "invoicing/impression_facture.h"
#include "platform/profil.h"
#include "platform/texte.h"

namespace qv {

using namespace plat::litteraux;

inline constexpr std::string_view kNomFacturePar = "Facture.par";
// The longest value "Facture.par" holds.
inline constexpr std::size_t kValeurFactureMax = 4095;

inline constexpr std::string_view kTitreErreurUtilisateur = "Erreur utilisateur";
inline constexpr std::string_view kMessageAucunActe = "Aucun acte enregistré"_w;
inline constexpr std::string_view kMessageDoubleSaisie =
    "Double saisie détectée pour le même patient et les mêmes actes"_w;
inline constexpr std::string_view kTitreDoubleSaisie = "Facture non inscrite";
inline constexpr std::string_view kMessageMontantsIncorrects =
    "Tarification abandonnée - montants incorrects"_w;
inline constexpr std::string_view kTitreTarificationAMO = "Erreur de tarification AMO";
inline constexpr std::string_view kMessageTotalIncoherent =
    "Total AMO incohérent avec le reste des montants"_w;
inline constexpr std::string_view kMessagePlafondActe =
    "Montant remboursable acte plafonné à Dépense Réelle"_w;
inline constexpr std::string_view kTitrePlafondActe = "Avertissement sur montant AMO ";
inline constexpr std::string_view kMessagePlafondTotal =
    "Montant remboursable facture plafonné à Dépense Réelle"_w;
inline constexpr std::string_view kTitrePlafondTotal = "Avertissement sur total AMO";
inline constexpr std::string_view kTitreFermeture = "Fermeture FSE impossible";
inline constexpr std::string_view kMessageTLASansDRE =
    "Type de TLA installé non capable du traitement des DRE"_w;
inline constexpr std::string_view kMessageTLAPartiel =
    "Il existe sur le poste des TLA non capables du traitement des DRE";
inline constexpr std::string_view kTitreSaisieAMC = "Champ de donnée Actes - AMC invalide"_w;
inline constexpr std::string_view kMessageSaisieMontantAMC = "Erreur de saisie Montant rembousable";
inline constexpr std::string_view kMessageSaisieTotalAMC =
    "Erreur de saisie Total montant rembousable";
inline constexpr std::string_view kTitreTarificationAMC = "Erreur de tarification AMC";
inline constexpr std::string_view kMessageSansSTS =
    "Tarification complémentaire impossible en l'absence des STS"_w;
inline constexpr std::string_view kQuestionAssistanceSTS =
    "Voulez-vous appeler l'assistance à la tarification AMC ?"_w;
inline constexpr std::string_view kTitreDiagnosticSTS =
    "Diagnostic Services de Tarification Spécifiques"_w;
inline constexpr std::string_view kMessagePMSSAbsent = "La valeur du PMSS n'est pas paramétrée"_w;
inline constexpr std::string_view kMessageFormuleEffacee =
    "Formule AMC spécifiée incorrecte, inutile ou non reconnue parmi les formules "_w
    "autorisées\nCette formule est effacée. Utiliser l'Assistance AMC pour analyser la "_w
    "situation et éventuellement sélectionner une autre formule"_w;
// The AMC formula that asks for the online calculation.
inline constexpr std::string_view kFormuleEnLigne = "CLC";
// The STS assistance's call reason that checks one formula (answer group 1,
// field 1 "0" when it is known).
inline constexpr char kMotifVerificationFormule = 'V';
inline constexpr std::string_view kMessageSTSDesactivees =
    "Attention, les montants de la part complémentaire proposés ne sont pas issus des moteurs "_w
    "de tarification SESAM-Vitale"_w;
inline constexpr std::string_view kTitreSTSDesactivees =
    "Tarification part complémentaire avec des STS désactivées"_w;
// A total above what the invoice can hold; followed by its key, its amount
// and the most it may be.
inline constexpr std::string_view kMessageMontantTropEleve =
    "Montant trop élevé pour la facture : "_w;
inline constexpr std::string_view kMessageListeLongue =
    "Liste trop longue pour Facture.par (plus de 4095 caractères) : "_w;

// A warning shown during the closing (message, title); it refuses nothing.
// A library's error diagnostic is shown as an error.
struct Avertissement {
  std::string message;
  std::string titre;
  bool erreur = false;
};

// What a closing did or why it refused.
struct ResultatCloture {
  Refus refus;                                // code 0: closed
  std::vector<Avertissement> avertissements;  // in the order raised
  std::string genreFacture;                   // the invoice kind to write back, "" when unchanged
  std::vector<std::string> formulesAMC;       // each act's AMC formula, copied to the settings
  std::vector<std::size_t> formulesEffacees;  // indexes of the formulas the STS did not know
  bool echecSTS = false;                      // refused by the STS pricing itself
  MessagesImpression impression;              // the print record's invoice parts, once closed
};

// The zone the STS pricing gets: the invoice groups of |facture| and a group
// kGroupePMSS (field 1 the ceiling in cents) from "Tarifs"/"PMSS" of the
// configuration, else table "Tarifs"; when neither gives it, a warning and
// no such group. False when the group cannot be added.
bool ZoneTarificationSTS(const TamponSsv& facture, std::string* zone,
                         std::vector<Avertissement>* avertissements);

// The invoice kind once the pair is judged: "2" (an FSE and a DRE) stays when
// the invoice has no AMC or its context allows the pair (|pairePermise|),
// and becomes "D" otherwise; any other kind is kept.
std::string_view GenreApresControle(std::string_view genre, bool avecAMC, bool pairePermise);

// Closes the invoice in progress. 0 when it is closed (or was already);
// 1 when refused (*r->refus), everything left as it was.
int FermerFacture(ResultatCloture* r);

// Writes the acts of the open invoice so far into "Facture.par" (its number
// and the per-act keys), as each command 61 leaves them for the caller. True
// when written (or nothing to write); false with *r->refus, the file kept.
bool EcrireResultatsActes(ResultatCloture* r);

// The contents "Facture.par" would have after closing |facture| (the open
// buffer), starting from |existant|; the closed buffer in *fermee. Used by
// FermerFacture; nothing is written. False with *r->refus on a refusal.
bool PreparerCloture(const TamponSsv& facture, const plat::DocumentProfil& existant,
                     TamponSsv* fermee, plat::DocumentProfil* resultat, ResultatCloture* r);

// The file that holds the amounts supplied for the open invoice (sections
// "AMO" and "AMC"): its act file, else the configuration.
std::string SourceMontants();

// The acts of buffer |t| with their AMO amounts, or their AMC amounts when
// |amc|.
std::vector<LigneMontant> MontantsActes(std::string_view t, bool amc);

// Whether the stored invoice described by |precedente| (its descriptor) has
// the patient key and the act lists of |resultat| ("Facture.par").
bool MemeFacture(const plat::DocumentProfil& precedente, const plat::DocumentProfil& resultat);

}  // namespace qv

#endif  // QUORVANE_INVOICING_CLOTURE_H_
