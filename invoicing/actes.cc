// actes.cc - validating, classifying, writing and reducing the acts.
#include "invoicing/actes.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

#include "core/config.h"
#include "core/reglages.h"
#include "exchange/echange.h"
#include "invoicing/montants.h"
#include "invoicing/tables.h"
#include "invoicing/tarification.h"
#include "logs/trace.h"
#include "platform/texte.h"

namespace qv {

// ---- Classes and field positions ---------------------------------------------------------

uint16_t ClasserActe(std::string_view code) {
  // The code is uppercased first, so "ik" and "IK" are classed alike.
  std::string c;
  for (char ch : code) c += static_cast<char>(plat::majuscule1252(static_cast<unsigned char>(ch)));
  // The three IK codes are always kilometre allowances, whatever table actg1620 holds.
  if (c == "IK" || c == "IKM" || c == "IKS") return kGroupeIndemniteKm;
  std::string v;
  // Column 1 of actg1620 decides the class when it is "1" or "0". Any other value falls through to
  // the built-in codes.
  if (ChercherTable("actg1620", c, 1, &v)) {
    if (v == "1") return kGroupeDeplacement;
    if (v == "0") return kGroupeDetailActe;
  }
  if (c == "ID" || c == "IF") return kGroupeDeplacement;
  return kGroupeDetailActe;
}

namespace {

// One row per role: the positions in 1610, 1620 and 1630.
constexpr int kPositions[][3] = {
    {1, 1, 1},   {2, 2, 2},  {3, 0, 0},    {4, 3, 3},    {5, 0, 0},  {6, 4, 5},
    {7, 11, 11}, {8, 0, 0},  {9, 5, 4},    {10, 0, 0},   {11, 6, 6}, {12, 7, 7},
    {13, 8, 8},  {14, 9, 9}, {15, 10, 10}, {16, 12, 12},
};

}  // namespace

int PositionChamp(uint16_t detail, RoleActe role) {
  // Column 0 is for detail acts, 1 for travel, and 2 for every other class. The row is the role's
  // underlying value. A 0 means the role has no field in that group; EcritureActe skips field
  // numbers ≤ 0, so writing that role does nothing. For example, row 5 {6, 4, 5} is field 6, 4 or
  // 5 depending on the class.
  int colonne = detail == kGroupeDetailActe ? 0 : detail == kGroupeDeplacement ? 1 : 2;
  return kPositions[static_cast<int>(role)][colonne];
}

int ChampsDetail(uint16_t detail) {
  // 16 and 12 are the largest field numbers in the detail-act column and in the other two columns
  // of kPositions.
  return detail == kGroupeDetailActe ? 16 : 12;
}

// ---- The default pricing ------------------------------------------------------------------

std::vector<std::size_t> PositionsGroupe(std::string_view t, uint16_t ident) {
  std::vector<std::size_t> positions;
  (void)ParcourirGroupes(t, [&](uint16_t id, std::size_t pos, std::size_t) {
    if (id == ident) positions.push_back(pos);
    return false;
  });
  return positions;
}

namespace {

// Writes |valeur|'s digits into field |n| of the group at |pos|; false when
// the value cannot be a numeric field or the edit is refused.
bool DefinirNombreA(TamponSsv& t, std::size_t pos, int n, int64_t valeur) {
  // A negative value, or one above kNumeriqueMax, is refused before it is written.
  if (valeur < 0 || valeur > kNumeriqueMax) return false;
  return DefinirChampA(t, pos, n, std::to_string(valeur)) == Edition::Faite;
}

class TarificationParDefaut : public Tarification {
 public:
  // The default pricing accepts every act at its check.
  bool verifierActe(TamponSsv&, int, uint16_t, std::string*) override { return true; }
  bool tarifierActe(TamponSsv& f, int acte, uint16_t detail, std::string* message,
                    std::string* = nullptr) override {
    const std::string_view t = f.octets;
    int occ = 0;
    for (std::size_t p : PositionsGroupe(t, kGroupeActe)) {
      const std::string_view g = t.substr(p);
      int64_t n = 0;
      // An act group whose number cannot be read ends the search. If the same act number appears
      // more than once, the last group of the right class wins.
      if (!LireChampNumerique(g, kGroupeActe, 1, 1, &n)) break;
      if (n != acte) continue;
      int64_t d = 0, o = 0;
      LireChampNumerique(g, kGroupeActe, 1, 2, &d);
      LireChampNumerique(g, kGroupeActe, 1, 3, &o);
      if (d == detail) occ = static_cast<int>(o);
    }
    // occ stays 0 when the act is missing or was filed under another detail class.
    if (occ == 0) {
      *message = "Acte introuvable";
      return false;
    }
    const std::vector<std::size_t> details = PositionsGroupe(t, detail);
    // occ is the act's 1-based rank among the groups of its class, so it must not exceed their
    // count.
    if (static_cast<std::size_t>(occ) > details.size()) {
      *message = std::string(kMessageTampon);
      return false;
    }
    const std::size_t pos = details[static_cast<std::size_t>(occ) - 1];
    int64_t honoraires = 0;
    // Fees that cannot be read stay 0 and are priced as 0.
    LireChampNumerique(t.substr(pos), detail, 1, PositionChamp(detail, RoleActe::Honoraires),
                       &honoraires);
    // The three edits happen in place, and the copy undoes a partial write if a later one is
    // refused.
    TamponSsv copie = f;
    // The default pricing covers the full fees: base = fees, rate 100, compulsory share = fees.
    bool ok = DefinirNombreA(f, pos, PositionChamp(detail, RoleActe::Base), honoraires) &&
              DefinirNombreA(f, pos, PositionChamp(detail, RoleActe::Taux), 100) &&
              DefinirNombreA(f, pos, PositionChamp(detail, RoleActe::MontantAMO), honoraires);
    if (!ok) {
      f = std::move(copie);
      *message = std::string(kMessageTampon);
    }
    return ok;
  }
};

TarificationParDefaut g_parDefaut;
Tarification* g_tarification = &g_parDefaut;

}  // namespace

Tarification& TarificationCourante() {
  return *g_tarification;
}

void InstallerTarification(Tarification* t) {
  // A null pointer puts back the default. Only the pointer is kept, so an installed pricing must
  // outlive its use.
  g_tarification = t ? t : &g_parDefaut;
}

// ---- Validation -------------------------------------------------------------------------------

ItemsActe ItemsDeListe(const ListeActes& l, int i, int d) {
  ItemsActe a;
  a.date = l.item(CleActe::Date, i, d);
  a.domicile = l.item(CleActe::Domicile, i, d);
  a.honoraires = l.item(CleActe::Honoraires, i, d);
  a.qualificatif = l.item(CleActe::Qualificatif, i, d);
  a.code = l.item(CleActe::Code, i, d);
  a.codeCCAM = l.item(CleActe::CodeCCAM, i, d);
  a.complCCAM = l.item(CleActe::ComplCCAM, i, d);
  a.modifCCAM = l.item(CleActe::ModificateursCCAM, i, d);
  a.supplCCAM = l.item(CleActe::SupplCCAM, i, d);
  a.coefficient = l.item(CleActe::Coefficient, i, d);
  a.quantite = l.item(CleActe::Quantite, i, d);
  a.acteMultiple = l.item(CleActe::ActeMultiple, i, d);
  a.numeroDent = l.item(CleActe::NumeroDent, i, d);
  a.denombrement = l.item(CleActe::Denombrement, i, d);
  a.nuit = l.item(CleActe::Nuit, i, d);
  a.urgence = l.item(CleActe::Urgence, i, d);
  a.djf = l.item(CleActe::DJF, i, d);
  a.ald = l.item(CleActe::ALD, i, d);
  a.exoneration = l.item(CleActe::Exoneration, i, d);
  a.mention = l.item(CleActe::MentionParticuliere, i, d);
  a.dep = l.item(CleActe::DEP, i, d);
  a.dateDep = l.item(CleActe::DateDEP, i, d);
  a.codeAccordDep = l.item(CleActe::CodeAccordDEP, i, d);
  a.extdocCCAM = l.item(CleActe::ExtdocCCAM, i, d);
  a.coefMCOHAD = l.item(CleActe::CoefMCOHAD, i, d);
  a.lieu = l.item(CleActe::IdentifiantLieu, i, d);
  a.codeAffine = l.item(CleActe::CodeAffine, i, d);
  a.renouvellement = l.item(CleActe::NumeroRenouvellement, i, d);
  a.codePA = l.item(CleActe::CodePA, i, d);
  return a;
}

std::string CodesAutorises(std::string_view specialite) {
  // The Parametres list wins, then Table2's value for the specialty with '-' turned into the
  // list's '+' separator, then the built-in list. An empty table value falls through to the
  // built-in list.
  std::string liste = Lire(kPSListeCode);
  if (!liste.empty()) return liste;
  std::string v;
  if (ChercherTable("Table2", specialite, 1, &v) && !v.empty()) {
    for (char& c : v)
      if (c == '-') c = '+';
    return v;
  }
  return "C+CS+D+DC+HN+ID+IF+IK+IKM+IKS+K+SC+SPR+TO+V+VS+Z";
}

namespace {

bool Chiffres(std::string_view s) {
  // An empty string is not digits, so a required numeric item that is left empty is refused.
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// "JJ/MM/AAAA" (or "JJ/MM/AA") as AAAAMMJJ when it is a real date.
bool DateActe(std::string_view s, std::string* aaaammjj) {
  // The length is checked first, so s[2] and s[5] are always in range.
  if ((s.size() != 10 && s.size() != 8) || s[2] != '/' || s[5] != '/') return false;
  std::string_view j = s.substr(0, 2), m = s.substr(3, 2), a = s.substr(6);
  if (!Chiffres(j) || !Chiffres(m) || !Chiffres(a)) return false;
  int an = std::stoi(std::string(a));
  // A two-digit year pivots at 50: "49" gives 2049 and "50" gives 1950.
  if (a.size() == 2) an += an < 50 ? 2000 : 1900;
  int mo = std::stoi(std::string(m)), jo = std::stoi(std::string(j));
  static constexpr int kJours[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (mo < 1 || mo > 12 || jo < 1 || jo > kJours[mo - 1]) return false;
  bool bissextile = (an % 4 == 0 && an % 100 != 0) || an % 400 == 0;
  // The table allows February 29 for every year; this test refuses it unless the year is a leap
  // year. 1900 is refused and 2000 is accepted.
  if (mo == 2 && jo == 29 && !bissextile) return false;
  char b[40];
  std::snprintf(b, sizeof b, "%04d%02d%02d", an % 10000, mo % 100, jo % 100);
  *aaaammjj = b;
  return true;
}

// A yes/no box: "O", "N", empty (no).
bool Case(std::string_view v, bool* oui) {
  // Only Oui sets *oui; every other valid answer gives no. Only Invalide makes the box an input
  // error.
  OuiNonEchange r = InterpreterOuiNon(v, false, true);
  *oui = r == OuiNonEchange::Oui;
  return r != OuiNonEchange::Invalide;
}

bool DansListe(std::string_view liste, std::string_view code) {
  std::size_t debut = 0;
  // The <= bound also examines the piece after a final '+'. An empty list is one empty piece,
  // which matches only an empty code. The match ignores case.
  while (debut <= liste.size()) {
    std::size_t fin = liste.find('+', debut);
    if (fin == std::string_view::npos) fin = liste.size();
    if (plat::egalSansCasse(liste.substr(debut, fin - debut), code)) return true;
    debut = fin + 1;
  }
  return false;
}

bool Alphanum(std::string_view s) {
  // Only ASCII letters and digits pass. An empty string passes, so optional codes may be left out.
  for (char c : s)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// The parts of |item| separated by "-" or blanks, empty parts dropped.
std::vector<std::string_view> Parties(std::string_view item) {
  std::vector<std::string_view> parties;
  std::size_t debut = 0;
  for (std::size_t i = 0; i <= item.size(); ++i) {
    // The position i == size acts as a last separator. For example, "11-12  13" gives {"11", "12",
    // "13"}.
    if (i < item.size() && item[i] != '-' && item[i] != ' ') continue;
    if (i > debut) parties.push_back(item.substr(debut, i - debut));
    debut = i + 1;
  }
  return parties;
}

// A short text of printable characters (a place identifier, a code).
bool Imprimable(std::string_view s, std::size_t max) {
  if (s.size() > max) return false;
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  return true;
}

}  // namespace

bool LireCodesAffines(std::string_view item, std::vector<std::string>* codes, std::string* faute) {
  codes->clear();
  faute->clear();
  const std::vector<std::string_view> parties = Parties(item);
  // Too many parts fails before any part is read. The fault is then the count, and *codes stays
  // empty.
  if (parties.size() > kCodesAffinesMax) {
    *faute = std::to_string(parties.size());
    return false;
  }
  for (std::string_view c : parties) {
    if (c == "NEANT" || c == "Néant"_w) {
      codes->push_back("0000000");
      continue;
    }
    // A code is up to 7 digits or exactly 13. Any other part empties *codes and becomes the fault.
    if (!Chiffres(c) || (c.size() > 7 && c.size() != 13)) {
      *faute = std::string(c);
      codes->clear();
      return false;
    }
    // Short codes are left-padded to 7 digits: "123" becomes "0000123". 13-digit codes are kept as
    // they are.
    codes->push_back(std::string(c.size() < 7 ? 7 - c.size() : 0, '0') + std::string(c));
  }
  return true;
}

int LireDents(std::string_view item, std::vector<std::string>* dents, std::string* faute) {
  dents->clear();
  faute->clear();
  const std::vector<std::string_view> parties = Parties(item);
  for (std::string_view d : parties) {
    // Every part's form is checked before the count. A malformed tooth therefore answers 1 even
    // when there are also too many teeth.
    if (d.size() != 2 || !Chiffres(d)) {
      *faute = std::string(d);
      dents->clear();
      return 1;
    }
  }
  if (parties.size() > kDentsMax) {
    *faute = std::to_string(parties.size());
    return 2;
  }
  for (std::string_view d : parties) {
    const int quadrant = d[0] - '0', dent = d[1] - '0';
    // Quadrants 1–4 take teeth 1–8, and quadrants 5–8 take teeth 1–5: "18" is accepted, "56" is
    // refused with 2.
    const bool valide = (quadrant >= 1 && quadrant <= 4 && dent >= 1 && dent <= 8) ||
                        (quadrant >= 5 && quadrant <= 8 && dent >= 1 && dent <= 5);
    // A tooth given twice is refused with 2, like a tooth out of range.
    if (!valide || std::find(dents->begin(), dents->end(), d) != dents->end()) {
      *faute = std::string(d);
      dents->clear();
      return 2;
    }
    dents->emplace_back(d);
  }
  return 0;
}

bool ValiderActe(const ItemsActe& it, std::string_view codes, ActeValide* a, std::string* message) {
  ReglagesActes r;
  // Only the code list is set. The other settings, dental among them, keep their defaults.
  r.codesAutorises = std::string(codes);
  return ValiderActe(it, r, a, message);
}

bool ValiderActe(const ItemsActe& it, const ReglagesActes& reglages, ActeValide* a,
                 std::string* message) {
  const std::string_view codes = reglages.codesAutorises;
  *a = ActeValide{};
  auto refuser = [&](std::string_view m) {
    *message = std::string(m);
    return false;
  };
  if (it.supplCCAM.size() > 3)
    return refuser("Erreur de saisie Code_suppl_CCAM (ANP|Remb. excep.|Suppl. charge)");
  // One date, or the two dates of a stay, the second not before the first.
  const std::vector<std::string_view> dates = Parties(it.date);
  // No date means today. The two dates of a stay are compared as AAAAMMJJ strings, which sort in
  // the same order as the dates.
  if (dates.empty())
    a->date = DateDuJour();
  else if (dates.size() > 2 || !DateActe(dates[0], &a->date) ||
           (dates.size() == 2 && (!DateActe(dates[1], &a->dateFin) || a->dateFin < a->date)))
    return refuser("Erreur de saisie Date exécution"_w);
  if (!Case(it.domicile, &a->domicile)) return refuser("Erreur de saisie Domicile");
  // Empty fees or "?" leave the fees at their default. Negative fees are refused.
  if (!it.honoraires.empty() && it.honoraires != "?" &&
      (!LireMontant(it.honoraires, &a->honoraires) || a->honoraires < 0))
    return refuser("Erreur de saisie Honoraires");
  static constexpr std::string_view kQualificatifs = "DEFGNAB";
  // The qualifier is empty or one of the letters D E F G N A B.
  if (it.qualificatif.size() > 1 ||
      (it.qualificatif.size() == 1 && kQualificatifs.find(it.qualificatif[0]) == std::string::npos))
    return refuser("Erreur de saisie Qualificatif de dépense"_w);
  a->qualificatif = it.qualificatif;
  // The code is stored uppercased, but it is matched against the list ignoring case.
  if (it.code.empty() || it.code.size() > 4 || !DansListe(codes, it.code))
    return refuser("Erreur de saisie Code prestation");
  for (char c : it.code)
    a->code += static_cast<char>(plat::majuscule1252(static_cast<unsigned char>(c)));
  if (!LireCoefficient(it.coefficient, &a->coefficient) || a->coefficient < 0)
    return refuser("Erreur de saisie Coefficient");
  // The quantity is required, 1 to 6 digits, so the conversion below cannot overflow.
  if (!Chiffres(it.quantite) || it.quantite.size() > 6)
    return refuser("Erreur de saisie Quantité"_w);
  a->quantite = std::stoll(it.quantite);
  // Here the CCAM code only has to be 7 letters or digits. Its layout is checked in
  // DetailCCAMValide.
  if (!it.codeCCAM.empty() && (it.codeCCAM.size() != 7 || !Alphanum(it.codeCCAM)))
    return refuser("Erreur de saisie Code CCAM");
  if (it.complCCAM.size() > 2 || !Alphanum(it.complCCAM))
    return refuser("Erreur de saisie Code compl. CCAM");
  if (it.modifCCAM.size() > 4 || !Alphanum(it.modifCCAM))
    return refuser("Erreur de saisie Modificateurs CCAM");
  // The three positions are independent, and a blank means absent. " O" gives no ANP code and an
  // exceptional refund.
  char anp = it.supplCCAM.size() > 0 ? it.supplCCAM[0] : ' ';
  char remb = it.supplCCAM.size() > 1 ? it.supplCCAM[1] : ' ';
  char charge = it.supplCCAM.size() > 2 ? it.supplCCAM[2] : ' ';
  if (anp != ' ' && (anp < '1' || anp > '9'))
    return refuser("Erreur de saisie Code ANP (Code suppl. CCAM)");
  if (remb != ' ' && remb != 'O')
    return refuser("Erreur de saisie Remb. exceptionnel (Code suppl. CCAM)");
  if (charge != ' ' && charge != 'C')
    return refuser("Erreur de saisie Suppl. charge (Code suppl. CCAM)");
  // The multiple-act item is required: 1 to 3 digits.
  if (!Chiffres(it.acteMultiple) || it.acteMultiple.size() > 3)
    return refuser("Erreur de saisie Acte multiple");
  a->acteMultiple = std::stoi(it.acteMultiple);
  std::vector<std::string> dents;
  std::string faute;
  // Only malformed teeth are refused here. Range, duplicate and count errors answer 2 and are
  // refused later by DetailRefuse.
  if (reglages.dentaire && LireDents(it.numeroDent, &dents, &faute) == 1)
    return refuser("Erreur de saisie Numéro de dent"_w);
  if (!it.denombrement.empty() && (!Chiffres(it.denombrement) || it.denombrement.size() > 4))
    return refuser("Erreur de saisie Nb. de séances"_w);
  if (!it.denombrement.empty()) a->denombrement = std::stoll(it.denombrement);
  if (!Case(it.nuit, &a->nuit)) return refuser("Erreur de saisie Nuit");
  if (!Case(it.urgence, &a->urgence)) return refuser("Erreur de saisie Urgence");
  if (!Case(it.djf, &a->djf)) return refuser("Erreur de saisie Dimanche ou un jour férié"_w);
  if (!Case(it.ald, &a->ald)) return refuser("Erreur de saisie ALD");
  std::string etm;
  // The exoneration must be a key of CodeETM. Its table value, kept in etm, is what gets written
  // later.
  if (!it.exoneration.empty() && !ChercherTable("CodeETM", it.exoneration, 1, &etm))
    return refuser("Erreur de saisie Exonération"_w);
  a->exoneration = it.exoneration;
  // A special mention is a code of at most four letters or digits: four of
  // them stand for a coverage code when the card gives none.
  if (it.mention.size() > kMentionMax || !Alphanum(it.mention))
    return refuser("Erreur de saisie Mentions particulières"_w);
  a->mention = it.mention;
  bool dep = false;
  if (!Case(it.dep, &dep)) return refuser("Erreur de saisie DEP");
  std::string dateDep;
  // The DEP date is only checked when DEP is yes. Otherwise a malformed date is ignored, and the
  // stored date stays empty.
  if (dep && !it.dateDep.empty() && !DateActe(it.dateDep, &dateDep))
    return refuser("Erreur de saisie Date DEP");
  // The agreement code is a key of table "CodeDEP" when the table is there.
  if (dep && !it.codeAccordDep.empty() &&
      (!Chiffres(it.codeAccordDep) || it.codeAccordDep.size() > 2 ||
       (TableExiste("CodeDEP") && LignesTable("CodeDEP", it.codeAccordDep).empty())))
    return refuser("Erreur de saisie Code accord DEP");
  // The items no field of the form checks on its own.
  if (!it.coefMCOHAD.empty() &&
      (!LireDecimal(it.coefMCOHAD, 4, &a->coefMCOHAD) || a->coefMCOHAD < 0))
    return refuser("Erreur de saisie");
  // The place is up to 32 printable bytes, the PA code up to 16, and the renewal number optional
  // with up to 3 digits.
  if (!Imprimable(it.lieu, 32) || !Imprimable(it.codePA, 16) ||
      (!it.renouvellement.empty() &&
       (!Chiffres(it.renouvellement) || it.renouvellement.size() > 3)))
    return refuser("Erreur de saisie");
  a->valeurExoneration = etm;
  a->dep = dep;
  // Any answer in the DEP box, "N" included, marks the question as answered.
  a->depRepondu = !it.dep.empty();
  a->dateDep = dateDep;
  // The agreement code is dropped unless DEP is yes.
  a->codeAccordDep = dep ? it.codeAccordDep : std::string();
  a->extdocCCAM = it.extdocCCAM;
  a->lieu = it.lieu;
  a->codeAffine = it.codeAffine;
  a->renouvellement = it.renouvellement;
  a->codePA = it.codePA;
  a->numeroDent = it.numeroDent;
  a->codeCCAM = it.codeCCAM;
  a->complCCAM = it.complCCAM;
  a->modifCCAM = it.modifCCAM;
  a->supplCCAM = it.supplCCAM;
  return true;
}

// ---- Multiple acts
// --------------------------------------------------------------------------------

int CodeActeMultiplePropose(std::string_view facture, std::string_view code,
                            std::string_view date) {
  std::map<std::string, bool, std::less<>> marques;  // one table lookup per code
  auto marque = [&](std::string_view c) {
    auto it = marques.find(c);
    if (it != marques.end()) return it->second;
    std::string v;
    bool m = ChercherTable("ActMult", c, 1, &v) && v == "1";
    marques.emplace(std::string(c), m);
    return m;
  };
  // A code that ActMult does not mark never gets a proposal.
  if (!marque(code)) return 0;
  int compte = 0;
  // The proposal counts the existing detail-act groups whose field 2 equals the date and whose
  // field 4 is a marked code. The first such act of a day gets 0, the second 1 (halving), and
  // later ones 2 or more (fees cancelled).
  for (std::size_t p : PositionsGroupe(facture, kGroupeDetailActe)) {
    const std::string_view g = facture.substr(p);
    std::string_view c, d;
    LireDonneesChamp(g, kGroupeDetailActe, 1, 4, &c);
    LireDonneesChamp(g, kGroupeDetailActe, 1, 2, &d);
    if (d == date && marque(c)) ++compte;
  }
  return compte;
}

bool ReduireActeMultiple(int code, int64_t c, int64_t f, int64_t* nc, int64_t* nf) {
  *nc = c;
  *nf = f;
  // Code 0 or less leaves both values unchanged, and code 2 or more only clears the fees; both
  // always succeed.
  if (code <= 0) return true;
  if (code >= 2) {
    *nf = 0;
    return true;
  }
  // Halving divides by the coefficient, so a coefficient of 0 or less is refused. The caller then
  // reports kMessageReductionNulle.
  if (c <= 0) return false;
  // The fees are scaled by the halved coefficient through a unit price per 100. For example, c =
  // 200 and f = 3000 give unite = 1500, nc = 100 and nf = 1500.
  int64_t unite = DiviserArrondi(f * 100, c);
  *nc = DiviserArrondi(c, 2);
  *nf = DiviserArrondi(unite * *nc, 100);
  return true;
}

// ---- Adding and deleting acts
// ---------------------------------------------------------------------

namespace {
// This is declared ahead so that EstProduit, which is outside this namespace block, can use
// DeFamille, defined below.
bool DeFamille(std::string_view code, std::string_view table, std::string_view integree);
}  // namespace

bool EstProduit(std::string_view code) {
  return DeFamille(code, "tablprod",
                   "AAD+AAR+ARO+COR+DVO+GLU+LEN+LUN+MAC+MAD+OPC+OPM+OP1+OP2+OP3+OP4+OP5+OP6+OPT+"
                   "ORP+PA+PAN+PAU+PDM+PEX+PII+POC+VEH+VER");
}

namespace {

// A family of codes: the built-in list, a table's "1" adding and "0" removing.
bool DeFamille(std::string_view code, std::string_view table, std::string_view integree) {
  std::string v;
  // The table's "1" or "0" overrides the built-in list. Any other value, or a missing row, leaves
  // the built-in list to decide.
  if (ChercherTable(table, code, 1, &v)) {
    if (v == "1") return true;
    if (v == "0") return false;
  }
  return DansListe(integree, code);
}

bool EstSejour(std::string_view code) {
  return DeFamille(code, "tablgh", "GHS+GHT");
}

bool Lettre(char c) {
  return c >= 'A' && c <= 'Z';
}

// A CCAM act's detail: a code of four capitals and three digits; the
// complementary code an activity digit (1 to 8) and a phase digit; the
// extra-document code one capital or digit.
bool DetailCCAMValide(const ActeValide& a, std::string* faute) {
  const std::string& c = a.codeCCAM;
  bool code = c.size() == 7;
  // The code's first four characters must be ASCII capitals and its last three digits. An empty
  // code reports "Code_CCAM" as the fault.
  for (std::size_t k = 0; code && k < 7; ++k)
    code = k < 4 ? Lettre(c[k]) : (c[k] >= '0' && c[k] <= '9');
  if (!code) {
    *faute = c.empty() ? std::string("Code_CCAM") : c;
    return false;
  }
  const std::string& ap = a.complCCAM;
  // The complementary code is optional. When given, it is exactly two characters: 1–8, then 0–9.
  if (!ap.empty() && (ap.size() != 2 || ap[0] < '1' || ap[0] > '8' || ap[1] < '0' || ap[1] > '9')) {
    *faute = ap;
    return false;
  }
  const std::string& x = a.extdocCCAM;
  if (x.size() > 1 || (x.size() == 1 && !Lettre(x[0]) && !(x[0] >= '0' && x[0] <= '9'))) {
    *faute = x;
    return false;
  }
  return true;
}

}  // namespace

ReglagesActes VarianteSpecialite(std::string_view specialite, bool dentaireToujours) {
  int n = -1;
  // A specialty that is not 1 to 3 digits gives n = −1. It then matches no list and gets the
  // defaults, dental only when dentaireToujours is set.
  if (Chiffres(specialite) && specialite.size() <= 3) n = std::stoi(std::string(specialite));
  auto dans = [n](std::initializer_list<int> liste) {
    return std::find(liste.begin(), liste.end(), n) != liste.end();
  };
  ReglagesActes r;
  r.dentaire = dentaireToujours || dans({18, 19, 36, 44, 45, 53, 54, 69});
  // Sessions: the paramedical specialties (24 to 29) and 6, 74, 76.
  const bool paramedical = n >= 24 && n <= 29;
  r.seances = paramedical || dans({6, 74, 76});
  // The checks are made in this order: 37 first, then 30, 39 and 40, then the paramedical range,
  // 50, 51 and 60–68.
  if (n == 37)
    r.affines = FormeCodesAffines::Specialite37;
  else if (dans({30, 39, 40}))
    r.affines = FormeCodesAffines::LettreB;
  else if (paramedical || n == 50 || n == 51 || (n >= 60 && n <= 68))
    r.affines = FormeCodesAffines::CipLpp;
  return r;
}

ReglagesActes LireReglagesActes() {
  std::string_view specialite;
  // The specialty is field 6 of the professional group. A non-empty subcontractor key in the
  // exchange source replaces it.
  LireDonneesChamp(g_facture.tampon.octets, kGroupeProfessionnel, 1, 6, &specialite);
  std::string codeSpecialite(specialite);
  if (!g_facture.source.empty()) {
    std::string s = LireCleEchange(g_facture.source, kSectionPSSousTraitant, "Code_spécialité"_w);
    if (!s.empty()) codeSpecialite = s;
  }
  ReglagesActes r = VarianteSpecialite(codeSpecialite, Lire(kAjouterContexteDentaire));
  // The allowed codes follow the final specialty, so an override also changes the code list.
  r.codesAutorises = CodesAutorises(codeSpecialite);
  return r;
}

namespace {

// Writes the fields of an act's groups in place; the first edit refused for
// want of room stops the others and is remembered.
struct EcritureActe {
  TamponSsv& t;
  int i;  // the act's number
  // ok is sticky: after the first refused edit, every later write is skipped, so the caller checks
  // it once at the end.
  bool ok = true;
  void texte(std::size_t p, int n, std::string_view v) {
    // Field numbers of 0 or less (a role absent from this class) and empty values are skipped,
    // which leaves the field as CreerGroupe made it.
    if (ok && n > 0 && !v.empty()) ok = DefinirChampA(t, p, n, v) == Edition::Faite;
  }
  void nombre(std::size_t p, int n, int64_t v) {
    if (ok && n > 0) ok = DefinirNombreA(t, p, n, v);
  }
  // A group after the act: created at the end, its first field the act's number.
  std::size_t groupe(uint16_t id, int champs) {
    // The buffer's end before creation is where the new group starts. That offset is returned even
    // when creation fails; the writes that follow are then skipped.
    const std::size_t g = t.octets.size();
    if (ok) ok = CreerGroupe(t, id, champs) == Edition::Faite;
    nombre(g, 1, i);
    return g;
  }
};

// The detail that must hold before anything is written: the refined codes,
// the teeth and the CCAM detail. Empty when it holds, else the refusal.
std::string DetailRefuse(const ActeValide& a, const ReglagesActes& reglages, bool ccam,
                         std::vector<std::string>* codesAffines, std::vector<std::string>* dents) {
  std::string faute;
  if (!LireCodesAffines(a.codeAffine, codesAffines, &faute))
    return plat::chaine("Codification affinée incorrecte : "_w) + faute;
  if (reglages.dentaire && LireDents(a.numeroDent, dents, &faute) != 0)
    return plat::chaine("Numéro de dent incorrect : "_w) + faute;
  if (ccam && !DetailCCAMValide(a, &faute))
    return plat::chaine("Détail CCAM incorrect : "_w) + faute;
  return {};
}

// The act's group and its detail group (the last two of the buffer).
void EcrireActeEtDetail(EcritureActe& w, const ActeValide& a, const ReglagesActes& reglages,
                        uint16_t detail, int occ, std::size_t nbCodesAffines,
                        std::string_view contexte) {
  TamponSsv& t = w.t;
  const std::size_t posActe = t.octets.size();
  // Plain assignment is used here, as these are the first writes of a new act. The detail group
  // follows the act group directly.
  w.ok = CreerGroupe(t, kGroupeActe, 13) == Edition::Faite &&
         CreerGroupe(t, detail, ChampsDetail(detail)) == Edition::Faite;
  w.nombre(posActe, 1, w.i);
  // Fields 2 and 3 record the detail class and its occurrence. The pricing uses them to find the
  // detail group.
  w.nombre(posActe, 2, detail);
  w.nombre(posActe, 3, occ);
  w.texte(posActe, 4, a.ald ? "1" : "0");
  std::string_view c1, c2;
  // The context is read from the caller's unchanged copy, whose bytes do not move while t grows.
  LireDonneesChamp(contexte, kGroupeContexte, 1, 1, &c1);
  LireDonneesChamp(contexte, kGroupeContexte, 1, 2, &c2);
  w.texte(posActe, 5, std::string(c1));
  w.texte(posActe, 6, std::string(c2));
  auto pos = [&](RoleActe r) { return PositionChamp(detail, r); };
  GroupeLu g;
  // The detail group starts where the act group ends. If the act group cannot be read, the writes
  // go to the buffer's end.
  std::size_t p = LireGroupe(t.octets, posActe, &g) ? g.suivant : t.octets.size();
  w.nombre(p, pos(RoleActe::Numero), w.i);
  w.texte(p, pos(RoleActe::Date), a.date);
  w.texte(p, pos(RoleActe::Domicile), a.domicile ? "1" : "0");
  w.texte(p, pos(RoleActe::Code), a.code);
  // Several boxes: the last written wins, "U" over "N" over "F".
  w.texte(p, pos(RoleActe::Majoration), a.urgence ? "U" : a.nuit ? "N" : a.djf ? "F" : "");
  w.nombre(p, pos(RoleActe::Honoraires), a.honoraires);
  w.texte(p, pos(RoleActe::Qualificatif), a.qualificatif);
  w.nombre(p, pos(RoleActe::Coefficient), a.coefficient);
  w.nombre(p, pos(RoleActe::Quantite), a.quantite);
  // The count of detail codes: the sessions, else the refined codes.
  if (reglages.seances)
    w.nombre(p, pos(RoleActe::Denombrement), a.denombrement);
  else if (nbCodesAffines > 0)
    w.nombre(p, pos(RoleActe::Denombrement), static_cast<int64_t>(nbCodesAffines));
  // The exoneration: its letter is the last character of the table's value,
  // what comes before it the qualifier.
  const std::string& exo = a.valeurExoneration;
  if (!exo.empty()) {
    // For example, a table value "AB" writes "B" as field 7 and "A" as field 13.
    w.texte(posActe, 7, exo.substr(exo.size() - 1));
    if (exo.size() > 1) w.texte(posActe, 13, exo.substr(0, exo.size() - 1));
  }
  w.texte(posActe, 8, a.mention);
  w.texte(posActe, 11, a.codePA);
  // Field 12 is "O" for yes, "N" for an answered no, and empty when the box was left blank.
  w.texte(posActe, 12, a.dep ? "O" : a.depRepondu ? "N" : "");
}

// The groups that follow the act: the stay, the refined codes or product
// lines, the exoneration, the prior agreement, the teeth, the place, the
// CCAM detail and the base before the caps.
void EcrireGroupesSuivants(EcritureActe& w, const ActeValide& a, uint16_t detail, bool ccam,
                           std::vector<std::string> codesAffines,
                           const std::vector<std::string>& dents) {
  // A hospital stay's refined code is its stay number, which keys its price.
  const bool sejour = detail == kGroupeDetailActe && !a.dateFin.empty();
  const bool numeroSejour = sejour && EstSejour(a.code) && !codesAffines.empty();
  if (sejour) {
    const std::size_t g = w.groupe(kGroupeSejour, 4);
    w.texte(g, 2, a.dateFin);
    // The MCO/HAD coefficient is written only when it is in 1..9999.
    if (a.coefMCOHAD >= 1 && a.coefMCOHAD <= 9999) w.nombre(g, 3, a.coefMCOHAD);
    if (numeroSejour)
      w.texte(g, 4, SansZerosDevant(codesAffines.front()));
    else
      w.nombre(g, 4, static_cast<int64_t>(codesAffines.size()));
  }
  // codesAffines is a copy, so clearing it here only keeps the stay number from also being written
  // as a refined-code group.
  if (numeroSejour) codesAffines.clear();
  // One refined code a group; a product's lines carry its quantity and the
  // unit amount, shared between the lines to the cent.
  const bool produit = EstProduit(a.code);
  // This is the unit amount per item, or the whole fees when the quantity is 0. For example, fees
  // 1000 and quantity 4 give 250.
  const int64_t unite = a.quantite > 0 ? DiviserArrondi(a.honoraires, a.quantite) : a.honoraires;
  const auto nbCodes = static_cast<int64_t>(codesAffines.size());
  for (std::size_t k = 0; k < codesAffines.size(); ++k) {
    if (!produit) {
      const std::size_t g = w.groupe(kGroupeCodeAffine, 3);
      w.texte(g, 2, codesAffines[k]);
      w.texte(g, 3, a.renouvellement);
      continue;
    }
    const std::size_t g = w.groupe(kGroupeProduit, 10);
    w.texte(g, 2, codesAffines[k]);
    w.texte(g, 3, a.renouvellement);
    w.nombre(g, 8, a.quantite);
    // The first line takes the remainder: unite 1000 over 3 codes gives 334, 333, 333. The loop
    // only runs when nbCodes > 0.
    w.nombre(g, 10, unite / nbCodes + (k == 0 ? unite % nbCodes : 0));
  }
  const std::string& exo = a.valeurExoneration;
  // The exoneration group takes the letter, the last character of the table value.
  if (!exo.empty()) w.texte(w.groupe(kGroupeExoneration, 2), 2, exo.substr(exo.size() - 1));
  if (a.dep) {
    const std::size_t g = w.groupe(kGroupeAccordPrealable, 4);
    w.texte(g, 2, a.codeAccordDep);
    w.texte(g, 3, a.dateDep);
  }
  if (!dents.empty()) {
    // One count group comes first, then one group for each tooth, in the order entered.
    w.nombre(w.groupe(kGroupeDents, 2), 2, static_cast<int64_t>(dents.size()));
    for (const std::string& d : dents) w.texte(w.groupe(kGroupeDent, 2), 2, d);
  }
  // A place is written only for a home visit.
  if (a.domicile && !a.lieu.empty()) w.texte(w.groupe(kGroupeLieu, 2), 2, a.lieu);
  // A CCAM act's detail: act number, code, extra-document code,
  // complementary code, modifiers, supplementary code (fields 1, 2, 4, 5, 6,
  // 7 of group 2100).
  if (w.ok && ccam) {
    const std::size_t p2100 = w.groupe(kGroupeDetailCCAM, 13);
    w.texte(p2100, 2, a.codeCCAM);
    w.texte(p2100, 4, a.extdocCCAM);
    w.texte(p2100, 5, a.complCCAM);
    w.texte(p2100, 6, a.modifCCAM);
    w.texte(p2100, 7, a.supplCCAM);
  }
  // The base as computed before the caps, which pricing writes (field 2).
  (void)w.groupe(kGroupeBaseAvantPlafond, 2);
}

}  // namespace

int AjouterActe(const ItemsActe& items, const QuestionActe& demander, Refus* refus) {
  *refus = Refus{};
  // 1 means there is no invoice. Otherwise the settings are read from the invoice and the work is
  // passed to the other overload.
  if (!FacturePresente()) return 1;
  return AjouterActe(items, demander, LireReglagesActes(), refus);
}

int AjouterActe(const ItemsActe& items, const QuestionActe& demander, const ReglagesActes& reglages,
                Refus* refus) {
  *refus = Refus{};
  if (!FacturePresente()) return 1;
  if (FactureFermee()) return 2;
  TamponSsv& t = g_facture.tampon;
  // One walk counts the acts and the groups of each class.
  int actes = 0, detailActe = 0, deplacement = 0, indemniteKm = 0;
  (void)ParcourirGroupes(t.octets, [&](uint16_t id, std::size_t, std::size_t) {
    actes += id == kGroupeActe;
    detailActe += id == kGroupeDetailActe;
    deplacement += id == kGroupeDeplacement;
    indemniteKm += id == kGroupeIndemniteKm;
    return false;
  });
  // Each act group must have exactly one detail-class group. When the counts disagree, the buffer
  // is not one this code can extend, so nothing is added.
  if (actes != detailActe + deplacement + indemniteKm) {
    *refus = Refus{1, std::string(kMessageNonModifiableAjout), std::string(kTitreSaisieActe), {}};
    return 1;
  }
  // New acts are numbered from 1 up, one past the current count.
  const int i = actes + 1;
  ActeValide a;
  std::string message;
  auto refuser = [&](std::string_view m, std::string_view titre, std::string_view statut) {
    *refus = Refus{kCodeRefusActes, std::string(m), std::string(titre), std::string(statut)};
    return kCodeRefusActes;
  };
  if (!ValiderActe(items, reglages, &a, &message)) return refuser(message, kTitreChampActes, {});

  const uint16_t detail = ClasserActe(a.code);
  // A detail act is CCAM when its code is "CCAM" or when a CCAM code is given.
  const bool ccam = detail == kGroupeDetailActe && (a.code == "CCAM" || !a.codeCCAM.empty());
  std::vector<std::string> codesAffines, dents;
  const std::string faute = DetailRefuse(a, reglages, ccam, &codesAffines, &dents);
  if (!faute.empty())
    return refuser(faute + " [" + std::to_string(i) + "]", kTitreSaisieActe, kStatutRegles);
  int propose = detail == kGroupeDetailActe ? CodeActeMultiplePropose(t.octets, a.code, a.date) : 0;
  std::string_view serie;
  // When context field 3 is "1", the entered multiple-act code replaces the proposal, unless it is
  // 999.
  if (LireDonneesChamp(t.octets, kGroupeContexte, 1, 3, &serie) && serie == "1" &&
      a.acteMultiple != 999)
    propose = a.acteMultiple;

  TamponSsv copie = t;  // restored on any refusal below
  // The act's pricing and check see the tables once.
  PorteeTables portee;
  // occ is the new detail group's rank within its class, one past the existing count.
  const int occ = 1 + (detail == kGroupeDetailActe    ? detailActe
                       : detail == kGroupeDeplacement ? deplacement
                                                      : indemniteKm);
  EcritureActe w{t, i};
  EcrireActeEtDetail(w, a, reglages, detail, occ, codesAffines.size(), copie.octets);
  EcrireGroupesSuivants(w, a, detail, ccam, codesAffines, dents);
  if (!w.ok) {
    t = std::move(copie);
    return refuser(kMessageTampon, kTitreSaisieActe, {});
  }
  // A pricing refusal keeps the title of its own kind (the table or the
  // coverage that refused it).
  std::string titrePrix;
  // The first pricing runs before the multiple-act decision, so a refused tariff stops the act
  // before any question is asked.
  if (!TarificationCourante().tarifierActe(t, i, detail, &message, &titrePrix)) {
    t = std::move(copie);
    return refuser(message, titrePrix.empty() ? kTitreSaisieActe : titrePrix, kStatutRegles);
  }
  // Pricing may have edited a header group (the pseudo coverage code): the
  // act's group is found again.
  const std::size_t posActe = PositionGroupe(t.octets, kGroupeActe, i);

  int code = propose;
  if (code != 0) {
    // An entered code equal to the proposal accepts it without asking. 0, or no callback, declines
    // it. Otherwise the user is asked: halving for code 1, cancelling the fees for the rest.
    ReponseActe r = a.acteMultiple == code ? ReponseActe(true)
                    : a.acteMultiple == 0 || !demander
                        ? ReponseActe(false)
                        : demander(code == 1 ? "Acceptez-vous la réduction /2"_w
                                             : "Acceptez-vous l'annulation des honoraires",
                                   kTitreActesMultiples);
    // The act is rolled back, and the refusal's last member marks that an answer is awaited.
    if (r.interrompue) {
      // The caller is asked: the act waits for the answer, unwritten.
      t = std::move(copie);
      *refus = Refus{kCodeRefusActes, {}, {}, {}, true};
      return kCodeRefusActes;
    }
    if (!r.oui) code = 0;
  }
  // Field 9 of the act group records the multiple-act code finally applied, 0 when it was
  // declined.
  w.nombre(posActe, 9, code);
  if (w.ok && !TarificationCourante().verifierActe(t, i, detail, &message)) {
    // The refused act's invoice goes to the trace before it is undone; the
    // check showed its messages itself.
    Tracer(TexteDump(t.octets, false));
    t = std::move(copie);
    refuser(message, kTitreSaisieActe, kStatutRegles);
    // signale tells the caller that the check has already shown its messages.
    refus->signale = true;
    return kCodeRefusActes;
  }
  if (w.ok && code != 0) {
    int64_t nc = 0, nf = 0;
    // The detail group's coefficient and fees are reduced, and the act is priced again on the
    // reduced values.
    if (!ReduireActeMultiple(code, a.coefficient, a.honoraires, &nc, &nf)) {
      t = std::move(copie);
      return refuser(kMessageReductionNulle, kTitreActesMultiples, {});
    }
    GroupeLu g;
    const std::size_t p = LireGroupe(t.octets, posActe, &g) ? g.suivant : t.octets.size();
    w.nombre(p, PositionChamp(detail, RoleActe::Coefficient), nc);
    w.nombre(p, PositionChamp(detail, RoleActe::Honoraires), nf);
    if (w.ok && !TarificationCourante().tarifierActe(t, i, detail, &message, &titrePrix)) {
      t = std::move(copie);
      return refuser(message, titrePrix.empty() ? kTitreSaisieActe : titrePrix, kStatutRegles);
    }
  }
  // A write refused during the reduction rolls back the whole act.
  if (!w.ok) {
    t = std::move(copie);
    return refuser(kMessageTampon, kTitreSaisieActe, {});
  }
  return 0;
}

bool RetirerAccordsCinq(TamponSsv& t, int* retires) {
  int n = 0;
  if (retires) *retires = 0;
  // occ is not advanced after a deletion, because the next group then takes the same rank.
  for (int occ = 1; GroupeExiste(t.octets, kGroupeAccordPrealable, occ);) {
    std::string_view code;
    LireDonneesChamp(t.octets, kGroupeAccordPrealable, occ, 2, &code);
    if (code != "5") {
      ++occ;
      continue;
    }
    if (SupprimerGroupe(t, kGroupeAccordPrealable, occ) != Edition::Faite) return false;
    ++n;
    // *retires is kept current, so after a failed deletion it still tells how many groups went.
    if (retires) *retires = n;
  }
  std::string_view champ;
  if (n == 0 || !LireDonneesChamp(t.octets, kGroupeAMC, 1, 5, &champ)) return true;
  std::string v(champ);
  // When groups were removed, the second character of AMC field 5 gets the marker. A shorter field
  // is first padded with '0': "" becomes "0" followed by the marker. Without an AMC group, true is
  // returned with nothing changed.
  if (v.size() < 2) v.resize(2, '0');
  v[1] = kCaractereAccordSupprime;
  return DefinirChamp(t, kGroupeAMC, 1, 5, v) == Edition::Faite;
}

bool SupprimerDernierActe(Refus* refus) {
  *refus = Refus{};
  static constexpr std::string_view kTitre = "Suppression dernier acte";
  // A closed invoice has lost its act groups: it is told apart first.
  if (FacturePresente() && FactureFermee()) {
    *refus = Refus{1, "Facture non modifiable - supression d'acte impossible", std::string(kTitre),
                   "La facture en cours n'est plus modifiable"};
    return false;
  }
  if (!FacturePresente() || NombreActes() == 0) {
    *refus = Refus{1, plat::chaine("Aucun acte défini - supression d'acte impossible"_w),
                   std::string(kTitre), plat::chaine("Il faut préparer des actes"_w)};
    return false;
  }
  std::size_t p = PositionGroupe(g_facture.tampon.octets, kGroupeActe, NombreActes());
  // The buffer is cut at the last act group. That drops the act and every group written after it,
  // which are its detail and following groups.
  g_facture.tampon.octets.resize(p);
  return true;
}

std::string SansZerosDevant(std::string_view code) {
  std::size_t k = code.find_first_not_of('0');
  // All-zero and empty codes both give "0": "000" becomes "0", and "0012" becomes "12".
  return k == std::string_view::npos ? std::string("0") : std::string(code.substr(k));
}

}  // namespace qv
