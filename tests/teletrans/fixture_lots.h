// fixture_lots.h - secured invoices waiting in the invoice folder, the
// reference tables a lot needs, and a stand-in for the library's lot and
// file formatting that keeps what it was given.
#ifndef QUORVANE_TESTS_TELETRANS_FIXTURE_LOTS_H_
#define QUORVANE_TESTS_TELETRANS_FIXTURE_LOTS_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cards/image_vitale.h"
#include "core/config.h"
#include "invoicing/empreintes.h"
#include "invoicing/noms_dossier.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "sesam/tampon.h"
#include "teletrans/lots.h"

namespace qvtest {

// The grouping key of a stored FSE: régime 01, fund 751, professional
// 12345678 key 9, "FSE", "U", usage "R" at 24.
inline const std::string kRegroupFSE = "01751TP123456789FSEU   R";
inline const std::string kRegroupDRE = "AMC  TP123456789DREU0123456789";

inline std::string OctetsFacture(std::string_view numero) {
  return "FACTURE " + std::string(numero) + "\n";
}

// Writes File<numero>.<ext> and its descriptor; |cles| are added to or
// replace the usual keys (a value "-" removes the key).
inline bool FactureEnAttente(const std::string& dossier, int n, bool dre = false,
                             std::vector<std::pair<std::string, std::string>> cles = {},
                             bool avecDescripteur = true) {
  const std::string numero = qv::NumeroFacture(std::to_string(n));
  const std::string octets = OctetsFacture(numero);
  const std::string base = dossier + "/File" + numero;
  if (!plat::remplacerFichier(base + (dre ? ".dre" : ".fse"), octets)) return false;
  if (!avecDescripteur) return true;
  const std::string s = dre ? "DRE" : "FSE";
  std::vector<std::pair<std::string, std::string>> tout = {
      {"Date", "202601020900"},
      {"NumPS", "12345678"},
      {"Regroup" + s, dre ? kRegroupDRE : kRegroupFSE},
      {"SHA256" + s, qv::EmpreinteSha256(octets)},
      {"Dossier", "D" + numero}};
  for (auto& [k, v] : cles) {
    bool remplace = false;
    for (auto& [k2, v2] : tout)
      if (k2 == k) {
        v2 = v;
        remplace = true;
      }
    if (!remplace) tout.emplace_back(k, v);
  }
  std::string texte = "[" + numero + "]\r\n";
  for (auto& [k, v] : tout)
    if (v != "-") texte += k + "=" + v + "\r\n";
  return plat::remplacerFichier(base + ".hif", texte);
}

inline bool TablesLots() {
  const std::string tables = qv::RepertoireTravail("Tables");
  return plat::creerDossier(tables, true) &&
         plat::remplacerFichier(tables + "/Regimes.tab", "01,Regime general\r\n") &&
         plat::remplacerFichier(tables + "/An3_421.tab", "01,751,0001,CPAM de Paris\r\n");
}

// What the stand-in was given, one entry per call.
struct AppelLot {
  std::string numero;
  std::string indicateur;
  int factures = 0;
};
inline std::vector<AppelLot>& AppelsLots() {
  static std::vector<AppelLot> a;
  return a;
}

inline std::string ChampEntree(std::string_view t, uint16_t g, int champ) {
  std::string_view v;
  if (qv::LireDonneesChamp(t, g, 1, champ, &v) != 1) return {};
  return std::string(v);
}

// The lot: the input as it came, then the grouping text, the destination and
// the lot's bytes ("LOT" + number + the invoices' bytes).
inline uint16_t FormateurLotFactice(std::string_view, std::string_view entree,
                                    std::string* sortie) {
  const bool dre = qv::GroupeExiste(entree, 88, 1) == 1;
  const uint16_t d = dre ? 80 : 0;
  const std::string numero = ChampEntree(entree, 8 + d, 10);
  const std::string factures = ChampEntree(entree, 9 + d, 1);
  AppelsLots().push_back(
      {numero, ChampEntree(entree, 8 + d, 9), std::stoi(ChampEntree(entree, 8 + d, 11))});
  qv::TamponSsv s = qv::NouveauTampon(entree.size() + factures.size() + 8192);
  s.octets.assign(entree);
  std::string regroup = dre ? kRegroupDRE : kRegroupFSE;
  if (!qv::AjouterGroupe(&s, 10 + d, {regroup}) ||
      !qv::AjouterGroupe(&s, 13 + d,
                         {numero, "", "", dre ? "DRE.OR0123456789" : "      01751   ",
                          dre ? "amc.demo.invalid" : "", "", dre ? "IRDRE" : "IRFSE"}) ||
      !qv::AjouterGroupe(&s, 11 + d, {"LOT" + numero + factures}))
    return 0xF000;
  *sortie = std::move(s.octets);
  return 0;
}

}  // namespace qvtest

#endif  // QUORVANE_TESTS_TELETRANS_FIXTURE_LOTS_H_
