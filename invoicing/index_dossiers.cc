#include "invoicing/index_dossiers.h"

#include <utility>

#include "exchange/erreurs.h"
#include "invoicing/noms_dossier.h"
#include "logs/trace.h"
#include "platform/fichiers.h"
#include "platform/ui.h"

namespace qv {
namespace {

constexpr std::size_t kVirgule = kDossierIndexMax;  // offset of the ","
constexpr std::size_t kNumero = kVirgule + 1;       // offset of the number

bool Erreur(std::string_view detail) {
  if (!detail.empty()) Tracer(std::string("\n") += detail);
  SSV_Err_MessageBox('P', kSansNumero, "Fichier liste", "Erreur interne",
                     plat::MB_OK | plat::MB_ICONERROR);
  return false;
}

void Poser(std::string* err, std::string texte) {
  if (err) *err = std::move(texte);
}

std::string_view SansEspacesFinaux(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool RecordBienForme(std::string_view r) {
  return r.size() == kTailleEnregistrementIndex && r[kVirgule] == ',' && r.ends_with("\r\n");
}

}  // namespace

std::string EnregistrementIndex(std::string_view dossier, std::string_view numero,
                                std::string* err) {
  if (dossier.empty() || dossier.size() > kDossierIndexMax) {
    Poser(err, "dossier de " + std::to_string(dossier.size()) + " caract\xE8res, " +
                   std::to_string(kDossierIndexMax) + " au plus");
    return {};
  }
  if (dossier.find_first_of("\r\n") != std::string_view::npos) {
    Poser(err, "dossier avec un saut de ligne");
    return {};
  }
  if (!NumeroFactureValide(numero)) {
    Poser(err, "Num\xE9ro de facture refus\xE9 : " + std::string(numero));
    return {};
  }
  std::string r(dossier);
  r.resize(kDossierIndexMax, ' ');
  r += ',';
  r += numero;
  r += "\r\n";
  return r;
}

bool ChampIndexEgal(std::string_view champ, std::string_view valeur) {
  if (champ.size() != valeur.size()) return false;
  for (std::size_t i = 0; i < champ.size(); ++i)
    if (champ[i] != valeur[i] && champ[i] != '?' && valeur[i] != '?') return false;
  return true;
}

IndexDossiers::IndexDossiers(std::string dossierFactures)
    : chemin_(CheminDansDossier(dossierFactures, kNomIndexDossiers)),
      copie_(CheminDansDossier(dossierFactures, kNomCopieIndexDossiers)) {}

bool IndexDossiers::ajouter(std::string_view dossier, std::string_view numero, std::string* err) {
  std::string r = EnregistrementIndex(dossier, numero, err);
  if (r.empty()) return false;
  const std::string chemin = plat::resoudreChemin(chemin_);
  std::string e;
  bool ok;
  switch (plat::ajouterSiTermine(chemin, r, '\n', &e)) {
    case plat::ResultatAjout::Fait:
      return true;
    case plat::ResultatAjout::Absent:
      ok = plat::ajouterAuFichier(chemin, r, &e);
      break;
    case plat::ResultatAjout::NonTermine:
      // The torn end becomes a short record of its own, skipped by readers.
      ok = plat::ajouterAuFichier(chemin, "\r\n" + r, &e);
      break;
    default:
      ok = false;
      break;
  }
  if (ok) return true;
  Poser(err, e);
  return Erreur(e);
}

bool IndexDossiers::chercher(bool parDossier, std::string_view valeur, std::string* autre) {
  integriteRompue_ = trouve_ = false;
  lus_ = 0;
  std::string octets;
  if (!plat::lireFichier(chemin_, &octets)) return false;
  valeur = SansEspacesFinaux(valeur);
  std::string_view t(octets);
  for (std::size_t p = 0; p < t.size();) {
    std::size_t fin = t.find('\n', p);
    fin = fin == std::string_view::npos ? t.size() : fin + 1;
    std::string_view r = t.substr(p, fin - p);
    if (!RecordBienForme(r)) {
      integriteRompue_ = true;
      p = fin;
      continue;
    }
    ++lus_;
    std::string_view dossier = SansEspacesFinaux(r.substr(0, kDossierIndexMax));
    std::string_view numero =
        SansEspacesFinaux(r.substr(kNumero, kTailleEnregistrementIndex - 2 - kNumero));
    if (ChampIndexEgal(parDossier ? dossier : numero, valeur)) {
      *autre = parDossier ? numero : dossier;
      trouve_ = true;
      position_ = p;
      enregistrement_ = r;
      return true;
    }
    p = fin;
  }
  return false;
}

bool IndexDossiers::chercherDossier(std::string_view dossier, std::string* numero) {
  return chercher(true, dossier, numero);
}

bool IndexDossiers::chercherNumero(std::string_view numero, std::string* dossier) {
  return chercher(false, numero, dossier);
}

bool IndexDossiers::supprimer() {
  if (!trouve_) return false;
  trouve_ = false;
  std::string octets, e;
  if (!plat::lireFichier(chemin_, &octets, &e)) {
    if (!plat::existeFichier(chemin_)) return true;
    return Erreur(e);
  }
  // Another station may have changed the index since the search: take the
  // same record where it now is, or find it gone.
  std::size_t p = position_;
  if (octets.compare(p, enregistrement_.size(), enregistrement_) != 0) {
    if (octets.starts_with(enregistrement_)) {
      p = 0;
    } else {
      p = octets.find("\n" + enregistrement_);
      if (p == std::string::npos) return true;
      ++p;
    }
  }
  octets.erase(p, enregistrement_.size());
  const std::string copie = plat::resoudreChemin(copie_);
  if (!plat::remplacerFichier(copie, octets, &e) ||
      !plat::renommerFichier(copie, plat::resoudreChemin(chemin_), true, &e)) {
    (void)plat::supprimerFichier(copie);
    return Erreur(e);
  }
  return true;
}

}  // namespace qv
