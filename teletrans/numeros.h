// numeros.h - the names and numbers of lots and transmission files, their
// descriptors, and the counters that give the numbers.
//
// A lot number is three characters: "001" to "999" for a lot of FSE, "AAA"
// to "ZZZ" (base 26, AAA = 1) for a lot of DRE. A transmission file is named
// <TT>ER<nnn>. The lot counters live in "Numero.rpl" of the lot folder (one
// key per kind, with a raw 35-byte shadow "Numerob.rpl" / "Numeroc.rpl"),
// the file counter in "Numero.rpb" of the file folder.
//
// Guarantees:
// - A number read from outside data (a marker, a descriptor's list, a file
//   name) names a file only once NumeroLotValide accepted it: exactly three
//   characters, all digits or all capital letters.
// - Each counter file is replaced atomically; a commit is read back by its
//   key (the lot counter file holds both kinds), never at a byte offset.
// - A number is drawn and committed under the folder lock before its lot or
//   file is written, so a crash can leave a gap, never a number given twice;
//   a number whose previous lot or file is still pending is refused.
#ifndef QUORVANE_TELETRANS_NUMEROS_H_
#define QUORVANE_TELETRANS_NUMEROS_H_

#include <string>
#include <string_view>

#include "platform/texte.h"

namespace qv {

using namespace plat::litteraux;

// The two kinds of lot (and of transmission file).
enum class GenreLot { FSE, DRE };

inline constexpr int kLotsFSEMax = 999;
inline constexpr int kLotsDREMax = 26 * 26 * 26;  // "ZZZ"
inline constexpr int kFichiersMax = 999;

inline constexpr std::string_view kNomCompteurLots = "Numero.rpl";
inline constexpr std::string_view kNomOmbreLotsFSE = "Numerob.rpl";
inline constexpr std::string_view kNomOmbreLotsDRE = "Numeroc.rpl";
inline constexpr std::string_view kNomCompteurFichiers = "Numero.rpb";
inline constexpr std::string_view kCleCompteurLotsFSE = "Numero_Lots_FSE";
inline constexpr std::string_view kCleCompteurLotsDRE = "Numero_Lots_DRE";
inline constexpr std::string_view kCleCompteurFichiers = "Numero_B2";
inline constexpr std::string_view kSectionCompteurs = "SESAM-Vitale";

// ---- Numbers ------------------------------------------------------------------------------

// Exactly three characters, all of [0-9] or all of [A-Z].
bool NumeroLotValide(std::string_view numero);
// A lot number that begins with A-Z is a lot of DRE.
GenreLot GenreDuNumero(std::string_view numero);
// The part a lot number names: "DRE" or "FSE", the suffix of its invoices' keys.
std::string PartieDuLot(std::string_view lot);
// 1 -> "AAA", 26 -> "AAZ", 27 -> "ABA", 17576 -> "ZZZ". "" outside 1-17576.
std::string LettresLot(int valeur);
// The inverse of LettresLot; 0 for anything but three capital letters.
int ValeurLettres(std::string_view lettres);
// The text of |valeur| for the kind: three digits or three letters.
std::string TexteNumeroLot(GenreLot genre, int valeur);
// The value of a lot number of the kind; 0 when it is not one.
int ValeurNumeroLot(GenreLot genre, std::string_view numero);

// ---- Names and paths ----------------------------------------------------------------------

// "File0" + the lot number: "File0012", "File0ABC".
std::string NomLot(std::string_view numero);
// <dossier>/File0<numero>.<extension>.
std::string CheminLot(std::string_view dossier, std::string_view numero,
                      std::string_view extension);
// Type (two characters) + "ER" + the file number: "CTER012".
std::string NomFichierTransmission(std::string_view type, std::string_view numero);
// The number of a transmission file's name (characters 5 to 7); false when
// the name is not <TT>ER<nnn> with three digits.
bool NumeroDuFichier(std::string_view nom, std::string* numero);

// The descriptor of a lot or file data file: its extension (after the last
// "." among the last four characters) replaced by |extension| ("hil" or
// "hib"). With Descripteur_global on and no such file, "File.gil" /
// "File.gib" of the same folder.
std::string CheminDescripteurLot(std::string_view cheminDonnees, std::string_view extension);

// ---- Ranges and counters --------------------------------------------------------------------

struct BornesNumeros {
  int debut = 1;
  int fin = kLotsFSEMax;
};

// The range of lot numbers of the kind: FSE start default 1 (0 read as 1),
// end raised to start + 98 and capped at 999; DRE start default AAA, end
// raised to start + 1756 and capped at 17576.
BornesNumeros BornesLots(GenreLot genre);
// The range of file numbers, as for FSE lots.
BornesNumeros BornesFichiers();
// last + 1, or the start when that leaves the range.
int NumeroSuivant(int dernier, const BornesNumeros& b);

// The last lot number used of the kind (Numero.rpl of the lot folder, or the
// configuration when that file is missing; start - 1 when unset).
int DernierLot(std::string_view dossierLots, GenreLot genre);
// The last file number used (Numero.rpb of the file folder).
int DernierFichier(std::string_view dossierFichiers);

// The raw shadow of the lot counter: "[SESAM-Vitale]\r\nNumero_Lots_FSE="
// (or _DRE) and the three characters, no line end.
std::string ContenuOmbre(GenreLot genre, std::string_view numero);

// Commits |numero| as the last lot of the kind: Numero.rpl (its key only),
// the shadow, and the configuration key Numero_Lots_<kind>_<identifier>.
// With Verif_compteur the key and the shadow are read back; a mismatch is
// reported (journal and incident) and the commit fails. False with *err.
bool ValiderCompteurLot(std::string_view dossierLots, GenreLot genre, std::string_view numero,
                        std::string* err = nullptr);
// Commits |numero| as the last file number, read back by its key.
bool ValiderCompteurFichier(std::string_view dossierFichiers, std::string_view numero,
                            std::string* err = nullptr);

// Why a lot number cannot be drawn again; empty when it can. The texts are
// the endings of "Lot <n>...": " existant et non encore formaté" (its .lot is
// there), " existant et n'ayant pas encore été envoyé", " existant, envoyé
// mais n'ayant pas reçu d'ARL".
std::string RefusReutilisationLot(std::string_view dossierLots, std::string_view numero);
// The same for a file number (any destination type): its ".b2" is there, or
// its descriptor says it was never sent, or that a lot it holds has no
// acknowledgement yet (no "Erreur" in the lot's descriptor).
std::string RefusReutilisationFichier(std::string_view dossierFichiers,
                                      std::string_view dossierLots, std::string_view numero);

inline constexpr std::string_view kLotNonFormate = " existant et non encore formaté"_w;
inline constexpr std::string_view kLotNonEnvoye = " existant et n'ayant pas encore été envoyé"_w;
inline constexpr std::string_view kLotSansArl = " existant, envoyé mais n'ayant pas reçu d'ARL"_w;

}  // namespace qv

#endif  // QUORVANE_TELETRANS_NUMEROS_H_
