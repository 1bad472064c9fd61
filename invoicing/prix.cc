// prix.cc - the price of one act, step by step, in integer cents.
//
// Map: table layouts; helpers; unit price and majorations; the rate; the
// deduction; the CCAM base; one act priced and written; the "PAV"
// adjustment.
//
// The layouts of the tariff tables are the module's own (the tables are its
// data): "Tarifcv", "Tarifncv" and "Tarifcv_%3.3d" (a caisse's own tariffs,
// read first when the file exists) hold per act code one block of 14 fields
// per validity period: its first and last day (AAAAMMJJ, an empty last day
// leaves it open) and 12 prices in euros; the price column is field 2 of the
// specialty's "categspe" line (1 to 12, default 1). Field 1 of that line is
// the specialty's category, the key of "TableB6", whose fields 1 and 2 give
// the night and the Sunday/holiday majoration as an amount in euros ("12.50")
// or a percentage of the unit price ("50%").
#include "invoicing/prix.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "core/config.h"
#include "core/reglages.h"
#include "exchange/echange.h"
#include "invoicing/actes.h"
#include "invoicing/facture.h"
#include "invoicing/montants.h"
#include "invoicing/tables.h"
#include "platform/texte.h"
#include "sesam/bibliotheques.h"
#include "sesam/groupes.h"

namespace qv {

using namespace plat::litteraux;

namespace {

// A period block holds its first day, its last day and 12 prices, so price column c of the block
// starting at k is field k + 1 + c.
constexpr int kColonnesPeriode = 14;
// In cents: the urgency majoration of a conventioned invoice.
constexpr int64_t kUrgence = 2260;
// In cents: PrixPAV's last fallback.
constexpr int64_t kPAVParDefaut = 2400;

// Only non-empty runs of ASCII digits pass.
bool Chiffres(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Fewer than nine digits are accepted, so std::stoi cannot overflow an int. "0012" gives 12; "-3"
// or "" gives the default.
int Nombre(std::string_view s, int defaut) {
  return Chiffres(s) && s.size() < 9 ? std::stoi(std::string(s)) : defaut;
}

bool EstUn(std::string_view code, std::initializer_list<std::string_view> codes) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// Items are separated by '-' or '+' and compared whole. "PA" is found in "PA-PAN" only as the item
// "PA", never inside "PAN". A trailing separator leaves a last empty item.
bool DansListe(std::string_view liste, std::string_view code) {
  std::size_t debut = 0;
  while (debut <= liste.size()) {
    std::size_t fin = liste.find_first_of("-+", debut);
    if (fin == std::string_view::npos) fin = liste.size();
    if (liste.substr(debut, fin - debut) == code) return true;
    debut = fin + 1;
  }
  return false;
}

// a × b, false when it passes the amounts' range.
bool Multiplier(int64_t a, int64_t b, int64_t* r) {
  // Besides the 64-bit overflow check, the product must stay within kMontantMax times one million
  // in either sign. Callers then divide it by 100 or 10000.
  return !__builtin_mul_overflow(a, b, r) && *r <= kMontantMax * 1'000'000 &&
         *r >= -kMontantMax * 1'000'000;
}

void Avertir(PrixActe* p, std::string_view m, std::string_view t) {
  p->messages.push_back({std::string(m), std::string(t), false});
}

// Returns false, so a caller can write return Erreur(...) to record the message and stop in one
// step.
bool Erreur(PrixActe* p, std::string_view m, std::string_view t) {
  p->messages.push_back({std::string(m), std::string(t), true});
  return false;
}

// A family of codes: the built-in list, a table's "1" adding and "0" removing.
bool DeFamille(std::string_view code, std::string_view table, std::string_view integree) {
  // Field 1 of the table's line for the code decides when it is "1" or "0". Any other value, or no
  // line, falls back to the built-in "-"-separated list.
  std::string v;
  if (ChercherTable(table, code, 1, &v)) {
    if (v == "1") return true;
    if (v == "0") return false;
  }
  return DansListe(integree, code);
}

constexpr std::string_view kProduits =
    "AAD-AAR-ARO-COR-DVO-GLU-LEN-LUN-MAC-MAD-OPC-OPM-OP1-OP2-OP3-OP4-OP5-OP6-OPT-ORP-PA-PAN-PAU-"
    "PDM-PEX-PII-POC-VEH-VER";
constexpr std::string_view kComplementaires = "ATD-ATL-FJA-FJR-FRL-PJC-FJC-SGS-DDT-DHT-DLT";

// Field |n| of the first group |id| whose field 1 is act |acte|.
std::string ChampDeLActe(std::string_view t, uint16_t id, int acte, int n) {
  // The act number is matched as its decimal text, so a field written "01" does not match act 1.
  // The result is "" when no group matches or field n cannot be read.
  for (std::size_t p : PositionsGroupe(t, id)) {
    std::string_view g = t.substr(p), numero, v;
    if (!LireDonneesChamp(g, id, 1, 1, &numero) || numero != std::to_string(acte)) continue;
    return LireDonneesChamp(g, id, 1, n, &v) ? std::string(v) : std::string();
  }
  return {};
}

}  // namespace

// ---- Unit price and majorations ----------------------------------------------------

namespace {

// The tariff of |code| at |date| from the tariff tables, in cents. Returns
// 0 found, 1 no line ("Tarif non connu"), 2 no period, -1 when the table is
// missing or its line does not read (*table names it).
int Tarif(const VueFacture& v, std::string_view code, std::string_view date, int64_t* prix,
          std::string* table) {
  *prix = 0;
  // A convention that is not digits counts as 0, that is, non-conventioned.
  const bool conventionne = Nombre(v.convention, 0) != 0;
  char nom[24];
  // The caisse is reduced modulo 1000 and written on three digits: "1234" gives "Tarifcv_234", and
  // a non-numeric caisse gives "Tarifcv_000". Only a conventioned invoice uses the caisse's own
  // table, and only when it exists.
  std::snprintf(nom, sizeof nom, "Tarifcv_%3.3d", Nombre(v.caisse, 0) % 1000);
  *table = conventionne && TableExiste(nom) ? nom : conventionne ? "Tarifcv" : "Tarifncv";
  if (!TableExiste(*table)) return -1;
  std::vector<std::vector<std::string>> lignes = LignesTable(*table, code);
  if (lignes.empty()) return 1;
  // Only the first line for the code is used.
  const std::vector<std::string>& l = lignes.front();
  std::string colonneTexte;
  (void)ChercherTable("categspe", v.specialite, 2, &colonneTexte);
  int colonne = Nombre(colonneTexte, 1);
  // A column outside 1 to 12 makes the whole table unreadable, rather than falling back to column
  // 1.
  if (colonne < 1 || colonne > kColonnesPeriode - 2) return -1;
  for (std::size_t k = 0; k + kColonnesPeriode <= l.size(); k += kColonnesPeriode) {
    const std::string &debut = l[k], &fin = l[k + 1];
    // A malformed day makes the table unreadable (-1) instead of skipping the block. Days are
    // compared as text, which orders eight-digit AAAAMMJJ days like the dates they write.
    if (!Chiffres(debut) || (!fin.empty() && !Chiffres(fin))) return -1;
    if (date < debut || (!fin.empty() && date > fin)) continue;
    if (!LireMontant(l[k + 1 + static_cast<std::size_t>(colonne)], prix)) return -1;
    return 0;
  }
  // Trailing fields that make no whole block count as unreadable only when no period matched
  // before them; otherwise the price was already returned.
  if (l.size() % kColonnesPeriode != 0) return -1;
  return 2;
}

// The override of section "PU": the configuration, then the act list.
std::optional<std::string> PrixImpose(std::string_view code, const ReglagesPrix& r) {
  // The act list's non-empty value wins over the configuration's. An empty result from both means
  // no override.
  std::string v = LireCleNommee("PU", code, 32);
  if (!r.source.empty()) {
    std::optional<std::string> f = ChercherCleEchange(r.source, "PU", code);
    if (f && !f->empty()) v = *f;
  }
  if (v.empty()) return std::nullopt;
  return v;
}

}  // namespace

// Sets p->prixUnitaire and records errors and warnings in p->messages without returning a status;
// CalculerPrix looks for an error message afterwards. The first source that applies is final: an
// override, then the stay tariffs of GHS and GHT, then the tariff tables.
void PrixUnitaire(const VueFacture& v, const ActeFacture& a, const ReglagesPrix& r, PrixActe* p) {
  int64_t prix = 0;
  std::string table;
  std::optional<std::string> impose = PrixImpose(a.code, r);
  if (impose) {
    // An override that does not read is an error; the tariff tables are not tried instead.
    if (!LireMontant(*impose, &prix)) {
      Erreur(p, "Prix unitaire illisible dans la section PU pour le code " + a.code,
             "Tarif non connu");
      return;
    }
    p->prixUnitaire = prix;
    return;
  }
  if (EstUn(a.code, {"GHS", "GHT"})) {
    // The stay key is field 4 of this act's stay group, looked up in table "Ghs".
    std::string sejour = ChampDeLActe(v.octets, kGroupeSejour, a.numero, 4), texte;
    Consultation c = ConsulterTable("Ghs", sejour, 1, &texte);
    if (c == Consultation::TableAbsente ||
        (c == Consultation::Trouvee && !LireMontant(texte, &prix))) {
      Erreur(p, "Table Ghs absente ou illisible : tarif du séjour impossible"_w, "Tarif non connu");
      return;
    }
    // A missing line is only a warning: prix is still 0 from its initialisation.
    if (c == Consultation::LigneAbsente)
      Avertir(p, plat::chaine("Tarif de remboursement pris égal à zéro"_w), "Tarif non connu");
    p->prixUnitaire = prix;
    return;
  }
  int etat = Tarif(v, a.code, a.date, &prix, &table);
  if (etat < 0) {
    Erreur(p, "Table " + table + " absente ou illisible : tarif impossible pour le code " + a.code,
           "Tarif non connu");
    return;
  }
  // For states 1 and 2, Tarif left prix at 0, so the act is priced at zero with a warning.
  if (etat == 1)
    Avertir(p, plat::chaine("Tarif de remboursement pris égal à zéro"_w), "Tarif non connu");
  if (etat == 2)
    Avertir(p, plat::chaine("Acte non référencé - tarif de remboursement pris égal à zéro"_w),
            plat::chaine("Plage de dates de tarifs ou d'acte non reconnue"_w));
  // Product lines matched by act number are summed from field 10. A line whose field 10 does not
  // read still counts as present, so the act's price can become 0.
  if (DeFamille(a.code, "tablprod", kProduits)) {
    // Products: the sum of their lines when they have some.
    int64_t somme = 0;
    bool lignes = false;
    for (std::size_t pos : PositionsGroupe(v.octets, kGroupeProduit)) {
      std::string_view g = v.octets.substr(pos), numero;
      if (!LireDonneesChamp(g, kGroupeProduit, 1, 1, &numero) || numero != std::to_string(a.numero))
        continue;
      int64_t m = 0;
      if (LireChampNumerique(g, kGroupeProduit, 1, 10, &m)) somme += m;
      lignes = true;
    }
    // Without product lines, the table price is shared out over the quantity: 1000 for a quantity
    // of 3 gives DiviserArrondi(1000, 3) = 333.
    prix = lignes ? somme : a.quantite > 0 ? DiviserArrondi(prix, a.quantite) : prix;
  } else if (DeFamille(a.code, "tablcomp", kComplementaires)) {
    if (a.quantite > 0) prix = DiviserArrondi(prix, a.quantite);
  }
  p->prixUnitaire = prix;
}

namespace {

// The majoration of letter |lettre|: amount in cents, or percentage of |prix|.
bool Majoration(const VueFacture& v, const ActeFacture& a, int64_t prix, PrixActe* p) {
  // Only acts of the detail group kGroupeDetailActe take a majoration. For others p->majoration
  // stays 0 and the call succeeds.
  if (a.detail != kGroupeDetailActe) return true;
  // Urgency is a fixed amount, and nothing when the invoice is not conventioned.
  if (a.majoration == "U") {
    p->majoration = Nombre(v.convention, 0) != 0 ? kUrgence : 0;
    p->trace += "\nMajoration d'urgence : " + TexteMontant(p->majoration);
    return true;
  }
  // Letters other than U, N and F carry no majoration.
  if (a.majoration != "N" && a.majoration != "F") return true;
  std::string categorie, texte;
  // Only a missing table stops here. The category read is then the key into "TableB6": field 1 for
  // night, field 2 for Sunday or holiday.
  if (ConsulterTable("categspe", v.specialite, 1, &categorie) == Consultation::TableAbsente)
    return Erreur(p, "Table categspe absente : majoration impossible", "Tarif non connu");
  Consultation c = ConsulterTable("TableB6", categorie, a.majoration == "N" ? 1 : 2, &texte);
  if (c == Consultation::TableAbsente)
    return Erreur(p, "Table TableB6 absente : majoration impossible", "Tarif non connu");
  p->trace += a.majoration == "N" ? "\nMajoration de nuit : "
                                  : plat::chaine("\nMajoration de dimanche ou jour férié : "_w);
  // No line, or an empty field, gives a zero majoration rather than an error.
  if (c == Consultation::LigneAbsente || texte.empty()) {
    p->trace += "0.00";
    return true;
  }
  // "50%" reads as 5000 hundredths of a percent. With a unit price of 2500 the product is
  // 12500000, and dividing by 10000 gives 1250, half the price.
  if (texte.back() == '%') {
    int64_t pourcent = 0;  // in hundredths of a percent
    if (!LireCoefficient(std::string_view(texte).substr(0, texte.size() - 1), &pourcent))
      return Erreur(p, plat::chaine("Table TableB6 illisible pour la catégorie "_w) + categorie,
                    "Tarif non connu");
    int64_t produit = 0;
    if (!Multiplier(prix, pourcent, &produit))
      return Erreur(p, "Montant hors limites", "Tarif non connu");
    p->majoration = DiviserArrondi(produit, 10000);
    p->trace += TexteMontant(p->majoration) + " (au pourcentage)";
    return true;
  }
  if (!LireMontant(texte, &p->majoration))
    return Erreur(p, plat::chaine("Table TableB6 illisible pour la catégorie "_w) + categorie,
                  "Tarif non connu");
  p->trace += TexteMontant(p->majoration);
  return true;
}

}  // namespace

// ---- The rate --------------------------------------------------------------------------

namespace {

constexpr std::string_view kNonRembourse = "non remboursé"_w;
constexpr std::string_view kNeant = "Néant"_w;

// The value of act |acte| in a field holding one value of |largeur|
// characters per act, or the whole field when it holds one value.
std::string ValeurDeLActe(const std::string& champ, std::size_t largeur, int acte) {
  // A field longer than largeur and a whole multiple of it holds one slice per act: "01000200"
  // with largeur 4 gives "0200" for act 2. An act past the end gets the first slice. Any other
  // length returns the field whole, so one value serves every act.
  if (champ.size() <= largeur || champ.size() % largeur != 0) return champ;
  const std::size_t debut = static_cast<std::size_t>(acte - 1) * largeur;
  return debut + largeur <= champ.size() ? champ.substr(debut, largeur) : champ.substr(0, largeur);
}

// The reference table of régime |r| for specialty |s|; "" for the special
// procedures 2, 4 and 5; *standard false for a régime outside them all.
std::string TableRegime(int r, int s, bool* standard) {
  *standard = true;
  // Régimes 2, 4 and 5 get "" here, because TauxActe picks their tables itself. Any régime outside
  // the lists is priced from "Table8_0", with a warning from the caller.
  if (EstUn(std::to_string(r), {"1", "3", "6", "8", "12", "14", "15", "17", "99"}) ||
      (r >= 91 && r <= 96))
    return "Table8_1";
  if (r == 7) return "Tabl19_1";
  if (r == 10)
    return s >= 24 && s <= 29                ? "Tabl13_2"
           : (s == 30 || s == 39 || s == 40) ? "Tabl13_4"
                                             : "Tabl13_1";
  if (r == 16) return "Tabl16_1";
  if (r == 90) return "Tabl17_1";
  if (r == 2 || r == 4 || r == 5) return {};
  *standard = false;
  return "Table8_0";
}

// A rate text: "Néant" 0, "non remboursé" (not reimbursed), else percent.
bool LireTaux(std::string_view texte, int* taux, bool* nonRembourse) {
  *nonRembourse = texte.find(kNonRembourse) != std::string_view::npos;
  // "non remboursé" anywhere in the text wins over any digits. A rate is 1 to 3 digits up to 100,
  // so "80" gives 80, while "150" or "8O" is unreadable.
  if (*nonRembourse || texte == kNeant || texte == "NEANT") {
    *taux = 0;
    return true;
  }
  if (!Chiffres(texte) || texte.size() > 3) return false;
  *taux = std::stoi(std::string(texte));
  return *taux <= 100;
}

bool SpecialiteDansListe(std::string_view liste, int s) {
  if (liste == "Autres") return true;
  char b[8];
  // The specialty is written on two digits, so 7 is looked for as "07". "Autres" matches every
  // specialty.
  std::snprintf(b, sizeof b, "%02d", s);
  return DansListe(liste, b);
}

// The pseudo coverage code of a beneficiary without card coverage.
bool CouverturePseudo(const VueFacture& v, const ActeFacture& a, std::string* code, PrixActe* p) {
  const std::string titre = plat::chaine("Code bénéficiaire sans Vitale erroné"_w);
  std::string maladie2;
  std::string_view m2;
  if (LireDonneesChamp(v.octets, kGroupeMaladie, 1, 2, &m2)) maladie2 = std::string(m2);
  // The exoneration is the act's own one-character choice, else "A" when field 2 of the disease
  // group is "O", else "0".
  std::string exo = a.exonerationChoisie.size() == 1 ? a.exonerationChoisie
                    : maladie2 == "O"                ? "A"
                                                     : "0";
  std::string base;
  if (a.mention.size() == 4) {
    base = a.mention;
    // A four-character mention is first checked with the disease letter, then used with the
    // exoneration chosen above. Both keys must exist in "Table50".
    std::string cle = base + (maladie2 == "O" ? "A" : "0"), x;
    Consultation c = ConsulterTable("Table50", cle, 1, &x);
    if (c == Consultation::TableAbsente)
      return Erreur(p, "Table Table50 absente : couverture impossible", titre);
    if (c != Consultation::Trouvee)
      return Erreur(p, "Code " + cle + " de base introuvable dans la table 50", titre);
  } else {
    // Without a mention, the base comes from the régime: "01" gives "0100" and "03" gives "0300".
    // A régime outside the lists gives its first two characters, "11" giving "1100". An unreadable
    // régime of fewer than two characters gives "0000".
    const int r = Nombre(v.regime, -1);
    if (EstUn(std::to_string(r), {"1", "6", "8", "12", "14", "15", "99"}) || (r >= 91 && r <= 96))
      base = "0100";
    else if (r >= 2 && r <= 5)
      base = "0" + std::to_string(r) + "00";
    else if (r == 7)
      base = "0700";
    else if (r == 10)
      base = "1000";
    else if (r == 16)
      base = "1600";
    else if (r == 90)
      base = "9000";
    else
      base = (v.regime.size() >= 2 ? v.regime.substr(0, 2) : "00") + "00";
  }
  // For base "0100" and exoneration "A" the key is "0100A".
  const std::string cle = base + exo;
  p->trace += plat::chaine("\nClé d'entrée tables 50 : "_w) + cle;
  Consultation c = ConsulterTable("Table50", cle, 1, code);
  if (c == Consultation::TableAbsente)
    return Erreur(p, "Table Table50 absente : couverture impossible", titre);
  if (c != Consultation::Trouvee)
    return Erreur(p, "Code " + cle + " introuvable dans la table 50", titre);
  p->trace += "\nPseudo-code situation : " + *code;
  // Kept in p->couverture, so TarifierActeFacture writes the pseudo-code into the beneficiary
  // group when it differs from the invoice's.
  p->couverture = *code;
  return true;
}

// The rate of the coverage line of a special-procedure table (régimes 4, 5).
bool TauxProcedure(const VueFacture& v, const ActeFacture& a, const std::string& table,
                   const std::string& couverture, int* taux, std::string* justification,
                   PrixActe* p) {
  if (!TableExiste(table))
    return Erreur(p, "Table " + table + " absente : taux impossible", "Code ETM");
  const bool agree = (v.situation & 0x10) != 0;
  const int s = Nombre(v.specialite, -1);
  // Fields 1 to 3 of a line must match the approval bit 0x10 of the situation ("OUI" when set),
  // the specialty, and the act code (or "Autres"). The first matching line gives field 6 as
  // justification and its rate. A line with fewer than 6 fields stops the search as unreadable,
  // even before a line that would match.
  for (const std::vector<std::string>& l : LignesTable(table, couverture)) {
    if (l.size() < 6)
      return Erreur(p, "Table " + table + " illisible pour " + couverture, "Code ETM");
    if ((l[0] == "OUI") != agree || !SpecialiteDansListe(l[1], s)) continue;
    if (l[2] != "Autres" && !DansListe(l[2], a.code)) continue;
    *justification = l[5];
    // A coverage code in field 4 takes its rate from "Table8_1"; otherwise field 5 is the rate
    // itself.
    if (l[3] != kNeant && !l[3].empty()) {
      std::string texte;
      if (!ChercherTable("Table8_1", l[3], 1, &texte))
        return Erreur(p, "Code couverture bénéficiaire erroné"_w,
                      "Code ETM absent de la table Table8_1");
      bool nr = false;
      if (!LireTaux(texte, taux, &nr)) return Erreur(p, "Table Table8_1 illisible", "Code ETM");
      return true;
    }
    bool nr = false;
    if (!LireTaux(l[4], taux, &nr)) return Erreur(p, "Table " + table + " illisible", "Code ETM");
    return true;
  }
  return Erreur(p, "Code couverture bénéficiaire erroné"_w, "Code ETM absent de la table " + table);
}

}  // namespace

namespace {

// Whether one of the refined codes of biology act |a| (its groups 1710,
// leading zeros dropped) has "3" in table "Bio" for the act's date. A line
// of "Bio" holds, after the code, one block of 3 fields per validity period:
// its first and last day (AAAAMMJJ, an empty last day leaves it open) and
// the value.
bool BiologieExoneree(const VueFacture& v, const ActeFacture& a) {
  for (std::size_t pos : PositionsGroupe(v.octets, kGroupeCodeAffine)) {
    std::string_view g = v.octets.substr(pos), numero, code;
    if (!LireDonneesChamp(g, kGroupeCodeAffine, 1, 1, &numero) ||
        numero != std::to_string(a.numero) || !LireDonneesChamp(g, kGroupeCodeAffine, 1, 2, &code))
      continue;
    // Leading zeros are dropped before the lookup, "0001234" becoming "1234". A code of zeros only
    // is skipped.
    const std::size_t k = code.find_first_not_of('0');
    if (k == std::string_view::npos) continue;
    // Every line and every 3-field period block is tried. Any block that covers the act's date
    // with value "3" is enough.
    for (const std::vector<std::string>& l : LignesTable("Bio", code.substr(k)))
      for (std::size_t b = 0; b + 3 <= l.size(); b += 3)
        if (a.date >= l[b] && (l[b + 1].empty() || a.date <= l[b + 1]) && l[b + 2] == "3")
          return true;
  }
  return false;
}

}  // namespace

bool TauxActe(const VueFacture& v, int indice, PrixActe* p) {
  const ActeFacture& a = v.actes[static_cast<std::size_t>(indice)];
  // regimeAvantAT wins when it reads as non-zero; otherwise the invoice's régime is used.
  int r = Nombre(v.regimeAvantAT, 0);
  if (r == 0) r = Nombre(v.regime, 0);
  std::string couverture = ValeurDeLActe(v.couverture, 4, a.numero);
  // One value per act: one invoice only while they are all the same.
  if (v.couverture.size() > 4 && couverture != v.couverture.substr(0, 4))
    return Erreur(p,
                  plat::chaine("Les codes situation différent à partir de l'acte "_w) +
                      std::to_string(a.numero) + " : il faut fractionner la facture",
                  plat::chaine("Impossible d'émettre une seule FSE dans ce cas"_w));
  // An empty or "0000" code is replaced by the pseudo-code. A real code cannot coexist with the
  // first act's four-character mention, nor, for any act, with an exoneration choice of 5 or 9.
  if (couverture.empty() || couverture == "0000") {
    if (!CouverturePseudo(v, a, &couverture, p)) return false;
  } else if (indice == 0 && a.mention.size() == 4) {
    return Erreur(p, "Code couverture et mention particulière définis simultanément"_w,
                  "Erreur utilisateur");
  } else if (a.exonerationChoisie == "5" || a.exonerationChoisie == "9") {
    return Erreur(p, "Code couverture et exonération patient définis simultanément"_w,
                  "Erreur utilisateur");
  }
  // A field that is not a code (a text) carries no indicator.
  std::string ald = v.indicateurALD.empty() || !Chiffres(v.indicateurALD)
                        ? "0"
                        : ValeurDeLActe(v.indicateurALD, 1, a.numero);
  // A one-character indicator applies to every act. Only '0' to '6' pass.
  if (v.indicateurALD.size() == 1) ald = v.indicateurALD;
  if (ald.size() != 1 || ald[0] < '0' || ald[0] > '6')
    return Erreur(p, "Code ALD bénéficiaire erroné"_w, "Code ETM");
  p->trace += plat::chaine("\n\nCode couverture de référence : "_w) + couverture;

  bool standard = true;
  const int s = Nombre(v.specialite, -1);
  std::string table = TableRegime(r, s, &standard);
  if (!standard)
    Avertir(p, plat::chaine("Régime non pris en compte en standard"_w),
            plat::chaine("Procédure spéciale - ETM"_w));
  int taux = 0;
  bool nonRembourse = false;
  std::string justification;
  // Régimes 4 and 5 take their rate from a special-procedure table: 5 always uses "Tabl18_1", and
  // 4 uses "Tabl11_2" for the listed specialties and "Tabl11_1" otherwise.
  if (r == 4 || r == 5) {
    table =
        r == 5 ? "Tabl18_1"
        : (s >= 24 && s <= 30) || s == 39 || s == 40 || s == 50 || s == 51 || (s >= 60 && s <= 68)
            ? "Tabl11_2"
            : "Tabl11_1";
    if (!TauxProcedure(v, a, table, couverture, &taux, &justification, p)) return false;
  } else {
    if (r == 2) table = "Table9_1";
    std::vector<std::vector<std::string>> lignes;
    if (!TableExiste(table))
      return Erreur(p, "Table " + table + " absente : taux impossible", "Code ETM");
    lignes = LignesTable(table, couverture);
    if (lignes.empty())
      return Erreur(p, "Code couverture bénéficiaire erroné"_w,
                    "Code ETM absent de la table " + table);
    const std::vector<std::string>* l = &lignes.front();
    std::string texteTaux;
    // Table9_1 lines hold a flag, the rate and the justification; other tables hold the rate and
    // the justification.
    if (r == 2) {
      // Field 2 "OUI": the justification of the next line keyed "Idem".
      if (l->size() < 3) return Erreur(p, "Table Table9_1 illisible", "Code ETM");
      texteTaux = (*l)[1];
      justification = (*l)[2];
      std::vector<std::vector<std::string>> idem = LignesTable(table, "Idem");
      if ((*l)[0] == "OUI" && !a.ald && !idem.empty() && idem.front().size() >= 3)
        justification = idem.front()[2];
    } else {
      if (l->size() < 2) return Erreur(p, "Table " + table + " illisible", "Code ETM");
      texteTaux = (*l)[0];
      justification = (*l)[1];
    }
    if (!LireTaux(texteTaux, &taux, &nonRembourse))
      return Erreur(p, "Table " + table + " illisible pour " + couverture, "Code ETM");
    // An ALD act whose indicator is 1, 2 or 3 is fully covered. A not-reimbursed line keeps 0 and
    // is refused just below.
    if (a.ald && (ald == "1" || ald == "2" || ald == "3")) {
      justification = "soins relatifs aux ALD";
      taux = nonRembourse ? 0 : 100;
    }
  }
  if (nonRembourse)
    return Erreur(p, "Actes non remboursés"_w,
                  plat::chaine("Impossible d'émettre une FSE dans ce cas"_w));
  std::string exo;
  // The justification must be a key of "CodeETM". Its field 1 is the exoneration code, whose last
  // character, unless '0', becomes the act's exoneration.
  if (!justification.empty() &&
      ConsulterTable("CodeETM", justification, 1, &exo) != Consultation::Trouvee)
    return Erreur(p, "Code ETM", "CodeETM");
  p->trace +=
      plat::chaine("\nCode de justification d'exonération du ticket modérateur de référence : "_w) +
      exo;
  // The exoneration the rate stands on (an ALD act's "4") stays with the act:
  // the adjustments after pricing read it there.
  if (!exo.empty() && exo.back() != '0') p->exoneration = exo.substr(exo.size() - 1);
  p->trace +=
      plat::chaine("\nTaux de référence associé au code couverture : "_w) + std::to_string(taux);

  // Raised to 100 %: a biology act's refined codes, the act's own table
  // line, the act's own exoneration.
  if (!a.ccam) {
    std::string x;
    std::string seuil, lettre;
    if (a.code == "B") {
      if (BiologieExoneree(v, a)) x = "3";
    } else if (ChercherTable("TableT4", a.code, 1, &seuil) &&
               ChercherTable("TableT4", a.code, 2, &lettre) && Chiffres(seuil) &&
               a.coefficient >= std::stoll(seuil) && lettre != "0" && !lettre.empty())
      x = lettre;
    const std::string& choisie = a.exonerationChoisie;
    if (x.empty() && (choisie == "1" || choisie == "2" || choisie == "3")) x = choisie;
    if (choisie == "7") x = "7";
    // 100 % is never lower than the rate found: the act takes it.
    if (!x.empty()) {
      taux = 100;
      p->exoneration = x;
    }
  }
  p->taux = taux;
  return true;
}

// ---- The deduction -------------------------------------------------------------------------

int TauxDeduction(const VueFacture& v, const ReglagesPrix& r) {
  std::string t;
  if (!r.source.empty()) {
    // The act list's "Taux_UNCAM" key for the régime's first two characters is tried first, then
    // key "00", then the setting, then table "Tarifs".
    t = LireCleEchange(r.source, "Taux_UNCAM", v.regime.substr(0, 2));
    if (t.empty()) t = LireCleEchange(r.source, "Taux_UNCAM", "00");
  }
  if (t.empty()) t = Lire(kTarifsTauxUNCAM);
  if (t.empty()) (void)ChercherTable("Tarifs", "Taux_UNCAM", 1, &t);
  // The first non-empty value found is used: 1 to 3 digits, capped at 100, so "150" gives 100. Any
  // other value, or none, gives 20.
  return Chiffres(t) && t.size() <= 3 ? std::min(std::stoi(t), 100) : 20;
}

namespace {

// Whether no deduction applies to act |a|: a pathway exemption.
bool Exempte(const VueFacture& v, const ActeFacture& a) {
  // Third-party payment 2 or 3 with any situation bit in 0xF000 is exempt outright.
  const bool tp = v.chiffreTP == 2 || v.chiffreTP == 3;
  if (tp && (v.situation & 0xF000)) return true;
  // reserve holds when the reserve field is absent, or when its second value is set to anything
  // but "N".
  const bool reserve = !v.reserveSsvPresent || (!v.reserveSsv2.empty() && v.reserveSsv2 != "N");
  const std::string date = v.dateFacture;
  // An act exonerated "4" is exempt for invoices dated after the fixed threshold, or when reserve
  // holds.
  if (ChampDeLActe(v.octets, kGroupeExoneration, a.numero, 2) == "4")
    return date > "20160700" || reserve;
  const std::string debut = Lire(kDate1TPG);
  // The general third-party exemption needs the invoice dated on or after kDate1TPG (any date when
  // unset), payment 2 or 3, and bit 17 of the situation clear.
  const bool tpg = (debut.empty() || date >= debut) && tp && (v.situation & (1 << 17)) == 0;
  // Care outside the pathway is exempt under either condition; any other pathway only under the
  // general one.
  if (v.parcours == "10") return tpg || reserve;
  return tpg;
}

}  // namespace

// ---- The care pathway ----------------------------------------------------------------------

bool RenseignerParcours(TamponSsv& t, const ReglagesPrix& r) {
  std::optional<std::string> code;
  if (!r.source.empty()) code = ChercherCleEchange(r.source, "MT", "Code_PdS");
  // The act list's non-empty value wins over the configuration's.
  if (!code || code->empty()) code = LireCleNommee("MT", "Code_PdS", 8);
  if (code->empty()) return true;
  // The situation code, two digits; "10" is care out of the pathway.
  std::string situation = *code;
  // "1" becomes "01". A value that is still not two digits leaves the buffer alone and still
  // succeeds.
  if (situation.size() == 1) situation.insert(0, 1, '0');
  if (situation.size() != 2 || !Chiffres(situation)) return true;
  const std::string indicateur = situation == kParcoursHors ? "H" : "";
  std::string_view f7, f8;
  LireDonneesChamp(t.octets, kGroupeContexte, 1, 7, &f7);
  LireDonneesChamp(t.octets, kGroupeContexte, 1, 8, &f8);
  // No edit is made when fields 7 and 8 of the context group already hold the situation and its
  // indicator, nor when that group is missing.
  if (f7 == situation && f8 == indicateur) return true;
  if (!GroupeExiste(t.octets, kGroupeContexte, 1)) return true;
  // Both fields are written or neither: on a failed edit the buffer is restored from the copy.
  TamponSsv copie = t;
  if (DefinirChamp(t, kGroupeContexte, 1, 7, situation) != Edition::Faite ||
      DefinirChamp(t, kGroupeContexte, 1, 8, indicateur) != Edition::Faite) {
    t = std::move(copie);
    return false;
  }
  return true;
}

// ---- One act -------------------------------------------------------------------------------

namespace {

// The CCAM base of |a| from the SRT rule "C-Base"; false when the rule
// cannot be applied (the module's base stays).
bool BaseCcam(const VueFacture& v, const ActeFacture& a, int64_t* base, PrixActe* p) {
  // Without the SRT library, the module's own base stays. The input zone holds the convention and
  // caisse ("000" when unset), the act's number, date and CCAM code, an empty base group, and "O"
  // unless the act's exoneration is "N".
  if (!Bibliotheque(IdBibliotheque::Srt).chargee()) return false;
  TamponSsv zone = NouveauTampon(32384);
  std::string caisse = Lire(kPSCaisse);
  if (caisse.empty()) caisse = "000";
  const std::string numero = std::to_string(a.numero);
  bool ok =
      CreerGroupe(zone, 3400, 2) == Edition::Faite &&
      DefinirChamp(zone, 3400, 1, 1, v.convention.empty() ? "0" : v.convention) == Edition::Faite &&
      DefinirChamp(zone, 3400, 1, 2, caisse) == Edition::Faite &&
      CreerGroupe(zone, 3450, 3) == Edition::Faite &&
      DefinirChamp(zone, 3450, 1, 1, numero) == Edition::Faite &&
      DefinirChamp(zone, 3450, 1, 2, a.date) == Edition::Faite &&
      DefinirChamp(zone, 3450, 1, 3, a.codeCCAM) == Edition::Faite &&
      CreerGroupe(zone, kGroupeBaseActeSTS, 4) == Edition::Faite &&
      DefinirChamp(zone, kGroupeBaseActeSTS, 1, 1, numero) == Edition::Faite &&
      CreerGroupe(zone, 3441, 2) == Edition::Faite &&
      DefinirChamp(zone, 3441, 1, 1, numero) == Edition::Faite &&
      DefinirChamp(zone, 3441, 1, 2, a.exoneration == "N" ? "N" : "O") == Edition::Faite;
  if (!ok) return false;
  std::string sortie;
  uint16_t code = SrtAppliquerRegle("C-Base", zone.octets, &sortie);
  char ligne[64];
  std::snprintf(ligne, sizeof ligne, "\nC-Base = %X  (taille=%u)", code,
                static_cast<unsigned>(sortie.size()));
  p->trace += ligne;
  // A non-zero return of the rule (shown in hexadecimal in the trace), or no output base group for
  // this act's number, keeps the module's base.
  if (code != 0) return false;
  for (std::size_t pos : PositionsGroupe(sortie, kGroupeBaseActeSTS)) {
    std::string_view g = std::string_view(sortie).substr(pos), n;
    if (!LireDonneesChamp(g, kGroupeBaseActeSTS, 1, 1, &n) || n != numero) continue;
    return LireChampNumerique(g, kGroupeBaseActeSTS, 1, 2, base) != 0;
  }
  return false;
}

}  // namespace

bool CalculerPrix(const VueFacture& v, int indice, const ReglagesPrix& r, PrixActe* p) {
  PorteeTables portee;
  *p = PrixActe{};
  const ActeFacture& a = v.actes[static_cast<std::size_t>(indice)];
  PrixUnitaire(v, a, r, p);
  // Only errors stop here; warnings from PrixUnitaire stay in p->messages.
  for (const MessagePrix& m : p->messages)
    if (m.erreur) return false;
  // A majoration error stops before any base is computed.
  if (!Majoration(v, a, p->prixUnitaire, p)) return false;
  p->trace += "\n\nPrix unitaire : " + TexteMontant(p->prixUnitaire);

  // The theoretical base and the base.
  int64_t t = 0;
  // A detail act's theoretical amount is quantity × coefficient × unit price / 100, plus the
  // majoration, with a missing quantity counting as 1. Quantity 2, coefficient 150 and price 2500
  // give 750000, then 7500. Other acts use quantity × unit price, so quantity 0 gives 0.
  if (a.detail == kGroupeDetailActe) {
    const int64_t q = a.quantite > 0 ? a.quantite : 1;
    int64_t qc = 0, qcp = 0;
    if (!Multiplier(q, a.coefficient, &qc) || !Multiplier(qc, p->prixUnitaire, &qcp))
      return Erreur(p, "Montant hors limites", "Erreur de tarification");
    t = DiviserArrondi(qcp, 100) + p->majoration;
  } else if (!Multiplier(a.quantite, p->prixUnitaire, &t)) {
    return Erreur(p, "Montant hors limites", "Erreur de tarification");
  }
  if (t > kMontantMax) return Erreur(p, "Montant hors limites", "Erreur de tarification");
  p->theorique = t;
  // Code "HN" or qualifier "N" gives a zero base while the theoretical amount stays.
  int64_t b = a.code == "HN" || a.qualificatif == "N" ? 0 : t;
  // For a CCAM act, the SRT base, when the rule applies, replaces both the base and the
  // theoretical amount; qualifier "N" still zeroes the base.
  if (a.ccam) {
    int64_t baseSrt = 0;
    if (BaseCcam(v, a, &baseSrt, p)) {
      b = a.qualificatif == "N" ? 0 : baseSrt;
      p->theorique = baseSrt;
    }
  }
  // The base never exceeds the fees, except with qualifier "G".
  if (a.qualificatif != "G") b = std::min(b, a.honoraires);
  p->base = b;
  // base2020 is the base for detail acts; for other acts it is the uncapped theoretical amount, or
  // 0 with qualifier "N".
  p->base2020 = a.detail == kGroupeDetailActe ? b : (a.qualificatif == "N" ? 0 : t);

  if (!TauxActe(v, indice, p)) return false;
  int64_t produit = 0;
  if (!Multiplier(b, p->taux, &produit))
    return Erreur(p, "Montant hors limites", "Erreur de tarification");
  // Base 7500 at rate 70 gives 5250, which is then capped by the fees and floored at 0.
  int64_t amo = std::min(DiviserArrondi(produit, 100), a.honoraires);
  amo = std::max<int64_t>(amo, 0);

  int64_t d = 0;
  const bool maladie = GroupeExiste(v.octets, kGroupeMaladie, 1) != 0;
  std::string horsParcours;
  // The deduction applies only to invoices from the fixed threshold date on, with a disease group,
  // outside the pathway ("H"), for a code not marked "1" in "Tabl14_1", and when Exempte finds no
  // exemption.
  if (v.dateFacture >= "20060101" && maladie && v.indicateurParcours == "H" &&
      !(ChercherTable("Tabl14_1", a.code, 1, &horsParcours) && horsParcours == "1") &&
      !Exempte(v, a)) {
    if (!Multiplier(b, TauxDeduction(v, r), &produit))
      return Erreur(p, "Montant hors limites", "Erreur de tarification");
    // Base 2500 at 20 % gives 500, capped by "Codes_plafond" of "PdSMTM". Without a readable cap,
    // only a warning is added.
    d = DiviserArrondi(produit, 100);
    std::string plafond;
    int64_t cap = 0;
    if (ChercherTable("PdSMTM", "Codes_plafond", 1, &plafond) && LireMontant(plafond, &cap))
      d = std::min(d, cap);
    else
      Avertir(
          p,
          plat::chaine("Données introuvables dans la table PdSMTM pour le calcul du plafond ETM"_w),
          "Avertissement");
    // Never more than the AMO amount: the amount paid stays at 0 or above.
    d = std::min(d, amo);
  }
  p->deduction = d;
  // amo is stored net of the deduction: 1750 less 500 gives 1250.
  p->amo = amo - d;
  return true;
}

bool TarifierActeFacture(TamponSsv& t, int acte, uint16_t detail, const ReglagesPrix& r,
                         std::vector<MessagePrix>* messages, std::string* message,
                         std::string* trace, std::string* titre) {
  // The pathway fields are written before the invoice is read, so the view sees them; a failed
  // write reports kMessageTampon.
  if (!RenseignerParcours(t, r)) {
    *message = std::string(kMessageTampon);
    return false;
  }
  VueFacture v;
  if (!LireVueFacture(t.octets, &v)) {
    *message = "Acte introuvable";
    return false;
  }
  // The act is found by its number together with its detail group.
  const int i = IndiceActe(v, acte, detail);
  if (i < 0) {
    *message = "Acte introuvable";
    return false;
  }
  PrixActe p;
  const bool ok = CalculerPrix(v, i, r, &p);
  if (trace) *trace = p.trace;
  // Every message, warnings included, is passed on even on success. On failure, *message takes the
  // first error.
  for (const MessagePrix& m : p.messages) messages->push_back(m);
  if (!ok) {
    for (const MessagePrix& m : p.messages)
      if (m.erreur) {
        *message = m.message;
        if (titre) *titre = m.titre;
        return false;
      }
    *message = "Erreur de tarification";
    return false;
  }
  const ActeFacture& a = v.actes[static_cast<std::size_t>(i)];
  TamponSsv copie = t;
  // A field number of 0 or less means the detail group has no such role, and the field is skipped.
  // A negative value, or one above kNumeriqueMax, fails the whole write.
  auto numerique = [&](std::size_t pos, int n, int64_t valeur) {
    return n <= 0 || (valeur >= 0 && valeur <= kNumeriqueMax &&
                      DefinirChampA(t, pos, n, std::to_string(valeur)) == Edition::Faite);
  };
  auto pos = [&](RoleActe role) { return PositionChamp(detail, role); };
  // The last group first, then the groups before it: each edit leaves the
  // offsets of the groups before it unchanged.
  bool ecrit =
      (a.pos2020 == 0 || numerique(a.pos2020, 2, p.base2020)) &&
      numerique(a.posDetail, pos(RoleActe::Base), p.base) &&
      numerique(a.posDetail, pos(RoleActe::Taux), p.taux) &&
      numerique(a.posDetail, pos(RoleActe::MontantAMO), p.amo) &&
      numerique(a.posDetail, pos(RoleActe::Deduction), p.deduction) &&
      numerique(a.posActe, 10, p.theorique) &&
      (p.exoneration.empty() || DefinirChampA(t, a.posActe, 7, p.exoneration) == Edition::Faite);
  // The beneficiary's coverage is rewritten only when a pseudo-code was computed and differs from
  // the invoice's.
  if (ecrit && !p.couverture.empty() && p.couverture != v.couverture)
    ecrit = DefinirChamp(t, kGroupeBeneficiaire, 1, 8, p.couverture) == Edition::Faite;
  // Any failed edit restores the buffer as it was before the first write.
  if (!ecrit) {
    t = std::move(copie);
    *message = std::string(kMessageTampon);
    return false;
  }
  return true;
}

// ---- The invoice exoneration of the CCAM acts ---------------------------------------------

bool ExonererFactureCcam(TamponSsv& t, std::string* trace) {
  VueFacture v;
  // Several cases leave the invoice unchanged and still return true: an unreadable invoice, a
  // missing SRT library, a zone that cannot be built, no CCAM act, or a non-zero rule return. Only
  // a failed write back returns false.
  if (!LireVueFacture(t.octets, &v) || !Bibliotheque(IdBibliotheque::Srt).chargee()) return true;
  TamponSsv zone = NouveauTampon(32384);
  std::string caisse = Lire(kPSCaisse);
  if (caisse.empty()) caisse = "000";
  bool ok =
      CreerGroupe(zone, 3400, 2) == Edition::Faite &&
      DefinirChamp(zone, 3400, 1, 1, v.convention.empty() ? "0" : v.convention) == Edition::Faite &&
      DefinirChamp(zone, 3400, 1, 2, caisse) == Edition::Faite;
  int ccam = 0;
  for (const ActeFacture& a : v.actes) {
    if (!ok || !a.ccam) continue;
    ++ccam;
    const std::string n = std::to_string(a.numero);
    int64_t base = 0, base2020 = 0;
    // The base, base2020 and theoretical amount are read from the buffer as they stand, not
    // recomputed. A field that does not read is sent as 0 or empty.
    LireChampNumerique(std::string_view(t.octets).substr(a.posDetail), a.detail, 1,
                       PositionChamp(a.detail, RoleActe::Base), &base);
    if (a.pos2020)
      LireChampNumerique(std::string_view(t.octets).substr(a.pos2020), kGroupeBaseAvantPlafond, 1,
                         2, &base2020);
    std::string theorique;
    std::string_view th;
    if (LireDonneesChamp(std::string_view(t.octets).substr(a.posActe), kGroupeActe, 1, 10, &th))
      theorique = th;
    auto groupe = [&](uint16_t id, std::vector<std::string> champs) {
      // The offset is taken before the group is created, so field edits address the new group.
      // Empty values leave their field unset.
      const std::size_t p = zone.octets.size();
      if (!ok || CreerGroupe(zone, id, static_cast<int>(champs.size())) != Edition::Faite) {
        ok = false;
        return;
      }
      for (std::size_t k = 0; ok && k < champs.size(); ++k)
        if (!champs[k].empty())
          ok = DefinirChampA(zone, p, static_cast<int>(k) + 1, champs[k]) == Edition::Faite;
    };
    groupe(3450, {n, a.date, a.codeCCAM});
    groupe(kGroupeBaseActeSTS, {n, std::to_string(base), theorique, std::to_string(base2020)});
    groupe(kGroupeExoActeSTS, {n, "", ChampDeLActe(t.octets, kGroupeExoneration, a.numero, 2)});
    groupe(3441, {n, a.exoneration == "N" ? "N" : "O"});
  }
  if (!ok || ccam == 0) return true;
  std::string sortie;
  const uint16_t code = SrtAppliquerRegle("C-ExoFacture", zone.octets, &sortie);
  char ligne[64];
  std::snprintf(ligne, sizeof ligne, "\nC-ExoFacture = %X  (taille=%u)", code,
                static_cast<unsigned>(sortie.size()));
  if (trace) *trace += ligne;
  if (code != 0) return true;
  TamponSsv copie = t;
  // From the last act back: an edit leaves the offsets before it unchanged.
  for (std::size_t i = v.actes.size(); i-- > 0;) {
    const ActeFacture& a = v.actes[i];
    if (!a.ccam) continue;
    // The first output group for the act with a non-empty letter is written to field 7 of its act
    // group.
    for (std::size_t pos : PositionsGroupe(sortie, kGroupeExoActeSTS)) {
      std::string_view g = std::string_view(sortie).substr(pos), n, lettre;
      if (!LireDonneesChamp(g, kGroupeExoActeSTS, 1, 1, &n) || n != std::to_string(a.numero) ||
          !LireDonneesChamp(g, kGroupeExoActeSTS, 1, 2, &lettre) || lettre.empty())
        continue;
      if (DefinirChampA(t, a.posActe, 7, lettre) != Edition::Faite) {
        t = std::move(copie);
        return false;
      }
      break;
    }
  }
  return true;
}

// ---- The "PAV" adjustment ------------------------------------------------------------------

int64_t PrixPAV() {
  int64_t prix = 0;
  std::string v = Lire(kTarifsPAV);
  // The setting comes first, then the "Tarifs" line "PAV". A value that does not read falls
  // through to the next source.
  if (!v.empty() && LireMontant(v, &prix)) return prix;
  if (ChercherTable("Tarifs", "PAV", 1, &v) && LireMontant(v, &prix)) return prix;
  return kPAVParDefaut;
}

bool AjusterPAV(TamponSsv& t, const ReglagesPrix&, std::vector<MessagePrix>* messages) {
  PorteeTables portee;
  VueFacture v;
  if (!LireVueFacture(t.octets, &v)) return true;
  const int64_t pav = PrixPAV();
  TamponSsv copie = t;
  std::vector<int> ajustes;
  // From the last act back: an edit leaves the offsets before it unchanged.
  for (std::size_t i = v.actes.size(); i-- > 1;) {
    if (v.actes[i].code != "PAV") continue;
    const ActeFacture& avant = v.actes[i - 1];
    // A participation is not charged against another one.
    if (avant.code == "PAV") continue;
    // An act already exonerated 4, 5 or 9 is left as it is, with a warning.
    if (EstUn(avant.exoneration, {"4", "5", "9"})) {
      messages->push_back({plat::chaine("Participation assurée PAV non prise en compte"_w),
                           plat::chaine("Patient exonéré par ailleurs"_w), false});
      continue;
    }
    const int n = PositionChamp(avant.detail, RoleActe::MontantAMO);
    int64_t amo = 0;
    LireChampNumerique(std::string_view(t.octets).substr(avant.posDetail), avant.detail, 1, n,
                       &amo);
    // The PAV price comes off the previous act's AMO amount, never below 0: 5000 less 2400 gives
    // 2600, and 1500 gives 0. An unchanged amount, such as an AMO that is already 0 or does not
    // read, records nothing.
    const int64_t nouveau = std::max<int64_t>(amo - pav, 0);
    if (nouveau == amo) continue;
    if (DefinirChampA(t, avant.posDetail, n, std::to_string(nouveau)) != Edition::Faite) {
      t = std::move(copie);
      return false;
    }
    ajustes.push_back(avant.numero);
  }
  // The record groups are appended after all edits, one per adjusted act, in the order adjusted
  // (last act first). fin, the buffer size before creation, is taken as the new group's offset.
  // Any failure restores the whole buffer, earlier edits included.
  for (int numero : ajustes) {
    const std::size_t fin = t.octets.size();
    if (CreerGroupe(t, kGroupeEnregistrement, 2) != Edition::Faite ||
        DefinirChampA(t, fin, 1, std::to_string(numero)) != Edition::Faite ||
        DefinirChampA(t, fin, 2, std::to_string(kEnregistrementAMO)) != Edition::Faite) {
      t = std::move(copie);
      return false;
    }
  }
  return true;
}

}  // namespace qv
