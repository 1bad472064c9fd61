// boucle.cc - the headless message loop on poll().
//
// One GUI thread owns the loop; only poster(), posterExterne() and posterFin() may
// be called from other threads. They push under a mutex and, when the GUI
// thread is asleep in poll(), wake it through an eventfd.
//
// Order of service at each step of a loop, at any depth, first to last:
//   - deferred posts that the busy filter now lets pass go back to the head;
//   - the oldest posted message (descriptor messages are posted messages);
//   - WM_QUIT, once no posted message waits;
//   - the most overdue timer, once no posted message waits;
//   - otherwise sleep in poll() until a post, a descriptor, the next timer or
//     the caller's deadline.
// While posts keep coming, descriptors are still polled every
// kSondageEntreMessages messages so sockets are not starved.
//
// Map of this file:
//   - Module state: windows, queue, timers, watches
//   - Windows: create, destroy
//   - Posts and sends
//   - Timers
//   - Descriptor watches
//   - Loops: tourner, tournerJusqua and the step they share
//   - Global accessor
#include "platform/boucle.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <climits>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/horloge.h"

namespace plat {

namespace {

// Shortest timer period, as SetTimer raises smaller ones (USER_TIMER_MINIMUM).
constexpr uint32_t kPeriodeMinMs = 10;
// Longest timer period (USER_TIMER_MAXIMUM).
constexpr uint32_t kPeriodeMaxMs = 0x7FFFFFFF;
// A descriptor message that the busy filter refused is not repeated before this
// delay, so a busy nested loop does not spin on a readable socket.
constexpr int64_t kReessaiFdRefuseMs = 100;
// While posted messages keep coming, descriptors are polled once every this
// many messages.
constexpr unsigned kSondageEntreMessages = 64;
constexpr int kNbIndex = 1 << kBitsIndex;  // indexes 1..kNbIndex-1

// Milliseconds of the real monotonic clock: deadlines of tournerJusqua and the retry
// delay of refused descriptors, never the replaceable clock.
int64_t monoMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Owns one descriptor; closes it once.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int numero() const { return fd_; }

 private:
  int fd_;
};

// ---------------------------------------------------------------------------
// Module state
// ---------------------------------------------------------------------------

// One queued message.
struct Message {
  HWND hwnd = 0;
  uint32_t msg = 0;
  WPARAM w = 0;
  LPARAM l = 0;
  Origine origine = Origine::Locale;
  std::unique_ptr<Charge> charge;  // data of an external post, kept until dispatched
  int fd = -1;                     // descriptor message: the watched descriptor
  uint64_t serieFd = 0;            // and the serial of the watch that produced it
};

struct Fenetre {
  // Shared so that a procedure may destroy its own window while it runs.
  std::shared_ptr<ProcedureFenetre> proc;
  bool vivante = false;        // written under the queue mutex (post reads it from any thread)
  bool enDestruction = false;  // WM_DESTROY is being delivered
};

struct Minuterie {
  HWND hwnd;
  uint32_t id;
  uint32_t periode;  // ms, kPeriodeMinMs..kPeriodeMaxMs
  uint32_t depart;   // horloge().tic() at start or at the last delivery
};

struct Surveillance {
  int fd;
  HWND hwnd;
  uint32_t msg;
  unsigned evenements;       // FD_READ / FD_WRITE asked for
  uint64_t serie;            // tells a replaced watch from the one a message came from
  bool enFile = false;       // a message of this watch is queued or deferred
  bool invalide = false;     // poll said POLLNVAL: reported once, then never polled
  int64_t reessaiApres = 0;  // monoMs() before which it is not polled (0: none)
};

class BouclePoll final : public BoucleMessages {
 public:
  explicit BouclePoll(SourceExterne source = {});

  HWND creerFenetre(ProcedureFenetre proc) override;
  bool detruireFenetre(HWND h) override;
  bool estFenetre(HWND h) const override;
  bool poster(HWND h, uint32_t msg, WPARAM w, LPARAM l) override;
  bool posterExterne(HWND h, uint32_t msg, WPARAM w, LPARAM l, Charge charge) override;
  LRESULT envoyer(HWND h, uint32_t msg, WPARAM w, LPARAM l) override;
  LRESULT envoyerExterne(HWND h, uint32_t msg, WPARAM w, LPARAM l, const Charge& charge) override;
  bool armerMinuterie(HWND h, uint32_t id, uint32_t periodeMs) override;
  bool arreterMinuterie(HWND h, uint32_t id) override;
  bool surveillerFd(int fd, HWND h, uint32_t msg, unsigned evenements) override;
  void oublierFd(int fd) override;
  void posterFin(int code) override;
  int tourner() override;
  bool tournerJusqua(const std::function<bool()>& fini, int delaiMs) override;
  int profondeur() const override { return profondeur_; }
  void fixerFiltreOccupe(FiltreOccupe f) override { filtre_ = std::move(f); }
  void fixerRouteDistante(RouteDistante r) override;

 private:
  enum class Fin { Fait, Quitter, Delai };

  // Index of |h| when it names a slot of this process, else 0.
  int indexLocal(HWND h) const;
  bool estDistant(HWND h) const { return h > 0 && pidDeHwnd(h) != pid_; }
  Filtre filtrer(HWND h, uint32_t msg, Origine o, bool poste) const {
    return filtre_ ? filtre_(h, msg, o, poste) : Filtre::Passer;
  }
  bool enfiler(Message m);
  LRESULT appeler(HWND h, uint32_t msg, WPARAM w, LPARAM l, const Charge* charge);
  void oublierMessages(HWND h, int fd);

  void restaurerDifferes();
  int prendre(Message* m);
  void distribuer(Message m);
  void finMessageFd(const Message& m, bool refuse);
  bool servirMinuterie();
  void attendre(int64_t echeance, bool sansAttente);
  Fin pomper(const std::function<bool()>* fini, int64_t echeance);

  const int32_t pid_;
  Fd reveil_;             // eventfd written by other threads to end a poll()
  SourceExterne source_;  // the other queue served beside ours (none when empty)

  // Guarded by mutex_: the queue, the liveness of windows, the quit request,
  // the sleeping state and the remote route.
  mutable std::mutex mutex_;
  std::deque<Message> file_;
  bool quitDemande_ = false;
  int quitCode_ = 0;
  bool enAttente_ = false;    // the GUI thread sleeps or is about to sleep in poll()
  bool reveilEcrit_ = false;  // the eventfd holds an unread wake-up
  RouteDistante route_;

  // GUI thread only.
  std::array<Fenetre, kNbIndex> fenetres_;
  int dernierIndex_ = 0;          // handles are given round-robin, to delay reuse
  std::deque<Message> differes_;  // posts the busy filter keeps aside, in order
  std::vector<Minuterie> minuteries_;
  std::vector<Surveillance> surveillances_;
  uint64_t serieFd_ = 0;
  unsigned servisDepuisSondage_ = 0;
  int profondeur_ = 0;
  FiltreOccupe filtre_;
  std::vector<pollfd> pfds_;       // scratch for attendre()
  std::vector<size_t> pfdsIndex_;  // surveillances_ index of pfds_[k + 1]
};

BouclePoll::BouclePoll(SourceExterne source)
    : pid_(static_cast<int32_t>(getpid())),
      reveil_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      source_(std::move(source)) {
  assert(reveil_.numero() >= 0);
}

int BouclePoll::indexLocal(HWND h) const {
  if (h <= 0 || pidDeHwnd(h) != pid_) return 0;
  return h & (kNbIndex - 1);
}

bool BouclePoll::estFenetre(HWND h) const {
  int i = indexLocal(h);
  return i != 0 && fenetres_[i].vivante;
}

void BouclePoll::fixerRouteDistante(RouteDistante r) {
  std::lock_guard<std::mutex> g(mutex_);
  route_ = std::move(r);
}

// ---------------------------------------------------------------------------
// Windows
// ---------------------------------------------------------------------------

// A WM_CREATE answer of -1 refuses the creation, as CreateWindow does: the
// window is destroyed and 0 returned.
HWND BouclePoll::creerFenetre(ProcedureFenetre proc) {
  int index = 0;
  for (int k = 1; k < kNbIndex; ++k) {
    int i = (dernierIndex_ + k - 1) % (kNbIndex - 1) + 1;
    if (!fenetres_[i].vivante) {
      index = i;
      break;
    }
  }
  if (index == 0) return 0;
  dernierIndex_ = index;
  Fenetre& f = fenetres_[index];
  f.proc = std::make_shared<ProcedureFenetre>(std::move(proc));
  f.enDestruction = false;
  {
    std::lock_guard<std::mutex> g(mutex_);
    f.vivante = true;
  }
  HWND h = (pid_ << kBitsIndex) | index;
  std::shared_ptr<ProcedureFenetre> p = f.proc;
  if ((*p)(h, WM_CREATE, 0, 0) == -1) {
    detruireFenetre(h);
    return 0;
  }
  return h;
}

bool BouclePoll::detruireFenetre(HWND h) {
  int i = indexLocal(h);
  if (i == 0 || !fenetres_[i].vivante) return false;
  Fenetre& f = fenetres_[i];
  if (f.enDestruction) return true;  // asked again from inside WM_DESTROY
  f.enDestruction = true;
  std::shared_ptr<ProcedureFenetre> p = f.proc;
  (*p)(h, WM_DESTROY, 0, 0);
  {
    std::lock_guard<std::mutex> g(mutex_);
    f.vivante = false;
  }
  oublierMessages(h, -1);
  std::erase_if(minuteries_, [h](const Minuterie& t) { return t.hwnd == h; });
  std::erase_if(surveillances_, [h](const Surveillance& s) { return s.hwnd == h; });
  f.proc.reset();  // a running procedure keeps its own reference
  f.enDestruction = false;
  return true;
}

// Drops the queued and deferred messages of window |h| (when non-zero) or of
// descriptor |fd| (when >= 0).
void BouclePoll::oublierMessages(HWND h, int fd) {
  auto vise = [h, fd](const Message& m) {
    return (h != 0 && m.hwnd == h) || (fd >= 0 && m.fd == fd);
  };
  {
    std::lock_guard<std::mutex> g(mutex_);
    std::erase_if(file_, vise);
  }
  std::erase_if(differes_, vise);
}

// ---------------------------------------------------------------------------
// Posts and sends
// ---------------------------------------------------------------------------

// Queues |m| for a live local window; wakes the GUI thread if it sleeps.
bool BouclePoll::enfiler(Message m) {
  int i = indexLocal(m.hwnd);
  if (i == 0) return false;
  bool reveiller = false;
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (!fenetres_[i].vivante) return false;
    file_.push_back(std::move(m));
    if (enAttente_ && !reveilEcrit_) {
      reveilEcrit_ = true;
      reveiller = true;
    }
  }
  if (reveiller) {
    uint64_t un = 1;
    ssize_t n = write(reveil_.numero(), &un, sizeof un);
    (void)n;  // EAGAIN only when the counter is already huge: a wake-up is pending anyway
  }
  return true;
}

bool BouclePoll::poster(HWND h, uint32_t msg, WPARAM w, LPARAM l) {
  if (estDistant(h)) {
    RouteDistante r;
    {
      std::lock_guard<std::mutex> g(mutex_);
      r = route_;
    }
    return r.poster ? r.poster(h, msg, w, l, nullptr) : false;
  }
  Message m;
  m.hwnd = h;
  m.msg = msg;
  m.w = w;
  m.l = l;
  return enfiler(std::move(m));
}

bool BouclePoll::posterExterne(HWND h, uint32_t msg, WPARAM w, LPARAM l, Charge charge) {
  if (estDistant(h)) {
    RouteDistante r;
    {
      std::lock_guard<std::mutex> g(mutex_);
      r = route_;
    }
    return r.poster ? r.poster(h, msg, w, l, &charge) : false;
  }
  Message m;
  m.hwnd = h;
  m.msg = msg;
  m.w = w;
  m.l = l;
  m.origine = Origine::Externe;
  if (charge.type != Charge::Aucune) m.charge = std::make_unique<Charge>(std::move(charge));
  return enfiler(std::move(m));
}

// Calls the procedure of live window |h|, with lParam replaced by a view of
// |charge| when it carries data. The view lives on this frame: valid during the
// call only.
LRESULT BouclePoll::appeler(HWND h, uint32_t msg, WPARAM w, LPARAM l, const Charge* charge) {
  std::shared_ptr<ProcedureFenetre> p = fenetres_[indexLocal(h)].proc;
  COPYDATASTRUCT cds{};
  if (charge != nullptr && charge->type == Charge::Texte) {
    l = reinterpret_cast<LPARAM>(charge->octets.c_str());
  } else if (charge != nullptr && charge->type == Charge::Donnees) {
    cds.dwData = charge->dwData;
    cds.cbData = static_cast<uint32_t>(charge->octets.size());
    cds.lpData = charge->octets.data();
    l = reinterpret_cast<LPARAM>(&cds);
  }
  return (*p)(h, msg, w, l);
}

// A send cannot be kept aside: Differer answers 0 like RepondreZero.
LRESULT BouclePoll::envoyer(HWND h, uint32_t msg, WPARAM w, LPARAM l) {
  if (estDistant(h)) {
    RouteDistante r;
    {
      std::lock_guard<std::mutex> g(mutex_);
      r = route_;
    }
    LRESULT res = 0;
    if (!r.envoyer || !r.envoyer(h, msg, w, l, nullptr, &res)) return 0;
    return res;
  }
  if (!estFenetre(h)) return 0;
  if (filtrer(h, msg, Origine::Locale, false) != Filtre::Passer) return 0;
  return appeler(h, msg, w, l, nullptr);
}

LRESULT BouclePoll::envoyerExterne(HWND h, uint32_t msg, WPARAM w, LPARAM l, const Charge& charge) {
  if (estDistant(h)) {
    RouteDistante r;
    {
      std::lock_guard<std::mutex> g(mutex_);
      r = route_;
    }
    LRESULT res = 0;
    if (!r.envoyer || !r.envoyer(h, msg, w, l, &charge, &res)) return 0;
    return res;
  }
  if (!estFenetre(h)) return 0;
  if (filtrer(h, msg, Origine::Externe, false) != Filtre::Passer) return 0;
  return appeler(h, msg, w, l, &charge);
}

void BouclePoll::posterFin(int code) {
  bool reveiller = false;
  {
    std::lock_guard<std::mutex> g(mutex_);
    quitDemande_ = true;
    quitCode_ = code;
    if (enAttente_ && !reveilEcrit_) {
      reveilEcrit_ = true;
      reveiller = true;
    }
  }
  if (reveiller) {
    uint64_t un = 1;
    ssize_t n = write(reveil_.numero(), &un, sizeof un);
    (void)n;
  }
}

// ---------------------------------------------------------------------------
// Timers
// ---------------------------------------------------------------------------

bool BouclePoll::armerMinuterie(HWND h, uint32_t id, uint32_t periodeMs) {
  if (!estFenetre(h)) return false;
  uint32_t periode = std::clamp(periodeMs, kPeriodeMinMs, kPeriodeMaxMs);
  uint32_t maintenant = horloge().tic();
  for (Minuterie& t : minuteries_) {
    if (t.hwnd == h && t.id == id) {
      t.periode = periode;
      t.depart = maintenant;
      return true;
    }
  }
  minuteries_.push_back(Minuterie{h, id, periode, maintenant});
  return true;
}

bool BouclePoll::arreterMinuterie(HWND h, uint32_t id) {
  return std::erase_if(minuteries_,
                       [h, id](const Minuterie& t) { return t.hwnd == h && t.id == id; }) > 0;
}

// Delivers the most overdue timer, if any is due; its next period starts now,
// however many periods passed. Elapsed time is an unsigned difference of
// ticks, so the wrap at 2^32 is harmless. A timer message that the busy filter
// refuses or defers is skipped for this period.
bool BouclePoll::servirMinuterie() {
  if (minuteries_.empty()) return false;
  uint32_t maintenant = horloge().tic();
  size_t choisi = minuteries_.size();
  uint32_t retardMax = 0;
  for (size_t k = 0; k < minuteries_.size(); ++k) {
    const Minuterie& t = minuteries_[k];
    uint32_t ecoule = maintenant - t.depart;
    if (ecoule < t.periode) continue;
    uint32_t retard = ecoule - t.periode;
    if (choisi == minuteries_.size() || retard > retardMax) {
      choisi = k;
      retardMax = retard;
    }
  }
  if (choisi == minuteries_.size()) return false;
  minuteries_[choisi].depart = maintenant;
  HWND h = minuteries_[choisi].hwnd;
  uint32_t id = minuteries_[choisi].id;
  if (filtrer(h, WM_TIMER, Origine::Locale, true) != Filtre::Passer) return true;
  appeler(h, WM_TIMER, id, 0, nullptr);
  return true;
}

// ---------------------------------------------------------------------------
// Descriptor watches
// ---------------------------------------------------------------------------

// A new watch on a watched descriptor replaces the old one, as a second
// WSAAsyncSelect does, and drops the old one's pending message.
bool BouclePoll::surveillerFd(int fd, HWND h, uint32_t msg, unsigned evenements) {
  if (fd < 0 || !estFenetre(h)) return false;
  oublierFd(fd);
  Surveillance s{};
  s.fd = fd;
  s.hwnd = h;
  s.msg = msg;
  s.evenements = evenements & (FD_READ | FD_WRITE);
  s.serie = ++serieFd_;
  surveillances_.push_back(s);
  return true;
}

void BouclePoll::oublierFd(int fd) {
  if (std::erase_if(surveillances_, [fd](const Surveillance& s) { return s.fd == fd; }) > 0) {
    oublierMessages(0, fd);
  }
}

// Called when the message of a watch leaves the queue: delivered (the watch is
// polled again at once, so a handler that did not read is told again) or
// refused by the busy filter (polled again after kReessaiFdRefuseMs).
void BouclePoll::finMessageFd(const Message& m, bool refuse) {
  for (Surveillance& s : surveillances_) {
    if (s.fd == m.fd && s.serie == m.serieFd) {
      s.enFile = false;
      s.reessaiApres = refuse ? monoMs() + kReessaiFdRefuseMs : 0;
      return;
    }
  }
}

// One poll(): sleeps until a wake-up, a ready descriptor, the next timer or
// |echeance| (monoMs, -1 none); with |sansAttente| only looks. Ready
// descriptors are queued as messages: lParam = event bits | errno << 16.
void BouclePoll::attendre(int64_t echeance, bool sansAttente) {
  int64_t attente = -1;  // ms; -1 forever
  auto borner = [&attente](int64_t ms) {
    if (ms < 0) ms = 0;
    if (attente < 0 || ms < attente) attente = ms;
  };
  if (!minuteries_.empty()) {
    uint32_t maintenant = horloge().tic();
    for (const Minuterie& t : minuteries_) {
      uint32_t ecoule = maintenant - t.depart;
      borner(ecoule >= t.periode ? 0 : t.periode - ecoule);
    }
  }
  int64_t reel = monoMs();
  if (echeance >= 0) borner(echeance - reel);

  pfds_.clear();
  pfds_.push_back(pollfd{reveil_.numero(), POLLIN, 0});
  std::vector<size_t>& indexes = pfdsIndex_;
  indexes.clear();
  for (size_t k = 0; k < surveillances_.size(); ++k) {
    Surveillance& s = surveillances_[k];
    if (s.enFile || s.invalide) continue;
    if (s.reessaiApres != 0) {
      if (reel < s.reessaiApres) {
        borner(s.reessaiApres - reel);
        continue;
      }
      s.reessaiApres = 0;
    }
    short ev = POLLRDHUP;
    if (s.evenements & FD_READ) ev |= POLLIN;
    if (s.evenements & FD_WRITE) ev |= POLLOUT;
    pfds_.push_back(pollfd{s.fd, ev, 0});
    indexes.push_back(k);
  }
  if (source_.servir) {
    borner(source_.attenteMaxMs);
    if (source_.fd >= 0) pfds_.push_back(pollfd{source_.fd, POLLIN, 0});
  }
  if (sansAttente) attente = 0;

  {
    std::lock_guard<std::mutex> g(mutex_);
    if (!file_.empty() || quitDemande_) {
      attente = 0;  // a post arrived since the caller looked
    } else {
      enAttente_ = true;
    }
  }
  int delai = attente < 0 ? -1 : static_cast<int>(std::min<int64_t>(attente, INT_MAX));
  int n = poll(pfds_.data(), pfds_.size(), delai);
  {
    std::lock_guard<std::mutex> g(mutex_);
    enAttente_ = false;
    if (reveilEcrit_ && (pfds_[0].revents & POLLIN)) {
      uint64_t v;
      ssize_t r = read(reveil_.numero(), &v, sizeof v);
      (void)r;
      reveilEcrit_ = false;
    }
  }
  if (n <= 0) return;  // time-out, or EINTR: the caller looks again

  for (size_t k = 0; k < indexes.size(); ++k) {
    short re = pfds_[k + 1].revents;
    if (re == 0) continue;
    Surveillance& s = surveillances_[indexes[k]];
    unsigned bits = 0;
    int err = 0;
    if ((re & POLLIN) && (s.evenements & FD_READ)) bits |= FD_READ;
    if ((re & POLLOUT) && (s.evenements & FD_WRITE)) bits |= FD_WRITE;
    if (re & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)) bits |= FD_CLOSE;
    if (re & POLLERR) {
      int e = 0;
      socklen_t len = sizeof e;
      if (getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &e, &len) == 0) err = e;
    }
    if (re & POLLNVAL) {
      err = EBADF;
      s.invalide = true;  // closed without oublierFd: report once
    }
    if (bits == 0) continue;
    Message m;
    m.hwnd = s.hwnd;
    m.msg = s.msg;
    m.w = static_cast<WPARAM>(s.fd);
    m.l = static_cast<LPARAM>((static_cast<uint32_t>(err & 0xFFFF) << 16) | bits);
    m.fd = s.fd;
    m.serieFd = s.serie;
    if (enfiler(std::move(m))) s.enFile = true;
  }
}

// ---------------------------------------------------------------------------
// Loops
// ---------------------------------------------------------------------------

// Puts back at the head of the queue, in their order, the deferred posts that
// the busy filter no longer defers.
void BouclePoll::restaurerDifferes() {
  std::deque<Message> rendus;
  for (auto it = differes_.begin(); it != differes_.end();) {
    if (filtrer(it->hwnd, it->msg, it->origine, true) != Filtre::Differer) {
      rendus.push_back(std::move(*it));
      it = differes_.erase(it);
    } else {
      ++it;
    }
  }
  if (rendus.empty()) return;
  std::lock_guard<std::mutex> g(mutex_);
  file_.insert(file_.begin(), std::make_move_iterator(rendus.begin()),
               std::make_move_iterator(rendus.end()));
}

// Takes the oldest posted message: 1 when taken, 0 when the queue is empty,
// -1 when it is empty and WM_QUIT was asked for.
int BouclePoll::prendre(Message* m) {
  std::lock_guard<std::mutex> g(mutex_);
  if (file_.empty()) return quitDemande_ ? -1 : 0;
  *m = std::move(file_.front());
  file_.pop_front();
  return 1;
}

void BouclePoll::distribuer(Message m) {
  if (!estFenetre(m.hwnd)) return;
  Filtre f = filtrer(m.hwnd, m.msg, m.origine, true);
  if (f == Filtre::Differer) {
    differes_.push_back(std::move(m));
    return;
  }
  if (m.fd >= 0) finMessageFd(m, f == Filtre::RepondreZero);
  if (f == Filtre::RepondreZero) return;
  appeler(m.hwnd, m.msg, m.w, m.l, m.charge.get());
}

// The step shared by tourner and tournerJusqua (see the order at the top of the file).
BouclePoll::Fin BouclePoll::pomper(const std::function<bool()>* fini, int64_t echeance) {
  for (;;) {
    if (fini != nullptr && (*fini)()) return Fin::Fait;
    if (echeance >= 0 && monoMs() >= echeance) return Fin::Delai;
    if (!differes_.empty()) restaurerDifferes();
    Message m;
    int pris = prendre(&m);
    if (pris > 0) {
      if ((!surveillances_.empty() || source_.servir) &&
          ++servisDepuisSondage_ >= kSondageEntreMessages) {
        servisDepuisSondage_ = 0;
        if (!surveillances_.empty()) attendre(-1, true);
        if (source_.servir) source_.servir();
      }
      distribuer(std::move(m));
      continue;
    }
    if (pris < 0) return Fin::Quitter;
    if (servirMinuterie()) continue;
    if (source_.servir) {
      // The other queue may have posted, quit or satisfied the caller.
      source_.servir();
      if (fini != nullptr && (*fini)()) return Fin::Fait;
      std::lock_guard<std::mutex> g(mutex_);
      if (!file_.empty() || quitDemande_) continue;
    }
    attendre(echeance, false);
  }
}

// Counts one level of nesting for the lifetime of the object.
class Niveau {
 public:
  explicit Niveau(int* p) : p_(p) { ++*p_; }
  ~Niveau() { --*p_; }
  Niveau(const Niveau&) = delete;
  Niveau& operator=(const Niveau&) = delete;

 private:
  int* p_;
};

// Refused (-1) beyond kProfondeurMax. The outermost run consumes WM_QUIT; a
// run nested in a procedure leaves it pending for the loops below it.
int BouclePoll::tourner() {
  if (profondeur_ >= kProfondeurMax) return -1;
  {
    Niveau n(&profondeur_);
    pomper(nullptr, -1);
  }
  std::lock_guard<std::mutex> g(mutex_);
  int code = quitCode_;
  if (profondeur_ == 0) quitDemande_ = false;
  return code;
}

bool BouclePoll::tournerJusqua(const std::function<bool()>& fini, int delaiMs) {
  if (profondeur_ >= kProfondeurMax) return false;
  int64_t echeance = delaiMs < 0 ? -1 : monoMs() + delaiMs;
  Niveau n(&profondeur_);
  return pomper(&fini, echeance) == Fin::Fait;
}

// ---------------------------------------------------------------------------
// Global accessor
// ---------------------------------------------------------------------------

std::atomic<BoucleMessages*> gBoucle{nullptr};

}  // namespace

BoucleMessages& boucle() {
  BoucleMessages* l = gBoucle.load(std::memory_order_acquire);
  assert(l != nullptr && "plat::boucle() called before plat::fixerBoucle()");
  return *l;
}

void fixerBoucle(BoucleMessages* l) {
  gBoucle.store(l, std::memory_order_release);
}

std::unique_ptr<BoucleMessages> nouvelleBouclePoll() {
  return std::make_unique<BouclePoll>();
}

std::unique_ptr<BoucleMessages> nouvelleBouclePoll(SourceExterne source) {
  return std::make_unique<BouclePoll>(std::move(source));
}

}  // namespace plat
