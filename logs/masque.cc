#include "logs/masque.h"

#include <array>

namespace qv {

namespace {

// The registered secrets; empty slots are free.
std::array<std::string, kSecretsMax> g_secrets;

// Bytes that end a "Code porteur : " run besides the end of the text.
constexpr std::string_view kSeparateurs = "\r\n\t,;&|\"<";

// Zeros through a volatile pointer, so the compiler cannot drop the stores.
void Essuyer(std::string& s) {
  volatile char* p = s.data();
  for (std::size_t i = 0; i < s.size(); ++i) p[i] = 0;
  s.clear();
}

// Replaces every registered secret in |texte|.
std::string RemplacerSecrets(std::string_view texte) {
  std::string sortie(texte);
  for (const std::string& secret : g_secrets) {
    if (secret.empty()) continue;
    std::size_t pos = 0;
    while ((pos = sortie.find(secret, pos)) != std::string::npos) {
      sortie.replace(pos, secret.size(), kMasque);
      pos += kMasque.size();
    }
  }
  return sortie;
}

}  // namespace

bool MasquerSecret(std::string_view secret) {
  if (secret.empty()) return true;
  for (const std::string& s : g_secrets)
    if (s == secret) return true;
  for (std::string& s : g_secrets) {
    if (s.empty()) {
      s.assign(secret);
      return true;
    }
  }
  return false;
}

void OublierSecret(std::string_view secret) {
  if (secret.empty()) return;
  for (std::string& s : g_secrets)
    if (s == secret) Essuyer(s);
}

void OublierSecrets() {
  for (std::string& s : g_secrets) Essuyer(s);
}

void EffacerSecret(std::string* s) {
  if (s) Essuyer(*s);
}

std::size_t NombreSecrets() {
  std::size_t n = 0;
  for (const std::string& s : g_secrets) n += s.empty() ? 0 : 1;
  return n;
}

SecretMasque::SecretMasque(std::string_view secret) : secret_(secret) {
  MasquerSecret(secret_);
}

SecretMasque::~SecretMasque() {
  OublierSecret(secret_);
  Essuyer(secret_);
}

std::string Masquer(std::string_view texte, bool* enCours) {
  bool dansRun = enCours && *enCours;
  bool aSecret = false;
  for (const std::string& s : g_secrets) aSecret = aSecret || !s.empty();
  // The common case costs one search.
  if (!dansRun && !aSecret && texte.find(kLibelleCodePorteur) == std::string_view::npos) {
    if (enCours) *enCours = false;
    return std::string(texte);
  }

  std::string source = aSecret ? RemplacerSecrets(texte) : std::string(texte);
  std::string sortie;
  sortie.reserve(source.size());
  std::size_t pos = 0;
  while (pos <= source.size()) {
    if (dansRun) {
      // The run's "****" was written already: drop up to the separator.
      std::size_t fin = source.find_first_of(kSeparateurs, pos);
      if (fin == std::string::npos) {
        pos = source.size();
        break;
      }
      dansRun = false;
      pos = fin;
      continue;
    }
    std::size_t libelle = source.find(kLibelleCodePorteur, pos);
    if (libelle == std::string::npos) {
      sortie.append(source, pos, std::string::npos);
      pos = source.size();
      break;
    }
    std::size_t debut = libelle + kLibelleCodePorteur.size();
    sortie.append(source, pos, debut - pos);
    sortie.append(kMasque);
    dansRun = true;
    pos = debut;
  }
  if (enCours) *enCours = dansRun;
  return sortie;
}

}  // namespace qv
