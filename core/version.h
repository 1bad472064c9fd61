// version.h - the module's name and version, shown in its title and traces.
#ifndef QUORVANE_CORE_VERSION_H_
#define QUORVANE_CORE_VERSION_H_

namespace qv {

// The program's base name: it names the configuration file ("Quorvane.ini").
inline constexpr const char* kNomModule = "Quorvane";
// Product version, as the version resource's ProductVersion gave it.
extern const char* const kVersionProduit;

}  // namespace qv

#endif  // QUORVANE_CORE_VERSION_H_
