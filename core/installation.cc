// installation.cc - the folders installed with the program.
#include "core/installation.h"

#include "platform/fichiers.h"
#include "platform/installation.h"

namespace qv {

namespace {

// <prefix>/<sous> when the program runs from <prefix>/bin and it exists.
std::string dossierInstalle(std::string_view sous) {
  std::string programme = plat::dossierProgramme();
  constexpr std::string_view kBin = "/bin";
  if (programme.size() <= kBin.size() || !programme.ends_with(kBin)) return {};
  std::string d = programme.substr(0, programme.size() - kBin.size()) + std::string(sous);
  return plat::existeDossier(d) ? d : std::string();
}

}  // namespace

std::string DossierLibrairiesInstallees() {
  return dossierInstalle("/lib/quorvane");
}

std::string DossierDonneesInstallees() {
  return dossierInstalle("/share/quorvane");
}

}  // namespace qv
