// ipc_trames.h - the bytes and sockets under inter-process messages.
//
// Shared by the module side (ipc.h) and the C client library (qvclient.h);
// callers outside platform/ use those two headers, not this one.
//
// Guarantees:
// - Every process whose windows are reachable from outside listens on
//   "p<pid>.sock" in the per-user runtime folder; the running copy of a class
//   also holds "c_<name>.lock" (an open-file-description write lock, the
//   atomic claim, released by the kernel when the process dies) and listens on
//   "c_<name>.sock", where <name> is the class name with every byte outside
//   [A-Za-z0-9._-] written %XX.
// - The runtime folder is $QUORVANE_RUN_DIR (for tests and scripts), else the
//   folder given to fixerDossierExecution, else $XDG_RUNTIME_DIR/quorvane, else
//   <module folder>/run. It is created with mode 0700 and refused when it is
//   not a directory of ours closed to group and others.
// - Every accepted connection is checked with SO_PEERCRED: a peer of another
//   user is closed and reported. A client checks the listener the same way.
// - Frames are a 48-byte little-endian header and a payload of at most
//   kChargeMax bytes; everything read is validated, and a connection that
//   sends one bad frame is closed.
// - A request waits at most its time-out, connection included; a post is
//   complete once its bytes sit in the peer's socket, so it is delivered even
//   when the sender exits at once.
#ifndef QUORVANE_PLATFORM_IPC_TRAMES_H_
#define QUORVANE_PLATFORM_IPC_TRAMES_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/boucle.h"

namespace plat {
namespace ipc {

// ---- Limits -----------------------------------------------------------------

// Header size of every frame.
constexpr size_t kEnTete = 48;
// Largest payload accepted (text or copied data); bigger frames are refused.
constexpr uint32_t kChargeMax = 16u << 20;
// Time-out of a send when the caller gives none, in milliseconds.
constexpr int kDelaiEnvoiDefautMs = 5000;
// Connections one listening process keeps open at once; beyond, new ones are
// refused and reported.
constexpr size_t kConnexionsMax = 256;
// Largest class name (bytes) that can name a running copy.
constexpr size_t kClasseMax = 255;
// Magic of every frame: "QVM1".
constexpr uint32_t kMagie = 0x314D5651u;

// ---- Frames -----------------------------------------------------------------

enum class Genre : uint8_t {
  Envoi = 1,      // send: the sender waits for a Reponse
  Poste = 2,      // post: no answer
  Reponse = 3,    // answer to Envoi or Recherche
  Recherche = 4,  // "which is your main window?", asked on a class socket
};

// Status carried in wParam of a Reponse.
enum class Etat : uint64_t {
  Repondu = 0,         // lParam is the window procedure's answer
  FenetreAbsente = 1,  // no such window in that process
};

struct Trame {
  Genre genre = Genre::Envoi;
  uint32_t sequence = 0;  // echoed by the Reponse
  HWND cible = 0;
  uint32_t msg = 0;
  WPARAM w = 0;
  LPARAM l = 0;
  Charge charge;  // Aucune for Reponse and Recherche
};

// Appends the bytes of |t| to |out|. False (and nothing appended) when the
// payload is bigger than kChargeMax, a text holds a NUL byte, or a Reponse or
// Recherche carries a payload.
bool encoderTrame(const Trame& t, std::string* out, std::string* err);

// Incremental reader of frames from a byte stream.
class LecteurTrames {
 public:
  enum Resultat { Complete, Incomplet, Invalide };
  // Appends bytes read from the socket.
  void ajouter(const char* p, size_t n);
  // Takes the next whole frame out. Invalide (with |err|) for a bad magic,
  // genre, payload kind, reserved bits, oversize or inconsistent payload;
  // the stream cannot be trusted after that.
  Resultat suivante(Trame* t, std::string* err);
  // Bytes held that do not form a whole frame yet.
  size_t enAttente() const { return tampon_.size() - debut_; }

 private:
  std::string tampon_;
  size_t debut_ = 0;
};

// ---- Status of an operation ---------------------------------------------------

enum class Statut {
  Ok,
  Absent,     // no such class, process or window
  Delai,      // the peer did not answer in time
  Refus,      // the peer broke the protocol or closed without answering
  Systeme,    // the runtime folder or a system call failed
  TropGrand,  // payload over kChargeMax
  Argument,   // invalid handle, name or payload
};

// ---- Reports ------------------------------------------------------------------

// Where refused peers, bad frames and dropped messages are reported. The
// default writes one line to stderr. Thread-safe; the hook may be called from
// any thread.
void fixerRapport(std::function<void(const std::string&)> f);
void rapporter(const std::string& ligne);

// ---- Runtime folder and names ---------------------------------------------------

// Path of the runtime folder, created (mode 0700, parents as needed) and
// checked. Empty with |err| when it cannot be used.
std::string dossierExecution(std::string* err);
// Overrides the runtime folder (empty: back to the default). For tests and
// tools; $QUORVANE_RUN_DIR still wins.
void fixerDossierExecution(const std::string& chemin);

// "QUORVANE:MAIN2" -> "QUORVANE%3AMAIN2". Empty for an empty or over-long
// name.
std::string encoderNom(const std::string& classe);
// Socket and lock paths. Empty with |err| when the name is invalid or the
// path does not fit in a socket address.
std::string cheminSocketClasse(const std::string& dossier, const std::string& classe,
                               std::string* err);
std::string cheminVerrouClasse(const std::string& dossier, const std::string& classe,
                               std::string* err);
std::string cheminSocketProcessus(const std::string& dossier, int pid, std::string* err);

// ---- Descriptors ------------------------------------------------------------------

// Owner of one file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { fermer(); }
  int numero() const { return fd_; }
  bool valide() const { return fd_ >= 0; }
  int liberer() {
    int f = fd_;
    fd_ = -1;
    return f;
  }
  void fermer();

 private:
  int fd_ = -1;
};

// Binds a non-blocking listening socket at |chemin| (mode 0600). A file left
// there by a dead process is replaced; a socket that still answers is not
// (false, with |enUsage| set when given).
bool ecouter(const std::string& chemin, Fd* out, bool* enUsage, std::string* err);

// Accepts one pending connection (non-blocking, close-on-exec) and checks its
// peer: Acceptee fills |out|; Refusee when the peer belongs to another user
// (closed and reported; more may be pending); Aucune when nothing is pending
// or accept failed (reported).
enum class Accueil { Acceptee, Refusee, Aucune };
Accueil accepter(int ecoute, Fd* out);

// ---- Claim of a class name ------------------------------------------------------

enum class Revendication { Gagnee, DejaLancee, Erreur };

// Takes the lock of |classe| for the life of |verrou|.
Revendication revendiquer(const std::string& classe, Fd* verrou, std::string* err);
// True when some process holds the lock of |classe|.
bool classeTenue(const std::string& classe);

// ---- Requests --------------------------------------------------------------------

// Sends |t| (Envoi or Poste) to the process of t.cible and, for Envoi, waits
// for its answer (|resultat|). Waits at most |delaiMs| (at least 1) in all.
// Connections are kept per process and reused; thread-safe.
Statut transmettre(const Trame& t, int delaiMs, LRESULT* resultat, std::string* err);

// Asks the running copy of |classe| for its main window. Absent at once when
// no process holds the class; while the holder is starting (lock held, socket
// not answering yet) it retries until |delaiMs|.
Statut rechercher(const std::string& classe, int delaiMs, HWND* out, std::string* err);

// Forgets the kept connections (tests; and after fork in a child).
void oublierConnexions();

// Opens a connection of its own (not kept for requests) to the socket of
// process |pid|, checked like any other; it carries no frame, so its hang-up
// tells that the process ended or dropped its socket. Absent when nothing
// listens there; waits at most |delaiMs| for a full backlog.
Statut connecterProcessus(int pid, int delaiMs, Fd* out, std::string* err);

// ---- Serving a connection -------------------------------------------------------

// One accepted connection: frames in, answers out, without blocking.
class ConnexionEntrante {
 public:
  explicit ConnexionEntrante(Fd fd) : fd_(std::move(fd)) {}
  int fd() const { return fd_.numero(); }
  // Reads what is available (at most about 1 MiB per call, so one peer cannot
  // hold the loop). Fermee when the peer closed or the socket failed: frames
  // already read must still be served (a post followed by exit).
  enum Etat { Ouverte, Fermee };
  Etat lire();
  // Next whole frame; Invalide is reported and means "close this connection".
  LecteurTrames::Resultat suivante(Trame* t);
  // Queues an answer and writes what the socket takes. False on a dead socket.
  [[nodiscard]] bool repondre(const Trame& t);
  // Writes queued bytes. False on a dead socket.
  [[nodiscard]] bool vider();
  bool aEcrire() const { return sortie_.size() > sortieDebut_; }

 private:
  Fd fd_;
  LecteurTrames lecteur_;
  std::string sortie_;
  size_t sortieDebut_ = 0;
};

// Builds the answer to |requete| with state |etat| and result |r|.
Trame reponseA(const Trame& requete, Etat etat, LRESULT r);

}  // namespace ipc
}  // namespace plat

#endif  // QUORVANE_PLATFORM_IPC_TRAMES_H_
