#include "invoicing/etats.h"

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace {

struct Cas {
  const char* nom;
  const char* cles;  // lines of the main section "000000123"
  int fse;
  int dre;
};

// Each row changes one thing against its neighbour, so a wrong priority or a
// key read for the wrong part shows.
const Cas kCas[] = {
    {"vide", "", 132, 132},
    {"securisee", "RegroupFSE=K1\nRegroupDRE=K2", 163, 163},
    {"dre seule", "RegroupDRE=K2", 132, 163},
    {"regroup vide", "RegroupFSE=\nRegroupDRE=K2", 132, 163},
    {"desynchronisee", "RegroupFSE=K1\nType=DESYNCHRO", 162, 132},
    {"degradee", "RegroupFSE=K1\nType=DEGRADE", 154, 132},
    {"tla", "RegroupFSE=K1\nType=TLA", 160, 132},
    {"iris", "RegroupFSE=K1\nType=IRIS", 160, 132},
    {"sesam", "RegroupFSE=K1\nType=SESAM", 163, 132},
    {"en lot", "RegroupFSE=K1\nDansFSE=001", 156, 132},
    {"envoyee", "RegroupFSE=K1\nDansFSE=001\nEnvoiFSE=202612131010", 152, 132},
    {"acquittee", "RegroupFSE=K1\nDansFSE=001\nEnvoiFSE=x\nErreurFSE=0", 148, 132},
    {"erreur", "RegroupFSE=K1\nEnvoiFSE=x\nErreurFSE=A12", 150, 132},
    {"eliminee", "RegroupFSE=\nErreurFSE=FSE eliminee", 150, 132},
    {"erreur 00 n'est pas 0", "RegroupFSE=K1\nErreurFSE=00", 150, 132},
    {"payee", "RegroupFSE=K1\nErreurFSE=0\nRetourFSE=O", 158, 132},
    {"payee amc", "RegroupFSE=K1\nErreurFSE=0\nRetourFSE=D", 164, 132},
    {"rejetee", "RegroupFSE=K1\nErreurFSE=0\nRetourFSE=E", 159, 132},
    {"retour ancien", "RegroupFSE=K1\nRegroupDRE=K2\nRetour=O", 158, 163},
    {"retour ancien rejete", "RegroupFSE=K1\nRetour=E", 159, 132},
    {"retour suffixe gagne", "RegroupFSE=K1\nRetour=E\nRetourFSE=O", 158, 132},
    {"dre payee", "RegroupDRE=K2\nErreurDRE=0\nRetourDRE=D", 132, 164},
    // The older key counts for the FSE part even without an FSE.
    {"dre retour sans fse", "RegroupDRE=K2\nRetour=O", 158, 163},
};

TEST(Etats, PartiesDUneFacture) {
  for (const Cas& c : kCas) {
    SCOPED_TRACE(c.nom);
    auto d = plat::DocumentProfil::analyser(std::string("[000000123]\n") + c.cles +
                                            "\n[Autre]\nRegroupFSE=X\n");
    EXPECT_EQ(EtatPartie(d, "000000123", Partie::FSE), c.fse);
    EXPECT_EQ(EtatPartie(d, "000000123", Partie::DRE), c.dre);
  }
}

TEST(Etats, Lots) {
  const struct {
    const char* cles;
    int etat;
  } cas[] = {
      {"", 132},
      {"Regroup=X", 154},
      {"Regroup=X\nType=TLA", 160},
      {"Regroup=X\nType=DESYNCHRO", 160},
      {"Regroup=X\nType=IRIS", 154},
      {"Regroup=X\nDans=F01", 156},
      {"Regroup=X\nDans=F01\nEnvoi=x", 152},
      {"Regroup=X\nEnvoi=x\nErreur=0", 148},
      {"Regroup=X\nErreur=12", 150},
      {"Regroup=X\nRetour=O", 154},  // a lot has no payment state
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.cles);
    auto d = plat::DocumentProfil::analyser(std::string("[001]\n") + c.cles + "\n");
    EXPECT_EQ(EtatLot(d, "001"), c.etat);
  }
}

TEST(Etats, Transmise) {
  for (int e : {148, 158, 159, 164}) EXPECT_TRUE(PartieTransmise(static_cast<uint8_t>(e))) << e;
  for (int e : {132, 150, 152, 154, 156, 160, 162, 163})
    EXPECT_FALSE(PartieTransmise(static_cast<uint8_t>(e))) << e;
}

}  // namespace
}  // namespace qv
