// choix_kit.h - the choice of the transmission kit (command 26) and the
// professional's mailbox in the kit's own files (command 27).
//
// Three kits are known, each a program of the kits' folder named by its
// settings key; the active one is Application_télétransmission. Switching
// kits is refused while lots sent wait for their acknowledgement, since the
// new kit would never fetch them. The mailbox passwords are written only to
// the kit's files, which are created and kept private (0600), and never go to
// a trace or a journal.
#ifndef QUORVANE_TELETRANS_CHOIX_KIT_H_
#define QUORVANE_TELETRANS_CHOIX_KIT_H_

#include <string>
#include <string_view>
#include <vector>

#include "dispatch/commandes.h"
#include "platform/courrier.h"
#include "platform/texte.h"

namespace qv {

using namespace plat::litteraux;

inline constexpr std::string_view kTitreChoixKit = "Choisir le kit de télétransmission"_w;
inline constexpr std::string_view kTitreBalInternet = "Paramétrage BAL FSE de télétransmission"_w;
inline constexpr std::string_view kTitreBalOrange = "Paramétrage BAL FSE Orange(Wanadoo) Santé"_w;

// Identifiers of the dialogs' fields.
inline constexpr int kIdTextesKit = 300;
inline constexpr int kIdCasesKit = 330;
inline constexpr int kIdEntiersKit = 350;

enum class GenreKit { Cegetel = 0, Orange = 1, Internet = 2, Aucun = 3 };

// The Windows-style path of kit |k|: the program folder + its settings key.
std::string CheminDuKit(GenreKit k);
// The active kit, by its path (without regard to case); Aucun when it is
// none of the three.
GenreKit KitCourant();
// Whether the program of kit |k| is installed.
bool KitDisponible(GenreKit k);
// Every file that belongs to a kit rather than to the exchange with the
// caller: each kit's program (with and without ".exe"), its settings file,
// the active kit's own, and the mailbox files. Absolute paths.
std::vector<std::string> FichiersDesKits();

// Steps of a switch to kit |choisi| (nothing when it is the current one):
// the question, the refusal while lots wait for their acknowledgement, then
// Application_télétransmission and the kit's file number copied. False when
// the switch was cancelled or refused.
bool BasculerKit(GenreKit choisi);

// Writes |cles| to |section| of kit file |chemin| in one atomic write; the
// file is created, or made again, mode 0600. False with *err.
bool EcrireFichierKit(const std::string& chemin, std::string_view section,
                      const std::vector<std::pair<std::string, std::string>>& cles,
                      const std::vector<std::string>& retirees, std::string* err);

// The mailbox dialogs; true when accepted and written.
bool DialogueBalInternet();
bool DialogueBalOrange();

// The professional's mailbox address as the current kit knows it; empty for
// an unknown kit.
std::string AdresseBalPS();

// The SMTP account the current kit holds for the professional (server,
// account, port and secured channel); an empty server when none.
plat::CompteCourrier CompteSmtpDuKit();

// Commands 26 and 27.
void CommandeChoisirKit(plat::HWND fenetre, int commande);
void CommandeParametrerBal(plat::HWND fenetre, int commande);

std::vector<LigneCommande> CommandesKit();

}  // namespace qv

#endif  // QUORVANE_TELETRANS_CHOIX_KIT_H_
