// bibliotheque_dynamique.h - libraries loaded at run time.
//
// Stands in for LoadLibrary, GetProcAddress and FreeLibrary. A library is
// loaded by absolute path only (never searched for, so no folder of the
// environment can slip another one in), with every symbol bound at load time
// and kept to itself (RTLD_NOW | RTLD_LOCAL). Entry points are looked up by
// name at each call; nothing caches a function pointer. A Windows library name
// maps to a Linux file in the same folder: "ssvw32.dll" -> "libssvw32.so".
#ifndef QUORVANE_PLATFORM_BIBLIOTHEQUE_DYNAMIQUE_H_
#define QUORVANE_PLATFORM_BIBLIOTHEQUE_DYNAMIQUE_H_

#include <string>
#include <string_view>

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

  // Unloads the library (FreeLibrary); nothing when none is loaded.
  void liberer();

  bool chargee() const { return poignee_ != nullptr; }

  // Path the library was loaded from (empty when none).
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

}  // namespace plat

#endif  // QUORVANE_PLATFORM_BIBLIOTHEQUE_DYNAMIQUE_H_
