// codes_retour.cc - library codes turned into messages, and their report.
//
// Divisions: the registered input buffer; the error tables; the ranges of the
// SSV codes; the report.
#include "sesam/codes_retour.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/config.h"
#include "exchange/erreurs.h"
#include "platform/fichiers.h"
#include "platform/texte.h"
#include "platform/ui.h"
#include "sesam/tampon.h"

namespace qv {

using namespace plat::litteraux;

namespace {

// A table line is read with at most this many characters; the rest of a
// longer line is skipped, never taken for a line of its own.
constexpr std::size_t kLigneTableMax = 1023;

constexpr std::string_view kParametreEntree = "Erreur de paramètre d'entrée"_w;
constexpr std::string_view kDonneeEntree = "Erreur de donnée d'entrée"_w;

// ---- The registered input buffer --------------------------------------------------

struct EtatCodesRetour {
  bool tamponConnu = false;  // a caller registered the input buffer of its call
  std::string tampon;        // that buffer (a copy: the caller's may be gone by the report)
};

EtatCodesRetour g_codes;

std::string Hexa4(uint16_t code) {
  char t[8];
  std::snprintf(t, sizeof t, "%4.4X", static_cast<unsigned>(code));
  return t;
}

// "%s (<libelle> %d)" on |base|.
std::string AvecNumero(std::string_view base, std::string_view libelle, int n) {
  std::string s(base);
  s += " (";
  s += libelle;
  s += ' ';
  s += std::to_string(n);
  s += ')';
  return s;
}

// The ranges of SSV codes whose text is "%s (n° %d)" on a fixed text.
struct PlageFichier {
  uint16_t debut;
  std::string_view texte;
};

constexpr PlageFichier kPlagesFichier[] = {
    {0xF610, "Fichier inaccessible en lecture - inexistant ou pas le droit d'accès "_w},
    {0xF620, "Version incompatible avec la DLL des SSV"},
    {0xF630, "Erreur CRC"},
    {0xF640, "Structure interne invalide"},
    {0xF650, "Table absente du fichier"},
    {0xF660, "Mauvais nom de fichier"},
};
constexpr int kTaillePlageFichier = 10;

// The text of an SSV code that falls in one of the documented ranges; false
// for any other code.
bool TexteSsvParPlage(uint16_t c, std::string* texte) {
  if (c >= 0x9000 && c <= 0x9FFF) {
    // Input parameter error naming the n-th field of the whole input buffer.
    int n = c - 0x9000;
    std::string libelle, extrait;
    if (g_codes.tamponConnu && LibelleChamp(g_codes.tampon, n, &libelle)) {
      ExtraitChamp(g_codes.tampon, n, &extrait);
      *texte = AvecNumero(kParametreEntree, "champ", n) + " : " + libelle + " [" + extrait + "]";
    } else {
      *texte = AvecNumero(kParametreEntree, "champ", n);
    }
    return true;
  }
  if (c >= 0xA000 && c <= 0xA7FF) {
    *texte = AvecNumero(kParametreEntree, "identificateur incorrect dans le groupe", c - 0xA000);
    return true;
  }
  if (c >= 0xA800 && c <= 0xAFFF) {
    *texte = AvecNumero(kParametreEntree, "nombre de champs incorrect dans le groupe", c - 0xA800);
    return true;
  }
  if (c >= 0xB000 && c <= 0xBFFF) {
    *texte = AvecNumero(kParametreEntree, "identificateur groupe", c - 0xB000);
    return true;
  }
  if (c >= 0xE000 && c <= 0xE0FF) {
    *texte = AvecNumero(kDonneeEntree, "prestation", c - 0xE000);
    return true;
  }
  if (c >= 0xE200 && c <= 0xE2FF) {
    *texte = std::string(kDonneeEntree) + " (valeur du champ " + std::to_string(c - 0xE200) +
             plat::chaine(" incohérente)"_w);
    return true;
  }
  for (const PlageFichier& p : kPlagesFichier) {
    if (c >= p.debut && c < p.debut + kTaillePlageFichier) {
      *texte = AvecNumero(p.texte, "n°"_w, c - p.debut);
      return true;
    }
  }
  if (c >= 0xF900 && c <= 0xFAFF) {
    // Input parameter error naming the n-th group of the input buffer.
    int n = c - 0xF900;
    std::string libelle;
    *texte = AvecNumero(kParametreEntree, "groupe", n);
    if (g_codes.tamponConnu && LibelleGroupe(g_codes.tampon, n, &libelle))
      *texte += " : " + libelle;
    return true;
  }
  if (c >= 0xFD01 && c <= 0xFDFE) {
    *texte = AvecNumero(kParametreEntree, "ARL", c - 0xFD01);
    return true;
  }
  if (c >= 0xFE01 && c <= 0xFEFF) {
    *texte = plat::chaine(
                 "Interface Full PC/SC : attention, certains certificats de chiffrement ne sont "
                 "plus valides (expirés)"_w) +
             " (" + std::to_string(c - 0xFE01) + ")";
    return true;
  }
  return false;
}

// What each library's report says and where its codes are looked up.
struct RapportBibliotheque {
  char lettre;               // letter of the error report
  const char* table;         // error table of its codes
  std::string_view secours;  // text when the table has no line: "... n° " + "%4.4X"
  const char* titre;         // caption of the box
};

RapportBibliotheque RapportDe(IdBibliotheque id) {
  switch (id) {
    case IdBibliotheque::Srt:
      return {'R', "Erreurs", "Erreur SRT n° "_w, "Erreur SRT"};
    case IdBibliotheque::Sts:
      return {'S', "ErreursS", "Erreur STS n° "_w, "Erreur STS"};
    default:
      // The SSV library, and the card interfaces that answer in its codes.
      return {'V', "Erreurs", "Erreur SESAM-Vitale n° "_w, "Erreur SESAM-Vitale"};
  }
}

}  // namespace

// ---- The registered input buffer --------------------------------------------------

void RetenirTamponEntree(std::string_view tampon) {
  g_codes.tamponConnu = true;
  g_codes.tampon.assign(tampon);
}

void OublierTamponEntree() {
  g_codes.tamponConnu = false;
  g_codes.tampon.clear();
}

// ---- Error tables -------------------------------------------------------------------

std::optional<std::string> TexteTableCodes(std::string_view table, uint16_t code) {
  std::string contenu;
  if (table.empty() ||
      !plat::lireFichier(CheminTravail("Tables", std::string(table) + ".tab"), &contenu))
    return std::nullopt;
  const std::string cle = Hexa4(code);
  std::size_t pos = 0;
  while (pos < contenu.size()) {
    std::size_t fin = contenu.find('\n', pos);
    if (fin == std::string::npos) fin = contenu.size();
    std::string ligne;
    ligne.reserve(std::min(fin - pos, kLigneTableMax));
    for (std::size_t i = pos; i < fin && ligne.size() < kLigneTableMax; ++i)
      if (contenu[i] != '\r') ligne += contenu[i];
    pos = fin + 1;
    // The first item is exactly the code: "0A05" does not match "0A051,...".
    std::size_t virgule = ligne.find(',');
    std::string_view premier = std::string_view(ligne).substr(0, virgule);
    if (premier != cle) continue;
    if (virgule == std::string::npos) return std::string();
    return ligne.substr(virgule + 1);
  }
  return std::nullopt;
}

// ---- Messages -----------------------------------------------------------------------

std::string TexteCodeSesam(IdBibliotheque id, uint16_t code) {
  RapportBibliotheque r = RapportDe(id);
  std::string texte;
  if (r.lettre == 'V' && TexteSsvParPlage(code, &texte)) return texte;
  if (auto t = TexteTableCodes(r.table, code)) return *t;
  return std::string(r.secours) + Hexa4(code);
}

// ---- Report ---------------------------------------------------------------------------

bool SignalerErreurSesam(IdBibliotheque id, uint16_t code) {
  RapportBibliotheque r = RapportDe(id);
  std::string message = TexteCodeSesam(id, code);
  // The buffer belonged to the call that failed; the next call registers its own.
  OublierTamponEntree();
  return SSV_Err_MessageBox(r.lettre, code, message, r.titre, plat::MB_OK | plat::MB_ICONERROR);
}

}  // namespace qv
