// compteur.h - the invoice counter: the last number used, the next one, and
// saving it.
//
// The last number is kept in four places written together: "Numero.rpf" (a
// profile file of the invoice folder, the one that is read), "Numerob.rpf"
// (its raw copy), the configuration key "Numero_FSE_" + the professional's
// identifier, and "Numero.rps" (read by the remote synchronisation).
//
// Guarantees:
// - Each file is replaced atomically: a crash leaves the old or the new one.
// - A number whose invoice has files in the folder (or in its bin folder) is
//   never given again, whatever the counter says: the next number passes over
//   it. Callers draw and use a number under the folder lock.
// - A save cut short by a crash between the four places does not block
//   invoicing: when the professional's key and "Numero.rpf" differ and the
//   invoice of the higher number is stored, that save is finished at the
//   next read (with a journal line); any other difference is refused.
// - With Verif_compteur_fichier, the digest of "Numero.rpf" is kept in the
//   user's settings folder of this machine (plat::dossierReglagesPoste), in
//   two steps (the digest to come, then the digest), so a crash between the
//   file and its digest is told from a file changed behind the module's back.
#ifndef QUORVANE_INVOICING_COMPTEUR_H_
#define QUORVANE_INVOICING_COMPTEUR_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/texte.h"

namespace qv {

using namespace plat::litteraux;

inline constexpr int64_t kNumeroMax = 999'999'999;
// In the Vitale-application context the invoice's first three digits are 999.
inline constexpr int64_t kNumeroMaxApplication = 998'999'999;
inline constexpr std::size_t kChiffresNumero = 9;
// Bytes before the nine digits in "Numero.rpf" and "Numerob.rpf".
inline constexpr std::string_view kEnteteCompteur = "[SESAM-Vitale]\r\nNumero_FSE=";

inline constexpr std::string_view kMessageErreurCompteur =
    "Erreur système sur le compteur de FSE"_w;

// The range of numbers, from the configuration.
struct BornesCompteur {
  int64_t depart = 0;        // "Numero_FSE_debut" as written (0 when unset)
  int64_t debut = 1;         // lowest number given
  int64_t fin = kNumeroMax;  // highest number given
};

// The bounds: debut is the start, or 1 when it is 0; fin is "Numero_FSE_fin",
// or kNumeroMax when empty, raised to at least debut + 9,998 and lowered to
// at most kNumeroMax. The unaccented keys win over the accented ones.
BornesCompteur LireBornesCompteur();

// The number after |dernier|: dernier + 1, or debut when that leaves the range.
int64_t NumeroSuivant(int64_t dernier, const BornesCompteur& b);

// Nine digits, zero-padded on the left.
std::string NumeroNeufChiffres(int64_t n);

// A number given as text ("123"), right-aligned over "000000000". False when
// it is empty, longer than nine characters or not all digits.
bool NumeroNormalise(std::string_view texte, std::string* numero);

// Reads the last number used for the invoice folder |dossier|. False with
// *err = kMessageErreurCompteur when a check refuses it (the extended journal
// and the incident report say why).
bool LireCompteur(std::string_view dossier, int64_t* dernier, std::string* err = nullptr);

// The first number after |dernier| that no file of the folder or of its bin
// folder carries ("File" + nine digits + any extension). False when the whole
// range is used.
bool NumeroLibre(std::string_view dossier, int64_t dernier, const BornesCompteur& b,
                 int64_t* numero, std::string* err = nullptr);

// Whether an invoice of that number has any file in the folder or its bin.
bool NumeroUtilise(std::string_view dossier, int64_t numero);

// Saves |numero| as the last number used, in the four places. With
// Verif_compteur the two counter files are read back. False with *err when a
// place could not be written or read back as written.
bool SauverCompteur(std::string_view dossier, int64_t numero, std::string* err = nullptr);

// Whether "Numerob.rpf" holds |numero|.
bool VerifierSauvegardeCompteur(std::string_view dossier, int64_t numero);

}  // namespace qv

#endif  // QUORVANE_INVOICING_COMPTEUR_H_
