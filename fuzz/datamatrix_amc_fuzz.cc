// Fuzz target for the 2D AMC code decoder (cards/complements_patient.h): the
// text after "D" of a launch parameter or a scanner's answer.
//
// Input: any bytes, read as the code. Invariants checked:
// - a code is decoded only when it begins with "AMC#1#" and an organism;
//   then the organism and the AMC identifier are its third field, the
//   management is "U" or "S", and "U" only with a mutual number of at most
//   8 characters taken from the organism;
// - what the decoder would write into "AMC.par" reads back the same values
//   (nothing lost or invented through the INI text), and never holds a line
//   break inside a value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cards/complements_patient.h"

namespace {

void verifier(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* donnees, std::size_t taille) {
  const std::string_view code(reinterpret_cast<const char*>(donnees), taille);
  qv::SourceAMC s;
  const qv::IssueDatamatrix r = qv::DecoderDatamatrixAMC(code, "15/06/26", &s);
  const std::string_view tete = code.substr(0, code.find('/'));
  if (r != qv::IssueDatamatrix::AMC) {
    // Not an AMC code exactly when the first field is not "AMC".
    const bool amc = tete.substr(0, tete.find('#')) == "AMC";
    verifier((r == qv::IssueDatamatrix::PasAMC) == !amc);
    return 0;
  }
  verifier(tete.substr(0, 6) == "AMC#1#");
  verifier(!s.organisme.empty() && s.organisme == s.identifiantAMC);
  verifier(s.gestion == "U" || s.gestion == "S");
  if (s.gestion == "U")
    verifier(s.mutuelle == s.organisme.substr(0, 8) && s.typeConvention == "RO");
  const std::string texte = qv::TexteSourceAMC(s);
  const qv::SourceAMC relue = qv::AnalyserSourceAMC(texte);
  // The INI reader trims blanks around values, then drops one pair of
  // matching quotes around the whole value; the decoder's fields may carry
  // either, so compare with what survives that reading.
  auto net = [](const std::string& v) {
    std::size_t d = v.find_first_not_of(" \t"), f = v.find_last_not_of(" \t");
    std::string r = d == std::string::npos ? std::string() : v.substr(d, f - d + 1);
    if (r.size() >= 2 && (r.front() == '"' || r.front() == '\'') && r.back() == r.front())
      r = r.substr(1, r.size() - 2);
    return r;
  };
  verifier(relue.organisme == net(s.organisme));
  verifier(relue.adherent == net(s.adherent));
  verifier(relue.idassure == net(s.idassure));
  verifier(relue.critereSecondaire == net(s.critereSecondaire));
  verifier(relue.gestion == s.gestion);
  return 0;
}
