/*
 * Keeps the last invoice number used for an invoice folder and draws the next free one.
 * LireCompteur takes the value in "Numero.rpf", or the start bound minus one. It checks that file
 * against the digest kept on this machine, then compares it with the professional's configuration
 * key. A difference is accepted only when the raw copy "Numerob.rpf" holds the higher number, and
 * that save is then finished. SauverCompteur writes the pending digest, raw copy, counter file,
 * confirmed digest, key and "Numero.rps" in that order, and LireCompteur relies on this order to
 * recognise a save that was cut short.
 */
#include "invoicing/compteur.h"

#include <algorithm>
#include <set>

#include "core/config.h"
#include "core/reglages.h"
#include "invoicing/empreintes.h"
#include "invoicing/noms_dossier.h"
#include "logs/journal.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "platform/texte.h"

namespace qv {

using namespace plat::litteraux;

namespace {

constexpr std::string_view kFichierCompteur = "Numero.rpf";
constexpr std::string_view kFichierCopie = "Numerob.rpf";
constexpr std::string_view kFichierSynchro = "Numero.rps";
constexpr std::string_view kCleCompteur = "Numero_FSE";
// Read only as a fallback when the unaccented key is absent; saves write kCleCompteur.
constexpr std::string_view kCleCompteurAccent = "Numéro_FSE"_w;
// Where the digests of the counter files are kept on this machine.
constexpr std::string_view kFichierEmpreintes = "compteurs.ini";
constexpr std::string_view kSectionEmpreintes = "Fichiers";

// Leading digits as a number (atol's reading of a counter value).
int64_t Nombre(std::string_view s) {
  // Stops at the first non-digit, so "000001234x" gives 1234. It also stops once the value passes
  // kNumeroMax, so at most ten digits are read (twelve 9s give 9999999999) and the int64_t cannot
  // overflow.
  int64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9' || n > kNumeroMax) break;
    n = n * 10 + (c - '0');
  }
  return n;
}

std::string FichierEmpreintes() {
  return CheminDansDossier(plat::dossierReglagesPoste(), kFichierEmpreintes);
}

// The digests are named after the counter file's full path, hashed so that
// any path makes a valid key.
std::string CleEmpreinte(std::string_view dossier) {
  // The key is a SHA-256 of the resolved path of "Numero.rpf", while the value stored under it is
  // the MD5 of the file's bytes.
  return EmpreinteSha256(plat::resoudreChemin(CheminDansDossier(dossier, kFichierCompteur)));
}

std::string CleProfessionnel() {
  std::string id = Lire(kPSIdentifiant);
  // An empty identifier means there is no professional key: LireCompteur skips the comparison and
  // SauverCompteur skips writing it.
  return id.empty() ? std::string() : std::string(kCleCompteur) + "_" + id;
}

// The counter file as it will be once |numero| is written into it.
std::string NouveauCompteur(std::string_view dossier, int64_t numero) {
  std::string ancien;
  (void)plat::lireFichier(CheminDansDossier(dossier, kFichierCompteur),
                          &ancien);  // missing: a new file
  // The current file is parsed and only Numero_FSE is replaced, so its other sections and keys
  // survive; a missing file is parsed from empty text.
  plat::DocumentProfil d = plat::DocumentProfil::analyser(ancien);
  (void)d.ecrire(kSectionSesamVitale, kCleCompteur, NumeroNeufChiffres(numero),
                 nullptr);  // fixed names and a digit value: never refused
  return d.serialiser();
}

bool RelireChiffres(std::string_view chemin, int64_t numero) {
  std::string octets;
  if (!plat::lireFichier(chemin, &octets)) return false;
  // Only the nine bytes after the fixed 27-byte header are compared, that is bytes 27 to 35. A
  // missing file or one shorter than 36 bytes fails.
  return octets.size() >= kEnteteCompteur.size() + kChiffresNumero &&
         octets.substr(kEnteteCompteur.size(), kChiffresNumero) == NumeroNeufChiffres(numero);
}

// Checks the counter file against the digest kept on this machine. A digest
// still "to come" means the last save stopped between the file and its
// digest: it is confirmed now.
bool EmpreinteConforme(std::string_view dossier, std::string_view octets) {
  std::string fichier = FichierEmpreintes(), cle = CleEmpreinte(dossier);
  std::string md5 = EmpreinteMd5(octets);
  // An empty digest is refused outright, so it cannot match an empty stored entry.
  if (md5.empty()) return false;
  if (plat::lireProfil(fichier, kSectionEmpreintes, cle, "", plat::kProfilSansCoupure) == md5)
    return true;
  // With no match under the main key, only the pending entry left by an interrupted SauverCompteur
  // may still vouch for these bytes; anything else is refused.
  if (plat::lireProfil(fichier, kSectionEmpreintes, cle + ".suivant", "",
                       plat::kProfilSansCoupure) != md5)
    return false;
  std::string err;
  if (!plat::ecrireClesProfil(fichier, kSectionEmpreintes,
                              {{cle, md5}, {cle + ".suivant", std::nullopt}}, &err))
    EcrireJournalEtendu("Empreinte du compteur FSE non confirmée"_w, err);
  return true;
}

}  // namespace

BornesCompteur LireBornesCompteur() {
  BornesCompteur b;
  std::string debut = Lire(kNumeroFSEDebut);
  if (debut.empty()) debut = Lire(kNumeroFSEDebutAccent);
  std::string fin = Lire(kNumeroFSEFin);
  if (fin.empty()) fin = Lire(kNumeroFSEFinAccent);
  b.depart = Nombre(debut);
  b.debut = b.depart == 0 ? 1 : b.depart;
  b.fin = fin.empty() ? kNumeroMax : Nombre(fin);
  // Example: debut 5000 with fin "6000" gives fin 14998. A fin of twelve 9s reads as 9999999999
  // and is lowered to kNumeroMax.
  b.fin = std::min(std::max(b.fin, b.debut + 9'998), kNumeroMax);
  return b;
}

int64_t NumeroSuivant(int64_t dernier, const BornesCompteur& b) {
  int64_t n = dernier + 1;
  // Both dernier equal to fin and dernier below debut (0 with debut 5000) give debut.
  return (n < b.debut || n > b.fin) ? b.debut : n;
}

std::string NumeroNeufChiffres(int64_t n) {
  return plat::formater("%09lld", static_cast<long long>(n));
}

bool NumeroNormalise(std::string_view texte, std::string* numero) {
  if (texte.size() > kChiffresNumero || !plat::queDesChiffres(texte)) return false;
  *numero = std::string(kChiffresNumero - texte.size(), '0') + std::string(texte);
  return true;
}

bool LireCompteur(std::string_view dossier, int64_t* dernier, std::string* err) {
  BornesCompteur b = LireBornesCompteur();
  // This default holds when the file or its key is absent. It is one below the start, so depart
  // 5000 gives 4999 and the next number drawn is 5000.
  int64_t l = b.depart > 0 ? b.depart - 1 : 0;
  std::string chemin = CheminDansDossier(dossier, kFichierCompteur), octets;
  bool present = plat::lireFichier(chemin, &octets);
  if (present) {
    plat::DocumentProfil d = plat::DocumentProfil::analyser(octets);
    const std::string* v = d.valeur(kSectionSesamVitale, kCleCompteur);
    if (v == nullptr) v = d.valeur(kSectionSesamVitale, kCleCompteurAccent);
    if (v != nullptr) l = Nombre(*v);
  }
  auto refuser = [&] {
    if (err) *err = plat::chaine(kMessageErreurCompteur);
    return false;
  };
  if (present && Lire(kVerifCompteurFichier) && !EmpreinteConforme(dossier, octets)) {
    SignalerIncident("erreur contrôle de compteur FSE"_w, NumeroNeufChiffres(l) + " " + chemin,
                     "compteur", 52);
    return refuser();
  }
  if (std::string cle = CleProfessionnel(); !cle.empty()) {
    std::string v = LireCleNommee(kSectionSesamVitale, cle, 12);
    if (!v.empty() && Nombre(v) != l) {
      // The raw copy is written first: when it already holds the higher of
      // the two, that number's save was cut short and is finished now.
      int64_t haut = std::max(Nombre(v), l);
      // Example: key 120 and file 119 give haut 120. This is accepted only if "Numerob.rpf" holds
      // 120 and a File000000120.* exists or FastLock is set; all places are then rewritten with
      // 120.
      bool sauvegardeEnCours = VerifierSauvegardeCompteur(dossier, haut) &&
                               (NumeroUtilise(dossier, haut) || Lire(kFastLock));
      if (!sauvegardeEnCours) return refuser();
      std::string e;
      if (!SauverCompteur(dossier, haut, &e)) {
        EcrireJournalEtendu("Compteur de FSE non rétabli"_w, NumeroNeufChiffres(haut), e);
        return refuser();
      }
      EcrireJournal("Compteur de FSE rétabli"_w, NumeroNeufChiffres(haut));
      l = haut;
    }
  }
  *dernier = l;
  return true;
}

bool NumeroUtilise(std::string_view dossier, int64_t numero) {
  std::string motif = "File" + NumeroNeufChiffres(numero) + ".*";
  // The bin folder is the folder path with "bak" appended, with no separator added.
  return !plat::listerFichiers(dossier, motif).empty() ||
         !plat::listerFichiers(std::string(dossier) + "bak", motif).empty();
}

bool NumeroLibre(std::string_view dossier, int64_t dernier, const BornesCompteur& b,
                 int64_t* numero, std::string* err) {
  // One listing of each folder, rather than one per number tried.
  std::set<int64_t> utilises;
  for (const std::string& d : {std::string(dossier), std::string(dossier) + "bak"}) {
    for (const std::string& nom : plat::listerFichiers(d, "File*")) {
      // Example: "File000000123.fse" yields 123, while "File12.x" is skipped.
      std::string_view n = std::string_view(nom).substr(4, kChiffresNumero);
      if (nom.size() > 4 + kChiffresNumero && plat::queDesChiffres(n) &&
          nom[4 + kChiffresNumero] == '.')
        utilises.insert(Nombre(n));
    }
  }
  int64_t n = dernier;
  // With k used numbers, k + 1 successive candidates are enough to reach any free number of the
  // range, so failure means the whole range is taken.
  for (std::size_t essais = 0; essais <= utilises.size(); ++essais) {
    n = NumeroSuivant(n, b);
    if (!utilises.contains(n)) {
      *numero = n;
      return true;
    }
  }
  if (err) *err = "Plus aucun numéro de facture libre dans la plage"_w;
  return false;
}

bool SauverCompteur(std::string_view dossier, int64_t numero, std::string* err) {
  std::string chiffres = NumeroNeufChiffres(numero);
  std::string compteur = NouveauCompteur(dossier, numero);
  bool empreinte = Lire(kVerifCompteurFichier);
  std::string fichierEmpreintes = FichierEmpreintes(), cle = CleEmpreinte(dossier);
  std::string md5 = EmpreinteMd5(compteur);
  auto echec = [&](std::string_view quoi, std::string_view e) {
    if (err) *err = std::string(quoi) + " : " + std::string(e);
    return false;
  };
  std::string e;
  // The digest to come first, so a crash before the file leaves it unused.
  if (empreinte &&
      !plat::ecrireProfil(fichierEmpreintes, kSectionEmpreintes, cle + ".suivant", md5, &e)) {
    SignalerIncident("erreur ecr contrôle de compteur FSE"_w, chiffres, "compteur", 248);
    return echec(fichierEmpreintes, e);
  }
  // The raw copy before the file that is read: its value tells a later read
  // that this save was under way.
  if (!plat::remplacerFichier(CheminDansDossier(dossier, kFichierCopie),
                              std::string(kEnteteCompteur) + chiffres, &e))
    return echec(kFichierCopie, e);
  if (!plat::remplacerFichier(CheminDansDossier(dossier, kFichierCompteur), compteur, &e))
    return echec(kFichierCompteur, e);
  // The digest is confirmed and the pending entry dropped in a single write of two keys.
  if (empreinte && !plat::ecrireClesProfil(fichierEmpreintes, kSectionEmpreintes,
                                           {{cle, md5}, {cle + ".suivant", std::nullopt}}, &e)) {
    SignalerIncident("erreur ecr contrôle de compteur FSE"_w, chiffres, "compteur", 248);
    return echec(fichierEmpreintes, e);
  }
  // The key follows the counter file, so a crash between them leaves the file ahead of the key,
  // which LireCompteur resolves through the raw copy.
  if (std::string cleProfessionnel = CleProfessionnel();
      !cleProfessionnel.empty() && !EcrireCle(kSectionSesamVitale, cleProfessionnel, chiffres))
    return echec(FichierConfig(), plat::chaine("clé "_w) + cleProfessionnel);
  if (!plat::ecrireProfil(CheminDansDossier(dossier, kFichierSynchro), kSectionSesamVitale,
                          kCleCompteur, chiffres, &e))
    return echec(kFichierSynchro, e);
  if (Lire(kVerifCompteur)) {
    // The read-back uses a fixed offset, so "Numero.rpf" passes only when its serialised text
    // begins exactly like kEnteteCompteur.
    if (!RelireChiffres(CheminDansDossier(dossier, kFichierCompteur), numero)) {
      SignalerIncident("erreur ecr compteur FSE", chiffres, "compteur", 237);
      return echec(kFichierCompteur, "relu différent"_w);
    }
    if (!RelireChiffres(CheminDansDossier(dossier, kFichierCopie), numero)) {
      SignalerIncident("erreur val compteur FSE", chiffres, "compteur", 306);
      return echec(kFichierCopie, "relu différent"_w);
    }
  }
  return true;
}

bool VerifierSauvegardeCompteur(std::string_view dossier, int64_t numero) {
  return RelireChiffres(CheminDansDossier(dossier, kFichierCopie), numero);
}

}  // namespace qv
