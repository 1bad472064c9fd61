/*
 * Derives the state of an invoice part or of a lot from descriptor keys read through a LectureCle,
 * so the same rules apply to a loaded profile or to any other key source. For a part, the payment
 * return keys come first. After that, the shared order is acknowledgement, error, sent, in a lot,
 * not grouped, and then the group's Type.
 */
#include "invoicing/etats.h"

#include <string>

namespace qv {
namespace {

std::string_view Valeur(const plat::DocumentProfil& d, std::string_view section,
                        std::string_view cle) {
  const std::string* v = d.valeur(section, cle);
  return v ? std::string_view(*v) : std::string_view();
}

// The priorities shared by invoices and lots, from the acknowledgement down.
// |cle| appends the part's suffix to a key name ("" for a lot).
uint8_t EtatSansRetour(const LectureCle& valeur, std::string_view suffixe, bool lot) {
  // e.g. suffix "FSE" reads ErreurFSE, EnvoiFSE, DansFSE and RegroupFSE, while Type below has no
  // suffix.
  auto cle = [&](std::string_view nom) { return valeur(std::string(nom) += suffixe); };
  std::string_view erreur = cle("Erreur");
  // Erreur equal to "0" means acknowledged; any other non-empty value means in error.
  if (erreur == "0") return kEtatAcquitte;
  if (!erreur.empty()) return kEtatEnErreur;
  if (!cle("Envoi").empty()) return kEtatEnvoye;
  if (!cle("Dans").empty()) return kEtatEnLot;
  if (cle("Regroup").empty()) return kEtatAucun;
  std::string_view type = valeur("Type");
  // A lot separates only the exact types TLA and DESYNCHRO from all others, whereas a part matches
  // the TLA and IRIS prefixes.
  if (lot) return (type == "TLA" || type == "DESYNCHRO") ? kEtatNonSecurise : kEtatDegrade;
  if (type.starts_with("TLA") || type.starts_with("IRIS")) return kEtatNonSecurise;
  if (type == "DESYNCHRO") return kEtatDesynchronise;
  if (type == "DEGRADE") return kEtatDegrade;
  return kEtatSecurise;
}

LectureCle Lecture(const plat::DocumentProfil& d, std::string_view section) {
  // The lambda keeps a reference to d, so the LectureCle must not outlive the document.
  return [&d, section](std::string_view cle) { return Valeur(d, section, cle); };
}

}  // namespace

uint8_t EtatPartie(const LectureCle& valeur, Partie p) {
  std::string_view suffixe = p == Partie::FSE ? "FSE" : "DRE";
  std::string_view retour = valeur(std::string("Retour") += suffixe);
  if (!retour.empty()) {
    // First letter O means paid, D means paid by the complementary, and any other letter means
    // rejected.
    if (retour[0] == 'O') return kEtatPaye;
    if (retour[0] == 'D') return kEtatPayeComplementaire;
    return kEtatRejete;
  }
  // The older key without a suffix speaks for the FSE part only.
  if (p == Partie::FSE) {
    std::string_view ancien = valeur("Retour");
    if (!ancien.empty()) return ancien[0] == 'O' ? kEtatPaye : kEtatRejete;
  }
  return EtatSansRetour(valeur, suffixe, false);
}

uint8_t EtatLot(const LectureCle& valeur) {
  return EtatSansRetour(valeur, "", true);
}

uint8_t EtatPartie(const plat::DocumentProfil& d, std::string_view section, Partie p) {
  return EtatPartie(Lecture(d, section), p);
}

uint8_t EtatLot(const plat::DocumentProfil& d, std::string_view section) {
  return EtatLot(Lecture(d, section));
}

bool PartieTransmise(uint8_t etat) {
  return etat == kEtatAcquitte || etat == kEtatPaye || etat == kEtatRejete ||
         etat == kEtatPayeComplementaire;
}

}  // namespace qv
