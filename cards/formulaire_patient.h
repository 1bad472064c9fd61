// formulaire_patient.h - the form "Définition d'un patient" of the Vitale
// commands: the beneficiary, the insured person when another one, and the
// medico-administrative data, all kept as the texts the form shows.
//
// The form only shows and reads back; the command validates the answers and
// writes them.
#ifndef QUORVANE_CARDS_FORMULAIRE_PATIENT_H_
#define QUORVANE_CARDS_FORMULAIRE_PATIENT_H_

#include <string>

#include "exchange/echange.h"

namespace qv {

// The quality and régime codes the form's lists offer, in their order.
inline constexpr const char* kCodesQualite[] = {"00", "01", "02", "03", "04",
                                                "05", "06", "08", "09"};
inline constexpr const char* kCodesRegime[] = {"01", "02", "03", "04", "05", "06", "07", "08",
                                               "10", "12", "13", "14", "15", "16", "17", "80",
                                               "90", "91", "92", "93", "94", "95", "96", "99"};

// A one-digit code on two digits ("1" -> "01"); other codes unchanged.
std::string Cle2(std::string s);

// The fields of the form, as texts.
struct SaisiePatient {
  std::string nom, prenom, naissance, rang, qualite;  // beneficiary (qualite: code)
  std::string numIndiv, cleIndiv;
  std::string aNom, aPrenom, aNaissance, aRang;  // insured person when another one
  std::string numero, cle, regime, caisse, centre, couverture;
  OuiNonEchange alsace = OuiNonEchange::Non;
};

// Runs the form pre-filled with |s|; the answers replace it. False when cancelled.
bool FormulairePatient(SaisiePatient* s);

}  // namespace qv

#endif  // QUORVANE_CARDS_FORMULAIRE_PATIENT_H_
