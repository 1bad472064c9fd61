// ipc_trames.cc - frames, runtime folder, claim and blocking requests.
//
// Map: frames (encoding, reader) / reports / runtime folder and names /
// descriptors and listening / claim / requests (connection cache, connect,
// exact reads and writes) / serving a connection.
#include "platform/ipc_trames.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/fichiers.h"
#include "platform/texte.h"

namespace plat {

using namespace plat::litteraux;
namespace ipc {

namespace {

void poserErreur(std::string* err, std::string_view m) {
  if (err != nullptr) *err = m;
}

std::string texteErrno(int e) {
  return std::strerror(e);
}

// ---- Frames ------------------------------------------------------------------

void poser32(char* p, uint32_t v) {
  // Little-endian: the least significant byte goes to p[0], so 0x01020304 is stored as 04 03 02
  // 01.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
void poser64(char* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
uint32_t lire32(const char* p) {
  uint32_t v = 0;
  // Walks from p[3] down to p[0], shifting left each time, so it inverts poser32: bytes 04 03 02
  // 01 give 0x01020304. The cast to unsigned char keeps a byte of 0x80 or more from sign-extending
  // into the high bits.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}
uint64_t lire64(const char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

// Header layout (offsets): 0 magic, 4 genre, 5 payload kind, 6 reserved (2),
// 8 sequence, 12 target handle, 16 message, 20 payload length, 24 wParam,
// 32 lParam, 40 dwData.
struct EnTete {
  Genre genre;
  Charge::Type type;
  uint32_t sequence;
  HWND cible;
  uint32_t msg;
  uint32_t longueur;
  WPARAM w;
  LPARAM l;
  uint64_t dwData;
};

// |p| must hold at least kEnTete bytes; suivante checks this before calling. The header is
// rejected before any payload is awaited, so a bad magic, genre, type, reserved bytes or oversized
// length drops the frame early.
bool decoderEnTete(const char* p, EnTete* e, std::string* err) {
  if (lire32(p) != kMagie) {
    poserErreur(err, "trame sans signature");
    return false;
  }
  unsigned genre = static_cast<unsigned char>(p[4]);
  unsigned type = static_cast<unsigned char>(p[5]);
  // Only genre values 1 to 4 are accepted; 0 and anything above 4 are refused.
  if (genre < 1 || genre > 4) {
    poserErreur(err, "genre de trame inconnu " + std::to_string(genre));
    return false;
  }
  // Payload type values above 2 are refused.
  if (type > 2) {
    poserErreur(err, "type de charge inconnu " + std::to_string(type));
    return false;
  }
  if (p[6] != 0 || p[7] != 0) {
    poserErreur(err, "octets réservés non nuls"_w);
    return false;
  }
  e->genre = static_cast<Genre>(genre);
  e->type = static_cast<Charge::Type>(type);
  e->sequence = lire32(p + 8);
  // Handles travel as 32 bits: encoderTrame writes static_cast<uint32_t>(cible), and this reads
  // the same four bytes back.
  e->cible = static_cast<HWND>(lire32(p + 12));
  e->msg = lire32(p + 16);
  e->longueur = lire32(p + 20);
  e->w = lire64(p + 24);
  e->l = static_cast<LPARAM>(lire64(p + 32));
  e->dwData = lire64(p + 40);
  // Because the length is checked here, LecteurTrames::suivante never waits for more than
  // kChargeMax payload bytes after a header.
  if (e->longueur > kChargeMax) {
    poserErreur(err, "charge de " + std::to_string(e->longueur) +
                         plat::chaine(" octets refusée (limite "_w) + std::to_string(kChargeMax) +
                         ")");
    return false;
  }
  // These checks mirror encoderTrame. That function writes dwData as 0 for every type except
  // Donnees and never puts a payload on a Reponse or Recherche, so frames it produces always pass.
  if (e->type == Charge::Aucune && (e->longueur != 0 || e->dwData != 0)) {
    poserErreur(err, "octets de charge sans type");
    return false;
  }
  if (e->type == Charge::Texte && e->dwData != 0) {
    poserErreur(err, "dwData sur un texte");
    return false;
  }
  if ((e->genre == Genre::Reponse || e->genre == Genre::Recherche) && e->type != Charge::Aucune) {
    poserErreur(err, "charge sur une réponse ou une recherche"_w);
    return false;
  }
  return true;
}

}  // namespace

// Appends to |out| and never replaces it, so ConnexionEntrante::repondre can queue several frames
// in sortie_. On any refusal |out| is left unchanged.
bool encoderTrame(const Trame& t, std::string* out, std::string* err) {
  const Charge& c = t.charge;
  if (c.octets.size() > kChargeMax) {
    poserErreur(err, "charge de " + std::to_string(c.octets.size()) +
                         plat::chaine(" octets refusée (limite "_w) + std::to_string(kChargeMax) +
                         ")");
    return false;
  }
  if (c.type == Charge::Aucune && !c.octets.empty()) {
    poserErreur(err, "octets de charge sans type");
    return false;
  }
  // The reader refuses a text that contains a NUL byte, so both sides apply the same rule.
  if (c.type == Charge::Texte && c.octets.find('\0') != std::string::npos) {
    poserErreur(err, "texte contenant un octet nul");
    return false;
  }
  if ((t.genre == Genre::Reponse || t.genre == Genre::Recherche) && c.type != Charge::Aucune) {
    poserErreur(err, "charge sur une réponse ou une recherche"_w);
    return false;
  }
  // Zero-initialised so the reserved bytes 6 and 7 are 0, which decoderEnTete requires.
  char h[kEnTete] = {};
  poser32(h, kMagie);
  h[4] = static_cast<char>(t.genre);
  h[5] = static_cast<char>(c.type);
  poser32(h + 8, t.sequence);
  poser32(h + 12, static_cast<uint32_t>(t.cible));
  poser32(h + 16, t.msg);
  poser32(h + 20, static_cast<uint32_t>(c.octets.size()));
  poser64(h + 24, t.w);
  poser64(h + 32, static_cast<uint64_t>(t.l));
  // dwData is sent only for Donnees. Every other type sends 0, which the decoder requires for
  // Aucune and Texte.
  poser64(h + 40, c.type == Charge::Donnees ? c.dwData : 0);
  out->append(h, kEnTete);
  out->append(c.octets);
  return true;
}

void LecteurTrames::ajouter(const char* p, size_t n) {
  // Compacts when the consumed prefix is at least half the buffer. Example: 100 buffered bytes
  // with debut_ at 60 erase those 60 and keep the 40 unread. This keeps memory near twice the
  // unread bytes while erasing only occasionally.
  if (debut_ > 0 && debut_ >= tampon_.size() / 2) {
    tampon_.erase(0, debut_);
    debut_ = 0;
  }
  tampon_.append(p, n);
}

LecteurTrames::Resultat LecteurTrames::suivante(Trame* t, std::string* err) {
  // Incomplet and Invalide both leave debut_ unchanged. After more ajouter calls the same header
  // is decoded again, and a caller that gets Invalide is expected to drop the connection.
  if (enAttente() < kEnTete) return Incomplet;
  const char* p = tampon_.data() + debut_;
  EnTete e{};
  if (!decoderEnTete(p, &e, err)) return Invalide;
  if (enAttente() < kEnTete + e.longueur) return Incomplet;
  std::string octets(p + kEnTete, e.longueur);
  if (e.type == Charge::Texte && octets.find('\0') != std::string::npos) {
    poserErreur(err, "texte contenant un octet nul");
    return Invalide;
  }
  // The frame is consumed only after every check has passed, so a refused frame stays in the
  // buffer.
  debut_ += kEnTete + e.longueur;
  t->genre = e.genre;
  t->sequence = e.sequence;
  t->cible = e.cible;
  t->msg = e.msg;
  t->w = e.w;
  t->l = e.l;
  t->charge.type = e.type;
  t->charge.dwData = e.dwData;
  t->charge.octets = std::move(octets);
  return Complete;
}

// Echoes the request's sequence, target and message so the sender can match the answer. The Etat
// goes in w and the result in l, and no payload is set, as a Reponse requires.
Trame reponseA(const Trame& requete, Etat etat, LRESULT r) {
  Trame t;
  t.genre = Genre::Reponse;
  t.sequence = requete.sequence;
  t.cible = requete.cible;
  t.msg = requete.msg;
  t.w = static_cast<WPARAM>(etat);
  t.l = r;
  return t;
}

// ---- Reports ------------------------------------------------------------------

namespace {
std::mutex& mutexRapport() {
  static std::mutex m;
  return m;
}
std::function<void(const std::string&)>& destinationRapport() {
  static std::function<void(const std::string&)> f;
  return f;
}
}  // namespace

void fixerRapport(std::function<void(const std::string&)> f) {
  std::lock_guard<std::mutex> g(mutexRapport());
  destinationRapport() = std::move(f);
}

// The destination is copied under the lock and called outside it. A destination that itself calls
// rapporter or fixerRapport therefore does not deadlock, and another thread can replace it
// meanwhile.
void rapporter(const std::string& ligne) {
  std::function<void(const std::string&)> f;
  {
    std::lock_guard<std::mutex> g(mutexRapport());
    f = destinationRapport();
  }
  if (f) {
    f(ligne);
  } else {
    // The line is Windows-1252; standard error is read on a UTF-8 terminal.
    std::fprintf(stderr, "quorvane ipc: %s\n", cp1252VersUtf8(ligne).c_str());
  }
}

// ---- Runtime folder and names ---------------------------------------------------

namespace {

std::mutex& mutexDossier() {
  static std::mutex m;
  return m;
}
std::string& dossierImpose() {
  static std::string d;
  return d;
}

// Checks that |d| is a directory of ours that group and others cannot enter.
bool verifierDossier(const std::string& d, std::string* err) {
  // lstat does not follow a symbolic link, so a link in place of the folder fails the S_ISDIR test
  // below.
  struct stat st {};
  if (lstat(d.c_str(), &st) != 0) {
    poserErreur(err, plat::chaine("dossier d'exécution "_w) + d + " : " + texteErrno(errno));
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    poserErreur(err, plat::chaine("dossier d'exécution "_w) + d + " : pas un dossier");
    return false;
  }
  if (st.st_uid != geteuid()) {
    poserErreur(err, plat::chaine("dossier d'exécution "_w) + d +
                         plat::chaine(" : appartient à un autre utilisateur"_w));
    return false;
  }
  // Any group or other permission bit is refused: mode 0700 passes, while 0750 or 0701 fails.
  if ((st.st_mode & 077) != 0) {
    poserErreur(
        err, plat::chaine("dossier d'exécution "_w) + d + " : accessible au groupe ou aux autres");
    return false;
  }
  return true;
}

// Creates |d| and its missing parents with mode 0700.
bool creerDossier(const std::string& d, std::string* err) {
  // Creates each prefix that ends just before a '/' and then the whole path: "/a/b" makes "/a" and
  // then "/a/b". Starting at i = 1 skips the empty prefix before the root slash. EEXIST is
  // accepted, and dossierExecution checks the final folder afterwards.
  for (size_t i = 1; i <= d.size(); ++i) {
    if (i < d.size() && d[i] != '/') continue;
    std::string partie = d.substr(0, i);
    if (mkdir(partie.c_str(), 0700) != 0 && errno != EEXIST) {
      poserErreur(err, plat::chaine("dossier d'exécution "_w) + partie + " : " + texteErrno(errno));
      return false;
    }
  }
  return true;
}

}  // namespace

// Order of choice: QUORVANE_RUN_DIR made absolute, then the path given to fixerDossierExecution,
// then XDG_RUNTIME_DIR/quorvane when that is absolute, then dossierModule()/run. Nothing is
// cached, so each call checks the folder again. "" means failure, with |err| set.
std::string dossierExecution(std::string* err) {
  std::string d;
  if (const char* e = std::getenv("QUORVANE_RUN_DIR"); e != nullptr && *e != '\0') {
    d = dossierAbsolu(e);
  } else {
    std::lock_guard<std::mutex> g(mutexDossier());
    d = dossierImpose();
  }
  if (d.empty()) {
    if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x != nullptr && x[0] == '/') {
      d = std::string(x) + "/quorvane";
    } else {
      d = dossierModule() + "/run";
    }
  }
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  if (d.empty() || d[0] != '/') {
    poserErreur(err, plat::chaine("dossier d'exécution non absolu : "_w) + d);
    return "";
  }
  struct stat st {};
  // Creates the folder only when lstat reports ENOENT. Any other lstat failure falls through to
  // verifierDossier, which reports its errno.
  if (lstat(d.c_str(), &st) != 0 && errno == ENOENT && !creerDossier(d, err)) return "";
  if (!verifierDossier(d, err)) return "";
  return d;
}

void fixerDossierExecution(const std::string& chemin) {
  std::lock_guard<std::mutex> g(mutexDossier());
  dossierImpose() = chemin;
}

std::string encoderNom(const std::string& classe) {
  // "" (empty or longer than kClasseMax) is what cheminClasse treats as an invalid name.
  if (classe.empty() || classe.size() > kClasseMax) return "";
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : classe) {
    // Letters, digits, '.', '_' and '-' are kept; every other byte becomes '%' and two uppercase
    // hex digits, so "QUORVANE:MAIN" becomes "QUORVANE%3AMAIN". Since '%' is itself escaped as
    // %25, two different names never map to the same file name.
    bool sur = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '_' || c == '-';
    if (sur) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

namespace {

// Size of sun_path including its terminating NUL, so a usable path is at most kSunPath - 1 bytes.
constexpr size_t kSunPath = sizeof(sockaddr_un{}.sun_path);

std::string cheminDans(const std::string& dossier, const std::string& nom, std::string* err) {
  std::string c = dossier + "/" + nom;
  // Uses >= because the NUL that adresse leaves after the path must also fit.
  if (c.size() >= kSunPath) {
    poserErreur(err, "chemin de socket trop long (" + std::to_string(c.size()) +
                         " octets, limite " + std::to_string(kSunPath - 1) + ") : " + c);
    return "";
  }
  return c;
}

std::string cheminClasse(const std::string& dossier, const std::string& classe,
                         const char* extension, std::string* err) {
  std::string nom = encoderNom(classe);
  if (nom.empty()) {
    poserErreur(err, "nom de classe vide ou trop long");
    return "";
  }
  // Class files start with "c_" and process sockets with "p" plus the pid, so the two kinds never
  // share a name in the folder.
  return cheminDans(dossier, "c_" + nom + extension, err);
}

}  // namespace

// Both names are checked against the socket limit so a lock is never taken
// for a class whose socket could not be bound.
std::string cheminSocketClasse(const std::string& dossier, const std::string& classe,
                               std::string* err) {
  return cheminClasse(dossier, classe, ".sock", err);
}

std::string cheminVerrouClasse(const std::string& dossier, const std::string& classe,
                               std::string* err) {
  if (cheminClasse(dossier, classe, ".sock", err).empty()) return "";
  return cheminClasse(dossier, classe, ".lock", err);
}

std::string cheminSocketProcessus(const std::string& dossier, int pid, std::string* err) {
  return cheminDans(dossier, "p" + std::to_string(pid) + ".sock", err);
}

// ---- Descriptors and listening --------------------------------------------------

Fd& Fd::operator=(Fd&& o) noexcept {
  // Closes the currently held descriptor before taking the other one. Self-move is a no-op, and
  // the source is left at -1 so it never closes the moved descriptor.
  if (this != &o) {
    fermer();
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

void Fd::fermer() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

namespace {

bool adresse(const std::string& chemin, sockaddr_un* a) {
  if (chemin.size() >= kSunPath) return false;
  // Zeroing first leaves sun_path NUL-terminated, because the path is shorter than kSunPath.
  std::memset(a, 0, sizeof *a);
  a->sun_family = AF_UNIX;
  std::memcpy(a->sun_path, chemin.data(), chemin.size());
  return true;
}

// Connects a non-blocking socket at once. 0 connected, else errno (EAGAIN
// when the listener's backlog is full).
int connecterUneFois(const std::string& chemin, Fd* out) {
  sockaddr_un a{};
  if (!adresse(chemin, &a)) return ENAMETOOLONG;
  Fd s(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!s.valide()) return errno;
  // |out| is assigned only on success; on failure the new socket is closed with |s|.
  if (connect(s.numero(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return errno;
  *out = std::move(s);
  return 0;
}

bool memeUtilisateur(int fd, ucred* cred) {
  socklen_t n = sizeof *cred;
  // SO_PEERCRED gives the credentials of the process at the other end. A failed getsockopt also
  // counts as a different user.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, cred, &n) != 0) return false;
  return cred->uid == geteuid();
}

}  // namespace

bool ecouter(const std::string& chemin, Fd* out, bool* enUsage, std::string* err) {
  if (enUsage != nullptr) *enUsage = false;
  sockaddr_un a{};
  if (!adresse(chemin, &a)) {
    poserErreur(err, "chemin de socket trop long : " + chemin);
    return false;
  }
  Fd s(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!s.valide()) {
    poserErreur(err, "socket : " + texteErrno(errno));
    return false;
  }
  // EADDRINUSE means a socket file already exists at |chemin|. A test connection then tells a live
  // listener (connected, or backlog full with EAGAIN) from a file left behind, which is unlinked
  // and bound again.
  if (bind(s.numero(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (errno != EADDRINUSE) {
      poserErreur(err, "bind " + chemin + " : " + texteErrno(errno));
      return false;
    }
    Fd essai;
    int e = connecterUneFois(chemin, &essai);
    if (e == 0 || e == EAGAIN) {
      if (enUsage != nullptr) *enUsage = true;
      poserErreur(err, chemin + plat::chaine(" est déjà servi par un processus vivant"_w));
      return false;
    }
    // Left by a process that is gone: replace it.
    if (unlink(chemin.c_str()) != 0 && errno != ENOENT) {
      poserErreur(err, "unlink " + chemin + " : " + texteErrno(errno));
      return false;
    }
    if (bind(s.numero(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      poserErreur(err, "bind " + chemin + " : " + texteErrno(errno));
      return false;
    }
  }
  // Mode 0600 adds to the folder's 0700. On failure the file just bound is unlinked so no socket
  // without a listener is left behind.
  if (chmod(chemin.c_str(), 0600) != 0 || listen(s.numero(), SOMAXCONN) != 0) {
    poserErreur(err, "listen " + chemin + " : " + texteErrno(errno));
    unlink(chemin.c_str());
    return false;
  }
  *out = std::move(s);
  return true;
}

Accueil accepter(int ecoute, Fd* out) {
  Fd c(accept4(ecoute, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
  if (!c.valide()) {
    int e = errno;
    // EAGAIN means no pending connection and gives Aucune, so the caller can stop accepting.
    // ECONNABORTED and EINTR give Refusee, so the caller may try again. Any other error is
    // reported and also gives Aucune.
    if (e != EAGAIN && e != EWOULDBLOCK && e != EINTR && e != ECONNABORTED) {
      rapporter("accept : " + texteErrno(e));
    }
    return e == ECONNABORTED || e == EINTR ? Accueil::Refusee : Accueil::Aucune;
  }
  ucred cred{};
  // A peer of another user is refused; its connection closes when |c| goes out of scope.
  if (!memeUtilisateur(c.numero(), &cred)) {
    rapporter(plat::chaine("connexion refusée : processus "_w) + std::to_string(cred.pid) +
              " de l'utilisateur " + std::to_string(cred.uid));
    return Accueil::Refusee;
  }
  *out = std::move(c);
  return Accueil::Acceptee;
}

// ---- Claim ----------------------------------------------------------------------

Revendication revendiquer(const std::string& classe, Fd* verrou, std::string* err) {
  std::string dossier = dossierExecution(err);
  if (dossier.empty()) return Revendication::Erreur;
  std::string chemin = cheminVerrouClasse(dossier, classe, err);
  if (chemin.empty()) return Revendication::Erreur;
  // O_NOFOLLOW makes the open fail when the lock path is a symbolic link. The fstat below then
  // requires a regular file owned by the effective user.
  Fd f(open(chemin.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!f.valide()) {
    poserErreur(err, "open " + chemin + " : " + texteErrno(errno));
    return Revendication::Erreur;
  }
  struct stat st {};
  if (fstat(f.numero(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    poserErreur(err, chemin + " : pas un fichier de l'utilisateur");
    return Revendication::Erreur;
  }
  // An open-file-description lock: unlike flock it can be tested without being
  // taken (classeTenue), so a process that looks never spoils a claim.
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  // F_OFD_SETLK does not wait. A zero l_start and l_len cover the whole file. The lock belongs to
  // the open file description, so it ends when |verrou| is closed or the process exits. EAGAIN or
  // EACCES means a conflicting lock is held elsewhere.
  if (fcntl(f.numero(), F_OFD_SETLK, &fl) != 0) {
    if (errno == EAGAIN || errno == EACCES) return Revendication::DejaLancee;
    poserErreur(err, "verrou " + chemin + " : " + texteErrno(errno));
    return Revendication::Erreur;
  }
  // The holder's pid, for a person who looks at the folder.
  std::string pid = std::to_string(getpid()) + "\n";
  // Writing the pid is best effort: a failed truncate or write is ignored, and the claim still
  // counts as won.
  if (ftruncate(f.numero(), 0) == 0) {
    ssize_t n = pwrite(f.numero(), pid.data(), pid.size(), 0);
    (void)n;
  }
  *verrou = std::move(f);
  return Revendication::Gagnee;
}

// Any failure (no folder, no lock file, a failed fcntl) reads as "not held". F_OFD_GETLK only
// tests: l_type comes back F_UNLCK when no conflicting lock exists. OFD locks conflict between
// different open descriptions, so a claim held by the calling process also reads as held.
bool classeTenue(const std::string& classe) {
  std::string dossier = dossierExecution(nullptr);
  if (dossier.empty()) return false;
  std::string chemin = cheminVerrouClasse(dossier, classe, nullptr);
  if (chemin.empty()) return false;
  Fd f(open(chemin.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!f.valide()) return false;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  if (fcntl(f.numero(), F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

// ---- Requests --------------------------------------------------------------------

namespace {

using Monotone = std::chrono::steady_clock;

int resteMs(Monotone::time_point echeance) {
  auto r =
      std::chrono::duration_cast<std::chrono::milliseconds>(echeance - Monotone::now()).count();
  if (r <= 0) return 0;
  // Clamped to the range 0 to 1000000 so it fits poll's int argument; a deadline already passed
  // gives 0.
  return r > 1000000 ? 1000000 : static_cast<int>(r);
}

// Connections kept for reuse, per peer process. A connection is taken out
// while in use, so concurrent requests never share one.
struct CacheConnexions {
  static constexpr size_t kMax = 8;
  std::mutex m;
  pid_t proprietaire = 0;  // process that filled the cache (a forked child must not reuse it)
  std::vector<std::pair<int, int>> libres;  // (peer pid, fd)
};

CacheConnexions& cache() {
  static CacheConnexions c;
  return c;
}

void purgerSiFork(CacheConnexions& c) {
  if (c.proprietaire != getpid()) {
    // After a fork the child shares these descriptors with the parent. The child closes its own
    // copies, which leaves the parent's connections open, and starts an empty cache.
    for (auto& e : c.libres) close(e.second);
    c.libres.clear();
    c.proprietaire = getpid();
  }
}

// A kept connection whose peer closed it (or that holds stray bytes) is dropped.
Fd prendreConnexion(int pid) {
  CacheConnexions& c = cache();
  for (;;) {
    int fd = -1;
    {
      std::lock_guard<std::mutex> g(c.m);
      purgerSiFork(c);
      // Searches from the back, so the connection returned most recently for |pid| is reused
      // first.
      for (size_t i = c.libres.size(); i-- > 0;) {
        if (c.libres[i].first == pid) {
          fd = c.libres[i].second;
          c.libres.erase(c.libres.begin() + static_cast<long>(i));
          break;
        }
      }
    }
    if (fd < 0) return Fd();
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    // With a zero time-out, any readiness (bytes waiting, hangup or error) means the connection is
    // not idle. It is closed and the search is repeated.
    if (poll(&p, 1, 0) == 0) return Fd(fd);
    close(fd);
  }
}

void rendreConnexion(int pid, Fd fd) {
  CacheConnexions& c = cache();
  std::lock_guard<std::mutex> g(c.m);
  purgerSiFork(c);
  // At kMax idle connections across all peers, the oldest one (at the front) is closed to make
  // room.
  if (c.libres.size() >= CacheConnexions::kMax) {
    close(c.libres.front().second);
    c.libres.erase(c.libres.begin());
  }
  c.libres.emplace_back(pid, fd.liberer());
}

// Connects to |chemin| within |echeance| and checks that the listener is ours.
Statut connecter(const std::string& chemin, Monotone::time_point echeance, Fd* out,
                 std::string* err) {
  for (;;) {
    int e = connecterUneFois(chemin, out);
    if (e == 0) break;
    // ENOENT or ECONNREFUSED returns Absent at once; rechercher relies on this to check for a
    // claim. Only EAGAIN is retried, sleeping at most 5 ms each time until the deadline.
    if (e == ENOENT || e == ECONNREFUSED) {
      poserErreur(err, plat::chaine("aucun processus n'écoute sur "_w) + chemin);
      return Statut::Absent;
    }
    if (e != EAGAIN) {
      poserErreur(err, "connect " + chemin + " : " + texteErrno(e));
      return Statut::Systeme;
    }
    // Backlog full: the peer is not accepting; wait for it within the time-out.
    int r = resteMs(echeance);
    if (r == 0) {
      poserErreur(err, chemin + " n'accepte pas de connexion");
      return Statut::Delai;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(r < 5 ? r : 5));
  }
  ucred cred{};
  // The listener must belong to the same effective user; otherwise the socket is closed and Refus
  // returned.
  if (!memeUtilisateur(out->numero(), &cred)) {
    rapporter(plat::chaine("serveur refusé : "_w) + chemin + " tenu par l'utilisateur " +
              std::to_string(cred.uid));
    poserErreur(err, chemin + " est tenu par un autre utilisateur");
    out->fermer();
    return Statut::Refus;
  }
  return Statut::Ok;
}

Statut ecrireTout(int fd, const std::string& octets, Monotone::time_point echeance,
                  std::string* err) {
  size_t fait = 0;
  while (fait < octets.size()) {
    // MSG_NOSIGNAL turns writing to a closed peer into an EPIPE error and Refus instead of
    // SIGPIPE. Partial sends resume from |fait|, and EAGAIN waits for POLLOUT within the remaining
    // time.
    ssize_t n = send(fd, octets.data() + fait, octets.size() - fait, MSG_NOSIGNAL);
    if (n > 0) {
      fait += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      int r = resteMs(echeance);
      pollfd p{fd, POLLOUT, 0};
      if (r == 0 || poll(&p, 1, r) == 0) {
        poserErreur(err, "le destinataire ne lit pas (délai dépassé)"_w);
        return Statut::Delai;
      }
      continue;
    }
    poserErreur(err, plat::chaine("écriture : "_w) + texteErrno(errno));
    return Statut::Refus;
  }
  return Statut::Ok;
}

Statut lireExactement(int fd, char* p, size_t n, Monotone::time_point echeance, std::string* err) {
  size_t fait = 0;
  while (fait < n) {
    // The socket is non-blocking, so EAGAIN waits on POLLIN for the remaining time. End of stream
    // before |n| bytes gives Refus.
    ssize_t k = recv(fd, p + fait, n - fait, 0);
    if (k > 0) {
      fait += static_cast<size_t>(k);
      continue;
    }
    if (k == 0) {
      poserErreur(err, "le destinataire a fermé la connexion sans répondre"_w);
      return Statut::Refus;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      int r = resteMs(echeance);
      pollfd pf{fd, POLLIN, 0};
      if (r == 0 || poll(&pf, 1, r) == 0) {
        poserErreur(err, "pas de réponse dans le délai"_w);
        return Statut::Delai;
      }
      continue;
    }
    poserErreur(err, "lecture : " + texteErrno(errno));
    return Statut::Refus;
  }
  return Statut::Ok;
}

// Reads the one answer to request |sequence|.
Statut lireReponse(int fd, uint32_t sequence, Monotone::time_point echeance, Trame* rep,
                   std::string* err) {
  char h[kEnTete];
  // Only a header is read: a Reponse never has a payload, so these kEnTete bytes are the whole
  // frame.
  Statut s = lireExactement(fd, h, kEnTete, echeance, err);
  if (s != Statut::Ok) return s;
  LecteurTrames l;
  l.ajouter(h, kEnTete);
  if (l.suivante(rep, err) != LecteurTrames::Complete) {
    // A Reponse never carries a payload, so a whole header is a whole frame.
    if (err != nullptr && err->empty()) *err = "réponse malformée"_w;
    return Statut::Refus;
  }
  // The frame must be a Reponse with the same sequence, since a kept connection is reused for
  // later requests.
  if (rep->genre != Genre::Reponse || rep->sequence != sequence) {
    poserErreur(err, "réponse inattendue"_w);
    return Statut::Refus;
  }
  return Statut::Ok;
}

// Shared by every thread; the atomic increment gives concurrent requests distinct numbers,
// wrapping after 2^32.
std::atomic<uint32_t> g_sequence{0};

}  // namespace

Statut transmettre(const Trame& t, int delaiMs, LRESULT* resultat, std::string* err) {
  if (t.genre != Genre::Envoi && t.genre != Genre::Poste) {
    poserErreur(err, "seuls les envois et les postes se transmettent");
    return Statut::Argument;
  }
  // The target process is derived from the handle, and its socket path is built from that pid.
  int pid = pidDeHwnd(t.cible);
  if (t.cible <= 0 || pid <= 0) {
    poserErreur(err, "handle invalide " + std::to_string(t.cible));
    return Statut::Argument;
  }
  Trame requete = t;
  requete.sequence = ++g_sequence;
  std::string octets;
  if (!encoderTrame(requete, &octets, err)) {
    // An oversized payload gives TropGrand; any other encoding refusal gives Argument.
    return t.charge.octets.size() > kChargeMax ? Statut::TropGrand : Statut::Argument;
  }
  std::string dossier = dossierExecution(err);
  if (dossier.empty()) return Statut::Systeme;
  std::string chemin = cheminSocketProcessus(dossier, pid, err);
  if (chemin.empty()) return Statut::Systeme;
  // A time-out below 1 ms becomes 1 ms, so a zero or negative delay still makes one attempt.
  auto echeance = Monotone::now() + std::chrono::milliseconds(delaiMs < 1 ? 1 : delaiMs);

  Fd fd = prendreConnexion(pid);
  // Records whether the connection came from the cache. Only then is a failed write retried, once,
  // on a fresh connection.
  bool reprise = fd.valide();
  if (!fd.valide()) {
    Statut s = connecter(chemin, echeance, &fd, err);
    if (s != Statut::Ok) return s;
  }
  Statut s = ecrireTout(fd.numero(), octets, echeance, err);
  if (s == Statut::Refus && reprise) {
    // The peer closed the kept connection meanwhile; it read nothing more from
    // it, so the request goes once more on a new one.
    fd.fermer();
    s = connecter(chemin, echeance, &fd, err);
    if (s == Statut::Ok) s = ecrireTout(fd.numero(), octets, echeance, err);
  }
  if (s != Statut::Ok) return s;
  // A post awaits no answer: once all its bytes are written, the connection goes back to the
  // cache.
  if (t.genre == Genre::Poste) {
    rendreConnexion(pid, std::move(fd));
    return Statut::Ok;
  }
  Trame rep;
  s = lireReponse(fd.numero(), requete.sequence, echeance, &rep, err);
  if (s != Statut::Ok) return s;
  // The connection returns to the cache only after its whole answer has been read, so a cached
  // connection holds no pending reply. After a failure it is closed and not cached.
  rendreConnexion(pid, std::move(fd));
  // The peer signals a missing window through the Etat in w; this becomes Absent, and |resultat|
  // is left untouched.
  if (rep.w == static_cast<WPARAM>(Etat::FenetreAbsente)) {
    poserErreur(err,
                plat::chaine("fenêtre "_w) + std::to_string(t.cible) + " inconnue du destinataire");
    return Statut::Absent;
  }
  if (resultat != nullptr) *resultat = rep.l;
  return Statut::Ok;
}

Statut connecterProcessus(int pid, int delaiMs, Fd* out, std::string* err) {
  if (pid <= 0) {
    poserErreur(err, "processus invalide " + std::to_string(pid));
    return Statut::Argument;
  }
  std::string dossier = dossierExecution(err);
  if (dossier.empty()) return Statut::Systeme;
  std::string chemin = cheminSocketProcessus(dossier, pid, err);
  if (chemin.empty()) return Statut::Systeme;
  // Same minimum time-out rule as transmettre; the result is only the connection check, and no
  // frame is sent.
  return connecter(chemin, Monotone::now() + std::chrono::milliseconds(delaiMs < 1 ? 1 : delaiMs),
                   out, err);
}

Statut rechercher(const std::string& classe, int delaiMs, HWND* out, std::string* err) {
  *out = 0;
  std::string dossier = dossierExecution(err);
  if (dossier.empty()) return Statut::Systeme;
  std::string chemin = cheminSocketClasse(dossier, classe, err);
  if (chemin.empty()) return Statut::Argument;
  auto echeance = Monotone::now() + std::chrono::milliseconds(delaiMs < 1 ? 1 : delaiMs);
  // Each pass connects to the class socket and sends a Recherche. When nobody listens, it checks
  // the claim lock and waits only while the class is held, sleeping at most 10 ms per pass until
  // the deadline.
  for (;;) {
    Fd fd;
    Statut s = connecter(chemin, echeance, &fd, err);
    if (s == Statut::Ok) {
      Trame q;
      q.genre = Genre::Recherche;
      q.sequence = ++g_sequence;
      std::string octets;
      // The result is not checked: a Recherche frame has no payload, so none of the payload
      // refusals apply to it.
      encoderTrame(q, &octets, nullptr);
      s = ecrireTout(fd.numero(), octets, echeance, err);
      Trame rep;
      if (s == Statut::Ok) s = lireReponse(fd.numero(), q.sequence, echeance, &rep, err);
      if (s != Statut::Ok) return s;
      // The answered handle must be positive, fit in 32 bits and map to a pid. Otherwise the
      // running copy is reported as having no window.
      if (rep.l <= 0 || rep.l > INT32_MAX || pidDeHwnd(static_cast<HWND>(rep.l)) <= 0) {
        poserErreur(err, "la copie en cours de " + classe + plat::chaine(" n'a pas de fenêtre"_w));
        return Statut::Absent;
      }
      *out = static_cast<HWND>(rep.l);
      return Statut::Ok;
    }
    if (s != Statut::Absent) return s;
    // Nobody listens: either no copy runs, or one holds the claim and is
    // about to bind its socket.
    if (!classeTenue(classe)) {
      poserErreur(err, "aucune copie de " + classe + " ne tourne");
      return Statut::Absent;
    }
    int r = resteMs(echeance);
    if (r == 0) {
      poserErreur(err, "la copie de " + classe + plat::chaine(" ne répond pas"_w));
      return Statut::Delai;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(r < 10 ? r : 10));
  }
}

void oublierConnexions() {
  CacheConnexions& c = cache();
  std::lock_guard<std::mutex> g(c.m);
  // Closes every idle connection and makes this process the cache's owner.
  for (auto& e : c.libres) close(e.second);
  c.libres.clear();
  c.proprietaire = getpid();
}

// ---- Serving a connection -------------------------------------------------------

ConnexionEntrante::Etat ConnexionEntrante::lire() {
  // At most about 1 MiB is taken per call: the limit is checked before each recv of up to 64 KiB,
  // so sixteen full reads end the call. Ouverte then comes back even when more data waits, so one
  // busy peer cannot hold the loop.
  constexpr size_t kParAppel = 1u << 20;
  char tampon[65536];
  size_t lus = 0;
  while (lus < kParAppel) {
    ssize_t n = recv(fd_.numero(), tampon, sizeof tampon, 0);
    if (n > 0) {
      lecteur_.ajouter(tampon, static_cast<size_t>(n));
      lus += static_cast<size_t>(n);
      continue;
    }
    // End of stream and any error other than EINTR or EAGAIN both give Fermee; EAGAIN means
    // everything available has been read.
    if (n == 0) return Fermee;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Ouverte;
    return Fermee;
  }
  return Ouverte;
}

LecteurTrames::Resultat ConnexionEntrante::suivante(Trame* t) {
  std::string err;
  LecteurTrames::Resultat r = lecteur_.suivante(t, &err);
  // An invalid frame is reported here; the reader keeps it unconsumed, so the caller should drop
  // the connection.
  if (r == LecteurTrames::Invalide) rapporter(plat::chaine("trame refusée : "_w) + err);
  return r;
}

bool ConnexionEntrante::repondre(const Trame& t) {
  std::string err;
  // The answer is queued behind any bytes not yet sent, which keeps answers in the order they were
  // produced.
  if (!encoderTrame(t, &sortie_, &err)) {
    rapporter(plat::chaine("réponse impossible : "_w) + err);
    return false;
  }
  return vider();
}

bool ConnexionEntrante::vider() {
  // Sends from sortieDebut_. EAGAIN returns true with bytes still queued (aEcrire stays true) for
  // a later call. Any other error gives false. The buffer is reset only once everything has been
  // sent.
  while (aEcrire()) {
    ssize_t n = send(fd_.numero(), sortie_.data() + sortieDebut_, sortie_.size() - sortieDebut_,
                     MSG_NOSIGNAL);
    if (n > 0) {
      sortieDebut_ += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;
  }
  sortie_.clear();
  sortieDebut_ = 0;
  return true;
}

}  // namespace ipc
}  // namespace plat
