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

#include "core/config.h"
#include "platform/profile.h"

namespace qvtest {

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

}  // namespace qvtest

#endif  // QUORVANE_TESTS_DOSSIER_MODULE_H_
