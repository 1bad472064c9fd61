// transaction.cc - undo of a folder writer's files.
#include "platform/transaction.h"

#include <utility>

#include "platform/fichiers.h"

namespace plat {

bool TransactionFichiers::creer(const std::string& chemin, std::string_view octets,
                                std::string* err, bool* dejaPresent) {
  // When the exclusive creation fails nothing is noted, so undo can never remove a file that was
  // already there under that name.
  if (!creerFichierExclusif(chemin, octets, err, dejaPresent)) return false;
  noterCreation(chemin);
  return true;
}

bool TransactionFichiers::remplacer(const std::string& chemin, std::string avant, bool existait,
                                    std::string_view octets, std::string* err) {
  if (!remplacerFichier(chemin, octets, err)) return false;
  // A file that did not exist before is noted as a creation, so undo removes it instead of writing
  // an empty text back.
  if (existait)
    noterRemplacement(chemin, std::move(avant));
  else
    noterCreation(chemin);
  return true;
}

void TransactionFichiers::noterCreation(std::string chemin) {
  etapes_.push_back({std::move(chemin), true, {}});
}

void TransactionFichiers::noterRemplacement(std::string chemin, std::string avant) {
  etapes_.push_back({std::move(chemin), false, std::move(avant)});
}

bool TransactionFichiers::annuler() {
  bool rendu = true;
  // Steps are undone latest first, so a path created and then replaced gets its first content back
  // and is then removed.
  for (auto it = etapes_.rbegin(); it != etapes_.rend(); ++it) {
    std::string e;
    bool absent = false;
    // A created file that is already gone counts as undone.
    const bool ok = it->creation ? (supprimerFichier(it->chemin, &e, &absent) || absent)
                                 : remplacerFichier(it->chemin, it->avant, &e);
    // A failure does not stop the loop: every remaining step is still tried.
    if (ok) continue;
    rendu = false;
    if (surEchec_) surEchec_(it->chemin, e);
  }
  // The steps are dropped even after a failure, so the destructor's later call finds nothing left
  // to undo.
  etapes_.clear();
  return rendu;
}

}  // namespace plat
