// extrait_vitale.cc - the lines of the Vitale card extract and its printing.
#include "history/extrait_vitale.h"

#include "cards/image_vitale.h"
#include "cards/images.h"
#include "core/config.h"
#include "core/impression.h"
#include "exchange/erreurs.h"
#include "history/sortie_documents.h"
#include "invoicing/tables.h"
#include "logs/journal.h"
#include "logs/marqueurs.h"
#include "platform/fichiers.h"
#include "platform/ui.h"

namespace qv {

namespace {

// Used as the caption of both error boxes and as the title of every journal entry that
// ImprimerExtraitVitale writes.
constexpr std::string_view kTitreExtrait = "Edition Attestation CV";
constexpr std::string_view kSecu = "N° de sécurité sociale"_w;
constexpr std::string_view kNes = "né(s) le"_w;
constexpr std::string_view kPasDeFin = "pas de fin";
constexpr std::string_view kPasDePeriode = "   pas de période"_w;
constexpr std::string_view kAssureBenef = "Assuré et bénéficiaire(s)"_w;
constexpr std::string_view kAldExo = "ALD - exonérations"_w;
constexpr std::string_view kSectionBenefAccent = "Bénéficiaire_%d"_w;

// Builds a three-byte tab: the marker byte, the tab code, then the byte 32 + 2 × colonne. So
// Tab(30) ends in byte 92, Tab(50) in 132 and Tab(60) in 152, the only three columns the extract
// uses.
std::string Tab(int colonne) {
  std::string s;
  s += static_cast<char>(kOctetMarqueur);
  s += static_cast<char>(marqueur::kTab);
  s += static_cast<char>(32 + 2 * colonne);
  return s;
}

// Left-pads with '0' up to n characters and leaves longer values whole: Zeros("5", 3) gives "005",
// while Zeros("1234", 3) stays "1234".
std::string Zeros(std::string v, std::size_t n) {
  if (v.size() < n) v.insert(0, n - v.size(), '0');
  return v;
}

// A section or key missing from the patient file reads as an empty string, so every later test
// treats absent and empty alike.
std::string Valeur(const plat::DocumentProfil& p, const std::string& section,
                   std::string_view cle) {
  const std::string* v = p.valeur(section, cle);
  return v != nullptr ? *v : std::string();
}

}  // namespace

std::vector<std::string> LignesExtraitVitale(std::string_view carte,
                                             const plat::DocumentProfil& patient,
                                             std::string_view jour) {
  std::vector<std::string> l;
  // An eight-character YYYYMMDD day is shown as DD/MM/YY, so "20240305" becomes "05/03/24"; a day
  // of any other length is printed exactly as given.
  const std::string date = jour.size() == 8 ? std::string(jour.substr(6, 2)) + "/" +
                                                  std::string(jour.substr(4, 2)) + "/" +
                                                  std::string(jour.substr(2, 2))
                                            : std::string(jour);
  l.push_back("EXTRAIT DE CARTE VITALE" + Tab(50) + date);
  const std::vector<Beneficiaire> benefs = BeneficiairesCarte(carte);
  // The title names the first beneficiary whose quality is empty or "00". When none matches, no
  // name line is written and the blank line follows the heading directly.
  for (const Beneficiaire& b : benefs)
    if (b.qualite.empty() || b.qualite == "00") {
      l.push_back(b.nom + " " + b.prenom);
      break;
    }
  l.push_back("");
  // The insured: group 4 holds fields 7 to 13 of the card's group 101.
  std::string nir, cle, regime, caisse, centre, gestion;
  // Only the first group with ident 4 is read. Without one, every field stays empty and the fund
  // line prints as "00 000 0000" with a blank number, key and management code.
  for (const GroupeLu& g : LireGroupes(carte)) {
    if (g.ident != 4) continue;
    nir = TexteChamp(carte, g, 2);
    cle = TexteChamp(carte, g, 3);
    regime = TexteChamp(carte, g, 4);
    caisse = TexteChamp(carte, g, 5);
    centre = TexteChamp(carte, g, 6);
    gestion = TexteChamp(carte, g, 7);
    break;
  }
  l.push_back("Organisme d'affiliation" + Tab(30) + std::string(kSecu) + Tab(60) + "Code gestion");
  l.push_back(Zeros(regime, 2) + " " + Zeros(caisse, 3) + " " + Zeros(centre, 4) + Tab(30) + nir +
              " " + cle + Tab(60) + gestion);
  std::string nomRegime;
  // The regime's name gets its own line only when the "Regimes" table knows the zero-padded code;
  // otherwise the line is left out.
  if (ChercherTable("Regimes", Zeros(regime, 2), 1, &nomRegime)) l.push_back(nomRegime);
  l.push_back("");
  l.push_back(std::string(kAssureBenef) + Tab(30) + std::string(kNes) + Tab(50) +
              std::string(kAldExo));
  // rang counts beneficiaries from 1 in card order and picks the matching Beneficiaire_N section
  // of the patient file. The accented spelling is tried first, and the plain one is used when that
  // section does not exist.
  int rang = 0;
  for (const Beneficiaire& b : benefs) {
    ++rang;
    std::string qualite;
    // A quality code that the "Qualite" table does not know is printed as the raw code inside the
    // parentheses.
    if (!ChercherTable("Qualite", b.qualite, 1, &qualite)) qualite = b.qualite;
    std::string section = plat::formater(std::string(kSectionBenefAccent).c_str(), rang);
    if (!patient.sectionExiste(section)) section = plat::formater("Beneficiaire_%d", rang);
    const std::string couverture = Valeur(patient, section, "Code_couverture");
    std::string ald;
    // A coverage code starting with '1', '2' or '3' gets the "ALD - " prefix; an empty code prints
    // nothing after the tab.
    if (!couverture.empty() &&
        (couverture[0] == '1' || couverture[0] == '2' || couverture[0] == '3'))
      ald = "ALD - ";
    l.push_back(b.nom + " " + b.prenom + " (" + qualite + ")" + Tab(30) + b.dateNaissance + " " +
                b.rangNaissance + Tab(50) + ald + couverture);
    const std::string p1 = Valeur(patient, section, "Periode_AMO_1");
    const std::string p2 = Valeur(patient, section, "Periode_AMO_2");
    // With no AMO start date the line says there is no period. A start without an end prints
    // "start - pas de fin".
    l.push_back(Tab(50) + (p1.empty() ? std::string(kPasDePeriode)
                                      : p1 + " - " + (p2.empty() ? std::string(kPasDeFin) : p2)));
    const std::string mutuelle = Valeur(patient, section, "Code_mutuelle");
    const std::string c1 = Valeur(patient, section, "Periode_AMC_1");
    // The CMU-C line is added only for these two mutual codes, and only when the AMC start exists.
    // A missing AMC end leaves "start - " at the end of the line.
    if ((mutuelle == "99999997" || mutuelle == "88888888") && !c1.empty())
      l.push_back(Tab(50) + "CMU-C " + c1 + " - " + Valeur(patient, section, "Periode_AMC_2"));
  }
  return l;
}

void ImprimerExtraitVitale() {
  std::string octets;
  plat::DocumentProfil patient;
  // An unreadable Patient.par leaves an empty profile, so the extract still prints from the card
  // alone, with no periods and no coverage codes.
  if (plat::lireFichier(CheminInterface("Patient.par"), &octets))
    patient = plat::DocumentProfil::analyser(octets);
  const std::vector<std::string> lignes =
      LignesExtraitVitale(g_cartes.carteVitale.octets, patient, DateDuJour());
  DocumentPDF d;
  bool coupe = false;
  // The PDF build takes coupe by pointer, and its value is handed on to SortirDocument. A failed
  // build is reported as an allocation error and nothing is output.
  if (!DocumentTextePDF(lignes, FormeTexte::Normale, &d, &coupe)) {
    SSV_Err_MessageBox('P', kSansNumero, "Erreur d'allocation", kTitreExtrait,
                       plat::MB_OK | plat::MB_ICONERROR);
    return;
  }
  // A failed output is both journaled and shown to the user; on success, the journal records the
  // path that SortirDocument returns.
  const IssueImpression i = SortirDocument(&d, g_impression.enreg, coupe);
  if (!i.ok) {
    EcrireJournal("Document non imprimé"_w, kTitreExtrait, i.err);
    SSV_Err_MessageBox('P', kSansNumero, plat::chaine("Impression impossible : "_w) + i.err,
                       kTitreExtrait, plat::MB_OK | plat::MB_ICONERROR);
    return;
  }
  EcrireJournal("Document imprimé"_w, kTitreExtrait, i.chemin);
}

}  // namespace qv
