// serveur_http.cc - libmicrohttpd, loaded on first use, on the message loop.
#include "platform/serveur_http.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/bibliotheque_dynamique.h"

namespace plat {

namespace {

// The entry points used here.
struct FonctionsMhd {
  decltype(&::MHD_start_daemon) demarrer;
  decltype(&::MHD_stop_daemon) arreter;
  decltype(&::MHD_quiesce_daemon) suspendreEcoute;
  decltype(&::MHD_run) executer;
  decltype(&::MHD_get_timeout) delai;
  decltype(&::MHD_get_daemon_info) infoDemon;
  decltype(&::MHD_get_connection_info) infoConnexion;
  decltype(&::MHD_get_connection_values) valeurs;
  decltype(&::MHD_create_response_from_buffer) creerReponse;
  decltype(&::MHD_add_response_header) ajouterEntete;
  decltype(&::MHD_queue_response) envoyerReponse;
  decltype(&::MHD_destroy_response) detruireReponse;
  decltype(&::MHD_suspend_connection) suspendre;
  decltype(&::MHD_resume_connection) reprendre;
};

// Binds each entry point in turn; the && chain stops at the first symbol lier fails to bind, so a
// false result leaves the later pointers unset and the table must not be used.
bool LierMhd(const Bibliotheque& b, FonctionsMhd* f, std::string* err) {
  return lier(b, "MHD_start_daemon", &f->demarrer, err) &&
         lier(b, "MHD_stop_daemon", &f->arreter, err) &&
         lier(b, "MHD_quiesce_daemon", &f->suspendreEcoute, err) &&
         lier(b, "MHD_run", &f->executer, err) && lier(b, "MHD_get_timeout", &f->delai, err) &&
         lier(b, "MHD_get_daemon_info", &f->infoDemon, err) &&
         lier(b, "MHD_get_connection_info", &f->infoConnexion, err) &&
         lier(b, "MHD_get_connection_values", &f->valeurs, err) &&
         lier(b, "MHD_create_response_from_buffer", &f->creerReponse, err) &&
         lier(b, "MHD_add_response_header", &f->ajouterEntete, err) &&
         lier(b, "MHD_queue_response", &f->envoyerReponse, err) &&
         lier(b, "MHD_destroy_response", &f->detruireReponse, err) &&
         lier(b, "MHD_suspend_connection", &f->suspendre, err) &&
         lier(b, "MHD_resume_connection", &f->reprendre, err);
}

// A function-local static, built on the first call and shared by every server;
// fixerNomBibliothequeHttp changes the file name it will load, and table() hands out the bound
// entry points.
BibliothequeParesseuse<FonctionsMhd>& Mhd() {
  static BibliothequeParesseuse<FonctionsMhd> b("libmicrohttpd.so.12", "libmicrohttpd12", LierMhd);
  return b;
}

// Timer id armed by programmer() and matched with WM_TIMER in the server window's procedure.
constexpr uint32_t kMinuterieHttp = 1;
// wParam of the server's own message when it asks for another run.
constexpr WPARAM kRelance = ~WPARAM{0};
// A body past the limit is read and dropped so that the 413 can be sent;
// past this many times the limit the connection is cut instead.
constexpr std::size_t kFacteurDrainage = 4;

// Only IPv4 peers get text; a null address or any other family gives "", which is then what
// admettre and RequeteHttp::pair see.
std::string Adresse(const sockaddr* a) {
  if (a == nullptr || a->sa_family != AF_INET) return {};
  char texte[INET_ADDRSTRLEN] = {};
  const auto* in = reinterpret_cast<const sockaddr_in*>(a);
  if (::inet_ntop(AF_INET, &in->sin_addr, texte, sizeof texte) == nullptr) return {};
  return texte;
}

}  // namespace

// Linear search in arrival order, comparing byte by byte with tolower, so "content-length" matches
// "Content-Length"; when a name appears twice, the first value wins.
std::optional<std::string> RequeteHttp::entete(std::string_view nom) const {
  for (const auto& [n, v] : entetes) {
    if (n.size() != nom.size()) continue;
    bool egal = true;
    for (std::size_t i = 0; i < n.size() && egal; ++i)
      egal = std::tolower(static_cast<unsigned char>(n[i])) ==
             std::tolower(static_cast<unsigned char>(nom[i]));
    if (egal) return v;
  }
  return std::nullopt;
}

// One request of one connection, from its request line to its completion.
struct ServeurHttp::Requete {
  ServeurHttp* serveur = nullptr;
  MHD_Connection* connexion = nullptr;
  RequeteHttp r;
  bool teteLue = false;     // the handler saw the head
  bool tropGrand = false;   // the body passed the limit: 413
  std::size_t ignores = 0;  // bytes of a too large body dropped
  bool suspendue = false;
  std::optional<ReponseHttp> differee;  // given while suspended, sent at the resume
  std::function<void()> apresEnvoi;     // of the answer queued
};

// The library's callbacks, with access to the server's private parts.
struct AppelsHttp {
  // Registered as the URI log callback, the library's first call for each request, so it creates
  // the request state here. The pointer it returns comes back as *req in Acces and Terminee, and
  // ids come from prochain_, which only grows.
  static void* Uri(void* cls, const char* uri, MHD_Connection* c) {
    auto* s = static_cast<ServeurHttp*>(cls);
    auto* q = new ServeurHttp::Requete();
    q->serveur = s;
    q->connexion = c;
    q->r.id = s->prochain_++;
    q->r.cible = uri ? uri : "";
    s->requetes_[q->r.id] = q;
    return q;
  }

  // Runs apresEnvoi only when the answer fully left; then it drops the request from requetes_ and
  // frees it, so repondre on its id returns false from then on.
  static void Terminee(void* cls, MHD_Connection*, void** req, MHD_RequestTerminationCode fin) {
    auto* s = static_cast<ServeurHttp*>(cls);
    auto* q = static_cast<ServeurHttp::Requete*>(*req);
    if (q == nullptr) return;
    if (fin == MHD_REQUEST_TERMINATED_COMPLETED_OK && q->apresEnvoi) q->apresEnvoi();
    s->requetes_.erase(q->r.id);
    delete q;
    *req = nullptr;
  }

  // With no filter every peer is accepted; otherwise the filter gets Adresse's text, "" for a
  // non-IPv4 peer.
  static MHD_Result Admettre(void* cls, const sockaddr* a, socklen_t) {
    auto* s = static_cast<ServeurHttp*>(cls);
    if (!s->options_.admettre) return MHD_YES;
    return s->options_.admettre(Adresse(a)) ? MHD_YES : MHD_NO;
  }

  static MHD_Result Entete(void* cls, MHD_ValueKind, const char* cle, const char* valeur) {
    auto* r = static_cast<RequeteHttp*>(cls);
    r->entetes.emplace_back(cle ? cle : "", valeur ? valeur : "");
    return MHD_YES;
  }

  // Keeps apresEnvoi for Terminee. The body is copied into the library's response, so |rep| may
  // die after the call, and the response is released right after queuing. A create failure returns
  // MHD_NO.
  static MHD_Result Envoyer(ServeurHttp::Requete* q, const ReponseHttp& rep) {
    MHD_Connection* c = q->connexion;
    q->apresEnvoi = rep.apresEnvoi;
    const FonctionsMhd* f = Mhd().table();
    MHD_Response* m = f->creerReponse(rep.corps.size(), const_cast<char*>(rep.corps.data()),
                                      MHD_RESPMEM_MUST_COPY);
    if (m == nullptr) return MHD_NO;
    for (const auto& [n, v] : rep.entetes) {
      // A header the library writes itself, or one that could split the head.
      if (n.find_first_of("\r\n:") != std::string::npos ||
          v.find_first_of("\r\n") != std::string::npos)
        continue;
      f->ajouterEntete(m, n.c_str(), v.c_str());
    }
    if (rep.fermer) f->ajouterEntete(m, MHD_HTTP_HEADER_CONNECTION, "close");
    const MHD_Result ok = f->envoyerReponse(c, rep.statut, m);
    f->detruireReponse(m);
    return ok;
  }

  // Plain-text refusal that also closes the connection.
  static ReponseHttp Refus(unsigned statut, std::string texte) {
    ReponseHttp r;
    r.statut = statut;
    r.entetes.emplace_back("Content-Type", "text/plain; charset=UTF-8");
    r.corps = std::move(texte);
    r.fermer = true;
    return r;
  }

  // Called first for the head, then once per body chunk (*taille > 0), then with *taille == 0 once
  // the body is complete, and again after a resume.
  static MHD_Result Acces(void* cls, MHD_Connection* c, const char*, const char* methode,
                          const char*, const char* donnees, size_t* taille, void** req) {
    auto* s = static_cast<ServeurHttp*>(cls);
    auto* q = static_cast<ServeurHttp::Requete*>(*req);
    if (q == nullptr) return MHD_NO;
    const FonctionsMhd* f = Mhd().table();
    if (!q->teteLue) {
      q->teteLue = true;
      q->r.methode = methode ? methode : "";
      f->valeurs(c, MHD_HEADER_KIND, Entete, &q->r);
      const MHD_ConnectionInfo* i = f->infoConnexion(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
      if (i != nullptr) q->r.pair = Adresse(i->client_addr);
      // A body announced too large is refused before it is sent.
      if (auto l = q->r.entete("Content-Length")) {
        char* fin = nullptr;
        const unsigned long long n = std::strtoull(l->c_str(), &fin, 10);
        if (n > s->options_.corpsMax) {
          q->tropGrand = true;
          return Envoyer(q, Refus(413, "Request Entity Too Large"));
        }
      }
      return MHD_YES;
    }
    // Setting *taille to 0 tells the library the chunk was consumed. Once over the limit the kept
    // body is freed and later bytes are only counted. With corpsMax 16 MiB, up to 64 MiB is
    // drained for the 413, and past that MHD_NO cuts the connection.
    if (*taille > 0) {
      if (!q->tropGrand && q->r.corps.size() + *taille > s->options_.corpsMax) {
        q->tropGrand = true;
        q->r.corps = std::string();
      }
      if (q->tropGrand) {
        q->ignores += *taille;
        if (q->ignores > kFacteurDrainage * s->options_.corpsMax) return MHD_NO;
      } else {
        q->r.corps.append(donnees, *taille);
      }
      *taille = 0;
      return MHD_YES;
    }
    // A resumed request: the answer stored by repondre or by the destructor is sent on this call.
    if (q->differee) {
      ReponseHttp rep = std::move(*q->differee);
      q->differee.reset();
      return Envoyer(q, rep);
    }
    // Called again while still waiting: nothing to send yet.
    if (q->suspendue) return MHD_YES;
    if (q->tropGrand) return Envoyer(q, Refus(413, "Request Entity Too Large"));
    ReponseHttp rep;
    // false from the handler means a later repondre(id); the connection is suspended so the
    // library stops calling for it until it is resumed.
    if (s->gestionnaire_(q->r, &rep)) return Envoyer(q, rep);
    q->suspendue = true;
    f->suspendre(c);
    return MHD_YES;
  }
};

void fixerNomBibliothequeHttp(std::string nom) {
  Mhd().fixerNom(std::move(nom));
}

// Order matters: the library loads, the socket is bound through prises() so bind failures carry
// its reasons, and the daemon is given that socket in external epoll mode. A window then receives
// the loop's readiness message and the timer, and the epoll descriptor is watched for it. Each
// early return destroys the half-built server through its destructor.
std::unique_ptr<ServeurHttp> ServeurHttp::demarrer(const OptionsServeurHttp& options,
                                                   Gestionnaire gestionnaire, std::string* err,
                                                   IssueEcoute* issue) {
  if (issue) *issue = IssueEcoute::Echec;
  const FonctionsMhd* f = Mhd().table(err);
  if (f == nullptr) return nullptr;
  std::unique_ptr<ServeurHttp> s(new ServeurHttp());
  s->options_ = options;
  s->gestionnaire_ = std::move(gestionnaire);
  IssueEcoute i = IssueEcoute::Echec;
  s->ecoute_ = prises().ecouter(options.adresse, options.port, &i, err);
  if (issue) *issue = i;
  if (s->ecoute_ < 0) return nullptr;
  s->port_ = prises().portLocal(s->ecoute_);
  MHD_Daemon* d =
      f->demarrer(MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME, 0, AppelsHttp::Admettre, s.get(),
                  AppelsHttp::Acces, s.get(), MHD_OPTION_LISTEN_SOCKET, s->ecoute_,
                  MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<size_t>(options.entetesMax),
                  MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(options.connexionsMax),
                  MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(options.delaiSecondes),
                  MHD_OPTION_NOTIFY_COMPLETED, AppelsHttp::Terminee, s.get(),
                  MHD_OPTION_URI_LOG_CALLBACK, AppelsHttp::Uri, s.get(), MHD_OPTION_END);
  if (d == nullptr) {
    if (err) *err = "libmicrohttpd : MHD_start_daemon";
    return nullptr;  // the destructor closes the socket
  }
  s->demon_ = d;
  const MHD_DaemonInfo* info = f->infoDemon(d, MHD_DAEMON_INFO_EPOLL_FD);
  // The one descriptor the loop watches; readiness on it means the library has work.
  s->epoll_ = info ? info->epoll_fd : -1;
  ServeurHttp* brut = s.get();
  const uint32_t message = options.message;
  s->fenetre_ =
      boucle().creerFenetre([brut, message](HWND, uint32_t msg, WPARAM w, LPARAM) -> LRESULT {
        if (msg == message) {
          if (w == kRelance) brut->relance_ = false;
          brut->executer();
        } else if (msg == WM_TIMER && w == kMinuterieHttp) {
          brut->executer();
        }
        return 0;
      });
  if (s->epoll_ < 0 || s->fenetre_ == 0 ||
      !boucle().surveillerFd(s->epoll_, s->fenetre_, message, FD_READ)) {
    if (err) *err = "Error : WSAAsyncSelect failed on server socket.";
    return nullptr;
  }
  if (issue) *issue = IssueEcoute::Ok;
  // First scheduling: arms the timer or posts a run.
  s->programmer();
  return s;
}

// Suspended requests are resumed with a 503 stored in differee, then the library is run until none
// is left to send.
ServeurHttp::~ServeurHttp() {
  const FonctionsMhd* f = Mhd().table();
  auto* d = static_cast<MHD_Daemon*>(demon_);
  if (d != nullptr && f != nullptr) {
    // The library refuses to stop over suspended requests: each gets its
    // answer first.
    for (auto& [id, q] : requetes_)
      if (q->suspendue) {
        ReponseHttp r;
        r.statut = 503;
        r.corps = "Service Unavailable";
        r.fermer = true;
        q->differee = std::move(r);
        q->suspendue = false;
        f->reprendre(q->connexion);
      }
    // At most 20 runs: a request whose 503 is still unsent after them is cut when the daemon
    // stops.
    for (int n = 0; n < 20; ++n) {
      const bool reste = std::any_of(requetes_.begin(), requetes_.end(),
                                     [](const auto& p) { return p.second->differee.has_value(); });
      if (!reste) break;
      f->executer(d);
    }
    // The watch is dropped before the daemon closes the epoll descriptor.
    if (epoll_ >= 0) boucle().oublierFd(epoll_);
    // Quiescing gives the listening socket back, so it is closed here through prises(). ecoute_ is
    // set to -1 so the later check does not close it twice.
    const MHD_socket e = f->suspendreEcoute(d);
    f->arreter(d);
    if (e >= 0) prises().fermer(e);
    ecoute_ = -1;
  }
  // Frees whatever request state is still held after the stop.
  for (auto& [id, q] : requetes_) delete q;
  requetes_.clear();
  if (ecoute_ >= 0) prises().fermer(ecoute_);
  if (fenetre_ != 0) boucle().detruireFenetre(fenetre_);
}

// Only a suspended request can be answered; an id already answered or one whose client left
// (erased by Terminee) gives false. The answer waits in differee until Acces is called again after
// the resume.
bool ServeurHttp::repondre(uint64_t id, ReponseHttp reponse) {
  auto it = requetes_.find(id);
  if (it == requetes_.end() || !it->second->suspendue) return false;
  Requete* q = it->second;
  q->differee = std::move(reponse);
  q->suspendue = false;
  Mhd().table()->reprendre(q->connexion);
  // The run comes from the loop, never from inside a caller that may itself
  // be inside one.
  if (!relance_) relance_ = boucle().poster(fenetre_, options_.message, kRelance, 0);
  return true;
}

bool ServeurHttp::enAttente(uint64_t id) const {
  auto it = requetes_.find(id);
  return it != requetes_.end() && it->second->suspendue;
}

void ServeurHttp::executer() {
  auto* d = static_cast<MHD_Daemon*>(demon_);
  if (d == nullptr) return;
  Mhd().table()->executer(d);
  programmer();
}

// MHD_get_timeout not giving YES means no time-out is pending, so the timer is stopped. A time-out
// of 0 means work is ready now, so one run is posted unless one already is. Otherwise the timer is
// armed for at most a minute: 90000 ms becomes 60000, and the earlier run only computes the delay
// again.
void ServeurHttp::programmer() {
  auto* d = static_cast<MHD_Daemon*>(demon_);
  MHD_UNSIGNED_LONG_LONG t = 0;
  if (Mhd().table()->delai(d, &t) != MHD_YES) {
    boucle().arreterMinuterie(fenetre_, kMinuterieHttp);
    return;
  }
  if (t == 0) {
    if (!relance_) relance_ = boucle().poster(fenetre_, options_.message, kRelance, 0);
    return;
  }
  boucle().armerMinuterie(fenetre_, kMinuterieHttp,
                          static_cast<uint32_t>(std::min<MHD_UNSIGNED_LONG_LONG>(t, 60000)));
}

}  // namespace plat
