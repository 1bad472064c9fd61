// Fuzz target for the NOEMIE splitter and decoder (teletrans/noemie.h).
//
// Input: a NOEMIE file's bytes. Invariants checked:
// - splitting and decoding never read past a record (every positional read is
//   checked), whatever the bytes;
// - a split message starts with its 128-byte header and ends with its
//   128-byte trailer, and no variable line holds more than 255 data bytes;
// - every invoice number a decoded block gives is nine digits or
//   "_________", and every text taken from the file is fit for an INI value
//   and a "+"-list (no CR, LF, NUL, 0xFF or "+").
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "invoicing/noms_dossier.h"
#include "teletrans/noemie.h"

namespace {

void verifier(bool ok) {
  if (!ok) std::abort();
}

void texteSur(const std::string& t) {
  for (char c : t) {
    const unsigned char u = static_cast<unsigned char>(c);
    verifier(u >= 0x20 && u != 0x7F && u != 0xFF && c != '+');
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view octets(reinterpret_cast<const char*>(data), size);
  std::vector<std::vector<std::string>> messages;
  std::string err;
  if (qv::DecouperNoemie(octets, &messages, &err) != qv::IssueDecoupe::Faite) return 0;
  for (const std::vector<std::string>& lignes : messages) {
    verifier(lignes.size() >= 2);
    verifier(lignes.front().size() == qv::kTailleEnregistrementNoemie);
    verifier(lignes.back().size() == qv::kTailleEnregistrementNoemie);
    for (std::size_t i = 1; i + 1 < lignes.size(); ++i)
      verifier(lignes[i].size() >= 7 && lignes[i].size() <= 7 + qv::kDonneesVariablesMax);
    qv::MessageNoemie m;
    if (qv::DecoderMessage(lignes, &m, &err) != qv::IssueDecodage::Fait) continue;
    for (const qv::FactureNoemie& f : m.factures) {
      verifier(f.numero == "_________" || qv::NumeroFactureValide(f.numero));
      for (const qv::RejetNoemie& r : f.rejets) {
        texteSur(r.code);
        texteSur(r.libelle);
      }
      for (const qv::MessageFactureNoemie& mf : f.messages) texteSur(mf.libelle);
      texteSur(f.nom);
      texteSur(f.organismeAMC);
    }
    texteSur(m.virement);
    texteSur(m.payeurAMC);
  }
  return 0;
}
