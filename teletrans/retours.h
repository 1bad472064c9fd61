// retours.h - what the network sends back, as the kit leaves it in the
// reception folder: acknowledgements (arl.h), NOEMIE files (noemie.h), the
// kit's notices "Avis" and service messages "Service"; and the pieces they
// share: the register of applied files, setting a file aside, the message
// window.
//
// A return is applied once. The register "Retours.emp" of the reception
// folder holds the SHA-256 of every acknowledgement and NOEMIE file applied
// (of a NOEMIE file's records, not of its bytes), one per line; a file whose digest is there is set
// aside with a journal line and never applied again (the same file received twice). A file is set
// aside (last character of its extension replaced by "_") only after it was
// applied and its digest recorded, so a crash at any point leaves it waiting,
// and the next pass finishes it: each application is written so that what
// was done is not done again (arl.h, noemie.h).
//
// The kit's call-back does its part with them (rappel_retours.h).
#ifndef QUORVANE_TELETRANS_RETOURS_H_
#define QUORVANE_TELETRANS_RETOURS_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/texte.h"

namespace qv {

using namespace plat::litteraux;

// ---- Shared pieces ------------------------------------------------------------------------

// Whether the reception folder holds an acknowledgement waiting.
bool ArlEnAttente();

inline constexpr std::string_view kNomRegistreRetours = "Retours.emp";
// At most this many names are looked at for the next file of a pass.
inline constexpr std::size_t kFichiersRetourVus = 64;

// The reception folder ("Répertoires"/"Réception").
std::string DossierReception();
// The first |motif| file of the reception folder among the first
// kFichiersRetourVus names; "" when none. *restants gets how many there are.
std::string PremierFichierRetour(std::string_view motif, std::size_t* restants = nullptr);

// Whether |empreinte| (SHA-256, hexadecimal) is in the register.
bool RetourDejaApplique(std::string_view empreinte);
// Adds it (one atomic replacement of the register). False with *err.
bool NoterRetourApplique(std::string_view empreinte, std::string* err);

// |nom| of the reception folder set aside: the last character of its
// extension becomes "_", or the extension becomes |extension| when given.
// An existing file of the new name first gets a name built from today's date
// (never overwritten). False with *err.
bool MettreDeCote(std::string_view nom, std::string_view extension, std::string* err);

// Whether a caller's interaction runs (questions are then recorded, not shown).
bool RetourPourAppelant();

// The message window: the lines (with display markers) under |titre|, shown
// when the setting "Fenêtre"/|cle| ("ARL" or "RSP") is "S" and the outputs are
// not captured; else appended to Output.par without their markers.
void MontrerRetours(std::string_view cle, std::string_view titre,
                    const std::vector<std::string>& lignes);

// YYYYMMDDhhmm now, the date from Date_du_jour when set.
std::string MaintenantRetours();
// Minutes from |debut| to |fin| (both YYYYMMDDhhmm); false when either is not
// a date and time.
bool MinutesEntre(std::string_view debut, std::string_view fin, long long* minutes);

// |liste| cut at any of |separateurs|; an empty list gives no item.
std::vector<std::string> DecouperRetour(std::string_view liste, std::string_view separateurs);

}  // namespace qv

#endif  // QUORVANE_TELETRANS_RETOURS_H_
