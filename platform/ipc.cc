// ipc.cc - the module side of inter-process messages, on the message loop.
#include "platform/ipc.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <utility>
#include "platform/texte.h"

namespace plat {

using namespace plat::litteraux;

using ipc::Fd;
using ipc::Trame;

// State of one attached loop, shared with the claims it granted.
struct EtatIpc {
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

  BoucleMessages* boucle = nullptr;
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
  void servir(int fd, unsigned evenements);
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

LRESULT EtatIpc::procedure(uint32_t msg, WPARAM w, LPARAM l) {
  if (msg != kMsgSocketIpc) return 0;
  int fd = static_cast<int>(w);
  unsigned evenements = static_cast<unsigned>(l) & 0xFFFF;
  if (ecoute.valide() && fd == ecoute.numero()) {
    accueillir(fd, "");
  } else if (auto it = ecoutesClasse.find(fd); it != ecoutesClasse.end()) {
    std::string classe = it->second;
    accueillir(fd, classe);
  } else {
    servir(fd, evenements);
  }
  return 0;
}

void EtatIpc::accueillir(int ecouteFd, const std::string& classe) {
  // A bounded batch per readiness message; the loop tells again if more wait.
  for (int i = 0; i < 64; ++i) {
    Fd c;
    ipc::Accueil a = ipc::accepter(ecouteFd, &c);
    if (a == ipc::Accueil::Aucune) return;
    if (a == ipc::Accueil::Refusee) continue;
    if (connexions.size() >= ipc::kConnexionsMax) {
      ipc::rapporter(plat::chaine("connexion refusée : déjà "_w) +
                     std::to_string(connexions.size()) + " connexions ouvertes");
      continue;
    }
    int fd = c.numero();
    auto cx = std::make_unique<Connexion>(std::move(c));
    cx->classe = classe;
    connexions[fd] = std::move(cx);
    boucle->surveillerFd(fd, fenetre, kMsgSocketIpc, FD_READ);
  }
}

void EtatIpc::servir(int fd, unsigned evenements) {
  auto it = connexions.find(fd);
  if (it == connexions.end()) {
    boucle->oublierFd(fd);
    return;
  }
  Connexion* cx = it->second.get();
  if ((evenements & FD_WRITE) != 0 && !cx->c.vider()) {
    fermer(fd);
    return;
  }
  bool fermee = false;
  if ((evenements & (FD_READ | FD_CLOSE)) != 0) {
    fermee = cx->c.lire() == ipc::ConnexionEntrante::Fermee;
  }
  // A send may run a nested loop: this connection is not watched meanwhile,
  // so its next frame waits for the answer to this one.
  boucle->oublierFd(fd);
  bool ok = traiter(cx);
  if (!ok || fermee) {
    fermer(fd);
    return;
  }
  boucle->surveillerFd(fd, fenetre, kMsgSocketIpc, FD_READ | (cx->c.aEcrire() ? FD_WRITE : 0u));
}

bool EtatIpc::traiter(Connexion* cx) {
  for (;;) {
    Trame t;
    ipc::LecteurTrames::Resultat r = cx->c.suivante(&t);
    if (r == ipc::LecteurTrames::Incomplet) return true;
    if (r == ipc::LecteurTrames::Invalide) return false;
    // The internal window takes nothing from outside: its messages name
    // descriptors.
    bool connue = t.cible != fenetre && boucle->estFenetre(t.cible);
    switch (t.genre) {
      case ipc::Genre::Envoi: {
        LRESULT res = 0;
        if (connue) {
          preparerCharge(&t);
          res = boucle->envoyerExterne(t.cible, t.msg, t.w, t.l, t.charge);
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
          boucle->posterExterne(t.cible, t.msg, t.w, t.l, std::move(t.charge));
        } else {
          ipc::rapporter("message " + std::to_string(t.msg) +
                         plat::chaine(" posté à la fenêtre inconnue "_w) + std::to_string(t.cible) +
                         plat::chaine(" : ignoré"_w));
        }
        break;
      case ipc::Genre::Recherche: {
        HWND h = 0;
        auto c = classes.find(cx->classe);
        if (!cx->classe.empty() && c != classes.end() && boucle->estFenetre(c->second.principale)) {
          h = c->second.principale;
        }
        if (!cx->c.repondre(ipc::reponseA(t, ipc::Etat::Repondu, h))) return false;
        break;
      }
      case ipc::Genre::Reponse:
        ipc::rapporter(plat::chaine("réponse reçue sans demande : connexion fermée"_w));
        return false;
    }
  }
}

void EtatIpc::fermer(int fd) {
  boucle->oublierFd(fd);
  connexions.erase(fd);
}

// The socket goes before the lock, so the next claimant binds a fresh one.
void EtatIpc::liberer(const std::string& classe) {
  auto it = classes.find(classe);
  if (it == classes.end()) return;
  if (it->second.ecoute.valide()) {
    boucle->oublierFd(it->second.ecoute.numero());
    ecoutesClasse.erase(it->second.ecoute.numero());
    it->second.ecoute.fermer();
    unlink(it->second.chemin.c_str());
  }
  classes.erase(it);
}

// ---- RevendicationClasse -------------------------------------------------------------------

RevendicationClasse::~RevendicationClasse() {
  if (auto e = etat_.lock()) e->liberer(classe_);
}

bool RevendicationClasse::publier(HWND principale, std::string* err) {
  auto e = etat_.lock();
  if (!e) {
    if (err != nullptr) *err = "revendication détachée de sa boucle"_w;
    return false;
  }
  auto it = e->classes.find(classe_);
  if (it == e->classes.end()) {
    if (err != nullptr) *err = "revendication perdue";
    return false;
  }
  EtatIpc::Classe& c = it->second;
  if (!c.ecoute.valide()) {
    std::string dossier = ipc::dossierExecution(err);
    if (dossier.empty()) return false;
    std::string chemin = ipc::cheminSocketClasse(dossier, classe_, err);
    if (chemin.empty() || !ipc::ecouter(chemin, &c.ecoute, nullptr, err)) return false;
    c.chemin = chemin;
    e->ecoutesClasse[c.ecoute.numero()] = classe_;
    e->boucle->surveillerFd(c.ecoute.numero(), e->fenetre, kMsgSocketIpc, FD_READ);
  }
  c.principale = principale;
  return true;
}

// ---- HoteIpc --------------------------------------------------------------------

std::unique_ptr<HoteIpc> HoteIpc::rattacher(BoucleMessages& boucle, std::string* err) {
  auto e = std::make_shared<EtatIpc>();
  e->boucle = &boucle;
  std::string dossier = ipc::dossierExecution(err);
  if (dossier.empty()) return nullptr;
  std::string chemin = ipc::cheminSocketProcessus(dossier, getpid(), err);
  if (chemin.empty()) return nullptr;
  EtatIpc* p = e.get();
  e->fenetre = boucle.creerFenetre(
      [p](HWND, uint32_t msg, WPARAM w, LPARAM l) { return p->procedure(msg, w, l); });
  if (e->fenetre == 0) {
    if (err != nullptr) *err = "plus de fenêtre disponible"_w;
    return nullptr;
  }
  if (!ipc::ecouter(chemin, &e->ecoute, nullptr, err)) {
    boucle.detruireFenetre(e->fenetre);
    return nullptr;
  }
  e->cheminEcoute = chemin;
  boucle.surveillerFd(e->ecoute.numero(), e->fenetre, kMsgSocketIpc, FD_READ);

  RouteDistante route;
  std::shared_ptr<std::atomic<int>> delai = e->delaiEnvoiMs;
  route.envoyer = [delai](HWND h, uint32_t msg, WPARAM w, LPARAM l, const Charge* c, LRESULT* res) {
    std::string erreur;
    if (envoyerDistant(h, msg, w, l, c, delai->load(), res, &erreur)) return true;
    ipc::rapporter("envoi du message " + std::to_string(msg) + plat::chaine(" à "_w) +
                   std::to_string(h) + " : " + erreur);
    return false;
  };
  route.poster = [](HWND h, uint32_t msg, WPARAM w, LPARAM l, const Charge* c) {
    std::string erreur;
    if (posterDistant(h, msg, w, l, c, &erreur)) return true;
    ipc::rapporter("message " + std::to_string(msg) + plat::chaine(" posté à "_w) +
                   std::to_string(h) + " : " + erreur);
    return false;
  };
  boucle.fixerRouteDistante(std::move(route));

  std::unique_ptr<HoteIpc> hote(new HoteIpc());
  hote->etat_ = std::move(e);
  return hote;
}

HoteIpc::~HoteIpc() {
  if (!etat_) return;
  EtatIpc& e = *etat_;
  e.boucle->fixerRouteDistante(RouteDistante{});
  while (!e.classes.empty()) e.liberer(e.classes.begin()->first);
  while (!e.connexions.empty()) e.fermer(e.connexions.begin()->first);
  e.boucle->oublierFd(e.ecoute.numero());
  e.ecoute.fermer();
  unlink(e.cheminEcoute.c_str());
  e.boucle->detruireFenetre(e.fenetre);
}

HoteIpc::Revendication HoteIpc::revendiquer(const std::string& classe, HWND principale,
                                            std::unique_ptr<RevendicationClasse>* out,
                                            std::string* err) {
  if (etat_->classes.count(classe) != 0) {
    if (err != nullptr) *err = classe + plat::chaine(" est déjà revendiquée par ce processus"_w);
    return Revendication::Erreur;
  }
  Fd verrou;
  switch (ipc::revendiquer(classe, &verrou, err)) {
    case ipc::Revendication::DejaLancee:
      return Revendication::DejaLancee;
    case ipc::Revendication::Erreur:
      return Revendication::Erreur;
    case ipc::Revendication::Gagnee:
      break;
  }
  etat_->classes[classe].verrou = std::move(verrou);
  std::unique_ptr<RevendicationClasse> c(new RevendicationClasse());
  c->classe_ = classe;
  c->etat_ = etat_;
  if (principale != 0 && !c->publier(principale, err))
    return Revendication::Erreur;  // c releases the lock
  *out = std::move(c);
  return Revendication::Gagnee;
}

void HoteIpc::fixerDelaiEnvoi(int ms) {
  etat_->delaiEnvoiMs->store(ms < 1 ? 1 : ms);
}

HWND HoteIpc::fenetre() const {
  return etat_->fenetre;
}

// ---- Free functions ---------------------------------------------------------------

HWND trouverFenetre(const std::string& classe, int delaiMs, std::string* err) {
  HWND h = 0;
  if (ipc::rechercher(classe, delaiMs, &h, err) != ipc::Statut::Ok) return 0;
  return h;
}

namespace {

// The frame for a message to another process; false for a payload that
// cannot travel.
bool preparerTrame(ipc::Genre genre, HWND h, uint32_t msg, WPARAM w, LPARAM l, const Charge* c,
                   Trame* t, std::string* err) {
  if (h > 0 && pidDeHwnd(h) == getpid()) {
    if (err != nullptr) *err = "fenêtre de ce processus : passer par la boucle"_w;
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
    if (err != nullptr) *err = "un message qui porte une adresse ne peut pas être posté"_w;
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
      if (err != nullptr) *err = "WM_COPYDATA sans données"_w;
      return false;
    }
    if (cds->cbData > 0) {
      t->charge.octets.assign(static_cast<const char*>(cds->lpData), cds->cbData);
    }
  }
  return true;
}

}  // namespace

bool envoyerDistant(HWND h, uint32_t msg, WPARAM w, LPARAM l, const Charge* charge, int delaiMs,
                    LRESULT* resultat, std::string* err) {
  Trame t;
  if (!preparerTrame(ipc::Genre::Envoi, h, msg, w, l, charge, &t, err)) return false;
  LRESULT r = 0;
  if (ipc::transmettre(t, delaiMs, &r, err) != ipc::Statut::Ok) return false;
  if (resultat != nullptr) *resultat = r;
  return true;
}

bool posterDistant(HWND h, uint32_t msg, WPARAM w, LPARAM l, const Charge* charge,
                   std::string* err) {
  Trame t;
  if (!preparerTrame(ipc::Genre::Poste, h, msg, w, l, charge, &t, err)) return false;
  return ipc::transmettre(t, ipc::kDelaiEnvoiDefautMs, nullptr, err) == ipc::Statut::Ok;
}

}  // namespace plat
