#include "platform/index_casse.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/texte.h"

namespace plat::detail {
namespace {

// Folders indexed at once; the least recently used goes first.
constexpr std::size_t kDossiersIndexes = 8;

struct Signature {
  dev_t dev = 0;
  ino_t ino = 0;
  struct timespec mtime {};
  bool operator==(const Signature& o) const {
    return dev == o.dev && ino == o.ino && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

struct Index {
  std::string dossier;
  Signature signature;
  // Folded name -> the real names that fold to it, in byte order.
  std::unordered_map<std::string, std::vector<std::string>> noms;
};

std::mutex g_mutex;
std::list<Index> g_index;  // most recently used first

bool Signer(const std::string& dossier, Signature* s) {
  struct stat st;
  if (::stat(dossier.c_str(), &st) != 0) return false;
  s->dev = st.st_dev;
  s->ino = st.st_ino;
  s->mtime = st.st_mtim;
  return true;
}

// The folder's key: its path without a trailing "/" ("/" for the root, "."
// for the current folder).
std::string Cle(std::string_view dossier) {
  std::string d(dossier);
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  return d.empty() ? std::string(".") : d;
}

std::string Utf8En1252(std::string_view nom) {
  bool ascii = std::all_of(nom.begin(), nom.end(), [](char c) { return (c & 0x80) == 0; });
  if (ascii) return {};
  std::string conv = utf8VersCp1252(nom, '\0');
  if (conv.find('\0') != std::string::npos) return {};
  return conv;
}

void Ajouter(Index* i, const std::string& nom) {
  auto inserer = [&](const std::string& cle) {
    std::vector<std::string>& v = i->noms[cle];
    auto it = std::lower_bound(v.begin(), v.end(), nom);
    if (it == v.end() || *it != nom) v.insert(it, nom);
  };
  inserer(majuscules1252(nom));
  if (std::string conv = Utf8En1252(nom); !conv.empty()) inserer(majuscules1252(conv));
}

void Retirer(Index* i, const std::string& nom) {
  auto enlever = [&](const std::string& cle) {
    auto it = i->noms.find(cle);
    if (it == i->noms.end()) return;
    std::erase(it->second, nom);
    if (it->second.empty()) i->noms.erase(it);
  };
  enlever(majuscules1252(nom));
  if (std::string conv = Utf8En1252(nom); !conv.empty()) enlever(majuscules1252(conv));
}

bool Construire(const std::string& dossier, Index* i) {
  Signature avant;
  if (!Signer(dossier, &avant)) return false;
  DIR* d = ::opendir(dossier.c_str());
  if (d == nullptr) return false;
  i->dossier = dossier;
  i->signature = avant;
  i->noms.clear();
  while (struct dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    Ajouter(i, e->d_name);
  }
  ::closedir(d);
  return true;
}

// The index of |dossier| moved to the front, or end() when there is none.
std::list<Index>::iterator Trouver(const std::string& dossier) {
  auto it = std::find_if(g_index.begin(), g_index.end(),
                         [&](const Index& i) { return i.dossier == dossier; });
  if (it != g_index.end() && it != g_index.begin()) g_index.splice(g_index.begin(), g_index, it);
  return it == g_index.end() ? it : g_index.begin();
}

}  // namespace

std::string chercherSansCasseIndexe(const std::string& dossierBrut, std::string_view composant) {
  std::string dossier = Cle(dossierBrut);
  std::lock_guard<std::mutex> verrou(g_mutex);
  auto it = Trouver(dossier);
  Signature actuelle;
  if (!Signer(dossier, &actuelle)) {
    if (it != g_index.end()) g_index.erase(it);
    return {};
  }
  if (it == g_index.end() || !(it->signature == actuelle)) {
    if (it == g_index.end()) {
      g_index.emplace_front();
      it = g_index.begin();
    }
    if (!Construire(dossier, &*it)) {
      g_index.erase(it);
      return {};
    }
    while (g_index.size() > kDossiersIndexes) g_index.pop_back();
  }
  auto trouve = it->noms.find(majuscules1252(composant));
  return trouve == it->noms.end() ? std::string() : trouve->second.front();
}

std::string_view nomDe(const char* chemin) {
  std::string_view c(chemin);
  std::size_t p = c.rfind('/');
  return p == std::string_view::npos ? c : c.substr(p + 1);
}

ChangementEntree avantChangement(const char* chemin) {
  std::string_view c(chemin);
  std::size_t p = c.rfind('/');
  std::string dossier = Cle(p == std::string_view::npos ? std::string_view() : c.substr(0, p + 1));
  std::lock_guard<std::mutex> verrou(g_mutex);
  ChangementEntree ch;
  auto it = std::find_if(g_index.begin(), g_index.end(),
                         [&](const Index& i) { return i.dossier == dossier; });
  if (it == g_index.end()) return ch;
  ch.dossier = dossier;
  Signature actuelle;
  ch.courant = Signer(dossier, &actuelle) && actuelle == it->signature;
  return ch;
}

void apresChangement(const ChangementEntree& c, std::string_view nom, bool present) {
  if (c.dossier.empty()) return;
  std::lock_guard<std::mutex> verrou(g_mutex);
  auto it = std::find_if(g_index.begin(), g_index.end(),
                         [&](const Index& i) { return i.dossier == c.dossier; });
  if (it == g_index.end()) return;
  Signature apres;
  if (!c.courant || !Signer(c.dossier, &apres)) {
    g_index.erase(it);
    return;
  }
  if (present)
    Ajouter(&*it, std::string(nom));
  else
    Retirer(&*it, std::string(nom));
  it->signature = apres;
}

void oublierIndexCasse() {
  std::lock_guard<std::mutex> verrou(g_mutex);
  g_index.clear();
}

}  // namespace plat::detail
