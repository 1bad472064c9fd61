#include "invoicing/ligne_historique.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/texte.h"

namespace qv {
namespace {

using namespace plat::litteraux;

// The line with its markers spelled out, so that a row reads as the pane
// would draw it: 0xFF 0x80 c is "{tab c}", 0xFF and another code "{code}",
// and any other byte above 0x7F "{xHH}".
std::string Lisible(std::string_view s) {
  std::string r;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == 0xFF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80) {
      r += "{tab ";
      r += s[i + 2];
      r += "}";
      i += 2;
    } else if (c == 0xFF && i + 1 < s.size()) {
      r += "{" + std::to_string(static_cast<unsigned char>(s[i + 1])) + "}";
      ++i;
    } else if (c > 0x7F) {
      r += plat::formater("{x%02X}", c);
    } else {
      r += static_cast<char>(c);
    }
  }
  return r;
}

// The display text as the store writes it: name, the amount after 0xFF 0x81
// 0x40, then the notes later steps append after 0xFF 0x81 0x60.
const std::string kInfo = plat::chaine("DUPONT Jean\xFF\x81@25.00E");
const std::string kEnvoi = plat::chaine("\xFF\x81`") + plat::chaine("envoyée le 14/12/26"_w);

struct Cas {
  const char* id;
  std::string descripteur;  // the lines after "[000000123]"
  VarianteLigne variante;
  const char* attendu;
};

TEST(LigneHistorique, LigneDeFacture) {
  const Cas cas[] = {
      {"descripteur vide: deux glyphes blancs", "", VarianteLigne::Normale,
       "000000123  {132} {tab 6}{132} "},
      {"securisee, date et montant",
       "RegroupFSE=K1\nRegroupDRE=K2\nDate=202612131015\nInfo=" + kInfo, VarianteLigne::Normale,
       "000000123  {163} {tab 6}{163} {tab <}13/12/2026{tab N}DUPONT Jean{129}{x84}25.00E"},
      {"tiers payant des deux parts",
       "RegroupFSE=K1\nRegroupDRE=K2\n[Remboursement]\nTiers_payant_partie_obligatoire=O\n"
       "Tiers_payant_partie_complementaire=O",
       VarianteLigne::Normale, "000000123  {163}{xB0}{tab 6}{163}{xB0}"},
      {"tiers payant obligatoire seul, autre valeur que O",
       "RegroupFSE=K1\n[Remboursement]\nTiers_payant_partie_obligatoire=O\n"
       "Tiers_payant_partie_complementaire=N",
       VarianteLigne::Normale, "000000123  {163}{xB0}{tab 6}{132} "},
      {"envoyee: la note rejoint sa colonne sans ses mots",
       "RegroupFSE=K1\nEnvoiFSE=x\nInfo=" + kInfo + kEnvoi, VarianteLigne::Normale,
       "000000123  {152} {tab 6}{132} {tab N}DUPONT Jean{129}{x84}25.00E{129}/14/12/26"},
      {"liste des erreurs: autre colonne", "RegroupFSE=K1\nInfo=" + kInfo + kEnvoi,
       VarianteLigne::Erreur,
       "000000123  {163} {tab 6}{132} {tab N}DUPONT Jean{129}{x84}25.00E{129}414/12/26"},
      {"note qui ne commence pas par les mots: gardee",
       "RegroupFSE=K1\nInfo=" + kInfo + "\xFF\x81` - FSE " + plat::chaine("envoyée le 14/12/26"_w),
       VarianteLigne::Normale,
       "000000123  {163} {tab 6}{132} {tab N}DUPONT Jean{129}{x84}25.00E{129}/ - FSE "
       "envoy{xE9}e le 14/12/26"},
      {"deux envois",
       "RegroupFSE=K1\nInfo=" + kInfo + kEnvoi + "\xFF\x81`" +
           plat::chaine("envoyée le 02/01/27"_w),
       VarianteLigne::Normale,
       "000000123  {163} {tab 6}{132} {tab N}DUPONT Jean{129}{x84}25.00E{129}/14/12/26{129}/"
       "02/01/27"},
      {"marqueur coupe en fin de texte", "RegroupFSE=K1\nInfo=DUPONT\xFF", VarianteLigne::Normale,
       "000000123  {163} {tab 6}{132} {tab N}DUPONT{xFF}"},
      {"date trop courte: pas de date", "Date=2026121", VarianteLigne::Normale,
       "000000123  {132} {tab 6}{132} "},
      {"motif de refus dans la liste des erreurs",
       "RegroupFSE=K1\nErreurFSE=A12\n[Tarification]\nLibelle_refus=Assure inconnu",
       VarianteLigne::Erreur, "000000123  {150} {tab 6}{132}  - Assure inconnu"},
      {"motif de refus hors liste des erreurs",
       "RegroupFSE=K1\nErreurFSE=A12\n[Tarification]\nLibelle_refus=Assure inconnu",
       VarianteLigne::Normale, "000000123  {150} {tab 6}{132} "},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    const auto d = plat::DocumentProfil::analyser("[000000123]\n" + c.descripteur + "\n");
    EXPECT_EQ(Lisible(LigneHistorique(d, "000000123", SorteHistorique::Facture, c.variante)),
              c.attendu);
  }
}

TEST(LigneHistorique, LongueursCoupees) {
  // The display text is shown up to 255 bytes, the line kept to 256.
  const std::string info(300, 'A');
  const auto d = plat::DocumentProfil::analyser("[000000123]\nInfo=" + info + "\n");
  const std::string l = LigneHistorique(d, "000000123", SorteHistorique::Facture);
  EXPECT_EQ(l.size(), kLigneHistoriqueMax);
  EXPECT_EQ(l.substr(0, 23), plat::chaine("000000123  \xFF\x84 \xFF\x80"
                                          "6\xFF\x84 \xFF\x80N"));
}

TEST(LigneHistorique, LotEtSesFactures) {
  std::string liste;
  for (int i = 1; i <= 25; ++i) liste += (i > 1 ? "+" : "") + plat::formater("%09d", i);
  const auto d = plat::DocumentProfil::analyser(
      "[Type]\nFormat=Standard\n[012]\nListe=" + liste +
      "\nDate=202612131015\nRegroup=R\nDans=CTER001\nInfo=Lot de DRE\n");
  const std::string e = EntreeHistorique(d, "012", SorteHistorique::Lot);
  const std::string attendu =
      "012  {156} {tab 6}{132} {tab <}13/12/2026{tab N}Lot de DRE\n"
      "{tab ;}{168} n{xB0} {tab B}000000001 - 000000002 - 000000003 - 000000004 - 000000005 - "
      "000000006 - 000000007 - 000000008 - 000000009 - 000000010\n"
      "{tab B}000000011 - 000000012 - 000000013 - 000000014 - 000000015 - 000000016 - 000000017 "
      "- 000000018 - 000000019 - 000000020\n"
      "{tab B}000000021 - 000000022 - 000000023 - 000000024 - 000000025\n"
      "\n";
  EXPECT_EQ(Lisible(e), attendu);

  // Exactly ten numbers: no empty continuation line; no list: no lines.
  EXPECT_EQ(Lisible(LignesListeLot("1+2+3+4+5+6+7+8+9+10")),
            "{tab ;}{168} n{xB0} {tab B}1 - 2 - 3 - 4 - 5 - 6 - 7 - 8 - 9 - 10\n");
  EXPECT_EQ(LignesListeLot(""), "");
  const auto sansListe = plat::DocumentProfil::analyser("[013]\nRegroup=R\nType=TLA\n");
  EXPECT_EQ(Lisible(EntreeHistorique(sansListe, "013", SorteHistorique::Lot)),
            "013  {160} {tab 6}{132} \n");
}

// The one-pass reader of a descriptor's bytes gives what the parsed
// descriptor gives, whatever the file's spelling.
TEST(LigneHistorique, LectureDesOctetsCommeLeProfil) {
  const char* const cas[] = {
      ("[000000123]\r\nRegroupFSE=K1\r\nDate=202612131015\r\nInfo=A\xFF\x81@1E\r\n"
       "[Remboursement]\r\nTiers_payant_partie_obligatoire=O\r\n"),
      "[000000123]\nRegroupFSE=K1\nErreurFSE=0\nRetourFSE=D\n",
      "  [ 000000123 ]  \r\n \tRegroupFSE \t= K1 \r\n\tEnvoiFSE= x\t\r\nDate = 20261213 \r\n",
      "[000000123]\r\nRegroupDRE=\"K2\"\r\nType='DEGRADE'\r\nInfo=\"a'\r\n",
      "[000000123]\r\nRegroupFSE=K1\r\n[000000123]\r\nDansFSE=001\r\nRegroupDRE=K2\r\n",
      "[000000123]\r\nRegroupFSE=K1\r\nRegroupFSE=\r\nType=TLA\r\nType=SESAM\r\n",
      ";[000000123]\r\n[000000123]\r\n;EnvoiFSE=x\r\nRegroupFSE=K1\r\n",
      "RegroupFSE=K1\r\n[Autre]\r\nRegroupFSE=K1\r\n[000000123]\r\nDate=20261213\r\n",
      "[remboursement]\r\ntiers_payant_partie_complementaire=O\r\n[000000123]\r\nregroupdre=K\r\n",
      "[000000123]\r\n[abc=1\r\nRegroupFSE=K1\r\n",
      "[000000123] texte apres\r\nRegroupFSE=K1\r\nInfo=fin sans saut\r",
      "[000000123]\r\nRegroupFSE=K1\r\nErreurFSE=A1\r\n[Tarification]\r\nLibelle_refus=refus\r\n",
      "\xEF\xBB\xBF[000000123]\r\nRegroupFSE=K1\r\nInfo=\xC3\xA9t\xC3\xA9\r\n",
      "",
      "[012]\r\nListe=000000001+000000002\r\nRegroup=R\r\nErreur=0\r\n",
      "[012]\r\nListe=\r\nRegroup=R\r\n[012]\r\nListe=000000003\r\n",
  };
  for (const char* octets : cas) {
    SCOPED_TRACE(Lisible(octets));
    const auto d = plat::DocumentProfil::analyser(octets);
    for (const char* numero : {"000000123", "012"}) {
      for (SorteHistorique sorte : {SorteHistorique::Facture, SorteHistorique::Lot}) {
        EXPECT_EQ(Lisible(EntreeHistoriqueOctets(octets, numero, sorte)),
                  Lisible(EntreeHistorique(d, numero, sorte)));
      }
    }
  }
}

TEST(LigneHistorique, FacturesEnErreurEtDateAffichee) {
  const struct {
    const char* cles;
    bool erreur;
  } cas[] = {
      {"ErreurFSE=0\nRetourFSE=O", false},
      {"ErreurFSE=A12", true},
      {"ErreurDRE=FSE eliminee", true},
      {"RetourDRE=E", true},
      {"RetourFSE=D", true},
      {"", false},
      {"ErreurDRE=0\nRetourDRE=O", false},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.cles);
    const auto d = plat::DocumentProfil::analyser(std::string("[000000123]\n") + c.cles + "\n");
    EXPECT_EQ(FactureEnErreur(d, "000000123"), c.erreur);
  }
  const auto d = plat::DocumentProfil::analyser("[000000123]\nDate=202612131015\n");
  EXPECT_EQ(DateLigneHistorique(LigneHistorique(d, "000000123", SorteHistorique::Facture)),
            "13/12/2026");
  EXPECT_EQ(DateLigneHistorique("000000123  "), "");
}

}  // namespace
}  // namespace qv
