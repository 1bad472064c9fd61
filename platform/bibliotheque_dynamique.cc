// bibliotheque_dynamique.cc - run-time libraries on dlopen.
#include "platform/bibliotheque_dynamique.h"

#include <dlfcn.h>

#include <utility>

#include "platform/fichiers.h"
#include "platform/texte.h"

namespace plat {

using namespace litteraux;

namespace {

// err may be null when the caller does not want the text.
void poser(std::string* err, std::string texte) {
  if (err) *err = std::move(texte);
}

// A byte comparison that respects case, so callers pass an already lower-cased base.
bool finitPar(std::string_view s, std::string_view fin) {
  return s.size() >= fin.size() && s.substr(s.size() - fin.size()) == fin;
}

}  // namespace

// Trace of "dir\\api.dll": separators become "dir/api.dll", dossier is "dir/", base is "api.dll",
// which becomes "api", giving "dir/libapi.so". The folder part keeps its case.
std::string nomFichierBibliotheque(std::string_view nomWindows) {
  std::string tout(nomWindows);
  for (char& c : tout)
    if (c == '\\') c = '/';
  size_t k = tout.find_last_of('/');
  std::string dossier = k == std::string::npos ? std::string() : tout.substr(0, k + 1);
  std::string base = minuscules1252(k == std::string::npos ? tout : tout.substr(k + 1));
  if (finitPar(base, ".so")) return dossier + base;
  if (finitPar(base, ".dll")) base.resize(base.size() - 4);
  return dossier + "lib" + base + ".so";
}

std::string cheminBibliotheque(std::string_view dossier, std::string_view nomWindows) {
  std::string d(dossier);
  // A separator is added only when missing, so "/opt/x" and "/opt/x/" give the same path.
  if (!d.empty() && d.back() != '/' && d.back() != '\\') d += '/';
  return resoudreChemin(d + nomFichierBibliotheque(nomWindows));
}

// The moved-from object gets a null handle, so its destructor's liberer does nothing, and its path
// is cleared so chemin() reports empty.
Bibliotheque::Bibliotheque(Bibliotheque&& autre) noexcept
    : poignee_(std::exchange(autre.poignee_, nullptr)), chemin_(std::move(autre.chemin_)) {
  autre.chemin_.clear();
}

Bibliotheque& Bibliotheque::operator=(Bibliotheque&& autre) noexcept {
  // Without the self-check, liberer would unload the very library about to be kept.
  if (this != &autre) {
    liberer();
    poignee_ = std::exchange(autre.poignee_, nullptr);
    chemin_ = std::move(autre.chemin_);
    autre.chemin_.clear();
  }
  return *this;
}

bool Bibliotheque::charger(std::string_view chemin, std::string* err) {
  // Released first, so a failed load leaves the object empty rather than holding the previous
  // library.
  liberer();
  std::string p = resoudreChemin(chemin);
  // dlopen searches library folders for a name without '/' and resolves a relative path from the
  // current folder; requiring a leading '/' rules out both.
  if (p.empty() || p[0] != '/') {
    poser(err, std::string("Bibliothèque refusée (chemin non absolu) : "_w) + std::string(chemin));
    return false;
  }
  ::dlerror();
  void* h = ::dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* e = ::dlerror();
    poser(err, "Chargement de " + p + " : " + (e ? e : "erreur inconnue"));
    return false;
  }
  poignee_ = h;
  chemin_ = std::move(p);
  return true;
}

bool Bibliotheque::chargerSysteme(std::string_view nom, std::string* err) {
  liberer();
  const std::string n(nom);
  // The reverse rule: a name containing '/' would be opened as a path instead of being searched
  // for.
  if (n.empty() || n.find('/') != std::string::npos) {
    poser(err, std::string("Bibliothèque système refusée (pas un simple nom) : "_w) + n);
    return false;
  }
  ::dlerror();
  void* h = ::dlopen(n.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* e = ::dlerror();
    poser(err, e ? e : "erreur inconnue");
    return false;
  }
  poignee_ = h;
  chemin_ = n;
  return true;
}

std::string messageBibliothequeAbsente(std::string_view nom, std::string_view paquet,
                                       std::string_view raison) {
  return std::string("Bibliothèque "_w) + std::string(nom) + " introuvable (paquet " +
         std::string(paquet) + ") : " + std::string(raison);
}

void Bibliotheque::liberer() {
  if (poignee_) ::dlclose(poignee_);
  // Resetting the handle makes a second call, such as the destructor after an explicit liberer, do
  // nothing.
  poignee_ = nullptr;
  chemin_.clear();
}

void* Bibliotheque::symbole(const char* nom, std::string* err) const {
  if (!poignee_) {
    poser(err,
          std::string("Point d'entrée "_w) + nom + std::string(" : bibliothèque non chargée"_w));
    return nullptr;
  }
  ::dlerror();
  void* s = ::dlsym(poignee_, nom);
  // A symbol can have a null address. When dlerror reports nothing, the lookup did not fail, and
  // the "adresse nulle" text says so.
  if (!s) {
    const char* e = ::dlerror();
    poser(err, std::string("Point d'entrée "_w) + nom + " : " +
                   (e ? e : "adresse nulle dans " + chemin_));
  }
  return s;
}

}  // namespace plat
