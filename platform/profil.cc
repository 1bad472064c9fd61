// profil.cc - profile strings (INI files).
//
// Map:
//   - Text helpers (blanks, folding)
//   - DocumentProfil: parsing, index, lookups, edits, checks
//   - File cache: stat signature, racy rule, LRU
//   - Reads
//   - Writes: folder lock, atomic replace
//   - Left-over temporary files
#include "platform/profil.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <utility>

#include "platform/appels_fichiers.h"
#include "platform/fichiers.h"
#include "platform/texte.h"

namespace plat {

using namespace litteraux;

namespace {

// ---- Text helpers -----------------------------------------------------------

// The UTF-8 byte-order mark.
constexpr std::string_view kBomUtf8 = "\xEF\xBB\xBF";

bool estBlanc(char c) {
  return c == ' ' || c == '\t';
}

std::string_view rogner(std::string_view s) {
  while (!s.empty() && estBlanc(s.front())) s.remove_prefix(1);
  while (!s.empty() && estBlanc(s.back())) s.remove_suffix(1);
  return s;
}

// The form names are indexed under: trimmed, upper case.
std::string plier(std::string_view nom) {
  return majuscules1252(rogner(nom));
}

bool estVide(std::string_view ligne) {
  return rogner(ligne).empty();
}

std::string texteErreur(std::string_view quoi, std::string_view chemin, int code) {
  std::string t(quoi);
  t += " : ";
  t += chemin;
  if (code != 0) {
    t += " (";
    t += std::error_code(code, std::generic_category()).message();
    t += ")";
  }
  return t;
}

}  // namespace

// ---- DocumentProfil ---------------------------------------------------------

DocumentProfil::Ligne DocumentProfil::analyserLigne(std::string texte) {
  Ligne l;
  std::string_view v = rogner(texte);
  if (!v.empty() && v.front() == '[') {
    std::size_t fin = v.find(']');
    if (fin != std::string_view::npos) {
      l.sorte = Sorte::Section;
      l.nom = std::string(rogner(v.substr(1, fin - 1)));
      l.texte = std::move(texte);
      return l;
    }
    // Without "]" it is no section; it may still be a key.
  }
  std::size_t egal = v.find('=');
  if (!v.empty() && v.front() != ';' && egal != std::string_view::npos) {
    l.sorte = Sorte::Cle;
    l.nom = std::string(rogner(v.substr(0, egal)));
    std::string_view val = rogner(v.substr(egal + 1));
    if (val.size() >= 2 && (val.front() == '"' || val.front() == '\'') &&
        val.back() == val.front()) {
      val = val.substr(1, val.size() - 2);
    }
    l.valeur = std::string(val);
  }
  l.texte = std::move(texte);
  return l;
}

DocumentProfil DocumentProfil::analyser(std::string_view octets) {
  DocumentProfil d;
  // An editor may save the file as UTF-8 with a byte-order mark (or several),
  // which would otherwise hide the first section. The text is read as
  // Windows-1252 when it converts and comes back to the same bytes; else it
  // is taken as it is, and a write drops the marks that do not tell the truth.
  std::string converti;
  if (octets.substr(0, kBomUtf8.size()) == kBomUtf8) {
    while (octets.substr(0, kBomUtf8.size()) == kBomUtf8) octets.remove_prefix(kBomUtf8.size());
    converti = utf8VersCp1252(octets);
    if (cp1252VersUtf8(converti) == octets) {
      d.utf8_ = true;
      octets = converti;
    }
  }
  std::size_t debut = 0;
  while (debut < octets.size()) {
    std::size_t fin = octets.find('\n', debut);
    std::size_t suivant = fin == std::string_view::npos ? octets.size() : fin + 1;
    std::string_view ligne =
        octets.substr(debut, (fin == std::string_view::npos ? octets.size() : fin) - debut);
    if (fin != std::string_view::npos && !ligne.empty() && ligne.back() == '\r') {
      ligne.remove_suffix(1);
    }
    d.lignes_.push_back(analyserLigne(std::string(ligne)));
    debut = suivant;
  }
  d.indexer();
  return d;
}

void DocumentProfil::indexer() {
  sections_.clear();
  index_.clear();
  constexpr std::size_t kAucune = static_cast<std::size_t>(-1);
  // The section that receives keys: none before the first one and inside a
  // duplicate, whose keys are not seen.
  std::size_t courante = kAucune;
  for (std::size_t i = 0; i < lignes_.size(); ++i) {
    const Ligne& l = lignes_[i];
    if (l.sorte == Sorte::Section) {
      if (courante != kAucune) sections_[courante].fin = i;
      courante = kAucune;
      if (index_.try_emplace(majuscules1252(l.nom), sections_.size()).second) {
        courante = sections_.size();
        sections_.emplace_back();
        sections_.back().entete = i;
      }
    } else if (l.sorte == Sorte::Cle && courante != kAucune) {
      Section& s = sections_[courante];
      if (s.cles.try_emplace(majuscules1252(l.nom), i).second) s.ordre.push_back(i);
    }
  }
  if (courante != kAucune) sections_[courante].fin = lignes_.size();
}

const DocumentProfil::Section* DocumentProfil::trouver(std::string_view section) const {
  auto it = index_.find(plier(section));
  return it == index_.end() ? nullptr : &sections_[it->second];
}

std::string DocumentProfil::serialiser() const {
  std::size_t total = 0;
  for (const Ligne& l : lignes_) total += l.texte.size() + 2;
  std::string s;
  s.reserve(total);
  for (const Ligne& l : lignes_) {
    s += l.texte;
    s += "\r\n";
  }
  if (utf8_) s = std::string(kBomUtf8) + cp1252VersUtf8(s);
  return s;
}

const std::string* DocumentProfil::valeur(std::string_view section, std::string_view cle) const {
  const Section* s = trouver(section);
  if (!s) return nullptr;
  auto it = s->cles.find(plier(cle));
  return it == s->cles.end() ? nullptr : &lignes_[it->second].valeur;
}

bool DocumentProfil::sectionExiste(std::string_view section) const {
  return trouver(section) != nullptr;
}

std::vector<std::string> DocumentProfil::sections() const {
  std::vector<std::string> noms;
  noms.reserve(sections_.size());
  for (const Section& s : sections_) noms.push_back(lignes_[s.entete].nom);
  return noms;
}

std::vector<std::string> DocumentProfil::cles(std::string_view section) const {
  std::vector<std::string> noms;
  if (const Section* s = trouver(section)) {
    noms.reserve(s->ordre.size());
    for (std::size_t i : s->ordre) noms.push_back(lignes_[i].nom);
  }
  return noms;
}

bool DocumentProfil::verifierNoms(std::string_view section, const std::string_view* cle,
                                  std::string* err) {
  auto refuser = [&](std::string_view quoi, std::string_view nom) {
    if (err) {
      *err = std::string(quoi);
      *err += " : \"";
      *err += nom;
      *err += "\"";
    }
    return false;
  };
  if (section.find_first_of(std::string_view("]=\r\n\0", 5)) != std::string_view::npos) {
    return refuser("Nom de section refusé (\"]\", \"=\" ou fin de ligne)"_w, section);
  }
  if (cle) {
    if (cle->find_first_of(std::string_view("]=\r\n\0", 5)) != std::string_view::npos) {
      return refuser("Nom de clé refusé (\"]\", \"=\" ou fin de ligne)"_w, *cle);
    }
    std::string_view c = rogner(*cle);
    if (!c.empty() && (c.front() == '[' || c.front() == ';')) {
      return refuser("Nom de clé refusé (commence par \"[\" ou \";\")"_w, *cle);
    }
  }
  return true;
}

bool DocumentProfil::verifierValeur(std::string_view valeur, std::string* err) {
  if (valeur.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    if (err) *err = "Valeur refusée : elle contient une fin de ligne"_w;
    return false;
  }
  return true;
}

bool DocumentProfil::ecrire(std::string_view section, std::string_view cle, std::string_view valeur,
                            std::string* err) {
  if (!verifierNoms(section, &cle, err) || !verifierValeur(valeur, err)) return false;
  const std::string_view nomSection = rogner(section);
  const std::string_view nomCle = rogner(cle);
  if (const Section* s = trouver(nomSection)) {
    auto it = s->cles.find(majuscules1252(nomCle));
    if (it != s->cles.end()) {
      // The key keeps its place and the spelling of its name in the file.
      Ligne& l = lignes_[it->second];
      std::string texte = l.nom;
      texte += '=';
      texte += valeur;
      l = analyserLigne(std::move(texte));
      return true;  // the index still holds: same line, same name
    }
    std::size_t apres = s->entete;
    for (std::size_t i = s->entete; i < s->fin; ++i) {
      if (!estVide(lignes_[i].texte)) apres = i;
    }
    std::string texte(nomCle);
    texte += '=';
    texte += valeur;
    lignes_.insert(lignes_.begin() + static_cast<std::ptrdiff_t>(apres + 1),
                   analyserLigne(std::move(texte)));
  } else {
    if (!lignes_.empty() && !estVide(lignes_.back().texte)) lignes_.push_back(Ligne{});
    std::string entete = "[";
    entete += nomSection;
    entete += ']';
    lignes_.push_back(analyserLigne(std::move(entete)));
    std::string texte(nomCle);
    texte += '=';
    texte += valeur;
    lignes_.push_back(analyserLigne(std::move(texte)));
  }
  indexer();
  return true;
}

bool DocumentProfil::supprimerCle(std::string_view section, std::string_view cle) {
  const Section* s = trouver(section);
  if (!s) return false;
  const std::string pliee = plier(cle);
  const std::size_t debut = s->entete + 1, fin = s->fin;
  std::size_t ecrit = debut;
  for (std::size_t i = debut; i < fin; ++i) {
    const Ligne& l = lignes_[i];
    if (l.sorte == Sorte::Cle && majuscules1252(l.nom) == pliee) continue;
    if (ecrit != i) lignes_[ecrit] = std::move(lignes_[i]);
    ++ecrit;
  }
  if (ecrit == fin) return false;
  lignes_.erase(lignes_.begin() + static_cast<std::ptrdiff_t>(ecrit),
                lignes_.begin() + static_cast<std::ptrdiff_t>(fin));
  indexer();
  return true;
}

bool DocumentProfil::supprimerSection(std::string_view section) {
  const std::string pliee = plier(section);
  std::vector<Ligne> restent;
  restent.reserve(lignes_.size());
  bool dedans = false, retire = false, finRetiree = false;
  for (Ligne& l : lignes_) {
    if (l.sorte == Sorte::Section) dedans = majuscules1252(l.nom) == pliee;
    if (dedans) {
      retire = true;
      finRetiree = true;
      continue;
    }
    finRetiree = false;
    restent.push_back(std::move(l));
  }
  // A section removed from the end of the file takes the blank lines that
  // separated it from the one before.
  if (finRetiree) {
    while (!restent.empty() && estVide(restent.back().texte)) restent.pop_back();
  }
  lignes_ = std::move(restent);
  indexer();
  return retire;
}

// ---- File cache -------------------------------------------------------------

namespace {

// Owner of a file descriptor.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int numero() const { return fd_; }
  bool valide() const { return fd_ >= 0; }
  // Closes now and reports the result (a write error may surface here).
  bool fermer() {
    int fd = std::exchange(fd_, -1);
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

int64_t ns(const struct timespec& t) {
  return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

int64_t maintenantNs() {
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return ns(t);
}

SignatureProfil signatureDe(const struct stat& st) {
  SignatureProfil s;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.taille = st.st_size;
  s.mtimeNs = ns(st.st_mtim);
  s.ctimeNs = ns(st.st_ctim);
  return s;
}

bool signatureParStat(const std::string& chemin, SignatureProfil* sig) {
  struct stat st;
  if (::stat(chemin.c_str(), &st) != 0) return false;
  *sig = signatureDe(st);
  return true;
}

struct EntreeCache {
  SignatureProfil sig;
  int64_t rempliNs = 0;  // clock when the bytes were read (taken before the stat)
  uint64_t usage = 0;    // LRU stamp
  std::string octets;    // the file as read, to recognise an unchanged racy file
  DocumentProfil doc;
};

// State of the profile layer, shared by every thread of the process.
struct EtatProfils {
  std::mutex mutex;                                    // guards every field below
  std::unordered_map<std::string, EntreeCache> cache;  // resolved path -> entry
  uint64_t horloge = 0;                                // last LRU stamp given
  LecteurSignatureProfil lecteur = &signatureParStat;  // the stat() the cache trusts
};

EtatProfils& etat() {
  static EtatProfils e;
  return e;
}

enum class Liens { Suivis, Refuses };

// Reads a whole regular file of at most kProfilOctetsMax bytes. |manquant| is
// set when it does not exist. With Liens::Refuses, a symbolic link (even one
// that leads nowhere) is an error.
bool lireFichier(const std::string& chemin, std::string* octets, struct stat* st, bool* manquant,
                 std::string* err, Liens liens = Liens::Suivis) {
  *manquant = false;
  // Opened without waiting: a FIFO or a device would otherwise block here,
  // before its type can be checked.
  const int nePasSuivre = liens == Liens::Refuses ? O_NOFOLLOW : 0;
  Fd fd(sys::ouvrir(chemin.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | nePasSuivre));
  if (!fd.valide()) {
    const int code = errno;
    *manquant = code == ENOENT;
    if (err && code == ELOOP && nePasSuivre)
      *err = texteErreur("Lien symbolique refusé"_w, chemin, 0);
    else if (err)
      *err = texteErreur("Lecture impossible", chemin, code);
    return false;
  }
  if (::fstat(fd.numero(), st) != 0 || !S_ISREG(st->st_mode) ||
      static_cast<std::size_t>(st->st_size) > kProfilOctetsMax) {
    if (err) *err = texteErreur("Pas un fichier de profil lisible", chemin, 0);
    return false;
  }
  const int drapeaux = ::fcntl(fd.numero(), F_GETFL);
  if (drapeaux < 0 || ::fcntl(fd.numero(), F_SETFL, drapeaux & ~O_NONBLOCK) != 0) {
    if (err) *err = texteErreur("Lecture impossible", chemin, errno);
    return false;
  }
  octets->clear();
  octets->resize(static_cast<std::size_t>(st->st_size));
  std::size_t lu = 0;
  for (;;) {
    if (lu == octets->size()) {
      // The file may have grown since fstat.
      if (octets->size() > kProfilOctetsMax) {
        if (err) *err = texteErreur("Fichier de profil trop grand", chemin, 0);
        return false;
      }
      octets->resize(lu + 4096);
    }
    ssize_t n = ::read(fd.numero(), octets->data() + lu, octets->size() - lu);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (err) *err = texteErreur("Lecture impossible", chemin, errno);
      return false;
    }
    if (n == 0) break;
    lu += static_cast<std::size_t>(n);
  }
  octets->resize(lu);
  return true;
}

// Makes room for one more entry by dropping the least recently used one.
void libererPlace(EtatProfils& e) {
  if (e.cache.size() < kProfilFichiersEnCache) return;
  auto vieille = std::min_element(e.cache.begin(), e.cache.end(), [](const auto& a, const auto& b) {
    return a.second.usage < b.second.usage;
  });
  e.cache.erase(vieille);
}

// The current document of |chemin|, or null when the file is missing or
// unreadable. Called with e.mutex held; the pointer is valid until it is
// released.
const DocumentProfil* documentAJour(EtatProfils& e, const std::string& chemin) {
  const int64_t debut = maintenantNs();
  SignatureProfil sig;
  if (!e.lecteur(chemin, &sig)) {
    e.cache.erase(chemin);
    return nullptr;
  }
  auto it = e.cache.find(chemin);
  if (it != e.cache.end()) {
    EntreeCache& en = it->second;
    // Uncertain: changed too close to the moment it was read for the signature to
    // tell a later rewrite apart.
    const bool incertain =
        std::max(en.sig.mtimeNs, en.sig.ctimeNs) + kProfilMargeIncertitudeNs > en.rempliNs;
    if (en.sig == sig && !incertain) {
      en.usage = ++e.horloge;
      return &en.doc;
    }
  }
  std::string octets;
  struct stat st;
  bool manquant;
  if (!lireFichier(chemin, &octets, &st, &manquant, nullptr)) {
    if (it != e.cache.end()) e.cache.erase(it);
    return nullptr;
  }
  if (it == e.cache.end()) {
    libererPlace(e);
    it = e.cache.try_emplace(chemin).first;
  }
  EntreeCache& en = it->second;
  if (en.octets != octets || en.usage == 0) {
    en.doc = DocumentProfil::analyser(octets);
    en.octets = std::move(octets);
  }
  // The signature taken before reading: if the file changed in between, the
  // next read sees a different one and reads again.
  en.sig = sig;
  en.rempliNs = debut;
  en.usage = ++e.horloge;
  return &en.doc;
}

void mettreEnCache(EtatProfils& e, const std::string& chemin, const struct stat& st,
                   std::string octets, DocumentProfil doc) {
  std::lock_guard<std::mutex> verrou(e.mutex);
  auto it = e.cache.find(chemin);
  if (it == e.cache.end()) {
    libererPlace(e);
    it = e.cache.try_emplace(chemin).first;
  }
  EntreeCache& en = it->second;
  en.sig = signatureDe(st);
  en.rempliNs = maintenantNs();  // just written: racy, so compared at the next read
  en.octets = std::move(octets);
  en.doc = std::move(doc);
  en.usage = ++e.horloge;
}

}  // namespace

void viderCacheProfils() {
  EtatProfils& e = etat();
  std::lock_guard<std::mutex> verrou(e.mutex);
  e.cache.clear();
  e.horloge = 0;
}

LecteurSignatureProfil remplacerLecteurSignatureProfil(LecteurSignatureProfil f) {
  EtatProfils& e = etat();
  std::lock_guard<std::mutex> verrou(e.mutex);
  LecteurSignatureProfil avant = e.lecteur;
  e.lecteur = f ? f : &signatureParStat;
  e.cache.clear();
  return avant;
}

// ---- Reads ------------------------------------------------------------------

std::optional<std::string> chercherProfil(std::string_view fichier, std::string_view section,
                                          std::string_view cle) {
  const std::string chemin = resoudreChemin(fichier);
  EtatProfils& e = etat();
  std::lock_guard<std::mutex> verrou(e.mutex);
  const DocumentProfil* doc = documentAJour(e, chemin);
  if (!doc) return std::nullopt;
  const std::string* v = doc->valeur(section, cle);
  if (!v) return std::nullopt;
  return *v;
}

std::string lireProfil(std::string_view fichier, std::string_view section, std::string_view cle,
                       std::string_view defaut, std::size_t taille) {
  std::optional<std::string> v = chercherProfil(fichier, section, cle);
  std::string r;
  if (v) {
    r = std::move(*v);
  } else {
    while (!defaut.empty() && estBlanc(defaut.back())) defaut.remove_suffix(1);
    r = std::string(defaut);
  }
  if (taille == 0) return std::string();
  if (r.size() > taille - 1) r.resize(taille - 1);
  return r;
}

int lireProfilEntier(std::string_view fichier, std::string_view section, std::string_view cle,
                     int defaut) {
  std::optional<std::string> v = chercherProfil(fichier, section, cle);
  if (!v) return defaut;
  std::string_view s = *v;
  bool negatif = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negatif = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || s.front() < '0' || s.front() > '9') return defaut;
  int64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
    if (n > int64_t{INT_MAX} + 1) return defaut;
  }
  if (negatif) n = -n;
  if (n > INT_MAX || n < INT_MIN) return defaut;
  return static_cast<int>(n);
}

std::vector<std::string> sectionsProfil(std::string_view fichier) {
  const std::string chemin = resoudreChemin(fichier);
  EtatProfils& e = etat();
  std::lock_guard<std::mutex> verrou(e.mutex);
  const DocumentProfil* doc = documentAJour(e, chemin);
  return doc ? doc->sections() : std::vector<std::string>{};
}

std::vector<std::string> clesProfil(std::string_view fichier, std::string_view section) {
  const std::string chemin = resoudreChemin(fichier);
  EtatProfils& e = etat();
  std::lock_guard<std::mutex> verrou(e.mutex);
  const DocumentProfil* doc = documentAJour(e, chemin);
  return doc ? doc->cles(section) : std::vector<std::string>{};
}

bool sectionProfilExiste(std::string_view fichier, std::string_view section) {
  const std::string chemin = resoudreChemin(fichier);
  EtatProfils& e = etat();
  std::lock_guard<std::mutex> verrou(e.mutex);
  const DocumentProfil* doc = documentAJour(e, chemin);
  return doc && doc->sectionExiste(section);
}

// ---- Writes -----------------------------------------------------------------

namespace {

enum class Creation { Permise, Interdite };

bool ecrireTout(int fd, std::string_view octets) {
  while (!octets.empty()) {
    ssize_t n = sys::ecrire(fd, octets.data(), octets.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    octets.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The profile writers' lock on |dossier|: the folder opened and locked
// exclusively, the lock held until the returned descriptor closes. A closed
// descriptor (and *err) when the folder cannot be opened or locked.
Fd verrouillerDossier(const std::string& dossier, std::string* err) {
  Fd dir(sys::ouvrir(dossier.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valide()) {
    if (err) *err = texteErreur("Dossier introuvable", dossier, errno);
    return dir;
  }
  while (::flock(dir.numero(), LOCK_EX) != 0) {
    if (errno != EINTR) {
      if (err) *err = texteErreur("Verrouillage impossible", dossier, errno);
      return Fd();
    }
  }
  return dir;
}

// Applies |modifier| to the file's current content and replaces the file when
// the bytes change, all under the folder's lock so that writers of other
// processes neither interleave nor lose each other's changes.
template <typename Modifier>
bool modifierProfil(std::string_view fichier, Creation creation, std::string* err,
                    Modifier modifier) {
  const std::string chemin = resoudreChemin(fichier);
  const std::string& cible = chemin;
  const std::size_t barre = cible.rfind('/');
  const std::string dossier =
      barre == std::string::npos ? std::string(".") : (barre == 0 ? "/" : cible.substr(0, barre));
  const std::string base = barre == std::string::npos ? cible : cible.substr(barre + 1);

  // The lock is released when |dir| closes.
  Fd dir = verrouillerDossier(dossier, err);
  if (!dir.valide()) return false;

  std::string avant;
  struct stat st {};
  bool manquant = false;
  std::string detail;
  // A symbolic link is refused (the read does not follow it): writing through
  // it would rewrite a file elsewhere, and replacing it would copy that
  // file's content here.
  if (!lireFichier(cible, &avant, &st, &manquant, &detail, Liens::Refuses)) {
    if (!manquant) {
      if (err) *err = detail;
      return false;
    }
    if (creation == Creation::Interdite) return true;
    avant.clear();
  }
  DocumentProfil doc = DocumentProfil::analyser(avant);
  if (!modifier(doc, err)) return false;
  std::string apres = doc.serialiser();
  if (!manquant && apres == avant) return true;
  if (apres.size() > kProfilOctetsMax) {
    if (err) *err = texteErreur("Fichier de profil trop grand", cible, 0);
    return false;
  }

  std::string temporaire = modeleTemporaire(dossier, base);
  Fd tmp(sys::ouvrirTemporaire(temporaire.data(), O_CLOEXEC));
  if (!tmp.valide()) {
    if (err) *err = texteErreur("Écriture impossible"_w, dossier, errno);
    return false;
  }
  const mode_t mode = manquant ? kProfilModeNouveau : (st.st_mode & 07777);
  struct stat nouveau;
  if (::fchmod(tmp.numero(), mode) != 0 || !ecrireTout(tmp.numero(), apres) ||
      sys::synchroniser(tmp.numero()) != 0 || ::fstat(tmp.numero(), &nouveau) != 0 ||
      !tmp.fermer() || sys::renommer(temporaire.c_str(), cible.c_str()) != 0) {
    const int code = errno;
    sys::supprimer(temporaire.c_str());
    if (err) *err = texteErreur("Écriture impossible"_w, cible, code);
    return false;
  }
  sys::synchroniser(dir.numero());  // makes the rename itself durable
  mettreEnCache(etat(), chemin, nouveau, std::move(apres), std::move(doc));
  return true;
}

}  // namespace

bool ecrireProfil(std::string_view fichier, std::string_view section, std::string_view cle,
                  std::string_view valeur, std::string* err) {
  if (!DocumentProfil::verifierNoms(section, &cle, err) ||
      !DocumentProfil::verifierValeur(valeur, err)) {
    return false;
  }
  return modifierProfil(fichier, Creation::Permise, err, [&](DocumentProfil& d, std::string* e) {
    return d.ecrire(section, cle, valeur, e);
  });
}

bool ecrireClesProfil(std::string_view fichier, std::string_view section,
                      const std::vector<CleProfil>& cles, std::string* err) {
  bool valeur = false;
  for (const CleProfil& c : cles) {
    const std::string_view cle = c.cle;
    if (!DocumentProfil::verifierNoms(section, &cle, err)) return false;
    if (c.valeur && !DocumentProfil::verifierValeur(*c.valeur, err)) return false;
    valeur = valeur || c.valeur.has_value();
  }
  if (!DocumentProfil::verifierNoms(section, nullptr, err)) return false;
  return modifierProfil(fichier, valeur ? Creation::Permise : Creation::Interdite, err,
                        [&](DocumentProfil& d, std::string* e) {
                          for (const CleProfil& c : cles) {
                            if (!c.valeur)
                              d.supprimerCle(section, c.cle);
                            else if (!d.ecrire(section, c.cle, *c.valeur, e))
                              return false;
                          }
                          return true;
                        });
}

bool supprimerCleProfil(std::string_view fichier, std::string_view section, std::string_view cle,
                        std::string* err) {
  if (!DocumentProfil::verifierNoms(section, &cle, err)) return false;
  return modifierProfil(fichier, Creation::Interdite, err, [&](DocumentProfil& d, std::string*) {
    d.supprimerCle(section, cle);
    return true;
  });
}

bool supprimerSectionProfil(std::string_view fichier, std::string_view section, std::string* err) {
  if (!DocumentProfil::verifierNoms(section, nullptr, err)) return false;
  return modifierProfil(fichier, Creation::Interdite, err, [&](DocumentProfil& d, std::string*) {
    d.supprimerSection(section);
    return true;
  });
}

// ---- Left-over temporary files -----------------------------------------------

namespace {

// Whether |nom| is a temporary file of a write of |base|: "." + base + ".~"
// (or "." alone, as earlier writes named them) and the six letters or digits
// that mkostemp puts in place of "XXXXXX".
bool estTemporaireDe(std::string_view nom, std::string_view base) {
  constexpr std::size_t kSuffixe = 6;
  if (nom.size() < base.size() + 2 + kSuffixe || nom[0] != '.' ||
      nom.substr(1, base.size()) != base || nom[base.size() + 1] != '.')
    return false;
  std::string_view reste = nom.substr(base.size() + 2);
  if (reste.size() == kSuffixe + 1 && reste[0] == '~') reste.remove_prefix(1);
  if (reste.size() != kSuffixe) return false;
  for (char c : reste) {
    bool lettre = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!lettre) return false;
  }
  return true;
}

}  // namespace

bool nettoyerTemporairesProfil(std::string_view fichier, int* retires, std::string* err) {
  if (retires) *retires = 0;
  const std::string chemin = resoudreChemin(fichier);
  const std::size_t barre = chemin.rfind('/');
  const std::string dossier =
      barre == std::string::npos ? std::string(".") : (barre == 0 ? "/" : chemin.substr(0, barre));
  const std::string base = barre == std::string::npos ? chemin : chemin.substr(barre + 1);

  // The writers' lock: a temporary file seen under it belongs to no write in
  // progress. Released when |dir| closes.
  Fd dir = verrouillerDossier(dossier, err);
  if (!dir.valide()) return false;
  const int copie = ::fcntl(dir.numero(), F_DUPFD_CLOEXEC, 0);
  DIR* liste = copie < 0 ? nullptr : ::fdopendir(copie);
  if (liste == nullptr) {
    const int code = errno;
    if (copie >= 0) ::close(copie);
    if (err) *err = texteErreur("Lecture impossible", dossier, code);
    return false;
  }
  std::vector<std::string> noms;
  while (const struct dirent* e = ::readdir(liste))
    if (estTemporaireDe(e->d_name, base)) noms.emplace_back(e->d_name);
  ::closedir(liste);

  bool ok = true;
  for (const std::string& nom : noms) {
    struct stat st;
    // Only a plain file: a link or a folder of that name is not ours.
    if (::fstatat(dir.numero(), nom.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      continue;
    const std::string c = (dossier == "/" ? dossier : dossier + "/") + nom;
    if (sys::supprimer(c.c_str()) != 0) {
      if (err && ok) *err = texteErreur("Suppression impossible", c, errno);
      ok = false;
      continue;
    }
    if (retires) ++*retires;
  }
  if (retires && *retires > 0) ::fsync(dir.numero());
  return ok;
}

}  // namespace plat
