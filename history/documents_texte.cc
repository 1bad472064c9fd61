// documents_texte.cc - the lines of the receipt and of the examination
// voucher.
#include "history/documents_texte.h"

#include <utility>

#include "history/duplicata.h"
#include "history/sortie_documents.h"
#include "invoicing/montants.h"
#include "invoicing/tables.h"
#include "logs/marqueurs.h"
#include "platform/texte.h"

namespace qv {

namespace {

using namespace plat::litteraux;

// Fixed labels of both documents; the trailing spaces are part of the printed text.
constexpr std::string_view kBeneficiaire = "Bénéficiaire des Soins "_w;
constexpr std::string_view kImmatriculation = "No Immatriculation de l'Assuré "_w;
constexpr std::string_view kRegime = "régime   "_w;
constexpr std::string_view kMaternite = "maternité"_w;
constexpr std::string_view kSoinsGratuits = "soins médicaux gratuits"_w;
constexpr std::string_view kDateEvenement = "Date de l'événement "_w;
constexpr std::string_view kModeReglement = "Mode de Règlement   "_w;
constexpr std::string_view kMontantFacture = "Montant Facturé"_w;
constexpr std::string_view kFeuilleNumero = "Feuille de soins N° "_w;
// A beneficiary quality equal to this code gets no parenthesised label on the voucher.
constexpr std::string_view kQualiteAssure = "00";
constexpr std::string_view kAdherent = "N° adhérent "_w;
constexpr std::string_view kIdentifiantAMC = "N° identifiant de l'assuré AMC "_w;
constexpr std::string_view kReglePrefixe = " (règle : "_w;
// The names of guarantee flags 0 to 3 of `garanties`; the voucher names flags 4 to 7 from its own
// local array.
constexpr std::string_view kGarantiePremiere[] = {"Honoraires", "Pharmacie", "Transport",
                                                  "Prothèses Dentaires"_w};
constexpr std::string_view kNonListes = " autre(s) acte(s) non listé(s)"_w;
constexpr std::string_view kMontantAssure = "Montant Assuré"_w;
constexpr std::string_view kSituationALD = "Code situation + ALD bénéficiaire "_w;
constexpr std::string_view kFraisAccomp = "Frais d’accomp."_w;

// |gauche| then |droite| from character column |colonne|, by a tab marker,
// so the columns stand in a pane and on paper whatever the font.
std::string Colonnes(std::string gauche, std::string_view droite, std::size_t colonne) {
  // Appends the marker byte, the tab code and a column byte equal to 32 + 2 × column, with the
  // column capped at 111: column 40 gives 112, column 60 gives 152, column 200 gives 254. The left
  // text itself is never padded.
  gauche += static_cast<char>(kOctetMarqueur);
  gauche += static_cast<char>(marqueur::kTab);
  gauche += static_cast<char>(32 + 2 * std::min<std::size_t>(colonne, 111));
  gauche += droite;
  return gauche;
}

std::string Cadre(std::string_view titre) {
  // Only the border is built: for "QUITTANCE" (9 bytes) it is "+" followed by 11 dashes and "+",
  // 13 bytes, the same length as "| QUITTANCE |".
  const std::string bord = "+" + std::string(titre.size() + 2, '-') + "+";
  return bord;
}

void Entete(std::vector<std::string>* l, const qv_contexte_facture& r) {
  // The name and invoice date share one line, with the date at column 60; the specialty and
  // identification follow on their own lines.
  l->push_back(Colonnes(Champ(r.ps.civilite) + " " + Champ(r.ps.nom) + " " + Champ(r.ps.prenom),
                        Champ(r.fse.fact_date), 60));
  l->push_back(Champ(r.ps.specialite));
  l->push_back("Identification " + Champ(r.ps.num));
}

void Titre(std::vector<std::string>* l, std::string_view titre) {
  // Blank line, border, title line, border, blank line, all but the blanks indented four spaces.
  l->push_back("");
  l->push_back("    " + Cadre(titre));
  l->push_back(plat::chaine("    | ") + std::string(titre) + " |");
  l->push_back("    " + Cadre(titre));
  l->push_back("");
}

void Adresse(std::vector<std::string>* l, const qv_contexte_facture& r) {
  const std::string a = Champ(r.benef.adresse);
  std::size_t debut = 0;
  bool premiere = true;
  for (;;) {
    // The address is split on backslashes. "1 rue A\Paris" gives "Adresse 1 rue A" and "
    // Paris", the eight spaces lining up under the text. Empty parts after the first are dropped,
    // while an empty address still prints "Adresse ".
    const std::size_t fin = a.find('\\', debut);
    // Passing npos as the length takes the rest of the string for the last part.
    const std::string part = a.substr(debut, fin == std::string::npos ? fin : fin - debut);
    if (!part.empty() || premiere)
      l->push_back((premiere ? std::string("Adresse ") : std::string(8, ' ')) + part);
    premiere = false;
    if (fin == std::string::npos) break;
    debut = fin + 1;
  }
}

std::string Nature(char c) {
  // Flags M, A and G have their own wording; every other value, a missing flag included, reads
  // "maladie".
  if (c == 'M') return std::string(kMaternite);
  if (c == 'A') return "accident du travail";
  if (c == 'G') return std::string(kSoinsGratuits);
  return "maladie";
}

void Evenement(std::vector<std::string>* l, const qv_contexte_facture& r) {
  const std::string date = Champ(r.fse.acc_date);
  // With no event date, no line is written, whatever the insurance flag says.
  if (date.empty()) return;
  const char c = Drapeau(r.fse.code_assurance);
  if (c == 'M')
    l->push_back(std::string(kDateEvenement) + date);
  else if (c == 'A')
    l->push_back("Date de l'accident " + date);
  else
    l->push_back("Accident de droit commun en date du " + date);
}

std::string Montant(std::string_view texte) {
  int64_t c = 0;
  // Parsed amounts are re-formatted from cents; text that does not parse is printed as it was
  // stored.
  return LireMontant(texte, &c) ? TexteMontant(c) : std::string(texte);
}

}  // namespace

std::vector<std::string> LignesQuittance(const qv_contexte_facture& r) {
  std::vector<std::string> l;
  Entete(&l, r);
  l.push_back(std::string(kFeuilleNumero) + Champ(r.fse.fact_num));
  Titre(&l, "QUITTANCE");
  std::string presc = "Date de prescription " + Champ(r.fse.presc_date);
  // The prescriber number is appended only when it is present.
  if (!Champ(r.fse.presc_num).empty())
    presc += "   ( Num. prescripteur: " + Champ(r.fse.presc_num) + " )";
  l.push_back(presc);
  l.push_back(std::string(kBeneficiaire) + Champ(r.benef.nom) + " " + Champ(r.benef.prenom) + " (" +
              Champ(r.benef.qualite) + ")");
  Adresse(&l, r);
  l.push_back("Date de naissance " + Champ(r.benef.date_naissance));
  l.push_back(std::string(kImmatriculation) + Champ(r.benef.num));
  l.push_back(Colonnes("Identification de",
                       std::string(kRegime) + Champ(r.assu.regime) + ",  caisse   " +
                           Champ(r.assu.caisse) + ",  centre   " + Champ(r.assu.centre),
                       30));
  l.push_back("l'Organisme destinataire   ");
  l.push_back("Nature de l'assurance " + Nature(Drapeau(r.fse.code_assurance)));
  Evenement(&l, r);
  const std::string pds = Champ(r.mt.code_PdS);
  if (!pds.empty()) {
    std::string libelle;
    // The label comes from column 1 of the SitPdS table, or "?" when the code is missing there;
    // codes 11 and 12 also name the doctor from the record.
    if (!ChercherTable("SitPdS", pds, 1, &libelle)) libelle = "?";
    std::string s = "Situation dans le parcours de soins " + libelle;
    if (pds == "11" || pds == "12") s += " : " + Champ(r.mt.nom) + " " + Champ(r.mt.prenom);
    l.push_back(s);
  }
  l.push_back(std::string(kModeReglement));
  l.push_back("");

  // One line per distinct (act, rate), in order of first appearance.
  l.push_back(Colonnes("Acte(s)", "Taux", 40));
  const std::vector<std::string> actes = ItemsActes(Champ(r.fse.actes));
  const std::vector<std::string> taux = ItemsActes(Champ(r.fse.taux));
  std::vector<std::pair<std::pair<std::string, std::string>, int>> paires;
  for (std::size_t i = 0; i < actes.size(); ++i) {
    // An act with no rate at the same position pairs with an empty rate, so a surplus of acts is
    // still listed.
    const std::pair<std::string, std::string> p{actes[i], i < taux.size() ? taux[i] : ""};
    bool vu = false;
    // Repeated pairs are counted, not repeated: acts C, C, K with rates 70, 70, 60 give "2 C" at
    // 70 % and "K" at 60 %.
    for (auto& q : paires)
      if (q.first == p) {
        ++q.second;
        vu = true;
        break;
      }
    if (!vu) paires.push_back({p, 1});
  }
  std::size_t rang = 0;
  for (const auto& [p, n] : paires) {
    // Once the cap is passed, one summary line stands for the rest: with kPairesQuittanceMax + 3
    // pairs, that many lines are printed and then "... 3 autre(s) acte(s) non listé(s)".
    if (++rang > kPairesQuittanceMax) {
      l.push_back("... " + std::to_string(paires.size() - kPairesQuittanceMax) +
                  std::string(kNonListes));
      break;
    }
    l.push_back(
        Colonnes(n >= 2 ? std::to_string(n) + " " + p.first : p.first, p.second + " % ", 40));
  }
  l.push_back("");

  // The amounts, computed in cents.
  int64_t total = 0, amo = 0, assure = 0;
  (void)LireMontant(Champ(r.hon.montant), &total);
  (void)LireMontant(Champ(r.hon.remb_AMO), &amo);
  (void)LireMontant(Champ(r.hon.paye_assu), &assure);
  std::string amc;
  // The AMC share exists only with AMC third-party payment; the AMO refund is subtracted only when
  // the AMO is also paid directly. A 5000-cent total with 3500 from the AMO and 0 from the insured
  // gives 1500; without AMO third-party payment it gives 5000.
  if (Drapeau(r.fse.code_TP_C) == 'O')
    amc = TexteMontant(total - (Drapeau(r.fse.code_TP_O) == 'O' ? amo : 0) - assure);
  // Nested calls put the four headings at columns 0, 18, 36 and 54, each marker following the text
  // already built.
  l.push_back(Colonnes(
      Colonnes(Colonnes(std::string(kMontantFacture), "Montant A.M.O.", 18), "Montant A.M.C.", 36),
      kMontantAssure, 54));
  // Without an AMC share the third column is empty, but its marker is still written, so the
  // insured's amount stays at column 54.
  l.push_back(Colonnes(Colonnes(Colonnes(Montant(Champ(r.hon.montant)) + " E ",
                                         Montant(Champ(r.hon.remb_AMO)) + " E ", 18),
                                amc.empty() ? std::string() : amc + " E ", 36),
                       Montant(Champ(r.hon.paye_assu)) + " E ", 54));
  l.push_back("");
  std::string compl_ = "Identification de l'Organisme Compl. " + Champ(r.benef.mutuelle);
  // The formula is added in parentheses only when it is present, on the receipt as on the voucher.
  if (!Champ(r.benef.formules).empty()) compl_ += " (formule : " + Champ(r.benef.formules) + ")";
  l.push_back(compl_);
  return l;
}

std::vector<std::string> LignesBonExamen(const qv_contexte_facture& r) {
  std::vector<std::string> l;
  Entete(&l, r);
  Titre(&l, "BON D'EXAMEN");
  std::string benef = std::string(kBeneficiaire) + Champ(r.benef.nom) + " " + Champ(r.benef.prenom);
  const std::string qualite = Champ(r.benef.qualite);
  // An empty quality, or the code "00", adds nothing; otherwise the label from the Qualite table
  // is used, or the raw code when the table has none.
  if (!qualite.empty() && qualite != kQualiteAssure) {
    std::string libelle;
    benef += " (" + (ChercherTable("Qualite", qualite, 1, &libelle) ? libelle : qualite) + ")";
  }
  l.push_back(benef);
  Adresse(&l, r);
  l.push_back("Date de naissance " + Champ(r.benef.date_naissance));
  l.push_back("NIR individuel " + Champ(r.benef.NIR_indiv));
  l.push_back(std::string(kImmatriculation) + Champ(r.benef.num));
  l.push_back("Identification de l'A.M.O. " + Champ(r.assu.regime) + ",  caisse   " +
              Champ(r.assu.caisse) + ",  centre   " + Champ(r.assu.centre));
  l.push_back(std::string(kSituationALD) + Champ(r.benef.situation) +
              (Drapeau(r.benef.ald) == 'O' ? " (ALD)" : " (pas d'ALD)"));
  l.push_back("Nature de l'assurance " + Nature(Drapeau(r.fse.code_assurance)));
  Evenement(&l, r);
  const std::string mutuelle = Champ(r.benef.mutuelle);
  std::string amc = "Identification de l'A.M.C. " + mutuelle;
  std::string regle;
  // The rule is looked up by the mutual's text up to its first space, or by the whole text when
  // there is no space.
  if (!mutuelle.empty() &&
      ChercherTable("Mutuelle", mutuelle.substr(0, mutuelle.find(' ')), 1, &regle))
    amc += std::string(kReglePrefixe) + regle + ")";
  if (!Champ(r.benef.formules).empty()) amc += " (formule : " + Champ(r.benef.formules) + ")";
  l.push_back(amc);
  if (!Champ(r.benef.adressage).empty()) l.push_back("Adressage AMC " + Champ(r.benef.adressage));
  if (!Champ(r.benef.adherent).empty())
    l.push_back(std::string(kAdherent) + Champ(r.benef.adherent));
  if (!Champ(r.benef.idAMC).empty())
    l.push_back(std::string(kIdentifiantAMC) + Champ(r.benef.idAMC));
  // Guarantees 1 to 8 of `garanties`, those flagged "O".
  const std::string g = Champ(r.benef.garanties);
  const std::string_view seconde[] = {"Hospitalisation", "Forfait jour.", "Indem. ch. part.",
                                      kFraisAccomp};
  // Lists the four flags starting at |decalage|, skipping positions past the end and any value
  // other than 'O'. With g = "OONOO", the first line reads "Honoraires - Pharmacie - Prothèses
  // Dentaires" and the second "Hospitalisation".
  auto liste = [&](const std::string_view* noms, std::size_t decalage) {
    std::string s;
    for (std::size_t i = 0; i < 4; ++i) {
      if (decalage + i >= g.size() || g[decalage + i] != 'O') continue;
      if (!s.empty()) s += " - ";
      s += noms[i];
    }
    return s;
  };
  l.push_back("Garanties " + liste(kGarantiePremiere, 0));
  // Ten spaces line the second group up under the first, after "Garanties "; the line is written
  // even when both groups are empty.
  l.push_back("          " + liste(seconde, 4));
  return l;
}

}  // namespace qv
