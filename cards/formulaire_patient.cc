// formulaire_patient.cc - the form "Définition d'un patient".
#include "cards/formulaire_patient.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "cards/dates_carte.h"
#include "cards/patient.h"
#include "dialogs/controleur.h"
#include "dialogs/dialogue.h"
#include "platform/texte.h"

namespace qv {

// Pads a one-character code with a leading "0" so that a stored régime such as "1" matches the
// two-digit entry "01" of kCodesRegime when the form looks up its label.
std::string Cle2(std::string s) {
  if (s.size() == 1) s.insert(0, "0");
  return s;
}

namespace {

// The label of a code of |table|, the code itself when the table has none.
std::string LibelleOuCode(std::string_view table, std::string_view code) {
  std::string l = LibelleTable(table, code);
  return l.empty() ? std::string(code) : l;
}

// Turns a stored date text into the YYYYMMDD number the date control takes, using DateAaaammjj; a
// text that function rejects (empty result) gives 0.
long DateDialogue(std::string_view jjmmaa) {
  std::string d = DateAaaammjj(jjmmaa);
  return d.empty() ? 0 : std::stol(d);
}

// Reverses DateDialogue: a YYYYMMDD number splits into day = value % 100, month = value / 100 %
// 100 and year = value / 10000, printed as DD/MM/YYYY; zero or negative gives an empty text.
std::string DateDepuisDialogue(long aaaammjj) {
  if (aaaammjj <= 0) return {};
  char b[48];
  std::snprintf(b, sizeof b, "%02ld/%02ld/%04ld", aaaammjj % 100, aaaammjj / 100 % 100,
                aaaammjj / 10000);
  return b;
}

// Only an all-digit text of at most 9 characters is converted, so the value stays at or below
// 999999999 and std::stol cannot overflow; any other text gives 0.
long Entier(const std::string& s) {
  return plat::queDesChiffres(s) && s.size() <= 9 ? std::stol(s) : 0;
}

}  // namespace

// Lays the controls out by index, runs the dialog, and only on result 1 copies every control back
// into *s; any other result leaves *s as it was.
bool FormulairePatient(SaisiePatient* s) {
  const std::string titre = plat::chaine("Définition d'un patient"_w);
  std::string qualites, regimes;
  // Each code's label, or the code when it has none, joined with "+" into the choice string that
  // SSVDlgBox_TexteListe takes.
  for (const char* c : kCodesQualite)
    qualites += (qualites.empty() ? "" : "+") + LibelleOuCode("Qualite", c);
  for (const char* c : kCodesRegime)
    regimes += (regimes.empty() ? "" : "+") + LibelleOuCode("Regimes", c);
  SSVDlgBox_Reinitialiser();
  SSVDlgBox_Titre(titre);
  SSVDlgBox_Taille(300, 250);
  SSVDlgBox_Labels(3);
  SSVDlgBox_Label(0, "Bénéficiaire :"_w);
  SSVDlgBox_LabelRect(0, 5, 5, 290, 80);
  SSVDlgBox_LabelGenre(0, -1);
  SSVDlgBox_Label(1, "Assuré (si différent du bénéficiaire) :"_w);
  SSVDlgBox_LabelRect(1, 5, 88, 290, 50);
  SSVDlgBox_LabelGenre(1, -1);
  SSVDlgBox_Label(2, "Renseignements médico-administratifs :"_w);
  SSVDlgBox_LabelRect(2, 5, 141, 290, 80);
  SSVDlgBox_LabelGenre(2, -1);
  // Texts 100-111, dates 200-205, integers 300-302, the box 400.
  SSVDlgBox_Textes(12, 100);
  // Slots 2 and 9 are null because they hold the quality and régime choices, which are filled from
  // the lists below; this order must stay the same as sorties further down.
  const std::string* textes[] = {&s->nom,      &s->prenom, nullptr,     &s->numIndiv,
                                 &s->cleIndiv, &s->aNom,   &s->aPrenom, &s->numero,
                                 &s->cle,      nullptr,    &s->caisse,  &s->centre};
  for (int i = 0; i < 12; ++i) {
    if (textes[i]) SSVDlgBox_Texte(i, *textes[i]);
    // Even indices go to x 10 and odd ones to x 150, one row every 17 units; the last argument
    // puts fields 0-4 in frame 1, 5-6 in frame 2 and the rest in frame 3. Example: i = 5 gives x
    // 150, y 100, frame 2.
    SSVDlgBox_TexteRect(i, 10 + (i % 2) * 140, 15 + i * 17, 130, 12, i < 5 ? 1 : i < 7 ? 2 : 3);
  }
  SSVDlgBox_TexteListe(2, qualites);
  // With no stored quality the field shows "Erreur" instead of a label.
  SSVDlgBox_Texte(
      2, s->qualite.empty() ? std::string("Erreur") : LibelleOuCode("Qualite", s->qualite));
  SSVDlgBox_TexteListe(9, regimes);
  SSVDlgBox_Texte(9, LibelleOuCode("Regimes", Cle2(s->regime)));
  SSVDlgBox_TexteObligatoire(0, true);
  SSVDlgBox_TexteObligatoire(1, true);
  // Length limits: individual key (4) and key (8) take 2 characters, caisse (10) takes 3, centre
  // (11) takes 4.
  SSVDlgBox_TexteMax(4, 2);
  SSVDlgBox_TexteMax(8, 2);
  SSVDlgBox_TexteMax(10, 3);
  SSVDlgBox_TexteMax(11, 4);
  SSVDlgBox_Dates(2, 200);
  SSVDlgBox_Date(0, DateDialogue(s->naissance), kGenrePositif);
  SSVDlgBox_DateRect(0, 10, 60, 80, 12, 1);
  SSVDlgBox_Date(1, DateDialogue(s->aNaissance), kGenreQuelconque);
  SSVDlgBox_DateRect(1, 10, 120, 80, 12, 2);
  SSVDlgBox_Entiers(3, 300);
  SSVDlgBox_Entier(0, Entier(s->rang), kGenreStrict);
  SSVDlgBox_EntierRect(0, 150, 60, 30, 12, 1);
  SSVDlgBox_Entier(1, Entier(s->aRang), kGenrePositif);
  SSVDlgBox_EntierRect(1, 150, 120, 30, 12, 2);
  SSVDlgBox_Entier(2, Entier(s->couverture), kGenrePositif);
  SSVDlgBox_EntierRect(2, 150, 200, 60, 12, 3);
  SSVDlgBox_Cases(1, 400);
  SSVDlgBox_Case(0, s->alsace == OuiNonEchange::Oui ? 1 : 0);
  SSVDlgBox_CaseRect(0, " Régime local d'Alsace-Moselle"_w, 10, 215, 200, 12, 3);
  // Only the value 1 counts as acceptance.
  if (SSVDlgBox_Executer(titre) != 1) return false;
  std::string* sorties[] = {&s->nom,      &s->prenom, nullptr,     &s->numIndiv,
                            &s->cleIndiv, &s->aNom,   &s->aPrenom, &s->numero,
                            &s->cle,      nullptr,    &s->caisse,  &s->centre};
  for (int i = 0; i < 12; ++i)
    if (sorties[i]) SSVDlgBox_TexteLire(i, sorties[i], TailleTamponTexte());
  std::string libelle;
  // Turns the chosen label back into a code by comparing it with each code's label; when two codes
  // share a label, the later one wins.
  SSVDlgBox_TexteLire(2, &libelle, TailleTamponTexte());
  // Quality is cleared first, so a label that matches no code leaves it empty; régime is not
  // cleared, so in the same case it keeps its previous code.
  s->qualite.clear();
  for (const char* c : kCodesQualite)
    if (LibelleOuCode("Qualite", c) == libelle) s->qualite = c;
  SSVDlgBox_TexteLire(9, &libelle, TailleTamponTexte());
  for (const char* c : kCodesRegime)
    if (LibelleOuCode("Regimes", c) == libelle) s->regime = c;
  // A date control left at 0 is stored as an empty text.
  s->naissance = DateDepuisDialogue(SSVDlgBox_DateLire(0));
  s->aNaissance = DateDepuisDialogue(SSVDlgBox_DateLire(1));
  s->rang = std::to_string(SSVDlgBox_EntierLire(0));
  // The insured person's rank is read as at least 1; rank and coverage keep whatever the control
  // returns, 0 included.
  s->aRang = std::to_string(std::max(1L, SSVDlgBox_EntierLire(1)));
  s->couverture = std::to_string(SSVDlgBox_EntierLire(2));
  s->alsace = SSVDlgBox_CaseLire(0) != 0 ? OuiNonEchange::Oui : OuiNonEchange::Non;
  return true;
}

}  // namespace qv
