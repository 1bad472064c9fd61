// rappel_retours.cc - what the kit's call-back does with the returns: the
// notices of non-delivery and the service messages the kit leaves, the
// acknowledgements and NOEMIE files, and command 187.
//
// Map: notices (Avis); service messages (Service); the call-back; command 187.
#include "teletrans/rappel_retours.h"

#include <algorithm>

#include "cards/patient.h"
#include "core/config.h"
#include "core/facade.h"
#include "core/interaction.h"
#include "core/reglages.h"
#include "dialogs/controleur.h"
#include "dialogs/dialogue.h"
#include "exchange/erreurs.h"
#include "exchange/evenements.h"
#include "invoicing/montants.h"
#include "invoicing/noms_dossier.h"
#include "logs/journal.h"
#include "logs/trace.h"
#include "platform/fichiers.h"
#include "platform/horloge.h"
#include "platform/profil.h"
#include "platform/texte.h"
#include "platform/ui.h"
#include "teletrans/arl.h"
#include "teletrans/descripteurs.h"
#include "teletrans/lots.h"
#include "teletrans/noemie.h"
#include "teletrans/numeros.h"
#include "teletrans/retours.h"

namespace qv {

using namespace plat::litteraux;

// ---- Notices and service messages -------------------------------------------------------------

namespace {

std::string Joindre(const std::vector<std::string>& v) {
  std::string r;
  // Joins with '+'; an empty vector gives "". An empty first element leaves r empty, so no
  // separator is put before the next one.
  for (const std::string& s : v) r += (r.empty() ? "" : "+") + s;
  return r;
}

// The sent files of this professional whose subject is |sujet|.
std::vector<std::string> FichiersDuSujet(std::string_view sujet) {
  std::vector<std::string> r;
  // An empty subject matches nothing, so files whose SMTP_Subject is unset are never picked.
  if (sujet.empty()) return r;
  const std::string b2 = RepertoireTravail("Fichiers");
  const std::string ps = Lire(kPSIdentifiant);
  for (const std::string& nom : ListerLotsOuFichiers(b2, "b_")) {
    std::string numero;
    // Names that are not <TT>ER<nnn> are skipped, and the three digits name the descriptor's
    // section.
    if (!NumeroDuFichier(nom, &numero)) continue;
    const std::string d = CheminDescripteurLot(CheminDansDossier(b2, nom + ".b_"), "hib");
    auto v = [&](std::string_view cle) {
      auto x = plat::chercherProfil(d, numero, cle);
      return x ? *x : std::string();
    };
    const std::string numPS = v("NumPS");
    // A file of another professional is skipped only when both identifiers are known.
    if (!ps.empty() && !numPS.empty() && numPS != ps) continue;
    if (v("SMTP_Subject") == sujet) r.push_back(nom);
  }
  return r;
}

// Whether a lot of sent file |nom| already has its acknowledgement (its
// Erreur set). A notice or a service message naming such a file changes
// nothing: an accepted lot unlocked would be sent, and paid, twice.
bool FichierDejaAcquitte(const std::string& nom) {
  const std::string lots = RepertoireTravail("Lots");
  // True as soon as any lot has a non-empty Erreur; a file with no lots gives false.
  for (const std::string& lot : LotsDuFichier(nom)) {
    const std::string hil = CheminDescripteurLot(CheminLot(lots, lot, "lot"), "hil");
    const auto erreur = plat::chercherProfil(hil, lot, "Erreur");
    if (erreur && !erreur->empty()) return true;
  }
  return false;
}

// The sent files of |sujet| that a notice or service message may act on;
// those already acknowledged are journalled and left alone.
std::vector<std::string> FichiersNonAcquittes(std::string_view sujet, std::string_view quoi) {
  std::vector<std::string> r;
  // Each file found is either journalled or returned, never both.
  for (const std::string& f : FichiersDuSujet(sujet)) {
    if (FichierDejaAcquitte(f))
      EcrireJournal(plat::chaine(quoi) + plat::chaine(" ignoré : fichier déjà acquitté"_w), f);
    else
      r.push_back(f);
  }
  return r;
}

std::string FichierKit(std::string_view nom) {
  return CheminDansDossier(DossierReception(), nom);
}

}  // namespace

bool traiterAvis() {
  const std::string avis = FichierKit("Avis");
  auto v = plat::chercherProfil(avis, "MailError", "Subject");
  // A missing or empty Subject leaves nothing to do and counts as success.
  if (!v || v->empty()) return true;
  std::vector<std::string> restes, lignes;
  std::vector<std::string> vus;
  for (const std::string& sujet : DecouperRetour(*v, "+,")) {
    // A subject listed twice is one notice: a second unlocking would take the
    // lot for one that failed again.
    if (sujet.empty() || std::find(vus.begin(), vus.end(), sujet) != vus.end()) continue;
    vus.push_back(sujet);
    Tracer("\n\nAvis de non remise : ");
    Tracer("\nSubject : " + sujet);
    lignes.push_back(sujet);
    // Subjects with no matching sent file are kept and written back below for a later pass. The
    // results of the unlocks are discarded.
    if (FichiersDuSujet(sujet).empty()) restes.push_back(sujet);
    for (const std::string& f : FichiersNonAcquittes(sujet, "Avis de non remise"))
      (void)Deverrouille_LOTS(f, "non remis");
  }
  MontrerRetours("ARL", "Avis de non remise", lignes);
  std::string e;
  // When every subject matched, the key is removed; otherwise only the unmatched ones are
  // rewritten. "A+B" with only A known leaves "B" (through TexteRetour).
  const bool ok = restes.empty() ? plat::supprimerCleProfil(avis, "MailError", "Subject", &e)
                                 : plat::ecrireProfil(avis, "MailError", "Subject",
                                                      TexteRetour(Joindre(restes)), &e);
  if (!ok) EcrireJournal("Avis non mis à jour"_w, avis, e);
  return ok;
}

bool traiterServices() {
  const std::string service = FichierKit("Service");
  auto lire = [&](std::string_view cle) {
    auto x = plat::chercherProfil(service, "MailError", cle);
    return x ? *x : std::string();
  };
  // No subject means the file is left as it is, with success.
  const std::vector<std::string> sujets = DecouperRetour(lire("Subject"), "+,");
  if (sujets.empty()) return true;
  const std::vector<std::string> reponses = DecouperRetour(lire("In_Reply_To"), "+,");
  const std::vector<std::string> codes = DecouperRetour(lire("Code_rejet"), "+,");
  const std::string libellesBruts = lire("Lib_rejet");
  // Labels are split only on '+', while the other lists also split on ','.
  std::vector<std::string> libelles = DecouperRetour(libellesBruts, "+");
  // A label that holds a "+" shifts the list: then no label is taken by rank.
  const bool libellesSurs = libelles.size() == sujets.size();
  bool ok = true;
  std::vector<std::string> lignes;
  // A list shorter than the subjects yields "" for the missing ranks.
  auto rang = [](const std::vector<std::string>& v, std::size_t i) {
    return i < v.size() ? v[i] : std::string();
  };
  for (std::size_t i = 0; i < sujets.size(); ++i) {
    const std::string sujet = sujets[i], reponse = rang(reponses, i), code = rang(codes, i);
    const std::string libelle = TexteRetour(libellesSurs ? libelles[i] : libellesBruts);
    Tracer("\n\nMessage de service : ");
    Tracer("\nSubject : " + sujet);
    Tracer("\nIn-Reply-to : " + reponse);
    Tracer("\nCode : " + code);
    Tracer(plat::chaine("\nLibellé : "_w) + libelle);
    // Only messages with a reject code are shown, as three lines each.
    if (!code.empty()) {
      lignes.push_back(libelle);
      lignes.push_back("Code de rejet : " + TexteRetour(code));
      lignes.push_back(TexteRetour(reponse));
    }
    // Messages about attachments are journalled and never act on files.
    if (sujet.rfind("SO/", 0) == 0 || sujet.rfind("AR_P/SO/", 0) == 0) {
      EcrireJournal("Message de service des pièces jointes"_w, sujet);
      continue;
    }
    // Files are found by In_Reply_To, not by the message's own subject.
    if (FichiersDuSujet(reponse).empty()) {
      EcrireJournal("Message de service sans fichier", sujet, reponse);
      continue;
    }
    const std::vector<std::string> fichiers = FichiersNonAcquittes(reponse, "Message de service");
    // The last segment after '/' is the code that decides; with no '/' it is the whole subject.
    // "X/Y/4015" gives "4015".
    const std::size_t barre = sujet.rfind('/');
    const std::string fin = barre == std::string::npos ? sujet : sujet.substr(barre + 1);
    for (const std::string& f : fichiers) {
      // An "AR_P/" prefix takes precedence over the code and only puts the file on hold.
      if (sujet.rfind("AR_P/", 0) == 0) {
        SSV_Mise_en_attente_LOTS(f, "service");
      } else if (fin == "1" || fin == "2") {
        ok = Deverrouille_LOTS(f, "service/rejet") && ok;
      } else if (fin == "3") {
        Deverrouille_FSE(f, "service/rejet");
      } else if (fin == "4015") {
        MontrerRetours("ARL", "Chiffrement des PJ de facturation",
                       {plat::chaine("Une mise à jour des certificats de chiffrement est "_w
                                     "nécessaire"_w)});
      } else if (fin == "4005") {
        MontrerRetours("ARL", "Chiffrement des PJ de facturation",
                       {plat::chaine("Une mise à jour des certificats de chiffrement est "_w
                                     "impérative"_w)});
        ok = Deverrouille_LOTS(f, "service/rejet") && ok;
      } else if (!fin.empty() && fin[0] == '4') {
        ok = Deverrouille_LOTS(f, "service/rejet") && ok;
      }
    }
  }
  MontrerRetours("ARL", "Message de service", lignes);
  // Keys are removed only if every unlock succeeded, so a failure leaves the message for a later
  // pass; removal of the other keys continues after one fails.
  if (ok) {
    std::string e;
    for (const char* cle : {"Subject", "In_Reply_To", "Code_rejet", "Lib_rejet"})
      if (!plat::supprimerCleProfil(service, "MailError", cle, &e)) {
        EcrireJournal("Service non mis à jour"_w, service, e);
        ok = false;
      }
  }
  return ok;
}

// ---- The call-back ----------------------------------------------------------------------------

int traduireArlUnePasse() {
  return PasseTraduireArl();
}

bool deverrouillerLotsSansArl() {
  return TraiterLotsSansArl();
}

// ---- Command 187 ------------------------------------------------------------------------------

void CommandePaiementHorsNoemie(plat::HWND, int) {
  const std::string titreErreur = plat::chaine("Règlement de la part patient"_w);
  // The command's parameter comes first, then the Numero of Facture.par; the result is normalised
  // again by NumeroFacture.
  std::string numero = NumeroFacture(g_interaction.parametre);
  if (numero.empty())
    numero = plat::lireProfil(CheminInterface("Facture.par"), "Facture", "Numero", "", 16);
  numero = NumeroFacture(numero);
  const std::string hif =
      CheminDescripteur(RepertoireTravail("FSE"), numero, SorteHistorique::Facture);
  // Stops when there is no number, no descriptor path or no descriptor file.
  if (numero.empty() || hif.empty() || !plat::existeFichier(hif)) {
    SSV_Err_MessageBox('P', kSansNumero, "Il manque la facture correspondante", titreErreur,
                       plat::MB_OK | plat::MB_ICONERROR);
    return;
  }
  // The amount proposed: the fees less what was already paid, never negative.
  auto lire = [&](std::string_view cle) {
    auto x = plat::chercherProfil(hif, "Tarification", cle);
    return x ? *x : std::string();
  };
  // An unreadable Total_honoraires leaves 0. Each Paiement entry that parses is subtracted, and
  // the rest are skipped: 5000 less 2000 and 1000 proposes 2000.
  int64_t reste = 0;
  (void)LireMontant(lire("Total_honoraires"), &reste);
  for (const std::string& p : DecouperListe(lire("Paiement"))) {
    int64_t v = 0;
    if (LireMontant(p, &v)) reste -= v;
  }
  reste = std::max<int64_t>(reste, 0);
  const std::string libAO = LibelleTable("ModePaie", "AO"), libAC = LibelleTable("ModePaie", "AC");
  // Falls back to the codes when the table has no label.
  const std::string ao = libAO.empty() ? "AO" : libAO, ac = libAC.empty() ? "AC" : libAC;
  const std::string d = DateDuJour();
  const std::string titre = "Paiement assurance pour la facture " + numero;
  SSVDlgBox_Reinitialiser();
  SSVDlgBox_Titre(titre);
  SSVDlgBox_Taille(240, 90);
  SSVDlgBox_Labels(3);
  SSVDlgBox_Label(0, "Mode de paiement");
  SSVDlgBox_LabelRect(0, 10, 12, 90, 10);
  SSVDlgBox_Label(1, plat::chaine("Somme réglée directement"_w));
  SSVDlgBox_LabelRect(1, 10, 32, 90, 10);
  SSVDlgBox_Label(2, plat::chaine("Date de règlement"_w));
  SSVDlgBox_LabelRect(2, 10, 52, 90, 10);
  SSVDlgBox_Textes(3, 200);
  SSVDlgBox_TexteListe(0, ao + "+" + ac);
  SSVDlgBox_Texte(0, ao);
  SSVDlgBox_TexteRect(0, 110, 10, 120, 60, 0);
  SSVDlgBox_Texte(1, TexteMontant(reste));
  SSVDlgBox_TexteRect(1, 110, 30, 60, 12, 0);
  // Characters 6-7, 4-5 and 2-3 of DateDuJour, joined by slashes, make an eight-character text,
  // which passes the length check below if left unchanged.
  SSVDlgBox_Texte(2, d.substr(6, 2) + "/" + d.substr(4, 2) + "/" + d.substr(2, 2));
  SSVDlgBox_TexteRect(2, 110, 50, 60, 12, 0);
  // Anything other than acceptance records nothing.
  if (SSVDlgBox_Executer("Paiement patient") != kDialogueAccepte) return;
  std::string mode, somme, date;
  SSVDlgBox_TexteLire(0, &mode, TailleTamponTexte());
  SSVDlgBox_TexteLire(1, &somme, TailleTamponTexte());
  SSVDlgBox_TexteLire(2, &date, TailleTamponTexte());
  int64_t centimes = 0;
  std::string e;
  // Only the AC label selects "AC"; any other text gives "AO". The date is checked only for its
  // length here, and the error from EnregistrerPaiementHorsNoemie is shown when there is one.
  if (!LireMontant(somme, &centimes) || date.size() != 8 ||
      !EnregistrerPaiementHorsNoemie(numero, mode == ac ? "AC" : "AO", centimes, date, &e)) {
    SSV_Err_MessageBox('P', kSansNumero, e.empty() ? "Saisie incorrecte" : e, titreErreur,
                       plat::MB_OK | plat::MB_ICONERROR);
    return;
  }
  AfficherStatut(plat::chaine("Paiement enregistré"_w));
}

std::vector<LigneCommande> CommandesRetours() {
  return {{kCmdPaiementHorsNoemie, CommandePaiementHorsNoemie}};
}

void ReinitialiserRetours() {
  // Clears the ARL translator with an empty value.
  FixerTraducteurArl({});
}

}  // namespace qv
