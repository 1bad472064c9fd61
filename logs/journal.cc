#include "logs/journal.h"

#include <cstdio>

#include "core/config.h"
#include "core/reglages.h"
#include "logs/logs.h"
#include "logs/masque.h"
#include "logs/panneau.h"
#include "platform/fichiers.h"
#include "platform/horloge.h"
#include "platform/ui.h"

namespace qv {

using namespace plat::litteraux;

namespace {

// The viewer reads the journal in blocks of this size.
constexpr std::size_t kBlocVisionneuse = 128;

std::string Format(std::string_view modele, std::string_view valeur) {
  std::string sortie;
  std::size_t pos = modele.find("%s");
  sortie.append(modele.substr(0, pos));
  if (pos == std::string_view::npos) return sortie;
  sortie.append(valeur);
  sortie.append(modele.substr(pos + 2));
  return sortie;
}

// A log file that cannot be written: one box per process, so an unattended
// module is never held by a stream of them; later failures stay quiet.
void SignalerEchecEcriture(std::string_view nom) {
  if (g_logs.journalSignale) return;
  g_logs.journalSignale = true;
  plat::ui().boiteMessage(Format(kFormatErreurOuverture, nom), "Erreur",
                          plat::MB_OK | plat::MB_ICONERROR);
}

// Writes one entry to |chemin|: creates the file with |titre| when it is
// missing (a file that cannot be created is not reported here), then appends
// the whole masked line at once. |nom| names the file in the error box.
bool EcrireEntree(const std::string& chemin, std::string_view titre, std::string_view nom,
                  std::string_view message, std::string_view detail1, std::string_view detail2) {
  // O_EXCL: of two instances creating the journal together, one writes the
  // title; the other's refusal is no failure, and a file that cannot be made
  // fails the append below, which is said.
  if (!plat::existeFichier(chemin)) (void)plat::creerFichierExclusif(chemin, titre);
  std::string ligne = Masquer(FormaterEntree(message, detail1, detail2));
  if (plat::ajouterAuFichier(chemin, ligne)) return true;
  SignalerEchecEcriture(nom);
  return false;
}

// An empty value names no file: the default then.
std::string NomJournal(const ReglageTexte& log = kLog) {
  std::string nom = Lire(log);
  return nom.empty() ? std::string(log.defaut) : nom;
}

// A name holding a separator is a path; any other is in the module's folder.
std::string CheminDuNom(const std::string& nom) {
  if (nom.find_first_of("\\/") != std::string::npos) return nom;
  return g_config.dossierModule + "/" + nom;
}

}  // namespace

// ---- Settings -------------------------------------------------------------------

ModeJournal LireModeJournal() {
  std::string type = Lire(kTypeLog);
  unsigned char c = type.empty() ? 'N' : plat::majuscule1252(static_cast<unsigned char>(type[0]));
  if (c == 'D') return ModeJournal::Quotidien;
  if (c == 'E' || c == 0xC9 /* É */) return ModeJournal::Etendu;
  return ModeJournal::Normal;
}

std::string CheminJournal() {
  return CheminDuNom(NomJournal());
}

std::string CheminJournalQuotidien() {
  std::string chemin = CheminJournal();
  // The last dot of the file name: a dot in a folder name does not count.
  std::size_t nom = chemin.find_last_of("\\/");
  std::size_t point = chemin.rfind('.');
  if (point != std::string::npos && (nom == std::string::npos || point > nom)) chemin.resize(point);
  return chemin + "_" + DateDuJour() + ".log";
}

std::string CheminIncident() {
  std::string dossier = RepertoireTravail("Emission");
  // A folder that cannot be made fails the incident's write, which is said.
  if (!dossier.empty() && !plat::existeDossier(dossier)) (void)plat::creerDossier(dossier, true);
  std::string chemin = Lire(kIncident);
  if (!chemin.empty()) return chemin;
  return dossier.empty() ? std::string("Incident.txt") : dossier + "/Incident.txt";
}

// ---- Entry writers ----------------------------------------------------------------

std::string FormaterEntree(std::string_view message, std::string_view detail1,
                           std::string_view detail2) {
  // One reading of the clock for the date and the time.
  plat::DateHeure d = plat::horloge().maintenant();
  char tampon[32];
  std::snprintf(tampon, sizeof tampon, "%02d/%02d/%02d %02d:%02d:%02d ", d.jour % 100, d.mois % 100,
                d.annee % 100, d.heure % 100, d.minute % 100, d.seconde % 100);
  std::string ligne(tampon);
  ligne.reserve(ligne.size() + message.size() + detail1.size() + detail2.size() + 3);
  ligne.append(message);
  if (!detail1.empty()) ligne.append(" ").append(detail1);
  if (!detail2.empty()) ligne.append(" ").append(detail2);
  ligne.push_back('\n');
  return ligne;
}

bool EcrireJournal(std::string_view message, std::string_view detail1, std::string_view detail2) {
  std::string nom = NomJournal();
  return EcrireEntree(CheminDuNom(nom), kTitreJournal, nom, message, detail1, detail2);
}

bool EcrireJournalEtendu(std::string_view message, std::string_view detail1,
                         std::string_view detail2) {
  ModeJournal mode = LireModeJournal();
  if (mode == ModeJournal::Normal) return true;
  std::string nom = NomJournal();
  bool ok = EcrireEntree(CheminDuNom(nom), kTitreJournalEtendu, nom, message, detail1, detail2);
  if (mode == ModeJournal::Quotidien) {
    std::string chemin = CheminJournalQuotidien();
    ok = EcrireEntree(chemin, kTitreJournalEtendu, chemin, message, detail1, detail2) && ok;
  }
  return ok;
}

bool EcrireJournalQuotidien(std::string_view message, std::string_view detail1,
                            std::string_view detail2) {
  if (LireModeJournal() != ModeJournal::Quotidien) return true;
  std::string chemin = CheminJournalQuotidien();
  return EcrireEntree(chemin, kTitreJournalEtendu, chemin, message, detail1, detail2);
}

bool CopierDansJournalQuotidien(std::string_view chemin) {
  if (LireModeJournal() != ModeJournal::Quotidien) return true;
  std::string contenu;
  plat::lireFichier(chemin, &contenu);
  return EcrireJournalQuotidien(chemin, ":\n", contenu);
}

bool EcrireIncident(std::string_view message, std::string_view detail, std::string_view module,
                    int ligne) {
  char numero[16];
  std::snprintf(numero, sizeof numero, ":%04d", ligne);
  std::string lieu(module);
  lieu += numero;
  std::string chemin = CheminIncident();
  return EcrireEntree(chemin, kTitreIncident, chemin, message, detail, lieu);
}

void SignalerIncident(std::string_view message, std::string_view detail, std::string_view module,
                      int ligne) {
  std::string marque(">>> ");
  marque += message;
  EcrireJournalEtendu(marque, detail);
  EcrireIncident(message, detail, module, ligne);
}

// ---- Library traces ----------------------------------------------------------------

int DemarrerTracesBibliotheques(const InitTrace& ssv, const InitTrace& srt, const InitTrace& sts) {
  struct Bibliotheque {
    const InitTrace* init;
    const ReglageEntier& niveau;
    const ReglageEntier& module;
    const ReglageTexte& fichier;
  };
  const Bibliotheque bibliotheques[] = {
      {&ssv, kTraceSSVNiveau, kTraceSSVModule, kTraceSSVFichier},
      {&srt, kTraceSRTNiveau, kTraceSRTModule, kTraceSRTFichier},
      {&sts, kTraceSTSNiveau, kTraceSTSModule, kTraceSTSFichier},
  };
  int demarrees = 0;
  for (const Bibliotheque& b : bibliotheques) {
    if (!*b.init) continue;
    int niveau = Lire(b.niveau);
    if (niveau <= 0) continue;
    int module = Lire(b.module);
    std::string fichier = Lire(b.fichier);
    (*b.init)(fichier, "w", static_cast<uint16_t>(module), static_cast<uint8_t>(niveau));
    ++demarrees;
  }
  return demarrees;
}

// ---- Journal viewer and trace pane commands ------------------------------------------

bool AfficherJournal() {
  if (PanneauTexte* p = TrouverPanneau(g_logs.panneauJournal)) {
    plat::ui().panneau(g_logs.panneauJournal, kTitreVisionneuse, p->texte);
    return true;
  }
  int id = CreerPanneau();
  if (id == 0) return false;
  g_logs.panneauJournal = id;
  PanneauTexte& p = *TrouverPanneau(id);

  std::string nom = NomJournal(kLogVisionneuse);
  std::string chemin = CheminDuNom(nom);
  // A journal that cannot be made fails the read below, which shows the error box.
  if (!plat::existeFichier(chemin)) (void)plat::creerFichierExclusif(chemin, kTitreJournal);
  std::string contenu;
  if (plat::lireFichier(chemin, &contenu)) {
    for (std::size_t pos = 0; pos < contenu.size(); pos += kBlocVisionneuse)
      if (!AjouterOctets(p, std::string_view(contenu).substr(pos, kBlocVisionneuse))) break;
  } else {
    plat::ui().boiteMessage(Format(kFormatErreurOuverture, nom), "Erreur",
                            plat::MB_OK | plat::MB_ICONERROR);
  }
  plat::ui().panneau(id, kTitreVisionneuse, p.texte);
  g_logs.messageEtat = kJournalEdite;
  return true;
}

void FermerJournal() {
  if (g_logs.panneauJournal == 0) return;
  DetruirePanneau(g_logs.panneauJournal);
  plat::ui().fermerPanneau(g_logs.panneauJournal);
  g_logs.panneauJournal = 0;
}

void CommandeJournal(plat::HWND, int) {
  AfficherJournal();
}

}  // namespace qv
