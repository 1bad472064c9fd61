// commandes_documents.cc - the document commands: their status texts, their
// checks, the output and the result letter.
#include "history/commandes_documents.h"

#include "cards/images.h"
#include "core/config.h"
#include "core/facade.h"
#include "core/impression.h"
#include "core/interaction.h"
#include "dispatch/retour.h"
#include "exchange/erreurs.h"
#include "history/documents_texte.h"
#include "history/duplicata.h"
#include "invoicing/archives.h"
#include "invoicing/noms_dossier.h"
#include "logs/journal.h"
#include "platform/fichiers.h"
#include "platform/ui.h"

namespace qv {

namespace {

// The command numbers this file registers in CommandesDocuments; 80, 81, 82 and 982 all reach
// CommandeQuittance.
constexpr int kCmdEditerQuittance = 80;
constexpr int kCmdImprimerQuittance = 81;
constexpr int kCmdEditerBon = 82;
constexpr int kCmdFacturesEnErreur = 83;
constexpr int kCmdDuplicataFSE = 84;
constexpr int kCmdDuplicataDRE = 85;
constexpr int kCmdOrdonnance = 882;
constexpr int kCmdImprimerBon = 982;
constexpr int kCmdDevis = 985;

// What a command says while it runs, when done, and when the record has no
// invoice; the title of its error box; its result letter (0: none).
struct TextesDocument {
  // enCours is shown when the command starts, fait by Terminer, and sansFacture when
  // FacturePresente fails; titre heads every error box and journal line of the command.
  std::string_view enCours, fait, sansFacture, titre;
  char lettre;
};

constexpr std::string_view kFaireFSE = "Il faut avoir élaboré une FSE"_w;
constexpr std::string_view kFaireDRE = "Il faut avoir élaboré une DRE"_w;
constexpr std::string_view kFaireDevis = "Il faut avoir élaboré une simulation FSE"_w;
constexpr std::string_view kQuittanceEditee = "Quittance éditée"_w;
constexpr std::string_view kQuittanceImprimee = "Quittance imprimée"_w;
constexpr std::string_view kBonEdite = "Bon d'examen édité"_w;
constexpr std::string_view kBonImprime = "Bon d'examen imprimé"_w;
constexpr std::string_view kFeuilleImprimee = "Feuille de soins imprimée"_w;
constexpr std::string_view kDemandeImprimee = "Demande de remboursement imprimée"_w;
constexpr std::string_view kDevisImprime = "Devis imprimé"_w;
constexpr std::string_view kOrdonnanceImprimee = "Ordonnance imprimée"_w;
constexpr std::string_view kFacturesImprimees = "Factures imprimées"_w;
constexpr std::string_view kDocumentCoupe =
    "Le document dépasse 99 pages : les pages suivantes ne sont pas imprimées"_w;

// Receipts and vouchers end with 'U', the duplicates and the quote with '%', and the prescription
// with 0, which sends no result letter at all.
const TextesDocument kQuittanceMontree{"Edition de la quittance en cours...", kQuittanceEditee,
                                       kFaireFSE, "Edition Quittance", 'U'};
const TextesDocument kQuittanceImpression{"Impression de la quittance en cours...",
                                          kQuittanceImprimee, kFaireFSE, "Edition Quittance", 'U'};
const TextesDocument kBonMontre{"Edition du bon d'examen en cours...", kBonEdite, kFaireFSE,
                                "Edition du bon d'examen", 'U'};
const TextesDocument kBonImpression{"Impression du bon d'examen en cours...", kBonImprime,
                                    kFaireFSE, "Edition du bon d'examen", 'U'};
const TextesDocument kDuplicataFSE{"Impression feuille de soins en cours...", kFeuilleImprimee,
                                   kFaireFSE, "Impression feuille de soin", '%'};
const TextesDocument kDuplicataDRE{"Impression demande de remboursement en cours...",
                                   kDemandeImprimee, kFaireDRE,
                                   "Impression demande de remboursement", '%'};
const TextesDocument kDevis{"Impression devis en cours...", kDevisImprime, kFaireDevis,
                            "Impression feuille de soin", '%'};
const TextesDocument kOrdonnance{"Impression ordonnance en cours...", kOrdonnanceImprimee,
                                 kFaireFSE, "Impression feuille de soin", 0};

void Erreur(std::string_view message, std::string_view titre) {
  // Every document error goes through the same message box, with 'P' and kSansNumero, as an OK box
  // with the error icon.
  SSV_Err_MessageBox('P', kSansNumero, message, titre, plat::MB_OK | plat::MB_ICONERROR);
}

// The end of a document command: its result letter, unless an error is
// pending (the dispatcher then ends the interaction with "E").
void Terminer(const TextesDocument& t) {
  // The quittance bit is cleared for every document command, including those with no letter; the
  // letter is withheld while an error is pending, so a truncation warning raised by Sortir still
  // lets the dispatcher end with "E".
  g_interaction.modeSsv &= ~kBitQuittance;
  AfficherStatut(t.fait);
  if (t.lettre != 0 && !g_interaction.erreurEnAttente) SSV_Retour(t.lettre, "");
}

// The record holds an invoice, else the command's error.
bool FacturePresente(const TextesDocument& t) {
  // Only fse.etat equal to 1 counts as an invoice; any other value shows the command's sansFacture
  // status and the kManqueFacture box.
  if (g_impression.enreg.fse.etat == 1) return true;
  AfficherStatutErreur(t.sansFacture);
  Erreur(kManqueFacture, t.titre);
  return false;
}

// The output of |d|; a failure reported as the document's error.
bool Sortir(DocumentPDF* d, bool coupe, const qv_contexte_facture& r, std::string_view titre,
            IssueImpression* issue) {
  IssueImpression i = SortirDocument(d, r, coupe);
  // The outcome is copied out before ok is tested, so a caller passing |issue| receives the error
  // text on failure as well as the path on success.
  if (issue != nullptr) *issue = i;
  if (!i.ok) {
    EcrireJournal("Document non imprimé"_w, titre, i.err + " " + d->diagnostics);
    Erreur(plat::chaine("Impression impossible : "_w) + i.err, titre);
    return false;
  }
  EcrireJournal("Document imprimé"_w, titre, i.chemin);
  // A document cut at 99 pages still counts as printed: the warning box is shown but true is
  // returned.
  if (i.coupe) Erreur(kDocumentCoupe, titre);
  return true;
}

bool ImprimerLignes(const std::vector<std::string>& lignes, const qv_contexte_facture& r,
                    std::string_view titre) {
  DocumentPDF d;
  bool coupe = false;
  // Converting the lines to a PDF may itself fail; that failure is boxed with the converter's
  // diagnostics and SortirDocument is never reached.
  if (!DocumentTextePDF(lignes, FormeTexte::Normale, &d, &coupe)) {
    Erreur(plat::chaine("Impression impossible : "_w) + d.diagnostics, titre);
    return false;
  }
  return Sortir(&d, coupe, r, titre, nullptr);
}

void MontrerLignes(const std::vector<std::string>& lignes, std::string_view titre) {
  std::string texte;
  // Each line gets its own newline, so the pane text ends with one; column markers pass through
  // unchanged.
  for (const std::string& l : lignes) texte += l + "\n";
  plat::ui().panneau(kPanneauDocument, titre, texte);
}

// A text document, shown or printed.
void DocumentTexte(const TextesDocument& t, bool imprimer, std::string_view titrePanneau,
                   std::vector<std::string> (*lignes)(const qv_contexte_facture&)) {
  // The running status is set before the invoice check, so on failure the error status from
  // FacturePresente replaces it.
  AfficherStatut(t.enCours);
  if (!FacturePresente(t)) return;
  const qv_contexte_facture& r = g_impression.enreg;
  if (imprimer) {
    // A failed print returns before Terminer: no result letter is sent and kBitQuittance stays
    // set.
    if (!ImprimerLignes(lignes(r), r, t.titre)) return;
  } else {
    MontrerLignes(lignes(r), titrePanneau);
  }
  Terminer(t);
}

constexpr std::string_view kTitreQuittance = "Edition de la quittance";
constexpr std::string_view kTitreBon = "Edition du bon d'examen";

void CommandeQuittance(plat::HWND fenetre, int commande) {
  // A calling program's receipt request chooses its document by parameter.
  if (commande == kCmdEditerQuittance && (g_interaction.modeSsv & kModeAppelant) != 0 &&
      !g_interaction.parametre.empty()) {
    switch (g_interaction.parametre[0]) {
      case 'P':
        return CommandeQuittance(fenetre, kCmdImprimerQuittance);
      case 'B':
        return CommandeQuittance(fenetre, kCmdEditerBon);
      case 'C':
        return CommandeQuittance(fenetre, kCmdImprimerBon);
      default:
        break;
    }
  }
  switch (commande) {
    case kCmdEditerQuittance:
      return DocumentTexte(kQuittanceMontree, false, kTitreQuittance, LignesQuittance);
    case kCmdImprimerQuittance:
      return DocumentTexte(kQuittanceImpression, true, kTitreQuittance, LignesQuittance);
    case kCmdEditerBon:
      return DocumentTexte(kBonMontre, false, kTitreBon, LignesBonExamen);
    default:
      // The default branch serves 982, the voucher printed; any other number routed here would
      // print it too.
      return DocumentTexte(kBonImpression, true, kTitreBon, LignesBonExamen);
  }
}

std::string DossierFactures() {
  // The invoice folder is the working directory named "FSE"; both the duplicates and the error run
  // read from it.
  return RepertoireTravail("FSE");
}

void CommandeDuplicata(plat::HWND, int commande) {
  // Command 85 prints the DRE part and any other number the FSE part; the invoice number is taken
  // from the print record.
  const bool dre = commande == kCmdDuplicataDRE;
  const TextesDocument& t = dre ? kDuplicataDRE : kDuplicataFSE;
  AfficherStatut(t.enCours);
  if (!FacturePresente(t)) return;
  const qv_contexte_facture& r = g_impression.enreg;
  // ImprimerDuplicata reports its own errors, so this command only skips Terminer on failure.
  if (!ImprimerDuplicata(r, DossierFactures(), NumeroFacture(Champ(r.fse.fact_num)),
                         dre ? Partie::DRE : Partie::FSE))
    return;
  Terminer(t);
}

void CommandeDevis(plat::HWND, int) {
  AfficherStatut(kDevis.enCours);
  if (!FacturePresente(kDevis)) return;
  const qv_contexte_facture& r = g_impression.enreg;
  DocumentPDF d;
  bool coupe = false;
  // The quote is built from duplicate pages of kind Devis with the layout for the practitioner's
  // specialty; unlike a duplicate, it settles no descriptor.
  if (!DocumentFormePDF(PagesDuplicata(r, SorteForme::Devis,
                                       LireMiseEnPage(SorteForme::Devis, Champ(r.ps.specialite))),
                        &d, &coupe)) {
    Erreur(plat::chaine("Impression impossible : "_w) + d.diagnostics, kDevis.titre);
    return;
  }
  if (!Sortir(&d, coupe, r, kDevis.titre, nullptr)) return;
  Terminer(kDevis);
}

void CommandeOrdonnance(plat::HWND, int) {
  AfficherStatut(kOrdonnance.enCours);
  if (!FacturePresente(kOrdonnance)) return;
  const qv_contexte_facture& r = g_impression.enreg;
  DocumentPDF d;
  // The prescription page has no truncation flag, so Sortir gets false for coupe; its letter is 0,
  // so Terminer only clears the bit and sets the status.
  if (!DocumentFormePDF(PageOrdonnance(r), &d)) {
    Erreur(plat::chaine("Impression impossible : "_w) + d.diagnostics, kOrdonnance.titre);
    return;
  }
  if (!Sortir(&d, false, r, kOrdonnance.titre, nullptr)) return;
  Terminer(kOrdonnance);
}

// An acknowledgement error recorded: longer than one character, or one
// character other than "0".
bool EnErreur(const std::string* v) {
  // Null, "" and "0" mean no error; "1", "A" or "00" all count as an error.
  return v != nullptr && (v->size() > 1 || (v->size() == 1 && (*v)[0] != '0'));
}

void CommandeFacturesEnErreur(plat::HWND, int) {
  AfficherStatut("Impression factures en cours...");
  // The run needs the CPS card image; without it, nothing is printed.
  if (!ImageCpsPresente()) {
    AfficherStatutErreur("Il faut avoir lu la carte PS");
    Erreur("Carte CPS non lue", "Impression de factures");
    return;
  }
  // The practitioner's invoices: those of its identifier, when it is set.
  const std::string ps = Lire(kPSIdentifiant);
  const std::string dossier = DossierFactures();
  for (const std::string& nom : plat::listerFichiers(dossier, "*.hif")) {
    const std::string numero = NumeroDuNom(nom, SorteHistorique::Facture);
    // Only names that yield a valid invoice number are kept, and a file that cannot be read is
    // skipped without any message.
    if (!NumeroFactureValide(numero)) continue;
    std::string octets;
    if (!plat::lireFichier(CheminDansDossier(dossier, nom), &octets)) continue;
    const plat::DocumentProfil d = plat::DocumentProfil::analyser(octets);
    const std::string* numPS = d.valeur(numero, "NumPS");
    if (!ps.empty() && (numPS == nullptr || *numPS != ps)) continue;
    const bool fse = EnErreur(d.valeur(numero, "ErreurFSE"));
    const bool dre = EnErreur(d.valeur(numero, "ErreurDRE"));
    // An invoice is printed only when its FSE error, its DRE error or both are set; each flagged
    // part prints in turn.
    if (!fse && !dre) continue;
    // Each invoice prints from its own stored data, never from the record
    // left by the one before.
    qv_contexte_facture r{};
    std::string err;
    // A load failure is logged with its reason and boxed, and the run goes on to the next file.
    if (!ChargerDonneesFacture(dossier, numero, &r, &err)) {
      EcrireJournal("Données d'impression illisibles"_w, numero, err);
      Erreur(kManqueFacture, "Impression de factures");
      continue;
    }
    // Results are discarded because ImprimerDuplicata has already boxed any failure; the run ends
    // with the status only, sending no letter and leaving kBitQuittance untouched.
    if (fse) (void)ImprimerDuplicata(r, dossier, numero, Partie::FSE);
    if (dre) (void)ImprimerDuplicata(r, dossier, numero, Partie::DRE);
  }
  AfficherStatut(kFacturesImprimees);
}

}  // namespace

bool ChargerDonneesFacture(std::string_view dossier, std::string_view numero,
                           qv_contexte_facture* r, std::string* err) {
  // The number is checked before it is used to build a file name.
  if (!NumeroFactureValide(numero)) {
    *err = "numéro de facture invalide"_w;
    return false;
  }
  // For numero N the loose file is "File" + N + ".inf" in |dossier|.
  const std::string nom = "File" + std::string(numero) + ".inf";
  const std::string chemin = CheminDansDossier(dossier, nom);
  // When the loose file exists its result is final, even on failure; the archives are read only
  // when it is absent.
  if (plat::existeFichier(chemin)) return LireDonneesImpression(chemin, r, err);
  std::string octets;
  if (!LireFichierArchive(dossier, nom, "", &octets, err)) {
    // An archive search that fails without a reason reports the file name followed by " absent".
    if (err->empty()) *err = nom + " absent";
    return false;
  }
  return AnalyserDonneesImpression(octets, r, err);
}

bool ImprimerDuplicata(const qv_contexte_facture& r, std::string_view dossier,
                       std::string_view numero, Partie p, IssueImpression* issue) {
  const bool dre = p == Partie::DRE;
  const TextesDocument& t = dre ? kDuplicataDRE : kDuplicataFSE;
  // An empty descriptor path and an unreadable descriptor both give kManqueFacture.
  const std::string descripteur = TrouverDescripteurFacture(dossier, numero);
  std::string octets;
  if (descripteur.empty() || !plat::lireFichier(descripteur, &octets)) {
    Erreur(kManqueFacture, t.titre);
    return false;
  }
  const plat::DocumentProfil d = plat::DocumentProfil::analyser(octets);
  // The Regroup entry for the part, under the invoice's section, must be present and non-empty;
  // otherwise the part-specific missing message is shown.
  const std::string* regroup = d.valeur(numero, dre ? "RegroupDRE" : "RegroupFSE");
  if (regroup == nullptr || regroup->empty()) {
    Erreur(dre ? kManqueDRE : kManqueFSE, t.titre);
    return false;
  }
  const SorteForme sorte = dre ? SorteForme::DuplicataDRE : SorteForme::DuplicataFSE;
  DocumentPDF doc;
  bool coupe = false;
  // The layout is read for the duplicate kind and the practitioner's specialty before the pages
  // are built.
  if (!DocumentFormePDF(PagesDuplicata(r, sorte, LireMiseEnPage(sorte, Champ(r.ps.specialite))),
                        &doc, &coupe)) {
    Erreur(plat::chaine("Impression impossible : "_w) + doc.diagnostics, t.titre);
    return false;
  }
  // A failed output returns before ApresDuplicata, so the descriptor is left unchanged and the
  // invoice is not settled.
  if (!Sortir(&doc, coupe, r, t.titre, issue)) return false;
  // The output exists: now, and only now, the invoice is settled.
  std::string err;
  // When the descriptor cannot be written, false is returned although the document was already
  // output; the error is both logged and boxed.
  if (!ApresDuplicata(dossier, numero, p, &err)) {
    EcrireJournal("Descripteur non écrit"_w, numero, err);
    Erreur(plat::chaine("Descripteur non mis à jour : "_w) + err, t.titre);
    return false;
  }
  return true;
}

std::vector<LigneCommande> CommandesDocuments() {
  // Nine rows: four to CommandeQuittance, two to CommandeDuplicata, and one each for the quote,
  // the prescription and the invoices in error.
  return {
      {kCmdEditerQuittance, CommandeQuittance},
      {kCmdImprimerQuittance, CommandeQuittance},
      {kCmdEditerBon, CommandeQuittance},
      {kCmdImprimerBon, CommandeQuittance},
      {kCmdDuplicataFSE, CommandeDuplicata},
      {kCmdDuplicataDRE, CommandeDuplicata},
      {kCmdDevis, CommandeDevis},
      {kCmdOrdonnance, CommandeOrdonnance},
      {kCmdFacturesEnErreur, CommandeFacturesEnErreur},
  };
}

}  // namespace qv
