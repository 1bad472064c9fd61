// formulaires_cps.h - the dialogs of the CPS commands: the one-list choice
// (holder, situation), the situation number of an auxiliary card and the
// form "Définition d'un praticien". The PIN dialog DemanderCodePorteur,
// declared in cps.h for its callers, lives in formulaires_cps.cc too.
//
// The forms only show and read back; the commands validate and write.
#ifndef QUORVANE_CARDS_FORMULAIRES_CPS_H_
#define QUORVANE_CARDS_FORMULAIRES_CPS_H_

#include <string>
#include <string_view>
#include <vector>

#include "cards/cps.h"

namespace qv {

// Runs the one-list dialog |titre| over |elements| with |preselection|
// selected; the chosen index, or -1 when cancelled or captured.
int ChoisirDansListe(std::string_view titre, const std::vector<std::string>& elements,
                     int preselection);

// The dialog "SituationPS" asking the situation number of an auxiliary card
// (1 offered); the typed number in *rang. False when cancelled or captured.
bool FormulaireSituationPS(int* rang);

// The data-entry form "Définition d'un praticien" over |d|; |d| takes the
// answers only once they pass ValiderDefinitionPS. False when cancelled or
// captured.
bool FormulairePraticien(DefinitionPS* d);

}  // namespace qv

#endif  // QUORVANE_CARDS_FORMULAIRES_CPS_H_
