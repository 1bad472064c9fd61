// formulaire_fse.cc - the FSE parameters form.
#include "invoicing/formulaire_fse.h"

#include <string>

#include "dialogs/controleur.h"
#include "dialogs/dialogue.h"

namespace qv {

namespace {

// Nature codes of the list entries.
constexpr std::string_view kCodesNature[] = {"10", "30", "41"};

constexpr std::string_view kTextesCases[kNombreCasesFSE] = {
    " Accident",
    " Tiers-Payant A.M.O.",
    " Facturation A.M.C.",
    " Tiers-Payant A.M.C.",
    " CMU",
    " SNCF - TP intégral"_w,
    " Victimes d'attentat",
    " Soins Médicaux Gratuits (article L115)"_w,
    " Acte(s) en série"_w,
};

std::string LireTexte(int i) {
  std::string v;
  SSVDlgBox_TexteLire(i, &v, TailleTamponTexte());
  return v;
}

void LigneTexte(int i, std::string_view libelle, const std::string& valeur, int y,
                std::size_t max) {
  SSVDlgBox_Label(i, libelle);
  SSVDlgBox_LabelRect(i, 10, y + 2, 90, 10);
  SSVDlgBox_Texte(i, valeur);
  SSVDlgBox_TexteMax(i, max);
  SSVDlgBox_TexteRect(i, 105, y, 80, 12, 0);
}

}  // namespace

bool FormulaireParametresFSE(ParametresFSE* p) {
  SSVDlgBox_Reinitialiser();
  SSVDlgBox_Titre(kTitreFormulaireFSE);
  SSVDlgBox_Taille(300, 230);
  SSVDlgBox_Labels(5);
  SSVDlgBox_Textes(5, kIdTextesFSE);
  SSVDlgBox_Label(0, "Type d'assurance");
  SSVDlgBox_LabelRect(0, 10, 10, 90, 10);
  std::string liste;
  int choisi = 0;
  for (std::size_t k = 0; k < std::size(kNaturesFSE); ++k) {
    if (k) liste += '$';
    liste += kNaturesFSE[k];
    if (p->nature == kCodesNature[k]) choisi = static_cast<int>(k);
  }
  SSVDlgBox_TexteListe(0, liste);
  SSVDlgBox_TexteListeBascule(0);
  SSVDlgBox_Texte(0, kNaturesFSE[static_cast<std::size_t>(choisi)]);
  SSVDlgBox_TexteRect(0, 105, 8, 120, 36, 0);
  SSVDlgBox_TexteObligatoire(0, true);
  LigneTexte(1, "Date", p->date, 50, 10);
  LigneTexte(2, "Numéro AT"_w, p->numeroAT, 66, 9);
  LigneTexte(3, "Clé numéro AT"_w, p->cleAT, 82, 1);
  LigneTexte(4, "Organisme AT", p->organismeAT, 98, 9);
  const bool etats[kNombreCasesFSE] = {p->accident, p->tpAMO,         p->facturationAMC,
                                       p->tpAMC,    p->cmu,           p->sncf,
                                       p->attentat, p->soinsGratuits, p->serie};
  SSVDlgBox_Cases(kNombreCasesFSE, kIdCasesFSE);
  for (int k = 0; k < kNombreCasesFSE; ++k) {
    SSVDlgBox_CaseRect(k, kTextesCases[k], 10 + (k % 2) * 145, 116 + (k / 2) * 13, 140, 10, 1);
    SSVDlgBox_Case(k, etats[k] ? 1 : 0);
  }
  if (SSVDlgBox_Executer(kTitreFormulaireFSE) != kDialogueAccepte) return false;

  const std::string nature = LireTexte(0);
  for (std::size_t k = 0; k < std::size(kNaturesFSE); ++k) {
    // Sickness keeps the list's own code (10 or 13).
    if (nature == kNaturesFSE[k] && !(k == 0 && p->nature == "13"))
      p->nature = std::string(kCodesNature[k]);
  }
  p->date = LireTexte(1);
  p->numeroAT = LireTexte(2);
  p->cleAT = LireTexte(3);
  p->organismeAT = LireTexte(4);
  auto coche = [](int k) { return SSVDlgBox_CaseLire(k) != 0; };
  p->accident = coche(kCaseAccident);
  p->tpAMO = coche(kCaseTPAMO);
  p->facturationAMC = coche(kCaseFacturationAMC);
  p->tpAMC = coche(kCaseTPAMC);
  p->cmu = coche(kCaseCMU);
  p->sncf = coche(kCaseSNCF);
  p->attentat = coche(kCaseAttentat);
  p->soinsGratuits = coche(kCaseSoinsGratuits);
  p->serie = coche(kCaseSerie);
  return true;
}

}  // namespace qv
