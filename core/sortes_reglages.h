// sortes_reglages.h - the kinds of setting, which the catalogue of
// core/reglages.h is made of and the readers of core/config.h read.
//
// Kept apart so that a catalogue of settings (reglages.h, installation.h)
// needs neither the readers nor the configuration file's state.
#ifndef QUORVANE_CORE_SORTES_REGLAGES_H_
#define QUORVANE_CORE_SORTES_REGLAGES_H_

#include <cstddef>
#include <string_view>

namespace qv {

// Paths are kept to this many characters, as the system's buffers held them.
inline constexpr std::size_t kCheminMax = 260;

// Every setting is one entry of the catalogue (core/reglages.h), of one of
// these kinds: its section, key, default and variant rule live in the entry
// and nowhere else. The readers re-read the file at each call.

// yes/no: first character upper-cased, "O" is yes. An empty or missing value
// gives the default: the value of |repli| when there is one, else |defaut|,
// reversed while variant switch |variante| is on.
struct ReglageOuiNon {
  std::string_view section;
  std::string_view cle;
  bool defaut = false;
  int variante = 0;                      // switch that reverses the default; 0: none
  const ReglageOuiNon* repli = nullptr;  // setting read in place of an unset one
};

enum class Reponse3 { Oui, Non, Demander };
// yes/no/ask: "O" yes, "N" no, anything else (default "R") ask.
struct ReglageOuiNonDemander {
  std::string_view section;
  std::string_view cle;
};

// non-empty: yes when the value is not empty.
struct ReglageNonVide {
  std::string_view section;
  std::string_view cle;
};

// integer: a missing or non-numeric value gives the value of |repli| when
// there is one, else |defaut|.
struct ReglageEntier {
  std::string_view section;
  std::string_view cle;
  int defaut = 0;
  const ReglageEntier* repli = nullptr;  // setting read in place of an unset one
};

// text N: the value cut to |taille| - 1 bytes; |defaut| when missing (an
// empty value stays empty).
struct ReglageTexte {
  std::string_view section;
  std::string_view cle;
  std::string_view defaut;
  std::size_t taille;
};

// text N of a family of keys: |prefixe| followed by a one-character code
// ("After_" and a result code).
struct ReglageTexteParCode {
  std::string_view section;
  std::string_view prefixe;
  std::string_view defaut;
  std::size_t taille;
};

// directory: a key of section "Répertoires", text of kCheminMax whose default
// is the module's folder followed by |sousDossier| ("": the folder itself).
// Read through RepertoireTravail, which applies the "#" and "~" rules;
// "Interface", "API", "APIConf" and "Archive" have defaults of their own.
struct ReglageRepertoire {
  std::string_view cle;
  std::string_view sousDossier;
};

}  // namespace qv

#endif  // QUORVANE_CORE_SORTES_REGLAGES_H_
