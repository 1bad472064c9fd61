// lots.h - command 67 "Formater Lot": one lot of secured invoices per pass,
// formatted and signed by the library with the CPS card.
//
// A pass, under the folder locks of the invoice and lot folders, picks the
// invoices that share one grouping key (at most NBMAX_FSE_LOT and 1 MiB),
// draws the lot number, has the library format the lot, and stores it.
//
// Write order, so that a crash at any instruction never bills an invoice
// twice nor loses one, and a lot descriptor is either absent or whole:
//   1. the number is drawn and the counter committed (a crash leaves a gap);
//   2. the marker "En_cours.hix" names the lot and its invoices (until the
//      lot is stored it is the only trace of it);
//   3. the library formats the lot;
//   4. the .lot file appears whole (written aside, then linked; never over
//      an existing one), then the descriptor, whole, in one replacement;
//   5. each invoice gets its lot keys, then is set aside (.fse -> .fs_);
//   6. the records and the journal; the marker goes.
// A marker found at the next pass is acted on before anything else: a lot
// whose file and whole descriptor are there is finished (step 5 for the
// invoices still waiting); any other is undone (its file, if one appeared
// without its descriptor, goes), and its invoices, never set aside, wait
// for the next lot.
//
// Questions (neutralising an invoice that blocks the chain) are shown only
// outside a caller's interaction; in a caller's run they are recorded and
// answered "no", so nothing waits on a person.
#ifndef QUORVANE_TELETRANS_LOTS_H_
#define QUORVANE_TELETRANS_LOTS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/enchainement.h"
#include "platform/texte.h"
#include "teletrans/numeros.h"

namespace qv {

using namespace plat::litteraux;

inline constexpr std::string_view kNomMarqueLot = "En_cours.hix";
// The lot input buffer, and the widths of the padded grouping keys.
inline constexpr std::size_t kTailleEntreeLot = 1u << 20;
inline constexpr std::size_t kCleRegroupFSE = 40;
inline constexpr std::size_t kCleRegroupDRE = 71;
inline constexpr std::size_t kRegroupLotFSE = 30;
inline constexpr std::size_t kRegroupLotDRE = 64;

// ---- Texts --------------------------------------------------------------------------------

inline constexpr std::string_view kTitreFormatageLots = "Formatage des lots";
inline constexpr std::string_view kStatutFormatageLot = "Formatage lot en cours...";
inline constexpr std::string_view kStatutLotImpossible =
    "Formatage lot impossible, vérifiez et recommencez"_w;
inline constexpr std::string_view kStatutFinLots = "Fin du formatage des lots";
inline constexpr std::string_view kStatutErreurLot =
    "Erreur formatage lot, vérifiez et recommencez"_w;
inline constexpr std::string_view kStatutEnregistrementLot = "Enregistrement lot...";
inline constexpr std::string_view kStatutEcritureLotImpossible =
    "Ecriture lot impossible, vérifiez et recommencez"_w;
inline constexpr std::string_view kMessageEcritureLotImpossible = "Ecriture lot impossible";
inline constexpr std::string_view kStatutLotFormate = "Lot formaté"_w;
inline constexpr std::string_view kTitreReutilisation =
    "Erreur utilisateur en formatage de FSE/DRE";
inline constexpr std::string_view kTitreRepriseLot =
    "Détection d'une interruption intempestive d'un processus critique"_w;
inline constexpr std::string_view kMessageCentreIncomplet =
    "Paramétrage du Centre de Santé incomplet (Catégorie)"_w;
inline constexpr std::string_view kMessagePSCentreNonParametre =
    "PS en Centre de Santé non paramétré"_w;
inline constexpr std::string_view kTitreFormatageInterrompu = "Formatage des lots interrompu";
inline constexpr std::string_view kMessageCarteSubstituee = "Carte CPS substituée"_w;

// ---- Pieces -------------------------------------------------------------------------------

// The text cleaned to the transmission character set: A-Z, 0-9 and space
// stay; accented vowels (Windows-1252 or DOS 850) become their plain
// capital; any other byte has 32 subtracted; what is still not allowed
// becomes a space.
std::string NettoyerTransmission(std::string_view texte);

// The group of a health centre's lot input, and its three values: from
// "CS.par" of the module's folder, section "Centre" (keys Catégorie or
// Categorie, Statut_juridique, Mode_fixation_tarifs), each overridden by a
// non-empty value of the same key in the section of the centre's number
// ("PS"/"Numéro" of the settings).
inline constexpr uint16_t kGroupeCentreLot = 15;
struct CentreLot {
  std::string categorie, statut, modeTarifs;
};
CentreLot LireCentreLot();

// The series of lots of one run of command 67.
enum class Serie { Premier, Milieu, Dernier, Unique };
// Bit 0 first or single, bit 1 last or single, bit 2 unless "COM"/"Type" is
// "X": 5, 4, 6, 7 (1, 0, 2, 3).
int IndicateurSerie(Serie s, bool comX);
// Once the invoices are scanned: with nothing left over, first becomes
// single and middle becomes last.
Serie SerieApresSelection(Serie s, std::size_t reste);
// After a lot: first becomes middle; last and single become first.
Serie SerieApresLot(Serie s);
// The state kept between the passes of one run (first when none ran).
Serie SerieCourante();

// The library's lot formatting: the cardholder code and the input buffer
// in, the output buffer out. Tests install a fake; empty restores the
// library call.
using FormateurLot =
    std::function<uint16_t(std::string_view code, std::string_view entree, std::string* sortie)>;
void FixerFormateurLot(FormateurLot f);
// The card read again to check, in a health centre, that the card that
// signs is the one read: the cardholder code in, the CPS image out. Tests
// install a fake; empty restores the library call.
using RelecteurCps = std::function<uint16_t(std::string_view code, std::string* image)>;
void FixerRelecteurCps(RelecteurCps f);

// Appends to the exchange file |nomFichier| the record: the date of the day,
// |numero| (a lot or an invoice), |code|, and |texte| when not empty, joined
// by "," and ended by CR LF, in one write. False with *err.
bool AjouterEnregistrement(std::string_view nomFichier, std::string_view numero, char code,
                           std::string_view texte, std::string* err = nullptr);

// Appends a record to Lots.par (Export_Lots) for lot |numero|: |lettreFSE|
// for a lot of FSE, the next letter for a lot of DRE ("F" -> "G").
void NoterLot(std::string_view numero, char lettreFSE, std::string_view texte);
// The same to FSE.par (Export_FSE) for each invoice of |factures|.
void NoterFactures(const std::vector<std::string>& factures, GenreLot genre, char lettreFSE,
                   std::string_view texte);

// The invoice numbers of a "+"-joined list (empty items dropped).
std::vector<std::string> DecouperListe(std::string_view liste);
// The numbers joined by "+".
std::string ListeJointe(const std::vector<std::string>& numeros);

// ---- The pass -----------------------------------------------------------------------------

// What the marker of an interrupted lot led to.
enum class Reprise {
  Aucune,     // no marker
  Terminee,   // the lot was stored: its invoices are all set aside now
  Defaite,    // the lot was never stored: it is removed, its invoices wait
  Illisible,  // a marker that names no valid lot: removed, journalled
};
// Acts on "En_cours.hix" of |lots|; *lot gets the lot number it named.
Reprise ReprendreLotInterrompu(const std::string& factures, const std::string& lots,
                               std::string* lot = nullptr);

enum class IssueLot {
  Formate,  // a lot was made
  Rien,     // nothing is left
  Echec,    // the pass failed (reported)
};
// One pass of command 67. *lot gets the number of the lot made.
IssueLot PasseFormaterLot(std::string* lot = nullptr);

// Command 67, one unit.
Unite TravailFormaterLot(plat::HWND fenetre, int commande);

// Forgets the series and the installed formatter and reader (tests start
// clean with it).
void ReinitialiserLots();

}  // namespace qv

#endif  // QUORVANE_TELETRANS_LOTS_H_
