// cloture.cc - closing the invoice: everything built on copies, then
// committed in one step.
#include "invoicing/cloture.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

#include "cards/droits.h"
#include "cards/images.h"
#include "cards/insc.h"
#include "cards/praticien.h"
#include "cards/vitale.h"
#include "core/config.h"
#include "core/interaction.h"
#include "core/reglages.h"
#include "exchange/echange.h"
#include "exchange/erreurs.h"
#include "invoicing/actes.h"
#include "invoicing/compteur.h"
#include "invoicing/impression_facture.h"
#include "invoicing/ligne_historique.h"
#include "invoicing/montants.h"
#include "invoicing/noms_dossier.h"
#include "invoicing/tables.h"
#include "invoicing/tarification.h"
#include "logs/trace.h"
#include "platform/fichiers.h"
#include "platform/ui.h"
#include "sesam/bibliotheques.h"
#include "sesam/codes_retour.h"
#include "sesam/groupes.h"

namespace qv {

namespace {

// The code a CCAM act is given back under, and the date of a prior
// agreement that has none.
constexpr std::string_view kCodeCCAM = "CCAM";
constexpr std::string_view kDateDEPVide = "01/01/00";
// The STS pricing mode of the closing.
constexpr char kModeTarificationSTS = 80;

// One act as the buffer holds it.
struct ActeLu {
  int numero = 0;
  uint16_t detail = 0;
  int occ = 0;
  std::string date, code, qualificatif, majoration, domicile, ald, exoneration;
  int64_t honoraires = 0, coefficient = 0, quantite = 0, base = 0, baseTheorique = 0, taux = 0,
          amo = 0, amc = 0;
  // The multiple-act code (1 halves the coefficient) and the prior agreement
  // ("O", "N" or "" unanswered; its code and date AAAAMMJJ).
  int64_t acteMultiple = 0;
  std::string dep, codeAccordDep, dateDep;
  // A CCAM act's detail (group 2100); all empty for another act.
  bool ccam = false;
  std::string codeCCAM, complCCAM, modificateursCCAM, supplCCAM;
  // The refined codes (without leading zeros) and the teeth, in order.
  std::vector<std::string> affines, dents;
};

std::string Texte(std::string_view t, uint16_t g, int occ, int n) {
  std::string_view v;
  if (n <= 0 || !LireDonneesChamp(t, g, occ, n, &v)) return {};
  return std::string(v);
}

int64_t Nombre(std::string_view t, uint16_t g, int occ, int n) {
  int64_t v = 0;
  if (n > 0) LireChampNumerique(t, g, occ, n, &v);
  return v;
}

// "AAAAMMJJ..." as "JJ/MM/AAAA"; "" when shorter.
std::string DateEchange(std::string_view aaaammjj) {
  if (aaaammjj.size() < 8) return {};
  return std::string(aaaammjj.substr(6, 2)) + "/" + std::string(aaaammjj.substr(4, 2)) + "/" +
         std::string(aaaammjj.substr(0, 4));
}

// Field |n| of every group |g| of |t|, by the act number of its field 1.
std::map<int64_t, std::vector<std::string>> ChampsParActe(std::string_view t, uint16_t g, int n) {
  std::map<int64_t, std::vector<std::string>> m;
  for (std::size_t p : PositionsGroupe(t, g)) {
    const std::string_view v = t.substr(p);
    m[Nombre(v, g, 1, 1)].push_back(Texte(v, g, 1, n));
  }
  return m;
}

// Every act from one walk per group class: each group's fields read at its offset.
std::vector<ActeLu> LireActes(std::string_view t) {
  std::vector<ActeLu> actes;
  std::map<uint16_t, std::vector<std::size_t>> details;
  const auto affines = ChampsParActe(t, kGroupeCodeAffine, 2);
  const auto produits = ChampsParActe(t, kGroupeProduit, 2);
  const auto quantites = ChampsParActe(t, kGroupeProduit, 8);
  const auto dents = ChampsParActe(t, kGroupeDent, 2);
  const auto sejours = ChampsParActe(t, kGroupeSejour, 4);
  // The CCAM detail: code, complementary code, modifiers, supplementary code.
  const auto ccam = ChampsParActe(t, kGroupeDetailCCAM, 2);
  const auto complCCAM = ChampsParActe(t, kGroupeDetailCCAM, 5);
  const auto modifCCAM = ChampsParActe(t, kGroupeDetailCCAM, 6);
  const auto supplCCAM = ChampsParActe(t, kGroupeDetailCCAM, 7);
  const auto codesDep = ChampsParActe(t, kGroupeAccordPrealable, 2);
  const auto datesDep = ChampsParActe(t, kGroupeAccordPrealable, 3);
  for (std::size_t pa : PositionsGroupe(t, kGroupeActe)) {
    const std::string_view ga = t.substr(pa);
    ActeLu a;
    a.numero = static_cast<int>(Nombre(ga, kGroupeActe, 1, 1));
    a.detail = static_cast<uint16_t>(Nombre(ga, kGroupeActe, 1, 2));
    a.occ = static_cast<int>(Nombre(ga, kGroupeActe, 1, 3));
    a.ald = Texte(ga, kGroupeActe, 1, 4) == "1" ? "O" : "N";
    a.exoneration = Texte(ga, kGroupeActe, 1, 7);
    a.baseTheorique = Nombre(ga, kGroupeActe, 1, 10);
    a.acteMultiple = Nombre(ga, kGroupeActe, 1, 9);
    a.dep = Texte(ga, kGroupeActe, 1, 12);
    auto it = details.find(a.detail);
    if (it == details.end()) it = details.emplace(a.detail, PositionsGroupe(t, a.detail)).first;
    // An occurrence that does not exist reads as an empty group.
    const std::string_view g = a.occ >= 1 && static_cast<std::size_t>(a.occ) <= it->second.size()
                                   ? t.substr(it->second[static_cast<std::size_t>(a.occ) - 1])
                                   : std::string_view();
    auto p = [&](RoleActe r) { return PositionChamp(a.detail, r); };
    a.date = Texte(g, a.detail, 1, p(RoleActe::Date));
    a.code = Texte(g, a.detail, 1, p(RoleActe::Code));
    a.qualificatif = Texte(g, a.detail, 1, p(RoleActe::Qualificatif));
    a.majoration = Texte(g, a.detail, 1, p(RoleActe::Majoration));
    a.domicile = Texte(g, a.detail, 1, p(RoleActe::Domicile)) == "1" ? "O" : "N";
    a.honoraires = Nombre(g, a.detail, 1, p(RoleActe::Honoraires));
    a.coefficient =
        p(RoleActe::Coefficient) ? Nombre(g, a.detail, 1, p(RoleActe::Coefficient)) : 100;
    a.quantite = Nombre(g, a.detail, 1, p(RoleActe::Quantite));
    a.base = Nombre(g, a.detail, 1, p(RoleActe::Base));
    a.taux = Nombre(g, a.detail, 1, p(RoleActe::Taux));
    a.amo = Nombre(g, a.detail, 1, p(RoleActe::MontantAMO));
    a.amc = Nombre(g, a.detail, 1, p(RoleActe::MontantAMC));
    for (const auto* m : {&affines, &produits})
      if (auto i = m->find(a.numero); i != m->end())
        for (const std::string& c : i->second) a.affines.push_back(SansZerosDevant(c));
    // A hospital stay keeps its refined code as its stay number.
    if (auto i = sejours.find(a.numero); a.affines.empty() && i != sejours.end())
      a.affines.push_back(SansZerosDevant(i->second.front()));
    // A product's quantity is the sum of its lines'.
    if (auto i = quantites.find(a.numero); i != quantites.end()) {
      a.quantite = 0;
      for (const std::string& q : i->second) {
        int64_t n = 0;
        if (!q.empty() && q.size() < 19 && plat::queDesChiffres(q)) n = std::stoll(q);
        a.quantite += n;
      }
    }
    if (auto i = dents.find(a.numero); i != dents.end()) a.dents = i->second;
    auto premier = [&](const std::map<int64_t, std::vector<std::string>>& m) {
      auto i = m.find(a.numero);
      return i == m.end() ? std::string() : i->second.front();
    };
    a.ccam = a.detail == kGroupeDetailActe && (a.code == "CCAM" || ccam.count(a.numero) != 0);
    a.codeCCAM = premier(ccam);
    a.complCCAM = premier(complCCAM);
    a.modificateursCCAM = premier(modifCCAM);
    a.supplCCAM = premier(supplCCAM);
    a.codeAccordDep = premier(codesDep);
    a.dateDep = premier(datesDep);
    actes.push_back(std::move(a));
  }
  return actes;
}

// Who the invoice is between, as the caller is given it back.
struct Identites {
  std::string clePraticien;                     // name, "/", billing number and key
  std::string clePatientINSC;                   // the patient's calculated identifier
  std::string numeroIndividuel, cleIndividuel;  // the beneficiary's own NIR
};

// The identities of the invoice: the professional of the situation in
// force on the CPS card, the beneficiary of the chosen rank on the rights.
Identites IdentitesFacture() {
  Identites id;
  CarteCps carte;
  if (LireCarteCps(g_cartes.cps.octets, &carte) && !carte.situations.empty()) {
    int rang = Lire(kPSSituation);
    if (rang < 1 || rang > static_cast<int>(carte.situations.size())) rang = 1;
    id.clePraticien = ClePraticien(carte, carte.situations[static_cast<std::size_t>(rang - 1)]);
  }
  const std::string_view droits = g_cartes.droitsVitale.octets;
  (void)LireINSCPatient(droits, kChiffresINSC + 1, &id.clePatientINSC);
  const int rang = Lire(kBeneficiaireRang);
  std::string_view v;
  if (Droits_Champ(rang, droits, kGroupeVitaleBeneficiaire, 9, &v) && !v.empty()) {
    id.numeroIndividuel = std::string(v);
    if (Droits_Champ(rang, droits, kGroupeVitaleBeneficiaire, 10, &v)) id.cleIndividuel = v;
  }
  return id;
}

// The caller's dossier, as its act file names it.
std::string DossierAppelant() {
  return g_facture.source.empty() ? std::string()
                                  : LireCleEchange(g_facture.source, kSectionPrestation, "Dossier");
}

bool Refuser(ResultatCloture* r, std::string_view message, std::string_view titre,
             std::string_view statut = {}) {
  r->refus = Refus{1, std::string(message), std::string(titre), std::string(statut)};
  return false;
}

// The AMO amounts the caller supplies (section "AMO" of the act file): each
// positive item replaces the act's amount, capped at its fees; an entered
// total must equal the sum. Works on |t|, which the caller throws away on a
// refusal.
bool RedefinirAMO(TamponSsv& t, std::vector<ActeLu>& actes, std::string_view source,
                  int64_t totalHonoraires, int64_t* totalAMO, ResultatCloture* r) {
  if (source.empty() || actes.empty()) return true;
  std::vector<std::string> items =
      DecouperItems(LireCleEchange(source, "AMO", "Montant_remboursable"), true);
  std::string total = LireCleEchange(source, "AMO", "Total_montant_remboursable");
  if (items.empty() && total.empty()) return true;
  int64_t somme = 0;
  for (std::size_t i = 0; i < actes.size(); ++i) {
    ActeLu& a = actes[i];
    int64_t montant = 0;
    if (i < items.size() && !items[i].empty()) {
      if (!LireMontant(items[i], &montant))
        return Refuser(r, kMessageMontantsIncorrects, kTitreTarificationAMO);
    }
    if (montant > 0) {
      if (montant > a.honoraires) {
        montant = a.honoraires;
        r->avertissements.push_back({std::string(kMessagePlafondActe),
                                     std::string(kTitrePlafondActe) + std::to_string(a.numero)});
      }
      if (montant != a.amo) {
        a.amo = montant;
        if (DefinirChampNumerique(t, a.detail, a.occ, PositionChamp(a.detail, RoleActe::MontantAMO),
                                  montant) != Edition::Faite)
          return Refuser(r, kMessageTampon, kTitreTarificationAMO);
      }
    }
    somme += a.amo;
  }
  *totalAMO = somme;
  if (total.empty()) return true;
  int64_t saisi = 0;
  if (!LireMontant(total, &saisi))
    return Refuser(r, kMessageMontantsIncorrects, kTitreTarificationAMO);
  if (saisi > totalHonoraires) {
    saisi = totalHonoraires;
    r->avertissements.push_back(
        {std::string(kMessagePlafondTotal), std::string(kTitrePlafondTotal)});
  }
  if (saisi != somme) {
    r->avertissements.push_back({std::string(kMessageTotalIncoherent), "Avertissement"});
    return Refuser(r, kMessageMontantsIncorrects, kTitreTarificationAMO);
  }
  return true;
}

// Character |n| (from 1) of group 1321 field 5 set to |c|, the field padded
// with "0" to reach it.
bool MarquerCaracteristique(TamponSsv& t, std::size_t n, char c) {
  std::string v = Texte(t.octets, kGroupeAMC, 1, 5);
  if (v.size() < n) v.resize(n, '0');
  v[n - 1] = c;
  return DefinirChamp(t, kGroupeAMC, 1, 5, v) == Edition::Faite;
}

// The library's diagnostics of answer |sortie| that level "NivDiagSTS"
// selects: errors from 1, warnings from 2, remarks from 3.
void DiagnosticsSTS(std::string_view sortie, std::vector<Avertissement>* avertissements) {
  const int niveau = Lire(kNivDiagSTS);
  for (std::size_t pos : PositionsGroupe(sortie, kGroupeDiagnosticSTS)) {
    const std::string_view g = sortie.substr(pos);
    const std::string genre = Texte(g, kGroupeDiagnosticSTS, 1, 1);
    const int rang = genre == "E" ? 1 : genre == "A" ? 2 : genre == "R" ? 3 : 0;
    if (rang == 0 || rang > niveau) continue;
    avertissements->push_back(
        {Texte(g, kGroupeDiagnosticSTS, 1, 2), std::string(kTitreDiagnosticSTS), genre == "E"});
  }
}

// The AMC amounts the STS library computes for the acts of |t|. Its answer:
// group 1 the outcome (field 1 "0" when priced), one group 2 per priced act
// (field 1 the act number, field 2 its AMC amount in cents). False with
// *r->refus when the library is absent or does not price the invoice.
bool TarifierSTS(const TamponSsv& t, std::vector<ActeLu>& actes, ResultatCloture* r) {
  std::string zone, sortie;
  if (!ZoneTarificationSTS(t, &zone, &r->avertissements))
    return Refuser(r, kMessageTampon, kTitreTarificationAMC);
  const uint16_t code = StsTarification(kModeTarificationSTS, zone, &sortie);
  char ligne[64];
  std::snprintf(ligne, sizeof ligne, "\nSTS_Tarification = %X  (taille=%u)", code,
                static_cast<unsigned>(sortie.size()));
  Tracer(ligne);
  if (code == kCodeBibliothequeAbsente) return Refuser(r, kMessageSansSTS, kTitreErreurSTS);
  if (code != 0) {
    r->echecSTS = true;
    return Refuser(r, TexteCodeSesam(IdBibliotheque::Sts, code), kTitreErreurSTS);
  }
  DiagnosticsSTS(sortie, &r->avertissements);
  if (Texte(sortie, kGroupeIssueSTS, 1, 1) != "0") {
    r->echecSTS = true;
    return Refuser(r, kTitreErreurSTS, kTitreErreurSTS);
  }
  for (ActeLu& a : actes) a.amc = 0;
  for (std::size_t pos : PositionsGroupe(sortie, kGroupeActeSTS)) {
    const std::string_view g = std::string_view(sortie).substr(pos);
    const int64_t numero = Nombre(g, kGroupeActeSTS, 1, 1);
    for (ActeLu& a : actes)
      if (a.numero == numero) a.amc = Nombre(g, kGroupeActeSTS, 1, 2);
  }
  return true;
}

// The codes whose AMC formula defaults to the generic "ATEC" one.
constexpr std::string_view kCodesATEC[] = {"ACO", "ADA", "ADC", "ADE", "ADI", "ATM", "PAV"};

// Each act's AMC formula from section "AMC" of |source|: the act's own
// ("Formule_" + n, also in section "AMC_" + n), else the one for all acts
// ("Formule_0"), else for an act of group 1610 the one of its code
// ("Formuled_" + code when the fees pass the base) and then the generic one
// ("Formule_ATEC" or "Formule_XXXX").
std::vector<std::string> FormulesAMC(const std::vector<ActeLu>& actes, std::string_view source) {
  std::vector<std::string> formules;
  const std::string pourTous = LireCleEchange(source, "AMC", "Formule_0");
  for (const ActeLu& a : actes) {
    const std::string n = "Formule_" + std::to_string(a.numero);
    std::string f = LireCleEchange(source, "AMC", n);
    if (f.empty()) f = LireCleEchange(source, SectionNumerotee("AMC", a.numero), n);
    if (f.empty()) f = pourTous;
    if (f.empty() && a.detail == kGroupeDetailActe) {
      if (a.honoraires > a.base) f = LireCleEchange(source, "AMC", "Formuled_" + a.code);
      if (f.empty()) f = LireCleEchange(source, "AMC", "Formule_" + a.code);
      if (f.empty()) {
        const bool atec =
            std::find(std::begin(kCodesATEC), std::end(kCodesATEC), a.code) != std::end(kCodesATEC);
        f = LireCleEchange(source, "AMC", atec ? "Formule_ATEC" : "Formule_XXXX");
      }
    }
    formules.push_back(f);
  }
  return formules;
}

// Each formula of |formules| checked by the STS library; one it does not
// recognise is erased (its index into *effacees) with a warning, unless the
// unused ones are kept. A check the library cannot make keeps the formula.
void VerifierFormulesSTS(const TamponSsv& t, std::vector<std::string>* formules,
                         std::vector<std::size_t>* effacees, ResultatCloture* r) {
  for (std::size_t i = 0; i < formules->size(); ++i) {
    const std::string& f = (*formules)[i];
    if (f.empty() || f == kFormuleEnLigne) continue;
    std::string sortie;
    const uint16_t code = StsAssistance(kMotifVerificationFormule, f, t.octets, &sortie);
    Tracer(plat::chaine("\nSTS_Assistance Vérif."_w) +
           plat::formater(" (MotifAppel %c, iSelect %i) = %X  (taille=%u)",
                          kMotifVerificationFormule, static_cast<int>(i + 1),
                          static_cast<unsigned>(code), static_cast<unsigned>(sortie.size())));
    if (code != 0 || Texte(sortie, kGroupeIssueSTS, 1, 1) == "0" || Lire(kIgnoreFormulesInutiles))
      continue;
    (*formules)[i].clear();
    effacees->push_back(i);
    r->avertissements.push_back({std::string(kMessageFormuleEffacee), "Avertissement"});
  }
}

// The AMC step on |t|: the amounts of the STS library (or none when it is
// switched off), then the amounts the caller supplies (section "AMC" of the
// act file), each item replacing its act's; an entered total must equal the
// sum. An act's AMC amount never passes what the AMO leaves of its fees.
bool TarifierAMC(TamponSsv& t, std::vector<ActeLu>& actes, std::string_view source,
                 int64_t* totalAMC, ResultatCloture* r) {
  if (Lire(kSts)) {
    if (!TarifierSTS(t, actes, r)) return false;
  } else {
    for (ActeLu& a : actes) a.amc = 0;
    r->avertissements.push_back(
        {std::string(kMessageSTSDesactivees), std::string(kTitreSTSDesactivees)});
  }
  std::vector<std::string> items;
  std::string total;
  if (!source.empty()) {
    items = DecouperItems(LireCleEchange(source, "AMC", "Montant_remboursable"), true);
    total = LireCleEchange(source, "AMC", "Total_montant_remboursable");
  }
  int64_t somme = 0;
  for (std::size_t i = 0; i < actes.size(); ++i) {
    ActeLu& a = actes[i];
    if (i < items.size() && !items[i].empty()) {
      int64_t montant = 0;
      if (!LireMontant(items[i], &montant) || montant < 0)
        return Refuser(r, kMessageSaisieMontantAMC, kTitreSaisieAMC);
      a.amc = montant;
    }
    if (a.amc < 0 || a.amc > std::max<int64_t>(a.honoraires - a.amo, 0))
      return Refuser(r, kMessageMontantsIncorrects, kTitreTarificationAMC);
    const int n = PositionChamp(a.detail, RoleActe::MontantAMC);
    if (DefinirChampNumerique(t, a.detail, a.occ, n, a.amc) != Edition::Faite)
      return Refuser(r, kMessageTampon, kTitreTarificationAMC);
    somme += a.amc;
  }
  if (!total.empty()) {
    int64_t saisi = 0;
    if (!LireMontant(total, &saisi) || saisi < 0)
      return Refuser(r, kMessageSaisieTotalAMC, kTitreSaisieAMC);
    if (saisi != somme) return Refuser(r, kMessageMontantsIncorrects, kTitreTarificationAMC);
  }
  *totalAMC = somme;
  return true;
}

// The invoice's context allows an FSE next to the DRE: the beneficiary's
// AMO rights are open at the reference date (or no rights image says
// otherwise).
bool PairePermise() {
  std::string_view droits = g_cartes.droitsVitale.octets;
  int rang = Lire(kBeneficiaireRang);
  if (droits.empty() || rang < 1 || Droits_NombreBeneficiaires(droits) < rang) return true;
  return Droits_AMO(rang, droits, Droits_DateReference());
}

// A per-act key. One made of several parts per act (|parties|) joins them with "+" in
// the act's own section; in the list form, where "+" separates the acts, with
// "-" as the act list writes them, so that the lists stay one item per act.
struct CleParActe {
  std::string_view section, cle;
  std::string (*valeur)(const ActeLu&);
  std::vector<std::string> (*parties)(const ActeLu&) = nullptr;
};

std::string Joindre(const std::vector<std::string>& parties, std::string_view sep) {
  std::string s;
  for (std::size_t i = 0; i < parties.size(); ++i) (s += i ? sep : "") += parties[i];
  return s;
}

// The per-act keys, in the order written.
const std::vector<CleParActe>& ClesParActe() {
  static const std::vector<CleParActe> cles = {
      {"Prestation", "Date", [](const ActeLu& a) { return DateEchange(a.date); }},
      {"Prestation", "Quantite", [](const ActeLu& a) { return std::to_string(a.quantite); }},
      {"Prestation", "Code",
       [](const ActeLu& a) { return a.ccam ? std::string(kCodeCCAM) : a.code; }},
      // A halved coefficient says so.
      {"Prestation", "Coefficient",
       [](const ActeLu& a) {
         return TexteMontant(a.coefficient) + (a.acteMultiple == 1 ? "/2" : "");
       }},
      {"Prestation", "Code_CCAM", [](const ActeLu& a) { return a.codeCCAM; }},
      {"Prestation", "Code_compl_CCAM", [](const ActeLu& a) { return a.complCCAM; }},
      {"Prestation", "Modificateurs_CCAM", [](const ActeLu& a) { return a.modificateursCCAM; }},
      {"Prestation", "Code_suppl_CCAM", [](const ActeLu& a) { return a.supplCCAM; }},
      {"Prestation", "Montant_honoraires",
       [](const ActeLu& a) { return TexteMontant(a.honoraires); }},
      {"Prestation", "Qualificatif_depense", [](const ActeLu& a) { return a.qualificatif; }},
      {"Prestation", "Domicile", [](const ActeLu& a) { return a.domicile; }},
      {"Prestation", "D_JF",
       [](const ActeLu& a) { return std::string(a.majoration == "F" ? "O" : "N"); }},
      {"Prestation", "Nuit",
       [](const ActeLu& a) { return std::string(a.majoration == "N" ? "O" : "N"); }},
      {"Prestation", "Urgence",
       [](const ActeLu& a) { return std::string(a.majoration == "U" ? "O" : "N"); }},
      {"Prestation", "Exoneration", [](const ActeLu& a) { return a.exoneration; }},
      {"Prestation", "ALD", [](const ActeLu& a) { return a.ald; }},
      {"Prestation", "DEP", [](const ActeLu& a) { return std::string(a.dep == "O" ? "O" : "N"); }},
      {"Prestation", "Code_accord_DEP", [](const ActeLu& a) { return a.codeAccordDep; }},
      {"Prestation", "Date_DEP",
       [](const ActeLu& a) {
         return a.dateDep.empty() ? std::string(kDateDEPVide) : DateCourte(a.dateDep);
       }},
      {"Prestation", "Numero_dent", nullptr, [](const ActeLu& a) { return a.dents; }},
      // An act without refined codes reads "0", as a code of zeros does.
      {"Prestation", "Code_affine", nullptr,
       [](const ActeLu& a) {
         return a.affines.empty() ? std::vector<std::string>{"0"} : a.affines;
       }},
      {"Tarification", "Taux", [](const ActeLu& a) { return std::to_string(a.taux); }},
      {"Tarification", "Exoneration", [](const ActeLu& a) { return a.exoneration; }},
      {"Tarification", "Montant_honoraires",
       [](const ActeLu& a) { return TexteMontant(a.honoraires); }},
      {"Tarification", "Base_remboursement_theorique",
       [](const ActeLu& a) { return TexteMontant(a.baseTheorique ? a.baseTheorique : a.base); }},
      {"Tarification", "Base_remboursement", [](const ActeLu& a) { return TexteMontant(a.base); }},
      {"Tarification", "Montant_remboursable_AMO",
       [](const ActeLu& a) { return TexteMontant(a.amo); }},
  };
  return cles;
}

// The treating doctor's keys.
constexpr std::string_view kClesMedecinTraitant[] = {"Code_PdS", "Top_MT", "Option_coordination",
                                                     "Nom", "Prenom"};

// The act lists compared with the previous invoice: what identifies each
// act, a CCAM act by its code and its activity and phase.
constexpr std::string_view kListesComparees[] = {
    "Date",        "Code",      "Quantite",        "Coefficient",
    "Numero_dent", "Code_CCAM", "Code_compl_CCAM", "Code_affine"};

std::string Valeur(const plat::DocumentProfil& d, std::string_view section, std::string_view cle) {
  const std::string* v = d.valeur(section, cle);
  return v ? *v : std::string();
}

// Removes section |nom| and its numbered sections "nom_1", "nom_2", ...
void SupprimerSections(plat::DocumentProfil* d, std::string_view nom) {
  d->supprimerSection(nom);
  for (const std::string& s : d->sections()) {
    if (s.size() <= nom.size() + 1 || !plat::egalSansCasse(s.substr(0, nom.size()), nom) ||
        s[nom.size()] != '_' || !plat::queDesChiffres(s.substr(nom.size() + 1)))
      continue;
    d->supprimerSection(s);
  }
}

// The AMC amount of each act, with an AMC.
const std::vector<CleParActe>& ClesAMCParActe() {
  static const std::vector<CleParActe> cles = {
      {"Tarification", "Montant_remboursable_AMC",
       [](const ActeLu& a) { return TexteMontant(a.amc); }},
  };
  return cles;
}

// The per-act keys |cles| into |d|: lists joined with "+", or one section per
// act with "Flux_transpose"; |listes| always gets the joined lists. A list
// longer than kValeurFactureMax refuses.
bool EcrireCles(const std::vector<ActeLu>& actes, const std::vector<CleParActe>& cles,
                plat::DocumentProfil* d, plat::DocumentProfil* listes, ResultatCloture* r) {
  const bool transpose = Lire(kFluxTranspose);
  std::string err;
  for (const CleParActe& c : cles) {
    std::string liste;
    for (std::size_t i = 0; i < actes.size(); ++i) {
      std::string v =
          c.parties ? Joindre(c.parties(actes[i]), transpose ? "+" : "-") : c.valeur(actes[i]);
      if (transpose && !d->ecrire(SectionNumerotee(c.section, actes[i].numero), c.cle, v, &err))
        return Refuser(r, err, kTitreFermeture);
      liste += (i ? "+" : "") + (c.parties && transpose ? Joindre(c.parties(actes[i]), "-") : v);
    }
    if (!transpose && liste.size() > kValeurFactureMax)
      return Refuser(
          r, std::string(kMessageListeLongue) + std::string(c.section) + "/" + std::string(c.cle),
          kTitreFermeture);
    if (!transpose && !d->ecrire(c.section, c.cle, liste, &err))
      return Refuser(r, err, kTitreFermeture);
    (void)listes->ecrire(c.section, c.cle, liste, nullptr);
  }
  return true;
}

// Every per-act key into |d|, the earlier per-act sections removed first.
bool EcrireActes(const std::vector<ActeLu>& actes, plat::DocumentProfil* d,
                 plat::DocumentProfil* listes, ResultatCloture* r) {
  SupprimerSections(d, "Prestation");
  SupprimerSections(d, "Tarification");
  // No act left (the last one deleted): no list at all.
  if (actes.empty()) return true;
  (void)listes->ecrire("Facture", "Cle_patient", g_vitale.clePatient, nullptr);
  return EcrireCles(actes, ClesParActe(), d, listes, r);
}

}  // namespace

bool ZoneTarificationSTS(const TamponSsv& facture, std::string* zone,
                         std::vector<Avertissement>* avertissements) {
  std::string v = Lire(kTarifsPMSS);
  if (v.empty()) (void)ChercherTable("Tarifs", "PMSS", 1, &v);
  int64_t pmss = 0;
  TamponSsv t = facture;
  if (v.empty() || !LireMontant(v, &pmss) || pmss <= 0) {
    avertissements->push_back({std::string(kMessagePMSSAbsent), "Avertissement"});
  } else if (CreerGroupe(t, kGroupePMSS, 1) != Edition::Faite ||
             DefinirChampNumerique(t, kGroupePMSS, 1, 1, pmss) != Edition::Faite) {
    return false;
  }
  *zone = std::move(t.octets);
  return true;
}

std::string SourceMontants() {
  return g_facture.source.empty() ? FichierConfig() : g_facture.source;
}

std::vector<LigneMontant> MontantsActes(std::string_view t, bool amc) {
  std::vector<LigneMontant> lignes;
  for (const ActeLu& a : LireActes(t)) lignes.push_back({a.numero, a.code, amc ? a.amc : a.amo});
  return lignes;
}

std::string_view GenreApresControle(std::string_view genre, bool avecAMC, bool pairePermise) {
  return genre == "2" && avecAMC && !pairePermise ? "D" : genre;
}

bool MemeFacture(const plat::DocumentProfil& precedente, const plat::DocumentProfil& resultat) {
  if (Valeur(precedente, "Facture", "Cle_patient") != Valeur(resultat, "Facture", "Cle_patient"))
    return false;
  // A list of empty items says no more than an absent key (an invoice
  // stored before the key was given back).
  auto liste = [](const plat::DocumentProfil& d, std::string_view cle) {
    std::string v = Valeur(d, "Prestation", cle);
    return v.find_first_not_of('+') == std::string::npos ? std::string() : v;
  };
  for (std::string_view cle : kListesComparees)
    if (liste(precedente, cle) != liste(resultat, cle)) return false;
  return true;
}

namespace {

// The invoice's totals, in cents.
struct Totaux {
  int64_t honoraires = 0, amo = 0, amc = 0;
  int64_t amcTiersPayant = 0;  // what of the AMC part the AMC pays the professional
  int64_t partAssure = 0;
};

// The kind of invoice the context allows, the portable readers' DRE and the
// prior agreements that are not sent.
bool ControlerGenre(TamponSsv& t, bool avecAMC, ResultatCloture* r) {
  // The kind: an FSE the invoice's context does not allow leaves the DRE
  // alone, and the AMC group says so.
  std::string genre = Lire(kGenreFacture);
  const std::string_view juge =
      GenreApresControle(genre, avecAMC, genre == "2" && avecAMC ? PairePermise() : true);
  if (juge != genre) {
    genre = std::string(juge);
    r->genreFacture = genre;
    if (!MarquerCaracteristique(t, 4, kCaracterePaireRefusee))
      return Refuser(r, kMessageTampon, kTitreFermeture);
  }
  // A DRE through the portable readers: every reader must know it.
  if (Lire(kTypeFacture) == "T" && (genre == "D" || genre == "2")) {
    const std::string versions = Lire(kVersionsTLA);
    if (versions.find("131") != std::string::npos) {
      if (versions.find("140") == std::string::npos)
        return Refuser(r, kMessageTLASansDRE, kTitreErreurUtilisateur);
      r->avertissements.push_back({std::string(kMessageTLAPartiel), "Avertissement"});
    }
  }
  // Prior agreements that are not sent leave the invoice (the complementary
  // context, when there is one, says so).
  if (!RetirerAccordsCinq(t)) return Refuser(r, kMessageTampon, kTitreFermeture);
  return true;
}

// Every act priced again, now that the invoice holds them all, then the
// adjustments between acts ("PAV") on the freshly priced amounts.
bool TarifierLesActes(TamponSsv& t, std::vector<ActeLu>* actes, ResultatCloture* r) {
  std::string message;
  // The pricing edits only the detail groups: the acts' numbers and classes
  // are read once, before it shifts the groups.
  std::vector<std::pair<int64_t, int64_t>> aTarifer;
  for (std::size_t p : PositionsGroupe(t.octets, kGroupeActe)) {
    int64_t n = 0, d = 0;
    const std::string_view g = std::string_view(t.octets).substr(p);
    LireChampNumerique(g, kGroupeActe, 1, 1, &n);
    LireChampNumerique(g, kGroupeActe, 1, 2, &d);
    aTarifer.emplace_back(n, d);
  }
  PorteeTables portee;  // every act priced against the same tables
  for (auto [n, d] : aTarifer) {
    // A refusal keeps its own title where pricing gives one.
    std::string titre;
    if (!TarificationCourante().tarifierActe(t, static_cast<int>(n), static_cast<uint16_t>(d),
                                             &message, &titre))
      return Refuser(r, message, titre.empty() ? "Erreur de tarification" : titre, kStatutRegles);
  }
  std::vector<std::pair<std::string, std::string>> ajustements;
  if (!TarificationCourante().ajusterMontants(t, &ajustements, &message))
    return Refuser(r, message, "Erreur de tarification", kStatutRegles);
  for (auto& [m, titre] : ajustements) r->avertissements.push_back({m, titre});
  *actes = LireActes(t.octets);
  if (actes->empty()) return Refuser(r, "Aucune prestation enregistrée"_w, kTitreFermeture);
  return true;
}

// The AMO part as the caller may redefine it, the complementary part, and
// what is left to the patient; the acts get their amounts.
bool CalculerTotaux(TamponSsv& t, std::vector<ActeLu>& actes, bool avecAMC, Totaux* tot,
                    ResultatCloture* r) {
  for (const ActeLu& a : actes) {
    tot->honoraires += a.honoraires;
    tot->amo += a.amo;
  }
  if (!RedefinirAMO(t, actes, SourceMontants(), tot->honoraires, &tot->amo, r)) return false;
  const int chiffre = g_facture.chiffreTiersPayant;
  tot->partAssure = tot->honoraires;
  if (chiffre == 2 || chiffre == 3) tot->partAssure -= tot->amo;
  if (avecAMC) {
    r->formulesAMC = FormulesAMC(actes, SourceMontants());
    if (Lire(kSts) && Lire(kVerifFormulesSTS))
      VerifierFormulesSTS(t, &r->formulesAMC, &r->formulesEffacees, r);
    if (!TarifierAMC(t, actes, SourceMontants(), &tot->amc, r)) return false;
    if (chiffre == 3 || chiffre == 4) tot->amcTiersPayant = tot->amc;
    tot->partAssure -= tot->amcTiersPayant;
  }
  return true;
}

// The totals group. A total the buffer cannot hold is named, with the most
// it may be.
bool EcrireGroupeCloture(TamponSsv& t, std::size_t nbActes, const Totaux& tot, bool avecAMC,
                         ResultatCloture* r) {
  const struct {
    std::string_view nom;
    int64_t valeur;
  } montants[] = {
      {"Total_honoraires", tot.honoraires}, {"Total_AMO", tot.amo}, {"Total_AMC", tot.amc}};
  for (const auto& m : montants)
    if (m.valeur > kNumeriqueMax)
      return Refuser(r,
                     plat::chaine(kMessageMontantTropEleve) + std::string(m.nom) + " = " +
                         TexteMontant(m.valeur) + " (au plus " + TexteMontant(kNumeriqueMax) + ")",
                     kTitreFermeture);
  bool ok = CreerGroupe(t, kGroupeCloture, 6) == Edition::Faite;
  const int64_t totaux[] = {static_cast<int64_t>(nbActes), tot.honoraires, tot.amo,
                            tot.honoraires - tot.amo};
  for (int n = 1; ok && n <= 4; ++n)
    ok = DefinirChampNumerique(t, kGroupeCloture, 1, n, std::max<int64_t>(totaux[n - 1], 0)) ==
         Edition::Faite;
  if (ok && avecAMC)
    ok = DefinirChampNumerique(t, kGroupeCloture, 1, 5, tot.amc) == Edition::Faite &&
         DefinirChampNumerique(t, kGroupeCloture, 1, 6, tot.amcTiersPayant) == Edition::Faite;
  return ok || Refuser(r, kMessageTampon, kTitreFermeture);
}

// "Facture.par", built in memory from the closed buffer; |listes| gets the
// acts' lists the duplicate check compares.
bool EcrireFacturePar(std::string_view o, const std::vector<ActeLu>& actes, const Totaux& tot,
                      bool avecAMC, plat::DocumentProfil* d, plat::DocumentProfil* listes,
                      ResultatCloture* r) {
  bool ok = true;
  std::string err;
  auto ecrire = [&](std::string_view section, std::string_view cle, std::string_view v) {
    if (ok) ok = d->ecrire(section, cle, v, &err);
  };
  const Identites id = IdentitesFacture();
  ecrire("Facture", "Cle_praticien", id.clePraticien);
  ecrire("Facture", "Cle_patient", g_vitale.clePatient);
  ecrire("Facture", "Cle_patient_INSC", id.clePatientINSC);
  ecrire("Facture", "Date", DateEchange(Texte(o, kGroupeIdentification, 1, 3)));
  ecrire("Facture", "Numero", g_facture.numero);
  ecrire("Beneficiaire", "Numero_individuel", id.numeroIndividuel);
  ecrire("Beneficiaire", "Cle_individuel", id.cleIndividuel);
  ecrire("Beneficiaire", "Date_de_naissance", DateLongue(Texte(o, kGroupeBeneficiaire, 1, 4)));
  ecrire("Beneficiaire", "Rang_gemellaire", Texte(o, kGroupeBeneficiaire, 1, 5));
  ecrire("Assure", "Numero", Texte(o, kGroupeBeneficiaire, 1, 1));
  ecrire("Assure", "Cle", Texte(o, kGroupeBeneficiaire, 1, 2));
  const struct {
    uint16_t groupe;
    const char* nature;
  } natures[] = {{kGroupeMaternite, "30"},
                 {kGroupeAccidentTravail, "41"},
                 {kGroupeSoinsGratuits, "22"},
                 {kGroupeMaladie, "10"}};
  for (const auto& n : natures) {
    if (!GroupeExiste(o, n.groupe, 1)) continue;
    ecrire("Assurance", "Nature", n.nature);
    ecrire("Assurance", "Date", DateEchange(Texte(o, n.groupe, 1, 1)));
    if (n.groupe == kGroupeAccidentTravail) {
      std::string at = Texte(o, n.groupe, 1, 2);
      if (!at.empty()) {
        ecrire("Assurance", "Numero", at.substr(0, at.size() - 1));
        ecrire("Assurance", "Cle", at.substr(at.size() - 1));
      }
      if (!Texte(o, kGroupeContexte, 1, 5).empty())
        ecrire("Assurance", "Organisme",
               Texte(o, kGroupeCouverture, 1, 1) + Texte(o, kGroupeCouverture, 1, 2) +
                   Texte(o, kGroupeCouverture, 1, 3));
    }
    break;
  }
  if (GroupeExiste(o, kGroupePrescription, 1)) {
    ecrire("Prescription", "Date", DateEchange(Texte(o, kGroupePrescription, 1, 3)));
    ecrire("Prescription", "Numero", Texte(o, kGroupePrescription, 1, 1));
    ecrire("Prescription", "Cle", Texte(o, kGroupePrescription, 1, 2));
    ecrire("Prescription", "Code_specialite", Texte(o, kGroupePrescription, 1, 4));
    ecrire("Prescription", "Origine", Texte(o, kGroupePrescription, 1, 5));
  }
  const int chiffre = g_facture.chiffreTiersPayant;
  ecrire("Remboursement", "Tiers_payant_partie_obligatoire",
         chiffre == 2 || chiffre == 3 ? "O" : "N");
  ecrire("Remboursement", "Tiers_payant_partie_complementaire",
         chiffre == 3 || chiffre == 4 ? "O" : "N");
  ecrire("Remboursement", "AMC", avecAMC ? "O" : "N");
  if (avecAMC) {
    ecrire("Remboursement", "CaracDRE", Texte(o, kGroupeAMC, 1, 5));
    ecrire("AMC", "Numero", Texte(o, kGroupeAMC, 1, 2));
  }
  // The treating doctor as the act list (else the configuration) names it;
  // a previous invoice's never stays.
  d->supprimerSection("MT");
  for (std::string_view cle : kClesMedecinTraitant)
    if (auto v = ChercherCleEchange(SourceMontants(), "MT", cle); v && !v->empty())
      ecrire("MT", cle, *v);

  if (ok && !EcrireActes(actes, d, listes, r)) return false;
  if (ok && avecAMC && !EcrireCles(actes, ClesAMCParActe(), d, listes, r)) return false;
  ecrire("Tarification", "Total_honoraires", TexteMontant(tot.honoraires));
  ecrire("Tarification", "Total_AMO", TexteMontant(tot.amo));
  if (avecAMC) ecrire("Tarification", "Total_AMC", TexteMontant(tot.amc));
  ecrire("Tarification", "Total_assure", TexteMontant(std::max<int64_t>(tot.partAssure, 0)));
  if (!g_facture.source.empty())
    for (std::string_view cle : {"Type", "En_cours", "Dossier"})
      if (auto v = ChercherCleEchange(g_facture.source, "Reference", cle))
        ecrire("Reference", cle, *v);
  return ok || Refuser(r, err, kTitreFermeture);
}

// The same patient and acts as the previous invoice: typed twice.
bool SaisieEnDouble(const plat::DocumentProfil& listes) {
  int64_t numero = 0;
  if (Lire(kVerifFSE) && plat::queDesChiffres(g_facture.numero) && g_facture.numero.size() < 12)
    numero = std::stoll(g_facture.numero);
  if (numero <= 1) return false;
  std::string octets;
  std::string chemin = CheminDescripteur(RepertoireTravail("FSE"), NumeroNeufChiffres(numero - 1),
                                         SorteHistorique::Facture);
  return !chemin.empty() && plat::lireFichier(chemin, &octets) &&
         MemeFacture(plat::DocumentProfil::analyser(octets), listes);
}

// The buffer as the library takes it: the module's private groups removed,
// the prescriber as one number with its key, an empty reserved group gone.
bool PreparerPourLaBibliotheque(TamponSsv& t, ResultatCloture* r) {
  for (uint16_t g :
       {kGroupeContexte, kGroupePrive1210, kGroupeActe, kGroupePrive1720, kGroupeEnregistrement})
    while (GroupeExiste(t.octets, g, 1)) (void)SupprimerGroupe(t, g, 1);
  if (GroupeExiste(t.octets, kGroupePrescription, 1)) {
    std::string prescripteur =
        Texte(t.octets, kGroupePrescription, 1, 1) + Texte(t.octets, kGroupePrescription, 1, 2);
    if (DefinirChamp(t, kGroupePrescription, 1, 1, prescripteur) != Edition::Faite)
      return Refuser(r, kMessageTampon, kTitreFermeture);
  }
  if (Texte(t.octets, kGroupeReserveSsv, 1, 1).empty() &&
      Texte(t.octets, kGroupeReserveSsv, 1, 2).empty())
    (void)SupprimerGroupe(t, kGroupeReserveSsv, 1);
  return true;
}

}  // namespace

bool PreparerCloture(const TamponSsv& facture, const plat::DocumentProfil& existant,
                     TamponSsv* fermee, plat::DocumentProfil* resultat, ResultatCloture* r) {
  *r = ResultatCloture{};
  if (!GroupeExiste(facture.octets, kGroupeDetailActe, 1))
    return Refuser(r, kMessageAucunActe, kTitreErreurUtilisateur);
  TamponSsv t = facture;
  const bool avecAMC = GroupeExiste(t.octets, kGroupeAMC, 1) == 1;
  std::vector<ActeLu> actes;
  Totaux tot;
  if (!ControlerGenre(t, avecAMC, r) || !TarifierLesActes(t, &actes, r) ||
      !CalculerTotaux(t, actes, avecAMC, &tot, r) ||
      !EcrireGroupeCloture(t, actes.size(), tot, avecAMC, r))
    return false;
  plat::DocumentProfil d = existant, listes;
  if (!EcrireFacturePar(t.octets, actes, tot, avecAMC, &d, &listes, r)) return false;
  if (SaisieEnDouble(listes)) return Refuser(r, kMessageDoubleSaisie, kTitreDoubleSaisie);
  // The print record's invoice parts, from the buffer while it still holds
  // its acts; sent once the closing is committed.
  r->impression = MessagesImpressionFacture(t.octets, DossierAppelant(),
                                            g_facture.chiffreTiersPayant, d, listes);
  if (!PreparerPourLaBibliotheque(t, r)) return false;
  *fermee = std::move(t);
  *resultat = std::move(d);
  return true;
}

bool EcrireResultatsActes(ResultatCloture* r) {
  *r = ResultatCloture{};
  if (!FacturePresente() || FactureFermee()) return true;
  const std::string chemin = CheminInterface(kNomFacturePar);
  std::string avant;
  plat::DocumentProfil d =
      plat::DocumentProfil::analyser(plat::lireFichier(chemin, &avant) ? avant : "");
  plat::DocumentProfil listes;
  std::string err;
  if (!d.ecrire("Facture", "Numero", g_facture.numero, &err))
    return Refuser(r, err, kTitreFermeture);
  if (!EcrireActes(LireActes(g_facture.tampon.octets), &d, &listes, r)) return false;
  if (!plat::remplacerFichier(chemin, d.serialiser(), &err))
    return Refuser(r, plat::chaine("Facture.par non écrit : "_w) + err, kTitreFermeture);
  plat::viderCacheProfils();
  // The panel and the print record show the acts the caller was given.
  EnvoyerImpressionFacture(MessagesImpressionFacture(g_facture.tampon.octets, DossierAppelant(),
                                                     g_facture.chiffreTiersPayant, d, listes));
  if (!MiroirerSiFluxXml(chemin, &err))
    return Refuser(r, plat::chaine("Facture.xml non écrit : "_w) + err, kTitreFermeture);
  return true;
}

int FermerFacture(ResultatCloture* r) {
  *r = ResultatCloture{};
  if (!FacturePresente()) {
    Refuser(r, kMessageAucunActe, kTitreErreurUtilisateur);
    return 1;
  }
  if (FactureFermee()) return 0;
  const std::string chemin = CheminInterface(kNomFacturePar);
  std::string avant;
  const bool existait = plat::lireFichier(chemin, &avant);
  TamponSsv fermee;
  plat::DocumentProfil resultat;
  if (!PreparerCloture(g_facture.tampon, plat::DocumentProfil::analyser(existait ? avant : ""),
                       &fermee, &resultat, r)) {
    // The user may have the assistant look at the complementary pricing;
    // the closing stays refused either way, and a caller's run asks nothing.
    bool oui = false;
    if (r->echecSTS && !g_interaction.interactEnCours)
      (void)PoserQuestion(kQuestionAssistanceSTS, kTitreErreurSTS,
                          plat::MB_YESNO | plat::MB_ICONQUESTION | kStyleBouton2ParDefaut, true,
                          &oui);
    if (oui) AssistanceSTS();
    return 1;
  }

  // Committed: "Facture.par" replaced at once, its XML form, then the buffer.
  std::string err;
  if (!plat::remplacerFichier(chemin, resultat.serialiser(), &err)) {
    Refuser(r, plat::chaine("Facture.par non écrit : "_w) + err, kTitreFermeture);
    return 1;
  }
  if (!existait) (void)NoterCreationFichier(chemin);
  plat::viderCacheProfils();
  if (!MiroirerSiFluxXml(chemin, &err)) {
    // Back to the file the caller had: the invoice stays open.
    std::string e2;
    if (existait)
      (void)plat::remplacerFichier(chemin, avant, &e2);
    else
      (void)plat::supprimerFichier(chemin, &e2);
    plat::viderCacheProfils();
    Refuser(r, plat::chaine("Facture.xml non écrit : "_w) + err, kTitreFermeture);
    return 1;
  }
  g_facture.tampon = std::move(fermee);
  EnvoyerImpressionFacture(r->impression);
  // The kind the closing settled; a failed write is said in the trace and
  // the journal.
  if (!r->genreFacture.empty())
    (void)EcrireCleSignalee(kGenreFacture.section, kGenreFacture.cle, r->genreFacture);
  // The formulas the complementary part was priced with.
  for (std::size_t i = 0; i < r->formulesAMC.size(); ++i)
    if (!r->formulesAMC[i].empty())
      (void)EcrireCleSignalee("AMC", "Formule_" + std::to_string(i + 1), r->formulesAMC[i]);
  // An erased formula leaves no earlier one behind.
  for (std::size_t i : r->formulesEffacees)
    if (ChercherCleEchange(FichierConfig(), "AMC", "Formule_" + std::to_string(i + 1)))
      (void)EcrireCleSignalee("AMC", "Formule_" + std::to_string(i + 1), std::nullopt);
  // The shared-prevention answer belongs to this invoice only. A failed
  // removal is said in the trace and the journal.
  for (std::string_view cle : {"Top_prevention_commune", "Qualifiant_prevention_commune"})
    if (ChercherCleEchange(FichierConfig(), "Prestation", cle))
      (void)EcrireCleSignalee("Prestation", cle, std::nullopt);
  if (!g_facture.source.empty()) {
    std::string e;
    (void)plat::supprimerFichier(g_facture.source, &e);
    plat::viderCacheProfils();
    g_facture.source.clear();
  }
  return 0;
}

}  // namespace qv
