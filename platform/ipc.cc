// ipc.cc - the module side of inter-process messages, on the message loop.
#include "platform/ipc.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <utility>

namespace plat {

using ipc::Fd;
using ipc::Trame;

// State of one attached loop, shared with the claims it granted.
struct IpcEtat {
  // One claimed class name.
  struct Classe {
    Fd verrou;            // the lock held for the life of the claim
    Fd ecoute;            // class socket, once published
    std::string chemin;   // its path, removed on release
    HWND principale = 0;  // answer to "find"
  };
  // One accepted connection.
  struct Connexion {
    explicit Connexion(Fd fd) : c(std::move(fd)) {}
    ipc::ConnexionEntrante c;
    std::string classe;  // class socket it came through; empty for the process socket
  };

  MessageLoop* loop = nullptr;
  HWND fenetre = 0;          // internal window that receives the readiness messages
  Fd ecoute;                 // process socket p<pid>.sock
  std::string cheminEcoute;  // its path, removed on detach
  std::shared_ptr<std::atomic<int>> delaiEnvoiMs =
      std::make_shared<std::atomic<int>>(ipc::kDelaiEnvoiDefautMs);
  std::map<std::string, Classe> classes;                 // claimed names
  std::map<int, std::string> ecoutesClasse;              // class socket fd -> name
  std::map<int, std::unique_ptr<Connexion>> connexions;  // by fd

  LRESULT procedure(uint32_t msg, WPARAM w, LPARAM l);
  void accueillir(int ecouteFd, const std::string& classe);
  void servir(int fd, unsigned events);
  bool traiter(Connexion* cx);
  void fermer(int fd);
  void liberer(const std::string& classe);
};

namespace {

// A message from outside never carries an address: WM_SETTEXT and WM_COPYDATA
// without data get an empty local copy, so the procedure never reads through
// the peer's lParam.
void preparerCharge(Trame* t) {
  if (t->charge.type != Charge::Aucune) return;
  if (t->msg == WM_SETTEXT) t->charge.type = Charge::Texte;
  if (t->msg == WM_COPYDATA) t->charge.type = Charge::Donnees;
}

}  // namespace

LRESULT IpcEtat::procedure(uint32_t msg, WPARAM w, LPARAM l) {
  if (msg != kMsgIpcSocket) return 0;
  int fd = static_cast<int>(w);
  unsigned events = static_cast<unsigned>(l) & 0xFFFF;
  if (ecoute.valide() && fd == ecoute.get()) {
    accueillir(fd, "");
  } else if (auto it = ecoutesClasse.find(fd); it != ecoutesClasse.end()) {
    std::string classe = it->second;
    accueillir(fd, classe);
  } else {
    servir(fd, events);
  }
  return 0;
}

void IpcEtat::accueillir(int ecouteFd, const std::string& classe) {
  // A bounded batch per readiness message; the loop tells again if more wait.
  for (int i = 0; i < 64; ++i) {
    Fd c;
    ipc::Accueil a = ipc::accepter(ecouteFd, &c);
    if (a == ipc::Accueil::Aucune) return;
    if (a == ipc::Accueil::Refusee) continue;
    if (connexions.size() >= ipc::kConnexionsMax) {
      ipc::rapporter("connexion refusée : déjà " + std::to_string(connexions.size()) +
                     " connexions ouvertes");
      continue;
    }
    int fd = c.get();
    auto cx = std::make_unique<Connexion>(std::move(c));
    cx->classe = classe;
    connexions[fd] = std::move(cx);
    loop->watchFd(fd, fenetre, kMsgIpcSocket, FD_READ);
  }
}

void IpcEtat::servir(int fd, unsigned events) {
  auto it = connexions.find(fd);
  if (it == connexions.end()) {
    loop->unwatchFd(fd);
    return;
  }
  Connexion* cx = it->second.get();
  if ((events & FD_WRITE) != 0 && !cx->c.vider()) {
    fermer(fd);
    return;
  }
  bool fermee = false;
  if ((events & (FD_READ | FD_CLOSE)) != 0) {
    fermee = cx->c.lire() == ipc::ConnexionEntrante::Fermee;
  }
  // A send may run a nested loop: this connection is not watched meanwhile,
  // so its next frame waits for the answer to this one.
  loop->unwatchFd(fd);
  bool ok = traiter(cx);
  if (!ok || fermee) {
    fermer(fd);
    return;
  }
  loop->watchFd(fd, fenetre, kMsgIpcSocket, FD_READ | (cx->c.aEcrire() ? FD_WRITE : 0u));
}

bool IpcEtat::traiter(Connexion* cx) {
  for (;;) {
    Trame t;
    ipc::LecteurTrames::Resultat r = cx->c.suivante(&t);
    if (r == ipc::LecteurTrames::Incomplet) return true;
    if (r == ipc::LecteurTrames::Invalide) return false;
    // The internal window takes nothing from outside: its messages name
    // descriptors.
    bool connue = t.cible != fenetre && loop->isWindow(t.cible);
    switch (t.genre) {
      case ipc::Genre::Envoi: {
        LRESULT res = 0;
        if (connue) {
          preparerCharge(&t);
          res = loop->sendExterne(t.cible, t.msg, t.w, t.l, t.charge);
        }
        if (!cx->c.repondre(
                ipc::reponseA(t, connue ? ipc::Etat::Repondu : ipc::Etat::FenetreAbsente, res))) {
          return false;
        }
        break;
      }
      case ipc::Genre::Poste:
        if (connue) {
          preparerCharge(&t);
          loop->postExterne(t.cible, t.msg, t.w, t.l, std::move(t.charge));
        } else {
          ipc::rapporter("message " + std::to_string(t.msg) + " posté à la fenêtre inconnue " +
                         std::to_string(t.cible) + " : ignoré");
        }
        break;
      case ipc::Genre::Recherche: {
        HWND h = 0;
        auto c = classes.find(cx->classe);
        if (!cx->classe.empty() && c != classes.end() && loop->isWindow(c->second.principale)) {
          h = c->second.principale;
        }
        if (!cx->c.repondre(ipc::reponseA(t, ipc::Etat::Repondu, h))) return false;
        break;
      }
      case ipc::Genre::Reponse:
        ipc::rapporter("réponse reçue sans demande : connexion fermée");
        return false;
    }
  }
}

void IpcEtat::fermer(int fd) {
  loop->unwatchFd(fd);
  connexions.erase(fd);
}

// The socket goes before the lock, so the next claimant binds a fresh one.
void IpcEtat::liberer(const std::string& classe) {
  auto it = classes.find(classe);
  if (it == classes.end()) return;
  if (it->second.ecoute.valide()) {
    loop->unwatchFd(it->second.ecoute.get());
    ecoutesClasse.erase(it->second.ecoute.get());
    it->second.ecoute.fermer();
    unlink(it->second.chemin.c_str());
  }
  classes.erase(it);
}

// ---- ClassClaim -------------------------------------------------------------------

ClassClaim::~ClassClaim() {
  if (auto e = etat_.lock()) e->liberer(classe_);
}

bool ClassClaim::publish(HWND main, std::string* err) {
  auto e = etat_.lock();
  if (!e) {
    if (err != nullptr) *err = "revendication détachée de sa boucle";
    return false;
  }
  auto it = e->classes.find(classe_);
  if (it == e->classes.end()) {
    if (err != nullptr) *err = "revendication perdue";
    return false;
  }
  IpcEtat::Classe& c = it->second;
  if (!c.ecoute.valide()) {
    std::string dossier = ipc::dossierExecution(err);
    if (dossier.empty()) return false;
    std::string chemin = ipc::cheminSocketClasse(dossier, classe_, err);
    if (chemin.empty() || !ipc::ecouter(chemin, &c.ecoute, nullptr, err)) return false;
    c.chemin = chemin;
    e->ecoutesClasse[c.ecoute.get()] = classe_;
    e->loop->watchFd(c.ecoute.get(), e->fenetre, kMsgIpcSocket, FD_READ);
  }
  c.principale = main;
  return true;
}

// ---- IpcHost --------------------------------------------------------------------

std::unique_ptr<IpcHost> IpcHost::attach(MessageLoop& loop, std::string* err) {
  auto e = std::make_shared<IpcEtat>();
  e->loop = &loop;
  std::string dossier = ipc::dossierExecution(err);
  if (dossier.empty()) return nullptr;
  std::string chemin = ipc::cheminSocketProcessus(dossier, getpid(), err);
  if (chemin.empty()) return nullptr;
  IpcEtat* p = e.get();
  e->fenetre = loop.createWindow(
      [p](HWND, uint32_t msg, WPARAM w, LPARAM l) { return p->procedure(msg, w, l); });
  if (e->fenetre == 0) {
    if (err != nullptr) *err = "plus de fenêtre disponible";
    return nullptr;
  }
  if (!ipc::ecouter(chemin, &e->ecoute, nullptr, err)) {
    loop.destroyWindow(e->fenetre);
    return nullptr;
  }
  e->cheminEcoute = chemin;
  loop.watchFd(e->ecoute.get(), e->fenetre, kMsgIpcSocket, FD_READ);

  RemoteRoute route;
  std::shared_ptr<std::atomic<int>> delai = e->delaiEnvoiMs;
  route.send = [delai](HWND h, uint32_t msg, WPARAM w, LPARAM l, const Charge* c, LRESULT* res) {
    std::string erreur;
    if (sendRemote(h, msg, w, l, c, delai->load(), res, &erreur)) return true;
    ipc::rapporter("envoi du message " + std::to_string(msg) + " à " + std::to_string(h) + " : " +
                   erreur);
    return false;
  };
  route.post = [](HWND h, uint32_t msg, WPARAM w, LPARAM l, const Charge* c) {
    std::string erreur;
    if (postRemote(h, msg, w, l, c, &erreur)) return true;
    ipc::rapporter("message " + std::to_string(msg) + " posté à " + std::to_string(h) + " : " +
                   erreur);
    return false;
  };
  loop.setRemoteRoute(std::move(route));

  std::unique_ptr<IpcHost> host(new IpcHost());
  host->etat_ = std::move(e);
  return host;
}

IpcHost::~IpcHost() {
  if (!etat_) return;
  IpcEtat& e = *etat_;
  e.loop->setRemoteRoute(RemoteRoute{});
  while (!e.classes.empty()) e.liberer(e.classes.begin()->first);
  while (!e.connexions.empty()) e.fermer(e.connexions.begin()->first);
  e.loop->unwatchFd(e.ecoute.get());
  e.ecoute.fermer();
  unlink(e.cheminEcoute.c_str());
  e.loop->destroyWindow(e.fenetre);
}

IpcHost::Claim IpcHost::claim(const std::string& className, HWND main,
                              std::unique_ptr<ClassClaim>* out, std::string* err) {
  if (etat_->classes.count(className) != 0) {
    if (err != nullptr) *err = className + " est déjà revendiquée par ce processus";
    return Claim::Error;
  }
  Fd verrou;
  switch (ipc::revendiquer(className, &verrou, err)) {
    case ipc::Revendication::DejaLancee:
      return Claim::AlreadyRunning;
    case ipc::Revendication::Erreur:
      return Claim::Error;
    case ipc::Revendication::Gagnee:
      break;
  }
  etat_->classes[className].verrou = std::move(verrou);
  std::unique_ptr<ClassClaim> c(new ClassClaim());
  c->classe_ = className;
  c->etat_ = etat_;
  if (main != 0 && !c->publish(main, err)) return Claim::Error;  // c releases the lock
  *out = std::move(c);
  return Claim::Won;
}

void IpcHost::setSendTimeout(int ms) {
  etat_->delaiEnvoiMs->store(ms < 1 ? 1 : ms);
}

HWND IpcHost::window() const {
  return etat_->fenetre;
}

// ---- Free functions ---------------------------------------------------------------

HWND findWindow(const std::string& className, int timeoutMs, std::string* err) {
  HWND h = 0;
  if (ipc::rechercher(className, timeoutMs, &h, err) != ipc::Statut::Ok) return 0;
  return h;
}

namespace {

// The frame for a message to another process; false for a payload that
// cannot travel.
bool preparerTrame(ipc::Genre genre, HWND h, uint32_t msg, WPARAM w, LPARAM l, const Charge* c,
                   Trame* t, std::string* err) {
  if (h > 0 && pidOfHwnd(h) == getpid()) {
    if (err != nullptr) *err = "fenêtre de ce processus : passer par la boucle";
    return false;
  }
  t->genre = genre;
  t->cible = h;
  t->msg = msg;
  t->w = w;
  t->l = l;
  if (c != nullptr && c->type != Charge::Aucune) {
    t->charge = *c;
    t->l = 0;
    return true;
  }
  if (msg != WM_SETTEXT && msg != WM_COPYDATA) return true;
  if (genre == ipc::Genre::Poste) {
    if (err != nullptr) *err = "un message qui porte une adresse ne peut pas être posté";
    return false;
  }
  t->l = 0;
  if (msg == WM_SETTEXT) {
    t->charge.type = Charge::Texte;
    if (l != 0) t->charge.octets = reinterpret_cast<const char*>(l);
    return true;
  }
  t->charge.type = Charge::Donnees;
  if (l != 0) {
    const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(l);
    t->charge.dwData = cds->dwData;
    if (cds->cbData > 0 && cds->lpData == nullptr) {
      if (err != nullptr) *err = "WM_COPYDATA sans données";
      return false;
    }
    if (cds->cbData > 0) {
      t->charge.octets.assign(static_cast<const char*>(cds->lpData), cds->cbData);
    }
  }
  return true;
}

}  // namespace

bool sendRemote(HWND h, uint32_t msg, WPARAM w, LPARAM l, const Charge* charge, int timeoutMs,
                LRESULT* result, std::string* err) {
  Trame t;
  if (!preparerTrame(ipc::Genre::Envoi, h, msg, w, l, charge, &t, err)) return false;
  LRESULT r = 0;
  if (ipc::transmettre(t, timeoutMs, &r, err) != ipc::Statut::Ok) return false;
  if (result != nullptr) *result = r;
  return true;
}

bool postRemote(HWND h, uint32_t msg, WPARAM w, LPARAM l, const Charge* charge, std::string* err) {
  Trame t;
  if (!preparerTrame(ipc::Genre::Poste, h, msg, w, l, charge, &t, err)) return false;
  return ipc::transmettre(t, ipc::kDelaiEnvoiDefautMs, nullptr, err) == ipc::Statut::Ok;
}

}  // namespace plat
