// evenements.h - event lines and the "Output.par" listing.
//
// Event files ("FSE.par", "Lots.par") only grow: one line per event that the
// calling program reads by splitting on ",". "Output.par" is the plain-text
// listing written instead of a result window when the listing is captured.
//
// Guarantees: each line or listing is appended in one write, so a reader never
// sees half of it; a "," or a line break inside a text never corrupts the
// line: commas inside a field become ";" and line breaks become "\" (the
// exchange files' one-line rule), so every line keeps its field count.
#ifndef QUORVANE_EXCHANGE_EVENEMENTS_H_
#define QUORVANE_EXCHANGE_EVENEMENTS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/texte.h"

namespace qv {

using namespace plat::litteraux;

// Default title of an Output.par listing ("Décodage des ARL").
inline constexpr std::string_view kTitreOutputDefaut = "Décodage des ARL"_w;

// A text made fit for one field of an event line: "," -> ";", CR and LF -> "\".
std::string ChampEvenement(std::string_view texte);

// The event line (without its CR LF): |date|, |lettre|, |texte| and, when
// given, |message|, separated by ",", each text through ChampEvenement.
std::string LigneEvenement(std::string_view date, char lettre, std::string_view texte,
                           std::optional<std::string_view> message);

// Appends the event line dated DateDuJour() (YYYYMMDD) and CR LF
// to |fichier| (a full path), in one write. False with *err on failure.
[[nodiscard]] bool AjouterEvenement(std::string_view fichier, char lettre, std::string_view texte,
                                    std::optional<std::string_view> message = std::nullopt,
                                    std::string* err = nullptr);

// Full path of "Output.par" in the interface directory.
std::string CheminOutput();

// Appends a listing to Output.par in one write: "* " |titre| " :" then one line
// per entry, each line ending with LF (|titre| empty: kTitreOutputDefaut).
// Entries are written as given (display markers removed by the caller).
[[nodiscard]] bool AjouterOutput(std::string_view titre, const std::vector<std::string>& lignes,
                                 std::string* err = nullptr);

}  // namespace qv

#endif  // QUORVANE_EXCHANGE_EVENEMENTS_H_
