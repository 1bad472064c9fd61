// Fuzz target for the launch request (core/lancement.h): the command line's
// arguments joined and converted, the request read from them, its letter
// translated, and the flag word mapped back to a letter and a command.
//
// Input: the arguments, separated by NUL bytes, as the shell gives them
// (UTF-8, or anything). The same bytes are also read directly as a
// Windows-1252 request, and their first four bytes as a flag word. Invariants
// checked:
// - joining never grows the text beyond the arguments and their separators,
//   and is plain joining when every byte is ASCII;
// - a request read is the line upper-cased in a-z only, its letter its first
//   byte, its parameter what follows, cut to kParametreMax;
// - an identifier accepted fits kIdentifiantInstanceMax, holds only allowed
//   characters and is taken as typed from one of the identifier forms; the
//   class name built from it fits kNomClasseMax; a refused one says why;
// - a recognised letter has bits, never bit 0, a command to lead to, and
//   maps back to itself; A and E without the variant switch carry no bits;
//   the background letters are exactly those whose bits are all background.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/interaction.h"
#include "core/lancement.h"

namespace {

void verifier(bool ok) {
  if (!ok) std::abort();
}

bool Ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Where the identifier of |ligne| starts for the form that gave one.
bool IdentifiantALaPlace(std::string_view ligne, const qv::RequeteLancement& r) {
  const std::string& id = r.identifiant;
  auto en = [&](std::size_t pos) {
    return ligne.size() == pos + id.size() && ligne.substr(pos) == id;
  };
  if (r.identifiantFichier) {
    return ligne.size() > 2 && ligne[0] == '?' &&
           (ligne[1] == '0' || ligne[1] == 'I' || ligne[1] == 'x') && en(2);
  }
  if (!qv::LettreArrierePlan(static_cast<unsigned char>(ligne[0]))) return false;
  return (ligne.substr(1, 2) == "?x" && en(3)) || (ligne.substr(2, 2) == "?x" && en(4));
}

void requete(std::string_view ligne) {
  qv::RequeteLancement r;
  std::string err;
  if (!qv::AnalyserRequete(ligne, &r, &err)) {
    verifier(!err.empty());
    return;
  }
  verifier(r.requete.size() == ligne.size());
  for (std::size_t i = 0; i < ligne.size(); ++i) {
    const char c = ligne[i];
    verifier(r.requete[i] == (c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c));
  }
  if (ligne.empty()) {
    verifier(r.lettre == 0 && r.parametre.empty());
  } else {
    verifier(r.lettre == static_cast<unsigned char>(r.requete[0]));
    verifier(r.parametre == r.requete.substr(1, qv::kParametreMax));
  }

  verifier(r.identifiant.size() <= qv::kIdentifiantInstanceMax);
  verifier(qv::IdentifiantValide(r.identifiant));
  verifier(!r.identifiantFichier || !r.identifiant.empty());
  if (!r.identifiant.empty()) verifier(IdentifiantALaPlace(ligne, r));
  const std::string classe = qv::NomClassePrincipale(r.identifiant);
  verifier(classe.size() <= qv::kNomClasseMax);
  verifier(classe.compare(0, qv::kClassePrincipale.size(), qv::kClassePrincipale) == 0);
}

void lettre(unsigned char l) {
  const qv::TraductionLettre t = qv::TraduireLettre(l, true);
  const bool arrierePlan =
      t.issue == qv::IssueLettre::Reconnue && (t.bits & ~qv::kBitsArrierePlan) == 0;
  verifier(qv::LettreArrierePlan(l) == arrierePlan);
  if (t.issue != qv::IssueLettre::Reconnue) {
    verifier(t.bits == 0);
    verifier(qv::TraduireLettre(l, false).issue == qv::IssueLettre::Inconnue);
    return;
  }
  verifier(t.bits != 0 && (t.bits & qv::kModeAppelant) == 0);
  verifier(qv::CommandeDuMode(t.bits) != qv::kAucuneCommande);
  verifier(qv::LettreDuMode(t.bits | qv::kModeAppelant) == l);
  const qv::TraductionLettre sans = qv::TraduireLettre(l, false);
  verifier(sans.issue == qv::IssueLettre::Reconnue ? sans.bits == t.bits
                                                   : sans.issue == qv::IssueLettre::SansVariante &&
                                                         sans.bits == 0 && (l == 'A' || l == 'E'));
}

void mode(uint32_t m) {
  const int commande = qv::CommandeDuMode(m);
  verifier((commande == qv::kCommandeFermer) == ((m & qv::kModeFermer) != 0));
  verifier(qv::CommandeDuMode(m & ~qv::kModeAppelant) == commande);
  if (m == 0 || m == qv::kModeAppelant) verifier(commande == qv::kAucuneCommande);
  qv::LettreDuMode(m);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* donnees, std::size_t taille) {
  const std::string_view entree(reinterpret_cast<const char*>(donnees), taille);

  std::vector<std::string> arguments;
  for (std::size_t debut = 0;;) {
    const std::size_t nul = entree.find('\0', debut);
    arguments.emplace_back(entree.substr(debut, nul == std::string_view::npos ? nul : nul - debut));
    if (nul == std::string_view::npos) break;
    debut = nul + 1;
  }
  const std::string ligne = qv::JoindreArguments(arguments);
  verifier(ligne.size() <= taille);
  if (Ascii(entree)) {
    std::string attendu(entree);
    for (char& c : attendu)
      if (c == '\0') c = ' ';
    verifier(ligne == attendu);
  }
  requete(ligne);
  requete(entree);

  if (!entree.empty()) lettre(static_cast<unsigned char>(entree[0]));
  uint32_t m = 0;
  for (std::size_t i = 0; i < 4 && i < taille; ++i) m = (m << 8) | donnees[i];
  mode(m);
  return 0;
}
