// transaction.h - the files a writer creates or replaces, put back as they
// were when it fails.
//
// A folder writer (an invoice's store, its securing, a lot, a transmission
// file) writes several files before the one that makes them count. Each
// creation or replacement is noted; valider() keeps them, annuler() or the
// destructor undoes them, latest first. Undo never reports through a return
// in the destructor: a failure to put a file back goes to |surEchec|.
#ifndef QUORVANE_PLATFORM_TRANSACTION_H_
#define QUORVANE_PLATFORM_TRANSACTION_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

class TransactionFichiers {
 public:
  // |surEchec| (path, error) hears of each file that could not be put back.
  using SurEchec = std::function<void(const std::string&, const std::string&)>;
  explicit TransactionFichiers(SurEchec surEchec = {}) : surEchec_(std::move(surEchec)) {}
  ~TransactionFichiers() { (void)annuler(); }
  TransactionFichiers(const TransactionFichiers&) = delete;
  TransactionFichiers& operator=(const TransactionFichiers&) = delete;

  // Creates |chemin| with |octets| only if the name is free (creerFichierExclusif),
  // noted for undo. *dejaPresent tells a name already there.
  [[nodiscard]] bool creer(const std::string& chemin, std::string_view octets,
                           std::string* err = nullptr, bool* dejaPresent = nullptr);
  // Replaces |chemin| atomically by |octets|; undo writes |avant| back, or
  // removes the file when |existait| is false.
  [[nodiscard]] bool remplacer(const std::string& chemin, std::string avant, bool existait,
                               std::string_view octets, std::string* err = nullptr);
  // A file the caller created (undo removes it) or replaced (undo writes
  // |avant| back) by its own means.
  void noterCreation(std::string chemin);
  void noterRemplacement(std::string chemin, std::string avant);

  // Keeps everything written: nothing will be undone.
  void valider() { etapes_.clear(); }
  // Undoes now, latest first. False when a file could not be put back.
  bool annuler();

 private:
  struct Etape {
    std::string chemin;
    bool creation;
    std::string avant;
  };
  std::vector<Etape> etapes_;
  SurEchec surEchec_;
};

}  // namespace plat

#endif  // QUORVANE_PLATFORM_TRANSACTION_H_
