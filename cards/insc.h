// insc.h - the calculated national health identifier (INS-C) of a beneficiary.
//
// Stands in for the module's INS-C routines. The identifier is derived from
// the first name, the birth date and a registration number (NIR) read from the
// Vitale answer (the rights image: groups 101 and 104), hashed with SHA-256,
// the first 8 bytes of the digest written in decimal on 20 digits, followed by
// the NIR-style modulo-97 key on 2 digits.
//
// Guarantees: the computation never reads past a field (fields are taken from
// the buffer with their checked lengths); a date that is not 6 characters or a
// NIR that is not 13 gives no identifier and writes nothing; the 20 digits keep
// their leading zeros. Names are Windows-1252 or code page 850 bytes: the
// accented letters of both normalise to the same base letter.
#ifndef QUORVANE_CARDS_INSC_H_
#define QUORVANE_CARDS_INSC_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace qv {

// Digits of the identifier, without its key.
inline constexpr std::size_t kChiffresINSC = 20;
// Letters of the first name that enter the hash (padded with spaces).
inline constexpr std::size_t kLettresPrenomINSC = 10;
// Characters of the birth date (YYMMDD) and of the NIR that enter the hash.
inline constexpr std::size_t kCaracteresDateINSC = 6;
inline constexpr std::size_t kCaracteresNirINSC = 13;
// The first name is copied on at most this many characters before normalising.
inline constexpr std::size_t kPrenomCopieMax = 79;
// At most this many characters of the card's first-name field are taken.
inline constexpr std::size_t kPrenomCarteMax = 63;

// Normalises the first |n| bytes of |nom| in place: A-Z, 0-9 and space stay;
// the accented letters of code pages 437/850 and Windows-1252 become their
// base letter (U, E, A, I, O); any other byte has 32 subtracted (a-z become
// A-Z); what is then still not A-Z, 0-9 or space becomes a space. Bytes listed
// in |conserves| are also left as they are (the patient-definition form keeps
// "-", "_" and "."). True when no byte had to be blanked.
bool NormaliserNom(char* nom, std::size_t n, std::string_view conserves = {});
// The same over the whole string.
bool NormaliserNom(std::string* nom, std::string_view conserves = {});

// The NIR key of the number written in |chiffres|: 97 - (N mod 97), 1 to 97.
// A "2A"/"2a" (or "2B"/"2b") pair at the weights 10^7 and 10^6 (the 6th and
// 7th characters of a 13-character NIR) counts as 19 (18) at weight 10^6.
// Any other character counts as its byte value minus '0', as the system did;
// callers pass digits.
long CleModulo97(std::string_view chiffres);

// Computes the INS-C of |prenom| (at most kPrenomCopieMax bytes are taken),
// |date6| (YYMMDD) and |nir13|. 1 with *numero (20 digits, leading zeros kept)
// and *cle ("%2.2ld" of CleModulo97 over the 20 digits); 0 with both cleared
// when the date is not exactly 6 characters or the NIR not exactly 13.
int CalculerINSC(std::string_view prenom, std::string_view date6, std::string_view nir13,
                 std::string* numero, std::string* cle);

// Computes the INS-C of the beneficiary of rank |rang| (from 1) of the Vitale
// answer |carte| (groups 101 and 104): first name 104.3, date 104.12 from its
// third character, NIR 104.9 or, when the beneficiary has none and its
// quality 104.14 reads as 0, the insured person's 101.8 (occurrence |rang|
// when group 101 occurs at least twice, else the first). 1 with the values,
// 0 when no NIR or a wrong length.
int INSCBeneficiaire(int rang, std::string_view carte, std::string* numero, std::string* cle);

// Writes the INS-C of beneficiary |rang| into the exchange file |fichier|:
// section "Bénéficiaire_%d" (|section|) or "Bénéficiaire" (|section| 0), keys
// "Numéro_INSC" and "Clé_INSC"; with |nomsSimples| the names are
// "Beneficiaire_%d", "Beneficiaire", "Numero_INSC" and "Cle_INSC". Nothing is
// written when there is no identifier (the rest of the file is the caller's).
// 1 when both keys were written, 0 otherwise (no identifier or a failed write,
// *err then says which).
int EcrireINSCBeneficiaire(int rang, int section, bool nomsSimples, std::string_view fichier,
                           std::string_view carte, std::string* err = nullptr);

// The 20 digits of the selected beneficiary ("Rang" of section "Bénéficiaire"
// of the configuration, default 1) of |carte|: its own NIR 104.9, else the
// insured person's 101.8 whatever its quality. 20 with *sortie set, 0 with
// *sortie cleared when there is no identifier or |taille| (the room the caller
// has, NUL included) is 20 or less.
int LireINSCPatient(std::string_view carte, std::size_t taille, std::string* sortie);

// Writes LireINSCPatient's 20 digits under "Clé_patient_INSC" of section
// "Bénéficiaire" ("Cle_patient_INSC" / "Beneficiaire" with |nomsSimples|) of
// |fichier|. 1 when written, 0 when there is no identifier or the write failed.
int EcrireCleINSCPatient(bool nomsSimples, std::string_view fichier, std::string_view carte,
                         std::string* err = nullptr);

}  // namespace qv

#endif  // QUORVANE_CARDS_INSC_H_
