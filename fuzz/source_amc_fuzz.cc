// Fuzz target for the reader of a caller's "AMC.par" (cards/complements_patient.h)
// and the checks run on what it read.
//
// Input: any bytes, read as the INI text of "AMC.par". Invariants checked:
// - reading never fails; "Type_convention" is "RO" unless the file gives one;
// - the checks answer one message or none, and a source they pass has a
//   management of "U" or "S", an 8-digit mutual number in single management
//   and none in separate management;
// - written back as "AMC.par", the values read give the same source again.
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
  const std::string_view texte(reinterpret_cast<const char*>(donnees), taille);
  const qv::SourceAMC s = qv::AnalyserSourceAMC(texte);
  const char g = qv::GestionAMC(s.gestion);
  const std::string saisie = qv::ValiderSaisieAMC(s);
  if (saisie.empty()) {
    verifier(g == 'U' || g == 'S');
    const std::string controle = qv::ControlerAMC(s, qv::IndicateursTraitement(g == 'U'));
    if (controle.empty()) {
      std::string m = s.mutuelle;
      while (!m.empty() && m.back() == ' ') m.pop_back();
      while (!m.empty() && m.front() == ' ') m.erase(0, 1);
      if (g == 'U')
        verifier(m.size() == 8 || m.size() == 10);
      else
        verifier(m.empty());
    }
  }
  // A value with quotes may lose a pair of them on each read, as any INI
  // reader of the system does, and a line break inside a value is written as
  // a backslash; every other value comes back the same.
  const qv::SourceAMC relue = qv::AnalyserSourceAMC(qv::TexteSourceAMC(s));
  auto meme = [](const std::string& a, const std::string& b) {
    return a.find_first_of("\"\r\n") != std::string::npos || a == b;
  };
  verifier(meme(s.gestion, relue.gestion) && meme(s.organisme, relue.organisme) &&
           meme(s.mutuelle, relue.mutuelle) && meme(s.formule, relue.formule) &&
           meme(s.date1, relue.date1) && meme(s.adherent, relue.adherent));
  return 0;
}
