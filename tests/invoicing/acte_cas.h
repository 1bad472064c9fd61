// acte_cas.h - one act of a test row, as the act list would give it, and its
// items for AjouterActe.
#ifndef QUORVANE_TESTS_INVOICING_ACTE_CAS_H_
#define QUORVANE_TESTS_INVOICING_ACTE_CAS_H_

#include <string>
#include <string_view>

#include "invoicing/actes.h"

namespace qvtest {

struct ActeCas {
  std::string code;
  std::string date = "09/12/2026";
  std::string honoraires = "26,50";
  std::string coefficient = "1";
  std::string qualificatif, domicile, nuit, urgence, djf, ald;
  std::string codeCCAM, modificateurs;
  std::string codeAffine;
};

// The items of |a|, quantity 1, CCAM complement 10, with the expected
// multiple-act code |acteMultiple|.
inline qv::ItemsActe Items(const ActeCas& a, std::string_view acteMultiple) {
  qv::ItemsActe it;
  it.date = a.date;
  it.code = a.code;
  it.honoraires = a.honoraires;
  it.coefficient = a.coefficient;
  it.quantite = "1";
  it.acteMultiple = std::string(acteMultiple);
  it.complCCAM = "10";
  it.qualificatif = a.qualificatif;
  it.domicile = a.domicile;
  it.nuit = a.nuit;
  it.urgence = a.urgence;
  it.djf = a.djf;
  it.ald = a.ald;
  it.codeCCAM = a.codeCCAM;
  it.modifCCAM = a.modificateurs;
  it.codeAffine = a.codeAffine;
  return it;
}

}  // namespace qvtest

#endif  // QUORVANE_TESTS_INVOICING_ACTE_CAS_H_
