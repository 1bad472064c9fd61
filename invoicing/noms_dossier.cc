/*
 * Builds and parses the file names of invoice and lot descriptors in a folder. CheminDescripteur
 * accepts only numbers that NumeroSur allows and joins the name with CheminDansDossier.
 * NumeroDuNom reads a number back from a listed name. NumeroFacture pads an invoice number to its
 * stored width.
 */
#include "invoicing/noms_dossier.h"

#include <algorithm>

#include "platform/texte.h"

namespace qv {

namespace {

constexpr std::size_t kChiffresLot = 3;

// A number that can become part of a file name: letters and digits only, so
// that no separator or ".." reaches a path.
bool NumeroSur(std::string_view numero) {
  if (numero.empty() || numero.size() > kChiffresNumeroFacture) return false;
  return std::all_of(numero.begin(), numero.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  });
}

}  // namespace

std::string CheminDansDossier(std::string_view dossier, std::string_view nom) {
  std::string c(dossier);
  // An empty folder gives the bare name, with no separator.
  if (!c.empty() && c.back() != '/' && c.back() != '\\') c += '/';
  c += nom;
  return c;
}

std::string NumeroFacture(std::string_view numero) {
  if (numero.size() > kChiffresNumeroFacture || !plat::queDesChiffres(numero)) return {};
  std::string n(kChiffresNumeroFacture - numero.size(), '0');
  n += numero;
  return n;
}

bool NumeroFactureValide(std::string_view numero) {
  return numero.size() == kChiffresNumeroFacture && plat::queDesChiffres(numero);
}

std::string CheminDescripteur(std::string_view dossier, std::string_view numero,
                              SorteHistorique sorte) {
  if (!NumeroSur(numero)) return {};
  std::string nom;
  // A short lot number overlays the end of "File0000": "7" gives "File0007.hil" and "12" gives
  // "File0012.hil".
  if (sorte == SorteHistorique::Lot && numero.size() <= kChiffresLot + 1) {
    nom = "File0000";
    nom.replace(nom.size() - numero.size(), numero.size(), numero);
    nom += ".hil";
  } else {
    nom = "File";
    nom += numero;
    nom += sorte == SorteHistorique::Lot ? ".hil" : ".hif";
  }
  return CheminDansDossier(dossier, nom);
}

std::string NumeroDuNom(std::string_view nom, SorteHistorique sorte) {
  // With no point, rfind gives npos and the whole name is taken as the base.
  const std::size_t point = nom.rfind('.');
  std::string_view base = nom.substr(0, point);
  if (base.size() < 4 || !plat::egalSansCasse(base.substr(0, 4), "File")) return {};
  base.remove_prefix(4);
  if (sorte == SorteHistorique::Lot) {
    if (base.size() < kChiffresLot) return {};
    // "File0012.hil" gives "012". A longer lot name keeps only its last three characters.
    base = base.substr(base.size() - kChiffresLot);
  }
  return std::string(base);
}

}  // namespace qv
