// masque.h - keeping the cardholder's PIN out of every log.
//
// The PIN must never reach a trace pane, a journal, a capture file or a request
// log. Two rules apply to every byte this layer writes, wherever it goes:
// - each registered secret (the PIN while it is in use) is replaced by "****"
//   wherever it appears, including inside a launch parameter string;
// - after "Code porteur : " everything up to the end of the line or the next
//   separator (CR, LF, tab, ",", ";", "&", "|", '"', "<") becomes "****".
// A registered secret is wiped from memory when it is forgotten.
#ifndef QUORVANE_LOGS_MASQUE_H_
#define QUORVANE_LOGS_MASQUE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace qv {

// What a masked secret becomes.
inline constexpr std::string_view kMasque = "****";
// The label after which a PIN is written in traces.
inline constexpr std::string_view kLibelleCodePorteur = "Code porteur : ";
// Secrets registered at once.
inline constexpr std::size_t kSecretsMax = 8;

// Registers |secret| (a copy is kept) so every line written from now on masks
// it. An empty secret is ignored (true). False when kSecretsMax are registered.
bool MasquerSecret(std::string_view secret);
// Forgets |secret| and wipes the kept copy. Nothing when it is not registered.
void OublierSecret(std::string_view secret);
// Forgets and wipes every secret.
void OublierSecrets();
// Number of secrets registered.
std::size_t NombreSecrets();

// Overwrites the bytes of |s| with zeros, then empties it: for the caller's own
// copy of a PIN once it has been used.
void EffacerSecret(std::string* s);

// Registers a secret for the life of the object, then forgets and wipes it.
class SecretMasque {
 public:
  explicit SecretMasque(std::string_view secret);
  ~SecretMasque();
  SecretMasque(const SecretMasque&) = delete;
  SecretMasque& operator=(const SecretMasque&) = delete;

 private:
  std::string secret_;
};

// |texte| with both rules applied. |enCours|, when given, carries a
// "Code porteur : " run from one piece of text to the next (a pane or a file
// written in pieces): true on entry continues a run already masked, and on
// return says whether the text ended inside one.
std::string Masquer(std::string_view texte, bool* enCours = nullptr);

}  // namespace qv

#endif  // QUORVANE_LOGS_MASQUE_H_
