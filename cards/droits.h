// droits.h - the beneficiary rights queries over the rights image.
//
// Stands in for the module's rights routines. Every question about a
// beneficiary's cover (compulsory AMO, complementary AMC, CMU-C, AME, ACS,
// service codes, treatment classes) is answered here from the rights image
// kept with the patient (g_cartes.droitsVitale: the Vitale answer's groups
// 101, 103, 104 to 112, or the rights rebuilt from a patient file).
//
// Layout read (field numbers from 1; a date is eight digits YYYYMMDD):
//   101 card type, serial, validity (3), holder type, insured NIR (8), key,
//       régime (10), fund (11), centre (12), management code (13)
//   104 one per beneficiary: names, NIR (9), birth date (12), quality (14:
//       0 insured, 6 child), service code (15) and its period (16, 17),
//       attending-doctor indicator (18)
//   105 AMO period; 106 coverage period (3 ALD digit, 4 coverage code);
//   107 single-management AMC (1 organism, 2 "O", 3 treatment, 5 second id,
//       6 STS switching); 108 its periods; 109 separate-management AMC (1
//       organism, 4 treatment, 5-6 period, ...); 111 STS type "A"; 112 service
//       (1 kind, 3 indicator, 6 AME kind)
//
// Beneficiary block: from the n-th group 104 to the next group 104 or the
// end. Groups 105 to 112 are looked up inside the block, 101 and 103 in the
// whole image. A rank beyond the last beneficiary (or below 1) is an empty
// block: every block query answers no.
//
// Guarantees: the queries never change the image; reading checks every length
// (a truncated image reads as absent fields); a date or numeric field that is
// absent, empty, longer than 8 characters or not all digits counts as 0.
// Dates are numbers YYYYMMDD; 0 means no date and is never covered.
#ifndef QUORVANE_CARDS_DROITS_H_
#define QUORVANE_CARDS_DROITS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/sous_commandes.h"
#include "platform/boucle.h"
#include "platform/texte.h"

namespace qv {

using namespace plat::litteraux;

// ---- Module-wide state ------------------------------------------------------------

struct EtatDroits {
  std::string debutAMC;  // start (DD/MM/YYYY) of the last period examined by Droits_AMC
  std::string finAMC;    // its end, or the date asked when the special case failed
};

extern EtatDroits g_droits;

// Back to no period examined.
void ReinitialiserDroits();

// ---- Reserved organism numbers (group 107 field 1) ---------------------------------

inline constexpr std::string_view kOrganismeCMUCRO = "99999997";         // CMU-C managed by the AMO
inline constexpr std::string_view kOrganismeCMUCReference = "88888888";  // CMU-C referenced
inline constexpr std::string_view kOrganismeSortantCMUC = "55555551";    // leaving CMU-C
inline constexpr std::string_view kOrganismeAME = "75500017";            // state medical aid
inline constexpr std::string_view kOrganismeACSA = "11111119";           // ACS contract A
inline constexpr std::string_view kOrganismeACSB = "22222228";           // ACS contract B
inline constexpr std::string_view kOrganismeACSC = "33333337";           // ACS contract C
inline constexpr std::string_view kSansOrganisme = "00000000";           // no organism

// Labels, trailing blanks included (they are written as such into exchange files).
inline constexpr std::string_view kLibelleCMUCRO = "CMU.C.-gérée_par_le_R.O. "_w;
inline constexpr std::string_view kLibelleCMUCReference = "CMU.C.-référencée "_w;
inline constexpr std::string_view kLibelleSortantCMUC = "Sortant-CMU.C. ";
inline constexpr std::string_view kLibelleCMUC = "CMU.C.";
inline constexpr std::string_view kLibelleAMEBase = "75500017-AME ";
inline constexpr std::string_view kLibelleAMECompl = "75500017-AME_compl. ";
inline constexpr std::string_view kLibelleACSA = "TPi-ACS_contrat_A ";
inline constexpr std::string_view kLibelleACSB = "TPi-ACS_contrat_B ";
inline constexpr std::string_view kLibelleACSC = "TPi-ACS_contrat_C ";

// Built-in maternity coverage codes and the railway doctors' code.
inline constexpr std::string_view kCodesMaternite = "0103-0107-0110-0203-0207-0405-1003-9003";
inline constexpr std::string_view kCodeMedecinSNCF = "0401";

// ---- Dates ---------------------------------------------------------------------------

// The reference date YYYYMMDD: "Date_référence" of section "Bénéficiaire" of
// the configuration (DD/MM/YY) when present, else "Date_du_jour" of section
// "Paramètres" (DD/MM/YY), else today. Two-digit years below 50 are 20YY,
// others 19YY. A present value that is not a date gives 0 (no date: nothing
// is covered).
long Droits_DateReference();

// The number YYYYMMDD of a "DD/MM/YY" or "DD/MM/YYYY" text (pivot 50 for two
// digits); 0 when it is neither.
long DateNumeriqueJJMMAA(std::string_view texte);

// A period (start |debut|, end |fin|, 0 when absent) covers |date| when the
// date is not 0 and: no start and fin >= date; or debut <= date <= fin; or
// debut <= date and no end. So an open-ended period covers every date.
bool PeriodeCouvre(long debut, long fin, long date);

// A field read as a number: 1 to 8 decimal digits, else 0.
long NombreChamp(std::string_view donnees);

// ---- Blocks ---------------------------------------------------------------------------

// Number of groups 104 of the image.
int Droits_NombreBeneficiaires(std::string_view image);

// The block of beneficiary |rang| as a view into |image| (from its group 104
// to the next one or the end); empty when there is no such beneficiary.
std::string_view Droits_Bloc(int rang, std::string_view image);

// Field |numero| of the first group |groupe| of the block of |rang| (groups
// 104 to 112), or of the whole image (groups 101 and 103). True with *donnees
// when the field exists (possibly empty).
bool Droits_Champ(int rang, std::string_view image, uint16_t groupe, int numero,
                  std::string_view* donnees);

// ---- Queries (rank from 1, the rights image, and for some a date YYYYMMDD) -------------

// A group 105 of the block covers |date|.
bool Droits_AMO(int rang, std::string_view image, long date);
// A group 106 covers |date| and has a non-empty field 4.
bool Droits_Couverture(int rang, std::string_view image, long date);
// Field 3 (ALD digit), respectively 4 (coverage code), of the first group 106
// that covers |date| and has that field non-empty; false and empty otherwise.
bool Droits_CodeALD(int rang, std::string_view image, long date, std::string* code);
bool Droits_CodeCouverture(int rang, std::string_view image, long date, std::string* code);

// AMC rights open at |date| (single management by groups 107/108 with the
// special case of cards without validity date, separate management by 109,
// then the service code of 104). Records the last period examined for
// Droits_DatesAMC.
bool Droits_AMC(int rang, std::string_view image, long date);
// The start and end (DD/MM/YYYY) recorded by the last Droits_AMC, for messages.
void Droits_DatesAMC(std::string* debut, std::string* fin);

// A group 109 exists and its period (5, 6) covers |date|, or |drapeau| is set
// and a group 109 exists.
bool Droits_GestionSeparee(int rang, std::string_view image, long date, bool drapeau);
// Field |n| of group 109, 107, respectively 112 of the block: true with its
// data (its length is texte->size()) when present; false and empty otherwise.
bool Droits_ChampAMCSeparee(int rang, std::string_view image, int n, std::string* texte);
bool Droits_ChampAMCUnique(int rang, std::string_view image, int n, std::string* texte);
bool Droits_ChampServiceAMC(int rang, std::string_view image, int n, std::string* texte);
// 'U' when a group 107 exists, else 'S' when a group 109 exists, else 'U'
// when 104.15 is 1, 2, 3 or 10; 0 otherwise.
char Droits_TypeGestion(int rang, std::string_view image);
// The complementary body's number: 109.1 when group 109 exists; else 107.1
// when non-empty, else 107.5; empty otherwise.
std::string Droits_IdentifiantAMC(int rang, std::string_view image);

// Options of Droits_CMUC: bit 0 answers yes without testing (the label is
// still chosen from the image).
inline constexpr int kCMUCSansTest = 1;
// CMU-C: 104.15 is 1, 2, 3 or 10, or 107.6 starts with "U", or 107.1 is
// 99999997, 88888888 or 55555551, or 109.4 starts with "6". *libelle
// (optional) gets the label when yes, empty when no.
bool Droits_CMUC(int rang, std::string_view image, int options = 0, std::string* libelle = nullptr);
// Leaving CMU-C (see the rule in droits.cc).
bool Droits_SortantCMUC(int rang, std::string_view image);
// 0 none, 1 basic AME, 2 complementary AME (107.1 is 75500017; 112.6 "C").
int Droits_AME(int rang, std::string_view image, std::string* libelle = nullptr);
// ACS contract 1 (A), 2 (B), 3 (C) or 0. Callers pass the reference date
// (Droits_DateReference); the service code 104.15 counts only when its
// period covers it.
int Droits_ACS(int rang, std::string_view image, long date, std::string* libelle = nullptr);
// First character of 112.3 when non-empty, else 0.
char Droits_IndicateurService(int rang, std::string_view image);
// 107.6 is "U"; 109.4 begins with "6"; 107.1 is "00000000".
bool Droits_MutuelleCMUC(int rang, std::string_view image);
bool Droits_SepareeCMUC(int rang, std::string_view image);
bool Droits_SansOrganisme(int rang, std::string_view image);
// Treatment classes of the code t (107.3, else 109.4, else 99): A when t is
// 99, 1 or 2 or its tens digit is 2, 3, 6 or 7; B when t is 99, 1 or 2 or its
// tens digit is 1 or 3.
bool Droits_TraitementA(int rang, std::string_view image);
bool Droits_TraitementB(int rang, std::string_view image);
// 109.4 modulo 10 is not 0, respectively is 3 (false without a group 109).
bool Droits_TraitementSepare(int rang, std::string_view image);
bool Droits_TraitementSepare3(int rang, std::string_view image);
// 101.3 exists and is empty.
bool Droits_CarteSansValidite(int rang, std::string_view image);
// Whole years from the birth date 104.12 to the date of the day (DateDuJour):
// (today - birth) / 10000 on the numbers, 0 when the birth date is not earlier.
int Droits_Age(int rang, std::string_view image);
// Quality 104.14 is 6, respectively 0 (false without a group 104).
bool Droits_Enfant(int rang, std::string_view image);
bool Droits_Assure(int rang, std::string_view image);
// 104.15 is 11 and its period (16, 17) covers |date| (the reference date).
bool Droits_ServiceTiersPayantAMO(int rang, std::string_view image, long date);
// 101.10 is "01" and 101.13 is "70"; 101.10 is "17".
bool Droits_Migrant(int rang, std::string_view image);
bool Droits_CFE(int rang, std::string_view image);
// A group 111 exists in the block.
bool Droits_GroupeSTS(int rang, std::string_view image);
// 104.18: "0" gives 1 (declared), "1" gives 0 (not declared), else -1.
int Droits_MedecinTraitant(int rang, std::string_view image);

// ---- Coverage-code classes --------------------------------------------------------------

// A maternity code: one of kCodesMaternite (items separated by "+", "," or
// "-") unless the reference table "tablmat" has a line for the code whose
// field 1 is "1" (yes) or "0" (no).
bool CodeCouvertureMaternite(std::string_view code);
// The railway doctors' code "0401", table "tablsncf" overriding the same way.
bool CodeCouvertureMedecinSNCF(std::string_view code);

// ---- CMU/AME function of the calling program ------------------------------------------------

// Kinds of SSV_Droits_CMUAME.
enum GenreCMUAME {
  kCMUAMEAucun = 0,
  kCMUAMECMUC = 1,     // "CMU": AMC and CMU-C
  kCMUAMESortant = 2,  // "SCMU": AMC and leaving CMU-C
  kCMUAMEBase = 3,     // "AMEB": AMC and basic AME
  kCMUAMECompl = 4,    // "AMEC": AMC and complementary AME
  kCMUAMEToutes = 5,   // "AME": AMC and any AME
};

// The rights of beneficiary "Rang" (section "Bénéficiaire", default 1) of
// |image| at |date| for kind |type| (traced first). False without an image
// or for an unknown kind.
bool SSV_Droits_CMUAME(int type, long date, std::string_view image);

// The answer to a parameter string of "kind\date" pairs ("CMU", "SCMU",
// "AMEB", "AMEC", "AME"; DD/MM/YYYY or DD/MM/YY), one "O" or "N" per pair,
// joined with "\".
std::string ReponsesCMUAME(std::string_view parametre, std::string_view image);

// Sub-command "U" of command 12: answers g_interaction.parametre over the
// current rights image and ends the interaction with result letter "C".
void SSV_Fonction_CMUAME(plat::HWND fenetre);

// The sub-commands of the rights queries: "U" of command 12.
std::vector<LigneSousCommande> SousCommandesDroits();

}  // namespace qv

#endif  // QUORVANE_CARDS_DROITS_H_
