// facture.h - the invoice in progress: its group buffer, the act list it
// draws from, and its creation from the two card images and the act file.
//
// One invoice per module. The buffer knows its capacity (65,536 bytes): an
// edit that would not fit is refused and leaves it byte-identical. Creation
// either builds the whole header or leaves no invoice at all.
//
// Refusals are values (Refus): the routines here show nothing; the command
// reports the message, its title and the status text.
//
// Numbers: the invoice number is the first free number after the counter
// (a number with any stored file is passed over); a number the caller
// chooses ("Facture"/"Numero" or "Recyclage"/"Facture" of the act file) is
// refused when an invoice of that number is stored, so no stored invoice is
// ever overwritten.
#ifndef QUORVANE_INVOICING_FACTURE_H_
#define QUORVANE_INVOICING_FACTURE_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "invoicing/liste_actes.h"
#include "platform/texte.h"
#include "sesam/groupes.h"
#include "sesam/tampon.h"

namespace qv {

using namespace plat::litteraux;

// ---- The invoice's groups (their numbers are in sesam/groupes.h) ----------------------

// The characters of group 1321 field 5 an event of the closing marks.
inline constexpr char kCaracterePaireRefusee = '6';    // fourth: the FSE and DRE pair refused
inline constexpr char kCaractereAccordSupprime = 'D';  // second: a prior agreement dropped

// The coverage forced for free medical aid.
inline constexpr std::string_view kCouvertureSoinsGratuits = "088350300";

// ---- Messages -----------------------------------------------------------------------------

inline constexpr std::string_view kTitreDefinitionInterrompue =
    "Définition des actes interrompue"_w;
inline constexpr std::string_view kTitreDefinitionImpossible = "Définition des actes impossible"_w;
inline constexpr std::string_view kTitreSaisieActes = "Saisie des actes";
inline constexpr std::string_view kTitreParametresFSE =
    "Champ de donnée Actes - Paramètres de FSE invalide"_w;
inline constexpr std::string_view kStatutDeuxCartes = "Il faut lire les deux cartes";
inline constexpr std::string_view kStatutErreurCreation = "Erreur dans la création des actes"_w;
inline constexpr std::string_view kMessageCpsNonLue = "Carte CPS non lue";
inline constexpr std::string_view kMessageVitaleNonLue = "Carte Vitale non lue";
inline constexpr std::string_view kMessageCpsReelle = "Carte CPS réelle non lue"_w;
inline constexpr std::string_view kMessageVitaleReelle = "Carte Vitale réelle non lue"_w;
inline constexpr std::string_view kMessageNonParametre =
    "PS en Centre de Santé ou Fournisseur non paramétré : FSE non acceptée"_w;
inline constexpr std::string_view kMessageDoublonDossier =
    "Erreur sur le numéro de dossier : doublon détecté"_w;
// Followed by why the index cannot record the dossier.
inline constexpr std::string_view kMessageDossierRefuse = "Erreur sur le numéro de dossier : "_w;
inline constexpr std::string_view kMessageIntegriteIndex =
    "Erreur d'intégrité du fichier ListDoss.ind détectée"_w;
inline constexpr std::string_view kTitreConfiguration = "Erreur de configuration";
inline constexpr std::string_view kMessageDoublonNumero =
    "Erreur sur le numéro de facture : doublon détecté"_w;
inline constexpr std::string_view kMessageErreurNumero = "Erreur de définition du numéro de FSE"_w;
inline constexpr std::string_view kMessageIdentPraticien =
    "Erreur d'identification du praticien opérant de la facture"_w;
inline constexpr std::string_view kMessageIdentPatient =
    "Erreur d'identification du patient objet de la facture"_w;
inline constexpr std::string_view kStatutVitaleRefusee = "Carte Vitale non acceptée"_w;
inline constexpr std::string_view kMessageOpposition =
    "Carte Vitale en opposition : elle ne peut être utilisée en facturation"_w;
// The opposition list of the tables: section "Oppositions", one key per card
// serial number (twelve digits, as the card read records it).
inline constexpr std::string_view kFichierOppositions = "Oppositions.par";
inline constexpr std::string_view kSectionOppositions = "Oppositions";
// Closed AMO rights on the card: a warning, or a forcible rule when the
// tiers payant AMO is asked.
inline constexpr uint16_t kRegleDroitsAMOFermes = 12289;
inline constexpr std::string_view kAvertissementDroitsAMO =
    "Droits AMO fermés en carte Vitale - mise à jour de cette carte à préconiser au patient"_w;
inline constexpr std::string_view kMessageDroitsAMO =
    "Droits AMO fermés en carte Vitale\nLa mise à jour de cette carte doit être préconisée au "_w
    "patient\nDans ce cas en principe, le choix du TP AMO n'est pas autorisé"_w;
inline constexpr std::string_view kTitreMaternite = "Données Maternité erronées"_w;
inline constexpr std::string_view kTitreAT = "Données AT erronées"_w;
inline constexpr std::string_view kMessageTampon = "Facture trop volumineuse : capacité dépassée"_w;
inline constexpr std::string_view kMessageNonHabilitee =
    "Type de carte non habilitée à facturer directement - revoir la manipulation du mode "_w
    "désynchronisé"_w;
inline constexpr std::string_view kMessageForcageALD = "Erreur de saisie Forçage ALD"_w;
inline constexpr std::string_view kMessageSpecialiteMode =
    "Spécialité non admise pour ce mode de FSE"_w;
inline constexpr std::string_view kMessagePrescription = "Prescription non définie"_w;
inline constexpr std::string_view kQuestionALD =
    "Soins conformes au protocole de soins Affection Longue Durée (ALD) ?"_w;
inline constexpr std::string_view kTitreQuestionALD =
    "Patient présentant une ALD conditionnant le remboursement"_w;
inline constexpr std::string_view kMessageALDIncoherent =
    "Champ ALD incohérent avec le choix ALD"_w;
inline constexpr std::string_view kMessageALDSansActe =
    "Champ ALD incohérent avec le choix ALD (aucun acte a priori en rapport avec l'ALD)"_w;
inline constexpr std::string_view kTitreALDPresume = "Erreur présumée de saisie ALD"_w;
inline constexpr std::string_view kMessageSaisieALD = "Erreur de saisie ALD";
inline constexpr std::string_view kTitreSaisieALD = "Champ ALD incorrect";
inline constexpr std::string_view kMessageALDCarte =
    "Champ ALD incohérent à ce stade avec le code ALD en carte"_w;
inline constexpr std::string_view kQuestionSNCF = "Prescription établie par un médecin SNCF ?"_w;
inline constexpr std::string_view kTitreSituationSpeciale = "Situation spéciale"_w;
inline constexpr std::string_view kMessageATHorsRegime =
    "Saisie de numéro d'AT illicite hors régime général"_w;
inline constexpr std::string_view kTitreNumeroAT = "Numéro d'accident du travail"_w;
inline constexpr std::string_view kQuestionSansFeuilletAT =
    "Facture potentiellement incorrecte en Accident du Travail : le choix de cette nature "
    "d'assurance est normalement conditionné à la présentation d'un feuillet AT\nVoulez-vous "_w
    "continuer ?"_w;
inline constexpr std::string_view kStatutAttentat = "Victimes_d'attentat";

// ---- The invoice in progress ----------------------------------------------------------------

struct EtatFacture {
  TamponSsv tampon;            // the invoice buffer; no bytes: no invoice
  bool automatique = false;    // acts are taken from the list without a form
  ListeActes liste;            // the act list read at creation
  std::string source;          // the act list source ("" : the configuration)
  int decalage = 0;            // list offset: item = act - 1 - decalage
  std::string numero;          // the invoice number, nine digits
  bool numeroTire = false;     // drawn from the counter: confirmed when stored
  int chiffreTiersPayant = 1;  // 1 none, 2 AMO, 4 AMC only, 3 both
  bool attentat = false;       // the form's victims-of-terrorism box was ticked
  std::string prenom;          // the beneficiary's first name, which group 1130 does not carry
};

extern EtatFacture g_facture;

// Frees the invoice and forgets the list: no invoice afterwards.
void ReinitialiserFacture();

// An invoice exists (its buffer holds the header).
bool FacturePresente();
// The invoice is closed: its group 1910 exists.
bool FactureFermee();
// Groups 1600 of the invoice.
int NombreActes();

// A refusal: the code returned to the calling program, the box's message and
// title, and the short reason of the status line.
struct Refus {
  int code = 0;
  std::string message;
  std::string titre;
  std::string statut;
  bool signale = false;  // the message was already shown or reported
};

// The code of a refused creation, notified to the calling program.
inline constexpr int kCodeRefusActes = 70;

// The tiers-payant mode digit: 2 with the AMO part, else 1; with the AMC
// part, 5 minus that (3 or 4).
int ChiffreTiersPayant(bool partieObligatoire, bool partieComplementaire);

// The refusal of act list |source| for the acts' card checks (step "both
// cards"): the CPS and the Vitale images present, and read from real cards
// for the FSE types that need it. True when nothing refuses.
bool VerifierCartes(std::string_view typeFSE, Refus* refus);

// The identity keys of act list |source| against the cards read:
// "Cle_praticien" (section "Prestation" or "Facture") against the
// professional's key, "Cle_patient" against the patient's and
// "Cle_patient_INSC" against the calculated identifier, each when the list
// gives one. True when nothing refuses.
bool VerifierIdentitesActes(std::string_view source, Refus* refus);

// Whether the invoice |facture| is for the beneficiary in force on the Vitale
// card image: name, first name (kept at creation), birth date, birth rank and
// registration number with its key. When it is not, *ecart says what differs
// (the invoice's and the card's identity, and how to go on).
bool MemeBeneficiaire(std::string_view facture, std::string* ecart);

// The dossier check of the invoice folder |dossierFactures| for the
// caller's dossier |dossier| and the invoice number |numero|: a dossier
// whose recorded invoice is stored (its descriptor File<n>.hif exists) is a
// duplicate; a record whose invoice has no descriptor is not (the store
// writes the record before the descriptor). An invoice number already used
// is refused too, and so is a dossier the index cannot record (more than
// kDossierIndexMax characters). True when nothing refuses.
bool VerifierDossier(std::string_view dossierFactures, std::string_view dossier,
                     std::string_view numero, Refus* refus);

// A yes/no question of the creation: the answer to |message| titled |titre|;
// |defaut| is the answer when nobody is asked (a caller's interaction).
using QuestionFacture =
    std::function<bool(std::string_view message, std::string_view titre, bool defaut)>;

// The FSE parameters as the form shows them, pre-filled from the act list.
struct ParametresFSE {
  std::string nature = "10";  // 10 or 13 sickness, 30 maternity, 41 work accident, 22 free care
  std::string date;           // date of the nature (JJ/MM/AAAA), as typed
  std::string numeroAT, cleAT, organismeAT;
  bool accident = false, tpAMO = false, facturationAMC = false, tpAMC = false, serie = false;
  bool cmu = false, sncf = false, attentat = false, soinsGratuits = false;
};

// Bits of the situation flag word (group 1100 field 2) the form sets.
inline constexpr int kDrapeauCMU = 1 << 0;
inline constexpr int kDrapeauSNCF = 1 << 1;
inline constexpr int kDrapeauAttentat = 1 << 2;
inline constexpr int kDrapeauFeuilletAT = 1 << 9;
inline constexpr int kDrapeauSoinsGratuits = 1 << 11;

// The complementary insurance (AMC) of an invoice, as its groups carry it.
// Group 1321: field 1 the contract type (rights 112.5), field 2 the body's
// number, field 5 four characteristic characters ("0" each until an event
// of the invoice marks one). Group 1330: field 1 the operator that pays the
// AMC part (the body itself, only in tiers payant AMC), field 2 the
// conventional context (rights 109.2, separate management).
struct ContexteAMC {
  std::string typeContrat, organisme, caracteristiques = "0000";
  std::string operateur, contexteConventionnel;
  bool gestionSeparee = false;
};
// The AMC context of beneficiary |rang| of the rights image |droits|, the
// tiers payant AMC asked or not.
ContexteAMC LireContexteAMC(int rang, std::string_view droits, bool tiersPayantAMC);

// The invoice kind ("Type" of section "Facture") an AMC asks for: FSE and
// DRE ("2") when the AMC part is paid in tiers payant by a body in separate
// management, which takes its own DRE; an FSE ("F") otherwise.
std::string_view GenreFactureAMC(const ContexteAMC& amc, bool tiersPayantAMC);

// Shows the FSE parameters form on *p; false when the user cancels it.
using FormulaireFSE = std::function<bool(ParametresFSE* p)>;

// Creates the invoice: buffer, header groups 1100 to 1515, number, list
// source (|fichierActes|, "" for none: the configuration is the source).
// Its questions (ALD, special situations) go to |demander|; without one each
// takes its default answer. With |formulaire| (a user at the desk) the FSE
// parameters read from the list are offered to it and its answers are
// validated and used instead; a cancelled form refuses with no message
// (refus->signale). 0 on success; otherwise the refusal's code, nothing left
// behind (no invoice, the counter untouched, the act file as it was).
// The number drawn here is the likely one: ConfirmerNumeroFacture fixes it.
int CreerFacture(std::string_view fichierActes, Refus* refus, const QuestionFacture& demander = {},
                 const FormulaireFSE& formulaire = {});

// Fixes the number of the invoice in progress before it is formatted, under
// the lock of |dossierFactures| that the caller holds until the invoice is
// stored, so that two workstations sharing the folder never give one number
// twice nor refuse a valid invoice. A drawn number is drawn again from the
// counter (another workstation may have stored under it meanwhile) and, with
// Fast_lock, saved at once; group 1110 field 1 follows. A caller's own
// number is refused when any file of that number exists (never overwritten).
// False with *refus when the counter or the number refuses it.
bool ConfirmerNumeroFacture(std::string_view dossierFactures, Refus* refus);

}  // namespace qv

#endif  // QUORVANE_INVOICING_FACTURE_H_
