// entretien.h - what the history does to a stored invoice: delete it or one
// of its parts, move it to or from the bin folder, give it back its unsent
// state, analyse it; and the invoices unloaded from a portable terminal.
//
// Each operation keeps the descriptor the source of truth: keys are changed
// in one atomic write before the files they speak of are renamed or removed,
// so a crash leaves an invoice that a second run of the same operation
// finishes, never one that could be sent twice. The folder cache is brought up
// to date by the operation itself.
#ifndef QUORVANE_INVOICING_ENTRETIEN_H_
#define QUORVANE_INVOICING_ENTRETIEN_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/texte.h"

namespace qv {

using namespace plat::litteraux;

inline constexpr std::string_view kMessageDestructionImpossible =
    "Impossible de détruire cette FSE/DRE"_w;
inline constexpr std::string_view kTitreDestructionImpossible = "FSE/DRE inaccessible";

// What to delete: the whole invoice or one part.
enum class GenreDestruction { Facture, FSE, DRE };

// Deletes under the folder lock. True when done; false when refused (a part
// already re-emitted, an invoice held by a portable terminal, other files of
// the number left) or when a file could not be changed (*err).
bool DetruireFacture(std::string_view dossier, std::string_view numero, GenreDestruction genre,
                     std::string* err = nullptr);

// Moving to the bin folder (the folder's path + "bak"), or back from it when
// |dossier| is the bin. 0 done; 1 refused (the invoice is in a lot, or the
// destination already holds that number); 2 no such invoice.
int DeplacerFacture(std::string_view dossier, std::string_view numero, std::string* err = nullptr);

// Gives the invoice back its unsent state under the folder lock: the files
// set aside in a lot take their names back, and the lot, sending,
// acknowledgement and payment keys go. False with *err on failure.
bool DeverrouillerFacture(std::string_view dossier, std::string_view numero,
                          std::string* err = nullptr);

// Bits of AnalyserFacture.
inline constexpr int kAnalyseDate = 1;  // "Date" is not 12 characters
inline constexpr int kAnalyseLot = 2;   // the lot named does not list the invoice

// Checks one invoice; with |afficher| each anomaly is shown.
int AnalyserFacture(std::string_view dossier, std::string_view numero, bool afficher);

// Checks every invoice of the folder and shows the list of those in error
// (or that there is none). Returns the numbers in error.
std::vector<std::string> AnalyserDossier(std::string_view dossier);

// One FSE read from a portable terminal.
struct FSETerminal {
  std::string numero;  // nine digits
  std::string numPS;
  std::string octets;
  bool marqueeX = false;    // set when the FSE was set aside as a false duplicate
  bool abandonnee = false;  // set when the FSE was dropped as already stored
};

// Writes the FSE into the folder (or, as a false duplicate, into the bin).
// False with *err when a file could not be written.
bool DechargerFSETerminal(std::string_view dossier, std::string_view terminal, FSETerminal* fse,
                          std::string* err = nullptr);

}  // namespace qv

#endif  // QUORVANE_INVOICING_ENTRETIEN_H_
