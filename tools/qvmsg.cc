// qvmsg - talks to a running module from scripts, through the client library.
//
//   qvmsg find CLASS [--timeout MS]
//       prints the handle of the running copy of CLASS.
//   qvmsg send TARGET MSG [W [L]] [--text T | --data FILE --dw N] [--timeout MS]
//       TARGET is a decimal handle or a class name; prints the answer.
//   qvmsg post TARGET MSG [W [L]] [--text T | --data FILE --dw N] [--timeout MS]
//   qvmsg listen [--count N] [--timeout MS] [--answer V] [--msg M]
//       opens an endpoint, prints its handle on the first line, then one line
//       per message received:  send|post MSG W L [text T | data DW HEX]
//       (sends are answered V, default 0). Ends after N messages, or when
//       MS milliseconds have passed in all. With --msg, only messages numbered
//       M are printed and counted (the module also mirrors its print record
//       to the endpoint while it works).
//
// Texts on the command line are UTF-8 and travel as Windows-1252; received
// texts are printed back in UTF-8, with "\" and control bytes written \\ and
// \xNN. Numbers accept decimal or 0x hexadecimal. --data - reads standard input.
// Exit status: 0 done, 1 failed (not found, time-out, refused; detail on
// stderr), 2 bad usage.
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/aide_programme.h"
#include "platform/qvclient.h"
#include "platform/texte.h"

namespace {

constexpr int kSortieOk = 0;
constexpr int kSortieEchec = 1;
constexpr int kSortieUsage = 2;

const char kUsage[] =
    "usage: qvmsg find CLASS [--timeout MS]\n"
    "       qvmsg send TARGET MSG [W [L]] [--text T | --data FILE --dw N] [--timeout MS]\n"
    "       qvmsg post TARGET MSG [W [L]] [--text T | --data FILE --dw N] [--timeout MS]\n"
    "       qvmsg listen [--count N] [--timeout MS] [--answer V] [--msg M]\n";

constexpr const char* kAide =
    "Usage: qvmsg find CLASS [--timeout MS]\n"
    "  or:  qvmsg send|post TARGET MSG [W [L]] [--text T | --data FILE --dw N] [--timeout MS]\n"
    "  or:  qvmsg listen [--count N] [--timeout MS] [--answer V] [--msg M]\n"
    "Talk to a running Quorvane module from scripts.\n"
    "It speaks as a calling program does through the client library libquorvane-client.so.\n"
    "\n"
    "  find CLASS        print the handle of the running copy of CLASS (QUORVANE:MAIN\n"
    "                    followed by the instance identifier)\n"
    "  send TARGET MSG   send message MSG (TARGET: a decimal handle or a class name)\n"
    "                    and print the answer; W and L are its parameters\n"
    "  post TARGET MSG   post it, without waiting\n"
    "  listen            open an endpoint, print its handle on the first line, then one\n"
    "                    line per message received: send|post MSG W L [text T | data DW HEX]\n"
    "  --text T          a text payload (UTF-8, sent as Windows-1252)\n"
    "  --data FILE       a WM_COPYDATA payload read from FILE (- for standard input),\n"
    "                    with --dw N its dwData\n"
    "  --timeout MS      how long to wait (listen: in all)\n"
    "  --count N         listen: end after N messages\n"
    "  --answer V        listen: the answer to sends (default 0)\n"
    "  --msg M           listen: print and count only messages numbered M\n"
    "Numbers are decimal or 0x hexadecimal.\n"
    "\n"
    "Exit status:\n"
    "  0  done\n"
    "  1  failed (not found, time-out, refused; detail on standard error)\n"
    "  2  bad usage\n";

constexpr qv::FicheProgramme kFiche{"qvmsg", kAide, kSortieEchec};

int usage(const std::string& raison) {
  std::fprintf(stderr, "qvmsg: %s\n%s", raison.c_str(), kUsage);
  return kSortieUsage;
}

int echec(const char* quoi, int code) {
  std::fprintf(stderr, "qvmsg: %s: %s (%s)\n", quoi, qv_strerror(code),
               plat::cp1252VersUtf8(qv_last_error()).c_str());
  return kSortieEchec;
}

bool entierSigne(const std::string& s, int64_t* out) {
  if (s.empty()) return false;
  char* fin = nullptr;
  errno = 0;
  long long v = std::strtoll(s.c_str(), &fin, 0);
  if (errno != 0 || *fin != '\0') return false;
  *out = v;
  return true;
}

bool entierNonSigne(const std::string& s, uint64_t* out) {
  if (s.empty() || s[0] == '-') return false;
  char* fin = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(s.c_str(), &fin, 0);
  if (errno != 0 || *fin != '\0') return false;
  *out = v;
  return true;
}

bool entierBorne(const std::string& s, int64_t min, int64_t max, int64_t* out) {
  return entierSigne(s, out) && *out >= min && *out <= max;
}

bool lireFichier(const std::string& chemin, std::string* out) {
  if (chemin == "-") {
    out->assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return !std::cin.bad();
  }
  std::ifstream f(chemin, std::ios::binary);
  if (!f) return false;
  std::ostringstream o;
  o << f.rdbuf();
  *out = o.str();
  return !f.bad();
}

// Windows-1252 text -> one printable UTF-8 field.
std::string afficherTexte(const char* p, uint32_t n) {
  std::string echappe;
  for (uint32_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (c == '\\') {
      echappe += "\\\\";
    } else if (c < 0x20 || c == 0x7F) {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02X", c);
      echappe += b;
    } else {
      echappe += static_cast<char>(c);
    }
  }
  return plat::cp1252VersUtf8(echappe);
}

std::string hex(const char* p, uint32_t n) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * static_cast<size_t>(n));
  for (uint32_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// Options common to the commands; which ones a command accepts is checked by it.
struct Options {
  std::vector<std::string> positionnels;
  bool aTexte = false;
  std::string texte;  // Windows-1252
  bool aDonnees = false;
  std::string donnees;
  bool aDw = false;
  uint64_t dw = 0;
  int delaiMs = -1;
  int64_t nombre = -1;
  int64_t reponse = 0;
  int64_t filtre = -1;  // --msg: the one message number listened for; -1: all
};

bool lireOptions(int argc, char** argv, Options* o, std::string* err) {
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    auto valeur = [&](std::string* v) {
      if (i + 1 >= argc) {
        *err = a + " attend une valeur";
        return false;
      }
      *v = argv[++i];
      return true;
    };
    std::string v;
    int64_t n = 0;
    if (a == "--text") {
      if (!valeur(&v)) return false;
      o->aTexte = true;
      o->texte = plat::utf8VersCp1252(v);
    } else if (a == "--data") {
      if (!valeur(&v)) return false;
      if (!lireFichier(v, &o->donnees)) {
        *err = "lecture impossible de " + v;
        return false;
      }
      o->aDonnees = true;
    } else if (a == "--dw") {
      if (!valeur(&v)) return false;
      if (!entierNonSigne(v, &o->dw)) {
        *err = "--dw invalide : " + v;
        return false;
      }
      o->aDw = true;
    } else if (a == "--timeout") {
      if (!valeur(&v)) return false;
      if (!entierBorne(v, 0, 24 * 3600 * 1000, &n)) {
        *err = "--timeout invalide : " + v;
        return false;
      }
      o->delaiMs = static_cast<int>(n);
    } else if (a == "--count") {
      if (!valeur(&v)) return false;
      if (!entierBorne(v, 1, INT64_MAX, &o->nombre)) {
        *err = "--count invalide : " + v;
        return false;
      }
    } else if (a == "--msg") {
      if (!valeur(&v)) return false;
      if (!entierBorne(v, 0, UINT32_MAX, &n)) {
        *err = "--msg invalide : " + v;
        return false;
      }
      o->filtre = n;
    } else if (a == "--answer") {
      if (!valeur(&v)) return false;
      if (!entierSigne(v, &o->reponse)) {
        *err = "--answer invalide : " + v;
        return false;
      }
    } else if (a.size() > 2 && a[0] == '-' && a[1] == '-') {
      *err = "option inconnue " + a;
      return false;
    } else {
      o->positionnels.push_back(a);
    }
  }
  if (o->aTexte && o->aDonnees) {
    *err = "--text et --data s'excluent";
    return false;
  }
  if (o->aDw && !o->aDonnees) {
    *err = "--dw va avec --data";
    return false;
  }
  if (o->aDonnees && o->donnees.size() > QV_MAX_PAYLOAD) {
    *err = "données de plus de " + std::to_string(QV_MAX_PAYLOAD) + " octets";
    return false;
  }
  return true;
}

int trouver(const Options& o) {
  if (o.positionnels.size() != 1) return usage("find attend une classe");
  qv_hwnd h = 0;
  int r = qv_find_window(plat::utf8VersCp1252(o.positionnels[0]).c_str(),
                         o.delaiMs < 0 ? 2000 : o.delaiMs, &h);
  if (r != QV_OK) return echec("find", r);
  std::printf("%d\n", h);
  return kSortieOk;
}

int envoyerOuPoster(bool envoi, const Options& o) {
  const auto& p = o.positionnels;
  if (p.size() < 2 || p.size() > 4) return usage("il faut TARGET MSG [W [L]]");
  int64_t n = 0;
  qv_hwnd cible = 0;
  int delai = o.delaiMs < 0 ? QV_DEFAULT_TIMEOUT_MS : o.delaiMs;
  if (p[0].find_first_not_of("0123456789") == std::string::npos) {
    if (!entierBorne(p[0], 1, INT32_MAX, &n)) return usage("handle invalide : " + p[0]);
    cible = static_cast<qv_hwnd>(n);
  } else {
    int r = qv_find_window(plat::utf8VersCp1252(p[0]).c_str(), delai, &cible);
    if (r != QV_OK) return echec("find", r);
  }
  if (!entierBorne(p[1], 0, UINT32_MAX, &n)) return usage("message invalide : " + p[1]);
  uint32_t msg = static_cast<uint32_t>(n);
  uint64_t w = 0;
  int64_t l = 0;
  if (p.size() >= 3 && !entierNonSigne(p[2], &w)) return usage("W invalide : " + p[2]);
  if (p.size() >= 4 && !entierSigne(p[3], &l)) return usage("L invalide : " + p[3]);
  if (p.size() >= 4 && (o.aTexte || o.aDonnees)) return usage("L et une charge s'excluent");
  int64_t resultat = 0;
  int r;
  const auto taille = static_cast<uint32_t>(o.donnees.size());
  if (envoi) {
    if (o.aTexte) {
      r = qv_send_text(cible, msg, w, o.texte.c_str(), delai, &resultat);
    } else if (o.aDonnees) {
      r = qv_send_data(cible, msg, w, o.dw, o.donnees.data(), taille, delai, &resultat);
    } else {
      r = qv_send(cible, msg, w, l, delai, &resultat);
    }
  } else if (o.aTexte) {
    r = qv_post_text(cible, msg, w, o.texte.c_str());
  } else if (o.aDonnees) {
    r = qv_post_data(cible, msg, w, o.dw, o.donnees.data(), taille);
  } else {
    r = qv_post(cible, msg, w, l);
  }
  if (r != QV_OK) return echec(envoi ? "send" : "post", r);
  if (envoi) std::printf("%lld\n", static_cast<long long>(resultat));
  return kSortieOk;
}

int64_t reponseEcoute = 0;

int64_t repondre(void*, const qv_message*) {
  return reponseEcoute;
}

int ecouter(const Options& o) {
  if (!o.positionnels.empty()) return usage("listen ne prend pas d'argument");
  reponseEcoute = o.reponse;
  qv_endpoint* ep = nullptr;
  int r = qv_open(repondre, nullptr, &ep);
  if (r != QV_OK) return echec("listen", r);
  std::printf("%d\n", qv_endpoint_hwnd(ep));
  std::fflush(stdout);
  using Monotone = std::chrono::steady_clock;
  auto echeance = Monotone::now() + std::chrono::milliseconds(o.delaiMs < 0 ? 0 : o.delaiMs);
  int64_t recus = 0;
  int sortie = kSortieOk;
  while (o.nombre < 0 || recus < o.nombre) {
    int attente = -1;
    if (o.delaiMs >= 0) {
      auto reste =
          std::chrono::duration_cast<std::chrono::milliseconds>(echeance - Monotone::now()).count();
      attente = reste > 0 ? static_cast<int>(reste) : 0;
    }
    qv_message m{};
    r = qv_wait(ep, attente, &m);
    if (r == QV_ERR_TIMEOUT) {
      if (o.nombre >= 0) {
        std::fprintf(stderr, "qvmsg: listen : %lld message(s) sur %lld avant la fin du délai\n",
                     static_cast<long long>(recus), static_cast<long long>(o.nombre));
        sortie = kSortieEchec;
      }
      break;
    }
    if (r != QV_OK) {
      sortie = echec("listen", r);
      break;
    }
    if (o.filtre >= 0 && m.msg != static_cast<uint32_t>(o.filtre)) continue;
    ++recus;
    std::string ligne = std::string(m.sent ? "send" : "post") + " " + std::to_string(m.msg) + " " +
                        std::to_string(m.wparam) + " " + std::to_string(m.lparam);
    if (m.payload_kind == QV_PAYLOAD_TEXT) {
      ligne += " text " + afficherTexte(m.data, m.size);
    } else if (m.payload_kind == QV_PAYLOAD_DATA) {
      ligne += " data " + std::to_string(m.dw_data) + " " + hex(m.data, m.size);
    }
    std::printf("%s\n", ligne.c_str());
    std::fflush(stdout);
  }
  qv_close(ep);
  return sortie;
}

}  // namespace

int main(int argc, char** argv) {
  int code = 0;
  if (qv::RepondreAideOuVersion(kFiche, argc, argv, &code)) return code;
  if (argc < 2) return usage("commande manquante");
  std::string commande = argv[1];
  Options o;
  std::string err;
  if (!lireOptions(argc, argv, &o, &err)) return usage(err);
  if (commande == "find") return trouver(o);
  if (commande == "send") return envoyerOuPoster(true, o);
  if (commande == "post") return envoyerOuPoster(false, o);
  if (commande == "listen") return ecouter(o);
  return usage("commande inconnue " + commande);
}
