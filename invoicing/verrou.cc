#include "invoicing/verrou.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <random>

#include "core/config.h"
#include "core/reglages.h"
#include "invoicing/noms_dossier.h"
#include "logs/journal.h"
#include "platform/fichiers.h"
#include "platform/horloge.h"
#include "platform/processus.h"
#include "platform/texte.h"

namespace qv {
namespace {

// Takes held by this process, per folder (resolved path).
std::map<std::string, int> g_prises;

// Drawn once per process: a pid alone may be reused by a later process.
const std::string& Jeton() {
  static const std::string jeton = [] {
    std::random_device alea;
    uint64_t v = (uint64_t{alea()} << 32) ^ alea();
    return plat::formater("%016llx", static_cast<unsigned long long>(v));
  }();
  return jeton;
}

std::string Cle(std::string_view dossier) {
  return plat::resoudreChemin(dossier);
}

// What a lock file says of its holder.
struct Porteur {
  std::string identifiant, poste, utilisateur, instance, depuis, jeton;
  int processus = 0;
};

Porteur Analyser(std::string_view texte) {
  Porteur p;
  bool premiere = true;
  while (!texte.empty()) {
    std::size_t fin = texte.find('\n');
    std::string_view ligne = texte.substr(0, fin);
    texte = fin == std::string_view::npos ? std::string_view() : texte.substr(fin + 1);
    if (!ligne.empty() && ligne.back() == '\r') ligne.remove_suffix(1);
    if (premiere) {
      p.identifiant = ligne;
      premiere = false;
      continue;
    }
    std::size_t egal = ligne.find('=');
    if (egal == std::string_view::npos) continue;
    std::string_view cle = ligne.substr(0, egal), valeur = ligne.substr(egal + 1);
    if (cle == "Poste") p.poste = valeur;
    if (cle == "Utilisateur") p.utilisateur = valeur;
    if (cle == "Instance") p.instance = valeur;
    if (cle == "Depuis") p.depuis = valeur;
    if (cle == "Jeton") p.jeton = valeur;
    if (cle == "Processus") {
      std::string v(valeur);
      long long n = plat::queDesChiffres(v) && v.size() <= 10 ? std::stoll(v) : 0;
      p.processus = n <= std::numeric_limits<int>::max() ? static_cast<int>(n) : 0;
    }
  }
  return p;
}

std::string Texte(std::string_view identifiant) {
  plat::DateHeure d = plat::horloge().maintenant();
  return std::string(identifiant) + "\r\nPoste=" + plat::nomPoste() +
         "\r\nUtilisateur=" + plat::nomUtilisateur() +
         "\r\nProcessus=" + std::to_string(plat::pidCourant()) +
         "\r\nInstance=" + g_config.identifiantInstance +
         plat::formater("\r\nDepuis=%04d-%02d-%02d %02d:%02d:%02d", d.annee, d.mois, d.jour,
                        d.heure, d.minute, d.seconde) +
         "\r\nJeton=" + Jeton() + "\r\n";
}

bool EstAMoi(const Porteur& p) {
  return p.jeton == Jeton() && p.processus == plat::pidCourant() && p.poste == plat::nomPoste();
}

bool Abandonne(const Porteur& p) {
  return !p.poste.empty() && p.poste == plat::nomPoste() && p.processus > 0 &&
         !plat::processusVivant(p.processus);
}

std::string Decrire(const Porteur& p) {
  if (p.poste.empty()) return p.identifiant;
  return p.poste + " (" + p.utilisateur + ", processus " + std::to_string(p.processus) +
         (p.instance.empty() ? "" : ", instance " + p.instance) + ", depuis " + p.depuis + ")";
}

// Removes a lock whose holder died, when it is still the one read as
// |contenu|. Only the process that holds "Lock.reprise" does it, so two
// waiters never remove each other's fresh lock.
void Reprendre(std::string_view dossier, const std::string& contenu) {
  std::string reprise = CheminDansDossier(dossier, kNomReprise);
  bool present = false;
  if (!plat::creerFichierExclusif(reprise, Texte("reprise"), nullptr, &present)) {
    std::string autre;
    // A take-over whose process died half-way would block every later one.
    if (present && plat::lireFichier(reprise, &autre) && Abandonne(Analyser(autre)))
      (void)plat::supprimerFichier(reprise);  // the next pass retries the take-over
    return;
  }
  std::string chemin = CheminDansDossier(dossier, kNomVerrou), actuel;
  if (plat::lireFichier(chemin, &actuel) && actuel == contenu) {
    std::string err;
    if (plat::supprimerFichier(chemin, &err))
      EcrireJournal("Verrou repris", chemin, Decrire(Analyser(contenu)));
    else
      EcrireJournal("Verrou non repris", chemin, err);
  }
  // Left behind, it would only delay the next take-over until its own is seen dead.
  (void)plat::supprimerFichier(reprise);
}

}  // namespace

bool VerrouillerDossier(std::string_view dossier, std::string* err, int delaiSecondes) {
  std::string identifiant = Lire(kLockIdentificateur);
  if (identifiant.empty()) return true;
  std::string cle = Cle(dossier);
  if (auto it = g_prises.find(cle); it != g_prises.end() && it->second > 0) {
    ++it->second;
    return true;
  }
  std::string chemin = CheminDansDossier(dossier, kNomVerrou), texte = Texte(identifiant);
  if (delaiSecondes < 0) delaiSecondes = Lire(kDelaiVerrou);
  auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(std::max(0, delaiSecondes));
  int pause = 10;
  for (;;) {
    bool present = false;
    std::string e;
    if (plat::creerFichierExclusif(chemin, texte, &e, &present)) {
      g_prises[cle] = 1;
      return true;
    }
    if (!present) {
      if (err) *err = plat::chaine("Impossible de créer le verrou "_w) + chemin + " : " + e;
      return false;
    }
    std::string contenu;
    if (plat::lireFichier(chemin, &contenu)) {
      Porteur p = Analyser(contenu);
      if (EstAMoi(p)) {  // taken by this process, its count forgotten
        g_prises[cle] = 1;
        return true;
      }
      if (Abandonne(p)) {
        Reprendre(dossier, contenu);
        continue;
      }
      if (std::chrono::steady_clock::now() >= limite) {
        if (err)
          *err =
              "Dossier " + std::string(dossier) + plat::chaine(" verrouillé par "_w) + Decrire(p);
        return false;
      }
    } else if (std::chrono::steady_clock::now() >= limite) {
      if (err) *err = "Dossier " + std::string(dossier) + plat::chaine(" verrouillé"_w);
      return false;
    }
    plat::dormirMs(pause);
    pause = std::min(pause * 2, 200);
  }
}

void DeverrouillerDossier(std::string_view dossier) {
  auto it = g_prises.find(Cle(dossier));
  if (it == g_prises.end()) return;
  if (--it->second > 0) return;
  g_prises.erase(it);
  std::string chemin = CheminDansDossier(dossier, kNomVerrou), contenu;
  if (plat::lireFichier(chemin, &contenu) && !EstAMoi(Analyser(contenu))) {
    EcrireJournal("Verrou d'un autre poste laissé en place"_w, chemin, Decrire(Analyser(contenu)));
    return;
  }
  std::string e;
  bool absent = false;
  if (!plat::supprimerFichier(chemin, &e, &absent) && !absent)
    EcrireJournal("Verrou non supprimé"_w, chemin, e);
}

int PrisesVerrou(std::string_view dossier) {
  auto it = g_prises.find(Cle(dossier));
  return it == g_prises.end() ? 0 : it->second;
}

void ReinitialiserVerrous() {
  g_prises.clear();
}

bool VerrouDossier::prendre(std::string_view dossier, std::string* err, int delaiSecondes) {
  liberer();
  if (!VerrouillerDossier(dossier, err, delaiSecondes)) return false;
  dossier_ = dossier;
  tenu_ = true;
  return true;
}

void VerrouDossier::liberer() {
  if (!tenu_) return;
  tenu_ = false;
  DeverrouillerDossier(dossier_);
}

}  // namespace qv
