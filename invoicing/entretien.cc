/*
 * Carries out the history's operations on one stored invoice, whose descriptor File<number>.hif is
 * a profile document with a section named by the number, holding the lot, sending, error and
 * grouping keys of its FSE and DRE parts. Deletion and unlocking take the folder lock, while
 * moving orders its copies and removals so that the descriptor is copied last and removed first.
 * Each operation that changes files wraps its work in a MarqueCache, which marks the folder cache
 * stale, and then updates the invoice's cache entry. Analysis only reads the invoice and lot
 * descriptors and reports through message boxes. Terminal unloading compares an incoming FSE with
 * the stored one, leaving out its A and B records, and then drops it, sends it to the bin folder
 * or writes it.
 */
#include "invoicing/entretien.h"

#include <algorithm>
#include <optional>

#include "core/config.h"
#include "core/reglages.h"
#include "exchange/evenements.h"
#include "invoicing/cache.h"
#include "invoicing/index_dossiers.h"
#include "invoicing/noms_dossier.h"
#include "invoicing/verrou.h"
#include "logs/auxiliaire.h"
#include "logs/journal.h"
#include "logs/trace.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "platform/texte.h"
#include "platform/ui.h"

namespace qv {

using namespace plat::litteraux;

namespace {

// Path of one file of a number, e.g. number 123456789 with ".hif" gives File123456789.hif inside
// the folder.
std::string Fichier(std::string_view dossier, std::string_view numero, std::string_view ext) {
  return CheminDansDossier(dossier, "File" + std::string(numero) + std::string(ext));
}

// False only when the file cannot be read, in which case *d is left as it was; otherwise *d is
// replaced by the parsed document.
bool Charger(const std::string& chemin, plat::DocumentProfil* d) {
  std::string octets;
  if (!plat::lireFichier(chemin, &octets)) return false;
  *d = plat::DocumentProfil::analyser(octets);
  return true;
}

// A missing key reads as an empty string, so callers test empty() rather than presence.
std::string Valeur(const plat::DocumentProfil& d, std::string_view section, std::string_view cle) {
  const std::string* v = d.valeur(section, cle);
  return v ? *v : std::string();
}

// A file that must go: false only when it is there and stays.
bool Supprimer(const std::string& chemin, std::string* err) {
  bool absent = false;
  std::string e;
  // A file already absent counts as removed, so a second run over a partly deleted invoice does
  // not fail on what the first run took.
  if (plat::supprimerFichier(chemin, &e, &absent) || absent) return true;
  if (err) *err = chemin + " : " + e;
  return false;
}

// The invoice's entry in the folder cache, after a change of its descriptor;
// marked stale meanwhile so a crash leaves a cache the next listing rebuilds.
void MettreAJourCache(std::string_view dossier, std::string_view numero, bool existe) {
  // Nothing is done when caching is off or the folder has no cache file.
  if (!CacheActif() || !plat::existeFichier(CheminCache(dossier))) return;
  if (existe)
    (void)CacheRemplacer(dossier, numero,
                         EntreeDuDossier(dossier, numero, SorteHistorique::Facture));
  else
    (void)CacheRetirer(dossier, numero);  // failures are reported inside
}

// Scope guard over one operation: it sets the stale marker only when a cache exists and is not
// already marked, and only a guard that set the marker removes it, so an inner guard leaves an
// outer one's marker in place.
struct MarqueCache {
  explicit MarqueCache(std::string_view d) : dossier(d) {
    pose = CacheActif() && plat::existeFichier(CheminCache(dossier)) &&
           !CacheMarquePerime(dossier) && CacheMarquerPerime(dossier);
  }
  ~MarqueCache() {
    if (pose) (void)CacheRetirerMarque(dossier);  // a marker left only costs a rebuild
  }
  std::string dossier;
  bool pose = false;
};

// Eliminates one part: its keys first, in the descriptor, then its file.
bool EliminerPartie(std::string_view dossier, std::string_view numero, bool fse,
                    plat::DocumentProfil* d, std::string* err) {
  std::string_view suffixe = fse ? "FSE" : "DRE";
  auto cle = [&](std::string_view nom) { return std::string(nom) + std::string(suffixe); };
  std::string section(numero);
  std::string e;
  // Clearing Regroup<part> first, and stopping if that write fails, leaves the descriptor
  // unchanged on failure; for the FSE part the keys touched are RegroupFSE, DansFSE, EnvoiFSE,
  // ErreurFSE and RéémissionFSE.
  if (!d->ecrire(section, cle("Regroup"), "", &e)) return false;
  for (std::string_view nom : {"Dans", "Envoi", "Erreur"}) d->supprimerCle(section, cle(nom));
  // Erreur<part> is removed and then rewritten with the elimination text, so the state rules in
  // etats.cc read the part as in error.
  d->supprimerCle(section, cle("Réémission"_w));
  (void)d->ecrire(section, cle("Erreur"), plat::chaine(fse ? "FSE éliminée"_w : "DRE éliminée"_w),
                  nullptr);  // fixed names
  // The descriptor is written before the part's file is removed, so a crash leaves keys that say
  // eliminated over a file still present, never the reverse.
  if (!plat::remplacerFichier(Fichier(dossier, numero, ".hif"), d->serialiser(), &e)) {
    if (err) *err = e;
    return false;
  }
  if (!Supprimer(Fichier(dossier, numero, fse ? ".fse" : ".dre"), err)) return false;
  // With FSE export enabled, event 'D' (FSE) or 'E' (DRE) is appended to FSE.par; a failure is
  // only journalled because the part is already gone.
  if (Lire(kExportFSE) &&
      !AjouterEvenement(CheminInterface("FSE.par"), fse ? 'D' : 'E', numero, std::nullopt, &e))
    EcrireJournal("FSE.par non écrit"_w, e);
  return true;
}

// Works under the caller's lock and cache mark. *fait reports whether files changed, and the
// caller refreshes the cache only then; the return value is the result reported to the user.
bool Detruire(std::string_view dossier, std::string_view numero, GenreDestruction genre, bool* fait,
              std::string* err) {
  std::string hif = Fichier(dossier, numero, ".hif");
  plat::DocumentProfil d;
  // A missing descriptor is tolerated: d stays empty and every key reads as empty.
  bool descripteur = Charger(hif, &d);
  std::string section(numero);
  if (genre == GenreDestruction::Facture) {
    IndexDossiers index{std::string(dossier)};
    std::string autre;
    // When the index knows the number, its removal must succeed before anything else changes, else
    // the deletion stops with *err naming ListDoss.ind.
    if (index.chercherNumero(numero, &autre) && !index.supprimer()) {
      if (err) *err = "ListDoss.ind";
      return false;
    }
  } else {
    std::string reemission =
        Valeur(d, section, genre == GenreDestruction::FSE ? "RéémissionFSE"_w : "RéémissionDRE"_w);
    // A part whose Réémission key starts with N or n is refused before any change, returning false
    // without *err.
    if (!reemission.empty() && (reemission[0] == 'N' || reemission[0] == 'n')) return false;
  }
  bool fse = plat::existeFichier(Fichier(dossier, numero, ".fse"));
  bool dre = plat::existeFichier(Fichier(dossier, numero, ".dre"));
  // partie tells whether the requested part (or, for a whole invoice, either part) still has its
  // file.
  bool partie = genre == GenreDestruction::FSE   ? fse
                : genre == GenreDestruction::DRE ? dre
                                                 : (fse || dre);
  if (partie) {
    std::string tla = Valeur(d, section, "TLA");
    // A TLA value not starting with X means a portable terminal holds the invoice; the refusal is
    // shown and journalled.
    if (!tla.empty() && tla[0] != 'X') {
      plat::ui().boiteMessage(
          plat::chaine(kMessageDestructionImpossible) +
              plat::chaine("\nDétruire les FSE PdT du TLA "_w) + tla +
              plat::chaine(" pour pouvoir néanmoins réaliser cette opération"_w),
          "FSE chargée dans un TLA"_w, plat::MB_OK | plat::MB_ICONERROR);
      EcrireJournal("Destruction de la", "facture", numero);
      return false;
    }
    if (genre == GenreDestruction::Facture) {
      // For a whole invoice whose FSE file is gone while RegroupFSE is still set, genre narrows to
      // DRE: only the DRE is eliminated and the descriptor is kept to record the FSE; the DRE case
      // is symmetric.
      if (!fse && !Valeur(d, section, "RegroupFSE").empty()) genre = GenreDestruction::DRE;
      if (!dre && !Valeur(d, section, "RegroupDRE").empty()) genre = GenreDestruction::FSE;
    }
    if (fse && genre != GenreDestruction::DRE && !EliminerPartie(dossier, numero, true, &d, err))
      return false;
    if (dre && genre != GenreDestruction::FSE && !EliminerPartie(dossier, numero, false, &d, err))
      return false;
    // The descriptor goes last, so a second run finds it alone and finishes.
    if (genre == GenreDestruction::Facture) {
      for (std::string_view ext : {".inf", ".ssv", ".ssv.bak"})
        if (!Supprimer(Fichier(dossier, numero, ext), err)) return false;
      if (!Supprimer(hif, err)) return false;
    } else if (!Supprimer(Fichier(dossier, numero, ".ssv.bak"), err)) {
      return false;
    }
    EcrireJournal("Destruction de la", "facture", numero);
    *fait = true;
    return true;
  }
  // With no part file left, the remaining files of the number decide: none means true with nothing
  // done; two or more means refused; exactly one can only be the descriptor when it loaded, and it
  // is removed, finishing an interrupted run.
  std::vector<std::string> restants =
      plat::listerFichiers(dossier, "File" + std::string(numero) + ".*");
  if (restants.empty()) return true;
  if (restants.size() >= 2) return false;
  if (descripteur && !Supprimer(hif, err)) return false;
  *fait = descripteur;
  return descripteur;
}

}  // namespace

bool DetruireFacture(std::string_view dossier, std::string_view numero, GenreDestruction genre,
                     std::string* err) {
  // The number is checked before any path is built from it.
  if (!NumeroFactureValide(numero)) {
    if (err) *err = "Numéro de facture invalide"_w;
    return false;
  }
  std::string trace = Lire(kTraceDestructions);
  // The auxiliary trace is opened only when a trace path is configured, and it is closed on every
  // exit below.
  bool traceOuverte = !trace.empty() && OuvrirTraceAuxiliaire(trace);
  VerrouDossier verrou;
  if (!verrou.prendre(dossier, err)) {
    if (traceOuverte) FermerTraceAuxiliaire();
    return false;
  }
  bool fait = false;
  bool ok;
  {
    // The cache mark covers only the deletion and the cache update, and is released before the
    // trace is written.
    MarqueCache marque(dossier);
    ok = Detruire(dossier, numero, genre, &fait, err);
    if (fait)
      MettreAJourCache(dossier, numero, plat::existeFichier(Fichier(dossier, numero, ".hif")));
  }
  if (traceOuverte) {
    if (fait) (void)EcrireTraceAuxiliaire(std::string(numero) + plat::chaine(" détruite"_w));
    FermerTraceAuxiliaire();
  }
  return ok;
}

int DeplacerFacture(std::string_view dossier, std::string_view numero, std::string* err) {
  // An invalid number is answered like a missing invoice.
  if (!NumeroFactureValide(numero)) return 2;
  std::string source(dossier);
  while (!source.empty() && (source.back() == '/' || source.back() == '\\')) source.pop_back();
  bool restauration =
      source.size() >= 3 && plat::egalSansCasse(source.substr(source.size() - 3), "bak");
  std::string destination = restauration ? source.substr(0, source.size() - 3) : source + "bak";
  std::string motif = "File" + std::string(numero) + ".*";
  // No descriptor in the source means no invoice here; files left there are removed only when an
  // identical copy exists in a destination that holds the descriptor.
  if (!plat::existeFichier(Fichier(source, numero, ".hif"))) {
    // A move interrupted after the descriptor left the source: its other
    // files, each whole in the destination, are removed to finish it.
    if (plat::existeFichier(Fichier(destination, numero, ".hif")))
      for (const std::string& n : plat::listerFichiers(source, motif)) {
        std::string ici, la, e;
        if (plat::lireFichier(CheminDansDossier(source, n), &ici) &&
            plat::lireFichier(CheminDansDossier(destination, n), &la) && ici == la)
          (void)Supprimer(CheminDansDossier(source, n), &e);
      }
    return 2;
  }
  // A .fs_ or .dr_ file is a part set aside in a lot (DeverrouillerFacture renames it back), so
  // the move is refused.
  if (plat::existeFichier(Fichier(source, numero, ".fs_")) ||
      plat::existeFichier(Fichier(source, numero, ".dr_")))
    return 1;
  std::string e;
  if (!plat::creerDossier(destination, false, &e)) {
    if (err) *err = destination + " : " + e;
    return 1;
  }
  std::string hif = "File" + std::string(numero) + ".hif";
  std::vector<std::string> noms = plat::listerFichiers(source, motif);
  // The descriptor is copied last and removed first: the invoice is whole
  // where its descriptor is. Files of the number without a descriptor in the
  // destination are what a move stopped half-way left there.
  std::erase_if(noms, [&](const std::string& n) { return plat::egalSansCasse(n, hif); });
  // The descriptor is moved to the end of the list so it is copied after every other file.
  noms.push_back(hif);
  std::string ici, la;
  bool copiee = false;
  // If the destination already has a descriptor identical to the source's, an earlier run copied
  // everything, so copying is skipped and checking and removal resume; a different descriptor
  // means another invoice holds the number.
  if (plat::lireFichier(CheminDansDossier(destination, hif), &la)) {
    copiee = plat::lireFichier(CheminDansDossier(source, hif), &ici) && ici == la;
    if (!copiee) {
      if (err)
        *err = destination + plat::chaine(" contient déjà la facture "_w) + std::string(numero);
      return 1;
    }
  }
  if (!copiee) {
    std::vector<std::string> copies;
    for (const std::string& n : noms) {
      if (!plat::copierFichier(CheminDansDossier(source, n), CheminDansDossier(destination, n),
                               false, &e)) {
        // On a failed copy, only the files this call copied are removed.
        for (const std::string& c : copies)
          (void)plat::supprimerFichier(c);  // the move failed; the source is untouched
        if (err) *err = n + " : " + e;
        return 1;
      }
      copies.push_back(CheminDansDossier(destination, n));
    }
    // The destination's cache is marked stale only while its entry is added, and the guard ends
    // with this block.
    MarqueCache marque(destination);
    if (CacheActif() && plat::existeFichier(CheminCache(destination)))
      (void)CacheAjouter(destination,
                         EntreeDuDossier(destination, numero, SorteHistorique::Facture));
  }
  // Every file checked in the destination before the first removal.
  for (const std::string& n : noms) {
    std::string copie;
    // Every copy must read back equal to its source before anything in the source is removed.
    if (!plat::lireFichier(CheminDansDossier(source, n), &ici) ||
        !plat::lireFichier(CheminDansDossier(destination, n), &copie) || ici != copie) {
      if (err) *err = n + plat::chaine(" : copie incomplète"_w);
      return 1;
    }
  }
  MarqueCache marque(source);
  // Rotating right by one brings the descriptor to the front, e.g. [a.fse, a.inf, a.hif] becomes
  // [a.hif, a.fse, a.inf], so the descriptor leaves the source first.
  std::rotate(noms.begin(), noms.end() - 1, noms.end());
  for (const std::string& n : noms) {
    // A failed removal stops the loop and is only journalled. The move still returns 0, and a
    // later call on the source, finding no descriptor there, removes the identical leftovers.
    if (!Supprimer(CheminDansDossier(source, n), &e)) {
      EcrireJournal("Fichier non supprimé après déplacement"_w, n, e);
      break;
    }
  }
  if (CacheActif() && plat::existeFichier(CheminCache(source)))
    (void)CacheRetirerSurPlace(source, numero);  // failures are reported inside
  return 0;
}

bool DeverrouillerFacture(std::string_view dossier, std::string_view numero, std::string* err) {
  if (!NumeroFactureValide(numero)) {
    if (err) *err = "Numéro de facture invalide"_w;
    return false;
  }
  VerrouDossier verrou;
  // The keys and renames below happen under the folder lock, with the cache marked stale until
  // return.
  if (!verrou.prendre(dossier, err)) return false;
  MarqueCache marque(dossier);
  std::string hif = Fichier(dossier, numero, ".hif");
  plat::DocumentProfil d;
  if (!Charger(hif, &d)) {
    if (err) *err = hif;
    return false;
  }
  for (const char* cle :
       {"DansFSE", "DansDRE", "EnvoiFSE", "EnvoiDRE", "ErreurFSE", "ErreurDRE", "Retour"})
    d.supprimerCle(numero, cle);
  // The keys first: a crash before the renames leaves an invoice that is in
  // no lot and whose file is still set aside, which a second run finishes.
  std::string e;
  if (!plat::remplacerFichier(hif, d.serialiser(), &e)) {
    if (err) *err = hif + " : " + e;
    return false;
  }
  // A part that was not set aside has no .fs_ or .dr_ file and is skipped, so a second run renames
  // only what is left.
  for (auto [de, vers] : {std::pair{".fs_", ".fse"}, std::pair{".dr_", ".dre"}}) {
    std::string ancien = Fichier(dossier, numero, de), nouveau = Fichier(dossier, numero, vers);
    if (!plat::existeFichier(ancien)) continue;
    if (!plat::renommerFichier(ancien, nouveau, true, &e)) {
      if (err) *err = ancien + " : " + e;
      return false;
    }
  }
  MettreAJourCache(dossier, numero, true);
  return true;
}

// Returns a mask of kAnalyseDate and kAnalyseLot. An invalid number or an unreadable descriptor
// gives 0, so AnalyserDossier does not list such an invoice.
int AnalyserFacture(std::string_view dossier, std::string_view numero, bool afficher) {
  plat::DocumentProfil d;
  if (!NumeroFactureValide(numero) || !Charger(Fichier(dossier, numero, ".hif"), &d)) return 0;
  int bits = 0;
  std::string section(numero);
  auto montrer = [&](const std::string& message, std::string_view titre, unsigned icone) {
    if (afficher) plat::ui().boiteMessage(message, titre, plat::MB_OK | icone);
  };
  if (Valeur(d, section, "Date").size() != 12) {
    bits |= kAnalyseDate;
    montrer("Date incorrecte", numero, plat::MB_ICONWARNING);
  }
  std::string identifiant = Lire(kPSIdentifiant), numPS = Valeur(d, section, "NumPS");
  // A descriptor from another practitioner is shown but sets no bit.
  if (!identifiant.empty() && identifiant != numPS)
    montrer(plat::formater(
                plat::chaine("L'objet (PS : %s) n'appartient pas au PS en cours (%s)"_w).c_str(),
                numPS.c_str(), identifiant.c_str()),
            numero, plat::MB_ICONWARNING);
  std::string lotFSE = Valeur(d, section, "DansFSE"), lotDRE = Valeur(d, section, "DansDRE");
  // An invoice in no lot has nothing more to check.
  if (lotFSE.empty() && lotDRE.empty()) return bits;
  std::string texte = "Facture " + section + " incluse dans " + lotFSE;
  if (!lotFSE.empty() && !lotDRE.empty()) texte += " et ";
  texte += lotDRE;
  montrer(texte, "Inclusion dans un autre objet", plat::MB_ICONINFORMATION);
  std::string lots = RepertoireTravail("Lots");
  // Each lot named is looked up through its descriptor, and every section's Liste is wrapped in
  // '+' so only whole numbers match, e.g. "111111111+223456789" becomes "+111111111+223456789+",
  // which contains "+223456789+".
  for (auto [lot, message] :
       {std::pair{lotFSE, "La facture n'est pas incluse dans le lot de FSE"},
        std::pair{lotDRE, "La facture n'est pas incluse dans le lot de DRE"}}) {
    if (lot.empty()) continue;
    plat::DocumentProfil dl;
    std::string cheminLot = CheminDescripteur(lots, lot, SorteHistorique::Lot);
    bool liste = false;
    if (!cheminLot.empty() && Charger(cheminLot, &dl)) {
      for (const std::string& s : dl.sections()) {
        std::string l = "+" + Valeur(dl, s, "Liste") + "+";
        if (l.find("+" + section + "+") != std::string::npos) liste = true;
      }
    }
    // A lot descriptor that is missing or unreadable counts the same as one that does not list the
    // invoice.
    if (!liste) {
      bits |= kAnalyseLot;
      montrer(message, "Vérification liaison"_w, plat::MB_ICONWARNING);
    }
  }
  return bits;
}

std::vector<std::string> AnalyserDossier(std::string_view dossier) {
  std::vector<std::string> erreurs;
  // Only .hif names are considered, and a name that yields no number is skipped.
  for (const std::string& nom : plat::listerFichiers(dossier, "*.hif")) {
    std::string numero = NumeroDuNom(nom, SorteHistorique::Facture);
    if (!numero.empty() && AnalyserFacture(dossier, numero, false) != 0) erreurs.push_back(numero);
  }
  if (erreurs.empty()) {
    plat::ui().boiteMessage("Aucune erreur détectée"_w, "Analyse des factures",
                            plat::MB_OK | plat::MB_ICONINFORMATION);
  } else {
    std::string liste;
    for (const std::string& n : erreurs) liste += n + "\n";
    plat::ui().boiteMessage(liste, "Liste des factures en erreur",
                            plat::MB_OK | plat::MB_ICONWARNING);
  }
  return erreurs;
}

namespace {

// The FSE without its records that begin with "A" or "B", which differ from
// one unloading to the next.
std::string SansEnTetes(std::string_view octets) {
  std::string reste;
  // Records are 128 bytes, and a short tail is kept as a record, e.g. 300 bytes gives records at
  // 0, 128 and 256, the last one 44 bytes long.
  for (std::size_t p = 0; p < octets.size(); p += 128) {
    std::string_view r = octets.substr(p, 128);
    if (!r.empty() && (r[0] == 'A' || r[0] == 'B')) continue;
    reste += r;
  }
  return reste;
}

// Merges |cles| into the descriptor (a new one if none loads), then writes the FSE file before the
// descriptor, so a failure never leaves a descriptor pointing to a file that was not written.
bool EcrireFSETerminal(std::string_view dossier, const FSETerminal& fse, bool nouvelle,
                       const std::vector<std::pair<std::string, std::string>>& cles,
                       std::string* err) {
  std::string e;
  std::string hif = Fichier(dossier, fse.numero, ".hif");
  plat::DocumentProfil d;
  (void)Charger(hif, &d);  // a new invoice has none yet
  for (const auto& [cle, valeur] : cles) (void)d.ecrire(fse.numero, cle, valeur, nullptr);
  std::string chemin = Fichier(dossier, fse.numero, ".fse");
  // A new number never replaces a file that no descriptor speaks for.
  bool fichier = nouvelle ? plat::creerFichierExclusif(chemin, fse.octets, &e)
                          : plat::remplacerFichier(chemin, fse.octets, &e);
  if (!fichier || !plat::remplacerFichier(hif, d.serialiser(), &e)) {
    if (err) *err = e;
    return false;
  }
  // The entry is removed and added again so it reflects the descriptor just written.
  if (CacheActif() && plat::existeFichier(CheminCache(dossier))) {
    (void)CacheRetirer(dossier, fse.numero);
    (void)CacheAjouter(dossier, EntreeDuDossier(dossier, fse.numero, SorteHistorique::Facture));
  }
  Tracer(plat::chaine("\n\nEcriture de la FSE: ") + chemin);
  return true;
}

}  // namespace

bool DechargerFSETerminal(std::string_view dossier, std::string_view terminal, FSETerminal* fse,
                          std::string* err) {
  if (!NumeroFactureValide(fse->numero)) {
    if (err) *err = "Numéro de facture invalide"_w;
    return false;
  }
  plat::DocumentProfil d;
  // A number counts as stored only when its descriptor has a RegroupFSE value; otherwise the FSE
  // is written as new and refused if a .fse already exists.
  bool connue = Charger(Fichier(dossier, fse->numero, ".hif"), &d) &&
                !Valeur(d, fse->numero, "RegroupFSE").empty();
  std::string titre =
      plat::chaine("Erreur d'écriture FSE TLA déchargée du TLA "_w) + std::string(terminal);
  if (connue) {
    std::string stockee;
    (void)plat::lireFichier(Fichier(dossier, fse->numero, ".fse"),
                            &stockee);  // missing: it differs
    // Identical apart from the A and B records: nothing is written, and the call succeeds with
    // abandonnee set.
    if (SansEnTetes(stockee) == SansEnTetes(fse->octets)) {
      plat::ui().boiteMessage("FSE " + fse->numero +
                                  plat::chaine(" déjà existante et identique"_w) +
                                  plat::chaine("\n-> déchargement de cette FSE abandonné"_w),
                              titre, plat::MB_OK | plat::MB_ICONERROR);
      fse->abandonnee = true;
      return true;
    }
    plat::ui().boiteMessage(
        "FSE " + fse->numero + plat::chaine(" déjà existante et différente (faux doublon)"_w) +
            plat::chaine("\n-> annulation et déchargement de cette FSE dans la Corbeille"_w) +
            "\n-> augmenter la tranche TLA de 1" +
            plat::chaine("\n>> Cette FSE doit être refaite en la relisant et en utilisant :"_w) +
            "\n   le circuit papier traditionnel",
        titre, plat::MB_OK | plat::MB_ICONERROR);
    std::string corbeille = std::string(dossier) + "bak";
    std::string e;
    // The bin must not already hold any file of this number, so the false duplicate never
    // overwrites one there.
    if (!plat::creerDossier(corbeille, false, &e) ||
        !plat::listerFichiers(corbeille, "File" + fse->numero + ".*").empty()) {
      if (err) *err = corbeille + plat::chaine(" : la FSE n'y est pas écrite"_w);
      return false;
    }
    // marqueeX is set before the write, so it stays set even if the write to the bin fails.
    fse->marqueeX = true;
    return EcrireFSETerminal(
        corbeille, *fse, true,
        {{"NumPS", fse->numPS}, {"Type", "SESAM"}, {"ErreurFSE", "faux doublon TLA"}}, err);
  }
  return EcrireFSETerminal(dossier, *fse, !connue, {{"NumPS", fse->numPS}, {"Type", "SESAM"}}, err);
}

}  // namespace qv
