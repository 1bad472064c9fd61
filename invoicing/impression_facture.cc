// impression_facture.cc - the invoice's parts of the print record.
#include "invoicing/impression_facture.h"

#include <cstdint>

#include "cards/vitale.h"
#include "core/facade.h"
#include "core/impression.h"
#include "invoicing/actes.h"
#include "invoicing/facture.h"
#include "platform/texte.h"
#include "sesam/groupes.h"
#include "sesam/tampon.h"

namespace qv {

namespace {

// Kinds of message 1025 for the invoice's parts.
enum GenreFacture : int {
  kDossier = 72,
  kNumero = 73,
  kDate = 74,
  kTiersPayantAMO = 75,
  kTiersPayantAMC = 76,
  kAssurance = 77,
  kDateAccident = 78,
  kNumeroActe = 79,
  kDateActe = 80,
  kActe = 82,
  kDent = 85,
  kCodes = 87,
  kRmo = 89,
  kAld = 90,
  kQualificatif = 91,
  kRenouvellement = 92,
  kHonoraires = 93,
  kTaux = 94,
  kExoneration = 95,
  kDatePrescription = 96,
  kPrescripteur = 97,
  kSpecialitePrescripteur = 98,
  kTopMT = 102,
  kCodePdS = 103,
  kNomMT = 104,
  kPrenomMT = 105,
  kMontant = 112,
  kRembAMO = 113,
  kPayeAssure = 114,
};

// The prescription groups, the first present giving the prescription.
constexpr uint16_t kGroupesPrescription[] = {kGroupePrescription, kGroupePrescription1213,
                                             kGroupePrescription1214};
// Groups that carry an act's renewal number (field 1 the act, field 3 the number).
constexpr uint16_t kGroupesRenouvellement[] = {kGroupeCodeAffine, kGroupeProduit};

std::string Champ(std::string_view t, uint16_t g, int n) {
  std::string_view v;
  if (LireDonneesChamp(t, g, 1, n, &v) != 1) return {};
  return std::string(v);
}

std::string Valeur(const plat::DocumentProfil& d, std::string_view section, std::string_view cle) {
  const std::string* v = d.valeur(section, cle);
  return v ? *v : std::string();
}

// Item |i| of a "+"-joined list; "" past its end.
std::string Item(const std::vector<std::string>& items, std::size_t i) {
  return i < items.size() ? items[i] : std::string();
}

// An empty per-act value still takes its place in the list.
std::string OuBlanc(std::string v) {
  return v.empty() ? std::string(" ") : v;
}

// The renewal number of act |acte|: field 3 of its first refined-code or
// product group.
std::string Renouvellement(std::string_view t, int64_t acte) {
  for (uint16_t g : kGroupesRenouvellement)
    for (std::size_t p : PositionsGroupe(t, g)) {
      const std::string_view v = t.substr(p);
      if (Champ(v, g, 1) == std::to_string(acte)) return Champ(v, g, 3);
    }
  return {};
}

void Entete(std::string_view t, std::string_view dossier, int chiffre, MessagesImpression* m) {
  m->emplace_back(kDossier, std::string(dossier));
  m->emplace_back(kNumero, Champ(t, kGroupeIdentification, 1));
  m->emplace_back(kDate, DateCourte(Champ(t, kGroupeIdentification, 3)));
  m->emplace_back(kTiersPayantAMO, chiffre == 2 || chiffre == 3 ? "O" : "N");
  m->emplace_back(kTiersPayantAMC, chiffre == 3 || chiffre == 4 ? "O" : "N");
  // Maternity, work accident, free medical care; anything else is illness.
  std::string assurance = " ", accident;
  if (GroupeExiste(t, kGroupeMaternite, 1)) {
    assurance = "M";
    accident = Champ(t, kGroupeMaternite, 1);
  } else if (GroupeExiste(t, kGroupeAccidentTravail, 1)) {
    assurance = "A";
    accident = Champ(t, kGroupeAccidentTravail, 1);
  } else if (GroupeExiste(t, kGroupeSoinsGratuits, 1)) {
    assurance = "G";
  }
  m->emplace_back(kAssurance, assurance);
  m->emplace_back(kDateAccident, DateCourte(accident));
  for (uint16_t g : kGroupesPrescription) {
    if (!GroupeExiste(t, g, 1)) continue;
    std::string date = Champ(t, g, 3);
    if (date.empty()) date = Champ(t, g, 4);
    m->emplace_back(kDatePrescription, DateLongue(date));
    m->emplace_back(kPrescripteur, Champ(t, g, 1) + Champ(t, g, 2));
    m->emplace_back(kSpecialitePrescripteur, Champ(t, g, 4).size() <= 2 ? Champ(t, g, 4) : "");
    break;
  }
}

void Actes(std::string_view t, const plat::DocumentProfil& listes, MessagesImpression* m) {
  auto liste = [&](std::string_view section, std::string_view cle) {
    const std::string v = Valeur(listes, section, cle);
    return v.empty() ? std::vector<std::string>() : plat::decouper(v, "+");
  };
  const auto dates = liste("Prestation", "Date");
  const auto codes = liste("Prestation", "Code");
  const auto coefficients = liste("Prestation", "Coefficient");
  const auto ccam = liste("Prestation", "Code_CCAM");
  const auto dents = liste("Prestation", "Numero_dent");
  const auto affines = liste("Prestation", "Code_affine");
  const auto ald = liste("Prestation", "ALD");
  const auto qualificatifs = liste("Prestation", "Qualificatif_depense");
  const auto honoraires = liste("Prestation", "Montant_honoraires");
  const auto taux = liste("Tarification", "Taux");
  const auto exonerations = liste("Tarification", "Exoneration");
  for (std::size_t i = 0; i < dates.size(); ++i) {
    const int64_t numero = static_cast<int64_t>(i) + 1;
    std::string acte = Item(ccam, i).empty() ? Item(codes, i) : Item(ccam, i);
    if (const std::string c = Item(coefficients, i); !c.empty() && c != "1.00") acte += " " + c;
    const std::string affine = Item(affines, i);
    m->emplace_back(kNumeroActe, std::to_string(numero));
    m->emplace_back(kDateActe, OuBlanc(Item(dates, i)));
    m->emplace_back(kActe, OuBlanc(acte));
    m->emplace_back(kDent, Item(dents, i));  // the panel keeps a blank item itself
    m->emplace_back(kCodes, OuBlanc(affine == "0" ? std::string() : affine));
    m->emplace_back(kRmo, " ");
    m->emplace_back(kAld, Item(ald, i) == "O" ? "o" : " ");
    m->emplace_back(kQualificatif, OuBlanc(Item(qualificatifs, i)));
    m->emplace_back(kRenouvellement, OuBlanc(Renouvellement(t, numero)));
    m->emplace_back(kHonoraires, OuBlanc(Item(honoraires, i)));
    m->emplace_back(kTaux, OuBlanc(Item(taux, i)));
    m->emplace_back(kExoneration, OuBlanc(Item(exonerations, i)));
  }
}

}  // namespace

MessagesImpression MessagesImpressionFacture(std::string_view t, std::string_view dossier,
                                             int chiffreTiersPayant,
                                             const plat::DocumentProfil& facture,
                                             const plat::DocumentProfil& listes) {
  MessagesImpression m = {{kGenreViderFse, ""}, {kGenreViderMt, ""}, {kGenreViderHon, ""}};
  Entete(t, dossier, chiffreTiersPayant, &m);
  Actes(t, listes, &m);
  const struct {
    int genre;
    std::string_view section, cle;
  } champs[] = {
      {kTopMT, "MT", "Top_MT"},
      {kCodePdS, "MT", "Code_PdS"},
      {kNomMT, "MT", "Nom"},
      {kPrenomMT, "MT", "Prenom"},
      {kMontant, "Tarification", "Total_honoraires"},
      {kRembAMO, "Tarification", "Total_AMO"},
      {kPayeAssure, "Tarification", "Total_assure"},
  };
  for (const auto& c : champs)
    if (const std::string v = Valeur(facture, c.section, c.cle); !v.empty())
      m.emplace_back(c.genre, v);
  return m;
}

void EnvoyerImpressionFacture(const MessagesImpression& messages) {
  for (const auto& [genre, texte] : messages) MessagePanneau(genre, texte);
}

void ImpressionFactureStockee(qv_contexte_facture* r, std::string_view numero, std::string_view t) {
  (void)AppliquerMessagePanneau(*r, kNumero, numero);
  (void)AppliquerMessagePanneau(*r, kDate, DateCourte(Champ(t, kGroupeIdentification, 3)));
  r->fse.etat = 1;
}

void MarquerFactureRealisee(std::string_view numero, std::string_view t) {
  MessagePanneau(kNumero, numero);
  MessagePanneau(kDate, DateCourte(Champ(t, kGroupeIdentification, 3)));
  (void)FixerFeu(kFeuFacture, 1);
}

}  // namespace qv
