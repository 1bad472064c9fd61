// retours.cc - the reception folder's shared pieces, the kit's notices and
// service messages, the call-back's functions and the command rows.
//
// Map: reception folder and register; setting aside; message window; dates;
// notices (Avis); service messages (Service); the call-back; command 187.
#include "teletrans/retours.h"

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

namespace qv {

using namespace plat::litteraux;

namespace {

// The text pane of the returns' message window.
constexpr int kPanneauRetours = 0x4152;  // "AR"

std::vector<std::string> Decouper(std::string_view liste, std::string_view separateurs) {
  std::vector<std::string> r;
  std::size_t debut = 0;
  while (debut <= liste.size()) {
    const std::size_t fin = liste.find_first_of(separateurs, debut);
    r.emplace_back(liste.substr(debut, fin == std::string_view::npos ? fin : fin - debut));
    if (fin == std::string_view::npos) break;
    debut = fin + 1;
  }
  if (r.size() == 1 && r[0].empty()) r.clear();
  return r;
}

std::string Joindre(const std::vector<std::string>& v) {
  std::string r;
  for (const std::string& s : v) r += (r.empty() ? "" : "+") + s;
  return r;
}

}  // namespace

// ---- Reception folder and register ------------------------------------------------------------

std::string DossierReception() {
  return RepertoireTravail("Réception"_w);
}

std::string PremierFichierRetour(std::string_view motif, std::size_t* restants) {
  std::vector<std::string> noms = plat::listerFichiers(DossierReception(), motif);
  if (noms.size() > kFichiersRetourVus) noms.resize(kFichiersRetourVus);
  if (restants) *restants = noms.size();
  return noms.empty() ? std::string() : noms.front();
}

bool ArlEnAttente() {
  return !PremierFichierRetour("*.arl").empty();
}

bool RetourDejaApplique(std::string_view empreinte) {
  std::string contenu;
  if (!plat::lireFichier(CheminDansDossier(DossierReception(), kNomRegistreRetours), &contenu))
    return false;
  for (const std::string& l : Decouper(contenu, "\r\n"))
    if (l == empreinte) return true;
  return false;
}

bool NoterRetourApplique(std::string_view empreinte, std::string* err) {
  if (RetourDejaApplique(empreinte)) return true;
  const std::string c = CheminDansDossier(DossierReception(), kNomRegistreRetours);
  std::string contenu;
  (void)plat::lireFichier(c, &contenu);
  if (!contenu.empty() && contenu.back() != '\n') contenu += "\r\n";
  contenu += std::string(empreinte) + "\r\n";
  return plat::remplacerFichier(c, contenu, err);
}

bool MettreDeCote(std::string_view nom, std::string_view extension, std::string* err) {
  const std::string dossier = DossierReception();
  const std::string source = CheminDansDossier(dossier, nom);
  std::string cible(nom);
  const std::size_t point = cible.rfind('.');
  if (!extension.empty() && point != std::string::npos)
    cible = cible.substr(0, point + 1) + std::string(extension);
  else if (!cible.empty())
    cible.back() = '_';
  const std::string chemin = CheminDansDossier(dossier, cible);
  std::string avant, apres;
  if (plat::existeFichier(chemin) && plat::lireFichier(source, &avant) &&
      plat::lireFichier(chemin, &apres) && avant == apres) {
    // A rename interrupted after the new name appeared: only the old goes.
    return plat::supprimerFichier(source, err);
  }
  if (plat::existeFichier(chemin)) {
    // The older one keeps a dated name; nothing is overwritten.
    const plat::DateHeure h = plat::horloge().maintenant();
    std::string date =
        cible + "." + DateDuJour() + plat::formater("%02d%02d%02d", h.heure, h.minute, h.seconde);
    std::string libre = date;
    for (int i = 1; plat::existeFichier(CheminDansDossier(dossier, libre)); ++i)
      libre = date + "." + std::to_string(i);
    if (!plat::renommerFichier(chemin, CheminDansDossier(dossier, libre), false, err)) return false;
  }
  return plat::renommerFichier(source, chemin, false, err);
}

bool RetourPourAppelant() {
  return g_interaction.interactEnCours;
}

// ---- Message window -------------------------------------------------------------------------

std::string SansMarques(std::string_view ligne) {
  std::string r;
  for (std::size_t i = 0; i < ligne.size(); ++i) {
    if (static_cast<unsigned char>(ligne[i]) == 0xFF) {
      ++i;
      // A marker and its code (and the one byte of a note's tab stop).
      if (i + 1 < ligne.size() && static_cast<unsigned char>(ligne[i]) == 0x81) ++i;
      r += ' ';
      continue;
    }
    r += ligne[i];
  }
  return r;
}

void MontrerRetours(std::string_view cle, std::string_view titre,
                    const std::vector<std::string>& lignes) {
  if (lignes.empty()) return;
  const std::string choix = Lire(cle == "RSP" ? kFenetreRSP : kFenetreARL);
  const bool fenetre =
      (choix.empty() || std::toupper(static_cast<unsigned char>(choix[0])) == 'S') &&
      !Lire(kCaptureOutputs);
  if (!fenetre) {
    std::vector<std::string> sans;
    for (const std::string& l : lignes) sans.push_back(SansMarques(l));
    std::string e;
    if (!AjouterOutput(titre, sans, &e)) EcrireJournal("Output.par non écrit"_w, titre, e);
    return;
  }
  std::string contenu;
  for (const std::string& l : lignes) contenu += l + "\n";
  plat::ui().panneau(kPanneauRetours, titre, contenu);
}

// ---- Dates ------------------------------------------------------------------------------------

namespace {

// Days since 1970-01-01 of a civil date.
long long Jours(int a, int m, int j) {
  a -= m <= 2;
  const long long ere = (a >= 0 ? a : a - 399) / 400;
  const unsigned ae = static_cast<unsigned>(a - ere * 400);
  const unsigned ja = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(j) - 1;
  const unsigned je = ae * 365 + ae / 4 - ae / 100 + ja;
  return ere * 146097 + static_cast<long long>(je) - 719468;
}

bool Minutes(std::string_view t, long long* m) {
  if (t.size() < 12) return false;
  for (std::size_t i = 0; i < 12; ++i)
    if (t[i] < '0' || t[i] > '9') return false;
  auto n = [&](std::size_t p, std::size_t l) { return std::stoi(std::string(t.substr(p, l))); };
  const int mois = n(4, 2), jour = n(6, 2), h = n(8, 2), mi = n(10, 2);
  if (mois < 1 || mois > 12 || jour < 1 || jour > 31 || h > 23 || mi > 59) return false;
  *m = Jours(n(0, 4), mois, jour) * 1440 + h * 60 + mi;
  return true;
}

}  // namespace

std::string MaintenantRetours() {
  const plat::DateHeure h = plat::horloge().maintenant();
  return DateDuJour() + plat::formater("%02d%02d", h.heure, h.minute);
}

bool MinutesEntre(std::string_view debut, std::string_view fin, long long* minutes) {
  long long a = 0, b = 0;
  if (!Minutes(debut, &a) || !Minutes(fin, &b)) return false;
  *minutes = b - a;
  return true;
}

// ---- Notices and service messages -------------------------------------------------------------

namespace {

// The sent files of this professional whose subject is |sujet|.
std::vector<std::string> FichiersDuSujet(std::string_view sujet) {
  std::vector<std::string> r;
  if (sujet.empty()) return r;
  const std::string b2 = RepertoireTravail("Fichiers");
  const std::string ps = Lire(kPSIdentifiant);
  for (const std::string& nom : ListerLotsOuFichiers(b2, "b_")) {
    std::string numero;
    if (!NumeroDuFichier(nom, &numero)) continue;
    const std::string d = CheminDescripteurLot(CheminDansDossier(b2, nom + ".b_"), "hib");
    auto v = [&](std::string_view cle) {
      auto x = plat::chercherProfil(d, numero, cle);
      return x ? *x : std::string();
    };
    const std::string numPS = v("NumPS");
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
  if (!v || v->empty()) return true;
  std::vector<std::string> restes, lignes;
  std::vector<std::string> vus;
  for (const std::string& sujet : Decouper(*v, "+,")) {
    // A subject listed twice is one notice: a second unlocking would take the
    // lot for one that failed again.
    if (sujet.empty() || std::find(vus.begin(), vus.end(), sujet) != vus.end()) continue;
    vus.push_back(sujet);
    Tracer("\n\nAvis de non remise : ");
    Tracer("\nSubject : " + sujet);
    lignes.push_back(sujet);
    if (FichiersDuSujet(sujet).empty()) restes.push_back(sujet);
    for (const std::string& f : FichiersNonAcquittes(sujet, "Avis de non remise"))
      (void)Deverrouille_LOTS(f, "non remis");
  }
  MontrerRetours("ARL", "Avis de non remise", lignes);
  std::string e;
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
  const std::vector<std::string> sujets = Decouper(lire("Subject"), "+,");
  if (sujets.empty()) return true;
  const std::vector<std::string> reponses = Decouper(lire("In_Reply_To"), "+,");
  const std::vector<std::string> codes = Decouper(lire("Code_rejet"), "+,");
  const std::string libellesBruts = lire("Lib_rejet");
  std::vector<std::string> libelles = Decouper(libellesBruts, "+");
  // A label that holds a "+" shifts the list: then no label is taken by rank.
  const bool libellesSurs = libelles.size() == sujets.size();
  bool ok = true;
  std::vector<std::string> lignes;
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
    if (!code.empty()) {
      lignes.push_back(libelle);
      lignes.push_back("Code de rejet : " + TexteRetour(code));
      lignes.push_back(TexteRetour(reponse));
    }
    if (sujet.rfind("SO/", 0) == 0 || sujet.rfind("AR_P/SO/", 0) == 0) {
      EcrireJournal("Message de service des pièces jointes"_w, sujet);
      continue;
    }
    if (FichiersDuSujet(reponse).empty()) {
      EcrireJournal("Message de service sans fichier", sujet, reponse);
      continue;
    }
    const std::vector<std::string> fichiers = FichiersNonAcquittes(reponse, "Message de service");
    const std::size_t barre = sujet.rfind('/');
    const std::string fin = barre == std::string::npos ? sujet : sujet.substr(barre + 1);
    for (const std::string& f : fichiers) {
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
  std::string numero = NumeroFacture(g_interaction.parametre);
  if (numero.empty())
    numero = plat::lireProfil(CheminInterface("Facture.par"), "Facture", "Numero", "", 16);
  numero = NumeroFacture(numero);
  const std::string hif =
      CheminDescripteur(RepertoireTravail("FSE"), numero, SorteHistorique::Facture);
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
  int64_t reste = 0;
  (void)LireMontant(lire("Total_honoraires"), &reste);
  for (const std::string& p : DecouperListe(lire("Paiement"))) {
    int64_t v = 0;
    if (LireMontant(p, &v)) reste -= v;
  }
  reste = std::max<int64_t>(reste, 0);
  const std::string libAO = LibelleTable("ModePaie", "AO"), libAC = LibelleTable("ModePaie", "AC");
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
  SSVDlgBox_Texte(2, d.substr(6, 2) + "/" + d.substr(4, 2) + "/" + d.substr(2, 2));
  SSVDlgBox_TexteRect(2, 110, 50, 60, 12, 0);
  if (SSVDlgBox_Executer("Paiement patient") != kDialogueAccepte) return;
  std::string mode, somme, date;
  SSVDlgBox_TexteLire(0, &mode, TailleTamponTexte());
  SSVDlgBox_TexteLire(1, &somme, TailleTamponTexte());
  SSVDlgBox_TexteLire(2, &date, TailleTamponTexte());
  int64_t centimes = 0;
  std::string e;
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
  FixerTraducteurArl({});
}

}  // namespace qv
