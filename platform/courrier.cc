// courrier.cc - SMTP and POP3 through libcurl.
#include "platform/courrier.h"

#include <curl/curl.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace plat {

namespace {

// Largest message read from a mailbox; a bigger one ends the session.
constexpr std::size_t kMessageMax = 64u << 20;

void Initialiser() {
  static std::once_flag fait;
  std::call_once(fait, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Owner of one easy handle.
struct Session {
  CURL* c = nullptr;
  char erreur[CURL_ERROR_SIZE] = {};
  Session() {
    Initialiser();
    c = curl_easy_init();
  }
  ~Session() {
    if (c) curl_easy_cleanup(c);  // sends QUIT: the POP3 deletions take effect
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
  curl_easy_setopt(s.c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(s.c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(s.c, CURLOPT_ERRORBUFFER, s.erreur);
  curl_easy_setopt(s.c, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::max(1, c.delaiConnexionMs)));
  // No byte for delaiMs: the exchange fails.
  curl_easy_setopt(s.c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(s.c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::max(1, c.delaiMs / 1000)));
  curl_easy_setopt(s.c, CURLOPT_USE_SSL,
                   c.tls ? static_cast<long>(CURLUSESSL_ALL) : static_cast<long>(CURLUSESSL_NONE));
  if (!c.identifiant.empty()) {
    curl_easy_setopt(s.c, CURLOPT_USERNAME, c.identifiant.c_str());
    curl_easy_setopt(s.c, CURLOPT_PASSWORD, c.motDePasse.c_str());
  }
}

void Echec(Session& s, CURLcode rc, ErreurCourrier* err) {
  if (!err) return;
  long code = 0;
  curl_easy_getinfo(s.c, CURLINFO_RESPONSE_CODE, &code);
  err->code = static_cast<int>(code);
  err->connexion = rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST ||
                   (rc == CURLE_OPERATION_TIMEDOUT && code == 0 && s.erreur[0] &&
                    std::strstr(s.erreur, "onnect") != nullptr);
  err->delai = rc == CURLE_OPERATION_TIMEDOUT;
  err->texte = s.erreur[0] ? s.erreur : curl_easy_strerror(rc);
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
    if (err) err->texte = "libcurl";
    return false;
  }
  Commun(s, compte, Url(compte, "smtp", "smtps", 465));
  const std::string de = "<" + std::string(expediteur) + ">";
  curl_easy_setopt(s.c, CURLOPT_MAIL_FROM, de.c_str());
  curl_slist* liste = nullptr;
  for (const std::string& d : destinataires)
    liste = curl_slist_append(liste, ("<" + d + ">").c_str());
  curl_easy_setopt(s.c, CURLOPT_MAIL_RCPT, liste);
  Lecture l{message};
  curl_easy_setopt(s.c, CURLOPT_READFUNCTION, Lire);
  curl_easy_setopt(s.c, CURLOPT_READDATA, &l);
  curl_easy_setopt(s.c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(s.c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
  const CURLcode rc = curl_easy_perform(s.c);
  curl_slist_free_all(liste);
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
    if (err) err->texte = "libcurl";
    return false;
  }
  const std::string base = Url(compte, "pop3", "pop3s", 995);
  Commun(s, compte, base);
  std::string liste;
  curl_easy_setopt(s.c, CURLOPT_WRITEFUNCTION, Ecrire);
  curl_easy_setopt(s.c, CURLOPT_WRITEDATA, &liste);
  CURLcode rc = curl_easy_perform(s.c);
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
    curl_easy_setopt(s.c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(s.c, CURLOPT_WRITEDATA, &message);
    rc = curl_easy_perform(s.c);
    if (rc != CURLE_OK) {
      Echec(s, rc, err);
      return false;
    }
    if (!garder(message)) continue;
    curl_easy_setopt(s.c, CURLOPT_CUSTOMREQUEST, "DELE");
    curl_easy_setopt(s.c, CURLOPT_NOBODY, 1L);
    rc = curl_easy_perform(s.c);
    curl_easy_setopt(s.c, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(s.c, CURLOPT_NOBODY, 0L);
    if (rc != CURLE_OK) {
      Echec(s, rc, err);
      return false;
    }
    if (lus) ++*lus;
  }
  return true;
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
