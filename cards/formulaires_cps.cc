// formulaires_cps.cc - the dialogs of the CPS commands.
#include "cards/formulaires_cps.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "core/interaction.h"
#include "dialogs/controleur.h"
#include "dialogs/dialogue.h"
#include "platform/texte.h"

namespace qv {

using namespace plat::litteraux;

namespace {

// Dialog identifiers.
constexpr int kIdListe = 100;
constexpr int kIdCode = 110;
constexpr int kIdRang = 120;
constexpr int kIdDefinition = 200;

// Returns true for an empty string. Only ASCII '0' to '9' pass, so signs, spaces and other digit
// forms are refused.
bool QueDesChiffres(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Indexed by the mode-of-practice code: "1" gives Salarié, "2" Bénévole, anything else Libéral.
// The validation maps the chosen label back to its index written as a string, so Libéral comes
// back as "0".
const std::string_view kModes[] = {"Libéral"_w, "Salarié"_w, "Bénévole"_w};

}  // namespace

int ChoisirDansListe(std::string_view titre, const std::vector<std::string>& elements,
                     int preselection) {
  // The engine's list text separates items with '$', so a '$' inside an element becomes a space
  // first: {"A$B", "C"} gives "A B$C".
  std::string liste;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    std::string e = elements[i];
    for (char& c : e)
      if (c == '$') c = ' ';
    if (i) liste += '$';
    liste += e;
  }
  SSVDlgBox_Reinitialiser();
  SSVDlgBox_Titre(titre);
  SSVDlgBox_Taille(280, 120);
  SSVDlgBox_Textes(1, kIdListe);
  SSVDlgBox_TexteListe(0, liste);
  SSVDlgBox_TexteListeBascule(0);
  // The preselection is taken from the items as the engine split them, so it matches a list entry
  // exactly even after the '$' replacement; an index out of range preselects nothing.
  if (preselection >= 0 && preselection < static_cast<int>(elements.size()))
    SSVDlgBox_Texte(0, ElementsTexte(g_dialogue.textes[0])[static_cast<std::size_t>(preselection)]);
  SSVDlgBox_TexteRect(0, 10, 10, 260, 80, 0);
  SSVDlgBox_TexteObligatoire(0, true);
  if (SSVDlgBox_Executer(titre) != kDialogueAccepte) return -1;
  std::string choisi;
  SSVDlgBox_TexteLire(0, &choisi, TailleTamponTexte());
  // The index is found by comparing the chosen text with the engine's items. With duplicate items
  // the first match wins, and a text matching none gives -1.
  std::vector<std::string> items = ElementsTexte(g_dialogue.textes[0]);
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i] == choisi) return static_cast<int>(i);
  return -1;
}

bool DemanderCodePorteur(std::string* code) {
  // Cleared first, so a cancel or "Sans code" leaves it empty, and the function still returns true
  // unless an interaction error is pending.
  code->clear();
  SSVDlgBox_Reinitialiser();
  SSVDlgBox_Titre("Définir le code de la carte PS"_w);
  SSVDlgBox_Taille(160, 70);
  SSVDlgBox_Boutons("Valider", "Sans code");
  SSVDlgBox_Labels(1);
  SSVDlgBox_Label(0, "Code porteur CPS");
  SSVDlgBox_LabelRect(0, 10, 12, 70, 10);
  SSVDlgBox_Entiers(1, kIdCode);
  SSVDlgBox_Entier(0, 0, kGenrePositif);
  SSVDlgBox_EntierMasque(0, true);
  SSVDlgBox_EntierObligatoire(0, true);
  // The control refuses (returns 1) any text that is not exactly kChiffresCode digits; only an
  // accepted text is parsed.
  SSVDlgBox_EntierControle(0, [](std::string_view t, long* v, int) {
    if (t.size() != kChiffresCode || !QueDesChiffres(t)) return 1;
    *v = std::stol(std::string(t));
    return 0;
  });
  SSVDlgBox_EntierRect(0, 90, 10, 40, 12, 0);
  int r = SSVDlgBox_Executer("Définir le code de la carte PS"_w);
  long valeur = SSVDlgBox_EntierLire(0);
  // The engine's copy of the code goes as soon as it is read.
  SSVDlgBox_Entier(0, 0, kGenrePositif);
  if (r == kDialogueAccepte) {
    char buf[8];
    // Leading zeros lost by the integer are restored: a code parsed as 42 is written back as
    // "0042". Only the last four digits are kept.
    std::snprintf(buf, sizeof buf, "%04ld", valeur % 10000);
    *code = buf;
    // The local copy is wiped once it is in *code, like the engine's copy above and the integer
    // below.
    std::fill(buf, buf + sizeof buf, '\0');
  }
  valeur = 0;
  return !g_interaction.erreurEnAttente;
}

bool FormulaireSituationPS(int* rang) {
  SSVDlgBox_Reinitialiser();
  SSVDlgBox_Titre("SituationPS");
  SSVDlgBox_Taille(140, 60);
  SSVDlgBox_Labels(1);
  SSVDlgBox_Label(0, "Situation :");
  SSVDlgBox_LabelRect(0, 10, 12, 60, 10);
  SSVDlgBox_Entiers(1, kIdRang);
  SSVDlgBox_Entier(0, 1, kGenrePositif);
  SSVDlgBox_EntierRect(0, 80, 10, 30, 12, 0);
  if (SSVDlgBox_Executer("SituationPS") != kDialogueAccepte) return false;
  *rang = static_cast<int>(SSVDlgBox_EntierLire(0));
  return true;
}

bool FormulairePraticien(DefinitionPS* d) {
  struct Champ {
    std::string_view libelle;
    // Exactly one entry has a null member; its text is shown and read through kModes instead of a
    // DefinitionPS string.
    std::string DefinitionPS::*valeur;  // null: the mode of practice
  };
  static const Champ kChamps[] = {{"Nom", &DefinitionPS::nom},
                                  {"Prénom"_w, &DefinitionPS::prenom},
                                  {"Numéro d'identification"_w, &DefinitionPS::numero},
                                  {"Clé"_w, &DefinitionPS::cle},
                                  {"Code de conv.", &DefinitionPS::convention},
                                  {"Code de spécialité"_w, &DefinitionPS::specialite},
                                  {"Code de zone tarif.", &DefinitionPS::zoneTarifaire},
                                  {"Code de zone IK", &DefinitionPS::zoneIK},
                                  {"1er code agrt.", &DefinitionPS::agrement1},
                                  {"Condition d'exercice", nullptr},
                                  {"Numéro ADELI"_w, &DefinitionPS::adeli},
                                  {"Structure", &DefinitionPS::structure}};
  int n = static_cast<int>(std::size(kChamps));
  std::size_t m = d->modeExercice == "1" ? 1 : d->modeExercice == "2" ? 2 : 0;
  SSVDlgBox_Reinitialiser();
  SSVDlgBox_Titre("Définition d'un praticien"_w);
  // The height grows 14 units per field, matching the 14-unit row step of the labels and texts
  // below.
  SSVDlgBox_Taille(260, 40 + 14 * n);
  // One label per field plus two headings at indices n and n+1, placed above the first and fifth
  // rows.
  SSVDlgBox_Labels(n + 2);
  SSVDlgBox_Label(n, "Etat civil :");
  SSVDlgBox_LabelRect(n, 5, 2, 120, 10);
  SSVDlgBox_Label(n + 1, "Renseignements médico-administratifs :"_w);
  SSVDlgBox_LabelRect(n + 1, 5, 40, 200, 10);
  SSVDlgBox_Textes(n, kIdDefinition);
  for (int i = 0; i < n; ++i) {
    const Champ& c = kChamps[i];
    SSVDlgBox_Label(i, c.libelle);
    SSVDlgBox_LabelRect(i, 10, 14 + 14 * i, 100, 10);
    if (c.valeur) {
      SSVDlgBox_Texte(i, d->*c.valeur);
    } else {
      SSVDlgBox_Texte(i, kModes[m]);
      SSVDlgBox_TexteListe(i, "Libéral+Salarié+Bénévole"_w);
    }
    SSVDlgBox_TexteRect(i, 120, 12 + 14 * i, 120, 12, 0);
  }
  // Runs when the user validates. All texts are read into a copy, and *d is replaced only when
  // ValiderDefinitionPS returns no message. Returning 0 with the message keeps the form open, so a
  // cancel leaves *d untouched.
  SSVDlgBox_RappelValidation([d, n](std::string* message) {
    DefinitionPS essai = *d;
    for (int i = 0; i < n; ++i) {
      std::string v;
      SSVDlgBox_TexteLire(i, &v, TailleTamponTexte());
      if (kChamps[i].valeur) {
        essai.*kChamps[i].valeur = v;
        continue;
      }
      // A text that matches no kModes label is stored as typed; a listed label is replaced by its
      // index.
      essai.modeExercice = v;
      for (std::size_t k = 0; k < std::size(kModes); ++k)
        if (v == kModes[k]) essai.modeExercice = std::to_string(k);
    }
    *message = ValiderDefinitionPS(essai);
    if (!message->empty()) return 0;
    *d = essai;
    return 1;
  });
  return SSVDlgBox_Executer("Définition d'un praticien"_w) == kDialogueAccepte;
}

}  // namespace qv
