// formulaires_complements_patient.cc - the forms of the patient complements.
#include "cards/formulaires_complements_patient.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "cards/dates_carte.h"
#include "cards/droits.h"
#include "cards/patient.h"
#include "core/interaction.h"
#include "dialogs/capture.h"
#include "dialogs/controleur.h"
#include "dialogs/dialogue.h"
#include "platform/ui.h"

namespace qv {

namespace {

// Dialog identifiers, one range per kind of control.
constexpr int kIdTextes = 400;
// Boxes are numbered from 450 and integers from 480. The modification callback of FormulaireAMO
// gets a text's index by subtracting kIdTextes from the control id.
constexpr int kIdCases = 450;
constexpr int kIdEntiers = 480;

// A refusal met while a form is up: a box for the user; inside a caller's
// interaction the form's own message reaches the caller instead.
void Refus(std::string_view message, std::string_view titre) {
  if (!g_interaction.interactEnCours)
    plat::ui().boiteMessage(message, titre, plat::MB_OK | plat::MB_ICONERROR);
}

// Reads text control i into a new string, using a buffer of TailleTamponTexte.
std::string LireTexteDlg(int i) {
  std::string v;
  SSVDlgBox_TexteLire(i, &v, TailleTamponTexte());
  return v;
}

// The label sits at x, 2 units lower so it lines up with the field; the field starts 115 units to
// the right and is 120 wide. A max of 0 leaves the control's own limit.
void LigneTexte(int i, int libelle, std::string_view texte, std::string_view valeur, int x, int y,
                std::size_t max) {
  SSVDlgBox_Label(libelle, texte);
  SSVDlgBox_LabelRect(libelle, x, y + 2, 110, 10);
  SSVDlgBox_Texte(i, valeur);
  if (max) SSVDlgBox_TexteMax(i, max);
  SSVDlgBox_TexteRect(i, x + 115, y, 120, 12, 0);
}

// "DD/MM/YYYY" of a YYYYMMDD number; empty for 0.
std::string Jjmmaaaa(long d) {
  return d > 0 ? DateLongue(std::to_string(d)) : std::string();
}
// The reverse of Jjmmaaaa: a text that DateAaaammjj rejects gives 0. Callers treat 0 as either no
// date or an invalid date.
long Nombre(std::string_view jjmmaa) {
  std::string d = DateAaaammjj(jjmmaa);
  return d.empty() ? 0 : std::stol(d);
}

// Returns the YYYYMMDD day before (sens -1) or after (sens +1) d. Going through a day count
// handles month ends, year ends and leap days; for example, the last day of February in a leap
// year plus one gives March 1.
long JourVoisin(long d, int sens) {
  // Through the day count of the civil calendar (days from 0000-03-01).
  long a = d / 10000, m = d / 100 % 100, j = d % 100;
  auto versJours = [](long y, long mo, long dd) {
    // Counts years from March, so January and February belong to the previous year and the leap
    // day falls at the end of that year.
    y -= mo <= 2;
    long era = y / 400, yoe = y - era * 400;
    // Day of the year counted from March 1: March gives 0, January gives (153*10+2)/5 = 306,
    // February gives 337.
    long doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + dd - 1;
    // An era of 400 years has 146097 days; yoe/4 - yoe/100 adds the leap days within the era.
    return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy;
  };
  long z = versJours(a, m, j) + sens;
  // The reverse conversion: the era, then the day within the era.
  long era = z / 146097, doe = z - era * 146097;
  // Removes the leap days before dividing by 365, so the last day of a leap year does not move on
  // to the next year.
  long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long y = yoe + era * 400, doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // mp is the month counted from March (0-11) and dd is the day of the month (1-based).
  long mp = (5 * doy + 2) / 153, dd = doy - (153 * mp + 2) / 5 + 1;
  long mo = mp + (mp < 10 ? 3 : -9);
  // Months 1 and 2 go back into the following civil year.
  return (y + (mo <= 2)) * 10000 + mo * 100 + dd;
}

// The label of a code in a reference table, after "< ".
std::string Libelle(std::string_view table, long code) {
  // Looks the code up as plain decimal first, then padded to two digits: code 5 tries "5" and then
  // "05". The result is empty when neither text has a label.
  std::string l = LibelleTable(table, std::to_string(code));
  if (l.empty()) {
    char c[8];
    std::snprintf(c, sizeof c, "%02ld", code);
    l = LibelleTable(table, c);
  }
  return l;
}

}  // namespace

// Each period takes three labels (3i to 3i+2), two texts (2i start, 2i+1 end) and box i. A last
// label and integer 0 hold the service code, and the dialog height grows by 16 per period.
bool FormulaireAMO(std::vector<PeriodeAMO>* periodes, long* service) {
  const std::string titre = plat::chaine("Données droits patient pour AMO"_w);
  const int n = static_cast<int>(periodes->size());
  SSVDlgBox_Reinitialiser();
  SSVDlgBox_Titre(titre);
  SSVDlgBox_Taille(420, 40 + 16 * n + 24);
  SSVDlgBox_Labels(3 * n + 1);
  SSVDlgBox_Textes(2 * n, kIdTextes);
  SSVDlgBox_Cases(n, kIdCases);
  SSVDlgBox_Entiers(1, kIdEntiers);
  for (int i = 0; i < n; ++i) {
    const PeriodeAMO& p = (*periodes)[static_cast<std::size_t>(i)];
    const int y = 8 + 16 * i;
    SSVDlgBox_Label(3 * i, "Date début période"_w);
    SSVDlgBox_LabelRect(3 * i, 5, y + 2, 70, 10);
    SSVDlgBox_Texte(2 * i, Jjmmaaaa(p.debut));
    SSVDlgBox_TexteMax(2 * i, 10);
    SSVDlgBox_TexteRect(2 * i, 78, y, 50, 12, 0);
    SSVDlgBox_Label(3 * i + 1, "Date fin période"_w);
    SSVDlgBox_LabelRect(3 * i + 1, 132, y + 2, 60, 10);
    SSVDlgBox_Texte(2 * i + 1, Jjmmaaaa(p.fin));
    SSVDlgBox_TexteMax(2 * i + 1, 10);
    SSVDlgBox_TexteRect(2 * i + 1, 195, y, 50, 12, 0);
    SSVDlgBox_CaseRect(i, "ALD", 250, y, 30, 10, 0);
    SSVDlgBox_Case(i, p.ald ? 1 : 0);
    char code[16];
    std::snprintf(code, sizeof code, "%ld", p.code);
    SSVDlgBox_Label(3 * i + 2, plat::chaine("Code situation "_w) + code + " < " +
                                   Libelle("Libsit", p.code % 100));
    SSVDlgBox_LabelRect(3 * i + 2, 285, y + 2, 130, 10);
  }
  SSVDlgBox_Label(3 * n, "Code service AMO");
  SSVDlgBox_LabelRect(3 * n, 5, 12 + 16 * n, 70, 10);
  SSVDlgBox_Entier(0, *service, kGenrePositif);
  SSVDlgBox_EntierRect(0, 78, 10 + 16 * n, 30, 12, 0);
  // A period's end moves the next start; a start moves the previous end.
  SSVDlgBox_RappelModification([n](int id, std::vector<int>* controles) {
    // An odd k is the end of period k/2 and an even k its start. Example: k = 3 sets text 4 (start
    // of period 2) to the day after; k = 2 sets text 1 (end of period 0) to the day before.
    int k = id - kIdTextes;
    if (k < 0 || k >= 2 * n) return;
    long d = Nombre(LireTexteDlg(k));
    // An empty or unreadable date moves nothing.
    if (d == 0) return;
    int i = k / 2;
    if (k % 2 == 1 && i + 1 < n) {
      SSVDlgBox_Texte(2 * (i + 1), Jjmmaaaa(JourVoisin(d, 1)));
      // Reports the id of the changed neighbour through controles.
      controles->push_back(kIdTextes + 2 * (i + 1));
    } else if (k % 2 == 0 && i > 0) {
      SSVDlgBox_Texte(2 * i - 1, Jjmmaaaa(JourVoisin(d, -1)));
      controles->push_back(kIdTextes + 2 * i - 1);
    }
  });
  SSVDlgBox_RappelValidation([n](std::string* message) {
    // Any non-empty date that does not parse keeps the form open; an empty date is allowed and
    // reads back as 0.
    for (int k = 0; k < 2 * n; ++k) {
      std::string t = LireTexteDlg(k);
      if (!t.empty() && Nombre(t) == 0) {
        *message = "Erreur de saisie";
        Refus(*message, "Date invalide");
        return 0;
      }
    }
    return 1;
  });
  // On acceptance every period is overwritten; an emptied date becomes 0.
  if (SSVDlgBox_Executer(titre) != kDialogueAccepte) return false;
  for (int i = 0; i < n; ++i) {
    PeriodeAMO& p = (*periodes)[static_cast<std::size_t>(i)];
    p.debut = Nombre(LireTexteDlg(2 * i));
    p.fin = Nombre(LireTexteDlg(2 * i + 1));
    p.ald = SSVDlgBox_CaseLire(i) != 0;
  }
  *service = SSVDlgBox_EntierLire(0);
  return true;
}

const std::vector<long>& CodesServiceAMO() {
  // The list offers these codes in this order.
  static const std::vector<long> kCodes = {1, 2, 3, 10, 11, 12, 13, 14};
  return kCodes;
}

bool FormulaireServiceAMO(long* service) {
  const std::string titre = plat::chaine("Données pour service AMO"_w);
  // choisi stays "0" when *service is not one of the offered codes.
  std::string elements, choisi = "0";
  for (long c : CodesServiceAMO()) {
    // Each entry is "code label" with trailing spaces removed. Any '+' or ',' in the label becomes
    // a space, because '+' separates the list's entries.
    std::string e = std::to_string(c) + " " + Libelle("Codserv", c);
    while (!e.empty() && e.back() == ' ') e.pop_back();
    for (char& x : e)
      if (x == '+' || x == ',') x = ' ';
    if (!elements.empty()) elements += "+";
    elements += e;
    // Preselects by exact entry text, so choisi must be built the same way as the entry.
    if (c == *service) choisi = e;
  }
  SSVDlgBox_Reinitialiser();
  SSVDlgBox_Titre(titre);
  SSVDlgBox_Taille(260, 50);
  SSVDlgBox_Labels(1);
  SSVDlgBox_Textes(1, kIdTextes);
  LigneTexte(0, 0, "Code service AMO", choisi, 10, 10, 0);
  SSVDlgBox_TexteListe(0, elements);
  if (SSVDlgBox_Executer(titre) != kDialogueAccepte) return false;
  std::string lu = LireTexteDlg(0);
  std::size_t k = 0;
  while (k < lu.size() && lu[k] >= '0' && lu[k] <= '9') ++k;
  if (k == 0 || k > 4) return false;
  *service = std::stol(lu.substr(0, k));
  return true;
}

namespace {

// One row of the AMC form: its label, the SourceAMC member it edits, and its length limit (0 means
// no limit is set). A row's place in kChampsAMC is both its text index and its label index.
struct ChampAMC {
  std::string_view libelle;
  std::string SourceAMC::*valeur;
  std::size_t max;
};

constexpr std::string_view kLibelleCritere = "Critère secondaire"_w;
constexpr std::string_view kLibelleMutuelle = "Numéro mutuelle"_w;
constexpr std::string_view kLibelleNumeroAMC = "Numéro AMC"_w;
constexpr std::string_view kLibelleAdherent = "Numéro d'adhérent AMC"_w;
constexpr std::string_view kLibelleIdassure = "Ident. de l'assuré AMC"_w;
constexpr std::string_view kLibelleDebut = "Date début période"_w;
constexpr std::string_view kLibelleFin = "Date fin période"_w;

const ChampAMC kChampsAMC[] = {
    {"Type de convention", &SourceAMC::typeConvention, 3},
    {kLibelleCritere, &SourceAMC::critereSecondaire, 10},
    {kLibelleMutuelle, &SourceAMC::mutuelle, 10},
    {"Garanties mutuelle", &SourceAMC::garanties, 8},
    {kLibelleNumeroAMC, &SourceAMC::organisme, 10},
    {kLibelleAdherent, &SourceAMC::adherent, 16},
    {kLibelleIdassure, &SourceAMC::idassure, 16},
    {"Type de contrat", &SourceAMC::typeContrat, 2},
    {"Prise en charge AMC", &SourceAMC::pec, 20},
    {"Indicateur de traitement", &SourceAMC::traitement, 2},
    {"Aiguillage STS", &SourceAMC::aiguillage, 1},
    {"Code de routage flux AMC", &SourceAMC::routage, 2},
    {"Identifiant d'hote", &SourceAMC::hote, 3},
    {"Nom de domaine AMC", &SourceAMC::domaine, 64},
    {kLibelleDebut, &SourceAMC::date1, 10},
    {kLibelleFin, &SourceAMC::date2, 10},
};
// kIndexMutuelle and kIndexTraitement are positions in kChampsAMC and must follow its order.
constexpr int kChampsFormAMC = static_cast<int>(std::size(kChampsAMC));
constexpr int kIndexMutuelle = 2;
constexpr int kIndexTraitement = 9;

// The form's values read back over |base|.
SourceAMC LireFormeAMC(const SourceAMC& base) {
  // Starts from base, so members that are not on the form keep their values. Box 0 wins over box 1
  // when both are ticked, and gestion is empty when neither is.
  SourceAMC s = base;
  for (int i = 0; i < kChampsFormAMC; ++i)
    s.*kChampsAMC[static_cast<std::size_t>(i)].valeur = LireTexteDlg(i);
  if (SSVDlgBox_CaseLire(0))
    s.gestion = "U";
  else if (SSVDlgBox_CaseLire(1))
    s.gestion = "S";
  else
    s.gestion.clear();
  s.attestation = SSVDlgBox_CaseLire(2) ? "O" : "N";
  s.refusAMO = SSVDlgBox_CaseLire(3) != 0;
  return s;
}

// Joins the codes with "+" into the choice string of a list field; an empty vector gives an empty
// string.
std::string Liste(const std::vector<std::string>& codes) {
  std::string l;
  for (const std::string& c : codes) l += (l.empty() ? "" : "+") + c;
  return l;
}

}  // namespace

bool FormulaireAMC(SourceAMC* s, const ControleAMC& controler) {
  const std::string titre = plat::chaine("Données patient pour Mutuelles ou AMC"_w);
  // Separate management only when GestionAMC gives 'S'; otherwise box 0 (unique) is ticked at
  // opening. The two boxes are not made exclusive here.
  const bool unique = GestionAMC(s->gestion) != 'S';
  SSVDlgBox_Reinitialiser();
  SSVDlgBox_Titre(titre);
  SSVDlgBox_Taille(350, 60 + 16 * kChampsFormAMC);
  SSVDlgBox_Labels(kChampsFormAMC + 1);
  SSVDlgBox_Textes(kChampsFormAMC, kIdTextes);
  SSVDlgBox_Cases(4, kIdCases);
  SSVDlgBox_CaseRect(0, " Gestion unique", 10, 6, 90, 10, 1);
  SSVDlgBox_CaseRect(1, " Gestion séparée"_w, 110, 6, 90, 10, 1);
  SSVDlgBox_CaseRect(2, " Attestation présentée"_w, 215, 6, 130, 10, 0);
  SSVDlgBox_Case(unique ? 0 : 1, 1);
  SSVDlgBox_Case(2, s->attestation == "O" || s->attestation == "o" ? 1 : 0);
  for (int i = 0; i < kChampsFormAMC; ++i) {
    const ChampAMC& c = kChampsAMC[static_cast<std::size_t>(i)];
    LigneTexte(i, i, c.libelle, s->*c.valeur, 10, 22 + 16 * i, c.max);
  }
  // The "Refus AMO" box shares the line of row 8, to the right of its field (which ends at x 245).
  SSVDlgBox_CaseRect(3, " Refus AMO", 270, 22 + 16 * 8, 75, 10, 0);
  SSVDlgBox_Case(3, s->refusAMO ? 1 : 0);
  // The choices of the treatment code and, when the table exists, of the mutual.
  const std::vector<std::string> codes = IndicateursTraitement(unique);
  SSVDlgBox_TexteListe(kIndexTraitement, Liste(codes));
  // A stored treatment code outside the list adds a warning on the spare label kChampsFormAMC,
  // beside row 9.
  if (!s->traitement.empty() &&
      std::find(codes.begin(), codes.end(), s->traitement) == codes.end()) {
    SSVDlgBox_Label(kChampsFormAMC, "Indicateur en erreur");
    SSVDlgBox_LabelRect(kChampsFormAMC, 250, 22 + 16 * kIndexTraitement + 2, 50, 10);
  }
  const std::vector<std::string> mutuelles = CodesTableReference("MutStd");
  // Without a "MutStd" table the mutual number stays a free text.
  if (!mutuelles.empty()) SSVDlgBox_TexteListe(kIndexMutuelle, Liste(mutuelles));
  SSVDlgBox_RappelValidation([s, controler](std::string* message) {
    std::string t;
    *message = controler(LireFormeAMC(*s), &t);
    if (message->empty()) return 1;
    Refus(*message, t);
    return 0;
  });
  if (SSVDlgBox_Executer(titre) != kDialogueAccepte) return false;
  *s = LireFormeAMC(*s);
  return true;
}

bool FormulaireDouchette(std::string* code) {
  const std::string titre = plat::chaine("Acquérir une chaine datamatrix"_w);
  SSVDlgBox_Reinitialiser();
  SSVDlgBox_Titre(titre);
  SSVDlgBox_Taille(320, 50);
  SSVDlgBox_Labels(1);
  SSVDlgBox_Textes(1, kIdTextes);
  SSVDlgBox_Label(0, "Sortie scanner :");
  SSVDlgBox_LabelRect(0, 10, 12, 60, 10);
  // The field opens on the prompt; up to 1000 characters of scanner output are accepted, and an
  // untouched field reads back as the prompt.
  SSVDlgBox_Texte(0, kInviteDouchette);
  SSVDlgBox_TexteMax(0, 1000);
  SSVDlgBox_TexteRect(0, 75, 10, 235, 12, 0);
  if (SSVDlgBox_Executer(titre) != kDialogueAccepte) return false;
  *code = LireTexteDlg(0);
  return true;
}

bool FormulaireAdresse(std::string_view entete, std::string* adresse) {
  const std::string titre = plat::chaine("Définir une adresse patient"_w);
  SSVDlgBox_Reinitialiser();
  SSVDlgBox_Titre(titre);
  SSVDlgBox_Taille(300, 60);
  SSVDlgBox_Labels(2);
  SSVDlgBox_Label(0, entete);
  SSVDlgBox_LabelRect(0, 10, 6, 280, 10);
  SSVDlgBox_Textes(1, kIdTextes);
  SSVDlgBox_Label(1, "Adresse :");
  SSVDlgBox_LabelRect(1, 10, 26, 50, 10);
  // The field starts with the current address; on acceptance it replaces it, on cancel it is left
  // unchanged.
  SSVDlgBox_Texte(0, *adresse);
  SSVDlgBox_TexteMax(0, kAdresseMax);
  SSVDlgBox_TexteRect(0, 60, 24, 230, 12, 0);
  if (SSVDlgBox_Executer(titre) != kDialogueAccepte) return false;
  *adresse = LireTexteDlg(0);
  return true;
}

}  // namespace qv
