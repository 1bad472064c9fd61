// fichiers.cc - files, folders and paths on POSIX.
//
// Map: descriptors and error texts; path resolution without regard to case;
// module folders; queries; wildcard matching and listing; reading and writing;
// temporary files of atomic writes; moving, copying and deleting.
#include "platform/fichiers.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "platform/appels_fichiers.h"
#include "platform/index_casse.h"
#include "platform/texte.h"

namespace plat {

using namespace litteraux;

namespace {

// ---- Descriptors and error texts -------------------------------------------

// Owns a file descriptor; closes it on destruction.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { fermer(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int numero() const { return fd_; }
  bool valide() const { return fd_ >= 0; }
  // Closes now; false (errno set) when close reports a failure, which for a
  // written file can be a late write error.
  bool fermer() {
    if (fd_ < 0) return true;
    int r = ::close(fd_);
    fd_ = -1;
    return r == 0;
  }

 private:
  int fd_;
};

// Owns a DIR stream.
class Dossier {
 public:
  explicit Dossier(const std::string& chemin) : d_(::opendir(chemin.c_str())) {}
  ~Dossier() {
    if (d_) ::closedir(d_);
  }
  Dossier(const Dossier&) = delete;
  Dossier& operator=(const Dossier&) = delete;
  DIR* flux() const { return d_; }

 private:
  DIR* d_;
};

void poser(std::string* err, std::string texte) {
  if (err) *err = std::move(texte);
}

// "<action> <path>: <system message>" with the errno value |e|.
void poserErrno(std::string* err, std::string_view action, const std::string& chemin, int e) {
  if (!err) return;
  *err = std::string(action) + " " + chemin + " : " + std::strerror(e);
}

bool ecrireTout(int fd, std::string_view octets) {
  const char* p = octets.data();
  size_t reste = octets.size();
  while (reste > 0) {
    ssize_t n = sys::ecrire(fd, p, reste);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    reste -= static_cast<size_t>(n);
  }
  return true;
}

std::string versSlash(std::string_view chemin) {
  std::string p(chemin);
  std::replace(p.begin(), p.end(), '\\', '/');
  return p;
}

// Folder part and name part of a "/"-form path ("." for a bare name).
std::pair<std::string, std::string> separer(const std::string& p) {
  size_t k = p.find_last_of('/');
  if (k == std::string::npos) return {".", p};
  if (k == 0) return {"/", p.substr(1)};
  return {p.substr(0, k), p.substr(k + 1)};
}

bool nonAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

// The Windows-1252 spelling of an on-disk name stored in UTF-8, or an empty
// string when the name is not UTF-8 or has a character Windows-1252 lacks.
std::string utf8En1252(std::string_view nom) {
  if (!nonAscii(nom)) return {};
  std::string conv = utf8VersCp1252(nom, '\0');
  if (conv.find('\0') != std::string::npos) return {};
  return conv;
}

// How the module spells an on-disk name.
std::string nomPourModule(std::string_view nom) {
  std::string conv = utf8En1252(nom);
  return conv.empty() ? std::string(nom) : conv;
}

bool existeEntree(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

// ---- Path resolution without regard to case --------------------------------

// The entry of |dossier| whose name equals |composant| ignoring case; see
// index_casse.h.
std::string chercherSansCasse(const std::string& dossier, std::string_view composant) {
  return detail::chercherSansCasseIndexe(dossier, composant);
}

bool creerDossierSimple(const std::string& p, int mode, std::string* err) {
  if (sys::creerDossier(p.c_str(), static_cast<unsigned>(mode)) == 0) return true;
  int e = errno;
  struct stat st;
  if (e == EEXIST && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  poserErrno(err, std::string("Création du dossier"_w), p, e);
  return false;
}

// Creates every missing folder of the "/"-form path |p|.
bool creerDossiersRecursif(const std::string& p, int mode, std::string* err) {
  size_t i = 0;
  while (i < p.size()) {
    size_t j = p.find('/', i + 1);
    if (j == std::string::npos) j = p.size();
    std::string prefixe = p.substr(0, j);
    bool vide = prefixe.empty() || prefixe == "/" || prefixe.back() == '/';
    if (!vide && !creerDossierSimple(prefixe, mode, err)) return false;
    i = j;
  }
  return true;
}

// Renames without replacing an existing target; *e receives errno on failure
// (EEXIST when the target is present).
bool renommerSansRemplacer(const std::string& a, const std::string& b, int* e) {
  if (sys::renommerSansRemplacer(a.c_str(), b.c_str()) == 0) return true;
  *e = errno;
  if (*e != EINVAL && *e != ENOSYS) return false;
  // The file system cannot rename without replacing: check, then rename.
  if (existeEntree(b)) {
    *e = EEXIST;
    return false;
  }
  if (sys::renommer(a.c_str(), b.c_str()) == 0) return true;
  *e = errno;
  return false;
}

void synchroniserDossier(const std::string& dossier) {
  Fd d(sys::ouvrir(dossier.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.valide()) sys::synchroniser(d.numero());
}

// Creates a temporary file beside |cible| (same folder, hence same file
// system, so that rename is atomic). Returns the descriptor, *chemin its path.
int creerTemporaire(const std::string& dossier, const std::string& nom, std::string* chemin,
                    std::string* err) {
  std::string modele = modeleTemporaire(dossier, nom);
  std::vector<char> tampon(modele.begin(), modele.end());
  tampon.push_back('\0');
  int fd = sys::ouvrirTemporaire(tampon.data(), O_CLOEXEC);
  if (fd < 0) {
    poserErrno(err, std::string("Création d'un fichier temporaire dans"_w), dossier, errno);
    return -1;
  }
  chemin->assign(tampon.data());
  return fd;
}

// ---- Wildcards --------------------------------------------------------------

// Pattern elements beyond the 256 byte values, as FindFirstFile translates
// "*", "?" and "." for 8.3 compatibility.
enum : int {
  kEtoile = 256,  // any run
  kEtoileDos,     // any run that does not take the name's last "."
  kQuestionDos,   // one character, or nothing at a "." or at the end
  kPointDos,      // a ".", or nothing at the end of the name
};

std::vector<int> traduireMotif(std::string_view motif) {
  std::vector<int> t;
  const size_t n = motif.size();
  for (size_t i = 0; i < n; ++i) {
    char c = motif[i];
    if (c == '*') {
      t.push_back(kEtoile);
    } else if (c == '?') {
      t.push_back(kQuestionDos);
    } else if (c == '.' && i + 1 == n && i >= 1 && motif[i - 1] == '*') {
      t.back() = kEtoileDos;  // "*." at the end: names without extension
    } else if (c == '.' && i + 1 < n && (motif[i + 1] == '*' || motif[i + 1] == '?')) {
      t.push_back(kPointDos);
    } else {
      t.push_back(minuscule1252(static_cast<unsigned char>(c)));
    }
  }
  return t;
}

class Correspondance {
 public:
  Correspondance(std::string_view nom, const std::vector<int>& motif)
      : nom_(nom),
        motif_(motif),
        dernierPoint_(nom.rfind('.')),
        memo_((motif.size() + 1) * (nom.size() + 1), 0) {}

  bool essayer(size_t p, size_t n) {
    char& m = memo_[p * (nom_.size() + 1) + n];
    if (m == 0) m = calculer(p, n) ? 2 : 1;
    return m == 2;
  }

 private:
  bool calculer(size_t p, size_t n) {
    const size_t fin = nom_.size();
    if (p == motif_.size()) return n == fin;
    switch (motif_[p]) {
      case kEtoile:
        return essayer(p + 1, n) || (n < fin && essayer(p, n + 1));
      case kEtoileDos:
        return essayer(p + 1, n) || (n < fin && n != dernierPoint_ && essayer(p, n + 1));
      case kQuestionDos:
        if (n == fin || nom_[n] == '.') return essayer(p + 1, n);
        return essayer(p + 1, n + 1);
      case kPointDos:
        if (n == fin) return essayer(p + 1, n);
        return nom_[n] == '.' && essayer(p + 1, n + 1);
      default:
        return n < fin && minuscule1252(static_cast<unsigned char>(nom_[n])) == motif_[p] &&
               essayer(p + 1, n + 1);
    }
  }

  std::string_view nom_;
  const std::vector<int>& motif_;
  size_t dernierPoint_;
  std::vector<char> memo_;  // 0 unknown, 1 no, 2 yes
};

enum class Sorte { Fichiers, Dossiers };

std::vector<std::string> lister(std::string_view dossier, std::string_view motif, Sorte sorte,
                                std::string* err) {
  std::vector<std::string> noms;
  std::string p = resoudreChemin(dossier);
  if (p.empty()) p = ".";
  Dossier d(p);
  if (!d.flux()) {
    poserErrno(err, "Lecture du dossier", p, errno);
    return noms;
  }
  std::vector<int> t = traduireMotif(motif);
  bool tout = motif.empty() || motif == "*" || motif == "*.*";
  while (struct dirent* e = ::readdir(d.flux())) {
    std::string_view brut(e->d_name);
    if (brut == "." || brut == "..") continue;
    bool estDossier;
    if (e->d_type == DT_DIR) {
      estDossier = true;
    } else if (e->d_type == DT_REG) {
      estDossier = false;
    } else {  // link, unknown type or special file: follow it
      struct stat st;
      if (::fstatat(::dirfd(d.flux()), e->d_name, &st, 0) != 0) {
        if (sorte == Sorte::Dossiers) continue;
        estDossier = false;  // a dangling link still shows as a name
      } else {
        estDossier = S_ISDIR(st.st_mode);
      }
    }
    if (estDossier != (sorte == Sorte::Dossiers)) continue;
    std::string nom = nomPourModule(brut);
    if (tout || Correspondance(nom, t).essayer(0, 0)) noms.push_back(std::move(nom));
  }
  std::sort(noms.begin(), noms.end(), [](const std::string& a, const std::string& b) {
    int c = compareSansCasse(a, b);
    return c != 0 ? c < 0 : a < b;
  });
  return noms;
}

// Copies an open regular file into |cible| beside which a temporary file is
// written; keeps mode and times. |remplacer| false refuses an existing target.
bool copierVers(const std::string& source, const std::string& cible, bool remplacer,
                std::string* err) {
  Fd src(sys::ouvrir(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!src.valide()) {
    poserErrno(err, "Ouverture de", source, errno);
    return false;
  }
  struct stat st;
  if (::fstat(src.numero(), &st) != 0) {
    poserErrno(err, "Lecture des attributs de", source, errno);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    poser(err, "Copie de " + source + " : c'est un dossier");
    return false;
  }
  if (!remplacer && existeEntree(cible)) {
    poserErrno(err, "Copie vers", cible, EEXIST);
    return false;
  }
  auto [dossier, nom] = separer(cible);
  std::string temporaire;
  Fd dst(creerTemporaire(dossier, nom, &temporaire, err));
  if (!dst.valide()) return false;
  auto abandon = [&](std::string_view action, const std::string& chemin, int e) {
    poserErrno(err, action, chemin, e);
    dst.fermer();
    sys::supprimer(temporaire.c_str());
    return false;
  };
  if (::fchmod(dst.numero(), st.st_mode & 07777) != 0)
    return abandon("Droits de", temporaire, errno);
  std::vector<char> tampon(1 << 16);
  for (;;) {
    ssize_t n = ::read(src.numero(), tampon.data(), tampon.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon("Lecture de", source, errno);
    }
    if (n == 0) break;
    if (!ecrireTout(dst.numero(), std::string_view(tampon.data(), static_cast<size_t>(n))))
      return abandon(std::string("Écriture de"_w), temporaire, errno);
  }
  struct timespec temps[2] = {st.st_atim, st.st_mtim};
  if (::futimens(dst.numero(), temps) != 0) return abandon("Date de", temporaire, errno);
  if (sys::synchroniser(dst.numero()) != 0)
    return abandon(std::string("Écriture de"_w), temporaire, errno);
  if (!dst.fermer()) return abandon(std::string("Écriture de"_w), temporaire, errno);
  int e = 0;
  bool ok = remplacer
                ? (sys::renommer(temporaire.c_str(), cible.c_str()) == 0 || ((e = errno), false))
                : renommerSansRemplacer(temporaire, cible, &e);
  if (!ok) return abandon("Copie vers", cible, e);
  synchroniserDossier(dossier);
  return true;
}

}  // namespace

// ---- Paths -----------------------------------------------------------------

std::string resoudreChemin(std::string_view chemin) {
  std::string p = versSlash(chemin);
  if (p.empty() || existeEntree(p)) return p;
  std::string res;
  size_t i = 0;
  if (p[0] == '/') {
    res = "/";
    i = 1;
  }
  bool perdu = false;  // a component matched nothing: the rest cannot exist
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    std::string composant = p.substr(i, j - i);
    if (!perdu && !composant.empty() && composant != "." && composant != ".." &&
        !existeEntree(res + composant)) {
      std::string trouve = chercherSansCasse(res.empty() ? "." : res, composant);
      if (trouve.empty())
        perdu = true;
      else
        composant = std::move(trouve);
    }
    res += composant;
    if (j < p.size()) res += '/';
    i = j + 1;
  }
  return res;
}

bool cheminConfine(std::string_view dossier, std::string_view nom, std::string* chemin,
                   std::string* err) {
  std::string n = versSlash(nom);
  auto refuser = [&](const char* raison) {
    poser(err, std::string("Nom de fichier refusé ("_w) + raison + ") : " + n);
    return false;
  };
  if (n.empty()) return refuser("vide");
  if (n.find('\0') != std::string::npos) return refuser("octet nul");
  if (n[0] == '/' || (n.size() >= 2 && n[1] == ':')) return refuser("chemin absolu");
  for (size_t i = 0; i <= n.size();) {
    size_t j = n.find('/', i);
    if (j == std::string::npos) j = n.size();
    if (n.compare(i, j - i, "..") == 0) return refuser("\"..\"");
    i = j + 1;
  }
  std::string base = resoudreChemin(dossier);
  char* reel = ::realpath(base.c_str(), nullptr);
  if (!reel) {
    poserErrno(err, "Dossier", base, errno);
    return false;
  }
  std::string racine(reel);
  std::free(reel);
  std::string p = resoudreChemin(base + "/" + n);
  // The real path of the longest part that exists must stay under the folder.
  std::string existant = p;
  for (;;) {
    reel = ::realpath(existant.c_str(), nullptr);
    if (reel) break;
    size_t k = existant.find_last_of('/');
    if (k == std::string::npos || k == 0) break;
    existant.resize(k);
  }
  std::string vrai = reel ? std::string(reel) : std::string();
  std::free(reel);
  bool dedans = vrai == racine ||
                (vrai.size() > racine.size() && vrai.compare(0, racine.size(), racine) == 0 &&
                 (racine == "/" || vrai[racine.size()] == '/'));
  if (!dedans) return refuser("hors du dossier");
  *chemin = std::move(p);
  return true;
}

namespace {

std::string DossierPersonnel() {
  const char* home = std::getenv("HOME");
  std::string maison = home && *home ? home : "";
  if (maison.empty()) {
    struct passwd pw;
    struct passwd* r = nullptr;
    char tampon[4096];
    if (::getpwuid_r(::getuid(), &pw, tampon, sizeof tampon, &r) == 0 && r) maison = r->pw_dir;
  }
  return maison;
}

}  // namespace

std::string dossierAbsolu(std::string_view chemin) {
  std::string d(chemin);
  if (d.empty() || d[0] == '/') return d;
  // A relative folder (QUORVANE_HOME=demo in a shell) is the current
  // folder's: the sockets, the kits and the return program need it whole.
  char courant[4096];
  if (::getcwd(courant, sizeof courant) == nullptr) return d;
  std::string base = courant;
  while (d.starts_with("./")) d.erase(0, 2);
  if (d == ".") return base;
  return (base == "/" ? std::string() : base) + "/" + d;
}

std::string dossierModule() {
  std::string d;
  const char* env = std::getenv("QUORVANE_HOME");
  if (env && *env)
    d = dossierAbsolu(env);
  else
    d = DossierPersonnel() + "/.local/share/quorvane";
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  struct stat st;
  if (::stat(d.c_str(), &st) != 0) creerDossiersRecursif(d, kModeDossierDefaut, nullptr);
  return d;
}

std::string dossierReglagesPoste() {
  const char* env = std::getenv("XDG_CONFIG_HOME");
  std::string d = env && *env == '/' ? std::string(env) : DossierPersonnel() + "/.config";
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  d += "/quorvane";
  struct stat st;
  if (::stat(d.c_str(), &st) != 0) creerDossiersRecursif(d, kModeDossierDefaut, nullptr);
  return d;
}

std::string dossierWindows() {
  const char* env = std::getenv("QUORVANE_WINDIR");
  if (!env || !*env) return dossierModule();
  std::string d = dossierAbsolu(env);
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  return d;
}

// ---- Queries ---------------------------------------------------------------

bool existeFichier(std::string_view chemin) {
  struct stat st;
  return ::stat(resoudreChemin(chemin).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool existeDossier(std::string_view chemin) {
  struct stat st;
  return ::stat(resoudreChemin(chemin).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

NatureFichier natureFichier(std::string_view chemin) {
  struct stat st;
  if (::lstat(resoudreChemin(chemin).c_str(), &st) != 0)
    return errno == ENOENT || errno == ENOTDIR ? NatureFichier::Absent : NatureFichier::Autre;
  if (!S_ISREG(st.st_mode)) return NatureFichier::Autre;
  return (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0 ? NatureFichier::Executable
                                                           : NatureFichier::Ordinaire;
}

namespace {

// The user's own file or folder (as |dossier| says), that neither group nor
// others may write.
bool entreePrivee(std::string_view chemin, bool dossier, std::string* err) {
  std::string p = resoudreChemin(chemin);
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) {
    poserErrno(err, "stat", p, errno);
    return false;
  }
  if (S_ISDIR(st.st_mode) != dossier) {
    poser(err, p + (dossier ? ": n'est pas un dossier" : ": est un dossier"));
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    poser(err, p + ": appartient \xE0 un autre utilisateur");
    return false;
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    poser(err, p + ": modifiable par le groupe ou les autres");
    return false;
  }
  return true;
}

}  // namespace

bool fichierPrive(std::string_view chemin, std::string* err) {
  return entreePrivee(chemin, false, err);
}

bool dossierPrive(std::string_view chemin, std::string* err) {
  return entreePrivee(chemin, true, err);
}

bool dateModification(std::string_view chemin, Horodatage* date, std::string* err) {
  std::string p = resoudreChemin(chemin);
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) {
    poserErrno(err, "Date de", p, errno);
    return false;
  }
  date->secondes = st.st_mtim.tv_sec;
  date->nanosecondes = static_cast<int32_t>(st.st_mtim.tv_nsec);
  return true;
}

bool dateModificationLocale(std::string_view chemin, DateHeure* date, std::string* err) {
  Horodatage h;
  if (!dateModification(chemin, &h, err)) return false;
  time_t t = static_cast<time_t>(h.secondes);
  struct tm tm;
  if (!::localtime_r(&t, &tm)) {
    poser(err, "Date hors limites");
    return false;
  }
  *date = DateHeure{
      tm.tm_year + 1900,        tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
      h.nanosecondes / 1000000, tm.tm_wday};
  return true;
}

bool fixerDateModification(std::string_view chemin, const Horodatage& date, std::string* err) {
  std::string p = resoudreChemin(chemin);
  struct timespec t;
  t.tv_sec = static_cast<time_t>(date.secondes);
  t.tv_nsec = date.nanosecondes;
  struct timespec temps[2] = {t, t};
  if (::utimensat(AT_FDCWD, p.c_str(), temps, 0) != 0) {
    poserErrno(err, "Date de", p, errno);
    return false;
  }
  return true;
}

bool tailleFichier(std::string_view chemin, int64_t* taille, std::string* err) {
  std::string p = resoudreChemin(chemin);
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) {
    poserErrno(err, "Taille de", p, errno);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    poser(err, "Taille de " + p + " : c'est un dossier");
    return false;
  }
  *taille = st.st_size;
  return true;
}

// ---- Listing ---------------------------------------------------------------

bool correspondMotif(std::string_view nom, std::string_view motif) {
  if (motif.empty() || motif == "*" || motif == "*.*") return !nom.empty();
  std::vector<int> t = traduireMotif(motif);
  return Correspondance(nom, t).essayer(0, 0);
}

std::vector<std::string> listerFichiers(std::string_view dossier, std::string_view motif,
                                        std::string* err) {
  return lister(dossier, motif, Sorte::Fichiers, err);
}

std::vector<std::string> listerDossiers(std::string_view dossier, std::string_view motif,
                                        std::string* err) {
  return lister(dossier, motif, Sorte::Dossiers, err);
}

// ---- Reading and writing ---------------------------------------------------

namespace {

// Reads the file open as |fd| (opened with O_NONBLOCK, so that a FIFO or a
// device did not block the open) whose path is |p|: regular files only.
bool lireOuvert(Fd& fd, const std::string& p, std::string* contenu, std::string* err) {
  if (!fd.valide()) {
    poserErrno(err, "Ouverture de", p, errno);
    return false;
  }
  struct stat st;
  if (::fstat(fd.numero(), &st) != 0) {
    poserErrno(err, "Lecture de", p, errno);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    poser(err, "Lecture de " + p + " : c'est un dossier");
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    poser(err, "Lecture de " + p + " : ce n'est pas un fichier ordinaire");
    return false;
  }
  // O_NONBLOCK has no effect on a regular file: it stays set. The file is
  // read straight into the string, sized as fstat says, and then to its
  // real end (it may have grown or shrunk since).
  contenu->clear();
  size_t lu = 0;
  contenu->resize(st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 1 << 16);
  for (;;) {
    if (lu == contenu->size()) contenu->resize(contenu->size() * 2);
    ssize_t n = ::read(fd.numero(), contenu->data() + lu, contenu->size() - lu);
    if (n < 0) {
      if (errno == EINTR) continue;
      contenu->clear();
      poserErrno(err, "Lecture de", p, errno);
      return false;
    }
    if (n == 0) break;
    lu += static_cast<size_t>(n);
  }
  contenu->resize(lu);
  return true;
}

}  // namespace

bool lireFichier(std::string_view chemin, std::string* contenu, std::string* err) {
  std::string p = resoudreChemin(chemin);
  // Opened without waiting: a FIFO or a device would otherwise block here,
  // before its type can be checked.
  Fd fd(sys::ouvrir(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  return lireOuvert(fd, p, contenu, err);
}

LecteurDossier::LecteurDossier(std::string_view dossier) : dossier_(resoudreChemin(dossier)) {
  if (dossier_.empty()) dossier_ = ".";
  fd_ = sys::ouvrir(dossier_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

LecteurDossier::~LecteurDossier() {
  if (fd_ >= 0) ::close(fd_);
}

bool LecteurDossier::lire(std::string_view nom, std::string* contenu, std::string* err) const {
  std::string p = dossier_;
  if (p != "/") p += '/';
  p += nom;
  if (nom.empty() || nom == "." || nom == ".." ||
      nom.find_first_of("/\\") != std::string_view::npos) {
    poser(err, "Lecture de " + p + std::string(" : nom refusé"_w));
    return false;
  }
  // A folder that could not be opened, or a name not there as given, takes
  // the long way (and its error).
  if (fd_ < 0) return lireFichier(p, contenu, err);
  const std::string n(nom);
  Fd fd(sys::ouvrirDans(fd_, n.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valide() && errno == ENOENT) return lireFichier(p, contenu, err);
  return lireOuvert(fd, p, contenu, err);
}

bool creerFichierExclusif(std::string_view chemin, std::string_view contenu, std::string* err,
                          bool* dejaPresent, int mode) {
  if (dejaPresent) *dejaPresent = false;
  std::string p = resoudreChemin(chemin);
  auto [dossier, nom] = separer(p);
  const mode_t m = static_cast<mode_t>(mode == kModeInchange ? kModeFichierDefaut : mode);
  auto refuser = [&](int e) {
    if (e == EEXIST && dejaPresent) *dejaPresent = true;
    poserErrno(err, std::string("Création de"_w), p, e);
    return false;
  };
  // Nothing is written for a name already present.
  if (existeEntree(p)) return refuser(EEXIST);
  std::string temporaire;
  Fd fd(creerTemporaire(dossier, nom, &temporaire, err));
  if (!fd.valide()) return false;
  // The mode asked for, whatever the process umask says.
  if (::fchmod(fd.numero(), m) != 0 || !ecrireTout(fd.numero(), contenu) ||
      sys::synchroniser(fd.numero()) != 0) {
    const int e = errno;
    fd.fermer();
    sys::supprimer(temporaire.c_str());
    poserErrno(err, std::string("Écriture de"_w), p, e);
    return false;
  }
  // The whole file gets its name in one step that refuses a present name.
  int e = 0;
  bool cree = sys::lier(temporaire.c_str(), p.c_str()) == 0;
  if (!cree) {
    e = errno;
    // A link made over the network whose reply was lost reports an error:
    // the temporary file then has two names.
    struct stat st;
    cree = ::fstat(fd.numero(), &st) == 0 && st.st_nlink == 2;
  }
  if (!cree && (e == EPERM || e == ENOTSUP || e == EOPNOTSUPP || e == ENOSYS)) {
    // A file system without hard links: rename without replacing.
    if (renommerSansRemplacer(temporaire, p, &e)) {
      synchroniserDossier(dossier);
      return true;
    }
  }
  fd.fermer();
  sys::supprimer(temporaire.c_str());
  if (!cree) return refuser(e);
  synchroniserDossier(dossier);
  return true;
}

bool remplacerFichier(std::string_view chemin, std::string_view contenu, std::string* err,
                      int mode) {
  std::string p = resoudreChemin(chemin);
  auto [dossier, nom] = separer(p);
  mode_t m = static_cast<mode_t>(
      mode == kModeInchange || mode == kModePriveImpose ? kModeFichierDefaut : mode);
  struct stat st;
  if (::stat(p.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      poser(err, std::string("Écriture de "_w) + p + " : c'est un dossier");
      return false;
    }
    if (mode != kModePriveImpose) m = st.st_mode & 07777;
  }
  std::string temporaire;
  Fd fd(creerTemporaire(dossier, nom, &temporaire, err));
  if (!fd.valide()) return false;
  bool ok = ::fchmod(fd.numero(), m) == 0 && ecrireTout(fd.numero(), contenu) &&
            sys::synchroniser(fd.numero()) == 0;
  ok = fd.fermer() && ok;
  if (!ok || sys::renommer(temporaire.c_str(), p.c_str()) != 0) {
    poserErrno(err, std::string("Écriture de"_w), p, errno);
    sys::supprimer(temporaire.c_str());
    return false;
  }
  synchroniserDossier(dossier);
  return true;
}

bool ajouterAuFichier(std::string_view chemin, std::string_view contenu, std::string* err) {
  std::string p = resoudreChemin(chemin);
  // Never through a symbolic link: the lines would land in another file.
  Fd fd(sys::ouvrir(p.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                    kModeFichierDefaut));
  if (!fd.valide()) {
    const int e = errno;
    if (e == ELOOP)
      poser(err, "Ouverture de " + p + std::string(" : lien symbolique refusé"_w));
    else
      poserErrno(err, "Ouverture de", p, e);
    return false;
  }
  bool ok = ecrireTout(fd.numero(), contenu);
  ok = fd.fermer() && ok;
  if (!ok) poserErrno(err, std::string("Écriture de"_w), p, errno);
  return ok;
}

ResultatAjout ajouterSiTermine(std::string_view chemin, std::string_view contenu, char fin,
                               std::string* err) {
  std::string p = resoudreChemin(chemin);
  Fd fd(sys::ouvrir(p.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valide()) {
    const int e = errno;
    if (e == ENOENT) return ResultatAjout::Absent;
    if (e == ELOOP)
      poser(err, "Ouverture de " + p + std::string(" : lien symbolique refusé"_w));
    else
      poserErrno(err, "Ouverture de", p, e);
    return ResultatAjout::Echec;
  }
  struct stat st;
  if (::fstat(fd.numero(), &st) != 0) {
    poserErrno(err, "Examen de", p, errno);
    return ResultatAjout::Echec;
  }
  if (st.st_size > 0) {
    char dernier = 0;
    if (::pread(fd.numero(), &dernier, 1, st.st_size - 1) != 1) {
      poserErrno(err, "Lecture de", p, errno);
      return ResultatAjout::Echec;
    }
    if (dernier != fin) return ResultatAjout::NonTermine;
  }
  bool ok = ecrireTout(fd.numero(), contenu);
  ok = fd.fermer() && ok;
  if (!ok) {
    poserErrno(err, std::string("Écriture de"_w), p, errno);
    return ResultatAjout::Echec;
  }
  return ResultatAjout::Fait;
}

// ---- Temporary files of atomic writes ---------------------------------------

std::string modeleTemporaire(std::string_view dossier, std::string_view nom) {
  std::string modele(dossier);
  if (modele != "/") modele += '/';
  modele += '.';
  modele += nom.substr(0, kNomTemporaireMax);
  modele += ".~XXXXXX";
  return modele;
}

namespace {

// Whether |nom| has the form modeleTemporaire gives: ".<name>.~" then the six
// letters or digits mkostemp puts in place of the X.
bool estNomTemporaire(std::string_view nom) {
  constexpr size_t kSuffixe = 8;  // ".~XXXXXX"
  if (nom.size() < 2 + kSuffixe || nom[0] != '.') return false;
  std::string_view fin = nom.substr(nom.size() - kSuffixe);
  if (fin[0] != '.' || fin[1] != '~') return false;
  for (char c : fin.substr(2)) {
    bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum) return false;
  }
  return true;
}

}  // namespace

int nettoyerTemporaires(std::string_view dossier, int64_t ageMinSecondes, std::string* err) {
  std::string p = resoudreChemin(dossier);
  if (p.empty()) p = ".";
  Dossier d(p);
  if (!d.flux()) {
    poserErrno(err, "Lecture du dossier", p, errno);
    return 0;
  }
  // The fine clock: time() may lag a file's fresh timestamp by a tick, which
  // would spare a temporary file just written at a second's turn.
  struct timespec maintenant {};
  ::clock_gettime(CLOCK_REALTIME, &maintenant);
  const int64_t limite = static_cast<int64_t>(maintenant.tv_sec) - ageMinSecondes;
  std::vector<std::string> abandonnes;
  while (struct dirent* e = ::readdir(d.flux())) {
    if (!estNomTemporaire(e->d_name)) continue;
    struct stat st;
    if (::fstatat(::dirfd(d.flux()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode) && st.st_mtim.tv_sec <= limite) abandonnes.emplace_back(e->d_name);
  }
  int retires = 0;
  for (const std::string& nom : abandonnes) {
    const std::string c = (p == "/" ? p : p + "/") + nom;
    if (sys::supprimer(c.c_str()) == 0)
      ++retires;
    else if (errno != ENOENT)
      poserErrno(err, "Suppression de", c, errno);
  }
  return retires;
}

// ---- Moving, copying, deleting ---------------------------------------------

bool supprimerFichier(std::string_view chemin, std::string* err, bool* absent) {
  if (absent) *absent = false;
  std::string p = resoudreChemin(chemin);
  struct stat st;
  if (::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    poser(err, "Suppression de " + p + " : c'est un dossier");
    return false;
  }
  if (sys::supprimer(p.c_str()) != 0) {
    const int e = errno;
    if (absent) *absent = e == ENOENT || e == ENOTDIR;
    poserErrno(err, "Suppression de", p, e);
    return false;
  }
  return true;
}

bool supprimerDossier(std::string_view chemin, std::string* err) {
  std::string p = resoudreChemin(chemin);
  if (sys::supprimerDossier(p.c_str()) != 0) {
    poserErrno(err, "Suppression du dossier", p, errno);
    return false;
  }
  return true;
}

bool renommerFichier(std::string_view ancien, std::string_view nouveau, bool remplacer,
                     std::string* err) {
  std::string a = resoudreChemin(ancien);
  std::string b = resoudreChemin(nouveau);
  struct stat sa;
  if (::lstat(a.c_str(), &sa) != 0) {
    poserErrno(err, "Renommage de", a, errno);
    return false;
  }
  if (b == a) {
    // The new name differs from the old one by case only (or not at all):
    // the target is the old file itself, spelt as the caller gives it.
    std::string donne = separer(versSlash(nouveau)).second;
    b = separer(a).first;
    b = (b == "/" ? b : b + "/") + donne;
    if (b == a) return true;
    remplacer = true;
  }
  struct stat sb;
  bool cibleExiste = ::lstat(b.c_str(), &sb) == 0;
  if (cibleExiste && remplacer && (S_ISDIR(sb.st_mode) || S_ISDIR(sa.st_mode))) {
    poserErrno(err, "Renommage vers", b, EEXIST);
    return false;
  }
  int e = 0;
  bool ok = remplacer ? (sys::renommer(a.c_str(), b.c_str()) == 0 || ((e = errno), false))
                      : renommerSansRemplacer(a, b, &e);
  if (ok) return true;
  if (e == EXDEV && S_ISREG(sa.st_mode)) {
    // Another file system: copy, then delete the source.
    if (!copierVers(a, b, remplacer, err)) return false;
    if (sys::supprimer(a.c_str()) != 0) {
      poserErrno(err, "Suppression de", a, errno);
      return false;
    }
    return true;
  }
  poserErrno(err, "Renommage vers", b, e);
  return false;
}

bool creerDossier(std::string_view chemin, bool recursif, std::string* err, int mode) {
  std::string p = resoudreChemin(chemin);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.empty()) {
    poser(err, std::string("Création du dossier : chemin vide"_w));
    return false;
  }
  return recursif ? creerDossiersRecursif(p, mode, err) : creerDossierSimple(p, mode, err);
}

bool copierFichier(std::string_view source, std::string_view cible, bool echecSiExiste,
                   std::string* err) {
  return copierVers(resoudreChemin(source), resoudreChemin(cible), !echecSiExiste, err);
}

}  // namespace plat
