/*
 * Runs a non-blocking TCP command server on the message loop. Readiness of the listening socket
 * and of each connection arrives as a window message, and parFd_ maps the socket to a connection
 * id. Each Connexion holds its own request splitter and output buffer. At most one connection is
 * the client whose requests are interpreted, at most one is the registered reader station, and
 * attente_ names the one owed a deferred answer. When a secret is set, new connections must send
 * it first, and a timer closes those too slow. Id 0 stands for "none" in these three fields.
 */
#include "remote/serveur_tcp.h"

#include <algorithm>
#include <cctype>

#include "logs/journal.h"
#include "logs/trace.h"
#include "platform/horloge.h"
#include "platform/sockets.h"
#include "platform/texte.h"
#include "sesam/apisv.h"
#include "sesam/bibliotheques.h"
#include "sesam/routage.h"

namespace qv {

using namespace plat::litteraux;

namespace {

// Bytes read per readiness message: the loop calls again while more wait.
constexpr std::size_t kLectureMax = 64 * 1024;
// Size of each receive call; sixteen of them reach kLectureMax.
constexpr std::size_t kMorceau = 4096;
// Answers and updates a client leaves unread beyond this are not kept: the
// connection is closed rather than the module's memory filled.
constexpr std::size_t kSortieMax = 256u << 20;

// Compares without stopping at the first difference, so the time taken says
// nothing about how much of a guessed secret was right.
bool EgalConstant(std::string_view a, std::string_view b) {
  // A size mismatch returns at once, and an empty expected value never matches, so an empty secret
  // cannot be given.
  if (a.size() != b.size() || b.empty()) return false;
  unsigned d = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    d |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
  return d == 0;
}

// The timer that closes connections without the secret.
constexpr uint32_t kMinuterieSecret = 1;

// Messages built here name the setting "Serveur_port".
std::string MessageEcoute(plat::IssueEcoute issue, const OptionsServeurTcp& o,
                          const std::string& detail) {
  return MessageEcouteServeur(issue, o.adresse, o.port, "Serveur_port", detail);
}

}  // namespace

// The text depends on the issue; any other failure gives the generic text followed by |detail|.
std::string MessageEcouteServeur(plat::IssueEcoute issue, std::string_view adresseVue,
                                 uint16_t port, std::string_view reglage,
                                 const std::string& detail) {
  const std::string adresse(adresseVue);
  const std::string ou = adresse + ":" + std::to_string(port);
  switch (issue) {
    case plat::IssueEcoute::PortPrivilegie:
      return "Error : could not bind server socket. Le port " + std::to_string(port) +
             plat::chaine(" est réservé aux programmes privilégiés sur ce système ("_w) + ou +
             plat::chaine(") : choisissez un autre port avec le réglage "_w) +
             std::string(reglage) +
             plat::chaine(
                 ", ou abaissez "_w
                 "le premier port non privilégié du système "_w
                 "(sysctl net.ipv4.ip_unprivileged_port_start, actuellement "_w) +
             std::to_string(plat::premierPortNonPrivilegie()) + ").";
    case plat::IssueEcoute::PortOccupe:
      return "Error : could not bind server socket. " + ou +
             plat::chaine(" est déjà utilisé par un autre programme (réglage "_w) +
             std::string(reglage) + ").";
    case plat::IssueEcoute::AdresseInvalide:
      return "Error : could not bind server socket. " +
             plat::chaine("Adresse d'écoute invalide : "_w) + adresse;
    default:
      return "Error : could not create server socket. " + detail;
  }
}

std::string AdresseEcoute(std::string_view reglage, std::string* note) {
  std::string a(reglage);
  a.erase(0, a.find_first_not_of(" \t"));
  a.erase(a.find_last_not_of(" \t") + 1);
  std::string minuscules = a;
  for (char& c : minuscules) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string raison;
  if (a.empty())
    raison = "vide";
  else if (minuscules == "localhost")
    raison = "localhost";
  else if (minuscules == "::1" || minuscules == "[::1]")
    raison = plat::chaine("::1, le serveur n'écoute qu'en IPv4"_w);
  if (note) note->clear();
  if (raison.empty()) return a;
  if (note)
    *note = plat::chaine("Serveur_adresse ("_w) + raison +
            plat::chaine(") : écoute sur la boucle locale 127.0.0.1"_w);
  return "127.0.0.1";
}

std::unique_ptr<ServeurTcp> ServeurTcp::demarrer(const OptionsServeurTcp& optionsDonnees,
                                                 Interprete interprete, std::string* err) {
  // The address is normalised again here, so the loopback test below sees the same value the
  // listener binds.
  OptionsServeurTcp options = optionsDonnees;
  options.adresse = AdresseEcoute(options.adresse, nullptr);
  // Another address than the loopback is served only to the peers listed.
  if (!plat::adresseBoucleLocale(options.adresse) && options.pairsAdmis.empty()) {
    if (err)
      *err = plat::chaine("Error : could not bind server socket. L'écoute sur "_w) +
             options.adresse +
             plat::chaine(" demande la liste des adresses admises (Serveur_pairs)."_w);
    return nullptr;
  }
  std::unique_ptr<ServeurTcp> s(new ServeurTcp());
  s->options_ = options;
  s->interprete_ = std::move(interprete);
  plat::IssueEcoute issue = plat::IssueEcoute::Echec;
  std::string detail;
  s->ecoute_ = plat::prises().ecouter(options.adresse, options.port, &issue, &detail);
  if (s->ecoute_ < 0) {
    if (err) *err = MessageEcoute(issue, options, detail);
    return nullptr;
  }
  s->port_ = plat::prises().portLocal(s->ecoute_);
  // The window callback holds a raw pointer to the server. The destructor destroys that window,
  // which ties the callbacks to the object's lifetime.
  ServeurTcp* brut = s.get();
  const uint32_t message = options.message;
  s->fenetre_ = plat::boucle().creerFenetre(
      [brut, message](plat::HWND, uint32_t msg, plat::WPARAM w, plat::LPARAM l) -> plat::LRESULT {
        if (msg == message) brut->surEvenement(static_cast<int>(w), static_cast<unsigned>(l));
        if (msg == plat::WM_TIMER && w == kMinuterieSecret) brut->surMinuterie();
        return 0;
      });
  if (s->fenetre_ == 0 ||
      !plat::boucle().surveillerFd(s->ecoute_, s->fenetre_, message, plat::FD_READ)) {
    if (err) *err = "Error : WSAAsyncSelect failed on server socket.";
    return nullptr;  // the destructor closes what was opened
  }
  return s;
}

// fermer erases the entry it closes, so the loop takes begin() again each time; the empty reason
// keeps these closings out of the trace.
ServeurTcp::~ServeurTcp() {
  while (!connexions_.empty()) fermer(connexions_.begin()->first, {});
  if (ecoute_ >= 0) {
    plat::boucle().oublierFd(ecoute_);
    plat::prises().fermer(ecoute_);
  }
  if (fenetre_ != 0) plat::boucle().detruireFenetre(fenetre_);
}

// Writing comes before reading so pending answers go out first. ecrire can close the connection,
// hence the second lookup before lire.
void ServeurTcp::surEvenement(int fd, unsigned evenements) {
  if (fd == ecoute_) {
    accepter();
    return;
  }
  auto it = parFd_.find(fd);
  if (it == parFd_.end()) return;  // a message queued for a socket closed since
  const uint64_t id = it->second;
  if ((evenements & plat::FD_WRITE) != 0) ecrire(id);
  if (connexions_.count(id) != 0 && (evenements & (plat::FD_READ | plat::FD_CLOSE)) != 0) lire(id);
}

// Accepts until the call fails; an empty error means nothing more is pending. A loopback listener
// admits only loopback peers, and any other listener admits only the addresses listed in
// pairsAdmis.
void ServeurTcp::accepter() {
  for (;;) {
    std::string pair, err;
    int fd = plat::prises().accepter(ecoute_, &pair, &err);
    if (fd < 0) {
      if (!err.empty()) Tracer("\nError : " + err);
      return;
    }
    Tracer("\nConnection has arrived!\n");
    const bool admis = plat::adresseBoucleLocale(options_.adresse)
                           ? plat::adresseBoucleLocale(pair)
                           : std::find(options_.pairsAdmis.begin(), options_.pairsAdmis.end(),
                                       pair) != options_.pairsAdmis.end();
    // When full, an admitted newcomer evicts the first connection in map order that has not given
    // the secret. When every connection has given it, the newcomer is refused below.
    if (admis && connexions_.size() >= options_.connexionsMax) {
      // The oldest connection still without the secret makes room.
      for (auto& [autre, x] : connexions_)
        if (!x.authentifie) {
          fermer(autre, "\nError : connection without secret : closed.\n");
          break;
        }
    }
    if (!admis || connexions_.size() >= options_.connexionsMax) {
      Tracer(plat::chaine("\nConnexion refusée : "_w) + pair + "\n");
      Journaliser('@', plat::chaine("Connexion TCP refusée"_w), pair);
      plat::prises().fermer(fd);
      continue;
    }
    // Ids come from a counter that only grows, so a queued message for a closed connection cannot
    // reach a newer one by id.
    const uint64_t id = prochain_++;
    // A new connection gets the smaller request cap meant for non-clients; devenirClient and
    // choisirClient raise it to requeteMax.
    Connexion c(options_.requeteHorsClientMax);
    c.fd = fd;
    c.pair = pair;
    c.authentifie = options_.secret.empty();
    c.arrivee = plat::horloge().tic();
    connexions_.emplace(id, std::move(c));
    parFd_[fd] = id;
    if (options_.secret.empty()) {
      devenirClient(id);
    } else if (!minuterie_) {
      // Never restarted by a newcomer, so a stream of them cannot hold it off.
      const int periode = std::max(10, options_.delaiSecretMs / 4);
      minuterie_ =
          plat::boucle().armerMinuterie(fenetre_, kMinuterieSecret, static_cast<uint32_t>(periode));
    }
    surveiller(id);
  }
}

// A connection that may be served: with auto-disconnection it replaces the
// client, otherwise it takes a free slot or waits.
void ServeurTcp::devenirClient(uint64_t id) {
  // Only an authenticated connection that is not a station can be served, and only if the slot is
  // free.
  auto it = connexions_.find(id);
  if (it == connexions_.end() || !it->second.authentifie || it->second.lecteur) return;
  // Closing the old client runs choisirClient, which may already fill the slot with an
  // authenticated connection, possibly this one. The check below then returns without the
  // CONNECTED trace.
  if (options_.autoDeconnexion && client_ != 0 && client_ != id) {
    Tracer("\nError : previous socket in use : closed.\n");
    fermer(client_, {});
  }
  if (client_ != 0) return;
  client_ = id;
  it->second.decoupeur.fixerMax(options_.requeteMax);
  Tracer("\nCONNECTED to " + it->second.pair);
  Journaliser('@', "Connected", it->second.pair);
}

// The next waiting connection that gave the secret becomes the client.
void ServeurTcp::choisirClient() {
  // The first eligible connection in map order wins; with none, client_ stays 0.
  client_ = 0;
  for (auto& [autre, c] : connexions_) {
    if (c.lecteur || !c.authentifie) continue;
    client_ = autre;
    c.decoupeur.fixerMax(options_.requeteMax);
    break;
  }
}

void ServeurTcp::surMinuterie() {
  const uint32_t maintenant = plat::horloge().tic();
  std::vector<uint64_t> expirees;
  bool attente = false;
  // Expired ids are only collected here and closed in the next loop, because fermer erases from
  // connexions_ while it is being walked.
  for (auto& [id, c] : connexions_) {
    if (c.authentifie) continue;
    // The unsigned subtraction survives a tick counter that wraps: arrival 4294967000 and now 296
    // give an elapsed time of 592 ms.
    if (static_cast<int64_t>(maintenant - c.arrivee) >= options_.delaiSecretMs)
      expirees.push_back(id);
    else
      attente = true;
  }
  for (uint64_t id : expirees) {
    Journaliser('@', plat::chaine("Connexion TCP sans secret fermée"_w), connexions_.at(id).pair);
    fermer(id, "\nError : no secret in time : closed.\n");
  }
  // The timer stops once no connection is waiting for its secret; accepter arms it again for the
  // next one.
  if (!attente) {
    plat::boucle().arreterMinuterie(fenetre_, kMinuterieSecret);
    minuterie_ = false;
  }
}

std::size_t ServeurTcp::memoireConnexions() const {
  std::size_t n = 0;
  // An estimate: the fixed size plus each buffer's capacity, not its length.
  for (const auto& [id, c] : connexions_)
    n += sizeof(c) + c.decoupeur.memoire() + c.sortie.capacity() + c.pair.capacity();
  return n;
}

void ServeurTcp::surveiller(uint64_t id) {
  auto it = connexions_.find(id);
  if (it == connexions_.end()) return;
  const Connexion& c = it->second;
  // Write readiness is asked for only while output is pending; otherwise a writable socket would
  // raise messages for nothing.
  plat::boucle().surveillerFd(c.fd, fenetre_, options_.message,
                              plat::FD_READ | (c.sortie.empty() ? 0u : plat::FD_WRITE));
}

void ServeurTcp::lire(uint64_t id) {
  std::string recu;
  std::string err;
  plat::IssueEchange issue = plat::IssueEchange::Ok;
  // At most kLectureMax bytes per message; what is left comes with the next readiness message.
  while (recu.size() < kLectureMax) {
    auto it = connexions_.find(id);
    issue = plat::prises().recevoir(it->second.fd, kMorceau, &recu, &err);
    if (issue != plat::IssueEchange::Ok) break;
  }
  auto it = connexions_.find(id);
  if (!recu.empty()) {
    std::vector<ElementTrame> elements;
    it->second.decoupeur.ajouter(recu, &elements);
    for (const ElementTrame& e : elements) {
      // A request can close its own connection, so each further request checks that the connection
      // still exists.
      if (connexions_.count(id) == 0) return;
      traiter(id, e);
    }
  }
  if (connexions_.count(id) == 0) return;
  // Requests received together with the end of the stream are handled before the connection is
  // closed.
  if (issue == plat::IssueEchange::Fin) {
    fermer(id, "\nClient closed the connection.\n");
  } else if (issue == plat::IssueEchange::Erreur) {
    // The answer may never arrive: the socket is closed at once.
    fermer(id, plat::chaine("\nKO/Erreur de réception : "_w) + err + "\n");
  }
}

void ServeurTcp::traiter(uint64_t id, const ElementTrame& e) {
  Connexion& c = connexions_.at(id);
  // The cap quoted is the one for this connection's role: requeteMax for the client,
  // requeteHorsClientMax for the others.
  if (e.genre == ElementTrame::TropLongue) {
    envoyerA(id, ReponseKo(plat::chaine("Requête trop longue (plus de "_w) +
                           std::to_string(id == client_ ? options_.requeteMax
                                                        : options_.requeteHorsClientMax) +
                           " octets)"));
    return;
  }
  if (c.lecteur) {
    // The station speaks only when asked, inside an exchange.
    Tracer("\nData refused!\n");
    return;
  }
  // An authenticated connection that is not the client may only register as a station. A
  // connection without the secret goes on to the secret check.
  if (id != client_ && c.authentifie) {
    // A reader station registers beside the client (after its secret).
    const RequeteAnalysee r = AnalyserRequeteTcp(e.requete);
    if (!r.syntaxe || r.mot != kMotLecteur) {
      envoyerA(id, ReponseKo(plat::chaine("Serveur occupé"_w)));
      Tracer("\nData refused!\n");
      return;
    }
  }
  if (!c.authentifie) {
    const RequeteAnalysee r = AnalyserRequeteTcp(e.requete);
    // The secret is checked only in a SECRET request; any other request before it is refused and
    // journaled, and the connection stays open until the timer.
    if (r.syntaxe && r.mot == kMotSecret && EgalConstant(r.reste, options_.secret)) {
      c.authentifie = true;
      envoyerA(id, ReponseOk());
      devenirClient(id);
    } else {
      Journaliser('@', plat::chaine("Requête TCP sans secret refusée"_w), c.pair);
      envoyerA(id, ReponseKo("Secret requis"));
    }
    return;
  }
  ReponseTcp r = interprete_(e.requete);
  // The interpreter can close this connection, so the entry is looked up again before it is used.
  if (connexions_.count(id) == 0) return;
  if (!r.lecteur.empty()) {
    enregistrerLecteur(id, std::move(r.lecteur));
    return;
  }
  // A READER the settings refuse, from beside the client: its refusal only.
  if (id != client_) {
    if (!r.trame.empty()) envoyerA(id, r.trame);
    return;
  }
  // attente_ names the client whose answer comes later, through repondreAttente.
  if (r.attente) attente_ = id;
  if (!r.trame.empty()) envoyerA(id, r.trame);
}

void ServeurTcp::envoyerA(uint64_t id, std::string_view trame) {
  auto it = connexions_.find(id);
  if (it == connexions_.end()) return;
  const bool vide = it->second.sortie.empty();
  // Only the client may leave up to kSortieMax unread; other connections get sortieHorsClientMax.
  // A frame that would pass the cap closes the connection.
  const std::size_t max = id == client_ ? kSortieMax : options_.sortieHorsClientMax;
  if (it->second.sortie.size() + trame.size() > max) {
    fermer(id, "\nError : client does not read its answers : closed.\n");
    return;
  }
  it->second.sortie.append(trame);
  // Sending starts at once only when the buffer was empty; otherwise the pending write-readiness
  // message drains it.
  if (vide) ecrire(id);
}

void ServeurTcp::ecrire(uint64_t id) {
  auto it = connexions_.find(id);
  if (it == connexions_.end()) return;
  Connexion& c = it->second;
  std::string err;
  while (!c.sortie.empty()) {
    std::size_t n = 0;
    plat::IssueEchange issue = plat::prises().emettre(c.fd, c.sortie, &n, &err);
    if (issue == plat::IssueEchange::Erreur) {
      fermer(id, "\nError : " + err + "\n");
      return;
    }
    // A partial send removes only the bytes sent: 1000 bytes pending with 600 sent leaves 400 for
    // the next write-readiness message.
    if (issue == plat::IssueEchange::Attente || n == 0) break;
    c.sortie.erase(0, n);
  }
  surveiller(id);
}

void ServeurTcp::repondreAttente(std::string_view trame) {
  const uint64_t id = attente_;
  // attente_ is cleared before the send, so a second call sends nothing; if that connection is
  // gone, envoyerA ignores the frame.
  attente_ = 0;
  if (id != 0) envoyerA(id, trame);
}

bool ServeurTcp::pousser(std::string_view trame) {
  // False without a client, and the frame is then dropped.
  if (client_ == 0) return false;
  envoyerA(client_, trame);
  return true;
}

void ServeurTcp::fermer(uint64_t id, std::string_view raison) {
  auto it = connexions_.find(id);
  if (it == connexions_.end()) return;
  if (!raison.empty()) Tracer(raison);
  // The socket leaves the loop before it is closed, and its parFd_ entry goes too, so messages
  // still queued for it are ignored by surEvenement.
  plat::boucle().oublierFd(it->second.fd);
  plat::prises().fermer(it->second.fd);
  parFd_.erase(it->second.fd);
  connexions_.erase(it);
  if (lecteur_ == id) {
    lecteur_ = 0;
    Tracer("\nReader " + nomLecteur_ + " : connexion closed.\n");
  }
  // Losing the client hands its slot to the next authenticated connection.
  if (client_ == id) choisirClient();
}

void ServeurTcp::enregistrerLecteur(uint64_t id, std::string nom) {
  // One station at a time: a newer registration replaces the older one.
  if (lecteur_ != 0 && lecteur_ != id)
    fermer(lecteur_, "\nError : previous reader in use : closed.\n");
  Connexion& c = connexions_.at(id);
  c.lecteur = true;
  lecteur_ = id;
  nomLecteur_ = std::move(nom);
  Tracer("\nReader " + nomLecteur_ + " registered from " + c.pair + "\n");
  Journaliser('@', "Reader", nomLecteur_);
  // A station is never the waiting client or the client, so both roles are taken off it here.
  if (attente_ == id) attente_ = 0;
  if (client_ == id) choisirClient();
}

// Exchanges one frame with the station synchronously. Success returns 0 and puts the socket back
// under the loop. On failure the station is closed: a timeout returns kCodeBibliothequeAbsente,
// any other failure kCodeDistantIndisponible, and the reply is always left empty.
uint16_t ServeurTcp::echangerLecteur(std::string_view trame, std::string* reponse, int delaiMs) {
  reponse->clear();
  auto it = connexions_.find(lecteur_);
  if (lecteur_ == 0 || it == connexions_.end()) {
    Tracer("\nConnexion reader KO sur " + nomLecteur_);
    return kCodeDistantIndisponible;
  }
  const uint64_t id = lecteur_;
  const int fd = it->second.fd;
  Tracer("\nConnexion reader OK sur " + nomLecteur_);
  // The socket leaves the loop for the exchange, which reads it itself.
  plat::boucle().oublierFd(fd);
  std::string err;
  const IssueApisv issue =
      EchangerApisv(fd, trame, delaiMs, delaiMs, DelaiTotalApisv(), {}, reponse, &err);
  if (issue == IssueApisv::Ok) {
    surveiller(id);
    Tracer("\nWSAAsyncSelect successfull on server socket.\n");
    return 0;
  }
  reponse->clear();
  fermer(id, issue == IssueApisv::Delai ? "\nError : reader did not answer : closed.\n"
                                        : "\nError : reader connection lost : " + err + "\n");
  return issue == IssueApisv::Delai ? kCodeBibliothequeAbsente : kCodeDistantIndisponible;
}

}  // namespace qv
