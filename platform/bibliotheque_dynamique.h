// bibliotheque_dynamique.h - libraries loaded at run time.
//
// Stands in for LoadLibrary, GetProcAddress and FreeLibrary. A library is
// loaded by absolute path only (never searched for, so no folder of the
// environment can slip another one in), with every symbol bound at load time
// and kept to itself (RTLD_NOW | RTLD_LOCAL). Entry points are looked up by
// name at each call; nothing caches a function pointer. A Windows library name
// maps to a Linux file in the same folder: "ssvw32.dll" -> "libssvw32.so".
//
// The system's own libraries that only some commands need (libarchive,
// libcurl) are not linked into the programs: BibliothequeParesseuse loads one
// on first use by its file name, searched as the dynamic loader searches a
// program's own libraries, and binds its entry points once into a table of
// typed function pointers. A missing library makes the command that needs it
// fail with a message naming it; the rest of the program never notices.
#ifndef QUORVANE_PLATFORM_BIBLIOTHEQUE_DYNAMIQUE_H_
#define QUORVANE_PLATFORM_BIBLIOTHEQUE_DYNAMIQUE_H_

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plat {

// The Linux file name of a Windows library name: base name lower-cased, a
// ".dll" extension (any case) dropped, "lib" before and ".so" after
// ("CPSW32.DLL" -> "libcpsw32.so", "API_LEC.DLL" -> "libapi_lec.so"). A name
// already ending in ".so" is kept. A folder part ("\" or "/") is kept as is,
// with "/" separators.
std::string nomFichierBibliotheque(std::string_view nomWindows);

// The full path of Windows library |nomWindows| in |dossier|: the mapped file
// name, folder and name resolved without regard to case (resoudreChemin). The
// path is returned even when no such file exists.
std::string cheminBibliotheque(std::string_view dossier, std::string_view nomWindows);

// Owns one loaded library; unloads it on destruction (move-only).
class Bibliotheque {
 public:
  Bibliotheque() = default;
  ~Bibliotheque() { liberer(); }
  Bibliotheque(Bibliotheque&& autre) noexcept;
  Bibliotheque& operator=(Bibliotheque&& autre) noexcept;
  Bibliotheque(const Bibliotheque&) = delete;
  Bibliotheque& operator=(const Bibliotheque&) = delete;

  // Loads the library at absolute path |chemin| ("\" accepted, resolved
  // without regard to case), releasing any library held before. A relative
  // path or a bare name is refused. False with *err (the loader's message) on
  // failure.
  bool charger(std::string_view chemin, std::string* err = nullptr);

  // Loads the system library |nom|, a bare file name ("libcurl.so.4")
  // searched in the system's library folders as for a program's own
  // libraries; a name with a folder part is refused. False with *err.
  bool chargerSysteme(std::string_view nom, std::string* err = nullptr);

  // Unloads the library (FreeLibrary); nothing when none is loaded.
  void liberer();

  bool chargee() const { return poignee_ != nullptr; }

  // Path the library was loaded from, or the file name of a system library
  // (empty when none).
  const std::string& chemin() const { return chemin_; }

  // Address of exported symbol |nom|, looked up now; null when the library is
  // not loaded or has no such symbol (*err then says why).
  void* symbole(const char* nom, std::string* err = nullptr) const;

  // Entry point |nom| as a function of type F (e.g. uint16_t(const char*)),
  // looked up now; null when absent. Call it at once, do not keep it.
  template <typename F>
  F* fonction(const char* nom, std::string* err = nullptr) const {
    return reinterpret_cast<F*>(symbole(nom, err));
  }

 private:
  void* poignee_ = nullptr;
  std::string chemin_;
};

// The failure text of a system library that could not be loaded or bound.
std::string messageBibliothequeAbsente(std::string_view nom, std::string_view paquet,
                                       std::string_view raison);

// A system library loaded on first use, its entry points bound once into a
// table T by a binder (a plain function that fills every member of T from the
// loaded library, false with *err when one is missing). Thread-safe: the
// first caller loads and binds under a lock, the others wait for it; once
// bound, the table never changes while the program runs. A failed load is
// tried again at the next use (the library may have been installed since).
template <typename T>
class BibliothequeParesseuse {
 public:
  using Lieur = bool (*)(const Bibliotheque& b, T* table, std::string* err);

  // |nom|: the library's file name; |paquet|: the Debian package that
  // installs it, named in the failure message.
  BibliothequeParesseuse(const char* nom, const char* paquet, Lieur lier)
      : nomPropre_(nom), nom_(nom), paquet_(paquet), lier_(lier) {}
  BibliothequeParesseuse(const BibliothequeParesseuse&) = delete;
  BibliothequeParesseuse& operator=(const BibliothequeParesseuse&) = delete;

  // The bound table, or null with *err: "Bibliothèque <nom> introuvable
  // (paquet <paquet>) : <the loader's reason>".
  const T* table(std::string* err = nullptr) {
    std::lock_guard<std::mutex> verrou(verrou_);
    if (liee_) return &table_;
    Bibliotheque b;
    std::string raison;
    T t{};
    if (!b.chargerSysteme(nom_, &raison) || !lier_(b, &t, &raison)) {
      if (err) *err = messageBibliothequeAbsente(nom_, paquet_, raison);
      return nullptr;
    }
    table_ = t;
    chargees_.push_back(std::move(b));
    liee_ = true;
    return &table_;
  }

  // The file name loaded at the next load.
  std::string nom() {
    std::lock_guard<std::mutex> verrou(verrou_);
    return nom_;
  }

  // Test seam: loads |nom| instead from now on (the library's own name when
  // empty) and forgets the bound table, so that the next use loads anew.
  // Libraries loaded before stay loaded. Not while another thread uses the
  // table.
  void fixerNom(std::string nom) {
    std::lock_guard<std::mutex> verrou(verrou_);
    nom_ = nom.empty() ? nomPropre_ : std::move(nom);
    liee_ = false;
  }

 private:
  std::mutex verrou_;
  const std::string nomPropre_;
  std::string nom_;
  const char* paquet_;
  Lieur lier_;
  bool liee_ = false;  // table_ holds the entry points of the last library loaded
  T table_{};
  std::vector<Bibliotheque> chargees_;  // never unloaded while a table may point into them
};

// Binds entry point |nom| of |b| into |*f|: false with *err when absent.
template <typename F>
bool lier(const Bibliotheque& b, const char* nom, F** f, std::string* err) {
  *f = b.fonction<F>(nom, err);
  return *f != nullptr;
}

}  // namespace plat

#endif  // QUORVANE_PLATFORM_BIBLIOTHEQUE_DYNAMIQUE_H_
