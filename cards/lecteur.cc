// lecteur.cc - reader set-up commands and the installation update.
//
// Divisions: small helpers; galss.ini and the simulated ports; reader port
// (24) and port search (25); reader date (89); reader software and portable
// reader application (41, 309); reader resources (924); configuration read
// (40); installation update (14); installation in the dispatcher.
#include "cards/lecteur.h"

#include <cstdio>
#include <optional>
#include <string>
#include <system_error>

#include "core/config.h"
#include "core/facade.h"
#include "core/interaction.h"
#include "core/reglages.h"
#include "core/version.h"
#include "dialogs/controleur.h"
#include "dialogs/dialogue.h"
#include "dispatch/commandes.h"
#include "dispatch/retour.h"
#include "exchange/erreurs.h"
#include "logs/auxiliaire.h"
#include "logs/trace.h"
#include "platform/cartes_pcsc.h"
#include "platform/fichiers.h"
#include "platform/horloge.h"
#include "platform/profil.h"
#include "platform/texte.h"
#include "platform/ui.h"
#include "sesam/bibliotheques.h"
#include "sesam/codes_retour.h"
#include "sesam/routage.h"
#include "sesam/ssv_api.h"
#include "sesam/tampon.h"

namespace qv {

using namespace plat::litteraux;

namespace {

// ---- Small helpers ----------------------------------------------------------------

constexpr std::string_view kTitreParametrage = "Erreur de paramétrage"_w;
constexpr std::string_view kTitreCorrect = "Paramétrage correct"_w;
constexpr std::string_view kTitreSesam = "Erreur SESAM-Vitale";
// The largest port index the reader port dialog accepts.
constexpr long kPortSaisiMax = 9999;
// The dialog fields' first identifiers.
constexpr int kIdEntiers = 101;
// Integer fields take identifiers from 101 and text fields from 201; each dialog passes its count
// and this first identifier, so the fields of one kind are numbered in a row from that base.
constexpr int kIdTextes = 201;

// Upper-case hexadecimal with no prefix or padding, the form the traces use for return codes: 26
// gives "1A", 0 gives "0".
std::string Hexa(unsigned code) {
  char t[16];
  std::snprintf(t, sizeof t, "%X", code);
  return t;
}

// Only the first "%d" is replaced, and a template without one comes back unchanged: ("Test du port
// COM %d en cours...", 3) gives "Test du port COM 3 en cours...".
std::string AvecEntier(std::string_view modele, int n) {
  std::string s(modele);
  std::size_t p = s.find("%d");
  if (p != std::string::npos) s.replace(p, 2, std::to_string(n));
  return s;
}

// An error of the module (letter P, no number) through the error report.
void ErreurModule(std::string_view message, std::string_view titre) {
  SSV_Err_MessageBox('P', kSansNumero, message, titre, plat::MB_OK | plat::MB_ICONERROR);
}

// A report box: shown, or recorded for the calling program.
void Signaler(std::string_view message, std::string_view titre) {
  EnregistrerSignalement(message, titre, plat::MB_OK | plat::MB_ICONINFORMATION, true);
}

// Ends the interaction with |lettre| unless an error already ends it in "E".
void Finir(char lettre, std::string_view message = {}) {
  if (!g_interaction.erreurEnAttente) SSV_Retour(lettre, message);
}

// A problem of the installation update. Reported, not raised as the error
// of the command: command 14 also runs at start-up, before the command a
// calling program launched, whose interaction it must neither end nor fail.
void SignalerProbleme(std::string_view message, std::string_view titre) {
  // The problem goes to the trace as "title : message" as well as into the recorded report.
  Tracer(std::string(titre) + " : " + std::string(message));
  EnregistrerSignalement(message, titre, plat::MB_OK | plat::MB_ICONERROR, true);
}

bool AppelantEnCours() {
  // A calling program counts as present through either the caller mode bit or an interaction in
  // progress; the installation update then installs without asking the user first.
  return (g_interaction.modeSsv & kModeAppelant) != 0 || g_interaction.interactEnCours;
}

// ---- galss.ini and the simulated ports -----------------------------------------------

std::string SectionCanal(int canal) {
  // Channel 2 gives "CANAL2", and SectionLad(2, 3) builds on it to give "CANAL2.PAD1.LAD_3".
  return "CANAL" + std::to_string(canal);
}

std::string SectionLad(int canal, int lad) {
  return SectionCanal(canal) + ".PAD1.LAD_" + std::to_string(lad);
}

// The LAD section of |canal| whose "LAD" is |valeur| ("1" CPS, "0" reader);
// 0 when none.
int LadDuCanal(const std::string& galss, int canal, std::string_view valeur) {
  // Slots 1 to kNombreLad are scanned in order, so when several sections carry the same LAD value
  // the lowest-numbered one wins.
  for (int k = 1; k <= kNombreLad; ++k) {
    auto v = plat::chercherProfil(galss, SectionLad(canal, k), "LAD");
    if (v && *v == valeur) return k;
  }
  return 0;
}

// True when galss.ini declares simulated readers on ports ("COM<p>").
bool PortsSimules(const std::string& galss) {
  // A section counts when it is "COM" in any letter case followed by one or more digits and
  // nothing else: "COM3" and "com12" count, while "COM" and "COM3A" do not.
  for (const std::string& s : plat::sectionsProfil(galss)) {
    if (s.size() > 3 && (s[0] == 'C' || s[0] == 'c') && (s[1] == 'O' || s[1] == 'o') &&
        (s[2] == 'M' || s[2] == 'm') && s.find_first_not_of("0123456789", 3) == std::string::npos)
      return true;
  }
  return false;
}

// Sets "NomLAD" of the LAD section of |canal| for |valeur|, creating it in the
// first free slot when missing.
bool EcrireNomLad(const std::string& galss, int canal, std::string_view valeur,
                  std::string_view nom, std::string* err) {
  // An existing section with this LAD value is reused. Otherwise the first slot whose section does
  // not exist yet receives the LAD value, and the name is written there afterwards.
  int k = LadDuCanal(galss, canal, valeur);
  if (k == 0) {
    for (int i = 1; i <= kNombreLad && k == 0; ++i)
      if (!plat::sectionProfilExiste(galss, SectionLad(canal, i))) k = i;
    if (k == 0) {
      if (err) *err = "galss.ini : aucune section LAD libre pour le canal " + std::to_string(canal);
      return false;
    }
    if (!plat::ecrireProfil(galss, SectionLad(canal, k), "LAD", valeur, err)) return false;
  }
  return plat::ecrireProfil(galss, SectionLad(canal, k), "NomLAD", nom, err);
}

// Settings of the module's "SESAM-Vitale" section.
int CanalEnVigueur() {
  // The configured channel is clamped into 1..NombreCanaux: with 2 channels, 0 becomes 1 and 5
  // becomes 2.
  int canal = Lire(kNumCanal);
  int nombre = NombreCanaux();
  if (canal < 1) canal = 1;
  return canal > nombre ? nombre : canal;
}

// Copies the channel's logical names into NomRessourcePS/NomRessourceLecteur.
void CopierRessourcesCanal(int canal) {
  // An empty name falls back to the module's default resource name, so both keys are written on
  // every call.
  RessourcesLecteurs r = RessourcesCanal(canal);
  EcrireCleSignalee(kSectionSesamVitale, "NomRessourcePS",
                    r.ps.empty() ? std::string(kRessourcePSDefaut) : r.ps);
  EcrireCleSignalee(kSectionSesamVitale, "NomRessourceLecteur",
                    r.lecteur.empty() ? std::string(kRessourceLecteurDefaut) : r.lecteur);
}

// What trying a port gives.
enum class EssaiPort {
  Marche,   // the channel's reader answers on that port
  Muet,     // nothing answers there
  SansSsv,  // the SSV library did not come back (its start reported why)
};

// Writes |port| for |canal|, reloads the libraries and tests the channel's
// reader.
EssaiPort EssayerPort(int canal, int port) {
  std::string err;
  // A port that cannot be written is treated like a library that did not come back, which stops a
  // port search at once.
  if (!EcrirePortCanal(canal, port, &err)) {
    ErreurModule(err, kTitreParametrage);
    return EssaiPort::SansSsv;
  }
  // The reader-access layer reads galss.ini when the library starts.
  if (!RechargerSsvSts()) return EssaiPort::SansSsv;
  // The channel's own reader name from galss.ini is tested first; when it has none, the reader
  // resource of the current settings is tested instead.
  RessourcesLecteurs r = RessourcesCanal(canal);
  bool marche = TesterPortLecteur(r.lecteur.empty() ? LireRessourcesLecteurs().lecteur : r.lecteur);
  return marche ? EssaiPort::Marche : EssaiPort::Muet;
}

}  // namespace

int NombreCanaux() {
  // A missing or non-positive NbCanaux counts as one channel.
  int n = plat::lireProfilEntier(FichierGalss(), "CONFIG", "NbCanaux", 1);
  return n < 1 ? 1 : n;
}

int PortCanal(int canal) {
  return plat::lireProfilEntier(FichierGalss(), SectionCanal(canal), "Index", 0);
}

RessourcesLecteurs RessourcesCanal(int canal) {
  const std::string galss = FichierGalss();
  RessourcesLecteurs r;
  // LAD "1" marks the CPS reader and "0" the Vitale reader; when no section carries a value, that
  // name stays empty.
  if (int k = LadDuCanal(galss, canal, "1"))
    r.ps = plat::lireProfil(galss, SectionLad(canal, k), "NomLAD", "", kTailleNomRessource);
  if (int k = LadDuCanal(galss, canal, "0"))
    r.lecteur = plat::lireProfil(galss, SectionLad(canal, k), "NomLAD", "", kTailleNomRessource);
  return r;
}

bool EcrirePortCanal(int canal, int port, std::string* err) {
  const std::string galss = FichierGalss();
  // The port index is always written first. The LAD names are rewritten only when galss.ini
  // declares simulated ports: for port 4 they are taken from keys "PS" and "Lecteur" of section
  // "COM4".
  if (!plat::ecrireProfil(galss, SectionCanal(canal), "Index", std::to_string(port), err))
    return false;
  if (!PortsSimules(galss)) return true;
  const std::string com = "COM" + std::to_string(port);
  std::string ps = plat::lireProfil(galss, com, "PS", "", kTailleNomRessource);
  std::string lecteur = plat::lireProfil(galss, com, "Lecteur", "", kTailleNomRessource);
  // The CPS name is written before the reader name, and a failure on the first skips the second.
  return EcrireNomLad(galss, canal, "1", ps, err) && EcrireNomLad(galss, canal, "0", lecteur, err);
}

std::vector<std::string> LecteursConnus() {
  const std::string galss = FichierGalss();
  std::vector<std::string> noms;
  // Empty names are dropped and each name is kept once, in the position of its first occurrence in
  // galss.ini's section order.
  auto ajouter = [&noms](std::string nom) {
    if (nom.empty()) return;
    for (const std::string& n : noms)
      if (n == nom) return;
    noms.push_back(std::move(nom));
  };
  for (const std::string& s : plat::sectionsProfil(galss)) {
    if (s.find(".LAD_") != std::string::npos) {
      ajouter(plat::lireProfil(galss, s, "NomLAD", "", kTailleNomRessource));
    } else if (s.size() > 3 && (s.compare(0, 3, "COM") == 0 || s.compare(0, 3, "com") == 0)) {
      ajouter(plat::lireProfil(galss, s, "PS", "", kTailleNomRessource));
      ajouter(plat::lireProfil(galss, s, "Lecteur", "", kTailleNomRessource));
    }
  }
  return noms;
}

// ---- Reader port (24) and port search (25) --------------------------------------------

void CommandePortLecteur() {
  // The channel count is read before the dialog so that the channel typed in can be checked
  // against it.
  int nombre = NombreCanaux();
  int canal = CanalEnVigueur();
  SSVDlgBox_Reinitialiser();
  SSVDlgBox_Taille(160, 70);
  SSVDlgBox_Labels(2);
  SSVDlgBox_Entiers(2, kIdEntiers);
  SSVDlgBox_Label(0, "Port COM :");
  SSVDlgBox_LabelRect(0, 8, 10, 90, 10);
  SSVDlgBox_Entier(0, PortCanal(canal), kGenreStrict);
  SSVDlgBox_EntierRect(0, 100, 8, 40, 12, 1);
  SSVDlgBox_EntierObligatoire(0, true);
  SSVDlgBox_Label(1, "Numéro de lecteur/canal :"_w);
  SSVDlgBox_LabelRect(1, 8, 26, 90, 10);
  SSVDlgBox_Entier(1, canal, kGenreStrict);
  SSVDlgBox_EntierRect(1, 100, 24, 40, 12, 2);
  SSVDlgBox_EntierObligatoire(1, true);
  // Cancelling ends the command here without a return letter.
  if (SSVDlgBox_Executer("PortCom") != kDialogueAccepte) return;
  long port = SSVDlgBox_EntierLire(0);
  long choisi = SSVDlgBox_EntierLire(1);
  // The channel is checked before the port, so when both are wrong only the channel error is
  // shown.
  if (choisi < 1 || choisi > nombre) {
    ErreurModule("Numéro de lecteur/canal incorrect"_w, kTitreParametrage);
    return;
  }
  if (port < 1 || port > kPortSaisiMax) {
    ErreurModule("Numéro de port COM incorrect"_w, kTitreParametrage);
    return;
  }
  canal = static_cast<int>(choisi);
  // The chosen channel is saved even when the port then fails its test.
  EcrireCleSignalee(kSectionSesamVitale, "NumCanal", std::to_string(canal));
  if (EssayerPort(canal, static_cast<int>(port)) == EssaiPort::Marche) {
    Signaler("Le port COM sélectionné et le lecteur fonctionnent"_w, kTitreCorrect);
  } else {
    ErreurModule("Le port COM sélectionné et/ou le lecteur ne semblent pas fonctionner"_w,
                 kTitreParametrage);
  }
  // The resource names are copied and the command ends with 'O' whether or not the test passed;
  // only the box tells which.
  CopierRessourcesCanal(canal);
  Finir('O');
}

void CommandeChercherPort() {
  // The search runs only after the user confirms the reader is plugged in; a "no" ends it without
  // a return letter.
  bool oui = false;
  PoserQuestion("Avez-vous branché le lecteur SESAM-Vitale ?"_w, "Confirmer l'action",
                plat::MB_YESNO | plat::MB_ICONQUESTION, true, &oui);
  if (!oui) return;
  int canal = CanalEnVigueur();
  // The previous port is kept so it can be written back when no port fits or the library stops
  // loading.
  int ancien = PortCanal(canal);
  int rang = 0;
  // Each port from 1 to kPortsMax is written into galss.ini and tested in turn, and the libraries
  // are reloaded for each one.
  for (int port = 1; port <= kPortsMax; ++port) {
    AfficherStatut(AvecEntier("Test du port COM %d en cours...", port));
    EssaiPort essai = EssayerPort(canal, port);
    if (essai == EssaiPort::SansSsv) {
      // Without the library no port can answer: put the old port back.
      std::string err;
      if (!EcrirePortCanal(canal, ancien, &err)) Tracer("-->" + err);
      AfficherStatut("Aucun port COM trouvé"_w);
      return;
    }
    // Silent ports are skipped. With channel 2 and working ports 3 and 7, port 3 raises rang to 1
    // and is passed over; port 7 raises it to 2 and stays written in galss.ini.
    if (essai != EssaiPort::Marche) continue;
    // Channel n takes the n-th working port.
    if (++rang < canal) continue;
    AfficherStatut(AvecEntier("Port COM %d sélectionné"_w, port));
    CopierRessourcesCanal(canal);
    Finir('O');
    return;
  }
  // When no port fits, the previous port is written back and the libraries are reloaded so they
  // read it again. The failure is then shown both in the status line and in an error box.
  std::string err;
  if (!EcrirePortCanal(canal, ancien, &err)) ErreurModule(err, kTitreParametrage);
  RechargerSsvSts();
  AfficherStatut("Aucun port COM trouvé"_w);
  ErreurModule("Aucun port COM trouvé"_w, kTitreParametrage);
}

// ---- Reader date (89) ------------------------------------------------------------------

namespace {

// Decimal value of a string of digits. Callers check the characters first, so "0229" gives 229.
int Nombre(std::string_view s) {
  int n = 0;
  for (char c : s) n = n * 10 + (c - '0');
  return n;
}

// True when |t| is YYYYMMDD or YYYYMMDDhhmm naming a real date and time.
bool DateHeureValide(std::string_view t) {
  // Only 8 or 12 digits are accepted. A 30th of February fails the table's 29 days, while a 29th
  // passes the table and is then refused unless the year is a leap year: 1900 is not one, 2000 is.
  if ((t.size() != 8 && t.size() != 12) || !plat::queDesChiffres(t)) return false;
  int annee = Nombre(t.substr(0, 4)), mois = Nombre(t.substr(4, 2)), jour = Nombre(t.substr(6, 2));
  static constexpr int kJours[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (annee < 1900 || mois < 1 || mois > 12 || jour < 1 || jour > kJours[mois - 1]) return false;
  bool bissextile = (annee % 4 == 0 && annee % 100 != 0) || annee % 400 == 0;
  if (mois == 2 && jour == 29 && !bissextile) return false;
  // With 12 characters, the time must lie between 0000 and 2359.
  return t.size() == 8 || (Nombre(t.substr(8, 2)) < 24 && Nombre(t.substr(10, 2)) < 60);
}

std::string HeureMinute() {
  plat::DateHeure h = plat::horloge().maintenant();
  char t[8];
  // The current time as hhmm. It is added to a date given without a time, or to today's date when
  // no parameter is given.
  std::snprintf(t, sizeof t, "%02d%02d", h.heure % 100, h.minute % 100);
  return t;
}

std::string Blancs(std::string_view s) {
  // Only spaces and tabs are trimmed from both ends; a string of blanks alone gives an empty
  // string.
  std::size_t d = s.find_first_not_of(" \t");
  if (d == std::string_view::npos) return {};
  std::size_t f = s.find_last_not_of(" \t");
  return std::string(s.substr(d, f - d + 1));
}

}  // namespace

void CommandeMajDateLecteur() {
  const std::string ressource = LireRessourcesLecteurs().lecteur;
  // The trimmed parameter picks the mode. "?" reads the reader's date. An empty parameter sends
  // today's date and the current time. Eight or twelve valid digits send that date, with the
  // current time added to eight.
  const std::string parametre = Blancs(g_interaction.parametre);
  if (parametre == "?") {
    std::string date;
    // The wrapper traces the call.
    uint16_t code = AppelLireDateLecteur(ressource, &date);
    // A failed read shows the library's code under letter V and ends without 'O'.
    if (code != 0) {
      SSV_Err_MessageBox('V', code, "Lecture date lecteur impossible", kTitreSesam,
                         plat::MB_OK | plat::MB_ICONERROR);
      return;
    }
    Finir('O', "Date lecteur : " + date);
    return;
  }
  std::string dateHeure;
  if (parametre.empty()) {
    dateHeure = DateDuJour() + HeureMinute();
  } else if (DateHeureValide(parametre)) {
    // A YYYYMMDD parameter gets the current hhmm, so the reader always receives 12 characters.
    dateHeure = parametre.size() == 8 ? parametre + HeureMinute() : parametre;
  } else {
    ErreurModule("Date incorrecte pour le lecteur : " + parametre + " (AAAAMMJJ ou AAAAMMJJhhmm)",
                 "Mise à jour date lecteur"_w);
    return;
  }
  // The wrapper traces the call.
  uint16_t code = AppelMajDateLecteur(ressource, dateHeure);
  // A refused update is shown in the status line and in an error box carrying the library's code,
  // and the command ends without 'O'.
  if (code != 0) {
    AfficherStatut("Mise à jour date lecteur impossible, vérifiez et recommencez"_w);
    SSV_Err_MessageBox('V', code, "Mise à jour date lecteur impossible"_w, kTitreSesam,
                       plat::MB_OK | plat::MB_ICONERROR);
    return;
  }
  AfficherStatut("Mise à jour date lecteur effectuée"_w);
  Signaler("Mise à jour date lecteur effectuée"_w, "Mise à jour date lecteur"_w);
  Finir('O', plat::chaine("Date lecteur mise à jour : "_w) + dateHeure);
}

// ---- Reader software (41) and portable reader application (309) ------------------------

namespace {

// What differs between the reader software and the application.
struct Chargement {
  // Selects the call: true loads the portable reader application (309), false the reader software
  // (41).
  bool application;
  const char* titreDialogue;
  const char* traceDialogue;  // "DLG Charger Lecteur (cas %u) = %X   (taille = %lu)"
  const char* traceAppel;     // "Charger Lecteur = %X"
  const char* enCours;
  const char* erreur;
  std::string_view erreurVerifiez;
  std::string_view succes;
};

// Texts for the reader software; only these texts and the application flag differ between commands
// 41 and 309.
constexpr Chargement kLogiciel = {false,
                                  "Charger le logiciel lecteur",
                                  "DLG Charger Lecteur",
                                  "Charger Lecteur = ",
                                  "Chargement lecteur en cours...",
                                  "Erreur chargement lecteur",
                                  "Erreur chargement lecteur, vérifiez et recommencez"_w,
                                  "Lecteur chargé"_w};
constexpr Chargement kApplication = {true,
                                     "Charger l'application TLA",
                                     "DLG Charger Lecteur TLA",
                                     "Charger Appli TLA = ",
                                     "Chargement TLA en cours...",
                                     "Erreur chargement TLA",
                                     "Erreur chargement TLA, vérifiez et recommencez"_w,
                                     "TLA chargé"_w};

// Asks for the file to load; empty when none was chosen.
std::string ChoisirFichier(const Chargement& c) {
  // One mandatory text field for the path. The answer is trimmed, so a cancelled dialog and a
  // blank path both give an empty result.
  SSVDlgBox_Reinitialiser();
  SSVDlgBox_Taille(260, 60);
  SSVDlgBox_Labels(1);
  SSVDlgBox_Textes(1, kIdTextes);
  SSVDlgBox_Label(0, "Fichier :");
  SSVDlgBox_LabelRect(0, 8, 10, 40, 10);
  SSVDlgBox_TexteRect(0, 50, 8, 200, 12, 1);
  SSVDlgBox_TexteObligatoire(0, true);
  if (SSVDlgBox_Executer(c.titreDialogue) != kDialogueAccepte) return {};
  std::string chemin;
  SSVDlgBox_TexteLire(0, &chemin, TailleTamponTexte());
  return Blancs(chemin);
}

// The version field a refused load may change: asks the user; false when
// the load must not be repeated.
bool CorrigerVersion(const Chargement& c, TamponSsv* logiciel) {
  // After a yes, the reader software is retried with field 1 of group kGroupeVersionLecteur forced
  // to kVersionForcee. The application is retried with the version the user types into field 2 of
  // group kGroupeVersionTla.
  if (!c.application) {
    bool oui = false;
    PoserQuestion("Voulez-vous forcer le chargement du logiciel en imposant version = 0000 ?",
                  "Version de logiciel lecteur incorrecte, identique ou non reconnue",
                  plat::MB_YESNO | plat::MB_ICONQUESTION | kStyleBouton2ParDefaut, true, &oui);
    if (!oui) return false;
    // Any result other than Edition::Faite, such as a missing group, stops the retry with an
    // error.
    if (DefinirChamp(*logiciel, kGroupeVersionLecteur, 1, 1, kVersionForcee) != Edition::Faite) {
      ErreurModule("Version du logiciel lecteur introuvable (groupe 50)", c.erreur);
      return false;
    }
    return true;
  }
  SSVDlgBox_Reinitialiser();
  SSVDlgBox_Taille(160, 60);
  SSVDlgBox_Labels(1);
  SSVDlgBox_Textes(1, kIdTextes);
  SSVDlgBox_Label(0, "Version lecteur :");
  SSVDlgBox_LabelRect(0, 8, 10, 70, 10);
  SSVDlgBox_TexteRect(0, 80, 8, 60, 12, 1);
  SSVDlgBox_TexteObligatoire(0, true);
  // Cancelling the version dialog means the load is not repeated.
  if (SSVDlgBox_Executer("Numéro de version lecteur à spécifier"_w) != kDialogueAccepte)
    return false;
  std::string version;
  SSVDlgBox_TexteLire(0, &version, TailleTamponTexte());
  if (DefinirChamp(*logiciel, kGroupeVersionTla, 1, 2, version) != Edition::Faite) {
    ErreurModule("Version de l'application TLA introuvable (groupe 51)", c.erreur);
    return false;
  }
  return true;
}

uint16_t Charger(const Chargement& c, std::string_view ressource, const TamponSsv& logiciel) {
  // The whole file is passed to the library as one zone.
  std::vector<std::string> zones{logiciel.octets};
  uint16_t code =
      c.application ? AppelChargerAppli(ressource, zones) : AppelChargerLecteur(ressource, zones);
  Tracer(std::string(c.traceAppel) + Hexa(code));
  return code;
}

}  // namespace

void CommandeChargerLecteur(bool application) {
  const Chargement& c = application ? kApplication : kLogiciel;
  AfficherStatut("Sélectionnez le logiciel..."_w);
  const std::string chemin = ChoisirFichier(c);
  TamponSsv logiciel;
  std::string err;
  int64_t taille = 0;
  // When no file is chosen, the status shows the error text, yet the command still ends with 'O'.
  if (chemin.empty()) {
    AfficherStatut(c.erreur);
    Finir('O');
    return;
  }
  // The size is checked before reading, so a file larger than kTailleLogicielMax is never loaded.
  // In that case err stays empty, and the message names the file as too large.
  if (!plat::tailleFichier(chemin, &taille, &err) ||
      static_cast<uint64_t>(taille) > kTailleLogicielMax ||
      !plat::lireFichier(chemin, &logiciel.octets, &err)) {
    AfficherStatut(c.erreur);
    ErreurModule(err.empty() ? chemin + " : fichier trop volumineux" : err, c.erreur);
    return;
  }
  // Room for a version written over a shorter one.
  logiciel.capacite = logiciel.octets.size() + kMargeTampon;
  AfficherStatut(c.enCours);
  // The simulation case is set before the call and written into the preparation trace line with
  // the dialog result and the file size.
  const int cas = DefinirCasSimulation(GenreCas::Config);
  char ligne[160];
  std::snprintf(ligne, sizeof ligne, "%s (cas %u) = %X   (taille = %lu)", c.traceDialogue,
                static_cast<unsigned>(cas), static_cast<unsigned>(kDialogueAccepte),
                static_cast<unsigned long>(logiciel.octets.size()));
  Tracer(ligne);
  const std::string ressource = LireRessourcesLecteurs().lecteur;
  Tracer("\nRessource Lecteur: " + ressource);
  uint16_t code = Charger(c, ressource, logiciel);
  // Only the version-refused code leads to a second attempt, made once and only after
  // CorrigerVersion has edited the buffer.
  if (code == kCodeVersionLogiciel && CorrigerVersion(c, &logiciel))
    code = Charger(c, ressource, logiciel);
  if (code != 0) {
    AfficherStatut(c.erreurVerifiez);
    // A pending error keeps its own report; otherwise the library's code is reported. In either
    // case no 'O' is returned.
    if (!g_interaction.erreurEnAttente) SignalerErreurSesam(IdBibliotheque::Ssv, code);
    return;
  }
  AfficherStatut(c.succes);
  Signaler(c.succes, c.application ? "Chargement TLA" : "Chargement lecteur");
  Finir('O');
}

// ---- Reader resources (924) ---------------------------------------------------------------

namespace {

constexpr std::size_t kLecteursPcscMax = 10;

// The readers pcscd serves (the first ten), or, when it does not answer,
// the names galss.ini knows; *pcsc says which.
std::vector<std::string> LecteursProposes(bool* pcsc) {
  std::vector<std::string> noms;
  std::string err;
  *pcsc = plat::ListerLecteursPcsc(&noms, &err);
  if (*pcsc) {
    // "+" separates the entries of the pick list: such a name cannot be offered.
    std::erase_if(noms, [](const std::string& n) { return n.find('+') != std::string::npos; });
    // Names containing '+' are removed before the cut, so up to ten usable names are kept.
    if (noms.size() > kLecteursPcscMax) noms.resize(kLecteursPcscMax);
    return noms;
  }
  Tracer("\nService PCSC : " + err);
  AfficherStatut("Service PCSC sans réponse : lecteurs de galss.ini"_w);
  // When pcscd does not answer, *pcsc stays false, so the names chosen from this list are later
  // checked with the reader port test.
  return LecteursConnus();
}

// A reader pcscd serves works when it is available and any card in it
// answers to reset.
bool TesterLecteurPcsc(const std::string& nom) {
  plat::EtatLecteurPcsc e;
  std::string err;
  if (!plat::LireLecteurPcsc(nom, &e, &err)) {
    Tracer("\nLecteur PCSC " + nom + " : " + err);
    return false;
  }
  Tracer("\nLecteur PCSC " + nom +
         (e.carte    ? " : carte ATR " + plat::AtrHexa(e.atr)
          : e.muette ? " : carte muette"
                     : " : vide"));
  // An empty reader passes as well as a reader whose card answers; only a mute card fails.
  return !e.muette;
}

}  // namespace

void CommandeRessourcesLecteur() {
  bool pcsc = false;
  std::vector<std::string> noms = LecteursProposes(&pcsc);
  if (noms.empty()) {
    ErreurModule("Aucune trace de lecteur PCSC n'a été trouvée"_w, kTitreParametrage);
    return;
  }
  // The names are joined with '+' into one pick list: "A" and "B" give "A+B".
  std::string liste;
  for (const std::string& n : noms) {
    if (!liste.empty()) liste += '+';
    liste += n;
  }
  SSVDlgBox_Reinitialiser();
  SSVDlgBox_Taille(220, 70);
  SSVDlgBox_Labels(2);
  SSVDlgBox_Textes(2, kIdTextes);
  SSVDlgBox_Label(0, "Nom de lecteur CPS :");
  SSVDlgBox_LabelRect(0, 8, 10, 80, 10);
  // Each field starts from the current setting and offers the same pick list.
  SSVDlgBox_Texte(0, Lire(kNomRessourcePS));
  SSVDlgBox_TexteListe(0, liste);
  SSVDlgBox_TexteRect(0, 90, 8, 120, 12, 1);
  SSVDlgBox_Label(1, "Nom de lecteur Vitale :");
  SSVDlgBox_LabelRect(1, 8, 26, 80, 10);
  SSVDlgBox_Texte(1, Lire(kNomRessourceLecteur));
  SSVDlgBox_TexteListe(1, liste);
  SSVDlgBox_TexteRect(1, 90, 24, 120, 12, 2);
  if (SSVDlgBox_Executer("Définir des ressources lecteur"_w) != kDialogueAccepte) return;
  std::string choix[2];
  SSVDlgBox_TexteLire(0, &choix[0], TailleTamponTexte());
  SSVDlgBox_TexteLire(1, &choix[1], TailleTamponTexte());

  struct Ressource {
    const char* genre;  // "CPS" or "Vitale"
    const ReglageTexte& reglage;
  };
  static constexpr Ressource kRessources[] = {{"CPS", kNomRessourcePS},
                                              {"Vitale", kNomRessourceLecteur}};
  // The two choices are handled independently. A blank choice leaves its setting unchanged, a
  // working reader is saved, and a failing one is reported and not saved. The command ends with
  // 'O' after both.
  for (int i = 0; i < 2; ++i) {
    const std::string nom = Blancs(choix[i]);
    const std::string genre = kRessources[i].genre;
    if (nom.empty()) continue;
    // The pcsc flag picks the test: a pcscd reader is checked by its state, a galss.ini name by
    // the reader port test.
    if (pcsc ? TesterLecteurPcsc(nom) : TesterPortLecteur(nom)) {
      AfficherStatut("Ressource lecteur " + genre + " " + nom + plat::chaine(" sélectionnée"_w));
      Signaler(
          "La ressource PCSC " + genre + plat::chaine(" sélectionnée et le lecteur fonctionnent"_w),
          kTitreCorrect);
      EcrireCleSignalee(kRessources[i].reglage.section, kRessources[i].reglage.cle, nom);
    } else {
      AfficherStatut("Ressource PCSC " + genre + plat::chaine(" sélectionnée en erreur"_w));
      ErreurModule(plat::chaine("La ressource PCSC sélectionnée pour la "_w) + genre +
                       " et/ou le lecteur ne semblent pas fonctionner",
                   kTitreParametrage);
    }
  }
  Finir('O');
}

// ---- Configuration read (40) ----------------------------------------------------------------

void CommandeLireConfig() {
  const std::string_view section = kSectionConfiguration;
  // The caller reads the section: a key that could not be written fails the command.
  bool ecrit = true;
  // Using &= keeps ecrit false once any write fails, while every later key is still attempted.
  ecrit &= EcrireCle(section, "Qrv", kVersionProduit);
  ecrit &= EcrireCle(section, "CdC", kVersionCdC);
  // The Simulation key is then written with no value when no substitute library is in use, and
  // with kMarqueSimulation otherwise.
  ecrit &= EcrireCle(section, "MAJ", RepertoireTravail("Mises_a_jour"));
  // Whatever the libraries' own answer, the caller learns that none is real.
  ecrit &= EcrireCle(section, "Simulation",
                     BibliothequesDeSubstitution().empty()
                         ? std::nullopt
                         : std::optional<std::string_view>(kMarqueSimulation));

  // The preparation line first; the wrapper then traces the call and dumps
  // the buffer.
  const int cas = DefinirCasSimulation(GenreCas::Config);
  // The preparation line always records 0 as the dialog result.
  char ligne[96];
  std::snprintf(ligne, sizeof ligne, "DLG Lire Config (cas %u) = %X", static_cast<unsigned>(cas),
                0u);
  Tracer(ligne);
  std::string config;
  uint16_t code = AppelLireConfig(&config);
  // A missing library or an answer without data is not an error; the SSV version is then simply
  // not written.
  if (code == kCodeBibliothequeAbsente || code == kSsvSansDonnees) {
    config.clear();
  } else if (code != 0) {
    SignalerErreurSesam(IdBibliotheque::Ssv, code);
    return;
  }
  if (!config.empty()) {
    // Group 1 carries the library's version text.
    std::string_view version;
    // The answer must parse as a buffer, and field 1 of group 1 must read with a result of 1.
    // Otherwise the command fails without 'O'.
    if (!TamponValide(config) || LireDonneesChamp(config, 1, 1, 1, &version) != 1) {
      ErreurModule(plat::chaine("Décodage Configuration impossible, vérifiez et recommencez"_w),
                   kTitreSesam);
      return;
    }
    ecrit &= EcrireCle(section, "SSV", std::string(version));
  }
  // The SRT and STS versions are each requested and traced. Only the SRT version is written, and
  // only when its call succeeded and its field 1 of group 1 reads.
  for (IdBibliotheque id : {IdBibliotheque::Srt, IdBibliotheque::Sts}) {
    std::string sortie;
    uint16_t c = LireVersion(id, &sortie);
    TracerAppel(id == IdBibliotheque::Srt ? "SRT_LireVersion" : "STS_LireVersion", c,
                static_cast<unsigned>(sortie.size()));
    std::string_view version;
    if (c == 0 && id == IdBibliotheque::Srt && LireDonneesChamp(sortie, 1, 1, 1, &version) == 1)
      ecrit &= EcrireCle(section, "SRT", std::string(version));
  }
  if (!ecrit) {
    ErreurModule(plat::chaine("Section Configuration non écrite, vérifiez et recommencez"_w),
                 kTitreSesam);
    return;
  }
  Finir('O');
}

// ---- Installation update (14) -----------------------------------------------------------------

namespace {

// Where a kind of update file goes.
enum class Cible { Tables, Pages, Ssv, SrtTable, SrtModif, Sts };

// One pattern and its target. Order in the table matters: "CCAM.xml" comes before "*.xml", so it
// goes to Tables rather than Pages. Likewise "modif*.srt" comes before "*.srt", so "modif1.srt"
// goes to the SRT modification folder.
struct RegleInstallation {
  const char* motif;
  Cible cible;
};

// In order: the first rule whose pattern matches a file decides its target.
constexpr RegleInstallation kRegles[] = {
    {"*.tab", Cible::Tables},        {"CCAM.xml", Cible::Tables}, {"*.htm", Cible::Pages},
    {"*.xml", Cible::Pages},         {"*.ssv", Cible::Ssv},       {"*.smc", Cible::Ssv},
    {"*.sms", Cible::Ssv},           {"*.ssp", Cible::Ssv},       {"*.pem", Cible::Ssv},
    {"modif*.srt", Cible::SrtModif}, {"*.srt", Cible::SrtTable},  {"*.sts", Cible::Sts},
};

// Tables and Pages live under the work directory. The other targets come from the SESAM settings
// and are empty when unset, which refuses the file.
std::string DossierCible(Cible c) {
  switch (c) {
    case Cible::Tables:
      return RepertoireTravail("Tables");
    case Cible::Pages:
      return RepertoireTravail("Pages");
    case Cible::Ssv:
      return LireSesam("SSV", "RepertoireTable", "", kCheminMax);
    case Cible::SrtTable:
      return LireSesam("SRT", "RepertoireTable", "", kCheminMax);
    case Cible::SrtModif:
      return LireSesam("SRT", "RepertoireModification", "", kCheminMax);
    case Cible::Sts:
      return LireSesam("STS", "RepertoireTable", "", kCheminMax);
  }
  return {};
}

// True when no one but the user can have put files into |dossier|: it
// belongs to the user and neither group nor others may write into it.
bool DossierPrive(const std::string& dossier, std::string* err) {
  return plat::dossierPrive(dossier, err);
}

// Two digits of n modulo 100: 7 gives "07" and 123 gives "23".
std::string DeuxChiffres(int n) {
  char t[8];
  std::snprintf(t, sizeof t, "%02d", n % 100);
  return t;
}

}  // namespace

const std::vector<std::string_view>& MotifsMiseAJour() {
  static const std::vector<std::string_view> kMotifs = {"*.tab", "*.xml", "*.htm", "*.ssv", "*.smc",
                                                        "*.sms", "*.ssp", "*.srt", "*.sts"};
  return kMotifs;
}

void CommandeMajInstallation() {
  const std::string source = RepertoireTravail("Mises_a_jour");
  // A missing update folder, or one with no file matching a trigger pattern, ends the command
  // silently.
  if (!plat::existeDossier(source)) return;
  std::vector<std::string> fichiers = plat::listerFichiers(source, "*");
  bool declencheur = false;
  for (const std::string& f : fichiers)
    for (std::string_view m : MotifsMiseAJour()) declencheur |= plat::correspondMotif(f, m);
  if (!declencheur) return;

  const std::string titre = plat::chaine("Mise à jour de l'installation"_w);
  std::string err;
  // The folder's ownership and permissions are checked before anything is copied; a folder others
  // could write into refuses every file.
  if (!DossierPrive(source, &err)) {
    SignalerProbleme(
        plat::chaine("Mises à jour refusées : "_w) + err +
            plat::chaine(
                ". Le dossier des mises à jour ne doit pouvoir être modifié que par l'utilisateur."_w),
        titre);
    return;
  }
  // The user is asked only when no calling program is present; a "no" leaves the files in place.
  if (!AppelantEnCours()) {
    int r = plat::ui().boiteMessage(
        "Des tables réglementaires/tarifaires ou des pages ont été reçues et peuvent être importées en utilisant la procédure qui suit.\nVoulez-vous installer ces mises à jour ?"_w,
        titre, plat::MB_YESNO | plat::MB_ICONQUESTION);
    if (r != plat::IDYES) return;
  }

  OuvrirTraceAuxiliaire("install.txt");
  plat::DateHeure h = plat::horloge().maintenant();
  EcrireTraceAuxiliaire(plat::chaine("Liste des fichiers installés pour le produit "_w
                                     "QUORVANE/MENDREL\r\n\r\nLe "_w) +
                        DeuxChiffres(h.jour) + "/" + DeuxChiffres(h.mois) + "/" +
                        std::to_string(h.annee) + plat::chaine(" à "_w) + DeuxChiffres(h.heure) +
                        ":" + DeuxChiffres(h.minute) + "\r\n");

  bool ssv = false, srt = false, sts = false;
  std::vector<std::string> refus;
  // Each file takes the first matching rule. Files no rule matches are skipped without being
  // reported.
  for (const std::string& nom : fichiers) {
    const RegleInstallation* regle = nullptr;
    for (const RegleInstallation& r : kRegles)
      if (plat::correspondMotif(nom, r.motif)) {
        regle = &r;
        break;
      }
    if (!regle) continue;
    std::string chemin, cible, e;
    const std::string dossier = DossierCible(regle->cible);
    // Plain names only, from the update folder into the target folder.
    if (!plat::cheminConfine(source, nom, &chemin, &e) || !plat::fichierPrive(chemin, &e) ||
        dossier.empty() || !plat::creerDossier(dossier, true, &e) ||
        !plat::cheminConfine(dossier, nom, &cible, &e) ||
        !plat::copierFichier(chemin, cible, false, &e)) {
      // Each refusal keeps the file name with its reason, which is either the unconfigured target
      // folder or the error of the failed step.
      refus.push_back(
          nom + (dossier.empty() ? plat::chaine(" : dossier cible non configuré"_w) : " : " + e));
      continue;
    }
    // Installed: not offered again at the next start (one that stays is
    // installed again then, which is said now).
    if (!plat::supprimerFichier(chemin, &e)) Tracer("-->" + e);
    EcrireTraceAuxiliaire(cible + "\r\n");
    Tracer("Installation : " + cible);
    // The flags record which libraries received files, deciding below whether to restart all
    // libraries or reload SSV and STS.
    ssv |= regle->cible == Cible::Ssv;
    srt |= regle->cible == Cible::SrtTable || regle->cible == Cible::SrtModif;
    sts |= regle->cible == Cible::Sts;
  }
  FermerTraceAuxiliaire();

  // A failed start shows its own installation error box.
  if (srt && Bibliotheque(IdBibliotheque::Srt).chargee()) {
    // The SRT library is started only in the start-up order of all libraries.
    LibererBibliotheques();
    // A failed restart or reload returns before the refused files are reported.
    if (!DemarrerBibliotheques()) return;
  } else if ((ssv || sts) && SsvPrete()) {
    if (!RechargerSsvSts()) return;
  }
  // Refused files are reported together in one box, one per line.
  if (!refus.empty()) {
    std::string message = plat::chaine("Fichiers non installés :"_w);
    for (const std::string& r : refus) message += "\n" + r;
    SignalerProbleme(message, titre);
  }
}

// ---- Installation in the dispatcher ----------------------------------------------------------

std::vector<LigneCommande> CommandesLecteur() {
  // Maps each command to its handler; the window and integer arguments are ignored. Commands 41
  // and 309 share one handler, told apart by the application flag.
  return {
      {kCmdMajInstall, [](plat::HWND, int) { CommandeMajInstallation(); }},
      {kCmdPortLecteur, [](plat::HWND, int) { CommandePortLecteur(); }},
      {kCmdChercherPort, [](plat::HWND, int) { CommandeChercherPort(); }},
      {kCmdLireConfig, [](plat::HWND, int) { CommandeLireConfig(); }},
      {kCmdChargerLecteur, [](plat::HWND, int) { CommandeChargerLecteur(false); }},
      {kCmdChargerTla, [](plat::HWND, int) { CommandeChargerLecteur(true); }},
      {kCmdMajDateLecteur, [](plat::HWND, int) { CommandeMajDateLecteur(); }},
      {kCmdRessourcesLecteur, [](plat::HWND, int) { CommandeRessourcesLecteur(); }},
  };
}

}  // namespace qv
