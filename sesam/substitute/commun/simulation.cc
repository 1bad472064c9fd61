// simulation.cc - data directory, faults, call log and zones of the
// substitute libraries.
#include "sesam/substitute/commun/simulation.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/cartes_pcsc.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "sesam/tampon_texte.h"

namespace qvsub {

namespace {

// Goes up in NouvelleZone and down in LibererZone. It is atomic, so entry points on several
// threads can count without a lock.
std::atomic<int> g_zonesVivantes{0};
// Serialises appends to appels.log so that lines from concurrent calls do not interleave.
std::mutex g_journal;

std::string Chemin(std::string_view dossier, std::string_view nom) {
  std::string c(dossier);
  c += '/';
  c += nom;
  return c;
}

// Leading decimal number of |texte| (blanks around ignored), or |defaut|.
int Entier(const std::string& texte, int defaut) {
  std::size_t i = 0;
  while (i < texte.size() && (texte[i] == ' ' || texte[i] == '\t')) ++i;
  // A first non-blank that is not a digit gives the default. "-1" gives |defaut|, not a negative
  // count.
  if (i >= texte.size() || texte[i] < '0' || texte[i] > '9') return defaut;
  int n = 0;
  // Reading stops once n reaches 1000, which keeps int from overflowing: "12345" runs 1, 12, 123,
  // 1234, then stops and gives 1234.
  while (i < texte.size() && texte[i] >= '0' && texte[i] <= '9' && n < 1000) {
    n = n * 10 + (texte[i] - '0');
    ++i;
  }
  return n;
}

std::string SansBlancs(std::string texte) {
  // Only trailing newlines, carriage returns and spaces go. Tabs and leading blanks stay part of
  // the expected code.
  while (!texte.empty() && (texte.back() == '\n' || texte.back() == '\r' || texte.back() == ' '))
    texte.pop_back();
  return texte;
}

}  // namespace

std::string DossierSimulation() {
  const char* env = std::getenv("QUORVANE_SIMU_DIR");
  // An unset or empty variable falls back to the module folder.
  std::string d = (env && *env) ? plat::resoudreChemin(env) : plat::dossierModule() + "/simu";
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  return d;
}

std::optional<uint16_t> FauteForcee(std::string_view point) {
  std::string contenu;
  if (!plat::lireFichier(Chemin(DossierSimulation(), "fautes.ini"), &contenu)) return std::nullopt;
  plat::DocumentProfil doc = plat::DocumentProfil::analyser(contenu);
  const std::string* v = doc.valeur(point, "Code");
  // An empty Code forces nothing.
  if (!v || v->empty()) return std::nullopt;
  char* fin = nullptr;
  // Base 16: "6F01" gives 0x6F01, and a "0x" prefix is also accepted. Trailing text such as "12 z"
  // forces nothing.
  unsigned long code = std::strtoul(v->c_str(), &fin, 16);
  if (fin == v->c_str() || *fin != '\0') return std::nullopt;
  // Values above 0xFFFF keep their low 16 bits: "1ABCD" gives 0xABCD.
  return static_cast<uint16_t>(code & 0xFFFF);
}

void JournaliserAppel(std::string_view point, std::string_view arguments, uint16_t code) {
  char suffixe[16];
  // The longest suffix, ") = FFFF\n", is 9 characters, which fits in 16.
  std::snprintf(suffixe, sizeof suffixe, ") = %04X\n", code);
  std::string ligne(point);
  ligne += '(';
  ligne += arguments;
  ligne += suffixe;
  std::lock_guard<std::mutex> verrou(g_journal);
  // The call log only shows the tests what was called: a lost line changes no answer.
  (void)plat::ajouterAuFichier(Chemin(DossierSimulation(), "appels.log"), ligne);
}

bool DossierLecteur(const char* ressource, std::string* dossier) {
  if (!ressource || !*ressource) return false;
  std::string racine = DossierSimulation();
  if (!plat::existeDossier(racine)) return false;
  std::string chemin;
  if (!plat::cheminConfine(racine, ressource, &chemin)) return false;
  if (!plat::existeDossier(chemin)) return false;
  *dossier = chemin;
  return true;
}

bool CarteRetireePcsc(const char* ressource) {
  plat::EtatLecteurPcsc e;
  // This is true only when the PC/SC lookup succeeds and reports no card. A reader pcscd does not
  // know gives false, and the folder alone then decides.
  return ressource && *ressource && plat::LireLecteurPcsc(ressource, &e) && !e.carte;
}

uint16_t VerifierCodePorteur(const std::string& dossier, const char* code, uint16_t codeFaux,
                             uint16_t codeBloque) {
  std::string attendu;
  // A card folder without a "pin" file accepts any code and leaves the tries alone.
  if (!plat::lireFichier(Chemin(dossier, "pin"), &attendu)) return 0;
  attendu = SansBlancs(attendu);
  std::string texteEssais;
  int essais = kEssaisInitiaux;
  if (plat::lireFichier(Chemin(dossier, "essais"), &texteEssais))
    essais = Entier(texteEssais, kEssaisInitiaux);
  // The blocked test comes before the empty-code test, so even a keypad entry on a card with no
  // tries left gets |codeBloque|.
  if (essais <= 0) return codeBloque;
  std::string_view donne = code ? std::string_view(code) : std::string_view();
  // An empty code is accepted without touching the count of tries.
  if (donne.empty()) return 0;
  // A card folder that cannot be written keeps its count of tries; the answer
  // to the code is the same.
  if (donne == attendu) {
    // The file is rewritten only when the count differs, so a right code on a fresh card writes
    // nothing.
    if (essais != kEssaisInitiaux)
      (void)plat::remplacerFichier(Chemin(dossier, "essais"),
                                   std::to_string(kEssaisInitiaux) + "\n");
    return 0;
  }
  (void)plat::remplacerFichier(Chemin(dossier, "essais"), std::to_string(essais - 1) + "\n");
  return codeFaux;
}

bool LireCarte(const std::string& dossier, std::string* tampon, bool* absente) {
  *absente = false;
  std::string chemin = Chemin(dossier, "carte.txt");
  if (!plat::existeFichier(chemin)) {
    *absente = true;
    return false;
  }
  std::string texte;
  if (!plat::lireFichier(chemin, &texte)) return false;
  // A file that parses to an empty buffer counts as unreadable, not absent: *absente stays false.
  return qv::TexteVersTampon(texte, tampon) && !tampon->empty();
}

void* NouvelleZone(std::size_t taille) {
  // A size of 0 still asks for one byte, so null always means out of memory.
  void* z = std::malloc(taille ? taille : 1);
  if (z) ++g_zonesVivantes;
  return z;
}

void* CopieEnZone(std::string_view octets) {
  void* z = NouvelleZone(octets.size());
  if (z && !octets.empty()) std::copy(octets.begin(), octets.end(), static_cast<char*>(z));
  return z;
}

void LibererZone(void* zone) {
  // A null zone is ignored without lowering the count.
  if (!zone) return;
  std::free(zone);
  --g_zonesVivantes;
}

int ZonesVivantes() {
  return g_zonesVivantes.load();
}

std::string Argument(const char* texte) {
  return texte ? std::string(texte) : "(null)";
}

}  // namespace qvsub
