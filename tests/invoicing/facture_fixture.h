// facture_fixture.h - a module folder with a professional and a patient in
// memory, as the card reads leave them, for the invoice-building tests.
#ifndef QUORVANE_TESTS_INVOICING_FACTURE_FIXTURE_H_
#define QUORVANE_TESTS_INVOICING_FACTURE_FIXTURE_H_

#include <string>
#include <string_view>

#include "cards/cps.h"
#include "cards/image_vitale.h"
#include "cards/images.h"
#include "core/config.h"
#include "invoicing/facture.h"
#include "module/composition.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "tests/dossier_module.h"

namespace qvtest {

// Field |n| of occurrence |occ| of group |g| of the invoice in progress;
// "<absent>" when there is none.
inline std::string Champ(uint16_t g, int n, int occ = 1) {
  std::string_view v;
  if (!qv::LireDonneesChamp(qv::g_facture.tampon.octets, g, occ, n, &v)) return "<absent>";
  return std::string(v);
}

class FixtureFacture {
 public:
  ~FixtureFacture() { qv::ReinitialiserModule(); }

  // A fresh module folder, a CPS and a Vitale image read from real cards.
  bool creer(const char* prefixe) {
    qv::ReinitialiserModule();
    qv::ReinitialiserFacture();
    if (!m_.creer(prefixe)) return false;
    qv::DefinitionPS d;
    d.nom = "MARTIN";
    d.prenom = "ALICE";
    d.numero = "12345678";
    d.cle = "9";
    d.convention = "1";
    d.specialite = "01";
    d.zoneTarifaire = "30";
    d.zoneIK = "1";
    d.modeExercice = "0";
    qv::g_cartes.cps = qv::NouveauTampon(4096);
    if (!qv::ConstruireImagePS(d, &qv::g_cartes.cps)) return false;
    qv::g_cartes.cpsDeCarte = true;
    qv::g_cartes.carteVitale = qv::NouveauTampon(16384);
    if (!qv::AjouterGroupe(&qv::g_cartes.carteVitale, 4,
                           {"A", "1850775123456", "42", "01", "751", "0001", ""}))
      return false;
    if (!qv::AjouterGroupe(
            &qv::g_cartes.carteVitale, 5,
            {"DUPONT", "", "JEAN", "", "19850712", "1", "0", "O", "", "", "", "", ""}))
      return false;
    qv::g_cartes.vitaleDeCarte = true;
    dossierFactures_ = qv::RepertoireTravail("FSE");
    return plat::creerDossier(dossierFactures_, true);
  }

  // Path of |nom| in the interface directory, written with |texte|.
  std::string fichierInterface(std::string_view nom, std::string_view texte) {
    std::string chemin = qv::CheminInterface(nom);
    plat::viderCacheProfils();
    return plat::remplacerFichier(chemin, texte) ? chemin : std::string();
  }

  const std::string& dossierFactures() const { return dossierFactures_; }
  const std::string& chemin() const { return m_.chemin(); }

 private:
  DossierModule m_;
  std::string dossierFactures_;
};

}  // namespace qvtest

#endif  // QUORVANE_TESTS_INVOICING_FACTURE_FIXTURE_H_
