// courrier.cc - SMTP and POP3 through libcurl, loaded on first use.
#include "platform/courrier.h"

#include <curl/curl.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/bibliotheque_dynamique.h"

namespace plat {

namespace {

// Largest message read from a mailbox; a bigger one ends the session.
constexpr std::size_t kMessageMax = 64u << 20;

// The libcurl entry points used here. (Named apart from the library's: its
// header wraps curl_easy_setopt and curl_easy_getinfo in checking macros.)
struct FonctionsCurl {
  decltype(&::curl_global_init) globalInit;
  decltype(&::curl_easy_init) init;
  decltype(&::curl_easy_cleanup) cleanup;
  decltype(&::curl_easy_setopt) setopt;
  decltype(&::curl_easy_getinfo) getinfo;
  decltype(&::curl_easy_perform) perform;
  decltype(&::curl_easy_strerror) strerror;
  decltype(&::curl_slist_append) slistAppend;
  decltype(&::curl_slist_free_all) slistFreeAll;
};

// Binds the table and initialises the library, once, before any handle.
bool LierCurl(const Bibliotheque& b, FonctionsCurl* f, std::string* err) {
  if (!(lier(b, "curl_global_init", &f->globalInit, err) &&
        lier(b, "curl_easy_init", &f->init, err) &&
        lier(b, "curl_easy_cleanup", &f->cleanup, err) &&
        lier(b, "curl_easy_setopt", &f->setopt, err) &&
        lier(b, "curl_easy_getinfo", &f->getinfo, err) &&
        lier(b, "curl_easy_perform", &f->perform, err) &&
        lier(b, "curl_easy_strerror", &f->strerror, err) &&
        lier(b, "curl_slist_append", &f->slistAppend, err) &&
        lier(b, "curl_slist_free_all", &f->slistFreeAll, err)))
    return false;
  if (f->globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    if (err) *err = "curl_global_init";
    return false;
  }
  return true;
}

BibliothequeParesseuse<FonctionsCurl>& Curl() {
  static BibliothequeParesseuse<FonctionsCurl> b("libcurl.so.4", "libcurl4", LierCurl);
  return b;
}

// Owner of one easy handle; c is null when the library or a handle could not
// be had (*texte says which).
struct Session {
  const FonctionsCurl* f = nullptr;
  CURL* c = nullptr;
  char erreur[CURL_ERROR_SIZE] = {};
  std::string texte;
  Session() {
    f = Curl().table(&texte);
    if (f) c = f->init();
    if (f && !c) texte = "libcurl : curl_easy_init";
  }
  ~Session() {
    if (c) f->cleanup(c);  // sends QUIT: the POP3 deletions take effect
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
};

std::string Url(const CompteCourrier& c, const char* clair, const char* chiffre, int implicite) {
  const bool tlsDirect = c.tls && c.port == implicite;
  std::string hote = c.serveur;
  if (hote.find(':') != std::string::npos) hote = "[" + hote + "]";
  std::string u = std::string(tlsDirect ? chiffre : clair) + "://" + hote;
  if (c.port > 0) u += ":" + std::to_string(c.port);
  return u + "/";
}

void Commun(Session& s, const CompteCourrier& c, const std::string& url) {
  s.f->setopt(s.c, CURLOPT_URL, url.c_str());
  s.f->setopt(s.c, CURLOPT_NOSIGNAL, 1L);
  s.f->setopt(s.c, CURLOPT_ERRORBUFFER, s.erreur);
  s.f->setopt(s.c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max(1, c.delaiConnexionMs)));
  // No byte for delaiMs: the exchange fails.
  s.f->setopt(s.c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  s.f->setopt(s.c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::max(1, c.delaiMs / 1000)));
  s.f->setopt(s.c, CURLOPT_USE_SSL,
              c.tls ? static_cast<long>(CURLUSESSL_ALL) : static_cast<long>(CURLUSESSL_NONE));
  if (!c.identifiant.empty()) {
    s.f->setopt(s.c, CURLOPT_USERNAME, c.identifiant.c_str());
    s.f->setopt(s.c, CURLOPT_PASSWORD, c.motDePasse.c_str());
  }
}

void Echec(Session& s, CURLcode rc, ErreurCourrier* err) {
  if (!err) return;
  long code = 0;
  s.f->getinfo(s.c, CURLINFO_RESPONSE_CODE, &code);
  err->code = static_cast<int>(code);
  err->connexion = rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST ||
                   (rc == CURLE_OPERATION_TIMEDOUT && code == 0 && s.erreur[0] &&
                    std::strstr(s.erreur, "onnect") != nullptr);
  err->delai = rc == CURLE_OPERATION_TIMEDOUT;
  err->chiffrement = rc == CURLE_USE_SSL_FAILED || rc == CURLE_SSL_CONNECT_ERROR ||
                     rc == CURLE_PEER_FAILED_VERIFICATION;
  err->texte = s.erreur[0] ? s.erreur : s.f->strerror(rc);
}

struct Lecture {
  std::string_view reste;
};

size_t Lire(char* tampon, size_t taille, size_t n, void* p) {
  auto* l = static_cast<Lecture*>(p);
  const size_t k = std::min(taille * n, l->reste.size());
  std::memcpy(tampon, l->reste.data(), k);
  l->reste.remove_prefix(k);
  return k;
}

size_t Ecrire(char* donnees, size_t taille, size_t n, void* p) {
  auto* s = static_cast<std::string*>(p);
  if (s->size() + taille * n > kMessageMax) return 0;  // too big: the transfer fails
  s->append(donnees, taille * n);
  return taille * n;
}

}  // namespace

bool envoyerSmtp(const CompteCourrier& compte, std::string_view expediteur,
                 const std::vector<std::string>& destinataires, std::string_view message,
                 ErreurCourrier* err) {
  Session s;
  if (!s.c) {
    if (err) {
      err->bibliotheque = true;
      err->texte = s.texte;
    }
    return false;
  }
  Commun(s, compte, Url(compte, "smtp", "smtps", 465));
  const std::string de = "<" + std::string(expediteur) + ">";
  s.f->setopt(s.c, CURLOPT_MAIL_FROM, de.c_str());
  curl_slist* liste = nullptr;
  for (const std::string& d : destinataires)
    liste = s.f->slistAppend(liste, ("<" + d + ">").c_str());
  s.f->setopt(s.c, CURLOPT_MAIL_RCPT, liste);
  Lecture l{message};
  s.f->setopt(s.c, CURLOPT_READFUNCTION, Lire);
  s.f->setopt(s.c, CURLOPT_READDATA, &l);
  s.f->setopt(s.c, CURLOPT_UPLOAD, 1L);
  s.f->setopt(s.c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
  const CURLcode rc = s.f->perform(s.c);
  s.f->slistFreeAll(liste);
  if (rc != CURLE_OK) {
    Echec(s, rc, err);
    return false;
  }
  return true;
}

bool releverPop3(const CompteCourrier& compte,
                 const std::function<bool(std::string_view message)>& garder, int* lus,
                 ErreurCourrier* err) {
  if (lus) *lus = 0;
  Session s;
  if (!s.c) {
    if (err) {
      err->bibliotheque = true;
      err->texte = s.texte;
    }
    return false;
  }
  const std::string base = Url(compte, "pop3", "pop3s", 995);
  Commun(s, compte, base);
  std::string liste;
  s.f->setopt(s.c, CURLOPT_WRITEFUNCTION, Ecrire);
  s.f->setopt(s.c, CURLOPT_WRITEDATA, &liste);
  CURLcode rc = s.f->perform(s.c);
  if (rc != CURLE_OK) {
    Echec(s, rc, err);
    return false;
  }
  // "n size" per line.
  std::vector<long> numeros;
  std::size_t pos = 0;
  while (pos < liste.size()) {
    std::size_t fin = liste.find('\n', pos);
    if (fin == std::string::npos) fin = liste.size();
    const long n = std::strtol(liste.c_str() + pos, nullptr, 10);
    if (n > 0) numeros.push_back(n);
    pos = fin + 1;
  }
  for (long n : numeros) {
    std::string message;
    const std::string url = base + std::to_string(n);
    s.f->setopt(s.c, CURLOPT_URL, url.c_str());
    s.f->setopt(s.c, CURLOPT_WRITEDATA, &message);
    rc = s.f->perform(s.c);
    if (rc != CURLE_OK) {
      Echec(s, rc, err);
      return false;
    }
    if (!garder(message)) continue;
    s.f->setopt(s.c, CURLOPT_CUSTOMREQUEST, "DELE");
    s.f->setopt(s.c, CURLOPT_NOBODY, 1L);
    rc = s.f->perform(s.c);
    s.f->setopt(s.c, CURLOPT_CUSTOMREQUEST, nullptr);
    s.f->setopt(s.c, CURLOPT_NOBODY, 0L);
    if (rc != CURLE_OK) {
      Echec(s, rc, err);
      return false;
    }
    if (lus) ++*lus;
  }
  return true;
}

void fixerNomLibCurl(std::string nom) {
  Curl().fixerNom(std::move(nom));
}

std::string dateCourrier() {
  const time_t t = ::time(nullptr);
  struct tm tm {};
  ::localtime_r(&t, &tm);
  char b[64];
  // The day and month names are English whatever the locale.
  static const char* const kJours[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMois[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char zone[8];
  ::strftime(zone, sizeof zone, "%z", &tm);
  std::snprintf(b, sizeof b, "%s, %02d %s %04d %02d:%02d:%02d %s", kJours[tm.tm_wday], tm.tm_mday,
                kMois[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, zone);
  return b;
}

}  // namespace plat
