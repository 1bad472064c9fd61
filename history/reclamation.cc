// reclamation.cc - the claim report (command 983).
//
// Map: names, numbers and addresses; the ".rpk"; the hand-over; the claim's
// steps (checks, form, delays, confirmation, build); the command.
#include "history/reclamation.h"

#include <algorithm>
#include <optional>
#include <set>

#include "cards/images.h"
#include "cards/insc.h"
#include "core/config.h"
#include "core/facade.h"
#include "core/impression.h"
#include "core/interaction.h"
#include "core/reglages.h"
#include "core/version.h"
#include "dialogs/controleur.h"
#include "dialogs/dialogue.h"
#include "exchange/erreurs.h"
#include "history/reclamation_xml.h"
#include "invoicing/etats.h"
#include "invoicing/instantane.h"
#include "invoicing/noms_dossier.h"
#include "invoicing/tables.h"
#include "invoicing/verrou.h"
#include "logs/journal.h"
#include "logs/trace.h"
#include "platform/fichiers.h"
#include "platform/horloge.h"
#include "platform/profil.h"
#include "platform/ui.h"
#include "teletrans/chiffrement.h"
#include "teletrans/commun.h"
#include "teletrans/kit.h"

namespace qv {

namespace {

// Shows an OK-only error box; every refusal in the claim's steps is reported through it.
void Erreur(std::string_view message, std::string_view titre) {
  SSV_Err_MessageBox('P', kSansNumero, message, titre, plat::MB_OK | plat::MB_ICONERROR);
}

// A text field of the print record: up to its NUL, never past its width.
template <std::size_t N>
std::string Texte(const char (&champ)[N]) {
  // A field filled to its full width with no NUL gives all N characters.
  const char* fin = std::find(champ, champ + N, '\0');
  return std::string(champ, fin);
}

// Letters and digits only: these become part of file names.
std::string PartieDeNom(std::string_view s, std::size_t n) {
  // Keeps ASCII letters and digits in order and stops at n: ("12 34-5", 3) gives "123".
  std::string r;
  for (char c : s)
    if (((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) &&
        r.size() < n)
      r += c;
  return r;
}

bool EditionDeTest() {
  // Uses the agreement number from the settings, or the variant's own when that is unset; a number
  // beginning with "TEST" makes the address prefix and the kit type the test ones.
  std::string a = Lire(kNumeroAgrement);
  if (a.empty()) a = std::string(ChaineVariante(1));
  return a.rfind("TEST", 0) == 0;
}

// Days since 1970-01-01 of a civil date.
int64_t Jours(int a, int m, int j) {
  // Counts years from March, so the leap day ends the year; Jours(1970,1,1) gives 0 and
  // Jours(1970,1,2) gives 1.
  a -= m <= 2;
  // Uses floor division for years before 0, so the 400-year cycles of 146097 days stay aligned.
  const int64_t ere = (a >= 0 ? a : a - 399) / 400;
  const int64_t ae = a - ere * 400;
  const int64_t ja = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + j - 1;
  const int64_t je = ae * 365 + ae / 4 - ae / 100 + ja;
  return ere * 146097 + je - 719468;
}

// Minutes of "YYYYMMDDhhmm" (or "YYYYMMDD"); nullopt when not a date.
std::optional<int64_t> Minutes(std::string_view s) {
  // Accepts exactly 8 characters, or at least 12 whose first 12 are digits; lengths 9 to 11 are
  // refused.
  if ((s.size() != 8 && s.size() < 12) ||
      !plat::queDesChiffres(s.substr(0, std::min<std::size_t>(s.size(), 12))))
    return std::nullopt;
  const auto n = [&s](std::size_t p, std::size_t l) {
    return std::stoi(std::string(s.substr(p, l)));
  };
  int64_t m = Jours(n(0, 4), n(4, 2), n(6, 2)) * 1440;
  // Hours and minutes are added only for the long form: "197001020130" gives 1440 + 90 = 1530.
  if (s.size() >= 12) m += n(8, 2) * 60 + n(10, 2);
  return m;
}

// "DD/MM/YY" (or DD/MM/YYYY) as YYYYMMDD; "" when empty or unreadable.
std::string DateRapport(std::string_view s) {
  // The year is everything after the second slash: "05/03/24" gives "20240305", "05/03/99" gives
  // "19990305", and a three-digit year gives "".
  if (s.size() < 8 || s[2] != '/' || s[5] != '/') return {};
  const std::string j(s.substr(0, 2)), m(s.substr(3, 2)), a(s.substr(6));
  if (!plat::queDesChiffres(j) || !plat::queDesChiffres(m) || !plat::queDesChiffres(a)) return {};
  if (a.size() == 2) return (std::stoi(a) < 50 ? "20" : "19") + a + m + j;
  return a.size() == 4 ? a + m + j : std::string();
}

// Now, with Date_du_jour applied: minutes.
int64_t Maintenant() {
  const plat::DateHeure h = plat::horloge().maintenant();
  // An unreadable date counts as day 0, so only the clock's hour and minute remain.
  return Minutes(DateDuJour()).value_or(0) + h.heure * 60 + h.minute;
}

}  // namespace

// ---- Names, numbers and addresses -----------------------------------------------------------

std::vector<int> NumerosRapportsPresents(const std::string& dossier) {
  std::vector<int> n;
  // The last five characters before the first '.' are the report number:
  // "…-RR-2024030512000000042.rpk" gives 42. Names with a shorter base or a non-digit end are
  // skipped.
  for (const std::string& nom : plat::listerFichiers(dossier, "*-RR-*")) {
    const std::size_t point = nom.find('.');
    const std::string base = nom.substr(0, point);
    if (base.size() < 5) continue;
    const std::string chiffres = base.substr(base.size() - 5);
    if (plat::queDesChiffres(chiffres)) n.push_back(std::stoi(chiffres));
  }
  return n;
}

bool TirerNumeroRapport(const std::string& dossier, std::string* numero, std::string* err) {
  if (!plat::creerDossier(dossier, true, err)) return false;
  // Two workstations sharing the folder never draw the same number.
  if (!VerrouillerDossier(dossier, err)) return false;
  // Releases the folder lock on every return below, on success or failure.
  struct Liberer {
    const std::string& d;
    ~Liberer() { DeverrouillerDossier(d); }
  } liberer{dossier};
  const std::string compteur = CheminDansDossier(dossier, kCompteurRapports);
  const std::vector<int> presents = NumerosRapportsPresents(dossier);
  int dernier = 0;
  std::string octets;
  plat::DocumentProfil doc;
  // With no counter file, the count starts from 0 and the document is empty; the write below then
  // creates the file.
  if (plat::existeFichier(compteur)) {
    if (!plat::lireFichier(compteur, &octets, err)) return false;
    doc = plat::DocumentProfil::analyser(octets);
    const std::string* v = doc.valeur(kNumeroRapport.section, kNumeroRapport.cle);
    // A value of one to five digits is the last number drawn.
    if (v && !v->empty() && v->size() <= 5 && plat::queDesChiffres(*v)) {
      dernier = std::stoi(*v);
    } else {
      // An unreadable counter: taken up again after the highest report present.
      dernier = presents.empty() ? 0 : *std::max_element(presents.begin(), presents.end());
      EcrireJournal("Compteur de rapports illisible"_w, compteur, std::to_string(dernier));
    }
  }
  const std::set<int> pris(presents.begin(), presents.end());
  int n = dernier;
  // Steps on from the last number, wrapping to 1 after kNumeroRapportMax and skipping the numbers
  // of reports present; after kNumeroRapportMax tries, every number is taken and the draw fails.
  for (int essais = 0;; ++essais) {
    if (essais == kNumeroRapportMax) {
      *err = plat::chaine("Aucun numéro de rapport libre dans "_w) + dossier;
      return false;
    }
    n = n >= kNumeroRapportMax ? 1 : n + 1;
    if (!pris.count(n)) break;
  }
  *numero = plat::formater("%05d", n);
  if (!doc.ecrire(kNumeroRapport.section, kNumeroRapport.cle, *numero, err)) return false;
  // The counter is written while the lock is still held, so the next draw starts after this
  // number.
  return plat::remplacerFichier(compteur, doc.serialiser(), err);
}

std::string SujetRapport(std::string_view nom) {
  // Takes the prefix up to the first '-' and the tail after the last '-' without its extension:
  // "123456781-RR-2024030512000000042.rpk" gives "RR140700/123456781/2024030512000000042".
  const std::size_t premier = nom.find('-'), dernier = nom.rfind('-');
  std::string fin(dernier == std::string_view::npos ? nom : nom.substr(dernier + 1));
  fin = fin.substr(0, fin.find('.'));
  return "RR140700/" + std::string(nom.substr(0, premier)) + "/" + fin;
}

std::string AdresseCESI() {
  // The configured address wins; otherwise it is built from the test or live prefix, the first two
  // letters or digits of the region, "@" and the network domain.
  std::string a = Lire(kAdresseCESI);
  if (a.empty())
    a = (EditionDeTest() ? "cesitest" : "cesi") + PartieDeNom(Lire(kPSRegion), 2) + "@" +
        Lire(kDomaineReseau);
  return a;
}

std::string IdentiteChiffrementCESI() {
  const std::string a = Lire(kAdresseChiffrementCESI);
  // The encryption identity defaults to the sending address.
  return a.empty() ? AdresseCESI() : a;
}

// ---- The ".rpk" -------------------------------------------------------------------------------

int ProduireRpk(const std::string& xml, const std::string& base, const std::string& certificat,
                std::string* err) {
  // Made aside: a name that is not ".rpk" until it is a finished CMS file.
  const std::string gz = base + ".rpz~", cms = base + ".rpc~", rpk = base + ".rpk";
  // Removes both temporary files; it is called on every exit once the compressed copy may exist.
  const auto nettoyer = [&] {
    (void)plat::supprimerFichier(gz);
    (void)plat::supprimerFichier(cms);
  };
  std::string clair, compresse;
  // Returns 0 on success and 1 for a read, compression, write or rename failure with *err set; any
  // other value is ChiffrerFichier's own code.
  if (!plat::lireFichier(xml, &clair, err)) return 1;
  if (!CompresserGzip(clair, &compresse)) {
    *err = "gzip";
    return 1;
  }
  if (!plat::remplacerFichier(gz, compresse, err)) {
    nettoyer();
    return 1;
  }
  const int code = ChiffrerFichier(gz, cms, certificat, err);
  if (code != 0) {
    nettoyer();
    return code;
  }
  // Only a complete encrypted file ever takes the ".rpk" name that RemettreRapportsAuKit collects.
  if (!plat::renommerFichier(cms, rpk, true, err)) {
    nettoyer();
    return 1;
  }
  nettoyer();
  return 0;
}

// ---- The hand-over ----------------------------------------------------------------------------

int RemettreRapportsAuKit() {
  // Returns 2 when no ".rpk" is waiting and 1 when the kit's file cannot be written; otherwise it
  // returns DemarrerKit's result.
  const std::string dossier = RepertoireTravail("Rapports");
  std::vector<std::string> noms = plat::listerFichiers(dossier, "*.rpk");
  // Sorting hands the files over in name order.
  std::sort(noms.begin(), noms.end());
  if (noms.empty()) return 2;
  RemiseKit r;
  r.mode = 'e';
  r.dossierEmission = dossier;
  // Type, subject and the other values come from the settings when present; each file gets one
  // entry in each of the five lists, all at the same index.
  const std::string type = Lire(kTypeCESI).empty()
                               ? std::string(EditionDeTest() ? "CESITEST/XML/ZK" : "CESI/XML/ZK")
                               : Lire(kTypeCESI);
  for (const std::string& nom : noms) {
    const std::string sujet =
        Lire(kSMTPSubjectCESI).empty() ? SujetRapport(nom) : Lire(kSMTPSubjectCESI);
    r.fichiers.push_back(nom);
    r.adresses.push_back(AdresseCESI());
    r.types.push_back(type);
    r.applications.push_back(Lire(kApplicationCESI));
    r.sujets.push_back(sujet);
    // The subject is kept with the report's descriptor.
    const std::string base = nom.substr(0, nom.size() - 4);
    const std::string hir = CheminDansDossier(dossier, base + ".hir");
    if (plat::existeFichier(hir) && base.size() >= 5)
      EcrireDescripteur(hir, base.substr(base.size() - 5), {{"Identification", sujet}});
  }
  std::string liste;
  for (const std::string& n : r.fichiers) liste += (liste.empty() ? "" : "+") + n;
  EcrireJournalEtendu("Fichiers rapports à envoyer"_w, liste);
  std::string e;
  if (!EcrireRemiseKit(FichierReglagesKit(CheminKit()), r, &e)) {
    EcrireJournal("Fichier du kit non écrit"_w, e);
    return 1;
  }
  // The kit is started in send mode only after its file lists every pending report.
  return DemarrerKit('e');
}

// ---- The claim's steps ------------------------------------------------------------------------

namespace {

// What the checks found of the invoice.
struct Invoice {
  std::string dossier, numero, hif;
  // The invoice descriptor, read once by ControlerFacture and used again by the later steps.
  plat::DocumentProfil d;
  bool fse = false, dre = false;
  uint8_t etatFSE = kEtatAucun, etatDRE = kEtatAucun;
  std::string facture, retours;  // the snapshot's invoice section and returns
};

// A part counts as transmitted once it is acknowledged, paid, rejected or paid on its
// complementary side.
bool Transmise(uint8_t e) {
  return e == kEtatAcquitte || e == kEtatPaye || e == kEtatRejete || e == kEtatPayeComplementaire;
}
bool PayeOuRejete(uint8_t e) {
  return e == kEtatRejete || e == kEtatPayeComplementaire;
}

// Steps 1 to 3: the invoice of the print record, its snapshot, its
// practitioner, its parts. False when refused (reported).
bool ControlerFacture(Invoice* f) {
  const qv_contexte_facture& r = g_impression.enreg;
  // The invoice number comes from the print record; the record's FSE state must be 1 and the
  // number must not be empty.
  f->numero = NumeroFacture(Texte(r.fse.fact_num));
  if (r.fse.etat != 1 || f->numero.empty()) {
    Erreur(kMessageFSEManquante, kTitreFSEManquante);
    return false;
  }
  f->dossier = RepertoireTravail("FSE");
  std::string ssv;
  // The invoice's snapshot must be readable, because its sections feed the report's XML.
  if (!plat::lireFichier(CheminInstantane(f->dossier, f->numero), &ssv)) {
    Erreur(kMessageSelection, kTitreSelection);
    return false;
  }
  f->hif = CheminDescripteur(f->dossier, f->numero, SorteHistorique::Facture);
  // Refused when the descriptor cannot be read or was made by a practitioner other than the one in
  // the settings.
  if (!LireDescripteur(f->hif, &f->d) ||
      ValeurDescripteur(f->d, f->numero, "NumPS") != Lire(kPSIdentifiant)) {
    Erreur(kMessageAutrePS, kTitreErreurRapport);
    return false;
  }
  f->fse = !ValeurDescripteur(f->d, f->numero, "RegroupFSE").empty();
  f->dre = !ValeurDescripteur(f->d, f->numero, "RegroupDRE").empty();
  f->etatFSE = EtatPartie(f->d, f->numero, Partie::FSE);
  f->etatDRE = EtatPartie(f->d, f->numero, Partie::DRE);
  // Only the parts the invoice has must be transmitted: an FSE-only invoice ignores its DRE state.
  if (f->fse && !Transmise(f->etatFSE)) {
    Erreur(kMessageFSENonTransmise, kTitreErreurRapport);
    return false;
  }
  if (f->dre && !Transmise(f->etatDRE)) {
    Erreur(kMessageDRENonTransmise, kTitreErreurRapport);
    return false;
  }
  std::string_view facture, retours;
  // The invoice section is SSV, or else STS; the RSP returns are optional and stay empty when
  // missing.
  if (!TrouverSectionInstantane(ssv, SectionInstantane::SSV, &facture) &&
      !TrouverSectionInstantane(ssv, SectionInstantane::STS, &facture)) {
    Erreur(kMessageSelection, kTitreSelection);
    return false;
  }
  f->facture.assign(facture);
  if (TrouverSectionInstantane(ssv, SectionInstantane::RSP, &retours)) f->retours.assign(retours);
  return true;
}

// The parts the claim form proposes ticked, from the invoice's state.
void PrecocherParts(const Invoice& f) {
  std::optional<std::string> amo, amc;
  const auto parts = [&](const char* o, const char* c) {
    amo = o;
    amc = c;
  };
  // FSE alone and paid or rejected: AMO is ticked, and AMC only when Remboursement/AMC starts with
  // 'O'. With both parts, the first paid-or-rejected part wins (FSE before DRE), then the first
  // acknowledged one. DRE alone ticks AMC. All other cases leave both unset.
  if (f.fse && !f.dre) {
    if (PayeOuRejete(f.etatFSE)) {
      const std::string* v = f.d.valeur("Remboursement", "AMC");
      parts("O", v && !v->empty() && (*v)[0] == 'O' ? "O" : "N");
    }
  } else if (f.fse && f.dre) {
    if (PayeOuRejete(f.etatFSE))
      parts("O", "N");
    else if (PayeOuRejete(f.etatDRE))
      parts("N", "O");
    else if (f.etatFSE == kEtatAcquitte)
      parts("O", "N");
    else if (f.etatDRE == kEtatAcquitte)
      parts("N", "O");
  } else if (f.dre) {
    parts("N", "O");
  }
  std::string e;
  // A failed write is only signalled; the form then opens with the values already in the settings.
  if (!plat::ecrireClesProfil(
          FichierConfig(), kSectionStandard,
          {{std::string(kAMORapport.cle), amo}, {std::string(kAMCRapport.cle), amc}}, &e))
    SignalerParametreNonEcrit(kSectionStandard, kAMORapport.cle);
}

// The claim form: 1 accepted, 0 cancelled (told), -1 interrupted by
// the capture (the caller answers it).
int FormulaireRapport() {
  SSVDlgBox_Reinitialiser();
  SSVDlgBox_Titre(kTitreFormulaireRapport);
  SSVDlgBox_Taille(290, 170);
  SSVDlgBox_Labels(5);
  SSVDlgBox_Textes(5, kIdTextesRapport);
  SSVDlgBox_Cases(2, kIdCasesRapport);
  const std::pair<std::string_view, std::string> lignes[] = {
      {"Nom :", Lire(kPSNom)},
      {"Prénom :"_w, Lire(kPSPrenom)},
      {"Téléphone :"_w, Lire(kTelephonePSRapport)},
      {"E mail :", Lire(kEmailPSRapport)},
      {"Objet :", Lire(kObjetReclamation)},
  };
  int y = 8;
  // Rows stack from y 8, 16 apart, and the subject row is 46 tall, so the two check boxes land at
  // 118 and 130.
  for (int i = 0; i < 5; ++i) {
    SSVDlgBox_Label(i, lignes[i].first);
    SSVDlgBox_LabelRect(i, 10, y + 2, 60, 10);
    SSVDlgBox_Texte(i, lignes[i].second);
    // The subject is a multi-line field.
    SSVDlgBox_TexteRect(i, 75, y, 200, i == 4 ? 40 : 12, i);
    y += i == 4 ? 46 : 16;
  }
  SSVDlgBox_CaseRect(0, " Réclamation sur la part AMO (FSE)"_w, 10, y, 250, 10, 5);
  SSVDlgBox_Case(0, Lire(kAMORapport) ? 1 : 0);
  SSVDlgBox_CaseRect(1, " Réclamation sur la part AMC (FSE en GU ou DRE)"_w, 10, y + 12, 250, 10,
                     6);
  SSVDlgBox_Case(1, Lire(kAMCRapport) ? 1 : 0);
  if (SSVDlgBox_Executer(kTitreFormulaireRapport) != kDialogueAccepte) {
    // A pending capture error is left for the caller; only a real cancel records the "not sent"
    // notice.
    if (g_interaction.erreurEnAttente) return -1;
    (void)EnregistrerSignalement(kMessageRapportNonEnvoye, kTitreFormulaireRapport,
                                 plat::MB_OK | plat::MB_ICONINFORMATION, true);
    return 0;
  }
  const auto lire = [](int i) {
    std::string v;
    (void)SSVDlgBox_TexteLire(i, &v, kTamponTextes);
    // A settings value holds one line.
    std::replace(v.begin(), v.end(), '\r', ' ');
    std::replace(v.begin(), v.end(), '\n', ' ');
    return v;
  };
  // An empty field is left unset rather than stored as an empty value.
  const auto ouVide = [](std::string v) {
    return v.empty() ? std::optional<std::string>() : std::optional<std::string>(std::move(v));
  };
  std::vector<plat::CleProfil> cles = {
      {std::string(kNomPSRapport.cle), ouVide(lire(0))},
      {std::string(kPrenomPSRapport.cle), ouVide(lire(1))},
      {std::string(kTelephonePSRapport.cle), ouVide(lire(2))},
      {std::string(kEmailPSRapport.cle), ouVide(lire(3))},
      {std::string(kObjetReclamation.cle), ouVide(lire(4))},
      {std::string(kAMORapport.cle), SSVDlgBox_CaseLire(0) ? "O" : "N"},
      {std::string(kAMCRapport.cle), SSVDlgBox_CaseLire(1) ? "O" : "N"},
  };
  std::string e;
  // The settings must be written before returning 1, because the command and the later steps read
  // the parts and the contact data back from them.
  if (!plat::ecrireClesProfil(FichierConfig(), kSectionStandard, cles, &e)) {
    Erreur(e, kTitreFormulaireRapport);
    return 0;
  }
  return 1;
}

// The confirmation, as a dialog the capture can export: true for yes.
bool Confirmer() {
  SSVDlgBox_Reinitialiser();
  SSVDlgBox_Titre(kTitreConfirmer);
  SSVDlgBox_Taille(220, 60);
  SSVDlgBox_Boutons("Oui", "Non");
  SSVDlgBox_Labels(2);
  SSVDlgBox_LabelGenre(0, kIconeQuestion);
  SSVDlgBox_LabelRect(0, 10, 10, 20, 20);
  SSVDlgBox_Label(1, kQuestionTransmettre);
  SSVDlgBox_LabelRect(1, 40, 14, 170, 20);
  // Any other outcome, including an interruption by the capture, counts as no.
  return SSVDlgBox_Executer(kTitreConfirmer) == kDialogueAccepte;
}

// Steps 6 and 7: the seven days of an unanswered part, the opening dates.
// False when refused (reported).
bool ControlerDelais(const Invoice& f, bool amo, bool amc, bool* complementaire) {
  // The DRE part is checked when the invoice has one and AMC is claimed; otherwise the FSE part is
  // checked.
  const bool surDRE = f.dre && amc;
  const uint8_t etat = surDRE ? f.etatDRE : f.etatFSE;
  if (etat == kEtatAcquitte) {
    const auto envoi = Minutes(ValeurDescripteur(f.d, f.numero, surDRE ? "EnvoiDRE" : "EnvoiFSE"));
    // An acknowledged part needs a readable send time at least kDelaiRapportMinutes old; a missing
    // or unreadable send time also refuses.
    if (!envoi || Maintenant() - *envoi < kDelaiRapportMinutes) {
      Erreur(kMessageDelai, kTitreEnvoiImpossible);
      return false;
    }
  }
  const std::string aujourdhui = DateDuJour();
  // Opening dates become YYYYMMDD and are compared as text with today, which works because both
  // have eight digits; an empty date sets no limit.
  const std::string d1 = DateRapport(Lire(kDate1Rapport)), d2 = DateRapport(Lire(kDate2Rapport));
  if (amo && !d1.empty() && aujourdhui < d1) {
    Erreur(kMessageDateAMO, kTitreEnvoiImpossible);
    return false;
  }
  *complementaire = d2.empty() || aujourdhui >= d2;
  if (amc && !*complementaire) {
    Erreur(kMessageDateAMC, kTitreEnvoiImpossible);
    return false;
  }
  return true;
}

// The data of the report's XML, from the invoice, the print record and the form.
DonneesRapport Donnees(const Invoice& f, const std::string& numero, bool amo, bool amc,
                       bool complementaire) {
  const qv_contexte_facture& r = g_impression.enreg;
  DonneesRapport d;
  d.dateCreation = DateDuJour();
  d.identifiant = numero;
  const uint8_t etat = f.dre && amc ? f.etatDRE : f.etatFSE;
  // A rejected part gives kTypeRejete, an acknowledged one kTypeEnCours, and any other state
  // kTypeEnAnomalie.
  d.type = std::string(etat == kEtatRejete     ? kTypeRejete
                       : etat == kEtatAcquitte ? kTypeEnCours
                                               : kTypeEnAnomalie);
  d.objet = Lire(kObjetReclamation);
  // Both parts give "GU", AMO alone "RO", AMC alone "RC".
  d.partConcernee = amo && amc ? "GU" : amo ? "RO" : "RC";
  d.telephone = Lire(kTelephonePSRapport);
  d.mail = Lire(kEmailPSRapport);
  d.complementaire = complementaire;
  d.noFacturation = Texte(r.ps.num);
  d.facture = f.facture;
  d.retours = f.retours;
  d.codeOrganisme = Texte(r.assu.regime) + Texte(r.assu.caisse) + Texte(r.assu.centre);
  d.noFacture = f.numero;
  d.dateFacture = ValeurDescripteur(f.d, f.numero, "Date");
  d.eclatement = f.fse && f.dre;
  const std::string lots = RepertoireTravail("Lots");
  // Batch numbers and dates are filled only when the Lots folder exists; a missing batch or an
  // unreadable batch descriptor gives an empty date.
  d.dossierLots = plat::existeDossier(lots);
  if (d.dossierLots) {
    d.lotFSE = ValeurDescripteur(f.d, f.numero, "DansFSE");
    d.lotDRE = ValeurDescripteur(f.d, f.numero, "DansDRE");
    const auto dateLot = [&lots](const std::string& lot) {
      plat::DocumentProfil l;
      const std::string hil = CheminDescripteur(lots, lot, SorteHistorique::Lot);
      return !lot.empty() && !hil.empty() && LireDescripteur(hil, &l)
                 ? ValeurDescripteur(l, lot, "Date")
                 : std::string();
    };
    d.dateLotFSE = dateLot(d.lotFSE);
    d.dateLotDRE = dateLot(d.lotDRE);
  }
  const std::string qualite = Texte(r.benef.qualite);
  // An empty quality, or one starting with "00", means the beneficiary is the insured, so the
  // beneficiary's names are copied.
  const bool assureLuiMeme = qualite.empty() || qualite.rfind("00", 0) == 0;
  d.benefNom = Texte(r.benef.nom);
  d.benefPrenom = Texte(r.benef.prenom);
  d.assureNom = assureLuiMeme ? d.benefNom : Texte(r.assu.nom);
  d.assurePrenom = assureLuiMeme ? d.benefPrenom : Texte(r.assu.prenom);
  d.nomLogiciel = kNomModule;
  (void)NormaliserNom(&d.nomLogiciel);
  // Keeps the first four characters of the product version; the agreement number is cut to twelve
  // below.
  d.versionLogiciel = std::string(kVersionProduit).substr(0, 4);
  d.agrement = Lire(kNumeroAgrement);
  if (d.agrement.empty()) d.agrement = std::string(ChaineVariante(1));
  d.agrement = d.agrement.substr(0, 12);
  return d;
}

// Steps 8 to 11: number, XML, descriptor, ".rpk". False when it failed
// (reported); the number stays used.
bool ConstruireRapport(const Invoice& f, bool amo, bool amc, bool complementaire) {
  const std::string dossier = RepertoireTravail("Rapports");
  std::string numero, e;
  // The number is drawn and saved first, so any later failure leaves it used.
  if (!TirerNumeroRapport(dossier, &numero, &e)) {
    Erreur(e, kTitreEditionRapport);
    return false;
  }
  const plat::DateHeure h = plat::horloge().maintenant();
  // Eight date digits, then hhmmss: 14:05:09 ends the stamp with "140509", used both in the name
  // and as the descriptor's Date.
  const std::string stamp =
      DateDuJour() + plat::formater("%02d%02d%02d", h.heure, h.minute, h.seconde);
  const std::string base =
      CheminDansDossier(dossier, PartieDeNom(Lire(kPSNumero), 8) + PartieDeNom(Lire(kPSCle), 1) +
                                     "-RR-" + stamp + numero);
  const DonneesRapport d = Donnees(f, numero, amo, amc, complementaire);
  const std::string xml = base + ".xml";
  if (!plat::remplacerFichier(xml, XmlRapport(d), &e)) {
    Erreur(e, kTitreEditionRapport);
    return false;
  }
  plat::DocumentProfil hir;
  // The descriptor keeps the stamp, the invoice and a description, in a section named by the
  // report number.
  if (!hir.ecrire(numero, "Date", stamp, &e) || !hir.ecrire(numero, "Facture", f.numero, &e) ||
      !hir.ecrire(numero, "Info", DescriptionRapport(d.type, d.partConcernee), &e) ||
      !plat::remplacerFichier(base + ".hir", hir.serialiser(), &e)) {
    Erreur(e, kTitreEditionRapport);
    return false;
  }
  // The copy to send: compressed and encrypted for the CESI's identity.
  const std::string identite = IdentiteChiffrementCESI();
  Tracer(plat::chaine("\nAdresse d'émission du rapport : "_w) + identite);
  std::string nom, certificat;
  const std::string certificats = RepertoireTravail("Certificats");
  // The certificate's file name comes from the Certificats table; an empty name, one with a path
  // separator, or one that falls outside the Certificats folder refuses encryption.
  if (!ChercherTable("Certificats", identite, 1, &nom) || nom.empty() ||
      nom.find_first_of("/\\") != std::string::npos ||
      !plat::cheminConfine(certificats, nom, &certificat, &e)) {
    Tracer(plat::chaine("\nErreur chiffrement de fichier : "_w) + "Certificats.tab : " + identite);
    EcrireJournalEtendu(">>> Erreur chiffrement de fichier : ", identite);
    Erreur(kMessageChiffrementImpossible, kTitreChiffrement);
    return false;
  }
  const int code = ProduireRpk(xml, base, certificat, &e);
  // Maps ProduireRpk's codes: first the library's absence, then 1 for its own failures, then any
  // other encryption code; expired and not-yet-valid certificates are named in the trace.
  if (code == kBibliothequeChiffrementAbsente) {
    Tracer("\n" + e);
    Erreur(kMessageBibliothequeChiffrement, kTitreBibliothequeChiffrement);
    return false;
  }
  if (code == 1) {
    Erreur(e, kTitreEditionRapport);
    return false;
  }
  if (code != 0) {
    std::string trace = plat::chaine("\nErreur chiffrement de fichier : "_w) +
                        std::to_string(code) + " avec le certificat " + certificat;
    if (code == kCertificatExpire) trace += plat::chaine(" qui est expiré"_w);
    if (code == kCertificatPasEncoreValide) trace += " qui n'est pas encore valide";
    Tracer(trace);
    EcrireJournalEtendu(">>> Erreur chiffrement de fichier : ", certificat);
    Erreur(code == kCertificatExpire ? kMessageCertificatObsolete : kMessageChiffrementImpossible,
           kTitreChiffrement);
    return false;
  }
  EcrireJournal("Rapport de réclamation"_w, numero, f.numero);
  return true;
}

}  // namespace

// ---- The command ------------------------------------------------------------------------------

bool EditerRapport(bool amo, bool amc) {
  Invoice f;
  bool complementaire = false;
  // The claim without dialogs: no card check, form, confirmation or hand-over. The caller gives
  // the parts, and a failed step stops the chain.
  return ControlerFacture(&f) && ControlerDelais(f, amo, amc, &complementaire) &&
         ConstruireRapport(f, amo, amc, complementaire);
}

void CommandeRapportReclamation(plat::HWND, int) {
  // Without the practitioner card image, no step runs.
  if (!ImageCpsPresente()) {
    AfficherStatut("Il faut avoir lu la carte PS");
    Erreur("Carte CPS non lue", kTitreEditionRapport);
    return;
  }
  AfficherStatut(kStatutEditionRapport);
  Invoice f;
  if (!ControlerFacture(&f)) return;
  PrecocherParts(f);
  // Both 0 and -1 stop here; -1 leaves the pending capture error to the caller.
  const int formulaire = FormulaireRapport();
  if (formulaire != 1) return;
  // The parts are read back from the settings that the form wrote.
  const bool amo = Lire(kAMORapport), amc = Lire(kAMCRapport);
  if (!amo && !amc) {
    Erreur(kMessageAucunePart, kTitreSaisieUtilisateur);
    return;
  }
  bool complementaire = false;
  if (!ControlerDelais(f, amo, amc, &complementaire)) return;
  // The question is asked before the build, but the answer only decides the hand-over afterwards;
  // a pending capture error stops here before any number is drawn.
  const bool transmettre = Confirmer();
  if (g_interaction.erreurEnAttente) return;  // the confirmation waits for the caller
  if (!ConstruireRapport(f, amo, amc, complementaire)) {
    AfficherStatut(kStatutRapportImpossible);
    return;
  }
  AfficherStatut(kStatutRapportEdite);
  if (!transmettre) return;
  AfficherStatut(kStatutTransmissionRapports);
  // 1 means the kit's file was not written, and 3 or 4 are reported as a télétransmission failure;
  // 2 and every other code are reported as transmitted.
  const int remise = RemettreRapportsAuKit();
  if (remise == 1) {
    AfficherStatut(kStatutTransmissionImpossible);
    Erreur("Transmission impossible", "Erreur utilisateur");
  } else if (remise == 3 || remise == 4) {
    AfficherStatut(kStatutTeletransmissionImpossible);
    Erreur("Télétransmission impossible"_w, "Erreur utilisateur");
  } else {
    AfficherStatut(kStatutRapportsTransmis);
  }
}

std::vector<LigneCommande> CommandesReclamation() {
  return {{kCmdRapportReclamation, CommandeRapportReclamation}};
}

}  // namespace qv
