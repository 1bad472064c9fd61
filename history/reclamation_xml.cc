// reclamation_xml.cc - the claim report's XML document.
//
// Map: escaping and zones; the writer; the invoice's elements; the payment
// returns (ListeRSP); the document.
#include "history/reclamation_xml.h"

#include <cstdint>
#include <vector>

#include "sesam/groupes.h"
#include "sesam/tampon.h"

namespace qv {

namespace {
// Field numbers inside the beneficiary group that hold the insured's registration number and its
// key, read when the Assure/NIR element is written.
constexpr int kChampNIRAssure = 1;
constexpr int kChampCleNIRAssure = 2;
}  // namespace

// ---- Escaping and zones ---------------------------------------------------------------------

std::string EchapperXml(std::string_view s) {
  // Drops every control byte below 0x20 except tab, so CR and LF vanish from values, and escapes
  // the five XML specials; bytes from 0x80 up pass unchanged, as they are converted with the whole
  // document at the end. Example: "A&B\n" gives "A&amp;B".
  std::string r;
  r.reserve(s.size());
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 && c != '\t') continue;
    switch (c) {
      case '&':
        r += "&amp;";
        break;
      case '<':
        r += "&lt;";
        break;
      case '>':
        r += "&gt;";
        break;
      case '"':
        r += "&quot;";
        break;
      case '\'':
        r += "&apos;";
        break;
      default:
        r += c;
    }
  }
  return r;
}

// Positions are 1-based: Zone("ABCDEF", 2, 3) is "BCD". A zone that runs past the record gives
// nullopt rather than a shortened value, so Zone("ABCDEF", 5, 3) is nullopt because it needs 7
// bytes.
std::optional<std::string> Zone(std::string_view enreg, std::size_t pos, std::size_t n) {
  if (pos == 0 || enreg.size() < pos - 1 + n) return std::nullopt;
  return std::string(enreg.substr(pos - 1, n));
}

namespace {

// Trims only the end, spaces and NUL bytes alike; leading blanks are kept.
std::string SansBlancsFinaux(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// True for an empty view as well as for one made only of spaces.
bool Blanc(std::string_view s) {
  return s.find_first_not_of(' ') == std::string_view::npos;
}

// ---- The writer -----------------------------------------------------------------------------

// The document in Windows-1252, one element a line.
class Ecrivain {
 public:
  // Tag names are written as given, without escaping; each line ends with CR LF.
  void ouvrir(std::string_view balise) { texte_ += "<" + std::string(balise) + ">\r\n"; }
  void fermer(std::string_view balise) { texte_ += "</" + std::string(balise) + ">\r\n"; }
  void element(std::string_view balise, std::string_view valeur) {
    const std::string b(balise);
    texte_ += "<" + b + ">" + EchapperXml(valeur) + "</" + b + ">\r\n";
  }
  // An optional element: written only when it has a value.
  void siPresent(std::string_view balise, const std::optional<std::string>& valeur) {
    if (valeur) element(balise, SansBlancsFinaux(*valeur));
  }
  // Written only when something printable is left of the value.
  void siNonVide(std::string_view balise, std::string_view valeur) {
    // The test is made on the escaped and trimmed form, but the value written is the original one,
    // which element escapes without trimming.
    if (!SansBlancsFinaux(EchapperXml(valeur)).empty()) element(balise, valeur);
  }
  // Gives the buffer itself, so callers can append raw lines such as the prolog, the root tags and
  // the Commentaire wrapper.
  std::string& texte() { return texte_; }

 private:
  std::string texte_;
};

// ---- The invoice's elements -----------------------------------------------------------------

// Field |champ| of the first group |groupe| of |t|; nullopt when absent or
// empty.
std::optional<std::string> Champ(std::string_view t, uint16_t groupe, int champ) {
  // Reads the first occurrence of the group; only a return of 1 with non-empty data counts as
  // present.
  std::string_view v;
  if (LireDonneesChamp(t, groupe, 1, champ, &v) != 1 || v.empty()) return std::nullopt;
  return std::string(v);
}

// Digits only: an absent value, a sign, a blank or any other character gives 0, as does a value
// that would overflow. Example: "00150" gives 150 and "15 " gives 0.
int64_t Entier(const std::optional<std::string>& v) {
  int64_t n = 0;
  if (!v) return 0;
  for (char c : *v) {
    if (c < '0' || c > '9') return 0;
    if (n > (INT64_MAX - 9) / 10) return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

// ---- The payment returns --------------------------------------------------------------------

// One payment return: its records, each the text of field 1 of its group.
struct Retour {
  std::string entete;  // group 7000
  std::vector<std::pair<uint16_t, std::string>> enregs;
  // Returns the first record of group |g| as a pointer into enregs, which becomes invalid if
  // enregs grows.
  const std::string* premier(uint16_t g) const {
    for (const auto& [id, e] : enregs)
      if (id == g) return &e;
    return nullptr;
  }
};

// Walks the groups in order. Each kGroupeRetourPaiement group opens a new Retour, and groups with
// ids in the 999 above it are attached to the last one opened. Groups seen before the first
// header, or outside that range, are dropped. A group whose field 1 cannot be read is kept with
// empty text.
std::vector<Retour> Retours(std::string_view t) {
  std::vector<Retour> r;
  (void)ParcourirGroupes(t, [&](uint16_t id, std::size_t pos, std::size_t) {
    GroupeLu g;
    ChampLu c;
    std::string texte;
    if (LireGroupe(t, pos, &g) && ChampDuGroupe(t, g, 1, &c))
      texte.assign(t.substr(c.donnees, c.longueur));
    if (id == kGroupeRetourPaiement)
      r.push_back({texte, {}});
    else if (!r.empty() && id > kGroupeRetourPaiement && id < kGroupeRetourPaiement + 1000)
      r.back().enregs.emplace_back(id, texte);
    return false;
  });
  return r;
}

// An amount of a 7198 or 7199 record: 8 digits from 15, sign at 23.
std::optional<int64_t> Montant(const std::string* e) {
  if (!e) return std::nullopt;
  const auto chiffres = Zone(*e, 15, 8), signe = Zone(*e, 23, 1);
  if (!chiffres || !signe || !plat::queDesChiffres(*chiffres)) return std::nullopt;
  const int64_t v = std::stoll(*chiffres);
  return *signe == "N" ? -v : v;
}

// Writes one RSP element from one return. |virementPS| chooses which columns of the transfer
// record give the label and the payer.
void Rsp(Ecrivain& x, const Retour& r, const DonneesRapport& d, bool virementPS) {
  const auto z = [](const std::string* e, std::size_t pos, std::size_t n) {
    return e ? Zone(*e, pos, n) : std::nullopt;
  };
  // Turns a zone made only of blanks into nullopt, so the optional blocks built on it are skipped.
  const auto nonBlanc = [](std::optional<std::string> v) {
    return v && !Blanc(SansBlancsFinaux(*v)) ? v : std::nullopt;
  };
  // Columns 4-5 of the header give the return type. A "CS" or "OC" return gets no OrganismeAMO and
  // always uses the full transfer label.
  const std::string typeRetour = Zone(r.entete, 4, 2).value_or("");
  const bool csOuOc = typeRetour == "CS" || typeRetour == "OC";
  x.ouvrir("RSP");
  x.ouvrir("IdentifiantPS");
  x.siPresent("NoPS", z(r.premier(kGroupeRetourPS), 6, 15));
  x.fermer("IdentifiantPS");
  if (const auto o = Zone(r.entete, 6, 14); o && !csOuOc) {
    x.ouvrir("OrganismeAMO");
    x.siPresent("CodeOrganisme", o);
    x.fermer("OrganismeAMO");
  }
  const std::string* virement = r.premier(kGroupeRetourVirement);
  if (const auto o = nonBlanc(z(virement, 76, 10))) {
    x.ouvrir("OrganismeAMC");
    x.siPresent("CodeOrganisme", o);
    x.fermer("OrganismeAMC");
  }
  // The Facture element is written even when the return has no invoice record, and is then empty.
  x.ouvrir("Facture");
  if (const std::string* f = r.premier(kGroupeRetourFacture)) {
    x.siPresent("NoFacture", Zone(*f, 6, 9));
    x.siPresent("DateFacture", Zone(*f, 31, 6));
    x.siPresent("TypeFacture", Zone(*f, 30, 1));
    x.siPresent("NoLotFacture", Zone(*f, 21, 3));
    x.siPresent("DateCreationLot", Zone(*f, 24, 6));
  }
  x.fermer("Facture");
  const std::string* p = r.premier(kGroupeRetourPersonnes);
  x.ouvrir("BeneficiaireSoins");
  if (p) {
    x.siPresent("NomUsage", Zone(*p, 108, 25));
    x.siPresent("Prenom", Zone(*p, 133, 15));
    // NIRIndividuel is written only when the number is not blank and the key zone exists.
    const auto num = nonBlanc(Zone(*p, 86, 13)), cle = Zone(*p, 99, 2);
    if (num && cle) {
      x.ouvrir("NIRIndividuel");
      x.siPresent("Num", num);
      x.siPresent("Cle", cle);
      x.fermer("NIRIndividuel");
    }
    x.siPresent("DateNaissance", Zone(*p, 101, 6));
    x.siPresent("RangNaissance", Zone(*p, 107, 1));
  }
  x.fermer("BeneficiaireSoins");
  x.ouvrir("Assure");
  if (p) {
    x.siPresent("NomPatronymique", Zone(*p, 21, 25));
    x.siPresent("NomUsage", Zone(*p, 46, 25));
    x.siPresent("Prenom", Zone(*p, 71, 15));
    x.ouvrir("NIR");
    x.siPresent("Num", Zone(*p, 6, 13));
    x.siPresent("Cle", Zone(*p, 19, 2));
    x.fermer("NIR");
  }
  x.fermer("Assure");
  const std::string* ro = r.premier(kGroupeRetourMontantRO);
  const std::string* rc = r.premier(kGroupeRetourMontantRC);
  // The raw 9 columns, 8 digits and their sign, are written as they stand, but only when they
  // parse as an amount.
  const auto mro = Montant(ro), mrc = Montant(rc);
  x.ouvrir("MontantsPayes");
  if (mro) x.siPresent("MontantRO", z(ro, 15, 9));
  if (mrc) x.siPresent("MontantRC", z(rc, 15, 9));
  // Example: RO -1250 and RC 300 give -950, written as MontantGlobal "00000950N". It is written
  // only for a complementary report with at least one amount.
  const int64_t somme = mro.value_or(0) + mrc.value_or(0);
  if (d.complementaire && (mro || mrc))
    x.element("MontantGlobal",
              plat::formater("%08lld%c", static_cast<long long>(somme < 0 ? -somme : somme),
                             somme < 0 ? 'N' : 'P'));
  x.fermer("MontantsPayes");
  // A return whose amounts sum to zero, or that has none, gets no transfer block even when it has
  // a transfer record.
  if (virement && somme != 0) {
    x.ouvrir("VirementBancaire");
    // Without a practitioner transfer, or on a CS or OC return, the label is columns 12-75.
    // Otherwise it is columns 44-75, skipped when blank, and the payer becomes columns 12-43
    // instead of the AMC code at 76-85.
    if (!virementPS || csOuOc)
      x.siPresent("LibelleVirement", Zone(*virement, 12, 64));
    else
      x.siPresent("LibelleVirement", nonBlanc(Zone(*virement, 44, 32)));
    x.siPresent("DateJourneeComptable", Zone(*virement, 6, 6));
    const auto payeur =
        virementPS && !csOuOc ? Zone(*virement, 12, 32) : nonBlanc(Zone(*virement, 76, 10));
    if (payeur) x.siPresent("OrganismePayeur", payeur);
    x.fermer("VirementBancaire");
  }
  if (const std::string* c = r.premier(kGroupeRetourCommentaire)) {
    // The comment text sits in a Commentaire element nested inside an outer Commentaire. The text
    // starts at the seventh byte and holds at most 128 bytes; a record of 6 bytes or fewer gives
    // an empty element.
    x.texte() += "<Commentaire>\r\n";
    x.element("Commentaire", SansBlancsFinaux(c->size() > 6 ? c->substr(6, 128) : ""));
    x.texte() += "</Commentaire>\r\n";
  }
  bool rejets = false;
  for (const auto& [id, e] : r.enregs) {
    if (id != kGroupeRetourRejet) continue;
    // ListeRejet is opened at the first rejection record and closed only if it was opened, so no
    // empty list is written.
    if (!rejets) x.ouvrir("ListeRejet");
    rejets = true;
    x.ouvrir("Rejet");
    x.siPresent("PartConcernee", Zone(e, 97, 1));
    x.siPresent("CodeRejet", Zone(e, 6, 10));
    x.siPresent("LibelleRejet", Zone(e, 16, 80));
    const auto niveau = Zone(e, 96, 1);
    x.siPresent("NiveauRejet", niveau);
    // Only line-level rejections ("L") carry the service detail. A care date of all zeros is left
    // out.
    if (niveau == "L") {
      x.ouvrir("DetailPrestationRejet");
      x.siPresent("NaturePrestation", Zone(e, 98, 1));
      if (const auto date = Zone(e, 103, 6); date && *date != "000000")
        x.siPresent("DateSoins", date);
      x.siPresent("NoExecutant", Zone(e, 109, 9));
      x.fermer("DetailPrestationRejet");
    }
    x.fermer("Rejet");
  }
  if (rejets) x.fermer("ListeRejet");
  x.fermer("RSP");
}

}  // namespace

// ---- The document ---------------------------------------------------------------------------

std::string XmlRapport(const DonneesRapport& d) {
  // Built in Windows-1252 and converted to UTF-8 only at the end, matching the encoding the prolog
  // declares.
  Ecrivain x;
  const std::string_view t = d.facture;
  x.texte() += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
  x.texte() += "<RapportReclamation version=\"" + std::string(kVersionRapport) + "\" xmlns=\"" +
               std::string(kEspaceNomsRapport) + "\">\r\n";
  x.ouvrir("Description");
  // Four zeros are appended to d.dateCreation.
  x.element("DateCreation", d.dateCreation + "0000");
  x.element("IdentifiantRapport", d.identifiant);
  x.element("Type", d.type);
  x.element("Objet", d.objet);
  x.element("PartConcernee", d.partConcernee);
  x.element("Telephone", d.telephone);
  x.element("Mail", d.mail);
  x.fermer("Description");

  x.ouvrir("IdentifiantPS");
  x.element("NoFacturation", d.noFacturation);
  const auto id13 = Champ(t, kGroupeProfessionnel, 13), id14 = Champ(t, kGroupeProfessionnel, 14);
  // Fields 13 and 14 of the professional group are joined and trimmed. The element is skipped when
  // both are absent or blank.
  x.siNonVide("IdentifiantNational", SansBlancsFinaux(id13.value_or("") + id14.value_or("")));
  x.siPresent("CodeSpecialite", Champ(t, kGroupeProfessionnel, 6));
  x.fermer("IdentifiantPS");

  x.ouvrir("OrganismeAMO");
  x.element("CodeOrganisme", d.codeOrganisme);
  x.fermer("OrganismeAMO");

  // GroupeExiste must return exactly 1 for the complementary organism to be written.
  if (d.complementaire && GroupeExiste(t, kGroupeAMC, 1) == 1) {
    x.ouvrir("OrganismeComplementaire");
    x.siPresent("NoOrganisme", Champ(t, kGroupeAMC, 2));
    x.siPresent("NoOperateurReglementAMC", Champ(t, kGroupeReglementAMC, 1));
    x.siPresent("ContexteConventionnelAMC", Champ(t, kGroupeReglementAMC, 2));
    x.siPresent("TypeContrat", Champ(t, kGroupeAMC, 1));
    x.fermer("OrganismeComplementaire");
  }

  x.ouvrir("Facture");
  x.element("NoFacture", d.noFacture);
  x.element("Date", d.dateFacture);
  if (d.eclatement) x.element("TopEclatementPS", "E");
  // Lot numbers are written only when d.dossierLots is set, and the DRE ones only for a
  // complementary report.
  if (d.dossierLots) {
    x.siNonVide("NoLotFSE", d.lotFSE);
    if (d.complementaire) x.siNonVide("NoLotDRE", d.lotDRE);
    x.siNonVide("DateCreationLotFSE", d.dateLotFSE);
    if (d.complementaire) x.siNonVide("DateCreationLotDRE", d.dateLotDRE);
  }
  x.fermer("Facture");

  x.ouvrir("Assure");
  x.element("NomUsage", d.assureNom);
  x.element("Prenom", d.assurePrenom);
  x.ouvrir("NIR");
  // The insured's number and key, as the invoice buffer holds them (the
  // same fields the closing gives back as Assure/Numero and Assure/Cle).
  x.siPresent("Num", Champ(t, kGroupeBeneficiaire, kChampNIRAssure));
  x.siPresent("Cle", Champ(t, kGroupeBeneficiaire, kChampCleNIRAssure));
  x.fermer("NIR");
  x.fermer("Assure");

  x.ouvrir("BeneficiaireSoins");
  x.element("NomUsage", d.benefNom);
  x.element("Prenom", d.benefPrenom);
  const auto nirI = Champ(t, kGroupeNIRIndividuel, 1), cleI = Champ(t, kGroupeNIRIndividuel, 2);
  if (nirI) {
    x.ouvrir("NIRIndividuel");
    x.siPresent("Num", nirI);
    x.siPresent("Cle", cleI);
    x.fermer("NIRIndividuel");
  }
  x.siPresent("DateNaissance", Champ(t, kGroupeBeneficiaire, 4));
  x.siPresent("RangNaissance", Champ(t, kGroupeBeneficiaire, 5));
  x.fermer("BeneficiaireSoins");

  x.ouvrir("LogicielPS");
  x.element("NomEditeur", kEditeurRapport);
  x.element("NomLogiciel", d.nomLogiciel);
  x.element("VersionLogiciel", d.versionLogiciel);
  x.element("NoAgrementLogiciel", d.agrement);
  x.fermer("LogicielPS");

  // The closing group's field 2 is the global amount, field 3 the RO part and field 6 the RC part.
  const auto global = Champ(t, kGroupeCloture, 2), ro = Champ(t, kGroupeCloture, 3),
             rc = Champ(t, kGroupeCloture, 6);
  x.ouvrir("MontantsPSDemandes");
  x.element("MontantRO", ro.value_or("0"));
  if (d.complementaire) {
    x.siPresent("MontantRC", rc);
    // Derived through Entier, so a non-numeric field counts as 0. Example: global "15000", RO
    // "10500" and RC "3000" give "1500"; the result can be negative.
    x.element("MontantAssure", std::to_string(Entier(global) - Entier(ro) - Entier(rc)));
  }
  x.element("MontantGlobal", global.value_or("0"));
  x.fermer("MontantsPSDemandes");

  // Group 1310 field 1 is 1: the transfer's label names the practitioner.
  const bool virementPS = Champ(t, kGroupeCouverture, 1).value_or("") == "1";
  x.ouvrir("ListeRSP");
  for (const Retour& r : Retours(d.retours)) {
    // Without the complementary part, any return that carries an RC amount record is left out of
    // ListeRSP.
    if (!d.complementaire && r.premier(kGroupeRetourMontantRC)) continue;
    Rsp(x, r, d, virementPS);
  }
  x.fermer("ListeRSP");
  // The root closes without a trailing CR LF.
  x.texte() += "</RapportReclamation>";
  return plat::cp1252VersUtf8(x.texte());
}

// Any type other than rejected or in progress reads as an anomaly, and any part other than "GU" or
// "RO" reads as the AMC part. Example: (kTypeRejete, "RO") gives "Rejet sur part AMO".
std::string DescriptionRapport(std::string_view type, std::string_view partConcernee) {
  std::string s(type == kTypeRejete    ? "Rejet sur "
                : type == kTypeEnCours ? "Pas de réponse (en cours) sur "_w
                                       : "Anomalie sur ");
  s += partConcernee == "GU" ? "gestion unique" : partConcernee == "RO" ? "part AMO" : "part AMC";
  return s;
}

}  // namespace qv
