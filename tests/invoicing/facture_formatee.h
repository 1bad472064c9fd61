// facture_formatee.h - formatted invoices made up for the store's tests: an
// invoice buffer and the formatting's output, as command 64 hands them over.
#ifndef QUORVANE_TESTS_INVOICING_FACTURE_FORMATEE_H_
#define QUORVANE_TESTS_INVOICING_FACTURE_FORMATEE_H_

#include <string>
#include <utility>
#include <vector>

#include "sesam/tampon.h"

namespace qvtest {

// One group with its fields, in order.
inline void Groupe(qv::TamponSsv& t, uint16_t ident, const std::vector<std::string>& champs) {
  qv::CreerGroupe(t, ident, static_cast<int>(champs.size()));
  int occurrence = 0;
  while (qv::GroupeExiste(t.octets, ident, occurrence + 1)) ++occurrence;
  for (std::size_t i = 0; i < champs.size(); ++i)
    qv::DefinirChamp(t, ident, occurrence, static_cast<int>(i) + 1, champs[i]);
}

// FSE bytes: |n| records of 128 bytes, each beginning with a capital letter.
inline std::string OctetsFSE(int n, char premiere = 'A') {
  std::string o;
  for (int i = 0; i < n; ++i) {
    std::string r(128, '0');
    r[0] = static_cast<char>(premiere + i % 20);
    o += r;
  }
  return o;
}

struct FactureTest {
  std::string numero = "000000042";
  std::string reprise;  // field 5 of group 1110: the invoice taken again, when recycled
  std::string date = "202612131015";
  std::string numPS = "12345678";
  bool fse = true;
  bool dre = true;
  std::string octetsFSE = OctetsFSE(3);
  std::string octetsDRE = "DRE-" + std::string(124, 'x');

  std::pair<std::string, std::string> buffers() const {
    qv::TamponSsv f = qv::NouveauTampon(65536), s = qv::NouveauTampon(131072);
    Groupe(f, 1110, {numero, "1", date + "00", "", reprise});
    Groupe(f, 1120, {numPS, "1"});
    if (fse) Groupe(s, 150, {"REGROUPEMENT-FSE-" + std::string(40, 'K'), octetsFSE});
    if (dre) Groupe(s, 160, {"REGROUPEMENT-DRE", octetsDRE});
    return {f.octets, s.octets};
  }
};

}  // namespace qvtest

#endif  // QUORVANE_TESTS_INVOICING_FACTURE_FORMATEE_H_
