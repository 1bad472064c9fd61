// Fuzz target for what the card layer reads from outside: the calling
// program's launch parameters of the CPS and Vitale reads, the library's
// Vitale answer (converted into the card image and queried as a rights
// image), and the INS-C inputs.
//
// Input: the first byte chooses a beneficiary rank (1 to 4); the rest is used
// as a launch parameter, as a Vitale answer and, cut in three, as the INS-C's
// first name, date and NIR. Invariants checked:
// - a cardholder code taken from a parameter is empty or exactly four digits;
//   a parameter whose leading digits are masked keeps none of them;
// - a converted card image fits its capacity and reads as a well-formed
//   buffer, and so does a rights image rebuilt from it;
// - every rights query stays inside the image (the sanitizers watch);
// - an INS-C is 20 digits with a 2-digit key, or nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cards/cps.h"
#include "cards/droits.h"
#include "cards/image_vitale.h"
#include "cards/insc.h"
#include "cards/vitale.h"
#include "platform/texte.h"
#include "sesam/tampon.h"

namespace {

void verifier(bool ok) {
  if (!ok) std::abort();
}

bool codeValide(const std::string& code) {
  return code.empty() || (code.size() == 4 && plat::queDesChiffres(code));
}

void parametres(std::string_view p) {
  verifier(codeValide(qv::AnalyserParametreLecture(p).codePorteur));
  qv::ParametreCps cps = qv::AnalyserParametreCps(p);
  bool demander = false;
  verifier(codeValide(qv::ReglerCodePorteur(cps, false, &demander)));
  std::string masque = qv::MasquerCodeParametre(p);
  std::size_t debut = !p.empty() && p[0] == 'A' ? 1 : 0;
  verifier(masque.size() <= debut || masque[debut] < '0' || masque[debut] > '9');
}

void droits(int rang, std::string_view image) {
  constexpr long kDate = 20260615;
  std::string texte;
  qv::Droits_NombreBeneficiaires(image);
  qv::Droits_AMO(rang, image, kDate);
  qv::Droits_Couverture(rang, image, kDate);
  qv::Droits_CodeALD(rang, image, kDate, &texte);
  qv::Droits_CodeCouverture(rang, image, kDate, &texte);
  qv::Droits_AMC(rang, image, kDate);
  qv::Droits_GestionSeparee(rang, image, kDate, true);
  qv::Droits_ChampAMCSeparee(rang, image, 4, &texte);
  qv::Droits_ChampAMCUnique(rang, image, 6, &texte);
  qv::Droits_TypeGestion(rang, image);
  qv::Droits_IdentifiantAMC(rang, image);
  qv::Droits_CMUC(rang, image, 0, &texte);
  qv::Droits_SortantCMUC(rang, image);
  qv::Droits_AME(rang, image, &texte);
  qv::Droits_ACS(rang, image, kDate, &texte);
  qv::Droits_TraitementA(rang, image);
  qv::Droits_TraitementB(rang, image);
  qv::Droits_Age(rang, image);
  qv::Droits_Enfant(rang, image);
  qv::Droits_ServiceTiersPayantAMO(rang, image, kDate);
  qv::Droits_Migrant(rang, image);
  qv::Droits_CFE(rang, image);
  qv::Droits_GroupeSTS(rang, image);
  qv::Droits_MedecinTraitant(rang, image);
  std::string numero, cle;
  if (qv::INSCBeneficiaire(rang, image, &numero, &cle) == 1)
    verifier(numero.size() == 20 && cle.size() == 2);
}

void conversions(std::string_view reponse) {
  qv::TamponSsv carte;
  if (!qv::ConvertirReponseVitale(reponse, 20260615, &carte)) return;
  verifier(carte.octets.size() <= carte.capacite);
  verifier(qv::TamponValide(carte.octets));
  qv::BeneficiairesCarte(carte.octets);
  qv::TamponSsv reconstruits;
  if (!qv::ReconstruireDroits(carte.octets, 0, &reconstruits)) return;
  verifier(reconstruits.octets.size() <= reconstruits.capacite);
  verifier(qv::TamponValide(reconstruits.octets));
}

void insc(std::string_view s) {
  auto morceau = [s](std::size_t pos, std::size_t n) {
    return pos >= s.size() ? std::string_view{} : s.substr(pos, n);
  };
  std::size_t tiers = s.size() / 3;
  std::string numero, cle;
  if (qv::CalculerINSC(morceau(0, tiers), morceau(tiers, 6), morceau(tiers + 6, 13), &numero,
                       &cle) == 1) {
    verifier(numero.size() == 20 && plat::queDesChiffres(numero));
    verifier(cle.size() == 2 && plat::queDesChiffres(cle));
  }
  std::string nom(s);
  qv::NormaliserNom(&nom);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int rang = 1 + data[0] % 4;
  std::string_view reste(reinterpret_cast<const char*>(data + 1), size - 1);
  parametres(reste);
  droits(rang, reste);
  conversions(reste);
  insc(reste);
  return 0;
}
