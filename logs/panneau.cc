#include "logs/panneau.h"

#include <array>
#include <cstdio>
#include <memory>
#include <new>
#include <utility>

#include "logs/masque.h"

namespace qv {

namespace {

// The pane table: slot i is pane id i + 1.
std::array<std::unique_ptr<PanneauTexte>, kPanneauxMax> g_panneaux;
// Test seam for pane growth; empty: real memory.
std::function<bool(std::size_t)> g_croissance;

// Asks for |nouvelle| units of capacity; false when growth must fail.
bool Croitre(std::size_t nouvelle) {
  if (g_croissance) return g_croissance(nouvelle);
  return true;
}

// Reserves memory for the model's capacity. An allocation the system refuses
// is the documented growth failure, not a crash of the module.
template <typename T>
bool Reserver(T& conteneur, std::size_t n) {
  try {
    conteneur.reserve(n);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

bool AssurerTexte(PanneauTexte& p, std::size_t besoin) {
  std::size_t voulue = p.capaciteTexte;
  while (besoin > voulue) voulue += kPanneauTextePas;
  if (voulue == p.capaciteTexte) return true;
  // Each step is a growth of its own, as the pane grows one step when full.
  for (std::size_t c = p.capaciteTexte + kPanneauTextePas; c <= voulue; c += kPanneauTextePas)
    if (!Croitre(c)) return false;
  if (!Reserver(p.texte, voulue + 1)) return false;
  p.capaciteTexte = voulue;
  return true;
}

bool AssurerLigne(PanneauTexte& p) {
  if (p.debuts.size() < p.capaciteLignes) return true;
  std::size_t voulue = p.capaciteLignes + kPanneauLignesPas;
  if (!Croitre(voulue) || !Reserver(p.debuts, voulue)) return false;
  p.capaciteLignes = voulue;
  return true;
}

// Appends bytes that are already masked.
bool AjouterBrut(PanneauTexte& p, std::string_view octets) {
  std::size_t pos = 0;
  while (pos < octets.size()) {
    std::size_t lf = octets.find('\n', pos);
    std::size_t fin = lf == std::string_view::npos ? octets.size() : lf;
    if (fin > pos) {
      if (!AssurerTexte(p, p.texte.size() + (fin - pos))) {
        EffacerPanneau(p);
        return false;
      }
      p.texte.append(octets.substr(pos, fin - pos));
      std::size_t longueur = p.texte.size() - p.debuts.back();
      if (longueur > p.largeurMax) p.largeurMax = longueur;
    }
    if (lf == std::string_view::npos) break;
    if (!AssurerTexte(p, p.texte.size() + 1) || !AssurerLigne(p)) {
      EffacerPanneau(p);
      return false;
    }
    p.texte.push_back('\n');
    p.debuts.push_back(p.texte.size());
    p.defilementV = p.debuts.size() - 1;
    pos = lf + 1;
  }
  return true;
}

}  // namespace

void InstallerCroissancePanneau(std::function<bool(std::size_t)> croissance) {
  g_croissance = std::move(croissance);
}

bool AjouterOctets(PanneauTexte& p, std::string_view octets) {
  if (octets.empty()) return true;
  return AjouterBrut(p, Masquer(octets, &p.masqueEnCours));
}

bool AjouterChaine(PanneauTexte& p, std::string_view chaine) {
  std::size_t nul = chaine.find('\0');
  return AjouterOctets(p, nul == std::string_view::npos ? chaine : chaine.substr(0, nul));
}

bool AjouterDecimal(PanneauTexte& p, long n) {
  char tampon[24];
  std::snprintf(tampon, sizeof tampon, "%ld", n);
  return AjouterOctets(p, tampon);
}

bool AjouterCode16(PanneauTexte& p, uint16_t code) {
  char tampon[16];
  std::snprintf(tampon, sizeof tampon, "%04X h", static_cast<unsigned>(code));
  return AjouterOctets(p, tampon);
}

void EffacerPanneau(PanneauTexte& p) {
  // Swapped with empty containers so the memory really goes back.
  std::string().swap(p.texte);
  std::vector<std::size_t>{0}.swap(p.debuts);
  p.capaciteTexte = kPanneauTexteInitial;
  p.capaciteLignes = kPanneauLignesInitial;
  p.defilementV = 0;
  p.largeurMax = 0;
  p.masqueEnCours = false;
}

std::size_t NombreLignes(const PanneauTexte& p) {
  return p.debuts.size();
}

bool LireLigne(const PanneauTexte& p, std::size_t n, std::string* ligne) {
  if (n >= p.debuts.size()) return false;
  std::size_t fin = n + 1 < p.debuts.size() ? p.debuts[n + 1] - 1 : p.texte.size();
  ligne->assign(p.texte, p.debuts[n], fin - p.debuts[n]);
  return true;
}

// ---- The pane table ------------------------------------------------------------

int CreerPanneau() {
  for (int i = 0; i < kPanneauxMax; ++i) {
    if (!g_panneaux[i]) {
      g_panneaux[i] = std::make_unique<PanneauTexte>();
      return i + 1;
    }
  }
  return 0;
}

void DetruirePanneau(int id) {
  if (id >= 1 && id <= kPanneauxMax) g_panneaux[id - 1].reset();
}

PanneauTexte* TrouverPanneau(int id) {
  if (id < 1 || id > kPanneauxMax) return nullptr;
  return g_panneaux[id - 1].get();
}

void DetruirePanneaux() {
  for (auto& p : g_panneaux) p.reset();
  g_croissance = {};
}

int NombrePanneaux() {
  int n = 0;
  for (const auto& p : g_panneaux) n += p ? 1 : 0;
  return n;
}

}  // namespace qv
