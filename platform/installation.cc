// installation.cc - the program's own folder and the seeding copies.
#include "platform/installation.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/fichiers.h"

namespace plat {

std::string dossierProgramme() {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !p.is_absolute()) return {};
  return p.parent_path().string();
}

bool copierDossier(std::string_view source, std::string_view cible, std::string* err) {
  namespace fs = std::filesystem;
  const std::string de = resoudreChemin(source);
  const std::string vers = resoudreChemin(cible);
  auto echec = [&](const std::string& texte) {
    if (err) *err = texte;
    return false;
  };
  std::error_code ec;
  if (fs::exists(vers, ec)) return echec("Dossier existant : " + vers);
  // Aside under a name of this process, so that two starts never share one;
  // rename() will not put it over a folder that another start filled first.
  const std::string aside = vers + ".copie." + std::to_string(::getpid());
  fs::remove_all(aside, ec);
  fs::copy(de, aside, fs::copy_options::recursive, ec);
  if (!ec && ::rename(aside.c_str(), vers.c_str()) != 0)
    ec = std::error_code(errno, std::generic_category());
  if (ec) {
    std::error_code ignore;
    fs::remove_all(aside, ignore);
    return echec("Copie de " + de + " impossible : " + ec.message());
  }
  return true;
}

}  // namespace plat
