// fixture_retours.h - NOEMIE records built from (type, sequence, {line
// position: value}) and stored invoices waiting for their returns.
#ifndef QUORVANE_TESTS_TELETRANS_FIXTURE_RETOURS_H_
#define QUORVANE_TESTS_TELETRANS_FIXTURE_RETOURS_H_

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.h"
#include "module/composition.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "platform/ui.h"
#include "tests/dossier_module.h"

namespace qvtest {

using namespace plat::litteraux;

// A variable record: each value at its line position, the line being
// "TTT/SS:" + data, so the raw position is the line position - 2.
inline std::string RecordNoemie(std::string_view type, int sequence,
                                const std::map<std::size_t, std::string>& champs) {
  std::string donnees;
  for (const auto& [ligne, v] : champs) {
    const std::size_t debut = ligne - 2 - 6;  // raw 1-based position, less "TTTSS" and one
    if (donnees.size() < debut + v.size()) donnees.resize(debut + v.size(), ' ');
    donnees.replace(debut, v.size(), v);
  }
  char seq[3] = {static_cast<char>('0' + sequence / 10), static_cast<char>('0' + sequence % 10), 0};
  return std::string(type) + seq + donnees + "@";
}

// A 128-byte record with the values at their positions.
inline std::string RecordFixe(std::string_view type, const std::map<std::size_t, std::string>& c) {
  std::string r(128, ' ');
  r.replace(0, type.size(), type);
  for (const auto& [p, v] : c) r.replace(p - 1, v.size(), v);
  return r;
}

// The header of a compulsory insurer's message of reference |ref|.
inline std::string EnteteNoemie(std::string_view ref, std::string_view type = "CP",
                                std::string_view zone = "000000") {
  return RecordFixe("000", {{4, std::string(type)},
                            {6, std::string(zone)},
                            {12, "01"},
                            {14, "751"},
                            {17, "001"},
                            {62, std::string(ref)}});
}

inline std::string FinNoemie(std::string_view total) {
  return RecordFixe("999", {{86, std::string(total)}});
}

// An invoice block paid |amo| and |amc| cents: 102, 198, 199, 990.
inline std::string BlocPaye(std::string_view numero, long amo, long amc) {
  auto z = [](long v, int n) {
    std::string s = std::to_string(v);
    return std::string(static_cast<std::size_t>(n) - s.size(), '0') + s;
  };
  return RecordNoemie("102", 1, {{8, std::string(numero)}, {33, "150126"}}) +
         RecordNoemie("198", 2, {{16, "P"}, {17, z(amo, 8)}, {25, " "}}) +
         RecordNoemie("199", 3, {{16, "P"}, {17, z(amc, 8)}, {25, " "}, {26, "MUT0000001"}}) +
         RecordNoemie("990", 4, {{36, z(amo + amc, 11)}});
}

// A whole message: header, payment date, the blocks, a closing record of
// sequence 01 (so the file ends a message under either reading), trailer.
inline std::string MessageRsp(std::string_view ref, const std::string& blocs,
                              std::string_view total = "00000000000") {
  return EnteteNoemie(ref) + RecordNoemie("070", 2, {{8, "150126"}}) + blocs +
         RecordNoemie("095", 1, {{8, "001"}}) + FinNoemie(total);
}

// Answers every box with its first button and every dialog with cancel.
class UiMuette : public plat::PortUi {
 public:
  int boiteMessage(std::string_view, std::string_view, unsigned style) override {
    return (style & 0xF) == plat::MB_YESNO ? plat::IDYES : plat::IDOK;
  }
  int executerDialogue(plat::DialogueUi&) override { return plat::IDCANCEL; }
  int choisir(std::string_view, const std::vector<std::string>&, int) override { return -1; }
  void panneau(int, std::string_view, std::string_view) override {}
  void fermerPanneau(int) override {}
  void montrer(int, bool) override {}
};

// A module folder with an invoice folder, a reception folder and returns
// shown in Output.par; the UI scripted.
class FixtureRetours : public ::testing::Test {
 protected:
  void SetUp() override {
    qv::ReinitialiserModule();
    ASSERT_TRUE(m_.creer("qv_retours"));
    ui_.surEchec = [](const std::string& m) { ADD_FAILURE() << m; };
    plat::fixerUi(&ui_);
    ASSERT_TRUE(qv::EcrireCle("Paramètres"_w, "Date_du_jour", "20260120"));
    ASSERT_TRUE(qv::EcrireCle("Fenêtre"_w, "ARL", "N"));
    ASSERT_TRUE(qv::EcrireCle("Fenêtre"_w, "RSP", "N"));
    factures_ = qv::RepertoireTravail("FSE");
    reception_ = qv::RepertoireTravail("Réception"_w);
    lots_ = qv::RepertoireTravail("Lots");
    b2_ = qv::RepertoireTravail("Fichiers");
    for (const std::string& d : {factures_, reception_, lots_, b2_})
      ASSERT_TRUE(plat::creerDossier(d, true));
  }
  void TearDown() override {
    std::string err;
    EXPECT_TRUE(ui_.verifier(&err)) << err;
    plat::fixerUi(nullptr);
    qv::ReinitialiserModule();
  }

  // An invoice sent and acknowledged, with its totals.
  void Facture(std::string_view numero, std::string_view totalAMO, bool tiersPayant,
               std::string_view totalAssure, std::string_view totalAMC = "", bool dre = false) {
    std::string t = "[" + std::string(numero) +
                    "]\r\nDate=202601020900\r\nRegroupFSE=01751TP123456789FSEU   R\r\n"
                    "DansFSE=001\r\nEnvoiFSE=202601100900\r\nErreurFSE=0\r\nInfo=Facture\r\n";
    if (dre) t += "RegroupDRE=AMC  TP123456789DREU0123456789\r\n";
    t += "[Remboursement]\r\nTiers_payant_partie_obligatoire=" +
         std::string(tiersPayant ? "O" : "N") +
         "\r\n[Tarification]\r\nTotal_honoraires=25.00\r\nTotal_AMO=" + std::string(totalAMO) +
         "\r\nTotal_assure=" + std::string(totalAssure) + "\r\n";
    if (!totalAMC.empty()) t += "Total_AMC=" + std::string(totalAMC) + "\r\n";
    ASSERT_TRUE(plat::remplacerFichier(factures_ + "/File" + std::string(numero) + ".hif", t));
  }
  std::string Cle(std::string_view numero, std::string_view section, std::string_view cle) {
    auto v = plat::chercherProfil(factures_ + "/File" + std::string(numero) + ".hif", section, cle);
    return v ? *v : std::string();
  }
  void Recevoir(std::string_view nom, std::string_view octets) {
    ASSERT_TRUE(plat::remplacerFichier(reception_ + "/" + std::string(nom), octets));
  }
  std::string Lire(const std::string& chemin) {
    std::string o;
    (void)plat::lireFichier(chemin, &o);
    return o;
  }

  DossierModule m_;
  plat::UiScriptee ui_;
  std::string factures_, reception_, lots_, b2_;
};

}  // namespace qvtest

#endif  // QUORVANE_TESTS_TELETRANS_FIXTURE_RETOURS_H_
