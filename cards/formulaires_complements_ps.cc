// formulaires_complements_ps.cc - the forms of the practitioner complements.
#include "cards/formulaires_complements_ps.h"

#include <vector>

#include "core/config.h"
#include "core/interaction.h"
#include "core/reglages.h"
#include "dialogs/controleur.h"
#include "dialogs/dialogue.h"
#include "platform/texte.h"
#include "platform/ui.h"

namespace qv {

using namespace plat::litteraux;

namespace {

// Dialog identifiers, one range per form.
constexpr int kIdTextes = 300;
// Texts are numbered from 300, boxes from 330, integers from 350 and dates from 370. The callback
// of CasesExclusives finds a box's index by subtracting kIdCases.
constexpr int kIdCases = 330;
constexpr int kIdEntiers = 350;
constexpr int kIdDates = 370;

// A refusal met while a form is up: a box for the user; inside a caller's
// interaction the form's own message reaches the caller instead.
void Refus(std::string_view message, std::string_view titre) {
  if (!g_interaction.interactEnCours)
    plat::ui().boiteMessage(message, titre, plat::MB_OK | plat::MB_ICONERROR);
}

// Check boxes |premier| .. |premier| + n - 1 where ticking one unticks the others.
// A captured answer is taken as written: its boxes are all set before the
// rule would run, so the first ticked would untick the others; the form's
// own reading settles a tie instead (OPTAM-CO over OPTAM).
void CasesExclusives(int n) {
  if (g_interaction.interactEnCours && Lire(kCaptureDialogues)) return;
  // Acts only when box i has just become ticked. It then unticks every other ticked box among the
  // first n and reports each one's id through controles.
  SSVDlgBox_RappelModification([n](int id, std::vector<int>* controles) {
    int i = id - kIdCases;
    if (i < 0 || i >= n || g_dialogue.cases[static_cast<std::size_t>(i)].etat == 0) return;
    for (int k = 0; k < n; ++k) {
      if (k == i || g_dialogue.cases[static_cast<std::size_t>(k)].etat == 0) continue;
      SSVDlgBox_Case(k, 0);
      controles->push_back(kIdCases + k);
    }
  });
}

// A label and its text field in one line of a form.
void LigneTexte(int i, int libelle, std::string_view texte, std::string_view valeur, int y,
                std::size_t max) {
  SSVDlgBox_Label(libelle, texte);
  SSVDlgBox_LabelRect(libelle, 10, y + 2, 110, 10);
  SSVDlgBox_Texte(i, valeur);
  if (max) SSVDlgBox_TexteMax(i, max);
  SSVDlgBox_TexteRect(i, 125, y, 140, 12, 0);
}

// The label and a positive-integer field on one line, the field 40 units wide.
void LigneEntier(int i, int libelle, std::string_view texte, long valeur, int y) {
  SSVDlgBox_Label(libelle, texte);
  SSVDlgBox_LabelRect(libelle, 10, y + 2, 110, 10);
  SSVDlgBox_Entier(i, valeur, kGenrePositif);
  SSVDlgBox_EntierRect(i, 125, y, 40, 12, 0);
}

std::string LireTexteDlg(int i) {
  std::string v;
  SSVDlgBox_TexteLire(i, &v, TailleTamponTexte());
  return v;
}

// Integers 0-3 are read in the order of the form's rows: convention, speciality, tariff zone, IK
// zone.
Conventionnel LireFormeConventionnelle() {
  return {SSVDlgBox_EntierLire(0), SSVDlgBox_EntierLire(1), SSVDlgBox_EntierLire(2),
          SSVDlgBox_EntierLire(3)};
}

}  // namespace

// *v is written only inside the validation callback, and only when ValiderCentre returns no
// message; a cancel therefore leaves *v unchanged.
bool FormulaireCentre(std::string_view titre, ValeursCentre* v) {
  SSVDlgBox_Reinitialiser();
  SSVDlgBox_Titre(titre);
  SSVDlgBox_Taille(280, 100);
  SSVDlgBox_Labels(4);
  SSVDlgBox_Textes(4, kIdTextes);
  LigneTexte(0, 0, "Nom :", v->nom, 10, kNomCentreMax);
  LigneTexte(1, 1, "Catégorie :"_w, v->categorie, 26, 3);
  LigneTexte(2, 2, "Statut juridique :", v->statut, 42, 2);
  LigneTexte(3, 3, "Mode fixation des tarifs :", v->modeTarifs, 58, 2);
  SSVDlgBox_RappelValidation([v](std::string* message) {
    ValeursCentre s{LireTexteDlg(0), LireTexteDlg(1), LireTexteDlg(2), LireTexteDlg(3)};
    *message = ValiderCentre(s);
    if (!message->empty()) {
      Refus(*message, "Erreur de saisie");
      return 0;
    }
    *v = s;
    return 1;
  });
  return SSVDlgBox_Executer(titre) == kDialogueAccepte;
}

bool FormulaireConventionnel(std::string_view titre, std::string_view entete, Conventionnel* c,
                             bool* national, const ValidationConventionnel& valider) {
  // A non-null national adds the "Identifier le PS par" line and its two boxes, so the integer
  // rows start 20 units lower.
  const int premiereLigne = national ? 50 : 30;
  SSVDlgBox_Reinitialiser();
  SSVDlgBox_Labels(national ? 6 : 5);
  SSVDlgBox_Titre(titre);
  SSVDlgBox_Taille(300, premiereLigne + 90);
  SSVDlgBox_Label(0, entete);
  SSVDlgBox_LabelRect(0, 10, 6, 280, 20);
  SSVDlgBox_Entiers(4, kIdEntiers);
  LigneEntier(0, 1, "Code de convention", c->convention, premiereLigne);
  LigneEntier(1, 2, "Code de spécialité"_w, c->specialite, premiereLigne + 16);
  LigneEntier(2, 3, "Code de zone tarif.", c->zone, premiereLigne + 32);
  LigneEntier(3, 4, "Code de zone IK", c->zoneIK, premiereLigne + 48);
  if (national) {
    SSVDlgBox_Label(5, "Identifier le PS par");
    SSVDlgBox_LabelRect(5, 10, 28, 90, 10);
    SSVDlgBox_Cases(2, kIdCases);
    SSVDlgBox_CaseRect(0, " Numéro de facturation (centre)"_w, 100, 26, 130, 10, 0);
    SSVDlgBox_CaseRect(1, " Identifiant national", 100, 37, 130, 10, 0);
    // Ticks box 1 when *national is true and box 0 otherwise.
    SSVDlgBox_Case(*national ? 1 : 0, 1);
    CasesExclusives(2);
  }
  SSVDlgBox_RappelValidation([valider](std::string* message) {
    std::string titreRefus;
    *message = valider(LireFormeConventionnelle(), &titreRefus);
    if (message->empty()) return 1;
    Refus(*message, titreRefus);
    return 0;
  });
  if (SSVDlgBox_Executer(titre) != kDialogueAccepte) return false;
  // Only box 1 decides: *national is true when box 1 is ticked, whatever box 0 shows.
  if (national) *national = SSVDlgBox_CaseLire(1) != 0;
  *c = LireFormeConventionnelle();
  return true;
}

// Both dates open at 0, whatever *du and *au hold, and are read back as YYYYMMDD numbers.
bool FormulaireRemplacant(std::string_view titre, std::string* identifiant, long* du, long* au) {
  SSVDlgBox_Reinitialiser();
  SSVDlgBox_Titre(titre);
  SSVDlgBox_Taille(260, 80);
  SSVDlgBox_Labels(3);
  SSVDlgBox_Textes(1, kIdTextes);
  LigneTexte(0, 0, "Numéro id. - clé :"_w, *identifiant, 10, 0);
  SSVDlgBox_Dates(2, kIdDates);
  SSVDlgBox_Label(1, "Eventuellement du :");
  SSVDlgBox_LabelRect(1, 10, 30, 80, 10);
  SSVDlgBox_Date(0, 0, kGenreQuelconque);
  SSVDlgBox_DateRect(0, 95, 28, 60, 12, 0);
  SSVDlgBox_Label(2, "au");
  SSVDlgBox_LabelRect(2, 160, 30, 15, 10);
  SSVDlgBox_Date(1, 0, kGenreQuelconque);
  SSVDlgBox_DateRect(1, 180, 28, 60, 12, 0);
  if (SSVDlgBox_Executer(titre) != kDialogueAccepte) return false;
  *identifiant = LireTexteDlg(0);
  *du = SSVDlgBox_DateLire(0);
  *au = SSVDlgBox_DateLire(1);
  return true;
}

// One text row per entry of champs, edited through its member pointer. The "Enregistrer le
// praticien" box always opens unticked.
bool FormulaireExecutant(std::string_view titre, std::span<const ChampExecutant> champs,
                         DefinitionPS* d, bool* enregistrer) {
  int n = static_cast<int>(champs.size());
  SSVDlgBox_Reinitialiser();
  SSVDlgBox_Titre(titre);
  SSVDlgBox_Taille(280, 40 + 16 * n);
  SSVDlgBox_Labels(n);
  SSVDlgBox_Textes(n, kIdTextes);
  for (int i = 0; i < n; ++i) {
    const ChampExecutant& c = champs[static_cast<std::size_t>(i)];
    LigneTexte(i, i, c.libelle, d->*c.valeur, 8 + 16 * i, 0);
  }
  SSVDlgBox_Cases(1, kIdCases);
  SSVDlgBox_CaseRect(0, " Enregistrer le praticien", 125, 8 + 16 * n, 120, 10, 0);
  SSVDlgBox_RappelValidation([d, champs, n](std::string* message) {
    DefinitionPS s;
    // s starts as a default DefinitionPS and is assigned to *d as a whole, so members of *d that
    // are not among champs are reset to their default values.
    for (int i = 0; i < n; ++i) s.*champs[static_cast<std::size_t>(i)].valeur = LireTexteDlg(i);
    *message = ValiderExecutant(s);
    if (!message->empty()) {
      Refus(*message, "Champ de donnée PS invalide"_w);
      return 0;
    }
    *d = s;
    return 1;
  });
  if (SSVDlgBox_Executer(titre) != kDialogueAccepte) return false;
  *enregistrer = SSVDlgBox_CaseLire(0) != 0;
  return true;
}

// coche picks the box ticked at opening; a negative value ticks none. The three boxes are read
// independently, so a captured answer can report more than one.
bool FormulaireContrat(std::string_view titre, int coche, CasesContrat* cases) {
  SSVDlgBox_Reinitialiser();
  SSVDlgBox_Titre(titre);
  SSVDlgBox_Taille(200, 80);
  SSVDlgBox_Cases(3, kIdCases);
  SSVDlgBox_CaseRect(0, " Aucun contrat", 20, 10, 160, 10, 0);
  SSVDlgBox_CaseRect(1, " Signature du contrat OPTAM", 20, 24, 160, 10, 0);
  SSVDlgBox_CaseRect(2, " Signature du contrat OPTAM-CO", 20, 38, 160, 10, 0);
  if (coche >= 0) SSVDlgBox_Case(coche, 1);
  CasesExclusives(3);
  if (SSVDlgBox_Executer(titre) != kDialogueAccepte) return false;
  cases->aucun = SSVDlgBox_CaseLire(0) != 0;
  cases->optam = SSVDlgBox_CaseLire(1) != 0;
  cases->optamCo = SSVDlgBox_CaseLire(2) != 0;
  return true;
}

bool FormulaireModeACS(std::string_view titre, std::optional<bool>* classique) {
  SSVDlgBox_Reinitialiser();
  SSVDlgBox_Titre(titre);
  SSVDlgBox_Taille(180, 70);
  SSVDlgBox_Cases(2, kIdCases);
  SSVDlgBox_CaseRect(0, " TP coordonné"_w, 20, 10, 140, 10, 0);
  SSVDlgBox_CaseRect(1, " AMC classique", 20, 24, 140, 10, 0);
  // An empty optional ticks neither box; with neither ticked on acceptance, the result is reset to
  // empty.
  if (*classique == false) SSVDlgBox_Case(0, 1);
  if (*classique == true) SSVDlgBox_Case(1, 1);
  CasesExclusives(2);
  if (SSVDlgBox_Executer(titre) != kDialogueAccepte) return false;
  bool coordonne = SSVDlgBox_CaseLire(0) != 0;
  bool classiqueCoche = SSVDlgBox_CaseLire(1) != 0;
  // Both ticked (a captured answer) reads as the classic mode, as before.
  if (classiqueCoche)
    *classique = true;
  else if (coordonne)
    *classique = false;
  else
    classique->reset();
  return true;
}

// Caisse, date and box open on *v's values and replace them only on acceptance.
bool FormulaireInstallation(std::string_view titre, ValeursInstallation* v) {
  SSVDlgBox_Reinitialiser();
  SSVDlgBox_Titre(titre);
  SSVDlgBox_Taille(240, 90);
  SSVDlgBox_Labels(2);
  SSVDlgBox_Entiers(1, kIdEntiers);
  LigneEntier(0, 0, "N° caisse du PS :"_w, v->caisse, 10);
  SSVDlgBox_Dates(1, kIdDates);
  SSVDlgBox_Label(1, "Date d'installation :");
  SSVDlgBox_LabelRect(1, 10, 28, 110, 10);
  SSVDlgBox_Date(0, v->date, kGenreQuelconque);
  SSVDlgBox_DateRect(0, 125, 26, 60, 12, 0);
  SSVDlgBox_Cases(1, kIdCases);
  SSVDlgBox_CaseRect(0, " En zone sous médicalisée"_w, 20, 46, 180, 10, 0);
  SSVDlgBox_Case(0, v->zoneSousMedicalisee ? 1 : 0);
  if (SSVDlgBox_Executer(titre) != kDialogueAccepte) return false;
  v->caisse = SSVDlgBox_EntierLire(0);
  v->date = SSVDlgBox_DateLire(0);
  v->zoneSousMedicalisee = SSVDlgBox_CaseLire(0) != 0;
  return true;
}

}  // namespace qv
