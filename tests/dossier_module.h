// dossier_module.h - a module folder of its own for one test.
//
// Points $QUORVANE_HOME and $QUORVANE_WINDIR at a fresh temporary folder,
// forgets cached profile files and puts the configuration on that folder's
// "Quorvane.ini"; the destructor removes the folder and the variables.
#ifndef QUORVANE_TESTS_DOSSIER_MODULE_H_
#define QUORVANE_TESTS_DOSSIER_MODULE_H_

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "core/config.h"
#include "platform/fichiers.h"
#include "platform/profil.h"

namespace qvtest {

// Removes a file a test may have left: true when it is gone, whether deleted
// now or never there, so that a test can assert its clean start.
inline bool Effacer(std::string_view chemin) {
  bool absent = false;
  return plat::supprimerFichier(chemin, nullptr, &absent) || absent;
}

class DossierModule {
 public:
  DossierModule() = default;
  DossierModule(const DossierModule&) = delete;
  DossierModule& operator=(const DossierModule&) = delete;
  ~DossierModule() {
    if (chemin_.empty()) return;
    plat::viderCacheProfils();
    std::error_code ec;
    std::filesystem::remove_all(chemin_, ec);
    ::unsetenv("QUORVANE_HOME");
    ::unsetenv("QUORVANE_WINDIR");
  }

  // Creates the folder (its name starts with |prefixe|) and points the module
  // at it. False when the folder cannot be made.
  bool creer(const char* prefixe) {
    std::string modele =
        (std::filesystem::temp_directory_path() / (std::string(prefixe) + ".XXXXXX")).string();
    if (::mkdtemp(modele.data()) == nullptr) return false;
    chemin_ = modele;
    ::setenv("QUORVANE_HOME", chemin_.c_str(), 1);
    ::setenv("QUORVANE_WINDIR", chemin_.c_str(), 1);
    plat::viderCacheProfils();
    qv::ReinitialiserConfig();
    qv::g_config.fichierConfig = chemin_ + "/Quorvane.ini";
    return true;
  }

  const std::string& chemin() const { return chemin_; }

 private:
  std::string chemin_;
};

// Folders for tests that start real module processes: <racine>/home is the
// module's folder (and the Windows folder), <racine>/run the runtime folder of
// the instance sockets; the variables reach the children through the
// environment. The destructor removes everything.
class DossiersProcessus {
 public:
  DossiersProcessus() = default;
  DossiersProcessus(const DossiersProcessus&) = delete;
  DossiersProcessus& operator=(const DossiersProcessus&) = delete;
  ~DossiersProcessus() {
    if (racine_.empty()) return;
    ::unsetenv("QUORVANE_HOME");
    ::unsetenv("QUORVANE_RUN_DIR");
    ::unsetenv("QUORVANE_WINDIR");
    std::error_code ec;
    std::filesystem::remove_all(racine_, ec);
  }

  // Creates the folders (the root's name starts with |prefixe|) and sets the
  // variables. False when a folder cannot be made.
  bool creer(const char* prefixe) {
    namespace fs = std::filesystem;
    std::string modele = (fs::temp_directory_path() / (std::string(prefixe) + ".XXXXXX")).string();
    if (::mkdtemp(modele.data()) == nullptr) return false;
    racine_ = modele;
    std::error_code ec;
    fs::create_directories(home(), ec);
    fs::create_directories(racine_ + "/run", ec);
    fs::permissions(racine_ + "/run", fs::perms::owner_all, ec);
    if (ec) return false;
    ::setenv("QUORVANE_HOME", home().c_str(), 1);
    ::setenv("QUORVANE_RUN_DIR", (racine_ + "/run").c_str(), 1);
    ::setenv("QUORVANE_WINDIR", home().c_str(), 1);
    return true;
  }

  const std::string& racine() const { return racine_; }
  std::string home() const { return racine_ + "/home"; }

 private:
  std::string racine_;
};

}  // namespace qvtest

#endif  // QUORVANE_TESTS_DOSSIER_MODULE_H_
