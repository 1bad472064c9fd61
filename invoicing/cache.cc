/*
 * Keeps a per-folder cache file of history entries. Each entry is a line whose first word is its
 * number, plus any following continuation lines that begin with kMarqueur. Every single operation
 * reads the whole file through LireCache, edits it in memory and writes it back through Remplacer.
 * A file that does not end in a line feed is treated as torn and deleted, to be rebuilt by the
 * next listing. CacheGroupe instead loads the cache once in commencer, records additions and
 * removals in memory, and writes a single result in ecrire. A separate marker file, kNomCacheVal,
 * holding the lock identifier, flags the cache as out of date.
 */
#include "invoicing/cache.h"

#include <utility>

#include "core/config.h"
#include "core/reglages.h"
#include "exchange/erreurs.h"
#include "invoicing/noms_dossier.h"
#include "logs/trace.h"
#include "platform/fichiers.h"
#include "platform/texte.h"
#include "platform/ui.h"

namespace qv {
namespace {

constexpr std::string_view kTitreErreurInterne = "Erreur interne";
constexpr std::string_view kMessageFichierCache = "Fichier cache";
constexpr std::string_view kMessageCacheRemove = "Cache remove";

// Traces the system's detail, then reports |message| titled "Erreur interne".
bool Erreur(std::string_view message, std::string_view detail) {
  // The detail goes only to the trace; the box shows the short message.
  if (!detail.empty()) Tracer(std::string("\n") += detail);
  SSV_Err_MessageBox('P', kSansNumero, message, kTitreErreurInterne,
                     plat::MB_OK | plat::MB_ICONERROR);
  // Always false, so callers can write "return Erreur(...)".
  return false;
}

// Drops a cache that cannot be trusted any more; the next listing rebuilds
// it. True when it is gone.
bool Abandonner(const std::string& chemin, std::string* err) {
  bool absent = false;
  // An already absent file counts as success, so dropping a cache twice is harmless.
  return plat::supprimerFichier(chemin, err, &absent) || absent;
}

// The cache's bytes when the operation has something to act on: caching on,
// the file present and whole. A torn cache is dropped (true, *present false).
bool LireCache(std::string_view dossier, std::string* chemin, std::string* contenu, bool* present) {
  *present = false;
  // With caching off, true is returned with present false, and neither output string is touched.
  if (!CacheActif()) return true;
  *chemin = plat::resoudreChemin(CheminCache(dossier));
  if (!plat::existeFichier(*chemin)) return true;
  std::string err;
  if (!plat::lireFichier(*chemin, contenu, &err)) {
    // Gone meanwhile: nothing to act on.
    if (!plat::existeFichier(*chemin)) return true;
    // A read failure on a file that still exists is the only case that answers false.
    return Erreur(kMessageFichierCache, err);
  }
  if (!CacheTermine(*contenu)) {
    Tracer(plat::chaine("\nCache interrompu, abandonné : "_w) + *chemin);
    // Only a failed deletion is an error; once the torn cache is dropped the caller finds nothing
    // present.
    if (!Abandonner(*chemin, &err)) return Erreur(kMessageFichierCache, err);
    return true;
  }
  *present = true;
  return true;
}

bool Remplacer(const std::string& chemin, std::string_view contenu) {
  std::string err;
  if (!plat::remplacerFichier(chemin, contenu, &err)) return Erreur(kMessageFichierCache, err);
  return true;
}

// Stops at the first space or line feed: "123 abc\n" gives "123" and "\n..." gives "".
std::string_view PremierMot(std::string_view ligne) {
  std::size_t i = 0;
  while (i < ligne.size() && ligne[i] != ' ' && ligne[i] != '\n') ++i;
  return ligne.substr(0, i);
}

// The usual size of an entry, for sizing a batch's table of entries.
constexpr std::size_t kOctetsParEntreePrevus = 64;

}  // namespace

bool CacheActif() {
  return Lire(kCache);
}

std::string CheminCache(std::string_view dossier) {
  return CheminDansDossier(dossier, kNomCache);
}

std::string EntreeDuDossier(std::string_view dossier, std::string_view numero,
                            SorteHistorique sorte) {
  return EntreeHistoriqueFichier(CheminDescripteur(dossier, numero, sorte), numero, sorte);
}

// ---- Finding an entry ---------------------------------------------------------------

namespace {

// One past the entry's last line feed: the first line feed that is not
// followed by a continuation line (0xFF), or the end.
std::size_t FinEntree(std::string_view cache, std::size_t debut) {
  // Example: "12 a\n" + kMarqueur + "b\n13 c\n" from 0: the line feed at 4 is followed by the
  // marker, so the search goes on; the one at 7 is followed by '1', so the result is 8.
  std::size_t p = debut;
  for (;;) {
    p = cache.find('\n', p);
    if (p == std::string_view::npos) return cache.size();
    ++p;
    if (p >= cache.size() || cache[p] != kMarqueur) return p;
  }
}

}  // namespace

bool TrouverEntree(std::string_view cache, std::string_view numero, PlageEntree* plage) {
  if (numero.empty()) return false;
  std::size_t debut;
  // The first entry has no line feed before it, so it is tested apart from the "\n" + number
  // search.
  if (cache.starts_with(numero)) {
    debut = 0;
  } else {
    std::string cherche = "\n";
    cherche += numero;
    std::size_t p = cache.find(cherche);
    if (p == std::string_view::npos) return false;
    debut = p + 1;
  }
  plage->debut = debut;
  plage->fin = FinEntree(cache, debut);
  return true;
}

bool TrouverDerniereEntree(std::string_view cache, std::string_view numero, PlageEntree* plage) {
  // An empty number or a cache shorter than it can hold no entry.
  if (numero.empty() || cache.size() < numero.size()) return false;
  std::size_t de = cache.size() - numero.size();
  for (;;) {
    // Searches backward from de, so the latest entry is found first.
    std::size_t p = cache.rfind(numero, de);
    if (p == std::string_view::npos) return false;
    const std::size_t apres = p + numero.size();
    const bool debutLigne = p == 0 || cache[p - 1] == '\n';
    // The match must start a line and be a whole first word: with "12 a\n123 b\n" and "12", the
    // hit at 5 fails on '3', and the search resumes from 4 and stops at 0.
    const bool motEntier = apres == cache.size() || cache[apres] == ' ' || cache[apres] == '\n';
    if (debutLigne && motEntier) {
      plage->debut = p;
      plage->fin = FinEntree(cache, p);
      return true;
    }
    // Guards the unsigned decrement below.
    if (p == 0) return false;
    de = p - 1;
  }
}

bool CacheTermine(std::string_view cache) {
  // An empty cache counts as whole, since it ends in the middle of no entry.
  return cache.empty() || cache.back() == '\n';
}

// ---- Operations ---------------------------------------------------------------------

bool CacheAjouter(std::string_view dossier, std::string_view entree) {
  if (!CacheActif()) return true;
  const std::string chemin = plat::resoudreChemin(CheminCache(dossier));
  std::string err;
  // An existing file is appended to only when it already ends in a line feed; an absent file is
  // not created here.
  switch (plat::ajouterSiTermine(chemin, entree, '\n', &err)) {
    case plat::ResultatAjout::Fait:
    case plat::ResultatAjout::Absent:
      return true;
    case plat::ResultatAjout::NonTermine:
      Tracer(plat::chaine("\nCache interrompu, abandonné : "_w) + chemin);
      if (!Abandonner(chemin, &err)) return Erreur(kMessageFichierCache, err);
      return true;
    case plat::ResultatAjout::Echec:
      break;
  }
  // Part of the entry may be in the file: a cache that ends in the middle of
  // an entry must not stay.
  std::string errAbandon;
  // Both the append error and any deletion error end up in the same message.
  if (!Abandonner(chemin, &errAbandon)) err += "\n" + errAbandon;
  return Erreur(kMessageFichierCache, err);
}

bool CacheRemplacer(std::string_view dossier, std::string_view numero, std::string_view entree) {
  std::string chemin, cache;
  bool present = false;
  if (!LireCache(dossier, &chemin, &cache, &present)) return false;
  if (!present) return true;
  PlageEntree e;
  // A number with no entry gets its new entry appended at the end of the cache.
  if (!TrouverEntree(cache, numero, &e)) e.debut = e.fin = cache.size();
  std::string nouveau;
  nouveau.reserve(cache.size() + entree.size());
  // The bytes before and after the old entry are kept as they are, with entree placed between
  // them.
  nouveau.append(cache, 0, e.debut).append(entree).append(cache, e.fin);
  return Remplacer(chemin, nouveau);
}

bool CacheRetirerSurPlace(std::string_view dossier, std::string_view numero) {
  std::string chemin, cache;
  bool present = false;
  if (!LireCache(dossier, &chemin, &cache, &present)) return false;
  PlageEntree e;
  // Removes the first entry of the number, whereas CacheRetirer removes the last.
  if (!present || !TrouverEntree(cache, numero, &e)) return true;
  cache.erase(e.debut, e.fin - e.debut);
  return Remplacer(chemin, cache);
}

bool CacheRetirer(std::string_view dossier, std::string_view numero) {
  std::string chemin, cache;
  bool present = false;
  if (!LireCache(dossier, &chemin, &cache, &present)) return false;
  PlageEntree e;
  if (!present || !TrouverDerniereEntree(cache, numero, &e)) return true;
  cache.erase(e.debut, e.fin - e.debut);
  return Remplacer(chemin, cache);
}

bool CacheCharger(std::string_view dossier, std::string* contenu) {
  std::string chemin;
  bool present = false;
  contenu->clear();
  if (!LireCache(dossier, &chemin, contenu, &present)) return false;
  // The caller never sees the bytes of a torn cache, since LireCache leaves them in contenu when
  // it drops the file.
  if (!present) contenu->clear();
  return present;
}

bool CacheEcrire(std::string_view dossier, std::string_view contenu) {
  if (!CacheActif()) return true;
  // Writes contenu unchecked, even when it does not end in a line feed.
  return Remplacer(plat::resoudreChemin(CheminCache(dossier)), contenu);
}

bool CacheCreerVide(std::string_view dossier) {
  if (!CacheActif()) return true;
  std::string err;
  bool present = false;
  // An existing file counts as success; the exclusive creation never truncates a cache already
  // there.
  if (plat::creerFichierExclusif(CheminCache(dossier), "", &err, &present) || present) return true;
  return Erreur(kMessageFichierCache, err);
}

bool CacheAbandonner(std::string_view dossier) {
  std::string err;
  if (Abandonner(plat::resoudreChemin(CheminCache(dossier)), &err)) return true;
  return Erreur(kMessageCacheRemove, err);
}

bool CacheMarquerPerime(std::string_view dossier) {
  std::string id = Lire(kLockIdentificateur);
  // An empty lock identifier is replaced by kCacheValSansIdentifiant, so the marker file always
  // has content.
  if (id.empty()) id = kCacheValSansIdentifiant;
  return Remplacer(plat::resoudreChemin(CheminDansDossier(dossier, kNomCacheVal)), id);
}

bool CacheRetirerMarque(std::string_view dossier) {
  std::string err;
  if (Abandonner(plat::resoudreChemin(CheminDansDossier(dossier, kNomCacheVal)), &err)) return true;
  return Erreur(kMessageFichierCache, err);
}

bool CacheMarquePerime(std::string_view dossier) {
  return plat::existeFichier(CheminDansDossier(dossier, kNomCacheVal));
}

// ---- Batch ------------------------------------------------------------------------------

CacheGroupe::CacheGroupe(std::string dossier) : dossier_(std::move(dossier)) {}

// Every recorded change is cleared first. The batch becomes active only when a whole cache is
// present, so without one ajouter, retirer and ecrire do nothing.
bool CacheGroupe::commencer() {
  actif_ = change_ = false;
  base_.clear();
  ajouts_.clear();
  ajoutsRetires_.clear();
  motsAjoutes_.clear();
  retraitsBase_.clear();
  mots_.clear();
  std::string chemin;
  bool present = false;
  if (!LireCache(dossier_, &chemin, &base_, &present)) return false;
  actif_ = present;
  return true;
}

// The map keys are views of this kept copy, so they do not depend on the caller's buffer.
std::string_view CacheGroupe::garder(std::string_view mot) {
  return mots_.emplace_back(mot);
}

void CacheGroupe::ajouter(std::string_view entree) {
  if (!actif_) return;
  const std::string_view mot = PremierMot(entree);
  auto it = motsAjoutes_.find(mot);
  if (it == motsAjoutes_.end())
    it = motsAjoutes_.emplace(garder(mot), std::vector<std::size_t>{}).first;
  // The index of each addition is kept under its first word, so retirer can cancel the latest one.
  it->second.push_back(ajouts_.size());
  ajouts_.emplace_back(entree);
  ajoutsRetires_.push_back(false);
  change_ = true;
}

void CacheGroupe::retirer(std::string_view numero) {
  // A continuation line at the very start of the cache has no first word of
  // its own and is never a number's entry.
  if (!actif_ || numero.empty() || numero.front() == kMarqueur) return;
  change_ = true;
  // The additions come after every entry of the loaded cache.
  auto it = motsAjoutes_.find(numero);
  if (it != motsAjoutes_.end() && !it->second.empty()) {
    // Cancels the latest addition still kept for this number, leaving its slot in ajouts_ so the
    // stored indexes stay valid.
    ajoutsRetires_[it->second.back()] = true;
    it->second.pop_back();
    return;
  }
  auto r = retraitsBase_.find(numero);
  if (r == retraitsBase_.end()) r = retraitsBase_.emplace(garder(numero), 0).first;
  // Otherwise one more entry of the number is owed from the loaded cache.
  ++r->second;
}

std::string CacheGroupe::contenu() const {
  std::string s;
  s.reserve(base_.size() + 256 * ajouts_.size());
  const std::string_view b(base_);
  if (retraitsBase_.empty()) {
    s.append(b);
  } else {
    std::vector<uint32_t> debuts;
    // Entry offsets are collected once, so each entry is scanned a single time.
    debuts.reserve(b.size() / kOctetsParEntreePrevus);
    for (std::size_t p = 0; p < b.size(); p = FinEntree(b, p))
      debuts.push_back(static_cast<uint32_t>(p));
    debuts.push_back(static_cast<uint32_t>(b.size()));
    // From the end: each number loses its last entries.
    auto restants = retraitsBase_;
    std::size_t aRetirer = 0;
    for (const auto& [mot, n] : restants) aRetirer += n;
    std::vector<bool> retiree(debuts.size() - 1, false);
    // Walks the entries from the last. Example: entries 12, 13, 12 with {12:1}: the third is
    // marked and the first kept. The walk stops as soon as every removal is used.
    for (std::size_t i = debuts.size() - 1; i-- > 0 && aRetirer > 0;) {
      auto it = restants.find(PremierMot(b.substr(debuts[i], debuts[i + 1] - debuts[i])));
      // Numbers with no removals left, and entries of other numbers, are kept.
      if (it == restants.end() || it->second == 0) continue;
      --it->second;
      --aRetirer;
      retiree[i] = true;
    }
    // The kept entries, copied by runs between removals.
    std::size_t run = 0;
    for (std::size_t i = 0; i < retiree.size(); ++i) {
      if (!retiree[i]) continue;
      s.append(b.substr(run, debuts[i] - run));
      // The bytes up to a removed entry are copied, then the run restarts after it.
      run = debuts[i + 1];
    }
    s.append(b.substr(run));
  }
  for (std::size_t i = 0; i < ajouts_.size(); ++i)
    if (!ajoutsRetires_[i]) s.append(ajouts_[i]);
  return s;
}

bool CacheGroupe::ecrire() {
  if (!actif_ || !change_) return true;
  const std::string chemin = plat::resoudreChemin(CheminCache(dossier_));
  // Checked again at write time: if caching was switched off or the file is gone, the batch is
  // dropped instead of recreating the cache.
  if (!CacheActif() || !plat::existeFichier(chemin)) return true;
  if (!Remplacer(chemin, contenu())) return false;
  // Cleared only after a successful write, so a failed ecrire can be retried.
  change_ = false;
  return true;
}

}  // namespace qv
