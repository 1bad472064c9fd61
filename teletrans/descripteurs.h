// descripteurs.h - the operations on lot and file descriptors that the
// sending, the returns and the history windows call.
//
// Each one resolves descriptors as numeros.h says (the global descriptor
// File.gil / File.gib included), skips a lot or an invoice whose descriptor
// does not exist, and does nothing when the folder is missing. Every write
// is one atomic replacement of one descriptor. Lot numbers and invoice
// numbers read from a descriptor's list name a file only once checked (three
// characters [0-9] or [A-Z]; nine digits).
#ifndef QUORVANE_TELETRANS_DESCRIPTEURS_H_
#define QUORVANE_TELETRANS_DESCRIPTEURS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/texte.h"

namespace qv {

using namespace plat::litteraux;

// The display marker that moves a note to the next tab stop of a history line.
inline constexpr std::string_view kMarqueInfo = "\xFF\x81\x60";

// The lot numbers of the file |fichier| ("CTER012"), from its descriptor.
std::vector<std::string> LotsDuFichier(std::string_view fichier);
// The invoice numbers of lot |lot|, from its descriptor.
std::vector<std::string> FacturesDuLot(std::string_view lot);

// key=value in the descriptor of every lot of the file.
void SSV_ItemUpdate_Lots(std::string_view fichier, std::string_view cle, std::string_view valeur);
// key=value (nothing: the key goes) in every invoice descriptor of the lot.
void ItemUpdate_FSE(std::string_view lot, std::string_view cle,
                    std::optional<std::string_view> valeur);
// The note into every invoice's Info: the Info kept up to its first "*"
// (cut 3 characters before it when that "*" is past position 2), a space,
// the note.
void InfoUpdate_FSE(std::string_view lot, std::string_view note);
// The Info after InfoUpdate_FSE (the rule above, for one text).
std::string InfoAvecNote(std::string_view info, std::string_view note);
// One record per invoice of the lot in the exchange file |nomFichier|.
void SSV_Touche_Factures_du_lot_str(std::string_view lot, std::string_view nomFichier, char code,
                                    std::string_view texte);

// Whether the lot or one of its invoices was already sent again.
bool LotReemis(std::string_view lot);
// Under the lot folder's lock: .lo_ replaces any .lot; then Dans, Envoi,
// Erreur of the lot and Envoi, Erreur of its invoices go.
bool ReactiverLot(std::string_view lot, std::string* err = nullptr);
// With Marque_acquitte: .lo_ -> .l__, and its file's .b_ -> .__.
void MarquerLotAcquitte(std::string_view lot);
void MarquerFichierAcquitte(std::string_view fichier);
// Each invoice .fs_ / .dr_ of the lot -> .f__ / .d__.
void FinaliserFacturesDuLot(std::string_view lot);
// .lo_ lots sent (Envoi set) and not acknowledged (Erreur empty).
int LotsEnAttenteArl();
// The names of the lots (extension |extension|, without it: "File0012") or
// files ("CTER012") of |dossier|, from the directory or, with
// Descripteur_global, from File.gil / File.gib.
std::vector<std::string> ListerLotsOuFichiers(std::string_view dossier, std::string_view extension);

// The lots of a file the network refused for good (unlock or persistent error).
// False when some lot could not be unlocked.
bool Deverrouille_LOTS(std::string_view fichier, std::string_view cause);
// Every lot of the file and its invoices in error.
void Deverrouille_FSE(std::string_view fichier, std::string_view texte);
// The lots of the file put on hold.
void SSV_Mise_en_attente_LOTS(std::string_view fichier, std::string_view cause);

}  // namespace qv

#endif  // QUORVANE_TELETRANS_DESCRIPTEURS_H_
