// demarrage.cc - configuration file resolution, start-up sequence, hand-over.
//
// Map of this file:
//   - Configuration file and title
//   - Flag files
//   - Hand-over to the running copy (launcher side)
//   - Start-up sequence
#include "module/demarrage.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "cards/lecteur.h"
#include "cards/vitale.h"
#include "core/config.h"
#include "core/interaction.h"
#include "core/reglages.h"
#include "core/version.h"
#include "dispatch/commandes.h"
#include "exchange/echange.h"
#include "exchange/erreurs.h"
#include "exchange/xml.h"
#include "logs/journal.h"
#include "logs/trace.h"
#include "module/fenetres.h"
#include "platform/fichiers.h"
#include "platform/horloge.h"
#include "platform/profil.h"
#include "platform/texte.h"
#include "platform/ui.h"
#include "sesam/routage.h"

namespace qv {

using namespace plat::litteraux;

EtatDemarrage g_demarrage;

namespace {

// The variant switch that fixes the configuration file name.
constexpr int kVarianteFichierFixe = 42;
// The agreement number's variant switch, and the prefix of a test build.
constexpr int kVarianteAgrement = 1;
constexpr std::string_view kPrefixeTest = "TEST";
// Attempts at claiming the class name when the running copy vanishes between
// our claim and our search.
constexpr int kEssaisRevendication = 3;

constexpr std::string_view kTitreErreurLancement = "Erreur au lancement";

void BoiteErreur(std::string_view texte) {
  plat::ui().boiteMessage(texte, kTitreErreurLancement, plat::MB_OK | plat::MB_ICONERROR);
}

// Base letters of the accented letters of the DOS code page 850, bytes
// 0x80-0xA5; a space for the other signs.
constexpr char kBaseDos[] = "CUEAAAACEEEIIIAAE  OOOUUYOU O  AIOUNN";

// One byte of the base name as the title shows it: an upper-case letter, a
// digit or a space.
char LettreTitre(unsigned char c) {
  unsigned char b = plat::majuscule1252(plat::sansAccent1252(c));
  if ((b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9')) return static_cast<char>(b);
  if (c >= 0x80 && c <= 0xA5 && c - 0x80 < static_cast<int>(sizeof kBaseDos) - 1)
    return kBaseDos[c - 0x80];
  return ' ';
}

// A configuration file the profile reader takes for a missing one (larger
// than plat::kProfilOctetsMax) must not start the module on the defaults:
// its folders, its instance and every setting would silently be others.
// True when the file is missing (the defaults are then the settings) or
// readable; false, with *err saying so, otherwise.
bool ConfigLisible(const std::string& fichier, std::string* err) {
  int64_t taille = 0;
  if (!plat::tailleFichier(fichier, &taille)) return true;
  if (static_cast<uint64_t>(taille) <= plat::kProfilOctetsMax) return true;
  *err = plat::chaine("Fichier de configuration trop volumineux, le module ne démarre pas : "_w) +
         fichier + " (" + std::to_string(taille) + " octets, au plus " +
         std::to_string(plat::kProfilOctetsMax) + ")";
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Configuration file and title
// ---------------------------------------------------------------------------

std::string ResoudreFichierConfig(std::string_view identifiantFichier) {
  const std::string defaut = g_config.cheminModule + ".ini";
  if (VarianteActive(kVarianteFichierFixe)) return defaut;

  std::string propre = g_config.cheminModule + std::string(identifiantFichier) + ".ini";
  if (plat::existeFichier(propre)) return propre;

  // A file of the current folder could have been left by anyone: only the
  // user's own, closed to writes by others, is trusted.
  std::error_code ec;
  std::filesystem::path courant = std::filesystem::current_path(ec);
  if (!ec) {
    std::string local = courant.string() + "/" + kNomModule + ".ini";
    std::string err;
    if (plat::existeFichier(local)) {
      if (plat::fichierPrive(local, &err)) return local;
      Tracer(plat::chaine("Fichier de configuration ignoré : "_w) + err);
    }
  }

  std::string exec =
      plat::lireProfil(plat::dossierWindows() + "/Sesam.ini", "Talvenor", "Exec", "", kCheminMax);
  if (!exec.empty()) {
    std::size_t separateur = exec.find_last_of("\\/");
    std::size_t point = exec.rfind('.');
    if (point != std::string::npos && (separateur == std::string::npos || point > separateur))
      exec.resize(point);
    exec += ".ini";
    if (plat::existeFichier(exec)) return exec;
  }
  return defaut;
}

std::string ConstruireTitre(std::string_view identifiant) {
  std::string titre;
  for (char c : std::string_view(kNomModule)) titre += LettreTitre(static_cast<unsigned char>(c));
  if (kVersionProduit != nullptr && *kVersionProduit != '\0')
    titre += std::string(" ") + kVersionProduit;
  if (!identifiant.empty()) titre += " [" + std::string(identifiant) + "]";
  if (ChaineVariante(kVarianteAgrement).starts_with(kPrefixeTest)) titre += kSuffixeTest;
  return titre;
}

// ---------------------------------------------------------------------------
// Hand-over to the running copy (launcher side)
// ---------------------------------------------------------------------------

int TransmettreRequete(plat::HWND cible, uint32_t mode, int etatAffichage,
                       std::string_view parametre, plat::WPARAM instant) {
  std::string err;
  auto envoyer = [&](uint32_t msg, plat::WPARAM w, plat::LPARAM l, const plat::Charge* charge,
                     plat::LRESULT* r) {
    if (plat::envoyerDistant(cible, msg, w, l, charge, plat::ipc::kDelaiEnvoiDefautMs, r, &err))
      return true;
    BoiteErreur(plat::chaine("Le module en cours d'exécution ne répond pas : "_w) + err);
    return false;
  };
  plat::LRESULT r = 0;
  // Restored and brought to the front, in the show state it keeps (X, Y, Z)
  // or the launcher's own, which it then remembers.
  if (etatAffichage < 0) {
    if (!envoyer(kMsgLireAffichage, 0, 0, nullptr, &r)) return kSortieEchec;
    if (!envoyer(kMsgMontrer, static_cast<plat::WPARAM>(r), 1, nullptr, &r)) return kSortieEchec;
  } else {
    if (!envoyer(kMsgMontrer, static_cast<plat::WPARAM>(etatAffichage), 1, nullptr, &r))
      return kSortieEchec;
    if (!envoyer(kMsgMemoriserAffichage, 0, etatAffichage, nullptr, &r)) return kSortieEchec;
  }
  if (mode != 0) {
    if (!envoyer(kMsgInteraction, instant, static_cast<plat::LPARAM>(mode), nullptr, &r))
      return kSortieEchec;
    if (r == 0) {
      BoiteErreur("Interaction en cours");
      return kSortieRefus;
    }
    plat::Charge texte;
    texte.type = plat::Charge::Texte;
    texte.octets = std::string(parametre);
    if (!envoyer(plat::WM_SETTEXT, 0, 0, &texte, &r)) return kSortieEchec;
  }
  int commande = CommandeDuMode(mode);
  bool poste = true;
  if (commande == kCommandeFermer)
    poste = plat::posterDistant(cible, plat::WM_CLOSE, 0, 0, nullptr, &err);
  else if (commande != kAucuneCommande)
    poste = plat::posterDistant(cible, plat::WM_COMMAND, static_cast<plat::WPARAM>(commande), 0,
                                nullptr, &err);
  if (!poste) {
    BoiteErreur(plat::chaine("Le module en cours d'exécution ne répond pas : "_w) + err);
    return kSortieEchec;
  }
  return kSortieNormale;
}

// ---------------------------------------------------------------------------
// Start-up sequence
// ---------------------------------------------------------------------------

namespace {

// Claims the class name; when a copy runs, finds its main window (0 when we
// won, -1 on error).
plat::HWND Revendiquer(const std::string& classe) {
  std::string err;
  for (int essai = 0; essai < kEssaisRevendication; ++essai) {
    auto issue = g_demarrage.hote->revendiquer(classe, 0, &g_demarrage.revendication, &err);
    if (issue == plat::HoteIpc::Revendication::Gagnee) return 0;
    if (issue == plat::HoteIpc::Revendication::Erreur) break;
    plat::HWND h = plat::trouverFenetre(classe, kDelaiRechercheMs, &err);
    if (h != 0) return h;
  }
  BoiteErreur("Module inaccessible : " + err);
  return -1;
}

}  // namespace

// The steps of the start-up, in their order. A step that returns false ends
// the process with the exit code it put in *code.

// Reads the launch request, then the configuration file, the instance
// identifier and the class name that follow from it.
static bool LireRequete(const std::vector<std::string>& arguments, int* code) {
  RequeteLancement& r = g_demarrage.requete;
  std::string err;
  if (!AnalyserRequete(JoindreArguments(arguments), &r, &err)) {
    BoiteErreur(err);
    *code = kSortieRefus;
    return false;
  }
  g_config.identifiantInstance = r.identifiant;
  g_config.fichierConfig = ResoudreFichierConfig(r.identifiantFichier ? r.identifiant : "");
  if (!ConfigLisible(g_config.fichierConfig, &err)) {
    BoiteErreur(err);
    *code = kSortieEchec;
    return false;
  }
  if (r.identifiant.empty()) {
    std::string id = Lire(kInstanceIdentificateur);
    if (!IdentifiantValide(id)) {
      BoiteErreur(plat::chaine("Instance_identificateur refusé"_w) + kCaracteresIdentifiant + id);
      *code = kSortieRefus;
      return false;
    }
    g_config.identifiantInstance = id;
  }
  g_demarrage.classePrincipale = NomClassePrincipale(g_config.identifiantInstance);
  return true;
}

// The parameter string, and for a caller's letter bit 0 and the show state
// Param.par asks for; a background letter asks the running copy for its own.
static uint32_t PrendreParametreEtAffichage(int etatAffichage) {
  const RequeteLancement& r = g_demarrage.requete;
  auto& e = g_interaction;
  e.etatAffichage = etatAffichage;
  e.parametre = r.parametre;
  e.sousCommande = 0;
  uint32_t mode = 0;
  if (r.lettre != 0 && !LettreArrierePlan(r.lettre)) {
    mode |= kModeAppelant;
    switch (LireCmdShowParam()) {
      case AffichageLancement::Cache:
        e.etatAffichage = plat::SW_HIDE;
        break;
      case AffichageLancement::Restaure:
        e.etatAffichage = plat::SW_RESTORE;
        break;
      case AffichageLancement::Inchange:
        break;
    }
  } else if (r.lettre != 0) {
    e.etatAffichage = -1;  // the running copy is asked for its own
  }
  return mode;
}

// Adds the letter's bits to *mode. An unknown letter ends the process; one
// that is known but not accepted here is said and starts the module without
// its bits.
static bool AjouterBitsDeLaLettre(uint32_t* mode, int* code) {
  const unsigned char lettre = g_demarrage.requete.lettre;
  if (lettre == 0) return true;
  TraductionLettre t = TraduireLettre(lettre);
  if (t.issue != IssueLettre::Reconnue) {
    BoiteErreur("Interaction non reconnue");
    if (t.issue == IssueLettre::Inconnue) {
      *code = kSortieRefus;
      return false;
    }
  }
  *mode |= t.bits;
  return true;
}

// Becomes the running copy of the class name, or hands the request to the
// copy already running (false, with the hand-over's exit code). Looking first
// spares a launcher its own socket; only the claim decides who runs.
static bool DevenirCopieEnCours(uint32_t mode, int* code) {
  auto& e = g_interaction;
  std::string err;
  plat::HWND enCours = plat::trouverFenetre(g_demarrage.classePrincipale, kDelaiRechercheMs, &err);
  if (enCours == 0) {
    g_demarrage.hote = plat::HoteIpc::rattacher(plat::boucle(), &err);
    if (!g_demarrage.hote) {
      BoiteErreur("Messages inter-processus indisponibles : " + err);
      *code = kSortieEchec;
      return false;
    }
    enCours = Revendiquer(g_demarrage.classePrincipale);
  }
  if (enCours == 0) return true;
  *code = enCours < 0 ? kSortieEchec
                      : TransmettreRequete(enCours, mode, e.etatAffichage, e.parametre,
                                           kInstantLancement | g_demarrage.ticLancement);
  return false;
}

// A write of the configuration cut short by a crash left its temporary file;
// it goes now, under the writers' lock.
static void RetirerTemporairesDeLaConfiguration() {
  std::string err;
  int retires = 0;
  if (!plat::nettoyerTemporairesProfil(g_config.fichierConfig, &retires, &err))
    Tracer("-->" + err);
  else if (retires > 0)
    Tracer(plat::chaine("Fichiers temporaires retirés : "_w) + std::to_string(retires));
}

// The title, the windows, and the main window shown in its show state. A
// caller's request holds the interaction from the start, as one accepted by
// message 1024 does.
static bool OuvrirLesFenetres(uint32_t mode, int* code) {
  auto& e = g_interaction;
  e.modeSsv = mode;
  std::string err;
  if (!CreerFenetres(ConstruireTitre(g_config.identifiantInstance), &err)) {
    BoiteErreur(err);
    *code = kSortieEchec;
    return false;
  }
  if ((mode & kModeAppelant) != 0 && mode != kModeAppelant) e.interactEnCours = true;
  plat::ui().montrer(e.etatAffichage < 0 ? plat::SW_SHOWNORMAL : e.etatAffichage, false);
  return true;
}

// The automatic card modes and the notification message of the settings.
static void LireModesAutomatiques() {
  auto& e = g_interaction;
  if (Lire(kModeAutoCPS)) e.modeSsv |= 0x00000002;
  if (Lire(kModeAutoCV)) e.modeSsv |= 0x00000004;
  if (Lire(kNotification)) e.messageNotification = kMsgInteraction;
}

// Writes the main window's handle and the process id for the callers that
// look them up, then publishes the window to the other processes.
static bool PublierFenetrePrincipale(int* code) {
  auto& e = g_interaction;
  EcrireCleSignalee(kSectionParametres, "Hwnd", std::to_string(e.hwndPrincipale));
  EcrireCleSignalee(kSectionParametres, "Pid", std::to_string(plat::pidDeHwnd(e.hwndPrincipale)));
  std::string err;
  if (!g_demarrage.revendication->publier(e.hwndPrincipale, &err)) {
    BoiteErreur("Module inaccessible : " + err);
    plat::boucle().detruireFenetre(e.hwndPrincipale);
    *code = kSortieEchec;
    return false;
  }
  return true;
}

// Posts the command that the flag word asks for first, if any.
static void PosterPremiereCommande() {
  auto& e = g_interaction;
  int commande = CommandeDuMode(e.modeSsv);
  if (commande == kCommandeFermer)
    plat::boucle().poster(e.hwndPrincipale, plat::WM_CLOSE, 0, 0);
  else if (commande != kAucuneCommande)
    plat::boucle().poster(e.hwndPrincipale, plat::WM_COMMAND, static_cast<plat::WPARAM>(commande),
                          0);
}

IssueDemarrage DemarrerModule(const std::vector<std::string>& arguments, int etatAffichage,
                              int* code) {
  *code = kSortieNormale;
  // The launch is made now: what follows may wait for a busy running copy.
  g_demarrage.ticLancement = plat::horloge().tic();
  ReinitialiserConfig();
  if (!LireRequete(arguments, code)) return IssueDemarrage::Terminer;
  uint32_t mode = PrendreParametreEtAffichage(etatAffichage);
  const bool appelant = (mode & kModeAppelant) != 0;
  if (!AjouterBitsDeLaLettre(&mode, code)) return IssueDemarrage::Terminer;
  g_interaction.modeInitial = mode;
  if (!DevenirCopieEnCours(mode, code)) return IssueDemarrage::Terminer;
  RetirerTemporairesDeLaConfiguration();
  // We are the running copy: the interaction starts here. A launcher leaves
  // the exchange files to the copy it hands over to.
  if (appelant) MarquerDebutInteraction(g_demarrage.requete.lettre);
  // Q with no copy running: only the closing flag files.
  if ((mode & kModeFermer) != 0) {
    MarquerFinInteraction();
    return IssueDemarrage::Terminer;
  }
  if (g_demarrage.avantFenetres) g_demarrage.avantFenetres();
  if (!OuvrirLesFenetres(mode, code)) return IssueDemarrage::Terminer;
  LireModesAutomatiques();
  if (!PublierFenetrePrincipale(code)) return IssueDemarrage::Terminer;
  if (g_demarrage.auDemarrage) g_demarrage.auDemarrage();
  PosterPremiereCommande();
  return IssueDemarrage::Executer;
}

void TerminerModule() {
  if (g_demarrage.aLArret) g_demarrage.aLArret();
  g_demarrage.revendication.reset();
  g_demarrage.hote.reset();
}

}  // namespace qv
