// installation.h - the SESAM-Vitale libraries' file names, and the folders
// installed with the program.
//
// A real installation of the libraries names its files as it likes: each
// library's file is a setting, today's names by default. When nothing names
// a library directory (no "Répertoires"/"API", no embedded libraries in the
// module's folder, no $QUORVANE_SESAM_DIR), the substitutes installed with
// the program are used as embedded ones would be, and the module's folder is
// seeded with the installed demo readers, tables and "galss.ini" where each
// is missing (ResoudreRepertoiresSesam).
#ifndef QUORVANE_CORE_INSTALLATION_H_
#define QUORVANE_CORE_INSTALLATION_H_

#include <string>
#include <string_view>

#include "core/reglages.h"
#include "core/sortes_reglages.h"

namespace qv {

// The file of each library in the "lib" folder of the library directory; an
// absolute path is taken as it is, an empty value is the default name.
inline constexpr ReglageTexte kLibrairieSSV{kSectionSesamVitale, "Librairie_SSV", "libssvw32.so",
                                            kCheminMax};
inline constexpr ReglageTexte kLibrairieSRT{kSectionSesamVitale, "Librairie_SRT", "libsrtw32.so",
                                            kCheminMax};
inline constexpr ReglageTexte kLibrairieSTS{kSectionSesamVitale, "Librairie_STS", "libstsw32.so",
                                            kCheminMax};
inline constexpr ReglageTexte kLibrairieGALSS{kSectionSesamVitale, "Librairie_GALSS",
                                              "libgalclw32.so", kCheminMax};
inline constexpr ReglageTexte kLibrairieCPS{kSectionSesamVitale, "Librairie_CPS", "libcpsw32.so",
                                            kCheminMax};
inline constexpr ReglageTexte kLibrairieLEC{kSectionSesamVitale, "Librairie_LEC", "libapi_lec.so",
                                            kCheminMax};
inline constexpr ReglageTexte kLibrairieMICA{kSectionSesamVitale, "Librairie_MICA", "libmica.so",
                                             kCheminMax};

// The folders installed with the program, from where the running program
// lies (<prefix>/bin): <prefix>/lib/quorvane (the substitute libraries in
// its "lib" sub-folder) and <prefix>/share/quorvane (the demo data in its
// "demo" sub-folder); empty when the program does not run from a "bin"
// folder or the folder is not there.
std::string DossierLibrairiesInstallees();
std::string DossierDonneesInstallees();

}  // namespace qv

#endif  // QUORVANE_CORE_INSTALLATION_H_
