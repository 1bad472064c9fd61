/*
 * Checks and carries out the file work of remote words. DossierDistant::ouvrir resolves a word's
 * folder from its rule and an optional directory key, and stores both. fichier then turns a name
 * into a path confined to that folder, refusing the configuration, program, library and settings
 * names, kit files and non-regular files. The read, write, delete, rename, backup and list methods
 * act only when the stored rule grants the right they need. Secrets are tested in two ways:
 * CleSecrete matches broad substrings for a single key read, and ContientSecret scans the
 * key=value lines of a whole file with a narrower test.
 */
#include "remote/fichiers_distants.h"

#include <optional>

#include "core/config.h"
#include "core/reglages.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "platform/texte.h"
#include "teletrans/choix_kit.h"

namespace qv {

using namespace plat::litteraux;

namespace {

constexpr std::string_view kAccesNonPrevu = "Accès non prévu pour cette commande"_w;

// Folds each byte through plat::minuscule1252, so the name tests below ignore case.
std::string Minuscules(std::string_view texte) {
  std::string m;
  for (char x : texte) m += static_cast<char>(plat::minuscule1252(static_cast<unsigned char>(x)));
  return m;
}

// The size test comes first, so substr never gets a start past the end; "a.so" against ".so"
// compares from offset 1.
bool FinitPar(std::string_view nom, std::string_view fin) {
  return nom.size() >= fin.size() && nom.substr(nom.size() - fin.size()) == fin;
}

// The narrower test for whole files, whose ordinary keys ("Article",
// "Cycle") must not pass for secrets: passwords, secrets, the PIN.
bool CleSecreteFichier(std::string_view cle) {
  // The key is lowered before the substring search, so "MotDePasse" matches "passe". "pin" must
  // match exactly here, and "cle" and "key" are left out, because "Article" and "Cycle" both
  // contain "cle".
  const std::string c = Minuscules(cle);
  for (std::string_view m : {"secret", "passe", "password", "pwd"})
    if (c.find(m) != std::string::npos) return true;
  return c == "pin" || c == "code_porteur" || c == "codeporteur";
}

bool EstConfiguration(const std::string& chemin) {
  // With no configuration file set there is nothing to compare, so no path counts as the
  // configuration.
  if (g_config.fichierConfig.empty()) return false;
  // Comparing resolved paths also catches a different spelling of the same file.
  return plat::resoudreChemin(chemin) == plat::resoudreChemin(g_config.fichierConfig);
}

// Names of programs, libraries and settings, wherever they lie: the module's
// and the kits' settings and the libraries' own are all ".ini" files.
bool NomDeProgramme(std::string_view nom) {
  // "libx.so.1" is caught by the ".so." search; "LANCE.SH" ends with ".sh" once lowered.
  const std::string m = Minuscules(nom);
  return FinitPar(m, ".ini") || FinitPar(m, ".exe") || FinitPar(m, ".dll") || FinitPar(m, ".so") ||
         m.find(".so.") != std::string::npos || FinitPar(m, ".sh");
}

// The file words work on data files only: never on a program, a library, a
// settings file or a kit's file (which a replacement would let a client run
// as the module's user), nor on anything that is not a regular file.
bool FichierDeDonnees(const std::string& chemin, std::string_view nom, std::string* raison) {
  // The nature of the actual file on disk is checked first; only Executable and Autre are refused
  // here, and every other nature goes on to the name tests.
  switch (plat::natureFichier(chemin)) {
    case plat::NatureFichier::Executable:
      *raison = plat::chaine("Programme inaccessible à distance : "_w) + std::string(nom);
      return false;
    case plat::NatureFichier::Autre:
      *raison = "Fichier non ordinaire : " + std::string(nom);
      return false;
    default:
      break;
  }
  bool kit = NomDeProgramme(nom);
  // kit stays true once set; each kit file is compared with the full path, ignoring case.
  for (const std::string& f : FichiersDesKits()) kit = kit || plat::egalSansCasse(f, chemin);
  if (kit) {
    *raison =
        plat::chaine("Programme ou paramétrage inaccessible à distance : "_w) + std::string(nom);
    return false;
  }
  return true;
}

}  // namespace

// Runs of separators yield no empty items: "a, b;;c" gives {"a","b","c"}, and empty text gives an
// empty vector.
std::vector<std::string> ListeReglage(std::string_view texte) {
  std::vector<std::string> v;
  std::string mot;
  for (char c : texte) {
    if (c == ',' || c == ';' || c == ' ' || c == '\t') {
      if (!mot.empty()) v.push_back(mot);
      mot.clear();
    } else {
      mot += c;
    }
  }
  if (!mot.empty()) v.push_back(mot);
  return v;
}

bool DansListe(std::string_view texte, std::string_view x) {
  // Each item must match |x| exactly, case included.
  for (const std::string& s : ListeReglage(texte))
    if (s == x) return true;
  return false;
}

bool NomFichierAdmis(std::string_view nom) {
  // "." and ".." are refused here because "." passes the character test below; since "/" and "\"
  // never pass, a name cannot hold a folder part.
  if (nom.empty() || nom == "." || nom == "..") return false;
  for (unsigned char c : nom)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
          c == '_' || c == '.'))
      return false;
  return true;
}

bool CleSecrete(std::string_view cle) {
  // This test is broader than CleSecreteFichier: any key containing "cle", such as "Article", is
  // refused for a single read.
  const std::string c = Minuscules(cle);
  for (std::string_view m :
       {"secret", "passe", "password", "pwd", "pin", "cle", "key", "code_porteur"})
    if (c.find(m) != std::string::npos) return true;
  return false;
}

bool ContientSecret(std::string_view contenu) {
  std::size_t pos = 0;
  while (pos < contenu.size()) {
    std::size_t fin = contenu.find('\n', pos);
    if (fin == std::string_view::npos) fin = contenu.size();
    std::string_view ligne = contenu.substr(pos, fin - pos);
    // Steps past the newline. A last line without one sets fin to the size, which ends the loop.
    pos = fin + 1;
    const std::size_t egal = ligne.find('=');
    // Lines without "=" (section headers, blank lines) are never treated as keys.
    if (egal == std::string_view::npos) continue;
    std::string_view cle = ligne.substr(0, egal);
    while (!cle.empty() && (cle.front() == ' ' || cle.front() == '\t')) cle.remove_prefix(1);
    while (!cle.empty() && (cle.back() == ' ' || cle.back() == '\t')) cle.remove_suffix(1);
    std::string_view valeur = ligne.substr(egal + 1);
    // Trailing CR and spaces are dropped, so "pwd=  " holds no value and does not make the file
    // secret.
    while (!valeur.empty() && (valeur.back() == '\r' || valeur.back() == ' '))
      valeur.remove_suffix(1);
    if (!valeur.empty() && CleSecreteFichier(cle)) return true;
  }
  return false;
}

bool DossierDistant::ouvrir(AccesFichiers regle, std::string_view cle, std::string* raison) {
  // The rule is stored and the path cleared before any check, so a reused object keeps no folder
  // from an earlier call.
  regle_ = regle;
  chemin_.clear();
  if (regle.dossier == DossierMot::Aucun || regle.droits == 0) {
    *raison = kAccesNonPrevu;
    return false;
  }
  // Written through this alias, the resolved folder lands directly in chemin_.
  std::string& dossier = chemin_;
  if (regle.dossier == DossierMot::Pages) {
    // The Pages folder ignores |cle|; an empty key selects the interface directory.
    dossier = RepertoireTravail("Pages");
  } else if (cle.empty()) {
    dossier = RepertoireInterface();
  } else {
    // Only keys named in the kServeurRepertoires list setting are accepted, compared exactly.
    if (!DansListe(Lire(kServeurRepertoires), cle)) {
      *raison = plat::chaine("Répertoire non autorisé : "_w) + std::string(cle);
      return false;
    }
    // A key neither set nor given a sub-folder of its own would fall back on
    // the module's folder, which holds the configuration: an error instead.
    const std::optional<std::string> valeur =
        plat::chercherProfil(g_config.fichierConfig, kSectionRepertoires, cle);
    const CleCatalogue* c = TrouverCle(kSectionRepertoires, cle);
    // The catalogue gives this key a sub-folder of its own when it is a Repertoire key with a
    // non-empty default.
    const bool sousDossier =
        c != nullptr && c->genre == GenreCle::Repertoire && c->defaut && !c->defaut->empty();
    if ((!valeur || valeur->empty()) && !sousDossier) {
      *raison = plat::chaine("Répertoire non défini : "_w) + std::string(cle);
      return false;
    }
    dossier = RepertoireTravail(cle);
  }
  // The folder must be absolute, not the root, and must exist. Clearing it on failure keeps
  // fichier, lister and the backup methods refusing.
  if (dossier.empty() || dossier == "/" || dossier[0] != '/' || !plat::existeDossier(dossier)) {
    *raison = plat::chaine("Répertoire inconnu : "_w) + std::string(cle);
    dossier.clear();
    return false;
  }
  return true;
}

bool DossierDistant::fichier(std::string_view nom, std::string* chemin, std::string* raison) const {
  // Empty until ouvrir succeeds.
  if (chemin_.empty()) {
    *raison = kAccesNonPrevu;
    return false;
  }
  std::string err;
  // The name rule applies first; plat::cheminConfine then builds *chemin, which must stay inside
  // the folder.
  if (!NomFichierAdmis(nom) || !plat::cheminConfine(chemin_, nom, chemin, &err)) {
    *raison = plat::chaine("Nom de fichier refusé : "_w) + std::string(nom);
    return false;
  }
  // Tested on the built path, so the configuration is refused even when it lies in the opened
  // folder.
  if (EstConfiguration(*chemin)) {
    *raison = plat::chaine("Fichier de configuration inaccessible à distance"_w);
    return false;
  }
  return FichierDeDonnees(*chemin, nom, raison);
}

IssueLecture DossierDistant::lire(const std::string& chemin, std::string* contenu) const {
  // Cleared first, so a refused or failed read never leaves bytes behind.
  contenu->clear();
  if (!permis(kLire) || !plat::lireFichier(chemin, contenu)) return IssueLecture::Impossible;
  if (ContientSecret(*contenu)) {
    // The whole file is withheld, and Secret lets the caller tell this refusal from a read
    // failure.
    contenu->clear();
    return IssueLecture::Secret;
  }
  return IssueLecture::Faite;
}

bool DossierDistant::lireCle(const std::string& chemin, std::string_view section,
                             std::string_view cle, std::size_t max, std::string* valeur,
                             std::string* raison) const {
  if (!permis(kLire)) {
    *raison = kAccesNonPrevu;
    return false;
  }
  // The broad key test is applied before any read, so a secret key's value is never fetched.
  if (CleSecrete(cle)) {
    *raison = plat::chaine("Clé secrète non lisible à distance"_w);
    return false;
  }
  *valeur = plat::lireProfil(chemin, section, cle, "", max);
  return true;
}

bool DossierDistant::remplacer(const std::string& chemin, std::string_view octets,
                               std::string* err) const {
  // The right is tested first, so without kEcrire nothing is written and *err is left untouched.
  return permis(kEcrire) && plat::remplacerFichier(chemin, octets, err);
}

bool DossierDistant::ecrireCle(const std::string& chemin, std::string_view section,
                               std::string_view cle, std::string_view valeur,
                               std::string* err) const {
  return permis(kEcrire) && plat::ecrireProfil(chemin, section, cle, valeur, err);
}

bool DossierDistant::supprimer(const std::string& chemin, bool* absent) const {
  *absent = false;
  return permis(kDeplacer) && plat::supprimerFichier(chemin, nullptr, absent);
}

bool DossierDistant::renommer(const std::string& ancien, const std::string& nouveau) const {
  return permis(kDeplacer) && plat::renommerFichier(ancien, nouveau, false);
}

bool DossierDistant::dossierDeCote(std::string* bak) const {
  *bak = chemin_ + "bak";
  return permis(kDeplacer) && !chemin_.empty() && plat::creerDossier(*bak);
}

bool DossierDistant::mettreDeCote(const std::string& chemin, std::string_view nom) const {
  return permis(kDeplacer) && !chemin_.empty() &&
         plat::renommerFichier(chemin, chemin_ + "bak/" + std::string(nom), false);
}

std::vector<std::string> DossierDistant::lister(std::string_view motif) const {
  // A refusal returns the same empty list as an empty folder.
  if (!permis(kLister) || chemin_.empty()) return {};
  return plat::listerFichiers(chemin_, motif);
}

}  // namespace qv
