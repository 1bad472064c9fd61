// installation.h - where the running program lies, and seeding the user's
// folders from what was installed with it.
//
// Stands in for GetModuleFileName (the program's own folder, from which the
// installed libraries and data are found) and for a set-up program's copy of
// its sample data into the user's folders.
#ifndef QUORVANE_PLATFORM_INSTALLATION_H_
#define QUORVANE_PLATFORM_INSTALLATION_H_

#include <string>
#include <string_view>

namespace plat {

// The folder that holds the running program's file, symbolic links resolved;
// empty when it cannot be known.
std::string dossierProgramme();

// Copies the folder |source| and everything in it to the new folder |cible|,
// which appears at once and whole (copied aside in its parent, then renamed):
// an interrupted copy never leaves a partial |cible|. Fails, touching
// nothing, when |cible| exists.
[[nodiscard]] bool copierDossier(std::string_view source, std::string_view cible,
                                 std::string* err = nullptr);

}  // namespace plat

#endif  // QUORVANE_PLATFORM_INSTALLATION_H_
