// complements_patient.h - what the user or the calling program adds to or
// corrects in the current patient's card and rights images: the AMO periods,
// ALD marks and service code (48, 948), the complementary body from a paper
// certificate, an "AMC.par" or a 2D code (49, 949, 849), the address (51), a
// birth date one century off (52), a child's anonymised number (952).
//
// Every command works on the beneficiary "Rang" of section "Bénéficiaire"
// (default 1). Guarantees: an edit is made on copies of both images and the
// copies replace the images only when every edit fitted and "Patient.par"
// was rewritten; any refusal or failure leaves the images, "Patient.par",
// the settings and a caller's "AMC.par" as they were (the caller's file is
// kept, and "Erreurs.par" says why); of a caller's file only "Formule"
// reaches the settings, as "Formule_0" of section "AMC".
#ifndef QUORVANE_CARDS_COMPLEMENTS_PATIENT_H_
#define QUORVANE_CARDS_COMPLEMENTS_PATIENT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/commandes.h"
#include "platform/boucle.h"
#include "sesam/tampon.h"

namespace qv {

// The bit of Mode_SSV that letter S sets for command 49.
inline constexpr uint32_t kBitAMC = 0x08000000;
// "Adresse" of section "Bénéficiaire" keeps at most this many characters.
inline constexpr std::size_t kAdresseMax = 64;

// ---- The complementary body's source ---------------------------------------------------

// Section "AMC" of "AMC.par", "CVActes.par" or the settings, as read.
struct SourceAMC {
  std::string gestion, attestation, typeConvention, critereSecondaire, mutuelle, identifiantAMC,
      garanties, organisme, adherent, idassure, typeContrat, pec, traitement, aiguillage, routage,
      hote, domaine, date1, date2, natureSupport, formulesSTS, formule;
  bool refusAMO = false;  // the form's " Refus AMO" (114.2 "D")
};

// Reads section "AMC" of the INI text |octets| (accented and unaccented
// spellings, the unaccented one winning); "Type_convention" defaults to "RO".
SourceAMC AnalyserSourceAMC(std::string_view octets);
// The INI text of section "AMC" holding the non-empty values of |s|.
std::string TexteSourceAMC(const SourceAMC& s);

// 'U' single management ("U", "Unique"), 'S' separate ("S", "Séparée",
// "Separee"), 0 otherwise.
char GestionAMC(std::string_view gestion);

// The first field of |s| that cannot be taken as typed, in the form's order,
// as its message ("Erreur de saisie Gestion" ... "Erreur de saisie Date2");
// empty when every field is well formed.
std::string ValiderSaisieAMC(const SourceAMC& s);
// The first inconsistency of the values (captioned "Erreur de saisie AMC"),
// empty when none. |indicateurs|: the treatment codes of the management
// chosen (table "IndicMUT" or "IndicAMC", or the built-in lists).
std::string ControlerAMC(const SourceAMC& s, const std::vector<std::string>& indicateurs);

// The codes of the reference table |table| ("<table>.tab" of the tables
// directory, lines "code,label"), in file order; empty without the table.
std::vector<std::string> CodesTableReference(std::string_view table);

// The treatment codes of single (IndicMUT) or separate (IndicAMC) management:
// the codes of the table when it exists, else the built-in lists.
std::vector<std::string> IndicateursTraitement(bool unique);

// ---- The 2D code ----------------------------------------------------------------------

enum class IssueDatamatrix {
  AMC,     // decoded into the source
  PasAMC,  // the first field is not "AMC": not a code of a complementary body
  Erreur,  // "AMC" but not version "1", or no organism
};
// Decodes "AMC#1#organism#criterion#member#convention..." (up to the first
// "/"), with |dateJJMMAA| as both dates; *s starts empty.
IssueDatamatrix DecoderDatamatrixAMC(std::string_view code, std::string_view dateJJMMAA,
                                     SourceAMC* s);

// ---- The edit of the rights image -----------------------------------------------------

// The edited copies of command 49 for the beneficiary of rank |rang|, the
// source |s| already validated. |deCarte|: the images came from a card.
// *effaceRUF tells that a single-management group 107 was dropped. False
// (the copies undefined) when an edit did not fit the zones.
bool AppliquerAMC(const SourceAMC& s, int rang, bool deCarte, std::string_view aujourdhui,
                  TamponSsv* droits, TamponSsv* carte, bool* effaceRUF);

// The marks of group 113 of the beneficiary (created once with three empty
// fields, just before the next beneficiary's group 104 or at the end):
// |marque| 1 "A" (ALD added), 2 "M" (maternity shortened), 3 "S" (service
// code). False when it does not fit.
bool MarquerModification(TamponSsv* droits, int rang, int marque);

// A coverage period of the AMO form (a group 106 with a field 4).
struct PeriodeAMO {
  int occurrence = 0;       // of group 106 in the beneficiary's block
  long debut = 0, fin = 0;  // YYYYMMDD, 0 when empty
  bool ald = false;         // field 3 is 1, 2 or 3
  long code = 0;            // field 4
};
std::vector<PeriodeAMO> PeriodesAMO(std::string_view droits, int rang);
// Writes the answers of form 48 (|saisies| in the order of PeriodesAMO) and
// the service code |service| (-1: unchanged) into *droits with their marks.
// False when an edit did not fit.
bool AppliquerAMO(TamponSsv* droits, int rang, const std::vector<PeriodeAMO>& saisies, long service,
                  std::string_view aujourdhui);
// The service code shown by 48 and 948: 104.15 when its period covers
// |reference|, else 0.
long CodeServiceAMO(std::string_view droits, int rang, long reference);

// The fictitious NIR of 952 for fund |caisse| (101.11): "2555555", the fund
// right-aligned on 3 with "0", "042"; *cle its two-digit key.
std::string NirAnonyme(std::string_view caisse, std::string* cle);

// ---- Commands ---------------------------------------------------------------------------

void CommandeDonneesAMO(plat::HWND fenetre, int commande);
void CommandeServiceAMO(plat::HWND fenetre, int commande);
void CommandeDonneesAMC(plat::HWND fenetre, int commande);
void CommandeDatamatrixDouchette(plat::HWND fenetre, int commande);
void CommandeDatamatrixScanner(plat::HWND fenetre, int commande);
void CommandeAdressePatient(plat::HWND fenetre, int commande);
void CommandeCorrigerNaissance(plat::HWND fenetre, int commande);
void CommandeAnonymiser(plat::HWND fenetre, int commande);

// The command table of the patient complements: 48, 948, 49, 949, 849, 51,
// 52, 952.
std::vector<LigneCommande> CommandesComplementsPatient();

}  // namespace qv

#endif  // QUORVANE_CARDS_COMPLEMENTS_PATIENT_H_
