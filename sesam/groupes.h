// groupes.h - every group number of the buffers the module reads or writes,
// named once.
//
// A group number means something only within its buffer: group 1 is the
// cardholder in the CPS image, the outcome in an STS answer and the header of
// a remote library message; 104 is the beneficiary in the Vitale answer and
// 1130 in the invoice. Where the number alone would be ambiguous the name
// carries its buffer. A number is written here and nowhere else; code reads it
// through these names.
#ifndef QUORVANE_SESAM_GROUPES_H_
#define QUORVANE_SESAM_GROUPES_H_

#include <cstdint>

namespace qv {

// ---- The remote library message ("APISV://") --------------------------------------

inline constexpr uint16_t kGroupeApisvEntete = 1;   // operation code (and return code)
inline constexpr uint16_t kGroupeApisvDonnees = 2;  // the parameters, or the output

// ---- The CPS image (SSV_LireCartePS) ------------------------------------------------

inline constexpr uint16_t kGroupePorteur = 1;    // the card holder, once
inline constexpr uint16_t kGroupeSituation = 2;  // one per situation

// ---- Reader software and application files -------------------------------------------

inline constexpr uint16_t kGroupeVersionLecteur = 50;  // field 1: the reader software's
inline constexpr uint16_t kGroupeVersionTla = 51;      // field 2: the application's

// ---- The card image of a Vitale read ---------------------------------------------------

inline constexpr uint16_t kGroupeCarteAssure = 4;        // one, or one per beneficiary
inline constexpr uint16_t kGroupeCarteBeneficiaire = 5;  // one per beneficiary

// ---- The Vitale answer (SSV_LireDroitsVitale) -----------------------------------------

inline constexpr uint16_t kGroupeVitaleAssure = 101;  // the insured; starts the card data
inline constexpr uint16_t kGroupeVitaleBeneficiaire = 104;
inline constexpr uint16_t kGroupeVitaleAMO = 105;
inline constexpr uint16_t kGroupeVitaleCouverture = 106;
inline constexpr uint16_t kGroupeVitaleAMCUnique = 107;
inline constexpr uint16_t kGroupeVitalePeriodeAMC = 108;
inline constexpr uint16_t kGroupeVitaleAMCSeparee = 109;
inline constexpr uint16_t kGroupeVitaleSTS = 111;
inline constexpr uint16_t kGroupeVitaleService = 112;
inline constexpr uint16_t kGroupeVitaleModifications = 113;  // marks of a hand edit (A, M, S)
inline constexpr uint16_t kGroupeVitalePriseEnCharge = 114;  // 1 AMC cover, 2 "D" AMO refused

// ---- The invoice buffer ---------------------------------------------------------------

inline constexpr uint16_t kGroupeContexte = 1100;
inline constexpr uint16_t kGroupeIdentification = 1110;
inline constexpr uint16_t kGroupeProfessionnel = 1120;
inline constexpr uint16_t kGroupeBeneficiaire = 1130;
// The beneficiary's own NIR (field 1) and its key (field 2).
inline constexpr uint16_t kGroupeNIRIndividuel = 1160;
inline constexpr uint16_t kGroupeRemplacant = 1140;
inline constexpr uint16_t kGroupeNumeroRP = 1150;  // field 1: the substitute's number
inline constexpr uint16_t kGroupeReserveSsv = 1180;
inline constexpr uint16_t kGroupePrive1210 = 1210;  // the module's own, removed before SSV
inline constexpr uint16_t kGroupePrescription = 1211;
inline constexpr uint16_t kGroupeDebutSoins = 1212;
inline constexpr uint16_t kGroupePrescription1213 = 1213;
inline constexpr uint16_t kGroupePrescription1214 = 1214;
inline constexpr uint16_t kGroupeCouverture = 1310;
inline constexpr uint16_t kGroupeAMC = 1321;
inline constexpr uint16_t kGroupeReglementAMC = 1330;
inline constexpr uint16_t kGroupeTiersPayant = 1410;
inline constexpr uint16_t kGroupeContexteAMC = 1450;
inline constexpr uint16_t kGroupeMaladie = 1511;
inline constexpr uint16_t kGroupeMaternite = 1512;
inline constexpr uint16_t kGroupeAccidentTravail = 1513;
inline constexpr uint16_t kGroupeSoinsGratuits = 1515;
inline constexpr uint16_t kGroupeActe = 1600;
inline constexpr uint16_t kGroupeDetailActe = 1610;
inline constexpr uint16_t kGroupeDeplacement = 1620;
inline constexpr uint16_t kGroupeIndemniteKm = 1630;
inline constexpr uint16_t kGroupeSejour = 1700;
inline constexpr uint16_t kGroupeCodeAffine = 1710;
inline constexpr uint16_t kGroupePrive1720 = 1720;  // the module's own, removed before SSV
inline constexpr uint16_t kGroupeProduit = 1730;
inline constexpr uint16_t kGroupeExoneration = 1820;
inline constexpr uint16_t kGroupeAgrementAppareil = 1830;
inline constexpr uint16_t kGroupeAccordPrealable = 1840;
inline constexpr uint16_t kGroupeDents = 1850;
inline constexpr uint16_t kGroupeDent = 1860;
// The record codes kept against an act (act number, code); the module's own,
// removed before SSV.
inline constexpr uint16_t kGroupeEnregistrement = 1871;
inline constexpr uint16_t kGroupeLieu = 1880;
inline constexpr uint16_t kGroupeCloture = 1910;
inline constexpr uint16_t kGroupeBaseAvantPlafond = 2020;
inline constexpr uint16_t kGroupeDetailCCAM = 2100;
// The STS zone's group that carries the social security ceiling.
inline constexpr uint16_t kGroupePMSS = 2400;

// ---- The formatted invoice (SSV_FormaterFactures) -------------------------------------
// Field 1 the grouping data, field 2 the bytes; one pair per invoice mode.

inline constexpr uint16_t kGroupeSortieFSE = 150;
inline constexpr uint16_t kGroupeSortieFSEDesynchro = 151;  // mode "D"
inline constexpr uint16_t kGroupeSortieFSETla = 152;        // mode "T"
inline constexpr uint16_t kGroupeSortieDRE = 160;
inline constexpr uint16_t kGroupeSortieDREDesynchro = 161;
inline constexpr uint16_t kGroupeSortieDRETla = 162;

// ---- The lot (SSV_FormaterLot) --------------------------------------------------------
// The numbers of an FSE lot; a DRE lot's are kDecalageLotDRE above them.

inline constexpr uint16_t kDecalageLotDRE = 80;
inline constexpr uint16_t kGroupeLotCle = 6;            // the key up to its last "/"
inline constexpr uint16_t kGroupeLotPraticien = 7;      // number and key
inline constexpr uint16_t kGroupeLotEmetteur = 8;       // sent back with the result
inline constexpr uint16_t kGroupeLotFactures = 9;       // the invoices' bytes
inline constexpr uint16_t kGroupeLotRegroupement = 10;  // output: the grouping text
inline constexpr uint16_t kGroupeLotOctets = 11;        // output: the lot's bytes
inline constexpr uint16_t kGroupeLotDestination = 13;   // output: destination, header word

// ---- The transmission file (SSV_FormaterFichier) -----------------------------------------
// Input numbers of an FSE file, kDecalageFichierDRE above them for a DRE
// file; the output's header and trailer, kDecalageSortieFichierDRE above.

inline constexpr uint16_t kDecalageFichierDRE = 80;
inline constexpr uint16_t kGroupeFichierCle = 10;
inline constexpr uint16_t kGroupeFichierDonnees = 12;  // date, name, lots, size...
inline constexpr uint16_t kGroupeFichierEmetteur = 14;
inline constexpr uint16_t kDecalageSortieFichierDRE = 5;
inline constexpr uint16_t kGroupeFichierEntete = 20;
inline constexpr uint16_t kGroupeFichierFin = 21;

// ---- The acknowledgement (SSV_TraduireARL) -----------------------------------------------

inline constexpr uint16_t kGroupeArlContenu = 30;  // input: the file's content
inline constexpr uint16_t kGroupeArlLot = 31;      // output: one per lot

// ---- The STS answer (STS_Tarification, STS_Assistance) -------------------------------

inline constexpr uint16_t kGroupeIssueSTS = 1;       // field 1 "0" when it went through
inline constexpr uint16_t kGroupeActeSTS = 2;        // one per act
inline constexpr uint16_t kGroupeDiagnosticSTS = 4;  // level "E", "A" or "R", then its text
// Per act, in the request and the answer: rules "C-Base" and "C-ExoFacture".
inline constexpr uint16_t kGroupeBaseActeSTS = 3421;
inline constexpr uint16_t kGroupeExoActeSTS = 3431;

// ---- The invoice snapshot File<n>.ssv -------------------------------------------------

inline constexpr uint16_t kGroupeMarqueur = 0;  // field 1: a section's marker text
// Its count tells how many STS sections a snapshot without markers holds.
inline constexpr uint16_t kGroupeResultatSTS = 3700;
// The payment-return data; starts the RSP section.
inline constexpr uint16_t kGroupeRetourPaiement = 7000;
// The records of one payment return, each a text in field 1 read by position.
inline constexpr uint16_t kGroupeRetourPS = 7040;
inline constexpr uint16_t kGroupeRetourVirement = 7071;
inline constexpr uint16_t kGroupeRetourFacture = 7102;
inline constexpr uint16_t kGroupeRetourPersonnes = 7103;
inline constexpr uint16_t kGroupeRetourMontantRO = 7198;
inline constexpr uint16_t kGroupeRetourMontantRC = 7199;
inline constexpr uint16_t kGroupeRetourRejet = 7294;
inline constexpr uint16_t kGroupeRetourCommentaire = 7295;

}  // namespace qv

#endif  // QUORVANE_SESAM_GROUPES_H_
