// kit.cc - the kit's names, the hand-over and the call-back.
//
// Map: names; the hand-over record; the hand-over (selection of the files,
// the start of the kit); the call-back (the error report, the marking of sent
// files, the reception, the whole command).
#include "teletrans/kit.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "cards/images.h"
#include "core/config.h"
#include "core/facade.h"
#include "core/interaction.h"
#include "core/reglages.h"
#include "dispatch/retour.h"
#include "exchange/erreurs.h"
#include "invoicing/cache.h"
#include "invoicing/empreintes.h"
#include "invoicing/entretien.h"
#include "invoicing/noms_dossier.h"
#include "invoicing/tables.h"
#include "logs/journal.h"
#include "platform/fichiers.h"
#include "platform/horloge.h"
#include "platform/processus.h"
#include "platform/profil.h"
#include "platform/texte.h"
#include "platform/ui.h"
#include "teletrans/commun.h"
#include "teletrans/descripteurs.h"
#include "teletrans/lots.h"
#include "teletrans/numeros.h"
#include "teletrans/rappel_retours.h"
#include "teletrans/suites_reception.h"

namespace qv {

using namespace plat::litteraux;

namespace {

// The section of the kit's settings file where the kit leaves its error report, read by
// LireRapportKit.
constexpr std::string_view kSectionErreurKit = "Error";
// Most files listed in one hand-over, as the documented list held them.
constexpr std::size_t kFichiersMax = 1024;
// Envois is read up to this many characters.
constexpr std::size_t kEnvoisMax = 32767;
// How long the kit has to answer "--version".
constexpr int kDelaiVersionMs = 5000;
// Refused names of Envois (or entries of the kit's quarantine) journalled one
// by one; the others on one line.
constexpr std::size_t kEnvoisRefusesJournal = 16;
// Passes of "Traduire ARL" after one reception, at most.
constexpr int kPassesArlMax = 10000;

// DateDuJour followed by hhmm. MarquerLot cuts the day, month and two-digit year from characters
// 6-7, 4-5 and 2-3. TraiterFichiersEnvoyes treats fewer than 8 characters as no date.
std::string Maintenant() {
  const plat::DateHeure h = plat::horloge().maintenant();
  return DateDuJour() + plat::formater("%02d%02d", h.heure, h.minute);
}

// "+"-separated: {"a","b","c"} gives "a+b+c", and an empty vector gives "".
std::string Joindre(const std::vector<std::string>& v) {
  std::string r;
  for (const std::string& s : v) r += (r.empty() ? "" : "+") + s;
  return r;
}

// Shown only outside a caller's interaction; recorded in every case.
void Signaler(std::string_view message, std::string_view titre, unsigned icone) {
  (void)EnregistrerSignalement(message, titre, plat::MB_OK | icone, !g_interaction.interactEnCours);
}

// An absent file is not an error. Other failures are journalled and do not stop the caller.
void Supprimer(const std::string& chemin) {
  std::string e;
  bool absent = false;
  if (!plat::supprimerFichier(chemin, &e, &absent) && !absent)
    EcrireJournal("Fichier non supprimé"_w, chemin, e);
}

}  // namespace

// ---- Names ----------------------------------------------------------------------------------

std::string CheminKit() {
  // The kApplicationTeletransmission setting when set. Otherwise the kits folder joined with the
  // kModuleInternet setting.
  std::string kit = Lire(kApplicationTeletransmission);
  if (kit.empty()) kit = DossierKits() + "/" + Lire(kModuleInternet);
  return kit;
}

// The kits subfolder when it exists. Otherwise the module folder, if any of the three module
// settings names a kit program there. Otherwise the subfolder path, even though it is missing.
std::string DossierKits() {
  const std::string kits = g_config.dossierModule + "/" + std::string(kSousDossierKits);
  if (plat::existeDossier(kits)) return kits;
  for (const ReglageTexte* r : {&kModuleInternet, &kModuleCegetel, &kModuleWanadoo})
    if (plat::existeFichier(ProgrammeKit(g_config.dossierModule + "/" + Lire(*r))))
      return g_config.dossierModule;
  return kits;
}

// A path ending in ".exe" in any case loses that suffix and is resolved again: ".../kit.EXE" gives
// ".../kit".
std::string ProgrammeKit(std::string_view chemin) {
  std::string p = plat::resoudreChemin(chemin);
  if (p.size() > 4 && plat::egalSansCasse(std::string_view(p).substr(p.size() - 4), ".exe")) {
    const std::string linux = p.substr(0, p.size() - 4);
    return plat::resoudreChemin(linux);
  }
  return p;
}

// Strips an extension of at most 4 characters that follows the last separator, then adds the
// sanitized instance identifier and ".ini". "/opt/kits/kit.exe" becomes "/opt/kits/kit" + id +
// ".ini". In "/opt/k.v2/kit" the dot lies in a folder name, so nothing is cut.
std::string FichierReglagesKit(std::string_view chemin) {
  std::string base(chemin);
  const std::size_t point = base.rfind('.');
  const std::size_t barre = base.find_last_of("/\\");
  if (point != std::string::npos && point + 5 >= base.size() &&
      (barre == std::string::npos || point > barre))
    base.resize(point);
  return plat::resoudreChemin(base + AssainirNomDossier(g_config.identifiantInstance) + ".ini");
}

// The ADELI setting, else "0" + the PS identifier, with '/' turned into '.': "12/345" gives
// "12.345".
std::string SectionProfessionnel() {
  std::string s = Lire(kPSADELI);
  if (s.empty()) {
    const std::string id = Lire(kPSIdentifiant);
    if (!id.empty()) s = "0" + id;
  }
  std::replace(s.begin(), s.end(), '/', '.');
  return s;
}

std::string AdresseDestination(const std::string& hib, std::string_view numero) {
  plat::DocumentProfil d;
  (void)LireDescripteur(hib, &d);
  const std::string type = ValeurDescripteur(d, numero, "Type");
  const std::string com = Lire(kAdresseCOM);
  if (!com.empty() && !(Lire(kEnvoiDirectSCOR) && type.rfind("ORDO", 0) == 0)) return com;
  const std::string adresse = ValeurDescripteur(d, numero, "Adresse");
  if (!adresse.empty()) return adresse;
  const std::string r = ValeurDescripteur(d, numero, "Régime"_w).substr(0, 2);
  const std::string o = ValeurDescripteur(d, numero, "Organisme_destinataire").substr(0, 3);
  return r + o + "@" + o + "." + r + "." + Lire(kDomaineReseau);
}

// Written as Application_retour, this is the program the kit calls back.
std::string ProgrammeRetour() {
  return plat::cheminProgrammeCourant();
}

// ---- The hand-over record -------------------------------------------------------------------

bool EcrireRemiseKit(const std::string& ini, const RemiseKit& r, std::string* err) {
  // Starts from the existing file, so keys this code does not manage survive. The whole file is
  // then replaced at once with owner-only rights.
  plat::DocumentProfil d;
  std::string octets;
  // A missing file starts an empty document. An existing but unreadable file aborts, so its other
  // keys are not lost.
  if (plat::existeFichier(ini) && !plat::lireFichier(ini, &octets, err)) return false;
  d = plat::DocumentProfil::analyser(octets);
  // 'e' sets emission only and 'r' reception only. Any other mode, such as '2', sets both.
  const bool emission = r.mode != 'r';
  const bool reception = r.mode != 'e';
  const bool sansAdresses = Lire(kTypeCOM).substr(0, 1) == "X";
  const std::string rep(kSectionRepertoires), par(kSectionParametres), fic(kSectionFichiers);
  // Each write is chained through ok, so writing stops at the first failure and nothing is
  // replaced.
  bool ok = true;
  if (emission)
    ok = ok &&
         d.ecrire(rep, "Emission",
                  r.dossierEmission.empty() ? RepertoireTravail("Fichiers") : r.dossierEmission,
                  err);
  if (reception) ok = ok && d.ecrire(rep, "Réception"_w, RepertoireTravail("Réception"_w), err);
  ok = ok && d.ecrire(rep, "Certificats", RepertoireTravail("Certificats"), err);
  // Keys for an unused direction are removed, so a previous hand-over's list or pattern cannot
  // linger.
  if (emission)
    ok = ok && d.ecrire(fic, "Emission", Joindre(r.fichiers), err);
  else
    d.supprimerCle(fic, "Emission");
  if (reception)
    ok = ok && d.ecrire(fic, "Réception"_w, "File*", err);
  else
    d.supprimerCle(fic, "Réception"_w);
  // A COM type starting with "X" skips the whole addressing block, matching ChoisirFichiers, which
  // then fills only the file list.
  if (!sansAdresses) {
    const std::string id = Lire(kPSIdentifiant);
    if (id.empty())
      d.supprimerCle(par, "Idfacturation");
    else
      ok = ok && d.ecrire(par, "Idfacturation", "0" + id, err);
    ok = ok && d.ecrire(par, "Identifiant", SectionProfessionnel(), err);
    if (emission) {
      // Adresse, Type_fichier and SMTP_Subject follow Emission's order, one entry per file,
      // because ChoisirFichiers pushes all four lists together.
      ok = ok && d.ecrire(par, "Adresse", Joindre(r.adresses), err) &&
           d.ecrire(par, "Type_fichier", Joindre(r.types), err);
      if (r.applications.empty())
        d.supprimerCle(par, "Type_application");
      else
        ok = ok && d.ecrire(par, "Type_application", Joindre(r.applications), err);
      ok = ok && d.ecrire(par, "SMTP_Subject", Joindre(r.sujets), err);
    }
  }
  ok = ok && d.ecrire(par, "Application_retour", ProgrammeRetour(), err);
  // The kit's mailbox passwords live in this file: never readable by others.
  return ok && plat::remplacerFichier(ini, d.serialiser(), err, 0600);
}

// ---- The hand-over --------------------------------------------------------------------------

namespace {

// Offers to set a blocking file aside for good (".__").
void NeutraliserFichier(const std::string& b2, const std::string& hib) {
  // Only when kEliminerBlocages is on and the user says yes. "x.b2" is renamed "x.__", so later
  // hand-overs no longer list it.
  if (!Lire(kEliminerBlocages)) return;
  const std::string texte =
      plat::chaine("Erreur récurrente"_w) + " :\n>> Le fichier " + hib +
      plat::chaine(" est détecté comme erroné et bloque le processus de télétransmission."_w) +
      plat::chaine("\n\nVoulez-vous définitivement neutraliser ce fichier ?"_w);
  bool oui = false;
  (void)PoserQuestion(
      texte, plat::chaine("Erreur en télétransmission de fichiers"_w),
      plat::MB_YESNO | plat::MB_ICONWARNING | plat::MB_SYSTEMMODAL | kStyleBouton2ParDefaut,
      !g_interaction.interactEnCours, &oui);
  if (!oui) return;
  std::string e;
  if (!plat::renommerFichier(b2, b2.substr(0, b2.size() - 3) + ".__", false, &e)) {
    EcrireJournal("Fichier non neutralisé"_w, b2, e);
    return;
  }
  SignalerIncident(plat::chaine("Fichier causant erreur de télétransmission"_w), b2, "kit",
                   __LINE__);
}

// Journals and records an incident for a .b2 that has no usable descriptor or that duplicates a
// file already set aside.
void Parasite(const std::string& section, const std::string& nom) {
  EcrireJournalEtendu(">>> fichier .b2 parasite causant erreur de télétransmission"_w, section);
  EcrireIncident("fichier .b2 parasite causant erreur de télétransmission"_w, nom, "kit", __LINE__);
}

// The files to hand over. False when the hand-over must stop.
bool ChoisirFichiers(RemiseKit* r) {
  // Files beyond kFichiersMax are left in the folder for a later hand-over.
  const std::string dossier = RepertoireTravail("Fichiers");
  std::vector<std::string> noms = plat::listerFichiers(dossier, "*.b2");
  if (noms.size() > kFichiersMax) {
    EcrireJournal("Fichiers à envoyer limités"_w,
                  std::to_string(kFichiersMax) + " / " + std::to_string(noms.size()));
    noms.resize(kFichiersMax);
  }
  const bool sansAdresses = Lire(kTypeCOM).substr(0, 1) == "X";
  const std::string identifiant = Lire(kPSIdentifiant);
  for (const std::string& nom : noms) {
    const std::string b2 = CheminDansDossier(dossier, nom);
    // The name without ".b2", used for the ".b_" name and for NumeroDuFichier.
    const std::string base = nom.substr(0, nom.size() - 3);
    std::string numero;
    const bool nomValide = NumeroDuFichier(base, &numero);
    // Characters 4-6, so "File012.b2" gives "012". Shorter names are used whole, for the journal
    // only.
    const std::string section = nom.size() >= 7 ? nom.substr(4, 3) : nom;
    const std::string hib = CheminDescripteurLot(b2, "hib");
    plat::DocumentProfil d;
    // A bad name, an unreadable descriptor or a missing section sends the file aside as ".b_",
    // overwriting any earlier one, and the selection goes on.
    if (!nomValide || !LireDescripteur(hib, &d) || !d.sectionExiste(numero)) {
      std::string e;
      if (!plat::renommerFichier(b2, CheminDansDossier(dossier, base + ".b_"), true, &e))
        EcrireJournal("Fichier non mis de côté"_w, nom, e);
      Parasite(section, nom);
      continue;
    }
    std::string sujet = ValeurDescripteur(d, numero, "SMTP_Subject");
    if (!sansAdresses) {
      // A missing subject is only reported: the file still goes, with "SV//".
      if (sujet.empty())
        ErreurTeletransmission(
            plat::formater("Fichier descripteur B2 %s endommagé ou incohérent"_w.data(),
                           hib.c_str()),
            "Erreur interne");
      // Envoi already set: when a ".b_" with identical bytes exists, this .b2 is a leftover copy
      // and is deleted. Otherwise the whole hand-over stops.
      if (!ValeurDescripteur(d, numero, "Envoi").empty()) {
        std::string octets, copie;
        if (plat::lireFichier(b2, &octets) &&
            plat::lireFichier(CheminDansDossier(dossier, base + ".b_"), &copie) &&
            octets == copie) {
          Supprimer(b2);
          Parasite(section, nom);
          continue;
        }
        ErreurTeletransmission(plat::formater("Fichier %s déjà envoyé"_w.data(), b2.c_str()),
                               "Erreur interne");
        NeutraliserFichier(b2, hib);
        return false;
      }
    }
    // A file whose bytes are not those its descriptor recorded is never sent.
    const std::string sha = ValeurDescripteur(d, numero, "SHA256Fic");
    // An empty SHA256Fic means the content is not checked.
    if (!sha.empty()) {
      std::string octets;
      if (!plat::lireFichier(b2, &octets) || EmpreinteSha256(octets) != sha) {
        ErreurTeletransmission(
            plat::formater("Fichier %s incohérent ou corrompu"_w.data(), b2.c_str()),
            "Erreur interne");
        NeutraliserFichier(b2, hib);
        return false;
      }
    }
    // With an identifier set, files of another PS are skipped without a message and stay in the
    // folder.
    if (!identifiant.empty() && ValeurDescripteur(d, numero, "NumPS") != identifiant) continue;
    r->fichiers.push_back(nom);
    if (!sansAdresses) {
      std::string type = ValeurDescripteur(d, numero, "Type");
      r->adresses.push_back(AdresseDestination(hib, numero));
      r->types.push_back(type.empty() ? "FSE/B2" : type);
      r->sujets.push_back(sujet.empty() ? "SV//" : sujet);
    }
  }
  return true;
}

// The kit answers "--version" in time: it is a program of the kit interface.
bool KitRepond(const std::string& programme) {
  plat::Lancement l;
  l.arguments = {programme, "--version"};
  l.attendre = true;
  l.delaiMs = kDelaiVersionMs;
  int code = -1;
  std::string e;
  const plat::Issue i = plat::lanceur().lancer(l, &code, &e);
  // The kit must exit with 0 within 5 seconds. A time-out, a launch failure or another exit code
  // is journalled, with the code when there is one.
  if (i == plat::Issue::Termine && code == 0) return true;
  EcrireJournal("Module de télétransmission sans réponse à --version"_w, programme,
                i == plat::Issue::Termine ? "code " + std::to_string(code) : e);
  return false;
}

}  // namespace

// Returns 1 when stopped on an error and 2 when there is nothing to do or the mode conflicts.
// Otherwise it returns DemarrerKit's 0, 3 or 4.
int RemettreAuKit(char mode, int commande) {
  if (!ImageCpsPresente()) {
    AfficherStatut("Il faut avoir lu la carte PS");
    ErreurTeletransmission("Carte CPS non lue", kTitreTeletransmission);
    return 1;
  }
  const std::string reception = RepertoireTravail("Réception"_w);
  // Unprocessed ARL files only draw a warning for emission alone. Every other command stops here.
  if (!plat::listerFichiers(reception, "*.arl").empty()) {
    if (commande == kCmdEmettre) {
      Signaler("Il reste des ARL non traités"_w, "Avertissement", plat::MB_ICONWARNING);
    } else {
      AfficherStatut("Il reste des ARL non traités"_w);
      ErreurTeletransmission(
          "Il reste des ARL non traités bloquant la télétransmission:\nceci peut résulter de "_w
          "l'interruption d'une précédente télétransmission.\n--> Pour débloquer la situation, "_w
          "utiliser la fonction Traduire ARL.\nA l'issue de cette opération, relancer la "_w
          "télétransmission."_w,
          kTitreTeletransmission);
      return 1;
    }
  }
  // The combined command is refused when either remote synchronisation setting is on.
  if (commande == kCmdRecevoirEmettre &&
      (Lire(kSynchroDistanteFSE) || Lire(kSynchroDistanteLots))) {
    ErreurTeletransmission("Fonction interdite par paramétrage"_w, kTitreTeletransmission);
    return 1;
  }
  AfficherStatut(kStatutTeletransmissionEnCours);
  RemiseKit r;
  r.mode = mode;
  if (!ChoisirFichiers(&r)) return 1;
  // With no file to send, '2' falls back to reception only and 'e' returns 2. With files waiting,
  // 'r' is refused.
  if (r.fichiers.empty()) {
    if (r.mode == '2') r.mode = 'r';
    if (r.mode == 'e') {
      Signaler("Pas de fichier à émettre"_w, "Avertissement", plat::MB_ICONWARNING);
      return 2;
    }
  } else if (r.mode == 'r') {
    Signaler("Réception seule impossible avec des fichiers en attente d'envoi"_w, "Avertissement",
             plat::MB_ICONWARNING);
    return 2;
  }
  const std::string kit = CheminKit();
  const std::string ini = FichierReglagesKit(kit);
  std::string e;
  // The hand-over file must be complete before the kit starts, because the kit reads its lists and
  // folders from it.
  if (!EcrireRemiseKit(ini, r, &e)) {
    ErreurTeletransmission(e, kTitreTeletransmission);
    return 1;
  }
  if (!r.fichiers.empty())
    EcrireJournalEtendu(plat::chaine("Fichiers à envoyer"_w), Joindre(r.fichiers));
  return DemarrerKit(r.mode);
}

// Returns 3 when the program is missing and 4 when it fails the "--version" probe or cannot start.
// The argument is the mode character, plus "?x" and the instance identifier when one is set: mode
// 'e' with instance "2" gives "e?x2".
int DemarrerKit(char mode) {
  const std::string programme = ProgrammeKit(CheminKit());
  std::string e;
  if (!plat::existeFichier(programme)) {
    ErreurTeletransmission("Erreur liaison vers le module de télétransmission"_w,
                           "Erreur d'installation");
    return 3;
  }
  std::string argument(1, mode);
  if (!g_config.identifiantInstance.empty()) argument += "?x" + g_config.identifiantInstance;
  EcrireJournalEtendu("Lancement de", programme + " " + argument);
  if (!KitRepond(programme)) {
    ErreurTeletransmission(plat::chaine("Echec au lancement du module de télétransmission"_w),
                           "Erreur d'installation");
    return 4;
  }
  plat::Lancement l;
  l.arguments = {programme, argument};
  l.dossierCourant = g_config.dossierModule;
  int code = 0;
  // The launch does not wait, so success only means started. The kit's outcome arrives later
  // through the call-back handled by TravailRetourKit.
  if (plat::lanceur().lancer(l, &code, &e) != plat::Issue::Demarre) {
    EcrireJournal("Lancement impossible"_w, programme, e);
    ErreurTeletransmission(plat::chaine("Echec au lancement du module de télétransmission"_w),
                           "Erreur d'installation");
    return 4;
  }
  return 0;
}

Unite TravailRemiseKit(plat::HWND, int commande) {
  // Any command other than emit or receive maps to '2', both directions.
  const char mode = commande == kCmdEmettre ? 'e' : commande == kCmdRecevoir ? 'r' : '2';
  // Every non-zero result, including 2, also shows "Télétransmission impossible".
  if (RemettreAuKit(mode, commande) != 0) {
    AfficherStatut(kStatutTeletransmissionImpossible);
    ErreurTeletransmission("Télétransmission impossible"_w, "Erreur utilisateur");
  }
  return Unite::Fini;
}

// ---- The call-back: the error report --------------------------------------------------------

namespace {

// One report key of the Error section, the label expected before its '=', and the journal title.
struct ErreurKit {
  std::string_view cle, libelle, titre;
};

// Table order decides which code LireRapportKit hands to EnregistrerErreurTransmission: the first
// one found.
const ErreurKit kErreursKit[] = {
    {"Connect_message", "Erreur Connexion RSS", "Erreur télétransmission (connexion)"_w},
    {"Connect_serveur_message", "Erreur Connexion Serveur", "Erreur télétransmission (login)"_w},
    {"Message_message", "Erreur Message", "Erreur télétransmission (demande)"_w},
    {"Send_message", "Erreur Emission", "Erreur télétransmission (émission)"_w},
    {"Recep_message", "Erreur Réception"_w, "Erreur télétransmission (réception)"_w},
    {"Deconnect_message", "Erreur Déconnexion"_w, "Erreur télétransmission (déconnexion)"_w},
};

// The code of a report value "<label>=<code>"; nothing when the label differs
// or the code is empty or longer than 15 characters.
std::optional<std::string> CodeErreur(std::string_view valeur, std::string_view libelle) {
  // With the label "Erreur Emission", "Erreur Emission=8" gives "8", while "Autre=8" and "Erreur
  // Emission=" give nothing.
  const std::size_t eg = valeur.find('=');
  if (eg == std::string_view::npos || valeur.substr(0, eg) != libelle) return std::nullopt;
  const std::string_view code = valeur.substr(eg + 1);
  if (code.empty() || code.size() > 15) return std::nullopt;
  return std::string(code);
}

std::string TexteCode(const std::string& code) {
  std::string t;
  // Column 1 of the ErrSMTP table, else the generic unlisted-error text.
  if (!ChercherTable("ErrSMTP", code, 1, &t)) t = std::string(kErreurNonRepertoriee);
  return t;
}

}  // namespace

// Clears the profile cache first, so values the kit has just written are read from disk. Returns
// whether a reception error with a code other than "0" was reported.
bool LireRapportKit(const std::string& ini) {
  plat::viderCacheProfils();
  bool premiere = true, reception = false;
  for (const ErreurKit& k : kErreursKit) {
    const auto v = plat::chercherProfil(ini, kSectionErreurKit, k.cle);
    if (!v) continue;
    const auto code = CodeErreur(*v, k.libelle);
    if (!code) continue;
    const bool recep = k.cle == "Recep_message";
    if (recep && *code == "0") continue;
    reception = reception || recep;
    EcrireJournal(k.titre, *code, TexteCode(*code));
    // For the emission code "8", the server's reply (up to 512 characters) is journalled as well.
    if (k.cle == "Send_message" && *code == "8") {
      const std::string rep = plat::lireProfil(ini, kSectionErreurKit, "Reponse_SMTP", "", 512);
      if (!rep.empty()) EcrireJournal("Erreur télétransmission (détail)"_w, "=", rep);
    }
    // Only the first code found is stored through EnregistrerErreurTransmission. All codes are
    // journalled.
    if (premiere) {
      std::string e;
      if (!EnregistrerErreurTransmission(*code, &e))
        EcrireJournal("Erreurs.par non écrit"_w, *code, e);
      premiere = false;
    }
  }
  return reception;
}

// Each key of the Quarantaine section names one received item. With 20 keys, 16 are journalled one
// by one and one line records "4". The section is then deleted so the next call-back does not
// repeat the warning. Returns the number of keys.
int LireQuarantaineKit(const std::string& ini) {
  plat::viderCacheProfils();
  const std::vector<std::string> noms = plat::clesProfil(ini, "Quarantaine");
  if (noms.empty()) return 0;
  const std::string dossier = CheminDansDossier(RepertoireTravail("Réception"_w), "Quarantaine");
  for (std::size_t i = 0; i < noms.size() && i < kEnvoisRefusesJournal; ++i)
    EcrireJournal("Reçu mis en quarantaine"_w,
                  plat::lireProfil(ini, "Quarantaine", noms[i], "", 256),
                  CheminDansDossier(dossier, noms[i]));
  if (noms.size() > kEnvoisRefusesJournal)
    EcrireJournal("Autres reçus mis en quarantaine"_w,
                  std::to_string(noms.size() - kEnvoisRefusesJournal), dossier);
  Signaler(
      std::to_string(noms.size()) +
          plat::chaine(" message(s) ou pièce(s) jointe(s) reçu(s) mis en quarantaine dans "_w) +
          dossier,
      "Avertissement", plat::MB_ICONWARNING);
  std::string e;
  if (!plat::supprimerSectionProfil(ini, "Quarantaine", &e))
    EcrireJournal("Quarantaine non effacée"_w, ini, e);
  return static_cast<int>(noms.size());
}

// ---- The call-back: marking what was sent ---------------------------------------------------

namespace {

// A name from Envois names a file of the file folder only when it is a plain
// name of letters, digits, "." and "_" (no folder, no ".."), at most 64.
bool NomEnvoiValide(std::string_view nom) {
  // Accepts 1 to 64 ASCII letters, digits, '.', '_' or '-', and refuses any "..": "File012.b2"
  // passes, "../x" and "a/b" fail.
  if (nom.empty() || nom.size() > 64 || nom.find("..") != std::string_view::npos) return false;
  return std::all_of(nom.begin(), nom.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
  });
}

// The descriptor section of a sent file's name.
std::string SectionEnvoi(std::string_view nom) {
  // A dot at index 7 gives characters 4-6: "File012.b2" gives "012". Otherwise the 5 characters
  // starting 9 from the end: "FileAB12345.b2" gives "12345". Names under 8 characters give "",
  // which the caller refuses.
  if (nom.size() >= 8 && nom[7] == '.') return std::string(nom.substr(4, 3));
  if (nom.size() >= 9) return std::string(nom.substr(nom.size() - 9, 5));
  return {};
}

// One lot of a sent file: its invoices, then the lot itself.
void MarquerLot(const std::string& lot, const std::string& date, const std::string& sujet) {
  const std::string lots = RepertoireTravail("Lots");
  const std::string hil = CheminDescripteurLot(CheminLot(lots, lot, "lot"), "hil");
  // A lot with no descriptor, or no section for it, is skipped silently.
  if (!plat::existeFichier(hil) || !plat::sectionProfilExiste(hil, lot)) return;
  // The lot's Envoi already equals this date on a replay. dejaFait then holds back the 'S' notes,
  // which would otherwise be written twice.
  const bool dejaFait = plat::lireProfil(hil, lot, "Envoi", "", 32) == date;
  const GenreLot genre = GenreDuNumero(lot);
  const std::string cleFacture = genre == GenreLot::DRE ? "EnvoiDRE" : "EnvoiFSE";
  // Marker + "envoyée le " + DD/MM/YY, taken from a date in year-month-day form.
  const std::string note = std::string(kMarqueInfo) + plat::chaine("envoyée le "_w) +
                           date.substr(6, 2) + "/" + date.substr(4, 2) + "/" + date.substr(2, 2);
  const std::string factures = RepertoireTravail("FSE");
  const std::vector<std::string> liste = FacturesDuLot(lot);
  {
    // The group is written when the block ends, before the lot's own updates. Each invoice's entry
    // is removed and rebuilt from its new descriptor.
    CacheGroupe cache(factures);
    (void)cache.commencer();
    for (const std::string& n : liste) {
      const std::string hif = CheminDescripteur(factures, n, SorteHistorique::Facture);
      if (!plat::existeFichier(hif) || !plat::sectionProfilExiste(hif, n)) continue;
      const std::string info = plat::lireProfil(hif, n, "Info", "", plat::kProfilSansCoupure);
      std::vector<plat::CleProfil> cles = {{cleFacture, date}};
      // Once only, even when a call-back is replayed.
      if (info.find(note) == std::string::npos) cles.push_back({"Info", InfoAvecNote(info, note)});
      EcrireDescripteur(hif, n, cles);
      cache.retirer(n);
      cache.ajouter(EntreeDuDossier(factures, n, SorteHistorique::Facture));
    }
    (void)cache.ecrire();
  }
  if (!dejaFait) {
    NoterLot(lot, 'S', sujet);
    NoterFactures(liste, genre, 'S', sujet);
  }
  // The lot's Envoi is written after its invoices and notes. dejaFait compares it with the file's
  // date when MarquerLot starts.
  EcrireDescripteur(hil, lot, {{"Envoi", date}});
  (void)CacheRemplacer(lots, lot, EntreeDuDossier(lots, lot, SorteHistorique::Lot));
}

}  // namespace

// Marks each listed file that passes the checks, and its valid lots. Returns the count of such
// files. Removes Envois afterwards, so one list is never marked twice.
int TraiterFichiersEnvoyes(const std::string& ini) {
  plat::viderCacheProfils();
  const std::string envois = plat::lireProfil(ini, kSectionFichiers, "Envois", "", kEnvoisMax + 1);
  if (envois.empty()) return 0;
  EcrireJournalEtendu(plat::chaine("Fichiers envoyés"_w), envois);
  const std::string dossier = RepertoireTravail("Fichiers");
  int marques = 0;
  // A list the kit did not write (thousands of names) must not flood the
  // journal: the first refusals are named, the rest counted on one line.
  std::size_t refuses = 0;
  auto refuser = [&refuses](std::string_view titre, const std::string& nom) {
    if (++refuses <= kEnvoisRefusesJournal) EcrireJournal(titre, nom);
  };
  for (const std::string& nom : DecouperListe(envois)) {
    const std::string section = SectionEnvoi(nom);
    std::string hib;
    // cheminConfine puts the full path in hib only when the name stays inside the file folder.
    if (!NomEnvoiValide(nom) || section.empty() || !plat::cheminConfine(dossier, nom, &hib)) {
      refuser("Nom de fichier envoyé refusé"_w, nom);
      continue;
    }
    hib = CheminDescripteurLot(hib, "hib");
    if (!plat::existeFichier(hib) || !plat::sectionProfilExiste(hib, section)) {
      refuser("Descripteur du fichier envoyé absent"_w, nom);
      continue;
    }
    // The file's Envoi first: a replay reuses it for its lots and invoices.
    std::string date = plat::lireProfil(hib, section, "Envoi", "", 32);
    // Fewer than 8 characters means no date yet. The current time is stored first, so a later
    // replay reuses the same date.
    if (date.size() < 8) {
      date = Maintenant();
      EcrireDescripteur(hib, section, {{"Envoi", date}});
    }
    const std::string sujet = plat::lireProfil(hib, section, "SMTP_Subject", "", 256);
    for (const std::string& lot :
         DecouperListe(plat::lireProfil(hib, section, "Liste", "", plat::kProfilSansCoupure)))
      if (NumeroLotValide(lot)) MarquerLot(lot, date, sujet);
    ++marques;
  }
  if (refuses > kEnvoisRefusesJournal)
    EcrireJournal("Autres noms de fichiers envoyés refusés"_w,
                  std::to_string(refuses - kEnvoisRefusesJournal));
  std::string e;
  // Envois is removed even when some names were refused.
  if (!plat::supprimerCleProfil(ini, kSectionFichiers, "Envois", &e))
    EcrireJournal("Envois non effacé"_w, ini, e);
  return marques;
}

// Writes the date in a "Recept" profile in both the Lots and PJ folders, creating the folders when
// needed. Each failure is journalled on its own.
void NoterReception() {
  const std::string date = Maintenant();
  std::string pj = RepertoireTravail("PJ");
  for (const std::string& dossier : {RepertoireTravail("Lots"), pj}) {
    std::string e;
    if (!plat::creerDossier(dossier, true, &e) ||
        !plat::ecrireProfil(CheminDansDossier(dossier, "Recept"), "Dernière_réception"_w, "Date",
                            date, &e))
      EcrireJournal("Date de réception non écrite"_w, dossier, e);
  }
}

// ---- The call-back: purge and updates -------------------------------------------------------

namespace {

// Moves the lot |numero| in final state (.l__ and its descriptor) from |lots|
// to |bak|. The descriptor is copied last and removed first, so the lot is
// whole where its descriptor is; a copy of another content already in |bak|
// is never overwritten (the lot then stays).
bool DeplacerLot(const std::string& lots, const std::string& bak, const std::string& numero,
                 std::string* err) {
  // Number "012" gives "File0012.l__" and "File0012.hil". Copying runs in that order, so the
  // descriptor arrives last.
  const std::string base = "File0" + numero;
  const std::vector<std::string> noms = {base + ".l__", base + ".hil"};
  for (const std::string& n : noms) {
    const std::string source = CheminDansDossier(lots, n), cible = CheminDansDossier(bak, n);
    std::string ici, la;
    if (!plat::existeFichier(source)) continue;
    // A target copy with identical bytes counts as done. A different one stops the move with the
    // lot left in place.
    if (plat::lireFichier(cible, &la)) {
      if (!plat::lireFichier(source, &ici, err)) return false;
      if (ici != la) {
        *err = bak + plat::chaine(" contient déjà "_w) + n;
        return false;
      }
      continue;
    }
    if (!plat::copierFichier(source, cible, true, err)) return false;
  }
  // Deletes in reverse order, descriptor first, so a stop part-way never leaves a descriptor
  // without its lot.
  for (auto it = noms.rbegin(); it != noms.rend(); ++it) {
    bool absent = false;
    if (!plat::supprimerFichier(CheminDansDossier(lots, *it), err, &absent) && !absent)
      return false;
  }
  return true;
}

// A move of invoice |numero| to the "bak" folder stopped after its
// descriptor left |fse|: each file left behind whose same bytes are in the
// "bak" folder, beside the descriptor there, goes. False when something is
// left that is not so kept.
bool FinirDeplacementFacture(const std::string& fse, const std::string& numero) {
  const std::string bak = fse + "bak";
  // Nothing is cleaned unless the descriptor already sits in the "bak" folder.
  if (!plat::existeFichier(CheminDansDossier(bak, "File" + numero + ".hif"))) return false;
  bool fini = true;
  // Each leftover "File<numero>.*" is deleted only when its bytes equal the "bak" copy. Any
  // difference, unreadable copy or failed delete returns false.
  for (const std::string& n : plat::listerFichiers(fse, "File" + numero + ".*")) {
    std::string ici, la, e;
    if (!plat::lireFichier(CheminDansDossier(fse, n), &ici) ||
        !plat::lireFichier(CheminDansDossier(bak, n), &la) || ici != la ||
        !plat::supprimerFichier(CheminDansDossier(fse, n), &e))
      fini = false;
  }
  return fini;
}

// A received update file moved to |dossier|: an older file of the name there
// first gets a dated name (never overwritten); the same bytes twice keep one.
bool RangerMiseAJour(const std::string& source, const std::string& dossier, const std::string& nom,
                     std::string* err) {
  // An identical file already in place means the source is simply deleted.
  if (!plat::creerDossier(dossier, true, err)) return false;
  const std::string cible = CheminDansDossier(dossier, nom);
  std::string avant, apres;
  if (plat::existeFichier(cible)) {
    if (plat::lireFichier(source, &avant) && plat::lireFichier(cible, &apres) && avant == apres)
      return plat::supprimerFichier(source, err);
    const plat::DateHeure h = plat::horloge().maintenant();
    // The older file becomes cible + "." + date + hhmmss. When that name is taken, ".1", ".2" and
    // so on are tried until a free one is found.
    const std::string date =
        cible + "." + DateDuJour() + plat::formater("%02d%02d%02d", h.heure, h.minute, h.seconde);
    std::string libre = date;
    for (int i = 1; plat::existeFichier(libre); ++i) libre = date + "." + std::to_string(i);
    if (!plat::renommerFichier(cible, libre, false, err)) return false;
  }
  return plat::renommerFichier(source, cible, false, err);
}

}  // namespace

// Returns the number of invoices and lots moved. Failures are journalled per item and do not stop
// the others.
int EpurerAcquittes() {
  int deplaces = 0;
  std::string e;
  AfficherStatut("Epuration factures acquittées en cours..."_w);
  const std::string fse = RepertoireTravail("FSE");
  for (const char* motif : {"File*.f__", "File*.d__"})
    for (const std::string& nom : plat::listerFichiers(fse, motif)) {
      // "File" and the 4-character extension come off: "File123456789.f__" gives "123456789".
      const std::string numero = nom.substr(4, nom.size() - 8);
      e.clear();
      const int r = DeplacerFacture(fse, numero, &e);
      // A result of 2 counts as moved only when FinirDeplacementFacture finds every leftover kept
      // in "bak".
      if (r == 0 || (r == 2 && FinirDeplacementFacture(fse, numero)))
        ++deplaces;
      else
        EcrireJournal("Facture acquittée non épurée"_w, numero, e);
    }
  AfficherStatut("Epuration lots acquittés en cours..."_w);
  const std::string lots = RepertoireTravail("Lots");
  // Trailing separators are removed before "bak" is added, so ".../Lots/" gives ".../Lotsbak".
  std::string bak = lots;
  while (!bak.empty() && (bak.back() == '/' || bak.back() == '\\')) bak.pop_back();
  bak += "bak";
  for (const std::string& nom : plat::listerFichiers(lots, "File0*.l__")) {
    // "File0012.l__" gives "012". Other lengths give an empty number, which is passed to
    // NumeroLotValide.
    const std::string numero = nom.size() == 12 ? nom.substr(5, 3) : std::string();
    e.clear();
    if (!NumeroLotValide(numero)) continue;
    if (!plat::creerDossier(bak, false, &e) || !DeplacerLot(lots, bak, numero, &e)) {
      EcrireJournal("Lot acquitté non épuré"_w, numero, e);
      continue;
    }
    // The cache is updated only when it is active and its file exists.
    if (CacheActif() && plat::existeFichier(CheminCache(lots)))
      (void)CacheRetirerSurPlace(lots, numero);
    ++deplaces;
  }
  return deplaces;
}

int TraiterMisesAJour() {
  AfficherStatut("Traitement des mises à jour"_w);
  const std::string reception = RepertoireTravail("Réception"_w);
  const std::string majs = RepertoireTravail("Mises_a_jour"), cartes = RepertoireTravail("CV");
  int ranges = 0;
  for (const char* motif : {"*.csv", "*.tab", "*.qvz"})
    for (const std::string& nom : plat::listerFichiers(reception, motif)) {
      // "CV_*.qvz", in any case, goes to the CV folder. Everything else goes to Mises_a_jour.
      const bool carte = nom.size() > 3 && plat::egalSansCasse(nom.substr(0, 3), "CV_") &&
                         plat::egalSansCasse(nom.substr(nom.size() - 4), ".qvz");
      std::string e;
      if (RangerMiseAJour(CheminDansDossier(reception, nom), carte ? cartes : majs, nom, &e))
        ++ranges;
      else
        EcrireJournal("Fichier de mise à jour non rangé"_w, nom, e);
    }
  // The notice appears whenever any .csv is in Mises_a_jour, including files left from earlier
  // receptions.
  if (!plat::listerFichiers(majs, "*.csv").empty())
    Signaler(
        "Des conventions et/ou regroupements normés ont été reçus et peuvent être importés en "_w
        "utilisant la commande correspondante"_w,
        "Des fichiers de mise à jour sont disponibles sur le poste de travail"_w,
        plat::MB_ICONINFORMATION);
  return ranges;
}

// ---- The call-back command ------------------------------------------------------------------

Unite TravailRetourKit(plat::HWND, int commande) {
  // End of emission means no reception, and end of reception means no emission. Any other command
  // covers both.
  const bool emission = commande != kCmdFinReception;
  const bool reception = commande != kCmdFinEmission;
  const std::string sens(!reception  ? "en émission"_w
                         : !emission ? "en réception"_w
                                     : "en émission et réception"_w);
  // The first character of the caller's parameter: 'E' marks a failed transmission and 'A' an
  // interrupted one. An empty parameter gives ' '.
  const char etat = g_interaction.parametre.empty() ? ' ' : g_interaction.parametre[0];
  EcrireJournalEtendu("Retour télétransmission"_w, sens);
  AfficherStatut(kStatutTraitementRetours);

  const std::string ini = FichierReglagesKit(CheminKit());
  // The error report is read in every direction, before the quarantine and before the sent files
  // are marked.
  const bool erreurReception = LireRapportKit(ini);
  if (reception) (void)LireQuarantaineKit(ini);
  (void)TraiterFichiersEnvoyes(ini);

  std::string statut;
  if (reception) {
    // The reception date is not noted after 'E', 'A' or a reception error.
    if (etat != 'E' && etat != 'A' && !erreurReception) NoterReception();
    const SuitesReception& s = suitesReception();
    // Each optional step runs in turn. A later failure overwrites statut, so only the last failing
    // step's message is shown.
    if (s.avis && !s.avis()) statut = "Erreur dans la gestion des avis";
    if (s.services && !s.services()) statut = "Erreur dans la gestion des messages de service";
    // "Traduire ARL" is repeated while it returns a positive count, at most kPassesArlMax passes.
    if (s.traduireArl)
      for (int i = 0; i < kPassesArlMax && s.traduireArl() > 0; ++i) {
      }
    // After 'E', lots without an ARL are not unlocked.
    if (etat != 'E' && s.deverrouillerLotsSansArl && !s.deverrouillerLotsSansArl())
      statut = plat::chaine("Erreur dans le déverrouillage des lots"_w);
    if (!statut.empty()) {
      AfficherStatut(statut);
      EcrireJournal(statut);
    }
  }
  std::string message;
  if (etat == 'A')
    Signaler("La télétransmission a été interrompue prématurément"_w, "Avertissement",
             plat::MB_ICONWARNING);
  if (etat == 'E') {
    // The failure text comes from Erreurs.par. A box appears only when the kit's settings ask to
    // always close and no caller interaction is running.
    const std::string echec =
        plat::lireProfil(CheminInterface("Erreurs.par"), "Transmission", "Message", "", 512);
    if (!echec.empty() && Lire(kToujoursFermer, ini) && !g_interaction.interactEnCours)
      (void)plat::ui().boiteMessage(echec, plat::chaine("Erreur de télétransmission"_w),
                                    plat::MB_OK | plat::MB_ICONERROR);
    // The first 26 characters of the impossible-transmission status, plus " : " and the failure
    // text when there is one.
    message = std::string(kStatutTeletransmissionImpossible.substr(0, 26)) +
              (echec.empty() ? "" : " : " + echec);
    AfficherStatut("Télétransmission impossible"_w);
  }
  if (reception) {
    // The purge runs only when kEpureAcquitte is set. Received update files are filed in every
    // reception.
    if (Lire(kEpureAcquitte)) (void)EpurerAcquittes();
    (void)TraiterMisesAJour();
  }
  if (etat != 'E') AfficherStatut(kStatutFinTeletransmission);
  EcrireJournalEtendu("Fin des traitements de télétransmission"_w, sens);
  // message stays empty unless the state was 'E'.
  FixerMessageFinEtape(message);
  return Unite::Fini;
}

}  // namespace qv
