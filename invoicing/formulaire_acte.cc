// formulaire_acte.cc - the act form.
#include "invoicing/formulaire_acte.h"

#include <charconv>
#include <vector>

#include "core/config.h"
#include "dialogs/controleur.h"
#include "dialogs/dialogue.h"
#include "dialogs/validation.h"

namespace qv {

namespace {

// Each common text field of the act form: its label and the maximum length given to
// SSVDlgBox_TexteMax.
struct LigneTexteActe {
  std::string_view libelle;
  std::size_t max;
};
// Indexed by text position, in the same order as the values array built in FormulaireActe.
// Position k is both the dialog text index and the row k of the layout.
const LigneTexteActe kLignes[kNombreTextesActe] = {
    {"Date d'exécution"_w, 10},
    {"Montant honoraires", 12},
    {"Qual. dépense"_w, 1},
    {"Code de la prestation", 4},
    {"Coefficient", 8},
    {"Qt. / Km", 6},
    {"Code CCAM", 7},
    {"Act|Ph", 2},
    {"Mod", 4},
    {"ANP", 1},
    {"Autres cas particuliers d'exonération"_w, 4},
    {"Mentions particulières :"_w, 4},
    {"Date", 10},
    {"Code de l'accord", 2},
};

// Labels of the tick boxes, in the order of the etats array in FormulaireActe and of their rows on
// the form.
constexpr std::string_view kTextesCases[kNombreCasesActe] = {
    " A domicile",
    " Remb. exceptionnel",
    " Suppl. charge",
    " Soins de Nuit",
    " Soins en Urgence",
    " Soins le Dimanche ou un jour férié"_w,
    " Soins en rapport avec une ALD",
    " DEP",
};

// A box of the list: "O" ticks it; anything else leaves it clear.
int Coche(std::string_view v) {
  // Only an upper- or lower-case "O" ticks the box. "N", "" or any other value leaves it clear.
  return v == "O" || v == "o" ? 1 : 0;
}

// Reads dialog text |i| into a buffer bounded by TailleTamponTexte() and returns what was read.
std::string LireTexte(int i) {
  std::string v;
  SSVDlgBox_TexteLire(i, &v, TailleTamponTexte());
  return v;
}

// Whether the variant has field |champ|, and its label.
bool ChampPresent(const ReglagesActes& r, ChampVarianteActe champ, std::string_view* libelle) {
  // Sets *libelle even when the field is absent. The renewal number shows only for the LettreB and
  // CipLpp forms of refined codes, not for Specialite37. Indexes outside the four variants are
  // absent.
  switch (champ) {
    case kVarianteDents:
      *libelle = "N° dent(s)"_w;
      return r.dentaire;
    case kVarianteSeances:
      *libelle = "Nb. de séances"_w;
      return r.seances;
    case kVarianteCodesAffines:
      *libelle = r.affines == FormeCodesAffines::Specialite37 ? "Codes affinés"_w
                 : r.affines == FormeCodesAffines::LettreB
                     ? "Liste des codes affinés (lettre-clé B)"_w
                     : "Codification affinée CIP ou LPP"_w;
      return r.affines != FormeCodesAffines::Aucune;
    case kVarianteRenouvellement:
      *libelle = "N° de renouvellement"_w;
      return r.affines == FormeCodesAffines::LettreB || r.affines == FormeCodesAffines::CipLpp;
    default:
      return false;
  }
}

// A date item as the form keeps it: one date, or the two dates of a stay.
bool DatesValides(std::string_view item) {
  // Splits the item on '-' and ' '. Each non-empty piece must parse as a user date and be a real
  // date. One or two pieces pass; an empty item (zero pieces) or three dates fail. Runs of
  // separators give no empty pieces.
  int parties = 0;
  std::size_t debut = 0;
  // The loop goes one past the end so that the last piece, which has no trailing separator, is
  // checked too.
  for (std::size_t i = 0; i <= item.size(); ++i) {
    if (i < item.size() && item[i] != '-' && item[i] != ' ') continue;
    if (i > debut) {
      long d = 0;
      if (!(LireDateUtilisateur(item.substr(debut, i - debut), &d) && DateReelle(d))) return false;
      ++parties;
    }
    debut = i + 1;
  }
  return parties >= 1 && parties <= 2;
}

}  // namespace

// Variant fields take the ids right after the common text ids, and only present variants use an
// id. With dentaire off and seances on, seances gets kIdTextesActe + kNombreTextesActe. An absent
// or out-of-range field gives -1.
int IdChampVariante(const ReglagesActes& reglages, ChampVarianteActe champ) {
  int id = kIdTextesActe + kNombreTextesActe;
  std::string_view libelle;
  for (int k = 0; k < kNombreVariantesActe; ++k) {
    const bool present = ChampPresent(reglages, static_cast<ChampVarianteActe>(k), &libelle);
    if (k == champ) return present ? id : -1;
    if (present) ++id;
  }
  return -1;
}

std::string EnteteActe(int acte, int chiffreTP, std::string_view prescrite,
                       std::string_view dateFSE) {
  std::string e = plat::chaine("Définition de la prestation "_w) + std::to_string(acte);
  // chiffreTP 2 adds only AMO, 4 only AMC, and 3 adds both.
  if (chiffreTP == 2 || chiffreTP == 3) e += " - TP AMO";
  if (chiffreTP == 3 || chiffreTP == 4) e += " - TP AMC";
  if (!prescrite.empty()) e += " - prescrite le " + std::string(prescrite);
  if (!dateFSE.empty()) e += " - date de la FSE " + std::string(dateFSE);
  return e;
}

bool FormulaireActe(std::string_view entete, std::string_view codesAutorises, ItemsActe* it) {
  // Default settings carrying only the allowed codes; the variant fields shown depend on
  // ReglagesActes' defaults.
  ReglagesActes r;
  r.codesAutorises = std::string(codesAutorises);
  return FormulaireActe(entete, r, it);
}

bool FormulaireActe(std::string_view entete, const ReglagesActes& reglages, ItemsActe* it) {
  const std::string_view codesAutorises = reglages.codesAutorises;
  std::string date = it->date;
  // A non-empty date that does not validate is replaced by today's date in user format. An empty
  // date stays empty.
  if (!date.empty() && !DatesValides(date)) {
    const std::string jour = DateDuJour();
    long aujourdhui = 0;
    (void)std::from_chars(jour.data(), jour.data() + jour.size(), aujourdhui);
    date = DateUtilisateur(aujourdhui);
  }
  // Fees of "?" are shown blank. The ANP field shows only the first character of the supplementary
  // code.
  const std::string valeurs[kNombreTextesActe] = {
      date,
      it->honoraires == "?" ? std::string() : it->honoraires,
      it->qualificatif,
      it->code,
      it->coefficient,
      it->quantite,
      it->codeCCAM,
      it->complCCAM,
      it->modifCCAM,
      it->supplCCAM.substr(0, it->supplCCAM.empty() ? 0 : 1),
      it->exoneration,
      it->mention,
      it->dateDep,
      it->codeAccordDep,
  };
  // Ticks a box from position k of the supplementary code. For "1OC", position 1 'O' and position
  // 2 'C' tick both boxes.
  auto suppl = [&](std::size_t k, char c) {
    return it->supplCCAM.size() > k && it->supplCCAM[k] == c ? 1 : 0;
  };
  const int etats[kNombreCasesActe] = {Coche(it->domicile), suppl(1, 'O'),      suppl(2, 'C'),
                                       Coche(it->nuit),     Coche(it->urgence), Coche(it->djf),
                                       Coche(it->ald),      Coche(it->dep)};

  // Clears whatever the previous dialog set before this form is built.
  SSVDlgBox_Reinitialiser();
  SSVDlgBox_Titre(kTitreFormulaireActe);
  SSVDlgBox_Taille(330, 330);
  // The variant's fields, in their order, after the common ones.
  std::string* const sources[kNombreVariantesActe] = {&it->numeroDent, &it->denombrement,
                                                      &it->codeAffine, &it->renouvellement};
  struct Variante {
    std::string_view libelle;
    std::string* item;
  };
  std::vector<Variante> variantes;
  for (int k = 0; k < kNombreVariantesActe; ++k) {
    std::string_view libelle;
    if (ChampPresent(reglages, static_cast<ChampVarianteActe>(k), &libelle))
      variantes.push_back({libelle, sources[k]});
  }
  // One label more than the texts: the extra label, at index |textes|, is the header on top.
  const int textes = kNombreTextesActe + static_cast<int>(variantes.size());
  SSVDlgBox_Labels(textes + 1);
  SSVDlgBox_Label(textes, entete);
  SSVDlgBox_LabelRect(textes, 10, 6, 310, 10);
  SSVDlgBox_Textes(textes, kIdTextesActe);
  for (int k = 0; k < kNombreTextesActe; ++k) {
    // Rows start at y 22 and are 15 apart. The boxes use the same spacing in a second column.
    const int y = 22 + k * 15;
    SSVDlgBox_Label(k, kLignes[k].libelle);
    SSVDlgBox_LabelRect(k, 10, y + 2, 150, 10);
    SSVDlgBox_Texte(k, valeurs[k]);
    SSVDlgBox_TexteMax(k, kLignes[k].max);
    SSVDlgBox_TexteRect(k, 165, y, 60, 12, 0);
  }
  // Variant rows follow the common rows in the order IdChampVariante counts them, so each dialog
  // index maps to its id.
  for (std::size_t v = 0; v < variantes.size(); ++v) {
    const int k = kNombreTextesActe + static_cast<int>(v);
    const int y = 22 + k * 15;
    SSVDlgBox_Label(k, variantes[v].libelle);
    SSVDlgBox_LabelRect(k, 10, y + 2, 150, 10);
    SSVDlgBox_Texte(k, *variantes[v].item);
    SSVDlgBox_TexteMax(k, 200);
    SSVDlgBox_TexteRect(k, 165, y, 60, 12, 0);
  }
  SSVDlgBox_TexteListe(kTexteCode, codesAutorises);
  SSVDlgBox_Cases(kNombreCasesActe, kIdCasesActe);
  for (int k = 0; k < kNombreCasesActe; ++k) {
    SSVDlgBox_CaseRect(k, kTextesCases[k], 235, 22 + k * 15, 90, 10, 1);
    SSVDlgBox_Case(k, etats[k]);
  }
  // On cancel, *it is left untouched, because every write comes after this point.
  if (SSVDlgBox_Executer(kTitreFormulaireActe) != kDialogueAccepte) return false;

  auto oui = [](int k) { return std::string(SSVDlgBox_CaseLire(k) != 0 ? "O" : "N"); };
  it->date = LireTexte(kTexteDate);
  it->honoraires = LireTexte(kTexteHonoraires);
  it->qualificatif = LireTexte(kTexteQualificatif);
  it->code = LireTexte(kTexteCode);
  it->coefficient = LireTexte(kTexteCoefficient);
  it->quantite = LireTexte(kTexteQuantite);
  it->codeCCAM = LireTexte(kTexteCodeCCAM);
  it->complCCAM = LireTexte(kTexteComplCCAM);
  it->modifCCAM = LireTexte(kTexteModifCCAM);
  // The supplementary code: ANP digit, "O" exceptional reimbursement, "C"
  // load supplement, blanks where not given, trailing blanks dropped.
  std::string s = LireTexte(kTexteANP);
  // A blank ANP becomes a space so that the two boxes keep positions 1 and 2. With only the load
  // supplement ticked, the code is "  C". With ANP "2" and no box ticked, "2  " is trimmed to "2".
  if (s.empty()) s = " ";
  s += SSVDlgBox_CaseLire(kCaseRembExceptionnel) ? 'O' : ' ';
  s += SSVDlgBox_CaseLire(kCaseSupplCharge) ? 'C' : ' ';
  while (!s.empty() && s.back() == ' ') s.pop_back();
  it->supplCCAM = s;
  it->exoneration = LireTexte(kTexteExoneration);
  it->mention = LireTexte(kTexteMention);
  it->dateDep = LireTexte(kTexteDateDEP);
  it->codeAccordDep = LireTexte(kTexteCodeAccordDEP);
  for (std::size_t v = 0; v < variantes.size(); ++v)
    *variantes[v].item = LireTexte(kNombreTextesActe + static_cast<int>(v));
  it->domicile = oui(kCaseDomicile);
  it->nuit = oui(kCaseNuit);
  it->urgence = oui(kCaseUrgence);
  it->djf = oui(kCaseDimanche);
  it->ald = oui(kCaseALD);
  it->dep = oui(kCaseDEP);
  return true;
}

}  // namespace qv
