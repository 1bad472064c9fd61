// actes.cc - validating, classifying, writing and reducing the acts.
#include "invoicing/actes.h"

#include <cstdio>
#include <functional>
#include <map>
#include <vector>

#include "core/config.h"
#include "core/logs/trace.h"
#include "core/reglages.h"
#include "exchange/echange.h"
#include "invoicing/montants.h"
#include "invoicing/tables.h"
#include "invoicing/tarification.h"
#include "platform/texte.h"

namespace qv {

// ---- Classes and field positions ---------------------------------------------------------

uint16_t ClasserActe(std::string_view code) {
  std::string c;
  for (char ch : code) c += static_cast<char>(plat::majuscule1252(static_cast<unsigned char>(ch)));
  if (c == "IK" || c == "IKM" || c == "IKS") return kGroupeIndemniteKm;
  std::string v;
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
  int colonne = detail == kGroupeDetailActe ? 0 : detail == kGroupeDeplacement ? 1 : 2;
  return kPositions[static_cast<int>(role)][colonne];
}

int ChampsDetail(uint16_t detail) {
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
  if (valeur < 0 || valeur > kNumeriqueMax) return false;
  return DefinirChampA(t, pos, n, std::to_string(valeur)) == Edition::Faite;
}

class TarificationParDefaut : public Tarification {
 public:
  bool verifierActe(TamponSsv&, int, uint16_t, std::string*) override { return true; }
  bool tarifierActe(TamponSsv& f, int acte, uint16_t detail, std::string* message) override {
    const std::string_view t = f.octets;
    int occ = 0;
    for (std::size_t p : PositionsGroupe(t, kGroupeActe)) {
      const std::string_view g = t.substr(p);
      int64_t n = 0;
      if (!LireChampNumerique(g, kGroupeActe, 1, 1, &n)) break;
      if (n != acte) continue;
      int64_t d = 0, o = 0;
      LireChampNumerique(g, kGroupeActe, 1, 2, &d);
      LireChampNumerique(g, kGroupeActe, 1, 3, &o);
      if (d == detail) occ = static_cast<int>(o);
    }
    if (occ == 0) {
      *message = "Acte introuvable";
      return false;
    }
    const std::vector<std::size_t> details = PositionsGroupe(t, detail);
    if (static_cast<std::size_t>(occ) > details.size()) {
      *message = std::string(kMessageTampon);
      return false;
    }
    const std::size_t pos = details[static_cast<std::size_t>(occ) - 1];
    int64_t honoraires = 0;
    LireChampNumerique(t.substr(pos), detail, 1, PositionChamp(detail, RoleActe::Honoraires),
                       &honoraires);
    TamponSsv copie = f;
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
  return a;
}

std::string CodesAutorises(std::string_view specialite) {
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
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// "JJ/MM/AAAA" (or "JJ/MM/AA") as AAAAMMJJ when it is a real date.
bool DateActe(std::string_view s, std::string* aaaammjj) {
  if ((s.size() != 10 && s.size() != 8) || s[2] != '/' || s[5] != '/') return false;
  std::string_view j = s.substr(0, 2), m = s.substr(3, 2), a = s.substr(6);
  if (!Chiffres(j) || !Chiffres(m) || !Chiffres(a)) return false;
  int an = std::stoi(std::string(a));
  if (a.size() == 2) an += an < 50 ? 2000 : 1900;
  int mo = std::stoi(std::string(m)), jo = std::stoi(std::string(j));
  static constexpr int kJours[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (mo < 1 || mo > 12 || jo < 1 || jo > kJours[mo - 1]) return false;
  bool bissextile = (an % 4 == 0 && an % 100 != 0) || an % 400 == 0;
  if (mo == 2 && jo == 29 && !bissextile) return false;
  char b[40];
  std::snprintf(b, sizeof b, "%04d%02d%02d", an % 10000, mo % 100, jo % 100);
  *aaaammjj = b;
  return true;
}

// A yes/no box: "O", "N", empty (no).
bool Case(std::string_view v, bool* oui) {
  OuiNonEchange r = InterpreterOuiNon(v, false, true);
  *oui = r == OuiNonEchange::Oui;
  return r != OuiNonEchange::Invalide;
}

bool DansListe(std::string_view liste, std::string_view code) {
  std::size_t debut = 0;
  while (debut <= liste.size()) {
    std::size_t fin = liste.find('+', debut);
    if (fin == std::string_view::npos) fin = liste.size();
    if (plat::egalSansCasse(liste.substr(debut, fin - debut), code)) return true;
    debut = fin + 1;
  }
  return false;
}

bool Alphanum(std::string_view s) {
  for (char c : s)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

}  // namespace

bool ValiderActe(const ItemsActe& it, std::string_view codes, ActeValide* a, std::string* message) {
  *a = ActeValide{};
  auto refuser = [&](std::string_view m) {
    *message = std::string(m);
    return false;
  };
  if (it.supplCCAM.size() > 3)
    return refuser("Erreur de saisie Code_suppl_CCAM (ANP|Remb. excep.|Suppl. charge)");
  if (it.date.empty())
    a->date = DateDuJour();
  else if (!DateActe(it.date, &a->date))
    return refuser("Erreur de saisie Date exécution"_w);
  if (!Case(it.domicile, &a->domicile)) return refuser("Erreur de saisie Domicile");
  if (!it.honoraires.empty() && it.honoraires != "?" &&
      (!LireMontant(it.honoraires, &a->honoraires) || a->honoraires < 0))
    return refuser("Erreur de saisie Honoraires");
  static constexpr std::string_view kQualificatifs = "DEFGNAB";
  if (it.qualificatif.size() > 1 ||
      (it.qualificatif.size() == 1 && kQualificatifs.find(it.qualificatif[0]) == std::string::npos))
    return refuser("Erreur de saisie Qualificatif de dépense"_w);
  a->qualificatif = it.qualificatif;
  if (it.code.empty() || it.code.size() > 4 || !DansListe(codes, it.code))
    return refuser("Erreur de saisie Code prestation");
  for (char c : it.code)
    a->code += static_cast<char>(plat::majuscule1252(static_cast<unsigned char>(c)));
  if (!LireCoefficient(it.coefficient, &a->coefficient) || a->coefficient < 0)
    return refuser("Erreur de saisie Coefficient");
  if (!Chiffres(it.quantite) || it.quantite.size() > 6)
    return refuser("Erreur de saisie Quantité"_w);
  a->quantite = std::stoll(it.quantite);
  if (!it.codeCCAM.empty() && (it.codeCCAM.size() != 7 || !Alphanum(it.codeCCAM)))
    return refuser("Erreur de saisie Code CCAM");
  if (it.complCCAM.size() > 2 || !Alphanum(it.complCCAM))
    return refuser("Erreur de saisie Code compl. CCAM");
  if (it.modifCCAM.size() > 4 || !Alphanum(it.modifCCAM))
    return refuser("Erreur de saisie Modificateurs CCAM");
  char anp = it.supplCCAM.size() > 0 ? it.supplCCAM[0] : ' ';
  char remb = it.supplCCAM.size() > 1 ? it.supplCCAM[1] : ' ';
  char charge = it.supplCCAM.size() > 2 ? it.supplCCAM[2] : ' ';
  if (anp != ' ' && (anp < '1' || anp > '9'))
    return refuser("Erreur de saisie Code ANP (Code suppl. CCAM)");
  if (remb != ' ' && remb != 'O')
    return refuser("Erreur de saisie Remb. exceptionnel (Code suppl. CCAM)");
  if (charge != ' ' && charge != 'C')
    return refuser("Erreur de saisie Suppl. charge (Code suppl. CCAM)");
  if (!Chiffres(it.acteMultiple) || it.acteMultiple.size() > 3)
    return refuser("Erreur de saisie Acte multiple");
  a->acteMultiple = std::stoi(it.acteMultiple);
  if (!it.denombrement.empty() && (!Chiffres(it.denombrement) || it.denombrement.size() > 4))
    return refuser("Erreur de saisie Nb. de séances"_w);
  if (!Case(it.nuit, &a->nuit)) return refuser("Erreur de saisie Nuit");
  if (!Case(it.urgence, &a->urgence)) return refuser("Erreur de saisie Urgence");
  if (!Case(it.djf, &a->djf)) return refuser("Erreur de saisie Dimanche ou un jour férié"_w);
  if (!Case(it.ald, &a->ald)) return refuser("Erreur de saisie ALD");
  std::string etm;
  if (!it.exoneration.empty() && !ChercherTable("CodeETM", it.exoneration, 1, &etm))
    return refuser("Erreur de saisie Exonération"_w);
  a->exoneration = it.exoneration;
  bool dep = false;
  if (!Case(it.dep, &dep)) return refuser("Erreur de saisie DEP");
  std::string dateDep;
  if (dep && !it.dateDep.empty() && !DateActe(it.dateDep, &dateDep))
    return refuser("Erreur de saisie Date DEP");
  if (dep && !it.codeAccordDep.empty() && !Chiffres(it.codeAccordDep))
    return refuser("Erreur de saisie Code accord DEP");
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
  if (!marque(code)) return 0;
  int compte = 0;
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
  if (code <= 0) return true;
  if (code >= 2) {
    *nf = 0;
    return true;
  }
  if (c <= 0) return false;
  int64_t unite = DiviserArrondi(f * 100, c);
  *nc = DiviserArrondi(c, 2);
  *nf = DiviserArrondi(unite * *nc, 100);
  return true;
}

// ---- Adding and deleting acts
// ---------------------------------------------------------------------

ReglagesActes LireReglagesActes() {
  std::string_view specialite;
  LireDonneesChamp(g_facture.tampon.octets, kGroupeProfessionnel, 1, 6, &specialite);
  std::string codeSpecialite(specialite);
  if (!g_facture.source.empty()) {
    std::string s = LireCleEchange(g_facture.source, kSectionPSSousTraitant, "Code_spécialité"_w);
    if (!s.empty()) codeSpecialite = s;
  }
  return ReglagesActes{CodesAutorises(codeSpecialite)};
}

int AjouterActe(const ItemsActe& items, const QuestionActe& demander, Refus* refus) {
  *refus = Refus{};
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
  if (actes != detailActe + deplacement + indemniteKm) {
    *refus = Refus{1, std::string(kMessageNonModifiableAjout), std::string(kTitreSaisieActe), {}};
    return 1;
  }
  const int i = actes + 1;
  ActeValide a;
  std::string message;
  auto refuser = [&](std::string_view m, std::string_view titre, std::string_view statut) {
    *refus = Refus{kCodeRefusActes, std::string(m), std::string(titre), std::string(statut)};
    return kCodeRefusActes;
  };
  if (!ValiderActe(items, reglages.codesAutorises, &a, &message))
    return refuser(message, kTitreChampActes, {});

  const uint16_t detail = ClasserActe(a.code);
  int propose = detail == kGroupeDetailActe ? CodeActeMultiplePropose(t.octets, a.code, a.date) : 0;
  std::string_view serie;
  if (LireDonneesChamp(t.octets, kGroupeContexte, 1, 3, &serie) && serie == "1" &&
      a.acteMultiple != 999)
    propose = a.acteMultiple;

  TamponSsv copie = t;  // restored on any refusal below
  // The act's pricing and check see the tables once.
  PorteeTables portee;
  const int occ = 1 + (detail == kGroupeDetailActe    ? detailActe
                       : detail == kGroupeDeplacement ? deplacement
                                                      : indemniteKm);
  // The act's two groups are the last two: they are edited at their offsets.
  std::size_t posActe = t.octets.size();
  auto posDetail = [&] {
    GroupeLu g;
    return LireGroupe(t.octets, posActe, &g) ? g.suivant : t.octets.size();
  };
  bool ok = true;
  auto ecrire = [&](std::size_t p, int n, std::string_view v) {
    if (ok && n > 0 && !v.empty()) ok = DefinirChampA(t, p, n, v) == Edition::Faite;
  };
  auto nombre = [&](std::size_t p, int n, int64_t v) {
    if (ok && n > 0) ok = DefinirNombreA(t, p, n, v);
  };
  ok = CreerGroupe(t, kGroupeActe, 13) == Edition::Faite &&
       CreerGroupe(t, detail, ChampsDetail(detail)) == Edition::Faite;
  nombre(posActe, 1, i);
  nombre(posActe, 2, detail);
  nombre(posActe, 3, occ);
  ecrire(posActe, 4, a.ald ? "1" : "0");
  std::string_view c1, c2;
  LireDonneesChamp(copie.octets, kGroupeContexte, 1, 1, &c1);
  LireDonneesChamp(copie.octets, kGroupeContexte, 1, 2, &c2);
  ecrire(posActe, 5, std::string(c1));
  ecrire(posActe, 6, std::string(c2));
  auto pos = [&](RoleActe r) { return PositionChamp(detail, r); };
  std::size_t p = posDetail();
  nombre(p, pos(RoleActe::Numero), i);
  ecrire(p, pos(RoleActe::Date), a.date);
  ecrire(p, pos(RoleActe::Domicile), a.domicile ? "1" : "0");
  ecrire(p, pos(RoleActe::Code), a.code);
  // Several boxes: the last written wins, "U" over "N" over "F".
  ecrire(p, pos(RoleActe::Majoration), a.urgence ? "U" : a.nuit ? "N" : a.djf ? "F" : "");
  nombre(p, pos(RoleActe::Honoraires), a.honoraires);
  ecrire(p, pos(RoleActe::Qualificatif), a.qualificatif);
  nombre(p, pos(RoleActe::Coefficient), a.coefficient);
  nombre(p, pos(RoleActe::Quantite), a.quantite);
  // A CCAM act's detail: act number, code, complementary code, modifiers,
  // supplementary code (fields 1, 2, 5, 6, 7 of group 2100).
  if (ok && detail == kGroupeDetailActe && (a.code == "CCAM" || !a.codeCCAM.empty())) {
    const std::size_t p2100 = t.octets.size();
    ok = CreerGroupe(t, kGroupeDetailCCAM, 13) == Edition::Faite;
    nombre(p2100, 1, i);
    ecrire(p2100, 2, a.codeCCAM);
    ecrire(p2100, 5, a.complCCAM);
    ecrire(p2100, 6, a.modifCCAM);
    ecrire(p2100, 7, a.supplCCAM);
  }
  // The base as computed before the caps, which pricing writes (field 2).
  const std::size_t p2020 = t.octets.size();
  if (ok) ok = CreerGroupe(t, kGroupeBaseAvantPlafond, 2) == Edition::Faite;
  nombre(p2020, 1, i);
  if (!ok) {
    t = std::move(copie);
    return refuser(kMessageTampon, kTitreSaisieActe, {});
  }
  if (!TarificationCourante().tarifierActe(t, i, detail, &message)) {
    t = std::move(copie);
    return refuser(message, kTitreSaisieActe, kStatutRegles);
  }
  // Pricing may have edited a header group (the pseudo coverage code): the
  // act's group is found again.
  posActe = PositionGroupe(t.octets, kGroupeActe, i);

  int code = propose;
  if (code != 0) {
    bool oui = a.acteMultiple == code ? true
               : a.acteMultiple == 0
                   ? false
                   : (demander && demander(code == 1 ? "Acceptez-vous la réduction /2"_w
                                                     : "Acceptez-vous l'annulation des honoraires",
                                           kTitreActesMultiples));
    if (!oui) code = 0;
  }
  nombre(posActe, 9, code);
  if (ok && !TarificationCourante().verifierActe(t, i, detail, &message)) {
    // The refused act's invoice goes to the trace before it is undone; the
    // check showed its messages itself.
    Tracer(TexteDump(t.octets, false));
    t = std::move(copie);
    refuser(message, kTitreSaisieActe, kStatutRegles);
    refus->signale = true;
    return kCodeRefusActes;
  }
  if (ok && code != 0) {
    int64_t nc = 0, nf = 0;
    if (!ReduireActeMultiple(code, a.coefficient, a.honoraires, &nc, &nf)) {
      t = std::move(copie);
      return refuser(kMessageReductionNulle, kTitreActesMultiples, {});
    }
    p = posDetail();
    nombre(p, pos(RoleActe::Coefficient), nc);
    nombre(p, pos(RoleActe::Honoraires), nf);
    if (ok && !TarificationCourante().tarifierActe(t, i, detail, &message)) ok = false;
  }
  if (!ok) {
    t = std::move(copie);
    return refuser(kMessageTampon, kTitreSaisieActe, {});
  }
  return 0;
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
  g_facture.tampon.octets.resize(p);
  return true;
}

}  // namespace qv
