// fichiers_distants.h - what the file words of a remote request may reach.
//
// A remote word names data in a folder of its own: the interface directory,
// or a directory whose key the settings allow. It never reaches a program, a
// library, the module's configuration, a settings file, a kit's file or
// anything that is not a regular file; it never reads a file or a key that
// holds a secret; what it creates carries no execute bit. Each word's rule
// says which folder and what it may do there, and the folder it gets refuses
// anything else.
#ifndef QUORVANE_REMOTE_FICHIERS_DISTANTS_H_
#define QUORVANE_REMOTE_FICHIERS_DISTANTS_H_

#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The file-name rule of the files a remote request names: letters, digits,
// "-", "_" and "."; not "." or "..".
bool NomFichierAdmis(std::string_view nom);

// The items of a list setting (addresses, hosts, directory keys), separated
// by ",", ";", spaces or tabs, and whether |x| is one of them.
std::vector<std::string> ListeReglage(std::string_view texte);
bool DansListe(std::string_view texte, std::string_view x);

// Key names that hold a secret, whatever the file (a single key read).
bool CleSecrete(std::string_view cle);
// True when |contenu| holds a key that names a secret with a value: such a
// file is never handed out whole, as its key is never read alone.
bool ContientSecret(std::string_view contenu);

// The folder a word works in.
enum class DossierMot {
  Aucun,      // no file
  Interface,  // the interface directory
  Cle,        // the directory of the key given as first argument
  Pages,      // the pages directory the web server serves (the directory key Pages)
};

// What a word may do there.
enum DroitFichiers : unsigned {
  kLire = 1,      // read a data file or one of its keys
  kEcrire = 2,    // create or replace a data file or one of its keys
  kDeplacer = 4,  // delete, rename, or move into the backup folder
  kLister = 8,    // the names of the folder
};

// A word's file-access rule.
struct AccesFichiers {
  DossierMot dossier = DossierMot::Aucun;
  unsigned droits = 0;
};

// How a read ended.
enum class IssueLecture { Faite, Impossible, Secret };

// The folder of one request, under its word's rule. Every method refuses
// (false, or a refusal) what the rule does not grant.
class DossierDistant {
 public:
  DossierDistant() = default;
  // Resolves the folder of key |cle| (empty: the interface directory) for
  // |regle|. False with *raison, the answer's text.
  bool ouvrir(AccesFichiers regle, std::string_view cle, std::string* raison);

  const std::string& chemin() const { return chemin_; }
  // The path of data file |nom| of the folder (it need not exist): the name
  // rule, no way out of the folder, never the configuration, a program, a
  // settings file, a kit's file or anything but a regular file.
  bool fichier(std::string_view nom, std::string* chemin, std::string* raison) const;

  // Reads a data file; one holding a secret is not handed out.
  IssueLecture lire(const std::string& chemin, std::string* contenu) const;
  // The value of a key (at most |max| bytes); a key that names a secret is
  // refused.
  bool lireCle(const std::string& chemin, std::string_view section, std::string_view cle,
               std::size_t max, std::string* valeur, std::string* raison) const;
  // Creates or replaces a data file: a new one gets mode 0600.
  bool remplacer(const std::string& chemin, std::string_view octets, std::string* err) const;
  bool ecrireCle(const std::string& chemin, std::string_view section, std::string_view cle,
                 std::string_view valeur, std::string* err) const;
  // Deletes; *absent tells a missing file from a failure.
  bool supprimer(const std::string& chemin, bool* absent) const;
  // Renames inside the folder, never over another file.
  bool renommer(const std::string& ancien, const std::string& nouveau) const;
  // The backup folder ("<folder>bak"), created when missing.
  bool dossierDeCote(std::string* bak) const;
  // Moves file |nom| (at |chemin|) into the backup folder, never over a file
  // kept there.
  bool mettreDeCote(const std::string& chemin, std::string_view nom) const;
  // The names matching |motif|.
  std::vector<std::string> lister(std::string_view motif) const;

 private:
  bool permis(unsigned droit) const { return (regle_.droits & droit) == droit; }

  AccesFichiers regle_;
  std::string chemin_;
};

}  // namespace qv

#endif  // QUORVANE_REMOTE_FICHIERS_DISTANTS_H_
