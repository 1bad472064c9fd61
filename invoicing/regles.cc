// regles.cc - the rows of the tarification rules and the engine that walks
// them.
//
// Map: reading the invoice; dates; lookups; the conditions, in the order of
// the general branch; the two tables of rows; the engine.
#include "invoicing/regles.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "core/config.h"
#include "core/reglages.h"
#include "exchange/echange.h"
#include "invoicing/actes.h"
#include "invoicing/montants.h"
#include "invoicing/tables.h"
#include "platform/texte.h"
#include "sesam/bibliotheques.h"
#include "sesam/groupes.h"

namespace qv {

using namespace plat::litteraux;

// ---- Reading the invoice ----------------------------------------------------------------

namespace {

std::string Champ(std::string_view g, uint16_t id, int n) {
  std::string_view v;
  if (n <= 0 || !LireDonneesChamp(g, id, 1, n, &v)) return {};
  return std::string(v);
}

int64_t Nombre(std::string_view g, uint16_t id, int n, int64_t defaut) {
  int64_t v = 0;
  if (n <= 0 || !LireChampNumerique(g, id, 1, n, &v)) return defaut;
  return v;
}

// Field |n| of the first group |id| of |t|.
std::string ChampPremier(std::string_view t, uint16_t id, int n) {
  std::string_view v;
  if (!LireDonneesChamp(t, id, 1, n, &v)) return {};
  return std::string(v);
}

}  // namespace

bool LireVueFacture(std::string_view t, VueFacture* v) {
  *v = VueFacture{};
  v->octets = t;
  v->specialite = ChampPremier(t, kGroupeProfessionnel, 6);
  if (v->specialite.size() == 1) v->specialite = "0" + v->specialite;
  v->convention = ChampPremier(t, kGroupeProfessionnel, 7);
  v->zone = ChampPremier(t, kGroupeProfessionnel, 8);
  v->agrement = ChampPremier(t, kGroupeProfessionnel, 9);
  v->naissance = ChampPremier(t, kGroupeBeneficiaire, 4).substr(0, 8);
  v->qualite = ChampPremier(t, kGroupeBeneficiaire, 6);
  v->indicateurALD = ChampPremier(t, kGroupeBeneficiaire, 7);
  v->couverture = ChampPremier(t, kGroupeBeneficiaire, 8);
  int64_t n = 0;
  if (LireChampNumerique(t, kGroupeContexte, 1, 2, &n)) v->situation = n;
  if (LireChampNumerique(t, kGroupeContexte, 1, 4, &n)) v->chiffreTP = static_cast<int>(n);
  v->regimeAvantAT = ChampPremier(t, kGroupeContexte, 5);
  v->parcours = ChampPremier(t, kGroupeContexte, 7);
  v->indicateurParcours = ChampPremier(t, kGroupeContexte, 8);
  v->regime = ChampPremier(t, kGroupeCouverture, 1);
  v->caisse = ChampPremier(t, kGroupeCouverture, 2);
  v->dateFacture = ChampPremier(t, kGroupeIdentification, 3).substr(0, 8);
  v->reserveSsvPresent = GroupeExiste(t, kGroupeReserveSsv, 1) != 0;
  v->reserveSsv2 = ChampPremier(t, kGroupeReserveSsv, 2);
  if (GroupeExiste(t, kGroupeMaternite, 1)) {
    v->nature = NatureAssurance::Maternite;
    v->dateEvenement = ChampPremier(t, kGroupeMaternite, 1);
  } else if (GroupeExiste(t, kGroupeAccidentTravail, 1)) {
    v->nature = NatureAssurance::AccidentTravail;
    v->dateEvenement = ChampPremier(t, kGroupeAccidentTravail, 1);
    v->numeroAT = ChampPremier(t, kGroupeAccidentTravail, 2);
  } else if (GroupeExiste(t, kGroupeSoinsGratuits, 1)) {
    v->nature = NatureAssurance::SoinsGratuits;
    v->dateEvenement = ChampPremier(t, kGroupeSoinsGratuits, 1);
  } else {
    v->dateEvenement = ChampPremier(t, kGroupeMaladie, 1);
  }
  for (uint16_t g : {kGroupePrescription, kGroupePrescription1213, kGroupePrescription1214}) {
    if (!GroupeExiste(t, g, 1)) continue;
    v->prescripteur = ChampPremier(t, g, 1);
    v->clePrescripteur = ChampPremier(t, g, 2);
    v->datePrescription = ChampPremier(t, g, 3);
    if (v->datePrescription.empty()) v->datePrescription = ChampPremier(t, g, 4);
    v->datePrescription = v->datePrescription.substr(0, 8);
    break;
  }

  // The acts, and the groups that follow each up to the next act.
  std::vector<std::size_t> actes;
  std::vector<std::pair<uint16_t, std::size_t>> suivants;
  (void)ParcourirGroupes(t, [&](uint16_t id, std::size_t pos, std::size_t) {
    if (id == kGroupeActe) actes.push_back(pos);
    suivants.emplace_back(id, pos);
    return false;
  });
  std::vector<std::size_t> details[3];
  for (auto [id, pos] : suivants) {
    if (id == kGroupeDetailActe) details[0].push_back(pos);
    if (id == kGroupeDeplacement) details[1].push_back(pos);
    if (id == kGroupeIndemniteKm) details[2].push_back(pos);
  }
  for (std::size_t pa : actes) {
    const std::string_view ga = t.substr(pa);
    ActeFacture a;
    a.posActe = pa;
    a.numero = static_cast<int>(Nombre(ga, kGroupeActe, 1, 0));
    a.detail = static_cast<uint16_t>(Nombre(ga, kGroupeActe, 2, 0));
    a.occ = static_cast<int>(Nombre(ga, kGroupeActe, 3, 0));
    a.ald = Champ(ga, kGroupeActe, 4) == "1";
    a.exoneration = Champ(ga, kGroupeActe, 7);
    a.mention = Champ(ga, kGroupeActe, 8);
    a.multiple = static_cast<int>(Nombre(ga, kGroupeActe, 9, 0));
    a.dep = Champ(ga, kGroupeActe, 12);
    const int classe = a.detail == kGroupeDetailActe    ? 0
                       : a.detail == kGroupeDeplacement ? 1
                       : a.detail == kGroupeIndemniteKm ? 2
                                                        : -1;
    if (classe < 0 || a.occ < 1 || static_cast<std::size_t>(a.occ) > details[classe].size())
      return false;
    a.posDetail = details[classe][static_cast<std::size_t>(a.occ) - 1];
    const std::string_view g = t.substr(a.posDetail);
    auto p = [&](RoleActe r) { return PositionChamp(a.detail, r); };
    a.date = Champ(g, a.detail, p(RoleActe::Date)).substr(0, 8);
    a.code = Champ(g, a.detail, p(RoleActe::Code));
    a.majoration = Champ(g, a.detail, p(RoleActe::Majoration));
    a.qualificatif = Champ(g, a.detail, p(RoleActe::Qualificatif));
    a.domicile = Champ(g, a.detail, p(RoleActe::Domicile)) == "1";
    a.honoraires = Nombre(g, a.detail, p(RoleActe::Honoraires), 0);
    a.coefficient = Nombre(g, a.detail, p(RoleActe::Coefficient), 100);
    a.quantite = Nombre(g, a.detail, p(RoleActe::Quantite), 1);
    a.denombrement = Nombre(g, a.detail, p(RoleActe::Denombrement), -1);
    // The groups after the act up to the next 1600: its CCAM detail, its
    // prior agreement, its device approval.
    for (std::size_t i = 0; i < suivants.size(); ++i) {
      if (suivants[i].second <= pa) continue;
      const uint16_t id = suivants[i].first;
      if (id == kGroupeActe) break;
      const std::string_view s = t.substr(suivants[i].second);
      if (id == kGroupeDetailCCAM) {
        a.ccam = true;
        a.codeCCAM = Champ(s, id, 2);
        a.modificateursCCAM = Champ(s, id, 6);
      } else if (id == kGroupeAccordPrealable) {
        a.accordDep = Champ(s, id, 2);
        a.dateDep = Champ(s, id, 3).substr(0, 8);
      } else if (id == kGroupeAgrementAppareil) {
        a.agrementAppareil = Champ(s, id, 4);
      } else if (id == kGroupeExoneration) {
        a.exonerationChoisie = Champ(s, id, 2);
      } else if (id == kGroupeBaseAvantPlafond) {
        a.pos2020 = suivants[i].second;
      } else if (id == kGroupeCodeAffine) {
        a.codesAffines.push_back(Champ(s, id, 2));
      } else if (id == kGroupeProduit) {
        ActeFacture::LigneProduit l;
        l.code = Champ(s, id, 2);
        l.debut = Champ(s, id, 4).substr(0, 8);
        l.fin = Champ(s, id, 5).substr(0, 8);
        l.montant = Nombre(s, id, 10, 0);
        a.produits.push_back(std::move(l));
      }
    }
    if (a.code == "CCAM") a.ccam = true;
    v->actes.push_back(std::move(a));
  }
  return true;
}

int IndiceActe(const VueFacture& v, int acte, uint16_t detail) {
  for (std::size_t i = 0; i < v.actes.size(); ++i)
    if (v.actes[i].numero == acte && v.actes[i].detail == detail) return static_cast<int>(i);
  return -1;
}

// ---- Dates ------------------------------------------------------------------------------

namespace {

bool Chiffres(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

int JoursDansMois(int a, int m) {
  static constexpr int kJours[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool bissextile = (a % 4 == 0 && a % 100 != 0) || a % 400 == 0;
  return m == 2 && bissextile ? 29 : kJours[m - 1];
}

// Year, month, day of AAAAMMJJ; an impossible day or month is 1 January.
bool Decomposer(std::string_view d, int* a, int* m, int* j) {
  if (d.size() < 8 || !Chiffres(d.substr(0, 8))) return false;
  *a = std::stoi(std::string(d.substr(0, 4)));
  *m = std::stoi(std::string(d.substr(4, 2)));
  *j = std::stoi(std::string(d.substr(6, 2)));
  if (*m < 1 || *m > 12 || *j < 1 || *j > JoursDansMois(*a, *m)) *m = *j = 1;
  return true;
}

}  // namespace

bool JoursDate(std::string_view d, int64_t* jours) {
  int a = 0, m = 0, j = 0;
  if (!Decomposer(d, &a, &m, &j)) return false;
  // Days from civil: years begin on 1 March so the leap day ends the year.
  int64_t y = m <= 2 ? a - 1 : a;
  int64_t mp = (m + 9) % 12;
  *jours = y * 365 + y / 4 - y / 100 + y / 400 + (153 * mp + 2) / 5 + j - 1;
  return true;
}

int JourSemaine(std::string_view d) {
  int a = 0, m = 0, j = 0;
  if (!Decomposer(d, &a, &m, &j)) return -1;
  // Zeller's congruence gives 0 for Saturday; shifted to 0 for Sunday.
  if (m < 3) {
    m += 12;
    a -= 1;
  }
  int k = a % 100, siecle = a / 100;
  int h = (j + 13 * (m + 1) / 5 + k + k / 4 + siecle / 4 + 5 * siecle) % 7;
  return (h + 6) % 7;
}

int AgeEnMois(std::string_view naissance, std::string_view date) {
  int an = 0, mn = 0, jn = 0, a = 0, m = 0, j = 0;
  if (!Decomposer(naissance, &an, &mn, &jn) || !Decomposer(date, &a, &m, &j)) return -1;
  int mois = (a - an) * 12 + (m - mn);
  if (j < jn) --mois;
  return mois;
}

// ---- Lookups ------------------------------------------------------------------------------

namespace {

// Field |n| + 1 of |table|'s line |cle|: nothing for a missing line; a
// missing table marks the check not evaluable.
std::optional<std::string> T(const Examen& e, std::string_view table, std::string_view cle, int n) {
  std::string v;
  switch (ConsulterTable(table, cle, n, &v)) {
    case Consultation::Trouvee:
      return v;
    case Consultation::TableAbsente:
      if (e.nonEvaluable.empty()) e.nonEvaluable = std::string(table);
      return std::nullopt;
    case Consultation::LigneAbsente:
      break;
  }
  return std::nullopt;
}

// A line that does not read: the check is not evaluable.
bool Illisible(const Examen& e, std::string_view table) {
  if (e.nonEvaluable.empty()) e.nonEvaluable = std::string(table);
  return true;
}

bool DansListe(std::string_view liste, std::string_view code, char sep = '-') {
  std::size_t debut = 0;
  while (debut <= liste.size()) {
    std::size_t fin = liste.find_first_of(std::string{sep, '+'}, debut);
    if (fin == std::string_view::npos) fin = liste.size();
    if (liste.substr(debut, fin - debut) == code) return true;
    debut = fin + 1;
  }
  return false;
}

bool EstUn(std::string_view code, std::initializer_list<std::string_view> codes) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

int Specialite(const Examen& e) {
  return Chiffres(e.facture.specialite) ? std::stoi(e.facture.specialite) : -1;
}

bool Entre(int v, int a, int b) {
  return v >= a && v <= b;
}

bool Deplacement(const ActeFacture& a) {
  return a.detail == kGroupeDeplacement || a.detail == kGroupeIndemniteKm;
}

// The act of group 1610 before act |i|; nullptr.
const ActeFacture* ActePrecedent1610(const Examen& e) {
  for (int i = e.indice - 1; i >= 0; --i)
    if (e.facture.actes[static_cast<std::size_t>(i)].detail == kGroupeDetailActe)
      return &e.facture.actes[static_cast<std::size_t>(i)];
  return nullptr;
}

const ActeFacture* ActeAvant(const Examen& e) {
  return e.indice > 0 ? &e.facture.actes[static_cast<std::size_t>(e.indice) - 1] : nullptr;
}

// The date the event and agreement dates are held against: the
// prescription's, else the invoice's.
const std::string& DateReference(const Examen& e) {
  return e.facture.datePrescription.empty() ? e.facture.dateFacture : e.facture.datePrescription;
}

bool Apres(std::string_view a, std::string_view b) {
  return a.size() >= 8 && b.size() >= 8 && a.substr(0, 8) > b.substr(0, 8);
}

// The key of a number: the Luhn digit of its digits.
char CleLuhn(std::string_view chiffres) {
  int somme = 0;
  bool double_ = true;
  for (std::size_t i = chiffres.size(); i-- > 0;) {
    int c = chiffres[i] - '0';
    if (double_) {
      c *= 2;
      if (c > 9) c -= 9;
    }
    somme += c;
    double_ = !double_;
  }
  return static_cast<char>('0' + (10 - somme % 10) % 10);
}

// A coefficient of a table ("1.5", "100"): in hundredths.
bool CoefficientTable(std::string_view texte, int64_t* c) {
  return LireCoefficient(texte, c);
}

bool Majoree(const ActeFacture& a, std::string_view lettres) {
  return a.majoration.size() == 1 && lettres.find(a.majoration[0]) != std::string_view::npos;
}

bool Ferie(const Examen& e, std::string_view date) {
  if (date.size() < 8) return false;
  const std::string an(date.substr(0, 4));
  const std::string jjmm = std::string(date.substr(6, 2)) + "/" + std::string(date.substr(4, 2));
  if (!TableExiste("Feries")) {
    (void)Illisible(e, "Feries");
    return false;
  }
  for (const std::vector<std::string>& l : LignesTable("Feries", an))
    for (const std::string& f : l)
      if (DansListe(f, jjmm)) return true;
  return false;
}

// ---- The conditions of the general branch ----------------------------------------------

bool CodageCcamObligatoire(const Examen& e) {
  if (!Bibliotheque(IdBibliotheque::Srt).chargee()) return false;
  TamponSsv zone = NouveauTampon(32384);
  if (CreerGroupe(zone, 3450, 3) != Edition::Faite ||
      DefinirChamp(zone, 3450, 1, 1, e.acte.code) != Edition::Faite ||
      DefinirChamp(zone, 3450, 1, 2, e.acte.date) != Edition::Faite)
    return Illisible(e, "SRT C-Ccam");
  std::string sortie;
  if (SrtAppliquerRegle("C-Ccam", zone.octets, &sortie) != 0) return Illisible(e, "SRT C-Ccam");
  std::string_view verdict;
  if (!LireDonneesChamp(sortie, 1, 1, 1, &verdict)) return Illisible(e, "SRT C-Ccam");
  return verdict != "0";
}

bool CodeFin(const Examen& e) {
  return EstUn(e.acte.code, {"CCE", "CCX", "MCX", "MTX"});
}

bool CodeGenere(const Examen& e) {
  return EstUn(e.acte.code, {"DHT", "DDT", "DLT"});
}

bool DansListeSpecialite(const Examen& e) {
  std::optional<std::string> l = T(e, "Table2", e.facture.specialite, 1);
  return l && DansListe(*l, e.acte.code);
}

bool CodeInconnu(const Examen& e) {
  return !DansListeSpecialite(e) && !T(e, "Table1", e.acte.code, 1);
}

bool HorsSpecialite(const Examen& e) {
  return T(e, "Table1", e.acte.code, 1) && !DansListeSpecialite(e);
}

bool DefiniParUtilisateur(const Examen& e) {
  std::optional<std::string> u = T(e, "Table1", e.acte.code, 2);
  return DansListeSpecialite(e) && u && *u == "1";
}

bool ClasseC(const Examen& e) {
  std::optional<std::string> c = T(e, "Table4", e.acte.code, 11);
  return c && *c == "C";
}

bool QualiteInterdite(const Examen& e) {
  if (!Chiffres(e.facture.qualite)) return false;
  std::optional<std::string> v = T(e, "Table3", e.acte.code, std::stoi(e.facture.qualite) + 1);
  return v && *v != "1";
}

bool NatureInterdite(const Examen& e) {
  std::optional<std::string> v;
  switch (e.facture.nature) {
    case NatureAssurance::Maladie:
      v = T(e, "Table4", e.acte.code, 1);
      break;
    case NatureAssurance::Maternite:
      v = T(e, "Table4", e.acte.code, 2);
      break;
    case NatureAssurance::AccidentTravail:
      v = T(e, "Table4", e.acte.code, 3);
      break;
    case NatureAssurance::SoinsGratuits:
      v = T(e, "Table4_g", e.acte.code, 1);
      break;
  }
  return v && *v == "N";
}

bool AtlHorsAccident(const Examen& e) {
  return e.acte.code == "ATL" && e.facture.nature != NatureAssurance::AccidentTravail &&
         (e.facture.situation & 4) == 0;
}

bool PrescriptionExigee(const Examen& e) {
  std::optional<std::string> v = T(e, "Table4", e.acte.code, 4);
  return v && *v == "O" && e.facture.prescripteur.empty();
}

bool SansPrescripteur(const Examen& e) {
  return e.facture.prescripteur.empty();
}

bool Jamais(const Examen&) {
  return false;
}

bool ClePrescripteurFausse(const Examen& e) {
  const std::string& n = e.facture.prescripteur;
  if (n.empty()) return false;
  if (!Chiffres(n) || e.facture.clePrescripteur.size() != 1) return true;
  return e.facture.clePrescripteur[0] != CleLuhn(n);
}

bool CoefficientHorsPlage(const Examen& e) {
  if (e.acte.detail != kGroupeDetailActe) return false;
  std::optional<std::string> mini = T(e, "Table4", e.acte.code, 5);
  std::optional<std::string> maxi = T(e, "Table4", e.acte.code, 6);
  if (!mini || !maxi || mini->empty() || maxi->empty()) return e.acte.coefficient >= 10000;
  int64_t a = 0, b = 0;
  if (!CoefficientTable(*mini, &a) || !CoefficientTable(*maxi, &b)) return Illisible(e, "Table4");
  return e.acte.coefficient < a || e.acte.coefficient > b;
}

bool DepNecessaire(const Examen& e) {
  std::optional<std::string> seuil = T(e, "Table6", e.acte.code, 1);
  if (!seuil || !e.acte.accordDep.empty() || e.acte.dep == "N") return false;
  int64_t s = 0;
  if (!CoefficientTable(*seuil, &s)) return Illisible(e, "Table6");
  if (e.acte.coefficient < s) return false;
  e.question = "Une D.E.P. est-elle nécessaire ?"_w;
  e.titreQuestion = "A priori, cet acte nécessite une D.E.P."_w;
  e.refuseSur = true;
  return true;
}

bool ForfaitSansAgrement(const Examen& e) {
  return T(e, "TableR10", e.acte.code, 1) && e.acte.agrementAppareil.empty();
}

bool ForfaitsKFAKFB(const Examen& e) {
  if (!EstUn(e.acte.code, {"KFA", "KFB"})) return false;
  int64_t kc = 0;
  for (const ActeFacture& a : e.facture.actes) {
    if (a.code == "KC") kc = std::max(kc, a.coefficient);
    if (EstUn(a.code, {"KFA", "KFB"}) && a.date != e.acte.date) return true;
  }
  if (e.acte.code == "KFA") return kc < 5000 || kc > 12000;
  return kc <= 12000;
}

bool MtcKccInegaux(const Examen& e) {
  if (e.acte.code != "MTC") return false;
  for (int i = 0; i < e.indice; ++i) {
    const ActeFacture& a = e.facture.actes[static_cast<std::size_t>(i)];
    if (a.code == "KCC" && a.coefficient != e.acte.coefficient) return true;
  }
  return false;
}

bool DeplacementEnTete(const Examen& e) {
  return Deplacement(e.acte) && e.indice == 0;
}

bool DeplacementNonPermis(const Examen& e) {
  if (!Deplacement(e.acte)) return false;
  const ActeFacture* p = ActePrecedent1610(e);
  if (!p) return false;
  std::optional<std::string> v =
      Specialite(e) == 21 ? T(e, "TableR12", p->code, 1) : T(e, "Table4", p->code, 7);
  return v && *v == "N";
}

bool DeplacementHorsDomicile(const Examen& e) {
  if (!Deplacement(e.acte)) return false;
  const ActeFacture* p = ActePrecedent1610(e);
  return p && !p->domicile;
}

bool QualificatifFHorsDomicile(const Examen& e) {
  return Entre(Specialite(e), 24, 29) && e.acte.qualificatif == "F" &&
         e.acte.detail == kGroupeDetailActe && !e.acte.domicile;
}

bool MajorationInterdite(const Examen& e) {
  if (!Majoree(e.acte, "NF")) return false;
  std::optional<std::string> v = T(e, "Table4", e.acte.code, 8);
  return v && *v == "N";
}

// A biology act with refined codes majored a second time on the same date:
// one majoration per date, unless the settings let it through.
bool DeuxiemeMajorationBiologie(const Examen& e) {
  if (!Majoree(e.acte, "NF") || e.acte.codesAffines.empty()) return false;
  if (LireCleNommee("SSV", "Outrepasse", 256).find("R14Mult_bio") != std::string::npos)
    return false;
  for (int i = 0; i < e.indice; ++i) {
    const ActeFacture& a = e.facture.actes[static_cast<std::size_t>(i)];
    if (a.date == e.acte.date && Majoree(a, "NF") && !a.codesAffines.empty()) return true;
  }
  return false;
}

bool DeuxiemeMajoration(const Examen& e) {
  if (DeuxiemeMajorationBiologie(e)) return true;
  if (!Majoree(e.acte, "NF") || e.acte.multiple == 0) return false;
  std::optional<std::string> m = T(e, "ActMult", e.acte.code, 1);
  if (!m || *m != "1") return false;
  for (int i = 0; i < e.indice; ++i) {
    const ActeFacture& a = e.facture.actes[static_cast<std::size_t>(i)];
    if (a.date != e.acte.date || !Majoree(a, "NF")) continue;
    std::optional<std::string> ma = T(e, "ActMult", a.code, 1);
    if (ma && *ma == "1") return true;
  }
  return false;
}

bool UrgenceInterdite(const Examen& e) {
  if (!Majoree(e.acte, "U")) return false;
  std::optional<std::string> v = T(e, "Table4_u", e.acte.code, 1);
  return v && *v == "N";
}

bool MajorationPrevention(const Examen& e) {
  return Majoree(e.acte, "FNU") && e.acte.exoneration == "7";
}

bool DimancheNonValide(const Examen& e) {
  if (!Majoree(e.acte, "F")) return false;
  const int jour = JourSemaine(e.acte.date);
  if (jour == 0 || Ferie(e, e.acte.date)) return false;
  if (jour == 6 && !EstUn(e.facture.specialite, {"19", "29", "36"})) return false;
  e.question = "Est-ce un jour férié local ?"_w;
  e.titreQuestion = "A priori, il ne s'agit pas d'un dimanche ou d'un jour férié"_w;
  e.refuseSur = false;
  return true;
}

// "min-max" (years × 12, or months for maternity) against |mois|.
bool HorsTranche(const Examen& e, std::string_view table, std::string_view tranche, int mois,
                 int facteur) {
  if (tranche.empty() || tranche == "Néant"_w || tranche == "NEANT") return false;
  std::size_t tiret = tranche.find('-');
  if (tiret == std::string_view::npos) return Illisible(e, table);
  std::string_view a = tranche.substr(0, tiret), b = tranche.substr(tiret + 1);
  if ((!a.empty() && !Chiffres(a)) || (!b.empty() && !Chiffres(b))) return Illisible(e, table);
  if (!a.empty() && mois < std::stoi(std::string(a)) * facteur) return true;
  if (!b.empty() && mois > std::stoi(std::string(b)) * facteur) return true;
  return false;
}

bool AgeIncompatible(const Examen& e) {
  if (e.facture.nature == NatureAssurance::Maternite) {
    std::optional<std::string> r = T(e, "TableRam", e.acte.code, 1);
    return r && HorsTranche(e, "TableRam", *r, AgeEnMois(e.facture.dateEvenement, e.acte.date), 1);
  }
  std::optional<std::string> r = T(e, "TableRa", e.acte.code, 2);
  if (!r || r->empty()) r = T(e, "TableRa", e.acte.code, 1);
  const int mois = AgeEnMois(e.facture.naissance, e.acte.date);
  return r && mois >= 0 && HorsTranche(e, "TableRa", *r, mois, 12);
}

bool MdApresDimanche(const Examen& e) {
  const ActeFacture* a = ActeAvant(e);
  return e.acte.code == "MD" && a && a->majoration == "F";
}

bool GratuitFacture(const Examen& e) {
  return e.acte.qualificatif == "G" && e.acte.honoraires != 0;
}

bool QualificatifInterdit(const Examen& e) {
  const std::string& q = e.acte.qualificatif;
  if (q.empty() || q == "I") return false;
  static constexpr std::string_view kColonnes = "GFE?NAMBC";
  std::size_t c = kColonnes.find(q[0]);
  int colonne = c == std::string_view::npos ? 4 : static_cast<int>(c) + 1;
  std::optional<std::string> v = T(e, "Table7", e.acte.code, colonne);
  return v && *v != "1";
}

bool ReserveCmu(const Examen& e) {
  std::optional<std::string> v = T(e, "TableCMU", e.acte.code, 1);
  if (!v || *v != "1") return false;
  return !((e.facture.situation & 1) && (e.facture.chiffreTP == 3 || e.facture.chiffreTP == 4));
}

bool MajorationApresCsDe(const Examen& e) {
  if (!EstUn(e.acte.code, {"MNP", "MPC", "MPJ"})) return false;
  for (int i = 0; i < e.indice; ++i) {
    const ActeFacture& a = e.facture.actes[static_cast<std::size_t>(i)];
    if (a.code == "CS" && a.qualificatif == "E") return true;
  }
  return false;
}

bool AccidentSansReference(const Examen& e) {
  if (e.facture.nature != NatureAssurance::AccidentTravail) return false;
  if (e.facture.regime == "01") return e.facture.numeroAT.empty();
  return e.facture.dateEvenement.empty();
}

bool CleATFausse(const Examen& e) {
  const std::string& n = e.facture.numeroAT;
  if (e.facture.nature != NatureAssurance::AccidentTravail || n.empty()) return false;
  if (n.size() < 2 || !Chiffres(n)) return true;
  return n.back() != CleLuhn(std::string_view(n).substr(0, n.size() - 1));
}

bool AccidentApresSoins(const Examen& e) {
  return e.facture.nature == NatureAssurance::AccidentTravail &&
         Apres(e.facture.dateEvenement, e.acte.date);
}

bool AccidentApresPrescription(const Examen& e) {
  return e.facture.nature == NatureAssurance::AccidentTravail &&
         Apres(e.facture.dateEvenement, DateReference(e));
}

// A common-law accident: the accident box of a sickness invoice.
bool AccidentDroitCommun(const Examen& e) {
  std::string_view a;
  return e.facture.nature == NatureAssurance::Maladie &&
         LireDonneesChamp(e.facture.octets, kGroupeContexte, 1, 1, &a) && a == "1";
}

bool DroitCommunApresSoins(const Examen& e) {
  return AccidentDroitCommun(e) && Apres(e.facture.dateEvenement, e.acte.date);
}

bool DroitCommunApresPrescription(const Examen& e) {
  return AccidentDroitCommun(e) && Apres(e.facture.dateEvenement, DateReference(e));
}

bool ATSansTiersPayant(const Examen& e) {
  return e.facture.nature == NatureAssurance::AccidentTravail &&
         (e.facture.chiffreTP == 1 || e.facture.chiffreTP == 4);
}

bool CmuSansTiersPayant(const Examen& e) {
  return (e.facture.situation & 1) && e.facture.chiffreTP == 1;
}

bool MaterniteSansDate(const Examen& e) {
  return e.facture.nature == NatureAssurance::Maternite && e.facture.dateEvenement.empty();
}

bool MaterniteApresSoins(const Examen& e) {
  return e.facture.nature == NatureAssurance::Maternite &&
         Apres(e.facture.dateEvenement, e.acte.date);
}

bool MaterniteApresPrescription(const Examen& e) {
  return e.facture.nature == NatureAssurance::Maternite &&
         Apres(e.facture.dateEvenement, DateReference(e));
}

// The list of a placement table ("Codes" line), else the built-in one.
std::string ListePlacement(const Examen& e, std::string_view table, std::string_view defaut) {
  std::optional<std::string> l = T(e, table, "Codes", 1);
  return l && !l->empty() ? *l : std::string(defaut);
}

bool ForfaitDentaireMalPlace(const Examen& e) {
  const ActeFacture* a = ActeAvant(e);
  if (EstUn(e.acte.code, {"FDA", "FDC", "FDR", "FPC"}))
    return !a || !DansListe(ListePlacement(e, "Fdprot", "PRO-SPR-PDA-PFE-PFM-ADP-PAR"), a->code);
  if (EstUn(e.acte.code, {"FDO", "FPO"}))
    return !a || !DansListe(ListePlacement(e, "Fdorto", "TO-ORT-TOR"), a->code);
  return false;
}

bool AssociationManquante(const Examen& e) {
  std::optional<std::string> l = T(e, "Table12", e.acte.code, 1);
  if (!l || l->empty()) return false;
  for (std::size_t i = 0; i < e.facture.actes.size(); ++i)
    if (static_cast<int>(i) != e.indice && DansListe(*l, e.facture.actes[i].code)) return false;
  e.complement =
      "L'acte " + e.acte.code +
      plat::chaine(" doit être associé aux actes (ou codes de regroupement CCAM) suivants : "_w) +
      *l;
  e.titreComplement = "Associations obligatoires d'actes";
  return true;
}

bool AssociationInterdite(const Examen& e) {
  std::optional<std::string> l = T(e, "Table12b", e.acte.code, 1);
  if (!l || l->empty()) return false;
  for (int i = 0; i < e.indice; ++i) {
    const ActeFacture& a = e.facture.actes[static_cast<std::size_t>(i)];
    if (DansListe(*l, a.code) || DansListe(*l, a.code + "&" + TexteMontant(a.coefficient))) {
      e.complement =
          "L'acte " + e.acte.code +
          plat::chaine(
              " est incompatible avec les actes (ou codes de regroupement CCAM) suivants : "_w) +
          *l;
      e.titreComplement = "Associations d'actes non autorisées"_w;
      return true;
    }
  }
  return false;
}

bool ContratTarifaire(const Examen& e) {
  std::optional<std::string> permis = T(e, "Table2b", e.acte.code, 1);
  if (!permis || permis->empty()) return false;
  std::optional<std::string> ps = T(e, "Table41", e.facture.convention, 1);
  std::optional<std::string> bs = T(e, "Table42", e.facture.regime, 1);
  if (!ps || !bs) return false;
  if (DansListe(*permis, *ps + *bs)) return false;
  e.suite = "\n\nContexte PSBS : " + *ps + *bs;
  return true;
}

bool CoefficientNul(const Examen& e) {
  return (e.acte.detail == kGroupeDetailActe && e.acte.coefficient == 0) || e.acte.quantite == 0;
}

bool HnSansN(const Examen& e) {
  return e.acte.code == "HN" && e.acte.qualificatif != "N";
}

bool HnGratuit(const Examen& e) {
  return e.acte.code == "HN" && e.acte.honoraires == 0;
}

bool Depassement(const Examen& e) {
  const std::string& q = e.acte.qualificatif;
  if (!q.empty() && std::string_view("NFEDAMBC").find(q[0]) != std::string_view::npos) return false;
  std::optional<std::string> permis = T(e, "Table41", e.facture.convention, 2);
  if (!permis || *permis != "N") return false;
  int64_t tarif = 0;
  if (!LireChampNumerique(e.facture.octets.substr(e.acte.posActe), kGroupeActe, 1, 10, &tarif))
    return false;
  return e.acte.honoraires > tarif;
}

bool Dentaire(const Examen& e) {
  return EstUn(e.facture.specialite, {"18", "19", "36", "44", "45", "53", "54", "69"});
}

bool ConventionDentaire(const Examen& e) {
  if (!Dentaire(e)) return false;
  std::optional<std::string> plafond = T(e, "TablDent", e.acte.code, 1);
  if (!plafond) return false;
  int64_t p = 0;
  if (!LireMontant(*plafond, &p)) return Illisible(e, "TablDent");
  return e.acte.honoraires > DiviserArrondi(p * e.acte.coefficient, 100);
}

bool PrixLimiteLpp(const Examen& e) {
  if (!Entre(Specialite(e), 60, 68)) return false;
  char nom[16];
  std::snprintf(nom, sizeof nom, "Lpp_%3.3d",
                Chiffres(e.facture.caisse) ? std::stoi(e.facture.caisse) % 1000 : 0);
  std::string table = TableExiste(nom) ? nom : "Lpp";
  std::optional<std::string> prix = T(e, table, e.acte.code, 6);
  if (!prix || prix->empty()) return false;
  int64_t p = 0;
  if (!LireMontant(*prix, &p)) return Illisible(e, table);
  return e.acte.honoraires > p * std::max<int64_t>(e.acte.quantite, 1);
}

bool CmuQualificatifA(const Examen& e) {
  return (e.facture.situation & 1) && e.acte.qualificatif == "A";
}

bool AmeSansN(const Examen& e) {
  return (e.facture.situation & 0x80) && e.acte.qualificatif != "N";
}

bool ForfaitDentaireSansN(const Examen& e) {
  return EstUn(e.acte.code, {"FDA", "FDC", "FDR", "FPC", "FDO", "FPO"}) &&
         e.acte.qualificatif != "N";
}

bool RefusDepSansN(const Examen& e) {
  return e.acte.accordDep == "9" && e.acte.qualificatif != "N";
}

bool LieuIncompatible(const Examen& e) {
  std::optional<std::string> v = T(e, "Tabllieu", e.acte.code, 1);
  if (!v || v->empty() || e.acte.detail != kGroupeDetailActe) return false;
  return (*v)[0] != (e.acte.domicile ? '1' : '0');
}

bool IkSansZone(const Examen& e) {
  return e.acte.detail == kGroupeIndemniteKm && e.facture.zone.empty();
}

bool ForfaitSansAgrementPS(const Examen& e) {
  return T(e, "TableR10", e.acte.code, 1) && e.facture.agrement.empty();
}

bool ChronologieInversee(const Examen& e) {
  const ActeFacture* a = ActeAvant(e);
  return a && e.acte.date < a->date;
}

bool DeplacementsInverses(const Examen& e) {
  const ActeFacture* a = ActeAvant(e);
  return a && e.acte.detail == kGroupeDeplacement && a->detail == kGroupeIndemniteKm;
}

bool AvantPrescription(const Examen& e) {
  return !e.facture.datePrescription.empty() && Apres(e.facture.datePrescription, e.acte.date);
}

bool ApresFacture(const Examen& e) {
  return e.facture.dateFacture.size() < 8 || Apres(e.acte.date, e.facture.dateFacture);
}

// 810 days and one minute from midnight: the invoice 811 days or more after.
bool TropAncien(const Examen& e) {
  int64_t a = 0, f = 0;
  if (!JoursDate(e.acte.date, &a) || !JoursDate(e.facture.dateFacture, &f)) return false;
  return (f - a) * 1440 >= 1'166'401;
}

bool AvantDep(const Examen& e) {
  return !e.acte.dateDep.empty() && Apres(e.acte.dateDep, e.acte.date);
}

// An agreement comes after the prescription it answers and before the care
// is invoiced: without a prescription it must not follow the invoice date.
bool DepAvantPrescription(const Examen& e) {
  if (e.acte.dateDep.empty()) return false;
  if (e.facture.datePrescription.empty()) return Apres(e.acte.dateDep, e.facture.dateFacture);
  return Apres(e.facture.datePrescription, e.acte.dateDep);
}

bool AvantNaissance(const Examen& e) {
  int64_t a = 0, n = 0;
  if (!JoursDate(e.acte.date, &a) || !JoursDate(e.facture.naissance, &n)) return false;
  return a < n;
}

// ---- The conditions of the CCAM branch -------------------------------------------------

bool SrtAbsente(const Examen&) {
  return !Bibliotheque(IdBibliotheque::Srt).chargee();
}

bool CcamDesactivee(const Examen&) {
  return !Lire(kCcam);
}

bool CodeCcamInconnu(const Examen& e) {
  std::string sortie;
  return e.acte.codeCCAM.empty() || SrtConsulterDonnee("CCAM", e.acte.codeCCAM, &sortie) != 0;
}

bool ModificateurFerie(const Examen& e) {
  if (e.acte.modificateursCCAM.find('F') == std::string::npos) return false;
  return JourSemaine(e.acte.date) != 0 && !Ferie(e, e.acte.date);
}

bool CoefficientCcam(const Examen& e) {
  return e.acte.coefficient != 100 || e.acte.quantite != 1;
}

bool DepassementCcam(const Examen& e) {
  int64_t base = 0;
  if (!LireChampNumerique(e.facture.octets.substr(e.acte.posDetail), e.acte.detail, 1,
                          PositionChamp(e.acte.detail, RoleActe::Base), &base))
    return false;
  return e.acte.honoraires > base && !EstUn(e.acte.qualificatif, {"D", "E", "A", "M", "B", "C"});
}

// ---- Refined codes (biology and products) ------------------------------------------------
//
// Table "Affines", keyed by the refined code without its leading zeros:
// field 1 the act codes it may refine ("B-PB"), 2 its coefficient under
// letter B, 3 the codes it cannot be combined with, 4 "U" when it may be
// billed once a date, 5 "S" for a blood exam (needs a sampling act of the
// same date), 6 "O" when it needs a prior agreement. Line "Prelevements"
// lists the sampling acts. A missing line means no constraint except for
// the code's existence.

bool AvecCodesAffines(const Examen& e) {
  return !e.acte.codesAffines.empty() && !EstProduit(e.acte.code);
}

std::string SansZeros(std::string_view code) {
  const std::size_t k = code.find_first_not_of('0');
  return k == std::string_view::npos ? std::string() : std::string(code.substr(k));
}

// Field |n| + 1 of refined code |code|'s line.
std::optional<std::string> Affine(const Examen& e, std::string_view code, int n) {
  return T(e, "Affines", SansZeros(code), n);
}

bool CodageAffineIllicite(const Examen& e) {
  // Letter B is only ever billed through its refined codes.
  if (e.acte.code == "B" && e.acte.codesAffines.empty()) return true;
  if (!AvecCodesAffines(e)) return false;
  for (const std::string& c : e.acte.codesAffines) {
    std::optional<std::string> actes = Affine(e, c, 1);
    if (actes && !actes->empty() && !DansListe(*actes, e.acte.code)) return true;
  }
  return false;
}

bool CodeAffineInconnu(const Examen& e) {
  if (!AvecCodesAffines(e)) return false;
  for (const std::string& c : e.acte.codesAffines)
    if (c != "0000000" && !Affine(e, c, 1)) return true;
  return false;
}

bool CodesAffinesIncompatibles(const Examen& e) {
  if (!AvecCodesAffines(e)) return false;
  const std::vector<std::string>& l = e.acte.codesAffines;
  for (std::size_t i = 0; i < l.size(); ++i) {
    std::optional<std::string> interdits = Affine(e, l[i], 3);
    for (std::size_t j = 0; j < l.size(); ++j) {
      if (i == j) continue;
      if (j > i && SansZeros(l[i]) == SansZeros(l[j]) && l[i] != "0000000") return true;
      if (interdits && DansListe(*interdits, SansZeros(l[j]))) return true;
    }
  }
  return false;
}

// The detail's count of codes against the codes that follow the act
// (specialties counting sessions there are left alone).
bool NombreCodesAffinesFaux(const Examen& e) {
  if (!AvecCodesAffines(e) || VarianteSpecialite(e.facture.specialite, false).seances) return false;
  return e.acte.denombrement != static_cast<int64_t>(e.acte.codesAffines.size());
}

bool RegleSpecifiqueAffine(const Examen& e) {
  if (!AvecCodesAffines(e)) return false;
  for (const std::string& c : e.acte.codesAffines) {
    std::optional<std::string> u = Affine(e, c, 4);
    if (!u || *u != "U") continue;
    for (std::size_t i = 0; i < e.facture.actes.size(); ++i) {
      const ActeFacture& a = e.facture.actes[i];
      if (static_cast<int>(i) == e.indice || a.date != e.acte.date) continue;
      for (const std::string& autre : a.codesAffines)
        if (SansZeros(autre) == SansZeros(c)) return true;
    }
  }
  return false;
}

bool SommeLettreBFausse(const Examen& e) {
  if (e.acte.code != "B" || e.acte.codesAffines.empty()) return false;
  int64_t somme = 0;
  for (const std::string& c : e.acte.codesAffines) {
    std::optional<std::string> v = Affine(e, c, 2);
    if (!v || v->empty()) return false;  // a code without coefficient: nothing to add up
    int64_t k = 0;
    if (!CoefficientTable(*v, &k)) return Illisible(e, "Affines");
    somme += k;
  }
  return somme != e.acte.coefficient;
}

bool ExamenSanguinSansPrelevement(const Examen& e) {
  if (!AvecCodesAffines(e)) return false;
  bool sanguin = false;
  for (const std::string& c : e.acte.codesAffines) {
    std::optional<std::string> s = Affine(e, c, 5);
    if (s && *s == "S") sanguin = true;
  }
  if (!sanguin) return false;
  std::optional<std::string> l = T(e, "Affines", "Prelevements", 1);
  const std::string prelevements = l && !l->empty() ? *l : std::string("PB-TB-KB");
  for (const ActeFacture& a : e.facture.actes)
    if (a.date == e.acte.date && DansListe(prelevements, a.code)) return false;
  return true;
}

bool DepAffine(const Examen& e) {
  if (!AvecCodesAffines(e) || !e.acte.accordDep.empty() || e.acte.dep == "N") return false;
  for (const std::string& c : e.acte.codesAffines) {
    std::optional<std::string> d = Affine(e, c, 6);
    if (d && *d == "O") return true;
  }
  return false;
}

bool FerieAffine(const Examen& e) {
  return AvecCodesAffines(e) && DimancheNonValide(e);
}

// ---- LPP products --------------------------------------------------------------------------
//
// Table "Lpp" (or the caisse's "Lpp_%3.3d"), keyed by the LPP code: field 1
// its label, 2 the product codes it may be billed under, 3 its attachment
// code, 4 "L" for a rental or service, "A" for a purchase or delivery, 5 "O"
// when it needs a prior agreement, 6 the price limit. A line of group 1730
// carries the product's dates in fields 4 and 5.

std::string TableLpp(const Examen& e) {
  char nom[16];
  std::snprintf(nom, sizeof nom, "Lpp_%3.3d",
                Chiffres(e.facture.caisse) ? std::stoi(e.facture.caisse) % 1000 : 0);
  return TableExiste(nom) ? nom : "Lpp";
}

std::optional<std::string> Lpp(const Examen& e, std::string_view code, int n) {
  return T(e, TableLpp(e), code, n);
}

bool CodageLppIllicite(const Examen& e) {
  if (e.acte.produits.empty()) return false;
  if (!EstProduit(e.acte.code)) return true;
  for (const ActeFacture::LigneProduit& l : e.acte.produits) {
    std::optional<std::string> actes = Lpp(e, l.code, 2);
    if (actes && !actes->empty() && !DansListe(*actes, e.acte.code)) return true;
  }
  return false;
}

bool CodeLppInconnu(const Examen& e) {
  for (const ActeFacture::LigneProduit& l : e.acte.produits)
    if (l.code != "0000000" && !Lpp(e, l.code, 1)) return true;
  return false;
}

bool RattachementsLppIncoherents(const Examen& e) {
  std::string premier;
  for (const ActeFacture::LigneProduit& l : e.acte.produits) {
    std::optional<std::string> r = Lpp(e, l.code, 3);
    if (!r || r->empty()) continue;
    if (premier.empty()) premier = *r;
    if (*r != premier) return true;
  }
  return false;
}

bool DepLpp(const Examen& e) {
  if (e.acte.produits.empty() || !e.acte.accordDep.empty() || e.acte.dep == "N") return false;
  for (const ActeFacture::LigneProduit& l : e.acte.produits) {
    std::optional<std::string> d = Lpp(e, l.code, 5);
    if (d && *d == "O") return true;
  }
  return false;
}

// A date of a product line: absent, or a real date not after |limite|.
bool DateProduitFausse(std::string_view date, std::string_view limite) {
  if (date.empty()) return false;
  int64_t j = 0;
  return date.size() != 8 || !JoursDate(date, &j) || Apres(date, limite);
}

bool DateLocationFausse(const Examen& e) {
  for (const ActeFacture::LigneProduit& l : e.acte.produits) {
    std::optional<std::string> n = Lpp(e, l.code, 4);
    if (!n || *n != "L") continue;
    if (DateProduitFausse(l.debut, e.acte.date)) return true;
    if (!l.fin.empty() && (l.debut.empty() || l.fin.size() != 8 || l.fin < l.debut)) return true;
  }
  return false;
}

bool DateAchatFausse(const Examen& e) {
  for (const ActeFacture::LigneProduit& l : e.acte.produits) {
    std::optional<std::string> n = Lpp(e, l.code, 4);
    if (n && *n == "A" && (DateProduitFausse(l.debut, e.acte.date) || !l.fin.empty())) return true;
  }
  return false;
}

// Free medical care takes one LPP code an act line.
bool LppSoinsGratuitsNombre(const Examen& e) {
  return e.facture.nature == NatureAssurance::SoinsGratuits && e.acte.produits.size() > 1;
}

// The lines share the unit amount to the cent: their sum is the fees over
// the quantity.
bool MontantsLppIncoherents(const Examen& e) {
  if (e.acte.produits.empty()) return false;
  int64_t somme = 0;
  for (const ActeFacture::LigneProduit& l : e.acte.produits) somme += l.montant;
  const int64_t q = std::max<int64_t>(e.acte.quantite, 1);
  return somme != DiviserArrondi(e.acte.honoraires, q);
}

}  // namespace

// ---- The rows ------------------------------------------------------------------------

namespace {

using S = SorteRegle;

// The rows' texts with accents, named: the table below stays free of
// converted literals.
// Named here, not in the table: clang 14 crashes on a Windows-1252 literal
// inside that initializer.
constexpr std::string_view kTexteForfaitCmu =
    "Forfait dentaire pour CMU non associable à ce code ou mal positionné"_w;
constexpr std::string_view kTexteQualificatifAme =
    "Qualificatif de la dépense incorrect pour l'A.M.E."_w;
constexpr std::string_view kTexteCodeFin =
    "Code prestation ne pouvant être saisi directement (utiliser les codes fins)"_w;
constexpr std::string_view kTexteCodeGenere =
    "Code prestation ne pouvant être saisi directement (car générés automatiquement)"_w;
constexpr std::string_view kTexteActeInconnu =
    "Le code d'acte spécifié n'est actuellement pas répertorié."_w;
constexpr std::string_view kTexteHorsSpecialite =
    "Acte incompatible avec la spécialité du praticien"_w;
constexpr std::string_view kTexteActeForce =
    "Acte défini par l'utilisateur et faisant l'objet d'un forçage"_w;
constexpr std::string_view kTexteQualiteBeneficiaire =
    "Acte incompatible avec la qualité du bénéficiaire"_w;
constexpr std::string_view kTextePrescription = "Prescription nécessaire"_w;
constexpr std::string_view kTexteClePrescripteur = "Clé du numéro de prescripteur incorrecte"_w;
constexpr std::string_view kTexteDep = "DEP nécessaire"_w;
constexpr std::string_view kTexteAgrementAppareil =
    "Numéro d'agrément d'appareil manquant pour ce Forfait Technique"_w;
constexpr std::string_view kTexteMtcKcc = "Actes MTC et KCC avec coefficients non égaux"_w;
constexpr std::string_view kTexteDeplacementPosition =
    "Indemnité de déplacement incorrectement positionnée dans la facture"_w;
constexpr std::string_view kTexteDeplacementPrestation =
    "Indemnité de déplacement incompatible avec la prestation, ou bien ordre des actes inadéquat"_w;
constexpr std::string_view kTexteDeplacementLieu =
    "Indemnité de déplacement incompatible avec le lieu d'exécution"_w;
constexpr std::string_view kTexteQualificatifLieu =
    "Qualificatif de dépense incompatible avec le lieu d'exécution"_w;
constexpr std::string_view kTexteMajoration = "Majoration non autorisée"_w;
constexpr std::string_view kTexteDeuxiemeMajoration = "Deuxième majoration non autorisée"_w;
constexpr std::string_view kTexteMajorationUrgence = "Majoration d'urgence non autorisée"_w;
constexpr std::string_view kTexteMajorationPrevention =
    "Majoration non autorisée dans le cadre d'un dispositif de prévention"_w;
constexpr std::string_view kTexteMajorationFerie =
    "Majoration de dimanche ou jour férié non valide"_w;
constexpr std::string_view kTexteAge = "Acte incompatible avec l'âge du bénéficiaire"_w;
constexpr std::string_view kTexteActeFerie =
    "Acte incompatible avec la majoration de dimanche ou jour férié"_w;
constexpr std::string_view kTexteQualificatifActe =
    "Qualificatif de la dépense incorrect pour cet acte"_w;
constexpr std::string_view kTexteReserveCmuc = "Acte réservé aux bénéficiaires de la CMU-C"_w;
constexpr std::string_view kTexteAtIncomplet =
    "Date ou numéro non définis pour le cas d'accident du travail"_w;
constexpr std::string_view kTexteCleAt = "Clé du numéro d'accident du travail incorrecte"_w;
constexpr std::string_view kTexteAtApresSoins =
    "Date d'événement postérieure à celle des soins pour le cas d'accident du travail"_w;
constexpr std::string_view kTexteAtApresPrescription =
    "Date d'événement postérieure à celle de la prescrition pour le cas d'accident du travail"_w;
constexpr std::string_view kTexteDroitCommunApresSoins =
    "Date d'événement postérieure à celle des soins pour le cas d'accident de droit commun"_w;
constexpr std::string_view kTexteDroitCommunApresPrescription =
    "Date d'événement postérieure à celle de la prescription pour le cas d'accident de droit commun"_w;
constexpr std::string_view kTexteTiersPayantDisposition =
    "Contexte tiers payant incompatible de la disposition réglementaire"_w;
constexpr std::string_view kTexteTiersPayantAbsent = "Tiers-payant AMO et/ou AMC non sélectionné"_w;
constexpr std::string_view kTexteBeneficiaireCmuc = "Bénéficiaire en CMU-C"_w;
constexpr std::string_view kTexteMaterniteSansDate =
    "Date non définie pour le cas d'assurance maternité"_w;
constexpr std::string_view kTexteMaterniteApresSoins =
    "Date d'événement postérieure à celle des soins pour le cas d'assurance maternité"_w;
constexpr std::string_view kTexteMaterniteApresPrescription =
    "Date d'événement postérieure à celle de la prescription pour le cas d'assurance maternité"_w;
constexpr std::string_view kTexteActesAssocies = "Actes devant être obligatoirement associés"_w;
constexpr std::string_view kTexteCoefficient = "Coefficient ou Quantité incorrect"_w;
constexpr std::string_view kTexteQualificatifHn =
    "Qualificatif de la dépense incorrect pour un acte HN"_w;
constexpr std::string_view kTexteHonorairesContexte =
    "Montant des honoraires incorrect par rapport au contexte PS et/ou Bénéficiaire des Soins"_w;
constexpr std::string_view kTexteConventionDentaire =
    "Le montant des honoraires facturés ne respecte pas la convention dentaire. Il vous "_w
    "appartient d’en informer votre patient."_w;
constexpr std::string_view kTextePrixLimite =
    "Le prix de vente facturé ne respecte pas le prix limite de vente. Il vous appartient "_w
    "d’en informer votre patient."_w;
constexpr std::string_view kTexteQualificatifCmu =
    "Qualificatif de la dépense incorrect pour un acte en CMU"_w;
constexpr std::string_view kTexteQualificatifForfaitDentaire =
    "Qualificatif de la dépense incorrect pour un acte de forfait dentaire"_w;
constexpr std::string_view kTexteQualificatifRefusDep =
    "Qualificatif de dépense incompatible avec le refus de D.E.P."_w;
constexpr std::string_view kTexteLieuActe = "Lieu d'exécution incompatible avec le code d'acte"_w;
constexpr std::string_view kTexteIndemnitesZone =
    "Indemnités kilométriques incompatibles avec la zone du PS"_w;
constexpr std::string_view kTexteAgrementPs = "Incompatibilité de l'acte avec l'agrément du PS"_w;
constexpr std::string_view kTexteChronologie = "Chronologie des dates de soins non respectée"_w;
constexpr std::string_view kTexteOrdreDeplacement = "Ordre des actes en déplacement non respecté"_w;
constexpr std::string_view kTexteAvantNaissance =
    "Date des soins incompatible avec la date de naissance du bénéficiaire"_w;
constexpr std::string_view kTexteSrtAbsente = "Bibliothèque SRT non disponible"_w;
constexpr std::string_view kTexteCcamDesactivee = "CCAM desactivée pour une prestation CCAM"_w;
constexpr std::string_view kTexteModificateurFerie =
    "Modificateur férié incompatible avec la date d'exécution (RC11)"_w;
constexpr std::string_view kTexteCoefficientCcam = "Coefficient ou Quantité incorrect en CCAM"_w;
constexpr std::string_view kTexteDepassement =
    "Qualificatif de la dépense peut-être incorrect sur dépassement d'honoraires"_w;

constexpr std::string_view kTexteCodageAffine =
    "Codage affiné incorrect ou illicite pour ce type d'acte"_w;
constexpr std::string_view kTexteCodeAffine = "Code affiné incorrect ou inexistant"_w;
constexpr std::string_view kTexteNombreAffines = "Nombre de codes affinés incorrect"_w;
constexpr std::string_view kTexteRegleSpecifique = "Non respect d'une règle spécifique"_w;
constexpr std::string_view kTexteSanguins =
    "Non respect d'une règle spécifique aux examens sanguins"_w;
constexpr std::string_view kTexteLppIncoherents =
    "Codes de rattachement LPP incohérents sur une même ligne d'acte"_w;
constexpr std::string_view kTexteMontantsLpp =
    "Incohérence entre les montants LPP et le montant global"_w;
constexpr std::string_view kTitreMontantsLpp = "Attention : risque de facture mal tarifiée"_w;
constexpr std::string_view kTexteDateAchatLpp = "Date d'achat ou de délivrance en LPP incorrecte"_w;

// Each row: order, column, code, forcible, stops, kind, record, message, condition.
const Regle kLigneQualificatifAME{57,      0, 0, false, false, S::Erreur, 0, kTexteQualificatifAme,
                                  AmeSansN};

}  // namespace

const std::vector<Regle>& ReglesGenerales() {
  static const std::vector<Regle> r = {
      {1, 0, 8448, false, false, S::Erreur, 0, "Obligation de codage CCAM", CodageCcamObligatoire},
      {2, 0, 8498, false, false, S::Erreur, 0, kTexteCodeFin, CodeFin},
      {3, 0, 8498, false, false, S::Erreur, 0, kTexteCodeGenere, CodeGenere},
      {4, 1, 8449, false, true, S::Erreur, 0, kTexteActeInconnu, CodeInconnu},
      {5, 1, 8450, true, false, S::Erreur, 0, kTexteHorsSpecialite, HorsSpecialite},
      {6, 1, 0, false, false, S::Avertissement, kEnregistrementUtilisateur, kTexteActeForce,
       DefiniParUtilisateur},
      {7, 0, 0, false, false, S::Enregistrement, kEnregistrementForce, "", ClasseC},
      {8, 2, 8451, true, false, S::Erreur, 0, kTexteQualiteBeneficiaire, QualiteInterdite},
      {9, 3, 8452, true, false, S::Erreur, 0, "Acte incompatible avec la nature d'assurance",
       NatureInterdite},
      {10, 3, 8452, true, false, S::Erreur, 0, "Acte incompatible avec la nature d'assurance",
       AtlHorsAccident},
      {11, 5, 8454, true, false, S::Erreur, 0, kTextePrescription, PrescriptionExigee},
      {12, 6, 8455, false, false, S::Erreur, 0, kTextePrescription, SansPrescripteur},
      {13, 7, 8456, true, false, S::Erreur, 0, kTextePrescription, Jamais},
      {14, 8, 8457, false, false, S::Erreur, 0, kTexteClePrescripteur, ClePrescripteurFausse},
      {15, 9, 8464, true, false, S::Erreur, 0, "Coefficient de l'acte incorrect",
       CoefficientHorsPlage},
      {16, 0, 8465, false, false, S::Erreur, 0, kTexteDep, DepNecessaire},
      {17, 12, 8466, false, false, S::Erreur, 0, kTexteAgrementAppareil, ForfaitSansAgrement},
      {18, 13, 8467, false, false, S::Erreur, 0, "Forfaits KFA ou KFB incompatibles",
       ForfaitsKFAKFB},
      {19, 0, 8468, false, false, S::Erreur, 0, kTexteMtcKcc, MtcKccInegaux},
      {20, 0, 8469, false, false, S::Erreur, 0, kTexteDeplacementPosition, DeplacementEnTete},
      {21, 14, 8470, true, false, S::Erreur, 0, kTexteDeplacementPrestation, DeplacementNonPermis},
      {22, 0, 8471, false, false, S::Erreur, 0, kTexteDeplacementLieu, DeplacementHorsDomicile},
      {23, 0, 8472, false, false, S::Erreur, 0, kTexteQualificatifLieu, QualificatifFHorsDomicile},
      {24, 17, 8473, true, false, S::Erreur, 0, kTexteMajoration, MajorationInterdite},
      {25, 0, 8480, false, false, S::Erreur, 0, kTexteDeuxiemeMajoration, DeuxiemeMajoration},
      {26, 17, 8481, true, false, S::Erreur, 0, kTexteMajorationUrgence, UrgenceInterdite},
      {27, 0, 8482, false, false, S::Erreur, 0, kTexteMajorationPrevention, MajorationPrevention},
      {28, 18, 8483, true, false, S::Erreur, 0, kTexteMajorationFerie, DimancheNonValide},
      {29, 0, 0, false, false, S::Erreur, 0, kTexteAge, AgeIncompatible},
      {30, 0, 0, false, false, S::Erreur, 0, kTexteActeFerie, MdApresDimanche},
      {31, 19, 0, false, false, S::Erreur, 0,
       "Montant des honoraires incorrect pour un acte gratuit", GratuitFacture},
      {32, 20, 8485, true, false, S::Erreur, 0, kTexteQualificatifActe, QualificatifInterdit},
      {33, 0, 8486, false, false, S::Erreur, 0, kTexteReserveCmuc, ReserveCmu},
      {34, 0, 0, false, false, S::Erreur, 0,
       "Acte incompatible avec la majoration DE sur l'acte CS", MajorationApresCsDe},
      {35, 21, 0, false, false, S::Erreur, 0, "FSE interdite dans ce cas", Jamais},
      {36, 23, 0, false, false, S::Erreur, 0, kTexteAtIncomplet, AccidentSansReference},
      {37, 24, 0, false, false, S::Erreur, 0, kTexteCleAt, CleATFausse},
      {38, 25, 0, false, false, S::Erreur, 0, kTexteAtApresSoins, AccidentApresSoins},
      {39, 0, 0, false, false, S::Erreur, 0, kTexteAtApresPrescription, AccidentApresPrescription},
      {40, 0, 0, false, false, S::Erreur, 0, kTexteDroitCommunApresSoins, DroitCommunApresSoins},
      {41, 0, 0, false, false, S::Erreur, 0, kTexteDroitCommunApresPrescription,
       DroitCommunApresPrescription},
      {42, 26, 0, false, false, S::Erreur, 0, kTexteTiersPayantDisposition, ATSansTiersPayant},
      {42, 26, 0, false, false, S::Avertissement, 0, kTexteTiersPayantAbsent, CmuSansTiersPayant,
       kTexteBeneficiaireCmuc},
      {43, 27, 0, false, false, S::Erreur, 0, kTexteMaterniteSansDate, MaterniteSansDate},
      {44, 28, 0, false, false, S::Erreur, 0, kTexteMaterniteApresSoins, MaterniteApresSoins},
      {45, 0, 0, false, false, S::Erreur, 0, kTexteMaterniteApresPrescription,
       MaterniteApresPrescription},
      {46, 29, 0, false, false, S::Erreur, 0, kTexteForfaitCmu, ForfaitDentaireMalPlace},
      {47, 37, 8487, false, false, S::Erreur, 0, kTexteActesAssocies, AssociationManquante},
      {48, 0, 8488, false, false, S::Erreur, 0, "Actes incompatibles entre eux",
       AssociationInterdite},
      {49, 0, 8489, false, false, S::Erreur, 0,
       "Code prestation incompatible avec le contrat tarifaire du PS", ContratTarifaire},
      {50, 0, 0, false, false, S::Erreur, 0, kTexteCoefficient, CoefficientNul},
      {51, 0, 0, false, false, S::Erreur, 0, kTexteQualificatifHn, HnSansN},
      {52, 0, 0, false, false, S::Erreur, 0, "Montant des honoraires incorrect pour un acte HN",
       HnGratuit},
      {53, 0, 8496, false, false, S::Erreur, 0, kTexteHonorairesContexte, Depassement},
      {54, 0, 0, false, false, S::Avertissement, kEnregistrementDepassement,
       kTexteConventionDentaire, ConventionDentaire},
      {55, 0, 0, false, false, S::Avertissement, kEnregistrementDepassement, kTextePrixLimite,
       PrixLimiteLpp},
      {56, 0, 0, false, false, S::Erreur, 0, kTexteQualificatifCmu, CmuQualificatifA},
      kLigneQualificatifAME,
      {58, 0, 0, false, false, S::Erreur, 0, kTexteQualificatifForfaitDentaire,
       ForfaitDentaireSansN},
      {59, 0, 0, false, false, S::Erreur, 0, kTexteQualificatifRefusDep, RefusDepSansN},
      {60, 0, 0, false, false, S::Erreur, 0, kTexteLieuActe, LieuIncompatible},
      {61, 0, 0, false, false, S::Erreur, 0, kTexteIndemnitesZone, IkSansZone},
      {62, 0, 0, false, false, S::Erreur, 0, kTexteAgrementPs, ForfaitSansAgrementPS},
      {63, 0, 0, false, false, S::Erreur, 0, kTexteChronologie, ChronologieInversee},
      {64, 0, 0, false, false, S::Erreur, 0, kTexteOrdreDeplacement, DeplacementsInverses},
      {65, 0, 0, false, false, S::Erreur, 0,
       "Date des soins incompatible avec celle de la prescription", AvantPrescription},
      {66, 0, 0, false, false, S::Erreur, 0, "Date des soins incompatible avec celle de la FSE",
       ApresFacture},
      {67, 0, 0, false, false, S::Erreur, 0,
       "Date des soins incompatible avec celle de la facture, car trop ancienne", TropAncien},
      {68, 0, 0, false, false, S::Erreur, 0, "Date de DEP incompatible avec celle des soins",
       AvantDep},
      {69, 0, 0, false, false, S::Erreur, 0,
       "Date de DEP incompatible avec celle de la prescription", DepAvantPrescription},
      {70, 0, 0, false, false, S::Erreur, 0, kTexteAvantNaissance, AvantNaissance},
  };
  return r;
}

const std::vector<Regle>& ReglesCodesAffines() {
  constexpr int c = kColonneCodesAffines;
  static const std::vector<Regle> r = {
      {101, c, 0, false, false, S::Erreur, 0, kTexteCodageAffine, CodageAffineIllicite},
      {102, c, 0, false, false, S::Erreur, 0, kTexteCodeAffine, CodeAffineInconnu},
      {103, c, 0, false, false, S::Erreur, 0, "Codes incompatibles entre-eux ou non cumulables",
       CodesAffinesIncompatibles},
      {104, c, 0, false, false, S::Erreur, 0, kTexteNombreAffines, NombreCodesAffinesFaux},
      {105, c, 0, false, false, S::Erreur, 0, kTexteRegleSpecifique, RegleSpecifiqueAffine},
      {106, c, 0, false, false, S::Erreur, 0, "Somme des coefficients pour lettre B incorrecte",
       SommeLettreBFausse},
      {107, c, 0, false, false, S::Erreur, 0, kTexteSanguins, ExamenSanguinSansPrelevement},
      {108, c, 0, false, false, S::Erreur, 0, kTexteDep, DepAffine},
      {109, c, 0, false, false, S::Erreur, 0, kTexteMajorationFerie, FerieAffine},
  };
  return r;
}

const std::vector<Regle>& ReglesLpp() {
  constexpr int c = kColonneLpp;
  static const std::vector<Regle> r = {
      {201, c, 0, false, false, S::Erreur, 0,
       "Codage LPP incorrect ou illicite pour ce type d'acte", CodageLppIllicite},
      {202, c, 0, false, false, S::Erreur, 0, "Code LPP incorrect ou inexistant", CodeLppInconnu},
      {203, c, 0, false, false, S::Erreur, 0, kTexteLppIncoherents, RattachementsLppIncoherents},
      {204, c, 0, false, false, S::Erreur, 0, kTexteDep, DepLpp},
      {205, c, 0, false, false, S::Erreur, 0, "Date de location ou service en LPP incorrecte",
       DateLocationFausse},
      {206, c, 0, false, false, S::Erreur, 0, kTexteDateAchatLpp, DateAchatFausse},
      {207, c, 0, false, false, S::Erreur, 0, "Codage LPP incorrect en nature SMG (nb. de codes)",
       LppSoinsGratuitsNombre},
      {208, c, 0, false, false, S::Avertissement, 0, kTexteMontantsLpp, MontantsLppIncoherents,
       kTitreMontantsLpp},
  };
  return r;
}

const std::vector<Regle>& ReglesCCAM() {
  static const std::vector<Regle> r = [] {
    std::vector<Regle> v = {
        {1, 0, 0, false, true, S::Erreur, 0, kTexteSrtAbsente, SrtAbsente,
         "Erreur de configuration"},
        {2, 0, 0, false, true, S::Erreur, 0, kTexteCcamDesactivee, CcamDesactivee,
         "Erreur de tarification CCAM"},
        {3, 0, 0, false, true, S::Erreur, 0, "Code CCAM incorrect ou inexistant", CodeCcamInconnu,
         "Erreur de tarification CCAM"},
        {4, 0, 0, false, false, S::Erreur, 0, kTexteModificateurFerie, ModificateurFerie},
        {5, 19, 0, false, false, S::Erreur, 0,
         "Montant des honoraires incorrect pour un acte gratuit", GratuitFacture},
        {6, 20, 8485, true, false, S::Erreur, 0, kTexteQualificatifActe, QualificatifInterdit},
        {7, 0, 0, false, false, S::Erreur, 0, kTexteCoefficientCcam, CoefficientCcam},
        {8, 0, 0, false, false, S::Avertissement, 0, kTexteDepassement, DepassementCcam},
    };
    // Row 9 and rows 10 to 20 are rows of the general branch.
    const std::vector<Regle>& g = ReglesGenerales();
    auto ligne = [&](int ordre) {
      for (const Regle& x : g)
        if (x.ordre == ordre) return x;
      return g.front();
    };
    int ordre = 9;
    for (int n : {54, 57, 38, 40, 44, 63, 65, 66, 67, 68, 69, 70}) {
      Regle x = ligne(n);
      x.ordre = ordre++;
      v.push_back(x);
    }
    return v;
  }();
  return r;
}

// ---- The engine ------------------------------------------------------------------------

std::string CleForcage(uint16_t code) {
  char b[8];
  std::snprintf(b, sizeof b, "P%4.4X", static_cast<unsigned>(code));
  return b;
}

std::string ReponseForcage(uint16_t code, std::string_view source) {
  const std::string cle = CleForcage(code);
  std::string r = LireCleNommee("Forcage", cle, 2);
  if (!source.empty()) {
    std::string f = LireCleEchange(source, "Forcage", cle);
    if (!f.empty()) r = f;
  }
  if (!r.empty()) return r;
  r = Lire(kForcagePrestation);
  if (!source.empty()) {
    std::string f = LireCleEchange(source, "Prestation", "Forcage");
    if (!f.empty()) r = f;
  }
  return r;
}

VerdictRegles AppliquerRegles(const std::vector<Regle>& regles, const VueFacture& vue, int indice,
                              const DialogueRegles& d, bool ccam) {
  VerdictRegles v;
  const ActeFacture& acte = vue.actes[static_cast<std::size_t>(indice)];
  const std::string numero = " [" + std::to_string(acte.numero) + "]";
  auto signaler = [&](const std::string& m, std::string_view titre, uint16_t code, bool avert) {
    v.messages.push_back(m);
    if (d.signaler) d.signaler(m, titre, code, avert);
  };
  auto refuser = [&](const std::string& m, std::string_view titre, uint16_t code) {
    if (v.accepte) v.premierMessage = m;
    v.accepte = false;
    signaler(m, titre, code, false);
  };

  // The specialty's line of "Regles": which columns are enabled.
  std::vector<std::string> colonnes;
  std::vector<std::vector<std::string>> lignes = LignesTable("Regles", vue.specialite);
  if (lignes.empty()) {
    refuser(plat::chaine("Réponse spec dans la table Regles"_w) + numero, "Erreur interne - SSV_R",
            0);
    return v;
  }
  colonnes = lignes.front();
  auto active = [&](int c) {
    return c <= 0 || (static_cast<std::size_t>(c) <= colonnes.size() &&
                      colonnes[static_cast<std::size_t>(c) - 1] == "1");
  };

  for (const Regle& r : regles) {
    if (!active(r.colonne)) continue;
    Examen e{vue, acte, indice};
    bool echec = r.condition(e);
    std::string_view titre = !r.titre.empty()              ? r.titre
                             : r.sorte == S::Avertissement ? kTitreAvertissement
                                                           : kTitreErreurTarification;
    if (!e.nonEvaluable.empty()) {
      refuser(plat::chaine("Règle non évaluable : table "_w) + e.nonEvaluable +
                  " absente ou illisible (" +
                  std::string(r.message.empty() ? std::string_view("classe d'acte") : r.message) +
                  ")" + numero,
              kTitreErreurTarification, r.code);
      continue;
    }
    if (echec && !e.question.empty()) {
      bool oui = false;
      if (!d.demander || !d.demander(e.question, e.titreQuestion, &oui)) {
        refuser(std::string(r.message) + numero, titre, r.code);
        return v;  // cancelled: the engine stops at once
      }
      echec = oui == e.refuseSur;
    }
    if (!echec) continue;
    if (r.sorte == S::Enregistrement) {
      v.enregistrements.push_back(r.enregistrement);
      continue;
    }
    if (!e.complement.empty()) signaler(e.complement, e.titreComplement, 0, true);
    std::string message = std::string(r.message) + numero + e.suite;
    if (r.ordre == 4 && !ccam && r.code == 8449)
      message +=
          "\nEn cas de besoin impératif et à titre provisoire,"_w
          "\nil est possible d'inclure un nouveau code en éditant les tables 1 à 7."_w
          "\n--> Utiliser l'éditeur de nouvel acte."_w;
    if (r.sorte == S::Avertissement) {
      signaler(message, titre, 0, true);
      if (r.enregistrement) v.enregistrements.push_back(r.enregistrement);
      continue;
    }
    if (r.forcable) {
      const std::string cle = CleForcage(r.code);
      const std::string titreForcage = std::string(kTitreForcage) + " (sur erreur " + cle + ")";
      const std::string reponse = ReponseForcage(r.code, d.source);
      bool force = false;
      if (d.silencieux) {
        force = reponse == "O";
        // Recorded as a question the settings answered.
        if (force && d.noter)
          d.noter(message + "\n" + std::string(kQuestionForcage), titreForcage, true);
        if (!force) message += kSuffixeForcable;
      } else if (reponse == "O" || reponse == "N") {
        force = reponse == "O";
      } else {
        bool oui = false;
        if (!d.demander ||
            !d.demander(message + "\n" + std::string(kQuestionForcage), titreForcage, &oui)) {
          refuser(message, titre, r.code);
          return v;
        }
        force = oui;
      }
      if (force) {
        v.enregistrements.push_back(kEnregistrementForce);
        continue;
      }
    }
    refuser(message, titre, r.code);
    if (r.arrete) break;
  }
  return v;
}

namespace {

// The general branch followed by the refined-code and the LPP sets.
const std::vector<Regle>& ReglesNonCCAM() {
  static const std::vector<Regle> r = [] {
    std::vector<Regle> v = ReglesGenerales();
    for (const auto* jeu : {&ReglesCodesAffines(), &ReglesLpp()})
      v.insert(v.end(), jeu->begin(), jeu->end());
    return v;
  }();
  return r;
}

}  // namespace

VerdictRegles VerifierActeRegles(const VueFacture& vue, int indice, const DialogueRegles& d) {
  PorteeTables portee;
  const bool ccam = vue.actes[static_cast<std::size_t>(indice)].ccam;
  if (Lire(kReglesFSE))
    return AppliquerRegles(ccam ? ReglesCCAM() : ReglesNonCCAM(), vue, indice, d, ccam);
  // Rules off: every message still shown, as a report that ends nothing in
  // error, and the act accepted.
  DialogueRegles libre = d;
  if (d.signaler)
    libre.signaler = [&d](std::string_view m, std::string_view titre, uint16_t, bool) {
      d.signaler(m, titre, 0, true);
    };
  VerdictRegles v =
      AppliquerRegles(ccam ? ReglesCCAM() : ReglesNonCCAM(), vue, indice, libre, ccam);
  v.accepte = true;
  return v;
}

}  // namespace qv
