#include "core/lancement.h"

#include "core/config.h"
#include "core/interaction.h"
#include "platform/texte.h"

namespace qv {

using namespace plat::litteraux;

namespace {

// ---- Tables ----------------------------------------------------------------------

struct LigneLettre {
  unsigned char lettre;
  uint32_t bits;
  bool variante9;  // accepted only with variant switch 9
};

// The letter table; the command each letter leads to follows from the
// precedence list below.
constexpr LigneLettre kLettres[] = {
    {'#', 0x20000000, false},
    {'$', 0x04000000, false},
    {'%', 0x40000000, false},
    {'1', 0x00000200, false},
    {'2', 0x00000600, false},
    {'=', 0x00000040, false},
    {'?', 0x01000000, false},
    {'@', 0x00000050, false},
    {'A', 0x00000070, true},
    {'B', 0x00008000, false},
    {'C', 0x00100000, false},
    {'E', 0x00000780, true},
    {'F', 0x00000100, false},
    {'G', 0x00400000, false},
    {'H', 0x00020000, false},
    {'I', 0x00040000, false},
    {'J', 0x20800000, false},
    {'K', 0x00080000, false},
    {'L', 0x00000080, false},
    {'M', 0x04800000, false},
    {'N', 0x10000000, false},
    {'O', 0x02000000, false},
    {'P', 0x00000002, false},
    {'Q', 0x80000000, false},
    {'R', 0x00000400, false},
    {'S', 0x08000000, false},
    {'T', 0x00010000, false},
    {'U', 0x00004000, false},
    {'V', 0x00000004, false},
    {'W', 0x0000000C, false},
    {'X', 0x00000800, false},
    {'Y', 0x00001000, false},
    {'Z', 0x00002000, false},
    {'~', 0x00000010, false},
    {kLettreParagraphe, 0x00200000, false},
};

// A rule matches when every bit of |masque| is set.
struct RegleLettre {
  uint32_t masque;
  unsigned char lettre;
};

// Reverse mapping, first match wins.
constexpr RegleLettre kLettresDuMode[] = {
    {0x80000000, 'Q'},
    {0x00000002, 'P'},
    {0x00000008, 'W'},
    {0x00000004, 'V'},
    {0x00080000, 'K'},
    {0x08000000, 'S'},
    {0x01000000, '?'},
    {0x00000060, 'A'},
    {0x00000050, '@'},
    {0x00000040, '='},
    {0x00000010, '~'},
    {0x00004000, 'U'},
    {0x00008000, 'B'},
    {0x00020000, 'H'},
    {0x00040000, 'I'},
    {0x00100000, 'C'},
    {0x00200000, kLettreParagraphe},
    {0x00400000, 'G'},
    {0x02000000, 'O'},
    {0x04800000, 'M'},
    {0x04000000, '$'},
    {0x20800000, 'J'},
    {0x20000000, '#'},
    {0x40000000, '%'},
    {0x00000780, 'E'},
    {0x00000600, '2'},
    {0x00000200, '1'},
    {0x00000400, 'R'},
    {0x00000080, 'L'},
    {0x00000100, 'F'},
    {0x00010000, 'T'},
    {0x10000000, 'N'},
    {0x00000800, 'X'},
    {0x00001000, 'Y'},
    {0x00002000, 'Z'},
};

struct RegleCommande {
  uint32_t masque;
  int commande;
};

// Precedence list: the first command the flags lead to.
constexpr RegleCommande kCommandesDuMode[] = {
    {0x80000000, kCommandeFermer},
    {0x00000002, 42},
    {0x00000004, 45},
    {0x00080000, 87},
    {0x08000000, 49},
    {0x01000000, 88},
    {0x00000010, 61},
    {0x00000040, 64},
    {0x00000080, 67},
    {0x00000100, 68},
    {0x00010000, 69},
    {0x10000000, 70},
    {0x00004000, 80},
    {0x00008000, 300},
    {0x00020000, 100},
    {0x00040000, 104},
    {0x00100000, 11},
    {0x00200000, 12},
    {0x00400000, 33},
    {0x02000000, 40},
    {0x04000000, 111},
    {0x20000000, 119},
    {0x40000000, 122},
    {0x00000600, 92},
    {0x00000200, 90},
    {0x00000400, 91},
    {0x00000800, 93},
    {0x00001000, 94},
    {0x00002000, 95},
};

// Upper-cases ASCII a-z only, as the request is interpreted.
std::string MajusculesAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

}  // namespace

// ---- Letters --------------------------------------------------------------------

TraductionLettre TraduireLettre(unsigned char lettre, bool lettresAE) {
  for (const auto& l : kLettres) {
    if (l.lettre != lettre) continue;
    if (l.variante9 && !lettresAE) return {IssueLettre::SansVariante, 0};
    return {IssueLettre::Reconnue, l.bits};
  }
  return {IssueLettre::Inconnue, 0};
}

TraductionLettre TraduireLettre(unsigned char lettre) {
  return TraduireLettre(lettre, VarianteActive(kVarianteLettresAE));
}

bool LettreArrierePlan(unsigned char lettre) {
  return lettre == 'X' || lettre == 'Y' || lettre == 'Z';
}

unsigned char LettreDuMode(uint32_t mode) {
  for (const auto& r : kLettresDuMode)
    if ((mode & r.masque) == r.masque) return r.lettre;
  return static_cast<unsigned char>(mode & 0xFF);
}

int CommandeDuMode(uint32_t mode) {
  for (const auto& r : kCommandesDuMode)
    if ((mode & r.masque) == r.masque) return r.commande;
  return kAucuneCommande;
}

// ---- Command line ----------------------------------------------------------------

std::string JoindreArguments(const std::vector<std::string>& arguments) {
  std::string ligne;
  for (const auto& a : arguments) {
    if (&a != &arguments.front()) ligne += ' ';
    // An argument that is not UTF-8 is already in the module's encoding: byte
    // A7 then "I" is the letter "\xA7" with parameter "I", not a replaced "?".
    ligne += plat::utf8Valide(a) ? plat::utf8VersCp1252(a) : a;
  }
  return ligne;
}

bool IdentifiantValide(std::string_view identifiant) {
  for (char c : identifiant) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool AnalyserRequete(std::string_view ligne, RequeteLancement* r, std::string* err) {
  *r = RequeteLancement{};
  // The identifier forms, tested on the request as typed.
  std::string_view identifiant;
  bool trouve = false;
  if (ligne.size() > 2 && ligne[0] == '?' &&
      (ligne[1] == '0' || ligne[1] == 'I' || ligne[1] == 'x')) {
    identifiant = ligne.substr(2);
    r->identifiantFichier = true;
    trouve = true;
  } else if (!ligne.empty() && LettreArrierePlan(static_cast<unsigned char>(ligne[0]))) {
    if (ligne.size() >= 3 && ligne[1] == '?' && ligne[2] == 'x') {
      identifiant = ligne.substr(3);
      trouve = true;
    } else if (ligne.size() >= 4 && ligne[2] == '?' && ligne[3] == 'x') {
      identifiant = ligne.substr(4);
      trouve = true;
    }
  }
  if (trouve && identifiant.size() > kIdentifiantInstanceMax) {
    identifiant = {};  // too long: ignored, the request goes on without it
    r->identifiantFichier = false;
  }
  if (!identifiant.empty()) {
    if (!IdentifiantValide(identifiant)) {
      if (err)
        *err = plat::chaine("Identifiant d'instance refusé"_w) + kCaracteresIdentifiant +
               std::string(identifiant);
      return false;
    }
    r->identifiant = std::string(identifiant);
  } else {
    r->identifiantFichier = false;
  }

  r->requete = MajusculesAscii(ligne);
  if (!r->requete.empty()) {
    r->lettre = static_cast<unsigned char>(r->requete[0]);
    r->parametre = r->requete.substr(1, kParametreMax);
  }
  return true;
}

std::string NomClassePrincipale(std::string_view identifiant) {
  std::string nom(kClassePrincipale);
  if (nom.size() + identifiant.size() <= kNomClasseMax) nom += identifiant;
  return nom;
}

}  // namespace qv
