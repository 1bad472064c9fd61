// qvclient.cc - the C client library over the inter-process frames.
//
// Map: error codes and guards / the endpoint service (one thread per process
// that serves every open endpoint and watches the peers they wait on) / the
// exported functions.
#include "platform/qvclient.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipc_trames.h"
#include "platform/texte.h"

using plat::HWND;
using plat::ipc::Fd;
using plat::ipc::Statut;
using plat::ipc::Trame;

using namespace plat::litteraux;

namespace {

// ---- Error codes and guards ------------------------------------------------------

thread_local std::string t_erreur;

int codeDe(Statut s) {
  switch (s) {
    case Statut::Ok:
      return QV_OK;
    case Statut::Absent:
      return QV_ERR_NOT_FOUND;
    case Statut::Delai:
      return QV_ERR_TIMEOUT;
    case Statut::Refus:
      return QV_ERR_REFUSED;
    case Statut::Systeme:
      return QV_ERR_SYSTEM;
    case Statut::TropGrand:
      return QV_ERR_TOO_BIG;
    case Statut::Argument:
      return QV_ERR_ARGUMENT;
  }
  return QV_ERR_SYSTEM;
}

int echec(int code, std::string_view detail) {
  t_erreur = detail;
  return code;
}

// Runs |f| with the thread's error detail cleared; a standard-library
// exception (allocation) becomes QV_ERR_SYSTEM instead of crossing the ABI.
template <typename F>
int garder(F f) {
  try {
    t_erreur.clear();
    return f();
  } catch (const std::exception& e) {
    return echec(QV_ERR_SYSTEM, e.what());
  } catch (...) {
    return echec(QV_ERR_SYSTEM, "exception");
  }
}

int delaiEnvoi(int delaiMs) {
  return delaiMs > 0 ? delaiMs : QV_DEFAULT_TIMEOUT_MS;
}

int transmettre(plat::ipc::Genre genre, qv_hwnd h, uint32_t msg, uint64_t w, int64_t l,
                plat::Charge charge, int delaiMs, int64_t* result) {
  Trame t;
  t.genre = genre;
  t.cible = h;
  t.msg = msg;
  t.w = w;
  t.l = charge.type == plat::Charge::Aucune ? l : 0;
  t.charge = std::move(charge);
  plat::LRESULT r = 0;
  std::string err;
  Statut s = plat::ipc::transmettre(t, delaiEnvoi(delaiMs), &r, &err);
  if (s != Statut::Ok) return echec(codeDe(s), err);
  if (result != nullptr) *result = r;
  return QV_OK;
}

bool chargeTexte(const char* text, plat::Charge* c) {
  if (text == nullptr) return false;
  c->type = plat::Charge::Texte;
  c->octets = text;
  return true;
}

bool chargeDonnees(uint64_t dw, const void* data, uint32_t size, plat::Charge* c) {
  if (data == nullptr && size > 0) return false;
  c->type = plat::Charge::Donnees;
  c->dwData = dw;
  if (size > 0) c->octets.assign(static_cast<const char*>(data), size);
  return true;
}

// ---- The endpoint service ---------------------------------------------------------

// Messages kept per endpoint before new ones are dropped (and reported).
constexpr size_t kFileMax = 4096;

struct Recu {
  qv_message m{};
  std::string octets;
};

}  // namespace

struct qv_endpoint {
  int index = 0;
  HWND hwnd = 0;
  qv_send_handler handler = nullptr;
  void* user = nullptr;

  std::mutex m;
  std::condition_variable cv;
  std::deque<Recu> file;      // received, not yet taken by qv_wait
  Recu courant;               // the message qv_wait handed out last
  bool appelEnCours = false;  // the handler runs on the service thread
  bool ferme = false;
  std::string defunt;  // why the watched process is taken as ended; empty while it runs
};

namespace {

// Serves the process socket p<pid>.sock for every open endpoint, on one
// thread that starts with the first endpoint and stops with the last. The same
// thread holds the watch connections of qv_watch.
class Service {
 public:
  static Service& instance() {
    static Service* s = new Service();  // never destroyed: endpoints may outlive exit order
    return *s;
  }

  int ouvrir(qv_send_handler handler, void* user, qv_endpoint** out) {
    std::lock_guard<std::mutex> cycle(cycle_);
    std::lock_guard<std::mutex> g(m_);
    pid_t pid = getpid();
    if (pid <= 0 || pid > (INT32_MAX >> plat::kBitsIndex)) {
      return echec(QV_ERR_SYSTEM, "numéro de processus hors des handles"_w);
    }
    if (endpoints_.size() >= 255) return echec(QV_ERR_BUSY, "255 points d'accès déjà ouverts"_w);
    if (!actif_) {
      int r = demarrer();
      if (r != QV_OK) return r;
    }
    int index = prochain_;
    while (endpoints_.count(index) != 0) index = index % 255 + 1;
    prochain_ = index % 255 + 1;
    auto ep = std::make_shared<qv_endpoint>();
    ep->index = index;
    ep->hwnd = static_cast<HWND>((pid << plat::kBitsIndex) | index);
    ep->handler = handler;
    ep->user = user;
    endpoints_[index] = ep;
    *out = ep.get();
    return QV_OK;
  }

  void fermer(qv_endpoint* ep) {
    std::lock_guard<std::mutex> cycle(cycle_);
    std::shared_ptr<qv_endpoint> garde;
    bool arreter = false;
    {
      std::lock_guard<std::mutex> g(m_);
      auto it = endpoints_.find(ep->index);
      if (it == endpoints_.end() || it->second.get() != ep) return;
      garde = it->second;
      endpoints_.erase(it);
      surveillances_.erase(ep->index);
      arreter = endpoints_.empty();
    }
    {
      std::unique_lock<std::mutex> g(ep->m);
      ep->ferme = true;
      if (std::this_thread::get_id() != fil_.get_id()) {
        ep->cv.wait(g, [ep] { return !ep->appelEnCours; });
      }
    }
    // Closed from inside a handler, the last endpoint leaves the service
    // running; the next qv_open reuses it.
    if (arreter && std::this_thread::get_id() != fil_.get_id()) arreter_();
    // |garde| frees the endpoint here, or later on the service thread if it
    // still holds it.
  }

  // Makes |ep| watch the process of |h| (0: no longer watch anything).
  int surveiller(qv_endpoint* ep, HWND h) {
    std::shared_ptr<Surveillance> s;
    if (h != 0) {
      int pid = h > 0 ? plat::pidDeHwnd(h) : 0;
      if (pid <= 0) return echec(QV_ERR_ARGUMENT, "handle invalide " + std::to_string(h));
      s = std::make_shared<Surveillance>();
      s->pid = pid;
      std::string err;
      Statut st = plat::ipc::connecterProcessus(pid, QV_DEFAULT_TIMEOUT_MS, &s->fd, &err);
      if (st != Statut::Ok) return echec(codeDe(st), err);
    }
    // The connection is made before any lock is taken; the service cannot
    // stop (and close its wake-up descriptor) while the watch is installed.
    std::lock_guard<std::mutex> cycle(cycle_);
    {
      std::lock_guard<std::mutex> g(m_);
      auto it = endpoints_.find(ep->index);
      if (it == endpoints_.end() || it->second.get() != ep)
        return echec(QV_ERR_ARGUMENT, "point d'accès fermé"_w);
      {
        std::lock_guard<std::mutex> ge(ep->m);
        ep->defunt.clear();
      }
      if (s)
        surveillances_[ep->index] = s;
      else
        surveillances_.erase(ep->index);
    }
    reveiller();
    return QV_OK;
  }

 private:
  struct Connexion {
    explicit Connexion(Fd fd) : c(std::move(fd)) {}
    plat::ipc::ConnexionEntrante c;
  };

  // The watch of one endpoint: a connection to the watched process that
  // carries nothing. Its descriptor is polled and replaced only on the service
  // thread, which holds a reference while it polls.
  struct Surveillance {
    int pid = 0;
    Fd fd;
  };

  void reveiller() {
    uint64_t un = 1;
    ssize_t n = write(reveil_.numero(), &un, sizeof un);
    (void)n;
  }

  int demarrer() {
    std::string err;
    std::string dossier = plat::ipc::dossierExecution(&err);
    if (dossier.empty()) return echec(QV_ERR_SYSTEM, err);
    chemin_ = plat::ipc::cheminSocketProcessus(dossier, getpid(), &err);
    if (chemin_.empty()) return echec(QV_ERR_SYSTEM, err);
    bool enUsage = false;
    if (!plat::ipc::ecouter(chemin_, &ecoute_, &enUsage, &err)) {
      return echec(enUsage ? QV_ERR_BUSY : QV_ERR_SYSTEM, err);
    }
    reveil_ = Fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!reveil_.valide()) {
      ecoute_.fermer();
      unlink(chemin_.c_str());
      return echec(QV_ERR_SYSTEM, "eventfd");
    }
    arret_ = false;
    actif_ = true;
    fil_ = std::thread([this] { boucle(); });
    return QV_OK;
  }

  // Called with cycle_ held and m_ free: the service thread takes m_ to find
  // endpoints.
  void arreter_() {
    {
      std::lock_guard<std::mutex> g(m_);
      arret_ = true;
    }
    reveiller();
    fil_.join();
    connexions_.clear();
    std::lock_guard<std::mutex> g(m_);
    actif_ = false;
    ecoute_.fermer();
    unlink(chemin_.c_str());
    reveil_.fermer();
  }

  void boucle() {
    std::vector<pollfd> pf;
    std::vector<std::pair<int, std::shared_ptr<Surveillance>>> veilles;  // (endpoint index, watch)
    for (;;) {
      veilles.clear();
      {
        std::lock_guard<std::mutex> g(m_);
        if (arret_) return;
        for (auto& [index, s] : surveillances_) veilles.emplace_back(index, s);
      }
      pf.clear();
      pf.push_back({reveil_.numero(), POLLIN, 0});
      pf.push_back({ecoute_.numero(), POLLIN, 0});
      for (auto& [fd, cx] : connexions_) {
        short ev = POLLIN;
        if (cx->c.aEcrire()) ev |= POLLOUT;
        pf.push_back({fd, ev, 0});
      }
      const size_t premiereVeille = pf.size();
      for (auto& v : veilles) pf.push_back({v.second->fd.numero(), POLLIN | POLLRDHUP, 0});
      if (poll(pf.data(), pf.size(), -1) < 0) continue;
      if (pf[0].revents != 0) {
        uint64_t v;
        ssize_t n = read(reveil_.numero(), &v, sizeof v);
        (void)n;
      }
      if (pf[1].revents != 0) accueillir();
      for (size_t i = 2; i < premiereVeille; ++i) {
        if (pf[i].revents != 0) servir(pf[i].fd, pf[i].revents);
      }
      for (size_t k = 0; k < veilles.size(); ++k) {
        short r = pf[premiereVeille + k].revents;
        if (r != 0) examiner(veilles[k].first, veilles[k].second, r);
      }
    }
  }

  // A watch connection woke up. Only its end counts; if the process still
  // answers on its socket it merely dropped this connection, and a new one
  // takes over. Otherwise everything it sent before it ended already sits in
  // our sockets: that is served first, then its endpoint learns of the end.
  void examiner(int index, const std::shared_ptr<Surveillance>& s, short revents) {
    if ((revents & (POLLHUP | POLLRDHUP | POLLERR)) == 0) {
      char b[256];
      if (recv(s->fd.numero(), b, sizeof b, MSG_DONTWAIT) != 0) return;  // stray bytes, or nothing
    }
    Fd nouveau;
    std::string err;
    if (plat::ipc::connecterProcessus(s->pid, kDelaiReconnexionMs, &nouveau, &err) == Statut::Ok) {
      s->fd = std::move(nouveau);
      return;
    }
    recueillirTout();
    std::shared_ptr<qv_endpoint> ep;
    {
      std::lock_guard<std::mutex> g(m_);
      auto it = surveillances_.find(index);
      if (it == surveillances_.end() || it->second != s) return;  // replaced or dropped meanwhile
      surveillances_.erase(it);
      auto e = endpoints_.find(index);
      if (e != endpoints_.end()) ep = e->second;
    }
    if (!ep) return;
    {
      std::lock_guard<std::mutex> g(ep->m);
      ep->defunt = "le processus " + std::to_string(s->pid) +
                   plat::chaine(" surveillé s'est arrêté ("_w) + err + ")";
    }
    ep->cv.notify_all();
  }

  // Accepts and serves, without waiting, everything already in our sockets.
  void recueillirTout() {
    std::vector<pollfd> pf;
    for (int tour = 0; tour < kToursRecueil; ++tour) {
      accueillir();
      pf.clear();
      for (auto& [fd, cx] : connexions_) pf.push_back({fd, POLLIN, 0});
      if (pf.empty() || poll(pf.data(), pf.size(), 0) <= 0) return;
      for (auto& p : pf) {
        if (p.revents != 0) servir(p.fd, p.revents);
      }
    }
  }

  void accueillir() {
    for (int i = 0; i < 64; ++i) {
      Fd c;
      plat::ipc::Accueil a = plat::ipc::accepter(ecoute_.numero(), &c);
      if (a == plat::ipc::Accueil::Aucune) return;
      if (a == plat::ipc::Accueil::Refusee) continue;
      if (connexions_.size() >= plat::ipc::kConnexionsMax) {
        plat::ipc::rapporter(plat::chaine("connexion refusée : trop de connexions ouvertes"_w));
        continue;
      }
      int fd = c.numero();
      connexions_[fd] = std::make_unique<Connexion>(std::move(c));
    }
  }

  void servir(int fd, short revents) {
    auto it = connexions_.find(fd);
    if (it == connexions_.end()) return;
    Connexion* cx = it->second.get();
    bool ok = true;
    if ((revents & POLLOUT) != 0) ok = cx->c.vider();
    bool fermee = false;
    if (ok && (revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      fermee = cx->c.lire() == plat::ipc::ConnexionEntrante::Fermee;
    }
    while (ok) {
      Trame t;
      plat::ipc::LecteurTrames::Resultat r = cx->c.suivante(&t);
      if (r == plat::ipc::LecteurTrames::Incomplet) break;
      if (r == plat::ipc::LecteurTrames::Invalide) {
        ok = false;
        break;
      }
      ok = traiter(cx, std::move(t));
    }
    if (!ok || fermee) connexions_.erase(fd);
  }

  std::shared_ptr<qv_endpoint> trouver(HWND h) {
    if (h <= 0 || plat::pidDeHwnd(h) != getpid()) return nullptr;
    std::lock_guard<std::mutex> g(m_);
    auto it = endpoints_.find(h & ((1 << plat::kBitsIndex) - 1));
    return it == endpoints_.end() ? nullptr : it->second;
  }

  bool traiter(Connexion* cx, Trame t) {
    using plat::ipc::Genre;
    if (t.genre == Genre::Reponse) {
      plat::ipc::rapporter(plat::chaine("réponse reçue sans demande : connexion fermée"_w));
      return false;
    }
    if (t.genre == Genre::Recherche) {
      return cx->c.repondre(plat::ipc::reponseA(t, plat::ipc::Etat::Repondu, 0));
    }
    bool envoi = t.genre == Genre::Envoi;
    std::shared_ptr<qv_endpoint> ep = trouver(t.cible);
    if (!ep) {
      if (!envoi) {
        plat::ipc::rapporter("message " + std::to_string(t.msg) +
                             plat::chaine(" posté au point d'accès inconnu "_w) +
                             std::to_string(t.cible));
        return true;
      }
      return cx->c.repondre(plat::ipc::reponseA(t, plat::ipc::Etat::FenetreAbsente, 0));
    }
    Recu r;
    r.octets = std::move(t.charge.octets);
    r.m.hwnd = t.cible;
    r.m.msg = t.msg;
    r.m.wparam = t.w;
    r.m.lparam = t.l;
    r.m.sent = envoi ? 1 : 0;
    r.m.payload_kind = static_cast<int>(t.charge.type);
    r.m.dw_data = t.charge.dwData;
    r.m.size = static_cast<uint32_t>(r.octets.size());
    int64_t resultat = 0;
    if (envoi && ep->handler != nullptr) {
      {
        std::lock_guard<std::mutex> g(ep->m);
        if (ep->ferme)
          return cx->c.repondre(plat::ipc::reponseA(t, plat::ipc::Etat::FenetreAbsente, 0));
        ep->appelEnCours = true;
      }
      qv_message vue = r.m;
      vue.data = r.m.payload_kind == QV_PAYLOAD_NONE ? nullptr : r.octets.c_str();
      resultat = ep->handler(ep->user, &vue);
      {
        std::lock_guard<std::mutex> g(ep->m);
        ep->appelEnCours = false;
      }
      ep->cv.notify_all();
    }
    {
      std::lock_guard<std::mutex> g(ep->m);
      if (ep->file.size() >= kFileMax) {
        plat::ipc::rapporter(
            "message " + std::to_string(t.msg) + " perdu : " + std::to_string(kFileMax) +
            plat::chaine(" messages attendent déjà sur "_w) + std::to_string(ep->hwnd));
      } else if (!ep->ferme) {
        ep->file.push_back(std::move(r));
      }
    }
    ep->cv.notify_all();
    if (!envoi) return true;
    return cx->c.repondre(plat::ipc::reponseA(t, plat::ipc::Etat::Repondu, resultat));
  }

  // Wait for a full backlog when a watched process is asked whether it still
  // answers; rounds of serving before its end is told.
  static constexpr int kDelaiReconnexionMs = 100;
  static constexpr int kToursRecueil = 64;

  std::mutex cycle_;  // serialises opening and closing, so start and stop never overlap
  std::mutex m_;      // guards endpoints_, surveillances_, prochain_, arret_ and actif_
  std::map<int, std::shared_ptr<qv_endpoint>> endpoints_;       // by index
  std::map<int, std::shared_ptr<Surveillance>> surveillances_;  // by endpoint index
  int prochain_ = 1;                                            // next index tried
  bool arret_ = false;                                          // the thread must end
  bool actif_ = false;                                          // the thread runs
  std::thread fil_;                                             // the service thread
  Fd ecoute_;                                                   // p<pid>.sock
  Fd reveil_;                                                   // eventfd that wakes the thread
  std::string chemin_;                                          // path of p<pid>.sock
  std::map<int, std::unique_ptr<Connexion>> connexions_;        // service thread only
};

}  // namespace

// ---- Exported functions -----------------------------------------------------------

extern "C" {

int qv_find_window(const char* class_name, int timeout_ms, qv_hwnd* out) {
  return garder([&] {
    if (class_name == nullptr || out == nullptr) return echec(QV_ERR_ARGUMENT, "argument nul");
    *out = 0;
    std::string err;
    HWND h = 0;
    Statut s = plat::ipc::rechercher(class_name, timeout_ms, &h, &err);
    if (s != Statut::Ok) return echec(codeDe(s), err);
    *out = h;
    return QV_OK;
  });
}

int qv_send(qv_hwnd h, uint32_t msg, uint64_t wparam, int64_t lparam, int timeout_ms,
            int64_t* result) {
  return garder([&] {
    return transmettre(plat::ipc::Genre::Envoi, h, msg, wparam, lparam, plat::Charge{}, timeout_ms,
                       result);
  });
}

int qv_send_text(qv_hwnd h, uint32_t msg, uint64_t wparam, const char* text, int timeout_ms,
                 int64_t* result) {
  return garder([&] {
    plat::Charge c;
    if (!chargeTexte(text, &c)) return echec(QV_ERR_ARGUMENT, "texte nul");
    return transmettre(plat::ipc::Genre::Envoi, h, msg, wparam, 0, std::move(c), timeout_ms,
                       result);
  });
}

int qv_send_data(qv_hwnd h, uint32_t msg, uint64_t wparam, uint64_t dw_data, const void* data,
                 uint32_t size, int timeout_ms, int64_t* result) {
  return garder([&] {
    plat::Charge c;
    if (!chargeDonnees(dw_data, data, size, &c)) return echec(QV_ERR_ARGUMENT, "données nulles"_w);
    return transmettre(plat::ipc::Genre::Envoi, h, msg, wparam, 0, std::move(c), timeout_ms,
                       result);
  });
}

int qv_post(qv_hwnd h, uint32_t msg, uint64_t wparam, int64_t lparam) {
  return garder([&] {
    if (msg == QV_WM_SETTEXT || msg == QV_WM_COPYDATA) {
      return echec(QV_ERR_ARGUMENT, "WM_SETTEXT et WM_COPYDATA se postent avec leurs données"_w);
    }
    return transmettre(plat::ipc::Genre::Poste, h, msg, wparam, lparam, plat::Charge{}, 0, nullptr);
  });
}

int qv_post_text(qv_hwnd h, uint32_t msg, uint64_t wparam, const char* text) {
  return garder([&] {
    plat::Charge c;
    if (!chargeTexte(text, &c)) return echec(QV_ERR_ARGUMENT, "texte nul");
    return transmettre(plat::ipc::Genre::Poste, h, msg, wparam, 0, std::move(c), 0, nullptr);
  });
}

int qv_post_data(qv_hwnd h, uint32_t msg, uint64_t wparam, uint64_t dw_data, const void* data,
                 uint32_t size) {
  return garder([&] {
    plat::Charge c;
    if (!chargeDonnees(dw_data, data, size, &c)) return echec(QV_ERR_ARGUMENT, "données nulles"_w);
    return transmettre(plat::ipc::Genre::Poste, h, msg, wparam, 0, std::move(c), 0, nullptr);
  });
}

int qv_open(qv_send_handler handler, void* user, qv_endpoint** out) {
  return garder([&] {
    if (out == nullptr) return echec(QV_ERR_ARGUMENT, "argument nul");
    *out = nullptr;
    return Service::instance().ouvrir(handler, user, out);
  });
}

qv_hwnd qv_endpoint_hwnd(const qv_endpoint* ep) {
  return ep == nullptr ? 0 : ep->hwnd;
}

int qv_wait(qv_endpoint* ep, int timeout_ms, qv_message* out) {
  return garder([&] {
    if (ep == nullptr || out == nullptr) return echec(QV_ERR_ARGUMENT, "argument nul");
    std::unique_lock<std::mutex> g(ep->m);
    auto pret = [ep] { return !ep->file.empty() || !ep->defunt.empty(); };
    if (timeout_ms < 0) {
      ep->cv.wait(g, pret);
    } else if (!ep->cv.wait_for(g, std::chrono::milliseconds(timeout_ms), pret)) {
      return echec(QV_ERR_TIMEOUT, "aucun message reçu dans le délai"_w);
    }
    // What the watched process sent before it ended comes first.
    if (ep->file.empty()) return echec(QV_ERR_GONE, ep->defunt);
    ep->courant = std::move(ep->file.front());
    ep->file.pop_front();
    *out = ep->courant.m;
    out->data = out->payload_kind == QV_PAYLOAD_NONE ? nullptr : ep->courant.octets.c_str();
    return QV_OK;
  });
}

int qv_watch(qv_endpoint* ep, qv_hwnd h) {
  return garder([&] {
    if (ep == nullptr) return echec(QV_ERR_ARGUMENT, "argument nul");
    return Service::instance().surveiller(ep, h);
  });
}

void qv_close(qv_endpoint* ep) {
  if (ep == nullptr) return;
  garder([&] {
    Service::instance().fermer(ep);
    return QV_OK;
  });
}

const char* qv_strerror(int code) {
  switch (code) {
    case QV_OK:
      return "ok";
    case QV_ERR_ARGUMENT:
      return "invalid argument";
    case QV_ERR_NOT_FOUND:
      return "not found";
    case QV_ERR_TIMEOUT:
      return "timed out";
    case QV_ERR_REFUSED:
      return "refused by the peer";
    case QV_ERR_SYSTEM:
      return "system error";
    case QV_ERR_TOO_BIG:
      return "payload too big";
    case QV_ERR_BUSY:
      return "busy";
    case QV_ERR_GONE:
      return "the watched process has ended";
    default:
      return "unknown error";
  }
}

const char* qv_last_error(void) {
  return t_erreur.c_str();
}

int qv_set_runtime_dir(const char* path) {
  return garder([&] {
    plat::ipc::fixerDossierExecution(path == nullptr ? "" : path);
    return QV_OK;
  });
}

void qv_set_report(void (*report)(void* user, const char* line), void* user) {
  garder([&] {
    if (report == nullptr) {
      plat::ipc::fixerRapport(nullptr);
    } else {
      plat::ipc::fixerRapport([report, user](const std::string& l) { report(user, l.c_str()); });
    }
    return QV_OK;
  });
}

}  // extern "C"
